// The lease page over a lease controller whose writes are held back and a ledger of one room: the
// money and duration checks beside their fields, the flags of its own command freed whatever tab
// shows, and the outcome of another screen's command left alone.

#include "config/router/router.h"
#include "config/theme/app_theme.h"
#include "core/calendar_setting.h"
#include "core/data_change_notifier.h"
#include "core/due_date_utils.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/expandable_item.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/kit/stored_record_notice.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/domain/rental_terms_policy.h"
#include "features/leasing/presentation/pages/lease/lease_page.h"
#include "features/leasing/presentation/widgets/contract_duration.h"
#include "features/leasing/presentation/widgets/contract_preview.h"
#include "features/leasing/presentation/widgets/rent_shortcuts.h"
#include "features/ledger/presentation/widgets/actions/payment_adjustment_dialogs.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"
#include "shared/lease_kit/lease_layout.h"
#include "support/dropdown_driver.h"
#include "support/event_loop.h"
#include "support/quiet_lease_writes.h"
#include "support/screens.h"
#include "support/unreadable_controls.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace leasepage {

using namespace leasing;

const QString room = QStringLiteral("room-1");

class HeldWrites final : public QuietLeaseWrites {
public:
    bool open = true;
    QStringList calls;
    std::optional<lease::ContractModel> lastContract;
    std::optional<lease::AgreementModel> lastAgreement;
    QCoro::Task<> pass()
    {
        while (!open)
            co_await QCoro::sleepFor(1ms);
    }
    QCoro::Task<core::Result<void>> recordPayment(
        lease::ContractModel, lease::AgreementModel, lease::PaymentModel) override
    {
        calls << "record";
        co_await pass();
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<lease::CreatedLease>> createLease(lease::AgreementModel agreement,
        lease::ContractModel contract, std::optional<QByteArray>, core::User,
        std::optional<lease::PaymentModel>, std::optional<lease::ContractModel>) override
    {
        calls << "create";
        co_await pass();
        contract.contractId = QStringLiteral("c-new");
        agreement.agreementId = QStringLiteral("a-new");
        agreement.contractId = contract.contractId;
        lastContract = contract;
        lastAgreement = agreement;
        co_return lease::CreatedLease {agreement, contract};
    }
    QCoro::Task<core::Result<lease::EditedLease>> editLease(lease::Contract contract,
        lease::AgreementModel agreement, lease::Payment payment, std::optional<QByteArray>,
        std::optional<QString>, bool, bool) override
    {
        calls << "edit";
        co_await pass();
        co_return lease::EditedLease {
            agreement, lease::ContractModel {contract}, lease::PaymentModel {payment}};
    }
};

// A room with its tenant and no lease, or a year's lease of monthly rent begun today.
class RoomLedger final : public lease::LedgerDataQuery {
public:
    bool leased = false;
    // Months added to the year's lease, as an extension made on another screen stores them.
    int extendedBy = 0;
    // The year's lease renewed on another screen: ended, and a second year as a new contract.
    bool renewed = false;
    // The year's lease begun so many months ago (past its end after twelve).
    int startedMonthsAgo = 0;
    int reads = 0;
    QCoro::Task<core::Result<lease::LeaseLedgerData>> getLedgerData(std::optional<QString>) override
    {
        ++reads;
        lease::LeaseLedgerData data;
        lease::TenantModel tenant;
        tenant.tenantId = QStringLiteral("t1");
        tenant.tenantFirstName = QStringLiteral("Abebe");
        tenant.tenantLastName = QStringLiteral("Kebede");
        tenant.propertyId = room;
        data.tenants.push_back(tenant);
        if (leased) {
            lease::ContractModel contract;
            contract.contractId = QStringLiteral("c1");
            contract.propertyId = room;
            contract.tenantId = tenant.tenantId;
            contract.governmentContractUrl = QStringLiteral("leases/room-1/contract.pdf");
            contract.contractStartDate
                = core::EthiopianCalendarService::addMonths(core::DueDateUtils::today(), -startedMonthsAgo);
            contract.contractEndDate
                = core::EthiopianCalendarService::addMonths(contract.contractStartDate, 12 + extendedBy);
            data.contracts.push_back(contract);
            lease::AgreementModel agreement;
            agreement.agreementId = QStringLiteral("a1");
            agreement.contractId = contract.contractId;
            agreement.propertyId = room;
            agreement.paymentCycle = 1;
            agreement.rentPrice = 1234.5;
            data.agreements.push_back(agreement);
            if (renewed) {
                data.contracts.front().contractEndedOn = contract.contractEndDate;
                lease::ContractModel next = contract;
                next.contractId = QStringLiteral("c2");
                next.contractStartDate = *contract.contractEndDate;
                next.contractEndDate = core::EthiopianCalendarService::addMonths(next.contractStartDate, 12);
                data.contracts.push_back(next);
                agreement.agreementId = QStringLiteral("a2");
                agreement.contractId = next.contractId;
                data.agreements.push_back(agreement);
            }
        }
        co_return data;
    }
};

class LeasePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::User landlord;
        landlord.userId = QStringLiteral("owner-1");
        landlord.role = core::UserRole::landlord;
        session.updateUser(landlord);
        leases = std::make_unique<LeaseBloc>(session, writes, reads, notifier);
        makePage();
    }
    void makePage() { makePageIn(LeasePage::Mode::create); }
    void makePageIn(LeasePage::Mode mode)
    {
        page.reset();
        drainEvents();
        LeasePage::Options options;
        options.propertyId = room;
        options.onNavigateToTab = [this](int tab, auto, auto) { tabs << tab; };
        options.propertyRentalTerms = [this](QString) -> QCoro::Task<lease::RentalPolicy> {
            ++termLoads;
            if (termsFail)
                throw std::runtime_error("no access");
            co_return propertyTerms;
        };
        options.session = &session;
        options.pickContract = pickContract;
        if (inForce) {
            options.settings = inForce;
            options.currentSettings = [this] { return inForce; };
        }
        environment.changes().followData(notifier);
        environment.changes().followSession(session);
        page = std::make_unique<LeasePage>(*leases, ledgerQuery, router.context(), options);
        page->resize(1000, 800);
        page->show();
        ASSERT_TRUE(waitUntil([&] { return page->mode() == mode && !page->rentalTerms().loading; }, 10s));
        drainEvents();
    }
    void TearDown() override
    {
        page.reset();
        drainEvents();
        leases->close();
        drainEvents();
    }
    QLineEdit *field(const QString &name)
    {
        for (auto *edit : page->findChildren<QLineEdit *>())
            if (edit->accessibleName() == name && edit->isVisible())
                return edit;
        return nullptr;
    }
    void type(const QString &name, const QString &text)
    {
        QLineEdit *edit = field(name);
        ASSERT_NE(edit, nullptr) << name.toStdString();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    void fillLease(const QString &rent)
    {
        auto *mode = page->findChild<core::CraftedSegmentedToggle *>(QStringLiteral("leaseDurationMode"));
        ASSERT_NE(mode, nullptr);
        QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(0).center().toPoint());
        drainEvents();
        ASSERT_TRUE(pickDropdownEntry(dropdown(QStringLiteral("Month")), QStringLiteral("6 Months")));
        drainEvents();
        type(QStringLiteral("Payment Frequency"), QStringLiteral("3"));
        type(QStringLiteral("Rent Amount per Period"), rent);
    }
    // A rebuilt part leaves its old widgets hidden until their deletion: only the shown one counts.
    template<class T>
    T *shown(const QString &objectName)
    {
        for (T *found : page->findChildren<T *>(objectName))
            if (found->isVisible())
                return found;
        return nullptr;
    }
    core::CraftedDropdownField *dropdown(const QString &name)
    {
        for (auto *field : page->findChildren<core::CraftedDropdownField *>())
            if (field->accessibleName() == name && field->isVisible())
                return field;
        return nullptr;
    }
    void chooseDurationMode(int segment)
    {
        auto *mode = page->findChild<core::CraftedSegmentedToggle *>(QStringLiteral("leaseDurationMode"));
        ASSERT_NE(mode, nullptr);
        QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(segment).center().toPoint());
        drainEvents();
    }
    void save()
    {
        auto *button = page->findChild<QAbstractButton *>(QStringLiteral("saveLease"));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
        drainEvents();
    }
    QString rentError()
    {
        auto *rent = page->findChild<core::CraftedTextFormField *>(QStringLiteral("leaseRentPrice"));
        return rent ? rent->errorText() : QStringLiteral("<none>");
    }

    core::UserSession session;
    core::DataChangeNotifier notifier;
    HeldWrites writes;
    EmptyLeaseReads reads;
    RoomLedger ledgerQuery;
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    std::unique_ptr<LeaseBloc> leases;
    std::unique_ptr<LeasePage> page;
    QList<int> tabs;
    lease::RentalPolicy propertyTerms = lease::RentalTermsPolicy::resolve({});
    bool termsFail = false;
    int termLoads = 0;
    LeasePage::ContractPicker pickContract;
    // The settings the page is given, read again on a change of them; none gives it none.
    std::optional<settings::AppSettings> inForce;
    // The file dialog answers with a signed PDF.
    static QCoro::Task<std::optional<core::PreparedLocalMedia>> signedPdf()
    {
        core::PreparedLocalMedia picked;
        picked.bytes = QByteArrayLiteral("%PDF-1.4 signed");
        picked.isPdf = true;
        co_return picked;
    }
};

