#pragma once

#include <QString>

#include <stdexcept>
#include <vector>

namespace backup {

// A floor of the building that receives imported units.
struct FloorInfo {
    QString id;
    QString name;
    // 0 ground, n the n-th floor above it, -n basement n.
    qint64 number = 0;
    bool isBasement = false;

    bool operator==(const FloorInfo &) const = default;
};

// The floor a whole-floor rental names.
struct FloorRentalInfo {
    QString name;
    qint64 number = 0;
    bool isBasement = false;

    bool operator==(const FloorRentalInfo &) const = default;
};

struct FloorLevel {
    qint64 level = 0;
    bool isBasement = false;

    bool operator==(const FloorLevel &) const = default;
};

// No floor of the list can take a unit.
class FloorChoiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How spreadsheet unit names are put on floors.
namespace ImportFloorRules {

// "Ground Floor", "3rd Floor", "Basement 2" for levels 0, 3 and -2.
QString floorName(qint64 level);
// As above; a basement is named as one at every level, "B0" as "Basement 0".
QString floorName(const FloorLevel &level);
// Trimmed, lower-cased, without a leading "room", "unit", "apt", "apartment" or "suite".
QString normalisedUnitName(const QString &unitName);

// The level a room name implies: "B2" and "Shop B-2" are basement 2 (the "b" begins a word);
// a name starting with "g" is the ground floor; otherwise the digits before the last two of the
// first number ("101" → 1, "2305" → 23), 0 for shorter numbers, numbers with a leading zero and
// names without digits.
FloorLevel extractFloorNumber(const QString &unitName);

// Whether the name rents a whole floor: "2nd Floor", "Floor 3", "Third Floor", "Ground Floor",
// "Basement 1", anywhere in the name.
bool isFloorRental(const QString &unitName);
FloorRentalInfo extractFloorInfoFromRental(const QString &unitName);

// The level a unit adds to the floors derived from the unit names: a floor rental its own floor,
// a room the floor its name implies.
FloorLevel derivedLevel(const QString &unitName);

// The floor of a room. Throws FloorChoiceError when no floor of the list fits.
const FloorInfo &determineFloorForRoom(const QString &unitName, const std::vector<FloorInfo> &floors);
// The floor a rental takes: the floor of that name, else a floor of that level, else the first.
// Throws FloorChoiceError on an empty list.
const FloorInfo &floorForRental(const FloorRentalInfo &rental, const std::vector<FloorInfo> &floors);

// Levels of the counted floors in writing order: basements from the deepest up, then the ground
// floor and the floors above it (floorCount includes the ground floor).
std::vector<FloorLevel> countedFloorLevels(int floorCount, int basementCount);
// Levels the unit names call for, in writing order: basements from the deepest up, then floors
// from the lowest up; no gaps are filled.
std::vector<FloorLevel> derivedFloorLevels(const std::vector<QString> &unitNames);

} // namespace ImportFloorRules
} // namespace backup
