/*
 * Checks where a dropdown's panel goes and how large it may be, at three levels. The first tests
 * do plain arithmetic on a PopupClearance filled in by hand, the next ones let a clearance theme
 * scope build it from real widgets, and the last opens a real dropdown field and reads the popup's
 * position.
 */
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_dropdown_popup.h"
#include "core/kit/dropdown_clearance_theme.h"
#include "core/kit/kit_theme.h"
#include "core/kit/popup_clearance.h"
#include "support/event_loop.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Margin, gap, view padding and keyboard inset keep their defaults. The numbers below rest on a
// side margin of 12 and a gap of 10 between trigger and panel.
core::PopupClearance window(double w, double h, std::optional<QRectF> anchor = std::nullopt)
{
    core::PopupClearance c;
    c.viewportWidth = w;
    c.viewportHeight = h;
    c.anchorRect = anchor;
    return c;
}

TEST(PopupClearance, HorizontalClampAndWidthLimit)
{
    const core::PopupClearance c = window(800, 700);
    // The panel is pushed left from 600 to 800 - 12 - 300 = 488. The width limit is 800 less both
    // margins, 776, and a panel of that width can only start at 12.
    EXPECT_DOUBLE_EQ(c.place({600, 100}, {300, 200}).x(), 488);
    EXPECT_DOUBLE_EQ(c.limit({900, 1000}).width(), 776);
    EXPECT_DOUBLE_EQ(c.place({0, 100}, {776, 200}).x(), 12);
    // Without a laid-out trigger the vertical place stays the platform's.
    EXPECT_DOUBLE_EQ(c.place({0, 123}, {300, 200}).y(), 123);
}

TEST(PopupClearance, BelowWhenItFitsElseAbove)
{
    struct Case {
        const char *name;
        QRectF trigger;
        double panelHeight;
        double keyboard;
        double windowHeight;
        double y;
    };
    // Below means the trigger's bottom plus the gap: 340 + 10 = 350. From a trigger at 500 the
    // panel would end at 550 + 250 = 800, past 700, so it goes above at 500 - 10 - 250 = 240. A
    // keyboard of 300 in a window of 900 leaves 600, which 550 + 200 exceeds, so that panel lands
    // at 290.
    const Case cases[] = {
        {"fits below", QRectF(0, 300, 100, 40), 250, 0, 700, 350},
        {"flips above", QRectF(0, 500, 100, 40), 250, 0, 700, 240},
        {"ends exactly at the bottom", QRectF(0, 400, 100, 40), 250, 0, 700, 450},
        // Less than 0.01 too long: no flip above (140); only held to the bottom.
        {"within 0.01 stays below", QRectF(0, 400.005, 100, 40), 250, 0, 700, 450},
        {"keyboard pushes it above", QRectF(0, 500, 100, 40), 200, 300, 900, 290},
        // Taller than either space: held to the top inset.
        {"taller than the window", QRectF(0, 5, 100, 40), 800, 0, 700, 0},
    };
    for (const auto &c : cases) {
        core::PopupClearance p = window(800, c.windowHeight, c.trigger);
        p.keyboardInset = c.keyboard;
        const double y = p.place({0, 0}, {200, c.panelHeight}).y();
        // The tolerance is tight enough to tell 450 from the 450.005 that a panel not held to the
        // bottom would get.
        EXPECT_NEAR(y, c.y, 1e-9) << c.name;
    }
}

TEST(PopupClearance, HeightLimitIsTheLargerSpace)
{
    // Below the trigger there is 700 - 340 - 10 = 350 and above it 300 - 10 = 290, so 350 is the
    // limit. A panel of 200 is under it and keeps its height.
    EXPECT_DOUBLE_EQ(window(800, 700, QRectF(0, 300, 100, 40)).limit({500, 1000}).height(), 350);
    EXPECT_DOUBLE_EQ(window(800, 700, QRectF(0, 300, 100, 40)).limit({500, 200}).height(), 200);
    // A trigger near the top leaves no space above: the panel is limited to the space below.
    EXPECT_DOUBLE_EQ(window(800, 700, QRectF(0, 5, 100, 40)).limit({500, 1000}).height(), 645);
    core::PopupClearance insets = window(800, 700, QRectF(0, 300, 100, 40));
    insets.viewPadding = QMarginsF(10, 24, 6, 30);
    // Padding adds to the side margin: 10 + 12 on the left and 6 + 12 on the right. The bottom
    // takes the padding alone, 700 - 30 = 670.
    EXPECT_DOUBLE_EQ(insets.minLeft(), 22);
    EXPECT_DOUBLE_EQ(insets.rightInset(), 18);
    EXPECT_DOUBLE_EQ(insets.maxBottom(), 670);
}

