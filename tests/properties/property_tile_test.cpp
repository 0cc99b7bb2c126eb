/*
 * Checks the property cards from the catalogue row to the painted widget. Rows made by tileRow and
 * giveLease go through PropertyListItem::inputs, and PropertyTilePresentation turns the inputs
 * into status, labels and actions, which many tests compare without a window. The others build the
 * widgets, send clicks and keys or read pixels, with TileCalls noting which callback was reached.
 * Language, reduced motion and the screen variant are shared by the whole process, so a test that
 * changes one puts it back, and the English labels expected here depend on that.
 */
#include "core/kit/card_decorations.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/crafted_scroll_hint.h"
#include "core/kit/crafted_thumbnail.h"
#include "core/kit/info_tile.h"
#include "core/kit/kit_image_loader.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/service/bulk_selection_controller.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/cards/property_card_surface.h"
#include "features/properties/presentation/widgets/cards/property_list_item.h"
#include "features/properties/presentation/widgets/cards/property_popup_menu.h"
#include "features/properties/presentation/widgets/cards/property_tile.h"
#include "features/properties/presentation/widgets/cards/property_tile_icons.h"
#include "features/properties/presentation/widgets/cards/property_tile_parts.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_read_card.h"
#include "features/properties/presentation/widgets/loading/property_skeletons.h"
#include "features/properties/presentation/widgets/management/property_action_chip.h"
#include "i18n/translations.h"
#include "support/event_loop.h"
#include "support/screens.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace properties;
using Pres = PropertyTilePresentation;

namespace {

// Builds the smallest row that makes a card. The id comes from the name, so rows with different
// names are different properties, and whatever is not a site gets a parent, including a type that
// is not known.
pms::PropertyCatalogueReadRow tileRow(const QString &type, const QString &name = QStringLiteral("Unit 4"))
{
    pms::PropertyCatalogueReadRow r;
    r.property.propertyId = QStringLiteral("p-") + name;
    r.property.propertyName = name;
    r.property.propertyType = type;
    if (type != QLatin1String("site"))
        r.property.parentId = QStringLiteral("parent");
    return r;
}

// The last name is optional so that tests can tell a missing one from a blank one.
lease::TenantModel tileTenant(const QString &first, const std::optional<QString> &last)
{
    lease::TenantModel t;
    t.tenantId = QStringLiteral("t1");
    t.tenantFirstName = first;
    t.tenantLastName = last;
    return t;
}

// A contract alone does not count as an active lease: with agreement set to false the row stays
// vacant, though its menu already offers to edit the lease.
void giveLease(pms::PropertyCatalogueReadRow &r, bool agreement = true)
{
    r.contract = lease::ContractModel {};
    if (agreement)
        r.agreement = lease::AgreementModel {};
}

// Records which callback a card reached, as text in the order of the calls. The lambdas append to
// this object's own log, so a test can clear it between two steps and go on with the same card.
struct TileCalls {
    QStringList log;
    PropertyListItem::Callbacks callbacks()
    {
        PropertyListItem::Callbacks c;
        c.onNavigate = [this](const PropertyModel &) { log << QStringLiteral("navigate"); };
        c.onDelete = [this](const PropertyModel &) { log << QStringLiteral("delete"); };
        // The tab's number comes first and "+lease" follows when the lease bundle is asked for:
        // the ledger of a leased room reads tab3+lease, the details of a free one tab0.
        c.onOpenTab = [this](const PropertyModel &, bool bundle, int tab) {
            log << QStringLiteral("tab%1%2").arg(tab).arg(bundle ? QStringLiteral("+lease") : QString());
        };
        return c;
    }
};

// Works out the presentation without creating a widget. Theme and language are those in force at
// the moment of the call.
Pres tilePresent(
    const PropertyTileInputs &in, core::PropertyCardStyle style = core::PropertyCardStyle::classic)
{
    return Pres::of(in, {style, true}, core::KitTheme::current());
}

PropertyTileInputs tileInputs(const pms::PropertyCatalogueReadRow &r, bool access = true)
{
    TileCalls calls;
    return PropertyListItem::inputs(r, access, {}, calls.callbacks());
}

} // namespace

TEST(PropertyListItem, TheRowTellsLeaseTenantAndOccupancy)
{
    struct Case {
        const char *name;
        std::function<void(pms::PropertyCatalogueReadRow &)> setUp;
        // The lease flag is compared with two inputs, hasActiveLease and isRented, which have to
        // agree in every case here.
        bool lease, tenant, occupied, vacant;
        std::optional<QString> tenantName;
        // The card's menu offers "Edit Lease" in place of "Add Lease".
        bool editsLease = false;
    };
    // Vacant means no active lease, no tenant and no contract below. A tenant known just by
    // directTenantCount ends the vacancy but has no name to show, and three contracts in the
    // subtree make the room occupied without giving it a lease of its own.
    const Case cases[] = {
        {"empty room", [](auto &) {}, false, false, false, true, std::nullopt},
        {"contract without agreement", [](auto &r) { giveLease(r, false); }, false, false, false, true,
            std::nullopt, true},
        {"leased",
            [](auto &r) {
                giveLease(r);
                r.tenant = tileTenant(QStringLiteral("Abebe"), QStringLiteral("Kebede"));
            },
            true, true, false, false, QStringLiteral("Abebe Kebede"), true},
        {"tenant counted but not loaded", [](auto &r) { r.directTenantCount = 1; }, false, true, false, false,
            std::nullopt},
        {"first name only", [](auto &r) { r.tenant = tileTenant(QStringLiteral("Sara"), std::nullopt); },
            false, true, false, false, QStringLiteral("Sara")},
        {"contracts below", [](auto &r) { r.subtreeActiveContracts = 3; }, false, false, true, false,
            std::nullopt},
    };
    for (const Case &c : cases) {
        auto r = tileRow(QStringLiteral("room"));
        c.setUp(r);
        const PropertyTileInputs in = tileInputs(r);
        EXPECT_EQ(in.hasActiveLease, c.lease) << c.name;
        EXPECT_EQ(in.isRented, c.lease) << c.name;
        EXPECT_EQ(in.hasTenant, c.tenant) << c.name;
        EXPECT_EQ(in.isOccupied, c.occupied) << c.name;
        EXPECT_EQ(in.isVacant, c.vacant) << c.name;
        EXPECT_EQ(in.tenantName, c.tenantName) << c.name;
        // hasLease decides the menu's wording and is wider than hasActiveLease: a contract without
        // agreement sets the first and not the second.
        EXPECT_EQ(in.hasLease, c.editsLease) << c.name;
    }
}

