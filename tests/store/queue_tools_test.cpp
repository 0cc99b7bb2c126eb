#include "core/app_exception.h"
#include "core/async_lock.h"
#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/database.h"
#include "core/json_utils.h"
#include "core/local_crash_reporter.h"
#include "store/backend_client.h"
#include "store/http_jobs_queue.h"
#include "store/models/agreement.h"
#include "store/models/backup_data.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/property_log.h"
#include "store/models/tenant.h"
#include "store/models/user_property_access.h"
#include "store/network_http_transport.h"
#include "store/queued_request_url.h"
#include "store/vadar_repository.h"

#include "store/store_test_helpers.h"
#include "support/commit_turn_watch.h"
#include "support/event_loop.h"
#include "support/printers.h"
#include "support/stand_in_backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using store::Agreement;
using store::BackendClient;
using store::ClientMode;
using store::Contract;
using store::HttpJobRow;
using store::HttpRequest;
using store::HttpResponse;
using store::HttpTransport;
using store::Payment;
using store::Property;
using store::PropertyLog;
using store::Tenant;
using store::UserPropertyAccess;
using store::VadarRepository;
using storetest::propertyIds;
using storetest::ReporterScope;

namespace {

const QString publicKey = QStringLiteral("queue-tools-key");

// A trail long enough for every test here.
core::LocalCrashReporterOptions longTrail()
{
    core::LocalCrashReporterOptions options;
    options.capacity = 2000;
    options.maxBreadcrumbs = 2000;
    return options;
}

// Sends through the network and keeps what went out, with the store client's mode at that moment.
class RecordingTransport final : public HttpTransport {
public:
    // Records the request before passing it on, so a request that fails in the network is listed
    // too. One entry goes into each vector per call, which keeps sent[i] and modes[i] about the
    // same request.
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        sent.push_back(request.url);
        // The mode is read before the wait for the answer, because the tool under test may have
        // closed the client again by the time the answer is in. Without a probe the entry is
        // offlineFirst.
        modes.push_back(modeProbe ? modeProbe() : ClientMode::offlineFirst);
        // Holding the inner task in a named local keeps it in this coroutine's frame until the
        // answer has arrived.
        const QCoro::Task<HttpResponse> answer = m_inner.send(std::move(request));
        co_return co_await answer;
    }

    std::vector<QUrl> sent;
    std::vector<ClientMode> modes;
    // Set at the end of SetUp, since it reads the mode from m_store, which does not exist before
    // then.
    std::function<ClientMode()> modeProbe;

private:
    store::NetworkHttpTransport m_inner;
};

// The store's own transport: keeps what it was asked to send and answers nothing.
class RefusingTransport final : public HttpTransport {
public:
    // Completes without waiting for anything. The whole request is kept, not just its URL, so a
    // test can look at the headers the client added before handing it over.
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        sent.push_back(request);
        co_return HttpResponse::failed(QStringLiteral("refused"));
    }

    std::vector<HttpRequest> sent;
};

// Wraps the lock's awaiter in a task so that runTask can drive it from a plain test body. The
// guard it returns holds the lock, and the test decides when to release it.
QCoro::Task<core::AsyncLock::Guard> takeLock(core::AsyncLock *lock)
{
    core::AsyncLock::Awaiter acquire = lock->acquire();
    co_return co_await std::move(acquire);
}

// Sets the flag after the inner task has finished. If that task throws, the exception passes
// through and the flag stays false. The bool is used through a pointer, so it must outlive the
// task.
QCoro::Task<> markDone(QCoro::Task<> task, bool *done)
{
    co_await task;
    *done = true;
}

// Without a parent id the property is a root of the hierarchy. The name is derived from the id,
// \"p-1\" giving \"Unit p-1\", so a test that needs a recognisable edit sets its own name
// afterwards.
Property property(const QString &id, const QString &userId, std::optional<QString> parentId = std::nullopt)
{
    Property p;
    p.propertyId = id;
    p.userId = userId;
    p.parentId = std::move(parentId);
    p.propertyName = QStringLiteral("Unit ") + id;
    return p;
}

Tenant tenant(const QString &id, const QString &userId, const QString &propertyId)
{
    Tenant t;
    t.tenantId = id;
    t.userId = userId;
    t.propertyId = propertyId;
    t.tenantFirstName = QStringLiteral("Meron");
    return t;
}

Contract contract(const QString &id, const QString &userId, const QString &propertyId)
{
    Contract c;
    c.contractId = id;
    c.userId = userId;
    c.propertyId = propertyId;
    return c;
}

Agreement agreement(const QString &id, const QString &contractId, const QString &userId)
{
    Agreement a;
    a.agreementId = id;
    a.contractId = contractId;
    a.userId = userId;
    return a;
}

// A payment names both its agreement and its property. The requeue tests use that to show a
// payment being found through its property when the agreement is not stored.
Payment payment(
    const QString &id, const QString &agreementId, const QString &userId, const QString &propertyId)
{
    Payment p;
    p.paymentId = id;
    p.agreementId = agreementId;
    p.userId = userId;
    p.propertyId = propertyId;
    return p;
}

// A log is given no user id here, so what ties it to a user is its property. That is why the
// requeue tests expect logs to follow the property grants.
PropertyLog propertyLog(const QString &id, const QString &propertyId)
{
    PropertyLog log;
    log.logId = id;
    log.propertyId = propertyId;
    return log;
}

// "METHOD table/id" of a queued row.
QString describe(const HttpJobRow &row)
{
    // A URL from which no table can be read gives \"METHOD ?\" instead of failing, so a bad row
    // shows up in the compared list as a readable difference.
    const std::optional<QString> table = store::requestTableName(row.url);
    if (!table)
        return row.requestMethod + QStringLiteral(" ?");
    // The column that holds the id depends on the table, property_id for properties and
    // contract_id for lease_contracts, so the table has to be known first. A URL without that
    // column gives \"?\" as its id.
    const std::optional<QString> id = store::requestKeyValue(QUrl(row.url), store::keyColumnForTable(*table));
    return row.requestMethod + QLatin1Char(' ') + *table + QLatin1Char('/')
        + id.value_or(QStringLiteral("?"));
}

// Keeps the order of the rows, so comparing with an expected list checks the queue's order as well
// as its contents.
std::vector<QString> describeAll(const std::vector<HttpJobRow> &rows)
{
    std::vector<QString> texts;
    for (const HttpJobRow &row : rows)
        texts.push_back(describe(row));
    return texts;
}

// Takes a copy and sorts it by row id. New rows get rising ids, so this shows the order in which a
// restore inserted them, whatever created_at values they brought from the file.
std::vector<HttpJobRow> byId(std::vector<HttpJobRow> rows)
{
    std::sort(rows.begin(), rows.end(), [](const HttpJobRow &a, const HttpJobRow &b) { return a.id < b.id; });
    return rows;
}

// A migrated store in a temporary folder beside a running stand-in backend; the main backend
// client talks to the backend, the store's own client never sends.
class QueueToolsTest : public ::testing::Test {
protected:
    // Builds the pieces in the order they depend on each other: folders, backend, main client,
    // then the store that is given that client. A fatal assertion in here makes gtest skip the
    // test body, so tests may use m_store without checking it.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_backendDir.isValid());
        m_server = std::make_unique<backend::BackendServer>(
            standInOptions(m_backendDir.path(), publicKey.toUtf8(), "queue-tools-secret-queue-tools-secret"));
        ASSERT_TRUE(m_server->start());
        // Read once the server is running and then used for both clients and by rest(), so URLs
        // written by hand in a test have the same scheme, host and port as those the store queues.
        m_baseUrl = standInUrl(*m_server);
        m_main = std::make_shared<BackendClient>(
            m_mainTransport, store::BackendSettings {m_baseUrl, publicKey, 10s});

        store::StoreSettings settings;
        settings.backendBaseUrl = m_baseUrl;
        settings.publicKey = publicKey;
        settings.storeFolder = m_dir.filePath(QStringLiteral("store"));
        // The folder is named but not created here. Some tests depend on that: they put a plain
        // file at this path to make writing fail, or check that a refused id did not bring the
        // folder into being.
        settings.quarantineFolder = quarantineFolder();
        settings.transport = m_storeTransport;
        settings.mainClient = m_main;
        settings.clock = &m_clock;
        core::Result<std::unique_ptr<VadarRepository>> created = VadarRepository::create(settings);
        ASSERT_TRUE(created.has_value()) << created.error().customErrorMessage.toStdString();
        m_store = std::move(*created);
        m_store->initialize();
        m_mainTransport.modeProbe = [this] { return m_store->client().mode(); };
    }

    QString quarantineFolder() const { return m_dir.filePath(QStringLiteral("quarantine")); }
    QString quarantineFile(const QString &userId) const
    {
        return QDir(quarantineFolder()).filePath(userId + QStringLiteral(".json"));
    }
    // Appends the text as it stands, so the caller encodes special characters: an id with a comma
    // is written p%2Codd. For example, rest(\"properties\") gives the base URL followed by
    // /rest/v1/properties.
    QString rest(const QString &pathAndQuery) const
    {
        return m_baseUrl + QStringLiteral("/rest/v1/") + pathAndQuery;
    }

    // Creates the parent folder first, which is why a test can write a quarantine file before the
    // store has made its folder. Called with the folder's own path, it leaves a plain file where
    // the folder would go.
    void writeFile(const QString &path, const QByteArray &content)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A missing file reads as empty bytes, so comparing the result with non-empty expected content
    // also proves that the file is there.
    QByteArray readFile(const QString &path) const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A landlord signed in on the main client.
    QString signUp(const QString &email = QStringLiteral("landlord@example.com"))
    {
        const store::AuthResponse answer = runTask(m_main->signUp(email, QStringLiteral("Secret-pass-1")));
        return answer.session ? answer.session->user.id : QString();
    }
    // Sets a session without asking the backend, with a made-up token. That is enough for tools
    // that just need to know who is signed in; tests that need answers about stored rows use
    // signUp instead.
    void signInAs(const QString &userId)
    {
        store::AuthSession session;
        session.accessToken = QStringLiteral("not-a-real-token");
        session.user.id = userId;
        m_main->setSession(session);
    }
    // Three chunks of the user's properties p-0 … p-1199, each with its upsert queued; the user
    // signed in.
    void seedSignedInPortfolio(const QString &userId)
    {
        // With chunks of 500 records the 1200 properties make chunks of 500, 500 and 200: p-0 to
        // p-499, p-500 to p-999 and p-1000 to p-1199. The requeue tests below rely on these
        // borders.
        std::vector<Property> many;
        for (int i = 0; i < 1200; ++i)
            many.push_back(property(QStringLiteral("p-%1").arg(i), userId));
        (void)m_store->upsertBatch(many);
        signInAs(userId);
    }
    // Travels through the recording transport like any other request of the main client, so a test
    // that counts requests clears the recording after its setup.
    void upsertRemote(const QString &table, core::OrderedJson rows)
    {
        runTask(m_main->from(table).upsert(rows));
    }

    // Members are destroyed in reverse order of declaration. The store goes first, while its
    // clock, transports, client and server still exist, and the temporary folders are removed
    // last, after the files in them are closed. A new member the store uses belongs above m_store.
    QTemporaryDir m_dir;
    QTemporaryDir m_backendDir;
    ReporterScope m_reporter {longTrail()};
    // Rows take their times from this clock. Tests advance it by a second between writes where the
    // rows must have different times and so a definite order.
    core::FakeClock m_clock {core::DateTime::utc(2026, 11, 2, 9, 30)};
    std::unique_ptr<backend::BackendServer> m_server;
    QString m_baseUrl;
    RecordingTransport m_mainTransport;
    // Shared with the store settings. The fixture keeps its own share so a test can read what the
    // store's client tried to send.
    std::shared_ptr<RefusingTransport> m_storeTransport = std::make_shared<RefusingTransport>();
    std::shared_ptr<BackendClient> m_main;
    std::unique_ptr<VadarRepository> m_store;
};

