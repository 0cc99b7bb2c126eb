/*
 * Drives the tenant contracts page over the fixture's read repository, while the writes its ledger
 * sends are recorded and change no rows. Rows enter through the fixture's helpers, the page reads
 * them as one snapshot, and the tests check its store and its visible widgets. A click on a
 * receipt goes through the lease bloc to the recorder, after which the page reads again. Changes
 * are announced on the process-wide DataChangeNotifier, which the bloc shares. Most tests put a
 * counting, stoppable wrapper between page and repository, so that they can tell a read that has
 * begun from one that has ended.
 */
#include "read_model/read_repository_fixture.h"

#include "config/router/page_reads.h"
#include "config/router/router.h"
#include "config/theme/app_theme.h"
#include "core/data_change_notifier.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/service/country_service.h"
#include "core/service/currency_exchange_service.h"
#include "core/service/currency_service.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/ledger/presentation/widgets/ledger_view.h"
#include "features/ledger/presentation/widgets/payments/record_payment_sheet.h"
#include "features/tenants/presentation/pages/tenant_contracts_page.h"
#include "read_model/pms_data_store.h"
#include "support/canned_rates.h"
#include "support/quiet_lease_writes.h"
#include "support/screens.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <qcoro/qcorotimer.h>

using namespace readmodeltest;

