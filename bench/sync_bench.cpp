// The manual sync of 10,000 and 50,000 queued writes (half properties, half tenants) against the
// stand-in backend in this process, beside the same rows sent as one bulk upsert request per table
// (the floor: what the backend itself needs to take the rows). Both report rows per second; the
// sync also reports sync_over_floor, which should not grow with the size.
//
// Each iteration queues the writes afresh (not timed) and then times one sync run, which includes
// the queue reconciliation, the integrity comparison with the backend, the connectivity check, the
// batched uploads and the queue bookkeeping. Right after it, outside the benchmark's timing, one
// floor upload of as many rows is timed: sync_over_floor is the median of these pairs' ratios. A
// shared machine's slow phases last many seconds; a pair falls in one of them together, where a sync
// and a floor timed a minute apart need not.
//
// Beside them, the full sync of a long-used store (100,000 units and 20,000 leases with their tenants,
// agreements and a payment each; TAVENOR_FULL_SYNC_BENCH_PROPERTIES sets another size) to an empty
// account, as Send Everything Again runs it: the whole store queued, then one sync run. Its floor is
// the same rows, read from the store beforehand, sent as one bulk upsert request per table to an empty
// account on a second stand-in. Once per process: a sync to an empty account happens once. Beside it
// a second floor, the same rows in requests of at most 50 rows (the sync's largest batch) one after
// another (the properties in one, as the sync sends them in passes of up to 2 MB) to an empty
// account on a third stand-in: what the batch size itself costs, a commit on the backend for every
// request.
//
// Every stand-in serves on a thread of its own, as a backend on another machine would: its work holds
// neither the window's event loop nor the sync's steps, so the full sync also reports the longest
// the event loop waited during the run (sync_longest_gap_ms), which is the program's own.
//
// Every store is started as the program starts its own (its start-up repairs with the hierarchy
// summary triggers, the deferred indexes, the read model with its pump), so that the figures hold
// what the landlord's program does meanwhile.
//
// Before anything of a size is timed, untimed rounds of writes and syncs run until the process has
// settled: the first syncs in a process fill the page caches of both databases and grow the heap,
// thousands of page faults a round for several rounds. Without them the sync, which runs first,
// would be timed in a cold process and the floor, which runs after it, in a warm one. Both are
// timed once the backend holds every row, so both update rows rather than insert them.

#include "core/app_lifecycle_handler.h"
#include "core/clock.h"
#include "core/transaction.h"
#include "features/sync/data/vadar_sync_engine.h"
#include "read_model/pms_projection_service.h"
#include "store/backend_client.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/tenant.h"
#include "store/network_http_transport.h"
#include "store/vadar_repository.h"

#include "backend_server.h"
#include "support/bench_await.h"
#include "support/bench_portfolio_seed.h"
#include "support/bench_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;

namespace {

const QString publicKey = QStringLiteral("bench-public-key");

class NoFiles final : public store::SyncPropertyFiles, public store::SyncLeaseFiles {
public:
    QCoro::Task<QString> uploadPropertyFile(QByteArray, QString, QString) override { co_return QString(); }
    QCoro::Task<> deletePropertyFiles(QStringList) override { co_return; }
    QCoro::Task<QString> uploadTenantFile(QByteArray, QString, QString, QString) override
    {
        co_return QString();
    }
    QCoro::Task<QString> uploadContractFile(QString, QByteArray, QString) override { co_return QString(); }
    QCoro::Task<> deleteTenantFiles(QStringList) override { co_return; }
    QCoro::Task<> deleteContractFiles(QStringList) override { co_return; }
};

class SignedInUser final : public core::SessionUserSource {
public:
    QString currentUserId() const override { return userId; }
    QString userId;
};

// A stand-in on its own folder, serving on a thread of its own as a backend on another machine
// would: its parsing and writing do not hold the window's event loop, and what the sync does meanwhile
// on that loop runs beside it. The floors send every row of a table in one request.
class StandIn {
public:
    explicit StandIn(const QTemporaryDir &folder)
    {
        backend::BackendOptions options;
        options.dataFolder = folder.path();
        options.publicKey = publicKey.toUtf8();
        options.jwtSecret = "sync-bench-secret-sync-bench-secret";
        options.passwordIterations = 1000;
        options.http.maxBodyBytes = qint64(1) << 30;
        m_thread.start();
        m_context.moveToThread(&m_thread);
        bool started = false;
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                m_server = std::make_unique<backend::BackendServer>(options);
                started = m_server->start();
            },
            Qt::BlockingQueuedConnection);
        if (!started) {
            stop();
            throw std::runtime_error("the stand-in backend did not start");
        }
    }
    ~StandIn() { stop(); }
    StandIn(const StandIn &) = delete;
    StandIn &operator=(const StandIn &) = delete;

    quint16 port() const { return m_server->port(); }