// One quarantined row with every column.
core::OrderedJson jobRow(qint64 id, const QString &method, const QString &url, qint64 createdAt)
{
    // updated_at is created_at plus 7, so a restore that mixed up the two columns would be
    // noticed: a row made with 1 must come back with createdAt 1 and updatedAt 8. The attempts of
    // 2 likewise differ from the 1 of a freshly queued row.
    return {
        {"id", id},
        {"attempts", 2},
        {"body", "{\"note\":\"offline edit\"}"},
        {"encoding", "utf-8"},
        {"headers", "{\"Prefer\":\"resolution=merge-duplicates\"}"},
        {"locked", 0},
        {"request_method", core::toStdString(method)},
        {"updated_at", createdAt + 7},
        {"url", core::toStdString(url)},
        {"created_at", createdAt},
    };
}

using QueueTools = QueueToolsTest;

TEST_F(QueueTools, CountAndClearCoverEveryQueuedRow)
{
    EXPECT_EQ(runTask(m_store->getPendingOperationsCount()), 0);
    const Property stored = m_store->upsert(property(QStringLiteral("p-1"), QStringLiteral("u1")));
    (void)m_store->upsert(property(QStringLiteral("p-2"), QStringLiteral("u1")));
    m_store->remove(stored);
    // Two upserts and one delete make three rows: the delete of p-1 is queued behind its upsert
    // and does not replace it.
    EXPECT_EQ(runTask(m_store->getPendingOperationsCount()), 3);

    runTask(m_store->clearPendingOperations());

    EXPECT_EQ(runTask(m_store->getPendingOperationsCount()), 0);
    // The local rows are not the queue's business.
    EXPECT_EQ(propertyIds(m_store->get<Property>()), (std::vector<QString> {"p-2"}));
}

TEST_F(QueueTools, MainClientSessionSignsTheStoreRequests)
{
    EXPECT_EQ(m_store->mainClient(), m_main.get());
    signInAs(QStringLiteral("u1"));
    // The client is opened for remote reading for this one request and closed again afterwards, as
    // the tools do around their own reads.
    m_store->client().enableRemoteReadMode();
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.url = QUrl(rest(QStringLiteral("properties")));

    (void)runTask(m_store->client().send(request));
    m_store->client().disableRequests();

    ASSERT_EQ(m_storeTransport->sent.size(), 1u);
    const store::HttpHeaders &headers = m_storeTransport->sent.front().headers;
    // The transport refuses the request, yet it receives it with the headers complete, so the
    // token of the main client's session must already be among them. This ties the store's
    // requests to whoever is signed in on the main client.
    EXPECT_NE(std::find(headers.begin(), headers.end(),
                  std::pair {QStringLiteral("Authorization"), QStringLiteral("Bearer not-a-real-token")}),
        headers.end());
}

TEST_F(QueueTools, TableNamesOfTheSyncedModels)
{
    EXPECT_EQ(store::syncedRemoteTable<Property>(), QStringLiteral("properties"));
    EXPECT_EQ(store::syncedRemoteTable<PropertyLog>(), QStringLiteral("property_logs"));
    EXPECT_EQ(store::syncedRemoteTable<Tenant>(), QStringLiteral("tenants"));
    EXPECT_EQ(store::syncedRemoteTable<UserPropertyAccess>(), QStringLiteral("user_property_access"));
    EXPECT_EQ(store::syncedRemoteTable<Contract>(), QStringLiteral("lease_contracts"));
    EXPECT_EQ(store::syncedRemoteTable<Agreement>(), QStringLiteral("lease_agreements"));
    EXPECT_EQ(store::syncedRemoteTable<Payment>(), QStringLiteral("lease_payments"));
    // A model that is not synced has no remote table and gives nullopt. Code that works by table,
    // such as the cancelling of deletes, must be ready for that.
    EXPECT_EQ(store::syncedRemoteTable<store::BackupData>(), std::nullopt);
}

// Each of these would race a sync run over the same queue rows.
TEST_F(QueueTools, ToolsThatRewriteTheQueueWaitForTheSyncLock)
{
    // The restore and the requeue both need u1 to be signed in. With the parked file below, the
    // restore also has a row to bring back, so it has real work to hold up.
    signInAs(QStringLiteral("u1"));
    (void)m_store->upsert(property(QStringLiteral("p-1"), QStringLiteral("u1")));
    writeFile(quarantineFile(QStringLiteral("u1")),
        core::dumpCompact(
            core::OrderedJson::array({jobRow(1, "POST", rest("properties?property_id=eq.p-9"), 5)}))
            .toUtf8());

    struct Case {
        const char *name;
        std::function<QCoro::Task<>()> start;
    };
    // The cases share one store and run in this order, each on the queue the one before left
    // behind. That is why the rows are noted anew for every case instead of once.
    const std::vector<Case> cases = {
        {"clear", [this] { return m_store->clearPendingOperations(); }},
        {"quarantine", [this] { return m_store->quarantineAndClearQueue(QStringLiteral("u2")); }},
        {"restore", [this] { return m_store->restoreQuarantinedQueue(QStringLiteral("u1")); }},
        {"requeue", [this]() -> QCoro::Task<> { (void)co_await m_store->requeueAllLocalData(); }},
    };
    for (const Case &c : cases) {
        // The test holds the lock before the tool starts, standing in for a sync run that is under
        // way.
        core::AsyncLock::Guard held = runTask(takeLock(&m_store->syncLock));
        const std::vector<HttpJobRow> before = m_store->queue().rows();
        bool done = false;
        QCoro::Task<> running = markDone(c.start(), &done);
        // Lets the event loop handle what is pending, so a tool that did not wait for the lock
        // would have the chance to change the queue and be caught by the checks below.
        drainEvents();
        EXPECT_FALSE(done) << c.name;
        // One waiter shows that the tool is stopped at this very lock. The unfinished flag alone
        // could also mean it was merely slow.
        EXPECT_EQ(m_store->syncLock.waiterCount(), 1) << c.name;
        EXPECT_EQ(m_store->queue().rows(), before) << c.name;

        held.release();
        EXPECT_TRUE(waitUntil([&done] { return done; })) << c.name;
        // The tool must give the lock back when it ends, or the next case, and in the application
        // the next sync, could not take it.
        EXPECT_FALSE(m_store->syncLock.isLocked()) << c.name;
    }
}

using Quarantine = QueueToolsTest;

TEST_F(Quarantine, ParksTheQueueInTheUsersFileAndRestoresItWithNewIds)
{
    for (const char *id : {"p-1", "p-2", "p-3"}) {
        (void)m_store->upsert(property(QString::fromLatin1(id), QStringLiteral("u1")));
        // Gives the three rows different created_at values, so the order expected in the file is
        // settled by time.
        m_clock.advance(1s);
    }
    const std::vector<HttpJobRow> queued = m_store->queue().rows();
    ASSERT_EQ(queued.size(), 3u);

    // The file is named after the id passed here, not after the user id stored in the properties,
    // which is u1.
    runTask(m_store->quarantineAndClearQueue(QStringLiteral("user-1")));

    EXPECT_EQ(m_store->queue().count(), 0);
    core::OrderedJson expected = core::OrderedJson::array();
    for (const HttpJobRow &row : queued)
        expected.push_back(row.toJson());
    // Compact, in created_at order, every column under its own name.
    EXPECT_EQ(readFile(quarantineFile(QStringLiteral("user-1"))), core::dumpCompact(expected).toUtf8());
    EXPECT_TRUE(m_reporter.hasBreadcrumb(
        QStringLiteral("✅ Successfully quarantined 3 pending requests for user user-1."),
        core::LogLevel::info));
    EXPECT_TRUE(m_reporter.hasBreadcrumb(
        QStringLiteral("Offline queue cleared for the next user."), core::LogLevel::info));
    // Only what went into the file left the queue: the local rows stay.
    EXPECT_EQ(m_store->get<Property>().size(), 3u);

    // A restore is refused unless its user is the one signed in, so the session has to be set
    // first.
    signInAs(QStringLiteral("user-1"));
    runTask(m_store->restoreQuarantinedQueue(QStringLiteral("user-1")));

    const std::vector<HttpJobRow> restored = m_store->queue().rows();
    ASSERT_EQ(restored.size(), 3u);
    for (std::size_t i = 0; i < restored.size(); ++i) {
        // Restored rows are inserted as new ones: each id is above the highest id the queue had
        // before it was parked, so no old id is used a second time.
        EXPECT_GT(restored[i].id, queued.back().id);
        // A copy is given the old id so that one comparison covers every other column. Method,
        // URL, body, headers, attempts and times must all have survived the trip through the file.
        HttpJobRow sameId = restored[i];
        sameId.id = queued[i].id;
        EXPECT_EQ(sameId, queued[i]);
    }
    EXPECT_FALSE(QFileInfo::exists(quarantineFile(QStringLiteral("user-1"))));
    // The restore also notes the user as the owner of the queue, which the clearing by the
    // quarantine had removed.
    EXPECT_EQ(m_store->queue().ownerId(), QStringLiteral("user-1"));
    EXPECT_TRUE(m_reporter.hasMessageStartingWith(
        QStringLiteral("Found quarantined queue for user user-1. Validating...")));
    EXPECT_TRUE(
        m_reporter.hasMessageStartingWith(QStringLiteral("✅ Restored 3 valid requests (discarded 0 stale)")));
    // Upserts alone need no answer from the backend.
    EXPECT_TRUE(m_mainTransport.sent.empty());
    EXPECT_EQ(m_store->client().mode(), ClientMode::offlineFirst);
}

