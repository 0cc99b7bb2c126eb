/*
 * Passes refreshes, import marks, rebuilds and deletions on to the projection service, and fits
 * two reads to the narrower shapes that the feature interfaces ask for. The refreshes are awaited
 * directly, so a caller resumes once the service's task has ended. Property deletions take a
 * longer path: the batch is wrapped for coalescing and then run inside the owner's pause, while
 * the reconciliation is a separate call. The only state handled here is the service reference and
 * a statement cache bound to one database at a time.
 */
#include "read_model/pms_read_repository.h"

#include "read_model/pms_projection_service.h"

namespace pms {

// Keeps a reference without owning the service, which therefore has to outlive this repository and
// its running tasks.
PmsReadRepository::PmsReadRepository(PmsProjectionService &projection) : m_projection(projection) { }

pms::StatementCache &PmsReadRepository::statements(core::Database &db)
{
    // Databases are compared by address. Calls with A, A, then B build a cache, reuse it, then
    // replace it, so a reference returned for A must not be used after the call for B.
    if (!m_statements || &m_statements->database() != &db)
        m_statements = std::make_unique<pms::StatementCache>(db);
    return *m_statements;
}

core::Stream<QSet<QString>> PmsReadRepository::propertyUpdates() const
{
    return m_projection.propertyUpdates();
}

core::Stream<PmsProjectionProgress> PmsReadRepository::projectionProgress() const
{
    return m_projection.progress();
}

QCoro::Task<> PmsReadRepository::refreshLeaseRowsNow(
    QStringList contractIds, QString ownerId, QStringList propertyIds)
{
    // The parameters are taken by value, so the lists live in this coroutine's frame until the
    // awaited refresh ends, even if the caller's own are gone.
    co_await m_projection.refreshLeaseRowsNow(contractIds, ownerId, propertyIds);
}

QCoro::Task<> PmsReadRepository::refreshPaymentRowsNow(
    QStringList contractIds, QString ownerId, QStringList propertyIds)
{
    co_await m_projection.refreshPaymentRowsNow(contractIds, ownerId, propertyIds);
}

QCoro::Task<> PmsReadRepository::refreshPropertyRowsNow(QString ownerId, QStringList propertyIds)
{
    co_await m_projection.refreshPropertyRowsNow(ownerId, propertyIds);
}

QCoro::Task<bool> PmsReadRepository::projectsWithinHeldWrites()
{
    co_return co_await m_projection.canProjectWithinHeldWrites();
}

// Unlike the ids, the held transaction is taken by reference: the caller must keep it alive until
// this task completes.
QCoro::Task<> PmsReadRepository::projectCreatedWithin(
    core::HeldTransaction &held, QString ownerId, QStringList propertyIds)
{
    co_await m_projection.projectCreatedWithin(held, std::move(ownerId), std::move(propertyIds));
}

QCoro::Task<> PmsReadRepository::refreshPropertyLogRowsNow(QString ownerId, QStringList propertyIds)
{
    co_await m_projection.refreshPropertyLogRowsNow(ownerId, propertyIds);
}

QCoro::Task<> PmsReadRepository::refreshPropertyMetadataNow(QString ownerId, QStringList propertyIds)
{
    co_await m_projection.refreshPropertyMetadataNow(ownerId, propertyIds);
}

QCoro::Task<> PmsReadRepository::rebuildReminderSchedule(QString ownerId)
{
    co_await m_projection.rebuildDueTermsForCalendar(ownerId);
}

// Arguments of awaited calls are named first: GCC 12 destroys temporaries of a co_await
// expression twice.

QCoro::Task<> PmsReadRepository::withOwnerWorkPaused(QString ownerId, std::function<QCoro::Task<>()> job)
{
    QCoro::Task<> paused = m_projection.withOwnerWorkPaused<void>(std::move(ownerId), std::move(job));
    co_await std::move(paused);
}

QCoro::Task<> PmsReadRepository::markImportPending(QString ownerId)
{
    QCoro::Task<> marking = m_projection.markImportPending(std::move(ownerId));
    co_await std::move(marking);
}

QCoro::Task<> PmsReadRepository::rebuildOwnerAfterImport(
    QString ownerId, std::function<void(int, int)> onProgress, std::function<void(const QString &)> onStage)
{
    QCoro::Task<> rebuild
        = m_projection.rebuildOwnerAfterImport(std::move(ownerId), std::move(onProgress), std::move(onStage));
    co_await std::move(rebuild);
}

void PmsReadRepository::deletePropertyWithLiveCounts(
    const std::function<void()> &deletionStep, const QString &, const QString &)
{
    // Runs synchronously, so an exception from the step reaches the caller directly.
    deletionStep();
}

QCoro::Task<> PmsReadRepository::runDeletions(QString ownerId, std::function<QCoro::Task<>()> deletions)
{
    // The captured job lives in the closure, not in the coroutine's frame, so the function object
    // must stay alive until the task it returned has finished.
    std::function<QCoro::Task<>()> batched = [deletions = std::move(deletions)]() -> QCoro::Task<> {
        co_await PmsProjectionService::coalescePropertyDeletions(deletions);
    };
    // The pause encloses the whole coalesced batch, not each deletion separately.
    QCoro::Task<> paused = m_projection.withOwnerWorkPaused<void>(std::move(ownerId), std::move(batched));
    co_await std::move(paused);
}

QCoro::Task<> PmsReadRepository::reconcileAfterPropertyDeletion(QStringList propertyIds, QString ownerId)
{
    QCoro::Task<> reconciling
        = m_projection.reconcileAfterPropertyDeletion(std::move(propertyIds), std::move(ownerId));
    co_await std::move(reconciling);
}

QCoro::Task<lease::LeaseLedgerData> PmsReadRepository::getPropertyLedgerData(
    bool isLandlord, QString ownerId, QString propertyId, QString userId)
{
    QCoro::Task<LedgerReadSlice> reading
        = getPropertyLedgerSlice(isLandlord, std::move(ownerId), std::move(propertyId), std::move(userId));
    LedgerReadSlice slice = co_await std::move(reading);
    // The four lists are matched by position, so their order must follow LeaseLedgerData.
    co_return lease::LeaseLedgerData {std::move(slice.agreements), std::move(slice.contracts),
        std::move(slice.payments), std::move(slice.tenants)};
}

QCoro::Task<properties::SummaryCountModel> PmsReadRepository::getPropertySummary(
    QString ownerId, std::optional<QString> parentId, QString propertyId, core::PropertyType kind)
{
    // Copied before ownerId is moved from: within one call the order of evaluating arguments is
    // not fixed, and the user id could end up empty.
    QString userId = ownerId;
    // Passing true reads as the landlord, with the owner as the user: owner "o1" gives user "o1".
    // The six arguments select the other overload, so this does not call itself.
    QCoro::Task<properties::SummaryCountModel> summary = getPropertySummary(
        true, std::move(ownerId), std::move(parentId), std::move(propertyId), kind, std::move(userId));
    co_return co_await std::move(summary);
}

} // namespace pms
