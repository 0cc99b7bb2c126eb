// The record property picker: its level read again once the workspace's projection finished a run,
// keeping the chosen property; the tree that opens nodes in place; the dropdown across levels.

#include "core/broadcast.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/pages/records/property_record_property_picker.h"
#include "i18n/translations.h"
#include "lease/lease_fixture.h"
#include "properties/property_fakes.h"
#include "support/dropdown_driver.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace {

pms::PropertyRecordRow row(const QString &id, const QString &name)
{
    pms::PropertyRecordRow row;
    row.property.propertyId = id;
    row.property.propertyName = name;
    row.property.propertyType = QStringLiteral("building");
    return row;
}

// One level of properties; every read counted; the projection's progress sent by the test.
class Levels final : public propfakes::NoRecords {
public:
    std::vector<pms::PropertyRecordRow> rows;
    int reads = 0;
    core::Broadcast<pms::PmsProjectionProgress> progress;

    QCoro::Task<std::vector<pms::PropertyRecordRow>> getRecordProperties(
        bool browse, bool, int, int, QString, std::optional<QString>, QString, QString) override
    {
        // The level's reads; the dropdown's across every level are not counted.
        reads += browse ? 1 : 0;
        // A copy: QCoro moves from an lvalue handed to co_return.
        co_return std::vector<pms::PropertyRecordRow>(rows);
    }
    core::Stream<pms::PmsProjectionProgress> projectionProgress() const override { return progress.stream(); }
};

