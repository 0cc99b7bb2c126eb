/*
 * Checks which catalogue rows a page request returns, in what order, and how they split into
 * pages. Tests fill the store through the fixture, call settle(), shape a PropertyPageRequest and
 * mostly collect the ids of the whole walk with allPropertyIds(). Where order matters the ids are
 * compared as they come; where only membership matters they are sorted first. The last test needs
 * no database: it feeds hand-made column maps to the row decoder and checks how odd, missing or
 * mistyped values are read.
 */
#include "read_repository_fixture.h"

#include <QRandomGenerator>

#include <set>

using namespace readmodeltest;

namespace {

const QString catalogueOwner = QStringLiteral("owner-1");
const QString catalogueManager = QStringLiteral("manager-1");

// Keeps the page's own order. A row without an id appears as an empty string, so it shows up in a
// comparison instead of vanishing.
QStringList catalogueIds(const pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor> &page)
{
    QStringList ids;
    for (const pms::PropertyCatalogueReadRow &row : page.items)
        ids << row.property.propertyId.value_or(QString());
    return ids;
}

} // namespace

class PropertyPageTest : public ReadRepositoryTest {
protected:
    // Site S1 > building B1 (floors F1, F2; rooms R1, R2 on F1), building B2; site S2.
    void buildPortfolio()
    {
        addProperty(catalogueOwner, QStringLiteral("S1"), QStringLiteral("Site 1"), QStringLiteral("site"));
        addProperty(catalogueOwner, QStringLiteral("S2"), QStringLiteral("Site 2"), QStringLiteral("site"));
        addProperty(catalogueOwner, QStringLiteral("B1"), QStringLiteral("Tower 3"),
            QStringLiteral("building"), QStringLiteral("S1"));
        // "Annex" sorts before "Tower 3" although B1 is added first, which tells name order from
        // insertion order and from id order.
        addProperty(catalogueOwner, QStringLiteral("B2"), QStringLiteral("Annex"), QStringLiteral("building"),
            QStringLiteral("S1"));
        addProperty(catalogueOwner, QStringLiteral("F1"), QStringLiteral("Floor 1"), QStringLiteral("floor"),
            QStringLiteral("B1"));
        addProperty(catalogueOwner, QStringLiteral("F2"), QStringLiteral("Floor 2"), QStringLiteral("floor"),
            QStringLiteral("B1"));
        // The trailing numbers are bedroom counts. R1 has 2 and R2 has 3, so F1, B1 and S1 each
        // roll up to 5, a value neither room has itself.
        addProperty(catalogueOwner, QStringLiteral("R1"), QStringLiteral("Room 1"), QStringLiteral("room"),
            QStringLiteral("F1"), 2);
        addProperty(catalogueOwner, QStringLiteral("R2"), QStringLiteral("Room 2"), QStringLiteral("room"),
            QStringLiteral("F1"), 3);
        // Another owner's rows never show.
        addProperty(QStringLiteral("owner-2"), QStringLiteral("X1"), QStringLiteral("Site 1"),
            QStringLiteral("site"));
        settle();
    }
};

