/*
 * Checks the local store from the outside: a write must put a row in the store file and a matching
 * request in the attached queue file, and must send nothing itself. The StoreTest cases drive a
 * whole repository over a fake transport, session and clock, then compare stored rows, queued jobs
 * and sent requests. Further tests take single layers: the process-wide configured store, a bare
 * queue on an attached file, the conditional client, the URL helpers, and the network transport
 * against a local socket. The configure tests share one static store, so they reset it before and
 * after each test.
 */
#include "core/app_exception.h"
#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/database.h"
#include "core/json_utils.h"
#include "core/local_crash_reporter.h"
#include "core/sqlite_error.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/adapters/property_adapter.h"
#include "store/conditional_http_client.h"
#include "store/http_jobs_queue.h"
#include "store/maintenance/local_maintenance.h"
#include "store/maintenance/performance_indexes.h"
#include "store/models/property.h"
#include "store/models/user_property_access.h"
#include "store/network_http_transport.h"
#include "store/queued_request_url.h"
#include "store/remote_copies.h"
#include "store/store_paths.h"
#include "store/store_startup.h"
#include "store/vadar_repository.h"

#include "store/store_test_helpers.h"
#include "support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <qcoro/qcorotimer.h>

#include "support/printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using store::BodyEncoding;
using store::ClientMode;
using store::HttpHeaders;
using store::HttpJobRow;
using store::HttpRequest;
using store::HttpResponse;
using store::HttpTransport;
using store::NetworkHttpTransport;
using store::Property;
using store::PropertyAdapter;
using store::PropertyOwner;
using store::SessionTokenSource;
using store::StorePaths;
using store::StoreQuery;
using store::StoreSettings;
using store::UserPropertyAccess;
using storetest::propertyIds;
using storetest::ReporterScope;

namespace {

const QString repositoryBaseUrl = QStringLiteral("http://127.0.0.1:54321");
const QString repositoryPublicKey = QStringLiteral("public-anon-key");
const QString accessToken = QStringLiteral("secret-access-token-7f3a9c");

// Tests compare this tail of the upsert URL literally, order of the columns included. The order
// matters beyond the text: the queue knows a repeated request by its URL among other things, so a
// reordered list would make the same edit count as a new request.
const QString propertySelect = QStringLiteral(
    "select=rental_terms_json,property_id,parent_id,user_id,property_name,property_area,bedroom_count,"
    "bathroom_count,property_address,hierarchy_type,property_type,property_condition,listing_purpose,"
    "listing_price,listing_currency_code,rent_period,is_publicly_listed,owners,property_picture_urls,"
    "created_by,updated_at");

// The header text as a queue row stores it, compared character by character, so the order of the
// keys counts. It holds neither the public key nor the session token, because the conditional
// client adds those when it sends. With resolution=merge-duplicates PostgREST treats the POST as
// an upsert, so sending a record whose key already exists updates it.
const QString upsertHeaders
    = QStringLiteral("{\"Prefer\":\"resolution=merge-duplicates,return=representation\","
                     "\"Accept\":\"application/vnd.pgrst.object+json\","
                     "\"Content-Type\":\"application/json\"}");

// Answers every request with the set response, optionally after a turn of the event loop, and
// keeps what it was sent.
class FakeTransport final : public HttpTransport {
public:
    // The request is noted before anything can suspend, so an empty sent list proves that no call
    // reached the transport. It is taken by value because a coroutine outlives the caller's full
    // expression: the copy in the coroutine frame stays valid across the co_await, where a
    // reference might not.
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        sent.push_back(request);
        if (answerLater)
            co_await QCoro::sleepFor(5ms);
        ++answered;
        co_return answer;
    }

    std::vector<HttpRequest> sent;
    // The status tells this transport's answer from one the client makes up itself: the offline
    // answer has status 0, so 201 in a test means that the request really got here. The lambda is
    // called at once, because only one field differs from HttpResponse's defaults.
    HttpResponse answer = [] {
        HttpResponse response;
        response.status = 201;
        return response;
    }();
    bool answerLater = false;
    int answered = 0;
};

class FakeSession final : public SessionTokenSource {
public:
    // Reads the field at every call, so a test can change the session between two requests. An
    // empty optional stands for no session, which is not the same input as an empty token; the
    // client tests try both.
    std::optional<QString> accessToken() const override { return token; }
    std::optional<QString> token;
};

// Builds a record that equals itself after a trip through the store, apart from primaryKey. owners
// and propertyPictureUrls hold empty lists and not nothing, and updatedAt goes below the second,
// so a column that loses such a difference breaks the comparison. primaryKey stays empty, which
// makes a second upsert of the same sample look the row up by its property id.
Property sampleProperty(
    const QString &id, const QString &name, const QString &userId = QStringLiteral("owner-1"))
{
    Property property;
    property.propertyId = id;
    property.userId = userId;
    property.propertyName = name;
    property.propertyType = core::PropertyType::building;
    property.serverHierarchyType = core::PropertyType::building;
    property.marketPropertyType = core::MarketPropertyType::apartment;
    property.propertyArea = 120.5;
    property.propertyAddress = QStringLiteral("Bole Road 12, Addis Ababa");
    property.owners = std::vector<PropertyOwner>();
    property.propertyPictureUrls = QStringList();
    property.updatedAt = core::DateTime::utc(2026, 10, 25, 18, 0, 0, 123, 456);
    return property;
}

// Gives the first column of the first row, or -1 when there is no row. No COUNT(*) can be -1, so a
// count that fails to read cannot pass for an empty table.
qint64 repositoryScalar(core::Database &db, const QString &sql)
{
    core::Statement statement = db.prepare(sql);
    return statement.step() ? statement.columnInt64(0) : -1;
}

// A migrated store in a temporary folder, with a fake transport, session and clock.
class StoreTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so the tests use m_store without
    // checking it. The token is set before the store exists, so a session is present in every
    // StoreTest case from the first write on. The clock goes in as a plain pointer to a member, so
    // the fixture must outlive the store.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_session->token = accessToken;
        StoreSettings settings;
        settings.backendBaseUrl = repositoryBaseUrl;
        settings.publicKey = repositoryPublicKey;
        settings.storeFolder = m_dir.path();
        settings.transport = m_transport;
        settings.sessionClient = m_session;
        settings.clock = &m_clock;
        core::Result<std::unique_ptr<store::VadarRepository>> created
            = store::VadarRepository::create(settings);
        ASSERT_TRUE(created.has_value()) << created.error().customErrorMessage.toStdString();
        m_store = std::move(*created);
        m_store->initialize();
    }

    // The fake clock stands still until a test advances it, so a stored time can be compared for
    // equality and not just for being close.
    qint64 nowMillis() const { return m_clock.now().millisecondsSinceEpoch(); }
    qint64 localCount(const QString &table)
    {
        return repositoryScalar(
            m_store->database(), QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table));
    }
    // Joins the bytes of the files in the folder, so a text is found wherever SQLite keeps it at
    // that moment: with WAL a commit reaches the -wal file first and the database file only at a
    // checkpoint. A file that does not open is passed over, so a caller that looks for the absence
    // of a text must first show that the content was read.
    QByteArray folderBytes() const
    {
        QByteArray bytes;
        for (const QFileInfo &file : QDir(m_dir.path()).entryInfoList(QDir::Files)) {
            QFile content(file.absoluteFilePath());
            if (content.open(QIODevice::ReadOnly))
                bytes += content.readAll();
        }
        return bytes;
    }

    // The order matters, because members are destroyed from the last to the first: the store goes
    // before the clock it points to and before the folder that holds its files. Moving m_store
    // above m_clock or m_dir would have it outlive what it uses.
    QTemporaryDir m_dir;
    ReporterScope m_reporter;
    core::FakeClock m_clock {core::DateTime::utc(2026, 11, 2, 9, 30)};
    std::shared_ptr<FakeTransport> m_transport = std::make_shared<FakeTransport>();
    std::shared_ptr<FakeSession> m_session = std::make_shared<FakeSession>();
    std::unique_ptr<store::VadarRepository> m_store;
};

using VadarRepository = StoreTest;

// The alias above gives the fixture the name of the class under test for the test names. It also
// hides that class in this namespace, so the tests write store::VadarRepository when they mean the
// class itself.
TEST_F(VadarRepository, OfflineUpsertStoresTheRowAndQueuesOnePost)
{
    const Property property = sampleProperty(QStringLiteral("p-1"), QStringLiteral("Tower A"));
    const Property stored = m_store->upsert(property);

    ASSERT_TRUE(stored.primaryKey.has_value());
    const std::vector<Property> read = m_store->get<Property>();
    ASSERT_EQ(read.size(), 1u);
    // primaryKey is the one field the store fills in. With it copied over, the whole record must
    // be equal, so a new field that is written but not read back fails here without a check of its
    // own.
    Property expected = property;
    expected.primaryKey = stored.primaryKey;
    EXPECT_EQ(read.front(), expected);

    const std::vector<HttpJobRow> rows = m_store->queue().rows();
    ASSERT_EQ(rows.size(), 1u);
    const HttpJobRow &row = rows.front();
    EXPECT_EQ(row.requestMethod, QStringLiteral("POST"));
    EXPECT_EQ(row.url,
        repositoryBaseUrl + QStringLiteral("/rest/v1/properties?property_id=eq.p-1&") + propertySelect);
    EXPECT_EQ(row.headers, upsertHeaders);
    EXPECT_EQ(row.body, core::dumpCompact(PropertyAdapter().toSupabase(property)));
    EXPECT_EQ(row.encoding, QStringLiteral("utf-8"));
    // attempts starts at 1 when the request is recorded, although nothing was sent. It counts how
    // often the same request was queued, as the next test shows with 2.
    EXPECT_EQ(row.attempts, 1);
    EXPECT_EQ(row.locked, 0);
    EXPECT_EQ(row.createdAt, nowMillis());
    EXPECT_EQ(row.updatedAt, nowMillis());
    // Offline-first: nothing went out.
    EXPECT_EQ(m_transport->sent.size(), 0u);
}

// The record is unchanged, updatedAt included, so the second request has the same body, encoding,
// method and URL as the first. The queue then raises attempts from 1 to 2 and moves updatedAt by
// the 2500 ms, while createdAt stays. As rows are listed by createdAt, the repeated request keeps
// its place in the upload order.
TEST_F(VadarRepository, IdenticalUpsertRaisesAttemptsOnTheSameRow)
{
    const Property property = sampleProperty(QStringLiteral("p-1"), QStringLiteral("Tower A"));
    const qint64 firstMillis = nowMillis();
    const Property first = m_store->upsert(property);
    m_clock.advance(2500ms);
    // A copy without primaryKey finds the row again by its property id.
    const Property second = m_store->upsert(property);

    EXPECT_EQ(second.primaryKey, first.primaryKey);
    EXPECT_EQ(localCount(QStringLiteral("Property")), 1);
    const std::vector<HttpJobRow> rows = m_store->queue().rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().attempts, 2);
    EXPECT_EQ(rows.front().createdAt, firstMillis);
    EXPECT_EQ(rows.front().updatedAt, firstMillis + 2500);
    EXPECT_EQ(rows.front().locked, 0);
}

// One new name changes the body, which makes it another request. The first one is kept and not
// replaced, so the backend sees both states in the order they were made; the clock moves on so
// that createdAt, and not just the row id, puts them in that order.
TEST_F(VadarRepository, ChangedUpsertQueuesASecondRequestAfterTheFirst)
{
    Property property = sampleProperty(QStringLiteral("p-1"), QStringLiteral("Tower A"));
    (void)m_store->upsert(property);
    m_clock.advance(1s);
    property.propertyName = QStringLiteral("Tower B");
    (void)m_store->upsert(property);

    EXPECT_EQ(localCount(QStringLiteral("Property")), 1);
    EXPECT_EQ(m_store->get<Property>().front().propertyName, QStringLiteral("Tower B"));
    const std::vector<HttpJobRow> rows = m_store->queue().rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].body.contains(QStringLiteral("Tower A")));
    EXPECT_TRUE(rows[1].body.contains(QStringLiteral("Tower B")));
}

