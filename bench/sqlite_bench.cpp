// Prepared-insert throughput through the wrapper against the raw C API, on the same rows, so the
// wrapper's cost shows next to the floor SQLite itself sets.

#include "core/database.h"
#include "core/statement.h"
#include "core/transaction.h"

#include <QString>
#include <QVector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace {

// Times inserting the same 10,000 rows into a fresh in-memory payment table, through the core
// database classes and through bare sqlite3 calls. Both paths share the table definition, the
// insert text and one cached list of rows, and each writes its rows in a single transaction. The
// two single-path benchmarks pause the timer while a database is opened or closed. The paired one
// runs both paths in each iteration and reports the ratio of their summed times.
constexpr int rowsPerRun = 10000;
constexpr const char *createTable = "CREATE TABLE payment (id INTEGER PRIMARY KEY, amount INTEGER NOT NULL, "
                                    "rate REAL, note TEXT, paid INTEGER NOT NULL)";
constexpr const char *insertRow = "INSERT INTO payment (amount, rate, note, paid) VALUES (?, ?, ?, ?)";

struct Row {
    qint64 amount;
    double rate;
    QString note;
    bool paid;
};

// Both sides start from the same QStrings, as the application holds them.
const QVector<Row> &rows()
{
    // Built on the first call and kept for later ones. The benchmarks call rows() before their
    // loops so that building the list is not timed.
    static const QVector<Row> values = [] {
        QVector<Row> result;
        result.reserve(rowsPerRun);
        // Row 3, for example, is amount 1503, rate 0.75 and unpaid, with a note ending in 3. The
        // notes are not ASCII, so their UTF-8 form takes several bytes per letter.
        for (int i = 0; i < rowsPerRun; ++i)
            result.append({1500 + i, i * 0.25, QStringLiteral("የቤት ኪራይ ክፍያ %1").arg(i), i % 2 == 0});
        return result;
    }();
    return values;
}

// An insert that succeeds steps to SQLITE_DONE, not SQLITE_OK, so the caller names the code it
// expects.
void check(int rc, int expected = SQLITE_OK)
{
    if (rc != expected)
        throw std::runtime_error(sqlite3_errstr(rc));
}

void insertWithWrapper(core::Database &db)
{
    core::Transaction transaction(db);
    core::Statement insert = db.prepare(QString::fromLatin1(insertRow));
    for (const Row &row : rows()) {
        insert.bindAll(row.amount, row.rate, row.note, row.paid).exec();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        insert.reset();
    }
    transaction.commit();
}

void insertWithCApi(sqlite3 *db)
{
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr));
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v3(db, insertRow, -1, 0, &insert, nullptr));
    for (const Row &row : rows()) {
        // The conversion from UTF-16 stays inside the timed loop because the rows are held as
        // QStrings. SQLITE_TRANSIENT makes SQLite copy the bytes, so this buffer may go at the end
        // of the pass.
        const QByteArray note = row.note.toUtf8();
        sqlite3_bind_int64(insert, 1, row.amount);
        sqlite3_bind_double(insert, 2, row.rate);
        sqlite3_bind_text64(
            insert, 3, note.constData(), sqlite3_uint64(note.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        sqlite3_bind_int64(insert, 4, row.paid ? 1 : 0);
        check(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr));
}

core::Database freshWrapperDatabase()
{
    core::Database db = core::Database::openInMemory();
    db.exec(QString::fromLatin1(createTable));
    return db;
}

// The caller owns the handle and has to close it.
sqlite3 *freshRawDatabase()
{
    sqlite3 *db = nullptr;
    check(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr));
    check(sqlite3_exec(db, createTable, nullptr, nullptr, nullptr));
    return db;
}

void BM_InsertWrapper(benchmark::State &state)
{
    rows();
    std::optional<core::Database> db;
    for (auto _ : state) {
        state.PauseTiming();
        db.emplace(freshWrapperDatabase());
        state.ResumeTiming();
        insertWithWrapper(*db);
        state.PauseTiming();
        db.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowsPerRun);
}

void BM_InsertCApi(benchmark::State &state)
{
    rows();
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3 *db = freshRawDatabase();
        state.ResumeTiming();
        insertWithCApi(db);
        state.PauseTiming();
        sqlite3_close_v2(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowsPerRun);
}

// Both paths alternately in one run, so drift in machine load hits them alike; the counter is the
// wrapper's time over the raw time (1.0 = no overhead).
void BM_InsertWrapperOverCApi(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    rows();
    Clock::duration wrapperTime {};
    Clock::duration rawTime {};
    for (auto _ : state) {
        core::Database wrapped = freshWrapperDatabase();
        sqlite3 *raw = freshRawDatabase();
        const auto start = Clock::now();
        insertWithWrapper(wrapped);
        const auto middle = Clock::now();
        insertWithCApi(raw);
        const auto end = Clock::now();
        sqlite3_close_v2(raw);
        wrapperTime += middle - start;
        rawTime += end - middle;
        // The sum of both paths, without opening or closing the databases.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["wrapper_to_raw"] = double(wrapperTime.count()) / double(rawTime.count());
    // Each iteration inserts the list twice, so 20 iterations count 400,000 rows.
    state.SetItemsProcessed(state.iterations() * 2 * rowsPerRun);
}

} // namespace

BENCHMARK(BM_InsertWrapper)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertCApi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertWrapperOverCApi)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
