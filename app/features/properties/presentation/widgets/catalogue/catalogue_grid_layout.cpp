/*
 * Sizes the grid's cells from the card style, the level and the card types, and splits search
 * results into groups by parent. For the grouping, groupedSections() indexes each known property
 * by id, collects row positions under a key per parent, sorts the keys and then the rows inside
 * each, and gives every group but the root one its chain of ancestors. The functions keep no state
 * between calls. A section stores positions, not rows, so it is only good for the same unchanged
 * items vector it was made from.
 */
#include "features/properties/presentation/widgets/catalogue/catalogue_grid_layout.h"

#include "core/floor_sorting_utils.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace catalogue::CatalogueGridLayout {

namespace {

bool floorsAndRoomsOnly(const QStringList &types)
{
    // The empty check matters: all_of is true for an empty list, which would give a level without
    // cards the low 336 height. One unknown type also makes this false.
    return !types.isEmpty() && std::ranges::all_of(types, [](const QString &type) {
        const auto level = levelOf(type);
        return level == core::PropertyType::floor || level == core::PropertyType::room;
    });
}

// Compares bucket, number and name in turn. The id comes last, so rows alike in all three still
// get a fixed order that does not depend on how they were loaded.
bool rowBefore(const pms::PropertyCatalogueReadRow &a, const pms::PropertyCatalogueReadRow &b)
{
    if (a.sortBucket != b.sortBucket)
        return a.sortBucket < b.sortBucket;
    if (a.sortNumber != b.sortNumber)
        return a.sortNumber < b.sortNumber;
    if (a.sortName != b.sortName)
        return a.sortName < b.sortName;
    return a.property.propertyId.value_or(QString()) < b.property.propertyId.value_or(QString());
}

using Lookup = QHash<QString, properties::PropertyModel>;

// Ranks a group by the level of its parent, the root group first. mid(7) drops the 7 characters of
// "parent_" to get the id. Rooms, parents missing from the lookup and unreadable types share the
// last rank, 4.
int rankOf(const QString &key, const Lookup &lookup)
{
    if (key.startsWith(QLatin1String("root_")))
        return 0;
    const auto found = lookup.constFind(key.mid(7));
    if (found == lookup.constEnd())
        return 4;
    switch (levelOf(found->propertyType.value_or(QString())).value_or(core::PropertyType::room)) {
    case core::PropertyType::site:
        return 1;
    case core::PropertyType::building:
        return 2;
    case core::PropertyType::floor:
        return 3;
    default:
        return 4;
    }
}

// Orders two group keys: rank first, then the order parsed from the parent's name, then the name
// itself. Names that parse to the same order, such as 999 on both sides, are told apart by plain
// text. An unknown parent compares with an empty name.
bool keyBefore(const QString &a, const QString &b, const Lookup &lookup)
{
    const int ra = rankOf(a, lookup), rb = rankOf(b, lookup);
    if (ra != rb)
        return ra < rb;
    if (ra != 0) {
        const auto nameOf = [&](const QString &key) {
            const auto found = lookup.constFind(key.mid(7));
            return found == lookup.constEnd() ? QString() : found->propertyName;
        };
        const QString na = nameOf(a), nb = nameOf(b);
        const qint64 la = core::FloorSortingUtils::parseFloorName(na).order;
        const qint64 lb = core::FloorSortingUtils::parseFloorName(nb).order;
        if ((la != 999 || lb != 999) && la != lb)
            return la < lb;
        return na < nb;
    }
    return a < b;
}

// Prefers a chain already loaded for one of the group's rows and only rebuilds the path from
// parent ids when none of them contains the parent. The result is empty when the parent is not
// known at all.
std::vector<properties::PropertyModel> ancestorsOf(const QString &parentId, const std::vector<int> &rows,
    const std::vector<pms::PropertyCatalogueReadRow> &items,
    const QHash<QString, std::vector<properties::PropertyModel>> &hierarchies, const Lookup &lookup)
{
    for (int index : rows) {
        const auto found
            = hierarchies.constFind(items[std::size_t(index)].property.propertyId.value_or(QString()));
        if (found == hierarchies.constEnd())
            continue;
        const auto &chain = *found;
        // The chain is cut just after the parent: with site, building, floor, room and the floor
        // as parent, i is 2 and the first 3 entries are returned.
        for (std::size_t i = 0; i < chain.size(); ++i)
            if (chain[i].propertyId == parentId)
                return {chain.begin(), chain.begin() + qsizetype(i) + 1};
    }
    // Upwards through what is known, at most 50 steps, so a parent cycle ends.
    std::vector<properties::PropertyModel> chain;
    QString id = parentId;
    for (int step = 0; step < 50 && !id.isEmpty(); ++step) {
        const auto found = lookup.constFind(id);
        if (found == lookup.constEnd())
            break;
        // The walk goes upwards, so each step is put in front; the top-level property ends up
        // first and the parent last.
        chain.insert(chain.begin(), *found);
        // A property without a parent gives an empty id, which ends the loop.
        id = found->parentId.value_or(QString());
    }
    return chain;
}

} // namespace

