#pragma once

#include "features/sync/data/sync_run.h"
#include "features/sync/data/sync_stats.h"
#include "features/sync/data/sync_types.h"
#include "features/sync/domain/services/sync_file_services.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace core {
class Clock;
class SessionUserSource;
}

namespace store {

class BackendClient;
class VadarRepository;
struct SyncPasses;

// The manual sync of the offline queue: VadarRepository's sync run with its integrity check, its
// upsert and delete passes and media handling. It sits above the store because it builds the
// upload payloads with the feature mappers and moves files through the feature data sources.
//
// Everything runs on the one event loop; syncInBatches holds the repository's syncLock.
//
// The repository, clients, session, data sources and clock must outlive the engine. The engine
// itself should outlive its runs (await waitUntilIdle() before destroying it): a run whose time-out
// fired goes on in the background until its step under way returns. Destroying the engine during a
// run logs an error and abandons the run: the step under way finishes, then the lock is released
// and the run's coroutines are never resumed (their frames are left, not freed).
class VadarSyncEngine {
public:
    VadarSyncEngine(VadarRepository &repository, BackendClient &mainClient, const core::SessionUserSource &session,
        SyncPropertyFiles &propertyFiles, SyncLeaseFiles &leaseFiles, core::Clock &clock,
        SyncEngineSettings settings = {});
    ~VadarSyncEngine();

    VadarSyncEngine(const VadarSyncEngine &) = delete;
    VadarSyncEngine &operator=(const VadarSyncEngine &) = delete;

    using ProgressCallback = std::function<void(int processed, int total)>;
    using UnsyncedOperation = store::UnsyncedOperation;

    // The only entry point of a run; never throws.
    QCoro::Task<SyncResult> syncInBatches(ProgressCallback onProgress);
    // Completes once no run of this engine holds the sync lock, also one whose time-out already
    // answered its caller.
    QCoro::Task<> waitUntilIdle();
    bool isRunActive() const { return m_current != nullptr; }

    // The run's steps before the upload, also callable on their own (outside a run they hold no lock).
    QCoro::Task<> reconcileQueueWithLocalState();
    QCoro::Task<IntegrityCheckResult> checkDataIntegrity(QString userId);

    // Statistics of this engine's runs.
    const SyncStats &syncStats() const { return m_stats; }
    // Operations of the last run that stay queued because they could not be synced, with why.
    const std::vector<UnsyncedOperation> &unsyncedOperations() const;

    VadarRepository &repository();

private:
    struct RunState;

    QCoro::Task<> runBody(std::shared_ptr<RunState> run, ProgressCallback onProgress);
    QCoro::Task<SyncResult> runSteps(std::shared_ptr<RunState> run, ProgressCallback onProgress);
    QCoro::Task<SyncResult> runUploadPhase(
        std::shared_ptr<RunState> run, SyncBatch batch, ProgressCallback onProgress);
    SyncResult failedRun(RunState &run, const std::exception_ptr &error);
    void countFailedRun(const QString &errorText);
    QCoro::Task<bool> isConnectivityStable();
    // The end of a run's body: what it kept in memory goes.
    void clearRunMemory();

    std::unique_ptr<SyncPasses> m_passes;
    SyncStats m_stats;
    // The run that holds the sync lock; null between runs.
    std::shared_ptr<RunState> m_current;
};

} // namespace store