TEST(PropertyListItem, StoredLevelsAndTheirIcons)
{
    // Stored text is matched without regard to case, so ROOM is a room. Unknown, empty and absent
    // text all give no type instead of a guess.
    const std::pair<std::optional<QString>, std::optional<core::PropertyType>> cases[] = {
        {QStringLiteral("ROOM"), core::PropertyType::room},
        {QStringLiteral("Building"), core::PropertyType::building},
        {QStringLiteral("villa"), std::nullopt},
        {QString(), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &[stored, type] : cases)
        EXPECT_EQ(PropertyListItem::propertyTypeOf(stored), type)
            << stored.value_or(QStringLiteral("<none>")).toStdString();
    // Without a known type the icon falls back to the cottage.
    EXPECT_EQ(PropertyListItem::typeIcon(std::nullopt), TileIcon::cottage);
    // A card of no known level behaves as a site: it navigates.
    const PropertyTileInputs in = tileInputs(tileRow(QStringLiteral("villa")));
    EXPECT_EQ(tilePresent(in).type, core::PropertyType::site);
    EXPECT_EQ(tilePresent(in).primary, Pres::Primary::navigate);
}

TEST(PropertyListItem, TheWorkspaceTabsCarryTheLeaseBundle)
{
    TileCalls calls;
    auto r = tileRow(QStringLiteral("room"));
    giveLease(r);
    const PropertyTileInputs in = PropertyListItem::inputs(r, true, {}, calls.callbacks());
    // The calls are made in the order of the expected log: details, tenant, lease and ledger are
    // tabs 0 to 3 and carry the bundle because the row has a lease; navigate and delete take no
    // tab.
    in.onOpenDetails();
    in.onOpenTenant();
    in.onOpenLease();
    in.onOpenLedger();
    in.onNavigate();
    in.onDelete();
    EXPECT_EQ(calls.log,
        (QStringList {"tab0+lease", "tab1+lease", "tab2+lease", "tab3+lease", "navigate", "delete"}));
}

TEST(PropertyTilePresentation, PendingLogCountsStayWithinWhatABadgeShows)
{
    // The subtree's count includes the property's own, so what lies below is the difference of the
    // two, kept between 0 and the largest int.
    struct Case {
        qint64 direct, subtree;
        bool hasId;
        qint64 wantDirect, wantBelow;
    };
    // With 2 direct and 5 in the subtree, 3 lie below; with 4 and 1 the difference is -3 and
    // becomes 0. The last two rows are about narrowing: cut to 32 bits, 2 to the power of 40 would
    // read as 0 and 2 to the power of 31 plus 5 as a negative number, so the limit has to be
    // applied before the conversion.
    const Case cases[] = {
        {2, 5, true, 2, 3},
        {4, 1, true, 4, 0}, // a subtree count below the direct one
        {3, 9, false, 0, 0}, // no id yet
        {0, qint64(1) << 40, true, 0, std::numeric_limits<int>::max()},
        {0, (qint64(1) << 31) + 5, true, 0, std::numeric_limits<int>::max()},
    };
    for (const Case &c : cases) {
        auto r = tileRow(QStringLiteral("building"));
        // Without an id both counts are reported as 0, even though the row says 3 and 9.
        if (!c.hasId)
            r.property.propertyId.reset();
        r.directIssueCount = c.direct;
        r.subtreeIssueCount = c.subtree;
        const auto [direct, below] = Pres::logCounts(r);
        EXPECT_EQ(direct, c.wantDirect) << c.subtree;
        EXPECT_EQ(below, c.wantBelow) << c.subtree;
        // What the badge receives stays positive.
        EXPECT_GE(int(below), 0) << c.subtree;
    }
}

TEST(PropertyTilePresentation, StatusPendingAndTheMainAction)
{
    // The set-up changes the finished inputs and not the row, which allows combinations such as a
    // lease tenant who differs from the linked one.
    struct Case {
        const char *name;
        QString type;
        std::function<void(PropertyTileInputs &)> setUp;
        Pres::Status status;
        bool pending;
        Pres::Primary primary;
    };
    // Two situations are pending: a tenant without a lease, and a lease made out to another name
    // than the linked tenant's. The main action of a leased room is the ledger; otherwise a room
    // opens its details, or navigates when there is no details callback, and a building navigates.
    const Case cases[] = {
        {"vacant room", QStringLiteral("room"), [](auto &) {}, Pres::Status::vacant, false,
            Pres::Primary::details},
        {"vacant room without details", QStringLiteral("room"), [](auto &in) { in.onOpenDetails = nullptr; },
            Pres::Status::vacant, false, Pres::Primary::navigate},
        {"leased room", QStringLiteral("room"),
            [](auto &in) {
                // The inputs come from an empty row and start out vacant, so a case that adds a
                // lease or a tenant has to clear isVacant itself.
                in.hasActiveLease = in.isRented = in.hasTenant = true;
                in.isVacant = false;
                in.tenantName = in.leaseTenantName = QStringLiteral("Abebe");
            },
            Pres::Status::rented, false, Pres::Primary::ledger},
        {"leased to someone else than the linked tenant", QStringLiteral("room"),
            [](auto &in) {
                in.hasActiveLease = in.isRented = in.hasTenant = true;
                in.isVacant = false;
                // Both names are present but different, which is the mismatch this case is about.
                // The status stays rented; just the pending mark is added.
                in.tenantName = QStringLiteral("Abebe");
                in.leaseTenantName = QStringLiteral("Sara");
            },
            Pres::Status::rented, true, Pres::Primary::ledger},
        {"tenant without lease", QStringLiteral("room"),
            [](auto &in) {
                in.hasTenant = true;
                in.isVacant = false;
            },
            Pres::Status::none, true, Pres::Primary::details},
        {"occupied building", QStringLiteral("building"),
            [](auto &in) {
                in.isOccupied = true;
                in.isVacant = false;
            },
            Pres::Status::occupied, false, Pres::Primary::navigate},
    };
    for (const Case &c : cases) {
        PropertyTileInputs in = tileInputs(tileRow(c.type));
        c.setUp(in);
        const Pres p = tilePresent(in);
        EXPECT_EQ(p.status, c.status) << c.name;
        EXPECT_EQ(p.pending, c.pending) << c.name;
        EXPECT_EQ(p.primary, c.primary) << c.name;
    }
}

TEST(PropertyTilePresentation, TheFooterAction)
{
    // Footer and label are compared apart because they can differ: without access the footer is
    // still addTenant while its label says Restricted.
    struct Case {
        const char *name;
        QString type;
        std::function<void(pms::PropertyCatalogueReadRow &)> setUp;
        core::PropertyCardStyle style;
        bool access;
        Pres::Footer footer;
        QString label;
    };
    const auto classic = core::PropertyCardStyle::classic;
    // The wihib style is the one the case names and the picture files call modern. It labels a
    // site's footer "Details" where classic repeats the property's name.
    const auto modern = core::PropertyCardStyle::wihib;
    const Case cases[] = {
        {"vacant room", QStringLiteral("room"), [](auto &) {}, classic, true, Pres::Footer::addTenant,
            QStringLiteral("Add Tenant")},
        {"tenant, no lease", QStringLiteral("room"),
            [](auto &r) { r.tenant = tileTenant(QStringLiteral("Sara"), {}); }, classic, true,
            Pres::Footer::createLease, QStringLiteral("Create Lease")},
        {"leased", QStringLiteral("room"),
            [](auto &r) {
                giveLease(r);
                r.tenant = tileTenant(QStringLiteral("Sara"), QStringLiteral("Bekele"));
            },
            classic, true, Pres::Footer::tenantName, QStringLiteral("Sara Bekele")},
        {"leased, blank names", QStringLiteral("room"),
            [](auto &r) {
                // Both names are nothing but spaces. Once trimmed no name is left to show, so the
                // footer offers to add a tenant although the room is leased.
                giveLease(r);
                r.tenant = tileTenant(QStringLiteral("  "), QStringLiteral(" "));
            },
            classic, true, Pres::Footer::addTenant, QStringLiteral("Add Tenant")},
        {"occupied room", QStringLiteral("room"), [](auto &r) { r.subtreeActiveContracts = 1; }, classic,
            true, Pres::Footer::details, QStringLiteral("Unit 4")},
        {"site, classic", QStringLiteral("site"), [](auto &) {}, classic, true, Pres::Footer::details,
            QStringLiteral("Unit 4")},
        {"site, modern", QStringLiteral("site"), [](auto &) {}, modern, true, Pres::Footer::details,
            QStringLiteral("Details")},
        {"no access", QStringLiteral("room"), [](auto &) {}, classic, false, Pres::Footer::addTenant,
            QStringLiteral("Restricted")},
    };
    for (const Case &c : cases) {
        auto r = tileRow(c.type);
        c.setUp(r);
        const Pres p = tilePresent(tileInputs(r, c.access), c.style);
        EXPECT_EQ(p.footer, c.footer) << c.name;
        EXPECT_EQ(p.footerLabel, c.label) << c.name;
    }
    // In Amharic the details button reads in Amharic too.
    runTask(LocaleSettings::setLocale(AppLocale::am));
    // The label is plain text fixed when the presentation is built, so it stays Amharic after the
    // language is set back. Setting it back before the check also means that a mismatch does not
    // leave later tests in Amharic.
    const Pres amharic = tilePresent(tileInputs(tileRow(QStringLiteral("site")), true), modern);
    runTask(LocaleSettings::setLocale(AppLocale::en));
    EXPECT_EQ(amharic.footerLabel, QStringLiteral("ዝርዝሮች"));
}

TEST(PropertyTilePresentation, PriceAreaRoomsAndStatistics)
{
    // Zero, a negative amount, infinity and NaN all mean that there is no price to show. NaN needs
    // care because no comparison with it is true.
    const double noPrices[] = {0, -5, std::numeric_limits<double>::infinity(), std::nan("")};
    for (double price : noPrices) {
        auto r = tileRow(QStringLiteral("room"));
        r.property.listingPrice = price;
        EXPECT_FALSE(tilePresent(tileInputs(r)).listingPrice) << price;
    }
    auto r = tileRow(QStringLiteral("floor"), QStringLiteral("2nd Floor"));
    r.property.listingPrice = 12500;
    // The code has spaces around it and is in lower case; the label has to show it trimmed and in
    // capitals.
    r.property.listingCurrencyCode = QStringLiteral(" usd ");
    // The area is shown in whole square metres, so 120.4 reads 120. Bedrooms and baths keep a half
    // but drop an empty fraction: 1.5 stays 1.5 and 2.0 reads 2.
    r.property.propertyArea = 120.4;
    r.effectiveBedrooms = 1.5;
    r.effectiveBathrooms = 2.0;
    r.descendantRooms = 4;
    r.subtreeTenantCount = 2;
    Pres p = tilePresent(tileInputs(r));
    ASSERT_TRUE(p.listingPrice);
    EXPECT_TRUE(p.listingPrice->contains(QStringLiteral("12,500"))) << p.listingPrice->toStdString();
    EXPECT_TRUE(p.listingPrice->contains(QStringLiteral("USD")));
    EXPECT_EQ(p.areaLabel, QStringLiteral("120 m²"));
    EXPECT_EQ(p.beds, QStringLiteral("1.5"));
    EXPECT_EQ(p.baths, QStringLiteral("2"));
    // The figures come from the effective counts; the property's own bedroom count is not set, so
    // they are not marked as its own.
    EXPECT_FALSE(p.ownRoomCounts);
    // Tenants come before rooms whatever the order in which the row was filled, and the counts
    // left at zero, such as buildings and floors, get no entry.
    EXPECT_EQ(p.stats, (QList<Pres::Stat> {{"tenants", "2"}, {"rooms", "4"}}));
    EXPECT_EQ(p.displayName, QStringLiteral("2nd Floor"));

    // A site never shows rooms and baths; with all counts zero the strip is gone.
    auto site = tileRow(QStringLiteral("site"));
    // Bedrooms are set on purpose, so that their absence from the card is due to the level and not
    // to a missing number.
    site.effectiveBedrooms = 8;
    p = tilePresent(tileInputs(site));
    EXPECT_FALSE(p.bedsBaths);
    EXPECT_FALSE(p.showStats);
}

TEST(PropertyTilePresentation, HeaderChipAndPublishedBadges)
{
    auto site = tileRow(QStringLiteral("site"));
    site.directIssueCount = 0;
    // No entry of its own and three below: the chip appears in the muted colour. One direct entry,
    // set further down, is what turns it to the primary colour.
    site.subtreeIssueCount = 3;
    Pres p = tilePresent(tileInputs(site));
    EXPECT_TRUE(p.chipShown);
    EXPECT_TRUE(p.logChip);
    EXPECT_EQ(p.chipIcon, TileIcon::assignment);
    EXPECT_EQ(p.chipIconColor, core::KitTheme::current().scheme.onSurfaceVariant);
    site.directIssueCount = 1;
    site.subtreeIssueCount = 3;
    EXPECT_EQ(tilePresent(tileInputs(site)).chipIconColor, core::KitTheme::current().scheme.primary);

    // A room keeps its title chip even with entries of its own; the log chip does not take its
    // place.
    auto room = tileRow(QStringLiteral("room"));
    room.directIssueCount = 2;
    room.subtreeIssueCount = 2;
    p = tilePresent(tileInputs(room));
    EXPECT_TRUE(p.chipShown);
    EXPECT_FALSE(p.logChip);
    EXPECT_EQ(p.chipLabel, QStringLiteral("Unit 4"));

    // A site without logs or lease shows the area chip in place of the title chip.
    EXPECT_FALSE(tilePresent(tileInputs(tileRow(QStringLiteral("site")))).chipShown);

    struct Case {
        QString type;
        bool published;
        qint64 listingsInSubtree;
        Pres::CornerBadge badge;
    };
    // For a room its own published flag decides, and the three listings counted in its subtree are
    // ignored. A building with listings in its subtree shows the descendants badge instead of the
    // globe.
    const Case cases[] = {
        {QStringLiteral("room"), true, 1, Pres::CornerBadge::globe},
        {QStringLiteral("room"), false, 3, Pres::CornerBadge::none},
        {QStringLiteral("building"), true, 3, Pres::CornerBadge::descendants},
        {QStringLiteral("building"), false, 0, Pres::CornerBadge::none},
    };
    for (const Case &c : cases) {
        auto r = tileRow(c.type);
        r.property.isPubliclyListed = c.published;
        r.subtreePublicListingCount = c.listingsInSubtree;
        EXPECT_EQ(tilePresent(tileInputs(r)).cornerBadge, c.badge)
            << c.type.toStdString() << c.listingsInSubtree;
    }
}

TEST(PropertyPopupMenu, EntriesFollowTheCallbacksAndTheLease)
{
    PropertyPopupMenu::Options o;
    // An entry appears in the menu when its callback is set. Edit and public listing are still
    // empty here, so the first list is expected without them.
    o.onDelete = o.onLease = o.onTenant = o.onLedger = [] {};
    auto labels = [](const QList<core::CraftedMenuEntry> &entries) {
        QStringList out;
        for (const auto &e : entries)
            out << e.label;
        return out;
    };
    // The order is that of the menu and not of the assignments above, and Delete comes last.
    EXPECT_EQ(
        labels(PropertyPopupMenu::entries(o)), (QStringList {"Add Tenant", "Add Lease", "Ledger", "Delete"}));
    o.onEdit = o.onPublicListing = [] {};
    // These two flags change wording and nothing else: Add becomes Edit for tenant and lease,
    // while the number and order of the entries depend on the callbacks.
    o.hasTenant = o.hasLease = true;
    const auto entries = PropertyPopupMenu::entries(o);
    EXPECT_EQ(labels(entries),
        (QStringList {"Edit Property", "Edit Tenant", "Edit Lease", "Ledger", "Public listing", "Delete"}));
    // The entry that deletes is the last one and is marked as destructive; the first is checked
    // too, so marking every entry would not pass.
    EXPECT_TRUE(entries.last().destructive);
    EXPECT_FALSE(entries.first().destructive);
}

TEST(PropertyActionButton, ColoursByStyleAndAccent)
{
    const Theme &theme = core::KitTheme::current();
    PropertyActionButton::Options o;
    o.style = PropertyActionStyle::outlined;
    auto c = PropertyActionButton::colorsFor(o, theme);
    // The outline is the primary colour at 45 percent opacity: 0.45 times 255 is 114.75, rounded
    // to an alpha of 115. The background of 0 is fully transparent.
    EXPECT_EQ(c.border,
        qRgba(qRed(theme.scheme.primary), qGreen(theme.scheme.primary), qBlue(theme.scheme.primary),
            qRound(0.45 * 255)));
    EXPECT_EQ(c.background, 0u);
    o.style = PropertyActionStyle::tonal;
    o.icon = TileIcon::save;
    // With exact colours asked for, the tonal button takes its text and fill straight from the
    // scheme, with no tint mixed in.
    o.useExactColors = true;
    c = PropertyActionButton::colorsFor(o, theme);
    EXPECT_EQ(c.foreground, theme.scheme.onSurface);
    EXPECT_EQ(c.background, theme.scheme.surfaceContainerHighest);

    // Without an action a click does nothing; while loading neither.
    PropertyActionButton disabled({.label = QStringLiteral("Go"), .enabled = false});
    int clicks = 0;
    QObject::connect(&disabled, &QAbstractButton::clicked, [&] { ++clicks; });
    // The button is in no layout and needs a size of its own, since the click is sent to the
    // middle of its rectangle.
    disabled.resize(120, 42);
    QTest::mouseClick(&disabled, Qt::LeftButton);
    PropertyActionButton loading({.label = QStringLiteral("Go"), .isLoading = true});
    QObject::connect(&loading, &QAbstractButton::clicked, [&] { ++clicks; });
    loading.resize(120, 42);
    QTest::mouseClick(&loading, Qt::LeftButton);
    EXPECT_EQ(clicks, 0);
    // A screen reader hears the button without an action as unavailable, and its press does nothing.
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(&disabled);
    ASSERT_NE(spoken, nullptr);
    EXPECT_TRUE(spoken->state().disabled);
    // The action interface may be null, in which case there is nothing to press and the count
    // simply has to stay at 0.
    if (QAccessibleActionInterface *actions = spoken->actionInterface())
        actions->doAction(QAccessibleActionInterface::pressAction());
    // A press can be carried out later through the event loop, so the loop is run empty before the
    // count is read.
    drainEvents();
    EXPECT_EQ(clicks, 0);
}

TEST(PropertyTile, ClicksReachTheActionsAUserExpects)
{
    TileCalls calls;
    // A leased room with a tenant is the state in which card and footer lead to the same place,
    // the ledger.
    auto r = tileRow(QStringLiteral("room"));
    giveLease(r);
    r.tenant = tileTenant(QStringLiteral("Sara"), QStringLiteral("Bekele"));
    QWidget window;
    window.resize(420, 420);
    auto *tile = PropertyListItem::create(r, true, {}, calls.callbacks(), {}, &window);
    tile->setGeometry(10, 10, 360, 360);
    window.show();
    // The clicks wait until the window is on screen, so that the card has been laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The card itself opens the ledger of a leased room, also from the keyboard.
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(60, 40));
    // Return is handled by the focused card, which has to do the same as the click before it.
    tile->setFocus();
    QTest::keyClick(tile, Qt::Key_Return);
    auto *footer = tile->findChild<PropertyActionButton *>(QStringLiteral("propertyFooterAction"));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->accessibleName(), QStringLiteral("Sara Bekele"));
    QTest::mouseClick(footer, Qt::LeftButton);
    // One entry each for the click on the card, the Return key and the footer. The footer shows
    // the tenant's name but opens the ledger as well.
    EXPECT_EQ(calls.log, (QStringList {"tab3+lease", "tab3+lease", "tab3+lease"}));

    // The menu's delete entry reaches the delete flow.
    calls.log.clear();
    auto *menu = tile->findChild<PropertyPopupMenu *>(QStringLiteral("propertyMenu"));
    ASSERT_NE(menu, nullptr);
    // The popup has to be open before its panel is asked for and its rows are read.
    menu->menu()->openPopup();
    auto *panel = menu->menu()->panel(QStringLiteral("popup"));
    ASSERT_NE(panel, nullptr);
    QAbstractButton *deleteRow = nullptr;
    bool editsLease = false;
    // The rows are found by their spoken names, so the search relies on the language being
    // English. It runs to the end because two different rows are wanted.
    for (QAbstractButton *rowButton : panel->rows()) {
        if (rowButton->accessibleName().contains(QStringLiteral("Delete")))
            deleteRow = rowButton;
        // The room's lease is there to edit, not to add.
        editsLease |= rowButton->accessibleName().contains(QStringLiteral("Edit Lease"));
    }
    EXPECT_TRUE(editsLease);
    ASSERT_NE(deleteRow, nullptr);
    QTest::mouseClick(deleteRow, Qt::LeftButton);
    // The log was cleared before the menu was opened, so this also shows that opening the menu did
    // not trigger the card beneath it.
    EXPECT_EQ(calls.log, QStringList {"delete"});
}

