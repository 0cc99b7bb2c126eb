/*
 * Runs the ledger page on a real router and LedgerBloc over in-memory queries, and checks the
 * widgets a user would see. A test opens a page for a property id, the bloc reads the rows through
 * PageLedgerQuery, and the page moves between loading, ledger, empty and error. Tests steer those
 * reads by changing the query's rows, queued failures and hold flag before they trigger them.
 * Reads are coroutines that need the event loop, so results are polled with waitUntil instead of
 * being checked straight after an action. The clock stands at 15 June 2024, which fixes the
 * amounts that are due.
 */
#include "config/router/router.h"
#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/domain/rent_payment_ledger.h"
#include "features/ledger/presentation/controllers/ledger_bloc.h"
#include "features/ledger/presentation/pages/ledger_page.h"
#include "features/ledger/presentation/widgets/ledger_view.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Both the property id in the seeded rows and the key under which the fixture stores them in the
// query.
const QString ledgerProperty = QStringLiteral("p1");

core::DateTime ledgerDay(int y, int m, int d)
{
    return core::DateTime::local(y, m, d);
}

// Four contracts on one property, seen on 15 June 2024: paid up, overdue with a late fee, partly
// paid, and ended.
lease::LeaseLedgerData seededLedger()
{
    lease::LeaseLedgerData data;
    // Adds a contract with its agreement and tenant. Their ids are built from the contract's, so
    // "c-late" gets "a-c-late" and "t-c-late", and a payment needs only the contract id to find
    // its agreement.
    const auto add = [&](const QString &id, const QString &first, core::DateTime start,
                         std::optional<core::DateTime> end, double rent, bool ended) {
        lease::ContractModel contract;
        contract.contractId = id;
        contract.propertyId = ledgerProperty;
        contract.tenantId = QStringLiteral("t-") + id;
        contract.userId = QStringLiteral("owner-1");
        contract.contractStartDate = start;
        contract.contractEndDate = end;
        // The end date alone is only the agreed end. A contract counts as ended here through
        // contractEndedOn, which the three running ones leave unset.
        if (ended)
            contract.contractEndedOn = end;
        data.contracts.push_back(contract);
        lease::AgreementModel agreement;
        agreement.agreementId = QStringLiteral("a-") + id;
        agreement.contractId = id;
        agreement.propertyId = ledgerProperty;
        agreement.rentPrice = rent;
        agreement.paymentCycle = 1;
        data.agreements.push_back(agreement);
        lease::TenantModel tenant;
        tenant.tenantId = contract.tenantId;
        tenant.tenantFirstName = first;
        tenant.tenantLastName = QStringLiteral("Bekele");
        tenant.propertyId = ledgerProperty;
        data.tenants.push_back(tenant);
    };
    // The amount and the number of cycles are given separately and not checked against each other,
    // so the caller has to keep them in step with the rent.
    const auto pay = [&](const QString &id, const QString &contract, core::DateTime on, double amount,
                         qint64 cycles, std::optional<QString> kind = std::nullopt) {
        lease::PaymentModel payment;
        payment.paymentId = id;
        payment.agreementId = QStringLiteral("a-") + contract;
        payment.propertyId = ledgerProperty;
        payment.actualPayedDate = on;
        payment.paidAmount = amount;
        payment.paidForCycle = cycles;
        payment.paymentKind = kind;
        data.payments.push_back(payment);
    };
    add(QStringLiteral("c-paid"), QStringLiteral("Abebe"), ledgerDay(2024, 1, 1), ledgerDay(2025, 1, 1), 1000,
        false);
    // Six cycles at 1,000 cover January to June, so nothing is due on 15 June.
    pay(QStringLiteral("r1"), QStringLiteral("c-paid"), ledgerDay(2024, 1, 1), 6000, 6);
    add(QStringLiteral("c-late"), QStringLiteral("Sara"), ledgerDay(2024, 2, 1), ledgerDay(2025, 2, 1), 1200,
        false);
    // Two cycles at 1,200 cover February and March. April, May and June have begun by 15 June,
    // which leaves 3 x 1,200 = 3,600 due.
    pay(QStringLiteral("r2"), QStringLiteral("c-late"), ledgerDay(2024, 2, 1), 2400, 2);
    // The fee covers no cycle and is kept apart from the rent: the page is expected to show 2,400
    // as paid, not 2,550.
    pay(QStringLiteral("f2"), QStringLiteral("c-late"), ledgerDay(2024, 4, 20), 150, 0,
        QStringLiteral("late_fee"));
    add(QStringLiteral("c-part"), QStringLiteral("Hanna"), ledgerDay(2024, 5, 1), ledgerDay(2025, 5, 1), 1500,
        false);
    // May in full, June in part.
    pay(QStringLiteral("r3"), QStringLiteral("c-part"), ledgerDay(2024, 5, 1), 2000, 0);
    // Has to follow the payment directly, as it changes the last row added. The split gives 1,500
    // to May and 500 to June, together the 2,000 paid, and leaves 1,000 of June due.
    data.payments.back().allocationJson = lease::RentalAllocation::encode(QStringLiteral("c-part"),
        {{QStringLiteral("a-c-part"), ledgerDay(2024, 5, 1), ledgerDay(2024, 6, 1), 1500, 1,
             lease::RentalTerms {1500, 1}, 1500},
            {QStringLiteral("a-c-part"), ledgerDay(2024, 6, 1), ledgerDay(2024, 7, 1), 1500, 1,
                lease::RentalTerms {1500, 1}, 500}});
    add(QStringLiteral("c-old"), QStringLiteral("Dawit"), ledgerDay(2023, 1, 1), ledgerDay(2024, 1, 1), 900,
        true);
    // Twelve cycles at 900 pay the whole of 2023, so the ended contract owes nothing.
    pay(QStringLiteral("r4"), QStringLiteral("c-old"), ledgerDay(2023, 1, 1), 10800, 12);
    return data;
}

