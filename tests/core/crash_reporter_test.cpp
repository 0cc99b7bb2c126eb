#include "core/clock.h"
#include "core/local_crash_reporter.h"
#include "core/logger.h"
#include "core/sentry_bloc_observer.h"
#include "core/sentry_configuration.h"
#include "support/event_loop.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

Json parse(const QString &line)
{
    return Json::parse(line.toStdString());
}

QString text(const Json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

core::CrashEvent messageEvent(const QString &message)
{
    core::CrashEvent event;
    event.message = message;
    return event;
}

// Collects the HTTP requests posted to it on 127.0.0.1 and answers each with 200.
class RequestCollector {
public:
    struct Request {
        QByteArray head;
        QByteArray body;
    };

    RequestCollector()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                auto *buffer = new QByteArray;
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, buffer] {
                    delete buffer;
                    socket->deleteLater();
                });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    takeRequests(socket, *buffer);
                });
            }
        });
    }

    quint16 port() const { return server.serverPort(); }

    QList<Request> requests;

private:
    void takeRequests(QTcpSocket *socket, QByteArray &buffer)
    {
        for (;;) {
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer.left(end);
            qsizetype length = 0;
            for (const QByteArray &line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            if (buffer.size() < end + 4 + length)
                return;
            requests.append({head, buffer.mid(end + 4, length)});
            buffer.remove(0, end + 4 + length);
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
        }
    }

    QTcpServer server;
};

} // namespace

TEST(LocalCrashReporter, KeepsTheMostRecentEventsInProduction)
{
    core::LocalCrashReporterOptions options;
    options.capacity = 3;
    core::LocalCrashReporter reporter(options);

    reporter.addBreadcrumb({QStringLiteral("opened page"), QStringLiteral("navigation")});
    reporter.captureMessage(QStringLiteral("first"));
    reporter.captureException(QStringLiteral("StateError: bad state"), QStringLiteral("#0 main"));
    reporter.captureMessage(QStringLiteral("last"), core::LogLevel::warning);

    const QList<core::CrashEvent> events = reporter.events();
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].kind, core::CrashEventKind::message);
    EXPECT_EQ(events[0].message, QStringLiteral("first"));
    EXPECT_EQ(events[1].kind, core::CrashEventKind::exception);
    EXPECT_EQ(events[1].exceptions.value(0).value, QStringLiteral("StateError: bad state"));
    EXPECT_EQ(events[1].exceptions.value(0).stackTrace, QStringLiteral("#0 main"));
    EXPECT_EQ(events[1].level, core::LogLevel::error);
    EXPECT_EQ(events[2].level, core::LogLevel::warning);
    for (const core::CrashEvent &event : events) {
        EXPECT_EQ(event.environment, QStringLiteral("production"));
        EXPECT_EQ(event.eventId.size(), 32);
        EXPECT_TRUE(event.timestamp.isUtc());
    }
    EXPECT_NE(events[0].eventId, events[1].eventId);
    // The breadcrumb fell out of the event window but stays on the trail.
    ASSERT_EQ(reporter.breadcrumbTrail().size(), 1);
    EXPECT_EQ(reporter.breadcrumbTrail()[0].message, QStringLiteral("opened page"));
}

TEST(LocalCrashReporter, AppendsOneJsonLinePerKeptEventAndCreatesFolders)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("logs/crash/events.jsonl"));
    core::LocalCrashReporterOptions options;
    options.logFilePath = path;
    {
        core::LocalCrashReporter reporter(options);
        reporter.addBreadcrumb({QStringLiteral("tap"), QStringLiteral("ui"), core::LogLevel::debug});
        reporter.captureMessage(QStringLiteral("A RenderFlex overflowed by 12 pixels on the right."));
        reporter.captureMessage(QStringLiteral("sync stalled"), core::LogLevel::warning);
    }
    {
        core::LocalCrashReporter reporter(options);
        reporter.captureException(QStringLiteral("FormatException"), {}, {{"log_message", "parse"}});
    }

    const QStringList lines = fileLines(path);
    ASSERT_EQ(lines.size(), 3);
    const Json breadcrumb = parse(lines[0]);
    EXPECT_EQ(text(breadcrumb["kind"]), QStringLiteral("breadcrumb"));
    EXPECT_EQ(text(breadcrumb["breadcrumbs"]["values"][0]["message"]), QStringLiteral("tap"));
    EXPECT_EQ(text(breadcrumb["breadcrumbs"]["values"][0]["level"]), QStringLiteral("debug"));
    const Json message = parse(lines[1]);
    EXPECT_EQ(text(message["message"]["formatted"]), QStringLiteral("sync stalled"));
    EXPECT_EQ(text(message["environment"]), QStringLiteral("production"));
    EXPECT_EQ(text(message["level"]), QStringLiteral("warning"));
    const Json exception = parse(lines[2]);
    EXPECT_EQ(text(exception["exception"]["values"][0]["value"]), QStringLiteral("FormatException"));
    EXPECT_EQ(text(exception["extra"]["log_message"]), QStringLiteral("parse"));
}