TEST(RecordPropertyPickerTest, AFinishedProjectionRunReadsTheLevelAgainAndKeepsTheChoice)
{
    core::UserSession session;
    session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
    Levels levels;
    levels.rows = {row(QStringLiteral("p-1"), QStringLiteral("Tower A"))};
    properties::PropertyRecordPropertyPicker picker(levels, session);
    picker.show();
    auto *list = picker.findChild<QListWidget *>(QStringLiteral("property-picker-list"));
    ASSERT_TRUE(waitUntil([&] { return list->count() == 1; }));
    list->setCurrentRow(0);
    ASSERT_TRUE(picker.selection().has_value());
    const int before = levels.reads;

    // Not a finished run of this workspace, or one already seen: nothing is read.
    levels.progress.send({QStringLiteral("owner-1"), 4, false, QStringLiteral("ready")});
    ASSERT_TRUE(waitUntil([&] { return levels.reads == before + 1; }));
    const struct {
        const char *why;
        pms::PmsProjectionProgress event;
    } ignored[] = {
        {"still running", {QStringLiteral("owner-1"), 9, true, QStringLiteral("catalogue")}},
        {"another workspace", {QStringLiteral("owner-2"), 9, false, QStringLiteral("ready")}},
        {"the count already seen", {QStringLiteral("owner-1"), 4, false, QStringLiteral("ready")}},
    };
    for (const auto &each : ignored)
        levels.progress.send(each.event);
    waitUntil([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_EQ(levels.reads, before + 1);

    // A finished run with a new property: both listed, the chosen one still chosen.
    levels.rows.push_back(row(QStringLiteral("p-2"), QStringLiteral("Tower B")));
    levels.progress.send({QStringLiteral("owner-1"), 5, false, QStringLiteral("ready")});
    ASSERT_TRUE(waitUntil([&] { return list->count() == 2; }));
    ASSERT_TRUE(picker.selection().has_value());
    EXPECT_EQ(picker.selection()->property.propertyId, QStringLiteral("p-1"));
    EXPECT_EQ(list->currentRow(), 0);
}

} // namespace

namespace {

// A small workspace: Bole Site > Tower A > rooms 101 and 102, and an empty Tower B; reads by level,
// search or across every level, with the children of the ids in `failing` refused.
class Workspace final : public propfakes::NoRecords {
public:
    struct Entry {
        QString id, name, type;
        std::optional<QString> parent;
    };
    std::vector<Entry> entries {
        {"s", "Bole Site", "site", std::nullopt},
        {"a", "Tower A", "building", QStringLiteral("s")},
        {"b", "Tower B", "building", QStringLiteral("s")},
        {"r1", "101", "room", QStringLiteral("a")},
        {"r2", "102", "room", QStringLiteral("a")},
    };
    QSet<QString> failing;
    QStringList reads;

    pms::PropertyRecordRow rowOf(const Entry &entry) const
    {
        pms::PropertyRecordRow row;
        row.property.propertyId = entry.id;
        row.property.propertyName = entry.name;
        row.property.propertyType = entry.type;
        row.property.parentId = entry.parent;
        for (const Entry &each : entries)
            if (entry.parent == each.id)
                row.parentName = each.name;
        return row;
    }
    QCoro::Task<std::vector<pms::PropertyRecordRow>> getRecordProperties(bool browse, bool, int limit,
        int offset, QString, std::optional<QString> parent, QString search, QString) override
    {
        reads << (browse ? QStringLiteral("level ") + parent.value_or(QStringLiteral("top"))
                         : QStringLiteral("all"))
                + (search.isEmpty() ? QString() : QStringLiteral(" '") + search + u'\'');
        if (parent && failing.contains(*parent))
            throw std::runtime_error("refused");
        std::vector<pms::PropertyRecordRow> rows;
        for (const Entry &entry : entries) {
            const bool kept = !search.isEmpty() ? entry.name.contains(search, Qt::CaseInsensitive)
                : browse                        ? entry.parent == parent
                                                : true;
            if (kept)
                rows.push_back(rowOf(entry));
        }
        rows.erase(rows.begin(), rows.begin() + std::min<std::size_t>(rows.size(), std::size_t(offset)));
        if (int(rows.size()) > limit)
            rows.resize(std::size_t(limit));
        co_return rows;
    }
    QCoro::Task<QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>>> getRecordPropertyHierarchies(
        bool, QString, QStringList ids, QString) override
    {
        QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>> paths;
        for (const QString &id : ids) {
            std::vector<pms::PropertyRecordBreadcrumb> path;
            std::optional<QString> at = id;
            while (at) {
                const auto entry = std::ranges::find_if(entries, [&](const Entry &e) { return e.id == *at; });
                path.insert(path.begin(), {rowOf(*entry).property, entry->type != QStringLiteral("room")});
                at = entry->parent;
            }
            paths.insert(id, path);
        }
        co_return paths;
    }
};

QStringList pathIds(const pms::PropertyRecordRow &row)
{
    QStringList ids;
    for (const auto &step : row.hierarchy)
        ids << step.property.propertyId.value_or(QString());
    return ids;
}

// The tree's rows as shown, indented by depth.
QStringList treeRows(QTreeWidget *tree)
{
    QStringList rows;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        int depth = 0;
        for (QTreeWidgetItem *up = (*it)->parent(); up; up = up->parent())
            ++depth;
        if (!(*it)->parent() || (*it)->parent()->isExpanded())
            rows << QString(depth * 2, u' ') + (*it)->text(0);
    }
    return rows;
}

class RecordPropertyPickerViewsTest : public ::testing::Test {
protected:
    RecordPropertyPickerViewsTest() { session.updateUser(leasetest::landlord(QStringLiteral("owner-1"))); }

    void show()
    {
        picker = std::make_unique<properties::PropertyRecordPropertyPicker>(workspace, session);
        picker->onSelected = [this](const pms::PropertyRecordRow &row) { chosen = row; };
        picker->resize(500, 600);
        picker->show();
        ASSERT_TRUE(waitUntil([&] { return list()->count() == 1; }));
    }
    template<class T>
    T *child(const char *name) const
    {
        return picker->findChild<T *>(QString::fromLatin1(name));
    }
    QListWidget *list() const { return child<QListWidget>("property-picker-list"); }
    QTreeWidget *tree() const { return child<QTreeWidget>("property-picker-tree"); }
    QTreeWidgetItem *treeItem(const QString &name) const
    {
        for (QTreeWidgetItemIterator it(tree()); *it; ++it)
            if ((*it)->text(0) == name)
                return *it;
        return nullptr;
    }

    core::UserSession session;
    Workspace workspace;
    std::unique_ptr<properties::PropertyRecordPropertyPicker> picker;
    std::optional<pms::PropertyRecordRow> chosen;
};

// The tree opens nodes in place, a room chosen in it carries its whole path, a building found
// empty says so and no longer opens, a refused read is named inside its node and tried again.
TEST_F(RecordPropertyPickerViewsTest, TheTreeOpensNodesInPlaceAndChoosesWithTheWholePath)
{
    ASSERT_NO_FATAL_FAILURE(show());
    QTest::mouseClick(child<QToolButton>("property-picker-view-list"), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(picker->view(), properties::PropertyRecordPropertyPicker::View::list);
    ASSERT_TRUE(tree()->isVisible());
    EXPECT_FALSE(list()->isVisible());
    EXPECT_EQ(treeRows(tree()), QStringList {"Bole Site"});

    // By keyboard: Right opens the site, then the tower; Down reaches a room, which is chosen.
    tree()->setFocus();
    tree()->setCurrentItem(treeItem(QStringLiteral("Bole Site")));
    QTest::keyClick(tree(), Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return treeItem(QStringLiteral("Tower A")) != nullptr; }));
    EXPECT_EQ(treeRows(tree()), (QStringList {"Bole Site", "  Tower A", "  Tower B"}));
    tree()->setCurrentItem(treeItem(QStringLiteral("Tower A")));
    QTest::keyClick(tree(), Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return treeItem(QStringLiteral("101")) != nullptr; }));
    EXPECT_EQ(treeRows(tree()), (QStringList {"Bole Site", "  Tower A", "    101", "    102", "  Tower B"}));
    EXPECT_EQ(treeItem(QStringLiteral("101"))->childIndicatorPolicy(),
        QTreeWidgetItem::DontShowIndicatorWhenChildless)
        << "a room does not open";
    tree()->setCurrentItem(treeItem(QStringLiteral("Tower A")));
    QTest::keyClick(tree(), Qt::Key_Down);
    drainEvents();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->property.propertyId, QStringLiteral("r1"));
    EXPECT_EQ(pathIds(*chosen), (QStringList {"s", "a", "r1"}));
    EXPECT_EQ(treeItem(QStringLiteral("101"))->checkState(0), Qt::Checked);
    EXPECT_EQ(child<QLabel>("property-picker-path")->text(), QStringLiteral("Bole Site › Tower A › 101"));

    // An empty building: opened once, it says so and shows no more that it opens.
    workspace.reads.clear();
    tree()->expandItem(treeItem(QStringLiteral("Tower B")));
    ASSERT_TRUE(
        waitUntil([&] { return treeItem(SlangUtils::tr(QStringLiteral("propertyNoMatches"))) != nullptr; }));
    EXPECT_EQ(workspace.reads, QStringList {"level b"});
    EXPECT_EQ(treeItem(QStringLiteral("Tower B"))->childIndicatorPolicy(),
        QTreeWidgetItem::DontShowIndicatorWhenChildless);

    // Closed and opened again, a refused node names its failure; activating it reads again.
    tree()->collapseItem(treeItem(QStringLiteral("Tower A")));
    drainEvents();
    EXPECT_FALSE(treeItem(QStringLiteral("Tower A"))->isExpanded());
    EXPECT_FALSE(treeRows(tree()).contains(QStringLiteral("    101")));
    workspace.failing.insert(QStringLiteral("a"));
    tree()->collapseItem(treeItem(QStringLiteral("Bole Site")));
    drainEvents();
    picker->load();
    ASSERT_TRUE(waitUntil([&] { return treeRows(tree()) == QStringList {"Bole Site"}; }));
    tree()->expandItem(treeItem(QStringLiteral("Bole Site")));
    ASSERT_TRUE(waitUntil([&] { return treeItem(QStringLiteral("Tower A")) != nullptr; }));
    tree()->expandItem(treeItem(QStringLiteral("Tower A")));
    QTreeWidgetItem *failure = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        failure = treeItem(QStringLiteral("Tower A")) && treeItem(QStringLiteral("Tower A"))->childCount()
            ? treeItem(QStringLiteral("Tower A"))->child(0)
            : nullptr;
        return failure && failure->text(0) != QStringLiteral("101");
    }));
    EXPECT_FALSE(failure->text(0).isEmpty());
    workspace.failing.clear();
    emit tree()->itemActivated(failure, 0);
    ASSERT_TRUE(waitUntil([&] { return treeItem(QStringLiteral("101")) != nullptr; }));
}

