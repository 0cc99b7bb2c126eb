#pragma once

#include "core/sql_value.h"
#include "features/lease/domain/rent_payment_ledger.h"
#include "store/store_adapter.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace core {
class Database;
class Statement;
} // namespace core

namespace lease {

// Runs one SQL text with its positional arguments and returns its rows (column name and value).
using RawQuery = std::function<std::vector<store::LocalRow>(
    const QString &sql, const std::vector<core::SqlValue> &args)>;

// A RawQuery on a connection (the store's or a worker's own read connection).
RawQuery rawQueryOn(core::Database &db);
// The rows of a prepared and bound statement, stepped to its end.
std::vector<store::LocalRow> statementRows(core::Statement &statement);

// The rent schedules of the contracts among contractIds that need one (a terms history or an
// allocated receipt), computed from a few set-based reads of the owner's rows, 300 ids per IN
// list. Contracts that need none, or have no contract row, get no entry. Throws when a query or a
// schedule fails. Runs on any thread: it reads only through query.
QHash<QString, RentalPaymentLedger> loadRentalPaymentLedgers(const QStringList &contractIds,
    const QString &ownerId, const RawQuery &query, const RentalScheduleContext &context);

// Whether "Payment" has allocation_json and "Agreement" terms_history_json.
bool supportsRentalAllocationColumns(const RawQuery &query);

} // namespace lease