TEST_F(Quarantine, EmptyQueueWritesNoFileAndKeepsAnOlderOne)
{
    const QByteArray older
        = core::dumpCompact(core::OrderedJson::array({jobRow(4, "POST", rest("tenants?tenant_id=eq.t"), 1)}))
              .toUtf8();
    writeFile(quarantineFile(QStringLiteral("u1")), older);

    runTask(m_store->quarantineAndClearQueue(QStringLiteral("u1")));
    // Two calls cover both situations: u1 has an older file, which must stay byte for byte, and u2
    // has none, so none may appear. An empty queue counts as cleared each time, which makes two
    // log lines.
    runTask(m_store->quarantineAndClearQueue(QStringLiteral("u2")));

    EXPECT_EQ(readFile(quarantineFile(QStringLiteral("u1"))), older);
    EXPECT_FALSE(QFileInfo::exists(quarantineFile(QStringLiteral("u2"))));
    EXPECT_EQ(m_reporter.breadcrumbCount(
                  QStringLiteral("Offline queue cleared for the next user."), core::LogLevel::info),
        2);
    EXPECT_FALSE(m_reporter.hasErrorStartingWith(QStringLiteral("FATAL")));
}

// A file still there (its restore failed or has not run yet) holds requests found nowhere else.
TEST_F(Quarantine, LaterQuarantineKeepsTheRowsOfTheUsersFileFirst)
{
    (void)m_store->upsert(property(QStringLiteral("p-1"), QStringLiteral("u1")));
    (void)m_store->upsert(property(QStringLiteral("p-2"), QStringLiteral("u1")));
    const std::vector<HttpJobRow> first = m_store->queue().rows();
    runTask(m_store->quarantineAndClearQueue(QStringLiteral("u1")));
    m_clock.advance(1s);
    (void)m_store->upsert(property(QStringLiteral("p-3"), QStringLiteral("u1")));
    // The first quarantine emptied the queue, so this list holds the row of p-3 alone.
    const std::vector<HttpJobRow> second = m_store->queue().rows();

    runTask(m_store->quarantineAndClearQueue(QStringLiteral("u1")));

    // The new file is the old rows followed by the new one. Putting the later row first would let
    // an older change be sent after a newer one.
    EXPECT_EQ(readFile(quarantineFile(QStringLiteral("u1"))),
        core::dumpCompact(
            core::OrderedJson::array({first[0].toJson(), first[1].toJson(), second[0].toJson()}))
            .toUtf8());
    EXPECT_EQ(m_store->queue().count(), 0);
    // The count covers the rows added by this call, 1, and not the 3 the file now holds.
    EXPECT_TRUE(m_reporter.hasBreadcrumb(
        QStringLiteral("✅ Successfully quarantined 1 pending requests for user u1."), core::LogLevel::info));
    // No half-written or temporary file is left beside it.
    EXPECT_EQ(QDir(quarantineFolder()).entryList(QDir::Files | QDir::Hidden),
        QStringList {QStringLiteral("u1.json")});
}

// An existing file that cannot be read must not be overwritten, nor the queue dropped.
TEST_F(Quarantine, UnreadableEarlierFileIsKeptWithTheQueue)
{
    // JSON cut off in the middle, as a broken write would leave it. The rows in it cannot be
    // merged, so the call must give up before it touches either the file or the queue.
    const QByteArray broken = "[{\"url\":";
    writeFile(quarantineFile(QStringLiteral("u1")), broken);
    (void)m_store->upsert(property(QStringLiteral("p-1"), QStringLiteral("u1")));
    const std::vector<HttpJobRow> before = m_store->queue().rows();

    runTask(m_store->quarantineAndClearQueue(QStringLiteral("u1")));

    EXPECT_EQ(readFile(quarantineFile(QStringLiteral("u1"))), broken);
    EXPECT_EQ(m_store->queue().rows(), before);
    EXPECT_TRUE(m_reporter.hasErrorStartingWith(
        QStringLiteral("FATAL: Could not write quarantine file for user u1. Aborting queue clear")));
}

TEST_F(Quarantine, UnwritableFileLeavesTheQueueUntouched)
{
    // A plain file where the folder should be.
    writeFile(quarantineFolder(), "not a folder");
    (void)m_store->upsert(property(QStringLiteral("p-1"), QStringLiteral("u1")));
    const std::vector<HttpJobRow> before = m_store->queue().rows();

    runTask(m_store->quarantineAndClearQueue(QStringLiteral("u1")));

    EXPECT_EQ(m_store->queue().rows(), before);
    EXPECT_TRUE(m_reporter.hasErrorStartingWith(
        QStringLiteral("FATAL: Could not write quarantine file for user u1. Aborting queue clear to prevent "
                       "data loss. Error: ")));
    // The line about the cleared queue must be missing as well, because the queue may be emptied
    // only once the file has been written.
    EXPECT_FALSE(m_reporter.hasBreadcrumb(
        QStringLiteral("Offline queue cleared for the next user."), core::LogLevel::info));
}

