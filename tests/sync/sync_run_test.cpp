/*
 * Checks sync runs from the queue to the reported result, along with the helpers that classify
 * errors and turn queued rows into operations. A run test queues rows, starts the engine's batch
 * sync and then judges it by what is left in the queue, what the transport sent, the breadcrumbs,
 * the statistics and the recorded transactions. To catch a run halfway, a test sets the
 * transport's hold predicate before the run starts, waits until the held count rises, changes
 * something, and clears the predicate before it awaits the result. The later fixtures put the
 * engine on a fake clock or into storage that is overwritten after its destruction, so that pauses
 * and abandoned runs can be tested as well.
 */
#include "sync/sync_fixture.h"

#include "core/database.h"
#include "core/sqlite_error.h"
#include "core/statement.h"
#include "store/queued_request_url.h"
#include "support/event_loop.h"
#include "support/printers.h"

#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>

using namespace std::chrono_literals;
using store::ClientMode;
using store::HttpRequest;
using store::SyncErrorAnalyzer;
using store::SyncErrorType;
using store::SyncOperation;
using store::SyncResult;
using store::VadarSyncEngine;
using synctest::SyncFixture;

namespace {

// Cuts a fixed nine characters off each path, so "/rest/v1/tenants" becomes "tenants". Every
// request passed in must therefore have a path that begins with that prefix. Order and repeats are
// kept, which lets callers check both the sequence and the number of requests.
QStringList deletePaths(const std::vector<HttpRequest> &requests)
{
    QStringList paths;
    for (const HttpRequest &request : requests)
        paths.append(request.url.path().mid(QStringLiteral("/rest/v1/").size()));
    return paths;
}

class SyncRun : public SyncFixture {
protected:
    // The statistics in their map form.
    core::OrderedJson stats() { return engine().syncStats().toJson(); }
    // Returns copies in the order of recording, so front() is the first run of the test and back()
    // the latest. Transactions with other names are left out.
    std::vector<core::CrashTransactionRecord> runTransactions() const
    {
        std::vector<core::CrashTransactionRecord> runs;
        // The cast lets this const method call the fixture's reporter(), and the loop only reads
        // from it.
        for (const core::CrashTransactionRecord &record :
            const_cast<SyncRun *>(this)->reporter().transactions()) {
            if (record.name == QLatin1String("syncInBatches"))
                runs.push_back(record);
        }
        return runs;
    }
    // The waits the connectivity check announced, in milliseconds.
    std::vector<int> connectivityWaits()
    {
        // Anchored at both ends, so that only the announcement itself matches: "Waiting 1234ms
        // before retry..." yields 1234. The object is static, so the pattern is built once for all
        // calls; the tests poll this method while they wait.
        static const QRegularExpression pattern(QStringLiteral("^Waiting (\\d+)ms before retry\\.\\.\\.$"));
        std::vector<int> waits;
        for (const QString &crumb : reporter().breadcrumbs()) {
            if (const QRegularExpressionMatch match = pattern.match(crumb); match.hasMatch())
                waits.push_back(match.captured(1).toInt());
        }
        return waits;
    }
    // Counts the breadcrumbs of the whole test rather than those of one run, so a test that starts
    // several runs has to compare with an earlier count.
    int attemptsStarted()
    {
        return int(reporter().containing(QStringLiteral("Connectivity check attempt ")).size());
    }
};

} // namespace

