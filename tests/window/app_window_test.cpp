// The program's window as it starts: the real modules and route table against a stand-in backend
// on 127.0.0.1, in each sign-in state a user can come back in.

#include "config/router/router.h"
#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/ethiopian_calendar_service.h"
#include "core/in_memory_secure_storage.h"
#include "core/kit/kit_image_loader.h"
#include "core/kit/kit_theme.h"
#include "core/preferences_store.h"
#include "core/registration_support.h"
#include "core/service/deep_link_service.h"
#include "core/session/auth_session_data_source.h"
#include "core/session/user.h"
#include "features/access_control/domain/usecases/access_control_use_cases.h"
#include "features/access_control/presentation/pages/user_access_page.h"
#include "features/ads/presentation/widgets/promotion_card.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "features/auth/presentation/pages/auth_redirect.h"
#include "features/backup/workbook_fixtures.h"
#include "features/home/data/dependency_injection.h"
#include "features/home/presentation/feature_dependencies.h"
#include "features/home/presentation/kill_switch_app.h"
#include "features/home/presentation/my_app.h"
#include "features/leasing/presentation/pages/workspace/tab_view_wrapper.h"
#include "features/leasing/presentation/widgets/card_grid_view.h"
#include "features/properties/data/repositories/property_read_side.h"
#include "features/properties/domain/queries/property_catalogue_query.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/domain/repositories/property_log_repository.h"
#include "features/properties/domain/repositories/property_repository.h"
#include "features/properties/presentation/pages/details/property_details_pager.h"
#include "features/properties/presentation/pages/details/property_segmented_tabs.h"
#include "features/properties/presentation/pages/setup/property_setup_guide.h"
#include "features/properties/presentation/pages/setup/setup_guide_controller.h"
#include "features/properties/presentation/widgets/forms/add_property_options_sheet.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "features/sync/domain/usecases/sync_use_cases.h"
#include "features/tenants/presentation/widgets/tenant_card.h"
#include "host/main_window.h"
#include "i18n/translations.h"
#include "shared/navigation_service.h"
#include "store/backend_client.h"
#include "store/backend_session_store.h"
#include "store/maintenance/performance_indexes.h"
#include "store/network_http_transport.h"
#include "store/vadar_repository.h"
#include "support/dropdown_driver.h"
#include "support/event_loop.h"
#include "support/printers.h"
#include "support/screens.h"
#include "support/stand_in_backend.h"
#include "support/window_driver.h"

#include "account_rules.h"

#include "backend_context.h"
#include "core/kit/bulk_selection_item.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_text.h"
#include "document_store.h"
#include "features/lease/domain/commands/lease_write_repository.h"
#include "features/sync/presentation/controllers/sync_bloc.h"
#include "read_model/pms_projection_service.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/tenant.h"
#include "store/models/user_property_access.h"
#include "store/store_paths.h"
#include "support/mail_outbox_reader.h"
#include "support/test_paths.h"
#include "table_catalog.h"

#include "features/properties/presentation/widgets/catalogue/property_catalogue_level_view.h"
#include "window/catalogue_cards.h"
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <QGraphicsOpacityEffect>
#include <QThreadPool>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

constexpr char windowPublicKey[] = "window-test-key";
constexpr char windowJwtSecret[] = "window-test-secret-window-test-secret";

enum class Session { signedOut, signedIn, guest, expired };

const char *sessionName(Session session)
{
    switch (session) {
    case Session::signedOut:
        return "signed out";
    case Session::signedIn:
        return "signed in";
    case Session::guest:
        return "guest";
    case Session::expired:
        return "expired";
    }
    return "";
}

class WindowLinks final : public core::DeepLinkSource {
public:
    std::optional<QUrl> initialLink() const override { return std::nullopt; }
    void arrive(const QUrl &link) { emit linkReceived(link); }
};

class AppWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_serverFolder.isValid());
        ASSERT_TRUE(m_appFolder.isValid());
        QSettings::setPath(
            QSettings::NativeFormat, QSettings::UserScope, m_appFolder.filePath(QStringLiteral("qt")));
        m_server = std::make_unique<backend::BackendServer>(
            standInOptions(m_serverFolder.path(), windowPublicKey, windowJwtSecret));
        ASSERT_TRUE(m_server->start());
    }

    void TearDown() override { stop(); }

    // The program closed; the backend stays. Reads on the worker threads end while what they
    // belong to still exists: a read's continuation that ran after the window and registry went
    // would run in the next test.
    void stop()
    {
        WindowDriver::finishReads();
        m_window.reset();
        m_app = nullptr;
        WindowDriver::finishReads();
        m_registry.reset();
        drainEvents();
        store::VadarRepository::resetForTesting();
        m_authStates.clear();
    }

    // The session a user left the last time, kept in the secure store as a sign-in keeps it.
    void leaveSession(Session session)
    {
        if (session == Session::signedOut)
            return;
        store::NetworkHttpTransport transport;
        store::BackendClient client(
            transport, store::BackendSettings {standInUrl(*m_server), windowPublicKey, 10s});
        // The last run kept its backend session as the program does.
        store::BackendSessionStore kept(client, *m_secure);
        core::OrderedJson metadata
            = {{"first_name", "Selam"}, {"last_name", "Bekele"}, {"country_code", "ET"}};
        const store::AuthResponse answer = runTask(
            client.signUp(QStringLiteral("selam@example.com"), QStringLiteral("Correct-horse-9"), metadata));
        ASSERT_TRUE(answer.session && answer.user);
        runTask(kept.flush());
        m_userId = answer.user->id;
        if (m_onBackend)
            m_onBackend(client, m_userId);
        core::User user;
        user.userId = answer.user->id;
        user.firstName = QStringLiteral("Selam");
        user.lastName = QStringLiteral("Bekele");
        user.email = QStringLiteral("selam@example.com");
        user.role = core::UserRole::landlord;
        core::AuthSessionDataSourceImpl local(*m_secure);
        ASSERT_TRUE(runTask(local.saveSessionData(answer.session->accessToken, user)));
        const core::DateTime now = core::Clock::system().now();
        const qint64 away = session == Session::expired ? 30LL * 24 * 3600 : 60;
        ASSERT_TRUE(runTask(local.saveLastRefreshTime(core::DateTime::fromMicrosecondsSinceEpoch(
            now.microsecondsSinceEpoch() - away * 1000000, true))));
        ASSERT_TRUE(runTask(local.saveGracePeriodSeconds(7 * 24 * 3600)));
        if (session == Session::guest) {
            ASSERT_TRUE(runTask(local.saveIsGuestSession(true)));
        }
    }

    // The registry as the program's start-up fills it.
    void initialize()
    {
        DependencySettings settings;
        settings.backendBaseUrl = standInUrl(*m_server);
        settings.publicKey = QString::fromLatin1(windowPublicKey);
        const QDir profile(m_profile.isEmpty() ? m_appFolder.path() : m_profile);
        settings.preferencesFolder = profile.filePath(QStringLiteral("config"));
        // A landlord who came back: the guided setup was offered at the first start.
        if (!m_offerGuide && !m_userId.isEmpty()) {
            core::FilePreferencesStore(settings.preferencesFolder)
                .setString(
                    properties::SetupGuideController::seenKey(m_userId, m_userId), QStringLiteral("true"));
        }
        settings.storeFolder = profile.filePath(QStringLiteral("store"));
        settings.quarantineFolder = profile.filePath(QStringLiteral("quarantine"));
        settings.secureStorage = m_secure;
        settings.indexInstaller = &m_indexes;
        settings.featureGroups = home::featureInitializeDependencies;
        runTask(mainInitializeDependencies(m_registry, std::move(settings)));
    }

    // Starts the program's window and waits for the splash to lead to the first page.
    void start(Session session)
    {
        leaveSession(session);
        initialize();
        std::shared_ptr<auth::AuthBloc> bloc = m_registry.get<auth::AuthBloc>();
        QObject::connect(bloc.get(), &auth::AuthBloc::stateChanged, bloc.get(),
            [this, bloc = bloc.get()] { m_authStates.append(core::heldTypeName(bloc->state())); });

        m_window = std::make_unique<MainWindow>();
        m_app = new home::MyApp(m_registry, &m_links);
        m_window->setCentralWidget(m_app);
        m_window->resize(1280, 720);
        m_window->show();
        QString first;
        QObject::connect(m_app, &home::MyApp::firstPageShown, [&](const QString &route) { first = route; });
        ASSERT_EQ(router().location(), QStringLiteral("/splash"));
        ASSERT_EQ(shownPage(), QStringLiteral("splashScreen"));
        ASSERT_TRUE(waitUntil([&] { return !first.isEmpty(); }, 15s)) << sessionName(session);
        settle();
    }

    routing::Router &router() { return m_app->router(); }

    QString shownPage()
    {
        QWidget *page = router().currentPage();
        return page ? page->objectName() : QString();
    }

    // The navigation and the guard's status check are over, the page is on screen.
    void settle()
    {
        waitUntil([&] { return !router().isNavigating(); }, 5s);
        drainEvents();
    }

    // Renames a stored property from outside the pages; `told`: the change notice goes out after it,
    // as the property controller sends it after its writes.
    void renameStored(const QString &id, const QString &name, bool told)
    {
        auto repository = m_registry.get<properties::PropertyRepository>();
        const auto all
            = runTask(repository->getPropertiesByUserId(*m_registry.get<core::UserSession>()->user(), false));
        ASSERT_TRUE(all.has_value());
        const auto stored = std::ranges::find(*all, std::optional(id), &properties::Property::propertyId);
        ASSERT_NE(stored, all->end());
        properties::Property renamed = *stored;
        renamed.propertyName = name;
        ASSERT_TRUE(runTask(repository->editProperty(renamed)).has_value());
        if (told)
            core::DataChangeNotifier::instance().notify(core::DataType::property);
    }

    QString open(const QString &location, const QVariant &extra = {})
    {
        router().go(location, extra);
        settle();
        return router().location();
    }

    QTemporaryDir m_serverFolder;
    QTemporaryDir m_appFolder;
    std::unique_ptr<backend::BackendServer> m_server;
    std::shared_ptr<core::InMemorySecureStorage> m_secure = std::make_shared<core::InMemorySecureStorage>();
    core::FakeClock m_clock;
    store::PerformanceIndexInstaller m_indexes {m_clock};
    core::ServiceRegistry m_registry;
    WindowLinks m_links;
    std::unique_ptr<MainWindow> m_window;
    home::MyApp *m_app = nullptr;
    QString m_userId;
    QStringList m_authStates;
    QString m_profile; // the program's folders; empty: the test's own
    // The start is the landlord's first: the guided setup may open by itself.
    bool m_offerGuide = false;
    // Writes what the account holds on the backend before the program starts.
    std::function<void(store::BackendClient &, const QString &userId)> m_onBackend;
};

// Where each location of the table leads in each state (paths filled in; "=" stays).
struct Expected {
    const char *location;
    QVariant extra;
    const char *signedOut;
    const char *signedIn;
    const char *guest;
    const char *expired;
};

const std::vector<Expected> &expectations()
{
    static const std::vector<Expected> table {
        {"/welcome", {}, "/login", "/home", "/home", "/login"},
        {"/protect-account", {}, "/login", "/home", "/guest/create-account", "/login"},
        {"/setting", {}, "/login", "/settings", "/settings", "/login"},
        {"/tenant-management", {}, "/login", "/tenants", "/tenants", "/login"},
        {"/bottomNav", QVariantMap {{"initialIndex", 2}}, "/login", "/reminders", "/reminders", "/login"},
        {"/dashboard", {}, "/login", "/home", "/home", "/login"},
        {"/home", QVariantMap {{"initialTabIndex", 4}}, "/login", "/settings", "/settings", "/login"},
        {"/home", {}, "/login", "/home", "/home", "/login"},
        {"/login", {}, "=", "/home", "/home", "="},
        {"/privacy-policy", {}, "=", "=", "=", "="},
        {"/guest/account-options", {}, "/login", "/home", "=", "/login"},
        // Only a Google sign-in waiting for its profile stays on it.
        {"/google-profile", {}, "/login", "/home", "/home", "/login"},
        {"/tenants", {}, "/login", "=", "=", "/login"},
        {"/nowhere", {}, "/login", "=", "=", "/login"},
    };
    return table;
}

const char *expectedFor(const Expected &row, Session session)
{
    switch (session) {
    case Session::signedOut:
        return row.signedOut;
    case Session::signedIn:
        return row.signedIn;
    case Session::guest:
        return row.guest;
    case Session::expired:
        return row.expired;
    }
    return "";
}

class AppWindowSessionTest : public AppWindowTest, public ::testing::WithParamInterface<Session> { };

// The first page the splash leads to, the redirects of every location, and every page route of
// the table showing its page.
TEST_P(AppWindowSessionTest, TheRouteTableHoldsForTheSession)
{
    const Session session = GetParam();
    start(session);
    const bool signedIn = session == Session::signedIn || session == Session::guest;
    EXPECT_EQ(router().location(), signedIn ? QStringLiteral("/home") : QStringLiteral("/login"));
    const auth::AuthState state = m_registry.get<auth::AuthBloc>()->state();
    EXPECT_EQ(std::holds_alternative<auth::AuthSuccess>(state), signedIn)
        << core::heldTypeName(state).toStdString();
    // The expired session was told as such (the sign-in page may take the state on from there).
    if (session == Session::expired) {
        EXPECT_TRUE(m_authStates.contains(QStringLiteral("AuthSessionExpired")))
            << m_authStates.join(QStringLiteral(", ")).toStdString();
    }

    for (const Expected &row : expectations()) {
        const QString location = QString::fromLatin1(row.location);
        const QString wanted = QString::fromLatin1(expectedFor(row, session));
        EXPECT_EQ(open(location, row.extra), wanted == QStringLiteral("=") ? location : wanted)
            << sessionName(session) << ": " << row.location;
        // Whatever the location, something is on screen.
        EXPECT_FALSE(shownPage().isEmpty()) << row.location;
    }

    // Every page of the table shows where the guard lets the user stay; a page whose required
    // extra is not given is not built and the user lands elsewhere.
    // Every page signed in declares what its reads depend on, but the help page, which reads nothing
    // (its contacts are the program's own).
    const QStringList readsNothing {QStringLiteral("/help-support")};
    QStringList undeclared;
    for (const auto &route : router().routes()) {
        if (!route->page || route->path == QStringLiteral("/splash"))
            continue;
        QMap<QString, QString> parameters;
        for (const QString &segment : route->path.split(QLatin1Char('/')))
            if (segment.startsWith(QLatin1Char(':')))
                parameters.insert(segment.mid(1), QStringLiteral("sample-%1").arg(parameters.size()));
        const QString location = routing::fillRoutePath(route->path, parameters);
        // A location of the table above has its own expectation.
        if (std::ranges::any_of(expectations(),
                [&](const Expected &row) { return QString::fromLatin1(row.location) == location; }))
            continue;
        const QString landed = open(location);
        if (!route->requiredExtras.empty()) {
            EXPECT_NE(landed, location) << route->path.toStdString();
            continue;
        }
        const bool guarded = auth::AuthRedirect::isPublic(route->path) ? signedIn : !signedIn;
        if (!guarded && !route->redirect) {
            EXPECT_EQ(landed, location) << sessionName(session) << ": " << route->path.toStdString();
            EXPECT_EQ(router().currentPage()->property("routeLocation").toString(), location);
            if (session == Session::signedIn && landed == location
                && !router().currentPage()->findChild<routing::PageReads *>()
                && !readsNothing.contains(route->path))
                undeclared << route->path;
        }
    }
    EXPECT_TRUE(undeclared.isEmpty()) << undeclared.join(QStringLiteral(" ")).toStdString();

    // The pages that read the workspace's data declare what their reads depend on, so that a change
    // made elsewhere reaches them.
    if (session == Session::signedIn) {
        for (const char *location :
            {"/home", "/properties", "/reminders", "/tenants", "/expenses", "/issues", "/owners"}) {
            ASSERT_EQ(open(QString::fromLatin1(location)), QString::fromLatin1(location));
            QWidget *page = router().currentPage();
            EXPECT_TRUE(page && page->findChild<routing::PageReads *>()) << location;
        }
    }

    // The splash again: it shows (the guard decides at once) and leads on by itself.
    router().go(QStringLiteral("/splash"));
    EXPECT_EQ(router().location(), QStringLiteral("/splash"));
    EXPECT_EQ(shownPage(), QStringLiteral("splashScreen"));
    EXPECT_TRUE(waitUntil([&] { return router().location() != QStringLiteral("/splash"); }, 15s));
}

INSTANTIATE_TEST_SUITE_P(Sessions, AppWindowSessionTest,
    ::testing::Values(Session::signedOut, Session::signedIn, Session::guest, Session::expired),
    [](const ::testing::TestParamInfo<Session> &info) {
        return std::string(sessionName(info.param)) == "signed out" ? std::string("signedOut")
            : std::string(sessionName(info.param)) == "signed in"   ? std::string("signedIn")
                                                                    : std::string(sessionName(info.param));
    });

// Back and forward, from the keyboard as from the router, retrace the locations visited; the
// shell's branches are where they were left.
TEST_F(AppWindowTest, BackAndForwardRetraceThePath)
{
    start(Session::signedIn);
    m_window->activateWindow();
    const bool active = QTest::qWaitForWindowActive(m_window.get());
    const QStringList path {"/home", "/properties", "/tenants", "/settings"};
    for (const QString &location : path.mid(1))
        ASSERT_EQ(open(location), location);
    EXPECT_EQ(router().currentBranch(), int(routing::MainShellBranch::settings));

    QStringList back;
    for (int i = 0; i < 3; ++i) {
        router().back();
        settle();
        back.append(router().location());
    }
    EXPECT_EQ(back, (QStringList {"/tenants", "/properties", "/home"}));
    QStringList forward;
    for (int i = 0; i < 3; ++i) {
        router().forward();
        settle();
        forward.append(router().location());
    }
    EXPECT_EQ(forward, (QStringList {"/properties", "/tenants", "/settings"}));

    // Alt+Left and Alt+Right in the window do the same.
    ASSERT_TRUE(active);
    QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::AltModifier);
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/tenants"));
    QTest::keyClick(m_window.get(), Qt::Key_Right, Qt::AltModifier);
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/settings"));
}

