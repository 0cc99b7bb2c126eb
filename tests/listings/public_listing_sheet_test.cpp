/*
 * Checks the plain functions behind the listing sheet, without a server or a widget. A property
 * and its ancestors become a chain that starts at the property itself, and the address shown and
 * the publish request are both worked out from that chain. Price text and currency lists are
 * tested on their own. The last test joins the parts: one draft is filled in step by step, refused
 * while something is missing, and then turned into a sale and a rent request.
 */
#include "features/public_listing/presentation/widgets/public_listing_sheet.h"

#include <gtest/gtest.h>

using namespace public_listing;
using properties::Property;

namespace {

// A null parent leaves parentId unset, which makes the entry the top of its chain.
Property entry(const char *id, const char *parent, const char *name, std::optional<QString> address = {})
{
    Property p;
    p.propertyId = QString::fromLatin1(id);
    if (parent)
        p.parentId = QString::fromLatin1(parent);
    p.propertyName = QString::fromLatin1(name);
    p.propertyAddress = std::move(address);
    return p;
}

QStringList names(const std::vector<Property> &chain)
{
    QStringList out;
    for (const Property &p : chain)
        out << p.propertyName;
    return out;
}

// Stands in for the translation of labels, so missingRequirements returns its bare keys and the
// test does not depend on any language.
QString keyText(const QString &key)
{
    return key;
}

} // namespace

TEST(PublicListingSheet, TheHierarchyRunsFromThePropertyUpAndStopsAtLoopsAndDepth)
{
    const Property room = entry("r", "f", "Room 1");
    // The list is deliberately out of order: the chain follows the parent ids r, f, b, s and not
    // the positions.
    EXPECT_EQ(names(leafFirstHierarchy(room,
                  {entry("s", nullptr, "Site"), entry("f", "b", "Floor 1"), entry("b", "s", "Block A")})),
        (QStringList {"Room 1", "Floor 1", "Block A", "Site"}));
    // A loop stops before a property repeats.
    EXPECT_EQ(names(leafFirstHierarchy(room, {entry("f", "b", "Floor 1"), entry("b", "r", "Block A")})),
        (QStringList {"Room 1", "Floor 1", "Block A"}));
    // The given property wins over its own entry in the list.
    EXPECT_EQ(names(leafFirstHierarchy(room, {entry("r", nullptr, "Old name")})), QStringList {"Room 1"});
    // A chain deeper than 100 is cut after 100.
    std::vector<Property> deep;
    // Entry i points to i + 1, so nothing but the limit ends the chain before 150. The 100 include
    // the leaf itself, which leaves room for the ancestors 1 to 99.
    for (int i = 1; i <= 150; ++i)
        deep.push_back(entry(QByteArray::number(i).constData(), QByteArray::number(i + 1).constData(), "x"));
    EXPECT_EQ(leafFirstHierarchy(entry("0", "1", "leaf"), deep).size(), 100u);
}

TEST(PublicListingSheet, TheTopmostAddressIsTheOneShown)
{
    // The chain runs leaf first, so the topmost address is the last one present: "B" of the site
    // wins over "A" of the block.
    const std::vector<Property> chain {entry("r", "b", "Room", std::nullopt), entry("b", "s", "Block", "A"),
        entry("s", nullptr, "Site", "B")};
    EXPECT_EQ(resolvedAddress(chain), QStringLiteral("B"));
    // An address of blanks counts as no address.
    EXPECT_EQ(resolvedAddress({entry("r", nullptr, "Room", QStringLiteral("  "))}), std::nullopt);
}

TEST(PublicListingSheet, PricesReadWithThousandsAndOnlyAboveZeroAreValid)
{
    // Parsing and validity are separate: "0" reads as the number 0 yet is not a valid price, while
    // "" and "12a" give no number at all.
    struct Case {
        const char *text;
        std::optional<double> price;
        bool valid;
    };
    for (const Case &c : {Case {"1,500", 1500, true}, Case {" 2,500.75 ", 2500.75, true},
             Case {"0", 0, false}, Case {"", std::nullopt, false}, Case {"12a", std::nullopt, false}}) {
        EXPECT_EQ(parseListingPrice(QString::fromLatin1(c.text)), c.price) << c.text;
        EXPECT_EQ(hasValidPriceText(QString::fromLatin1(c.text)), c.valid) << c.text;
    }
    // A whole amount is written without decimals, any other here with two.
    EXPECT_EQ(formatListingPrice(1500), QStringLiteral("1,500"));
    EXPECT_EQ(formatListingPrice(1500.5), QStringLiteral("1,500.50"));
}

