// The client's fixed cost of one HTTP request: sequential small REST reads and upserts against the
// stand-in backend in this process, through the transport alone and through the backend client,
// beside the floor: the same requests through a bare QNetworkAccessManager loop. The upserts of
// 500 rows (a body of about 50 KB, sent in several segments) show what a large body adds.
//
// main_thread_us is the main thread's CPU per request (client and stand-in, which share the thread);
// qnam_thread_us is the CPU of QNetworkAccessManager's own HTTP thread per request.

#include "store/backend_client.h"
#include "store/network_http_transport.h"

#include "backend_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

using namespace std::chrono_literals;

namespace {

const QString publicKey = QStringLiteral("bench-public-key");

// Requests per iteration; TAVENOR_HTTP_BENCH_REQUESTS sets another number (two runs under callgrind
// with different numbers give the instructions of one request without the set-up).
int requestsPerIteration()
{
    static const int count = qEnvironmentVariableIntValue("TAVENOR_HTTP_BENCH_REQUESTS") > 0
        ? qEnvironmentVariableIntValue("TAVENOR_HTTP_BENCH_REQUESTS")
        : 200;
    return count;
}

// The task's value once the event loop has run it to its end.
template<class T>
T await(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::optional<std::string> failure;
    auto chained = task.then([&value](T result) { value.emplace(std::move(result)); },
        [&failure](const std::exception &error) { failure = error.what(); });
    while (!value && !failure)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (failure)
        throw std::runtime_error(*failure);
    return std::move(*value);
}

// CPU nanoseconds of this process's threads whose name starts with the prefix (Linux).
qint64 threadCpuNanoseconds(const QByteArray &namePrefix)
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith(namePrefix))
            continue;
        QFile schedstat(tasks.filePath(task + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly))
            total += schedstat.readAll().split(' ').value(0).toLongLong();
    }
    return total;
}

qint64 mainThreadCpuNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The stand-in and a signed-in client.
struct Setup {
    QTemporaryDir backendFolder;
    std::unique_ptr<backend::BackendServer> server;
    store::NetworkHttpTransport transport {60s};
    std::unique_ptr<store::BackendClient> client;
    QString baseUrl;

    Setup()
    {
        backend::BackendOptions options;
        options.dataFolder = backendFolder.path();
        options.publicKey = publicKey.toUtf8();
        options.jwtSecret = "http-bench-secret-http-bench-secret";
        options.passwordIterations = 1000;
        server = std::make_unique<backend::BackendServer>(options);
        if (!server->start())
            throw std::runtime_error("the stand-in backend did not start");
        baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(server->port());
        client = std::make_unique<store::BackendClient>(
            transport, store::BackendSettings {baseUrl, publicKey, 60s});
        await(client->signUp(QStringLiteral("bench@example.com"), QStringLiteral("Bench-pass-1")));
    }

    store::HttpRequest read() const
    {
        store::HttpRequest request;
        request.method = QStringLiteral("GET");
        request.url = client->endpointUrl(
            QStringLiteral("/rest/v1/properties"), QStringLiteral("select=property_id&property_id=eq.p-1"));
        request.setHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
        return request;
    }

    // An upsert of the first `rows` properties.
    store::HttpRequest upsert(int rows) const
    {
        store::HttpRequest request;
        request.method = QStringLiteral("POST");
        request.url = client->endpointUrl(QStringLiteral("/rest/v1/properties"),
            QStringLiteral("on_conflict=property_id&columns=property_id,user_id,property_name"));
        request.setHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
        request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        request.setHeader(QStringLiteral("Prefer"), QStringLiteral("resolution=merge-duplicates"));
        const QByteArray userId = client->session()->user.id.toUtf8();
        request.body = "[";
        for (int i = 1; i <= rows; ++i) {
            if (i > 1)
                request.body += ',';
            request.body += "{\"property_id\":\"p-" + QByteArray::number(i) + "\",\"user_id\":\"" + userId
                + "\",\"property_name\":\"Property number " + QByteArray::number(i) + "\"}";
        }
        request.body += ']';
        return request;
    }

    // The request with the credentials BackendClient::send adds.
    store::HttpRequest withCredentials(store::HttpRequest request) const
    {
        request.setHeader(QStringLiteral("apikey"), publicKey);
        request.setHeader(
            QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *client->accessToken());
        return request;
    }
};

Setup &setup()
{
    static Setup instance;
    return instance;
}

enum class Layer { bareManager, transport, client };

// One request through a bare QNetworkAccessManager, as the transport would set it up.
int sendBare(QNetworkAccessManager &manager, const store::HttpRequest &request)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name.toLatin1(), value.toUtf8());
    QNetworkReply *reply
        = request.body.isEmpty() ? manager.get(networkRequest) : manager.post(networkRequest, request.body);
    bool done = false;
    QObject::connect(reply, &QNetworkReply::finished, [&done] { done = true; });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->readAll();
    delete reply;
    return status;
}

QCoro::Task<int> sendAll(Layer layer, store::HttpRequest request, int count)
{
    Setup &s = setup();
    int status = 0;
    for (int i = 0; i < count; ++i) {
        if (layer == Layer::transport)
            status = (co_await s.transport.send(request)).status;
        else
            status = (co_await s.client->send(request, store::BackendService::rest)).status;
    }
    co_return status;
}

// upsertRows 0 reads instead.
void run(benchmark::State &state, Layer layer, int upsertRows)
{
    Setup &s = setup();
    const store::HttpRequest request = upsertRows > 0 ? s.upsert(upsertRows) : s.read();
    QNetworkAccessManager bare;
    const QByteArray qnamThread = QByteArrayLiteral("QNetwork");
    // Warms the connection (and the manager's thread) up before the timed part.
    const auto sendBatch = [&](int count) {
        if (layer == Layer::bareManager) {
            const store::HttpRequest sent = s.withCredentials(request);
            int status = 0;
            for (int i = 0; i < count; ++i)
                status = sendBare(bare, sent);
            return status;
        }
        return await(sendAll(layer, layer == Layer::transport ? s.withCredentials(request) : request, count));
    };
    if (const int status = sendBatch(3); status >= 300)
        state.SkipWithError(("the stand-in answered " + std::to_string(status)).c_str());
    const qint64 threadBefore = threadCpuNanoseconds(qnamThread);
    const qint64 mainBefore = mainThreadCpuNanoseconds();
    for (auto _ : state)
        sendBatch(requestsPerIteration());
    const double requests = double(state.iterations()) * requestsPerIteration();
    state.counters["main_thread_us"] = double(mainThreadCpuNanoseconds() - mainBefore) / 1000.0 / requests;
    state.counters["qnam_thread_us"]
        = double(threadCpuNanoseconds(qnamThread) - threadBefore) / 1000.0 / requests;
    state.counters["requests"] = requests;
}

BENCHMARK_CAPTURE(run, readThroughBareManager, Layer::bareManager, 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(run, readThroughTransport, Layer::transport, 0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(run, readThroughClient, Layer::client, 0)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(run, upsertThroughBareManager, Layer::bareManager, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(run, upsertThroughTransport, Layer::transport, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(run, upsertThroughClient, Layer::client, 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK_CAPTURE(run, largeUpsertThroughBareManager, Layer::bareManager, 500)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(run, largeUpsertThroughClient, Layer::client, 500)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace
