/*
 * Tests how reminder rows are filtered for a view and how ReminderReadCubit loads, pages,
 * refreshes and closes. The preview tests pass fixed rows, a request and a fixed clock straight to
 * previewReminderRows. The cubit tests put a fake query underneath, whose page reads can be held
 * and released by hand, so state can be checked while a read is in flight. Held reads resume only
 * when the event loop runs, so those tests follow one order: set the hold, start the task, check,
 * release, check again.
 */
#include "core/due_date_utils.h"
#include "features/reminders/presentation/controllers/reminder_read_cubit.h"
#include "support/event_loop.h"
#include "support/hand_gate.h"
#include "support/time_zone.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using lease::ReminderReadCubit;
using pms::ReminderReadRequest;
using pms::ReminderReadRow;
using Page = pms::CursorPage<pms::ReminderReadRow, pms::ReminderPageCursor>;

// An empty firstName falls back to the term ID, so every row has a tenant name even when the test
// does not care about it.
ReminderReadRow rowDue(const QString &termId, QDate due, bool finished = false, const QString &firstName = {})
{
    ReminderReadRow row;
    row.termId = termId;
    // The due date is midnight in the local zone, so a test that switches zones must do so before
    // it builds its rows.
    row.dueDate = core::DateTime::localMidnight(due);
    row.isFinished = finished;
    row.tenant.tenantFirstName = firstName.isEmpty() ? termId : firstName;
    row.property.propertyName = QStringLiteral("Unit ") + termId;
    return row;
}

// One page of one term due today, named after the workspace it was read for.
Page oneRowDueTodayPerWorkspace(const ReminderReadRequest &request, std::optional<pms::ReminderPageCursor>)
{
    Page page;
    page.items = {rowDue(request.ownerId, core::DueDateUtils::today().date())};
    return page;
}

// Keeps the order of the rows, so comparing with a list of IDs checks sorting and duplicates as
// well as membership.
QStringList idsOf(const std::vector<ReminderReadRow> &rows)
{
    QStringList ids;
    for (const auto &row : rows)
        ids << row.termId;
    return ids;
}

// The default period is evaluated at each call, so it follows the current day. Tests with a fixed
// clock must pass their own period or set the month and year afterwards.
ReminderReadRequest requestOf(
    ReminderViewType view, int dueSoonDays = 3, core::DateTime period = core::DueDateUtils::today())
{
    ReminderReadRequest request;
    request.ownerId = QStringLiteral("owner");
    request.userId = QStringLiteral("owner");
    request.isLandlord = true;
    request.viewType = view;
    request.periodViewType = ReminderViewType::monthly;
    request.selectedMonth = period;
    request.selectedYear = period;
    request.dueSoonDays = dueSoonDays;
    return request;
}

// Answers every read from `pages`; a held read waits until released.
class FakeReminderQuery final : public lease::ReminderQuery {
public:
    // Runs after any wait, so a held read is answered from the test's variables as they stand at
    // release. An exception thrown here leaves through the awaited task, which is how the tests
    // simulate a failed read.
    std::function<Page(const ReminderReadRequest &, std::optional<pms::ReminderPageCursor>)> pages
        = [](const ReminderReadRequest &, std::optional<pms::ReminderPageCursor>) { return Page {}; };
    std::function<pms::FinancialAggregate(const ReminderReadRequest &)> aggregates
        = [](const ReminderReadRequest &) { return pms::FinancialAggregate {}; };
    // Stays on after a release: a read that starts while held reads are being released waits at a
    // new timer and needs another releaseAll.
    bool hold = false;
    // The next page read waits at this gate.
    HandGate *handGate = nullptr;
    // Counted before the wait, so reads still being held are included.
    int pageReads = 0;
    int aggregateReads = 0;
    // Owns the timers for the life of the fake, because a suspended read waits on a signal of its
    // timer. Entries are not removed after firing.
    std::vector<std::unique_ptr<QTimer>> gates;

    void releaseAll()
    {
        // A zero timeout fires from the event loop, not inside start(). The coroutines therefore
        // resume in drainEvents, and a new read cannot append to the vector during this loop.
        for (auto &gate : gates)
            gate->start(0);
        drainEvents();
    }

