/*
 * Turns stored texts into members of the shared enumerations, and members back into stored texts
 * or translation keys. Each reader cleans up the text to its own degree, then matches it against
 * accepted spellings or the names in EnumInfo. An unknown text gives nothing, except that the log
 * type reader falls back to note. Display names take two steps: translationKey picks the key, and
 * getLocalizedName looks it up in the given translations.
 */
#include "core/enums.h"

#include "i18n/translations.h"

#include <initializer_list>

namespace core {

namespace {

QString normalized(const QString &value)
{
    return value.trimmed().toLower();
}

// "PropertyType.floor" was written by versions that stored the diagnostic text form.
QString afterLastPoint(const QString &text)
{
    const qsizetype point = text.lastIndexOf(QLatin1Char('.'));
    // A text ending in a point leaves an empty remainder, which matches no member name.
    return point < 0 ? text : text.mid(point + 1);
}

// The comparison is exact, so candidates must be lower case to match normalized text.
bool isOneOf(const QString &text, std::initializer_list<const char *> candidates)
{
    for (const char *candidate : candidates) {
        if (text == QLatin1String(candidate))
            return true;
    }
    return false;
}

} // namespace

std::optional<PropertyType> propertyTypeFromStoredValue(const QString &value)
{
    const QString text = normalized(value);
    if (text.isEmpty())
        return std::nullopt;
    // Lower-casing loses nothing here because the member names are lower case themselves: "
    // PropertyType.Floor " becomes "propertytype.floor", then "floor".
    return enumFromName<PropertyType>(afterLastPoint(text));
}

std::optional<MarketPropertyType> marketPropertyTypeFromStoredValue(const QString &value)
{
    QString text = normalized(value);
    // Hyphens and spaces become underscores, so "Mixed-Use" and "mixed use" both arrive as
    // "mixed_use".
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    text.replace(QLatin1Char(' '), QLatin1Char('_'));
    if (text.isEmpty())
        return std::nullopt;
    text = afterLastPoint(text);
    // "MarketPropertyType.mixedUse" arrives here as "mixeduse", which the lookup by name below
    // would not find.
    if (isOneOf(text, {"mixed_use", "mixeduse"}))
        return MarketPropertyType::mixedUse;
    // The text is lower case, so only the lower-case member names can match here.
    return enumFromName<MarketPropertyType>(text);
}

// Accepts the unit and its adverb forms, but not the translation keys: "perDay" gives nothing.
std::optional<RentPeriod> rentPeriodFromStoredValue(const QString &value)
{
    const QString text = normalized(value);
    if (isOneOf(text, {"day", "daily"}))
        return RentPeriod::day;
    if (isOneOf(text, {"week", "weekly"}))
        return RentPeriod::week;
    if (isOneOf(text, {"month", "monthly"}))
        return RentPeriod::month;
    if (isOneOf(text, {"year", "yearly", "annual", "annually"}))
        return RentPeriod::year;
    return std::nullopt;
}

std::optional<PropertyListingPurpose> propertyListingPurposeFromStoredValue(const QString &value)
{
    const QString text = normalized(value);
    // The translation key "forRent" is lower-cased to "forrent", so it is read as well as the
    // member name.
    if (isOneOf(text, {"rent", "lease", "forrent", "listingforlease"}))
        return PropertyListingPurpose::rent;
    if (isOneOf(text, {"sale", "sell", "forsale", "listingforsale"}))
        return PropertyListingPurpose::sale;
    return std::nullopt;
}

std::optional<AssetCondition> assetConditionFromStoredValue(const QString &value)
{
    // Case is kept because names such as "moveInReady" contain capitals; "moveinready" gives
    // nothing.
    const QString text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    for (AssetCondition condition : enumValues<AssetCondition>()) {
        if (text == enumName(condition) || text == translationKey(condition))
            return condition;
    }
    // The tables carry "needsRenovation" as the older display key of renovation; rows written
    // with it would otherwise lose their condition.
    if (text == QLatin1String("needsRenovation"))
        return AssetCondition::renovation;
    return std::nullopt;
}

LogType logTypeFromString(const std::optional<QString> &value)
{
    // A missing value becomes an empty text, which equals no member name and so ends at note.
    // Spaces are kept: "Expense" gives expense, but " expense" gives note.
    const QString text = value.value_or(QString()).toLower();
    for (LogType type : enumValues<LogType>()) {
        if (enumName(type).toLower() == text)
            return type;
    }
    return LogType::note;
}

QString storedValue(MarketPropertyType value)
{
    // This form must stay among the spellings that marketPropertyTypeFromStoredValue accepts, or
    // stored values could no longer be read back.
    if (value == MarketPropertyType::mixedUse)
        return QStringLiteral("mixed_use");
    return enumName(value);
}

QString translationKey(RentPeriod value)
{
    switch (value) {
    case RentPeriod::day:
        return QStringLiteral("perDay");
    case RentPeriod::week:
        return QStringLiteral("perWeek");
    case RentPeriod::month:
        return QStringLiteral("perMonth");
    case RentPeriod::year:
        return QStringLiteral("perYear");
    }
    // Reached only by a value outside the members, such as one cast from a number. With no default
    // label, compilers can warn when a new member lacks a case.
    return {};
}

QString translationKey(PropertyListingPurpose value)
{
    switch (value) {
    case PropertyListingPurpose::rent:
        return QStringLiteral("forRent");
    case PropertyListingPurpose::sale:
        return QStringLiteral("forSale");
    }
    return {};
}

QString translationKey(AssetCondition value)
{
    // The member name doubles as the key, so renaming it in EnumInfo also changes the translation
    // looked up and the text assetConditionFromStoredValue accepts.
    return enumName(value);
}

QString getLocalizedName(const Translations &translations, RentPeriod value)
{
    // A value outside the members passes an empty key to the lookup.
    return SlangUtils::localizedText(translations, translationKey(value));
}

QString getLocalizedName(const Translations &translations, PropertyListingPurpose value)
{
    return SlangUtils::localizedText(translations, translationKey(value));
}

QString getLocalizedName(const Translations &translations, AssetCondition value)
{
    return SlangUtils::localizedText(translations, translationKey(value));
}

} // namespace core
