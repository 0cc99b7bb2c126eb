// The ledger page on large ledgers, as a landlord meets them: one contract with
// ten years of monthly receipts, and one property with 200 contracts of a year
// each. Opening the page (from the request to its cards on screen) and
// recording a payment (from the lease command to the new figure on screen),
// each beside its floor in the same run: the same rows made into the ledger
// store and every contract's rent schedule directly, which is the work the page
// cannot avoid. Opening stops at the first screen of rows; the later rows, built
// a few per turn of the event loop, are timed apart (open_all_rows_us), with the
// longest of those turns (rows_longest_turn_us, a frame is 16.7 ms) and the one
// where they join the shown table (rows_join_turn_us). Figures are medians of
// repeated runs, wall clock in microseconds.

#include "config/router/router.h"
#include "core/data_change_notifier.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/lease/domain/commands/lease_write_repository.h"
#include "features/lease/domain/repositories/lease_read_repository.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/ledger/presentation/controllers/ledger_bloc.h"
#include "features/ledger/presentation/pages/ledger_page.h"
#include "features/ledger/presentation/widgets/ledger_view.h"
#include "i18n/translations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Drives the real ledger page, its controller and the lease controller over rows held in memory,
// so that no database or network time enters the figures. The fake query answers with a copy of
// its rows, and the fake write repository appends a recorded payment to those same rows, which is
// how a payment reaches the page when it reads again. A run opens the page, pumps the event loop
// until the cards are painted, records one payment and waits for the new sum. It then takes the
// payment out again and destroys the page, so each repeat starts from equal data.
const QString ledgerBenchProperty = QStringLiteral("bench-room");