TEST(LocalCrashReporter, UnwritableLogFileNeverFailsTheCaller)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    core::LocalCrashReporterOptions options;
    options.logFilePath = dir.filePath(QStringLiteral("not-a-folder/events.jsonl"));
    core::LocalCrashReporter reporter(options);

    EXPECT_NO_THROW(reporter.captureMessage(QStringLiteral("one")));
    EXPECT_NO_THROW(reporter.addBreadcrumb({QStringLiteral("two")}));

    EXPECT_EQ(reporter.events().size(), 2);
}

TEST(LocalCrashReporter, CredentialsNeverReachMemoryOrFile)
{
    QTemporaryDir dir;
    core::LocalCrashReporterOptions options;
    options.logFilePath = dir.filePath(QStringLiteral("events.jsonl"));
    core::LocalCrashReporter reporter(options);

    core::Breadcrumb request {QStringLiteral("POST /auth/v1/token?apikey=pk-123")};
    request.data = {{"body", R"({"refresh_token":"rt-456"})"}, {"password", "hunter2"}};
    reporter.addBreadcrumb(request);
    reporter.captureException(QStringLiteral("401 for Authorization: Bearer eyJ.abc.def"));

    QFile file(options.logFilePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    for (const char *secret : {"pk-123", "rt-456", "hunter2", "eyJ.abc.def"})
        EXPECT_FALSE(written.contains(secret)) << secret;
    EXPECT_EQ(
        reporter.events()[1].exceptions[0].value, QStringLiteral("401 for Authorization: Bearer [Filtered]"));
    EXPECT_EQ(reporter.breadcrumbTrail()[0].message, QStringLiteral("POST /auth/v1/token?apikey=[Filtered]"));
}

TEST(LocalCrashReporter, FailingFilterKeepsTheEventWithoutCredentials)
{
    core::LocalCrashReporterOptions options;
    options.sentry.beforeSend
        = [](core::CrashEvent) -> std::optional<core::CrashEvent> { throw std::runtime_error("bug"); };
    core::LocalCrashReporter reporter(options);

    core::CrashEvent event = messageEvent(QStringLiteral("retrying with Bearer secret-token"));
    event.request
        = core::CrashRequest {QStringLiteral("GET"), QStringLiteral("https://example.test/rest/v1/Property"),
            {{QStringLiteral("Authorization"), QStringLiteral("Bearer secret-token")},
                {QStringLiteral("Accept"), QStringLiteral("application/json")}}};
    reporter.captureEvent(event);

    ASSERT_EQ(reporter.events().size(), 1);
    const core::CrashEvent kept = reporter.events()[0];
    EXPECT_EQ(kept.message, QStringLiteral("retrying with Bearer [Filtered]"));
    ASSERT_TRUE(kept.request.has_value());
    EXPECT_EQ(kept.request->headers.size(), 1);
    EXPECT_EQ(kept.request->headers.value(0).first, QStringLiteral("Accept"));
}

namespace {

void expectSameBreadcrumbs(const QList<core::Breadcrumb> &actual, const QList<core::Breadcrumb> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].message, expected[i].message);
        EXPECT_EQ(actual[i].category, expected[i].category);
        EXPECT_EQ(actual[i].level, expected[i].level);
        EXPECT_EQ(actual[i].timestamp, expected[i].timestamp);
        EXPECT_EQ(actual[i].data, expected[i].data);
        EXPECT_EQ(actual[i].data.type(), expected[i].data.type());
    }
}

// Every member but the id, which is random.
void expectSameEvents(const QList<core::CrashEvent> &actual, const QList<core::CrashEvent> &expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(i);
        const core::CrashEvent &a = actual[i];
        const core::CrashEvent &e = expected[i];
        EXPECT_EQ(a.eventId.size(), 32);
        EXPECT_EQ(a.kind, e.kind);
        EXPECT_EQ(a.timestamp, e.timestamp);
        EXPECT_EQ(a.environment, e.environment);
        EXPECT_EQ(a.level, e.level);
        EXPECT_EQ(a.message, e.message);
        EXPECT_EQ(a.exceptions, e.exceptions);
        EXPECT_EQ(a.throwable, e.throwable);
        EXPECT_EQ(a.request, e.request);
        EXPECT_EQ(a.extra, e.extra);
        EXPECT_EQ(a.transaction, e.transaction);
        expectSameBreadcrumbs(a.breadcrumbs, e.breadcrumbs);
    }
}

QStringList eventIds(const QList<core::CrashEvent> &events)
{
    QStringList ids;
    for (const core::CrashEvent &event : events)
        ids.append(event.eventId);
    return ids;
}

} // namespace

