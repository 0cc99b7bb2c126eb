/*
 * Thin use cases that pass summary requests on to their repositories, with virtual calls so a
 * subclass can stand in for them.
 */
#pragma once

#include "features/summary/domain/repositories/summary_repository.h"

namespace summary {

class GetSummaryCountsUseCase {
public:
    explicit GetSummaryCountsUseCase(SummaryRepository &repository) : m_repository(repository) { }
    virtual ~GetSummaryCountsUseCase() = default;
    virtual QCoro::Task<core::Result<std::vector<SummaryCountEntity>>> call(
        core::PropertyType kind, std::optional<QString> propertyId = std::nullopt)
    {
        return m_repository.getAssetCounts(kind, std::move(propertyId));
    }

private:
    // Held by reference, so the repository must outlive the use case.
    SummaryRepository &m_repository;
};

class GetTotalSummaryCountsUseCase {
public:
    explicit GetTotalSummaryCountsUseCase(TotalSummaryRepository &repository) : m_repository(repository) { }
    virtual ~GetTotalSummaryCountsUseCase() = default;
    virtual QCoro::Task<core::Result<SummaryCountTotalsEntity>> call(core::CountType countType = core::CountType::assets)
    {
        // The requested type has no effect: every call asks the repository for assets.
        Q_UNUSED(countType);
        return m_repository.getTotalAssetCounts(core::CountType::assets);
    }

private:
    TotalSummaryRepository &m_repository;
};

} // namespace summary
