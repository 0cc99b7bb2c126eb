// The remote reads of the property data source against the stand-in backend.

#include "core/local_crash_reporter.h"
#include "features/properties/data/datasources/property_remote_data_source_impl.h"
#include "store/backend_client.h"
#include "store/backend_table_query.h"
#include "store/network_http_transport.h"

#include "support/event_loop.h"
#include "support/stand_in_backend.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using properties::PropertyRemoteDataSourceImpl;

namespace {

// Fixture for the data source alone: a real client talks over HTTP to a backend in a temporary
// folder, with no repository or local store between. Each test builds its own source on the shared
// client, after SetUp() has started the server and signed a user up. What the source logs is read
// back from the crash reporter.
class PropertyRemoteReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dataFolder.isValid());
        // Installed before anything is read, so that breadcrumbs and events from the source land
        // in the reporter the test holds.
        core::CrashReporter::install(m_reporter);
        m_server = std::make_unique<backend::BackendServer>(
            standInOptions(m_dataFolder.path(), "reads-test-key", "reads-test-secret-reads-test-secret"));
        ASSERT_TRUE(m_server->start());
        m_client = std::make_unique<store::BackendClient>(m_transport,
            store::BackendSettings {standInUrl(*m_server), QStringLiteral("reads-test-key"), 10s});
        const store::AuthResponse signedUp
            = runTask(m_client->signUp(QStringLiteral("reads@example.com"), QStringLiteral("Secret-pass-1")));
        ASSERT_TRUE(signedUp.user.has_value());
        m_userId = signedUp.user->id;
    }
    // The installed reporter is global to the process; taking it out keeps later tests from
    // writing into this one's trail.
    void TearDown() override { core::CrashReporter::install(nullptr); }

    std::shared_ptr<core::LocalCrashReporter> m_reporter = std::make_shared<core::LocalCrashReporter>();
    QTemporaryDir m_dataFolder;
    std::unique_ptr<backend::BackendServer> m_server;
    // Declared before the client, which is built on it, so the client is destroyed first.
    store::NetworkHttpTransport m_transport {10s};
    std::unique_ptr<store::BackendClient> m_client;
    QString m_userId;
};

TEST_F(PropertyRemoteReads, ReadsTheOwnersPropertiesInTheBackendRowForm)
{
    // The two rows differ in each mapped column: p-1 has a market type and is unlisted, p-2 has a
    // null market type and is listed.
    const core::OrderedJson rows = core::OrderedJson::array({
        {{"property_id", "p-1"}, {"user_id", m_userId.toStdString()}, {"property_name", "Tower"},
            {"hierarchy_type", "floor"}, {"property_type", "house"}, {"is_publicly_listed", false}},
        {{"property_id", "p-2"}, {"user_id", m_userId.toStdString()}, {"property_name", "Annex"},
            {"hierarchy_type", "site"}, {"property_type", nullptr}, {"is_publicly_listed", true}},
    });
    runTask(m_client->from(QStringLiteral("properties")).upsert(rows));
    PropertyRemoteDataSourceImpl source(*m_client);
    const std::vector<properties::PropertyModel> models = runTask(source.getPropertiesByUserId(m_userId));
    ASSERT_EQ(models.size(), 2u);
    // The names cross over here: the model's propertyType comes from the hierarchy_type column
    // ("floor"), while the property_type column ("house") becomes marketPropertyType.
    EXPECT_EQ(models[0].propertyType.value_or(QString()), QStringLiteral("floor"));
    EXPECT_EQ(models[0].marketPropertyType, core::MarketPropertyType::house);
    EXPECT_TRUE(models[1].isPubliclyListed);
    // An id that owns no rows gives an empty list, not an error.
    EXPECT_TRUE(runTask(source.getPropertiesByUserId(QStringLiteral("someone-else"))).empty());
}

TEST_F(PropertyRemoteReads, AUserWithoutGrantsHasNoAccessIdsAndAFailedReadIsLoggedAndRaised)
{
    PropertyRemoteDataSourceImpl source(*m_client);
    EXPECT_TRUE(runTask(source.getUserPropertyAccess(m_userId)).isEmpty());
    bool logged = false;
    // The trail may hold other breadcrumbs too, so the whole of it is searched for the exact
    // message.
    for (const core::Breadcrumb &crumb : m_reporter->breadcrumbTrail())
        logged
            = logged || crumb.message == QStringLiteral("Fetched 0 property access IDs for user ") + m_userId;
    EXPECT_TRUE(logged);

    backend::Fault refused;
    refused.table = QStringLiteral("user_property_access");
    refused.status = 500;
    refused.message = QStringLiteral("database unavailable");
    // Added only after the successful read above, since the fault makes requests to this table
    // answer with status 500.
    m_server->faults().add(refused);
    EXPECT_ANY_THROW(runTask(source.getUserPropertyAccess(m_userId)));
    bool reported = false;
    for (const core::CrashEvent &event : m_reporter->events())
        reported = reported || event.kind == core::CrashEventKind::exception;
    // Throwing is not enough: the failure must also have been recorded as an exception event.
    EXPECT_TRUE(reported);
}

} // namespace