// Text is all there is to go by here. The row "404 after a timeout" carries a sign of both kinds
// and must come out permanent, which pins the order in which the two kinds are looked for.
TEST(SyncErrorAnalyzer, ClassifiesByTextPermanentFirst)
{
    struct Case {
        QString text;
        SyncErrorType expected;
    };
    const std::vector<Case> cases {
        {QStringLiteral("BackendError(409, 23505): duplicate key value violates unique constraint"),
            SyncErrorType::permanent},
        {QStringLiteral("BackendError(409, 23503): insert or update violates foreign key constraint"),
            SyncErrorType::permanent},
        {QStringLiteral("Request failed with status 404"), SyncErrorType::permanent},
        {QStringLiteral("relation \"x\" does not exist"), SyncErrorType::permanent},
        {QStringLiteral("404 after a timeout"), SyncErrorType::permanent},
        {store::SocketException(QStringLiteral("Connectivity unstable.")).text(), SyncErrorType::transient},
        {store::TimeoutException(QStringLiteral("upload"), 30000).text(), SyncErrorType::transient},
        {QStringLiteral("took 5000 ms"), SyncErrorType::transient},
        {QStringLiteral("Network error"), SyncErrorType::transient},
        {QStringLiteral("something odd"), SyncErrorType::unknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SyncErrorAnalyzer::analyzeError(c.text), c.expected) << c.text.toStdString();
    // Only the start of the text is checked, which leaves the wording after it free to change.
    EXPECT_TRUE(store::TimeoutException(QStringLiteral("x"), 30000)
                    .text()
                    .startsWith(QLatin1String("TimeoutException after ")));
}

// Here the type of the error decides before its text. "404 timed out" and "Host not found" would
// look permanent as plain text, but no server answered, so trying again can still help. Only an
// error that carries a status from the backend may be judged permanent, and even then a 503 stays
// transient.
TEST(SyncErrorAnalyzer, AnErrorWithoutAnAnswerIsTransientWhateverItsText)
{
    using store::BackendError;
    using store::BackendService;
    struct Case {
        const char *name;
        // A pointer to the exception lets one table hold errors of unrelated types, and the
        // analyzer receives each with its own type intact.
        std::exception_ptr error;
        SyncErrorType expected;
    };
    const std::vector<Case> cases {
        {"DNS failure",
            std::make_exception_ptr(BackendError::networkError(
                BackendService::rest, QStringLiteral("Host 127.0.0.1 not found"), false)),
            SyncErrorType::transient},
        {"time-out naming a 404",
            std::make_exception_ptr(
                BackendError::networkError(BackendService::rest, QStringLiteral("404 timed out"), true)),
            SyncErrorType::transient},
        {"socket error", std::make_exception_ptr(store::SocketException(QStringLiteral("Host not found"))),
            SyncErrorType::transient},
        {"time-out",
            std::make_exception_ptr(store::TimeoutException(QStringLiteral("row does not exist"), 30000)),
            SyncErrorType::transient},
        {"answered 404",
            std::make_exception_ptr(BackendError(
                BackendService::rest, 404, QStringLiteral("PGRST116"), QStringLiteral("Not found"))),
            SyncErrorType::permanent},
        {"answered duplicate key",
            std::make_exception_ptr(BackendError(BackendService::rest, 409, QStringLiteral("23505"),
                QStringLiteral("duplicate key violates"))),
            SyncErrorType::permanent},
        {"answered 503",
            std::make_exception_ptr(BackendError(BackendService::rest, 503, {}, QStringLiteral("busy"))),
            SyncErrorType::transient},
        {"other error", std::make_exception_ptr(std::runtime_error("something odd")), SyncErrorType::unknown},
    };
    // The message shows the row's name because an exception pointer has no readable form of its
    // own.
    for (const Case &c : cases)
        EXPECT_EQ(SyncErrorAnalyzer::analyzeError(c.error), c.expected) << c.name;
}

// The type comes from the table and the id from that table's key parameter, each on its own terms:
// "properties?select=a" still gives the type Property although its id is "unknown". The "eq." in
// front of a value is dropped and percent-encoding is undone, so "eq.p%2C1" reads as "p,1", while
// a value without the operator, such as "l-9", is taken whole.
TEST(SyncRunReaders, EntityComesFromTheTableSegmentAndItsKeyParameter)
{
    struct Case {
        QString url;
        QString id;
        QString type;
    };
    // The port is part of the comparison with the store's own address, so the rows that use port 2
    // have to come out as unknown.
    const QString base = QStringLiteral("http://127.0.0.1:1/rest/v1/");
    const std::vector<Case> cases {
        {base + QStringLiteral("tenants?tenant_id=eq.t-1&select=a"), QStringLiteral("t-1"),
            QStringLiteral("Tenant")},
        {base + QStringLiteral("lease_payments?payment_id=eq.p%2C1"), QStringLiteral("p,1"),
            QStringLiteral("Payment")},
        {base + QStringLiteral("user_property_access?id=eq.g-1"), QStringLiteral("g-1"),
            QStringLiteral("UserPropertyAccess")},
        {base + QStringLiteral("properties?select=a"), QStringLiteral("unknown"), QStringLiteral("Property")},
        {base + QStringLiteral("property_logs?log_id=l-9"), QStringLiteral("l-9"),
            QStringLiteral("PropertyLog")},
        {base + QStringLiteral("users?user_id=eq.u-1"), QStringLiteral("unknown"), QStringLiteral("Unknown")},
        // A table name is matched as a whole segment only.
        {base + QStringLiteral("tenants_archive?tenant_id=eq.t-1"), QStringLiteral("unknown"),
            QStringLiteral("Unknown")},
        {QStringLiteral("http://127.0.0.1:1/rest/v1/tenants/?tenant_id=eq.t-1"), QStringLiteral("unknown"),
            QStringLiteral("Unknown")},
        {QStringLiteral("http://127.0.0.1:1/rest/v1/archive/tenants?tenant_id=eq.t-1"),
            QStringLiteral("unknown"), QStringLiteral("Unknown")},
        {QStringLiteral("http://127.0.0.1:1/tenants?tenant_id=eq.t-1"), QStringLiteral("unknown"),
            QStringLiteral("Unknown")},
        {QStringLiteral("http://127.0.0.1:1/functions/v1/tenants?tenant_id=eq.t-1"),
            QStringLiteral("unknown"), QStringLiteral("Unknown")},
        {QStringLiteral("http://127.0.0.1:1/rest%2Fv1/tenants?tenant_id=eq.t-1"), QStringLiteral("unknown"),
            QStringLiteral("Unknown")},
        // Only the store's own backend: scheme, host and port.
        {QStringLiteral("http://evil.example:1/rest/v1/tenants?tenant_id=eq.t-1"), QStringLiteral("unknown"),
            QStringLiteral("Unknown")},
        {QStringLiteral("http://127.0.0.1:2/rest/v1/tenants?tenant_id=eq.t-1"), QStringLiteral("unknown"),
            QStringLiteral("Unknown")},
        {QStringLiteral("https://127.0.0.1:1/rest/v1/tenants?tenant_id=eq.t-1"), QStringLiteral("unknown"),
            QStringLiteral("Unknown")},
        {QStringLiteral("/rest/v1/tenants?tenant_id=eq.t-1"), QStringLiteral("unknown"),
            QStringLiteral("Unknown")},
    };
    for (const Case &c : cases) {
        const auto [id, type] = store::entityInfoFromUrl(c.url, QStringLiteral("http://127.0.0.1:1"));
        EXPECT_EQ(id, c.id) << c.url.toStdString();
        EXPECT_EQ(type, c.type) << c.url.toStdString();
    }
    // A base URL with a path of its own keeps it in front of the REST path; a default port may be
    // written or left out.
    EXPECT_EQ(store::entityInfoFromUrl(
                  QStringLiteral("https://api.example/backend/rest/v1/tenants?tenant_id=eq.t-1"),
                  QStringLiteral("https://api.example:443/backend/")),
        std::pair(QStringLiteral("t-1"), QStringLiteral("Tenant")));
    // The reverse case: the base has the path "/backend" but the URL lacks it, so the URL does not
    // belong to this store even though its host matches.
    EXPECT_EQ(store::entityInfoFromUrl(QStringLiteral("https://api.example/rest/v1/tenants?tenant_id=eq.t-1"),
                  QStringLiteral("https://api.example/backend")),
        std::pair(QStringLiteral("unknown"), QStringLiteral("Unknown")));
}

// Two readers must agree on every URL: the one for queued rows, which works with names prepared
// from the base, and the one that parses each URL in full. The full reader supplies the expected
// values, so a new odd URL can be added to the list without working out its result by hand.
TEST(SyncRunReaders, QueuedRowIsNamedAsItsParsedUrlNamesIt)
{
    store::Property property;
    property.propertyId = QStringLiteral("property-1");
    property.userId = QStringLiteral("u-1");
    property.propertyName = QStringLiteral("Unit 1");
    store::Tenant tenant;
    tenant.tenantId = QStringLiteral("7c0e9f8e-1b2a-4c3d-9e8f-0a1b2c3d4e5f");
    tenant.userId = QStringLiteral("u-1");
    // The bases differ in ways that parsing evens out or keeps: trailing slashes, a default port
    // written out, upper case in the host, a path of its own and percent-encoding in that path.
    const QStringList bases {QStringLiteral("http://127.0.0.1:1"), QStringLiteral("http://127.0.0.1:1/"),
        QStringLiteral("https://api.example/backend/"), QStringLiteral("https://api.example:443/backend"),
        QStringLiteral("http://API.example:8080"), QStringLiteral("http://127.0.0.1:1//"),
        QStringLiteral("http://127.0.0.1:1/a%20b")};
    for (const QString &base : bases) {
        const QString rest = QString(base).replace(QRegularExpression(QStringLiteral("/+$")), QString())
            + QStringLiteral("/rest/v1/");
        // Built by the repository's own request builder, so this is the form of URL that a local
        // write really has. The hand-written ones below cover shapes that the builder need not
        // produce.
        const QString propertyUrl
            = store::VadarRepository::upsertRequest(base, store::remoteAdapterFor<store::Property>(),
                store::remoteAdapterFor<store::Property>().toSupabase(property))
                  .url.toString(QUrl::FullyEncoded);
        const QString tenantUrl
            = store::VadarRepository::upsertRequest(base, store::remoteAdapterFor<store::Tenant>(),
                store::remoteAdapterFor<store::Tenant>().toSupabase(tenant))
                  .url.toString(QUrl::FullyEncoded);
        // Repeated keys, missing operators, empty parameters, fragments, a second question mark
        // and other cases of table names are here because a reader that scans the text could
        // easily take them differently from a real URL parser.
        const QStringList urls {propertyUrl, tenantUrl, rest + QStringLiteral("tenants?tenant_id=eq.t-1"),
            rest + QStringLiteral("tenants?select=a&tenant_id=eq.t-1&tenant_id=eq.t-2"),
            rest + QStringLiteral("tenants?tenant_id=eq.t%2C1"),
            rest + QStringLiteral("tenants?tenant_id=eq.t+1"),
            rest + QStringLiteral("tenants?tenant_id=neq.eq.t-1"),
            rest + QStringLiteral("tenants?tenant_id=t-1"),
            rest + QStringLiteral("tenants?tenant_id=&select=a"), rest + QStringLiteral("tenants?tenant_id"),
            rest + QStringLiteral("tenants?&tenant_id=eq.t-1"),
            rest + QStringLiteral("tenants?tenant_id=eq.t-1&&a=b"), rest + QStringLiteral("tenants?select=a"),
            rest + QStringLiteral("tenants"), rest + QStringLiteral("tenants?"),
            rest + QStringLiteral("tenants/?tenant_id=eq.t-1"),
            rest + QStringLiteral("Tenants?tenant_id=eq.t-1"), rest + QStringLiteral("users?user_id=eq.u-1"),
            rest + QStringLiteral("tenants?tenant_id=eq.t-1#x"),
            rest + QStringLiteral("tenants?tenant_id=eq.T~1.x_y"),
            rest + QStringLiteral("tenants?tenant_id=eq.t-1?x=1"),
            rest + QStringLiteral("tenants?tenant_id=eq.%74-1"),
            rest + QStringLiteral("lease_payments?payment_id=eq.p-1&on_conflict=payment_id"),
            rest + QStringLiteral("user_property_access?id=eq.g-1"),
            // Names that a synced table's name starts with, or that start with one.
            rest + QStringLiteral("tenant?tenant_id=eq.t-1"),
            rest + QStringLiteral("tenants_old?tenant_id=eq.t-1"),
            rest + QStringLiteral("lease_payment?payment_id=eq.p-1"),
            QStringLiteral("http://127.0.0.1:2/rest/v1/tenants?tenant_id=eq.t-1"),
            QStringLiteral("http://127.0.0.1:1/rest/v1/tenants?tenant_id=eq.t-1")};
        // Prepared once for a base and then used for all its URLs, so a result that leaked from
        // one URL into the next would show as a mismatch.
        const store::QueuedEntityNames names(base);
        for (const QString &url : urls) {
            // Only the URL is filled in, so the naming must get by without the method, the headers
            // or the body.
            store::HttpJobRow row;
            row.url = url;
            const store::QueuedEntity named = store::queuedEntityOf(row, names);
            const QUrl parsed(url);
            const auto [id, type] = store::entityInfoFromUrl(url, base);
            const std::string where = base.toStdString() + " " + url.toStdString();
            // The URL is kept as it was stored, next to its encoded form, since the two can differ
            // when the stored text was not fully encoded.
            EXPECT_EQ(named.url, url) << where;
            EXPECT_EQ(named.encodedUrl, parsed.toString(QUrl::FullyEncoded)) << where;
            EXPECT_EQ(named.entityId, id) << where;
            EXPECT_EQ(named.entityType, type) << where;
            EXPECT_EQ(named.table, store::requestTableName(parsed)) << where;
        }
        // The store's own form is read from its text when the base is written as its parse writes it.
        if (!base.contains(QLatin1Char('%')) && !base.contains(QStringLiteral("API"))) {
            EXPECT_TRUE(names.plainEntityOf(propertyUrl)) << base.toStdString();
            EXPECT_TRUE(names.plainEntityOf(tenantUrl)) << base.toStdString();
        }
    }
}

// A group's key is the table name, a hyphen and the kind. POST and PATCH both count as UPSERT,
// while PUT keeps a group of its own, so it is not mixed in with the upserts.
TEST(SyncRunReaders, GroupsByTableAndKindInBatchOrderAndSkipsUnknownTables)
{
    // The entity id is just the queue id as text, since the grouping is checked by queue ids
    // alone.
    auto operation = [](qint64 id, const QString &type, const QString &method) {
        SyncOperation op;
        op.queueId = id;
        op.entityType = type;
        op.entityId = QString::number(id);
        op.method = method;
        return op;
    };
    const store::SyncBatch batch {
        operation(1, QStringLiteral("Tenant"), QStringLiteral("POST")),
        operation(2, QStringLiteral("Tenant"), QStringLiteral("DELETE")),
        operation(3, QStringLiteral("Tenant"), QStringLiteral("PATCH")),
        operation(4, QStringLiteral("Payment"), QStringLiteral("DELETE")),
        operation(5, QStringLiteral("Tenant"), QStringLiteral("PUT")),
        operation(6, QStringLiteral("Unknown"), QStringLiteral("POST")),
    };
    const auto groups = store::groupOperationsForBatching(batch);
    // Looks the key up without adding it. A missing group gives an empty list, which then fails
    // the comparison with a readable message.
    auto ids = [&](const QString &key) {
        std::vector<qint64> found;
        const auto group = groups.find(key);
        if (group != groups.end()) {
            for (const SyncOperation &op : group->second)
                found.push_back(op.queueId);
        }
        return found;
    };
    // Six operations give four groups: 1 and 3 share one, 2, 4 and 5 have one each, and 6 has a
    // type without a table and is dropped.
    EXPECT_EQ(groups.size(), 4u);
    // Operation 2 lies between these two in the batch but goes to the delete group. The order 1, 3
    // matters, because a later write of a record has to stay behind an earlier one.
    EXPECT_EQ(ids(QStringLiteral("tenants-UPSERT")), (std::vector<qint64> {1, 3}));
    EXPECT_EQ(ids(QStringLiteral("tenants-DELETE")), (std::vector<qint64> {2}));
    EXPECT_EQ(ids(QStringLiteral("lease_payments-DELETE")), (std::vector<qint64> {4}));
    EXPECT_EQ(ids(QStringLiteral("tenants-PUT")), (std::vector<qint64> {5}));
}

// The URL must stay percent-encoded, "%20" included, and the UTF-8 body must come back as the same
// text.
TEST(SyncRunReaders, SerializedRequestKeepsUrlHeadersAndBodyText)
{
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.url = QUrl::fromEncoded("http://127.0.0.1:1/rest/v1/tenants?tenant_id=eq.t%201");
    request.headers = {{QStringLiteral("Prefer"), QStringLiteral("resolution=merge-duplicates")}};
    request.body = QStringLiteral("{\"name\":\"ሰላም\"}").toUtf8();
    const store::SerializedRequest serialized = store::serializeRequest(request);
    EXPECT_EQ(serialized.method, QStringLiteral("POST"));
    EXPECT_EQ(serialized.url, QStringLiteral("http://127.0.0.1:1/rest/v1/tenants?tenant_id=eq.t%201"));
    EXPECT_EQ(serialized.headers.at(QStringLiteral("Prefer")), QStringLiteral("resolution=merge-duplicates"));
    EXPECT_EQ(serialized.body, QStringLiteral("{\"name\":\"ሰላም\"}"));

    // The byte 0xff never occurs in UTF-8, so this body cannot be turned into text and an empty
    // JSON list takes its place.
    request.body = QByteArray("\xff\xfe\x00broken", 9);
    EXPECT_EQ(store::serializeRequest(request).body, QStringLiteral("[]"));
}

// The run's batch gives each queued row exactly what its own full read gives.
TEST_F(SyncRun, QueueBatchMatchesEachRowsOwnRequest)
{
    const QString base = store().baseUrl();
    // Most rows share this header text, so rows with equal headers follow each other in the queue,
    // and the ones with other headers or none show whether anything is carried over from the row
    // before.
    const QString merge = QStringLiteral(R"({"Prefer":"resolution=merge-duplicates"})");
    struct Row {
        QString body;
        QString encoding;
        QString headers;
        QString method;
        QString url;
    };
    const std::vector<Row> rows {
        {QStringLiteral(R"([{"tenant_id":"t-1","name":"ሰላም"}])"), QStringLiteral("utf-8"), merge,
            QStringLiteral("POST"), base + QStringLiteral("/rest/v1/tenants?tenant_id=eq.t-1")},
        // The same headers again, then others, then none.
        {QStringLiteral("[]"), QStringLiteral("utf-8"), merge, QStringLiteral("POST"),
            base + QStringLiteral("/rest/v1/properties?property_id=eq.p%201")},
        {QStringLiteral("[]"), QStringLiteral("utf-8"), QStringLiteral(R"({"Accept":"application/json"})"),
            QStringLiteral("DELETE"), base + QStringLiteral("/rest/v1/tenants?tenant_id=eq.t-2")},
        {QStringLiteral("[]"), QStringLiteral("utf-8"), QString(), QStringLiteral("POST"),
            base + QStringLiteral("/rest/v1/tenants?tenant_id=eq.t-3")},
        {QStringLiteral("[]"), QStringLiteral("utf-8"), QStringLiteral("not json"), QStringLiteral("POST"),
            base + QStringLiteral("/rest/v1/tenants?tenant_id=eq.t-4")},
        // A leading byte-order mark, a lone surrogate, another encoding, an unknown one.
        {QChar(0xFEFF) + QStringLiteral("[]"), QStringLiteral("utf-8"), merge, QStringLiteral("POST"),
            base + QStringLiteral("/rest/v1/tenants?tenant_id=eq.t-5")},
        {QStringLiteral("[\"") + QChar(0xD800) + QStringLiteral("\"]"), QStringLiteral("utf-8"), merge,
            QStringLiteral("POST"), base + QStringLiteral("/rest/v1/tenants?tenant_id=eq.t-6")},
        {QStringLiteral("[\"caf\u00e9\"]"), QStringLiteral("iso-8859-1"), merge, QStringLiteral("POST"),
            base + QStringLiteral("/rest/v1/tenants?tenant_id=eq.t-7")},
        {QStringLiteral("[]"), QStringLiteral("ebcdic"), merge, QStringLiteral("POST"),
            QStringLiteral("http://elsewhere.example/rest/v1/tenants?tenant_id=eq.t-8")},
        // A URL stored without its encoding (an older or restored row).
        {QStringLiteral("[]"), QStringLiteral("utf-8"), merge, QStringLiteral("POST"),
            base + QStringLiteral("/rest/v1/tenants?tenant_id=eq.t 9 ሰ%")},
    };
    core::Database &db = store().database();
    // The rows are inserted by SQL, past the queue's own recording, because several of them hold
    // values that recording a request would not be expected to give, such as an unknown encoding
    // or headers that are not JSON.
    for (const Row &row : rows) {
        // All the rows get the same created_at, so both listings below also have to agree on the
        // order of rows created at the same time.
        core::Statement insert = db.prepare(QStringLiteral(
            "INSERT INTO queue.\"HttpJobs\" (body, encoding, headers, request_method, url, created_at) "
            "VALUES (?, ?, ?, ?, ?, 1)"));
        // A null string is bound as SQL NULL, which keeps a row without headers apart from a row
        // whose header text is empty.
        insert.bindAll(row.body, row.encoding,
            row.headers.isNull() ? core::SqlValue(nullptr) : core::SqlValue(row.headers), row.method,
            row.url);
        insert.exec();
    }

    // The reference is built one row at a time: the stored row becomes a request, the request is
    // serialized, and the entity is read from the serialized URL. The batch may take shortcuts as
    // long as it ends with equal operations.
    const std::vector<store::HttpJobRow> stored = store().queue().rows();
    const store::SyncBatch batch = store::syncBatchOf(store().queue(), base);
    // These must stop the test, since the loop below uses one index for both lists.
    ASSERT_EQ(stored.size(), rows.size());
    ASSERT_EQ(batch.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const store::HttpJobRow &row = stored[i];
        const HttpRequest request = store::HttpJobsQueue::toRequest(row);
        SyncOperation expected;
        expected.queueId = row.id;
        expected.request = store::serializeRequest(request);
        // The helper returns the id and the type as a pair, and tie assigns them to the two
        // fields. It reads the serialized URL, not the stored one, which matters for the row whose
        // URL was stored unencoded.
        std::tie(expected.entityId, expected.entityType)
            = store::entityInfoFromUrl(expected.request.url, base);
        expected.method = request.method;
        EXPECT_EQ(batch[i], expected) << row.url.toStdString();
    }
}

// The run's own batch, listed without bodies, holds the operations of the full listing in the same
// order, less the requests' headers and bodies, whatever the queue holds.
TEST_F(SyncRun, RunBatchIsTheFullListingWithoutHeadersAndBodies)
{
    const QString base = store().baseUrl();
    const QString merge = QStringLiteral(R"({"Prefer":"resolution=merge-duplicates"})");
    struct QueuedRunRow {
        QString method;
        QString url;
        QString body;
        QString headers;
        // SQL text of created_at.
        QString createdAt;
    };
    // Keeps a reference to the base, so it may be used only while this test's scope lives.
    auto tenantUrl
        = [&base](const QString &id) { return base + QStringLiteral("/rest/v1/tenants?tenant_id=eq.") + id; };
    struct QueueState {
        const char *name;
        std::vector<QueuedRunRow> rows;
        // Whether the rows are named once (as the integrity check does) before a queue with the
        // same ids and other URLs replaces them.
        bool namedBefore = false;
    };
    // Each state starts from an empty queue. Together they cover repeated upserts of one record,
    // rows that belong to no known table or to another backend, creation times that do not compare
    // as numbers, and ids that were used before.
    const std::vector<QueueState> states {
        {"empty queue", {}},
        {"upserts, duplicates, deletes and a PUT of several tables",
            {{"POST", tenantUrl("t-1"), "[1]", merge, "3"}, {"POST", tenantUrl("t-1"), "[2]", merge, "4"},
                {"PATCH", base + "/rest/v1/properties?property_id=eq.p-1", "{}", merge, "1"},
                {"DELETE", base + "/rest/v1/lease_payments?payment_id=eq.pay-1", "", "{}", "2"},
                {"PUT", tenantUrl("t-2"), "[]", merge, "2"}, {"POST", tenantUrl("t-1"), "[1]", merge, "5"}}},
        {"foreign rows: other backend, other path, unknown table, no key, unencoded URL",
            {{"POST", "http://elsewhere.example/rest/v1/tenants?tenant_id=eq.t-3", "[]", merge, "1"},
                {"POST", base + "/rpc/v1/tenants?tenant_id=eq.t-4", "[]", merge, "2"},
                {"POST", base + "/rest/v1/widgets?id=eq.w-1", "[]", merge, "3"},
                {"POST", base + "/rest/v1/tenants", "[]", QString(), "4"},
                {"DELETE", base + "/rest/v1/tenants?tenant_id=eq.t 5 ሰ%", QString(), QString(), "5"}}},
        {"creation times that are not all integers",
            {{"POST", tenantUrl("t-6"), "[]", merge, "'later'"},
                {"POST", tenantUrl("t-7"), "[]", merge, "NULL"},
                {"POST", tenantUrl("t-8"), "[]", merge, "2"}}},
        {"ids named before for other URLs",
            {{"POST", tenantUrl("t-9"), "[]", merge, "1"}, {"DELETE", tenantUrl("t-10"), "", merge, "2"}},
            true},
    };
    core::Database &db = store().database();
    // The creation time is put into the statement's text, because it may be NULL or a quoted word
    // as well as a number. Everything else is bound, so a percent sign in a URL never meets the
    // placeholder replacement.
    auto insertRows = [&db](const std::vector<QueuedRunRow> &rows) {
        for (const QueuedRunRow &row : rows) {
            core::Statement insert = db.prepare(QStringLiteral(
                "INSERT INTO queue.\"HttpJobs\" (request_method, url, body, headers, encoding, created_at) "
                "VALUES (?, ?, ?, ?, 'utf-8', %1)")
                                                    .arg(row.createdAt));
            insert.bindAll(row.method, row.url,
                row.body.isNull() ? core::SqlValue(nullptr) : core::SqlValue(row.body),
                row.headers.isNull() ? core::SqlValue(nullptr) : core::SqlValue(row.headers));
            insert.exec();
        }
    };
    for (const QueueState &state : states) {
        // Clearing sqlite_sequence makes the automatic ids start from 1 again, so the states use
        // the same ids for different rows.
        db.exec(QStringLiteral("DELETE FROM queue.\"HttpJobs\"; DELETE FROM queue.sqlite_sequence"));
        // old-1 and old-2 get the ids 1 and 2 and are named once. After the reset, t-9 and t-10
        // get the same two ids, so a name remembered by id alone would come back as old-1.
        if (state.namedBefore) {
            insertRows({{"POST", tenantUrl("old-1"), "[]", merge, "1"},
                {"POST", tenantUrl("old-2"), "[]", merge, "2"}});
            // Called only for its side effect: whatever the run remembers about these rows has to
            // be there before the rows are replaced.
            for (const store::HttpJobRow &row : store().queue().rowsWithoutBodies())
                (void)passes().run.queuedEntity(row);
            db.exec(QStringLiteral("DELETE FROM queue.\"HttpJobs\"; DELETE FROM queue.sqlite_sequence"));
        }
        insertRows(state.rows);

        // The full listing gives the reference, and only headers and bodies are emptied in it.
        // Ids, order, methods, URLs and entity names must all match.
        store::SyncBatch expected = store::syncBatchOf(store().queue(), base);
        ASSERT_EQ(expected.size(), state.rows.size()) << state.name;
        for (SyncOperation &operation : expected) {
            operation.request.headers.clear();
            operation.request.body.clear();
        }
        // The batch is read by a coroutine, so it has to be driven by the event loop until it is
        // done.
        EXPECT_EQ(runTask(passes().run.queuedBatch()), expected) << state.name;
        // Read twice, the same again.
        EXPECT_EQ(runTask(passes().run.queuedBatch()), expected) << state.name;
    }
}

// Held removals leave the queue only together with the next removal, in one transaction: one that
// fails keeps every row of it queued; however many there are, they are held until the flush. Each is
// marked as sent at once, in a commit of its own, so that a crash before the removal sends none of
// them again.
TEST_F(SyncRun, HeldRemovalsGoTogetherOrNotAtAll)
{
    core::Database &db = store().database();
    // The recursive query writes 50001 rows in a single statement, with i running from 1 to 50001
    // as both the tenant's number and the creation time.
    db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50001) "
                           "INSERT INTO queue.\"HttpJobs\" (request_method, url, body, created_at) "
                           "SELECT 'POST', '%1/rest/v1/tenants?tenant_id=eq.t-' || i, '[]', i FROM n")
                .arg(store().baseUrl()));
    const store::SyncBatch batch = store::syncBatchOf(store().queue(), store().baseUrl());
    ASSERT_EQ(batch.size(), 50001u);
    // Takes the first 49999 rows, so two are left over: index 49999, which is held later on, and
    // index 50000, which is never uploaded.
    const std::vector<SyncOperation> held(batch.begin(), batch.begin() + 49999);
    store::SyncRun &run = passes().run;

    run.completeLater(held);
    // Holding only notes the rows: all of them are still queued and no transaction is left open.
    // The marks counted below are already committed, one for each held row.
    EXPECT_EQ(store().queue().count(), 50001);
    EXPECT_FALSE(db.inTransaction());
    core::Statement marks = db.prepare(QStringLiteral("SELECT COUNT(*) FROM queue.\"HttpJobsSent\""));
    ASSERT_TRUE(marks.step());
    EXPECT_EQ(marks.columnInt64(0), 49999);
    // Ends the read, so that the statement does not stay open while the schema is changed and rows
    // are deleted below.
    marks.reset();
    // Refuses the removal of one row only, the last of the batch. The held rows could be deleted
    // without trouble, so they survive only if they share a transaction with the refused one.
    db.exec(QStringLiteral("CREATE TEMP TRIGGER refuse_last_removal BEFORE DELETE ON queue.\"HttpJobs\" "
                           "WHEN old.id = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                .arg(batch.back().queueId));
    // The error reaches the caller, and the count stays at 50001, which shows that the held rows
    // were rolled back with the refused row.
    EXPECT_THROW(run.complete({batch.back()}), core::SqliteError);
    EXPECT_EQ(store().queue().count(), 50001);

    db.exec(QStringLiteral("DROP TRIGGER refuse_last_removal"));
    // With the row at index 49999 this makes 50000 held rows, and still none of them leaves the
    // queue before the flush.
    run.completeLater(held);
    run.completeLater({batch[49999]});
    EXPECT_EQ(store().queue().count(), 50001);
    // The flush writes them all; the row never uploaded stays, under its own id.
    run.flushCompletions();
    EXPECT_EQ(store().queue().count(), 1);
    EXPECT_TRUE(store().queue().containsRow(batch.back().queueId));
    // A second flush finds nothing held and must not touch the row that is still queued.
    run.flushCompletions();
    EXPECT_EQ(store().queue().count(), 1);
}

// The removal after a whole upload empties the queue on the worker that commits; a row that was
// not uploaded, or one queued while the removal waits for its turn, stays under its own id.
TEST_F(SyncRun, TheRemovalAfterAnUploadLeavesEveryRowNotMarkedQueued)
{
    struct Case {
        const char *name;
        // Rows of the queue left unmarked, from its end.
        std::size_t unmarked;
        // The trigger itself does nothing. The case is there because a table with a delete trigger
        // may have to be emptied in another way, and the outcome must be the same.
        bool trigger;
        // Stores another tenant while the flush is waiting, so its queue row did not exist when
        // the others were marked.
        bool writeDuringTheTurn;
    };
    const std::vector<Case> cases {
        {"every row marked", 0, false, false},
        {"the last row not uploaded", 1, false, false},
        {"a trigger on the queue", 0, true, false},
        {"a tenant stored during the turn", 0, false, true},
    };
    core::Database &db = store().database();
    for (const Case &c : cases) {
        // Takes away what the case before left queued, so that each batch has exactly its three
        // tenants.
        db.exec(QStringLiteral("DELETE FROM queue.\"HttpJobs\""));
        for (const char *id : {"t-1", "t-2", "t-3"})
            storeLocally(tenant(QString::fromLatin1(id)));
        if (c.trigger)
            db.exec(QStringLiteral("CREATE TEMP TRIGGER count_removals AFTER DELETE ON queue.\"HttpJobs\" "
                                   "BEGIN SELECT 1; END"));
        // Read after the trigger is created and before anything is marked, so it still lists all
        // three rows.
        const store::SyncBatch batch = store::syncBatchOf(store().queue(), store().baseUrl());
        ASSERT_EQ(batch.size(), 3u) << c.name;
        store::SyncRun &run = passes().run;
        // begin and end enclose both the hand-over of the rows and the flush. The run is given the
        // user it belongs to, as it would be in a real sync.
        run.begin(std::make_shared<store::RunStop>(store::RunStop {userId()}));
        run.holdAcrossTables(true);
        // With one row unmarked, the range ends before the last element: t-1 and t-2 are handed
        // over, and t-3 counts as not uploaded.
        run.completeAfterNextSend(
            std::vector<SyncOperation>(batch.begin(), batch.end() - qsizetype(c.unmarked)));
        run.holdAcrossTables(false);
        int turns = 0;
        // A timer with interval zero fires whenever the event loop comes round, so its first tick
        // falls into the time in which the flush waits for its worker. Only that first tick
        // writes, or every turn would queue the tenant again.
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (++turns == 1 && c.writeDuringTheTurn)
                storeLocally(tenant(QStringLiteral("t-new")));
        });
        ticker.start();
        runTask(run.flushCompletionsOnWorker());
        ticker.stop();
        run.end();

        QStringList expected;
        // Starts at the first unmarked row: with three rows and one unmarked, that is index 2, so
        // t-3 is expected. With none unmarked the loop adds nothing.
        for (std::size_t i = batch.size() - c.unmarked; i < batch.size(); ++i)
            expected.append(QStringLiteral("POST tenants/") + batch[i].entityId);
        if (c.writeDuringTheTurn)
            expected.append(QStringLiteral("POST tenants/t-new"));
        EXPECT_EQ(queueSummary(), expected) << c.name;
        if (c.unmarked > 0) {
            // The row has to be the same one under its old id, not a copy queued again.
            EXPECT_TRUE(store().queue().containsRow(batch.back().queueId)) << c.name;
        }
        // The marks must go along with the rows they belong to. One left behind could later be
        // taken for a mark on another row.
        core::Statement marks = db.prepare(QStringLiteral("SELECT COUNT(*) FROM queue.\"HttpJobsSent\""));
        ASSERT_TRUE(marks.step());
        EXPECT_EQ(marks.columnInt64(0), 0) << c.name;
        marks.reset();
        if (c.trigger)
            db.exec(QStringLiteral("DROP TRIGGER count_removals"));
    }
}

