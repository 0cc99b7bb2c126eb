#include "core/worker_commit.h"

#include "core/connection_loan.h"
#include "core/database.h"
#include "core/transaction.h"
#include "core/write_hold.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <memory>

namespace core {

QString commitUnderWayRefusal()
{
    return QStringLiteral("A large change is still being saved. This change was not saved; try again.");
}

QCoro::Task<> commitOnWorker(Transaction &transaction)
{
    return commitOnWorker(transaction, {});
}

QCoro::Task<> commitOnWorker(Transaction &transaction, std::function<void()> beforeCommit)
{
    // Lent before the worker starts: whatever runs on this thread meanwhile waits for it. A write
    // that waited must not then join a transaction whose commit failed (it would go with the
    // rollback that follows): it is refused until the commit has succeeded.
    sqlite3 *db = transaction.database().handle();
    auto hold = std::make_shared<write_hold::Hold>(db, commitUnderWayRefusal());
    auto loan = std::make_shared<connection_loan::Loan>(db);
    // A named future: GCC destroys a temporary awaited in place twice.
    QFuture<std::exception_ptr> worker = QtConcurrent::run(
        [&transaction, loan, hold, before = std::move(beforeCommit)]() -> std::exception_ptr {
            loan->takeOnThisThread();
            std::exception_ptr failure;
            try {
                if (before) {
                    const write_hold::Hold::OwnWrites own(*hold);
                    before();
                }
                transaction.commit();
                hold->release();
            } catch (...) {
                failure = std::current_exception();
            }
            loan->giveBack();
            return failure;
        });
    const std::exception_ptr failure = co_await worker;
    // The caller rolls a failed transaction back before the event loop turns again.
    hold->release();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace core
