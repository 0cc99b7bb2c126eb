/*
 * Builds the application root on a fully started registry and drives it through the event loop:
 * splash and first page, background services, messages, settings, callback links and the animated
 * theme change. Most effects arrive asynchronously, so the tests wait for a state with a time
 * limit before they check it. Theme, language and calendar are process-wide and outlive the root,
 * so the tests that change them set them back before they end.
 */
#include "features/home/presentation/my_app.h"

#include "config/router/router.h"

#include "core/app_lifecycle_handler.h"
#include "core/clock.h"
#include "core/ethiopian_calendar_service.h"
#include "core/frame/desktop_app_frame.h"
#include "core/frame/theme_reveal.h"
#include "core/in_memory_secure_storage.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "core/kit/snack_bar.h"
#include "core/registration_support.h"
#include "core/service/deep_link_service.h"
#include "features/access_control/presentation/controllers/access_control_bloc.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/controllers/team_bloc.h"
#include "features/backup/presentation/controllers/backup_bloc.h"
#include "features/home/data/dependency_injection.h"
#include "features/home/presentation/feature_dependencies.h"
#include "features/notifications/domain/notification_event_handler.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/users/presentation/controllers/user_bloc.h"
#include "i18n/translations.h"
#include "startup_test_settings.h"
#include "store/maintenance/performance_indexes.h"
#include "store/vadar_repository.h"
#include "support/event_loop.h"

#include <QAction>
#include <QDir>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each test creates its MyApp as a local variable, so the root is gone before TearDown resets the
// registry it was built on. Keep it that way: a root held as a fixture member would outlive the
// reset.
class MyAppTest : public ::testing::Test {
protected:
    // The secure storage is new and empty for each test, so nobody is signed in. The tests that
    // expect the sign-in page or the AuthLogout state depend on this.
    void SetUp() override
    {
        DependencySettings given
            = homeStartupTestSettings(m_folder, std::make_shared<core::InMemorySecureStorage>(), &m_indexes);
        given.featureGroups = home::featureInitializeDependencies;
        runTask(mainInitializeDependencies(m_registry, std::move(given)));
    }

    void TearDown() override
    {
        drainEvents();
        // The registry goes between two drains: queued work still finds its objects before the
        // reset, and work queued by their destruction is handled before the repository is reset.
        m_registry.reset();
        drainEvents();
        store::VadarRepository::resetForTesting();
    }

    static QString shownPage(home::MyApp &app)
    {
        // Pages are recognised by their object name. With no current page the result is an empty
        // string, so a comparison fails instead of dereferencing null.
        QWidget *page = app.router().currentPage();
        return page ? page->objectName() : QString();
    }

    // The rendering, for a look at it, when a gallery folder is given.
    static void saveRendering(QWidget &widget, const QString &name)
    {
        // Without the variable nothing is written and the test goes on, so the pictures never
        // decide a result. mkpath also succeeds when the folder is already there.
        const QString folder = qEnvironmentVariable("TAVENOR_GALLERY_DIR");
        if (folder.isEmpty() || !QDir().mkpath(folder))
            return;
        widget.grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }

    QTemporaryDir m_folder;
    core::FakeClock m_clock;
    store::PerformanceIndexInstaller m_indexes {m_clock};
    core::ServiceRegistry m_registry;
};

// Stands in for the platform's source of links. No link is waiting at the start, and arrive()
// emits the signal by hand, so a test chooses the moment at which a link comes in.
class MyAppLinkSource final : public core::DeepLinkSource {
public:
    std::optional<QUrl> initialLink() const override { return std::nullopt; }
    void arrive(const QUrl &link) { emit linkReceived(link); }
};

TEST_F(MyAppTest, SplashComesFirstThenThePageItLeadsTo)
{
    home::MyApp app(m_registry, nullptr);
    app.resize(1280, 720);
    app.show();
    QString firstPage;
    // Connected before the event loop is first run by a wait, so the announcement of the first
    // page, which comes after the splash, is not missed.
    QObject::connect(&app, &home::MyApp::firstPageShown, [&](const QString &route) { firstPage = route; });

    EXPECT_EQ(app.location(), QStringLiteral("/splash"));
    EXPECT_EQ(shownPage(app), QStringLiteral("splashScreen"));
    // The entrance has run its course.
    waitUntil([] { return false; }, std::chrono::milliseconds(1000));
    // A condition that is never true makes the wait above a plain second in which timers and
    // painting go on. The splash must still be up then, although its entrance is over.
    EXPECT_EQ(shownPage(app), QStringLiteral("splashScreen"));
    saveRendering(app, QStringLiteral("startup-splash"));

    // Nobody is signed in: after the splash's least wait, the sign-in location.
    ASSERT_TRUE(waitUntil([&] { return !firstPage.isEmpty(); }, std::chrono::milliseconds(12000)));
    // The announced route, the router's location and the widget really shown are checked
    // separately, since one could change without the others.
    EXPECT_EQ(firstPage, QStringLiteral("/login"));
    EXPECT_EQ(app.location(), QStringLiteral("/login"));
    EXPECT_EQ(shownPage(app), QStringLiteral("loginPage"));
    saveRendering(app, QStringLiteral("startup-first-page"));
}