// Money as typed reads one way into cents or is refused beside the field, and nothing is sent.
TEST_F(LeasePageTest, RentIsReadInCentsOrRefusedBesideTheField)
{
    struct Case {
        const char *typed;
        const char *error;
    };
    for (const Case c : {
             Case {"1234,50",
                 "Use a point for decimals and commas only between groups of three digits, like 1,234.50."},
             Case {"12a", "Enter the amount in digits, like 1,234.50."},
             Case {"0", "The rent price must be greater than zero."},
             Case {"", "Rent price is required"},
         }) {
        fillLease(QString::fromLatin1(c.typed));
        save();
        EXPECT_EQ(rentError(), QString::fromUtf8(c.error)) << c.typed;
        EXPECT_TRUE(writes.calls.isEmpty()) << c.typed;
    }
    fillLease(QStringLiteral("1,234.5"));
    save();
    ASSERT_TRUE(waitUntil([&] { return writes.lastAgreement.has_value(); }, 5s));
    EXPECT_EQ(writes.lastAgreement->rentPrice, 1234.5);
    EXPECT_EQ(writes.lastAgreement->paymentCycle, 3);
    EXPECT_EQ(writes.lastContract->tenantId, QStringLiteral("t1"));
    EXPECT_TRUE(writes.lastContract->isDurationPreferred);
}

// The details form's rows fold to one-line summaries; Expand or Collapse opens or folds them all,
// More or Less shows the government contract's section, and a failed check opens its row.
TEST_F(LeasePageTest, TheDetailsRowsFoldToTheirSummaries)
{
    const auto row = [&](const char *key) {
        return shown<core::ExpandableItem>(QStringLiteral("leaseRow-") + QString::fromLatin1(key));
    };
    const auto press = [&](const char *name) {
        auto *button = shown<QAbstractButton>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        button->click();
        drainEvents();
    };
    // Every row opens with the page.
    for (const char *key :
        {"ContractStartDate", "ContractDuration", "PaymentCycle", "RentPrice", "GovernmentContract"}) {
        ASSERT_NE(row(key), nullptr) << key;
        EXPECT_TRUE(row(key)->isExpanded()) << key;
    }
    EXPECT_TRUE(page->areAllExpanded());
    auto *expandAll = shown<QAbstractButton>(QStringLiteral("leaseExpandAll"));
    ASSERT_NE(expandAll, nullptr);
    EXPECT_EQ(expandAll->accessibleName(), QStringLiteral("Collapse"));

    fillLease(QStringLiteral("5,000"));
    press("leaseExpandAll");
    for (const char *key :
        {"ContractStartDate", "ContractDuration", "PaymentCycle", "RentPrice", "GovernmentContract"})
        EXPECT_FALSE(row(key)->isExpanded()) << key;
    EXPECT_EQ(
        shown<QAbstractButton>(QStringLiteral("leaseExpandAll"))->accessibleName(), QStringLiteral("Expand"));
    EXPECT_EQ(row("ContractStartDate")->displayedValue(),
        core::EthiopianCalendarService::formatFullDate(*page->draft().startDate));
    EXPECT_EQ(row("ContractDuration")->displayedValue(), QStringLiteral("6 Months"));
    EXPECT_EQ(row("PaymentCycle")->displayedValue(), QStringLiteral("Every 3"));
    EXPECT_TRUE(row("RentPrice")->displayedValue().startsWith(QStringLiteral("5,000")))
        << row("RentPrice")->displayedValue().toStdString();
    EXPECT_EQ(row("GovernmentContract")->displayedValue(), QStringLiteral("Not Set"));

    // Less hides the document's section; More brings it back open.
    press("leaseShowMore");
    EXPECT_EQ(row("GovernmentContract"), nullptr);
    EXPECT_EQ(
        shown<QAbstractButton>(QStringLiteral("leaseShowMore"))->accessibleName(), QStringLiteral("More"));
    press("leaseShowMore");
    ASSERT_NE(row("GovernmentContract"), nullptr);
    EXPECT_TRUE(row("GovernmentContract")->isExpanded());
    EXPECT_FALSE(row("RentPrice")->isExpanded());

    // A rent refused on save opens its folded row with the message.
    press("leaseExpandAll");
    EXPECT_TRUE(page->areAllExpanded());
    type(QStringLiteral("Rent Amount per Period"), QStringLiteral("0"));
    press("leaseExpandAll");
    EXPECT_FALSE(row("RentPrice")->isExpanded());
    save();
    EXPECT_TRUE(row("RentPrice")->isExpanded());
    EXPECT_EQ(rentError(), QStringLiteral("The rent price must be greater than zero."));
    EXPECT_TRUE(writes.calls.isEmpty());

    // Folded but for the rent, in each look.
    type(QStringLiteral("Rent Amount per Period"), QStringLiteral("5,000"));
    row("RentPrice")->toggle();
    row("RentPrice")->toggle();
    ASSERT_TRUE(row("RentPrice")->isExpanded());
    EXPECT_FALSE(row("GovernmentContract")->isExpanded()) << "one open row folds the others";
    writeScreens(*page, QStringLiteral("lease-details-folded"));
}

// Through the accessibility tree every control of the lease form has a name and an action.
TEST_F(LeasePageTest, EveryControlOfTheFormIsReadAndPressable)
{
    ledgerQuery.leased = true;
    makePageIn(LeasePage::Mode::edit);
    const QStringList faults = unreadableControls(*page);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral("\n")).toStdString();
}