// Breadcrumbs without data, under no filter or the built-in one, are kept without building their events
// up front; a filter that only wraps the same function takes the general way, which is the reference.
TEST(LocalCrashReporter, BreadcrumbsKeepTheSameEventsAndTrailWhicheverWayTheyTake)
{
    enum class Filter { none, builtIn };
    struct Case {
        const char *name;
        Filter filter;
        int capacity;
        int maxBreadcrumbs;
        bool logFile = false;
    };
    const Case cases[] = {
        {"no filter, limits not reached", Filter::none, 200, 100},
        {"built-in filter, limits not reached", Filter::builtIn, 200, 100},
        {"no filter, both limits reached", Filter::none, 4, 3},
        {"built-in filter, both limits reached", Filter::builtIn, 4, 3},
        {"built-in filter, trail longer than the event window", Filter::builtIn, 2, 6},
        {"built-in filter, one of each", Filter::builtIn, 1, 1},
        {"built-in filter, nothing kept", Filter::builtIn, 0, 0},
        {"no filter, negative limits", Filter::none, -1, -5},
        {"built-in filter, with a log file", Filter::builtIn, 200, 100, true},
        {"no filter, with a log file, both limits reached", Filter::none, 4, 3, true},
    };
    const auto through
        = [](core::CrashEvent event) { return std::optional<core::CrashEvent>(std::move(event)); };
    const auto builtIn
        = [](core::CrashEvent event) { return core::SentryConfiguration::beforeSend(std::move(event)); };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        core::FakeClock clock(core::DateTime::utc(2024, 5, 1, 8));
        core::LocalCrashReporterOptions shortOptions;
        shortOptions.capacity = c.capacity;
        shortOptions.maxBreadcrumbs = c.maxBreadcrumbs;
        shortOptions.clock = &clock;
        shortOptions.sentry.environment = QStringLiteral("staging");
        if (c.filter == Filter::builtIn)
            shortOptions.sentry.beforeSend = &core::SentryConfiguration::beforeSend;
        else
            shortOptions.sentry.beforeSend = nullptr;
        QTemporaryDir files;
        if (c.logFile)
            shortOptions.logFilePath = files.filePath(QStringLiteral("short/events.jsonl"));
        core::LocalCrashReporterOptions fullOptions = shortOptions;
        if (c.filter == Filter::builtIn)
            fullOptions.sentry.beforeSend = builtIn;
        else
            fullOptions.sentry.beforeSend = through;
        if (c.logFile)
            fullOptions.logFilePath = files.filePath(QStringLiteral("full/events.jsonl"));
        core::LocalCrashReporter shortWay(shortOptions);
        core::LocalCrashReporter fullWay(fullOptions);

        const auto both = [&](const std::function<void(core::LocalCrashReporter &)> &call) {
            call(shortWay);
            call(fullWay);
        };
        const auto crumb = [&](core::Breadcrumb breadcrumb) {
            both([&](core::LocalCrashReporter &reporter) { reporter.addBreadcrumb(breadcrumb); });
            clock.advance(7ms);
        };
        const auto expectSame = [&] {
            expectSameEvents(shortWay.events(), fullWay.events());
            expectSameBreadcrumbs(shortWay.breadcrumbTrail(), fullWay.breadcrumbTrail());
        };

        crumb({QStringLiteral("✅ Prepared payload for property p-1"), QStringLiteral("sync"),
            core::LogLevel::debug});
        crumb({QStringLiteral("GET /rest/v1/Tenant?apikey=pk-1&select=*"), QStringLiteral("http")});
        crumb({QStringLiteral("Authorization: Bearer eyJa.eyJb.c"), {}, core::LogLevel::warning});
        crumb({QString(), QStringLiteral("sync")});
        crumb({QStringLiteral("A RenderFlex overflowed"), QStringLiteral("ui")});
        // Stamped by the caller, in local time: kept in UTC.
        crumb({QStringLiteral("stamped"), QStringLiteral("sync"), core::LogLevel::info,
            core::DateTime::local(2024, 4, 30, 23, 59)});
        // A text again and again, also every other time, and one of the same length that holds a credential.
        const QString repeated = QStringLiteral("Retrieved tenant payload: id, name, tokxn=abc1");
        const QString withCredential = QStringLiteral("Retrieved tenant payload: id, name, token=abc1");
        for (const QString &text : {repeated, repeated, QStringLiteral("p-1"), repeated,
                 QStringLiteral("p-2"), repeated, withCredential, repeated, withCredential, withCredential,
                 QStringLiteral("p-3"), QStringLiteral("p-4"), repeated, QStringLiteral("p-1")})
            crumb({text, QStringLiteral("sync"), core::LogLevel::debug});
        core::Breadcrumb withData {QStringLiteral("State Change: AuthBloc"), QStringLiteral("bloc")};
        withData.data = {{"event", "Login"}, {"password", "p1"}};
        crumb(withData);
        core::Breadcrumb nullData {QStringLiteral("null data")};
        nullData.data = nullptr;
        crumb(nullData);
        core::Breadcrumb arrayData {QStringLiteral("empty list data")};
        arrayData.data = Json::array();
        crumb(arrayData);
        expectSame();

        both([](core::LocalCrashReporter &reporter) {
            reporter.captureMessage(QStringLiteral("sync stalled"), core::LogLevel::warning);
            reporter.captureMessage(QStringLiteral("Cannot hit test a render box with no size"));
            reporter.captureException(QStringLiteral("StateError"), QStringLiteral("#0 main"));
        });
        // Read once: the events made on reading keep their ids on the next read.
        const QStringList ids = eventIds(shortWay.events());
        EXPECT_EQ(eventIds(shortWay.events()), ids);
        EXPECT_EQ(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());

        for (int i = 0; i < 5; ++i)
            crumb({QStringLiteral("Batch of 50 items synced for tenants %1").arg(i), QStringLiteral("sync")});
        expectSame();

        both([](core::LocalCrashReporter &reporter) { reporter.clear(); });
        expectSame();
        crumb({QStringLiteral("after clear"), QStringLiteral("sync")});
        expectSame();

        if (!c.logFile)
            continue;
        // The same lines in both files but for the ids; each line's id is its kept event's.
        const QStringList shortLines = fileLines(shortOptions.logFilePath);
        const QStringList fullLines = fileLines(fullOptions.logFilePath);
        ASSERT_EQ(shortLines.size(), fullLines.size());
        ASSERT_GT(shortLines.size(), 20);
        for (qsizetype i = 0; i < shortLines.size(); ++i) {
            Json shortLine = parse(shortLines[i]);
            Json fullLine = parse(fullLines[i]);
            shortLine.erase("event_id");
            fullLine.erase("event_id");
            EXPECT_EQ(shortLine, fullLine) << "line " << i;
        }
        ASSERT_EQ(shortWay.events().size(), 1);
        EXPECT_EQ(text(parse(shortLines.back())["event_id"]), shortWay.events().front().eventId);
    }
}

