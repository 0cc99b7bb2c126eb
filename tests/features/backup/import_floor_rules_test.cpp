// How imported unit names are put on floors.

#include "features/backup/domain/import_floor_rules.h"

#include <QStringList>

#include <gtest/gtest.h>

using backup::FloorInfo;
using backup::FloorLevel;
using backup::FloorRentalInfo;
namespace Rules = backup::ImportFloorRules;

namespace {

// Checks, with tables of cases, how unit names from an import become floors. The tests go from a
// single name to its level, then to the list of floors that a count or a set of names calls for,
// and last to the choice of one of the existing floors for a room or a whole-floor rental. The
// helper here gives a floor the same text in its first two fields and marks it as a basement when
// its number is negative. Lists of levels are compared by their names, so those checks also rest
// on floorName.
std::vector<FloorInfo> floorsNamed(const std::vector<std::pair<const char *, qint64>> &names)
{
    std::vector<FloorInfo> floors;
    for (const auto &[name, number] : names)
        floors.push_back({QString::fromUtf8(name), QString::fromUtf8(name), number, number < 0});
    return floors;
}

QStringList names(const std::vector<FloorLevel> &levels)
{
    QStringList result;
    for (const FloorLevel &level : levels)
        result.append(Rules::floorName(level));
    return result;
}

} // namespace

TEST(ImportFloorRules, FloorNamesCarryEnglishOrdinals)
{
    // 11, 12 and 13 take "th" despite their last digit, and so does 112, whose last two digits are
    // 12; 21 goes back to "st".
    const std::pair<qint64, const char *> cases[] = {{0, "Ground Floor"}, {1, "1st Floor"}, {2, "2nd Floor"},
        {3, "3rd Floor"}, {4, "4th Floor"}, {11, "11th Floor"}, {12, "12th Floor"}, {13, "13th Floor"},
        {21, "21st Floor"}, {112, "112th Floor"}, {-1, "Basement 1"}, {-3, "Basement 3"}};
    for (const auto &[level, name] : cases)
        EXPECT_EQ(Rules::floorName(level), QString::fromUtf8(name)) << level;
}

TEST(ImportFloorRules, LevelOfAUnitName)
{
    // The last two digits are the room and those before them the floor: 2305 gives 23 and 101
    // gives 1. Shorter numbers such as 12 leave no floor digits and give 0, as does 012. A "b"
    // standing on its own before the number makes a basement, with the whole number as its depth,
    // so B2 is -2.
    const std::tuple<const char *, qint64, bool> cases[] = {
        {"Room 101", 1, false},
        {"2305", 23, false},
        {"12", 0, false},
        {"7", 0, false},
        {"012", 0, false},
        {"G3", 0, false},
        {"Shop 5", 0, false},
        {"Apt B2", -2, true},
        {"Shop B2", -2, true},
        {"B-3", -3, true},
        {"b 4", -4, true},
        // A "b" inside a word is no basement.
        {"Lab12", 0, false},
        {"lab 12", 0, false},
        {"12B", 0, false},
        {"Suite 1204", 12, false},
    };
    for (const auto &[name, level, basement] : cases) {
        const FloorLevel got = Rules::extractFloorNumber(QString::fromUtf8(name));
        EXPECT_EQ(got.level, level) << name;
        EXPECT_EQ(got.isBasement, basement) << name;
    }
}

TEST(ImportFloorRules, FloorRentalsAndTheFloorTheyName)
{
    // A floor is recognised by ordinal, by word or by number, wherever it stands in the name, but
    // "Floor" with no number is not enough. The last two columns are not checked in rows marked
    // false.
    const std::tuple<const char *, bool, const char *, qint64> cases[] = {
        {"2nd Floor", true, "2nd Floor", 2},
        {"Ground Floor", true, "Ground Floor", 0},
        {"Basement 2", true, "Basement 2", -2},
        {"Third Floor", true, "3rd Floor", 3},
        {"Room 2nd Floor", true, "2nd Floor", 2},
        // "Floor 3" names the third floor.
        {"Floor 3", true, "3rd Floor", 3},
        {"10th floor", true, "10th Floor", 10},
        {"101", false, "Ground Floor", 0},
        {"Floor", false, "Ground Floor", 0},
    };
    for (const auto &[name, rental, floor, number] : cases) {
        EXPECT_EQ(Rules::isFloorRental(QString::fromUtf8(name)), rental) << name;
        if (rental) {
            const FloorRentalInfo info = Rules::extractFloorInfoFromRental(QString::fromUtf8(name));
            EXPECT_EQ(info.name, QString::fromUtf8(floor)) << name;
            EXPECT_EQ(info.number, number) << name;
            EXPECT_EQ(info.isBasement, number < 0) << name;
        }
    }
}

TEST(ImportFloorRules, CountedFloorsIncludeTheGroundFloor)
{
    // Three floors are levels 0, 1 and 2, as the ground floor is one of them; basements are
    // counted apart. The list runs from the lowest level up, so 13 floors end with the 12th.
    EXPECT_EQ(names(Rules::countedFloorLevels(3, 2)),
        QStringList({"Basement 2", "Basement 1", "Ground Floor", "1st Floor", "2nd Floor"}));
    EXPECT_EQ(names(Rules::countedFloorLevels(1, 0)), QStringList({"Ground Floor"}));
    EXPECT_EQ(names(Rules::countedFloorLevels(13, 0)).last(), QStringLiteral("12th Floor"));
}

