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

namespace {

constexpr char leasePublicKey[] = "lease-window-key";
constexpr char leaseJwtSecret[] = "lease-window-secret-lease-window-secret";

// What a screen reader says of a control: its accessible name, else the text it shows.
QString spokenName(const QWidget *control)
{
    QString name;
    if (QAccessibleInterface *face = QAccessible::queryAccessibleInterface(const_cast<QWidget *>(control)))
        name = face->text(QAccessible::Name);
    if (name.trimmed().isEmpty())
        if (auto *field = qobject_cast<const QLineEdit *>(control))
            name = field->placeholderText();
    if (name.trimmed().isEmpty())
        if (auto *button = qobject_cast<const QAbstractButton *>(control))
            name = button->text();
    return name.trimmed();
}

bool showsHand(const QWidget *widget)
{
    return widget->testAttribute(Qt::WA_SetCursor) && widget->cursor().shape() == Qt::PointingHandCursor;
}

// A piece of a standard control that the control itself names and reaches: a combo box's editor,
// a spin box's field, a tab bar's scroll arrows, a scroll area's bars, an item view's viewport, a
// scrolling strip's arrows (Tab walks the strip's content and scrolls it into view).
bool isPartOfAControl(const QWidget *widget)
{
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        if (auto *strip = qobject_cast<const core::ScrollHintStrip *>(up))
            if (widget == strip->backArrow() || widget == strip->forwardArrow())
                return true;
        if (qobject_cast<const QComboBox *>(up) || qobject_cast<const QAbstractSpinBox *>(up)
            || qobject_cast<const QTabBar *>(up))
            return true;
        if (qobject_cast<const QScrollBar *>(widget) && qobject_cast<const QAbstractScrollArea *>(up))
            return true;
        // An item view's viewport, which shows the hand while the pointer is over a drawn card: the
        // view is the control.
        if (auto *view = qobject_cast<const QAbstractItemView *>(up); view && view->viewport() == widget)
            return true;
        // Inside a clickable control that takes the focus: the control speaks for it.
        if (showsHand(widget) && !qobject_cast<const QAbstractButton *>(widget) && showsHand(up)
            && (up->focusPolicy() & Qt::TabFocus))
            return true;
    }
    return false;
}

// A row drawn as a button that shows neither the hand nor takes the focus, around widgets of its
// own (a switch, a dropdown, a value): a frame, not a control; what it holds is surveyed itself.
bool isAFrameOnly(const QWidget *widget)
{
    // A toast is read out as it comes and leaves by itself; a click only sends it away sooner.
    if (qobject_cast<const core::ToastCard *>(widget))
        return true;
    return qobject_cast<const QAbstractButton *>(widget) && !showsHand(widget)
        && !widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly).isEmpty();
}

// A day of a month grid: Tab reaches the grid's one focused day, the arrows move between the days.
bool isReachedByArrows(const QWidget *control)
{
    const auto *grid = qobject_cast<const core::CalendarMonthGrid *>(control->parentWidget());
    if (!grid)
        return false;
    for (const QWidget *day : grid->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (day->focusPolicy() & Qt::TabFocus)
            return true;
    return false;
}

// The visible, enabled controls a user acts on: the standard ones, the kit's, and whatever shows
// the hand cursor.
QList<QWidget *> actionableControls(QWidget &window)
{
    QList<QWidget *> controls;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (!widget->isVisible() || !widget->isEnabled() || widget->width() <= 0 || widget->height() <= 0)
            continue;
        const bool standard = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
            || qobject_cast<QComboBox *>(widget) || qobject_cast<QAbstractSlider *>(widget)
            || qobject_cast<QAbstractItemView *>(widget);
        const bool kit = QLatin1String(widget->metaObject()->className()).contains(QLatin1String("Crafted"))
            && widget->focusPolicy() != Qt::NoFocus;
        if ((standard || kit || showsHand(widget)) && !isPartOfAControl(widget))
            controls << widget;
    }
    return controls;
}

// The control's class and name, with the nearest named widgets above it.
QString controlPath(const QWidget *control)
{
    QStringList names;
    for (const QWidget *up = control->parentWidget(); up && names.size() < 3; up = up->parentWidget())
        if (!up->objectName().isEmpty())
            names.prepend(up->objectName());
    const QString self
        = control->objectName().isEmpty() ? QStringLiteral("(unnamed)") : control->objectName();
    return names.join(QLatin1Char('/')) + QLatin1Char('/') + self + QLatin1Char(' ')
        + QLatin1String(control->metaObject()->className()) + QStringLiteral(" \"") + spokenName(control)
        + QLatin1Char('"');
}

// The shown windows a user acts in: the program's window and its popups and dialogs.
QList<QWidget *> shownWindows(QWidget &window)
{
    QList<QWidget *> windows {&window};
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top != &window && top->isVisible() && !top->isHidden())
            windows << top;
    return windows;
}

// The controls of the shown pages, sheets and dialogs, each listed once with the first place it
// was seen: those without a name, those Tab does not reach, and what Tab stops at that says
// nothing (a scroll area or frame that takes the focus).
class ControlSurvey {
public:
    ControlSurvey(QWidget &window, std::function<void()> settle)
        : m_window(window), m_settle(std::move(settle))
    {
    }

    void look(const QString &place)
    {
        m_settle();
        waitUntil([] { return false; }, 400ms);
        for (QWidget *shown : shownWindows(m_window)) {
            for (QWidget *control : actionableControls(*shown)) {
                const QString where = controlPath(control);
                if (spokenName(control).isEmpty())
                    m_unnamed.try_emplace(where, place);
                const QWidget *focused = control->focusProxy() ? control->focusProxy() : control;
                if (!(focused->focusPolicy() & Qt::TabFocus) && !isAFrameOnly(control)
                    && !isReachedByArrows(control))
                    m_untabbable.try_emplace(where, place);
            }
            for (QWidget *stop : shown->findChildren<QWidget *>()) {
                if (!stop->isVisible() || !stop->isEnabled() || stop->focusProxy()
                    || !(stop->focusPolicy() & Qt::TabFocus) || isPartOfAControl(stop))
                    continue;
                if (spokenName(stop).isEmpty())
                    m_silent.try_emplace(controlPath(stop), place);
            }
        }
    }

    void report() const
    {
        const auto listed = [](const std::map<QString, QString> &offenders) {
            QStringList lines;
            for (const auto &[control, place] : offenders)
                lines << place + QStringLiteral(": ") + control;
            return lines.join(QLatin1Char('\n')).toStdString();
        };
        EXPECT_TRUE(m_unnamed.empty()) << "without a name:\n" << listed(m_unnamed);
        EXPECT_TRUE(m_untabbable.empty()) << "not reached by Tab:\n" << listed(m_untabbable);
        EXPECT_TRUE(m_silent.empty()) << "Tab stops that say nothing:\n" << listed(m_silent);
    }

private:
    QWidget &m_window;
    std::function<void()> m_settle;
    std::map<QString, QString> m_unnamed;
    std::map<QString, QString> m_untabbable;
    std::map<QString, QString> m_silent;
};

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
            QWidget *focused
                = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
            if (focused)
                QTest::keyClick(focused, Qt::Key_Escape);
            waitUntil([] { return false; }, 300ms);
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
                waitUntil([] { return false; }, 300ms);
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
    void showYearsOverdueReminders()
    {
        ASSERT_TRUE(click(QStringLiteral("Reminders")));
        settle();
        ASSERT_EQ(router().location(), QStringLiteral("/reminders"));
        for (const auto &[name, index] :
            {std::pair {QStringLiteral("Period type"), 1}, std::pair {QStringLiteral("Reminder view"), 2}}) {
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

// The rail's Leasing entry opens the workspace with no room: its tabs say a room is needed instead
// of calling the property unavailable, and the room chosen in the picker opens on the tenant tab.
TEST_F(LeaseWorkspaceWindowTest, TheLeasingEntryWithoutARoomAsksForOneAndOpensTheRoomChosen)
{
    ASSERT_TRUE(click(QStringLiteral("Leasing")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tabview"));
    ASSERT_NE(workspace(), nullptr);
    ASSERT_TRUE(waitFor(QStringLiteral("Choose property"))) << names().toStdString();
    const auto unavailable = [&] {
        for (auto *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->text().contains(QStringLiteral("no longer have access")))
                return true;
        return false;
    };
    EXPECT_FALSE(unavailable());
    screens(QStringLiteral("workspace-no-room"));
    // The tenant tab asks for the property first and goes back to the asset tab for it.
    ASSERT_TRUE(click(QStringLiteral("Tenant")));
    ASSERT_TRUE(click(QStringLiteral("Go to property details")));
    ASSERT_TRUE(waitUntil([&] { return workspace()->selectedIndex() == 0; }, 15s));
    // By keyboard: Tab to the banner's action, Space opens the picker.
    ASSERT_TRUE(tabTo(QStringLiteral("Choose property")));
    ASSERT_TRUE(keyToFocus(Qt::Key_Space));
    ASSERT_NO_FATAL_FAILURE(pickRoom102());
    ASSERT_TRUE(waitUntil([&] { return workspace() && workspace()->selectedIndex() == 1; }, 15s));
    ASSERT_TRUE(tenantActionReads(QStringLiteral("Add Tenant")));
    EXPECT_EQ(workspace()->propertyId(), m_room102);
    EXPECT_EQ(object<QWidget>(QStringLiteral("createPropertyFirst")), nullptr);
}

// The rail's Leasing entry without a property: its asset tab is the form of a new property under
// the choice of an existing one; the property created there opens on its tenant tab.
TEST_F(LeaseWorkspaceWindowTest, TheLeasingEntryCreatesAPropertyAndOpensItOnItsTenantTab)
{
    ASSERT_TRUE(click(QStringLiteral("Leasing")));
    settle();
    ASSERT_NE(workspace(), nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *choose = object<QAbstractButton>(QStringLiteral("leasing-select-property"));
            auto *save = object<QWidget>(QStringLiteral("propertySave"));
            return choose && choose->isVisible() && save && save->isVisible();
        },
        15s));
    EXPECT_EQ(object<QAbstractButton>(QStringLiteral("leasing-select-property"))->text(),
        QStringLiteral("Choose property"));
    screens(QStringLiteral("workspace-new-property"));
    // The type's row opens first.
    if (!clickObject(QStringLiteral("propertyType_building"))) {
        ASSERT_TRUE(click(QStringLiteral("Property Type")));
        ASSERT_TRUE(clickObject(QStringLiteral("propertyType_building")));
    }
    QWidget *name = object<QWidget>(QStringLiteral("property_name"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(typeInto(name, QStringLiteral("Megenagna Tower")));
    // The choice of another property waits while the save runs.
    auto *choose = object<QAbstractButton>(QStringLiteral("leasing-select-property"));
    ASSERT_NE(choose, nullptr);
    ASSERT_TRUE(choose->isEnabled());
    struct EnabledWatch : QObject {
        bool disabled = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::EnabledChange && !static_cast<QWidget *>(watched)->isEnabled())
                disabled = true;
            return false;
        }
    } watch;
    choose->installEventFilter(&watch);
    ASSERT_TRUE(clickObject(QStringLiteral("propertySave")));
    EXPECT_TRUE(watch.disabled);
    ASSERT_TRUE(waitUntil(
        [&] {
            return workspace() && !workspace()->propertyId().isEmpty() && workspace()->selectedIndex() == 1;
        },
        15s));
    const QString created = workspace()->propertyId();
    const auto stored
        = runTask(m_registry.get<properties::PropertyRepository>()->getPropertiesByUserId(*user(), false));
    ASSERT_TRUE(stored.has_value());
    const auto found = std::ranges::find_if(
        *stored, [&](const properties::Property &p) { return p.propertyId == created; });
    ASSERT_NE(found, stored->end());
    EXPECT_EQ(found->propertyName, QStringLiteral("Megenagna Tower"));
    EXPECT_EQ(found->propertyType, QStringLiteral("building"));
    EXPECT_EQ(workspace()->propertyType(), core::PropertyType::building);
}

// The asset page of a property's workspace offers the choice of another property, which opens on
// its tenant tab; changes typed and not saved are lost only once the user agreed.
TEST_F(LeaseWorkspaceWindowTest, TheAssetPageOpensAnotherPropertyChosenOnItsTenantTab)
{
    router().go(QStringLiteral("/tabview"),
        QVariantMap {{QStringLiteral("propertyId"), m_site},
            {QStringLiteral("propertyType"), QStringLiteral("site")}});
    settle();
    ASSERT_NE(workspace(), nullptr);
    QAbstractButton *choose = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            choose = object<QAbstractButton>(QStringLiteral("leasing-select-property"));
            return choose && choose->isVisible() && choose->text().contains(QStringLiteral("Bole Site"));
        },
        15s));
    // A name typed and not saved: the choice asks first, and Cancel keeps the site and the name.
    QWidget *name = object<QWidget>(QStringLiteral("property_name"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(typeInto(name, QStringLiteral(" East")));
    choose->click();
    ASSERT_NO_FATAL_FAILURE(pickRoom102());
    ASSERT_TRUE(waitFor(QStringLiteral("Discard")));
    ASSERT_TRUE(click(QStringLiteral("Cancel")));
    settle();
    EXPECT_EQ(workspace()->propertyId(), m_site);
    name = object<QWidget>(QStringLiteral("property_name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->findChild<QLineEdit *>()->text(), QStringLiteral("Bole Site East"));
    // Discard lets the chosen property open.
    object<QAbstractButton>(QStringLiteral("leasing-select-property"))->click();
    ASSERT_NO_FATAL_FAILURE(pickRoom102());
    ASSERT_TRUE(click(QStringLiteral("Discard")));
    ASSERT_TRUE(waitUntil([&] { return workspace() && workspace()->propertyId() == m_room102; }, 15s));
    EXPECT_EQ(workspace()->selectedIndex(), 1);
    EXPECT_GT(workspace()->generation(), 0);
}

// The guided setup's workspace hands the property chosen on its asset page to the guide, which goes
// on with it at the tenant step, its progress kept, instead of opening it inside the workspace.
TEST_F(LeaseWorkspaceWindowTest, TheGuidedSetupGoesOnWithThePropertyChosenInItsWorkspace)
{
    core::PreferencesStore &preferences = *m_registry.get<core::PreferencesStore>();
    const QString progress = QStringLiteral("property_setup_v1_") + m_userId + QLatin1Char('_') + m_userId;
    preferences.setString(progress,
        QStringLiteral(R"({"step":2,"roomId":"%1","propertyType":"site","attempted":false})").arg(m_site));
    router().go(QStringLiteral("/property-setup"));
    settle();
    const auto guided = [&](const QString &id) {
        auto *pane = object<QWidget>(QStringLiteral("guided-workspace-") + id);
        return pane && pane->isVisible() ? pane : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return guided(m_site) != nullptr; }, 15s)) << names().toStdString();
    QAbstractButton *choose = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            choose = object<QAbstractButton>(QStringLiteral("leasing-select-property"));
            return choose && choose->isVisible();
        },
        15s));
    choose->click();
    ASSERT_NO_FATAL_FAILURE(pickRoom102());
    ASSERT_TRUE(waitUntil([&] { return guided(m_room102) != nullptr; }, 15s)) << names().toStdString();
    EXPECT_EQ(guided(m_site), nullptr);
    QWidget *pane = guided(m_room102);
    auto *shown = qobject_cast<leasing::TabViewWrapper *>(pane)
        ? qobject_cast<leasing::TabViewWrapper *>(pane)
        : pane->findChild<leasing::TabViewWrapper *>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->propertyId(), m_room102);
    EXPECT_EQ(shown->selectedIndex(), 1) << "the tenant step";
    const QString kept = preferences.getString(progress).value_or(QString());
    EXPECT_TRUE(kept.contains(QStringLiteral(R"("step":3)"))) << kept.toStdString();
    EXPECT_TRUE(kept.contains(m_room102)) << kept.toStdString();
}

