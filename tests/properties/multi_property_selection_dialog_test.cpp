// The multi-property picker as a user meets it: a subtree chosen with one check, the partial mark
// above it, a search by path, select and deselect all, and the ids handed back on confirm.

#include "config/router/router.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_theme.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"
#include "features/properties/presentation/widgets/shared/multi_property_selection_dialog.h"
#include "features/properties/presentation/widgets/shared/property_hierarchy_select_tile.h"
#include "features/properties/presentation/widgets/shared/property_selection_dialog.h"
#include "features/properties/presentation/widgets/shared/property_selection_grid_card.h"
#include "i18n/translations.h"
#include "lease/lease_fixture.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

namespace pickerdialogtest {

using namespace std::chrono_literals;
using properties::MultiPropertySelectionDialog;

properties::Property property(const QString &id, const QString &name, const std::optional<QString> &parent)
{
    properties::Property p;
    p.propertyId = id;
    p.propertyName = name;
    p.parentId = parent;
    // Sites, their tower and its rooms.
    p.propertyType = id.startsWith(QLatin1Char('r')) ? QStringLiteral("room")
        : id == QLatin1String("b")                   ? QStringLiteral("building")
                                                     : QStringLiteral("site");
    return p;
}

class PickerDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The theme before the first widget is polished.
        core::KitTheme::current();
        window.resize(900, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    MultiPropertySelectionDialog *open(
        std::optional<QSet<QString>> initial, MultiPropertySelectionDialog::Options options = {})
    {
        return openWith(
            {property("s", "Bole", std::nullopt), property("b", "Tower", "s"), property("r1", "101", "b"),
                property("r2", "102", "b"), property("t", "Piassa", std::nullopt)},
            std::move(initial), std::move(options));
    }

    MultiPropertySelectionDialog *openWith(std::vector<properties::Property> candidates,
        std::optional<QSet<QString>> initial, MultiPropertySelectionDialog::Options options = {})
    {
        options.initialSelection = std::move(initial);
        options.onConfirm = [this](QStringList ids) { confirmed = ids; };
        auto *picker = MultiPropertySelectionDialog::open(&window, std::move(candidates), std::move(options));
        EXPECT_TRUE(waitUntil([&] { return !picker->isBusy(); }, 2s));
        return picker;
    }

    // The picker on screen closed and gone.
    void closeDialog()
    {
        if (QPointer<core::CraftedDialog> shown = dialog()) {
            shown->dismiss();
            waitUntil(
                [&] {
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                    return shown.isNull();
                },
                2s);
        }
    }

    QModelIndex row(MultiPropertySelectionDialog &picker, const QString &name)
    {
        QAbstractItemModel *model = picker.view()->model();
        const auto match = model->match(
            model->index(0, 0), Qt::DisplayRole, name, 1, Qt::MatchExactly | Qt::MatchRecursive);
        return match.isEmpty() ? QModelIndex() : match.first();
    }

    // The row's check toggled from the keyboard, as Space does on the current row.
    void press(MultiPropertySelectionDialog &picker, const QString &name)
    {
        const QModelIndex index = row(picker, name);
        ASSERT_TRUE(index.isValid()) << name.toStdString();
        picker.view()->setFocus();
        picker.view()->setCurrentIndex(index);
        QTest::keyClick(picker.view(), Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return !picker.isBusy(); }, 2s));
    }

    Qt::CheckState state(MultiPropertySelectionDialog &picker, const QString &name)
    {
        return Qt::CheckState(row(picker, name).data(Qt::CheckStateRole).toInt());
    }

    core::CraftedDialog *dialog()
    {
        return window.findChild<core::CraftedDialog *>(QStringLiteral("multiPropertyPicker"));
    }

    QWidget window;
    std::optional<QStringList> confirmed;
};