// A screen reader hears what the card opens and whose menu its button opens, in the language
// chosen, also after a change of language while the card is shown.
TEST(PropertyTile, ItsDescriptionAndMenuButtonReadInTheLanguageChosen)
{
    struct Case {
        const char *name;
        QString type;
        bool leased;
        // A translation key and not the text itself, so the same case can be checked in both
        // languages.
        const char *description;
    };
    const Case cases[] = {
        {"building", QStringLiteral("building"), false, "openPropertyHierarchy"},
        {"leased room", QStringLiteral("room"), true, "openLeaseLedger"},
        {"free room", QStringLiteral("room"), false, "openPropertyDetails"},
    };
    for (const Case &c : cases) {
        auto r = tileRow(c.type, QStringLiteral("Tower A"));
        if (c.leased)
            giveLease(r);
        TileCalls calls;
        // The tile has no parent, so the test owns it and deletes it at the end of each round.
        std::unique_ptr<QWidget> tile(PropertyListItem::create(r, true, {}, calls.callbacks(), {}));
        auto *menu = tile->findChild<PropertyPopupMenu *>(QStringLiteral("propertyMenu"));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->trigger()->accessibleName(), QStringLiteral("More actions for Tower A")) << c.name;
        const QString english = tile->accessibleDescription();
        EXPECT_EQ(english, SlangUtils::tr(QString::fromLatin1(c.description))) << c.name;
        // A room's title chip says what it opens; the card alone is named by the property.
        const auto titleName = [&] {
            auto *title = tile->findChild<QWidget *>(QStringLiteral("propertyTitleChip"));
            return title ? title->accessibleName() : QString();
        };
        // The chip's name is checked for rooms alone; the building in the cases is skipped here.
        const bool titled = c.type == QLatin1String("room");
        const QString englishTitle = titleName();
        EXPECT_EQ(tile->accessibleName(), QStringLiteral("Tower A")) << c.name;
        if (titled) {
            EXPECT_TRUE(englishTitle.startsWith(QStringLiteral("Open "))
                && englishTitle.contains(QStringLiteral("Tower A")))
                << c.name << " " << englishTitle.toStdString();
        }
        runTask(LocaleSettings::setLocale(AppLocale::am));
        // The button is looked up again for the same reason: the earlier pointer belongs to the
        // card as it was before the language changed.
        menu = tile->findChild<PropertyPopupMenu *>(QStringLiteral("propertyMenu"));
        if (titled) {
            EXPECT_TRUE(titleName().contains(QStringLiteral("Tower A"))) << c.name;
            EXPECT_NE(titleName(), englishTitle) << c.name;
        }
        EXPECT_EQ(tile->accessibleDescription(), SlangUtils::tr(QString::fromLatin1(c.description)))
            << c.name;
        // Needed beside the comparison with the translation: if the Amharic text were missing and
        // English came back, that comparison would still hold, and this one would not.
        EXPECT_NE(tile->accessibleDescription(), english) << c.name;
        EXPECT_EQ(menu->trigger()->accessibleName(),
            SlangUtils::tr(QStringLiteral("propertyMoreActions"), {QStringLiteral("Tower A")}))
            << c.name;
        EXPECT_TRUE(menu->trigger()->accessibleName().contains(QStringLiteral("Tower A"))) << c.name;
        // The next round starts by comparing with English texts.
        runTask(LocaleSettings::setLocale(AppLocale::en));
    }
}