TEST_F(Quarantine, OnlyIdsThatNameAFileInsideTheFolderAreUsed)
{
    // These ids show what is allowed: letters, digits, dash, dot and underscore, up to 128
    // characters. The 129 characters in the refused list below mark the other side of that limit.
    for (const QString &id : {QStringLiteral("user-1"), QStringLiteral("a.b_C-9"),
             QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"), QString(128, QLatin1Char('x'))})
        EXPECT_TRUE(VadarRepository::isQuarantineUserId(id)) << id.toStdString();

    // A file the restore must never pick up from outside the folder.
    const QString outside = m_dir.filePath(QStringLiteral("escape.json"));
    const QByteArray outsideContent = core::dumpCompact(
        core::OrderedJson::array({jobRow(1, "POST", rest("properties?property_id=eq.p-9"), 1)}))
                                          .toUtf8();
    writeFile(outside, outsideContent);
    (void)m_store->upsert(property(QStringLiteral("p-1"), QStringLiteral("u1")));
    const std::vector<HttpJobRow> before = m_store->queue().rows();

    // The id becomes part of a file name, so \"../escape\" would lead to the file written above,
    // one level over the quarantine folder. Both kinds of slash, a leading dot, a space, letters
    // outside ASCII and the empty id are refused as well.
    const std::vector<QString> refused = {QString(), QStringLiteral(".hidden"), QStringLiteral("../escape"),
        QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("a b"), QStringLiteral("ሰላም"),
        QString(129, QLatin1Char('x'))};
    for (const QString &id : refused) {
        EXPECT_FALSE(VadarRepository::isQuarantineUserId(id)) << id.toStdString();

        // The quarantine must refuse the id before clearing anything; the queue is compared after
        // each of the two calls, so a loss is pinned to the call that caused it.
        runTask(m_store->quarantineAndClearQueue(id));
        EXPECT_EQ(m_store->queue().rows(), before) << id.toStdString();
        EXPECT_TRUE(m_reporter.hasErrorStartingWith(
            QStringLiteral("FATAL: Could not write quarantine file for user ") + id + QLatin1Char('.')))
            << id.toStdString();

        runTask(m_store->restoreQuarantinedQueue(id));
        EXPECT_EQ(m_store->queue().rows(), before) << id.toStdString();
    }
    // One error for every refused id, so no restore passed over a bad id in silence.
    EXPECT_EQ(m_reporter.errorsStartingWith(QStringLiteral("ERROR: Failed to restore quarantined queue: ")),
        qsizetype(refused.size()));
    // A refused id must not even cause the folder to be created.
    EXPECT_FALSE(QFileInfo::exists(quarantineFolder()));
    EXPECT_EQ(readFile(outside), outsideContent);
}

using Restore = QueueToolsTest;

TEST_F(Restore, KeepsUpsertsAndDropsOnlyDeletesWhoseRecordIsGone)
{
    const QString userId = signUp();
    ASSERT_FALSE(userId.isEmpty());
    const std::string owner = core::toStdString(userId);
    // The backend knows p-kept, \"p,odd\" and c-live, and has neither p-gone nor c-gone. The rows
    // carry the user's id as owner so that the signed-in user can see them.
    upsertRemote(QStringLiteral("properties"),
        core::OrderedJson::array({{{"property_id", "p-kept"}, {"user_id", owner}, {"property_name", "Kept"}},
            {{"property_id", "p,odd"}, {"user_id", owner}, {"property_name", "Odd"}}}));
    upsertRemote(QStringLiteral("lease_contracts"),
        core::OrderedJson::array({{{"contract_id", "c-live"}, {"user_id", owner}}}));

    // The rows are built complete and then lose one field each, so the missing method or URL is
    // the single reason they are dropped.
    core::OrderedJson missingMethod = jobRow(9, "POST", rest("properties?property_id=eq.p-m"), 9);
    missingMethod.erase("request_method");
    core::OrderedJson missingUrl = jobRow(11, "POST", QString(), 11);
    missingUrl.erase("url");
    // Of the 13 rows, five must survive: 1, 2, 4, 5 and 6. Deletes of missing records (3 and 7),
    // the GET (8), rows without a method or URL (9 and 11) and rows whose URL gives no table or id
    // (10, 12 and 13) make up the eight discarded ones.
    const core::OrderedJson rows = core::OrderedJson::array({
        // Synced before and edited offline: the sync uploads the current local row.
        jobRow(1, "POST", rest("properties?property_id=eq.p-kept&select=property_id"), 1),
        jobRow(2, "DELETE", rest("lease_contracts?contract_id=eq.c-live"), 2),
        // Deleted already.
        jobRow(3, "DELETE", rest("properties?property_id=eq.p-gone"), 3),
        jobRow(4, "PATCH", rest("properties?property_id=eq.p-gone"), 4),
        jobRow(5, "POST", rest("properties?property_id=eq.p-new"), 5),
        // Its comma must not split it into two ids.
        jobRow(6, "DELETE", rest("properties?property_id=eq.p%2Codd"), 6),
        jobRow(7, "DELETE", rest("lease_contracts?contract_id=eq.c-gone"), 7),
        jobRow(8, "GET", rest("properties?property_id=eq.p-kept"), 8),
        missingMethod,
        jobRow(10, "DELETE", rest("properties?select=*"), 10),
        missingUrl,
        jobRow(12, "POST", m_baseUrl + QStringLiteral("/rest/v1"), 12),
        // No row of this table names an id: the backend is not asked about it.
        jobRow(13, "POST", rest("tenants?select=*"), 13),
    });
    writeFile(quarantineFile(userId), core::dumpCompact(rows).toUtf8());
    // Forgets the sign-up and the rows sent during setup, so the counts below are about the
    // restore alone.
    m_mainTransport.sent.clear();
    m_mainTransport.modes.clear();

    runTask(m_store->restoreQuarantinedQueue(userId));

    // Table groups in order of first appearance, each in file order.
    const std::vector<HttpJobRow> restored = byId(m_store->queue().rows());
    // Row 2 comes last although it is second in the file, because its table first appears after
    // properties. The PATCH of p-gone stays even though that record is missing on the backend: a
    // missing record makes a delete stale, not an upsert or an update.
    EXPECT_EQ(describeAll(restored),
        (std::vector<QString> {"POST properties/p-kept", "PATCH properties/p-gone", "POST properties/p-new",
            "DELETE properties/p,odd", "DELETE lease_contracts/c-live"}));
    ASSERT_FALSE(restored.empty());
    EXPECT_EQ(restored.front().attempts, 2);
    EXPECT_EQ(restored.front().createdAt, 1);
    EXPECT_EQ(restored.front().updatedAt, 8);
    EXPECT_EQ(restored.front().headers, QStringLiteral("{\"Prefer\":\"resolution=merge-duplicates\"}"));
    EXPECT_EQ(restored.front().body, QStringLiteral("{\"note\":\"offline edit\"}"));
    EXPECT_FALSE(QFileInfo::exists(quarantineFile(userId)));

    // One existence check per table with deletes, made while the client is open for reading.
    ASSERT_EQ(m_mainTransport.sent.size(), 2u);
    // The question names the ids of the deletes alone, p-gone and \"p,odd\", and leaves out p-kept
    // and p-new. The id with a comma is quoted inside the list, or the backend would read it as
    // two ids, find neither, and the valid delete would be dropped.
    EXPECT_EQ(
        QUrlQuery(m_mainTransport.sent[0]).queryItemValue(QStringLiteral("property_id"), QUrl::FullyDecoded),
        QStringLiteral("in.(p-gone,\"p,odd\")"));
    EXPECT_TRUE(m_mainTransport.sent[1].path().endsWith(QStringLiteral("/lease_contracts")));
    // Both checks went out in remoteRead mode, and the check below shows the client back in
    // offlineFirst. Leaving it open would let later reads go to the backend.
    EXPECT_EQ(
        m_mainTransport.modes, (std::vector<ClientMode> {ClientMode::remoteRead, ClientMode::remoteRead}));
    EXPECT_EQ(m_store->client().mode(), ClientMode::offlineFirst);

    EXPECT_TRUE(
        m_reporter.hasMessageStartingWith(QStringLiteral("✅ Restored 5 valid requests (discarded 8 stale)")));
    EXPECT_TRUE(
        m_reporter.hasMessageStartingWith(QStringLiteral("⚠️ Quarantined request missing method field")));
    EXPECT_TRUE(m_reporter.hasMessageStartingWith(
        QStringLiteral("⚠️ Could not extract ID from quarantined request: ")
        + rest(QStringLiteral("properties?select=*"))));
    EXPECT_TRUE(m_reporter.hasBreadcrumb(
        QStringLiteral("🗑️ Discarding stale quarantined request: DELETE properties/p-gone"),
        core::LogLevel::debug));
    EXPECT_TRUE(m_reporter.hasBreadcrumb(
        QStringLiteral("🗑️ Discarding stale quarantined request: GET properties/p-kept"),
        core::LogLevel::debug));
}

TEST_F(Restore, DeletesStayWhenTheirRecordsCannotBeChecked)
{
    const QString userId = signUp();
    ASSERT_FALSE(userId.isEmpty());
    const core::OrderedJson rows = core::OrderedJson::array({
        jobRow(1, "DELETE", rest("properties?property_id=eq.p-gone"), 1),
        jobRow(2, "DELETE", rest("lease_contracts?contract_id=eq.c-gone"), 2),
    });

    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::vector<QString> kept;
        std::vector<QString> failedTables;
    };
    const std::vector<Case> cases = {
        {"backend error on one table",
            [this] {
                // The fault hits one request on lease_contracts and is then used up. The question
                // about properties is still answered, so p-gone is known to be missing and its
                // delete is dropped, while the delete of c-gone stays because nothing is known
                // about it.
                backend::Fault fault;
                fault.table = QStringLiteral("lease_contracts");
                fault.status = 500;
                fault.message = QStringLiteral("injected");
                fault.times = 1;
                m_server->faults().add(fault);
            },
            {"DELETE lease_contracts/c-gone"}, {"lease_contracts"}},
    };
    for (const Case &c : cases) {
        // Each case starts from an empty queue with a freshly written file, since a completed
        // restore removes the file.
        runTask(m_store->clearPendingOperations());
        writeFile(quarantineFile(userId), core::dumpCompact(rows).toUtf8());
        c.arrange();

        runTask(m_store->restoreQuarantinedQueue(userId));

        EXPECT_EQ(describeAll(byId(m_store->queue().rows())), c.kept) << c.name;
        for (const QString &table : c.failedTables)
            EXPECT_TRUE(m_reporter.hasMessageStartingWith(
                QStringLiteral("⚠️ Failed to check existence for ") + table + QStringLiteral(": ")))
                << c.name << " " << table.toStdString();
        // A check that failed for one table does not make the restore fail: the undecided delete
        // is in the queue now, so the file is no longer needed.
        EXPECT_FALSE(QFileInfo::exists(quarantineFile(userId))) << c.name;
        EXPECT_EQ(m_store->client().mode(), ClientMode::offlineFirst) << c.name;
    }

    // Without a session the backend hides every row, so nothing would look alive. (A restore
    // refuses to run then; the validation alone still keeps the deletes.)
    m_main->setSession(std::nullopt);
    // The two rows are passed straight to the validation, without a file. Both records are missing
    // on the backend, yet both deletes are kept, because without a session an empty answer proves
    // nothing.
    const std::optional<std::vector<core::OrderedJson>> kept
        = runTask(m_store->validateQuarantinedRequests({rows[0], rows[1]}));
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->size(), 2u);
    for (const char *table : {"properties", "lease_contracts"})
        EXPECT_TRUE(m_reporter.hasMessageStartingWith(
            QStringLiteral("⚠️ Failed to check existence for %1: nobody is signed in").arg(table)))
            << table;
    EXPECT_EQ(m_store->client().mode(), ClientMode::offlineFirst);
}

// The first row is a delete of a record the backend does not have, the second names no id. With
// nothing left to restore the file goes too, or it would be checked again at each later restore.
// This is a normal outcome, so no error may be logged.
TEST_F(Restore, AllStaleRequestsAreDiscardedWithTheFile)
{
    const QString userId = signUp();
    writeFile(quarantineFile(userId),
        core::dumpCompact(
            core::OrderedJson::array({jobRow(1, "DELETE", rest("properties?property_id=eq.p-gone"), 1),
                jobRow(2, "POST", rest("properties?select=*"), 2)}))
            .toUtf8());

    runTask(m_store->restoreQuarantinedQueue(userId));

    EXPECT_EQ(m_store->queue().count(), 0);
    EXPECT_FALSE(QFileInfo::exists(quarantineFile(userId)));
    EXPECT_TRUE(
        m_reporter.hasMessageStartingWith(QStringLiteral("All quarantined requests were stale, discarding")));
    EXPECT_TRUE(m_reporter.errorLogs().empty());
}

TEST_F(Restore, UnreadableFileStaysForTheNextAttempt)
{
    struct Case {
        const char *name;
        QByteArray content;
        bool fileStays;
    };
    // Content that cannot be read as a list of request rows stays on disk unchanged, as it may
    // still hold changes. An empty list holds nothing to lose, so its file is removed.
    const std::vector<Case> cases = {
        {"not JSON", "[{\"url\":", true},
        {"an object", "{\"url\":\"x\"}", true},
        {"an array of numbers", "[1,2]", true},
        {"empty array", "[]", false},
    };
    signInAs(QStringLiteral("u1"));
    for (const Case &c : cases) {
        const QString path = quarantineFile(QStringLiteral("u1"));
        writeFile(path, c.content);

        runTask(m_store->restoreQuarantinedQueue(QStringLiteral("u1")));

        EXPECT_EQ(QFileInfo::exists(path), c.fileStays) << c.name;
        if (c.fileStays) {
            EXPECT_EQ(readFile(path), c.content) << c.name;
        }
        EXPECT_EQ(m_store->queue().count(), 0) << c.name;
        QFile::remove(path);
    }
    // Three of the four cases leave the file in place and log an error; the empty list logs none.
    EXPECT_EQ(
        m_reporter.errorsStartingWith(QStringLiteral("ERROR: Failed to restore quarantined queue: ")), 3);

    // No file: nothing to report.
    runTask(m_store->restoreQuarantinedQueue(QStringLiteral("u2")));
    EXPECT_FALSE(m_reporter.hasMessageStartingWith(QStringLiteral("Found quarantined queue for user u2")));
}

