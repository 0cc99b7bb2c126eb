/*
 * Tests the local store's schema upkeep and the database helpers around it against real SQLite
 * databases, in memory or in temporary files. Helpers read single values, columns and a printable
 * picture of the schema, which the tests compare with literal expectations or with a second,
 * freshly migrated database. The upkeep tests follow one order: migrations first, then the
 * property repair, then the hierarchy summaries and the performance indexes, because the later
 * steps work on tables the earlier ones leave behind. Bulk inserts and bulk cache settings come
 * last, on small tables of their own. Crash reports go through a globally installed reporter, so a
 * test that checks them installs its own first.
 */
#include "core/app_exception.h"
#include "core/bulk_database_cache.h"
#include "core/bulk_insert.h"
#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/database.h"
#include "core/local_crash_reporter.h"
#include "core/sql_batch.h"
#include "core/sqlite_error.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/maintenance/hierarchy_summary_installer.h"
#include "store/maintenance/listing_migration_recovery.h"
#include "store/maintenance/local_maintenance.h"
#include "store/maintenance/performance_indexes.h"
#include "store/maintenance/property_semantics_migration.h"
#include "store/schema_migrations.h"

#include "support/event_loop.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include "support/printers.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace std::chrono_literals;
using store::allMigrations;
using store::applyMigrations;
using store::LocalMaintenance;
using store::Migration;
using store::PerformanceIndexInstaller;
using store::PropertyHierarchySummaryInstaller;
using store::VadarListingMigrationRecovery;
using store::VadarPropertySemanticsMigration;

namespace {

using Lines = std::vector<std::string>;

// Converts to UTF-8 so that values can be joined with literals and held in Lines, which compares
// as a plain vector of strings.
std::string str(const QString &text)
{
    return text.toStdString();
}

// Reads the first column of the first row. A query without a row gives -1, which a count(*) cannot
// return, so an expected 0 is not mistaken for a missing row.
qint64 scalar(core::Database &db, const QString &sql)
{
    core::Statement statement = db.prepare(sql);
    return statement.step() ? statement.columnInt64(0) : -1;
}

// Gives nullopt both for a query without a row and for a NULL in the row, so a test that must tell
// the two apart needs a count besides.
std::optional<QString> text(core::Database &db, const QString &sql)
{
    core::Statement statement = db.prepare(sql);
    if (!statement.step())
        return std::nullopt;
    return statement.columnOptionalText(0);
}

// Collects the first column of the result in the order the query gives, so a comparison needs an
// ORDER BY. NULL becomes the word "NULL", which keeps the position of the row in the list.
Lines column(core::Database &db, const QString &sql)
{
    core::Statement statement = db.prepare(sql);
    Lines values;
    while (statement.step())
        values.push_back(statement.isNull(0) ? std::string("NULL") : str(statement.columnText(0)));
    return values;
}

// Tables with their columns (name, type, notnull, pk) and indexes (name, unique, columns), in a
// form that compares and prints line by line.
Lines schemaOf(core::Database &db)
{
    Lines lines;
    // sqlite_master also lists tables nobody declared by hand, such as SQLite's sqlite_sequence,
    // so these take part in a schema comparison too. The names are read to the end before the
    // statements inside the loop are prepared.
    for (const std::string &table :
        column(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
        const QString name = QString::fromStdString(table);
        core::Statement columns = db.prepare(
            QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?) ORDER BY cid"));
        columns.bind(1, name);
        while (columns.step()) {
            // pk is the column's place in the primary key, with 0 for none. It is read as a flag
            // here, so two composite keys that differ just in their order print alike.
            lines.push_back(table + " column " + str(columns.columnText(0)) + " " + str(columns.columnText(1))
                + (columns.columnBool(2) ? " NOT NULL" : "") + (columns.columnBool(3) ? " PK" : ""));
        }
        // The list includes the sqlite_autoindex_ entries that SQLite creates for UNIQUE and
        // PRIMARY KEY constraints, so a lost constraint shows up as a lost index line. Sorting by
        // name keeps creation order out of the comparison.
        core::Statement indexes
            = db.prepare(QStringLiteral("SELECT name, \"unique\" FROM pragma_index_list(?) ORDER BY name"));
        indexes.bind(1, name);
        while (indexes.step()) {
            // The subselect hands the columns over by their place in the index, so an index on
            // (user_id, property_id) prints differently from one on (property_id, user_id).
            core::Statement indexColumns
                = db.prepare(QStringLiteral("SELECT group_concat(name, ',') FROM (SELECT name FROM "
                                            "pragma_index_info(?) ORDER BY seqno)"));
            indexColumns.bind(1, indexes.columnText(0));
            const std::string columnsText
                = indexColumns.step() ? str(indexColumns.columnText(0)) : std::string();
            // Gives lines such as "SummaryCountTotal index index_SummaryCountTotal_on_user_id
            // UNIQUE (user_id)". Several tests search for such a line word by word, so a change of
            // this format has to be carried into them.
            lines.push_back(table + " index " + str(indexes.columnText(0))
                + (indexes.columnBool(1) ? " UNIQUE" : "") + " (" + columnsText + ")");
        }
    }
    return lines;
}

// Keeps the order of the table's columns, so comparing two results also notices a column that
// moved.
Lines columnsOf(core::Database &db, const QString &table)
{
    Lines names;
    for (const QString &name : db.columnNames(table))
        names.push_back(str(name));
    return names;
}

// Sorted by name and including SQLite's own sqlite_autoindex_ entries, which the expected lists
// therefore have to name as well.
Lines indexesOf(core::Database &db, const QString &table)
{
    core::Statement statement
        = db.prepare(QStringLiteral("SELECT name FROM pragma_index_list(?) ORDER BY name"));
    statement.bind(1, table);
    Lines names;
    while (statement.step())
        names.push_back(str(statement.columnText(0)));
    return names;
}

// Builds the list an older version would have had: every migration whose version is at most the
// given one, the bound included. Applying it gives a database that a later applyMigrations can
// upgrade.
std::vector<Migration> migrationsUpTo(qint64 version)
{
    std::vector<Migration> list;
    for (const Migration &migration : allMigrations()) {
        if (migration.version <= version)
            list.push_back(migration);
    }
    return list;
}

// Reads the versions in ascending order whatever order they were recorded in. The
// MigrationVersions table has to exist, so migrations must have run on the connection before.
std::vector<qint64> recordedVersions(core::Database &db)
{
    core::Statement statement
        = db.prepare(QStringLiteral("SELECT version FROM MigrationVersions ORDER BY version"));
    std::vector<qint64> versions;
    while (statement.step())
        versions.push_back(statement.columnInt64(0));
    return versions;
}

// Installs a fresh in-memory crash reporter for the test and puts the default back afterwards.
class SchemaReporterScope {
public:
    // The reporter is shared between the global slot and this object, so the test can read what
    // the code under test reported. Tests create the scope after preparing their database when the
    // reports of the preparation should stay out.
    SchemaReporterScope() : m_reporter(std::make_shared<core::LocalCrashReporter>())
    {
        core::CrashReporter::install(m_reporter);
    }
    // Uninstalls by passing null and does not bring back an earlier scope's reporter. Two scopes
    // must therefore not overlap: a test that needs two closes the first in a block of its own.
    ~SchemaReporterScope() { core::CrashReporter::install(nullptr); }

    // Keeps the events of kind message that carry a text, in the order they were recorded. Events
    // of other kinds are left out, so an empty result does not mean that nothing at all was
    // reported.
    Lines messages() const
    {
        Lines texts;
        for (const core::CrashEvent &event : m_reporter->events()) {
            if (event.kind == core::CrashEventKind::message && event.message)
                texts.push_back(str(*event.message));
        }
        return texts;
    }
    Lines breadcrumbs() const
    {
        Lines texts;
        for (const core::Breadcrumb &crumb : m_reporter->breadcrumbTrail())
            texts.push_back(str(crumb.message));
        return texts;
    }
    // rfind with start position 0 can match at the very beginning and nowhere else, which makes it
    // a prefix test. It is for messages whose tail is not fixed.
    bool hasMessageStartingWith(const std::string &prefix) const
    {
        const Lines all = messages();
        return std::any_of(
            all.begin(), all.end(), [&](const std::string &m) { return m.rfind(prefix, 0) == 0; });
    }
    // Compares the whole text of a breadcrumb, unlike the prefix test for messages above.
    bool hasBreadcrumb(const std::string &message) const
    {
        const Lines all = breadcrumbs();
        return std::find(all.begin(), all.end(), message) != all.end();
    }

private:
    std::shared_ptr<core::LocalCrashReporter> m_reporter;
};

// An in-memory database lives as long as its connection, so each call gives an empty, fully
// migrated database that shares nothing with those of other tests.
core::Database migratedDatabase()
{
    core::Database db = core::Database::openInMemory();
    applyMigrations(db);
    return db;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Schema migrations

TEST(SchemaMigrations, ListHasFortyNineAscendingVersionsWithInverseDownLists)
{
    const std::vector<Migration> migrations = allMigrations();
    // An assertion that stops the test, because fixed positions of the list are read below.
    ASSERT_EQ(migrations.size(), 49u);
    EXPECT_EQ(migrations.front().version, 20250530215038);
    EXPECT_EQ(migrations.back().version, 20261025180000);
    // Comparing neighbours with a strict "less than" rules out duplicate versions as well as wrong
    // order.
    for (size_t i = 1; i < migrations.size(); ++i)
        EXPECT_LT(migrations[i - 1].version, migrations[i].version) << "at " << i;

    // Number 22 drops and re-adds columns: only the adds have inverses.
    const Migration &kinds = migrations[21];
    // Positions count from zero, so migrations[21] is number 22. Checking its version first makes
    // a shifted list fail here with a clear message and not in the comparison of the down
    // commands.
    EXPECT_EQ(kinds.version, 20251011092702);
    const std::vector<store::MigrationCommand> expectedDown {
        store::DropColumn {QStringLiteral("property_type"), QStringLiteral("Contract")},
        store::DropColumn {QStringLiteral("property_type"), QStringLiteral("Property")},
        store::DropColumn {QStringLiteral("property_condition"), QStringLiteral("Property")}};
    EXPECT_TRUE(kinds.down == expectedDown);
    EXPECT_TRUE(migrations[28].down
        == std::vector<store::MigrationCommand> {store::DropIndex {"index_UserPropertyAccess_on_id"}});
}

// Compares with the list itself, so a new migration needs no change in that check. The literal
// version in the last line does have to follow the newest migration.
TEST(SchemaMigrations, FreshDatabaseRecordsEveryVersion)
{
    core::Database db = migratedDatabase();
    std::vector<qint64> expected;
    for (const Migration &migration : allMigrations())
        expected.push_back(migration.version);
    EXPECT_EQ(recordedVersions(db), expected);
    EXPECT_EQ(store::latestAppliedMigration(db), 20261025180000);
}

// Spells out the columns in their stored order. A column added with ALTER TABLE lands at the end,
// which is why payment_kind closes Payment and rental_terms_json closes Property and Contract.
// Inserting a name in the middle of a list would mean that a migration rebuilt the table.
TEST(SchemaMigrations, FinalColumnsMatchTheStoreModels)
{
    core::Database db = migratedDatabase();
    const struct {
        const char *table;
        Lines columns;
    } cases[] = {
        {"Property",
            {"_vadar_id", "property_id", "parent_id", "user_id", "property_name", "property_area",
                "property_address", "property_picture_urls", "created_by", "property_condition", "owners",
                "updated_at", "bedroom_count", "bathroom_count", "listing_purpose", "listing_price",
                "listing_currency_code", "rent_period", "is_publicly_listed", "hierarchy_type",
                "property_type", "market_property_type", "rental_terms_json"}},
        {"PropertyLog",
            {"_vadar_id", "log_id", "property_id", "user_id", "log_type", "title", "description", "amount",
                "created_at", "resolved_at", "updated_at", "metadata"}},
        {"UserPropertyAccess", {"_vadar_id", "user_id", "id", "property_id", "updated_at"}},
        {"Tenant",
            {"_vadar_id", "tenant_id", "tenant_first_name", "tenant_last_name", "business_name",
                "tenant_phone", "tenant_picture_url", "tenant_id_url", "property_id", "user_id", "created_by",
                "updated_at"}},
        {"Contract",
            {"_vadar_id", "contract_id", "user_id", "tenant_id", "property_id", "contract_start_date",
                "contract_ended_on", "created_by", "government_contract_url", "updated_at",
                "contract_end_date", "is_duration_preferred", "hierarchy_type", "property_type",
                "rental_terms_json"}},
        {"Agreement",
            {"_vadar_id", "agreement_id", "contract_id", "payment_cycle", "rent_price", "user_id",
                "property_id", "created_by", "updated_at", "terms_history_json"}},
        {"Payment",
            {"_vadar_id", "payment_id", "agreement_id", "actual_payed_date", "paid_amount", "paid_for_cycle",
                "user_id", "property_id", "created_by", "updated_at", "allocation_json", "payment_kind"}},
        {"BackupData",
            {"_vadar_id", "id", "user_id", "version", "exported_at", "content", "record_count", "file_path",
                "checksum", "updated_at", "user_email"}},
        {"SummaryCount",
            {"_vadar_id", "property_id", "user_id", "parent_id", "property_counts", "hierarchy_type",
                "property_type"}},
        {"SummaryCountTotal",
            {"_vadar_id", "total_sites", "total_buildings", "total_floors", "total_rooms", "total_tenants",
                "user_id", "total_count_type"}},
        {"IndexedCacheEntry", {"_vadar_id", "id", "version", "updated_at", "json"}},
    };
    for (const auto &expected : cases)
        EXPECT_EQ(columnsOf(db, QString::fromLatin1(expected.table)), expected.columns) << expected.table;

    // The declared types of Property, as the adapters rely on them.
    EXPECT_EQ(column(db, QStringLiteral("SELECT type FROM pragma_table_info('Property') ORDER BY cid")),
        (Lines {"INTEGER", "VARCHAR", "VARCHAR", "VARCHAR", "VARCHAR", "DOUBLE", "VARCHAR", "TEXT", "VARCHAR",
            "VARCHAR", "TEXT", "DATETIME", "DOUBLE", "DOUBLE", "VARCHAR", "DOUBLE", "VARCHAR", "VARCHAR",
            "BOOLEAN", "VARCHAR", "VARCHAR", "TEXT", "VARCHAR"}));
    // Even the key column is not declared NOT NULL. Rows with a NULL property_id are therefore
    // possible, and the recovery tests below insert one on purpose.
    EXPECT_EQ(scalar(db,
                  QStringLiteral("SELECT count(*) FROM pragma_table_info('Property') WHERE \"notnull\" = 1")),
        0);
}

// Dropping a table drops its indexes with it, so a migration that rebuilds a table loses the
// indexes made before it unless it creates them again. The lists here pin down which ones are left
// at the end.
TEST(SchemaMigrations, RebuildsLeaveOnlyTheLaterIndexesAndNoAutoincrement)
{
    core::Database db = migratedDatabase();
    EXPECT_EQ(indexesOf(db, QStringLiteral("Property")),
        (Lines {"index_Property_on_hierarchy_type", "index_Property_on_market_property_type"}));
    EXPECT_EQ(indexesOf(db, QStringLiteral("PropertyLog")),
        (Lines {"index_PropertyLog_on_log_id", "index_PropertyLog_on_property_id",
            "index_PropertyLog_on_resolved_at", "index_PropertyLog_on_updated_at",
            "index_PropertyLog_on_user_id"}));
    EXPECT_EQ(indexesOf(db, QStringLiteral("UserPropertyAccess")),
        (Lines {"index_UserPropertyAccess_on_id", "index_UserPropertyAccess_on_property_id",
            "index_UserPropertyAccess_on_user_id", "sqlite_autoindex_UserPropertyAccess_1"}));
    // Number 43 rebuilt Contract and SummaryCount, taking the indexes of number 39 with it.
    EXPECT_EQ(indexesOf(db, QStringLiteral("Contract")), Lines {});
    EXPECT_EQ(indexesOf(db, QStringLiteral("SummaryCount")), Lines {});

    // SummaryCountTotal keeps UNIQUE on total_count_type and the unique index on user_id.
    const Lines schema = schemaOf(db);
    // A UNIQUE constraint in the table definition appears as sqlite_autoindex_, whereas an index
    // created by a statement keeps its given name. Both lines are checked because the summary
    // installer later replaces this pair by one index over both columns.
    EXPECT_NE(std::find(schema.begin(), schema.end(),
                  "SummaryCountTotal index sqlite_autoindex_SummaryCountTotal_1 UNIQUE (total_count_type)"),
        schema.end());
    EXPECT_NE(std::find(schema.begin(), schema.end(),
                  "SummaryCountTotal index index_SummaryCountTotal_on_user_id UNIQUE (user_id)"),
        schema.end());

    // LIKE ignores case for ASCII letters, so the word is found in whatever case the stored
    // statement has it.
    EXPECT_EQ(column(db,
                  QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND sql LIKE "
                                 "'%AUTOINCREMENT%' ORDER BY name")),
        Lines {});
    // Property has no uniqueness on property_id: the write path keeps one row per id.
    db.exec(
        QStringLiteral("INSERT INTO Property (property_id, property_name) VALUES ('p', 'a'), ('p', 'b')"));
    // Two rows with the id 'p' are accepted. If a unique index on property_id appeared, the insert
    // above would already throw.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM Property")), 2);
}

// For every starting point short of the newest version, applies the first migrations, then the
// full list, and compares with a database migrated in one go. This catches a migration whose
// result depends on whether it runs in the same call as its predecessors.
TEST(SchemaMigrations, UpgradeFromAnyVersionEndsWithTheFreshSchema)
{
    core::Database fresh = migratedDatabase();
    const Lines expected = schemaOf(fresh);
    const std::vector<Migration> migrations = allMigrations();
    // Runs from 1 to one less than the list's length: with 49 migrations the starting points are 1
    // to 48. The full list is the fresh database itself.
    for (size_t applied = 1; applied < migrations.size(); ++applied) {
        SCOPED_TRACE(migrations[applied - 1].version);
        core::Database db = core::Database::openInMemory();
        // The copied range stops before the element at position applied, so it holds exactly that
        // many migrations.
        applyMigrations(
            db, std::vector<Migration>(migrations.begin(), migrations.begin() + qsizetype(applied)));
        // Without a list the call uses all migrations and has to skip those recorded by the call
        // before.
        applyMigrations(db);
        EXPECT_EQ(schemaOf(db), expected);
    }
}

// Uses a file instead of memory so that the rows pass through a close and a reopen, as between two
// starts of the program with different versions.
TEST(SchemaMigrations, RowsKeepTheirKeysThroughEveryRebuild)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tavenor.db"));
    {
        // The block closes the first connection before the file is opened again.
        core::Database db = core::Database::open(path);
        applyMigrations(db, migrationsUpTo(20250530215038));
        // The keys 7 and 12 leave gaps on purpose. A rebuild that copied the rows without their
        // keys would number them 1 and 2. property_status and issues belong to the first version
        // and are gone from the final one, so the row also has to survive losing columns.
        db.exec(QStringLiteral(
            "INSERT INTO Property (_vadar_id, property_id, property_name, property_status, "
            "issues) VALUES (7, 'site-1', 'Bole', 1, 'leak'), (12, 'room-1', 'Room 1', 0, NULL)"));
    }
    core::Database db = core::Database::open(path);
    applyMigrations(db);
    core::Statement rows
        = db.prepare(QStringLiteral("SELECT _vadar_id, property_id, property_name FROM Property ORDER BY 1"));
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.columnInt64(0), 7);
    EXPECT_EQ(rows.columnText(1), QStringLiteral("site-1"));
    EXPECT_EQ(rows.columnText(2), QStringLiteral("Bole"));
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.columnInt64(0), 12);
    EXPECT_EQ(rows.columnText(1), QStringLiteral("room-1"));
    // A third row would mean that some rebuild copied a row twice.
    EXPECT_FALSE(rows.step());
    // Without AUTOINCREMENT the next key follows the largest one.
    db.exec(QStringLiteral("INSERT INTO Property (property_id, property_name) VALUES ('b', 'B')"));
    // The largest key is 12, so the new row gets 13.
    EXPECT_EQ(db.lastInsertRowId(), 13);

    core::Database fresh = migratedDatabase();
    // The upgraded file must match a fresh database also when its tables held rows during the
    // rebuilds.
    EXPECT_EQ(schemaOf(db), schemaOf(fresh));
}

