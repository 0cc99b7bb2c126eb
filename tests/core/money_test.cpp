/*
 * Checks how numbers are written and edited: amounts shown as whole units with a symbol, amounts
 * regrouped while they are typed, and a range filter that takes or refuses an edit. The two edit
 * formatters get the old and the edited field value and answer with the value to show. The tests
 * build those values by hand or with typed() and cursorAtEnd(), then compare whole values, so a
 * wrong cursor fails as surely as wrong text.
 */
#include "core/currency_input_formatter.h"
#include "core/number_formatter.h"
#include "core/numeric_range_formatter.h"

#include <QLocale>

#include "support/printers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace core {

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in namespace core
// beside TextEditValue; elsewhere a failed comparison would not use it.
static void PrintTo(const TextEditValue &value, std::ostream *out)
{
    *out << '"' << value.text.toStdString() << "\" selection " << value.selectionBase << ".."
         << value.selectionExtent << " composing " << value.composingStart << ".." << value.composingEnd;
}

} // namespace core

namespace {

using CurrencyArgument = std::variant<std::monostate, core::Currency, QString>;

// What the field holds after typing the text at the cursor.
core::TextEditValue typed(const core::TextEditValue &field, const QString &text)
{
    // A negative selectionEnd() means the field has no selection, and the text is then appended.
    // Selected text is not replaced, which is enough here because the typing test keeps a
    // collapsed cursor.
    const int cursor = field.selectionEnd() < 0 ? int(field.text.size()) : field.selectionEnd();
    QString result = field.text;
    result.insert(cursor, text);
    // The cursor lands behind the inserted text: "." typed at 5 in "1,234" gives "1,234." with the
    // cursor at 6.
    return core::TextEditValue::withCursor(result, cursor + int(text.size()));
}

core::TextEditValue cursorAtEnd(const QString &text)
{
    // size() counts UTF-16 units, which is also how the selection offsets in these tests count.
    return core::TextEditValue::withCursor(text, int(text.size()));
}

} // namespace

// An amount is rounded to whole units, grouped in threes and joined to its symbol by one space.
// Br, Birr and BIRR go behind the number; the other symbols tried, lower-case br among them, go in
// front. A missing or empty symbol still leaves the joining space, so 1234.5 gives " 1,235"; only
// switching the symbol off removes it.
TEST(NumberFormatter, FormatsWholeUnitsWithTheSymbol)
{
    const core::Currency dollar {QStringLiteral("USD"), QStringLiteral("US Dollar"), QStringLiteral("$")};
    const core::Currency birr {QStringLiteral("ETB"), QStringLiteral("Ethiopian Birr"), QStringLiteral("Br")};
    const core::Currency noSymbol {QStringLiteral("XYZ"), QStringLiteral("Nothing"), QString()};
    struct Case {
        double amount;
        CurrencyArgument currency;
        bool showSymbol;
        QString expected;
    } cases[] = {
        {1234.5, QStringLiteral("Br"), true, QStringLiteral("1,235 Br")},
        {1234.5, QStringLiteral("Birr"), true, QStringLiteral("1,235 Birr")},
        {1234.5, QStringLiteral("BIRR"), true, QStringLiteral("1,235 BIRR")},
        {1234.5, QStringLiteral("br"), true, QStringLiteral("br 1,235")},
        {1234.5, dollar, true, QStringLiteral("$ 1,235")},
        {1234.5, birr, true, QStringLiteral("1,235 Br")},
        {1234.5, dollar, false, QStringLiteral("1,235")},
        {1234.5, std::monostate(), true, QStringLiteral(" 1,235")},
        {1234.5, noSymbol, true, QStringLiteral(" 1,235")},
        {0, std::monostate(), false, QStringLiteral("0")},
        {999, std::monostate(), false, QStringLiteral("999")},
        {999.5, std::monostate(), false, QStringLiteral("1,000")},
        // Halves round away from zero, not to even.
        {2.5, std::monostate(), false, QStringLiteral("3")},
        {0.5, std::monostate(), false, QStringLiteral("1")},
        {-0.5, std::monostate(), false, QStringLiteral("-1")},
        {-1234.5, dollar, true, QStringLiteral("$ -1,235")},
        {-0.4, std::monostate(), false, QStringLiteral("0")},
        {123456789.49, std::monostate(), false, QStringLiteral("123,456,789")},
        {1e15, std::monostate(), false, QStringLiteral("1,000,000,000,000,000")},
        {-9007199254740993.0, std::monostate(), false, QStringLiteral("-9,007,199,254,740,992")},
        {1e20, std::monostate(), false, QStringLiteral("100,000,000,000,000,000,000")},
        {std::nan(""), dollar, true, QStringLiteral("$ 0")},
        {std::numeric_limits<double>::infinity(), std::monostate(), false, QStringLiteral("0")},
        {-std::numeric_limits<double>::infinity(), birr, true, QStringLiteral("0 Br")},
    };
    // The edge rows: -0.4 rounds to 0 without a minus sign, and NaN and the infinities show as 0
    // but keep their symbol. The literal -9007199254740993.0 is past 2^53 and already becomes
    // ...992 as a double. 1e20 does not fit a 64-bit integer, so the digits cannot come from a
    // cast to one.
    for (const Case &c : cases)
        EXPECT_EQ(core::NumberFormatter::formatCurrency(c.amount, c.currency, c.showSymbol), c.expected)
            << c.amount;

    // By default the symbol is on and no currency is given, hence the leading space.
    EXPECT_EQ(core::NumberFormatter::formatCurrency(1234.5), QStringLiteral(" 1,235"));
    EXPECT_EQ(core::NumberFormatter::formatCurrency(1234.5, QStringLiteral("Br")), QStringLiteral("1,235 Br"));
}

