// Catalogue pages of 60 rows on a large portfolio (100,000 properties; TAVENOR_READ_BENCH_PROPERTIES
// sets another size): the first page of the top level, a deep page of it and a full-text search,
// each beside its floor, a raw keyset SELECT of the same rows through one prepared statement, in
// the same run. Every figure is the median of repeated reads, wall clock and thread CPU time.

#include "core/database.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "support/bench_page_workspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

qint64 pageBenchThreadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Wall-clock and CPU medians of each piece of work, in microseconds. The pieces take turns, so
// that a load that comes and goes on a shared machine falls on all of them alike.
struct PageBenchTimes {
    double wallUs = 0;
    double cpuUs = 0;
};

std::vector<PageBenchTimes> pageBenchMedians(const std::vector<std::function<void()>> &works)
{
    std::vector<std::vector<double>> wall(works.size()), cpu(works.size());
    for (int i = 0; i < pageBenchRepeats; ++i) {
        for (size_t w = 0; w < works.size(); ++w) {
            QElapsedTimer timer;
            const qint64 cpuStart = pageBenchThreadCpuNs();
            timer.start();
            works[w]();
            wall[w].push_back(double(timer.nsecsElapsed()) / 1e3);
            cpu[w].push_back(double(pageBenchThreadCpuNs() - cpuStart) / 1e3);
        }
    }
    std::vector<PageBenchTimes> medians;
    for (size_t w = 0; w < works.size(); ++w)
        medians.push_back({pageBenchMedian(wall[w]), pageBenchMedian(cpu[w])});
    return medians;
}

using PageBenchPage = pms::CursorPage<pms::PropertyCatalogueReadRow, pms::PropertyPageCursor>;

// The floor: the page's rows by a prepared keyset SELECT over the projected rows, every column read.
int pageBenchRawRows(core::Database &db, const QString &extraCondition,
    const std::vector<core::SqlValue> &extraArguments, const std::optional<pms::PropertyPageCursor> &after)
{
    QString sql
        = QStringLiteral("SELECT r.* FROM PmsPropertyRead r WHERE r.owner_id = ? AND ") + extraCondition;
    if (after)
        sql += QStringLiteral(
            " AND (r.sort_bucket, r.sort_number, r.sort_name, r.property_id) > (?, ?, ?, ?)");
    sql += QStringLiteral(" ORDER BY r.sort_bucket, r.sort_number, r.sort_name, r.property_id LIMIT 61");
    core::Statement statement = db.prepare(sql);
    int index = 1;
    statement.bind(index++, pageBenchOwner);
    for (const core::SqlValue &value : extraArguments)
        statement.bind(index++, value);
    if (after) {
        for (const core::SqlValue &value : std::vector<core::SqlValue> {
                 after->sortBucket, after->sortNumber, after->sortName, after->propertyId})
            statement.bind(index++, value);
    }
    int rows = 0;
    while (statement.step()) {
        for (int i = 0; i < statement.columnCount(); ++i)
            benchmark::DoNotOptimize(statement.columnValue(i));
        ++rows;
    }
    return rows;
}

void pageBenchReport(benchmark::State &state, const pms::PropertyPageRequest &request,
    const std::optional<pms::PropertyPageCursor> &after, const QString &rawCondition,
    const std::vector<core::SqlValue> &rawArguments)
{
    PageBenchWorkspace &workspace = pageBenchWorkspace();
    core::Database &db = workspace.store.repository->database();
    PageBenchPage page;
    int rawRows = 0;
    std::vector<PageBenchTimes> times;
    for (auto _ : state) {
        times = pageBenchMedians(
            {[&] { page = pageBenchRun(workspace.repository->getPropertyPage(request, after)); },
                [&] { rawRows = pageBenchRawRows(db, rawCondition, rawArguments, after); }});
    }
    state.counters["properties"] = workspace.properties;
    state.counters["rows"] = double(page.items.size());
    state.counters["floor_rows"] = rawRows;
    state.counters["page_us"] = times[0].wallUs;
    state.counters["floor_us"] = times[1].wallUs;
    state.counters["ratio"] = times[0].wallUs / times[1].wallUs;
    state.counters["page_cpu_us"] = times[0].cpuUs;
    state.counters["floor_cpu_us"] = times[1].cpuUs;
    state.counters["cpu_ratio"] = times[0].cpuUs / times[1].cpuUs;
}

void BM_CatalogueFirstPage(benchmark::State &state)
{
    pageBenchReport(
        state, pageBenchRequest(), std::nullopt, QStringLiteral("COALESCE(r.parent_id, '') = ''"), {});
}

// The page after the 4,000th site (or the last full page of a smaller portfolio).
void BM_CatalogueDeepPage(benchmark::State &state)
{
    PageBenchWorkspace &workspace = pageBenchWorkspace();
    core::Database &db = workspace.store.repository->database();
    const int sites = workspace.properties / 20;
    const int depth = std::max(0, std::min(4000, sites - 61));
    core::Statement cursorRow = db.prepare(QStringLiteral(
        "SELECT sort_bucket, sort_number, sort_name, property_id FROM PmsPropertyRead WHERE owner_id = ? AND "
        "COALESCE(parent_id, '') = '' ORDER BY sort_bucket, sort_number, sort_name, property_id LIMIT 1 "
        "OFFSET ?"));
    cursorRow.bindAll(pageBenchOwner, depth);
    if (!cursorRow.step())
        std::abort();
    const pms::PropertyPageCursor after {cursorRow.columnInt64(0), cursorRow.columnDouble(1),
        cursorRow.columnText(2), cursorRow.columnText(3)};
    state.counters["depth"] = depth;
    pageBenchReport(state, pageBenchRequest(), after, QStringLiteral("COALESCE(r.parent_id, '') = ''"), {});
}

// Every word a prefix over the full-text table: many matches, read in catalogue order.
void BM_CatalogueSearch(benchmark::State &state)
{
    pms::PropertyPageRequest request = pageBenchRequest();
    request.searchQuery = QStringLiteral("room block");
    pageBenchReport(state, request, std::nullopt,
        QStringLiteral("r.property_id IN (SELECT property_id FROM PmsPropertySearch WHERE owner_id = ? AND "
                       "PmsPropertySearch MATCH ?)"),
        {pageBenchOwner, QStringLiteral("\"room\"* AND \"block\"*")});
}

} // namespace

BENCHMARK(BM_CatalogueFirstPage)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueDeepPage)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogueSearch)->Iterations(1)->Unit(benchmark::kMillisecond);
