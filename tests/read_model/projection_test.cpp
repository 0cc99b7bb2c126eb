/*
 * Tests the service that keeps query tables such as PmsPropertyRead, PmsPropertyRollup,
 * PmsPropertyClosure and PmsDueTerm in step with the store's properties, tenants, contracts,
 * agreements, payments and logs. Store writes fire triggers that put entries in
 * PmsProjectionQueue, and a drain turns those entries into projected rows; a readiness check with
 * its backfill, an immediate refresh and an import rebuild also write the same rows. The tests
 * write store rows through the fixture, run one of these ways and then read the tables with SQL.
 * They share the fixture's database and m_service, and work can go on in the background after an
 * awaited task has returned. A test that depends on that work being over therefore waits for
 * hasRunningWork to turn false.
 */
#include "read_model_fixture.h"

#include "core/held_transaction.h"
#include "read_model/pms_due_terms.h"
#include "read_model/pms_read_model_schema.h"
#include "read_model/pms_read_repository.h"
#include "read_model/pms_sorting.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <set>

using namespace readmodeltest;

namespace {

// Default workspace of the tests. Several SQL literals spell it out inside meta keys, such as
// initial_projection_complete:owner-1, so a new value here has to be carried into those strings
// too.
const QString owner = QStringLiteral("owner-1");

// Renders the queue as one string in the order of _queue_id, each entry as its type and its
// related id, with a dash for NULL. A move away from parent a reads property_move:a, and an empty
// queue gives an empty string. Comparing the whole string checks the number of entries, their
// order and their kind at once.
QString queueTypes(ReadModelTest &test, core::Database &db)
{
    Q_UNUSED(test);
    core::Statement statement
        = db.prepare(QStringLiteral("SELECT entity_type || ':' || COALESCE(related_property_id, '-') FROM "
                                    "PmsProjectionQueue ORDER BY _queue_id"));
    QStringList types;
    while (statement.step())
        types << statement.columnText(0);
    return types.join(QLatin1Char(','));
}

// Every table of the second snapshot holds the rows of the first; the first differing row of each
// is shown.
void expectSameRows(const std::map<QString, QStringList> &expected,
    const std::map<QString, QStringList> &actual, const char *expectedName, const char *actualName)
{
    // The tables of the actual snapshot lead the loop. at() throws when the expected snapshot
    // lacks one of them, so an unexpected table ends the test instead of being passed over.
    for (const auto &[table, rows] : actual) {
        const QStringList &wanted = expected.at(table);
        EXPECT_EQ(wanted.size(), rows.size()) << table.toStdString();
        // The shorter list bounds the loop, as the size check above only records a failure and
        // goes on. Without the bound a snapshot with fewer rows would be read past its end.
        for (qsizetype i = 0; i < std::min(wanted.size(), rows.size()); ++i) {
            if (wanted[i] != rows[i]) {
                ADD_FAILURE() << table.toStdString() << "\n " << expectedName << ": "
                              << wanted[i].toStdString() << "\n " << actualName << ": "
                              << rows[i].toStdString();
                // One extra or lost row shifts all those after it, so further differences of the
                // same table would only repeat the first.
                break;
            }
        }
    }
}

} // namespace

// Installs over an old queue table twice. With an older schema version recorded, the projections
// are cleared and the queue ends empty; with the current version recorded, only the table's shape
// is out of date and its row has to survive.
TEST_F(ReadModelTest, InstallIsRepeatableAndUpgradesAnOldQueueKeepingItsRows)
{
    EXPECT_EQ(
        text(QStringLiteral("SELECT meta_value FROM PmsReadMeta WHERE meta_key = 'schema_version'")), "16");
    // The trigger count is exact, so adding or removing a pms_ trigger in the schema means
    // changing the sum here as well.
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'pms_%'")),
        24 + 5); // the projection's, and those keeping the due-term rollups
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN "
                                   "('idx_pms_projection_queue_owner_revision', 'idx_pms_due_financial', "
                                   "'idx_pms_property_covers', 'idx_agreement_user_property_contract')")),
        4);

    // This older shape has queue_key as its primary key and no _queue_id column, the column by
    // which queueTypes orders the entries.
    exec(QStringLiteral("DROP TABLE PmsProjectionQueue"));
    exec(QStringLiteral(
        "CREATE TABLE PmsProjectionQueue (queue_key TEXT PRIMARY KEY, entity_type TEXT NOT NULL, "
        "entity_id TEXT, owner_id TEXT, property_id TEXT, related_property_id TEXT, enqueued_at TEXT NOT "
        "NULL)"));
    exec(QStringLiteral(
        "INSERT INTO PmsProjectionQueue VALUES ('property:a', 'property', 'a', 'o', 'a', NULL, 'now')"));
    // Writing 7 over the current 16 is what makes install treat the whole read model as outdated.
    // The second half of the test leaves this row alone and gets the other outcome.
    exec(QStringLiteral("UPDATE PmsReadMeta SET meta_value = '7' WHERE meta_key = 'schema_version'"));
    EXPECT_TRUE(pms::PmsReadModelSchema::install(db()));
    // Version 7 projections are cleared and built again; the migrated queue is part of them.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue")), 0);
    EXPECT_EQ(
        text(QStringLiteral("SELECT meta_value FROM PmsReadMeta WHERE meta_key = 'schema_version'")), "16");

    // The old shape again, but schema_version still says 16 from the install just checked. Install
    // has to notice the table itself, give its row a number and keep it.
    exec(QStringLiteral("DROP TABLE PmsProjectionQueue"));
    exec(QStringLiteral(
        "CREATE TABLE PmsProjectionQueue (queue_key TEXT PRIMARY KEY, entity_type TEXT NOT NULL, "
        "entity_id TEXT, owner_id TEXT, property_id TEXT, related_property_id TEXT, enqueued_at TEXT NOT "
        "NULL)"));
    exec(QStringLiteral(
        "INSERT INTO PmsProjectionQueue VALUES ('property:a', 'property', 'a', 'o', 'a', NULL, 'now')"));
    EXPECT_TRUE(pms::PmsReadModelSchema::install(db()));
    // The row that was there before the migration receives the first number, so it comes ahead of
    // whatever is queued afterwards.
    EXPECT_EQ(
        text(QStringLiteral("SELECT queue_key || '#' || _queue_id FROM PmsProjectionQueue")), "property:a#1");
    // The triggers sit on Property and outlive the dropped queue table. An ordinary insert shows
    // that what they write fits the migrated table, and that it makes one entry.
    addProperty(owner, QStringLiteral("p1"), QStringLiteral("Site"), QStringLiteral("site"));
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue WHERE queue_key = 'property:p1'")), 1);
}

