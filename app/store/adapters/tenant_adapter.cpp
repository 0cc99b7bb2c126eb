/*
 * Declares how a Tenant maps to its local table and to the backend's tenants table, keyed by
 * tenantId. The schema is plain data for the generic adapter; only updatedAt names a codec of its
 * own.
 */
#include "store/adapters/tenant_adapter.h"

namespace store {

const EntitySchema<Tenant> &entitySchema(std::type_identity<Tenant>)
{
    using K = ValueKind;
    // Created once, on the first call, and shared by later callers through the reference. The
    // fileColumns entries are column names, not member names, so renaming either of those columns
    // below means changing it there as well.
    static const EntitySchema<Tenant> schema({
        .entityName = QStringLiteral("Tenant"),
        .remoteTable = QStringLiteral("tenants"),
        .keyField = QStringLiteral("tenantId"),
        .fileColumns = {QStringLiteral("tenant_picture_url"), QStringLiteral("tenant_id_url")},
        .columns = {
            column<&Tenant::tenantId>("tenantId", "tenant_id", K::text),
            column<&Tenant::userId>("userId", "user_id", K::text),
            column<&Tenant::tenantFirstName>("tenantFirstName", "tenant_first_name", K::text),
            column<&Tenant::tenantLastName>("tenantLastName", "tenant_last_name", K::text),
            column<&Tenant::businessName>("businessName", "business_name", K::text),
            column<&Tenant::tenantPhone>("tenantPhone", "tenant_phone", K::text),
            column<&Tenant::tenantPictureUrl>("tenantPictureUrl", "tenant_picture_url", K::text),
            column<&Tenant::tenantIdUrl>("tenantIdUrl", "tenant_id_url", K::text),
            column<&Tenant::propertyId>("propertyId", "property_id", K::text),
            column<&Tenant::createdBy>("createdBy", "created_by", K::text),
            column<&Tenant::updatedAt, codec::UpdatedAt>("updatedAt", "updated_at", K::timeStamp),
        },
    });
    return schema;
}

} // namespace store
