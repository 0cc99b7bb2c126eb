#include "store/adapters/property_adapter.h"

#include "core/json_utils.h"
#include "store/store_conversions.h"

namespace store {

namespace {

std::optional<MarketPropertyType> tolerantMarketType(const std::optional<QString> &text)
{
    return text ? marketPropertyTypeFromStoredValue(*text) : std::nullopt;
}

SqlValue localMarketType(std::optional<MarketPropertyType> value)
{
    return value ? SqlValue(storedValue(*value)) : SqlValue(nullptr);
}

nlohmann::ordered_json ownersJson(const std::vector<PropertyOwner> &owners)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const PropertyOwner &owner : owners)
        array.push_back(owner.toJson());
    return array;
}

nlohmann::ordered_json picturesJson(const QStringList &urls)
{
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const QString &url : urls)
        array.push_back(toStdString(url));
    return array;
}

template<class Reader>
std::vector<PropertyOwner> readOwners(const Reader &reader, const nlohmann::ordered_json &array)
{
    std::vector<PropertyOwner> owners;
    owners.reserve(array.size());
    for (const nlohmann::ordered_json &element : array) {
        try {
            owners.push_back(PropertyOwner::fromJson(element));
        } catch (const StoreConversionError &error) {
            reader.fail("owners",
                QStringLiteral("holds an owner that cannot be read: ") + QString::fromUtf8(error.what()));
        }
    }
    return owners;
}

template<class Reader>
QStringList readPictures(const Reader &reader, const nlohmann::ordered_json &array)
{
    QStringList urls;
    urls.reserve(qsizetype(array.size()));
    for (const nlohmann::ordered_json &element : array) {
        if (!element.is_string())
            reader.fail("property_picture_urls", QStringLiteral("holds an element that is not a string"));
        urls.append(fromStdString(element.get_ref<const std::string &>()));
    }
    return urls;
}

} // namespace

std::vector<RemoteColumn> PropertyAdapter::remoteColumns() const
{
    return {
        {"rentalTermsJson", "rental_terms_json"},
        {"propertyId", "property_id"},
        {"parentId", "parent_id"},
        {"userId", "user_id"},
        {"propertyName", "property_name"},
        {"propertyArea", "property_area"},
        {"bedroomCount", "bedroom_count"},
        {"bathroomCount", "bathroom_count"},
        {"propertyAddress", "property_address"},
        {"propertyType", "hierarchy_type"},
        {"marketPropertyType", "property_type"},
        {"propertyCondition", "property_condition"},
        {"listingPurpose", "listing_purpose"},
        {"listingPrice", "listing_price"},
        {"listingCurrencyCode", "listing_currency_code"},
        {"rentPeriod", "rent_period"},
        {"isPubliclyListed", "is_publicly_listed"},
        {"owners", "owners"},
        {"propertyPictureUrls", "property_picture_urls"},
        {"createdBy", "created_by"},
        {"updatedAt", "updated_at"},
    };
}

std::vector<LocalColumn> PropertyAdapter::localColumns() const
{
    return {
        {"primaryKey", "_vadar_id", ValueKind::wholeNumber},
        {"rentalTermsJson", "rental_terms_json", ValueKind::text},
        {"propertyId", "property_id", ValueKind::text},
        {"parentId", "parent_id", ValueKind::text},
        {"userId", "user_id", ValueKind::text},
        {"propertyName", "property_name", ValueKind::text},
        {"propertyArea", "property_area", ValueKind::floatingNumber},
        {"bedroomCount", "bedroom_count", ValueKind::floatingNumber},
        {"bathroomCount", "bathroom_count", ValueKind::floatingNumber},
        {"propertyAddress", "property_address", ValueKind::text},
        {"propertyType", "property_type", ValueKind::propertyType},
        {"serverHierarchyType", "hierarchy_type", ValueKind::propertyType},
        {"marketPropertyType", "market_property_type", ValueKind::marketPropertyType},
        {"propertyCondition", "property_condition", ValueKind::assetCondition},
        {"listingPurpose", "listing_purpose", ValueKind::propertyListingPurpose},
        {"listingPrice", "listing_price", ValueKind::floatingNumber},
        {"listingCurrencyCode", "listing_currency_code", ValueKind::text},
        {"rentPeriod", "rent_period", ValueKind::rentPeriod},
        {"isPubliclyListed", "is_publicly_listed", ValueKind::boolean},
        {"owners", "owners", ValueKind::map, true},
        {"propertyPictureUrls", "property_picture_urls", ValueKind::text, true},
        {"createdBy", "created_by", ValueKind::text},
        {"updatedAt", "updated_at", ValueKind::timeStamp},
    };
}