// Due dates are stored and compared as text: milliseconds always, microseconds only when set.
TEST(PmsDueDateTextTest, WritesUtcWithMillisecondsAndMicrosecondsWhenSet)
{
    // Traced by example: 7 milliseconds print as .007, 9 microseconds with no milliseconds as
    // .000009, and 123 with 456 as .123456. The year is padded to four digits, so 987 becomes 0987
    // and sorts as text before 2026.
    const struct {
        core::DateTime moment;
        const char *text;
    } cases[] = {
        {core::DateTime::utc(2026, 1, 31), "2026-01-31T00:00:00.000Z"},
        {core::DateTime::utc(987, 12, 5, 23, 59, 58, 7), "0987-12-05T23:59:58.007Z"},
        {core::DateTime::utc(2026, 6, 1, 4, 5, 6, 0, 9), "2026-06-01T04:05:06.000009Z"},
        {core::DateTime::utc(9999, 12, 31, 12, 30, 0, 123, 456), "9999-12-31T12:30:00.123456Z"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pms::dueDateText(c.moment), QLatin1String(c.text)) << c.text;
    // The same moment held in local time must print as UTC. On a machine outside UTC the local
    // hour differs from 10, and printing it unconverted would give another text.
    const core::DateTime local = core::DateTime::utc(2026, 3, 1, 10).toLocal();
    EXPECT_EQ(pms::dueDateText(local), QStringLiteral("2026-03-01T10:00:00.000Z"));
}

TEST_F(ReadModelTest, TriggersKeepTheFirstOldParentAndTellMetadataFromAgreementChanges)
{
    addProperty(owner, QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("site"));
    addProperty(owner, QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("site"));
    addProperty(
        owner, QStringLiteral("f"), QStringLiteral("F"), QStringLiteral("floor"), QStringLiteral("a"));
    // Drops the entries that the three inserts queued, so that the string checked below comes from
    // the updates alone.
    exec(QStringLiteral("DELETE FROM PmsProjectionQueue"));
    exec(QStringLiteral("UPDATE Property SET parent_id = 'b' WHERE property_id = 'f'"));
    exec(QStringLiteral("UPDATE Property SET parent_id = NULL WHERE property_id = 'f'"));
    exec(QStringLiteral("UPDATE Property SET bedroom_count = 3 WHERE property_id = 'f'"));
    // The moves went from a to b and then from b to no parent, followed by a plain edit. All three
    // fall on one entry for f, which stays a move and keeps a, the parent from before the first
    // change. Were b recorded instead, nothing would name a as a property whose totals have lost
    // f.
    EXPECT_EQ(queueTypes(*this, db()), "property_move:a");

    addAgreement(owner, QStringLiteral("g1"), QStringLiteral("c1"), QStringLiteral("a"), 100, 1);
    exec(QStringLiteral("DELETE FROM PmsProjectionQueue"));
    exec(QStringLiteral("UPDATE Agreement SET terms_history_json = '[]' WHERE agreement_id = 'g1'"));
    // For agreement entries the related column carries the contract's id, hence c1 and not the
    // property a. A change of the terms history alone is queued as the lighter metadata kind.
    EXPECT_EQ(queueTypes(*this, db()), "agreement_metadata:c1");
    // The rent change raises the waiting metadata entry to a full agreement entry, and the history
    // change after it must not lower it again. Otherwise the work that the new rent calls for
    // would be lost before any drain saw it.
    exec(QStringLiteral("UPDATE Agreement SET rent_price = 200 WHERE agreement_id = 'g1'"));
    exec(QStringLiteral("UPDATE Agreement SET terms_history_json = '[1]' WHERE agreement_id = 'g1'"));
    EXPECT_EQ(queueTypes(*this, db()), "agreement:c1");

    exec(QStringLiteral("DELETE FROM PmsProjectionQueue"));
    // This meta row switches the triggers' queueing off. The delete below then queues nothing, but
    // it leaves a mark for the owner saying that orphaned rows need repair, so the loss is not
    // forgotten.
    exec(QStringLiteral("INSERT INTO PmsReadMeta VALUES ('suspend_projection', '1', 'now')"));
    exec(QStringLiteral("DELETE FROM Property WHERE property_id = 'b'"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue")), 0);
    EXPECT_EQ(text(QStringLiteral(
                  "SELECT meta_value FROM PmsReadMeta WHERE meta_key = 'orphan_repair_required:owner-1'")),
        "1");
}

// Builds one site, one building, two floors and six rooms, and puts all leases on f1r1 and all
// logs on f1r2. The totals of the floor, the building and the site can then be worked out by hand,
// while f2r3 shows a branch that nothing touched.
TEST_F(ReadModelTest, ABuildingsRowsCountItsFloorsRoomsTenantsAndOpenLeases)
{
    addProperty(owner, QStringLiteral("s"), QStringLiteral("Site"), QStringLiteral("site"));
    addProperty(
        owner, QStringLiteral("b"), QStringLiteral("Tower"), QStringLiteral("building"), QStringLiteral("s"));
    for (int f = 1; f <= 2; ++f) {
        const QString floor = QStringLiteral("f%1").arg(f);
        addProperty(
            owner, floor, QStringLiteral("Floor %1").arg(f), QStringLiteral("floor"), QStringLiteral("b"), 1);
        for (int r = 1; r <= 3; ++r)
            addProperty(owner, QStringLiteral("%1r%2").arg(floor).arg(r), QStringLiteral("Room %1").arg(r),
                QStringLiteral("room"), floor, 2);
    }
    addTenant(owner, QStringLiteral("t1"), QStringLiteral("f1r1"), QStringLiteral("Almaz"));
    addContract(owner, QStringLiteral("c1"), QStringLiteral("t1"), QStringLiteral("f1r1"),
        QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
    // The tenant gone has no Tenant row, so c2 counts as an orphan lease. It is also the second
    // open contract on f1r1, which makes that room doubly occupied, and it starts a month after
    // c1, so it is the one shown.
    addContract(owner, QStringLiteral("c2"), QStringLiteral("gone"), QStringLiteral("f1r1"),
        QStringLiteral("2024-02-01"), QStringLiteral("2024-12-31"));
    addAgreement(owner, QStringLiteral("g2"), QStringLiteral("c2"), QStringLiteral("f1r1"), 1000, 1);
    addPayment(owner, QStringLiteral("pay1"), QStringLiteral("g2"), QStringLiteral("f1r1"),
        QStringLiteral("2024-02-01"), 1000, 1);
    // One log of each kind: the expense and the issue both raise the issue count, only the expense
    // raises the expense count and the amount, and the note raises nothing. The result is
    // 2/1/50.0; the 70 and the 90 are not added.
    addLog(owner, QStringLiteral("l1"), QStringLiteral("f1r2"), QStringLiteral("expense"), 50);
    addLog(owner, QStringLiteral("l2"), QStringLiteral("f1r2"), QStringLiteral("issue"), 70);
    addLog(owner, QStringLiteral("l3"), QStringLiteral("f1r2"), QStringLiteral("note"), 90);
    drainAll();

    // Packs one rollup row into a single string, so that a failure shows all figures together.
    // Bedrooms and amounts are real numbers and print with a decimal point, which is why the
    // expected texts say 14.0 and 50.0 while the counts are whole.
    const auto rollup = [this](const QString &id) {
        return text(
            QStringLiteral(
                "SELECT descendant_sites || ',' || descendant_buildings || ',' || descendant_floors || ','"
                " || descendant_rooms || ' beds=' || effective_bedrooms || ' tenants=' || "
                "subtree_tenant_count || ' open=' || subtree_active_contracts || ' double=' || "
                "subtree_double_occupancy_count || ' orphan=' || subtree_orphan_lease_count || "
                "' issues=' || subtree_issue_count || '/' || subtree_expense_count || '/' || "
                "subtree_issue_amount FROM PmsPropertyRollup WHERE owner_id = ? AND property_id = ?"),
            {owner, id});
    };
    // Each floor brings 1 bedroom of its own and three rooms of 2, that is 1 + 3 * 2 = 7, and two
    // floors make 14. A property's own bedrooms count in its total, but the property itself is not
    // among its descendants: the site reports 0 sites.
    EXPECT_EQ(
        rollup(QStringLiteral("s")), "0,1,2,6 beds=14.0 tenants=1 open=2 double=1 orphan=1 issues=2/1/50.0");
    EXPECT_EQ(
        rollup(QStringLiteral("f1")), "0,0,0,3 beds=7.0 tenants=1 open=2 double=1 orphan=1 issues=2/1/50.0");
    EXPECT_EQ(
        rollup(QStringLiteral("f2r3")), "0,0,0,0 beds=2.0 tenants=0 open=0 double=0 orphan=0 issues=0/0/0.0");
    // The later lease shows; its tenant has no row, so no tenant is shown.
    EXPECT_EQ(
        text(QStringLiteral(
            "SELECT active_contract_id || ' ' || COALESCE(tenant_id, '-') || ' ' || agreement_id || ' ' || "
            "latest_payment_id || ' ' || direct_active_contracts || ' ' || hierarchy_names "
            "FROM PmsPropertyRead WHERE property_id = 'f1r1'")),
        "c2 - g2 pay1 2 Site / Tower / Floor 1 / Room 1");
    // Four closure rows for the room: itself, floor f2, the building and the site.
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyClosure WHERE descendant_id = 'f2r3'")), 4);
    // The search covers the names along the hierarchy, not just a property's own name. Tower is
    // found for the building, its 2 floors and its 6 rooms, 9 in all, but not for the site above
    // it.
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertySearch WHERE PmsPropertySearch MATCH 'tower'")),
        9);

    // Resolving the issue lowers the counts in place.
    exec(QStringLiteral("UPDATE PropertyLog SET resolved_at = '2024-03-01' WHERE log_id = 'l2'"));
    drainAll();
    EXPECT_EQ(
        rollup(QStringLiteral("b")), "0,0,2,6 beds=14.0 tenants=1 open=2 double=1 orphan=1 issues=1/1/50.0");
    EXPECT_EQ(
        text(QStringLiteral("SELECT direct_issue_count FROM PmsPropertyRead WHERE property_id = 'f1r2'")),
        "1");

    // Ending the later lease shows the earlier one and its tenant.
    exec(QStringLiteral("UPDATE Contract SET contract_ended_on = '2024-03-01' WHERE contract_id = 'c2'"));
    drainAll();
    EXPECT_EQ(text(QStringLiteral(
                  "SELECT active_contract_id || ' ' || tenant_first_name || ' ' || "
                  "COALESCE(latest_payment_id, '-') FROM PmsPropertyRead WHERE property_id = 'f1r1'")),
        "c1 Almaz -");
    // With c2 ended, one open lease is left, so the double occupancy and the orphan lease both
    // fall to 0 up to the site. The payment belonged to c2's agreement, which is why the room
    // shows a dash for it above.
    EXPECT_EQ(
        rollup(QStringLiteral("s")), "0,1,2,6 beds=14.0 tenants=1 open=1 double=0 orphan=0 issues=1/1/50.0");
}

TEST_F(ReadModelTest, SortKeysFollowTheKindAndTheName)
{
    struct Case {
        const char *name;
        const char *kind;
        int bucket;
        double number;
    };
    // Names without a number sort by 0, as A and Block do. Basement turns its number negative, so
    // Basement 2 comes before Ground at 0, and Penthouse gets 999 to come after the numbered
    // floors. The kind is matched without regard to case, and an empty kind falls into the last
    // bucket, 9.
    const Case cases[] = {
        {"Basement 2", "floor", 2, -2},
        {"Ground", "floor", 2, 0},
        {"Penthouse", "floor", 2, 999},
        {"A", "room", 3, 0},
        {"Shop 12.5", "room", 3, 12.5},
        {"Room -3", "room", 3, -3},
        {"Block", "", 9, 0},
        {"  Tower 7 ", "Building", 1, 7},
    };
    for (const Case &c : cases) {
        const pms::PmsSortKey key = pms::sortingFor(QString::fromLatin1(c.name), QString::fromLatin1(c.kind));
        EXPECT_EQ(key.bucket, c.bucket) << c.name;
        EXPECT_EQ(key.number, c.number) << c.name;
        // Bucket and number can be equal for many properties, so the name is the remaining key. It
        // is trimmed and put in lower case: "  Tower 7 " gives "tower 7".
        EXPECT_EQ(key.name, QString::fromLatin1(c.name).trimmed().toLower()) << c.name;
    }
    EXPECT_EQ(pms::toSqliteBool(QStringLiteral("TRUE")), 1);
    // Only recognised values count as true. The integer 2 gives 0 here, although SQLite itself
    // would take a 2 in a condition as true.
    EXPECT_EQ(pms::toSqliteBool(qint64(2)), 0);
    EXPECT_EQ(pms::toSqliteBool(nullptr), 0);

    // A kind word in the market type stands in for an empty kind.
    insert(QStringLiteral("Property"),
        {{QStringLiteral("property_id"), QStringLiteral("m")}, {QStringLiteral("user_id"), owner},
            {QStringLiteral("property_name"), QStringLiteral("M")},
            {QStringLiteral("property_type"), QStringLiteral("")},
            {QStringLiteral("market_property_type"), QStringLiteral("Building")}});
    drainAll();
    // The market type is used up: its word becomes the property type in lower case, the market
    // column is left NULL and so prints as a dash, and the bucket is the building's 1.
    EXPECT_EQ(text(QStringLiteral(
                  "SELECT property_type || ' ' || COALESCE(market_property_type, '-') || ' ' || sort_bucket "
                  "FROM PmsPropertyRead WHERE property_id = 'm'")),
        "building - 1");
}

// The link to foreign names an existing row, but one of another workspace. Following it would
// bring names and totals of owner-2 into the rows of owner-1.
TEST_F(ReadModelTest, AParentOfAnotherOwnerGivesNoAncestorRows)
{
    addProperty(QStringLiteral("owner-2"), QStringLiteral("foreign"), QStringLiteral("Theirs"),
        QStringLiteral("site"));
    addProperty(owner, QStringLiteral("mine"), QStringLiteral("Mine"), QStringLiteral("building"),
        QStringLiteral("foreign"));
    drainAll();
    EXPECT_EQ(
        count(QStringLiteral(
                  "SELECT COUNT(*) FROM PmsPropertyClosure WHERE owner_id = ? AND ancestor_id = 'foreign'"),
            {owner}),
        0);
    // The single row left is the property's own, at depth 0. Even a property without usable
    // ancestors has it, and joins through the closure rely on it.
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyClosure WHERE owner_id = ?"), {owner}), 1);
    EXPECT_EQ(text(QStringLiteral("SELECT hierarchy_names FROM PmsPropertyRead WHERE property_id = 'mine'")),
        "Mine");
}

// One property id in two workspaces: each owner's rows are its own, and a change to one leaves the
// other's as they were.
TEST_F(ReadModelTest, TwoOwnersHoldingOnePropertyIdKeepTheirOwnRows)
{
    const QString other = QStringLiteral("owner-2");
    addProperty(owner, QStringLiteral("p1"), QStringLiteral("Bole"), QStringLiteral("site"));
    addProperty(other, QStringLiteral("p1"), QStringLiteral("Piassa"), QStringLiteral("site"));
    addProperty(
        owner, QStringLiteral("r1"), QStringLiteral("Room"), QStringLiteral("room"), QStringLiteral("p1"));
    drainAll();
    // The inner query sorts by owner before the values are joined, so that the text does not
    // depend on the order in which the rows were written.
    const QString names
        = QStringLiteral("SELECT GROUP_CONCAT(owner_id || ':' || property_name, ',') FROM "
                         "(SELECT * FROM PmsPropertyRead WHERE property_id = 'p1' ORDER BY owner_id)");
    EXPECT_EQ(text(names), "owner-1:Bole,owner-2:Piassa");
    // Both owners have a p1, and r1 names only the id as its parent. A walk that did not compare
    // owners would find two ancestors here instead of one.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyClosure WHERE ancestor_id = 'p1' AND "
                                   "descendant_id = 'r1'")),
        1);

    exec(QStringLiteral(
             "UPDATE Property SET property_name = 'Kazanchis' WHERE user_id = ? AND property_id = 'p1'"),
        {other});
    drainAll();
    EXPECT_EQ(text(names), "owner-1:Bole,owner-2:Kazanchis");

    // Removing the first owner's p1 must be done by owner and id together. Deleting read rows by
    // id alone would take the other workspace's name and rollup with it.
    exec(QStringLiteral("DELETE FROM Property WHERE user_id = ? AND property_id = 'p1'"), {owner});
    drainAll();
    EXPECT_EQ(text(names), "owner-2:Kazanchis");
    EXPECT_EQ(count(QStringLiteral(
                        "SELECT COUNT(*) FROM PmsPropertyRollup WHERE owner_id = ? AND property_id = 'p1'"),
                  {other}),
        1);
}