    // The arguments are taken by value so that they live in the coroutine frame and are still
    // valid after the wait.
    QCoro::Task<Page> getReminderPage(
        ReminderReadRequest request, std::optional<pms::ReminderPageCursor> after) override
    {
        ++pageReads;
        co_await wait();
        co_return pages(request, after);
    }
    QCoro::Task<pms::ReminderDashboardCounts> getReminderDashboardCounts(
        bool, QString, ReminderReadRequest, QString) override
    {
        // A non-zero count lets a test tell loaded dashboard figures from the reset value of 0.
        co_return pms::ReminderDashboardCounts {.totalCount = 7};
    }
    // Does not pass through wait(), so holding affects page reads and leaves aggregates to answer
    // at once.
    QCoro::Task<pms::FinancialAggregate> getReminderAggregate(ReminderReadRequest request) override
    {
        ++aggregateReads;
        co_return aggregates(request);
    }

private:
    QCoro::Task<> wait()
    {
        // The pointer is cleared before waiting, so exactly one read takes the gate and later ones
        // go on to the hold check.
        if (HandGate *gate = std::exchange(handGate, nullptr))
            co_await *gate;
        if (!hold)
            co_return;
        auto gate = std::make_unique<QTimer>();
        gate->setSingleShot(true);
        // The raw pointer is taken before the move, which leaves `gate` null.
        QTimer *timer = gate.get();
        gates.push_back(std::move(gate));
        co_await qCoro(timer, &QTimer::timeout);
    }
};

TEST(ReminderPreview, ViewsKeepTheirCalendarDays)
{
    // Now is 15:30 while rows are due at midnight, so "today" is already 15.5 hours past. It must
    // still count as due today and not overdue, which shows that days are compared, not instants.
    const QDate today(2026, 6, 10);
    const core::DateTime now = core::DateTime::local(2026, 6, 10, 15, 30);
    const std::vector<ReminderReadRow> rows {rowDue("past", today.addDays(-2)), rowDue("today", today),
        rowDue("tomorrow", today.addDays(1)), rowDue("in3", today.addDays(3)),
        rowDue("in4", today.addDays(4)), rowDue("in15", today.addDays(15)), rowDue("in16", today.addDays(16)),
        rowDue("paid", today, true)};
    struct Case {
        ReminderViewType view;
        int dueSoonDays;
        QStringList kept;
    };
    // The window is bounded at both ends: 0 days still keeps tomorrow, and 30 days keeps "in15"
    // but not "in16". The finished row is due today, yet appears only in the finished and monthly
    // views.
    const std::vector<Case> cases {
        {ReminderViewType::overdue, 3, {"past"}},
        {ReminderViewType::dueToday, 3, {"today"}},
        {ReminderViewType::dueSoon, 3, {"tomorrow", "in3"}},
        {ReminderViewType::allDue, 3, {"today", "tomorrow", "in3"}},
        {ReminderViewType::dueSoon, 0, {"tomorrow"}},
        {ReminderViewType::dueSoon, 30, {"tomorrow", "in3", "in4", "in15"}},
        {ReminderViewType::finished, 3, {"paid"}},
        {ReminderViewType::monthly, 3, {"past", "today", "tomorrow", "in3", "in4", "in15", "in16", "paid"}},
    };
    for (const Case &c : cases) {
        ReminderReadRequest request = requestOf(c.view, c.dueSoonDays);
        request.selectedMonth = now;
        request.selectedYear = now;
        // All eight rows fall in 2026, so the yearly period removes none and the differences come
        // from the view alone.
        request.periodViewType = ReminderViewType::yearly;
        EXPECT_EQ(idsOf(lease::previewReminderRows(rows, request, now)), c.kept)
            << int(c.view) << " window " << c.dueSoonDays;
    }
}

