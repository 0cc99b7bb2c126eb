/*
 * Checks where an exchange rate comes from and how amounts are shown with it. The service tries
 * its cached rates first, then a request, then older cached rates, and last a fixed table; the
 * tests close off these sources one after another. Local servers play the rate service, and a fake
 * clock ages the cache without waiting. The last test puts the formatting service on top, with the
 * network closed off, so its results rest on the fixed table alone.
 */
#include "core/clock.h"
#include "core/service/country_service.h"
#include "core/service/currency_exchange_service.h"
#include "core/service/currency_service.h"
#include "support/event_loop.h"
#include "support/stand_in_backend.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// Answers every request with one canned response and counts the requests.
class CannedRateServer {
public:
    // Listens on a port chosen by the system, so several servers can exist side by side. Requests
    // are handled in signal handlers, so the event loop has to run for an answer to go out.
    explicit CannedRateServer(QByteArray body, int status = 200) : m_body(std::move(body)), m_status(status)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray head = socket->readAll();
                    // The request line reads like "GET /v4/latest/ETB HTTP/1.1"; split at spaces,
                    // position 1 is the path.
                    paths.append(QString::fromLatin1(head.split(' ').value(1)));
                    socket->write(QByteArray("HTTP/1.1 ") + QByteArray::number(m_status)
                        + " X\r\nContent-Type: "
                          "application/json\r\nConnection: close\r\nContent-Length: "
                        + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
                    // Qt sends what is still in the write buffer before it closes the connection.
                    socket->disconnectFromHost();
                });
                // Deleted later through the event loop, because the socket is still emitting this
                // signal.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

    QStringList paths;

private:
    QTcpServer m_server;
    QByteArray m_body;
    int m_status;
};

// A port nothing listens on.
const QUrl unreachable(QStringLiteral("http://127.0.0.1:9"));

// Hands each service a pointer to the fixture's clock. The clock outlives the services, which are
// local to the test bodies, and advancing it ages their caches at once.
class CurrencyServiceTest : public ::testing::Test {
protected:
    core::CurrencyService::Options options(const QUrl &host, std::chrono::milliseconds timeout = 5000ms)
    {
        return {host, timeout, &m_clock};
    }

    core::FakeClock m_clock {core::DateTime::utc(2025, 1, 15, 9)};
};

TEST_F(CurrencyServiceTest, SameCodeInAnyCaseIsOneWithoutARequest)
{
    // The server would answer with 2, so a result of 1.0 and an empty path list both show that it
    // was not asked.
    CannedRateServer server(R"({"rates":{"USD":2}})");
    core::CurrencyService service(options(server.url()));
    EXPECT_EQ(runTask(service.getExchangeRate(QStringLiteral("etb"), QStringLiteral("ETB"))), 1.0);
    EXPECT_TRUE(server.paths.isEmpty());
}

TEST_F(CurrencyServiceTest, FetchesFromTheStandInAndKeepsTheRatesForAnHour)
{
    QTemporaryDir dir;
    backend::BackendServer standIn(standInOptions(dir.path(), "key", "secret"));
    ASSERT_TRUE(standIn.start());
    core::CurrencyService service(options(QUrl(standInUrl(standIn))));
    EXPECT_EQ(service.baseAddress().path(), QStringLiteral("/v4/latest/"));

    const core::Result<double> first
        = runTask(service.getExchangeRate(QStringLiteral("ETB"), QStringLiteral("usd")));
    ASSERT_TRUE(first.has_value());
    EXPECT_NEAR(*first, 1.0 / 120.0, 1e-12);

    // Within the hour the cache answers: a fault on the path is never consumed.
    backend::Fault fault;
    fault.path = QStringLiteral("/v4/latest/ETB");
    fault.status = 503;
    fault.times = 1;
    standIn.faults().add(fault);
    // Exactly 60 minutes still counts as fresh; one millisecond more, further down, does not.
    m_clock.advance(60min);
    // EUR was not asked for before, yet no request goes out: one fetch stores all the rates of its
    // base currency.
    EXPECT_NEAR(
        *runTask(service.getExchangeRate(QStringLiteral("ETB"), QStringLiteral("EUR"))), 0.92 / 120.0, 1e-12);
    EXPECT_FALSE(standIn.faults().empty());

    // After more than an hour a new request goes out; it fails, and the stale rate is kept.
    m_clock.advance(1ms);
    EXPECT_NEAR(
        *runTask(service.getExchangeRate(QStringLiteral("ETB"), QStringLiteral("USD"))), 1.0 / 120.0, 1e-12);
    // The fault is used up, which proves that the request was sent and answered with 503.
    EXPECT_TRUE(standIn.faults().empty());
}