// A run that finds nothing to do still ends its transaction and frees the lock, but it counts
// neither as a success nor as a failure and leaves the time of the last attempt empty.
TEST_F(SyncRun, EmptyQueueEndsEarlyWithoutTouchingTheStatistics)
{
    const QString fresh = QStringLiteral(
        R"({"lastSyncAttempt":null,"successfulSyncs":0,"failedSyncs":0,"totalOperationsProcessed":0,"lastError":null})");
    // The statistics are compared as text, so the order of the keys counts too.
    EXPECT_EQ(core::fromStdString(stats().dump()), fresh);
    struct Case {
        QString userId;
        QString message;
    };
    // The message depends on whether somebody is signed in: with a user the run reports no pending
    // operations, without one it ends at the pre-flight step.
    const std::vector<Case> cases {
        {userId(), QStringLiteral("No pending operations.")},
        {QString(), QStringLiteral("Queue empty after pre-flight.")},
    };
    for (const Case &c : cases) {
        session().userId = c.userId;
        const SyncResult result = runSync();
        EXPECT_TRUE(result.isSuccess());
        EXPECT_EQ(result.message(), c.message);
        EXPECT_EQ(stats()["successfulSyncs"], 0);
        EXPECT_EQ(stats()["failedSyncs"], 0);
        EXPECT_TRUE(stats()["lastSyncAttempt"].is_null());
        EXPECT_TRUE(progress().empty());
    }
    EXPECT_EQ(core::fromStdString(stats().dump()), fresh);
    // Nothing was sent: the connectivity check belongs to the upload phase.
    EXPECT_TRUE(transport().requests(QString(), QStringLiteral("/rest/v1")).empty());
    const auto runs = runTransactions();
    // One transaction for each case: ending early is no reason to leave out the record.
    ASSERT_EQ(runs.size(), 2u);
    for (const core::CrashTransactionRecord &run : runs) {
        EXPECT_EQ(run.operation, QStringLiteral("db.sync"));
        EXPECT_EQ(run.status, QStringLiteral("ok"));
    }
    EXPECT_FALSE(store().syncLock.isLocked());
}

