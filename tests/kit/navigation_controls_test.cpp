/*
 * Tests the rail button, drawer tile, back button, brand icon and navigation icon by building each
 * one directly, driving it with setters, synthetic hover events or simulated input, and comparing
 * what its accessors report with values worked out from the current theme. The theme singleton is
 * state shared by all the tests, so the fixture reduces motion before each one and puts it back
 * afterwards, with Gallery::reset() run on both sides. Two tests change the theme or the locale
 * and do not undo it themselves. The last test draws the same controls together on one page at two
 * widths.
 */
#include "core/kit/app_back_button.h"
#include "core/kit/app_brand_icon.h"
#include "core/kit/app_rail_button.h"
#include "core/kit/drawer_list_tile.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/navigation_icons.h"
#include "gallery.h"
#include "i18n/translations.h"
#include "support/event_loop.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QRawFont>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using core::AppRailButton;
using core::DrawerListTile;

// Hands the enter or leave event straight to the widget, so hover can be tested without a real
// pointer and on a widget that was never shown. sendEvent() is synchronous: the widget has handled
// the event when this returns.
void hover(QWidget &w, bool on)
{
    if (on) {
        // The three points are the local, window and global positions. The tests care only that
        // the pointer is inside, so one value serves for all of them.
        QEnterEvent e(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QApplication::sendEvent(&w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(&w, &e);
    }
}

// With motion reduced, a colour is at its target right after a setter or a hover, which is why the
// colour tests compare at once without waiting. A test of the animation itself has to switch
// motion back on.
class NavigationControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the flag, so it cannot overwrite the reduced motion that the
        // tests count on.
        Gallery::reset();
        core::KitTheme::instance().setReducedMotion(true);
    }
    void TearDown() override
    {
        // The singleton outlives the test, so the flag is put back here; gtest runs this even when
        // a test stopped at a failed ASSERT.
        core::KitTheme::instance().setReducedMotion(false);
        Gallery::reset();
    }
    // Looked up on every call, so an expectation written after setTheme() compares with the new
    // theme.
    const Theme &theme() const { return core::KitTheme::current(); }
};

