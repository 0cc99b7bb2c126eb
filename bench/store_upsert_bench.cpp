// Single offline upserts of properties through the store (local row and queued request in one
// transaction each) beside a raw prepared-statement loop that writes the same two rows to the same
// two files, one transaction per upsert; the ratio of the two rates is the store's cost.
//
// fsync:0 runs 10,000 rows with synchronous = NORMAL on both sides, which shows the work of the
// store itself. fsync:1 runs 1,000 rows with the store's own setting (synchronous = FULL).

#include "core/database.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/adapters/property_adapter.h"
#include "store/models/property.h"
#include "store/schema_migrations.h"
#include "store/vadar_repository.h"

#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<store::Property> properties(int rowCount)
{
    const core::PropertyType kinds[]
        = {core::PropertyType::site, core::PropertyType::building, core::PropertyType::floor, core::PropertyType::room};
    std::vector<store::Property> list;
    list.reserve(rowCount);
    for (int i = 0; i < rowCount; ++i) {
        store::Property property;
        property.propertyId = QStringLiteral("property-%1").arg(i);
        if (i % 4 != 0)
            property.parentId = QStringLiteral("property-%1").arg(i - 1);
        property.userId = QStringLiteral("owner-%1").arg(i % 7);
        property.propertyName = QStringLiteral("Unit %1").arg(i);
        property.propertyArea = 42.5 + i % 100;
        property.bedroomCount = 2.0;
        property.bathroomCount = 1.0;
        property.propertyAddress = QStringLiteral("Bole Road %1, Addis Ababa").arg(i);
        property.propertyType = kinds[i % 4];
        property.serverHierarchyType = kinds[i % 4];
        property.marketPropertyType = core::MarketPropertyType::apartment;
        property.listingPurpose = core::PropertyListingPurpose::rent;
        property.listingPrice = 15000.0;
        property.listingCurrencyCode = QStringLiteral("ETB");
        property.rentPeriod = core::RentPeriod::month;
        property.isPubliclyListed = i % 2 == 1;
        property.owners = std::vector<store::PropertyOwner>();
        property.propertyPictureUrls = QStringList();
        property.createdBy = property.userId;
        property.updatedAt = core::DateTime::utc(2026, 10, 25, 18);
        list.push_back(std::move(property));
    }
    return list;
}

// Never asked: the store stays offline-first.
class NoTransport final : public store::HttpTransport {
public:
    QCoro::Task<store::HttpResponse> send(store::HttpRequest) override
    {
        co_return store::HttpResponse::failed(QStringLiteral("no transport"));
    }
};

std::unique_ptr<store::VadarRepository> openStore(const QTemporaryDir &dir, bool fullSync)
{
    store::StoreSettings settings;
    settings.backendBaseUrl = QStringLiteral("http://127.0.0.1:54321");
    settings.publicKey = QStringLiteral("public-anon-key");
    settings.storeFolder = dir.path();
    settings.transport = std::make_shared<NoTransport>();
    core::Result<std::unique_ptr<store::VadarRepository>> created = store::VadarRepository::create(settings);
    if (!created)
        std::abort();
    (*created)->initialize();
    if (!fullSync)
        (*created)->database().exec(
            QStringLiteral("PRAGMA main.synchronous = NORMAL; PRAGMA queue.synchronous = NORMAL"));
    return std::move(*created);
}

void storeUpsert(benchmark::State &state)
{
    const int rowCount = int(state.range(0));
    const bool fullSync = state.range(1) != 0;
    const std::vector<store::Property> list = properties(rowCount);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::unique_ptr<store::VadarRepository> repository = openStore(dir, fullSync);
        state.ResumeTiming();
        for (const store::Property &property : list)
            benchmark::DoNotOptimize(repository->upsert(property));
        state.PauseTiming();
        if (repository->queue().count() != rowCount)
            std::abort();
        repository.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

// The floor: the same two rows the store writes for each upsert (the local row and its queued
// request, read back from a store that made them) written to the same two files, the queue file
// attached, with one prepared insert each in one transaction per upsert.
void rawInsertLoop(benchmark::State &state)
{
    const int rowCount = int(state.range(0));
    const bool fullSync = state.range(1) != 0;
    const std::vector<store::Property> list = properties(rowCount);
    const store::PropertyAdapter adapter;
    std::vector<store::LocalRow> rows;
    rows.reserve(list.size());
    for (const store::Property &property : list)
        rows.push_back(adapter.toSqlite(property));
    std::vector<store::HttpJobRow> jobs;
    {
        QTemporaryDir dir;
        std::unique_ptr<store::VadarRepository> repository = openStore(dir, false);
        for (const store::Property &property : list)
            repository->upsert(property);
        jobs = repository->queue().rows();
        if (int(jobs.size()) != rowCount)
            std::abort();
    }
    QStringList columns;
    QStringList marks;
    for (const auto &[name, value] : rows.front()) {
        columns.append(QLatin1Char('"') + name + QLatin1Char('"'));
        marks.append(QStringLiteral("?"));
    }
    const QString rowSql = QStringLiteral("INSERT INTO main.Property (%1) VALUES (%2)")
                               .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    const QString jobSql = QStringLiteral("INSERT INTO queue.HttpJobs (attempts, body, encoding, headers, "
                                          "locked, request_method, updated_at, url, created_at) "
                                          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");

    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        // The store makes both files with its own settings; the loop then writes on its connection.
        std::unique_ptr<store::VadarRepository> repository = openStore(dir, fullSync);
        core::Database &db = repository->database();
        state.ResumeTiming();
        core::Statement insertRow = db.prepare(rowSql);
        core::Statement insertJob = db.prepare(jobSql);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            core::Transaction transaction(db);
            insertRow.reset();
            int index = 0;
            for (const auto &[name, value] : rows[i])
                insertRow.bind(++index, value);
            insertRow.exec();
            const store::HttpJobRow &job = jobs[i];
            insertJob.reset();
            insertJob.bindAll(job.attempts, job.body, job.encoding, job.headers, job.locked,
                job.requestMethod, job.updatedAt, job.url, job.createdAt);
            insertJob.exec();
            transaction.commit();
        }
        state.PauseTiming();
        insertRow = core::Statement();
        insertJob = core::Statement();
        repository.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void runs(benchmark::internal::Benchmark *benchmark)
{
    benchmark->ArgNames({"rows", "fsync"})
        ->Args({10000, 0})
        ->Args({1000, 1})
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->UseRealTime();
}

} // namespace

BENCHMARK(storeUpsert)->Apply(runs);
BENCHMARK(rawInsertLoop)->Apply(runs);
