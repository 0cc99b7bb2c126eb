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

class PropertyRemoteReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dataFolder.isValid());
        CrashReporter::install(m_reporter);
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
    void TearDown() override { CrashReporter::install(nullptr); }

    std::shared_ptr<LocalCrashReporter> m_reporter = std::make_shared<LocalCrashReporter>();
    QTemporaryDir m_dataFolder;
    std::unique_ptr<backend::BackendServer> m_server;
    store::NetworkHttpTransport m_transport {10s};
    std::unique_ptr<store::BackendClient> m_client;
    QString m_userId;
};

TEST_F(PropertyRemoteReads, ReadsTheOwnersPropertiesInTheBackendRowForm)
{
    const OrderedJson rows = OrderedJson::array({
        {{"property_id", "p-1"}, {"user_id", m_userId.toStdString()}, {"property_name", "Tower"},
            {"hierarchy_type", "floor"}, {"property_type", "house"}, {"is_publicly_listed", false}},
        {{"property_id", "p-2"}, {"user_id", m_userId.toStdString()}, {"property_name", "Annex"},
            {"hierarchy_type", "site"}, {"property_type", nullptr}, {"is_publicly_listed", true}},
    });
    runTask(m_client->from(QStringLiteral("properties")).upsert(rows));
    PropertyRemoteDataSourceImpl source(*m_client);
    const std::vector<properties::PropertyModel> models = runTask(source.getPropertiesByUserId(m_userId));
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[0].propertyType.value_or(QString()), QStringLiteral("floor"));
    EXPECT_EQ(models[0].marketPropertyType, MarketPropertyType::house);
    EXPECT_TRUE(models[1].isPubliclyListed);
    EXPECT_TRUE(runTask(source.getPropertiesByUserId(QStringLiteral("someone-else"))).empty());
}

TEST_F(PropertyRemoteReads, AUserWithoutGrantsHasNoAccessIdsAndAFailedReadIsLoggedAndRaised)
{
    PropertyRemoteDataSourceImpl source(*m_client);
    EXPECT_TRUE(runTask(source.getUserPropertyAccess(m_userId)).isEmpty());
    bool logged = false;
    for (const Breadcrumb &crumb : m_reporter->breadcrumbTrail())
        logged
            = logged || crumb.message == QStringLiteral("Fetched 0 property access IDs for user ") + m_userId;
    EXPECT_TRUE(logged);

    backend::Fault refused;
    refused.table = QStringLiteral("user_property_access");
    refused.status = 500;
    refused.message = QStringLiteral("database unavailable");
    m_server->faults().add(refused);
    EXPECT_ANY_THROW(runTask(source.getUserPropertyAccess(m_userId)));
    bool reported = false;
    for (const CrashEvent &event : m_reporter->events())
        reported = reported || event.kind == CrashEventKind::exception;
    EXPECT_TRUE(reported);
}

} // namespace

namespace {

TEST_F(PropertyRemoteReads, AnUploadNeverLeavesThePropertysFolderOfTheBucket)
{
    PropertyRemoteDataSourceImpl source(*m_client);
    const QByteArray picture = QByteArrayLiteral("\xFF\xD8\xFF\xE0 picture");
    for (const auto &[id, name] :
        std::vector<std::pair<QString, QString>> {{QStringLiteral(".."), QStringLiteral("photo.jpg")},
            {QStringLiteral("p-1/../p-2"), QStringLiteral("photo.jpg")},
            {QStringLiteral("p-1"), QStringLiteral("folder/..")}, {QString(), QStringLiteral("photo.jpg")}}) {
        SCOPED_TRACE((id + QLatin1Char(' ') + name).toStdString());
        EXPECT_ANY_THROW(runTask(source.uploadPropertyFile(picture, name, id)));
    }
    EXPECT_TRUE(
        runTask(source.uploadPropertyFile(picture, QStringLiteral("folder/photo.jpg"), QStringLiteral("p-1")))
            .endsWith(QStringLiteral("/property-files/properties/p-1/photo.jpg")));
}

} // namespace
