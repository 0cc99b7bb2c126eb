// The program's start as a landlord feels it: from the start-up of the real registrations (a signed-in
// session kept from the last run, the stand-in backend on 127.0.0.1) to the catalogue's first rows
// on screen, on an empty profile and on a store of 100,000 units with 20,000 leases
// (TAVENOR_START_BENCH_PROPERTIES sets another size), in phases: the registrations, the first page
// after the splash (which holds for its animation's least time), the catalogue after that. Beside
// it, its floor: a bare Qt main window shown and painted. After the starts, the resident memory once the
// catalogue, the dashboard and a ledger have been opened on the large store. Wall clock, medians of repeated
// starts; the first start on the large store (which builds the read model) is reported on its own.

#include "config/router/router.h"
#include "core/clock.h"
#include "core/in_memory_secure_storage.h"
#include "core/service_registry.h"
#include "core/session/auth_session_data_source.h"
#include "core/session/user.h"
#include "features/home/data/dependency_injection.h"
#include "features/home/presentation/feature_dependencies.h"
#include "features/home/presentation/my_app.h"
#include "host/main_window.h"
#include "read_model/pms_projection_service.h"
#include "store/backend_client.h"
#include "store/backend_session_store.h"
#include "store/maintenance/performance_indexes.h"
#include "store/network_http_transport.h"
#include "store/vadar_repository.h"
#include "support/bench_portfolio_seed.h"

#include "backend_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr char startBenchKey[] = "start-bench-key";
constexpr char startBenchSecret[] = "start-bench-secret-start-bench-secret-start";
constexpr int startBenchRepeats = 5;

int startBenchProperties()
{
    bool ok = false;
    const int size = qEnvironmentVariableIntValue("TAVENOR_START_BENCH_PROPERTIES", &ok);
    return ok && size >= 100 ? size : 100000;
}

// Runs the event loop until done() holds or the limit passes; false on the limit.
bool startBenchWait(const std::function<bool()> &done, std::chrono::milliseconds limit = 120s)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

