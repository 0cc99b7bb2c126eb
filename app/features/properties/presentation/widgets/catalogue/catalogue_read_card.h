#pragma once

#include "core/kit/bulk_selection_item.h"
#include "features/properties/presentation/widgets/cards/property_tile_inputs.h"

#include <functional>
#include <vector>

namespace properties {
class PropertyTile;
} // namespace properties

namespace catalogue {

// The card of one catalogue row: the property's card inside the level's selection, selectable
// only where the user may manage the property. Its delete and workspace actions hand that flag on
// to the level's handlers, which act only with it.
class CatalogueReadCard final : public core::BulkSelectionItem {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const properties::PropertyModel &)> onPropertyTap;
        std::function<void(const properties::PropertyModel &, bool hasAccess)> onDelete;
        // The room workspace at a tab, with whether the row has a lease of its own.
        std::function<void(const properties::PropertyModel &, bool hasLeaseBundle, int tab, bool hasAccess)>
            onNavigateTab;
        // The menu's edit and public listing entries; none leaves them out.
        std::function<void(const properties::PropertyModel &)> onEdit, onPublicListing;
        bool isPermanentAccount = false;
    };

    CatalogueReadCard(core::BulkSelectionController *selection, const pms::PropertyCatalogueReadRow &row,
        std::vector<properties::PropertyModel> hierarchy, bool hasAccess, const Actions &actions,
        properties::PropertyTileLook look, QWidget *parent = nullptr);

    properties::PropertyTile *tile() const { return m_tile; }

private:
    properties::PropertyTile *m_tile;
};

} // namespace catalogue