// Hierarchy names come from the ancestor rows; a parent loop holds each property once there, while
// the names follow the parent links for 100 steps.
TEST_F(ReadModelTest, HierarchyNamesFollowTheParentLinksAlsoThroughALoop)
{
    addProperty(owner, QStringLiteral("site"), QStringLiteral("Site"), QStringLiteral("site"));
    // The floor has a null name. It is left out of the joined names, giving "Site / Room" for the
    // room, but its id stays in the id path, so the two lists can differ in length.
    addProperty(owner, QStringLiteral("floor"), QString(), QStringLiteral("floor"), QStringLiteral("site"));
    addProperty(owner, QStringLiteral("room"), QStringLiteral("Room"), QStringLiteral("room"),
        QStringLiteral("floor"));
    // Here a names b as its parent before b exists, and b then names a. The store accepts such a
    // loop, so the projection has to end by its own limit.
    addProperty(
        owner, QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("building"), QStringLiteral("b"));
    addProperty(
        owner, QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("building"), QStringLiteral("a"));
    drainAll();
    const auto names = [&](const char *id) {
        return text(
            QStringLiteral("SELECT hierarchy_names || ' | ' || hierarchy_ids FROM PmsPropertyRead WHERE "
                           "property_id = ?"),
            {QLatin1String(id)});
    };
    EXPECT_EQ(names("room"), "Site / Room | site/floor/room");
    EXPECT_EQ(names("floor"), "Site | site/floor");
    QStringList loopNames;
    QStringList loopIds;
    // Builds the expected text from the farthest step to the nearest. Depths 100 to 0 make 101
    // entries; even depths are a and odd ones b, so the text both begins and ends with A.
    for (int depth = 100; depth >= 0; --depth) {
        loopNames << (depth % 2 == 0 ? QStringLiteral("A") : QStringLiteral("B"));
        loopIds << (depth % 2 == 0 ? QStringLiteral("a") : QStringLiteral("b"));
    }
    EXPECT_EQ(names("a"),
        loopNames.join(QStringLiteral(" / ")) + QStringLiteral(" | ") + loopIds.join(QLatin1Char('/')));
    // The closure keeps one row for each pair, so the loop leaves just a itself and b, however
    // often the names go round.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyClosure WHERE descendant_id = 'a'")), 2);
    // Each ancestor at the fewest steps the loop takes to it.
    EXPECT_EQ(text(QStringLiteral("SELECT GROUP_CONCAT(ancestor_id || depth, ' ') FROM (SELECT * FROM "
                                  "PmsPropertyClosure WHERE descendant_id = 'a' ORDER BY ancestor_id)")),
        "a0 b1");
}

// First ancestor rows are followed in memory; a later projection of the same ids walks them in SQL
// and rewrites any row that differs. A chain of 105, a loop and a parent of another owner.
TEST_F(ReadModelTest, FirstAncestorRowsEqualWhatALaterProjectionWalks)
{
    addProperty(QStringLiteral("owner-2"), QStringLiteral("theirs"), QStringLiteral("Theirs"),
        QStringLiteral("site"));
    // The parent of c0 belongs to owner-2. The chain has to end at c0, which is why c0 is expected
    // to have only its own row.
    addProperty(
        owner, QStringLiteral("c0"), QStringLiteral("C0"), QStringLiteral("site"), QStringLiteral("theirs"));
    QStringList ids {QStringLiteral("c0")};
    // Gives c1 to c104, each under the one before it. The last has 104 ancestors of its own owner,
    // more than the 100 that are kept, so the limit itself is covered.
    for (int i = 1; i < 105; ++i) {
        ids << QStringLiteral("c%1").arg(i);
        addProperty(owner, ids.back(), QStringLiteral("C%1").arg(i), QStringLiteral("room"), ids[i - 1]);
    }
    for (const char *id : {"x", "y", "z"})
        ids << QLatin1String(id);
    // The parent of x is z, that of z is y and that of y is x: a loop of three, whose first member
    // is inserted before its parent exists.
    addProperty(owner, QStringLiteral("x"), QStringLiteral("X"), QStringLiteral("room"), QStringLiteral("z"));
    addProperty(owner, QStringLiteral("y"), QStringLiteral("Y"), QStringLiteral("room"), QStringLiteral("x"));
    addProperty(owner, QStringLiteral("z"), QStringLiteral("Z"), QStringLiteral("room"), QStringLiteral("y"));
    // One first page of the backfill projects them all.
    exec(QStringLiteral("DELETE FROM PmsProjectionQueue"));
    runTask(m_service->ensureOwnerReady(owner));
    const QString rowsSql = QStringLiteral(
        "SELECT COUNT(*) || ':' || COALESCE(SUM(depth), 0) || ':' || MAX(depth) FROM PmsPropertyClosure "
        "WHERE owner_id = ? AND descendant_id = ?");
    // Worked through: c104 keeps depths 0 to 100, which are 101 rows with the sum 100 * 101 / 2 =
    // 5050. For c99 the depths run from 0 to 99, so 100 rows and 4950. In the loop, x has depths
    // 0, 1 and 2, so 3 rows with the sum 3.
    struct Expected {
        const char *id;
        const char *rows;
    };
    // Rows, sum and greatest depth: the nearest 100 ancestors and the row of depth 0.
    const Expected expected[] = {{"c104", "101:5050:100"}, {"c100", "101:5050:100"}, {"c99", "100:4950:99"},
        {"c0", "1:0:0"}, {"x", "3:3:2"}};
    for (const Expected &e : expected)
        EXPECT_EQ(text(rowsSql, {owner, QLatin1String(e.id)}).toStdString(), e.rows) << e.id;
    const QString allSql = QStringLiteral(
        "SELECT GROUP_CONCAT(ancestor_id || '>' || descendant_id || '@' || depth, ' ') FROM (SELECT * FROM "
        "PmsPropertyClosure WHERE owner_id = ? ORDER BY ancestor_id, descendant_id)");
    const QString first = text(allSql, {owner});
    // The same ids are now projected for the second time, which takes the SQL walk. If the two
    // ways disagreed on a depth or on an ancestor, this pass would rewrite the row and the text
    // would change.
    runTask(m_service->refreshPropertyRowsNow(owner, ids));
    EXPECT_EQ(text(allSql, {owner}).toStdString(), first.toStdString());
    // The readiness check returns before the backfill is over, so the test lets that finish before
    // the fixture is taken down.
    EXPECT_TRUE(waitUntil([&] { return !m_service->hasRunningWork(); }, std::chrono::seconds(20)));
}

// A refresh of many rows at once (a bulk creation) gives way to the event loop between its pages:
// a zero timer, standing for the painting, fires while some of the rows are projected and others
// not yet. It leaves the read rows, ancestor rows and rollups that the drain writes for them.
TEST_F(ReadModelTest, ARefreshOfManyRowsGivesWayAndProjectsThemAsTheDrainDoes)
{
    // Hides the file's owner within this test. The workspace is made ready while still empty, so
    // no first projection is left over to mix with the drain and the refresh compared below.
    const QString owner = QStringLiteral("bulk-owner");
    runTask(m_service->ensureOwnerReady(owner));
    QStringList ids {QStringLiteral("site"), QStringLiteral("tower")};
    addProperty(owner, ids[0], QStringLiteral("Site"), QStringLiteral("site"));
    addProperty(owner, ids[1], QStringLiteral("Tower"), QStringLiteral("building"), ids[0]);
    // Six floors with 80 rooms each, plus the site and the tower, make 488 ids. That is enough for
    // several pages, and the list holds them all for the refresh.
    for (int f = 0; f < 6; ++f) {
        const QString floor = QStringLiteral("f%1").arg(f);
        addProperty(owner, floor, QStringLiteral("Floor %1").arg(f), QStringLiteral("floor"), ids[1]);
        ids << floor;
        for (int r = 0; r < 80; ++r) {
            const QString room = floor + QStringLiteral("-r%1").arg(r);
            addProperty(
                owner, room, QStringLiteral("Room %1").arg(r), QStringLiteral("room"), floor, 1 + r % 3);
            ids << room;
        }
    }
    // Every column but the times, in a fixed order.
    const auto snapshot = [&](const QString &table) {
        // The columns are read from the table's schema, so a column added later is compared
        // without a change here. NULL becomes a dash, since joining a NULL with || would make the
        // whole line NULL and hide the other values.
        QStringList columns;
        core::Statement info = db().prepare(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (info.step()) {
            const QString name = info.columnText(1);
            if (name != QLatin1String("projected_at") && name != QLatin1String("updated_at"))
                columns << QStringLiteral("COALESCE(%1, '-')").arg(name);
        }
        return text(QStringLiteral("SELECT GROUP_CONCAT(line, ' ') FROM (SELECT %1 AS line FROM %2 WHERE "
                                   "owner_id = ? ORDER BY line)")
                        .arg(columns.join(QStringLiteral(" || '|' || ")), table),
            {owner});
    };
    const QStringList tables {QStringLiteral("PmsPropertyRead"), QStringLiteral("PmsPropertyRollup"),
        QStringLiteral("PmsPropertyClosure")};
    drainAll();
    QStringList drained;
    for (const QString &table : tables)
        drained << snapshot(table);
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead WHERE owner_id = ?"), {owner}),
        ids.size());
    // The drained rows are kept only as text. Removing them makes the refresh write everything
    // anew, and it lets the timer below tell a half-finished refresh from a finished one.
    for (const QString &table : tables)
        exec(QStringLiteral("DELETE FROM %1 WHERE owner_id = ?").arg(table), {owner});
    // Changes queued for them before: the refresh projects what they changed, so the drain need
    // not again; a move (which names the old parent) stays queued.
    exec(QStringLiteral("UPDATE Property SET property_name = property_name WHERE user_id = ?"), {owner});
    // Setting a name to itself still fires the update trigger, so each property has one entry
    // waiting although nothing about it differs.
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue WHERE owner_id = ?"), {owner}),
        ids.size());
    exec(QStringLiteral("UPDATE PmsProjectionQueue SET entity_type = 'property_move' WHERE queue_key = ?"),
        {QStringLiteral("property:f0-r0")});

    // Counts the timer calls that found some rows but not all of them. Had the refresh run in one
    // go, the timer would have seen 0 or 488 rows and this would stay 0.
    int partial = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 rows
            = count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead WHERE owner_id = ?"), {owner});
        partial += rows > 0 && rows < ids.size() ? 1 : 0;
    });
    ticker.start();
    // The pump's drain keeps off the owner meanwhile: what stays queued is the refresh's doing.
    runTask(m_service->withOwnerWorkPaused<int>(owner, [&]() -> QCoro::Task<int> {
        co_await m_service->refreshPropertyRowsNow(owner, ids);
        co_return 1;
    }));
    ticker.stop();
    EXPECT_GT(partial, 0) << "the event loop turned between the pages";
    // Only the entry turned into a move is left. The refresh removed the 487 others, whose changes
    // its rows already contain, so a later drain does not repeat them.
    EXPECT_EQ(
        text(QStringLiteral("SELECT GROUP_CONCAT(queue_key) FROM PmsProjectionQueue WHERE owner_id = ?"),
            {owner}),
        QStringLiteral("property:f0-r0"));
    for (qsizetype i = 0; i < tables.size(); ++i)
        EXPECT_EQ(snapshot(tables[i]).toStdString(), drained[i].toStdString()) << tables[i].toStdString();
    EXPECT_TRUE(waitUntil([&] { return !m_service->hasRunningWork(); }, std::chrono::seconds(20)));
}