TEST(ImportFloorRules, DerivedFloorsAreThoseTheNamesCallFor)
{
    // 101 and 102 share one floor, and 301 brings in the 3rd without the 2nd. No name here calls
    // for the ground floor, so it is not added.
    EXPECT_EQ(names(Rules::derivedFloorLevels({"101", "102", "301", "B1"})),
        QStringList({"Basement 1", "1st Floor", "3rd Floor"}));
    // Floor rentals add their own floor.
    EXPECT_EQ(names(Rules::derivedFloorLevels({"2nd Floor", "10th Floor", "Basement 2", "Ground Floor"})),
        QStringList({"Basement 2", "Ground Floor", "2nd Floor", "10th Floor"}));
    // A level-0 basement beside the ground floor: two floors, two names.
    EXPECT_EQ(names(Rules::derivedFloorLevels({"B0", "G1"})), QStringList({"Basement 0", "Ground Floor"}));
}

TEST(ImportFloorRules, RoomsGoToTheFloorTheirNameNames)
{
    const std::vector<FloorInfo> floors
        = floorsNamed({{"Ground Floor", 0}, {"1st Floor", 1}, {"2nd Floor", 2}});
    // 501 asks for a 5th floor and gets the highest there is. B1 finds no basement in this list
    // and goes to the ground floor.
    const std::pair<const char *, const char *> cases[] = {{"101", "1st Floor"}, {"Room 205", "2nd Floor"},
        {"501", "2nd Floor"}, {"12", "Ground Floor"}, {"G3", "Ground Floor"}, {"007", "Ground Floor"},
        {"Shop", "Ground Floor"}, {"B1", "Ground Floor"}};
    for (const auto &[unit, floor] : cases)
        EXPECT_EQ(
            Rules::determineFloorForRoom(QString::fromUtf8(unit), floors).name, QString::fromUtf8(floor))
            << unit;

    // With no 1st floor, room 101 goes up to the 2nd and not down to the ground floor.
    EXPECT_EQ(Rules::determineFloorForRoom(
                  QStringLiteral("101"), floorsNamed({{"Ground Floor", 0}, {"2nd Floor", 2}}))
                  .name,
        QStringLiteral("2nd Floor"));
}

TEST(ImportFloorRules, BasementRoomsGoToTheBasementOfTheirNumber)
{
    std::vector<std::pair<const char *, qint64>> list;
    static const char *const basementNames[] = {"Basement 10", "Basement 9", "Basement 8", "Basement 7",
        "Basement 6", "Basement 5", "Basement 4", "Basement 3", "Basement 2", "Basement 1"};
    // Runs from -10 up to -1 in step with the names, so "Basement 10" stands before "Basement 1".
    for (int i = 0; i < 10; ++i)
        list.emplace_back(basementNames[i], -(10 - i));
    list.emplace_back("Ground Floor", 0);
    const std::vector<FloorInfo> floors = floorsNamed(list);
    // A search for the text "Basement 1" alone would meet "Basement 10" first, so the number has
    // to match as a whole.
    EXPECT_EQ(Rules::determineFloorForRoom(QStringLiteral("B1"), floors).name, QStringLiteral("Basement 1"));
    EXPECT_EQ(
        Rules::determineFloorForRoom(QStringLiteral("B10"), floors).name, QStringLiteral("Basement 10"));
    // Deeper than any basement in the list, so it gets the deepest one.
    EXPECT_EQ(
        Rules::determineFloorForRoom(QStringLiteral("B12"), floors).name, QStringLiteral("Basement 10"));
}

TEST(ImportFloorRules, NoFittingFloorIsAnError)
{
    EXPECT_THROW(Rules::determineFloorForRoom(QStringLiteral("101"), {}), backup::FloorChoiceError);
    // G1 and 007 carry a number that puts them on level 0, and a basement is no substitute for
    // that. "Shop" names no level, so it takes the one floor there is.
    const std::vector<FloorInfo> basements = floorsNamed({{"Basement 1", -1}});
    EXPECT_THROW(Rules::determineFloorForRoom(QStringLiteral("G1"), basements), backup::FloorChoiceError);
    EXPECT_THROW(Rules::determineFloorForRoom(QStringLiteral("007"), basements), backup::FloorChoiceError);
    EXPECT_EQ(
        Rules::determineFloorForRoom(QStringLiteral("Shop"), basements).name, QStringLiteral("Basement 1"));
    EXPECT_THROW(
        Rules::floorForRental({QStringLiteral("Ground Floor"), 0, false}, {}), backup::FloorChoiceError);
}

TEST(ImportFloorRules, RentalsFindTheirFloorByNameThenLevel)
{
    const std::vector<FloorInfo> floors
        = floorsNamed({{"Basement 1", -1}, {"Ground Floor", 0}, {"3rd floor", 3}});
    // The names differ only in the case of one letter, and the floor comes back with the spelling
    // it has in the list.
    EXPECT_EQ(Rules::floorForRental({QStringLiteral("3rd Floor"), 3, false}, floors).name,
        QStringLiteral("3rd floor"));
    // No floor is called "Third", so the level 3 decides.
    EXPECT_EQ(
        Rules::floorForRental({QStringLiteral("Third"), 3, false}, floors).name, QStringLiteral("3rd floor"));
    // Neither the name nor level -2 is in the list, so a basement rental goes to the basement that
    // exists and not to the ground floor.
    EXPECT_EQ(Rules::floorForRental({QStringLiteral("Basement 2"), -2, true}, floors).name,
        QStringLiteral("Basement 1"));
}
