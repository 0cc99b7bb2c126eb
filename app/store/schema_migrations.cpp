/*
 * Brings a SQLite database up to the current schema by replaying a fixed list of versioned
 * migrations. The list is built through Up chains; applyMigrations() picks the entries above the
 * highest version in MigrationVersions, sorts them and runs each in a transaction of its own,
 * which also records the version. Most commands become a single SQL statement, but dropping a
 * column or adding a unique one rebuilds the whole table, which costs it its indexes and its other
 * UNIQUE constraints. The order of commands therefore shapes the resulting schema. A failure ends
 * the run and keeps the migrations committed before it.
 */
#include "store/schema_migrations.h"

#include "core/database.h"
#include "core/logger.h"
#include "core/sqlite_error.h"
#include "core/statement.h"
#include "core/transaction.h"

#include <QScopeGuard>

#include <algorithm>
#include <optional>

namespace store {

namespace {

// SQLite derives a column's affinity from these words: VARCHAR and TEXT give text, INTEGER gives
// integer, DOUBLE gives real, and DATETIME and BOOLEAN fall through to numeric. They enter the SQL
// unquoted, so they have to pass requirePlainSqlIdentifier() in runCommand().
const char *const varchar = "VARCHAR";
const char *const text = "TEXT";
const char *const integer = "INTEGER";
const char *const doubleType = "DOUBLE";
const char *const dateTime = "DATETIME";
const char *const boolean = "BOOLEAN";
// Lets a call say unique where a bare true would tell the reader nothing.
constexpr bool unique = true;

// Builds the up list of one migration in the order the calls are made.
class Up {
public:
    // The new table has only its _vadar_id key; its other columns come from add() calls, which
    // have to follow this one.
    Up &create(const char *table)
    {
        m_commands.emplace_back(CreateTable {QString::fromLatin1(table)});
        return *this;
    }
    Up &dropTable(const char *table)
    {
        m_commands.emplace_back(DropTable {QString::fromLatin1(table)});
        return *this;
    }
    // With isUnique the table is rebuilt after the column is added, which strips UNIQUE from its
    // other columns and removes its indexes. A unique column is therefore best added before any
    // index() call on the same table.
    Up &add(const char *table, const char *column, const char *type, bool isUnique = false)
    {
        AddColumn command;
        command.column = QString::fromLatin1(column);
        command.type = QString::fromLatin1(type);
        command.table = QString::fromLatin1(table);
        command.unique = isUnique;
        m_commands.emplace_back(std::move(command));
        return *this;
    }
    // This rebuilds the table too, and the values of the column are lost. DropColumn takes the
    // column first and the table second, the other way round from the parameters here; both are
    // strings, so a swap would still compile.
    Up &drop(const char *table, const char *column)
    {
        m_commands.emplace_back(DropColumn {QString::fromLatin1(column), QString::fromLatin1(table)});
        return *this;
    }
    // Covers a single column, although CreateIndex takes a list. A unique index can only be made
    // while the column holds no duplicate values; otherwise the statement fails and the migration
    // with it.
    Up &index(const char *table, const char *column, bool isUnique = false)
    {
        m_commands.emplace_back(
            CreateIndex {QStringList {QString::fromLatin1(column)}, QString::fromLatin1(table), isUnique});
        return *this;
    }

