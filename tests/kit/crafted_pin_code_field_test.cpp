#include "core/kit/crafted_pin_code_field.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Typed, pasted or cut short: the sixth character completes the code once, nothing beyond it is
// taken, and an error shown for the last try goes with the next edit.
TEST(CraftedPinCodeFieldTest, TheLastCharacterCompletesTheCodeAndAnEditClearsTheError)
{
    core::CraftedPinCodeField field;
    field.show();
    field.setFocus();
    QSignalSpy completed(&field, &core::CraftedPinCodeField::completed);

    QTest::keyClicks(&field, QStringLiteral("12345"));
    EXPECT_EQ(completed.count(), 0);
    field.setError(true);
    QTest::keyClicks(&field, QStringLiteral("67"));
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(completed.at(0).at(0).toString(), QStringLiteral("123456"));
    EXPECT_EQ(field.text(), QStringLiteral("123456")) << "a seventh character is not taken";
    EXPECT_FALSE(field.hasError());

    // A code set from outside (a paste of the whole text is an edit too) is not sent by itself.
    field.setText(QStringLiteral("654321"));
    EXPECT_EQ(completed.count(), 1);
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClicks(&field, QStringLiteral("9"));
    EXPECT_EQ(completed.count(), 2);
    EXPECT_EQ(completed.at(1).at(0).toString(), QStringLiteral("654329"));
}

} // namespace
