/*
 * Drives a TenantManagementReadCubit against an in-memory query and checks the state it shows
 * after refresh, loadMore, setRequest and close. The fake query counts page reads and can hold an
 * answer back, so a test can look at the state in mid-read and choose which answer arrives first.
 * The fixture serves four tenants in pages of two. A test either runs a task to its end with
 * runTask, or keeps it in a local, checks the interim state and then releases the gates, which
 * also drains the event loop.
 */
#include "features/tenants/presentation/controllers/tenant_management_read_cubit.h"
#include "support/event_loop.h"
#include "support/hand_gate.h"

#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

using lease::TenantManagementReadCubit;
using pms::TenantManagementReadRow;
using pms::TenantReadRequest;
using TenantRowsPage = pms::CursorPage<TenantManagementReadRow, pms::TenantPageCursor>;

// Without a first name the id stands in for it, and the sort name is that name in lower case:
// tenantRow("B", 1, "Bethel") sorts as "bethel". Each place becomes a property with the same text
// as id and name.
TenantManagementReadRow tenantRow(const QString &id, int rank, const QString &first = {},
    const QString &phone = {}, const QStringList &places = {})
{
    TenantManagementReadRow row;
    row.tenant.tenantId = id;
    row.tenant.tenantFirstName = first.isEmpty() ? id : first;
    if (!phone.isEmpty())
        row.tenant.tenantPhone = phone;
    for (const QString &place : places) {
        properties::PropertyModel model;
        model.propertyId = place;
        model.propertyName = place;
        row.hierarchy.push_back(model);
    }
    row.statusRank = rank;
    row.sortName = row.tenant.tenantFirstName.toLower();
    return row;
}

QStringList idsOf(const std::vector<TenantManagementReadRow> &rows)
{
    QStringList ids;
    for (const auto &row : rows)
        ids << row.tenant.tenantId.value_or(QStringLiteral("<none>"));
    return ids;
}

// Owner and user are the same id, so passing another owner changes the whole scope of the request.
TenantReadRequest requestFor(
    const QString &owner = QStringLiteral("owner"), std::optional<int> rank = {}, const QString &search = {})
{
    TenantReadRequest request;
    request.ownerId = owner;
    request.userId = owner;
    request.isLandlord = true;
    request.statusRank = rank;
    request.search = search;
    return request;
}

// Answers each read from `pages`; while `hold` is set a read waits until released.
class FakeTenantQuery final : public lease::TenantListQuery {
public:
    // Called after the wait, so a held read is answered by whatever function stands here when it
    // is released.
    std::function<TenantRowsPage(const TenantReadRequest &, std::optional<pms::TenantPageCursor>)> pages
        = [](const TenantReadRequest &, std::optional<pms::TenantPageCursor>) { return TenantRowsPage {}; };
    bool hold = false;
    // The next page read waits at this gate.
    HandGate *handGate = nullptr;
    // Makes the counters read throw while page reads go on working.
    bool failCounts = false;
    pms::TenantDashboardCounts counts {4, 1, 1, 2};
    // Counted before the wait, so a read that is still held is already included.
    int pageReads = 0;
    // One single-shot timer for each held read, in order of arrival. A release leaves the entries
    // here; a test clears them when it wants to start afresh.
    std::vector<std::unique_ptr<QTimer>> gates;

    // The timers fire while the events are drained, not inside the loop, so a resumed read that
    // leads to another one cannot grow the vector during the iteration. Such a new read gets its
    // own gate and needs another release.
    void releaseAll()
    {
        for (auto &gate : gates)
            gate->start(0);
        drainEvents();
    }
    // Needs at least one held read, since front() on an empty vector is undefined.
    void releaseFirst()
    {
        gates.front()->start(0);
        drainEvents();
    }