Property PropertyAdapter::fromSupabase(const nlohmann::ordered_json &row) const
{
    const RemoteRowReader reader(row, *this);
    Property model;
    model.propertyId = reader.optionalText("property_id");
    model.rentalTermsJson = reader.optionalText("rental_terms_json");
    model.parentId = reader.optionalText("parent_id");
    model.userId = reader.optionalText("user_id");
    model.propertyName = reader.requiredText("property_name");
    model.propertyArea = reader.optionalFloatingNumber("property_area");
    model.bedroomCount = reader.optionalFloatingNumber("bedroom_count");
    model.bathroomCount = reader.optionalFloatingNumber("bathroom_count");
    model.propertyAddress = reader.optionalText("property_address");
    model.propertyType = reader.optionalEnum<PropertyType>("hierarchy_type");
    model.marketPropertyType = tolerantMarketType(reader.anyValueAsText("property_type"));
    model.propertyCondition = reader.optionalEnum<AssetCondition>("property_condition");
    model.listingPurpose = reader.optionalEnum<PropertyListingPurpose>("listing_purpose");
    model.listingPrice = reader.optionalFloatingNumber("listing_price");
    model.listingCurrencyCode = reader.optionalText("listing_currency_code");
    model.rentPeriod = reader.optionalEnum<RentPeriod>("rent_period");
    model.isPubliclyListed = reader.requiredBoolean("is_publicly_listed");
    if (const nlohmann::ordered_json *owners = reader.optionalJsonArray("owners"))
        model.owners = readOwners(reader, *owners);
    if (const nlohmann::ordered_json *pictures = reader.optionalJsonArray("property_picture_urls"))
        model.propertyPictureUrls = readPictures(reader, *pictures);
    model.createdBy = reader.optionalText("created_by");
    model.updatedAt = reader.lenientTimeStamp("updated_at");
    // The backend has no second copy of the kind.
    model.fillHierarchyKinds();
    return model;
}

nlohmann::ordered_json PropertyAdapter::toSupabase(const Property &model) const
{
    nlohmann::ordered_json row = nlohmann::ordered_json::object();
    row["property_id"] = remoteText(model.propertyId);
    row["rental_terms_json"] = remoteText(model.rentalTermsJson);
    row["parent_id"] = remoteText(model.parentId);
    row["user_id"] = remoteText(model.userId);
    row["property_name"] = remoteText(model.propertyName);
    row["property_area"] = remoteFloatingNumber(model.propertyArea);
    row["bedroom_count"] = remoteFloatingNumber(model.bedroomCount);
    row["bathroom_count"] = remoteFloatingNumber(model.bathroomCount);
    row["property_address"] = remoteText(model.propertyAddress);
    row["hierarchy_type"] = remoteEnum(model.propertyType);
    row["property_type"]
        = remoteText(model.marketPropertyType ? std::optional<QString>(storedValue(*model.marketPropertyType))
                                              : std::nullopt);
    row["property_condition"] = remoteEnum(model.propertyCondition);
    row["listing_purpose"] = remoteEnum(model.listingPurpose);
    row["listing_price"] = remoteFloatingNumber(model.listingPrice);
    row["listing_currency_code"] = remoteText(model.listingCurrencyCode);
    row["rent_period"] = remoteEnum(model.rentPeriod);
    row["is_publicly_listed"] = model.isPubliclyListed;
    row["owners"] = model.owners ? ownersJson(*model.owners) : nlohmann::ordered_json(nullptr);
    row["property_picture_urls"] = model.propertyPictureUrls ? picturesJson(*model.propertyPictureUrls)
                                                             : nlohmann::ordered_json(nullptr);
    row["created_by"] = remoteText(model.createdBy);
    row["updated_at"] = remoteUpdatedAt(model.updatedAt);
    return row;
}

