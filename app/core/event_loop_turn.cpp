#include "core/event_loop_turn.h"

#include <QCoroTimer>
#include <QTimer>

namespace core {

QCoro::Task<> letEventLoopTurn()
{
    // A zero timer fires after the events already posted, painting included.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
}

} // namespace core