namespace {

// Rows and signed-in user carry this same owner id. The account owner-2, which one test switches
// to, owns none of the rows and so ends with the unavailable message.
const QString contractsOwner = QStringLiteral("owner-1");

// The repository's snapshot reads, counted, each held until `open` is set.
class HeldContractReads final : public lease::TenantDetailsQuery {
public:
    explicit HeldContractReads(lease::TenantDetailsQuery &inner) : m_inner(inner) { }
    // Passed straight on, neither counted nor held, as is getTenantRow below: `reads` speaks of
    // contract snapshots alone.
    QCoro::Task<pms::TenantEditorContext> getTenantEditorContext(std::optional<lease::ContractModel> contract,
        std::optional<lease::TenantModel> tenant, bool isLandlord, std::optional<QString> preferred,
        QString ownerId, QString userId) override
    {
        return m_inner.getTenantEditorContext(std::move(contract), std::move(tenant), isLandlord,
            std::move(preferred), std::move(ownerId), std::move(userId));
    }
    QCoro::Task<std::optional<pms::TenantManagementReadRow>> getTenantRow(
        bool isLandlord, QString ownerId, QString tenantId, QString userId) override
    {
        return m_inner.getTenantRow(isLandlord, std::move(ownerId), std::move(tenantId), std::move(userId));
    }
    QCoro::Task<pms::PmsReportReadSnapshot> getTenantContractSnapshot(
        bool isLandlord, QString ownerId, QString tenantId, QString userId) override
    {
        // Counted before the hold, so a test can see that a read has begun while its answer is
        // still kept back.
        ++reads;
        // Sleeping in the coroutine leaves the event loop running, so the page stays alive during
        // the hold. The flag is looked at again every 5 ms, and setting it lets all held reads go
        // on.
        while (!open)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // The ids are by-value parameters and live in the coroutine's frame, so they are still
        // there to be moved on after the sleeps.
        co_return co_await m_inner.getTenantContractSnapshot(
            isLandlord, std::move(ownerId), std::move(tenantId), std::move(userId));
    }
    // Tests mostly compare this with a value noted just before the step they check, since opening
    // the page has already raised it.
    int reads = 0;
    bool open = true;

private:
    // Not owned: the wrapped query has to outlive this object. The tests wrap the fixture's
    // repository, which is still there when the test body ends.
    lease::TenantDetailsQuery &m_inner;
};

// The receipts' writes the ledger's actions reach, recorded.
class RecordedWrites final : public QuietLeaseWrites {
public:
    // Reports success without touching the repository, so P1 is still stored afterwards and the
    // page shows it again after its next read.
    QCoro::Task<core::Result<void>> deletePayment(QString id) override
    {
        deleted << id;
        co_return core::Result<void> {};
    }
    // Notes the id of the receipt being replaced; the replacement's values are ignored. A receipt
    // without an id would be noted as an empty string.
    QCoro::Task<core::Result<void>> adjustPayment(lease::PaymentModel original, lease::PaymentModel) override
    {
        adjusted << original.paymentId.value_or(QString());
        co_return core::Result<void> {};
    }
    QStringList deleted, adjusted;
};

// Gives the bloc empty lists, so the contracts a test sees can't have come from the bloc's own
// reads; they come through the TenantDetailsQuery handed to the page.
class NoLeaseReads final : public lease::LeaseReadRepository {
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

} // namespace

class TenantContractsPageTest : public ReadRepositoryTest {
protected:
    void SetUp() override
    {
        ReadRepositoryTest::SetUp();
        core::User landlord;
        landlord.userId = contractsOwner;
        landlord.role = core::UserRole::landlord;
        // The landlord is signed in before the change tracking and the bloc are attached to the
        // session, so both start out with owner-1 in it.
        session.updateUser(landlord);
        environment.changes().followSession(session);
        leases = std::make_unique<leasing::LeaseBloc>(
            session, writes, leaseReads, core::DataChangeNotifier::instance());
    }
    void TearDown() override
    {
        // Events still queued run while the bloc is open; the second drain runs what closing it
        // queued, while the session, the writes and the repository still exist.
        drainEvents();
        leases->close();
        drainEvents();
        ReadRepositoryTest::TearDown();
    }
    // Abebe rents Room 1 of Bole Tower since January 2024, paid for two months, after a lease of
    // Room 2 that ended in 2023; Chala rents nothing.
    void buildContracts()
    {
        // The last argument is the parent: site S1 holds building B1, which holds rooms R1 and R2.
        // The ledger's rooms thus have a path of two levels above them.
        addProperty(contractsOwner, QStringLiteral("S1"), QStringLiteral("Bole"), QStringLiteral("site"));
        addProperty(contractsOwner, QStringLiteral("B1"), QStringLiteral("Tower"), QStringLiteral("building"),
            QStringLiteral("S1"));
        addProperty(contractsOwner, QStringLiteral("R1"), QStringLiteral("Room 1"), QStringLiteral("room"),
            QStringLiteral("B1"));
        addProperty(contractsOwner, QStringLiteral("R2"), QStringLiteral("Room 2"), QStringLiteral("room"),
            QStringLiteral("B1"));
        addTenant(contractsOwner, QStringLiteral("T1"), QStringLiteral("R1"));
        // Chala has no room and no contract. She is here so that a page that failed to filter by
        // tenant would show two tenants where one is expected.
        addTenant(contractsOwner, QStringLiteral("T2"), std::nullopt, QStringLiteral("Chala"));
        // No end date, so this is the running contract, the one the ledger shows before History is
        // chosen.
        addContract(contractsOwner, QStringLiteral("C1"), QStringLiteral("T1"), QStringLiteral("R1"),
            QStringLiteral("2024-01-01T00:00:00.000000"), std::nullopt);
        addAgreement(
            contractsOwner, QStringLiteral("A1"), QStringLiteral("C1"), QStringLiteral("R1"), 8000, 1);
        // Two months at the 8000 of agreement A1 make the 16000 here. The currency test builds on
        // this sum: 16000 at 0.5 is 8,000 and at 0.25 is 4,000.
        addPayment(contractsOwner, QStringLiteral("P1"), QStringLiteral("A1"), QStringLiteral("R1"),
            QStringLiteral("2024-01-02T00:00:00.000000"), 16000, 2);
        addContract(contractsOwner, QStringLiteral("C0"), QStringLiteral("T1"), QStringLiteral("R2"),
            QStringLiteral("2023-01-01T00:00:00.000000"), QStringLiteral("2023-12-31T00:00:00.000000"));
        // This older agreement gets no payment, which leaves P1 as the one receipt of the tenant.
        addAgreement(
            contractsOwner, QStringLiteral("A0"), QStringLiteral("C0"), QStringLiteral("R2"), 6000, 1);
        // The end is written to contract_ended_on by a statement of its own, so the row of C0 has
        // to be there first. The History test needs C0 to count as ended.
        exec(QStringLiteral("UPDATE Contract SET contract_ended_on = ? WHERE contract_id = 'C0'"),
            {QStringLiteral("2023-12-31T00:00:00.000000")});
        settle();
    }
    // Returns once loading has ended, whether with contracts or with an error, and the result of
    // the wait isn't passed on; callers look at store() or errorText() themselves. Callers that
    // wrap the repository declare the wrapper before the page, so the page is destroyed first.
    std::unique_ptr<lease::TenantContractsPage> openPage(
        const QString &tenantId, lease::TenantDetailsQuery &query)
    {
        auto page = std::make_unique<lease::TenantContractsPage>(
            tenantId, query, session, *leases, std::nullopt, router.context());
        page->resize(1280, 720);
        page->show();
        waitUntil([&] { return !page->isLoading(); });
        drainEvents();
        return page;
    }
    // Finds by accessible name, which is the translated wording, and returns null when no such
    // button is visible. Hidden ones are passed over, because a button of that name may exist
    // without being on show.
    QAbstractButton *shownButton(QWidget &root, const QString &name)
    {
        for (auto *button : root.findChildren<QAbstractButton *>())
            if (button->isVisible() && button->accessibleName() == name)
                return button;
        return nullptr;
    }
    // Expected wording comes from the same router context the page is given, so the checks don't
    // depend on the language in force.
    QString text(const char *key) const { return router.context().text(QString::fromLatin1(key)); }
    // The shimmering stand-in shown, if any.
    core::AppSkeleton *shownSkeleton(QWidget &root)
    {
        // All three conditions count: a skeleton that is hidden, has stopped loading or belongs to
        // another place isn't taken for the page's own.
        for (auto *skeleton : root.findChildren<core::AppSkeleton *>())
            if (skeleton->isVisible() && skeleton->isLoading()
                && skeleton->objectName() == QStringLiteral("tenantContractsLoading"))
                return skeleton;
        return nullptr;
    }

