#pragma once

#include "core/clock.h"
#include "features/lease/models/agreement_model.h"
#include "store/models/agreement.h"

namespace lease {

struct AgreementModelMapper {
    // The backend row the sync uploads, with updated_at in UTC.
    static core::OrderedJson toSupabaseJson(const AgreementModel &model);
    // Stamps the clock's local time, or keeps the model's updatedAt (even an absent one) when
    // touchUpdatedAt is false.
    static store::Agreement toStoreModel(
        const AgreementModel &model, bool touchUpdatedAt = true, const core::Clock &clock = core::Clock::system());
};

struct StoreAgreementMapper {
    static AgreementModel toModel(const store::Agreement &row);
};

} // namespace lease