// The focus ring runs along the whole edge, over the picture and the details, not only where the
// card's own fill peeks out at the corners.
TEST(PropertyTile, TheFocusRingShowsAlongTheWholeEdge)
{
    QWidget window;
    window.resize(420, 420);
    auto *tile = new PropertyTile(tileInputs(tileRow(QStringLiteral("room"))), {}, &window);
    tile->setGeometry(10, 10, 300, 330);
    window.show();
    window.activateWindow();
    // A widget has keyboard focus only in the active window, so exposure alone would not be enough
    // here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Samples one point close to the left, top and bottom edges, halfway along each. Pixels are
    // addressed in device pixels, hence the ratio: on a screen of ratio 2 the point (1, 165) is
    // read at (2, 330).
    const auto edge = [&] {
        const QImage picture = tile->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        return QList<QRgb> {picture.pixel(QPoint(1, tile->height() / 2) * ratio),
            picture.pixel(QPoint(tile->width() / 2, 1) * ratio),
            picture.pixel(QPoint(tile->width() / 2, tile->height() - 2) * ratio)};
    };
    // Activating the window may already have given the card the focus, so it is taken away before
    // the plain picture is made.
    tile->clearFocus();
    const QList<QRgb> plain = edge();
    // The reason is Tab, as for someone using the keyboard, which is the case the ring is meant
    // for.
    tile->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(tile->hasFocus());
    const QList<QRgb> focused = edge();
    for (int i = 0; i < plain.size(); ++i)
        EXPECT_NE(focused[i], plain[i]) << "edge point " << i;
    tile->clearFocus();
    // Once the focus is gone, the pixels must be exactly those from before, with no trace of the
    // ring.
    EXPECT_EQ(edge(), plain);
}

