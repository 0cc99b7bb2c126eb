// The workspace refresh of the property repository against the stand-in backend: rows paged to the
// end, pictures downloaded from storage, local rows that the backend lost purged unless queued work
// names them, and nothing purged after a read that broke off.

#include "property_fixture.h"

#include "features/properties/data/datasources/property_remote_data_source_impl.h"
#include "store/backend_client.h"
#include "store/network_http_transport.h"
#include "support/printers.h"
#include "support/stand_in_backend.h"

#include <QUuid>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Sends through the network, except that an armed page request (offset=1000) fails.
class PropertyRefreshTransport final : public store::HttpTransport {
public:
    // The request is taken by value, so it lives in the coroutine's frame until the inner send has
    // finished.
    QCoro::Task<store::HttpResponse> send(store::HttpRequest request) override
    {
        // The flag is read on each send, so a test can switch the failure on and off between two
        // refreshes with the same client. The failed page comes back as a failed response, not an
        // exception, and never reaches the server.
        if (failSecondPage && request.url.query().contains(QStringLiteral("offset=1000")))
            co_return store::HttpResponse::failed(QStringLiteral("connection reset"));
        co_return co_await m_inner.send(std::move(request));
    }
    bool failSecondPage = false;

private:
    store::NetworkHttpTransport m_inner {10s};
};

QString refreshTestUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Fixture that runs the real repository, data source and client over HTTP against a backend in a
// temporary folder. Tests seed rows through the client, add local rows through the base fixture,
// call refresh() and then compare the local store with what the backend held.
class PropertyRefreshStandIn : public proptest::PropertyStoreTest {
protected:
    void SetUp() override
    {
        // The base goes first because the session updated below belongs to it.
        PropertyStoreTest::SetUp();
        ASSERT_TRUE(m_backendFolder.isValid());
        m_server = std::make_unique<backend::BackendServer>(standInOptions(
            m_backendFolder.path(), "refresh-test-key", "refresh-test-secret-refresh-test-secret"));
        ASSERT_TRUE(m_server->start());
        // The key has to equal the one the server was started with.
        m_client = std::make_unique<store::BackendClient>(m_transport,
            store::BackendSettings {standInUrl(*m_server), QStringLiteral("refresh-test-key"), 10s});
        const store::AuthResponse signedUp = runTask(
            m_client->signUp(QStringLiteral("refresh@example.com"), QStringLiteral("Secret-pass-1")));
        ASSERT_TRUE(signedUp.user.has_value());
        m_owner = signedUp.user->id;
        // The session takes the id the backend gave at sign-up. backendRow() writes the same id as
        // user_id, so the seeded rows belong to the user whose properties are refreshed.
        m_session.updateUser(proptest::landlord(m_owner));
        m_source = std::make_unique<properties::PropertyRemoteDataSourceImpl>(*m_client);
    }

    // Builds a row with the signed-up user as owner. Every row has the same updated_at, so tests
    // cannot tell rows apart by age.
    core::OrderedJson backendRow(const QString &id, const QString &level, const std::optional<QString> &parent,
        const QStringList &pictures = {}) const
    {
        core::OrderedJson row = {{"property_id", id.toStdString()}, {"user_id", m_owner.toStdString()},
            {"property_name", ("Backend " + id).toStdString()}, {"hierarchy_type", level.toStdString()},
            {"updated_at", "2025-03-09T08:00:00.000000Z"}};
        // A root gets an explicit null parent, and a row without pictures an empty array, so every
        // seeded row has the same set of columns.
        row["parent_id"] = parent ? core::OrderedJson(parent->toStdString()) : core::OrderedJson(nullptr);
        core::OrderedJson urls = core::OrderedJson::array();
        for (const QString &url : pictures)
            urls.push_back(url.toStdString());
        row["property_picture_urls"] = urls;
        return row;
    }

    void seedBackend(const core::OrderedJson &rows)
    {
        runTask(m_client->from(QStringLiteral("properties")).upsert(rows));
    }

    // Makes a new repository for each call, so a second refresh shares only the fixture's store,
    // source and session with the first. The repository is a local that the task uses, which is
    // why the task is run to its end before returning.
    core::Result<std::vector<properties::Property>> refresh()
    {
        properties::PropertyRepositoryImpl repository(
            *m_store, m_source.get(), m_session, m_fakeReadSide, media(), m_clock);
        return runTask(repository.getPropertiesByUserId(proptest::landlord(m_owner), true));
    }

