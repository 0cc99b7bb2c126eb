#include "store/queued_request_url.h"
#include "sync/sync_fixture.h"

#include "core/database.h"
#include "core/transaction.h"
#include "features/sync/data/sync_passes.h"
#include "features/sync/data/sync_requests.h"
#include "support/event_loop.h"
#include "support/printers.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstring>
#include <functional>

using namespace std::chrono_literals;
using store::ClientMode;
using store::HttpRequest;
using store::IntegrityCheckResult;
using store::IntegrityIssue;
using store::IntegrityIssueType;
using store::SyncOperation;
using synctest::filterIds;
using synctest::SyncFixture;

namespace {

const core::DateTime remoteStamp = core::DateTime::utc(2026, 4, 2, 10, 0, 0, 500);

QStringList issueLines(const std::vector<IntegrityIssue> &issues)
{
    QStringList lines;
    for (const IntegrityIssue &issue : issues)
        lines.append(issue.toString());
    return lines;
}

class SyncIntegrity : public SyncFixture {
protected:
    IntegrityCheckResult check() { return runTask(engine().checkDataIntegrity(userId())); }
    // The issues of a check of the user's data (with an empty queue and no orphan, those of the
    // comparison with the backend).
    std::vector<IntegrityIssue> detect() { return check().issues; }
    std::vector<QStringList> readKeys(const QString &table)
    {
        const QString key = store::keyColumnForTable(table);
        std::vector<QStringList> chunks;
        for (const HttpRequest &request : transport().tableRequests(QStringLiteral("GET"), table))
            chunks.push_back(filterIds(request, key));
        return chunks;
    }
};

} // namespace

TEST_F(SyncIntegrity, ReconciliationDropsQueuedUpsertsOfVanishedRecordsOnly)
{
    runTask(engine().reconcileQueueWithLocalState());
    EXPECT_TRUE(reporter().has(QStringLiteral("✅ Queue is empty. No reconciliation needed.")));

    storeLocally(tenant(QStringLiteral("t-1")));
    queueRaw(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/tenants?tenant_id=eq.gone"), "{}");
    queueDelete(QStringLiteral("tenants"), QStringLiteral("gone"));
    queueRaw(QStringLiteral("POST"), QStringLiteral("/functions/v1/notify"), "{}");

    runTask(engine().reconcileQueueWithLocalState());

    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST tenants/t-1"), QStringLiteral("DELETE tenants/gone"),
            QStringLiteral("POST ?/unknown")}));
    EXPECT_TRUE(reporter().has(QStringLiteral("⚠️ Found UPSERT queued for tenants/gone but entity no "
                                              "longer exists locally. Removing stale job from queue.")));
    // The row that names no table is counted nowhere.
    EXPECT_TRUE(reporter().has(
        QStringLiteral("✅ Queue reconciliation complete: 2 jobs validated, 1 stale jobs removed.")));
    EXPECT_TRUE(transport().sent.empty());
}

