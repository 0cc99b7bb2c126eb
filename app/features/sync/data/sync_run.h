#pragma once

#include "features/sync/data/sync_internal.h"
#include "features/sync/data/sync_requests.h"
#include "features/sync/data/sync_types.h"
#include "features/sync/domain/services/sync_file_services.h"
#include "store/http_jobs_queue.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace core {
class Clock;
class SessionUserSource;
} // namespace core

namespace store {

class BackendClient;
class VadarRepository;
struct HttpJobRow;

struct SyncEngineSettings {
    std::chrono::milliseconds runTimeout {300000};
    std::chrono::milliseconds requestTimeout {30000};
    std::chrono::milliseconds connectivityTimeout {6000};
    // A long step on the event loop's thread (the queue's reconciliation, the property payloads)
    // gives the loop a turn once it has held it this long.
    std::chrono::milliseconds turnAfter {8};
    // Rows the reconciliation lists in one read of the queue, between which the loop may turn.
    std::size_t queueListingSlice = 4096;
    // Rows of a table the integrity check reads in one read of the stored records' keys.
    std::size_t storedKeysSlice = 2048;
    // The application's own media folders; local file paths outside them are never read, uploaded
    // or deleted by the sync (a path may come from imported data).
    QStringList mediaFolders;
};

// Whether the run that holds the sync lock may go on; shared with its time-out.
struct RunStop {
    // The signed-in user when the lock was taken.
    QString userId;
    // Set when the time-out fired: the run stops at its next step and sends nothing more.
    bool cancelled = false;
    // Set when the user stopped the run: it ends before its next batch, the one under way finished
    // and recorded.
    bool stopRequested = false;
};

// What the passes of a sync work with: the store, the clients, the file services, the clock and
// the settings, and the run under way (its stop check and the operations that stay queued). The
// engine shares it with its runs' coroutines: a run the engine left behind ends on it.
class SyncRun {
public:
    SyncRun(VadarRepository &repository, BackendClient &mainClient, const core::SessionUserSource &session,
        SyncPropertyFiles &propertyFiles, SyncLeaseFiles &leaseFiles, core::Clock &clock,
        SyncEngineSettings settings);
    ~SyncRun();

    SyncRun(const SyncRun &) = delete;
    SyncRun &operator=(const SyncRun &) = delete;

    VadarRepository &repository() { return m_repository; }
    BackendClient &mainClient() { return m_mainClient; }
    // A backend client whose requests pass through the store's ConditionalHttpClient, so they only
    // leave the machine while the client is in remoteRead or sync mode.
    BackendClient &storeClient() { return *m_storeClient; }
    const std::shared_ptr<BackendClient> &sharedStoreClient() const { return m_storeClient; }
    const core::SessionUserSource &session() const { return m_session; }
    // Statements of the store's connection the passes run once per queued row, kept prepared.
    StatementCache &statements() { return m_statements; }
    SyncPropertyFiles &propertyFiles() { return m_propertyFiles; }
    SyncLeaseFiles &leaseFiles() { return m_leaseFiles; }
    core::Clock &clock() { return m_clock; }
    const SyncEngineSettings &settings() const { return m_settings; }
    // Whether the engine still exists; shared with the steps a run awaits.
    const std::shared_ptr<sync_internal::EngineLife> &life() const { return m_life; }

    // A run holds these from taking the lock to releasing it.
    void begin(std::shared_ptr<const RunStop> stop);
    void end();

    // Throws SyncStoppedException when the engine is gone, the current run was cancelled by its
    // time-out or the signed-in account changed since the run took the lock. Called after each wait
    // and right before every upsert, delete, media upload and remote file removal; outside a run it
    // throws only once the engine is gone.
    void ensureMayContinue() const;

    // ensureMayContinue, and also throws once the user stopped the run. Called where a batch starts
    // (a request with what depends on it: media, the queue rows' removal), never inside one.
    void ensureMayStartBatch() const;

    // The upload phase's progress: `total` operations, reported through onProgress as they leave
    // the queue. A group of `size` operations reports at most its size, and all of it at its end.
    using ProgressCallback = std::function<void(int processed, int total)>;
    void startProgress(int total, ProgressCallback onProgress);
    void startProgressGroup(std::size_t size);
    void endProgressGroup();

    // A step of the run (a request, a file transfer, a pause) that hands its outcome back only while
    // the engine exists; once it is gone, the step's end stops the run.
    template<class T>
    QCoro::Task<T> step(QCoro::Task<T> task) const
    {
        return sync_internal::whileAlive(m_life, std::move(task));
    }

    // A long step on the event loop's thread checks between its pieces whether it has held the loop
    // for turnAfter since `sinceTurn`, and then lets it turn: the run's stop is checked after the
    // turn and `sinceTurn` restarted.
    bool turnIsDue(const QElapsedTimer &sinceTurn) const;
    QCoro::Task<> letEventLoopTurn(QElapsedTimer &sinceTurn);

    // Frees a large working set of the run (containers of an entry per record) a slice at a time,
    // the loop turning between slices once due: freed at once, the entries of a large portfolio
    // hold it for longer than a frame.
    template<class... Containers>
    QCoro::Task<> releaseGivingWay(QElapsedTimer &sinceTurn, Containers... containers)
    {
        constexpr std::size_t entriesPerSlice = 1024;
        const auto emptied = [&] { return (containers.empty() && ...); };
        while (!emptied()) {
            (releaseSome(containers, entriesPerSlice), ...);
            if (!emptied() && turnIsDue(sinceTurn)) {
                QCoro::Task<> turn = letEventLoopTurn(sinceTurn);
                co_await std::move(turn);
            }
        }
    }