TEST_F(PropertyPageTest, LevelsScopesAndAccessDecideTheRows)
{
    buildPortfolio();
    // Top level whether its parent is NULL or the empty text.
    addProperty(
        catalogueOwner, QStringLiteral("S3"), QStringLiteral("Site 3"), QStringLiteral("site"), QString());
    // S3 came after the settle() inside buildPortfolio(), so it needs one of its own.
    settle();
    grant(catalogueManager, QStringLiteral("B1"));
    // R1 is already covered by the grant on B1. The overlap is deliberate: a query that joins rows
    // to grants without removing duplicates would list R1 twice.
    grant(catalogueManager, QStringLiteral("R1"));

    // parent asks for the direct children of one property, scope for everything below one; with
    // both unset and no search, the top level is listed.
    struct Case {
        const char *name;
        bool landlord;
        std::optional<QString> parent;
        std::optional<QString> scope;
        QString search;
        QStringList expected;
    };
    // Expected lists are in page order: by level first, then by name. The global search for "2"
    // shows this, with Site 2, Floor 2 and Room 2 coming from three levels. The scope " B1 " finds
    // the same rows as "B1", so surrounding spaces are dropped. In "room NEAR" the second word
    // occurs in no row, and since each word has to match, the result is empty rather than an
    // error.
    const Case cases[] = {
        {"top level in sort order, a site stored with an empty parent among them", true, std::nullopt,
            std::nullopt, {}, {"S1", "S2", "S3"}},
        {"children of a site: buildings by name", true, QStringLiteral("S1"), std::nullopt, {}, {"B2", "B1"}},
        {"descendant scope: floors, then rooms", true, std::nullopt, QStringLiteral(" B1 "), {},
            {"F1", "F2", "R1", "R2"}},
        {"search inside a scope keeps the scope", true, std::nullopt, QStringLiteral("B1"),
            QStringLiteral("room"), {"R1", "R2"}},
        {"a global search spans the levels", true, std::nullopt, std::nullopt, QStringLiteral("2"),
            {"S2", "F2", "R2"}},
        // Quotes, stars and operators typed into the search are words: the query keeps its shape.
        {"typed FTS syntax is read as words", true, std::nullopt, QStringLiteral("B1"),
            QStringLiteral("\"room\"* -(room"), {"R1", "R2"}},
        {"an operator typed alone is a word and fails nothing", true, std::nullopt, QStringLiteral("B1"),
            QStringLiteral("room NEAR"), {}},
        {"member: the site is not granted", false, std::nullopt, std::nullopt, {}, {}},
        {"member: only the granted building", false, QStringLiteral("S1"), std::nullopt, {}, {"B1"}},
        {"member: overlapping grants list each property once", false, std::nullopt, QStringLiteral("B1"), {},
            {"F1", "F2", "R1", "R2"}},
    };
    // Landlord cases run as the owner, the others as the manager holding the two grants.
    for (const Case &c : cases) {
        pms::PropertyPageRequest request
            = pageRequest(catalogueOwner, c.landlord, c.landlord ? catalogueOwner : catalogueManager);
        request.parentId = c.parent;
        request.descendantScopeRootId = c.scope;
        request.searchQuery = c.search;
        EXPECT_EQ(allPropertyIds(request), c.expected) << c.name;
    }

    pms::PropertyPageRequest ungranted = pageRequest(catalogueOwner, false, QStringLiteral("nobody"));
    ungranted.searchQuery = QStringLiteral("o");
    EXPECT_TRUE(allPropertyIds(ungranted).isEmpty());

    // A scope also finds the rows not yet in the closure, through the source links at any depth,
    // and pages through them in sort order.
    exec(QStringLiteral(
        "DELETE FROM PmsPropertyClosure WHERE descendant_id IN ('F1', 'R1', 'R2') AND depth > 0"));
    // The delete spared the closure rows of B1, B2 and F2. Below S1 the closure therefore still
    // yields these three, while F1, R1 and R2 can be found only by following parent links.
    pms::PropertyPageRequest scoped = pageRequest(catalogueOwner);
    scoped.descendantScopeRootId = QStringLiteral("S1");
    // With one row per page, the cursor has to carry over between the two kinds of rows: B1 comes
    // from the closure, F1 from the links, F2 from the closure again.
    scoped.pageSize = 1;
    EXPECT_EQ(allPropertyIds(scoped), (QStringList {"B2", "B1", "F1", "F2", "R1", "R2"}));
    // Here the scope root itself has lost its place in the closure, and both rooms have to come
    // from the links.
    scoped.descendantScopeRootId = QStringLiteral("F1");
    EXPECT_EQ(allPropertyIds(scoped), (QStringList {"R1", "R2"}));
}

TEST_F(PropertyPageTest, RowsOfDeletedSourcePropertiesNeverShow)
{
    buildPortfolio();
    // The store row goes without the projection noticing yet.
    exec(QStringLiteral("INSERT OR REPLACE INTO PmsReadMeta(meta_key, meta_value, updated_at) "
                        "VALUES ('suspend_projection', '1', '')"));
    exec(QStringLiteral("DELETE FROM \"Property\" WHERE property_id = 'S2'"));
    // The suspend marker goes, and with it any orphan repair marker, so that the read row of S2
    // stays behind for the checks below.
    exec(QStringLiteral("DELETE FROM PmsReadMeta WHERE meta_key = 'suspend_projection' "
                        "OR meta_key LIKE 'orphan_repair_required:%'"));
    // Guards the setup: without a leftover read row, the missing S2 would prove nothing about the
    // check against the store.
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead WHERE property_id = 'S2'")), 1);
    EXPECT_EQ(allPropertyIds(pageRequest(catalogueOwner)), QStringList {"S1"});
    EXPECT_FALSE(
        runTask(m_repository->getPropertyById(true, catalogueOwner, QStringLiteral("S2"), catalogueOwner)));
}

