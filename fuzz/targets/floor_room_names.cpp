// Floor and room names typed by the user: read for sorting and for the next suggested name.

#include "core/floor_naming_utils.h"
#include "core/floor_sorting_utils.h"
#include "core/room_naming_utils.h"
#include "core/room_sorting_utils.h"
#include "fuzz_input.h"

#include <QStringList>

// Splits the input at newlines into names and runs the floor and room helpers over them; the one
// result checked is that the floor order has as many entries as there are names.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Empty parts are kept, so empty input still gives one empty name, and "G\nG" stays two names
    // that the order must both hold.
    const QStringList names = fuzz::text(data, size).split(QLatin1Char('\n'));
    for (const QString &name : names)
        (void)core::FloorSortingUtils::parseFloorName(name);
    const std::vector<qsizetype> floors = core::FloorSortingUtils::floorOrder(names);
    if (floors.size() != std::size_t(names.size()))
        fuzz::fail("the floor order lost or added names");
    (void)core::RoomSortingUtils::roomOrder(names);
    (void)core::FloorNamingUtils::suggestedEnglishFloorName(names);
    (void)core::RoomNamingUtils::suggestedEnglishRoomName(names.value(0), names.mid(1));
    return 0;
}

extern "C" const char *const *tavenorFuzzDictionary()
{
    // The list is returned without a length, so the closing nullptr has to stay last.
    static const char *const words[] = {"Floor", "Ground", "G", "GF", "B", "Basement", "Level", "Roof", "st",
        "nd", "rd", "th", "Room", "Unit", "-", " ", "\n", nullptr};
    return words;
}
