/*
 * Carries agreements between the model, the local store row and the backend JSON. The two store
 * directions copy field by field, so a new field has to be added to both or it is lost on a round
 * trip. Only the update time gets special treatment on the way out.
 */
#include "features/lease/data/models/agreement_model_mapper.h"

#include "core/wire_time_stamp.h"

namespace lease {

core::OrderedJson AgreementModelMapper::toSupabaseJson(const AgreementModel &model)
{
    core::OrderedJson json = model.toJson();
    // Assigned after toJson so that the wire form replaces whatever that wrote under this key.
    json["updated_at"] = core::wireTimeStamp(model.updatedAt);
    return json;
}

store::Agreement AgreementModelMapper::toStoreModel(
    const AgreementModel &model, bool touchUpdatedAt, const core::Clock &clock)
{
    store::Agreement row;
    row.agreementId = model.agreementId;
    row.contractId = model.contractId;
    row.paymentCycle = model.paymentCycle;
    row.rentPrice = model.rentPrice;
    row.userId = model.userId;
    row.propertyId = model.propertyId;
    row.createdBy = model.createdBy;
    row.termsHistoryJson = model.termsHistoryJson;
    // The clock is read only when touching; std::optional gives both branches the same type.
    row.updatedAt = touchUpdatedAt ? std::optional(clock.now()) : model.updatedAt;
    return row;
}

AgreementModel StoreAgreementMapper::toModel(const store::Agreement &row)
{
    AgreementModel model;
    model.agreementId = row.agreementId;
    model.contractId = row.contractId;
    model.paymentCycle = row.paymentCycle;
    model.rentPrice = row.rentPrice;
    model.userId = row.userId;
    model.propertyId = row.propertyId;
    model.updatedAt = row.updatedAt;
    model.createdBy = row.createdBy;
    model.termsHistoryJson = row.termsHistoryJson;
    return model;
}

} // namespace lease
