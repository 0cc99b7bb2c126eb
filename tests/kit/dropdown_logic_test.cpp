/*
 * Pins the dropdown's text, list and size rules by calling free functions with plain values, so no
 * widget or window is created. The two text tests loop over tables and print the input on failure;
 * the list and size tests compare single calls with worked results.
 */
#include "core/kit/dropdown_logic.h"

#include <gtest/gtest.h>

namespace {

using namespace core::DropdownLogic;

TEST(DropdownLogic, HumanizedNames)
{
    // Only the part after the dot survives in RentPeriod.month, a run of capitals stays one word,
    // and a capital after a digit starts a new one, so unit2B splits before the B.
    const std::pair<const char *, const char *> cases[] = {
        {"underMaintenance", "Under Maintenance"},
        {"mixed_use", "Mixed Use"},
        {"RentPeriod.month", "Month"},
        {"ETB", "Etb"},
        {"  ", ""},
        {"two-words here", "Two Words Here"},
        {"unit2B", "Unit2 B"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(humanizeIdentifier(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(DropdownLogic, SearchFoldsCaseSpacesAndAccents)
{
    struct Case {
        const char *label;
        const char *query;
        bool match;
    };
    // A blank query matches. Łódź does not, because Ł has no Unicode decomposition: stripping
    // accents leaves it as it is, unlike É or ç.
    const Case cases[] = {
        {"Ecole du Soleil", "  ÉCOLE  ", true},
        {"Curaçao", "curacao", true},
        {"Addis Ababa", "ababa", true},
        {"Addis   Ababa", "addis ababa", true},
        {"Anything", "   ", true},
        {"Addis Ababa", "nairobi", false},
        {"ንብረት", "ንብ", true},
        {"Łódź", "lodz", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(matches(QString::fromUtf8(c.label), QString::fromUtf8(c.query)), c.match)
            << c.label << "/" << c.query;
}

TEST(DropdownLogic, OptionList)
{
    EXPECT_EQ(searchableItems({"a", "b", "a"}, {}, false), (QList<QVariant> {"a", "b"}));
    // A second argument that the options lack is appended, after duplicates have kept only their
    // first place.
    EXPECT_EQ(searchableItems({"a", "b", "a"}, "x", false), (QList<QVariant> {"a", "b", "x"}));
    const QList<QVariant> withNull = searchableItems({"a", QVariant(), "b"}, {}, true);
    ASSERT_EQ(withNull.size(), 3);
    EXPECT_FALSE(withNull.front().isValid());
    EXPECT_EQ(searchableItems({"a", QVariant()}, {}, false), QList<QVariant> {"a"});
}

TEST(DropdownLogic, PopupSize)
{
    // Each further row adds 44 here: 3 * 44 + 16 = 148, and the search flag adds 88. Thirty rows
    // would give 1336 but stop at 420; no rows give 52, not 16.
    EXPECT_DOUBLE_EQ(popupHeight(3, 40, false), 148);
    EXPECT_DOUBLE_EQ(popupHeight(3, 40, true), 236);
    EXPECT_DOUBLE_EQ(popupHeight(30, 40, false), 420);
    EXPECT_DOUBLE_EQ(popupHeight(0, 40, false), 52);
    EXPECT_DOUBLE_EQ(popupHeight(1, 40, false), 60);

    WidthOptions o;
    o.autoDropdownWidth = false;
    EXPECT_EQ(popupWidth(o, {}, {}), 200.0);
    o.fillWidth = true;
    EXPECT_EQ(popupWidth(o, {}, {}), std::nullopt);
    o.dropdownWidth = 320;
    // fillWidth is still true, so an explicit width wins over it.
    EXPECT_EQ(popupWidth(o, {}, {}), 320.0);

    WidthOptions measured;
    EXPECT_EQ(popupWidth(measured, {10}, {false}), 150.0); // never below the minimum
    EXPECT_EQ(popupWidth(measured, {200}, {true}), 20 + 200 + 12 + 24 + 26 + 10.0);
    EXPECT_EQ(popupWidth(measured, {900}, {false}), 400.0);
    measured.minDropdownWidth = 500;
    EXPECT_EQ(popupWidth(measured, {10}, {false}), 400.0); // a minimum above the maximum gives the maximum
}

} // namespace
