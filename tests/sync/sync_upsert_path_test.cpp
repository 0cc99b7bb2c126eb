// The upsert path against the stand-in backend: payloads from the current local rows, adaptive
// batches, parent-first property passes and what stays queued.

#include "sync/sync_fixture.h"

#include "support/event_loop.h"
#include "support/printers.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

// The system clock's time, with timers that fire at once but remember the delay they were given.
class RecordingClock final : public core::Clock {
public:
    // Real time is kept here, so timestamps taken through this clock stay ordinary; only the
    // timers are shortened.
    qint64 nowMicrosecondsSinceEpoch() const override
    {
        return core::Clock::system().nowMicrosecondsSinceEpoch();
    }

    // The requested delays in the order the timers were started, not the 0 ms they run with.
    // Nothing resets the list, so a test with two phases has to clear it between them.
    std::vector<std::chrono::milliseconds> delays;

protected:
    std::unique_ptr<core::ClockTimer> startTimer(
        std::chrono::milliseconds delay, std::function<void()> callback, bool repeating) override
    {
        // The delay is recorded before the timer exists, so the entry is there even if the
        // callback has not run yet. The real timer gets 0 ms but still goes through the system
        // clock, so the callback comes from a timer rather than from inside this call.
        delays.push_back(delay);
        return core::Clock::system().start(0ms, std::move(callback), repeating);
    }
};

// RecordingClock's timers, with a step of the test run when the first pause of a build starts.
class PausingClock final : public core::Clock {
public:
    qint64 nowMicrosecondsSinceEpoch() const override
    {
        return core::Clock::system().nowMicrosecondsSinceEpoch();
    }

    // Runs at most once for each assignment: startTimer empties it before calling it. A test sets
    // it after the engine is rebuilt with this clock and before the upload starts.
    std::function<void()> duringFirstPause;

protected:
    std::unique_ptr<core::ClockTimer> startTimer(
        std::chrono::milliseconds delay, std::function<void()> callback, bool repeating) override
    {
        // 50 ms is the first of the two pauses a payment makes for its agreement (50 ms, then 100
        // ms), so the delay identifies the moment. The exchange clears the member before the call,
        // so a 50 ms timer started from within the step could not run it again. The step finishes
        // before the timer starts, and its changes are therefore in place when the build resumes.
        if (delay == 50ms && duringFirstPause)
            std::exchange(duringFirstPause, {})();
        return core::Clock::system().start(0ms, std::move(callback), repeating);
    }
};

// Gives the tests a view of what reached the backend. A typical test queues writes with
// storeLocally, drains one table with uploadQueued, then compares the request sizes, the backend's
// keys, the queue and the notes of unsynced rows. storeLocalOnly is for rows that must exist
// locally without a queued write of their own.
class SyncUpsertPath : public synctest::SyncFixture {
protected:
    // The rows of each upload request to the table, in order.
    std::vector<core::OrderedJson> uploads(const QString &table)
    {
        std::vector<core::OrderedJson> bodies;
        // Every recorded POST to the table counts, refused ones included, so a batch that is tried
        // again appears once per attempt.
        for (const store::HttpRequest &request : transport().tableRequests(QStringLiteral("POST"), table))
            bodies.push_back(core::OrderedJson::parse(request.body.toStdString()));
        return bodies;
    }

    // The number of rows in each request, in sending order. This is how the tests follow the batch
    // size as it shrinks, grows or falls back to 1.
    std::vector<std::size_t> uploadSizes(const QString &table)
    {
        std::vector<std::size_t> sizes;
        for (const core::OrderedJson &body : uploads(table))
            sizes.push_back(body.size());
        return sizes;
    }

    // A sync whose second batch of tenants (t50 to t99) is held until transport().hold is cleared.
    QCoro::Task<store::SyncResult> syncHoldingSecondTenantBatch()
    {
        // The first batch carries t0 to t49, so the second is the first one to contain t50. The
        // quotes in the search text make it match the whole JSON string: "t5" or "t500" would not
        // hold a request. The predicate stays set, so a repeat of that batch is held too until the
        // test clears it.
        transport().hold = [](const store::HttpRequest &request) {
            return request.method == QLatin1String("POST")
                && request.url.path().endsWith(QLatin1String("/tenants")) && request.body.contains("\"t50\"");
        };
        return engine().syncInBatches([](int, int) {});
    }

    // Ids run from prefix0 to prefix(count - 1), and each row queues one write. With the default
    // prefix the batches are predictable: t0 to t49 in the first, t50 to t99 in the second.
    void storeTenants(int count, const QString &prefix = QStringLiteral("t"))
    {
        for (int i = 0; i < count; ++i)
            storeLocally(tenant(prefix + QString::number(i)));
    }
};

} // namespace

TEST_F(SyncUpsertPath, AnEmptyGroupSendsNothing)
{
    // Both ways of uploading are tried with nothing to do: the adaptive batches used for tenants
    // and the parent-first passes used for properties. The check on everything sent also rules out
    // a preparatory request.
    runTask(passes().upserts.processUpsertBatch(QStringLiteral("tenants"), {}));
    runTask(passes().upserts.processUpsertBatch(QStringLiteral("properties"), {}));
    EXPECT_TRUE(transport().sent.empty());
}

