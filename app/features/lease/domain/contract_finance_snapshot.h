#pragma once

#include "features/lease/domain/contract_financial_ledger.h"
#include "features/lease/domain/rent_payment_ledger.h"

namespace lease {

// A contract's financial ledger and its rent schedule, both built from one read of the store.
struct ContractFinanceSnapshot {
    ContractFinancialLedger ledger;
    RentalPaymentLedger schedule;
};

} // namespace lease