// The removal does not cancel the POST that is still waiting: both stay, and the DELETE comes
// second, so replaying the queue creates the record and then deletes it. The DELETE's URL carries
// only the key filter, without the select list of an upsert.
TEST_F(VadarRepository, RemoveDeletesTheRowAndQueuesADelete)
{
    (void)m_store->upsert(sampleProperty(QStringLiteral("p-1"), QStringLiteral("Tower A")));
    m_clock.advance(1s);
    // Found by its property id even without the primary key.
    m_store->remove(sampleProperty(QStringLiteral("p-1"), QStringLiteral("Tower A")));

    EXPECT_EQ(m_store->get<Property>().size(), 0u);
    const std::vector<HttpJobRow> rows = m_store->queue().rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].requestMethod, QStringLiteral("DELETE"));
    EXPECT_EQ(rows[1].url, repositoryBaseUrl + QStringLiteral("/rest/v1/properties?property_id=eq.p-1"));
    EXPECT_EQ(rows[1].body, QString());
    EXPECT_EQ(rows[1].attempts, 1);
    EXPECT_EQ(rows[1].locked, 0);
}

// The key value becomes the filter of the delete URL. Without one, PostgREST would apply the
// DELETE to every row of the table that the user may delete. The local row is still found through
// the primaryKey that upsert returned, so it goes away while no DELETE is queued. The upsert's own
// request is not what this test is about, so the loop looks at methods alone.
TEST_F(VadarRepository, RemoveWithoutUniqueValueQueuesNoUnfilteredDelete)
{
    Property property = sampleProperty(QStringLiteral("p-1"), QStringLiteral("Tower A"));
    property.propertyId.reset();
    const Property stored = m_store->upsert(property);
    m_store->remove(stored);

    EXPECT_EQ(localCount(QStringLiteral("Property")), 0);
    for (const HttpJobRow &row : m_store->queue().rows())
        EXPECT_NE(row.requestMethod, QStringLiteral("DELETE")) << row.url.toStdString();
}

TEST_F(VadarRepository, GetFiltersOnFields)
{
    (void)m_store->upsert(sampleProperty(QStringLiteral("p-1"), QStringLiteral("A"), QStringLiteral("u1")));
    (void)m_store->upsert(sampleProperty(QStringLiteral("p-2"), QStringLiteral("B"), QStringLiteral("u2")));
    Property orphan = sampleProperty(QStringLiteral("p-3"), QStringLiteral("C"), QStringLiteral("u1"));
    orphan.userId.reset();
    (void)m_store->upsert(orphan);
    (void)m_store->upsert(sampleProperty(QStringLiteral("p-4"), QStringLiteral("D"), QStringLiteral("u1")));

    const QString userId = QStringLiteral("userId");
    const QString propertyId = QStringLiteral("propertyId");
    struct Case {
        const char *name;
        StoreQuery query;
        std::vector<QString> expected;
    };
    // The expected ids are compared in order, so the cases fix the order too: the list asks for
    // p-4 then p-2 and gets p-2, p-4, and a limit of 1 on u1 gives p-1, not p-4. A null value must
    // match rows whose field is empty, which a plain SQL "= NULL" would never do. An empty list
    // means no row, not an absent filter, so it must not return the whole table.
    const std::vector<Case> cases = {
        {"everything", {}, {"p-1", "p-2", "p-3", "p-4"}},
        {"equality", StoreQuery::where(userId, QStringLiteral("u1")), {"p-1", "p-4"}},
        {"no match", StoreQuery::where(userId, QStringLiteral("nobody")), {}},
        {"empty field", StoreQuery::where(userId, nullptr), {"p-3"}},
        {"in list", StoreQuery::whereIn(propertyId, {QStringLiteral("p-4"), QStringLiteral("p-2")}),
            {"p-2", "p-4"}},
        {"empty in list", StoreQuery::whereIn(propertyId, {}), {}},
        {"both", StoreQuery::where(userId, QStringLiteral("u1")).andEquals(propertyId, QStringLiteral("p-4")),
            {"p-4"}},
        {"either",
            StoreQuery::where(userId, QStringLiteral("u2"))
                .andEquals(propertyId, QStringLiteral("p-3"))
                .matchingAny(),
            {"p-2", "p-3"}},
        {"limit", StoreQuery::where(userId, QStringLiteral("u1")).limitedTo(1), {"p-1"}},
        // A value is bound, never spliced.
        {"quote in value", StoreQuery::where(userId, QStringLiteral("u1' OR '1'='1")), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(propertyIds(m_store->get<Property>(c.query)), c.expected) << c.name;

    // An unknown field is an error and not an empty answer, so a misspelled name in a query cannot
    // look like a store without matching rows.
    EXPECT_THROW((void)m_store->get<Property>(StoreQuery::where(QStringLiteral("noSuchField"), qint64(1))),
        core::AppException);
    // Reads never touch the backend.
    EXPECT_EQ(m_transport->sent.size(), 0u);
}

TEST_F(VadarRepository, KeyListsOfEveryLengthReadEachRowOnce)
{
    // One transaction round the 300 writes means one commit instead of 300, and each commit here
    // is synced to disk in both files.
    core::withTransaction(m_store->database(), [&] {
        for (int i = 0; i < 300; ++i)
            (void)m_store->upsert(sampleProperty(QStringLiteral("p-%1").arg(i), QStringLiteral("Unit")));
    });
    const QString propertyId = QStringLiteral("propertyId");
    // Lengths on both sides of the kept statements' sizes, asked twice each (a kept statement again).
    for (int round = 0; round < 2; ++round) {
        for (const int length : {1, 2, 3, 5, 64, 65, 100, 128, 129, 300}) {
            std::vector<core::SqlValue> keys;
            std::vector<QString> expected;
            // Every third row, from the end down, with one unknown key and one key twice.
            for (int i = 299; int(keys.size()) < length && i >= 0; i -= 3) {
                keys.push_back(QStringLiteral("p-%1").arg(i));
                expected.push_back(QStringLiteral("p-%1").arg(i));
            }
            // Turns the list into one with an unknown key and a repeated one. For length 5 the
            // keys are p-299, p-296, p-293, p-290, nobody and p-299 again, and the four ids p-299
            // to p-290 are expected, each once. Lengths 1 and 2 stay as they are, so plain short
            // lists are covered as well.
            if (length > 2) {
                keys.back() = QStringLiteral("nobody");
                expected.pop_back();
                keys.push_back(keys.front());
            }
            std::vector<QString> ids
                = propertyIds(m_store->get<Property>(StoreQuery::whereIn(propertyId, keys)));
            // Both sides are sorted because expected was filled from the highest id down, while
            // this test leaves the order of the returned rows open. The sort compares texts, so
            // p-20 comes before p-3; that is harmless as long as both lists use the same order.
            std::vector<QString> sortedIds = ids;
            std::ranges::sort(sortedIds);
            std::ranges::sort(expected);
            EXPECT_EQ(sortedIds, expected) << length;
            EXPECT_EQ(std::ranges::adjacent_find(sortedIds), sortedIds.end()) << length;
        }
        // A row written between two reads is seen by the next one.
        (void)m_store->upsert(sampleProperty(QStringLiteral("p-299"), QStringLiteral("Renamed")));
    }
    // The upsert at the end of each round finds p-299 by its property id and changes that row. So
    // both keys still give two rows, exactly one of them with the new name, even though the
    // statement for two keys was used before the write.
    const std::vector<Property> renamed = m_store->get<Property>(
        StoreQuery::whereIn(propertyId, {QStringLiteral("p-299"), QStringLiteral("p-296")}));
    ASSERT_EQ(renamed.size(), 2u);
    EXPECT_EQ(std::ranges::count(renamed, QStringLiteral("Renamed"), &Property::propertyName), 1);
}

// One read hands each row its own values: a row's NULLs, empty texts, JSON and time stamps do not
// carry over from the row read before it.
TEST_F(VadarRepository, RowsOfOneReadKeepTheirOwnValues)
{
    // The row with every kind of value is written first and the sparse ones after it. If the
    // reader reused a value from the row before, bare would show the parent p-0 or the 3 bedrooms
    // of this one. bare leaves its optional fields unset, while empty holds texts of length zero,
    // so both ways of having no content are read after a full row.
    Property full = sampleProperty(QStringLiteral("p-1"), QStringLiteral("Full"));
    full.parentId = QStringLiteral("p-0");
    full.bedroomCount = 3;
    full.rentalTermsJson = QStringLiteral("{\"deposit\":2}");
    full.owners = std::vector<PropertyOwner> {PropertyOwner {}};
    full.owners->front().name = QStringLiteral("Almaz");
    full.propertyPictureUrls = QStringList {QStringLiteral("https://files/a.jpg")};
    Property bare;
    bare.propertyId = QStringLiteral("p-2");
    bare.propertyName = QString();
    Property empty = sampleProperty(QStringLiteral("p-3"), QString());
    empty.propertyAddress = QString();
    for (const Property &property : {full, bare, empty})
        (void)m_store->upsert(property);

    std::vector<Property> rows = m_store->get<Property>();
    ASSERT_EQ(rows.size(), 3u);
    // Sorting by property id gives each record a fixed index for the checks below: 0 is full, 1 is
    // bare and 2 is empty, in whatever order the store returned them.
    std::ranges::sort(rows, {}, &Property::propertyId);
    EXPECT_EQ(rows[0].parentId, full.parentId);
    EXPECT_EQ(rows[0].bedroomCount, 3);
    EXPECT_EQ(rows[0].rentalTermsJson, full.rentalTermsJson);
    ASSERT_TRUE(rows[0].owners.has_value());
    ASSERT_EQ(rows[0].owners->size(), 1u);
    EXPECT_EQ(rows[0].owners->front().name, QStringLiteral("Almaz"));
    EXPECT_EQ(rows[0].propertyPictureUrls, full.propertyPictureUrls);
    EXPECT_EQ(rows[0].updatedAt, full.updatedAt);

    EXPECT_EQ(rows[1].propertyId, QStringLiteral("p-2"));
    EXPECT_FALSE(rows[1].parentId.has_value());
    EXPECT_FALSE(rows[1].bedroomCount.has_value());
    EXPECT_FALSE(rows[1].propertyArea.has_value());
    EXPECT_FALSE(rows[1].rentalTermsJson.has_value());
    EXPECT_FALSE(rows[1].updatedAt.has_value());
    EXPECT_FALSE(rows[1].userId.has_value());

    EXPECT_EQ(rows[2].propertyId, QStringLiteral("p-3"));
    EXPECT_TRUE(rows[2].propertyName.isEmpty());
    EXPECT_FALSE(rows[2].parentId.has_value());
    EXPECT_EQ(rows[2].updatedAt, full.updatedAt);
}

TEST_F(VadarRepository, UnreadableRowIsSkippedAndReported)
{
    for (const char *id : {"p-1", "p-2", "p-3"})
        (void)m_store->upsert(sampleProperty(QString::fromLatin1(id), QStringLiteral("Unit")));
    // The model's type is an enum, so no upsert can write an unknown value; the row is changed by
    // SQL behind the store's back, as a newer program or a damaged file might leave it.
    m_store->database().exec(
        QStringLiteral("UPDATE Property SET property_type = 'castle' WHERE property_id = 'p-2'"));

    EXPECT_EQ(propertyIds(m_store->get<Property>()), (std::vector<QString> {"p-1", "p-3"}));
    // The limit counts the rows returned, so a bad row does not cut the answer short.
    EXPECT_EQ(propertyIds(m_store->get<Property>(StoreQuery().limitedTo(2))),
        (std::vector<QString> {"p-1", "p-3"}));

    // Two reads met p-2, and each reports it, hence two warnings. With the limit of 2 the read has
    // to go past p-2 to reach p-3: a LIMIT placed in the SQL alone would have returned p-1 and
    // stopped at the unreadable row.
    const std::vector<QString> warnings = m_reporter.messages(core::LogLevel::warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(
        warnings.front().startsWith(QStringLiteral("Skipped a stored Property row that cannot be read")))
        << warnings.front().toStdString();
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("castle"))) << warnings.front().toStdString();
}

TEST_F(VadarRepository, RefusedQueueInsertLeavesNeitherRowNorRequest)
{
    const Property existing
        = m_store->upsert(sampleProperty(QStringLiteral("p-1"), QStringLiteral("Tower A")));
    // RAISE(ABORT) undoes only the statement that failed and leaves an open transaction open. The
    // Property row belongs to another statement, so it disappears only if the store rolls back the
    // transaction round both. The trigger sits in the queue schema, which lets the first upsert
    // through and refuses each request that would be a new queue row from then on.
    m_store->database().exec(QStringLiteral("CREATE TRIGGER queue.refuse_jobs BEFORE INSERT ON HttpJobs "
                                            "BEGIN SELECT RAISE(ABORT, 'queue refuses'); END"));

    EXPECT_THROW((void)m_store->upsert(sampleProperty(QStringLiteral("p-2"), QStringLiteral("Tower B"))),
        core::SqliteError);
    Property renamed = existing;
    renamed.propertyName = QStringLiteral("Renamed");
    EXPECT_THROW((void)m_store->upsert(renamed), core::SqliteError);
    EXPECT_THROW(m_store->remove(existing), core::SqliteError);

    // After a refused insert, a refused rename and a refused removal the store holds what it held
    // before: the record with its old name and the one request of the first upsert. A transaction
    // left open would be worse than the failed write, since later writes would join it and stay
    // uncommitted.
    EXPECT_EQ(m_store->get<Property>(), (std::vector<Property> {existing}));
    EXPECT_EQ(m_store->queue().count(), 1);
    EXPECT_FALSE(m_store->database().inTransaction());
}

TEST_F(VadarRepository, WriteInsideARolledBackTransactionLeavesNeither)
{
    // Opens the client first, so that a request sent too early would really reach the fake
    // transport. In the offline mode the client would hold it back, and the empty sent list would
    // prove nothing.
    m_store->client().enableSyncMode();
    {
        core::Transaction transaction(m_store->database());
        (void)m_store->upsert(sampleProperty(QStringLiteral("p-1"), QStringLiteral("Tower A")));
        transaction.rollback();
    }
    // Lets the event loop run what was posted to it, so that a send started from there, and not
    // directly in upsert, would also be seen.
    drainEvents();
    EXPECT_EQ(localCount(QStringLiteral("Property")), 0);
    EXPECT_EQ(m_store->queue().count(), 0);
    // Nothing may go out for a write that can still be rolled back.
    EXPECT_EQ(m_transport->sent.size(), 0u);
}

TEST_F(VadarRepository, UpsertWithAStaleKeyStillStoresTheRecord)
{
    Property property = m_store->upsert(sampleProperty(QStringLiteral("p-1"), QStringLiteral("Tower A")));
    // The record in hand keeps the primaryKey of a row that is now gone. An UPDATE by that key
    // would change no row and report no error, and the edit would be lost; the store has to notice
    // this and insert. The check below takes the key that upsert returned, so it does not demand
    // that the old number is used again.
    m_store->database().exec(QStringLiteral("DELETE FROM Property"));
    property.propertyName = QStringLiteral("Tower A2");

    const Property stored = m_store->upsert(property);

    const std::vector<Property> read = m_store->get<Property>();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.front().propertyName, QStringLiteral("Tower A2"));
    EXPECT_EQ(read.front().primaryKey, stored.primaryKey);
}