    // The arguments are taken by value because the coroutine uses them after it has been
    // suspended, when references could dangle.
    QCoro::Task<TenantRowsPage> getTenantPage(
        TenantReadRequest request, std::optional<pms::TenantPageCursor> after) override
    {
        ++pageReads;
        co_await wait();
        co_return pages(request, after);
    }
    // Does not go through wait(), so the gates hold page reads alone.
    QCoro::Task<pms::TenantDashboardCounts> getTenantDashboardCounts(bool, QString, QString) override
    {
        if (failCounts)
            throw std::runtime_error("counters unavailable");
        co_return counts;
    }

private:
    QCoro::Task<> wait()
    {
        // The pointer is cleared before the wait, so the gate holds one read and the next one
        // passes it by.
        if (HandGate *gate = std::exchange(handGate, nullptr))
            co_await *gate;
        if (!hold)
            co_return;
        auto gate = std::make_unique<QTimer>();
        gate->setSingleShot(true);
        // Taken before the move, which leaves `gate` null. The timer itself stays where it is when
        // the vector grows.
        QTimer *timer = gate.get();
        gates.push_back(std::move(gate));
        co_await qCoro(timer, &QTimer::timeout);
    }
};

TenantRowsPage pageOf(std::vector<TenantManagementReadRow> rows, bool more = false)
{
    TenantRowsPage page;
    page.hasMore = more;
    // The cursor comes from the last row and must be taken before the rows are moved into the
    // page.
    if (more && !rows.empty())
        page.nextCursor = rows.back().cursor();
    page.items = std::move(rows);
    return page;
}

class TenantReadCubitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Filters the four tenants with the program's own preview function, then cuts pages of
        // two. The cursor's content is not looked at: its presence means "from the third row on",
        // which holds because a cursor is handed out only when more than two rows were kept.
        query.pages = [](const TenantReadRequest &request, std::optional<pms::TenantPageCursor> after) {
            std::vector<TenantManagementReadRow> all {tenantRow("A", 0, "Abebe", "0911", {"Bole", "Room 1"}),
                tenantRow("B", 1, "Bethel"), tenantRow("C", 2, "Chala"), tenantRow("D", 2, "Dawit")};
            std::vector<TenantManagementReadRow> kept = lease::previewTenantRows(all, request);
            if (after)
                return pageOf({kept.begin() + 2, kept.end()});
            if (kept.size() > 2)
                return pageOf({kept.begin(), kept.begin() + 2}, true);
            return pageOf(kept);
        };
    }
    FakeTenantQuery query;
};

} // namespace

TEST_F(TenantReadCubitTest, FirstPageThenCountersThenTheNextPage)
{
    TenantManagementReadCubit reader(requestFor(), query);
    EXPECT_FALSE(reader.state().hasResolved);
    EXPECT_TRUE(reader.state().hasMore);
    EXPECT_EQ(query.pageReads, 0); // nothing until asked
    runTask(reader.refresh());
    EXPECT_EQ(idsOf(reader.state().items), (QStringList {"A", "B"}));
    EXPECT_TRUE(reader.state().hasResolved);
    EXPECT_EQ(reader.state().counts, (pms::TenantDashboardCounts {4, 1, 1, 2}));
    runTask(reader.loadMore());
    EXPECT_EQ(idsOf(reader.state().items), (QStringList {"A", "B", "C", "D"}));
    EXPECT_FALSE(reader.state().hasMore);
    // The second page came without a cursor, so this call must leave the count at two.
    runTask(reader.loadMore()); // no cursor left: nothing read
    EXPECT_EQ(query.pageReads, 2);
}

TEST_F(TenantReadCubitTest, TheSameRequestAgainChangesNothing)
{
    TenantManagementReadCubit reader(requestFor(), query);
    runTask(reader.refresh());
    // A copy, so the later comparison is with the state as it was before the request was set
    // again.
    const auto before = reader.state();
    const quint64 generation = reader.generation();
    runTask(reader.setRequest(requestFor()));
    EXPECT_EQ(reader.state(), before);
    EXPECT_EQ(reader.generation(), generation);
}