// The asset page's choice of property names the property as stored now: a rename made elsewhere
// reaches it while the page is shown, and the name the user is typing stays in its field.
TEST_F(LeaseWorkspaceWindowTest, TheAssetPagesChoiceNamesThePropertyAsRenamedElsewhere)
{
    router().go(QStringLiteral("/tabview"),
        QVariantMap {{QStringLiteral("propertyId"), m_site},
            {QStringLiteral("propertyType"), QStringLiteral("site")}});
    settle();
    const auto chooserSays = [&](const QString &name) {
        auto *choose = object<QAbstractButton>(QStringLiteral("leasing-select-property"));
        return choose && choose->isVisible() && choose->text() == name;
    };
    ASSERT_TRUE(waitUntil([&] { return chooserSays(QStringLiteral("Bole Site")); }, 15s));
    QWidget *name = object<QWidget>(QStringLiteral("property_name"));
    ASSERT_NE(name, nullptr);
    ASSERT_TRUE(typeInto(name, QStringLiteral(" East")));

    auto repository = m_registry.get<properties::PropertyRepository>();
    const auto all = runTask(repository->getPropertiesByUserId(*user(), false));
    ASSERT_TRUE(all.has_value());
    const auto site
        = std::ranges::find_if(*all, [&](const properties::Property &p) { return p.propertyId == m_site; });
    ASSERT_NE(site, all->end());
    properties::Property renamed = *site;
    renamed.propertyName = QStringLiteral("Bole Centre");
    ASSERT_TRUE(runTask(repository->editProperty(renamed)).has_value());
    // As the property controller does after its writes.
    core::DataChangeNotifier::instance().notify(core::DataType::property);
    EXPECT_TRUE(waitUntil([&] { return chooserSays(QStringLiteral("Bole Centre")); }, 15s))
        << object<QAbstractButton>(QStringLiteral("leasing-select-property"))->text().toStdString();
    const auto typed = [&] {
        QWidget *field = object<QWidget>(QStringLiteral("property_name"));
        auto *edit = field ? field->findChild<QLineEdit *>() : nullptr;
        return edit ? edit->text() : QString();
    };
    EXPECT_TRUE(waitUntil([&] { return typed() == QStringLiteral("Bole Site East"); }, 15s))
        << typed().toStdString();

    // The name typed saved here: the choice names the property so at once.
    ASSERT_TRUE(clickObject(QStringLiteral("propertySave")));
    EXPECT_TRUE(waitUntil([&] { return chooserSays(QStringLiteral("Bole Site East")); }, 15s))
        << object<QAbstractButton>(QStringLiteral("leasing-select-property"))->text().toStdString();
}

// A top-level property's workspace rail lists its owners among its sections: each entry opens its
// tab, and a tab chosen on the page marks its entry.
TEST_F(LeaseWorkspaceWindowTest, ATopLevelPropertysRailOpensItsOwnersAndRentalTerms)
{
    m_window->resize(1600, 900);
    router().go(QStringLiteral("/tabview"),
        QVariantMap {{QStringLiteral("propertyId"), m_site},
            {QStringLiteral("propertyType"), QStringLiteral("site")}});
    settle();
    ASSERT_NE(workspace(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return workspace()->usesRail(); }, 5s));
    properties::PropertyDetailsPage *details = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            details = object<properties::PropertyDetailsPage>(QStringLiteral("propertyDetailsPage"));
            return details && details->showsTabs();
        },
        15s));
    if (!workspace()->assetGroupOpen()) {
        ASSERT_TRUE(click(QStringLiteral("Asset")));
    }
    ASSERT_TRUE(waitUntil([&] { return workspace()->assetGroupOpen(); }, 5s));
    using Tab = properties::PropertyDetailsPage::Tab;
    ASSERT_TRUE(click(QStringLiteral("Owners")));
    ASSERT_TRUE(waitUntil([&] { return details->selectedTab() == Tab::owners; }, 5s));
    ASSERT_TRUE(click(QStringLiteral("Rental terms")));
    ASSERT_TRUE(waitUntil([&] { return details->selectedTab() == Tab::rentalTerms; }, 5s));
    details->selectTab(Tab::issues);
    const auto railMarks = [&](const QString &objectName) {
        auto *entry = object<core::AppRailButton>(objectName);
        return entry && entry->isSelected();
    };
    EXPECT_TRUE(waitUntil([&] { return railMarks(QStringLiteral("workspace-asset-2")); }, 5s));
}

// Every control a user acts on across the program's pages, with seeded data, tells a screen reader
// what it is and is reached by Tab; nothing Tab stops at is silent.
TEST_F(LeaseWorkspaceWindowTest, EveryControlOnThePagesHasANameAndAKeyboardPath)
{
    m_window->resize(1600, 900);
    ControlSurvey survey(*m_window, [&] { settle(); });
    for (const char *location : {"/home", "/reminders", "/tenants", "/settings", "/backup", "/backup/import",
             "/team-management", "/help-support", "/edit-profile", "/tenants/new", "/properties/new"}) {
        router().go(QString::fromLatin1(location));
        survey.look(QString::fromLatin1(location));
    }
    // A phone's width: the bottom bar and the pages' narrow layouts.
    m_window->resize(420, 860);
    for (const char *location : {"/home", "/reminders", "/tenants", "/settings", "/properties"}) {
        router().go(QString::fromLatin1(location));
        survey.look(QStringLiteral("narrow ") + QString::fromLatin1(location));
    }
    m_window->resize(1600, 900);
    router().go(QStringLiteral("/properties"));
    settle();
    survey.look(QStringLiteral("catalogue"));
    for (const QString &level :
        {QStringLiteral("Bole Site"), QStringLiteral("Tower A"), QStringLiteral("1st Floor")}) {
        openRow(level);
        survey.look(QStringLiteral("catalogue ") + level);
    }
    openRoom(QStringLiteral("103"), 3, false);
    const QStringList tabs {
        QStringLiteral("asset"), QStringLiteral("tenant"), QStringLiteral("lease"), QStringLiteral("ledger")};
    for (int tab = 0; tab < int(tabs.size()); ++tab) {
        workspace()->showTab(tab);
        survey.look(QStringLiteral("workspace ") + tabs[tab]);
    }
    survey.report();
}

// The sheets, dialogs and menus a landlord opens, each reached as a user reaches it, tell a screen
// reader what their controls are and are walked by Tab.
TEST_F(LeaseWorkspaceWindowTest, EveryControlOnTheSheetsAndDialogsHasANameAndAKeyboardPath)
{
    ASSERT_NO_FATAL_FAILURE(seedLateFeeAndExpense());
    m_window->resize(1600, 900);
    ControlSurvey survey(*m_window, [&] { settle(); });
    const auto go = [&](const QString &location) {
        return [this, location] {
            router().go(location);
            settle();
        };
    };
    const auto ledger = [&] { openRoom(QStringLiteral("103"), 3, false); };
    const auto ledgerOf104 = [&] { openRoom(QStringLiteral("104"), 3, false); };
    // The shown control whose name starts so, clicked.
    const auto clickStarting = [&](const QString &start) {
        QString found;
        waitUntil(
            [&] {
                for (QWidget *widget : shown<QWidget>())
                    if (nameOf(widget).startsWith(start) && widget->isEnabled())
                        found = nameOf(widget);
                return !found.isEmpty();
            },
            15s);
        return click(found.isEmpty() ? start : found);
    };
    const auto clicks = [&](QStringList names) {
        return [&, names] {
            for (const QString &name : names)
                if (!click(name))
                    return false;
            return true;
        };
    };
    struct Sheet {
        QString name;
        std::function<void()> reach;
        std::function<bool()> open;
    };
    const std::vector<Sheet> sheets {
        {QStringLiteral("record payment"), ledger, clicks({QStringLiteral("Record Payment")})},
        {QStringLiteral("record payment on a day of its own"), ledger,
            [&] {
                return click(QStringLiteral("Record Payment"))
                    && clickStarting(QStringLiteral("Select Custom Date"))
                    && waitFor(QStringLiteral("Payment Date"));
            }},
        {QStringLiteral("the payment's day"), ledger,
            [&] {
                return click(QStringLiteral("Record Payment"))
                    && clickStarting(QStringLiteral("Select Custom Date"))
                    && key(QStringLiteral("Payment Date"), Qt::Key_Space)
                    && waitUntil(
                        [] {
                            QWidget *focus = QApplication::focusWidget();
                            return focus && qobject_cast<core::CalendarMonthGrid *>(focus->parentWidget());
                        },
                        10s);
            }},
        {QStringLiteral("payment details"), ledger,
            [&] { return clickStarting(QStringLiteral("Payment Details: Paid")); }},
        {QStringLiteral("contract actions"), ledger, clicks({QStringLiteral("Actions")})},
        {QStringLiteral("rent terms"), ledger,
            [&] { return clickStarting(QStringLiteral("Edit agreement: ")); }},
        {QStringLiteral("ledger reports"), ledger, clicks({QStringLiteral("Reports")})},
        {QStringLiteral("deposit"), ledger,
            clicks({QStringLiteral("Expenses & deposit"), QStringLiteral("Record deposit received")})},
        {QStringLiteral("dashboard reports"), go(QStringLiteral("/home")),
            clicks({QStringLiteral("Reports")})},
        {QStringLiteral("report downloads"), go(QStringLiteral("/home")),
            clicks({QStringLiteral("Reports"), QStringLiteral("Download report")})},
        {QStringLiteral("report properties"), go(QStringLiteral("/home")),
            [&] {
                return clicks({QStringLiteral("Reports"), QStringLiteral("Download report"),
                           QStringLiteral("Monthly report (PDF)")})()
                    && waitFor(QStringLiteral("Select properties"), 30s);
            }},
        {QStringLiteral("tax preview"), go(QStringLiteral("/home")),
            [&] {
                // The tax report is the menu's first entry, which takes the focus as it opens.
                return key(QStringLiteral("Reports"), Qt::Key_Space)
                    && waitUntil(
                        [] {
                            QWidget *focus = QApplication::focusWidget();
                            return focus && nameOf(focus) == QStringLiteral("Tax report");
                        },
                        10s)
                    && keyToFocus(Qt::Key_Return) && waitFor(QStringLiteral("Select properties"), 30s)
                    && click(QStringLiteral("Confirm")) && click(QStringLiteral("Calculate & Preview Tax"))
                    && waitFor(QStringLiteral("Generate PDF"), 60s);
            }},
        {QStringLiteral("send"), go(QStringLiteral("/properties")), clicks({QStringLiteral("Send")})},
        {QStringLiteral("receive"), go(QStringLiteral("/properties")), clicks({QStringLiteral("Receive")})},
        {QStringLiteral("advanced filters"), go(QStringLiteral("/properties")),
            clicks({QStringLiteral("Advanced Filters")})},
        {QStringLiteral("card menu"), go(QStringLiteral("/properties")),
            clicks({QStringLiteral("More actions for 102")})},
        {QStringLiteral("add choices"), go(QStringLiteral("/properties")),
            clicks({QStringLiteral("Add Room")})},
        {QStringLiteral("bulk rooms"), go(QStringLiteral("/properties")),
            [&] {
                return click(QStringLiteral("Add Room"))
                    && clickStarting(QStringLiteral("Create Multiple Rooms"));
            }},
        {QStringLiteral("tenant form"), go(QStringLiteral("/properties")),
            [&] {
                // The free room's card asks for its tenant; the tenant tab it opens offers the form.
                if (!click(QStringLiteral("Add Tenant")))
                    return false;
                settle();
                return !named(QStringLiteral("Add Tenant")) || click(QStringLiteral("Add Tenant"));
            }},
        {QStringLiteral("new room"), go(QStringLiteral("/properties")),
            [&] {
                return click(QStringLiteral("Add Room")) && clickStarting(QStringLiteral("Add Single Room"));
            }},
        {QStringLiteral("extend the contract"), ledger,
            [&] { return click(QStringLiteral("Actions")) && clickStarting(QStringLiteral("Extend")); }},
        {QStringLiteral("late fee settlement"), ledgerOf104,
            [&] {
                // The first month paid today with its fee left owed, then the fee settled.
                return click(QStringLiteral("Record Payment")) && clickStarting(QStringLiteral("Today, "))
                    && click(QStringLiteral("Add fee owed")) && click(QStringLiteral("Confirm payment"))
                    && waitUntil([&] { return !named(QStringLiteral("Confirm payment")); }, 15s)
                    && steady(QStringLiteral("Payment Details: Paid · Late"))
                    && click(QStringLiteral("Payment Details: Paid · Late"))
                    && clickStarting(QStringLiteral("Settle late fee: "));
            }},
        {QStringLiteral("who paid the expense"), ledgerOf104,
            [&] {
                return click(QStringLiteral("Expenses & deposit"))
                    && clickStarting(QStringLiteral("Broken window, "));
            }},
        {QStringLiteral("restore"), go(QStringLiteral("/backup")), clicks({QStringLiteral("Replace All")})},
        {QStringLiteral("theme colour"), go(QStringLiteral("/settings")),
            clicks({QStringLiteral("Theme Color")})},
        {QStringLiteral("new owner"), go(QStringLiteral("/owners")), clicks({QStringLiteral("Add Owner")})},
        {QStringLiteral("new expense"), go(QStringLiteral("/expenses")),
            clicks({QStringLiteral("Add Expense")})},
    };
    for (const Sheet &sheet : sheets) {
        SCOPED_TRACE(sheet.name.toStdString());
        sheet.reach();
        if (sheet.open())
            survey.look(sheet.name);
        else
            ADD_FAILURE() << "not opened: " << names().toStdString();
        closeSheets();
    }
    survey.report();
}

