#pragma once

#include "core/controller.h"
#include "core/enums.h"
#include "features/sync/domain/sync_action.h"
#include "features/sync/domain/usecases/sync_use_cases.h"

#include <QString>

#include <variant>

namespace core {
class DataChangeNotifier;
}

struct SyncAllRequested { };
struct ClearQueueRequested { };
struct RequeueAllDataRequested { };
struct QuarantineQueueRequested {
    QString userId;
};
struct RestoreQueueRequested {
    QString userId;
};
using SyncEvent = std::variant<SyncAllRequested, ClearQueueRequested, RequeueAllDataRequested,
    QuarantineQueueRequested, RestoreQueueRequested>;

struct SyncInitial { };
// A sync or a queue rebuild (`action`) runs. A stoppable one counts what it is done with (`sent`:
// the operations sent, or the records queued again) of all it is to do (`toSend`, 0 until it
// knows); `stopping` once the user asked it to stop.
struct SyncInProgress {
    int sent = 0;
    int toSend = 0;
    bool stoppable = false;
    bool stopping = false;
    SyncAction action = SyncAction::sync;
};
struct QueueClearingInProgress { };
struct SyncSuccess {
    SyncAction action = SyncAction::sync;
};
// The command (`action`) failed, or (`stopped`) the user stopped it: what a sync sent stays sent,
// what a queue rebuild queued again stays queued, the rest stays as it was.
struct SyncFailure {
    QString message;
    bool stopped = false;
    SyncAction action = SyncAction::sync;
};
using SyncState
    = std::variant<SyncInitial, SyncInProgress, QueueClearingInProgress, SyncSuccess, SyncFailure>;

// Takes the sync commands of the screens and the sign-in flow. Sync is manual: nothing here runs on
// a timer. Quarantine and restore never change the state; their outcome goes to the console.
class SyncBloc : public core::Controller<SyncState, SyncEvent> {
public:
    SyncBloc(SyncAllUseCase syncAll, ClearQueueUseCase clearQueue, RequeueAllDataUseCase requeueAllData,
        QuarantineQueueUseCase quarantineQueue, RestoreQueueUseCase restoreQueue,
        core::DataChangeNotifier &notifier, QObject *parent = nullptr);

    // Stops the sync under way before its next batch (not a queued event: it must reach the running
    // one). Nothing when no sync runs.
    void stopSync();
    // Stops the queue rebuild under way before its next chunk, keeping what it queued. Nothing when
    // none runs.
    void stopRequeue();

protected:
    QCoro::Task<> handle(SyncEvent event) override;

private:
    QCoro::Task<> onSyncAll();
    QCoro::Task<> onClearQueue();
    QCoro::Task<> onRepushAllData();
    QCoro::Task<> onQuarantineQueue(QString userId);
    QCoro::Task<> onRestoreQueue(QString userId);
    // Property, lease and tenant lists re-read their data, then the success state.
    void finishWith(const core::Result<void> &result, SyncAction action);
    // The change notices of property, lease and tenant, in this order.
    void notifyLists();

    SyncAllUseCase m_syncAll;
    ClearQueueUseCase m_clearQueue;
    RequeueAllDataUseCase m_requeueAllData;
    QuarantineQueueUseCase m_quarantineQueue;
    RestoreQueueUseCase m_restoreQueue;
    core::DataChangeNotifier &m_notifier;
};
