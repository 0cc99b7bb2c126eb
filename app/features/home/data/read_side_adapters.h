#pragma once

#include "features/lease/data/lease_read_side.h"
#include "features/properties/data/repositories/property_read_side.h"
#include "features/summary/data/summary_read_side.h"

namespace pms {
class PmsProjectionService;
class PmsReadRepository;
}

namespace home {

// The property writes' view of the read model: reads and refreshes through the read repository,
// pauses through the projection service.
class PmsPropertyReadSide final : public properties::PropertyReadSide {
public:
    PmsPropertyReadSide(pms::PmsReadRepository &read, pms::PmsProjectionService &projection);

    QCoro::Task<std::optional<properties::PropertyModel>> getPropertyForEdit(
        bool isLandlord, QString ownerId, QString propertyId, QString userId) override;
    QCoro::Task<> refreshPropertyRowsNow(QString ownerId, QStringList propertyIds) override;
    QCoro::Task<> refreshLeaseRowsNow(
        QStringList contractIds, QString ownerId, QStringList propertyIds) override;
    QCoro::Task<> withOwnerWorkPaused(QString ownerId, std::function<QCoro::Task<>()> job) override;
    // The live counts are lowered by the reconciliation after the deletion: the projection's own
    // count step opens a transaction of its own and cannot run inside the caller's.
    void deletePropertyWithLiveCounts(const std::function<void()> &deletionStep, const QString &ownerId,
        const QString &propertyId) override;
    QCoro::Task<> reconcileAfterPropertyDeletion(QStringList propertyIds, QString ownerId) override;

private:
    pms::PmsReadRepository &m_read;
    pms::PmsProjectionService &m_projection;
};

// The counters' view of the read model. The property is read with the user's access; its rollup is
// read after that check.
class PmsSummaryReadSide final : public summary::SummaryReadSide {
public:
    explicit PmsSummaryReadSide(pms::PmsReadRepository &read);

    QCoro::Task<std::optional<properties::PropertyModel>> getPropertyById(
        bool isLandlord, QString ownerId, QString propertyId, QString userId) override;
    QCoro::Task<properties::SummaryCountModel> getPropertySummary(
        QString ownerId, std::optional<QString> parentId, QString propertyId, core::PropertyType kind) override;
    QCoro::Task<properties::PortfolioTotals> getPortfolioTotals(
        bool isLandlord, QString ownerId, QString userId) override;

private:
    pms::PmsReadRepository &m_read;
};

} // namespace home