// The program comes back with the backend session of the last run, so the watch of the user's row
// works: an administrator blocks the user and the router's guard, run again on the new state, shows
// the blocked page with the reason.
TEST_F(AppWindowTest, ABlockedUserIsLedToTheBlockedPage)
{
    start(Session::signedIn);
    const std::optional<store::AuthSession> &session = m_registry.get<store::BackendClient>()->session();
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->user.id, m_userId);
    // The block is told again until the watch of the user's row, joining its channel, hears it.
    const auto blocked = [&] { return router().location().startsWith(QStringLiteral("/blocked")); };
    for (int attempt = 0; attempt < 8 && !blocked(); ++attempt) {
        ASSERT_TRUE(backend::setUserBlocked(m_server->context(), m_userId, false, std::nullopt));
        ASSERT_TRUE(
            backend::setUserBlocked(m_server->context(), m_userId, true, QStringLiteral("Unpaid invoice")));
        waitUntil(blocked, 1500ms);
    }
    ASSERT_TRUE(blocked()) << router().location().toStdString();
    EXPECT_EQ(router().location(), QStringLiteral("/blocked?message=Unpaid%20invoice"));
    // Nowhere else to go while blocked.
    EXPECT_EQ(open(QStringLiteral("/home")), QStringLiteral("/blocked?message=Unpaid%20invoice"));
}

// The window's title is the application's name in the language in effect.
TEST_F(AppWindowTest, TheTitleFollowsTheLanguage)
{
    start(Session::signedOut);
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Tavenor"));
    runTask(LocaleSettings::setLocale(AppLocale::am));
    EXPECT_TRUE(waitUntil([&] { return m_window->windowTitle() == QStringLiteral("ታቬኖር"); }));
    runTask(LocaleSettings::setLocale(AppLocale::en));
    EXPECT_TRUE(waitUntil([&] { return m_window->windowTitle() == QStringLiteral("Tavenor"); }));
}

// A link that reaches the running program (at start or from a later start) goes through the same
// router and its guard.
TEST_F(AppWindowTest, LinksReachTheRouter)
{
    start(Session::signedOut);
    open(QStringLiteral("/privacy-policy"));
    // An invitation without its tokens leads to the sign-in page.
    m_links.arrive(QUrl(QStringLiteral("com.tavenor.app://auth/callback#type=invite")));
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/login"));
}

template<class Widget>
Widget *visibleNamed(QWidget &root, const QString &name)
{
    for (Widget *widget : root.findChildren<Widget *>())
        if (widget->accessibleName() == name && widget->isVisible())
            return widget;
    return nullptr;
}

// The profile page from the View menu: the names and the phone as stored, a blank one refused
// beside its field, and a save that stores the row with the country kept and goes back.
TEST_F(AppWindowTest, TheProfilePageStoresTheNamesAndPhoneAndKeepsTheCountry)
{
    start(Session::signedIn);
    auto *entry = m_window->findChild<QAction *>(QStringLiteral("desktop-view-edit-profile"));
    ASSERT_NE(entry, nullptr);
    entry->trigger();
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/edit-profile"));
    ASSERT_EQ(shownPage(), QStringLiteral("editProfilePage"));
    // The pictures first: a change of theme or language builds the page's fields anew.
    if (!screensFolder().isEmpty())
        writeScreens(*m_window, QStringLiteral("edit-profile-page"));
    const auto text = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
    QLineEdit *first = visibleNamed<QLineEdit>(*m_window, text("firstName"));
    QLineEdit *last = visibleNamed<QLineEdit>(*m_window, text("lastName"));
    QLineEdit *phone = visibleNamed<QLineEdit>(*m_window, text("phoneNumber"));
    QAbstractButton *save = visibleNamed<QAbstractButton>(*m_window, text("saveChanges"));
    ASSERT_TRUE(first && last && phone && save);
    EXPECT_EQ(first->text(), QStringLiteral("Selam"));
    EXPECT_EQ(last->text(), QStringLiteral("Bekele"));

    // A blank phone is refused beside the field and nothing is stored.
    phone->clear();
    QTest::mouseClick(save, Qt::LeftButton);
    drainEvents();
    const auto refused = [&] {
        for (QLabel *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == text("phoneNumberIsRequired"))
                return true;
        return false;
    };
    EXPECT_TRUE(refused());
    EXPECT_EQ(router().location(), QStringLiteral("/edit-profile"));

    first->setFocus();
    first->selectAll();
    QTest::keyClicks(first, QStringLiteral("  Selamawit "));
    phone->setFocus();
    QTest::keyClicks(phone, QStringLiteral("+251911223344"));
    QTest::keyClick(save, Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return router().location() != QStringLiteral("/edit-profile"); }, 10s));
    settle();
    const std::optional<core::OrderedJson> row
        = m_server->context().store().row(QStringLiteral("users"), m_userId);
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["first_name"], "Selamawit");
    EXPECT_EQ((*row)["last_name"], "Bekele");
    EXPECT_EQ((*row)["phone"], "+251911223344") << "as typed, dial code included";
    EXPECT_EQ((*row)["country_code"], "ET") << "the page does not edit the country";
    // The signed-in user follows the stored row.
    std::shared_ptr<auth::AuthBloc> auth = m_registry.get<auth::AuthBloc>();
    EXPECT_TRUE(waitUntil([&] {
        const auto *success = std::get_if<auth::AuthSuccess>(&auth->state());
        return success && success->user.firstName == QStringLiteral("Selamawit");
    }));
}

// A release record that switches this build off: start-up's version check answers with the record,
// and the window shows only the kill-switch screen, in English whatever the language, whose UPGRADE
// NOW opens the download page and whose Exit App ends the program.
TEST_F(AppWindowTest, ASwitchedOffReleaseShowsOnlyTheKillSwitchScreen)
{
    m_server->context().store().putRow(*backend::findTable(QStringLiteral("app_versions")),
        QStringLiteral("switched-off"),
        core::OrderedJson {{"id", "switched-off"}, {"platform", "windows"}, {"version_code", 1},
            {"version_name", "0.0.1"}, {"min_supported_version_code", 0}, {"is_kill_switch_active", true},
            {"update_message", "This build has been withdrawn."},
            {"download_url", "https://example.com/tavenor"}, {"created_at", "2999-01-01T00:00:00.000Z"}},
        QString());
    initialize();
    const std::optional<app_version::AppVersionCheckResult> off
        = runTask(home::switchedOffRelease(m_registry));
    ASSERT_TRUE(off);
    EXPECT_EQ(off->message, QStringLiteral("This build has been withdrawn."));

    runTask(LocaleSettings::setLocale(AppLocale::am));
    QList<QUrl> opened;
    int exits = 0;
    bool dark = false;
    home::KillSwitchServices services;
    services.openLink = [&](const QUrl &url) {
        opened << url;
        return true;
    };
    services.exitApplication = [&] { ++exits; };
    services.systemIsDark = [&] { return dark; };
    m_window = std::make_unique<MainWindow>();
    auto *screen = home::KillSwitchApp::forResult(*off, services);
    m_window->setCentralWidget(screen);
    m_window->resize(1280, 720);
    m_window->show();
    drainEvents();
    EXPECT_EQ(m_window->findChildren<routing::Router *>().size(), 0) << "no way into the application";
    EXPECT_EQ(m_window->findChild<QLabel *>(QStringLiteral("killSwitchMessage"))->text(), *off->message);
    QAbstractButton *upgrade = visibleNamed<QAbstractButton>(*m_window, QStringLiteral("UPGRADE NOW"));
    QAbstractButton *exit = visibleNamed<QAbstractButton>(*m_window, QStringLiteral("Exit App"));
    ASSERT_TRUE(upgrade && exit) << "English texts in Amharic";
    QTest::mouseClick(upgrade, Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl> {QUrl(QStringLiteral("https://example.com/tavenor"))});
    EXPECT_TRUE(upgrade->isVisible()) << "the screen stays";
    QTest::keyClick(exit, Qt::Key_Space);
    EXPECT_EQ(exits, 1);

    ScreenOptions pictures;
    pictures.apply = [&](const ScreenVariant &variant) {
        dark = variant.dark;
        runTask(LocaleSettings::setLocale(variant.amharic ? AppLocale::am : AppLocale::en));
        screen->applySystemScheme();
        drainEvents();
    };
    if (!screensFolder().isEmpty())
        writeScreens(*m_window, QStringLiteral("kill-switch"), pictures);
    runTask(LocaleSettings::setLocale(AppLocale::en));

    // Without an address UPGRADE NOW does nothing.
    auto *empty = new home::KillSwitchApp(QStringLiteral("Gone."), QString(), services);
    m_window->setCentralWidget(empty);
    drainEvents();
    QTest::mouseClick(
        visibleNamed<QAbstractButton>(*m_window, QStringLiteral("UPGRADE NOW")), Qt::LeftButton);
    EXPECT_EQ(opened.size(), 1);
}

// Pictures of the frame with its first page, for a look at them (the splash has its own).
TEST_F(AppWindowTest, Screens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    start(Session::signedOut);
    EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("frame-signed-out-login")).isEmpty());
}

TEST_F(AppWindowTest, ScreensSignedIn)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    start(Session::signedIn);
    EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("frame-signed-in-home")).isEmpty());
}

// The settings page changes the running program at once, and the next start comes back with them.
TEST_F(AppWindowTest, SettingsTakeEffectAtOnceAndSurviveARestart)
{
    start(Session::signedIn);
    ASSERT_EQ(open(QStringLiteral("/settings")), QStringLiteral("/settings"));
    ASSERT_EQ(shownPage(), QStringLiteral("settingsPage"));
    std::shared_ptr<settings::SettingsBloc> bloc
        = m_registry.get<settings::SettingsBloc>(core::sharedInstance());
    auto field = [&](const QString &name) {
        return router().currentPage()->findChild<core::CraftedDropdownField *>(name);
    };
    auto done = [&] {
        waitUntil([&] { return bloc->isIdle(); });
        settle();
    };
    const struct {
        const char *field;
        QString label;
    } picks[] = {
        {"settings-language", QStringLiteral("አማርኛ")},
        {"settings-calendar", QStringLiteral("ኢ.ዘ.አ.")},
        {"settings-theme-mode", QStringLiteral("Dark")},
        {"font-selector", QStringLiteral("Inter")},
        {"due-soon-days-3", QStringLiteral("7 ቀናት")},
        {"settings-exchange-currency", QStringLiteral("US Dollar (USD)")},
    };
    for (const auto &pick : picks) {
        ASSERT_TRUE(pickDropdownEntry(field(QString::fromLatin1(pick.field)), pick.label)) << pick.field;
        done();
    }
    // In effect at once: the language of every text, the calendar, the theme.
    EXPECT_EQ(LocaleSettings::instance().current().locale(), AppLocale::am);
    EXPECT_TRUE(core::EthiopianCalendarService::isEthiopianCalendar());
    EXPECT_TRUE(waitUntil([] { return core::KitTheme::current().isDark(); }));
    EXPECT_EQ(core::KitTheme::current().font, core::AppFont::inter);
    auto *title = router().currentPage()->findChild<QLabel *>(
        QStringLiteral("settings-section-appPreferences-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), SlangUtils::tr(QStringLiteral("appPreferences")));
    EXPECT_NE(title->text(), QStringLiteral("App Preferences"));
    const settings::AppSettings chosen = bloc->state().settings;
    EXPECT_EQ(chosen.dueSoonDays, 7);
    EXPECT_EQ(chosen.selectedCurrencyCode, QStringLiteral("USD"));
    bloc.reset();

    // A new start on the same device.
    WindowDriver::finishReads();
    m_window.reset();
    WindowDriver::finishReads();
    m_registry.reset();
    drainEvents();
    store::VadarRepository::resetForTesting();
    runTask(LocaleSettings::setLocale(AppLocale::en));
    core::EthiopianCalendarService::setCalendarType(false);
    start(Session::signedOut);
    bloc = m_registry.get<settings::SettingsBloc>(core::sharedInstance());
    waitUntil([&] { return bloc->isIdle() && bloc->state().settings == chosen; });
    const settings::AppSettings loaded = bloc->state().settings;
    EXPECT_EQ(loaded.preferredLanguage, chosen.preferredLanguage);
    EXPECT_EQ(loaded.useEthiopianCalendar, chosen.useEthiopianCalendar);
    EXPECT_EQ(loaded.themeMode, chosen.themeMode);
    EXPECT_EQ(loaded.font, chosen.font);
    EXPECT_EQ(loaded.dueSoonDays, chosen.dueSoonDays);
    EXPECT_EQ(loaded.selectedCountryCode, chosen.selectedCountryCode);
    EXPECT_EQ(loaded.selectedCurrencyCode, chosen.selectedCurrencyCode);
    ASSERT_EQ(loaded, chosen);
    EXPECT_EQ(LocaleSettings::instance().current().locale(), AppLocale::am);
    EXPECT_TRUE(core::EthiopianCalendarService::isEthiopianCalendar());
    EXPECT_TRUE(waitUntil([] { return core::KitTheme::current().isDark(); }));
    ASSERT_EQ(open(QStringLiteral("/settings")), QStringLiteral("/settings"));
    ASSERT_NE(field(QStringLiteral("due-soon-days-7")), nullptr);
    EXPECT_EQ(field(QStringLiteral("settings-language"))->value().toString(), QStringLiteral("am"));
    EXPECT_EQ(field(QStringLiteral("settings-exchange-currency"))->value().toString(), QStringLiteral("USD"));

    // Back to the defaults for the tests that follow.
    bloc->add(settings::UpdateSettingsEvent {settings::AppSettings {}});
    waitUntil([&] { return bloc->isIdle(); });
    settle();
}

} // namespace

namespace {

// The shell as a person uses it: the rail's items, the phone bar's slots and the branch navigation
// that other screens call lead to the branches of the real route table.
TEST_F(AppWindowTest, TheRailAndThePhoneBarLeadToTheBranches)
{
    start(Session::signedIn);
    ASSERT_EQ(router().location(), QStringLiteral("/home"));
    auto *shell = m_app->findChild<QWidget *>(QStringLiteral("mainShell"));
    ASSERT_NE(shell, nullptr);
    struct Step {
        const char *control;
        const char *location;
    };
    for (const Step step : {Step {"rail_item_4", "/tenants"}, Step {"rail_item_7", "/owners"},
             Step {"rail_item_8", "/settings"}, Step {"rail_item_0", "/home"}}) {
        auto *button = shell->findChild<QAbstractButton *>(QString::fromUtf8(step.control));
        ASSERT_NE(button, nullptr) << step.control;
        EXPECT_FALSE(button->accessibleName().isEmpty()) << step.control;
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
        EXPECT_EQ(router().location(), QString::fromUtf8(step.location)) << step.control;
    }
    EXPECT_TRUE(NavigationService::instance().switchToTab(2));
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/reminders"));

    m_window->resize(400, 800);
    settle();
    auto *properties = shell->findChild<QAbstractButton *>(QStringLiteral("phone-nav-properties"));
    ASSERT_NE(properties, nullptr);
    ASSERT_TRUE(waitUntil([&] { return properties->isVisible(); }));
    QTest::mouseClick(properties, Qt::LeftButton);
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/properties"));
}

} // namespace

namespace {

// One room of a landlord's portfolio, found in the catalogue and looked after on its own page: its
// rental terms set and saved, an expense added and marked paid, as a person does it in the window.
class PropertyDetailsWindowTest : public AppWindowTest {
protected:
    QString seed(const QString &name, const QString &type, const std::optional<QString> &parent)
    {
        core::User creator = *m_registry.get<core::UserSession>()->user();
        properties::Property property;
        property.propertyName = name;
        property.propertyType = type;
        property.parentId = parent;
        const auto id
            = runTask(m_registry.get<properties::PropertyRepository>()->createProperty(creator, property));
        EXPECT_TRUE(id.has_value());
        return id.value_or(QString());
    }

    // Controls of the page shown, by object name: the shown one (a form drawn again for a new theme
    // leaves its old one going), else a hidden one.
    const WindowDriver m_page {[this] { return QList<QWidget *> {router().currentPage()}; }};
    template<class W>
    W *named(const QString &objectName)
    {
        return m_page.object<W>(objectName, true);
    }
    bool click(const QString &objectName) { return m_page.clickObject(objectName); }

    // Clicks the catalogue's card of that name once the read model shows it.
    bool openRow(const QString &name)
    {
        if (!waitUntil([&] { return cataloguecards::named(*m_window, name) != nullptr; }, 10s)) {
            ADD_FAILURE() << "no card " << name.toStdString() << " among "
                          << cataloguecards::names(*m_window).join(", ").toStdString();
            return false;
        }
        cataloguecards::click(*m_window, name);
        settle();
        return true;
    }

    void type(QWidget *field, const QString &text) { WindowDriver::typeInto(field, text); }

    // The visible field of the editor's first draft whose name starts so.
    QWidget *draftField(const char *prefix)
    {
        for (auto *field : m_window->findChildren<QWidget *>())
            if (field->isVisible() && field->objectName().startsWith(QLatin1String(prefix))
                && field->findChild<QLineEdit *>())
                return field;
        return nullptr;
    }

    // The shown control of that accessible name, once it shows.
    template<class W>
    W *shown(W *, const QString &name)
    {
        W *found = nullptr;
        waitUntil([&] { return (found = visibleNamed<W>(*m_window, name)) != nullptr; }, 10s);
        return found;
    }

    void press(QAbstractButton *button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }, 10s));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        drainEvents();
    }

    // Types the owner editor's name and share; `name` gets the name field.
    void typeOwner(const QString &ownerName, const QString &share, QLineEdit **name)
    {
        const auto text
            = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
        *name = shown(static_cast<QLineEdit *>(nullptr), text("ownerName"));
        ASSERT_NE(*name, nullptr);
        (*name)->setFocus();
        QTest::keyClicks(*name, ownerName);
        QLineEdit *field = shown(static_cast<QLineEdit *>(nullptr), text("percentage"));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, share);
    }

    std::vector<properties::PropertyOwner> storedOwners(const QString &propertyId)
    {
        const auto property = runTask(m_registry.get<properties::PropertyReadSide>()->getPropertyForEdit(
            true, m_userId, propertyId, m_userId));
        return property ? property->owners.value_or(std::vector<properties::PropertyOwner> {})
                        : std::vector<properties::PropertyOwner> {};
    }

    pms::PropertyRecordPage expenses(const QString &roomId)
    {
        pms::PropertyRecordFilter filter;
        filter.propertyId = roomId;
        return runTask(m_registry.get<properties::PropertyRecordsQuery>()->getPropertyRecords(
            true, PropertyRecordKind::expenses, m_userId, m_userId, filter));
    }
};

