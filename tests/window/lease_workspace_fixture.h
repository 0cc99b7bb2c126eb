#pragma once

// The leasing workspace in the program's window, as a landlord uses it: the real modules against a
// stand-in backend, a portfolio seeded through the property and lease writes, the room opened from
// the catalogue, and every control found by its accessible name, clicked and typed into. Each
// state's screen goes to the screens folder.

#include "config/router/router.h"
#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/database.h"
#include "core/ethiopian_calendar_service.h"
#include "core/in_memory_secure_storage.h"
#include "core/kit/app_rail_button.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_scroll_hint.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/preferences_store.h"
#include "core/registration_support.h"
#include "core/service/local_media_utility.h"
#include "core/session/auth_session_data_source.h"
#include "core/session/user.h"
#include "core/session/user_session.h"
#include "core/statement.h"
#include "features/ads/presentation/widgets/interstitial_ad_viewer.h"
#include "features/dashboard/presentation/pages/dashboard_page.h"
#include "features/home/data/dependency_injection.h"
#include "features/home/presentation/feature_dependencies.h"
#include "features/home/presentation/my_app.h"
#include "features/lease/domain/commands/lease_write_repository.h"
#include "features/lease/domain/rental_terms_policy.h"
#include "features/leasing/presentation/pages/lease/lease_page.h"
#include "features/leasing/presentation/pages/workspace/tab_view_wrapper.h"
#include "features/leasing/presentation/widgets/contract_preview.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"
#include "features/properties/domain/repositories/property_log_repository.h"
#include "features/properties/domain/repositories/property_repository.h"
#include "features/properties/presentation/pages/details/property_details_page.h"
#include "features/properties/presentation/pages/details/property_details_pager.h"
#include "features/properties/presentation/pages/setup/setup_guide_controller.h"
#include "features/settings/presentation/controllers/settings_bloc.h"
#include "host/main_window.h"
#include "i18n/translations.h"
#include "read_model/pms_projection_service.h"
#include "store/backend_client.h"
#include "store/backend_session_store.h"
#include "store/maintenance/performance_indexes.h"
#include "store/network_http_transport.h"
#include "store/vadar_repository.h"
#include "support/dropdown_driver.h"
#include "support/event_loop.h"
#include "support/screens.h"
#include "support/stand_in_backend.h"
#include "support/window_driver.h"
#include "table_catalog.h"

#include "window/catalogue_cards.h"
#include "window/toasts_shown.h"
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace windowtest {

inline constexpr char leasePublicKey[] = "lease-window-key";

inline constexpr char leaseJwtSecret[] = "lease-window-secret-lease-window-secret";

// The shown windows a user acts in: the program's window and its popups and dialogs.
inline QList<QWidget *> shownWindows(QWidget &window)
{
    QList<QWidget *> windows {&window};
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != &window && top->isVisible() && !top->isHidden())
            windows << top;
    return windows;
}

class LeaseWorkspaceWindowTest : public ::testing::Test, public WindowDriver {
protected:
    // Controls are sought in the program's window.
    LeaseWorkspaceWindowTest() : WindowDriver([this] { return QList<QWidget *> {m_window.get()}; }) { }
    void SetUp() override
    {
        ASSERT_TRUE(m_serverFolder.isValid() && m_appFolder.isValid());
        QSettings::setPath(
            QSettings::NativeFormat, QSettings::UserScope, m_appFolder.filePath(QStringLiteral("qt")));
        m_server = std::make_unique<backend::BackendServer>(
            standInOptions(m_serverFolder.path(), leasePublicKey, leaseJwtSecret));
        ASSERT_TRUE(m_server->start());
        signedInBefore();
        // The guided setup was offered at the landlord's first start.
        core::FilePreferencesStore(m_appFolder.filePath(QStringLiteral("config")))
            .setString(properties::SetupGuideController::seenKey(m_userId, m_userId), QStringLiteral("true"));
        DependencySettings settings;
        settings.backendBaseUrl = standInUrl(*m_server);
        settings.publicKey = QString::fromLatin1(leasePublicKey);
        settings.preferencesFolder = m_appFolder.filePath(QStringLiteral("config"));
        settings.storeFolder = m_appFolder.filePath(QStringLiteral("store"));
        settings.quarantineFolder = m_appFolder.filePath(QStringLiteral("quarantine"));
        settings.secureStorage = m_secure;
        settings.indexInstaller = &m_indexes;
        settings.featureGroups = home::featureInitializeDependencies;
        runTask(mainInitializeDependencies(m_registry, std::move(settings)));
        // The contract the landlord "picks" in the open-file dialog.
        m_registry.registerSingleton<core::LocalMediaUtility>(std::make_shared<core::LocalMediaUtility>(
            [](QStringList) -> QCoro::Task<std::optional<core::PickedLocalFile>> {
                co_return core::PickedLocalFile {QStringLiteral("/tmp/contract.pdf"),
                    QStringLiteral("contract.pdf"), QByteArray("%PDF-1.4 signed")};
            }));
        m_window = std::make_unique<MainWindow>();
        m_app = new home::MyApp(m_registry, nullptr);
        m_window->setCentralWidget(m_app);
        m_window->resize(1280, 720);
        m_window->show();
        ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/home"); }, 20s));
        settle();
        seed();
    }