namespace {

// Property ids that could lead out of the folder, or name none, are refused with an exception.
// File names are treated differently: they are reduced to a plain name and the upload goes ahead.
TEST_F(PropertyRemoteReads, AnUploadNeverLeavesThePropertysFolderOfTheBucket)
{
    PropertyRemoteDataSourceImpl source(*m_client);
    const QByteArray picture = QByteArrayLiteral("\xFF\xD8\xFF\xE0 picture");
    // The ids are a bare parent step, a parent step inside a longer path, and an empty id. The
    // file name is valid each time, so only the id can cause the refusal.
    for (const auto &[id, name] :
        std::vector<std::pair<QString, QString>> {{QStringLiteral(".."), QStringLiteral("photo.jpg")},
            {QStringLiteral("p-1/../p-2"), QStringLiteral("photo.jpg")},
            {QString(), QStringLiteral("photo.jpg")}}) {
        SCOPED_TRACE((id + QLatin1Char(' ') + name).toStdString());
        EXPECT_ANY_THROW(runTask(source.uploadPropertyFile(picture, name, id)));
    }
    // Only the last part of the name is kept: "folder/photo.jpg" is stored as photo.jpg directly
    // under p-1.
    EXPECT_TRUE(
        runTask(source.uploadPropertyFile(picture, QStringLiteral("folder/photo.jpg"), QStringLiteral("p-1")))
            .endsWith(QStringLiteral("/property-files/properties/p-1/photo.jpg")));
    // The prepared name carries its extension, so ".." becomes a plain file of the property's folder.
    const QString dotted
        = runTask(source.uploadPropertyFile(picture, QStringLiteral("folder/.."), QStringLiteral("p-1")));
    EXPECT_TRUE(dotted.contains(QStringLiteral("/property-files/properties/p-1/"))) << dotted.toStdString();
    // Section -1 is the text after the last slash, the file name, and section -2 the folder before
    // it. Checking both rules out a URL that merely contains p-1 somewhere and then climbs out of
    // it.
    EXPECT_NE(dotted.section(QLatin1Char('/'), -1), QStringLiteral(".."));
    EXPECT_EQ(dotted.section(QLatin1Char('/'), -2, -2), QStringLiteral("p-1"));
}

} // namespace

// Stands outside the fixture and sets up its own server, transport and client, declared in that
// order so that the client goes first at the end.
TEST(PropertyRemoteReadsPaging, LogsOfManyPropertiesComeInChunkedRequestsReadToTheLastPage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    backend::BackendServer server(
        standInOptions(folder.path(), "paging-test-key", "paging-test-secret-paging-test-secret"));
    ASSERT_TRUE(server.start());
    store::NetworkHttpTransport transport {10s};
    store::BackendClient client(
        transport, store::BackendSettings {standInUrl(server), QStringLiteral("paging-test-key"), 10s});
    const store::AuthResponse signedUp
        = runTask(client.signUp(QStringLiteral("paging@example.com"), QStringLiteral("Secret-pass-1")));
    ASSERT_TRUE(signedUp.user.has_value());
    const std::string user = signedUp.user->id.toStdString();

    // 230 properties with 1100 logs: three in(...) chunks, the first of them two pages long.
    QStringList ids;
    core::OrderedJson properties = core::OrderedJson::array();
    for (int i = 0; i < 230; ++i) {
        // The index is padded to twelve digits, so 7 ends in 000000000007 and every id is distinct
        // and has the length of a UUID.
        const QString id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0'));
        ids << id;
        properties.push_back({{"property_id", id.toStdString()}, {"user_id", user}, {"property_name", "P"},
            {"hierarchy_type", "room"}});
    }
    runTask(client.from(QStringLiteral("properties")).upsert(properties));
    core::OrderedJson logs = core::OrderedJson::array();
    for (int i = 0; i < 1100; ++i) {
        // The first 1,010 logs go to properties 0 to 99, which overfills one page of 1,000. The
        // other 90 go past them: i = 1010 gives 100 + 100 = 200 and i = 1040 gives 100 + 0 = 100,
        // so properties 200 to 229 get 30 logs and 100 to 159 get 60. Each chunk of 100 ids
        // therefore has logs to return.
        const int owner = i < 1010 ? i % 100 : 100 + i % 130;
        logs.push_back({{"log_id", QStringLiteral("log-%1").arg(i, 5, 10, QLatin1Char('0')).toStdString()},
            {"property_id", ids[owner].toStdString()}, {"user_id", user}, {"log_type", "note"},
            {"title", "t"}});
    }
    runTask(client.from(QStringLiteral("property_logs")).upsert(logs));

    PropertyRemoteDataSourceImpl source(client);
    const core::OrderedJson rows = runTask(source.getPropertyLogRows(ids));
    ASSERT_TRUE(rows.is_array());
    QSet<QString> seen;
    for (const core::OrderedJson &row : rows)
        seen.insert(QString::fromStdString(row.at("log_id").get<std::string>()));
    // The two counts work together: the row count shows a lost page or chunk, and the distinct ids
    // show whether a row read twice hides a missing one.
    EXPECT_EQ(rows.size(), 1100u);
    EXPECT_EQ(seen.size(), 1100);

    backend::Fault refused;
    refused.table = QStringLiteral("property_logs");
    refused.status = 500;
    refused.message = QStringLiteral("database unavailable");
    server.faults().add(refused);
    // A refused read has to throw; an empty array would look like properties without logs.
    EXPECT_ANY_THROW(runTask(source.getPropertyLogRows(ids)));
}