TEST(ReminderPreview, ADayOf23HoursEndsAtTheNextMidnight)
{
    // 8 March 2026 has 23 hours in New York: "today plus 86,400 seconds" would end at 01:00 of the
    // 9th and count a term due on the 9th as due today.
    const ScopedZone zone("America/New_York");
    // Built after the zone is switched, as are the rows, so the clock and the due dates agree on
    // where midnight lies.
    const core::DateTime now = core::DateTime::local(2026, 3, 8, 10);
    const std::vector<ReminderReadRow> rows {rowDue("8th", QDate(2026, 3, 8)),
        rowDue("9th", QDate(2026, 3, 9)), rowDue("11th", QDate(2026, 3, 11)),
        rowDue("12th", QDate(2026, 3, 12))};
    EXPECT_EQ(idsOf(lease::previewReminderRows(rows, requestOf(ReminderViewType::dueToday, 3, now), now)),
        QStringList {"8th"});
    // Due soon starts the day after today and includes its last day: 8 + 3 gives the 11th, and the
    // 12th is out.
    EXPECT_EQ(idsOf(lease::previewReminderRows(rows, requestOf(ReminderViewType::dueSoon, 3, now), now)),
        (QStringList {"9th", "11th"}));
}

TEST(ReminderPreview, SearchOutsideAChosenViewIgnoresViewAndPeriod)
{
    const QDate today(2026, 6, 10);
    const core::DateTime now = core::DateTime::local(2026, 6, 10, 9);
    // Finished and due a year earlier, so this row fails both the view and the period. Only a
    // search that ignores them can find it.
    ReminderReadRow abebe = rowDue("a", today.addYears(-1), true, QStringLiteral("Abebe"));
    ReminderReadRow sara = rowDue("s", today, false, QStringLiteral("Sara"));
    properties::PropertyModel tower;
    tower.propertyName = QStringLiteral("Bole Tower");
    // The row's own property is named "Unit s", so a search for "bole" can match only through the
    // hierarchy.
    sara.hierarchy = {tower};
    ReminderReadRequest request = requestOf(ReminderViewType::dueToday, 3, now);
    // The spaces and capitals check that the term is trimmed and compared without regard to case.
    request.search = QStringLiteral("  ABE ");
    EXPECT_EQ(idsOf(lease::previewReminderRows({abebe, sara}, request, now)), QStringList {"a"});
    request.searchWithinView = true;
    EXPECT_TRUE(lease::previewReminderRows({abebe, sara}, request, now).empty());
    request.search = QStringLiteral("bole");
    EXPECT_EQ(idsOf(lease::previewReminderRows({abebe, sara}, request, now)), QStringList {"s"});
}

TEST(ReminderReadCubit, ChangingTheViewPreviewsHeldRowsThenTakesTheFirstPage)
{
    const QDate today = core::DueDateUtils::today().date();
    FakeReminderQuery query;
    // "fresh" is not among the rows first held, so its appearance proves that the page replaced
    // the preview.
    query.pages = [&](const ReminderReadRequest &request, std::optional<pms::ReminderPageCursor>) {
        Page page;
        if (request.viewType == ReminderViewType::allDue)
            page.items = {rowDue("t1", today), rowDue("s1", today.addDays(1)), rowDue("t2", today)};
        else
            page.items = {rowDue("fresh", today)};
        return page;
    };
    ReminderReadCubit reader(requestOf(ReminderViewType::allDue), query);
    runTask(reader.loadInitial());
    ASSERT_EQ(idsOf(reader.state().items), (QStringList {"t1", "s1", "t2"}));
    EXPECT_TRUE(reader.state().hasResolved);
    EXPECT_EQ(reader.state().dashboard.totalCount, 7);

    query.hold = true;
    // The task runs up to the held read before setRequest returns, so the preview can be checked
    // without running the event loop.
    auto switching = reader.setRequest(requestOf(ReminderViewType::dueToday));
    EXPECT_EQ(idsOf(reader.state().items), (QStringList {"t1", "t2"}));
    EXPECT_TRUE(reader.state().isRefreshing);
    EXPECT_FALSE(reader.state().isInitialLoading);
    query.releaseAll();
    EXPECT_EQ(idsOf(reader.state().items), QStringList {"fresh"});

    // No held row is overdue: the list shows the initial loading state, not stale rows.
    std::ignore = reader.setRequest(requestOf(ReminderViewType::overdue));
    EXPECT_TRUE(reader.state().items.empty());
    EXPECT_TRUE(reader.state().isInitialLoading);
    query.releaseAll();
}