TEST_F(ReadModelTest, ATickTakesAtMostFourBatchesAndPausedOwnersWait)
{
    // Spreads 150 entries over three owners, so batches have to be taken without help from a
    // single owner's queue.
    for (int i = 0; i < 150; ++i)
        addProperty(QStringLiteral("o-%1").arg(i % 3), QStringLiteral("site%1").arg(i), QStringLiteral("S"),
            QStringLiteral("site"));
    runTask(m_service->drainQueue());
    // At most four batches of 32, fewer once 80 ms have passed.
    const qint64 left = count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue"));
    // Four batches of 32 are 128 entries, so at least 22 must remain. The upper bound of 118 says
    // that one batch is done even when the time runs out at once, which keeps the queue moving on
    // a slow machine.
    EXPECT_GE(left, 150 - 4 * 32);
    EXPECT_LE(left, 150 - 32);
    drainAll();

    addProperty(QStringLiteral("paused"), QStringLiteral("p1"), QStringLiteral("P"), QStringLiteral("site"));
    addProperty(QStringLiteral("free"), QStringLiteral("p2"), QStringLiteral("F"), QStringLiteral("site"));
    bool released = false;
    bool entered = false;
    // The drain is run from inside the pause. The owner paused keeps its entry while free is
    // projected in the same call, so a pause holds back one workspace and not the queue as a
    // whole.
    runTask(m_service->withOwnerWorkPaused<int>(QStringLiteral("paused"), [&]() -> QCoro::Task<int> {
        entered = true;
        co_await m_service->drainQueue();
        // Judged inside the coroutine, since the pause ends when it returns and the entry may be
        // drained from then on.
        released
            = count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue WHERE owner_id = 'paused'")) == 1
            && count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue WHERE owner_id = 'free'")) == 0;
        co_return 1;
    }));
    EXPECT_TRUE(entered);
    EXPECT_TRUE(released);
    drainAll();
    // The 150 sites of the first part and the two added later: the paused owner's entry was only
    // delayed, not dropped.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 152);
}

// A transaction held open across turns of the event loop (a restore that replaces the workspace)
// is left alone: the drain waits until it has ended, so its rollback takes none of the drain's work.
TEST_F(ReadModelTest, ADrainWaitsWhileATransactionHeldAcrossTurnsIsOpen)
{
    // Written before the transaction opens, so that the rollback takes back neither the property
    // nor its queue entry.
    addProperty(QStringLiteral("other"), QStringLiteral("s1"), QStringLiteral("S"), QStringLiteral("site"));
    const QString queued = QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue");
    {
        core::Transaction held(db());
        // The call comes back without waiting for the transaction to end. The entry remains queued
        // and no read row appears, as both would otherwise have become part of a transaction that
        // is about to be rolled back.
        runTask(m_service->drainQueue());
        EXPECT_EQ(count(queued), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 0);
        held.rollback();
    }
    drainAll();
    EXPECT_EQ(count(queued), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 1);
}

TEST_F(ReadModelTest, AFailingEntryLeavesTheQueueAndStallsNothingBehindIt)
{
    // Makes the projection of one property fail each time it is tried. The trigger aborts the
    // insert, as a constraint would, while the other five properties can still be written.
    exec(QStringLiteral(
        "CREATE TRIGGER fail_bad BEFORE INSERT ON PmsPropertyRead WHEN NEW.property_id = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'cannot project'); END"));
    addProperty(owner, QStringLiteral("bad"), QStringLiteral("Bad"), QStringLiteral("site"));
    for (int i = 0; i < 5; ++i)
        addProperty(owner, QStringLiteral("good%1").arg(i), QStringLiteral("Good"), QStringLiteral("site"));
    // More ticks than the three attempts an entry is given. Five ticks are enough to see bad
    // dropped, the five good ones projected and nothing left that would be tried for ever.
    for (int tick = 0; tick < 5; ++tick)
        runTask(m_service->drainQueue());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 5);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue")), 0);
    const auto events = m_reporter->events();
    // Dropping an entry loses a projection, so it has to be reported. The message names the number
    // of failures and the queue key, from which the property can be found.
    EXPECT_TRUE(std::ranges::any_of(events, [](const core::CrashEvent &event) {
        return event.message
            && event.message->startsWith(
                QStringLiteral("PMS projection entry dropped after 3 failures: property:bad"));
    }));
}

TEST_F(ReadModelTest, AnOwnerBecomesReadyAfterItsFirstPageAndTheBackfillFillsTheRest)
{
    // The ids are padded to three digits, so their order as text is that of the numbers: p002
    // comes before p010.
    for (int i = 0; i < 500; ++i)
        addProperty(owner, QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("Room %1").arg(i), QStringLiteral("room"));
    // Without this the triggers' entries could be drained too, and the rows would no longer show
    // what the backfill alone has done.
    exec(QStringLiteral("DELETE FROM PmsProjectionQueue"));
    std::vector<pms::PmsProjectionProgress> events;
    auto subscription = m_service->progress().subscribe(
        [&](const pms::PmsProjectionProgress &event) { events.push_back(event); });
    runTask(m_service->ensureOwnerReady(owner));
    // A lower bound, because the backfill may already have gone beyond the first page by the time
    // the count is read.
    EXPECT_GE(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 160);
    ASSERT_TRUE(waitUntil([&] { return !events.empty() && events.back().stage == QLatin1String("ready"); },
        std::chrono::seconds(20)));
    QStringList seen;
    for (const pms::PmsProjectionProgress &event : events)
        seen << event.stage + QLatin1Char(' ') + QString::number(event.processedCount);
    // Properties go in pages of 160, giving 160, 320, 480 and the remaining 20 at 500. The totals
    // follow only after the whole catalogue, in pages of 300 and then 200. The last event is
    // ready, which is what the wait above looks for.
    EXPECT_EQ(seen.join(QLatin1Char(',')),
        "background projection 160,catalogue 320,catalogue 480,catalogue 500,"
        "portfolio totals 300,portfolio totals 500,ready 500");
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRollup")), 500);
    EXPECT_EQ(
        text(QStringLiteral(
            "SELECT meta_value FROM PmsReadMeta WHERE meta_key = 'initial_projection_complete:owner-1'")),
        "1");
    // The backfill reports its own longest stretch without a hand-back of the event loop.
    EXPECT_GT(m_service->longestBackfillTickMs(), 0);
}

TEST_F(ReadModelTest, TicksLeaveTheLogsCheckpointToAWorkerAndTheLogDoesNotGrowFromTickToTick)
{
    // Kept for the check at the end: the ticks must leave the connection's own checkpoint setting
    // as they found it.
    const qint64 autoCheckpoint = count(QStringLiteral("PRAGMA wal_autocheckpoint"));
    const QString log = db().fileName() + QStringLiteral("-wal");
    std::vector<qint64> sizes;
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 120; ++i)
            addProperty(owner, QStringLiteral("r%1-%2").arg(round).arg(i), QStringLiteral("Room"),
                QStringLiteral("room"));
        drainAll();
        // The worker's checkpoint has to be over before the file is measured. Otherwise the size
        // would depend on how far the worker had come.
        ASSERT_TRUE(waitUntil([this] { return !m_service->hasRunningWork(); }, std::chrono::seconds(30)));
        sizes.push_back(QFileInfo(log).size());
    }
    // Checkpointed after each tick, the log starts again from its head instead of growing until the
    // connection's own checkpoint would copy all of it at once in some tick.
    EXPECT_LT(sizes.back(), 2 * sizes.front()) << sizes.front() << " then " << sizes.back();
    EXPECT_EQ(count(QStringLiteral("PRAGMA wal_autocheckpoint")), autoCheckpoint);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 6 * 120);
}

// With the triggers suspended a store write leaves no queue row; the next readiness check after
// the owner's first projection (here after a restart) still brings its rows in line with the store.
TEST_F(ReadModelTest, WritesWhileProjectionIsSuspendedAreCaughtUpByTheNextReadinessCheck)
{
    for (int i = 0; i < 200; ++i)
        addProperty(owner, QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("R"),
            QStringLiteral("room"));
    exec(QStringLiteral("DELETE FROM PmsProjectionQueue"));
    runTask(m_service->ensureOwnerReady(owner));
    const QString complete = QStringLiteral(
        "SELECT meta_value FROM PmsReadMeta WHERE meta_key = 'initial_projection_complete:owner-1'");
    // Waits both for the mark of a finished first projection and for idle work. The test is about
    // what happens to an owner after that, not about an unfinished backfill.
    ASSERT_TRUE(waitUntil([&] { return text(complete) == "1" && !m_service->hasRunningWork(); }));

    // While this row is present the triggers queue nothing. The insert and the delete below are
    // thus known to the store only, and the check for an empty queue confirms it.
    exec(QStringLiteral("INSERT OR REPLACE INTO PmsReadMeta VALUES ('suspend_projection', '1', 'now')"));
    addProperty(
        owner, QStringLiteral("added"), QStringLiteral("Added while suspended"), QStringLiteral("room"));
    exec(QStringLiteral("DELETE FROM Property WHERE property_id = 'p007'"));
    exec(QStringLiteral("DELETE FROM PmsReadMeta WHERE meta_key = 'suspend_projection'"));
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue")), 0);

    // A new service on the same store starts without what the old one remembered, so the readiness
    // check cannot answer from memory and has to look at the database again.
    m_service = std::make_unique<pms::PmsProjectionService>(*m_store);
    runTask(m_service->ensureInstalled());
    runTask(m_service->ensureOwnerReady(owner));
    ASSERT_TRUE(waitUntil([&] { return !m_service->hasRunningWork(); }));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead WHERE property_id = 'added'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead WHERE property_id = 'p007'")), 0);
    // 200 rows, one added and one deleted, make 200 again. The two checks above are needed because
    // this total alone would also fit rows that were never updated.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 200);
}

