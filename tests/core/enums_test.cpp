#include "core/country.h"
#include "core/enums.h"
#include "features/access_control/domain/user_role.h"
#include "features/lease/domain/lease_action.h"
#include "features/properties/domain/property_search_type.h"
#include "features/sync/domain/sync_action.h"
#include "i18n/translations.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <ostream>

template<NamedEnum E>
static void PrintTo(const E &value, std::ostream *out)
{
    *out << enumText(value).toStdString();
}

TEST(Enums, PropertyTypeFromStoredValue)
{
    struct Case {
        QString stored;
        std::optional<PropertyType> expected;
    } cases[] = {
        {QStringLiteral("  Floor  "), PropertyType::floor},
        {QStringLiteral("PropertyType.room"), PropertyType::room},
        {QStringLiteral("SITE"), PropertyType::site},
        {QStringLiteral("\tbuilding\n"), PropertyType::building},
        {QStringLiteral("a.b.Building"), PropertyType::building},
        {QStringLiteral("unit"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("floor."), std::nullopt},
        {QStringLiteral("flo or"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(propertyTypeFromStoredValue(c.stored), c.expected) << c.stored.toStdString();
}

TEST(Enums, MarketPropertyTypeFromStoredValue)
{
    struct Case {
        QString stored;
        std::optional<MarketPropertyType> expected;
    } cases[] = {
        {QStringLiteral("MIXED-USE"), MarketPropertyType::mixedUse},
        {QStringLiteral("Mixed Use"), MarketPropertyType::mixedUse},
        {QStringLiteral("mixedUse"), MarketPropertyType::mixedUse},
        {QStringLiteral("mixed_use"), MarketPropertyType::mixedUse},
        {QStringLiteral("MarketPropertyType.mixedUse"), MarketPropertyType::mixedUse},
        {QStringLiteral(" House "), MarketPropertyType::house},
        {QStringLiteral("market-property type.Office"), MarketPropertyType::office},
        {QStringLiteral("WAREHOUSE"), MarketPropertyType::warehouse},
        {QStringLiteral("villa"), std::nullopt},
        {QStringLiteral("mixed  use"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(marketPropertyTypeFromStoredValue(c.stored), c.expected) << c.stored.toStdString();
}

TEST(Enums, MarketPropertyTypeStoredValueReadsBack)
{
    EXPECT_EQ(storedValue(MarketPropertyType::mixedUse), QStringLiteral("mixed_use"));
    EXPECT_EQ(storedValue(MarketPropertyType::land), QStringLiteral("land"));
    for (MarketPropertyType type : enumValues<MarketPropertyType>()) {
        EXPECT_EQ(marketPropertyTypeFromStoredValue(storedValue(type)), type);
        EXPECT_EQ(marketPropertyTypeFromStoredValue(enumName(type)), type);
        EXPECT_EQ(marketPropertyTypeFromStoredValue(enumText(type)), type);
    }
}

TEST(Enums, RentPeriodFromStoredValue)
{
    struct Case {
        QString stored;
        std::optional<RentPeriod> expected;
    } cases[] = {
        {QStringLiteral("  Annually  "), RentPeriod::year},
        {QStringLiteral("annual"), RentPeriod::year},
        {QStringLiteral("YEARLY"), RentPeriod::year},
        {QStringLiteral("year"), RentPeriod::year},
        {QStringLiteral("Daily"), RentPeriod::day},
        {QStringLiteral("day"), RentPeriod::day},
        {QStringLiteral("weekly"), RentPeriod::week},
        {QStringLiteral("Week"), RentPeriod::week},
        {QStringLiteral("monthly"), RentPeriod::month},
        {QStringLiteral("month"), RentPeriod::month},
        // Unlike the hierarchy and market types, no dotted prefix is read.
        {QStringLiteral("RentPeriod.month"), std::nullopt},
        {QStringLiteral("fortnight"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rentPeriodFromStoredValue(c.stored), c.expected) << c.stored.toStdString();
}

TEST(Enums, PropertyListingPurposeFromStoredValue)
{
    struct Case {
        QString stored;
        std::optional<PropertyListingPurpose> expected;
    } cases[] = {
        {QStringLiteral("ForSale"), PropertyListingPurpose::sale},
        {QStringLiteral("sell"), PropertyListingPurpose::sale},
        {QStringLiteral(" SALE "), PropertyListingPurpose::sale},
        {QStringLiteral("listingForSale"), PropertyListingPurpose::sale},
        {QStringLiteral("lease"), PropertyListingPurpose::rent},
        {QStringLiteral("Rent"), PropertyListingPurpose::rent},
        {QStringLiteral("forRent"), PropertyListingPurpose::rent},
        {QStringLiteral("ListingForLease"), PropertyListingPurpose::rent},
        {QStringLiteral("for rent"), std::nullopt},
        {QStringLiteral("PropertyListingPurpose.rent"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(propertyListingPurposeFromStoredValue(c.stored), c.expected) << c.stored.toStdString();
}

TEST(Enums, LogTypeFromStringAlwaysGivesAMember)
{
    struct Case {
        std::optional<QString> text;
        LogType expected;
    } cases[] = {
        {QStringLiteral("EXPENSE"), LogType::expense},
        {QStringLiteral("Issue"), LogType::issue},
        {QStringLiteral("maintenance"), LogType::maintenance},
        {QStringLiteral("note"), LogType::note},
        {QStringLiteral(" expense"), LogType::note},
        {QStringLiteral("repair"), LogType::note},
        {QStringLiteral(""), LogType::note},
        {std::nullopt, LogType::note},
    };
    for (const Case &c : cases)
        EXPECT_EQ(logTypeFromString(c.text), c.expected)
            << c.text.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(Enums, AssetConditionAndUserRoleReadersAreTrimmedAndCaseSensitive)
{
    struct ConditionCase {
        QString stored;
        std::optional<AssetCondition> expected;
    } conditions[] = {
        {QStringLiteral(" moveInReady "), AssetCondition::moveInReady},
        {QStringLiteral("underMaintenance"), AssetCondition::underMaintenance},
        {QStringLiteral("needsRenovation"), AssetCondition::renovation},
        {QStringLiteral("MoveInReady"), std::nullopt},
        {QStringLiteral("AssetCondition.renovation"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const ConditionCase &c : conditions)
        EXPECT_EQ(assetConditionFromStoredValue(c.stored), c.expected) << c.stored.toStdString();
    for (AssetCondition condition : enumValues<AssetCondition>()) {
        EXPECT_EQ(assetConditionFromStoredValue(enumName(condition)), condition);
        EXPECT_EQ(assetConditionFromStoredValue(translationKey(condition)), condition);
    }

    struct RoleCase {
        QString stored;
        std::optional<UserRole> expected;
    } roles[] = {
        {QStringLiteral(" manager"), UserRole::manager},
        {QStringLiteral("landlord"), UserRole::landlord},
        {QStringLiteral("assistant\n"), UserRole::assistant},
        {QStringLiteral("Manager"), UserRole::manager},
        {QStringLiteral("ASSISTANT"), UserRole::assistant},
        {QStringLiteral("owner"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const RoleCase &c : roles)
        EXPECT_EQ(userRoleFromStoredValue(c.stored), c.expected) << c.stored.toStdString();
}

TEST(Enums, TextForms)
{
    struct Case {
        QString actual;
        QString expected;
    } cases[] = {
        {enumText(CountType::assets), QStringLiteral("ASSETS")},
        {enumText(LogType::note), QStringLiteral("LogType.note")},
        {enumText(PropertyType::floor), QStringLiteral("PropertyType.floor")},
        {enumText(RailState::auto_), QStringLiteral("RailState.auto")},
        {enumText(OperationType::delete_), QStringLiteral("OperationType.delete")},
        {enumText(LogLevel::warning), QStringLiteral("LogLevel.warning")},
        {enumText(SnackBarType::info), QStringLiteral("SnackBarType.info")},
        {enumText(LedgerAction::fetchLedger), QStringLiteral("LedgerAction.fetchLedger")},
        // The last member of each longer list, so a name list out of step with its members shows.
        {enumText(MarketPropertyType::mixedUse), QStringLiteral("MarketPropertyType.mixedUse")},
        {enumText(AssetCondition::moveInReady), QStringLiteral("AssetCondition.moveInReady")},
        {enumText(ReminderViewType::finished), QStringLiteral("ReminderViewType.finished")},
        {enumText(PropertySearchType::bathroomCount), QStringLiteral("PropertySearchType.bathroomCount")},
        {enumText(LeaseAction::syncAll), QStringLiteral("LeaseAction.syncAll")},
        {enumText(LeaseAction::getAvailableTenants), QStringLiteral("LeaseAction.getAvailableTenants")},
        {enumText(SyncAction::none), QStringLiteral("SyncAction.none")},
        {enumText(UserRole::assistant), QStringLiteral("UserRole.assistant")},
        {enumText(RentPeriod::year), QStringLiteral("RentPeriod.year")},
        {enumText(PropertyListingPurpose::sale), QStringLiteral("PropertyListingPurpose.sale")},
        {enumName(PropertyType::floor), QStringLiteral("floor")},
        {enumName(RailState::auto_), QStringLiteral("auto")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(Enums, MembersInDeclaredOrder)
{
    EXPECT_EQ(enumValues<PropertyType>(),
        (std::array {PropertyType::site, PropertyType::building, PropertyType::floor, PropertyType::room}));
    EXPECT_EQ(enumValues<LogLevel>(),
        (std::array {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error}));
    EXPECT_EQ(enumValues<LeaseAction>().size(), 18u);
    EXPECT_EQ(enumValues<LeaseAction>().back(), LeaseAction::syncAll);
    EXPECT_LT(PropertyType::building, PropertyType::floor);
    EXPECT_EQ(enumFromName<OperationType>(u"delete"), OperationType::delete_);
    EXPECT_EQ(enumFromName<OperationType>(u"Delete"), std::nullopt);
}

TEST(Enums, SyncSuccessMessages)
{
    struct Case {
        SyncAction action;
        QString message;
    } cases[] = {
        {SyncAction::sync, QStringLiteral("Synced successfully")},
        {SyncAction::fetch, QStringLiteral("Fetched successfully")},
        {SyncAction::clearQue, QStringLiteral("Offline Queue cleared successfully")},
        {SyncAction::rebuildQue, QStringLiteral("Queue rebuilt successfully")},
        {SyncAction::none, QStringLiteral("Operation completed")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(syncSuccessMessage(c.action), c.message);
}

TEST(Enums, DisplayNamesFollowTheTranslations)
{
    const QString rentKeys[] = {QStringLiteral("perDay"), QStringLiteral("perWeek"),
        QStringLiteral("perMonth"), QStringLiteral("perYear")};
    for (RentPeriod period : enumValues<RentPeriod>())
        EXPECT_EQ(translationKey(period), rentKeys[int(period)]);
    EXPECT_EQ(translationKey(PropertyListingPurpose::rent), QStringLiteral("forRent"));
    EXPECT_EQ(translationKey(PropertyListingPurpose::sale), QStringLiteral("forSale"));
    EXPECT_EQ(translationKey(AssetCondition::underMaintenance), QStringLiteral("underMaintenance"));

    const Translations &english = LocaleSettings::instance().current();
    EXPECT_EQ(getLocalizedName(english, RentPeriod::month), QStringLiteral("per month"));
    for (AssetCondition condition : enumValues<AssetCondition>())
        EXPECT_EQ(
            getLocalizedName(english, condition), SlangUtils::localizedText(english, enumName(condition)));
}

TEST(Enums, CountryDefaultCurrency)
{
    const Currency dollar {QStringLiteral("USD"), QStringLiteral("US Dollar"), QStringLiteral("$")};
    const Currency birr {QStringLiteral("ETB"), QStringLiteral("Ethiopian Birr"), QStringLiteral("Br")};
    struct Case {
        const char *label;
        QList<Currency> currencies;
        QString defaultCode;
        Currency expected;
    } cases[] = {
        {"default among them", {dollar, birr}, QStringLiteral("ETB"), birr},
        {"default not among them", {birr, dollar}, QStringLiteral("EUR"), birr},
        {"no currencies", {}, QStringLiteral("USD"), Currency {QStringLiteral("USD"), {}, {}}},
    };
    for (const Case &c : cases) {
        Country country {QStringLiteral("XX"), QStringLiteral("Somewhere"), QStringLiteral("+0"), {},
            c.currencies, c.defaultCode};
        EXPECT_EQ(country.defaultCurrency(), c.expected) << c.label;
    }

    const Country us {QStringLiteral("US"), QStringLiteral("United States"), QStringLiteral("+1"), {},
        {dollar}, QStringLiteral("USD")};
    Country other = us;
    EXPECT_EQ(other, us);
    other.currencies[0].symbol = QStringLiteral("US$");
    EXPECT_NE(other, us);
}