// The dropdown lists every level by its path; a choice there carries the path, and switching
// from the tree to the cards after choosing a room browses the room's level.
TEST_F(RecordPropertyPickerViewsTest, TheDropdownChoosesAcrossLevelsAndTheCardsFollowTheTree)
{
    ASSERT_NO_FATAL_FAILURE(show());
    auto *dropdown = child<core::CraftedDropdownField>("property-picker-dropdown");
    ASSERT_TRUE(waitUntil([&] { return dropdown->isEnabled() && dropdown->optionList().size() == 5; }));
    EXPECT_EQ(dropdown->accessibleName(), SlangUtils::tr(QStringLiteral("selectProperty")));
    ASSERT_TRUE(pickDropdownEntry(dropdown, QStringLiteral("Bole Site > Tower A > 102")));
    drainEvents();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->property.propertyId, QStringLiteral("r2"));
    EXPECT_EQ(pathIds(*chosen), (QStringList {"s", "a", "r2"}));
    EXPECT_EQ(child<QLabel>("property-picker-path")->text(), QStringLiteral("Bole Site › Tower A › 102"));

    // A search narrows the cards and the dropdown alike.
    workspace.reads.clear();
    child<QLineEdit>("property-picker-search")->setText(QStringLiteral("tower"));
    ASSERT_TRUE(waitUntil([&] { return list()->count() == 2 && dropdown->optionList().size() == 3; }))
        << workspace.reads.join(", ").toStdString() << list()->count() << " "
        << dropdown->optionList().size();
    EXPECT_TRUE(workspace.reads.contains(QStringLiteral("all 'tower'")));

    // Cleared, the tree shows the top; the room chosen in it, the cards stand on its tower.
    child<QLineEdit>("property-picker-search")->clear();
    ASSERT_TRUE(waitUntil([&] { return list()->count() == 1; }));
    child<QToolButton>("property-picker-view-list")->click();
    tree()->expandItem(tree()->topLevelItem(0));
    ASSERT_TRUE(waitUntil([&] { return treeItem(QStringLiteral("Tower A")) != nullptr; }));
    tree()->expandItem(treeItem(QStringLiteral("Tower A")));
    ASSERT_TRUE(waitUntil([&] { return treeItem(QStringLiteral("101")) != nullptr; }));
    tree()->setCurrentItem(treeItem(QStringLiteral("101")));
    drainEvents();
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*picker, QStringLiteral("record-property-picker-tree")).isEmpty());
    }
    child<QToolButton>("property-picker-view-grid")->click();
    ASSERT_TRUE(waitUntil([&] { return list()->count() == 2; }));
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("101"));
    EXPECT_EQ(list()->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(child<QLabel>("property-picker-path")->text(), QStringLiteral("Bole Site › Tower A"));
    EXPECT_EQ(picker->selection()->property.propertyId, QStringLiteral("r1"));
    // One card per 160 pixels of width, from one to four: the two rooms side by side at 400 wide.
    for (const auto &[width, sideBySide] : {std::pair {400, true}, std::pair {300, false}}) {
        picker->resize(width, 800);
        ASSERT_TRUE(waitUntil([&] {
            return (list()->visualItemRect(list()->item(1)).top()
                       == list()->visualItemRect(list()->item(0)).top())
                == sideBySide;
        })) << width;
    }
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*picker, QStringLiteral("record-property-picker-cards")).isEmpty());
    }
}

} // namespace
