/*
 * Checks how building plans become property rows: first the expansion of a batch into members in
 * memory, then the writing of those members through the property repository. A batch turns its
 * plans into a parent-first list with temporary ids, and the repository swaps these for real ids
 * as it writes. The store tests compare tables or row counts from before and after a call, so a
 * creation has to land whole or not at all. Several of them inject failures or slip in work while
 * the event loop turns, and they set that up before the creation starts because it runs to its end
 * inside runTask.
 */
#include "features/properties/domain/bulk_building_plan.h"
#include "features/properties/domain/property_error.h"
#include "properties/property_fixture.h"
#include "support/commit_turn_watch.h"
#include "support/held_writes.h"

#include "core/sqlite_error.h"

#include <QTimer>

using namespace proptest;
using properties::BulkBuildingBatch;
using properties::BulkBuildingPlan;
using properties::Property;

namespace {

// Keeps the order of the member list, so a comparison of the result checks the sequence of floors
// or rooms as well as their names.
QStringList bulkNames(const std::vector<Property> &members, const QString &level)
{
    QStringList names;
    for (const Property &member : members) {
        if (member.propertyType == level)
            names << member.propertyName;
    }
    return names;
}

TEST(BulkBuildingBatch, ExpandsPlansIntoParentFirstMembersWithLevelAndRoomNames)
{
    // The two site names differ in case and outer spaces yet count as one site, which takes the
    // trimmed spelling of the first plan. The room lists run from the deepest basement upwards, so
    // {1, 1, 2, 1, 0} belongs to Basement 2, Basement 1, the ground floor, the 1st and the 2nd
    // floor. With 1 site, 2 buildings, 6 floors and 5 rooms the batch has 14 members.
    const BulkBuildingBatch batch(
        {BulkBuildingPlan(QStringLiteral(" Bole Site "), QStringLiteral("A"), 3, 2, {1, 1, 2, 1, 0}),
            BulkBuildingPlan(QStringLiteral("bole site"), QStringLiteral("B"), 1, 0, {0})});
    const std::vector<Property> members = batch.blueprints();
    EXPECT_EQ(qint64(members.size()), batch.total());
    EXPECT_EQ(batch.siteCount(), 1);
    EXPECT_EQ(members[0].propertyId.value_or(QString()), QStringLiteral("bulk-site-0"));
    EXPECT_EQ(members[0].propertyName, QStringLiteral("Bole Site"));
    // Five floors come from building A, and the last Ground Floor is the single one of building B.
    // Floor names may repeat across buildings.
    EXPECT_EQ(bulkNames(members, QStringLiteral("floor")),
        (QStringList {QStringLiteral("Basement 2"), QStringLiteral("Basement 1"),
            QStringLiteral("Ground Floor"), QStringLiteral("1st Floor"), QStringLiteral("2nd Floor"),
            QStringLiteral("Ground Floor")}));
    // A room name is the level followed by a two-digit number that starts at 1 again on each
    // level: B2 and 01 give B201, the ground floor gives 001 and 002, and the 1st floor gives 101.
    // The 2nd floor and building B ask for 0 rooms and add none.
    EXPECT_EQ(bulkNames(members, QStringLiteral("room")),
        (QStringList {QStringLiteral("B201"), QStringLiteral("B101"), QStringLiteral("001"),
            QStringLiteral("002"), QStringLiteral("101")}));
    // Collects the ids passed so far. A member whose parent is not yet in the set would break the
    // parent-first order, and the repository refuses such a list.
    QSet<QString> seen;
    for (const Property &member : members) {
        if (member.parentId) {
            EXPECT_TRUE(seen.contains(*member.parentId)) << member.propertyName.toStdString();
        }
        seen.insert(member.propertyId.value_or(QString()));
    }
    EXPECT_EQ(members[1].parentId.value_or(QString()), QStringLiteral("bulk-site-0"));
    // The expansion goes depth first: site, building, its first floor, then that floor's first
    // room at index 3. The building and floor parts of the id count from 0, while the room part
    // counts from 1.
    EXPECT_EQ(members[3].propertyId.value_or(QString()), QStringLiteral("bulk-room-0-0-1"));
}

TEST(BulkBuildingBatch, NamesTheFirstBrokenLimit)
{
    const auto plan = [](QString name, int floors, int basements, QList<int> rooms,
                          std::optional<QString> site = std::nullopt) {
        return BulkBuildingPlan(std::move(site), std::move(name), floors, basements, std::move(rooms));
    };
    // Eleven plans, one above the largest accepted number. Their names 0 to 10 all differ, so a
    // name clash cannot be what is reported.
    QList<BulkBuildingPlan> eleven;
    for (int i = 0; i < 11; ++i)
        eleven << plan(QString::number(i), 1, 0, {1});
    // A key of nullopt stands for a batch that passes validation.
    struct Case {
        const char *name;
        BulkBuildingBatch batch;
        std::optional<QString> key;
    };
    // The room lists for 21 floors and 6 basements are as long as their level counts, so a wrong
    // list length is not the cause there. The short list is the opposite: 2 floors are within the
    // limit, but just one room count is given. Names are compared within a site after trimming and
    // without regard to case, so " tower" in "s" clashes with "Tower" in "S", while S1 and S2 may
    // both have a Tower. The ten copies in the last case have no site and clash with one another.
    const std::vector<Case> cases {
        {"no plan", BulkBuildingBatch({}), QStringLiteral("bulkBuildingLimit")},
        {"eleven plans", BulkBuildingBatch(eleven), QStringLiteral("bulkBuildingLimit")},
        {"a blank name", BulkBuildingBatch({plan(QStringLiteral("  "), 1, 0, {1})}),
            QStringLiteral("propertyNameRequired")},
        {"21 floors", BulkBuildingBatch({plan(QStringLiteral("A"), 21, 0, QList<int>(21, 1))}),
            QStringLiteral("bulkInvalidCounts")},
        {"6 basements", BulkBuildingBatch({plan(QStringLiteral("A"), 0, 6, QList<int>(6, 1))}),
            QStringLiteral("bulkInvalidCounts")},
        {"51 rooms", BulkBuildingBatch({plan(QStringLiteral("A"), 1, 0, {51})}),
            QStringLiteral("bulkInvalidCounts")},
        {"a short room list", BulkBuildingBatch({plan(QStringLiteral("A"), 2, 0, {1})}),
            QStringLiteral("bulkInvalidCounts")},
        {"names equal but for case in one site",
            BulkBuildingBatch({plan(QStringLiteral("Tower"), 1, 0, {1}, QStringLiteral("S")),
                plan(QStringLiteral(" tower"), 1, 0, {1}, QStringLiteral("s"))}),
            QStringLiteral("setupUniqueNames")},
        {"the same name in two sites",
            BulkBuildingBatch({plan(QStringLiteral("Tower"), 1, 0, {1}, QStringLiteral("S1")),
                plan(QStringLiteral("Tower"), 1, 0, {1}, QStringLiteral("S2"))}),
            std::nullopt},
        {"the largest batch",
            BulkBuildingBatch(
                QList<BulkBuildingPlan>(10, plan(QStringLiteral("A"), 20, 5, QList<int>(25, 50)))),
            QStringLiteral("setupUniqueNames")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.batch.validationKey(), c.key);
        // An invalid batch must not expand: blueprints() throws the same key that validationKey()
        // returns, behind the prefix "Bad state: ". ADD_FAILURE catches the case where it returns
        // normally.
        if (c.key) {
            try {
                (void)c.batch.blueprints();
                ADD_FAILURE() << "no error";
            } catch (const properties::PropertyError &error) {
                EXPECT_EQ(error.message(), QStringLiteral("Bad state: ") + *c.key);
            }
        }
    }
    // With a parent id for the whole batch, the site named in the plan is not created. The first
    // member is then placed straight under site-1 instead of under a new site.
    const BulkBuildingBatch underParent(
        {plan(QStringLiteral("A"), 1, 0, {1}, QStringLiteral("S"))}, QStringLiteral("site-1"));
    EXPECT_EQ(underParent.siteCount(), 0);
    EXPECT_EQ(underParent.blueprints().front().parentId.value_or(QString()), QStringLiteral("site-1"));
}

class PropertyBulkCreationTest : public PropertyStoreTest {
protected:
    // Builds a member by hand, so that a test can pass lists that a batch would not produce, such
    // as repeated ids or members without an id.
    static Property bulkMember(
        const QString &id, const QString &name, const QString &level, std::optional<QString> parent)
    {
        Property property;
        property.propertyId = id;
        property.propertyName = name;
        property.propertyType = level;
        property.parentId = std::move(parent);
        return property;
    }
};

TEST_F(PropertyBulkCreationTest, WritesEveryMemberWithRealIdsAndParents)
{
    auto repo = repository();
    // One basement with 1 room, a ground floor with 2 and a 1st floor with none give 8 members:
    // site, building, 3 floors and 3 rooms. Their names all differ, which the lookup by name below
    // depends on.
    const BulkBuildingBatch batch(
        {BulkBuildingPlan(QStringLiteral("Site"), QStringLiteral("A"), 2, 1, {1, 2, 0})});
    ASSERT_TRUE(runTask(repo.bulkCreateProperties(landlord(owner()), batch.blueprints())).has_value());
    const auto rows = storedProperties();
    ASSERT_EQ(qint64(rows.size()), batch.total());
    QHash<QString, store::Property> byName;
    // In ascending order of the members, so that they sit side by side in the indexes.
    QStringList ids;
    for (const store::Property &row : rows)
        ids << row.propertyId.value_or(QString());
    EXPECT_TRUE(std::ranges::is_sorted(ids));
    for (const store::Property &row : rows) {
        // The temporary ids serve to link the members within the list and must not reach the
        // store.
        EXPECT_FALSE(row.propertyId.value_or(QString()).startsWith(QStringLiteral("bulk-")));
        EXPECT_EQ(row.userId.value_or(QString()), owner());
        byName.insert(row.propertyName, row);
    }
    EXPECT_EQ(byName[QStringLiteral("001")].parentId, byName[QStringLiteral("Ground Floor")].propertyId);
    EXPECT_EQ(byName[QStringLiteral("Basement 1")].parentId, byName[QStringLiteral("A")].propertyId);
    // The read side is asked once more for the rows of this owner with all 8 members, and the
    // store's queue holds one entry for each row written.
    EXPECT_EQ(m_fakeReadSide.calls.last(), QStringLiteral("rows owner-1 %1").arg(rows.size()));
    EXPECT_EQ(m_store->queue().count(), qint64(rows.size()));

    // Members without temporary ids name their floor by the building id and the floor's name; a
    // reference to an existing property stays as it is.
    const QString building = byName[QStringLiteral("A")].propertyId.value_or(QString());
    // The floor has no id, so room 301 refers to it as the building's id, an underscore and the
    // floor's name. The floor stands before the room because a parent has to come earlier in the
    // list here too. Room 102 points at the real id of the 1st Floor stored by the first creation.
    const std::vector<Property> byKey {
        bulkMember(QString(), QStringLiteral("3rd Floor"), QStringLiteral("floor"), building),
        bulkMember(QString(), QStringLiteral("301"), QStringLiteral("room"),
            building + QStringLiteral("_3rd Floor")),
        bulkMember(QString(), QStringLiteral("102"), QStringLiteral("room"),
            byName[QStringLiteral("1st Floor")].propertyId)};
    ASSERT_TRUE(runTask(repo.bulkCreateProperties(landlord(owner()), byKey)).has_value());
    for (const store::Property &row : storedProperties())
        byName.insert(row.propertyName, row);
    EXPECT_EQ(byName[QStringLiteral("301")].parentId, byName[QStringLiteral("3rd Floor")].propertyId);
    EXPECT_EQ(byName[QStringLiteral("102")].parentId, byName[QStringLiteral("1st Floor")].propertyId);
}

TEST_F(PropertyBulkCreationTest, RefusesBadListsAndForeignParentsBeforeWriting)
{
    // A site that exists but belongs to owner-2. For owner-1 it has to look like a missing parent,
    // and the error text says no more than that.
    addProperty(QStringLiteral("foreign"), QStringLiteral("site"), std::nullopt, QStringLiteral("owner-2"));
    auto repo = repository();
    struct Case {
        const char *name;
        std::vector<Property> members;
        QString text;
    };
    const std::vector<Case> cases {
        {"a parent that comes later",
            {bulkMember(QStringLiteral("bulk-floor-0-0"), QStringLiteral("F"), QStringLiteral("floor"),
                 QStringLiteral("bulk-building-0")),
                bulkMember(QStringLiteral("bulk-building-0"), QStringLiteral("B"), QStringLiteral("building"),
                    std::nullopt)},
            QStringLiteral("Bad state: Invalid or out-of-order bulk parent reference.")},
        {"a repeated id",
            {bulkMember(QStringLiteral("bulk-building-0"), QStringLiteral("B"), QStringLiteral("building"),
                 std::nullopt),
                bulkMember(QStringLiteral("bulk-building-0"), QStringLiteral("C"), QStringLiteral("building"),
                    std::nullopt)},
            QStringLiteral("Bad state: Duplicate bulk reference.")},
        {"another workspace's parent",
            {bulkMember(QStringLiteral("bulk-building-0"), QStringLiteral("B"), QStringLiteral("building"),
                QStringLiteral("foreign"))},
            QStringLiteral("Bad state: The selected parent no longer exists.")},
    };
    // Taken once for all cases. As no refused list may change a table, the same snapshot holds
    // after each of them.
    const auto before = allTables();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const core::Result<void> result = runTask(repo.bulkCreateProperties(landlord(owner()), c.members));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().customErrorMessage, c.text);
        expectSameTables(before);
    }
}