// Checks that an applied migration is not repeated, using a table dropped by hand as the witness,
// and that the breadcrumbs tell exactly which commands ran.
TEST(SchemaMigrations, DatabaseAtVersion47RunsOnly48And49)
{
    core::Database db = core::Database::openInMemory();
    applyMigrations(db, migrationsUpTo(20261024104015));
    // Were an older migration run again, this table would come back.
    db.exec(QStringLiteral("DROP TABLE IndexedCacheEntry"));

    // Created after the first 47 migrations, so their breadcrumbs are not in this reporter.
    SchemaReporterScope reporter;
    applyMigrations(db);
    EXPECT_FALSE(db.tableExists(QStringLiteral("IndexedCacheEntry")));
    const std::vector<qint64> versions = recordedVersions(db);
    // Looks at the last three records: the newest one from before the upgrade and the two that the
    // upgrade added.
    EXPECT_EQ(std::vector<qint64>(versions.end() - 3, versions.end()),
        (std::vector<qint64> {20261024104015, 20261025142000, 20261025180000}));
    // There is one breadcrumb for each command and not for each migration: number 48 has one
    // command and number 49 has two, which makes three.
    EXPECT_EQ(reporter.breadcrumbs(),
        (Lines {"Running migration (20261025142000): ALTER TABLE \"Payment\" ADD COLUMN \"payment_kind\" "
                "VARCHAR NULL",
            "Running migration (20261025180000): ALTER TABLE \"Property\" ADD COLUMN "
            "\"rental_terms_json\" VARCHAR NULL",
            "Running migration (20261025180000): ALTER TABLE \"Contract\" ADD COLUMN "
            "\"rental_terms_json\" VARCHAR NULL"}));

    applyMigrations(db);
    // The count is still 3, so a run with nothing to do leaves no breadcrumb.
    EXPECT_EQ(reporter.breadcrumbs().size(), 3u);
}

// Runs a migration whose first two commands work and whose third cannot, then checks that schema,
// records, rows and connection settings are as before, and that a corrected version can run from
// its start.
TEST(SchemaMigrations, FailingMigrationLeavesNothingOfItself)
{
    core::Database db = core::Database::openInMemory();
    applyMigrations(db, migrationsUpTo(20250530215038));
    db.exec(QStringLiteral("INSERT INTO Property (_vadar_id, property_id) VALUES (3, 'p-3')"));
    const Lines before = schemaOf(db);

    store::AddColumn note {QStringLiteral("note"), QStringLiteral("TEXT"), QStringLiteral("Property")};
    store::AddColumn code {QStringLiteral("code"), QStringLiteral("VARCHAR"), QStringLiteral("Property")};
    // SQLite's ALTER TABLE cannot add a UNIQUE column, so this command cannot be a plain ADD
    // COLUMN and takes the way through a table rebuild. The failure that follows thus has a
    // rebuild to undo as well.
    code.unique = true;
    store::AddColumn broken {QStringLiteral("x"), QStringLiteral("TEXT"), QStringLiteral("NoSuchTable")};
    const std::vector<store::MigrationCommand> failingUp {note, code, broken};
    std::vector<Migration> failing = migrationsUpTo(20250530215038);
    // The version lies after the real ones and the list starts from a single applied migration, so
    // this is the only one left to run.
    failing.push_back(Migration {20300101000000, failingUp, store::inverseCommands(failingUp)});

    // The third command names a table that does not exist. By then the first two have already
    // changed Property, which is what makes the comparison with the earlier schema meaningful.
    EXPECT_THROW(applyMigrations(db, failing), core::SqliteError);
    EXPECT_EQ(schemaOf(db), before);
    EXPECT_EQ(recordedVersions(db), std::vector<qint64> {20250530215038});
    // The row keeps its key 3, so undoing the rebuild restored the contents and not just the
    // columns.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT _vadar_id FROM Property WHERE property_id = 'p-3'")), 3);
    // The pragmas set around the rebuild are back.
    EXPECT_TRUE(db.foreignKeys());
    EXPECT_EQ(scalar(db, QStringLiteral("PRAGMA legacy_alter_table")), 0);

    // The next start runs the mended migration from its first command, without "duplicate column".
    failing.back().up = {note, code};
    // Reuses the same version number. This works because the failed attempt was not recorded, so
    // the migration still counts as open.
    EXPECT_NO_THROW(applyMigrations(db, failing));
    EXPECT_EQ(recordedVersions(db), (std::vector<qint64> {20250530215038, 20300101000000}));
    // The two columns are added in the order of the commands, note and then code, so code comes
    // last.
    EXPECT_EQ(columnsOf(db, QStringLiteral("Property")).back(), "code");
}

// ---------------------------------------------------------------------------------------------
// Listing-migration recovery

namespace {

// A database of an earlier version: migrated up to number 41 and given two listing columns at start-up.
core::Database databaseWithPrematureListingColumns()
{
    // Stops just before the migration that adds the listing columns, then adds two of them by
    // hand. The next full migration run therefore fails with a duplicate column.
    core::Database db = core::Database::openInMemory();
    applyMigrations(db, migrationsUpTo(20260204141020));
    // The three rows cover the cases the recovery must keep apart: a price with the flag set, a
    // NULL price with the flag cleared, and a row without an id.
    db.exec(
        QStringLiteral("ALTER TABLE Property ADD COLUMN listing_price DOUBLE;"
                       "ALTER TABLE Property ADD COLUMN is_publicly_listed BOOLEAN;"
                       "INSERT INTO Property (_vadar_id, property_id, property_name, listing_price, "
                       "is_publicly_listed) VALUES (1, 'p1', 'Shop', 1500.5, 1), (2, 'p2', 'Flat', NULL, 0), "
                       "(3, NULL, 'Draft', 99.0, 1);"));
    return db;
}

} // namespace

