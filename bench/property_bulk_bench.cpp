// Bulk creation of the largest building batch the plans allow (10 buildings of 20 floors and 5
// basements with 50 rooms a level: 12,770 properties) through the property repository, beside the
// floor: the same local rows and queued requests (made by a store beforehand) written with one
// prepared insert each, in one transaction, to the same two files. The floor runs twice: with the
// store's own page caches, and with both raised to the bulk size a large batch uses, so that the
// comparison is also made on equal caches. The store's batch upsert and its single upserts write the
// finished store rows alone: the share of the store's write path (key lookup, queue record, intent
// log) in the repository's time.
//
// Beside it, the same bulk creation into a store started as the program starts its own (start-up
// repairs with the hierarchy summary triggers, the deferred indexes, the read model and its
// projection of the new rows): what a landlord waits for. The floor stays a bare store's.
//
// The pieces take turns in each round, after one round that is not measured (a fresh process pays
// for growing its heap in whichever piece comes first), each on a fresh store opened and closed
// outside the measured part. Reported: the medians of wall-clock and thread CPU time over
// TAVENOR_BULK_BENCH_ROUNDS rounds (default 5), and CPU time over the floor's. Under
// `valgrind --tool=callgrind --collect-atstart=no` with TAVENOR_BULK_BENCH_ROUNDS=1, each piece's
// instruction count is written to a file of its own (see support/bench_instructions.h).

#include "core/bulk_database_cache.h"
#include "core/clock.h"
#include "core/data_change_notifier.h"
#include "core/database.h"
#include "core/session/user_session.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "features/properties/data/repositories/property_repository_impl.h"
#include "features/properties/domain/bulk_building_plan.h"
#include "features/properties/presentation/controllers/property/property_bloc.h"
#include "read_model/pms_projection_service.h"
#include "read_model/pms_read_repository.h"
#include "store/adapters/property_adapter.h"
#include "store/vadar_repository.h"
#include "support/bench_await.h"
#include "support/bench_instructions.h"
#include "support/bench_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// One fresh store per run of a piece, opened before and closed after the measured work.
struct BulkBenchRun {
    QTemporaryDir dir;
    std::unique_ptr<store::VadarRepository> store = openBulkStore(dir);
    core::UserSession session;
    IdleReadSide readSide;
    // A started store's read model.
    std::unique_ptr<pms::PmsProjectionService> projection;
    std::unique_ptr<pms::PmsReadRepository> readModel;
    std::optional<properties::PropertyRepositoryImpl> repository;

    ~BulkBenchRun()
    {
        repository.reset();
        while (projection && projection->hasRunningWork())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        readModel.reset();
        projection.reset();
    }
};

// The store started as the program starts it, with the read model ready for the landlord and the
// repository writing through it.
void startedWithTheReadModel(BulkBenchRun &run)
{
    run.session.updateUser(benchLandlord());
    startLikeTheProgram(*run.store);
    run.projection = std::make_unique<pms::PmsProjectionService>(*run.store);
    run.readModel = std::make_unique<pms::PmsReadRepository>(*run.projection);
    await(run.projection->ensureOwnerReady(benchLandlord().userId));
    run.repository.emplace(*run.store, nullptr, run.session, *run.readModel);
}

struct BulkBenchInput {
    std::vector<properties::Property> members = largestBatch();
    std::vector<store::HttpJobRow> jobs;
    // The finished store rows, without their keys.
    std::vector<store::Property> rows;
    // Their local rows, as the floor binds them.
    std::vector<store::LocalRow> localRows;
    QString rowSql;
    QString jobSql;

