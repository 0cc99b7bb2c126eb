/*
 * Checks that one list of columns drives how an entity is stored: its local and backend columns,
 * the order of written rows and JSON, reading back, and the wording of read errors. A made-up
 * Gadget model gets its schema from gadgetColumns(), an adapter wraps that schema, and the helpers
 * build an in-memory SQLite table from the schema's own columns, so rows travel the full way out
 * and back. The last two tests leave Gadget aside and pin the registry of synced entities: its
 * order, its facts and its lookups by table or entity name.
 */
#include "core/database.h"
#include "core/date_time.h"
#include "core/statement.h"
#include "store/entity_schema.h"
#include "store/queued_request_url.h"
#include "store/synced_entities.h"

#include <QString>
#include <QStringList>

#include "support/printers.h"
#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace store;
using nlohmann::ordered_json;
using ::testing::HasSubstr;

namespace {

// A test-only entity. Gadget and ExtendedGadget are the same model; ExtendedGadget's schema has one
// line more, and that edit is all it takes for batteryCycles to be stored, sent, read back and listed.
template<int version>
struct GadgetModel {
    // No entry in gadgetColumns() covers this field. It comes back from the "_vadar_id" column of
    // a local row and stays empty after a read from the backend.
    std::optional<qint64> primaryKey;
    std::optional<QString> notes;
    std::optional<QString> gadgetId;
    QString label;
    std::optional<double> weight;
    bool isActive = false;
    std::optional<core::PropertyType> kind;
    std::optional<core::DateTime> updatedAt;
    // Present in both versions, but only ExtendedGadget's schema lists it; for Gadget the field
    // takes no part in reading or writing.
    std::optional<qint64> batteryCycles;

