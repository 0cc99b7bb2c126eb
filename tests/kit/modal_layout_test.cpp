#include "core/kit/modal_layout.h"

#include <gtest/gtest.h>

namespace {

using namespace core::ModalLayout;

TEST(ModalLayout, FormByWidthAndClearance)
{
    EXPECT_TRUE(opensAsDialog(600));
    EXPECT_FALSE(opensAsDialog(599.9));
    EXPECT_DOUBLE_EQ(clearance(-10, std::nullopt), 0);
    EXPECT_DOUBLE_EQ(clearance(40, 72), 72);
    EXPECT_DOUBLE_EQ(clearance(std::nullopt, std::nullopt), 0);
}

TEST(ModalLayout, SheetSizes)
{
    // Narrow window: shell clearance and safe area count, sides of 8.
    const Sheet phone = sheet({.width = 400, .height = 800, .topPadding = 24, .bottomPadding = 16}, 72);
    EXPECT_DOUBLE_EQ(phone.bottomPad, 16 + 72 + 8);
    EXPECT_DOUBLE_EQ(phone.maxHeight, 800 - 24 - 96 - 8);
    EXPECT_DOUBLE_EQ(phone.maxWidth, 384);
    // With the keyboard open only the keyboard inset + 8 remains.
    const Sheet typing = sheet({.width = 400, .height = 800, .bottomPadding = 16, .keyboardInset = 300}, 72);
    EXPECT_DOUBLE_EQ(typing.bottomPad, 308);
    // A very short window still leaves 160.
    EXPECT_DOUBLE_EQ(sheet({.width = 400, .height = 150}, 0).maxHeight, std::min(150 * 0.96, 160.0));
    EXPECT_DOUBLE_EQ(sheet({.width = 300, .height = 100}, 0).maxHeight, 96);
    EXPECT_DOUBLE_EQ(sheet({.width = 2000, .height = 1000}, 72).maxWidth, 720);
    EXPECT_DOUBLE_EQ(sheet({.width = 2000, .height = 1000}, 72).bottomPad, 8); // no shell on wide windows
}

TEST(ModalLayout, DialogDropsItsBottomGapUnderTheKeyboard)
{
    EXPECT_DOUBLE_EQ(dialogContentMaxHeight({.width = 800, .height = 700}, 72), 700 - 72 - 48);
    EXPECT_DOUBLE_EQ(
        dialogContentMaxHeight({.width = 800, .height = 700, .keyboardInset = 200}, 72), 700 - 200 - 48);
    // The 48 of margin binds before the 0.96 factor until the window is 1,200 high.
    EXPECT_DOUBLE_EQ(dialogContentMaxHeight({.width = 800, .height = 1000}, 0), 952);
    EXPECT_DOUBLE_EQ(dialogContentMaxHeight({.width = 800, .height = 2000}, 0), 1920);
    EXPECT_DOUBLE_EQ(dialogContentMaxHeight({.width = 800, .height = 20}, 0), 0);
}

} // namespace