TEST_F(SyncUpsertPath, UploadsTheCurrentRowOnceAndLeavesTheOlderQueuedWritesForTheNextSync)
{
    store::Tenant model = tenant(QStringLiteral("t1"));
    for (const char *name : {"Abebe", "Almaz", "Aster"}) {
        model.tenantFirstName = QString::fromUtf8(name);
        // The stored result is taken over as the base of the next change, so the three writes are
        // successive versions of one row. Each adds its own job to the queue.
        model = storeLocally(model);
    }
    ASSERT_EQ(queueSummary().size(), 3);

    uploadQueued(QStringLiteral("tenants"));

    const std::vector<store::HttpRequest> posts
        = transport().tableRequests(QStringLiteral("POST"), QStringLiteral("tenants"));
    // Three queued writes for one key become a single row in a single request, filled from the
    // local row as it is now and not from three stored payloads.
    ASSERT_EQ(posts.size(), 1u);
    const core::OrderedJson rows = core::OrderedJson::parse(posts[0].body.toStdString());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["tenant_first_name"], "Aster");
    // Merged on the key: the columns of the rows, and no conflict column.
    EXPECT_EQ(posts[0].header(QStringLiteral("Prefer")), QStringLiteral("resolution=merge-duplicates"));
    EXPECT_EQ(synctest::queryValue(posts[0], QStringLiteral("columns")),
        QStringLiteral("tenant_id,user_id,tenant_first_name,tenant_last_name,business_name,tenant_phone,"
                       "tenant_picture_url,tenant_id_url,property_id,updated_at,created_by"));
    EXPECT_FALSE(QUrlQuery(posts[0].url).hasQueryItem(QStringLiteral("on_conflict")));

    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")), QStringList {QStringLiteral("t1")});
    // Only the newest write was completed; the two older ones wait for the next sync, which
    // uploads the then-current row again. They are not failures of this one.
    const std::vector<store::HttpJobRow> left = queueRows();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(
        queueSummary(), (QStringList {QStringLiteral("POST tenants/t1"), QStringLiteral("POST tenants/t1")}));
    EXPECT_TRUE(unsyncedSummary().isEmpty());

    uploadQueued(QStringLiteral("tenants"));
    const std::vector<store::HttpRequest> again
        = transport().tableRequests(QStringLiteral("POST"), QStringLiteral("tenants"));
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(core::OrderedJson::parse(again[1].body.toStdString())[0]["tenant_first_name"], "Aster");
    ASSERT_EQ(queueRows().size(), 1u);
    // The newest job goes first. With jobs 1, 2 and 3, the first upload completes 3 and the second
    // completes 2, so job 1 is left, which was the front of the queue after the first upload too.
    EXPECT_EQ(queueRows().front().id, left.front().id);
}

TEST_F(SyncUpsertPath, PropertiesGoUpParentFirstInPasses)
{
    // Stored in the reverse of the order needed: floor, then building, then site. Sending in queue
    // order would put each child ahead of its parent, so the expected order can only come from the
    // passes.
    storeLocally(property(QStringLiteral("floor"), QStringLiteral("building")));
    storeLocally(property(QStringLiteral("building"), QStringLiteral("site")));
    storeLocally(property(QStringLiteral("site")));

    uploadQueued(QStringLiteral("properties"));

    std::vector<std::string> passes;
    for (const core::OrderedJson &body : uploads(QStringLiteral("properties"))) {
        // Each pass frees exactly one more row: site has no parent, building needs site upstream,
        // and floor needs building. Hence three requests of one row.
        ASSERT_EQ(body.size(), 1u);
        passes.push_back(body[0]["property_id"]);
    }
    EXPECT_EQ(passes, (std::vector<std::string> {"site", "building", "floor"}));
    EXPECT_EQ(remoteKeys(QStringLiteral("properties")),
        (QStringList {QStringLiteral("building"), QStringLiteral("floor"), QStringLiteral("site")}));
    EXPECT_TRUE(queueSummary().isEmpty());
    EXPECT_TRUE(reporter().has(QStringLiteral("✅ Pass 3 successful (1 properties)")));
}

TEST_F(SyncUpsertPath, AWriteWhoseParentIsMissingLocallyStaysQueuedAndIsReported)
{
    // p1 and t1 exist locally, so c1 lacks only its tenant and c2 lacks only its property. Each
    // contract then has a single possible reason for waiting.
    storeLocalOnly(property(QStringLiteral("p1")));
    storeLocalOnly(tenant(QStringLiteral("t1")));
    storeLocally(property(QStringLiteral("b1"), QStringLiteral("s-gone")));
    storeLocally(contract(QStringLiteral("c1"), QStringLiteral("t-gone"), QStringLiteral("p1")));
    storeLocally(contract(QStringLiteral("c2"), QStringLiteral("t1"), QStringLiteral("p-gone")));
    storeLocally(agreement(QStringLiteral("a1"), QStringLiteral("c-gone")));
    storeLocally(grant(QStringLiteral("g1"), QStringLiteral("p-gone")));

    // A table and the note expected for one of its rows, in the form "Type/id: reason". The reason
    // alone is also looked for in the reporter.
    struct Case {
        QString table;
        QString line;
    };
    const std::vector<Case> cases {
        {QStringLiteral("properties"),
            QStringLiteral(
                "Property/b1: Property b1 references non-existent parent s-gone. Deferring sync.")},
        {QStringLiteral("lease_contracts"),
            QStringLiteral(
                "Contract/c1: Contract c1 references non-existent tenant t-gone, will retry later")},
        {QStringLiteral("lease_contracts"),
            QStringLiteral(
                "Contract/c2: Contract c2 references non-existent property p-gone, will retry later")},
        {QStringLiteral("lease_agreements"),
            QStringLiteral(
                "Agreement/a1: Agreement a1 references non-existent contract c-gone, will retry later")},
        {QStringLiteral("user_property_access"),
            QStringLiteral("UserPropertyAccess/g1: Access grant g1 references non-existent property p-gone, "
                           "will retry later")},
    };
    for (const QString &table : {QStringLiteral("properties"), QStringLiteral("lease_contracts"),
             QStringLiteral("lease_agreements"), QStringLiteral("user_property_access")})
        uploadQueued(table);

    for (const Case &c : cases) {
        EXPECT_TRUE(unsyncedSummary().contains(c.line)) << c.line.toStdString();
        // Taking the section from the first ": " on cuts off the row's label: "Contract/c1:
        // Contract c1 references ..." becomes "Contract c1 references ...", which is the text the
        // reporter received.
        EXPECT_TRUE(reporter().has(c.line.section(QStringLiteral(": "), 1))) << c.line.toStdString();
        EXPECT_TRUE(transport().tableRequests(QStringLiteral("POST"), c.table).empty())
            << c.table.toStdString();
    }
    // All five writes are still there in the order they were stored. Waiting for a parent neither
    // drops nor reorders a job.
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST properties/b1"), QStringLiteral("POST lease_contracts/c1"),
            QStringLiteral("POST lease_contracts/c2"), QStringLiteral("POST lease_agreements/a1"),
            QStringLiteral("POST user_property_access/g1")}));
    EXPECT_FALSE(reporter().has(QStringLiteral("removing from queue")));
}