TEST(NumberFormatter, IgnoresTheDefaultLocale)
{
    // A default-constructed QLocale takes on the current default, so it has to be made before
    // setDefault() changes it.
    const QLocale previous;
    // German groups with dots, so a formatter that followed the default would write 1.234.568.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString text = core::NumberFormatter::formatCurrency(1234567.5, QStringLiteral("€"));
    // The default locale belongs to the whole process; left as German it would reach the tests
    // that run later.
    QLocale::setDefault(previous);
    EXPECT_EQ(text, QStringLiteral("€ 1,234,568"));
}

TEST(CurrencyInputFormatter, TypingAnAmount)
{
    struct Step {
        QString typed;
        QString shown;
    } steps[] = {
        {QStringLiteral("1"), QStringLiteral("1")},
        {QStringLiteral("2"), QStringLiteral("12")},
        {QStringLiteral("3"), QStringLiteral("123")},
        {QStringLiteral("4"), QStringLiteral("1,234")},
        {QStringLiteral("."), QStringLiteral("1,234.")},
        {QStringLiteral("5"), QStringLiteral("1,234.5")},
        {QStringLiteral("."), QStringLiteral("1,234.5")},
        {QStringLiteral("6"), QStringLiteral("1,234.56")},
        {QStringLiteral("7"), QStringLiteral("1,234.567")},
    };
    // Each step edits the value the last step returned, as a text field would. After "4" the
    // formatter sees "1234" and answers "1,234"; the second point is refused, so "1,234.5" stays.
    // Digits behind the point are neither grouped nor cut.
    core::TextEditValue field = cursorAtEnd({});
    for (const Step &step : steps) {
        field = core::CurrencyInputFormatter::formatEditUpdate(field, typed(field, step.typed));
        EXPECT_EQ(field, cursorAtEnd(step.shown)) << "after typing " << step.typed.toStdString();
    }
}