// The normal path: the callback does the whole migration and, as it succeeds, is called once and
// nothing is reported.
TEST(ListingRecovery, FreshDatabaseInitialisesWithoutRepair)
{
    SchemaReporterScope reporter;
    core::Database db = core::Database::openInMemory();
    int runs = 0;
    // The recovery does not run migrations itself. It calls what it is given, which lets the test
    // count the attempts.
    VadarListingMigrationRecovery::initialize(db, [&] {
        ++runs;
        applyMigrations(db);
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(recordedVersions(db).size(), 49u);
    EXPECT_EQ(reporter.messages(), Lines {});
}

// Follows the repair from start to end: the first attempt hits the duplicate column, the recovery
// mends the table, and the second attempt has to go through with the old values back in place.
TEST(ListingRecovery, PrematureListingColumnsAreRemigratedWithTheirValues)
{
    core::Database db = databaseWithPrematureListingColumns();
    SchemaReporterScope reporter;
    int runs = 0;
    VadarListingMigrationRecovery::initialize(db, [&] {
        ++runs;
        applyMigrations(db);
    });

    // One failed attempt and one after the repair. A third would mean that the repair left
    // something behind that still collided.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(store::latestAppliedMigration(db), 20261025180000);
    EXPECT_EQ(reporter.messages(),
        Lines {
            "Detected the public-listing Vadar migration after the same columns were added by the temporary "
            "startup hotfix. Repairing the local schema without deleting the database."});
    // The message announces the repair when it is needed, while this breadcrumb marks its
    // successful end, so both have to be there.
    EXPECT_TRUE(reporter.hasBreadcrumb("Public-listing Vadar migration recovery completed successfully."));

    // Reads the two kept columns and, for comparison, two listing columns that the early database
    // did not have and that must therefore be NULL.
    core::Statement rows
        = db.prepare(QStringLiteral("SELECT _vadar_id, listing_price, is_publicly_listed, listing_purpose, "
                                    "rent_period FROM Property ORDER BY _vadar_id"));
    ASSERT_TRUE(rows.step());
    // 1500.5 has an exact binary form, so comparing doubles for equality is sound here.
    EXPECT_EQ(rows.columnDouble(1), 1500.5);
    EXPECT_EQ(rows.columnInt64(2), 1);
    EXPECT_TRUE(rows.isNull(3));
    EXPECT_TRUE(rows.isNull(4));
    ASSERT_TRUE(rows.step());
    // The price of the second row was NULL and must come back as NULL, while its flag comes back
    // as 0. A repair that filled in defaults would blur the two.
    EXPECT_TRUE(rows.isNull(1));
    EXPECT_EQ(rows.columnInt64(2), 0);
    // A row without an id cannot be matched again, so its listing values are not kept.
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.columnInt64(0), 3);
    EXPECT_TRUE(rows.isNull(1));
    EXPECT_TRUE(rows.isNull(2));

    core::Database fresh = migratedDatabase();
    // The repaired database must not be distinguishable from a fresh one, in column order either,
    // so that later migrations meet the same tables.
    EXPECT_EQ(schemaOf(db), schemaOf(fresh));
}

// A duplicate column outside the listing migration, or an error of another kind, must reach the
// caller after a single attempt. The recovery would otherwise hide damage it does not know how to
// mend.
TEST(ListingRecovery, OtherFailuresFailStartUpUnchanged)
{
    core::Database db = core::Database::openInMemory();
    applyMigrations(db, migrationsUpTo(20260804190737));
    // Adds by hand a column that number 47 adds too, which makes that migration fail with the same
    // kind of SQLite error as the listing case but for another column.
    db.exec(QStringLiteral("ALTER TABLE Payment ADD COLUMN allocation_json VARCHAR"));
    int runs = 0;
    // Caught by hand and not with EXPECT_THROW because the text of the error is checked too: it
    // must still be SQLite's own message.
    try {
        VadarListingMigrationRecovery::initialize(db, [&] {
            ++runs;
            applyMigrations(db);
        });
        FAIL() << "expected the duplicate column to fail start-up";
    } catch (const core::SqliteError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("duplicate column name: allocation_json"));
    }
    // One run shows that no second attempt was made after the failure.
    EXPECT_EQ(runs, 1);
    // Number 47 added terms_history_json before it failed; nothing of it stayed.
    EXPECT_EQ(store::latestAppliedMigration(db), 20260804190737);
    // The migration's first command had already added this column to Agreement, so its absence
    // shows that the whole migration was undone.
    EXPECT_FALSE(db.columnNames(QStringLiteral("Agreement")).contains(QStringLiteral("terms_history_json")));

    // The callback can fail with something that is not a SQLite error at all. That exception has
    // to pass through with its type unchanged.
    EXPECT_THROW(VadarListingMigrationRecovery::initialize(
                     db, [] { throw core::AppException(QStringLiteral("disk full")); }),
        core::AppException);
}

// Both parts have to match, the "duplicate column name" wording and the name of a listing column,
// in whatever case. allocation_json fails the second condition and "no such column" fails the
// first.
TEST(ListingRecovery, RecognisesOnlyDuplicateListingColumns)
{
    const struct {
        const char *message;
        bool recoverable;
    } cases[] = {
        {"duplicate column name: listing_price", true},
        {"Duplicate Column Name: IS_PUBLICLY_LISTED", true},
        {"duplicate column name: allocation_json", false},
        {"no such column: listing_price", false},
        {"", false},
    };
    for (const auto &c : cases) {
        // The error code is the same for every case, so the decision can rest on nothing but the
        // message.
        EXPECT_EQ(VadarListingMigrationRecovery::isRecoverableDuplicateColumnError(
                      core::SqliteError(1, QString::fromLatin1(c.message))),
            c.recoverable)
            << c.message;
    }
}

// ---------------------------------------------------------------------------------------------
// Property-semantics repair

namespace {

// Inserts one property, with the id doubling as its name. kind goes to property_type, hierarchy to
// hierarchy_type and market to market_property_type. A plain INSERT fires whatever triggers the
// test has installed, which the summary tests rely on.
void addProperty(core::Database &db, const char *id, const char *parent, const char *owner,
    std::optional<const char *> kind, std::optional<const char *> hierarchy = std::nullopt,
    std::optional<const char *> market = std::nullopt)
{
    core::Statement insert
        = db.prepare(QStringLiteral("INSERT INTO Property (property_id, parent_id, user_id, property_name, "
                                    "property_type, hierarchy_type, market_property_type) "
                                    "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    // A null pointer becomes SQL NULL. This is needed besides the optionals because a test that
    // passes nullptr for a kind gets an optional that holds a null pointer, not an empty one.
    const auto optionalText = [](const char *value) {
        return value ? std::optional<QString>(QString::fromLatin1(value)) : std::nullopt;
    };
    insert.bindAll(optionalText(id), optionalText(parent), optionalText(owner), QString::fromLatin1(id),
        kind ? optionalText(*kind) : std::nullopt, hierarchy ? optionalText(*hierarchy) : std::nullopt,
        market ? optionalText(*market) : std::nullopt);
    insert.exec();
}

// The column name is put into the text of the statement because SQL cannot bind identifiers, while
// the id is bound. A missing property and a NULL column both give nullopt.
std::optional<QString> propertyColumn(core::Database &db, const char *id, const char *column)
{
    core::Statement statement
        = db.prepare(QStringLiteral("SELECT %1 FROM Property WHERE property_id = ?").arg(column));
    statement.bind(1, QString::fromLatin1(id));
    return statement.step() ? statement.columnOptionalText(0) : std::nullopt;
}

} // namespace

// On a fresh database there is nothing to repair, so the run leaves its marker and a breadcrumb,
// no message and no new columns.
TEST(PropertySemantics, FreshDatabaseOnlyWritesTheMarker)
{
    core::Database db = migratedDatabase();
    SchemaReporterScope reporter;
    VadarPropertySemanticsMigration::migrate(db);
    // The marker is what later starts look at to skip the repair of the kinds. It is checked
    // through the interface and then in the table itself, because other versions read the stored
    // text.
    EXPECT_TRUE(LocalMaintenance::isComplete(db, QStringLiteral("property_semantics_v2")));
    EXPECT_EQ(
        text(db,
            QStringLiteral("SELECT maintenance_value FROM TavenorLocalMaintenance WHERE maintenance_key = "
                           "'property_semantics_v2'")),
        QStringLiteral("complete"));
    EXPECT_EQ(reporter.messages(), Lines {});
    EXPECT_TRUE(
        reporter.hasBreadcrumb("Local property hierarchy restored; market property type remains additive."));
    // No columns were added.
    for (const char *table : {"Property", "Contract", "SummaryCount", "Tenant"}) {
        core::Database fresh = migratedDatabase();
        EXPECT_EQ(columnsOf(db, QString::fromLatin1(table)), columnsOf(fresh, QString::fromLatin1(table)));
    }
}

// property_type should hold the place in the hierarchy (site, building, floor, room), and
// market_property_type what the property is on the market. The cases mix the two in different ways
// and give the expected outcome for each of the three columns.
TEST(PropertySemantics, SeparatesHierarchyKindFromMarketType)
{
    core::Database db = migratedDatabase();
    // In "restored", property_type was overwritten with "house" while hierarchy_type still says
    // "site": the site comes back and house moves to the market column. "mixed" has no hierarchy
    // kind to restore, so property_type stays and the market column gets the normal form
    // mixed_use. In "kept" an existing market value wins over "Office".
    const struct {
        const char *id;
        std::optional<const char *> kind, hierarchy, market;
        std::optional<QString> expectedKind, expectedHierarchy, expectedMarket;
    } cases[] = {
        {"mixed", "Mixed-Use", nullptr, nullptr, QStringLiteral("Mixed-Use"), std::nullopt,
            QStringLiteral("mixed_use")},
        {"capital", "Building", nullptr, nullptr, QStringLiteral("building"), QStringLiteral("building"),
            std::nullopt},
        {"restored", "house", "site", nullptr, QStringLiteral("site"), QStringLiteral("site"),
            QStringLiteral("house")},
        {"upper", nullptr, "ROOM", nullptr, QStringLiteral("room"), QStringLiteral("room"), std::nullopt},
        {"spaced", "floor", "floor", "Mixed Use", QStringLiteral("floor"), QStringLiteral("floor"),
            QStringLiteral("mixed_use")},
        {"kept", "Office", nullptr, "apartment", QStringLiteral("Office"), std::nullopt,
            QStringLiteral("apartment")},
    };
    // Each property is its own owner and has no parent, so no case can draw a kind from a
    // neighbour.
    for (const auto &c : cases)
        addProperty(db, c.id, nullptr, c.id, c.kind, c.hierarchy, c.market);
    VadarPropertySemanticsMigration::migrate(db);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(propertyColumn(db, c.id, "property_type"), c.expectedKind);
        EXPECT_EQ(propertyColumn(db, c.id, "hierarchy_type"), c.expectedHierarchy);
        EXPECT_EQ(propertyColumn(db, c.id, "market_property_type"), c.expectedMarket);
    }
}

// A missing kind is derived from related properties of the same owner: one level below the
// parent's kind or one level above a child's. A derived kind can serve as the hint for the next
// property, but only over a limited number of steps.
TEST(PropertySemantics, InfersMissingKindsFromTheTree)
{
    core::Database db = migratedDatabase();
    // A site with an untyped chain below it.
    addProperty(db, "site", nullptr, "u1", "site");
    // The chain runs down from the site: a becomes building, b floor and c room. Nothing lies
    // below a room, so d stays without a kind.
    addProperty(db, "a", "site", "u1", nullptr);
    addProperty(db, "b", "a", "u1", "");
    addProperty(db, "c", "b", "u1", nullptr);
    addProperty(db, "d", "c", "u1", nullptr);
    // Another owner's child of the same id is not this site's child.
    addProperty(db, "foreign", "site", "u2", nullptr);
    // Between a site above and a room below, the hints disagree.
    addProperty(db, "site2", nullptr, "u1", "site");
    // The site above would make this a building, and the room below would make it a floor. With
    // two different answers no kind is written, because a wrong one would be harder to notice than
    // a missing one.
    addProperty(db, "between", "site2", "u1", nullptr);
    addProperty(db, "room2", "between", "u1", "room");
    // Up from a floor to its parent and grandparent, then down again: four steps is too far.
    addProperty(db, "g", nullptr, "u3", nullptr);
    // From floor3 the kinds spread one step at a time: p becomes building, then g site, then q
    // building. z would be the fourth step and stays NULL, although floor would fit it.
    addProperty(db, "p", "g", "u3", nullptr);
    addProperty(db, "floor3", "p", "u3", "floor");
    addProperty(db, "q", "g", "u3", nullptr);
    addProperty(db, "z", "q", "u3", nullptr);

    VadarPropertySemanticsMigration::migrate(db);
    // Lists just the properties that started without a kind. The nullopt entries matter as much as
    // the others, since they show where the derivation has to stop.
    const struct {
        const char *id;
        std::optional<QString> kind;
    } expected[] = {
        {"a", QStringLiteral("building")},
        {"b", QStringLiteral("floor")},
        {"c", QStringLiteral("room")},
        {"d", std::nullopt},
        {"foreign", std::nullopt},
        {"between", std::nullopt},
        {"p", QStringLiteral("building")},
        {"g", QStringLiteral("site")},
        {"q", QStringLiteral("building")},
        {"z", std::nullopt},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.id);
        EXPECT_EQ(propertyColumn(db, e.id, "property_type"), e.kind);
        // An inferred kind has to be written to both columns. Where none was inferred,
        // hierarchy_type is not checked.
        if (e.kind) {
            EXPECT_EQ(propertyColumn(db, e.id, "hierarchy_type"), e.kind);
        }
    }
}

// Contracts and summaries carry a copy of the property's kind. This checks that the copies are put
// into the form each table uses and that a copy is taken just from a property of the same owner.
TEST(PropertySemantics, AlignsContractsAndSummaries)
{
    core::Database db = migratedDatabase();
    addProperty(db, "f1", nullptr, "u1", "floor");
    // The properties x and y do not exist, so the first two contracts can draw only on their own
    // columns. c-synced and c-other-owner both name f1, but f1 belongs to u1.
    db.exec(QStringLiteral(
        "INSERT INTO Contract (contract_id, property_id, user_id, property_type, hierarchy_type) VALUES "
        "('c-room', 'x', 'u1', 'Room', NULL), ('c-restored', 'y', 'u1', NULL, 'building'), "
        "('c-synced', 'f1', 'u1', 'site', NULL), ('c-other-owner', 'f1', 'u2', 'site', NULL);"
        "INSERT INTO SummaryCount (property_id, property_type, hierarchy_type) VALUES "
        "('s-floor', 'floor', NULL), ('s-restored', NULL, 'site');"));
    VadarPropertySemanticsMigration::migrate(db);
    // Row by row: "Room" is lowered, "building" comes back from hierarchy_type, c-synced takes
    // "floor" from f1, and the other owner's contract keeps "site".
    EXPECT_EQ(column(db, QStringLiteral("SELECT property_type FROM Contract ORDER BY _vadar_id")),
        (Lines {"room", "building", "floor", "site"}));
    // SummaryCount holds the kind in upper case, unlike Property and Contract. 'floor' becomes
    // FLOOR, and the missing kind is filled from hierarchy_type as SITE.
    EXPECT_EQ(column(db, QStringLiteral("SELECT property_type FROM SummaryCount ORDER BY _vadar_id")),
        (Lines {"FLOOR", "SITE"}));
    // The repair also adds an index to Contract, which has none after the migrations. Its
    // idx_local_ prefix keeps it apart from the performance indexes tested below.
    EXPECT_EQ(indexesOf(db, QStringLiteral("Contract")), Lines {"idx_local_contract_id"});
}