TEST_F(MyAppTest, BackgroundServicesStartOnceAndProvidersAreLazy)
{
    home::MyApp app(m_registry, nullptr);
    // Constructing the root is enough to start the services: there is no show() and no wait before
    // this. The get only fetches the initializer in order to ask it.
    std::shared_ptr<notifications::AppInitializer> initializer
        = m_registry.get<notifications::AppInitializer>();
    EXPECT_TRUE(initializer->isStarted());
    EXPECT_TRUE(m_registry.hasInstance<notifications::NotificationEventHandler>());

    // The root reads the authentication and the shared settings controllers; the other shared
    // controllers wait for a screen.
    EXPECT_TRUE(m_registry.hasInstance<settings::SettingsBloc>(core::sharedInstance()));
    // The sharedInstance() argument selects a separate registration. A plain get of BackupBloc or
    // TeamBloc makes a new object each time, while the shared one is kept, so asking without the
    // argument would test something else.
    for (bool made : {m_registry.hasInstance<auth::TeamBloc>(core::sharedInstance()),
             m_registry.hasInstance<users::UserBloc>(core::sharedInstance()),
             m_registry.hasInstance<access_control::AccessControlBloc>(core::sharedInstance()),
             m_registry.hasInstance<backup::BackupBloc>(core::sharedInstance())})
        EXPECT_FALSE(made);
    settings::SettingsBloc &settingsBloc = app.settingsBloc();
    // Comparing addresses proves that the root uses the registry's own controller. With a copy, a
    // settings change made in a screen would not reach the root.
    EXPECT_EQ(m_registry.get<settings::SettingsBloc>(core::sharedInstance()).get(), &settingsBloc);
    EXPECT_EQ(settingsBloc.state().settings.selectedCountryCode, QStringLiteral("ET"));
    EXPECT_EQ(&app.authBloc(), m_registry.get<auth::AuthBloc>().get());

    // A second root starts nothing again.
    home::MyApp second(m_registry, nullptr);
    EXPECT_TRUE(initializer->isStarted());
}

// The root is the message host: a toast that cannot show (the window is not on screen yet) becomes
// a snack bar on it instead of being dropped.
TEST_F(MyAppTest, TheRootCatchesMessagesThatCannotShowAsToasts)
{
    // show() is deliberately not called: a visible window could display the toast itself, and the
    // way round through the snack bar would not be taken.
    home::MyApp app(m_registry, nullptr);
    core::SnackBarMessenger *messenger = core::SnackBarMessenger::root();
    ASSERT_NE(messenger, nullptr);
    EXPECT_EQ(core::SnackBarMessenger::maybeOf(&app), messenger);
    // The toast is given a widget inside the root, not the root itself, so the message host has to
    // be found from a child. No event loop turn follows, so the snack bar must be in place when
    // show() returns.
    core::CraftedToast::show(app.findChild<QStackedWidget *>(), QStringLiteral("Saved"));
    ASSERT_NE(messenger->current(), nullptr);
    EXPECT_EQ(messenger->current()->content().message, QStringLiteral("Saved"));
}

// Dark theme, Amharic and the Ethiopian calendar follow the settings; back to the defaults after.
TEST_F(MyAppTest, ThemeLanguageAndCalendarFollowTheSettings)
{
    home::MyApp app(m_registry, nullptr);
    settings::SettingsBloc &settingsBloc = app.settingsBloc();
    drainEvents();
    // The settings must have finished loading before they are copied. A copy taken earlier could
    // hold values the load then replaces, and restoring it at the end would not bring back the
    // real starting point.
    ASSERT_TRUE(waitUntil([&] { return !settingsBloc.state().isLoading; }));
    const settings::AppSettings before = settingsBloc.state().settings;
    EXPECT_FALSE(core::KitTheme::current().isDark());

    settings::AppSettings changed = before;
    changed.themeMode = core::ThemeMode::dark;
    changed.preferredLanguage = QStringLiteral("am");
    changed.useEthiopianCalendar = true;
    // One event carries all three changes. Theme and language are waited for; the calendar is then
    // read directly, so it has to be switched no later than they are.
    settingsBloc.add(settings::UpdateSettingsEvent {changed});
    EXPECT_TRUE(waitUntil([] { return core::KitTheme::current().isDark(); }));
    EXPECT_TRUE(waitUntil([] { return LocaleSettings::instance().currentLocale() == AppLocale::am; }));
    EXPECT_TRUE(core::EthiopianCalendarService::isEthiopianCalendar());

    // This must run even when a check above fails, which is why those checks use EXPECT and not
    // ASSERT: a dark theme or Amharic left behind would reach the next test in the process.
    settingsBloc.add(settings::UpdateSettingsEvent {before});
    EXPECT_TRUE(waitUntil([] { return !core::KitTheme::current().isDark(); }));
    EXPECT_TRUE(waitUntil([] { return LocaleSettings::instance().currentLocale() == AppLocale::en; }));
    EXPECT_FALSE(core::EthiopianCalendarService::isEthiopianCalendar());
}