TEST_F(SyncUpsertPath, ParentsSharedByRowsOfABatchAreAnsweredPerRowAndPerReference)
{
    storeLocalOnly(property(QStringLiteral("p1")));
    storeLocalOnly(tenant(QStringLiteral("t1")));
    // A tenant whose id no property has.
    storeLocalOnly(tenant(QStringLiteral("x1")));
    seedRemoteModels(QStringLiteral("properties"), std::vector {property(QStringLiteral("p1"))});
    seedRemoteModels(
        QStringLiteral("tenants"), std::vector {tenant(QStringLiteral("t1")), tenant(QStringLiteral("x1"))});
    // Rooms of a site in the same batch, of a stored site outside it, and of a site stored nowhere.
    storeLocally(property(QStringLiteral("site")));
    storeLocally(property(QStringLiteral("room-1"), QStringLiteral("site")));
    storeLocally(property(QStringLiteral("room-2"), QStringLiteral("p1")));
    // Two rows share the same unknown parent, and c4 and c5 below do the same with a tenant.
    // Looking the parent up once for both must still defer and note each row separately.
    storeLocally(property(QStringLiteral("room-3"), QStringLiteral("site-gone")));
    storeLocally(property(QStringLiteral("room-4"), QStringLiteral("site-gone")));
    storeLocally(contract(QStringLiteral("c1"), QStringLiteral("t1"), QStringLiteral("p1")));
    storeLocally(contract(QStringLiteral("c2"), QStringLiteral("t1"), QStringLiteral("p1")));
    // x1 is used as both tenant and property, but only a tenant has that id. An answer remembered
    // by id alone would take the property as present and send c3; the table of the reference has
    // to be part of the question.
    storeLocally(contract(QStringLiteral("c3"), QStringLiteral("x1"), QStringLiteral("x1")));
    storeLocally(contract(QStringLiteral("c4"), QStringLiteral("t-gone"), QStringLiteral("p1")));
    storeLocally(contract(QStringLiteral("c5"), QStringLiteral("t-gone"), QStringLiteral("p1")));

    uploadQueued(QStringLiteral("properties"));
    uploadQueued(QStringLiteral("lease_contracts"));

    EXPECT_EQ(remoteKeys(QStringLiteral("properties")),
        (QStringList {QStringLiteral("p1"), QStringLiteral("room-1"), QStringLiteral("room-2"),
            QStringLiteral("site")}));
    EXPECT_EQ(remoteKeys(QStringLiteral("lease_contracts")),
        (QStringList {QStringLiteral("c1"), QStringLiteral("c2")}));
    // Only rows whose parents are stored were sent: one request per pass (after the seed), none refused.
    EXPECT_EQ(uploadSizes(QStringLiteral("properties")), (std::vector<std::size_t> {1, 2, 1}));
    // c1 and c2 share both parents and go up together; c3, c4 and c5 are sorted out before the
    // request is made.
    EXPECT_EQ(uploadSizes(QStringLiteral("lease_contracts")), std::vector<std::size_t> {2});
    QStringList unsynced = unsyncedSummary();
    // Sorted because the order in which deferred rows are noted is not part of what is tested.
    unsynced.sort();
    EXPECT_EQ(unsynced,
        (QStringList {
            QStringLiteral("Contract/c3: Contract c3 references non-existent property x1, will retry later"),
            QStringLiteral(
                "Contract/c4: Contract c4 references non-existent tenant t-gone, will retry later"),
            QStringLiteral(
                "Contract/c5: Contract c5 references non-existent tenant t-gone, will retry later"),
            QStringLiteral(
                "Property/room-3: Property room-3 references non-existent parent site-gone. Deferring sync."),
            QStringLiteral(
                "Property/room-4: Property room-4 references non-existent parent site-gone. Deferring sync."),
        }));
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST properties/room-3"), QStringLiteral("POST properties/room-4"),
            QStringLiteral("POST lease_contracts/c3"), QStringLiteral("POST lease_contracts/c4"),
            QStringLiteral("POST lease_contracts/c5")}));
}

TEST_F(SyncUpsertPath, TheRunReportsAWriteThatWaitsForItsParent)
{
    storeLocalOnly(property(QStringLiteral("p1")));
    seedRemoteModels(QStringLiteral("properties"), std::vector {property(QStringLiteral("p1"))});
    storeLocally(contract(QStringLiteral("c1"), QStringLiteral("t-gone"), QStringLiteral("p1")));

    // The whole run this time instead of one table: a single deferred write is enough to make its
    // result a failure, and the reason must reach the result's message.
    const store::SyncResult result = runSync();

    EXPECT_FALSE(result.isSuccess());
    EXPECT_TRUE(
        result.message().contains(QStringLiteral("Contract c1 references non-existent tenant t-gone")))
        << result.message().toStdString();
    EXPECT_EQ(queueSummary(), QStringList {QStringLiteral("POST lease_contracts/c1")});
}