TEST(CurrencyInputFormatter, NormalisesTheText)
{
    struct Case {
        QString text;
        QString shown;
    } cases[] = {
        {QStringLiteral("007"), QStringLiteral("7")},
        {QStringLiteral(".5"), QStringLiteral("0.5")},
        {QStringLiteral("0."), QStringLiteral("0.")},
        {QStringLiteral("00"), QStringLiteral("0")},
        {QStringLiteral("000.000"), QStringLiteral("0.000")},
        {QStringLiteral("1234567.891011"), QStringLiteral("1,234,567.891011")},
        {QStringLiteral("12,34,5"), QStringLiteral("12,345")},
        {QStringLiteral("$ 12ab3"), QStringLiteral("123")},
        {QString::fromUtf16(u"\u0661\u0662\u0663\u0664"), QStringLiteral("1,234")},
        {QString::fromUtf16(u"\u06F5\u06F0"), QStringLiteral("50")},
        {QString::fromUtf16(u"\u096F\u096F\u096F\u096F"), QStringLiteral("9,999")},
        // A fullwidth full stop is no decimal point.
        {QString::fromUtf16(u"\uFF11\uFF10\uFF0E\uFF15"), QStringLiteral("105")},
        {QString::fromUtf16(u"\uFF11\uFF10.\uFF15"), QStringLiteral("10.5")},
        // Ethiopic digits one to nine, and the character before them read as zero.
        {QString::fromUtf16(u"\u1369\u1368\u1371"), QStringLiteral("109")},
        {QString::fromUtf16(u"\u1372"), QString()},
        {QString::fromUtf16(u"1\U0001D7D82"), QStringLiteral("12")},
    };
    // Leading zeros go, except one in front of a point, and ".5" gains one. Commas are placed anew
    // and other characters are dropped. Digits of several scripts turn into ASCII, but one outside
    // the BMP, U+1D7D8, is dropped: converted, it would give "102" instead of "12".
    for (const Case &c : cases) {
        const core::TextEditValue result = core::CurrencyInputFormatter::formatEditUpdate({}, cursorAtEnd(c.text));
        EXPECT_EQ(result, cursorAtEnd(c.shown)) << c.text.toStdString();
    }
}

TEST(CurrencyInputFormatter, PastingArabicIndicDigits)
{
    const core::TextEditValue pasted = cursorAtEnd(QString::fromUtf16(u"\u0661\u0662\u0663\u0664"));
    EXPECT_EQ(core::CurrencyInputFormatter::formatEditUpdate(cursorAtEnd({}), pasted), cursorAtEnd("1,234"));
}

TEST(CurrencyInputFormatter, RejectsASecondPoint)
{
    // The old cursor stands at 1, unlike in either edit, so equality shows that the old value came
    // back whole and not just its text.
    const core::TextEditValue old = core::TextEditValue::withCursor(QStringLiteral("1.5"), 1);
    EXPECT_EQ(core::CurrencyInputFormatter::formatEditUpdate(old, core::TextEditValue::withCursor("1..5", 2)), old);
    EXPECT_EQ(core::CurrencyInputFormatter::formatEditUpdate(old, core::TextEditValue::withCursor("1.5.", 4)), old);
}

