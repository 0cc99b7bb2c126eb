#pragma once

#include "core/failure.h"
#include "features/summary/domain/entities/summary_count_entity.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace summary {

class SummaryRepository {
public:
    virtual ~SummaryRepository() = default;
    // The counts below the property when it is of that kind and the user may see it: one element,
    // else none. No property id: none.
    virtual QCoro::Task<core::Result<std::vector<SummaryCountEntity>>> getAssetCounts(
        core::PropertyType kind, std::optional<QString> propertyId)
        = 0;
};

class TotalSummaryRepository {
public:
    virtual ~TotalSummaryRepository() = default;
    virtual QCoro::Task<core::Result<SummaryCountTotalsEntity>> getTotalAssetCounts(core::CountType countType) = 0;
};

} // namespace summary