// The public listing from the property details: the room's sheet shows its building's address,
// refuses to publish without a purpose and a price, publishes to the backend's public listings with
// the room's hierarchy, and withdraws it again.
TEST_F(PropertyDetailsWindowTest, ARoomIsListedPubliclyFromItsDetailsAndWithdrawn)
{
    start(Session::signedIn);
    core::User creator = *m_registry.get<core::UserSession>()->user();
    properties::Property building;
    building.propertyName = QStringLiteral("Tower A");
    building.propertyType = QStringLiteral("building");
    building.propertyAddress = QStringLiteral("Bole Road, Addis Ababa");
    const QString tower
        = runTask(m_registry.get<properties::PropertyRepository>()->createProperty(creator, building))
              .value_or(QString());
    ASSERT_FALSE(tower.isEmpty());
    const QString room = seed(QStringLiteral("101"), QStringLiteral("room"), tower);
    // The backend lists only a property it holds: a sync sends the rooms up first.
    runTask(m_registry.get<SyncAllUseCase>()->call());
    ASSERT_TRUE(m_server->context().store().hasRow(QStringLiteral("properties"), room));
    ASSERT_TRUE(
        open(QStringLiteral("/property-details?id=") + room).startsWith(QStringLiteral("/property-details")));
    ASSERT_TRUE(
        waitUntil([&] { return named<QWidget>(QStringLiteral("propertyFormSheet")) != nullptr; }, 10s));
    const auto text = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
    QWidget *within = m_window.get();
    const auto shown = [&]<class W>(W *, const char *key) {
        W *found = nullptr;
        waitUntil([&] { return (found = visibleNamed<W>(*within, text(key))) != nullptr; }, 10s);
        return found;
    };
    // The form's header offers the listing of a property not listed yet.
    QAbstractButton *manage = shown(static_cast<QAbstractButton *>(nullptr), "listPublicly");
    ASSERT_NE(manage, nullptr);
    ASSERT_TRUE(waitUntil([&] { return manage->isEnabled(); }, 10s));
    QTest::mouseClick(manage, Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return m_window->findChild<QWidget *>(QStringLiteral("publicListingForm")); }, 10s));
    auto *form = m_window->findChild<QWidget *>(QStringLiteral("publicListingForm"));
    // The sheet's own fields: the property form behind it has a purpose and a price too.
    within = form;
    // Looked up each time: the sheet builds its fields anew for a change of language.
    const auto status = [&] { return form->findChild<QLabel *>(QStringLiteral("public-listing-status")); };
    ASSERT_TRUE(waitUntil([&] { return status()->text() == text("publicListingPrivateStatus"); }, 10s));
    bool addressShown = false;
    for (QLabel *label : form->findChildren<QLabel *>())
        addressShown = addressShown || label->text() == QStringLiteral("Bole Road, Addis Ababa");
    EXPECT_TRUE(addressShown) << "the building's address";

    // Nothing is published while the purpose and the price are missing.
    QAbstractButton *publish = shown(static_cast<QAbstractButton *>(nullptr), "listPublicly");
    ASSERT_NE(publish, nullptr);
    QTest::mouseClick(publish, Qt::LeftButton);
    drainEvents();
    const backend::TableInfo &listings = *backend::findTable(QStringLiteral("public_property_listings"));
    const auto listingOf = [&]() -> std::optional<core::OrderedJson> {
        for (const core::OrderedJson &row : m_server->context().store().findRows(listings, {}))
            if (row.value("property_id", std::string()) == room.toStdString())
                return row;
        return std::nullopt;
    };
    EXPECT_FALSE(listingOf());
    auto *missing = form->findChild<QLabel *>(QStringLiteral("public-listing-missing"));
    EXPECT_TRUE(missing->isVisible());
    EXPECT_TRUE(missing->text().contains(text("listingPurpose")));

    QComboBox *purpose = shown(static_cast<QComboBox *>(nullptr), "listingPurpose");
    ASSERT_NE(purpose, nullptr);
    purpose->setFocus();
    QTest::keyClick(purpose, Qt::Key_Down); // "For rent" after "Not set"
    QLineEdit *price = shown(static_cast<QLineEdit *>(nullptr), "rentPrice");
    ASSERT_NE(price, nullptr);
    price->setFocus();
    QTest::keyClicks(price, QStringLiteral("12,500"));
    EXPECT_FALSE(missing->isVisible());
    if (!screensFolder().isEmpty())
        writeScreens(*m_window, QStringLiteral("public-listing-sheet"));
    publish = shown(static_cast<QAbstractButton *>(nullptr), "listPublicly");
    QTest::mouseClick(publish, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return listingOf().has_value(); }, 15s))
        << form->findChild<QLabel *>(QStringLiteral("public-listing-message"))->text().toStdString();
    const core::OrderedJson listed = *listingOf();
    EXPECT_EQ(listed["is_active"], true);
    EXPECT_EQ(listed["listing_price"], 12500);
    EXPECT_EQ(listed["listing_purpose"], "rent");
    EXPECT_EQ(listed["property_address"], "Bole Road, Addis Ababa");
    ASSERT_TRUE(waitUntil([&] { return status()->text() == text("publicListingPublishedStatus"); }, 10s));
    ASSERT_NE(shown(static_cast<QAbstractButton *>(nullptr), "updatePublicListing"), nullptr);
    // A narrow footer stacks the unlisting above the publishing; a wide one keeps them in a row.
    {
        auto *unlistButton = form->findChild<QWidget *>(QStringLiteral("public-listing-unpublish"));
        auto *publishButton = form->findChild<QWidget *>(QStringLiteral("public-listing-publish"));
        const QSize wide = form->size();
        for (const int width : {380, std::max(700, wide.width())}) {
            form->resize(width, wide.height());
            form->layout()->activate();
            EXPECT_EQ(unlistButton->geometry().bottom() < publishButton->geometry().top(), width < 400)
                << width;
        }
        form->resize(wide);
    }
    // The sheet's title follows a change of language with the rest of it.
    {
        core::CraftedModal *open = core::CraftedModal::of(form);
        ASSERT_NE(open, nullptr);
        runTask(LocaleSettings::setLocale(AppLocale::am));
        drainEvents();
        EXPECT_EQ(open->surface()->accessibleName(), text("publicListingTitle"));
        EXPECT_NE(text("publicListingTitle"), QStringLiteral("Public property listing"));
        runTask(LocaleSettings::setLocale(AppLocale::en));
        drainEvents();
        EXPECT_EQ(open->surface()->accessibleName(), QStringLiteral("Public property listing"));
    }

    QAbstractButton *unlist = shown(static_cast<QAbstractButton *>(nullptr), "unlistPublicly");
    ASSERT_NE(unlist, nullptr);
    QTest::mouseClick(unlist, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return listingOf() && (*listingOf())["is_active"] == false; }, 15s));
    ASSERT_TRUE(waitUntil([&] { return status()->text() == text("publicListingPrivateStatus"); }, 10s));
    EXPECT_FALSE(unlist->isVisible());
    core::CraftedModal *modal = core::CraftedModal::of(form);
    ASSERT_NE(modal, nullptr);
    modal->pop();
    settle();
}

// A property that cannot be opened, by a link with the id of none of the landlord's (one without an
// id is the form of a new property): the page says so in the language the landlord reads, also after
// a switch, and offers to read it again.
// A Send from the catalogue counts what it sent beside the actions; Cancel stops it once the request
// under way is answered, the rest stays queued, and the next Send takes only that.
TEST_F(PropertyDetailsWindowTest, ASendShowsItsCountsAndCancelKeepsTheRestQueued)
{
    start(Session::signedIn);
    const QString site = seed(QStringLiteral("Bole Site"), QStringLiteral("site"), std::nullopt);
    const QString building = seed(QStringLiteral("Block A"), QStringLiteral("building"), site);
    QStringList rooms;
    for (int i = 1; i <= 4; ++i)
        rooms << seed(QStringLiteral("10%1").arg(i), QStringLiteral("room"), building);
    const int queued = runTask(m_registry.get<GetPendingSyncCountUseCase>()->call()).value_or(0);
    ASSERT_GE(queued, 6);
    // Each level of the hierarchy goes up in a request of its own, slow enough to press Cancel.
    backend::Fault slow;
    slow.table = QStringLiteral("properties");
    slow.method = QStringLiteral("POST");
    slow.delayMs = 2000;
    m_server->faults().add(slow);
    const auto text = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
    const auto send = [&] {
        // The confirmation of an earlier Send is gone, as the event loop would have deleted it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        press(shown(static_cast<QAbstractButton *>(nullptr), text("push")));
        core::CraftedDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = nullptr;
            for (auto *each :
                m_window->findChildren<core::CraftedDialog *>(QStringLiteral("cloudSendDialog")))
                if (each->isVisible())
                    dialog = each;
            return dialog != nullptr;
        })) << "no confirmation after Send";
        const QPointer<core::CraftedDialog> closing(dialog);
        press(dialog->confirmButton());
        ASSERT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); }));
    };
    ASSERT_TRUE(open(QStringLiteral("/properties")).startsWith(QStringLiteral("/properties")));
    send();

    auto *counts = m_window->findChild<QLabel *>(QStringLiteral("catalogueSendProgress"));
    ASSERT_NE(counts, nullptr);
    // The site went up; the building is on its way.
    ASSERT_TRUE(waitUntil([&] { return counts->isVisible() && counts->text() != QString(); }, 20s));
    EXPECT_EQ(counts->text(),
        router().context().text(
            QStringLiteral("cloudSendProgress"), {QStringLiteral("1"), QString::number(queued)}));
    EXPECT_EQ(counts->accessibleName(), counts->text());
    press(shown(static_cast<QAbstractButton *>(nullptr), text("cloudSendCancel")));
    EXPECT_EQ(counts->text(), text("cloudSendStopping"));

    std::shared_ptr<SyncBloc> sync = m_registry.get<SyncBloc>();
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<SyncFailure>(sync->state()); }, 20s));
    const SyncFailure stopped = std::get<SyncFailure>(sync->state());
    EXPECT_TRUE(stopped.stopped);
    EXPECT_TRUE(waitUntil([&] {
        return core::CraftedToast::current() && core::CraftedToast::current()->message() == stopped.message;
    }));
    EXPECT_FALSE(counts->isVisible());
    backend::DocumentStore &remote = m_server->context().store();
    EXPECT_TRUE(remote.hasRow(QStringLiteral("properties"), site));
    for (const QString &room : rooms)
        EXPECT_FALSE(remote.hasRow(QStringLiteral("properties"), room)) << room.toStdString();
    const int left = runTask(m_registry.get<GetPendingSyncCountUseCase>()->call()).value_or(0);
    EXPECT_GT(left, 0);
    EXPECT_LT(left, queued);

    m_server->faults().clear();
    send();
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<SyncSuccess>(sync->state()); }, 20s));
    for (const QString &room : rooms)
        EXPECT_TRUE(remote.hasRow(QStringLiteral("properties"), room)) << room.toStdString();
    EXPECT_EQ(runTask(m_registry.get<GetPendingSyncCountUseCase>()->call()).value_or(-1), 0);
}

TEST_F(PropertyDetailsWindowTest, APropertyThatCannotBeOpenedIsRefusedInTheLanguageShown)
{
    start(Session::signedIn);
    struct EnglishAgain {
        ~EnglishAgain() { runTask(LocaleSettings::setLocale(AppLocale::en)); }
    } englishAgain;
    const auto shownTexts = [this] {
        QStringList texts;
        if (auto *card = named<QWidget>(QStringLiteral("propertyDetailsError")))
            for (auto *label : card->findChildren<QLabel *>())
                texts << label->text();
        return texts;
    };
    const auto refusal
        = [this] { return router().context().text(QStringLiteral("propertyUnavailableNoAccess")); };
    const QString english = refusal();
    for (const QString &location : {QStringLiteral("/property-details?id=no-such-property")}) {
        SCOPED_TRACE(location.toStdString());
        runTask(LocaleSettings::setLocale(AppLocale::am));
        ASSERT_TRUE(open(location).startsWith(QStringLiteral("/property-details")));
        const QString amharic = refusal();
        ASSERT_NE(amharic, english);
        EXPECT_TRUE(waitUntil([&] { return shownTexts().contains(amharic); }, 10s))
            << shownTexts().join(QStringLiteral(" | ")).toStdString();
        auto *card = named<QWidget>(QStringLiteral("propertyDetailsError"));
        ASSERT_NE(card, nullptr);
        EXPECT_NE(
            visibleNamed<QAbstractButton>(*card, router().context().text(QStringLiteral("retry"))), nullptr);
        runTask(LocaleSettings::setLocale(AppLocale::en));
        EXPECT_TRUE(waitUntil([&] { return shownTexts().contains(english); }, 10s))
            << shownTexts().join(QStringLiteral(" | ")).toStdString();
    }
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-details-unavailable")).isEmpty());
    }
}

// F5 reads the property shown again, as a pull would on a phone: a rename written where the page was
// not told of it shows.
TEST_F(PropertyDetailsWindowTest, F5ReadsThePropertyShownAgain)
{
    start(Session::signedIn);
    const QString site = seed(QStringLiteral("Bole Site"), QStringLiteral("site"), std::nullopt);
    ASSERT_TRUE(
        open(QStringLiteral("/property-details?id=") + site).startsWith(QStringLiteral("/property-details")));
    const auto title = [this] {
        auto *label = named<QLabel>(QStringLiteral("propertyDetailsTitle"));
        return label ? label->text() : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return title() == QStringLiteral("Bole Site"); }, 10s))
        << title().toStdString();
    ASSERT_NO_FATAL_FAILURE(renameStored(site, QStringLiteral("Bole Centre"), false));
    settle();
    QWidget *page = router().currentPage();
    ASSERT_NE(page, nullptr);
    QWidget *field = nullptr;
    for (auto *each : page->findChildren<QLineEdit *>())
        if (each->isVisible())
            field = field ? field : each;
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F5);
    EXPECT_TRUE(waitUntil([&] { return title() == QStringLiteral("Bole Centre"); }, 10s))
        << title().toStdString();
}

TEST_F(PropertyDetailsWindowTest, ARoomOfTheCatalogueOpensItsDetailsWhereTermsAndExpensesAreKept)
{
    start(Session::signedIn);
    const QString site = seed(QStringLiteral("Bole Site"), QStringLiteral("site"), std::nullopt);
    const QString building = seed(QStringLiteral("Tower A"), QStringLiteral("building"), site);
    const QString floor = seed(QStringLiteral("1st Floor"), QStringLiteral("floor"), building);
    const QString room = seed(QStringLiteral("101"), QStringLiteral("room"), floor);
    // As the property controller does after its writes.
    core::DataChangeNotifier::instance().notify(core::DataType::property);
    // The projection takes the new rows in on its own time.
    ASSERT_TRUE(waitUntil(
        [&] {
            pms::PropertyPageRequest request;
            request.workspaceOwnerId = m_userId;
            request.userId = m_userId;
            request.isLandlord = true;
            request.parentId = floor;
            return !runTask(
                m_registry.get<properties::PropertyCatalogueQuery>()->getPropertyPage(request, std::nullopt))
                        .items.empty();
        },
        15s));
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    ASSERT_TRUE(openRow(QStringLiteral("Bole Site")));
    ASSERT_TRUE(openRow(QStringLiteral("Tower A")));
    ASSERT_TRUE(openRow(QStringLiteral("1st Floor")));
    // A free room's card opens its leasing workspace on the asset tab; its details page goes on here.
    ASSERT_TRUE(openRow(QStringLiteral("101")));
    ASSERT_EQ(router().location(), QStringLiteral("/tabview"));
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *workspace = qobject_cast<leasing::TabViewWrapper *>(router().currentPage());
            if (!workspace)
                workspace = named<leasing::TabViewWrapper>(QStringLiteral("leasingWorkspace"));
            return workspace && workspace->propertyId() == room && workspace->selectedIndex() == 0;
        },
        10s));
    ASSERT_TRUE(
        open(QStringLiteral("/property-details?id=") + room).startsWith(QStringLiteral("/property-details")));
    ASSERT_TRUE(
        waitUntil([&] { return named<QWidget>(QStringLiteral("propertyFormSheet")) != nullptr; }, 10s));
    EXPECT_EQ(named<QLabel>(QStringLiteral("propertyDetailsTitle"))->text(), QStringLiteral("101"));
    // The placeholder shapes shown while the room was read have given way to its form.
    EXPECT_EQ(m_page.object<QWidget>(QStringLiteral("propertyDetailsSkeleton")), nullptr);

    // Rental terms: a late fee of 5 % of the rent due, saved to the room.
    ASSERT_TRUE(click(QStringLiteral("detailsTab-rentalTerms")));
    ASSERT_TRUE(waitUntil([&] { return click(QStringLiteral("rental-term-lateFee-custom")); }, 10s));
    ASSERT_TRUE(click(QStringLiteral("rental-term-basis-lateFee-percentage")));
    type(named<QWidget>(QStringLiteral("rental-term-input-lateFee-percentage")), QStringLiteral("5"));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-details-rental-terms")).isEmpty());
    }
    ASSERT_TRUE(click(QStringLiteral("rentalTermsSave")));
    const auto storedTerms = [&] {
        const auto property = runTask(m_registry.get<properties::PropertyReadSide>()->getPropertyForEdit(
            true, m_userId, room, m_userId));
        return property ? property->rentalTermsJson.value_or(QString()) : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return storedTerms().contains(QStringLiteral("percentage")); }, 10s))
        << storedTerms().toStdString();

    // The form saves onto the row as stored now: an owner written elsewhere after the page opened,
    // without any notice to the page, and the terms saved above stay.
    properties::PropertyOwner owner;
    owner.id = QStringLiteral("owner-late");
    owner.name = QStringLiteral("Almaz Bekele");
    ASSERT_TRUE(runTask(m_registry.get<properties::PropertyRepository>()->addOwnerToProperty(owner, room)));
    ASSERT_TRUE(click(QStringLiteral("detailsTab-property")));
    type(named<QWidget>(QStringLiteral("property_area")), QStringLiteral("42"));
    ASSERT_TRUE(click(QStringLiteral("propertySave")));
    const auto storedRoom = [&] {
        return runTask(m_registry.get<properties::PropertyReadSide>()->getPropertyForEdit(
            true, m_userId, room, m_userId));
    };
    ASSERT_TRUE(waitUntil([&] { return storedRoom() && storedRoom()->propertyArea == 42; }, 10s));
    ASSERT_TRUE(storedRoom()->owners.has_value());
    ASSERT_EQ(storedRoom()->owners->size(), 1u);
    EXPECT_EQ(storedRoom()->owners->front().name, QStringLiteral("Almaz Bekele"));
    EXPECT_TRUE(storedTerms().contains(QStringLiteral("percentage")));

    // An expense: added through its editor, then paid for by the landlord. The page slides to it
    // under the tab strip and takes input there at once.
    auto *expensesTab = named<QAbstractButton>(QStringLiteral("detailsTab-expenses"));
    ASSERT_NE(expensesTab, nullptr);
    QTest::mouseClick(expensesTab, Qt::LeftButton);
    auto *pager = named<properties::PropertyDetailsPager>(QStringLiteral("asset-property-pages"));
    ASSERT_NE(pager, nullptr);
    EXPECT_TRUE(pager->isSliding());
    EXPECT_EQ(pager->currentWidget()->objectName(), QStringLiteral("property-log-tab-expense"));
    ASSERT_TRUE(waitUntil([&] { return click(QStringLiteral("logAdd-expense")); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return draftField("log-title-") != nullptr; }, 10s));
    type(draftField("log-title-"), QStringLiteral("Plumbing repair"));
    type(draftField("log-amount-"), QStringLiteral("1250"));
    EXPECT_EQ(draftField("log-amount-")->findChild<QLineEdit *>()->text(), QStringLiteral("1,250"));
    ASSERT_TRUE(click(QStringLiteral("record-save")));
    ASSERT_TRUE(waitUntil([&] { return expenses(room).rows.size() == 1; }, 10s));
    const QString logId = expenses(room).rows.front().log->id;
    // The unpaid expense shows as a badge on its tab, read with the tab.
    const auto expenseBadge = [&] {
        auto *tab = named<properties::PropertySegmentButton>(QStringLiteral("detailsTab-expenses"));
        return tab ? tab->label().count : -1;
    };
    ASSERT_TRUE(waitUntil([&] { return expenseBadge() == 1; }, 10s));
    EXPECT_EQ(named<QAbstractButton>(QStringLiteral("detailsTab-expenses"))->accessibleDescription(),
        SlangUtils::tr(
            QStringLiteral("unresolvedCount"), {}, {{QStringLiteral("count"), QStringLiteral("1")}}));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-details-expense-pending")).isEmpty());
    }
    ASSERT_TRUE(waitUntil([&] { return click(QStringLiteral("logToggle-") + logId); }, 10s));
    // Who paid is asked first; the landlord is the choice offered first.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto *save :
                m_window->findChildren<QAbstractButton *>(QStringLiteral("expense-funding-save")))
                if (save->isVisible() && save->isEnabled()) {
                    QTest::mouseClick(save, Qt::LeftButton);
                    return true;
                }
            return false;
        },
        10s));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = expenses(room).rows;
            return rows.size() == 1 && rows.front().log->resolvedAt.has_value();
        },
        10s));
    const auto stored = runTask(m_registry.get<properties::PropertyLogRepository>()->getLogs(room));
    ASSERT_TRUE(stored.has_value());
    ASSERT_EQ(stored->size(), 1u);
    const properties::PropertyLog &resolved = stored->front();
    EXPECT_EQ(resolved.amount, 1250);
    EXPECT_TRUE(resolved.resolvedAt.has_value());
    // Paid by the landlord: no tenancy's settlement is written with it.
    EXPECT_FALSE(resolved.metadata && resolved.metadata->contains("rental_settlement"));
    EXPECT_TRUE(waitUntil([&] { return expenseBadge() == 0; }, 10s)) << "paid: no badge";
    ASSERT_TRUE(waitUntil(
        [&] { return named<QWidget>(QStringLiteral("property-log-section-expense-true")) != nullptr; }, 10s));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-details-expenses")).isEmpty());
    }
    ASSERT_TRUE(click(QStringLiteral("detailsTab-property")));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-details-property")).isEmpty());
    }

    // The expenses of every property: the paid one under Resolved, none pending; moved to the
    // issues from there.
    ASSERT_EQ(open(QStringLiteral("/expenses")), QStringLiteral("/expenses"));
    const auto listed = [&] {
        auto *list = named<QListView>(QStringLiteral("recordsList"));
        QStringList names;
        for (int i = 0; list && i < list->model()->rowCount(); ++i)
            names << list->model()->index(i, 0).data().toString();
        return names;
    };
    ASSERT_TRUE(waitUntil([&] { return listed().size() == 1; }, 10s));
    // Read aloud with its state and amount, as the row shows them.
    EXPECT_TRUE(listed().front().startsWith(
        QStringLiteral("Bole Site / Tower A / 1st Floor / 101, Plumbing repair, Resolved · 1,250 ETB · ")))
        << listed().front().toStdString();
    ASSERT_TRUE(click(QStringLiteral("recordsStatus-false")));
    ASSERT_TRUE(waitUntil([&] { return listed().isEmpty(); }, 10s));
    ASSERT_TRUE(click(QStringLiteral("recordsStatus-true")));
    ASSERT_TRUE(waitUntil([&] { return listed().size() == 1; }, 10s));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-records-expenses")).isEmpty());
    }
    auto *list = named<QListView>(QStringLiteral("recordsList"));
    list->setCurrentIndex(list->model()->index(0, 0));
    drainEvents();
    ASSERT_TRUE(click(QStringLiteral("recordsMove")));
    ASSERT_TRUE(waitUntil([&] { return listed().isEmpty(); }, 10s));
    ASSERT_EQ(open(QStringLiteral("/issues")), QStringLiteral("/issues"));
    ASSERT_TRUE(waitUntil([&] { return listed().size() == 1; }, 10s));

    // A deletion is asked first: Cancel keeps the issue, Delete removes it.
    const auto dialogButton = [&](const QString &key) -> QAbstractButton * {
        QAbstractButton *found = nullptr;
        waitUntil(
            [&] {
                for (auto *button : m_window->findChildren<QAbstractButton *>())
                    if (button->isVisible() && button->accessibleName() == SlangUtils::tr(key)
                        && button->objectName() != QStringLiteral("recordsDelete"))
                        found = button;
                return found != nullptr;
            },
            5s);
        return found;
    };
    for (const char *answer : {"cancel", "delete"}) {
        auto *issues = named<QListView>(QStringLiteral("recordsList"));
        issues->setCurrentIndex(issues->model()->index(0, 0));
        drainEvents();
        ASSERT_TRUE(click(QStringLiteral("recordsDelete")));
        QAbstractButton *button = dialogButton(QString::fromLatin1(answer));
        ASSERT_NE(button, nullptr) << answer;
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        drainEvents();
        if (QString::fromLatin1(answer) == QStringLiteral("cancel")) {
            settle();
            EXPECT_EQ(listed().size(), 1) << "cancel keeps the issue";
        }
    }
    ASSERT_TRUE(waitUntil([&] { return listed().isEmpty(); }, 10s));
}

