/*
 * Binds the Contract schema to the generic SchemaAdapter, so the adapter needs no conversion code
 * itself.
 */
#pragma once

#include "store/entity_schema.h"
#include "store/models/contract.h"

namespace store {

const EntitySchema<Contract> &entitySchema(std::type_identity<Contract>);

class ContractAdapter final : public SchemaAdapter<Contract> {
public:
    ContractAdapter() : SchemaAdapter(schemaOf<Contract>()) { }
};

} // namespace store
