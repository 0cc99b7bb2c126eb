/*
 * Checks the tenant list against the store: status, lease and place of a row, search, filters,
 * paging and the export of the whole book. The tests write tenants and leases under one owner and
 * read them as the landlord or as a manager, who sees only what a grant on building B1 opens.
 * tenantIds walks a request page by page, handing each page's cursor to the next read, and the ids
 * it gathers show whether a tenant was lost, repeated or wrongly let in.
 */
#include "read_repository_fixture.h"

#include <QRandomGenerator>

#include <set>

using namespace readmodeltest;

namespace {

const QString tenantOwner = QStringLiteral("owner-1");
const QString tenantManager = QStringLiteral("manager-1");

} // namespace

class TenantPageTest : public ReadRepositoryTest {
protected:
    // An absent property, last name or business is written as SQL NULL, so that tests can tell a
    // missing value from a text; first name and phone are passed on as given.
    void addNamedTenant(const QString &id, const std::optional<QString> &property, const QString &first,
        const std::optional<QString> &last, const std::optional<QString> &business = std::nullopt,
        const QString &phone = QString())
    {
        insert(QStringLiteral("Tenant"),
            {{QStringLiteral("tenant_id"), id}, {QStringLiteral("user_id"), tenantOwner},
                {QStringLiteral("property_id"),
                    property ? core::SqlValue(*property) : core::SqlValue(nullptr)},
                {QStringLiteral("tenant_first_name"), first},
                {QStringLiteral("tenant_last_name"), last ? core::SqlValue(*last) : core::SqlValue(nullptr)},
                {QStringLiteral("business_name"),
                    business ? core::SqlValue(*business) : core::SqlValue(nullptr)},
                {QStringLiteral("tenant_phone"), phone}});
    }
    // Landlord and manager ask for the same owner's book; only the user id and the flag differ, so
    // a difference between their results comes from access.
    pms::TenantReadRequest tenantRequest(
        bool landlord = true, const QString &search = {}, int limit = 50) const
    {
        pms::TenantReadRequest request;
        request.ownerId = tenantOwner;
        request.userId = landlord ? tenantOwner : tenantManager;
        request.isLandlord = landlord;
        request.search = search;
        request.limit = limit;
        return request;
    }
    // Follows the cursors until a page says there is no more or brings none. The bound of 1000
    // pages ends the walk if a cursor fails to move on; with limit 1 it also caps how many tenants
    // can be read, so a larger data set needs a larger bound.
    QStringList tenantIds(const pms::TenantReadRequest &request)
    {
        QStringList ids;
        std::optional<pms::TenantPageCursor> after;
        for (int i = 0; i < 1000; ++i) {
            const auto page = runTask(m_repository->getTenantPage(request, after));
            // Page sizes are held between 1 and 150: a limit of 400 may give at most 150 rows, a
            // limit of 0 at most 1.
            EXPECT_LE(page.items.size(), size_t(std::max(1, std::min(request.limit, 150))));
            for (const pms::TenantManagementReadRow &row : page.items)
                ids << row.tenant.tenantId.value_or(QString());
            if (!page.hasMore || !page.nextCursor)
                break;
            after = page.nextCursor;
        }
        return ids;
    }
    // Site S1 > building B1 > room R1; site S2.
    void buildPlaces()
    {
        addProperty(tenantOwner, QStringLiteral("S1"), QStringLiteral("Bole Site"), QStringLiteral("site"));
        addProperty(tenantOwner, QStringLiteral("S2"), QStringLiteral("Piassa"), QStringLiteral("site"));
        addProperty(tenantOwner, QStringLiteral("B1"), QStringLiteral("Tower"), QStringLiteral("building"),
            QStringLiteral("S1"));
        addProperty(tenantOwner, QStringLiteral("R1"), QStringLiteral("Room 1"), QStringLiteral("room"),
            QStringLiteral("B1"));
    }
};

