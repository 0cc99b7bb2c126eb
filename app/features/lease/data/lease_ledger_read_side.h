#pragma once

#include "features/lease/models/lease_ledger_data.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <vector>

namespace lease {

// What the lease reads need of the read model: one property's ledger rows (empty for a team member
// without a grant on the property or above it) and the tenants free for a new lease.
class LeaseLedgerReadSide {
public:
    virtual ~LeaseLedgerReadSide() = default;

    virtual QCoro::Task<LeaseLedgerData> getPropertyLedgerData(
        bool isLandlord, QString ownerId, QString propertyId, QString userId)
        = 0;
    virtual QCoro::Task<std::vector<TenantModel>> getAvailableTenantModels(QString ownerId) = 0;
};

} // namespace lease