// The toasts put on screen while it lives, in order.
class ToastsShown : public QObject {
public:
    ToastsShown() { qApp->installEventFilter(this); }
    ~ToastsShown() override { qApp->removeEventFilter(this); }
    QStringList said() const { return m_said; }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            if (auto *toast = qobject_cast<core::ToastCard *>(watched))
                m_said << toast->message();
        return false;
    }

private:
    QStringList m_said;
};

// A property deleted after the picker listed it opens nothing: the asset page says the room is gone
// and stays on its own property.
TEST_F(LeaseWorkspaceWindowTest, APropertyDeletedSinceThePickerListedItIsNotOpened)
{
    router().go(QStringLiteral("/tabview"),
        QVariantMap {{QStringLiteral("propertyId"), m_site},
            {QStringLiteral("propertyType"), QStringLiteral("site")}});
    settle();
    ASSERT_NE(workspace(), nullptr);
    QAbstractButton *choose = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            choose = object<QAbstractButton>(QStringLiteral("leasing-select-property"));
            return choose && choose->isVisible() && choose->text().contains(QStringLiteral("Bole Site"));
        },
        15s));
    ToastsShown toasts;
    choose->click();
    const QString picker = QStringLiteral("Properties to choose from");
    for (const QString &level :
        {QStringLiteral("Bole Site"), QStringLiteral("Tower A"), QStringLiteral("1st Floor")})
        ASSERT_TRUE(enterRow(picker, level)) << rows(picker).join(", ").toStdString();
    ASSERT_TRUE(waitUntil([&] { return rows(picker).size() == 3; }, 15s))
        << rows(picker).join(", ").toStdString();
    ASSERT_TRUE(runTask(m_registry.get<properties::PropertyRepository>()->deleteProperty(m_room102, false)));
    ASSERT_TRUE(enterRow(picker, QStringLiteral("102")));
    const QString gone = SlangUtils::tr(QStringLiteral("setupRoomUnavailable"));
    EXPECT_EQ(
        gone, QStringLiteral("This room is no longer available. Review your properties before continuing."));
    ASSERT_TRUE(waitUntil([&] { return toasts.said().contains(gone); }, 15s))
        << toasts.said().join(QStringLiteral(" | ")).toStdString();
    settle();
    EXPECT_EQ(workspace()->propertyId(), m_site);
    EXPECT_EQ(workspace()->selectedIndex(), 0);
}

// A Receive that reaches no backend says so once, in the user's words, after its progress toast.
TEST_F(LeaseWorkspaceWindowTest, AReceiveWithoutTheBackendSaysSoOnce)
{
    router().go(QStringLiteral("/properties"));
    settle();
    ASSERT_TRUE(waitFor(QStringLiteral("Receive")));
    m_server.reset();
    ToastsShown toasts;
    ASSERT_TRUE(click(QStringLiteral("Receive")));
    // The question's own Receive, made after the page's.
    ASSERT_TRUE(click(QStringLiteral("Receive")));
    const QString offline = SlangUtils::tr(QStringLiteral("cloudReceiveOffline"));
    ASSERT_TRUE(waitUntil([&] { return toasts.said().contains(offline); }, 30s))
        << toasts.said().join(QStringLiteral(" | ")).toStdString();
    // Whatever else would follow has had its turn.
    waitUntil([] { return false; }, 1500ms);
    EXPECT_EQ(toasts.said(), (QStringList {SlangUtils::tr(QStringLiteral("cloudReceiving")), offline}))
        << toasts.said().join(QStringLiteral(" | ")).toStdString();
}

// A Receive reads the leases again from the backend and tells the pages that follow them, whatever
// page is shown when the refresh ends.
TEST_F(LeaseWorkspaceWindowTest, AReceiveTellsTheLeasePagesOfTheLeasesItRead)
{
    router().go(QStringLiteral("/properties"));
    settle();
    ASSERT_TRUE(waitFor(QStringLiteral("Receive")));
    bool leasesNoticed = false;
    const core::Subscription notices = core::DataChangeNotifier::instance().batchStream().subscribe(
        [&](const core::DataChangeBatch &batch) {
            leasesNoticed = leasesNoticed
                || (batch.affects(core::DataType::lease)
                    && batch.source == QStringLiteral("lease-remote-fetch"));
        });
    ASSERT_TRUE(click(QStringLiteral("Receive")));
    ASSERT_TRUE(click(QStringLiteral("Receive")));
    router().go(QStringLiteral("/home"));
    EXPECT_TRUE(waitUntil([&] { return leasesNoticed; }, 30s));
}

// The dashboard's financial summary opens the period's reminders from the keyboard as by a click.
TEST_F(LeaseWorkspaceWindowTest, TheFinancialSummaryOpensItsRemindersByKeyboard)
{
    router().go(QStringLiteral("/home"));
    settle();
    ASSERT_TRUE(waitFor(QStringLiteral("Monthly Financial Summary"))) << names().toStdString();
    ASSERT_TRUE(tabTo(QStringLiteral("Monthly Financial Summary"), false, 120));
    ASSERT_TRUE(keyToFocus(Qt::Key_Space));
    settle();
    EXPECT_EQ(router().location(), QStringLiteral("/reminders"));
}

