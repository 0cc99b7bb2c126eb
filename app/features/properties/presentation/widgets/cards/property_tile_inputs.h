#pragma once

#include "core/appearance.h"
#include "core/enums.h"
#include "read_model/rows/pms_property_catalogue_row.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace properties {

// Everything a property card shows and the actions its taps lead to; callbacks take no arguments.
struct PropertyTileInputs {
    PropertyModel property;
    pms::PropertyCatalogueReadRow row;
    std::optional<char32_t> typeIcon;
    std::optional<lease::TenantModel> activeTenant;
    std::optional<core::PropertyType> propertyType;
    bool hasAccess = false;
    bool hasActiveLease = false;
    bool hasTenant = false;
    bool isOccupied = false;
    bool isVacant = false;
    bool isRented = false;
    std::optional<QString> tenantName;
    std::optional<QString> leaseTenantName;
    std::vector<PropertyModel> hierarchy;
    // A permanent account may publish listings.
    bool isPermanentAccount = false;
    // A lease of the loaded lease list stands on this property.
    bool hasLease = false;

    std::function<void()> onNavigate, onDelete, onOpenLease, onOpenLedger;
    std::function<void()> onOpenDetails, onOpenTenant; // optional
    std::function<void()> onEdit; // optional: the menu's edit entry, else the details
    std::function<void()> onPublicListing; // optional: opens the public listing sheet
    std::function<void()> onShowPublishedWithin; // optional: narrows the catalogue below this property
};

// How the settings ask the cards to look.
struct PropertyTileLook {
    core::PropertyCardStyle style = core::PropertyCardStyle::classic;
    bool cardAccents = true;
};

} // namespace properties
