/*
 * Exercises properties, their owners and their logs through JSON, backend rows and store rows, and
 * checks how each reader treats odd input. Filled builders feed the round-trip tests, which
 * compare whole models, while tables of small JSON texts cover single fields. The local and
 * backend forms use the key property_type for different things, so several tests follow the level
 * and the market type through both. Times need care throughout: equality includes the zone flag,
 * and some mappers stamp the clock's time while others keep the model's own.
 */
#include "features/properties/data/models/property_log_model_mapper.h"
#include "features/properties/data/models/property_model_mapper.h"
#include "features/properties/data/models/store_property_log_mapper.h"
#include "features/properties/data/models/store_property_mapper.h"

#include <gtest/gtest.h>

#include <vector>

using namespace properties;

namespace {

core::OrderedJson parseModelJson(const char *text)
{
    return core::OrderedJson::parse(text);
}

// Keeps the object's own key order, which the tests below compare against literal lists.
std::vector<std::string> modelKeysOf(const core::OrderedJson &json)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : json.items())
        keys.push_back(key);
    return keys;
}

// ADD_FAILURE records the failure and lets the test go on, so a value must still be returned.
// Should the caller expect format, its comparison would pass, but the test is already marked as
// failed.
core::JsonReadError::Kind modelReadErrorKind(const std::function<void()> &read)
{
    try {
        read();
    } catch (const core::JsonReadError &error) {
        return error.kind();
    }
    ADD_FAILURE() << "the read did not fail";
    return core::JsonReadError::Kind::format;
}

// Fills the field behind each of the 21 JSON keys. propertyType is the level, held as text, while
// marketPropertyType is a separate enum; giving them unrelated values, building and mixed use,
// exposes a mapper that mixes them up.
PropertyModel fullProperty()
{
    PropertyModel model;
    model.propertyId = QStringLiteral("p1");
    model.userId = QStringLiteral("u1");
    model.propertyName = QStringLiteral("Bole Tower");
    model.propertyArea = 120.5;
    model.bedroomCount = 3;
    model.bathroomCount = 1.5;
    model.propertyAddress = QStringLiteral("Bole Road");
    model.propertyCondition = core::AssetCondition::moveInReady;
    model.listingPurpose = core::PropertyListingPurpose::rent;
    model.listingPrice = 15000;
    model.listingCurrencyCode = QStringLiteral("ETB");
    model.rentPeriod = core::RentPeriod::month;
    model.isPubliclyListed = true;
    model.rentalTermsJson = QStringLiteral(R"({"version":1})");
    model.parentId = QStringLiteral("site1");
    model.propertyType = QStringLiteral("building");
    model.marketPropertyType = core::MarketPropertyType::mixedUse;
    model.owners = std::vector<PropertyOwner> {
        PropertyOwner::create(QStringLiteral("Almaz"), QStringLiteral("o1"), QStringLiteral("a@x.et"),
            QStringLiteral("+251"), 60.0, true),
        PropertyOwner::create(
            QStringLiteral("Bekele"), QStringLiteral("o2"), std::nullopt, std::nullopt, 40.0),
    };
    model.propertyPictureUrls
        = QStringList {QStringLiteral("https://cdn/p.jpg"), QStringLiteral("/tmp/p.avif")};
    // The last two arguments are 120 milliseconds and 7 microseconds, so a writer has to keep six
    // fractional digits.
    model.updatedAt = core::DateTime::local(2025, 3, 1, 14, 5, 9, 120, 7);
    model.createdBy = QStringLiteral("u2");
    return model;
}

// Mixes local times with a UTC resolvedAt. As the zone flag takes part in equality, a round trip
// has to bring back each time in its own form.
PropertyLogModel fullLog()
{
    PropertyLogModel log;
    log.id = QStringLiteral("l1");
    log.propertyId = QStringLiteral("p1");
    log.userId = QStringLiteral("u1");
    log.logType = core::LogType::expense;
    log.title = QStringLiteral("Paint");
    log.description = QStringLiteral("Two rooms");
    log.amount = 2500.0;
    log.createdAt = core::DateTime::local(2025, 2, 1, 9);
    log.resolvedAt = core::DateTime::utc(2025, 2, 3, 10);
    log.metadata = parseModelJson(R"({"rental_finance":{"version":1,"kind":"deposit"}})");
    log.updatedAt = core::DateTime::local(2025, 2, 3, 11);
    return log;
}

} // namespace