TEST_F(NavigationControlsTest, ExtendedRailButtonShowsItsLabelFrom120Wide)
{
    struct Case {
        int width;
        bool label;
        double iconBoxWidth;
    };
    // The label appears at exactly 120; at 119 the icon still stands alone. The icon box is as
    // wide as a button of 40 or 56 and stays at 56 from there on, so 260 wide still gives 56.
    const Case cases[]
        = {{40, false, 40}, {56, false, 56}, {119, false, 56}, {120, true, 56}, {260, true, 56}};
    for (const Case &c : cases) {
        AppRailButton button({.icon = core::NavIcon::home,
            .label = "Dashboard",
            .extended = true,
            .trailing = core::NavIcon::expandMore});
        button.resize(c.width, 48);
        EXPECT_EQ(button.showsLabel(), c.label) << c.width;
        EXPECT_DOUBLE_EQ(button.iconBox().width(), c.iconBoxWidth) << c.width;
    }
    // Not extended, the button asks for a 42 by 42 square and hides its label. Extending it later
    // has to change both the height hint and the horizontal policy, or a layout would go on
    // treating it as a small square.
    AppRailButton narrow({.icon = core::NavIcon::home, .label = "Dashboard"});
    EXPECT_EQ(narrow.sizeHint(), QSize(42, 42));
    EXPECT_FALSE(narrow.showsLabel());
    narrow.setExtended(true);
    EXPECT_EQ(narrow.sizeHint().height(), 48);
    EXPECT_EQ(narrow.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST_F(NavigationControlsTest, RailButtonColoursFollowSelectionAndHover)
{
    const ColorScheme &s = theme().scheme;
    AppRailButton button({.icon = core::NavIcon::home, .label = "Dashboard"});
    button.resize(42, 42);
    button.show();
    // At rest the background is onSurface at alpha 0.03 and hovering raises it to 0.07, while the
    // icon goes from a faded onSurfaceVariant to full onSurface.
    EXPECT_EQ(button.background(), colors::withAlpha(s.onSurface, 0.03));
    EXPECT_EQ(button.iconColor(), colors::withAlpha(s.onSurfaceVariant, 0.78));
    hover(button, true);
    EXPECT_EQ(button.background(), colors::withAlpha(s.onSurface, 0.07));
    EXPECT_EQ(button.iconColor(), s.onSurface);
    hover(button, false);
    EXPECT_EQ(button.background(), colors::withAlpha(s.onSurface, 0.03));

    button.setSelected(true);
    const QRgb selected = AppAccentStyle::actionBackground(theme(), colors::withAlpha(s.primary, 0.14));
    EXPECT_EQ(button.background(), selected);
    // Selection takes precedence over hover for the background: the colour is the same with the
    // pointer in or out.
    hover(button, true);
    EXPECT_EQ(button.background(), selected);
    EXPECT_EQ(button.iconColor(), AppAccentStyle::actionForeground(theme(), s.primary));
    EXPECT_EQ(button.labelColor(), AppAccentStyle::actionForeground(theme(), s.onSurface));

    // A new theme repaints in its colours at once.
    core::KitTheme::instance().setTheme(AppTheme::dark(core::AppFont::inter, false, 0xFF2E7D32));
    // The button is still selected and hovered here. theme() is called again instead of using s,
    // which was taken before the theme changed.
    EXPECT_EQ(button.background(),
        AppAccentStyle::actionBackground(theme(), colors::withAlpha(theme().scheme.primary, 0.14)));
}

TEST_F(NavigationControlsTest, RailButtonColourAnimatesOver220ms)
{
    // Undoes the reduced motion from SetUp before the selection changes; otherwise the button
    // would be at its target at once and the first check below would fail.
    core::KitTheme::instance().setReducedMotion(false);
    const ColorScheme &s = theme().scheme;
    AppRailButton button({.icon = core::NavIcon::home, .label = "Dashboard"});
    button.show();
    button.setSelected(true);
    // targetBackground() tells where the colour is heading, while background() tells the colour
    // shown now.
    const QRgb target = button.targetBackground();
    // No event loop has run since setSelected(), so the animation cannot have reached its end yet.
    EXPECT_NE(button.background(), target);
    // A second leaves a slow machine ample room over the 220 ms in the test's name. The check is
    // that the colour arrives, not how long it takes.
    EXPECT_TRUE(waitUntil([&] { return button.background() == target; }, std::chrono::milliseconds(1000)));
    EXPECT_NE(target, colors::withAlpha(s.onSurface, 0.03));
}

TEST_F(NavigationControlsTest, RailButtonTapsByMouseAndKeyboardWithoutChangingSelection)
{
    AppRailButton button({.icon = core::NavIcon::home, .label = "Dashboard", .selected = false});
    button.resize(42, 42);
    button.show();
    QSignalSpy spy(&button, &QAbstractButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    // One click from the mouse and one from Space: both routes must end in the same signal.
    EXPECT_EQ(spy.count(), 2);
    // Selection belongs to the caller: a tap does not select.
    EXPECT_FALSE(button.isSelected());
    // The button's own Qt checked state must stay off as well, not just the kit's selected flag.
    EXPECT_FALSE(button.isChecked());
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(button.toolTip(), "Dashboard");
}

TEST_F(NavigationControlsTest, RailButtonLabelShowsAboveAfter600msOfHovering)
{
    QWidget window;
    window.resize(200, 300);
    auto *button = new AppRailButton({.icon = core::NavIcon::tenants, .label = "Tenants"}, &window);
    button->setGeometry(20, 150, 42, 42);
    window.show();
    // Started before the enter event, so the measured time is never shorter than the time spent
    // hovering. A reading under the delay therefore proves that the label was not due yet.
    QElapsedTimer hovered;
    hovered.start();
    hover(*button, true);
    QTest::qWait(AppRailButton::tooltipDelayMs / 2);
    // Only while the delay has surely not passed: a busy machine may hold the wait longer.
    if (hovered.elapsed() < AppRailButton::tooltipDelayMs) {
        EXPECT_FALSE(QToolTip::isVisible());
    }
    EXPECT_TRUE(waitUntil([] { return QToolTip::isVisible(); }, std::chrono::milliseconds(1500)));
    EXPECT_EQ(QToolTip::text(), "Tenants");
    hover(*button, false);
    // Qt shows one tooltip for the whole application, so waiting for it to go also keeps it from
    // reaching into the next test.
    EXPECT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }, std::chrono::milliseconds(1500)));
}