// An owner added from the owners page through the record editor, on a property chosen in its
// dialog, then found in the list, edited and stored again, all by the controls' names.
TEST_F(PropertyDetailsWindowTest, AnOwnerIsAddedFromTheOwnersPageAndEditedAgain)
{
    start(Session::signedIn);
    const QString tower = seed(QStringLiteral("Tower A"), QStringLiteral("building"), std::nullopt);
    core::DataChangeNotifier::instance().notify(core::DataType::property);
    // The projection takes the new row in on its own time.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !runTask(m_registry.get<properties::PropertyRecordsQuery>()->getRecordProperties(
                                true, true, 10, 0, m_userId, std::nullopt, QString(), m_userId))
                        .empty();
        },
        15s));
    const auto text = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
    ASSERT_EQ(open(QStringLiteral("/owners")), QStringLiteral("/owners"));
    press(shown(static_cast<QAbstractButton *>(nullptr), text("addOwner")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/owners/new"));
    QLineEdit *name = nullptr;
    ASSERT_NO_FATAL_FAILURE(typeOwner(QStringLiteral("Almaz Bekele"), QStringLiteral("40"), &name));

    // The window's back (Alt+Left) holds the page on unsaved input and asks first; Cancel keeps it.
    QTest::keyClick(m_window.get(), Qt::Key_Left, Qt::AltModifier);
    drainEvents();
    QAbstractButton *keep = shown(static_cast<QAbstractButton *>(nullptr), text("cancel"));
    ASSERT_NE(keep, nullptr) << "the discard question";
    EXPECT_NE(shown(static_cast<QWidget *>(nullptr), text("discardChanges")), nullptr);
    EXPECT_EQ(router().location(), QStringLiteral("/owners/new"));
    press(keep);
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/owners/new"));
    EXPECT_EQ(name->text(), QStringLiteral("Almaz Bekele"));

    // Nothing is written before a property is chosen.
    press(shown(static_cast<QAbstractButton *>(nullptr), text("save")));
    EXPECT_NE(shown(static_cast<QLabel *>(nullptr), text("choosePropertyFirst")), nullptr);
    EXPECT_TRUE(storedOwners(tower).empty());

    // The selector opens the property dialog; the building is chosen by keyboard.
    QWidget *selector = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto *each : m_window->findChildren<QWidget *>(QStringLiteral("record-property-selector")))
                if (each->isVisible())
                    selector = each;
            return selector != nullptr;
        },
        10s));
    selector->setFocus();
    QTest::keyClick(selector, Qt::Key_Space);
    drainEvents();
    QListWidget *list = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto *each : m_window->findChildren<QListWidget *>())
                if (each->isVisible() && each->count() > 0)
                    list = each;
            return list != nullptr;
        },
        10s));
    list->setFocus();
    list->setCurrentRow(0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    drainEvents();
    press(shown(static_cast<QAbstractButton *>(nullptr), text("selectProperty")));
    settle();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto *label : m_window->findChildren<QLabel *>(QStringLiteral("record-property-label")))
                if (label->isVisible() && label->text() == QStringLiteral("Tower A"))
                    return true;
            return false;
        },
        10s));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("record-editor-new-owner")).isEmpty());
    }
    press(shown(static_cast<QAbstractButton *>(nullptr), text("save")));
    ASSERT_TRUE(waitUntil([&] { return storedOwners(tower).size() == 1; }, 10s));
    EXPECT_EQ(storedOwners(tower).front().name, QStringLiteral("Almaz Bekele"));
    EXPECT_EQ(storedOwners(tower).front().ownershipPercentage, 40);
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/owners"); }, 10s));

    // Edited again from the list: the stored values shown, the phone added.
    QListView *owners = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            owners = named<QListView>(QStringLiteral("recordsList"));
            return owners && owners->model()->rowCount() == 1;
        },
        10s));
    // The row reads aloud with the share it shows.
    EXPECT_TRUE(owners->model()
                    ->index(0, 0)
                    .data(Qt::AccessibleTextRole)
                    .toString()
                    .endsWith(QStringLiteral(", Almaz Bekele, 40 %")))
        << owners->model()->index(0, 0).data(Qt::AccessibleTextRole).toString().toStdString();
    owners->setCurrentIndex(owners->model()->index(0, 0));
    drainEvents();
    press(shown(static_cast<QAbstractButton *>(nullptr), text("edit")));
    settle();
    EXPECT_TRUE(router().location().endsWith(QStringLiteral("/edit")));
    QLineEdit *share = shown(static_cast<QLineEdit *>(nullptr), text("percentage"));
    ASSERT_NE(share, nullptr);
    ASSERT_TRUE(waitUntil([&] { return share->text() == QStringLiteral("40"); }, 10s));
    QLineEdit *phone = shown(static_cast<QLineEdit *>(nullptr), text("phoneNumber"));
    phone->setFocus();
    QTest::keyClicks(phone, QStringLiteral("0911223344"));
    press(shown(static_cast<QAbstractButton *>(nullptr), text("save")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto stored = storedOwners(tower);
            return stored.size() == 1 && stored.front().phone == QStringLiteral("0911223344");
        },
        10s));
}

// The owners tab of a top-level property's details: an owner added in the editor shown in the tab's
// place, listed once saved; an edit closed without saving leaves the list as it was. A room, which
// has a parent, has no owners tab.
TEST_F(PropertyDetailsWindowTest, ATopLevelPropertysOwnersTabAddsAnOwnerInPlace)
{
    start(Session::signedIn);
    const QString site = seed(QStringLiteral("Bole Site"), QStringLiteral("site"), std::nullopt);
    const QString room = seed(QStringLiteral("101"), QStringLiteral("room"), site);
    core::DataChangeNotifier::instance().notify(core::DataType::property);
    const auto text = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
    const auto ownerCards = [&] {
        QStringList names;
        for (auto *card : m_window->findChildren<QWidget *>())
            if (card->objectName().startsWith(QLatin1String("ownerCard-")) && card->isVisible())
                names << card->accessibleName();
        return names;
    };

    ASSERT_TRUE(
        open(QStringLiteral("/property-details?id=") + room).startsWith(QStringLiteral("/property-details")));
    ASSERT_TRUE(
        waitUntil([&] { return named<QWidget>(QStringLiteral("propertyFormSheet")) != nullptr; }, 10s));
    ASSERT_NE(named<QAbstractButton>(QStringLiteral("detailsTab-rentalTerms")), nullptr);
    EXPECT_FALSE(named<QAbstractButton>(QStringLiteral("detailsTab-owners"))->isVisible())
        << "a room's owners tab";

    ASSERT_TRUE(
        open(QStringLiteral("/property-details?id=") + site).startsWith(QStringLiteral("/property-details")));
    // The owners are on their own tab, not on the property's form.
    QWidget *form = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (form = named<QWidget>(QStringLiteral("propertyFormSheet"))) != nullptr; }, 10s));
    EXPECT_EQ(form->findChild<QWidget *>(QStringLiteral("addOwner")), nullptr);
    ASSERT_TRUE(waitUntil([&] { return click(QStringLiteral("detailsTab-owners")); }, 10s));
    EXPECT_EQ(named<QAbstractButton>(QStringLiteral("detailsTab-owners"))->accessibleName(), text("owners"));
    ASSERT_TRUE(waitUntil([&] { return named<QLabel>(QStringLiteral("ownersTabEmpty")) != nullptr; }, 10s));
    EXPECT_EQ(named<QLabel>(QStringLiteral("ownersTabEmpty"))->text(), text("noOwnersAdded"));
    press(shown(static_cast<QAbstractButton *>(nullptr), text("addOwner")));
    QLineEdit *name = nullptr;
    ASSERT_NO_FATAL_FAILURE(typeOwner(QStringLiteral("Almaz Bekele"), QStringLiteral("60"), &name));
    press(shown(static_cast<QAbstractButton *>(nullptr), text("save")));
    ASSERT_TRUE(waitUntil([&] { return storedOwners(site).size() == 1; }, 10s));
    EXPECT_EQ(storedOwners(site).front().ownershipPercentage, 60);
    ASSERT_TRUE(
        waitUntil([&] { return ownerCards() == QStringList {QStringLiteral("Almaz Bekele, 60 %")}; }, 10s))
        << ownerCards().join(", ").toStdString();
    // The card stands out from the tab in both themes: along a line across its left edge some
    // pixel differs clearly in luminance from the tab beside it.
    for (const bool dark : {false, true}) {
        applyScreenVariant({.size = m_window->size(), .dark = dark});
        // The redraw in the other theme settled: two pictures 100 ms apart alike.
        QImage shot = m_window->grab().toImage();
        waitUntil(
            [&] {
                waitUntil([] { return false; }, 100ms);
                QImage next = m_window->grab().toImage();
                return std::exchange(shot, std::move(next)) == shot;
            },
            3s);
        QWidget *card = nullptr;
        for (auto *each : m_window->findChildren<QWidget *>())
            if (each->objectName().startsWith(QLatin1String("ownerCard-")) && each->isVisible())
                card = each;
        ASSERT_NE(card, nullptr);
        const QPoint edge = card->mapTo(m_window.get(), QPoint(0, card->height() / 2));
        const auto luminance = [&](int x) {
            const QColor c = shot.pixelColor(
                x * shot.width() / m_window->width(), edge.y() * shot.height() / m_window->height());
            const auto channel
                = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double outside = luminance(edge.x() - 4);
        double best = 1;
        for (int x = edge.x(); x <= edge.x() + 8; ++x) {
            const double l = luminance(x);
            best = std::max(best, (std::max(l, outside) + 0.05) / (std::min(l, outside) + 0.05));
        }
        EXPECT_GE(best, 1.3) << (dark ? "dark" : "light");
    }
    applyScreenVariant({.size = m_window->size()});
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("property-details-owners")).isEmpty());
    }

    // Edited and left without saving: the list as it was.
    press(shown(static_cast<QAbstractButton *>(nullptr), text("edit") + QStringLiteral(" Almaz Bekele")));
    name = shown(static_cast<QLineEdit *>(nullptr), text("ownerName"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(waitUntil([&] { return name->text() == QStringLiteral("Almaz Bekele"); }, 10s));
    QWidget *editor
        = m_window->findChild<QWidget *>(QStringLiteral("inline-owner-") + storedOwners(site).front().id);
    ASSERT_NE(editor, nullptr);
    press(visibleNamed<QAbstractButton>(*editor, text("back")));
    ASSERT_TRUE(
        waitUntil([&] { return ownerCards() == QStringList {QStringLiteral("Almaz Bekele, 60 %")}; }, 10s));
    EXPECT_EQ(storedOwners(site).size(), 1u);
    EXPECT_TRUE(router().location().startsWith(QStringLiteral("/property-details")));
}

} // namespace

namespace {

// The program's spreadsheet import and backups as a person uses them: the File menu, the import
// page's fields, the file dialog, the check of the rows and the import; the backup page and a
// restore that brings back what was lost.
class BackupWindowTest : public AppWindowTest {
protected:
    template<class T>
    T *find(const QString &name)
    {
        T *found = nullptr;
        waitUntil(
            [&] {
                found = nullptr;
                QWidget *page = router().currentPage();
                // The one on screen: controls a page has just replaced may not have gone yet.
                for (T *each : page ? page->findChildren<T *>(name) : QList<T *>())
                    if (each->isVisible())
                        found = each;
                return found != nullptr;
            },
            10s);
        return found;
    }

    void menu(const char *action)
    {
        auto *entry = m_window->findChild<QAction *>(QString::fromLatin1(action));
        ASSERT_NE(entry, nullptr) << action;
        entry->trigger();
        settle();
    }

    void click(const QString &name)
    {
        QAbstractButton *button = nullptr;
        // A control stays disabled while the work it started finishes.
        waitUntil(
            [&] {
                button = find<QAbstractButton>(name);
                return button && button->isEnabled();
            },
            20s);
        ASSERT_NE(button, nullptr) << name.toStdString();
        ASSERT_TRUE(button->isEnabled()) << name.toStdString();
        EXPECT_FALSE(button->accessibleName().isEmpty()) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        drainEvents();
    }

    // Where the backup page says it wrote the file, once it says so.
    QString writtenBackupLocation()
    {
        QString path;
        waitUntil(
            [&] {
                for (QLabel *label : m_window->findChildren<QLabel *>())
                    if (label->isVisible() && label->text().startsWith(QStringLiteral("Location: ")))
                        path = label->text().mid(10);
                return !path.isEmpty();
            },
            20s);
        return path;
    }

