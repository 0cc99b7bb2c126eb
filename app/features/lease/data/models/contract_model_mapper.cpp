/*
 * Carries contracts between the model, the local store row and the backend JSON. Most of the work
 * is plain copying, but the level has two columns in the store and a different key on the backend.
 * Reading a row fills gaps with defaults, so a model read and written back can hold more than the
 * original row did.
 */
#include "features/lease/data/models/contract_model_mapper.h"

#include "core/wire_time_stamp.h"
#include "features/properties/domain/entities/property.h"

namespace lease {

core::OrderedJson ContractModelMapper::toSupabaseJson(const ContractModel &model)
{
    // The backend names the level hierarchy_type, in the place where toJson has property_type.
    const core::OrderedJson local = model.toJson();
    // A new object is built because OrderedJson keeps insertion order: adding the renamed key to
    // the existing object would put it at the end.
    core::OrderedJson json = core::OrderedJson::object();
    for (const auto &[key, value] : local.items()) {
        if (key == "property_type")
            json["hierarchy_type"] = value;
        else
            json[key] = value;
    }
    json["updated_at"] = core::wireTimeStamp(model.updatedAt);
    return json;
}

store::Contract ContractModelMapper::toStoreModel(const ContractModel &model, const core::Clock &clock)
{
    store::Contract row;
    row.contractId = model.contractId;
    row.userId = model.userId;
    row.tenantId = model.tenantId;
    row.propertyId = model.propertyId;
    row.propertyType = model.propertyType;
    // With both columns set alike, toModel gets the same level back whichever one it uses.
    row.serverHierarchyType = model.propertyType;
    row.contractStartDate = model.contractStartDate;
    row.isDurationPreferred = model.isDurationPreferred;
    row.contractEndDate = model.contractEndDate;
    row.contractEndedOn = model.contractEndedOn;
    row.createdBy = model.createdBy;
    row.updatedAt = clock.now();
    row.governmentContractUrl = model.governmentContractUrl;
    row.rentalTermsJson = model.rentalTermsJson;
    return row;
}

ContractModel StoreContractMapper::toModel(const store::Contract &row, const core::Clock &clock)
{
    ContractModel model;
    model.contractId = row.contractId;
    model.userId = row.userId;
    model.tenantId = row.tenantId;
    model.propertyId = row.propertyId;
    model.propertyType = row.propertyType ? row.propertyType : row.serverHierarchyType;
    model.contractStartDate = row.contractStartDate ? *row.contractStartDate : clock.now();
    model.isDurationPreferred = row.isDurationPreferred.value_or(false);
    model.contractEndDate = row.contractEndDate;
    model.contractEndedOn = row.contractEndedOn;
    model.createdBy = row.createdBy;
    model.updatedAt = row.updatedAt;
    model.governmentContractUrl = row.governmentContractUrl;
    model.rentalTermsJson = row.rentalTermsJson;
    return model;
}

} // namespace lease