TEST_F(NavigationControlsTest, RailButtonAnnouncesLabelSelectionAndExpansion)
{
    AppRailButton button({.icon = core::NavIcon::properties, .label = "Properties", .selected = true});
    // Fetched once and read again after each setter, which shows that the interface follows the
    // button and does not keep a snapshot.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&button);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), "Properties");
    EXPECT_TRUE(a->state().selected);
    // A button that was never given an expansion state is not announced as expandable. After
    // setExpanded(), false reads as collapsed, which is different from having no such state.
    EXPECT_FALSE(a->state().expandable);
    button.setSelected(false);
    EXPECT_FALSE(a->state().selected);
    button.setExpanded(true);
    EXPECT_TRUE(a->state().expandable);
    EXPECT_TRUE(a->state().expanded);
    button.setExpanded(false);
    EXPECT_TRUE(a->state().collapsed);
    EXPECT_FALSE(a->state().expanded);
}

TEST_F(NavigationControlsTest, DrawerTileHighlightsAndColours)
{
    const ColorScheme &s = theme().scheme;
    const QRgb actionBackground = AppAccentStyle::actionBackground(theme(), s.surfaceContainerHighest);
    struct Case {
        const char *name;
        bool enabled, selected, hovered;
        bool highlighted;
        QRgb foreground, tile, badge;
        int weight;
        char32_t icon;
    };
    const char32_t icon = core::NavIcon::expenses, selectedIcon = core::NavIcon::expensesSelected;
    // Hover changes the badge, weight and icon but not the tile's own background. Disabling
    // cancels hover but not selection: the disabled hovered tile differs from the idle one only in
    // its foreground, while the disabled selected tile keeps the selected background, weight 900
    // and the selected icon, with the idle badge and disabledColor.
    const Case cases[] = {
        {"idle", true, false, false, false, s.onSurface, s.surfaceContainerLow, s.surfaceContainer, 600,
            icon},
        {"hovered", true, false, true, true, s.onSurface, s.surfaceContainerLow, s.surfaceContainerHighest,
            900, selectedIcon},
        {"selected", true, true, false, true, AppAccentStyle::actionForeground(theme(), s.onSurface),
            actionBackground, actionBackground, 900, selectedIcon},
        {"disabled hovered", false, false, true, false, theme().disabledColor, s.surfaceContainerLow,
            s.surfaceContainer, 600, icon},
        {"disabled selected", false, true, true, true, theme().disabledColor, actionBackground,
            s.surfaceContainer, 900, selectedIcon},
    };
    for (const Case &c : cases) {
        DrawerListTile tile(
            {.icon = icon, .selectedIcon = selectedIcon, .title = "Expenses", .selected = c.selected});
        tile.setEnabled(c.enabled);
        // Comes after setEnabled(), so the enter event meets a tile that is already disabled. For
        // the cases without hover it sends a leave to a tile that was never entered, which must
        // change nothing.
        hover(tile, c.hovered);
        EXPECT_EQ(tile.isHighlighted(), c.highlighted) << c.name;
        EXPECT_EQ(tile.foreground(), c.foreground) << c.name;
        EXPECT_EQ(tile.tileBackground(), c.tile) << c.name;
        EXPECT_EQ(tile.badgeBackground(), c.badge) << c.name;
        EXPECT_EQ(tile.titleWeight(), c.weight) << c.name;
        EXPECT_EQ(tile.shownIcon(), c.icon) << c.name;
    }
}