TEST_F(PickerDialogTest, ASubtreeIsChosenWithOneCheckAndTheChosenIdsComeBackOnConfirm)
{
    MultiPropertySelectionDialog *picker = open(QSet<QString> {});
    ASSERT_NE(dialog(), nullptr);
    QPushButton *confirm = dialog()->confirmButton();
    ASSERT_NE(confirm, nullptr);
    EXPECT_FALSE(confirm->isEnabled()); // nothing chosen yet
    auto *all = picker->findChild<QPushButton *>(QStringLiteral("property-picker-select-all"));
    EXPECT_EQ(all->accessibleName(), QStringLiteral("Select All"));

    picker->findChild<QAbstractButton *>(QStringLiteral("property-picker-expand-all"))->click();
    press(*picker, QStringLiteral("Tower"));
    EXPECT_EQ(state(*picker, QStringLiteral("Tower")), Qt::Checked);
    EXPECT_EQ(state(*picker, QStringLiteral("102")), Qt::Checked);
    EXPECT_EQ(state(*picker, QStringLiteral("Bole")), Qt::PartiallyChecked);
    press(*picker, QStringLiteral("101"));
    EXPECT_EQ(state(*picker, QStringLiteral("Tower")), Qt::Checked);
    EXPECT_EQ(state(*picker, QStringLiteral("101")), Qt::Unchecked);
    EXPECT_EQ(all->accessibleName(), QStringLiteral("Deselect All"));
    EXPECT_TRUE(confirm->isEnabled());

    // A search finds a room by its path and lists the matches flat.
    QTest::keyClicks(
        picker->findChild<QLineEdit *>(QStringLiteral("propertyPickerSearch")), QStringLiteral("tower 101"));
    ASSERT_TRUE(waitUntil([&] { return picker->view()->model()->rowCount() == 1; }, 2s));
    EXPECT_EQ(picker->view()->model()->index(0, 0).data().toString(), QStringLiteral("101"));
    press(*picker, QStringLiteral("101"));

    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return confirmed.has_value(); }, 2s));
    // In the order they were chosen: the tower's subtree as its check reached it, then 101 again.
    EXPECT_EQ(*confirmed, (QStringList {"b", "r2", "r1"}));
}

TEST_F(PickerDialogTest, WithoutAnInitialChoiceEverythingStartsChosenAndDeselectAllClearsIt)
{
    MultiPropertySelectionDialog *picker = open(std::nullopt);
    EXPECT_EQ(picker->selection().selectedIds().size(), 5);
    picker->findChild<QPushButton *>(QStringLiteral("property-picker-select-all"))->click();
    ASSERT_TRUE(waitUntil([&] { return !picker->isBusy(); }, 2s));
    EXPECT_TRUE(picker->selection().selectedIds().isEmpty());
    EXPECT_FALSE(dialog()->confirmButton()->isEnabled());
    EXPECT_EQ(state(*picker, QStringLiteral("Bole")), Qt::Unchecked);
}

// The round check at a row's end takes a click; a row shows the mixed mark only while it is not
// chosen itself but something below it is.
TEST_F(PickerDialogTest, TheRoundCheckOfARowTakesAClick)
{
    MultiPropertySelectionDialog *picker = open(QSet<QString> {});
    picker->findChild<QAbstractButton *>(QStringLiteral("property-picker-expand-all"))->click();
    drainEvents();
    const QModelIndex tower = row(*picker, QStringLiteral("Tower"));
    const QRect rowRect = picker->view()->visualRect(tower);
    ASSERT_FALSE(rowRect.isEmpty());
    EXPECT_EQ(tower.data(properties::PropertyHierarchySelectTile::childCountRole).toInt(), 2);
    // A click on the name selects the row only; one on the check toggles the subtree.
    QTest::mouseClick(picker->view()->viewport(), Qt::LeftButton, {}, rowRect.center() - QPoint(60, 0));
    drainEvents();
    EXPECT_EQ(state(*picker, QStringLiteral("Tower")), Qt::Unchecked);
    const QPoint check
        = properties::PropertyHierarchySelectTile::checkRect(rowRect.adjusted(2, 3, -4, -3)).center();
    QTest::mouseClick(picker->view()->viewport(), Qt::LeftButton, {}, check);
    ASSERT_TRUE(waitUntil([&] { return !picker->isBusy(); }, 2s));
    EXPECT_EQ(state(*picker, QStringLiteral("Tower")), Qt::Checked);
    EXPECT_EQ(state(*picker, QStringLiteral("Bole")), Qt::PartiallyChecked);
    EXPECT_EQ(picker->findChild<QLabel *>(QStringLiteral("propertyPickerCount"))->text(),
        QStringLiteral("3 selected"));
}