namespace {

// Gives a window one solid, known colour, so that a pixel of that colour shows where nothing was
// painted over it.
void fillWith(QWidget &window, QRgb color)
{
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(color));
    window.setPalette(palette);
}

} // namespace

// The surface's fill by its options, and its splash only where it has a tap action.
TEST(PropertyCardSurface, FillAndSplashFollowItsOptions)
{
    const Theme &theme = core::KitTheme::current();
    struct Case {
        const char *name;
        // Absent means the theme's own fill, while a value of 0 is a fill that is set and fully
        // transparent. The first and third cases keep these two apart.
        std::optional<QRgb> background;
        bool tappable;
        QRgb shown; // at the centre, over a window of `backdrop`
    };
    const QRgb backdrop = 0xFF203040;
    const Case cases[] = {
        {"default fill", std::nullopt, true, theme.scheme.surfaceContainerLow},
        {"own fill", 0xFFAA5500, false, 0xFFAA5500},
        {"see-through", 0x00000000, true, backdrop},
    };
    for (const Case &c : cases) {
        QWidget window;
        fillWith(window, backdrop);
        window.resize(240, 200);
        int taps = 0;
        PropertyCardSurface::Options options;
        options.borderRadius = 20;
        options.backgroundColor = c.background;
        if (c.tappable)
            options.onTap = [&] { ++taps; };
        auto *surface = new PropertyCardSurface(options, &window);
        // With this geometry the window's point (120, 100) and the surface's own point (100, 80)
        // are the same spot, its centre. Pixels are read with the first and mouse events are sent
        // with the second.
        surface->setGeometry(20, 20, 200, 160);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const auto at
            = [&](QPoint point) { return window.grab().toImage().pixel(point * window.devicePixelRatio()); };
        EXPECT_EQ(at({120, 100}), c.shown) << c.name;
        // (21, 21) lies inside the surface's rectangle but outside its rounding: the corner's
        // circle has its centre at (40, 40) and a radius of 20, and the point is about 27 away.
        EXPECT_EQ(at({21, 21}), backdrop) << c.name << ": nothing outside the rounded corner";

        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(100, 80));
        // A surface without a tap action does not even enter the pressed state, so it has no
        // splash to show.
        EXPECT_EQ(surface->isPressed(), c.tappable) << c.name;
        if (c.tappable) {
            EXPECT_NE(at({120, 100}), c.shown) << c.name << ": the splash shows while held";
        }
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(100, 80));
        EXPECT_FALSE(surface->isPressed());
        // Read directly after the release: the splash has to be gone at once, without a wait.
        EXPECT_EQ(at({120, 100}), c.shown) << c.name;
        EXPECT_EQ(taps, c.tappable ? 1 : 0) << c.name;
        // Released outside: no tap.
        QTest::mousePress(surface, Qt::LeftButton, {}, QPoint(100, 80));
        // The surface is 200 wide, so 400 is well outside it. The count has to stay at what the
        // first click made it.
        QTest::mouseMove(surface, QPoint(400, 80));
        QTest::mouseRelease(surface, Qt::LeftButton, {}, QPoint(400, 80));
        EXPECT_EQ(taps, c.tappable ? 1 : 0) << c.name;
    }
}

// In every card style the corner outside the card's rounded edge shows what lies behind the card
// (a shadow cut at the card's own edges showed there as a faint arc), and a click anywhere on the
// card opens what it opens.
TEST(PropertyTile, ItsCornersShowWhatLiesBehindAndAClickOpensIt)
{
    const QRgb backdrop = 0xFF7090B0;
    for (const auto style : {core::PropertyCardStyle::classic, core::PropertyCardStyle::wihib,
             core::PropertyCardStyle::separated, core::PropertyCardStyle::overlay}) {
        QWidget window;
        fillWith(window, backdrop);
        window.resize(420, 420);
        TileCalls calls;
        // Built directly instead of through PropertyListItem::create, because the style is to be
        // chosen for each round.
        auto *tile = new PropertyTile(
            PropertyListItem::inputs(tileRow(QStringLiteral("building")), true, {}, calls.callbacks()),
            {style, true}, &window);
        tile->setGeometry(10, 10, 300, 360);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QImage picture = window.grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        // The card covers 10 to 309 across and 10 to 369 down, so each point lies one pixel in
        // from a corner of its rectangle: inside the card's box, outside its rounded edge.
        for (const QPoint corner : {QPoint(11, 11), QPoint(308, 11), QPoint(11, 368), QPoint(308, 368)})
            EXPECT_EQ(picture.pixel(corner * ratio), backdrop)
                << int(style) << " " << corner.x() << "," << corner.y();
        QTest::mouseClick(tile->findChild<PropertyCardSurface *>(), Qt::LeftButton, {}, QPoint(150, 330));
        // A building's main action is to navigate. Exactly one entry is expected, so a click
        // handled twice would fail as well.
        EXPECT_EQ(calls.log, QStringList {QStringLiteral("navigate")}) << int(style);
    }
}

// A property without pictures shows its type's artwork, which the application ships.
TEST(PropertyTile, APropertyWithoutPicturesShowsItsTypesArtwork)
{
    for (const char *type : {"site", "building", "floor", "room"}) {
        for (const auto style : {core::PropertyCardStyle::classic, core::PropertyCardStyle::wihib,
                 core::PropertyCardStyle::separated, core::PropertyCardStyle::overlay}) {
            QWidget window;
            window.resize(320, 380);
            auto *tile = new PropertyTile(tileInputs(tileRow(QLatin1String(type))), {style, true}, &window);
            tile->setGeometry(10, 10, 300, 360);
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            // Forces a paint, since drewAsset can be true only after the media has been drawn.
            window.grab();
            for (const auto *media : tile->findChildren<core::TileHeaderBackground *>())
                EXPECT_TRUE(media->drewAsset()) << type << " " << int(style);
            // The loop above passes when it finds no media widget at all, so the classic style,
            // which has to have one, is checked for that too.
            if (style == core::PropertyCardStyle::classic) {
                EXPECT_FALSE(tile->findChildren<core::TileHeaderBackground *>().isEmpty()) << type;
            }
        }
    }
}

TEST(PropertyTile, WithoutAccessTheGatedActionsDoNothing)
{
    TileCalls calls;
    QWidget window;
    window.resize(400, 400);
    // The second argument is the access. Everything else is as for a user who may manage the room,
    // including the callbacks, so the silence of the footer is due to access alone.
    auto *tile = PropertyListItem::create(
        tileRow(QStringLiteral("room")), false, {}, calls.callbacks(), {}, &window);
    tile->setGeometry(0, 0, 360, 360);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto *footer = tile->findChild<PropertyActionButton *>(QStringLiteral("propertyFooterAction"));
    ASSERT_NE(footer, nullptr);
    EXPECT_EQ(footer->accessibleName(), QStringLiteral("Restricted"));
    QTest::mouseClick(footer, Qt::LeftButton);
    EXPECT_TRUE(calls.log.isEmpty());
    // The card tap is never gated.
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(60, 40));
    // Without a lease the card opens the details, tab 0, and the entry carries no "+lease".
    EXPECT_EQ(calls.log, QStringList {"tab0"});
}

