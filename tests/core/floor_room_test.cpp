/*
 * Runs tables of floor and room names through the parsing, sorting, suggesting and display
 * helpers. A parser turns a name into number keys, the sorters order by those keys and then by
 * name, and the suggestion helpers continue the numbering they find. Two property structs with
 * different field names go through the same sorting templates. The display tests depend on the
 * process-wide locale: the English one expects English to be current, so the Amharic one switches
 * back when it has its texts.
 */
#include "core/floor_naming_utils.h"
#include "core/floor_sorting_utils.h"
#include "core/room_naming_utils.h"
#include "core/room_sorting_utils.h"
#include "i18n/translations.h"

#include "support/event_loop.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

struct TestProperty {
    QString id;
    QString name;
    QString parentId;
    QString propertyType;

    // Lets a sorted list be compared field by field, so a sorter that mixed up ids or parents
    // while getting the names right would still fail.
    bool operator==(const TestProperty &) const = default;
};

// Shaped like the property data model: its own field names and a parent id that may be absent.
struct ModelLikeProperty {
    QString propertyId;
    QString propertyName;
    std::optional<QString> parentId;
    QString propertyType;
};

// The id is built from the name, so "101" becomes "id-101" and two equal names share an id. Tests
// that must tell equal names apart write their properties out by hand.
QList<TestProperty> propertiesNamed(const QStringList &names, const QString &type = QStringLiteral("floor"),
    const QString &parentId = QStringLiteral("parent"))
{
    QList<TestProperty> properties;
    for (const QString &name : names)
        properties.append({QStringLiteral("id-") + name, name, parentId, type});
    return properties;
}

// Reads the name through core::hierarchy::name rather than a field, so that it works for both name
// and propertyName and for QList as well as std::vector.
template<class L>
QStringList namesOf(const L &properties)
{
    QStringList names;
    for (const auto &property : properties)
        names.append(core::hierarchy::name(property));
    return names;
}

} // namespace

TEST(FloorSorting, ParsesFloorNames)
{
    struct Case {
        QString name;
        // Levels below ground are negative, ground is 0, and 999 stands for a name with no level
        // in it, which puts it after the real floors. A basement without a number counts as -1, so
        // "Basement" and "B1" share a level.
        qint64 order;
        // No case sets both flags: "Lower Ground" contains the word but is basement level -1, not
        // ground. "garage" shows that a leading g is not enough.
        bool ground;
        bool basement;
    } cases[] = {
        {QStringLiteral("G"), 0, true, false},
        {QStringLiteral("GF"), 0, true, false},
        {QStringLiteral("Ground Floor"), 0, true, false},
        {QStringLiteral("  ground  "), 0, true, false},
        {QStringLiteral("garage"), 999, false, false},
        {QStringLiteral("Lower Ground"), -1, false, true},
        {QStringLiteral("Ground (lower)"), -1, false, true},
        {QStringLiteral("Basement 2"), -2, false, true},
        {QStringLiteral("Basement"), -1, false, true},
        {QStringLiteral("Underground 3"), -3, false, true},
        {QStringLiteral("B3"), -3, false, true},
        {QStringLiteral("b12"), -12, false, true},
        {QStringLiteral("-1"), -1, false, true},
        {QStringLiteral("3rd Floor"), 3, false, false},
        {QStringLiteral("12"), 12, false, false},
        {QStringLiteral("Floor 12"), 12, false, false},
        {QStringLiteral("Level 5"), 5, false, false},
        {QStringLiteral("Roof"), 999, false, false},
        {QStringLiteral("Mezzanine"), 999, false, false},
        // Numbers too long to read: 1 where a rule expects a level, 999 for a stray number.
        {QStringLiteral("B99999999999999999999"), -1, false, true},
        {QStringLiteral("99999999999999999999th Floor"), 1, false, false},
        {QStringLiteral("Level 99999999999999999999"), 999, false, false},
    };
    for (const Case &c : cases) {
        const core::FloorInfo info = core::FloorSortingUtils::parseFloorName(c.name);
        EXPECT_EQ(info.order, c.order) << c.name.toStdString();
        EXPECT_EQ(info.ground, c.ground) << c.name.toStdString();
        EXPECT_EQ(info.basement, c.basement) << c.name.toStdString();
        // The name comes back as it was given, outer spaces included, although "  ground  " is
        // matched without them.
        EXPECT_EQ(info.name, c.name);
    }
}