TEST_F(SyncIntegrity, LocalExistenceIsLookedUpPerTable)
{
    storeLocalOnly(property(QStringLiteral("p-1")));
    storeLocalOnly(propertyLog(QStringLiteral("l-1"), QStringLiteral("p-1")));
    storeLocalOnly(tenant(QStringLiteral("t-1")));
    storeLocalOnly(grant(QStringLiteral("g-1"), QStringLiteral("p-1")));
    storeLocalOnly(contract(QStringLiteral("c-1"), QStringLiteral("t-1"), QStringLiteral("p-1")));
    storeLocalOnly(agreement(QStringLiteral("a-1"), QStringLiteral("c-1")));
    storeLocalOnly(payment(QStringLiteral("pay-1"), QStringLiteral("a-1")));
    const std::vector<std::pair<QString, QString>> stored {
        {QStringLiteral("properties"), QStringLiteral("p-1")},
        {QStringLiteral("property_logs"), QStringLiteral("l-1")},
        {QStringLiteral("tenants"), QStringLiteral("t-1")},
        {QStringLiteral("user_property_access"), QStringLiteral("g-1")},
        {QStringLiteral("lease_contracts"), QStringLiteral("c-1")},
        {QStringLiteral("lease_agreements"), QStringLiteral("a-1")},
        {QStringLiteral("lease_payments"), QStringLiteral("pay-1")},
    };
    QStringList kept;
    for (const auto &[table, id] : stored) {
        const QString key = store::keyColumnForTable(table);
        queueRaw(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/%1?%2=eq.%3").arg(table, key, id), "{}");
        queueRaw(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/%1?%2=eq.missing").arg(table, key), "{}");
        kept.append(QStringLiteral("PATCH ") + table + QLatin1Char('/') + id);
    }
    // A table the sync does not know counts as existing.
    queueRaw(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/users?id=eq.missing"), "{}");
    kept.append(QStringLiteral("PATCH users/unknown"));

    runTask(engine().reconcileQueueWithLocalState());

    // Each stored record was found under its own table's key; each missing one was removed.
    EXPECT_EQ(queueSummary(), kept);
    EXPECT_TRUE(reporter().has(
        QStringLiteral("✅ Queue reconciliation complete: 8 jobs validated, 7 stale jobs removed.")));
}

// In a long queue each row is judged by its own record (ids that need escaping and a record queued
// twice included), and the reports keep the queue's order.
TEST_F(SyncIntegrity, ReconciliationOfAManyRowQueueRemovesExactlyTheVanishedRecords)
{
    QStringList kept;
    QStringList removedReports;
    const QStringList oddIds {QStringLiteral("t-\"quoted\" \\ back"), QStringLiteral("t-ünï-€")};
    for (const QString &id : oddIds) {
        storeLocally(tenant(id));
        kept.append(QStringLiteral("POST tenants/") + id);
    }
    for (int i = 0; i < 1100; ++i) {
        const QString id = QStringLiteral("t-%1").arg(i);
        if (i % 3 == 0) {
            queueRaw(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/tenants?tenant_id=eq.") + id, "{}");
            removedReports.append(id);
        } else {
            storeLocally(tenant(id));
            kept.append(QStringLiteral("POST tenants/") + id);
        }
        // The same record queued twice: both rows stay.
        if (i == 500) {
            queueRaw(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/tenants?tenant_id=eq.") + id, "{}");
            kept.append(QStringLiteral("PATCH tenants/") + id);
        }
    }
    storeLocally(property(QStringLiteral("p-1")));
    kept.append(QStringLiteral("POST properties/p-1"));
    queueRaw(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/properties?property_id=eq.t-1"), "{}");

    runTask(engine().reconcileQueueWithLocalState());

    EXPECT_EQ(queueSummary(), kept);
    EXPECT_TRUE(reporter().has(
        QStringLiteral("✅ Queue reconciliation complete: %1 jobs validated, %2 stale jobs removed.")
            .arg(kept.size())
            .arg(removedReports.size() + 1)));
    QStringList reported;
    for (const QString &message : reporter().messages()) {
        const QString prefix = QStringLiteral("⚠️ Found UPSERT queued for ");
        if (message.startsWith(prefix))
            reported.append(message.mid(prefix.size()).section(QLatin1Char(' '), 0, 0));
    }
    QStringList expectedReports;
    for (const QString &id : removedReports)
        expectedReports.append(QStringLiteral("tenants/") + id);
    expectedReports.append(QStringLiteral("properties/t-1"));
    EXPECT_EQ(reported, expectedReports);
}

TEST_F(SyncIntegrity, FailingLookupAnswersExistsSoNothingIsRemoved)
{
    queueRaw(QStringLiteral("POST"), QStringLiteral("/rest/v1/tenants?tenant_id=eq.t-1"), "{}");
    store().database().exec(
        QStringLiteral("DROP TABLE \"%1\"").arg(store::localAdapterFor<store::Tenant>().localTableName()));

    runTask(engine().reconcileQueueWithLocalState());

    EXPECT_EQ(queueRows().size(), 1u);
    EXPECT_TRUE(reporter().has(QStringLiteral("Error verifying entity existence for tenants/t-1: ")));
}

TEST_F(SyncIntegrity, QueueCheckFlagsQueuedWritesOfVanishedRecords)
{
    storeLocally(tenant(QStringLiteral("t-1")));
    queueRaw(QStringLiteral("PUT"), QStringLiteral("/rest/v1/tenants?tenant_id=eq.gone"), "{}");
    queueDelete(QStringLiteral("tenants"), QStringLiteral("gone"));
    queueRaw(QStringLiteral("POST"), QStringLiteral("/functions/v1/notify"), "{}");

    std::vector<IntegrityIssue> queueIssues = check().issues;
    std::erase_if(queueIssues,
        [](const IntegrityIssue &issue) { return issue.kind != IntegrityIssueType::queueMismatch; });
    EXPECT_EQ(issueLines(queueIssues),
        QStringList {QStringLiteral("[IntegrityIssueType.queueMismatch] Tenant/gone: Queued PUT operation "
                                    "for deleted local entity")});
}

TEST_F(SyncIntegrity, QueueCheckAfterAReconciliationSeesTheQueueAsItIsThen)
{
    auto queueLines = [this] {
        std::vector<IntegrityIssue> issues = check().issues;
        std::erase_if(issues,
            [](const IntegrityIssue &issue) { return issue.kind != IntegrityIssueType::queueMismatch; });
        return issueLines(issues);
    };
    const QString putOf = QStringLiteral("[IntegrityIssueType.queueMismatch] Tenant/%1: Queued PUT operation "
                                         "for deleted local entity");
    storeLocally(tenant(QStringLiteral("t-1")));
    queueRaw(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/tenants?tenant_id=eq.stale"), "{}");
    queueRaw(QStringLiteral("PUT"), QStringLiteral("/rest/v1/tenants?tenant_id=eq.before"), "{}");

    runTask(engine().reconcileQueueWithLocalState());
    EXPECT_EQ(queueLines(), QStringList {putOf.arg(QStringLiteral("before"))});

    runTask(engine().reconcileQueueWithLocalState());
    queueRaw(QStringLiteral("PUT"), QStringLiteral("/rest/v1/tenants?tenant_id=eq.after"), "{}");
    EXPECT_EQ(queueLines(),
        (QStringList {putOf.arg(QStringLiteral("before")), putOf.arg(QStringLiteral("after"))}));
}

TEST_F(SyncIntegrity, RepairsSeeTheQueueAsItIsAfterTheBackendReads)
{
    storeLocally(tenant(QStringLiteral("t-1")));
    storeLocally(tenant(QStringLiteral("t-2")));
    ASSERT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST tenants/t-1"), QStringLiteral("POST tenants/t-2")}));
    runTask(engine().reconcileQueueWithLocalState());

    // While the check waits for the backend, t-1's queued upsert goes.
    bool removed = false;
    transport().script = [this, &removed](const HttpRequest &request) -> std::optional<store::HttpResponse> {
        if (!removed && request.method == QLatin1String("GET")
            && request.url.path().endsWith(QLatin1String("/tenants"))) {
            removed = true;
            EXPECT_TRUE(store().queue().remove(queueRows().front().id));
        }
        return std::nullopt;
    };
    const IntegrityCheckResult result = check();

    ASSERT_TRUE(removed);
    EXPECT_EQ(result.issueCount, 2);
    // Both are missing on the backend: t-2 is still queued, t-1 is queued again.
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST tenants/t-2"), QStringLiteral("POST tenants/t-1")}));
    EXPECT_TRUE(reporter().has(QStringLiteral("✅ Repaired 2 of 2 issues")));
}

// A run's batch takes the queue as the integrity check listed it only while nothing wrote to the
// queue's file since: a write in between, through this connection (committed or in a transaction
// still open) or another connection on the file, makes it list the queue again.
TEST_F(SyncIntegrity, RunBatchAfterTheCheckSeesEveryQueueWriteInBetween)
{
    core::Database &db = store().database();
    const QString queueFile = db.fileName(QStringLiteral("queue"));
    ASSERT_FALSE(queueFile.isEmpty());
    // Listings of the queue without bodies, as the store's connection runs them.
    int listings = 0;
    sqlite3_trace_v2(
        db.handle(), SQLITE_TRACE_STMT,
        [](unsigned, void *count, void *, void *sql) {
            if (std::strstr(static_cast<const char *>(sql), "SELECT id, attempts, NULL, encoding, NULL"))
                ++*static_cast<int *>(count);
            return 0;
        },
        &listings);
    std::optional<core::Transaction> open;
    auto elsewhere = [&queueFile](const QString &sql) {
        return [&queueFile, sql] {
            core::Database other = core::Database::open(queueFile, core::Database::OpenMode::readWrite);
            other.exec(sql);
        };
    };
    struct Case {
        const char *name;
        std::function<void()> write;
    };
    const std::vector<Case> cases {
        {"nothing written", {}},
        {"a row removed here", [this] { ASSERT_TRUE(store().queue().remove(queueRows().front().id)); }},
        {"a URL changed here",
            [&db] {
                db.exec(QStringLiteral("UPDATE queue.\"HttpJobs\" SET url = replace(url, 't-2', 't-9')"));
            }},
        {"a request queued here", [this] { storeLocally(tenant(QStringLiteral("t-3"))); }},
        {"a URL changed in a transaction still open",
            [&] {
                open.emplace(db);
                db.exec(QStringLiteral("UPDATE queue.\"HttpJobs\" SET url = replace(url, 't-1', 't-7')"));
            }},
        {"a URL changed by another connection",
            elsewhere(QStringLiteral("UPDATE \"HttpJobs\" SET url = replace(url, 't-2', 't-8')"))},
        {"a row removed by another connection",
            elsewhere(
                QStringLiteral("DELETE FROM \"HttpJobs\" WHERE id = (SELECT min(id) FROM \"HttpJobs\")"))},
        {"the method changed by another connection",
            elsewhere(QStringLiteral("UPDATE \"HttpJobs\" SET request_method = 'DELETE'"))},
    };
    const QString tenants = store::localAdapterFor<store::Tenant>().localTableName();
    for (const Case &c : cases) {
        db.exec(QStringLiteral("DELETE FROM queue.\"HttpJobs\"; DELETE FROM \"%1\"").arg(tenants));
        storeLocally(tenant(QStringLiteral("t-1")));
        storeLocally(tenant(QStringLiteral("t-2")));
        store::SyncRun &run = passes().run;
        run.begin(std::make_shared<store::RunStop>(store::RunStop {userId()}));
        const IntegrityCheckResult result = runTask(passes().integrity.checkDataIntegrity(userId()));
        // Both records are missing on the backend and already queued: the repairs write nothing.
        ASSERT_EQ(result.issueCount, 2) << c.name;
        if (c.write)
            c.write();
        store::SyncBatch expected = store::syncBatchOf(store().queue(), store().baseUrl());
        for (SyncOperation &operation : expected) {
            operation.request.headers.clear();
            operation.request.body.clear();
        }
        listings = 0;
        EXPECT_EQ(runTask(run.queuedBatch()), expected) << c.name;
        EXPECT_EQ(listings, c.write ? 1 : 0) << c.name;
        run.end();
        open.reset();
    }
    sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
}

// The check reads the stored records' keys a slice at a time, the event loop turning between the
// slices: a record stored, or deleted and stored again (it then comes later in the stored order),
// during a turn is compared once, as is every other record.
TEST_F(SyncIntegrity, AKeyReadThatGivesWayComparesEachStoredRecordOnce)
{
    store::SyncEngineSettings settings = testSettings();
    // One stored row per read and a turn of the event loop after each.
    settings.turnAfter = 0ms;
    settings.storedKeysSlice = 1;
    rebuildEngine(core::Clock::system(), settings);
    core::Database &db = store().database();
    const QString properties = store::localAdapterFor<store::Property>().localTableName();
    struct Case {
        const char *name;
        // Run during each of the first turns.
        std::function<void()> write;
        QStringList compared;
    };
    const QStringList stored {QStringLiteral("p-1"), QStringLiteral("p-2"), QStringLiteral("p-3")};
    const std::vector<Case> cases {
        {"nothing written meanwhile", [] {}, stored},
        {"the first property in the stored order deleted and stored again",
            [&] {
                core::Statement first = db.prepare(
                    QStringLiteral("SELECT property_id FROM \"%1\" ORDER BY \"_vadar_id\" LIMIT 1")
                        .arg(properties));
                ASSERT_TRUE(first.step());
                const QString id = first.columnText(0);
                first.reset();
                db.exec(QStringLiteral("DELETE FROM \"%1\" WHERE property_id = '%2'").arg(properties, id));
                storeLocalOnly(property(id));
            },
            stored},
        {"a property stored", [&] { storeLocalOnly(property(QStringLiteral("p-4"))); },
            stored + QStringList {QStringLiteral("p-4")}},
    };
    for (const Case &c : cases) {
        db.exec(QStringLiteral("DELETE FROM \"%1\"").arg(properties));
        for (const QString &id : stored)
            storeLocalOnly(property(id));
        int turns = 0;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (++turns <= 4)
                c.write();
        });
        ticker.start();
        const std::vector<IntegrityIssue> issues = detect();
        ticker.stop();

        EXPECT_GE(turns, 4) << c.name;
        QStringList missing;
        for (const IntegrityIssue &issue : issues) {
            if (issue.entityType == QLatin1String("Property")
                && issue.kind == IntegrityIssueType::missingFromRemote)
                missing.append(issue.entityId);
        }
        missing.sort();
        EXPECT_EQ(missing, c.compared) << c.name;
    }
}

// The run's batch is made from the listing a row at a time, the event loop turning between rows: a
// row queued meanwhile is not in it and stays queued for the next run; every listed row is in it
// once.
TEST_F(SyncIntegrity, ABatchMadeGivingWayLeavesARowQueuedMeanwhileForTheNextRun)
{
    store::SyncEngineSettings settings = testSettings();
    settings.turnAfter = 0ms;
    rebuildEngine(core::Clock::system(), settings);
    for (const char *id : {"t-1", "t-2", "t-3"})
        storeLocally(tenant(QString::fromLatin1(id)));
    store::SyncBatch expected = store::syncBatchOf(store().queue(), store().baseUrl());
    for (SyncOperation &operation : expected) {
        operation.request.headers.clear();
        operation.request.body.clear();
    }
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++turns == 1)
            storeLocally(tenant(QStringLiteral("t-new")));
    });
    store::SyncRun &run = passes().run;
    run.begin(std::make_shared<store::RunStop>(store::RunStop {userId()}));
    ticker.start();
    const store::SyncBatch batch = runTask(run.queuedBatch());
    ticker.stop();
    run.end();

    EXPECT_GE(turns, 1);
    EXPECT_EQ(batch, expected);
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST tenants/t-1"), QStringLiteral("POST tenants/t-2"),
            QStringLiteral("POST tenants/t-3"), QStringLiteral("POST tenants/t-new")}));
}

