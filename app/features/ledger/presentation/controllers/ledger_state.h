/*
 * Describes where a ledger read stands as one variant of four plain value types, so a reader
 * handles a state by the alternative it holds. Loading, loaded and error states each carry the
 * property id they are about, and ledgerStateKey pulls it out so that a page can tell its own
 * ledger's states from another's.
 */
#pragma once

#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/lease/models/tenant_model.h"
#include "features/properties/models/property_log_model.h"
#include "read_model/pms_data_store.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace lease {

enum class LedgerAction { fetchLedger };

struct LedgerInitial {
    bool operator==(const LedgerInitial &) const = default;
};
struct LedgerLoading {
    LedgerAction action = LedgerAction::fetchLedger;
    std::optional<QString> propertyId;
    bool operator==(const LedgerLoading &) const = default;
};
// The store compares by identity, the lists element by element.
struct LedgerLoaded {
    std::optional<QString> ownerId;
    std::optional<QString> userId;
    std::optional<QString> propertyId;
    QList<ContractModel> contracts;
    QList<AgreementModel> agreements;
    QList<PaymentModel> payments;
    QList<TenantModel> tenants;
    QList<properties::PropertyLogModel> propertyLogs;
    // Shared and const, so holders of the state read one store; a reload that brings an equal
    // store in another object still makes the state unequal.
    std::shared_ptr<const pms::PMSDataStore> dataStore;
    bool operator==(const LedgerLoaded &) const = default;
};
struct LedgerError {
    QString message;
    std::optional<QString> propertyId;
    bool operator==(const LedgerError &) const = default;
};

using LedgerState = std::variant<LedgerInitial, LedgerLoading, LedgerLoaded, LedgerError>;

// The property id a state is about; none for the initial state and the workspace-wide ledger.
inline std::optional<QString> ledgerStateKey(const LedgerState &state)
{
    return std::visit(
        []<class S>(const S &s) -> std::optional<QString> {
            // The initial state has no propertyId member, so it must be split off at compile time;
            // another alternative without that member would need a branch here too.
            if constexpr (std::is_same_v<S, LedgerInitial>)
                return std::nullopt;
            else
                return s.propertyId;
        },
        state);
}

} // namespace lease
