/*
 * Runs the sync commands one handler each and turns their outcome into the state the screens show.
 * A sync or rebuild starts with SyncInProgress, is updated by the progress callback and ends in
 * SyncSuccess or SyncFailure, with change notices for the lists when data may have moved. The stop
 * methods bypass the events: they mark the current state as stopping and signal the use case, and
 * the pending handler later writes the final state. Because the controller can be destroyed while
 * a task is pending, handlers that touch it afterwards check a QPointer first.
 */
#include "features/sync/presentation/controllers/sync_bloc.h"

#include "core/data_change_notifier.h"
#include "core/number_formatter.h"
#include "i18n/translations.h"

#include <QDebug>
#include <QPointer>

SyncBloc::SyncBloc(SyncAllUseCase syncAll, ClearQueueUseCase clearQueue, RequeueAllDataUseCase requeueAllData,
    QuarantineQueueUseCase quarantineQueue, RestoreQueueUseCase restoreQueue,
    core::DataChangeNotifier &notifier, QObject *parent)
    : Controller(SyncInitial {}, parent), m_syncAll(syncAll), m_clearQueue(clearQueue),
      m_requeueAllData(requeueAllData), m_quarantineQueue(quarantineQueue), m_restoreQueue(restoreQueue),
      m_notifier(notifier)
{
}

// The event is taken by value, so the pointers from get_if stay valid in this coroutine while the
// handler is awaited.
QCoro::Task<> SyncBloc::handle(SyncEvent event)
{
    if (std::holds_alternative<SyncAllRequested>(event)) {
        co_await onSyncAll();
    } else if (std::holds_alternative<ClearQueueRequested>(event)) {
        co_await onClearQueue();
    } else if (std::holds_alternative<RequeueAllDataRequested>(event)) {
        co_await onRepushAllData();
    } else if (const auto *quarantine = std::get_if<QuarantineQueueRequested>(&event)) {
        co_await onQuarantineQueue(quarantine->userId);
    } else if (const auto *restore = std::get_if<RestoreQueueRequested>(&event)) {
        co_await onRestoreQueue(restore->userId);
    }
}

void SyncBloc::notifyLists()
{
    m_notifier.notify(core::DataType::property);
    m_notifier.notify(core::DataType::lease);
    m_notifier.notify(core::DataType::tenant);
}

// The shared ending of sync, clearing and rebuild. A failure sends no change notices from here;
// onSyncAll sends them itself when part of the queue had already gone up.
void SyncBloc::finishWith(const core::Result<void> &result, SyncAction action)
{
    if (!result) {
        // A backend out of reach is told in the user's words; the technical text stays in the log.
        const core::Failure &failure = result.error();
        setState(SyncFailure {failure.kind == core::FailureKind::networkFailure
                ? SlangUtils::tr(QStringLiteral("cloudSendOffline"))
                : failure.customErrorMessage,
            false, action});
        return;
    }
    notifyLists();
    setState(SyncSuccess {action});
}

QCoro::Task<> SyncBloc::onSyncAll()
{
    setState(SyncInProgress {0, 0, true});
    // Taken before the call because both the callback and the code after the await can run when
    // the controller is gone.
    QPointer<SyncBloc> self(this);
    auto task = m_syncAll.call([self](int sent, int toSend) {
        if (!self)
            return;
        // Carries the stopping flag over from the current state. If the user stopped at 40 of 100
        // and the batch under way then reports 50, the state becomes 50 of 100, still stopping;
        // without this the report would undo the user's stop on screen.
        const auto *running = std::get_if<SyncInProgress>(&self->state());
        self->setState(SyncInProgress {sent, toSend, true, running && running->stopping});
    });
    const core::Result<SyncEnd> result = co_await std::move(task);
    if (!self)
        co_return;
    // A stopped sync is a successful result with its own end value, so it has to be caught before
    // finishWith, which would show it as a success.
    if (result && *result == SyncEnd::stopped) {
        // What went up is no longer pending: the lists re-read as after a finished sync.
        const auto *running = std::get_if<SyncInProgress>(&state());
        // The counts live in the state itself, so they are copied before setState replaces it.
        // They are the last reported ones, or 0 of 0 when nothing was reported.
        const int sent = running ? running->sent : 0;
        const int toSend = running ? running->toSend : 0;
        notifyLists();
        setState(SyncFailure {
            SlangUtils::tr(QStringLiteral("cloudSendStopped"),
                {core::NumberFormatter::formatCount(sent), core::NumberFormatter::formatCount(toSend)}),
            true});
        co_return;
    }
    if (!result) {
        // What went up before the failure left the queue, and the local rows of its files now hold
        // their uploaded addresses: the lists re-read as after a finished sync.
        if (const auto *running = std::get_if<SyncInProgress>(&state()); running && running->sent > 0) {
            notifyLists();
        }
    }
    // finishWith takes a result without a value, so the SyncEnd is dropped here and just the
    // error, if there is one, is carried over.
    finishWith(
        result ? core::Result<void> {} : core::Result<void> {core::fail(result.error())}, SyncAction::sync);
}