// The repair has two parts with different rhythms: a missing updated_at column is looked for on
// each run, while the kinds are repaired once and then guarded by the marker.
TEST(PropertySemantics, RepairsMissingUpdatedAtAtEveryStartButKindsOnce)
{
    // Builds two bare tables by hand in place of the migrated schema, so the repair also has to
    // cope with the tables that are absent, such as Contract and Payment.
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE Tenant (_vadar_id INTEGER PRIMARY KEY, tenant_id VARCHAR);"
                           "CREATE TABLE Property (_vadar_id INTEGER PRIMARY KEY, property_id VARCHAR, "
                           "parent_id VARCHAR, user_id VARCHAR, property_type TEXT, updated_at DATETIME);"
                           "INSERT INTO Property (property_id, property_type) VALUES ('p', 'Building');"));
    {
        SchemaReporterScope reporter;
        VadarPropertySemanticsMigration::migrate(db);
        // Only Tenant is named, because Property was created with the column.
        EXPECT_EQ(reporter.messages(), Lines {"Repaired missing Vadar updated_at column for: Tenant."});
    }
    EXPECT_TRUE(db.columnNames(QStringLiteral("Tenant")).contains(QStringLiteral("updated_at")));
    EXPECT_TRUE(db.columnNames(QStringLiteral("Property")).contains(QStringLiteral("market_property_type")));
    EXPECT_EQ(propertyColumn(db, "p", "property_type"), QStringLiteral("building"));

    // A capitalised kind is exactly what the first run changed from Building to building, so it
    // serves to show whether that part runs again.
    db.exec(QStringLiteral("UPDATE Property SET property_type = 'Floor'"));
    SchemaReporterScope reporter;
    VadarPropertySemanticsMigration::migrate(db);
    // Tenant has its column by now, so the second run finds nothing to report.
    EXPECT_EQ(reporter.messages(), Lines {});
    // Still "Floor" and not "floor": the marker kept the second run from touching the kinds.
    EXPECT_EQ(propertyColumn(db, "p", "property_type"), QStringLiteral("Floor"));
}

// All steps of the repair share one transaction. A failure late in the work must take back the
// columns added and the values changed before it.
TEST(PropertySemantics, FailureRollsBackTheWholeRepair)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral(
        "CREATE TABLE Property (_vadar_id INTEGER PRIMARY KEY, property_id VARCHAR, "
        "parent_id VARCHAR, user_id VARCHAR, property_type TEXT, updated_at DATETIME);"
        "CREATE TABLE Payment (_vadar_id INTEGER PRIMARY KEY, payment_id VARCHAR);"
        "INSERT INTO Property (property_id, property_type) VALUES ('p', 'Building');"
        // A view cannot take the property_type column that the repair adds.
        "CREATE VIEW Contract AS SELECT property_id AS contract_id, updated_at FROM Property;"));
    // Payment lacks updated_at and Property has a kind to lower, so there is earlier work to undo.
    // The view does have updated_at, which lets it pass that check and fail at a later step.
    EXPECT_THROW(VadarPropertySemanticsMigration::migrate(db), core::SqliteError);
    EXPECT_FALSE(db.columnNames(QStringLiteral("Payment")).contains(QStringLiteral("updated_at")));
    EXPECT_FALSE(db.columnNames(QStringLiteral("Property")).contains(QStringLiteral("market_property_type")));
    EXPECT_EQ(propertyColumn(db, "p", "property_type"), QStringLiteral("Building"));
    // Without the marker the next start tries the repair again, which is why the marker must not
    // outlive a rollback.
    EXPECT_FALSE(LocalMaintenance::isComplete(db, QStringLiteral("property_semantics_v2")));
}

// ---------------------------------------------------------------------------------------------
// Hierarchy summaries

namespace {

using Counts = std::tuple<qint64, qint64, qint64>;
using Totals = std::tuple<qint64, qint64, qint64, qint64, qint64>;

// Runs the property repair while the tables are still empty. Rows that a test adds afterwards keep
// the kinds they are given, such as the "house" of the shop.
core::Database summaryDatabase()
{
    core::Database db = migratedDatabase();
    VadarPropertySemanticsMigration::migrate(db);
    return db;
}

// Returns buildings, floors and rooms below a property, in that order. A member missing from the
// JSON reads as 0, so {"buildings":7} gives 7, 0, 0. No summary row at all gives nullopt, which
// differs from a row of zeros.
std::optional<Counts> countsOf(core::Database &db, const char *id)
{
    core::Statement statement
        = db.prepare(QStringLiteral("SELECT COALESCE(json_extract(property_counts, '$.buildings'), 0), "
                                    "COALESCE(json_extract(property_counts, "
                                    "'$.floors'), 0), COALESCE(json_extract(property_counts, '$.rooms'), 0), "
                                    "count(*) OVER () FROM SummaryCount "
                                    "WHERE property_id = ?"));
    statement.bind(1, QString::fromLatin1(id));
    if (!statement.step())
        return std::nullopt;
    // count(*) OVER () puts the number of matching rows beside the first one, so a duplicate
    // summary row fails the test here without a second query.
    EXPECT_EQ(statement.columnInt64(3), 1) << "summary rows of " << id;
    return Counts {statement.columnInt64(0), statement.columnInt64(1), statement.columnInt64(2)};
}

// Returns sites, buildings, floors, rooms and tenants from the owner's ASSETS row. An owner can
// have rows of other count types as well, and those are not looked at.
std::optional<Totals> totalsOf(core::Database &db, const char *owner)
{
    core::Statement statement = db.prepare(QStringLiteral(
        "SELECT total_sites, total_buildings, total_floors, total_rooms, total_tenants, count(*) OVER () "
        "FROM SummaryCountTotal WHERE user_id = ? AND total_count_type = 'ASSETS'"));
    statement.bind(1, QString::fromLatin1(owner));
    if (!statement.step())
        return std::nullopt;
    EXPECT_EQ(statement.columnInt64(5), 1) << "totals rows of " << owner;
    return Totals {statement.columnInt64(0), statement.columnInt64(1), statement.columnInt64(2),
        statement.columnInt64(3), statement.columnInt64(4)};
}

// Deletes just the named property and not what lies below it, so a test that takes down a tree has
// to remove the children itself.
void removeProperty(core::Database &db, const char *id)
{
    core::Statement statement = db.prepare(QStringLiteral("DELETE FROM Property WHERE property_id = ?"));
    statement.bind(1, QString::fromLatin1(id));
    statement.exec();
}

// A site with one building, two floors on it and three rooms on the first floor, top down.
void addExampleTree(core::Database &db, const char *owner = "u1")
{
    // Parents come before their children, so when the triggers are installed the ancestors already
    // have their summary rows by the time a child is counted.
    addProperty(db, "site", nullptr, owner, "site");
    addProperty(db, "bldg", "site", owner, "building");
    addProperty(db, "floor1", "bldg", owner, "floor");
    addProperty(db, "floor2", "bldg", owner, "floor");
    addProperty(db, "room1", "floor1", owner, "room");
    addProperty(db, "room2", "floor1", owner, "room");
    addProperty(db, "room3", "floor1", owner, "room");
}

// The order matters: exampleCounts returns its results by position, and the expected lists are
// written in this order.
const char *const exampleIds[] = {"site", "bldg", "floor1", "floor2", "room1", "room2", "room3"};

// Asks for the properties one by one and keeps nullopt for a missing row, so a comparison shows
// which position went wrong.
std::vector<std::optional<Counts>> exampleCounts(core::Database &db)
{
    std::vector<std::optional<Counts>> counts;
    for (const char *id : exampleIds)
        counts.push_back(countsOf(db, id));
    return counts;
}

} // namespace

// Reaches the same state in two ways, by counting existing rows at installation and by letting the
// triggers count each insert, and holds both against one expected list. The two are separate
// pieces of SQL and could drift apart.
TEST(HierarchySummary, RebuildCountsTheTreeAndTriggersAgreeWithIt)
{
    core::Database rebuilt = summaryDatabase();
    addExampleTree(rebuilt);
    addProperty(rebuilt, "shop", "site", "u1", "house");
    rebuilt.exec(QStringLiteral(
        "INSERT INTO Tenant (tenant_id, user_id, tenant_first_name) VALUES ('t1', 'u1', 'A')"));
    // The rows are there before the installation, so no trigger saw them and the counts can come
    // only from the rebuild.
    PropertyHierarchySummaryInstaller::install(rebuilt);

    // A property does not count itself: the site has 1 building, 2 floors and 3 rooms, the
    // building 0, 2 and 3, and floor1 its 3 rooms.
    const std::vector<std::optional<Counts>> expected {Counts {1, 2, 3}, Counts {0, 2, 3}, Counts {0, 0, 3},
        Counts {0, 0, 0}, Counts {0, 0, 0}, Counts {0, 0, 0}, Counts {0, 0, 0}};
    EXPECT_EQ(exampleCounts(rebuilt), expected);
    // One site, one building, two floors, three rooms and the one tenant. Unlike the counts per
    // property, the totals do include the site.
    EXPECT_EQ(totalsOf(rebuilt, "u1"), (Totals {1, 1, 2, 3, 1}));
    // A property of no hierarchy kind has no row and is in no total.
    EXPECT_EQ(countsOf(rebuilt, "shop"), std::nullopt);
    EXPECT_EQ(
        text(rebuilt, QStringLiteral("SELECT hierarchy_type FROM SummaryCount WHERE property_id = 'bldg'")),
        QStringLiteral("building"));

    // Here the order is turned round: the triggers are in place while the tables are empty, so
    // they do all the counting.
    core::Database triggered = summaryDatabase();
    PropertyHierarchySummaryInstaller::install(triggered);
    addExampleTree(triggered);
    EXPECT_EQ(exampleCounts(triggered), expected);
    // The last number is 0 because this database was given no tenant.
    EXPECT_EQ(totalsOf(triggered, "u1"), (Totals {1, 1, 2, 3, 0}));
    EXPECT_EQ(text(triggered,
                  QStringLiteral("SELECT hierarchy_type FROM SummaryCount WHERE property_id = 'room1'")),
        QStringLiteral("room"));
}

// Builds a tree step by step and checks the ancestors in between, so a trigger that raises an
// ancestor twice or skips one shows up at the step that caused it.
TEST(HierarchySummary, InsertsRaiseEveryAncestorOnce)
{
    core::Database db = summaryDatabase();
    PropertyHierarchySummaryInstaller::install(db);
    addProperty(db, "site", nullptr, "u1", "site");
    addProperty(db, "b1", "site", "u1", "building");
    EXPECT_EQ(countsOf(db, "site"), (Counts {1, 0, 0}));
    addProperty(db, "b2", "site", "u1", "building");
    EXPECT_EQ(countsOf(db, "site"), (Counts {2, 0, 0}));

    // The second building's first floor and room still count at the site.
    addProperty(db, "f1", "b1", "u1", "floor");
    addProperty(db, "f2", "b2", "u1", "floor");
    addProperty(db, "r2", "f2", "u1", "room");
    // The site sees both branches: two buildings, two floors and the one room. b2 sees its own
    // floor and room and nothing of b1.
    EXPECT_EQ(countsOf(db, "site"), (Counts {2, 2, 1}));
    EXPECT_EQ(countsOf(db, "b2"), (Counts {0, 1, 1}));

    // A row written again (as an import does with INSERT OR REPLACE) is not counted twice.
    db.exec(QStringLiteral("INSERT OR REPLACE INTO Property (_vadar_id, property_id, parent_id, user_id, "
                           "property_name, property_type) SELECT _vadar_id, property_id, parent_id, user_id, "
                           "property_name, property_type FROM Property WHERE property_id = 'r2'"));
    // For the insert trigger the replaced row is one more insert of a property that has already
    // been counted. SQLite fires delete triggers for a row removed by REPLACE only when recursive
    // triggers are on, so the counts cannot lean on a matching delete.
    EXPECT_EQ(countsOf(db, "site"), (Counts {2, 2, 1}));
    EXPECT_EQ(countsOf(db, "f2"), (Counts {0, 0, 1}));
    // The owner's totals have to resist the repeated insert just like the counts of the ancestors:
    // still one room.
    EXPECT_EQ(totalsOf(db, "u1"), (Totals {1, 2, 2, 1, 0}));
}

// Starts from counts made by the rebuild and then lets the delete triggers lower them, which also
// checks that the triggers can continue from rebuilt rows.
TEST(HierarchySummary, DeletesLowerTheAncestors)
{
    core::Database db = summaryDatabase();
    addExampleTree(db);
    addProperty(db, "bldg2", "site", "u1", "building");
    PropertyHierarchySummaryInstaller::install(db);

    // Before this the site has 2 buildings, 2 floors and 3 rooms. Removing one room lowers the
    // rooms at all three levels above it and leaves the other numbers alone.
    removeProperty(db, "room3");
    EXPECT_EQ(countsOf(db, "floor1"), (Counts {0, 0, 2}));
    EXPECT_EQ(countsOf(db, "bldg"), (Counts {0, 2, 2}));
    EXPECT_EQ(countsOf(db, "site"), (Counts {2, 2, 2}));
    EXPECT_EQ(countsOf(db, "room3"), std::nullopt);

    // An empty building comes off its site once.
    removeProperty(db, "bldg2");
    EXPECT_EQ(countsOf(db, "site"), (Counts {1, 2, 2}));

    // Deepest first, as the cascade delete goes: the counts reach zero and the owner's totals go.
    for (const char *id : {"room1", "room2", "floor1", "floor2", "bldg"})
        removeProperty(db, id);
    // The site's row is still there with zeros, since the site itself has not been deleted.
    EXPECT_EQ(countsOf(db, "site"), (Counts {0, 0, 0}));
    EXPECT_EQ(totalsOf(db, "u1"), (Totals {1, 0, 0, 0, 0}));
    removeProperty(db, "site");
    // With the last property the totals row itself goes, so an owner without properties has no row
    // rather than one full of zeros.
    EXPECT_EQ(totalsOf(db, "u1"), std::nullopt);
    // Deleted properties must not leave summary rows behind, because nothing would correct them
    // until the next rebuild.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM SummaryCount")), 0);
}

