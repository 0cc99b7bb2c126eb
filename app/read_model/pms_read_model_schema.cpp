/*
 * Builds and upgrades the SQLite read model: projection tables, due-term rollups, indexes, and
 * triggers that turn writes to the source tables into queue rows and repair marks. The SQL lives
 * in constant arrays that install walks inside one transaction, using the version stored in
 * PmsReadMeta to decide what to drop, clear or make again. Order matters there: tables come before
 * columns, columns before indexes, and the new version number is written last. The full-text
 * search table is set up afterwards in a separate transaction, so a failure in it leaves the
 * committed read model in place. SQL that names a source table carries a token in braces and goes
 * through storeSql before it runs.
 */
#include "read_model/pms_read_model_schema.h"

#include "core/database.h"
#include "core/sql_batch.h"
#include "core/transaction.h"
#include "read_model/rows/pms_sql.h"
#include "store/synced_entities.h"

#include <optional>

namespace pms {

namespace {

// IF NOT EXISTS leaves a stored table as it is, so a column added to a definition here reaches
// existing stores only through an ensureColumn call in install. The queue definition must stay at
// position 1, because pmsQueueTableDefinition picks it by index.
const char *const pmsTableDefinitions[] = {
    R"(CREATE TABLE IF NOT EXISTS PmsReadMeta (
        meta_key TEXT PRIMARY KEY NOT NULL, meta_value TEXT, updated_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS PmsProjectionQueue (
        _queue_id INTEGER PRIMARY KEY AUTOINCREMENT, queue_key TEXT UNIQUE NOT NULL,
        entity_type TEXT NOT NULL, entity_id TEXT, owner_id TEXT, property_id TEXT,
        related_property_id TEXT, enqueued_at TEXT NOT NULL))",
    R"(CREATE TABLE IF NOT EXISTS PmsPropertyClosure (
        owner_id TEXT NOT NULL, ancestor_id TEXT NOT NULL, descendant_id TEXT NOT NULL,
        depth INTEGER NOT NULL, PRIMARY KEY(owner_id, ancestor_id, descendant_id)) WITHOUT ROWID)",
    R"(CREATE TABLE IF NOT EXISTS PmsPropertyRollup (
        owner_id TEXT NOT NULL, property_id TEXT NOT NULL,
        descendant_sites INTEGER NOT NULL DEFAULT 0, descendant_buildings INTEGER NOT NULL DEFAULT 0,
        descendant_floors INTEGER NOT NULL DEFAULT 0, descendant_rooms INTEGER NOT NULL DEFAULT 0,
        effective_bedrooms REAL NOT NULL DEFAULT 0, effective_bathrooms REAL NOT NULL DEFAULT 0,
        subtree_tenant_count INTEGER NOT NULL DEFAULT 0, subtree_active_contracts INTEGER NOT NULL DEFAULT 0,
        subtree_issue_count INTEGER NOT NULL DEFAULT 0, subtree_expense_count INTEGER NOT NULL DEFAULT 0,
        subtree_double_occupancy_count INTEGER NOT NULL DEFAULT 0,
        subtree_orphan_lease_count INTEGER NOT NULL DEFAULT 0, subtree_issue_amount REAL NOT NULL DEFAULT 0,
        subtree_public_listing_count INTEGER NOT NULL DEFAULT 0, updated_at TEXT NOT NULL,
        PRIMARY KEY(owner_id, property_id)) WITHOUT ROWID)",
    R"(CREATE TABLE IF NOT EXISTS PmsPropertyRead (
        owner_id TEXT NOT NULL, property_id TEXT NOT NULL, user_id TEXT, parent_id TEXT,
        property_name TEXT NOT NULL, property_type TEXT, market_property_type TEXT,
        property_area REAL, bedroom_count REAL, bathroom_count REAL,
        property_address TEXT, property_condition TEXT, listing_purpose TEXT, listing_price REAL,
        listing_currency_code TEXT, rent_period TEXT, is_publicly_listed INTEGER NOT NULL DEFAULT 0,
        owners_json TEXT, pictures_json TEXT, property_updated_at TEXT, property_created_by TEXT,
        hierarchy_names TEXT NOT NULL DEFAULT '', hierarchy_ids TEXT NOT NULL DEFAULT '',
        sort_bucket INTEGER NOT NULL DEFAULT 99, sort_number REAL NOT NULL DEFAULT 0,
        sort_name TEXT NOT NULL DEFAULT '',
        tenant_id TEXT, tenant_first_name TEXT, tenant_last_name TEXT, business_name TEXT, tenant_phone TEXT,
        tenant_picture_url TEXT, tenant_id_url TEXT, tenant_updated_at TEXT, tenant_created_by TEXT,
        active_contract_id TEXT, contract_start_date TEXT, duration_preferred INTEGER NOT NULL DEFAULT 0,
        contract_end_date TEXT, contract_ended_on TEXT, contract_updated_at TEXT, contract_created_by TEXT,
        government_contract_url TEXT, agreement_id TEXT, payment_cycle INTEGER, rent_price REAL,
        agreement_updated_at TEXT, agreement_created_by TEXT, latest_payment_id TEXT,
        latest_payment_date TEXT, latest_payment_amount REAL, latest_payment_cycle INTEGER,
        direct_tenant_count INTEGER NOT NULL DEFAULT 0, direct_active_contracts INTEGER NOT NULL DEFAULT 0,
        direct_issue_count INTEGER NOT NULL DEFAULT 0, direct_expense_count INTEGER NOT NULL DEFAULT 0,
        direct_issue_amount REAL NOT NULL DEFAULT 0, projected_at TEXT NOT NULL,
        PRIMARY KEY(owner_id, property_id)) WITHOUT ROWID)",
    R"(CREATE TABLE IF NOT EXISTS PmsPropertySearchIdentity (
        search_rowid INTEGER PRIMARY KEY AUTOINCREMENT, owner_id TEXT NOT NULL, property_id TEXT NOT NULL,
        UNIQUE(owner_id, property_id)))",
    R"(CREATE TABLE IF NOT EXISTS PmsDueTerm (
        owner_id TEXT NOT NULL, term_id TEXT NOT NULL, contract_id TEXT NOT NULL, agreement_id TEXT NOT NULL,
        property_id TEXT NOT NULL, tenant_id TEXT NOT NULL, term_index INTEGER NOT NULL,
        due_date TEXT NOT NULL, amount REAL NOT NULL, pro_rated_amount REAL, cycle_months INTEGER NOT NULL,
        total_paid_months INTEGER NOT NULL DEFAULT 0, contract_duration_months INTEGER NOT NULL DEFAULT 0,
        is_finished INTEGER NOT NULL DEFAULT 0, projected_at TEXT NOT NULL,
        PRIMARY KEY(owner_id, term_id)) WITHOUT ROWID)",
    // The open due terms per due date and per contract and property, kept by the triggers below.
    // Amounts are whole millionths, so adding and taking away a term leaves no rounding behind.
    R"(CREATE TABLE IF NOT EXISTS PmsDueDateRollup (
        owner_id TEXT NOT NULL, due_date TEXT NOT NULL, open_terms INTEGER NOT NULL DEFAULT 0,
        open_micros INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(owner_id, due_date)) WITHOUT ROWID)",
    R"(CREATE TABLE IF NOT EXISTS PmsDueContractRollup (
        owner_id TEXT NOT NULL, contract_id TEXT NOT NULL, property_id TEXT NOT NULL,
        open_terms INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(owner_id, contract_id, property_id)) WITHOUT ROWID)",
};