    // Sorted, so that comparisons do not depend on the order the store returns rows in. A row
    // without an id shows up as an empty string instead of being dropped.
    QStringList localIds()
    {
        QStringList ids;
        for (const store::Property &row : storedProperties())
            ids << row.propertyId.value_or(QString());
        ids.sort();
        return ids;
    }

    QTemporaryDir m_backendFolder;
    std::unique_ptr<backend::BackendServer> m_server;
    // Declared before the client that is built on it, and the client before the source, so
    // destruction runs source, client, transport.
    PropertyRefreshTransport m_transport;
    std::unique_ptr<store::BackendClient> m_client;
    std::unique_ptr<properties::PropertyRemoteDataSourceImpl> m_source;
    QString m_owner;
};

TEST_F(PropertyRefreshStandIn, StoresEveryBackendRowDownloadsPicturesAndPurgesOnlyUnqueuedLocalRows)
{
    const QString site = refreshTestUuid();
    const QString building = refreshTestUuid();
    const QByteArray picture = QByteArrayLiteral("\xFF\xD8\xFF\xE0 front");
    // The upload comes before seeding because the building's row has to carry the URL it returns.
    const QString url = runTask(m_source->uploadPropertyFile(picture, QStringLiteral("front.jpg"), building));
    seedBackend(core::OrderedJson::array({backendRow(site, QStringLiteral("site"), std::nullopt),
        backendRow(building, QStringLiteral("building"), site, {url})}));

    // Local rows the backend does not have: one left alone, one edited offline (queued).
    const QString gone = refreshTestUuid();
    const QString editedOffline = refreshTestUuid();
    addProperty(gone, QStringLiteral("floor"), building, m_owner);
    // Adding a row also queues work for it. Clearing the queue here, between the two adds, leaves
    // the first row unqueued and the second one queued; clearing after both would let the refresh
    // purge the edited row too.
    runTask(m_store->clearPendingOperations());
    addProperty(editedOffline, QStringLiteral("floor"), building, m_owner);

    const auto result = refresh();
    ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();
    QStringList expected {site, building, editedOffline};
    expected.sort();
    EXPECT_EQ(localIds(), expected);
    // The store keeps three rows but the result lists two: the offline row survives locally
    // without being part of the result.
    EXPECT_EQ(result->size(), 2u);

    const store::Property stored = storedRow(building);
    // The stored row must now name the downloaded copy under the documents folder, not the backend
    // URL it was seeded with.
    ASSERT_EQ(stored.propertyPictureUrls.value_or(QStringList()).size(), 1);
    const QString localPicture = stored.propertyPictureUrls->front();
    EXPECT_TRUE(localPicture.startsWith(m_documents.path())) << localPicture.toStdString();
    EXPECT_TRUE(
        localPicture.endsWith(QStringLiteral("/Property Files/") + building + QStringLiteral("/front.jpg")));
    QFile file(localPicture);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), picture);
    // The refresh queued nothing: the only queued request is the offline edit's.
    EXPECT_EQ(m_store->queue().count(), 1);
}

TEST_F(PropertyRefreshStandIn, ReadsEveryPageAndPurgesNothingWhenAPageFails)
{
    // 1,005 rows: two pages of the backend's reads and eleven chunks of the logs' id filter.
    const QString site = refreshTestUuid();
    core::OrderedJson rows = core::OrderedJson::array({backendRow(site, QStringLiteral("site"), std::nullopt)});
    // With the site this makes 1,005 rows, so the second page starts at offset 1000 and holds the
    // last five.
    for (int i = 0; i < 1004; ++i)
        rows.push_back(backendRow(refreshTestUuid(), QStringLiteral("building"), site));
    seedBackend(rows);
    const QString localOnly = refreshTestUuid();
    addProperty(localOnly, QStringLiteral("building"), site, m_owner);
    // Without queued work the local row may be purged, so only the failed read can explain why it
    // survives the first refresh.
    runTask(m_store->clearPendingOperations());

    m_transport.failSecondPage = true;
    const auto broken = refresh();
    ASSERT_FALSE(broken.has_value());
    // The exact list also shows that no row of the first page, which was read successfully, got
    // stored.
    EXPECT_EQ(localIds(), QStringList {localOnly});

    m_transport.failSecondPage = false;
    const auto complete = refresh();
    ASSERT_TRUE(complete.has_value()) << complete.error().customErrorMessage.toStdString();
    EXPECT_EQ(complete->size(), 1005u);
    // A leftover local row would make this 1,006.
    EXPECT_EQ(storedProperties().size(), 1005u);
    EXPECT_FALSE(localIds().contains(localOnly));
}

} // namespace
