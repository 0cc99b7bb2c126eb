// The read model's heavy paths against their floor in the same run: the owner backfill of a
// portfolio (properties, ancestors, rollups, search documents, due terms) and the drain of 10,000
// queued property changes, each beside raw prepared inserts of the rows it wrote. Reports the
// longest pump tick, which must stay within its 80 ms time box. Ratios are given in elapsed time
// and in process CPU time; the second is steadier on a machine that other work keeps busy. Under
// callgrind the backfill and its floor are counted apart (see support/bench_instructions.h).

#include "core/clock.h"
#include "core/database.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "read_model/pms_projection_service.h"
#include "store/vadar_repository.h"
#include "support/bench_instructions.h"
#include "support/bench_portfolio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {

// CPU time used by the whole process so far, in ms, summed over its threads, so work done off the
// main thread counts too. Only the difference of two readings means anything. A reading of 2 s and
// 500,000,000 ns gives 2 * 1e3 + 500,000,000 / 1e6 = 2500.
double benchCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Written as user_id on each row of benchFillStore and passed to the service as the owner. The
// drain benchmark's WHERE clauses repeat the value as a literal, so the two must change together.
const QString benchOwner = QStringLiteral("owner-1");

// Takes the task by value, so that the coroutine's frame owns it while it is suspended. `done` is
// a reference into the caller and must outlive the coroutine; it turns true only after the task
// has finished.
QCoro::Task<> benchCapture(QCoro::Task<> task, bool &done)
{
    co_await std::move(task);
    done = true;
}