// A restore that replaces the workspace starts while the backfill runs and holds the store's
// transaction open across turns of the event loop, then is cancelled: the backfill's next page
// waits for it to end (written into it, the pages would go with the rollback; refused, the backfill
// would stop until some later readiness check) and the owner is projected whole.
TEST_F(ReadModelTest, ABackfillWaitsWhileARestoreHoldsTheStoreAndEndsWhole)
{
    for (int i = 0; i < 500; ++i)
        addProperty(owner, QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')),
            QStringLiteral("Room %1").arg(i), QStringLiteral("room"));
    exec(QStringLiteral("DELETE FROM PmsProjectionQueue"));
    // Kept outside the callback, since the transaction has to stay open after the callback returns
    // and is ended by the timer.
    std::optional<core::HeldTransaction> restore;
    qint64 rowsWhenReleased = -1;
    qint64 rowsWhenHeld = -1;
    std::vector<pms::PmsProjectionProgress> events;
    auto subscription = m_service->progress().subscribe([&](const pms::PmsProjectionProgress &event) {
        events.push_back(event);
        // Takes the store once, at the first catalogue event. The optional blocks a second hold
        // while the first is open, and rowsWhenReleased, which starts at -1, blocks another after
        // the release.
        if (event.stage != QLatin1String("catalogue") || restore || rowsWhenReleased >= 0)
            return;
        restore.emplace(db(), QStringLiteral("A restore holds the store"));
        // The holder writes through ownWrites, which marks the write as belonging to the
        // transaction. The deletion of p499 is there to be undone: the 500 rows expected at the
        // end show that the rollback brought it back.
        restore->ownWrites([&] { exec(QStringLiteral("DELETE FROM Property WHERE property_id = 'p499'")); });
        rowsWhenHeld = count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead"));
        // For 30 ms the event loop is free to run the next page. The count is taken just before
        // the release, so a page written during the hold would make it differ from rowsWhenHeld.
        QTimer::singleShot(30, [&] {
            rowsWhenReleased = count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead"));
            restore.reset();
        });
    });
    runTask(m_service->ensureOwnerReady(owner));
    ASSERT_TRUE(waitUntil([&] { return !events.empty() && events.back().stage == QLatin1String("ready"); },
        std::chrono::seconds(20)));
    EXPECT_EQ(rowsWhenReleased, rowsWhenHeld) << "no page was written while the restore held the store";
    // The backfill went on by itself after the release, with no further readiness check. Rows and
    // totals are both complete, p499 included.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 500);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRollup")), 500);
}

TEST_F(ReadModelTest, ABackfillThatFailsMidwayIsResumedByTheNextReadinessCheck)
{
    for (int i = 0; i < 400; ++i)
        addProperty(owner, QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("R"),
            QStringLiteral("room"));
    exec(QStringLiteral("DELETE FROM PmsProjectionQueue"));
    // p350 lies in the third page of 160, after the 320 rows of the first two. The failure
    // therefore comes midway, with two pages already committed.
    exec(QStringLiteral(
        "CREATE TRIGGER fail_late BEFORE INSERT ON PmsPropertyRead WHEN NEW.property_id = 'p350' "
        "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    runTask(m_service->ensureOwnerReady(owner));
    // Stops at exactly 320: the 30 rows before p350 in the failing page are taken back with it, so
    // a page is either written whole or not at all.
    ASSERT_TRUE(
        waitUntil([&] { return count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")) == 320; }));
    // The failed backfill has ended (its bulk scope copies the log on a worker before the failure
    // reaches it): a readiness check before then still finds the owner ready.
    ASSERT_TRUE(waitUntil([&] { return !m_service->hasRunningWork(); }, std::chrono::seconds(30)));
    exec(QStringLiteral("DROP TRIGGER fail_late"));
    // The owner has rows but no mark of completion, and that is what tells this check to go on
    // with the backfill. The earlier failure leaves nothing that has to be cleared by hand.
    runTask(m_service->ensureOwnerReady(owner));
    ASSERT_TRUE(waitUntil([&] {
        return text(QStringLiteral("SELECT meta_value FROM PmsReadMeta WHERE meta_key = "
                                   "'initial_projection_complete:owner-1'"))
            == "1";
    }));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 400);
}

TEST_F(ReadModelTest, DeletionsRemoveRowsAndCorrectTheSurvivingAncestors)
{
    addProperty(owner, QStringLiteral("s"), QStringLiteral("Site"), QStringLiteral("site"));
    addProperty(
        owner, QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("building"), QStringLiteral("s"));
    addProperty(
        owner, QStringLiteral("f"), QStringLiteral("F"), QStringLiteral("floor"), QStringLiteral("b"));
    addProperty(
        owner, QStringLiteral("r1"), QStringLiteral("R1"), QStringLiteral("room"), QStringLiteral("f"));
    addProperty(
        owner, QStringLiteral("r2"), QStringLiteral("R2"), QStringLiteral("room"), QStringLiteral("f"));
    drainAll();
    // Filters by property id only, which is enough here because the test has a single workspace.
    const auto rooms = [this](const QString &id) {
        return count(
            QStringLiteral("SELECT descendant_rooms FROM PmsPropertyRollup WHERE property_id = ?"), {id});
    };
    ASSERT_EQ(rooms(QStringLiteral("s")), 2);

    // The deletion is passed in as a coroutine, so the service can do its own work around it. The
    // floor and the site go from 2 rooms to 1 without a drain, which means that the ancestors are
    // corrected as part of the call.
    runTask(m_service->deletePropertyWithLiveCounts(
        [this]() -> QCoro::Task<> {
            exec(QStringLiteral("DELETE FROM Property WHERE property_id = 'r1'"));
            co_return;
        },
        owner, QStringLiteral("r1")));
    EXPECT_EQ(rooms(QStringLiteral("s")), 1);
    EXPECT_EQ(rooms(QStringLiteral("f")), 1);

    std::vector<QSet<QString>> updates;
    auto subscription
        = m_service->propertyUpdates().subscribe([&](const QSet<QString> &set) { updates.push_back(set); });
    // Three reconciliations inside one scope are gathered into a single update, so listeners
    // reload once instead of three times. The floor's list also holds a blank id, which must not
    // disturb the real one beside it.
    runTask(pms::PmsProjectionService::coalescePropertyDeletions([this]() -> QCoro::Task<> {
        const QStringList room {QStringLiteral("r2")};
        const QStringList floor {QStringLiteral("f"), QStringLiteral(" ")};
        const QStringList building {QStringLiteral("b")};
        exec(QStringLiteral("DELETE FROM Property WHERE property_id IN ('r2', 'f')"));
        co_await m_service->reconcileAfterPropertyDeletion(room, owner);
        co_await m_service->reconcileAfterPropertyDeletion(floor, owner);
        exec(QStringLiteral("DELETE FROM Property WHERE property_id = 'b'"));
        co_await m_service->reconcileAfterPropertyDeletion(building, owner);
    }));
    drainEvents();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 1);
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue WHERE owner_id = ?"), {owner}), 1);
    // The three counts are joined without separators, so 000 means no buildings, no floors and no
    // rooms. Only the site is left, and its totals must have lost the whole branch.
    EXPECT_EQ(
        text(QStringLiteral(
            "SELECT descendant_buildings || descendant_floors || descendant_rooms FROM PmsPropertyRollup "
            "WHERE property_id = 's'")),
        "000");

    std::vector<pms::PmsProjectionProgress> progress;
    auto progressSubscription = m_service->progress().subscribe(
        [&](const pms::PmsProjectionProgress &event) { progress.push_back(event); });
    exec(QStringLiteral("DELETE FROM Property WHERE property_id = 's'"));
    runTask(m_service->reconcileAfterPropertyDeletion({QStringLiteral("s")}, owner));
    drainEvents();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue")), 0);
    ASSERT_FALSE(progress.empty());
    // The last property is gone, so there is nothing to project. A ready event with 0 processed is
    // still sent; a view waiting for ready would otherwise keep showing its loading state.
    EXPECT_EQ(progress.back(), (pms::PmsProjectionProgress {owner, 0, false, QStringLiteral("ready")}));
}

// Several deletions run through the repository as one batch: each pauses the owner as a single
// deletion does, and the rows are reconciled once at the end.
TEST_F(ReadModelTest, ABatchOfDeletionsIsReconciledOnce)
{
    addProperty(owner, QStringLiteral("s"), QStringLiteral("Site"), QStringLiteral("site"));
    for (const char *id : {"b1", "b2", "b3"})
        addProperty(owner, QString::fromLatin1(id), QString::fromLatin1(id), QStringLiteral("building"),
            QStringLiteral("s"));
    drainAll();
    pms::PmsReadRepository repository(*m_service);
    std::vector<QSet<QString>> updates;
    auto subscription
        = m_service->propertyUpdates().subscribe([&](const QSet<QString> &set) { updates.push_back(set); });
    // A copy of the id and a plain pointer, so that the lambdas below can capture them by value.
    // The repository is a local of this test and outlives the batch, as runTask returns only when
    // the batch has ended.
    const QString ownerId = owner;
    pms::PmsReadRepository *reads = &repository;
    // Each step deletes as a single deletion does: paused, then reconciled.
    const std::function<void(const QString &)> remove = [this](const QString &id) {
        exec(QStringLiteral("DELETE FROM Property WHERE property_id = ?"), {id});
    };
    // Makes the function for one deletion. All captures are values, because step returns before
    // its coroutine runs. A coroutine lambda reads its captures from the closure object, so that
    // object must also live until the coroutine has ended; here the std::function holds it during
    // the co_await.
    const auto step = [remove, reads, ownerId](QString id) -> std::function<QCoro::Task<>()> {
        return [remove, reads, ownerId, id]() -> QCoro::Task<> {
            remove(id);
            co_await reads->reconcileAfterPropertyDeletion(QStringList(id), ownerId);
        };
    };
    std::function<QCoro::Task<>()> batch = [this, reads, ownerId, step]() -> QCoro::Task<> {
        // The pause is nested in the batch, and the reconciliation that each step asks for is put
        // off until the batch ends. That is why all 4 rows, the site and three buildings, are
        // still there after two deletions.
        co_await reads->withOwnerWorkPaused(ownerId, step(QStringLiteral("b1")));
        co_await reads->withOwnerWorkPaused(ownerId, step(QStringLiteral("b2")));
        // Nothing is reconciled while the batch runs.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 4);
    };
    runTask(repository.runDeletions(ownerId, batch));
    drainEvents();
    // One event for both deletions. The 2 rows left are the site and b3, and the site's count of
    // buildings falls from 3 to 1 in that same pass.
    EXPECT_EQ(updates.size(), 1u);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 2);
    EXPECT_EQ(
        count(QStringLiteral("SELECT descendant_buildings FROM PmsPropertyRollup WHERE property_id = 's'")),
        1);
}

TEST_F(ReadModelTest, ImportRebuildCoversTheQueueUpToItsWatermark)
{
    // An empty owner is refused with a logic_error, since the pending mark is stored under the
    // owner's id and could not be matched to a workspace without one.
    EXPECT_THROW(runTask(m_service->markImportPending(QString())), std::logic_error);
    // Marked before the first write. If the import broke off halfway, the mark would still be
    // there to tell the next readiness check that a rebuild is due.
    runTask(m_service->markImportPending(owner));
    addProperty(owner, QStringLiteral("s"), QStringLiteral("Site"), QStringLiteral("site"));
    addProperty(
        owner, QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("building"), QStringLiteral("s"));
    QStringList stages;
    std::vector<std::pair<int, int>> steps;
    runTask(m_service->rebuildOwnerAfterImport(
        owner, [&](int done, int total) { steps.emplace_back(done, total); },
        [&](const QString &stage) { stages << stage; }));
    EXPECT_EQ(stages.join(QLatin1Char(',')), "properties,rollups,reminders");
    // The first report is 0 of 2, so that a progress bar knows the total at the start. The two
    // properties fit one page, so the next report is already the last.
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>> {{0, 2}, {2, 2}}));
    // The rebuild read the properties straight from the store, so their trigger entries have
    // nothing more to add and are removed. The pending mark goes as well, which says that the
    // import is complete.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue")), 0);
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT COUNT(*) FROM PmsReadMeta WHERE meta_key LIKE 'pending_import_projection:%'")),
        0);
    EXPECT_EQ(
        count(QStringLiteral("SELECT descendant_buildings FROM PmsPropertyRollup WHERE property_id = 's'")),
        1);
}