    // The next open-file dialog gets the path typed into its name field and Enter, however long it
    // takes to show (on a busy machine, longer than any fixed delay).
    void answerFileDialog(const QString &path)
    {
        auto *poll = new QTimer(m_window.get());
        poll->setInterval(100);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, path] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll->deleteLater();
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
        });
        poll->start();
    }

    // Opens the dropdown from the keyboard and clicks the entry with the text.
    void choose(const QString &name, const QString &text)
    {
        auto *field = find<core::CraftedDropdownField>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        EXPECT_FALSE(field->accessibleName().isEmpty()) << name.toStdString();
        if (shownChoice(name) == text)
            return;
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return field->popup() != nullptr; })) << name.toStdString();
        ASSERT_TRUE(pickDropdownEntry(field, text)) << name.toStdString() << ": " << text.toStdString();
        drainEvents();
        EXPECT_EQ(shownChoice(name), text) << name.toStdString();
    }

    // What the dropdown of that name shows as chosen.
    QString shownChoice(const QString &name)
    {
        auto *field = find<core::CraftedDropdownField>(name);
        return field ? field->triggerText(field->value()) : QString();
    }

    // The toasts of the last steps have gone (for pictures of the page itself).
    void toastsGone()
    {
        waitUntil(
            [&] {
                for (core::ToastCard *toast : m_window->findChildren<core::ToastCard *>())
                    if (toast->isVisible())
                        return false;
                return true;
            },
            12s);
    }

    // The confirmation dialog of that name answered with its confirm button.
    void confirm(const QString &dialogName)
    {
        core::CraftedDialog *dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = nullptr;
            for (auto *each : m_window->findChildren<core::CraftedDialog *>(dialogName))
                if (each->isVisible())
                    dialog = each;
            return dialog != nullptr;
        })) << dialogName.toStdString();
        ASSERT_NE(dialog->confirmButton(), nullptr);
        const QPointer<core::CraftedDialog> closing(dialog);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); })) << dialogName.toStdString();
        drainEvents();
    }

    QString textOf(const QString &name)
    {
        auto *label = find<QLabel>(name);
        return label ? label->text() : QString();
    }

    template<class Row>
    std::vector<Row> rows()
    {
        return m_registry.get<store::VadarRepository>()->get<Row>();
    }

    // The workbook through the import page, up to the check of its rows.
    void mapPortfolio(const QString &workbook, const QString &buildingName = QStringLiteral("Sunrise"))
    {
        menu("desktop-file-import-excel");
        ASSERT_EQ(router().location(), QStringLiteral("/backup/import"));
        auto *building = find<QLineEdit>(QStringLiteral("importBuildingName"));
        ASSERT_NE(building, nullptr);
        QTest::keyClicks(building, buildingName);
        answerFileDialog(workbook);
        click(QStringLiteral("importChooseFile"));
        ASSERT_NE(find<core::CraftedDropdownField>(QStringLiteral("importMasterSheet")), nullptr);
        EXPECT_EQ(textOf(QStringLiteral("importFileName")), QFileInfo(workbook).fileName());
        // The header names of the catalogue map themselves, below the title row.
        // The unit name links the sheets: its master column is the relation skeleton's.
        EXPECT_EQ(shownChoice(QStringLiteral("importSkeleton_unitName")), QStringLiteral("Room/Unit Name"));
        EXPECT_EQ(
            shownChoice(QStringLiteral("importColumn_contract_rentAmount")), QStringLiteral("Rent Price"));
        click(QStringLiteral("importTabPayments"));
        choose(QStringLiteral("importPaymentSheet"), QStringLiteral("Payments"));
        choose(QStringLiteral("importColumn_payment_tenantName"), QStringLiteral("Tenant"));
        choose(QStringLiteral("importColumn_payment_paymentDate"), QStringLiteral("Paid on"));
        choose(QStringLiteral("importColumn_payment_paidAmount"), QStringLiteral("Amount"));
    }

    void importPortfolio(const QString &workbook, bool pictures = false,
        const QString &buildingName = QStringLiteral("Sunrise"))
    {
        mapPortfolio(workbook, buildingName);
        click(QStringLiteral("importProcess"));
        ASSERT_FALSE(textOf(QStringLiteral("importPreviewSummary")).isEmpty());
        if (pictures && !screensFolder().isEmpty())
            writeScreens(*m_window, QStringLiteral("excel-import-check"));
        click(QStringLiteral("importConfirm"));
        const bool left
            = waitUntil([&] { return router().location() != QStringLiteral("/backup/import"); }, 20s);
        ASSERT_TRUE(left);
        settle();
    }
};

TEST_F(BackupWindowTest, AWorkbookFromLibreOfficeIsImportedOnceWithItsTenantsLeasesAndPayments)
{
    start(Session::signedIn);
    const QString workbook = testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx");
    mapPortfolio(workbook);
    // Each choice rebuilds the sheet's controls; the keyboard stays on the chooser it used, also
    // when the language changes. (The file dialog took the window's activation with it.)
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    const auto focusedChooser = [] {
        for (QWidget *at = QApplication::focusWidget(); at; at = at->parentWidget())
            if (qobject_cast<core::CraftedDropdownField *>(at))
                return at->objectName();
        return QString();
    };
    choose(QStringLiteral("importColumn_payment_paidAmount"), QStringLiteral("Clear / Ignore"));
    EXPECT_EQ(focusedChooser(), QStringLiteral("importColumn_payment_paidAmount"));
    choose(QStringLiteral("importColumn_payment_paidAmount"), QStringLiteral("Amount"));
    EXPECT_EQ(focusedChooser(), QStringLiteral("importColumn_payment_paidAmount"));
    runTask(LocaleSettings::setLocale(AppLocale::am));
    drainEvents();
    EXPECT_EQ(focusedChooser(), QStringLiteral("importColumn_payment_paidAmount"));
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
    if (!screensFolder().isEmpty())
        writeScreens(*m_window, QStringLiteral("excel-import-mapping"));
    // A new building needs its name.
    click(QStringLiteral("importTabLease"));
    auto *building = find<QLineEdit>(QStringLiteral("importBuildingName"));
    building->clear();
    click(QStringLiteral("importTabPayments"));
    click(QStringLiteral("importProcess"));
    EXPECT_NE(find<QLineEdit>(QStringLiteral("importBuildingName")), nullptr) << "back on the lease tab";
    EXPECT_TRUE(rows<store::Property>().empty());
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("importBuildingName")), QStringLiteral("Sunrise"));
    click(QStringLiteral("importTabPayments"));

    // The check tells what will be made and which rows cannot be read, and why.
    click(QStringLiteral("importProcess"));
    EXPECT_EQ(textOf(QStringLiteral("importPreviewSummary")),
        QStringLiteral("3 units, 2 tenants, 2 leases and 2 payments\nIn the building \"Sunrise\""));
    auto *rejected = find<QPlainTextEdit>(QStringLiteral("importRejectedRows"));
    ASSERT_NE(rejected, nullptr);
    EXPECT_EQ(rejected->toPlainText(),
        QStringLiteral(
            "Row 6: Tenant provided but missing start/end dates\nRow 7: Rent amount is not a number"));
    // In Amharic the check reads in Amharic, the rows it leaves out too.
    runTask(LocaleSettings::setLocale(AppLocale::am));
    drainEvents();
    {
        const Translations &amharic = *LocaleSettings::instance().translations(AppLocale::am);
        const auto am
            = [&](const char *key) { return amharic[QString::fromLatin1(key)].value_or(QString()); };
        auto *shown = find<QPlainTextEdit>(QStringLiteral("importRejectedRows"));
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->toPlainText(),
            am("importRowTenantWithoutDates").replace(QStringLiteral("{row}"), QStringLiteral("6"))
                + QStringLiteral("\n")
                + am("importRowRentNotNumber").replace(QStringLiteral("{row}"), QStringLiteral("7")));
        EXPECT_EQ(textOf(QStringLiteral("importHeaderRowNote")),
            am("importHeaderRowNote").replace(QStringLiteral("{0}"), QStringLiteral("2")));
    }
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
    // The title row above the column names is named, not skipped in silence.
    EXPECT_EQ(textOf(QStringLiteral("importHeaderRowNote")),
        QStringLiteral("The column names were read from row 2; the rows above it were left out as titles."));
    EXPECT_TRUE(rows<store::Property>().empty()) << "the check writes nothing";
    if (!screensFolder().isEmpty()) {
        toastsGone();
        writeScreens(*m_window, QStringLiteral("excel-import-check"));
    }
    click(QStringLiteral("importConfirm"));
    // The result names what was made.
    QString made;
    ASSERT_TRUE(waitUntil(
        [&] {
            const core::ToastCard *toast = core::CraftedToast::current();
            if (toast && toast->message() == QStringLiteral("Import Successful"))
                made = toast->detail();
            return !made.isEmpty();
        },
        20s));
    EXPECT_EQ(made,
        QStringLiteral(
            "Created \"Sunrise\". Units: 3 rooms and 0 whole floors. Made 1 floor, 2 tenants and 2 "
            "leases. Recorded 2 payments."));
    // Done, the page goes back to where the user was.
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/home"); }, 20s));

    QStringList rooms;
    for (const store::Property &p : rows<store::Property>())
        if (p.propertyType == core::PropertyType::room)
            rooms << p.propertyName;
    rooms.sort();
    EXPECT_EQ(rooms, (QStringList {"101", "102", "103"}));
    QStringList tenants;
    for (const store::Tenant &t : rows<store::Tenant>())
        tenants << (t.tenantFirstName + u' ' + t.tenantLastName.value_or(QString())).trimmed();
    tenants.sort();
    EXPECT_EQ(tenants, (QStringList {"Sara Tesfaye", "አበበ ከበደ"}));
    QList<double> rents;
    for (const store::Agreement &a : rows<store::Agreement>())
        rents << a.rentPrice.value_or(0);
    std::sort(rents.begin(), rents.end());
    EXPECT_EQ(rents, (QList<double> {4500, 12500}));
    QList<double> paid;
    for (const store::Payment &p : rows<store::Payment>())
        paid << p.paidAmount.value_or(0);
    std::sort(paid.begin(), paid.end());
    EXPECT_EQ(paid, (QList<double> {4500, 37500}));
    EXPECT_EQ(rows<store::Contract>().size(), 2u);

    // The same workbook again (saved as ODS this time) adds nothing twice.
    const std::size_t properties = rows<store::Property>().size();
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.ods"));
    EXPECT_EQ(rows<store::Property>().size(), properties);
    EXPECT_EQ(rows<store::Tenant>().size(), 2u);
    EXPECT_EQ(rows<store::Contract>().size(), 2u);
    EXPECT_EQ(rows<store::Payment>().size(), 2u);
}

// The leases on the master sheet, the units' details on a sheet of their own in another order: each
// unit takes its details by its name, the linking key.
TEST_F(BackupWindowTest, UnitDetailsOnASheetOfTheirOwnAreMatchedByTheLinkingKey)
{
    QTemporaryDir folder;
    const QString workbook
        = backuptest::writeXlsx(folder, QStringLiteral("split.xlsx"), [](lxw_workbook *book) {
              lxw_worksheet *units = workbook_add_worksheet(book, "Units");
              const char *headers[] = {"Room/Unit Name", "Tenant Name", "Lease Start Date", "Lease End Date",
                  "Rent Price", "Payment Cycle"};
              for (int column = 0; column < 6; ++column)
                  worksheet_write_string(units, 0, lxw_col_t(column), headers[column], nullptr);
              lxw_format *date = workbook_add_format(book);
              format_set_num_format(date, "dd/mm/yyyy");
              const std::pair<const char *, const char *> leases[] = {{"A1", "Sara"}, {"A2", "Abebe"}};
              for (int line = 0; line < 2; ++line) {
                  const lxw_row_t at = lxw_row_t(line + 1);
                  lxw_datetime from {2026, 1, 1, 0, 0, 0};
                  lxw_datetime to {2026, 12, 31, 0, 0, 0};
                  worksheet_write_string(units, at, 0, leases[line].first, nullptr);
                  worksheet_write_string(units, at, 1, leases[line].second, nullptr);
                  worksheet_write_datetime(units, at, 2, &from, date);
                  worksheet_write_datetime(units, at, 3, &to, date);
                  worksheet_write_number(units, at, 4, 4000, nullptr);
                  worksheet_write_number(units, at, 5, 1, nullptr);
              }
              lxw_worksheet *details = workbook_add_worksheet(book, "Details");
              worksheet_write_string(details, 0, 0, "Unit", nullptr);
              worksheet_write_string(details, 0, 1, "Size", nullptr);
              worksheet_write_string(details, 1, 0, "A2", nullptr);
              worksheet_write_number(details, 1, 1, 55, nullptr);
              worksheet_write_string(details, 2, 0, "A1", nullptr);
              worksheet_write_number(details, 2, 1, 40, nullptr);
          });
    start(Session::signedIn);
    menu("desktop-file-import-excel");
    ASSERT_EQ(router().location(), QStringLiteral("/backup/import"));
    QTest::keyClicks(find<QLineEdit>(QStringLiteral("importBuildingName")), QStringLiteral("Split"));
    answerFileDialog(workbook);
    click(QStringLiteral("importChooseFile"));
    ASSERT_EQ(shownChoice(QStringLiteral("importMasterSheet")), QStringLiteral("Units"));
    EXPECT_EQ(shownChoice(QStringLiteral("importSkeleton_unitName")), QStringLiteral("Room/Unit Name"));
    EXPECT_NE(find<QLabel>(QStringLiteral("importLinked_property_unitName")), nullptr)
        << "mapped via the skeleton";

    // The unit name stays linked; another field is linked and unlinked again.
    click(QStringLiteral("importUnlink_unitName"));
    EXPECT_NE(find<core::CraftedDropdownField>(QStringLiteral("importSkeleton_unitName")), nullptr);
    click(QStringLiteral("importLink_tenantName"));
    EXPECT_EQ(shownChoice(QStringLiteral("importSkeleton_tenantName")), QStringLiteral("Tenant Name"));
    EXPECT_NE(find<QLabel>(QStringLiteral("importLinked_tenant_tenantName")), nullptr);
    click(QStringLiteral("importUnlink_tenantName"));
    EXPECT_EQ(shownChoice(QStringLiteral("importColumn_tenant_tenantName")), QStringLiteral("Tenant Name"));

    // The property details come from the other sheet, its rows matched by the unit's name there.
    // Each choice builds the page again where the user had scrolled to.
    const auto importScroll = [&] {
        QScrollArea *shown = nullptr;
        for (auto *scroll : router().currentPage()->findChildren<QScrollArea *>())
            if (scroll->isVisible()
                && scroll->findChild<QWidget *>(QStringLiteral("importSheetSource_property")))
                shown = scroll;
        return shown;
    };
    const auto scrollToSection = [&] {
        if (QScrollArea *scroll = importScroll())
            if (auto *source = scroll->findChild<QWidget *>(QStringLiteral("importSheetSource_property")))
                scroll->verticalScrollBar()->setValue(source->mapTo(scroll->widget(), QPoint(0, 0)).y() - 40);
    };
    scrollToSection();
    ASSERT_NE(importScroll(), nullptr);
    const int scrolled = importScroll()->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    choose(QStringLiteral("importSheetSource_property"), QStringLiteral("Sheet: Details"));
    EXPECT_NE(find<QLabel>(QStringLiteral("importKeyMatching_property")), nullptr);
    auto *matching = find<core::CraftedDropdownField>(QStringLiteral("importColumn_property_unitName"));
    ASSERT_NE(matching, nullptr);
    EXPECT_EQ(matching->accessibleName(), QStringLiteral("Match Room/Unit Name (Required)"));
    EXPECT_TRUE(waitUntil([&] { return importScroll()->verticalScrollBar()->value() == scrolled; }))
        << importScroll()->verticalScrollBar()->value() << " after a rebuild, was " << scrolled;
    choose(QStringLiteral("importColumn_property_unitName"), QStringLiteral("Unit"));
    choose(QStringLiteral("importColumn_property_unitArea"), QStringLiteral("Size"));
    if (!screensFolder().isEmpty()) {
        toastsGone();
        ScreenOptions options;
        options.apply = [&](const ScreenVariant &variant) {
            applyScreenVariant(variant);
            // Once the window has its new size.
            QTimer::singleShot(100, m_window.get(), scrollToSection);
        };
        writeScreens(*m_window, QStringLiteral("excel-import-sheets"), options);
    }
    click(QStringLiteral("importProcess"));
    EXPECT_EQ(textOf(QStringLiteral("importPreviewSummary")),
        QStringLiteral("2 units, 2 tenants, 2 leases and 0 payments\nIn the building \"Split\""));
    click(QStringLiteral("importConfirm"));
    ASSERT_TRUE(waitUntil([&] { return rows<store::Contract>().size() == 2; }, 20s));

    std::map<QString, double> areas;
    for (const store::Property &p : rows<store::Property>())
        if (p.propertyType == core::PropertyType::room)
            areas[p.propertyName] = p.propertyArea.value_or(0);
    EXPECT_EQ(areas, (std::map<QString, double> {{"A1", 40}, {"A2", 55}}));
}

TEST_F(BackupWindowTest, ABackupFileBringsBackWhatWasLost)
{
    start(Session::signedIn);
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"));
    const std::size_t properties = rows<store::Property>().size();
    ASSERT_GT(properties, 3u);

    // File, Backup, Create backup: the page writes the file at once and tells where it is.
    menu("desktop-file-backup-create");
    ASSERT_TRUE(router().location().startsWith(QStringLiteral("/backup")));
    const QString path = writtenBackupLocation();
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    auto *written = m_window->findChild<core::CraftedDialog *>(QStringLiteral("backupWrittenDialog"));
    ASSERT_NE(written, nullptr);
    ASSERT_EQ(written->actionButtons().size(), 2);
    QTest::mouseClick(written->actionButtons().at(1), Qt::LeftButton);
    const QPointer<core::CraftedDialog> closing(written);
    ASSERT_TRUE(waitUntil([&] { return !closing || !closing->isVisible(); }));
    if (!screensFolder().isEmpty()) {
        toastsGone();
        writeScreens(*m_window, QStringLiteral("backup-page"));
    }

    // The tenants and payments go; a restore that replaces everything brings them back.
    auto store = m_registry.get<store::VadarRepository>();
    for (const store::Payment &p : rows<store::Payment>())
        store->remove(p);
    ASSERT_TRUE(rows<store::Payment>().empty());
    router().go(QStringLiteral("/home"));
    settle();
    menu("desktop-file-backup-restore");
    auto *dialog = m_window->findChild<core::CraftedDialog *>(QStringLiteral("backupReplaceDialog"));
    ASSERT_TRUE(waitUntil([&] {
        dialog = m_window->findChild<core::CraftedDialog *>(QStringLiteral("backupReplaceDialog"));
        return dialog && dialog->isVisible();
    }));
    answerFileDialog(path);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return rows<store::Payment>().size() == 2; }, 20s));
    EXPECT_EQ(rows<store::Property>().size(), properties);
    EXPECT_EQ(rows<store::Tenant>().size(), 2u);
    EXPECT_EQ(rows<store::Contract>().size(), 2u);
    // Done, the page goes back to where the user was.
    EXPECT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/home"); }, 20s));
    QFile::remove(path);
}