// A room whose tenant has no lease shows the pending chip: it opens the tenant by mouse and by
// keyboard, and does nothing for a user without access to the room.
TEST(PropertyTile, ThePendingChipOpensTheTenant)
{
    for (const bool access : {true, false}) {
        TileCalls calls;
        auto r = tileRow(QStringLiteral("room"));
        // A tenant and no lease is what makes the room pending.
        r.tenant = tileTenant(QStringLiteral("Sara"), QStringLiteral("Bekele"));
        QWidget window;
        window.resize(400, 400);
        auto *tile = PropertyListItem::create(r, access, {}, calls.callbacks(), {}, &window);
        tile->setGeometry(0, 0, 360, 360);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        auto *chip = tile->findChild<catalogue::PropertyActionChip *>(QStringLiteral("propertyPendingBadge"));
        ASSERT_NE(chip, nullptr) << access;
        EXPECT_EQ(chip->options().text, QStringLiteral("PENDING"));
        EXPECT_EQ(chip->accessibleName(), QStringLiteral("Pending"));
        EXPECT_EQ(chip->options().icon, catalogue::PropertyActionChip::pendingIcon);
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
        // The key is sent after the focus is set, as the chip has to work without a mouse.
        chip->setFocus();
        QTest::keyClick(chip, Qt::Key_Space);
        // One entry for the click and one for the Space key, both for the tenant's tab and without
        // the lease bundle. Without access the chip is still there but the log stays empty.
        EXPECT_EQ(calls.log, access ? QStringList({"tab1", "tab1"}) : QStringList()) << access;
    }
}

// A catalogue card the user may not manage: it cannot be selected, its delete and tenant entries
// reach nothing, and its ledger still opens; with access each entry reaches the level.
TEST(CatalogueReadCard, WhatACardWithoutAccessStillOpens)
{
    for (const bool access : {true, false}) {
        QStringList log;
        catalogue::CatalogueReadCard::Actions actions;
        // The access flag is written as 1 or 0, so the log shows both that the action was reached
        // and with which right: delete1 or tab3:0.
        actions.onDelete = [&](const PropertyModel &, bool hasAccess) {
            log << QStringLiteral("delete%1").arg(hasAccess);
        };
        actions.onNavigateTab = [&](const PropertyModel &, bool, int tab, bool hasAccess) {
            log << QStringLiteral("tab%1:%2").arg(tab).arg(hasAccess);
        };
        core::BulkSelectionController selection;
        // Selecting is switched on in both rounds, so the difference in isSelectable comes from
        // access alone. The controller is declared before the window and therefore outlives the
        // card, which holds a pointer to it.
        selection.start();
        QWidget window;
        window.resize(400, 400);
        auto r = tileRow(QStringLiteral("room"));
        giveLease(r);
        auto *card = new catalogue::CatalogueReadCard(&selection, r, {}, access, actions, {}, &window);
        card->setGeometry(0, 0, 360, 360);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(card->isSelectable(), access);
        // Focus given to the card is passed on to the tile inside, which handles the keys.
        EXPECT_EQ(card->focusProxy(), card->tile());
        auto *menu = card->findChild<PropertyPopupMenu *>(QStringLiteral("propertyMenu"));
        ASSERT_NE(menu, nullptr);
        // The row has no tenant, so the menu offers "Add Tenant" and the search for "Edit Tenant"
        // finds nothing. Four names are tried and three entries are expected with access, in this
        // order.
        for (const QString &entry : {QStringLiteral("Delete"), QStringLiteral("Edit Tenant"),
                 QStringLiteral("Add Tenant"), QStringLiteral("Ledger")}) {
            menu->menu()->openPopup();
            auto *panel = menu->menu()->panel(QStringLiteral("popup"));
            ASSERT_NE(panel, nullptr);
            for (QAbstractButton *row : panel->rows())
                if (row->accessibleName().startsWith(entry)) {
                    QTest::mouseClick(row, Qt::LeftButton);
                    break;
                }
            // Closes the popup also when no row matched and nothing was clicked, so the next name
            // starts with a freshly opened menu.
            menu->menu()->closeAll();
        }
        // Without access delete and tenant leave no entry, while the ledger is opened and told
        // that access is missing.
        EXPECT_EQ(log, access ? QStringList({"delete1", "tab1:1", "tab3:1"}) : QStringList({"tab3:0"}))
            << access;
    }
}

// The details page's placeholder: the form's shapes under a shimmer, read as "Loading content",
// with nothing in it to reach by Tab or click.
TEST(PropertyDetailsSkeleton, TheFormsShapesShimmerUntilThePropertyIsRead)
{
    catalogue::PropertyDetailsSkeleton skeleton;
    skeleton.resize(900, 700);
    skeleton.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&skeleton));
    EXPECT_EQ(skeleton.skeleton()->accessibleName(), QStringLiteral("Loading content"));
    const auto bones = skeleton.findChildren<core::AppSkeletonBone *>();
    // A lower limit instead of an exact number, so that the placeholder can gain shapes without
    // breaking the test. It also keeps the loop below from passing on an empty list.
    EXPECT_GE(bones.size(), 6);
    for (const core::AppSkeletonBone *bone : bones)
        EXPECT_LE(bone->width(), 760) << "within the form's width";
    // Goes through all widgets below the placeholder and not just its shapes, since any of them
    // could otherwise stop the Tab key.
    for (const QWidget *child : skeleton.findChildren<QWidget *>())
        EXPECT_EQ(child->focusPolicy(), Qt::NoFocus);
    // Pictures are written only when a folder for them is set; the checks above run either way.
    if (!screensFolder().isEmpty()) {
        EXPECT_EQ(writeScreens(skeleton, QStringLiteral("property-details-skeleton"), {}).size(), 8);
    }
}

