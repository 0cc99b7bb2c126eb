#pragma once

#include "core/clock.h"
#include "features/lease/models/payment_model.h"
#include "store/models/payment.h"

namespace lease {

struct PaymentModelMapper {
    // The backend row the sync uploads, with updated_at in UTC.
    static core::OrderedJson toSupabaseJson(const PaymentModel &model);
    // Stamps the clock's local time, whatever the model holds.
    static store::Payment toStoreModel(const PaymentModel &model, const core::Clock &clock = core::Clock::system());
};

struct StorePaymentMapper {
    static PaymentModel toModel(const store::Payment &row);
};

} // namespace lease
