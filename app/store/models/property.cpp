/*
 * Builds a changed copy of a stored property: the current values come first, the requested changes
 * are laid over them, and the two hierarchy kinds are settled last so that they leave equal.
 */
#include "store/models/property.h"

namespace store {

Property Property::copyWith(std::optional<core::DateTime> newUpdatedAt, const Changes &changes) const
{
    Property copy = *this;
    copy.primaryKey.reset();
    copy.updatedAt = newUpdatedAt;

    if (changes.propertyName)
        copy.propertyName = *changes.propertyName;
    if (changes.parentId)
        copy.parentId = changes.parentId;
    if (changes.propertyArea)
        copy.propertyArea = changes.propertyArea;
    if (changes.bedroomCount)
        copy.bedroomCount = changes.bedroomCount;
    if (changes.bathroomCount)
        copy.bathroomCount = changes.bathroomCount;
    if (changes.isPubliclyListed)
        copy.isPubliclyListed = *changes.isPubliclyListed;
    if (changes.rentalTermsJson)
        copy.rentalTermsJson = changes.rentalTermsJson;

    // The test sees only the outer optional and the dereference assigns the inner one, so a
    // listingPrice set to an empty inner value passes the test and empties the field.
    if (changes.marketPropertyType)
        copy.marketPropertyType = *changes.marketPropertyType;
    if (changes.propertyCondition)
        copy.propertyCondition = *changes.propertyCondition;
    if (changes.listingPurpose)
        copy.listingPurpose = *changes.listingPurpose;
    if (changes.listingPrice)
        copy.listingPrice = *changes.listingPrice;
    if (changes.listingCurrencyCode)
        copy.listingCurrencyCode = *changes.listingCurrencyCode;
    if (changes.rentPeriod)
        copy.rentPeriod = *changes.rentPeriod;

    // The first kind that is set wins: the change, then propertyType, then serverHierarchyType.
    // With only serverHierarchyType holding site, both fields of the copy become site.
    const std::optional<core::PropertyType> kind
        = changes.propertyType ? changes.propertyType : (propertyType ? propertyType : serverHierarchyType);
    copy.propertyType = kind;
    copy.serverHierarchyType = kind;
    return copy;
}

} // namespace store