TEST_F(TenantReadCubitTest, AFilterShowsTheHeldRowsOfItsStatusAtOnce)
{
    struct Case {
        TenantReadRequest request;
        QStringList preview;
        bool initialLoading;
    };
    // All four tenants are held when the filter is set. Status 2 keeps Chala and Dawit; "room 1"
    // finds the place "Room 1" whatever its case; " 0911 " finds the phone despite the spaces.
    // Dawit has status 2, so asking for him with status 0 leaves nothing to show, and the state is
    // an initial load instead of a refresh.
    const std::vector<Case> cases {
        {requestFor(QStringLiteral("owner"), 2), {"C", "D"}, false},
        {requestFor(QStringLiteral("owner"), {}, QStringLiteral("room 1")), {"A"}, false},
        {requestFor(QStringLiteral("owner"), {}, QStringLiteral(" 0911 ")), {"A"}, false},
        {requestFor(QStringLiteral("owner"), 0, QStringLiteral("dawit")), {}, true},
    };
    for (const Case &c : cases) {
        TenantManagementReadCubit reader(requestFor(), query);
        // The query is shared by the cases, and the one before left `hold` set; runTask would then
        // wait for a gate that nobody opens.
        query.hold = false;
        runTask(reader.refresh());
        runTask(reader.loadMore());
        query.hold = true;
        auto pending = reader.setRequest(c.request);
        EXPECT_EQ(idsOf(reader.state().items), c.preview) << c.request.search.toStdString();
        EXPECT_EQ(reader.state().isRefreshing, !c.initialLoading);
        EXPECT_EQ(reader.state().isInitialLoading, c.initialLoading);
        EXPECT_FALSE(reader.state().hasResolved);
        query.releaseAll();
        query.gates.clear();
        EXPECT_TRUE(reader.state().hasResolved);
        EXPECT_FALSE(reader.state().isRefreshing);
    }
}

TEST_F(TenantReadCubitTest, AnotherScopeShowsNoRowsAndZeroCounters)
{
    TenantManagementReadCubit reader(requestFor(), query);
    runTask(reader.refresh());
    query.hold = true;
    // Rows and counters of one owner must not be seen under another, not even while the new read
    // is held.
    auto pending = reader.setRequest(requestFor(QStringLiteral("other")));
    EXPECT_TRUE(reader.state().items.empty());
    EXPECT_TRUE(reader.state().isInitialLoading);
    EXPECT_EQ(reader.state().counts, pms::TenantDashboardCounts {});
    query.releaseAll();
    EXPECT_EQ(reader.state().counts, (pms::TenantDashboardCounts {4, 1, 1, 2}));
}

TEST_F(TenantReadCubitTest, AnOlderAnswerIsDroppedForTheNewerRequest)
{
    TenantManagementReadCubit reader(requestFor(), query);
    query.hold = true;
    auto first = reader.refresh();
    auto second = reader.setRequest(requestFor(QStringLiteral("owner"), {}, QStringLiteral("chala")));
    ASSERT_EQ(query.gates.size(), 2u);
    // Gates stand in order of arrival, so the first belongs to the refresh without a search.
    query.releaseFirst(); // the answer for "all" arrives late
    EXPECT_FALSE(reader.state().hasResolved);
    EXPECT_TRUE(reader.state().items.empty());
    query.releaseAll();
    EXPECT_EQ(idsOf(reader.state().items), (QStringList {"C"}));
}

TEST_F(TenantReadCubitTest, RefreshesAskedDuringOneGiveExactlyOneMore)
{
    TenantManagementReadCubit reader(requestFor(), query);
    query.hold = true;
    auto running = reader.refresh();
    auto a = reader.refresh();
    auto b = reader.refresh();
    auto c = reader.refresh();
    EXPECT_EQ(query.pageReads, 1);
    // The first release ends the running pass, whose follow-up then waits at a new gate; the
    // second frees that one. The third would let a surplus read through, so a count of 2 shows
    // that three requests became one follow-up.
    query.releaseAll();
    query.releaseAll();
    query.releaseAll();
    EXPECT_EQ(query.pageReads, 2);
    EXPECT_TRUE(reader.state().hasResolved);
}

// Counts how often the code after the wait is reached. The task is moved into this coroutine,
// which then owns it; `ended` must outlive the wait.
QCoro::Task<> countEnd(QCoro::Task<> task, int &ended)
{
    co_await std::move(task);
    ++ended;
}

