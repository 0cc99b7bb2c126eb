/*
 * Turns the raw inputs of a property card into the finished texts, icons, colours and choices that
 * the card displays. `of` runs once from top to bottom and fills a single result, and later steps
 * read what earlier ones stored, such as the type, the log counts, the chip colours and the
 * tenant's name, so its order matters. Nothing is painted here and the callbacks are not called;
 * one of them is merely tested for presence. Small helpers clean up names and numbers, so blank or
 * unusable values fall back to something the card can show.
 */
#include "features/properties/presentation/widgets/cards/property_tile_presentation.h"

#include "config/theme/app_theme.h"
#include "core/floor_naming_utils.h"
#include "core/kit/kit_theme.h"
#include "core/kit/layout_helpers.h"
#include "core/number_formatter.h"
#include "features/properties/presentation/widgets/cards/property_tile_colors.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "i18n/translations.h"

#include <QColor>

#include <cmath>
#include <limits>

namespace properties {

namespace {

using P = PropertyTilePresentation;

// White on the accent, unless the accent is light (the dark theme's primary): then near black, which
// white would not be readable on.
QRgb readableOn(QRgb fill, QRgb surface)
{
    // A translucent fill is judged by the colour it makes on the surface. Black at alpha 199 over
    // white blends to 56 in each channel, well under 128, so the text turns white.
    const QRgb solid = blendOver(fill, qAlpha(fill) / 255.0, surface);
    const double luminance = 0.299 * qRed(solid) + 0.587 * qGreen(solid) + 0.114 * qBlue(solid);
    return luminance > 128 ? 0xFF1B1B1F : 0xFFFFFFFF;
}

std::optional<QString> trimmedOrNone(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Blank text counts as missing, which lets callers fall through to their next source.
    QString t = text->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

QString fullName(const lease::TenantModel &tenant)
{
    // Trimming also removes the joining space when there is no last name.
    return (tenant.tenantFirstName + QLatin1Char(' ') + tenant.tenantLastName.value_or(QString())).trimmed();
}

char32_t defaultTypeIcon(core::PropertyType type)
{
    return TileIcon::ofLevel(type, TileIcon::roofing);
}

QString typeKey(core::PropertyType type)
{
    // The name of the enum value doubles as the translation key for the type label.
    return core::enumName(type);
}

} // namespace

std::pair<qint64, qint64> PropertyTilePresentation::logCounts(const pms::PropertyCatalogueReadRow &row)
{
    // A property without an id reports no logs, whatever its row says.
    if (!row.property.propertyId || row.property.propertyId->isEmpty())
        return {0, 0};
    // The badge takes ints: 2^31 itself would wrap to a negative count, so the largest int is the ceiling.
    constexpr qint64 ceiling = std::numeric_limits<int>::max();
    const qint64 direct = std::max<qint64>(0, row.directIssueCount);
    // The subtree count includes the property's own logs, so these are taken off: 3 direct of 10
    // gives 3 and 7. A subtree count below the direct one yields 0 instead of a negative number.
    const qint64 below = row.subtreeIssueCount > direct ? row.subtreeIssueCount - direct : 0;
    return {std::min(direct, ceiling), std::min(below, ceiling)};
}

QString PropertyTilePresentation::countText(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // Whole numbers print without a fraction, so 3.0 becomes "3" while 2.5 stays "2.5". The limit
    // keeps the cast within the range of `qint64`.
    if (value == std::floor(value) && std::abs(value) < 1e15)
        return QString::number(qint64(value));
    return QString::number(value, 'g', 15);
}

PropertyTilePresentation PropertyTilePresentation::of(
    const PropertyTileInputs &in, const PropertyTileLook &look, const Theme &theme)
{
    P p;
    const auto &s = theme.scheme;
    const PropertyModel &prop = in.property;
    // A missing type is presented as a site. `isRoom` and `aggregated` still look at the optional
    // itself, so the room counts stay hidden when the type is unknown.
    p.type = in.propertyType.value_or(core::PropertyType::site);
    p.nonClassic = look.style != core::PropertyCardStyle::classic;
    p.overlay = look.style == core::PropertyCardStyle::overlay;
    p.separated = look.style == core::PropertyCardStyle::separated;
    const bool isRoom = in.propertyType == core::PropertyType::room;
    const char32_t typeIcon = in.typeIcon.value_or(defaultTypeIcon(p.type));

    p.displayName = prop.propertyName;
    if (p.type == core::PropertyType::floor)
        p.displayName = core::FloorNamingUtils::getLocalizedDisplayForFloor(
            LocaleSettings::instance().current(), prop.propertyName);

    // The flags may overlap and the first match wins: rented before occupied before vacant. With
    // none set, the status keeps its default.
    if (in.isRented)
        p.status = Status::rented;
    else if (in.isOccupied)
        p.status = Status::occupied;
    else if (in.isVacant)
        p.status = Status::vacant;
    // A tenant is pending without an active lease, or when the lease names someone else. A missing
    // name compares as empty, so "Anna" against no lease name is pending too.
    p.pending = in.hasTenant
        && (!in.hasActiveLease
            || in.tenantName.value_or(QString()) != in.leaseTenantName.value_or(QString()));

    std::tie(p.directLogs, p.descendantLogs) = logCounts(in.row);

    // A card that is not a room opens the level below it. A room prefers its ledger, then its
    // details, and navigates when no details callback was given.
    if (!isRoom)
        p.primary = Primary::navigate;
    else if (in.hasActiveLease)
        p.primary = Primary::ledger;
    else
        p.primary = in.onOpenDetails ? Primary::details : Primary::navigate;

    // Header chip.
    const bool hasLogs = !in.hasActiveLease && p.directLogs + p.descendantLogs > 0;
    const bool effectiveRoom = p.type == core::PropertyType::room;
    // The whole `||` expression is the condition of the `?`. A free room or an active lease shows
    // the chip regardless of logs; otherwise it needs logs to appear.
    p.chipShown = (effectiveRoom && !in.isOccupied) || in.hasActiveLease ? true : hasLogs;
    const QRgb iconColor = core::PropertyUtils::iconColor();
    // A room keeps its name and type icon even when it has logs; on the other levels the chip
    // switches to the log label.
    if (!hasLogs || effectiveRoom) {
        p.chipIcon = typeIcon;
        p.chipLabel = p.displayName;
        if (!hasLogs && !(in.hasActiveLease || in.isRented || !in.isOccupied)) {
            p.chipBackground = withAlpha(s.surfaceContainerHighest, 0.92);
            p.chipForeground = withAlpha(s.onSurface, 0.66);
        } else {
            p.chipBackground = withAlpha(iconColor, 0.78);
            // The text colour is derived from the background, so the background has to be set
            // first.
            p.chipForeground = readableOn(p.chipBackground, s.surface);
        }
    } else {
        p.logChip = true;
        p.chipIcon = TileIcon::assignment;
        p.chipLabel = SlangUtils::tr(QStringLiteral("log"));
        p.chipBackground = withAlpha(s.surfaceContainerLow, 0.92);
        p.chipForeground = withAlpha(s.onSurface, 0.84);
    }
    // A theme that is not colourful replaces both chip colours. This has to happen before the icon
    // colour is chosen, because that may copy the foreground.
    if (!AppAccentStyle::isColorful(theme)) {
        p.chipBackground = s.surfaceContainerHigh;
        p.chipForeground = s.onSurface;
    }
    // The accent marks logs on the property itself; logs that exist merely further down leave the
    // icon muted.
    if (p.logChip)
        p.chipIconColor = p.directLogs > 0 ? s.primary : s.onSurfaceVariant;
    else if (in.isOccupied && !effectiveRoom)
        p.chipIconColor = s.primary;
    else
        p.chipIconColor = p.chipForeground;

    // Tenant.
    p.activeTenantName = trimmedOrNone(in.leaseTenantName);
    // The name on the lease comes first, then the tenant name of the inputs, and last the name
    // built from the tenant record.
    if (!p.activeTenantName)
        p.activeTenantName = trimmedOrNone(in.tenantName);
    if (!p.activeTenantName && in.activeTenant)
        p.activeTenantName = trimmedOrNone(fullName(*in.activeTenant));
    p.showsTenantAvatar = p.nonClassic && in.hasActiveLease && p.activeTenantName.has_value();
    if (in.hasAccess && in.activeTenant)
        p.tenantPictureUrl = trimmedOrNone(in.activeTenant->tenantPictureUrl);

    // Footer.
    if (in.hasActiveLease && p.activeTenantName) {
        p.footer = Footer::tenantName;
        // Without access the footer keeps its kind but hides the name behind the restricted label.
        p.footerLabel = in.hasAccess ? *p.activeTenantName : SlangUtils::tr(QStringLiteral("restricted"));
        p.footerIcon = in.hasAccess ? TileIcon::person : TileIcon::block;
    } else if (effectiveRoom && !in.isOccupied) {
        // A free room asks for a tenant first and offers the lease once there is one. A lease
        // whose tenant has no usable name also arrives here and asks for a tenant.
        const bool addTenant = !in.hasTenant || in.hasActiveLease;
        p.footer = addTenant ? Footer::addTenant : Footer::createLease;
        p.footerLabel = SlangUtils::tr(in.hasAccess
                ? (addTenant ? QStringLiteral("addTenant") : QStringLiteral("createLease"))
                : QStringLiteral("restricted"));
        p.footerIcon = !in.hasAccess ? TileIcon::block
            : addTenant              ? TileIcon::personAdd
                                     : TileIcon::handshake;
    } else {
        p.footer = Footer::details;
        p.footerLabel = p.nonClassic ? SlangUtils::tr(QStringLiteral("details")) : p.displayName;
        // The classic footer takes the standard icon of the level and not the `typeIcon` a caller
        // may have passed.
        p.footerIcon = p.nonClassic ? TileIcon::infoOutline : defaultTypeIcon(p.type);
    }

    // Listing price, area, address.
    if (prop.listingPrice && std::isfinite(*prop.listingPrice) && *prop.listingPrice > 0) {
        // The code is normalised, so " eur " becomes "EUR"; an empty one is passed on as no
        // currency at all.
        const QString code = prop.listingCurrencyCode.value_or(QString()).trimmed().toUpper();
        p.listingPrice = core::NumberFormatter::formatCurrency(*prop.listingPrice,
            code.isEmpty() ? std::variant<std::monostate, core::Currency, QString>(std::monostate {})
                           : std::variant<std::monostate, core::Currency, QString>(code));
    }
    if (prop.propertyArea && std::isfinite(*prop.propertyArea))
        p.areaLabel = QString::number(qint64(std::llround(*prop.propertyArea))) + QStringLiteral(" m²");
    // Only a property without a parent shows its address, and a blank address counts as none.
    p.showAddress = (!prop.parentId || prop.parentId->isEmpty()) && prop.propertyAddress
        && !prop.propertyAddress->trimmed().isEmpty();
    p.typeLabel = SlangUtils::tr(typeKey(p.type)).toUpper();

    // Bedrooms and bathrooms, from the property or from below it.
    const bool aggregated = in.propertyType && p.type != core::PropertyType::site
        && (in.row.effectiveBedrooms > 0 || in.row.effectiveBathrooms > 0);
    // Counts of 3 and 1.5 join to "3 | 1.5", while a zero is left out together with its separator.
    // `ownRoomCounts` records whether the property has a bedroom or bathroom count of its own.
    if (aggregated) {
        if (in.row.effectiveBedrooms > 0)
            p.beds = countText(in.row.effectiveBedrooms);
        if (in.row.effectiveBathrooms > 0)
            p.baths = countText(in.row.effectiveBathrooms);
        QStringList parts;
        for (const QString &part : {p.beds, p.baths})
            if (!part.isEmpty())
                parts << part;
        p.bedsBaths = parts.join(QStringLiteral(" | "));
        p.ownRoomCounts = prop.bedroomCount.value_or(0) > 0 || prop.bathroomCount.value_or(0) > 0;
    }
    const std::pair<const char *, qint64> counts[] = {{"tenants", in.row.subtreeTenantCount},
        {"sites", in.row.descendantSites}, {"buildings", in.row.descendantBuildings},
        {"floors", in.row.descendantFloors}, {"rooms", in.row.descendantRooms}};
    for (const auto &[key, count] : counts)
        if (count > 0)
            p.stats.append({QString::fromLatin1(key), QString::number(count)});
    p.showStats = !p.stats.isEmpty() || aggregated;

    // Published state.
    p.canPublish = in.isPermanentAccount && in.hasAccess;
    p.published = prop.isPubliclyListed;
    // The subtree count includes the property itself: 5 with this one listed leaves 4 below. The
    // lower bound of 0 covers a count that does not yet include it.
    p.publishedBelow = p.type == core::PropertyType::room
        ? 0
        : std::max<qint64>(0, in.row.subtreePublicListingCount - (prop.isPubliclyListed ? 1 : 0));
    // There is one corner badge, and listings below the property take precedence over its own
    // globe.
    if (p.publishedBelow > 0)
        p.cornerBadge = CornerBadge::descendants;
    else if (p.published)
        p.cornerBadge = CornerBadge::globe;

    // What the hover overlay promises.
    if (!isRoom) {
        p.navigationIcon = TileIcon::openInNew;
        p.navigationLabel = SlangUtils::tr(QStringLiteral("openPropertyHierarchy"));
    } else if (in.hasActiveLease) {
        p.navigationIcon = TileIcon::menuBook;
        p.navigationLabel = SlangUtils::tr(QStringLiteral("openLeaseLedger"));
    } else {
        // A room without a lease shows its type icon, including one the caller has chosen.
        p.navigationIcon = typeIcon;
        p.navigationLabel = SlangUtils::tr(QStringLiteral("openPropertyDetails"));
    }
    return p;
}

} // namespace properties
