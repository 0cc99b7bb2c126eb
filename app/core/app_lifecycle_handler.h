#pragma once

#include "core/failure.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace core {

enum class AppLifecycleState { detached, resumed, inactive, hidden, paused };

class AppLifecycleObserver {
public:
    virtual ~AppLifecycleObserver() = default;
    virtual void didChangeAppLifecycleState(AppLifecycleState state) = 0;
};

// Where lifecycle changes come from; the UI layer adapts the application's state changes to it.
class AppLifecycleSource {
public:
    virtual ~AppLifecycleSource() = default;
    virtual void addObserver(AppLifecycleObserver *observer) = 0;
    virtual void removeObserver(AppLifecycleObserver *observer) = 0;
};

// The signed-in user as the user session knows it.
class SessionUserSource {
public:
    virtual ~SessionUserSource() = default;
    // Empty when nobody is signed in.
    virtual QString currentUserId() const = 0;
};

struct SessionTimeoutCheck {
    // The inactivity grace period of a registered account has run out.
    bool gracePeriodExceeded = false;
};

struct SessionDiagnostics {
    // "grace_period_remaining" (whole seconds, may be absent) and "grace_period_seconds".
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
};

class SessionTimeoutChecker {
public:
    virtual ~SessionTimeoutChecker() = default;
    [[nodiscard]] virtual QCoro::Task<Result<SessionTimeoutCheck>> checkSessionTimeout() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<SessionDiagnostics>> getDiagnostics() = 0;
};

// The authentication controller's side of the resume check; either call may throw.
class AuthEventSink {
public:
    virtual ~AuthEventSink() = default;
    virtual void refreshSession() = 0;
    virtual void sessionExpired(const QString &message) = 0;
};

// The handler's collaborators. All but the lifecycle source are looked up at each resume, as the
// service registry holds them at that moment.
struct AppLifecycleServices {
    AppLifecycleSource *lifecycle = nullptr;
    std::function<std::shared_ptr<SessionUserSource>()> userSession;
    std::function<std::shared_ptr<SessionTimeoutChecker>()> sessionTimeout;
    std::function<std::shared_ptr<AuthEventSink>()> auth;
};

// Watches the application's lifecycle; on resume with a user signed in it either ends the
// session (grace period run out) or refreshes it.
class AppLifecycleHandler final : public AppLifecycleObserver {
public:
    static constexpr const char *sessionExpiredMessage
        = "Your session expired while the app was inactive. Please log in again.";

    using Services = AppLifecycleServices;

    explicit AppLifecycleHandler(Services services = {});
    ~AppLifecycleHandler() override;

    // The process-wide handler; start-up hands it its services.
    static AppLifecycleHandler &instance();
    void setServices(Services services);

    void initialize();
    void dispose();
    bool isInitialized() const { return m_initialized; }

    void didChangeAppLifecycleState(AppLifecycleState state) override;

private:
    Services m_services;
    bool m_initialized = false;
    AppLifecycleSource *m_registeredWith = nullptr;
};

} // namespace core
