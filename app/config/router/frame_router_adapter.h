#pragma once

#include "core/frame/frame_router.h"

namespace routing {

class Router;

// The router as the window frame sees it: its title bar and menus go, pop and follow the location.
class FrameRouterAdapter final : public core::FrameRouter {
    Q_OBJECT
public:
    explicit FrameRouterAdapter(Router &router, QObject *parent = nullptr);

    QString currentPath() const override;
    bool canPop() const override;
    void pop() override;
    void go(const QString &path, const QVariant &extra = {}) override;

private:
    Router &m_router;
};

} // namespace routing