    void TearDown() override
    {
        // Reads on the worker threads end while what they belong to still exists: a read's
        // continuation that ran after the window and registry went would run in the next test.
        // The read model's background work (a backfill, a rebuild, a log copy on a worker) ends while
        // its service exists: one that resumed after the registry went would touch what was freed.
        if (m_registry.isRegistered<pms::PmsProjectionService>()) {
            const std::shared_ptr<pms::PmsProjectionService> service
                = m_registry.get<pms::PmsProjectionService>();
            (void)waitUntil([&] { return !service->hasRunningWork(); }, std::chrono::seconds(15));
        }
        WindowDriver::finishReads();
        m_window.reset();
        WindowDriver::finishReads();
        m_registry.reset();
        drainEvents();
        store::VadarRepository::resetForTesting();
    }

    // The session the landlord left the last time, as a sign-in keeps it.
    void signedInBefore()
    {
        store::NetworkHttpTransport transport;
        store::BackendClient client(
            transport, store::BackendSettings {standInUrl(*m_server), leasePublicKey, 10s});
        store::BackendSessionStore kept(client, *m_secure);
        core::OrderedJson metadata
            = {{"first_name", "Selam"}, {"last_name", "Bekele"}, {"country_code", "ET"}};
        const store::AuthResponse answer = runTask(
            client.signUp(QStringLiteral("selam@example.com"), QStringLiteral("Correct-horse-9"), metadata));
        ASSERT_TRUE(answer.session && answer.user);
        runTask(kept.flush());
        m_userId = answer.user->id;
        core::User user;
        user.userId = answer.user->id;
        user.firstName = QStringLiteral("Selam");
        user.lastName = QStringLiteral("Bekele");
        user.email = QStringLiteral("selam@example.com");
        user.role = core::UserRole::landlord;
        core::AuthSessionDataSourceImpl local(*m_secure);
        ASSERT_TRUE(runTask(local.saveSessionData(answer.session->accessToken, user)));
        const core::DateTime now = core::Clock::system().now();
        ASSERT_TRUE(runTask(local.saveLastRefreshTime(
            core::DateTime::fromMicrosecondsSinceEpoch(now.microsecondsSinceEpoch() - 60'000'000, true))));
        ASSERT_TRUE(runTask(local.saveGracePeriodSeconds(7 * 24 * 3600)));
    }

    QString property(const QString &name, const QString &type, const std::optional<QString> &parent)
    {
        properties::Property p;
        p.propertyName = name;
        p.propertyType = type;
        p.parentId = parent;
        auto repository = m_registry.get<properties::PropertyRepository>();
        const auto id = runTask(repository->createProperty(*user(), p));
        EXPECT_TRUE(id.has_value());
        return id.value_or(QString());
    }

    // `person` as the tenant of `room` and their lease of 3,000 a month, from and to so many months
    // from today, under the rental terms given.
    auto leaseRoom(const QString &room, lease::TenantModel person, int fromMonth, int toMonth,
        std::optional<QString> terms = std::nullopt)
    {
        auto writes = m_registry.get<lease::LeaseWriteRepository>();
        person.propertyId = room;
        const auto tenant = runTask(writes->createTenant(*user(), std::nullopt, std::nullopt, person));
        EXPECT_TRUE(tenant.has_value());
        const QDate today = QDate::currentDate();
        lease::ContractModel contract;
        contract.propertyId = room;
        contract.propertyType = core::PropertyType::room;
        if (tenant)
            contract.tenantId = tenant->tenantId;
        contract.contractStartDate = core::DateTime::localMidnight(today.addMonths(fromMonth));
        contract.contractEndDate = core::DateTime::localMidnight(today.addMonths(toMonth));
        contract.rentalTermsJson = terms;
        lease::AgreementModel agreement;
        agreement.propertyId = room;
        agreement.paymentCycle = 1;
        agreement.rentPrice = 3000;
        return runTask(writes->createLease(agreement, contract, std::nullopt, *user()));
    }