TEST_F(PropertyBulkCreationTest, AFailedWriteLeavesTheStoreAsItWasAndAFailedRefreshDoesNot)
{
    addProperty(QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt);
    grant(QStringLiteral("member-1"), QStringLiteral("site-1"));
    signInMember();
    auto repo = repository();
    // The parent is the site the member has been granted, so the batch has 4 members: a building,
    // a floor and 2 rooms.
    const BulkBuildingBatch batch(
        {BulkBuildingPlan(std::nullopt, QStringLiteral("A"), 1, 0, {2})}, QStringLiteral("site-1"));
    const core::User creator = member(QStringLiteral("member-1"), owner());
    const auto before = allTables();
    // Writes 1 and 4 are the first and the last of the 4 members, and likewise of their 4 access
    // grants. A failure on the fourth grant comes when the property rows are already written, so
    // they have to be rolled back with it.
    for (const auto &[table, n] : std::vector<std::pair<QString, int>> {{QStringLiteral("Property"), 1},
             {QStringLiteral("Property"), 4}, {QStringLiteral("UserPropertyAccess"), 1},
             {QStringLiteral("UserPropertyAccess"), 4}}) {
        SCOPED_TRACE(QStringLiteral("%1 write %2").arg(table).arg(n).toStdString());
        failWriteNumber(table, n);
        EXPECT_FALSE(runTask(repo.bulkCreateProperties(creator, batch.blueprints())).has_value());
        // The fault has to go before the next pass, which sets its own, and before the creation
        // further down that must succeed.
        clearFaults();
        expectSameTables(before);
    }
    // The refresh of the read rows comes after the members are safely stored, so its failure must
    // not turn the result into an error. The store then has the site and 4 new members, 5
    // properties in all.
    m_fakeReadSide.failRefresh = true;
    ASSERT_TRUE(runTask(repo.bulkCreateProperties(creator, batch.blueprints())).has_value());
    EXPECT_EQ(storedProperties().size(), 5u);
    // One grant per new member, besides the member's grant on the site.
    EXPECT_EQ(m_store->get<store::UserPropertyAccess>().size(), 5u);
}