    // Compares primaryKey too, so a test that reads a stored row back must first put the new key
    // into its expected value.
    bool operator==(const GadgetModel &) const = default;
};

using Gadget = GadgetModel<1>;
using ExtendedGadget = GadgetModel<2>;

// The entries' order is the order of the column lists. Rows and JSON follow it too, except where
// writeAfter moves an entry: notes is listed first but written second, behind gadget_id. The kind
// entry has two column names, local_kind in SQLite and kind at the backend.
template<class G>
std::vector<SchemaColumn<G>> gadgetColumns()
{
    using K = ValueKind;
    return {
        column<&G::notes>("notes", "notes", K::text).writeAfter("gadget_id"),
        column<&G::gadgetId>("gadgetId", "gadget_id", K::text),
        column<&G::label>("label", "label", K::text),
        column<&G::weight>("weight", "weight", K::floatingNumber),
        column<&G::isActive>("isActive", "is_active", K::boolean),
        column<&G::kind>("kind", "local_kind", K::propertyType).remoteAs("kind"),
        column<&G::updatedAt, codec::UpdatedAt>("updatedAt", "updated_at", K::timeStamp),
    };
}

// The argument carries no data and only selects the overload for the model. The static is built on
// the first call, so the returned reference stays valid until the program ends.
const EntitySchema<Gadget> &entitySchema(std::type_identity<Gadget>)
{
    static const EntitySchema<Gadget> schema({
        .entityName = QStringLiteral("Gadget"),
        .remoteTable = QStringLiteral("gadgets"),
        .keyField = QStringLiteral("gadgetId"),
        .columns = gadgetColumns<Gadget>(),
    });
    return schema;
}

const EntitySchema<ExtendedGadget> &entitySchema(std::type_identity<ExtendedGadget>)
{
    // The lambda runs at once and hands over a finished definition, because the extra column has
    // to be in the list before the schema's constructor sees it.
    static const EntitySchema<ExtendedGadget> schema([] {
        EntitySchema<ExtendedGadget>::Definition definition {
            .entityName = QStringLiteral("Gadget"),
            .remoteTable = QStringLiteral("gadgets"),
            .keyField = QStringLiteral("gadgetId"),
            .columns = gadgetColumns<ExtendedGadget>(),
        };
        // The one edit.
        definition.columns.push_back(column<&ExtendedGadget::batteryCycles>(
            "batteryCycles", "battery_cycles", ValueKind::wholeNumber));
        return definition;
    }());
    return schema;
}

// Adds nothing to SchemaAdapter but the schema, which shows that a model needs no conversion code
// of its own.
template<class G>
class GadgetAdapter final : public SchemaAdapter<G> {
public:
    GadgetAdapter() : SchemaAdapter<G>(schemaOf<G>()) { }
};

QStringList localNames(const std::vector<LocalColumn> &columns)
{
    QStringList names;
    for (const LocalColumn &column : columns)
        names << column.column;
    return names;
}

QStringList remoteNames(const std::vector<RemoteColumn> &columns)
{
    QStringList names;
    for (const RemoteColumn &column : columns)
        names << column.column;
    return names;
}

// A row is a sequence of name and value pairs, so the names come out in the order in which they
// would be written.
QStringList rowNames(const LocalRow &row)
{
    QStringList names;
    for (const auto &[column, value] : row)
        names << column;
    return names;
}

// ordered_json keeps keys in insertion order; the library's plain json type would sort them and
// hide a wrong write order.
QStringList keyNames(const ordered_json &object)
{
    QStringList names;
    for (const auto &[key, value] : object.items())
        names << QString::fromStdString(key);
    return names;
}

// Builds the table from the schema, so an added column needs no change here. The columns have no
// declared type, which means SQLite applies no numeric or text conversion and returns values as
// they were bound. "_vadar_id" is set up by hand as INTEGER PRIMARY KEY and skipped in the loop,
// since localColumns() lists it as well and a duplicate column would make the statement fail.
template<class G>
void createTable(core::Database &db)
{
    QStringList definitions {QStringLiteral("\"_vadar_id\" INTEGER PRIMARY KEY")};
    for (const LocalColumn &column : schemaOf<G>().localColumns()) {
        if (column.column != QLatin1String("_vadar_id"))
            definitions << QLatin1Char('"') + column.column + QLatin1Char('"');
    }
    db.exec(QStringLiteral("CREATE TABLE \"Gadget\" (%1)").arg(definitions.join(QStringLiteral(", "))));
}

// Expects at least one column and no "_vadar_id", which rows from toSqlite() leave out. SQLite
// then assigns the key, and as an INTEGER PRIMARY KEY is the row id itself, lastInsertRowId()
// returns it.
qint64 insertRow(core::Database &db, const LocalRow &row)
{
    QStringList columns;
    QStringList marks;
    for (const auto &[column, value] : row) {
        columns << QLatin1Char('"') + column + QLatin1Char('"');
        marks << QStringLiteral("?");
    }
    core::Statement statement
        = db.prepare(QStringLiteral("INSERT INTO \"Gadget\" (%1) VALUES (%2)")
                         .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    // Parameters count from 1, hence the increment before the bind. Both loops walk the same row,
    // so the n-th mark belongs to the n-th column name.
    int index = 0;
    for (const auto &[column, value] : row)
        statement.bind(++index, value);
    statement.exec();
    return db.lastInsertRowId();
}

// Gives an empty row when the key doesn't exist. Result columns count from 0, unlike the parameter
// bound above.
LocalRow selectRow(core::Database &db, qint64 key)
{
    core::Statement statement = db.prepare(QStringLiteral("SELECT * FROM \"Gadget\" WHERE \"_vadar_id\" = ?"));
    statement.bind(1, key);
    LocalRow row;
    if (statement.step()) {
        for (int column = 0; column < statement.columnCount(); ++column)
            row.emplace_back(statement.columnName(column), statement.columnValue(column));
    }
    return row;
}

// Fills the fields that both versions' schemas share and leaves primaryKey and batteryCycles
// empty. The weight 1.5 is exact in binary, and the time has six decimals like the expected JSON
// text, so exact comparisons hold.
template<class G>
G sample()
{
    G gadget;
    gadget.notes = QStringLiteral("spare");
    gadget.gadgetId = QStringLiteral("g-1");
    gadget.label = QStringLiteral("Meter");
    gadget.weight = 1.5;
    gadget.isActive = true;
    gadget.kind = core::PropertyType::building;
    gadget.updatedAt = core::DateTime::parseIso(QStringLiteral("2026-03-01T10:00:00.000000Z"));
    return gadget;
}

} // namespace

// Four orders are pinned: both column lists start with notes as listed, apart from the local key
// in front, while row and JSON start with gadget_id. Only the local side has "_vadar_id", so the
// key of one device's database isn't sent.
TEST(EntitySchema, ListsColumnsInListedOrderAndWritesRowsInRowOrder)
{
    const GadgetAdapter<Gadget> adapter;
    EXPECT_EQ(localNames(adapter.localColumns()),
        QStringList(
            {"_vadar_id", "notes", "gadget_id", "label", "weight", "is_active", "local_kind", "updated_at"}));
    EXPECT_EQ(remoteNames(adapter.remoteColumns()),
        QStringList({"notes", "gadget_id", "label", "weight", "is_active", "kind", "updated_at"}));
    EXPECT_EQ(rowNames(adapter.toSqlite(sample<Gadget>())),
        QStringList({"gadget_id", "notes", "label", "weight", "is_active", "local_kind", "updated_at"}));
    EXPECT_EQ(keyNames(adapter.toSupabase(sample<Gadget>())),
        QStringList({"gadget_id", "notes", "label", "weight", "is_active", "kind", "updated_at"}));
    EXPECT_EQ(adapter.modelName(), QStringLiteral("Gadget"));
    EXPECT_EQ(adapter.localTableName(), QStringLiteral("Gadget"));
    EXPECT_EQ(adapter.remoteTableName(), QStringLiteral("gadgets"));
    EXPECT_EQ(adapter.uniqueFields(), QStringList {QStringLiteral("gadgetId")});
    // The definition names the key by its field, gadgetId; the schema finds the column name
    // through the matching entry.
    EXPECT_EQ(adapter.schema().facts().keyColumn, QStringLiteral("gadget_id"));
}

TEST(EntitySchema, WritesEachKindInItsLocalAndBackendForm)
{
    const GadgetAdapter<Gadget> adapter;
    const ordered_json remote = adapter.toSupabase(sample<Gadget>());
    // Comparing the dumped text checks key order and number format along with the values.
    EXPECT_EQ(remote.dump(),
        R"({"gadget_id":"g-1","notes":"spare","label":"Meter","weight":1.5,"is_active":true,"kind":"building",)"
        R"("updated_at":"2026-03-01T10:00:00.000000Z"})");
    const LocalRow local = adapter.toSqlite(sample<Gadget>());
    // Indexes follow the row order: gadget_id 0, notes 1, label 2, weight 3, is_active 4,
    // local_kind 5, updated_at 6. SQLite has no boolean type, so the flag is kept as the integer
    // 1, where the backend gets true.
    EXPECT_EQ(local[4].second, core::SqlValue(qint64(1)));
    EXPECT_EQ(local[5].second, core::SqlValue(QStringLiteral("building")));

    const LocalRow bare = adapter.toSqlite(Gadget {});
    // An unset optional is written as null and keeps its place in the row, so the indexes are the
    // same for a bare gadget.
    EXPECT_EQ(bare[0].second, core::SqlValue(nullptr));
    // A required text is written even when empty; a flag always has a value.
    EXPECT_EQ(bare[2].second, core::SqlValue(QString()));
    EXPECT_EQ(bare[4].second, core::SqlValue(qint64(0)));
}

// Goes through a real table, so binding and column reading are covered along with the adapter's
// conversions.
TEST(EntitySchema, ReadsBackWhatItWroteOnBothSides)
{
    const GadgetAdapter<Gadget> adapter;
    core::Database db = core::Database::openInMemory();
    createTable<Gadget>(db);
    const Gadget written = sample<Gadget>();
    const qint64 key = insertRow(db, adapter.toSqlite(written));

    Gadget expected = written;
    expected.primaryKey = key;
    EXPECT_EQ(adapter.fromSqlite(selectRow(db, key)), expected);
    // No key needs filling in here: the JSON has none, and the written gadget's is empty.
    EXPECT_EQ(adapter.fromSupabase(adapter.toSupabase(written)), written);
    EXPECT_EQ(adapter.primaryKeyByUniqueColumns(written, db), key);
    Gadget other = written;
    other.gadgetId = QStringLiteral("g-2");
    // The same gadget under another gadgetId finds no row, so the lookup depends on the unique
    // field and not on the other, equal values.
    EXPECT_EQ(adapter.primaryKeyByUniqueColumns(other, db), std::nullopt);
}

TEST(EntitySchema, ReadFailuresNameTheModelTableColumnAndField)
{
    const GadgetAdapter<Gadget> adapter;
    // Each row has one fault. It also lacks gadget_id and notes, but those are optional, so their
    // absence raises nothing and the message is about the intended column.
    const struct {
        const char *row;
        const char *message;
    } cases[] = {
        {R"({"label":"x","is_active":true,"weight":"heavy"})",
            R"(Cannot read Gadget from backend table "gadgets": column "weight" (Gadget.weight) holds the string "heavy", not a number)"},
        {R"({"is_active":true})",
            R"(Cannot read Gadget from backend table "gadgets": column "label" (Gadget.label) is missing or null, but its string is required)"},
        {R"({"label":"x","is_active":true,"kind":"castle"})",
            R"(Cannot read Gadget from backend table "gadgets": column "kind" (Gadget.kind) holds "castle", which is no PropertyType name)"},
    };
    for (const auto &c : cases) {
        try {
            (void)adapter.fromSupabase(ordered_json::parse(c.row));
            // Reached only if the read didn't throw. ADD_FAILURE doesn't end the test, so the
            // remaining cases still run.
            ADD_FAILURE() << c.row;
        } catch (const StoreConversionError &error) {
            EXPECT_EQ(QString::fromUtf8(error.what()), QString::fromUtf8(c.message)) << c.row;
        }
    }
    try {
        (void)adapter.fromSqlite({{QStringLiteral("label"), QStringLiteral("x")},
            {QStringLiteral("local_kind"), QStringLiteral("castle")}});
        ADD_FAILURE() << "local kind";
    } catch (const StoreConversionError &error) {
        // The message must give the local column name, local_kind, beside the field name kind; the
        // backend case above names the same field under column "kind".
        EXPECT_THAT(error.what(), HasSubstr(R"(local table "Gadget": column "local_kind" (Gadget.kind))"));
    }
}

// Follows batteryCycles through every place the one schema edit should reach. As the last entry
// without a writeAfter, it comes last in both column lists and in the row.
TEST(EntitySchema, OneAddedColumnIsStoredSentReadAndListed)
{
    const GadgetAdapter<ExtendedGadget> adapter;
    EXPECT_EQ(localNames(adapter.localColumns()).last(), QStringLiteral("battery_cycles"));
    EXPECT_EQ(remoteNames(adapter.remoteColumns()).last(), QStringLiteral("battery_cycles"));
    EXPECT_EQ(adapter.localColumns().back().kind, ValueKind::wholeNumber);

    ExtendedGadget gadget = sample<ExtendedGadget>();
    gadget.batteryCycles = 412;
    EXPECT_EQ(rowNames(adapter.toSqlite(gadget)).last(), QStringLiteral("battery_cycles"));
    EXPECT_EQ(adapter.toSupabase(gadget)["battery_cycles"], 412);

    core::Database db = core::Database::openInMemory();
    createTable<ExtendedGadget>(db);
    const qint64 key = insertRow(db, adapter.toSqlite(gadget));
    ExtendedGadget expected = gadget;
    expected.primaryKey = key;
    EXPECT_EQ(adapter.fromSqlite(selectRow(db, key)), expected);
    EXPECT_EQ(adapter.fromSupabase(adapter.toSupabase(gadget)), gadget);
}

TEST(EntitySchema, RefusesASchemaWithoutAKeyColumnOrWithABrokenRowOrder)
{
    using Definition = EntitySchema<Gadget>::Definition;
    // The column list is intact, but no entry has the field name "serial", so there is no key
    // column to derive.
    EXPECT_THROW(EntitySchema<Gadget>(Definition {.entityName = QStringLiteral("Gadget"),
                     .remoteTable = QStringLiteral("gadgets"),
                     .keyField = QStringLiteral("serial"),
                     .columns = gadgetColumns<Gadget>()}),
        std::logic_error);
    // The key is fine here; the row order is broken because notes is to follow "serial", a column
    // that isn't in the list.
    EXPECT_THROW(EntitySchema<Gadget>(Definition {.entityName = QStringLiteral("Gadget"),
                     .remoteTable = QStringLiteral("gadgets"),
                     .keyField = QStringLiteral("gadgetId"),
                     .columns = {column<&Gadget::gadgetId>("gadgetId", "gadget_id", ValueKind::text),
                         column<&Gadget::notes>("notes", "notes", ValueKind::text).writeAfter("serial")}}),
        std::logic_error);
}

// Apart from Property, which may have another Property as its parent, parents stand before their
// children: Tenant and Property before Contract, then Agreement, then Payment. Uploading in this
// order means a referenced entity's table has had its turn first.
TEST(SyncedEntities, ListTheTablesInUploadOrderWithTheirFacts)
{
    const struct {
        const char *entity;
        const char *table;
        const char *keyField;
        const char *keyColumn;
        QStringList parents;
        QStringList files;
    } expected[] = {
        {"Property", "properties", "propertyId", "property_id", {"parent_id:Property"},
            {"property_picture_urls"}},
        {"PropertyLog", "property_logs", "logId", "log_id", {"property_id:Property"}, {}},
        {"Tenant", "tenants", "tenantId", "tenant_id", {}, {"tenant_picture_url", "tenant_id_url"}},
        {"UserPropertyAccess", "user_property_access", "id", "id", {"property_id:Property"}, {}},
        {"Contract", "lease_contracts", "contractId", "contract_id",
            {"tenant_id:Tenant", "property_id:Property"}, {"government_contract_url"}},
        {"Agreement", "lease_agreements", "agreementId", "agreement_id", {"contract_id:Contract"}, {}},
        {"Payment", "lease_payments", "paymentId", "payment_id",
            {"agreement_id:Agreement", "property_id:Property"}, {}},
    };
    const std::vector<const EntityFacts *> &entities = syncedEntities();
    // Fatal on purpose: the loop indexes expected by position and would run past its end if the
    // registry were longer.
    ASSERT_EQ(entities.size(), std::size(expected));
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const EntityFacts &facts = *entities[i];
        const auto &want = expected[i];
        EXPECT_EQ(facts.entityName, QString::fromLatin1(want.entity));
        EXPECT_EQ(facts.localTable, QString::fromLatin1(want.entity));
        EXPECT_EQ(facts.remoteTable, QString::fromLatin1(want.table));
        EXPECT_EQ(facts.keyField, QString::fromLatin1(want.keyField));
        EXPECT_EQ(facts.keyColumn, QString::fromLatin1(want.keyColumn));
        // Flattened to "column:Entity" strings so that a mismatch in column, entity or order shows
        // in one list comparison.
        QStringList parents;
        for (const EntityParent &parent : facts.parents)
            parents << parent.column + QLatin1Char(':') + parent.entityName;
        EXPECT_EQ(parents, want.parents) << want.entity;
        EXPECT_EQ(facts.fileColumns, want.files) << want.entity;
        // Compares addresses: the lookups must return the registry's own object, not an equal
        // copy.
        EXPECT_EQ(syncedEntityForTable(facts.remoteTable), &facts);
        EXPECT_EQ(syncedEntityNamed(facts.entityName), &facts);
        EXPECT_EQ(keyColumnForTable(facts.remoteTable), facts.keyColumn);
    }
    // Table and entity names aren't interchangeable. "Payment" is an entity and "lease_payments"
    // its table, so each is unknown to the other lookup.
    EXPECT_EQ(syncedEntityForTable(QStringLiteral("Payment")), nullptr);
    EXPECT_EQ(syncedEntityNamed(QStringLiteral("lease_payments")), nullptr);
    // A table outside the registry gets the fallback key column "id" instead of an error.
    EXPECT_EQ(keyColumnForTable(QStringLiteral("backups")), QStringLiteral("id"));
    EXPECT_EQ(factsOf<UserPropertyAccess>().onConflict, QStringLiteral("id"));
    EXPECT_EQ(factsOf<Payment>().onConflict, std::nullopt);
}

// The visitor is a lambda with a template parameter and no arguments; the model type is all it
// receives. The result tells whether a model was found and the visitor called.
TEST(SyncedEntities, VisitCallsTheModelOfTheTableOrEntity)
{
    QString seen;
    EXPECT_TRUE(visitSyncedTable(
        QStringLiteral("lease_agreements"), [&]<class M>() { seen = factsOf<M>().entityName; }));
    EXPECT_EQ(seen, QStringLiteral("Agreement"));
    EXPECT_TRUE(visitSyncedEntity(
        QStringLiteral("Tenant"), [&]<class M>() { seen = syncedRemoteTable<M>().value(); }));
    EXPECT_EQ(seen, QStringLiteral("tenants"));
    // Emptied first so that a visitor called by mistake in either failing lookup leaves a trace.
    seen.clear();
    EXPECT_FALSE(
        visitSyncedTable(QStringLiteral("Tenant"), [&]<class M>() { seen = QStringLiteral("called"); }));
    EXPECT_FALSE(
        visitSyncedEntity(QStringLiteral("Unknown"), [&]<class M>() { seen = QStringLiteral("called"); }));
    EXPECT_TRUE(seen.isEmpty());
}
