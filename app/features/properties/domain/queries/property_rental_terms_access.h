#pragma once

#include "features/lease/domain/entities/rental_policy.h"
#include "features/properties/models/property_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace properties {

// One property's own rental terms over what it would inherit.
struct RentalTermsSnapshot {
    PropertyModel property;
    lease::RentalPolicy inherited;
    lease::RentalPolicy effective;
};

// What the rental terms tab reads and saves; failures are raised with a message for the user.
class PropertyRentalTermsAccess {
public:
    virtual ~PropertyRentalTermsAccess() = default;
    virtual QCoro::Task<RentalTermsSnapshot> load(QString propertyId) = 0;
    // expectedJson: the terms as last loaded; the save is refused when the stored ones changed.
    virtual QCoro::Task<PropertyModel> save(
        QString propertyId, lease::RentalPolicy policy, std::optional<QString> expectedJson)
        = 0;
};

} // namespace properties
