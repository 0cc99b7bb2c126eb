/*
 * Decides whether the guided setup opens by itself. Navigation and session changes reach
 * schedule(), which folds them into one deferred check(); that tests the services and the role and
 * starts runCheck(). The coroutine looks for the seen flag, then for properties in the store and,
 * if there are none, on the backend, and reports through a callback. A reported signature is kept
 * in m_handled, so the scope is not checked again; an empty report leaves it open for a later
 * signal. m_checking admits one check at a time.
 */
#include "features/properties/presentation/pages/setup/setup_guide_host.h"

#include "config/router/router.h"
#include "core/preferences_store.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_catalogue_query.h"
#include "features/properties/presentation/pages/setup/setup_guide_controller.h"

#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

namespace properties {

namespace {

// The host comes as a QPointer and the services as shared pointers because the coroutine can
// outlive the host. The router is a plain pointer, but it is the host's parent, so a live host
// means a live router.
QCoro::Task<> runCheck(QPointer<SetupGuideHost> host, routing::Router *router,
    std::shared_ptr<core::UserSession> session, std::shared_ptr<core::PreferencesStore> preferences,
    std::shared_ptr<PropertyCatalogueQuery> catalogue, SetupGuideHost::BackendProbe backendHolds,
    std::function<void(std::optional<QString>)> done)
{
    const QString signature = session->scopeSignature();
    const QString owner = session->workspaceOwnerId().value_or(QString());
    const QString user = session->currentUserId();
    const QString location = router->location();
    std::optional<QString> remembered;
    try {
        // Reports nothing, so the next navigation tries again, perhaps on a top-level page.
        if (!SetupGuideHost::isTopLevelLocation(location)) {
            done(std::nullopt);
            co_return;
        }
        const QString seenKey = SetupGuideController::seenKey(owner, user);
        // Only the presence of the entry counts, not its text.
        if (preferences->getString(seenKey)) {
            done(signature);
            co_return;
        }
        pms::PropertyPageRequest request;
        request.workspaceOwnerId = owner;
        request.userId = user;
        request.isLandlord = true;
        request.pageSize = 1;
        auto read = catalogue->getPropertyPage(request);
        const auto page = co_await std::move(read);
        // The host is tested first, since the router may be gone with it. A changed scope or page
        // makes the answer worthless.
        const auto moved = [&] {
            return !host || session->scopeSignature() != signature || router->location() != location;
        };
        if (moved()) {
            if (host)
                done(std::nullopt);
            co_return;
        }
        // An empty store on this computer is no new workspace when the backend holds its
        // properties (a sign-in on another computer, nothing received yet). A backend out of reach
        // leaves the decision to the store.
        bool elsewhere = false;
        // The backend is asked only when the store is empty; one property in the store already
        // settles the matter.
        if (page.items.empty() && backendHolds) {
            try {
                auto backend = backendHolds(owner);
                elsewhere = co_await std::move(backend);
            } catch (...) {
            }
            if (moved()) {
                if (host)
                    done(std::nullopt);
                co_return;
            }
        }
        // Set before the write, so a refused write still marks the scope as handled for this run;
        // the guide then does not open, as the push comes after it.
        remembered = signature;
        preferences->setString(seenKey, QStringLiteral("true"));
        if (page.items.empty() && !elsewhere)
            router->push(QStringLiteral("/property-setup"));
    } catch (...) {
    }
    // Also reached after a failed catalogue read, with nothing remembered, so that a later signal
    // repeats the check. The callback uses the host and must not run without it.
    if (host)
        done(remembered);
}

} // namespace

SetupGuideHost::SetupGuideHost(
    routing::Router &router, core::ServiceRegistry &registry, BackendProbe backendHolds)
    : QObject(&router), m_router(router), m_registry(registry), m_backendHolds(std::move(backendHolds))
{
    // The session is registered before the routes; a navigation also finds a scope not checked yet
    // (the first page after a sign-in comes after the session changed).
    connect(&m_router, &routing::Router::navigated, this, &SetupGuideHost::schedule);
}

// Compares the whole location, so a path such as /properties/12 does not count.
bool SetupGuideHost::isTopLevelLocation(const QString &location)
{
    static const QStringList locations {QStringLiteral("/home"), QStringLiteral("/properties"),
        QStringLiteral("/reminders"), QStringLiteral("/tenants"), QStringLiteral("/settings"),
        QStringLiteral("/expenses"), QStringLiteral("/issues"), QStringLiteral("/owners")};
    return locations.contains(location);
}

void SetupGuideHost::schedule()
{
    // The session may be registered after the host is built, so its signal is connected on the
    // first call that finds it, and once only.
    if (!m_sessionConnected && m_registry.isRegistered<core::UserSession>()) {
        m_sessionConnected = true;
        connect(m_registry.get<core::UserSession>().get(), &core::UserSession::changed, this,
            &SetupGuideHost::schedule);
    }
    // Signals during a check are dropped here; the callback in check() makes up for a scope change
    // among them.
    if (m_checking || m_scheduled || !m_registry.isRegistered<core::UserSession>())
        return;
    if (m_handled && *m_handled == m_registry.get<core::UserSession>()->scopeSignature())
        return;
    m_scheduled = true;
    // Waits for the event loop, so several signals in a row give one check. With this as context
    // the timer does nothing once the host is destroyed.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        check();
    });
}

void SetupGuideHost::check()
{
    if (m_checking || !m_registry.isRegistered<core::UserSession>()
        || !m_registry.isRegistered<core::PreferencesStore>()
        || !m_registry.isRegistered<PropertyCatalogueQuery>())
        return;
    auto session = m_registry.get<core::UserSession>();
    // m_handled stays untouched, so a later sign-in or change of role is looked at afresh.
    if (!session->user() || session->user()->role != core::UserRole::landlord
        || session->workspaceOwnerId().value_or(QString()).isEmpty() || session->currentUserId().isEmpty())
        return;
    // The session may have gone back to a handled scope between scheduling and now.
    if (m_handled && *m_handled == session->scopeSignature())
        return;
    // Set before the call, because runCheck() can finish and call back before it returns.
    m_checking = true;
    const QString started = session->scopeSignature();
    QPointer<SetupGuideHost> self(this);
    runCheck(self, &m_router, session, m_registry.get<core::PreferencesStore>(),
        m_registry.get<PropertyCatalogueQuery>(), m_backendHolds,
        [this, started, session](std::optional<QString> handled) {
            if (handled)
                m_handled = handled;
            m_checking = false;
            // The change came while m_checking turned signals away, so it is scheduled here, after
            // the flag is cleared; otherwise the new scope would wait for the next navigation.
            if (session->scopeSignature() != started)
                schedule();
        });
}

} // namespace properties