TEST_F(Restore, FailedInsertRestoresNothingAndKeepsTheFile)
{
    const QByteArray content = core::dumpCompact(
        core::OrderedJson::array({jobRow(1, "POST", rest("properties?property_id=eq.p-1"), 1),
            jobRow(2, "POST", rest("properties?property_id=eq.p-2"), 2)}))
                                   .toUtf8();
    writeFile(quarantineFile(QStringLiteral("u1")), content);
    signInAs(QStringLiteral("u1"));
    // The trigger lets the row of p-1 in and aborts the insert of p-2, so the failure comes
    // halfway through. It is created in the attached queue database, where HttpJobs lives.
    m_store->database().exec(
        QStringLiteral("CREATE TRIGGER queue.refuse_second BEFORE INSERT ON HttpJobs "
                       "WHEN NEW.url LIKE '%p-2%' BEGIN SELECT RAISE(ABORT, 'queue refuses'); END"));

    runTask(m_store->restoreQuarantinedQueue(QStringLiteral("u1")));

    // The first row had been accepted, so a count of 0 shows that the inserts share one
    // transaction that was undone. The owner is still unset for the same reason. Keeping the file
    // matters because it is then the one place that holds the requests.
    EXPECT_EQ(m_store->queue().count(), 0);
    EXPECT_EQ(m_store->queue().ownerId(), std::nullopt);
    EXPECT_EQ(readFile(quarantineFile(QStringLiteral("u1"))), content);
    EXPECT_TRUE(m_reporter.hasErrorStartingWith(
        QStringLiteral("ERROR: Failed to restore quarantined queue: queue refuses")));
    EXPECT_FALSE(m_store->database().inTransaction());
}

TEST_F(Restore, ValidationThatFailsAsAWholeKeepsNothingAndClosesTheClient)
{
    // The second element is a number where an object is expected, so reading its fields fails and
    // the whole validation fails with it, not just that row.
    const std::optional<std::vector<core::OrderedJson>> kept = runTask(m_store->validateQuarantinedRequests(
        {jobRow(1, "POST", rest("properties?property_id=eq.p-1"), 1), core::OrderedJson(5)}));

    // nullopt means the validation failed; an empty list would mean that every request was stale.
    // The two must stay apart, since a restore discards the file in the second case.
    EXPECT_EQ(kept, std::nullopt);
    EXPECT_TRUE(m_reporter.hasErrorStartingWith(
        QStringLiteral("❌ Critical error validating quarantined requests: ")));
    EXPECT_EQ(m_store->client().mode(), ClientMode::offlineFirst);
}

using Requeue = QueueToolsTest;

TEST_F(Requeue, WithoutASessionNothingChanges)
{
    (void)m_store->upsert(property(QStringLiteral("p-1"), QStringLiteral("u1")));
    const std::vector<HttpJobRow> before = m_store->queue().rows();

    runTask(m_store->requeueAllLocalData());

    EXPECT_EQ(m_store->queue().rows(), before);
    EXPECT_TRUE(m_reporter.hasMessageStartingWith(
        QStringLiteral("No user is currently logged in. Aborting re-queue operation.")));
}

TEST_F(Requeue, LandlordWithoutGrantsRequeuesOwnRecordsParentsFirstAndKeepsWhatItDoesNotRequeue)
{
    // Two landlords share the store, so each kind of record except the log comes once for the
    // signed-in one and once for the other. What belongs to the other landlord must neither be
    // queued again nor lose the row it already has.
    const QString me = QStringLiteral("landlord-1");
    const QString other = QStringLiteral("landlord-2");
    (void)m_store->upsert(tenant(QStringLiteral("t-gone"), me, QStringLiteral("s1")));
    // The tenant is gone from the store, so its upsert and delete exist in the queue alone.
    // Dropping them would lose the deletion.
    m_store->remove(tenant(QStringLiteral("t-gone"), me, QStringLiteral("s1")));
    m_clock.advance(1s);
    (void)m_store->upsert(property(QStringLiteral("f1"), me, QStringLiteral("b1")));
    (void)m_store->upsert(property(QStringLiteral("s1"), me));
    (void)m_store->upsert(property(QStringLiteral("b1"), me, QStringLiteral("s1")));
    (void)m_store->upsert(property(QStringLiteral("x1"), other));
    (void)m_store->upsert(propertyLog(QStringLiteral("log-1"), QStringLiteral("s1")));
    (void)m_store->upsert(tenant(QStringLiteral("t1"), me, QStringLiteral("b1")));
    (void)m_store->upsert(tenant(QStringLiteral("t2"), other, QStringLiteral("x1")));
    (void)m_store->upsert(contract(QStringLiteral("c1"), me, QStringLiteral("b1")));
    (void)m_store->upsert(contract(QStringLiteral("c2"), other, QStringLiteral("x1")));
    (void)m_store->upsert(agreement(QStringLiteral("a1"), QStringLiteral("c1"), me));
    (void)m_store->upsert(agreement(QStringLiteral("a2"), QStringLiteral("c2"), other));
    (void)m_store->upsert(payment(QStringLiteral("pay-1"), QStringLiteral("a1"), me, QStringLiteral("b1")));
    (void)m_store->upsert(
        payment(QStringLiteral("pay-2"), QStringLiteral("a2"), other, QStringLiteral("x1")));
    // Queued before under another form of the same record: replaced like the others.
    HttpRequest olderForm;
    // A row for s1 with another method and without the extra query of an ordinary upsert. The
    // requeue has to recognise it by table and id, not by comparing whole URLs, so it is missing
    // from the expected list.
    olderForm.method = QStringLiteral("PATCH");
    olderForm.url = QUrl(rest(QStringLiteral("properties?property_id=eq.s1")));
    (void)m_store->queue().record(olderForm, false);
    // No stored record stands behind it: only the queue holds this change.
    HttpRequest backup;
    // No local record matches this request, so nothing could rebuild it if the requeue removed it.
    backup.method = QStringLiteral("POST");
    backup.url = QUrl(rest(QStringLiteral("backups?id=eq.bk-1")));
    (void)m_store->queue().record(backup, false);
    m_clock.advance(1s);
    signInAs(me);

    runTask(m_store->requeueAllLocalData());

    // Whatever is not queued again stays, ahead of the new upserts: the deleted tenant's rows, the
    // landlord's own log change (logs are requeued through grants only), other owners' records and
    // the backup.
    EXPECT_EQ(describeAll(m_store->queue().rows()),
        (std::vector<QString> {"POST tenants/t-gone", "DELETE tenants/t-gone", "POST properties/x1",
            "POST property_logs/log-1", "POST tenants/t2", "POST lease_contracts/c2",
            "POST lease_agreements/a2", "POST lease_payments/pay-2", "POST backups/bk-1",
            "POST properties/s1", "POST properties/b1", "POST properties/f1", "POST tenants/t1",
            "POST lease_contracts/c1", "POST lease_agreements/a1", "POST lease_payments/pay-1"}));
    EXPECT_EQ(m_store->queue().ownerId(), me);
    EXPECT_TRUE(m_reporter.hasMessageStartingWith(
        QStringLiteral("🔄 Starting USER-SPECIFIC re-queue for user: landlord-1...")));
    EXPECT_TRUE(m_reporter.hasMessageStartingWith(
        QStringLiteral("✅ User-specific re-queue completed successfully for landlord-1!")));
    // The 7 entities are three properties and one each of tenant, contract, agreement and payment.
    // The 16 operations are the whole queue afterwards, the nine kept rows included.
    for (const char *line :
        {"✅ Cleared existing pending operations", "🔍 User has access to 0 properties via grants",
            "🔍 Found 3 accessible properties", "📦 Re-queuing 3 properties for user landlord-1",
            "✅ Re-queued 3 properties", "🔍 User has 3 owned properties and 0 accessible properties",
            "🔍 Found 1 accessible tenants", "📦 Re-queuing 1 tenants for user landlord-1",
            "🔍 Found 1 accessible payments", "📊 Summary: 7 entities processed, 16 operations queued"})
        EXPECT_TRUE(m_reporter.hasBreadcrumb(QString::fromUtf8(line), core::LogLevel::info)) << line;
}

