/*
 * Checks the menu widget on two levels. The layout tests call pure functions with made-up
 * rectangles and compare exact widths, row indices and corner points, with no menu on screen. The
 * fixture tests put a real menu in an 800 by 600 window, drive it with clicks and keys, and read
 * the result from the focused widget, the set of open menus and a list the actions append to. Open
 * menus are named by path: "popup", "compact" or a top-level index such as "0", with "/" and an
 * entry index for each level below. The last test asserts nothing and captures pictures at two
 * window widths.
 */
#include "core/kit/crafted_menu.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "gallery.h"
#include "kit_window_test.h"

#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>

namespace {

using core::CraftedMenuEntry;
namespace Layout = core::CraftedMenuLayout;

// Measures with the theme's own label font, so expected widths follow the font in use instead of
// fixed pixel counts.
double labelWidth(const QString &text)
{
    return QFontMetricsF(core::KitTheme::current().text.labelLarge.font()).horizontalAdvance(text);
}

TEST(CraftedMenuLayout, PanelWidths)
{
    Gallery::reset();
    const auto noop = [] {};
    // A short label falls back to the minimum width of 172. The long label below has to measure
    // more than 132, or label + 40 would not exceed that minimum and the sum would not show.
    EXPECT_DOUBLE_EQ(Layout::panelWidth({CraftedMenuEntry::item("Edit", noop)}, 1280), 172);
    const QString longLabel = "Export the yearly report as a spreadsheet";
    // The widest entry decides the panel's width; "Edit" adds nothing to it.
    EXPECT_DOUBLE_EQ(
        Layout::panelWidth(
            {CraftedMenuEntry::item("Edit", noop), CraftedMenuEntry::item(longLabel, noop)}, 1280),
        labelWidth(longLabel) + 40);
    // An icon and a check mark add 36 each; so does a submenu arrow.
    EXPECT_DOUBLE_EQ(Layout::panelWidth({CraftedMenuEntry::item(longLabel, noop, 0xe3c9, true)}, 1280),
        labelWidth(longLabel) + 112);
    // The arrow's 36 comes on top of the usual 40, even though this submenu has no entries.
    EXPECT_DOUBLE_EQ(
        Layout::panelWidth({CraftedMenuEntry::submenu(longLabel, {})}, 1280), labelWidth(longLabel) + 76);
    // Never wider than the window less its margins.
    EXPECT_DOUBLE_EQ(Layout::panelWidth({CraftedMenuEntry::item(longLabel, noop, 0xe3c9, true)}, 200), 176);
}

// The index counts positions in the entry list, sections and dividers included, and -1 means that
// no row can be used.
TEST(CraftedMenuLayout, FirstInteractiveRow)
{
    const auto noop = [] {};
    CraftedMenuEntry disabled = CraftedMenuEntry::item("Off", noop);
    disabled.enabled = false;
    struct Case {
        QList<CraftedMenuEntry> entries;
        int expected;
    };
    // In the second case the section is 0 and the divider 1, so "PDF" gives 2. In the third, three
    // entries are passed over for different reasons: one is disabled, one has no action and one is
    // a submenu without children. That leaves "Export" at 3.
    const Case cases[] = {
        {{}, -1},
        {{CraftedMenuEntry::section("Reports"), CraftedMenuEntry::divider(),
             CraftedMenuEntry::item("PDF", noop)},
            2},
        {{disabled, CraftedMenuEntry::item("No action", {}), CraftedMenuEntry::submenu("Empty", {}),
             CraftedMenuEntry::submenu("Export", {CraftedMenuEntry::item("PDF", noop)})},
            3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Layout::firstInteractiveIndex(c.entries), c.expected);
}

TEST(CraftedMenuLayout, PanelPositions)
{
    // Panels keep 12 from each window edge, so a panel 200 wide and 150 high may have its left
    // edge between 12 and 588 and its top between 12 and 438.
    const QSizeF window(800, 600);
    // Popup: right edge at the trigger's right − 8, 10 below it; kept inside the margins.
    EXPECT_EQ(Layout::popupTopLeft({600, 100, 40, 40}, 200, 150, {-8, 10}, window), QPointF(432, 150));
    // Unclamped, the left edge would be 10 + 40 - 8 - 200 = -158, so the margin of 12 wins.
    EXPECT_EQ(Layout::popupTopLeft({10, 100, 40, 40}, 200, 150, {-8, 10}, window), QPointF(12, 150));
    // Here 500 + 40 + 10 = 550 would put the panel's bottom at 700, so the top moves up to 600 -
    // 150 - 12 = 438.
    EXPECT_EQ(Layout::popupTopLeft({600, 500, 40, 40}, 200, 150, {-8, 10}, window), QPointF(432, 438));

    struct Case {
        const char *what;
        QRectF button;
        bool topLevel, rtl;
        QPointF expected;
    };
    // The panel is 200 by 200. A top-level menu adds the offset to the button's bottom left: 100 +
    // 8 and 36 + 10. A nested one sits 14 beyond the row's side and 6 above its top: 100 + 160 +
    // 14 = 274 on the right, 400 - 14 - 200 = 186 on the left. A row at 560 would need 734 + 200 =
    // 934, past the limit of 788, so it flips to 346. With 20 free on the left and 80 on the
    // right, the right is taken and clamped to 588. The low row's 514 is clamped to 388.
    const Case cases[] = {
        {"top level: under the button", {100, 0, 80, 36}, true, false, {108, 46}},
        {"nested: beside the row", {100, 100, 160, 32}, false, false, {274, 94}},
        {"nested: no room on the right, so on the left", {560, 100, 160, 32}, false, false, {346, 94}},
        {"right to left: the left side first", {400, 100, 160, 32}, false, true, {186, 94}},
        {"right to left: no room on the left", {20, 100, 160, 32}, false, true, {194, 94}},
        {"no room either side: the roomier side, kept inside", {20, 100, 700, 32}, false, false, {588, 94}},
        {"too low: moved up above the bottom margin", {100, 520, 160, 32}, false, false, {274, 388}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Layout::submenuTopLeft(c.button, 200, 200, c.topLevel, c.rtl, {8, 10}, window), c.expected)
            << c.what;
    // Taller than the window: held at the top margin.
    EXPECT_EQ(Layout::submenuTopLeft({100, 300, 160, 32}, 200, 900, false, false, {8, 10}, window).y(), 12);
}

// Gives each test a fresh window with one row at its top. The window has the same size as the one
// assumed in the position tests.
class CraftedMenuTest : public KitWindowTest {
protected:
    CraftedMenuTest() : KitWindowTest({800, 600}) { }
    void SetUp() override
    {
        KitWindowTest::SetUp();
        // The column is installed on the window before the row is added to it, so widgets later
        // put in the row become children of the window. The stretch keeps the row at the top and
        // leaves the area below it free.
        auto *col = new QVBoxLayout(window.get());
        row = new QHBoxLayout;
        col->addLayout(row);
        col->addStretch();
    }
    // The returned pointer is not the test's to delete: adding the menu to the row gives it a
    // parent in the window. Events are drained so that the layout has settled before a test reads
    // positions or sends input.
    core::CraftedMenu *add(core::CraftedMenuOptions options)
    {
        auto *menu = new core::CraftedMenu(std::move(options));
        row->addWidget(menu);
        row->addStretch();
        drainEvents();
        return menu;
    }
    // Looks up the focused widget anew on each call, so a run of keys follows the focus from the
    // trigger into the panel and back. Something must hold the focus beforehand.
    static void key(int k) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(k)); }
    QHBoxLayout *row = nullptr;
};

TEST_F(CraftedMenuTest, PopupByKeyboard)
{
    // Actions append to this list by reference, so comparing the whole list proves both which
    // action ran and that it ran once.
    QStringList ran;
    CraftedMenuEntry off = CraftedMenuEntry::item("Archive", [&] { ran << "archive"; });
    off.enabled = false;
    auto *menu = add({.entries = {CraftedMenuEntry::section("Actions"),
                          CraftedMenuEntry::item(
                              "Edit", [&] { ran << "edit"; }, 0xe3c9),
                          off, CraftedMenuEntry::divider(),
                          CraftedMenuEntry::item(
                              "Delete", [&] { ran << "delete"; }, 0xe872, false, true)},
        .tooltip = "moreActions"});
    // A popup menu has a single trigger, so the front one is the button that opens it.
    QAbstractButton *trigger = menu->triggers().front();
    EXPECT_EQ(trigger->accessibleName(), "More actions");
    trigger->setFocus();
    key(Qt::Key_Space);
    drainEvents();
    ASSERT_TRUE(menu->openMenus().contains("popup"));
    // The first usable row has the focus; the disabled one is stepped over, and the list wraps.
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Edit");
    // From "Edit", Down passes the disabled "Archive" and the divider and lands on "Delete".
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Delete");
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Edit");
    // Up from the first row wraps backwards to "Delete", which Return then runs. Choosing a row
    // also closes the menu and hands the focus back to the trigger.
    key(Qt::Key_Up);
    key(Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(ran, QStringList {"delete"});
    EXPECT_TRUE(menu->openMenus().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), trigger);

    // Escape closes, Tab leaves the menu closed; a press outside closes.
    trigger->click();
    key(Qt::Key_Escape);
    EXPECT_TRUE(menu->openMenus().isEmpty());
    trigger->click();
    key(Qt::Key_Tab);
    EXPECT_TRUE(menu->openMenus().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), trigger);
    trigger->click();
    // The point (400, 500) merely selects which widget to click. Without a position QTest clicks
    // that widget's centre, so for the window itself the press lands at (400, 300).
    QTest::mouseClick(
        window.get()->childAt(400, 500) ? window->childAt(400, 500) : window.get(), Qt::LeftButton);
    drainEvents();
    EXPECT_TRUE(menu->openMenus().isEmpty());
    // Still a single entry: none of the three ways of closing ran an action.
    EXPECT_EQ(ran, QStringList {"delete"});
}

