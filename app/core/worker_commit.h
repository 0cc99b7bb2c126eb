#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

namespace core {

class Transaction;

// Commits the transaction on a worker thread while this thread's event loop turns: for a commit
// that writes much (a transaction held across turns), which SQLite cannot spread. The connection is
// the worker's meanwhile: any other use of it (or of its statements) waits until the commit has
// ended, and Database::inTransaction() answers true without waiting; a write among those uses is
// refused with commitUnderWayRefusal() when the commit fails. Throws as Transaction::commit.
QCoro::Task<> commitOnWorker(Transaction &transaction);
QString commitUnderWayRefusal();

} // namespace core
