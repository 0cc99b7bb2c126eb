/*
 * Binds PropertyLog to its schema, from which the generic SchemaAdapter base takes the table and
 * column mapping.
 */
#pragma once

#include "store/entity_schema.h"
#include "store/models/property_log.h"

namespace store {

const EntitySchema<PropertyLog> &entitySchema(std::type_identity<PropertyLog>);

class PropertyLogAdapter final : public SchemaAdapter<PropertyLog> {
public:
    PropertyLogAdapter() : SchemaAdapter(schemaOf<PropertyLog>()) { }
};

} // namespace store