TEST(ReminderReadCubit, AnotherWorkspaceStartsEmptyAndAStalePageIsDropped)
{
    FakeReminderQuery query;
    query.pages = oneRowDueTodayPerWorkspace;
    query.aggregates = [](const ReminderReadRequest &request) {
        return pms::FinancialAggregate {.collected = request.ownerId == "owner" ? 100.0 : 5.0};
    };
    ReminderReadCubit reader(requestOf(ReminderViewType::dueToday), query);
    runTask(reader.loadInitial());
    ASSERT_EQ(reader.state().aggregate.collected, 100.0);

    query.hold = true;
    std::ignore = reader.refresh(); // the old workspace's page, still in flight
    ReminderReadRequest other = requestOf(ReminderViewType::dueToday);
    other.ownerId = QStringLiteral("other");
    std::ignore = reader.setRequest(other);
    // The held row is due today and would fit the unchanged view, so an empty list shows that rows
    // are not previewed across owners.
    EXPECT_TRUE(reader.state().items.empty());
    EXPECT_TRUE(reader.state().isInitialLoading);
    EXPECT_EQ(reader.state().aggregate.collected, 0.0);
    EXPECT_EQ(reader.state().dashboard.totalCount, 0);
    query.releaseAll();
    // The first release may start a read for the new owner, which is held in turn; the second lets
    // it finish.
    query.releaseAll();
    EXPECT_EQ(idsOf(reader.state().items), QStringList {"other"});
    EXPECT_EQ(reader.state().aggregate.collected, 5.0);
}

// A failed aggregate leaves the figures as they were, and the next loadInitial asks for it again.
TEST(ReminderReadCubit, AFailedAggregateKeepsTheOldFiguresAndIsAskedAgain)
{
    FakeReminderQuery query;
    query.pages = oneRowDueTodayPerWorkspace;
    bool failing = true;
    query.aggregates = [&](const ReminderReadRequest &) {
        if (failing)
            throw std::runtime_error("database is locked");
        return pms::FinancialAggregate {.collected = 100.0};
    };
    ReminderReadCubit reader(requestOf(ReminderViewType::dueToday), query);
    runTask(reader.loadInitial());
    drainEvents();
    EXPECT_EQ(reader.state().aggregate.collected, 0.0);
    EXPECT_FALSE(reader.state().error.has_value()) << "the list itself read well";
    EXPECT_EQ(idsOf(reader.state().items), QStringList {"owner"});
    const int asked = query.aggregateReads;
    failing = false;
    runTask(reader.loadInitial());
    // The aggregate may outlast the task returned by loadInitial, so the test waits for isReading
    // to clear before checking the figures.
    ASSERT_TRUE(waitUntil([&] { return !reader.isReading(); }));
    EXPECT_EQ(query.aggregateReads, asked + 1);
    EXPECT_EQ(reader.state().aggregate.collected, 100.0);
    EXPECT_EQ(query.pageReads, 1) << "the rows were not read again";
}

TEST(ReminderReadCubit, RefreshesAskedDuringALoadGiveOneMorePass)
{
    FakeReminderQuery query;
    ReminderReadCubit reader(requestOf(ReminderViewType::allDue), query);
    query.hold = true;
    std::ignore = reader.refresh();
    std::ignore = reader.refresh();
    std::ignore = reader.refresh();
    std::ignore = reader.refresh();
    // Enough releases for four passes in a row, so a count of 2 means that the three later
    // requests shared one pass, not that reads were left waiting.
    for (int i = 0; i < 4; ++i)
        query.releaseAll();
    EXPECT_EQ(query.pageReads, 2);
    EXPECT_TRUE(reader.state().hasResolved);
}

// Owns the awaited task in its frame and counts each time the wait ends. `ended` is a reference
// and must outlive the coroutine.
QCoro::Task<> countEnd(QCoro::Task<> task, int &ended)
{
    co_await std::move(task);
    ++ended;
}

// A wait for the running refresh ends once, though a refresh answered at once ends in the same
// turn of the event loop: a wait on a signal was told of both ends and resumed a finished coroutine.
TEST(ReminderReadCubit, AWaitForTheRunningRefreshEndsOnceThoughAnotherEndsInTheSameTurn)
{
    FakeReminderQuery query;
    HandGate gate;
    query.handGate = &gate;
    ReminderReadCubit reader(requestOf(ReminderViewType::allDue), query);
    std::ignore = reader.refresh();
    int ended = 0;
    // Joins the pass held at the gate and asks for one more.
    auto waiting = countEnd(reader.refresh(), ended);
    ASSERT_TRUE(gate.isHeld());
    gate.open(); // the pass and the one more asked end here
    std::ignore = reader.refresh();
    drainEvents();
    EXPECT_EQ(ended, 1);
    // One read at the gate, one for the extra pass, and one for the refresh after the gate opened.
    EXPECT_EQ(query.pageReads, 3);
    EXPECT_FALSE(reader.isReading());
}