private:
    void stop()
    {
        if (m_thread.isRunning()) {
            QMetaObject::invokeMethod(
                &m_context, [&] { m_server.reset(); }, Qt::BlockingQueuedConnection);
            m_thread.quit();
            m_thread.wait();
        }
    }

    QThread m_thread;
    // Lives on the thread: the server is made and destroyed there.
    QObject m_context;
    std::unique_ptr<backend::BackendServer> m_server;
};

std::unique_ptr<StandIn> startStandIn(const QTemporaryDir &folder)
{
    return std::make_unique<StandIn>(folder);
}

// A client signed up to a new, empty account of the stand-in.
std::shared_ptr<store::BackendClient> signedUpClient(
    store::NetworkHttpTransport &transport, const QString &baseUrl, SignedInUser &session)
{
    auto client
        = std::make_shared<store::BackendClient>(transport, store::BackendSettings {baseUrl, publicKey, 60s});
    const store::AuthResponse signedUp
        = await(client->signUp(QStringLiteral("bench@example.com"), QStringLiteral("Bench-pass-1")));
    session.userId = signedUp.session->user.id;
    return client;
}

// A store signed in on the client, not yet started.
std::unique_ptr<store::VadarRepository> openStore(const QTemporaryDir &folder, const QString &baseUrl,
    std::shared_ptr<store::NetworkHttpTransport> transport, std::shared_ptr<store::BackendClient> client)
{
    store::StoreSettings settings;
    settings.backendBaseUrl = baseUrl;
    settings.publicKey = publicKey;
    settings.storeFolder = folder.path();
    settings.transport = std::move(transport);
    // The main client's session also names the user whose data a requeue queues.
    settings.mainClient = client;
    settings.sessionClient = std::move(client);
    auto created = store::VadarRepository::create(settings);
    if (!created)
        throw std::runtime_error(created.error().customErrorMessage.toStdString());
    std::unique_ptr<store::VadarRepository> repository = std::move(*created);
    repository->initialize();
    return repository;
}

// The store started as the program starts it, with the landlord's read model built.
struct StartedReadModel {
    std::unique_ptr<pms::PmsProjectionService> projection;

    StartedReadModel(store::VadarRepository &repository, const QString &ownerId)
    {
        startLikeTheProgram(repository);
        projection = std::make_unique<pms::PmsProjectionService>(repository);
        await(projection->ensureOwnerReady(ownerId));
        settle();
    }
    ~StartedReadModel() { settle(); }
    StartedReadModel(const StartedReadModel &) = delete;
    StartedReadModel &operator=(const StartedReadModel &) = delete;

    // Until the pump has nothing running.
    void settle()
    {
        while (projection->hasRunningWork())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
};

std::unique_ptr<store::VadarSyncEngine> syncEngine(
    store::VadarRepository &repository, store::BackendClient &client, SignedInUser &session, NoFiles &files)
{
    store::SyncEngineSettings settings;
    settings.runTimeout = 600s;
    return std::make_unique<store::VadarSyncEngine>(
        repository, client, session, files, files, core::Clock::system(), settings);
}

// The stand-in, a signed-in client and a store wired to both.
struct SyncSetup {
    int propertyCount = 0;
    int tenantCount = 0;
    QTemporaryDir backendFolder;
    QTemporaryDir storeFolder;
    std::unique_ptr<StandIn> server;
    std::shared_ptr<store::NetworkHttpTransport> transport
        = std::make_shared<store::NetworkHttpTransport>(60s);
    std::shared_ptr<store::BackendClient> client;
    std::unique_ptr<store::VadarRepository> repository;
    std::unique_ptr<StartedReadModel> readModel;
    SignedInUser session;
    NoFiles files;
    std::unique_ptr<store::VadarSyncEngine> engine;

