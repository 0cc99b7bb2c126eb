#pragma once

#include "core/failure.h"
#include "features/lease/models/lease_ledger_data.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lease {

// What the ledger screens read: the contracts, agreements, payments and tenants of one property,
// or of the whole workspace when no property is given.
class LedgerDataQuery {
public:
    virtual ~LedgerDataQuery() = default;

    virtual QCoro::Task<core::Result<LeaseLedgerData>> getLedgerData(
        std::optional<QString> propertyId = std::nullopt)
        = 0;
};

} // namespace lease