TEST_F(CurrencyServiceTest, FallsBackToTheFixedTableWhenTheServiceCannotBeReached)
{
    core::CurrencyService service(options(unreachable));
    // The fixed table holds 87.5 ETB to the dollar. Other pairs are worked out through the dollar,
    // so ETB to ZIG is 13.5 / 87.5.
    EXPECT_NEAR(
        *runTask(service.getExchangeRate(QStringLiteral("ETB"), QStringLiteral("USD"))), 1.0 / 87.5, 1e-12);
    EXPECT_NEAR(
        *runTask(service.getExchangeRate(QStringLiteral("ETB"), QStringLiteral("ZIG"))), 13.5 / 87.5, 1e-12);
    EXPECT_NEAR(
        *runTask(service.getExchangeRate(QStringLiteral("ETB"), QStringLiteral("TZS"))), 2600 / 87.5, 1e-9);
    const core::Result<double> euro
        = runTask(service.getExchangeRate(QStringLiteral("ETB"), QStringLiteral("EUR")));
    // The table has no entry for EUR, so with the service out of reach the result is an error and
    // not a guess.
    ASSERT_FALSE(euro.has_value());
    EXPECT_EQ(euro.error().customErrorMessage,
        QStringLiteral("Fallback rates are not available for the conversion from ETB to EUR."));
}

TEST_F(CurrencyServiceTest, AServiceThatNeverAnswersTimesOutIntoTheFallback)
{
    QTemporaryDir dir;
    backend::BackendServer standIn(standInOptions(dir.path(), "key", "secret"));
    ASSERT_TRUE(standIn.start());
    backend::Fault fault;
    fault.path = QStringLiteral("/v4/latest/");
    fault.delayMs = 30000;
    standIn.faults().add(fault);
    // The limit of 300 ms is far below the delay of 30 seconds; the bound of 5 seconds below
    // leaves room for a slow machine.
    core::CurrencyService service(options(QUrl(standInUrl(standIn)), 300ms));
    QElapsedTimer elapsed;
    elapsed.start();
    const core::Result<double> rate
        = runTask(service.getExchangeRate(QStringLiteral("USD"), QStringLiteral("ETB")));
    EXPECT_LT(elapsed.elapsed(), 5000);
    ASSERT_TRUE(rate.has_value());
    EXPECT_EQ(*rate, 87.5);
}