    // Ends a chain. The migration gets its own copy of the commands, so it stays valid when the
    // temporary Up of the chain is gone. The inverse list is derived from the same commands;
    // applyMigration() reads only the up list.
    Migration at(qint64 version) const
    {
        return Migration {version, m_commands, inverseCommands(m_commands)};
    }

private:
    std::vector<MigrationCommand> m_commands;
};

// Shared by two migrations, each of which gives it its own version through at(). The unique id
// comes straight after create(), so its rebuild runs on a table of two columns; the plain columns
// after it are added in place and leave its UNIQUE alone.
Up backupDataTable()
{
    Up up;
    up.create("BackupData")
        .add("BackupData", "id", varchar, unique)
        .add("BackupData", "user_id", varchar)
        .add("BackupData", "version", varchar)
        .add("BackupData", "exported_at", dateTime)
        .add("BackupData", "content", text)
        .add("BackupData", "record_count", integer)
        .add("BackupData", "file_path", varchar)
        .add("BackupData", "checksum", varchar);
    return up;
}

// Both user_id and total_count_type are added as unique, but only the second stays so: the rebuild
// for total_count_type writes UNIQUE on that column alone and takes it off user_id. Swapping the
// two lines would change which column ends up unique.
Up summaryCountTotalTable()
{
    Up up;
    up.create("SummaryCountTotal")
        .add("SummaryCountTotal", "user_id", varchar, unique)
        .add("SummaryCountTotal", "total_count_type", integer, unique)
        .add("SummaryCountTotal", "total_sites", integer)
        .add("SummaryCountTotal", "total_buildings", integer)
        .add("SummaryCountTotal", "total_floors", integer)
        .add("SummaryCountTotal", "total_rooms", integer)
        .add("SummaryCountTotal", "total_tenants", integer);
    return up;
}

// The numbers in the comments count the entries; the argument of at() is the version that
// databases record. A database past a version never runs that entry again, so a change to an old
// entry reaches only databases that have not got that far. A schema change therefore goes in a new
// entry with a version above all the others.
std::vector<Migration> buildMigrations()
{
    std::vector<Migration> list;
    // 1
    list.push_back(Up().create("Property")
                       .add("Property", "property_id", varchar, unique)
                       .add("Property", "parent_id", varchar)
                       .add("Property", "user_id", varchar)
                       .add("Property", "property_name", varchar)
                       .add("Property", "property_area", doubleType)
                       .add("Property", "property_address", varchar)
                       .add("Property", "property_type", integer)
                       .add("Property", "property_status", integer)
                       .add("Property", "property_condition", integer)
                       .add("Property", "issues", text)
                       .add("Property", "property_picture_urls", text)
                       .at(20250530215038));
    // 2
    list.push_back(Up().create("SummaryCount")
                       .create("SummaryCountTotal")
                       .add("SummaryCount", "property_id", varchar, unique)
                       .add("SummaryCount", "user_id", varchar)
                       .add("SummaryCount", "parent_id", varchar)
                       .add("SummaryCount", "property_type", integer)
                       .add("SummaryCount", "property_counts", text)
                       .add("SummaryCountTotal", "user_id", varchar, unique)
                       .add("SummaryCountTotal", "total_count_type", integer, unique)
                       .add("SummaryCountTotal", "total_sites", integer)
                       .add("SummaryCountTotal", "total_buildings", integer)
                       .add("SummaryCountTotal", "total_floors", integer)
                       .add("SummaryCountTotal", "total_rooms", integer)
                       .add("SummaryCountTotal", "total_tenants", integer)
                       .at(20250530220329));
    // 3
    list.push_back(Up().create("Agreement")
                       .create("Contract")
                       .create("Payment")
                       .create("Tenant")
                       .add("Agreement", "agreement_id", varchar, unique)
                       .add("Agreement", "contract_id", varchar)
                       .add("Agreement", "payment_cycle", integer)
                       .add("Agreement", "rent_price", doubleType)
                       .add("Contract", "contract_id", varchar, unique)
                       .add("Contract", "user_id", varchar)
                       .add("Contract", "tenant_id", varchar)
                       .add("Contract", "property_id", varchar)
                       .add("Contract", "property_type", integer)
                       .add("Contract", "contract_start_date", dateTime)
                       .add("Contract", "contract_duration", integer)
                       .add("Contract", "contract_ended_on", dateTime)
                       .add("Payment", "payment_id", varchar, unique)
                       .add("Payment", "agreement_id", varchar)
                       .add("Payment", "actual_payed_date", dateTime)
                       .add("Payment", "paid_amount", doubleType)
                       .add("Payment", "paid_for_cycle", integer)
                       .add("Tenant", "tenant_id", varchar, unique)
                       .add("Tenant", "tenant_first_name", varchar)
                       .add("Tenant", "tenant_last_name", varchar)
                       .add("Tenant", "business_name", varchar)
                       .add("Tenant", "tenant_phone", varchar)
                       .add("Tenant", "tenant_picture_url", varchar)
                       .add("Tenant", "tenant_id_url", varchar)
                       .add("Tenant", "government_contract_url", varchar)
                       .at(20250601101014));
    // 4, 5
    list.push_back(Up().dropTable("SummaryCountTotal").at(20250603195507));
    // The same columns as in 2, on a table that 4 has just dropped, so the rows stored until then
    // are gone.
    list.push_back(summaryCountTotalTable().at(20250603200356));
    // 6 to 8
    list.push_back(Up().drop("SummaryCountTotal", "total_count_type")
                       .add("SummaryCountTotal", "total_count_type", varchar, unique)
                       .at(20250603211304));
    // Neither column is unique after this one: the drops take the constraint away and the columns
    // come back plain. The rest of the table's columns keep their values through the rebuilds.
    list.push_back(Up().drop("SummaryCountTotal", "user_id")
                       .drop("SummaryCountTotal", "total_count_type")
                       .add("SummaryCountTotal", "user_id", varchar)
                       .add("SummaryCountTotal", "total_count_type", varchar)
                       .add("SummaryCountTotal", "updated_at", dateTime)
                       .at(20250603213928));
    // Makes the pair unique again with the effect described at summaryCountTotalTable(): only
    // total_count_type keeps the constraint. Uniqueness of user_id comes back with the unique
    // index in 39.
    list.push_back(Up().drop("SummaryCountTotal", "user_id")
                       .drop("SummaryCountTotal", "total_count_type")
                       .drop("SummaryCountTotal", "updated_at")
                       .add("SummaryCountTotal", "user_id", varchar, unique)
                       .add("SummaryCountTotal", "total_count_type", varchar, unique)
                       .at(20250603214158));
    // 9 to 11
    list.push_back(Up().drop("SummaryCount", "property_type")
                       .add("SummaryCount", "property_type", text)
                       .at(20250604110700));
    // Changing a column's type means dropping and adding it, as SQLite has no statement to alter
    // the type in place. The stored property_type values do not survive, here or in the entries
    // before and after.
    list.push_back(Up().drop("SummaryCount", "property_type")
                       .add("SummaryCount", "property_type", integer)
                       .at(20250604110846));
    list.push_back(Up().drop("SummaryCount", "property_type")
                       .add("SummaryCount", "property_type", text)
                       .at(20250604110948));
    // 12 to 16
    list.push_back(Up().drop("Property", "property_status").at(20250707101624));
    // A plain column is added in place, without a rebuild, so the constraints and indexes of
    // Tenant stay as they are.
    list.push_back(Up().add("Tenant", "property_id", varchar).at(20250714172846));
    list.push_back(Up().add("Tenant", "user_id", varchar).at(20250719182409));
    list.push_back(Up().add("Agreement", "user_id", varchar)
                       .add("Agreement", "property_id", varchar)
                       .add("Payment", "user_id", varchar)
                       .add("Payment", "property_id", varchar)
                       .at(20250728202704));
    list.push_back(Up().add("Agreement", "created_by", varchar)
                       .add("Contract", "created_by", varchar)
                       .add("Payment", "created_by", varchar)
                       .add("Property", "created_by", varchar)
                       .add("Tenant", "created_by", varchar)
                       .at(20250729123354));
    // 17 to 20
    list.push_back(Up().create("UserPropertyAccess")
                       .add("UserPropertyAccess", "id", varchar, unique)
                       .add("UserPropertyAccess", "user_id", varchar)
                       .add("UserPropertyAccess", "property_id", varchar)
                       .at(20250731171629));
    list.push_back(Up().dropTable("UserPropertyAccess").at(20250731175528));
    // Starts from nothing, since 18 dropped the table. Here property_id is the unique column, so a
    // property could appear in one row only.
    list.push_back(Up().create("UserPropertyAccess")
                       .add("UserPropertyAccess", "user_id", varchar)
                       .add("UserPropertyAccess", "property_id", varchar, unique)
                       .at(20250731181323));
    // Moves uniqueness from property_id to the new id. The drop removes the constrained column,
    // the unique add rebuilds the table with UNIQUE on id, and property_id then returns as a plain
    // column, so several rows may share a property. The property_id values held before are lost.
    list.push_back(Up().drop("UserPropertyAccess", "property_id")
                       .add("UserPropertyAccess", "id", varchar, unique)
                       .add("UserPropertyAccess", "property_id", varchar)
                       .at(20250731182733));
    // 21 to 30
    list.push_back(Up().drop("Tenant", "government_contract_url")
                       .add("Contract", "government_contract_url", varchar)
                       .at(20250811135802));
    // Turns three integer columns into VARCHAR ones by dropping and adding them; the old numbers
    // are not carried over. Each drop is a rebuild of its own, so Property is copied twice and
    // Contract once.
    list.push_back(Up().drop("Property", "property_type")
                       .drop("Property", "property_condition")
                       .drop("Contract", "property_type")
                       .add("Contract", "property_type", varchar)
                       .add("Property", "property_type", varchar)
                       .add("Property", "property_condition", varchar)
                       .at(20251011092702));
    list.push_back(Up().add("Property", "owners", text).at(20251109132040));
    list.push_back(Up().add("Agreement", "updated_at", dateTime)
                       .add("Contract", "updated_at", dateTime)
                       .add("Payment", "updated_at", dateTime)
                       .add("Property", "updated_at", dateTime)
                       .add("Tenant", "updated_at", dateTime)
                       .at(20251123153200));
    list.push_back(Up().add("UserPropertyAccess", "updated_at", dateTime).at(20251124100216));
    list.push_back(Up().add("Property", "bedroom_count", doubleType)
                       .add("Property", "bathroom_count", doubleType)
                       .at(20251201105849));
    list.push_back(Up().add("Agreement", "duration_unit", varchar)
                       .add("Contract", "contract_end_date", dateTime)
                       .at(20251206095846));
    // Takes back the duration_unit that 27 added. The rebuild also strips UNIQUE from
    // agreement_id, which becomes unique again through the index in 40.
    list.push_back(Up().drop("Agreement", "duration_unit").at(20251207204725));
    list.push_back(Up().index("UserPropertyAccess", "id", unique).at(20251218171926));
    list.push_back(Up().drop("Contract", "contract_duration")
                       .add("Contract", "is_duration_preferred", boolean)
                       .at(20260106213152));
    // 31 to 37
    list.push_back(Up().create("PropertyLog")
                       .add("PropertyLog", "log_id", varchar, unique)
                       .add("PropertyLog", "property_id", varchar)
                       .add("PropertyLog", "user_id", varchar)
                       .add("PropertyLog", "log_type", varchar)
                       .add("PropertyLog", "title", varchar)
                       .add("PropertyLog", "description", varchar)
                       .add("PropertyLog", "amount", doubleType)
                       .add("PropertyLog", "is_resolved", boolean)
                       .add("PropertyLog", "created_at", dateTime)
                       .add("PropertyLog", "resolved_at", dateTime)
                       .add("PropertyLog", "updated_at", dateTime)
                       .at(20260125122748));
    // The rebuild for the drop takes UNIQUE off log_id; the unique index in 39 restores it.
    list.push_back(
        Up().drop("PropertyLog", "is_resolved").add("PropertyLog", "metadata", text).at(20260125154045));
    list.push_back(Up().drop("Property", "issues").at(20260128102534));
    list.push_back(backupDataTable().at(20260131082857));
    // Together with the next entry this empties the table: rows written since 34 go with the drop,
    // and 36 creates the same columns afresh.
    list.push_back(Up().dropTable("BackupData").at(20260131083232));
    list.push_back(backupDataTable().at(20260131084038));
    list.push_back(Up().add("BackupData", "updated_at", dateTime).at(20260131084355));
    // 38 to 41
    list.push_back(Up().add("BackupData", "user_email", varchar)
                       .index("Property", "property_id", unique)
                       .index("Property", "parent_id")
                       .index("Property", "user_id")
                       .index("Property", "property_area")
                       .index("Property", "bedroom_count")
                       .index("Property", "bathroom_count")
                       .index("Property", "property_type")
                       .index("Property", "updated_at")
                       .at(20260201200527));
    // Several of these unique indexes bring back a constraint that an earlier rebuild removed,
    // such as the one on tenant_id, lost when 21 dropped a column of Tenant. An index lasts only
    // until the next rebuild of its table, so a later migration that drops a column or adds a
    // unique one has to list again the indexes it wants to keep.
    list.push_back(Up().index("Contract", "contract_id", unique)
                       .index("Contract", "user_id")
                       .index("Contract", "tenant_id")
                       .index("Contract", "property_id")
                       .index("Contract", "contract_start_date")
                       .index("Contract", "contract_ended_on")
                       .index("Contract", "updated_at")
                       .index("Payment", "payment_id", unique)
                       .index("Payment", "agreement_id")
                       .index("Payment", "actual_payed_date")
                       .index("Payment", "user_id")
                       .index("Payment", "property_id")
                       .index("Payment", "updated_at")
                       .index("PropertyLog", "log_id", unique)
                       .index("PropertyLog", "property_id")
                       .index("PropertyLog", "user_id")
                       .index("PropertyLog", "resolved_at")
                       .index("PropertyLog", "updated_at")
                       .index("SummaryCount", "property_id", unique)
                       .index("SummaryCount", "user_id")
                       .index("SummaryCount", "parent_id")
                       .index("SummaryCountTotal", "user_id", unique)
                       .index("Tenant", "tenant_id", unique)
                       .index("Tenant", "user_id")
                       .index("Tenant", "property_id")
                       .index("Tenant", "updated_at")
                       .index("UserPropertyAccess", "user_id")
                       .index("UserPropertyAccess", "property_id")
                       .at(20260202060757));
    list.push_back(Up().index("Agreement", "agreement_id", unique)
                       .index("Agreement", "contract_id")
                       .index("Agreement", "user_id")
                       .index("Agreement", "property_id")
                       .index("Agreement", "updated_at")
                       .at(20260202093053));
    // The indexes come after the unique id on purpose: the rebuild that id causes would remove an
    // index made before it.
    list.push_back(Up().create("IndexedCacheEntry")
                       .add("IndexedCacheEntry", "id", varchar, unique)
                       .add("IndexedCacheEntry", "version", varchar)
                       .add("IndexedCacheEntry", "updated_at", dateTime)
                       .add("IndexedCacheEntry", "json", text)
                       .index("IndexedCacheEntry", "id", unique)
                       .index("IndexedCacheEntry", "updated_at")
                       .at(20260204141020));
    // 42: the public-listing columns (see the listing-migration recovery for databases that had them early).
    list.push_back(Up().add("Property", "listing_purpose", varchar)
                       .add("Property", "listing_price", doubleType)
                       .add("Property", "listing_currency_code", varchar)
                       .add("Property", "rent_period", varchar)
                       .add("Property", "is_publicly_listed", boolean)
                       .index("Property", "listing_purpose")
                       .index("Property", "listing_price")
                       .index("Property", "is_publicly_listed")
                       .at(20260804004129));
    // 43 to 46: hierarchy kind and market type become separate columns.
    list.push_back(Up().drop("Property", "property_type")
                       .drop("SummaryCount", "property_type")
                       .drop("Contract", "property_type")
                       .add("Contract", "hierarchy_type", varchar)
                       .add("Property", "hierarchy_type", varchar)
                       .add("Property", "property_type", text)
                       .add("SummaryCount", "hierarchy_type", text)
                       .index("Property", "hierarchy_type")
                       .at(20260804170645));
    // Dropping property_type rebuilds Property and removes its indexes, among them the one on
    // hierarchy_type that 43 had just made. That is why hierarchy_type is indexed again here,
    // after the drop.
    list.push_back(Up().drop("Property", "property_type")
                       .add("Contract", "property_type", varchar)
                       .add("Property", "property_type", varchar)
                       .add("Property", "market_property_type", text)
                       .add("SummaryCount", "property_type", text)
                       .index("Property", "market_property_type")
                       .index("Property", "hierarchy_type")
                       .at(20260804185057));
    // The index is there already for a database that came through 44, and IF NOT EXISTS makes the
    // command do nothing; the version is recorded all the same. The next entry works the same way.
    list.push_back(Up().index("Property", "hierarchy_type").at(20260804190029));
    list.push_back(Up().index("Property", "hierarchy_type").at(20260804190737));
    // 47 to 49
    list.push_back(Up().add("Agreement", "terms_history_json", varchar)
                       .add("Payment", "allocation_json", varchar)
                       .at(20261024104015));
    list.push_back(Up().add("Payment", "payment_kind", varchar).at(20261025142000));
    list.push_back(Up().add("Property", "rental_terms_json", varchar)
                       .add("Contract", "rental_terms_json", varchar)
                       .at(20261025180000));
    return list;
}

// Logs before executing, so that a failing statement is in the log ahead of its error. The SQL is
// filled in last, which keeps a percent sign in it from being taken for a placeholder.
void run(core::Database &db, qint64 version, const QString &sql)
{
    core::Logger::log(QStringLiteral("Running migration (%1): %2").arg(version).arg(sql), core::LogLevel::debug);
    db.exec(sql);
}

// Holds what rebuildTable() needs to write a column definition again. Whatever is not read here,
// such as CHECK, REFERENCES or COLLATE clauses, does not survive a rebuild.
struct TableColumn {
    QString name;
    QString type;
    bool notNull = false;
    std::optional<QString> defaultValue;
    bool primaryKey = false;
};

std::vector<TableColumn> tableColumns(core::Database &db, const QString &table)
{
    core::Statement statement = db.prepare(
        QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) "
                       "ORDER BY cid"));
    statement.bind(1, table);
    std::vector<TableColumn> columns;
    while (statement.step()) {
        // SQLite reports pk as the column's position in the primary key, counted from 1, with 0
        // for a column outside it.
        columns.push_back(TableColumn {statement.columnText(0), statement.columnText(1),
            statement.columnBool(2), statement.columnOptionalText(3), statement.columnInt64(4) > 0});
    }
    return columns;
}

