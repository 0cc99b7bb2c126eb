/*
 * Checks the delete side of a sync run: which DELETE requests go out for the queued rows, how ids
 * are grouped, and what is still queued afterwards. Most tests queue deletes, prepare failures
 * either as scripted answers in the transport or as faults in the backend, run the delete group of
 * one table, and then compare request sizes, queue rows, unsynced entries and reported lines.
 * Tenants stand for the plain batch path, properties for the hierarchical one, where children must
 * go before parents. File cleanup and cancellation are tested on top of both. Tests that loop over
 * cases reuse one fixture, so each pass first empties the queue and clears what was recorded.
 */
#include "store/queued_request_url.h"
#include "sync/sync_fixture.h"

#include "support/event_loop.h"
#include "support/printers.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using store::HttpRequest;
using store::HttpResponse;
using store::VadarSyncEngine;
using synctest::FileCall;
using synctest::filterIds;
using synctest::jsonResponse;
using synctest::SyncFixture;

namespace {

class SyncDeletePath : public SyncFixture {
protected:
    // Turns the recorded DELETE requests of a table into a list of id counts, in sending order. A
    // failed attempt counts too, because the transport records the request whatever the answer
    // was, so a retried batch shows up again: two ids refused three times read as 2, 2, 2.
    std::vector<int> deleteSizes(const QString &table)
    {
        std::vector<int> sizes;
        const QString key = store::keyColumnForTable(table);
        for (const HttpRequest &request : transport().tableRequests(QStringLiteral("DELETE"), table))
            sizes.push_back(int(filterIds(request, key).size()));
        return sizes;
    }
    // Answers the DELETE requests of the table in turn with the given statuses (0: let it through to
    // the backend); later requests go through.
    void scriptDeletes(const QString &table, std::vector<int> statuses)
    {
        // The list sits behind a shared pointer because the lambda's call operator is const and
        // the callable may be copied. Every copy then uses up the same statuses.
        auto remaining = std::make_shared<std::vector<int>>(std::move(statuses));
        transport().script = [table, remaining](const HttpRequest &request) -> std::optional<HttpResponse> {
            // Other requests are let through before a status is taken. The GET that reads property
            // parents therefore doesn't use up an answer meant for a DELETE.
            if (request.method != QLatin1String("DELETE")
                || request.url.path() != QStringLiteral("/rest/v1/") + table || remaining->empty())
                return std::nullopt;
            const int status = remaining->front();
            remaining->erase(remaining->begin());
            // The zero has already been removed at this point, so it takes up one turn: {0, 503}
            // lets the first DELETE through and fails the second.
            if (status == 0)
                return std::nullopt;
            // The code in this body is what the tests later look for in the text
            // "BackendError(503, XX000)".
            return jsonResponse(status, {{"code", "XX000"}, {"message", "upstream connection reset"}});
        };
    }
    void queueTenantDeletes(int count)
    {
        // The padding to three digits makes ids such as t-001 and t-095, which the tests name in
        // their expected texts. Nothing is seeded here; a test that checks the backend's rows must
        // put them there itself.
        for (int i = 1; i <= count; ++i)
            queueDelete(QStringLiteral("tenants"), QStringLiteral("t-%1").arg(i, 3, 10, QLatin1Char('0')));
    }
};

} // namespace