// The repairs list the queued upserts a row at a time, the event loop turning between rows: when
// the queue is written during a turn, the listing the reconciliation kept is let go and the queue
// listed anew, so that a record queued meanwhile is not queued twice.
TEST_F(SyncIntegrity, RepairsListingTheQueueGivingWaySeeARecordQueuedMeanwhile)
{
    store::SyncEngineSettings settings = testSettings();
    settings.turnAfter = 0ms;
    rebuildEngine(core::Clock::system(), settings);
    for (const char *id : {"t-1", "t-2"})
        storeLocally(tenant(QString::fromLatin1(id)));
    storeLocalOnly(tenant(QStringLiteral("t-3")));
    std::vector<IntegrityIssue> issues;
    for (const char *id : {"t-1", "t-2", "t-3"})
        issues.push_back({QStringLiteral("Tenant"), QString::fromLatin1(id),
            IntegrityIssueType::missingFromRemote, QStringLiteral("missing")});
    store::SyncRun &run = passes().run;
    run.begin(std::make_shared<store::RunStop>(store::RunStop {userId()}));
    runTask(passes().integrity.reconcileQueueWithLocalState());
    ASSERT_NE(run.keptListedQueue(), nullptr);
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++turns == 1)
            storeLocally(tenant(QStringLiteral("t-3")));
    });
    ticker.start();
    runTask(passes().integrity.repairIntegrityIssues(issues));
    ticker.stop();
    run.end();

    EXPECT_GE(turns, 1);
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST tenants/t-1"), QStringLiteral("POST tenants/t-2"),
            QStringLiteral("POST tenants/t-3")}));
    EXPECT_TRUE(reporter().has(QStringLiteral("✅ Repaired 3 of 3 issues")));
}

