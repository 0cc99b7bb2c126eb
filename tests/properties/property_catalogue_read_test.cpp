// The read controller of one catalogue level: keyset pages, single-flight loads, coalesced
// refreshes and the results of overtaken reads dropped.

#include "features/properties/presentation/controllers/catalogue_read/property_catalogue_read_cubit.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

namespace catreadtest {

using namespace std::chrono_literals;

// An omitted name falls back to the id, and sortName follows the name, so rowOf("s2", "Renamed")
// is the same property as rowOf("s2") with different display and sort text.
pms::PropertyCatalogueReadRow rowOf(const QString &id, const QString &name = {})
{
    pms::PropertyCatalogueReadRow row;
    row.property.propertyId = id;
    row.property.propertyName = name.isEmpty() ? id : name;
    row.sortName = row.property.propertyName;
    return row;
}

// Two requests built here for the same parent hold the same values, which the equal-request test
// relies on. An empty parent stands for the top level.
pms::PropertyPageRequest requestFor(const QString &parent)
{
    pms::PropertyPageRequest request;
    request.workspaceOwnerId = QStringLiteral("owner-1");
    request.userId = QStringLiteral("owner-1");
    request.isLandlord = true;
    request.parentId = parent;
    return request;
}

// Scripted query whose answers come from the fields below. A test changes them between calls to
// hold a read open, make it fail or alter what a page contains, then checks the calls log for what
// the controller asked.
class FakeCatalogueQuery final : public properties::PropertyCatalogueQuery {
public:
    using Page = pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>;

    QCoro::Task<Page> getPropertyPage(
        pms::PropertyPageRequest request, std::optional<pms::PropertyPageCursor> after) override
    {
        // Keys read parent@last-row: "@-" is the first page of the top level, "@s2" the page after
        // s2, and "s1@-" the first page below s1.
        const QString key = request.parentId.value_or(QString()) + QLatin1Char('@')
            + (after ? after->propertyId : QStringLiteral("-"));
        // Logged before the hold, so a test can see a read that has started but not yet finished.
        calls << QStringLiteral("page ") + key;
        // Clearing held does not resume the read at once; it goes on when the event loop next
        // fires the timer, which is why tests run their tasks after releasing it.
        while (held)
            co_await QCoro::sleepFor(1ms);
        // Checked after the hold, so the flag's value at release decides the outcome.
        if (failPages)
            throw std::runtime_error("database is locked");
        // A key with no entry gives an empty page rather than an error.
        const std::vector<pms::PropertyCatalogueReadRow> rows = pages.value(key);
        Page page;
        page.items = rows;
        page.hasMore = more.contains(key);
        // The cursor comes from the last row, so an empty page gets none; back() must not be
        // called on an empty vector.
        if (page.hasMore && !rows.empty())
            page.nextCursor = rows.back().cursor();
        co_return page;
    }
    QCoro::Task<std::optional<pms::PropertyCatalogueReadRow>> getPropertyById(
        bool, QString, QString, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<properties::PropertyHierarchyList> getPropertyHierarchies(
        QString, QStringList propertyIds, bool) override
    {
        // Gives each id one recognisable site, s1 getting site-of-s1. These reads are not logged,
        // so expected call lists hold only pages and reprojections.
        properties::PropertyHierarchyList list;
        for (const QString &id : propertyIds) {
            properties::PropertyModel site;
            site.propertyId = QStringLiteral("site-of-") + id;
            list.emplace_back(id, std::vector {site});
        }
        co_return list;
    }
    QCoro::Task<> refreshPropertyRowsNow(QString, QStringList propertyIds) override
    {
        calls << QStringLiteral("reproject ") + propertyIds.join(',');
        while (held)
            co_await QCoro::sleepFor(1ms);
        if (failReprojection)
            throw std::runtime_error("projection busy");
    }

    QHash<QString, std::vector<pms::PropertyCatalogueReadRow>> pages;
    QSet<QString> more;
    QStringList calls;
    bool held = false;
    bool failPages = false;
    bool failReprojection = false;
};

class CatalogueReadTest : public ::testing::Test {
protected:
    // The top level has two pages, and the second repeats s2 under a new name to exercise merging.
    // Only "@-" is marked as having more, so paging ends after s3 unless a test adds to it.
    CatalogueReadTest()
    {
        query.pages.insert(QStringLiteral("@-"), {rowOf("s1"), rowOf("s2")});
        query.more.insert(QStringLiteral("@-"));
        query.pages.insert(QStringLiteral("@s2"), {rowOf("s2", "Renamed"), rowOf("s3")});
        query.pages.insert(QStringLiteral("s1@-"), {rowOf("b1")});
    }