void startBenchDrain()
{
    for (int round = 0; round < 3; ++round) {
        QThreadPool::globalInstance()->waitForDone(30000);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
}

template<class T>
T startBenchRun(QCoro::Task<T> task)
{
    std::optional<T> value;
    auto wrap = [](QCoro::Task<T> inner, std::optional<T> &out) -> QCoro::Task<> {
        out.emplace(co_await std::move(inner));
    };
    auto running = wrap(std::move(task), value);
    startBenchWait([&] { return value.has_value(); }, 600s);
    return std::move(*value);
}

void startBenchRun(QCoro::Task<> task)
{
    bool done = false;
    auto wrap = [](QCoro::Task<> inner, bool &finished) -> QCoro::Task<> {
        co_await std::move(inner);
        finished = true;
    };
    auto running = wrap(std::move(task), done);
    startBenchWait([&] { return done; }, 600s);
}

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// One computer of a landlord: its folders and the session the last run kept, against one stand-in.
struct StartBenchProfile {
    QTemporaryDir folder;
    std::shared_ptr<core::InMemorySecureStorage> secure = std::make_shared<core::InMemorySecureStorage>();
    core::FakeClock clock;
    store::PerformanceIndexInstaller indexes {clock};
    QString userId;
    QStringList roomIds;

    QString storeFolder() const { return folder.filePath(QStringLiteral("store")); }

    void signIn(const QString &baseUrl, const QString &email)
    {
        store::NetworkHttpTransport transport;
        store::BackendClient client(transport, store::BackendSettings {baseUrl, startBenchKey, 10s});
        store::BackendSessionStore kept(client, *secure);
        const store::AuthResponse answer = startBenchRun(client.signUp(email,
            QStringLiteral("Correct-horse-9"),
            core::OrderedJson {{"first_name", "Selam"}, {"last_name", "Bekele"}, {"country_code", "ET"}}));
        if (!answer.session || !answer.user)
            std::abort();
        startBenchRun(kept.flush());
        userId = answer.user->id;
        core::User user;
        user.userId = userId;
        user.firstName = QStringLiteral("Selam");
        user.lastName = QStringLiteral("Bekele");
        user.email = email;
        user.role = core::UserRole::landlord;
        core::AuthSessionDataSourceImpl local(*secure);
        if (!startBenchRun(local.saveSessionData(answer.session->accessToken, user)))
            std::abort();
        const core::DateTime now = core::Clock::system().now();
        if (!startBenchRun(local.saveLastRefreshTime(
                core::DateTime::fromMicrosecondsSinceEpoch(now.microsecondsSinceEpoch() - 60'000'000, true))))
            std::abort();
        if (!startBenchRun(local.saveGracePeriodSeconds(7 * 24 * 3600)))
            std::abort();
    }

    // The portfolio of the benchmarks, written straight into the profile's store.
    void seed(const QString &baseUrl, int properties)
    {
        store::StoreSettings settings;
        settings.backendBaseUrl = baseUrl;
        settings.publicKey = QString::fromLatin1(startBenchKey);
        settings.storeFolder = storeFolder();
        auto created = store::VadarRepository::create(settings);
        if (!created)
            std::abort();
        std::unique_ptr<store::VadarRepository> repository = std::move(*created);
        repository->initialize();
        roomIds = seedBenchPortfolio(repository->database(), userId, properties);
    }
};

// One run of the program on a profile, as the host starts it.
class StartBenchProgram {
public:
    StartBenchProgram(StartBenchProfile &profile, const QString &baseUrl, double *registeredMs = nullptr,
        const QElapsedTimer *since = nullptr)
    {
        QSettings::setPath(
            QSettings::NativeFormat, QSettings::UserScope, profile.folder.filePath(QStringLiteral("qt")));
        DependencySettings settings;
        settings.backendBaseUrl = baseUrl;
        settings.publicKey = QString::fromLatin1(startBenchKey);
        settings.preferencesFolder = profile.folder.filePath(QStringLiteral("config"));
        settings.storeFolder = profile.storeFolder();
        settings.quarantineFolder = profile.folder.filePath(QStringLiteral("quarantine"));
        settings.secureStorage = profile.secure;
        settings.indexInstaller = &profile.indexes;
        settings.featureGroups = home::featureInitializeDependencies;
        startBenchRun(mainInitializeDependencies(m_registry, std::move(settings)));
        if (registeredMs && since)
            *registeredMs = double(since->nsecsElapsed()) / 1e6;
        m_window = std::make_unique<MainWindow>();
        m_app = new home::MyApp(m_registry, nullptr);
        m_window->setCentralWidget(m_app);
        m_window->resize(1280, 720);
        m_window->show();
    }
    ~StartBenchProgram()
    {
        startBenchDrain();
        m_window.reset();
        startBenchDrain();
        m_registry.reset();
        startBenchDrain();
        store::VadarRepository::resetForTesting();
    }

    routing::Router &router() { return m_app->router(); }
    core::ServiceRegistry &registry() { return m_registry; }

    bool openAndSettle(const QString &location)
    {
        router().go(location);
        return startBenchWait([&] { return !router().isNavigating(); }, 30s);
    }

    // The catalogue is usable: its first rows are in its list, or it says that there are none.
    bool catalogueUsable(bool expectRows)
    {
        QWidget *page = router().currentPage();
        if (!page || page->objectName() != QLatin1String("propertyCataloguePage") || router().isNavigating())
            return false;
        if (expectRows) {
            // The level's cards are tiles of their own, shown once their rows were read.
            for (auto *tile : page->findChildren<QWidget *>(QStringLiteral("catalogueTile")))
                if (tile->isVisible())
                    return true;
            return false;
        }
        // An empty level says so: the picture and words of an empty level, or a message.
        if (auto *empty = page->findChild<QWidget *>(QStringLiteral("catalogueEmptyLevel"));
            empty && empty->isVisible())
            return true;
        auto *message = page->findChild<QLabel *>(QStringLiteral("catalogueMessage"));
        return message && message->isVisible() && !message->text().isEmpty();
    }

private:
    core::ServiceRegistry m_registry;
    std::unique_ptr<MainWindow> m_window;
    home::MyApp *m_app = nullptr;
};

struct StartBenchWorld {
    QTemporaryDir serverFolder;
    std::unique_ptr<backend::BackendServer> server;
    QString baseUrl;
    StartBenchProfile empty;
    StartBenchProfile large;
    double largeFirstStartMs = 0;

    StartBenchWorld()
    {
        backend::BackendOptions options;
        options.dataFolder = serverFolder.path();
        options.publicKey = startBenchKey;
        options.jwtSecret = startBenchSecret;
        options.passwordIterations = 1000;
        server = std::make_unique<backend::BackendServer>(options);
        if (!server->start())
            std::abort();
        baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server->port());
        empty.signIn(baseUrl, QStringLiteral("empty@example.com"));
        large.signIn(baseUrl, QStringLiteral("large@example.com"));
        large.seed(baseUrl, startBenchProperties());
        // The first start on the seeded store builds its read model: timed apart, then left to finish.
        QElapsedTimer timer;
        timer.start();
        {
            StartBenchProgram program(large, baseUrl);
            if (!startBenchWait([&] { return program.router().location() == QLatin1String("/home"); }))
                std::abort();
            program.openAndSettle(QStringLiteral("/properties"));
            if (!startBenchWait([&] { return program.catalogueUsable(true); }, 600s))
                std::abort();
            largeFirstStartMs = double(timer.nsecsElapsed()) / 1e6;
            auto projection = program.registry().get<pms::PmsProjectionService>();
            startBenchWait([&] { return !projection->hasRunningWork(); }, 600s);
        }
    }
};

