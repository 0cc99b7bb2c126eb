#pragma once

#include "core/json_utils.h"

#include <QString>
#include <QStringList>

#include <map>

namespace core {
class Clock;
}

namespace store {

class VadarRepository;

namespace sync_payloads {

// The backend forms of the table's stored rows with these ids, by id, as the upsert pass reads them
// ahead: an id without a row, or whose row does not convert, is left out. Nothing for a table
// without a payload recipe.
std::map<QString, core::OrderedJson> readAhead(
    VadarRepository &repository, const core::Clock &clock, const QString &table, const QStringList &ids);
// The same through each row's store and feature models, which readAhead gives without them for the
// busiest tables.
std::map<QString, core::OrderedJson> readAheadThroughModels(
    VadarRepository &repository, const core::Clock &clock, const QString &table, const QStringList &ids);

} // namespace sync_payloads

} // namespace store
