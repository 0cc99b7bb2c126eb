/*
 * Checks the repository's lookups by id, for editing, up a hierarchy and for counts, as an owner
 * and as a member limited by grants. Most expectations rest on one portfolio that buildPortfolio()
 * writes through the fixture and settles before anything is read. Two tests then set a
 * suspend_projection row around later writes, so that the store holds properties the projected
 * tables lack. The member's single grant on B1 runs through the tests: it opens B1 and what lies
 * below it, but neither its parent S1 nor its sibling B2.
 */
#include "read_repository_fixture.h"

using namespace readmodeltest;

namespace {

const QString lookupOwner = QStringLiteral("owner-1");
const QString lookupManager = QStringLiteral("manager-1");

QStringList lookupChainNames(const pms::PropertyHierarchies &hierarchies, const QString &id)
{
    for (const auto &entry : hierarchies) {
        if (entry.first != id)
            continue;
        QStringList names;
        for (const properties::PropertyModel &model : entry.second)
            names << model.propertyName;
        return names;
    }
    return {QStringLiteral("<none>")};
}

} // namespace

class PropertyLookupTest : public ReadRepositoryTest {
protected:
    // Site S1 > building B1 (3 floors of 4 rooms) and building B2; site S2.
    void buildPortfolio()
    {
        addProperty(lookupOwner, QStringLiteral("S1"), QStringLiteral("Site 1"), QStringLiteral("site"));
        addProperty(lookupOwner, QStringLiteral("S2"), QStringLiteral("Site 2"), QStringLiteral("site"));
        addProperty(lookupOwner, QStringLiteral("B1"), QStringLiteral("Tower"), QStringLiteral("building"),
            QStringLiteral("S1"));
        addProperty(lookupOwner, QStringLiteral("B2"), QStringLiteral("Annex"), QStringLiteral("building"),
            QStringLiteral("S1"));
        // Ids carry the position: f = 2 and r = 3 give room R23 below F2. Three floors of four
        // rooms make the 12 rooms expected by the counts.
        for (int f = 1; f <= 3; ++f) {
            const QString floor = QStringLiteral("F%1").arg(f);
            addProperty(lookupOwner, floor, QStringLiteral("Floor %1").arg(f), QStringLiteral("floor"),
                QStringLiteral("B1"));
            for (int r = 1; r <= 4; ++r)
                addProperty(lookupOwner, QStringLiteral("R%1%2").arg(f).arg(r),
                    QStringLiteral("Room %1%2").arg(f).arg(r), QStringLiteral("room"), floor);
        }
        // The three tenants separate the counts: T1 lives below B1, T2 directly on B2, and T3 on
        // no property, so B1 counts one tenant and the whole portfolio two.
        addTenant(lookupOwner, QStringLiteral("T1"), QStringLiteral("R11"));
        addTenant(lookupOwner, QStringLiteral("T2"), QStringLiteral("B2"));
        addTenant(lookupOwner, QStringLiteral("T3"), std::nullopt);
        grant(lookupManager, QStringLiteral("B1"));
        settle();
    }
};

TEST_F(PropertyLookupTest, LookupsHonourTheGrantsAndTheStore)
{
    buildPortfolio();
    EXPECT_TRUE(runTask(m_repository->getPropertyById(true, lookupOwner, QStringLiteral("B2"), lookupOwner)));
    EXPECT_FALSE(
        runTask(m_repository->getPropertyById(false, lookupOwner, QStringLiteral("B2"), lookupManager)));
    // R23 lies two levels below the grant, so access has to reach it through F2 and B1.
    const auto room
        = runTask(m_repository->getPropertyById(false, lookupOwner, QStringLiteral("R23"), lookupManager));
    ASSERT_TRUE(room);
    EXPECT_EQ(room->property.propertyName, QStringLiteral("Room 23"));

    // The editor reads the store, so a property under a grant is editable before it is projected.
    exec(QStringLiteral("INSERT OR REPLACE INTO PmsReadMeta(meta_key, meta_value, updated_at) "
                        "VALUES ('suspend_projection', '1', '')"));
    // This write must stay between the insert and the delete of the marker row. F1 lies below B1,
    // so the manager's grant has to cover the new room through its parent links.
    addProperty(lookupOwner, QStringLiteral("R99"), QStringLiteral("New room"), QStringLiteral("room"),
        QStringLiteral("F1"));
    exec(QStringLiteral("DELETE FROM PmsReadMeta WHERE meta_key = 'suspend_projection'"));
    const auto fresh
        = runTask(m_repository->getPropertyForEdit(false, lookupOwner, QStringLiteral("R99"), lookupManager));
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->propertyType, QStringLiteral("room"));
    // Grants run downwards only: holding B1 does not open its parent S1.
    EXPECT_FALSE(
        runTask(m_repository->getPropertyForEdit(false, lookupOwner, QStringLiteral("S1"), lookupManager)));
    // The landlord flag alone is not enough; with an empty user id the lookup finds nothing.
    EXPECT_FALSE(
        runTask(m_repository->getPropertyForEdit(true, lookupOwner, QStringLiteral("S1"), QString())));

    struct Listed {
        core::SqlValue stored;
        bool listed;
    };
    // There is no settle() between write and read, as the editor has to see each stored value at
    // once. NULL reads as not listed, the same as 0.
    for (const Listed &c : {Listed {qint64(1), true}, Listed {qint64(0), false}, Listed {nullptr, false}}) {
        setColumn(QStringLiteral("Property"), QStringLiteral("property_id"), QStringLiteral("S2"),
            QStringLiteral("is_publicly_listed"), c.stored);
        const auto model
            = runTask(m_repository->getPropertyForEdit(true, lookupOwner, QStringLiteral("S2"), lookupOwner));
        ASSERT_TRUE(model);
        EXPECT_EQ(model->isPubliclyListed, c.listed);
    }
}

