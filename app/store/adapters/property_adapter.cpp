/*
 * Describes how a Property is stored locally and remotely, with extra codecs for values the plain
 * columns cannot carry. Each codec has a read side and separate local and remote write sides, and
 * the schema attaches it to its column. The list codec handles the array and leaves single
 * elements to an element type, so owners and pictures share the same array code. After a read,
 * fillHierarchyKinds completes the kind fields.
 */
#include "store/adapters/property_adapter.h"

#include "core/json_utils.h"

namespace store {

namespace {

// The market type is read from its stored value text, tolerantly.
struct MarketTypeCodec {
    template<class Reader>
    static std::optional<core::MarketPropertyType> read(const Reader &reader, const char *column)
    {
        // Any value is taken as text first, so a column of an unexpected type does not fail the
        // row by itself.
        const std::optional<QString> text = reader.anyValueAsText(column);
        return text ? core::marketPropertyTypeFromStoredValue(*text) : std::nullopt;
    }
    static core::SqlValue local(std::optional<core::MarketPropertyType> value)
    {
        // An absent type is written as NULL, not as an empty text.
        return value ? core::SqlValue(core::storedValue(*value)) : core::SqlValue(nullptr);
    }
    static nlohmann::ordered_json remote(std::optional<core::MarketPropertyType> value)
    {
        return remoteText(value ? std::optional<QString>(core::storedValue(*value)) : std::nullopt);
    }
};

// A JSON array of elements; an empty list is stored as "[]" rather than NULL.
template<class List, class Element>
struct JsonListCodec {
    static std::optional<List> readLocal(const LocalRowReader &reader, const char *column)
    {
        // The local reader returns the array by value, the remote one as a pointer, so the two
        // need separate functions around the shared readAll.
        if (const std::optional<nlohmann::ordered_json> array = reader.optionalJsonArray(column))
            return readAll(reader, column, *array);
        return std::nullopt;
    }
    static std::optional<List> readRemote(const RemoteRowReader &reader, const char *column)
    {
        if (const nlohmann::ordered_json *array = reader.optionalJsonArray(column))
            return readAll(reader, column, *array);
        return std::nullopt;
    }
    static core::SqlValue local(const std::optional<List> &value)
    {
        // An absent list is written like an empty one, so the difference is lost in the local
        // store: no owners and an empty owner list both become [].
        return localJson(toArray(value.value_or(List())));
    }
    static nlohmann::ordered_json remote(const std::optional<List> &value)
    {
        // Unlike the local side, an absent list stays null here and only a present one becomes an
        // array.
        return value ? toArray(*value) : nlohmann::ordered_json(nullptr);
    }

private:
    template<class Reader>
    static List readAll(const Reader &reader, const char *column, const nlohmann::ordered_json &array)
    {
        List list;
        // vector and QStringList use different size types, one unsigned and one signed; the cast
        // fits the JSON size to whichever list is filled.
        list.reserve(decltype(list.size())(array.size()));
        // Element::read throws on a bad element, so one unreadable entry fails the whole list
        // instead of being skipped.
        for (const nlohmann::ordered_json &element : array)
            list.push_back(Element::read(reader, column, element));
        return list;
    }
    static nlohmann::ordered_json toArray(const List &list)
    {
        // A default JSON value is null, so starting from an explicit array is what makes an empty
        // list come out as [].
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const auto &element : list)
            array.push_back(Element::write(element));
        return array;
    }
};

// Reads and writes one owner, leaving the fields to PropertyOwner itself.
struct OwnerElement {
    template<class Reader>
    static PropertyOwner read(const Reader &reader, const char *column, const nlohmann::ordered_json &element)
    {
        try {
            return PropertyOwner::fromJson(element);
        } catch (const StoreConversionError &error) {
            // The error is raised again through the reader so that it names the column. Nothing is
            // returned after it, so fail has to throw.
            reader.fail(column,
                QStringLiteral("holds an owner that cannot be read: ") + QString::fromUtf8(error.what()));
        }
    }
    static nlohmann::ordered_json write(const PropertyOwner &owner) { return owner.toJson(); }
};

struct PictureElement {
    template<class Reader>
    static QString read(const Reader &reader, const char *column, const nlohmann::ordered_json &element)
    {
        // Checked before get_ref, which would throw the JSON library's own error, without the
        // column name, for a number or null.
        if (!element.is_string())
            reader.fail(column, QStringLiteral("holds an element that is not a string"));
        // The reference avoids copying the std::string before it is converted.
        return core::fromStdString(element.get_ref<const std::string &>());
    }
    static nlohmann::ordered_json write(const QString &url) { return core::toStdString(url); }
};

using OwnersCodec = JsonListCodec<std::vector<PropertyOwner>, OwnerElement>;
using PicturesCodec = JsonListCodec<QStringList, PictureElement>;

} // namespace