// A wait for the running refresh ends once, though the follow-up it asked for is answered at once
// and ends in the same turn of the event loop: a wait on a signal was told of both ends and resumed
// a finished coroutine.
TEST_F(TenantReadCubitTest, AWaitForTheRunningRefreshEndsOnceThoughItsFollowUpEndsInTheSameTurn)
{
    HandGate gate;
    query.handGate = &gate;
    TenantManagementReadCubit reader(requestFor(), query);
    // The refresh goes on though its task is dropped, because QCoro does not cancel a coroutine
    // when its Task is destroyed.
    std::ignore = reader.refresh();
    int ended = 0;
    auto waiting = countEnd(reader.refresh(), ended);
    ASSERT_TRUE(gate.isHeld());
    gate.open(); // the pass and its follow-up end here
    drainEvents();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(query.pageReads, 2);
    EXPECT_FALSE(reader.isReading());
}

TEST_F(TenantReadCubitTest, LoadMoreWaitsOutARefreshAndDropsAnAnswerARefreshOvertook)
{
    TenantManagementReadCubit reader(requestFor(), query);
    runTask(reader.refresh());
    query.hold = true;
    auto refresh = reader.refresh();
    EXPECT_TRUE(reader.state().isRefreshing);
    auto ignored = reader.loadMore();
    EXPECT_EQ(query.pageReads, 2); // the refresh's read only
    query.releaseAll();
    query.gates.clear();
    // This read is still held when the refresh below starts. Both are then answered, and C and D
    // must not be added to the refreshed rows.
    auto more = reader.loadMore();
    EXPECT_TRUE(reader.state().isLoadingMore);
    auto overtaking = reader.refresh();
    query.releaseAll();
    EXPECT_EQ(idsOf(reader.state().items), (QStringList {"A", "B"}));
    EXPECT_FALSE(reader.state().isLoadingMore);
}

TEST_F(TenantReadCubitTest, ARepeatedTenantUpdatesItsRowInPlace)
{
    // The second page repeats A under a new name. A must keep its first place with the new data,
    // and only C is added, giving three rows instead of four.
    query.pages = [](const TenantReadRequest &, std::optional<pms::TenantPageCursor> after) {
        if (!after)
            return pageOf({tenantRow("A", 0), tenantRow("B", 1)}, true);
        auto changed = tenantRow("A", 2, "Abebe renamed");
        return pageOf({changed, tenantRow("C", 2)});
    };
    TenantManagementReadCubit reader(requestFor(), query);
    runTask(reader.refresh());
    runTask(reader.loadMore());
    EXPECT_EQ(idsOf(reader.state().items), (QStringList {"A", "B", "C"}));
    EXPECT_EQ(reader.state().items.front().tenant.tenantFirstName, QStringLiteral("Abebe renamed"));
}

TEST_F(TenantReadCubitTest, FailuresKeepWhatIsShown)
{
    TenantManagementReadCubit reader(requestFor(), query);
    query.failCounts = true;
    runTask(reader.refresh());
    // A failed counters read is silent.
    EXPECT_EQ(idsOf(reader.state().items), (QStringList {"A", "B"}));
    EXPECT_FALSE(reader.state().error);
    EXPECT_EQ(reader.state().counts, pms::TenantDashboardCounts {});

    query.pages = [](const TenantReadRequest &, std::optional<pms::TenantPageCursor>) -> TenantRowsPage {
        throw std::runtime_error("database is locked");
    };
    runTask(reader.loadMore());
    EXPECT_EQ(reader.state().error, QStringLiteral("database is locked"));
    EXPECT_EQ(idsOf(reader.state().items), (QStringList {"A", "B"}));
    EXPECT_TRUE(reader.state().nextCursor); // the next loadMore asks for the same page
    // The read still throws, so this shows that a failed refresh keeps the rows too and does not
    // leave the refreshing flag set.
    runTask(reader.refresh());
    EXPECT_EQ(reader.state().error, QStringLiteral("database is locked"));
    EXPECT_EQ(idsOf(reader.state().items), (QStringList {"A", "B"}));
    EXPECT_FALSE(reader.state().isRefreshing);
}

TEST_F(TenantReadCubitTest, NothingIsPublishedAfterClose)
{
    TenantManagementReadCubit reader(requestFor(), query);
    query.hold = true;
    auto pending = reader.refresh();
    int changes = 0;
    // Connected after the refresh has begun, so the change to the loading state is not counted,
    // only what comes after close.
    QObject::connect(&reader, &core::ControllerBase::stateChanged, [&] { ++changes; });
    reader.close();
    query.releaseAll();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(reader.state().hasResolved);
}
