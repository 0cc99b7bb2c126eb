#pragma once

#include "store/entity_schema.h"
#include "store/models/user_property_access.h"

namespace store {

const EntitySchema<UserPropertyAccess> &entitySchema(std::type_identity<UserPropertyAccess>);

// The backend merges a repeated grant into the existing row by its "id".
class UserPropertyAccessAdapter final : public SchemaAdapter<UserPropertyAccess> {
public:
    UserPropertyAccessAdapter() : SchemaAdapter(schemaOf<UserPropertyAccess>()) { }

    // A backend row without an id gets the grant's default one.
    UserPropertyAccess fromSupabase(const nlohmann::ordered_json &row) const override;
};

} // namespace store