const EntitySchema<Property> &entitySchema(std::type_identity<Property>)
{
    using K = ValueKind;
    using P = Property;
    // Type names cross over between the sides: local property_type is remote hierarchy_type, and
    // local market_property_type is remote property_type. Swapping either remoteAs would put a
    // market type where a hierarchy kind belongs. The parent is again a Property, so the table
    // forms a tree through parent_id. listOf marks the two columns that hold arrays, and their
    // value kind then describes one element.
    static const EntitySchema<Property> schema({
        .entityName = QStringLiteral("Property"),
        .remoteTable = QStringLiteral("properties"),
        .keyField = QStringLiteral("propertyId"),
        .parents = {{QStringLiteral("parent_id"), QStringLiteral("Property")}},
        .fileColumns = {QStringLiteral("property_picture_urls")},
        .columns = {
            column<&P::rentalTermsJson>("rentalTermsJson", "rental_terms_json", K::text).writeAfter("property_id"),
            column<&P::propertyId>("propertyId", "property_id", K::text),
            column<&P::parentId>("parentId", "parent_id", K::text),
            column<&P::userId>("userId", "user_id", K::text),
            column<&P::propertyName>("propertyName", "property_name", K::text),
            column<&P::propertyArea>("propertyArea", "property_area", K::floatingNumber),
            column<&P::bedroomCount>("bedroomCount", "bedroom_count", K::floatingNumber),
            column<&P::bathroomCount>("bathroomCount", "bathroom_count", K::floatingNumber),
            column<&P::propertyAddress>("propertyAddress", "property_address", K::text),
            column<&P::propertyType>("propertyType", "property_type", K::propertyType).remoteAs("hierarchy_type"),
            column<&P::serverHierarchyType>("serverHierarchyType", "hierarchy_type", K::propertyType).localOnly(),
            column<&P::marketPropertyType, MarketTypeCodec>(
                "marketPropertyType", "market_property_type", K::marketPropertyType)
                .remoteAs("property_type"),
            column<&P::propertyCondition>("propertyCondition", "property_condition", K::assetCondition),
            column<&P::listingPurpose>("listingPurpose", "listing_purpose", K::propertyListingPurpose),
            column<&P::listingPrice>("listingPrice", "listing_price", K::floatingNumber),
            column<&P::listingCurrencyCode>("listingCurrencyCode", "listing_currency_code", K::text),
            column<&P::rentPeriod>("rentPeriod", "rent_period", K::rentPeriod),
            column<&P::isPubliclyListed>("isPubliclyListed", "is_publicly_listed", K::boolean),
            column<&P::owners, OwnersCodec>("owners", "owners", K::map).listOf(),
            column<&P::propertyPictureUrls, PicturesCodec>("propertyPictureUrls", "property_picture_urls", K::text)
                .listOf(),
            column<&P::createdBy>("createdBy", "created_by", K::text),
            column<&P::updatedAt, codec::UpdatedAt>("updatedAt", "updated_at", K::timeStamp),
        },
        // The backend has no second copy of the kind.
        .afterRead = [](Property &model) { model.fillHierarchyKinds(); },
    });
    return schema;
}

} // namespace store