    // Members are destroyed in reverse order, so the bloc goes before the session, writes and
    // reads it was built on, and the router before its registry and environment. Keep that order
    // when adding members.
    core::UserSession session;
    RecordedWrites writes;
    NoLeaseReads leaseReads;
    std::unique_ptr<leasing::LeaseBloc> leases;
    core::ServiceRegistry registry;
    // The theme is handed over once, at construction. Code that switches the theme later has to
    // pass the new one on with setTheme, as the picture callbacks do.
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
};

// The tenant's every contract, its agreements and payments, and the properties along their paths;
// pictures of the page.
TEST_F(TenantContractsPageTest, ShowsEveryContractOfTheTenantWithItsRecords)
{
    buildContracts();
    // The blanks around the id are deliberate: a page asked for \" T1 \" has to find the tenant
    // stored as T1.
    auto page = openPage(QStringLiteral(" T1 "), *m_repository);
    ASSERT_NE(page->store(), nullptr) << page->errorText().toStdString();
    QStringList contracts;
    for (const auto &contract : page->store()->contracts())
        contracts << contract.contractId.value_or(QString());
    // Sorted because the order in which the store holds the contracts isn't what is checked here.
    contracts.sort();
    EXPECT_EQ(contracts, (QStringList {"C0", "C1"}));
    EXPECT_EQ(page->store()->payments().size(), 1);
    // An ASSERT, since front() on an empty list in the next check would be undefined behaviour.
    ASSERT_EQ(page->store()->tenants().size(), 1);
    EXPECT_EQ(page->store()->tenants().front().tenantId, QStringLiteral("T1"));
    EXPECT_TRUE(page->errorText().isEmpty());
    EXPECT_NE(shownButton(*page, text("back")), nullptr);

    ScreenOptions options;
    options.bothCalendars = true;
    options.apply = [this](const ScreenVariant &variant) {
        // The variant is applied first and KitTheme::current() read after it; the other way round
        // the page would be drawn in the theme of the variant before.
        applyScreenVariant(variant);
        environment.setTheme(core::KitTheme::current());
    };
    const QStringList files = writeScreens(*page, QStringLiteral("tenant-contracts"), options);
    // The number of pictures is checked just when a folder for them is set.
    if (!screensFolder().isEmpty()) {
        EXPECT_EQ(files.size(), 16);
    }
}

// A tenant the workspace does not hold, or one with no contracts that is not there either, shows
// the one message with Retry; Retry reads again and shows the contracts once they are there.
TEST_F(TenantContractsPageTest, AnUnknownTenantShowsTheMessageAndRetryReadsAgain)
{
    HeldContractReads reads(*m_repository);
    // Nothing has been added to the repository yet, so the first read finds no tenant T1.
    auto page = openPage(QStringLiteral("T1"), reads);
    EXPECT_EQ(page->store(), nullptr);
    EXPECT_EQ(page->errorText(), text("tenantContractsUnavailable"));
    bool told = false;
    // errorText() alone would not prove that the user sees anything, so a visible label with the
    // same wording is looked for as well.
    for (QLabel *label : page->findChildren<QLabel *>())
        told = told || (label->isVisible() && label->text() == text("tenantContractsUnavailable"));
    EXPECT_TRUE(told);
    QAbstractButton *retry = shownButton(*page, text("retry"));
    ASSERT_NE(retry, nullptr);

    buildContracts();
    // Noted after the rows are added, so a read that adding them may have set off isn't mistaken
    // for the answer to Retry.
    const int before = reads.reads;
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return page->store() != nullptr && !page->isLoading(); }));
    EXPECT_GE(reads.reads, before + 1);
    EXPECT_TRUE(page->errorText().isEmpty());
    EXPECT_EQ(shownButton(*page, text("retry")), nullptr);
}

