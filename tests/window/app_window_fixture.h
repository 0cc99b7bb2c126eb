/*
 * Runs the whole program inside a test process, against a backend that keeps its data in a
 * temporary folder. SetUp starts just the backend; a test then sets m_offerGuide, m_profile or
 * m_onBackend as it needs and calls start(), which prepares the session, fills the registry and
 * shows the window, in that order. From there router(), open() and settle() move between pages and
 * wait for them. stop() closes the program but keeps the backend, the secure store and the
 * folders, so another start() in the same test acts as a restart.
 */
#pragma once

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
#include "window/toasts_shown.h"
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

namespace windowtest {

// The backend, the client that signs up and the started program all get this key, so it has to
// stay one shared value.
inline constexpr char windowPublicKey[] = "window-test-key";

inline constexpr char windowJwtSecret[] = "window-test-secret-window-test-secret";

// Every state but signedOut signs up an account first; expired differs from signedIn in the age of
// the last refresh, guest in one stored flag.
enum class Session { signedOut, signedIn, guest, expired };

inline const char *sessionName(Session session)
{
    // Without a default branch, compilers that check enum switches can point out a state added
    // later and not named here.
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

// Stands in for the system's link handling: the program starts without a link, and a test delivers
// one to the running program with arrive().
class WindowLinks final : public core::DeepLinkSource {
public:
    std::optional<QUrl> initialLink() const override { return std::nullopt; }
    void arrive(const QUrl &link) { emit linkReceived(link); }
};

class AppWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend and the program have separate folders, so a test can give the program a new
        // profile while the backend keeps its data.
        ASSERT_TRUE(m_serverFolder.isValid());
        ASSERT_TRUE(m_appFolder.isValid());
        // QSettings applies a path to objects created afterwards, so this comes before any part of
        // the program runs; the settings of the person running the tests stay untouched.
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
        // The read model's background work (a backfill, a rebuild, a log copy on a worker) ends while
        // its service exists: one that resumed after the registry went would touch what was freed.
        if (m_registry.isRegistered<pms::PmsProjectionService>()) {
            // The shared pointer keeps the service alive during the wait. The result is dropped:
            // after 15 seconds the closing goes on regardless.
            const std::shared_ptr<pms::PmsProjectionService> service
                = m_registry.get<pms::PmsProjectionService>();
            (void)waitUntil([&] { return !service->hasRunningWork(); }, std::chrono::seconds(15));
        }
        // Reads finish while the window they report to still exists.
        WindowDriver::finishReads();
        // The window owns MyApp as its central widget, so m_app dangles from here until it is
        // cleared on the next line.
        m_window.reset();
        m_app = nullptr;
        // A second pass for reads still under way after the window went; the registry they may use
        // has to be there until they end.
        WindowDriver::finishReads();
        m_registry.reset();
        drainEvents();
        // The repository is also reachable through a process-wide instance, which would otherwise
        // carry over into the next start or the next test.
        store::VadarRepository::resetForTesting();
        m_authStates.clear();
    }

    // The session a user left the last time, kept in the secure store as a sign-in keeps it.
    void leaveSession(Session session)
    {
        // Nothing is written and nothing is cleared. After stop(), start(Session::signedOut)
        // therefore comes back with whatever session m_secure already holds, which is how tests
        // restart as the same user.
        if (session == Session::signedOut)
            return;
        // The client uses the transport and the session store uses the client, so this order of
        // declaration lets each be destroyed before what it depends on.
        store::NetworkHttpTransport transport;
        store::BackendClient client(
            transport, store::BackendSettings {standInUrl(*m_server), windowPublicKey, 10s});
        // The last run kept its backend session as the program does.
        store::BackendSessionStore kept(client, *m_secure);
        core::OrderedJson metadata
            = {{"first_name", "Selam"}, {"last_name", "Bekele"}, {"country_code", "ET"}};
        // The account is created by a sign-up because the backend starts with an empty folder.
        const store::AuthResponse answer = runTask(
            client.signUp(QStringLiteral("selam@example.com"), QStringLiteral("Correct-horse-9"), metadata));
        ASSERT_TRUE(answer.session && answer.user);
        // Waited for while the client and its session store still exist, so that the session is
        // kept before the program looks for it.
        runTask(kept.flush());
        m_userId = answer.user->id;
        // Runs with the client that has just signed up, so a test's rows are written as this user,
        // and before the program's first read of the backend.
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
        // Seconds since the last refresh, to be held against the grace period of 7 days (604,800
        // s) stored below: 60 s lies within it, 30 days (2,592,000 s) well past it.
        const qint64 away = session == Session::expired ? 30LL * 24 * 3600 : 60;
        // The time is kept in microseconds, hence the factor of a million; the 64-bit type of
        // `away` holds the product for 30 days.
        ASSERT_TRUE(runTask(local.saveLastRefreshTime(core::DateTime::fromMicrosecondsSinceEpoch(
            now.microsecondsSinceEpoch() - away * 1000000, true))));
        ASSERT_TRUE(runTask(local.saveGracePeriodSeconds(7 * 24 * 3600)));
        // A guest is the same signed-up account with the guest flag added, not a session without a
        // user.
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
        // A test that sets m_profile moves preferences, store and quarantine together, as on
        // another computer; the secure store is separate and has to be swapped through m_secure.
        const QDir profile(m_profile.isEmpty() ? m_appFolder.path() : m_profile);
        settings.preferencesFolder = profile.filePath(QStringLiteral("config"));
        // A landlord who came back: the guided setup was offered at the first start.
        if (!m_offerGuide && !m_userId.isEmpty()) {
            // Written to the preferences file before the registry is filled, so the program finds
            // the mark when it starts. Without it the guide could open by itself and take the
            // place of the page a test expects.
            core::FilePreferencesStore(settings.preferencesFolder)
                .setString(
                    properties::SetupGuideController::seenKey(m_userId, m_userId), QStringLiteral("true"));
        }
        settings.storeFolder = profile.filePath(QStringLiteral("store"));
        settings.quarantineFolder = profile.filePath(QStringLiteral("quarantine"));
        // Shared with the fixture, so what the program stores here is still there after stop() for
        // the next start.
        settings.secureStorage = m_secure;
        // A plain pointer into the fixture; m_indexes is declared before m_registry and so
        // outlives it.
        settings.indexInstaller = &m_indexes;
        settings.featureGroups = home::featureInitializeDependencies;
        runTask(mainInitializeDependencies(m_registry, std::move(settings)));
    }