    explicit SyncSetup(int rows) : propertyCount(rows / 2), tenantCount(rows - rows / 2)
    {
        server = startStandIn(backendFolder);
        const QString baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server->port());
        client = signedUpClient(*transport, baseUrl, session);

        repository = openStore(storeFolder, baseUrl, transport, client);
        readModel = std::make_unique<StartedReadModel>(*repository, session.userId);
        engine = syncEngine(*repository, *client, session, files);
    }
    ~SyncSetup()
    {
        engine.reset();
        readModel.reset();
    }

    store::Property property(int i, int round) const
    {
        store::Property model;
        model.propertyId = QStringLiteral("property-%1").arg(i);
        model.userId = session.userId;
        model.propertyName = QStringLiteral("Unit %1 (%2)").arg(i).arg(round);
        model.propertyType = core::PropertyType::site;
        model.serverHierarchyType = core::PropertyType::site;
        model.owners = std::vector<store::PropertyOwner>();
        model.propertyPictureUrls = QStringList();
        model.updatedAt = core::DateTime::utc(2026, 1, 1).addMicroseconds(qint64(round) * 1000000);
        return model;
    }

    store::Tenant tenant(int i, int round) const
    {
        store::Tenant model;
        model.tenantId = QStringLiteral("tenant-%1").arg(i);
        model.userId = session.userId;
        model.tenantFirstName = QStringLiteral("Tenant %1 (%2)").arg(i).arg(round);
        model.propertyId = QStringLiteral("property-%1").arg(i);
        model.updatedAt = core::DateTime::utc(2026, 1, 1).addMicroseconds(qint64(round) * 1000000);
        return model;
    }

    int lastRound = 0;
    int settlingRounds = 0;

    // Every row of each table in one upsert request, with the rows' contents of the round; the seconds
    // of the two requests.
    double floorUpload(int round)
    {
        core::OrderedJson properties = core::OrderedJson::array();
        core::OrderedJson tenants = core::OrderedJson::array();
        for (int i = 0; i < propertyCount; ++i)
            properties.push_back(store::remoteAdapterFor<store::Property>().toSupabase(property(i, round)));
        for (int i = 0; i < tenantCount; ++i)
            tenants.push_back(store::remoteAdapterFor<store::Tenant>().toSupabase(tenant(i, round)));
        const auto started = std::chrono::steady_clock::now();
        await(upsertBoth(client.get(), std::move(properties), std::move(tenants)));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }

    static QCoro::Task<bool> upsertBoth(
        store::BackendClient *client, core::OrderedJson properties, core::OrderedJson tenants)
    {
        co_await client->from(QStringLiteral("properties")).upsertMergingColumns(properties);
        co_await client->from(QStringLiteral("tenants")).upsertMergingColumns(tenants);
        co_return true;
    }

    // Local writes with their queued requests, as offline edits make them.
    void queueWrites(int round)
    {
        core::withTransaction(repository->database(), [&] {
            for (int i = 0; i < propertyCount; ++i)
                repository->upsert(property(i, round));
            for (int i = 0; i < tenantCount; ++i)
                repository->upsert(tenant(i, round));
        });
    }
};

