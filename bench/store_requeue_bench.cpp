// Queueing a whole store again for a full resend (Send Everything Again): a landlord's portfolio of
// 20,000 properties and 4,000 leases (TAVENOR_REQUEUE_BENCH_PROPERTIES sets another size), one
// upsert queued for every stored row as it is. Beside it, the floor: the same rows read with raw
// SQLite statements on the same files, each given one queue row holding its values as a JSON
// object, in one transaction. Both report rows per second; requeue_over_floor is the ratio of their
// times.

#include "core/clock.h"
#include "core/database.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/auth_session.h"
#include "store/backend_client.h"
#include "store/http_transport.h"
#include "store/maintenance/performance_indexes.h"
#include "store/vadar_repository.h"

#include "support/bench_await.h"
#include "support/bench_portfolio_seed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Times requeueAllLocalData on a seeded store, then a raw SQLite version of the same job on the
// same connection, and reports both with their ratio. RequeueSetup creates the client, the
// repository, the indexes and the rows in that order, then counts the rows. That count is what the
// queue must hold after a requeue, and both rates are worked out from it. Both sides write to the
// same queue table, so it is emptied after each of them; otherwise the next pass would count old
// entries too.
const QString userId = QStringLiteral("landlord-bench");

// The variable reads as 0 when it is unset or not a number, so these cases, like zero and negative
// values, give 20,000. A value of 500 gives 500 properties.
int benchProperties()
{
    const int given = qEnvironmentVariableIntValue("TAVENOR_REQUEUE_BENCH_PROPERTIES");
    return given > 0 ? given : 20000;
}

// Nothing is sent: the requeue only records.
class NoNetwork final : public store::HttpTransport {
public:
    QCoro::Task<store::HttpResponse> send(store::HttpRequest) override
    {
        co_return store::HttpResponse::failed(QStringLiteral("no network in this benchmark"));
    }
};

// Members are destroyed in reverse order: the repository goes before the client and the transport,
// and the folder with the store's files goes last.
struct RequeueSetup {
    QTemporaryDir folder;
    NoNetwork network;
    std::shared_ptr<store::BackendClient> client;
    std::unique_ptr<store::VadarRepository> repository;
    qint64 rows = 0;

    explicit RequeueSetup(int properties)
    {
        const QString baseUrl = QStringLiteral("http://127.0.0.1:9");
        client = std::make_shared<store::BackendClient>(
            network, store::BackendSettings {baseUrl, QStringLiteral("bench"), 60s});
        store::AuthSession session;
        session.accessToken = QStringLiteral("bench-token");
        session.user.id = userId;
        client->setSession(session);
        store::StoreSettings settings;
        settings.backendBaseUrl = baseUrl;
        settings.publicKey = QStringLiteral("bench");
        settings.storeFolder = folder.path();
        settings.mainClient = client;
        auto created = store::VadarRepository::create(settings);
        if (!folder.isValid() || !created)
            std::abort();
        repository = std::move(*created);
        repository->initialize();
        store::PerformanceIndexInstaller installer(core::Clock::system());
        // The lambda takes pointers as parameters because a coroutine copies its parameters into
        // its own frame, while captures would stay in the temporary lambda object.
        await([](store::PerformanceIndexInstaller *indexes,
                  store::VadarRepository *store) -> QCoro::Task<bool> {
            co_await indexes->installIfNeeded([store]() -> core::Database & { return store->database(); });
            co_return true;
        }(&installer, repository.get()));
        // The portfolio is seeded for the same user id that the session carries. Counting has to
        // wait until the seeding is done.
        seedBenchPortfolio(repository->database(), userId, properties);
        // Keep these five tables the same as the list in rawRequeueMs, or the two sides would
        // handle different numbers of rows.
        for (const char *table : {"Property", "Tenant", "Contract", "Agreement", "Payment"})
            rows += count(QString::fromLatin1(table));
    }

    qint64 count(const QString &table)
    {
        // A table name cannot be a bound parameter, so it is put into the text, in quotes.
        core::Statement statement
            = repository->database().prepare(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
        return statement.step() ? statement.columnInt64(0) : 0;
    }
};

// Accepts the success codes of exec, prepare and step alike, so one check serves them all. The
// message is read from the connection, which holds the text of its latest error.
void check(int code, sqlite3 *db)
{
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW)
        throw std::runtime_error(sqlite3_errmsg(db));
}