    // Bole Site › Tower A › 1st Floor with room 101 (Abebe, no lease yet), room 102 (empty) and
    // room 103 (Hanna, a year's lease that ended a month ago with only its first month paid).
    void seed()
    {
        const QString site = property(QStringLiteral("Bole Site"), QStringLiteral("site"), std::nullopt);
        m_site = site;
        const QString building = property(QStringLiteral("Tower A"), QStringLiteral("building"), site);
        const QString floor = property(QStringLiteral("1st Floor"), QStringLiteral("floor"), building);
        m_floor = floor;
        m_room101 = property(QStringLiteral("101"), QStringLiteral("room"), floor);
        m_room102 = property(QStringLiteral("102"), QStringLiteral("room"), floor);
        m_room103 = property(QStringLiteral("103"), QStringLiteral("room"), floor);
        auto writes = m_registry.get<lease::LeaseWriteRepository>();
        lease::TenantModel abebe;
        abebe.tenantFirstName = QStringLiteral("Abebe");
        abebe.tenantLastName = QStringLiteral("Kebede");
        abebe.propertyId = m_room101;
        ASSERT_TRUE(runTask(writes->createTenant(*user(), std::nullopt, std::nullopt, abebe)).has_value());
        lease::TenantModel hanna;
        hanna.tenantFirstName = QStringLiteral("Hanna");
        hanna.tenantLastName = QStringLiteral("Tesfaye");
        hanna.tenantPhone = QStringLiteral("0911000103");
        const auto created = leaseRoom(m_room103, hanna, -13, -1);
        ASSERT_TRUE(created.has_value()) << created.error().customErrorMessage.toStdString();
        lease::PaymentModel first;
        first.agreementId = created->agreement.agreementId;
        first.propertyId = m_room103;
        first.paidAmount = 3000;
        first.paidForCycle = 1;
        first.actualPayedDate = created->contract.contractStartDate;
        const auto paid = runTask(writes->recordPayment(created->contract, created->agreement, first));
        ASSERT_TRUE(paid.has_value()) << paid.error().customErrorMessage.toStdString();
        // The read model takes the seeded rows in, as after a sync.
        auto projection = m_registry.get<pms::PmsProjectionService>();
        runTask(projection->refreshNow(user()->userId));
        drainEvents();
    }

    // Room 104 (Meron, a lease from two months ago with a late fee of 200 and its first month
    // unpaid) and an expense of the room nobody has said who paid yet.
    void seedLateFeeAndExpense()
    {
        const QString room = property(QStringLiteral("104"), QStringLiteral("room"), m_floor);
        lease::TenantModel meron;
        meron.tenantFirstName = QStringLiteral("Meron");
        meron.tenantLastName = QStringLiteral("Alemu");
        lease::RentalPolicy terms;
        terms.gracePeriod = lease::RentalTermSetting::none();
        terms.securityDeposit = lease::RentalTermSetting::none();
        terms.lateFee
            = {.mode = lease::RentalTermMode::custom, .value = 200, .currency = QStringLiteral("ETB")};
        const auto encoded = lease::RentalTermsPolicy::encode(terms);
        ASSERT_TRUE(encoded.has_value());
        const auto created = leaseRoom(room, meron, -2, 10, *encoded);
        ASSERT_TRUE(created.has_value()) << created.error().customErrorMessage.toStdString();
        properties::PropertyLog expense;
        expense.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        expense.propertyId = room;
        expense.userId = m_userId;
        expense.logType = core::LogType::expense;
        expense.title = QStringLiteral("Broken window");
        expense.amount = 1500;
        expense.createdAt = core::Clock::system().now();
        ASSERT_TRUE(
            runTask(m_registry.get<properties::PropertyLogRepository>()->createLog(expense)).has_value());
        runTask(m_registry.get<pms::PmsProjectionService>()->refreshNow(user()->userId));
        drainEvents();
    }

    std::shared_ptr<const core::User> user() { return m_registry.get<core::UserSession>()->user(); }
    routing::Router &router() { return m_app->router(); }
    void settle()
    {
        waitUntil([&] { return !router().isNavigating(); }, 5s);
        drainEvents();
    }