TEST_F(Requeue, TeamMemberRequeuesWhatTheGrantsOpen)
{
    // The member owns none of the properties, tenants or contracts. Everything expected to be
    // queued again hangs on the one grant for g1, and the g2 records are the counterpart that must
    // stay as they were.
    const QString member = QStringLiteral("member-1");
    const QString landlord = QStringLiteral("landlord-1");
    (void)m_store->upsert(UserPropertyAccess::grant(member, QStringLiteral("g1"), std::nullopt));
    (void)m_store->upsert(
        UserPropertyAccess::grant(QStringLiteral("member-2"), QStringLiteral("g2"), std::nullopt));
    (void)m_store->upsert(property(QStringLiteral("g1"), landlord));
    (void)m_store->upsert(property(QStringLiteral("g2"), landlord));
    (void)m_store->upsert(propertyLog(QStringLiteral("log-1"), QStringLiteral("g1")));
    (void)m_store->upsert(propertyLog(QStringLiteral("log-2"), QStringLiteral("g2")));
    (void)m_store->upsert(tenant(QStringLiteral("t1"), landlord, QStringLiteral("g1")));
    (void)m_store->upsert(tenant(QStringLiteral("t2"), landlord, QStringLiteral("g2")));
    (void)m_store->upsert(contract(QStringLiteral("c1"), landlord, QStringLiteral("g1")));
    (void)m_store->upsert(agreement(QStringLiteral("a1"), QStringLiteral("c1"), landlord));
    // Found by its property, though its agreement is not stored.
    (void)m_store->upsert(
        payment(QStringLiteral("pay-1"), QStringLiteral("a-unknown"), landlord, QStringLiteral("g1")));
    (void)m_store->upsert(
        payment(QStringLiteral("pay-2"), QStringLiteral("a-other"), landlord, QStringLiteral("g2")));
    signInAs(member);

    runTask(m_store->requeueAllLocalData());

    // The first five rows belong to g2 and keep their place. The seven after them are reached
    // through g1: the property, its log, tenant, contract, the agreement through that contract,
    // the payment, and the member's own grant. The grant of member-2 is not queued again.
    EXPECT_EQ(describeAll(m_store->queue().rows()),
        (std::vector<QString> {"POST user_property_access/member-2_g2", "POST properties/g2",
            "POST property_logs/log-2", "POST tenants/t2", "POST lease_payments/pay-2", "POST properties/g1",
            "POST property_logs/log-1", "POST tenants/t1", "POST user_property_access/member-1_g1",
            "POST lease_contracts/c1", "POST lease_agreements/a1", "POST lease_payments/pay-1"}));
    EXPECT_TRUE(m_reporter.hasBreadcrumb(QStringLiteral("📦 Re-queuing 1 logs..."), core::LogLevel::info));
    EXPECT_TRUE(m_reporter.hasBreadcrumb(
        QStringLiteral("📦 Re-queuing 1 user access records for user member-1"), core::LogLevel::info));
    EXPECT_TRUE(m_reporter.hasBreadcrumb(
        QStringLiteral("🔍 User has 0 owned properties and 1 accessible properties"), core::LogLevel::info));
}

// Removal and requeue commit together, however many properties there are; the stored rows are
// queued as they are, not written again.
TEST_F(Requeue, LargePortfolioIsRequeuedInOneCommitWithoutWritingItsRows)
{
    const QString me = QStringLiteral("landlord-1");
    for (int i = 0; i < 45; ++i)
        (void)m_store->upsert(property(QStringLiteral("p-%1").arg(i, 2, 10, QLatin1Char('0')), me));
    signInAs(me);

    // Holds one number per commit that touched the queue: how many HttpJobs rows that commit
    // changed. Removal and insertion in separate commits would leave two entries.
    std::vector<int> queueWritesPerCommit;
    int pending = 0;
    int propertyWrites = 0;
    m_store->database().setUpdateHook([&](core::Database::Operation, const QString &table, qint64) {
        if (table == QLatin1String("HttpJobs"))
            ++pending;
        else if (table == QLatin1String("Property"))
            ++propertyWrites;
    });
    // Returning true lets the commit go ahead. Commits without any queue change are left out, so
    // unrelated writes do not spoil the count.
    m_store->database().setCommitHook([&]() {
        if (pending > 0)
            queueWritesPerCommit.push_back(pending);
        pending = 0;
        return true;
    });

    runTask(m_store->requeueAllLocalData());
    // The hooks refer to local variables of this test while the store lives on until the fixture
    // is torn down, so they are taken off before the variables go.
    m_store->database().setUpdateHook({});
    m_store->database().setCommitHook({});

    // The 45 upserts queued before give way to 45 queued now, in one commit.
    EXPECT_EQ(queueWritesPerCommit.size(), 1u);
    // No write reached the Property table, so the requeue read the stored records and built the
    // requests from them without saving the records again.
    EXPECT_EQ(propertyWrites, 0);
    EXPECT_EQ(m_store->queue().count(), 45);
    EXPECT_TRUE(m_reporter.hasBreadcrumb(QStringLiteral("✅ Re-queued 45 properties"), core::LogLevel::info));
}

// A hierarchy sorted over several slices, stored children first: every property is queued after its
// parent, and the properties whose parent is not stored come first, as roots.
TEST_F(Requeue, HierarchyLargerThanASliceIsQueuedParentsFirst)
{
    const QString me = QStringLiteral("landlord-1");
    std::vector<Property> stored;
    // Sites s-i, each with a building b-i, a floor f-i and two rooms, and an orphan whose parent is
    // not stored; written rooms first. More properties than the sort's slice of 4,000.
    const int sites = 1500;
    // Each site brings five properties, so 1500 sites make 7500, and the orphan makes 7501, well
    // over one slice of 4,000. Rooms are written first and sites last, the reverse of the order
    // the queue must have.
    for (int i = 0; i < sites; ++i) {
        const QString n = QString::number(i);
        stored.push_back(property(QStringLiteral("r-%1-a").arg(n), me, QStringLiteral("f-") + n));
        stored.push_back(property(QStringLiteral("r-%1-b").arg(n), me, QStringLiteral("f-") + n));
    }
    for (int i = 0; i < sites; ++i)
        stored.push_back(property(QStringLiteral("f-%1").arg(i), me, QStringLiteral("b-%1").arg(i)));
    for (int i = 0; i < sites; ++i)
        stored.push_back(property(QStringLiteral("b-%1").arg(i), me, QStringLiteral("s-%1").arg(i)));
    for (int i = 0; i < sites; ++i)
        stored.push_back(property(QStringLiteral("s-%1").arg(i), me));
    stored.push_back(property(QStringLiteral("orphan"), me, QStringLiteral("gone")));
    (void)m_store->upsertBatch(stored);
    (void)m_store->queue().removeAll([this] {
        // Empties the queue of the upserts that the batch has just queued, so the positions
        // measured below come from the requeue alone. The ids are all that is needed, hence the
        // rows without bodies.
        std::vector<qint64> ids;
        for (const HttpJobRow &row : m_store->queue().rowsWithoutBodies())
            ids.push_back(row.id);
        return ids;
    }());
    signInAs(me);

    runTask(m_store->requeueAllLocalData());

    // Gives each property id its place in the queue, counted from 0. The id is cut out of the URL:
    // from \"…property_id=eq.s-0&…\" the part after \"eq.\" and before the next \"&\" is s-0.
    QHash<QString, qsizetype> position;
    for (const HttpJobRow &row : m_store->queue().rows()) {
        const QString id
            = row.url.section(QStringLiteral("property_id=eq."), 1).section(QLatin1Char('&'), 0, 0);
        if (!id.isEmpty())
            position.insert(id, position.size());
    }
    // The numbers agree only if each stored property was found in the queue, so the order check
    // below cannot pass merely because properties are missing.
    ASSERT_EQ(position.size(), qsizetype(stored.size()));
    for (const Property &p : stored) {
        if (!p.parentId || !position.contains(*p.parentId))
            continue;
        EXPECT_LT(position.value(*p.parentId), position.value(*p.propertyId)) << p.propertyId->toStdString();
    }
    // The roots (the sites and the orphan) before everything that stands on them.
    EXPECT_LT(position.value(QStringLiteral("orphan")), position.value(QStringLiteral("b-0")));
}

// Chunk by chunk with the event loop turning between them: a record changed meanwhile is queued
// again as it is stored then, never with what it held when the requeue began.
TEST_F(Requeue, ChunksLetTheEventLoopRunAndQueueWhatIsStoredThen)
{
    const QString me = QStringLiteral("landlord-1");
    seedSignedInPortfolio(me);
    // An edit made on a turn of the event loop after the first chunk was queued; the property is in
    // the last chunk.
    bool firstChunkQueued = false;
    bool edited = false;
    QTimer ticker;
    // A zero interval makes the timer fire on each turn of the event loop, so the edit can happen
    // only if the requeue really hands control back between chunks.
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        // Waits until one chunk has been queued and then edits once. Without the second flag the
        // timer would write the property again on every turn.
        if (!firstChunkQueued || edited)
            return;
        Property changed = property(QStringLiteral("p-1199"), me);
        changed.propertyName = QStringLiteral("Edited meanwhile");
        (void)m_store->upsert(changed);
        edited = true;
    });
    ticker.start();
    VadarRepository::RequeueControl control;
    // The first report comes with 0 done, before any chunk, so the flag needs a count above 0.
    // Once set it stays set.
    control.onProgress = [&](qsizetype done, qsizetype) { firstChunkQueued = firstChunkQueued || done > 0; };
    const VadarRepository::RequeueEnd end = runTask(m_store->requeueAllLocalData(control));
    ticker.stop();

    EXPECT_FALSE(end.stopped);
    EXPECT_TRUE(edited) << "the event loop turned between the chunks";
    const std::vector<Property> stored
        = m_store->get<Property>(StoreQuery::where(QStringLiteral("propertyId"), QStringLiteral("p-1199")));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().propertyName, QStringLiteral("Edited meanwhile"));
    std::vector<HttpJobRow> queued;
    for (const HttpJobRow &row : m_store->queue().rows()) {
        // The ids end at p-1199, so no other id contains this text and the match picks out that
        // one property.
        if (row.url.contains(QStringLiteral("eq.p-1199")))
            queued.push_back(row);
    }
    // The upsert queued before the requeue gave way; the edit's own and the requeue's carry the edit.
    ASSERT_FALSE(queued.empty());
    // Checks each remaining row, not just the last: a row with the old name would overwrite the
    // edit on the backend.
    for (const HttpJobRow &row : queued)
        EXPECT_TRUE(row.body.contains(QStringLiteral("Edited meanwhile"))) << row.body.toStdString();
}