// A sync run holds the client open; an edit made meanwhile must wait in the queue for the run to
// upload it in order, never go out on its own.
TEST_F(VadarRepository, WritesOnlyRecordWhateverTheClientMode)
{
    struct Case {
        const char *name;
        ClientMode mode;
    };
    const std::vector<Case> cases = {
        {"offline-first", ClientMode::offlineFirst},
        {"remote read", ClientMode::remoteRead},
        {"sync", ClientMode::sync},
    };
    // The number goes up with every case, so each mode works on its own property id. With one id
    // for all modes, a later round would repeat earlier requests, and the queue would raise
    // attempts instead of adding rows.
    int n = 0;
    for (const Case &c : cases) {
        c.mode == ClientMode::sync             ? m_store->client().enableSyncMode()
            : c.mode == ClientMode::remoteRead ? m_store->client().enableRemoteReadMode()
                                               : m_store->client().disableRequests();
        const qint64 before = m_store->queue().count();
        Property property = sampleProperty(QStringLiteral("p-%1").arg(++n), QStringLiteral("Unit"));

        property = m_store->upsert(property);
        property.propertyName = QStringLiteral("Unit renamed");
        (void)m_store->upsert(property);
        m_store->remove(property);
        drainEvents();

        EXPECT_EQ(m_transport->sent.size(), 0u) << c.name;
        // Three rows per mode: the first upsert, the renamed one and the removal. They differ in
        // body or method, so none of them is merged with another. locked stays 0 for all of them,
        // which shows that no write claimed its request for sending.
        EXPECT_EQ(m_store->queue().count(), before + 3) << c.name;
        for (const HttpJobRow &row : m_store->queue().rows())
            EXPECT_EQ(row.locked, 0) << c.name;
    }
    m_store->client().disableRequests();
}

TEST_F(VadarRepository, QueueFileNeverHoldsTheAccessToken)
{
    (void)m_store->upsert(sampleProperty(QStringLiteral("p-1"), QStringLiteral("Tower A")));
    m_store->client().enableSyncMode();
    (void)m_store->upsert(sampleProperty(QStringLiteral("p-2"), QStringLiteral("Tower B")));
    drainEvents();
    m_store->client().disableRequests();
    m_store->remove(sampleProperty(QStringLiteral("p-1"), QStringLiteral("Tower A")));
    ASSERT_EQ(m_store->queue().count(), 3);
    EXPECT_EQ(m_transport->sent.size(), 0u);

    const QByteArray bytes = folderBytes();
    // The positive check comes first because the three after it look for absent texts and would
    // also pass on files that could not be read. The header name and the word Bearer are looked
    // for as well, so a token stored in another form would still be noticed by what surrounds it.
    ASSERT_TRUE(bytes.contains("resolution=merge-duplicates")) << "the queue content was not read";
    EXPECT_FALSE(bytes.contains(accessToken.toUtf8()));
    EXPECT_FALSE(bytes.contains("Authorization"));
    EXPECT_FALSE(bytes.contains("Bearer"));
}

TEST_F(VadarRepository, GrantsGiveTheAccessiblePropertyIds)
{
    (void)m_store->upsert(
        UserPropertyAccess::grant(QStringLiteral("u1"), QStringLiteral("p-1"), std::nullopt));
    (void)m_store->upsert(
        UserPropertyAccess::grant(QStringLiteral("u1"), QStringLiteral("p-2"), std::nullopt));
    (void)m_store->upsert(
        UserPropertyAccess::grant(QStringLiteral("u2"), QStringLiteral("p-3"), std::nullopt));
    (void)m_store->upsert(
        UserPropertyAccess::grant(QStringLiteral("u1"), QString(), std::nullopt, QStringLiteral("g")));

    // The fourth grant of u1 has an empty property id and names a group instead. It must not add
    // an empty id to the set, so three grants give two ids.
    EXPECT_EQ(m_store->accessiblePropertyIds(QStringLiteral("u1")),
        (QSet<QString> {QStringLiteral("p-1"), QStringLiteral("p-2")}));
    EXPECT_EQ(m_store->accessiblePropertyIds(QStringLiteral("nobody")), QSet<QString>());
    // Exact comparison, not a pattern.
    EXPECT_EQ(m_store->accessiblePropertyIds(QStringLiteral("U1")), QSet<QString>());

    // The clock did not move, so the four requests share one createdAt and the row id decides
    // their order; the front one is therefore the first grant. Its id is the user id, an
    // underscore and the property id, so u1 and p-1 give u1_p-1, and on_conflict names that column
    // for the backend's merge.
    const std::vector<HttpJobRow> rows = m_store->queue().rows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.front().url,
        repositoryBaseUrl
            + QStringLiteral("/rest/v1/user_property_access?on_conflict=id&id=eq.u1_p-1&"
                             "select=id,user_id,property_id,updated_at"));
}

// A backend row noted again keeps the latest time it was seen with, whether that time changed, went
// missing or stayed the same; rows of other tables and keys are their own.
TEST_F(VadarRepository, RemoteCopiesKeepTheLatestTimeEachRowWasSeenWith)
{
    using Noted = std::vector<std::pair<QString, std::optional<core::DateTime>>>;
    store::RemoteCopies &copies = m_store->remoteCopies();
    const core::DateTime first = core::DateTime::utc(2026, 3, 1, 8, 0, 0);
    // One microsecond is the smallest step the time can take here, so a time kept in milliseconds
    // would make both values equal and fail the checks.
    const core::DateTime later = first.addMicroseconds(1);
    const QString tenants = QStringLiteral("tenants");

    // The same key t-1 is noted for two tables with different times. Were the table not part of
    // the key, the later time noted for properties would answer for tenants too, and the second
    // check below would fail.
    copies.note(tenants, Noted {{QStringLiteral("t-1"), first}, {QStringLiteral("t-2"), first}});
    copies.note(QStringLiteral("properties"), Noted {{QStringLiteral("t-1"), later}});
    EXPECT_TRUE(copies.isUnchangedCopy(tenants, QStringLiteral("t-1"), first));
    EXPECT_FALSE(copies.isUnchangedCopy(tenants, QStringLiteral("t-1"), later));

    copies.note(tenants, Noted {{QStringLiteral("t-1"), later}, {QStringLiteral("t-2"), first}});
    EXPECT_TRUE(copies.isUnchangedCopy(tenants, QStringLiteral("t-1"), later));
    EXPECT_TRUE(copies.isUnchangedCopy(tenants, QStringLiteral("t-2"), first));
    EXPECT_FALSE(copies.isUnchangedCopy(tenants, QStringLiteral("t-2"), later));

    // A missing time is noted like a value: it replaces the known one and then matches only a
    // missing time. Otherwise a row that lost its time stamp on the backend would still pass for
    // the old copy.
    copies.note(tenants, Noted {{QStringLiteral("t-1"), std::nullopt}});
    EXPECT_TRUE(copies.isUnchangedCopy(tenants, QStringLiteral("t-1"), std::nullopt));
    EXPECT_FALSE(copies.isUnchangedCopy(tenants, QStringLiteral("t-1"), first));
    // The last note wins, not the greatest time: t-1 was seen with the later time before, and
    // going back to the first one is accepted. t-3 was never noted, so no time can make it an
    // unchanged copy.
    copies.note(tenants, Noted {{QStringLiteral("t-1"), first}});
    EXPECT_TRUE(copies.isUnchangedCopy(tenants, QStringLiteral("t-1"), first));
    EXPECT_FALSE(copies.isUnchangedCopy(tenants, QStringLiteral("t-3"), first));
}

TEST_F(VadarRepository, DatabasesUseWalAndSitSideBySide)
{
    core::Database &db = m_store->database();
    EXPECT_EQ(db.journalMode(), QStringLiteral("wal"));
    core::Statement queueJournal = db.prepare(QStringLiteral("PRAGMA queue.journal_mode"));
    ASSERT_TRUE(queueJournal.step());
    EXPECT_EQ(queueJournal.columnText(0).toLower(), QStringLiteral("wal"));
    EXPECT_TRUE(db.foreignKeys());
    // Canonical paths on both sides, because a temporary folder may be reached through a symbolic
    // link and SQLite may report the resolved path.
    EXPECT_EQ(
        QFileInfo(db.fileName()).canonicalFilePath(), QDir(m_dir.path()).canonicalPath() + "/tavenor.db");
    EXPECT_EQ(QFileInfo(db.fileName(store::VadarRepository::queueSchema())).canonicalFilePath(),
        QDir(m_dir.path()).canonicalPath() + "/tavenor_http_jobs.db");
}

// The deferred indexes' install leaves both files syncing each commit. At NORMAL the store file's
// half of a write would no longer be on disk before the queue file's: a power cut could keep a
// queued request (a backend delete, an upload) without its row and intent, which the start-up's
// recovery cannot see, and lose a change the user was told was saved.
TEST_F(VadarRepository, TheDeferredIndexesLeaveBothFilesSyncingEachCommit)
{
    core::FakeClock clock;
    store::PerformanceIndexInstaller installer(clock);
    runTask(installer.installIfNeeded([this]() -> core::Database & { return m_store->database(); }));
    ASSERT_TRUE(installer.isInstalled());
    // In SQLite 2 stands for FULL and 1 for NORMAL, and in WAL mode only FULL or stricter syncs
    // the log at each commit. The setting is kept per attached database, so a change made to one
    // schema says nothing about the other, and both are read.
    for (const QString &schema : {QStringLiteral("main"), store::VadarRepository::queueSchema()})
        EXPECT_EQ(
            repositoryScalar(m_store->database(), QStringLiteral("PRAGMA %1.synchronous").arg(schema)), 2)
            << schema.toStdString();
}