// While the lease controller works on the page's create, the main action shows it is busy and takes
// no second press.
TEST_F(LeasePageTest, TheMainActionIsBusyWhileItsSaveRuns)
{
    fillLease(QStringLiteral("5,000"));
    writes.open = false;
    save();
    LeaseDetailsEditorAction *main = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            main = shown<LeaseDetailsEditorAction>(QStringLiteral("saveLease"));
            return main && main->busy();
        },
        5s));
    EXPECT_FALSE(main->isEnabled());
    save();
    drainEvents();
    EXPECT_EQ(writes.calls, QStringList {"create"});
    writes.open = true;
    ASSERT_TRUE(waitUntil(
        [&] {
            main = shown<LeaseDetailsEditorAction>(QStringLiteral("saveLease"));
            return main && !main->busy() && main->isEnabled();
        },
        5s));
}

// The page's create ends while the page is hidden (another tab shows): its flags are freed all
// the same, so Save works again; only the toast and the move to the ledger are left out.
TEST_F(LeasePageTest, ItsOwnResultFreesThePageWhateverIsShown)
{
    fillLease(QStringLiteral("5,000"));
    writes.open = false;
    save();
    ASSERT_TRUE(waitUntil([&] { return page->isProcessing(); }, 5s));
    page->hide();
    writes.open = true;
    ASSERT_TRUE(waitUntil([&] { return !page->isProcessing(); }, 5s));
    EXPECT_EQ(writes.calls, QStringList {"create"});
    EXPECT_TRUE(tabs.isEmpty());
}

// A command of another screen (a payment) ending does not free this page's running create.
TEST_F(LeasePageTest, AnotherScreensResultLeavesThePageBusy)
{
    fillLease(QStringLiteral("5,000"));
    writes.open = false;
    save();
    ASSERT_TRUE(waitUntil([&] { return page->isProcessing(); }, 5s));
    leases->add(LeaseRecordPayment {});
    drainEvents();
    EXPECT_TRUE(page->isProcessing());
    writes.open = true;
    ASSERT_TRUE(waitUntil([&] { return !page->isProcessing(); }, 5s));
}

