// The catalogue's cell sizes and the groups of search results: what decides how many cards fit a
// row, and in which order results under different parents appear.

#include "features/properties/presentation/widgets/catalogue/catalogue_grid_layout.h"
#include "features/properties/presentation/widgets/catalogue/native_ad_index.h"
#include "features/properties/presentation/widgets/loading/property_skeletons.h"

#include <gtest/gtest.h>

namespace cataloguegridtest {

using catalogue::CatalogueCell;
using core::PropertyCardStyle;
using core::PropertyType;
namespace Layout = catalogue::CatalogueGridLayout;

TEST(CatalogueGridLayout, CellSizesFollowTheLevelAndTheCardStyle)
{
    struct Case {
        PropertyCardStyle style;
        std::optional<PropertyType> level;
        bool topLevel;
        QStringList types;
        CatalogueCell cell;
    };
    const Case cases[] = {
        {PropertyCardStyle::classic, PropertyType::site, true, {"site"}, {360, 460}},
        {PropertyCardStyle::overlay, PropertyType::site, true, {"site", "building"}, {480, 460}},
        // A top level that holds only floors and rooms uses the low cells.
        {PropertyCardStyle::overlay, PropertyType::room, true, {"room", "FLOOR"}, {336, 460}},
        {PropertyCardStyle::classic, PropertyType::room, false, {"room"}, {196, 300}},
        {PropertyCardStyle::classic, PropertyType::building, false, {"building"}, {360, 350}},
        {PropertyCardStyle::classic, std::nullopt, false, {"shed"}, {250, 300}},
        {PropertyCardStyle::wihib, PropertyType::building, false, {"building"}, {440, 350}},
        {PropertyCardStyle::separated, PropertyType::floor, false, {"floor"}, {336, 300}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(Layout::levelCell(test.style, test.level, test.topLevel, test.types), test.cell)
            << test.types.join(',').toStdString();
    EXPECT_EQ(Layout::groupedCell(PropertyCardStyle::classic, {"room"}), (CatalogueCell {236, 300}));
    EXPECT_EQ(Layout::groupedCell(PropertyCardStyle::overlay, {"room", "site"}), (CatalogueCell {440, 300}));
    // The columns: the width over (cell + spacing), rounded up, never none.
    EXPECT_EQ(Layout::columns(1252, 300), 5);
    EXPECT_EQ(Layout::columns(372, 460), 1);
    EXPECT_EQ(Layout::columns(0, 300), 1);
}

// A skeleton given the level's cells uses them; one without picks by the card style and window.
TEST(CatalogueGridLayout, TheSkeletonsCellsComeFromTheLevelOrFromTheCardStyle)
{
    using Skeleton = catalogue::PropertyCatalogueSkeleton;
    Skeleton::Options own;
    Skeleton::Options level;
    level.gridLayout = Layout::levelCell(PropertyCardStyle::classic, PropertyType::site, false, {"site"});
    struct Case {
        const Skeleton::Options &options;
        PropertyCardStyle style;
        bool wide;
        CatalogueCell cell;
    };
    const Case cases[] = {
        // A filtered root takes the deeper sizes of its type.
        {level, PropertyCardStyle::overlay, true, {250, 300}},
        {own, PropertyCardStyle::classic, true, {340, 460}},
        {own, PropertyCardStyle::classic, false, {286, 520}},
        {own, PropertyCardStyle::overlay, false, {480, 460}},
    };
    for (const Case &test : cases)
        EXPECT_EQ(Skeleton::cellFor(test.options, test.style, test.wide), test.cell);
    EXPECT_EQ(catalogue::toString(catalogue::PropertySkeletonLayout::grid),
        QStringLiteral("PropertySkeletonLayout.grid"));
}

// Where the ad view and each item go among the cells of a grid that may carry one ad.
TEST(CatalogueGridLayout, AnAdTakesTheFirstCellAndTheItemsFollowInOrder)
{
    struct Case {
        int items;
        bool ad;
        int length;
        std::vector<std::optional<int>> cells; // the item at each position, none for the ad
    };
    const Case cases[] = {
        {3, true, 4, {std::nullopt, 0, 1, 2}},
        {3, false, 3, {0, 1, 2}},
        {0, true, 1, {std::nullopt}},
        {0, false, 0, {}},
        {-2, false, 0, {}},
    };
    for (const Case &test : cases) {
        const catalogue::NativeAdIndex index(test.items, test.ad);
        SCOPED_TRACE(testing::Message() << test.items << (test.ad ? " with an ad" : ""));
        EXPECT_EQ(index.length(), test.length);
        EXPECT_EQ(index.adSlot(), test.ad ? std::optional<int>(0) : std::nullopt);
        for (int p = 0; p < index.length(); ++p) {
            EXPECT_EQ(index.itemAt(p), test.cells[std::size_t(p)]) << p;
            EXPECT_EQ(index.isAd(p), !test.cells[std::size_t(p)].has_value()) << p;
        }
        // Nothing lies outside the positions.
        EXPECT_EQ(index.itemAt(-1), std::nullopt);
        EXPECT_EQ(index.itemAt(index.length()), std::nullopt);
    }
}

pms::PropertyCatalogueReadRow row(const QString &id, const QString &name, const QString &type,
    const std::optional<QString> &parent, double order = 0)
{
    pms::PropertyCatalogueReadRow r;
    r.property.propertyId = id;
    r.property.propertyName = name;
    r.property.propertyType = type;
    r.property.parentId = parent;
    r.sortNumber = order;
    r.sortName = name;
    return r;
}

TEST(CatalogueGridLayout, GroupsComeByTheLevelOfTheirParentAndFloorsInFloorOrder)
{
    const std::vector<pms::PropertyCatalogueReadRow> items {
        row("r2", "202", "room", QStringLiteral("f2"), 2),
        row("r1", "201", "room", QStringLiteral("f2"), 1),
        row("rb", "B-01", "room", QStringLiteral("fb")),
        row("rg", "G-01", "room", QStringLiteral("fg")),
        row("rr", "Roof garden", "room", QStringLiteral("froof")),
        row("f2", "2nd Floor", "floor", QStringLiteral("b1")),
        row("b1", "Tower", "building", QStringLiteral("s1")),
        row("s1", "Bole", "site", std::nullopt),
        row("x", "Loose", "room", QStringLiteral("")),
        row("fb", "Basement 1", "floor", QStringLiteral("b1")),
        row("fg", "Ground Floor", "floor", QStringLiteral("b1")),
        row("froof", "Roof", "floor", QStringLiteral("b1")),
    };
    QHash<QString, std::vector<properties::PropertyModel>> chains;
    chains.insert("r1", {items[7].property, items[6].property, items[5].property, items[1].property});

    const auto sections = Layout::groupedSections(items, chains);
    QStringList keys;
    for (const auto &section : sections)
        keys << section.key;
    // An empty parent id falls into the general group with the top level.
    EXPECT_EQ(keys,
        (QStringList {"root_General", "parent_s1", "parent_b1", "parent_fb", "parent_fg", "parent_f2",
            "parent_froof"}));
    EXPECT_EQ(sections[0].rows, (std::vector<int> {7, 8}));
    // Rows inside a group keep the catalogue order.
    EXPECT_EQ(sections[5].rows, (std::vector<int> {1, 0}));
    // The path from the top level down to the parent, from a row's chain or walked through the rows.
    QStringList path;
    for (const auto &model : sections[5].ancestors)
        path << model.propertyName;
    EXPECT_EQ(path, (QStringList {"Bole", "Tower", "2nd Floor"}));
    path.clear();
    for (const auto &model : sections[3].ancestors)
        path << model.propertyName;
    EXPECT_EQ(path, (QStringList {"Bole", "Tower", "Basement 1"}));
}

TEST(CatalogueGridLayout, AParentCycleEndsTheWalkAndAnUnknownParentHasNoPath)
{
    const std::vector<pms::PropertyCatalogueReadRow> items {
        row("a", "A", "building", QStringLiteral("b")),
        row("b", "B", "building", QStringLiteral("a")),
        row("c", "C", "room", QStringLiteral("gone")),
    };
    const auto sections = Layout::groupedSections(items, {});
    ASSERT_EQ(sections.size(), 3u);
    for (const auto &section : sections) {
        if (section.key == QLatin1String("parent_gone"))
            EXPECT_TRUE(section.ancestors.empty());
        else
            EXPECT_LE(section.ancestors.size(), 50u);
    }
}

} // namespace cataloguegridtest
