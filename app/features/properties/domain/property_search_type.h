/*
 * Pairs each property search field with its text name for core's enumeration support; the names
 * stand in the same order as the enumerators.
 */
#pragma once

#include "core/enums.h"

// The field a property search looks in.
enum class PropertySearchType {
    all,
    propertyName,
    tenantName,
    ownerName,
    propertyArea,
    bedroomCount,
    bathroomCount,
};

template<>
struct core::EnumInfo<PropertySearchType> {
    static constexpr const char *typeName = "PropertySearchType";
    static constexpr std::array names {
        "all", "propertyName", "tenantName", "ownerName", "propertyArea", "bedroomCount", "bathroomCount"};
};