// The comparison gives the event loop turns between its records' lookups: a record edited during a
// turn goes up once, through the upsert its edit queued, and every other record is judged once.
TEST_F(SyncIntegrity, AComparisonThatGivesWayJudgesEachRecordOnceWhateverIsEditedMeanwhile)
{
    store::SyncEngineSettings settings = testSettings();
    settings.turnAfter = 0ms;
    rebuildEngine(core::Clock::system(), settings);
    store().upsertRemoteCopy(tenant(QStringLiteral("t-refreshed")));
    storeLocalOnly(tenant(QStringLiteral("t-never-seen")));
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++turns != 1)
            return;
        store::Tenant edited = tenant(QStringLiteral("t-refreshed"));
        edited.tenantFirstName = QStringLiteral("Edited meanwhile");
        edited.updatedAt = edited.updatedAt->addMicroseconds(1000);
        storeLocally(edited);
    });
    ticker.start();
    const std::vector<IntegrityIssue> issues = detect();
    ticker.stop();

    EXPECT_GE(turns, 1);
    QStringList missing;
    for (const IntegrityIssue &issue : issues) {
        if (issue.entityId == QLatin1String("t-never-seen"))
            missing.append(issue.entityId);
    }
    EXPECT_EQ(missing, QStringList {QStringLiteral("t-never-seen")});
    EXPECT_EQ(queueSummary(),
        (QStringList {
            QStringLiteral("POST tenants/t-refreshed"), QStringLiteral("POST tenants/t-never-seen")}));
}

TEST_F(SyncIntegrity, ComparesInChunksOfAHundredAndCountsTheComparedRecords)
{
    std::vector<store::Tenant> tenants;
    for (int i = 1; i <= 250; ++i) {
        tenants.push_back(tenant(QStringLiteral("t-%1").arg(i, 3, 10, QLatin1Char('0'))));
        storeLocalOnly(tenants.back());
    }
    seedRemoteModels(QStringLiteral("tenants"), tenants);

    const IntegrityCheckResult result = runTask(engine().checkDataIntegrity(userId()));

    const std::vector<QStringList> chunks = readKeys(QStringLiteral("tenants"));
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].size(), 100);
    EXPECT_EQ(chunks[1].size(), 100);
    EXPECT_EQ(chunks[2].size(), 50);
    EXPECT_EQ(chunks[2].back(), QStringLiteral("t-250"));
    EXPECT_EQ(synctest::queryValue(
                  transport().tableRequests(QStringLiteral("GET"), QStringLiteral("tenants")).front(),
                  QStringLiteral("select")),
        QStringLiteral("tenant_id,updated_at"));
    EXPECT_EQ(result.entityCount, 250);
    EXPECT_EQ(result.issueCount, 0);
    EXPECT_TRUE(reporter().has(QStringLiteral("✅ Integrity check passed: 250 entities verified")));
    EXPECT_TRUE(queueRows().empty());
    EXPECT_EQ(store().client().mode(), ClientMode::offlineFirst);
}