long minorPageFaults()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Rounds of writes and syncs until a sync takes fewer new pages than one in twenty rows (a settled
// process takes next to none), at most twelve.
void settle(SyncSetup &s)
{
    const int rows = s.propertyCount + s.tenantCount;
    while (s.settlingRounds < 12) {
        s.queueWrites(++s.lastRound);
        const long before = minorPageFaults();
        const store::SyncResult result = await(s.engine->syncInBatches([](int, int) {}));
        const long faults = minorPageFaults() - before;
        ++s.settlingRounds;
        if (!result.isSuccess())
            throw std::runtime_error(result.toString().toStdString());
        if (faults < rows / 20)
            break;
    }
}

// One stand-in and store per size, so the rows of one size do not weigh on the other.
SyncSetup &setup(int rows)
{
    static std::map<int, std::unique_ptr<SyncSetup>> instances;
    auto &instance = instances[rows];
    if (!instance) {
        instance = std::make_unique<SyncSetup>(rows);
        settle(*instance);
    }
    return *instance;
}

// On a shared machine one slow iteration moves a mean far more than a median.
double median(std::vector<double> values)
{
    std::ranges::sort(values);
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void syncOfQueuedWrites(benchmark::State &state)
{
    SyncSetup &s = setup(int(state.range(0)));
    std::vector<double> ratios;
    std::vector<double> floors;
    for (auto _ : state) {
        state.PauseTiming();
        s.queueWrites(++s.lastRound);
        state.ResumeTiming();
        const auto started = std::chrono::steady_clock::now();
        const store::SyncResult result = await(s.engine->syncInBatches([](int, int) {}));
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.PauseTiming();
        if (!result.isSuccess() || s.repository->queue().count() != 0)
            state.SkipWithError(result.toString().toStdString().c_str());
        // A later round than the sync's: the next sync's rows are newer than the backend's again.
        floors.push_back(s.floorUpload(++s.lastRound));
        ratios.push_back(seconds / floors.back());
        state.ResumeTiming();
    }
    if (!ratios.empty()) {
        state.counters["sync_over_floor"] = median(ratios);
        state.counters["floor_ms"] = median(floors) * 1000;
    }
    state.counters["settling_rounds"] = s.settlingRounds;
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["rows_per_s"]
        = benchmark::Counter(double(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}

void bulkUpsertFloor(benchmark::State &state)
{
    SyncSetup &s = setup(int(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(s.floorUpload(++s.lastRound));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["rows_per_s"]
        = benchmark::Counter(double(state.iterations() * state.range(0)), benchmark::Counter::kIsRate);
}

int fullSyncProperties()
{
    bool ok = false;
    const int size = qEnvironmentVariableIntValue("TAVENOR_FULL_SYNC_BENCH_PROPERTIES", &ok);
    return ok && size >= 20 ? size : 100000;
}

// Every stored row of the model's table as the backend takes it.
template<class M>
core::OrderedJson remoteRows(store::VadarRepository &repository)
{
    core::OrderedJson rows = core::OrderedJson::array();
    for (const M &row : repository.get<M>())
        rows.push_back(store::remoteAdapterFor<M>().toSupabase(row));
    return rows;
}

// The rows of each table in upsert requests of at most `perRequest` rows (0: all in one), parents
// first. The properties go in one request all the same, as the sync sends them in passes of up to
// 2 MB.
QCoro::Task<bool> upsertTables(store::BackendClient *client,
    std::vector<std::pair<QString, core::OrderedJson>> tables, std::size_t perRequest)
{
    const QString properties = store::remoteAdapterFor<store::Property>().remoteTableName();
    for (auto &[table, rows] : tables) {
        if (perRequest == 0 || table == properties) {
            co_await client->from(table).upsertMergingColumns(std::move(rows));
            continue;
        }
        for (std::size_t from = 0; from < rows.size(); from += perRequest) {
            core::OrderedJson part = core::OrderedJson::array();
            for (std::size_t i = from; i < std::min(rows.size(), from + perRequest); ++i)
                part.push_back(std::move(rows[i]));
            co_await client->from(table).upsertMergingColumns(std::move(part));
        }
    }
    co_return true;
}

// The rows the account holds on the backend, summed over the synced tables.
qint64 remoteRowCount(store::BackendClient &client, const std::vector<QString> &tables)
{
    qint64 total = 0;
    for (const QString &table : tables) {
        store::TableQuery query = client.from(table);
        query.select(QStringLiteral("user_id"));
        total += qint64(await(query.fetch()).size());
    }
    return total;
}

// The rows sent to a new empty account on a stand-in of their own; the milliseconds it took.
double floorUploadMs(store::NetworkHttpTransport &transport,
    std::vector<std::pair<QString, core::OrderedJson>> floorRows, std::size_t perRequest)
{
    QTemporaryDir floorFolder;
    std::unique_ptr<StandIn> floorServer = startStandIn(floorFolder);
    SignedInUser floorSession;
    std::shared_ptr<store::BackendClient> floorClient = signedUpClient(
        transport, QStringLiteral("http://127.0.0.1:%1").arg(floorServer->port()), floorSession);
    for (auto &[table, json] : floorRows)
        for (auto &row : json)
            row["user_id"] = floorSession.userId.toStdString();
    QElapsedTimer floorTimer;
    floorTimer.start();
    await(upsertTables(floorClient.get(), std::move(floorRows), perRequest));
    return double(floorTimer.nsecsElapsed()) / 1e6;
}

void fullSyncToAnEmptyAccount(benchmark::State &state)
{
    const int properties = fullSyncProperties();
    QTemporaryDir backendFolder;
    QTemporaryDir storeFolder;
    std::unique_ptr<StandIn> server = startStandIn(backendFolder);
    const QString baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server->port());
    auto transport = std::make_shared<store::NetworkHttpTransport>(600s);
    SignedInUser session;
    std::shared_ptr<store::BackendClient> client = signedUpClient(*transport, baseUrl, session);
    std::unique_ptr<store::VadarRepository> repository = openStore(storeFolder, baseUrl, transport, client);
    const QStringList leases = seedBenchPortfolio(repository->database(), session.userId, properties);
    // Opened by the program after long use: started on the rows it holds.
    StartedReadModel readModel(*repository, session.userId);
    NoFiles files;
    std::unique_ptr<store::VadarSyncEngine> engine = syncEngine(*repository, *client, session, files);

    // The floor's rows, read before anything is timed.
    const std::vector<QString> tables {store::remoteAdapterFor<store::Property>().remoteTableName(),
        store::remoteAdapterFor<store::Tenant>().remoteTableName(),
        store::remoteAdapterFor<store::Contract>().remoteTableName(),
        store::remoteAdapterFor<store::Agreement>().remoteTableName(),
        store::remoteAdapterFor<store::Payment>().remoteTableName()};
    std::vector<std::pair<QString, core::OrderedJson>> floorRows {
        {tables[0], remoteRows<store::Property>(*repository)},
        {tables[1], remoteRows<store::Tenant>(*repository)},
        {tables[2], remoteRows<store::Contract>(*repository)},
        {tables[3], remoteRows<store::Agreement>(*repository)},
        {tables[4], remoteRows<store::Payment>(*repository)}};
    qint64 rows = 0;
    for (const auto &[table, json] : floorRows)
        rows += qint64(json.size());

    double queuedMs = 0;
    double syncMs = 0;
    // The longest the window's event loop waited during the sync run.
    double longestGapMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        (void)await(repository->requeueAllLocalData());
        queuedMs = double(timer.nsecsElapsed()) / 1e6;
        const store::SyncResult result
            = awaitMeasuringGaps([&] { return engine->syncInBatches([](int, int) {}); }, longestGapMs);
        syncMs = double(timer.nsecsElapsed()) / 1e6 - queuedMs;
        if (!result.isSuccess() || repository->queue().count() != 0)
            state.SkipWithError(result.toString().toStdString().c_str());
    }
    const qint64 arrived = remoteRowCount(*client, tables);
    if (arrived != rows)
        state.SkipWithError("the backend does not hold every stored row");

    const double batchedFloorMs = floorUploadMs(*transport, floorRows, 50);
    const double floorMs = floorUploadMs(*transport, std::move(floorRows), 0);

    state.counters["properties"] = properties;
    state.counters["leases"] = double(leases.size());
    state.counters["rows"] = double(rows);
    state.counters["queue_all_ms"] = queuedMs;
    state.counters["sync_run_ms"] = syncMs;
    state.counters["sync_longest_gap_ms"] = longestGapMs;
    state.counters["floor_ms"] = floorMs;
    state.counters["full_sync_over_floor"] = (queuedMs + syncMs) / floorMs;
    state.counters["floor_50_rows_ms"] = batchedFloorMs;
    state.counters["full_sync_over_floor_50_rows"] = (queuedMs + syncMs) / batchedFloorMs;
}

BENCHMARK(syncOfQueuedWrites)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(bulkUpsertFloor)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseManualTime();
BENCHMARK(fullSyncToAnEmptyAccount)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
