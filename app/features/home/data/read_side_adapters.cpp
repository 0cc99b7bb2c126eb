/*
 * Adapts the read repository and the projection service to the interfaces through which property
 * writes and the summary counters see the read model. Most calls are forwarded with their strings
 * moved on. Both adapters hold references only, so the services behind them must outlive them. Two
 * methods differ: the deletion step runs without touching any counts, and the summary is read as
 * the owner.
 */
#include "features/home/data/read_side_adapters.h"

#include "core/read_model/pms_projection_service.h"
#include "core/read_model/pms_read_repository.h"

namespace home {

PmsPropertyReadSide::PmsPropertyReadSide(pms::PmsReadRepository &read, pms::PmsProjectionService &projection)
    : m_read(read), m_projection(projection)
{
}

QCoro::Task<std::optional<properties::PropertyModel>> PmsPropertyReadSide::getPropertyForEdit(
    bool isLandlord, QString ownerId, QString propertyId, QString userId)
{
    return m_read.getPropertyForEdit(
        isLandlord, std::move(ownerId), std::move(propertyId), std::move(userId));
}

QCoro::Task<> PmsPropertyReadSide::refreshPropertyRowsNow(QString ownerId, QStringList propertyIds)
{
    return m_read.refreshPropertyRowsNow(std::move(ownerId), std::move(propertyIds));
}

QCoro::Task<> PmsPropertyReadSide::refreshLeaseRowsNow(
    QStringList contractIds, QString ownerId, QStringList propertyIds)
{
    return m_read.refreshLeaseRowsNow(std::move(contractIds), std::move(ownerId), std::move(propertyIds));
}

QCoro::Task<> PmsPropertyReadSide::withOwnerWorkPaused(QString ownerId, std::function<QCoro::Task<>()> job)
{
    co_await m_projection.withOwnerWorkPaused<void>(std::move(ownerId), std::move(job));
}

// Runs the step synchronously, within whatever transaction the caller has open, and uses neither
// id. An exception from the step goes straight to the caller. The caller must follow up with
// reconcileAfterPropertyDeletion, or the counts stay as they were.
void PmsPropertyReadSide::deletePropertyWithLiveCounts(
    const std::function<void()> &deletionStep, const QString &, const QString &)
{
    deletionStep();
}

QCoro::Task<> PmsPropertyReadSide::reconcileAfterPropertyDeletion(QStringList propertyIds, QString ownerId)
{
    return m_projection.reconcileAfterPropertyDeletion(std::move(propertyIds), std::move(ownerId));
}

PmsSummaryReadSide::PmsSummaryReadSide(pms::PmsReadRepository &read) : m_read(read) { }

QCoro::Task<std::optional<properties::PropertyModel>> PmsSummaryReadSide::getPropertyById(
    bool isLandlord, QString ownerId, QString propertyId, QString userId)
{
    return m_read.getPropertyForEdit(
        isLandlord, std::move(ownerId), std::move(propertyId), std::move(userId));
}

// The user id is copied first because ownerId is moved away in the same call. For owner "o1" the
// repository receives true, "o1" and, as the last argument, "o1" again.
QCoro::Task<properties::SummaryCountModel> PmsSummaryReadSide::getPropertySummary(
    QString ownerId, std::optional<QString> parentId, QString propertyId, core::PropertyType kind)
{
    // Access was checked by getPropertyById; the rollup is read as the workspace's own.
    QString userId = ownerId;
    return m_read.getPropertySummary(
        true, std::move(ownerId), std::move(parentId), std::move(propertyId), kind, std::move(userId));
}

QCoro::Task<properties::PortfolioTotals> PmsSummaryReadSide::getPortfolioTotals(
    bool isLandlord, QString ownerId, QString userId)
{
    return m_read.getPortfolioTotals(isLandlord, std::move(ownerId), std::move(userId));
}

} // namespace home