TEST_F(SyncIntegrity, LocalRecordsNewerThanOrMissingOnTheBackendAreRequeued)
{
    struct Case {
        QString id;
        std::optional<core::DateTime> local;
        std::optional<core::DateTime> remote;
        bool onBackend;
    };
    const std::vector<Case> cases {
        {QStringLiteral("same"), remoteStamp, remoteStamp, true},
        {QStringLiteral("later"), remoteStamp.addMicroseconds(1000), remoteStamp, true},
        {QStringLiteral("remote-untimed"), remoteStamp, std::nullopt, true},
        {QStringLiteral("local-untimed"), std::nullopt, remoteStamp, true},
        {QStringLiteral("earlier"), remoteStamp.addMicroseconds(-1000), remoteStamp, true},
        {QStringLiteral("missing"), remoteStamp, std::nullopt, false},
    };
    std::vector<store::Tenant> remote;
    for (const Case &c : cases) {
        store::Tenant local = tenant(c.id);
        local.updatedAt = c.local;
        storeLocalOnly(local);
        if (c.onBackend) {
            store::Tenant backendCopy = tenant(c.id);
            backendCopy.updatedAt = c.remote;
            remote.push_back(backendCopy);
        }
    }
    seedRemoteModels(QStringLiteral("tenants"), remote);
    transport().clear();

    const IntegrityCheckResult result = runTask(engine().checkDataIntegrity(userId()));

    EXPECT_EQ(result.entityCount, 6);
    EXPECT_EQ(result.issueCount, 3);
    EXPECT_TRUE(reporter().has(QStringLiteral("⚠️ Found 3 issues in 6 entities")));
    EXPECT_TRUE(reporter().has(QStringLiteral("🔧 Auto-repair enabled: fixing 3 issues...")));
    EXPECT_TRUE(reporter().has(QStringLiteral("🔧 Repaired: Local changes newer than remote")));
    EXPECT_TRUE(reporter().has(QStringLiteral("🔧 Repaired: Tenant exists locally but not on server")));
    EXPECT_TRUE(reporter().has(QStringLiteral("✅ Repaired 3 of 3 issues")));
    // The repairs are queued upserts of the local rows, nothing is sent.
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST tenants/later"), QStringLiteral("POST tenants/remote-untimed"),
            QStringLiteral("POST tenants/missing")}));
    EXPECT_TRUE(transport().requests(QStringLiteral("POST"), QStringLiteral("/rest/v1")).empty());

    transport().clear();
    EXPECT_EQ(issueLines(detect()),
        (QStringList {QStringLiteral(
                          "[IntegrityIssueType.queueMismatch] Tenant/later: Local changes newer than remote"),
            QStringLiteral(
                "[IntegrityIssueType.queueMismatch] Tenant/remote-untimed: Local changes newer than remote"),
            QStringLiteral("[IntegrityIssueType.missingFromRemote] Tenant/missing: Tenant exists locally but "
                           "not on server")}));

    // A second check finds the upserts already queued and writes nothing again.
    (void)runTask(engine().checkDataIntegrity(userId()));
    ASSERT_EQ(queueRows().size(), 3u);
    for (const store::HttpJobRow &row : queueRows())
        EXPECT_EQ(row.attempts, 1) << row.url.toStdString();
}

TEST_F(SyncIntegrity, RecordsOfAnUnreadableBackendChunkAreRaisedAsMissingAndQueuedAgain)
{
    storeLocalOnly(property(QStringLiteral("p-1")));
    seedRemoteModels(
        QStringLiteral("properties"), std::vector<store::Property> {property(QStringLiteral("p-1"))});
    storeLocalOnly(tenant(QStringLiteral("t-1")));
    storeLocalOnly(tenant(QStringLiteral("t-2")));
    addFault(
        QStringLiteral("tenants"), QStringLiteral("GET"), 500, {}, QStringLiteral("database unavailable"));

    const IntegrityCheckResult result = check();

    EXPECT_EQ(issueLines(result.issues),
        (QStringList {
            QStringLiteral("[IntegrityIssueType.missingFromRemote] Tenant/t-1: Tenant exists locally "
                           "but not on server"),
            QStringLiteral(
                "[IntegrityIssueType.missingFromRemote] Tenant/t-2: Tenant exists locally but not on "
                "server")}));
    // Only the property was compared with an answer.
    EXPECT_EQ(result.entityCount, 1);
    EXPECT_TRUE(reporter().has(QStringLiteral(
        "⚠️ Failed to fetch remote batch for tenants: BackendError(500, XX000): database unavailable")));
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST tenants/t-1"), QStringLiteral("POST tenants/t-2")}));
}