// In the first case the keys are 2, -1, 0, 999 and 1, which gives B1, Ground Floor, 1st, 2nd,
// Roof. Deeper basements come first, since -2 is less than -1.
TEST(FloorSorting, SortsByLevelThenName)
{
    struct Case {
        QStringList names;
        QStringList expected;
    } cases[] = {
        {{"2nd Floor", "B1", "Ground Floor", "Roof", "1st Floor"},
            {"B1", "Ground Floor", "1st Floor", "2nd Floor", "Roof"}},
        {{"Basement 1", "Basement 2", "G"}, {"Basement 2", "Basement 1", "G"}},
        // Same level: plain code-unit order, so digits before capitals before small letters.
        {{"floor 1", "Floor 1", "1st Floor"}, {"1st Floor", "Floor 1", "floor 1"}},
        {{}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(namesOf(core::FloorSortingUtils::sortFloors(propertiesNamed(c.names))), c.expected);
}

TEST(FloorSorting, KeepsWholePropertiesAndTheirOrderOnTies)
{
    const QList<TestProperty> floors = {
        {QStringLiteral("a"), QStringLiteral("1st Floor"), QStringLiteral("p"), QStringLiteral("floor")},
        {QStringLiteral("b"), QStringLiteral("Ground"), QStringLiteral("p"), QStringLiteral("floor")},
        {QStringLiteral("c"), QStringLiteral("1st Floor"), QStringLiteral("p"), QStringLiteral("floor")},
    };
    const QList<TestProperty> sorted = core::FloorSortingUtils::sortFloors(floors);
    // Floors a and c agree in level and in name, so nothing but their input order separates them.
    // The sort has to be stable to keep a before c.
    EXPECT_EQ(sorted, (QList<TestProperty> {floors[1], floors[0], floors[2]}));
}

// The type is matched without regard to case ("FLOOR", "Room"). Within the floors, level decides
// (0, then 1); within the rooms, the floor key does, so B1 at -1 precedes 102 at 1. Other types,
// the empty one included, go last by name: Annex, Block, Tower.
TEST(FloorSorting, HierarchyLogicPutsFloorsThenRoomsThenTheRest)
{
    const std::vector<ModelLikeProperty> mixed = {
        {QStringLiteral("1"), QStringLiteral("Tower"), std::nullopt, QStringLiteral("building")},
        {QStringLiteral("2"), QStringLiteral("102"), QStringLiteral("f1"), QStringLiteral("Room")},
        {QStringLiteral("3"), QStringLiteral("1st Floor"), QStringLiteral("b"), QStringLiteral("FLOOR")},
        {QStringLiteral("4"), QStringLiteral("Annex"), std::nullopt, QStringLiteral("site")},
        {QStringLiteral("5"), QStringLiteral("B1"), QStringLiteral("f1"), QStringLiteral("room")},
        {QStringLiteral("6"), QStringLiteral("Ground Floor"), QStringLiteral("b"), QStringLiteral("floor")},
        {QStringLiteral("7"), QStringLiteral("Block"), std::nullopt, QStringLiteral("")},
    };
    const auto sorted = core::FloorSortingUtils::sortPropertiesWithHierarchyLogic(mixed);
    EXPECT_EQ(
        namesOf(sorted), (QStringList {"Ground Floor", "1st Floor", "B1", "102", "Annex", "Block", "Tower"}));
    EXPECT_TRUE(
        core::FloorSortingUtils::sortPropertiesWithHierarchyLogic(std::vector<ModelLikeProperty> {}).empty());
}

TEST(RoomSorting, ParsesRoomNames)
{
    struct Case {
        QString name;
        // The leading digits of a number of three digits or more: one of three ("123" gives 1),
        // two of four or five ("12345" gives 12). A B prefix gives -1 whatever number follows. 998
        // marks a number too short to hold a floor, or one after other text, and 999 a name
        // without a number, so these sort behind real floors in that order.
        qint64 floorKey;
        // What is left after the floor digits: "1203" leaves 03, which is 3. A remainder too long
        // for a qint64 becomes 999, while the floor key already read is kept, as in the case that
        // gives 11 and 999.
        qint64 number;
    } cases[] = {
        {QStringLiteral("101"), 1, 1},
        {QStringLiteral("1203"), 12, 3},
        {QStringLiteral("123"), 1, 23},
        {QStringLiteral(" 12345 "), 12, 345},
        {QStringLiteral("B2"), -1, 2},
        {QStringLiteral("b07"), -1, 7},
        {QStringLiteral("12"), 998, 12},
        {QStringLiteral("Room 7"), 998, 7},
        {QStringLiteral("Store"), 999, 0},
        {QStringLiteral("1199999999999999999999"), 11, 999},
        {QStringLiteral("Room 99999999999999999999"), 998, 999},
    };
    for (const Case &c : cases) {
        const core::RoomInfo info = core::RoomSortingUtils::parseRoomName(c.name);
        EXPECT_EQ(info.floorKey, c.floorKey) << c.name.toStdString();
        EXPECT_EQ(info.number, c.number) << c.name.toStdString();
        EXPECT_EQ(info.name, c.name);
    }
}

// Rooms compare by floor key, then number, then name. "201" (2, 1) comes before "1999" (19, 99)
// although its text is greater. "0101" and "101" both parse to 1 and 1, so the text decides.
// "Lobby" against itself gives 0 although the ids differ, so the id plays no part.
TEST(RoomSorting, SortsAndComparesRooms)
{
    EXPECT_EQ(
        namesOf(core::RoomSortingUtils::sortRooms(propertiesNamed({"1203", "102", "B2", "Store", "101"}, "room"))),
        (QStringList {"B2", "101", "102", "1203", "Store"}));
    EXPECT_TRUE(core::RoomSortingUtils::sortRooms(QList<TestProperty> {}).isEmpty());

    struct Case {
        QString a;
        QString b;
        int sign;
    } cases[] = {
        {QStringLiteral("B9"), QStringLiteral("001"), -1},
        {QStringLiteral("201"), QStringLiteral("1999"), -1},
        {QStringLiteral("Room 3"), QStringLiteral("Lobby"), -1},
        {QStringLiteral("0101"), QStringLiteral("101"), -1},
        {QStringLiteral("Lobby"), QStringLiteral("Lobby"), 0},
        {QStringLiteral("Store"), QStringLiteral("Lobby"), 1},
    };
    for (const Case &c : cases) {
        const TestProperty a {QStringLiteral("a"), c.a, {}, QStringLiteral("room")};
        const TestProperty b {QStringLiteral("b"), c.b, {}, QStringLiteral("room")};
        const int result = core::RoomSortingUtils::compareRooms(a, b);
        // Reduces the result to -1, 0 or 1, so that the test pins the sign and leaves the size of
        // the result free.
        EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a.toStdString() << " vs " << c.b.toStdString();
        // Swapping the arguments must flip the sign; a sort that uses this comparison relies on
        // that.
        const int reverse = core::RoomSortingUtils::compareRooms(b, a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
    }
}

// The last two digits are decisive: 111 ends in 11 and takes "th", while 101 ends in 01 and takes
// "st". Zero and -1 take "th" as well, so a negative number does not borrow the suffix of its
// positive twin.
TEST(FloorNaming, OrdinalFloorNames)
{
    struct Case {
        qint64 number;
        QString name;
    } cases[] = {
        {1, QStringLiteral("1st Floor")},
        {2, QStringLiteral("2nd Floor")},
        {3, QStringLiteral("3rd Floor")},
        {4, QStringLiteral("4th Floor")},
        {11, QStringLiteral("11th Floor")},
        {12, QStringLiteral("12th Floor")},
        {13, QStringLiteral("13th Floor")},
        {21, QStringLiteral("21st Floor")},
        {22, QStringLiteral("22nd Floor")},
        {101, QStringLiteral("101st Floor")},
        {111, QStringLiteral("111th Floor")},
        {112, QStringLiteral("112th Floor")},
        {0, QStringLiteral("0th Floor")},
        {-1, QStringLiteral("-1th Floor")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::FloorNamingUtils::getOrdinalFloorName(c.number), c.name);
}

// Without a ground floor that is the suggestion, whatever else exists. Otherwise it is one above
// the highest numbered floor, and gaps stay open: Ground and 10th give 11th, not 1st. Basements do
// not raise the number, and neither does "Roof", whose sorting key of 999 must not turn into a
// 1000th floor.
TEST(FloorNaming, SuggestsTheNextFloor)
{
    struct Case {
        QStringList floors;
        QString expected;
    } cases[] = {
        {{}, QStringLiteral("Ground Floor")},
        {{"1st Floor", "2nd Floor"}, QStringLiteral("Ground Floor")},
        // "ground" must be a word of its own.
        {{"Underground"}, QStringLiteral("Ground Floor")},
        {{"Ground Floor", "1st Floor", "B1"}, QStringLiteral("2nd Floor")},
        {{"Ground Floor", "1st Floor", "2nd Floor"}, QStringLiteral("3rd Floor")},
        {{"Ground Floor", "10th Floor"}, QStringLiteral("11th Floor")},
        {{"  ground  ", "Floor 3"}, QStringLiteral("4th Floor")},
        {{"Ground Floor", "Basement 5", "b-7"}, QStringLiteral("1st Floor")},
        {{"Ground Floor", "Roof"}, QStringLiteral("1st Floor")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::FloorNamingUtils::getSuggestedEnglishFloorName(
                      propertiesNamed(c.floors), QStringLiteral("parent")),
            c.expected)
            << c.floors.join(", ").toStdString();
}

TEST(FloorNaming, SuggestionLooksOnlyAtFloorsOfTheParent)
{
    QList<TestProperty> properties = propertiesNamed({"Ground Floor", "1st Floor"});
    properties
        += propertiesNamed({"Ground Floor", "7th Floor"}, QStringLiteral("floor"), QStringLiteral("other"));
    // A room with a floor's name must be skipped; if it counted, the answer below would be 6th
    // Floor.
    properties += propertiesNamed({"5th Floor"}, QStringLiteral("room"));
    // The capitalised type still counts as a floor, which is why the parent's next floor is the
    // 4th and not the 2nd.
    properties += propertiesNamed({"3rd Floor"}, QStringLiteral("Floor"));
    EXPECT_EQ(core::FloorNamingUtils::getSuggestedEnglishFloorName(properties, QStringLiteral("parent")),
        QStringLiteral("4th Floor"));
    EXPECT_EQ(core::FloorNamingUtils::getSuggestedEnglishFloorName(properties, QStringLiteral("other")),
        QStringLiteral("8th Floor"));
    EXPECT_EQ(core::FloorNamingUtils::getSuggestedEnglishFloorName(properties, QStringLiteral("none")),
        QStringLiteral("Ground Floor"));
}

TEST(FloorNaming, LocalizedDisplayInEnglish)
{
    const Translations &english = LocaleSettings::instance().current();
    // The expected texts are English, so the test stops here if another locale was left in place.
    ASSERT_EQ(english.locale(), AppLocale::en);
    // Display has rules of its own: "Lower Ground floor" is shown as Ground Floor, although the
    // sorting parser puts "Lower Ground" at basement level -1. The sign in "B-2" is dropped, and
    // larger basement numbers get a thousands separator. "2 floor" is rewritten but a bare "2nd"
    // is not, since the word floor is missing. A name that fits no rule is shown trimmed.
    struct Case {
        QString name;
        QString shown;
    } cases[] = {
        {QStringLiteral("lg"), QStringLiteral("Ground Floor")},
        {QStringLiteral("  Lower   Ground floor "), QStringLiteral("Ground Floor")},
        {QStringLiteral("GROUND"), QStringLiteral("Ground Floor")},
        {QStringLiteral("2 floor"), QStringLiteral("2nd Floor")},
        {QStringLiteral("21st floor"), QStringLiteral("21st Floor")},
        {QStringLiteral("floor 13"), QStringLiteral("13th Floor")},
        {QStringLiteral("Floor +3"), QStringLiteral("3rd Floor")},
        {QStringLiteral("floor112"), QStringLiteral("112th Floor")},
        {QStringLiteral("B-2"), QStringLiteral("Basement Floor 2")},
        {QStringLiteral("basement -3"), QStringLiteral("Basement Floor 3")},
        {QStringLiteral("Basement 1200"), QStringLiteral("Basement Floor 1,200")},
        {QStringLiteral("The Basement"), QStringLiteral("Basement")},
        {QStringLiteral(" Penthouse "), QStringLiteral("Penthouse")},
        {QStringLiteral("2nd"), QStringLiteral("2nd")},
        // A level too long to read is shown as written rather than as a made-up number.
        {QStringLiteral("B99999999999999999999"), QStringLiteral("B99999999999999999999")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::FloorNamingUtils::getLocalizedDisplayForFloor(english, c.name), c.shown)
            << c.name.toStdString();
}

TEST(FloorNaming, LocalizedDisplayInAmharic)
{
    // setLocale returns a task, and runTask drives it to its end, so the locale has changed before
    // the next line reads it.
    ASSERT_EQ(runTask(LocaleSettings::setLocale(AppLocale::am)), AppLocale::am);
    const Translations &amharic = LocaleSettings::instance().current();
    const QString second
        = core::FloorNamingUtils::getLocalizedDisplayForFloor(amharic, QStringLiteral("2nd Floor"));
    const QString basement = core::FloorNamingUtils::getLocalizedDisplayForFloor(amharic, QStringLiteral("B1200"));
    const QString ground
        = core::FloorNamingUtils::getLocalizedDisplayForFloor(amharic, QStringLiteral("Ground Floor"));
    // Switches back once the three texts are held as strings, so the checks below need no Amharic
    // locale and later tests find English again.
    runTask(LocaleSettings::setLocale(AppLocale::en));

    EXPECT_EQ(second, QStringLiteral("2ኛ ወለል"));
    EXPECT_EQ(basement, QStringLiteral("ከመሬት በታች 1,200"));
    EXPECT_EQ(ground, QStringLiteral("የመሬት ወለል"));
}

// On a basement floor the highest B number goes up by one and is padded to two digits, so "b9"
// gives B10; the floor's own level does not enter. On a numbered floor the prefix is the level and
// the last two digits are continued: 2150 on the 2nd Floor counts as 50, giving 251. "Roof" has no
// level, so the prefix comes from the rooms if they agree on one (501 and 502 give 503) and is 0
// otherwise.
TEST(RoomNaming, SuggestsTheNextRoom)
{
    struct Case {
        QString floor;
        // Names without a usable number, such as "Store", "Lobby" or "5A", are passed over and do
        // not stop the numbering.
        QStringList rooms;
        QString expected;
    } cases[] = {
        {QStringLiteral("Basement 1"), {"B01", "B02"}, QStringLiteral("B03")},
        {QStringLiteral("Basement 1"), {}, QStringLiteral("B01")},
        {QStringLiteral("B2"), {"b9", "Store"}, QStringLiteral("B10")},
        {QStringLiteral("1st Floor"), {"101", "102"}, QStringLiteral("103")},
        {QStringLiteral("2nd Floor"), {"201", "2150"}, QStringLiteral("251")},
        {QStringLiteral("Ground Floor"), {}, QStringLiteral("001")},
        {QStringLiteral("Ground Floor"), {"001", "Lobby"}, QStringLiteral("002")},
        {QStringLiteral("Level 5"), {"501", "5A"}, QStringLiteral("502")},
        {QStringLiteral("Roof"), {"501", "502"}, QStringLiteral("503")},
        {QStringLiteral("Roof"), {"1001", "1002"}, QStringLiteral("1003")},
        {QStringLiteral("Roof"), {"R-7", "R-12"}, QStringLiteral("013")},
        // No shared prefix: the trailing numbers' last two digits are continued.
        {QStringLiteral("Roof"), {"501", "601"}, QStringLiteral("002")},
        {QStringLiteral("Roof"), {"A101", "A102"}, QStringLiteral("003")},
        {QStringLiteral("Roof"), {}, QStringLiteral("001")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::RoomNamingUtils::suggestedEnglishRoomName(c.floor, c.rooms), c.expected)
            << c.floor.toStdString() << ": " << c.rooms.join(", ").toStdString();
}

TEST(RoomNaming, SuggestionFindsTheParentAndItsRooms)
{
    QList<TestProperty> properties = {
        {QStringLiteral("f1"), QStringLiteral("1st Floor"), QStringLiteral("b"), QStringLiteral("floor")},
        {QStringLiteral("f2"), QStringLiteral(""), QStringLiteral("b"), QStringLiteral("floor")},
    };
    properties += propertiesNamed({"101", "102"}, QStringLiteral("ROOM"), QStringLiteral("f1"));
    // This room and the floor after it are decoys: counting 108 would give 109, and counting the
    // floor named 109 would give 110. The upper-case ROOM entries above do count.
    properties += propertiesNamed({"108"}, QStringLiteral("room"), QStringLiteral("f9"));
    properties += propertiesNamed({"109"}, QStringLiteral("floor"), QStringLiteral("f1"));

    EXPECT_EQ(core::RoomNamingUtils::getSuggestedEnglishRoomName(properties, QStringLiteral("f1")),
        QStringLiteral("103"));
    // A parent without a name yields no suggestion, as does an unknown id. In Qt a null QString
    // equals an empty one, so these checks accept either.
    EXPECT_EQ(core::RoomNamingUtils::getSuggestedEnglishRoomName(properties, QStringLiteral("f2")), QString());
    EXPECT_EQ(core::RoomNamingUtils::getSuggestedEnglishRoomName(properties, QStringLiteral("missing")), QString());
}