// The length as years and months: the end date follows from the start, five years lock the months,
// and an end date chosen first becomes years and months when switching to the duration.
TEST_F(LeasePageTest, TheLengthIsChosenInYearsAndMonths)
{
    chooseDurationMode(0);
    const core::DateTime start = *page->draft().startDate;
    struct Step {
        const char *field;
        const char *entry;
        int months;
        bool monthsEnabled;
    };
    for (const Step step : {Step {"Year", "2 Years", 24, true}, Step {"Month", "7 Months", 31, true},
             Step {"Year", "5 Years", 60, false}, Step {"Year", "4 Years", 48, true},
             Step {"Year", "Not Set", 0, true}}) {
        ASSERT_TRUE(
            pickDropdownEntry(dropdown(QString::fromLatin1(step.field)), QString::fromLatin1(step.entry)))
            << step.entry;
        drainEvents();
        EXPECT_EQ(page->draft().durationMonths, step.months ? QString::number(step.months) : QString())
            << step.entry;
        if (step.months)
            EXPECT_EQ(page->draft().endDate, core::EthiopianCalendarService::addMonths(start, step.months))
                << step.entry;
        else
            EXPECT_FALSE(page->draft().endDate.has_value());
        ASSERT_NE(dropdown(QStringLiteral("Month")), nullptr);
        EXPECT_EQ(dropdown(QStringLiteral("Month"))->isEnabled(), step.monthsEnabled) << step.entry;
    }
    // Nothing chosen: refused beside the control, nothing sent.
    type(QStringLiteral("Payment Frequency"), QStringLiteral("1"));
    type(QStringLiteral("Rent Amount per Period"), QStringLiteral("5,000"));
    save();
    auto *error = page->findChild<QLabel *>(QStringLiteral("leaseDurationError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(), QStringLiteral("Select a duration."));
    EXPECT_TRUE(writes.calls.isEmpty());
}

// The end date is the day the lease ends, as the rent schedule counts it: a year chosen as a length
// ends on the start's day a year later, and the picker of an end date says rent runs to the day
// before it.
TEST_F(LeasePageTest, TheEndDateIsTheDayTheLeaseEnds)
{
    chooseDurationMode(0);
    const core::DateTime start = *page->draft().startDate;
    ASSERT_TRUE(pickDropdownEntry(dropdown(QStringLiteral("Year")), QStringLiteral("1 Year")));
    drainEvents();
    EXPECT_EQ(page->draft().endDate, core::EthiopianCalendarService::addMonths(start, 12));
    chooseDurationMode(1);
    EXPECT_EQ(page->draft().endDate, core::EthiopianCalendarService::addMonths(start, 12));
    auto *hint = shown<QLabel>(QStringLiteral("leaseDurationHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(
        hint->text(), QStringLiteral("Pick the day the lease ends: rent is charged up to the day before it"));
}

// A new lease starts from the property's terms marked for leases, offers the others as
// suggestions, keeps a removed term out, and is saved with its terms as a fixed snapshot.
TEST_F(LeasePageTest, ANewLeaseTakesThePropertysTermsAndItsChoices)
{
    using lease::RentalTermMode;
    lease::RentalTermSetting deposit {.mode = RentalTermMode::custom,
        .value = 5000,
        .currency = QStringLiteral("ETB"),
        .sourcePropertyName = QStringLiteral("Bole Site"),
        .includeInLease = true};
    // A source without a name, as an older stored term may carry.
    lease::RentalTermSetting fee {.mode = RentalTermMode::custom,
        .value = 200,
        .currency = QStringLiteral("ETB"),
        .sourcePropertyName = QString(),
        .includeInLease = false};
    propertyTerms = lease::RentalTermsPolicy::resolve({})
                        .withSetting(lease::RentalTermKind::securityDeposit, deposit)
                        .withSetting(lease::RentalTermKind::lateFee, fee);
    makePage();
    ASSERT_TRUE(page->rentalTerms().policy.has_value());
    EXPECT_EQ(page->rentalTerms().policy->securityDeposit.mode, RentalTermMode::custom);
    EXPECT_EQ(page->rentalTerms().policy->lateFee.mode, RentalTermMode::none);
    auto *depositCard = shown<QWidget>(QStringLiteral("lease-rental-term-securityDeposit"));
    ASSERT_NE(depositCard, nullptr);
    const auto tipOf = [&](const char *term) {
        auto *card = shown<QWidget>(QStringLiteral("lease-rental-term-") + QLatin1String(term));
        for (QWidget *at = card; at && at != page.get(); at = at->parentWidget())
            if (!at->toolTip().isEmpty())
                return at->toolTip();
        return QString();
    };
    EXPECT_EQ(tipOf("securityDeposit"), QStringLiteral("From: Bole Site"));
    EXPECT_EQ(shown<QWidget>(QStringLiteral("lease-rental-suggestion-securityDeposit")), nullptr);
    ASSERT_NE(shown<QWidget>(QStringLiteral("lease-rental-suggestion-lateFee")), nullptr);

    // Removed here: none, and declined, so the property's default does not come back.
    auto *remove = shown<QAbstractButton>(QStringLiteral("lease-rental-term-remove-securityDeposit"));
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(page->rentalTerms().edited);
    EXPECT_EQ(page->rentalTerms().policy->securityDeposit.mode, RentalTermMode::none);
    EXPECT_EQ(page->rentalTerms().policy->securityDeposit.includeInLease, false);
    ASSERT_NE(shown<QWidget>(QStringLiteral("lease-rental-suggestion-securityDeposit")), nullptr);

    auto *suggestion = shown<lease::PaymentChoiceCard>(QStringLiteral("lease-rental-suggestion-lateFee"));
    ASSERT_NE(suggestion, nullptr);
    ASSERT_NE(suggestion->button(), nullptr);
    QTest::mouseClick(suggestion->button(), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(page->rentalTerms().policy->lateFee.mode, RentalTermMode::custom);
    EXPECT_EQ(shown<QWidget>(QStringLiteral("lease-rental-suggestion-lateFee")), nullptr);
    EXPECT_EQ(tipOf("lateFee"), QStringLiteral("Late fee")) << "no source named: the term's title";

    fillLease(QStringLiteral("5,000"));
    save();
    ASSERT_TRUE(waitUntil([&] { return writes.lastContract.has_value(); }, 5s));
    const auto stored = lease::RentalTermsPolicy::decode(writes.lastContract->rentalTermsJson);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->lateFee.mode, RentalTermMode::custom);
    EXPECT_EQ(stored->lateFee.value, 200);
    EXPECT_EQ(stored->securityDeposit.mode, RentalTermMode::none);
    EXPECT_TRUE(lease::RentalTermsPolicy::validate(*stored, true).has_value());
}

// Terms that cannot be read are said so with a retry, and a new lease is not created without them.
TEST_F(LeasePageTest, ANewLeaseWaitsForItsTerms)
{
    termsFail = true;
    makePage();
    auto *error = shown<QLabel>(QStringLiteral("leaseRentalTermsError"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text(),
        QStringLiteral("Rental terms could not be loaded. Check your access, sync and try again."));
    fillLease(QStringLiteral("5,000"));
    save();
    drainEvents();
    EXPECT_TRUE(writes.calls.isEmpty());
    termsFail = false;
    auto *retry = shown<QAbstractButton>(QStringLiteral("leaseRentalTermsRetry"));
    ASSERT_NE(retry, nullptr);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->rentalTerms().policy.has_value(); }, 5s));
    drainEvents();
    EXPECT_EQ(shown<QLabel>(QStringLiteral("leaseRentalTermsError")), nullptr);
    save();
    ASSERT_TRUE(waitUntil([&] { return writes.lastContract.has_value(); }, 5s));
    EXPECT_TRUE(writes.lastContract->rentalTermsJson.has_value());
}

// The page builds itself again on a ledger update, a theme change and a change of language: what
// was typed, the field being typed in with its cursor, the messages beside the fields and the
// scroll position stay.
TEST_F(LeasePageTest, ARebuildKeepsWhatIsTypedTheFocusAndTheMessages)
{
    page->activateWindow();
    QApplication::setActiveWindow(page.get());
    type(QStringLiteral("Rent Amount per Period"), QStringLiteral("12a"));
    save();
    const QString refused = QStringLiteral("Enter the amount in digits, like 1,234.50.");
    ASSERT_EQ(rentError(), refused);
    QLineEdit *cycle = field(QStringLiteral("Payment Frequency"));
    ASSERT_NE(cycle, nullptr);
    cycle->setFocus();
    QTest::keyClicks(cycle, QStringLiteral("4"));
    cycle->setCursorPosition(0);
    page->resize(420, 600);
    drainEvents();
    const auto scrolled = [&] {
        auto *scroll = shown<QScrollArea>(QStringLiteral("leasePageScroll"));
        return scroll ? scroll->verticalScrollBar()->value() : -1;
    };
    shown<QScrollArea>(QStringLiteral("leasePageScroll"))->verticalScrollBar()->setValue(120);
    ASSERT_EQ(scrolled(), 120);
    struct Trigger {
        const char *name;
        std::function<void()> run;
    };
    const Theme light = core::KitTheme::current();
    const std::vector<Trigger> triggers {
        {"ledger update", [&] { notifier.notify(core::DataType::lease); }},
        {"theme",
            [&] {
                const Theme &now = core::KitTheme::current();
                core::KitTheme::instance().setTheme(AppTheme::dark(now.font, now.pinExactPrimary, now.seed));
                environment.setTheme(core::KitTheme::current());
            }},
        {"language", [&] { runTask(LocaleSettings::setLocale(AppLocale::am)); }},
    };
    for (const Trigger &trigger : triggers) {
        QPointer<QLineEdit> before = field(QStringLiteral("Payment Frequency"));
        trigger.run();
        ASSERT_TRUE(waitUntil([&] { return before.isNull() || !before->isVisible(); }, 10s)) << trigger.name;
        drainEvents();
        auto *cycleField = shown<core::CraftedTextFormField>(QStringLiteral("leasePaymentCycle"));
        auto *rentField = shown<core::CraftedTextFormField>(QStringLiteral("leaseRentPrice"));
        ASSERT_NE(cycleField, nullptr) << trigger.name;
        ASSERT_NE(rentField, nullptr) << trigger.name;
        EXPECT_EQ(cycleField->text(), QStringLiteral("4")) << trigger.name;
        EXPECT_EQ(rentField->text(), QStringLiteral("12a")) << trigger.name;
        EXPECT_FALSE(rentField->errorText().isEmpty()) << trigger.name;
        EXPECT_EQ(QApplication::focusWidget(), cycleField->effectiveController()) << trigger.name;
        EXPECT_EQ(cycleField->effectiveController()->cursorPosition(), 0) << trigger.name;
        EXPECT_EQ(scrolled(), 120) << trigger.name;
    }
    runTask(LocaleSettings::setLocale(AppLocale::en));
    core::KitTheme::instance().setTheme(light);
    environment.setTheme(core::KitTheme::current());
    drainEvents();
    EXPECT_EQ(rentError(), refused) << "the message follows the language";
    EXPECT_TRUE(writes.calls.isEmpty());
}

// The contract document added by keyboard, from the header's tile or the document section's button:
// the file dialog takes the keyboard while it is open, and once it has closed the focus is on what
// was pressed, drawn anew with the file (the focus went to the window's first control; the
// section's button, drawn busy while the dialog is open, could not keep it).
TEST_F(LeasePageTest, AContractAddedByKeyboardLeavesTheFocusOnTheDocument)
{
    pickContract = []() -> QCoro::Task<std::optional<core::PreparedLocalMedia>> {
        QLineEdit dialog;
        dialog.show();
        QApplication::setActiveWindow(&dialog);
        dialog.setFocus();
        co_await QCoro::sleepFor(50ms);
        core::PreparedLocalMedia picked;
        picked.bytes = QByteArrayLiteral("%PDF-1.4 signed");
        picked.isPdf = true;
        co_return picked;
    };
    // Of the controls of that name, the header's tile comes first, the section's button after it.
    const struct {
        const char *pressed;
        qsizetype which;
        const char *focusedAfter;
    } cases[] = {
        {"Add contract document", 0, "Preview contract document"},
        {"Add contract document", 1, "Replace contract document"},
    };
    for (const auto &oneCase : cases) {
        SCOPED_TRACE(oneCase.focusedAfter);
        // A control before the page in the window, where the focus goes when nothing keeps it.
        QWidget window;
        auto *first = new QPushButton(QStringLiteral("First"), &window);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        makePage();
        page->setParent(&window);
        layout->addWidget(page.get());
        window.resize(1000, 900);
        window.show();
        QApplication::setActiveWindow(&window);
        drainEvents();
        const auto control = [&](const QString &name, qsizetype which) {
            QList<QAbstractButton *> named;
            for (auto *button : page->findChildren<QAbstractButton *>())
                if (button->isVisible() && button->accessibleName() == name)
                    named << button;
            return named.value(std::min(which, named.size() - 1));
        };
        QAbstractButton *add = control(QString::fromUtf8(oneCase.pressed), oneCase.which);
        ASSERT_NE(add, nullptr);
        add->setFocus(Qt::TabFocusReason);
        QTest::keyClick(add, Qt::Key_Space);
        const QString after = QString::fromUtf8(oneCase.focusedAfter);
        ASSERT_TRUE(waitUntil([&] { return control(after, 0) != nullptr; }, 10s));
        // The desktop gives the window its keys back.
        QApplication::setActiveWindow(&window);
        drainEvents();
        QWidget *focus = QApplication::focusWidget();
        EXPECT_TRUE(focus && focus->accessibleName() == after && page->isAncestorOf(focus))
            << (focus ? focus->metaObject()->className() + (" " + focus->objectName().toStdString())
                      : "nothing");
        page->setParent(nullptr);
        page.reset();
    }
}

// A date picked in the dialog is the lease's even when the page read its ledger again while the
// dialog was open (the tenant just written, a change elsewhere): the field that opened it lives on.
TEST_F(LeasePageTest, ADatePickedWhileThePageReadsAgainIsKept)
{
    page->activateWindow();
    QApplication::setActiveWindow(page.get());
    struct Case {
        const char *picker;
        int durationSegment;
        std::optional<core::DateTime> LeaseDraft::*held;
        const char *name;
    };
    for (const Case &c : {Case {"leaseStartDate", 0, &LeaseDraft::startDate, "Contract Start Date"},
             Case {"leaseEndDate", 1, &LeaseDraft::endDate, "Contract End Date"}}) {
        chooseDurationMode(c.durationSegment);
        auto *picker = shown<core::CraftedDatePicker>(QString::fromLatin1(c.picker));
        ASSERT_NE(picker, nullptr) << c.picker;
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Space);
        QPointer<core::CraftedDialog> dialog = picker->openDialog();
        ASSERT_NE(dialog, nullptr) << c.picker;
        const int reads = ledgerQuery.reads;
        notifier.notify(core::DataType::tenant);
        ASSERT_TRUE(waitUntil([&] { return ledgerQuery.reads > reads; }, 10s)) << c.picker;
        drainEvents();
        auto *content = dialog->findChild<core::CraftedDateDialogContent *>();
        ASSERT_NE(content, nullptr) << c.picker;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        const core::DateTime picked = core::DateTime::localMidnight(content->grid()->focusDay());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }, 5s)) << c.picker;
        drainEvents();
        EXPECT_EQ(page->draft().*c.held, picked) << c.picker;
        auto *after = shown<core::CraftedDatePicker>(QString::fromLatin1(c.picker));
        ASSERT_NE(after, nullptr) << c.picker;
        EXPECT_EQ(after->currentDate(), picked) << c.picker;
        // A screen reader reads the field's role and the day it holds.
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(after);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(QAccessible::Name), QString::fromLatin1(c.name));
        EXPECT_EQ(
            read->text(QAccessible::Description), core::EthiopianCalendarService::formatFullDate(picked))
            << c.picker;
    }
}