TEST_F(SyncUpsertPath, AVanishedEntityLeavesTheQueueButAVanishedPaymentStays)
{
    const store::Tenant gone = storeLocally(tenant(QStringLiteral("t1")));
    // The removal queues a DELETE behind the POST that is already waiting, so each entity has two
    // jobs while its local row is gone.
    deleteLocally(gone);
    storeLocalOnly(agreement(QStringLiteral("a1"), QStringLiteral("c1")));
    const store::Payment paid = storeLocally(payment(QStringLiteral("pay1"), QStringLiteral("a1")));
    deleteLocally(paid);

    uploadQueued(QStringLiteral("tenants"));
    uploadQueued(QStringLiteral("lease_payments"));

    // The deletes the local removals queued are untouched.
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("DELETE tenants/t1"), QStringLiteral("POST lease_payments/pay1"),
            QStringLiteral("DELETE lease_payments/pay1")}));
    EXPECT_TRUE(reporter().has(QStringLiteral("Local model not found for tenants/t1")));
    // Only the payment counts as unsynced. For the tenant the same message is merely reported.
    EXPECT_EQ(unsyncedSummary(),
        QStringList {QStringLiteral("Payment/pay1: Local model not found for lease_payments/pay1")});
    EXPECT_TRUE(transport().tableRequests(QStringLiteral("POST"), QStringLiteral("tenants")).empty());
}

TEST_F(SyncUpsertPath, APaymentWaitsForItsAgreementAfterTwoShortPauses)
{
    RecordingClock clock;
    // The engine takes its clock when it is built, so it is rebuilt before any upload that should
    // pause on this one.
    rebuildEngine(clock, testSettings());
    storeLocalOnly(property(QStringLiteral("p1")));
    storeLocally(payment(QStringLiteral("pay1"), QStringLiteral("a-later")));

    uploadQueued(QStringLiteral("lease_payments"));

    // The agreement gets two pauses, the second twice the first, and then the payment is deferred.
    // Thanks to the clock the test sees the requested 50 ms and 100 ms without waiting for them.
    EXPECT_EQ(clock.delays, (std::vector<std::chrono::milliseconds> {50ms, 100ms}));
    EXPECT_EQ(unsyncedSummary(), QStringList {QStringLiteral("Payment/pay1: Agreement a-later not ready")});
    EXPECT_TRUE(reporter().has(QStringLiteral("⏸️ Deferring Payment/pay1: Agreement a-later not ready")));
    EXPECT_EQ(queueSummary(), QStringList {QStringLiteral("POST lease_payments/pay1")});

    // With its agreement stored, the property it names is the next thing it waits for.
    clock.delays.clear();
    // Stored without a queued write, so the agreement check now passes at once and the next check,
    // on the property, decides.
    storeLocalOnly(agreement(QStringLiteral("a-later"), QStringLiteral("c1")));
    store::Payment moved = payment(QStringLiteral("pay1"), QStringLiteral("a-later"));
    moved.propertyId = QStringLiteral("p-gone");
    storeLocally(moved);
    uploadQueued(QStringLiteral("lease_payments"));
    // An absent property defers the payment straight away; only the agreement is worth a pause.
    EXPECT_TRUE(clock.delays.empty());
    EXPECT_TRUE(unsyncedSummary().contains(QStringLiteral("Payment/pay1: Property p-gone not ready")));
}

TEST_F(SyncUpsertPath, ALogWhosePropertyIsNotStoredIsDeferred)
{
    storeLocally(propertyLog(QStringLiteral("l1"), QStringLiteral("p-later")));

    uploadQueued(QStringLiteral("property_logs"));

    EXPECT_EQ(unsyncedSummary(),
        QStringList {QStringLiteral("PropertyLog/l1: Property p-later not ready for Log l1")});
    // The reporter gets the same reason as the unsynced note, with the deferring prefix in front.
    EXPECT_TRUE(reporter().has(
        QStringLiteral("⏸️ Deferring PropertyLog/l1: Property p-later not ready for Log l1")));
    EXPECT_EQ(queueSummary(), QStringList {QStringLiteral("POST property_logs/l1")});
}

TEST_F(SyncUpsertPath, BatchesHalveOnFailuresAndGrowBackByAFifth)
{
    storeTenants(100);
    // The last argument limits the fault to the first two POSTs; from the third on the backend
    // answers normally.
    addFault(QStringLiteral("tenants"), QStringLiteral("POST"), 503, QStringLiteral("PGRST000"),
        QStringLiteral("busy"), 2);

    uploadQueued(QStringLiteral("tenants"));

    // 50 and 25 fail, and half of 25 rounds up to 13, which succeeds. Each success then adds a
    // fifth, rounded down: 13 to 15, 18, 21 and 25. Those five batches carry 92 rows, so the last
    // request has the remaining 8 although the size would allow more.
    EXPECT_EQ(
        uploadSizes(QStringLiteral("tenants")), (std::vector<std::size_t> {50, 25, 13, 15, 18, 21, 25, 8}));
    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")).size(), 100);
    EXPECT_TRUE(queueSummary().isEmpty());
    EXPECT_EQ(reporter().containing(QStringLiteral("Batch sync failed (")).size(), 2);
}

