#include "core/worker_commit.h"

#include "core/connection_loan.h"
#include "core/database.h"
#include "core/transaction.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <memory>

namespace core {

QCoro::Task<> commitOnWorker(Transaction &transaction)
{
    // Lent before the worker starts: whatever runs on this thread meanwhile waits for it.
    auto loan = std::make_shared<connection_loan::Loan>(transaction.database().handle());
    // A named future: GCC destroys a temporary awaited in place twice.
    QFuture<std::exception_ptr> worker = QtConcurrent::run([&transaction, loan]() -> std::exception_ptr {
        loan->takeOnThisThread();
        std::exception_ptr failure;
        try {
            transaction.commit();
        } catch (...) {
            failure = std::current_exception();
        }
        loan->giveBack();
        return failure;
    });
    const std::exception_ptr failure = co_await worker;
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace core