// Answers ledger reads from a map and logs each call. A test can hold reads open, queue failures
// or swap the rows between two reads.
class PageLedgerQuery final : public lease::LedgerDataQuery {
public:
    // Logs the call, waits while held, then answers with the oldest queued failure or, with none
    // queued, the rows of the key. Failures and rows are looked up after the wait, so changes made
    // during a hold still reach the held read.
    QCoro::Task<core::Result<lease::LeaseLedgerData>> getLedgerData(
        std::optional<QString> propertyId) override
    {
        // A read without a property is logged and looked up under the empty key.
        const QString key = propertyId.value_or(QString());
        // Logged before the wait, so a test can count a read that is still held.
        calls << key;
        callTimes.push_back(std::chrono::steady_clock::now());
        // Sleeping hands control back to the event loop, which lets the test go on and clear the
        // flag. The flag is looked at again after each sleep.
        while (hold)
            co_await QCoro::sleepFor(1ms);
        // Each failure serves one read and is then gone, so the read after it succeeds unless
        // another is queued.
        if (!failures.isEmpty())
            co_return std::unexpected(core::Failure {.customErrorMessage = failures.takeFirst()});
        // An unknown key such as "p3" yields a default ledger without rows and adds nothing to the
        // map. The tests rely on this for the empty page.
        co_return data.value(key);
    }
    QHash<QString, lease::LeaseLedgerData> data;
    QStringList calls;
    // When each call came.
    std::vector<std::chrono::steady_clock::time_point> callTimes;
    QStringList failures;
    bool hold = false;
};

// Gives each property asked for a chain of one element, the property itself, owned by the user who
// asks. The other queries answer with nothing.
class PageHierarchies final : public properties::PropertyCatalogueQuery {
public:
    QCoro::Task<pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>> getPropertyPage(
        pms::PropertyPageRequest, std::optional<pms::PropertyPageCursor>) override
    {
        co_return {};
    }
    QCoro::Task<std::optional<pms::PropertyCatalogueReadRow>> getPropertyById(
        bool, QString, QString, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<properties::PropertyHierarchyList> getPropertyHierarchies(
        QString owner, QStringList ids, bool) override
    {
        properties::PropertyHierarchyList chains;
        for (const QString &id : ids) {
            properties::PropertyModel model;
            model.propertyId = id;
            model.userId = owner;
            model.propertyName = QStringLiteral("Bole Apartments");
            // The chain is keyed by the id asked for, and the order of the answer follows the
            // order of the request.
            chains.push_back({id, {model}});
        }
        co_return chains;
    }
    QCoro::Task<> refreshPropertyRowsNow(QString, QStringList) override { co_return; }
};

// Signs in the landlord who owns the seeded contracts and keeps one bloc for all pages of a test,
// so a second page meets whatever state the first one left in it.
class LedgerPageTest : public ::testing::Test {
protected:
    LedgerPageTest()
    {
        // The service takes a pointer to this fixture's clock through a static call, so it
        // outlives the test unless the destructor takes it back.
        core::EthiopianCalendarService::setClock(&clock);
        core::User user;
        user.userId = QStringLiteral("owner-1");
        user.role = core::UserRole::landlord;
        session.updateUser(user);
        query.data.insert(ledgerProperty, seededLedger());
    }
    // The destructor body runs before the members go, so the service lets go of the clock while it
    // still exists.
    ~LedgerPageTest() override { core::EthiopianCalendarService::setClock(nullptr); }

    // Builds a page of a fixed size without showing it. The caller owns it, and as a local of the
    // test body it is gone before the bloc and router it was built on.
    std::unique_ptr<lease::LedgerPage> open(lease::LedgerPage::Options options)
    {
        auto page = std::make_unique<lease::LedgerPage>(bloc, router.context(), std::move(options));
        page->resize(1280, 720);
        return page;
    }

    QString textOf(QWidget *root, const QString &name) const
    {
        auto *label = root->findChild<QLabel *>(name);
        return label ? label->text() : QStringLiteral("<none>");
    }

