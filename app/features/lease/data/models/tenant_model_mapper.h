#pragma once

#include "core/clock.h"
#include "features/lease/models/tenant_model.h"
#include "store/models/tenant.h"

namespace lease {

struct TenantModelMapper {
    // The backend row the sync uploads, with updated_at in UTC.
    static core::OrderedJson toSupabaseJson(const TenantModel &model);
    // Stamps the clock's local time, whatever the model holds.
    static store::Tenant toStoreModel(const TenantModel &model, const core::Clock &clock = core::Clock::system());
};

struct StoreTenantMapper {
    // An absent last name becomes empty text.
    static TenantModel toModel(const store::Tenant &row);
};

} // namespace lease