TEST_F(ReadModelTest, ImportRebuildClearsALongQueueGivingWay)
{
    // The default budget, and none: slices of the least size, a few hundred changes each.
    for (const auto &[budgetMs, leastTurns] : {std::pair {-1.0, 1}, std::pair {0.0, 10}}) {
        // A negative value stands for leaving the service's own budget as it is; only the second
        // round sets one, and a budget of 0 is a real setting.
        if (budgetMs >= 0)
            m_service->setBulkPageBudgetMs(budgetMs);
        runTask(m_service->markImportPending(owner));
        // As an import of thousands of records leaves the queue: a change for each.
        exec(QStringLiteral(
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 9000) "
                 "INSERT INTO PmsProjectionQueue(queue_key, entity_type, entity_id, owner_id, "
                 "property_id, enqueued_at) SELECT 'property:gone-' || i, 'property', 'gone-' || i, ?, "
                 "'gone-' || i, '2024-01-01' FROM n"),
            {owner});
        const QString queued = QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue WHERE owner_id = ?");
        // A set of the distinct counts seen by the timer. Counts strictly between 0 and 9000 can
        // only be seen when the loop turns during the clearing. At budget 0 there must be ten
        // different ones, with the default budget one is enough.
        std::set<qint64> seen;
        QTimer sampler;
        sampler.setInterval(0);
        QObject::connect(&sampler, &QTimer::timeout, [&] { seen.insert(count(queued, {owner})); });
        sampler.start();
        runTask(m_service->rebuildOwnerAfterImport(owner));
        sampler.stop();
        EXPECT_EQ(count(queued, {owner}), 0) << budgetMs;
        // The event loop turned between slices of the deletion.
        EXPECT_GE(
            std::ranges::count_if(seen, [](qint64 left) { return left > 0 && left < 9000; }), leastTurns)
            << budgetMs;
    }
}