TEST_F(SyncUpsertPath, ThreeFailedBatchesLeaveFiveOrMoreQueuedAndNoted)
{
    storeTenants(60);
    // Without a count the fault stays for every POST, so no batch can succeed.
    addFault(QStringLiteral("tenants"), QStringLiteral("POST"), 503, QStringLiteral("PGRST000"),
        QStringLiteral("busy"));

    uploadQueued(QStringLiteral("tenants"));

    // The third failure in a row ends the table's run: 50, 25 and 13 are tried, and nothing is
    // sent after that.
    EXPECT_EQ(uploadSizes(QStringLiteral("tenants")), (std::vector<std::size_t> {50, 25, 13}));
    EXPECT_EQ(queueSummary().size(), 60);
    const QStringList noted = unsyncedSummary();
    // All 60 rows are noted, including t50 to t59, which were not in any request. A note means the
    // row is still waiting, not that it was refused itself.
    ASSERT_EQ(noted.size(), 60);
    EXPECT_TRUE(noted.front().startsWith(QStringLiteral("Tenant/t0: Batch sync failed 3 times: ")))
        << noted.front().toStdString();
    EXPECT_TRUE(reporter().has(QStringLiteral("Batch sync failed (3): ")));
}

// What is left after three failed batches: up to four rows go up one by one, more stay queued and
// are noted.
struct LeftoverCase {
    // Tenants queued before the upload. All of them are left over, as the first three batches
    // fail.
    int rows;
    // Expected request sizes. With so few rows the halved limits of 25 and 13 are still larger
    // than what is left, so the failed batches repeat the full set.
    std::vector<std::size_t> uploads;
    // Whether the leftovers are sent singly after the third failure. If not, they all stay queued
    // and noted.
    bool oneByOne;
};

// GoogleTest finds this by argument-dependent lookup and prints the case as "4 rows" instead of
// dumping its bytes.
void PrintTo(const LeftoverCase &c, std::ostream *out)
{
    *out << c.rows << " rows";
}

class SyncUpsertLeftovers : public SyncUpsertPath, public ::testing::WithParamInterface<LeftoverCase> { };

TEST_P(SyncUpsertLeftovers, AFewLeftoversOfFailedBatchesGoUpOneByOne)
{
    const LeftoverCase &c = GetParam();
    storeTenants(c.rows);
    // Exactly three faults: they use up the batch attempts, and the single-row requests that
    // follow meet a working backend.
    addFault(QStringLiteral("tenants"), QStringLiteral("POST"), 503, QStringLiteral("PGRST000"),
        QStringLiteral("busy"), 3);

    uploadQueued(QStringLiteral("tenants"));

    EXPECT_EQ(uploadSizes(QStringLiteral("tenants")), c.uploads);
    EXPECT_EQ(reporter().containing(QStringLiteral("✅ Individual sync for tenants/")).size(),
        c.oneByOne ? c.rows : 0);
    if (c.oneByOne) {
        EXPECT_TRUE(queueSummary().isEmpty());
        EXPECT_TRUE(unsyncedSummary().isEmpty());
    } else {
        EXPECT_EQ(queueSummary().size(), c.rows);
        EXPECT_EQ(unsyncedSummary().size(), c.rows);
    }
}

// 4 and 5 are the two sides of the limit. Four rows give three failed batches and then four single
// requests; five give only the three failed batches.
INSTANTIATE_TEST_SUITE_P(Rows, SyncUpsertLeftovers,
    ::testing::Values(LeftoverCase {3, {3, 3, 3, 1, 1, 1}, true},
        LeftoverCase {4, {4, 4, 4, 1, 1, 1, 1}, true}, LeftoverCase {5, {5, 5, 5}, false}),
    [](const ::testing::TestParamInfo<LeftoverCase> &info) {
        // Becomes part of the test's name, for example "3Rows". GoogleTest accepts only letters,
        // digits and underscores here, and names must be unique within the suite, so two cases may
        // not have the same row count.
        return std::to_string(info.param.rows) + "Rows";
    });

TEST_F(SyncUpsertPath, APermanentErrorRetriesTheChunkRowByRowAndKeepsOnlyTheBadRow)
{
    storeTenants(80);
    // A property the backend does not have: the whole chunk is refused with 23503.
    store::Tenant orphan = tenant(QStringLiteral("t1"), QStringLiteral("p-nowhere"));
    // A second write for t1, so the queue holds 81 jobs for 80 rows. The batch sends the current
    // row, which names the unknown property.
    storeLocally(orphan);

    uploadQueued(QStringLiteral("tenants"));

    std::vector<std::size_t> expected {50};
    // After the refused chunk of 50, each of its rows is sent alone: fifty requests of size 1. The
    // 49 good rows get through although they shared a request with the bad one.
    expected.insert(expected.end(), 50, 1);
    // The batch size did not shrink.
    expected.push_back(30);
    EXPECT_EQ(uploadSizes(QStringLiteral("tenants")), expected);
    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")).size(), 79);
    EXPECT_EQ(
        queueSummary(), (QStringList {QStringLiteral("POST tenants/t1"), QStringLiteral("POST tenants/t1")}));
    // The newest write is the one that failed; the older one stays queued as every older write does.
    const QStringList noted = unsyncedSummary();
    ASSERT_EQ(noted.size(), 1) << noted.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(noted.front().startsWith(QStringLiteral("Tenant/t1: ")));
    // 23503 is PostgreSQL's code for a foreign key violation. It has to survive into the note, so
    // that the cause can be told from a backend that is only busy.
    EXPECT_TRUE(noted.front().contains(QStringLiteral("23503"))) << noted.front().toStdString();
    EXPECT_TRUE(reporter().has(QStringLiteral("❌ Individual sync failed for tenants/t1: ")));
}

