#pragma once

#include "core/enums.h"
#include "features/lease/domain/lease_action.h"
#include "features/lease/domain/repositories/lease_read_repository.h"
#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/lease/models/tenant_model.h"

#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace leasing {

using namespace lease;

struct LeaseInitial {
    bool operator==(const LeaseInitial &) const = default;
};

struct LeaseLoading {
    LeaseAction action = LeaseAction::none;
    // The contract or payment being worked on.
    std::optional<QString> targetId;
    // Empty unless a load of the same scope reloads its list.
    std::vector<LeaseRecord> leases;
    bool operator==(const LeaseLoading &) const = default;
};

struct LeaseLoaded {
    std::vector<LeaseRecord> leases;
    bool operator==(const LeaseLoaded &) const = default;
};

struct LeaseDone {
    core::OperationType operation = core::OperationType::update;
    LeaseAction action = LeaseAction::none;
    std::optional<ContractModel> contract;
    std::optional<AgreementModel> agreement;
    std::optional<PaymentModel> payment;
    std::optional<TenantModel> tenant;
    // The contract or payment the command worked on, as its loading state named it, so that a
    // screen frees only that row.
    std::optional<QString> targetId;
    bool operator==(const LeaseDone &) const = default;
};

struct LeaseError {
    QString message;
    LeaseAction action = LeaseAction::none;
    std::optional<QString> targetId;
    bool operator==(const LeaseError &) const = default;
};

struct LeaseAvailableTenantsLoaded {
    std::vector<Tenant> tenants;
    bool operator==(const LeaseAvailableTenantsLoaded &) const = default;
};

using LeaseState = std::variant<LeaseInitial, LeaseLoading, LeaseLoaded, LeaseDone, LeaseError,
    LeaseAvailableTenantsLoaded>;

} // namespace leasing