TEST(PropertyEntities, OwnerReadFromANameAloneGetsAFreshIdAndDefaults)
{
    const core::OrderedJson map = parseModelJson(R"({"name":"Almaz"})");
    const PropertyOwner first = PropertyOwner::fromJson(map);
    // Reading the same map twice gives two ids, because an id is made up whenever the map has
    // none. Code that needs a stable owner has to store the id after the first read.
    const PropertyOwner second = PropertyOwner::fromJson(map);
    EXPECT_EQ(first.name, QStringLiteral("Almaz"));
    EXPECT_FALSE(first.id.isEmpty());
    EXPECT_NE(first.id, second.id);
    EXPECT_EQ(first.email, std::nullopt);
    EXPECT_EQ(first.phone, std::nullopt);
    EXPECT_EQ(first.ownershipPercentage, std::nullopt);
    EXPECT_FALSE(first.isPrimary);
    EXPECT_EQ(PropertyOwner::fromJson(parseModelJson("{}")).name, QString());
}

TEST(PropertyEntities, OwnerShareReadsAnyNumberButNotText)
{
    EXPECT_EQ(
        PropertyOwner::fromJson(parseModelJson(R"({"name":"A","ownershipPercentage":40})")).ownershipPercentage, 40.0);
    EXPECT_EQ(
        PropertyOwner::fromJson(parseModelJson(R"({"name":"A","ownershipPercentage":12.5})")).ownershipPercentage,
        12.5);
    // All of these are type errors. The share is strict about text, so "40" is refused, although
    // the property's own area accepts numeric text.
    const char *wrongKinds[] = {
        R"({"name":"A","ownershipPercentage":"40"})",
        R"({"name":7})",
        R"({"name":"A","isPrimary":"yes"})",
        R"({"name":"A","id":5})",
        R"(["not a map"])",
    };
    for (const char *text : wrongKinds)
        EXPECT_EQ(
            modelReadErrorKind([&] { PropertyOwner::fromJson(parseModelJson(text)); }), core::JsonReadError::Kind::type)
            << text;
}

TEST(PropertyEntities, OwnerJsonHasAllSixKeysAndCopyClearsPrimary)
{
    const PropertyOwner owner = PropertyOwner::create(
        QStringLiteral("Almaz"), QStringLiteral("o1"), std::nullopt, std::nullopt, 50.0, true);
    // Compares the exact text, so key order, explicit nulls and the share written as 50.0 rather
    // than 50 are all part of the contract.
    EXPECT_EQ(owner.toJson().dump(),
        R"({"id":"o1","name":"Almaz","email":null,"phone":null,"ownershipPercentage":50.0,"isPrimary":true})");
    EXPECT_EQ(PropertyOwner::fromJson(owner.toJson()), owner);

    // isPrimary is not carried over: a copy that does not ask for it is no longer primary, while
    // the id and share are kept. Callers that edit a primary owner must pass the flag again.
    const PropertyOwner copy = owner.copyWith();
    EXPECT_FALSE(copy.isPrimary);
    EXPECT_EQ(copy.id, owner.id);
    EXPECT_EQ(copy.ownershipPercentage, owner.ownershipPercentage);
}

TEST(PropertyEntities, PropertyJsonWritesEveryKeyInOrder)
{
    PropertyModel model = fullProperty();
    // The local form lists the level as property_type and the market type under its own key. The
    // backend row has another order and other names for these two.
    EXPECT_EQ(modelKeysOf(model.toJson()),
        (std::vector<std::string> {"property_id", "user_id", "property_name", "property_area",
            "bedroom_count", "bathroom_count", "property_address", "property_condition", "listing_purpose",
            "listing_price", "listing_currency_code", "rent_period", "is_publicly_listed",
            "rental_terms_json", "parent_id", "property_type", "market_property_type", "owners",
            "property_picture_urls", "updated_at", "created_by"}));
    const core::OrderedJson json = model.toJson();
    EXPECT_EQ(json["market_property_type"], "mixed_use");
    EXPECT_EQ(json["property_condition"], "moveInReady");
    EXPECT_EQ(json["property_type"], "building");
    // A local time is written without a zone suffix, and its 120 ms and 7 µs join into the
    // fraction .120007.
    EXPECT_EQ(json["updated_at"], "2025-03-01T14:05:09.120007");

    const PropertyModel bare {Property {.propertyName = QStringLiteral("Bare")}};
    const core::OrderedJson bareJson = bare.toJson();
    // Absent fields keep their keys with null values. Only the listing flag has a plain default,
    // false.
    EXPECT_EQ(modelKeysOf(bareJson).size(), 21u);
    EXPECT_TRUE(bareJson["owners"].is_null());
    EXPECT_TRUE(bareJson["property_picture_urls"].is_null());
    EXPECT_TRUE(bareJson["market_property_type"].is_null());
    EXPECT_EQ(bareJson["is_publicly_listed"], false);
}