TEST_F(SyncIntegrity, ComparesOnlyTheUsersRecordsAndThoseOfGrantedProperties)
{
    const QString other = QStringLiteral("other-owner");
    auto ofOther = [&](auto model) {
        model.userId = other;
        return model;
    };
    storeLocalOnly(property(QStringLiteral("p-own")));
    storeLocalOnly(ofOther(property(QStringLiteral("p-shared"))));
    storeLocalOnly(ofOther(property(QStringLiteral("p-foreign"))));
    storeLocalOnly(grant(QStringLiteral("g-1"), QStringLiteral("p-shared")));
    store::UserPropertyAccess foreignGrant = grant(QStringLiteral("g-other"), QStringLiteral("p-foreign"));
    foreignGrant.userId = other;
    storeLocalOnly(foreignGrant);
    storeLocalOnly(tenant(QStringLiteral("t-own")));
    storeLocalOnly(ofOther(tenant(QStringLiteral("t-shared"), QStringLiteral("p-shared"))));
    storeLocalOnly(ofOther(tenant(QStringLiteral("t-foreign"))));
    storeLocalOnly(contract(QStringLiteral("c-own"), QStringLiteral("t-own"), QStringLiteral("p-own")));
    storeLocalOnly(ofOther(
        contract(QStringLiteral("c-foreign"), QStringLiteral("t-foreign"), QStringLiteral("p-foreign"))));
    storeLocalOnly(ofOther(agreement(QStringLiteral("a-own"), QStringLiteral("c-own"))));
    storeLocalOnly(agreement(QStringLiteral("a-foreign"), QStringLiteral("c-foreign")));
    storeLocalOnly(ofOther(payment(QStringLiteral("pay-by-agreement"), QStringLiteral("a-own"))));
    store::Payment byProperty = ofOther(payment(QStringLiteral("pay-by-property"), QStringLiteral("a-none")));
    byProperty.propertyId = QStringLiteral("p-shared");
    storeLocalOnly(byProperty);
    storeLocalOnly(payment(QStringLiteral("pay-foreign"), QStringLiteral("a-foreign")));
    storeLocalOnly(propertyLog(QStringLiteral("log-1"), QStringLiteral("p-own")));

    const std::vector<IntegrityIssue> issues = detect();

    QStringList found;
    for (const IntegrityIssue &issue : issues) {
        EXPECT_EQ(issue.kind, IntegrityIssueType::missingFromRemote);
        found.append(issue.entityType + QLatin1Char('/') + issue.entityId);
    }
    EXPECT_EQ(found,
        (QStringList {QStringLiteral("Property/p-own"), QStringLiteral("Property/p-shared"),
            QStringLiteral("Tenant/t-own"), QStringLiteral("Tenant/t-shared"),
            QStringLiteral("Contract/c-own"), QStringLiteral("Agreement/a-own"),
            QStringLiteral("Payment/pay-by-agreement"), QStringLiteral("Payment/pay-by-property"),
            QStringLiteral("UserPropertyAccess/g-1")}));
    EXPECT_EQ(readKeys(QStringLiteral("properties")),
        std::vector<QStringList> {(QStringList {QStringLiteral("p-own"), QStringLiteral("p-shared")})});
    // Property logs are not compared.
    EXPECT_TRUE(transport().tableRequests(QStringLiteral("GET"), QStringLiteral("property_logs")).empty());
    EXPECT_EQ(check().entityCount, 9);
}

// The check reads only the fields it compares: a stored row whose compared field cannot be read is
// left out and logged, as a read of whole records leaves it out; the others are compared as stored.
TEST_F(SyncIntegrity, StoredRowsWhoseComparedFieldsCannotBeReadAreLeftOut)
{
    storeLocalOnly(tenant(QStringLiteral("t-good")));
    storeLocalOnly(tenant(QStringLiteral("t-bad")));
    storeLocalOnly(property(QStringLiteral("p-bad")));
    const QString tenantTable = store::localAdapterFor<store::Tenant>().localTableName();
    store().database().exec(
        QStringLiteral("UPDATE \"%1\" SET user_id = X'00' WHERE tenant_id = 't-bad'").arg(tenantTable));
    const QString propertyTable = store::localAdapterFor<store::Property>().localTableName();
    store().database().exec(
        QStringLiteral("UPDATE \"%1\" SET parent_id = X'01' WHERE property_id = 'p-bad'").arg(propertyTable));

    EXPECT_EQ(issueLines(detect()),
        QStringList {QStringLiteral("[IntegrityIssueType.missingFromRemote] Tenant/t-good: Tenant exists "
                                    "locally but not on server")});
    EXPECT_EQ(readKeys(QStringLiteral("tenants")),
        std::vector<QStringList> {QStringList {QStringLiteral("t-good")}});
    EXPECT_TRUE(transport().tableRequests(QStringLiteral("GET"), QStringLiteral("properties")).empty());
    EXPECT_EQ(
        reporter().containing(QStringLiteral("Skipped a stored Tenant row that cannot be read")).size(), 1);
    EXPECT_EQ(
        reporter().containing(QStringLiteral("Skipped a stored Property row that cannot be read")).size(), 1);
}

TEST_F(SyncIntegrity, BackendIsOpenedForReadsOnlyAndClosedAgainEvenOnFailure)
{
    storeLocalOnly(tenant(QStringLiteral("t-1")));
    store().client().enableSyncMode();
    (void)detect();
    EXPECT_EQ(store().client().mode(), ClientMode::sync);
    store().client().disableRequests();

    (void)detect();
    EXPECT_EQ(store().client().mode(), ClientMode::offlineFirst);
    // The reads went out although the client rests offline-first.
    EXPECT_EQ(transport().tableRequests(QStringLiteral("GET"), QStringLiteral("tenants")).size(), 2u);

    store().database().exec(QStringLiteral("DROP TABLE \"%1\"")
                                .arg(store::localAdapterFor<store::UserPropertyAccess>().localTableName()));
    EXPECT_ANY_THROW(runTask(engine().checkDataIntegrity(userId())));
    EXPECT_EQ(store().client().mode(), ClientMode::offlineFirst);
    EXPECT_TRUE(reporter().has(QStringLiteral("❌ Integrity check failed: ")));
}