TEST_F(ReadModelTest, AnImportRebuildThatFailsWhileClearingTheQueueIsCompletedByTheNextReadinessCheck)
{
    runTask(m_service->markImportPending(owner));
    for (int i = 0; i < 30; ++i)
        addProperty(
            owner, QStringLiteral("p%1").arg(i), QStringLiteral("Room %1").arg(i), QStringLiteral("room"));
    // These 3000 entries name properties that do not exist; they are there to make the queue long.
    // With the 30 real inserts it holds 3030 entries, so several slices can go before the count
    // falls below the trigger's 2500.
    exec(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                       "INSERT INTO PmsProjectionQueue(queue_key, entity_type, entity_id, owner_id, "
                       "property_id, enqueued_at) SELECT 'property:gone-' || i, 'property', 'gone-' || i, ?, "
                       "'gone-' || i, '2024-01-01' FROM n"),
        {owner});
    // The clear fails once its first slices have gone.
    exec(QStringLiteral("CREATE TRIGGER fail_clear BEFORE DELETE ON PmsProjectionQueue WHEN (SELECT COUNT(*) "
                        "FROM PmsProjectionQueue) < 2500 BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // Small slices matter here. If the whole queue were deleted as one slice, the failure would
    // undo all of it and the case of a half-cleared queue would not arise.
    m_service->setBulkPageBudgetMs(0);
    EXPECT_THROW(runTask(m_service->rebuildOwnerAfterImport(owner)), std::exception);
    const QString queued = QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue WHERE owner_id = ?");
    EXPECT_GT(count(queued, {owner}), 0);
    const QString pending = QStringLiteral(
        "SELECT COUNT(*) FROM PmsReadMeta WHERE meta_key = 'pending_import_projection:owner-1'");
    // The mark is removed only when the rebuild has ended. Since it is still present after the
    // exception, the next readiness check knows that the work must be done again.
    EXPECT_EQ(count(pending), 1);

    exec(QStringLiteral("DROP TRIGGER fail_clear"));
    runTask(m_service->ensureOwnerReady(owner));
    ASSERT_TRUE(waitUntil([&] { return !m_service->hasRunningWork(); }, std::chrono::seconds(30)));
    EXPECT_EQ(count(queued, {owner}), 0);
    EXPECT_EQ(count(pending), 0);
    // Only the 30 real rooms have rows. The entries for the gone ids were cleared without leaving
    // anything behind.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 30);
    EXPECT_EQ(
        text(QStringLiteral(
            "SELECT meta_value FROM PmsReadMeta WHERE meta_key = 'initial_projection_complete:owner-1'")),
        "1");
}

// A restore that replaced a projected workspace leaves all its read rows orphaned: the rebuild
// deletes them in slices, each committed alone, and one that fails is completed by the next check.
TEST_F(ReadModelTest, AnImportRebuildPrunesAReplacedWorkspaceInSlicesTheNextCheckCompletes)
{
    for (int s = 0; s < 2; ++s) {
        const QString site = QStringLiteral("s%1").arg(s);
        addProperty(owner, site, QStringLiteral("Site %1").arg(s), QStringLiteral("site"));
        // Each site has 300 rooms, so with the site itself there are 301 rows a branch and 602 in
        // all. The bounds checked after the failed rebuild come from these two numbers.
        for (int r = 0; r < 300; ++r)
            addProperty(owner, QStringLiteral("%1-r%2").arg(site).arg(r, 3, 10, QLatin1Char('0')),
                QStringLiteral("Room %1").arg(r), QStringLiteral("room"), site);
    }
    runTask(m_service->ensureOwnerReady(owner));
    ASSERT_TRUE(waitUntil([this] { return !m_service->hasRunningWork(); }, std::chrono::seconds(30)));
    drainAll();
    const QString readRows = QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead");
    ASSERT_EQ(count(readRows), 602);

    runTask(m_service->markImportPending(owner));
    // Takes away one whole branch in the store. Its 301 read rows now describe properties that no
    // longer exist, and the rebuild has to prune them.
    exec(QStringLiteral("DELETE FROM Property WHERE property_id = 's0' OR property_id LIKE 's0-%'"));
    exec(QStringLiteral("CREATE TRIGGER fail_prune BEFORE DELETE ON PmsPropertyRead WHEN OLD.property_id = "
                        "'s0-r270' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    // The least page size puts several slices before s0-r270, the room at which the trigger fails.
    // One large slice would be rolled back entirely and the count would still be 602.
    m_service->setBulkPageBudgetMs(0);
    EXPECT_THROW(runTask(m_service->rebuildOwnerAfterImport(owner)), std::exception);
    // The slices before the failing one are committed.
    EXPECT_LT(count(readRows), 602);
    // More than 301 rows are left, so the pruning did stop halfway. Rows already deleted are not
    // brought back, and the next run only has the rest to do.
    EXPECT_GT(count(readRows), 301);

    exec(QStringLiteral("DROP TRIGGER fail_prune"));
    runTask(m_service->ensureOwnerReady(owner));
    ASSERT_TRUE(waitUntil([this] { return !m_service->hasRunningWork(); }, std::chrono::seconds(30)));
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT COUNT(*) FROM PmsReadMeta WHERE meta_key = 'pending_import_projection:owner-1'")),
        0);
    const auto pruned = snapshot(owner);
    EXPECT_EQ(pruned.at(QStringLiteral("PmsPropertyRead")).size(), 301u);
    // Compares the pruned state with one built without any history. Leftovers in the other tables
    // of the snapshot, which the count of 301 would not show, come out here.
    rebuildFromNothing(owner);
    expectSameRows(snapshot(owner), pruned, "from nothing", "pruned");
}

TEST_F(ReadModelTest, DueTermsByArithmeticScheduleAndFinish)
{
    addProperty(owner, QStringLiteral("r"), QStringLiteral("R"), QStringLiteral("room"));
    addTenant(owner, QStringLiteral("t"), QStringLiteral("r"));
    addContract(owner, QStringLiteral("c"), QStringLiteral("t"), QStringLiteral("r"),
        QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
    addAgreement(owner, QStringLiteral("g"), QStringLiteral("c"), QStringLiteral("r"), 3100, 1);
    // 9300 pays for 3 cycles at a rent of 3100. Term numbers start at 0, so 0 to 2 are paid and 3
    // to 11 of the twelve months are due, which are 9 rows.
    addPayment(owner, QStringLiteral("p"), QStringLiteral("g"), QStringLiteral("r"),
        QStringLiteral("2024-01-02"), 9300, 3);
    drainAll();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsDueTerm WHERE contract_id = 'c'")), 9);
    EXPECT_EQ(text(QStringLiteral(
                  "SELECT MIN(term_index) || '-' || MAX(term_index) || ' paid=' || MAX(total_paid_months) "
                  "|| ' length=' || MAX(contract_duration_months) FROM PmsDueTerm")),
        "3-11 paid=3 length=12");
    // Only the last term is cut short. It starts on 1 December and the contract ends on the 31st,
    // which leaves 30 of 31 days: 3100 * 30 / 31 = 3000. The other terms have NULL here, meaning
    // the full amount.
    EXPECT_EQ(text(QStringLiteral("SELECT ROUND(pro_rated_amount, 2) FROM PmsDueTerm WHERE term_index = 11")),
        "3000");
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsDueTerm WHERE pro_rated_amount IS NOT NULL")), 1);

    // Twelve paid cycles cover the whole contract. No term is due any more, and a single finished
    // row with the contract's end as its date takes the place of the terms.
    exec(QStringLiteral("UPDATE Payment SET paid_for_cycle = 12 WHERE payment_id = 'p'"));
    drainAll();
    EXPECT_EQ(text(QStringLiteral("SELECT term_id || ' ' || is_finished || ' ' || due_date FROM PmsDueTerm")),
        "c:finished 1 2024-12-31T00:00:00.000Z");

    exec(QStringLiteral("UPDATE Agreement SET payment_cycle = 500 WHERE agreement_id = 'g'"));
    exec(QStringLiteral("UPDATE Contract SET contract_ended_on = '2024-06-01' WHERE contract_id = 'c'"));
    drainAll();
    // The finished row has to go too. An ended contract asks for no rent and no renewal, so it
    // keeps no row of either kind.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsDueTerm")), 0);
}

TEST_F(ReadModelTest, ImmediateRefreshesCleanTheirIdsAndSendOneEvent)
{
    addProperty(owner, QStringLiteral("r"), QStringLiteral("R"), QStringLiteral("room"));
    exec(QStringLiteral("DELETE FROM PmsProjectionQueue"));
    // Blank and null ids are dropped, and so is a call without an owner. Neither may fail or write
    // a row, although the room r exists and has not been projected yet.
    runTask(m_service->refreshPropertyRowsNow(owner, {QStringLiteral("  "), QString()}));
    runTask(m_service->refreshPropertyRowsNow(QString(), {QStringLiteral("r")}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 0);

    std::vector<QSet<QString>> updates;
    auto subscription
        = m_service->propertyUpdates().subscribe([&](const QSet<QString> &set) { updates.push_back(set); });
    QStringList contracts;
    // 170 contract ids without contracts behind them make the list long. Ids that match nothing
    // must neither fail nor split the notification into several events.
    for (int i = 0; i < 170; ++i)
        contracts << QStringLiteral("c%1").arg(i);
    runTask(m_service->refreshLeaseRowsNow(contracts, owner, {QStringLiteral(" r ")}));
    drainEvents();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 1);
    ASSERT_EQ(updates.size(), 1u);
    // The event carries owners, not property ids. Listeners learn which workspace to reload; the
    // spaces around r were trimmed, or its row would not have been written.
    EXPECT_EQ(updates.front(), QSet<QString> {owner});

    // A metadata refresh leaves the rollups as they were.
    exec(QStringLiteral("UPDATE PmsPropertyRollup SET effective_bedrooms = 42"));
    // The 42 written just before is a value that no calculation would give. Were the rollup worked
    // out again, the new bedroom count of 1 would replace it, so its survival shows that only the
    // read row was written.
    exec(QStringLiteral("UPDATE Property SET bedroom_count = 1, property_name = 'Renamed'"));
    runTask(m_service->refreshPropertyMetadataNow(owner, {QStringLiteral("r")}));
    EXPECT_EQ(
        text(QStringLiteral("SELECT property_name || ' ' || effective_bedrooms FROM PmsPropertyRead JOIN "
                            "PmsPropertyRollup USING (owner_id, property_id)")),
        "Renamed 42.0");
}

// Random store changes drained through the queue give the same rows as a rebuild from the store.
TEST_F(ReadModelTest, DrainedProjectionsEqualAFullRebuild)
{
    // A fixed seed makes each run take the same steps, so a difference found here can be
    // reproduced.
    QRandomGenerator random(20261215);
    struct Node {
        QString id;
        // Index into kinds, from 0 for a site to 3 for a room. A parent always has a smaller level
        // than its child, and this is what keeps the random moves free of loops.
        int level;
    };
    std::vector<Node> properties;
    QStringList tenants;
    QStringList contracts;
    QStringList agreements;
    QStringList payments;
    QStringList logs;
    QHash<QString, QString> contractProperty;
    QHash<QString, QString> agreementContract;
    const char *kinds[] = {"site", "building", "floor", "room"};
    int serial = 0;
    // One counter serves all prefixes, so an id is never used twice, not even after its row was
    // deleted.
    const auto next
        = [&](const char *prefix) { return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(++serial); };
    // Returns a copy of the element and needs a list that is not empty. The branches below test
    // their lists for that reason, and properties is kept filled by the first branch.
    const auto pick = [&](const auto &list) { return list[random.bounded(int(list.size()))]; };
    // Asks the store instead of a list kept in memory, because a contract's move takes its
    // agreements to another property.
    const auto propertyOf = [&](const QString &table, const QString &keyColumn, const QString &id) {
        return text(
            QStringLiteral("SELECT property_id FROM \"%1\" WHERE %2 = ?").arg(table, keyColumn), {id});
    };

    for (int step = 0; step < 600; ++step) {
        // Picks the kind of change by ranges of 0 to 99. When the list for a range is still empty,
        // its condition fails and a later branch takes the step: 48 with no tenants, contracts,
        // agreements or payments ends up adding a log.
        const int action = random.bounded(100);
        // Below eight properties each step adds one, so the deletions further down can never leave
        // the other branches without a property to choose.
        if (properties.size() < 8 || action < 20) {
            std::optional<QString> parent;
            int level = 0;
            if (!properties.empty() && random.bounded(4) != 0) {
                const Node &p = pick(properties);
                // A room cannot have children. When one is drawn as the parent, the new property
                // has no parent and stays at level 0, a site.
                if (p.level < 3) {
                    parent = p.id;
                    level = p.level + 1;
                }
            }
            const QString id = next("p");
            addProperty(owner, id,
                random.bounded(5) == 0 ? QString() : QStringLiteral("Name %1").arg(random.bounded(50)),
                QLatin1String(kinds[level]), parent, random.bounded(3));
            properties.push_back({id, level});
        } else if (action < 28) {
            const Node &p = pick(properties);
            exec(QStringLiteral(
                     "UPDATE Property SET property_name = ?, bedroom_count = ?, is_publicly_listed = ? "
                     "WHERE property_id = ?"),
                {QStringLiteral("Renamed %1").arg(random.bounded(50)), qint64(random.bounded(4)),
                    qint64(random.bounded(2)), p.id});
        } else if (action < 34) {
            // Move under a property of a higher level, so that parent links never loop.
            Node &p = properties[random.bounded(int(properties.size()))];
            std::vector<Node> above;
            // Collects only properties with a strictly smaller level, so a room may go straight
            // under a site. The moved property keeps its own level, and the rule still holds for
            // everything beneath it.
            for (const Node &q : properties) {
                if (q.level < p.level)
                    above.push_back(q);
            }
            if (!above.empty())
                exec(QStringLiteral("UPDATE Property SET parent_id = ? WHERE property_id = ?"),
                    {pick(above).id, p.id});
        } else if (action < 38) {
            // Delete a leaf with everything on it, as the repository's cascade does.
            const Node p = pick(properties);
            // Only leaves are deleted, so no property is left with a parent that does not exist.
            // For any other the step is given up.
            if (count(QStringLiteral("SELECT COUNT(*) FROM Property WHERE parent_id = ?"), {p.id}) > 0)
                continue;
            for (const char *table : {"Payment", "Agreement", "Contract", "Tenant", "PropertyLog"})
                exec(QStringLiteral("DELETE FROM \"%1\" WHERE property_id = ?").arg(QLatin1String(table)),
                    {p.id});
            exec(QStringLiteral("DELETE FROM Property WHERE property_id = ?"), {p.id});
            std::erase_if(properties, [&](const Node &n) { return n.id == p.id; });
            // The deletes above went by property, so which ids they took is not known here. Each
            // list is checked against the store, or later steps would draw ids of rows that are
            // gone.
            tenants.removeIf([&](const QString &id) {
                return !count(QStringLiteral("SELECT COUNT(*) FROM Tenant WHERE tenant_id = ?"), {id});
            });
            contracts.removeIf([&](const QString &id) {
                return !count(QStringLiteral("SELECT COUNT(*) FROM Contract WHERE contract_id = ?"), {id});
            });
            agreements.removeIf([&](const QString &id) {
                return !count(QStringLiteral("SELECT COUNT(*) FROM Agreement WHERE agreement_id = ?"), {id});
            });
            payments.removeIf([&](const QString &id) {
                return !count(QStringLiteral("SELECT COUNT(*) FROM Payment WHERE payment_id = ?"), {id});
            });
            logs.removeIf([&](const QString &id) {
                return !count(QStringLiteral("SELECT COUNT(*) FROM PropertyLog WHERE log_id = ?"), {id});
            });
        } else if (action < 46) {
            const QString id = next("t");
            addTenant(owner, id, pick(properties).id, QStringLiteral("T%1").arg(random.bounded(9)),
                QStringLiteral("2024-0%1-01").arg(1 + random.bounded(9)));
            tenants << id;
        } else if (action < 50 && !tenants.isEmpty()) {
            const QString id = pick(tenants);
            // A tenant is deleted without touching the contracts, and otherwise moved without
            // them. This leaves orphan leases and tenants away from their lease, two cases the
            // totals have to get right in both ways of projecting.
            if (random.bounded(3) == 0) {
                exec(QStringLiteral("DELETE FROM Tenant WHERE tenant_id = ?"), {id});
                tenants.removeAll(id);
            } else {
                exec(QStringLiteral("UPDATE Tenant SET property_id = ? WHERE tenant_id = ?"),
                    {pick(properties).id, id});
            }
        } else if (action < 60 && !tenants.isEmpty()) {
            const QString id = next("c");
            const QString property = pick(properties).id;
            const QString start = QStringLiteral("2024-%1-0%2")
                                      .arg(1 + random.bounded(12), 2, 10, QLatin1Char('0'))
                                      .arg(1 + random.bounded(9));
            // Starts lie in 2024 and ends in 2025, so no contract ends before it begins, whatever
            // months are drawn.
            addContract(owner, id, pick(tenants), property, start,
                QStringLiteral("2025-%1-15").arg(1 + random.bounded(12), 2, 10, QLatin1Char('0')));
            contracts << id;
            contractProperty.insert(id, property);
            // Each new contract gets its agreement in the same step, so that due terms can arise.
            // Rent is between 100 and 3000 and the cycle between 1 and 3.
            const QString agreement = next("g");
            addAgreement(owner, agreement, id, property, 100.0 * (1 + random.bounded(30)),
                1 + random.bounded(3), QStringLiteral("2024-0%1-01").arg(1 + random.bounded(9)));
            agreements << agreement;
            agreementContract.insert(agreement, id);
        } else if (action < 65 && !contracts.isEmpty()) {
            const QString id = pick(contracts);
            switch (random.bounded(3)) {
            case 0:
                exec(QStringLiteral(
                         "UPDATE Contract SET contract_ended_on = '2024-05-01' WHERE contract_id = ?"),
                    {id});
                break;
            case 1:
                exec(QStringLiteral("UPDATE Contract SET contract_ended_on = NULL WHERE contract_id = ?"),
                    {id});
                break;
            default: {
                // Contract, agreements and payments move together and go on naming the same
                // property. The payments have no contract id of their own and are found through
                // the agreements.
                const QString property = pick(properties).id;
                exec(QStringLiteral("UPDATE Contract SET property_id = ? WHERE contract_id = ?"),
                    {property, id});
                exec(QStringLiteral("UPDATE Agreement SET property_id = ? WHERE contract_id = ?"),
                    {property, id});
                exec(QStringLiteral("UPDATE Payment SET property_id = ? WHERE agreement_id IN (SELECT "
                                    "agreement_id FROM Agreement WHERE contract_id = ?)"),
                    {property, id});
                contractProperty.insert(id, property);
            }
            }
        } else if (action < 70 && !agreements.isEmpty()) {
            const QString id = pick(agreements);
            // One half changes the rent, a full agreement change, and the other only the terms
            // history, which the triggers queue as metadata. Both kinds of entry therefore reach
            // the drains.
            if (random.bounded(2) == 0)
                exec(QStringLiteral(
                         "UPDATE Agreement SET rent_price = ?, updated_at = ? WHERE agreement_id = ?"),
                    {100.0 * random.bounded(40), QStringLiteral("2024-1%1-01").arg(random.bounded(3)), id});
            else
                exec(QStringLiteral("UPDATE Agreement SET terms_history_json = NULL WHERE agreement_id = ?"),
                    {id});
        } else if (action < 80 && !agreements.isEmpty()) {
            const QString agreement = pick(agreements);
            const QString id = next("pay");
            addPayment(owner, id, agreement,
                propertyOf(QStringLiteral("Agreement"), QStringLiteral("agreement_id"), agreement),
                QStringLiteral("2024-%1-10").arg(1 + random.bounded(12), 2, 10, QLatin1Char('0')), 100,
                1 + random.bounded(3));
            payments << id;
        } else if (action < 84 && !payments.isEmpty()) {
            const QString id = pick(payments);
            exec(QStringLiteral("DELETE FROM Payment WHERE payment_id = ?"), {id});
            payments.removeAll(id);
        } else if (action < 94) {
            const QString id = next("l");
            // Issue and expense count in the totals while a note does not, so the mix also covers
            // logs that must leave the figures alone.
            const char *types[] = {"issue", "expense", "note", "maintenance"};
            addLog(owner, id, pick(properties).id, types[random.bounded(4)], random.bounded(500));
            logs << id;
        } else if (!logs.isEmpty()) {
            const QString id = pick(logs);
            switch (random.bounded(3)) {
            case 0:
                exec(QStringLiteral("UPDATE PropertyLog SET resolved_at = '2024-06-01' WHERE log_id = ?"),
                    {id});
                break;
            case 1:
                exec(QStringLiteral("UPDATE PropertyLog SET property_id = ? WHERE log_id = ?"),
                    {pick(properties).id, id});
                break;
            default:
                exec(QStringLiteral("DELETE FROM PropertyLog WHERE log_id = ?"), {id});
                logs.removeAll(id);
            }
        }
        // Drains now and then, on average every 25 steps, so that some changes meet projected rows
        // and others pile up on an entry still waiting. Draining only at the end would leave out
        // the updates of existing rows.
        if (random.bounded(25) == 0)
            runTask(m_service->drainQueue());
    }
    drainAll();
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue")), 0);
    const auto drained = snapshot(owner);
    // Makes sure that there is something to compare. Two nearly empty snapshots would be equal as
    // well and prove nothing.
    ASSERT_GT(drained.at(QStringLiteral("PmsPropertyRead")).size(), 20);
    ASSERT_GT(drained.at(QStringLiteral("PmsDueTerm")).size(), 5);

    // Empties the projected tables, so that the rebuild cannot lean on rows the drains have left.
    for (const char *table : {"PmsPropertyRead", "PmsPropertyRollup", "PmsPropertyClosure", "PmsDueTerm"})
        exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    runTask(m_service->rebuildOwnerAfterImport(owner));
    expectSameRows(drained, snapshot(owner), "drained", "rebuilt");
}

// An owner already projected and then changed in bulk as a restore changes it (paused, marked
// pending, written, rebuilt in pages of the least size) holds the rows of a rebuild from nothing.
TEST_F(ReadModelTest, ARebuildAfterABulkChangeEqualsARebuildFromNothing)
{
    // The least page size makes even this small workspace take several pages, so the joins between
    // pages are covered by the comparison.
    m_service->setBulkPageBudgetMs(0);
    for (int s = 0; s < 3; ++s) {
        const QString site = QStringLiteral("s%1").arg(s);
        addProperty(owner, site, QStringLiteral("Site %1").arg(s), QStringLiteral("site"));
        for (int r = 0; r < 30; ++r)
            addProperty(owner, QStringLiteral("%1-r%2").arg(site).arg(r), QStringLiteral("Room %1").arg(r),
                QStringLiteral("room"), site, r % 3);
    }
    addTenant(owner, QStringLiteral("t1"), QStringLiteral("s0-r1"));
    addContract(owner, QStringLiteral("c1"), QStringLiteral("t1"), QStringLiteral("s0-r1"),
        QStringLiteral("2024-01-05"), QStringLiteral("2025-01-04"));
    addAgreement(owner, QStringLiteral("g1"), QStringLiteral("c1"), QStringLiteral("s0-r1"), 500, 1);
    addLog(owner, QStringLiteral("l1"), QStringLiteral("s1-r2"), QStringLiteral("expense"), 40);
    runTask(m_service->ensureOwnerReady(owner));
    ASSERT_TRUE(waitUntil([this] { return !m_service->hasRunningWork(); }, std::chrono::seconds(30)));
    drainAll();
    // Three sites with 30 rooms each are 93 rows; the count after the change below starts from
    // this number.
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead")), 93);

    // Keeps the order of a real restore: mark first, then write, then rebuild, all within the
    // owner's pause. The changes touch both old and new branches: a new site, a rename, a move
    // between sites, a deletion, a log carried to a new room and a new lease.
    const std::function<QCoro::Task<>()> restore = [this]() -> QCoro::Task<> {
        co_await m_service->markImportPending(owner);
        addProperty(owner, QStringLiteral("s3"), QStringLiteral("Site 3"), QStringLiteral("site"));
        for (int r = 0; r < 40; ++r)
            addProperty(owner, QStringLiteral("s3-r%1").arg(r), QStringLiteral("Room %1").arg(r),
                QStringLiteral("room"), QStringLiteral("s3"), 1);
        exec(QStringLiteral("UPDATE Property SET property_name = 'Renamed' WHERE property_id = 's0-r5'"));
        exec(QStringLiteral("UPDATE Property SET parent_id = 's2' WHERE property_id = 's1-r7'"));
        exec(QStringLiteral("DELETE FROM Property WHERE property_id = 's2-r9'"));
        exec(QStringLiteral("UPDATE PropertyLog SET property_id = 's3-r2' WHERE log_id = 'l1'"));
        addTenant(owner, QStringLiteral("t2"), QStringLiteral("s3-r4"));
        addContract(owner, QStringLiteral("c2"), QStringLiteral("t2"), QStringLiteral("s3-r4"),
            QStringLiteral("2024-03-01"), QStringLiteral("2025-02-28"));
        addAgreement(owner, QStringLiteral("g2"), QStringLiteral("c2"), QStringLiteral("s3-r4"), 800, 3);
        co_await m_service->rebuildOwnerAfterImport(owner);
    };
    runTask(m_service->withOwnerWorkPaused<void>(owner, restore));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue")), 0);
    const auto finished = snapshot(owner);
    // One room was deleted, and one site with 40 rooms was added: 93 - 1 + 41 = 133.
    ASSERT_EQ(finished.at(QStringLiteral("PmsPropertyRead")).size(), 93 - 1 + 41);
    // The year of c1 in one-month cycles accounts for up to 12 terms. More than 12 means that the
    // contract added during the change has its terms too.
    ASSERT_GT(finished.at(QStringLiteral("PmsDueTerm")).size(), 12);

    rebuildFromNothing(owner);
    expectSameRows(snapshot(owner), finished, "from nothing", "after the bulk change");
}

// Between the pages of the rebuild (properties, totals, due terms) the event loop turns.
TEST_F(ReadModelTest, ARebuildAfterABulkChangeTurnsTheEventLoopBetweenItsPages)
{
    m_service->setBulkPageBudgetMs(0);
    for (int i = 0; i < 300; ++i) {
        const QString id = QStringLiteral("p%1").arg(i, 3, 10, QLatin1Char('0'));
        addProperty(owner, id, QStringLiteral("Room %1").arg(i), QStringLiteral("room"));
        // Every tenth room has a lease, 30 in all, which gives the due-term stage enough to fill
        // more than one page.
        if (i % 10 == 0) {
            const QString n = QString::number(i);
            addTenant(owner, QStringLiteral("t") + n, id);
            addContract(owner, QStringLiteral("c") + n, QStringLiteral("t") + n, id,
                QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31"));
            addAgreement(owner, QStringLiteral("g") + n, QStringLiteral("c") + n, id, 300, 1);
        }
    }
    int turns = 0;
    std::vector<qint64> dueSeen;
    QTimer ticker;
    ticker.setInterval(0);
    // A timer of 0 ms fires on each turn of the event loop, so turns serves as a clock. The due
    // terms seen at each turn are kept to show afterwards whether any was caught halfway.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++turns;
        dueSeen.push_back(count(QStringLiteral("SELECT COUNT(*) FROM PmsDueTerm")));
    });
    std::vector<int> turnsAtPages;
    std::vector<int> turnsAtTotals;
    auto subscription = m_service->progress().subscribe([&](const pms::PmsProjectionProgress &event) {
        if (event.stage == QLatin1String("portfolio totals"))
            turnsAtTotals.push_back(turns);
    });
    ticker.start();
    // The report with done at 0 comes before the first page and marks no finished page, so it is
    // left out.
    runTask(m_service->rebuildOwnerAfterImport(owner, [&](int done, int) {
        if (done > 0)
            turnsAtPages.push_back(turns);
    }));
    ticker.stop();

    // Looks for two neighbours where the first is not smaller than the second. Finding none means
    // that the marks strictly rise, so the loop turned at least once between any two pages: 3, 4,
    // 6 passes, while 3, 3 does not.
    const auto turnsBetweenEach = [](const std::vector<int> &marks) {
        return std::ranges::adjacent_find(marks, std::greater_equal<int>()) == marks.end();
    };
    // 300 properties in 15 pages are 20 to a page; the totals below go through the same number of
    // pages.
    EXPECT_EQ(turnsAtPages.size(), 15u);
    EXPECT_TRUE(turnsBetweenEach(turnsAtPages));
    EXPECT_EQ(turnsAtTotals.size(), 15u);
    EXPECT_TRUE(turnsBetweenEach(turnsAtTotals));
    const qint64 dueTerms = count(QStringLiteral("SELECT COUNT(*) FROM PmsDueTerm"));
    ASSERT_GT(dueTerms, 0);
    // A count between 0 and the final number shows that the due terms are written in more than one
    // page, with a turn in between.
    EXPECT_TRUE(std::ranges::any_of(dueSeen, [&](qint64 seen) { return seen > 0 && seen < dueTerms; }));
}

// Page sizes follow the cost of the pages before: the largest step within the budget.
TEST(PmsPageSizerTest, SizesFollowTheCostPerItem)
{
    // One measured page: how many items it had, what each cost, and the size expected for the page
    // after it.
    struct Step {
        qsizetype items;
        qint64 nanosecondsPerItem;
        int next;
    };
    // The sizer takes the least size, the most and a budget in milliseconds. With 12 ms, a cost of
    // 100,000 ns fits 120 items. A quick page at 10,000 ns then counts by half: the estimate is
    // 55,000 ns, 218 items would fit, and the step below that is 160. The next estimate is 32,500
    // ns, 369 would fit, and 320 follows.
    const struct {
        pms::PmsPageSizer sizer;
        std::vector<Step> steps;
    } cases[] = {
        // Quick pages grow to the most; a slow one shrinks the next at once; a quick one after it
        // counts by halves.
        {pms::PmsPageSizer(20, 640, 12),
            {{20, 10'000, 640}, {640, 100'000, 120}, {120, 10'000, 160}, {160, 10'000, 320}}},
        // No budget: always the least; the same when the least is the most.
        {pms::PmsPageSizer(20, 640, 0), {{20, 1, 20}, {20, 1'000'000, 20}}},
        {pms::PmsPageSizer::fixed(80), {{80, 1, 80}, {80, 1'000'000, 80}}},
        // A most between two steps is still reached.
        {pms::PmsPageSizer(10, 400, 16), {{10, 1'000, 400}, {400, 50'000, 320}}},
    };
    for (const auto &[initial, steps] : cases) {
        // Worked on as a copy, because the case list is const and record changes the sizer. The
        // steps of one case run on the same copy, since each size depends on the costs recorded
        // before it.
        pms::PmsPageSizer sizer = initial;
        for (const Step &step : steps) {
            // record takes the time of the whole page, not of one item: 640 items at 100,000 ns
            // are 64 ms, well over the budget of 12 ms.
            sizer.record(step.items, step.items * step.nanosecondsPerItem);
            EXPECT_EQ(sizer.size(), step.next) << step.items << " at " << step.nanosecondsPerItem << " ns";
        }
    }
}
