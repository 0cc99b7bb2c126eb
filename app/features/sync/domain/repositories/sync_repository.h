#pragma once

#include "core/failure.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>

// Counts of a sync under way: the queued operations done with (sent, or left queued for a reason)
// of all it is to send.
using SyncProgressCallback = std::function<void(int sent, int toSend)>;

// How a sync that did not fail ended: all its work done, or stopped by the user between two
// batches (what was sent left the queue, the rest stays queued for the next sync).
enum class SyncEnd { finished, stopped };

// The sync feature's view of the store: every method hands back an either-value and never throws.
class SyncRepository {
public:
    virtual ~SyncRepository() = default;

    virtual QCoro::Task<core::Result<SyncEnd>> syncAllToRemote(SyncProgressCallback onProgress) = 0;
    // Asks the sync under way to stop before its next batch; nothing when none runs.
    virtual void stopSync() = 0;
    // Queues every record again, telling the records done of all in scope after each chunk; stopped
    // by stopRepush between chunks, what was queued again stays queued.
    virtual QCoro::Task<core::Result<SyncEnd>> repushAllDataToRemote(SyncProgressCallback onProgress) = 0;
    // Asks the queue rebuild under way to stop before its next chunk; nothing when none runs.
    virtual void stopRepush() = 0;
    virtual QCoro::Task<core::Result<void>> clearPendingOperations() = 0;
    virtual QCoro::Task<core::Result<void>> quarantineAndClearQueue(QString userId) = 0;
    virtual QCoro::Task<core::Result<void>> restoreQuarantinedQueue(QString userId) = 0;
    virtual QCoro::Task<core::Result<bool>> hasPendingSync() = 0;
    virtual QCoro::Task<core::Result<int>> getPendingSyncCount() = 0;
};
