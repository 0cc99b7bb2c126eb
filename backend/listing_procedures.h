#pragma once

#include "backend_context.h"

namespace backend {

// publish_property_listing_v2 and unpublish_property_listing: the only writes of
// public_property_listings, for the property's landlord or a manager the landlord granted it to.
void registerListingProcedures(HandlerRegistry &registry);

} // namespace backend