// Many figures on a narrow card go into a strip that scrolls: dragged with the mouse (which opens
// nothing), or stepped with the arrow keys once reached with Tab; on a wide card they fit and the
// strip stays out of the way.
TEST(PropertyTile, ManyFiguresOnANarrowCardScrollInTheirStrip)
{
    // With motion reduced, the position of the strip can be read straight after a key press,
    // without waiting for a movement to end.
    core::KitTheme::instance().setReducedMotion(true);
    auto r = tileRow(QStringLiteral("site"), QStringLiteral("Bole Residences"));
    // Four counts above zero give four figures. They are large so that together they are wider
    // than the narrow card below.
    r.subtreeTenantCount = 1234;
    r.descendantBuildings = 56;
    r.descendantFloors = 789;
    r.descendantRooms = 4821;
    const std::pair<core::PropertyCardStyle, const char *> styles[]
        = {{core::PropertyCardStyle::classic, "classic"}, {core::PropertyCardStyle::wihib, "modern"},
            {core::PropertyCardStyle::overlay, "overlay"}, {core::PropertyCardStyle::separated, "separated"}};
    for (const auto &[style, name] : styles) {
        TileCalls calls;
        QWidget window;
        window.resize(700, 460);
        auto *tile = new PropertyTile(
            PropertyListItem::inputs(r, true, {}, calls.callbacks()), {style, true}, &window);
        // At 190 wide the four figures cannot fit side by side.
        tile->setGeometry(10, 10, 190, 420);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << name;
        auto *strip = tile->findChild<core::CraftedDraggableScrollHint *>(QStringLiteral("propertyStats"));
        ASSERT_NE(strip, nullptr) << name;
        const QList<core::TileStatCard *> cards = strip->findChildren<core::TileStatCard *>();
        ASSERT_EQ(cards.size(), 4) << name;
        // The strip learns its width from the layout, which may need some turns of the event loop,
        // so the test waits for the state instead of assuming it.
        ASSERT_TRUE(waitUntil([&] { return strip->canScrollForward(); })) << name;
        // Every figure keeps its whole width; the last lies beyond the card's edge until scrolled.
        for (core::TileStatCard *card : cards)
            EXPECT_GE(card->width(), card->sizeHint().width()) << name;
        QScrollBar *bar = strip->activeController();
        // The last figure's right edge is translated into the strip's coordinates and lies beyond
        // its width. After the End key the same measure has to be within it.
        EXPECT_GT(cards.last()->mapTo(strip, QPoint(cards.last()->width(), 0)).x(), strip->width()) << name;
        // The strip can be reached with Tab while there is something to scroll, and on the wide
        // card it must not be.
        EXPECT_TRUE(strip->focusPolicy() & Qt::TabFocus) << name;
        EXPECT_EQ(strip->accessibleName(), QStringLiteral("Figures of Bole Residences")) << name;
        // Each figure reads what it counts.
        EXPECT_EQ(cards.first()->accessibleName(), QStringLiteral("Tenants: 1234")) << name;

        strip->setFocus();
        // One step to the right just has to move the strip; how far is left open, unlike End and
        // Home, which must reach the limits exactly.
        QTest::keyClick(strip, Qt::Key_Right);
        EXPECT_GT(bar->value(), 0) << name;
        QTest::keyClick(strip, Qt::Key_End);
        EXPECT_EQ(bar->value(), bar->maximum()) << name;
        EXPECT_LE(cards.last()->mapTo(strip, QPoint(cards.last()->width(), 0)).x(), strip->width()) << name;
        QTest::keyClick(strip, Qt::Key_Home);
        EXPECT_EQ(bar->value(), 0) << name;
        // The keys were for the strip and must not have reached the card, whose main action would
        // have been logged.
        EXPECT_TRUE(calls.log.isEmpty()) << name << " " << calls.log.join(u',').toStdString();

        // A drag over the figures scrolls them, and lets go of the card without opening it.
        QWidget *target = cards.first();
        // The drag begins in the middle of the first figure, with the strip back at 0 after the
        // Home key.
        const QPoint start(target->width() / 2, target->height() / 2);
        QTest::mousePress(target, Qt::LeftButton, {}, start);
        const QPoint end = start - QPoint(60, 0);
        // Built by hand so that the event says what a drag says: no button changed in this move,
        // and the left one is still held.
        QMouseEvent move(QEvent::MouseMove, QPointF(end), target->mapToGlobal(QPointF(end)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QTest::mouseRelease(target, Qt::LeftButton, {}, end);
        // Moving the mouse 60 to the left scrolls 60 forward, one for one.
        EXPECT_EQ(bar->value(), 60) << name;
        auto *surface = tile->findChild<PropertyCardSurface *>(QStringLiteral("propertyCardSurface"));
        ASSERT_NE(surface, nullptr) << name;
        // The press first concerned the card as well, so the card has to be released once the drag
        // takes over, or it would stay lit.
        EXPECT_FALSE(surface->isPressed()) << name;
        // An opening that was merely put off would show up only after the pending events have run.
        drainEvents();
        EXPECT_TRUE(calls.log.isEmpty()) << name << " " << calls.log.join(u',').toStdString();
        // A plain click on a figure still opens the card.
        bar->setValue(0);
        // The strip was set back to the start, so that the first figure is in view to be clicked.
        // Press and release at one point is no drag, so the click belongs to the card.
        QTest::mouseClick(cards.first(), Qt::LeftButton);
        EXPECT_EQ(calls.log, QStringList {"navigate"}) << name;

        // Wide, the same figures fit: no scrolling, no stop of its own on the way through the card.
        tile->setGeometry(10, 10, 660, 420);
        // The same strip is used again after widening the card, and it has to notice by itself
        // that it no longer overflows in either direction.
        ASSERT_TRUE(waitUntil([&] { return !strip->canScrollForward() && !strip->canScrollBack(); })) << name;
        EXPECT_FALSE(strip->focusPolicy() & Qt::TabFocus) << name;
    }
    // Reduced motion is set for the whole process, so it is switched off again for the tests that
    // follow.
    core::KitTheme::instance().setReducedMotion(false);
}

TEST(PropertyTile, KeepsItsCountsForAnEqualRow)
{
    auto r = tileRow(QStringLiteral("building"));
    r.directIssueCount = 1;
    r.subtreeIssueCount = 4;
    PropertyTile tile(tileInputs(r), {});
    EXPECT_EQ(tile.presentation().descendantLogs, 3);
    // Only the subtree's count changes; the property is otherwise equal. The tile has to work out
    // its presentation again from the new inputs: 4 less 1 gave 3, and 9 less 1 gives 8.
    r.subtreeIssueCount = 9;
    tile.setInputs(tileInputs(r));
    EXPECT_EQ(tile.presentation().descendantLogs, 8);
}

namespace {

// A picture of our own for the tiles that have one.
QString samplePicture(const QTemporaryDir &dir)
{
    // Paints a wall with five columns and three rows of windows before a sky in two colours, so
    // that cropping or stretching is easy to see on the cards.
    QImage image(640, 420, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, 420);
    sky.setColorAt(0, QColor(0x7FB3D5));
    sky.setColorAt(1, QColor(0xF5CBA7));
    p.fillRect(image.rect(), sky);
    p.fillRect(QRect(120, 160, 400, 260), QColor(0xD5D8DC));
    for (int x = 150; x < 500; x += 70)
        for (int y = 190; y < 400; y += 70)
            p.fillRect(QRect(x, y, 40, 40), QColor(0x5D6D7E));
    // The painter is ended before the image is saved, so that everything drawn is in the file.
    p.end();
    const QString path = dir.filePath(QStringLiteral("building.png"));
    image.save(path);
    // The loader is told about the file before any tile asks for it. The path is good only as long
    // as the temporary folder lives, which the caller keeps.
    core::KitImageLoader::instance().allowPickedFile(path);
    return path;
}

// Cards in a grid as wide as the window allows.
class PropertyTileGallery : public QWidget {
public:
    // Takes over tiles that were created without a parent: from here on they are deleted together
    // with the gallery.
    explicit PropertyTileGallery(QList<PropertyTile *> tiles) : m_tiles(std::move(tiles))
    {
        for (PropertyTile *tile : m_tiles)
            tile->setParent(this);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        // At a width of 1280 there are 1264 / 300 = 4 columns, each (1264 - 48) / 4 = 304 wide. In
        // a very narrow window the count would be 0, and the lower limit of 1 keeps the next line
        // from dividing by it.
        const int columns = std::max(1, (width() - 16) / 300);
        const int w = (width() - 16 - (columns - 1) * 16) / columns;
        // A single column uses lower cards. With 330 high cards in four columns, the fifth one
        // starts the second row at 12 + 346 = 358.
        const int h = columns == 1 ? 250 : 330;
        for (int i = 0; i < m_tiles.size(); ++i)
            m_tiles[i]->setGeometry(16 / 2 + (i % columns) * (w + 16), 12 + (i / columns) * (h + 16), w, h);
    }
    void paintEvent(QPaintEvent *) override
    {
        // The colour is read at each paint, so the gallery follows a change of theme without being
        // told.
        QPainter(this).fillRect(rect(), core::qc(core::KitTheme::current().scheme.surface));
    }

private:
    QList<PropertyTile *> m_tiles;
};

// Counts the paints a widget receives.
class PaintCount : public QObject {
public:
    // The filter is installed on the widget itself, so paints that happened before are not
    // counted.
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Adds 1 for a paint and 0 for any other event. Returning false lets the event go on, so
        // the widget still paints as usual.
        count += event->type() == QEvent::Paint;
        return false;
    }
};

// Looks the panel up by its object name and casts the result, which relies on no other kind of
// widget using that name. Without such a panel the result is null, and the callers check for it.
TileFrostedPanel *frostedPanel(PropertyTile *tile)
{
    return static_cast<TileFrostedPanel *>(
        tile->findChild<QWidget *>(QStringLiteral("propertyFrostedPanel")));
}

} // namespace

// The frosted panel under an overlay card's details shows the media behind it, blurred: the
// picture once it has arrived (a panel painted before it went on showing the bare background),
// and over a card without one the blur its own copy of the media would give, shared by the cards
// that look alike without copying their media again.
TEST(PropertyTile, TheFrostedPanelFollowsTheMediaBehindIt)
{
    QTemporaryDir dir;
    QImage red(400, 400, QImage::Format_RGB32);
    // One strong colour over the whole picture, so that a blurred copy can still be recognised by
    // its hue.
    red.fill(0xFFD02020);
    const QString path = dir.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(red.save(path));
    core::KitImageLoader::instance().allowPickedFile(path);
    const PropertyTileLook look {core::PropertyCardStyle::overlay, true};
    {
        auto row = tileRow(QStringLiteral("room"), QStringLiteral("Room 7"));
        row.property.propertyPictureUrls = QStringList {path};
        QWidget window;
        window.resize(320, 400);
        auto *tile = new PropertyTile(tileInputs(row), look, &window);
        tile->setGeometry(10, 10, 300, 380);
        // Painted before the picture is read, which takes a turn of the event loop at least.
        auto *thumbnail = tile->findChild<core::CraftedThumbnail *>(QStringLiteral("propertyPicture"));
        ASSERT_TRUE(thumbnail);
        // Makes sure that the picture has not arrived yet; otherwise the early paint below would
        // prove nothing.
        ASSERT_FALSE(thumbnail->showsPicture());
        // Paints the panel while the picture is missing. Whatever the panel keeps from this paint
        // has to be replaced once the picture is there.
        tile->grab();
        auto *panel = frostedPanel(tile);
        ASSERT_TRUE(panel);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return thumbnail->showsPicture(); }));
        const QImage shown = panel->grab().toImage();
        const QColor top = shown.pixelColor(shown.width() / 2, 2);
        // The picture's red is 208 and its green 32, a difference of 176. A margin of 60 leaves
        // room for the blur and the panel's own tint, but a bare neutral background would fail.
        EXPECT_GT(top.red(), top.green() + 60) << qPrintable(top.name());
    }
    for (const bool dark : {false, true}) {
        applyScreenVariant({.dark = dark});
        for (const char *type : {"site", "building", "floor", "room"}) {
            QWidget window;
            window.resize(640, 400);
            PropertyTile *tiles[2];
            // Two cards of the same type and size that differ only in their names, which is what
            // makes them look alike to the panel.
            for (int i = 0; i < 2; ++i) {
                tiles[i] = new PropertyTile(
                    tileInputs(tileRow(QLatin1String(type), QStringLiteral("Unit %1").arg(i))), look,
                    &window);
                tiles[i]->setGeometry(10 + 310 * i, 10, 300, 380);
            }
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            auto *first = frostedPanel(tiles[0]);
            auto *second = frostedPanel(tiles[1]);
            ASSERT_TRUE(first && second);
            // The first card's panel is painted first, so that its blur exists before the second
            // card asks for one.
            const QImage shared = first->grab().toImage();
            // Counting starts just before the second panel is painted. A count of 0 with an equal
            // picture shows that the blur was taken over and the second card's media was not drawn
            // again for it.
            PaintCount mediaPaints(tiles[1]->findChild<core::TileHeaderBackground *>());
            EXPECT_EQ(second->grab().toImage(), shared) << type << " dark " << dark;
            EXPECT_EQ(mediaPaints.count, 0) << type << " dark " << dark;
            // Its own copy of the media, blurred, is what it showed.
            second->setMediaKey({});
            EXPECT_EQ(second->grab().toImage(), shared) << type << " dark " << dark;
            EXPECT_EQ(mediaPaints.count, 1) << type << " dark " << dark;
        }
    }
    // The loop ends in the dark variant, so the default one is put back for the tests that follow.
    applyScreenVariant({});
}

