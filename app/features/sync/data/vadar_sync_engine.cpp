#include "features/sync/data/vadar_sync_engine.h"

#include "features/sync/data/sync_internal.h"

#include "core/app_lifecycle_handler.h"
#include "store/backend_client.h"
#include "store/vadar_repository.h"

namespace store {

VadarSyncEngine::VadarSyncEngine(VadarRepository &repository, BackendClient &mainClient,
    const SessionUserSource &session, SyncPropertyFiles &propertyFiles, SyncLeaseFiles &leaseFiles,
    Clock &clock, SyncEngineSettings settings)
    : m_repository(repository), m_mainClient(mainClient),
      m_storeClient(std::make_shared<BackendClient>(repository.client(),
          BackendSettings {repository.baseUrl(), repository.client().publicKey(), settings.requestTimeout},
          clock)),
      m_session(session), m_propertyFiles(propertyFiles), m_leaseFiles(leaseFiles), m_clock(clock),
      m_settings(std::move(settings)), m_life(std::make_shared<sync_internal::EngineLife>())
{
    m_life->storeClient = m_storeClient;
}

QCoro::Task<> VadarSyncEngine::_markOperationsAsComplete(std::vector<SyncOperation> operations)
{
    // Rows already gone are passed over.
    for (const SyncOperation &operation : operations)
        m_repository.queue().remove(operation.queueId);
    co_return;
}

void VadarSyncEngine::_noteUnsynced(const SyncOperation &operation, const QString &reason)
{
    for (UnsyncedOperation &entry : m_unsynced) {
        if (entry.operation.queueId == operation.queueId) {
            entry.reason = reason;
            return;
        }
    }
    m_unsynced.push_back({operation, reason});
}

} // namespace store