TEST_F(SyncDeletePath, AllSucceedingDeletesGoInBatchesOfThirtyWithQuotedIds)
{
    std::vector<store::Tenant> tenants;
    // 95 numbered tenants plus the odd one make 96 deletes, which split into 30 + 30 + 30 + 6.
    for (int i = 1; i <= 95; ++i)
        tenants.push_back(tenant(QStringLiteral("t-%1").arg(i, 3, 10, QLatin1Char('0'))));
    // Ids that PostgREST would read as list syntax travel quoted.
    tenants.push_back(tenant(QStringLiteral("t,\"odd\" 1")));
    seedRemoteModels(QStringLiteral("tenants"), tenants);
    queueTenantDeletes(95);
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t,\"odd\" 1"));

    runDeleteGroup(QStringLiteral("tenants"));

    EXPECT_EQ(deleteSizes(QStringLiteral("tenants")), (std::vector<int> {30, 30, 30, 6}));
    const std::vector<HttpRequest> requests
        = transport().tableRequests(QStringLiteral("DELETE"), QStringLiteral("tenants"));
    // The odd id was queued last, so it must be the last id of the last batch. Getting it back
    // whole shows that its comma did not split it into two list entries and that its quotes
    // survived.
    EXPECT_EQ(filterIds(requests.back(), QStringLiteral("tenant_id")).back(), QStringLiteral("t,\"odd\" 1"));
    // Prefer is the header with which PostgREST is asked to send changed rows back, and the
    // deletes must go out without it.
    for (const HttpRequest &request : requests)
        EXPECT_FALSE(request.header(QStringLiteral("Prefer")).has_value());
    EXPECT_TRUE(remoteKeys(QStringLiteral("tenants")).isEmpty());
    EXPECT_TRUE(queueRows().empty());
    EXPECT_TRUE(unsynced().empty());
}

// Follows the batch size through a bad patch. 30 fails and is halved to 15, which fails and
// becomes 8 (7.5 rounded up). After that each success adds a fifth, rounded down: 8 gives 9 (9.6),
// 9 gives 10 (10.8), 10 gives 12. These four batches cover 8 + 9 + 10 + 12 = 39 of the 40 ids, so
// the last request carries 1.
TEST_F(SyncDeletePath, FailedBatchesShrinkThenGrowBackByAFifth)
{
    queueTenantDeletes(40);
    scriptDeletes(QStringLiteral("tenants"), {503, 503});

    runDeleteGroup(QStringLiteral("tenants"));

    EXPECT_EQ(deleteSizes(QStringLiteral("tenants")), (std::vector<int> {30, 15, 8, 9, 10, 12, 1}));
    EXPECT_TRUE(queueRows().empty());
    EXPECT_TRUE(reporter().has(QStringLiteral(
        "❌ Delete batch failed for tenants (transient error, attempt 2): BackendError(503, XX000)")));
}

// After the third transient failure in a row the batch loop gives up. What happens next depends on
// how many ids are left: a handful is sent one by one, a larger rest waits for another sync.
TEST_F(SyncDeletePath, ThreeTransientFailuresAbortAndOnlyFewLeftoversAreTriedAlone)
{
    struct Case {
        int queued;
        // The size limit shrinks 30, 15, 8 over the three attempts, but it stays above 7 and 3, so
        // each attempt carries the whole queue and the numbers repeat.
        std::vector<int> sizes;
        int leftInQueue;
    };
    // Seven left: they stay queued untouched. Three left: each is tried alone (and goes through).
    const std::vector<Case> cases {
        {7, {7, 7, 7}, 7},
        {3, {3, 3, 3, 1, 1, 1}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.queued);
        // Seven rows stay queued after the first case. Without this loop they would be sent along
        // with the three of the second case and change its sizes.
        for (const store::HttpJobRow &row : queueRows())
            (void)store().queue().remove(row.id);
        rebuildEngine(core::Clock::system(), testSettings());
        transport().clear();
        reporter().clear();
        queueTenantDeletes(c.queued);
        // Three statuses are exactly enough to reach the abort. The single deletes that follow
        // find the list empty and go to the backend, which is why they succeed.
        scriptDeletes(QStringLiteral("tenants"), {503, 503, 503});

        runDeleteGroup(QStringLiteral("tenants"));

        EXPECT_EQ(deleteSizes(QStringLiteral("tenants")), c.sizes);
        EXPECT_EQ(int(queueRows().size()), c.leftInQueue);
        EXPECT_EQ(int(unsynced().size()), c.leftInQueue);
        // The abort is reported in both cases, also when the single deletes then clear the queue.
        EXPECT_TRUE(
            reporter().has(QStringLiteral("❌ Too many consecutive delete failures for tenants, aborting")));
        if (c.leftInQueue > 0) {
            // The reason kept for a row is the backend's answer that failed its batch, not the
            // fact that the loop gave up.
            EXPECT_TRUE(unsyncedSummary().front().startsWith(
                QLatin1String("Tenant/t-001: BackendError(503, XX000)")));
        }
    }
}