TEST_F(PropertyPageTest, SearchesMatchWordPrefixesAndTypedWildcardsOnlyThemselves)
{
    buildPortfolio();
    // Both areas contain the digit 2, 25.5 at the front and 12.0 in the middle, so a search for
    // "2" finds both only if numbers match anywhere in their text.
    setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("R1"),
        QStringLiteral("property_area"), 25.5);
    setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("R2"),
        QStringLiteral("property_area"), 12.0);
    settle();

    struct Case {
        const char *name;
        QString search;
        PropertySearchType type;
        QStringList expected;
    };
    // "Tower 3" over all fields also finds the floors and rooms below B1, whose own names hold
    // neither word; limited to propertyName, the search finds B1 alone. "%%" contains no word and
    // must give nothing, not the unfiltered list. As a wildcard, "2_" would match 25.5. Five
    // bedrooms exist only as the sum 2 + 3 on F1, B1 and S1.
    const Case cases[] = {
        {"every word a prefix", QStringLiteral("Tower 3"), PropertySearchType::all,
            {"B1", "F1", "F2", "R1", "R2"}},
        {"a prefix alone", QStringLiteral("tow"), PropertySearchType::propertyName, {"B1"}},
        {"case and punctuation do not matter", QStringLiteral("  TOWER, 3! "),
            PropertySearchType::propertyName, {"B1"}},
        {"quotes and operators stay text", QStringLiteral("tower\" OR * NEAR("), PropertySearchType::all, {}},
        {"no word at all finds nothing", QStringLiteral("%%"), PropertySearchType::all, {}},
        {"numbers match on their text", QStringLiteral("2"), PropertySearchType::propertyArea, {"R1", "R2"}},
        {"a typed percent sign is no wildcard", QStringLiteral("%"), PropertySearchType::propertyArea, {}},
        {"a typed underscore is no wildcard", QStringLiteral("2_"), PropertySearchType::propertyArea, {}},
        {"bedrooms through the rollup", QStringLiteral("5"), PropertySearchType::bedroomCount,
            {"B1", "F1", "S1"}},
    };
    for (const Case &c : cases) {
        pms::PropertyPageRequest request = pageRequest(catalogueOwner);
        request.searchQuery = c.search;
        request.searchType = c.type;
        // Only membership is checked here, so expected lists must be written in sorted order.
        EXPECT_EQ(sorted(allPropertyIds(request)), c.expected) << c.name;
    }
}

TEST_F(PropertyPageTest, FiltersNarrowTheWholeWorkspace)
{
    buildPortfolio();
    setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("R2"),
        QStringLiteral("is_publicly_listed"), qint64(1));
    // One lease on R1 and none on R2 leaves F1, B1 and S1 with fewer leases than rooms, which
    // makes them partly occupied.
    addTenant(catalogueOwner, QStringLiteral("T1"), QStringLiteral("R1"));
    addContract(catalogueOwner, QStringLiteral("C1"), QStringLiteral("T1"), QStringLiteral("R1"),
        QStringLiteral("2024-01-01T00:00:00.000000"), std::nullopt);
    settle();

    struct Case {
        const char *name;
        // Changes the filter of a fresh request in place, so no case inherits a setting from the
        // one before.
        std::function<void(pms::PropertyReadFilter &)> set;
        QStringList expected;
    };
    // A minimum of 3 keeps R2 with exactly 3 and the three sums of 5, but drops R1 with 2. The
    // status rentedSp takes in the partly occupied properties as well as the leased room R1.
    const Case cases[] = {
        {"rooms only", [](pms::PropertyReadFilter &f) { f.propertyTypes = {QStringLiteral("room")}; },
            {"R1", "R2"}},
        {"two bedrooms up, no upper bound", [](pms::PropertyReadFilter &f) { f.bedroomMin = 3; },
            {"B1", "F1", "R2", "S1"}},
        {"two to four bedrooms",
            [](pms::PropertyReadFilter &f) {
                // Both bounds apply to the rolled-up number: the rooms with 2 and 3 pass, while
                // F1, B1 and S1 with 5 are above the limit.
                f.bedroomMin = 2;
                f.bedroomMax = 4;
            },
            {"R1", "R2"}},
        {"listed", [](pms::PropertyReadFilter &f) { f.isPubliclyListed = true; }, {"R2"}},
        {"rented or partly occupied",
            [](pms::PropertyReadFilter &f) { f.occupancyStatus = {QStringLiteral("rentedSp")}; },
            {"B1", "F1", "R1", "S1"}},
        {"partly occupied: leases fewer than the rooms below",
            [](pms::PropertyReadFilter &f) { f.occupancyStatus = {QStringLiteral("partiallyOccupied")}; },
            {"B1", "F1", "S1"}},
    };
    for (const Case &c : cases) {
        pms::PropertyPageRequest request = pageRequest(catalogueOwner);
        c.set(request.filter);
        // A filter has to turn the request into a global search. Otherwise, with no parent set,
        // only the top level would be read and the rooms could not appear.
        ASSERT_TRUE(request.isGlobalSearch()) << c.name;
        EXPECT_EQ(sorted(allPropertyIds(request)), c.expected) << c.name;
    }
}

