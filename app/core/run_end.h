#pragma once

#include <QFutureInterface>

#include <qcoro/qcorotask.h>

namespace core {

// The end of a run that callers wait for (a refresh under way): each wait ends once, when the run
// it began in ends. A wait on a signal emitted at each end is not safe here: two ends in one turn
// of the event loop deliver the signal twice to one wait, and the second resumes a finished
// coroutine.
class RunEnd {
public:
    // A new run; waits begun from now on end with it.
    void start();
    // The current run ended; a second call does nothing.
    void finish();
    // Until the current run ends; at once when none runs.
    QCoro::Task<> wait() const;

private:
    QFutureInterface<void> m_run;
};

} // namespace core