// Another account or workspace reads the new lease's terms again: one workspace's terms never show
// in another.
TEST_F(LeasePageTest, AnotherAccountReadsTheTermsAgain)
{
    using lease::RentalTermMode;
    propertyTerms = lease::RentalTermsPolicy::resolve({}).withSetting(lease::RentalTermKind::securityDeposit,
        {.mode = RentalTermMode::custom,
            .value = 5000,
            .currency = QStringLiteral("ETB"),
            .includeInLease = true});
    makePage();
    ASSERT_EQ(page->rentalTerms().policy->securityDeposit.mode, RentalTermMode::custom);
    const int loads = termLoads;
    // The same scope told again reads nothing.
    session.updatePropertyAccess({});
    drainEvents();
    EXPECT_EQ(termLoads, loads);
    propertyTerms = lease::RentalTermsPolicy::resolve({});
    core::User other;
    other.userId = QStringLiteral("owner-2");
    other.role = core::UserRole::landlord;
    session.updateUser(other);
    ASSERT_TRUE(waitUntil(
        [&] { return termLoads > loads && page->rentalTerms().policy && !page->rentalTerms().loading; },
        10s));
    EXPECT_EQ(page->rentalTerms().policy->securityDeposit.mode, RentalTermMode::none);
}

// A saved lease with its twelve periods fits a phone-wide window: nothing scrolls sideways.
TEST_F(LeasePageTest, ASavedLeaseFitsAPhoneWideWindow)
{
    ledgerQuery.leased = true;
    makePageIn(LeasePage::Mode::edit);
    for (const int width : {400, 360, 1000}) {
        page->resize(width, 800);
        drainEvents();
        auto *scroll = shown<QScrollArea>(QStringLiteral("leasePageScroll"));
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0)
            << width << " wide: the body needs " << scroll->widget()->minimumSizeHint().width();
    }
}

// A document picked from the header while the document's section is hidden shows open in its row,
// whose action says what it removes: "Cancel" drops the picked one and the stored one shows again,
// "Delete" marks the stored one for deletion. A file that cannot be prepared is told in the user's
// language, not in the failure's own words.
TEST_F(LeasePageTest, APickedDocumentShowsInItsRowWhoseActionSaysWhatItRemoves)
{
    pickContract = signedPdf;
    ledgerQuery.leased = true;
    makePageIn(LeasePage::Mode::edit);
    const auto row
        = [&] { return shown<core::ExpandableItem>(QStringLiteral("leaseRow-GovernmentContract")); };
    const auto remover = [&] { return shown<QAbstractButton>(QStringLiteral("leaseDocumentRemove")); };
    shown<QAbstractButton>(QStringLiteral("leaseShowMore"))->click();
    drainEvents();
    ASSERT_EQ(row(), nullptr);
    page->pickContractFile();
    ASSERT_TRUE(waitUntil([&] { return page->draft().contractFile.has_value() && row() && remover(); }, 5s));
    EXPECT_TRUE(row()->isExpanded());
    EXPECT_EQ(remover()->accessibleName(), QStringLiteral("Cancel"));
    remover()->click();
    ASSERT_TRUE(
        waitUntil([&] { return remover() && remover()->accessibleName() == QStringLiteral("Delete"); }, 5s));
    EXPECT_FALSE(page->draft().contractFile);
    EXPECT_FALSE(page->draft().removeContract) << "the stored document stays";
    remover()->click();
    ASSERT_TRUE(waitUntil([&] { return page->draft().removeContract && !remover(); }, 5s));
    // A click on the row's preview picks a document too.
    const auto previewArea = [&]() -> QWidget * {
        auto *input = shown<QWidget>(QStringLiteral("leaseDocument"));
        for (QWidget *w : input ? input->findChildren<QWidget *>() : QList<QWidget *> {})
            if (w->isVisible() && !qobject_cast<QAbstractButton *>(w)
                && w->accessibleName() == QStringLiteral("Add contract document"))
                return w;
        return nullptr;
    };
    QWidget *preview = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (preview = previewArea()) != nullptr; }, 5s));
    QTest::mouseClick(preview, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->draft().contractFile.has_value(); }, 5s));
    EXPECT_FALSE(page->draft().removeContract);

    // The page as the router's current one, where its messages show.
    pickContract = []() -> QCoro::Task<std::optional<core::PreparedLocalMedia>> {
        throw std::runtime_error("EIO reading /tmp/contract.pdf");
        co_return std::nullopt;
    };
    makePageIn(LeasePage::Mode::edit);
    QStringList toasts;
    environment.setToastSink(
        [&](QWidget *, const QString &message, const core::ToastOptions &) { toasts << message; });
    routing::RouteDefinition host;
    host.path = QStringLiteral("/lease-host");
    QPointer<QWidget> holder;
    host.page = [&](const routing::PageRequest &request) {
        holder = new QWidget(request.parent);
        new QVBoxLayout(holder);
        return holder.data();
    };
    router.addRoute(std::move(host));
    router.go(QStringLiteral("/lease-host"));
    ASSERT_TRUE(waitUntil([&] { return holder && router.currentPage() == holder; }, 5s));
    page->setParent(holder);
    holder->layout()->addWidget(page.get());
    holder->window()->show();
    ASSERT_TRUE(waitUntil([&] { return page->isVisible(); }, 5s));
    page->pickContractFile();
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }, 5s));
    EXPECT_EQ(toasts.last(), QStringLiteral("Unable to prepare the selected contract document."));
    page->setParent(nullptr);
}