// Checks that the totals are kept per owner, both from the rebuild and from the triggers, and that
// the table's uniqueness rules allow it.
TEST(HierarchySummary, EveryOwnerHasTotalsOfTheirOwn)
{
    core::Database db = summaryDatabase();
    addProperty(db, "a-site", nullptr, "owner-a", "site");
    addProperty(db, "a-bldg", "a-site", "owner-a", "building");
    addProperty(db, "b-site", nullptr, "owner-b", "site");
    PropertyHierarchySummaryInstaller::install(db);
    EXPECT_EQ(totalsOf(db, "owner-a"), (Totals {1, 1, 0, 0, 0}));
    EXPECT_EQ(totalsOf(db, "owner-b"), (Totals {1, 0, 0, 0, 0}));

    // A first property of a new owner is counted once, whichever trigger SQLite would fire first.
    addProperty(db, "c-site", nullptr, "owner-c", "site");
    // A new owner has no totals row yet, so the row has to be created and the site counted in one
    // insert. Counting in both steps would give 2.
    EXPECT_EQ(totalsOf(db, "owner-c"), (Totals {1, 0, 0, 0, 0}));
    addProperty(db, "c-bldg", "c-site", "owner-c", "building");
    EXPECT_EQ(totalsOf(db, "owner-c"), (Totals {1, 1, 0, 0, 0}));
    EXPECT_EQ(totalsOf(db, "owner-a"), (Totals {1, 1, 0, 0, 0}));
    // Properties without an owner are in nobody's totals.
    addProperty(db, "orphan", nullptr, nullptr, "site");
    // One row each for the three named owners and none for the property without an owner.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM SummaryCountTotal")), 3);

    const Lines schema = schemaOf(db);
    // The migrated table is unique on total_count_type alone, which leaves room for one ASSETS row
    // in the whole table. The installer widens the key to owner and type together.
    EXPECT_NE(std::find(schema.begin(), schema.end(),
                  "SummaryCountTotal index index_SummaryCountTotal_on_user_id_total_count_type UNIQUE "
                  "(user_id,total_count_type)"),
        schema.end());
    // Exactly one unique index may remain. If one of the two narrower ones from the migrations
    // survived, the second owner or the second count type would be refused.
    EXPECT_EQ(std::count_if(schema.begin(), schema.end(),
                  [](const std::string &line) {
                      return line.rfind("SummaryCountTotal index", 0) == 0
                          && line.find("UNIQUE") != std::string::npos;
                  }),
        1);
    // Names the complete set of triggers, so adding or renaming one in the installer needs a
    // change here.
    EXPECT_EQ(
        column(db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name")),
        (Lines {"tr_delete_analytics_total_counts", "tr_property_delete", "tr_property_insert",
            "tr_summary_building_delete", "tr_summary_floor_delete", "tr_summary_site_delete",
            "tr_update_total_counts_delete", "tr_update_total_counts_insert"}));
}

// Installs onto a database that looks as if an earlier version had finished the job. The totals
// table has to be rebuilt with the wider key while its rows, its column order and the triggers of
// others that mention it are kept.
TEST(HierarchySummary, OwnerScopedTotalsRepairKeepsRowsAndMendsOlderInstalls)
{
    core::Database db = summaryDatabase();
    // A row of another count type with its own key. It shows whether the rebuild of the table
    // copies rows as they are or recreates only those it can compute.
    db.exec(
        QStringLiteral("INSERT INTO SummaryCountTotal (_vadar_id, user_id, total_count_type, total_sites, "
                       "total_buildings, total_floors, total_rooms, total_tenants) "
                       "VALUES (40, 'owner-a', 'LEASES', 5, 4, 3, 2, 1)"));
    // An earlier version installed the summaries before the repair existed.
    LocalMaintenance::ensureTable(db);
    // Writes the old marker by hand, with the marker table made sure of first. The installer must
    // not take this marker as a sign that the owner repair has been done too.
    LocalMaintenance::markComplete(db, QStringLiteral("hierarchy_summaries_v2"));
    addProperty(db, "a-site", nullptr, "owner-a", "site");
    addProperty(db, "b-site", nullptr, "owner-b", "site");
    // Other triggers that name the table must still name it after the rebuild.
    db.exec(QStringLiteral("CREATE TRIGGER probe_tenant_totals AFTER INSERT ON Tenant BEGIN "
                           "UPDATE SummaryCountTotal SET total_tenants = total_tenants + 1 "
                           "WHERE user_id = NEW.user_id AND total_count_type = 'ASSETS'; END"));

    PropertyHierarchySummaryInstaller::install(db);
    db.exec(QStringLiteral(
        "INSERT INTO Tenant (tenant_id, user_id, tenant_first_name) VALUES ('t', 'owner-b', 'T')"));
    // The tenant came after the installation and was counted by the probe trigger, which raised 0
    // to 1. Had the rename during the rebuild redirected the trigger to another table, this would
    // have failed.
    EXPECT_EQ(totalsOf(db, "owner-b"), (Totals {1, 0, 0, 0, 1}));
    // The sum 5 + 4 + 3 + 2 + 1 is 15, and the row is looked up by its key 40, so key and numbers
    // both came through.
    EXPECT_EQ(scalar(db,
                  QStringLiteral("SELECT total_sites + total_buildings + total_floors + total_rooms + "
                                 "total_tenants FROM SummaryCountTotal WHERE _vadar_id = 40")),
        15);
    // owner-a now has an ASSETS row beside the LEASES row, which the old unique index on user_id
    // would have refused.
    EXPECT_EQ(totalsOf(db, "owner-a"), (Totals {1, 0, 0, 0, 0}));
    EXPECT_TRUE(LocalMaintenance::isComplete(db, QStringLiteral("summary_count_totals_per_owner_v1")));
    EXPECT_EQ(columnsOf(db, QStringLiteral("SummaryCountTotal")),
        (Lines {"_vadar_id", "total_sites", "total_buildings", "total_floors", "total_rooms", "total_tenants",
            "user_id", "total_count_type"}));
}

// Spoils the summaries of two owners and rebuilds one. What is left wrong for the other owner is
// the proof that the rebuild stays within its bounds.
TEST(HierarchySummary, RebuildOwnerLeavesOtherOwnersAlone)
{
    core::Database db = summaryDatabase();
    addExampleTree(db, "u1");
    addProperty(db, "other", nullptr, "u2", "site");
    addProperty(db, "other-b", "other", "u2", "building");
    PropertyHierarchySummaryInstaller::install(db);
    // Overwrites the counts of every property and the number of sites of every owner. The
    // remaining members of the totals keep their right values.
    db.exec(QStringLiteral("UPDATE SummaryCount SET property_counts = '{\"buildings\":9}';"
                           "UPDATE SummaryCountTotal SET total_sites = 9;"));

    PropertyHierarchySummaryInstaller::rebuildOwner(db, QStringLiteral("u1"));
    EXPECT_EQ(countsOf(db, "site"), (Counts {1, 2, 3}));
    EXPECT_EQ(totalsOf(db, "u1"), (Totals {1, 1, 2, 3, 0}));
    // The 9 is the planted value, and the missing floors and rooms read as 0. A rebuild that
    // reached u2 would have put 1 here.
    EXPECT_EQ(countsOf(db, "other"), (Counts {9, 0, 0}));
    EXPECT_EQ(totalsOf(db, "u2"), (Totals {9, 1, 0, 0, 0}));
    // The triggers are back and keep counting.
    addProperty(db, "room4", "floor2", "u1", "room");
    // floor2 had no rooms after the rebuild and has one now, counted by the trigger alone.
    EXPECT_EQ(countsOf(db, "floor2"), (Counts {0, 0, 1}));

    // Inside the caller's transaction the rebuild rolls back with it.
    {
        // The transaction is left without a commit, so it rolls back at the end of the block. The
        // rebuild has to join an open transaction and must not commit on its own.
        core::Transaction transaction(db);
        PropertyHierarchySummaryInstaller::rebuildOwner(db, QStringLiteral("u2"));
        EXPECT_EQ(countsOf(db, "other"), (Counts {1, 0, 0}));
    }
    EXPECT_EQ(countsOf(db, "other"), (Counts {9, 0, 0}));
}

namespace {

// SQLite virtual machine steps (in hundreds) that work takes on the connection, triggers included.
qint64 stepsOf(core::Database &db, const std::function<void()> &work)
{
    // Counts work and not time, so the tests that compare two runs do not depend on the speed of
    // the machine.
    qint64 steps = 0;
    // SQLite calls back after about every 100 virtual machine instructions. The callback must
    // return 0, because another value would interrupt the running statement.
    sqlite3_progress_handler(
        db.handle(), 100,
        [](void *counter) {
            ++*static_cast<qint64 *>(counter);
            return 0;
        },
        &steps);
    work();
    // The handler holds a pointer to the local counter, so it has to be removed before this
    // function returns.
    sqlite3_progress_handler(db.handle(), 0, nullptr, nullptr);
    return steps;
}

// An owner's site with a building and floors of ten rooms each, floors many, under the index by
// (user_id, property_id) that the read model adds.
core::Database summaryTree(int floors)
{
    core::Database db = summaryDatabase();
    // Created before the tree is filled, so the triggers can find an owner's property by id
    // without reading the whole table.
    db.exec(
        QStringLiteral("CREATE INDEX idx_owner_id_name ON Property(user_id, property_id, property_name)"));
    PropertyHierarchySummaryInstaller::install(db);
    // One transaction for all inserts. With 200 floors these are 2,202 properties, and a commit
    // for each would make the preparation slow.
    core::Transaction transaction(db);
    addProperty(db, "site", nullptr, "u1", "site");
    addProperty(db, "bldg", "site", "u1", "building");
    for (int floor = 0; floor < floors; ++floor) {
        // Kept in a named variable because addProperty takes a bare pointer into its buffer. The
        // same holds for the room ids, which look like f0r3.
        const QByteArray floorId = "f" + QByteArray::number(floor);
        addProperty(db, floorId.constData(), "bldg", "u1", "floor");
        for (int room = 0; room < 10; ++room) {
            const QByteArray roomId = floorId + "r" + QByteArray::number(room);
            addProperty(db, roomId.constData(), floorId.constData(), "u1", "room");
        }
    }
    transaction.commit();
    return db;
}

} // namespace

// Guards against queries that read a whole owner for each change or each property. It compares
// step counts in a small and a large tree, so what matters is how the work grows and not its
// absolute size.
TEST(HierarchySummary, WorkGrowsWithTheTreeNotItsSquare)
{
    core::Database small = summaryTree(10);
    core::Database large = summaryTree(200);
    // One more room costs about the same in a tree twenty times larger.
    const qint64 smallInsert = stepsOf(small, [&] { addProperty(small, "new", "f0", "u1", "room"); });
    const qint64 largeInsert = stepsOf(large, [&] { addProperty(large, "new", "f0", "u1", "room"); });
    // The added 2 absorbs rounding, since the counts are in hundreds and can be very small. With 3
    // in the small tree, up to 7 would pass in the large one.
    EXPECT_LT(largeInsert, 2 * smallInsert + 2) << smallInsert << " steps in the small tree";
    // 200 floors of ten rooms and the one just added make 2,001.
    EXPECT_EQ(countsOf(large, "site"), (Counts {1, 200, 2001}));
    EXPECT_EQ(totalsOf(large, "u1"), (Totals {1, 1, 200, 2001, 0}));

    // The rebuild grows with the number of ancestor and descendant pairs, not with its square.
    const qint64 smallRebuild = stepsOf(
        small, [&] { PropertyHierarchySummaryInstaller::rebuildOwner(small, QStringLiteral("u1")); });
    const qint64 largeRebuild = stepsOf(
        large, [&] { PropertyHierarchySummaryInstaller::rebuildOwner(large, QStringLiteral("u1")); });
    // The large tree has roughly twenty times as many properties, so linear growth stays near 20
    // and the limit of 40 leaves room. Quadratic growth would come to almost 400.
    EXPECT_LT(largeRebuild, 40 * smallRebuild) << smallRebuild << " steps in the small tree";
    EXPECT_EQ(countsOf(large, "site"), (Counts {1, 200, 2001}));
    // Ten rooms from the preparation and the new one: the rebuild arrives at the number the
    // triggers had reached.
    EXPECT_EQ(countsOf(large, "f0"), (Counts {0, 0, 11}));
}

namespace {

// The owner's summary rows as "id parent kind hierarchy buildings floors rooms", counts by member.
Lines summaryRows(core::Database &db, const char *owner)
{
    // Leaves out _vadar_id, so two rebuilds count as equal even if they gave a row different keys.
    // COALESCE is needed because joining with NULL gives NULL, and json_valid because json_extract
    // raises an error on text that is not JSON. Sorting by the finished text makes the order of
    // writing irrelevant.
    return column(db,
        QStringLiteral("SELECT COALESCE(property_id, '-') || ' ' || COALESCE(parent_id, '-') || ' ' || "
                       "COALESCE(property_type, '-') || ' ' || COALESCE(hierarchy_type, '-') || ' ' || "
                       "CASE WHEN json_valid(COALESCE(property_counts, '{}')) THEN "
                       "COALESCE(json_extract(property_counts, '$.buildings'), 0) || ' ' || "
                       "COALESCE(json_extract(property_counts, '$.floors'), 0) || ' ' || "
                       "COALESCE(json_extract(property_counts, '$.rooms'), 0) ELSE 'not json' END "
                       "FROM SummaryCount WHERE user_id = '%1' ORDER BY 1")
            .arg(QString::fromLatin1(owner)));
}

// Two owners' trees whose summaries went wrong every way a rebuild mends: wrong counts, a row of a
// property that is gone, a row twice, a row of a kind without counts, a row that is no JSON.
core::Database damagedSummaries()
{
    core::Database db = summaryDatabase();
    // Installed before the rows, so the triggers first build correct summaries and each error
    // below is one that was put in on purpose.
    PropertyHierarchySummaryInstaller::install(db);
    addExampleTree(db, "u1");
    addProperty(db, "bldg2", "site", "u1", "building");
    addProperty(db, "f21", "bldg2", "u1", "floor");
    for (const char *room : {"r211", "r212", "r213"})
        addProperty(db, room, "f21", "u1", "room");
    addProperty(db, "shop", "site", "u1", "house");
    addProperty(db, "other", nullptr, "u2", "site");
    addProperty(db, "other-b", "other", "u2", "building");
    // Writes to the summary tables directly, past the triggers on Property. room2 gets a second
    // row beside its real one, and the last update sets 40 rooms for u2 as well, so a rebuild of
    // u1 has to leave that number there.
    db.exec(QStringLiteral(
        "UPDATE SummaryCount SET property_counts = '{\"buildings\":9}' WHERE property_id IN ('site', "
        "'other');"
        "UPDATE SummaryCount SET property_counts = 'nine' WHERE property_id = 'f21';"
        "INSERT INTO SummaryCount (property_id, user_id, parent_id, property_type, property_counts) VALUES "
        "('gone', 'u1', 'site', 'room', '{}'), ('room2', 'u1', 'floor1', 'room', '{}'), "
        "(NULL, 'u1', NULL, 'site', '{}');"
        "UPDATE SummaryCountTotal SET total_rooms = 40;"));
    return db;
}

} // namespace

// rebuildOwnerGivingWay does the work of rebuildOwner in slices and returns to the event loop
// between them. Two equally damaged databases, one for each way, must end with the same rows.
TEST(HierarchySummary, RebuildGivingWayEndsAsTheWholeRebuildAndLetsTheLoopTurn)
{
    core::Database whole = damagedSummaries();
    PropertyHierarchySummaryInstaller::rebuildOwner(whole, QStringLiteral("u1"));

    core::Database sliced = damagedSummaries();
    // Counts how often the event loop turns while the object lives, so it has to exist before the
    // task starts.
    const EventLoopTurns turns;
    // Two properties a slice: seven slices over the fourteen of u1.
    runTask(PropertyHierarchySummaryInstaller::rebuildOwnerGivingWay(sliced, QStringLiteral("u1"), 2));
    // At least one turn for each slice. More are allowed, because the task may give way at other
    // points too.
    EXPECT_GE(turns.count(), 7);
    EXPECT_EQ(summaryRows(sliced, "u1"), summaryRows(whole, "u1"));
    // The example tree gives 1 building, 2 floors and 3 rooms, and bldg2 adds 1, 1 and 3. The shop
    // counts nowhere.
    EXPECT_EQ(countsOf(sliced, "site"), (Counts {2, 3, 6}));
    EXPECT_EQ(totalsOf(sliced, "u1"), totalsOf(whole, "u1"));
    EXPECT_EQ(totalsOf(sliced, "u1"), (Totals {1, 2, 3, 6, 0}));
    // Another owner's rows are left as they were.
    EXPECT_EQ(summaryRows(sliced, "u2"), summaryRows(whole, "u2"));
    EXPECT_EQ(countsOf(sliced, "other"), (Counts {9, 0, 0}));
    // The slices keep their working data in temporary tables, which last as long as the
    // connection. None may be left, or a later run would meet them.
    EXPECT_EQ(scalar(sliced, QStringLiteral("SELECT count(*) FROM sqlite_temp_master")), 0);

    // Right rows are not written again; the triggers are all there afterwards.
    const QString keys
        = QStringLiteral("SELECT _vadar_id || ' ' || property_counts FROM SummaryCount ORDER BY 1");
    // Includes the row keys, so a row that was deleted and written again would show up by its new
    // key even with the same counts.
    const Lines kept = column(sliced, keys);
    runTask(PropertyHierarchySummaryInstaller::rebuildOwnerGivingWay(sliced, QStringLiteral("u1"), 2));
    EXPECT_EQ(column(sliced, keys), kept);
    // Compares with the database of the whole rebuild, so the sliced way must not lose a trigger
    // or leave an additional one.
    EXPECT_EQ(
        column(sliced, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name")),
        column(whole, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name")));
}

// Between two slices other code can change the tree. The triggers have to count such a change
// exactly once, whether the slice that covers the property has already run or is still to come.
TEST(HierarchySummary, WritesBetweenSlicesAreCounted)
{
    // The two names are chosen by their place in id order: "a-room" sorts before bldg and "z-room"
    // after site, so they fall at opposite ends of the run.
    for (const char *room : {"a-room", "z-room"}) {
        core::Database db = damagedSummaries();
        // On the first turn after the first slice (its expected rows are in the slice table):
        // "a-room" falls in a range already rebuilt, "z-room" in one still to come.
        bool written = false;
        QTimer write;
        // An interval of 0 fires on each turn of the event loop, which gives the test a chance to
        // look between slices.
        write.setInterval(0);
        QObject::connect(&write, &QTimer::timeout, [&] {
            const QString sliced = QStringLiteral("hierarchy_summary_slice");
            // The conditions are tried in order and stop at the first that holds. The table's
            // existence has to be asked before its contents, because a query on a missing table
            // would throw.
            if (written
                || scalar(db,
                       QStringLiteral("SELECT count(*) FROM sqlite_temp_master WHERE name = '%1'")
                           .arg(sliced))
                    == 0
                || scalar(db, QStringLiteral("SELECT count(*) FROM temp.%1").arg(sliced)) == 0)
                return;
            addProperty(db, room, "floor2", "u1", "room");
            written = true;
        });
        write.start();
        runTask(PropertyHierarchySummaryInstaller::rebuildOwnerGivingWay(db, QStringLiteral("u1"), 2));
        // Stopped before the checks, so the callback cannot run again on a later turn of the loop.
        write.stop();
        // Without this the test could pass although the write never happened between slices.
        ASSERT_TRUE(written) << room;
        // floor2 had no rooms before, so 0 would mean the write was lost and 2 that it was counted
        // by the trigger and by the slice.
        EXPECT_EQ(countsOf(db, "floor2"), (Counts {0, 0, 1})) << room;
        // Six rooms from the preparation and the new one make 7.
        EXPECT_EQ(countsOf(db, "site"), (Counts {2, 3, 7})) << room;
        EXPECT_EQ(totalsOf(db, "u1"), (Totals {1, 2, 3, 7, 0})) << room;

        const Lines sliced = summaryRows(db, "u1");
        // As a last check the whole rebuild runs over the result and must find nothing to correct.
        PropertyHierarchySummaryInstaller::rebuildOwner(db, QStringLiteral("u1"));
        EXPECT_EQ(sliced, summaryRows(db, "u1")) << room;
    }
}

namespace {

// The damaged summaries with the rows of twelve properties that are gone, as a restore's deletes
// leave them (written without the triggers); their ids sort after every property left, where the
// last slice's range has no end.
core::Database summariesWithGoneRows()
{
    core::Database db = damagedSummaries();
    // The number is padded to two digits, 00 to 11, so the text order of the ids is also their
    // numeric order and the slices take them in sequence.
    for (int i = 0; i < 12; ++i)
        db.exec(QStringLiteral("INSERT INTO SummaryCount (property_id, user_id, parent_id, property_type, "
                               "property_counts) VALUES ('zz-gone-%1', 'u1', 'site', 'room', '{}')")
                    .arg(i, 2, 10, QLatin1Char('0')));
    return db;
}

const QString goneRowsLeft
    = QStringLiteral("SELECT count(*) FROM SummaryCount WHERE property_id LIKE 'zz-gone-%'");

} // namespace

// Rows without a property must be removed in portions too. If one slice took them all, a large
// restore would hold up the event loop at its end.
TEST(HierarchySummary, RowsOfGonePropertiesAreRemovedSliceBySlice)
{
    core::Database whole = summariesWithGoneRows();
    PropertyHierarchySummaryInstaller::rebuildOwner(whole, QStringLiteral("u1"));

    core::Database sliced = summariesWithGoneRows();
    // Collects the different numbers of rows seen while the removal is under way. The two ends, 12
    // and 0, are left out because they would appear with a removal in one go as well.
    std::set<qint64> partlyRemoved;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 left = scalar(sliced, goneRowsLeft);
        if (left > 0 && left < 12)
            partlyRemoved.insert(left);
    });
    watch.start();
    runTask(PropertyHierarchySummaryInstaller::rebuildOwnerGivingWay(sliced, QStringLiteral("u1"), 2));
    watch.stop();
    // Two ids a slice: the twelve go in six slices, not in the last one at once.
    EXPECT_GE(partlyRemoved.size(), 3u);
    EXPECT_EQ(scalar(sliced, goneRowsLeft), 0);
    EXPECT_EQ(summaryRows(sliced, "u1"), summaryRows(whole, "u1"));
    EXPECT_EQ(totalsOf(sliced, "u1"), totalsOf(whole, "u1"));
    EXPECT_EQ(summaryRows(sliced, "u2"), summaryRows(whole, "u2"));
}

// A slice that fails is undone alone; the slices before it stay done, and the next run (the next
// readiness check after a failed restore finish) ends as the whole rebuild.
TEST(HierarchySummary, ARebuildThatFailsInASliceIsCompletedByTheNextRun)
{
    // The reference is built without the failing trigger, so it shows the state that the second
    // run has to reach.
    core::Database whole = summariesWithGoneRows();
    PropertyHierarchySummaryInstaller::rebuildOwner(whole, QStringLiteral("u1"));

    core::Database db = summariesWithGoneRows();
    // Makes the deletion of one chosen row fail with an error raised inside SQLite, which stands
    // in for a failure in the middle of the run.
    db.exec(QStringLiteral("CREATE TRIGGER fail_slice BEFORE DELETE ON SummaryCount WHEN OLD.property_id = "
                           "'zz-gone-08' BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    EXPECT_THROW(
        runTask(PropertyHierarchySummaryInstaller::rebuildOwnerGivingWay(db, QStringLiteral("u1"), 2)),
        std::exception);
    // The slices of zz-gone-00 to -07 are done; the failing one (-08, -09) and those after are not.
    EXPECT_EQ(scalar(db, goneRowsLeft), 4);

    db.exec(QStringLiteral("DROP TRIGGER fail_slice"));
    // Starts again from the beginning without any hint of where the first run stopped. Slices that
    // are already right simply stay as they are.
    runTask(PropertyHierarchySummaryInstaller::rebuildOwnerGivingWay(db, QStringLiteral("u1"), 2));
    EXPECT_EQ(scalar(db, goneRowsLeft), 0);
    EXPECT_EQ(summaryRows(db, "u1"), summaryRows(whole, "u1"));
    EXPECT_EQ(totalsOf(db, "u1"), totalsOf(whole, "u1"));
}

// A normal start must be cheap, so the installer skips the rebuild when its marker and triggers
// are in place. A missing trigger means that changes may have gone uncounted, and then the counts
// have to be made anew.
TEST(HierarchySummary, LaterStartsRebuildNothingUnlessTriggersWentMissing)
{
    core::Database db = summaryDatabase();
    addExampleTree(db);
    PropertyHierarchySummaryInstaller::install(db);
    // Plants a wrong count that only a rebuild would correct. It tells the two starts below apart.
    db.exec(QStringLiteral(
        "UPDATE SummaryCount SET property_counts = '{\"buildings\":7}' WHERE property_id = 'site'"));
    const Lines triggers
        = column(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name"));

    SchemaReporterScope reporter;
    PropertyHierarchySummaryInstaller::install(db);
    // The planted 7 is still there, so the second installation counted nothing again.
    EXPECT_EQ(countsOf(db, "site"), (Counts {7, 0, 0}));
    EXPECT_EQ(
        column(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name")),
        triggers);
    EXPECT_TRUE(reporter.hasBreadcrumb("Original hierarchy summary counts and triggers are ready."));

    // A later table rebuild drops the triggers on Property; the next start puts everything back.
    db.exec(QStringLiteral("DROP TRIGGER tr_property_insert"));
    // One missing trigger out of the eight is enough to bring back the whole installation,
    // including the counts.
    PropertyHierarchySummaryInstaller::install(db);
    // The planted count is gone and the values of the example tree are back.
    EXPECT_EQ(countsOf(db, "site"), (Counts {1, 2, 3}));
    EXPECT_EQ(
        column(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name")),
        triggers);
}

// The trigger statements start from table names of the backend and are translated to the local
// ones. A name left over would give a trigger that fails on its first use, since SQLite does not
// look up the tables when it creates one.
TEST(HierarchySummary, TriggerStatementsUseLocalTableNames)
{
    core::Database db = summaryDatabase();
    const QStringList statements = PropertyHierarchySummaryInstaller::localTriggerStatements(db);
    // Ties the statements to the list of names used to detect missing triggers. Were the two lists
    // of different length, a start could overlook a trigger or look for one that is not created.
    ASSERT_EQ(statements.size(), PropertyHierarchySummaryInstaller::installedTriggerNames().size());
    for (const QString &statement : statements) {
        EXPECT_TRUE(statement.startsWith(QStringLiteral("CREATE TRIGGER IF NOT EXISTS "))) << str(statement);
        // The word boundaries keep a longer identifier from matching by accident, because an
        // underscore counts as part of a word.
        for (const char *backendName : {"properties", "summary_counts", "summary_count_totals"})
            EXPECT_FALSE(statement.contains(QRegularExpression(QStringLiteral("\\b%1\\b").arg(backendName))))
                << str(statement);
    }
    EXPECT_TRUE(statements.front().contains(QStringLiteral(
        "INSERT OR IGNORE INTO \"SummaryCount\" (property_id, property_type, hierarchy_type, user_id")));
    // property_type is selected twice, once for each of the two kind columns named above, so both
    // get the kind of the new property.
    EXPECT_TRUE(statements.front().contains(QStringLiteral("SELECT NEW.property_id, NEW.property_type, "
                                                           "NEW.property_type, NEW.user_id")));
}

// ---------------------------------------------------------------------------------------------
// Performance indexes

namespace {

// Picks out the installer's indexes by prefix. Those of the migrations begin with index_ and do
// not match, and those of the property repair begin with idx_local_ and are excluded.
Lines performanceIndexes(core::Database &db)
{
    return column(db,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' "
                       "AND name NOT LIKE 'idx_local_%' ORDER BY name"));
}

} // namespace

// Checks the names, the order of columns in one index and the connection settings that the
// installation leaves behind.
TEST(PerformanceIndexes, InstallsTheElevenIndexesOnce)
{
    QTemporaryDir dir;
    core::Database db = core::Database::open(dir.filePath(QStringLiteral("tavenor.db")));
    applyMigrations(db);
    core::FakeClock clock;
    PerformanceIndexInstaller installer(clock);
    // The explicit reference return type is needed: without it the lambda would return a Database
    // by value and not the connection of the test.
    runTask(installer.installIfNeeded([&db]() -> core::Database & { return db; }));

    EXPECT_TRUE(installer.isInstalled());
    EXPECT_EQ(performanceIndexes(db),
        (Lines {"idx_agreement_user_property_contract", "idx_contract_user_property_open_start",
            "idx_contract_user_tenant_open", "idx_payment_user_agreement_paid_date",
            "idx_payment_user_paid_property", "idx_property_log_user_property_type_created",
            "idx_property_log_user_resolved_type_property", "idx_property_user_parent_type_name",
            "idx_property_user_type_name", "idx_tenant_user_property",
            "idx_user_property_access_user_property"}));
    EXPECT_EQ(scalar(db, QStringLiteral("PRAGMA synchronous")), 2) << "each commit still synced";
    // 2 is SQLite's value for keeping temporary tables and indexes in memory. The busy timeout
    // below is in milliseconds.
    EXPECT_EQ(scalar(db, QStringLiteral("PRAGMA temp_store")), 2);
    EXPECT_EQ(scalar(db, QStringLiteral("PRAGMA busy_timeout")), 1000);
    // The order of the columns decides which queries an index can serve, and payment_id is part of
    // it although the name does not say so.
    EXPECT_EQ(
        column(db, QStringLiteral("SELECT name FROM pragma_index_info('idx_payment_user_paid_property')")),
        (Lines {"user_id", "actual_payed_date", "property_id", "payment_id"}));
}

// One index name serves as the sign that the work was done before. The index made here has other
// columns, which shows that the name alone is looked at.
TEST(PerformanceIndexes, MarkerIndexMeansNothingIsDone)
{
    core::Database db = migratedDatabase();
    db.exec(QStringLiteral("CREATE INDEX idx_property_user_parent_type_name ON Property(user_id);"
                           "PRAGMA temp_store = FILE;"));
    core::FakeClock clock;
    PerformanceIndexInstaller installer(clock);
    runTask(installer.installIfNeeded([&db]() -> core::Database & { return db; }));
    EXPECT_TRUE(installer.isInstalled());
    EXPECT_EQ(performanceIndexes(db), Lines {"idx_property_user_parent_type_name"});
    // 1 is the value for FILE set above. Had the installer gone on, it would have changed this to
    // 2.
    EXPECT_EQ(scalar(db, QStringLiteral("PRAGMA temp_store")), 1);
}

// Indexes only make queries faster, so a failure is reported and the installation goes on. It
// counts as installed even when some indexes could not be made.
TEST(PerformanceIndexes, FailuresAreReportedAndNeverStopTheRest)
{
    core::Database db = migratedDatabase();
    db.exec(QStringLiteral("DROP TABLE Contract"));
    SchemaReporterScope reporter;
    core::FakeClock clock;
    PerformanceIndexInstaller installer(clock);
    runTask(installer.installIfNeeded([&db]() -> core::Database & { return db; }));
    EXPECT_TRUE(installer.isInstalled());
    // Two of the eleven indexes are on Contract, so nine remain, and the two failures give the two
    // messages checked below.
    EXPECT_EQ(performanceIndexes(db).size(), 9u);
    const Lines messages = reporter.messages();
    ASSERT_EQ(messages.size(), 2u);
    // The report contains the failed statement and SQLite's reason. It is the third statement of
    // the list, the first one on Contract.
    EXPECT_EQ(messages[0],
        "Failed to install SQLite performance index: " + str(PerformanceIndexInstaller::indexStatements()[2])
            + "\nno such table: main.Contract");

    // Here not even a connection can be had. Unlike a single failed index, this leaves the
    // installer not installed, so the work can still be done later.
    PerformanceIndexInstaller unavailable(clock);
    runTask(unavailable.installIfNeeded(
        []() -> core::Database & { throw core::AppException(QStringLiteral("no database")); }));
    EXPECT_FALSE(unavailable.isInstalled());
    EXPECT_TRUE(reporter.hasMessageStartingWith("Deferred SQLite index installation skipped: no database"));
}

// A long job's transaction held open across turns of the event loop (a restore that replaces the
// workspace) would take the indexes in and drop them with its rollback: the installer waits until
// it has ended.
TEST(PerformanceIndexes, WaitForATransactionHeldOpenByALongJob)
{
    core::Database db = migratedDatabase();
    core::FakeClock clock;
    PerformanceIndexInstaller installer(clock);
    // Held in an optional so that the test can end and destroy the transaction at a chosen point
    // and not at the end of its scope.
    std::optional<core::Transaction> held;
    held.emplace(db);
    db.exec(QStringLiteral("INSERT INTO Property (property_id, user_id) VALUES ('p-1', 'u1')"));
    bool done = false;
    // A coroutine started from a temporary lambda outlives that lambda, so captures would be left
    // dangling. The references are passed as parameters, which are kept in the coroutine's own
    // frame.
    auto installing
        = [](PerformanceIndexInstaller &installer, core::Database &db, bool &done) -> QCoro::Task<> {
        co_await installer.installIfNeeded([&db]() -> core::Database & { return db; });
        done = true;
    }(installer, db, done);
    // The first turn lets the installer begin and meet the open transaction, and advancing the
    // clock gives it a chance to look again before the test checks that it still waits.
    drainEvents();
    clock.advance(1s);
    drainEvents();
    EXPECT_FALSE(done);
    EXPECT_TRUE(performanceIndexes(db).empty());

    // The rollback takes back the inserted row as well, and the optional is emptied so that no
    // transaction object is left on the connection.
    held->rollback();
    held.reset();
    // The installer waits on the fake clock, so each poll has to move time forward; otherwise it
    // would not look again.
    EXPECT_TRUE(waitUntil([&] {
        clock.advance(250ms);
        return done;
    }));
    EXPECT_TRUE(installer.isInstalled());
    EXPECT_EQ(performanceIndexes(db).size(), 11u);
    EXPECT_EQ(scalar(db, QStringLiteral("PRAGMA temp_store")), 2);
}

// The installation waits first for a turn of the event loop and then for a delay, so that it does
// not compete with the first picture of the program. The fake clock lets the test stand exactly on
// either side of the limit.
TEST(PerformanceIndexes, ScheduleWaitsForTheFirstFrameAndTheDelay)
{
    core::Database db = migratedDatabase();
    core::FakeClock clock;
    PerformanceIndexInstaller installer(clock);
    int provided = 0;
    // Counts how often a connection is asked for, which shows whether and how often the
    // installation really began.
    const auto provider = [&]() -> core::Database & {
        ++provided;
        return db;
    };
    installer.schedule(provider);
    // The second call must not start a second installation. The single pending timer and the
    // single request for a connection below confirm it.
    installer.schedule(provider);
    EXPECT_TRUE(installer.isScheduled());
    // No timer yet: the delay starts to run only after the event loop has turned.
    EXPECT_EQ(clock.pendingTimers(), 0);
    drainEvents();
    EXPECT_EQ(clock.pendingTimers(), 1);

    // The delay is 1,500 ms. At 1,499 nothing may have been asked for, and the last millisecond
    // sets it off.
    clock.advance(1499ms);
    EXPECT_EQ(provided, 0);
    clock.advance(1ms);
    EXPECT_TRUE(waitUntil([&] { return installer.isInstalled(); }));
    EXPECT_EQ(provided, 1);
    EXPECT_EQ(performanceIndexes(db).size(), 11u);

    // After a finished installation a further request must not even start the timer.
    installer.schedule(provider);
    drainEvents();
    EXPECT_EQ(clock.pendingTimers(), 0);
}

// ---------------------------------------------------------------------------------------------
// Bulk insert

namespace {

// Keeps the columns in the order they are written, which some tests vary on purpose.
core::SqlRow row(std::initializer_list<std::pair<const char *, core::SqlValue>> values)
{
    core::SqlRow result;
    for (const auto &[name, value] : values)
        result.emplace_back(QString::fromLatin1(name), value);
    return result;
}

// Works out the number of rows from the text, as one more than the separators between value
// groups. "VALUES (?),(?)" has one separator and so two rows.
std::vector<size_t> rowsPerStatement(const core::SqlBatch &batch)
{
    std::vector<size_t> sizes;
    for (const core::SqlBatch::Entry &entry : batch.entries())
        sizes.push_back(size_t(entry.sql.count(QStringLiteral("),("))) + 1);
    return sizes;
}

} // namespace

// With ten columns and a budget of 900 variables for a statement, 90 rows fit. 2,000 rows
// therefore need 22 full statements and one with the remaining 20.
TEST(BulkInsert, GroupsRowsWithinTheVariableBudget)
{
    std::vector<core::SqlRow> rows;
    for (qint64 i = 0; i < 2000; ++i) {
        // Column c of row i holds i * 10 + c, so each cell has its own value and a shifted
        // argument would change the sums checked below.
        core::SqlRow r;
        for (int c = 0; c < 10; ++c)
            r.emplace_back(QStringLiteral("c%1").arg(c), core::SqlValue(i * 10 + c));
        rows.push_back(std::move(r));
    }
    core::SqlBatch batch;
    core::enqueueBulkInsert(batch, QStringLiteral("Wide"), rows);
    ASSERT_EQ(batch.entries().size(), 23u);
    std::vector<size_t> expected(22, 90);
    expected.push_back(20);
    EXPECT_EQ(rowsPerStatement(batch), expected);
    EXPECT_EQ(batch.entries()[0].arguments.size(), 900u);
    EXPECT_TRUE(batch.entries()[0].sql.startsWith(QStringLiteral(
        "INSERT INTO \"Wide\" (\"c0\",\"c1\",\"c2\",\"c3\",\"c4\",\"c5\",\"c6\",\"c7\",\"c8\",\"c9\") "
        "VALUES (?,?,?,?,?,?,?,?,?,?),(?,")));

    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE Wide (c0, c1, c2, c3, c4, c5, c6, c7, c8, c9)"));
    // Building the batch does not touch the database. The rows arrive with apply.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM Wide")), 0);
    batch.apply(db);
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM Wide")), 2000);
    // c9 holds 10 * i + 9, so the sum over i from 0 to 1999 is 19,990,000 + 18,000 = 20,008,000. A
    // lost, repeated or misplaced row would miss it.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT sum(c9) FROM Wide")), 10 * (1999 * 2000 / 2) + 9 * 2000);
}

// Rows share a statement while their set of columns stays the same. A change starts a new one, and
// an earlier set is not taken up again, so the rows keep their order.
TEST(BulkInsert, ColumnChangesStartNewStatements)
{
    const std::vector<core::SqlRow> rows {
        row({{"a", qint64(1)}, {"b", qint64(2)}}),
        row({{"b", qint64(4)}, {"a", qint64(3)}}), // same columns in another order: same statement
        row({{"a", qint64(5)}, {"c", qint64(6)}}), // same number of keys, one different
        row({{"a", qint64(7)}}),
        row({{"a", qint64(8)}}),
        row({}),
        row({{"a", qint64(9)}, {"b", qint64(10)}}),
    };
    core::SqlBatch batch;
    core::enqueueBulkInsert(batch, QStringLiteral("T"), rows);
    Lines statements;
    for (const core::SqlBatch::Entry &entry : batch.entries())
        statements.push_back(str(entry.sql));
    // The seven rows give five statements. The last uses the same columns as the first but stands
    // alone, and the row without columns becomes DEFAULT VALUES because SQL has no empty column
    // list.
    EXPECT_EQ(statements,
        (Lines {"INSERT INTO \"T\" (\"a\",\"b\") VALUES (?,?),(?,?)",
            "INSERT INTO \"T\" (\"a\",\"c\") VALUES (?,?)", "INSERT INTO \"T\" (\"a\") VALUES (?),(?)",
            "INSERT INTO \"T\" DEFAULT VALUES", "INSERT INTO \"T\" (\"a\",\"b\") VALUES (?,?)"}));
    // The second row was given as b = 4, a = 3. Its values have to be sorted into the column order
    // of the first row, or 4 would land in a.
    EXPECT_TRUE(batch.entries()[0].arguments
        == (std::vector<core::SqlValue> {qint64(1), qint64(2), qint64(3), qint64(4)}));

    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE T (a, b, c)"));
    batch.apply(db);
    // quote() turns NULL into the word NULL, without which the joined text would be NULL as a
    // whole. Ordering by rowid shows that the rows were inserted in their given order.
    EXPECT_EQ(
        column(db,
            QStringLiteral("SELECT quote(a) || '/' || quote(b) || '/' || quote(c) FROM T ORDER BY rowid")),
        (Lines {"1/2/NULL", "3/4/NULL", "5/NULL/6", "7/NULL/NULL", "8/NULL/NULL", "NULL/NULL/NULL",
            "9/10/NULL"}));
}

// Checks the opening words for each conflict rule and for none, and that a quotation mark inside a
// table or column name is doubled, as SQL requires in a quoted identifier.
TEST(BulkInsert, ConflictAlgorithmsAndQuotedNames)
{
    const struct {
        std::optional<core::ConflictAlgorithm> algorithm;
        const char *head;
    } cases[] = {
        {std::nullopt, "INSERT INTO "},
        {core::ConflictAlgorithm::rollback, "INSERT OR ROLLBACK INTO "},
        {core::ConflictAlgorithm::abort, "INSERT OR ABORT INTO "},
        {core::ConflictAlgorithm::fail, "INSERT OR FAIL INTO "},
        {core::ConflictAlgorithm::ignore, "INSERT OR IGNORE INTO "},
        {core::ConflictAlgorithm::replace, "INSERT OR REPLACE INTO "},
    };
    for (const auto &c : cases) {
        core::SqlBatch batch;
        core::enqueueBulkInsert(
            batch, QStringLiteral("My \"odd\" table"), {row({{"we\"ird", qint64(1)}})}, c.algorithm);
        ASSERT_EQ(batch.entries().size(), 1u);
        EXPECT_EQ(str(batch.entries()[0].sql),
            std::string(c.head) + "\"My \"\"odd\"\" table\" (\"we\"\"ird\") VALUES (?)");
    }

    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE \"My \"\"odd\"\" table\" (\"we\"\"ird\" PRIMARY KEY, v)"));
    core::SqlBatch batch;
    // Both rows have the same key and go in with one statement, so the second replaces the first
    // within it and "new" is what remains.
    core::enqueueBulkInsert(batch, QStringLiteral("My \"odd\" table"),
        {row({{"we\"ird", qint64(1)}, {"v", QStringLiteral("old")}}),
            row({{"we\"ird", qint64(1)}, {"v", QStringLiteral("new")}})},
        core::ConflictAlgorithm::replace);
    batch.apply(db);
    EXPECT_EQ(column(db, QStringLiteral("SELECT v FROM \"My \"\"odd\"\" table\"")), Lines {"new"});
}

// A row cannot be split over two statements, so one with more columns than the budget can only be
// refused. This has to happen while the batch is being built, before a database is involved.
TEST(BulkInsert, RowsWiderThanTheBudgetAreRefusedBeforeAnythingRuns)
{
    const auto wideRow = [](int columns) {
        core::SqlRow r;
        for (int c = 0; c < columns; ++c)
            r.emplace_back(QStringLiteral("c%1").arg(c), core::SqlValue(qint64(c)));
        return r;
    };
    core::SqlBatch fits;
    // 900 columns use up the budget exactly and are allowed, but leave no space for a second row,
    // so each row gets a statement of its own.
    core::enqueueBulkInsert(fits, QStringLiteral("T"), {wideRow(900), wideRow(900)});
    EXPECT_EQ(fits.entries().size(), 2u);

    core::SqlBatch batch;
    try {
        core::enqueueBulkInsert(batch, QStringLiteral("T"), {wideRow(901)});
        FAIL() << "expected the row to be refused";
    } catch (const core::AppException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Row exceeds SQLite variable budget"));
    }
    // The refused row left no entry behind, so a caller that catches the error does not hold a
    // half-filled batch.
    EXPECT_TRUE(batch.isEmpty());
}

// apply brings its own transaction when none is open and joins the caller's when there is one.
TEST(BulkInsert, BatchAppliesAllOrNothing)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, v)"));
    core::SqlBatch batch;
    core::enqueueBulkInsert(batch, QStringLiteral("T"), {row({{"id", qint64(1)}, {"v", qint64(1)}})});
    // Uses the key 1 a second time. Two separate calls make two statements, so the first has
    // already succeeded when the second fails.
    core::enqueueBulkInsert(batch, QStringLiteral("T"), {row({{"id", qint64(1)}, {"v", qint64(2)}})});
    EXPECT_THROW(batch.apply(db), core::SqliteError);
    // Not even the row of the first, successful statement may remain.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM T")), 0);
    EXPECT_FALSE(db.inTransaction());

    // Inside a caller's transaction the batch commits or rolls back with it.
    {
        core::Transaction transaction(db);
        core::SqlBatch ok;
        core::enqueueBulkInsert(ok, QStringLiteral("T"), {row({{"id", qint64(5)}, {"v", qint64(5)}})});
        ok.apply(db);
        // apply must not end a transaction it did not begin. The block then closes without a
        // commit, which also takes the row with the id 5 away.
        EXPECT_TRUE(db.inTransaction());
    }
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT count(*) FROM T")), 0);
}

// ---------------------------------------------------------------------------------------------
// Bulk database cache

namespace {

struct Settings {
    qint64 cacheSize;
    qint64 autoCheckpoint;
    bool operator==(const Settings &) const = default;
};

// GoogleTest finds this through the type's namespace, so it has to stay beside Settings. It makes
// a failed comparison readable.
void PrintTo(const Settings &settings, std::ostream *os)
{
    *os << "{cache_size " << settings.cacheSize << ", wal_autocheckpoint " << settings.autoCheckpoint << "}";
}

Settings settingsOf(core::Database &db)
{
    return Settings {scalar(db, QStringLiteral("PRAGMA cache_size")),
        scalar(db, QStringLiteral("PRAGMA wal_autocheckpoint"))};
}

// Write-ahead logging needs a file, so these tests cannot use a database in memory. The directory
// has to outlive the connection.
core::Database walDatabase(const QTemporaryDir &dir, const char *name)
{
    core::Database db = core::Database::open(dir.filePath(QString::fromLatin1(name)));
    EXPECT_TRUE(db.enableWal());
    return db;
}

} // namespace

// The scope raises a setting just when it is smaller than its target of 65,536 KiB or 16,384
// pages, so a connection that already has more is not made worse.
TEST(BulkDatabaseCache, RaisesSmallSettingsForTheScopeAndRestoresThem)
{
    QTemporaryDir dir;
    // In the first case both values are too small and are raised. In the second the cache is large
    // enough, and a checkpoint value of 0 means that automatic checkpoints are off, which must not
    // be taken for a small number. In the last, 20,000 pages of 4 KiB are 80,000 KiB and stay,
    // while 16383 is just one short.
    const struct {
        const char *pragmas;
        Settings before;
        Settings during;
    } cases[] = {
        {"PRAGMA cache_size = -2000; PRAGMA wal_autocheckpoint = 1000", {-2000, 1000}, {-65536, 16384}},
        {"PRAGMA cache_size = -100000; PRAGMA wal_autocheckpoint = 0", {-100000, 0}, {-100000, 0}},
        // 1,000 pages of 4 KiB are 4,000 KiB; 20,000 pages are enough.
        {"PRAGMA cache_size = 1000; PRAGMA wal_autocheckpoint = 20000", {1000, 20000}, {-65536, 20000}},
        {"PRAGMA cache_size = 20000; PRAGMA wal_autocheckpoint = 16383", {20000, 16383}, {20000, 16384}},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.pragmas);
        core::Database db
            = walDatabase(dir, QStringLiteral("cache%1.db").arg(++index).toLatin1().constData());
        db.exec(QStringLiteral("PRAGMA page_size = 4096; CREATE TABLE t (v);"));
        db.exec(QString::fromLatin1(c.pragmas));
        ASSERT_EQ(settingsOf(db), c.before);
        core::BulkDatabaseCache cache;
        // use runs the action inside the scope and hands its result through, here 42.
        const int answer = runTask(cache.use(db, [&]() -> QCoro::Task<int> {
            EXPECT_EQ(settingsOf(db), c.during);
            db.exec(QStringLiteral("INSERT INTO t VALUES (1)"));
            co_return 42;
        }));
        EXPECT_EQ(answer, 42);
        EXPECT_EQ(settingsOf(db), c.before);
        EXPECT_EQ(cache.depth(), 0);
    }
}