TEST_F(SyncIntegrity, OrphanedPropertiesAreReportedNotRepaired)
{
    storeLocalOnly(property(QStringLiteral("p-root")));
    storeLocalOnly(property(QStringLiteral("p-child"), QStringLiteral("p-root")));
    storeLocalOnly(property(QStringLiteral("p-orphan"), QStringLiteral("p-gone")));

    const IntegrityCheckResult result = check();

    std::vector<IntegrityIssue> orphans = result.issues;
    std::erase_if(
        orphans, [](const IntegrityIssue &issue) { return issue.kind != IntegrityIssueType::orphanedChild; });
    EXPECT_EQ(issueLines(orphans),
        QStringList {QStringLiteral(
            "[IntegrityIssueType.orphanedChild] Property/p-orphan: References non-existent parent: p-gone")});
    EXPECT_TRUE(reporter().has(
        QStringLiteral("⚠️ Cannot auto-repair orphaned child: References non-existent parent: p-gone")));
    // The properties the backend lacks are queued again, but not the orphan: its upload would wait
    // for the parent for good. Neither of its issues is counted as repaired.
    EXPECT_EQ(result.issueCount, 4);
    EXPECT_TRUE(reporter().has(QStringLiteral("✅ Repaired 2 of 4 issues")));
    EXPECT_TRUE(reporter().has(
        QStringLiteral("⚠️ Not queued again: Property/p-orphan references non-existent parent p-gone")));
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST properties/p-root"), QStringLiteral("POST properties/p-child")}));

    // Once the parent is stored, the next check queues the child.
    storeLocalOnly(property(QStringLiteral("p-gone")));
    (void)check();
    EXPECT_TRUE(queueSummary().contains(QStringLiteral("POST properties/p-orphan")));
}

// A local row that the backend answers without is a lost upload only when it is not the backend's own
// copy: a refreshed row, or one an earlier check found there, unchanged since, was deleted elsewhere
// and must not come back. A local change since, or a chunk the backend did not answer, is queued.
TEST_F(SyncIntegrity, CopiesOfBackendRowsDeletedElsewhereAreNotQueuedAgain)
{
    store().upsertRemoteCopy(tenant(QStringLiteral("t-refreshed")));
    store::Tenant changed = tenant(QStringLiteral("t-changed-since"));
    store().upsertRemoteCopy(changed);
    changed.updatedAt = changed.updatedAt->addMicroseconds(1000);
    storeLocalOnly(changed);
    storeLocalOnly(tenant(QStringLiteral("t-never-seen")));
    storeLocalOnly(tenant(QStringLiteral("t-seen-by-check")));
    seedRemoteModels(
        QStringLiteral("tenants"), std::vector<store::Tenant> {tenant(QStringLiteral("t-seen-by-check"))});

    EXPECT_EQ(issueLines(check().issues),
        (QStringList {QStringLiteral("[IntegrityIssueType.missingFromRemote] Tenant/t-changed-since: Tenant "
                                     "exists locally but not on server"),
            QStringLiteral(
                "[IntegrityIssueType.missingFromRemote] Tenant/t-never-seen: Tenant exists locally but not "
                "on server")}));
    EXPECT_EQ(queueSummary(),
        (QStringList {
            QStringLiteral("POST tenants/t-changed-since"), QStringLiteral("POST tenants/t-never-seen")}));
    EXPECT_TRUE(reporter().has(QStringLiteral("🗑️ Tenant/t-refreshed was deleted on the server; its "
                                              "unchanged local copy is not uploaded again")));

    // Another instance deletes the row the check has seen.
    (void)runTask(mainClient()
                      .from(QStringLiteral("tenants"))
                      .eq(QStringLiteral("tenant_id"), QStringLiteral("t-seen-by-check"))
                      .remove());
    runTask(store().clearPendingOperations());
    EXPECT_EQ(check().issueCount, 2);
    EXPECT_FALSE(queueSummary().contains(QStringLiteral("POST tenants/t-seen-by-check")));

    // Unanswered, every record counts as missing, copies included.
    addFault(
        QStringLiteral("tenants"), QStringLiteral("GET"), 500, {}, QStringLiteral("database unavailable"));
    EXPECT_EQ(check().issueCount, 4);
    EXPECT_TRUE(queueSummary().contains(QStringLiteral("POST tenants/t-refreshed")));
}

TEST_F(SyncIntegrity, RepairsWriteEveryStoredKindAndCountOnlyWhatWasDone)
{
    storeLocalOnly(grant(QStringLiteral("g-1"), QStringLiteral("p-1")));
    storeLocalOnly(propertyLog(QStringLiteral("log-1"), QStringLiteral("p-1")));
    storeLocalOnly(payment(QStringLiteral("pay-1"), QStringLiteral("a-1")));
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-del"));
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-other"));
    queueRaw(QStringLiteral("POST"), QStringLiteral("/rest/v1/tenants?tenant_id=eq.t-del"), "{}");

    const std::vector<IntegrityIssue> issues {
        {QStringLiteral("UserPropertyAccess"), QStringLiteral("g-1"), IntegrityIssueType::missingFromRemote,
            QStringLiteral("a")},
        {QStringLiteral("PropertyLog"), QStringLiteral("log-1"), IntegrityIssueType::queueMismatch,
            QStringLiteral("b")},
        {QStringLiteral("Payment"), QStringLiteral("pay-1"), IntegrityIssueType::queueMismatch,
            QStringLiteral("c")},
        {QStringLiteral("Tenant"), QStringLiteral("not-stored"), IntegrityIssueType::missingFromRemote,
            QStringLiteral("d")},
        {QStringLiteral("Unknown"), QStringLiteral("unknown"), IntegrityIssueType::queueMismatch,
            QStringLiteral("e")},
        {QStringLiteral("Tenant"), QStringLiteral("t-del"), IntegrityIssueType::staleDeletion,
            QStringLiteral("f")},
    };
    runTask(passes().integrity.repairIntegrityIssues(issues));

    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("DELETE tenants/t-other"), QStringLiteral("POST tenants/t-del"),
            QStringLiteral("POST user_property_access/g-1"), QStringLiteral("POST property_logs/log-1"),
            QStringLiteral("POST lease_payments/pay-1")}));
    EXPECT_TRUE(reporter().has(QStringLiteral("🗑️ Removed stale DELETE for Tenant/t-del")));
    EXPECT_TRUE(reporter().has(QStringLiteral("✅ Repaired 4 of 6 issues")));
    EXPECT_TRUE(transport().sent.empty());
}