TEST(PropertyTileScreens, EveryStateInEveryStyle)
{
    // The pictures are for looking at, so without a folder to write them to the test is skipped
    // and does not fail.
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    // Lives until the end of the test, because the tiles of every style read the sample picture
    // from this folder.
    QTemporaryDir dir;
    const QString picture = samplePicture(dir);
    // The statistics grow in when shown; the pictures show them grown.
    core::KitTheme::instance().setReducedMotion(true);
    TileCalls calls;
    // Makes a fresh set for each style, since a gallery deletes its tiles when its window goes.
    // The tiles have no parent until the gallery takes them.
    const auto make = [&](core::PropertyCardStyle style) {
        QList<PropertyTile *> tiles;
        const PropertyTileLook look {style, true};
        const auto add = [&](pms::PropertyCatalogueReadRow r) {
            PropertyTileInputs in = PropertyListItem::inputs(r, true, {}, calls.callbacks());
            // The account flag and the public listing action are set by hand here, as the
            // callbacks of TileCalls do not include them.
            in.isPermanentAccount = true;
            in.onPublicListing = [] {};
            tiles << new PropertyTile(in, look);
        };
        auto vacant = tileRow(QStringLiteral("room"), QStringLiteral("Room 101"));
        vacant.property.propertyArea = 32;
        add(vacant);
        auto leased = tileRow(QStringLiteral("room"), QStringLiteral("Room 102"));
        giveLease(leased);
        leased.tenant = tileTenant(QStringLiteral("Sara"), QStringLiteral("Bekele"));
        leased.property.propertyPictureUrls = QStringList {picture};
        leased.property.bedroomCount = 2;
        leased.effectiveBedrooms = 2;
        leased.effectiveBathrooms = 1;
        add(leased);
        // A tenant without a lease and two entries of its own: this card shows the pending state.
        auto overdue = tileRow(QStringLiteral("room"), QStringLiteral("Room 103"));
        overdue.tenant = tileTenant(QStringLiteral("Dawit"), QStringLiteral("Haile"));
        overdue.directIssueCount = 2;
        overdue.subtreeIssueCount = 2;
        add(overdue);
        auto listed = tileRow(QStringLiteral("floor"), QStringLiteral("2nd Floor"));
        // Listed itself and with three listings in its subtree, so a floor that is both shows
        // which badge wins.
        listed.property.isPubliclyListed = true;
        listed.property.listingPrice = 18500;
        listed.property.listingCurrencyCode = QStringLiteral("ETB");
        listed.property.propertyCondition = core::AssetCondition::moveInReady;
        listed.subtreePublicListingCount = 3;
        listed.descendantRooms = 6;
        listed.subtreeActiveContracts = 2;
        listed.effectiveBedrooms = 8;
        add(listed);
        auto site = tileRow(QStringLiteral("site"), QStringLiteral("Bole Residences"));
        site.property.propertyAddress = QStringLiteral("Bole Road, Addis Ababa");
        site.property.propertyPictureUrls = QStringList {picture};
        site.descendantBuildings = 2;
        site.descendantFloors = 9;
        site.descendantRooms = 48;
        site.subtreeTenantCount = 31;
        // Nothing of its own but five entries below, which is the muted form of the log chip.
        site.directIssueCount = 0;
        site.subtreeIssueCount = 5;
        add(site);
        // More figures than a card is wide: they scroll in their strip.
        auto tower = tileRow(QStringLiteral("building"), QStringLiteral("Sheger Tower"));
        tower.subtreeTenantCount = 1284;
        tower.descendantFloors = 120;
        tower.descendantRooms = 4821;
        tower.effectiveBedrooms = 96;
        tower.effectiveBathrooms = 72.5;
        add(tower);
        return tiles;
    };
    const std::pair<core::PropertyCardStyle, const char *> styles[]
        = {{core::PropertyCardStyle::classic, "classic"}, {core::PropertyCardStyle::wihib, "modern"},
            {core::PropertyCardStyle::overlay, "overlay"}};
    for (const auto &[style, name] : styles) {
        QScrollArea window;
        auto *gallery = new PropertyTileGallery(make(style));
        gallery->setMinimumHeight(1400);
        // The scroll area takes the gallery over. Being resizable, it passes its own width on, and
        // the gallery works out its columns from that.
        window.setWidget(gallery);
        window.setWidgetResizable(true);
        window.resize(1280, 720);
        window.show();
        // Gives the sample picture time to load and the cards time to settle before the first
        // picture is taken.
        QTest::qWait(300);
        ScreenOptions options;
        const QStringList files
            = writeScreens(window, QStringLiteral("property-tiles-%1").arg(QLatin1String(name)), options);
        EXPECT_EQ(files.size(), 8) << name;
    }
    core::KitTheme::instance().setReducedMotion(false);
}
