/*
 * Reads a contract from a JSON object, writes it back, makes changed copies and creates the blank
 * contract of a new lease. Reading accepts two names for the property level, while writing uses
 * one of them, so a contract read from either form can be read again after toJson. The start date
 * is the one field whose absence stops the read. The rental terms pass through as text and are not
 * decoded here.
 */
#include "features/lease/models/contract_model.h"

#include "features/properties/domain/entities/property.h"

namespace lease {

ContractModel ContractModel::fromJson(const core::OrderedJson &json, const core::DateReader &parseDate)
{
    const core::JsonMapReader reader(json);
    ContractModel model;
    model.contractId = reader.text("contract_id");
    model.userId = reader.text("user_id");
    model.tenantId = reader.text("tenant_id");
    model.propertyId = reader.text("property_id");
    // property_type is consulted only when the reader finds no hierarchy_type, so the latter wins
    // if both are there. With neither, propertyType keeps its default.
    const core::OrderedJson *level = reader.value("hierarchy_type");
    if (!level)
        level = reader.value("property_type");
    if (level)
        model.propertyType = core::propertyTypeFromStoredValue(core::jsonTextForm(*level));
    // contractStartDate is not optional, so there is no empty state to fall back on. The
    // dereference below relies on failType throwing instead of returning.
    const std::optional<core::DateTime> start = reader.date("contract_start_date", parseDate);
    if (!start)
        reader.failType("contract_start_date", "date text");
    model.contractStartDate = *start;
    // A missing flag reads as false, the same value freshLeaseContract sets.
    model.isDurationPreferred = reader.boolean("duration_preferred").value_or(false);
    model.contractEndDate = reader.date("contract_end_date", parseDate);
    model.contractEndedOn = reader.date("contract_ended_on", parseDate);
    model.createdBy = reader.text("created_by");
    model.updatedAt = reader.date("updated_at", parseDate);
    model.governmentContractUrl = reader.text("government_contract_url");
    model.rentalTermsJson = reader.text("rental_terms_json");
    return model;
}

core::OrderedJson ContractModel::toJson() const
{
    using core::toJson;
    using properties::toJson;
    core::OrderedJson json = core::OrderedJson::object();
    json["contract_id"] = toJson(contractId);
    json["user_id"] = toJson(userId);
    json["tenant_id"] = toJson(tenantId);
    json["property_id"] = toJson(propertyId);
    // A level that was read from hierarchy_type is written under this name, where fromJson finds
    // it as its second choice.
    json["property_type"] = toJson(propertyType);
    // Being a plain value, the start date is turned into ISO 8601 text here, unlike the optional
    // dates below, which go to toJson directly.
    json["contract_start_date"] = toJson(contractStartDate.toIso8601String());
    json["duration_preferred"] = isDurationPreferred;
    json["contract_end_date"] = toJson(contractEndDate);
    json["contract_ended_on"] = toJson(contractEndedOn);
    json["created_by"] = toJson(createdBy);
    json["updated_at"] = toJson(updatedAt);
    json["government_contract_url"] = toJson(governmentContractUrl);
    json["rental_terms_json"] = toJson(rentalTermsJson);
    return json;
}

// Starting from a full copy keeps the fields that have no change member. The start date and the
// duration flag are plain values and so are dereferenced; a flag set to false still counts as a
// change and overrides a stored true.
ContractModel ContractModel::copyWith(const Changes &changes) const
{
    ContractModel copy = *this;
    if (changes.contractId)
        copy.contractId = changes.contractId;
    if (changes.userId)
        copy.userId = changes.userId;
    if (changes.propertyId)
        copy.propertyId = changes.propertyId;
    if (changes.contractStartDate)
        copy.contractStartDate = *changes.contractStartDate;
    if (changes.isDurationPreferred)
        copy.isDurationPreferred = *changes.isDurationPreferred;
    if (changes.contractEndDate)
        copy.contractEndDate = changes.contractEndDate;
    if (changes.contractEndedOn)
        copy.contractEndedOn = changes.contractEndedOn;
    if (changes.createdBy)
        copy.createdBy = changes.createdBy;
    if (changes.updatedAt)
        copy.updatedAt = changes.updatedAt;
    if (changes.governmentContractUrl)
        copy.governmentContractUrl = changes.governmentContractUrl;
    if (changes.rentalTermsJson)
        copy.rentalTermsJson = changes.rentalTermsJson;
    return copy;
}

ContractModel freshLeaseContract(const core::DateTime &now)
{
    ContractModel contract;
    contract.contractStartDate = now;
    contract.isDurationPreferred = false;
    return contract;
}

} // namespace lease