TEST_F(CraftedMenuTest, PanelRowsAndPadding)
{
    const auto noop = [] {};
    auto *menu = add({.entries = {CraftedMenuEntry::item("Edit", noop), CraftedMenuEntry::section("Export"),
                          CraftedMenuEntry::item("PDF", noop), CraftedMenuEntry::item("Excel", noop)}});
    // Nothing drains events between opening and measuring, so the panel must have its final
    // geometry when openPopup returns.
    menu->openPopup();
    core::CraftedMenuPanel *panel = menu->panel("popup");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 172);
    // Rows are the panel's width less its padding; a section right before an item takes its top
    // padding, other neighbours keep 2 + 2 apart.
    for (QAbstractButton *r : panel->rows())
        EXPECT_EQ(r->width(), 160);
    // Takes an entry index, not a button index. It dereferences the row, so it must not be called
    // for the section at 1, which has no button.
    const auto top = [&](int i) { return panel->rowAt(i)->mapTo(panel, QPoint(0, 0)).y(); };
    const auto bottom = [&](int i) { return top(i) + panel->rowAt(i)->height(); };
    EXPECT_EQ(top(3) - bottom(2), 4);
    // Entries 0 and 2 have the section between them, so their gap must exceed the plain 4 between
    // neighbouring items.
    EXPECT_GT(top(2) - bottom(0), 4);
    EXPECT_EQ(panel->rowAt(1), nullptr);
}