// Tables are uploaded in one fixed order and deleted in the reverse one, so that rows which refer
// to others, such as payments, go before the rows they refer to.
TEST_F(SyncRun, DeletesGoInReverseTableOrderAndProgressCountsEveryOperation)
{
    // The deletes are queued in mixed order on purpose, so the order of the requests cannot simply
    // come from the queue.
    queueDelete(QStringLiteral("properties"), QStringLiteral("p-1"));
    queueDelete(QStringLiteral("lease_payments"), QStringLiteral("pay-1"));
    queueDelete(QStringLiteral("property_logs"), QStringLiteral("log-1"));
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));
    queueDelete(QStringLiteral("user_property_access"), QStringLiteral("g-1"));
    queueDelete(QStringLiteral("lease_contracts"), QStringLiteral("c-1"));
    queueDelete(QStringLiteral("lease_agreements"), QStringLiteral("a-1"));
    queueDelete(QStringLiteral("lease_payments"), QStringLiteral("pay-2"));
    // Neither a table outside the list nor a method other than upsert and delete is sent.
    queueRaw(QStringLiteral("POST"), QStringLiteral("/rest/v1/users?user_id=eq.u-1"), "{}");
    queueRaw(QStringLiteral("PUT"), QStringLiteral("/rest/v1/tenants?tenant_id=eq.t-9"), "{}");

    const SyncResult result = runSync();

    EXPECT_TRUE(result.isSuccess()) << result.message().toStdString();
    EXPECT_EQ(result.message(), QStringLiteral("Batch sync finished."));
    // Seven requests for eight deletes, since pay-1 and pay-2 go out in one batch.
    EXPECT_EQ(deletePaths(transport().requests(QStringLiteral("DELETE"), QStringLiteral("/rest/v1"))),
        (QStringList {QStringLiteral("lease_payments"), QStringLiteral("lease_agreements"),
            QStringLiteral("lease_contracts"), QStringLiteral("user_property_access"),
            QStringLiteral("tenants"), QStringLiteral("property_logs"), QStringLiteral("properties")}));
    // Each pair holds the operations done so far and the total. The first batch has two deletes
    // and the others one each, so the count goes from 2 to 8. The total stays at 10 because the
    // two rows that are never sent are part of it, so it is not reached.
    EXPECT_EQ(progress(),
        (std::vector<std::pair<int, int>> {{2, 10}, {3, 10}, {4, 10}, {5, 10}, {6, 10}, {7, 10}, {8, 10}}));
    // The users row reads as "unknown" because its table is not one of the synced ones, so no key
    // can be read from its URL.
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST users/unknown"), QStringLiteral("PUT tenants/t-9")}));
    EXPECT_TRUE(transport().requests(QStringLiteral("POST"), QStringLiteral("/rest/v1/users")).empty());

    EXPECT_EQ(stats()["successfulSyncs"], 1);
    EXPECT_EQ(stats()["failedSyncs"], 0);
    EXPECT_TRUE(stats()["lastSyncAttempt"].is_string());
    EXPECT_TRUE(stats()["lastError"].is_null());
    // The run may change the client's mode while it works, and it has to put the mode back at the
    // end.
    EXPECT_EQ(store().client().mode(), ClientMode::offlineFirst);
    const auto runs = runTransactions();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs.front().status, QStringLiteral("ok"));
    EXPECT_TRUE(reporter().has(QStringLiteral("🚀 Starting batch sync for 10 operations...")));
    EXPECT_TRUE(reporter().has(QStringLiteral("🔓 Sync lock released")));
}

