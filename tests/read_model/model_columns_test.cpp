/*
 * Checks that two ways of turning a store row into a model agree: one decodes the columns of a
 * running statement, the other starts from the whole row, mostly through its JSON map and the
 * model's fromJson. Rows are inserted first, then a table is read twice in one order and the
 * outcomes are compared row by row, an outcome being either a model or an error text. Since error
 * texts are compared too, a row that fails to decode tests as much as one that decodes. A smaller
 * test covers how schema fields are matched to the positions of a statement's columns.
 */
#include "read_model_fixture.h"

#include "features/lease/data/rental_ledger_batch_source.h"
#include "read_model/pms_model_columns.h"
#include "read_model/pms_read_values.h"
#include "read_model/pms_store_rows.h"

#include <functional>
#include <variant>

using namespace readmodeltest;

namespace {

// A decoded model, or the message of the error that stopped its decoding.
template<class Model>
using Decoded = std::variant<Model, std::string>;

// Keeps whichever outcome the decoder had, so a throwing row does not end the caller's loop and
// its message can be compared. Exceptions not derived from std::exception pass through. The caller
// must name Model, because it cannot be deduced from a lambda passed as a std::function.
template<class Model>
Decoded<Model> decodedBy(const std::function<Model()> &decode)
{
    try {
        return decode();
    } catch (const std::exception &error) {
        return std::string(error.what());
    }
}

// The generic road of a log row: the row's JSON map with its metadata text read as an object.
properties::PropertyLogModel logThroughJson(const store::LocalRow &row)
{
    core::OrderedJson map = pms::normalizeModelRow(row);
    // A cell that holds no text, such as NULL, leaves the map's own metadata entry as it is. Text
    // is replaced by an object or by null: {"note":"x"} becomes an object, while blank text, "[1]"
    // and "not json" become null.
    if (const auto *text = std::get_if<QString>(&pms::cell(row, QStringLiteral("metadata")))) {
        core::OrderedJson metadata(nullptr);
        if (!text->trimmed().isEmpty()) {
            // The false argument makes a failed parse return a discarded value instead of
            // throwing, so bad metadata text ends as null and not as a decoding error.
            const core::OrderedJson parsed = core::OrderedJson::parse(text->toStdString(), nullptr, false);
            if (!parsed.is_discarded() && parsed.is_object())
                metadata = parsed;
        }
        map["metadata"] = metadata;
    }
    return properties::PropertyLogModel::fromJson(map);
}

} // namespace

// Every store row, decoded straight from its statement's columns, reads as it reads by name through
// its JSON map and the model's JSON reader, failures and their messages included.
class ModelColumnsTest : public ReadModelTest {
protected:
    // Compares the two roads over a whole table. Columns and the model type are given by the
    // caller, and generic is the road that starts from the row. The row count is asserted first,
    // so rows that went missing cannot let the comparison pass over a shorter or empty table.
    template<class Columns, class Model>
    void expectBothWays(const QString &table, const std::function<Model(const store::LocalRow &)> &generic,
        std::size_t expectedRows)
    {
        // Both reads use this one text. The explicit order is what makes row n of the first read
        // the same record as row n of the second.
        const QString sql = QStringLiteral("SELECT * FROM \"%1\" ORDER BY _vadar_id").arg(table);
        const std::vector<store::LocalRow> rows = lease::rawQueryOn(db())(sql, {});
        ASSERT_EQ(rows.size(), expectedRows) << table.toStdString();
        // The Columns object is built once from the prepared statement, before its first step, and
        // then decodes row after row.
        core::Statement statement = db().prepare(sql);
        const Columns columns(statement);
        // One instance serves the whole table, so anything it carried wrongly from one row to the
        // next would show as a mismatch further down.
        pms::StoredDates dates;
        std::size_t row = 0;
        while (statement.step()) {
            // PropertyColumns takes no dates in its decode. The choice has to be made at compile
            // time, since with a plain if both calls would have to compile for each model.
            const Decoded<Model> direct = decodedBy<Model>([&] {
                if constexpr (std::is_same_v<Model, properties::PropertyModel>)
                    return columns.decode(statement);
                else
                    return columns.decode(statement, dates);
            });
            // The index stays in range because nothing writes to the table between the two reads.
            const Decoded<Model> throughJson = decodedBy<Model>([&] { return generic(rows[row]); });
            // Variants are equal only when they hold the same alternative, so a model on one road
            // and an error on the other is a mismatch, and two errors match only with the same
            // message.
            EXPECT_EQ(direct, throughJson) << table.toStdString() << " row " << row;
            ++row;
        }
    }
};