TEST_F(PropertyPageTest, PagingReturnsEveryRowOnceWhateverThePageSizeAndTies)
{
    // Many equal names and numbers: only the id tells rows apart.
    QRandomGenerator random(20261216);
    // The names differ in case, in digits and in word order, and with 430 rows over six names many
    // ties are certain.
    const QStringList names {QStringLiteral("Block"), QStringLiteral("Block 2"), QStringLiteral("2 Block"),
        QStringLiteral("block"), QStringLiteral("Annex 10"), QStringLiteral("Annex 9")};
    const QStringList types {QStringLiteral("site"), QStringLiteral("building"), QStringLiteral("floor"),
        QStringLiteral("room"), QStringLiteral("garage")};
    QStringList expected;
    for (int i = 0; i < 430; ++i) {
        // The index at the end keeps ids unique even when the same number is drawn twice, and the
        // drawn part keeps id order apart from insertion order. Drawing 42 at i = 7 gives
        // "p-000042-7".
        const QString id = QStringLiteral("p-%1").arg(random.bounded(100000), 6, 10, QLatin1Char('0'))
            + QStringLiteral("-%1").arg(i);
        // No parent is passed, so every row is at the top level whatever its type, and a request
        // without a scope or filter reaches them all.
        addProperty(
            catalogueOwner, id, names[random.bounded(names.size())], types[random.bounded(types.size())]);
        expected << id;
    }
    settle();
    expected.sort();

    // The sizes cover different endings for 430 rows: 10 fills its 43rd page exactly, 33 leaves a
    // single row for a 14th page, and 250 is above the page limit.
    for (const int size : {1, 7, 10, 33, 60, 200, 250}) {
        pms::PropertyPageRequest request = pageRequest(catalogueOwner);
        request.pageSize = size;
        const QStringList ids = allPropertyIds(request);
        EXPECT_EQ(sorted(ids), expected) << "page size " << size;
        // A row returned by two pages would make the set smaller than the list.
        EXPECT_EQ(std::set<QString>(ids.begin(), ids.end()).size(), size_t(ids.size()))
            << "page size " << size;
        const auto first = runTask(m_repository->getPropertyPage(request));
        // A page holds at most 200 rows: asking for 250 gives 200. As 430 rows exist, each of
        // these sizes leaves more to read after the first page.
        EXPECT_EQ(first.items.size(), size_t(std::min(size, 200))) << "page size " << size;
        EXPECT_TRUE(first.hasMore);
    }

    // The same walk through a global filter, which reads every level.
    pms::PropertyPageRequest filtered = pageRequest(catalogueOwner);
    // The bound is there to make the request global. Rows added without a bedroom count pass it,
    // so the full list is still expected.
    filtered.filter.bedroomMax = 5;
    // 33 pages of 13 rows make 429, which leaves one row for the last page.
    filtered.pageSize = 13;
    EXPECT_EQ(sorted(allPropertyIds(filtered)), expected);
}

