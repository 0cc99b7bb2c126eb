/*
 * Carries payments between the model, the local store row and the backend JSON. The store
 * directions mirror each other field by field, so a field added to one must be added to the other.
 * They differ in the update time: reading keeps the stored one, writing replaces it.
 */
#include "features/lease/data/models/payment_model_mapper.h"

#include "core/wire_time_stamp.h"

namespace lease {

core::OrderedJson PaymentModelMapper::toSupabaseJson(const PaymentModel &model)
{
    core::OrderedJson json = model.toJson();
    // Set last so that the wire form wins over any value toJson wrote under this key.
    json["updated_at"] = core::wireTimeStamp(model.updatedAt);
    return json;
}

store::Payment PaymentModelMapper::toStoreModel(const PaymentModel &model, const core::Clock &clock)
{
    store::Payment row;
    row.paymentId = model.paymentId;
    row.agreementId = model.agreementId;
    row.actualPayedDate = model.actualPayedDate;
    row.paidAmount = model.paidAmount;
    row.paidForCycle = model.paidForCycle;
    row.userId = model.userId;
    row.propertyId = model.propertyId;
    // Because model.updatedAt is not used here, reading a row and writing it back unchanged still
    // gives it a new time.
    row.updatedAt = clock.now();
    row.createdBy = model.createdBy;
    row.allocationJson = model.allocationJson;
    row.paymentKind = model.paymentKind;
    return row;
}

PaymentModel StorePaymentMapper::toModel(const store::Payment &row)
{
    PaymentModel model;
    model.paymentId = row.paymentId;
    model.agreementId = row.agreementId;
    model.actualPayedDate = row.actualPayedDate;
    model.paidAmount = row.paidAmount;
    model.paidForCycle = row.paidForCycle;
    model.userId = row.userId;
    model.propertyId = row.propertyId;
    model.updatedAt = row.updatedAt;
    model.createdBy = row.createdBy;
    model.allocationJson = row.allocationJson;
    model.paymentKind = row.paymentKind;
    return model;
}

} // namespace lease
