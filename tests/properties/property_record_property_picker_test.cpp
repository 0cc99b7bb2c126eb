// The record property picker: what is shown read again in place once the workspace's rows are
// projected anew, keeping the chosen property; the tree that opens nodes in place; the dropdown
// across levels.

#include "config/router/router.h"
#include "core/broadcast.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/pages/records/property_record_local_properties.h"
#include "features/properties/presentation/pages/records/property_record_property_picker.h"
#include "features/properties/presentation/widgets/shared/property_hierarchy_select_tile.h"
#include "i18n/translations.h"
#include "lease/lease_fixture.h"
#include "properties/property_fakes.h"
#include "support/dropdown_driver.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>

namespace {

pms::PropertyRecordRow row(const QString &id, const QString &name)
{
    pms::PropertyRecordRow row;
    row.property.propertyId = id;
    row.property.propertyName = name;
    row.property.propertyType = QStringLiteral("building");
    return row;
}

// The page around the picker: its window's changes, the projection's sent by the test.
struct PickerHost {
    explicit PickerHost(core::UserSession &session)
    {
        environment.changes().followSession(session);
        environment.changes().followProjection(projected.stream());
    }
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    routing::Router router {registry, environment};
    const routing::PageContext context {environment, router};
    core::Broadcast<QSet<QString>> projected;
};

// One level of properties; every read counted; a read waits while `held` is set.
class Levels final : public propfakes::NoRecords {
public:
    std::vector<pms::PropertyRecordRow> rows;
    int reads = 0;
    int everyRead = 0;
    bool held = false;

    QCoro::Task<std::vector<pms::PropertyRecordRow>> getRecordProperties(
        bool browse, bool, int, int, QString, std::optional<QString>, QString, QString) override
    {
        // The level's reads; the dropdown's across every level are not counted.
        reads += browse ? 1 : 0;
        ++everyRead;
        while (held)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // A copy: QCoro moves from an lvalue handed to co_return.
        co_return std::vector<pms::PropertyRecordRow>(rows);
    }
};

// The picker over one level of one building, shown.
class RecordPropertyPickerTest : public ::testing::Test {
protected:
    RecordPropertyPickerTest()
    {
        session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
        levels.rows = {row(QStringLiteral("p-1"), QStringLiteral("Tower A"))};
    }
    void open()
    {
        picker = std::make_unique<properties::PropertyRecordPropertyPicker>(levels, session, host.context);
        picker->show();
        list = picker->findChild<QListWidget *>(QStringLiteral("property-picker-list"));
        ASSERT_TRUE(waitUntil([&] { return list->count() == 1; }));
    }