TEST_F(PropertyPageTest, APageOfSixtyOverSixtyOneRows)
{
    // Ids are padded to two digits but names are not: s09 is "Site 9" and s10 is "Site 10".
    for (int i = 0; i < 61; ++i)
        addProperty(catalogueOwner, QStringLiteral("s%1").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("Site %1").arg(i), QStringLiteral("site"));
    settle();
    // The page size is left alone here; the 60 rows below are the default.
    const pms::PropertyPageRequest request = pageRequest(catalogueOwner);
    const auto first = runTask(m_repository->getPropertyPage(request));
    ASSERT_EQ(first.items.size(), 60u);
    EXPECT_TRUE(first.hasMore);
    ASSERT_TRUE(first.nextCursor);
    // The cursor is that of the last row returned, not of the first row left out, so the next page
    // has to start strictly after it.
    EXPECT_EQ(*first.nextCursor, first.items.back().cursor());
    const auto second = runTask(m_repository->getPropertyPage(request, first.nextCursor));
    // The last row is "Site 60", which shows that numbers in names sort by value. In plain text
    // order "Site 9" would come last.
    EXPECT_EQ(catalogueIds(second), QStringList {"s60"});
    EXPECT_FALSE(second.hasMore);
    EXPECT_FALSE(second.nextCursor);
    // A last page exactly full has nothing after it.
    pms::PropertyPageRequest whole = request;
    // All 61 rows fit. Whether more follow must depend on a further row existing, not on the page
    // being full.
    whole.pageSize = 61;
    const auto full = runTask(m_repository->getPropertyPage(whole));
    EXPECT_EQ(full.items.size(), 61u);
    EXPECT_FALSE(full.hasMore);
    EXPECT_FALSE(full.nextCursor);
    EXPECT_EQ((pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>::empty()),
        (pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor> {}));
}