// Both files keep synchronous commits in WAL, with the larger cache, mapping and checkpoint interval.
TEST_F(VadarRepository, BothFilesGetThePageSettingsAndKeepTheirDurability)
{
    core::Database &db = m_store->database();
    for (const QString &schema : {QStringLiteral("main"), store::VadarRepository::queueSchema()}) {
        const auto pragma = [&](const char *name) {
            return repositoryScalar(db, QStringLiteral("PRAGMA %1.%2").arg(schema, QLatin1String(name)));
        };
        // A negative cache_size is a size in KiB, a positive one a number of pages, which is why
        // the constant is negated here. With the sign lost, the same number would ask for a cache
        // that depends on the page size.
        EXPECT_EQ(pragma("cache_size"), -store::VadarRepository::pageCacheKiB) << schema.toStdString();
        EXPECT_EQ(pragma("mmap_size"), store::VadarRepository::mappedBytes) << schema.toStdString();
        EXPECT_EQ(pragma("synchronous"), 2) << schema.toStdString();
    }
    EXPECT_EQ(repositoryScalar(db, QStringLiteral("PRAGMA wal_autocheckpoint")),
        store::VadarRepository::autoCheckpointPages);

    // Rows written and removed through the mapped files read back as written.
    (void)m_store->upsert(sampleProperty(QStringLiteral("p-1"), QStringLiteral("First")));
    (void)m_store->upsert(sampleProperty(QStringLiteral("p-2"), QStringLiteral("Second")));
    const std::vector<HttpJobRow> queued = m_store->queue().rows();
    ASSERT_EQ(queued.size(), 2u);
    // Removing a request touches the queue alone: one job is left, while both Property rows stay.
    // The rows are then compared by id, so a removal that took the wrong one of the two would
    // show.
    EXPECT_EQ(m_store->queue().removeAll({queued.front().id}), 1);
    ASSERT_EQ(m_store->queue().rows().size(), 1u);
    EXPECT_EQ(m_store->queue().rows().front().id, queued.back().id);
    EXPECT_EQ(localCount(QStringLiteral("Property")), 2);
}

// A setting that cannot be applied (here: no queue file attached) leaves the others and the connection.
TEST(VadarRepositoryPageSettings, ASettingThatCannotBeAppliedLeavesTheOthersInForce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    core::Database db = core::Database::open(dir.filePath(QStringLiteral("plain.db")));
    ASSERT_TRUE(db.enableWal());
    // The plain database has only the main schema, so the settings meant for the queue fail inside
    // the call. The failure must stay there, and it must not keep the main file and the connection
    // from getting theirs.
    EXPECT_NO_THROW(store::VadarRepository::applyPageSettings(db));
    EXPECT_EQ(repositoryScalar(db, QStringLiteral("PRAGMA main.cache_size")),
        -store::VadarRepository::pageCacheKiB);
    EXPECT_EQ(
        repositoryScalar(db, QStringLiteral("PRAGMA main.mmap_size")), store::VadarRepository::mappedBytes);
    EXPECT_EQ(repositoryScalar(db, QStringLiteral("PRAGMA wal_autocheckpoint")),
        store::VadarRepository::autoCheckpointPages);
    db.exec(QStringLiteral("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept')"));
    EXPECT_EQ(repositoryScalar(db, QStringLiteral("SELECT COUNT(*) FROM t")), 1);
}

// The key lookup each adapter makes on every upsert, as SQLite plans it.
QString keyLookupPlan(core::Database &db, const store::StoreAdapterBase &adapter)
{
    // Rebuilds the lookup from the adapter's own lists: each unique field is turned into its local
    // column, and the terms are joined with AND. A single field kept in property_id gives WHERE
    // "property_id" = ? LIMIT 1. A field without a local column is left out. Nothing has to be
    // bound, since EXPLAIN QUERY PLAN only plans the query; its fourth column is the readable text
    // that starts with SEARCH or SCAN.
    const std::vector<store::LocalColumn> columns = adapter.localColumns();
    QStringList terms;
    for (const QString &field : adapter.uniqueFields()) {
        const auto column = std::find_if(columns.begin(), columns.end(),
            [&field](const store::LocalColumn &local) { return local.field == field; });
        if (column != columns.end())
            terms.append(QLatin1Char('"') + column->column + QStringLiteral("\" = ?"));
    }
    core::Statement plan
        = db.prepare(QStringLiteral("EXPLAIN QUERY PLAN SELECT \"_vadar_id\" FROM \"%1\" WHERE %2 LIMIT 1")
                         .arg(adapter.localTableName(), terms.join(QStringLiteral(" AND "))));
    QStringList details;
    while (plan.step())
        details.append(plan.columnText(3));
    return details.join(QStringLiteral("; "));
}

// Index name, table and columns of every index of the main database, sorted.
std::vector<QString> indexList(core::Database &db)
{
    // Two stores give equal lists only when the names, tables and column order of their indexes
    // agree, as seqno keeps the columns in key order. Indexes that SQLite makes for UNIQUE
    // constraints are listed too. sqlite_master without a schema is that of the main file, so the
    // queue's indexes do not appear.
    core::Statement select = db.prepare(QStringLiteral(
        "SELECT m.name, m.tbl_name, (SELECT group_concat(name, ',') FROM (SELECT name FROM "
        "pragma_index_info(m.name) ORDER BY seqno)) FROM sqlite_master AS m WHERE m.type = 'index' "
        "ORDER BY m.name"));
    std::vector<QString> lines;
    while (select.step())
        lines.push_back(select.columnText(0) + QLatin1Char(' ') + select.columnText(1) + QStringLiteral(" (")
            + select.columnText(2) + QLatin1Char(')'));
    return lines;
}

TEST_F(VadarRepository, KeyLookupsUseAnIndexAfterInitialize)
{
    // The migrations alone leave these key columns without an index.
    core::Database migrated = core::Database::openInMemory();
    store::applyMigrations(migrated, store::allMigrations());
    // The baseline that gives the later checks their meaning: after the migrations alone, the
    // lookup by property id reads the whole table. So an index found in the opened store was put
    // there by its start-up and not by a migration.
    EXPECT_TRUE(keyLookupPlan(migrated, store::PropertyAdapter()).startsWith(QStringLiteral("SCAN")))
        << keyLookupPlan(migrated, store::PropertyAdapter()).toStdString();

    core::Database &db = m_store->database();
    // Goes through the registered adapters and not a fixed list, so a table added later is checked
    // too, and an unindexed key would show as a scan on every upsert.
    for (const store::StoreAdapterBase *adapter : store::sqliteMappings().adapters()) {
        const QString plan = keyLookupPlan(db, *adapter);
        // The lookup selects just _vadar_id. When SQLite can take that from the index itself, it
        // writes COVERING INDEX and not INDEX, and either form will do.
        EXPECT_TRUE(plan.contains(QStringLiteral(" USING INDEX "))
            || plan.contains(QStringLiteral(" USING COVERING INDEX ")))
            << adapter->localTableName().toStdString() << ": " << plan.toStdString();
        EXPECT_FALSE(plan.contains(QStringLiteral("SCAN")))
            << adapter->localTableName().toStdString() << ": " << plan.toStdString();
    }
    const std::vector<QString> indexes = indexList(db);
    // The migrations' rebuilds dropped these three; the other key columns kept theirs, so no
    // second index is added there. They carry the names the start-up repairs give them.
    for (const QString &expected : {QStringLiteral("idx_local_contract_id Contract (contract_id)"),
             QStringLiteral("idx_local_hierarchy_id Property (property_id)"),
             QStringLiteral("idx_local_summary_property SummaryCount (property_id)")})
        EXPECT_NE(std::find(indexes.begin(), indexes.end(), expected), indexes.end())
            << expected.toStdString();
    EXPECT_TRUE(std::none_of(indexes.begin(), indexes.end(),
        [](const QString &line) { return line.contains(QStringLiteral("_key_")); }));

    // A later start finds them in place.
    m_store->initialize();
    // A second initialize on the same store must add nothing and rename nothing, because it runs
    // again at every start of the program.
    EXPECT_EQ(indexList(db), indexes);
}

TEST_F(VadarRepository, UpgradedStoreGetsTheSameIndexesAsAFreshOne)
{
    const std::vector<QString> fresh = indexList(m_store->database());
    const std::vector<store::Migration> all = store::allMigrations();
    // Starts from three ages of the database: the first migration alone, half of them, and all but
    // the last. With 10 migrations that would be 1, 5 and 9. A migration added later moves the
    // last two along, so upgrading from the newest step before it is always covered.
    for (const std::size_t applied : {std::size_t(1), all.size() / 2, all.size() - 1}) {
        SCOPED_TRACE(applied);
        QTemporaryDir dir;
        StoreSettings settings;
        settings.backendBaseUrl = repositoryBaseUrl;
        settings.publicKey = repositoryPublicKey;
        settings.storeFolder = dir.path();
        settings.transport = m_transport;
        {
            // A database an older application version left.
            core::Database older = core::Database::open(dir.filePath(QStringLiteral("tavenor.db")));
            // Leaves the file as a store that stopped after this many migrations. The block closes
            // the connection before create opens the same file, so the upgrade starts from what is
            // on disk.
            store::applyMigrations(
                older, std::vector<store::Migration>(all.begin(), all.begin() + qsizetype(applied)));
        }
        core::Result<std::unique_ptr<store::VadarRepository>> current
            = store::VadarRepository::create(settings);
        ASSERT_TRUE(current.has_value());
        (*current)->initialize();
        EXPECT_EQ(indexList((*current)->database()), fresh);
    }
}

// The process-wide store.
class VadarRepositoryConfigure : public ::testing::Test {
protected:
    // The store is static and outlives a test, and configure keeps the first store it built.
    // Without the reset on both sides, a test would find the store of the one before it and its
    // own settings would be ignored.
    void SetUp() override { store::VadarRepository::resetForTesting(); }
    void TearDown() override { store::VadarRepository::resetForTesting(); }

    StoreSettings settingsIn(const QString &folder, const QString &url = repositoryBaseUrl) const
    {
        StoreSettings settings;
        settings.backendBaseUrl = url;
        settings.publicKey = repositoryPublicKey;
        settings.storeFolder = folder;
        settings.transport = std::make_shared<FakeTransport>();
        return settings;
    }

    ReporterScope m_reporter;
};

TEST_F(VadarRepositoryConfigure, InstanceBeforeConfigureThrows)
{
    // Caught by hand, because EXPECT_THROW checks the type but not the message. FAIL leaves the
    // test when nothing was thrown, so the checks after the block run only if the right exception
    // came.
    try {
        (void)store::VadarRepository::instance();
        FAIL() << "no exception";
    } catch (const core::AppException &error) {
        EXPECT_EQ(error.message(),
            QStringLiteral("VadarRepository not configured—call VadarRepository.configure() first."));
    }
    // Unlike instance(), these two accessors do not throw before configure: they answer with null
    // and an empty optional, so a caller can ask without a try block but has to check the result.
    EXPECT_EQ(store::VadarRepository::httpClient(), nullptr);
    EXPECT_EQ(store::VadarRepository::backendBaseUrl(), std::nullopt);
}

TEST_F(VadarRepositoryConfigure, SecondConfigureKeepsTheFirstStore)
{
    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(store::VadarRepository::configure(settingsIn(first.path())).has_value());
    store::VadarRepository *store = &store::VadarRepository::instance();
    const auto client = store::VadarRepository::httpClient();

    // The second call reports success although its settings are dropped as a whole: address,
    // folder and transport all remain those of the first. The same object and client are still
    // there, no file appears in the second folder, and one info message is the only trace.
    ASSERT_TRUE(
        store::VadarRepository::configure(settingsIn(second.path(), QStringLiteral("https://other.example")))
            .has_value());

    EXPECT_EQ(&store::VadarRepository::instance(), store);
    EXPECT_EQ(store::VadarRepository::httpClient(), client);
    EXPECT_EQ(store::VadarRepository::backendBaseUrl(), repositoryBaseUrl);
    EXPECT_EQ(client->mode(), ClientMode::offlineFirst);
    EXPECT_TRUE(QFileInfo(store->database().fileName())
                    .absoluteFilePath()
                    .startsWith(QFileInfo(first.path()).absoluteFilePath()));
    EXPECT_FALSE(QFile::exists(QDir(second.path()).filePath("tavenor.db")));
    EXPECT_EQ(m_reporter.messages(core::LogLevel::info),
        (std::vector<QString> {QStringLiteral("VadarRepository already configured")}));
}

TEST_F(VadarRepositoryConfigure, InvalidBaseUrlBuildsNothing)
{
    QTemporaryDir dir;
    // Each address fails for its own reason: empty, another scheme, no scheme, a scheme that
    // merely begins like http, and no host. All five go through one process-wide store, so a
    // failed call must leave it unconfigured; otherwise the next address would be met with
    // "already configured" and pass. The address is judged before any file is made, hence no
    // database at the end.
    for (const QString &url :
        {QString(), QStringLiteral("ftp://example.com"), QStringLiteral("127.0.0.1:54321"),
            QStringLiteral("httpx://example.com"), QStringLiteral("http://")}) {
        const core::Result<void> result = store::VadarRepository::configure(settingsIn(dir.path(), url));
        ASSERT_FALSE(result.has_value()) << url.toStdString();
        EXPECT_EQ(result.error().customErrorMessage, QStringLiteral("Invalid Supabase URL: ") + url);
        EXPECT_FALSE(store::VadarRepository::isConfigured());
    }
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("tavenor.db")));
}

