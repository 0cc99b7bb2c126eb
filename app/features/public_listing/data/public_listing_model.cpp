/*
 * Builds a listing from a backend row, filling defaults where keys are absent. The small readers
 * at the top treat a missing key and a JSON null alike; they differ in what they do with a value
 * of another kind, since texts convert it, times fall back and flags and numbers throw. The row
 * reader combines them and works out the hierarchy type from several sources in turn. Procedure
 * answers have to be unwrapped to a single object before they are read as a row.
 */
#include "features/public_listing/data/public_listing_model.h"

#include "core/json_map_reader.h"

namespace public_listing {

namespace {

// The pointer refers into the row, so it is good only while the row lives unchanged.
const core::OrderedJson *listingMember(const core::OrderedJson &row, const char *key)
{
    const auto found = row.find(key);
    return found == row.end() || found->is_null() ? nullptr : &*found;
}

// A string is taken as it is, since dump() would put quotes around it; other kinds use their JSON
// text, so 12.5 gives "12.5" and true gives "true". An empty string counts as a value, so the
// callers' value_or defaults do not replace it.
std::optional<QString> listingText(const core::OrderedJson &row, const char *key)
{
    const core::OrderedJson *value = listingMember(row, key);
    if (!value)
        return std::nullopt;
    return value->is_string() ? core::fromStdString(value->get<std::string>()) : core::fromStdString(value->dump());
}

// Never returns, which lets the callers read the value straight after the kind check.
[[noreturn]] void listingTypeError(const char *key)
{
    throw core::JsonReadError(core::JsonReadError::Kind::type,
        QStringLiteral("%1 has a value of another kind").arg(QString::fromLatin1(key)));
}

// Missing means false, but the text "true" or the number 1 throws.
bool listingFlag(const core::OrderedJson &row, const char *key)
{
    const core::OrderedJson *value = listingMember(row, key);
    if (!value)
        return false;
    if (!value->is_boolean())
        listingTypeError(key);
    return value->get<bool>();
}

// Takes whole and fractional numbers alike; a number written as text, such as "12", throws.
std::optional<double> listingNumber(const core::OrderedJson &row, const char *key)
{
    const core::OrderedJson *value = listingMember(row, key);
    if (!value)
        return std::nullopt;
    if (!value->is_number())
        listingTypeError(key);
    return value->get<double>();
}

// A missing or unparsable time becomes the epoch's start instead of an error, so one bad time does
// not lose the whole listing.
core::DateTime listingTime(const core::OrderedJson &row, const char *key)
{
    const std::optional<QString> text = listingText(row, key);
    const std::optional<core::DateTime> parsed = text ? core::DateTime::parseIso(*text) : std::nullopt;
    return parsed ? *parsed : core::DateTime::fromMicrosecondsSinceEpoch(0, true);
}

// Picks a hierarchy level out of a property type text: " Building " gives "building", while
// "apartment" gives none and leaves the choice to the caller's next fallback.
std::optional<QString> legacyHierarchyType(const std::optional<QString> &propertyType)
{
    if (!propertyType)
        return std::nullopt;
    const QString level = propertyType->trimmed().toLower();
    for (const char *known : {"site", "building", "floor", "room"}) {
        if (level == QLatin1String(known))
            return level;
    }
    return std::nullopt;
}

} // namespace

PublicListingHierarchyItem publicListingHierarchyItemFromJson(const core::OrderedJson &element)
{
    PublicListingHierarchyItem item;
    item.propertyId = listingText(element, "property_id").value_or(QString());
    item.propertyName = listingText(element, "property_name").value_or(QString());
    // The element's own type comes first, then a level found in its property type, then
    // "property".
    item.hierarchyType = listingText(element, "hierarchy_type")
                             .value_or(legacyHierarchyType(listingText(element, "property_type"))
                                           .value_or(QStringLiteral("property")));
    // The fraction is cut off, so 2.7 becomes 2.
    item.depth = int(listingNumber(element, "depth").value_or(0));
    return item;
}

PublicListingModel PublicListingModel::fromJson(const core::OrderedJson &row)
{
    if (!row.is_object())
        throw core::JsonReadError(
            core::JsonReadError::Kind::type, QStringLiteral("A listing is not an object"));
    PublicListingModel listing;
    listing.listingId = listingText(row, "listing_id").value_or(QString());
    listing.propertyId = listingText(row, "property_id").value_or(QString());
    listing.ownerUserId = listingText(row, "owner_user_id").value_or(QString());
    listing.publishedBy = listingText(row, "published_by").value_or(QString());
    listing.slug = listingText(row, "slug").value_or(QString());
    listing.isActive = listingFlag(row, "is_active");
    listing.title = listingText(row, "title").value_or(QString());
    listing.description = listingText(row, "description");
    // A missing or unknown purpose counts as rent, which also decides how the rent period below is
    // filled.
    listing.listingPurpose
        = core::propertyListingPurposeFromStoredValue(listingText(row, "listing_purpose").value_or(QString()))
              .value_or(core::PropertyListingPurpose::rent);
    // The listing price wins, then the monthly price, then 0. Both keys are read every time, so a
    // monthly price of another kind throws even when a listing price is present.
    listing.price
        = listingNumber(row, "listing_price").value_or(listingNumber(row, "monthly_price").value_or(0));
    listing.currencyCode = listingText(row, "currency_code").value_or(QStringLiteral("ETB"));
    const std::optional<core::RentPeriod> period
        = core::rentPeriodFromStoredValue(listingText(row, "rent_period").value_or(QString()));
    // A rent listing always ends up with a period, by the month if none is readable. For other
    // purposes the period may stay empty.
    if (listing.listingPurpose == core::PropertyListingPurpose::rent)
        listing.rentPeriod = period.value_or(core::RentPeriod::month);
    else
        listing.rentPeriod = period;
    // Kept as text because it is used twice: as the market type here and as a possible hierarchy
    // level below.
    const std::optional<QString> propertyType = listingText(row, "property_type");
    listing.propertyType = propertyType ? core::marketPropertyTypeFromStoredValue(*propertyType) : std::nullopt;
    // A hierarchy that is not a list is ignored, whereas picture_urls of another kind throws.
    if (const core::OrderedJson *hierarchy = listingMember(row, "hierarchy"); hierarchy && hierarchy->is_array()) {
        for (const core::OrderedJson &element : *hierarchy) {
            if (!element.is_object())
                continue;
            PublicListingHierarchyItem item = publicListingHierarchyItemFromJson(element);
            // Elements without a property id are dropped. The rest keep their order, which matters
            // because the first one can supply the listing's hierarchy type.
            if (!item.propertyId.isEmpty())
                listing.hierarchy.append(std::move(item));
        }
    }
    // Must run after the hierarchy is filled. With no hierarchy_type, a property_type of
    // "apartment" and a first hierarchy item of type "floor", the result is "floor"; with a
    // property_type of "site" it is "site", whatever the items say.
    if (const std::optional<QString> type = listingText(row, "hierarchy_type"))
        listing.hierarchyType = *type;
    else if (const std::optional<QString> legacy = legacyHierarchyType(propertyType))
        listing.hierarchyType = *legacy;
    else if (!listing.hierarchy.isEmpty())
        listing.hierarchyType = listing.hierarchy.first().hierarchyType;
    else
        listing.hierarchyType = QStringLiteral("property");
    listing.propertyAddress = listingText(row, "property_address");
    listing.propertyArea = listingNumber(row, "property_area");
    listing.bedroomCount = listingNumber(row, "bedroom_count");
    listing.bathroomCount = listingNumber(row, "bathroom_count");
    listing.propertyCondition = listingText(row, "property_condition");
    if (const core::OrderedJson *pictures = listingMember(row, "picture_urls")) {
        if (!pictures->is_array())
            listingTypeError("picture_urls");
        for (const core::OrderedJson &picture : *pictures) {
            const QString url = picture.is_string() ? core::fromStdString(picture.get<std::string>())
                                                    : core::fromStdString(picture.dump());
            // The null test is needed on its own, because a null entry's JSON text is "null" and
            // not empty.
            if (!url.isEmpty() && !picture.is_null())
                listing.pictureUrls.append(url);
        }
    }
    listing.profileName = listingText(row, "profile_name").value_or(QString());
    listing.profilePhone = listingText(row, "profile_phone");
    listing.profileEmail = listingText(row, "profile_email");
    listing.showProfilePhone = listingFlag(row, "show_profile_phone");
    listing.showProfileEmail = listingFlag(row, "show_profile_email");
    listing.publishedAt = listingTime(row, "published_at");
    listing.updatedAt = listingTime(row, "updated_at");
    return listing;
}

core::OrderedJson publicListingAnswerObject(const core::OrderedJson &answer)
{
    if (answer.is_object())
        return answer;
    // The emptiness test has to come before front(), which must not be called on an empty list.
    if (answer.is_array() && !answer.empty() && answer.front().is_object())
        return answer.front();
    throw core::JsonReadError(
        core::JsonReadError::Kind::format, QStringLiteral("Unexpected public listing response."));
}

} // namespace public_listing
