// Importing 10,000 spreadsheet rows (each a room with its tenant, contract and agreement) through
// the spreadsheet import into a fresh store started as the program starts it (its summary triggers
// and indexes), beside two floors that write the same records into the same kind of store with the
// bulk insert (multi-row INSERTs, one transaction): the records alone (bulkInsertFloor), and the
// records with the queued backend request and the intent the import writes for each, into the same
// tables and columns (queuedBulkInsertFloor), which is the same work as the import's. The import
// also plans the hierarchy and looks records up; the ratio is its cost.

#include "core/bulk_insert.h"
#include "core/clock.h"
#include "core/sql_batch.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "features/backup/data/spreadsheet_import_writer.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/property.h"
#include "store/models/tenant.h"
#include "store/vadar_repository.h"
#include "support/bench_await.h"
#include "support/bench_store.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int rowCount = 10000;

std::vector<backup::ExcelRowData> rows()
{
    std::vector<backup::ExcelRowData> list;
    list.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i) {
        backup::ExcelRowData row;
        // 100 floors of 100 rooms: "100" … "199", "200" … "10099".
        row.unitName = QString::number((i / 100 + 1) * 100 + i % 100);
        row.unitArea = 40 + i % 30;
        row.tenantName = QStringLiteral("Tenant %1 Family").arg(i);
        row.tenantPhone = QStringLiteral("09%1").arg(i, 8, 10, QLatin1Char('0'));
        row.rentAmount = 5000 + i % 100 * 50;
        row.startDate = core::DateTime::local(2025, 1, 1 + i % 28);
        row.endDate = core::DateTime::local(2025, 12, 31);
        row.paymentCycle = 1;
        list.push_back(std::move(row));
    }
    return list;
}

using Store = BenchStore;

backup::BulkImportPlacement placement()
{
    backup::BulkImportPlacement placement;
    placement.placementMode = QStringLiteral("new");
    placement.buildingName = QStringLiteral("Bench Tower");
    return placement;
}

// The import's longest hold of the event loop goes to maxGapMs.
core::Result<backup::ImportResult> importInto(
    Store &store, const std::vector<backup::ExcelRowData> &list, double &maxGapMs)
{
    backup::SpreadsheetImportWriter writer(
        *store.repository, [] { return std::optional(QStringLiteral("owner-1")); });
    return awaitMeasuringGaps(
        [&] { return writer.saveBulkImport(placement(), list, std::nullopt); }, maxGapMs);
}

void spreadsheetImport(benchmark::State &state)
{
    const std::vector<backup::ExcelRowData> list = rows();
    double maxGapMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<Store>();
        startLikeTheProgram(*store->repository);
        state.ResumeTiming();
        if (!importInto(*store, list, maxGapMs))
            std::abort();
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
    state.counters["ui_max_gap_ms"] = maxGapMs;
}

// The local rows the import wrote, per table, without their store keys.
template<class M>
std::pair<QString, std::vector<core::SqlRow>> localRows(store::VadarRepository &repository)
{
    const auto &adapter = store::localAdapterFor<M>();
    std::vector<core::SqlRow> rows;
    for (const M &model : repository.get<M>()) {
        core::SqlRow row = adapter.toSqlite(model);
        std::erase_if(row, [](const auto &column) { return column.first == QLatin1String("_vadar_id"); });
        rows.push_back(std::move(row));
    }
    return {adapter.localTableName(), std::move(rows)};
}

// The queued requests the import wrote, without their ids, as queue rows and as intents numbered
// from 1 (the intents are dropped once their writes have ended, so they are made of the queue rows:
// the same texts).
struct QueuedRows {
    std::vector<core::SqlRow> jobs;
    std::vector<core::SqlRow> intents;
};

QueuedRows queuedRows(store::VadarRepository &repository)
{
    QueuedRows queued;
    core::Statement read = repository.database().prepare(
        QStringLiteral("SELECT attempts, body, encoding, headers, locked, request_method, updated_at, url, "
                       "created_at FROM %1.\"%2\" ORDER BY id")
            .arg(store::VadarRepository::queueSchema(), store::HttpJobsQueue::tableName()));
    while (read.step()) {
        core::SqlRow job;
        for (int column = 0; column < read.columnCount(); ++column)
            job.emplace_back(read.columnName(column), read.columnValue(column));
        const auto value = [&job](const char *name) {
            return std::find_if(job.begin(), job.end(), [name](const auto &cell) {
                return cell.first == QLatin1String(name);
            })->second;
        };
        queued.intents.push_back({{QStringLiteral("id"), qint64(queued.intents.size() + 1)},
            {QStringLiteral("request_method"), value("request_method")},
            {QStringLiteral("url"), value("url")}, {QStringLiteral("encoding"), value("encoding")},
            {QStringLiteral("headers"), value("headers")}, {QStringLiteral("body"), value("body")}});
        queued.jobs.push_back(std::move(job));
    }
    return queued;
}

// Writes the tables' rows with the bulk insert in one transaction of a fresh started store; with
// `queued`, also each record's queue row and intent and the queue's intent mark.
void bulkInsertInto(benchmark::State &state,
    const std::vector<std::pair<QString, std::vector<core::SqlRow>>> &tables, const QueuedRows *queued)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto target = std::make_unique<Store>();
        startLikeTheProgram(*target->repository);
        state.ResumeTiming();
        core::Database &db = target->repository->database();
        core::Transaction transaction(db);
        core::SqlBatch batch;
        for (const auto &[table, tableRows] : tables)
            core::enqueueBulkInsert(batch, table, tableRows);
        if (queued) {
            // The queue's table is found by its name in the attached file: the store's has none.
            core::enqueueBulkInsert(batch, store::HttpJobsQueue::tableName(), queued->jobs);
            core::enqueueBulkInsert(batch, store::QueueIntentLog::intentTableName(), queued->intents);
            batch.add(QStringLiteral("UPDATE %1.\"%2\" SET last_intent = ?")
                          .arg(store::VadarRepository::queueSchema(), store::QueueIntentLog::markTableName()),
                {qint64(queued->intents.size())});
        }
        batch.apply(db);
        transaction.commit();
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

struct ImportedRows {
    std::vector<std::pair<QString, std::vector<core::SqlRow>>> tables;
    QueuedRows queued;
};

ImportedRows importedRows()
{
    Store source;
    double unused = 0;
    if (!importInto(source, rows(), unused))
        std::abort();
    ImportedRows imported;
    imported.tables
        = {localRows<store::Property>(*source.repository), localRows<store::Tenant>(*source.repository),
            localRows<store::Contract>(*source.repository), localRows<store::Agreement>(*source.repository)};
    imported.queued = queuedRows(*source.repository);
    return imported;
}

void bulkInsertFloor(benchmark::State &state)
{
    bulkInsertInto(state, importedRows().tables, nullptr);
}

void queuedBulkInsertFloor(benchmark::State &state)
{
    const ImportedRows imported = importedRows();
    bulkInsertInto(state, imported.tables, &imported.queued);
}

} // namespace

BENCHMARK(spreadsheetImport)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(bulkInsertFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(queuedBulkInsertFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