TEST(LocalCrashReporter, FilterSeesEachBreadcrumbEventAndMayChangeOrDropIt)
{
    QList<core::CrashEvent> seen;
    core::LocalCrashReporterOptions options;
    options.maxBreadcrumbs = 2;
    options.sentry.beforeSend = [&seen](core::CrashEvent event) -> std::optional<core::CrashEvent> {
        seen.append(event);
        if (event.breadcrumbs.value(0).message.contains(QLatin1String("drop")))
            return std::nullopt;
        event.breadcrumbs[0].message += QStringLiteral(" (seen)");
        return event;
    };
    core::LocalCrashReporter reporter(options);

    for (const char *message : {"one", "drop two", "three", "four"})
        reporter.addBreadcrumb({QString::fromLatin1(message), QStringLiteral("sync")});

    ASSERT_EQ(seen.size(), 4);
    for (const core::CrashEvent &event : seen) {
        EXPECT_EQ(event.eventId.size(), 32);
        EXPECT_EQ(event.environment, QStringLiteral("production"));
        EXPECT_EQ(event.kind, core::CrashEventKind::breadcrumb);
        ASSERT_EQ(event.breadcrumbs.size(), 1);
        EXPECT_EQ(event.timestamp, event.breadcrumbs[0].timestamp);
    }
    const QList<core::CrashEvent> events = reporter.events();
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].eventId, seen[0].eventId);
    EXPECT_EQ(events[2].breadcrumbs.value(0).message, QStringLiteral("four (seen)"));
    const QList<core::Breadcrumb> trail = reporter.breadcrumbTrail();
    ASSERT_EQ(trail.size(), 2);
    EXPECT_EQ(trail[0].message, QStringLiteral("three (seen)"));
    EXPECT_EQ(trail[1].message, QStringLiteral("four (seen)"));
}