TEST_F(CraftedMenuTest, SubmenusOpenByKeyboardAndDisabledOnesStayShut)
{
    QStringList ran;
    // Has a child on purpose: an empty submenu would stay shut anyway, and here the disabled flag
    // alone has to prevent it.
    CraftedMenuEntry locked = CraftedMenuEntry::submenu("Locked", {CraftedMenuEntry::item("X", [] {})});
    locked.enabled = false;
    auto *menu = add({.entries = {CraftedMenuEntry::submenu("Export",
                                      {CraftedMenuEntry::item("PDF", [&] { ran << "pdf"; }),
                                          CraftedMenuEntry::item("Excel", [&] { ran << "excel"; })}),
                          locked}});
    QAbstractButton *trigger = menu->triggers().front();
    trigger->setFocus();
    trigger->click();
    drainEvents();
    // A submenu first: the focus stays on the trigger until Arrow Down.
    EXPECT_EQ(QApplication::focusWidget(), trigger);
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Export");
    key(Qt::Key_Right);
    ASSERT_TRUE(menu->openMenus().contains("popup/0"));
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "PDF");
    key(Qt::Key_Left);
    EXPECT_FALSE(menu->openMenus().contains("popup/0"));
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Export");
    // Opening again starts at "PDF", so one Down reaches "Excel". The list then holds "excel"
    // alone, which shows that moving through rows runs nothing.
    key(Qt::Key_Right);
    key(Qt::Key_Down);
    key(Qt::Key_Enter);
    drainEvents();
    EXPECT_EQ(ran, QStringList {"excel"});

    // Opened while the focus was elsewhere (a click that leaves it there), the menu takes it to its
    // trigger, so that Escape closes it.
    auto *elsewhere = new QPushButton("Elsewhere");
    row->addWidget(elsewhere);
    drainEvents();
    elsewhere->setFocus();
    // A click made from code does not move the focus as a mouse press may, so the focus can reach
    // the trigger only through the menu itself.
    trigger->click();
    drainEvents();
    EXPECT_EQ(QApplication::focusWidget(), trigger);
    key(Qt::Key_Escape);
    EXPECT_TRUE(menu->openMenus().isEmpty());

    trigger->click();
    QAbstractButton *lockedRow = menu->panel("popup")->rowAt(1);
    EXPECT_FALSE(lockedRow->isEnabled());
    // Calls the menu directly, because a disabled button ignores clicks and would never get this
    // far. The refusal must therefore come from openSubmenu.
    menu->openSubmenu("popup/1", locked, lockedRow, false);
    EXPECT_FALSE(menu->openMenus().contains("popup/1"));
}