TEST(PropertyEntities, PropertiesWithEqualOwnersAreEqual)
{
    // Owners are plain values here, so separately built but equal owners compare equal.
    const PropertyModel a = fullProperty();
    PropertyModel b = fullProperty();
    EXPECT_EQ(a, b);
    (*b.owners)[1].ownershipPercentage = 41.0;
    EXPECT_NE(a, b);
    // Restores the full model first, so that the missing owner is the only difference in the next
    // comparison.
    b = fullProperty();
    b.owners->pop_back();
    EXPECT_NE(a, b);
    // An absent list is also unequal to a present one.
    b.owners.reset();
    EXPECT_NE(a, b);
}

TEST(PropertyEntities, LogCopyHandlesResolvedTime)
{
    const PropertyLog log = fullLog();
    const core::DateTime later = core::DateTime::utc(2025, 5, 1);
    struct Case {
        const char *name;
        PropertyLog::Changes changes;
        std::optional<core::DateTime> resolvedAt;
    };
    // Clearing takes precedence: with both a new time and forceClearResolved given, the result is
    // absent. The flag is needed because an absent resolvedAt in the changes means "keep".
    const Case cases[] = {
        {"force clear wins", {.resolvedAt = later, .forceClearResolved = true}, std::nullopt},
        {"new time replaces", {.resolvedAt = later}, later},
        {"neither keeps", {}, log.resolvedAt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(log.copyWith(c.changes).resolvedAt, c.resolvedAt) << c.name;

    const PropertyLog copy = log.copyWith({.id = QStringLiteral("l2"), .logType = core::LogType::issue});
    EXPECT_EQ(copy.id, QStringLiteral("l2"));
    EXPECT_EQ(copy.logType, core::LogType::issue);
    // Undoing the two changes must give back the original log, which shows that the first copy
    // left every other compared field alone.
    EXPECT_EQ(copy.copyWith({.id = QStringLiteral("l1"), .logType = core::LogType::expense}), log);
}

TEST(PropertyEntities, LogEqualityComparesMetadataEntryByEntry)
{
    PropertyLog a = fullLog();
    PropertyLog b = a;
    // The key order differs, x before y and then y before x, yet the logs must be equal.
    // OrderedJson keeps insertion order, so equality here has to look entries up by key and not by
    // position.
    a.metadata = parseModelJson(R"({"x":1,"y":{"z":true}})");
    b.metadata = parseModelJson(R"({"y":{"z":true},"x":1})");
    EXPECT_EQ(a, b);
    b.metadata = parseModelJson(R"({"y":{"z":false},"x":1})");
    EXPECT_NE(a, b);
    b.metadata.reset();
    EXPECT_NE(a, b);
}

TEST(PropertyModels, LevelAndMarketTypeReadFromLocalAndBackendMaps)
{
    struct Case {
        const char *map;
        std::optional<QString> level;
        std::optional<core::MarketPropertyType> market;
    };
    // With hierarchy_type in the map, that key gives the level and property_type gives the market
    // type, even when hierarchy_type is null. Without it, property_type is the level and
    // market_property_type the market type. Levels are lower-cased and lose a "PropertyType."
    // prefix, so "PropertyType.site" gives "site". Unknown words such as "tower" or "castle"
    // become absent and do not fail the read.
    const Case cases[] = {
        {R"({"property_name":"A","hierarchy_type":"floor","property_type":"house"})", QStringLiteral("floor"),
            core::MarketPropertyType::house},
        {R"({"property_name":"A","property_type":"floor"})", QStringLiteral("floor"), std::nullopt},
        {R"({"property_name":"A","hierarchy_type":null,"property_type":"office"})", std::nullopt,
            core::MarketPropertyType::office},
        {R"({"property_name":"A","property_type":"Room","market_property_type":"mixed_use"})",
            QStringLiteral("room"), core::MarketPropertyType::mixedUse},
        {R"({"property_name":"A","property_type":"PropertyType.site"})", QStringLiteral("site"),
            std::nullopt},
        {R"({"property_name":"A","property_type":"tower"})", std::nullopt, std::nullopt},
        {R"({"property_name":"A","hierarchy_type":"room","property_type":"castle"})", QStringLiteral("room"),
            std::nullopt},
    };
    for (const Case &c : cases) {
        const PropertyModel model = PropertyModel::fromJson(parseModelJson(c.map));
        EXPECT_EQ(model.propertyType, c.level) << c.map;
        EXPECT_EQ(model.marketPropertyType, c.market) << c.map;
    }
}

TEST(PropertyModels, NumbersFollowTheirFieldRules)
{
    struct Case {
        const char *map;
        std::optional<double> area;
        std::optional<double> price;
    };
    // The area accepts numeric text and ignores spaces around it, so " 12 " gives 12.0. The
    // listing price must be a real JSON number; whole ones are widened to double.
    const Case cases[] = {
        {R"({"property_name":"A","property_area":"12.5"})", 12.5, std::nullopt},
        {R"({"property_name":"A","property_area":" 12 "})", 12.0, std::nullopt},
        {R"({"property_name":"A","property_area":7})", 7.0, std::nullopt},
        {R"({"property_name":"A","property_area":null,"listing_price":100})", std::nullopt, 100.0},
        {R"({"property_name":"A","listing_price":99.5})", std::nullopt, 99.5},
    };
    for (const Case &c : cases) {
        const PropertyModel model = PropertyModel::fromJson(parseModelJson(c.map));
        EXPECT_EQ(model.propertyArea, c.area) << c.map;
        EXPECT_EQ(model.listingPrice, c.price) << c.map;
    }

    struct Failing {
        const char *map;
        core::JsonReadError::Kind kind;
    };
    // Text that does not parse is a format error, including the empty string for bedroom_count. A
    // wrong JSON kind is a type error, and so is a missing property_name, the field every map must
    // have. List elements are checked too, so a single bad owner or picture fails the whole
    // property.
    const Failing failing[] = {
        {R"({"property_name":"A","property_area":"about 12"})", core::JsonReadError::Kind::format},
        {R"({"property_name":"A","bedroom_count":""})", core::JsonReadError::Kind::format},
        {R"({"property_name":"A","listing_price":"100"})", core::JsonReadError::Kind::type},
        {R"({"property_area":12})", core::JsonReadError::Kind::type},
        {R"({"property_name":5})", core::JsonReadError::Kind::type},
        {R"({"property_name":"A","is_publicly_listed":1})", core::JsonReadError::Kind::type},
        {R"({"property_name":"A","owners":{"name":"x"}})", core::JsonReadError::Kind::type},
        {R"({"property_name":"A","owners":["x"]})", core::JsonReadError::Kind::type},
        {R"({"property_name":"A","property_picture_urls":[1]})", core::JsonReadError::Kind::type},
        {R"({"property_name":"A","updated_at":20250101})", core::JsonReadError::Kind::type},
        {R"({"property_name":"A","updated_at":"yesterday"})", core::JsonReadError::Kind::format},
    };
    for (const Failing &c : failing)
        EXPECT_EQ(modelReadErrorKind([&] { PropertyModel::fromJson(parseModelJson(c.map)); }), c.kind) << c.map;
}

TEST(PropertyModels, TolerantFieldsAndDefaults)
{
    // Shows how far each field bends. The condition must match exactly, so "MoveInReady" is
    // dropped; " For Sale " is not recognised either, but "Monthly" is read as month and the
    // number 840 becomes the text "840". The time 10:00 at +03:00 is stored as 07:00 UTC.
    const PropertyModel model = PropertyModel::fromJson(parseModelJson(
        R"({"property_name":"A","property_condition":"MoveInReady","listing_purpose":" For Sale ",)"
        R"("rent_period":"Monthly","listing_currency_code":840,"updated_at":"2025-03-01T10:00:00+03:00"})"));
    EXPECT_FALSE(model.isPubliclyListed);
    EXPECT_EQ(model.propertyCondition, std::nullopt);
    EXPECT_EQ(model.listingPurpose, std::nullopt);
    EXPECT_EQ(model.rentPeriod, core::RentPeriod::month);
    EXPECT_EQ(model.listingCurrencyCode, QStringLiteral("840"));
    EXPECT_EQ(model.updatedAt, core::DateTime::utc(2025, 3, 1, 7));

    EXPECT_EQ(
        PropertyModel::fromJson(parseModelJson(R"({"property_name":"A","listing_purpose":"forsale"})")).listingPurpose,
        core::PropertyListingPurpose::sale);

    // "day one" would be a format error with the default date reader; the passed function replaces
    // it and its result is used as it is.
    const PropertyModel custom
        = PropertyModel::fromJson(parseModelJson(R"({"property_name":"A","updated_at":"day one"})"),
            [](const QString &) { return core::DateTime::utc(2020); });
    EXPECT_EQ(custom.updatedAt, core::DateTime::utc(2020));
}

TEST(PropertyModels, OwnersWithoutIdGetNewIdsOnEveryRead)
{
    const core::OrderedJson map = parseModelJson(R"({"property_name":"A","owners":[{"name":"Almaz"}]})");
    const PropertyModel first = PropertyModel::fromJson(map);
    const PropertyModel second = PropertyModel::fromJson(map);
    // Must stop the test on failure, since front() on an empty list is undefined behaviour.
    ASSERT_EQ(first.owners->size(), 1u);
    EXPECT_NE(first.owners->front().id, second.owners->front().id);
    // The fresh ids make the two properties unequal although they came from the same map, so
    // comparing reads cannot detect changes while owners lack ids.
    EXPECT_NE(first, second);
}

TEST(PropertyModels, JsonRoundTripKeepsEveryField)
{
    const PropertyModel model = fullProperty();
    EXPECT_EQ(PropertyModel::fromJson(model.toJson()), model);
    const PropertyModel backend = PropertyModel::fromJson(PropertyModelMapper::toSupabaseJson(model));
    // The backend form writes updated_at in UTC, so it comes back as the same instant with the
    // other zone flag. Putting the original local time back makes the rest comparable.
    EXPECT_EQ(backend.copyWith({.updatedAt = *model.updatedAt}), model);
}

TEST(PropertyModels, StoreRoundTripKeepsAllButTheWriteTime)
{
    const core::FakeClock clock(core::DateTime::utc(2026, 1, 2, 3, 4, 5));
    const PropertyModel model = fullProperty();
    const store::Property row = PropertyModelMapper::toStoreModel(model, clock);
    // The row holds the level as an enum, converted from the model's text, and fills both the
    // local and the server column with it.
    EXPECT_EQ(row.propertyType, core::PropertyType::building);
    EXPECT_EQ(row.serverHierarchyType, core::PropertyType::building);
    EXPECT_EQ(row.updatedAt, clock.now());
    EXPECT_EQ(row.owners->at(0).name, QStringLiteral("Almaz"));

    const PropertyModel back = StorePropertyMapper::toModel(row);
    EXPECT_EQ(back, model.copyWith({.updatedAt = clock.now()}));

    struct Case {
        std::optional<QString> level;
        std::optional<QString> back;
    };
    // Going through the enum normalises the level: "Floor" returns as "floor", while "tower" has
    // no enum value and is lost, coming back as absent.
    const Case levels[] = {
        {QStringLiteral("Floor"), QStringLiteral("floor")},
        {QStringLiteral("tower"), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case &c : levels) {
        PropertyModel odd = model;
        odd.propertyType = c.level;
        EXPECT_EQ(
            StorePropertyMapper::toModel(PropertyModelMapper::toStoreModel(odd, clock)).propertyType, c.back);
    }

    // Imitates a row that only has the server's level. Reading must fall back to
    // serverHierarchyType when propertyType is empty.
    store::Property serverOnly = row;
    serverOnly.propertyType.reset();
    serverOnly.serverHierarchyType = core::PropertyType::room;
    EXPECT_EQ(StorePropertyMapper::toModel(serverOnly).propertyType, QStringLiteral("room"));
}

TEST(PropertyModels, BackendRowSwapsTypeKeysAndWritesUtcTimeStamp)
{
    const PropertyModel model = fullProperty();
    const core::OrderedJson row = PropertyModelMapper::toSupabaseJson(model);
    EXPECT_EQ(modelKeysOf(row),
        (std::vector<std::string> {"property_id", "parent_id", "user_id", "property_name", "property_area",
            "bedroom_count", "bathroom_count", "property_address", "hierarchy_type", "property_type",
            "property_condition", "listing_purpose", "listing_price", "listing_currency_code", "rent_period",
            "is_publicly_listed", "rental_terms_json", "owners", "property_picture_urls", "updated_at",
            "created_by"}));
    // Here the names shift: the level moves to hierarchy_type and property_type carries the market
    // type, so the local market_property_type key does not appear in the row.
    EXPECT_EQ(row["hierarchy_type"], "building");
    EXPECT_EQ(row["property_type"], "mixed_use");
    EXPECT_EQ(row["owners"][0]["name"], "Almaz");
    const QString stamp = core::fromStdString(row["updated_at"].get<std::string>());
    EXPECT_TRUE(stamp.endsWith(QLatin1Char('Z'))) << stamp.toStdString();
    // Compares microseconds and not the date-times themselves, because the parsed stamp is UTC and
    // the model's time is local, which would make them unequal.
    EXPECT_EQ(core::DateTime::parseIso(stamp)->microsecondsSinceEpoch(), model.updatedAt->microsecondsSinceEpoch());

    // Absent lists become empty arrays in the backend row, where the local form writes null. Other
    // absent values, such as the time and the market type, stay null.
    const core::OrderedJson bare
        = PropertyModelMapper::toSupabaseJson(PropertyModel {Property {.propertyName = "B"}});
    EXPECT_EQ(bare["owners"], core::OrderedJson::array());
    EXPECT_EQ(bare["property_picture_urls"], core::OrderedJson::array());
    EXPECT_TRUE(bare["updated_at"].is_null());
    EXPECT_TRUE(bare["property_type"].is_null());
}

TEST(PropertyModels, CopyTellsKeepFromClear)
{
    const PropertyModel model = fullProperty();
    EXPECT_EQ(model.copyWith({}), model);

    // A typed empty optional is an explicit "clear", whereas a field not named in the changes is
    // kept, as the currency shows. The lease models' copies have no such way to clear a value.
    const PropertyModel cleared = model.copyWith({.listingPrice = std::optional<double> {},
        .rentPeriod = std::optional<core::RentPeriod> {},
        .marketPropertyType = std::optional<core::MarketPropertyType> {}});
    EXPECT_EQ(cleared.listingPrice, std::nullopt);
    EXPECT_EQ(cleared.rentPeriod, std::nullopt);
    EXPECT_EQ(cleared.marketPropertyType, std::nullopt);
    EXPECT_EQ(cleared.listingCurrencyCode, model.listingCurrencyCode);

    // false is a given value, so it must replace the true in the full property and not be taken
    // for "no change".
    const PropertyModel replaced = model.copyWith({.parentId = QStringLiteral("site2"),
        .isPubliclyListed = false,
        .listingPurpose = core::PropertyListingPurpose::sale});
    EXPECT_EQ(replaced.parentId, QStringLiteral("site2"));
    EXPECT_FALSE(replaced.isPubliclyListed);
    EXPECT_EQ(replaced.listingPurpose, core::PropertyListingPurpose::sale);
    EXPECT_EQ(replaced.propertyName, model.propertyName);
    EXPECT_EQ(replaced.propertyType, model.propertyType);
}

TEST(PropertyModels, LogReadsTolerantly)
{
    const core::FakeClock clock(core::DateTime::utc(2026, 6, 1));
    struct Case {
        const char *map;
        core::LogType type;
    };
    // Case does not matter, and unknown, null or missing types all fall back to note. A type that
    // is not text is still an error, as the wrong kinds below show.
    const Case cases[] = {
        {R"({"log_type":"EXPENSE"})", core::LogType::expense},
        {R"({"log_type":"Issue"})", core::LogType::issue},
        {R"({"log_type":"repair"})", core::LogType::note},
        {R"({"log_type":null})", core::LogType::note},
        {R"({})", core::LogType::note},
    };
    // The empty second argument leaves the date reader at its default, so that the clock can be
    // passed after it.
    for (const Case &c : cases)
        EXPECT_EQ(PropertyLogModel::fromJson(parseModelJson(c.map), {}, clock).logType, c.type) << c.map;

    const PropertyLogModel empty = PropertyLogModel::fromJson(parseModelJson("{}"), {}, clock);
    EXPECT_EQ(empty.id, QString());
    EXPECT_EQ(empty.propertyId, QString());
    EXPECT_EQ(empty.title, QString());
    // A missing creation time is taken from the clock, which is why the reader accepts one. The
    // ids and the title become empty strings, while missing metadata stays absent.
    EXPECT_EQ(empty.createdAt, clock.now());
    EXPECT_EQ(empty.metadata, std::nullopt);

    EXPECT_EQ(PropertyLogModel::fromJson(parseModelJson(R"({"amount":300})")).amount, 300.0);
    // Metadata has to be a JSON object in the map; "{}" given as text is refused and not parsed a
    // second time.
    const char *wrongKinds[]
        = {R"({"amount":"300"})", R"({"metadata":"{}"})", R"({"log_type":3})", R"({"created_at":5})"};
    for (const char *text : wrongKinds)
        EXPECT_EQ(
            modelReadErrorKind([&] { PropertyLogModel::fromJson(parseModelJson(text)); }), core::JsonReadError::Kind::type)
            << text;
}

TEST(PropertyModels, LogJsonFormsAndStoreRoundTrip)
{
    const PropertyLogModel log = fullLog();
    const core::OrderedJson json = log.toJson();
    EXPECT_EQ(modelKeysOf(json),
        (std::vector<std::string> {"log_id", "property_id", "user_id", "log_type", "title", "description",
            "amount", "created_at", "resolved_at", "metadata", "updated_at"}));
    EXPECT_EQ(json["log_type"], "expense");
    EXPECT_EQ(PropertyLogModel::fromJson(json), log);

    PropertyLogModel bare = log;
    bare.metadata.reset();
    EXPECT_TRUE(bare.toJson()["metadata"].is_null());
    // The backend row turns absent metadata into an empty object and updated_at into UTC. The
    // creation time keeps its local form, so it must match the plain JSON exactly.
    const core::OrderedJson backend = PropertyLogModelMapper::toSupabaseJson(bare);
    EXPECT_EQ(backend["metadata"], core::OrderedJson::object());
    EXPECT_EQ(backend["updated_at"], core::toStdString(log.updatedAt->toUtc().toIso8601String()));
    EXPECT_EQ(backend["created_at"], json["created_at"]);

    const core::FakeClock clock(core::DateTime::utc(2026, 6, 1));
    const store::PropertyLog row = PropertyLogModelMapper::toStoreModel(log, clock);
    EXPECT_EQ(row.logType, QStringLiteral("expense"));
    // Unlike a property, a log keeps its own updatedAt when it goes to the store, so the round
    // trip needs no correction. The clock is used only when the log has no time, as the unstamped
    // copy shows.
    EXPECT_EQ(row.updatedAt, log.updatedAt);
    EXPECT_EQ(StorePropertyLogMapper::toModel(row, clock), log);

    PropertyLogModel unstamped = log;
    unstamped.updatedAt.reset();
    EXPECT_EQ(PropertyLogModelMapper::toStoreModel(unstamped, clock).updatedAt, clock.now());

    // An empty row must still give a usable log: type note, the clock's time as creation time and
    // empty text for the missing user id.
    const PropertyLogModel fromEmptyRow = StorePropertyLogMapper::toModel(store::PropertyLog {}, clock);
    EXPECT_EQ(fromEmptyRow.logType, core::LogType::note);
    EXPECT_EQ(fromEmptyRow.createdAt, clock.now());
    EXPECT_EQ(fromEmptyRow.userId, QString());

    const PropertyLog entity = log;
    // Rebuilding the model from its entity part must give an equal log, so nothing that equality
    // looks at lives in the model alone.
    EXPECT_EQ(PropertyLogModel::fromEntity(entity), log);
}