TEST_F(VadarRepositoryConfigure, StartingTheStoreRunsItsRepairsAndLeavesTheIndexesForLater)
{
    QTemporaryDir dir;
    core::FakeClock clock;
    store::PerformanceIndexInstaller indexes(clock);
    const core::Result<void> started = store::startStore(settingsIn(dir.path()), indexes);
    ASSERT_TRUE(started.has_value()) << started.error().customErrorMessage.toStdString();

    core::Database &db = store::VadarRepository::instance().database();
    // The start-up has to finish its two repairs before it returns, since the program reads the
    // store right afterwards. Both keys are asked from the database itself, where a later start
    // will look for them too.
    for (const char *key :
        {store::LocalMaintenance::propertySemanticsKey, store::LocalMaintenance::hierarchySummariesKey})
        EXPECT_TRUE(store::LocalMaintenance::isComplete(db, QString::fromLatin1(key))) << key;
    EXPECT_TRUE(store::LocalMaintenance::tableExists(db, QStringLiteral("MigrationVersions")));
    EXPECT_TRUE(store::LocalMaintenance::tableExists(db, QStringLiteral("SummaryCountTotal")));
    // The larger indexes are only planned at this point: the installer says scheduled but not
    // installed, and its marker index is absent from sqlite_master. So starting the program does
    // not wait for them to be built.
    EXPECT_TRUE(indexes.isScheduled());
    EXPECT_FALSE(indexes.isInstalled());
    EXPECT_EQ(repositoryScalar(db,
                  QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = '%1'")
                      .arg(store::PerformanceIndexInstaller::markerIndex())),
        0);
}

TEST_F(VadarRepositoryConfigure, AStoreThatCannotBeConfiguredIsNotStarted)
{
    QTemporaryDir dir;
    core::FakeClock clock;
    store::PerformanceIndexInstaller indexes(clock);
    // The error of configure comes back unchanged, and the start ends there. Scheduling the
    // installer anyway would let it ask later for the database of a store that was never built.
    const core::Result<void> started
        = store::startStore(settingsIn(dir.path(), QStringLiteral("ftp://example.com")), indexes);
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error().customErrorMessage, QStringLiteral("Invalid Supabase URL: ftp://example.com"));
    EXPECT_FALSE(store::VadarRepository::isConfigured());
    EXPECT_FALSE(indexes.isScheduled());
}

TEST_F(VadarRepositoryConfigure, UncreatableFolderFallsBackToTheBareFileName)
{
    QTemporaryDir dir;
    // A plain file takes the place of the parent folder. Creating a folder below a file fails
    // whatever rights the user has, which a write-protected folder would not ensure for an
    // administrator.
    QFile blocker(QDir(dir.path()).filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString previous = QDir::currentPath();
    // The fallback is a bare file name, which is resolved against the current folder. Moving there
    // first keeps the two databases from landing wherever the tests were started.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));

    const core::Result<void> result
        = store::VadarRepository::configure(settingsIn(QDir(dir.path()).filePath("not-a-folder/Tavenor")));
    // The name is read before the reset destroys the store, and both the reset and the return to
    // the old folder come before the first ASSERT. A failing ASSERT leaves the test at once, and
    // later tests would then run in a folder that no longer exists.
    const QString fileName = result ? store::VadarRepository::instance().database().fileName() : QString();
    store::VadarRepository::resetForTesting();
    QDir::setCurrent(previous);

    ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();
    // Compared after the current folder was changed back, so this holds only if the database
    // reports an absolute path and not the bare name it was opened with.
    EXPECT_EQ(QFileInfo(fileName).canonicalFilePath(), QDir(dir.path()).canonicalPath() + "/tavenor.db");
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath("tavenor_http_jobs.db")));
    const std::vector<QString> errors = m_reporter.errorLogs();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.front().startsWith(QStringLiteral("DB path error: "))) << errors.front().toStdString();
}

TEST(StorePaths, DefaultFolderIsTavenorInDocuments)
{
    const core::Result<QString> documents = StorePaths::documentsFolder();
    ASSERT_TRUE(documents.has_value());
    EXPECT_EQ(StorePaths::defaultStoreFolder(), core::Result<QString>(QDir(*documents).filePath("Tavenor")));
    // The queue's path keeps the folder of the store's path and changes only the name. A bare name
    // has no folder and must stay bare, which is the form the fallback for an uncreatable folder
    // needs.
    EXPECT_EQ(StorePaths::queuePath(QStringLiteral("tavenor.db")), QStringLiteral("tavenor_http_jobs.db"));
    EXPECT_EQ(StorePaths::queuePath(QStringLiteral("/data/Tavenor/tavenor.db")),
        QStringLiteral("/data/Tavenor/tavenor_http_jobs.db"));
}

// A bare queue on its own attached file.
class HttpJobsQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The queue's tables live in the attached file while the main database is in memory, so
        // the schema has to be attached before migrate creates anything in it.
        m_db.attach(m_dir.filePath("jobs.db"), QStringLiteral("queue"));
        m_queue.migrate();
    }

    HttpRequest request(const QString &method, const QString &url, const QByteArray &body = "{}") const
    {
        HttpRequest request;
        request.method = method;
        request.url = QUrl(url);
        request.body = body;
        request.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
        return request;
    }

    QTemporaryDir m_dir;
    // m_queue is built from m_db and m_clock, so it must be declared after them: members are
    // initialised in this order and destroyed in the reverse one.
    core::Database m_db = core::Database::openInMemory();
    core::FakeClock m_clock {core::DateTime::utc(2026, 11, 2)};
    store::HttpJobsQueue m_queue {m_db, QStringLiteral("queue"), m_clock};
};