// A contract whose records cannot be read says so with Try again, which reads the contracts again.
TEST_F(TenantContractsPageTest, AnUnreadableContractOffersToReadAgain)
{
    buildContracts();
    // A1 is the agreement of C1, so the broken history spoils that contract. The page as a whole
    // still loads: store() is set, and the conflict widget carries the id C1.
    setColumn(QStringLiteral("Agreement"), QStringLiteral("agreement_id"), QStringLiteral("A1"),
        QStringLiteral("terms_history_json"), QStringLiteral("{not json"));
    HeldContractReads reads(*m_repository);
    auto page = openPage(QStringLiteral("T1"), reads);
    ASSERT_TRUE(waitUntil([&] { return page->store() != nullptr && !page->isLoading(); }));
    ASSERT_TRUE(waitUntil(
        [&] { return page->findChild<QWidget *>(QStringLiteral("ledger-conflict-C1")) != nullptr; }));
    // This button belongs to the contract and has its own wording, apart from the page-wide Retry
    // that goes with an empty store.
    QAbstractButton *retry = shownButton(*page, text("tryAgain"));
    ASSERT_NE(retry, nullptr);
    const int before = reads.reads;
    QTest::mouseClick(retry, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return reads.reads > before && !page->isLoading(); }));
}

// Until the first read ends the contracts' place shimmers, announced as loading and taking no
// focus; the contracts replace it, and the running contract's period reads from its start alone.
TEST_F(TenantContractsPageTest, ThePlaceholderShimmersUntilTheContractsCome)
{
    buildContracts();
    HeldContractReads reads(*m_repository);
    // Closed before the page exists, as the first read must not get through.
    reads.open = false;
    // Built by hand because openPage waits for loading to end, which can't happen while the read
    // is held.
    lease::TenantContractsPage page(
        QStringLiteral("T1"), reads, session, *leases, std::nullopt, router.context());
    page.resize(1280, 720);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return reads.reads == 1; }));
    drainEvents();
    core::AppSkeleton *skeleton = shownSkeleton(page);
    ASSERT_NE(skeleton, nullptr);
    EXPECT_EQ(skeleton->accessibleName(), text("loadingContent"));
    for (QWidget *w : skeleton->findChildren<QWidget *>())
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->objectName().toStdString();
    EXPECT_EQ(page.store(), nullptr);
    ScreenOptions options;
    options.apply = [this](const ScreenVariant &variant) {
        applyScreenVariant(variant);
        environment.setTheme(core::KitTheme::current());
    };
    writeScreens(page, QStringLiteral("tenant-contracts-loading"), options);
    // Taking the pictures switches themes and redraws the page while the read is still held, and
    // none of that may end the loading state.
    EXPECT_NE(shownSkeleton(page), nullptr) << "still shimmering after the pictures";

    reads.open = true;
    ASSERT_TRUE(waitUntil([&] { return page.store() != nullptr && !page.isLoading(); }));
    drainEvents();
    EXPECT_EQ(shownSkeleton(page), nullptr);
    QStringList periods;
    for (QLabel *label : page.findChildren<QLabel *>())
        if (label->isVisible() && label->objectName() == QStringLiteral("ledger-contract-dates"))
            periods << label->text();
    // Exactly one entry is expected: C1 has no end, so its text is its start date alone, and the
    // ended C0 isn't on show in this view.
    EXPECT_EQ(periods,
        QStringList {core::EthiopianCalendarService::formatFullDate(
            core::DateTime::local(2024, 1, 1), std::nullopt, 3)});
}