// A room with its tenant: the lease is created with money refused until it reads one way, a PDF
// contract attached, then extended and renewed, and the renewal deleted before any rent came in.
TEST_F(LeaseWorkspaceWindowTest, ALandlordLeasesARoomExtendsRenewsAndDeletesTheRenewal)
{
    openRoom(QStringLiteral("101"));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::create));
    ASSERT_TRUE(waitUntil([&] { return leasePage()->rentalTerms().policy.has_value(); }, 10s));
    EXPECT_NE(named<QAbstractButton>(QStringLiteral("Customize terms")), nullptr);
    screens(QStringLiteral("lease-new"));
    // The asset tab is the room's own page; the lease tab keeps its state meanwhile.
    ASSERT_TRUE(click(QStringLiteral("Asset")));
    ASSERT_TRUE(waitUntil(
        [&] {
            auto *title = object<QLabel>(QStringLiteral("propertyDetailsTitle"));
            return title && title->text().contains(QStringLiteral("101"));
        },
        15s));
    EXPECT_EQ(workspace()->selectedIndex(), 0);
    // The wide window's rail lists the page's sections and opens the one chosen, in place of the
    // page's own tab strip.
    auto *details = object<properties::PropertyDetailsPage>(QStringLiteral("propertyDetailsPage"));
    ASSERT_NE(details, nullptr);
    m_window->resize(1600, 900);
    ASSERT_TRUE(waitUntil([&] { return workspace()->usesRail(); }, 5s));
    // The asset entry unfolds the sections of the shown asset tab.
    ASSERT_FALSE(workspace()->assetGroupOpen());
    ASSERT_TRUE(click(QStringLiteral("Asset")));
    ASSERT_TRUE(waitUntil([&] { return workspace()->assetGroupOpen(); }, 5s));
    ASSERT_TRUE(click(QStringLiteral("Rental terms")));
    ASSERT_TRUE(waitUntil(
        [&] { return details->selectedTab() == properties::PropertyDetailsPage::Tab::rentalTerms; }, 5s));
    // Chosen in the rail, the page jumps there.
    EXPECT_FALSE(details->findChild<properties::PropertyDetailsPager *>()->isSliding());
    EXPECT_EQ(object<QWidget>(QStringLiteral("asset-property-tab-scroll-hint")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("Property")));
    ASSERT_TRUE(waitUntil(
        [&] { return details->selectedTab() == properties::PropertyDetailsPage::Tab::property; }, 5s));
    if (!screensFolder().isEmpty()) {
        ScreenOptions wide;
        wide.wideSize = QSize(1600, 900);
        EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("workspace-asset-rail"), wide).isEmpty());
        m_window->resize(1600, 900);
        settle();
    }
    m_window->resize(1280, 720);
    ASSERT_TRUE(waitUntil([&] { return !workspace()->usesRail(); }, 5s));
    screens(QStringLiteral("workspace-asset"));
    ASSERT_TRUE(click(QStringLiteral("Lease")));
    EXPECT_EQ(workspace()->selectedIndex(), 2);
    screens(
        QStringLiteral("lease-new-terms"), [&] { scrollLeasePageTo(QStringLiteral("leaseRentalTerms")); });

    auto *mode = object<core::CraftedSegmentedToggle>(QStringLiteral("leaseDurationMode"));
    ASSERT_NE(mode, nullptr);
    QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(0).center().toPoint());
    drainEvents();
    ASSERT_TRUE(pickDropdownEntry(
        named<core::CraftedDropdownField>(QStringLiteral("Year")), QStringLiteral("1 Year")));
    drainEvents();
    ASSERT_TRUE(type(QStringLiteral("Payment Frequency"), QStringLiteral("1")));
    // A comma that cannot separate thousands is refused beside the field; nothing is written.
    ASSERT_TRUE(type(QStringLiteral("Rent Amount per Period"), QStringLiteral("1234,50")));
    ASSERT_TRUE(click(QStringLiteral("Create")));
    auto *rent = object<core::CraftedTextFormField>(QStringLiteral("leaseRentPrice"));
    ASSERT_NE(rent, nullptr);
    EXPECT_EQ(rent->errorText(),
        QStringLiteral(
            "Use a point for decimals and commas only between groups of three digits, like 1,234.50."));
    EXPECT_TRUE(contractsOf(m_room101).empty());
    screens(QStringLiteral("lease-new-duration"));

    ASSERT_TRUE(type(QStringLiteral("Rent Amount per Period"), QStringLiteral("1,234.5")));
    ASSERT_TRUE(click(QStringLiteral("Add contract document")));
    ASSERT_TRUE(waitUntil([&] { return leasePage()->draft().contractFile.has_value(); }, 5s));
    EXPECT_TRUE(leasePage()->draft().contractFileIsPdf);
    ASSERT_TRUE(click(QStringLiteral("Create")));
    // Created: the workspace moves on to the ledger.
    ASSERT_TRUE(
        waitUntil([&] { return !contractsOf(m_room101).empty() && workspace()->selectedIndex() == 3; }, 15s));
    const store::Contract created = contractsOf(m_room101).front();
    ASSERT_TRUE(created.governmentContractUrl);
    EXPECT_TRUE(created.governmentContractUrl->endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive));
    // Stored with its rental terms as they stood on the form.
    EXPECT_TRUE(created.rentalTermsJson.has_value());
    const auto agreements = store::VadarRepository::instance().get<store::Agreement>(
        store::StoreQuery::where(QStringLiteral("contractId"), *created.contractId));
    ASSERT_EQ(agreements.size(), 1u);
    EXPECT_EQ(agreements.front().rentPrice, 1234.5);
    EXPECT_EQ(core::EthiopianCalendarService::calculateMonthsBetween(
                  *created.contractStartDate, *created.contractEndDate),
        12);

    ASSERT_TRUE(click(QStringLiteral("Lease")));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::edit));
    EXPECT_EQ(named<QLineEdit>(QStringLiteral("Rent Amount per Period"))->text(), QStringLiteral("1,234.5"));
    EXPECT_EQ(object<QWidget>(QStringLiteral("leaseDueNow"))->accessibleName(),
        QStringLiteral("Due now 1,234.5 ETB"));
    EXPECT_EQ(named<core::CraftedDropdownField>(QStringLiteral("Year"))->value().toInt(), 1);
    // A phone-wide window scrolls the saved lease up and down only.
    m_window->resize(400, 800);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto *scroll : leasePage()->findChildren<QScrollArea *>(QStringLiteral("leasePageScroll")))
                if (scroll->isVisible())
                    return scroll->horizontalScrollBar()->maximum() == 0;
            return false;
        },
        5s));
    m_window->resize(1280, 720);
    screens(QStringLiteral("lease-active"));
    screens(
        QStringLiteral("lease-active-terms"), [&] { scrollLeasePageTo(QStringLiteral("leaseRentalTerms")); });
    // The stored PDF previewed over the window, and closed again.
    ASSERT_TRUE(click(QStringLiteral("Preview contract document")));
    auto *preview = object<leasing::ContractPreviewDialog>(QStringLiteral("contractPreview"));
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->titleText(), QStringLiteral("Contract PDF"));
    screens(QStringLiteral("lease-contract-preview"));
    ASSERT_TRUE(click(QStringLiteral("Close")));
    EXPECT_EQ(object<leasing::ContractPreviewDialog>(QStringLiteral("contractPreview")), nullptr);

    // Extended to 24 months in total, chosen in years and months; no length is refused beside them.
    ASSERT_TRUE(click(QStringLiteral("Extend")));
    auto *sheet = object<QWidget>(QStringLiteral("extendContractSheet"));
    ASSERT_NE(sheet, nullptr);
    const auto sheetDropdown = [&](const QString &name) {
        for (auto *field : sheet->findChildren<core::CraftedDropdownField *>())
            if (field->accessibleName() == name && field->isVisible())
                return field;
        return static_cast<core::CraftedDropdownField *>(nullptr);
    };
    screens(QStringLiteral("lease-extend"));
    const WindowDriver inSheet([sheet] { return QList<QWidget *> {sheet}; });
    ASSERT_TRUE(pickDropdownEntry(sheetDropdown(QStringLiteral("Year")), QStringLiteral("Not Set")));
    ASSERT_TRUE(inSheet.click(QStringLiteral("Extend")));
    auto *refusal = object<QLabel>(QStringLiteral("extendMonthsError"));
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->text(), QStringLiteral("Select a duration."));
    ASSERT_TRUE(pickDropdownEntry(sheetDropdown(QStringLiteral("Year")), QStringLiteral("2 Years")));
    EXPECT_FALSE(refusal->isVisible());
    ASSERT_TRUE(inSheet.click(QStringLiteral("Extend")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = contractsOf(m_room101);
            return rows.size() == 1 && rows.front().contractEndDate
                && core::EthiopianCalendarService::calculateMonthsBetween(
                       *rows.front().contractStartDate, *rows.front().contractEndDate)
                == 24;
        },
        15s));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::edit));

    // Renewed from the day after its end: the first month is due today, so the landlord confirms
    // going on without collecting it.
    ASSERT_TRUE(click(QStringLiteral("Renew")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Renew")));
    ASSERT_TRUE(click(QStringLiteral("Renew")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Confirm")));
    ASSERT_TRUE(click(QStringLiteral("Confirm")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Continue without collecting")));
    ASSERT_TRUE(click(QStringLiteral("Continue without collecting")));
    ASSERT_TRUE(waitUntil([&] { return contractsOf(m_room101).size() == 2; }, 15s));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::edit));
    const auto both = contractsOf(m_room101);
    const auto renewal
        = std::ranges::find_if(both, [](const store::Contract &c) { return !c.contractEndedOn; });
    ASSERT_NE(renewal, both.end());
    EXPECT_EQ(leasePage()->contract()->contractId, renewal->contractId);
    EXPECT_EQ(core::EthiopianCalendarService::calculateMonthsBetween(
                  *renewal->contractStartDate, *renewal->contractEndDate),
        24);

    // No rent on it yet: it may be deleted, which brings back a new lease.
    ASSERT_TRUE(click(QStringLiteral("Delete Contract")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Delete")));
    ASSERT_TRUE(click(QStringLiteral("Delete")));
    ASSERT_TRUE(waitUntil([&] { return contractsOf(m_room101).size() == 1; }, 15s));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::create));
}

// A lease past its end with rent owed: terminated after the review of the unpaid months and the
// overstay fee recorded for the tenant; a room without a tenant asks for one first.
TEST_F(LeaseWorkspaceWindowTest, AnOverdueLeaseIsTerminatedWithItsOverstayFee)
{
    openRoom(QStringLiteral("103"), 3);
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::edit));
    EXPECT_EQ(object<QWidget>(QStringLiteral("leaseDueNow"))->accessibleName(),
        QStringLiteral("Due now 33,000 ETB"));
    // Rent was collected: the start is fixed and the end action terminates.
    EXPECT_EQ(named<QAbstractButton>(QStringLiteral("Delete Contract")), nullptr);
    screens(QStringLiteral("lease-overdue"));
    ASSERT_TRUE(click(QStringLiteral("Terminate")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Finish")));
    ASSERT_TRUE(click(QStringLiteral("Finish")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Continue without collecting")));
    // The review of the unpaid months follows a change of language and theme while open.
    applyScreenVariant({.dark = true, .amharic = true});
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("ሳይሰበስቡ ይቀጥሉ"))) << names().toStdString();
    auto *review = object<QWidget>(QStringLiteral("outstandingRentReview"));
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(
        core::CraftedModal::of(review)->surface()->accessibleName(), QStringLiteral("ያልተከፈለ ኪራይን ይገምግሙ"));
    auto *subtitle
        = core::CraftedModal::of(review)->surface()->findChild<QLabel *>(QStringLiteral("subtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), SlangUtils::tr(QStringLiteral("reviewOutstandingRentDescription")));
    applyScreenVariant({});
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Continue without collecting")));
    screens(QStringLiteral("lease-ending"));
    ASSERT_TRUE(click(QStringLiteral("Continue without collecting")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Collect & Terminate")));
    // The days past the end and their charge as tiles; who pays, as the contract's finances allow.
    auto *days = object<leasing::LeaseOutstandingMetric>(QStringLiteral("overstayDays"));
    ASSERT_NE(days, nullptr);
    EXPECT_TRUE(days->value().endsWith(QStringLiteral(" Days"))) << days->value().toStdString();
    auto *charge = object<leasing::LeaseOutstandingMetric>(QStringLiteral("overstayFeeAmount"));
    ASSERT_NE(charge, nullptr);
    EXPECT_TRUE(charge->value().endsWith(QStringLiteral(" ETB"))) << charge->value().toStdString();
    ASSERT_TRUE(click(QStringLiteral("Add fee owed")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Save Changes")));
    // The open sheet follows a change of language and theme and keeps the choice made in it.
    const auto recordReads = [&](const QString &text) {
        return waitUntil([&] {
            auto *record = object<QAbstractButton>(QStringLiteral("recordOverstayFee"));
            return record && record->accessibleName() == text;
        });
    };
    applyScreenVariant({.dark = true, .amharic = true});
    EXPECT_TRUE(recordReads(QStringLiteral("ለውጦቹን አስቀምጥ")));
    auto *sheet = object<QWidget>(QStringLiteral("overstayFeeSheet"));
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(core::CraftedModal::of(sheet)->surface()->accessibleName(), QStringLiteral("የተጨማሪ ቆይታ ክፍያ"));
    applyScreenVariant({});
    ASSERT_TRUE(recordReads(QStringLiteral("Save Changes")));
    ASSERT_TRUE(click(QStringLiteral("Tenant paid directly")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Collect & Terminate")));
    // In every look the payer chips keep clear of their section's edges.
    screens(QStringLiteral("lease-overstay-fee"), [&] {
        int chips = 0;
        for (auto *chip : shown<QAbstractButton>()) {
            if (!chip->objectName().startsWith(QStringLiteral("funding-")))
                continue;
            ++chips;
            QWidget *section = chip->parentWidget();
            while (section && !qobject_cast<lease::PaymentWorkflowSection *>(section))
                section = section->parentWidget();
            ASSERT_NE(section, nullptr);
            const QRect placed(chip->mapTo(section, QPoint(0, 0)), chip->size());
            EXPECT_GE(placed.left(), 12) << chip->objectName().toStdString();
            EXPECT_GE(section->width() - placed.right() - 1, 12) << chip->objectName().toStdString();
            EXPECT_GE(section->height() - placed.bottom() - 1, 8) << chip->objectName().toStdString();
        }
        EXPECT_EQ(chips, 2);
    });
    ASSERT_TRUE(click(QStringLiteral("Collect & Terminate")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = contractsOf(m_room103);
            return rows.size() == 1 && rows.front().contractEndedOn.has_value();
        },
        15s));
    const auto fees = store::VadarRepository::instance().get<store::Payment>(
        store::StoreQuery::where(QStringLiteral("paymentKind"), QStringLiteral("overstay_fee")));
    ASSERT_EQ(fees.size(), 1u);
    EXPECT_GT(fees.front().paidAmount.value_or(0), 0);
    // The tenant moved out with the lease: the room asks for a tenant before a new lease.
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::noTenant));
    screens(QStringLiteral("lease-ended"));

    openRoom(QStringLiteral("102"));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::noTenant));
    EXPECT_NE(object<QWidget>(QStringLiteral("assignTenantFirst")), nullptr);
    ASSERT_TRUE(click(QStringLiteral("Go to tenant details")));
    EXPECT_EQ(workspace()->selectedIndex(), 1);
}

// New Lease on room 103's ledger, its lease past its end with rent owed: after the question, the
// review of the unpaid months and the overstay fee the lease ends, and the room's workspace opens
// on its tenant tab for the next tenancy; its lease tab asks for a tenant, the ended lease gone.
TEST_F(LeaseWorkspaceWindowTest, NewLeaseFromTheLedgerEndsTheLeaseAndOpensTheRoomForTheNextTenancy)
{
    openRoom(QStringLiteral("103"), 3, false);
    const QPointer<leasing::TabViewWrapper> ledgerWorkspace = workspace();
    // A term past its end offers New Lease on its card, a running one behind its Actions button.
    if (!waitFor<QAbstractButton>(QStringLiteral("New Lease"), 3s)) {
        ASSERT_TRUE(click(QStringLiteral("Actions")));
    }
    ASSERT_TRUE(click(QStringLiteral("New Lease"))) << names().toStdString();
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Create")));
    ASSERT_TRUE(click(QStringLiteral("Create")));
    ASSERT_TRUE(click(QStringLiteral("Continue without collecting"))) << names().toStdString();
    ASSERT_TRUE(click(QStringLiteral("Collect & Terminate"))) << names().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = contractsOf(m_room103);
            return rows.size() == 1 && rows.front().contractEndedOn.has_value();
        },
        15s));
    ASSERT_TRUE(waitUntil(
        [&] { return workspace() && workspace() != ledgerWorkspace && workspace()->selectedIndex() == 1; },
        15s))
        << router().location().toStdString();
    EXPECT_EQ(workspace()->propertyId(), m_room103);
    ASSERT_TRUE(click(QStringLiteral("Lease")));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::noTenant));
    EXPECT_FALSE(leasePage()->contract().has_value()) << "the ended lease is not shown";
    EXPECT_NE(object<QWidget>(QStringLiteral("assignTenantFirst")), nullptr);
}

// Room 103's ledger, opened from the catalogue: a payment recorded from the pinned button moves
// the paid figure by what the store now holds, and the deposit received shows under its tab.
TEST_F(LeaseWorkspaceWindowTest, ALandlordRecordsARentPaymentAndTheLedgerShowsIt)
{
    openRoom(QStringLiteral("103"), 3, false);
    const auto paidOnScreen = [&]() -> QString {
        for (auto *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->accessibleName().startsWith(QStringLiteral("Total paid: ")))
                return label->accessibleName();
        return {};
    };
    ASSERT_TRUE(waitUntil([&] { return paidOnScreen() == QStringLiteral("Total paid: 3,000 ETB"); }, 15s))
        << paidOnScreen().toStdString();
    EXPECT_EQ(storedPaid(m_room103), 3000);

    ASSERT_TRUE(click(QStringLiteral("Record Payment")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Confirm payment")));
    screens(QStringLiteral("window-record-payment"));
    ASSERT_TRUE(click(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(waitUntil([&] { return storedPaid(m_room103) > 3000; }, 15s));
    const QString expected = QStringLiteral("Total paid: ") + lease::rentalAmountText(storedPaid(m_room103))
        + QStringLiteral(" ETB");
    ASSERT_TRUE(waitUntil([&] { return paidOnScreen() == expected; }, 15s))
        << paidOnScreen().toStdString() << " expected " << expected.toStdString();
    screens(QStringLiteral("window-ledger-after-payment"));
}

// The window runs on a registry of its own, not the process's: room 103's Expenses & deposit tab
// loads the contract's deposit from it, and a deposit received in its sheet shows there.
TEST_F(LeaseWorkspaceWindowTest, TheExpensesTabLoadsAndKeepsADepositOnTheWindowsOwnRegistry)
{
    openRoom(QStringLiteral("103"), 3, false);
    const auto figure = [&](const QString &label) -> QString {
        for (auto *shown : m_window->findChildren<QLabel *>())
            if (shown->isVisible() && shown->accessibleName().startsWith(label + QStringLiteral(": ")))
                return shown->accessibleName();
        return {};
    };
    ASSERT_TRUE(click(QStringLiteral("Expenses & deposit")));
    ASSERT_TRUE(waitUntil([&] { return !figure(QStringLiteral("Deposit still held")).isEmpty(); }, 15s))
        << "the Expenses & deposit tab did not load";
    EXPECT_EQ(object<QWidget>(QStringLiteral("contract-finance-loading")), nullptr);
    EXPECT_EQ(figure(QStringLiteral("Deposit received")), QStringLiteral("Deposit received: 0 ETB"));

    ASSERT_TRUE(click(QStringLiteral("Record deposit received")));
    ASSERT_TRUE(waitUntil([&] { return named<QLineEdit>(QStringLiteral("Enter amount")) != nullptr; }, 10s));
    ASSERT_TRUE(type(QStringLiteral("Enter amount"), QStringLiteral("4500")));
    ASSERT_TRUE(click(QStringLiteral("Save Changes")));
    EXPECT_TRUE(waitUntil(
        [&] {
            return figure(QStringLiteral("Deposit received"))
                == QStringLiteral("Deposit received: 4,500 ETB");
        },
        15s))
        << figure(QStringLiteral("Deposit received")).toStdString();
    // The pictures show the tab itself, below the contract's head.
    screens(QStringLiteral("window-ledger-expenses"), [&] {
        auto *list = object<QScrollArea>(QStringLiteral("ledger-scroll"));
        QWidget *tab = nullptr;
        if (list)
            for (auto *label : list->widget()->findChildren<QLabel *>())
                if (label->isVisible()
                    && label->objectName().startsWith(QStringLiteral("contract-depositRequired-")))
                    tab = label;
        if (tab)
            list->verticalScrollBar()->setValue(tab->mapTo(list->widget(), QPoint(0, 0)).y() - 120);
        drainEvents();
    });
}

// A recorded payment may be followed by a house ad over the window: it closes once its countdown
// is over, and the payment is kept.
TEST_F(LeaseWorkspaceWindowTest, ARecordedPaymentMayBeFollowedByAFullWindowAd)
{
    m_server->context().store().putRow(*backend::findTable(QStringLiteral("ads")), QStringLiteral("11"),
        core::OrderedJson {{"id", 11}, {"ad_type", "manual_image"}, {"ad_format", "interstitial"},
            {"title", "Every payment in one place"}, {"platform_target", core::OrderedJson::array({"all"})},
            {"weight", 1}, {"is_active", true}},
        QString());
    openRoom(QStringLiteral("103"), 3, false);
    ASSERT_TRUE(click(QStringLiteral("Record Payment")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(click(QStringLiteral("Confirm payment")));
    QPointer<ads::InterstitialAdViewer> viewer;
    ASSERT_TRUE(waitUntil(
        [&] {
            viewer = m_window->findChild<ads::InterstitialAdViewer *>();
            return viewer && viewer->isVisible();
        },
        15s));
    EXPECT_FALSE(viewer->canClose()) << "not before its countdown";
    // Closed after the countdown, or by the service once it stayed too long.
    ASSERT_TRUE(waitUntil([&] { return !viewer || viewer->canClose(); }, 20s));
    if (viewer)
        QTest::mouseClick(viewer->closeButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] {
        auto *left = m_window->findChild<ads::InterstitialAdViewer *>();
        return !left || !left->isVisible();
    }));
    EXPECT_GT(storedPaid(m_room103), 3000);
}

// A free room gets its tenant on the tenant tab: a blank first name refused beside its field, the
// tenant created with the room (the workspace moves on to the lease), unlinked at once, and chosen
// again from the tenants placed nowhere.
TEST_F(LeaseWorkspaceWindowTest, TheTenantTabCreatesUnlinksAndAssignsARoomsTenant)
{
    openRoom(QStringLiteral("102"));
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::noTenant));
    ASSERT_TRUE(click(QStringLiteral("Go to tenant details")));
    ASSERT_EQ(workspace()->selectedIndex(), 1);
    ASSERT_TRUE(tenantActionReads(QStringLiteral("Add Tenant")));
    screens(QStringLiteral("tenant-details-empty"));
    // Meron is stored with room 102, and the workspace went on to the lease tab.
    const auto placedAndLeasing = [&] {
        return waitUntil(
            [&] {
                const auto rows = tenantsNamed(QStringLiteral("Meron"));
                return rows.size() == 1 && rows.front().propertyId == m_room102
                    && workspace()->selectedIndex() == 2;
            },
            15s);
    };

    ASSERT_TRUE(click(QStringLiteral("Add Tenant")));
    auto *first = object<core::CraftedTextFormField>(QStringLiteral("tenantFirstName"));
    ASSERT_TRUE(waitUntil([&] {
        first = object<core::CraftedTextFormField>(QStringLiteral("tenantFirstName"));
        return first && first->errorText() == QStringLiteral("Tenant first name is required");
    }));
    EXPECT_TRUE(tenantsNamed(QStringLiteral("Meron")).empty());

    ASSERT_TRUE(type(QStringLiteral("First Name"), QStringLiteral("Meron")));
    ASSERT_TRUE(type(QStringLiteral("Phone"), QStringLiteral("0911223344")));
    ASSERT_TRUE(type(QStringLiteral("Business Name"), QStringLiteral("Meron Cafe")));
    ASSERT_TRUE(click(QStringLiteral("Add Tenant")));
    ASSERT_TRUE(placedAndLeasing());
    EXPECT_EQ(tenantsNamed(QStringLiteral("Meron")).front().tenantPhone, QStringLiteral("0911223344"));
    // The lease tab now has a tenant to lease to.
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::create));

    ASSERT_TRUE(click(QStringLiteral("Tenant")));
    ASSERT_TRUE(tenantActionReads(QStringLiteral("Save")));
    EXPECT_EQ(object<QWidget>(QStringLiteral("tenantBusinessChip"))->accessibleName(),
        QStringLiteral("Business Name Meron Cafe"));
    screens(QStringLiteral("tenant-details"));

    ASSERT_TRUE(click(QStringLiteral("Unlink")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = tenantsNamed(QStringLiteral("Meron"));
            return rows.size() == 1 && !rows.front().propertyId;
        },
        15s));
    ASSERT_TRUE(tenantActionReads(QStringLiteral("Add Tenant")));

    // Meron stands among the tenants placed nowhere; chosen, the action assigns her.
    core::CraftedDropdownField *chooser = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            chooser = object<core::CraftedDropdownField>(QStringLiteral("leasing-select-tenant"));
            return chooser && chooser->options().enabled && chooser->optionList().size() >= 2;
        },
        15s));
    ASSERT_TRUE(pickDropdownEntry(chooser, QStringLiteral("Meron · Meron Cafe · 0911223344")));
    ASSERT_TRUE(tenantActionReads(QStringLiteral("Assign Tenant")));
    ASSERT_TRUE(click(QStringLiteral("Assign Tenant")));
    ASSERT_TRUE(placedAndLeasing());
}

