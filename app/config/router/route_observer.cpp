/*
 * Stores whether the shell is covered and announces it only on a flip.
 */
#include "config/router/route_observer.h"

namespace routing {

void RouteObserver::setShellCovered(bool covered)
{
    if (covered == m_shellCovered)
        return;
    m_shellCovered = covered;
    emit shellCoveredChanged(covered);
}

} // namespace routing