StartBenchWorld &startBenchWorld()
{
    static StartBenchWorld world;
    return world;
}

double startBenchMedian(std::vector<double> times)
{
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

// The phases of one start, in milliseconds from nothing: the registrations done, the first page
// after the splash (whose animation holds it for its least time), the catalogue usable; and how long
// the program then takes to close once its background work is done (what a landlord who quits waits).
struct StartPhases {
    double registeredMs = 0;
    double firstPageMs = 0;
    double catalogueMs = 0;
    double closeMs = 0;
};

StartPhases startToCatalogue(StartBenchProfile &profile, bool expectRows)
{
    StartBenchWorld &world = startBenchWorld();
    StartPhases phases;
    QElapsedTimer timer;
    timer.start();
    auto program = std::make_unique<StartBenchProgram>(profile, world.baseUrl, &phases.registeredMs, &timer);
    if (!startBenchWait([&] { return program->router().location() == QLatin1String("/home"); }))
        std::abort();
    phases.firstPageMs = double(timer.nsecsElapsed()) / 1e6;
    program->openAndSettle(QStringLiteral("/properties"));
    if (!startBenchWait([&] { return program->catalogueUsable(expectRows); }))
        std::abort();
    phases.catalogueMs = double(timer.nsecsElapsed()) / 1e6;
    QElapsedTimer closing;
    closing.start();
    program.reset();
    phases.closeMs = double(closing.nsecsElapsed()) / 1e6;
    return phases;
}

// The floor: a bare main window shown and painted once.
double bareWindowMs()
{
    QElapsedTimer timer;
    timer.start();
    QMainWindow window;
    window.resize(1280, 720);
    window.show();
    QImage painted = window.grab().toImage();
    benchmark::DoNotOptimize(painted);
    return double(timer.nsecsElapsed()) / 1e6;
}

void reportStart(benchmark::State &state, const std::function<StartPhases()> &start)
{
    const double floor = [] {
        std::vector<double> times;
        for (int i = 0; i < startBenchRepeats; ++i)
            times.push_back(bareWindowMs());
        return startBenchMedian(times);
    }();
    std::vector<double> registered, firstPage, catalogue, close;
    for (auto _ : state) {
        for (int i = 0; i < startBenchRepeats; ++i) {
            const StartPhases phases = start();
            registered.push_back(phases.registeredMs);
            firstPage.push_back(phases.firstPageMs);
            catalogue.push_back(phases.catalogueMs - phases.firstPageMs);
            close.push_back(phases.closeMs);
        }
    }
    state.counters["registered_ms"] = startBenchMedian(registered);
    state.counters["first_page_ms"] = startBenchMedian(firstPage);
    state.counters["catalogue_after_first_page_ms"] = startBenchMedian(catalogue);
    state.counters["close_ms"] = startBenchMedian(close);
    state.counters["splash_least_ms"] = 1800;
    state.counters["bare_window_ms"] = floor;
}

void BM_StartToCatalogueOnAnEmptyProfile(benchmark::State &state)
{
    StartBenchWorld &world = startBenchWorld();
    reportStart(state, [&] { return startToCatalogue(world.empty, false); });
}
BENCHMARK(BM_StartToCatalogueOnAnEmptyProfile)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_StartToCatalogueOnALargeStore(benchmark::State &state)
{
    StartBenchWorld &world = startBenchWorld();
    reportStart(state, [&] { return startToCatalogue(world.large, true); });
    state.counters["properties"] = startBenchProperties();
    state.counters["leases"] = double(world.large.roomIds.size());
    state.counters["first_start_ms"] = world.largeFirstStartMs;
}
BENCHMARK(BM_StartToCatalogueOnALargeStore)->Iterations(1)->Unit(benchmark::kMillisecond);

// Resident memory once the catalogue, the dashboard and a let room's ledger have been on screen.
void BM_ResidentMemoryAfterCatalogueDashboardAndLedger(benchmark::State &state)
{
    StartBenchWorld &world = startBenchWorld();
    const qint64 before = residentKiB();
    qint64 after = 0;
    for (auto _ : state) {
        StartBenchProgram program(world.large, world.baseUrl);
        if (!startBenchWait([&] { return program.router().location() == QLatin1String("/home"); }))
            std::abort();
        program.openAndSettle(QStringLiteral("/properties"));
        startBenchWait([&] { return program.catalogueUsable(true); });
        program.openAndSettle(QStringLiteral("/home"));
        startBenchWait([] { return false; }, 3s);
        program.openAndSettle(QStringLiteral("/ledger?propertyId=") + world.large.roomIds.value(0));
        startBenchWait([] { return false; }, 3s);
        startBenchDrain();
        after = residentKiB();
    }
    state.counters["resident_MiB"] = double(after) / 1024.0;
    state.counters["resident_before_start_MiB"] = double(before) / 1024.0;
}
BENCHMARK(BM_ResidentMemoryAfterCatalogueDashboardAndLedger)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
