#pragma once

#include "core/failure.h"
#include "features/lease/domain/entities/agreement.h"
#include "features/lease/domain/entities/contract.h"
#include "features/lease/domain/entities/payment.h"
#include "features/lease/domain/entities/tenant.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace lease {

// One active lease: its contract, the contract's agreement, the agreement's latest payment (an
// empty payment when it has none) and the tenant when the store holds it.
struct LeaseRecord {
    Agreement agreement;
    Contract contract;
    Payment payment;
    std::optional<Tenant> tenant;

    bool operator==(const LeaseRecord &) const = default;
};

// The lease repository's reads of the workspace.
class LeaseReadRepository {
public:
    virtual ~LeaseReadRepository() = default;

    // Every active lease of the workspace, newest start first. fromRemote: the local lease tables are
    // first refreshed from the backend.
    virtual QCoro::Task<core::Result<std::vector<LeaseRecord>>> getLease(bool fromRemote = false) = 0;
    // The workspace's tenants without a property and without an active contract.
    virtual QCoro::Task<core::Result<std::vector<Tenant>>> getAvailableTenants() = 0;
};

} // namespace lease
