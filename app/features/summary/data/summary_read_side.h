#pragma once

#include "features/properties/models/property_model.h"
#include "features/properties/models/summary_count_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace summary {

// What the counters read of the read model.
class SummaryReadSide {
public:
    virtual ~SummaryReadSide() = default;

    // The property of the owner, for a team member only when granted on it or above it.
    virtual QCoro::Task<std::optional<properties::PropertyModel>> getPropertyForEdit(
        bool isLandlord, QString ownerId, QString propertyId, QString userId)
        = 0;
    // The property's rollup; every count 0 when it has none.
    virtual QCoro::Task<properties::SummaryCountModel> getPropertySummary(
        QString ownerId, std::optional<QString> parentId, QString propertyId, core::PropertyType kind)
        = 0;
    virtual QCoro::Task<properties::PortfolioTotals> getPortfolioTotals(
        bool isLandlord, QString ownerId, QString userId)
        = 0;
};

} // namespace summary
