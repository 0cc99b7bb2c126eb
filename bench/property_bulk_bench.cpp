// Bulk creation of the largest building batch the plans allow (10 buildings of 20 floors and 5
// basements with 50 rooms a level: 12,770 properties) through the property repository, beside the
// floor: the same local rows and queued requests (made by a store beforehand) written with one
// prepared insert each, in one transaction, to the same two files. storeUpsertsOnly writes the
// finished store rows through the store's own upsert in one transaction: the share of the store's
// write path (key lookup, queue record, intent log) in the repository's time; storeUpsertBatchOnly
// writes them through the batch upsert the repository uses.

#include "core/clock.h"
#include "core/database.h"
#include "core/session/user_session.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "features/properties/data/repositories/property_repository_impl.h"
#include "features/properties/domain/bulk_building_plan.h"
#include "store/adapters/property_adapter.h"
#include "store/vadar_repository.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

class NoTransport final : public store::HttpTransport {
public:
    QCoro::Task<store::HttpResponse> send(store::HttpRequest) override
    {
        co_return store::HttpResponse::failed(QStringLiteral("no transport"));
    }
};

// The read model is not part of the measured work.
class IdleReadSide final : public properties::PropertyReadSide {
public:
    QCoro::Task<std::optional<properties::PropertyModel>> getPropertyForEdit(
        bool, QString, QString, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<> refreshPropertyRowsNow(QString, QStringList) override { co_return; }
    QCoro::Task<> refreshLeaseRowsNow(QStringList, QString, QStringList) override { co_return; }
    QCoro::Task<> withOwnerWorkPaused(QString, std::function<QCoro::Task<>()> job) override
    {
        co_await job();
    }
    void deletePropertyWithLiveCounts(
        const std::function<void()> &step, const QString &, const QString &) override
    {
        step();
    }
    QCoro::Task<> reconcileAfterPropertyDeletion(QStringList, QString) override { co_return; }
};

std::unique_ptr<store::VadarRepository> openBulkStore(const QTemporaryDir &dir)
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
    return std::move(*created);
}

std::vector<properties::Property> largestBatch()
{
    QList<properties::BulkBuildingPlan> plans;
    for (int i = 0; i < properties::BulkBuildingBatch::maxPlans; ++i)
        plans.append(
            properties::BulkBuildingPlan(QStringLiteral("Site %1").arg(i), QStringLiteral("Tower %1").arg(i),
                20, 5, QList<int>(25, properties::BulkBuildingBatch::maxRoomsPerLevel)));
    return properties::BulkBuildingBatch(plans).blueprints();
}

core::User benchLandlord()
{
    core::User user;
    user.userId = QStringLiteral("owner-1");
    user.role = core::UserRole::landlord;
    return user;
}

core::Result<void> runBulkCreation(
    properties::PropertyRepositoryImpl &repository, const std::vector<properties::Property> &members)
{
    std::optional<core::Result<void>> outcome;
    const core::User creator = benchLandlord();
    auto task
        = [&]() -> QCoro::Task<> { outcome = co_await repository.bulkCreateProperties(creator, members); }();
    while (!outcome)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return *outcome;
}

// The rows and queued requests that one bulk creation of the largest batch leaves in a store.
std::vector<store::Property> bulkCreatedRows(std::vector<store::HttpJobRow> &jobs)
{
    QTemporaryDir dir;
    std::unique_ptr<store::VadarRepository> store = openBulkStore(dir);
    core::UserSession session;
    session.updateUser(benchLandlord());
    IdleReadSide readSide;
    properties::PropertyRepositoryImpl repository(*store, nullptr, session, readSide);
    if (!runBulkCreation(repository, largestBatch()))
        std::abort();
    jobs = store->queue().rows();
    return store->get<store::Property>();
}

void repositoryBulkCreate(benchmark::State &state)
{
    const std::vector<properties::Property> members = largestBatch();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::unique_ptr<store::VadarRepository> store = openBulkStore(dir);
        core::UserSession session;
        session.updateUser(benchLandlord());
        IdleReadSide readSide;
        properties::PropertyRepositoryImpl repository(*store, nullptr, session, readSide);
        state.ResumeTiming();
        if (!runBulkCreation(repository, members))
            std::abort();
        state.PauseTiming();
        if (store->queue().count() != qint64(members.size()))
            std::abort();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * qint64(members.size()));
}

void rawBulkInsert(benchmark::State &state)
{
    std::vector<store::HttpJobRow> jobs;
    std::vector<store::LocalRow> rows;
    const store::PropertyAdapter adapter;
    for (const store::Property &row : bulkCreatedRows(jobs))
        rows.push_back(adapter.toSqlite(row));
    QStringList columns;
    QStringList marks;
    for (const auto &[name, value] : rows.front()) {
        if (name == QStringLiteral("id"))
            continue;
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
        std::unique_ptr<store::VadarRepository> store = openBulkStore(dir);
        core::Database &db = store->database();
        state.ResumeTiming();
        {
            core::Statement insertRow = db.prepare(rowSql);
            core::Statement insertJob = db.prepare(jobSql);
            core::Transaction transaction(db);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                insertRow.reset();
                int index = 0;
                for (const auto &[name, value] : rows[i]) {
                    if (name != QStringLiteral("id"))
                        insertRow.bind(++index, value);
                }
                insertRow.exec();
                const store::HttpJobRow &job = jobs[i];
                insertJob.reset();
                insertJob.bindAll(job.attempts, job.body, job.encoding, job.headers, job.locked,
                    job.requestMethod, job.updatedAt, job.url, job.createdAt);
                insertJob.exec();
            }
            transaction.commit();
        }
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * qint64(rows.size()));
}

// The finished store rows written by write into a fresh store, in one transaction.
void writeStoreRows(benchmark::State &state,
    const std::function<void(store::VadarRepository &, const std::vector<store::Property> &)> &write)
{
    std::vector<store::HttpJobRow> jobs;
    std::vector<store::Property> rows = bulkCreatedRows(jobs);
    for (store::Property &row : rows)
        row.primaryKey.reset();
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        std::unique_ptr<store::VadarRepository> store = openBulkStore(dir);
        state.ResumeTiming();
        store->inOneTransaction([&] { write(*store, rows); });
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * qint64(rows.size()));
}

void storeUpsertsOnly(benchmark::State &state)
{
    writeStoreRows(state, [](store::VadarRepository &store, const std::vector<store::Property> &rows) {
        for (const store::Property &row : rows)
            store.upsert(row);
    });
}

// The same rows through the store's batch upsert, as the repository's bulk creation writes them.
void storeUpsertBatchOnly(benchmark::State &state)
{
    writeStoreRows(state, [](store::VadarRepository &store, const std::vector<store::Property> &rows) {
        (void)store.upsertBatch(rows);
    });
}

} // namespace

BENCHMARK(storeUpsertsOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(storeUpsertBatchOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(repositoryBulkCreate)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(rawBulkInsert)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
