#pragma once

#include "core/sql_value.h"
#include "store/store_adapter.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace core {
class Database;
}

// Heavy reads on a short-lived background worker with its own read connection to the store file.
namespace pms {

// Whether statements may run on a worker: never for an in-memory database; otherwise the file is
// switched to write-ahead logging when it is not in it already, and the answer is whether WAL is in
// force. Any failure answers false.
QCoro::Task<bool> prepareAggregateWorker(core::Database &db);

// Runs one statement with its bound values on a new worker thread that opens its own read-only
// connection to db's file (waiting up to a second for the main connection's locks) and returns the
// rows. Only plain values cross the thread. Throws the worker's error.
QCoro::Task<std::vector<store::LocalRow>> queryAggregateWorker(
    core::Database &db, QString sql, std::vector<core::SqlValue> values);

} // namespace pms