TEST_F(PropertyLookupTest, HierarchiesRunFromTheRootAlsoBeforeTheClosureKnowsAProperty)
{
    buildPortfolio();
    exec(QStringLiteral("INSERT OR REPLACE INTO PmsReadMeta(meta_key, meta_value, updated_at) "
                        "VALUES ('suspend_projection', '1', '')"));
    addProperty(lookupOwner, QStringLiteral("R99"), QStringLiteral("New room"), QStringLiteral("room"),
        QStringLiteral("F2"));
    // A parent loop in the store ends at the depth bound.
    addProperty(lookupOwner, QStringLiteral("L1"), QStringLiteral("Loop 1"), QStringLiteral("site"),
        QStringLiteral("L2"));
    // L1 and L2 now name each other as parent, so following the links from either one reaches no
    // root.
    addProperty(lookupOwner, QStringLiteral("L2"), QStringLiteral("Loop 2"), QStringLiteral("site"),
        QStringLiteral("L1"));
    exec(QStringLiteral("DELETE FROM PmsReadMeta WHERE meta_key = 'suspend_projection'"));
    // Guards the setup: if the closure already knew these ids, the chains below would not show
    // that the parent links are followed.
    ASSERT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyClosure WHERE descendant_id IN ('L1', 'R99')")),
        0);

    // The request mixes in an empty id, R12 twice and an id that does not exist; none of these may
    // disturb the other chains.
    const pms::PropertyHierarchies chains = runTask(m_repository->getPropertyHierarchies(lookupOwner,
        {QStringLiteral("R12"), QString(), QStringLiteral("S1"), QStringLiteral("R99"), QStringLiteral("R12"),
            QStringLiteral("gone"), QStringLiteral("L1")},
        true));
    EXPECT_EQ(lookupChainNames(chains, QStringLiteral("R12")),
        (QStringList {"Site 1", "Tower", "Floor 1", "Room 12"}));
    EXPECT_EQ(lookupChainNames(chains, QStringLiteral("S1")), QStringList {"Site 1"});
    EXPECT_EQ(lookupChainNames(chains, QStringLiteral("R99")),
        (QStringList {"Site 1", "Tower", "Floor 2", "New room"}));
    EXPECT_EQ(lookupChainNames(chains, QStringLiteral("gone")), QStringList {"<none>"});
    // The walk alternates between L1 and L2 until it is cut off: 65 names, which is the start and
    // 64 parent steps.
    EXPECT_EQ(lookupChainNames(chains, QStringLiteral("L1")).size(), 65);
    // Seven ids go in and four chains come out: the empty id, the second R12 and "gone" add no
    // entry.
    EXPECT_EQ(chains.size(), 4u);
    EXPECT_TRUE(runTask(m_repository->getPropertyHierarchies(lookupOwner, {QString(), QString()})).empty());
}

TEST_F(PropertyLookupTest, SummaryAndTotalsCountWhatTheUserMaySee)
{
    buildPortfolio();
    const auto summary = runTask(m_repository->getPropertySummary(true, lookupOwner, QStringLiteral("S1"),
        QStringLiteral("B1"), core::PropertyType::building, lookupOwner));
    EXPECT_EQ(summary.propertyCounts.value(QStringLiteral("floors")), 3);
    EXPECT_EQ(summary.propertyCounts.value(QStringLiteral("rooms")), 12);
    // Only T1 counts here; T2 sits on the sibling B2.
    EXPECT_EQ(summary.propertyCounts.value(QStringLiteral("tenants")), 1);
    EXPECT_EQ(summary.parentId, QStringLiteral("S1"));

    // A member reads no counts of a property outside the grants.
    const auto hidden = runTask(m_repository->getPropertySummary(
        false, lookupOwner, std::nullopt, QStringLiteral("S1"), core::PropertyType::site, lookupManager));
    // value() also gives 0 for a missing key, so this holds whether the count is zero or left out.
    // B1 is granted, yet it is not counted through S1.
    EXPECT_EQ(hidden.propertyCounts.value(QStringLiteral("buildings")), 0);
    EXPECT_EQ(hidden.propertyCounts.value(QStringLiteral("rooms")), 0);
    const auto granted = runTask(m_repository->getPropertySummary(false, lookupOwner, QStringLiteral("S1"),
        QStringLiteral("B1"), core::PropertyType::building, lookupManager));
    EXPECT_EQ(granted.propertyCounts.value(QStringLiteral("rooms")), 12);
    // A room has nothing below it and does not count itself, hence 0 rooms for R11.
    const auto none = runTask(m_repository->getPropertySummary(true, lookupOwner, QStringLiteral("F1"),
        QStringLiteral("R11"), core::PropertyType::room, lookupOwner));
    EXPECT_EQ(none.propertyCounts.value(QStringLiteral("rooms")), 0);
    EXPECT_EQ(none.propertyType, core::PropertyType::room);

    // The values run sites, buildings, floors, rooms, tenants. The manager gets no site, and only
    // the tenant below B1.
    EXPECT_EQ(runTask(m_repository->getPortfolioTotals(false, lookupOwner, lookupManager)),
        (properties::PortfolioTotals {0, 1, 3, 12, 1}));
    // T3 has no property and stays out of the owner's total as well: three tenants are stored, two
    // are counted.
    EXPECT_EQ(runTask(m_repository->getPortfolioTotals(true, lookupOwner, lookupOwner)),
        (properties::PortfolioTotals {2, 2, 3, 12, 2}));
    EXPECT_EQ(runTask(m_repository->getPortfolioTotals(false, lookupOwner, QStringLiteral("nobody"))),
        (properties::PortfolioTotals {}));
}
