// A bulk creation into a store started as the program starts it, with the read model: the members
// are written with the store's triggers off and what the triggers keep (summary counts, totals,
// read rows with their rollups, ancestor rows and search documents) is written for the batch as a
// whole. It must leave the store as the triggers and the projection of the queued rows would.

#include "features/properties/domain/bulk_building_plan.h"
#include "properties/property_fixture.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "store/store_startup.h"

#include <QRegularExpression>

#include <functional>
#include <map>

namespace proptest {
namespace {

using properties::BulkBuildingBatch;
using properties::BulkBuildingPlan;
using properties::Property;

// The program's read side with the writer told that it cannot project inside the transaction, so
// that the store's triggers stay on and queue the members as any write.
class TriggeredReads final : public properties::PropertyReadSide {
public:
    // The wrapped read side is held by reference and has to outlive this object. The overrides
    // below pass their calls on unchanged. Whatever else the interface offers stays at its base
    // version, and this is the whole difference between the two repositories that the tests
    // compare. A forward added for the projection inside the transaction would make both take the
    // same path.
    explicit TriggeredReads(properties::PropertyReadSide &reads) : m_reads(reads) { }

    QCoro::Task<std::optional<properties::PropertyModel>> getPropertyForEdit(
        bool isLandlord, QString ownerId, QString propertyId, QString userId) override
    {
        return m_reads.getPropertyForEdit(isLandlord, ownerId, propertyId, userId);
    }
    QCoro::Task<> refreshPropertyRowsNow(QString ownerId, QStringList propertyIds) override
    {
        return m_reads.refreshPropertyRowsNow(ownerId, propertyIds);
    }
    QCoro::Task<> refreshLeaseRowsNow(
        QStringList contractIds, QString ownerId, QStringList propertyIds) override
    {
        return m_reads.refreshLeaseRowsNow(contractIds, ownerId, propertyIds);
    }
    QCoro::Task<> withOwnerWorkPaused(QString ownerId, std::function<QCoro::Task<>()> job) override
    {
        return m_reads.withOwnerWorkPaused(ownerId, job);
    }
    void deletePropertyWithLiveCounts(
        const std::function<void()> &deletionStep, const QString &ownerId, const QString &propertyId) override
    {
        m_reads.deletePropertyWithLiveCounts(deletionStep, ownerId, propertyId);
    }
    QCoro::Task<> reconcileAfterPropertyDeletion(QStringList propertyIds, QString ownerId) override
    {
        return m_reads.reconcileAfterPropertyDeletion(propertyIds, ownerId);
    }

private:
    properties::PropertyReadSide &m_reads;
};

// A store of its own, started as the program starts it, with its read model.
struct StartedStore {
    // The order matters: the store is initialized and repaired before the projection is built on
    // it, and the read repository is built on the projection.
    explicit StartedStore(core::FakeClock &clock)
    {
        store::StoreSettings settings;
        settings.backendBaseUrl = QStringLiteral("http://127.0.0.1:9");
        settings.publicKey = QStringLiteral("public-key");
        settings.storeFolder = dir.path();
        settings.clock = &clock;
        auto created = store::VadarRepository::create(settings);
        // A constructor cannot use the ASSERT macros, which return from the function, so a missing
        // folder or store ends the test with an exception.
        if (!dir.isValid() || !created)
            throw std::runtime_error("no store");
        store = std::move(*created);
        store->initialize();
        store::runStartupRepairs(*store);
        projection = std::make_unique<pms::PmsProjectionService>(*store);
        reads = std::make_unique<pms::PmsReadRepository>(*projection);
    }
    ~StartedStore()
    {
        // Work still running uses the store, so it gets up to 30 seconds to finish. Then the reads
        // go before the projection they refer to, and the store goes last.
        waitUntil([this] { return !projection->hasRunningWork(); }, std::chrono::seconds(30));
        reads.reset();
        projection.reset();
    }