// A delete is sent only after the upserts of every table, even where its table comes from another
// part of the order.
TEST_F(SyncRun, UpsertsOfAllTablesGoBeforeAnyDelete)
{
    for (const QString &id : {QStringLiteral("p-1"), QStringLiteral("p-2"), QStringLiteral("p-3")})
        storeLocally(property(id));
    storeLocally(tenant(QStringLiteral("t-1")));
    storeLocally(tenant(QStringLiteral("t-2")));
    queueDelete(QStringLiteral("lease_payments"), QStringLiteral("pay-1"));

    const SyncResult result = runSync();

    EXPECT_EQ(result.message(), QStringLiteral("Batch sync finished."));
    // Three properties, then two tenants, then one delete: 3, 5 and 6 of 6 operations.
    EXPECT_EQ(progress(), (std::vector<std::pair<int, int>> {{3, 6}, {5, 6}, {6, 6}}));
    QStringList writes;
    // The reads of the integrity and connectivity checks use GET and are skipped, because only the
    // order of the writes matters here.
    for (const HttpRequest &request : transport().requests(QString(), QStringLiteral("/rest/v1"))) {
        if (request.method != QLatin1String("GET"))
            writes.append(request.method + QLatin1Char(' ') + request.url.path());
    }
    // Keeps the first occurrence of each write, so the check does not depend on how many requests
    // a table's rows are spread over.
    writes.removeDuplicates();
    EXPECT_EQ(writes,
        (QStringList {QStringLiteral("POST /rest/v1/properties"), QStringLiteral("POST /rest/v1/tenants"),
            QStringLiteral("DELETE /rest/v1/lease_payments")}));
    EXPECT_EQ(remoteKeys(QStringLiteral("properties")),
        (QStringList {QStringLiteral("p-1"), QStringLiteral("p-2"), QStringLiteral("p-3")}));
    EXPECT_EQ(
        remoteKeys(QStringLiteral("tenants")), (QStringList {QStringLiteral("t-1"), QStringLiteral("t-2")}));
    EXPECT_TRUE(queueRows().empty());
}

// The uploaded rows of every table leave the queue together once the last table went up; a run that
// stops before a later table still takes the earlier tables' uploaded rows off the queue.
TEST_F(SyncRun, UploadedRowsOfEveryTableLeaveTheQueueTogether)
{
    struct Case {
        const char *name;
        bool accountChangesDuringTenants;
        QStringList queuedAfter;
    };
    const std::vector<Case> cases {
        {"run to the end", false, {}},
        {"account changed while the tenants went up", true, {QStringLiteral("POST lease_contracts/c-1")}},
    };
    for (const Case &c : cases) {
        session().userId = userId();
        storeLocally(property(QStringLiteral("p-1")));
        storeLocally(tenant(QStringLiteral("t-1"), QStringLiteral("p-1")));
        storeLocally(contract(QStringLiteral("c-1"), QStringLiteral("t-1"), QStringLiteral("p-1")));
        // Stops the run between two tables: the properties have been uploaded, the tenants are
        // under way and the contracts have not been started.
        transport().hold = [](const HttpRequest &request) {
            return request.method == QLatin1String("POST")
                && request.url.path().endsWith(QLatin1String("/tenants"));
        };
        // The count runs on from one case to the next, so the wait below looks for one more than
        // before instead of a fixed number.
        const int heldBefore = transport().heldCount;

        QCoro::Task<SyncResult> task = engine().syncInBatches([](int, int) {});
        ASSERT_TRUE(waitUntil([&] { return transport().heldCount == heldBefore + 1; })) << c.name;
        // The property went up; its queued row waits for the other tables.
        EXPECT_EQ(queueSummary(),
            (QStringList {QStringLiteral("POST properties/p-1"), QStringLiteral("POST tenants/t-1"),
                QStringLiteral("POST lease_contracts/c-1")}))
            << c.name;
        // The held upload can still finish, but the run has to stop before the contracts. The
        // property and the tenant did reach the backend, so their rows must go although the run
        // fails.
        if (c.accountChangesDuringTenants)
            session().userId = QStringLiteral("another-user");
        // Must come before the result is awaited, or the run would never get past the held upload.
        transport().hold = nullptr;
        const SyncResult result = runTask(std::move(task));

        EXPECT_EQ(result.isSuccess(), !c.accountChangesDuringTenants) << c.name;
        EXPECT_EQ(queueSummary(), c.queuedAfter) << c.name;
        // With the right user back, another run uploads what is left and leaves an empty queue for
        // the next case.
        session().userId = userId();
        EXPECT_TRUE(runSync().isSuccess()) << c.name;
        EXPECT_TRUE(queueRows().empty()) << c.name;
    }
}

// The record is in the local store but was never queued. The run has to notice that the backend
// lacks it, queue it and still upload it, hence the progress of one out of one.
TEST_F(SyncRun, RecordTheBackendLacksIsQueuedAgainAndUploadedInTheSameRun)
{
    storeLocalOnly(tenant(QStringLiteral("t-9")));

    const SyncResult result = runSync();

    EXPECT_EQ(result.message(), QStringLiteral("Batch sync finished."));
    EXPECT_EQ(progress(), (std::vector<std::pair<int, int>> {{1, 1}}));
    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")), QStringList {QStringLiteral("t-9")});
    EXPECT_TRUE(queueRows().empty());
    EXPECT_TRUE(reporter().has(QStringLiteral("⚠️ Found 1 issues in 1 entities")));
}

// Such a row is no reason to end early, since the queue is not empty, yet nothing in it can be
// uploaded. The run succeeds and leaves the row where it is.
TEST_F(SyncRun, QueueOfOtherTablesOnlyRunsTheUploadPhaseWithoutProgress)
{
    queueRaw(QStringLiteral("POST"), QStringLiteral("/rest/v1/users?user_id=eq.u-1"), "{}");

    const SyncResult result = runSync();

    EXPECT_EQ(result.message(), QStringLiteral("Batch sync finished."));
    EXPECT_TRUE(progress().empty());
    EXPECT_EQ(queueRows().size(), 1u);
    // The two connectivity reads went out.
    EXPECT_EQ(transport().tableRequests(QStringLiteral("GET"), QStringLiteral("tenants")).size(), 1u);
    EXPECT_EQ(transport().tableRequests(QStringLiteral("GET"), QStringLiteral("properties")).size(), 1u);
}

// A refusal does not stop the run. The later tables are still sent, and at the end the run counts
// which of the refused deletes are still queued.
TEST_F(SyncRun, RefusedDeletesMakeTheRunIncompleteAndCountItAsFailed)
{
    for (int i = 1; i <= 4; ++i)
        queueDelete(QStringLiteral("lease_payments"), QStringLiteral("pay-%1").arg(i));
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));
    // Status 409 with code 23503, a foreign key violation, is a permanent error, so sending the
    // same delete again within the run would not help.
    addFault(QStringLiteral("lease_payments"), QStringLiteral("DELETE"), 409, QStringLiteral("23503"),
        QStringLiteral("update or delete on table \"lease_payments\" violates foreign key constraint"));

    const SyncResult result = runSync();

    EXPECT_FALSE(result.isSuccess());
    const QString reason = QStringLiteral("BackendError(409, 23503): update or delete on table "
                                          "\"lease_payments\" violates foreign key constraint");
    // All four rows are counted, but only the first three are spelled out. The single arg call
    // fills in the reason at all three places, because it replaces every occurrence of the same
    // marker.
    EXPECT_EQ(result.message(),
        QStringLiteral("Sync incomplete: 4 operations stay queued (Payment/pay-1: %1; Payment/pay-2: %1; "
                       "Payment/pay-3: %1)")
            .arg(reason));
    // The tenants' delete still went out after the refused batch.
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("DELETE lease_payments/pay-1"),
            QStringLiteral("DELETE lease_payments/pay-2"), QStringLiteral("DELETE lease_payments/pay-3"),
            QStringLiteral("DELETE lease_payments/pay-4")}));
    // Refused deletes count as processed, so progress reaches 5 of 5 although four rows stay
    // queued.
    EXPECT_EQ(progress(), (std::vector<std::pair<int, int>> {{4, 5}, {5, 5}}));
    EXPECT_EQ(stats()["successfulSyncs"], 0);
    EXPECT_EQ(stats()["failedSyncs"], 1);
    EXPECT_EQ(core::jsonString(stats()["lastError"], "error"), std::optional<QString>(result.message()));
    EXPECT_EQ(runTransactions().back().status, QStringLiteral("internal_error"));

    // The next run starts with a clean list and finishes once the backend takes the deletes.
    server().faults().clear();
    const SyncResult next = runSync();
    EXPECT_EQ(next.message(), QStringLiteral("Batch sync finished."));
    EXPECT_TRUE(queueRows().empty());
    EXPECT_EQ(stats()["successfulSyncs"], 1);
    // A success sets the failures back to zero, so this number tells how many runs have failed
    // since the last one that succeeded.
    EXPECT_EQ(stats()["failedSyncs"], 0);

    // Refused and then cancelled in the same run (the rows leave the queue while the tenants' delete
    // goes out): only the refused delete still queued leaves the run incomplete.
    for (int i = 1; i <= 4; ++i)
        queueDelete(QStringLiteral("lease_payments"), QStringLiteral("pay-%1").arg(i));
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-2"));
    addFault(QStringLiteral("lease_payments"), QStringLiteral("DELETE"), 409, QStringLiteral("23503"),
        QStringLiteral("update or delete on table \"lease_payments\" violates foreign key constraint"));
    // The script uses the tenants' delete as a signal: by then the payments have been refused, but
    // the run has not yet drawn up its result. Returning nullopt lets the request take its usual
    // way.
    transport().script = [this](const HttpRequest &request) -> std::optional<store::HttpResponse> {
        if (request.method != QLatin1String("DELETE")
            || store::requestTableName(request.url) != QStringLiteral("tenants"))
            return std::nullopt;
        // Removes the queued deletes of pay-1, pay-2 and pay-3, as if they had been cancelled
        // locally. pay-4 is the only refused one left, and the result may name no other.
        for (const store::HttpJobRow &row : store().queue().rows()) {
            const QUrl url(row.url);
            if (store::requestTableName(url) == QStringLiteral("lease_payments")
                && store::requestKeyValue(url, QStringLiteral("payment_id")) != QStringLiteral("pay-4"))
                (void)store().queue().remove(row.id);
        }
        return std::nullopt;
    };
    const SyncResult cancelled = runSync();
    // The script must be gone before another request is made, since it changes the queue as a side
    // effect.
    transport().script = nullptr;
    EXPECT_EQ(cancelled.message(),
        QStringLiteral("Sync incomplete: 1 operations stay queued (Payment/pay-4: %1)").arg(reason));
    EXPECT_EQ(queueSummary(), QStringList {QStringLiteral("DELETE lease_payments/pay-4")});
}

// Even an error in the local database has to leave things in order: the transaction is finished,
// the failure is counted, the lock is free and no request has gone out.
TEST_F(SyncRun, FailureBeforeTheUploadPhaseFailsTheRunAndFinishesItsTransaction)
{
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));
    // Without its table the queue cannot be read at all, so the run breaks off long before it
    // would contact the backend.
    store().database().exec(QStringLiteral("DROP TABLE queue.HttpJobs"));

    const SyncResult result = runSync();

    EXPECT_FALSE(result.isSuccess());
    EXPECT_TRUE(result.message().startsWith(QLatin1String("Sync failed: ")))
        << result.message().toStdString();
    // A local failure is not told as a missing connection.
    EXPECT_FALSE(result.isUnanswered());
    EXPECT_EQ(stats()["failedSyncs"], 1);
    EXPECT_TRUE(stats()["lastError"].is_object());
    EXPECT_TRUE(reporter().has(QStringLiteral("❌ SYNC_FAILURE: ")));
    ASSERT_EQ(runTransactions().size(), 1u);
    EXPECT_EQ(runTransactions().front().status, QStringLiteral("internal_error"));
    EXPECT_FALSE(store().syncLock.isLocked());
    EXPECT_TRUE(transport().requests(QString(), QStringLiteral("/rest/v1")).empty());
}