    // Starts the program's window and waits for the splash to lead to the first page.
    void start(Session session)
    {
        // Comes before initialize(), which needs m_userId and a secure store that already holds
        // the session.
        leaveSession(session);
        initialize();
        std::shared_ptr<auth::AuthBloc> bloc = m_registry.get<auth::AuthBloc>();
        // Connected before the window exists, so short-lived states passed during the splash are
        // recorded too, such as an expired session that the sign-in page moves on from. The lambda
        // captures a raw pointer because a shared one held by the bloc's own connection would keep
        // the bloc alive.
        QObject::connect(bloc.get(), &auth::AuthBloc::stateChanged, bloc.get(),
            [this, bloc = bloc.get()] { m_authStates.append(core::heldTypeName(bloc->state())); });

        m_window = std::make_unique<MainWindow>();
        m_app = new home::MyApp(m_registry, &m_links);
        m_window->setCentralWidget(m_app);
        // Wide enough for the desktop layout with its rail; tests of the phone layout resize the
        // window to 400 by 800.
        m_window->resize(1280, 720);
        m_window->show();
        QString first;
        QObject::connect(m_app, &home::MyApp::firstPageShown, [&](const QString &route) { first = route; });
        // Checked before the wait below lets events run, while the splash cannot yet have led on.
        ASSERT_EQ(router().location(), QStringLiteral("/splash"));
        ASSERT_EQ(shownPage(), QStringLiteral("splashScreen"));
        ASSERT_TRUE(waitUntil([&] { return !first.isEmpty(); }, 15s)) << sessionName(session);
        settle();
    }

    // Valid between start() and stop(); outside them m_app is null.
    routing::Router &router() { return m_app->router(); }

    // The page's object name, or an empty string when the router has no page.
    QString shownPage()
    {
        QWidget *page = router().currentPage();
        return page ? page->objectName() : QString();
    }

    // The navigation and the guard's status check are over, the page is on screen.
    void settle()
    {
        // The result is not checked: a navigation still running after 5 seconds shows up as a
        // wrong location or page in the caller's own expectations.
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
        // The stored id is optional, so the wanted one is wrapped to compare like with like; a
        // property without an id does not match.
        const auto stored = std::ranges::find(*all, std::optional(id), &properties::Property::propertyId);
        ASSERT_NE(stored, all->end());
        // A copy of the stored row with one field changed, so the edit keeps all its other values.
        properties::Property renamed = *stored;
        renamed.propertyName = name;
        ASSERT_TRUE(runTask(repository->editProperty(renamed)).has_value());
        if (told)
            core::DataChangeNotifier::instance().notify(core::DataType::property);
    }

    // Returns where the router ended up, which differs from the request when a redirect applies:
    // signed in, "/welcome" gives "/home". Callers compare the result with the location they
    // expect.
    QString open(const QString &location, const QVariant &extra = {})
    {
        router().go(location, extra);
        settle();
        return router().location();
    }

    // The members are destroyed in reverse order: the window goes first, then the registry, and
    // the index installer, its clock, the backend and the folders after them. Keep that order when
    // adding one.
    QTemporaryDir m_serverFolder;
    QTemporaryDir m_appFolder;
    std::unique_ptr<backend::BackendServer> m_server;
    // Survives stop(); a test replaces it to play a second computer and puts the old one back to
    // return to the first.
    std::shared_ptr<core::InMemorySecureStorage> m_secure = std::make_shared<core::InMemorySecureStorage>();
    core::FakeClock m_clock;
    store::PerformanceIndexInstaller m_indexes {m_clock};
    core::ServiceRegistry m_registry;
    WindowLinks m_links;
    std::unique_ptr<MainWindow> m_window;
    // Owned by m_window, not by the fixture.
    home::MyApp *m_app = nullptr;
    // Empty until leaveSession() signs an account up, and kept across stop().
    QString m_userId;
    // Type names of the sign-in states in the order they came, since the last start.
    QStringList m_authStates;
    QString m_profile; // the program's folders; empty: the test's own
    // The start is the landlord's first: the guided setup may open by itself.
    bool m_offerGuide = false;
    // Writes what the account holds on the backend before the program starts.
    std::function<void(store::BackendClient &, const QString &userId)> m_onBackend;
};

template<class Widget>
Widget *visibleNamed(QWidget &root, const QString &name)
{
    // The name must match exactly, and the first visible match in the order of findChildren wins.
    // Hidden widgets are passed over because a rebuilt page can still hold its old controls; the
    // root itself is not considered.
    for (Widget *widget : root.findChildren<Widget *>())
        if (widget->accessibleName() == name && widget->isVisible())
            return widget;
    return nullptr;
}

} // namespace windowtest