TEST_F(NavigationControlsTest, DrawerTileLayoutLoadingAndTaps)
{
    // Made without a parent; the tile adopts it, as checked below, and deletes it along with
    // itself.
    auto *chip = new QLabel("EN");
    DrawerListTile tile({.icon = core::NavIcon::language,
        .title = "Language",
        .tooltip = "Change app language",
        .trailing = chip});
    tile.resize(280, tile.sizeHint().height());
    tile.show();
    // Lets pending layout work finish, so the rectangles read below are the final ones.
    drainEvents();
    EXPECT_GE(tile.tileRect().height(), DrawerListTile::minHeight);
    EXPECT_DOUBLE_EQ(tile.tileRect().left(), 12);
    EXPECT_DOUBLE_EQ(tile.tileRect().top(), 4);
    EXPECT_EQ(chip->parentWidget(), &tile);
    // The title stops before the trailing control.
    EXPECT_LT(tile.titleRect().right(), chip->geometry().left());
    // QRect::right() is one less than the real edge, hence the + 1. The chip ends 8 before the
    // tile's painted edge: with that edge at 268, it would end at 260.
    EXPECT_EQ(chip->geometry().right() + 1, int(tile.tileRect().right() - 8));
    EXPECT_EQ(tile.toolTip(), "Change app language");
    EXPECT_EQ(tile.accessibleName(), "Language");

    // Counts visible direct children other than the chip, which finds the spinner without knowing
    // its type. isVisibleTo() asks about visibility relative to the tile, whatever the state of
    // the window.
    auto spinners = [&] {
        int n = 0;
        for (auto *w : tile.findChildren<QWidget *>())
            n += w->isVisibleTo(&tile) && w != chip && w->parentWidget() == &tile;
        return n;
    };
    EXPECT_EQ(spinners(), 0);
    tile.setLoading(true);
    EXPECT_EQ(spinners(), 1);
    tile.setLoading(false);
    EXPECT_EQ(spinners(), 0);

    QSignalSpy spy(&tile, &QAbstractButton::clicked);
    // The point lies inside the painted tile, whose left edge is at 12, and halfway down.
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(60, tile.height() / 2));
    tile.setFocus();
    QTest::keyClick(&tile, Qt::Key_Space);
    EXPECT_EQ(spy.count(), 2);
    tile.setEnabled(false);
    QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(60, tile.height() / 2));
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(NavigationControlsTest, BackButtonDisabledWithoutActionAndSaysBack)
{
    // With no action given the button is disabled, and both its tooltip and its accessible name
    // fall back to the translated word for back.
    core::AppBackButton idle;
    EXPECT_FALSE(idle.isEnabled());
    EXPECT_EQ(idle.toolTip(), "Back");
    EXPECT_EQ(idle.accessibleName(), "Back");
    EXPECT_EQ(idle.sizeHint(), QSize(40, 40));

    int pressed = 0;
    core::AppBackButton button([&] { ++pressed; }, "Close editor");
    button.show();
    EXPECT_TRUE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), "Close editor");
    QTest::mouseClick(&button, Qt::LeftButton);
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_EQ(pressed, 2);

    runTask(LocaleSettings::setLocale(AppLocale::am));
    // Made after the locale change has run to its end, so its text is looked up in the new
    // language. Comparing with the English word too catches a missing translation, which could
    // satisfy the first check by falling back to English.
    core::AppBackButton amharic([] {});
    EXPECT_EQ(amharic.toolTip(), core::kitText("back"));
    EXPECT_NE(amharic.toolTip(), "Back");
}

TEST_F(NavigationControlsTest, BrandIconIsTheLogoAndHiddenFromAssistiveTechnology)
{
    core::AppBrandIcon icon(30);
    EXPECT_EQ(icon.size(), QSize(30, 30));
    EXPECT_EQ(icon.focusPolicy(), Qt::NoFocus);
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(&icon);
    ASSERT_NE(a, nullptr);
    // Reported as invisible although it is a normal widget: the logo is decoration, so a screen
    // reader should pass over it.
    EXPECT_TRUE(a->state().invisible);
    const QImage logo = core::AppBrandIcon::logo(64).toImage();
    // An ASSERT, because the pixel reads below need an image that really has these dimensions.
    ASSERT_EQ(logo.size(), QSize(64, 64));
    // Drawn, with the corners cut round.
    EXPECT_EQ(qAlpha(logo.pixel(32, 32)), 255);
    EXPECT_EQ(qAlpha(logo.pixel(0, 0)), 0);
    // The second argument is a pixel ratio: 24 at 2.0 gives an image of 48 real pixels a side.
    EXPECT_EQ(core::AppBrandIcon::logo(24, 2.0).toImage().size(), QSize(48, 48));
}

TEST_F(NavigationControlsTest, NavigationIconShiftsOnlyTheFilledPropertiesGlyph)
{
    core::AppNavigationIcon properties(core::NavIcon::propertiesFilledLine);
    // The shift is half the icon size, so 24 gives 12 and, after setIconSize(), 30 gives 15.
    EXPECT_DOUBLE_EQ(properties.horizontalOffset(), 12);
    properties.setIconSize(30);
    EXPECT_DOUBLE_EQ(properties.horizontalOffset(), 15);
    core::AppNavigationIcon home(core::NavIcon::home);
    EXPECT_DOUBLE_EQ(home.horizontalOffset(), 0);
    EXPECT_EQ(home.sizeHint(), QSize(24, 24));
}

