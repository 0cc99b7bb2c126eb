/*
 * Publishes and withdraws the public listing of a property, keeping a withdrawn listing as an
 * inactive row. Both procedures first require a signed-in caller, then resolve the property's
 * owner and the caller's right to act, and then look up the existing listing. That earlier row
 * decides whether a write is an insert or an update and which values survive it. Both end in one
 * store step that commits the row and then announces the change. Refusals are thrown as HTTP
 * errors before anything is written.
 */
#include "listing_procedures.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QUuid>

namespace backend {

namespace {

// The lookup result is dereferenced directly, so this table name has to be known to findTable.
const TableInfo &listingsTable()
{
    return *findTable(QStringLiteral("public_property_listings"));
}

HttpError invalidListingParameter(const QString &message)
{
    return restError(400, "22023", message);
}

// The time comes from the context's clock, as UTC text with milliseconds.
QString listingNow(const BackendContext &context)
{
    return context.nowUtc().toString(Qt::ISODateWithMs);
}

// A missing value, a value that is not text and blank text all give the same 400. The result is
// trimmed, so " rent " compares equal to "rent" in the caller.
QString requiredListingText(const Json &arguments, const char *name)
{
    const auto found = arguments.find(name);
    if (found == arguments.end() || !found->is_string()
        || fromStd(found->get<std::string>()).trimmed().isEmpty())
        throw invalidListingParameter(QStringLiteral("%1 is required").arg(QLatin1String(name)));
    return fromStd(found->get<std::string>()).trimmed();
}

// The value of an optional parameter when it has the kind the check accepts; null when absent.
Json optionalListingValue(const Json &arguments, const char *name, bool (Json::*accepts)() const noexcept)
{
    // The check arrives as a member pointer such as &Json::is_number, which lets one helper serve
    // several kinds. An explicit JSON null counts as absent and passes any check.
    const auto found = arguments.find(name);
    if (found == arguments.end() || found->is_null())
        return nullptr;
    if (!((*found).*accepts)())
        throw invalidListingParameter(
            QStringLiteral("%1 has a value of the wrong type").arg(QLatin1String(name)));
    return *found;
}

// The landlord who owns the property, when the caller may change its listing: the landlord, or a
// manager holding a standing grant of it.
QString listingOwnerFor(BackendContext &context, const Caller &caller, const QString &propertyId)
{
    DocumentStore &store = context.store();
    // An unknown property gives 404 before any rights are looked at; a known one the caller may
    // not change gives 403.
    const std::optional<QString> owner = store.propertyOwner(propertyId);
    if (!owner)
        throw restError(404, "P0002", QStringLiteral("Property not found"));
    if (*owner == caller.userId)
        return *owner;
    const std::optional<Json> user = store.row(QStringLiteral("users"), caller.userId);
    const bool manager = user && cellText(*user, QStringLiteral("role")) == u"manager";
    // The grant has to come from the property's present owner, so one from another landlord does
    // not count.
    if (manager && store.grantingLandlord(caller.userId, propertyId) == owner)
        return *owner;
    throw restError(
        403, "42501", QStringLiteral("permission denied to change the public listing of this property"));
}

std::optional<Json> listingOfProperty(DocumentStore &store, const QString &propertyId)
{
    const std::vector<Json> rows
        = store.findRows(listingsTable(), {RowCondition {QStringLiteral("r.property_id = ?"), {propertyId}}});
    for (const Json &row : rows) {
        // The property is compared again on the returned rows, and the first match is taken.
        if (cellText(row, QStringLiteral("property_id")) == propertyId)
            return row;
    }
    return std::nullopt;
}

// The name "Sea View #2" with an id starting 1a2b3c4d gives "sea-view-2-1a2b3c4d". A name without
// Latin letters or digits shrinks to nothing and gives "listing-1a2b3c4d". The id part keeps
// listings of the same name apart.
QString listingSlug(const QString &name, const QString &listingId)
{
    static const QRegularExpression separators(QStringLiteral("[^a-z0-9]+"));
    QString slug = name.toLower().replace(separators, QStringLiteral("-"));
    while (slug.startsWith(u'-'))
        slug.remove(0, 1);
    while (slug.endsWith(u'-'))
        slug.chop(1);
    return (slug.isEmpty() ? QStringLiteral("listing") : slug.left(60)) + u'-' + listingId.left(8);
}

void storeListing(
    BackendContext &context, const Json &row, const std::optional<Json> &before, const QString &owner)
{
    DocumentStore &store = context.store();
    core::Transaction transaction(store.database());
    store.putRow(listingsTable(), cellText(row, QStringLiteral("listing_id")), row, owner);
    transaction.commit();
    // The announcement follows the commit, so a write that throws is not announced. Without an
    // earlier row the change is an insert with an empty object as its old row.
    context.publishRowChanges(
        {{listingsTable().name, before ? RowChange::Type::update : RowChange::Type::insert, row,
            before.value_or(Json::object()), owner}});
}

// Creates the property's listing or rewrites the existing one. Some optional arguments are checked
// only while the row is being filled, but that is still ahead of storeListing, so a refused call
// leaves the stored listing as it was.
Json publishListing(const CallContext &call, const Json &arguments)
{
    if (!call.caller.signedIn())
        throw restError(401, "42501", "permission denied for function publish_property_listing_v2");
    const QString propertyId = requiredListingText(arguments, "p_property_id");
    const QString owner = listingOwnerFor(call.backend, call.caller, propertyId);
    const QString purpose = requiredListingText(arguments, "p_listing_purpose");
    if (purpose != u"rent" && purpose != u"sale")
        throw invalidListingParameter(QStringLiteral("p_listing_purpose must be rent or sale"));
    const Json price = optionalListingValue(arguments, "p_listing_price", &Json::is_number);
    // The helper lets an absent price through as null, so the requirement is enforced here. Zero
    // is accepted, while the text "1200" has already failed the number check.
    if (price.is_null() || price.get<double>() < 0)
        throw invalidListingParameter(QStringLiteral("p_listing_price must be a number of at least 0"));
    // The type check runs even for a sale, so a numeric period is refused there too. A valid
    // period on a sale is dropped, and a rent without one becomes "month".
    Json period = optionalListingValue(arguments, "p_rent_period", &Json::is_string);
    if (purpose == u"sale")
        period = nullptr;
    else if (period.is_null())
        period = "month";
    else if (!QStringList {"day", "week", "month", "year"}.contains(fromStd(period.get<std::string>())))
        throw invalidListingParameter(QStringLiteral("p_rent_period must be day, week, month or year"));
    const Json pictures = optionalListingValue(arguments, "p_picture_urls", &Json::is_array);
    Json pictureUrls = Json::array();
    for (const Json &picture : pictures.is_null() ? Json::array() : pictures) {
        // An entry that is not text becomes an empty address and fails the prefix test below, so a
        // single bad picture refuses the whole call.
        const QString url = picture.is_string() ? fromStd(picture.get<std::string>()) : QString();
        if (!url.startsWith(u"https://") && !url.startsWith(u"http://"))
            throw invalidListingParameter(QStringLiteral("p_picture_urls must hold web addresses"));
        pictureUrls.push_back(toStd(url));
    }
    const Json hierarchy = optionalListingValue(arguments, "p_hierarchy", &Json::is_array);

    DocumentStore &store = call.backend.store();
    const std::optional<Json> before = listingOfProperty(store, propertyId);
    // An existing listing keeps its id, so publishing again updates the same row instead of adding
    // a second one.
    const QString listingId = before ? cellText(*before, QStringLiteral("listing_id"))
                                     : QUuid::createUuid().toString(QUuid::WithoutBraces);
    // The name is treated leniently: a value that is not text becomes an empty name rather than an
    // error.
    const QString name = arguments.value("p_property_name", Json("")).is_string()
        ? fromStd(arguments.value("p_property_name", Json("")).get<std::string>()).trimmed()
        : QString();
    // The contact details come from the caller's user row, not the owner's, so a listing published
    // by a manager shows the manager.
    const std::optional<Json> publisher = store.row(QStringLiteral("users"), call.caller.userId);
    const auto publisherText = [&](const char *column) {
        return publisher ? cellText(*publisher, QString::fromLatin1(column)) : QString();
    };
    const QString profileName = (publisherText("first_name") + u' ' + publisherText("last_name")).trimmed();
    // Only a JSON true reveals the phone. The text "true", the number 1 and an absent value all
    // keep it hidden, and the e-mail follows the same rule.
    const bool showPhone = arguments.value("p_show_phone", Json(false)).is_boolean()
        && arguments.value("p_show_phone", Json(false)).get<bool>();
    const bool showEmail = arguments.value("p_show_email", Json(false)).is_boolean()
        && arguments.value("p_show_email", Json(false)).get<bool>();
    const QString now = listingNow(call.backend);
    const bool wasActive = before && before->value("is_active", Json(false)) == Json(true);
    // " usd " becomes "USD". Blank text passes through here as empty and is replaced by ETB when
    // the row is filled.
    const QString currency = arguments.value("p_currency_code", Json("ETB")).is_string()
        ? fromStd(arguments.value("p_currency_code", Json("ETB")).get<std::string>()).trimmed().toUpper()
        : QStringLiteral("ETB");
    const auto textOrNull
        = [](const QString &text) { return text.isEmpty() ? Json(nullptr) : Json(toStd(text)); };

    // Starting from the stored row keeps the columns that are not assigned below, such as
    // created_at on an update.
    Json row = before.value_or(Json::object());
    row["listing_id"] = toStd(listingId);
    row["property_id"] = toStd(propertyId);
    row["owner_user_id"] = toStd(owner);
    row["published_by"] = toStd(call.caller.userId);
    // The slug is made once and then kept, so renaming the property does not change it. A stored
    // row that lacks a slug gets a new one.
    row["slug"] = before ? before->value("slug", Json(toStd(listingSlug(name, listingId))))
                         : Json(toStd(listingSlug(name, listingId)));
    row["is_active"] = true;
    row["title"] = toStd(name);
    row["description"] = optionalListingValue(arguments, "p_description", &Json::is_string);
    row["listing_purpose"] = toStd(purpose);
    row["listing_price"] = price;
    row["currency_code"] = toStd(currency.isEmpty() ? QStringLiteral("ETB") : currency);
    row["rent_period"] = period;
    row["hierarchy_type"] = optionalListingValue(arguments, "p_hierarchy_type", &Json::is_string);
    row["property_type"] = optionalListingValue(arguments, "p_property_type", &Json::is_string);
    row["hierarchy"] = hierarchy.is_null() ? Json::array() : hierarchy;
    row["property_address"] = optionalListingValue(arguments, "p_property_address", &Json::is_string);
    row["property_area"] = optionalListingValue(arguments, "p_property_area", &Json::is_number);
    row["bedroom_count"] = optionalListingValue(arguments, "p_bedroom_count", &Json::is_number);
    row["bathroom_count"] = optionalListingValue(arguments, "p_bathroom_count", &Json::is_number);
    row["property_condition"] = optionalListingValue(arguments, "p_property_condition", &Json::is_string);
    row["picture_urls"] = pictureUrls;
    row["profile_name"] = toStd(profileName);
    // A hidden phone or e-mail is left out of the row altogether, not just flagged, so readers of
    // the row cannot find it there.
    row["profile_phone"] = showPhone ? textOrNull(publisherText("phone")) : Json(nullptr);
    row["profile_email"] = showEmail ? textOrNull(publisherText("email")) : Json(nullptr);
    row["show_profile_phone"] = showPhone;
    row["show_profile_email"] = showEmail;
    row["source_updated_at"] = optionalListingValue(arguments, "p_source_updated_at", &Json::is_string);
    if (!before)
        row["created_at"] = toStd(now);
    // Publishing an active listing again keeps its publication time; one that was withdrawn in
    // between gets a new time.
    if (!wasActive)
        row["published_at"] = toStd(now);
    row["updated_at"] = toStd(now);
    storeListing(call.backend, row, before, owner);
    return row;
}

// Marks the listing inactive instead of deleting it, so its id, slug and creation time are still
// there when publishListing finds the row again. Withdrawing an inactive listing succeeds and only
// renews updated_at.
Json unpublishListing(const CallContext &call, const Json &arguments)
{
    if (!call.caller.signedIn())
        throw restError(401, "42501", "permission denied for function unpublish_property_listing");
    const QString propertyId = requiredListingText(arguments, "p_property_id");
    const QString owner = listingOwnerFor(call.backend, call.caller, propertyId);
    const std::optional<Json> before = listingOfProperty(call.backend.store(), propertyId);
    if (!before)
        throw restError(404, "P0002", QStringLiteral("The property has no public listing"));
    Json row = *before;
    row["is_active"] = false;
    row["updated_at"] = toStd(listingNow(call.backend));
    storeListing(call.backend, row, before, owner);
    return row;
}

} // namespace

void registerListingProcedures(HandlerRegistry &registry)
{
    // The keys are the procedure names that callers use, and the refusal texts for callers who are
    // not signed in repeat them.
    registry.procedures["publish_property_listing_v2"] = publishListing;
    registry.procedures["unpublish_property_listing"] = unpublishListing;
}

} // namespace backend
