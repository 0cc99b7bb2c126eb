/*
 * Builds the card of one catalogue row and puts it inside a selectable item. makeTile() translates
 * the level's actions into the callbacks the tile expects, binding the access flag or the row's
 * property where the tile's callback does not carry it. The constructor hands the finished tile to
 * the base class and then picks it up again as m_tile.
 */
#include "features/properties/presentation/widgets/catalogue/catalogue_read_card.h"

#include "features/properties/presentation/widgets/cards/property_list_item.h"
#include "features/properties/presentation/widgets/cards/property_tile.h"

namespace catalogue {

namespace {

properties::PropertyTile *makeTile(const pms::PropertyCatalogueReadRow &row,
    std::vector<properties::PropertyModel> hierarchy, bool hasAccess,
    const CatalogueReadCard::Actions &actions, properties::PropertyTileLook look)
{
    // Without a loaded hierarchy the row's property stands alone, so the chain passed on has at
    // least one entry.
    if (hierarchy.empty())
        hierarchy.push_back(row.property);
    properties::PropertyListItem::Callbacks callbacks;
    callbacks.onNavigate = actions.onPropertyTap;
    // Wrapped only when set: a lambda around an empty function would itself count as set, and
    // calling it would throw std::bad_function_call.
    if (actions.onDelete)
        callbacks.onDelete = [remove = actions.onDelete, hasAccess](
                                 const properties::PropertyModel &property) { remove(property, hasAccess); };
    if (actions.onNavigateTab)
        callbacks.onOpenTab
            = [open = actions.onNavigateTab, hasAccess](const properties::PropertyModel &property,
                  bool bundle, int tab) { open(property, bundle, tab, hasAccess); };
    properties::PropertyTileInputs inputs
        = properties::PropertyListItem::inputs(row, hasAccess, std::move(hierarchy), callbacks);
    // The property is captured by value, as the callback can run long after the row reference has
    // gone.
    if (actions.onEdit)
        inputs.onEdit = [edit = actions.onEdit, property = row.property] { edit(property); };
    inputs.isPermanentAccount = actions.isPermanentAccount;
    if (actions.onPublicListing)
        inputs.onPublicListing
            = [listing = actions.onPublicListing, property = row.property] { listing(property); };
    auto *tile = new properties::PropertyTile(std::move(inputs), look);
    tile->setObjectName(QStringLiteral("catalogueTile"));
    return tile;
}

} // namespace

CatalogueReadCard::CatalogueReadCard(core::BulkSelectionController *selection,
    const pms::PropertyCatalogueReadRow &row, std::vector<properties::PropertyModel> hierarchy,
    bool hasAccess, const Actions &actions, properties::PropertyTileLook look, QWidget *parent)
    : core::BulkSelectionItem(selection, row.property.propertyId.value_or(QString()),
        makeTile(row, std::move(hierarchy), hasAccess, actions, look), hasAccess, parent)
{
    // The tile is made while the base is being initialised, before m_tile exists, so it is fetched
    // back here. The cast relies on makeTile() returning a PropertyTile.
    m_tile = static_cast<properties::PropertyTile *>(child());
    setObjectName(QStringLiteral("catalogueReadCard"));
    // Focus given to the card lands on the tile. tabStopsIn() skips widgets with a focus proxy, so
    // the card adds no second stop.
    setFocusProxy(m_tile);
}

} // namespace catalogue
