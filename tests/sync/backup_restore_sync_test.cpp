// A restored backup reaches the backend: after a replace restore and a sync, the stand-in holds
// exactly the backup's records, also those deleted locally after the export.

#include "core/async_lock.h"
#include "core/session/user_session.h"
#include "features/backup/data/backup_repository_impl.h"
#include "support/event_loop.h"
#include "sync_fixture.h"

namespace {

// Each record set goes from the local store through a sync to the backend, and the test reads the
// backend's keys back. The user signed into the session has the same id as the sync fixture's
// user.
class BackupRestoreSync : public synctest::SyncFixture {
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        core::User user;
        user.userId = userId();
        user.role = core::UserRole::landlord;
        m_session.updateUser(user);
        // A fatal failure in SetUp keeps the test body from running, so m_backups is not used
        // while null.
        ASSERT_TRUE(m_folder.isValid());
        m_backups = std::make_unique<backup::BackupRepositoryImpl>(
            store(), m_session, nullptr, m_lock, core::Clock::system(), backup::BackupRepositorySettings {m_folder.path()});
    }

    core::UserSession m_session;
    core::AsyncLock m_lock;
    QTemporaryDir m_folder;
    // Declared last, so it is destroyed first, before the session, lock and folder it was built
    // with.
    std::unique_ptr<backup::BackupRepositoryImpl> m_backups;
};

TEST_F(BackupRestoreSync, TheBackendHoldsExactlyTheRestoredRecords)
{
    // One site, two rooms under it and a tenant in room-1, synced before the export so that backup
    // and backend start out equal.
    storeLocally(property(QStringLiteral("site-1")));
    storeLocally(property(QStringLiteral("room-1"), QStringLiteral("site-1")));
    storeLocally(property(QStringLiteral("room-2"), QStringLiteral("site-1")));
    storeLocally(tenant(QStringLiteral("tenant-1"), QStringLiteral("room-1")));
    ASSERT_TRUE(runSync().isSuccess());
    const core::Result<QString> exported = runTask(m_backups->exportAllData());
    ASSERT_TRUE(exported.has_value()) << exported.error().customErrorMessage.toStdString();

    // After the export: a room deleted, another added, both synced.
    deleteLocally(store().get<store::Property>(store::StoreQuery::where(QStringLiteral("propertyId"), QStringLiteral("room-2"))).at(0));
    // room-3 is unknown to the backup, so the restore has to remove it from the backend as well as
    // bring room-2 back.
    storeLocally(property(QStringLiteral("room-3"), QStringLiteral("site-1")));
    ASSERT_TRUE(runSync().isSuccess());
    // Shows that the backend really differs from the backup before the restore; otherwise the last
    // checks could pass without the restore sending anything.
    ASSERT_EQ(remoteKeys(QStringLiteral("properties")),
        (QStringList {QStringLiteral("room-1"), QStringLiteral("room-3"), QStringLiteral("site-1")}));

    const core::Result<backup::ImportResult> restored
        = runTask(m_backups->importData(*exported, {}, backup::ImportOptions {true, false}));
    ASSERT_TRUE(restored.has_value()) << restored.error().customErrorMessage.toStdString();
    ASSERT_TRUE(runSync().isSuccess());
    EXPECT_EQ(remoteKeys(QStringLiteral("properties")),
        (QStringList {QStringLiteral("room-1"), QStringLiteral("room-2"), QStringLiteral("site-1")}));
    EXPECT_EQ(remoteKeys(QStringLiteral("tenants")), QStringList {QStringLiteral("tenant-1")});
    // The last sync must also leave nothing waiting in the queue.
    EXPECT_TRUE(queueRows().empty());
}

} // namespace