TEST(DropdownClearanceTheme, NotifiesOnInsetsAnchorOrGapOnly)
{
    QWidget a, b;
    using Values = core::CraftedDropdownPopupClearanceTheme::Values;
    // Each case below differs from this in at most one field.
    const Values base {12, QMarginsF(), &a, 10.0};
    struct Case {
        const char *name;
        Values after;
        bool notify;
    };
    const Case cases[] = {
        {"same", base, false},
        {"margin alone", {20, QMarginsF(), &a, 10.0}, false},
        {"insets", {12, QMarginsF(0, 24, 0, 0), &a, 10.0}, true},
        {"anchor", {12, QMarginsF(), &b, 10.0}, true},
        {"gap", {12, QMarginsF(), &a, 8.0}, true},
        {"no gap", {12, QMarginsF(), &a, std::nullopt}, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::CraftedDropdownPopupClearanceTheme::shouldNotify(base, c.after), c.notify) << c.name;
}

// The scope maps its trigger into the overlay and carries the insets the window sees; a trigger not
// on screen gives no anchor, so only the horizontal rules apply.
TEST(DropdownClearanceTheme, WrapsWithTheTriggerAndTheWindowsInsets)
{
    QWidget window;
    window.resize(800, 700);
    auto *page = new QWidget(&window);
    page->setGeometry(0, 100, 800, 600);
    auto *trigger = new QWidget(page);
    trigger->setGeometry(20, 200, 200, 40);
    window.show();
    auto *scope = core::CraftedDropdownPopupClearanceTheme::install(
        trigger, {12, QMarginsF(10, 20, 30, 40), trigger, 10.0});
    EXPECT_EQ(core::CraftedDropdownPopupClearanceTheme::maybeOf(trigger), scope);
    core::PopupClearance c = scope->wrap(&window);
    ASSERT_TRUE(c.anchorRect.has_value());
    // The trigger sits at 200 within a page that starts at 100, so its top in the window is 300.
    EXPECT_EQ(*c.anchorRect, QRectF(20, 300, 200, 40));
    EXPECT_DOUBLE_EQ(c.viewportWidth, 800);
    EXPECT_DOUBLE_EQ(c.minTop(), 20);
    EXPECT_DOUBLE_EQ(c.minLeft(), 22);
    EXPECT_DOUBLE_EQ(c.rightInset(), 42);
    EXPECT_DOUBLE_EQ(c.maxBottom(), 660);
    EXPECT_EQ(c.gap, std::optional<double>(10.0));
    trigger->hide();
    EXPECT_FALSE(scope->wrap(&window).anchorRect.has_value());
}

// A dropdown's popup is placed by its own scope: insets set there keep the panel clear of them.
TEST(DropdownClearanceTheme, TheDropdownsPopupFollowsItsScope)
{
    // This test has no fixture, so it sets the flag itself and clears it at the end.
    core::KitTheme::instance().setReducedMotion(true);
    QWidget window;
    window.resize(800, 700);
    core::CraftedDropdownOptions o;
    o.items = {QString("Monthly"), QString("Weekly")};
    o.dropdownWidth = 300;
    auto *field = new core::CraftedDropdownField(o, &window);
    field->setGeometry(0, 20, 200, field->sizeHint().height());
    window.show();
    // Nothing here installed a scope, so the field must have made its own, with itself as the
    // anchor.
    auto *scope = core::CraftedDropdownPopupClearanceTheme::maybeOf(field);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->values().anchor, field);
    EXPECT_EQ(scope->values().gap, std::optional<double>(10.0));
    // Changes a copy of the current values, so the anchor and gap that the field chose stay as
    // they are.
    core::CraftedDropdownPopupClearanceTheme::Values v = scope->values();
    v.viewPadding = QMarginsF(40, 0, 0, 0);
    scope->setValues(v);
    field->requestOpen();
    ASSERT_TRUE(field->isOpen());
    // The left padding of 40 plus the margin of 12. For y, QRect::bottom() is one short of the
    // real edge, hence the + 1 before the gap of 10.
    EXPECT_EQ(field->popup()->x(), 52);
    EXPECT_EQ(field->popup()->y(), field->geometry().bottom() + 1 + 10);
    field->closePopup();
    // Lets what the closing left pending run while the field and its window still exist.
    drainEvents();
    core::KitTheme::instance().setReducedMotion(false);
}

} // namespace