// Only the outermost scope saves and restores. An inner one on the same connection just counts the
// depth, and one on another connection is refused, because a single set of saved values cannot
// serve two connections.
TEST(BulkDatabaseCache, NestedScopesChangeAndRestoreOnce)
{
    QTemporaryDir dir;
    core::Database db = walDatabase(dir, "nested.db");
    core::Database other = walDatabase(dir, "other.db");
    db.exec(QStringLiteral("PRAGMA cache_size = -2000; PRAGMA wal_autocheckpoint = 1000"));
    const Settings bulk {-65536, 16384};
    core::BulkDatabaseCache cache;
    bool otherRan = false;
    std::optional<QString> otherError;

    runTask(cache.use(db, [&]() -> QCoro::Task<> {
        // Someone changes a setting inside the scope: only the outermost scope restores, once.
        db.exec(QStringLiteral("PRAGMA cache_size = -3000"));
        // The cache is at -3000 here, below the target, yet the inner scope does not raise it
        // again: raising belongs to the outermost scope.
        co_await cache.use(db, [&]() -> QCoro::Task<> {
            EXPECT_EQ(cache.depth(), 2);
            EXPECT_EQ(settingsOf(db).cacheSize, -3000);
            co_return;
        });
        // The end of the inner scope restored nothing. Had it done so, the checkpoint value would
        // be back at 1000 already.
        EXPECT_EQ(settingsOf(db), (Settings {-3000, 16384}));
        try {
            co_await cache.use(other, [&]() -> QCoro::Task<> {
                otherRan = true;
                co_return;
            });
        } catch (const core::AppException &error) {
            otherError = error.message();
        }
        // The refused scope must not have raised the depth, or the outer scope would not see
        // itself as the last one and would not restore.
        EXPECT_EQ(cache.depth(), 1);
        EXPECT_EQ(settingsOf(db), (Settings {-3000, bulk.autoCheckpoint}));
    }));
    // Back to the values from before the outer scope, although the cache was changed inside it.
    EXPECT_EQ(settingsOf(db), (Settings {-2000, 1000}));
    EXPECT_FALSE(otherRan);
    EXPECT_EQ(otherError, QStringLiteral("Bulk cache scopes must share a connection"));
    EXPECT_EQ(settingsOf(other).cacheSize, -2000);
}