// A due term's amount in whole millionths.
#define PMS_DUE_MICROS(row)                                                                                  \
    "CAST(ROUND(COALESCE(" row ".pro_rated_amount, " row ".amount) * 1000000) AS INTEGER)"

// An open term counts in the rollups; `row` is NEW or OLD.
#define PMS_DUE_ROLLUP_ADD(row)                                                                              \
    "INSERT INTO PmsDueDateRollup(owner_id, due_date, open_terms, open_micros) VALUES (" row                 \
    ".owner_id, " row ".due_date, 1, " PMS_DUE_MICROS(                                                       \
        row) ") ON CONFLICT(owner_id, due_date) DO UPDATE SET open_terms = "                                 \
             "open_terms + 1, open_micros = open_micros + excluded.open_micros; "                            \
             "INSERT INTO PmsDueContractRollup(owner_id, contract_id, property_id, open_terms) VALUES (" row \
             ".owner_id, " row ".contract_id, " row ".property_id, 1) ON CONFLICT(owner_id, contract_id, "   \
             "property_id) DO UPDATE SET open_terms = open_terms + 1; "

// The counts go down first and the rows that reach zero are deleted after, so a date or contract
// without open terms has no row at all. With two open terms of 100.5 and 20 on one date the row
// holds 2 and 120500000; removing the first leaves 1 and 20000000, and removing the second deletes
// the row.
#define PMS_DUE_ROLLUP_REMOVE(row)                                                                           \
    "UPDATE PmsDueDateRollup SET open_terms = open_terms - 1, open_micros = open_micros - " PMS_DUE_MICROS(  \
        row) " WHERE owner_id = " row ".owner_id AND due_date = " row ".due_date; "                          \
             "DELETE FROM PmsDueDateRollup WHERE owner_id = " row ".owner_id AND due_date = " row            \
             ".due_date AND open_terms <= 0; "                                                               \
             "UPDATE PmsDueContractRollup SET open_terms = open_terms - 1 WHERE owner_id = " row             \
             ".owner_id AND contract_id = " row ".contract_id AND property_id = " row ".property_id; "       \
             "DELETE FROM PmsDueContractRollup WHERE owner_id = " row ".owner_id AND contract_id = " row     \
             ".contract_id AND property_id = " row ".property_id AND open_terms <= 0; "