// A backup written in one profile is restored into an empty profile of the same account (another
// computer): every property, tenant, lease, payment and the tenant's picture come back, and the
// picture shows there.
TEST_F(BackupWindowTest, ABackupRestoredIntoAnEmptyProfileBringsBackEveryRowAndPicture)
{
    start(Session::signedIn);
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"));
    // A tenant's picture as the tenant tab keeps a chosen one: a file in the program's media folder.
    const QStringList media = store::StorePaths::mediaFolders();
    ASSERT_FALSE(media.isEmpty());
    ASSERT_TRUE(QDir().mkpath(media.first()));
    const QString picturePath
        = QDir(media.first())
              .filePath(QStringLiteral("tenant_restore_%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
    QImage picture(64, 64, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(picturePath));
    auto store = m_registry.get<store::VadarRepository>();
    std::vector<store::Tenant> tenants = rows<store::Tenant>();
    ASSERT_FALSE(tenants.empty());
    store::Tenant pictured = tenants.front();
    pictured.tenantPictureUrl = picturePath;
    store->upsert(pictured);
    const auto counts = [&] {
        return std::array<std::size_t, 5> {rows<store::Property>().size(), rows<store::Tenant>().size(),
            rows<store::Contract>().size(), rows<store::Agreement>().size(), rows<store::Payment>().size()};
    };
    const std::array<std::size_t, 5> before = counts();
    ASSERT_GT(before[4], 0u);

    menu("desktop-file-backup-create");
    const QString path = writtenBackupLocation();
    ASSERT_FALSE(path.isEmpty());
    // The file goes with the user to the new computer; the first profile is left behind.
    QTemporaryDir carried;
    ASSERT_TRUE(carried.isValid());
    const QString backup = carried.filePath(QFileInfo(path).fileName());
    ASSERT_TRUE(QFile::copy(path, backup));
    QFile::remove(path);
    stop();

    QTemporaryDir fresh;
    ASSERT_TRUE(fresh.isValid());
    m_profile = fresh.path();
    start(Session::signedOut);
    ASSERT_EQ(router().location(), QStringLiteral("/home")) << "the same account, signed in";
    EXPECT_EQ(counts(), (std::array<std::size_t, 5> {})) << "an empty profile";

    menu("desktop-file-backup-restore");
    core::CraftedDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = m_window->findChild<core::CraftedDialog *>(QStringLiteral("backupReplaceDialog"));
        return dialog && dialog->isVisible();
    }));
    answerFileDialog(backup);
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return counts() == before; }, 30s)) << "every row back";
    std::optional<store::Tenant> restored;
    for (const store::Tenant &tenant : rows<store::Tenant>())
        if (tenant.tenantId == pictured.tenantId)
            restored = tenant;
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->tenantPictureUrl, std::optional<QString>(picturePath));
    EXPECT_TRUE(core::KitImageLoader::instance().mayReadLocalFile(picturePath))
        << "the picture shows in the new profile";
    EXPECT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/home"); }, 20s));
    QFile::remove(picturePath);
}

} // namespace

namespace {

// The landlord's team from the rail: a manager invited by e-mail, one building granted on the
// manager's access page and sent to the backend; the removal after its confirmation.
// The store's grants, held until the test lets them through: the changes in progress can be seen.
class HeldGrants final : public access_control::AccessControlRepository {
public:
    explicit HeldGrants(std::shared_ptr<access_control::AccessControlRepository> real)
        : m_real(std::move(real))
    {
    }
    struct Hold {
        HeldGrants *owner;
        bool await_ready() const noexcept { return owner->m_open; }
        void await_suspend(std::coroutine_handle<> waiter) { owner->m_waiting.push_back(waiter); }
        void await_resume() const noexcept { }
    };
    void open()
    {
        m_open = true;
        for (std::coroutine_handle<> waiter : std::exchange(m_waiting, {}))
            waiter.resume();
    }
    QCoro::Task<core::Result<QStringList>> getUserAccessRights(QString userId) override
    {
        return m_real->getUserAccessRights(std::move(userId));
    }
    QCoro::Task<core::Result<void>> grantUserAccess(QString propertyId, QString userId) override
    {
        co_await Hold {this};
        co_return co_await m_real->grantUserAccess(std::move(propertyId), std::move(userId));
    }
    QCoro::Task<core::Result<void>> revokeUserAccess(QString propertyId, QString userId) override
    {
        return m_real->revokeUserAccess(std::move(propertyId), std::move(userId));
    }
    QCoro::Task<core::Result<std::vector<access_control::UserPropertyAccess>>> getAllAccessGrantsForTeam(
        QString landlordId) override
    {
        return m_real->getAllAccessGrantsForTeam(std::move(landlordId));
    }

private:
    std::shared_ptr<access_control::AccessControlRepository> m_real;
    bool m_open = false;
    std::vector<std::coroutine_handle<>> m_waiting;
};

TEST_F(BackupWindowTest, TheLandlordInvitesAManagerAndGrantsOneBuilding)
{
    start(Session::signedIn);
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"));
    auto *shell = m_app->findChild<QWidget *>(QStringLiteral("mainShell"));
    ASSERT_NE(shell, nullptr);
    auto *team = shell->findChild<QAbstractButton *>(QStringLiteral("rail_support_team"));
    ASSERT_NE(team, nullptr);
    QTest::mouseClick(team, Qt::LeftButton);
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/team-management"));
    ASSERT_NE(find<QLabel>(QStringLiteral("teamEmpty")), nullptr);

    // The form checks its fields when sent and names what is wrong beside them.
    click(QStringLiteral("teamInvite"));
    auto *email = m_window->findChild<QLineEdit *>(QStringLiteral("inviteEmail"));
    ASSERT_NE(email, nullptr);
    QTest::keyClicks(
        m_window->findChild<QLineEdit *>(QStringLiteral("inviteFirstName")), QStringLiteral("Hana"));
    QTest::keyClicks(email, QStringLiteral("hana.example.com"));
    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("inviteSend")), Qt::LeftButton);
    EXPECT_EQ(m_window->findChild<QLabel *>(QStringLiteral("inviteLastNameError"))->text(),
        QStringLiteral("Cannot be empty"));
    EXPECT_EQ(m_window->findChild<QLabel *>(QStringLiteral("inviteEmailError"))->text(),
        QStringLiteral("Enter a valid email"));
    QTest::keyClicks(
        m_window->findChild<QLineEdit *>(QStringLiteral("inviteLastName")), QStringLiteral("Girma"));
    email->clear();
    QTest::keyClicks(email, QStringLiteral("hana@example.com"));
    if (!screensFolder().isEmpty())
        writeScreens(*m_window, QStringLiteral("team-invite"));
    QTest::keyClick(email, Qt::Key_Return);
    const auto invited = [&] {
        QWidget *page = router().currentPage();
        for (QWidget *w : page->findChildren<QWidget *>())
            if (w->isVisible() && w->objectName().startsWith(QStringLiteral("teamMember_")))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil(invited, 15s));
    const MailOutboxReader outbox {m_server->context().outboxFolder()};
    EXPECT_EQ(outbox.mailsTo(QStringLiteral("hana@example.com")).size(), 1);
    const std::optional<backend::AuthUser> manager
        = m_server->context().store().userByEmail(QStringLiteral("hana@example.com"));
    ASSERT_TRUE(manager.has_value());
    ASSERT_NE(find<QWidget>(QStringLiteral("teamMember_") + manager->id), nullptr);
    if (!screensFolder().isEmpty()) {
        toastsGone();
        writeScreens(*m_window, QStringLiteral("team-management"));
    }

    // The store's answers to grants are held, so the changes in progress show.
    auto held = std::make_shared<HeldGrants>(m_registry.get<access_control::AccessControlRepository>());
    m_registry.setAllowReassignment(true);
    m_registry.registerSingleton<access_control::GrantUserAccessUseCase>(
        std::make_shared<access_control::GrantUserAccessUseCase>(*held));

    // Her access page: the building and all below it granted, then sent.
    // Its content fades in as it opens, and then paints plainly.
    std::optional<double> openedAt;
    const QMetaObject::Connection opening = QObject::connect(&router(), &routing::Router::navigated, [&] {
        QWidget *page = router().currentPage();
        auto *fading = page ? qobject_cast<QGraphicsOpacityEffect *>(page->graphicsEffect()) : nullptr;
        if (!openedAt && router().location() == QStringLiteral("/user-access"))
            openedAt = fading ? fading->opacity() : 1.0;
    });
    click(QStringLiteral("teamAccess"));
    QObject::disconnect(opening);
    ASSERT_EQ(router().location(), QStringLiteral("/user-access"));
    ASSERT_TRUE(openedAt.has_value());
    EXPECT_LT(*openedAt, 0.5);
    QWidget *accessPage = router().currentPage();
    EXPECT_TRUE(waitUntil([&] { return accessPage->graphicsEffect() == nullptr; }, 5s));
    auto *tree = find<QTreeWidget>(QStringLiteral("accessTree"));
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return tree->topLevelItemCount() > 0 && !tree->topLevelItem(0)->isDisabled(); }));
    QTreeWidgetItem *building = tree->topLevelItem(0);
    EXPECT_EQ(building->text(0), QStringLiteral("Sunrise"));
    tree->setCurrentItem(building);
    tree->setFocus();
    QTest::keyClick(tree->viewport(), Qt::Key_Space);
    ASSERT_EQ(building->checkState(0), Qt::Checked);
    const QString buildingId = building->data(0, Qt::UserRole + 1).toString();
    // The changes being applied are counted under the header and Send waits for them; once the
    // store has answered for each, the count is gone and Send can be pressed.
    const auto *page = qobject_cast<access_control::UserAccessPage *>(accessPage);
    ASSERT_NE(page, nullptr);
    auto *pending = page->findChild<QLabel *>(QStringLiteral("accessPending"));
    auto *send = page->findChild<QPushButton *>(QStringLiteral("accessSend"));
    ASSERT_TRUE(pending && send);
    settle();
    const int changes = page->pendingCount();
    EXPECT_GT(changes, 0);
    EXPECT_TRUE(pending->isVisible());
    EXPECT_TRUE(pending->text().contains(QString::number(changes))) << pending->text().toStdString();
    EXPECT_FALSE(send->isEnabled()) << "Send waits for the changes";
    held->open();
    EXPECT_TRUE(waitUntil([&] { return page->pendingCount() == 0; }, 10s));
    EXPECT_TRUE(page->pendingPropertyIds().isEmpty());
    EXPECT_FALSE(pending->isVisible());
    EXPECT_TRUE(send->isEnabled());
    if (!screensFolder().isEmpty()) {
        tree->expandAll();
        toastsGone();
        writeScreens(*m_window, QStringLiteral("user-access"));
    }
    // The grants are gathered for half a second before they are written.
    ASSERT_TRUE(waitUntil([&] {
        for (const store::UserPropertyAccess &grant : rows<store::UserPropertyAccess>())
            if (grant.propertyId == buildingId)
                return true;
        return false;
    }));
    // The outcome toast follows the sync's end after a moment, not in the same instant.
    std::optional<QString> toastAtSyncEnd;
    std::shared_ptr<SyncBloc> sync = m_registry.get<SyncBloc>();
    const QMetaObject::Connection watch
        = QObject::connect(sync.get(), &core::ControllerBase::stateChanged, [&] {
              if (!toastAtSyncEnd && std::holds_alternative<SyncSuccess>(sync->state()))
                  toastAtSyncEnd
                      = core::CraftedToast::current() ? core::CraftedToast::current()->message() : QString();
          });
    click(QStringLiteral("accessSend"));
    confirm(QStringLiteral("cloudSendDialog"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return m_server->context().store().hasRow(
                QStringLiteral("user_property_access"), manager->id + u'_' + buildingId);
        },
        20s));
    EXPECT_TRUE(waitUntil([&] {
        return core::CraftedToast::current()
            && core::CraftedToast::current()->message() == QStringLiteral("Access changes sent");
    }));
    QObject::disconnect(watch);
    ASSERT_TRUE(toastAtSyncEnd.has_value());
    EXPECT_NE(*toastAtSyncEnd, QStringLiteral("Access changes sent"));

    // The building renamed elsewhere: the tree names it anew in place, its grant still ticked.
    ASSERT_EQ(router().currentPage(), accessPage);
    ASSERT_NO_FATAL_FAILURE(renameStored(buildingId, QStringLiteral("Sunrise Court"), true));
    EXPECT_TRUE(waitUntil([&] {
        return tree->topLevelItemCount() > 0
            && tree->topLevelItem(0)->text(0) == QStringLiteral("Sunrise Court");
    }));
    ASSERT_GT(tree->topLevelItemCount(), 0);
    EXPECT_EQ(tree->topLevelItem(0)->checkState(0), Qt::Checked);
}

// A manager on a computer of her own: the invitation's code from her mail, a password of her own,
// and then only the building the landlord granted; once the landlord revokes it and she receives
// again, it is gone.
TEST_F(BackupWindowTest, AnInvitedManagerSeesOnlyTheGrantedBuildingUntilItIsRevoked)
{
    const QString hana = QStringLiteral("hana+desk@example.com");
    // Controls found by what a screen reader says of them.
    const auto named = [&]<class T>(const QString &name, T *) {
        T *found = nullptr;
        waitUntil(
            [&] {
                found = nullptr;
                for (T *each : m_window->findChildren<T *>())
                    if (each->isVisible() && each->accessibleName() == name)
                        found = each;
                return found != nullptr;
            },
            10s);
        return found;
    };
    const auto press = [&](const QString &name) {
        QAbstractButton *button = named(name, static_cast<QAbstractButton *>(nullptr));
        ASSERT_NE(button, nullptr) << name.toStdString() << " on " << shownPage().toStdString();
        ASSERT_TRUE(waitUntil([&] { return button->isEnabled(); }, 20s)) << name.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        drainEvents();
    };
    const auto type = [&](const QString &name, const QString &text) {
        QLineEdit *edit = named(name, static_cast<QLineEdit *>(nullptr));
        ASSERT_NE(edit, nullptr) << name.toStdString() << " on " << shownPage().toStdString();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    const auto catalogue = [&] { return cataloguecards::names(*m_window); };
    // The member's access page, the building's tick turned, the change sent after its confirmation.
    const auto turnAccess = [&](const QString &buildingName) -> QString {
        router().go(QStringLiteral("/team-management"));
        settle();
        click(QStringLiteral("teamAccess"));
        auto *tree = find<QTreeWidget>(QStringLiteral("accessTree"));
        if (!tree)
            return {};
        QTreeWidgetItem *building = nullptr;
        waitUntil([&] {
            building = nullptr;
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                if (tree->topLevelItem(i)->text(0) == buildingName && !tree->topLevelItem(i)->isDisabled())
                    building = tree->topLevelItem(i);
            return building != nullptr;
        });
        if (!building)
            return {};
        tree->setCurrentItem(building);
        tree->setFocus();
        QTest::keyClick(tree->viewport(), Qt::Key_Space);
        const QString id = building->data(0, Qt::UserRole + 1).toString();
        // The grants are gathered for half a second before they are written.
        waitUntil([&] { return false; }, 800ms);
        click(QStringLiteral("accessSend"));
        confirm(QStringLiteral("cloudSendDialog"));
        return id;
    };

    // The landlord's two buildings, and the manager invited from the team page.
    start(Session::signedIn);
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"));
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"), false,
        QStringLiteral("Moonrise"));
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    ASSERT_TRUE(waitUntil([&] { return catalogue().size() == 2; }, 15s))
        << catalogue().join(u',').toStdString();
    router().go(QStringLiteral("/team-management"));
    settle();
    click(QStringLiteral("teamInvite"));
    QTest::keyClicks(
        m_window->findChild<QLineEdit *>(QStringLiteral("inviteFirstName")), QStringLiteral("Hana"));
    QTest::keyClicks(
        m_window->findChild<QLineEdit *>(QStringLiteral("inviteLastName")), QStringLiteral("Girma"));
    auto *email = m_window->findChild<QLineEdit *>(QStringLiteral("inviteEmail"));
    QTest::keyClicks(email, hana);
    QTest::keyClick(email, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return m_server->context().store().userByEmail(hana).has_value(); }, 15s));
    const QString managerId = m_server->context().store().userByEmail(hana)->id;
    const QString sunrise = turnAccess(QStringLiteral("Sunrise"));
    ASSERT_FALSE(sunrise.isEmpty());
    const auto granted = [&] {
        return m_server->context().store().hasRow(
            QStringLiteral("user_property_access"), managerId + u'_' + sunrise);
    };
    ASSERT_TRUE(waitUntil(granted, 20s));
    ASSERT_TRUE(m_server->context().store().hasRow(QStringLiteral("properties"), sunrise))
        << "sent with the grant";

    // Her own computer: the invitation accepted with the code of her mail and a password set.
    const QString landlordProfile = m_appFolder.path();
    const std::shared_ptr<core::InMemorySecureStorage> landlordSecrets = m_secure;
    stop();
    QTemporaryDir managerFolder;
    ASSERT_TRUE(managerFolder.isValid());
    const auto managerSecrets = std::make_shared<core::InMemorySecureStorage>();
    m_profile = managerFolder.path();
    m_secure = managerSecrets;
    start(Session::signedOut);
    ASSERT_EQ(router().location(), QStringLiteral("/login"));
    press(QStringLiteral("Accept Invite"));
    ASSERT_TRUE(waitUntil([&] { return shownPage() == QStringLiteral("acceptInvitePage"); }));
    type(QStringLiteral("Email"), hana);
    press(QStringLiteral("Continue"));
    ASSERT_TRUE(waitUntil([&] { return shownPage() == QStringLiteral("emailVerificationPage"); }, 15s))
        << shownPage().toStdString();
    const QString code = MailOutboxReader {m_server->context().outboxFolder()}.latestCode(hana);
    ASSERT_EQ(code.size(), 6);
    type(QStringLiteral("Verification code"), code);
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/create-password"); }, 15s))
        << router().location().toStdString();
    type(QStringLiteral("New Password"), QStringLiteral("Hana-pass 7"));
    type(QStringLiteral("Confirm New Password"), QStringLiteral("Hana-pass 7"));
    if (!screensFolder().isEmpty()) {
        toastsGone();
        writeScreens(*m_window, QStringLiteral("team-manager-password"));
    }
    press(QStringLiteral("Set Password and Continue"));
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/home"); }, 20s))
        << router().location().toStdString();

    // Received from the backend: only the granted building.
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    press(QStringLiteral("Receive"));
    confirm(QStringLiteral("cloudReceiveDialog"));
    ASSERT_TRUE(waitUntil([&] { return catalogue() == QStringList {QStringLiteral("Sunrise")}; }, 20s))
        << catalogue().join(u',').toStdString();
    if (!screensFolder().isEmpty()) {
        toastsGone();
        writeScreens(*m_window, QStringLiteral("team-manager-catalogue"));
    }
    stop();

    // The landlord revokes the building.
    m_profile = landlordProfile;
    m_secure = landlordSecrets;
    start(Session::signedOut);
    ASSERT_EQ(router().location(), QStringLiteral("/home"));
    ASSERT_EQ(turnAccess(QStringLiteral("Sunrise")), sunrise);
    ASSERT_TRUE(waitUntil([&] { return !granted(); }, 20s));
    stop();

    // She receives again, and sees nothing of it.
    m_profile = managerFolder.path();
    m_secure = managerSecrets;
    start(Session::signedOut);
    ASSERT_EQ(router().location(), QStringLiteral("/home"));
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    press(QStringLiteral("Receive"));
    confirm(QStringLiteral("cloudReceiveDialog"));
    EXPECT_TRUE(waitUntil([&] { return catalogue().isEmpty(); }, 20s))
        << catalogue().join(u',').toStdString();
}

} // namespace