TEST_F(TenantPageTest, StatusContractAndPlaceFollowTheStore)
{
    buildPlaces();
    addNamedTenant(QStringLiteral("T1"), std::nullopt, QStringLiteral("Abebe"), QStringLiteral("Bekele"));
    // Both leases are open and T1 has no place of its own, so the later start decides: C-new of
    // 2024 wins over C-old of 2023 and puts the tenant in R1.
    addContract(tenantOwner, QStringLiteral("C-old"), QStringLiteral("T1"), QStringLiteral("S2"),
        QStringLiteral("2023-01-01T00:00:00.000000"), std::nullopt);
    addContract(tenantOwner, QStringLiteral("C-new"), QStringLiteral("T1"), QStringLiteral("R1"),
        QStringLiteral("2024-01-01T00:00:00.000000"), std::nullopt);
    // An open lease on a deleted property and no place of its own: inactive.
    addNamedTenant(QStringLiteral("T2"), std::nullopt, QStringLiteral("Chala"), QStringLiteral("Dinka"));
    addContract(tenantOwner, QStringLiteral("C-gone"), QStringLiteral("T2"), QStringLiteral("deleted"),
        QStringLiteral("2024-01-01T00:00:00.000000"), std::nullopt);
    addNamedTenant(
        QStringLiteral("T3"), QStringLiteral("S2"), QString(), std::nullopt, QStringLiteral("Cafe"));
    addNamedTenant(
        QStringLiteral("T4"), std::nullopt, QStringLiteral("Eden"), std::nullopt, QStringLiteral("Shop"));
    settle();
    grant(tenantManager, QStringLiteral("B1"));

    const auto page = runTask(m_repository->getTenantPage(tenantRequest()));
    ASSERT_EQ(page.items.size(), 4u);
    QHash<QString, pms::TenantManagementReadRow> byId;
    for (const pms::TenantManagementReadRow &row : page.items)
        byId.insert(row.tenant.tenantId.value_or(QString()), row);

    const pms::TenantManagementReadRow active = byId.value(QStringLiteral("T1"));
    // The ranks seen here are 0 for a tenant with an open lease on a known property, 1 for one
    // with only a place, and 2 for one with neither.
    EXPECT_EQ(active.statusRank, 0);
    ASSERT_TRUE(active.contract);
    EXPECT_EQ(active.contract->contractId, QStringLiteral("C-new"));
    EXPECT_EQ(active.contract->propertyType, core::PropertyType::room);
    QStringList chain;
    for (const properties::PropertyModel &model : active.hierarchy)
        chain << model.propertyName;
    EXPECT_EQ(chain, (QStringList {"Bole Site", "Tower", "Room 1"}));
    ASSERT_TRUE(active.property);
    EXPECT_EQ(active.property->propertyName, QStringLiteral("Room 1"));

    EXPECT_EQ(byId.value(QStringLiteral("T2")).statusRank, 2);
    EXPECT_FALSE(byId.value(QStringLiteral("T2")).property);
    EXPECT_EQ(byId.value(QStringLiteral("T3")).statusRank, 1);
    // No first name: no leading blank; no last name: two blanks between the others.
    EXPECT_EQ(byId.value(QStringLiteral("T3")).sortName, QStringLiteral("cafe"));
    // The first name is present but empty; an optional without a value would not equal an empty
    // string.
    EXPECT_EQ(byId.value(QStringLiteral("T3")).tenant.tenantFirstName, QString());
    EXPECT_EQ(byId.value(QStringLiteral("T4")).sortName, QStringLiteral("eden  shop"));

    struct Filter {
        std::optional<int> rank;
        QStringList expected;
    };
    for (const Filter &f : {Filter {0, {"T1"}}, Filter {1, {"T3"}}, Filter {2, {"T2", "T4"}}}) {
        pms::TenantReadRequest request = tenantRequest();
        request.statusRank = f.rank;
        EXPECT_EQ(tenantIds(request), f.expected) << *f.rank;
    }

    // A member sees the tenants placed under the grants, never those without a place.
    EXPECT_EQ(tenantIds(tenantRequest(false)), QStringList {"T1"});
    pms::TenantReadRequest nobody = tenantRequest(false);
    nobody.userId = QStringLiteral("nobody");
    EXPECT_TRUE(tenantIds(nobody).isEmpty());
}

