/*
 * Connects the lifecycle handler to the application's session, time-out check and authentication
 * controller. Two small adapters translate between the handler's interfaces and the authentication
 * classes. The session and the time-out check are looked up whenever the handler asks, so the
 * registry must outlive the returned services, while one event sink is shared by all requests.
 */
#include "features/home/presentation/app_lifecycle_wiring.h"

#include "core/session/user_session.h"
#include "features/auth/domain/usecases/check_session_timeout.h"
#include "features/auth/presentation/controllers/auth_bloc.h"

#include <QPointer>

namespace home {

namespace {

class TimeoutChecker final : public core::SessionTimeoutChecker {
public:
    explicit TimeoutChecker(std::shared_ptr<auth::CheckSessionTimeout> check) : m_check(std::move(check)) { }

    // A failed check is passed on as its error and is not taken for an expired session; only a
    // successful answer is wrapped, so true becomes SessionTimeoutCheck {true}. The caller must
    // keep this object alive until the task finishes, because the coroutine uses m_check through
    // it.
    QCoro::Task<core::Result<core::SessionTimeoutCheck>> checkSessionTimeout() override
    {
        core::Result<bool> expired = co_await m_check->call();
        if (!expired)
            co_return std::unexpected(expired.error());
        co_return core::SessionTimeoutCheck {*expired};
    }
    QCoro::Task<core::Result<core::SessionDiagnostics>> getDiagnostics() override
    {
        core::SessionDiagnostics diagnostics;
        diagnostics.values = co_await m_check->getDiagnostics();
        co_return diagnostics;
    }

private:
    std::shared_ptr<auth::CheckSessionTimeout> m_check;
};

class AuthSink final : public core::AuthEventSink {
public:
    explicit AuthSink(auth::AuthBloc &bloc) : m_bloc(&bloc) { }
    void refreshSession() override
    {
        if (m_bloc)
            m_bloc->add(auth::RefreshSessionRequested {});
    }
    void sessionExpired(const QString &message) override
    {
        if (m_bloc)
            m_bloc->add(auth::SessionExpiredEvent {message});
    }

private:
    // Does not own the controller and turns null when it is destroyed; later events are then
    // dropped.
    QPointer<auth::AuthBloc> m_bloc;
};

} // namespace

core::AppLifecycleServices desktopLifecycleServices(
    core::ServiceRegistry &registry, auth::AuthBloc &authBloc, core::AppLifecycleSource *lifecycle)
{
    core::AppLifecycleServices services;
    services.lifecycle = lifecycle;
    core::ServiceRegistry *r = &registry;
    services.userSession
        = [r]() -> std::shared_ptr<core::SessionUserSource> { return r->get<core::UserSession>(); };
    services.sessionTimeout = [r]() -> std::shared_ptr<core::SessionTimeoutChecker> {
        return std::make_shared<TimeoutChecker>(r->get<auth::CheckSessionTimeout>());
    };
    auto sink = std::make_shared<AuthSink>(authBloc);
    services.auth = [sink]() -> std::shared_ptr<core::AuthEventSink> { return sink; };
    return services;
}

} // namespace home