// The caller sees the counts after each chunk and may stop between chunks: what was queued again
// stays queued, every other record keeps the upsert queued before; a stop while the records are
// read changes nothing.
TEST_F(Requeue, CountsEachChunkAndStopsBetweenChunksKeepingWhatWasQueued)
{
    const QString me = QStringLiteral("landlord-1");
    seedSignedInPortfolio(me);
    const std::vector<HttpJobRow> before = m_store->queue().rows();
    // New rows get ids above the highest one present, so an id greater than this marks a row that
    // the requeue wrote, and any other row is an untouched earlier one.
    qint64 lastBefore = 0;
    for (const HttpJobRow &row : before)
        lastBefore = std::max(lastBefore, row.id);

    // Stopped while reading: nothing changes.
    VadarRepository::RequeueControl atOnce;
    // Asks for a stop at the first opportunity, while the records are still being read and before
    // any row has been replaced.
    atOnce.stopRequested = [] { return true; };
    const VadarRepository::RequeueEnd early = runTask(m_store->requeueAllLocalData(atOnce));
    EXPECT_TRUE(early.stopped);
    EXPECT_EQ(early.done, 0);
    EXPECT_EQ(m_store->queue().rows(), before);

    std::vector<std::pair<qsizetype, qsizetype>> told;
    VadarRepository::RequeueControl control;
    control.onProgress = [&told](qsizetype done, qsizetype total) { told.emplace_back(done, total); };
    // Answers yes once the last report was 500 or more. While records are read there is no report
    // or one with 0 done, so the requeue gets through its first chunk and stops ahead of the
    // second.
    control.stopRequested = [&told] { return !told.empty() && told.back().first >= 500; };
    const VadarRepository::RequeueEnd end = runTask(m_store->requeueAllLocalData(control));

    EXPECT_TRUE(end.stopped);
    EXPECT_EQ(end.done, 500);
    EXPECT_EQ(end.total, 1200);
    // Two reports: one before the first chunk, which gives the caller the total, and one after it.
    // No report follows the stop.
    EXPECT_EQ(told, (std::vector<std::pair<qsizetype, qsizetype>> {{0, 1200}, {500, 1200}}));
    const std::vector<HttpJobRow> after = m_store->queue().rows();
    // 500 rows queued anew and 700 kept still make one row per property, so the stop neither lost
    // nor doubled a request.
    ASSERT_EQ(after.size(), 1200u);
    int queuedAgain = 0;
    for (const HttpJobRow &row : after) {
        // The number is cut out of the URL: \"…eq.p-37&…\" gives 37. Below 500 the property was in
        // the first chunk.
        const int number
            = row.url.section(QStringLiteral("eq.p-"), 1).section(QLatin1Char('&'), 0, 0).toInt();
        // The first chunk (p-0 to p-499) has its upsert queued anew, the rest keep theirs.
        EXPECT_EQ(row.id > lastBefore, number < 500) << row.url.toStdString();
        queuedAgain += row.id > lastBefore ? 1 : 0;
    }
    EXPECT_EQ(queuedAgain, 500);
    // The user owns the queue even after a stop, because requests of theirs were already queued.
    EXPECT_EQ(m_store->queue().ownerId(), me);
    EXPECT_TRUE(m_reporter.hasBreadcrumb(
        QStringLiteral("⏹️ Re-queue stopped after 500 of 1200 records; those stay queued"),
        core::LogLevel::info));
}

// A chunk's commit syncs both files: it runs on a worker while the event loop turns (a zero timer,
// standing for the painting, fires during it). A commit that fails undoes its chunk alone.
TEST_F(Requeue, EachChunkCommitsWhileTheEventLoopTurns)
{
    const QString me = QStringLiteral("landlord-1");
    seedSignedInPortfolio(me);

    struct Case {
        const char *name;
        bool commitSucceeds;
    };
    // Both cases run on one store. The successful one comes first and queues all 1200 rows anew,
    // and the failing one then starts from that full queue.
    for (const Case &c : {Case {"commit succeeds", true}, Case {"commit fails", false}}) {
        SCOPED_TRACE(c.name);
        // Worked out again for each case, because the case before has raised the row ids.
        qint64 lastBefore = 0;
        for (const HttpJobRow &row : m_store->queue().rows())
            lastBefore = std::max(lastBefore, row.id);
        testsupport::CommitTurnWatch commit(m_store->database(), c.commitSucceeds);
        VadarRepository::RequeueControl control;
        // The second chunk's commit is watched.
        control.onProgress = [&](qsizetype done, qsizetype) { commit.arm(done == 500); };
        bool failed = false;
        try {
            runTask(m_store->requeueAllLocalData(control));
        } catch (const core::AppException &) {
            failed = true;
        }

        // Needed in both cases: the failing commit must also have run while the event loop was
        // free to turn.
        EXPECT_TRUE(commit.turned()) << "the event loop turned during the commit";
        EXPECT_EQ(failed, !c.commitSucceeds);
        // A failed commit must leave neither an open transaction nor a held lock behind, or the
        // following writes and syncs would be stuck.
        EXPECT_FALSE(m_store->database().inTransaction());
        EXPECT_FALSE(m_store->syncLock.isLocked());
        const std::vector<HttpJobRow> after = m_store->queue().rows();
        ASSERT_EQ(after.size(), 1200u);
        if (c.commitSucceeds)
            continue;
        // The first chunk is queued anew; the failed one and the one after keep what they had.
        for (const HttpJobRow &row : after) {
            // In the failing case p-0 to p-499 have new rows. p-500 to p-999 were undone and
            // p-1000 to p-1199 were not reached, so all 700 keep their earlier ids.
            const int number
                = row.url.section(QStringLiteral("eq.p-"), 1).section(QLatin1Char('&'), 0, 0).toInt();
            EXPECT_EQ(row.id > lastBefore, number < 500) << row.url.toStdString();
        }
    }
}

// The requeue goes chunk by chunk: a failure keeps the chunks before it, and every record keeps
// either its earlier upserts or the one queued again.
TEST_F(Requeue, FailureIsReportedAndEveryRecordKeepsAQueuedUpsert)
{
    const QString me = QStringLiteral("landlord-1");
    (void)m_store->upsert(property(QStringLiteral("p-1"), me));
    (void)m_store->upsert(tenant(QStringLiteral("t1"), me, QStringLiteral("p-1")));
    signInAs(me);
    m_clock.advance(1s);
    const std::vector<HttpJobRow> before = m_store->queue().rows();
    // Refuses each insert for the tenants table. Properties are queued ahead of tenants, so one
    // chunk is already written when the failure comes.
    m_store->database().exec(
        QStringLiteral("CREATE TRIGGER queue.refuse_tenants BEFORE INSERT ON HttpJobs "
                       "WHEN NEW.url LIKE '%/tenants?%' BEGIN SELECT RAISE(ABORT, 'queue refuses'); END"));

    try {
        runTask(m_store->requeueAllLocalData());
        // Reached when no exception was thrown. Without it, a requeue that swallowed the failure
        // would skip the checks in the handler unnoticed.
        ADD_FAILURE() << "the refused write should fail the requeue";
    } catch (const core::AppException &error) {
        EXPECT_TRUE(
            error.message().startsWith(QStringLiteral("Failed to re-queue local data for current user: ")))
            << error.message().toStdString();
        EXPECT_TRUE(error.message().contains(QStringLiteral("queue refuses")))
            << error.message().toStdString();
    }
    EXPECT_TRUE(m_reporter.hasErrorStartingWith(QStringLiteral("❌ Error during user-specific re-queue: ")));
    // The property's chunk was written; the tenant's was undone, so its earlier upsert stays.
    const std::vector<HttpJobRow> after = m_store->queue().rows();
    const auto holds = [](const QString &part) {
        return [part](const HttpJobRow &row) { return row.url.contains(part); };
    };
    // The tenant's row is looked up before and compared as a whole after, id included, so it has
    // to be the very same row and not an equal one queued again.
    const auto tenantBefore = std::ranges::find_if(before, holds(QStringLiteral("/tenants?")));
    ASSERT_NE(tenantBefore, before.end());
    EXPECT_NE(std::ranges::find(after, *tenantBefore), after.end());
    EXPECT_EQ(std::ranges::count_if(after, holds(QStringLiteral("/properties?"))), 1);
    EXPECT_EQ(after.size(), 2u);
    // The property's chunk was committed for this user, so the queue is theirs although the
    // requeue as a whole failed.
    EXPECT_EQ(m_store->queue().ownerId(), me);
    EXPECT_FALSE(m_store->database().inTransaction());
    EXPECT_FALSE(m_store->syncLock.isLocked());
}

using QueueOwner = QueueToolsTest;

TEST_F(QueueOwner, ClearAndQuarantineForgetTheOwnerOfWhatTheyEmpty)
{
    struct Case {
        const char *name;
        std::function<QCoro::Task<>()> run;
    };
    const std::vector<Case> cases = {
        {"clear", [this] { return m_store->clearPendingOperations(); }},
        {"quarantine", [this] { return m_store->quarantineAndClearQueue(QStringLiteral("u1")); }},
    };
    // Run with a filled and with an empty queue: the owner must be forgotten in both cases, or an
    // empty queue would still be tied to the user who left.
    for (const bool queued : {true, false}) {
        for (const Case &c : cases) {
            if (queued)
                (void)m_store->upsert(property(QStringLiteral("p-1"), QStringLiteral("u1")));
            m_store->queue().setOwnerId(QStringLiteral("u1"));

            runTask(c.run());

            EXPECT_EQ(m_store->queue().count(), 0) << c.name << queued;
            EXPECT_EQ(m_store->queue().ownerId(), std::nullopt) << c.name << queued;
        }
    }
}