TEST_F(TenantPageTest, SearchMatchesTypedCharactersLiterally)
{
    buildPlaces();
    // T1 and T2 differ by the percent sign: taken as a wildcard, 50% would find both. T3 and T4 do
    // the same for the underscore, where a_b would also match axb.
    addNamedTenant(
        QStringLiteral("T1"), QStringLiteral("R1"), QStringLiteral("Sale"), QStringLiteral("50% off"));
    addNamedTenant(QStringLiteral("T2"), std::nullopt, QStringLiteral("Sale"), QStringLiteral("50 off"));
    addNamedTenant(QStringLiteral("T3"), std::nullopt, QStringLiteral("a_b"), std::nullopt);
    addNamedTenant(QStringLiteral("T4"), std::nullopt, QStringLiteral("axb"), std::nullopt);
    addNamedTenant(QStringLiteral("T5"), std::nullopt, QStringLiteral("Wow!"), std::nullopt, std::nullopt,
        QStringLiteral("+251 911"));
    // A place not projected yet is found by its own name.
    exec(QStringLiteral("INSERT OR REPLACE INTO PmsReadMeta(meta_key, meta_value, updated_at) "
                        "VALUES ('suspend_projection', '1', '')"));
    // Both places and their tenants are written while the projection is suspended, and the flag is
    // gone again before settle and the reads.
    addProperty(tenantOwner, QStringLiteral("N1"), QStringLiteral("Kazanchis"), QStringLiteral("site"));
    addProperty(tenantOwner, QStringLiteral("N2"), QString(), QStringLiteral("site"));
    addNamedTenant(QStringLiteral("T6"), QStringLiteral("N1"), QStringLiteral("Zed"), std::nullopt);
    addNamedTenant(QStringLiteral("T7"), QStringLiteral("N2"), QStringLiteral("Zoe"), std::nullopt);
    exec(QStringLiteral("DELETE FROM PmsReadMeta WHERE meta_key = 'suspend_projection'"));
    settle();

    struct Case {
        QString search;
        QStringList expected;
    };
    // T1 is placed in R1, so finding it by tower shows that names of ancestors are searched; KAZAN
    // shows that case doesn't matter, and a search of blanks filters nothing out.
    const Case cases[] = {
        {QStringLiteral("50%"), {"T1"}},
        {QStringLiteral("a_b"), {"T3"}},
        {QStringLiteral("w!"), {"T5"}},
        {QStringLiteral("911"), {"T5"}},
        {QStringLiteral("tower"), {"T1"}},
        {QStringLiteral("KAZAN"), {"T6"}},
        {QStringLiteral("   "), {"T1", "T2", "T3", "T4", "T5", "T6", "T7"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sorted(tenantIds(tenantRequest(true, c.search))), c.expected) << c.search.toStdString();

    const auto unnamed = runTask(m_repository->getTenantPage(tenantRequest(true, QStringLiteral("zoe"))));
    ASSERT_EQ(unnamed.items.size(), 1u);
    ASSERT_TRUE(unnamed.items.front().property);
    // The unprojected place keeps the store's name; an empty one reads "Unknown".
    EXPECT_EQ(unnamed.items.front().property->propertyId, QStringLiteral("N2"));
}

TEST_F(TenantPageTest, PagingReturnsEveryTenantOnceWhateverTheLimitAndTies)
{
    QRandomGenerator random(1815);
    // Few first names, two of them differing in case alone, make many equal sort names, so paging
    // has to tell tied tenants apart by something else.
    const QStringList firsts {
        QStringLiteral("Abebe"), QStringLiteral("abebe"), QString(), QStringLiteral("Sara")};
    QStringList expected;
    for (int i = 0; i < 340; ++i) {
        // The running number keeps ids unique when the random part repeats, and the random part in
        // front keeps their order apart from the order of insertion, as t417-0 followed by t035-1
        // would.
        const QString id = QStringLiteral("t%1-%2").arg(random.bounded(1000), 3, 10, QLatin1Char('0')).arg(i);
        addNamedTenant(id, std::nullopt, firsts[random.bounded(firsts.size())],
            random.bounded(2) ? std::optional<QString>(QStringLiteral("Kebede")) : std::nullopt);
        expected << id;
    }
    expected.sort();
    // The limits reach up to and past the cap of 150. For 340 tenants, 149 gives pages of 149, 149
    // and 42, while 150 and 400 both give 150, 150 and 40; limit 1 needs 340 reads, within the
    // bound of tenantIds.
    for (const int limit : {1, 10, 20, 50, 149, 150, 400}) {
        const QStringList ids = tenantIds(tenantRequest(true, {}, limit));
        EXPECT_EQ(sorted(ids), expected) << "limit " << limit;
        EXPECT_EQ(std::set<QString>(ids.begin(), ids.end()).size(), size_t(ids.size())) << "limit " << limit;
    }
    const auto first = runTask(m_repository->getTenantPage(tenantRequest(true, {}, 400)));
    EXPECT_EQ(first.items.size(), 150u);
    EXPECT_TRUE(first.hasMore);
}

// The export's whole book is the list's pages end to end: the same tenants, fields and order, for a
// landlord and for a team member who sees only the tenants of the places granted.
TEST_F(TenantPageTest, TheWholeBookIsEveryPageInTheListsOrder)
{
    buildPlaces();
    QRandomGenerator random(73);
    const QStringList firsts {
        QStringLiteral("Abebe"), QStringLiteral("abebe"), QString(), QStringLiteral("Sara")};
    const QStringList places {
        QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("B1"), QStringLiteral("R1")};
    for (int i = 0; i < 420; ++i) {
        const QString id = QStringLiteral("t%1-%2").arg(random.bounded(1000), 3, 10, QLatin1Char('0')).arg(i);
        // Kind 1 gives the tenant a place, kind 2 a lease without a place, and 0 and 3 neither, so
        // a member's list has to draw on both sources and leave out the rest.
        const int kind = random.bounded(4);
        addNamedTenant(id,
            kind == 1 ? std::optional<QString>(places[random.bounded(places.size())]) : std::nullopt,
            firsts[random.bounded(firsts.size())],
            random.bounded(2) ? std::optional<QString>(QStringLiteral("Kebede")) : std::nullopt,
            random.bounded(3) == 0 ? std::optional<QString>(QStringLiteral("Shop %1").arg(i % 7))
                                   : std::nullopt,
            QStringLiteral("0911%1").arg(i));
        if (kind == 2)
            addContract(tenantOwner, QStringLiteral("C-") + id, id, places[random.bounded(places.size())],
                QStringLiteral("2024-01-01T00:00:00.000000"), std::nullopt);
    }
    // A tenant of another owner must stay out of the landlord's book, which the count of 420
    // confirms at the end.
    insert(QStringLiteral("Tenant"),
        {{QStringLiteral("tenant_id"), QStringLiteral("elsewhere")},
            {QStringLiteral("user_id"), QStringLiteral("owner-2")},
            {QStringLiteral("tenant_first_name"), QStringLiteral("Abebe")}});
    settle();
    grant(tenantManager, QStringLiteral("B1"));

    // The search for shop narrows the book through the business name, which about a third of the
    // tenants have.
    for (const pms::TenantReadRequest &request : {tenantRequest(true, {}, 150), tenantRequest(false, {}, 150),
             tenantRequest(true, QStringLiteral("shop"), 150)}) {
        // Naming the base class in the call bypasses virtual dispatch: it runs the version of
        // TenantListQuery, and the result of the plain call below must equal it row by row and in
        // order.
        const std::vector<lease::TenantModel> paged
            = runTask(m_repository->lease::TenantListQuery::getAllTenants(request));
        const std::vector<lease::TenantModel> whole = runTask(m_repository->getAllTenants(request));
        EXPECT_EQ(whole, paged) << "landlord " << request.isLandlord << ", search "
                                << request.search.toStdString();
        // Guards against two empty books passing as equal.
        EXPECT_FALSE(whole.empty());
        if (request.isLandlord && request.search.isEmpty()) {
            EXPECT_EQ(whole.size(), 420u);
        }
    }
}