// A failing action must not leave the connection with the bulk settings, and its own error has to
// reach the caller.
TEST(BulkDatabaseCache, ActionErrorPassesOnAfterRestoring)
{
    QTemporaryDir dir;
    core::Database db = walDatabase(dir, "failing.db");
    db.exec(QStringLiteral("PRAGMA cache_size = -2000; PRAGMA wal_autocheckpoint = 1000"));
    core::BulkDatabaseCache cache;
    std::optional<QString> failure;
    // runTask does not carry exceptions out of a task, so the failure is caught inside one.
    runTask([&]() -> QCoro::Task<> {
        try {
            co_await cache.use(db, [&]() -> QCoro::Task<int> {
                throw core::AppException(QStringLiteral("import failed"));
                // Not reached, but needed: a function becomes a coroutine only through such a
                // keyword in its body.
                co_return 0;
            });
        } catch (const core::AppException &error) {
            failure = error.message();
        }
    }());
    EXPECT_EQ(failure, QStringLiteral("import failed"));
    EXPECT_EQ(settingsOf(db), (Settings {-2000, 1000}));
    EXPECT_EQ(cache.depth(), 0);

    // The cache is usable on another connection once no scope is open.
    core::Database second = walDatabase(dir, "second.db");
    // A second connection was refused while a scope was open. After the failure it is accepted, so
    // the cache has let go of the first one.
    runTask(cache.use(second, [&]() -> QCoro::Task<> {
        EXPECT_EQ(settingsOf(second).cacheSize, -65536);
        co_return;
    }));
}