TEST_F(QueueOwner, QueueKeptByAFailedQuarantineBelongsToItsUser)
{
    // A plain file where the folder should be.
    writeFile(quarantineFolder(), "not a folder");
    struct Case {
        const char *name;
        bool queued;
        std::optional<QString> ownerBefore;
        std::optional<QString> ownerAfter;
    };
    // A queue that could not be parked is noted as the leaving user's, so the next user does not
    // send it as their own. An owner already noted is not overwritten, and an empty queue needs
    // none.
    const std::vector<Case> cases = {
        {"unowned queue", true, std::nullopt, QStringLiteral("u1")},
        {"already owned", true, QStringLiteral("u0"), QStringLiteral("u0")},
        {"empty queue", false, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        // Clearing also removes the owner the previous case left, so the owner set below is the
        // one this case starts with.
        runTask(m_store->clearPendingOperations());
        if (c.queued)
            (void)m_store->upsert(property(QStringLiteral("p-1"), QStringLiteral("u1")));
        m_store->queue().setOwnerId(c.ownerBefore);

        runTask(m_store->quarantineAndClearQueue(QStringLiteral("u1")));

        EXPECT_EQ(m_store->queue().count(), c.queued ? 1 : 0) << c.name;
        EXPECT_EQ(m_store->queue().ownerId(), c.ownerAfter) << c.name;
    }
}

TEST_F(QueueOwner, RestoreRunsOnlyForTheSignedInUserIntoAQueueTheyMayJoin)
{
    const QString me = QStringLiteral("u1");
    const QByteArray parked = core::dumpCompact(
        core::OrderedJson::array({jobRow(1, "POST", rest("properties?property_id=eq.p-9"), 5)}))
                                  .toUtf8();
    struct Case {
        const char *name;
        std::optional<QString> signedIn;
        bool queued;
        std::optional<QString> owner;
        bool restored;
    };
    // Two conditions must hold: the signed-in user is the one whose file it is, and the queue
    // holds no rows of someone else. An owner noted on an empty queue does not stand in the way,
    // as there is nothing to mix with.
    const std::vector<Case> cases = {
        {"nobody signed in", std::nullopt, false, std::nullopt, false},
        {"another user signed in", QStringLiteral("u2"), false, std::nullopt, false},
        {"queue of another user", me, true, QStringLiteral("u2"), false},
        {"empty queue of another user", me, false, QStringLiteral("u2"), true},
        {"unowned queue", me, true, std::nullopt, true},
        {"own queue", me, true, me, true},
        {"empty unowned queue", me, false, std::nullopt, true},
    };
    for (const Case &c : cases) {
        runTask(m_store->clearPendingOperations());
        if (c.queued)
            (void)m_store->upsert(property(QStringLiteral("p-1"), QStringLiteral("u2")));
        m_store->queue().setOwnerId(c.owner);
        // The session outlasts a case, so each one sets it or takes it away explicitly.
        if (c.signedIn)
            signInAs(*c.signedIn);
        else
            m_main->setSession(std::nullopt);
        writeFile(quarantineFile(me), parked);
        const std::vector<HttpJobRow> before = m_store->queue().rows();
        // The reporter gathers errors over all the cases, so the check compares with the count
        // from before: one more after a refusal, the same after a restore.
        const qsizetype errors
            = m_reporter.errorsStartingWith(QStringLiteral("ERROR: Failed to restore quarantined queue: "));

        runTask(m_store->restoreQuarantinedQueue(me));

        if (c.restored) {
            // The parked row joins the rows already queued, whose number is 0 or 1 here, and the
            // user becomes the owner even if the queue had none.
            EXPECT_EQ(m_store->queue().count(), qint64(before.size()) + 1) << c.name;
            EXPECT_EQ(m_store->queue().ownerId(), me) << c.name;
            EXPECT_FALSE(QFileInfo::exists(quarantineFile(me))) << c.name;
        } else {
            EXPECT_EQ(m_store->queue().rows(), before) << c.name;
            EXPECT_EQ(m_store->queue().ownerId(), c.owner) << c.name;
            EXPECT_EQ(readFile(quarantineFile(me)), parked) << c.name;
        }
        EXPECT_EQ(
            m_reporter.errorsStartingWith(QStringLiteral("ERROR: Failed to restore quarantined queue: ")),
            errors + (c.restored ? 0 : 1))
            << c.name;
    }
}

TEST_F(QueueOwner, RequeueRefusesAnotherUsersQueueAndClaimsTheRest)
{
    const QString me = QStringLiteral("landlord-1");
    (void)m_store->upsert(property(QStringLiteral("p-1"), me));
    signInAs(me);
    struct Case {
        const char *name;
        std::optional<QString> owner;
        bool refused;
    };
    // The refused case runs first and must leave the one queued row alone, so the other two start
    // from the same queue.
    const std::vector<Case> cases = {
        {"another user's", QStringLiteral("landlord-2"), true},
        {"unowned", std::nullopt, false},
        {"own", me, false},
    };
    for (const Case &c : cases) {
        m_store->queue().setOwnerId(c.owner);
        const std::vector<HttpJobRow> before = m_store->queue().rows();
        std::optional<QString> failure;
        try {
            runTask(m_store->requeueAllLocalData());
        } catch (const core::AppException &error) {
            failure = error.message();
        }

        if (c.refused) {
            EXPECT_EQ(failure,
                QStringLiteral(
                    "Failed to re-queue local data for current user: the queued requests belong to "
                    "another user"))
                << c.name;
            EXPECT_EQ(m_store->queue().rows(), before) << c.name;
            EXPECT_EQ(m_store->queue().ownerId(), c.owner) << c.name;
        } else {
            EXPECT_EQ(failure, std::nullopt) << c.name;
            // Still one row: the requeue replaced the earlier upsert of p-1 and did not add a
            // second.
            EXPECT_EQ(describeAll(m_store->queue().rows()), (std::vector<QString> {"POST properties/p-1"}))
                << c.name;
            EXPECT_EQ(m_store->queue().ownerId(), me) << c.name;
        }
    }
}

TEST(HierarchicalSort, ParentsComeFirst)
{
    ReporterScope reporter {longTrail()};
    const QString u = QStringLiteral("u1");
    struct Case {
        const char *name;
        std::vector<Property> given;
        std::vector<QString> expected;
    };
    // A property with no id at all, next to the one with an empty id in the case below. Both are
    // left out, since neither can be queued or be named as a parent.
    Property noId = property(QString(), u);
    noId.propertyId.reset();
    // Roots come first in the order given, then what stands on them: r1 and s1 are roots, so b1
    // follows both although it was given first. Two properties that name each other have no root,
    // yet both must come out and the sort must end. An id given twice comes out once.
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"site, building, floor",
            {property("f1", u, QStringLiteral("b1")), property("s1", u),
                property("b1", u, QStringLiteral("s1"))},
            {"s1", "b1", "f1"}},
        {"parent not among them is a root",
            {property("b1", u, QStringLiteral("s1")), property("r1", u, QStringLiteral("elsewhere")),
                property("s1", u)},
            {"r1", "s1", "b1"}},
        {"empty parent text is none", {property("b1", u, QStringLiteral("s1")), property("s1", u, QString())},
            {"s1", "b1"}},
        {"each other's parent",
            {property("a", u, QStringLiteral("b")), property("b", u, QStringLiteral("a"))}, {"b", "a"}},
        {"without an id left out",
            {property("s1", u), noId, property("", u), property("b1", u, QStringLiteral("s1"))},
            {"s1", "b1"}},
        {"same id twice", {property("s1", u), property("s1", u)}, {"s1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(propertyIds(VadarRepository::sortPropertiesHierarchically(c.given)), c.expected) << c.name;
}

using CancelPendingDeletes = QueueToolsTest;

TEST_F(CancelPendingDeletes, RemovesOnlyQueuedDeletesOfTheTableAndIds)
{
    // Each contract is written and then deleted, which queues an upsert and a delete, six rows in
    // all. The delete of c-3 stays as the one whose id is not asked for.
    for (const char *id : {"c-1", "c-2", "c-3"}) {
        const Contract stored
            = m_store->upsert(contract(QString::fromLatin1(id), QStringLiteral("u1"), QStringLiteral("p")));
        m_store->remove(stored);
    }
    const QUrl base(m_baseUrl);
    struct Foreign {
        const char *name;
        QString url;
    };
    // Each URL differs from a genuine delete of c-1 in one part, such as the host, the port or the
    // key column. A match on the id alone, or on the start of the table name, would wrongly cancel
    // one of these.
    const std::vector<Foreign> foreign = {
        {"other table", rest("tenants?tenant_id=eq.c-1")},
        {"no key parameter", rest("lease_contracts?id=eq.c-1")},
        {"other host",
            QStringLiteral("http://other.example:%1/rest/v1/lease_contracts?contract_id=eq.c-1")
                .arg(base.port())},
        {"other port",
            QStringLiteral("http://127.0.0.1:%1/rest/v1/lease_contracts?contract_id=eq.c-1")
                .arg(base.port() + 1)},
        {"other scheme",
            QStringLiteral("https://127.0.0.1:%1/rest/v1/lease_contracts?contract_id=eq.c-1")
                .arg(base.port())},
        {"other path", rest("lease_contracts_archive?contract_id=eq.c-1")},
    };
    for (const Foreign &f : foreign) {
        HttpRequest request;
        request.method = QStringLiteral("DELETE");
        request.url = QUrl(f.url);
        (void)m_store->queue().record(request, false);
    }
    const std::vector<HttpJobRow> before = m_store->queue().rows();

    // Two calls that must do nothing: one without ids, and one for a model that has no synced
    // table.
    runTask(m_store->cancelPendingDeletesForEntities<Contract>({}, QStringLiteral("contract_id")));
    runTask(m_store->cancelPendingDeletesForEntities<store::BackupData>(
        {QStringLiteral("c-1")}, QStringLiteral("id")));
    EXPECT_EQ(m_store->queue().rows(), before);

    runTask(m_store->cancelPendingDeletesForEntities<Contract>(
        {QStringLiteral("c-1"), QStringLiteral("c-2")}, QStringLiteral("contract_id")));

    const QStringList cancelled = {rest(QStringLiteral("lease_contracts?contract_id=eq.c-1")),
        rest(QStringLiteral("lease_contracts?contract_id=eq.c-2"))};
    std::vector<HttpJobRow> expected;
    // The expected queue is the earlier one without the two cancelled deletes, in the same order.
    // The upserts of c-1 and c-2 stay, because the method is checked along with the URL.
    for (const HttpJobRow &row : before) {
        if (row.requestMethod != QLatin1String("DELETE") || !cancelled.contains(row.url))
            expected.push_back(row);
    }
    EXPECT_EQ(m_store->queue().rows(), expected);
    // Makes sure the two URLs really were among the queued rows. If they were not, the expected
    // list would equal the earlier one and the comparison above would prove nothing.
    EXPECT_EQ(expected.size(), before.size() - 2);
    EXPECT_TRUE(m_reporter.hasBreadcrumb(
        QStringLiteral("❌ Cancelled pending DELETE for lease_contracts/c-1"), core::LogLevel::info));
    EXPECT_TRUE(m_reporter.hasBreadcrumb(
        QStringLiteral("❌ Cancelled pending DELETE for lease_contracts/c-2"), core::LogLevel::info));
}

} // namespace