TEST_F(NavigationControlsTest, IconFontHasEveryNavigationGlyph)
{
    QFont f(core::KitIcon::family());
    // QRawFont stands for one physical font. A glyph that ordinary text drawing would borrow from
    // a fallback font counts as missing here.
    const QRawFont raw = QRawFont::fromFont(f);
    ASSERT_TRUE(raw.isValid());
    namespace I = core::NavIcon;
    // The list is kept by hand, so a new icon is covered only once it is added here. A failure
    // prints the code point in hex.
    for (char32_t c : {I::home, I::properties, I::reminders, I::tenants, I::settings, I::team, I::leasing,
             I::expenses, I::expensesSelected, I::issues, I::owners, I::theme, I::language, I::calendar,
             I::calendarSelected, I::help, I::helpSelected, I::signOut, I::about, I::menu, I::moreVertical,
             I::back, I::chevronRight, I::brightnessAuto, I::lightMode, I::darkMode, I::accountCircle,
             I::doubleArrow, I::checkCircle, I::check, I::expandMore, I::deleteIcon, I::selectAll, I::close})
        EXPECT_TRUE(raw.supportsCharacter(uint(c))) << std::hex << uint(c);
}

// The page is returned without a parent, so whoever receives it owns it. The controls are made
// without parents too; they become children of the page when their layouts are joined to its
// column.
QWidget *railGallery(int width)
{
    auto *w = new QWidget;
    w->resize(width, 520);
    auto *col = new QVBoxLayout(w);
    col->setSpacing(8);
    auto *rails = new QHBoxLayout;
    auto *narrow = new QVBoxLayout;
    narrow->addWidget(
        new AppRailButton({.icon = core::NavIcon::home, .label = core::kitText("back"), .selected = true}));
    narrow->addWidget(new AppRailButton({.icon = core::NavIcon::properties, .label = "Properties"}));
    // An empty action, not a missing one, since without an action the button would be disabled.
    narrow->addWidget(new core::AppBackButton([] {}));
    narrow->addWidget(new core::AppBrandIcon(30));
    narrow->addStretch();
    rails->addLayout(narrow);
    auto *extended = new QVBoxLayout;
    extended->addWidget(new AppRailButton({.icon = core::NavIcon::home,
        .label = core::kitText("defaultUserName"),
        .selected = true,
        .extended = true}));
    extended->addWidget(new AppRailButton({.icon = core::NavIcon::leasing,
        .label = core::kitText("ec"),
        .extended = true,
        .trailing = core::NavIcon::expandMore}));
    auto *hovered
        = new AppRailButton({.icon = core::NavIcon::settings, .label = "Settings", .extended = true});
    // Nothing sends the matching leave, so the button keeps its hovered look for the picture.
    hover(*hovered, true);
    extended->addWidget(hovered);
    auto *tooNarrow
        = new AppRailButton({.icon = core::NavIcon::tenants, .label = "Tenants", .extended = true});
    // Below the 120 that a label needs, so this extended button shows its icon alone.
    tooNarrow->setFixedWidth(100);
    extended->addWidget(tooNarrow);
    extended->addStretch();
    rails->addLayout(extended, 1);
    col->addLayout(rails);
    col->addWidget(new DrawerListTile({.icon = core::NavIcon::expenses,
        .selectedIcon = core::NavIcon::expensesSelected,
        .title = core::kitText("defaultUserName"),
        .selected = true}));
    col->addWidget(new DrawerListTile(
        {.icon = core::NavIcon::language, .title = core::kitText("back"), .trailing = new QLabel("EN")}));
    col->addWidget(
        new DrawerListTile({.icon = core::NavIcon::help, .title = "Help & Support", .loading = true}));
    auto *disabled = new DrawerListTile({.icon = core::NavIcon::owners, .title = "Owners"});
    disabled->setEnabled(false);
    col->addWidget(disabled);
    auto *icons = new QHBoxLayout;
    icons->addWidget(new core::AppNavigationIcon(core::NavIcon::properties));
    icons->addWidget(new core::AppNavigationIcon(core::NavIcon::reminders));
    icons->addStretch();
    col->addLayout(icons);
    col->addStretch();
    return w;
}

TEST_F(NavigationControlsTest, Gallery)
{
    // Passes a function that builds the page, not a finished page, so each capture can work on a
    // fresh one. The second width is half the first, which shows how the same content copes with
    // less room.
    Gallery::capture("navigation-wide", [] { return railGallery(720); });
    Gallery::capture("navigation-narrow", [] { return railGallery(360); });
}

} // namespace