// Recreates the table from its current columns, without `dropped` and with UNIQUE on `uniqueColumn`
// only. Like the store always did, this leaves the key without AUTOINCREMENT, drops every other
// UNIQUE constraint and every index of the table; the final schema relies on that. Runs inside the
// migration's transaction.
void rebuildTable(
    core::Database &db, qint64 version, const QString &table, const QString &dropped, const QString &uniqueColumn)
{
    // Both lists grow together, one entry per surviving column: the definitions make the new table
    // and the names drive the copy.
    QStringList definitions;
    QStringList kept;
    for (const TableColumn &column : tableColumns(db, table)) {
        if (column.name == dropped)
            continue;
        QString definition = core::quotedSqlIdentifier(column.name);
        if (!column.type.isEmpty())
            definition += QLatin1Char(' ') + column.type;
        if (column.notNull)
            definition += QStringLiteral(" NOT NULL");
        if (column.defaultValue)
            definition += QStringLiteral(" DEFAULT ") + *column.defaultValue;
        // Written on the column itself, which works for a key of one column; two such clauses in
        // one table are refused by SQLite. Tables made by runCommand() have _vadar_id as their
        // only key column.
        if (column.primaryKey)
            definition += QStringLiteral(" PRIMARY KEY");
        if (column.name == uniqueColumn)
            definition += QStringLiteral(" UNIQUE");
        definitions.append(definition);
        kept.append(core::quotedSqlIdentifier(column.name));
    }
    const QString temporary = core::quotedSqlIdentifier(QStringLiteral("temp_") + table);
    const QString columnList = kept.join(QStringLiteral(", "));
    // The old table moves aside first so that the new one can be created under the real name. With
    // legacy_alter_table on, references to the table in other tables keep that name and do not
    // follow the rename.
    run(db, version, QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(core::quotedSqlIdentifier(table), temporary));
    run(db, version,
        QStringLiteral("CREATE TABLE %1 (%2)").arg(core::quotedSqlIdentifier(table), definitions.join(QStringLiteral(", "))));
    // The same column list stands on both sides, so values land in their own columns whatever the
    // order. It includes _vadar_id, so rows keep their keys. If the new UNIQUE column holds
    // duplicates, the copy fails here.
    run(db, version,
        QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(core::quotedSqlIdentifier(table), columnList, temporary));
    // The old indexes followed the table through the rename and disappear with it.
    run(db, version, QStringLiteral("DROP TABLE %1").arg(temporary));
}

