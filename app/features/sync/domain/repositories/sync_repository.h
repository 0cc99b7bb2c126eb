#pragma once

#include "core/failure.h"

#include <qcoro/qcorotask.h>

#include <QString>

// The sync feature's view of the store: every method hands back an either-value and never throws.
class SyncRepository {
public:
    virtual ~SyncRepository() = default;

    virtual QCoro::Task<core::Result<void>> syncAllToRemote() = 0;
    virtual QCoro::Task<core::Result<void>> repushAllDataToRemote() = 0;
    virtual QCoro::Task<core::Result<void>> clearPendingOperations() = 0;
    virtual QCoro::Task<core::Result<void>> quarantineAndClearQueue(QString userId) = 0;
    virtual QCoro::Task<core::Result<void>> restoreQuarantinedQueue(QString userId) = 0;
    virtual QCoro::Task<core::Result<bool>> hasPendingSync() = 0;
    virtual QCoro::Task<core::Result<int>> getPendingSyncCount() = 0;
};
