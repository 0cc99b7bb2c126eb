#pragma once

#include "features/properties/data/repositories/property_read_side.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace lease {

// What the lease writes need of the read model: the property side's reads and re-projections
// (the rental terms of a new lease are read through them) and the immediate re-projection of the
// payment and log rows a write touched.
class LeaseReadSide : public properties::PropertyReadSide {
public:
    virtual QCoro::Task<> refreshPaymentRowsNow(
        QStringList contractIds, QString ownerId, QStringList propertyIds)
        = 0;
    virtual QCoro::Task<> refreshPropertyLogRowsNow(QString ownerId, QStringList propertyIds) = 0;
};

} // namespace lease