// Rent typed and a document picked on the lease tab, then the same lease extended on another
// screen: what was typed and picked stays, the end date left alone takes the stored one, and the
// page says the stored lease changed; "Use stored values" then puts the stored lease in the form.
// The page's own save shows no such notice.
TEST_F(LeasePageTest, AChangeMadeElsewhereKeepsWhatIsTyped)
{
    pickContract = signedPdf;
    ledgerQuery.leased = true;
    makePageIn(LeasePage::Mode::edit);
    const auto notice = [&] { return shown<core::StoredRecordNotice>(QStringLiteral("storedRecordNotice")); };
    const auto rent = [&] {
        auto *field = shown<core::CraftedTextFormField>(QStringLiteral("leaseRentPrice"));
        return field ? field->text() : QStringLiteral("<none>");
    };
    ASSERT_EQ(rent(), QStringLiteral("1,234.5"));
    type(QStringLiteral("Rent Amount per Period"), QStringLiteral("2,000"));
    page->pickContractFile();
    ASSERT_TRUE(waitUntil([&] { return page->draft().contractFile.has_value(); }, 5s));
    drainEvents();
    EXPECT_EQ(notice(), nullptr);

    // The ledger's extend sheet sends six more months for the same contract.
    lease::ContractModel extended = *page->contract();
    extended.contractEndDate = core::EthiopianCalendarService::addMonths(*extended.contractEndDate, 6);
    lease::AgreementModel agreement;
    agreement.agreementId = QStringLiteral("a1");
    agreement.contractId = extended.contractId;
    agreement.propertyId = room;
    agreement.paymentCycle = 1;
    agreement.rentPrice = 1234.5;
    ledgerQuery.extendedBy = 6;
    const int reads = ledgerQuery.reads;
    leases->add(LeaseEdit {extended, agreement, {}});
    ASSERT_TRUE(waitUntil([&] { return notice() != nullptr && ledgerQuery.reads > reads; }, 10s));
    drainEvents();
    EXPECT_EQ(rent(), QStringLiteral("2,000"));
    EXPECT_EQ(page->draft().contractFile, QByteArrayLiteral("%PDF-1.4 signed"));
    EXPECT_EQ(page->draft().endDate, extended.contractEndDate);
    EXPECT_EQ(notice()->message(), router.context().text(QStringLiteral("storedLeaseChanged")));
    EXPECT_FALSE(page->isProcessing());
    writeScreens(*page, QStringLiteral("lease-stored-changed"), {.apply = [&](const ScreenVariant &variant) {
        applyScreenVariant(variant);
        environment.setTheme(core::KitTheme::current());
        drainEvents();
    }});
    ASSERT_NE(notice(), nullptr);

    QPushButton *useStored = notice()->useStoredButton();
    ASSERT_NE(useStored, nullptr);
    EXPECT_EQ(useStored->accessibleName(), QStringLiteral("Use stored values"));
    QTest::mouseClick(useStored, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return notice() == nullptr; }, 5s));
    drainEvents();
    EXPECT_EQ(rent(), QStringLiteral("1,234.5"));
    EXPECT_FALSE(page->draft().contractFile.has_value());
    EXPECT_EQ(page->draft().endDate, extended.contractEndDate);

    // The page's own save replaces the form with what it stored, without a notice.
    type(QStringLiteral("Rent Amount per Period"), QStringLiteral("3,000"));
    save();
    ASSERT_TRUE(waitUntil(
        [&] { return writes.calls.count(QStringLiteral("edit")) == 2 && !page->isProcessing(); }, 10s));
    drainEvents();
    EXPECT_EQ(notice(), nullptr);
}

// A renewal made on another screen makes a new contract the running one: what the user typed stays
// over it and the page says so (the form was replaced by the new contract's values).
TEST_F(LeasePageTest, ARenewalMadeElsewhereKeepsWhatIsTyped)
{
    ledgerQuery.leased = true;
    makePageIn(LeasePage::Mode::edit);
    const auto notice = [&] { return shown<core::StoredRecordNotice>(QStringLiteral("storedRecordNotice")); };
    const auto rent = [&] {
        auto *field = shown<core::CraftedTextFormField>(QStringLiteral("leaseRentPrice"));
        return field ? field->text() : QStringLiteral("<none>");
    };
    ASSERT_EQ(page->contract()->contractId, QStringLiteral("c1"));
    type(QStringLiteral("Rent Amount per Period"), QStringLiteral("2,000"));
    ledgerQuery.renewed = true;
    const int reads = ledgerQuery.reads;
    notifier.notify(core::DataType::lease);
    ASSERT_TRUE(waitUntil([&] { return ledgerQuery.reads > reads && notice() != nullptr; }, 10s))
        << page->contract()->contractId.value_or(QString()).toStdString();
    drainEvents();
    EXPECT_EQ(page->contract()->contractId, QStringLiteral("c2"));
    EXPECT_EQ(rent(), QStringLiteral("2,000"));
    EXPECT_EQ(page->draft().startDate, page->contract()->contractStartDate) << "the period is the new one's";
}

// The extend sheet's header follows a change of language with the sheet below it.
TEST_F(LeasePageTest, TheExtendSheetsTitleFollowsTheLanguage)
{
    ledgerQuery.leased = true;
    makePageIn(LeasePage::Mode::edit);
    for (const int width : {1000, 400}) {
        page->resize(width, 800);
        drainEvents();
        auto *extend = shown<QAbstractButton>(QStringLiteral("extendContract"));
        ASSERT_NE(extend, nullptr);
        QTest::mouseClick(extend, Qt::LeftButton);
        drainEvents();
        auto *sheet = page->window()->findChild<QWidget *>(QStringLiteral("extendContractSheet"));
        ASSERT_NE(sheet, nullptr);
        QPointer<core::CraftedModal> modal = core::CraftedModal::of(sheet);
        ASSERT_NE(modal, nullptr);
        EXPECT_EQ(modal->surface()->accessibleName(), QStringLiteral("Extend"));
        runTask(LocaleSettings::setLocale(AppLocale::am));
        drainEvents();
        const QString amharic = router.context().text(QStringLiteral("extend"));
        EXPECT_NE(amharic, QStringLiteral("Extend"));
        EXPECT_EQ(modal->surface()->accessibleName(), amharic) << width;
        for (QLabel *title : modal->surface()->findChildren<QLabel *>(QStringLiteral("title")))
            EXPECT_EQ(title->text(), amharic) << width;
        runTask(LocaleSettings::setLocale(AppLocale::en));
        modal->pop();
        waitUntil([&] { return modal.isNull(); }, 5s);
        drainEvents();
    }
}

