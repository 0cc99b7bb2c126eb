/*
 * Reads an agreement from a JSON object, writes it back and makes changed copies. fromJson and
 * toJson use the same nine keys, so a written agreement can be read again; a new field has to be
 * added to both, and to copyWith if it may change. The terms history passes through as plain text
 * and is not decoded here.
 */
#include "features/lease/models/agreement_model.h"

#include "features/properties/domain/entities/property.h"

namespace lease {

// The given date reader is used for updated_at, the one date in the row.
AgreementModel AgreementModel::fromJson(const core::OrderedJson &json, const core::DateReader &parseDate)
{
    const core::JsonMapReader reader(json);
    AgreementModel model;
    model.agreementId = reader.text("agreement_id");
    model.contractId = reader.text("contract_id");
    model.paymentCycle = reader.integer("payment_cycle");
    model.rentPrice = reader.numberOrNumericText("rent_price");
    model.userId = reader.text("user_id");
    model.propertyId = reader.text("property_id");
    model.updatedAt = reader.date("updated_at", parseDate);
    model.createdBy = reader.text("created_by");
    model.termsHistoryJson = reader.text("terms_history_json");
    return model;
}

core::OrderedJson AgreementModel::toJson() const
{
    using core::toJson;
    using properties::toJson;
    core::OrderedJson json = core::OrderedJson::object();
    json["agreement_id"] = toJson(agreementId);
    json["contract_id"] = toJson(contractId);
    // An empty cycle is written as an explicit null, so the key is present either way.
    json["payment_cycle"] = paymentCycle ? core::OrderedJson(*paymentCycle) : core::OrderedJson(nullptr);
    json["rent_price"] = toJson(rentPrice);
    json["user_id"] = toJson(userId);
    json["property_id"] = toJson(propertyId);
    json["updated_at"] = toJson(updatedAt);
    json["created_by"] = toJson(createdBy);
    json["terms_history_json"] = toJson(termsHistoryJson);
    return json;
}

// Presence decides, not the value: a rentPrice of 0 replaces the old rent, while an empty member
// leaves it. A field therefore cannot be emptied through a copy.
AgreementModel AgreementModel::copyWith(const Changes &changes) const
{
    AgreementModel copy = *this;
    if (changes.agreementId)
        copy.agreementId = changes.agreementId;
    if (changes.contractId)
        copy.contractId = changes.contractId;
    if (changes.paymentCycle)
        copy.paymentCycle = changes.paymentCycle;
    if (changes.rentPrice)
        copy.rentPrice = changes.rentPrice;
    if (changes.userId)
        copy.userId = changes.userId;
    if (changes.propertyId)
        copy.propertyId = changes.propertyId;
    if (changes.updatedAt)
        copy.updatedAt = changes.updatedAt;
    if (changes.createdBy)
        copy.createdBy = changes.createdBy;
    if (changes.termsHistoryJson)
        copy.termsHistoryJson = changes.termsHistoryJson;
    return copy;
}

} // namespace lease