TEST_F(SyncDeletePath, SingleDeleteThatFailsStaysQueuedAndIsReported)
{
    queueTenantDeletes(2);
    // The first three answers fail the batch of two and trigger the abort. The 0 then lets the
    // single delete of t-001 through, and the last 503 hits t-002, which is not tried again in
    // this run.
    scriptDeletes(QStringLiteral("tenants"), {503, 503, 503, 0, 503});

    runDeleteGroup(QStringLiteral("tenants"));

    EXPECT_EQ(deleteSizes(QStringLiteral("tenants")), (std::vector<int> {2, 2, 2, 1, 1}));
    EXPECT_EQ(queueSummary(), QStringList {QStringLiteral("DELETE tenants/t-002")});
    EXPECT_TRUE(
        reporter().has(QStringLiteral("❌ Individual delete failed for t-002: BackendError(503, XX000)")));
    EXPECT_EQ(unsyncedSummary().size(), 1);
}

// Separates two kinds of permanent answer. When the row or its table is gone, the delete has
// reached its goal and the operation leaves the queue; when the backend refuses, for instance
// because of a foreign key, the operation must stay or the user's delete would be lost.
TEST_F(SyncDeletePath, MissingRowsCountAsDeletedButRefusedDeletesStayQueued)
{
    struct Case {
        int status;
        QString code;
        QString message;
        // True when the failed answer counts as a finished delete.
        bool done;
    };
    const std::vector<Case> cases {
        {404, QStringLiteral("PGRST205"), QStringLiteral("Rows not found"), true},
        // The status alone tells a missing row.
        {404, QStringLiteral("PGRST205"),
            QStringLiteral("Could not find the table 'public.tenants' in the schema cache"), true},
        {400, QStringLiteral("42P01"), QStringLiteral("relation does not exist"), true},
        {409, QStringLiteral("23503"), QStringLiteral("update or delete violates foreign key constraint"),
            false},
        // A refusal that also names a 404 is still a refusal.
        {409, QStringLiteral("23505"), QStringLiteral("duplicate key (404) violates unique constraint"),
            false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        for (const store::HttpJobRow &row : queueRows())
            (void)store().queue().remove(row.id);
        rebuildEngine(core::Clock::system(), testSettings());
        transport().clear();
        reporter().clear();
        server().faults().clear();
        // The refused first batch does not change the size of the next one.
        queueTenantDeletes(35);
        // The last argument limits the fault to one request. The first 30 ids meet it, and the
        // other 5 reach the backend normally.
        addFault(QStringLiteral("tenants"), QStringLiteral("DELETE"), c.status, c.code, c.message, 1);

        runDeleteGroup(QStringLiteral("tenants"));

        // A permanent answer is not retried. Had it been treated like a 503, the same ids would
        // have come again in a batch of 15 instead of the loop moving on to the last 5.
        EXPECT_EQ(deleteSizes(QStringLiteral("tenants")), (std::vector<int> {30, 5}));
        if (c.done) {
            EXPECT_TRUE(queueRows().empty());
            EXPECT_TRUE(unsynced().empty());
            // The expected text breaks off after two ids, since the reported line goes on with the
            // rest of the 30; a matching part is enough here.
            EXPECT_TRUE(reporter().has(QStringLiteral(
                "🗑️ Items already deleted or never existed, removing from queue: [t-001, t-002")));
            EXPECT_TRUE(reporter().has(
                QStringLiteral("🗑️ Cleaned up 30 permanently failed delete operations for tenants")));
        } else {
            // 35 queued minus the 5 that went through in the second batch leaves 30, and each of
            // them is also listed as unsynced.
            EXPECT_EQ(queueRows().size(), 30u);
            ASSERT_EQ(unsynced().size(), 30u);
            EXPECT_TRUE(unsynced().front().reason.contains(c.code));
            // A refused delete must not be announced as cleaned up, as its rows still exist on the
            // backend.
            EXPECT_FALSE(reporter().has(QStringLiteral("🗑️ Cleaned up")));
        }
    }
}

TEST_F(SyncDeletePath, DeleteWithoutAnIdIsNotSentAndStaysQueued)
{
    // This row filters by phone and has no tenant_id. Batches are built from ids, so there is
    // nothing to put in the request, and it must neither be sent as it stands nor be dropped.
    queueRaw(QStringLiteral("DELETE"), QStringLiteral("/rest/v1/tenants?tenant_phone=eq.0911"));
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));

    runDeleteGroup(QStringLiteral("tenants"));

    // One request with one id: the row without an id doesn't hold back t-1, which is queued after
    // it.
    EXPECT_EQ(deleteSizes(QStringLiteral("tenants")), std::vector<int> {1});
    EXPECT_EQ(queueSummary(), QStringList {QStringLiteral("DELETE tenants/unknown")});
    EXPECT_EQ(
        unsyncedSummary(), QStringList {QStringLiteral("Tenant/unknown: the queued delete names no id")});
}

