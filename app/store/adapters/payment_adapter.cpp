/*
 * Describes how a Payment is stored locally and remotely, as one table of columns that the generic
 * schema code works from. Its parents are an Agreement and a Property, each found through an id
 * column that is also listed as an ordinary column. No column is renamed or kept local, so the
 * same names serve both sides.
 */
#include "store/adapters/payment_adapter.h"

namespace store {

const EntitySchema<Payment> &entitySchema(std::type_identity<Payment>)
{
    using K = ValueKind;
    // Built once, on the first call. paid_amount may hold a fraction, while paid_for_cycle is a
    // whole number.
    static const EntitySchema<Payment> schema({
        .entityName = QStringLiteral("Payment"),
        .remoteTable = QStringLiteral("lease_payments"),
        .keyField = QStringLiteral("paymentId"),
        .parents = {{QStringLiteral("agreement_id"), QStringLiteral("Agreement")},
            {QStringLiteral("property_id"), QStringLiteral("Property")}},
        .columns = {
            column<&Payment::paymentId>("paymentId", "payment_id", K::text),
            column<&Payment::agreementId>("agreementId", "agreement_id", K::text),
            column<&Payment::actualPayedDate>("actualPayedDate", "actual_payed_date", K::timeStamp),
            column<&Payment::paidAmount>("paidAmount", "paid_amount", K::floatingNumber),
            column<&Payment::paidForCycle>("paidForCycle", "paid_for_cycle", K::wholeNumber),
            column<&Payment::userId>("userId", "user_id", K::text),
            column<&Payment::propertyId>("propertyId", "property_id", K::text),
            column<&Payment::updatedAt, codec::UpdatedAt>("updatedAt", "updated_at", K::timeStamp),
            column<&Payment::createdBy>("createdBy", "created_by", K::text),
            column<&Payment::allocationJson>("allocationJson", "allocation_json", K::text),
            column<&Payment::paymentKind>("paymentKind", "payment_kind", K::text),
        },
    });
    return schema;
}

} // namespace store