// An update is handled as a removal of the old values and an addition of the new ones, in two
// triggers with their own conditions. A term that becomes finished is therefore just removed, a
// reopened one just added, and a changed date or amount moves between rows. The result is the same
// whichever of the two SQLite fires first. The insert trigger that runs before the write can still
// read the replaced row from PmsDueTerm, which is why it cannot be an AFTER trigger.
const char *const pmsDueRollupTriggers[] = {
    // A row that INSERT OR REPLACE puts in place of another: the replaced one leaves first, as its own
    // delete trigger does not run.
    "CREATE TRIGGER IF NOT EXISTS pms_due_rollup_bi BEFORE INSERT ON PmsDueTerm FOR EACH ROW WHEN EXISTS "
    "(SELECT 1 FROM PmsDueTerm o WHERE o.owner_id = NEW.owner_id AND o.term_id = NEW.term_id AND "
    "o.is_finished = 0) BEGIN "
    "UPDATE PmsDueDateRollup SET open_terms = open_terms - 1, open_micros = open_micros - "
    "(SELECT " PMS_DUE_MICROS(
        "o") " FROM PmsDueTerm o WHERE o.owner_id = NEW.owner_id AND o.term_id = NEW.term_id) "
             "WHERE (owner_id, due_date) IN (SELECT o.owner_id, o.due_date FROM PmsDueTerm o WHERE "
             "o.owner_id = "
             "NEW.owner_id AND o.term_id = NEW.term_id); "
             "UPDATE PmsDueContractRollup SET open_terms = open_terms - 1 WHERE (owner_id, contract_id, "
             "property_id) IN "
             "(SELECT o.owner_id, o.contract_id, o.property_id FROM PmsDueTerm o WHERE o.owner_id = "
             "NEW.owner_id AND "
             "o.term_id = NEW.term_id); "
             "DELETE FROM PmsDueDateRollup WHERE open_terms <= 0 AND (owner_id, due_date) IN (SELECT "
             "o.owner_id, "
             "o.due_date FROM PmsDueTerm o WHERE o.owner_id = NEW.owner_id AND o.term_id = NEW.term_id); "
             "DELETE FROM PmsDueContractRollup WHERE open_terms <= 0 AND (owner_id, contract_id, "
             "property_id) IN "
             "(SELECT o.owner_id, o.contract_id, o.property_id FROM PmsDueTerm o WHERE o.owner_id = "
             "NEW.owner_id AND "
             "o.term_id = NEW.term_id); END",
    "CREATE TRIGGER IF NOT EXISTS pms_due_rollup_ai AFTER INSERT ON PmsDueTerm FOR EACH ROW WHEN "
    "NEW.is_finished = 0 BEGIN " PMS_DUE_ROLLUP_ADD("NEW") "END",
    "CREATE TRIGGER IF NOT EXISTS pms_due_rollup_ad AFTER DELETE ON PmsDueTerm FOR EACH ROW WHEN "
    "OLD.is_finished = 0 BEGIN " PMS_DUE_ROLLUP_REMOVE("OLD") "END",
    "CREATE TRIGGER IF NOT EXISTS pms_due_rollup_au_old AFTER UPDATE ON PmsDueTerm FOR EACH ROW WHEN "
    "OLD.is_finished = 0 BEGIN " PMS_DUE_ROLLUP_REMOVE("OLD") "END",
    "CREATE TRIGGER IF NOT EXISTS pms_due_rollup_au_new AFTER UPDATE ON PmsDueTerm FOR EACH ROW WHEN "
    "NEW.is_finished = 0 BEGIN " PMS_DUE_ROLLUP_ADD("NEW") "END",
};

// The rollups of the due terms stored before they were kept.
const char *const pmsDueRollupFill
    = "DELETE FROM PmsDueDateRollup; DELETE FROM PmsDueContractRollup; "
      "INSERT INTO PmsDueDateRollup(owner_id, due_date, open_terms, open_micros) SELECT owner_id, due_date, "
      "COUNT(*), SUM(" PMS_DUE_MICROS(
          "d") ") FROM PmsDueTerm d WHERE is_finished = 0 GROUP BY owner_id, "
               "due_date; "
               "INSERT INTO PmsDueContractRollup(owner_id, contract_id, property_id, open_terms) SELECT "
               "owner_id, "
               "contract_id, property_id, COUNT(*) FROM PmsDueTerm WHERE is_finished = 0 GROUP BY owner_id, "
               "contract_id, property_id;";

#undef PMS_DUE_ROLLUP_REMOVE
#undef PMS_DUE_ROLLUP_ADD
#undef PMS_DUE_MICROS

// Used when installPhaseOne rebuilds an old queue table. The index must follow the queue entry if
// the order of pmsTableDefinitions changes, or the rebuild would create another table.
const char *const pmsQueueTableDefinition = pmsTableDefinitions[1];

// The parts of one CREATE INDEX statement, put together in install.
struct PmsIndexDefinition {
    const char *name;
    // Either a source table token in braces, resolved by storeSql, or the plain name of a read
    // model table.
    const char *table;
    // The text after the opening bracket. The closing bracket is added by install, so "user_id,
    // parent_id" becomes "(user_id, parent_id)"; a partial index closes the bracket itself and
    // goes on with its WHERE.
    const char *columns;
};

