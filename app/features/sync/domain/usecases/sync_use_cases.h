/*
 * Wraps single SyncRepository calls in small objects that a controller can hold by value. Results
 * and failures pass through unchanged, since no class here inspects or stores them. The objects
 * hold a plain reference, so copies share one repository, which must outlive them and the tasks
 * they start.
 */
#pragma once

#include "features/sync/domain/repositories/sync_repository.h"

// Thin call objects between SyncBloc and the repository.

class SyncAllUseCase {
public:
    explicit SyncAllUseCase(SyncRepository &repository) : m_repository(repository) { }
    // Not a coroutine itself: it hands back the repository's own task. The callback may be empty,
    // as the default is, so whoever reports progress has to allow for that.
    QCoro::Task<core::Result<SyncEnd>> call(SyncProgressCallback onProgress = {})
    {
        return m_repository.syncAllToRemote(std::move(onProgress));
    }
    // A plain call rather than a task, so it can be made while the task from call() is still
    // pending; that task then answers SyncEnd::stopped.
    void stop() { m_repository.stopSync(); }

private:
    SyncRepository &m_repository;
};

class ClearQueueUseCase {
public:
    explicit ClearQueueUseCase(SyncRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<void>> call() { return m_repository.clearPendingOperations(); }

private:
    SyncRepository &m_repository;
};

class RequeueAllDataUseCase {
public:
    explicit RequeueAllDataUseCase(SyncRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<SyncEnd>> call(SyncProgressCallback onProgress = {})
    {
        return m_repository.repushAllDataToRemote(std::move(onProgress));
    }
    // Reaches the rebuild through the repository, so a stop from one copy of this object also ends
    // a rebuild begun through another.
    void stop() { m_repository.stopRepush(); }

private:
    SyncRepository &m_repository;
};

class QuarantineQueueUseCase {
public:
    explicit QuarantineQueueUseCase(SyncRepository &repository) : m_repository(repository) { }
    // The id is taken by value and moved on, so the pending task does not depend on the caller's
    // string.
    QCoro::Task<core::Result<void>> call(QString userId)
    {
        return m_repository.quarantineAndClearQueue(std::move(userId));
    }

private:
    SyncRepository &m_repository;
};

class RestoreQueueUseCase {
public:
    explicit RestoreQueueUseCase(SyncRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<void>> call(QString userId)
    {
        return m_repository.restoreQuarantinedQueue(std::move(userId));
    }

private:
    SyncRepository &m_repository;
};

class HasPendingSyncUseCase {
public:
    explicit HasPendingSyncUseCase(SyncRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<bool>> call() { return m_repository.hasPendingSync(); }

private:
    SyncRepository &m_repository;
};

class GetPendingSyncCountUseCase {
public:
    explicit GetPendingSyncCountUseCase(SyncRepository &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<int>> call() { return m_repository.getPendingSyncCount(); }

private:
    SyncRepository &m_repository;
};