TEST_F(SyncUpsertPath, APropertyWhoseParentIsNowhereUpstreamIsTriedAloneAfterThePasses)
{
    // s1 is stored locally but has no queued write and is not upstream. The local parent check
    // therefore lets b1 pass, yet no pass ever finds its parent on the backend.
    storeLocalOnly(property(QStringLiteral("s1")));
    storeLocally(property(QStringLiteral("b1"), QStringLiteral("s1")));
    storeLocally(property(QStringLiteral("s2")));

    uploadQueued(QStringLiteral("properties"));

    EXPECT_TRUE(reporter().has(QStringLiteral("⚠️ Circular dependency or missing parent detected. "
                                              "Processing remaining 1 items individually.")));
    // s2 went up in the ordinary pass. b1 was then tried alone, was refused, and remains queued
    // with a note.
    EXPECT_EQ(remoteKeys(QStringLiteral("properties")), QStringList {QStringLiteral("s2")});
    EXPECT_EQ(queueSummary(), QStringList {QStringLiteral("POST properties/b1")});
    ASSERT_EQ(unsyncedSummary().size(), 1);
    EXPECT_TRUE(unsyncedSummary().front().startsWith(QStringLiteral("Property/b1: ")))
        << unsyncedSummary().front().toStdString();
}

TEST_F(SyncUpsertPath, AFailedPassFallsBackToOneByOne)
{
    storeLocally(property(QStringLiteral("s1")));
    storeLocally(property(QStringLiteral("s2")));
    storeLocally(property(QStringLiteral("b1"), QStringLiteral("s1")));
    addFault(QStringLiteral("properties"), QStringLiteral("POST"), 500, QStringLiteral("XX000"),
        QStringLiteral("hiccup"), 1);

    uploadQueued(QStringLiteral("properties"));

    // The request of 2 is s1 with s2, which gets the one 500. Three requests of one row follow,
    // and b1 has to come after s1 for the backend to accept it.
    EXPECT_EQ(uploadSizes(QStringLiteral("properties")), (std::vector<std::size_t> {2, 1, 1, 1}));
    EXPECT_TRUE(reporter().has(QStringLiteral("❌ Pass 1 batch failed: ")));
    EXPECT_EQ(remoteKeys(QStringLiteral("properties")),
        (QStringList {QStringLiteral("b1"), QStringLiteral("s1"), QStringLiteral("s2")}));
    EXPECT_TRUE(queueSummary().isEmpty());
}

TEST_F(SyncUpsertPath, WhatWentUpLeavesTheQueueAlsoWhenTheTableRunEndsEarly)
{
    storeTenants(120);
    int posts = 0;
    transport().script = [&posts](const store::HttpRequest &request) -> std::optional<store::HttpResponse> {
        if (request.method != QLatin1String("POST")
            || !request.url.path().endsWith(QLatin1String("/tenants")))
            return std::nullopt;
        if (++posts <= 2)
            return std::nullopt;
        return store::HttpResponse {503, {}, R"({"code":"PGRST000","message":"busy"})"};
    };

    uploadQueued(QStringLiteral("tenants"));

    // Two batches of 50 succeed. The remaining 20 fail at limit 50, again at limit 25, and then 13
    // of them fail at limit 13, the third failure, which ends the run.
    EXPECT_EQ(uploadSizes(QStringLiteral("tenants")), (std::vector<std::size_t> {50, 50, 20, 20, 13}));
    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")).size(), 100);
    QStringList left;
    for (int i = 100; i < 120; ++i)
        left.append(QStringLiteral("POST tenants/t%1").arg(i));
    QStringList queued = queueSummary();
    queued.sort();
    left.sort();
    // The 100 uploaded rows have left the queue even though the table's run ended in failure;
    // exactly t100 to t119 remain.
    EXPECT_EQ(queued, left);
    EXPECT_EQ(unsyncedSummary().size(), 20);
}

TEST_F(SyncUpsertPath, ARunStoppedAfterAnUploadStillTakesItsRowsOffTheQueue)
{
    storeTenants(120);
    // The second batch (t50 to t99) waits until the account has changed, then goes through.
    QCoro::Task<store::SyncResult> task = syncHoldingSecondTenantBatch();
    // The user may change only once the second batch is on its way. Earlier, the run could stop
    // before sending it, and the test would not cover a request in flight.
    ASSERT_TRUE(waitUntil([&] { return transport().heldCount == 1; }));
    session().userId = QStringLiteral("another-user");
    transport().hold = nullptr;
    const store::SyncResult result = runTask(std::move(task));

    EXPECT_FALSE(result.isSuccess());
    // The run stops before a third request, so t100 to t119 are not sent.
    EXPECT_EQ(uploadSizes(QStringLiteral("tenants")), (std::vector<std::size_t> {50, 50}));
    EXPECT_EQ(queueSummary().size(), 20);
    for (const QString &entry : queueSummary()) {
        // Cutting off "POST tenants/t" leaves the number: "POST tenants/t107" gives 107. Anything
        // below 100 was uploaded and must be gone.
        const int number = entry.mid(QStringLiteral("POST tenants/t").size()).toInt();
        EXPECT_GE(number, 100) << entry.toStdString();
    }
}

