/*
 * Reads a payment from a JSON object, writes it back and makes changed copies. fromJson and toJson
 * share the same eleven keys, so the two must be changed together. The allocation is carried as
 * text without being decoded, and the payment kind is likewise taken as it stands, with no check
 * against known kinds.
 */
#include "features/lease/models/payment_model.h"

#include "features/properties/domain/entities/property.h"

namespace lease {

// Both dates, the payment date and updated_at, go through the same date reader.
PaymentModel PaymentModel::fromJson(const core::OrderedJson &json, const core::DateReader &parseDate)
{
    const core::JsonMapReader reader(json);
    PaymentModel model;
    model.paymentId = reader.text("payment_id");
    model.agreementId = reader.text("agreement_id");
    model.actualPayedDate = reader.date("actual_payed_date", parseDate);
    model.paidAmount = reader.number("paid_amount");
    model.paidForCycle = reader.integer("paid_for_cycle");
    model.userId = reader.text("user_id");
    model.propertyId = reader.text("property_id");
    model.updatedAt = reader.date("updated_at", parseDate);
    model.createdBy = reader.text("created_by");
    // No default is put in for a missing allocation or kind, so an absent value stays distinct
    // from an empty text.
    model.allocationJson = reader.text("allocation_json");
    model.paymentKind = reader.text("payment_kind");
    return model;
}

core::OrderedJson PaymentModel::toJson() const
{
    using core::toJson;
    using properties::toJson;
    core::OrderedJson json = core::OrderedJson::object();
    json["payment_id"] = toJson(paymentId);
    json["agreement_id"] = toJson(agreementId);
    // The key is spelled "payed" in fromJson too; changing it on one side would lose the date on
    // the next read.
    json["actual_payed_date"] = toJson(actualPayedDate);
    json["paid_amount"] = toJson(paidAmount);
    // An empty cycle becomes an explicit null and the key is still written.
    json["paid_for_cycle"] = paidForCycle ? core::OrderedJson(*paidForCycle) : core::OrderedJson(nullptr);
    json["user_id"] = toJson(userId);
    json["property_id"] = toJson(propertyId);
    json["updated_at"] = toJson(updatedAt);
    json["created_by"] = toJson(createdBy);
    json["allocation_json"] = toJson(allocationJson);
    json["payment_kind"] = toJson(paymentKind);
    return json;
}

// A member counts as a change when it is present, whatever its value: a paidAmount of 0 replaces a
// stored 500, while an empty one keeps the 500. No field can be emptied this way.
PaymentModel PaymentModel::copyWith(const Changes &changes) const
{
    PaymentModel copy = *this;
    if (changes.paymentId)
        copy.paymentId = changes.paymentId;
    if (changes.agreementId)
        copy.agreementId = changes.agreementId;
    if (changes.actualPayedDate)
        copy.actualPayedDate = changes.actualPayedDate;
    if (changes.paidAmount)
        copy.paidAmount = changes.paidAmount;
    if (changes.paidForCycle)
        copy.paidForCycle = changes.paidForCycle;
    if (changes.userId)
        copy.userId = changes.userId;
    if (changes.propertyId)
        copy.propertyId = changes.propertyId;
    if (changes.updatedAt)
        copy.updatedAt = changes.updatedAt;
    if (changes.createdBy)
        copy.createdBy = changes.createdBy;
    if (changes.allocationJson)
        copy.allocationJson = changes.allocationJson;
    return copy;
}

} // namespace lease