Property PropertyAdapter::fromSqlite(const LocalRow &row) const
{
    const LocalRowReader reader(row, *this);
    Property model;
    model.primaryKey = reader.primaryKey();
    model.propertyId = reader.optionalText("property_id");
    model.rentalTermsJson = reader.optionalText("rental_terms_json");
    model.parentId = reader.optionalText("parent_id");
    model.userId = reader.optionalText("user_id");
    model.propertyName = reader.requiredText("property_name");
    model.propertyArea = reader.optionalFloatingNumber("property_area");
    model.bedroomCount = reader.optionalFloatingNumber("bedroom_count");
    model.bathroomCount = reader.optionalFloatingNumber("bathroom_count");
    model.propertyAddress = reader.optionalText("property_address");
    model.propertyType = reader.optionalEnum<PropertyType>("property_type");
    model.serverHierarchyType = reader.optionalEnum<PropertyType>("hierarchy_type");
    model.marketPropertyType = tolerantMarketType(reader.anyValueAsText("market_property_type"));
    model.propertyCondition = reader.optionalEnum<AssetCondition>("property_condition");
    model.listingPurpose = reader.optionalEnum<PropertyListingPurpose>("listing_purpose");
    model.listingPrice = reader.optionalFloatingNumber("listing_price");
    model.listingCurrencyCode = reader.optionalText("listing_currency_code");
    model.rentPeriod = reader.optionalEnum<RentPeriod>("rent_period");
    model.isPubliclyListed = reader.boolean("is_publicly_listed");
    if (const std::optional<nlohmann::ordered_json> owners = reader.optionalJsonArray("owners"))
        model.owners = readOwners(reader, *owners);
    if (const std::optional<nlohmann::ordered_json> pictures
        = reader.optionalJsonArray("property_picture_urls"))
        model.propertyPictureUrls = readPictures(reader, *pictures);
    model.createdBy = reader.optionalText("created_by");
    model.updatedAt = reader.lenientTimeStamp("updated_at");
    model.fillHierarchyKinds();
    return model;
}

LocalRow PropertyAdapter::toSqlite(const Property &model) const
{
    return {
        {"property_id", localText(model.propertyId)},
        {"rental_terms_json", localText(model.rentalTermsJson)},
        {"parent_id", localText(model.parentId)},
        {"user_id", localText(model.userId)},
        {"property_name", localText(model.propertyName)},
        {"property_area", localFloatingNumber(model.propertyArea)},
        {"bedroom_count", localFloatingNumber(model.bedroomCount)},
        {"bathroom_count", localFloatingNumber(model.bathroomCount)},
        {"property_address", localText(model.propertyAddress)},
        {"property_type", localEnum(model.propertyType)},
        {"hierarchy_type", localEnum(model.serverHierarchyType)},
        {"market_property_type", localMarketType(model.marketPropertyType)},
        {"property_condition", localEnum(model.propertyCondition)},
        {"listing_purpose", localEnum(model.listingPurpose)},
        {"listing_price", localFloatingNumber(model.listingPrice)},
        {"listing_currency_code", localText(model.listingCurrencyCode)},
        {"rent_period", localEnum(model.rentPeriod)},
        {"is_publicly_listed", localBoolean(model.isPubliclyListed)},
        // Empty lists are stored as "[]" rather than NULL.
        {"owners", localJson(ownersJson(model.owners.value_or(std::vector<PropertyOwner>())))},
        {"property_picture_urls", localJson(picturesJson(model.propertyPictureUrls.value_or(QStringList())))},
        {"created_by", localText(model.createdBy)},
        {"updated_at", localTimeStamp(model.updatedAt)},
    };
}

std::optional<qint64> PropertyAdapter::primaryKeyByUniqueColumns(const Property &model, Database &db) const
{
    return selectPrimaryKey(
        db, localTableName(), QStringLiteral("property_id = ?"), {localText(model.propertyId)});
}

} // namespace store
