/*
 * Keeps an observer registered with a lifecycle source and, when the application resumes, starts a
 * coroutine that checks the session of the signed-in user. The check ends in one of three ways:
 * nothing more for an empty user id, an expiry message to the authentication controller, or a
 * refresh request, which also follows a failed check or an exception. The other states are only
 * logged. initialize, setServices and dispose share m_initialized and m_registeredWith, which must
 * change together.
 */
#include "core/app_lifecycle_handler.h"
#include "core/error_text.h"

#include <QtDebug>

#include <exception>
#include <stdexcept>

namespace core {

namespace {

void info(const QString &line)
{
    qInfo().noquote() << line;
}

void warn(const QString &line)
{
    qWarning().noquote() << line;
}

template<class T>
std::shared_ptr<T> lookUp(const std::function<std::shared_ptr<T>()> &provider, const char *what)
{
    // Calling an unset std::function would throw std::bad_function_call, so an unset provider is
    // treated like one that returns null; both end in an error that names the service.
    std::shared_ptr<T> service = provider ? provider() : nullptr;
    if (!service)
        throw std::runtime_error(std::string(what) + " is not available");
    return service;
}

void dispatchRefresh(const AppLifecycleHandler::Services &services)
{
    // Keeps its failures to itself because checkOnResume also calls it from its last catch block,
    // where a new exception would leave that handler.
    try {
        lookUp(services.auth, "Authentication controller")->refreshSession();
        info(QStringLiteral("✅ Refresh dispatched"));
    } catch (...) {
        warn(QStringLiteral("❌ Failed to dispatch refresh: ") + errorText(std::current_exception()));
    }
}

QString remainingText(qint64 seconds)
{
    // Each remainder drops the larger units: 93784 seconds give 1 day, 7384 / 3600 = 2 hours, 184
    // / 60 = 3 minutes and 4 seconds, so "1d 2h 3m 4s remaining".
    return QStringLiteral("%1d %2h %3m %4s remaining")
        .arg(seconds / 86400)
        .arg(seconds % 86400 / 3600)
        .arg(seconds % 3600 / 60)
        .arg(seconds % 60);
}

void reportDiagnostics(const nlohmann::ordered_json &diagnostics)
{
    qint64 remaining = 0;
    // The const operator[] must not be given a missing key, so contains() is asked first. An
    // absent or null value leaves 0 and takes the warning branch.
    if (diagnostics.contains("grace_period_remaining") && !diagnostics["grace_period_remaining"].is_null())
        remaining = diagnostics["grace_period_remaining"].get<qint64>();
    if (remaining < 1) {
        warn(QStringLiteral(
            "⚠️ Grace period is at 0 or negative (%1). Will attempt refresh which may trigger "
            "logout if needed.")
                 .arg(remaining));
    } else {
        info(QStringLiteral("✅ Grace period valid: ") + remainingText(remaining));
    }
    const auto window = diagnostics.find("grace_period_seconds");
    // dump() would put quotes around a string, so a string is taken as it is; a number such as
    // 3600 is printed as JSON text.
    const QString windowText = window == diagnostics.end()
        ? QStringLiteral("null")
        : QString::fromStdString(window->is_string() ? window->get<std::string>() : window->dump());
    info(QStringLiteral("ℹ️ Total Window Config: ") + windowText + QStringLiteral(" seconds"));
}

// Runs on its own; nothing waits for it and no error leaves it.
QCoro::Task<> checkOnResume(AppLifecycleHandler::Services services)
{
    // The services came in by value, so the coroutine frame owns its copy and the providers stay
    // usable after a suspension, even if the handler has been given others meanwhile.
    try {
        const std::shared_ptr<SessionUserSource> session = lookUp(services.userSession, "User session");
        if (session->currentUserId().isEmpty()) {
            info(QStringLiteral("ℹ️ User not logged in, skipping resume checks"));
            co_return;
        }

        info(QStringLiteral("✅ App resumed - checking session..."));
        const std::shared_ptr<SessionTimeoutChecker> checker
            = lookUp(services.sessionTimeout, "Session-timeout check");
        const Result<SessionTimeoutCheck> check = co_await checker->checkSessionTimeout();

        if (!check) {
            warn(QStringLiteral("⚠️ Resume check failed: ") + check.error().customErrorMessage);
            // A cache failure only adds a log line; every failed check goes on to the refresh.
            if (check.error().kind == FailureKind::cacheFailure)
                warn(QStringLiteral("⚠️ No cached data available - attempting refresh anyway"));
            dispatchRefresh(services);
            co_return;
        }

        if (check->gracePeriodExceeded) {
            warn(QStringLiteral("❌ Grace period exceeded on resume - forcing logout"));
            // Returns without a refresh: the expiry message takes its place.
            lookUp(services.auth, "Authentication controller")
                ->sessionExpired(QString::fromUtf8(AppLifecycleHandler::sessionExpiredMessage));
            co_return;
        }

        // The diagnostics only feed the console; failing to read them changes nothing.
        std::exception_ptr diagnosticsError;
        try {
            const Result<SessionDiagnostics> diagnostics = co_await checker->getDiagnostics();
            if (diagnostics)
                reportDiagnostics(diagnostics->values);
            else
                warn(QStringLiteral("⚠️ Failed to read diagnostics: ")
                    + diagnostics.error().customErrorMessage);
        } catch (...) {
            diagnosticsError = std::current_exception();
        }
        if (diagnosticsError)
            warn(QStringLiteral("⚠️ Failed to read diagnostics: ") + errorText(diagnosticsError));

        info(QStringLiteral("🔄 Attempting background refresh..."));
        dispatchRefresh(services);
    } catch (...) {
        // C++ exceptions carry no stack trace; the error text is all there is.
        warn(QStringLiteral("❌ Resume handler error: ") + errorText(std::current_exception()));
        // Also reached when the session or checker lookup throws, so a refresh can be requested
        // without knowing whether a user is signed in.
        dispatchRefresh(services);
    }
}

} // namespace

AppLifecycleHandler::AppLifecycleHandler(Services services) : m_services(std::move(services)) { }

AppLifecycleHandler::~AppLifecycleHandler()
{
    // The source was given a raw pointer to this object, so it must be unregistered before the
    // object goes away.
    dispose();
}

AppLifecycleHandler &AppLifecycleHandler::instance()
{
    // Never destroyed: at exit the lifecycle source may already be gone.
    static auto *handler = new AppLifecycleHandler;
    return *handler;
}

void AppLifecycleHandler::setServices(Services services)
{
    const bool wasInitialized = m_initialized;
    // An initialized handler moves its registration at once when the source changes. Before
    // initialize() the services are only stored, and with the same source the registration is left
    // alone, so the observer is not added twice.
    if (wasInitialized && services.lifecycle != m_registeredWith) {
        m_registeredWith->removeObserver(this);
        m_registeredWith = services.lifecycle;
        // Without a new source the handler counts as uninitialized again, so a later initialize()
        // can register it once a source is set.
        if (m_registeredWith)
            m_registeredWith->addObserver(this);
        else
            m_initialized = false;
    }
    m_services = std::move(services);
}

void AppLifecycleHandler::initialize()
{
    if (m_initialized) {
        warn(QStringLiteral("⚠️ AppLifecycleHandler already initialized. Skipping."));
        return;
    }
    if (!m_services.lifecycle) {
        warn(QStringLiteral("⚠️ AppLifecycleHandler has no lifecycle source. Skipping."));
        return;
    }
    // Remembers the source that was actually registered with, so that removal goes to that one
    // whatever m_services holds by then.
    m_registeredWith = m_services.lifecycle;
    m_registeredWith->addObserver(this);
    m_initialized = true;
    info(QStringLiteral("✅ AppLifecycleHandler initialized"));
}

void AppLifecycleHandler::dispose()
{
    // Makes a repeated call harmless, including the destructor's call after an explicit dispose().
    if (!m_initialized)
        return;
    m_registeredWith->removeObserver(this);
    m_registeredWith = nullptr;
    m_initialized = false;
    info(QStringLiteral("🧹 AppLifecycleHandler disposed"));
}

void AppLifecycleHandler::didChangeAppLifecycleState(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::detached:
        info(QStringLiteral("🔌 App DETACHED"));
        break;
    case AppLifecycleState::resumed:
        info(QStringLiteral("✅ App RESUMED - Performing smart sync"));
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its owner.
        checkOnResume(m_services);
        break;
    case AppLifecycleState::inactive:
        info(QStringLiteral("⏸️ App INACTIVE"));
        break;
    case AppLifecycleState::hidden:
        info(QStringLiteral("👁️ App HIDDEN"));
        break;
    case AppLifecycleState::paused:
        info(QStringLiteral("⏸️ App PAUSED (backgrounded)"));
        break;
    }
}

} // namespace core
