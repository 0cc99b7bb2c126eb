#include "core/kit/popup_clearance.h"

#include <gtest/gtest.h>

namespace {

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
        EXPECT_NEAR(y, c.y, 1e-9) << c.name;
    }
}

TEST(PopupClearance, HeightLimitIsTheLargerSpace)
{
    EXPECT_DOUBLE_EQ(window(800, 700, QRectF(0, 300, 100, 40)).limit({500, 1000}).height(), 350);
    EXPECT_DOUBLE_EQ(window(800, 700, QRectF(0, 300, 100, 40)).limit({500, 200}).height(), 200);
    // A trigger near the top leaves no space above: the panel is limited to the space below.
    EXPECT_DOUBLE_EQ(window(800, 700, QRectF(0, 5, 100, 40)).limit({500, 1000}).height(), 645);
    core::PopupClearance insets = window(800, 700, QRectF(0, 300, 100, 40));
    insets.viewPadding = QMarginsF(10, 24, 6, 30);
    EXPECT_DOUBLE_EQ(insets.minLeft(), 22);
    EXPECT_DOUBLE_EQ(insets.rightInset(), 18);
    EXPECT_DOUBLE_EQ(insets.maxBottom(), 670);
}

} // namespace