// Tests the ordering function alone, without engine or queue. The rules are that a child comes
// before its parent, that siblings keep their queued order, and that every id comes out once even
// when the parent data is incomplete or circular.
TEST(SyncDeleteOrder, ChildrenComeBeforeTheirParents)
{
    using ParentMap = std::map<QString, std::optional<QString>>;
    struct Case {
        const char *name;
        QStringList ids;
        // An id missing from the map means the backend returned no such row, while an empty
        // optional means a row without a parent. Both are treated as roots.
        ParentMap parents;
        QStringList expected;
    };
    // In the last two cases some ids can't be reached from any root: m and n point at each other,
    // self points at itself. A walk down from the roots would miss them, so they are added at the
    // end, after r and after other.
    const std::vector<Case> cases {
        {"site, building and two floors", {"site", "building", "floor-1", "floor-2"},
            {{"site", std::nullopt}, {"building", "site"}, {"floor-1", "building"}, {"floor-2", "building"}},
            {"floor-1", "floor-2", "building", "site"}},
        {"rows the backend no longer has are roots", {"a", "b", "c"}, {{"b", "a"}}, {"b", "a", "c"}},
        {"a parent outside the set makes a root", {"x", "y"}, {{"x", "elsewhere"}, {"y", "x"}}, {"y", "x"}},
        {"two that name each other go last in queued order", {"m", "n", "r"},
            {{"m", "n"}, {"n", "m"}, {"r", std::nullopt}}, {"r", "m", "n"}},
        {"an own parent is no child", {"self", "other"}, {{"self", "self"}}, {"other", "self"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(store::sortPropertiesForDeletion(c.ids, c.parents), c.expected) << c.name;
}

TEST_F(SyncDeletePath, PropertyHierarchyIsDeletedChildrenFirstInOneRequest)
{
    seedRemoteModels(QStringLiteral("properties"),
        std::vector<store::Property> {property(QStringLiteral("site")),
            property(QStringLiteral("building"), QStringLiteral("site")),
            property(QStringLiteral("floor-1"), QStringLiteral("building")),
            property(QStringLiteral("floor-2"), QStringLiteral("building"))});
    // Queued parents first, the reverse of the order needed, so the expected result can't come
    // from the queue order.
    for (const QString &id : {QStringLiteral("site"), QStringLiteral("building"), QStringLiteral("floor-1"),
             QStringLiteral("floor-2")})
        queueDelete(QStringLiteral("properties"), id);

    runDeleteGroup(QStringLiteral("properties"));

    const std::vector<HttpRequest> deletes
        = transport().tableRequests(QStringLiteral("DELETE"), QStringLiteral("properties"));
    ASSERT_EQ(deletes.size(), 1u);
    // The order inside the id list is the point of this check, since all four ids fit in one
    // request.
    EXPECT_EQ(filterIds(deletes.front(), QStringLiteral("property_id")),
        (QStringList {QStringLiteral("floor-1"), QStringLiteral("floor-2"), QStringLiteral("building"),
            QStringLiteral("site")}));
    const std::vector<HttpRequest> parentReads
        = transport().tableRequests(QStringLiteral("GET"), QStringLiteral("properties"));
    // The parents are read once, before the delete, and just the two columns that the ordering
    // needs are asked for.
    ASSERT_EQ(parentReads.size(), 1u);
    EXPECT_EQ(synctest::queryValue(parentReads.front(), QStringLiteral("select")),
        QStringLiteral("property_id,parent_id"));
    EXPECT_TRUE(remoteKeys(QStringLiteral("properties")).isEmpty());
    EXPECT_TRUE(queueRows().empty());
    EXPECT_TRUE(reporter().has(QStringLiteral("✅ Hierarchical DELETE completed successfully")));
}

// Hierarchical deletes have their own limits: they start at 10, and after three failures they stop
// without trying ids alone. The two leftovers here stay queued, although a plain table gets single
// attempts with three left.
TEST_F(SyncDeletePath, UndeletedPropertiesStayQueuedAfterThreeFailedBatches)
{
    for (int i = 1; i <= 12; ++i)
        queueDelete(QStringLiteral("properties"), QStringLiteral("p-%1").arg(i, 2, 10, QLatin1Char('0')));
    // The 0 lets the first ten through. The remaining two then fail three times, and as the limit
    // of 10, 5, 3 is never below 2, both go out each time.
    scriptDeletes(QStringLiteral("properties"), {0, 503, 503, 503});

    runDeleteGroup(QStringLiteral("properties"));

    // The first ten went; the size never grows and shrinks 10, 5, 3 after failures.
    EXPECT_EQ(deleteSizes(QStringLiteral("properties")), (std::vector<int> {10, 2, 2, 2}));
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("DELETE properties/p-11"), QStringLiteral("DELETE properties/p-12")}));
    EXPECT_EQ(unsynced().size(), 2u);
    EXPECT_TRUE(reporter().has(QStringLiteral("⚠️ 2 properties remain undeleted")));
    EXPECT_TRUE(reporter().has(QStringLiteral("❌ Too many failures in hierarchical delete, aborting")));

    transport().clear();
    // Removes p-11 and p-12, so that the second half sees just its own twelve ids.
    for (const store::HttpJobRow &row : queueRows())
        (void)store().queue().remove(row.id);
    for (int i = 1; i <= 12; ++i)
        queueDelete(QStringLiteral("properties"), QStringLiteral("q-%1").arg(i, 2, 10, QLatin1Char('0')));
    // The engine is not rebuilt here. The second run nevertheless starts at 10 and gets three new
    // attempts, so batch size and failure count belong to one run. With all twelve ids left, the
    // shrinking becomes visible: 10, 5, then 3 (2.5 rounded up).
    scriptDeletes(QStringLiteral("properties"), {503, 503, 503});
    runDeleteGroup(QStringLiteral("properties"));
    EXPECT_EQ(deleteSizes(QStringLiteral("properties")), (std::vector<int> {10, 5, 3}));
    EXPECT_EQ(queueRows().size(), 12u);
}

