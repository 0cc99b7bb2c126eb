#pragma once

#include "store/entity_schema.h"
#include "store/models/property.h"

namespace store {

const EntitySchema<Property> &entitySchema(std::type_identity<Property>);

// Locally "property_type" holds the hierarchy kind and "market_property_type" the market type; on
// the backend "hierarchy_type" holds the hierarchy kind and "property_type" the market type.
class PropertyAdapter final : public SchemaAdapter<Property> {
public:
    PropertyAdapter() : SchemaAdapter(schemaOf<Property>()) { }
};

} // namespace store
