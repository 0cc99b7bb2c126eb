/*
 * Registers two lazy singletons: the transport that opens the browser for a Google sign-in, and
 * the sign-in service that works through it. No service is built here; each factory fetches what
 * it needs from the registry when it runs, so asking for the service brings in the transport as
 * well.
 */
#include "features/home/presentation/google_sign_in_dependencies.h"

#include "core/clock.h"
#include "core/preferences_store.h"
#include "core/session/auth_session_data_source.h"
#include "features/auth/data/datasources/auth_remote_session_data_source.h"
#include "features/auth/data/services/browser_google_oauth_transport.h"
#include "features/auth/data/services/google_auth_service_impl.h"
#include "features/home/presentation/registration_support.h"
#include "store/backend_client.h"

#include <QDesktopServices>

namespace home {

void googleSignInInitializeDependencies(core::ServiceRegistry &registry)
{
    // The factories run after this function has returned, so they capture a pointer to the
    // registry itself, which has to outlive them.
    core::ServiceRegistry *r = &registry;
    registry.registerLazySingleton<auth::GoogleOAuthTransport>([r] {
        auto client = r->get<store::BackendClient>();
        auto preferences = r->get<core::PreferencesStore>();
        auth::BrowserGoogleOAuthTransport::BrowserLauncher launcher
            = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
        // The transport is built from dereferenced pointers, which own nothing; the shared
        // pointers go along so that the client and the preferences live as long as it does.
        return keepingDependencies<auth::GoogleOAuthTransport>(
            std::make_unique<auth::BrowserGoogleOAuthTransport>(
                *client, *preferences, std::move(launcher), core::Clock::system()),
            client, preferences);
    });
    registry.registerLazySingleton<auth::GoogleAuthService>([r] {
        auto client = r->get<store::BackendClient>();
        auto remote = r->get<auth::AuthRemoteSessionDataSource>();
        auto local = r->get<core::AuthLocalSessionDataSource>();
        auto transport = r->get<auth::GoogleOAuthTransport>();
        return keepingDependencies<auth::GoogleAuthService>(
            std::make_unique<auth::GoogleAuthServiceImpl>(
                *client, *remote, *local, *transport, core::Clock::system()),
            client, remote, local, transport);
    });
}

} // namespace home