    // Clears the log so that a test sees only its own reads. A failed ASSERT here returns from
    // this helper alone, not from the calling test.
    void loadFirstPage()
    {
        runTask(cubit.loadInitial());
        ASSERT_EQ(cubit.state().items.size(), 2u);
        query.calls.clear();
    }

    QStringList ids() const
    {
        QStringList list;
        for (const auto &row : cubit.state().items)
            list << *row.property.propertyId;
        return list;
    }

    // Must stay declared before cubit, which is constructed with it; members are destroyed in
    // reverse order, so the query also outlives the controller.
    FakeCatalogueQuery query;
    catalogue::PropertyCatalogueReadCubit cubit {requestFor({}), query};
};

TEST_F(CatalogueReadTest, FirstPageThenMoreWithTheirHierarchies)
{
    // Constructing the controller reads nothing; the first read waits for loadInitial.
    EXPECT_TRUE(query.calls.isEmpty());
    runTask(cubit.loadInitial());
    const auto &first = cubit.state();
    EXPECT_TRUE(first.hasResolved);
    EXPECT_FALSE(first.isInitialLoading);
    EXPECT_TRUE(first.hasMore);
    ASSERT_TRUE(first.hierarchies.contains(QStringLiteral("s1")));
    EXPECT_EQ(first.hierarchies.value(QStringLiteral("s1")).front().propertyId, QStringLiteral("site-of-s1"));

    // A repeated row updates in place, no second copy.
    runTask(cubit.loadMore());
    EXPECT_EQ(ids(), (QStringList {"s1", "s2", "s3"}));
    EXPECT_EQ(cubit.state().items[1].property.propertyName, QStringLiteral("Renamed"));
    EXPECT_EQ(cubit.state().hierarchies.size(), 3);
    EXPECT_FALSE(cubit.state().hasMore);
    EXPECT_EQ(query.calls, (QStringList {"page @-", "page @s2"}));
}

// Each further page starts after the last row of the one before, so every row is reached once.
TEST_F(CatalogueReadTest, EachLoadMoreReadsOnFromTheLastPageRead)
{
    // Makes the second page report more, so its last row, s3, leads to the key "@s3". That key is
    // not marked, so paging stops there.
    query.more.insert(QStringLiteral("@s2"));
    query.pages.insert(QStringLiteral("@s3"), {rowOf("s4"), rowOf("s5")});
    loadFirstPage();
    runTask(cubit.loadMore());
    ASSERT_TRUE(cubit.state().hasMore);
    runTask(cubit.loadMore());
    EXPECT_EQ(query.calls, (QStringList {"page @s2", "page @s3"}));
    // Six rows were read but five are listed, because s2 came on both pages.
    EXPECT_EQ(ids(), (QStringList {"s1", "s2", "s3", "s4", "s5"}));
    EXPECT_FALSE(cubit.state().hasMore);
}

TEST_F(CatalogueReadTest, LoadMoreDoesNothingUnlessThereIsMoreAndNothingElseRuns)
{
    query.more.clear();
    loadFirstPage();
    runTask(cubit.loadMore());
    EXPECT_TRUE(query.calls.isEmpty());

    // Restores hasMore through a refresh, so that in the second half only the running reload can
    // be what stops loadMore.
    query.more.insert(QStringLiteral("@-"));
    runTask(cubit.refresh(false));
    query.calls.clear();
    query.held = true;
    // A QCoro task starts running when called and returns at its first suspension, so isRefreshing
    // is already set on the next line.
    QCoro::Task<> reload = cubit.refresh(false);
    ASSERT_TRUE(cubit.state().isRefreshing);
    runTask(cubit.loadMore());
    // The single entry is the reload's own read; loadMore returned without adding "page @s2".
    EXPECT_EQ(query.calls, QStringList {"page @-"});
    query.held = false;
    runTask(std::move(reload));
}

TEST_F(CatalogueReadTest, TwoFirstLoadsShareOneRead)
{
    query.held = true;
    QCoro::Task<> a = cubit.loadInitial();
    // Called while the first read is held, so it has to join that read instead of starting
    // another.
    QCoro::Task<> b = cubit.loadInitial();
    EXPECT_TRUE(cubit.state().isInitialLoading);
    query.held = false;
    runTask(std::move(a));
    runTask(std::move(b));
    EXPECT_EQ(query.calls, QStringList {"page @-"});
}

TEST_F(CatalogueReadTest, AnEqualRequestReadsNothingAndANewOneStartsAfresh)
{
    loadFirstPage();
    int changes = 0;
    // Counts state signals, since an equal request must neither read nor announce a change.
    QObject::connect(&cubit, &core::ControllerBase::stateChanged, [&] { ++changes; });
    pms::PropertyPageRequest same = requestFor({});
    runTask(cubit.setRequest(same));
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(query.calls.isEmpty());

    runTask(cubit.setRequest(requestFor(QStringLiteral("s1"))));
    EXPECT_EQ(ids(), QStringList {"b1"});
    EXPECT_EQ(cubit.state().request.parentId, QStringLiteral("s1"));
}

TEST_F(CatalogueReadTest, APageOvertakenByANewRequestIsDropped)
{
    loadFirstPage();
    query.held = true;
    // Holds the read of "@s2", whose rows would add s3 to the list if they were applied after the
    // request changed.
    QCoro::Task<> more = cubit.loadMore();
    ASSERT_TRUE(cubit.state().isLoadingMore);
    QCoro::Task<> change = cubit.setRequest(requestFor(QStringLiteral("s1")));
    query.held = false;
    runTask(std::move(more));
    runTask(std::move(change));
    EXPECT_EQ(ids(), QStringList {"b1"});
    // Dropping the page must still clear the loading flag.
    EXPECT_FALSE(cubit.state().isLoadingMore);
}

TEST_F(CatalogueReadTest, RefreshesWhileOneRunsMakeOneMorePassThatReprojectsIfAnyAsked)
{
    loadFirstPage();
    query.held = true;
    QCoro::Task<> running = cubit.refresh(false);
    std::vector<QCoro::Task<>> waiting;
    for (int i = 0; i < 4; ++i)
        waiting.push_back(cubit.refresh(false));
    // The only waiting call that asks for reprojection, and it comes last; one such call is enough
    // to make the shared pass reproject.
    waiting.push_back(cubit.refresh());
    query.held = false;
    runTask(std::move(running));
    for (auto &task : waiting)
        runTask(std::move(task));
    // Six refreshes give two page reads: the running one, then one pass for the five waiting.
    // Reprojection covers the rows shown, s1 and s2, and precedes the page read so that the page
    // reflects it.
    EXPECT_EQ(query.calls, (QStringList {"page @-", "reproject s1,s2", "page @-"}));
}

TEST_F(CatalogueReadTest, FailuresKeepWhatIsShownAndAFailedReprojectionReachesTheCaller)
{
    query.failPages = true;
    runTask(cubit.loadInitial());
    EXPECT_TRUE(cubit.state().items.empty());
    // A failed first load still counts as resolved, with the message in error and no rows.
    EXPECT_TRUE(cubit.state().hasResolved);
    EXPECT_EQ(cubit.state().error, QStringLiteral("database is locked"));

    query.failPages = false;
    // A load after a failure reads again, and its success clears the error.
    runTask(cubit.loadInitial());
    EXPECT_EQ(cubit.state().error, std::nullopt);
    query.failPages = true;
    runTask(cubit.refresh(false));
    EXPECT_EQ(ids(), (QStringList {"s1", "s2"}));
    EXPECT_EQ(cubit.state().error, QStringLiteral("database is locked"));
    EXPECT_FALSE(cubit.state().isRefreshing);

    // Page failures end up in state.error without throwing, as the refresh above shows, whereas a
    // reprojection failure is thrown to whoever awaits the refresh.
    query.failReprojection = true;
    EXPECT_THROW(runTask(cubit.refresh()), std::runtime_error);
}

TEST_F(CatalogueReadTest, AClosedControllerReadsNothing)
{
    // After close each call must still complete, or runTask would not return, yet none may reach
    // the query.
    cubit.close();
    runTask(cubit.loadInitial());
    runTask(cubit.refresh());
    runTask(cubit.setRequest(requestFor(QStringLiteral("s1"))));
    EXPECT_TRUE(query.calls.isEmpty());
}

} // namespace catreadtest