TEST_F(HttpJobsQueue, RecordsOnlyPushRequestsOutsideIgnoredPaths)
{
    struct Case {
        const char *method;
        const char *url;
        bool recorded;
    };
    // Method and path both have to agree. GET and HEAD change nothing on the server, so there is
    // nothing to repeat later. Under auth and storage even a POST or DELETE is left out; recording
    // the sign-in would also write its body into the queue file. A call to a function is recorded
    // like a table write.
    const Case cases[] = {
        {"POST", "http://h/rest/v1/properties", true},
        {"PUT", "http://h/rest/v1/properties", true},
        {"PATCH", "http://h/rest/v1/tenants?tenant_id=eq.t", true},
        {"DELETE", "http://h/rest/v1/tenants?tenant_id=eq.t", true},
        {"GET", "http://h/rest/v1/properties", false},
        {"HEAD", "http://h/rest/v1/properties", false},
        {"POST", "http://h/auth/v1/token?grant_type=password", false},
        {"POST", "http://h/storage/v1/object/property-files/a.jpg", false},
        {"DELETE", "http://h/storage/v1/object/property-files", false},
        {"POST", "http://h/functions/v1/invite-user", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(store::HttpJobsQueue::shouldRecord(
                      request(QString::fromLatin1(c.method), QString::fromLatin1(c.url))),
            c.recorded)
            << c.method << ' ' << c.url;
}

TEST_F(HttpJobsQueue, ReattemptStatusCodes)
{
    // The codes form a list and not a range: 500 and 502 to 504 count while 501 does not, and 404
    // and 405 count while 406 and 410 do not. A rule such as "every 5xx" would therefore change
    // the behaviour.
    for (int status : {400, 401, 403, 404, 405, 408, 409, 429, 500, 502, 503, 504})
        EXPECT_TRUE(store::HttpJobsQueue::isReattemptStatus(status)) << status;
    for (int status : {200, 201, 204, 301, 406, 410, 422, 501})
        EXPECT_FALSE(store::HttpJobsQueue::isReattemptStatus(status)) << status;
}

TEST_F(HttpJobsQueue, IdenticalMeansSameBodyEncodingMethodAndUrl)
{
    const QString url = QStringLiteral("http://h/rest/v1/properties?property_id=eq.p-1");
    const qint64 first = m_queue.record(request("POST", url), false);
    HttpRequest otherHeaders = request("POST", url);
    otherHeaders.headers.push_back({QStringLiteral("X-Extra"), QStringLiteral("1")});
    // Headers are not part of a request's identity: the extra one gives the id of the row already
    // there, which is what raises its attempts to 2.
    EXPECT_EQ(m_queue.record(otherHeaders, false), first);

    HttpRequest latin = request("POST", url);
    // The body "{}" has the same bytes in both encodings, so nothing but the encoding itself can
    // make this a new row.
    latin.encoding = BodyEncoding::iso88591;
    EXPECT_NE(m_queue.record(latin, false), first);
    EXPECT_NE(m_queue.record(request("PATCH", url), false), first);
    EXPECT_NE(m_queue.record(request("POST", url, "{\"a\":1}"), false), first);
    EXPECT_NE(m_queue.record(request("POST", url + "x"), false), first);

    // Five rows: the first request, then one each for the other encoding, method, body and URL.
    // The sixth call, with the extra header, made none.
    EXPECT_EQ(m_queue.count(), 5);
    EXPECT_EQ(m_queue.rows().front().attempts, 2);
}

// Rows restored from older files may hold NULL or a blob where a recorded request holds text: such
// a row is never the same request, whatever its bytes.
TEST_F(HttpJobsQueue, IdenticalNeedsTheSameTextNotNullOrBlob)
{
    const QString url = QStringLiteral("http://h/rest/v1/properties?property_id=eq.p-1");
    struct Case {
        const char *name;
        const char *method;
        const char *encoding;
        const char *body;
        bool identical;
    };
    // The values are SQL literals and not bound texts, because a NULL and a CAST to a blob are
    // what the cases are about. In SQLite a comparison with NULL is never true and a text never
    // equals a blob, even with the same bytes, so those rows must not be taken for the request.
    const Case cases[] = {
        {"same texts", "'POST'", "'utf-8'", "'{}'", true},
        {"NULL body", "'POST'", "'utf-8'", "NULL", false},
        {"body as blob", "'POST'", "'utf-8'", "CAST('{}' AS BLOB)", false},
        {"NULL encoding", "'POST'", "NULL", "'{}'", false},
        {"NULL method", "NULL", "'utf-8'", "'{}'", false},
        {"method in lower case", "'post'", "'utf-8'", "'{}'", false},
    };
    for (const Case &c : cases) {
        m_db.exec(QStringLiteral("DELETE FROM queue.HttpJobs"));
        core::Statement insert = m_db.prepare(
            QStringLiteral("INSERT INTO queue.HttpJobs (request_method, "
                           "encoding, body, url, created_at) VALUES (%1, %2, "
                           "%3, ?, 1)")
                .arg(QLatin1String(c.method), QLatin1String(c.encoding), QLatin1String(c.body)));
        insert.bindAll(url);
        insert.exec();
        const qint64 stored = m_db.lastInsertRowId();
        // The stored id is read before record runs, as record may insert a row and move it. The
        // same id back means the row was recognised, and the count then stays at 1; otherwise a
        // second row appears.
        EXPECT_EQ(m_queue.record(request("POST", url), false) == stored, c.identical) << c.name;
        EXPECT_EQ(m_queue.count(), c.identical ? 1 : 2) << c.name;
    }
    // An empty body is text too: equal to an empty body recorded before, not to NULL.
    m_db.exec(QStringLiteral("DELETE FROM queue.HttpJobs"));
    // A default QByteArray is both null and empty. Were it stored as NULL, the second call would
    // not find the first row, since NULL matches nothing, and every repeated delete would add a
    // row.
    const qint64 empty = m_queue.record(request("POST", url, QByteArray()), false);
    EXPECT_EQ(m_queue.record(request("POST", url, QByteArray()), false), empty);
    EXPECT_EQ(m_queue.rows().front().attempts, 2);
}

TEST_F(HttpJobsQueue, RowsComeOldestFirstAndAreDeletedById)
{
    m_db.exec(QStringLiteral(
        "INSERT INTO queue.HttpJobs (request_method, url, created_at) VALUES "
        "('POST', 'u3', 300), ('POST', 'u1', 100), ('POST', 'u2', 200), ('POST', 'u1b', 100)"));
    std::vector<QString> urls;
    for (const HttpJobRow &row : m_queue.rows())
        urls.push_back(row.url);
    // u1 and u1b share the time 100, so the id decides between them: u1 was inserted second and
    // u1b fourth. Rows with equal times thus come in the order they were queued.
    EXPECT_EQ(urls, (std::vector<QString> {"u1", "u1b", "u2", "u3"}));

    const qint64 id = m_queue.rows().front().id;
    // The answer says whether a row was there: the second call with the same id finds nothing,
    // returns false and takes no other row.
    EXPECT_TRUE(m_queue.remove(id));
    EXPECT_FALSE(m_queue.remove(id));
    EXPECT_EQ(m_queue.count(), 3);
}

TEST_F(HttpJobsQueue, ListingsKeepTheOrderOfCreationTimeThenIdWhateverTheStoredOrder)
{
    struct Case {
        const char *name;
        const char *values;
    };
    // The stored order and the creation times disagree on purpose. In "out of order" the ids 1, 2,
    // 5 and 4 have the times 300, -5, 100 and 100, so the listing must be 2, 4, 5, 1: the earliest
    // time first, and the lower id where the times are equal.
    const std::vector<Case> cases {
        {"in order", "(1, 'POST', 'a', 100), (2, 'DELETE', 'b', 100), (3, 'post', 'c', 200)"},
        {"out of order",
            "(1, 'POST', 'a', 300), (2, 'DELETE', 'b', -5), (5, 'POST', 'c', 100), (4, 'POST', 'd', 100)"},
        {"null and text times",
            "(1, 'POST', 'a', 100), (2, 'POST', 'b', NULL), (3, 'DELETE', 'c', '50'), "
            "(4, 'POST', 'd', 0), (6, 'POST', 'e', 2.5)"},
        {"one row", "(9, 'POST', 'a', 7)"},
    };
    auto idsOf = [](const std::vector<HttpJobRow> &rows) {
        std::vector<qint64> ids;
        for (const HttpJobRow &row : rows)
            ids.push_back(row.id);
        return ids;
    };
    // SQLite's own ORDER BY is the reference, so the test needs no rule of its own for NULL or
    // fractional times. A listing that sorts in memory has to agree with it for all of these.
    auto sqlOrder = [this](const QString &where) {
        core::Statement select = m_db.prepare(
            QStringLiteral("SELECT id FROM queue.HttpJobs %1 ORDER BY created_at ASC, id ASC").arg(where));
        std::vector<qint64> ids;
        while (select.step())
            ids.push_back(select.columnInt64(0));
        return ids;
    };
    for (const Case &c : cases) {
        m_db.exec(QStringLiteral("DELETE FROM queue.HttpJobs"));
        m_db.exec(QStringLiteral("INSERT INTO queue.HttpJobs (id, request_method, url, created_at) VALUES ")
            + QString::fromUtf8(c.values));
        EXPECT_EQ(idsOf(m_queue.rows()), sqlOrder({})) << c.name;
        EXPECT_EQ(idsOf(m_queue.rowsWithoutBodies()), sqlOrder({})) << c.name;
        // The method is compared without regard to case on both sides: asking for post has to
        // return rows stored as POST and as post, still in time order.
        EXPECT_EQ(idsOf(m_queue.rowsWithMethod(QStringLiteral("post"))),
            sqlOrder(QStringLiteral("WHERE upper(request_method) = 'POST'")))
            << c.name;
    }
}

TEST_F(HttpJobsQueue, RemovingSeveralRowsTakesAllOrNone)
{
    m_db.exec(QStringLiteral("INSERT INTO queue.HttpJobs (request_method, url, created_at) VALUES "
                             "('POST', 'u1', 1), ('POST', 'u2', 2), ('POST', 'u3', 3), ('POST', 'u4', 4)"));
    std::vector<qint64> ids;
    for (const HttpJobRow &row : m_queue.rows())
        ids.push_back(row.id);
    auto urls = [this] {
        QStringList left;
        for (const HttpJobRow &row : m_queue.rows())
            left.append(row.url);
        return left;
    };

    EXPECT_EQ(m_queue.removeAll({}), 0);
    // An id without a row is passed over.
    EXPECT_EQ(m_queue.removeAll({ids[0], ids[2], ids[3] + 100}), 2);
    EXPECT_EQ(urls(), (QStringList {"u2", "u4"}));

    // A removal that fails on its second row keeps the first one too.
    m_db.exec(QStringLiteral("CREATE TEMP TRIGGER refuse_u4 BEFORE DELETE ON queue.HttpJobs "
                             "WHEN old.url = 'u4' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The ids are u2 and u4, and the trigger lets u2 go but refuses u4. The exception alone would
    // not be enough: u2 has to be back afterwards. The trigger is a TEMP one, so it belongs to
    // this connection and is not written into the queue file.
    EXPECT_THROW((void)m_queue.removeAll({ids[1], ids[3]}), core::SqliteError);
    EXPECT_EQ(urls(), (QStringList {"u2", "u4"}));

    m_db.exec(QStringLiteral("DROP TRIGGER refuse_u4"));
    // Three ids, one of them twice, remove two rows. The result counts rows and not ids, and their
    // order in the list does not matter.
    EXPECT_EQ(m_queue.removeAll({ids[3], ids[1], ids[1]}), 2);
    EXPECT_EQ(m_queue.count(), 0);
}

// A removal of every queued row empties the table at once; what it leaves must be the same as a
// removal row by row.
TEST_F(HttpJobsQueue, RemovingEveryQueuedRowEmptiesTheQueueAndLaterRowsGetNewIds)
{
    auto insert = [this](const QString &url) {
        core::Statement statement = m_db.prepare(QStringLiteral(
            "INSERT INTO queue.HttpJobs (request_method, url, created_at) VALUES ('POST', ?, 1)"));
        statement.bindAll(url);
        statement.exec();
        return m_db.lastInsertRowId();
    };
    const qint64 first = insert(QStringLiteral("u1"));
    const qint64 second = insert(QStringLiteral("u2"));
    const qint64 third = insert(QStringLiteral("u3"));

    // In any order, with a repeated id and an id without a row.
    EXPECT_EQ(m_queue.removeAll({third, first, second, first, third + 100}), 3);
    EXPECT_EQ(m_queue.count(), 0);
    EXPECT_FALSE(m_queue.contains(QStringLiteral("POST"), QUrl(QStringLiteral("u1"))));

    // Ids keep growing after the queue was emptied; the URL index still finds the new rows.
    const qint64 fourth = insert(QStringLiteral("u4"));
    // Ids must not start again at 1 in an emptied table. A caller may still hold ids it listed
    // earlier, and a reused number would make its removal take a newer request.
    EXPECT_GT(fourth, third);
    EXPECT_TRUE(m_queue.contains(QStringLiteral("POST"), QUrl(QStringLiteral("u4"))));

    // A row queued after the ids were taken stays.
    const qint64 fifth = insert(QStringLiteral("u5"));
    EXPECT_EQ(m_queue.removeAll({fourth}), 1);
    // With two rows queued and one id given, the table must not be emptied as a whole. u5 stands
    // for a request recorded between listing the queue and removing from it, and it would be lost
    // unsent.
    ASSERT_EQ(m_queue.rows().size(), 1u);
    EXPECT_EQ(m_queue.rows().front().id, fifth);
    EXPECT_TRUE(m_queue.contains(QStringLiteral("POST"), QUrl(QStringLiteral("u5"))));
    EXPECT_EQ(m_queue.removeAll({fifth}), 1);
    EXPECT_EQ(m_queue.count(), 0);
}

// However much of the queue a removal takes (all of it, most of it, a few rows), the rows left are
// the same as before, ids and every column included, the URL index still finds them and later rows
// get new ids; a trigger on the table sees only the rows removed.
TEST_F(HttpJobsQueue, RemovalLeavesTheOtherRowsAsTheyWere)
{
    struct Case {
        const char *name;
        std::vector<int> removed;
        bool trigger = false;
    };
    const std::vector<Case> cases {
        {"all", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"most", {0, 1, 2, 4, 5, 6, 8, 9}},
        {"most, with a trigger", {0, 1, 2, 4, 5, 6, 8, 9}, true},
        {"a few", {3, 7}},
        {"one", {9}},
    };
    for (const Case &c : cases) {
        m_db.exec(QStringLiteral("DELETE FROM queue.HttpJobs"));
        for (int i = 0; i < 10; ++i) {
            core::Statement insert = m_db.prepare(QStringLiteral(
                "INSERT INTO queue.HttpJobs (attempts, body, encoding, headers, locked, request_method, "
                "updated_at, url, created_at) VALUES (?, ?, 'utf-8', '{\"A\":\"b\"}', ?, 'POST', ?, ?, ?)"));
            // Nearly every column differs from row to row, so a value that is reset or moved to
            // another row shows up. created_at is 10 - i, which makes u9 the oldest: the listing
            // runs against the order of insertion.
            insert.bindAll(
                i + 1, QStringLiteral("[%1]").arg(i), i % 2, 100 + i, QStringLiteral("u%1").arg(i), 10 - i);
            insert.exec();
        }
        const std::vector<HttpJobRow> before = m_queue.rows();
        const qint64 lastId = std::ranges::max(before, {}, &HttpJobRow::id).id;
        std::vector<qint64> ids;
        std::vector<HttpJobRow> expected;
        // Because the listing is reversed, the index is taken from the url and not from the
        // position: u7 gives 7. The rows that are not removed are kept whole, in listing order,
        // and compared as such after the removal.
        for (const HttpJobRow &row : before) {
            const int index = row.url.mid(1).toInt();
            if (std::ranges::find(c.removed, index) != c.removed.end())
                ids.push_back(row.id);
            else
                expected.push_back(row);
        }
        // An id without a row is passed over.
        ids.push_back(lastId + 50);
        if (c.trigger) {
            // The trigger writes down each url that is deleted. It has to be in place before the
            // removal and gone before the next case, whose first DELETE would fire it too.
            m_db.exec(QStringLiteral("CREATE TEMP TABLE removed_urls (url TEXT)"));
            m_db.exec(QStringLiteral("CREATE TEMP TRIGGER note_removal BEFORE DELETE ON queue.HttpJobs "
                                     "BEGIN INSERT INTO removed_urls VALUES (old.url); END"));
        }

        EXPECT_EQ(m_queue.removeAll(ids), qint64(c.removed.size())) << c.name;

        EXPECT_EQ(m_queue.rows(), expected) << c.name;
        for (const HttpJobRow &row : expected)
            EXPECT_TRUE(m_queue.contains(QStringLiteral("POST"), QUrl(row.url))) << c.name;
        for (const int index : c.removed)
            EXPECT_FALSE(m_queue.contains(QStringLiteral("POST"), QUrl(QStringLiteral("u%1").arg(index))))
                << c.name;
        if (c.trigger) {
            core::Statement noted = m_db.prepare(QStringLiteral("SELECT COUNT(*) FROM removed_urls"));
            ASSERT_TRUE(noted.step());
            // This case removes 8 of the 10 rows. A count of 10 would mean that the two rows to
            // keep had been deleted as well and then written back, which looks the same in the
            // listing but not to a trigger.
            EXPECT_EQ(noted.columnInt64(0), qint64(c.removed.size())) << c.name;
            // Lets go of the SELECT, which stands on a row. SQLite refuses to drop a table that an
            // unfinished statement is still reading.
            noted = core::Statement();
            m_db.exec(QStringLiteral("DROP TRIGGER note_removal"));
            m_db.exec(QStringLiteral("DROP TABLE removed_urls"));
        }
        core::Statement later = m_db.prepare(QStringLiteral(
            "INSERT INTO queue.HttpJobs (request_method, url, created_at) VALUES ('POST', 'v', 1)"));
        later.exec();
        // The new id has to lie above every id the queue had before the removal, also when the
        // highest row was among those removed, as in the last case with u9.
        EXPECT_GT(m_db.lastInsertRowId(), lastId) << c.name;
    }
}

TEST_F(HttpJobsQueue, RowsWithoutBodiesAreTheRowsInTheSameOrderLessBodyAndHeaders)
{
    m_db.exec(QStringLiteral(
        "INSERT INTO queue.HttpJobs (request_method, url, body, headers, encoding, attempts, locked, "
        "updated_at, created_at) VALUES ('POST', 'u2', '[1]', '{\"A\":\"b\"}', 'utf-8', 3, 1, 7, 200), "
        "('DELETE', 'u1', '[]', NULL, NULL, 1, 0, 5, 100), ('PATCH', 'u3', NULL, '{}', 'latin1', 2, 0, 9, "
        "200)"));
    // The full listing is the reference, with the two columns blanked. Comparing whole rows shows
    // that nothing else is left out and that the order is the same: u1 with time 100, then u2 and
    // u3, which share 200 and follow their ids.
    std::vector<HttpJobRow> expected = m_queue.rows();
    for (HttpJobRow &row : expected) {
        row.body = QString();
        row.headers = QString();
    }
    const std::vector<HttpJobRow> listed = m_queue.rowsWithoutBodies();
    EXPECT_EQ(listed, expected);
    ASSERT_EQ(listed.size(), 3u);
    // Checked apart, because QString treats a null and an empty text as equal and the comparison
    // above would accept either.
    EXPECT_TRUE(listed[0].body.isNull());
    EXPECT_EQ(listed[1].encoding, QStringLiteral("utf-8"));
}

TEST_F(HttpJobsQueue, ListedMethodsAndEncodingsReadAsEachColumnHoldsThem)
{
    // Repeated values, values a byte apart, non-text values and more distinct values than are
    // shared: every row must read as its own column, null and empty told apart.
    const std::vector<const char *> values {"'POST'", "'POST'", "'post'", "'POST '", "'POS'", "NULL", "''",
        "''", "NULL", "'PÖST'", "'PÖST'", "CAST('POST' AS BLOB)", "'POST'", "12", "'P' || char(0) || 'OST'",
        "'P' || char(0) || 'OSX'", "'utf-8'", "'latin1'", "'a'", "'b'", "'c'", "'d'", "'e'", "'a'", "'POST'",
        "'DELETE'", "'€'", "'€'"};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const char *encoding = values[(i * 7) % values.size()];
        // arg with two texts fills %1 and %2 in one step, so a value put in is not searched for
        // markers again. The number then fills both places of %3, as url and as created_at, and so
        // the listing comes in the order of the values above.
        m_db.exec(QStringLiteral("INSERT INTO queue.HttpJobs (request_method, encoding, url, created_at) "
                                 "VALUES (%1, %2, 'u%3', %3)")
                      .arg(QLatin1String(values[i]), QLatin1String(encoding))
                      .arg(i));
    }
    // Reads the columns directly as the reference, in the order the listings use. A NULL becomes a
    // null QString, while an empty text stays empty but not null.
    core::Statement select = m_db.prepare(
        QStringLiteral("SELECT request_method, encoding FROM queue.HttpJobs ORDER BY created_at, id"));
    std::vector<std::pair<QString, QString>> stored;
    while (select.step())
        stored.emplace_back(select.columnOptionalText(0).value_or(QString()),
            select.columnOptionalText(1).value_or(QString()));
    for (const std::vector<HttpJobRow> &listed : {m_queue.rows(), m_queue.rowsWithoutBodies()}) {
        ASSERT_EQ(listed.size(), stored.size());
        for (std::size_t i = 0; i < listed.size(); ++i) {
            EXPECT_EQ(listed[i].requestMethod, stored[i].first) << i;
            // Equality of QString does not tell null from empty, so the null state is compared on
            // its own line. Without it, a listing that read a NULL method as an empty text would
            // pass.
            EXPECT_EQ(listed[i].requestMethod.isNull(), stored[i].first.isNull()) << i;
            EXPECT_EQ(listed[i].encoding, stored[i].second) << i;
            EXPECT_EQ(listed[i].encoding.isNull(), stored[i].second.isNull()) << i;
        }
    }
    // SQL decides how many rows should match: upper() makes post and POST equal but keeps the
    // trailing blank of 'POST ', so that one must not be counted.
    core::Statement posts = m_db.prepare(
        QStringLiteral("SELECT COUNT(*) FROM queue.HttpJobs WHERE upper(request_method) = 'POST'"));
    ASSERT_TRUE(posts.step());
    EXPECT_EQ(qint64(m_queue.rowsWithMethod(QStringLiteral("post")).size()), posts.columnInt64(0));
}

TEST_F(HttpJobsQueue, OwnerIsOneReplaceableValue)
{
    EXPECT_EQ(m_queue.ownerId(), std::nullopt);
    m_queue.setOwnerId(QStringLiteral("u1"));
    // The second value replaces the first. The row count is read by SQL as well, because ownerId()
    // alone could not show an old row left behind.
    m_queue.setOwnerId(QStringLiteral("u2"));
    EXPECT_EQ(m_queue.ownerId(), QStringLiteral("u2"));
    core::Statement rows = m_db.prepare(QStringLiteral("SELECT COUNT(*) FROM queue.HttpJobsOwner"));
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.columnInt64(0), 1);

    // A caller's rollback takes the change back.
    {
        // The block ends without a commit, so the transaction is rolled back when it goes out of
        // scope. Inside it the change is already visible; after it u2 must be back, which would
        // fail if setOwnerId committed on its own or kept a copy in memory.
        core::Transaction transaction(m_db);
        m_queue.setOwnerId(std::nullopt);
        EXPECT_EQ(m_queue.ownerId(), std::nullopt);
    }
    EXPECT_EQ(m_queue.ownerId(), QStringLiteral("u2"));
    m_queue.setOwnerId(std::nullopt);
    EXPECT_EQ(m_queue.ownerId(), std::nullopt);
}

TEST_F(HttpJobsQueue, RowBecomesTheRequestAgainWithoutAuthorization)
{
    // The body is given as Latin-1 bytes, where é is a single byte, and the row keeps it as text
    // next to the encoding's name. Turning the row into a request must use that name again:
    // written as UTF-8, é would take two bytes and the comparison with original would fail.
    HttpRequest original = request("PATCH", QStringLiteral("http://h/rest/v1/tenants?tenant_id=eq.t%201"),
        QStringLiteral("{\"name\":\"Café\"}").toLatin1());
    original.encoding = BodyEncoding::iso88591;
    original.headers.push_back({QStringLiteral("Prefer"), QStringLiteral("return=minimal")});
    HttpRequest withToken = original;
    // The header name is in lower case, so the token is kept out of the row only if names are
    // compared without regard to case.
    withToken.headers.push_back({QStringLiteral("authorization"), QStringLiteral("Bearer ") + accessToken});

    (void)m_queue.record(withToken, true);
    const HttpJobRow row = m_queue.rows().front();
    EXPECT_EQ(row.body, QStringLiteral("{\"name\":\"Café\"}"));
    EXPECT_EQ(row.encoding, QStringLiteral("iso-8859-1"));
    // The second argument of record becomes the row's locked flag: true gives 1 here, while the
    // other tests pass false and read 0.
    EXPECT_EQ(row.locked, 1);
    EXPECT_FALSE(row.headers.contains(accessToken)) << row.headers.toStdString();
    EXPECT_EQ(store::HttpJobsQueue::toRequest(row), original);

    // An older row: unknown encoding, broken header text, a stored token.
    HttpJobRow old = row;
    old.encoding = QStringLiteral("utf-16");
    old.headers = QStringLiteral("not json");
    // An encoding name that is not known falls back to UTF-8, and header text that does not parse
    // gives no headers. Neither fails, so one odd row does not stop the rest of the queue from
    // being turned into requests.
    EXPECT_EQ(store::HttpJobsQueue::toRequest(old).encoding, BodyEncoding::utf8);
    EXPECT_EQ(store::HttpJobsQueue::toRequest(old).headers, HttpHeaders());
    old.headers = QStringLiteral("{\"Authorization\":\"Bearer old\",\"Accept\":\"application/json\"}");
    // Authorization is left out when the row is read too, not just when it is recorded. A token
    // that an older row still holds would be out of date, and the client adds the current one when
    // it sends.
    EXPECT_EQ(store::HttpJobsQueue::toRequest(old).headers, (HttpHeaders {{"Accept", "application/json"}}));
}

// A listing is taken for current only while the queue's mark is unchanged: the mark moves with the
// queue's file, also when the file is attached again after another connection changed it, and it
// never repeats an earlier value.
TEST_F(HttpJobsQueue, TheChangeMarkMovesAcrossAReattachedFile)
{
    const QString path = m_dir.filePath("jobs.db");
    std::vector<store::HttpJobsQueue::ChangeMark> seen;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        (void)m_queue.rows();
        const std::optional<store::HttpJobsQueue::ChangeMark> listed = m_queue.listingMark();
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(m_queue.currentMark(), listed) << "nothing changed yet";
        // Compared with the marks of all earlier rounds and not just the last one: a value that
        // came back would make an old listing pass for a current one.
        for (const store::HttpJobsQueue::ChangeMark &earlier : seen)
            EXPECT_NE(*listed, earlier);
        seen.push_back(*listed);

        m_db.detach(QStringLiteral("queue"));
        {
            core::Database other = core::Database::open(path);
            // Written by a second connection while this one has the file detached, so the queue
            // object is told nothing. The block closes that connection before the file is attached
            // again.
            other.exec(QStringLiteral("INSERT INTO HttpJobs (request_method, url) VALUES ('DELETE', 'u')"));
        }
        m_db.attach(path, QStringLiteral("queue"));

        const std::optional<store::HttpJobsQueue::ChangeMark> now = m_queue.currentMark();
        ASSERT_TRUE(now.has_value());
        EXPECT_NE(*now, *listed);
        // The version in the file has to grow by itself. A counter that began anew with each
        // attach could land on the listed value and hide the row the other connection added.
        EXPECT_GT(now->fileVersion, listed->fileVersion);
    }
    EXPECT_EQ(m_queue.count(), 3);
}

TEST(HttpJobsQueueMigration, AddsCreatedAtToAnOlderTable)
{
    QTemporaryDir dir;
    core::Database db = core::Database::openInMemory();
    db.attach(dir.filePath("jobs.db"), QStringLiteral("queue"));
    // Builds the table by hand without created_at, because migrate on an empty file would create
    // the current form and there would be nothing to add.
    db.exec(
        QStringLiteral("CREATE TABLE queue.HttpJobs (id INTEGER PRIMARY KEY AUTOINCREMENT, attempts INTEGER "
                       "DEFAULT 1, body TEXT, encoding TEXT, headers TEXT, locked INTEGER DEFAULT 0, "
                       "request_method TEXT, updated_at INTEGER DEFAULT 0, url TEXT)"));
    db.exec(QStringLiteral(
        "INSERT INTO queue.HttpJobs (request_method, url, updated_at) VALUES ('POST', 'u', 5)"));
    core::FakeClock clock;
    store::HttpJobsQueue queue(db, QStringLiteral("queue"), clock);

    queue.migrate();
    // The second run must find its work done: adding created_at again would fail in SQLite with a
    // duplicate column.
    queue.migrate();

    EXPECT_TRUE(db.columnNames(QStringLiteral("HttpJobs"), QStringLiteral("queue")).contains("created_at"));
    EXPECT_EQ(
        db.columnNames(QStringLiteral("HttpJobsOwner"), QStringLiteral("queue")), QStringList {"user_id"});
    EXPECT_EQ(queue.ownerId(), std::nullopt);
    ASSERT_EQ(queue.rows().size(), 1u);
    // A row from before the column existed reads as created at 0. Listings go by creation time, so
    // it comes ahead of every request recorded with a real clock, which is where an older request
    // belongs. Its other values stay as they were.
    EXPECT_EQ(queue.rows().front().createdAt, 0);
    EXPECT_EQ(queue.rows().front().updatedAt, 5);
}

// Rows marked as sent are committed as marked at once (a program killed then reads them as marked
// from the file) and stay queued until they are removed together; the next open removes them. A
// mark inside a transaction that rolls back marks nothing.
TEST(HttpJobsQueueSent, MarksAreDurableAtOnceAndTheNextOpenRemovesTheMarkedRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("jobs.db"));
    core::FakeClock clock;
    std::vector<qint64> ids;
    {
        core::Database db = core::Database::openInMemory();
        db.attach(path, QStringLiteral("queue"));
        store::HttpJobsQueue queue(db, QStringLiteral("queue"), clock);
        queue.migrate();
        for (int i = 0; i < 4; ++i) {
            HttpRequest request;
            request.method = QStringLiteral("POST");
            request.url = QUrl(QStringLiteral("http://127.0.0.1:1/rest/v1/tenants?tenant_id=eq.t-%1").arg(i));
            ids.push_back(queue.record(request, false));
        }
        {
            // Leaves the block without a commit, so this mark is rolled back with the transaction.
            // The row ids[3] must therefore be absent from the marks and still queued at the end.
            core::Transaction undone(db);
            queue.markSent({ids[3]});
        }
        queue.markSent({ids[0], ids[1]});
        EXPECT_FALSE(db.inTransaction());
        // Marking is not removing: the four rows still count. That no transaction is open shows
        // that the marks went to the file at once and do not wait for a later commit.
        EXPECT_EQ(queue.count(), 4);
        // Another connection, as the file stands after a kill now.
        core::Database other = core::Database::open(path, core::Database::OpenMode::readWrite);
        core::Statement marked = other.prepare(QStringLiteral("SELECT id FROM HttpJobsSent ORDER BY id"));
        std::vector<qint64> seen;
        while (marked.step())
            seen.push_back(marked.columnInt64(0));
        EXPECT_EQ(seen, (std::vector<qint64> {ids[0], ids[1]}));
    }
    core::Database db = core::Database::openInMemory();
    db.attach(path, QStringLiteral("queue"));
    store::HttpJobsQueue queue(db, QStringLiteral("queue"), clock);
    // Opening the queue again clears the rows marked as sent: of the four, ids[0] and ids[1] go
    // and two are left. They must not be listed any more, or requests the server already has would
    // be sent twice. The later call finds no marks and returns 0.
    queue.migrate();
    EXPECT_EQ(queue.count(), 2);
    EXPECT_FALSE(queue.containsRow(ids[0]));
    EXPECT_TRUE(queue.containsRow(ids[2]));
    EXPECT_TRUE(queue.containsRow(ids[3]));
    EXPECT_EQ(queue.removeMarkedSent(), 0);
}