TEST_F(SyncUpsertPath, AWideLevelOfLargeRowsGoesUpInRequestsOfAboutTwoMegabytes)
{
    // 24 sites of about 200 KB each: too much for one request of 2 MB, one pass all the same.
    for (int i = 0; i < 24; ++i) {
        store::Property site = property(QStringLiteral("site-%1").arg(i));
        // 200 * 1024 is 204,800 characters. Ten such names make 2,048,000 bytes, just under 2 MiB
        // (2,097,152), and an eleventh would pass it, so 24 sites split into 10, 10 and 4.
        site.propertyName = QString(200 * 1024, QLatin1Char('a' + i % 26));
        storeLocally(site);
    }

    uploadQueued(QStringLiteral("properties"));

    std::size_t rows = 0;
    for (const store::HttpRequest &request :
        transport().tableRequests(QStringLiteral("POST"), QStringLiteral("properties"))) {
        // The 210 KiB of slack is room for about one more row, so a request may pass the limit by
        // the row that reaches it but by no more.
        EXPECT_LE(request.body.size(), 2 * 1024 * 1024 + 210 * 1024);
        rows += core::OrderedJson::parse(request.body.toStdString()).size();
    }
    EXPECT_EQ(uploadSizes(QStringLiteral("properties")).size(), 3u);
    EXPECT_EQ(rows, 24u);
    EXPECT_EQ(remoteKeys(QStringLiteral("properties")).size(), 24);
    EXPECT_TRUE(queueSummary().isEmpty());
    // The sites have no parents and all belong to pass 1. The message counts the rows of one
    // request, hence 10 and not 24.
    EXPECT_TRUE(reporter().has(QStringLiteral("✅ Pass 1 successful (10 properties)")));
}

TEST_F(SyncUpsertPath, ARowChangedWhileItsBatchIsBuiltGoesUpAsItIsNow)
{
    PausingClock clock;
    rebuildEngine(clock, testSettings());
    // Seeded from parent to child, since each later row refers to the earlier ones and pay2 needs
    // the whole chain upstream.
    seedRemoteModels(QStringLiteral("properties"), std::vector {property(QStringLiteral("p1"))});
    seedRemoteModels(QStringLiteral("tenants"), std::vector {tenant(QStringLiteral("t1"))});
    seedRemoteModels(QStringLiteral("lease_contracts"),
        std::vector {contract(QStringLiteral("c1"), QStringLiteral("t1"), QStringLiteral("p1"))});
    seedRemoteModels(QStringLiteral("lease_agreements"),
        std::vector {agreement(QStringLiteral("a1"), QStringLiteral("c1"))});
    storeLocalOnly(agreement(QStringLiteral("a1"), QStringLiteral("c1")));
    // pay1 waits for its agreement; meanwhile pay2, read with it for the batch, changes locally.
    storeLocally(payment(QStringLiteral("pay1"), QStringLiteral("a-later")));
    storeLocally(payment(QStringLiteral("pay2"), QStringLiteral("a1")));
    // The change is stored without queueing a write, so pay2 still has just its original job. A
    // new amount in the request can then only come from reading the row again after the pause.
    clock.duringFirstPause = [this] {
        store::Payment changed = payment(QStringLiteral("pay2"), QStringLiteral("a1"));
        changed.paidAmount = 2500.0;
        storeLocalOnly(changed);
    };

    uploadQueued(QStringLiteral("lease_payments"));

    const std::vector<core::OrderedJson> sent = uploads(QStringLiteral("lease_payments"));
    ASSERT_EQ(sent.size(), 1u);
    // pay1 was deferred for its agreement, which leaves pay2 alone in the batch.
    ASSERT_EQ(sent[0].size(), 1u);
    EXPECT_EQ(sent[0][0]["payment_id"], "pay2");
    EXPECT_EQ(sent[0][0]["paid_amount"], 2500.0);
    EXPECT_EQ(queueSummary(), QStringList {QStringLiteral("POST lease_payments/pay1")});
}

TEST_F(SyncUpsertPath, UploadedRowsWhoseRemovalFailsStayQueuedUntilTheNextSync)
{
    storeTenants(5);
    // The removal of the uploaded rows fails at t3.
    store().database().exec(QStringLiteral("CREATE TEMP TRIGGER refuse_t3 BEFORE DELETE ON queue.HttpJobs "
                                           "WHEN old.url LIKE '%tenant_id=eq.t3&%' "
                                           "BEGIN SELECT RAISE(ABORT, 'disk refused'); END"));

    const store::SyncResult failed = runSync();

    EXPECT_FALSE(failed.isSuccess());
    EXPECT_TRUE(failed.message().contains(QStringLiteral("disk refused"))) << failed.message().toStdString();
    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")).size(), 5);
    // All five jobs remain although only t3's removal was refused: the rows leave the queue
    // together or not at all. The backend has them already, so another upload would merge on the
    // key.
    EXPECT_EQ(queueSummary().size(), 5);

    store().database().exec(QStringLiteral("DROP TRIGGER refuse_t3"));
    const store::SyncResult again = runSync();
    EXPECT_TRUE(again.isSuccess()) << again.message().toStdString();
    EXPECT_TRUE(queueSummary().isEmpty());
}

TEST_F(SyncUpsertPath, EachRetrievedPayloadIsLoggedWithItsTablesKeys)
{
    const QString tenantText
        = QStringLiteral("Retrieved complete tenant model with transformed URLs: tenant_id, "
                         "user_id, tenant_first_name, tenant_last_name, business_name, "
                         "tenant_phone, tenant_picture_url, tenant_id_url, property_id, "
                         "updated_at, created_by");
    const QString propertyText
        = QStringLiteral("Retrieved complete property model with transformed URLs: property_id, parent_id, "
                         "user_id, property_name, property_area, bedroom_count, bathroom_count, "
                         "property_address, hierarchy_type, property_type, property_condition, "
                         "listing_purpose, listing_price, listing_currency_code, rent_period, "
                         "is_publicly_listed, rental_terms_json, owners, property_picture_urls, updated_at, "
                         "created_by");
    storeTenants(2);
    uploadQueued(QStringLiteral("tenants"));
    storeLocally(property(QStringLiteral("p1")));
    storeLocally(property(QStringLiteral("p2")));
    uploadQueued(QStringLiteral("properties"));
    // The prefix gives u0, a new tenant, so this is one more upload after the table has changed
    // from properties back to tenants.
    storeTenants(1, QStringLiteral("u"));
    uploadQueued(QStringLiteral("tenants"));

    QStringList retrieved;
    for (const QString &crumb : reporter().breadcrumbs()) {
        if (crumb.startsWith(QStringLiteral("Retrieved complete")))
            retrieved.append(crumb);
    }
    // One entry per uploaded row: two tenants, two properties, one tenant. The switch to another
    // table and back shows that each list of keys follows its own table and is not carried over
    // from the table before.
    EXPECT_EQ(retrieved, (QStringList {tenantText, tenantText, propertyText, propertyText, tenantText}));
}