// The reminders of room 103's unpaid months: the oldest overdue term paid from its card's Record
// Payment (a second press while it is prepared does nothing), which takes it off the list; then
// the card's other parts: message and call ask first, the card opens its ledger, the avatar the
// tenant's tab, the badge the tenant's editor and a chip of the path its place in the catalogue.
TEST_F(LeaseWorkspaceWindowTest, AnOverdueReminderIsPaidAndOpensItsLedgerAndProperty)
{
    ASSERT_TRUE(click(QStringLiteral("Reminders")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/reminders"));
    // The year's overdue terms, chosen with the keyboard.
    const auto choose = [&](const QString &name, int index) {
        auto *box = named<QComboBox>(name);
        ASSERT_NE(box, nullptr) << name.toStdString();
        box->setFocus();
        while (box->currentIndex() < index)
            QTest::keyClick(box, Qt::Key_Down);
        drainEvents();
    };
    choose(QStringLiteral("Period type"), 1);
    choose(QStringLiteral("Reminder view"), 2);
    // The year of the oldest unpaid month, the one a payment settles first.
    const bool lastYear = QDate::currentDate().addMonths(-12).year() < QDate::currentDate().year();
    if (lastYear) {
        ASSERT_TRUE(click(QStringLiteral("Previous year")));
    }
    QListView *list = nullptr;
    const auto rowsShown = [&] {
        return waitUntil(
            [&] {
                list = named<QListView>(QStringLiteral("Reminders"));
                return list && list->model() && list->model()->rowCount() > 0;
            },
            15s);
    };
    ASSERT_TRUE(rowsShown());
    const int overdue = list->model()->rowCount();
    // The first card chosen by the keyboard, its parts' buttons over it.
    const auto select = [&] {
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Home);
        drainEvents();
    };
    select();
    screens(QStringLiteral("window-reminders-overdue"));
    // The pictures' changes of language and theme read the list again.
    ASSERT_TRUE(rowsShown());
    select();

    ASSERT_TRUE(click(QStringLiteral("Record Payment")));
    EXPECT_FALSE(named<QAbstractButton>(QStringLiteral("Record Payment"))->isEnabled());
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(click(QStringLiteral("Confirm payment")));
    ASSERT_TRUE(waitUntil([&] { return storedPaid(m_room103) > 3000; }, 15s));
    EXPECT_EQ(storedPaid(m_room103), 6000);
    // The paid month leaves the overdue list.
    ASSERT_TRUE(waitUntil([&] { return list->model()->rowCount() == overdue - 1; }, 15s))
        << list->model()->rowCount() << " of " << overdue;
    if (lastYear) {
        ASSERT_TRUE(click(QStringLiteral("Next year")));
    }
    ASSERT_TRUE(rowsShown());

    // The card's parts, each by its button's name; message and call ask before they leave.
    const auto backToReminders = [&] {
        ASSERT_TRUE(click(QStringLiteral("Reminders")));
        settle();
        ASSERT_EQ(router().location(), QStringLiteral("/reminders"));
        ASSERT_TRUE(rowsShown());
        select();
    };
    select();
    ASSERT_TRUE(click(QStringLiteral("Message")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Cancel")));
    ASSERT_TRUE(click(QStringLiteral("Cancel")));
    drainEvents();
    ASSERT_TRUE(click(QStringLiteral("Call")));
    const auto labelShows = [&](const QString &part) {
        for (QLabel *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->text().contains(part))
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return labelShows(QStringLiteral("0911000103")); }, 5s));
    ASSERT_TRUE(click(QStringLiteral("Cancel")));
    drainEvents();
    EXPECT_EQ(router().location(), QStringLiteral("/reminders"));

    // A click on the card away from its buttons opens the ledger.
    const QRect card = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(card.right() - 30, card.top() + 100));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tabview"));
    ASSERT_NE(workspace(), nullptr);
    EXPECT_EQ(workspace()->selectedIndex(), 3);

    backToReminders();
    ASSERT_TRUE(click(QStringLiteral("Tenant Details")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tabview"));
    ASSERT_NE(workspace(), nullptr);
    EXPECT_EQ(workspace()->selectedIndex(), 1);

    backToReminders();
    ASSERT_TRUE(click(QStringLiteral("Edit Tenant")));
    settle();
    EXPECT_TRUE(router().location().startsWith(QStringLiteral("/tenants/")))
        << router().location().toStdString();
    // The editor reads the tenant it was opened for.
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Save Changes")));
    EXPECT_FALSE(labelShows(QStringLiteral("could not be resolved")));

    backToReminders();
    ASSERT_TRUE(click(QStringLiteral("Show property: 1st Floor")));
    settle();
    // The catalogue opens on the floor that holds room 103.
    ASSERT_TRUE(waitUntil([&] { return shows(QStringLiteral("103")); }, 10s)) << shownRows().toStdString();
    EXPECT_TRUE(shows(QStringLiteral("101")));
}

} // namespace

namespace {

// The settings' due-soon window, chosen on the settings page, reaches the dashboard's and the
// reminders' due-soon figures, also on pages made before the change.
TEST_F(LeaseWorkspaceWindowTest, TheDueSoonWindowOfTheSettingsReachesTheDashboardAndTheReminders)
{
    const QDate due = QDate::currentDate().addDays(5);
    if (due.year() != QDate::currentDate().year())
        GTEST_SKIP() << "the term would fall into next year's figures";
    // Abebe's lease of room 101 starts in five days: its first term is due then.
    auto writes = m_registry.get<lease::LeaseWriteRepository>();
    lease::ContractModel contract;
    contract.propertyId = m_room101;
    contract.propertyType = core::PropertyType::room;
    contract.tenantId = tenantsNamed(QStringLiteral("Abebe")).front().tenantId;
    contract.contractStartDate = core::DateTime::localMidnight(due);
    contract.contractEndDate = core::DateTime::localMidnight(due.addYears(1));
    lease::AgreementModel agreement;
    agreement.propertyId = m_room101;
    agreement.paymentCycle = 1;
    agreement.rentPrice = 2500;
    ASSERT_TRUE(runTask(writes->createLease(agreement, contract, std::nullopt, *user())).has_value());
    runTask(m_registry.get<pms::PmsProjectionService>()->refreshNow(user()->userId));
    drainEvents();

    const auto dueSoonCard = [&]() -> QString {
        auto *card = object<QWidget>(QStringLiteral("dashboard-reminders-dueSoon"));
        return card ? card->accessibleName() : QString();
    };
    const QString label = SlangUtils::tr(QStringLiteral("dueSoon"));
    router().go(QStringLiteral("/home"));
    settle();
    ASSERT_TRUE(waitUntil([&] { return dueSoonCard() == label + QStringLiteral(" 0"); }, 15s))
        << dueSoonCard().toStdString();

    // The reminders' Due Soon view, with the default window of three days: nothing yet.
    ASSERT_TRUE(click(QStringLiteral("Reminders")));
    settle();
    auto *views = named<QComboBox>(QStringLiteral("Reminder view"));
    ASSERT_NE(views, nullptr);
    views->setFocus();
    while (views->currentText() != label && views->currentIndex() < views->count() - 1)
        QTest::keyClick(views, Qt::Key_Down);
    ASSERT_EQ(views->currentText(), label);
    const auto reminderRows = [&] {
        // An empty list hides behind its message.
        auto *list = m_window->findChild<QListView *>(QStringLiteral("reminderList"));
        return list && list->model() ? list->model()->rowCount() : -1;
    };
    ASSERT_TRUE(waitUntil([&] { return reminderRows() == 0; }, 15s)) << reminderRows();

    router().go(QStringLiteral("/settings"));
    settle();
    auto *window
        = router().currentPage()->findChild<core::CraftedDropdownField *>(QStringLiteral("due-soon-days-3"));
    ASSERT_TRUE(pickDropdownEntry(window, QStringLiteral("7 ") + SlangUtils::tr(QStringLiteral("days"))));
    auto settings = m_registry.get<settings::SettingsBloc>(core::sharedInstance());
    ASSERT_TRUE(waitUntil([&] { return settings->isIdle() && settings->state().settings.dueSoonDays == 7; }));

    router().go(QStringLiteral("/home"));
    settle();
    EXPECT_TRUE(waitUntil([&] { return dueSoonCard() == label + QStringLiteral(" 1"); }, 15s))
        << dueSoonCard().toStdString();
    ASSERT_TRUE(click(QStringLiteral("Reminders")));
    settle();
    EXPECT_TRUE(waitUntil([&] { return reminderRows() == 1; }, 15s)) << reminderRows();

    settings->add(settings::UpdateSettingsEvent {settings::AppSettings {}});
    waitUntil([&] { return settings->isIdle(); });
    settle();
}

// The dashboard's overdue figure opens the reminders on the overdue terms of its period; back from a
// term's ledger the page keeps what the user chose there since.
TEST_F(LeaseWorkspaceWindowTest, TheDashboardsOverdueFigureOpensTheOverdueReminders)
{
    router().go(QStringLiteral("/home"));
    settle();
    QWidget *card = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            card = object<QWidget>(QStringLiteral("dashboard-reminders-overdue"));
            return card && card->isVisible();
        },
        15s));
    // From the keyboard, as the card offers.
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Return);
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/reminders"));
    auto *views = named<QComboBox>(QStringLiteral("Reminder view"));
    ASSERT_NE(views, nullptr);
    EXPECT_TRUE(waitUntil([&] { return views->currentText() == SlangUtils::tr(QStringLiteral("overdue")); }))
        << views->currentText().toStdString();
    QListView *list = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            list = named<QListView>(QStringLiteral("Reminders"));
            return list && list->isVisible() && list->model()->rowCount() > 0;
        },
        15s));

    // Every term of the period, then a term's ledger and back by the tab.
    views->setFocus();
    while (views->currentIndex() > 0)
        QTest::keyClick(views, Qt::Key_Up);
    drainEvents();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible() && list->model()->rowCount() > 0; }, 15s));
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    ASSERT_TRUE(click(QStringLiteral("Ledger")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/tabview"));
    ASSERT_TRUE(click(QStringLiteral("Reminders")));
    settle();
    ASSERT_EQ(router().location(), QStringLiteral("/reminders"));
    views = named<QComboBox>(QStringLiteral("Reminder view"));
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views->currentIndex(), 0) << views->currentText().toStdString();
}

