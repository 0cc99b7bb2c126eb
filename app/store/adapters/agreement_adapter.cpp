/*
 * Describes how an Agreement is stored locally and remotely, as one table of columns that the
 * generic schema code works from. Each column ties a model member to its field name, its column
 * name and its value kind. The parent entry links contract_id to Contract.
 */
#include "store/adapters/agreement_adapter.h"

namespace store {

const EntitySchema<Agreement> &entitySchema(std::type_identity<Agreement>)
{
    using K = ValueKind;
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    // keyField takes the model's field name, agreementId, while parents takes the column name,
    // contract_id.
    static const EntitySchema<Agreement> schema({
        .entityName = QStringLiteral("Agreement"),
        .remoteTable = QStringLiteral("lease_agreements"),
        .keyField = QStringLiteral("agreementId"),
        .parents = {{QStringLiteral("contract_id"), QStringLiteral("Contract")}},
        .columns = {
            column<&Agreement::agreementId>("agreementId", "agreement_id", K::text),
            column<&Agreement::contractId>("contractId", "contract_id", K::text),
            column<&Agreement::paymentCycle>("paymentCycle", "payment_cycle", K::wholeNumber),
            column<&Agreement::rentPrice>("rentPrice", "rent_price", K::floatingNumber),
            column<&Agreement::userId>("userId", "user_id", K::text),
            column<&Agreement::propertyId>("propertyId", "property_id", K::text),
            column<&Agreement::createdBy>("createdBy", "created_by", K::text),
            column<&Agreement::termsHistoryJson>("termsHistoryJson", "terms_history_json", K::text),
            column<&Agreement::updatedAt, codec::UpdatedAt>("updatedAt", "updated_at", K::timeStamp),
        },
    });
    return schema;
}

} // namespace store
