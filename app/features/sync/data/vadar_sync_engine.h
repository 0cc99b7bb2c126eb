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
} // namespace core

namespace store {

class BackendClient;
class VadarRepository;

// The manual sync of the offline queue: VadarRepository's sync run with its integrity check, its
// upsert and delete passes and media handling. It sits above the store because it builds the
// upload payloads with the feature mappers and moves files through the feature data sources.
//
// Everything runs on the one event loop; syncInBatches holds the repository's syncLock.
//
// The repository, clients, session, data sources and clock must outlive the engine and any run it
// left behind. The engine itself should outlive its runs (await waitUntilIdle() before destroying
// it): a run whose time-out fired goes on in the background until its step under way returns.
// Destroying the engine during a run logs an error and abandons the run: its caller is answered at
// once; the run keeps what it works with (the passes, the run object, the statistics) until its
// step under way returns, then stops, releases the lock and frees its coroutines without touching
// the engine.
class VadarSyncEngine {
public:
    VadarSyncEngine(VadarRepository &repository, BackendClient &mainClient,
        const core::SessionUserSource &session, SyncPropertyFiles &propertyFiles, SyncLeaseFiles &leaseFiles,
        core::Clock &clock, SyncEngineSettings settings = {});
    ~VadarSyncEngine();

    VadarSyncEngine(const VadarSyncEngine &) = delete;
    VadarSyncEngine &operator=(const VadarSyncEngine &) = delete;

    using ProgressCallback = std::function<void(int processed, int total)>;
    using UnsyncedOperation = store::UnsyncedOperation;

    // The only entry point of a run; never throws.
    QCoro::Task<SyncResult> syncInBatches(ProgressCallback onProgress);
    // Asks the run under way to end before its next batch: the batch being sent finishes and leaves
    // the queue, the rest stays queued, and the run answers SyncResult::stopped. Nothing between runs.
    void stop();
    // Completes once no run of this engine holds the sync lock, also one whose time-out already
    // answered its caller.
    QCoro::Task<> waitUntilIdle();
    bool isRunActive() const;

    // The run's steps before the upload, also callable on their own (outside a run they hold no lock).
    QCoro::Task<> reconcileQueueWithLocalState();
    QCoro::Task<IntegrityCheckResult> checkDataIntegrity(QString userId);

    // Statistics of this engine's runs.
    const SyncStats &syncStats() const;
    // Operations of the last run that stay queued because they could not be synced, with why.
    const std::vector<UnsyncedOperation> &unsyncedOperations() const;

    VadarRepository &repository();

    // What the engine works with (the store, clients, session, file services), held until the last
    // run ends: a run the engine left behind finishes its step under way on living objects.
    void keepUntilRunsEnd(std::shared_ptr<const void> dependencies);

private:
    struct RunState;
    struct Shared;

    // A run's coroutines hold the shared state: none of them reads the engine itself.
    static QCoro::Task<> runBody(
        std::shared_ptr<Shared> shared, std::shared_ptr<RunState> run, ProgressCallback onProgress);
    static QCoro::Task<SyncResult> runSteps(
        std::shared_ptr<Shared> shared, std::shared_ptr<RunState> run, ProgressCallback onProgress);
    static QCoro::Task<SyncResult> runUploadPhase(std::shared_ptr<Shared> shared,
        std::shared_ptr<RunState> run, SyncBatch batch, ProgressCallback onProgress);
    static QCoro::Task<bool> isConnectivityStable(std::shared_ptr<Shared> shared);
    static QCoro::Task<> reconcileQueue(std::shared_ptr<Shared> shared);
    static QCoro::Task<IntegrityCheckResult> checkIntegrity(std::shared_ptr<Shared> shared, QString userId);
    static SyncResult failedRun(Shared &shared, RunState &run, const std::exception_ptr &error);
    static void countFailedRun(Shared &shared, const QString &errorText);
    // The end of a run's body: what it kept in memory goes.
    static void clearRunMemory(Shared &shared);

    std::shared_ptr<Shared> m_shared;
};

} // namespace store
