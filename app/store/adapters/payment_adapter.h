/*
 * Binds the Payment schema to the generic SchemaAdapter, so the adapter needs no conversion code
 * itself.
 */
#pragma once

#include "store/entity_schema.h"
#include "store/models/payment.h"

namespace store {

const EntitySchema<Payment> &entitySchema(std::type_identity<Payment>);

class PaymentAdapter final : public SchemaAdapter<Payment> {
public:
    PaymentAdapter() : SchemaAdapter(schemaOf<Payment>()) { }
};

} // namespace store