// Both runs are started before either is awaited, so the second one meets a lock that is already
// taken and has to wait for it.
TEST_F(SyncRun, TwoRunsInARowRunOneAfterTheOther)
{
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));
    queueDelete(QStringLiteral("lease_payments"), QStringLiteral("pay-1"));

    QCoro::Task<SyncResult> first = engine().syncInBatches([](int, int) {});
    QCoro::Task<SyncResult> second = engine().syncInBatches([](int, int) {});
    const SyncResult firstResult = runTask(std::move(first));
    const SyncResult secondResult = runTask(std::move(second));

    EXPECT_EQ(firstResult.message(), QStringLiteral("Batch sync finished."));
    // The second run read the queue afresh, after the first had emptied it.
    EXPECT_EQ(secondResult.message(), QStringLiteral("No pending operations."));
    // Two deletes in total. If the second run had used a list read before it got the lock, they
    // would have been sent twice.
    EXPECT_EQ(transport().requests(QStringLiteral("DELETE")).size(), 2u);
    QStringList lockLines;
    for (const QString &crumb : reporter().breadcrumbs()) {
        if (crumb.endsWith(QLatin1String("Sync lock acquired"))
            || crumb.endsWith(QLatin1String("Sync lock released")))
            lockLines.append(crumb);
    }
    // Strict alternation shows that the runs did not overlap: the second one acquires the lock
    // only after the first has released it.
    EXPECT_EQ(lockLines,
        (QStringList {QStringLiteral("🔒 Sync lock acquired"), QStringLiteral("🔓 Sync lock released"),
            QStringLiteral("🔒 Sync lock acquired"), QStringLiteral("🔓 Sync lock released")}));
}

// The time-out answers the caller but cannot take back a request that is already on its way. The
// run's body keeps the lock until that request ends, so that no second run can send the same rows
// meanwhile.
TEST_F(SyncRun, TimedOutRunAnswersAtOnceAndItsBodyKeepsTheLockUntilItStops)
{
    store::SyncEngineSettings settings = testSettings();
    // Short enough for a test on the system clock, yet long enough for the run to reach the held
    // delete first.
    settings.runTimeout = 1500ms;
    rebuildEngine(core::Clock::system(), settings);
    queueDelete(QStringLiteral("lease_payments"), QStringLiteral("pay-1"));
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));
    transport().hold = [](const HttpRequest &request) {
        return request.method == QLatin1String("DELETE")
            && request.url.path().endsWith(QLatin1String("lease_payments"));
    };

    QCoro::Task<SyncResult> first = engine().syncInBatches(progressRecorder());
    ASSERT_TRUE(waitUntil([&] { return transport().heldCount == 1; }));
    // Returns while the delete is still held, so the answer comes from the time-out and not from
    // the end of the work.
    const SyncResult timedOut = runTask(std::move(first));

    EXPECT_FALSE(timedOut.isSuccess());
    EXPECT_EQ(timedOut.message(), QStringLiteral("Sync operation timed out."));
    EXPECT_TRUE(store().syncLock.isLocked());
    EXPECT_EQ(store().client().mode(), ClientMode::offlineFirst);
    // A timed-out run is counted neither as failed nor as successful. Only its transaction tells
    // what happened.
    EXPECT_EQ(stats()["failedSyncs"], 0);
    EXPECT_EQ(stats()["successfulSyncs"], 0);
    ASSERT_EQ(runTransactions().size(), 1u);
    EXPECT_EQ(runTransactions().front().status, QStringLiteral("deadline_exceeded"));
    EXPECT_TRUE(reporter().has(QStringLiteral("❌ Sync timed out after 5 minutes")));

    // A later run waits for the cancelled body.
    QCoro::Task<SyncResult> second = engine().syncInBatches([](int, int) {});
    drainEvents();
    // The second run has been started but has got no further than the lock.
    EXPECT_EQ(store().syncLock.waiterCount(), 1);
    const std::size_t sentWhileCancelled = transport().sent.size();

    // Lets the cancelled body finish its request and release the lock. The second run can go on
    // only after that, so the hold must be cleared before it is awaited.
    transport().hold = nullptr;
    const SyncResult next = runTask(std::move(second));

    // The cancelled body finished its request under way and sent nothing more; the tenants' delete
    // went out once, in the second run.
    EXPECT_EQ(next.message(), QStringLiteral("Batch sync finished."));
    // Two deletes over both runs: the payment's was not repeated by the second run, and the
    // tenant's was not sent by the first.
    const std::vector<HttpRequest> deletes = transport().requests(QStringLiteral("DELETE"));
    EXPECT_EQ(
        deletePaths(deletes), (QStringList {QStringLiteral("lease_payments"), QStringLiteral("tenants")}));
    EXPECT_GT(transport().sent.size(), sentWhileCancelled);
    // The recorder belongs to the first run. Its delete was answered only after the cancellation,
    // so no progress was reported for it.
    EXPECT_TRUE(progress().empty());
    EXPECT_TRUE(queueRows().empty());
    EXPECT_EQ(stats()["successfulSyncs"], 1);
}

// The user is compared again during the run, not just at its start, so that rows queued by one
// account are not sent under another.
TEST_F(SyncRun, AccountChangeStopsTheUploadBeforeTheNextRequest)
{
    queueDelete(QStringLiteral("lease_payments"), QStringLiteral("pay-1"));
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));
    transport().hold = [](const HttpRequest &request) {
        return request.method == QLatin1String("DELETE")
            && request.url.path().endsWith(QLatin1String("lease_payments"));
    };

    QCoro::Task<SyncResult> task = engine().syncInBatches(progressRecorder());
    ASSERT_TRUE(waitUntil([&] { return transport().heldCount == 1; }));
    // Changed while the payments' delete is on its way. That request still completes and its row
    // leaves the queue, but the tenants' delete must not follow.
    session().userId = QStringLiteral("another-user");
    transport().hold = nullptr;
    const SyncResult result = runTask(std::move(task));

    EXPECT_FALSE(result.isSuccess());
    EXPECT_EQ(result.message(), QStringLiteral("Account changed. Sync stopped."));
    EXPECT_TRUE(transport().tableRequests(QStringLiteral("DELETE"), QStringLiteral("tenants")).empty());
    EXPECT_EQ(queueSummary(), QStringList {QStringLiteral("DELETE tenants/t-1")});
    EXPECT_EQ(stats()["failedSyncs"], 1);
    EXPECT_EQ(core::jsonString(stats()["lastError"], "error"), std::optional<QString>(result.message()));
    EXPECT_EQ(store().client().mode(), ClientMode::offlineFirst);
    EXPECT_EQ(runTransactions().back().status, QStringLiteral("internal_error"));
}

// An answer of "not found" to a delete could mean that the row is gone already and the queued
// delete can be dropped. The same words in a network error mean only that the server was not
// reached, so here every delete has to stay.
TEST_F(SyncRun, DeletesWithoutAnAnswerStayQueuedWhateverTheNetworkErrorSays)
{
    queueDelete(QStringLiteral("lease_payments"), QStringLiteral("pay-1"));
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-2"));
    queueDelete(QStringLiteral("properties"), QStringLiteral("p-1"));
    const QStringList queued = queueSummary();
    // The network stack's text for a failed name lookup holds "not found".
    transport().script = [](const HttpRequest &request) -> std::optional<store::HttpResponse> {
        // Reads go on as usual, so the connectivity check passes and the run does get as far as
        // its deletes.
        if (request.method != QLatin1String("DELETE"))
            return std::nullopt;
        return store::HttpResponse::failed(QStringLiteral("Host 127.0.0.1 not found"));
    };

    const SyncResult result = runSync();

    EXPECT_FALSE(result.isSuccess());
    // Only the beginning is compared, which leaves out the details listed after the count.
    EXPECT_TRUE(result.message().startsWith(QLatin1String("Sync incomplete: 4 operations stay queued")))
        << result.message().toStdString();
    EXPECT_EQ(queueSummary(), queued);
    // Neither of the breadcrumbs for a delete without a target may appear, as each would mean that
    // a row was dropped on the strength of the error's text.
    EXPECT_FALSE(reporter().has(QStringLiteral("already deleted")));
    EXPECT_FALSE(reporter().has(QStringLiteral("Skipped delete for non-existent item")));
    EXPECT_TRUE(reporter().has(QStringLiteral(
        "❌ Delete batch failed for tenants (transient error, attempt 1): BackendError(0, network)")));
    EXPECT_EQ(stats()["successfulSyncs"], 0);
    EXPECT_EQ(stats()["failedSyncs"], 1);
}

// The owner is checked before the queue is reconciled, because reconciling could already drop or
// add rows on behalf of the wrong account.
TEST_F(SyncRun, AQueueRecordedForAnotherAccountIsNeitherReconciledNorSent)
{
    storeLocally(tenant(QStringLiteral("t-1")));
    // An upsert whose record is gone, which the reconciliation would otherwise drop.
    queueRaw(QStringLiteral("PATCH"), QStringLiteral("/rest/v1/tenants?tenant_id=eq.gone"), "{}");
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-9"));
    // The rows are queued first and the other owner is set afterwards, so it is the recorded owner
    // that the run finds.
    store().queue().setOwnerId(QStringLiteral("someone-else"));
    const QStringList queued = queueSummary();

    const SyncResult result = runSync();

    EXPECT_FALSE(result.isSuccess());
    EXPECT_EQ(
        result.message(), QStringLiteral("The offline queue belongs to another account. Sync stopped."));
    EXPECT_EQ(queueSummary(), queued);
    EXPECT_EQ(store().queue().ownerId(), std::optional<QString>(QStringLiteral("someone-else")));
    // Nothing at all went out, not even the reads of the connectivity check.
    EXPECT_TRUE(transport().sent.empty());
    EXPECT_FALSE(reporter().has(QStringLiteral("Starting queue reconciliation")));
    EXPECT_EQ(stats()["failedSyncs"], 1);
    EXPECT_EQ(core::jsonString(stats()["lastError"], "error"), std::optional<QString>(result.message()));
    ASSERT_EQ(runTransactions().size(), 1u);
    EXPECT_EQ(runTransactions().front().status, QStringLiteral("internal_error"));
    EXPECT_FALSE(store().syncLock.isLocked());
}

// A queue without an owner passes to the user who syncs it, and so does another account's queue if
// it is empty. With nobody signed in it stays without an owner.
TEST_F(SyncRun, TheSignedInUserOwnsTheQueueItSyncs)
{
    struct Case {
        const char *name;
        std::optional<QString> ownerBefore;
        bool queueSomething;
        QString signedIn;
        QString message;
        std::optional<QString> ownerAfter;
    };
    const std::vector<Case> cases {
        {"unowned queue", std::nullopt, true, userId(), QStringLiteral("Batch sync finished."), userId()},
        {"own queue", userId(), true, userId(), QStringLiteral("Batch sync finished."), userId()},
        // An empty queue belongs to nobody: there is nothing of the other account to send.
        {"empty queue of another account", QStringLiteral("someone-else"), false, userId(),
            QStringLiteral("No pending operations."), userId()},
        {"nobody signed in", std::nullopt, false, QString(), QStringLiteral("Queue empty after pre-flight."),
            std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        session().userId = c.signedIn;
        // Set before the delete is queued. The cases follow one another on the same store, so
        // every one has to set both the user and the owner.
        store().queue().setOwnerId(c.ownerBefore);
        if (c.queueSomething)
            queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));

        const SyncResult result = runSync();

        EXPECT_TRUE(result.isSuccess()) << result.message().toStdString();
        EXPECT_EQ(result.message(), c.message);
        EXPECT_EQ(store().queue().ownerId(), c.ownerAfter);
        EXPECT_TRUE(queueRows().empty());
    }
}