// Changes while a read runs are folded into one more read after it; another account drops the
// contracts shown at once and reads its own.
TEST_F(TenantContractsPageTest, ChangesDuringAReadGiveOneMoreReadAndAnotherAccountDropsTheContracts)
{
    buildContracts();
    HeldContractReads reads(*m_repository);
    auto page = openPage(QStringLiteral("T1"), reads);
    ASSERT_NE(page->store(), nullptr);
    const int first = reads.reads;

    // Closed before the change is announced, so the read it starts stays running for the steps
    // that follow.
    reads.open = false;
    core::DataChangeNotifier::instance().notify(core::DataType::lease);
    ASSERT_TRUE(waitUntil([&] { return reads.reads == first + 1 && page->isLoading(); }));
    core::DataChangeNotifier::instance().notify(core::DataType::tenant);
    // Draining between the two changes delivers them one at a time, so the page has to fold them
    // itself.
    drainEvents();
    core::DataChangeNotifier::instance().notify(core::DataType::property);
    drainEvents();
    EXPECT_EQ(reads.reads, first + 1) << "no read beside the running one";
    reads.open = true;
    // If opening took 1 read, the lease change makes it 2, and the tenant and property changes
    // together make it 3, not 4.
    ASSERT_TRUE(waitUntil([&] { return reads.reads == first + 2 && !page->isLoading(); }));
    drainEvents();
    EXPECT_EQ(reads.reads, first + 2) << "one more read for the changes meanwhile";
    ASSERT_NE(page->store(), nullptr);

    // With the new account's read held, an empty store can't be the result of its answer; it shows
    // that the old contracts were dropped on the switch itself.
    reads.open = false;
    core::User other;
    other.userId = QStringLiteral("owner-2");
    other.role = core::UserRole::landlord;
    session.updateUser(other);
    drainEvents();
    EXPECT_EQ(page->store(), nullptr) << "the first account's contracts are gone at once";
    reads.open = true;
    ASSERT_TRUE(waitUntil([&] { return !page->isLoading(); }));
    EXPECT_EQ(page->store(), nullptr);
    EXPECT_EQ(page->errorText(), text("tenantContractsUnavailable"));
}

