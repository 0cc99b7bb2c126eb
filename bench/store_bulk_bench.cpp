// Writing 10,000 Property rows into a migrated store file: the multi-row inserts of
// enqueueBulkInsert against a plain prepared-statement loop over the same rows.

#include "core/bulk_insert.h"
#include "core/database.h"
#include "core/sql_batch.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/schema_migrations.h"

#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

// Fills the Property table of a store file on disk with the same 10,000 rows in two ways and
// reports the rows written per second. Each benchmark prepares its StoreFile and rows once, before
// the loop. Each pass then empties the table with the timer paused and times one transaction from
// its opening to its commit. The migrations must run before the first pass, since nothing else
// here creates the table.
constexpr int rowCount = 10000;

// The 22 columns in the order the Property adapter writes them.
std::vector<core::SqlRow> propertyRows()
{
    std::vector<core::SqlRow> rows;
    rows.reserve(rowCount);
    const char *const kinds[] = {"site", "building", "floor", "room"};
    // The rows form chains of four: row 4 is a site with no parent, row 5 a building under
    // property-4, row 6 a floor under property-5 and row 7 a room under property-6. A parent
    // therefore comes earlier in the list than its child.
    for (int i = 0; i < rowCount; ++i) {
        const QString kind = QString::fromLatin1(kinds[i % 4]);
        // Keep the same columns in the same order for each row: preparedInsertLoop takes the names
        // from the first row and binds the others by position.
        rows.push_back(core::SqlRow {
            {QStringLiteral("property_id"), QStringLiteral("property-%1").arg(i)},
            {QStringLiteral("rental_terms_json"), nullptr},
            {QStringLiteral("parent_id"),
                i % 4 == 0 ? core::SqlValue(nullptr) : core::SqlValue(QStringLiteral("property-%1").arg(i - 1))},
            {QStringLiteral("user_id"), QStringLiteral("owner-%1").arg(i % 7)},
            {QStringLiteral("property_name"), QStringLiteral("Unit %1").arg(i)},
            {QStringLiteral("property_area"), 42.5 + i % 100},
            {QStringLiteral("bedroom_count"), 2.0},
            {QStringLiteral("bathroom_count"), 1.0},
            {QStringLiteral("property_address"), QStringLiteral("Bole Road %1, Addis Ababa").arg(i)},
            {QStringLiteral("property_type"), kind},
            {QStringLiteral("hierarchy_type"), kind},
            {QStringLiteral("market_property_type"), QStringLiteral("apartment")},
            {QStringLiteral("property_condition"), QStringLiteral("good")},
            {QStringLiteral("listing_purpose"), QStringLiteral("rent")},
            {QStringLiteral("listing_price"), 15000.0},
            {QStringLiteral("listing_currency_code"), QStringLiteral("ETB")},
            {QStringLiteral("rent_period"), QStringLiteral("month")},
            {QStringLiteral("is_publicly_listed"), qint64(i % 2)},
            {QStringLiteral("owners"), QStringLiteral("[]")},
            {QStringLiteral("property_picture_urls"), QStringLiteral("[]")},
            {QStringLiteral("created_by"), QStringLiteral("owner-%1").arg(i % 7)},
            {QStringLiteral("updated_at"), QStringLiteral("2026-10-25T18:00:00.000000Z")},
        });
    }
    return rows;
}

struct StoreFile {
    // The folder is declared before the database, so its path exists when the file is opened, and
    // the database is destroyed before the folder is removed.
    QTemporaryDir dir;
    core::Database db;

    StoreFile() : db(core::Database::open(dir.filePath(QStringLiteral("tavenor.db"))))
    {
        if (!dir.isValid() || !db.enableWal())
            std::abort();
        store::applyMigrations(db);
    }

    // Empties the table but keeps the migrated file, so a pass does not need a new store.
    void clear() { db.exec(QStringLiteral("DELETE FROM Property")); }
};

void bulkInsert(benchmark::State &state)
{
    StoreFile file;
    const std::vector<core::SqlRow> rows = propertyRows();
    for (auto _ : state) {
        state.PauseTiming();
        file.clear();
        state.ResumeTiming();
        core::Transaction transaction(file.db);
        // Filling the batch is timed together with applying it, as it is part of the cost of the
        // bulk insert.
        core::SqlBatch batch;
        core::enqueueBulkInsert(batch, QStringLiteral("Property"), rows);
        batch.apply(file.db);
        transaction.commit();
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void preparedInsertLoop(benchmark::State &state)
{
    StoreFile file;
    const std::vector<core::SqlRow> rows = propertyRows();
    QStringList columns;
    QStringList placeholders;
    for (const auto &[name, value] : rows.front()) {
        columns.append(name);
        placeholders.append(QStringLiteral("?"));
    }
    // Gives one placeholder per column, 22 in all. The text is made before the loop and so is not
    // timed.
    const QString sql = QStringLiteral("INSERT INTO Property (%1) VALUES (%2)")
                            .arg(columns.join(QLatin1Char(',')), placeholders.join(QLatin1Char(',')));
    for (auto _ : state) {
        state.PauseTiming();
        file.clear();
        state.ResumeTiming();
        core::Transaction transaction(file.db);
        core::Statement insert = file.db.prepare(sql);
        for (const core::SqlRow &row : rows) {
            // Resetting first covers both cases: it clears the previous row's run, and does no
            // harm on the newly prepared statement.
            insert.reset();
            // SQLite numbers parameters from 1, so the first ++index binds property_id at 1 and
            // the last binds updated_at at 22.
            int index = 0;
            for (const auto &[name, value] : row)
                insert.bind(++index, value);
            insert.exec();
        }
        // Lets go of the prepared statement before the commit; left to its scope, it would last
        // until after it.
        insert = core::Statement();
        transaction.commit();
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

} // namespace

BENCHMARK(bulkInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(preparedInsertLoop)->Unit(benchmark::kMillisecond);