// Another account signing in while the picker is open empties it: nothing can be chosen or
// confirmed any more, and the picker says why.
TEST_F(PickerDialogTest, AChangeOfAccountEmptiesThePickerAndConfirmsNothing)
{
    core::UserSession session;
    session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
    const QString opened = session.scopeSignature();
    // The page that opens the picker, told of the account's changes.
    core::ServiceRegistry registry;
    routing::PageEnvironment environment {LocaleSettings::instance(), core::KitTheme::current()};
    environment.changes().followSession(session);
    routing::Router router {registry, environment};
    MultiPropertySelectionDialog::Options options;
    options.page = &router.context();
    options.isScopeValid = [&] { return session.scopeSignature() == opened; };
    MultiPropertySelectionDialog *picker = open(std::nullopt, std::move(options));
    EXPECT_TRUE(dialog()->confirmButton()->isEnabled());
    EXPECT_TRUE(picker->errorText().isEmpty());

    session.updateUser(leasetest::landlord(QStringLiteral("owner-2")));
    ASSERT_TRUE(waitUntil([&] { return !picker->errorText().isEmpty(); }));
    EXPECT_EQ(picker->errorText(), QStringLiteral("Your property access changed. Close this picker."));
    EXPECT_FALSE(picker->selection().hasSelection());
    EXPECT_EQ(picker->view()->model()->rowCount(), 0);
    EXPECT_FALSE(dialog()->confirmButton()->isEnabled());
    auto *all = picker->findChild<QPushButton *>(QStringLiteral("property-picker-select-all"));
    EXPECT_FALSE(all->isEnabled());
    // Even the first account back leaves the picker closed to choices.
    session.updateUser(leasetest::landlord(QStringLiteral("owner-1")));
    drainEvents();
    EXPECT_FALSE(dialog()->confirmButton()->isEnabled());
    QTest::mouseClick(dialog()->confirmButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(confirmed.has_value());
}

// The compact cards list one level: a card with properties inside opens them, the path leads back,
// and the view switches keep the level of the property acted on last.
TEST_F(PickerDialogTest, TheCompactCardsBrowseLevelByLevelWithTheirPath)
{
    MultiPropertySelectionDialog::Options options;
    options.grid = true;
    MultiPropertySelectionDialog *picker = open(QSet<QString> {}, std::move(options));
    ASSERT_TRUE(picker->showsGrid());
    QAbstractItemModel *cards = picker->gridView()->model();
    const auto names = [&] {
        QStringList shown;
        for (int i = 0; i < cards->rowCount(); ++i)
            shown << cards->index(i, 0).data().toString();
        return shown;
    };
    EXPECT_EQ(names(), (QStringList {"Bole", "Piassa"}));
    EXPECT_FALSE(picker->findChild<QWidget *>(QStringLiteral("property-picker-breadcrumbs"))->isVisible());
    const auto click = [&](int row, bool onCheck) {
        const QRect cell = picker->gridView()->visualRect(cards->index(row, 0));
        ASSERT_FALSE(cell.isEmpty());
        const QPoint at = onCheck ? properties::PropertySelectionGridCard::checkRect(cell).center()
                                  : QPoint(cell.left() + 30, cell.bottom() - 20);
        QTest::mouseClick(picker->gridView()->viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(waitUntil([&] { return !picker->isBusy(); }, 2s));
        drainEvents();
    };
    click(0, false); // Bole holds Tower
    EXPECT_EQ(picker->browsedId(), QStringLiteral("s"));
    EXPECT_EQ(names(), QStringList {"Tower"});
    click(0, false);
    EXPECT_EQ(names(), (QStringList {"101", "102"}));
    click(1, false); // a room without anything inside is chosen
    EXPECT_TRUE(picker->selection().isSelected("r2"));
    EXPECT_EQ(cards->index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    ASSERT_NE(picker->findChild<QPushButton *>(QStringLiteral("property-picker-crumb-s")), nullptr);
    picker->findChild<QPushButton *>(QStringLiteral("property-picker-crumb-s"))->click();
    drainEvents();
    EXPECT_EQ(names(), QStringList {"Tower"});
    EXPECT_EQ(cards->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::PartiallyChecked));
    click(0, true); // the check takes the whole tower
    EXPECT_TRUE(picker->selection().isSelected("r1"));
    picker->findChild<QAbstractButton *>(QStringLiteral("property-picker-home"))->click();
    drainEvents();
    EXPECT_EQ(names(), (QStringList {"Bole", "Piassa"}));

    picker->findChild<QAbstractButton *>(QStringLiteral("property-picker-view-list"))->click();
    EXPECT_FALSE(picker->showsGrid());
    EXPECT_TRUE(picker->view()->isVisibleTo(picker));
}

// The tree shows the same path: opening rows moves it, a step roots the tree at that property.
TEST_F(PickerDialogTest, TheTreeFollowsThePathOfTheRowsOpenedAndBrowsedTo)
{
    MultiPropertySelectionDialog *picker = open(QSet<QString> {});
    ASSERT_FALSE(picker->showsGrid());
    QAbstractItemModel *model = picker->view()->model();
    const auto topRows = [&] {
        QStringList shown;
        for (int i = 0; i < model->rowCount(); ++i)
            shown << model->index(i, 0).data().toString();
        return shown;
    };
    // The steps shown; those of the path before go once their click is over.
    const auto shown = [&](const QString &name) -> QAbstractButton * {
        for (auto *button : picker->findChildren<QAbstractButton *>(name))
            if (button->isVisible())
                return button;
        return nullptr;
    };
    const auto crumb
        = [&](const char *id) { return shown(QStringLiteral("property-picker-crumb-") + QLatin1String(id)); };
    auto *crumbs = picker->findChild<QWidget *>(QStringLiteral("property-picker-breadcrumbs"));
    EXPECT_FALSE(crumbs->isVisible());
    picker->view()->expand(row(*picker, "Bole"));
    picker->view()->expand(row(*picker, "Tower"));
    drainEvents();
    EXPECT_TRUE(crumbs->isVisible());
    ASSERT_NE(crumb("b"), nullptr);
    press(*picker, "101"); // the path follows the row chosen
    drainEvents();
    ASSERT_NE(crumb("r1"), nullptr);
    crumb("r1")->click(); // a room lists itself among its siblings
    drainEvents();
    EXPECT_EQ(topRows(), (QStringList {"101", "102"}));
    EXPECT_EQ(picker->browsedId(), QStringLiteral("b"));
    EXPECT_EQ(state(*picker, "101"), Qt::Checked);
    ASSERT_NE(shown("property-picker-back"), nullptr);
    shown("property-picker-back")->click();
    drainEvents();
    EXPECT_EQ(topRows(), QStringList {"Tower"});
    EXPECT_EQ(state(*picker, "Tower"), Qt::PartiallyChecked);
    shown("property-picker-home")->click();
    drainEvents();
    EXPECT_EQ(topRows(), (QStringList {"Bole", "Piassa"}));
    EXPECT_FALSE(crumbs->isVisible());
    // The choice made in a level holds in the whole tree.
    press(*picker, "Piassa");
    ASSERT_EQ(dialog()->confirmButton()->isEnabled(), true);
    dialog()->confirmButton()->click();
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_EQ(*confirmed, (QStringList {"r1", "t"}));
}

TEST(PropertySelectionDialogHeight, TheBodyTakesWhatTheWindowLeavesWithinItsBounds)
{
    const QList<std::pair<int, int>> cases {
        {0, 200}, {300, 200}, {440, 200}, {460, 220}, {480, 240}, {490, 240}, {500, 240}, {700, 440}};
    for (const auto &[available, height] : cases)
        EXPECT_EQ(properties::PropertySelectionDialog::contentHeight(available), height) << available;
}

TEST_F(PickerDialogTest, ThePickerKeepsItsHeightToItsWindow)
{
    window.resize(900, 700);
    MultiPropertySelectionDialog *picker = open(QSet<QString> {});
    EXPECT_EQ(picker->height(), 440);
    window.resize(900, 400); // a low window: the body keeps its least height and the dialog scrolls
    ASSERT_TRUE(waitUntil([&] { return picker->height() == 200; }, 2s));
    // Typing finds by path; clearing lists the tree again.
    auto *search = picker->findChild<QLineEdit *>(QStringLiteral("propertyPickerSearch"));
    QTest::keyClicks(search, QStringLiteral("tower 10"));
    ASSERT_TRUE(waitUntil([&] { return picker->view()->model()->rowCount() == 2; }, 2s));
    auto *clear = picker->findChild<QAbstractButton *>(QStringLiteral("clear"));
    ASSERT_TRUE(clear && clear->isVisible());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(search->text().isEmpty());
    ASSERT_TRUE(waitUntil(
        [&] {
            return picker->view()->model()->rowCount() == 2 && row(*picker, "Bole").isValid()
                && row(*picker, "Piassa").isValid();
        },
        2s));
}

// The compact cards stand as many to a row as the list's width holds, whether the list scrolls
// or not (cells cut without the scroll bar's room sent the last card of each row to the next).
TEST_F(PickerDialogTest, EachRowOfCompactCardsHoldsAsManyAsTheWidthAllows)
{
    struct Case {
        int windowWidth;
        int sites;
    };
    for (const Case c : {Case {900, 3}, Case {900, 4}, Case {900, 40}, Case {400, 2}, Case {400, 40}}) {
        SCOPED_TRACE(std::to_string(c.windowWidth) + " wide, " + std::to_string(c.sites) + " sites");
        closeDialog();
        window.resize(c.windowWidth, 800);
        std::vector<properties::Property> sites;
        for (int i = 0; i < c.sites; ++i)
            sites.push_back(
                property(QStringLiteral("s%1").arg(i), QStringLiteral("Site %1").arg(i), std::nullopt));
        MultiPropertySelectionDialog::Options options;
        options.grid = true;
        MultiPropertySelectionDialog *picker
            = openWith(std::move(sites), QSet<QString> {}, std::move(options));
        ASSERT_TRUE(picker->showsGrid());
        QListView *cards = picker->gridView();
        const auto rowsFilled = [&] {
            // As many cells as the width holds, at least a card's least width each.
            const int cell = cards->gridSize().width();
            if (cell < properties::PropertySelectionGridCard::minCardWidth)
                return false;
            const int columns = std::min(4, cards->viewport()->width() / cell);
            for (int i = 0; i < c.sites; ++i) {
                const QRect cell = cards->visualRect(cards->model()->index(i, 0));
                const QRect rowStart = cards->visualRect(cards->model()->index(i - i % columns, 0));
                if (cell.isEmpty() || cell.top() != rowStart.top()
                    || cell.right() >= cards->viewport()->width())
                    return false;
            }
            return true;
        };
        // Laid out once the list knows whether it scrolls (only when full).
        const auto scrolls = [&] { return cards->verticalScrollBar()->isVisible() == (c.sites == 40); };
        EXPECT_TRUE(waitUntil([&] { return scrolls() && rowsFilled(); }, 2s))
            << "scrolls: " << cards->verticalScrollBar()->isVisible() << ", rows filled: " << rowsFilled();
    }
}

TEST_F(PickerDialogTest, Screens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    // Each variant opens the picker again, in the variant's theme and language.
    bool showGrid = false;
    ScreenOptions options;
    options.apply = [&](const ScreenVariant &variant) {
        closeDialog();
        applyScreenVariant(variant);
        window.resize(variant.size);
        MultiPropertySelectionDialog::Options grid;
        grid.grid = showGrid;
        MultiPropertySelectionDialog *picker = open(QSet<QString> {"b", "r1", "r2"}, std::move(grid));
        if (showGrid) {
            picker->findChild<QAbstractButton *>(QStringLiteral("property-picker-view-grid"))->click();
            drainEvents();
            const QRect cell = picker->gridView()->visualRect(picker->gridView()->model()->index(0, 0));
            QTest::mouseClick(picker->gridView()->viewport(), Qt::LeftButton, {},
                QPoint(cell.left() + 30, cell.bottom() - 20));
        } else {
            picker->findChild<QAbstractButton *>(QStringLiteral("property-picker-expand-all"))->click();
        }
        drainEvents();
    };
    EXPECT_FALSE(writeScreens(window, QStringLiteral("multi-property-picker"), options).isEmpty());
    showGrid = true;
    EXPECT_FALSE(writeScreens(window, QStringLiteral("multi-property-picker-cards"), options).isEmpty());
}

} // namespace pickerdialogtest
