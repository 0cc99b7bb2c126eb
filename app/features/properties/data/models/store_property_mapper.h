#pragma once

#include "features/properties/models/property_model.h"
#include "store/models/property.h"

namespace properties {

struct StorePropertyMapper {
    // The level is the name of propertyType, else of serverHierarchyType.
    static PropertyModel toModel(const store::Property &row);
};

} // namespace properties