// The members' commit writes every page they touched: it runs on a worker while the event loop
// turns (a zero timer, standing for the painting, fires during it). A commit that fails leaves the
// store as it was.
TEST_F(PropertyBulkCreationTest, TheCommitLetsTheEventLoopTurnAndAFailedOneWritesNothing)
{
    auto repo = repository();
    const BulkBuildingBatch batch(
        {BulkBuildingPlan(QStringLiteral("Site"), QStringLiteral("A"), 2, 0, {3, 3})});
    const auto before = allTables();
    // The failing commit goes first, so the second pass starts from the same empty store and its
    // row count can be compared with the batch total of 10.
    for (const bool commits : {false, true}) {
        SCOPED_TRACE(commits ? "the commit succeeds" : "the commit fails");
        testsupport::CommitTurnWatch commit(m_store->database(), commits);
        commit.arm();
        const core::Result<void> result
            = runTask(repo.bulkCreateProperties(landlord(owner()), batch.blueprints()));
        EXPECT_TRUE(commit.turned()) << "the event loop turned during the commit";
        EXPECT_EQ(result.has_value(), commits);
        // A failed commit must not leave its transaction open, or the next creation would start
        // inside it.
        EXPECT_FALSE(m_store->database().inTransaction());
        if (!commits)
            expectSameTables(before);
        else
            EXPECT_EQ(qint64(storedProperties().size()), batch.total());
    }
}