    // Room 102 chosen in the open property picker, level by level.
    void pickRoom102()
    {
        const QString picker = QStringLiteral("Properties to choose from");
        for (const QString &level :
            {QStringLiteral("Bole Site"), QStringLiteral("Tower A"), QStringLiteral("1st Floor")})
            ASSERT_TRUE(enterRow(picker, level)) << rows(picker).join(", ").toStdString();
        ASSERT_TRUE(waitUntil([&] { return rows(picker).size() == 3; }, 15s))
            << rows(picker).join(", ").toStdString();
        ASSERT_TRUE(enterRow(picker, QStringLiteral("102")));
    }

    // Every open sheet, dialog and menu closed, by Escape as a user closes them.
    void closeSheets()
    {
        // What is still open, by its class and name.
        const auto open = [&] {
            QStringList found;
            const auto add = [&](QWidget *surface) {
                found << QString::fromLatin1(surface->metaObject()->className()) + u' '
                        + surface->accessibleName();
            };
            for (QWidget *shown : shownWindows(*m_window))
                if (shown != m_window.get())
                    add(shown);
            for (QWidget *surface : m_window->findChildren<QWidget *>())
                if (surface->isVisible()
                    && (qobject_cast<core::CraftedDialog *>(surface)
                        || qobject_cast<core::CraftedBottomSheet *>(surface)
                        || qobject_cast<core::CraftedMenuPanel *>(surface)))
                    add(surface);
            return found;
        };
        for (int i = 0; i < 8 && !open().isEmpty(); ++i) {
            const QStringList before = open();
            QWidget *focused
                = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
            if (focused)
                QTest::keyClick(focused, Qt::Key_Escape);
            // The surface on top goes at the end of its closing animation.
            waitUntil([&] { return open().size() < before.size(); }, 3s);
            settle();
        }
        QWidget *focused = QApplication::focusWidget();
        EXPECT_TRUE(open().isEmpty())
            << "still open after Escape: " << open().join(u", ").toStdString() << ", the focus on "
            << (focused ? nameOf(focused).toStdString() : "nothing") << "; shown " << names().toStdString();
    }