    core::UserSession session;
    PickerHost host {session};
    Levels levels;
    std::unique_ptr<properties::PropertyRecordPropertyPicker> picker;
    QListWidget *list = nullptr;
};

// Rows projected anew for the workspace are read again in place: what is listed stays until the new
// rows come, and the chosen property stays chosen; rows of another workspace read nothing. The
// picker followed a progress stream of its own in place of its page's changes.
TEST_F(RecordPropertyPickerTest, RowsProjectedAnewAreReadAgainInPlaceKeepingTheChoice)
{
    ASSERT_NO_FATAL_FAILURE(open());
    list->setCurrentRow(0);
    ASSERT_TRUE(picker->selection().has_value());
    const int before = levels.reads;

    host.projected.send({QStringLiteral("owner-2")});
    levels.held = true;
    levels.rows.push_back(row(QStringLiteral("p-2"), QStringLiteral("Tower B")));
    host.projected.send({QStringLiteral("owner-1")});
    ASSERT_TRUE(waitUntil([&] { return levels.reads == before + 1; }));
    drainEvents();
    ASSERT_EQ(list->count(), 1) << "the rows shown stay while they are read again";
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Tower A"));
    levels.held = false;
    ASSERT_TRUE(waitUntil([&] { return list->count() == 2; }));
    EXPECT_EQ(levels.reads, before + 1);
    ASSERT_TRUE(picker->selection().has_value());
    EXPECT_EQ(picker->selection()->property.propertyId, QStringLiteral("p-1"));
    EXPECT_EQ(list->currentRow(), 0);
}

// A hidden picker reads nothing when rows are projected; shown again it reads once.
TEST_F(RecordPropertyPickerTest, AHiddenPickerReadsOnceShownAgain)
{
    ASSERT_NO_FATAL_FAILURE(open());
    picker->hide();
    const int before = levels.reads;

    levels.rows.push_back(row(QStringLiteral("p-2"), QStringLiteral("Tower B")));
    host.projected.send({QStringLiteral("owner-1")});
    host.projected.send({QStringLiteral("owner-1")});
    auto *reads = picker->findChild<routing::PageReads *>(QStringLiteral("pageReads"));
    ASSERT_NE(reads, nullptr);
    ASSERT_TRUE(waitUntil([&] { return reads->isStale(); }));
    drainEvents();
    EXPECT_EQ(levels.reads, before);
    picker->show();
    ASSERT_TRUE(waitUntil([&] { return list->count() == 2; }));
    EXPECT_EQ(levels.reads, before + 1);
}

// Another account signed in while the picker is open: nothing of the first workspace stays listed
// or chosen, and the picker says why.
TEST_F(RecordPropertyPickerTest, AnotherAccountLocksThePicker)
{
    ASSERT_NO_FATAL_FAILURE(open());
    list->setCurrentRow(0);
    ASSERT_TRUE(picker->selection().has_value());
    session.updateUser(leasetest::landlord(QStringLiteral("owner-2")));
    ASSERT_TRUE(waitUntil([&] { return list->count() == 0; }));
    EXPECT_FALSE(picker->selection().has_value());
    auto *status = picker->findChild<QLabel *>(QStringLiteral("property-picker-status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), SlangUtils::tr(QStringLiteral("propertyAccessChangedClose")));
    EXPECT_FALSE(picker->findChild<QPushButton *>(QStringLiteral("property-picker-retry"))->isVisible());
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
    // Reads that have not answered yet, for a picture of the picker while it reads.
    bool slow = false;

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
        if (slow)
            co_await QCoro::sleepFor(std::chrono::minutes(10));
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
        picker = std::make_unique<properties::PropertyRecordPropertyPicker>(workspace, session, host.context);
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
    PickerHost host {session};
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
    EXPECT_EQ(child<QWidget>("property-picker-path")->accessibleName(),
        QStringLiteral("Bole Site › Tower A › 101"));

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

// Rows projected anew while nodes of the tree are open: the nodes stay open and list their children
// as they read now, and the chosen room stays chosen.
TEST_F(RecordPropertyPickerViewsTest, OpenNodesStayOpenWhenTheRowsAreReadAgain)
{
    ASSERT_NO_FATAL_FAILURE(show());
    QTest::mouseClick(child<QToolButton>("property-picker-view-list"), Qt::LeftButton);
    drainEvents();
    tree()->expandItem(treeItem(QStringLiteral("Bole Site")));
    ASSERT_TRUE(waitUntil([&] { return treeItem(QStringLiteral("Tower A")) != nullptr; }));
    tree()->expandItem(treeItem(QStringLiteral("Tower A")));
    ASSERT_TRUE(waitUntil([&] { return treeItem(QStringLiteral("101")) != nullptr; }));
    tree()->setCurrentItem(treeItem(QStringLiteral("101")));
    ASSERT_TRUE(chosen.has_value());

    workspace.entries.push_back({"r3", "103", "room", QStringLiteral("a")});
    host.projected.send({QStringLiteral("owner-1")});
    ASSERT_TRUE(waitUntil([&] { return treeItem(QStringLiteral("103")) != nullptr; }));
    drainEvents();
    EXPECT_EQ(treeRows(tree()),
        (QStringList {"Bole Site", "  Tower A", "    101", "    102", "    103", "  Tower B"}));
    ASSERT_TRUE(picker->selection().has_value());
    EXPECT_EQ(picker->selection()->property.propertyId, QStringLiteral("r1"));
    EXPECT_EQ(treeItem(QStringLiteral("101"))->checkState(0), Qt::Checked);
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
    EXPECT_EQ(child<QWidget>("property-picker-path")->accessibleName(),
        QStringLiteral("Bole Site › Tower A › 102"));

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
    EXPECT_EQ(
        child<QWidget>("property-picker-path")->accessibleName(), QStringLiteral("Bole Site › Tower A"));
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

// A language chosen while the picker is shown names its controls and its cards' levels in it.
TEST_F(RecordPropertyPickerViewsTest, ALanguageChosenWhileShownNamesTheControlsInIt)
{
    ASSERT_NO_FATAL_FAILURE(show());
    auto *search = child<QLineEdit>("property-picker-search");
    const QString english = search->placeholderText();
    runTask(LocaleSettings::setLocale(AppLocale::am));
    drainEvents();
    EXPECT_NE(search->placeholderText(), english);
    EXPECT_EQ(search->placeholderText(), SlangUtils::tr(QStringLiteral("propertySearchHint")));
    EXPECT_EQ(child<QToolButton>("property-picker-view-list")->accessibleName(),
        SlangUtils::tr(QStringLiteral("hierarchyView")));
    EXPECT_EQ(
        child<QPushButton>("property-picker-back")->accessibleName(), SlangUtils::tr(QStringLiteral("back")));
    // The list and the tree are named apart from the dialog's Choose property button.
    for (QWidget *view : {static_cast<QWidget *>(list()), static_cast<QWidget *>(tree())}) {
        EXPECT_EQ(view->accessibleName(), SlangUtils::tr(QStringLiteral("selectPropertyList")));
        EXPECT_NE(view->accessibleName(), SlangUtils::tr(QStringLiteral("selectProperty")));
    }
    runTask(LocaleSettings::setLocale(AppLocale::en));
    drainEvents();
    EXPECT_EQ(search->placeholderText(), english);
}

// By keyboard as from the leasing entry: Enter browses down to the tower, Home and Down reach its
// second room, and Enter chooses that room with its path.
TEST_F(RecordPropertyPickerViewsTest, EnterChoosesTheRoomTheArrowsReached)
{
    ASSERT_NO_FATAL_FAILURE(show());
    std::optional<pms::PropertyRecordRow> entered;
    picker->onChosen = [&](const pms::PropertyRecordRow &row) { entered = row; };
    list()->setFocus();
    const auto enter = [&](const QString &name, int down) {
        if (!waitUntil([&] { return list()->count() > down && list()->item(down)->text() == name; }))
            return false;
        QTest::keyClick(list(), Qt::Key_Home);
        for (int i = 0; i < down; ++i)
            QTest::keyClick(list(), Qt::Key_Down);
        QTest::keyClick(list(), Qt::Key_Return);
        drainEvents();
        return true;
    };
    ASSERT_TRUE(enter(QStringLiteral("Bole Site"), 0));
    ASSERT_TRUE(enter(QStringLiteral("Tower A"), 0));
    ASSERT_TRUE(enter(QStringLiteral("102"), 1));
    ASSERT_TRUE(entered.has_value());
    EXPECT_EQ(entered->property.propertyId, QStringLiteral("r2"));
    EXPECT_EQ(pathIds(*entered), (QStringList {"s", "a", "r2"}));
}

// The path above the rows is a row of crumbs: each step a button named as its property, the last one
// marked as where the picker stands; a step browses back to its level, a room's cannot be pressed; on
// a narrow picker the row scrolls to show its end.
TEST_F(RecordPropertyPickerViewsTest, TheCrumbsBrowseBackAndScrollToTheLevelShown)
{
    ASSERT_NO_FATAL_FAILURE(show());
    auto *crumbs = child<QScrollArea>("property-picker-path");
    EXPECT_FALSE(crumbs->isVisible()) << "no path at the top";
    picker->resize(170, 600);
    list()->setFocus();
    for (const char *next : {"Tower A", "101"}) {
        list()->setCurrentRow(0);
        QTest::keyClick(list(), Qt::Key_Return);
        ASSERT_TRUE(
            waitUntil([&] { return list()->count() > 0 && list()->item(0)->text() == QLatin1String(next); }));
    }
    drainEvents();
    const auto buttons = [&] { return crumbs->findChildren<QToolButton *>(); };
    ASSERT_EQ(buttons().size(), 2);
    EXPECT_EQ(crumbs->accessibleName(), QStringLiteral("Bole Site › Tower A"));
    EXPECT_EQ(buttons().at(0)->accessibleName(), QStringLiteral("Bole Site"));
    EXPECT_FALSE(buttons().at(0)->property("current").toBool());
    EXPECT_TRUE(buttons().at(1)->property("current").toBool());
    QScrollBar *bar = crumbs->horizontalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }))
        << bar->value() << "/" << bar->maximum();

    // A room chosen from the dropdown ends the path, marked and not to be pressed.
    auto *dropdown = child<core::CraftedDropdownField>("property-picker-dropdown");
    ASSERT_TRUE(waitUntil([&] { return dropdown->isEnabled(); }));
    ASSERT_TRUE(pickDropdownEntry(dropdown, QStringLiteral("Bole Site > Tower A > 102")));
    ASSERT_TRUE(waitUntil([&] { return buttons().size() == 3; }));
    EXPECT_TRUE(buttons().at(2)->property("current").toBool());
    EXPECT_FALSE(buttons().at(2)->isEnabled());
    EXPECT_GE(crumbs->height(), buttons().at(0)->sizeHint().height()) << "the row shows its crumbs whole";
    EXPECT_TRUE(buttons().at(0)->isEnabled());
    if (!screensFolder().isEmpty()) {
        EXPECT_FALSE(writeScreens(*picker, QStringLiteral("record-property-picker-crumbs")).isEmpty());
    }

    // The site's crumb takes the picker back to the site's level; the choice stays.
    buttons().at(0)->click();
    ASSERT_TRUE(waitUntil(
        [&] { return list()->count() == 2 && list()->item(0)->text() == QStringLiteral("Tower A"); }));
    drainEvents();
    ASSERT_EQ(buttons().size(), 1);
    EXPECT_EQ(crumbs->accessibleName(), QStringLiteral("Bole Site"));
    EXPECT_EQ(picker->selection()->property.propertyId, QStringLiteral("r2"));
}

// While the first rows are read, six rows of bones stand in their place in either view; none can be
// chosen, and the rows read replace them.
TEST_F(RecordPropertyPickerViewsTest, SixPlaceholderRowsStandInWhileTheFirstRowsAreRead)
{
    picker = std::make_unique<properties::PropertyRecordPropertyPicker>(workspace, session, host.context);
    picker->onSelected = [this](const pms::PropertyRecordRow &row) { chosen = row; };
    using Tile = properties::PropertyHierarchySelectTile;
    ASSERT_EQ(list()->count(), properties::PropertyRecordPropertyPicker::placeholderRows);
    for (int i = 0; i < list()->count(); ++i) {
        EXPECT_TRUE(list()->item(i)->data(Tile::placeholderRole).toBool());
        EXPECT_EQ(list()->item(i)->flags(), Qt::NoItemFlags);
    }
    ASSERT_EQ(tree()->topLevelItemCount(), properties::PropertyRecordPropertyPicker::placeholderRows);
    EXPECT_TRUE(tree()->topLevelItem(0)->data(0, Tile::placeholderRole).toBool());
    picker->resize(500, 600);
    picker->show();
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Home);
    EXPECT_FALSE(chosen.has_value());
    ASSERT_TRUE(waitUntil([&] { return list()->count() == 1; }));
    EXPECT_EQ(list()->item(0)->text(), QStringLiteral("Bole Site"));
    EXPECT_FALSE(list()->item(0)->data(Tile::placeholderRole).toBool());
    if (!screensFolder().isEmpty()) {
        workspace.slow = true;
        picker = std::make_unique<properties::PropertyRecordPropertyPicker>(workspace, session, host.context);
        EXPECT_FALSE(writeScreens(*picker, QStringLiteral("record-property-picker-loading")).isEmpty());
    }
}

} // namespace

