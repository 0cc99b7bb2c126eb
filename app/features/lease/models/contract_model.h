#pragma once

#include "core/json_map_reader.h"
#include "features/lease/domain/entities/contract.h"

#include <QMetaType>

namespace lease {

// The storage and wire form of a Contract.
struct ContractModel : Contract {
    // An empty member keeps the field, so nothing can be cleared through a copy; tenantId and
    // propertyType are always kept.
    struct Changes {
        std::optional<QString> contractId;
        std::optional<QString> userId;
        std::optional<QString> propertyId;
        std::optional<core::DateTime> contractStartDate;
        std::optional<bool> isDurationPreferred;
        std::optional<core::DateTime> contractEndDate;
        std::optional<core::DateTime> contractEndedOn;
        std::optional<QString> createdBy;
        std::optional<core::DateTime> updatedAt;
        std::optional<QString> governmentContractUrl;
        std::optional<QString> rentalTermsJson;
    };

    // The level is hierarchy_type (backend row), else property_type (local map); a missing
    // contract_start_date fails. Throws core::JsonReadError.
    static ContractModel fromJson(const core::OrderedJson &json, const core::DateReader &parseDate = {});
    // The local and backup form: the level under property_type.
    core::OrderedJson toJson() const;
    [[nodiscard]] ContractModel copyWith(const Changes &changes) const;
};

// A lease not stored yet: starting at `now`, an end date rather than a duration, all else empty.
ContractModel freshLeaseContract(const core::DateTime &now);

} // namespace lease

// Carried in a route's extra map.
Q_DECLARE_METATYPE(lease::ContractModel)
