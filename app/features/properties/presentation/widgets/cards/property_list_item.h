#pragma once

#include "features/properties/presentation/widgets/cards/property_tile_inputs.h"

#include <functional>
#include <optional>

namespace properties {

class PropertyTile;

// A catalogue row as its card: what the row says about lease, tenant and occupancy, and where the
// card's taps lead.
class PropertyListItem {
public:
    struct Callbacks {
        std::function<void(const PropertyModel &)> onNavigate, onDelete;
        // The room workspace at tab 0 (asset), 1 (tenant), 2 (lease) or 3 (ledger); whether the
        // row has an active lease of its own.
        std::function<void(const PropertyModel &, bool hasLeaseBundle, int tab)> onOpenTab;
    };

    // Stored level text ("ROOM" reads as a room); none for any other text.
    static std::optional<core::PropertyType> propertyTypeOf(const std::optional<QString> &stored);
    // "First Last", trimmed; a missing last name leaves no trailing blank.
    static QString formatTenantName(const QString &firstName, const std::optional<QString> &lastName);
    static char32_t typeIcon(std::optional<core::PropertyType> type);
    static PropertyTileInputs inputs(const pms::PropertyCatalogueReadRow &row, bool hasAccess,
        std::vector<PropertyModel> hierarchy, const Callbacks &callbacks);
    static PropertyTile *create(const pms::PropertyCatalogueReadRow &row, bool hasAccess,
        std::vector<PropertyModel> hierarchy, const Callbacks &callbacks, PropertyTileLook look,
        QWidget *parent = nullptr);
};

} // namespace properties