// Several threads record while one reads: the window and the trail hold the last entries in the order
// they were kept, and an event read once keeps its id.
TEST(LocalCrashReporter, RecordsFromSeveralThreadsWhileOneReads)
{
    core::LocalCrashReporterOptions options;
    options.capacity = 50;
    options.maxBreadcrumbs = 30;
    core::LocalCrashReporter reporter(options);
    constexpr int writers = 4;
    constexpr int perWriter = 400;

    std::atomic<bool> writing = true;
    std::map<QString, QString> idByText;
    std::thread reader([&] {
        while (writing) {
            for (const core::CrashEvent &event : reporter.events()) {
                const QString text = event.breadcrumbs.isEmpty() ? event.message.value_or(QString())
                                                                 : event.breadcrumbs[0].message;
                const auto it = idByText.try_emplace(text, event.eventId).first;
                EXPECT_EQ(it->second, event.eventId) << text.toStdString();
            }
        }
    });
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&reporter, w] {
            for (int i = 0; i < perWriter; ++i) {
                const QString text = QStringLiteral("w%1 #%2").arg(w).arg(i, 4, 10, QLatin1Char('0'));
                if (i % 10 == 9) {
                    reporter.captureMessage(text, core::LogLevel::warning);
                    continue;
                }
                core::Breadcrumb breadcrumb {text, QStringLiteral("sync")};
                if (i % 7 == 0)
                    breadcrumb.data = {{"index", i}};
                reporter.addBreadcrumb(breadcrumb);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    writing = false;
    reader.join();

    const QList<core::CrashEvent> events = reporter.events();
    const QList<core::Breadcrumb> trail = reporter.breadcrumbTrail();
    ASSERT_EQ(events.size(), 50);
    ASSERT_EQ(trail.size(), 30);
    // Each writer's entries stay in its own order.
    QHash<QString, QString> lastByWriter;
    for (const core::Breadcrumb &breadcrumb : trail) {
        const QString writer = breadcrumb.message.section(QLatin1Char(' '), 0, 0);
        EXPECT_LT(lastByWriter.value(writer), breadcrumb.message);
        lastByWriter[writer] = breadcrumb.message;
    }
    // The breadcrumb events at the end of the window are the end of the trail.
    QList<core::Breadcrumb> fromEvents;
    QSet<QString> ids;
    for (const core::CrashEvent &event : events) {
        ids.insert(event.eventId);
        if (event.kind == core::CrashEventKind::breadcrumb)
            fromEvents.append(event.breadcrumbs.value(0));
    }
    EXPECT_EQ(ids.size(), 50);
    const qsizetype overlap = std::min(fromEvents.size(), trail.size());
    expectSameBreadcrumbs(fromEvents.mid(fromEvents.size() - overlap), trail.mid(trail.size() - overlap));
    for (const core::CrashEvent &event : events) {
        if (event.kind == core::CrashEventKind::breadcrumb && idByText.count(event.breadcrumbs[0].message)) {
            EXPECT_EQ(idByText.at(event.breadcrumbs[0].message), event.eventId);
        }
    }
}

TEST(CrashReporter, InstanceIsTheInstalledReporterOrOneFreshDefaultForEveryCaller)
{
    auto installed = std::make_shared<core::LocalCrashReporter>();
    core::CrashReporter::install(installed);
    EXPECT_EQ(&core::CrashReporter::instance(), installed.get());

    core::CrashReporter::install(nullptr);
    std::vector<core::CrashReporter *> seen(6, nullptr);
    std::vector<std::thread> threads;
    for (core::CrashReporter *&reporter : seen)
        threads.emplace_back([&reporter] { reporter = &core::CrashReporter::instance(); });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_NE(seen[0], installed.get());
    for (core::CrashReporter *reporter : seen)
        EXPECT_EQ(reporter, seen[0]);
    EXPECT_EQ(&core::CrashReporter::instance(), seen[0]);
    EXPECT_NE(dynamic_cast<core::LocalCrashReporter *>(seen[0]), nullptr);
}

TEST(LocalCrashReporter, TransactionRecordsNameOperationStatusAndDuration)
{
    core::FakeClock clock(core::DateTime::utc(2024, 3, 1, 9));
    core::LocalCrashReporterOptions options;
    options.clock = &clock;
    core::LocalCrashReporter reporter(options);

    auto sync = reporter.startTransaction(QStringLiteral("syncInBatches"), QStringLiteral("db.sync"));
    clock.advance(1500ms);
    sync->setStatus(QStringLiteral("internal_error"));
    sync->finish();
    sync->finish();
    {
        auto dropped = reporter.startTransaction(QStringLiteral("backup"), QStringLiteral("file.write"));
        clock.advance(20ms);
    }

    const QList<core::CrashEvent> events = reporter.events();
    ASSERT_EQ(events.size(), 2);
    ASSERT_TRUE(events[0].transaction.has_value());
    const core::CrashTransactionRecord &record = *events[0].transaction;
    EXPECT_EQ(record.name, QStringLiteral("syncInBatches"));
    EXPECT_EQ(record.operation, QStringLiteral("db.sync"));
    EXPECT_EQ(record.status, QStringLiteral("internal_error"));
    EXPECT_EQ(record.durationMicroseconds, 1'500'000);
    EXPECT_EQ(record.started, core::DateTime::utc(2024, 3, 1, 9));
    EXPECT_EQ(events[0].timestamp, core::DateTime::utc(2024, 3, 1, 9, 0, 1, 500));
    ASSERT_TRUE(events[1].transaction.has_value());
    EXPECT_EQ(events[1].transaction->status, QStringLiteral("ok"));
    EXPECT_EQ(events[1].transaction->durationMicroseconds, 20'000);
}

TEST(LocalCrashReporter, TransactionsOutsideTheSampleAreNotRecorded)
{
    core::LocalCrashReporterOptions options;
    options.sentry.tracesSampleRate = 0.0;
    core::LocalCrashReporter reporter(options);

    reporter.startTransaction(QStringLiteral("syncInBatches"), QStringLiteral("db.sync"))->finish();

    EXPECT_TRUE(reporter.events().isEmpty());
}

TEST(LocalCrashReporter, TransactionOutlivingItsReporterIsHarmless)
{
    std::unique_ptr<core::CrashTransaction> transaction;
    {
        core::LocalCrashReporter reporter;
        transaction = reporter.startTransaction(QStringLiteral("restore"), QStringLiteral("file.read"));
    }
    EXPECT_NO_THROW(transaction->finish());
}

TEST(LocalCrashReporter, EndpointFromProjectAddress)
{
    struct Case {
        const char *dsn;
        const char *endpoint;
        const char *key;
    };
    const Case cases[] = {
        {"https://0123456789abcdef0123456789abcdef@o42.ingest.example.io/1234567890123456",
            "https://o42.ingest.example.io/api/1234567890123456/store/", "0123456789abcdef0123456789abcdef"},
        {"http://key@127.0.0.1:9000/relay/42", "http://127.0.0.1:9000/relay/api/42/store/", "key"},
        {"", "", ""},
        {"https://o42.ingest.example.io/42", "", ""},
        {"ftp://key@example.io/42", "", ""},
        {"https://key@example.io/", "", ""},
        {"not an address", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dsn);
        QString key;
        EXPECT_EQ(core::LocalCrashReporter::endpointFromDsn(QString::fromLatin1(c.dsn), &key).toString(),
            QString::fromLatin1(c.endpoint));
        EXPECT_EQ(key, QString::fromLatin1(c.key));
    }
}

TEST(LocalCrashReporter, PostsEventsWithTheBreadcrumbTrailButNeverBreadcrumbsAlone)
{
    RequestCollector collector;
    core::LocalCrashReporterOptions options;
    core::SentryConfiguration::configuration(options.sentry,
        QStringLiteral("http://0123456789abcdef0123456789abcdef@127.0.0.1:%1/42").arg(collector.port()));
    core::LocalCrashReporter reporter(options);

    reporter.addBreadcrumb({QStringLiteral("opened /properties"), QStringLiteral("navigation")});
    EXPECT_FALSE(waitUntil([&] { return !collector.requests.isEmpty(); }, 200ms));

    reporter.captureMessage(QStringLiteral("Cannot hit test a render box with no size"));
    reporter.captureMessage(QStringLiteral("sync stalled"), core::LogLevel::warning);
    ASSERT_TRUE(waitUntil([&] { return !collector.requests.isEmpty(); }));
    EXPECT_FALSE(waitUntil([&] { return collector.requests.size() > 1; }, 200ms));

    const RequestCollector::Request &request = collector.requests[0];
    EXPECT_TRUE(request.head.startsWith("POST /api/42/store/ HTTP/1.1")) << request.head.toStdString();
    EXPECT_TRUE(request.head.contains("sentry_key=0123456789abcdef0123456789abcdef"));
    const Json body = Json::parse(request.body.toStdString());
    EXPECT_EQ(text(body["message"]["formatted"]), QStringLiteral("sync stalled"));
    EXPECT_EQ(text(body["environment"]), QStringLiteral("production"));
    ASSERT_EQ(body["breadcrumbs"]["values"].size(), 1u);
    EXPECT_EQ(text(body["breadcrumbs"]["values"][0]["message"]), QStringLiteral("opened /properties"));
}

TEST(SentryConfiguration, FillsProductionOptionsFromTheSettings)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings.setValue(QString::fromLatin1(core::SentryConfiguration::dsnSettingKey),
        QStringLiteral("https://0123456789abcdef0123456789abcdef@o1.ingest.example.io/42"));

    core::SentryOptions options;
    core::SentryConfiguration::configuration(options, settings);

    EXPECT_EQ(
        options.dsn, QStringLiteral("https://0123456789abcdef0123456789abcdef@o1.ingest.example.io/42"));
    EXPECT_EQ(options.environment, QStringLiteral("production"));
    EXPECT_EQ(options.tracesSampleRate, 1.0);
    ASSERT_TRUE(options.beforeSend);
    EXPECT_EQ(options.beforeSend(messageEvent(QStringLiteral("A RenderFlex overflowed"))), std::nullopt);
}

TEST(SentryConfiguration, DropsToolkitNoiseByTheEventText)
{
    struct Case {
        const char *name;
        std::optional<QString> exception;
        std::optional<QString> throwable;
        std::optional<QString> message;
        bool sent;
    };
    const Case cases[] = {
        {"row overflow", "A RenderFlex overflowed by 42 pixels on the right.", {}, {}, false},
        {"infinite width", "BoxConstraints forces an infinite width.", {}, {}, false},
        {"hit test", {}, "Cannot hit test a render box with no size.", {}, false},
        {"mouse tracker", {}, {}, "Failed assertion: file:///flutter/packages/mouse_tracker.dart:199", false},
        {"device update", {}, {}, "'!_debugDuringDeviceUpdate': is not true.", false},
        {"ordinary exception", "StateError: Bad state: No element", {}, {}, true},
        {"matching is case-sensitive", "a renderflex overflowed by 3 pixels", {}, {}, true},
        {"first exception wins over the message", "TimeoutException", {}, "A RenderFlex overflowed", true},
        {"thrown object wins over the message", {}, "SocketException", "A RenderFlex overflowed", true},
        {"empty event", {}, {}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        core::CrashEvent event;
        if (c.exception)
            event.exceptions.append({QStringLiteral("Exception"), *c.exception, {}});
        event.throwable = c.throwable;
        event.message = c.message;
        EXPECT_EQ(core::SentryConfiguration::beforeSend(event).has_value(), c.sent);
    }
}

TEST(SentryConfiguration, RemovesCredentialHeadersAndMasksTokensInTheRequest)
{
    core::CrashEvent event = messageEvent(QStringLiteral("request failed"));
    event.request = core::CrashRequest {QStringLiteral("GET"),
        QStringLiteral("https://example.test/rest/v1/Lease?apikey=k1&select=*&token=t1"),
        {{QStringLiteral("authorization"), QStringLiteral("Bearer abc")},
            {QStringLiteral("apikey"), QStringLiteral("public-key")},
            {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
            {QStringLiteral("COOKIE"), QStringLiteral("sid=1")},
            {QStringLiteral("Set-Cookie"), QStringLiteral("sid=2")},
            {QStringLiteral("X-Client-Info"), QStringLiteral("tavenor")},
            {QStringLiteral("X-Forwarded"), QStringLiteral("Bearer xyz")}}};

    const std::optional<core::CrashEvent> sent = core::SentryConfiguration::beforeSend(event);

    ASSERT_TRUE(sent.has_value());
    ASSERT_TRUE(sent->request.has_value());
    const QList<std::pair<QString, QString>> expected
        = {{QStringLiteral("Content-Type"), QStringLiteral("application/json")},
            {QStringLiteral("X-Client-Info"), QStringLiteral("tavenor")},
            {QStringLiteral("X-Forwarded"), QStringLiteral("Bearer [Filtered]")}};
    EXPECT_EQ(sent->request->headers, expected);
    EXPECT_EQ(sent->request->url,
        QStringLiteral("https://example.test/rest/v1/Lease?apikey=[Filtered]&select=*&token=[Filtered]"));
}

TEST(SentryConfiguration, MasksCredentialsInTexts)
{
    struct Case {
        const char *input;
        const char *expected;
    };
    const Case cases[] = {
        {"401: Authorization: Bearer eyJhbGciOi.J9-_x/y+z==", "401: Authorization: Bearer [Filtered]"},
        {"header bearer abc123 sent", "header Bearer [Filtered] sent"},
        {R"({"access_token":"abc","user":"x"})", R"({"access_token":"[Filtered]","user":"x"})"},
        {R"({"refresh_token": "r1", "expires_in": 3600})",
            R"({"refresh_token": "[Filtered]", "expires_in": 3600})"},
        {R"({"new_password":"p\"q","password":12345})",
            R"({"new_password":"[Filtered]","password":"[Filtered]"})"},
        {"GET https://h/rest/v1/Tenant?apikey=k123&select=*",
            "GET https://h/rest/v1/Tenant?apikey=[Filtered]&select=*"},
        {"password=hunter2&email=a@b.c", "password=[Filtered]&email=a@b.c"},
        {"password reset requested for a@b.c", "password reset requested for a@b.c"},
        {"Bearer [Filtered] and apikey=[Filtered]", "Bearer [Filtered] and apikey=[Filtered]"},
        {"com.tavenor.app://invite#access_token=a1&refresh_token=r1&type=invite",
            "com.tavenor.app://invite#access_token=[Filtered]&refresh_token=[Filtered]&type=invite"},
        {"token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl refused", "token [Filtered] refused"},
        {"verify?token_hash=h1&type=signup", "verify?token_hash=[Filtered]&type=signup"},
        {R"({"client_secret":"s1","id_token":"i1"})",
            R"({"client_secret":"[Filtered]","id_token":"[Filtered]"})"},
        // Upper case and a token without its key name.
        {"X-API-KEY=k9&page=2", "X-API-KEY=[Filtered]&page=2"},
        {"BEARER abc", "Bearer [Filtered]"},
        {"Client_Secret=s1&RefreshToken=r1&NEW_PASSWORD=p1",
            "Client_Secret=[Filtered]&RefreshToken=[Filtered]&NEW_PASSWORD=[Filtered]"},
        // The Kelvin sign folds to "k".
        {"api\u212Aey=k1", "api\u212Aey=[Filtered]"},
        {"sent eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2ln then", "sent [Filtered] then"},
        {"\u2705 Prepared payload for property p-1", "\u2705 Prepared payload for property p-1"},
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(core::SentryConfiguration::filterCredentials(QString::fromUtf8(c.input)).toStdString(),
            c.expected);
    }
}

TEST(SentryConfiguration, MasksCredentialsInEveryRecordedPart)
{
    core::CrashEvent event;
    event.message = QStringLiteral("token Bearer m1");
    event.throwable = QStringLiteral("token Bearer t1");
    event.exceptions.append({QStringLiteral("Exception"), QStringLiteral("token Bearer e1"), {}});
    core::Breadcrumb breadcrumb {QStringLiteral("GET ?access_token=b1")};
    breadcrumb.data = {{"accessToken", "d1"}, {"nested", {{"password", "d2"}, {"list", {"Bearer d3"}}}},
        {"count", 3}, {"note", "ok"}};
    event.breadcrumbs.append(breadcrumb);
    event.extra = {{"log_message", "token Bearer x1"}};

    const std::optional<core::CrashEvent> sent = core::SentryConfiguration::beforeSend(event);

    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->message, QStringLiteral("token Bearer [Filtered]"));
    EXPECT_EQ(sent->throwable, QStringLiteral("token Bearer [Filtered]"));
    EXPECT_EQ(sent->exceptions[0].value, QStringLiteral("token Bearer [Filtered]"));
    EXPECT_EQ(sent->breadcrumbs[0].message, QStringLiteral("GET ?access_token=[Filtered]"));
    const Json expectedData = {{"accessToken", "[Filtered]"},
        {"nested", {{"password", "[Filtered]"}, {"list", {"Bearer [Filtered]"}}}}, {"count", 3},
        {"note", "ok"}};
    EXPECT_EQ(sent->breadcrumbs[0].data, expectedData);
    EXPECT_EQ(sent->extra, (Json {{"log_message", "token Bearer [Filtered]"}}));
}