    // Periods whose due date is not after this moment count as due, so June's rent is due and
    // July's is not.
    core::FakeClock clock {core::DateTime::local(2024, 6, 15, 10)};
    core::UserSession session;
    core::DataChangeNotifier notifier;
    PageLedgerQuery query;
    PageHierarchies hierarchies;
    // Stands after the four objects it is built from, so it is made after them and destroyed
    // before them. The tests change those objects later and expect the bloc to notice.
    lease::LedgerBloc bloc {query, hierarchies, session, notifier};
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
};

// Checks each contract twice: the labels against fixed texts, and the summary's numbers against a
// schedule calculated here from equal records. The fixed texts catch an error that the page and
// the schedule would share.
TEST_F(LedgerPageTest, TheFiguresAreTheRentSchedulesOwn)
{
    auto page = open({.propertyId = ledgerProperty});
    ASSERT_TRUE(waitUntil([&] { return page->shown() == lease::LedgerPage::Shown::ledger; }));
    // A fresh copy equals what the query served, because seededLedger builds the same rows on each
    // call.
    const auto data = seededLedger();
    const struct {
        const char *contract;
        QString paid;
        QString dueNow;
    } cases[] = {
        {"c-paid", QStringLiteral("6,000 ETB"), QStringLiteral("0 ETB")},
        {"c-late", QStringLiteral("2,400 ETB"), QStringLiteral("3,600 ETB")},
        {"c-part", QStringLiteral("2,000 ETB"), QStringLiteral("1,000 ETB")},
        {"c-old", QStringLiteral("10,800 ETB"), QStringLiteral("0 ETB")},
    };
    // c-old has to stay last: its case moves the view to History and nothing moves it back to the
    // running contracts.
    for (const auto &c : cases) {
        const QString id = QString::fromLatin1(c.contract);
        if (id == QStringLiteral("c-old")) {
            // The ended contract is under History.
            auto *tabs
                = page->ledgerView()->findChild<QAbstractButton *>(QStringLiteral("ledger-scope-active"));
            ASSERT_NE(tabs, nullptr);
            // The Right key moves the selection from the Active scope to its neighbour, History.
            QTest::keyClick(tabs, Qt::Key_Right);
            // Asks the page for its view on each poll, since there may be none for a moment while
            // the scope changes.
            ASSERT_TRUE(waitUntil([&] {
                return page->ledgerView()
                    && page->ledgerView()->findChild<QLabel *>(QStringLiteral("ledger-paid-c-old"));
            }));
        }
        EXPECT_EQ(textOf(page->ledgerView(), QStringLiteral("ledger-paid-") + id), c.paid) << c.contract;
        EXPECT_EQ(textOf(page->ledgerView(), QStringLiteral("ledger-due-") + id), c.dueNow) << c.contract;

        // The same figures straight from the rent schedule of the same records.
        const auto contract = std::find_if(data.contracts.begin(), data.contracts.end(),
            [&](const lease::ContractModel &m) { return m.contractId == id; });
        QList<lease::Agreement> agreements;
        QList<lease::Payment> payments;
        // Payments carry no contract id of their own here, so they are matched through the
        // agreement id derived from it.
        for (const auto &a : data.agreements)
            if (a.contractId == id)
                agreements.append(a);
        for (const auto &p : data.payments)
            if (p.agreementId == QStringLiteral("a-") + id)
                payments.append(p);
        const auto schedule
            = lease::RentalPaymentLedger::calculate(agreements, *contract, payments, {false, clock.now()});
        ASSERT_TRUE(schedule.has_value());
        // Amounts are summed as whole minor units, a hundredth of the currency, and divided only
        // at the end. For c-late dueNow reaches 3 x 120,000 = 360,000, which is compared as 3,600.
        qint64 remaining = 0;
        qint64 dueNow = 0;
        for (const auto &period : schedule->outstanding()) {
            remaining += period.remainingMinor();
            // A period due exactly now counts as due, since only later dates are left out.
            if (!period.dueDate.isAfter(clock.now()))
                dueNow += period.remainingMinor();
        }
        // The begin and end come from separate calls, so summaries() has to hand out the same
        // container each time.
        const auto summary = std::find_if(page->ledgerView()->summaries().begin(),
            page->ledgerView()->summaries().end(), [&](const auto &s) { return s.contractId == id; });
        ASSERT_NE(summary, page->ledgerView()->summaries().end());
        EXPECT_DOUBLE_EQ(summary->outstanding, double(remaining) / 100) << c.contract;
        EXPECT_DOUBLE_EQ(summary->dueNow, double(dueNow) / 100) << c.contract;
    }
}

// One contract whose terms cannot be parsed gets a conflict card in place of its normal card,
// while the other contracts keep theirs and their figures.
TEST_F(LedgerPageTest, AMalformedRecordShowsTheConflictCardOfItsContractOnly)
{
    auto data = seededLedger();
    // Index 1 is c-late, the second contract that seededLedger adds. A change of the order there
    // would break another contract here.
    data.agreements[1].termsHistoryJson = QStringLiteral("{not json");
    // Inserting under the same key replaces the rows that the constructor stored.
    query.data.insert(ledgerProperty, data);
    auto page = open({.propertyId = ledgerProperty});
    ASSERT_TRUE(waitUntil([&] { return page->shown() == lease::LedgerPage::Shown::ledger; }));
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("ledger-conflict-c-late")), nullptr);
    EXPECT_EQ(page->findChild<QWidget *>(QStringLiteral("ledger-contract-c-late")), nullptr);
    EXPECT_NE(page->findChild<QWidget *>(QStringLiteral("ledger-contract-c-paid")), nullptr);
    EXPECT_EQ(textOf(page.get(), QStringLiteral("ledger-due-c-part")), QStringLiteral("1,000 ETB"));
}