// An index that already exists under a name is kept, whatever its columns are. To change the
// columns of an entry, also add a version-bound DROP INDEX in install. All entries but the queue's
// time index lead with the user or owner id, so a query has to fix that id to make good use of
// them. SQLite uses an index on an expression, such as the LOWER(TRIM(...)) one, just for queries
// that write the same expression.
const PmsIndexDefinition pmsIndexes[] = {
    {"idx_pms_property_covers", "{property}",
        "user_id, property_id, property_picture_urls) WHERE property_picture_urls IS NOT NULL AND "
        "property_picture_urls <> '[]'"},
    {"idx_pms_source_property_id", "{property}",
        "user_id, property_id, property_name, parent_id, property_type"},
    // The downward walk of a moved subtree.
    {"idx_pms_source_property_parent", "{property}", "user_id, parent_id"},
    {"idx_pms_source_contract_id", "{contract}", "user_id, contract_id, contract_ended_on"},
    {"idx_pms_source_contract_tenant_active", "{contract}",
        "user_id, tenant_id, contract_ended_on, contract_start_date DESC, contract_id DESC"},
    {"idx_pms_source_tenant_id", "{tenant}", "user_id, tenant_id"},
    {"idx_pms_tenant_search_names", "{tenant}",
        "user_id, tenant_first_name, tenant_last_name, business_name, tenant_id"},
    {"idx_pms_property_search_path", "PmsPropertyRead",
        "owner_id, hierarchy_names, property_name, property_id"},
    {"idx_pms_source_tenant_property", "{tenant}", "user_id, property_id, tenant_id"},
    {"idx_pms_source_contract_property", "{contract}",
        "user_id, property_id, contract_ended_on, contract_id, tenant_id"},
    {"idx_pms_tenant_name_cursor", "{tenant}",
        "user_id, LOWER(TRIM(COALESCE(tenant_first_name, '') || ' ' || COALESCE(tenant_last_name, '') || ' ' "
        "|| COALESCE(business_name, ''))), tenant_id"},
    {"idx_pms_source_agreement_id", "{agreement}", "user_id, agreement_id"},
    {"idx_agreement_user_property_contract", "{agreement}",
        "user_id, property_id, contract_id, agreement_id"},
    {"idx_pms_agreement_contract_history", "{agreement}", "user_id, contract_id, agreement_id"},
    {"idx_pms_payment_property_report", "{payment}", "user_id, property_id, payment_id"},
    {"idx_pms_payment_agreement_history", "{payment}",
        "user_id, agreement_id, actual_payed_date, paid_for_cycle"},
    {"idx_pms_payment_history_cursor", "{payment}", "user_id, actual_payed_date DESC, payment_id DESC"},
    {"idx_pms_payment_financial", "{payment}", "user_id, actual_payed_date, property_id, paid_amount"},
    {"idx_pms_log_property_cursor", "{log}", "user_id, property_id, log_type, created_at DESC, log_id"},
    {"idx_pms_log_resolved_financial", "{log}",
        "user_id, log_type, resolved_at, property_id, amount, created_at"},
    {"idx_pms_log_created_financial", "{log}",
        "user_id, log_type, created_at, property_id, resolved_at, amount, log_id"},
    {"idx_pms_projection_queue_owner_revision", "PmsProjectionQueue", "owner_id, _queue_id"},
    {"idx_pms_projection_queue_property", "PmsProjectionQueue",
        "owner_id, entity_type, property_id, _queue_id"},
    {"idx_pms_projection_queue_time", "PmsProjectionQueue", "enqueued_at, queue_key"},
    {"idx_pms_closure_descendant", "PmsPropertyClosure", "owner_id, descendant_id, depth, ancestor_id"},
    {"idx_pms_property_read_identity", "PmsPropertyRead", "owner_id, property_id"},
    {"idx_pms_property_read_global_sort", "PmsPropertyRead",
        "owner_id, sort_bucket, sort_number, sort_name, property_id"},
    {"idx_pms_property_read_parent_sort", "PmsPropertyRead",
        "owner_id, parent_id, sort_bucket, sort_number, sort_name, property_id"},
    {"idx_pms_property_read_root_sort", "PmsPropertyRead",
        "owner_id, COALESCE(parent_id, ''), sort_bucket, sort_number, sort_name, property_id"},
    {"idx_pms_property_read_type_sort", "PmsPropertyRead",
        "owner_id, property_type, sort_bucket, sort_number, sort_name, property_id"},
    {"idx_pms_property_read_name", "PmsPropertyRead", "owner_id, sort_name, property_id"},
    {"idx_pms_property_read_record_order", "PmsPropertyRead", "owner_id, LOWER(property_name), property_id"},
    {"idx_pms_property_read_tenant", "PmsPropertyRead",
        "owner_id, tenant_first_name, tenant_last_name, business_name, property_id"},
    {"idx_pms_property_owner_summary", "PmsPropertyRead", "owner_id, owners_json, property_id"},
    {"idx_pms_due_owner_date_cursor", "PmsDueTerm", "owner_id, due_date, contract_id, term_index"},
    {"idx_pms_due_owner_property_date", "PmsDueTerm",
        "owner_id, property_id, due_date, contract_id, term_index"},
    {"idx_pms_due_owner_tenant_date", "PmsDueTerm", "owner_id, tenant_id, due_date, contract_id, term_index"},
    {"idx_pms_due_owner_contract", "PmsDueTerm", "owner_id, contract_id, term_index"},
    {"idx_pms_due_owner_contract_status_date", "PmsDueTerm", "owner_id, contract_id, is_finished, due_date"},
    {"idx_pms_due_financial", "PmsDueTerm",
        "owner_id, due_date, is_finished, property_id, contract_id, tenant_id, amount, pro_rated_amount"},
};

// A projection trigger: its name, table token, event and the values of its queue row.
struct PmsTriggerDefinition {
    // Also the handle by which installPhaseOne drops the trigger and by which projectionTriggerSql
    // recognises pms_agreement_au, so a rename has to be carried through to both uses.
    const char *name;
    const char *table;
    // Decides which row the values may name: an INSERT has only NEW, a DELETE only OLD, an UPDATE
    // both.
    const char *event;
    // Six SQL expressions in the order queue_key, entity_type, entity_id, owner_id, property_id,
    // related_property_id. The seventh column, enqueued_at, is added by projectionTriggerSql.
    const char *values;
};