// The client under the store.
class ConditionalHttpClient : public ::testing::Test {
protected:
    HttpRequest request() const
    {
        HttpRequest request;
        request.method = QStringLiteral("POST");
        request.url = QUrl(repositoryBaseUrl + QStringLiteral("/rest/v1/properties"));
        // The request already carries a key, under a name in capitals and with an outdated value.
        // The client has to recognise it whatever its case and replace it, or both values would go
        // out.
        request.headers = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
            {QStringLiteral("APIKEY"), QStringLiteral("stale-key")}};
        return request;
    }

    std::shared_ptr<FakeTransport> m_transport = std::make_shared<FakeTransport>();
    std::shared_ptr<FakeSession> m_session = std::make_shared<FakeSession>();
    store::ConditionalHttpClient m_client {m_transport, m_session, repositoryPublicKey};
};

TEST_F(ConditionalHttpClient, OfflineFirstFailsAtOnceAndSendsNothing)
{
    // The session has a token, so it is the mode alone, and not a lack of credentials, that keeps
    // the request back. The answer has status 0 like one from a server that never replied, and
    // errorText tells the two apart.
    m_session->token = accessToken;
    EXPECT_EQ(m_client.mode(), ClientMode::offlineFirst);
    const HttpResponse response = runTask(m_client.send(request()));
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.errorText, QStringLiteral("Offline (conditional client)"));
    EXPECT_EQ(m_transport->sent.size(), 0u);
}