std::optional<core::PropertyType> levelOf(const QString &type)
{
    const QString text = type.trimmed().toLower();
    for (core::PropertyType level : {core::PropertyType::site, core::PropertyType::building,
             core::PropertyType::floor, core::PropertyType::room})
        if (text == core::enumName(level))
            return level;
    return std::nullopt;
}

int modernGridHeight(const QStringList &types, bool topLevel)
{
    if (floorsAndRoomsOnly(types))
        return 336;
    return topLevel ? 480 : 440;
}

// The top level is decided first and ignores levelType. Below it, buildings get 350 of width and
// the rest 300; non-classic heights come from the types, classic ones from levelType. A classic
// level of sites or of no known type falls through to 250.
CatalogueCell levelCell(core::PropertyCardStyle style, std::optional<core::PropertyType> levelType,
    bool topLevel, const QStringList &types)
{
    const bool classic = style == core::PropertyCardStyle::classic;
    if (topLevel)
        return {classic ? 360 : modernGridHeight(types, true), 460};
    const bool building = levelType == core::PropertyType::building;
    const int maxWidth = building ? 350 : 300;
    if (!classic)
        return {modernGridHeight(types, false), maxWidth};
    if (building)
        return {360, maxWidth};
    if (levelType == core::PropertyType::floor || levelType == core::PropertyType::room)
        return {196, maxWidth};
    return {250, maxWidth};
}

CatalogueCell groupedCell(core::PropertyCardStyle style, const QStringList &types)
{
    if (style == core::PropertyCardStyle::classic)
        return {236, 300};
    return {floorsAndRoomsOnly(types) ? 336 : 440, 300};
}

int columns(int width, int maxCellWidth)
{
    if (width <= 0 || maxCellWidth <= 0)
        return 1;
    // Width 1000 with cells of 300 gives 1000 / 312 = 3.2, so 4 columns; 312 gives 1 and 313 gives
    // 2. The result is at least 1, so a caller can divide by it.
    return std::max(1, int(std::ceil(double(width) / double(maxCellWidth + columnSpacing))));
}

bool showsGroupedResults(const pms::PropertyPageRequest &request)
{
    // Tested first, so a global search is grouped even when the unresolved-expenses filter is on.
    if (request.isGlobalSearch())
        return true;
    return request.hasDescendantScope() && !request.filter.showOnlyUnresolvedExpenses;
}

std::vector<CatalogueSection> groupedSections(const std::vector<pms::PropertyCatalogueReadRow> &items,
    const QHash<QString, std::vector<properties::PropertyModel>> &hierarchies)
{
    Lookup lookup;
    for (const auto &chain : hierarchies)
        for (const auto &model : chain)
            if (model.propertyId && !model.propertyId->isEmpty())
                lookup.insert(*model.propertyId, model);
    // Loaded rows go in after the chains because insert() replaces an existing entry: where both
    // hold a property, the row's own model wins.
    for (const auto &row : items)
        if (row.property.propertyId && !row.property.propertyId->isEmpty())
            lookup.insert(*row.property.propertyId, row.property);

    QStringList keys;
    QHash<QString, std::vector<int>> groups;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const QString parent = items[i].property.parentId.value_or(QString());
        const QString key
            = parent.isEmpty() ? QStringLiteral("root_General") : QStringLiteral("parent_") + parent;
        auto &rows = groups[key];
        // A key is noted only when its group gets its first row, so keys holds no duplicates and
        // starts out in order of first appearance.
        if (rows.empty())
            keys << key;
        rows.push_back(int(i));
    }
    // Stable, so parents of equal rank and equal name keep the order in which their rows first
    // appeared.
    std::ranges::stable_sort(
        keys, [&](const QString &a, const QString &b) { return keyBefore(a, b, lookup); });

    std::vector<CatalogueSection> sections;
    sections.reserve(std::size_t(keys.size()));
    for (const QString &key : keys) {
        CatalogueSection section;
        section.key = key;
        section.rows = groups.value(key);
        std::ranges::stable_sort(section.rows,
            [&](int a, int b) { return rowBefore(items[std::size_t(a)], items[std::size_t(b)]); });
        if (!key.startsWith(QLatin1String("root_")))
            section.ancestors = ancestorsOf(key.mid(7).trimmed(), section.rows, items, hierarchies, lookup);
        sections.push_back(std::move(section));
    }
    return sections;
}

} // namespace catalogue::CatalogueGridLayout