// A queued row brings its own full URL, so its address is compared with the store's before
// anything is sent. Rows that do not fit are left in the queue, and the run still counts as a
// success.
TEST_F(SyncRun, RequestsForAnotherBackendOrPathStayQueuedAndAreNeverSent)
{
    auto queueUrl = [this](const QString &method, const QString &url) {
        store::HttpRequest request;
        request.method = method;
        // Strict mode refuses a malformed URL instead of repairing it, so the queued address is
        // exactly the one written in the test.
        request.url = QUrl(url, QUrl::StrictMode);
        request.body
            = method == QLatin1String("DELETE") ? QByteArray() : QByteArray(R"({"tenant_id":"t-1"})");
        (void)store().queue().record(request, false);
    };
    queueUrl(
        QStringLiteral("POST"), QStringLiteral("http://evil.example:1/rest/v1/tenants?tenant_id=eq.t-1"));
    queueUrl(
        QStringLiteral("DELETE"), QStringLiteral("http://evil.example:1/rest/v1/tenants?tenant_id=eq.t-2"));
    // The right host, but one segment too many in the path. The last segment alone is not enough
    // to make it the tenants table.
    queueUrl(
        QStringLiteral("DELETE"), baseUrl() + QStringLiteral("/rest/v1/archive/tenants?tenant_id=eq.t-3"));
    queueUrl(QStringLiteral("POST"), baseUrl() + QStringLiteral("/storage/v1/tenants?tenant_id=eq.t-4"));

    const SyncResult result = runSync();

    EXPECT_EQ(result.message(), QStringLiteral("Batch sync finished."));
    EXPECT_EQ(queueRows().size(), 4u);
    EXPECT_TRUE(progress().empty());
    // Looks at everything that was sent: only reads, and all of them to the test backend's own
    // host.
    for (const HttpRequest &request : transport().sent) {
        EXPECT_EQ(request.url.host(), QStringLiteral("127.0.0.1")) << request.url.toString().toStdString();
        EXPECT_EQ(request.method, QStringLiteral("GET")) << request.url.toString().toStdString();
    }
}

namespace {

// The connectivity check on a fake clock, so that its waits are measured exactly.
class SyncConnectivity : public SyncRun {
protected:
    void SetUp() override
    {
        // The base set-up builds an engine of its own, which the next line replaces with one on
        // the fake clock.
        SyncRun::SetUp();
        rebuildEngine(m_clock, testSettings());
    }

    core::FakeClock m_clock {core::DateTime::utc(2026, 5, 1, 12, 0)};
};

} // namespace

TEST_F(SyncConnectivity, RetriesAfterAFailedAttemptWithinTheFirstWaitWindow)
{
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));
    // The last argument limits the fault to one request, so the first attempt fails and the second
    // gets through.
    addFault(QStringLiteral("tenants"), QStringLiteral("GET"), 503, {}, QStringLiteral("unavailable"), 1);

    QCoro::Task<SyncResult> run = engine().syncInBatches(progressRecorder());
    // The announcement shows that the first attempt has failed and the run has reached its pause.
    // Only then does it make sense to move the clock.
    ASSERT_TRUE(waitUntil([&] { return connectivityWaits().size() == 1; }));
    const int wait = connectivityWaits().front();
    // The first wait varies within half a second, from 1000 to 1499 ms, so the test reads the
    // value that was announced instead of assuming one.
    EXPECT_GE(wait, 1000);
    EXPECT_LE(wait, 1499);
    EXPECT_TRUE(reporter().has(QStringLiteral("❌ Connectivity check failed (attempt 1): BackendError(503")));

    // Stops one millisecond short. With a wait of 1200 ms the clock moves on by 1199, and no
    // second attempt may have started. The single millisecond added below must then be enough.
    m_clock.advance(std::chrono::milliseconds(wait - 1));
    drainEvents();
    EXPECT_EQ(attemptsStarted(), 1);
    EXPECT_TRUE(transport().requests(QStringLiteral("DELETE")).empty());
    m_clock.advance(1ms);
    const SyncResult result = runTask(std::move(run));
    EXPECT_TRUE(result.isSuccess()) << result.toString().toStdString();
    EXPECT_EQ(attemptsStarted(), 2);
    EXPECT_TRUE(reporter().has(QStringLiteral("✅ Connectivity check successful")));
    // The run went on to its uploads once the backend answered.
    EXPECT_EQ(transport().requests(QStringLiteral("DELETE")).size(), 1u);
    EXPECT_TRUE(queueRows().empty());
}

// When all the attempts fail, the queue stays as it was, since the check comes before the first
// upload or delete.
TEST_F(SyncConnectivity, ThreeFailedAttemptsFailTheRunBeforeAnythingIsSent)
{
    queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));
    // No number of times is given here, and all three attempts have to fail. The fault sits on
    // properties, which shows that the check needs an answer from that table too.
    addFault(QStringLiteral("properties"), QStringLiteral("GET"), 503, {}, QStringLiteral("unavailable"));

    QCoro::Task<SyncResult> run = engine().syncInBatches(progressRecorder());
    ASSERT_TRUE(waitUntil([&] { return connectivityWaits().size() == 1; }));
    // Moves the clock by exactly the announced wait, which starts the second attempt. A second
    // announcement then proves that this one has failed as well.
    m_clock.advance(std::chrono::milliseconds(connectivityWaits()[0]));
    ASSERT_TRUE(waitUntil([&] { return connectivityWaits().size() == 2; }));
    const int second = connectivityWaits()[1];
    // The second wait is longer, from 2000 to 2499 ms, again with a spread of half a second.
    EXPECT_GE(second, 2000);
    EXPECT_LE(second, 2499);
    m_clock.advance(std::chrono::milliseconds(second));
    const SyncResult result = runTask(std::move(run));

    EXPECT_EQ(result.message(), QStringLiteral("Sync failed: SocketException: Connectivity unstable."));
    // Marked as unanswered, so a caller can tell a missing connection from a failure on the
    // device.
    EXPECT_TRUE(result.isUnanswered());
    EXPECT_EQ(attemptsStarted(), 3);
    EXPECT_TRUE(reporter().has(QStringLiteral("Connectivity unstable after 3 attempts")));
    EXPECT_TRUE(transport().requests(QStringLiteral("DELETE")).empty());
    EXPECT_EQ(queueRows().size(), 1u);
    EXPECT_TRUE(progress().empty());
    // Each run starts counting failures afresh.
    EXPECT_EQ(stats()["failedSyncs"], 1);
    // The stored error is the bare exception text. The prefix "Sync failed: " belongs only to the
    // result's message.
    EXPECT_EQ(core::jsonString(stats()["lastError"], "error"),
        std::optional<QString>(QStringLiteral("SocketException: Connectivity unstable.")));
    EXPECT_EQ(store().client().mode(), ClientMode::offlineFirst);
    EXPECT_EQ(runTransactions().back().status, QStringLiteral("internal_error"));
}

namespace {

// A run on a fake clock, so that it can be held inside a pause of the payload builder.
class SyncRunOnFakeClock : public SyncRun {
protected:
    void SetUp() override
    {
        SyncRun::SetUp();
        rebuildEngine(m_clock, testSettings());
    }

    core::FakeClock m_clock {core::DateTime::utc(2026, 5, 1, 12, 0)};
};

} // namespace

// The account can also change while a payload is being put together, before any request exists.
// The run must check the user again after the pause and before it sends.
TEST_F(SyncRunOnFakeClock, AccountChangeWhileAPaymentPayloadIsBuiltSendsNoUpload)
{
    // The payment's agreement is not stored yet: the builder pauses and looks again.
    storeLocally(payment(QStringLiteral("pay-1"), QStringLiteral("a-1")));

    QCoro::Task<SyncResult> run = engine().syncInBatches(progressRecorder());
    // The run's time-out and the builder's 50 ms pause are the clock's only timers.
    ASSERT_TRUE(waitUntil([&] {
        // Both conditions are needed: the breadcrumb says that the payments' batch has begun, and
        // the second timer says that the builder has really reached its pause.
        return reporter().has(QStringLiteral("Executing adaptive UPSERT batch for lease_payments"))
            && m_clock.pendingTimers() == 2;
    }));
    session().userId = QStringLiteral("another-user");
    // Now the builder finds the agreement when it looks again and could finish the payload. So if
    // nothing is sent, it is because of the account and not because of a missing record.
    storeLocalOnly(agreement(QStringLiteral("a-1"), QStringLiteral("c-1")));
    // Exactly the length of the builder's pause, which makes it look again, and far too short to
    // set off the run's time-out.
    m_clock.advance(50ms);
    const SyncResult result = runTask(std::move(run));

    EXPECT_FALSE(result.isSuccess());
    EXPECT_EQ(result.message(), QStringLiteral("Account changed. Sync stopped."));
    EXPECT_TRUE(transport().tableRequests(QStringLiteral("POST"), QStringLiteral("lease_payments")).empty());
    EXPECT_EQ(queueSummary(), QStringList {QStringLiteral("POST lease_payments/pay-1")});
    EXPECT_TRUE(progress().empty());
    EXPECT_EQ(store().client().mode(), ClientMode::offlineFirst);
}

namespace {

// An engine in storage the test owns, so that the storage can be scrambled after the engine is
// destroyed: a run that still touched the engine would read garbage and crash.
class EngineStorage {
public:
    // Builds the engine in the storage with placement new and passes the arguments on unchanged.
    // An engine that is still alive there must be destroyed first, because this does not do it.
    template<class... Args>
    VadarSyncEngine &emplace(Args &&...args)
    {
        m_engine = new (m_bytes) VadarSyncEngine(std::forward<Args>(args)...);
        return *m_engine;
    }
    // Needs a live engine. The pointer is cleared so that the destructor of this class does not
    // destroy the engine a second time.
    void destroyAndScramble()
    {
        m_engine->~VadarSyncEngine();
        m_engine = nullptr;
        // Overwrites every byte with the same pattern. Freed memory often still holds its old
        // values, which would hide a late access, whereas these bytes make pointers and flags
        // useless.
        std::memset(m_bytes, 0xA5, sizeof m_bytes);
    }
    // Covers a test that leaves early after a failed assertion, while the engine is still alive.
    ~EngineStorage()
    {
        if (m_engine)
            m_engine->~VadarSyncEngine();
    }

private:
    // Placement new requires memory aligned for the type, which a plain array of bytes does not
    // promise.
    alignas(VadarSyncEngine) std::byte m_bytes[sizeof(VadarSyncEngine)];
    VadarSyncEngine *m_engine = nullptr;
};

// Every test here starts with two queued deletes and a hold on the payments' one. As payments are
// deleted before tenants, the run stops with the tenants' delete still unsent.
class SyncRunLifetime : public SyncRun {
protected:
    void SetUp() override
    {
        SyncRun::SetUp();
        queueDelete(QStringLiteral("lease_payments"), QStringLiteral("pay-1"));
        queueDelete(QStringLiteral("tenants"), QStringLiteral("t-1"));
        transport().hold = [](const HttpRequest &request) {
            return request.method == QLatin1String("DELETE")
                && request.url.path().endsWith(QLatin1String("lease_payments"));
        };
    }