// The queue key is unique and rows are written with INSERT OR REPLACE, so repeated changes to one
// entity collapse into a single row with a fresh _queue_id. Deletes use a key of their own and
// leave a waiting update row alone. A waiting property_move stays a move and keeps its first
// parent: moving a property from A to B and then to C before the queue is emptied leaves one row
// whose related property is still A. The subqueries can read that waiting row because the values
// are worked out before REPLACE removes it.
const PmsTriggerDefinition pmsProjectionTriggers[] = {
    {"pms_property_ai", "{property}", "INSERT",
        "'property:' || NEW.property_id, 'property', NEW.property_id, NEW.user_id, NEW.property_id, "
        "NEW.parent_id"},
    {"pms_property_au", "{property}", "UPDATE",
        "'property:' || NEW.property_id, "
        "CASE WHEN OLD.parent_id IS NOT NEW.parent_id OR OLD.property_name IS NOT NEW.property_name "
        "OR OLD.property_type IS NOT NEW.property_type OR (SELECT q.entity_type FROM PmsProjectionQueue q "
        "WHERE q.queue_key = 'property:' || NEW.property_id) = 'property_move' THEN 'property_move' "
        "ELSE 'property' END, NEW.property_id, NEW.user_id, NEW.property_id, "
        "CASE WHEN (SELECT q.entity_type FROM PmsProjectionQueue q WHERE q.queue_key = 'property:' || "
        "NEW.property_id) = 'property_move' THEN (SELECT q.related_property_id FROM PmsProjectionQueue q "
        "WHERE q.queue_key = 'property:' || NEW.property_id) ELSE OLD.parent_id END"},
    {"pms_property_ad", "{property}", "DELETE",
        "'property-delete:' || OLD.property_id, 'property_delete', OLD.property_id, OLD.user_id, "
        "OLD.property_id, OLD.parent_id"},
    {"pms_tenant_ai", "{tenant}", "INSERT",
        "'tenant:' || NEW.tenant_id, 'tenant', NEW.tenant_id, NEW.user_id, NEW.property_id, NULL"},
    {"pms_tenant_au", "{tenant}", "UPDATE",
        "'tenant:' || NEW.tenant_id, 'tenant', NEW.tenant_id, NEW.user_id, NEW.property_id, OLD.property_id"},
    {"pms_tenant_ad", "{tenant}", "DELETE",
        "'tenant-delete:' || OLD.tenant_id, 'tenant', OLD.tenant_id, OLD.user_id, OLD.property_id, NULL"},
    {"pms_contract_ai", "{contract}", "INSERT",
        "'contract:' || NEW.contract_id, 'contract', NEW.contract_id, NEW.user_id, NEW.property_id, NULL"},
    {"pms_contract_au", "{contract}", "UPDATE",
        "'contract:' || NEW.contract_id, 'contract', NEW.contract_id, NEW.user_id, NEW.property_id, "
        "OLD.property_id"},
    {"pms_contract_ad", "{contract}", "DELETE",
        "'contract-delete:' || OLD.contract_id, 'contract', OLD.contract_id, OLD.user_id, OLD.property_id, "
        "NULL"},
    {"pms_agreement_ai", "{agreement}", "INSERT",
        "'agreement:' || NEW.agreement_id, 'agreement', NEW.agreement_id, NEW.user_id, NEW.property_id, "
        "NEW.contract_id"},
    {"pms_agreement_au", "{agreement}", "UPDATE",
        "'agreement:' || NEW.agreement_id, 'agreement', NEW.agreement_id, NEW.user_id, NEW.property_id, "
        "NEW.contract_id"},
    {"pms_agreement_ad", "{agreement}", "DELETE",
        "'agreement-delete:' || OLD.agreement_id, 'agreement', OLD.agreement_id, OLD.user_id, "
        "OLD.property_id, "
        "OLD.contract_id"},
    {"pms_payment_ai", "{payment}", "INSERT",
        "'payment:' || NEW.payment_id, 'payment', NEW.payment_id, NEW.user_id, NEW.property_id, "
        "NEW.agreement_id"},
    {"pms_payment_au", "{payment}", "UPDATE",
        "'payment:' || NEW.payment_id, 'payment', NEW.payment_id, NEW.user_id, NEW.property_id, "
        "NEW.agreement_id"},
    {"pms_payment_ad", "{payment}", "DELETE",
        "'payment-delete:' || OLD.payment_id, 'payment', OLD.payment_id, OLD.user_id, OLD.property_id, "
        "OLD.agreement_id"},
    {"pms_log_ai", "{log}", "INSERT",
        "'log:' || NEW.log_id, 'log', NEW.log_id, NEW.user_id, NEW.property_id, NULL"},
    {"pms_log_au", "{log}", "UPDATE",
        "'log:' || NEW.log_id, 'log', NEW.log_id, NEW.user_id, NEW.property_id, OLD.property_id"},
    {"pms_log_ad", "{log}", "DELETE",
        "'log-delete:' || OLD.log_id, 'log', OLD.log_id, OLD.user_id, OLD.property_id, NULL"},
};

// A source table whose deletes and identity changes mark its owner for an orphan repair.
struct PmsOrphanSource {
    // Goes through storeSql as the table the trigger sits on.
    const char *tableToken;
    // The plain word for the trigger's name, where the braces of the token could not stand.
    const char *tableName;
    // A change of this column counts as a loss of the old identity, just like a delete.
    const char *keyColumn;
};

const PmsOrphanSource pmsOrphanSources[] = {
    {"{property}", "property", "property_id"},
    {"{contract}", "contract", "contract_id"},
    {"{agreement}", "agreement", "agreement_id"},
};

// The WHEN condition of the projection triggers. It is evaluated for each changed row, so setting
// the value takes effect without new triggers. A missing row or a NULL value counts as '0' and
// lets projection run; while the value is '1', changes leave no queue row behind. The orphan and
// rollup triggers do not look at it.
const char *const pmsSuspendGuard
    = "COALESCE((SELECT meta_value FROM PmsReadMeta WHERE meta_key = 'suspend_projection'), '0') != '1'";

