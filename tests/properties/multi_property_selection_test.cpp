#include "features/properties/presentation/widgets/shared/multi_property_selection.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

using properties::MultiPropertySelection;

namespace {

properties::Property unit(const QString &id, const std::optional<QString> &parent)
{
    properties::Property p;
    p.propertyId = id;
    p.propertyName = id;
    p.parentId = parent;
    return p;
}

} // namespace

TEST(MultiPropertySelection, SubtreesToggleWholeAndCountsFollow)
{
    MultiPropertySelection picker;
    // s > b > f > (r1, r2); x's parent is missing; c1 and c2 are each other's parent.
    const std::vector<properties::Property> units
        = {unit("s", std::nullopt), unit("b", QString("s")), unit("f", QString("b")),
            unit("r1", QString("f")), unit("r2", QString("f")), unit("x", QString("gone")),
            unit("c1", QString("c2")), unit("c2", QString("c1")), unit("", std::nullopt)};
    ASSERT_TRUE(runTask(picker.prepare(units, QSet<QString> {"r1"})));
    EXPECT_EQ(picker.roots(), (QList<QString> {"s", "x", "c1"}));
    EXPECT_EQ(picker.children("c1"), QList<QString> {"c2"});
    EXPECT_EQ(picker.size(), 8); // the unit without an id is left out
    EXPECT_EQ(picker.selectedCount("s"), 1);

    ASSERT_TRUE(runTask(picker.toggle("b")));
    // In the order chosen: the initial r1, then the subtree as its cascade reached it.
    EXPECT_EQ(picker.selectedIds(), (QStringList {"r1", "b", "f", "r2"}));
    EXPECT_FALSE(picker.isSelected("s")); // ancestors are left as they were
    EXPECT_EQ(picker.selectedCount("s"), 4);
    ASSERT_TRUE(runTask(picker.toggle("f")));
    EXPECT_EQ(picker.selectedIds(), QStringList {"b"});
    EXPECT_EQ(picker.selectedCount("s"), 1);
    ASSERT_TRUE(runTask(picker.toggleAll())); // something selected: clears
    EXPECT_TRUE(picker.selectedIds().isEmpty());
    EXPECT_EQ(picker.selectedCount("s"), 0);
    ASSERT_TRUE(runTask(picker.toggleAll()));
    EXPECT_EQ(picker.selectedCount("s"), 5);
    // Select-all in load order; a node cleared and chosen again goes last.
    EXPECT_EQ(picker.selectedIds(), (QStringList {"s", "b", "f", "r1", "r2", "x", "c1", "c2"}));
    ASSERT_TRUE(runTask(picker.toggle("r1")));
    ASSERT_TRUE(runTask(picker.toggle("r1")));
    EXPECT_EQ(picker.selectedIds(), (QStringList {"s", "b", "f", "r2", "x", "c1", "c2", "r1"}));
}

// A tick on the whole subtree: a property chosen with something unchosen below it is chosen
// whole, a wholly chosen one is cleared, and a lone node's state stands for its subtree.
TEST(MultiPropertySelection, AWholeSubtreeTickTakesOrClearsEverythingBelow)
{
    MultiPropertySelection picker;
    const std::vector<properties::Property> units = {
        unit("s", std::nullopt), unit("b", QString("s")), unit("r1", QString("b")), unit("r2", QString("b"))};
    ASSERT_TRUE(runTask(picker.prepare(units, std::nullopt)));
    EXPECT_EQ(picker.subtreeSize("s"), 4);
    EXPECT_EQ(picker.subtreeSize("r1"), 1);
    EXPECT_TRUE(picker.isWhole("s"));
    ASSERT_TRUE(runTask(picker.toggle("r2")));
    EXPECT_TRUE(picker.isSelected("b"));
    EXPECT_FALSE(picker.isWhole("b")) << "chosen, with r2 left out";
    ASSERT_TRUE(runTask(picker.toggleWhole("b")));
    EXPECT_TRUE(picker.isWhole("s"));
    ASSERT_TRUE(runTask(picker.toggleWhole("b")));
    EXPECT_EQ(picker.selectedIds(), QStringList {"s"});
    EXPECT_FALSE(picker.isWhole("s"));
    ASSERT_TRUE(runTask(picker.toggleWhole("r1")));
    EXPECT_TRUE(picker.isWhole("r1"));
    EXPECT_FALSE(picker.isWhole("unknown"));
}