    void openRow(const QString &name)
    {
        ASSERT_TRUE(waitUntil([&] { return cataloguecards::named(*m_window, name) != nullptr; }, 10s))
            << name.toStdString() << " among " << shownRows().toStdString();
        ASSERT_TRUE(cataloguecards::click(*m_window, name));
        settle();
    }
    QString shownRows()
    {
        QStringList labels;
        if (QWidget *page = router().currentPage())
            for (auto *label : page->findChildren<QLabel *>())
                if (label->isVisible() && !label->text().isEmpty())
                    labels << label->text();
        return router().location() + QStringLiteral(" stored ")
            + QString::number(store::VadarRepository::instance().get<store::Property>().size())
            + QStringLiteral(": ") + cataloguecards::names(*m_window).join(QStringLiteral(" | "))
            + QStringLiteral(" labels ") + labels.join(QStringLiteral(" | "));
    }
    bool shows(const QString &name) { return cataloguecards::named(*m_window, name) != nullptr; }
    leasing::TabViewWrapper *workspace()
    {
        return object<leasing::TabViewWrapper>(QStringLiteral("leasingWorkspace"));
    }
    leasing::LeasePage *leasePage() { return object<leasing::LeasePage>(QStringLiteral("leasePage")); }
    bool waitForMode(leasing::LeasePage::Mode mode)
    {
        return waitUntil(
            [&] { return leasePage() && leasePage()->mode() == mode && !leasePage()->isProcessing(); }, 15s);
    }
    std::vector<store::Tenant> tenantsNamed(const QString &firstName)
    {
        return store::VadarRepository::instance().get<store::Tenant>(
            store::StoreQuery::where(QStringLiteral("tenantFirstName"), firstName));
    }
    // The tenant tab's main action reads `label` and takes a press.
    bool tenantActionReads(const QString &label)
    {
        return waitUntil(
            [&] {
                auto *button = object<QAbstractButton>(QStringLiteral("tenantMainAction"));
                return button && button->accessibleName() == label && button->isEnabled();
            },
            15s);
    }
    // What the store holds as paid for the room.
    static double storedPaid(const QString &room)
    {
        double sum = 0;
        for (const auto &payment : store::VadarRepository::instance().get<store::Payment>(
                 store::StoreQuery::where(QStringLiteral("propertyId"), room)))
            sum += payment.paidAmount.value_or(0);
        return sum;
    }
    std::vector<store::Contract> contractsOf(const QString &room)
    {
        return store::VadarRepository::instance().get<store::Contract>(
            store::StoreQuery::where(QStringLiteral("propertyId"), room));
    }
    // `then` runs after each variant is in force (the page has built itself again).
    void screens(const QString &name, std::function<void()> then = {})
    {
        if (screensFolder().isEmpty())
            return;
        ScreenOptions options;
        options.bothCalendars = true;
        if (then)
            options.apply = [&](const ScreenVariant &variant) {
                applyScreenVariant(variant);
                m_window->resize(variant.size);
                // The pages read and lay themselves out again for the variant.
                settle();
                WindowDriver::finishReads();
                then();
            };
        EXPECT_FALSE(writeScreens(*m_window, name, options).isEmpty());
        settle();
    }
    // The lease page scrolled down to its part of that name.
    void scrollLeasePageTo(const QString &part)
    {
        for (auto *scroll : leasePage()->findChildren<QScrollArea *>(QStringLiteral("leasePageScroll")))
            if (scroll->isVisible())
                if (auto *target = scroll->findChild<QWidget *>(part)) {
                    scroll->ensureWidgetVisible(target, 0, 0);
                    // Its top at the top of the view.
                    scroll->verticalScrollBar()->setValue(target->mapTo(scroll->widget(), QPoint(0, 0)).y());
                }
        drainEvents();
    }
    // The rows of the reminders' list while the reminders are shown, else -1 (an empty list hides
    // behind its message).
    int reminderRows()
    {
        auto *list = m_window->findChild<QListView *>(QStringLiteral("reminderList"));
        return list && router().location() == QStringLiteral("/reminders") && list->model()
            ? list->model()->rowCount()
            : -1;
    }
    // The reminders from the rail, on the overdue terms of the year, chosen by keyboard.
    void showYearsOverdueReminders() { showYearsReminders(2); }
    // The reminders from the rail, on the year's terms of the view at that place of its chooser
    // (2 overdue, 5 finished), chosen by keyboard.
    void showYearsReminders(int view)
    {
        ASSERT_TRUE(click(QStringLiteral("Reminders")));
        settle();
        ASSERT_EQ(router().location(), QStringLiteral("/reminders"));
        for (const auto &[name, index] : {std::pair {QStringLiteral("Period type"), 1},
                 std::pair {QStringLiteral("Reminder view"), view}}) {
            auto *box = named<QComboBox>(name);
            ASSERT_NE(box, nullptr) << name.toStdString();
            box->setFocus();
            while (box->currentIndex() < index)
                QTest::keyClick(box, Qt::Key_Down);
            drainEvents();
        }
    }
    // The catalogue on the level of `room`, from the level it kept (it shows the one shown last).
    void showLevelOf(const QString &room)
    {
        router().go(QStringLiteral("/properties"));
        settle();
        const auto shown = [&] {
            return shows(room)
                || std::ranges::any_of(m_trail, [&](const QString &level) { return shows(level); });
        };
        for (const QString &level : m_trail) {
            waitUntil(shown, 10s);
            if (!shows(room) && shows(level))
                openRow(level);
        }
    }
    // A let room opens on its ledger, a free one on the lease.
    void openRoom(const QString &room, int tab = 2, bool thenLease = true)
    {
        showLevelOf(room);
        // A let room's card opens its ledger; the lease of any room is in its card's menu.
        ASSERT_TRUE(waitUntil([&] { return shows(room); }, 10s)) << shownRows().toStdString();
        if (tab == 2)
            ASSERT_TRUE(cataloguecards::choose(*m_window, room, QStringLiteral("Lease")));
        else
            ASSERT_TRUE(cataloguecards::click(*m_window, room));
        settle();
        ASSERT_EQ(router().location(), QStringLiteral("/tabview"));
        ASSERT_NE(workspace(), nullptr);
        EXPECT_EQ(workspace()->selectedIndex(), tab);
        if (tab != 2 && thenLease) {
            ASSERT_TRUE(click(QStringLiteral("Lease")));
        }
    }

    QTemporaryDir m_serverFolder;
    QTemporaryDir m_appFolder;
    std::unique_ptr<backend::BackendServer> m_server;
    std::shared_ptr<core::InMemorySecureStorage> m_secure = std::make_shared<core::InMemorySecureStorage>();
    core::FakeClock m_clock;
    store::PerformanceIndexInstaller m_indexes {m_clock};
    core::ServiceRegistry m_registry;
    std::unique_ptr<MainWindow> m_window;
    home::MyApp *m_app = nullptr;
    QString m_room101, m_room102, m_room103;
    QString m_site, m_floor;
    // The levels from the top down to the rooms, by their names.
    QStringList m_trail {QStringLiteral("Bole Site"), QStringLiteral("Tower A"), QStringLiteral("1st Floor")};
    QString m_userId;
};

} // namespace windowtest