TEST(PublicListingSheet, ACurrencyOutsideTheCountryDataIsStillOffered)
{
    // " usd" is trimmed and upper-cased, so it falls together with the later "USD", and the record
    // without a code is dropped. That leaves ETB and USD, and the selected "xau" makes three.
    const QList<core::Currency> all {{" usd", "US Dollar", "$"}, {"ETB", "Ethiopian Birr", "Br"},
        {"USD", "United States Dollar", "$"}, {"", "Nothing", ""}};
    const QList<core::Currency> offered = availableCurrencies(all, QStringLiteral("xau"));
    ASSERT_EQ(offered.size(), 3);
    EXPECT_EQ(offered[0].code, QStringLiteral("ETB"));
    EXPECT_EQ(offered[1].code, QStringLiteral("USD"));
    EXPECT_EQ(offered[1].name, QStringLiteral("United States Dollar")) << "the later record of a code wins";
    // Nothing is known about this currency, so its code also serves as name and symbol.
    EXPECT_EQ(offered[2], (core::Currency {"XAU", "XAU", "XAU"}));
}

TEST(PublicListingSheet, TheRequestCarriesTheDraftAndTheHierarchy)
{
    Property room = entry("r", "b", "Room 1");
    room.propertyType = QStringLiteral("room");
    room.propertyArea = 32;
    room.propertyPictureUrls = QStringList {QStringLiteral("https://cdn.example/r.jpg")};
    // The times are 1 s for the room, 5 s for the block and 9 s for now, so each possible source
    // of sourceUpdatedAt can be told from the others.
    room.updatedAt = core::DateTime::fromMicrosecondsSinceEpoch(1'000'000, true);
    Property block = entry("b", nullptr, "Block A", QStringLiteral("Bole Road"));
    block.propertyType = QStringLiteral("building");
    block.updatedAt = core::DateTime::fromMicrosecondsSinceEpoch(5'000'000, true);
    const std::vector<Property> chain = leafFirstHierarchy(room, {block});
    const core::DateTime now = core::DateTime::fromMicrosecondsSinceEpoch(9'000'000, true);

    PublicListingDraft draft;
    // Without a purpose the price is asked for as a rent. Choosing a sale below changes the key to
    // salePrice.
    EXPECT_EQ(missingRequirements(draft, keyText), (QStringList {"listingPurpose", "rentPrice"}));
    EXPECT_FALSE(buildPublishRequest(room, chain, draft, now));
    draft.purpose = core::PropertyListingPurpose::sale;
    draft.priceText = QStringLiteral("0");
    EXPECT_EQ(missingRequirements(draft, keyText), QStringList {"salePrice"});
    EXPECT_FALSE(buildPublishRequest(room, chain, draft, now));

    draft.priceText = QStringLiteral("2,000,000");
    // Set although this is a sale, to show that the request drops it. The draft keeps it for the
    // rent request further down.
    draft.rentPeriod = core::RentPeriod::week;
    draft.currencyCode = QStringLiteral("USD");
    draft.condition = core::AssetCondition::moveInReady;
    std::optional<PublishPublicListingRequest> sale = buildPublishRequest(room, chain, draft, now);
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->listingPrice, 2000000);
    EXPECT_EQ(sale->rentPeriod, std::nullopt) << "a sale has no rent period";
    EXPECT_EQ(sale->hierarchyType, QStringLiteral("room"));
    // The room has no address of its own, so the one of the block is used.
    EXPECT_EQ(sale->propertyAddress, QStringLiteral("Bole Road"));
    EXPECT_EQ(sale->propertyCondition, QStringLiteral("moveInReady"));
    ASSERT_EQ(sale->hierarchy.size(), 2);
    EXPECT_EQ(sale->hierarchy[1].propertyId, QStringLiteral("b"));
    // Depth counts upwards from the listed property, which puts its parent at 1.
    EXPECT_EQ(sale->hierarchy[1].depth, 1);
    EXPECT_EQ(sale->pictureLocations, *room.propertyPictureUrls);
    EXPECT_EQ(sale->sourceUpdatedAt, block.updatedAt) << "the latest change in the hierarchy";

    draft.purpose = core::PropertyListingPurpose::rent;
    draft.conditionChanged = true;
    std::optional<PublishPublicListingRequest> rent = buildPublishRequest(room, chain, draft, now);
    ASSERT_TRUE(rent);
    EXPECT_EQ(rent->rentPeriod, core::RentPeriod::week);
    EXPECT_EQ(rent->sourceUpdatedAt, now) << "a condition changed here is news";
}