// Has to name exactly the commands for which runCommand() calls rebuildTable(). If another kind
// began to rebuild without being added here, its rebuild would run with foreign keys enforced and
// renames rewriting references.
bool rebuildsTable(const MigrationCommand &command)
{
    if (std::holds_alternative<DropColumn>(command))
        return true;
    const auto *add = std::get_if<AddColumn>(&command);
    return add && add->unique;
}

// Tries the command kinds in turn and runs the one that matches. A new kind needs a branch here,
// as without one it would pass silently while its migration was still recorded as applied.
void runCommand(core::Database &db, qint64 version, const MigrationCommand &command)
{
    if (const auto *create = std::get_if<CreateTable>(&command)) {
        // An existing table is left as it is, with its columns. An add() of a column it already
        // has then fails, because ADD COLUMN has no IF NOT EXISTS.
        run(db, version,
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (\"_vadar_id\" INTEGER PRIMARY KEY AUTOINCREMENT)")
                .arg(core::quotedSqlIdentifier(create->table)));
    } else if (const auto *dropTable = std::get_if<DropTable>(&command)) {
        run(db, version, QStringLiteral("DROP TABLE IF EXISTS %1").arg(core::quotedSqlIdentifier(dropTable->table)));
    } else if (const auto *add = std::get_if<AddColumn>(&command)) {
        if (add->autoincrement)
            throw core::SqliteError::misuse(QStringLiteral("SQLite cannot add an AUTOINCREMENT column"));
        // The type is the one name here that goes into the statement without quotes, so anything
        // but a plain identifier is turned down first.
        core::requirePlainSqlIdentifier(add->type);
        // A nullable VARCHAR column ends in VARCHAR NULL. For a NOT NULL column SQLite also wants
        // a default other than null, which the next step appends as SQL text.
        QString sql = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3 %4")
                          .arg(core::quotedSqlIdentifier(add->table), core::quotedSqlIdentifier(add->column), add->type,
                              add->nullable ? QStringLiteral("NULL") : QStringLiteral("NOT NULL"));
        if (add->defaultValue)
            sql += QStringLiteral(" DEFAULT ") + *add->defaultValue;
        run(db, version, sql);
        // ADD COLUMN cannot carry UNIQUE, so the column goes in plain and the rebuild then writes
        // the constraint. No column is dropped in this case.
        if (add->unique)
            rebuildTable(db, version, add->table, QString(), add->column);
    } else if (const auto *dropColumn = std::get_if<DropColumn>(&command)) {
        rebuildTable(db, version, dropColumn->table, dropColumn->column, QString());
    } else if (const auto *index = std::get_if<CreateIndex>(&command)) {
        QStringList columns;
        for (const QString &column : index->columns)
            columns.append(core::quotedSqlIdentifier(column));
        // The word UNIQUE brings its own trailing space, so a plain index reads CREATE INDEX with
        // a single space.
        run(db, version,
            QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)")
                .arg(index->unique ? QStringLiteral("UNIQUE ") : QString(), core::quotedSqlIdentifier(index->name()),
                    core::quotedSqlIdentifier(index->table), columns.join(QStringLiteral(", "))));
    } else if (const auto *dropIndex = std::get_if<DropIndex>(&command)) {
        run(db, version, QStringLiteral("DROP INDEX IF EXISTS %1").arg(core::quotedSqlIdentifier(dropIndex->name)));
    }
}