namespace {

std::vector<pms::PropertyRecordRow> buildings(int count)
{
    std::vector<pms::PropertyRecordRow> rows;
    for (int i = 0; i < count; ++i)
        rows.push_back(row(QStringLiteral("b-%1").arg(i), QStringLiteral("Tower %1").arg(i)));
    return rows;
}

// The cards answer the arrows as one list in reading order, over the ends of their rows: the
// keyboard reaches the cards in the order a screen reader tells them, whatever the columns.
TEST(RecordPropertyPickerKeysTest, ArrowsMoveThroughTheCardsInReadingOrder)
{
    core::UserSession session;
    session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
    PickerHost host(session);
    Levels levels;
    levels.rows = buildings(6);
    properties::PropertyRecordPropertyPicker picker(levels, session, host.context);
    // Three cards a row: 0 1 2 / 3 4 5.
    picker.resize(500, 600);
    picker.show();
    auto *list = picker.findChild<QListWidget *>(QStringLiteral("property-picker-list"));
    ASSERT_TRUE(waitUntil([&] {
        return list->count() == 6
            && list->visualItemRect(list->item(3)).top() > list->visualItemRect(list->item(2)).top();
    }));
    drainEvents();
    const struct {
        int from;
        Qt::Key key;
        int to;
    } moves[] = {
        {0, Qt::Key_Down, 1},
        {2, Qt::Key_Down, 3},
        {5, Qt::Key_Down, 5},
        {3, Qt::Key_Up, 2},
        {0, Qt::Key_Up, 0},
        {2, Qt::Key_Right, 3},
        {3, Qt::Key_Left, 2},
    };
    list->setFocus();
    for (const auto &move : moves) {
        list->setCurrentRow(move.from);
        QTest::keyClick(list, move.key);
        EXPECT_EQ(list->currentRow(), move.to) << move.from << " " << move.key;
        ASSERT_TRUE(picker.selection().has_value());
        EXPECT_EQ(
            picker.selection()->property.propertyId, levels.rows[std::size_t(move.to)].property.propertyId);
    }
}

} // namespace

