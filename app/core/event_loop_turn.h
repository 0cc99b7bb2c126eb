#pragma once

#include <qcoro/qcorotask.h>

namespace core {

// Resumes the caller once the events queued meanwhile have run (input, painting, due timers): a
// long job on the UI thread gives way between its steps with it.
QCoro::Task<> letEventLoopTurn();

} // namespace core
