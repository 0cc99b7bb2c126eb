/*
 * Binds Tenant to its schema, which supplies the mapping that the SchemaAdapter base works from.
 */
#pragma once

#include "store/entity_schema.h"
#include "store/models/tenant.h"

namespace store {

const EntitySchema<Tenant> &entitySchema(std::type_identity<Tenant>);

class TenantAdapter final : public SchemaAdapter<Tenant> {
public:
    TenantAdapter() : SchemaAdapter(schemaOf<Tenant>()) { }
};

} // namespace store
