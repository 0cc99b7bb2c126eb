#pragma once

#include "core/log_level.h"

#include <QString>
#include <QStringView>

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>

class Translations;

namespace core {

// Level of a property in the hierarchy; each level's children are of the next level.
enum class PropertyType { site, building, floor, room };
// What a property is on the market.
enum class MarketPropertyType { house, apartment, commercial, office, warehouse, land, mixedUse };
// The unit of a listed rent price.
enum class RentPeriod { day, week, month, year };
enum class PropertyListingPurpose { rent, sale };
enum class LogType { issue, expense, maintenance, note };
enum class AssetCondition {
    underMaintenance,
    underConstruction,
    newConstruction,
    toBeBuilt,
    renovation,
    updatedRemodeled,
    moveInReady,
};

// "auto" and "delete" are C++ keywords, hence the trailing underscore; their names stay "auto"
// and "delete".
enum class RailState { auto_, pinnedOpen, pinnedClosed };
enum class OperationType { create, read, update, delete_ };
enum class CountType { assets };
enum class SnackBarType { success, failure, info };

// The type name and the member names, in declared order, of each shared enumeration.
template<class E>
struct EnumInfo;

template<>
struct EnumInfo<PropertyType> {
    static constexpr const char *typeName = "PropertyType";
    static constexpr std::array names {"site", "building", "floor", "room"};
};
template<>
struct EnumInfo<MarketPropertyType> {
    static constexpr const char *typeName = "MarketPropertyType";
    static constexpr std::array names {
        "house", "apartment", "commercial", "office", "warehouse", "land", "mixedUse"};
};
template<>
struct EnumInfo<RentPeriod> {
    static constexpr const char *typeName = "RentPeriod";
    static constexpr std::array names {"day", "week", "month", "year"};
};
template<>
struct EnumInfo<PropertyListingPurpose> {
    static constexpr const char *typeName = "PropertyListingPurpose";
    static constexpr std::array names {"rent", "sale"};
};
template<>
struct EnumInfo<LogType> {
    static constexpr const char *typeName = "LogType";
    static constexpr std::array names {"issue", "expense", "maintenance", "note"};
};
template<>
struct EnumInfo<AssetCondition> {
    static constexpr const char *typeName = "AssetCondition";
    static constexpr std::array names {"underMaintenance", "underConstruction", "newConstruction",
        "toBeBuilt", "renovation", "updatedRemodeled", "moveInReady"};
};
template<>
struct EnumInfo<LogLevel> {
    static constexpr const char *typeName = "LogLevel";
    static constexpr std::array names {"debug", "info", "warning", "error"};
};
template<>
struct EnumInfo<RailState> {
    static constexpr const char *typeName = "RailState";
    static constexpr std::array names {"auto", "pinnedOpen", "pinnedClosed"};
};
template<>
struct EnumInfo<OperationType> {
    static constexpr const char *typeName = "OperationType";
    static constexpr std::array names {"create", "read", "update", "delete"};
};
template<>
struct EnumInfo<CountType> {
    static constexpr const char *typeName = "CountType";
    static constexpr std::array names {"assets"};
};
template<>
struct EnumInfo<SnackBarType> {
    static constexpr const char *typeName = "SnackBarType";
    static constexpr std::array names {"success", "failure", "info"};
};

template<class E>
concept NamedEnum = std::is_enum_v<E> && requires
{
    {
        EnumInfo<E>::typeName
        } -> std::convertible_to<const char *>;
    EnumInfo<E>::names.size();
};

// Every member, in declared order.
template<NamedEnum E>
constexpr auto enumValues()
{
    return []<std::size_t... I>(std::index_sequence<I...>)
    {
        return std::array<E, sizeof...(I)> {static_cast<E>(I)...};
    }
    (std::make_index_sequence<EnumInfo<E>::names.size()>());
}

// The member name: enumName(PropertyType::floor) is "floor". Empty for a value outside the members.
template<NamedEnum E>
QString enumName(E value)
{
    const auto index = static_cast<std::size_t>(value);
    if (index >= EnumInfo<E>::names.size())
        return {};
    return QString::fromLatin1(EnumInfo<E>::names[index]);
}

// The diagnostic text form: "PropertyType.floor". CountType reads as its member name in upper
// case ("ASSETS"), which is also the key its totals are stored under.
template<NamedEnum E>
QString enumText(E value)
{
    if constexpr (std::is_same_v<E, CountType>)
        return enumName(value).toUpper();
    else
        return QString::fromLatin1(EnumInfo<E>::typeName) + QLatin1Char('.') + enumName(value);
}

// The member whose name equals the text exactly.
template<NamedEnum E>
std::optional<E> enumFromName(QStringView name)
{
    for (E value : enumValues<E>()) {
        if (name == QLatin1String(EnumInfo<E>::names[static_cast<std::size_t>(value)]))
            return value;
    }
    return std::nullopt;
}

// Tolerant readers of stored texts (database columns, backend JSON, spreadsheet cells, backups),
// which older versions, the backend and imports have written in different forms. A null or
// unrecognised text gives nothing.
std::optional<PropertyType> propertyTypeFromStoredValue(const QString &value);
std::optional<MarketPropertyType> marketPropertyTypeFromStoredValue(const QString &value);
std::optional<RentPeriod> rentPeriodFromStoredValue(const QString &value);
std::optional<PropertyListingPurpose> propertyListingPurposeFromStoredValue(const QString &value);
// Accepts a member's name or its translation key, trimmed and with case.
std::optional<AssetCondition> assetConditionFromStoredValue(const QString &value);
// Never fails: a text naming no member (in any case, untrimmed) gives note.
LogType logTypeFromString(const std::optional<QString> &value);

// "mixed_use" for mixedUse, the member name otherwise.
QString storedValue(MarketPropertyType value);

// Translation keys of the display names.
QString translationKey(RentPeriod value);
QString translationKey(PropertyListingPurpose value);
QString translationKey(AssetCondition value);

// The display name in the given translations' language.
QString getLocalizedName(const Translations &translations, RentPeriod value);
QString getLocalizedName(const Translations &translations, PropertyListingPurpose value);
QString getLocalizedName(const Translations &translations, AssetCondition value);

} // namespace core
