#pragma once

#include "core/json_utils.h"
#include "core/sql_value.h"
#include "store/store_adapter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Store rows as the ledger reads and the report snapshot decode them.
namespace pms {

// Statements bind at most this many ids besides the owner.
inline constexpr qsizetype ledgerIdChunkSize = 350;

// The non-empty ids without repeats (first occurrence kept), in lists of at most 350.
QList<QStringList> idChunks(const QStringList &ids);

// A store row in the form the models' JSON readers take: no internal row id, the duration flag as a
// boolean under "duration_preferred", date columns ("_at", "_date", "contract_ended_on") as ISO-8601
// texts of the decoded moment (null when nothing decodes), every other column unchanged.
// Columns are visited in order, so a later duration column wins.
core::OrderedJson normalizeModelRow(const store::LocalRow &row);
// The same with the ISO-8601 text of each date column's value given by dateText (nothing: null).
using ModelDateText = std::function<std::optional<QString>(const core::SqlValue &)>;
core::OrderedJson normalizeModelRow(const store::LocalRow &row, const ModelDateText &dateText);
// Whether a column holds a date by its name.
bool isModelDateColumn(const QString &column);
// The row's value of a column; NULL when the row lacks it.
const core::SqlValue &cell(const store::LocalRow &row, const QString &column);
// The value's text form for sorting: the empty text for NULL.
QString sortText(const core::SqlValue &value);

} // namespace pms