// The floor: every row of the five tables read and given one queue row holding the row's values as
// a JSON object, through raw prepared statements in one transaction.
double rawRequeueMs(sqlite3 *db)
{
    // Runs from before BEGIN until after COMMIT, so preparing the statements and committing count
    // towards the floor.
    QElapsedTimer timer;
    timer.start();
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    sqlite3_stmt *job = nullptr;
    // One insert serves all five tables; only the body and the URL change from row to row, and the
    // other columns are constants.
    check(sqlite3_prepare_v2(db,
              "INSERT INTO queue.\"HttpJobs\" (attempts, body, encoding, headers, locked, request_method, "
              "updated_at, url, created_at) VALUES (1, ?, 'utf-8', '{}', 0, 'POST', 0, ?, 0)",
              -1, &job, nullptr),
        db);
    for (const char *table : {"Property", "Tenant", "Contract", "Agreement", "Payment"}) {
        sqlite3_stmt *read = nullptr;
        // The rowid is selected first, so column 0 is the key for the URL and the row's own
        // columns start at 1.
        check(sqlite3_prepare_v2(db,
                  QStringLiteral("SELECT rowid, * FROM \"%1\"").arg(QLatin1String(table)).toUtf8(), -1, &read,
                  nullptr),
            db);
        const int columns = sqlite3_column_count(read);
        while (sqlite3_step(read) == SQLITE_ROW) {
            QByteArray body = "{";
            // Two columns a and b holding 1 and x give {"a":"1","b":"x"}. With the rowid, columns
            // is 3 here, so c = 1 is followed by a comma and c = 2 is not.
            for (int c = 1; c < columns; ++c) {
                body += '"';
                body += sqlite3_column_name(read, c);
                body += "\":\"";
                body += reinterpret_cast<const char *>(sqlite3_column_text(read, c));
                body += c + 1 < columns ? "\"," : "\"";
            }
            body += '}';
            // For the Property row with rowid 7 the URL ends in Property?on_conflict=id&id=eq.7.
            const QByteArray url = QByteArray("http://127.0.0.1:9/rest/v1/") + table
                + "?on_conflict=id&id=eq." + QByteArray::number(sqlite3_column_int64(read, 0));
            // SQLite copies both texts, as body and url are gone by the next pass.
            sqlite3_bind_text(job, 1, body.constData(), int(body.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(job, 2, url.constData(), int(url.size()), SQLITE_TRANSIENT);
            check(sqlite3_step(job), db);
            sqlite3_reset(job);
        }
        sqlite3_finalize(read);
    }
    sqlite3_finalize(job);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    return double(timer.nsecsElapsed()) / 1e6;
}

void requeueOfAStore(benchmark::State &state)
{
    // Built once, outside the loop, so creating and seeding the store is not timed.
    RequeueSetup setup(benchProperties());
    store::VadarRepository &repository = *setup.repository;
    double requeueMs = 0;
    double floorMs = 0;
    double maxGapMs = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        awaitMeasuringGaps(
            [&]() -> QCoro::Task<bool> {
                auto requeue = repository.requeueAllLocalData();
                (void)co_await std::move(requeue);
                co_return true;
            },
            maxGapMs);
        // Overwritten in each pass, as is floorMs, so the counters below show the last pass and
        // not an average.
        requeueMs = double(timer.nsecsElapsed()) / 1e6;
        state.SetIterationTime(requeueMs / 1000);
        // This check has to come before the delete that follows, while the queue still holds what
        // the requeue wrote.
        if (repository.queue().count() != setup.rows)
            state.SkipWithError("the queue does not hold one upsert per stored row");
        state.PauseTiming();
        repository.database().exec(QStringLiteral("DELETE FROM queue.\"HttpJobs\""));
        // Starts with an empty queue table, as the requeue did.
        floorMs = rawRequeueMs(repository.database().handle());
        repository.database().exec(QStringLiteral("DELETE FROM queue.\"HttpJobs\""));
        state.ResumeTiming();
    }
    state.counters["rows"] = double(setup.rows);
    state.counters["requeue_ms"] = requeueMs;
    state.counters["floor_ms"] = floorMs;
    // The times are in milliseconds, hence the factor: 24,000 rows in 1,200 ms are 20,000 rows per
    // second.
    state.counters["requeue_rows_per_s"] = double(setup.rows) / requeueMs * 1000;
    state.counters["floor_rows_per_s"] = double(setup.rows) / floorMs * 1000;
    state.counters["requeue_over_floor"] = requeueMs / floorMs;
    state.counters["ui_max_gap_ms"] = maxGapMs;
}

// With manual time the reported figure is what SetIterationTime was given, so the count check, the
// deletes and the floor are left out of it.
BENCHMARK(requeueOfAStore)->Iterations(2)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