    // For tests in which the time-out itself has to answer, on the system clock.
    static store::SyncEngineSettings shortRun()
    {
        store::SyncEngineSettings settings = testSettings();
        settings.runTimeout = 1500ms;
        return settings;
    }

    // Runs until the time-out answered while the payments' delete is held.
    SyncResult timeOutWhileHeld(
        VadarSyncEngine &engine, VadarSyncEngine::ProgressCallback onProgress = [](int, int) {})
    {
        QCoro::Task<SyncResult> run = engine.syncInBatches(std::move(onProgress));
        // A plain expectation, because the fatal kind can be used only in functions that return
        // void.
        EXPECT_TRUE(waitUntil([&] { return transport().heldCount == 1; }));
        return runTask(std::move(run));
    }
};

} // namespace

// An answered run is not always a finished one. Whoever wants to close the store has to wait for
// the body too, and this wait is what waitUntilIdle offers.
TEST_F(SyncRunLifetime, WaitUntilIdleOutlastsARunWhoseTimeOutAnswered)
{
    rebuildEngine(core::Clock::system(), shortRun());
    EXPECT_EQ(timeOutWhileHeld(engine()).message(), QStringLiteral("Sync operation timed out."));
    // Still active although its caller has the result, because the held delete has not been
    // answered.
    EXPECT_TRUE(engine().isRunActive());

    std::exception_ptr error;
    bool idle = false;
    // The wrapper writes the outcome into the two variables above. The task is kept in a variable,
    // so it lives until the wait is over.
    auto waiting = detail::captureVoidTask(engine().waitUntilIdle(), error, idle);
    drainEvents();
    // With the event loop drained, only the held request can be what keeps the wait from ending.
    EXPECT_FALSE(idle);

    transport().hold = nullptr;
    ASSERT_TRUE(waitUntil([&] { return idle; }));
    EXPECT_FALSE(error);
    EXPECT_FALSE(engine().isRunActive());
    EXPECT_FALSE(store().syncLock.isLocked());
    // The stopped body sent nothing after the held request.
    EXPECT_TRUE(transport().tableRequests(QStringLiteral("DELETE"), QStringLiteral("tenants")).empty());

    // Idle already: completes at once.
    EXPECT_NO_THROW(runTask(engine().waitUntilIdle()));
}

// Destroying the engine must answer everyone who still waits for it, while the body left behind
// finishes its request without reading from the engine. The scrambled storage would turn such a
// read into a visible failure.
TEST_F(SyncRunLifetime, DestroyingTheEngineDuringARunAbandonsItWithoutTouchingTheEngine)
{
    EngineStorage storage;
    VadarSyncEngine &doomed = storage.emplace(
        store(), mainClient(), session(), propertyFiles(), leaseFiles(), core::Clock::system(), shortRun());
    // Held by the run's coroutines (they keep the progress callback) until they are gone.
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> runHoldsToken = token;
    EXPECT_EQ(timeOutWhileHeld(doomed, [token](int, int) {}).message(),
        QStringLiteral("Sync operation timed out."));
    // Drops the test's own reference. From here on, only the copy in the progress callback keeps
    // the token alive.
    token.reset();
    // A second run waits for the lock, and one caller waits for the engine to be idle.
    QCoro::Task<SyncResult> queued = doomed.syncInBatches([](int, int) {});
    std::exception_ptr error;
    bool idle = false;
    auto waiting = detail::captureVoidTask(doomed.waitUntilIdle(), error, idle);
    drainEvents();
    EXPECT_EQ(store().syncLock.waiterCount(), 1);

    storage.destroyAndScramble();

    EXPECT_TRUE(
        reporter().has(QStringLiteral("❌ Sync engine destroyed during a sync run; the run is abandoned")));
    EXPECT_EQ(store().client().mode(), ClientMode::offlineFirst);
    // Destruction itself ends this wait, although the abandoned request is still on its way.
    ASSERT_TRUE(waitUntil([&] { return idle; }));
    // The lock stays held while the abandoned run's request is under way.
    drainEvents();
    EXPECT_TRUE(store().syncLock.isLocked());

    transport().hold = nullptr;
    // The second run never got the lock. It is answered with the closing message instead of
    // starting work on an engine that no longer exists.
    EXPECT_EQ(
        runTask(std::move(queued)).message(), QStringLiteral("Sync stopped: the sync engine was closed."));
    ASSERT_TRUE(waitForIdleLock());
    EXPECT_TRUE(waitUntil([&] { return runHoldsToken.expired(); }))
        << "the abandoned run's coroutines were kept";
    EXPECT_TRUE(transport().tableRequests(QStringLiteral("DELETE"), QStringLiteral("tenants")).empty());
    // Both rows are still there. The payment's delete was answered after the engine had gone, and
    // the abandoned run must not change the queue any more.
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("DELETE lease_payments/pay-1"), QStringLiteral("DELETE tenants/t-1")}));

    // Another engine over the same store syncs as usual.
    const SyncResult next = runSync();
    EXPECT_EQ(next.message(), QStringLiteral("Batch sync finished."));
    EXPECT_TRUE(queueRows().empty());
}

namespace {

// Where the engine is destroyed: the request of the run it holds back until the test lets it go.
struct AbandonedStepCase {
    const char *name;
    // Picks the request at which the run is stopped. It has to match a single request of the run,
    // because the test waits for a held count of exactly one.
    std::function<bool(const HttpRequest &)> heldStep;
};

// Found by GoogleTest through the argument's type, so a failure shows the name of the step. A
// std::function has no readable form of its own.
void PrintTo(const AbandonedStepCase &step, std::ostream *out)
{
    *out << step.name;
}

class SyncRunAbandonedStep : public SyncRunLifetime,
                             public ::testing::WithParamInterface<AbandonedStepCase> { };

} // namespace

TEST_P(SyncRunAbandonedStep, TheRunEndsOnceTheStepAnswersAndSendsNothingMore)
{
    // Queued uploads go first (a property's table before the tenants'), the deletes of the
    // fixture follow. An upload that went through stays held for removal until the run's tables
    // are done, so a run left behind must not remove it once the engine is gone.
    storeLocally(property(QStringLiteral("site-9")));
    storeLocally(tenant(QStringLiteral("t-2")));
    // Replaces the hold that the fixture has set, since a payments' delete held back would keep
    // the run from reaching the later step.
    transport().hold = GetParam().heldStep;
    EngineStorage storage;
    // The usual settings, not the short run: the engine is to be destroyed during a run that has
    // not yet answered anybody.
    VadarSyncEngine &doomed = storage.emplace(store(), mainClient(), session(), propertyFiles(), leaseFiles(),
        core::Clock::system(), testSettings());
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> runHoldsToken = token;
    // What the engine was given to keep stays until its run left behind has ended.
    auto dependencies = std::make_shared<int>(0);
    const std::weak_ptr<int> dependenciesKept = dependencies;
    // The exchange hands over the pointer and leaves the test's own variable null, so the engine
    // keeps the only reference and the weak pointer shows when it lets go.
    doomed.keepUntilRunsEnd(std::exchange(dependencies, nullptr));
    QCoro::Task<SyncResult> run = doomed.syncInBatches([token](int, int) {});
    token.reset();
    ASSERT_TRUE(waitUntil([&] { return transport().heldCount == 1; }));
    // The held request is already counted here, so the size has to be the same once the run has
    // ended.
    const std::size_t sentBefore = transport().sent.size();
    // What went through before the held step left the queue; the rest stays.
    const QStringList queued = queueSummary();

    storage.destroyAndScramble();

    // The caller gets its answer at once, while the step is still held.
    EXPECT_EQ(runTask(std::move(run)).message(), QStringLiteral("Sync stopped: the sync engine was closed."));
    drainEvents();
    EXPECT_TRUE(store().syncLock.isLocked());
    EXPECT_EQ(store().client().mode(), ClientMode::offlineFirst);
    // The callback and the handed-over object outlive the engine, because the body under way may
    // still need them.
    EXPECT_FALSE(runHoldsToken.expired());
    EXPECT_FALSE(dependenciesKept.expired());

    transport().hold = nullptr;
    ASSERT_TRUE(waitForIdleLock());
    EXPECT_TRUE(waitUntil([&] { return runHoldsToken.expired(); }))
        << "the abandoned run's coroutines were kept";
    // Checked after the coroutines are gone: nothing may be released before the run has ended, and
    // nothing may be kept after it.
    EXPECT_TRUE(dependenciesKept.expired());
    // Nothing went out after the held request.
    EXPECT_EQ(transport().sent.size(), sentBefore);
    // Even if the held step was an upload or a delete that now went through, its row stays queued.
    // The next run sends it again, which is harmless for a write that replaces the row or a delete
    // by key.
    EXPECT_EQ(queueSummary(), queued);
    ASSERT_EQ(runTransactions().size(), 1u);
    EXPECT_EQ(runTransactions().front().status, QStringLiteral("cancelled"));

    const SyncResult next = runSync();
    EXPECT_EQ(next.message(), QStringLiteral("Batch sync finished."));
    EXPECT_TRUE(queueRows().empty());
}

// One case for each phase of a run. The last argument builds the tests' names from the case names,
// so these must be unique and consist of letters and digits only.
INSTANTIATE_TEST_SUITE_P(WhereTheEngineIsDestroyed, SyncRunAbandonedStep,
    ::testing::Values(AbandonedStepCase {"IntegrityRead",
                          [](const HttpRequest &request) {
                              // Two of the steps read the tenants table, and only the query tells
                              // them apart: this one asks for a list of keys with "in.", the
                              // connectivity check for a single row with "limit=1".
                              return request.method == QLatin1String("GET")
                                  && request.url.path().endsWith(QLatin1String("/tenants"))
                                  && request.url.query().contains(QLatin1String("in."));
                          }},
        AbandonedStepCase {"ConnectivityCheck",
            [](const HttpRequest &request) {
                return request.method == QLatin1String("GET")
                    && request.url.path().endsWith(QLatin1String("/tenants"))
                    && request.url.query().contains(QLatin1String("limit=1"));
            }},
        AbandonedStepCase {"Upload",
            [](const HttpRequest &request) {
                // By the time this matches, the properties have been uploaded, so one finished
                // upload is waiting for its removal when the engine goes away.
                return request.method == QLatin1String("POST")
                    && request.url.path().endsWith(QLatin1String("/tenants"));
            }},
        AbandonedStepCase {"Delete",
            [](const HttpRequest &request) {
                // Reached last: the uploads are done and the payments' delete has been sent, as
                // payments come before tenants when deleting.
                return request.method == QLatin1String("DELETE")
                    && request.url.path().endsWith(QLatin1String("/tenants"));
            }}),
    [](const ::testing::TestParamInfo<AbandonedStepCase> &info) { return std::string(info.param.name); });
