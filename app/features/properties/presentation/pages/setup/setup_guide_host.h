#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace core {
class ServiceRegistry;
}

namespace routing {
class Router;
}

namespace properties {

// Opens the guided setup by itself, once per workspace owner and user, for a landlord whose
// workspace has no property yet, neither in this computer's store nor on the backend, and who is on
// one of the shell's top-level pages. Each scope of
// data is checked once; the seen flag is set whether or not the guide then opens.
class SetupGuideHost final : public QObject {
    Q_OBJECT
public:
    // Whether the backend holds properties of the workspace owner; none: only the store decides.
    using BackendProbe = std::function<QCoro::Task<bool>(QString ownerId)>;

    SetupGuideHost(routing::Router &router, core::ServiceRegistry &registry, BackendProbe backendHolds = {});

    static bool isTopLevelLocation(const QString &location);

private:
    void schedule();
    void check();

    routing::Router &m_router;
    core::ServiceRegistry &m_registry;
    BackendProbe m_backendHolds;
    std::optional<QString> m_handled;
    bool m_checking = false;
    bool m_scheduled = false;
    bool m_sessionConnected = false;
};

} // namespace properties