// Pages kept in the window stay true to changes made elsewhere: each row makes a change on one page,
// in the settings, by a sync or (for a write another part of the program makes) through the store,
// then visits pages that were read before the change and are hidden meanwhile, and checks what each
// shows. A row fails when a page is left stale.
TEST_F(LeaseWorkspaceWindowTest, AChangeMadeOnOnePageShowsOnThePagesVisitedAfter)
{
    // The year's overdue terms in the reminders (the oldest unpaid month first); -1 until shown.
    const auto overdueReminders = [&] { return reminderRows(); };
    const bool lastYear = QDate::currentDate().addMonths(-12).year() < QDate::currentDate().year();
    // The month's income on the dashboard once its reads are over; empty while it reads.
    const auto dashboardIncome = [&]() -> QString {
        auto *page = object<lease::DashboardPage>(QStringLiteral("dashboardPage"));
        auto *card = object<QWidget>(QStringLiteral("dashboard-financial-income"));
        return page && !page->isReading() && !page->isRefreshPending() && card && card->isVisible()
            ? card->accessibleName()
            : QString();
    };
    // What the dashboard's yearly chart reads out once it holds its figures; empty while it reads.
    const auto chartFigures = [&]() -> QString {
        auto *chart = object<QWidget>(QStringLiteral("dashboard-yearly-chart"));
        const QString spoken = chart && chart->isVisible() ? chart->accessibleName() : QString();
        return spoken.contains(SlangUtils::tr(QStringLiteral("outstanding")) + QLatin1Char(' ')) ? spoken
                                                                                                 : QString();
    };
    // A card, crumb or label of the window reading `text`.
    const auto textShown = [&](const QString &text) {
        if (shows(text))
            return true;
        for (auto *button : m_window->findChildren<QAbstractButton *>())
            if (button->isVisible() && (button->text() == text || button->accessibleName() == text))
                return true;
        for (auto *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->text() == text)
                return true;
        return false;
    };
    // What the shown widgets of that object name read: their own names and texts and their labels'.
    const auto readsOut = [&](const QString &objectName) {
        QStringList texts;
        for (auto *widget : m_window->findChildren<QWidget *>(objectName)) {
            if (!widget->isVisible())
                continue;
            texts << widget->accessibleName();
            if (auto *label = qobject_cast<QLabel *>(widget))
                texts << label->text();
            for (auto *label : widget->findChildren<QLabel *>())
                if (label->isVisible())
                    texts << label->text();
            for (auto *button : widget->findChildren<QAbstractButton *>())
                if (button->isVisible())
                    texts << button->text() << button->accessibleName();
        }
        texts.removeAll(QString());
        return texts.join(QStringLiteral(" | "));
    };
    // The rows of the shown records page as each reads aloud, its property's path first.
    const auto recordsListed = [&] {
        QStringList listed;
        auto *list = object<QListView>(QStringLiteral("recordsList"));
        for (int i = 0; list && list->isVisible() && i < list->model()->rowCount(); ++i)
            listed << list->model()->index(i, 0).data().toString();
        return listed.join(QStringLiteral(" | "));
    };
    const auto recordsRead = [&](const QString &location, const QString &text) {
        router().go(location);
        settle();
        return waitUntil([&] { return recordsListed().contains(text); }, 15s);
    };

    // Room 103's expense and issue, for the records pages.
    for (const auto &[kind, title] : {std::pair {core::LogType::expense, QStringLiteral("Leaking tap")},
             std::pair {core::LogType::issue, QStringLiteral("Broken lock")}}) {
        properties::PropertyLog log;
        log.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        log.propertyId = m_room103;
        log.userId = m_userId;
        log.logType = kind;
        log.title = title;
        log.amount = kind == core::LogType::expense ? 1500 : 0;
        log.createdAt = core::Clock::system().now();
        ASSERT_TRUE(runTask(m_registry.get<properties::PropertyLogRepository>()->createLog(log)).has_value());
    }
    runTask(m_registry.get<pms::PmsProjectionService>()->refreshNow(user()->userId));
    drainEvents();

    // Every page of the rows read once before any change.
    router().go(QStringLiteral("/home"));
    settle();
    ASSERT_TRUE(waitUntil([&] { return !dashboardIncome().isEmpty(); }, 15s));
    const QString incomeBefore = dashboardIncome();
    ASSERT_EQ(incomeBefore, QStringLiteral("Income 0 ETB"));
    for (const auto &[location, title] :
        {std::pair {QStringLiteral("/expenses"), QStringLiteral("Leaking tap")},
            std::pair {QStringLiteral("/issues"), QStringLiteral("Broken lock")}})
        ASSERT_TRUE(recordsRead(location, QStringLiteral("1st Floor / 103, ") + title))
            << recordsListed().toStdString();
    showYearsOverdueReminders();
    if (lastYear) {
        ASSERT_TRUE(click(QStringLiteral("Previous year")));
    }
    ASSERT_TRUE(waitUntil([&] { return overdueReminders() > 0; }, 15s));
    const int overdue = overdueReminders();
    openRoom(QStringLiteral("103"), 3, false);
    QStringList seededReceipts;
    for (const auto &payment : store::VadarRepository::instance().get<store::Payment>(
             store::StoreQuery::where(QStringLiteral("propertyId"), m_room103)))
        seededReceipts << payment.paymentId.value_or(QString());
    ASSERT_EQ(seededReceipts.size(), 1);
    // Room 103's name as the catalogue shows it.
    QString room = QStringLiteral("103");

    // The reminders' due terms as the read model computed them, in the calendar in force.
    const auto dueDates = [&] {
        core::Database &db = *runTask(m_registry.get<pms::PmsProjectionService>()->database());
        core::Statement select = db.prepare(QStringLiteral(
            "SELECT due_date FROM PmsDueTerm WHERE owner_id = ? ORDER BY contract_id, term_index"));
        select.bindAll(m_userId);
        QStringList dates;
        while (select.step())
            dates << select.columnText(0);
        return dates;
    };
    // The due terms in the Gregorian calendar, just before the switch.
    QStringList gregorian;
    auto settings = m_registry.get<settings::SettingsBloc>(core::sharedInstance());
    const auto pickSetting = [&](const QString &field, const QString &entry) {
        router().go(QStringLiteral("/settings"));
        settle();
        auto *dropdown = router().currentPage()->findChild<core::CraftedDropdownField *>(field);
        ASSERT_TRUE(pickDropdownEntry(dropdown, entry)) << field.toStdString();
        ASSERT_TRUE(waitUntil([&] { return settings->isIdle(); }));
        settle();
    };
    // A period of the shown page named in that year.
    const auto periodShows = [&](const QString &year) {
        for (auto *button : m_window->findChildren<QAbstractButton *>())
            if (button->isVisible() && button->text().contains(year))
                return true;
        for (auto *label : m_window->findChildren<QLabel *>())
            if (label->isVisible() && label->text().contains(year))
                return true;
        return false;
    };
    // This Gregorian year's December falls in the Ethiopian year seven years behind it.
    const QString ethiopianYear = QString::number(QDate::currentDate().year() - 7);
    // Room 103's contract and its first receipt begin thirteen months ago: the ledger names that
    // day's year in the calendar in force (the Ethiopian year begins in September).
    const int startYear = QDate::currentDate().addMonths(-13).year();
    const auto ledgerDatesIn = [&](bool ethiopian) {
        openRoom(room, 3, false);
        return waitUntil(
            [&] {
                for (const QString &part : {readsOut(QStringLiteral("ledger-contract-dates")),
                         readsOut(QStringLiteral("payment-date-") + seededReceipts.front())}) {
                    const bool gregorianYear = part.contains(QString::number(startYear));
                    const bool ethiopianYear = part.contains(QString::number(startYear - 7))
                        || part.contains(QString::number(startYear - 8));
                    if (part.isEmpty() || gregorianYear == ethiopian || ethiopianYear != ethiopian)
                        return false;
                }
                return true;
            },
            15s);
    };
    QString chartBefore;
    // The property form of the catalogue's room of that name, its name typed over and not saved.
    const auto typeOnPropertyForm = [&](const QString &name, const QString &typed) {
        showLevelOf(name);
        ASSERT_TRUE(cataloguecards::choose(*m_window, name, QStringLiteral("Edit Property")));
        settle();
        ASSERT_EQ(router().location(), QStringLiteral("/properties/edit"));
        auto *field = object<QWidget>(QStringLiteral("property_name"));
        auto *edit = field ? field->findChild<QLineEdit *>() : nullptr;
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        ASSERT_TRUE(typeInto(edit, typed));
    };
    // The property of that id as its repository reads it.
    const auto storedProperty = [&](const QString &id) -> std::optional<properties::Property> {
        const auto all = runTask(
            m_registry.get<properties::PropertyRepository>()->getPropertiesByUserId(*user(), false));
        const auto found = all
            ? std::ranges::find_if(*all, [&](const properties::Property &p) { return p.propertyId == id; })
            : std::vector<properties::Property>::const_iterator {};
        return all && found != all->end() ? std::optional(*found) : std::nullopt;
    };
    // The reminders showing so many overdue terms.
    const auto overdueShown = [&](int count) {
        return [&, count] {
            if (!click(QStringLiteral("Reminders")))
                return false;
            settle();
            return waitUntil([&] { return overdueReminders() == count; }, 15s);
        };
    };
    // The dashboard's income of the month reading `income`.
    const auto incomeShown = [&](const QString &income) {
        return [&, income] {
            router().go(QStringLiteral("/home"));
            settle();
            return waitUntil([&] { return dashboardIncome() == income; }, 15s);
        };
    };

    struct Row {
        const char *change;
        std::function<void()> make;
        const char *page;
        std::function<bool()> shows;
    };
    const std::vector<Row> rows {
        {"a payment recorded in the ledger",
            [&] {
                // The overdue card opens room 103's ledger.
                ASSERT_TRUE(click(QStringLiteral("Reminders")));
                settle();
                ASSERT_TRUE(waitUntil([&] { return overdueReminders() > 0; }, 15s));
                auto *list = named<QListView>(QStringLiteral("Reminders"));
                ASSERT_NE(list, nullptr);
                const QRect card = list->visualRect(list->model()->index(0, 0));
                QTest::mouseClick(
                    list->viewport(), Qt::LeftButton, {}, QPoint(card.right() - 30, card.top() + 100));
                settle();
                ASSERT_EQ(router().location(), QStringLiteral("/tabview"));
                ASSERT_TRUE(click(QStringLiteral("Record Payment")));
                ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Confirm payment")));
                ASSERT_TRUE(click(QStringLiteral("Confirm payment")));
                ASSERT_TRUE(waitUntil([&] { return storedPaid(m_room103) > 3000; }, 15s));
            },
            "the reminders, one overdue month fewer", overdueShown(overdue - 1)},
        {"(the same payment)", [] {}, "the dashboard's income of the month",
            incomeShown(QStringLiteral("Income 3,000 ETB"))},
        {"the same payment's receipt deleted in the ledger",
            [&] {
                // The receipt of room 103 just recorded.
                QString recorded;
                for (const auto &payment : store::VadarRepository::instance().get<store::Payment>(
                         store::StoreQuery::where(QStringLiteral("propertyId"), m_room103)))
                    if (!seededReceipts.contains(payment.paymentId.value_or(QString())))
                        recorded = payment.paymentId.value_or(QString());
                ASSERT_FALSE(recorded.isEmpty());
                openRoom(QStringLiteral("103"), 3, false);
                const QString remove = QStringLiteral("payment-delete-") + recorded;
                ASSERT_TRUE(waitUntil([&] { return object<QAbstractButton>(remove) != nullptr; }, 15s));
                ASSERT_TRUE(clickObject(remove));
                // The question's own Delete (the contract's card has a Delete of its own).
                core::CraftedDialog *question = nullptr;
                ASSERT_TRUE(waitUntil(
                    [&] {
                        for (auto *dialog : m_window->findChildren<core::CraftedDialog *>())
                            if (dialog->isVisible() && dialog->confirmButton())
                                question = dialog;
                        return question != nullptr;
                    },
                    15s));
                QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
                ASSERT_TRUE(waitUntil([&] { return storedPaid(m_room103) == 3000; }, 15s));
            },
            "the reminders, the month overdue again", overdueShown(overdue)},
        {"(the same deletion)", [] {}, "the dashboard's income of the month as before",
            incomeShown(incomeBefore)},
        {"a floor renamed by another part of the program",
            [&] {
                std::optional<properties::Property> renamed = storedProperty(m_floor);
                ASSERT_TRUE(renamed.has_value());
                renamed->propertyName = QStringLiteral("Ground Floor");
                ASSERT_TRUE(runTask(m_registry.get<properties::PropertyRepository>()->editProperty(*renamed))
                                .has_value());
                m_trail.back() = renamed->propertyName;
            },
            "the catalogue's trail",
            [&] {
                router().go(QStringLiteral("/properties"));
                settle();
                return waitUntil(
                    [&] {
                        return textShown(QStringLiteral("Ground Floor"))
                            && !textShown(QStringLiteral("1st Floor"));
                    },
                    15s);
            }},
        {"(the same rename)", [] {}, "the catalogue's tiles of the building",
            [&] {
                // The building's level, one up from the floor the catalogue showed last.
                if (!textShown(QStringLiteral("Tower A")) || !click(QStringLiteral("Tower A")))
                    return false;
                settle();
                return waitUntil(
                    [&] {
                        return shows(QStringLiteral("Ground Floor")) && !shows(QStringLiteral("1st Floor"));
                    },
                    15s);
            }},
        {"(the same rename)", [] {}, "the reminders' path of room 103",
            [&] {
                if (!click(QStringLiteral("Reminders")))
                    return false;
                settle();
                auto *list = named<QListView>(QStringLiteral("Reminders"));
                if (!list || !waitUntil([&] { return overdueReminders() > 0; }, 15s))
                    return false;
                // The card's path names each step of the way to its room.
                list->setFocus();
                QTest::keyClick(list, Qt::Key_Home);
                drainEvents();
                return waitUntil(
                    [&] {
                        return named<QAbstractButton>(QStringLiteral("Show property: Ground Floor"))
                            != nullptr;
                    },
                    15s);
            }},
        {"(the same rename)", [] {}, "the path of room 103's expense",
            [&] {
                return recordsRead(
                           QStringLiteral("/expenses"), QStringLiteral("Ground Floor / 103, Leaking tap"))
                    && !recordsListed().contains(QStringLiteral("1st Floor"));
            }},
        {"(the same rename)", [] {}, "the path of room 103's issue",
            [&] {
                return recordsRead(
                           QStringLiteral("/issues"), QStringLiteral("Ground Floor / 103, Broken lock"))
                    && !recordsListed().contains(QStringLiteral("1st Floor"));
            }},
        {"room 103 renamed on its property form",
            [&] {
                typeOnPropertyForm(room, QStringLiteral("103 East"));
                room = QStringLiteral("103 East");
                ASSERT_TRUE(clickObject(QStringLiteral("propertySave")));
                ASSERT_TRUE(waitUntil(
                    [&] {
                        const auto stored = store::VadarRepository::instance().get<store::Property>(
                            store::StoreQuery::where(QStringLiteral("propertyId"), m_room103));
                        return stored.size() == 1 && stored.front().propertyName == room;
                    },
                    15s));
                settle();
            },
            "the ledger's header",
            [&] {
                openRoom(room, 3, false);
                return waitUntil(
                    [&] { return readsOut(QStringLiteral("summary-property")).contains(room); }, 15s);
            }},
        {"(the same rename)", [] {}, "the path of room 103's expense",
            [&] {
                return recordsRead(
                    QStringLiteral("/expenses"), QStringLiteral("Ground Floor / 103 East, Leaking tap"));
            }},
        {"a payment and a room made on another computer, received on the catalogue",
            [&] {
                // What this computer holds is on the backend.
                showLevelOf(room);
                const auto agreements = store::VadarRepository::instance().get<store::Agreement>(
                    store::StoreQuery::where(QStringLiteral("propertyId"), m_room103));
                ASSERT_EQ(agreements.size(), 1u);
                const QString agreementId = agreements.front().agreementId.value_or(QString());
                const auto sent = [&] {
                    return m_server->context().store().hasRow(QStringLiteral("lease_agreements"), agreementId)
                        && m_server->context().store().hasRow(QStringLiteral("properties"), m_room102);
                };
                if (!waitUntil(sent, 5s)) {
                    ASSERT_TRUE(click(QStringLiteral("Send")));
                    core::CraftedDialog *question = nullptr;
                    ASSERT_TRUE(waitUntil(
                        [&] {
                            for (auto *dialog : m_window->findChildren<core::CraftedDialog *>(
                                     QStringLiteral("cloudSendDialog")))
                                if (dialog->isVisible() && dialog->confirmButton())
                                    question = dialog;
                            return question != nullptr;
                        },
                        15s));
                    QTest::mouseClick(question->confirmButton(), Qt::LeftButton);
                    ASSERT_TRUE(waitUntil(sent, 30s))
                        << m_server->context().store().hasRow(QStringLiteral("properties"), m_room102) << " "
                        << m_server->context().store().hasRow(
                               QStringLiteral("lease_agreements"), agreementId);
                }
                // The other computer pays room 103's next month today and adds room 105.
                store::NetworkHttpTransport transport;
                store::BackendClient other(
                    transport, store::BackendSettings {standInUrl(*m_server), leasePublicKey, 10s});
                ASSERT_TRUE(runTask(other.signInWithPassword(QStringLiteral("selam@example.com"),
                                        QStringLiteral("Correct-horse-9")))
                                .session);
                lease::PaymentModel payment;
                payment.paymentId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                payment.agreementId = agreementId;
                payment.propertyId = m_room103;
                payment.userId = m_userId;
                payment.createdBy = m_userId;
                payment.paidAmount = 3000;
                payment.paidForCycle = 2;
                payment.actualPayedDate = core::Clock::system().now();
                payment.updatedAt = core::Clock::system().now();
                runTask(other.from(QStringLiteral("lease_payments")).upsert(payment.toJson()));
                const std::optional<properties::Property> room102 = storedProperty(m_room102);
                ASSERT_TRUE(room102.has_value());
                properties::Property room105 = *room102;
                room105.propertyId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                room105.propertyName = QStringLiteral("105");
                room105.updatedAt = core::Clock::system().now();
                // The backend's columns of the row.
                core::OrderedJson row = room105.toJson();
                const backend::TableInfo *table = backend::findTable(QStringLiteral("properties"));
                ASSERT_NE(table, nullptr);
                for (auto field = row.begin(); field != row.end();)
                    field = table->hasColumn(QString::fromStdString(field.key())) ? std::next(field)
                                                                                  : row.erase(field);
                runTask(other.from(QStringLiteral("properties")).upsert(row));
                ASSERT_TRUE(
                    m_server->context().store().hasRow(QStringLiteral("lease_payments"), *payment.paymentId));
                ASSERT_TRUE(
                    m_server->context().store().hasRow(QStringLiteral("properties"), *room105.propertyId));
                // Received here; the question's own Receive follows the page's.
                ASSERT_TRUE(click(QStringLiteral("Receive")));
                ASSERT_TRUE(click(QStringLiteral("Receive")));
                ASSERT_TRUE(waitUntil([&] { return storedPaid(m_room103) > 3000; }, 30s));
            },
            "the catalogue's tiles of the floor",
            [&] { return waitUntil([&] { return shows(QStringLiteral("105")) && shows(room); }, 15s); }},
        {"(the same receipt)", [] {}, "the reminders, one overdue month fewer", overdueShown(overdue - 1)},
        {"(the same receipt)", [] {}, "the dashboard's income of the month",
            incomeShown(QStringLiteral("Income 3,000 ETB"))},
        {"the calendar switched to the Ethiopian in the settings",
            [&] {
                gregorian = dueDates();
                ASSERT_FALSE(gregorian.isEmpty());
                // The expenses read in the old calendar first.
                router().go(QStringLiteral("/expenses"));
                settle();
                pickSetting(QStringLiteral("settings-calendar"), SlangUtils::tr(QStringLiteral("ec")));
            },
            "the reminders' due terms, computed again in it",
            [&] { return waitUntil([&] { return dueDates() != gregorian; }, 15s); }},
        {"(the same switch)", [] {}, "the dashboard's period",
            [&] {
                router().go(QStringLiteral("/home"));
                settle();
                return waitUntil([&] { return periodShows(ethiopianYear); }, 15s);
            }},
        {"(the same switch)", [] {}, "the expenses' period",
            [&] {
                router().go(QStringLiteral("/expenses"));
                settle();
                return waitUntil([&] { return periodShows(ethiopianYear); }, 15s);
            }},
        {"(the same switch)", [] {}, "the ledger's contract dates and receipt dates",
            [&] { return ledgerDatesIn(true); }},
        {"the calendar switched back to the Gregorian",
            [&] { pickSetting(QStringLiteral("settings-calendar"), SlangUtils::tr(QStringLiteral("gc"))); },
            "the reminders' due terms as before",
            [&] { return waitUntil([&] { return dueDates() == gregorian; }, 15s); }},
        {"(the same switch)", [] {}, "the ledger's contract dates and receipt dates",
            [&] { return ledgerDatesIn(false); }},
        {"the display currency switched to the dollar in the settings",
            [&] {
                router().go(QStringLiteral("/home"));
                settle();
                ASSERT_TRUE(waitUntil(
                    [&] {
                        return dashboardIncome().contains(QStringLiteral("ETB")) && !chartFigures().isEmpty();
                    },
                    15s))
                    << dashboardIncome().toStdString();
                chartBefore = chartFigures();
                pickSetting(QStringLiteral("settings-exchange-currency"), QStringLiteral("US Dollar (USD)"));
            },
            "the dashboard's money",
            [&] {
                router().go(QStringLiteral("/home"));
                settle();
                return waitUntil([&] { return dashboardIncome().contains(QStringLiteral("USD")); }, 30s);
            }},
        {"(the same switch)", [] {}, "the yearly chart's figures, converted",
            [&] {
                return waitUntil(
                    [&] { return !chartFigures().isEmpty() && chartFigures() != chartBefore; }, 30s);
            }},
        {"a payment recorded on the Ledger tab while the Lease tab holds a rent typed and not saved",
            [&] {
                openRoom(room, 3);
                ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::edit));
                auto *rent = named<QLineEdit>(QStringLiteral("Rent Amount per Period"));
                ASSERT_NE(rent, nullptr);
                rent->setFocus();
                QTest::keyClick(rent, Qt::Key_A, Qt::ControlModifier);
                ASSERT_TRUE(typeInto(rent, QStringLiteral("4,500")));
                const double paid = storedPaid(m_room103);
                ASSERT_TRUE(click(QStringLiteral("Ledger")));
                ASSERT_TRUE(click(QStringLiteral("Record Payment")));
                ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Confirm payment")));
                ASSERT_TRUE(click(QStringLiteral("Confirm payment")));
                ASSERT_TRUE(waitUntil([&] { return storedPaid(m_room103) > paid; }, 15s));
            },
            "the Lease tab, the typed rent kept",
            [&] {
                if (!click(QStringLiteral("Lease")) || !waitForMode(leasing::LeasePage::Mode::edit))
                    return false;
                auto *rent = named<QLineEdit>(QStringLiteral("Rent Amount per Period"));
                return rent && rent->text() == QStringLiteral("4,500");
            }},
        {"room 102 renamed by another part of the program while its property form holds a name typed",
            [&] {
                typeOnPropertyForm(QStringLiteral("102"), QStringLiteral("102 Garden"));
                std::optional<properties::Property> renamed = storedProperty(m_room102);
                ASSERT_TRUE(renamed.has_value());
                renamed->propertyName = QStringLiteral("102 North");
                ASSERT_TRUE(runTask(m_registry.get<properties::PropertyRepository>()->editProperty(*renamed))
                                .has_value());
            },
            "the property form, the typed name kept",
            [&] {
                return waitUntil(
                    [&] {
                        auto *field = object<QWidget>(QStringLiteral("property_name"));
                        auto *edit = field ? field->findChild<QLineEdit *>() : nullptr;
                        return edit && edit->isVisible() && edit->text() == QStringLiteral("102 Garden");
                    },
                    15s);
            }},
    };
    for (const Row &row : rows) {
        row.make();
        if (HasFatalFailure())
            break;
        EXPECT_TRUE(row.shows()) << row.change << " → " << row.page << " (at "
                                 << router().location().toStdString() << "; " << overdueReminders() << " of "
                                 << overdue
                                 << " overdue shown; dashboard: " << dashboardIncome().toStdString()
                                 << "; chart: " << chartFigures().toStdString() << "; "
                                 << shownRows().toStdString() << "; " << names().toStdString().substr(0, 1500)
                                 << ")";
    }

    settings->add(settings::UpdateSettingsEvent {settings::AppSettings {}});
    waitUntil([&] { return settings->isIdle(); });
    settle();
    core::EthiopianCalendarService::setCalendarType(false);
}

