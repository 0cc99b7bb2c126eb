#pragma once

#include "config/router/refresh_filter.h"
#include "core/appearance.h"
#include "core/service_registry.h"
#include "features/auth/presentation/controllers/auth_state.h"
#include "features/auth/presentation/pages/auth_redirect.h"

#include <QWidget>

#include <memory>
#include <optional>

namespace core {
class AppDisplayScale;
class DeepLinkService;
class DeepLinkSource;
class DesktopAppFrame;
class DesktopLifecycleSource;
class RippleTransition;
} // namespace core
namespace routing {
class FrameRouterAdapter;
class PageEnvironment;
class Router;
} // namespace routing

namespace settings {
struct AppSettings;
class SettingsBloc;
} // namespace settings
namespace auth {
class AuthBloc;
}

namespace home {

// The normal root view: starts the background services once, follows sign-ins (the user's
// country, the update check a second later) and the language and calendar settings, and shows the
// pages through the router: the splash first, then the page the sign-in guard lets it lead to.
class MyApp final : public QWidget {
    Q_OBJECT

public:
    static constexpr int updateCheckDelayMs = 1000;

    // links: where later starts and the desktop hand their links; none: no deep links.
    MyApp(core::ServiceRegistry &registry, core::DeepLinkSource *links, QWidget *parent = nullptr);
    ~MyApp() override;

    auth::AuthBloc &authBloc() { return *m_auth; }
    settings::SettingsBloc &settingsBloc() { return *m_settings; }
    routing::Router &router() { return *m_router; }
    // The window frame around the router's pages.
    core::DesktopAppFrame &frame() { return *m_frame; }
    // The location shown: "/splash" first.
    QString location() const;
    void navigate(const QString &route);

signals:
    // The splash has led to its first page.
    void firstPageShown(const QString &route);

private:
    void onAuthStateChanged();
    void onSettingsChanged();
    // The theme of the settings: light or dark by the theme mode, font, seed colours.
    void applyTheme();
    void checkForUpdate();
    // The display scale, the theme reveal and the window frame around the router's view.
    void buildChrome();

    core::ServiceRegistry &m_registry;
    std::shared_ptr<auth::AuthBloc> m_auth;
    std::shared_ptr<settings::SettingsBloc> m_settings;
    std::unique_ptr<core::DeepLinkService> m_deepLinks;
    std::unique_ptr<routing::PageEnvironment> m_environment;
    std::unique_ptr<routing::Router> m_router;
    // The display scale, the theme reveal and the window frame around the pages, outermost first.
    core::AppDisplayScale *m_displayScale = nullptr;
    core::RippleTransition *m_reveal = nullptr;
    core::DesktopAppFrame *m_frame = nullptr;
    routing::FrameRouterAdapter *m_frameRouter = nullptr;
    core::DesktopLifecycleSource *m_lifecycle = nullptr;
    std::optional<core::ThemeMode> m_menuThemeMode;
    std::optional<QString> m_menuLanguage;
    routing::RefreshFilter<auth::AuthState> m_refresh {auth::authStateRefreshes};
    bool m_firstPageShown = false;
    bool m_wasSignedIn = false;
    std::optional<QString> m_language;
    std::optional<bool> m_ethiopianCalendar;
};

} // namespace home