// The failure cards speak the user's language and each offers a read again.
TEST_F(LedgerPageTest, FailureCardsAreTranslatedAndRetry)
{
    runTask(LocaleSettings::setLocale(AppLocale::am));
    // The language belongs to the whole process. The guard puts English back even when an ASSERT
    // leaves the test early, so later tests find their English texts.
    const auto restore = qScopeGuard([] { runTask(LocaleSettings::setLocale(AppLocale::en)); });
    // A button may carry its name as text or only as its accessible name, so either matches.
    // Visibility is judged relative to the root, which works for a page that was never shown.
    const auto buttonNamed = [](QWidget *root, const QString &name) -> QAbstractButton * {
        for (auto *button : root->findChildren<QAbstractButton *>())
            if (button->isVisibleTo(root) && (button->accessibleName() == name || button->text() == name))
                return button;
        return nullptr;
    };
    // Looked up after the switch of language, so both are the texts the page should now be using.
    const QString title = router.context().text(QStringLiteral("unableToLoadLedger"));
    const QString retryText = router.context().text(QStringLiteral("tryAgain"));
    // If the translation were missing and fell back to English, the checks below would pass
    // without proving anything.
    ASSERT_NE(title, QStringLiteral("Unable to load ledger"));
    const auto showsTitle = [&](QWidget *root) {
        for (auto *label : root->findChildren<QLabel *>())
            if (label->text() == title)
                return true;
        return false;
    };

    // The page's first read takes this failure, and with no earlier data to show the page ends in
    // the error card.
    query.failures << QStringLiteral("database is locked");
    auto failing = open({.propertyId = ledgerProperty});
    ASSERT_TRUE(waitUntil([&] { return failing->shown() == lease::LedgerPage::Shown::error; }));
    EXPECT_TRUE(showsTitle(failing.get()));
    EXPECT_NE(buttonNamed(failing.get(), retryText), nullptr);
    // Goes before the second page opens, so that only one page follows the bloc's states from here
    // on.
    failing.reset();

    auto data = seededLedger();
    data.agreements[1].termsHistoryJson = QStringLiteral("{not json");
    query.data.insert(ledgerProperty, data);
    auto page = open({.propertyId = ledgerProperty});
    page->show();
    ASSERT_TRUE(waitUntil([&] { return page->shown() == lease::LedgerPage::Shown::ledger; }));
    auto *conflict = page->findChild<QWidget *>(QStringLiteral("ledger-conflict-c-late"));
    ASSERT_NE(conflict, nullptr);
    EXPECT_TRUE(showsTitle(conflict));
    // Read out as it reads, not in the store's own English words.
    const auto summary
        = std::find_if(page->ledgerView()->summaries().begin(), page->ledgerView()->summaries().end(),
            [](const auto &s) { return s.contractId == QStringLiteral("c-late"); });
    ASSERT_NE(summary, page->ledgerView()->summaries().end());
    ASSERT_TRUE(summary->conflict.has_value());
    // For a contractNumber of 2 this reads "#2 " followed by the title. The title is added after
    // arg() has run, so a percent sign in it could not be taken for a placeholder.
    EXPECT_EQ(conflict->accessibleName(), QStringLiteral("#%1 ").arg(summary->contractNumber) + title);
    QAbstractButton *retry = buttonNamed(conflict, retryText);
    ASSERT_NE(retry, nullptr);
    // Counted before the click, so the wait below can only be met by a read that the click caused.
    const qsizetype reads = query.calls.size();
    // The sound rows have to be in place before the click, because the retry reads whatever the
    // map then holds.
    query.data.insert(ledgerProperty, seededLedger());
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return query.calls.size() > reads && bloc.isIdle(); }));
    // The card is waited for separately, since the view may be drawn only after the bloc has gone
    // idle.
    ASSERT_TRUE(waitUntil(
        [&] { return page->findChild<QWidget *>(QStringLiteral("ledger-contract-c-late")) != nullptr; }));
}

