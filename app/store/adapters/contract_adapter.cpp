/*
 * Describes how a Contract is stored locally and remotely, as one table of columns that the
 * generic schema code works from. A contract hangs below both a Tenant and a Property. Most
 * columns have one name on both sides, but the kind columns do not, and one of them never leaves
 * the local store. After a read, fillHierarchyKinds runs on the model to complete the kinds.
 */
#include "store/adapters/contract_adapter.h"

namespace store {

const EntitySchema<Contract> &entitySchema(std::type_identity<Contract>)
{
    using K = ValueKind;
    // The local property_type travels as the remote hierarchy_type. The local hierarchy_type must
    // therefore stay localOnly, or two members would claim the same remote column. rentalTermsJson
    // stands first in the list, but writeAfter places it behind property_id when writing. Built
    // once, on the first call.
    static const EntitySchema<Contract> schema({
        .entityName = QStringLiteral("Contract"),
        .remoteTable = QStringLiteral("lease_contracts"),
        .keyField = QStringLiteral("contractId"),
        .parents = {{QStringLiteral("tenant_id"), QStringLiteral("Tenant")},
            {QStringLiteral("property_id"), QStringLiteral("Property")}},
        .fileColumns = {QStringLiteral("government_contract_url")},
        .columns = {
            column<&Contract::rentalTermsJson>("rentalTermsJson", "rental_terms_json", K::text)
                .writeAfter("property_id"),
            column<&Contract::contractId>("contractId", "contract_id", K::text),
            column<&Contract::userId>("userId", "user_id", K::text),
            column<&Contract::tenantId>("tenantId", "tenant_id", K::text),
            column<&Contract::propertyId>("propertyId", "property_id", K::text),
            // The two sides name the kind columns differently; the second copy is local only.
            column<&Contract::propertyType>("propertyType", "property_type", K::propertyType)
                .remoteAs("hierarchy_type"),
            column<&Contract::serverHierarchyType>("serverHierarchyType", "hierarchy_type", K::propertyType)
                .localOnly(),
            column<&Contract::contractStartDate>("contractStartDate", "contract_start_date", K::timeStamp),
            column<&Contract::isDurationPreferred>("isDurationPreferred", "is_duration_preferred", K::boolean),
            column<&Contract::contractEndDate>("contractEndDate", "contract_end_date", K::timeStamp),
            column<&Contract::contractEndedOn>("contractEndedOn", "contract_ended_on", K::timeStamp),
            column<&Contract::createdBy>("createdBy", "created_by", K::text),
            column<&Contract::updatedAt, codec::UpdatedAt>("updatedAt", "updated_at", K::timeStamp),
            column<&Contract::governmentContractUrl>(
                "governmentContractUrl", "government_contract_url", K::text),
        },
        .afterRead = [](Contract &model) { model.fillHierarchyKinds(); },
    });
    return schema;
}

} // namespace store