// A change read again while the user is down the contracts keeps the place they were reading.
TEST_F(TenantContractsPageTest, AReadAgainKeepsThePlaceScrolledTo)
{
    buildContracts();
    HeldContractReads reads(*m_repository);
    auto page = openPage(QStringLiteral("T1"), reads);
    page->resize(1280, 320);
    drainEvents();
    // Looked up anew at each use, since a read may rebuild the ledger and leave an earlier scroll
    // bar behind.
    const auto ledgerScroll = [&] {
        return page->findChild<QScrollArea *>(QStringLiteral("ledger-scroll"))->verticalScrollBar();
    };
    QScrollBar *bar = ledgerScroll();
    // Room to scroll is needed for the check to mean something: halfway down is then at least 50,
    // well apart from the 0 a reset would give.
    ASSERT_GT(bar->maximum(), 100) << "the contracts are taller than the window";
    bar->setValue(bar->maximum() / 2);
    // Read back from the bar rather than computed, so the later comparison uses the value the bar
    // really took.
    const int place = bar->value();
    const int first = reads.reads;
    core::DataChangeNotifier::instance().notify(core::DataType::lease);
    ASSERT_TRUE(waitUntil([&] { return reads.reads == first + 1 && !page->isLoading(); }));
    drainEvents();
    EXPECT_EQ(ledgerScroll()->value(), place);

    // A sheet opened from the ledger keeps its ledger through a change read meanwhile, and its
    // answer still reaches the writes.
    page->resize(1280, 720);
    drainEvents();
    QAbstractButton *amount = nullptr;
    for (auto *button : page->findChildren<QAbstractButton *>(QStringLiteral("payment-amount-P1")))
        if (button->isVisible())
            amount = button;
    ASSERT_NE(amount, nullptr);
    amount->click();
    lease::RecordRentalPaymentSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (sheet = page->window()->findChild<lease::RecordRentalPaymentSheet *>()) && sheet->isVisible();
    }));
    // A QPointer turns null when its object is deleted, which is how the test notices a ledger
    // replaced underneath the open sheet.
    QPointer<lease::LedgerView> view = page->findChild<lease::LedgerView *>();
    const int before = reads.reads;
    core::DataChangeNotifier::instance().notify(core::DataType::lease);
    ASSERT_TRUE(waitUntil([&] { return reads.reads == before + 1 && !page->isLoading(); }));
    drainEvents();
    EXPECT_FALSE(view.isNull()) << "the sheet's ledger stays";
    ASSERT_TRUE(sheet->isVisible());
    // Confirmed after the read has ended: the answer then has to travel from the sheet through the
    // surviving ledger and the bloc to adjustPayment, which notes P1.
    sheet->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return writes.adjusted == QStringList {QStringLiteral("P1")}; }));
}

// The tenant's ledger serves what it offers: History lists the ended lease in place of the running
// one, a receipt deleted after its confirmation and a receipt adjusted with Save Changes reach the
// lease writes, and the page reads the tenant's contracts again after each.
TEST_F(TenantContractsPageTest, TheLedgersActionsWorkOnTheTenantsPage)
{
    buildContracts();
    HeldContractReads reads(*m_repository);
    auto page = openPage(QStringLiteral("T1"), reads);
    ASSERT_NE(page->store(), nullptr);
    const auto card = [&](const QString &contractId) {
        for (QWidget *w : page->findChildren<QWidget *>(QStringLiteral("ledger-contract-") + contractId))
            if (w->isVisible())
                return w;
        // The cast gives both returns the type QWidget *; a bare nullptr would make the lambda's
        // return type ambiguous. inPage does the same for buttons.
        return static_cast<QWidget *>(nullptr);
    };
    const auto inPage = [&](const QString &name) {
        for (auto *button : page->findChildren<QAbstractButton *>(name))
            if (button->isVisible())
                return button;
        return static_cast<QAbstractButton *>(nullptr);
    };
    ASSERT_NE(card(QStringLiteral("C1")), nullptr);
    EXPECT_EQ(card(QStringLiteral("C0")), nullptr);
    QAbstractButton *history = shownButton(*page, text("history"));
    ASSERT_NE(history, nullptr);
    QTest::mouseClick(history, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return card(QStringLiteral("C0")) != nullptr; }));
    EXPECT_EQ(card(QStringLiteral("C1")), nullptr);
    ASSERT_NE(shownButton(*page, text("history")), nullptr);
    EXPECT_TRUE(shownButton(*page, text("history"))->isChecked());
    // Back to the running contracts, because receipt P1 sits on the card of C1.
    QTest::mouseClick(shownButton(*page, text("active")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return card(QStringLiteral("C1")) != nullptr; }));

    int before = reads.reads;
    QAbstractButton *remove = inPage(QStringLiteral("payment-delete-P1"));
    ASSERT_NE(remove, nullptr);
    remove->click();
    core::CraftedDialog *dialog = nullptr;
    // Searched from the window rather than the page, since the dialog need not be a child of the
    // page.
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = page->window()->findChild<core::CraftedDialog *>()) != nullptr; }));
    dialog->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return writes.deleted == QStringList {QStringLiteral("P1")}; }));
    ASSERT_TRUE(waitUntil([&] { return reads.reads > before && !page->isLoading(); }));
    drainEvents();

    // Noted afresh; with the old value the read after the deletion would already satisfy the last
    // wait. P1 is still there to adjust because the deletion was merely recorded.
    before = reads.reads;
    QAbstractButton *amount = inPage(QStringLiteral("payment-amount-P1"));
    ASSERT_NE(amount, nullptr);
    amount->click();
    lease::RecordRentalPaymentSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (sheet = page->window()->findChild<lease::RecordRentalPaymentSheet *>()) && sheet->isVisible();
    }));
    sheet->confirmButton()->click();
    ASSERT_TRUE(waitUntil([&] { return writes.adjusted == QStringList {QStringLiteral("P1")}; }));
    EXPECT_TRUE(waitUntil([&] { return reads.reads > before && !page->isLoading(); }));
}

