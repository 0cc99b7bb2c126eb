#pragma once

#include "core/clock.h"
#include "features/lease/models/contract_model.h"
#include "store/models/contract.h"

namespace lease {

struct ContractModelMapper {
    // The backend row the sync uploads: the level under hierarchy_type, updated_at in UTC.
    static core::OrderedJson toSupabaseJson(const ContractModel &model);
    // Stamps the clock's local time; the level goes into propertyType and serverHierarchyType.
    static store::Contract toStoreModel(const ContractModel &model, const core::Clock &clock = core::Clock::system());
};

struct StoreContractMapper {
    // The level is propertyType, else serverHierarchyType; an absent start is the clock's local
    // time and an absent duration flag false.
    static ContractModel toModel(const store::Contract &row, const core::Clock &clock = core::Clock::system());
};

} // namespace lease