// Lets plain benchmark code wait for a coroutine by running the event loop until benchCapture sets
// the flag. A task that never suspends has finished before the loop is reached, which then makes
// no pass at all.
void benchRun(QCoro::Task<> task)
{
    bool done = false;
    auto wrapper = benchCapture(std::move(task), done);
    // The task's continuations run inside these passes. Each pass handles pending events for about
    // 50 ms at most before the flag is looked at again.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}

// The first column of the first row, or 0 when the query yields no row. The statement is prepared
// anew on each call, a cost that falls within the measured time where the drain loop calls it.
qint64 benchCount(core::Database &db, const QString &sql)
{
    core::Statement statement = db.prepare(sql);
    return statement.step() ? statement.columnInt64(0) : 0;
}

// Runs one prepared statement again with new values. They are bound by position, so the list needs
// one value for each placeholder, in the order of the SQL.
void benchExec(core::Statement &statement, const std::vector<core::SqlValue> &values)
{
    // A statement that has already run takes new bindings only after a reset, so this comes before
    // the binds.
    statement.reset();
    // SQL parameters are numbered from 1, not 0.
    int index = 1;
    for (const core::SqlValue &value : values)
        statement.bind(index++, value);
    statement.exec();
}

// A portfolio of one owner: per 20 properties a site, a building, two floors and sixteen rooms;
// leases on rooms, each with a tenant, an agreement and a payment. Written before the read model
// is installed, as an existing store would be.
void benchFillStore(core::Database &db, int properties, int contracts)
{
    // One transaction spans the whole portfolio; a commit per row would make the setup far slower.
    core::Transaction transaction(db);
    core::Statement property = db.prepare(QStringLiteral(
        "INSERT INTO Property(property_id, user_id, parent_id, property_name, property_type, bedroom_count, "
        "is_publicly_listed, owners, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, '[]', "
        "'2026-01-01T00:00:00.000000Z')"));
    // One shape object serves the whole loop and is asked in rising order of i. The rooms it
    // yields are gathered as the places where leases can go.
    BenchPortfolioShape shape;
    QStringList rooms;
    for (int i = 0; i < properties; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        const int slot = i % 20;
        const auto [kind, parent] = shape.next(i, id);
        if (kind == QLatin1String("room"))
            rooms << id;
        // For i = 27 the slot is 7: the id is p27, the name is the kind followed by 7,
        // bedroom_count is 7 % 3 = 1 and is_publicly_listed is 27 % 2 = 1.
        benchExec(property,
            {id, benchOwner, parent, QStringLiteral("%1 %2").arg(kind).arg(slot), kind, qint64(slot % 3),
                qint64(i % 2)});
    }
    core::Statement tenant = db.prepare(QStringLiteral("INSERT INTO Tenant(tenant_id, user_id, property_id, "
                                                       "tenant_first_name, tenant_last_name, updated_at) "
                                                       "VALUES (?, ?, ?, 'Abebe', ?, '2026-01-01')"));
    core::Statement contract
        = db.prepare(QStringLiteral("INSERT INTO Contract(contract_id, user_id, tenant_id, property_id, "
                                    "contract_start_date, contract_end_date, "
                                    "is_duration_preferred) VALUES (?, ?, ?, ?, '2026-01-01T00:00:00.000', "
                                    "'2027-06-30T00:00:00.000', 0)"));
    core::Statement agreement
        = db.prepare(QStringLiteral("INSERT INTO Agreement(agreement_id, user_id, contract_id, property_id, "
                                    "rent_price, payment_cycle, updated_at) "
                                    "VALUES (?, ?, ?, ?, 12000, ?, '2026-01-01')"));
    core::Statement payment = db.prepare(QStringLiteral(
        "INSERT INTO Payment(payment_id, user_id, agreement_id, property_id, actual_payed_date, paid_amount, "
        "paid_for_cycle) VALUES (?, ?, ?, ?, '2026-01-02', 12000, ?)"));
    // Rooms are taken in turn and start over when there are more contracts than rooms. The check
    // for an empty list keeps the modulo from dividing by zero when the portfolio is too small to
    // hold a room.
    for (int i = 0; i < contracts && !rooms.isEmpty(); ++i) {
        const QString room = rooms[i % rooms.size()];
        const QString n = QString::number(i);
        // Each row names one written just before it: tenant, contract, agreement, payment. For i =
        // 5 these are t5, c5, g5 and pay5, with payment_cycle 1 + 5 % 3 = 3 and paid_for_cycle 1 +
        // 5 % 4 = 2.
        benchExec(tenant, {QStringLiteral("t") + n, benchOwner, room, QStringLiteral("Tenant ") + n});
        benchExec(contract, {QStringLiteral("c") + n, benchOwner, QStringLiteral("t") + n, room});
        benchExec(agreement,
            {QStringLiteral("g") + n, benchOwner, QStringLiteral("c") + n, room, qint64(1 + i % 3)});
        benchExec(payment,
            {QStringLiteral("pay") + n, benchOwner, QStringLiteral("g") + n, room, qint64(1 + i % 4)});
    }
    transaction.commit();
}

// A fresh store in its own temporary folder, made anew for each iteration. The folder is declared
// before the repository and so is destroyed after it: the files are removed only once the
// repository is gone.
struct BenchStore {
    QTemporaryDir dir;
    std::unique_ptr<store::VadarRepository> repository;

    BenchStore()
    {
        store::StoreSettings settings;
        // A loopback address, so the benchmark depends on no remote server.
        settings.backendBaseUrl = QStringLiteral("http://127.0.0.1:9");
        settings.publicKey = QStringLiteral("public-key");
        settings.storeFolder = dir.path();
        auto created = store::VadarRepository::create(settings);
        // Without a store there is nothing to measure, so a failed creation ends the whole run.
        if (!created)
            std::abort();
        repository = std::move(*created);
        repository->initialize();
    }
};

// Every row of the tables as values, to insert again as the floor.
using BenchTable = std::pair<QString, std::vector<std::vector<core::SqlValue>>>;

// Gives one entry per table in the order asked, even for a table without matching rows. `where` is
// pasted into the SQL of each table in the list, so the columns it names must exist in all of
// them; tables that need another condition take a call of their own.
std::vector<BenchTable> benchReadRows(
    core::Database &db, const QStringList &tables, const QString &where = {})
{
    std::vector<BenchTable> result;
    for (const QString &table : tables) {
        const bool search = table == QLatin1String("PmsPropertySearch");
        // `SELECT *` leaves out the implicit rowid. For the search table it is asked for first,
        // which puts it at the front of the row, where benchInsertFloorMs expects it.
        core::Statement statement
            = db.prepare(QStringLiteral("SELECT %1* FROM %2 %3")
                             .arg(search ? QStringLiteral("rowid, ") : QString(), table, where));
        BenchTable rows {table, {}};
        while (statement.step()) {
            std::vector<core::SqlValue> row;
            for (int i = 0; i < statement.columnCount(); ++i)
                row.push_back(statement.columnValue(i));
            rows.second.push_back(std::move(row));
        }
        result.push_back(std::move(rows));
    }
    return result;
}

// The floor: the same rows through one prepared INSERT per table, in one transaction; search
// documents of the same rowid are removed first.
double benchInsertFloorMs(core::Database &db, const std::vector<BenchTable> &tables, double *cpuMs = nullptr)
{
    // The time covers preparing the statements, the inserts and the commit, as the work it is
    // compared with also has to make its rows durable.
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = benchCpuMs();
    core::Transaction transaction(db);
    for (const auto &[table, rows] : tables) {
        // The number of placeholders comes from the first row, so a table without rows has to be
        // skipped.
        if (rows.empty())
            continue;
        const bool search = table == QLatin1String("PmsPropertySearch");
        if (search) {
            core::Statement remove
                = db.prepare(QStringLiteral("DELETE FROM PmsPropertySearch WHERE rowid = ?"));
            // The front value is the rowid that benchReadRows selected ahead of the other columns.
            for (const auto &row : rows)
                benchExec(remove, {row.front()});
        }
        // One mark per column, so three columns give "?, ?, ?". The rows of a table come from one
        // SELECT and so have the same width.
        QStringList marks;
        for (size_t i = 0; i < rows.front().size(); ++i)
            marks << QStringLiteral("?");
        // OR REPLACE lets the same code fill emptied tables after the backfill and overwrite rows
        // still present after the drain. Other tables rely on `SELECT *` giving the values in
        // declared column order. The search table must name its columns because rowid is among
        // them, and that list has to match the order read.
        core::Statement insert
            = db.prepare(QStringLiteral("INSERT OR REPLACE INTO %1%2 VALUES (%3)")
                             .arg(table,
                                 search ? QStringLiteral("(rowid, owner_id, property_id, property_name, "
                                                         "hierarchy_names, tenant_name, business_name, "
                                                         "owner_names, property_address)")
                                        : QString(),
                                 marks.join(QStringLiteral(", "))));
        for (const std::vector<core::SqlValue> &row : rows)
            benchExec(insert, row);
    }
    transaction.commit();
    // Read after the commit, so that CPU time and elapsed time cover the same work.
    if (cpuMs)
        *cpuMs = benchCpuMs() - cpuStart;
    return double(timer.nsecsElapsed()) / 1e6;
}

// The tables read back after the backfill, emptied and filled again by the floor. A table that the
// backfill writes but this list lacks would make the floor too light and the ratio too high.
const QStringList benchProjectionTables = {QStringLiteral("PmsPropertyRead"),
    QStringLiteral("PmsPropertyRollup"), QStringLiteral("PmsPropertyClosure"), QStringLiteral("PmsDueTerm"),
    QStringLiteral("PmsPropertySearchIdentity"), QStringLiteral("PmsPropertySearch")};

// Builds a store, times the backfill of its owner, then reads the resulting rows back, deletes
// them and times their plain insertion. A backfill of 300 ms beside a floor of 100 ms gives a
// ratio of 3. The counters come from the function's own timers; setup and floor run while the
// framework's timing is paused.
void BM_OwnerBackfill(benchmark::State &state)
{
    const int properties = int(state.range(0));
    const int contracts = int(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        BenchStore store;
        core::Database &db = store.repository->database();
        benchFillStore(db, properties, contracts);
        pms::PmsProjectionService service(*store.repository);
        benchRun(service.ensureInstalled());
        bool ready = false;
        QElapsedTimer timer;
        std::map<QString, double> stageEnds;
        // Each event overwrites the time of its stage, so the map keeps when a stage last
        // reported, in ms from the timer's start. The subscription is held in a local so that it
        // lasts through the wait below.
        auto subscription = service.progress().subscribe([&](const pms::PmsProjectionProgress &event) {
            ready = ready || event.stage == QLatin1String("ready");
            stageEnds[event.stage] = double(timer.nsecsElapsed()) / 1e6;
        });
        state.ResumeTiming();

        timer.start();
        const double cpuStart = benchCpuMs();
        {
            // The block ends the counter's life before countedWorkDone names the section, which
            // keeps the later reading and deleting of rows out of it.
            const CountedWork counted;
            benchRun(service.ensureOwnerReady(benchOwner));
            // The awaited call may return before the backfill is through; the "ready" stage marks
            // its end, so the loop keeps running events until that arrives.
            while (!ready)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        }
        const double backfillMs = double(timer.nsecsElapsed()) / 1e6;
        const double backfillCpuMs = benchCpuMs() - cpuStart;
        countedWorkDone("owner_backfill");

        state.PauseTiming();
        const std::vector<BenchTable> written = benchReadRows(db, benchProjectionTables);
        qint64 rows = 0;
        for (const auto &[table, tableRows] : written)
            rows += qint64(tableRows.size());
        // Emptied only after the rows were copied out, so that the floor inserts new rows instead
        // of replacing existing ones.
        for (const auto &[table, tableRows] : written)
            db.exec(QStringLiteral("DELETE FROM %1").arg(table));
        double floorCpuMs = 0;
        double floorMs = 0;
        {
            const CountedWork counted;
            floorMs = benchInsertFloorMs(db, written, &floorCpuMs);
        }
        countedWorkDone("owner_backfill_floor");
        state.counters["backfill_ms"] = backfillMs;
        state.counters["floor_ms"] = floorMs;
        state.counters["ratio"] = backfillMs / floorMs;
        state.counters["cpu_ratio"] = backfillCpuMs / floorCpuMs;
        // Milliseconds to microseconds, shared over the properties: 500 ms for 10,000 properties
        // is 50.
        state.counters["us_per_property"] = backfillMs * 1000 / properties;
        state.counters["rows_written"] = double(rows);
        // The backfill's own ticks: its longest stretch between hand-backs of the event loop.
        state.counters["longest_tick_ms"] = service.longestBackfillTickMs();
        // Where the time went: the end of the catalogue pages, of the rollups, and of the due terms.
        state.counters["catalogue_end_ms"] = stageEnds["catalogue"];
        // Measured from the start of the backfill, not from the end of the stage before. The key
        // must equal the stage's text exactly; a stage that never reported reads as 0.
        state.counters["totals_end_ms"] = stageEnds["portfolio totals"];
        // The service and the store are destroyed at the end of the iteration, so work still
        // running is let finish first.
        while (service.hasRunningWork())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        // The framework expects its timer to be running when an iteration ends, so each pause is
        // matched by a resume.
        state.ResumeTiming();
    }
}

// Changes many rooms of a finished read model in one write, times the emptying of the queue, then
// times plain inserts of the rows belonging to those changes. Contracts are a fifth of the
// properties: 100,000 give 20,000.
void BM_DrainQueuedChanges(benchmark::State &state)
{
    const int properties = int(state.range(0));
    const int changes = int(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        BenchStore store;
        core::Database &db = store.repository->database();
        benchFillStore(db, properties, properties / 5);
        pms::PmsProjectionService service(*store.repository);
        benchRun(service.ensureInstalled());
        // The read model is built in full first, so that the drain updates existing rows instead
        // of creating them.
        benchRun(service.rebuildOwnerAfterImport(benchOwner));
        {
            // One store write of 10,000 rooms: each leaves one queue row.
            core::Transaction transaction(db);
            // The fixed order by _vadar_id matters as much as the limit: the queries that collect
            // the floor's rows pick the same rooms with the same subquery, and changing
            // bedroom_count does not move a room in that order.
            core::Statement update = db.prepare(
                QStringLiteral("UPDATE Property SET bedroom_count = bedroom_count + 1 WHERE property_id IN "
                               "(SELECT property_id FROM "
                               "Property WHERE property_type = 'room' ORDER BY _vadar_id LIMIT ?)"));
            update.bind(1, changes);
            update.exec();
            transaction.commit();
        }
        // Reported beside the results, so that a run in which the queue held another number of
        // rows than intended can be noticed.
        const qint64 queued = benchCount(db, QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue"));
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        const double cpuStart = benchCpuMs();
        // Counts turns of the loop below, including those in which drainQueue returned at once, so
        // it is not a count of the pump's own ticks.
        int ticks = 0;
        // The queue itself decides when the drain is over, not the return of a call. This count
        // runs once per turn and is part of the measured time.
        while (benchCount(db, QStringLiteral("SELECT COUNT(*) FROM PmsProjectionQueue")) > 0) {
            benchRun(service.drainQueue());
            // A drain that the pump's timer started returns this call at once while it waits on
            // its own timer; without a pass of the event loop here it would never resume.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ++ticks;
        }
        const double drainMs = double(timer.nsecsElapsed()) / 1e6;
        const double drainCpuMs = benchCpuMs() - cpuStart;

        state.PauseTiming();
        const QString changed = QStringLiteral("WHERE owner_id = 'owner-1' AND property_id IN (SELECT "
                                               "property_id FROM Property WHERE property_type = "
                                               "'room' ORDER BY _vadar_id LIMIT %1)")
                                    .arg(changes);
        std::vector<BenchTable> written = benchReadRows(db,
            {QStringLiteral("PmsPropertyRead"), QStringLiteral("PmsPropertySearchIdentity"),
                QStringLiteral("PmsPropertySearch")},
            changed);
        // The rollups of every ancestor of a changed room, found through the closure table. IN
        // yields each rollup row once, however many changed rooms share that ancestor.
        const std::vector<BenchTable> ancestors = benchReadRows(db, {QStringLiteral("PmsPropertyRollup")},
            QStringLiteral(
                "WHERE owner_id = 'owner-1' AND property_id IN (SELECT ancestor_id FROM PmsPropertyClosure "
                "WHERE owner_id = 'owner-1' AND descendant_id IN (SELECT property_id FROM Property WHERE "
                "property_type = 'room' ORDER BY _vadar_id LIMIT %1))")
                .arg(changes));
        // Read apart from the first group because the rooms stand in descendant_id here, not in
        // property_id.
        const std::vector<BenchTable> closure = benchReadRows(db, {QStringLiteral("PmsPropertyClosure")},
            QStringLiteral(
                "WHERE owner_id = 'owner-1' AND descendant_id IN (SELECT property_id FROM Property WHERE "
                "property_type = 'room' ORDER BY _vadar_id LIMIT %1)")
                .arg(changes));
        written.insert(written.end(), ancestors.begin(), ancestors.end());
        written.insert(written.end(), closure.begin(), closure.end());
        // Only the rows the drain rewrote are written again; the others stay.
        double floorCpuMs = 0;
        // The rows are still in their tables, so this floor pays for replacing them, and for
        // deleting the search documents first.
        const double floorMs = benchInsertFloorMs(db, written, &floorCpuMs);
        state.counters["queued"] = double(queued);
        state.counters["drain_ms"] = drainMs;
        state.counters["floor_ms"] = floorMs;
        state.counters["ratio"] = drainMs / floorMs;
        state.counters["cpu_ratio"] = drainCpuMs / floorCpuMs;
        state.counters["ticks"] = ticks;
        state.counters["longest_tick_ms"] = service.longestDrainMs();
        state.counters["longest_tick_cpu_ms"] = service.longestDrainCpuMs();
        while (service.hasRunningWork())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        state.ResumeTiming();
    }
}

} // namespace

// The arguments are properties and contracts. One iteration each, as every iteration builds and
// fills a whole store.
BENCHMARK(BM_OwnerBackfill)
    ->Args({10000, 2000})
    ->Args({100000, 20000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
// Here the second argument is the number of changed rooms, not of contracts. It has to stay within
// the rooms available: with sixteen rooms in 20 properties, 10,000 properties hold 8,000.
BENCHMARK(BM_DrainQueuedChanges)
    ->Args({10000, 2000})
    ->Args({100000, 10000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