TEST_F(ConditionalHttpClient, OpenModesAddTheKeyAndTheSessionToken)
{
    struct Case {
        const char *name;
        ClientMode mode;
        std::optional<QString> token;
        std::optional<QString> authorization;
    };
    // An empty token is handled like no session at all: no Authorization header is sent, and not a
    // Bearer without a value. The public key goes out in every one of these cases.
    const Case cases[] = {
        {"read without session", ClientMode::remoteRead, std::nullopt, std::nullopt},
        {"read with empty token", ClientMode::remoteRead, QString(), std::nullopt},
        {"read with session", ClientMode::remoteRead, accessToken, QStringLiteral("Bearer ") + accessToken},
        {"sync with session", ClientMode::sync, accessToken, QStringLiteral("Bearer ") + accessToken},
    };
    for (const Case &c : cases) {
        m_transport->sent.clear();
        m_session->token = c.token;
        EXPECT_EQ(
            c.mode == ClientMode::sync ? m_client.enableSyncMode() : m_client.enableRemoteReadMode(), c.mode);

        const HttpResponse response = runTask(m_client.send(request()));

        EXPECT_EQ(response.status, 201) << c.name;
        ASSERT_EQ(m_transport->sent.size(), 1u) << c.name;
        const HttpRequest &sent = m_transport->sent.front();
        EXPECT_EQ(sent.header(QStringLiteral("Authorization")), c.authorization) << c.name;
        EXPECT_EQ(sent.header(QStringLiteral("apikey")), repositoryPublicKey) << c.name;
        // Replaced, not doubled.
        EXPECT_EQ(sent.headers.size(), c.authorization ? 3u : 2u) << c.name;
        EXPECT_EQ(sent.header(QStringLiteral("Content-Type")), QStringLiteral("application/json")) << c.name;
    }
    EXPECT_EQ(m_client.disableRequests(), ClientMode::offlineFirst);
    EXPECT_EQ(m_client.mode(), ClientMode::offlineFirst);
}

TEST(QueuedRequestUrls, TableNameComesAfterRestV1)
{
    struct Case {
        const char *url;
        std::optional<QString> table;
    };
    // The table is the path segment right after /rest/v1/, so the query and any further segment
    // are ignored. An address without a table, another API version, another service or an empty
    // text gives no name, not an empty one.
    const Case cases[] = {
        {"http://127.0.0.1:54321/rest/v1/lease_payments?payment_id=eq.p-1&select=*",
            QStringLiteral("lease_payments")},
        {"https://x.supabase.co/rest/v1/properties", QStringLiteral("properties")},
        {"https://x.supabase.co/rest/v1/properties/extra", QStringLiteral("properties")},
        {"https://x.supabase.co/rest/v1", std::nullopt},
        {"https://x.supabase.co/rest/v1/", std::nullopt},
        {"https://x.supabase.co/rest/v2/properties", std::nullopt},
        {"https://x.supabase.co/storage/v1/object", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(store::requestTableName(QString::fromLatin1(c.url)), c.table) << c.url;
}

TEST(QueuedRequestUrls, IdIsTheKeyParameterWithoutItsOperator)
{
    struct Case {
        const char *url;
        const char *column;
        std::optional<QString> id;
    };
    // Three outcomes are kept apart: no such parameter gives nothing, "eq." with no value gives an
    // empty id, and a value without an operator is taken as it is. Only the operator at the start
    // is removed, so eq.req.42 gives req.42. The %26 is decoded after the query was split, which
    // keeps the & inside the id.
    const Case cases[] = {
        {"http://h/rest/v1/lease_payments?payment_id=eq.p-1&select=*", "payment_id", QStringLiteral("p-1")},
        {"http://h/rest/v1/lease_payments?select=*", "payment_id", std::nullopt},
        {"http://h/rest/v1/tenants?tenant_id=t-9", "tenant_id", QStringLiteral("t-9")},
        {"http://h/rest/v1/tenants?tenant_id=eq.", "tenant_id", QString()},
        {"http://h/rest/v1/tenants?tenant_id=eq.a%20b%26c", "tenant_id", QStringLiteral("a b&c")},
        // An id that itself holds "eq." stays whole.
        {"http://h/rest/v1/tenants?tenant_id=eq.req.42", "tenant_id", QStringLiteral("req.42")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            store::requestKeyValue(QUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.column)), c.id)
            << c.url;
}

TEST(QueuedRequestUrls, KeyColumnPerTable)
{
    // A table that is not listed falls back to id, as the last pair shows. A table whose key
    // column is named otherwise therefore has to be added to keyColumnForTable, or its ids will
    // not be found in queued requests.
    const std::pair<const char *, const char *> cases[] = {
        {"properties", "property_id"},
        {"property_logs", "log_id"},
        {"tenants", "tenant_id"},
        {"user_property_access", "id"},
        {"lease_contracts", "contract_id"},
        {"lease_agreements", "agreement_id"},
        {"lease_payments", "payment_id"},
        {"backups", "id"},
        {"anything_else", "id"},
    };
    for (const auto &[table, column] : cases)
        EXPECT_EQ(store::keyColumnForTable(QString::fromLatin1(table)), QString::fromLatin1(column)) << table;
}

TEST(QueuedRequestUrls, AwkwardIdsSurviveTheRoundTripThroughTheQueue)
{
    // Collects characters that mean something in a URL, one letter outside ASCII, and the text
    // "eq." inside the id. Any of them left unencoded would cut the id short, start a new
    // parameter or be decoded into something else.
    const QString id = QStringLiteral("a b&c=d/é+%#?eq.x");
    Property property = sampleProperty(id, QStringLiteral("Odd"));
    // The base address is given with a trailing slash, which must not lead to a double one before
    // rest; the expected start below has a single slash.
    const HttpRequest request = store::VadarRepository::upsertRequest(
        repositoryBaseUrl + "/", PropertyAdapter(), PropertyAdapter().toSupabase(property));
    const QString text = request.url.toString(QUrl::FullyEncoded);

    EXPECT_TRUE(text.startsWith(repositoryBaseUrl + QStringLiteral("/rest/v1/properties?property_id=eq.")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QLatin1Char('&') + propertySelect)) << text.toStdString();
    EXPECT_EQ(store::requestTableName(text), QStringLiteral("properties"));
    EXPECT_EQ(store::requestKeyValue(QUrl(text), QStringLiteral("property_id")), id);
    // The key filter and the column list make two parameters. An & from the id that got through
    // unencoded would make it more.
    EXPECT_EQ(QUrlQuery(QUrl(text)).queryItems().size(), 2);
}

// Answers one request with the given raw response (or never, when empty) and keeps what it read.
class OneShotServer {
public:
    explicit OneShotServer(QByteArray response) : m_response(std::move(response))
    {
        // Port 0 lets the system choose a free port, so tests can run side by side; url() reads
        // the chosen one back. The server lives in the test's own thread and answers only while
        // the event loop runs, as it does inside runTask.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            QTcpSocket *socket = m_server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                // The request may arrive in several pieces, so they are added up and the whole is
                // looked at again each time. The answer goes out once, after the blank line that
                // ends the headers and the body {"a":1} have both arrived; a request with another
                // body gets no answer.
                received += socket->readAll();
                if (received.contains("\r\n\r\n") && !m_response.isEmpty() && !m_answered
                    && received.endsWith("{\"a\":1}")) {
                    m_answered = true;
                    socket->write(m_response);
                    socket->disconnectFromHost();
                }
            });
        });
    }

    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

    QByteArray received;

private:
    QTcpServer m_server;
    QByteArray m_response;
    bool m_answered = false;
};

TEST(NetworkHttpTransport, SendsTheRequestAndReadsTheAnswer)
{
    // The body {"code":"dup"} is 14 bytes long, as Content-Length says. With a larger number the
    // client would wait for bytes that never come, and with a smaller one it would cut the body.
    OneShotServer server("HTTP/1.1 409 Conflict\r\nContent-Type: application/json\r\nContent-Length: 14\r\n"
                         "Connection: close\r\n\r\n{\"code\":\"dup\"}");
    NetworkHttpTransport transport;
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.url = QUrl(server.url(QStringLiteral("/rest/v1/properties?property_id=eq.p-1")));
    request.headers = {{QStringLiteral("Prefer"), QStringLiteral("return=representation")}};
    request.body = "{\"a\":1}";

    const HttpResponse response = runTask(transport.send(request));

    // An error status is still an answer: 409 and its body are handed on and errorText stays
    // empty. Callers can therefore tell a refusal by the server from a request that never got
    // through.
    EXPECT_EQ(response.status, 409);
    EXPECT_EQ(response.body, QByteArray("{\"code\":\"dup\"}"));
    EXPECT_EQ(response.header(QStringLiteral("content-type")), QStringLiteral("application/json"));
    EXPECT_EQ(response.errorText, QString());
    EXPECT_TRUE(server.received.startsWith("POST /rest/v1/properties?property_id=eq.p-1 HTTP/1.1"))
        << server.received.toStdString();
    EXPECT_TRUE(server.received.contains("Prefer: return=representation")) << server.received.toStdString();
}

TEST(NetworkHttpTransport, SilentServerTimesOut)
{
    // Braces are needed here: with round brackets the line would declare a function and not a
    // server. The empty response means that the server accepts the connection and reads, but never
    // writes.
    OneShotServer server {QByteArray()};
    NetworkHttpTransport transport(200ms);
    HttpRequest request;
    request.method = QStringLiteral("DELETE");
    request.url = QUrl(server.url(QStringLiteral("/rest/v1/tenants?tenant_id=eq.t")));

    const HttpResponse response = runTask(transport.send(request));

    // A time-out ends as a normal response with status 0 and a text, not as an exception. The
    // short limit of 200 ms keeps the test from waiting for the transport's default one.
    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.errorText.isEmpty());
}

} // namespace
