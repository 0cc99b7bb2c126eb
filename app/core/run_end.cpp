#include "core/run_end.h"

#include <QFuture>

#include <qcoro/qcorofuture.h>

namespace core {

void RunEnd::start()
{
    finish();
    m_run = QFutureInterface<void>();
    m_run.reportStarted();
}

void RunEnd::finish()
{
    if (m_run.isStarted() && !m_run.isFinished())
        m_run.reportFinished();
}

QCoro::Task<> RunEnd::wait() const
{
    if (!m_run.isStarted() || m_run.isFinished())
        co_return;
    // Each wait has a watcher of its own, told once.
    const QFuture<void> run = QFutureInterface<void>(m_run).future();
    co_await run;
}

} // namespace core