void applyMigration(core::Database &db, const Migration &migration)
{
    const bool rebuilds = std::any_of(migration.up.begin(), migration.up.end(), rebuildsTable);
    // Both pragmas are ignored inside a transaction, so they are set around it.
    if (rebuilds) {
        // With foreign keys enforced, dropping the old table in a rebuild would first delete its
        // rows, and that could cascade into tables that refer to it or fail on them.
        db.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
        db.exec(QStringLiteral("PRAGMA legacy_alter_table = ON"));
    }
    // Runs on success and on an exception alike. It catches the database error because an
    // exception leaving a guard's destructor would end the process.
    auto restorePragmas = qScopeGuard([&db, rebuilds] {
        if (!rebuilds)
            return;
        try {
            db.exec(QStringLiteral("PRAGMA legacy_alter_table = OFF"));
            db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        } catch (const core::SqliteError &) {
            // A pragma that cannot be set back must not hide the migration's own outcome.
        }
    });

    core::Transaction transaction(db);
    for (const MigrationCommand &command : migration.up)
        runCommand(db, migration.version, command);
    // Written in the same transaction as the changes, so a version is never on record without its
    // schema, nor the schema without its version, which would make the next run repeat the
    // commands.
    core::Statement record = db.prepare(QStringLiteral("INSERT INTO MigrationVersions(version) VALUES(?)"));
    record.bind(1, migration.version);
    record.exec();
    transaction.commit();
}

} // namespace

