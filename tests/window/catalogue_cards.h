#pragma once

// The catalogue's cards as a user finds them in the window: by the name they show.

#include "features/properties/presentation/widgets/cards/property_popup_menu.h"
#include "features/properties/presentation/widgets/cards/property_tile.h"
#include "features/properties/presentation/widgets/catalogue/property_tile_grid.h"

#include <QAbstractButton>
#include <QTest>

#include <vector>

namespace cataloguecards {

// The cards shown now, in the order of the level.
inline std::vector<properties::PropertyTile *> shown(QWidget &root)
{
    std::vector<properties::PropertyTile *> tiles;
    for (auto *grid : root.findChildren<catalogue::PropertyTileGrid *>(QStringLiteral("catalogueGrid"))) {
        if (!grid->isVisible())
            continue;
        for (QWidget *card : grid->cards())
            if (auto *tile = card->findChild<properties::PropertyTile *>(QStringLiteral("catalogueTile"));
                tile && tile->isVisible())
                tiles.push_back(tile);
    }
    return tiles;
}

inline QStringList names(QWidget &root)
{
    QStringList list;
    for (auto *tile : shown(root))
        list << tile->accessibleName();
    return list;
}

inline properties::PropertyTile *named(QWidget &root, const QString &name)
{
    for (auto *tile : shown(root))
        if (tile->accessibleName() == name)
            return tile;
    return nullptr;
}

// Clicks the card's main action.
inline bool click(QWidget &root, const QString &name)
{
    properties::PropertyTile *tile = named(root, name);
    if (!tile)
        return false;
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(tile->width() / 2, tile->height() / 3));
    return true;
}

// Opens the card's menu and chooses the entry whose name holds `label`.
inline bool choose(QWidget &root, const QString &name, const QString &label)
{
    properties::PropertyTile *tile = named(root, name);
    if (!tile)
        return false;
    auto *menu = tile->findChild<properties::PropertyPopupMenu *>(QStringLiteral("propertyMenu"));
    if (!menu || !menu->trigger())
        return false;
    QTest::mouseClick(menu->trigger(), Qt::LeftButton);
    QCoreApplication::processEvents();
    auto *panel = menu->menu()->panel(QStringLiteral("popup"));
    if (!panel)
        return false;
    for (QAbstractButton *row : panel->rows()) {
        if (row->accessibleName().contains(label)) {
            QTest::mouseClick(row, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

} // namespace cataloguecards
