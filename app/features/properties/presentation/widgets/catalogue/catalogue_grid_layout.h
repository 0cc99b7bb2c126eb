#pragma once

#include "core/appearance.h"
#include "core/enums.h"
#include "read_model/rows/pms_property_catalogue_row.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace catalogue {

// The fixed size of a catalogue cell; cards are never measured to size a row.
struct CatalogueCell {
    int height = 0;
    int maxWidth = 0;
    bool operator==(const CatalogueCell &) const = default;
};

// A group of search or filter results under one parent: "parent_<id>", or "root_General" for rows
// without a parent.
struct CatalogueSection {
    QString key;
    std::vector<int> rows; // positions in the loaded items, in catalogue order
    std::vector<properties::PropertyModel> ancestors; // top-level property first, the parent last
};

namespace CatalogueGridLayout {

constexpr int columnSpacing = 12;
constexpr int rowSpacing(bool wide)
{
    return wide ? 12 : 8;
}

// Stored level text compared case-insensitively; none for any other text.
std::optional<core::PropertyType> levelOf(const QString &type);
// The height of the non-classic styles: 336 for floors and rooms only, else 480 at the top, 440 below.
int modernGridHeight(const QStringList &types, bool topLevel);
// A plain level whose first card is of `levelType` and whose cards are of `types`.
CatalogueCell levelCell(core::PropertyCardStyle style, std::optional<core::PropertyType> levelType,
    bool topLevel, const QStringList &types);
// A group of results: at most 300 wide, 236 high in the classic style, else 336 for floors and
// rooms only and 440 otherwise.
CatalogueCell groupedCell(core::PropertyCardStyle style, const QStringList &types);
// The columns that share `width`: the width over (maximum cell width + spacing), rounded up.
int columns(int width, int maxCellWidth);

// Whether a request shows grouped results: a global search or a descendant scope outside the
// unresolved-expenses mode.
bool showsGroupedResults(const pms::PropertyPageRequest &request);

// The groups of the loaded rows: the root group first, then groups under sites, buildings and
// floors (floors in level order), rows in catalogue order inside each.
std::vector<CatalogueSection> groupedSections(const std::vector<pms::PropertyCatalogueReadRow> &items,
    const QHash<QString, std::vector<properties::PropertyModel>> &hierarchies);

} // namespace CatalogueGridLayout

} // namespace catalogue