// The members are written in slices with a turn of the event loop between them, inside one
// transaction: a write from elsewhere meanwhile is refused (it would join the transaction and go with
// a rollback), one that waits lands once the creation has ended, and a failure after some slices
// leaves none of the members.
TEST_F(PropertyBulkCreationTest, TheWriteGivesWayInSlicesAndHoldsOtherWritesUntilItEnds)
{
    auto repo = repository();
    // One site and two buildings of 20 floors with 50 rooms each: 1 + 2 * (1 + 20 + 1000) = 2043
    // members, enough for the write to need several slices.
    const BulkBuildingBatch batch(
        {BulkBuildingPlan(QStringLiteral("Site"), QStringLiteral("A"), 20, 0, QList<int>(20, 50)),
            BulkBuildingPlan(QStringLiteral("Site"), QStringLiteral("B"), 20, 0, QList<int>(20, 50))});
    using testsupport::otherWorkspaceSite;
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "a write fails mid-way" : "every write succeeds");
        // The waited write of the first pass stays in the store, so the second pass needs ids of
        // its own for its counts to hold.
        const QString refusedId = fails ? QStringLiteral("refused-1") : QStringLiteral("refused-2");
        const QString waitedId = fails ? QStringLiteral("waited-1") : QStringLiteral("waited-2");
        const std::size_t propertiesBefore = storedProperties().size();
        const qint64 queuedBefore = m_store->queue().count();
        // Write 1800 of 2043 falls late in the batch, when many members are already written and
        // have to be taken back.
        if (fails)
            failWriteNumber(QStringLiteral("Property"), 1800);
        int inserted = 0;
        std::optional<int> insertedAtTurn;
        std::optional<QString> refusal;
        std::optional<QCoro::Task<>> waiting;
        bool written = false;
        // The first inserted member starts a zero timer, which can fire only when the creation
        // gives the event loop a turn. The writes wait for that timer because SQLite does not
        // allow an update hook to modify the connection that called it. Later inserts just raise
        // the count.
        m_store->database().setUpdateHook(
            [&](core::Database::Operation operation, const QString &table, qint64) {
                if (operation != core::Database::Operation::insert || table != QStringLiteral("Property"))
                    return;
                if (++inserted == 1)
                    QTimer::singleShot(0, [&] {
                        insertedAtTurn = inserted;
                        try {
                            m_store->upsert(otherWorkspaceSite(refusedId));
                        } catch (const core::SqliteError &error) {
                            refusal = error.message();
                        }
                        // The task is kept in an optional outside the callback, since it has to
                        // live on after the timer's function returns and until the creation has
                        // ended.
                        waiting.emplace(
                            testsupport::writeOnceAllowed(*m_store, otherWorkspaceSite(waitedId), written));
                    });
            });
        const core::Result<void> result
            = runTask(repo.bulkCreateProperties(landlord(owner()), batch.blueprints()));
        // The hook refers to locals of this pass, so it is removed before they go out of scope.
        m_store->database().setUpdateHook({});
        clearFaults();
        EXPECT_EQ(result.has_value(), !fails);
        ASSERT_TRUE(insertedAtTurn.has_value());
        // The count at the turn has to be below the point where the writing stops, 1800 or 2043.
        // Otherwise the timer fired when the writing was already over and the checks on the held
        // write would prove nothing.
        EXPECT_LT(*insertedAtTurn, fails ? 1800 : batch.total()) << "the event loop turned during the write";
        ASSERT_TRUE(refusal.has_value()) << "a write from elsewhere joined the held transaction";
        EXPECT_EQ(*refusal, properties::bulkCreationHoldsWritesMessage());
        ASSERT_TRUE(waitUntil([&] { return written; }));
        const auto stored = [&](const QString &id) {
            return m_store->get<store::Property>(store::StoreQuery::where(QStringLiteral("propertyId"), id))
                .size();
        };
        EXPECT_EQ(stored(refusedId), 0u);
        EXPECT_EQ(stored(waitedId), 1u);
        // Besides the waited write, all members or none.
        const qint64 members = fails ? 0 : batch.total();
        // The extra one is the waited site. The failing pass goes from 0 rows to 1, the other from
        // 1 to 1 + 2043 + 1 = 2045, and the queue grows by the same numbers.
        EXPECT_EQ(qint64(storedProperties().size()), qint64(propertiesBefore) + members + 1);
        EXPECT_EQ(m_store->queue().count(), queuedBefore + members + 1);
    }
}

