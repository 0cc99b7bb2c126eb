#pragma once

#include "features/properties/models/property_model.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lease {

// What the lease writes need of the read model: the property as for editing (only accessible
// properties for a team member) and the immediate re-projection of the rows a write touched.
class LeaseReadSide {
public:
    virtual ~LeaseReadSide() = default;

    virtual QCoro::Task<std::optional<properties::PropertyModel>> getPropertyForEdit(
        bool isLandlord, QString ownerId, QString propertyId, QString userId)
        = 0;
    virtual QCoro::Task<> refreshLeaseRowsNow(
        QStringList contractIds, QString ownerId, QStringList propertyIds)
        = 0;
    virtual QCoro::Task<> refreshPaymentRowsNow(
        QStringList contractIds, QString ownerId, QStringList propertyIds)
        = 0;
    virtual QCoro::Task<> refreshPropertyLogRowsNow(QString ownerId, QStringList propertyIds) = 0;
    virtual QCoro::Task<> refreshPropertyRowsNow(QString ownerId, QStringList propertyIds) = 0;
};

} // namespace lease
