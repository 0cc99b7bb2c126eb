/*
 * Turns one catalogue row into the values and callbacks a property tile shows and runs. The work
 * is done in inputs, which derives the lease, tenant and occupancy flags from the row and binds
 * the caller's callbacks to a copy of the property; create wraps the result in a tile. Nothing is
 * kept between calls.
 */
#include "features/properties/presentation/widgets/cards/property_list_item.h"

#include "features/properties/presentation/widgets/cards/property_tile.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"

namespace properties {

// Compares the whole lower-cased text with each level's name. It is not trimmed, so "ROOM" matches
// while "room " gives none.
std::optional<core::PropertyType> PropertyListItem::propertyTypeOf(const std::optional<QString> &stored)
{
    if (!stored)
        return std::nullopt;
    const QString text = stored->toLower();
    for (core::PropertyType type : {core::PropertyType::site, core::PropertyType::building,
             core::PropertyType::floor, core::PropertyType::room})
        if (text == core::enumName(type))
            return type;
    return std::nullopt;
}

QString PropertyListItem::formatTenantName(const QString &firstName, const std::optional<QString> &lastName)
{
    return (firstName + QLatin1Char(' ') + lastName.value_or(QString())).trimmed();
}

char32_t PropertyListItem::typeIcon(std::optional<core::PropertyType> type)
{
    return TileIcon::ofLevel(type, TileIcon::cottage);
}

// Takes the hierarchy by value and moves it on, so a caller that is done with its list can move it
// in without a copy.
PropertyTileInputs PropertyListItem::inputs(const pms::PropertyCatalogueReadRow &row, bool hasAccess,
    std::vector<PropertyModel> hierarchy, const Callbacks &callbacks)
{
    PropertyTileInputs in;
    in.property = row.property;
    in.row = row;
    // A contract alone is not enough to count as rented; its agreement must be in the row too.
    const bool bundle = row.contract.has_value() && row.agreement.has_value();
    in.hasActiveLease = bundle;
    in.hasTenant = row.tenant.has_value() || row.directTenantCount >= 1;
    // Rented, occupied and vacant exclude one another, but all three can be false. No bundle with
    // 2 active contracts in the subtree means occupied; no bundle, 0 contracts and one direct
    // tenant means none of them.
    in.isOccupied = !bundle && row.subtreeActiveContracts > 0;
    in.isVacant = !bundle && !in.isOccupied && !in.hasTenant;
    in.isRented = bundle;
    // The menu edits the lease of an active contract on this property, agreed or not.
    in.hasLease = row.contract.has_value();
    if (row.tenant) {
        in.tenantName = formatTenantName(row.tenant->tenantFirstName, row.tenant->tenantLastName);
        in.leaseTenantName = in.tenantName;
    }
    in.propertyType = propertyTypeOf(row.property.propertyType);
    in.typeIcon = typeIcon(in.propertyType);
    in.activeTenant = row.tenant;
    in.hasAccess = hasAccess;
    in.hierarchy = std::move(hierarchy);
    // The callbacks capture this copy, so they stay valid after the caller's row is gone.
    const PropertyModel property = row.property;
    // A callback the caller left empty stays empty here, since the tile tests for that to choose
    // its fallbacks.
    if (callbacks.onNavigate)
        in.onNavigate = [cb = callbacks.onNavigate, property] { cb(property); };
    if (callbacks.onDelete)
        in.onDelete = [cb = callbacks.onDelete, property] { cb(property); };
    if (callbacks.onOpenTab) {
        // Builds one callback for each tab index. The bundle flag is fixed now, so a later change
        // of lease needs new inputs.
        const auto tab = [cb = callbacks.onOpenTab, property, bundle](int index) {
            return [cb, property, bundle, index] { cb(property, bundle, index); };
        };
        in.onOpenDetails = tab(0);
        in.onOpenTenant = tab(1);
        in.onOpenLease = tab(2);
        in.onOpenLedger = tab(3);
    }
    return in;
}

PropertyTile *PropertyListItem::create(const pms::PropertyCatalogueReadRow &row, bool hasAccess,
    std::vector<PropertyModel> hierarchy, const Callbacks &callbacks, PropertyTileLook look, QWidget *parent)
{
    return new PropertyTile(inputs(row, hasAccess, std::move(hierarchy), callbacks), look, parent);
}

} // namespace properties