    BulkBenchInput()
    {
        rows = bulkCreatedRows(jobs);
        const store::PropertyAdapter adapter;
        for (store::Property &row : rows) {
            localRows.push_back(adapter.toSqlite(row));
            row.primaryKey.reset();
        }
        QStringList columns;
        QStringList marks;
        for (const auto &[name, value] : localRows.front()) {
            if (name == QStringLiteral("id"))
                continue;
            columns.append(QLatin1Char('"') + name + QLatin1Char('"'));
            marks.append(QStringLiteral("?"));
        }
        rowSql = QStringLiteral("INSERT INTO main.Property (%1) VALUES (%2)")
                     .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
        jobSql = QStringLiteral(
            "INSERT INTO queue.HttpJobs (attempts, body, encoding, headers, locked, "
            "request_method, updated_at, url, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    }
};

void rawBulkInsert(core::Database &db, const BulkBenchInput &input)
{
    core::Statement insertRow = db.prepare(input.rowSql);
    core::Statement insertJob = db.prepare(input.jobSql);
    core::Transaction transaction(db);
    for (std::size_t i = 0; i < input.localRows.size(); ++i) {
        insertRow.reset();
        int index = 0;
        for (const auto &[name, value] : input.localRows[i]) {
            if (name != QStringLiteral("id"))
                insertRow.bind(++index, value);
        }
        insertRow.exec();
        const store::HttpJobRow &job = input.jobs[i];
        insertJob.reset();
        insertJob.bindAll(job.attempts, job.body, job.encoding, job.headers, job.locked, job.requestMethod,
            job.updatedAt, job.url, job.createdAt);
        insertJob.exec();
    }
    transaction.commit();
}

void raiseBulkPageCaches(core::Database &db)
{
    for (const QString &schema : {QStringLiteral("main"), store::VadarRepository::queueSchema()})
        db.exec(QStringLiteral("PRAGMA %1.cache_size = -%2")
                    .arg(schema)
                    .arg(core::BulkDatabaseCache::bulkCacheSizeKiB));
}

struct BulkBenchPiece {
    const char *name;
    // Before the measured work, not measured.
    std::function<void(BulkBenchRun &)> prepare;
    std::function<void(BulkBenchRun &)> work;
};

std::vector<BulkBenchPiece> bulkBenchPieces(const BulkBenchInput &input)
{
    const auto nothing = [](BulkBenchRun &) {};
    return {
        {"repositoryBulkCreate",
            [](BulkBenchRun &run) {
                run.session.updateUser(benchLandlord());
                run.repository.emplace(*run.store, nullptr, run.session, run.readSide);
            },
            [&input](BulkBenchRun &run) {
                if (!runBulkCreation(*run.repository, input.members))
                    std::abort();
            }},
        {"repositoryBulkCreateStarted", startedWithTheReadModel,
            [&input](BulkBenchRun &run) {
                if (!runBulkCreation(*run.repository, input.members))
                    std::abort();
            }},
        {"storeUpsertBatchOnly", nothing,
            [&input](BulkBenchRun &run) {
                run.store->inOneTransaction([&] { (void)run.store->upsertBatch(input.rows); });
            }},
        {"storeUpsertsOnly", nothing,
            [&input](BulkBenchRun &run) {
                run.store->inOneTransaction([&] {
                    for (const store::Property &row : input.rows)
                        run.store->upsert(row);
                });
            }},
        {"rawBulkInsert", nothing,
            [&input](BulkBenchRun &run) { rawBulkInsert(run.store->database(), input); }},
        {"rawBulkInsertBulkCache", [](BulkBenchRun &run) { raiseBulkPageCaches(run.store->database()); },
            [&input](BulkBenchRun &run) { rawBulkInsert(run.store->database(), input); }},
    };
}

qint64 bulkBenchThreadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int bulkBenchRounds()
{
    bool ok = false;
    const int rounds = qEnvironmentVariableIntValue("TAVENOR_BULK_BENCH_ROUNDS", &ok);
    return ok && rounds > 0 ? rounds : 5;
}

double bulkBenchMedian(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

void bulkCreationBesideTheFloor(benchmark::State &state)
{
    const BulkBenchInput input;
    const std::vector<BulkBenchPiece> pieces = bulkBenchPieces(input);
    const int rounds = bulkBenchRounds();
    std::vector<std::vector<double>> wallMs(pieces.size());
    std::vector<std::vector<double>> cpuMs(pieces.size());
    for (auto _ : state) {
        for (int round = 0; round <= rounds; ++round) {
            const bool measured = round > 0;
            for (std::size_t p = 0; p < pieces.size(); ++p) {
                auto run = std::make_unique<BulkBenchRun>();
                pieces[p].prepare(*run);
                QElapsedTimer timer;
                const qint64 cpuStart = bulkBenchThreadCpuNs();
                timer.start();
                {
                    std::optional<CountedWork> counted;
                    if (measured)
                        counted.emplace();
                    pieces[p].work(*run);
                }
                const double wall = double(timer.nsecsElapsed()) / 1e6;
                const double cpu = double(bulkBenchThreadCpuNs() - cpuStart) / 1e6;
                if (measured) {
                    countedWorkDone(pieces[p].name);
                    wallMs[p].push_back(wall);
                    cpuMs[p].push_back(cpu);
                }
                if (run->store->queue().count() != qint64(input.members.size()))
                    std::abort();
            }
        }
    }
    std::printf("%-24s %10s %10s %12s %22s\n", "median of rounds", "wall ms", "CPU ms", "CPU / floor",
        "CPU / floor bulk cache");
    const double floorCpu = bulkBenchMedian(cpuMs[4]);
    const double floorCacheCpu = bulkBenchMedian(cpuMs[5]);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        const double wall = bulkBenchMedian(wallMs[p]);
        const double cpu = bulkBenchMedian(cpuMs[p]);
        std::printf("%-24s %10.0f %10.0f %11.2fx %21.2fx\n", pieces[p].name, wall, cpu, cpu / floorCpu,
            cpu / floorCacheCpu);
        state.counters[std::string(pieces[p].name) + "_cpu_ms"] = cpu;
    }
    std::fflush(stdout);
    state.counters["rounds"] = rounds;
    state.SetItemsProcessed(qint64(input.members.size()) * rounds);
}

// The rows the catalogue lists on the level, read as its page reads them.
QStringList catalogueLevel(pms::PmsReadRepository &readModel, const std::optional<QString> &parentId)
{
    pms::PropertyPageRequest request;
    request.workspaceOwnerId = benchLandlord().userId;
    request.userId = benchLandlord().userId;
    request.isLandlord = true;
    request.parentId = parentId;
    request.pageSize = 60;
    QStringList names;
    for (const pms::PropertyCatalogueReadRow &row : await(readModel.getPropertyPage(request)).items)
        names << row.property.propertyName;
    return names;
}

// What a landlord waits for: the largest batch as the bulk sheet sends it to the property
// controller, into a store started as the program starts it with the read model, until the
// controller has answered and the catalogue's read of the top level lists the new sites (every new
// property has its read row by then); with the longest gap of the event loop from the event to
// that read. The floor: the same rows and queued requests inserted raw into a bare store, as above.
void bulkCreationFromTheSheet(benchmark::State &state)
{
    const QList<properties::BulkBuildingPlan> plans = [] {
        QList<properties::BulkBuildingPlan> all;
        for (int i = 0; i < properties::BulkBuildingBatch::maxPlans; ++i)
            all.append(properties::BulkBuildingPlan(QStringLiteral("Site %1").arg(i),
                QStringLiteral("Tower %1").arg(i), 20, 5,
                QList<int>(25, properties::BulkBuildingBatch::maxRoomsPerLevel)));
        return all;
    }();
    const BulkBenchInput input;
    double doneMs = 0;
    double shownMs = 0;
    double maxGapMs = 0;
    double floorMs = 0;
    for (auto _ : state) {
        {
            BulkBenchRun bare;
            QElapsedTimer floor;
            floor.start();
            rawBulkInsert(bare.store->database(), input);
            floorMs = double(floor.nsecsElapsed()) / 1e6;
        }
        BulkBenchRun run;
        startedWithTheReadModel(run);
        catalogue::PropertyBloc bloc(*run.repository, run.session, core::DataChangeNotifier::instance());
        QElapsedTimer timer;
        maxGapMs = 0;
        awaitMeasuringGaps(
            [&]() -> QCoro::Task<bool> {
                timer.start();
                bool answered = false;
                const QMetaObject::Connection watch
                    = QObject::connect(&bloc, &core::ControllerBase::stateChanged, [&] {
                          if (std::holds_alternative<catalogue::PropertyError>(bloc.state()))
                              std::abort();
                          answered = answered
                              || std::holds_alternative<catalogue::PropertyOperationDone>(bloc.state());
                      });
                bloc.add(catalogue::PropertyBulkCreateHierarchy {plans, std::nullopt, std::nullopt, QString(),
                    0, 0, {}, QStringLiteral("main_catalogue")});
                while (!answered)
                    co_await qCoro(&bloc, &core::ControllerBase::stateChanged);
                QObject::disconnect(watch);
                doneMs = double(timer.nsecsElapsed()) / 1e6;
                co_return true;
            },
            maxGapMs);
        // The catalogue reads its level again once told of the change; the rows are there by then.
        const QStringList sites = catalogueLevel(*run.readModel, std::nullopt);
        if (sites.size() != properties::BulkBuildingBatch::maxPlans)
            state.SkipWithError("the catalogue does not list the new sites");
        shownMs = double(timer.nsecsElapsed()) / 1e6;
        core::Statement projected = run.store->database().prepare(
            QStringLiteral("SELECT count(*) FROM PmsPropertyRead WHERE owner_id = ?"));
        projected.bindAll(benchLandlord().userId);
        if (!projected.step() || projected.columnInt64(0) != qint64(largestBatch().size()))
            state.SkipWithError("not every new property has its read row");
        if (run.store->queue().count() != qint64(largestBatch().size()))
            state.SkipWithError("the queue does not hold one upsert per new property");
    }
    state.counters["done_ms"] = doneMs;
    state.counters["shown_ms"] = shownMs;
    state.counters["floor_ms"] = floorMs;
    state.counters["shown_over_floor"] = shownMs / floorMs;
    state.counters["ui_max_gap_ms"] = maxGapMs;
}

} // namespace

BENCHMARK(bulkCreationBesideTheFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(bulkCreationFromTheSheet)->Unit(benchmark::kMillisecond)->Iterations(1);