// A page told to open a contract that its rows lack stays in loading and reads again twice, in
// case the contract is still on its way. After the third read it shows the ledger without it.
TEST_F(LedgerPageTest, AMissingContractIsAwaitedTwiceThenTheDataIsShown)
{
    auto page = open({.propertyId = ledgerProperty, .initialContractIdToExpand = QStringLiteral("c-new")});
    ASSERT_TRUE(waitUntil([&] { return query.calls.size() == 1 && bloc.isIdle(); }));
    EXPECT_EQ(page->shown(), lease::LedgerPage::Shown::loading);
    // The waits are timers, which fire late on a busy machine and, being coarse, up to 5% early.
    const auto sinceTheCallBefore
        = [&](std::size_t call) { return query.callTimes[call] - query.callTimes[call - 1]; };
    ASSERT_TRUE(waitUntil([&] { return query.calls.size() == 2; })) << "a first retry";
    // 95% of 160 ms is 152 ms. Only a lower bound is checked, since a busy machine can stretch the
    // wait without limit.
    EXPECT_GE(sinceTheCallBefore(1), 152ms) << "first retry after 160 ms";
    ASSERT_TRUE(waitUntil([&] { return bloc.isIdle(); }));
    EXPECT_EQ(page->shown(), lease::LedgerPage::Shown::loading);
    ASSERT_TRUE(waitUntil([&] { return query.calls.size() == 3; })) << "a second retry";
    // 95% of 420 ms is 399 ms, measured from the second call to the third.
    EXPECT_GE(sinceTheCallBefore(2), 399ms) << "second retry after 420 ms";
    ASSERT_TRUE(waitUntil([&] { return page->shown() == lease::LedgerPage::Shown::ledger; }));
    // Passes only by running out of time. The 600 ms are longer than either earlier delay, so
    // another retry at a like distance would be caught.
    EXPECT_FALSE(waitUntil([&] { return query.calls.size() > 3; }, 600ms)) << "no third retry";

    // This contract is in the rows, so the page has nothing to wait for and reaches the ledger.
    auto found = open({.propertyId = ledgerProperty, .initialContractIdToExpand = QStringLiteral("c-part")});
    ASSERT_TRUE(waitUntil([&] { return found->shown() == lease::LedgerPage::Shown::ledger; }));
}

// An error takes over the page only while there is nothing to show. Once a ledger is on screen, a
// failed refresh leaves it there.
TEST_F(LedgerPageTest, ErrorsShowOnlyWithoutDataAndTheRetryForcesARead)
{
    query.failures << QStringLiteral("database is locked");
    auto page = open({.propertyId = ledgerProperty});
    ASSERT_TRUE(waitUntil([&] { return page->shown() == lease::LedgerPage::Shown::error; }));
    bool showsMessage = false;
    // The message of the failure itself has to appear in some label, not just a general title.
    for (auto *label : page->findChildren<QLabel *>())
        showsMessage |= label->text() == QStringLiteral("database is locked");
    EXPECT_TRUE(showsMessage);
    QAbstractButton *retry = nullptr;
    for (auto *button : page->findChildren<QAbstractButton *>())
        if (button->accessibleName() == QStringLiteral("Try again")
            || button->text() == QStringLiteral("Try again"))
            retry = button;
    ASSERT_NE(retry, nullptr);
    // The only queued failure was used up by the first read, so this second one brings the rows.
    retry->click();
    ASSERT_TRUE(waitUntil([&] { return page->shown() == lease::LedgerPage::Shown::ledger; }));

    // A failed refresh keeps the data.
    query.failures << QStringLiteral("offline");
    // The true forces a read although the bloc already holds this ledger. It is the third call,
    // after the failed one and the retry, and it takes the "offline" failure.
    bloc.add(lease::FetchLedger {ledgerProperty, true});
    ASSERT_TRUE(waitUntil([&] { return bloc.isIdle() && query.calls.size() == 3; }));
    EXPECT_EQ(page->shown(), lease::LedgerPage::Shown::ledger);
}

// The bloc is shared, so a page has to pick out the states of its own property. This also covers
// opening without a property and moving an open page to another one.
TEST_F(LedgerPageTest, OtherKeysLeaveThePageAloneAndAnEmptyKeyEndsEmpty)
{
    auto page = open({.propertyId = ledgerProperty});
    ASSERT_TRUE(waitUntil([&] { return page->shown() == lease::LedgerPage::Shown::ledger; }));
    // Kept to compare identity: the same pointer afterwards means the view was not drawn again.
    const auto *view = page->ledgerView();
    // Moves the shared bloc to p2 while the page still stands on p1. The second logged call shows
    // that the read really took place.
    bloc.add(lease::NavigateToLedger {QStringLiteral("p2"), true});
    ASSERT_TRUE(waitUntil([&] { return bloc.isIdle() && query.calls.size() == 2; }));
    EXPECT_EQ(page->ledgerView(), view) << "another property's states change nothing";

    auto workspace = open({.propertyId = QString()});
    ASSERT_TRUE(waitUntil([&] { return workspace->shown() == lease::LedgerPage::Shown::empty; }));

    // Switching the property shows the loading view until the new property's state arrives.
    query.hold = true;
    // The read is held first, otherwise the loading state could be over before it is checked. The
    // check follows without running the event loop, so setTarget itself has to switch to loading.
    page->setTarget(QStringLiteral("p3"), core::PropertyType::room, std::nullopt);
    EXPECT_EQ(page->shown(), lease::LedgerPage::Shown::loading);
    query.hold = false;
    // No rows are stored for p3, so the released read ends in the empty page.
    ASSERT_TRUE(waitUntil([&] { return page->shown() == lease::LedgerPage::Shown::empty; }));
}

