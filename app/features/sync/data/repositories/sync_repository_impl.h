#pragma once

#include "features/sync/domain/repositories/sync_repository.h"

#include <memory>

namespace store {
class VadarRepository;
class VadarSyncEngine;
} // namespace store

// The store's queue operations and the sync run as either-values: every store exception becomes
// a server failure with the operation's text.
class SyncRepositoryImpl final : public SyncRepository {
public:
    SyncRepositoryImpl(store::VadarRepository &store, store::VadarSyncEngine &engine);

    QCoro::Task<core::Result<SyncEnd>> syncAllToRemote(SyncProgressCallback onProgress) override;
    void stopSync() override;
    QCoro::Task<core::Result<SyncEnd>> repushAllDataToRemote(SyncProgressCallback onProgress) override;
    void stopRepush() override;
    QCoro::Task<core::Result<void>> clearPendingOperations() override;
    QCoro::Task<core::Result<void>> quarantineAndClearQueue(QString userId) override;
    QCoro::Task<core::Result<void>> restoreQuarantinedQueue(QString userId) override;
    QCoro::Task<core::Result<bool>> hasPendingSync() override;
    QCoro::Task<core::Result<int>> getPendingSyncCount() override;

private:
    store::VadarRepository &m_store;
    store::VadarSyncEngine &m_engine;
    // The stop flag of the queue rebuild under way; null when none runs.
    std::shared_ptr<bool> m_repushStop;
};