TEST_F(ModelColumnsTest, EachModelReadsAsThroughItsJsonMap)
{
    using V = core::SqlValue;
    const V null(nullptr);
    const QString empty = QLatin1String("");
    // Dates: local and UTC texts, a bare day, seconds and milliseconds since the epoch, junk.
    const V local(QStringLiteral("2026-01-05T00:00:00.000000"));
    // Six fraction digits are finer than a millisecond, so both roads must treat the last three
    // alike.
    const V utc(QStringLiteral("2026-01-05T21:30:00.123456Z"));
    const V day(QStringLiteral("2026-02-01"));
    // 1767571200 seconds after the epoch is midnight UTC on 2026-01-05. The millisecond value
    // below is the same moment plus 123 ms, so the two differ in size by a factor of a thousand.
    const V seconds(qint64(1767571200));
    const V millis(qint64(1767571200123));
    const V junk(QStringLiteral("soon"));

    insert(QStringLiteral("Contract"),
        {{QStringLiteral("contract_id"), QStringLiteral("c1")},
            {QStringLiteral("user_id"), QStringLiteral("o")},
            {QStringLiteral("tenant_id"), QStringLiteral("t1")}, {QStringLiteral("property_id"), empty},
            {QStringLiteral("property_type"), QStringLiteral("room")},
            {QStringLiteral("contract_start_date"), local}, {QStringLiteral("contract_end_date"), utc},
            {QStringLiteral("is_duration_preferred"), qint64(1)}, {QStringLiteral("created_by"), empty},
            {QStringLiteral("updated_at"), day},
            {QStringLiteral("rental_terms_json"), QStringLiteral("{}")}});
    // c2 has numeric dates and a start that is not text, with junk in the end date and the
    // property type. Whatever one road makes of them, the other must make too.
    insert(QStringLiteral("Contract"),
        {{QStringLiteral("contract_id"), QStringLiteral("c2")}, {QStringLiteral("property_type"), junk},
            {QStringLiteral("hierarchy_type"), QStringLiteral("Floor")},
            {QStringLiteral("contract_start_date"), seconds}, {QStringLiteral("contract_ended_on"), millis},
            {QStringLiteral("contract_end_date"), junk}});
    // No start, and a start that does not read: both fail alike.
    insert(QStringLiteral("Contract"), {{QStringLiteral("contract_id"), QStringLiteral("c3")}});
    insert(QStringLiteral("Contract"),
        {{QStringLiteral("contract_id"), QStringLiteral("c4")},
            {QStringLiteral("contract_start_date"), junk}});

    // The four agreements vary the kind of number cell: rent_price is a floating 1e15, NULL, a
    // whole 2500 and text, and payment_cycle is 12, NULL and the fraction 2.5.
    insert(QStringLiteral("Agreement"),
        {{QStringLiteral("agreement_id"), QStringLiteral("g1")}, {QStringLiteral("rent_price"), 1e15},
            {QStringLiteral("payment_cycle"), qint64(12)}, {QStringLiteral("updated_at"), utc},
            {QStringLiteral("terms_history_json"), empty}});
    insert(QStringLiteral("Agreement"),
        {{QStringLiteral("agreement_id"), QStringLiteral("g2")}, {QStringLiteral("rent_price"), null},
            {QStringLiteral("payment_cycle"), null}, {QStringLiteral("updated_at"), null}});
    insert(QStringLiteral("Agreement"),
        {{QStringLiteral("agreement_id"), QStringLiteral("g3")}, {QStringLiteral("rent_price"), qint64(2500)},
            {QStringLiteral("payment_cycle"), 2.5}});
    insert(QStringLiteral("Agreement"),
        {{QStringLiteral("agreement_id"), QStringLiteral("g4")}, {QStringLiteral("rent_price"), junk}});

    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold: converted, it
    // becomes 9007199254740992. Both roads must end with the same amount.
    insert(QStringLiteral("Payment"),
        {{QStringLiteral("payment_id"), QStringLiteral("y1")},
            {QStringLiteral("paid_amount"), qint64(9007199254740993)},
            {QStringLiteral("paid_for_cycle"), qint64(3)}, {QStringLiteral("actual_payed_date"), local},
            {QStringLiteral("allocation_json"), empty}, {QStringLiteral("payment_kind"), empty}});
    // 2026-02-30 has the shape of a date but names no real day, unlike junk, which has not even
    // the shape.
    insert(QStringLiteral("Payment"),
        {{QStringLiteral("payment_id"), QStringLiteral("y2")}, {QStringLiteral("paid_amount"), 0.01},
            {QStringLiteral("actual_payed_date"), QStringLiteral("2026-02-30")},
            {QStringLiteral("updated_at"), millis}});
    insert(QStringLiteral("Payment"),
        {{QStringLiteral("payment_id"), QStringLiteral("y3")}, {QStringLiteral("paid_amount"), junk}});

    insert(QStringLiteral("Tenant"),
        {{QStringLiteral("tenant_id"), QStringLiteral("t1")}, {QStringLiteral("tenant_first_name"), empty},
            {QStringLiteral("tenant_last_name"), QStringLiteral("Kebede")},
            {QStringLiteral("tenant_phone"), QStringLiteral("+251 911")},
            {QStringLiteral("updated_at"), day}});
    // The NULL first name is the counterpart of t1's empty one: the two cells must not be confused
    // on one road only.
    insert(QStringLiteral("Tenant"),
        {{QStringLiteral("tenant_id"), QStringLiteral("t2")}, {QStringLiteral("tenant_first_name"), null},
            {QStringLiteral("updated_at"), millis}});

    // Every log has its creation time: without one both roads would stamp the clock's now.
    const std::vector<V> metadata {V(QStringLiteral("  ")), V(QStringLiteral("{\"note\":\"x\"}")),
        V(QStringLiteral("[1]")), V(QStringLiteral("not json")), null};
    // Row i takes metadata[i], and the index also places the other special cells: l0 has the
    // amount 1e12, l1 the unreadable resolved_at and l2 the NULL title. Odd rows, l1 and l3, have
    // the type expense.
    for (std::size_t i = 0; i < metadata.size(); ++i)
        insert(QStringLiteral("PropertyLog"),
            {{QStringLiteral("log_id"), QStringLiteral("l%1").arg(i)},
                {QStringLiteral("log_type"), i % 2 ? QStringLiteral("expense") : QStringLiteral("odd")},
                {QStringLiteral("amount"), i == 0 ? V(1e12) : null}, {QStringLiteral("created_at"), utc},
                {QStringLiteral("resolved_at"), i == 1 ? junk : day},
                {QStringLiteral("metadata"), metadata[i]},
                {QStringLiteral("title"), i == 2 ? null : V(empty)}});

    // p1 has a type with spaces around it, an area given as text, and JSON arrays stored as text.
    insert(QStringLiteral("Property"),
        {{QStringLiteral("property_id"), QStringLiteral("p1")},
            {QStringLiteral("user_id"), QStringLiteral("o")}, {QStringLiteral("property_name"), empty},
            {QStringLiteral("property_type"), QStringLiteral(" Room ")},
            {QStringLiteral("property_area"), QStringLiteral("12.5")},
            {QStringLiteral("bedroom_count"), qint64(3)},
            {QStringLiteral("owners"),
                QStringLiteral("[{\"id\":\"w1\",\"name\":\"Almaz\",\"ownershipPercentage\":50}]")},
            {QStringLiteral("property_picture_urls"), QStringLiteral("[\"a.png\"]")},
            {QStringLiteral("updated_at"), QStringLiteral("2026-01-01T00:00:00.000000Z")}});
    // 1e300 lies far outside the range of a 64-bit integer, where a plain cast from double is
    // undefined in C++. The owners text is not JSON at all.
    insert(QStringLiteral("Property"),
        {{QStringLiteral("property_id"), QStringLiteral("p2")}, {QStringLiteral("property_name"), null},
            {QStringLiteral("property_type"), junk}, {QStringLiteral("owners"), QStringLiteral("nope")},
            {QStringLiteral("property_picture_urls"), null}, {QStringLiteral("bathroom_count"), 1e300}});
    insert(QStringLiteral("Property"),
        {{QStringLiteral("property_id"), QStringLiteral("p3")},
            {QStringLiteral("property_name"), QStringLiteral("A")}, {QStringLiteral("updated_at"), empty}});
    // The picture list of p4 is a valid JSON array, but its element is a number and not a text.
    insert(QStringLiteral("Property"),
        {{QStringLiteral("property_id"), QStringLiteral("p4")},
            {QStringLiteral("property_name"), QStringLiteral("B")},
            {QStringLiteral("property_picture_urls"), QStringLiteral("[1]")}});

    // The last argument is the number of rows inserted above, so a row added there needs its
    // table's count raised here. A failed count returns from the helper only, and the tables after
    // it are still compared.
    expectBothWays<pms::ContractColumns, lease::ContractModel>(
        QStringLiteral("Contract"),
        [](const store::LocalRow &row) {
            return lease::ContractModel::fromJson(pms::normalizeModelRow(row));
        },
        4);
    expectBothWays<pms::AgreementColumns, lease::AgreementModel>(
        QStringLiteral("Agreement"),
        [](const store::LocalRow &row) {
            return lease::AgreementModel::fromJson(pms::normalizeModelRow(row));
        },
        4);
    expectBothWays<pms::PaymentColumns, lease::PaymentModel>(
        QStringLiteral("Payment"),
        [](const store::LocalRow &row) { return lease::PaymentModel::fromJson(pms::normalizeModelRow(row)); },
        3);
    expectBothWays<pms::TenantColumns, lease::TenantModel>(
        QStringLiteral("Tenant"),
        [](const store::LocalRow &row) { return lease::TenantModel::fromJson(pms::normalizeModelRow(row)); },
        2);
    // Logs need their own function because their metadata is JSON kept as text, which has to be
    // parsed before fromJson sees the map.
    expectBothWays<pms::PropertyLogColumns, properties::PropertyLogModel>(
        QStringLiteral("PropertyLog"), logThroughJson, metadata.size());
    expectBothWays<pms::PropertyColumns, properties::PropertyModel>(
        QStringLiteral("Property"),
        [](const store::LocalRow &row) { return pms::read::propertyFromRaw(row); }, 4);
}

TEST_F(ModelColumnsTest, ColumnsComeFromTheSchemaByField)
{
    // The statement is prepared but not stepped: positions come from its column list, so the table
    // may be empty. The start date is selected first on purpose, which puts contract_id at
    // position 1 and shows that the order of the SELECT decides.
    core::Statement statement
        = db().prepare(QStringLiteral("SELECT contract_start_date, contract_id FROM \"Contract\""));
    const pms::SchemaPositions<store::Contract> at(statement);
    EXPECT_EQ(at["contractId"].position, 1);
    EXPECT_STREQ(at["contractStartDate"].name, "contract_start_date");
    // Declared by the schema but not selected: absent, read as NULL.
    EXPECT_EQ(at["tenantId"].position, -1);
    // An unknown field throws, while a known but unselected one gives -1. A misspelt field name
    // therefore cannot pass for a NULL column.
    EXPECT_THROW(at["noSuchField"], std::logic_error);
}