// Where the edit has a cursor, the digit right of it stays right of it, and a comma that appears
// there falls to its left. "1234" at 1 has 2 next, which stands at 2 in "1,234". For the selection
// 4 to 1 in "12345" the larger end counts: 5 is next and moves to index 5. An offset past the text
// means its end, and an emoji counts as two units.
TEST(CurrencyInputFormatter, KeepsTheCursorBesideItsDigit)
{
    struct Case {
        const char *label;
        core::TextEditValue edited;
        core::TextEditValue expected;
    } cases[] = {
        // Backspace right after the comma of "1,234" removes only the comma, which comes back.
        {"comma deleted", core::TextEditValue::withCursor("1234", 1), core::TextEditValue::withCursor("1,234", 2)},
        {"digit typed in the middle", core::TextEditValue::withCursor("1,5234", 3),
            core::TextEditValue::withCursor("15,234", 3)},
        {"digit deleted in the middle", core::TextEditValue::withCursor("1,34", 2),
            core::TextEditValue::withCursor("134", 1)},
        {"leading zero dropped", core::TextEditValue::withCursor("0123", 1), core::TextEditValue::withCursor("123", 0)},
        {"first digit deleted", core::TextEditValue::withCursor(",234", 0), core::TextEditValue::withCursor("234", 0)},
        {"selection past the end", core::TextEditValue::withCursor("1234", 40),
            core::TextEditValue::withCursor("1,234", 5)},
        {"no selection", core::TextEditValue {"1234", -1, -1, -1, -1}, core::TextEditValue::withCursor("1,234", 1)},
        {"selection end counts", core::TextEditValue {"12345", 4, 1, -1, -1},
            core::TextEditValue::withCursor("12,345", 5)},
        {"astral character before the cursor",
            core::TextEditValue::withCursor(QString::fromUtf16(u"1\U0001F600"
                                                         u"2"),
                3),
            core::TextEditValue::withCursor("12", 1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::CurrencyInputFormatter::formatEditUpdate(cursorAtEnd("1,234"), c.edited), c.expected)
            << c.label;
}

TEST(CurrencyInputFormatter, EmptyingTheField)
{
    EXPECT_EQ(core::CurrencyInputFormatter::formatEditUpdate(cursorAtEnd("1"), core::TextEditValue::withCursor("", 0)),
        core::TextEditValue::withCursor("", 0));
    // Letters alone leave nothing to show, so the field empties; a second point, by contrast,
    // brings the old value back.
    EXPECT_EQ(core::CurrencyInputFormatter::formatEditUpdate(cursorAtEnd("1"), core::TextEditValue::withCursor("abc", 3)),
        core::TextEditValue::withCursor("", 0));
}

TEST(CurrencyInputFormatter, PassesComposingInputThrough)
{
    // The composing range 2..3 covers a character the input method is still working on. Rewriting
    // the text would disturb it, so the value comes back untouched although it holds a non-digit.
    const core::TextEditValue composing {QString::fromUtf16(u"12\u1200"), 3, 3, 2, 3};
    EXPECT_EQ(core::CurrencyInputFormatter::formatEditUpdate(cursorAtEnd("12"), composing), composing);

    // An empty composing range is no composition.
    const core::TextEditValue collapsed {QStringLiteral("1234"), 4, 4, 2, 2};
    EXPECT_EQ(core::CurrencyInputFormatter::formatEditUpdate(cursorAtEnd("123"), collapsed), cursorAtEnd("1,234"));
}

TEST(NumericRangeFormatter, AcceptsOnlyMonthCounts)
{
    // Both bounds are inclusive, as the loop from 1 to 12 shows.
    const core::NumericRangeFormatter formatter(1, 12);
    const core::TextEditValue old = cursorAtEnd("1");

    for (int month = 1; month <= 12; ++month) {
        // Accepted values come back as they are, composing range included.
        const core::TextEditValue edited {QString::number(month), 1, 1, 0, 1};
        EXPECT_EQ(formatter.formatEditUpdate(old, edited), edited) << month;
    }

    struct Case {
        QString text;
        core::TextEditValue expected;
    } cases[] = {
        {QStringLiteral("13"), old},
        {QStringLiteral("0"), old},
        {QStringLiteral("00"), old},
        {QStringLiteral("a"), old},
        {QStringLiteral("1a"), old},
        {QStringLiteral("-1"), old},
        {QStringLiteral(" 5"), old},
        {QStringLiteral("5\n"), old},
        {QString::fromUtf16(u"\u0663"), old},
        {QStringLiteral("99999999999999999999"), old},
        {QStringLiteral("05"), cursorAtEnd("5")},
        {QStringLiteral("012"), cursorAtEnd("12")},
        {QStringLiteral("0000000000000000000009"), cursorAtEnd("9")},
    };
    // Refused text brings back the old value; an accepted number with leading zeros is rewritten
    // with the cursor at its end. The twenty nines overflow 64 bits and must be refused, not
    // wrapped, while the long run of zeros before 9 is accepted, so length alone decides nothing.
    // The Arabic-Indic digit U+0663 is refused here, unlike in the currency field.
    for (const Case &c : cases)
        EXPECT_EQ(formatter.formatEditUpdate(old, core::TextEditValue {c.text, 0, 0, 0, 1}), c.expected)
            << c.text.toStdString();

    // Empty text is outside 1 to 12 but has to pass, or the user could not clear the field to type
    // another number.
    const core::TextEditValue emptied {QString(), 0, 0, -1, -1};
    EXPECT_EQ(formatter.formatEditUpdate(old, emptied), emptied);
}