// A Google callback link reaches the authentication controller and the registered Google sign-in:
// with no attempt open it is not taken over, and the state before it comes back.
TEST_F(MyAppTest, AGoogleCallbackLinkReachesTheGoogleSignIn)
{
    // Declared before the root so that it is destroyed after it, as the root is given a bare
    // pointer to it.
    MyAppLinkSource links;
    home::MyApp app(m_registry, &links);
    app.show();
    auth::AuthBloc &bloc = app.authBloc();
    // The start-up's own sign-in check has to end first. Otherwise its state changes would be
    // recorded below among those caused by the link.
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<auth::AuthLogout>(bloc.state()); },
        std::chrono::milliseconds(12000)))
        << core::heldTypeName(bloc.state()).toStdString();
    QStringList states;
    QObject::connect(&bloc, &core::ControllerBase::stateChanged,
        [&] { states.push_back(core::heldTypeName(bloc.state())); });

    links.arrive(QUrl(QStringLiteral("com.tavenor.app://auth/google/not-an-attempt?code=a&state=b")));
    // Two changes are expected, the loading state and the return to the state before it. The
    // comparison that follows checks their order and that no other state came between them.
    ASSERT_TRUE(waitUntil([&] { return states.size() >= 2; }));
    EXPECT_EQ(states, QStringList({"AuthGoogleLoading", "AuthLogout"}));
    EXPECT_EQ(bloc.state(), auth::AuthState(auth::AuthLogout {}));
}

} // namespace

namespace {

TEST_F(MyAppTest, TheThemeMenuRevealsTheNewThemeAndTheLifecycleIsWatched)
{
    home::MyApp app(m_registry, nullptr);
    app.resize(1280, 720);
    app.show();
    // show() only asks for the window; this waits until the window system has really exposed it,
    // and the test stops here if that does not happen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app));
    drainEvents();
    EXPECT_TRUE(core::AppLifecycleHandler::instance().isInitialized()) << "it has a lifecycle source";

    settings::SettingsBloc &settings = app.settingsBloc();
    // Starting from light makes the later choice of dark a real change whatever mode was in force
    // before. If the theme is already light, the wait ends at once.
    settings.add(settings::ChangeThemeMode {core::ThemeMode::light});
    ASSERT_TRUE(waitUntil([&] { return !core::KitTheme::current().isDark(); }));
    auto *reveal = app.findChild<core::RippleTransition *>();
    ASSERT_NE(reveal, nullptr);
    // The entry is looked up again at each use and not kept, because the frame may replace its
    // actions when the theme changes and a stored pointer would then dangle.
    auto themeEntry = [&app]() -> QAction * {
        for (QAction *action : app.frame().findChildren<QAction *>())
            if (action->objectName() == QLatin1String("desktop-theme-dark"))
                return action;
        return nullptr;
    };
    ASSERT_NE(themeEntry(), nullptr);
    themeEntry()->trigger();
    // The steps are awaited in the order of the reveal: the old picture is held, the theme turns
    // dark beneath it, and the picture is released when the circle has finished. The longer limit
    // below leaves room for the whole animation.
    ASSERT_TRUE(waitUntil([&] { return reveal->hasOutgoingFrame(); }));
    ASSERT_TRUE(waitUntil([&] { return core::KitTheme::current().isDark(); }));
    EXPECT_EQ(settings.state().settings.themeMode, core::ThemeMode::dark);
    ASSERT_TRUE(waitUntil([&] { return !reveal->hasOutgoingFrame(); }, std::chrono::milliseconds(4000)))
        << "the circle reaches the far corner";
    drainEvents();
    // Objects given to deleteLater stay children of the frame until the deletion is carried out.
    // Forcing it here keeps the next lookup from finding an outdated entry of the same name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(themeEntry(), nullptr);
    EXPECT_TRUE(themeEntry()->isChecked()) << "the menu shows the mode in force";
    // Returns the process-wide theme to light, and the drain gives the event a chance to be
    // handled while the root still exists.
    settings.add(settings::ChangeThemeMode {core::ThemeMode::light});
    drainEvents();
}

} // namespace