    // Operations of the current run that stay queued because they could not be synced, with why.
    const std::vector<UnsyncedOperation> &unsynced() const { return m_unsynced; }
    void noteUnsynced(const SyncOperation &operation, const QString &reason);

    // Removes the operations' queue rows in one transaction, with those marked by completeLater;
    // rows already gone are passed over. When it fails, none of them is removed.
    void complete(const std::vector<SyncOperation> &operations);
    // The same for uploaded rows: marked as sent at once (a small commit of their own, so that no
    // crash sends them again) and removed together with later ones by flushCompletions, so that a
    // table's uploads do not each rewrite the queue's index: after a whole queue went up, that removal
    // empties the queue's table at once. Until then the rows stay queued; the next open of the store
    // removes what a run marked.
    void completeLater(const std::vector<SyncOperation> &operations);
    // The same for a batch the backend took, marked by writeHeldMarks once the next request is on its
    // way, so that the marks' synced commit runs while the backend takes that request rather than
    // before it is sent. Until then the batch counts as not yet done (a crash sends it again, which
    // the backend's merge of duplicates makes harmless); every flush and table end writes them.
    void completeAfterNextSend(const std::vector<SyncOperation> &operations);
    void writeHeldMarks();
    void flushCompletions();
    // The same, its commit run on a worker while the event loop turns: the removal after a whole
    // upload, which frees most of the queue's pages and syncs both files. All or nothing as above.
    QCoro::Task<> flushCompletionsOnWorker();
    // The end of a table's uploads: its marks are written, and its held removals too, unless they
    // are held across tables, until the next flush.
    void finishTable();
    void holdAcrossTables(bool hold) { m_holdAcrossTables = hold; }
    // Whether the operation's queue row still exists (a delete may be cancelled during the run).
    bool isStillQueued(const SyncOperation &operation);
    // The store's base URL, which names the synced tables in queued URLs.
    QString baseUrl() const;

    // What a queued row's URL names, read once per row of a run.
    using QueuedEntity = store::QueuedEntity;
    const QueuedEntity &queuedEntity(const HttpJobRow &row);
    // The queue's rows as operations, named through queuedEntity: those of syncBatchOf, without
    // the requests' headers and bodies. A listing kept by an earlier step is taken when it still
    // holds; what queuedEntity read is let go.
    // The loop turns now and then while the batch is made and the listing freed.
    QCoro::Task<SyncBatch> queuedBatch();

    // The queue's rows without bodies as a step just listed them (oldest first, as the queue lists
    // them), with the ids of those whose record it found stored, for the next step to take once
    // instead of listing and looking them up again. Kept only right after the listing's own
    // transaction ended (none inside a caller's transaction, which may still be rolled back); given
    // back only while the queue's file is unchanged since (HttpJobsQueue::ChangeMark: commits of any
    // connection, schema changes) and the store's connection has written nothing else since, other
    // than writes passed over by passOverWritesOutsideQueue.
    struct ListedQueue {
        std::vector<HttpJobRow> rows;
        std::unordered_set<qint64> present;
    };
    void keepListedQueue(ListedQueue listed);
    std::optional<ListedQueue> takeListedQueue();
    // The kept listing, left kept, while it holds; nothing (and it is let go) otherwise.
    const ListedQueue *keptListedQueue();
    // Whether a run is under way (between begin and end).
    bool isRunning() const { return m_stop != nullptr; }
    // The connection's writes since it had made `changesBefore` changes touched neither the queue nor
    // a synced record: a listing kept before them stays valid.
    void passOverWritesOutsideQueue(qint64 changesBefore);

private:
    template<class Container>
    static void releaseSome(Container &container, std::size_t count)
    {
        if constexpr (requires { container.pop_back(); }) {
            const auto last = std::min<std::size_t>(count, std::size_t(container.size()));
            container.erase(container.end() - qsizetype(last), container.end());
        } else {
            auto entry = container.begin();
            for (std::size_t i = 0; i < count && entry != container.end(); ++i)
                entry = container.erase(entry);
        }
    }

    VadarRepository &m_repository;
    StatementCache m_statements;
    BackendClient &m_mainClient;
    // Shared with the connectivity check's reads, which may outlive the run.
    std::shared_ptr<BackendClient> m_storeClient;
    const core::SessionUserSource &m_session;
    SyncPropertyFiles &m_propertyFiles;
    SyncLeaseFiles &m_leaseFiles;
    core::Clock &m_clock;
    SyncEngineSettings m_settings;
    std::shared_ptr<sync_internal::EngineLife> m_life;
    std::shared_ptr<const RunStop> m_stop;
    std::vector<UnsyncedOperation> m_unsynced;
    // Queue id → index in m_unsynced.
    std::map<qint64, std::size_t> m_unsyncedIndex;
    // Completed operations marked as sent whose rows are still to be removed.
    std::size_t m_heldRemovals = 0;
    // Uploaded operations whose marks wait for the next request to be sent.
    std::vector<SyncOperation> m_heldMarks;
    bool m_holdAcrossTables = false;
    // Queue id → what its URL names.
    std::unordered_map<qint64, QueuedEntity> m_queuedEntities;
    // The store's base URL, read once.
    std::optional<QueuedEntityNames> m_entityNames;
    std::optional<ListedQueue> m_listedRows;
    // Operations done in the upload phase, the end of the current group and the last count told.
    int m_processed = 0;
    int m_total = 0;
    int m_groupEnd = 0;
    int m_reported = -1;
    ProgressCallback m_onProgress;
    void advanceProgress(std::size_t operations);
    void reportProgress();
    // The queue's mark when they were listed.
    HttpJobsQueue::ChangeMark m_listedAt;
};

} // namespace store