// Without the parents no order can be worked out, so the pass sends no DELETE, not even for a
// single id, and keeps the operation for a later sync.
TEST_F(SyncDeletePath, UnreadableParentsLeaveThePropertyDeletesQueued)
{
    queueDelete(QStringLiteral("properties"), QStringLiteral("p-1"));
    addFault(QStringLiteral("properties"), QStringLiteral("GET"), 500, {}, QStringLiteral("boom"));

    runDeleteGroup(QStringLiteral("properties"));

    EXPECT_TRUE(transport().tableRequests(QStringLiteral("DELETE"), QStringLiteral("properties")).empty());
    EXPECT_EQ(queueRows().size(), 1u);
    EXPECT_EQ(unsynced().size(), 1u);
    EXPECT_TRUE(reporter().has(QStringLiteral("❌ Hierarchical DELETE failed: BackendError(500")));
}

// A file may go once the row that points to it is gone from the backend. Deleting it earlier would
// leave a surviving row with a dead link if the delete was then refused.
TEST_F(SyncDeletePath, FilesGoOnlyAfterTheirRecordsRowWasDeleted)
{
    // Each path lies in the folder of the record that holds it, such as tenants/t-1/ for t-1.
    // Files outside that folder would be skipped.
    const QString pictureUrl
        = storageUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t-1/picture/a.jpg"));
    const QString idUrl = storageUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t-1/id/b.pdf"));
    const QString documentUrl
        = storageUrl(QStringLiteral("contract-files"), QStringLiteral("contracts/c-1/doc/lease.pdf"));
    const QString propertyPictureUrl
        = storageUrl(QStringLiteral("property-files"), QStringLiteral("properties/p-1/1.jpg"));
    store::Tenant withFiles = tenant(QStringLiteral("t-1"));
    withFiles.tenantPictureUrl = pictureUrl;
    withFiles.tenantIdUrl = idUrl;
    store::Tenant localOnly = tenant(QStringLiteral("t-2"));
    // A path on the user's own disk is not a stored remote file, so t-2 must cause no call.
    localOnly.tenantPictureUrl = QStringLiteral("/home/u/Pictures/t2.jpg");
    store::Contract document = contract(QStringLiteral("c-1"), QStringLiteral("t-1"), QStringLiteral("p-1"));
    document.governmentContractUrl = documentUrl;
    store::Contract localDocument
        = contract(QStringLiteral("c-2"), QStringLiteral("t-1"), QStringLiteral("p-1"));
    localDocument.governmentContractUrl = QStringLiteral("/home/u/Documents/lease.pdf");
    store::Property pictured = property(QStringLiteral("p-1"));
    // A list may mix both kinds; the local entry must be filtered out and the remote one kept.
    pictured.propertyPictureUrls = QStringList {QStringLiteral("/home/u/front.jpg"), propertyPictureUrl};
    // A queued delete names a table and an id. The file addresses have to come from the locally
    // stored records, which is why these are saved before the run.
    storeLocalOnly(withFiles);
    storeLocalOnly(localOnly);
    storeLocalOnly(document);
    storeLocalOnly(localDocument);
    storeLocalOnly(pictured);
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-2"));
    queueDelete(QStringLiteral("lease_contracts"), QStringLiteral("c-1"));
    queueDelete(QStringLiteral("lease_contracts"), QStringLiteral("c-2"));
    queueDelete(QStringLiteral("properties"), QStringLiteral("p-1"));

    // The contracts' delete is refused: their document stays in storage.
    addFault(QStringLiteral("lease_contracts"), QStringLiteral("DELETE"), 409, QStringLiteral("23503"),
        QStringLiteral("violates foreign key constraint"));
    runDeleteGroup(QStringLiteral("lease_contracts"));
    // Checked before the tenants run, because tenant and contract files are recorded by the same
    // object.
    EXPECT_TRUE(leaseFiles().calls.empty());

    runDeleteGroup(QStringLiteral("tenants"));
    runDeleteGroup(QStringLiteral("properties"));

    // Both files of t-1 travel in one call, and t-2 adds none.
    EXPECT_EQ(leaseFiles().calls,
        (std::vector<FileCall> {{QStringLiteral("deleteTenantFiles"), {pictureUrl, idUrl}, {}, {}, {}, {}}}));
    EXPECT_EQ(propertyFiles().calls,
        (std::vector<FileCall> {
            {QStringLiteral("deletePropertyFiles"), {propertyPictureUrl}, {}, {}, {}, {}}}));

    // Once the contracts' delete goes through, the document with a remote URL is deleted.
    server().faults().clear();
    runDeleteGroup(QStringLiteral("lease_contracts"));
    // One call from the tenants run and one for c-1. The second contract has a local path and adds
    // nothing.
    ASSERT_EQ(leaseFiles().calls.size(), 2u);
    EXPECT_EQ(leaseFiles().calls.back(),
        (FileCall {QStringLiteral("deleteContractFiles"), {documentUrl}, {}, {}, {}, {}}));
    EXPECT_TRUE(queueRows().empty());
}

