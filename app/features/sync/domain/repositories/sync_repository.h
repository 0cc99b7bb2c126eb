#pragma once

#include "core/failure.h"

#include <qcoro/qcorotask.h>

#include <QString>

// The sync feature's view of the store: every method hands back an either-value and never throws.
class SyncRepository {
public:
    virtual ~SyncRepository() = default;

    virtual QCoro::Task<Result<void>> syncAllToRemote() = 0;
    virtual QCoro::Task<Result<void>> repushAllDataToRemote() = 0;
    virtual QCoro::Task<Result<void>> clearPendingOperations() = 0;
    virtual QCoro::Task<Result<void>> quarantineAndClearQueue(QString userId) = 0;
    virtual QCoro::Task<Result<void>> restoreQuarantinedQueue(QString userId) = 0;
    virtual QCoro::Task<Result<bool>> hasPendingSync() = 0;
    virtual QCoro::Task<Result<int>> getPendingSyncCount() = 0;
};