namespace {

// A house ad of the backend shows as a promotion card above an empty catalogue's message, above
// the reminders and above the tenants.
TEST_F(BackupWindowTest, AHouseAdShowsAboveTheRemindersAndTheTenants)
{
    m_server->context().store().putRow(*backend::findTable(QStringLiteral("ads")), QStringLiteral("7"),
        core::OrderedJson {{"id", 7}, {"ad_type", "manual_image"}, {"ad_format", "native"},
            {"title", "Back up your records every week"},
            {"description", "A backup file keeps your tenants and payments safe."},
            {"click_url", "https://tavenor.example/backup"}, {"cta_text", "Learn how"},
            {"platform_target", core::OrderedJson::array({"all"})}, {"weight", 1}, {"is_active", true}},
        QString());
    start(Session::signedIn);
    // Above the message of an empty catalogue.
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    ASSERT_NE(find<ads::PromotionCard>(QStringLiteral("promotionCard")), nullptr);
    EXPECT_NE(find<QWidget>(QStringLiteral("catalogueEmptyLevel")), nullptr);
    if (!screensFolder().isEmpty()) {
        toastsGone();
        writeScreens(*m_window, QStringLiteral("promotion-empty-catalogue"));
    }
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"));
    for (const char *place : {"/reminders", "/tenants"}) {
        SCOPED_TRACE(place);
        ASSERT_EQ(open(QString::fromLatin1(place)), QString::fromLatin1(place));
        auto *card = find<ads::PromotionCard>(QStringLiteral("promotionCard"));
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->accessibleName(), QStringLiteral("Ad: Back up your records every week"));
        ASSERT_NE(card->actionButton(), nullptr);
        EXPECT_EQ(card->actionButton()->accessibleName(), QStringLiteral("Learn how"));
        if (QLatin1String(place) == QLatin1String("/reminders")) {
            // The workbook's leases leave no term in this month: the ad stands above the empty
            // state, not in the hidden list of cards.
            auto *list = m_window->findChild<lease::CardGridView *>(QStringLiteral("reminderList"));
            ASSERT_NE(list, nullptr);
            // The list stands while the reminders are read, and goes once they are.
            EXPECT_TRUE(waitUntil([&] { return !list->isVisible(); }, 15s)) << [&] {
                QStringList shown;
                for (auto *label : m_window->findChildren<QLabel *>())
                    if (label->isVisible() && !label->text().isEmpty())
                        shown << label->text();
                return shown.join(u" | ").toStdString();
            }();
            EXPECT_FALSE(list->isAncestorOf(card));
        }
        if (!screensFolder().isEmpty()) {
            toastsGone();
            writeScreens(
                *m_window, QStringLiteral("promotion") + QString::fromLatin1(place).replace(u'/', u'-'));
        }
    }
}

// The settings page's backup row leads to the backup page.
TEST_F(BackupWindowTest, TheSettingsBackupRowOpensTheBackupPage)
{
    start(Session::signedIn);
    router().go(QStringLiteral("/settings"));
    settle();
    click(QStringLiteral("settings-backup"));
    settle();
    EXPECT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/backup"); }, 10s));
}

// The cloud-drive panel on the backup page against the stand-in drive: a backup made now lands in
// the drive, and a drive backup restores what was lost.
TEST_F(BackupWindowTest, TheCloudDriveKeepsABackupAndRestoresIt)
{
    start(Session::signedIn);
    importPortfolio(testsupport::besideTests(TAVENOR_WINDOW_TEST_DATA "/portfolio.xlsx"));
    // The account approved drive access earlier and keeps a file of its own there.
    m_server->drive().addFile(m_userId, QStringLiteral("notes.txt"), "not a backup",
        QDateTime::currentDateTimeUtc(), QStringLiteral("text/plain"));
    auto *shell = m_app->findChild<QWidget *>(QStringLiteral("mainShell"));
    QTest::mouseClick(
        shell->findChild<QAbstractButton *>(QStringLiteral("rail_support_backup")), Qt::LeftButton);
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/backup"));
    ASSERT_TRUE(
        waitUntil([&] { return find<QLabel>(QStringLiteral("driveConnectedLine")) != nullptr; }, 15s));
    EXPECT_TRUE(textOf(QStringLiteral("driveConnectedLine")).startsWith(QStringLiteral("Connected")));

    click(QStringLiteral("driveBackUpNow"));
    ASSERT_TRUE(waitUntil([&] { return m_server->drive().filesOf(m_userId).size() == 2; }, 20s));
    if (!screensFolder().isEmpty()) {
        ASSERT_TRUE(
            waitUntil([&] { return find<QAbstractButton>(QStringLiteral("driveImport")) != nullptr; }));
        toastsGone();
        writeScreens(*m_window, QStringLiteral("backup-page-drive"));
    }

    auto store = m_registry.get<store::VadarRepository>();
    for (const store::Payment &p : rows<store::Payment>())
        store->remove(p);
    click(QStringLiteral("driveImport"));
    core::CraftedDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = m_window->findChild<core::CraftedDialog *>(QStringLiteral("driveDialog"));
        return dialog && dialog->isVisible();
    }));
    ASSERT_EQ(dialog->actionButtons().size(), 3);
    QTest::mouseClick(dialog->actionButtons().at(1), Qt::LeftButton); // Merge
    ASSERT_TRUE(waitUntil([&] { return rows<store::Payment>().size() == 2; }, 20s));
    EXPECT_TRUE(waitUntil([&] { return router().location() != QStringLiteral("/backup"); }, 20s));
}

} // namespace

namespace {

// A landlord fills the empty catalogue from the shell's add button: a building complex through the
// bulk sheet, then a single room on one of its floors; each shows in the catalogue once stored.
TEST_F(AppWindowTest, TheAddButtonBuildsAPortfolioThatTheCatalogueShows)
{
    start(Session::signedIn);
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    auto *shell = m_app->findChild<QWidget *>(QStringLiteral("mainShell"));
    ASSERT_NE(shell, nullptr);
    const auto names = [&] { return cataloguecards::names(*m_window); };
    const auto openRow = [&](const QString &name) {
        ASSERT_TRUE(waitUntil([&] { return names().contains(name); }, 10s)) << name.toStdString();
        ASSERT_TRUE(cataloguecards::click(*m_window, name));
        settle();
    };
    const auto pressAdd = [&] {
        auto *add = shell->findChild<QAbstractButton *>(QStringLiteral("desktop-property-add"));
        ASSERT_NE(add, nullptr);
        ASSERT_TRUE(waitUntil([&] { return add->isVisible(); }));
        QTest::mouseClick(add, Qt::LeftButton);
        drainEvents();
    };
    const auto set = [&](const QString &name, const QString &text) {
        auto *field = m_window->findChild<QWidget *>(name);
        ASSERT_NE(field, nullptr) << name.toStdString();
        // A count is a counter's slider, moved by keys.
        if (field->findChild<QAbstractSlider *>()) {
            ASSERT_TRUE(WindowDriver::slideTo(field, text.toInt())) << name.toStdString();
            return;
        }
        auto *edit = field->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr) << name.toStdString();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    const auto tap = [&](const QString &name) {
        QWidget *control = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                control = m_window->findChild<QWidget *>(name);
                return control && control->isVisible();
            },
            5s))
            << name.toStdString();
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(control->width() / 2, 12));
        drainEvents();
    };

    pressAdd();
    tap(QStringLiteral("addBulkOption"));
    set(QStringLiteral("bulk_site_0"), QStringLiteral("Bole"));
    set(QStringLiteral("bulk_name_0"), QStringLiteral("Tower A"));
    set(QStringLiteral("bulk_floor_0"), QStringLiteral("2"));
    set(QStringLiteral("bulk_room_0"), QStringLiteral("3"));
    drainEvents();
    tap(QStringLiteral("bulkCreate"));
    ASSERT_TRUE(
        waitUntil([&] { return !m_window->findChild<QWidget *>(QStringLiteral("bulkCreateSheet")); }, 10s));
    openRow(QStringLiteral("Bole"));
    openRow(QStringLiteral("Tower A"));
    ASSERT_TRUE(waitUntil([&] { return names().size() == 2; }, 10s)) << names().join(", ").toStdString();
    openRow(names().last());
    ASSERT_TRUE(waitUntil([&] { return names().size() == 3; }, 10s)) << names().join(", ").toStdString();

    // On a floor the add button adds rooms.
    pressAdd();
    tap(QStringLiteral("addSingleOption"));
    set(QStringLiteral("property_name"), QStringLiteral("Corner Suite"));
    tap(QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return names().contains(QStringLiteral("Corner Suite")); }, 10s))
        << names().join(", ").toStdString();
    EXPECT_EQ(names().size(), 4);

    // Edited from its card's menu.
    ASSERT_TRUE(
        cataloguecards::choose(*m_window, QStringLiteral("Corner Suite"), QStringLiteral("Edit Property")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/properties/edit"));
    set(QStringLiteral("property_name"), QStringLiteral("Garden Suite"));
    tap(QStringLiteral("propertySave"));
    ASSERT_TRUE(waitUntil([&] { return names().contains(QStringLiteral("Garden Suite")); }, 10s))
        << names().join(", ").toStdString();

    // A search by the name typed into the search box finds the room from any level, and the
    // path folds away meanwhile; clearing it brings the floor back.
    const WindowDriver driver;
    ASSERT_TRUE(driver.type(QStringLiteral("Search properties"), QStringLiteral("Garden")));
    ASSERT_TRUE(waitUntil([&] { return names() == QStringList {QStringLiteral("Garden Suite")}; }, 10s))
        << names().join(", ").toStdString();
    EXPECT_TRUE(waitUntil([&] { return !driver.object(QStringLiteral("catalogueBreadcrumbs")); }, 5s));
    ASSERT_TRUE(driver.type(QStringLiteral("Search properties"), QString()));
    ASSERT_TRUE(waitUntil([&] { return names().size() == 4; }, 10s)) << names().join(", ").toStdString();
    EXPECT_TRUE(
        waitUntil([&] { return driver.object(QStringLiteral("catalogueBreadcrumbs")) != nullptr; }, 5s));

    // Two cards selected and deleted in one confirmed run; the add button gives way meanwhile.
    auto *level = m_window->findChild<catalogue::PropertyCatalogueLevelView *>();
    ASSERT_NE(level, nullptr);
    tap(QStringLiteral("bulkSelectionToggle"));
    ASSERT_TRUE(level->selection().selectionMode());
    auto *add = shell->findChild<QAbstractButton *>(QStringLiteral("desktop-property-add"));
    EXPECT_TRUE(waitUntil([&] { return !add->isVisible(); }, 5s));
    const QStringList before = names();
    const QStringList chosen {
        before.at(before.at(0) == QLatin1String("Garden Suite") ? 1 : 0), QStringLiteral("Garden Suite")};
    for (const QString &name : chosen) {
        auto *item
            = qobject_cast<core::BulkSelectionItem *>(cataloguecards::named(*m_window, name)->parentWidget());
        ASSERT_NE(item, nullptr) << name.toStdString();
        QTest::mouseClick(item->checkSurface(), Qt::LeftButton);
        EXPECT_TRUE(level->selection().isSelected(item->id()))
            << item->id().toStdString() << " " << item->checkSurface()->isVisible();
    }
    drainEvents();
    EXPECT_EQ(level->selection().selectedIds().size(), 2) << level->selection().selectionMode();
    auto *remove = level->findChild<QAbstractButton *>(QStringLiteral("bulkDeleteSelected"));
    ASSERT_TRUE(remove && remove->isVisible() && remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    QAbstractButton *confirm = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                for (auto *dialog :
                    top->findChildren<core::CraftedDialog *>(QStringLiteral("bulkDeleteDialog")))
                    if (dialog->isVisible())
                        confirm = dialog->findChild<QAbstractButton *>(QStringLiteral("confirm"));
            return confirm != nullptr;
        },
        5s));
    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return names().size() == 2; }, 15s)) << names().join(", ").toStdString();
    for (const QString &name : chosen)
        EXPECT_FALSE(names().contains(name)) << name.toStdString();
    EXPECT_TRUE(store::VadarRepository::instance()
                    .get<store::Property>(store::StoreQuery::where(
                        QStringLiteral("propertyName"), QStringLiteral("Garden Suite")))
                    .empty());
}

// A floor of rooms walked with the keyboard: the search row with Send and Receive, the path, every
// card followed by its own controls, then the level's selection and the add button; Shift+Tab from
// the first card leads back to the path.
TEST_F(PropertyDetailsWindowTest, TabWalksEveryCardOfALevelAndItsControlsThenTheAddButton)
{
    start(Session::signedIn);
    const QString site = seed(QStringLiteral("Bole Site"), QStringLiteral("site"), std::nullopt);
    const QString building = seed(QStringLiteral("Tower A"), QStringLiteral("building"), site);
    const QString floor = seed(QStringLiteral("1st Floor"), QStringLiteral("floor"), building);
    const QStringList rooms {QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")};
    for (const QString &room : rooms)
        seed(room, QStringLiteral("room"), floor);
    core::DataChangeNotifier::instance().notify(core::DataType::property);
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    ASSERT_TRUE(openRow(QStringLiteral("Bole Site")));
    ASSERT_TRUE(openRow(QStringLiteral("Tower A")));
    ASSERT_TRUE(openRow(QStringLiteral("1st Floor")));
    ASSERT_TRUE(waitUntil([&] { return cataloguecards::names(*m_window) == rooms; }, 10s))
        << cataloguecards::names(*m_window).join(", ").toStdString();

    const WindowDriver driver;
    auto *first = driver.named(QStringLiteral("Search in"));
    ASSERT_NE(first, nullptr);
    first->setFocus(Qt::TabFocusReason);
    drainEvents();
    QStringList walk {WindowDriver::nameOf(first)};
    for (int i = 0; i < 40 && !walk.endsWith(QStringLiteral("Add Room")); ++i) {
        ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Tab));
        walk << WindowDriver::nameOf(QApplication::focusWidget());
    }
    QStringList expected {QStringLiteral("Search in"), QStringLiteral("Search properties"),
        QStringLiteral("Advanced Filters"), QStringLiteral("Pending"), QStringLiteral("Send"),
        QStringLiteral("Receive"), QStringLiteral("Team Management"), QStringLiteral("Home"),
        QStringLiteral("Bole Site"), QStringLiteral("Tower A")};
    for (const QString &room : rooms)
        expected << room << QStringLiteral("Open the details of ") + room << QStringLiteral("Add Tenant")
                 << QStringLiteral("More actions for ") + room;
    // The floating column, top down.
    expected << QStringLiteral("Guided setup") << QStringLiteral("Select records")
             << QStringLiteral("Leasing");
    const auto joined
        = [](const QStringList &list) { return list.join(QStringLiteral(" > ")).toStdString(); };
    ASSERT_GE(walk.size(), expected.size()) << joined(walk);
    EXPECT_EQ(walk.mid(0, expected.size()), expected) << joined(walk);
    EXPECT_EQ(walk.last(), QStringLiteral("Add Room")) << joined(walk);

    // Back from the first card: the path's last step, not the card again.
    ASSERT_TRUE(driver.tabTo(QStringLiteral("101")));
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Tab, Qt::ShiftModifier));
    EXPECT_EQ(WindowDriver::nameOf(QApplication::focusWidget()), QStringLiteral("Tower A"));
}

// The row of the tenants list whose screen-reader text names the tenant; -1 when none does.
int tenantRow(QListView &list, const QString &name)
{
    for (int row = 0; row < list.model()->rowCount(); ++row)
        if (list.model()->index(row, 0).data(Qt::AccessibleTextRole).toString().endsWith(name))
            return row;
    return -1;
}