TEST_F(LedgerPageTest, HistoryIsFilteredByYearAndSearchAndKeepsItsFiltersWhenDataComes)
{
    auto page = open({.propertyId = ledgerProperty});
    ASSERT_TRUE(waitUntil([&] { return page->shown() == lease::LedgerPage::Shown::ledger; }));
    auto *tabs = page->ledgerView()->findChild<QAbstractButton *>(QStringLiteral("ledger-scope-active"));
    ASSERT_NE(tabs, nullptr);
    QTest::keyClick(tabs, Qt::Key_Right);
    // Finds a widget in whichever view the page has now and gives null while it has none, so it
    // can be polled across a redraw.
    const auto inView = [&](const QString &name) {
        return page->ledgerView() ? page->ledgerView()->findChild<QWidget *>(name) : nullptr;
    };
    // Filtered away: hidden with the place the card stands in.
    const auto shownInView = [&](const QString &name) {
        QWidget *widget = inView(name);
        return widget && widget->isVisibleTo(page->ledgerView());
    };
    ASSERT_TRUE(waitUntil([&] { return inView(QStringLiteral("ledger-history-search")) != nullptr; }));
    auto *year = page->ledgerView()->findChild<QComboBox *>(QStringLiteral("ledger-history-year"));
    ASSERT_NE(year, nullptr);
    // The ended contract runs from 1 January 2023 to 1 January 2024, yet only 2023 is offered: the
    // end date adds no year of its own.
    ASSERT_EQ(year->count(), 2);
    EXPECT_EQ(year->itemText(0), QStringLiteral("All Years"));
    EXPECT_EQ(year->itemText(1), QStringLiteral("2023"));
    EXPECT_FALSE(year->accessibleName().isEmpty());

    auto *search = page->ledgerView()->findChild<QLineEdit *>(QStringLiteral("ledger-history-search"));
    EXPECT_EQ(search->accessibleName(), QStringLiteral("Search tenant or property"));
    // The count and Clear Filters stand below the search, Clear Filters only while filtering.
    auto *count = page->ledgerView()->findChild<QLabel *>(QStringLiteral("ledger-history-count"));
    ASSERT_NE(count, nullptr);
    page->resize(420, 800);
    page->show();
    // The layout for the new width is worked out while events run, so positions read before this
    // would be stale.
    drainEvents();
    // Both points are mapped to the page's coordinates, because the two widgets may have different
    // parents. The top of the count may not lie above the bottom edge of the search.
    EXPECT_GE(count->mapTo(page.get(), QPoint(0, 0)).y(),
        search->mapTo(page.get(), QPoint(0, search->height())).y());
    EXPECT_GE(search->width(), 300) << "the search keeps the row on a phone-wide window";
    EXPECT_FALSE(shownInView(QStringLiteral("ledger-history-clear")));
    // The leading space and the capitals show that the search trims its text and ignores case.
    QTest::keyClicks(search, QStringLiteral(" DAW"));
    EXPECT_TRUE(shownInView(QStringLiteral("ledger-history-clear")));
    EXPECT_TRUE(shownInView(QStringLiteral("ledger-contract-c-old"))) << "Dawit Bekele";
    // The keys are added to what is there, so the field now holds " DAWzz", which matches no one.
    QTest::keyClicks(search, QStringLiteral("zz"));
    EXPECT_FALSE(shownInView(QStringLiteral("ledger-contract-c-old")));
    EXPECT_FALSE(inView(QStringLiteral("ledger-scope-empty"))->isHidden());
    // The first number counts the matches, the second all contracts in History, of which there is
    // one.
    EXPECT_EQ(textOf(page->ledgerView(), QStringLiteral("ledger-history-count")),
        QStringLiteral("0 of 1 contracts"));

    // New data draws the ledger again with the filter as it was.
    const auto *before = page->ledgerView();
    bloc.add(lease::FetchLedger {ledgerProperty, true});
    notifier.notifyBatch({core::DataType::lease});
    // A different view pointer proves the redraw. The search field is asked for too, since the new
    // view has to come up in History again.
    ASSERT_TRUE(waitUntil(
        [&] { return page->ledgerView() != before && inView(QStringLiteral("ledger-history-search")); }));
    // The earlier pointer belongs to the replaced view, so the field is looked up anew.
    search = page->ledgerView()->findChild<QLineEdit *>(QStringLiteral("ledger-history-search"));
    // The text comes back exactly as typed, with its leading space, although the filter ignores
    // that space.
    EXPECT_EQ(search->text(), QStringLiteral(" DAWzz"));
    EXPECT_FALSE(shownInView(QStringLiteral("ledger-contract-c-old")));

    auto *clear = page->ledgerView()->findChild<QPushButton *>(QStringLiteral("ledger-history-clear"));
    ASSERT_NE(clear, nullptr);
    clear->click();
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_TRUE(shownInView(QStringLiteral("ledger-contract-c-old")));
    EXPECT_EQ(textOf(page->ledgerView(), QStringLiteral("ledger-history-count")),
        QStringLiteral("1 of 1 contracts"));

    // The year's own arrows: 2023 is both the newest and the oldest.
    auto *older = page->ledgerView()->findChild<QAbstractButton *>(QStringLiteral("ledger-history-older"));
    ASSERT_NE(older, nullptr);
    // From "All Years" the step to an older year lands on 2023. No year lies before it, so the
    // arrow then goes dead.
    older->click();
    year = page->ledgerView()->findChild<QComboBox *>(QStringLiteral("ledger-history-year"));
    EXPECT_EQ(year->currentText(), QStringLiteral("2023"));
    EXPECT_FALSE(older->isEnabled());
}