TEST_F(CurrencyServiceTest, ReadsOnlyNumericRatesUnderUpperCaseCodes)
{
    struct Case {
        const char *name;
        QByteArray body;
        int status;
        double expected; // the USD rate for one ETB
    };
    // In the first case "usd" is stored as USD and the text for ETB is dropped without spoiling
    // the rest. Each other case yields no usable USD rate and ends at the fixed table, 1 / 87.5.
    const Case cases[] = {
        {"numbers kept, texts skipped", R"({"rates":{"usd":1,"ETB":"many"}})", 200, 1.0},
        {"error status", R"({"rates":{"USD":1}})", 500, 1.0 / 87.5},
        {"no rates member", R"({"result":"ok"})", 200, 1.0 / 87.5},
        {"not JSON", "<html>", 200, 1.0 / 87.5},
        {"target missing", R"({"rates":{"EUR":2}})", 200, 1.0 / 87.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and service for each case, since a cached answer would otherwise serve the
        // next one.
        CannedRateServer server(c.body, c.status);
        core::CurrencyService service(options(server.url()));
        const core::Result<double> rate
            = runTask(service.getExchangeRate(QStringLiteral("ETB"), QStringLiteral("USD")));
        ASSERT_TRUE(rate.has_value());
        EXPECT_NEAR(*rate, c.expected, 1e-12);
        // Exactly one request, also after a bad answer: there is no second try.
        EXPECT_EQ(server.paths, QStringList {QStringLiteral("/v4/latest/ETB")});
    }
}

TEST_F(CurrencyServiceTest, StaleRatesComeBeforeTheFixedTable)
{
    auto server = std::make_unique<CannedRateServer>(R"({"rates":{"USD":0.5}})");
    core::CurrencyService service(options(server->url()));
    EXPECT_EQ(*runTask(service.getExchangeRate(QStringLiteral("ETB"), QStringLiteral("USD"))), 0.5);
    // With the server gone the refresh after two hours must fail. The old 0.5 then wins over the
    // fixed 1 / 87.5.
    server.reset();
    m_clock.advance(2h);
    EXPECT_EQ(*runTask(service.getExchangeRate(QStringLiteral("ETB"), QStringLiteral("USD"))), 0.5);
    // A code the stale record lacks goes to the fixed table.
    EXPECT_NEAR(
        *runTask(service.getExchangeRate(QStringLiteral("ETB"), QStringLiteral("TZS"))), 2600 / 87.5, 1e-9);
}

// Takes the settings by value, because a coroutine keeps its own copy of such a parameter while it
// runs.
QCoro::Task<core::CurrencyDisplaySettings> currencySettings(core::CurrencyDisplaySettings settings)
{
    co_return settings;
}

TEST_F(CurrencyServiceTest, FormatsAmountsInTheDisplayCurrency)
{
    const core::CountryService countries;
    core::CurrencyService service(options(unreachable));
    // Wraps fixed settings in a callable that starts a new task on each call. The coroutine is a
    // plain function, so it does not depend on the captures of a lambda that may be gone.
    const auto reader
        = [](core::CurrencyDisplaySettings settings) { return [settings] { return currencySettings(settings); }; };
    struct Case {
        const char *name;
        core::CurrencyDisplaySettings settings;
        double amount;
        const char *expected;
    };
    // The first code is the currency of the amount, the second the one shown. 1234.5 is rounded to
    // whole units as 1,235, and 10 USD times 87.5 gives 875 Br. A code without a known symbol
    // shows a question mark, and a pair without a rate shows dashes.
    const Case cases[] = {
        {"same currency", {QStringLiteral("USD"), QStringLiteral("USD")}, 1234.5, "$ 1,235"},
        {"converted by the fixed table", {QStringLiteral("USD"), QStringLiteral("ETB")}, 10, "875 Br"},
        {"unknown display code", {QStringLiteral("XYZ"), QStringLiteral("XYZ")}, 10, "? 10"},
        {"no rate", {QStringLiteral("ETB"), QStringLiteral("EUR")}, 10, "---"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        core::CurrencyExchangeService exchange(reader(c.settings), service, countries);
        EXPECT_EQ(runTask(exchange.formatForDisplay(c.amount)), QString::fromUtf8(c.expected));
    }
    core::CurrencyExchangeService exchange(
        reader({QStringLiteral("ETB"), QStringLiteral("ETB")}), service, countries);
    // Equal codes give 1.0 even though the rate service cannot be reached.
    EXPECT_EQ(*runTask(exchange.displayExchangeRate()), 1.0);
}

} // namespace
