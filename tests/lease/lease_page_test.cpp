// The lease page over a lease controller whose writes are held back and a ledger of one room: the
// money and duration checks beside their fields, the flags of its own command freed whatever tab
// shows, and the outcome of another screen's command left alone.

#include "config/router/router.h"
#include "core/data_change_notifier.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/presentation/pages/lease/lease_page.h"
#include "features/lease/presentation/widgets/actions/payment_adjustment_dialogs.h"
#include "support/event_loop.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace leasepage {

using namespace leasing;

// Shared by the page's options and the ledger's tenant, so that the page finds the tenant in its
// own room.
const QString room = QStringLiteral("room-1");

// Write side whose create, edit and payment commands log their name and then wait in pass() while
// open is false. The other commands succeed at once and leave no entry in calls, so a test sees
// just the three that can be held.
class HeldWrites final : public lease::LeaseWriteRepository {
public:
    bool open = true;
    QStringList calls;
    std::optional<lease::ContractModel> lastContract;
    std::optional<lease::AgreementModel> lastAgreement;
    QCoro::Task<> pass()
    {
        // Looks again after each millisecond, and the sleep hands control back to the event loop,
        // so the test can go on and set open. A command held here does not finish until that
        // happens.
        while (!open)
            co_await QCoro::sleepFor(1ms);
    }
    QCoro::Task<core::Result<bool>> validateLeaseAssignment(
        std::optional<QString>, std::optional<QString>) override
    {
        co_return true;
    }
    QCoro::Task<core::Result<void>> recordPayment(
        lease::ContractModel, lease::AgreementModel, lease::PaymentModel) override
    {
        // Logged before the wait, so a test can see that the command arrived while it is still
        // held.
        calls << "record";
        co_await pass();
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> deletePayment(QString) override { co_return core::Result<void> {}; }
    QCoro::Task<core::Result<void>> updatePaymentTerms(QString, double, qint64) override
    {
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> updatePaymentDate(QString, core::DateTime) override
    {
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> adjustPayment(lease::PaymentModel, lease::PaymentModel) override
    {
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<lease::CreatedLease>> createLease(lease::AgreementModel agreement,
        lease::ContractModel contract, std::optional<QByteArray>, core::User,
        std::optional<lease::PaymentModel>, std::optional<lease::ContractModel>) override
    {
        calls << "create";
        co_await pass();
        // The ids are given after the wait, as if the store had just saved the rows, and the
        // agreement points to its contract by the new id.
        contract.contractId = QStringLiteral("c-new");
        agreement.agreementId = QStringLiteral("a-new");
        agreement.contractId = contract.contractId;
        // Both copies are stored without a suspension in between, so a test that sees
        // lastAgreement can read lastContract too.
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
        // Echoes what was sent, turned into models, so the caller sees its own edit as the saved
        // state.
        co_return lease::EditedLease {
            agreement, lease::ContractModel {contract}, lease::PaymentModel {payment}};
    }
    QCoro::Task<core::Result<void>> terminateContract(
        lease::AgreementModel, lease::ContractModel, lease::PaymentModel) override
    {
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> deleteLease(QString) override { co_return core::Result<void> {}; }
    QCoro::Task<core::Result<lease::TenantModel>> createTenant(
        core::User, std::optional<QByteArray>, std::optional<QByteArray>, lease::TenantModel tenant) override
    {
        co_return tenant;
    }
    QCoro::Task<core::Result<lease::TenantModel>> updateTenant(
        lease::Tenant tenant, std::optional<QByteArray>, std::optional<QByteArray>, bool, bool) override
    {
        co_return lease::TenantModel {tenant};
    }
    QCoro::Task<core::Result<void>> removeTenant(QString) override { co_return core::Result<void> {}; }
    QCoro::Task<core::Result<std::optional<lease::TenantModel>>> reassignTenantPropertyId(
        std::optional<QString>, std::optional<QString>, QString) override
    {
        co_return std::optional<lease::TenantModel> {};
    }
};

// Both reads succeed with empty lists. That is not the same as a failure: the controller gets an
// answer and has no error to report.
class NoReads final : public lease::LeaseReadRepository {
public:
    QCoro::Task<core::Result<std::vector<lease::LeaseRecord>>> getLease(bool) override
    {
        co_return std::vector<lease::LeaseRecord> {};
    }
    QCoro::Task<core::Result<std::vector<lease::Tenant>>> getAvailableTenants() override
    {
        co_return std::vector<lease::Tenant> {};
    }
};

// A room with its tenant and no lease.
class RoomLedger final : public lease::LedgerDataQuery {
public:
    QCoro::Task<core::Result<lease::LeaseLedgerData>> getLedgerData(std::optional<QString>) override
    {
        // Answers the same whatever property is asked for. With a tenant and no contract in the
        // data, the page settles in its create mode, which SetUp waits for. The tenant's id t1 is
        // what a saved contract must carry.
        lease::LeaseLedgerData data;
        lease::TenantModel tenant;
        tenant.tenantId = QStringLiteral("t1");
        tenant.tenantFirstName = QStringLiteral("Abebe");
        tenant.propertyId = room;
        data.tenants.push_back(tenant);
        co_return data;
    }
};

// Puts a real page and controller over the fakes above and works them through the widgets, by
// mouse and keyboard. Tests then read the outcome from the fakes, from the page's busy flag or
// from the field's error text.
class LeasePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::User landlord;
        landlord.userId = QStringLiteral("owner-1");
        landlord.role = core::UserRole::landlord;
        // The user is signed in before the controller and the page are built, so both start with a
        // landlord.
        session.updateUser(landlord);
        leases = std::make_unique<LeaseBloc>(session, writes, reads, notifier);
        LeasePage::Options options;
        options.propertyId = room;
        // Notes the tab instead of moving, so an empty list proves that the page asked for no
        // move.
        options.onNavigateToTab = [this](int tab, auto, auto) { tabs << tab; };
        page = std::make_unique<LeasePage>(*leases, ledgerQuery, notifier, router.context(), options);
        page->resize(1000, 800);
        // The page has to be shown, as field() passes over widgets that are not visible.
        page->show();
        // The ledger arrives through the event loop, so the form is not ready when the constructor
        // returns. Tests may type only after this wait.
        ASSERT_TRUE(waitUntil([&] { return page->mode() == LeasePage::Mode::create; }, 10s));
    }
    void TearDown() override
    {
        // The page goes first because it holds a reference to the controller. Draining lets its
        // queued work run out while the controller still exists, and the second drain does the
        // same for what close() leaves behind.
        page.reset();
        drainEvents();
        leases->close();
        drainEvents();
    }
    QLineEdit *field(const QString &name)
    {
        // Several fields can exist while hidden, such as those of the other duration mode, so the
        // name alone is not enough. Returns null when no visible field matches.
        for (auto *edit : page->findChildren<QLineEdit *>())
            if (edit->accessibleName() == name && edit->isVisible())
                return edit;
        return nullptr;
    }
    // Replaces the field's content as a user would, with real key events, so input filters and
    // change signals take part. Empty text leaves the field empty. A failed ASSERT ends just this
    // helper; the test itself goes on, marked as failed.
    void type(const QString &name, const QString &text)
    {
        QLineEdit *edit = field(name);
        ASSERT_NE(edit, nullptr) << name.toStdString();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // Fills a complete lease except for the rent, which the caller chooses, so a refusal can be
    // put down to the rent alone. The duration is set as six months and the payment frequency as
    // 3.
    void fillLease(const QString &rent)
    {
        auto *mode = page->findChild<core::CraftedSegmentedToggle *>(QStringLiteral("leaseDurationMode"));
        ASSERT_NE(mode, nullptr);
        // The toggle is one widget, so the click has to land inside the first segment's rectangle.
        // The length in months is typed after the drain, once the form has followed the switch.
        QTest::mouseClick(mode, Qt::LeftButton, {}, mode->segmentRect(0).center().toPoint());
        drainEvents();
        type(QStringLiteral("Contract length in months"), QStringLiteral("6"));
        type(QStringLiteral("Payment Frequency"), QStringLiteral("3"));
        type(QStringLiteral("Rent Amount per Period"), rent);
    }
    // Clicks the button and drains, so that error texts are in place when it returns. A write may
    // still be running then, and callers wait for it themselves.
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
        // A missing field gives a text of its own, so it cannot pass for a field without an error.
        return rent ? rent->errorText() : QStringLiteral("<none>");
    }

    // The order matters: the controller and the page refer to the members above them, and being
    // declared later they are destroyed earlier. The router likewise follows the registry and the
    // environment it is built from.
    core::UserSession session;
    core::DataChangeNotifier notifier;
    HeldWrites writes;
    NoReads reads;
    RoomLedger ledgerQuery;
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    std::unique_ptr<LeaseBloc> leases;
    std::unique_ptr<LeasePage> page;
    QList<int> tabs;
};

// Money as typed reads one way into cents or is refused beside the field, and nothing is sent.
TEST_F(LeasePageTest, RentIsReadInCentsOrRefusedBesideTheField)
{
    struct Case {
        const char *typed;
        const char *error;
    };
    // Each row fails for a different reason: a comma followed by two digits, a letter, a readable
    // amount that is too small, and nothing at all.
    for (const Case c : {
             Case {"1234,50",
                 "Use a point for decimals and commas only between groups of three digits, like 1,234.50."},
             Case {"12a", "Enter the amount in digits, like 1,234.50."},
             Case {"0", "The rent price must be greater than zero."},
             Case {"", "Rent price is required"},
         }) {
        // All rows use the same page. A refused save leaves the form open, so the next row types
        // over the last one.
        fillLease(QString::fromLatin1(c.typed));
        save();
        EXPECT_EQ(rentError(), QString::fromUtf8(c.error)) << c.typed;
        // The list is not cleared between rows, so this also covers the saves before it.
        EXPECT_TRUE(writes.calls.isEmpty()) << c.typed;
    }
    // The comma stands before a group of three digits and the point before the decimals, so this
    // reads as 1234.5, or 123450 cents.
    fillLease(QStringLiteral("1,234.5"));
    save();
    ASSERT_TRUE(waitUntil([&] { return writes.lastAgreement.has_value(); }, 5s));
    // An exact comparison works because 1234.5 has an exact binary form.
    EXPECT_EQ(writes.lastAgreement->rentPrice, 1234.5);
    EXPECT_EQ(writes.lastAgreement->paymentCycle, 3);
    EXPECT_EQ(writes.lastContract->tenantId, QStringLiteral("t1"));
    // Follows from the first segment chosen in fillLease(), where the lease is given by its
    // length.
    EXPECT_TRUE(writes.lastContract->isDurationPreferred);
}

// The page's create ends while the page is hidden (another tab shows): its flags are freed all
// the same, so Save works again; only the toast and the move to the ledger are left out.
TEST_F(LeasePageTest, ItsOwnResultFreesThePageWhateverIsShown)
{
    fillLease(QStringLiteral("5,000"));
    // Closed before the save, so the create is caught in pass() and the busy state lasts long
    // enough to be seen.
    writes.open = false;
    save();
    ASSERT_TRUE(waitUntil([&] { return page->isProcessing(); }, 5s));
    // Hidden while the write is still held, so the result is certain to arrive at a page that is
    // not shown.
    page->hide();
    writes.open = true;
    ASSERT_TRUE(waitUntil([&] { return !page->isProcessing(); }, 5s));
    // One entry shows that hiding the page neither dropped the create nor sent it again.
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
    // The page's own create is still held in pass(), so the busy flag has to stand whatever became
    // of the payment.
    EXPECT_TRUE(page->isProcessing());
    // Lets the create end; its result is the one that frees the page.
    writes.open = true;
    ASSERT_TRUE(waitUntil([&] { return !page->isProcessing(); }, 5s));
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
    // Differs from the busy rows in both action and id, so neither row may be freed.
    dialogs.handleLeaseStateChanges(nullptr, router.context(),
        LeaseDone {.action = LeaseAction::updateLease, .targetId = QStringLiteral("c9")});
    EXPECT_TRUE(dialogs.busyRows().isBusy(QStringLiteral("p1")));
    // A failure frees the row just as the end of the command would, or the user could not try
    // again. Row p2 waits on a payment as well, so the id has to decide which row is freed.
    dialogs.handleLeaseStateChanges(nullptr, router.context(),
        leasing::LeaseError {.message = QStringLiteral("x"),
            .action = LeaseAction::recordPayment,
            .targetId = QStringLiteral("p1")});
    EXPECT_FALSE(dialogs.busyRows().isBusy(QStringLiteral("p1")));
    EXPECT_TRUE(dialogs.busyRows().isBusy(QStringLiteral("p2")));
}

} // namespace leasepage