    core::Database &db() { return store->database(); }
    // Expects a query with one parameter, the owner. The -1 for a query without a row cannot be
    // mistaken for a real count.
    qint64 count(const QString &sql, const QString &owner)
    {
        core::Statement statement = db().prepare(sql);
        statement.bindAll(owner);
        return statement.step() ? statement.columnInt64(0) : -1;
    }
    // Counts the queue for all owners, as the drain works on the whole queue, unlike the checks in
    // the tests, which look at one owner.
    qint64 queued()
    {
        core::Statement statement = db().prepare(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue"));
        return statement.step() ? statement.columnInt64(0) : -1;
    }
    // Waits for running work before each round and gives up after 200 rounds without an error.
    // Entries left over still show, because the snapshot includes the queue table.
    void drain()
    {
        for (int i = 0; i < 200 && queued() > 0; ++i) {
            waitUntil([this] { return !projection->hasRunningWork(); }, std::chrono::seconds(30));
            runTask(projection->drainQueue());
        }
    }

    // The rows the triggers and the projection keep, each property named by its path of names, the
    // write times and row keys left out.
    std::map<QString, QStringList> snapshot(const QString &owner)
    {
        // Maps a property's id to its parent id and its name. Two stores give the same new member
        // different random ids, so the rows can be compared only after ids are replaced by names.
        QHash<QString, std::pair<std::optional<QString>, QString>> parents;
        {
            core::Statement rows = db().prepare(QStringLiteral(
                "SELECT property_id, parent_id, property_name FROM Property WHERE user_id = ?"));
            rows.bindAll(owner);
            while (rows.step())
                parents.insert(rows.columnText(0), {rows.columnOptionalText(1), rows.columnText(2)});
        }
        // Joins the names from the topmost ancestor down, so the first room on the ground floor of
        // a building D under site-1 becomes "Name site-1/D/Ground Floor/001". An id that is not
        // among this owner's properties is returned as it is. The depth limit ends the recursion
        // should the parents form a loop. It is a std::function because the lambda calls itself.
        const std::function<QString(const QString &, int)> path = [&](const QString &id, int depth) {
            const auto found = parents.constFind(id);
            if (found == parents.constEnd() || depth > 10)
                return id;
            return (found->first ? path(*found->first, depth + 1) + QLatin1Char('/') : QString())
                + found->second;
        };
        static const QRegularExpression uuid(
            QStringLiteral("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
        // Replaces each generated id inside a cell, so ids within a longer text are covered as
        // well. The text between matches is copied, with "at" marking the end of the last match,
        // and the rest is added after the loop. Seeded ids such as site-1 do not match the pattern
        // and stay, which does no harm as they are equal in both stores.
        const auto named = [&](QString cell) {
            QString out;
            qsizetype at = 0;
            for (auto match = uuid.globalMatch(cell); match.hasNext();) {
                const QRegularExpressionMatch m = match.next();
                out += cell.mid(at, m.capturedStart() - at) + QLatin1Char('<') + path(m.captured(), 0)
                    + QLatin1Char('>');
                at = m.capturedEnd();
            }
            return out + cell.mid(at);
        };
        std::map<QString, QStringList> tables;
        // The column that holds the owner differs: the summary tables call it user_id, the
        // projection's tables owner_id.
        const std::pair<const char *, const char *> sources[] = {
            {"SummaryCount", "user_id"},
            {"SummaryCountTotal", "user_id"},
            {"PmsPropertyRead", "owner_id"},
            {"PmsPropertyRollup", "owner_id"},
            {"PmsPropertyClosure", "owner_id"},
            {"PmsPropertySearch", "owner_id"},
            {"PmsProjectionQueue", "owner_id"},
        };
        for (const auto &[table, ownerColumn] : sources) {
            // The search table can be read only where full text search is available. It is then
            // missing from the snapshots of both stores.
            if (QLatin1String(table) == QLatin1String("PmsPropertySearch") && !projection->ftsAvailable())
                continue;
            // Selecting all columns means that a column added later is compared without a change
            // here.
            core::Statement statement
                = db().prepare(QStringLiteral("SELECT * FROM %1 WHERE %2 = ?")
                                   .arg(QLatin1String(table), QLatin1String(ownerColumn)));
            statement.bindAll(owner);
            QStringList rows;
            while (statement.step()) {
                QStringList cells;
                for (int i = 0; i < statement.columnCount(); ++i) {
                    const QString column = statement.columnName(i);
                    if (column.startsWith(QLatin1Char('_')) || column.endsWith(QStringLiteral("_at")))
                        continue;
                    // A null gets a text of its own, so that it does not pass for an empty string.
                    const std::optional<QString> cell = statement.columnOptionalText(i);
                    cells << column + QLatin1Char('=') + (cell ? named(*cell) : QStringLiteral("<null>"));
                }
                rows << cells.join(QLatin1Char('|'));
            }
            // The query has no order of its own, and rows may come in the order of ids, which
            // differ between the stores. Sorting after the ids are replaced makes equal contents
            // compare equal.
            rows.sort();
            tables[QLatin1String(table)] = rows;
        }
        return tables;
    }

    // Declared first and so destroyed last: the folder is removed after the store that has its
    // files there is closed.
    QTemporaryDir dir;
    std::unique_ptr<store::VadarRepository> store;
    std::unique_ptr<pms::PmsProjectionService> projection;
    std::unique_ptr<pms::PmsReadRepository> reads;
};

class PropertyBulkReadModelTest : public PropertyStoreTest {
protected:
    // The member gets no id. Another member in the same list can then name it only by the key made
    // of building id and floor name.
    static Property member(const QString &name, const QString &level, std::optional<QString> parent)
    {
        Property property;
        property.propertyName = name;
        property.propertyType = level;
        property.parentId = std::move(parent);
        return property;
    }

    // A site with a building, a floor and a room, and a tenant, written as any store write.
    static void seed(StartedStore &started, const QString &owner)
    {
        // Writes one row with a fixed id, the same in both stores. The calls below go from the
        // site down, so a parent is stored before its children.
        const auto add = [&](const QString &id, const char *level, const std::optional<QString> &parent) {
            store::Property row;
            row.propertyId = id;
            row.propertyName = QStringLiteral("Name ") + id;
            row.propertyType = core::propertyTypeFromStoredValue(QLatin1String(level));
            row.fillHierarchyKinds();
            row.parentId = parent;
            row.userId = owner;
            started.store->upsert(row);
        };
        add(QStringLiteral("site-1"), "site", std::nullopt);
        add(QStringLiteral("building-1"), "building", QStringLiteral("site-1"));
        add(QStringLiteral("floor-1"), "floor", QStringLiteral("building-1"));
        add(QStringLiteral("room-1"), "room", QStringLiteral("floor-1"));
        // The tenant sits in room-1, so the stored branch holds more than bare properties when new
        // members are added under it.
        store::Tenant tenant;
        tenant.tenantId = QStringLiteral("tenant-1");
        tenant.userId = owner;
        tenant.tenantFirstName = QStringLiteral("Abebe");
        tenant.propertyId = QStringLiteral("room-1");
        started.store->upsert(tenant);
    }
};

TEST_F(PropertyBulkReadModelTest, LeavesWhatTheTriggersAndTheQueuedProjectionWould)
{
    struct Case {
        const char *name;
        bool seeded;
        bool byManager;
        std::vector<Property> members;
    };
    // Five entries for the 4 floors and 1 basement of building A, each at the largest accepted
    // number of rooms. At 50 rooms a level the first case has 268 members: 2 sites, 256 for A, 6
    // for B and 4 for C, which has no site.
    const QList<int> fullFloors(5, BulkBuildingBatch::maxRoomsPerLevel);
    // The cases differ in where the members attach: to nothing stored, to a stored site, or to a
    // stored building and floor. In the third, rooms 201 and 202 refer to the new floor as
    // "building-1_2nd Floor", while 102 goes under floor-1, which is already there. The last one
    // adds access grants, since a manager creates the 6 members.
    const std::vector<Case> cases {
        {"new sites into an empty workspace, in several pages", false, false,
            BulkBuildingBatch(
                {BulkBuildingPlan(QStringLiteral("North"), QStringLiteral("A"), 4, 1, fullFloors),
                    BulkBuildingPlan(QStringLiteral("South"), QStringLiteral("B"), 2, 0, {3, 0}),
                    BulkBuildingPlan(std::nullopt, QStringLiteral("C"), 1, 0, {2})})
                .blueprints()},
        {"buildings under a stored site", true, false,
            BulkBuildingBatch({BulkBuildingPlan(std::nullopt, QStringLiteral("D"), 2, 1, {1, 2, 0}),
                                  BulkBuildingPlan(std::nullopt, QStringLiteral("E"), 1, 0, {4})},
                QStringLiteral("site-1"))
                .blueprints()},
        {"a floor by name key and a room on a stored floor", true, false,
            {member(QStringLiteral("2nd Floor"), QStringLiteral("floor"), QStringLiteral("building-1")),
                member(QStringLiteral("201"), QStringLiteral("room"), QStringLiteral("building-1_2nd Floor")),
                member(QStringLiteral("202"), QStringLiteral("room"), QStringLiteral("building-1_2nd Floor")),
                member(QStringLiteral("102"), QStringLiteral("room"), QStringLiteral("floor-1"))}},
        {"a manager's building under a granted site", true, true,
            BulkBuildingBatch(
                {BulkBuildingPlan(std::nullopt, QStringLiteral("F"), 1, 1, {2, 1})}, QStringLiteral("site-1"))
                .blueprints()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The namespace is written out because the class has a static member() of its own, which
        // builds a property and would be found first.
        const core::User creator
            = c.byManager ? proptest::member(QStringLiteral("member-1"), owner()) : landlord(owner());
        m_session.updateUser(creator);
        // Two new stores for each case, brought to the same state, so that any difference at the
        // end comes from the way the members were written.
        StartedStore triggered(m_clock);
        StartedStore batched(m_clock);
        for (StartedStore *started : {&triggered, &batched}) {
            if (c.seeded)
                seed(*started, owner());
            // The grant is written before the read model is made ready, so it belongs to the
            // starting state of both stores.
            if (c.byManager)
                started->store->upsert(store::UserPropertyAccess::grant(
                    QStringLiteral("member-1"), QStringLiteral("site-1"), std::nullopt));
            // Seeding leaves projection work behind. Draining it here means that queue entries
            // found after the creation come from the creation itself.
            runTask(started->projection->ensureOwnerReady(owner()));
            started->drain();
        }
        // The two repositories get the same session, media and clock. Each has a store of its own,
        // and just the first has its read side wrapped.
        TriggeredReads triggeredReads(*triggered.reads);
        properties::PropertyRepositoryImpl viaTriggers(
            *triggered.store, nullptr, m_session, triggeredReads, media(), m_clock);
        properties::PropertyRepositoryImpl asABatch(
            *batched.store, nullptr, m_session, *batched.reads, media(), m_clock);
        ASSERT_TRUE(runTask(viaTriggers.bulkCreateProperties(creator, c.members)).has_value());
        ASSERT_TRUE(runTask(asABatch.bulkCreateProperties(creator, c.members)).has_value());
        // Nothing left for the drain: the rows came with the members.
        EXPECT_EQ(batched.count(
                      QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue WHERE owner_id = ?"), owner()),
            0);
        // This is the store's own queue of changes, not the projection queue. Writing with the
        // triggers off must not lose entries from it.
        EXPECT_EQ(batched.store->queue().count(), triggered.store->queue().count());
        // Only the store with triggers is drained. Draining the other one as well would hide rows
        // that the batch had failed to write.
        triggered.drain();
        const auto expected = triggered.snapshot(owner());
        const auto actual = batched.snapshot(owner());
        for (const auto &[table, rows] : expected) {
            SCOPED_TRACE(table.toStdString());
            EXPECT_EQ(actual.at(table), rows);
        }
        // Two empty snapshots would also be equal, so there have to be at least as many summary
        // rows as new members. For the manager's 6 members the check reads "more than 5". The cast
        // keeps the subtraction signed.
        EXPECT_GT(expected.at(QStringLiteral("SummaryCount")).size(), qsizetype(c.members.size()) - 1);
        EXPECT_EQ(batched.store->get<store::UserPropertyAccess>().size(),
            triggered.store->get<store::UserPropertyAccess>().size());
        // The batch switches the triggers off for its own write. Left off, they would miss the
        // writes that come after it on the same connection.
        EXPECT_TRUE(triggered.db().triggersEnabled());
        EXPECT_TRUE(batched.db().triggersEnabled());
    }
}

// A projection that fails inside the transaction undoes nothing of the members: they are queued
// for the drain, as the triggers would have queued them, and the drain brings the rows.
TEST_F(PropertyBulkReadModelTest, AFailedProjectionQueuesTheMembersForTheDrain)
{
    // One building, 2 floors and 5 rooms under the stored site: 8 members.
    const std::vector<Property> members = BulkBuildingBatch(
        {BulkBuildingPlan(std::nullopt, QStringLiteral("D"), 2, 0, {3, 2})}, QStringLiteral("site-1"))
                                              .blueprints();
    StartedStore triggered(m_clock);
    StartedStore batched(m_clock);
    for (StartedStore *started : {&triggered, &batched}) {
        seed(*started, owner());
        runTask(started->projection->ensureOwnerReady(owner()));
        started->drain();
    }
    TriggeredReads triggeredReads(*triggered.reads);
    properties::PropertyRepositoryImpl viaTriggers(
        *triggered.store, nullptr, m_session, triggeredReads, media(), m_clock);
    properties::PropertyRepositoryImpl asABatch(
        *batched.store, nullptr, m_session, *batched.reads, media(), m_clock);
    ASSERT_TRUE(runTask(viaTriggers.bulkCreateProperties(landlord(owner()), members)).has_value());
    // Makes the first insert into the rollup table fail. It is created after the seeding and
    // draining, which need that table to work. As a temporary trigger it belongs to this
    // connection and is not saved in the store's file, so it has to name the table with its
    // schema, main.
    batched.db().exec(
        QStringLiteral("CREATE TEMP TRIGGER failing_rollup BEFORE INSERT ON main.PmsPropertyRollup BEGIN "
                       "SELECT RAISE(ABORT, 'injected fault'); END"));
    ASSERT_TRUE(runTask(asABatch.bulkCreateProperties(landlord(owner()), members)).has_value());
    // Has to go before the drain, which writes the same table and would fail on it as well.
    batched.db().exec(QStringLiteral("DROP TRIGGER temp.failing_rollup"));
    // The 4 seeded properties and the 8 new ones, so 12. The creation reports success and keeps
    // its members although their read rows could not be written.
    EXPECT_EQ(batched.count(QStringLiteral("SELECT COUNT(*) FROM Property WHERE user_id = ?"), owner()),
        4 + qint64(members.size()));
    EXPECT_EQ(
        batched.count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue WHERE owner_id = ?"), owner()),
        qint64(members.size()));
    // The failure does not show in the creation's result, so the crash report is the trace it
    // leaves. Other events may be reported too, hence the search for the text in all of them.
    bool reported = false;
    for (const core::CrashEvent &event : m_reporter->events())
        reported = reported
            || event.message.value_or(QString()).contains(
                QStringLiteral("Catalogue projection refresh failed"));
    EXPECT_TRUE(reported);
    triggered.drain();
    // Here both stores are drained, since both have queued members. Equal snapshots then show that
    // the failed attempt left nothing half written in the read tables.
    batched.drain();
    EXPECT_EQ(batched.snapshot(owner()), triggered.snapshot(owner()));
}

} // namespace
} // namespace proptest