QStringList pmsTableColumns(core::Database &db, const QString &table)
{
    return pms::selectTexts(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
}

// Rule 2: an update that changed only the terms history is metadata, unless a full entry waits.
QString agreementMetadataType(const QStringList &agreementColumns)
{
    // One comparison per column, taken from the table as it is when the trigger is made. The list
    // is then fixed in the trigger's text, so a column added later is compared once the trigger
    // has been dropped and made again.
    QStringList terms;
    for (const QString &name : agreementColumns) {
        // Left out of the comparison, so a change in these two columns alone still passes as
        // unchanged.
        if (name == QLatin1String("_vadar_id") || name == QLatin1String("terms_history_json"))
            continue;
        const QString quoted = core::quoteSqlIdentifier(name);
        // IS treats two NULLs as equal. With = a column that is NULL before and after would make
        // the whole condition NULL, and the update would be queued as a full one.
        terms << QStringLiteral("OLD.%1 IS NEW.%1").arg(quoted);
    }
    // Without columns to compare, the condition still needs an operand before the AND that follows
    // it.
    const QString unchanged = terms.isEmpty() ? QStringLiteral("1") : terms.join(QStringLiteral(" AND "));
    // The queue row is replaced, so a metadata entry would wipe out a full one that is still
    // waiting. If the rent changes and then the terms history, the second update therefore stays
    // 'agreement'. COALESCE covers the case of no waiting row, where comparing with NULL would
    // never be true.
    return QStringLiteral("CASE WHEN %1 AND COALESCE((SELECT q.entity_type FROM PmsProjectionQueue q WHERE "
                          "q.queue_key = 'agreement:' || NEW.agreement_id), '') != 'agreement' THEN "
                          "'agreement_metadata' ELSE 'agreement' END")
        .arg(unchanged);
}

// Assembles one trigger from its definition. The type expression, if given, affects the agreement
// update trigger alone.
QString projectionTriggerSql(const PmsTriggerDefinition &trigger, const std::optional<QString> &agreementType)
{
    QString values = QString::fromLatin1(trigger.values);
    // Swaps the fixed type literal for the CASE expression. The search text has to match the
    // values in pmsProjectionTriggers to the letter, since a replace that finds nothing reports
    // nothing. The key before it reads 'agreement:' with a colon and so is not touched.
    if (agreementType && QLatin1String(trigger.name) == QLatin1String("pms_agreement_au"))
        values.replace(QStringLiteral("'agreement', NEW.agreement_id"),
            *agreementType + QStringLiteral(", NEW.agreement_id"));
    // The placeholders are filled in before storeSql runs, so the table token arrives there as
    // part of the whole statement. Passing all arguments in one arg call keeps inserted text from
    // being searched for placeholders again.
    return pms::storeSql(QStringLiteral(
        "CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3 FOR EACH ROW WHEN %4 BEGIN "
        "INSERT OR REPLACE INTO PmsProjectionQueue(queue_key, entity_type, entity_id, owner_id, property_id, "
        "related_property_id, enqueued_at) VALUES (%5, CURRENT_TIMESTAMP); END")
                             .arg(QLatin1String(trigger.name), QLatin1String(trigger.event),
                                 QLatin1String(trigger.table), QLatin1String(pmsSuspendGuard), values));
}

// Needs PmsReadMeta to exist, so it is called after the tables are created. A missing row, a NULL
// and text that is not a number all give an empty result: " 9 " reads as 9, "9a" as no version.
std::optional<int> readSchemaVersion(core::Database &db)
{
    core::Statement statement
        = db.prepare(QStringLiteral("SELECT meta_value FROM PmsReadMeta WHERE meta_key = 'schema_version'"));
    if (!statement.step() || statement.isNull(0))
        return std::nullopt;
    bool ok = false;
    const int version = statement.columnText(0).trimmed().toInt(&ok);
    return ok ? std::optional<int>(version) : std::nullopt;
}

// Whether the due-term rollups are new to this store; their triggers keep them from then on.
bool dueRollupsMissing(core::Database &db)
{
    // One trigger stands for all five, because install creates them in the same transaction. The
    // question has to be asked before installDueRollups runs, as the answer is no from then on.
    return pms::selectInteger(db,
               QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name = "
                              "'pms_due_rollup_ai'"))
        == 0;
}

// Expects the due-term and rollup tables to exist. The fill reads PmsDueTerm without writing to
// it, so the new triggers do not fire and nothing is counted twice.
void installDueRollups(core::Database &db, bool fill)
{
    for (const char *trigger : pmsDueRollupTriggers)
        db.exec(QString::fromLatin1(trigger));
    // The fill empties both rollups and counts the open terms afresh. It rounds each amount before
    // summing, as the triggers do, so a term removed later takes away exactly what was counted for
    // it: 0.1 and 0.2 are stored as 100000 + 200000 = 300000.
    if (fill)
        db.exec(QString::fromLatin1(pmsDueRollupFill));
}

