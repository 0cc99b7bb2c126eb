#pragma once

#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/lease/models/tenant_model.h"

#include <vector>

namespace lease {

// The rows behind a ledger: a property's, or the whole workspace's.
struct LeaseLedgerData {
    std::vector<AgreementModel> agreements;
    std::vector<ContractModel> contracts;
    std::vector<PaymentModel> payments;
    std::vector<TenantModel> tenants;

    bool operator==(const LeaseLedgerData &) const = default;
};

} // namespace lease