// A read again keeps the user's place: after a receipt recorded elsewhere and F5 the cards stand
// where the user saw them, the breakdown opened stays open and the focus stays on its button; the
// page says it reads meanwhile without drawing the ledger anew or moving the cards.
TEST_F(LedgerPageTest, AReadAgainKeepsTheUsersPlace)
{
    auto page = open({.propertyId = ledgerProperty});
    // A low window makes the list longer than its viewport. Without something to scroll, the
    // checks of the card's place would prove nothing.
    page->resize(1280, 480);
    page->show();
    // Keyboard focus belongs to the active window, so the focus check at the end depends on this.
    QApplication::setActiveWindow(page.get());
    ASSERT_TRUE(waitUntil([&] { return page->shown() == lease::LedgerPage::Shown::ledger; }));
    drainEvents();
    const auto scrollOf
        = [&] { return page->ledgerView()->findChild<QScrollArea *>(QStringLiteral("ledger-scroll")); };
    // An idle bloc is not enough, as the view may still be building rows, and each late row could
    // move the cards.
    const auto settled = [&] {
        return bloc.isIdle() && page->ledgerView() && !page->ledgerView()->rowsPending()
            && !page->ledgerView()->buildPending();
    };
    ASSERT_TRUE(waitUntil(settled));
    // r3 is the receipt split over May and June, so its breakdown has two months to list.
    const QString breakdown = QStringLiteral("payment-breakdown-r3");
    auto *toggle = page->ledgerView()->findChild<QToolButton *>(breakdown);
    ASSERT_NE(toggle, nullptr);
    QTest::mouseClick(toggle, Qt::LeftButton);
    drainEvents();
    ASSERT_NE(
        page->ledgerView()->findChild<QWidget *>(QStringLiteral("payment-breakdown-content-r3")), nullptr);
    QScrollBar *bar = scrollOf()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 200);
    // Halfway down, the list can move in either direction, so a shift would not be hidden by the
    // end of the scroll range.
    bar->setValue(bar->maximum() / 2);
    toggle->setFocus(Qt::TabFocusReason);
    drainEvents();
    // Where the partly paid contract's card stands in the list's window, as the user sees it.
    const auto cardAt = [&] {
        auto *card = page->ledgerView()->findChild<QWidget *>(QStringLiteral("ledger-contract-c-part"));
        // A missing card gives a position no real card could have, so the comparison fails instead
        // of a null pointer being used.
        return card ? card->mapTo(scrollOf()->viewport(), QPoint(0, 0)).y() : -100000;
    };
    const int seen = cardAt();

    // The tenant of the late contract pays on the reminders page.
    lease::PaymentModel july;
    july.paymentId = QStringLiteral("r5");
    july.agreementId = QStringLiteral("a-c-late");
    july.propertyId = ledgerProperty;
    july.actualPayedDate = ledgerDay(2024, 6, 14);
    // One cycle of 1,200 pays April, so of the three months due two remain, 2,400. The changed
    // rows are what makes the page draw a new view.
    july.paidAmount = 1200;
    july.paidForCycle = 1;
    // Written straight into the query without a notification, so the page can learn of it only
    // through refresh().
    query.data[ledgerProperty].payments.push_back(july);
    // Becomes null when the view is deleted, so a new view that happened to reuse the old address
    // could not be mistaken for it.
    QPointer<lease::LedgerView> before = page->ledgerView();
    // Holding the read keeps the page in its refreshing state long enough to look at it.
    query.hold = true;
    page->refresh();
    ASSERT_TRUE(waitUntil([&] { return !bloc.isIdle(); }));
    drainEvents();
    EXPECT_EQ(page->ledgerView(), before.data()) << "the ledger stays while it reads";
    const auto reading = [&] {
        auto *note = page->ledgerView()->findChild<QLabel *>(QStringLiteral("ledger-refreshing"));
        return note && note->isVisible();
    };
    EXPECT_TRUE(reading());
    EXPECT_EQ(cardAt(), seen) << "the note does not move the cards";
    query.hold = false;
    ASSERT_TRUE(waitUntil([&] { return page->ledgerView() != before.data() && settled(); }));
    drainEvents();
    EXPECT_EQ(cardAt(), seen);
    auto *content = page->ledgerView()->findChild<QWidget *>(QStringLiteral("payment-breakdown-content-r3"));
    EXPECT_TRUE(content && content->isVisible()) << "the breakdown is still open";
    // The focused button has to lie inside the new view. The name alone would also fit the button
    // of the replaced one.
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && focus->objectName() == breakdown && page->ledgerView()->isAncestorOf(focus))
        << (focus ? focus->objectName().toStdString() : "nothing");
    EXPECT_FALSE(reading());
}

