/*
 * Binds the Agreement schema to the generic SchemaAdapter, so the adapter needs no conversion code
 * of its own.
 */
#pragma once

#include "store/entity_schema.h"
#include "store/models/agreement.h"

namespace store {

const EntitySchema<Agreement> &entitySchema(std::type_identity<Agreement>);

class AgreementAdapter final : public SchemaAdapter<Agreement> {
public:
    AgreementAdapter() : SchemaAdapter(schemaOf<Agreement>()) { }
};

} // namespace store