// Brings the tables and the queue to a shape on which install can add columns, indexes and
// triggers. It runs inside install's transaction and leaves the stored version number as it was.
void installPhaseOne(core::Database &db)
{
    for (const char *definition : pmsTableDefinitions)
        db.exec(QString::fromLatin1(definition));

    const std::optional<int> version = readSchemaVersion(db);
    // The CREATE above leaves an older queue table untouched, so its columns show whether it still
    // has to be rebuilt.
    const bool queueHasId
        = pmsTableColumns(db, QStringLiteral("PmsProjectionQueue")).contains(QStringLiteral("_queue_id"));
    // An empty version compares as different, so a new store also comes through here, where IF
    // EXISTS makes the drops do nothing. Dropping is what lets changed trigger text take effect,
    // since install creates triggers with IF NOT EXISTS; a change to that text needs a new
    // schemaVersion.
    if (version != PmsReadModelSchema::schemaVersion || !queueHasId) {
        for (const PmsTriggerDefinition &trigger : pmsProjectionTriggers)
            db.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger.name)));
    }
    // SQLite cannot add a primary key column with ALTER TABLE, so the table is renamed, created
    // anew and copied. The triggers that write to the queue are gone by now; otherwise the rename
    // could carry their references over to the renamed table.
    if (!queueHasId) {
        db.exec(QStringLiteral("ALTER TABLE PmsProjectionQueue RENAME TO PmsProjectionQueue_v8"));
        db.exec(QString::fromLatin1(pmsQueueTableDefinition));
        // _queue_id is not listed, so AUTOINCREMENT numbers the copied rows.
        db.exec(QStringLiteral(
            "INSERT INTO PmsProjectionQueue(queue_key, entity_type, entity_id, owner_id, property_id, "
            "related_property_id, enqueued_at) SELECT queue_key, entity_type, entity_id, owner_id, "
            "property_id, "
            "related_property_id, enqueued_at FROM PmsProjectionQueue_v8"));
        // Takes the old table's indexes with it, which frees their names for the CREATE INDEX IF
        // NOT EXISTS statements in install.
        db.exec(QStringLiteral("DROP TABLE PmsProjectionQueue_v8"));
    }
}

} // namespace

// Returns true when the column was added by this call, which install uses to detect an older
// table. The definition goes into the SQL as it is, and SQLite accepts a NOT NULL column here only
// with a default that is not NULL.
bool PmsReadModelSchema::ensureColumn(
    core::Database &db, const QString &table, const QString &column, const QString &definition)
{
    // The comparison is case-sensitive while SQLite's column names are not, so the name must be
    // spelled as in the table definition.
    if (pmsTableColumns(db, table).contains(column))
        return false;
    db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                .arg(core::quoteSqlIdentifier(table), core::quoteSqlIdentifier(column), definition));
    return true;
}