// Runs the event loop until the condition holds, testing it before the first pass and after each
// one. A pass is limited to about 5 ms, so the condition is looked at often. There is no limit on
// the whole wait, so the condition must be one that events can bring about.
void ledgerBenchWait(const std::function<bool()> &done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

// Takes the list by value because nth_element reorders it. With 9 times the result is the fifth
// smallest, with 3 the second; an even count gives the upper of the two middle ones. The list must
// not be empty.
double ledgerBenchMedian(std::vector<double> times)
{
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// Runs the work once on the calling thread and gives its wall time, nanoseconds divided by 1,000.
double ledgerBenchMicros(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e3;
}

// `contracts` contracts of `months` months each on one property, the later ones
// running now, every month but the last paid by its own receipt.
lease::LeaseLedgerData ledgerBenchData(int contracts, int months)
{
    lease::LeaseLedgerData data;
    const QDate today = QDate::currentDate();
    for (int c = 0; c < contracts; ++c) {
        const QString id = QStringLiteral("c%1").arg(c);
        lease::ContractModel contract;
        contract.contractId = id;
        contract.propertyId = ledgerBenchProperty;
        contract.tenantId = QStringLiteral("t%1").arg(c);
        contract.userId = QStringLiteral("owner-1");
        // Shifts the contracts against each other by 0 to 27 days, less than any month, so today
        // falls in the last month of each. With 12 months, contract 30 starts 11 months and 2 days
        // ago and ends in about four weeks.
        const QDate start = today.addMonths(-months + 1).addDays(-c % 28);
        contract.contractStartDate = core::DateTime::localMidnight(start);
        contract.contractEndDate = core::DateTime::localMidnight(start.addMonths(months));
        data.contracts.push_back(contract);
        lease::AgreementModel agreement;
        agreement.agreementId = QStringLiteral("a-") + id;
        agreement.contractId = id;
        agreement.propertyId = ledgerBenchProperty;
        agreement.rentPrice = 1000 + c;
        agreement.paymentCycle = 1;
        // Contracts and agreements are added in step, one of each per round, so the same index in
        // both lists means the same lease. ledgerBenchRun finds the agreement of a contract that
        // way.
        data.agreements.push_back(agreement);
        lease::TenantModel tenant;
        tenant.tenantId = contract.tenantId;
        tenant.tenantFirstName = QStringLiteral("Tenant");
        tenant.tenantLastName = QString::number(c);
        tenant.propertyId = ledgerBenchProperty;
        data.tenants.push_back(tenant);
        // Stops one short, which leaves the current month unpaid: 120 months give 119 receipts,
        // and 200 contracts of 12 months give 2,200.
        for (int m = 0; m + 1 < months; ++m) {
            lease::PaymentModel payment;
            payment.paymentId = QStringLiteral("p-%1-%2").arg(c).arg(m);
            payment.agreementId = agreement.agreementId;
            payment.propertyId = ledgerBenchProperty;
            payment.actualPayedDate = core::DateTime::localMidnight(start.addMonths(m));
            payment.paidAmount = *agreement.rentPrice;
            payment.paidForCycle = 1;
            data.payments.push_back(payment);
        }
    }
    return data;
}

// Answers at once from memory, so what is timed is the work of the page and its controller and not
// a database read. The property filter is ignored, as all rows belong to one property.
class LedgerBenchQuery final : public lease::LedgerDataQuery {
public:
    QCoro::Task<core::Result<lease::LeaseLedgerData>> getLedgerData(std::optional<QString>) override
    {
        // A copy: GCC 12 moves from a member named in co_return.
        lease::LeaseLedgerData answer = data;
        co_return answer;
    }
    // The one set of rows of a run. LedgerBenchWrites holds a reference to it, and ledgerBenchRun
    // reads it for the floors and removes the recorded payment from it.
    lease::LeaseLedgerData data;
};

// Gives the page a name for its property without a catalogue behind it. Just the hierarchy call
// has content; the page and single-row calls answer with nothing.
class LedgerBenchHierarchies final : public properties::PropertyCatalogueQuery {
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
        // One chain per id asked for, in the same order, each holding a single room with no parent
        // above it.
        for (const QString &id : ids) {
            properties::PropertyModel model;
            model.propertyId = id;
            model.userId = owner;
            model.propertyName = QStringLiteral("Room 1");
            model.propertyType = QStringLiteral("room");
            chains.push_back({id, {model}});
        }
        co_return chains;
    }
    QCoro::Task<> refreshPropertyRowsNow(QString, QStringList) override { co_return; }
};

// A recorded payment joins the rows the query answers with.
class LedgerBenchWrites final : public lease::LeaseWriteRepository {
public:
    // Keeps a reference and not a copy, so the rows must outlive this object and a payment written
    // here is seen by the next query.
    explicit LedgerBenchWrites(lease::LeaseLedgerData &data) : m_data(data) { }
    QCoro::Task<core::Result<bool>> validateLeaseAssignment(
        std::optional<QString>, std::optional<QString>) override
    {
        co_return true;
    }
    QCoro::Task<core::Result<void>> recordPayment(
        lease::ContractModel, lease::AgreementModel, lease::PaymentModel payment) override
    {
        // The counter is never set back, so each recorded payment has an id of its own even after
        // the previous one was taken out of the rows.
        payment.paymentId = QStringLiteral("recorded-%1").arg(++m_recorded);
        // The payment goes to the end of the list; ledgerBenchRun relies on this when it undoes
        // the payment with pop_back.
        m_data.payments.push_back(payment);
        co_return core::Result<void> {};
    }
    // This and the other commands that are not measured leave the rows as they are; most of them
    // simply report success.
    QCoro::Task<core::Result<void>> deletePayment(QString) override { co_return {}; }
    QCoro::Task<core::Result<void>> updatePaymentTerms(QString, double, qint64) override { co_return {}; }
    QCoro::Task<core::Result<void>> updatePaymentDate(QString, core::DateTime) override { co_return {}; }
    QCoro::Task<core::Result<void>> adjustPayment(lease::PaymentModel, lease::PaymentModel) override
    {
        co_return {};
    }
    QCoro::Task<core::Result<lease::CreatedLease>> createLease(lease::AgreementModel agreement,
        lease::ContractModel contract, std::optional<QByteArray>, core::User,
        std::optional<lease::PaymentModel>, std::optional<lease::ContractModel>) override
    {
        co_return lease::CreatedLease {agreement, contract};
    }
    QCoro::Task<core::Result<lease::EditedLease>> editLease(lease::Contract, lease::AgreementModel,
        lease::Payment, std::optional<QByteArray>, std::optional<QString>, bool, bool) override
    {
        // Returns a failure, so a call that arrives here by mistake does not pass for a successful
        // edit.
        co_return std::unexpected(core::Failure::generic("not measured"));
    }
    QCoro::Task<core::Result<void>> terminateContract(
        lease::AgreementModel, lease::ContractModel, lease::PaymentModel) override
    {
        co_return {};
    }
    QCoro::Task<core::Result<void>> deleteLease(QString) override { co_return {}; }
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
    QCoro::Task<core::Result<void>> removeTenant(QString) override { co_return {}; }
    QCoro::Task<core::Result<std::optional<lease::TenantModel>>> reassignTenantPropertyId(
        std::optional<QString>, std::optional<QString>, QString) override
    {
        co_return std::optional<lease::TenantModel> {};
    }

private:
    lease::LeaseLedgerData &m_data;
    int m_recorded = 0;
};

// Empty answers for the reads that the lease controller needs in order to be constructed; the
// recorded payment carries its own contract and agreement.
class LedgerBenchReads final : public lease::LeaseReadRepository {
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

// Whether a part of the widget `within` gives has been painted.
class LedgerBenchPaints final : public QObject {
public:
    // Takes a function and not a widget, because the ledger view may not exist yet when the
    // watching starts. The filter sits on the application object and so sees the events of all
    // widgets.
    explicit LedgerBenchPaints(std::function<QWidget *()> within) : m_within(std::move(within))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~LedgerBenchPaints() override { QCoreApplication::instance()->removeEventFilter(this); }
    // Watches only: it returns false, so each event still reaches its widget.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Once set, seen stays set and later paints cost just this test. The widget type check
        // makes the cast below valid, and as isAncestorOf is false for the widget itself, a paint
        // of the view alone does not count, only one of something inside it.
        if (event->type() == QEvent::Paint && !seen && watched->isWidgetType())
            if (QWidget *within = m_within())
                seen = within->isAncestorOf(static_cast<QWidget *>(watched));
        return false;
    }
    bool seen = false;

private:
    std::function<QWidget *()> m_within;
};

// Everything one page needs, kept alive between repeats. The members are built in the order they
// are declared and several hold references to earlier ones (writes to the rows in query, leases to
// session, writes, reads and notifier, router to registry and environment), so the order must be
// kept.
struct LedgerBenchPage {
    explicit LedgerBenchPage(lease::LeaseLedgerData data)
    {
        // Assigning into query.data leaves the reference in writes valid, since the object itself
        // stays where it is.
        query.data = std::move(data);
        core::User user;
        // The same id that ledgerBenchData gives the contracts as their user.
        user.userId = QStringLiteral("owner-1");
        user.role = core::UserRole::landlord;
        session.updateUser(user);
    }
    core::UserSession session;
    core::DataChangeNotifier notifier;
    LedgerBenchQuery query;
    LedgerBenchHierarchies hierarchies;
    LedgerBenchWrites writes {query.data};
    LedgerBenchReads reads;
    // Each page has a controller of its own, as the route gives it; made by open().
    std::unique_ptr<lease::LedgerBloc> ledger;
    leasing::LeaseBloc leases {session, writes, reads, notifier};
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    // Window width in pixels for the next open(); ledgerBenchRun sets it before the first one.
    int width = 1280;

    // Makes a new controller and page and returns once the first cards are painted. With allRows
    // it also runs the event loop until the later rows are built, and stores the time that took.
    // The page of the previous call must be destroyed first, because its controller is replaced
    // here.
    std::unique_ptr<lease::LedgerPage> open(
        double *allRows = nullptr, double *longestTurn = nullptr, double *joinTurn = nullptr)
    {
        ledger = std::make_unique<lease::LedgerBloc>(query, hierarchies, session, notifier);
        auto page = std::make_unique<lease::LedgerPage>(*ledger, router.context(),
            lease::LedgerPage::Options {.propertyId = ledgerBenchProperty, .leaseBloc = &leases});
        // Up to the first paint of the ledger's cards.
        LedgerBenchPaints paints([&] { return page->ledgerView(); });
        // The paint watcher is already installed at this point, so the first paint after show()
        // cannot be missed.
        page->resize(width, 900);
        page->show();
        // All four conditions are needed: the ledger has replaced any other state of the page, the
        // controller has no work left, the first screen is built, and some of it has been painted.
        // shown() is tested first, so the view is not used before the page shows it.
        ledgerBenchWait([&] {
            return page->shown() == lease::LedgerPage::Shown::ledger && ledger->isIdle()
                && !page->ledgerView()->buildPending() && paints.seen;
        });
        // One turn of the event loop per call; a few more once every row is built, for the layout and
        // painting the last turn asked for.
        double longest = 0, join = 0;
        const auto turns = [&] {
            // after counts only the turns that end with no rows pending. If the last rows are
            // built in turn 5, that turn is the join time, turns 6 and 7 bring the count to 3, and
            // the loop ends.
            for (int after = 0; after < 3;) {
                const double turn = ledgerBenchMicros([] { QCoreApplication::processEvents(); });
                longest = std::max(longest, turn);
                if (!page->ledgerView()->rowsPending() && after++ == 0)
                    join = turn;
            }
        };
        // Without allRows the turns are not run at all, and the other two results are then 0.
        if (allRows)
            *allRows = ledgerBenchMicros(turns);
        if (longestTurn)
            *longestTurn = longest;
        if (joinTurn)
            *joinTurn = join;
        return page;
    }
};

// The floor: the rows made into the ledger store and every contract's schedule
// and figures.
double ledgerBenchFloor(const lease::LeaseLedgerData &data)
{
    // Copying the rows into the store's lists is inside the timed part, as is the build itself.
    return ledgerBenchMicros([&] {
        pms::PMSDataStore::Inputs inputs;
        inputs.agreements = QList<lease::AgreementModel>(data.agreements.begin(), data.agreements.end());
        inputs.contracts = QList<lease::ContractModel>(data.contracts.begin(), data.contracts.end());
        inputs.payments = QList<lease::PaymentModel>(data.payments.begin(), data.payments.end());
        inputs.tenants = QList<lease::TenantModel>(data.tenants.begin(), data.tenants.end());
        const auto store = pms::PMSDataStore::build(std::move(inputs));
        // Uses today's date from the calendar service, the same source that dates the recorded
        // payment.
        const auto summaries = lease::ledgerContractSummaries(
            *store, core::EthiopianCalendarService::getCurrentDate().toLocal());
        benchmark::DoNotOptimize(summaries.size());
    });
}

void ledgerBenchRun(benchmark::State &state, int contracts, int months, int repeats, int width = 1280,
    AppLocale locale = AppLocale::en)
{
    // The change of locale may finish later on the event loop, so the wait comes before any page
    // is made and all its texts are in one language.
    auto switching = LocaleSettings::setLocale(locale);
    ledgerBenchWait([&] { return LocaleSettings::instance().currentLocale() == locale; });
    const lease::LeaseLedgerData data = ledgerBenchData(contracts, months);
    // The page gets its own copy, so data keeps the original rows for the whole run.
    LedgerBenchPage bench(data);
    bench.width = width;
    std::vector<double> opens, allRows, turns, joins, records, floors, recordFloors;
    for (auto _ : state) {
        for (int i = 0; i < repeats; ++i) {
            std::unique_ptr<lease::LedgerPage> page;
            double rest = 0, longest = 0, join = 0;
            opens.push_back(ledgerBenchMicros([&] { page = bench.open(&rest, &longest, &join); }) - rest);
            allRows.push_back(opens.back() + rest);
            turns.push_back(longest);
            joins.push_back(join);
            // Measured right after the opening and on the same rows, so that the load of the
            // machine weighs on both figures alike.
            floors.push_back(ledgerBenchFloor(bench.query.data));

            // The contract of the pinned Record Payment button gets a month's rent;
            // done when its card shows the new sum.
            const QString pinned = page->ledgerView()->pinnedContractId();
            const auto &contracts = bench.query.data.contracts;
            const auto at
                = std::ranges::find_if(contracts, [&](const auto &c) { return c.contractId == pinned; });
            const lease::ContractModel contract = *at;
            // The position of the contract in its list is also that of its agreement, because
            // ledgerBenchData adds them in step.
            lease::AgreementModel agreement
                = bench.query.data.agreements[std::size_t(at - contracts.begin())];
            lease::PaymentModel payment;
            payment.agreementId = agreement.agreementId;
            payment.propertyId = ledgerBenchProperty;
            payment.actualPayedDate = core::EthiopianCalendarService::getCurrentDate().toLocal();
            payment.paidAmount = agreement.rentPrice;
            payment.paidForCycle = 1;
            const QString name = QStringLiteral("ledger-paid-") + contract.contractId.value_or(QString());
            // Looks the label up by name on each call and keeps no pointer to it, so a card that
            // is rebuilt in between does no harm. Without a view or a label the text is empty.
            const auto shownPaid = [&] {
                auto *label = page->ledgerView() ? page->ledgerView()->findChild<QLabel *>(name) : nullptr;
                return label ? label->text() : QString();
            };
            // Read before the command is sent, since the wait below compares against it.
            const QString before = shownPaid();
            records.push_back(ledgerBenchMicros([&] {
                bench.leases.add(leasing::LeaseRecordPayment {
                    contract, agreement, payment, contract.contractId.value_or(QString())});
                // Idle controllers alone would not show that the payment has arrived on screen, so
                // the text must have changed as well.
                ledgerBenchWait(
                    [&] { return bench.ledger->isIdle() && bench.leases.isIdle() && shownPaid() != before; });
            }));
            // The rows now include the recorded payment, so this floor matches the work of the
            // refresh: 120 payments instead of 119 in the ten-year case.
            recordFloors.push_back(ledgerBenchFloor(bench.query.data));
            // Takes the recorded payment out again; otherwise each repeat would open a longer
            // ledger than the one before.
            bench.query.data.payments.pop_back();
            // The page goes before the next open() replaces the controller it refers to, and
            // pending events are handled here, outside the timed parts.
            page.reset();
            QCoreApplication::processEvents();
        }
    }
    const double open = ledgerBenchMedian(opens);
    const double record = ledgerBenchMedian(records);
    const double floor = ledgerBenchMedian(floors);
    const double recordFloor = ledgerBenchMedian(recordFloors);
    // The time the library itself reports covers the whole loop, with floors and clean-up, so the
    // results are given as counters.
    state.counters["open_us"] = open;
    state.counters["open_floor_us"] = floor;
    // The lower bound of 1 microsecond keeps the division defined if the floor comes out as zero.
    state.counters["open_ratio"] = open / std::max(floor, 1.0);
    state.counters["open_all_rows_us"] = ledgerBenchMedian(allRows);
    state.counters["rows_longest_turn_us"] = ledgerBenchMedian(turns);
    state.counters["rows_join_turn_us"] = ledgerBenchMedian(joins);
    state.counters["record_us"] = record;
    state.counters["record_floor_us"] = recordFloor;
    state.counters["record_ratio"] = record / std::max(recordFloor, 1.0);
    // Counted from the untouched copy, so it is the number at opening: 119 for the ten-year
    // ledger, 2,200 for the 200 contracts.
    state.counters["payments"] = double(data.payments.size());
}

void BM_LedgerTenYearsOfMonthlyPayments(benchmark::State &state)
{
    ledgerBenchRun(state, 1, 120, 9);
}
// A single iteration, because the repeats are made inside ledgerBenchRun, which takes the medians
// itself.
BENCHMARK(BM_LedgerTenYearsOfMonthlyPayments)->Iterations(1)->Unit(benchmark::kMillisecond);

// A phone-wide window in Amharic, where the date cells wrap.
void BM_LedgerTenYearsNarrowAmharic(benchmark::State &state)
{
    ledgerBenchRun(state, 1, 120, 9, 400, AppLocale::am);
    // The locale is shared by the whole process, so it is set back, and waited for, before another
    // benchmark starts.
    auto back = LocaleSettings::setLocale(AppLocale::en);
    ledgerBenchWait([] { return LocaleSettings::instance().currentLocale() == AppLocale::en; });
}
BENCHMARK(BM_LedgerTenYearsNarrowAmharic)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LedgerPropertyOf200Contracts(benchmark::State &state)
{
    // Few repeats on a busy machine.
    ledgerBenchRun(state, 200, 12, 3);
}
BENCHMARK(BM_LedgerPropertyOf200Contracts)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