// The list is built on the first call and kept for the process; the caller gets a copy of its own.
std::vector<Migration> allMigrations()
{
    static const std::vector<Migration> migrations = buildMigrations();
    return migrations;
}

// Creates the version table when missing, so even this query may write to the database. The result
// is -1 when nothing has been applied, which is below every version in the list and leaves all of
// them pending.
qint64 latestAppliedMigration(core::Database &db)
{
    db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS MigrationVersions (version INTEGER PRIMARY KEY)"));
    core::Statement latest
        = db.prepare(QStringLiteral("SELECT version FROM MigrationVersions ORDER BY version DESC LIMIT 1"));
    return latest.step() ? latest.columnInt64(0) : -1;
}

// Compares with the highest recorded version only: an entry numbered below it is skipped even if
// it never ran on this database. The pointers refer to the caller's vector, which has to stay
// unchanged during the call.
void applyMigrations(core::Database &db, const std::vector<Migration> &migrations)
{
    const qint64 latest = latestAppliedMigration(db);
    std::vector<const Migration *> pending;
    for (const Migration &migration : migrations) {
        if (migration.version > latest)
            pending.push_back(&migration);
    }
    // The order of the list does not matter, as versions decide. Two entries with one version
    // would keep their list order, but the primary key of MigrationVersions refuses the second.
    std::stable_sort(pending.begin(), pending.end(),
        [](const Migration *a, const Migration *b) { return a->version < b->version; });

    // SQLite keeps this setting per connection, so it is switched on even when nothing is pending.
    // A migration that rebuilds tables turns it off for itself and back on afterwards.
    db.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    for (const Migration *migration : pending)
        applyMigration(db, *migration);
}

} // namespace store