TEST_F(PropertyBulkCreationTest, TheContextReadsTheParentAndItsChildrenInsideTheWorkspace)
{
    addProperty(QStringLiteral("b-1"), QStringLiteral("building"), std::nullopt);
    addProperty(QStringLiteral("f-1"), QStringLiteral("floor"), QStringLiteral("b-1"));
    addProperty(QStringLiteral("f-2"), QStringLiteral("floor"), QStringLiteral("b-1"));
    addProperty(
        QStringLiteral("foreign"), QStringLiteral("building"), std::nullopt, QStringLiteral("owner-2"));
    auto repo = repository();
    const auto context = runTask(repo.getBulkCreationContext(QStringLiteral("b-1")));
    ASSERT_TRUE(context.has_value());
    EXPECT_EQ(context->parent.propertyType.value_or(QString()), QStringLiteral("building"));
    EXPECT_EQ(context->children.size(), 2u);
    // A parent in another workspace gives the same error as a parent that is gone, so the answer
    // does not reveal that it exists.
    const auto failed1 = runTask(repo.getBulkCreationContext(QStringLiteral("foreign")));
    ASSERT_FALSE(failed1.has_value());
    EXPECT_EQ(failed1.error().customErrorMessage,
        QStringLiteral("Bad state: The selected parent no longer exists."));
    // The signed-in member has no grant on b-1, so the same building that the owner could read is
    // now refused, with a different text.
    signInMember();
    const auto failed2 = runTask(repo.getBulkCreationContext(QStringLiteral("b-1")));
    ASSERT_FALSE(failed2.has_value());
    EXPECT_EQ(
        failed2.error().customErrorMessage, QStringLiteral("Bad state: Property access is unavailable."));
}

} // namespace