// Another base currency chosen while the lease is shown names the rent, the sums and the overstay
// fee in it; what the user typed stays.
TEST_F(LeasePageTest, AnotherBaseCurrencyNamesTheMoneyWhileShown)
{
    inForce.emplace();
    inForce->baseCurrencyCode = QStringLiteral("ETB");
    inForce->selectedCurrencyCode = QStringLiteral("ETB");
    ledgerQuery.leased = true;
    ledgerQuery.startedMonthsAgo = 13;
    makePageIn(LeasePage::Mode::edit);
    const auto suffix = [&] {
        auto *rent = shown<core::CraftedTextFormField>(QStringLiteral("leaseRentPrice"));
        QStringList texts;
        for (QLabel *label : rent ? rent->findChildren<QLabel *>() : QList<QLabel *>())
            if (label->isVisible() && label->text().size() == 3)
                texts << label->text();
        return texts.join(u'|');
    };
    const auto paid = [&] {
        auto *label = shown<QLabel>(QStringLiteral("leasePaid"));
        return label ? label->text() : QStringLiteral("<none>");
    };
    type(QStringLiteral("Rent Amount per Period"), QStringLiteral("2,000"));
    EXPECT_EQ(suffix(), QStringLiteral("ETB"));
    EXPECT_EQ(paid(), QStringLiteral("0 ETB"));
    inForce->baseCurrencyCode = QStringLiteral("USD");
    inForce->selectedCurrencyCode = QStringLiteral("USD");
    environment.changes().settingsChanged(
        {routing::PageSetting::baseCurrency, routing::PageSetting::displayCurrency});
    ASSERT_TRUE(waitUntil([&] { return suffix() == QStringLiteral("USD"); }, 5s)) << suffix().toStdString();
    EXPECT_EQ(paid(), QStringLiteral("0 USD"));
    EXPECT_EQ(
        shown<core::CraftedTextFormField>(QStringLiteral("leaseRentPrice"))->text(), QStringLiteral("2,000"));

    // Ended a month ago with its rent owed: past the review, the overstay fee is in dollars.
    page->terminateContract();
    const auto press = [&](const QString &name) {
        QAbstractButton *button = nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                for (auto *candidate : page->window()->findChildren<QAbstractButton *>(name))
                    if (candidate->isVisible())
                        button = candidate;
                return button != nullptr;
            },
            5s))
            << name.toStdString();
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
        drainEvents();
    };
    auto *confirm = page->window()->findChild<core::CraftedDialog *>(QStringLiteral("contractActionConfirm"));
    ASSERT_NE(confirm, nullptr);
    ASSERT_NE(confirm->confirmButton(), nullptr);
    QTest::mouseClick(confirm->confirmButton(), Qt::LeftButton);
    drainEvents();
    press(QStringLiteral("continueWithoutCollecting"));
    LeaseOutstandingMetric *fee = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (auto *tile :
                page->window()->findChildren<LeaseOutstandingMetric *>(QStringLiteral("overstayFeeAmount")))
                if (tile->isVisible())
                    fee = tile;
            return fee != nullptr;
        },
        5s));
    EXPECT_TRUE(fee->value().endsWith(QStringLiteral(" USD"))) << fee->value().toStdString();
    core::CraftedModal::of(fee)->pop();
    drainEvents();
}

// The sheet of one rental term, its mode changed, read in a language chosen while it is open: its
// header, its texts and its Save in that language, the mode chosen kept.
TEST_F(LeasePageTest, TheRentalTermSheetFollowsTheLanguage)
{
    ledgerQuery.leased = true;
    makePageIn(LeasePage::Mode::edit);
    ASSERT_TRUE(page->rentalTerms().policy.has_value());
    page->editRentalTerms(lease::RentalTermKind::gracePeriod);
    const auto inSheet = [&]<class T>(const QString &suffix) -> T * {
        for (T *found : page->window()->findChildren<T *>())
            if (found->isVisible() && found->objectName().endsWith(suffix))
                return found;
        return nullptr;
    };
    QAbstractButton *custom = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (custom = inSheet.operator()<QAbstractButton>(QStringLiteral("-custom"))) != nullptr;
    }));
    QPointer<core::CraftedModal> modal = core::CraftedModal::of(custom);
    ASSERT_NE(modal, nullptr);
    const QString englishTitle = modal->surface()->accessibleName();
    QTest::mouseClick(custom, Qt::LeftButton);
    drainEvents();
    runTask(LocaleSettings::setLocale(AppLocale::am));
    const auto restore = qScopeGuard([] { runTask(LocaleSettings::setLocale(AppLocale::en)); });
    drainEvents();
    EXPECT_NE(modal->surface()->accessibleName(), englishTitle);
    EXPECT_TRUE(waitUntil([&] {
        auto *save = inSheet.operator()<QAbstractButton>(QStringLiteral("leaseRentalTermsSave"));
        return save && save->accessibleName() == router.context().text(QStringLiteral("saveChanges"));
    }));
    auto *chosen = inSheet.operator()<core::CraftedChip>(QStringLiteral("-custom"));
    ASSERT_NE(chosen, nullptr);
    EXPECT_TRUE(chosen->isSelected()) << "the custom mode stays chosen";
    modal->pop();
    waitUntil([&] { return modal.isNull(); }, 5s);
    drainEvents();
}

TEST(ContractDurationTest, SplitsCapsAndLocks)
{
    core::EthiopianCalendarService::setCalendarType(false);
    const auto day = [](int year, int month, int date) {
        return core::DateTime::localMidnight(QDate(year, month, date));
    };
    EXPECT_EQ(ContractDuration::between(day(2026, 1, 1), day(2026, 3, 1)).total(), 2);
    EXPECT_EQ(ContractDuration::between(day(2026, 1, 1), day(2026, 3, 2)).total(), 3);
    EXPECT_EQ(ContractDuration::between(day(2026, 1, 1), day(2033, 1, 1)), (ContractDuration {5, 0}));
    EXPECT_EQ(ContractDuration::between(day(2026, 3, 1), day(2026, 1, 1)), ContractDuration {});
    EXPECT_EQ(ContractDuration::fromMonths(30), (ContractDuration {2, 6}));
    const ContractDuration five = ContractDuration {2, 7}.withYears(5);
    EXPECT_EQ(five.total(), 60);
    EXPECT_TRUE(five.monthsLocked());
    EXPECT_EQ(five.withMonths(6).total(), 60);
    EXPECT_EQ(five.withYears(4), (ContractDuration {4, 0}));
    EXPECT_EQ((ContractDuration {4, 12}).total(), 60);
}