// File cleanup is a side job: its error is reported, but the row is already deleted, so the
// operation still leaves the queue and the cleanup is not repeated.
TEST_F(SyncDeletePath, FailedFileCleanupNeverStopsTheDeletes)
{
    store::Tenant withFiles = tenant(QStringLiteral("t-1"));
    withFiles.tenantPictureUrl
        = storageUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t-1/picture/a.jpg"));
    storeLocalOnly(withFiles);
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));
    leaseFiles().failWith = QStringLiteral("storage down");

    runDeleteGroup(QStringLiteral("tenants"));

    EXPECT_TRUE(queueRows().empty());
    EXPECT_EQ(leaseFiles().calls.size(), 1u);
    EXPECT_TRUE(
        reporter().has(QStringLiteral("❌ Error during file cleanup for entity deletion: storage down")));
}

// The pass works on a list read earlier, and a delete can be withdrawn in the meantime. It
// therefore has to look at the queue again before each request, including the single deletes after
// an abort; otherwise it would delete a row that the user kept.
TEST_F(SyncDeletePath, DeletesCancelledSinceTheBatchWasReadAreNotSent)
{
    struct Case {
        QString table;
        QStringList ids;
        // 503 answers before the cancellation; it happens while the last of them is answered.
        int failuresFirst;
        QString cancelled;
        // The ids of each DELETE sent after the cancellation.
        std::vector<QStringList> sentAfter;
    };
    const std::vector<Case> cases {
        {QStringLiteral("tenants"), {"t-1", "t-2", "t-3"}, 0, QStringLiteral("t-2"), {{"t-1", "t-3"}}},
        {QStringLiteral("properties"), {"p-1", "p-2", "p-3"}, 0, QStringLiteral("p-1"), {{"p-2", "p-3"}}},
        // Three failed batches leave single deletes.
        {QStringLiteral("tenants"), {"t-1", "t-2", "t-3"}, 3, QStringLiteral("t-2"), {{"t-1"}, {"t-3"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table.toStdString() + " after " + std::to_string(c.failuresFirst) + " failures");
        for (const store::HttpJobRow &row : queueRows())
            (void)store().queue().remove(row.id);
        rebuildEngine(core::Clock::system(), testSettings());
        transport().clear();
        const QString key = store::keyColumnForTable(c.table);
        for (const QString &id : c.ids)
            queueDelete(c.table, id);
        // The run read its batch before the cancellation.
        const std::vector<store::SyncOperation> operations = queuedGroup(c.table, QStringLiteral("DELETE"));
        // The cancellation is a template over the record type, so the table name picks which
        // version runs.
        auto cancel = [this, c, key] {
            runTask(c.table == QLatin1String("tenants")
                    ? store().cancelPendingDeletesForEntities<store::Tenant>(QStringList {c.cancelled}, key)
                    : store().cancelPendingDeletesForEntities<store::Property>(
                        QStringList {c.cancelled}, key));
        };
        std::size_t sentBefore = 0;
        if (c.failuresFirst == 0) {
            cancel();
        } else {
            // A failed answer cannot run the cancellation's coroutine: its row goes directly.
            auto failures = std::make_shared<int>(0);
            transport().script
                = [this, c, key, failures](const HttpRequest &request) -> std::optional<HttpResponse> {
                if (request.method != QLatin1String("DELETE") || *failures >= c.failuresFirst)
                    return std::nullopt;
                // On the third failure the row of t-2 is removed. All three batches have carried
                // it by then, and the single deletes that follow must be t-1 and t-3.
                if (++*failures == c.failuresFirst) {
                    for (const store::HttpJobRow &row : store().queue().rows()) {
                        if (store::requestKeyValue(QUrl(row.url), key) == c.cancelled)
                            (void)store().queue().remove(row.id);
                    }
                }
                return jsonResponse(503, {{"code", "XX000"}, {"message", "busy"}});
            };
            sentBefore = std::size_t(c.failuresFirst);
        }

        // The pass is called directly with the older list, so the test itself switches the client
        // to sync mode before and turns requests off afterwards.
        store().client().enableSyncMode();
        runTask(passes().deletes.processDeleteBatch(c.table, operations));
        store().client().disableRequests();
        transport().script = nullptr;

        const std::vector<HttpRequest> deletes = transport().tableRequests(QStringLiteral("DELETE"), c.table);
        ASSERT_GE(deletes.size(), sentBefore);
        std::vector<QStringList> sentAfter;
        // Skips the failed attempts made before the cancellation, which rightly still contained
        // the cancelled id.
        for (std::size_t i = sentBefore; i < deletes.size(); ++i)
            sentAfter.push_back(filterIds(deletes[i], key));
        EXPECT_EQ(sentAfter, c.sentAfter);
        // The sent ids left the queue by succeeding, the cancelled one by its cancellation. The
        // latter is no failure and must not show up as unsynced.
        EXPECT_TRUE(queueRows().empty());
        EXPECT_TRUE(unsynced().empty());
    }
}

// A stored address alone doesn't prove that a file belongs to the record. Just files inside the
// record's own folder are deleted; the others are reported and left, while the rows themselves are
// still deleted.
TEST_F(SyncDeletePath, FilesOutsideTheDeletedRecordsOwnFolderAreNotDeleted)
{
    const QString own
        = storageUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t-1/picture/a.jpg"));
    // Another tenant's document, and one that climbs out of the folder.
    const QString foreign
        = storageUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t-2/id/b.pdf"));
    // This path begins with tenants/t-1/, so comparing the beginning would accept it. Resolved,
    // the two steps up lead from tenants/t-1/id to tenants, and the path ends at
    // tenants/t-2/id/b.pdf.
    const QString climbing
        = storageUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t-1/id/../../t-2/id/b.pdf"));
    store::Tenant first = tenant(QStringLiteral("t-1"));
    first.tenantPictureUrl = own;
    first.tenantIdUrl = climbing;
    store::Tenant second = tenant(QStringLiteral("t-3"));
    second.tenantIdUrl = foreign;
    storeLocalOnly(first);
    storeLocalOnly(second);
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-3"));

    runDeleteGroup(QStringLiteral("tenants"));

    // The check works per file: t-1 loses its own picture although its other address is skipped,
    // and t-3 causes no call.
    EXPECT_EQ(leaseFiles().calls,
        (std::vector<FileCall> {{QStringLiteral("deleteTenantFiles"), {own}, {}, {}, {}, {}}}));
    EXPECT_EQ(reporter().containing(QStringLiteral("Remote file delete skipped for ")),
        (QStringList {QStringLiteral("⚠️ Remote file delete skipped for tenants/t-1: ") + climbing
                + QStringLiteral(" is not in the record's storage folder"),
            QStringLiteral("⚠️ Remote file delete skipped for tenants/t-3: ") + foreign
                + QStringLiteral(" is not in the record's storage folder")}));
    EXPECT_TRUE(queueRows().empty());
}