// Another account signed in on the same window: every page the first account's landlord visited
// shows the second account's data only.
TEST_F(LeaseWorkspaceWindowTest, AnotherAccountSignedInSeesNoneOfTheFirstAccountsRows)
{
    // A label, button or card of the window reading `text`.
    const auto textShown = [&](const QString &text) {
        if (shows(text))
            return true;
        for (auto *widget : m_window->findChildren<QWidget *>())
            if (widget->isVisible()) {
                if (auto *label = qobject_cast<QLabel *>(widget); label && label->text().contains(text))
                    return true;
                if (widget->accessibleName().contains(text))
                    return true;
                // The cards a list draws, by what they read out.
                if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model())
                    for (int row = 0; row < view->model()->rowCount(); ++row)
                        for (int role : {int(Qt::DisplayRole), int(Qt::AccessibleTextRole)})
                            if (view->model()->index(row, 0).data(role).toString().contains(text))
                                return true;
            }
        return false;
    };
    struct Row {
        QString location;
        QString firstAccountsText;
        // Whether the first account's page shows the text (the reminders' month may show none).
        bool shownBefore;
    };
    const std::vector<Row> rows {
        {QStringLiteral("/properties"), QStringLiteral("Bole Site"), true},
        {QStringLiteral("/tenants"), QStringLiteral("Hanna"), true},
        {QStringLiteral("/reminders"), QStringLiteral("Hanna"), false},
        {QStringLiteral("/home"), QStringLiteral("6 Units"), true},
    };
    // Every page of the rows read once under the first account.
    for (const Row &row : rows) {
        router().go(row.location);
        settle();
        if (row.shownBefore) {
            ASSERT_TRUE(waitUntil([&] { return textShown(row.firstAccountsText); }, 15s))
                << row.location.toStdString() << ": " << names().toStdString();
        }
    }

    // A second landlord with an account of her own, past her first start's guide.
    store::NetworkHttpTransport transport;
    store::BackendClient client(
        transport, store::BackendSettings {standInUrl(*m_server), leasePublicKey, 10s});
    core::OrderedJson metadata = {{"first_name", "Tigist"}, {"last_name", "Alemu"}, {"country_code", "ET"}};
    const store::AuthResponse second = runTask(
        client.signUp(QStringLiteral("tigist@example.com"), QStringLiteral("Other-horse-7"), metadata));
    ASSERT_TRUE(second.session && second.user);
    m_registry.get<core::PreferencesStore>()->setString(
        properties::SetupGuideController::seenKey(second.user->id, second.user->id), QStringLiteral("true"));

    router().go(QStringLiteral("/settings"));
    settle();
    ASSERT_TRUE(click(SlangUtils::tr(QStringLiteral("signOut"))));
    ASSERT_TRUE(click(SlangUtils::tr(QStringLiteral("logout"))));
    ASSERT_TRUE(waitUntil([&] { return router().location() == QStringLiteral("/login"); }, 20s))
        << router().location().toStdString();
    ASSERT_TRUE(type(QStringLiteral("Email"), QStringLiteral("tigist@example.com")));
    ASSERT_TRUE(type(QStringLiteral("Password"), QStringLiteral("Other-horse-7")));
    ASSERT_TRUE(click(QStringLiteral("Sign In")));
    ASSERT_TRUE(waitUntil(
        [&] { return router().location() == QStringLiteral("/home") && !router().isNavigating(); }, 20s))
        << router().location().toStdString();
    settle();

    for (const Row &row : rows) {
        router().go(row.location);
        settle();
        WindowDriver::finishReads();
        drainEvents();
        EXPECT_FALSE(waitUntil([&] { return textShown(row.firstAccountsText); }, 3s))
            << row.location.toStdString() << " shows " << row.firstAccountsText.toStdString()
            << " of the first account: " << names().toStdString();
    }
}

