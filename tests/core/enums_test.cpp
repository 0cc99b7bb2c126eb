/*
 * Pins down the text side of the enums: how stored strings are read into members, how members are
 * written back as text, and which translation key or message belongs to each. Most tests walk a
 * table of inputs and expected results, where std::nullopt stands for text the reader rejects. The
 * readers differ in what they tolerate, in trimming, letter case, dotted prefixes and separators,
 * so a rule seen in one table must not be assumed for another. The final test covers a country's
 * choice of default currency and its equality.
 */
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

// The constraint keeps this overload to named enums, so other types are printed by their own
// means.
template<core::NamedEnum E>
static void PrintTo(const E &value, std::ostream *out)
{
    *out << core::enumText(value).toStdString();
}

TEST(Enums, PropertyTypeFromStoredValue)
{
    // The reader trims outer whitespace, ignores case and looks only at what follows the last dot,
    // so "a.b.Building" gives building whatever the prefix says. "floor." leaves nothing after its
    // dot and is rejected, and a space inside the word, as in "flo or", is not removed.
    struct Case {
        QString stored;
        std::optional<core::PropertyType> expected;
    } cases[] = {
        {QStringLiteral("  Floor  "), core::PropertyType::floor},
        {QStringLiteral("PropertyType.room"), core::PropertyType::room},
        {QStringLiteral("SITE"), core::PropertyType::site},
        {QStringLiteral("\tbuilding\n"), core::PropertyType::building},
        {QStringLiteral("a.b.Building"), core::PropertyType::building},
        {QStringLiteral("unit"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("floor."), std::nullopt},
        {QStringLiteral("flo or"), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::propertyTypeFromStoredValue(c.stored), c.expected) << c.stored.toStdString();
}

TEST(Enums, MarketPropertyTypeFromStoredValue)
{
    // A hyphen, a single space, an underscore or no separator at all between the two words leads
    // to mixedUse, but the double space in "mixed  use" does not. As the "market-property
    // type.Office" row shows, the text before the dot need not be the enum's exact name.
    struct Case {
        QString stored;
        std::optional<core::MarketPropertyType> expected;
    } cases[] = {
        {QStringLiteral("MIXED-USE"), core::MarketPropertyType::mixedUse},
        {QStringLiteral("Mixed Use"), core::MarketPropertyType::mixedUse},
        {QStringLiteral("mixedUse"), core::MarketPropertyType::mixedUse},
        {QStringLiteral("mixed_use"), core::MarketPropertyType::mixedUse},
        {QStringLiteral("MarketPropertyType.mixedUse"), core::MarketPropertyType::mixedUse},
        {QStringLiteral(" House "), core::MarketPropertyType::house},
        {QStringLiteral("market-property type.Office"), core::MarketPropertyType::office},
        {QStringLiteral("WAREHOUSE"), core::MarketPropertyType::warehouse},
        {QStringLiteral("villa"), std::nullopt},
        {QStringLiteral("mixed  use"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::marketPropertyTypeFromStoredValue(c.stored), c.expected) << c.stored.toStdString();
}

TEST(Enums, MarketPropertyTypeStoredValueReadsBack)
{
    // The stored form can differ from the member's name: mixedUse is written as "mixed_use", while
    // land is the same in both.
    EXPECT_EQ(core::storedValue(core::MarketPropertyType::mixedUse), QStringLiteral("mixed_use"));
    EXPECT_EQ(core::storedValue(core::MarketPropertyType::land), QStringLiteral("land"));
    // Each member must be readable from all three of its written forms. For mixedUse these are
    // "mixed_use", "mixedUse" and "MarketPropertyType.mixedUse". Looping over enumValues brings a
    // newly added member under this check without a new row.
    for (core::MarketPropertyType type : core::enumValues<core::MarketPropertyType>()) {
        EXPECT_EQ(core::marketPropertyTypeFromStoredValue(core::storedValue(type)), type);
        EXPECT_EQ(core::marketPropertyTypeFromStoredValue(core::enumName(type)), type);
        EXPECT_EQ(core::marketPropertyTypeFromStoredValue(core::enumText(type)), type);
    }
}

TEST(Enums, RentPeriodFromStoredValue)
{
    // Both the plain unit and its adverb are accepted, and year has a third spelling, "annual".
    // Outer spaces and case are ignored, so "  Annually  " still gives year.
    struct Case {
        QString stored;
        std::optional<core::RentPeriod> expected;
    } cases[] = {
        {QStringLiteral("  Annually  "), core::RentPeriod::year},
        {QStringLiteral("annual"), core::RentPeriod::year},
        {QStringLiteral("YEARLY"), core::RentPeriod::year},
        {QStringLiteral("year"), core::RentPeriod::year},
        {QStringLiteral("Daily"), core::RentPeriod::day},
        {QStringLiteral("day"), core::RentPeriod::day},
        {QStringLiteral("weekly"), core::RentPeriod::week},
        {QStringLiteral("Week"), core::RentPeriod::week},
        {QStringLiteral("monthly"), core::RentPeriod::month},
        {QStringLiteral("month"), core::RentPeriod::month},
        // Unlike the hierarchy and market types, no dotted prefix is read.
        {QStringLiteral("RentPeriod.month"), std::nullopt},
        {QStringLiteral("fortnight"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::rentPeriodFromStoredValue(c.stored), c.expected) << c.stored.toStdString();
}

TEST(Enums, PropertyListingPurposeFromStoredValue)
{
    // Sale and rent each have several spellings: the bare word, a synonym ("sell", "lease") and
    // forms with "for" or "listingFor" in front. Case and outer spaces do not matter, but an inner
    // space does: "forRent" is read while "for rent" is not. A dotted prefix is rejected too.
    struct Case {
        QString stored;
        std::optional<core::PropertyListingPurpose> expected;
    } cases[] = {
        {QStringLiteral("ForSale"), core::PropertyListingPurpose::sale},
        {QStringLiteral("sell"), core::PropertyListingPurpose::sale},
        {QStringLiteral(" SALE "), core::PropertyListingPurpose::sale},
        {QStringLiteral("listingForSale"), core::PropertyListingPurpose::sale},
        {QStringLiteral("lease"), core::PropertyListingPurpose::rent},
        {QStringLiteral("Rent"), core::PropertyListingPurpose::rent},
        {QStringLiteral("forRent"), core::PropertyListingPurpose::rent},
        {QStringLiteral("ListingForLease"), core::PropertyListingPurpose::rent},
        {QStringLiteral("for rent"), std::nullopt},
        {QStringLiteral("PropertyListingPurpose.rent"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(core::propertyListingPurposeFromStoredValue(c.stored), c.expected) << c.stored.toStdString();
}

TEST(Enums, LogTypeFromStringAlwaysGivesAMember)
{
    // This reader has no way to report failure: unknown, empty or absent text becomes note. It
    // ignores case but does not trim, so " expense" with its leading space falls through to note
    // instead of giving expense.
    struct Case {
        std::optional<QString> text;
        core::LogType expected;
    } cases[] = {
        {QStringLiteral("EXPENSE"), core::LogType::expense},
        {QStringLiteral("Issue"), core::LogType::issue},
        {QStringLiteral("maintenance"), core::LogType::maintenance},
        {QStringLiteral("note"), core::LogType::note},
        {QStringLiteral(" expense"), core::LogType::note},
        {QStringLiteral("repair"), core::LogType::note},
        {QStringLiteral(""), core::LogType::note},
        {std::nullopt, core::LogType::note},
    };
    // The row without text has nothing to print, so value_or supplies a visible placeholder for
    // the failure message.
    for (const Case &c : cases)
        EXPECT_EQ(core::logTypeFromString(c.text), c.expected)
            << c.text.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(Enums, AssetConditionAndUserRoleReadersAreTrimmedAndCaseSensitive)
{
    // Outer spaces are dropped but case must match: "moveInReady" is read and "MoveInReady" is
    // not. The renovation member is also reached through "needsRenovation", which differs from its
    // name.
    struct ConditionCase {
        QString stored;
        std::optional<core::AssetCondition> expected;
    } conditions[] = {
        {QStringLiteral(" moveInReady "), core::AssetCondition::moveInReady},
        {QStringLiteral("underMaintenance"), core::AssetCondition::underMaintenance},
        {QStringLiteral("needsRenovation"), core::AssetCondition::renovation},
        {QStringLiteral("MoveInReady"), std::nullopt},
        {QStringLiteral("AssetCondition.renovation"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const ConditionCase &c : conditions)
        EXPECT_EQ(core::assetConditionFromStoredValue(c.stored), c.expected) << c.stored.toStdString();
    // Every condition must be readable both from its member name and from its translation key, so
    // changing a key without teaching the reader about it fails here.
    for (core::AssetCondition condition : core::enumValues<core::AssetCondition>()) {
        EXPECT_EQ(core::assetConditionFromStoredValue(core::enumName(condition)), condition);
        EXPECT_EQ(core::assetConditionFromStoredValue(core::translationKey(condition)), condition);
    }

    // Roles are trimmed like conditions, and a trailing newline counts as outer whitespace. Case
    // is ignored here, however: "Manager" and "ASSISTANT" both find their members.
    struct RoleCase {
        QString stored;
        std::optional<core::UserRole> expected;
    } roles[] = {
        {QStringLiteral(" manager"), core::UserRole::manager},
        {QStringLiteral("landlord"), core::UserRole::landlord},
        {QStringLiteral("assistant\n"), core::UserRole::assistant},
        {QStringLiteral("Manager"), core::UserRole::manager},
        {QStringLiteral("ASSISTANT"), core::UserRole::assistant},
        {QStringLiteral("owner"), std::nullopt},
        {QString(), std::nullopt},
    };
    for (const RoleCase &c : roles)
        EXPECT_EQ(core::userRoleFromStoredValue(c.stored), c.expected) << c.stored.toStdString();
}

TEST(Enums, TextForms)
{
    // enumText normally gives the type name, a dot and the member name. CountType is the
    // exception, giving "ASSETS" with no prefix. The trailing underscore in auto_ and delete_ is
    // there because both words are C++ keywords, and it must not reach the text. enumName gives
    // the member part alone.
    struct Case {
        QString actual;
        QString expected;
    } cases[] = {
        {core::enumText(core::CountType::assets), QStringLiteral("ASSETS")},
        {core::enumText(core::LogType::note), QStringLiteral("LogType.note")},
        {core::enumText(core::PropertyType::floor), QStringLiteral("PropertyType.floor")},
        {core::enumText(core::RailState::auto_), QStringLiteral("RailState.auto")},
        {core::enumText(core::OperationType::delete_), QStringLiteral("OperationType.delete")},
        {core::enumText(core::LogLevel::warning), QStringLiteral("LogLevel.warning")},
        {core::enumText(core::SnackBarType::info), QStringLiteral("SnackBarType.info")},
        {core::enumText(LedgerAction::fetchLedger), QStringLiteral("LedgerAction.fetchLedger")},
        // The last member of each longer list, so a name list out of step with its members shows.
        {core::enumText(core::MarketPropertyType::mixedUse), QStringLiteral("MarketPropertyType.mixedUse")},
        {core::enumText(core::AssetCondition::moveInReady), QStringLiteral("AssetCondition.moveInReady")},
        {core::enumText(ReminderViewType::finished), QStringLiteral("ReminderViewType.finished")},
        {core::enumText(PropertySearchType::bathroomCount), QStringLiteral("PropertySearchType.bathroomCount")},
        {core::enumText(LeaseAction::syncAll), QStringLiteral("LeaseAction.syncAll")},
        {core::enumText(LeaseAction::getAvailableTenants), QStringLiteral("LeaseAction.getAvailableTenants")},
        {core::enumText(SyncAction::none), QStringLiteral("SyncAction.none")},
        {core::enumText(core::UserRole::assistant), QStringLiteral("UserRole.assistant")},
        {core::enumText(core::RentPeriod::year), QStringLiteral("RentPeriod.year")},
        {core::enumText(core::PropertyListingPurpose::sale), QStringLiteral("PropertyListingPurpose.sale")},
        {core::enumName(core::PropertyType::floor), QStringLiteral("floor")},
        {core::enumName(core::RailState::auto_), QStringLiteral("auto")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.actual, c.expected);
}

TEST(Enums, MembersInDeclaredOrder)
{
    // The arrays are compared element by element, so swapping two members fails even when the set
    // of members is unchanged.
    EXPECT_EQ(core::enumValues<core::PropertyType>(),
        (std::array {core::PropertyType::site, core::PropertyType::building, core::PropertyType::floor, core::PropertyType::room}));
    EXPECT_EQ(core::enumValues<core::LogLevel>(),
        (std::array {core::LogLevel::debug, core::LogLevel::info, core::LogLevel::warning, core::LogLevel::error}));
    // Adding or removing a LeaseAction member means updating this count, and syncAll has to remain
    // the last one.
    EXPECT_EQ(core::enumValues<LeaseAction>().size(), 18u);
    EXPECT_EQ(core::enumValues<LeaseAction>().back(), LeaseAction::syncAll);
    // Comparison follows declaration order, so building ranks below floor.
    EXPECT_LT(core::PropertyType::building, core::PropertyType::floor);
    // Lookup uses the written name, "delete" without the underscore, and matches case exactly.
    EXPECT_EQ(core::enumFromName<core::OperationType>(u"delete"), core::OperationType::delete_);
    EXPECT_EQ(core::enumFromName<core::OperationType>(u"Delete"), std::nullopt);
}

TEST(Enums, SyncSuccessMessages)
{
    // The none action still yields a message, a general one, so a caller can show the result
    // without checking for it first.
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
    // Indexed below by each period's integer value, so the keys must stand in the same order as
    // the RentPeriod members, and the values must run from 0 to 3.
    const QString rentKeys[] = {QStringLiteral("perDay"), QStringLiteral("perWeek"),
        QStringLiteral("perMonth"), QStringLiteral("perYear")};
    for (core::RentPeriod period : core::enumValues<core::RentPeriod>())
        EXPECT_EQ(core::translationKey(period), rentKeys[int(period)]);
    // Translation keys are not always the member names: rent maps to "forRent", while
    // underMaintenance keeps its own name.
    EXPECT_EQ(core::translationKey(core::PropertyListingPurpose::rent), QStringLiteral("forRent"));
    EXPECT_EQ(core::translationKey(core::PropertyListingPurpose::sale), QStringLiteral("forSale"));
    EXPECT_EQ(core::translationKey(core::AssetCondition::underMaintenance), QStringLiteral("underMaintenance"));

    // Nothing here selects a language, so the expected English text depends on the current locale
    // being English when the test runs.
    const Translations &english = LocaleSettings::instance().current();
    EXPECT_EQ(core::getLocalizedName(english, core::RentPeriod::month), QStringLiteral("per month"));
    // For conditions, the localized name must equal the translation found under the plain member
    // name.
    for (core::AssetCondition condition : core::enumValues<core::AssetCondition>())
        EXPECT_EQ(
            core::getLocalizedName(english, condition), SlangUtils::localizedText(english, core::enumName(condition)));
}

TEST(Enums, CountryDefaultCurrency)
{
    const core::Currency dollar {QStringLiteral("USD"), QStringLiteral("US Dollar"), QStringLiteral("$")};
    const core::Currency birr {QStringLiteral("ETB"), QStringLiteral("Ethiopian Birr"), QStringLiteral("Br")};
    // The default code is looked up among the country's currencies first, so ETB finds birr even
    // though dollar is listed ahead of it. When the code is not listed, as with EUR, the first
    // currency is taken. With an empty list the result is a currency that carries only the code,
    // with no name or symbol.
    struct Case {
        const char *label;
        QList<core::Currency> currencies;
        QString defaultCode;
        core::Currency expected;
    } cases[] = {
        {"default among them", {dollar, birr}, QStringLiteral("ETB"), birr},
        {"default not among them", {birr, dollar}, QStringLiteral("EUR"), birr},
        {"no currencies", {}, QStringLiteral("USD"), core::Currency {QStringLiteral("USD"), {}, {}}},
    };
    for (const Case &c : cases) {
        // The fourth field plays no part in this check and is left empty.
        core::Country country {QStringLiteral("XX"), QStringLiteral("Somewhere"), QStringLiteral("+0"), {},
            c.currencies, c.defaultCode};
        EXPECT_EQ(country.defaultCurrency(), c.expected) << c.label;
    }

    const core::Country us {QStringLiteral("US"), QStringLiteral("United States"), QStringLiteral("+1"), {},
        {dollar}, QStringLiteral("USD")};
    // The copy starts out equal; changing one symbol inside its currency list must make it
    // unequal, which shows that equality reaches down into each currency's fields. Qt's lists
    // share data until written to, so the non-const access detaches the copy and leaves the
    // original with "$".
    core::Country other = us;
    EXPECT_EQ(other, us);
    other.currencies[0].symbol = QStringLiteral("US$");
    EXPECT_NE(other, us);
}
