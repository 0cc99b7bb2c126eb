#pragma once

#include "core/session/user_session.h"
#include "features/summary/data/summary_read_side.h"
#include "features/summary/domain/repositories/summary_repository.h"

namespace summary {

// The counts below one property, read from the read model. Both references must outlive the object.
class SummaryCountsRepositoryImpl final : public SummaryRepository {
public:
    SummaryCountsRepositoryImpl(SummaryReadSide &readSide, core::UserSession &session);

    QCoro::Task<core::Result<std::vector<SummaryCountEntity>>> getAssetCounts(
        core::PropertyType kind, std::optional<QString> propertyId) override;

private:
    QCoro::Task<std::vector<SummaryCountEntity>> readAssetCounts(core::PropertyType kind, QString propertyId);
    QString ownerId() const;

    SummaryReadSide &m_readSide;
    core::UserSession &m_session;
};

// The portfolio totals, read from the read model. Both references must outlive the object.
class SummaryCountTotalsRepositoryImpl final : public TotalSummaryRepository {
public:
    SummaryCountTotalsRepositoryImpl(SummaryReadSide &readSide, core::UserSession &session);

    QCoro::Task<core::Result<SummaryCountTotalsEntity>> getTotalAssetCounts(core::CountType countType) override;

private:
    SummaryReadSide &m_readSide;
    core::UserSession &m_session;
};

} // namespace summary
