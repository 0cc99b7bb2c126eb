/*
 * Turns a stored property row into the model, the reverse of PropertyModelMapper::toStoreModel.
 * Fields are copied as they are, absent ones included; only the level and the owners change their
 * type on the way.
 */
#include "features/properties/data/models/store_property_mapper.h"

namespace properties {

PropertyModel StorePropertyMapper::toModel(const store::Property &row)
{
    PropertyModel model;
    model.propertyId = row.propertyId;
    model.userId = row.userId;
    model.propertyName = row.propertyName;
    model.propertyArea = row.propertyArea;
    model.bedroomCount = row.bedroomCount;
    model.bathroomCount = row.bathroomCount;
    model.propertyAddress = row.propertyAddress;
    model.propertyCondition = row.propertyCondition;
    model.listingPurpose = row.listingPurpose;
    model.listingPrice = row.listingPrice;
    model.listingCurrencyCode = row.listingCurrencyCode;
    model.rentPeriod = row.rentPeriod;
    model.isPubliclyListed = row.isPubliclyListed;
    model.rentalTermsJson = row.rentalTermsJson;
    model.parentId = row.parentId;
    // The local level wins over the one kept from the server, which serves only when the local one
    // is absent. With neither, the model's propertyType is left unset.
    if (const std::optional<core::PropertyType> level
        = row.propertyType ? row.propertyType : row.serverHierarchyType)
        model.propertyType = core::enumName(*level);
    model.marketPropertyType = row.marketPropertyType;
    // An absent list stays absent and an empty list stays empty, so a round trip through the store
    // keeps the difference.
    if (row.owners) {
        std::vector<PropertyOwner> owners;
        owners.reserve(row.owners->size());
        for (const store::PropertyOwner &owner : *row.owners)
            owners.push_back(
                {owner.id, owner.name, owner.email, owner.phone, owner.ownershipPercentage, owner.isPrimary});
        model.owners = std::move(owners);
    }
    model.propertyPictureUrls = row.propertyPictureUrls;
    model.updatedAt = row.updatedAt;
    model.createdBy = row.createdBy;
    return model;
}

} // namespace properties