TEST_F(CraftedMenuTest, KeyboardWorksInsideAModal)
{
    QStringList ran;
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    // Built by hand instead of through add(), since this menu has to live in the form shown by the
    // sheet, not in the window's row.
    auto *menu = new core::CraftedMenu({.entries = {CraftedMenuEntry::item("Edit", [&] { ran << "edit"; }),
                                            CraftedMenuEntry::item("Delete", [&] { ran << "delete"; })}});
    layout->addWidget(menu);
    core::showCraftedModalBottomSheet(window.get(), form, {.title = QString("moreActions")});
    drainEvents();
    menu->triggers().front()->setFocus();
    key(Qt::Key_Space);
    drainEvents();
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Edit");
    key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Delete");
    key(Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(ran, QStringList {"delete"});
}

// With no entries the trigger is disabled, and opening from code must do nothing as well.
TEST_F(CraftedMenuTest, EmptyPopupHasADisabledTrigger)
{
    auto *menu = add({});
    EXPECT_FALSE(menu->triggers().front()->isEnabled());
    menu->openPopup();
    EXPECT_TRUE(menu->openMenus().isEmpty());
}

TEST_F(CraftedMenuTest, MenuBarMovesBetweenMenus)
{
    const auto noop = [] {};
    const QList<CraftedMenuEntry> entries {
        CraftedMenuEntry::submenu("File", {CraftedMenuEntry::item("Backup", noop)}),
        CraftedMenuEntry::submenu("View", {CraftedMenuEntry::item("Full screen", noop)}),
    };
    // In a menu bar each top-level submenu gets a trigger of its own, and its index is the name of
    // its open menu.
    auto *bar = add({.entries = entries, .menuBar = true, .offset = {8, 10}});
    ASSERT_EQ(bar->triggers().size(), 2);
    bar->triggers()[0]->setFocus();
    key(Qt::Key_Down);
    EXPECT_EQ(bar->openMenus(), QSet<QString> {"0"});
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Backup");
    // The panel opens under its button, offset by (8, 10).
    const QPoint buttonBottomLeft
        = bar->triggers()[0]->mapTo(window.get(), QPoint(0, bar->triggers()[0]->height()));
    // A widget's position is relative to its parent, so this match with window coordinates also
    // requires the panel's parent to share the window's origin.
    EXPECT_EQ(bar->panel("0")->pos(), buttonBottomLeft + QPoint(8, 10));
    // "Backup" has no submenu to enter, so Right moves on to the next menu of the bar. Comparing
    // the whole set shows that "0" closed when "1" opened.
    key(Qt::Key_Right);
    EXPECT_EQ(bar->openMenus(), QSet<QString> {"1"});
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Full screen");
    key(Qt::Key_Escape);
    EXPECT_TRUE(bar->openMenus().isEmpty());
    // The focus returns to the button of the menu that was open last, not to the one where the
    // keyboard journey began.
    EXPECT_EQ(QApplication::focusWidget(), bar->triggers()[1]);
}

// In compact form the top-level menus become rows of one panel, so they sit a level deeper: "View"
// is "compact/1" here and "1" in the full bar.
TEST_F(CraftedMenuTest, CompactBarHoldsEveryMenu)
{
    const auto noop = [] {};
    auto *bar = add({.entries = {CraftedMenuEntry::submenu("File", {CraftedMenuEntry::item("Backup", noop)}),
                         CraftedMenuEntry::submenu("View", {CraftedMenuEntry::item("Full screen", noop)})},
        .menuBar = true,
        .compact = true});
    ASSERT_EQ(bar->triggers().size(), 1);
    EXPECT_EQ(bar->triggers()[0]->accessibleName(), "Menu");
    bar->triggers()[0]->click();
    ASSERT_TRUE(bar->openMenus().contains("compact"));
    EXPECT_EQ(bar->panel("compact")->rows().size(), 2);
    bar->panel("compact")->rows()[1]->click();
    EXPECT_TRUE(bar->openMenus().contains("compact/1"));
}

TEST_F(CraftedMenuTest, Gallery)
{
    // Each width yields two pictures, one of the bar with a nested submenu opened and one of a
    // popup. The narrow bar is the compact one.
    for (bool narrow : {true, false}) {
        Gallery::capture(narrow ? "menu-narrow" : "menu-wide", [narrow] {
            auto *w = new QWidget;
            w->resize(narrow ? 390 : 900, 420);
            auto *col = new QVBoxLayout(w);
            auto *top = new QHBoxLayout;
            const auto noop = [] {};
            auto *bar = new core::CraftedMenu(
                {.entries = {CraftedMenuEntry::submenu("desktopMenuFile",
                                 {CraftedMenuEntry::section("desktopMenuReports"),
                                     CraftedMenuEntry::item("desktopMenuPdf", noop, 0xe415),
                                     CraftedMenuEntry::submenu("desktopMenuBackupImport",
                                         {CraftedMenuEntry::item("desktopMenuCreateBackup", noop),
                                             CraftedMenuEntry::item("desktopMenuRestoreBackup", noop)}),
                                     CraftedMenuEntry::divider(),
                                     CraftedMenuEntry::item("desktopMenuImportExcel", noop)}),
                     CraftedMenuEntry::submenu(
                         "desktopMenuView", {CraftedMenuEntry::item("desktopFullScreen", noop)}),
                     CraftedMenuEntry::submenu("desktopMenuHelp", {CraftedMenuEntry::item("about", noop)})},
                    .menuBar = true,
                    .compact = narrow,
                    .offset = {8, 10}});
            top->addWidget(bar);
            top->addStretch();
            auto *popup = new core::CraftedMenu(
                {.entries = {CraftedMenuEntry::item("desktopThemeSystem", noop, 0, false),
                     CraftedMenuEntry::item("desktopThemeLight", noop, 0, true),
                     CraftedMenuEntry::item("desktopThemeDark", noop), CraftedMenuEntry::divider(),
                     CraftedMenuEntry::item("close", noop, 0xe872, false, true)},
                    .tooltip = "moreActions"});
            top->addWidget(popup);
            col->addLayout(top);
            col->addStretch();
            w->show();
            // The widget has to be shown and laid out before the clicks, because panels are placed
            // from the buttons' positions.
            drainEvents();
            bar->triggers()[0]->click();
            const QString first = narrow ? "compact" : "0";
            if (core::CraftedMenuPanel *panel = bar->panel(first)) {
                // Both branches end at the backup submenu. The section has no button, so in the
                // file menu the PDF item is button 0 and the submenu is button 1. The compact bar
                // first needs a click on its row 0 to open that menu.
                QAbstractButton *row = panel->rows()[narrow ? 0 : 1];
                if (narrow) {
                    row->click();
                    if (core::CraftedMenuPanel *nested = bar->panel("compact/0"))
                        nested->rows()[1]->click();
                } else {
                    row->click();
                }
            }
            drainEvents();
            return w;
        });
        Gallery::capture(narrow ? "menu-popup-narrow" : "menu-popup-wide", [narrow] {
            auto *w = new QWidget;
            w->resize(narrow ? 390 : 900, 320);
            auto *col = new QVBoxLayout(w);
            auto *top = new QHBoxLayout;
            // The leading stretch pushes the trigger to the right edge, which leaves room for a
            // panel that is aligned by its right side and grows leftwards.
            top->addStretch();
            const auto noop = [] {};
            auto *popup = new core::CraftedMenu({.entries
                = {CraftedMenuEntry::section("theme"), CraftedMenuEntry::item("desktopThemeSystem", noop),
                    CraftedMenuEntry::item("desktopThemeLight", noop, 0xe518, true),
                    CraftedMenuEntry::item("desktopThemeDark", noop, 0xe51c), CraftedMenuEntry::divider(),
                    CraftedMenuEntry::item("close", noop, 0xe872, false, true)},
                .tooltip = "moreActions"});
            top->addWidget(popup);
            col->addLayout(top);
            col->addStretch();
            w->show();
            drainEvents();
            popup->openPopup();
            drainEvents();
            return w;
        });
    }
}

} // namespace