// The tenant's receipts read in the display currency chosen, converted anew when it changes; the
// contract's sums stay in the base currency.
TEST_F(TenantContractsPageTest, ReceiptsAreShownInTheDisplayCurrencyChosen)
{
    buildContracts();
    CannedRates rates(R"({"rates": {"ETB": 1, "USD": 0.5, "EUR": 0.25}})");
    core::CurrencyService currencies({rates.url(), std::chrono::milliseconds(5000), nullptr});
    core::CountryService countries;
    settings::AppSettings inForce;
    inForce.baseCurrencyCode = QStringLiteral("ETB");
    inForce.selectedCurrencyCode = QStringLiteral("USD");
    // Reads inForce by reference at each call, so the later change to EUR is seen without building
    // a new service.
    auto exchange = std::make_shared<core::CurrencyExchangeService>(
        [&]() -> QCoro::Task<core::CurrencyDisplaySettings> {
            core::CurrencyDisplaySettings now {inForce.baseCurrencyCode, inForce.selectedCurrencyCode};
            co_return now;
        },
        currencies, countries);
    auto page = std::make_unique<lease::TenantContractsPage>(
        QStringLiteral("T1"), *m_repository, session, *leases, inForce, router.context());
    // Set before the page is shown, so the currency is known when the receipts are first drawn.
    page->setCurrencies(exchange, [&] { return std::optional(inForce); });
    page->resize(1280, 720);
    page->show();
    const auto amount = [&]() -> QString {
        for (auto *button : page->findChildren<QAbstractButton *>(QStringLiteral("payment-amount-P1")))
            if (button->isVisible())
                return button->text();
        for (auto *label : page->findChildren<QLabel *>(QStringLiteral("payment-amount-P1")))
            if (label->isVisible())
                return label->text();
        // A text no amount can equal, so a missing receipt fails the wait and is named in its
        // message.
        return QStringLiteral("<none>");
    };
    EXPECT_TRUE(waitUntil([&] { return amount() == QStringLiteral("8,000 USD"); })) << amount().toStdString();
    inForce.selectedCurrencyCode = QStringLiteral("EUR");
    // Changing inForce tells nobody; this call makes the page convert again. The result must come
    // from the stored 16000 (4,000 EUR), not from the 8,000 on show, which would give 2,000.
    environment.changes().settingsChanged({routing::PageSetting::displayCurrency});
    EXPECT_TRUE(waitUntil([&] { return amount() == QStringLiteral("4,000 EUR"); })) << amount().toStdString();
    waitUntil([&] { return !page->isLoading(); });
    // The page goes and its last events run while the exchange service and the settings it refers
    // to still exist.
    page.reset();
    drainEvents();
}