namespace {

// What another connection to the queue's file sees committed: queued rows, and those of them marked
// sent. A crash or a power cut keeps exactly this.
struct CommittedQueue {
    // Jobs still in the queue's table, including those already marked sent.
    qint64 rows = 0;
    // Jobs recorded as sent. A row can be marked before it is removed, so the two counts overlap.
    qint64 marked = 0;
};

// Opens the file a second time, read-only. SQLite shows one connection only what others have
// committed, so work in an open transaction of the store is not counted.
CommittedQueue committedQueue(const QString &queueFile)
{
    core::Database other = core::Database::open(queueFile, core::Database::OpenMode::readOnly);
    CommittedQueue seen;
    core::Statement rows = other.prepare(QStringLiteral("SELECT count(*) FROM HttpJobs"));
    EXPECT_TRUE(rows.step());
    seen.rows = rows.columnInt64(0);
    core::Statement marked = other.prepare(QStringLiteral("SELECT count(*) FROM HttpJobsSent"));
    EXPECT_TRUE(marked.step());
    seen.marked = marked.columnInt64(0);
    return seen;
}

} // namespace

TEST_F(SyncUpsertPath, WhatTheRunReportsDoneIsMarkedSentInTheQueuesFileAlready)
{
    storeTenants(180);
    // The queue is an attached database with a file of its own. SQLite reports an empty name for
    // one without a file, and a second connection would then have nothing to look at.
    const QString queueFile = store().database().fileName(QStringLiteral("queue"));
    ASSERT_FALSE(queueFile.isEmpty());
    std::vector<std::pair<int, qint64>> reportedAndDurable;
    const store::SyncResult result = runTask(engine().syncInBatches([&](int processed, int) {
        // Looked up inside the progress callback, so the file is read at the very moment the run
        // claims its progress and not after later commits have caught up.
        const CommittedQueue seen = committedQueue(queueFile);
        // Rows gone or marked, either way never sent again.
        reportedAndDurable.emplace_back(processed, (180 - seen.rows) + seen.marked);
    }));

    ASSERT_TRUE(result.isSuccess()) << result.message().toStdString();
    ASSERT_FALSE(reportedAndDurable.empty());
    // The durable count may be ahead of the reported one but not behind it. With 50 rows marked
    // and none removed it is (180 - 180) + 50 = 50, so a report of up to 50 is fine and 51 would
    // claim too much.
    for (const auto &[processed, durable] : reportedAndDurable)
        EXPECT_LE(processed, durable);
    EXPECT_EQ(reportedAndDurable.back().first, 180);
    EXPECT_EQ(committedQueue(queueFile).rows, 0);
}

TEST_F(SyncUpsertPath, ABatchTheBackendTookButTheProgramNeverMarkedGoesUpAgainHarmlessly)
{
    storeTenants(120);
    // The second batch (t50 to t99) is held; the program ends while it is on its way, and the
    // backend takes it afterwards: its rows were never marked.
    QCoro::Task<store::SyncResult> task = syncHoldingSecondTenantBatch();
    ASSERT_TRUE(waitUntil([&] { return transport().heldCount == 1; }));
    // Replacing the engine while its task is suspended on the held request plays the part of the
    // program ending: the upload completes, but the old run no longer marks its rows.
    rebuildEngine(core::Clock::system(), testSettings());
    transport().hold = nullptr;
    (void)runTask(std::move(task));
    ASSERT_TRUE(waitUntil([&] { return transport().heldCount == 0; }));
    // t0 to t49 from the first batch plus t50 to t99, which the backend took after the release.
    ASSERT_TRUE(waitUntil([&] { return remoteKeys(QStringLiteral("tenants")).size() == 100; }));
    // The first batch was marked once the second was sent: it leaves the queue when the store is next
    // used by a run.
    EXPECT_EQ(queueSummary().size(), 120);

    const store::SyncResult again = runSync();

    ASSERT_TRUE(again.isSuccess()) << again.message().toStdString();
    EXPECT_TRUE(queueSummary().isEmpty());
    // t0 to t49 were not sent again; t50 to t99 were, and the backend merged them into their rows.
    const std::vector<core::OrderedJson> sent = uploads(QStringLiteral("tenants"));
    // Two requests come from the interrupted run and two from the second one, so the loop below
    // starts at index 2.
    ASSERT_EQ(sent.size(), 4u);
    QStringList resent;
    for (std::size_t request = 2; request < sent.size(); ++request) {
        for (const core::OrderedJson &row : sent[request])
            resent.append(QString::fromStdString(row["tenant_id"].get<std::string>()));
    }
    // 50 rows whose upload was not marked plus the 20 that had not been sent. More would mean that
    // marked rows went up again.
    EXPECT_EQ(resent.size(), 70);
    EXPECT_FALSE(resent.contains(QStringLiteral("t0")));
    EXPECT_TRUE(resent.contains(QStringLiteral("t50")));
    const QStringList keys = remoteKeys(QStringLiteral("tenants"));
    EXPECT_EQ(keys.size(), 120);
    // The set has as many entries as the list, so the second upload of t50 to t99 added no
    // duplicate rows.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()).size(), 120);
}