// A page opened on a controller that holds its ledger (the workspace's ledger tab made again) draws
// the ledger once, and a theme changed afterwards draws it once more: each drawing of a long ledger
// costs a frame or more.
TEST_F(LedgerPageTest, ALedgerHeldByTheControllerIsDrawnOnceOnOpening)
{
    // The first page is here only to fill the bloc. It goes before the counting starts, so its own
    // view is not counted.
    auto first = open({.propertyId = ledgerProperty});
    ASSERT_TRUE(
        waitUntil([&] { return first->shown() == lease::LedgerPage::Shown::ledger && bloc.isIdle(); }));
    first.reset();
    drainEvents();

    // Every ledger view given to a page.
    struct Views final : QObject {
        int made = 0;
        // Counts finished views as they are given a parent. A view still inside a base class
        // constructor is not yet a LedgerView to qobject_cast and would not count. Returning false
        // lets each event go on to its receiver.
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::ChildAdded
                && qobject_cast<lease::LedgerView *>(static_cast<QChildEvent *>(event)->child()))
                ++made;
            return false;
        }
    } views;
    // A filter on the application object sees the events of all objects in its thread, so the view
    // is caught whichever widget becomes its parent.
    QApplication::instance()->installEventFilter(&views);
    const auto stop = qScopeGuard([&] { QApplication::instance()->removeEventFilter(&views); });
    auto page = open({.propertyId = ledgerProperty});
    page->show();
    ASSERT_TRUE(
        waitUntil([&] { return page->shown() == lease::LedgerPage::Shown::ledger && bloc.isIdle(); }));
    drainEvents();
    EXPECT_EQ(views.made, 1);

    const Theme &now = core::KitTheme::current();
    core::KitTheme::instance().setTheme(AppTheme::dark(now.font, now.pinExactPrimary, now.seed));
    // The environment holds a theme of its own beside the process-wide one, so both are set, as
    // they are again when the guard restores the light theme.
    environment.setTheme(core::KitTheme::current());
    const auto light = qScopeGuard([&] {
        core::KitTheme::instance().setTheme(AppTheme::light(now.font, now.pinExactPrimary, now.seed));
        environment.setTheme(core::KitTheme::current());
    });
    drainEvents();
    EXPECT_EQ(views.made, 2) << "a new theme draws the ledger again";
}

TEST_F(LedgerPageTest, Screens)
{
    auto page = open({.propertyId = ledgerProperty});
    ASSERT_TRUE(waitUntil([&] { return page->shown() == lease::LedgerPage::Shown::ledger; }));
    page->show();
    // The page is built again for the variant's language and calendar.
    writeScreens(*page, QStringLiteral("ledger"),
        {.bothCalendars = true, .apply = [&](const ScreenVariant &variant) {
             applyScreenLook(variant, environment);
             core::EthiopianCalendarService::setCalendarType(variant.ethiopianCalendar);
             // Going by way of an empty id makes the return to ledgerProperty a change of target,
             // so the page is built again with the new language and calendar.
             page->setTarget(QString(), core::PropertyType::site, std::nullopt);
             page->setTarget(ledgerProperty, core::PropertyType::site, std::nullopt);
             waitUntil([&] { return page->shown() == lease::LedgerPage::Shown::ledger; });
         }});
    auto failing = open({.propertyId = QStringLiteral("broken")});
    query.failures << QStringLiteral("Could not load this ledger. Please retry.");
    // No rows are stored for this id, so without the queued failure the page would end empty
    // instead of in error.
    failing->setTarget(QStringLiteral("broken2"), core::PropertyType::site, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return failing->shown() == lease::LedgerPage::Shown::error; }));
    failing->show();
    writeScreens(*failing, QStringLiteral("ledger-error"),
        {.apply = [&](const ScreenVariant &variant) { applyScreenLook(variant, environment); }});
    auto empty = open({.propertyId = QStringLiteral("vacant")});
    ASSERT_TRUE(waitUntil([&] { return empty->shown() == lease::LedgerPage::Shown::empty; }));
    empty->show();
    writeScreens(*empty, QStringLiteral("ledger-empty"),
        {.apply = [&](const ScreenVariant &variant) { applyScreenLook(variant, environment); }});
}

} // namespace

namespace {

// Joined, overtaken and cleared fetches while the page waits leave every text intact when the
// page and its controller go.
TEST_F(LedgerPageTest, InterleavedFetchesReleaseTheirTexts)
{
    {
        // Building the text from pointer and length gives it a buffer of its own. A plain copy
        // would share the lasting literal, and a text released too early would go unnoticed.
        auto page = open({.propertyId = QString(ledgerProperty.constData(), ledgerProperty.size())});
        // While reads are held, the events below pile up on one that is still running.
        query.hold = true;
        bloc.add(lease::NavigateToLedger {ledgerProperty, false});
        notifier.notifyBatch({core::DataType::lease});
        bloc.add(lease::UpdateLedgerProperties {});
        // Sends the session the same user again, as a copy, which puts a session change among the
        // waiting fetches without signing anyone out.
        session.updateUser(session.user() ? std::optional<core::User>(*session.user()) : std::nullopt);
        notifier.notifyBatch({core::DataType::tenant});
        // Lets the queued events reach the bloc while the read is still held, which is what
        // interleaves them.
        drainEvents();
        query.hold = false;
        ASSERT_TRUE(
            waitUntil([&] { return bloc.isIdle() && page->shown() == lease::LedgerPage::Shown::ledger; }));
        notifier.notifyBatch({core::DataType::property});
        ASSERT_TRUE(waitUntil([&] { return bloc.isIdle(); }));
    }
    // Deletions put off when the page closed run here, while the bloc and router are still alive.
    drainEvents();
}

} // namespace