namespace {

// Installs a fresh reporter for each test and puts the default back afterwards.
class InstalledReporter : public ::testing::Test {
protected:
    void SetUp() override
    {
        reporter = std::make_shared<core::LocalCrashReporter>();
        core::CrashReporter::install(reporter);
    }
    void TearDown() override { core::CrashReporter::install(nullptr); }

    std::shared_ptr<core::LocalCrashReporter> reporter;
};

class LoggerTest : public InstalledReporter { };
class SentryBlocObserverTest : public InstalledReporter { };

QStringList *reporterConsoleLines = nullptr;

void collectReporterConsole(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (reporterConsoleLines)
        reporterConsoleLines->append(message);
}

} // namespace

TEST_F(LoggerTest, EachLevelReachesTheCrashReporterAsSpecified)
{
    struct Case {
        const char *name;
        core::LogLevel level;
        std::optional<QString> error;
        std::optional<QString> stackTrace;
        core::CrashEventKind kind;
        std::optional<QString> message;
        QString exception;
        QString stackTraceSeen;
    };
    const Case cases[] = {
        {"debug", core::LogLevel::debug, {}, {}, core::CrashEventKind::breadcrumb, {}, {}, {}},
        {"info", core::LogLevel::info, {}, {}, core::CrashEventKind::breadcrumb, {}, {}, {}},
        {"warning ignores the error", core::LogLevel::warning, "SocketException", "#0 x",
            core::CrashEventKind::message, "Sync paused", {}, {}},
        {"error without error", core::LogLevel::error, {}, {}, core::CrashEventKind::exception, {},
            "Sync paused", {}},
        {"error with error and stack", core::LogLevel::error, "SocketException: refused", "#0 main\n#1 run",
            core::CrashEventKind::exception, {}, "SocketException: refused", "#0 main\n#1 run"},
    };
    QStringList lines;
    reporterConsoleLines = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(collectReporterConsole);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reporter->clear();
        const core::DateTime before = core::Clock::system().now();

        core::Logger::log(QStringLiteral("Sync paused"), c.level, c.error, c.stackTrace);

        const QList<core::CrashEvent> events = reporter->events();
        ASSERT_EQ(events.size(), 1);
        const core::CrashEvent &event = events[0];
        EXPECT_EQ(event.kind, c.kind);
        EXPECT_EQ(event.message, c.message);
        if (c.kind == core::CrashEventKind::breadcrumb) {
            ASSERT_EQ(event.breadcrumbs.size(), 1);
            EXPECT_EQ(event.breadcrumbs[0].message, QStringLiteral("Sync paused"));
            EXPECT_EQ(event.breadcrumbs[0].level, c.level);
            EXPECT_TRUE(event.breadcrumbs[0].timestamp.isUtc());
            EXPECT_FALSE(event.breadcrumbs[0].timestamp.isBefore(before));
        }
        if (c.kind == core::CrashEventKind::exception) {
            ASSERT_EQ(event.exceptions.size(), 1);
            EXPECT_EQ(event.exceptions[0].value, c.exception);
            EXPECT_EQ(event.exceptions[0].stackTrace, c.stackTraceSeen);
            EXPECT_EQ(event.extra, (Json {{"log_message", "Sync paused"}}));
        } else {
            EXPECT_TRUE(event.exceptions.isEmpty());
            EXPECT_TRUE(event.extra.empty());
        }
    }
    qInstallMessageHandler(previous);
    reporterConsoleLines = nullptr;
    // Logger's entries go only to the crash reporter.
    EXPECT_EQ(lines, QStringList());
}

TEST_F(SentryBlocObserverTest, RecordsEachTransitionAsABlocBreadcrumb)
{
    core::SentryBlocObserver observer;

    observer.onTransition({QStringLiteral("AuthBloc"), QStringLiteral("LoginRequested(email: a@b.c)"),
        QStringLiteral("AuthInitial"), QStringLiteral("AuthLoading")});

    const QList<core::Breadcrumb> trail = reporter->breadcrumbTrail();
    ASSERT_EQ(trail.size(), 1);
    EXPECT_EQ(trail[0].message, QStringLiteral("State Change: AuthBloc"));
    EXPECT_EQ(trail[0].category, QStringLiteral("bloc"));
    EXPECT_EQ(
        trail[0].data, (Json {{"event", "LoginRequested(email: a@b.c)"}, {"nextState", "AuthLoading"}}));
    EXPECT_TRUE(trail[0].timestamp.isUtc());
}