TEST_F(SyncIntegrity, RepairsThatGiveWayQueueEachRecordAsStoredAfterTheTurn)
{
    store::SyncEngineSettings settings = testSettings();
    // A turn of the event loop before every repair.
    settings.turnAfter = 0ms;
    rebuildEngine(core::Clock::system(), settings);
    storeLocalOnly(tenant(QStringLiteral("t-1")));
    storeLocalOnly(tenant(QStringLiteral("t-2")));
    const std::vector<IntegrityIssue> issues {
        {QStringLiteral("Tenant"), QStringLiteral("t-1"), IntegrityIssueType::missingFromRemote,
            QStringLiteral("a")},
        {QStringLiteral("Tenant"), QStringLiteral("t-2"), IntegrityIssueType::missingFromRemote,
            QStringLiteral("b")},
    };
    int turns = 0;
    QTimer ticker;
    ticker.setInterval(0);
    // Once the first record is queued again, the second is edited.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (++turns == 2) {
            store::Tenant renamed = tenant(QStringLiteral("t-2"));
            renamed.tenantFirstName = QStringLiteral("Renamed meanwhile");
            storeLocalOnly(renamed);
        }
    });
    ticker.start();
    runTask(passes().integrity.repairIntegrityIssues(issues));
    ticker.stop();

    EXPECT_GE(turns, 2);
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST tenants/t-1"), QStringLiteral("POST tenants/t-2")}));
    const std::vector<store::HttpJobRow> rows = queueRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[1].body.contains(QStringLiteral("Renamed meanwhile"))) << rows[1].body.toStdString();
    EXPECT_TRUE(reporter().has(QStringLiteral("✅ Repaired 2 of 2 issues")));
}

TEST_F(SyncIntegrity, AReconciliationThatGivesWayLeavesTheListingOfAQueueWrittenMeanwhile)
{
    store::SyncEngineSettings settings = testSettings();
    // A turn of the event loop between any two lookups.
    settings.turnAfter = 0ms;
    rebuildEngine(core::Clock::system(), settings);
    for (const char *id : {"t-1", "t-2", "t-3"})
        storeLocally(tenant(QString::fromLatin1(id)));
    queueRaw(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/tenants?tenant_id=eq.gone"), "{}");
    struct Case {
        const char *name;
        bool writeDuringATurn;
    };
    for (const Case c :
        {Case {"nothing written meanwhile", false}, Case {"a tenant stored meanwhile", true}}) {
        int turns = 0;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (++turns == 1 && c.writeDuringATurn)
                storeLocally(tenant(QStringLiteral("t-new")));
        });
        ticker.start();
        store::SyncRun &run = passes().run;
        run.begin(std::make_shared<store::RunStop>(store::RunStop {userId()}));
        runTask(passes().integrity.reconcileQueueWithLocalState());
        ticker.stop();

        EXPECT_GE(turns, 2) << c.name;
        EXPECT_FALSE(queueSummary().contains(QStringLiteral("PATCH tenants/gone"))) << c.name;
        store::SyncBatch expected = store::syncBatchOf(store().queue(), store().baseUrl());
        for (SyncOperation &operation : expected) {
            operation.request.headers.clear();
            operation.request.body.clear();
        }
        EXPECT_EQ(runTask(run.queuedBatch()), expected) << c.name;
        EXPECT_EQ(expected.size(), c.writeDuringATurn ? 4u : 3u) << c.name;
        run.end();
    }
}

TEST_F(SyncIntegrity, AListingReadInSlicesSeesTheQueueAsWrittenDuringItsTurns)
{
    store::SyncEngineSettings settings = testSettings();
    // One row per read of the listing and a turn of the event loop after each.
    settings.turnAfter = 0ms;
    settings.queueListingSlice = 1;
    rebuildEngine(core::Clock::system(), settings);
    struct Case {
        const char *name;
        // Run during the first turn, after the listing's first slice.
        std::function<void()> write;
        std::size_t queued;
    };
    const std::vector<Case> cases {
        {"nothing written meanwhile", [] {}, 4},
        {"a listed row removed", [this] { (void)store().queue().remove(queueRows().front().id); }, 3},
        {"a tenant stored", [this] { storeLocally(tenant(QStringLiteral("t-new"))); }, 5},
    };
    for (const Case &c : cases) {
        (void)store().queue().removeAll([this] {
            std::vector<qint64> ids;
            for (const store::HttpJobRow &row : queueRows())
                ids.push_back(row.id);
            return ids;
        }());
        queueDelete(QStringLiteral("tenants"), QStringLiteral("t-del"));
        for (const char *id : {"t-1", "t-2", "t-3"})
            storeLocally(tenant(QString::fromLatin1(id)));
        int turns = 0;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (++turns == 1)
                c.write();
        });
        ticker.start();
        store::SyncRun &run = passes().run;
        run.begin(std::make_shared<store::RunStop>(store::RunStop {userId()}));
        runTask(passes().integrity.reconcileQueueWithLocalState());
        ticker.stop();

        EXPECT_GE(turns, 4) << c.name;
        store::SyncBatch expected = store::syncBatchOf(store().queue(), store().baseUrl());
        for (SyncOperation &operation : expected) {
            operation.request.headers.clear();
            operation.request.body.clear();
        }
        EXPECT_EQ(runTask(run.queuedBatch()), expected) << c.name;
        EXPECT_EQ(expected.size(), c.queued) << c.name;
        run.end();
    }
}