TEST(PropertyCatalogueReadRow, DecodesStoredValuesTolerantly)
{
    // Each map holds just the columns under test, so the decoder also has to cope with the rest
    // being absent.
    const auto decode = [](pms::Row row) { return pms::PropertyCatalogueReadRow::fromMap(row); };

    // Seconds, milliseconds and microseconds of one instant.
    const core::DateTime instant = core::DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000LL);
    // The stamp carries no unit, so its size decides. All three values must land in November 2023;
    // reading one in the wrong unit would move it by a factor of a thousand.
    for (const qint64 stamp : {1'700'000'000LL, 1'700'000'000'000LL, 1'700'000'000'000'000LL}) {
        const auto row = decode({{QStringLiteral("property_updated_at"), stamp}});
        ASSERT_TRUE(row.property.updatedAt) << stamp;
        EXPECT_EQ(row.property.updatedAt->microsecondsSinceEpoch(), instant.microsecondsSinceEpoch());
        EXPECT_EQ(row.property.updatedAt->toUtc().year(), 2023);
        EXPECT_EQ(row.property.updatedAt->toUtc().month(), 11);
    }
    // Each unit's upper bound still belongs to it: 100,000,000,000 is seconds and
    // 100,000,000,000,000 milliseconds, both the same instant.
    for (const qint64 stamp : {100'000'000'000LL, 100'000'000'000'000LL}) {
        // 100,000,000,000 seconds times 1,000,000 and 100,000,000,000,000 milliseconds times 1,000
        // both give 100,000,000,000,000,000 microseconds.
        const auto row = decode({{QStringLiteral("property_updated_at"), stamp}});
        ASSERT_TRUE(row.property.updatedAt) << stamp;
        EXPECT_EQ(row.property.updatedAt->microsecondsSinceEpoch(), 100'000'000'000'000'000LL) << stamp;
    }
    EXPECT_FALSE(
        decode({{QStringLiteral("property_updated_at"), QStringLiteral("not a date")}}).property.updatedAt);

    // An empty JSON array is a list without entries, which differs from having no list. Among the
    // owners, the number and the bare string are skipped and the one object is kept.
    const auto lists = decode({{QStringLiteral("pictures_json"), QStringLiteral("[]")},
        {QStringLiteral("owners_json"), QStringLiteral("[{\"id\":\"o1\",\"name\":\"Almaz\"}, 3, \"x\"]")}});
    EXPECT_EQ(lists.property.propertyPictureUrls, QStringList {});
    ASSERT_TRUE(lists.property.owners);
    ASSERT_EQ(lists.property.owners->size(), 1u);
    EXPECT_EQ(lists.property.owners->front().name, QStringLiteral("Almaz"));
    // A JSON object, broken JSON and NULL leave the list unset instead of empty.
    for (const core::SqlValue &notAList : {core::SqlValue(QStringLiteral("{\"a\":1}")),
             core::SqlValue(QStringLiteral("[oops")), core::SqlValue(nullptr)})
        EXPECT_FALSE(decode({{QStringLiteral("pictures_json"), notAList}}).property.propertyPictureUrls);

    // A numeric id of 0 is a real id and becomes "0"; only the empty text further down counts as
    // missing.
    EXPECT_EQ(decode({{QStringLiteral("property_id"), qint64(0)}}).property.propertyId, QStringLiteral("0"));
    // A real read as text keeps every digit it has, and no more.
    for (const auto &[real, text] : std::initializer_list<std::pair<double, const char *>> {
             {1234567.5, "1234567.5"}, {0.1 + 0.2, "0.30000000000000004"}, {250.0, "250"}, {-0.5, "-0.5"},
             {123456789012.0, "123456789012"}}) {
        // 0.1 + 0.2 needs 17 digits to read back as the same double, while 250.0 drops its
        // fraction and 123456789012 must not turn into exponent form.
        EXPECT_EQ(pms::readText(real), QString::fromLatin1(text));
        EXPECT_EQ(decode({{QStringLiteral("property_address"), real}}).property.propertyAddress,
            QString::fromLatin1(text));
    }
    EXPECT_FALSE(decode({{QStringLiteral("property_id"), QString()}}).property.propertyId);
    // Spaces around a condition are dropped, but its letter case has to match, as the upper-case
    // variant below shows.
    EXPECT_EQ(decode({{QStringLiteral("property_condition"), QStringLiteral("  moveInReady ")}})
                  .property.propertyCondition,
        core::AssetCondition::moveInReady);
    EXPECT_FALSE(decode({{QStringLiteral("property_condition"), QStringLiteral("MOVEINREADY")}})
                     .property.propertyCondition);

    // An active contract id is enough to build a contract. The missing start date falls back to 1
    // January 1970 local time, and the bedroom text is trimmed before it is read as a number.
    const auto leased = decode({{QStringLiteral("active_contract_id"), QStringLiteral("c1")},
        {QStringLiteral("property_type"), QStringLiteral("Room")},
        {QStringLiteral("bedroom_count"), QStringLiteral(" 2.5 ")}});
    ASSERT_TRUE(leased.contract);
    EXPECT_EQ(leased.contract->propertyType, core::PropertyType::room);
    EXPECT_EQ(leased.contract->contractStartDate, core::DateTime::local(1970, 1, 1));
    EXPECT_EQ(leased.property.bedroomCount, 2.5);
    // The property type follows the opposite rule to the condition: "Room" matched despite its
    // capital, but a leading space leaves the type unset.
    EXPECT_FALSE(decode({{QStringLiteral("active_contract_id"), QStringLiteral("c1")},
                            {QStringLiteral("property_type"), QStringLiteral(" room")}})
                     .contract->propertyType);
    // The summary has to name some type, so a stored "garage" comes out as site.
    EXPECT_EQ(decode({{QStringLiteral("property_type"), QStringLiteral("garage")}}).summary().propertyType,
        core::PropertyType::site);

    // Without a rollup row a listed property counts itself, and not among its descendants.
    const auto listed = decode({{QStringLiteral("is_publicly_listed"), qint64(1)}});
    // The row's own listing is the whole subtree count here, and taking it away leaves 1 - 1 = 0
    // for the descendants.
    EXPECT_EQ(listed.subtreePublicListingCount, 1);
    EXPECT_EQ(listed.descendantPublicListingCount(), 0);
    // This row is not listed itself, so nothing is taken from the 3.
    EXPECT_EQ(
        decode({{QStringLiteral("subtree_public_listing_count"), qint64(3)}}).descendantPublicListingCount(),
        3);
    // Even an empty map gives a payment that can be read, with amount 0 and an empty id.
    EXPECT_EQ(decode({}).payment.paidAmount, 0.0);
    EXPECT_EQ(decode({}).payment.paymentId, QString());
}
