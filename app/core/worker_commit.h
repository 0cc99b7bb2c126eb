#pragma once

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>

namespace core {

class Transaction;

// Commits the transaction on a worker thread while this thread's event loop turns: for a commit
// that writes much (a transaction held across turns), which SQLite cannot spread. The connection is
// the worker's meanwhile: any other use of it (or of its statements) waits until the commit has
// ended, and Database::inTransaction() answers true without waiting; a write among those uses is
// refused with commitUnderWayRefusal() when the commit fails. Throws as Transaction::commit.
QCoro::Task<> commitOnWorker(Transaction &transaction);
// The same, `beforeCommit` run first on the worker inside the transaction: for writes that are long
// in one statement. It prepares statements of its own (a statement cache belongs to the
// connection's thread) and must not run anything of the connection's thread (no hook that is not
// safe on another thread fires for what it writes). What it throws rolls the transaction back.
QCoro::Task<> commitOnWorker(Transaction &transaction, std::function<void()> beforeCommit);
QString commitUnderWayRefusal();

} // namespace core
