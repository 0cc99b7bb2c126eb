#include "sync_fixture.h"

#include <gtest/gtest.h>

using namespace synctest;

namespace {

constexpr int siteCount = 800;

QString siteId(int i)
{
    return QStringLiteral("site-%1-8f3c2a61-5d47-4e0b-9a1c-3f6e2b7d9c05").arg(i, 5, 10, QLatin1Char('0'));
}

QString tenantId(int i)
{
    return QStringLiteral("tenant-%1-2c9e7b14-a3f0-4d68-b5e1-7a0c4f92d386").arg(i, 5, 10, QLatin1Char('0'));
}

// The stand-in with a small body limit: a sync must keep its requests within it and within the
// request-line limit, whatever the number of queued rows.
class LargeSyncTest : public SyncFixture {
protected:
    void adjustServer(backend::BackendOptions &options) override { options.http.maxBodyBytes = 512 * 1024; }
};

TEST_F(LargeSyncTest, HundredsOfQueuedWritesAndDeletesGoInRequestsTheBackendTakes)
{
    for (int i = 0; i < siteCount; ++i) {
        storeLocally(property(siteId(i)));
        storeLocally(tenant(tenantId(i), siteId(i)));
    }

    store::SyncResult result = runSync();
    ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
    EXPECT_TRUE(queueRows().empty());
    EXPECT_EQ(remoteKeys(QStringLiteral("properties")).size(), siteCount);
    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")).size(), siteCount);

    // Every second tenant and site goes; the delete path reads their remote state in many filters.
    for (int i = 0; i < siteCount; i += 2) {
        deleteLocally(tenant(tenantId(i), siteId(i)));
        deleteLocally(property(siteId(i)));
    }
    result = runSync();
    ASSERT_TRUE(result.isSuccess()) << result.toString().toStdString();
    EXPECT_TRUE(queueRows().empty()) << queueSummary().size();
    EXPECT_EQ(remoteKeys(QStringLiteral("properties")).size(), siteCount / 2);
    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")).size(), siteCount / 2);
}

} // namespace