void SyncBloc::stopSync()
{
    const auto *running = std::get_if<SyncInProgress>(&state());
    // A rebuild uses the same state type, hence the check of the action; the check of stopping
    // makes a second press do nothing.
    if (!running || !running->stoppable || running->stopping || running->action != SyncAction::sync)
        return;
    // The flag is set before the signal, so progress reported from here on finds it and keeps it.
    // The pointer reads the old state and must not be used after this line.
    setState(SyncInProgress {running->sent, running->toSend, true, true});
    m_syncAll.stop();
}

// Its own state type makes clearing unstoppable: stopSync and stopRequeue both look for
// SyncInProgress and return.
QCoro::Task<> SyncBloc::onClearQueue()
{
    setState(QueueClearingInProgress {});
    QPointer<SyncBloc> self(this);
    auto task = m_clearQueue.call();
    const core::Result<void> result = co_await std::move(task);
    if (self)
        finishWith(result, SyncAction::clearQue);
}

QCoro::Task<> SyncBloc::onRepushAllData()
{
    setState(SyncInProgress {0, 0, true, false, SyncAction::rebuildQue});
    QPointer<SyncBloc> self(this);
    auto task = m_requeueAllData.call([self](int done, int total) {
        if (!self)
            return;
        const auto *running = std::get_if<SyncInProgress>(&self->state());
        // The action is repeated in each report because the field defaults to sync; without it
        // stopRequeue would ignore the rebuild and stopSync would take it for a sync.
        self->setState(
            SyncInProgress {done, total, true, running && running->stopping, SyncAction::rebuildQue});
    });
    const core::Result<SyncEnd> result = co_await std::move(task);
    if (!self)
        co_return;
    if (result && *result == SyncEnd::stopped) {
        const auto *running = std::get_if<SyncInProgress>(&state());
        const int done = running ? running->sent : 0;
        const int total = running ? running->toSend : 0;
        notifyLists();
        setState(SyncFailure {
            SlangUtils::tr(QStringLiteral("requeueStopped"),
                {core::NumberFormatter::formatCount(done), core::NumberFormatter::formatCount(total)}),
            true, SyncAction::rebuildQue});
        co_return;
    }
    finishWith(result ? core::Result<void> {} : core::Result<void> {core::fail(result.error())},
        SyncAction::rebuildQue);
}

// The mirror of stopSync. It does not test stoppable, since a rebuild sets that flag in all its
// states.
void SyncBloc::stopRequeue()
{
    const auto *running = std::get_if<SyncInProgress>(&state());
    if (!running || running->action != SyncAction::rebuildQue || running->stopping)
        return;
    setState(SyncInProgress {running->sent, running->toSend, true, true, SyncAction::rebuildQue});
    m_requeueAllData.stop();
}

// After the await it reads just the result and its own copy of the id, not the controller, so it
// takes no QPointer.
QCoro::Task<> SyncBloc::onQuarantineQueue(QString userId)
{
    auto task = m_quarantineQueue.call(userId);
    const core::Result<void> result = co_await std::move(task);
    if (result)
        qInfo().noquote() << QStringLiteral("SUCCESS: Queue quarantined for user %1.").arg(userId);
    else
        qInfo().noquote() << QStringLiteral("ERROR: Failed to quarantine queue: ")
                + result.error().customErrorMessage;
}

QCoro::Task<> SyncBloc::onRestoreQueue(QString userId)
{
    auto task = m_restoreQueue.call(userId);
    const core::Result<void> result = co_await std::move(task);
    if (result)
        qInfo().noquote() << QStringLiteral("SUCCESS: Queue restored for user %1.").arg(userId);
    else
        qInfo().noquote() << QStringLiteral("ERROR: Failed to restore queue: ")
                + result.error().customErrorMessage;
}
