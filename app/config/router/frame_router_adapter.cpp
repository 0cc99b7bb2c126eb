/*
 * Hands the window frame's navigation calls and location queries on to the page router. It keeps
 * nothing but a reference to that router, which must therefore outlive it.
 */
#include "config/router/frame_router_adapter.h"

#include "config/router/router.h"

namespace routing {

FrameRouterAdapter::FrameRouterAdapter(Router &router, QObject *parent)
    : core::FrameRouter(parent), m_router(router)
{
    // Signal to signal, so the frame hears of moves made by pages too.
    connect(&router, &Router::locationChanged, this, &core::FrameRouter::locationChanged);
}

QString FrameRouterAdapter::currentPath() const
{
    return m_router.state().path;
}

bool FrameRouterAdapter::canPop() const
{
    return m_router.canPop();
}

void FrameRouterAdapter::pop()
{
    m_router.pop();
}

void FrameRouterAdapter::go(const QString &path, const QVariant &extra)
{
    m_router.go(path, extra);
}

} // namespace routing