// A pass gives way once it has had its turn, looked at every 512 steps (here a turn of nothing, so
// at each 512th step), and stops when the picker, asked after giving way, says to.
TEST(MultiPropertySelection, LongPassesGiveWayAndStopWhenTheScopeChanges)
{
    std::vector<properties::Property> units {unit("s", std::nullopt)};
    for (int i = 0; i < 2000; ++i)
        units.push_back(unit(QStringLiteral("r%1").arg(i), QString("s")));
    MultiPropertySelection picker;
    picker.setTurn(std::chrono::nanoseconds(0));
    // The steps count on across passes: reading the 2,001 candidates, linking them to their
    // parents, walking their tree and counting what is chosen below each.
    ASSERT_TRUE(runTask(picker.prepare(units, std::nullopt)));
    EXPECT_EQ(picker.yields(), 4 * 2001 / 512);
    EXPECT_EQ(picker.selectedCount("s"), 2001);
    ASSERT_TRUE(runTask(picker.toggle("s")));
    EXPECT_EQ(picker.yields(), 5 * 2001 / 512);
    EXPECT_EQ(picker.selectedCount("s"), 0);

    MultiPropertySelection stopped;
    stopped.setTurn(std::chrono::nanoseconds(0));
    int checks = 0;
    EXPECT_FALSE(runTask(stopped.prepare(units, std::nullopt, [&] { return ++checks < 3; })));
    EXPECT_EQ(checks, 3) << "asked before the pass and after each time it gave way";
    EXPECT_EQ(stopped.yields(), 2);

    // A turn longer than the pass: it runs through without giving way.
    MultiPropertySelection quick;
    quick.setTurn(std::chrono::hours(1));
    ASSERT_TRUE(runTask(quick.prepare(units, std::nullopt)));
    ASSERT_TRUE(runTask(quick.toggle("s")));
    EXPECT_EQ(quick.yields(), 0);
}

// A search matches a property by its path, its ancestors' names and its own from the root down,
// joined by blanks, whatever the case of either; the matches come in load order (here a room
// listed before its site). The paths made by the first search serve the later ones.
TEST(MultiPropertySelection, ASearchMatchesThePathFromTheRootInAnyCase)
{
    const auto named = [](const QString &id, const QString &name, const std::optional<QString> &parent) {
        properties::Property p = unit(id, parent);
        p.propertyName = name;
        return p;
    };
    const std::vector<properties::Property> units
        = {named("s", QStringLiteral("ቦሌ"), std::nullopt), named("b", "Tower A", QString("s")),
            named("f", "Floor 1", QString("b")), named("r1", "101", QString("f")),
            named("r2", "102", QString("f")), named("b2", QStringLiteral("ሕንፃ ሁለት"), QString("s")),
            named("r3", QStringLiteral("ክፍል 3"), QString("b2")), named("r4", "101", QString("t")),
            named("t", "PIASSA", std::nullopt)};
    MultiPropertySelection picker;
    ASSERT_TRUE(runTask(picker.prepare(units, std::nullopt)));
    const struct {
        QString text;
        QStringList matches;
    } cases[] = {
        {"101", {"r1", "r4"}},
        {"floor 1 101", {"r1"}},
        {"tower a 101", {}}, // the floor stands between them
        {"  TOWER a  ", {"b", "f", "r1", "r2"}},
        {"a floor", {"f", "r1", "r2"}},
        {QStringLiteral("ቦሌ"), {"s", "b", "f", "r1", "r2", "b2", "r3"}},
        {QStringLiteral("ቦሌ ሕንፃ"), {"b2", "r3"}},
        {QStringLiteral("ሁለት ክፍል 3"), {"r3"}},
        {"Piassa 10", {"r4"}},
        {"piassa", {"r4", "t"}},
        {"ቦሌ piassa", {}},
    };
    for (const auto &c : cases) {
        const std::optional<std::vector<int>> found = runTask(picker.search(c.text));
        ASSERT_TRUE(found.has_value()) << c.text.toStdString();
        QStringList ids;
        for (const int node : *found)
            ids << picker.idOf(node);
        EXPECT_EQ(ids, c.matches) << c.text.toStdString();
    }
}