// After a bulk scope the pages are still in the write-ahead logs and have to be copied into the
// database files. The test checks that this happens for the attached file too, and that the event
// loop keeps turning meanwhile.
TEST(BulkDatabaseCache, CopiesEveryLogIntoItsFileWhileTheEventLoopTurns)
{
    QTemporaryDir dir;
    core::Database db = walDatabase(dir, "copied.db");
    const QString attached = dir.filePath(QStringLiteral("copied-queue.db"));
    // The path is bound as a parameter, so characters in the name of the temporary directory
    // cannot disturb the statement.
    core::Statement attach = db.prepare(QStringLiteral("ATTACH DATABASE ? AS queue"));
    attach.bindAll(attached);
    attach.exec();
    core::Statement journal = db.prepare(QStringLiteral("PRAGMA queue.journal_mode = WAL"));
    ASSERT_TRUE(journal.step());
    ASSERT_EQ(journal.columnText(0), QStringLiteral("wal"));
    // Lets go of the statement, which still stands on its result row, before further commands run
    // on the connection.
    journal = core::Statement();
    db.exec(QStringLiteral("PRAGMA cache_size = -2000; PRAGMA wal_autocheckpoint = 1000; CREATE TABLE t (v); "
                           "CREATE TABLE queue.q (v);"));

    core::BulkDatabaseCache cache;
    bool turned = false;
    bool turnedBeforeTheEnd = false;
    runTask([&]() -> QCoro::Task<> {
        co_await cache.use(db, [&]() -> QCoro::Task<> {
            // Some thousand pages in each file's log, fewer than the scope's automatic checkpoint.
            for (const char *table : {"t", "queue.q"})
                db.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                       "WHERE i < 3000) INSERT INTO %1 SELECT randomblob(1000) FROM n")
                            .arg(QLatin1String(table)));
            // Set up as the last act of the action, so it can fire only once the loop turns after
            // the action has ended, which is when the logs are being copied.
            QTimer::singleShot(0, [&] { turned = true; });
            co_return;
        });
        // Recorded right after the scope returns, because runTask may turn the loop further and
        // would then set turned in any case.
        turnedBeforeTheEnd = turned;
    }());
    EXPECT_TRUE(turnedBeforeTheEnd);
    EXPECT_EQ(settingsOf(db), (Settings {-2000, 1000}));
    const qint64 pageSize = scalar(db, QStringLiteral("PRAGMA page_size"));
    // page_count also counts pages that are still in the log. The file reaches that size only when
    // they have been copied into it.
    EXPECT_GE(QFileInfo(dir.filePath(QStringLiteral("copied.db"))).size(),
        scalar(db, QStringLiteral("PRAGMA main.page_count")) * pageSize);
    EXPECT_GE(QFileInfo(attached).size(), scalar(db, QStringLiteral("PRAGMA queue.page_count")) * pageSize);
}