// The tenant book as a landlord keeps it: a tenant added from the tenants tab with its names
// trimmed, edited on its own page, its contracts opened from its card, and removed after the
// confirmation.
TEST_F(AppWindowTest, TheTenantBookAddsEditsAndRemovesATenant)
{
    start(Session::signedIn);
    auto *shell = m_app->findChild<QWidget *>(QStringLiteral("mainShell"));
    ASSERT_NE(shell, nullptr);
    QTest::mouseClick(shell->findChild<QAbstractButton *>(QStringLiteral("rail_item_4")), Qt::LeftButton);
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tenants"));
    const auto text = [this](const char *key) { return router().context().text(QString::fromLatin1(key)); };
    const auto button = [&](const char *key) {
        QAbstractButton *found = nullptr;
        waitUntil([&] { return (found = visibleNamed<QAbstractButton>(*m_window, text(key))) != nullptr; });
        return found;
    };
    const auto type = [&](const char *key, const QString &typed) {
        QLineEdit *field = nullptr;
        waitUntil([&] { return (field = visibleNamed<QLineEdit>(*m_window, text(key))) != nullptr; });
        EXPECT_NE(field, nullptr) << key;
        if (!field)
            return;
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, typed);
    };

    QTest::mouseClick(button("addTenant"), Qt::LeftButton);
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tenants/new"));
    // A blank first name is refused beside the field, and nothing is stored.
    QTest::mouseClick(button("saveTenant"), Qt::LeftButton);
    const auto refusal = [&] {
        for (QLabel *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == text("tenantFirstNameIsRequired"))
                return true;
        return false;
    };
    EXPECT_TRUE(waitUntil(refusal));
    EXPECT_EQ(router().location(), QStringLiteral("/tenants/new"));
    // Spaces cannot be typed into a name; the business name keeps inner ones and loses the rest.
    type("firstName", QStringLiteral("Hanna "));
    type("lastName", QStringLiteral(" Girma"));
    type("phone", QStringLiteral("+251 911 123 456"));
    type("businessName", QStringLiteral("  Hanna Shop  "));
    QTest::mouseClick(button("saveTenant"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/tenants"); }, 10s));
    settle();

    auto *list = router().currentPage()->findChild<QListView *>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] { return list->isVisible() && tenantRow(*list, QStringLiteral("Hanna Girma")) >= 0; }, 10s));
    const auto pick = [&](const QString &name) {
        const int row = tenantRow(*list, name);
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    };
    pick(QStringLiteral("Hanna Girma"));
    QTest::mouseClick(button("editTenant"), Qt::LeftButton);
    settle();
    ASSERT_TRUE(router().location().endsWith(QStringLiteral("/edit"))) << router().location().toStdString();
    auto *businessField = visibleNamed<QLineEdit>(*m_window, text("businessName"));
    ASSERT_NE(businessField, nullptr);
    EXPECT_EQ(businessField->text(), QStringLiteral("Hanna Shop"));
    EXPECT_EQ(visibleNamed<QLineEdit>(*m_window, text("phone"))->text(), QStringLiteral("+251 911 123 456"));
    type("businessName", QStringLiteral("Girma Trading "));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("tenant-editor")).isEmpty());
    }
    // Phone-wide, Save stands above the shell's phone bar.
    {
        const QSize wide = m_window->size();
        m_window->resize(400, 800);
        settle();
        QWidget *bar = nullptr;
        for (auto *candidate : m_window->findChildren<QWidget *>(QStringLiteral("phone-navigation-bar")))
            if (candidate->isVisible())
                bar = candidate;
        ASSERT_NE(bar, nullptr);
        QAbstractButton *save = button("saveChanges");
        ASSERT_NE(save, nullptr);
        EXPECT_LE(save->mapToGlobal(QPoint(0, save->height())).y(), bar->mapToGlobal(QPoint()).y());
        m_window->resize(wide);
        settle();
    }
    QTest::mouseClick(button("saveChanges"), Qt::LeftButton);
    // An edit keeps the page open once it is stored.
    ASSERT_TRUE(waitUntil([&] { return button("saveChanges") && button("saveChanges")->isEnabled(); }, 10s));
    EXPECT_TRUE(router().location().endsWith(QStringLiteral("/edit")));
    QTest::mouseClick(button("back"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/tenants"); }, 10s));
    settle();
    ASSERT_EQ(router().currentPage()->findChild<QListView *>(), list);
    // The list shows the stored edit, trimmed.
    const auto business = [&]() -> QString {
        const auto *model = dynamic_cast<lease::TenantListModel *>(list->model());
        const int row = tenantRow(*list, QStringLiteral("Hanna Girma"));
        return model && row >= 0 ? model->rowAt(row).tenant.businessName.value_or(QString()) : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return business() == QStringLiteral("Girma Trading"); }, 10s))
        << business().toStdString();
    settle();

    // The card's contracts button, reached by Tab from the card and pressed by Space, opens the
    // tenant's contracts.
    pick(QStringLiteral("Hanna Girma"));
    list->setFocus();
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Tab));
    ASSERT_EQ(WindowDriver::nameOf(QApplication::focusWidget()), text("tenantCardPhoto"));
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Tab));
    ASSERT_TRUE(WindowDriver::keyToFocus(Qt::Key_Tab));
    ASSERT_EQ(WindowDriver::nameOf(QApplication::focusWidget()), text("tenantContracts"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return router().location().endsWith(QStringLiteral("/contracts")); }, 10s))
        << router().location().toStdString();
    QTest::mouseClick(button("back"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/tenants"); }, 10s));
    settle();

    pick(QStringLiteral("Hanna Girma"));
    ASSERT_TRUE(button("removeTenant")->isEnabled());
    QTest::mouseClick(button("removeTenant"), Qt::LeftButton);
    core::CraftedDialog *dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = m_window->findChild<core::CraftedDialog *>()) != nullptr; }));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return tenantRow(*list, QStringLiteral("Hanna Girma")) < 0; }, 10s));
    EXPECT_TRUE(waitUntil([&] {
        return visibleNamed<QLabel>(*m_window, text("noTenantsYet")) != nullptr
            || list->model()->rowCount() == 0;
    }));
}

// Several tenants removed at once from the tenant book: chosen on their cards in selection mode,
// deleted after the one question, gone from the list and the store; the tenant left alone stays.
TEST_F(AppWindowTest, TheTenantBookRemovesSeveralChosenTenantsAtOnce)
{
    start(Session::signedIn);
    auto writes = m_registry.get<lease::LeaseWriteRepository>();
    const auto user = m_registry.get<core::UserSession>()->user();
    ASSERT_NE(user, nullptr);
    for (const char *name : {"Hanna", "Kebede", "Lulit"}) {
        lease::TenantModel tenant;
        tenant.tenantFirstName = QString::fromLatin1(name);
        ASSERT_TRUE(runTask(writes->createTenant(*user, std::nullopt, std::nullopt, tenant)).has_value());
    }
    runTask(m_registry.get<pms::PmsProjectionService>()->refreshNow(user->userId));
    drainEvents();
    auto *shell = m_app->findChild<QWidget *>(QStringLiteral("mainShell"));
    ASSERT_NE(shell, nullptr);
    QTest::mouseClick(shell->findChild<QAbstractButton *>(QStringLiteral("rail_item_4")), Qt::LeftButton);
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tenants"));
    auto *list = router().currentPage()->findChild<QListView *>();
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            return list->isVisible() && tenantRow(*list, QStringLiteral("Hanna")) >= 0
                && tenantRow(*list, QStringLiteral("Kebede")) >= 0
                && tenantRow(*list, QStringLiteral("Lulit")) >= 0;
        },
        10s));
    const auto press = [&](const QString &name) {
        QAbstractButton *found = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            found = visibleNamed<QAbstractButton>(*m_window, name);
            return found && found->isEnabled();
        })) << name.toStdString();
        if (found)
            QTest::mouseClick(found, Qt::LeftButton);
    };
    const auto pick = [&](const QString &name) {
        const int row = tenantRow(*list, name);
        ASSERT_GE(row, 0) << name.toStdString();
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    };
    press(core::kitText(QStringLiteral("selectRecords")));
    pick(QStringLiteral("Hanna"));
    pick(QStringLiteral("Lulit"));
    press(core::kitText(QStringLiteral("deleteSelected")));
    core::CraftedDialog *dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = m_window->findChild<core::CraftedDialog *>()) != nullptr; }));
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil(
        [&] {
            return tenantRow(*list, QStringLiteral("Hanna")) < 0
                && tenantRow(*list, QStringLiteral("Lulit")) < 0;
        },
        15s));
    EXPECT_GE(tenantRow(*list, QStringLiteral("Kebede")), 0);
    QStringList stored;
    for (const store::Tenant &tenant : m_registry.get<store::VadarRepository>()->get<store::Tenant>())
        stored << tenant.tenantFirstName;
    EXPECT_EQ(stored, QStringList {"Kebede"});
}

} // namespace

namespace {

// The guided setup as a new landlord meets it: opened by itself at the first start, a building
// complex created in its bulk sheet, a room chosen among the new properties, the tenant step
// checked, the room's rental terms kept from the workspace's asset tab, and the structure found in
// the catalogue after Resume later.
class SetupGuideWindowTest : public AppWindowTest {
protected:
    // The visible control of that accessible name, once it shows and can be used.
    template<class W = QAbstractButton>
    W *accessible(const QString &name, std::chrono::milliseconds wait = 10s)
    {
        W *found = nullptr;
        waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                found = nullptr;
                for (W *widget : m_window->findChildren<W *>())
                    if (widget->accessibleName() == name && widget->isVisible() && widget->isEnabled())
                        found = widget;
                return found != nullptr;
            },
            wait);
        return found;
    }

    bool press(const QString &name)
    {
        QWidget *button = accessible(name, 2s);
        if (!button)
            button = accessible<QWidget>(name);
        if (!button) {
            ADD_FAILURE() << "no button " << name.toStdString();
            return false;
        }
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        drainEvents();
        return true;
    }

    // The shown widget of that name (a section drawn again leaves its old one going), or a hidden
    // one not shown yet.
    QWidget *named(const QString &objectName)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QWidget *found = nullptr;
        for (QWidget *widget : m_window->findChildren<QWidget *>(objectName)) {
            if (widget->isVisible())
                return widget;
            found = found ? found : widget;
        }
        return found;
    }

    void type(const QString &objectName, const QString &text)
    {
        QWidget *field = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (field = named(objectName)) != nullptr; }, 5s))
            << objectName.toStdString();
        // A count is a counter's slider, moved by keys.
        if (field->findChild<QAbstractSlider *>()) {
            ASSERT_TRUE(WindowDriver::slideTo(field, text.toInt())) << objectName.toStdString();
            return;
        }
        auto *edit = qobject_cast<QLineEdit *>(field) ? qobject_cast<QLineEdit *>(field)
                                                      : field->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr) << objectName.toStdString();
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        drainEvents();
    }

    properties::SetupGuideController *guide()
    {
        auto *page
            = m_window->findChild<properties::PropertySetupGuide *>(QStringLiteral("propertySetupGuide"));
        return page ? page->controller() : nullptr;
    }

    // The picker's rows as shown.
    QStringList pickerRows()
    {
        auto *list = accessible<QListWidget>(SlangUtils::tr(QStringLiteral("selectPropertyList")), 0ms);
        QStringList rows;
        for (int i = 0; list && i < list->count(); ++i)
            rows << list->item(i)->text();
        return rows;
    }

    // Enter on the picker's row that starts with the text (browses into it).
    bool enterRow(const QString &start)
    {
        QListWidget *list = nullptr;
        int row = -1;
        waitUntil(
            [&] {
                list = accessible<QListWidget>(SlangUtils::tr(QStringLiteral("selectPropertyList")), 0ms);
                row = -1;
                for (int i = 0; list && i < list->count(); ++i)
                    if (list->item(i)->text().startsWith(start) && row < 0)
                        row = i;
                return row >= 0;
            },
            10s);
        if (row < 0) {
            ADD_FAILURE() << "no row " << start.toStdString() << ": "
                          << pickerRows().join(", ").toStdString();
            return false;
        }
        list->setFocus();
        list->setCurrentRow(row);
        QTest::keyClick(list, Qt::Key_Return);
        drainEvents();
        return true;
    }
};

TEST_F(SetupGuideWindowTest, ANewLandlordIsGuidedToAFirstRoomWhoseTermsAndStructureAreKept)
{
    m_offerGuide = true;
    start(Session::signedIn);
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/property-setup"); }, 15s))
        << router().location().toStdString();
    settle();
    ASSERT_NE(guide(), nullptr);
    EXPECT_EQ(guide()->step(), 0);
    // The desktop frame's title bar names the guide.
    QLabel *framed = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            framed = qobject_cast<QLabel *>(named(QStringLiteral("setup-desktop-header-title")));
            return framed && framed->isVisible();
        },
        5s));
    EXPECT_EQ(framed->text(), SlangUtils::tr(QStringLiteral("setupGuide")));
    EXPECT_EQ(m_registry.get<core::PreferencesStore>()->getString(
                  properties::SetupGuideController::seenKey(m_userId, m_userId)),
        QStringLiteral("true"));
    // Each step's icon stands on the middle of its title's first line.
    int steps = 0;
    for (QWidget *surface : m_window->findChildren<QWidget *>()) {
        if (!surface->objectName().startsWith(QLatin1String("setup-step-surface-")) || !surface->isVisible())
            continue;
        ++steps;
        auto *icon = surface->findChild<QLabel *>(QStringLiteral("setup-step-icon"));
        auto *title = surface->findChild<QLabel *>(QStringLiteral("setup-step-title"));
        ASSERT_TRUE(icon && title) << surface->objectName().toStdString();
        const int iconMiddle = icon->mapTo(surface, QPoint(0, icon->height() / 2)).y();
        const int lineMiddle
            = title->mapTo(surface, title->contentsRect().topLeft()).y() + title->fontMetrics().height() / 2;
        EXPECT_LE(std::abs(iconMiddle - lineMiddle), 2) << title->text().toStdString();
        EXPECT_EQ(surface->accessibleName(), title->text());
    }
    EXPECT_EQ(steps, 7);
    ASSERT_TRUE(press(SlangUtils::tr(QStringLiteral("info"))));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("setup-guide-welcome")).isEmpty());
    }

    // A building complex in the bulk sheet: one site, a building of two floors of three rooms.
    ASSERT_TRUE(press(properties::AddPropertyOptionsSheet::bulkOptionData(core::PropertyType::site).title));
    type(QStringLiteral("bulk_site_0"), QStringLiteral("Bole"));
    type(QStringLiteral("bulk_name_0"), QStringLiteral("Tower A"));
    type(QStringLiteral("bulk_floor_0"), QStringLiteral("2"));
    type(QStringLiteral("bulk_room_0"), QStringLiteral("3"));
    auto *create = named(QStringLiteral("bulkCreate"));
    ASSERT_NE(create, nullptr);
    QTest::mouseClick(create, Qt::LeftButton, {}, QPoint(create->width() / 2, 12));
    ASSERT_TRUE(waitUntil([&] { return guide() && guide()->step() == 2; }, 15s));

    // Choosing the room: through the site, the building and a floor, by the keyboard.
    ASSERT_TRUE(enterRow(QStringLiteral("Bole")));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("setup-guide-choose")).isEmpty());
    }
    ASSERT_TRUE(enterRow(QStringLiteral("Tower A")));
    ASSERT_TRUE(waitUntil([&] { return pickerRows().size() == 2; }, 10s))
        << pickerRows().join(", ").toStdString();
    ASSERT_TRUE(enterRow(pickerRows().front()));
    ASSERT_TRUE(waitUntil([&] { return pickerRows().size() == 3; }, 10s))
        << pickerRows().join(", ").toStdString();
    auto *list = accessible<QListWidget>(SlangUtils::tr(QStringLiteral("selectPropertyList")));
    list->setCurrentRow(0);
    drainEvents();
    ASSERT_TRUE(press(SlangUtils::tr(QStringLiteral("selectProperty"))));
    ASSERT_TRUE(waitUntil([&] { return guide()->step() == 3; }, 10s));
    const QString room = guide()->roomId().value_or(QString());
    ASSERT_FALSE(room.isEmpty());

    // The tenant step is checked only when asked, and says what is missing.
    ASSERT_TRUE(press(SlangUtils::tr(QStringLiteral("setupCheckProgress"))));
    ASSERT_TRUE(
        waitUntil([&] { return guide()->messageKey() == QStringLiteral("setupTaskIncomplete"); }, 10s));
    EXPECT_EQ(guide()->step(), 3);
    EXPECT_NE(accessible<QWidget>(SlangUtils::tr(QStringLiteral("setupTaskIncomplete"))), nullptr);
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("setup-guide-tenant")).isEmpty());
    }

    // The workspace's asset tab moves the guide back a step and holds the room's own page, where
    // its rental terms are kept.
    ASSERT_TRUE(press(SlangUtils::tr(QStringLiteral("info"))));
    ASSERT_TRUE(press(SlangUtils::tr(QStringLiteral("asset"))));
    ASSERT_TRUE(waitUntil([&] { return guide()->step() == 2; }, 5s));
    QWidget *termsTab = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (termsTab = named(QStringLiteral("detailsTab-rentalTerms"))) != nullptr; }, 10s));
    QTest::mouseClick(termsTab, Qt::LeftButton, {}, termsTab->rect().center());
    QWidget *custom = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (custom = named(QStringLiteral("rental-term-lateFee-custom"))) != nullptr; }, 10s));
    QTest::mouseClick(custom, Qt::LeftButton, {}, custom->rect().center());
    QWidget *basis = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (basis = named(QStringLiteral("rental-term-basis-lateFee-percentage"))) != nullptr; },
        10s));
    QTest::mouseClick(basis, Qt::LeftButton, {}, basis->rect().center());
    drainEvents();
    type(QStringLiteral("rental-term-input-lateFee-percentage"), QStringLiteral("5"));
    QWidget *save = named(QStringLiteral("rentalTermsSave"));
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton, {}, save->rect().center());
    const auto storedTerms = [&] {
        const auto property = runTask(m_registry.get<properties::PropertyReadSide>()->getPropertyForEdit(
            true, m_userId, room, m_userId));
        return property ? property->rentalTermsJson.value_or(QString()) : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return storedTerms().contains(QStringLiteral("percentage")); }, 10s))
        << storedTerms().toStdString();

    // Resume later keeps the step; the catalogue holds the structure.
    ASSERT_TRUE(press(SlangUtils::tr(QStringLiteral("setupSaveAndExit"))));
    ASSERT_TRUE(waitUntil([&] { return router().location() != QStringLiteral("/property-setup"); }, 10s));
    settle();
    EXPECT_EQ(properties::SetupGuideController(
                  *m_registry.get<core::PreferencesStore>(), *m_registry.get<core::UserSession>())
                  .step(),
        2);
    ASSERT_EQ(open(QStringLiteral("/properties")), QStringLiteral("/properties"));
    const auto names = [&] { return cataloguecards::names(*m_window); };
    const auto openRow = [&](const QString &name) {
        ASSERT_TRUE(waitUntil([&] { return names().contains(name); }, 10s))
            << names().join(", ").toStdString();
        ASSERT_TRUE(cataloguecards::click(*m_window, name));
        settle();
    };
    openRow(QStringLiteral("Bole"));
    openRow(QStringLiteral("Tower A"));
    EXPECT_TRUE(waitUntil([&] { return names().size() == 2; }, 10s)) << names().join(", ").toStdString();

    // Offered once: the home page no longer opens the guide by itself.
    ASSERT_EQ(open(QStringLiteral("/home")), QStringLiteral("/home"));
    drainEvents();
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/home"));

    // A structure whose creation was stored but not finished shows what it holds for review.
    m_registry.get<core::PreferencesStore>()->setString(
        QStringLiteral("property_setup_v1_") + m_userId + QLatin1Char('_') + m_userId,
        QStringLiteral(
            R"({"plan":{"multiple":true,"siteName":"Bole","buildings":[{"name":"Tower B","floors":3,)"
            R"("basements":1,"equalRooms":true,"rooms":4,"roomCounts":[4]}]},"step":2,)"
            R"("attempted":true})"));
    ASSERT_EQ(open(QStringLiteral("/property-setup")), QStringLiteral("/property-setup"));
    QWidget *summary = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (summary = named(QStringLiteral("setup-layout-summary"))) != nullptr; }, 10s));
    EXPECT_EQ(summary->accessibleName(),
        router().context().text(QStringLiteral("setupStructureSummary"), {"22", "1", "3", "1", "16"}));
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("setup-guide-review")).isEmpty());
    }
}

TEST_F(SetupGuideWindowTest, ALandlordSigningInOnANewComputerIsNotGuidedWhenTheBackendHoldsTheirProperties)
{
    // Sent from another computer; nothing received here yet.
    m_onBackend = [](store::BackendClient &client, const QString &userId) {
        runTask(client.from(QStringLiteral("properties"))
                    .upsert({{"property_id", "elsewhere-1"}, {"user_id", core::toStdString(userId)},
                        {"property_name", "Bole"}, {"property_type", "site"}}));
    };
    m_offerGuide = true;
    start(Session::signedIn);
    const QString seen = properties::SetupGuideController::seenKey(m_userId, m_userId);
    ASSERT_TRUE(waitUntil(
        [&] { return m_registry.get<core::PreferencesStore>()->getString(seen).has_value(); }, 15s));
    drainEvents();
    settle();
    EXPECT_NE(router().location(), QStringLiteral("/property-setup"));
    EXPECT_EQ(m_registry.get<core::PreferencesStore>()->getString(seen), QStringLiteral("true"));
}

} // namespace
