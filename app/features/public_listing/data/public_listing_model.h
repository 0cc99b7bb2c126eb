#pragma once

#include "features/public_listing/domain/public_listing.h"

namespace public_listing {

// A backend row of "public_property_listings", read tolerantly: texts take the text form of any
// value, missing or null keys their defaults; a boolean, number or list key of another kind
// throws core::JsonReadError.
struct PublicListingModel : PublicListing {
    static PublicListingModel fromJson(const core::OrderedJson &row);
};

PublicListingHierarchyItem publicListingHierarchyItemFromJson(const core::OrderedJson &element);

// A procedure's answer as the listing object: an object, or a list whose first element is one.
// Anything else throws core::JsonReadError "Unexpected public listing response.".
core::OrderedJson publicListingAnswerObject(const core::OrderedJson &answer);

} // namespace public_listing