// A language chosen from the menu bar while a sheet is open: the sheet stays open, reads in the new
// language and keeps what was typed into it.
TEST_F(LeaseWorkspaceWindowTest, ALanguageChosenWhileASheetIsOpenKeepsTheSheetAndWhatWasTyped)
{
    openRoom(QStringLiteral("103"), 3, false);
    ASSERT_TRUE(click(QStringLiteral("Record Payment")));
    const auto confirm = [&] { return SlangUtils::tr(QStringLiteral("confirmPaymentAllocation")); };
    const auto amountField
        = [&] { return named<QLineEdit>(SlangUtils::tr(QStringLiteral("amountReceived"))); };
    ASSERT_TRUE(waitFor<QAbstractButton>(confirm()));
    // The amount is typed once the payment is chosen to be a part of what is due.
    QWidget *choice = nullptr;
    for (QWidget *card : m_window->findChildren<QWidget *>())
        for (const char *key : {"fullPayment", "partialPayment", "remainingBalance"})
            if (card->isVisible()
                && card->accessibleName().startsWith(
                    SlangUtils::tr(QString::fromLatin1(key)) + QStringLiteral(", ")))
                choice = card;
    ASSERT_NE(choice, nullptr) << names().toStdString();
    QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(20, choice->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return amountField() != nullptr; }, 5s)) << names().toStdString();
    ASSERT_TRUE(type(SlangUtils::tr(QStringLiteral("amountReceived")), QStringLiteral("1234")));
    const QString typed = amountField()->text();
    ASSERT_FALSE(typed.isEmpty());

    ASSERT_TRUE(chooseMenu(SlangUtils::tr(QStringLiteral("language")), QStringLiteral("አማርኛ")));
    ASSERT_TRUE(
        waitUntil([] { return LocaleSettings::instance().current().locale() == AppLocale::am; }, 15s));
    drainEvents();
    EXPECT_NE(waitFor<QAbstractButton>(confirm(), 15s), nullptr) << names().toStdString();
    ASSERT_NE(amountField(), nullptr) << names().toStdString();
    EXPECT_EQ(amountField()->text(), typed);

    ASSERT_TRUE(chooseMenu(SlangUtils::tr(QStringLiteral("language")), QStringLiteral("English")));
    ASSERT_TRUE(
        waitUntil([] { return LocaleSettings::instance().current().locale() == AppLocale::en; }, 15s));
    drainEvents();
    EXPECT_NE(waitFor<QAbstractButton>(confirm(), 15s), nullptr) << names().toStdString();
    ASSERT_NE(amountField(), nullptr);
    EXPECT_EQ(amountField()->text(), typed);
}

// A lease ended on its lease page: the dashboard and the reminders read before show the room as no
// longer let and its terms as no longer due.
TEST_F(LeaseWorkspaceWindowTest, ALeaseEndedOnItsPageReachesTheDashboardTheRemindersAndTheCatalogue)
{
    const auto rooms = [&]() -> QString {
        for (auto *widget : m_window->findChildren<QWidget *>())
            if (widget->isVisible() && widget->accessibleName().startsWith(QStringLiteral("3 Rooms, ")))
                return widget->accessibleName();
        return {};
    };
    // The status badge of room 103's card in the catalogue.
    const auto tileStatus = [&]() -> QString {
        properties::PropertyTile *tile = cataloguecards::named(*m_window, QStringLiteral("103"));
        auto *badge = tile ? tile->findChild<QWidget *>(QStringLiteral("propertyStatusBadge")) : nullptr;
        return badge && badge->isVisible() ? badge->accessibleName() : QString();
    };
    const QString vacant = SlangUtils::tr(QStringLiteral("vacant")).toUpper();
    router().go(QStringLiteral("/properties"));
    settle();
    for (const QString &level :
        {QStringLiteral("Bole Site"), QStringLiteral("Tower A"), QStringLiteral("1st Floor")})
        if (!shows(QStringLiteral("103")))
            openRow(level);
    ASSERT_TRUE(waitUntil([&] { return !tileStatus().isEmpty(); }, 15s)) << shownRows().toStdString();
    ASSERT_NE(tileStatus(), vacant);
    router().go(QStringLiteral("/home"));
    settle();
    ASSERT_TRUE(waitUntil([&] { return rooms().contains(QStringLiteral("Leased 1")); }, 15s))
        << rooms().toStdString();
    // The year's overdue terms in the reminders.
    const auto overdue = [&] { return reminderRows(); };
    showYearsOverdueReminders();
    ASSERT_TRUE(waitUntil([&] { return overdue() > 0; }, 15s));

    openRoom(QStringLiteral("103"), 3);
    ASSERT_TRUE(waitForMode(leasing::LeasePage::Mode::edit));
    ASSERT_TRUE(click(QStringLiteral("Terminate")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Finish")));
    ASSERT_TRUE(click(QStringLiteral("Finish")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Continue without collecting")));
    ASSERT_TRUE(click(QStringLiteral("Continue without collecting")));
    ASSERT_TRUE(waitFor<QAbstractButton>(QStringLiteral("Collect & Terminate")));
    ASSERT_TRUE(click(QStringLiteral("Collect & Terminate")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rows = contractsOf(m_room103);
            return rows.size() == 1 && rows.front().contractEndedOn.has_value();
        },
        15s));

    router().go(QStringLiteral("/home"));
    settle();
    EXPECT_TRUE(waitUntil([&] { return rooms().contains(QStringLiteral("Leased 0")); }, 15s))
        << "a lease ended → the dashboard's rooms: " << rooms().toStdString();
    ASSERT_TRUE(click(QStringLiteral("Reminders")));
    settle();
    EXPECT_TRUE(waitUntil([&] { return overdue() == 0; }, 15s))
        << "a lease ended → the reminders: " << overdue();
    router().go(QStringLiteral("/properties"));
    settle();
    EXPECT_TRUE(waitUntil([&] { return tileStatus() == vacant; }, 15s))
        << "a lease ended → the catalogue's tile: " << tileStatus().toStdString();
}

} // namespace
