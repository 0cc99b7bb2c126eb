#pragma once

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace pms {

// A running asynchronous operation that any number of callers can wait for. The operation starts
// at once; waiting after it finished completes at once (rethrowing its error).
class PmsSharedOperation {
public:
    PmsSharedOperation() = default;

    static PmsSharedOperation start(QCoro::Task<> task);
    // An operation that has already completed.
    static PmsSharedOperation completed();

    bool isValid() const { return m_state != nullptr; }
    bool isFinished() const { return m_state && m_state->finished; }
    bool isSameAs(const PmsSharedOperation &other) const { return m_state == other.m_state; }

    QCoro::Task<> wait() const;

private:
    struct State {
        bool finished = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->finished; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const
        {
            if (state->error)
                std::rethrow_exception(state->error);
        }
    };

    static QCoro::Task<> drive(std::shared_ptr<State> state, QCoro::Task<> task);

    std::shared_ptr<State> m_state;
};

// The unfinished operation kept under the key, or none.
PmsSharedOperation pmsRunningOperation(const QHash<QString, PmsSharedOperation> &running, const QString &key);

// The unfinished operation under the key, or a new one from start, kept there while it runs: a
// second caller of the same key gets the running one.
PmsSharedOperation pmsJoinOrStart(QHash<QString, PmsSharedOperation> &running, const QString &key,
    const std::function<QCoro::Task<>()> &start);

} // namespace pms