TEST(ReminderReadCubit, NextPagesMergeByTermAndFailuresKeepTheRows)
{
    const QDate today = core::DueDateUtils::today().date();
    FakeReminderQuery query;
    bool failNext = false;
    query.pages = [&](const ReminderReadRequest &, std::optional<pms::ReminderPageCursor> after) {
        Page page;
        if (!after) {
            page.items = {rowDue("a", today), rowDue("b", today)};
            page.hasMore = true;
            page.nextCursor = pms::ReminderPageCursor {.contractId = "b"};
            return page;
        }
        if (failNext)
            throw std::runtime_error("disk gone");
        // Repeats "b" from the first page with a later date, as when a row moves between two page
        // reads.
        ReminderReadRow again = rowDue("b", today.addDays(1));
        page.items = {again, rowDue("c", today)};
        return page;
    };
    ReminderReadCubit reader(requestOf(ReminderViewType::monthly), query);
    runTask(reader.loadInitial());

    failNext = true;
    runTask(reader.loadMore());
    ASSERT_TRUE(reader.state().error.has_value());
    EXPECT_EQ(*reader.state().error, QStringLiteral("disk gone"));
    EXPECT_EQ(idsOf(reader.state().items), (QStringList {"a", "b"}));
    // Still true after the failure, so the same loadMore can be tried again.
    EXPECT_TRUE(reader.state().hasMore);

    failNext = false;
    runTask(reader.loadMore());
    EXPECT_EQ(idsOf(reader.state().items), (QStringList {"a", "b", "c"}));
    // "b" keeps its place in the list but takes the newer due date.
    EXPECT_EQ(reader.state().items[1].dueDate, core::DateTime::localMidnight(today.addDays(1)));
    EXPECT_FALSE(reader.state().hasMore);
    EXPECT_FALSE(reader.state().error.has_value());
}

TEST(ReminderReadCubit, LoadMoreWaitsForTheFirstPageAndAFailedFirstPageIsRetried)
{
    FakeReminderQuery query;
    int failures = 1;
    query.pages = [&](const ReminderReadRequest &, std::optional<pms::ReminderPageCursor>) {
        // With a start value of 1, the first read throws and all later ones succeed.
        if (failures-- > 0)
            throw std::runtime_error("read model busy");
        Page page;
        page.items = {rowDue("a", core::DueDateUtils::today().date())};
        return page;
    };
    ReminderReadCubit reader(requestOf(ReminderViewType::allDue), query);
    runTask(reader.loadInitial());
    ASSERT_TRUE(reader.state().error.has_value());
    // A failed first read also counts as resolved; the error tells it apart from an empty list.
    EXPECT_TRUE(reader.state().hasResolved);
    EXPECT_FALSE(reader.state().hasMore);
    runTask(reader.loadMore());
    // With no first page there is nothing to continue from, so loadMore leaves the count at 1. The
    // loadInitial below does read again.
    EXPECT_EQ(query.pageReads, 1);
    runTask(reader.loadInitial());
    EXPECT_EQ(query.pageReads, 2);
    EXPECT_EQ(idsOf(reader.state().items), QStringList {"a"});
    EXPECT_FALSE(reader.state().error.has_value());
}

TEST(ReminderReadCubit, NothingIsPublishedAfterClose)
{
    FakeReminderQuery query;
    query.pages = [](const ReminderReadRequest &, std::optional<pms::ReminderPageCursor>) {
        Page page;
        page.items = {rowDue("late", core::DueDateUtils::today().date())};
        return page;
    };
    ReminderReadCubit reader(requestOf(ReminderViewType::allDue), query);
    query.hold = true;
    std::ignore = reader.refresh();
    // Closed while the page is in flight. The read still completes on release with a row, so an
    // empty list shows that the result was dropped.
    reader.close();
    query.releaseAll();
    EXPECT_TRUE(reader.state().items.empty());
}

} // namespace