// Can be run on each start: what already exists is kept. The result speaks for the search part
// alone, false meaning that it could not be set up; an exception from the first part reaches the
// caller instead.
bool PmsReadModelSchema::install(core::Database &db)
{
    // Declared outside the block because the search tables are cleared in the second transaction,
    // after the first has been committed.
    bool rebuild = false;
    {
        core::Transaction transaction(db);
        // Taken before installDueRollups creates the trigger that this test looks for.
        const bool dueRollupsNew = dueRollupsMissing(db);
        installPhaseOne(db);
        installDueRollups(db, dueRollupsNew);
        // Still the number left by the previous install, as the new one is written at the end of
        // this block. It is empty for a new store.
        const std::optional<int> version = readSchemaVersion(db);

        const QString read = QStringLiteral("PmsPropertyRead");
        // A table without this column holds rows projected without a type, so adding it forces a
        // rebuild. The columns below start out as NULL or 0 and do not by themselves cause one.
        const bool addedType
            = ensureColumn(db, read, QStringLiteral("property_type"), QStringLiteral("TEXT"));
        ensureColumn(db, read, QStringLiteral("market_property_type"), QStringLiteral("TEXT"));
        ensureColumn(
            db, read, QStringLiteral("is_publicly_listed"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
        ensureColumn(db, read, QStringLiteral("listing_purpose"), QStringLiteral("TEXT"));
        ensureColumn(db, read, QStringLiteral("listing_price"), QStringLiteral("REAL"));
        ensureColumn(db, read, QStringLiteral("listing_currency_code"), QStringLiteral("TEXT"));
        ensureColumn(db, read, QStringLiteral("rent_period"), QStringLiteral("TEXT"));
        ensureColumn(db, QStringLiteral("PmsPropertyRollup"), QStringLiteral("subtree_public_listing_count"),
            QStringLiteral("INTEGER NOT NULL DEFAULT 0"));

        // A stored 7 is rebuilt and a stored 9 is not. A new store has no version and gets the
        // column from its table definition, so there is nothing to clear.
        rebuild = addedType || (version && *version < 8);
        if (rebuild) {
            // The progress marks go together with the rows they describe, or the emptied tables
            // would still be marked as projected. PmsDueTerm is not cleared, so the rollups filled
            // above still match it.
            db.exec(
                QStringLiteral("DELETE FROM PmsPropertyRead; DELETE FROM PmsPropertyRollup; "
                               "DELETE FROM PmsPropertyClosure; DELETE FROM PmsProjectionQueue; "
                               "DELETE FROM PmsReadMeta WHERE meta_key LIKE 'initial_projection_complete:%' "
                               "OR meta_key LIKE 'property_checkpoint:%';"));
        }
        // An index of the same name would survive the CREATE INDEX IF NOT EXISTS below with its
        // old columns, so it is dropped first.
        if (!version || *version < 8 || addedType)
            db.exec(QStringLiteral("DROP INDEX IF EXISTS idx_pms_property_read_type_sort"));
        // Each test has its own threshold, so the drops add up for older stores: a stored 9 passes
        // this test and the next two, a stored 11 just the last one.
        if (version && *version < 10)
            db.exec(QStringLiteral("DROP INDEX IF EXISTS idx_pms_source_contract_id"));
        if (version && *version < 11)
            db.exec(QStringLiteral("DROP INDEX IF EXISTS idx_pms_source_property_id"));
        if (version && *version < 12)
            db.exec(QStringLiteral("DROP INDEX IF EXISTS idx_pms_source_contract_tenant_active"));

        // Has to follow the column and queue upgrades, since some indexes name columns that older
        // tables gain there, such as property_type and _queue_id.
        for (const PmsIndexDefinition &index : pmsIndexes) {
            QString columns = QString::fromLatin1(index.columns);
            // A partial index carries its WHERE after the closing bracket already.
            const bool partial = columns.contains(QStringLiteral(") WHERE "));
            db.exec(pms::storeSql(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3%4")
                                      .arg(QLatin1String(index.name), QLatin1String(index.table), columns,
                                          partial ? QString() : QStringLiteral(")"))));
        }

        // Asked of the actual table, because a store may lack terms_history_json. The type then
        // stays empty and agreement updates are queued as 'agreement'.
        const QStringList agreementColumns
            = pmsTableColumns(db, store::factsOf<store::Agreement>().localTable);
        std::optional<QString> agreementType;
        if (agreementColumns.contains(QStringLiteral("terms_history_json")))
            agreementType = agreementMetadataType(agreementColumns);
        // Triggers that installPhaseOne did not drop are still there and stay unchanged.
        for (const PmsTriggerDefinition &trigger : pmsProjectionTriggers)
            db.exec(projectionTriggerSql(trigger, agreementType));

        // These trigger names are not in the list that installPhaseOne drops, so an existing one
        // keeps its text across versions.
        for (const PmsOrphanSource &source : pmsOrphanSources) {
            const QString key = QLatin1String(source.keyColumn);
            // The key holds the old owner, so many deletes for one user leave a single mark. The
            // closing semicolon belongs to the trigger body and must stand before END.
            const QString insert = QStringLiteral(
                "INSERT OR REPLACE INTO PmsReadMeta(meta_key, meta_value, updated_at) VALUES "
                "('orphan_repair_required:' || OLD.user_id, '1', CURRENT_TIMESTAMP);");
            // Joining text with a NULL user id gives NULL, which meta_key does not allow, and the
            // source delete would fail with it. The WHEN condition keeps such rows out.
            db.exec(pms::storeSql(
                QStringLiteral("CREATE TRIGGER IF NOT EXISTS pms_orphan_%1_delete AFTER DELETE ON %2 "
                               "FOR EACH ROW WHEN OLD.user_id IS NOT NULL BEGIN %3 END")
                    .arg(QLatin1String(source.tableName), QLatin1String(source.tableToken), insert)));
            // UPDATE OF fires when a statement sets one of the columns, even to the same value, so
            // the condition compares old and new as well. A contract passing from user u1 to u2
            // marks u1, the owner who lost it.
            db.exec(pms::storeSql(
                QStringLiteral(
                    "CREATE TRIGGER IF NOT EXISTS pms_orphan_%1_identity AFTER UPDATE OF user_id, %3 ON %2 "
                    "FOR EACH ROW WHEN OLD.user_id IS NOT NULL AND (OLD.user_id IS NOT NEW.user_id OR "
                    "OLD.%3 IS NOT NEW.%3) BEGIN %4 END")
                    .arg(QLatin1String(source.tableName), QLatin1String(source.tableToken), key, insert)));
        }

        // Written in the same transaction as the changes it stands for, so an install that breaks
        // off does not count as done.
        pms::execute(db,
            QStringLiteral("INSERT OR REPLACE INTO PmsReadMeta(meta_key, meta_value, updated_at) VALUES "
                           "('schema_version', ?, ?)"),
            {QString::number(schemaVersion), pms::utcNowText()});
        transaction.commit();
    }

    // SQLite can be built without FTS5. A failure from here on is caught, and the read model
    // committed above remains usable without search.
    try {
        // The UNINDEXED ids are stored for joining back to a property but cannot be matched by a
        // search. The tokenizer folds case and strips accents, so "cafe" finds "Café".
        db.exec(QStringLiteral(
            "CREATE VIRTUAL TABLE IF NOT EXISTS PmsPropertySearch USING fts5(owner_id UNINDEXED, property_id "
            "UNINDEXED, property_name, hierarchy_names, tenant_name, business_name, owner_names, "
            "property_address, "
            "tokenize = 'unicode61 remove_diacritics 2')"));
        core::Transaction transaction(db);
        // Both tables are emptied together, because search_rowid pairs an identity with the search
        // row of the same rowid.
        if (rebuild)
            db.exec(QStringLiteral("DELETE FROM PmsPropertySearch; DELETE FROM PmsPropertySearchIdentity;"));
        if (pms::selectInteger(
                db, QStringLiteral("SELECT COUNT(*) FROM PmsReadMeta WHERE meta_key = 'fts_identity_ready'"))
            == 0) {
            // A one-time step that gives existing search rows their identity. Going by rowid with
            // OR IGNORE keeps the first of several rows for a property: of rowids 3 and 8, the
            // identity gets 3.
            db.exec(QStringLiteral(
                "INSERT OR IGNORE INTO PmsPropertySearchIdentity(search_rowid, owner_id, property_id) "
                "SELECT rowid, owner_id, property_id FROM PmsPropertySearch ORDER BY rowid"));
            // Removes the rows that were ignored above, rowid 8 in that example. Run before the
            // insert, it would find no identities and empty the search table.
            db.exec(QStringLiteral("DELETE FROM PmsPropertySearch WHERE rowid NOT IN "
                                   "(SELECT search_rowid FROM PmsPropertySearchIdentity)"));
            // Set in the same transaction as the pairing, so the step is skipped later only if its
            // work was committed.
            pms::execute(db,
                QStringLiteral("INSERT OR REPLACE INTO PmsReadMeta(meta_key, meta_value, updated_at) VALUES "
                               "('fts_identity_ready', '1', ?)"),
                {pms::utcNowText()});
        }
        transaction.commit();
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace pms