// The quick picks under the cycle and the rent follow the fields: choices while a field holds no
// valid value, one chip with the value once it does, which clears the field when tapped.
TEST_F(LeasePageTest, RentAndCycleShortcutsFollowTheirFields)
{
    auto *prices = page->findChild<RentShortcutRow *>(QStringLiteral("rent-price-choices"));
    auto *cycles = page->findChild<RentShortcutRow *>(QStringLiteral("payment-frequency-choices"));
    ASSERT_NE(prices, nullptr);
    ASSERT_NE(cycles, nullptr);
    for (const char *typed : {"abc", "0", ""}) {
        type(QStringLiteral("Rent Amount per Period"), QString::fromLatin1(typed));
        EXPECT_FALSE(prices->showsSelection()) << typed;
    }
    type(QStringLiteral("Rent Amount per Period"), QStringLiteral("12,500"));
    type(QStringLiteral("Payment Frequency"), QStringLiteral("6"));
    drainEvents();
    auto *chosen = shown<QAbstractButton>(QStringLiteral("rent-price-selected"));
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->accessibleName(), QStringLiteral("12,500 every 6 months"));
    EXPECT_TRUE(cycles->showsSelection());
    QTest::mouseClick(chosen, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(field(QStringLiteral("Rent Amount per Period"))->text(), QString());
    EXPECT_FALSE(prices->showsSelection());
    auto *twenty = shown<QAbstractButton>(QStringLiteral("rent-price-20000"));
    ASSERT_NE(twenty, nullptr);
    EXPECT_TRUE(twenty->isVisible());
    QTest::mouseClick(twenty, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(field(QStringLiteral("Rent Amount per Period"))->text(), QStringLiteral("20,000"));
    auto *clearCycle = shown<QAbstractButton>(QStringLiteral("payment-frequency-selected"));
    ASSERT_NE(clearCycle, nullptr);
    QTest::mouseClick(clearCycle, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(field(QStringLiteral("Payment Frequency"))->text(), QString());
    EXPECT_EQ(shown<QAbstractButton>(QStringLiteral("rent-price-selected"))->accessibleName(),
        QStringLiteral("20,000"));
}

// Dates on the page are written again in the calendar the user switches to.
TEST_F(LeasePageTest, ACalendarSwitchRedrawsTheDates)
{
    auto startText = [&] {
        auto *picker = shown<core::CraftedDatePicker>(QStringLiteral("leaseStartDate"));
        return picker && picker->isVisible() ? picker->fieldText() : QString();
    };
    core::CalendarSetting::instance().apply(false);
    drainEvents();
    const QString gregorian = startText();
    core::CalendarSetting::instance().apply(true);
    drainEvents();
    const QString ethiopian = startText();
    core::CalendarSetting::instance().apply(false);
    drainEvents();
    EXPECT_FALSE(gregorian.isEmpty());
    EXPECT_NE(ethiopian, gregorian);
    EXPECT_EQ(startText(), gregorian);
}

// The preview shows what is attached: with nothing it opens the picker, a picked PDF says it waits
// for the save, and Escape closes it.
TEST(ContractPreviewTest, ShowsWhatIsAttached)
{
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    struct Case {
        ContractPreviewSource source;
        bool pdf;
        const char *title;
    };
    for (const Case &c : {Case {{QByteArray("%PDF-1.4"), true, {}}, true, "Selected contract PDF"},
             Case {{{}, false, QStringLiteral(" /contracts/c1.PDF?v=1 ")}, true, "Contract PDF"},
             Case {{QByteArray("not a picture"), false, {}}, false, "Contract document"},
             Case {{{}, false, QStringLiteral("/nowhere/c1.png")}, false, "Preview unavailable"}}) {
        EXPECT_EQ(c.source.isPdf(), c.pdf) << c.title;
        QWidget window;
        window.resize(600, 500);
        window.show();
        auto *preview = ContractPreviewDialog::open(c.source, {}, &window);
        QPointer<ContractPreviewDialog> alive = preview;
        ASSERT_TRUE(waitUntil([&] { return preview->titleText() == QString::fromUtf8(c.title); }, 5s))
            << c.title << " / " << preview->titleText().toStdString();
        EXPECT_EQ(preview->geometry(), window.rect());
        QTest::keyClick(preview, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return alive.isNull() || !alive->isVisible(); }, 5s)) << c.title;
    }
    EXPECT_TRUE(ContractPreviewSource {}.isEmpty());
}

// A picked picture zooms from 0.75 to 5 times its fit, by its buttons, the keys and the wheel; a
// picture that cannot be drawn offers no zoom.
TEST(ContractPreviewTest, APictureZoomsWithinItsLimits)
{
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    QWidget window;
    window.resize(600, 500);
    window.show();
    auto *preview = ContractPreviewDialog::open({png, false, {}}, {}, &window);
    auto *zoom = preview->findChild<ContractZoomView *>();
    ASSERT_NE(zoom, nullptr);
    ASSERT_TRUE(waitUntil([&] { return zoom->zoomable(); }, 5s));
    const auto button = [&](const QString &name) {
        for (auto *b : preview->findChildren<QAbstractButton *>())
            if (b->accessibleName() == name && b->isVisible())
                return b;
        return static_cast<QAbstractButton *>(nullptr);
    };
    ASSERT_NE(button(QStringLiteral("Zoom in")), nullptr);
    for (int i = 0; i < 10 && button(QStringLiteral("Zoom in"))->isEnabled(); ++i)
        QTest::mouseClick(button(QStringLiteral("Zoom in")), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(preview->zoom(), ContractZoomView::maxZoom);
    EXPECT_FALSE(button(QStringLiteral("Zoom in"))->isEnabled());
    QTest::mouseClick(button(QStringLiteral("Fit to window")), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(preview->zoom(), 1);
    QTest::keyClick(preview, Qt::Key_Minus);
    QTest::keyClick(preview, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(preview->zoom(), ContractZoomView::minZoom);
    EXPECT_FALSE(button(QStringLiteral("Zoom out"))->isEnabled());
    QTest::keyClick(preview, Qt::Key_0);
    QWidget *viewport = zoom->findChild<QScrollArea *>()->viewport();
    QWheelEvent up(QPointF(100, 100), viewport->mapToGlobal(QPointF(100, 100)), {}, {0, 120}, Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &up);
    EXPECT_DOUBLE_EQ(preview->zoom(), 1.25);
    QTest::keyClick(preview, Qt::Key_Escape);
    drainEvents();

    auto *broken = ContractPreviewDialog::open({QByteArray("not a picture"), false, {}}, {}, &window);
    ASSERT_TRUE(waitUntil([&] { return broken->titleText() == QStringLiteral("Contract document"); }, 5s));
    EXPECT_FALSE(broken->findChild<ContractZoomView *>()->zoomable());
    QTest::keyClick(broken, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(broken->zoom(), 1);
}

// The busy rows of a payment screen: an unrelated outcome frees nothing, the matching one frees
// its own row only.
TEST(PaymentAdjustmentDialogsTest, AnOutcomeFreesOnlyItsOwnRow)
{
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    PaymentAdjustmentDialogs dialogs;
    dialogs.busyRows().start(QStringLiteral("p1"));
    dialogs.busyRows().start(QStringLiteral("p2"));
    dialogs.handleLeaseStateChanges(nullptr, router.context(),
        LeaseDone {.action = LeaseAction::updateLease, .targetId = QStringLiteral("c9")});
    EXPECT_TRUE(dialogs.busyRows().isBusy(QStringLiteral("p1")));
    dialogs.handleLeaseStateChanges(nullptr, router.context(),
        leasing::LeaseError {.message = QStringLiteral("x"),
            .action = LeaseAction::recordPayment,
            .targetId = QStringLiteral("p1")});
    EXPECT_FALSE(dialogs.busyRows().isBusy(QStringLiteral("p1")));
    EXPECT_TRUE(dialogs.busyRows().isBusy(QStringLiteral("p2")));
}

} // namespace leasepage
