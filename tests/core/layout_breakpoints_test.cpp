/*
 * Pins the width bands of the layout helpers and the way a string's first character is
 * capitalised. Both tests walk a table of inputs and expected answers and print the input beside a
 * mismatch.
 */
#include "core/layout_breakpoints.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace B = core::LayoutBreakpoints;

TEST(LayoutBreakpoints, BandsByWidth)
{
    struct Case {
        double width;
        bool mobile, tablet, desktop, dualPane;
        double contentWidth;
    };
    // Rows stand on both sides of each edge: 599.9 is mobile and 600 tablet, 1199 tablet and 1200
    // desktop. Dual pane starts at 1024, inside the tablet band.
    const Case cases[] = {
        {320, true, false, false, false, 600},
        {599.9, true, false, false, false, 600},
        {600, false, true, false, false, 1400},
        {1023, false, true, false, false, 1400},
        {1024, false, true, false, true, 1400},
        {1199, false, true, false, true, 1400},
        {1200, false, false, true, true, 1400},
        {1300, false, false, true, true, 1400},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(B::isMobile(c.width), c.mobile) << c.width;
        EXPECT_EQ(B::isTablet(c.width), c.tablet) << c.width;
        EXPECT_EQ(B::isDesktop(c.width), c.desktop) << c.width;
        EXPECT_EQ(B::canShowDualPane(c.width), c.dualPane) << c.width;
        EXPECT_EQ(B::defaultContentWidth(c.width), c.contentWidth) << c.width;
    }
    // NaN compares false with every number, so it must fall in no band; a band written as "not the
    // others" would claim it.
    const double nan = std::nan("");
    EXPECT_FALSE(B::isMobile(nan) || B::isTablet(nan) || B::isDesktop(nan) || B::canShowDualPane(nan));
}

TEST(Capitalize, FirstCharacterOnly)
{
    // 𐐨 takes two UTF-16 units, so upper-casing the first QChar alone would leave it unchanged.
    // Ethiopic has no case and comes back as it is.
    const std::pair<QString, QString> cases[] = {
        {"", ""},
        {"a", "A"},
        {QString::fromUtf8("élan"), QString::fromUtf8("Élan")},
        {"tenants of Bole", "Tenants of Bole"},
        {"ABC", "ABC"},
        {QString::fromUtf8("ቤት"), QString::fromUtf8("ቤት")},
        {QString::fromUtf8("𐐨x"), QString::fromUtf8("𐐀x")},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(core::capitalize(in), out) << in.toStdString();
}

} // namespace