namespace {

properties::PropertyModel localProperty(const char *id, const char *name, const char *type,
    std::optional<QString> parent, const char *address = "")
{
    properties::PropertyModel property;
    property.propertyId = QString::fromLatin1(id);
    property.propertyName = QString::fromLatin1(name);
    property.propertyType = QString::fromLatin1(type);
    property.parentId = std::move(parent);
    property.propertyAddress = QString::fromLatin1(address);
    return property;
}

// Bole Site > Tower A > 101 and 102; a kiosk whose parent is not listed; two stores that name each
// other as parent.
std::vector<properties::PropertyModel> localWorkspace()
{
    return {
        localProperty("r2", "102", "room", QStringLiteral("a")),
        localProperty("s", "Bole Site", "site", std::nullopt, "Bole Road"),
        localProperty("a", "Tower A", "building", QStringLiteral("s")),
        localProperty("r1", "101", "room", QStringLiteral("a")),
        localProperty("k", "kiosk", "building", QStringLiteral("gone")),
        localProperty("c1", "Store 1", "building", QStringLiteral("c2")),
        localProperty("c2", "Store 2", "building", QStringLiteral("c1")),
    };
}

QStringList namesOf(const std::vector<pms::PropertyRecordRow> &rows)
{
    QStringList names;
    for (const auto &row : rows)
        names << row.property.propertyName;
    return names;
}

// The caller's list answers as the read model would: a level's children or the top, every level, a
// search over the path's names and the address, sorted by name, in pages; paths end at a parent not
// listed and at a cycle.
TEST(RecordPropertyLocalListTest, ListsLevelsSearchesAndPagesLikeTheReadModel)
{
    auto list = std::make_shared<properties::PropertyRecordLocalProperties>(localWorkspace());
    const std::optional<QString> none;
    const struct {
        const char *why;
        bool browse;
        int limit, offset;
        std::optional<QString> parent;
        const char *search;
        std::optional<QSet<QString>> selectable;
        QStringList names;
    } cases[] = {
        {"the top: no parent, or one not listed", true, 51, 0, none, "", std::nullopt,
            {"Bole Site", "kiosk"}},
        {"a level", true, 51, 0, QStringLiteral("a"), "", std::nullopt, {"101", "102"}},
        {"every level, by name", false, 51, 0, none, "", std::nullopt,
            {"101", "102", "Bole Site", "kiosk", "Store 1", "Store 2", "Tower A"}},
        {"a page", false, 2, 2, none, "", std::nullopt, {"Bole Site", "kiosk"}},
        {"a search over the path, on any level", true, 51, 0, QStringLiteral("a"), " TOWER a ", std::nullopt,
            {"101", "102", "Tower A"}},
        {"a search over the address", true, 51, 0, none, "bole road", std::nullopt, {"Bole Site"}},
        {"every level, only what may be chosen", false, 51, 0, none, "", QSet<QString> {QStringLiteral("r2")},
            {"102"}},
        {"a level lists what may not be chosen", true, 51, 0, none, "", QSet<QString> {QStringLiteral("r2")},
            {"Bole Site", "kiosk"}},
    };
    for (const auto &c : cases) {
        auto rows = properties::PropertyRecordLocalProperties::rows(
            list, c.browse, c.limit, c.offset, c.parent, QString::fromLatin1(c.search), c.selectable);
        EXPECT_EQ(namesOf(QCoro::waitFor(rows)), c.names) << c.why;
    }
    QStringList path;
    for (const auto &step : list->path(QStringLiteral("r1")))
        path << step.property.propertyName + (step.canNavigate ? QString() : QStringLiteral("!"));
    EXPECT_EQ(path, (QStringList {"Bole Site", "Tower A", "101"}));
    EXPECT_EQ(list->path(QStringLiteral("k")).size(), 1u) << "its parent is not listed";
    EXPECT_EQ(list->path(QStringLiteral("c1")).size(), 2u) << "the cycle ends at the property met again";
    EXPECT_TRUE(list->isParent(QStringLiteral("a")));
    EXPECT_FALSE(list->isParent(QStringLiteral("r1")));
    EXPECT_FALSE(list->isParent(QStringLiteral("gone")));
}

// With the caller's list the picker reads nothing; with a selectable set a property outside it lists
// (so what is inside it can be reached) without a check, cannot be chosen, and stays out of the
// dropdown.
TEST(RecordPropertyLocalListTest, APickerOverACallersListChoosesOnlyTheSelectable)
{
    core::UserSession session;
    session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
    PickerHost host(session);
    Levels levels;
    properties::PropertyRecordPropertyPicker picker(levels, session, host.context, nullptr,
        {.localProperties = localWorkspace(), .selectableIds = QSet<QString> {QStringLiteral("r2")}});
    std::optional<pms::PropertyRecordRow> chosen;
    picker.onChosen = [&](const pms::PropertyRecordRow &row) { chosen = row; };
    picker.resize(500, 600);
    picker.show();
    auto *list = picker.findChild<QListWidget *>(QStringLiteral("property-picker-list"));
    auto *dropdown
        = picker.findChild<core::CraftedDropdownField *>(QStringLiteral("property-picker-dropdown"));
    ASSERT_TRUE(waitUntil([&] { return list->count() == 2 && dropdown->isEnabled(); }));
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Bole Site"));
    EXPECT_FALSE(list->item(0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(dropdown->optionList(), QVariantList {QStringLiteral("r2")});

    // Down the site and the tower to the rooms: 101 lists without a check and Enter leaves it be.
    list->setFocus();
    for (const char *next : {"Tower A", "101"}) {
        list->setCurrentRow(0);
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] {
            return list->count() > 0 && list->item(0)->text() == QLatin1String(next);
        })) << next;
        drainEvents();
    }
    list->setCurrentRow(0);
    QTest::keyClick(list, Qt::Key_Return);
    drainEvents();
    EXPECT_FALSE(picker.selection().has_value());
    EXPECT_FALSE(chosen.has_value());
    EXPECT_TRUE(list->item(1)->flags() & Qt::ItemIsUserCheckable);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    drainEvents();
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->property.propertyId, QStringLiteral("r2"));
    EXPECT_EQ(pathIds(*chosen), (QStringList {"s", "a", "r2"}));
    EXPECT_EQ(levels.everyRead, 0) << "the caller's list is read from nowhere else";
}

} // namespace
