// The transport's requests as they reach a server, and the Qt behaviours the transport relies on:
// keep-alive reuse, redirects left alone, time-outs while no byte moves, answers cut short, the
// backend's credentials on the wire once each.

#include "store/network_http_transport.h"

#include "store/backend_client.h"
#include "store/conditional_http_client.h"

#include "support/event_loop.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace std::chrono_literals;
using store::HttpRequest;
using store::HttpResponse;
using store::NetworkHttpTransport;

namespace {

// Keeps every request it reads (head and Content-Length body) and answers each through `answer`,
// by default with a small keep-alive answer.
class RawHttpServer {
public:
    using Answer = std::function<void(QTcpSocket *, const QByteArray &request)>;

    // An empty std::function tests false, which is how the default answer gets chosen. Client and
    // server share the test's thread, so the server only makes progress while an event loop runs.
    explicit RawHttpServer(Answer answer = {}) : m_answer(std::move(answer))
    {
        if (!m_answer)
            m_answer = [](QTcpSocket *socket, const QByteArray &) {
                socket->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n[]");
            };
        // Port 0 lets the system pick a free port, which url() reads back, so tests can run side
        // by side.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                // Each connection has its own buffer, because a request may arrive in pieces. The
                // lambda's shared pointer keeps it alive for as long as the socket's connection
                // exists.
                auto pending = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, pending] {
                    *pending += socket->readAll();
                    // One read can complete more than one request; the loop takes them off the
                    // buffer until only an unfinished rest remains.
                    while (takeRequest(socket, *pending)) { }
                });
            }
        });
    }

    QUrl url(const QString &pathAndQuery) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(pathAndQuery));
    }

    QList<QByteArray> requests;
    int connections = 0;

private:
    // Removes one complete request from the front of the buffer, records it and answers it. When
    // head or body is incomplete it returns false and leaves the buffer untouched for the next
    // read.
    bool takeRequest(QTcpSocket *socket, QByteArray &pending)
    {
        const qsizetype headEnd = pending.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        // Stays 0 without a Content-Length line, so a plain GET is complete once its head is.
        qsizetype length = 0;
        for (const QByteArray &line : pending.left(headEnd).split('\n')) {
            // 15 is the length of "content-length:". Splitting at the line feed leaves a carriage
            // return at the end, which trimmed() drops before the number is parsed.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With the head ending at 100 and a length of 7, the
        // request is complete at 111 bytes.
        if (pending.size() < headEnd + 4 + length)
            return false;
        const QByteArray request = pending.left(headEnd + 4 + length);
        pending.remove(0, request.size());
        // Recorded before the answer is written, so a client that has its answer can rely on
        // finding the request in the list.
        requests.append(request);
        m_answer(socket, request);
        return true;
    }

    QTcpServer m_server;
    Answer m_answer;
};

// The request as the transport sent it before bodyless requests went out without an upload device:
// every body, the empty one too, in a buffer.
QByteArray sentThroughBufferedBody(const HttpRequest &request, RawHttpServer &server)
{
    // A manager of its own keeps this request's connection apart from the transport's. The
    // headers, time-out and redirect policy are set by hand, and the body goes through the
    // QByteArray overload.
    QNetworkAccessManager manager;
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name.toLatin1(), value.toUtf8());
    networkRequest.setTransferTimeout(5000);
    networkRequest.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = manager.sendCustomRequest(networkRequest, request.method.toLatin1(), request.body);
    // The reply has to finish before it is deleted, and waiting here also lets the server on this
    // thread do its part.
    waitUntil([reply] { return reply->isFinished(); });
    delete reply;
    // value() returns an empty array for an index outside the list, so a request that didn't
    // arrive shows up as an empty result in the caller's check.
    return server.requests.value(server.requests.size() - 1);
}

TEST(NetworkHttpTransport, RequestsReachTheServerByteForByteAsWithABufferedBody)
{
    struct Case {
        const char *name;
        const char *method;
        store::HttpHeaders headers;
        QByteArray body;
    };
    const store::HttpHeaders credentials {{QStringLiteral("Accept"), QStringLiteral("application/json")},
        {QStringLiteral("apikey"), QStringLiteral("public-key")},
        {QStringLiteral("Authorization"), QStringLiteral("Bearer a.b.c")}};
    // This length contradicts the empty body. If it reached the server as it stands, takeRequest()
    // would wait for seven bytes that don't come and the case would end without status 200.
    store::HttpHeaders withLength = credentials;
    withLength.emplace_back(QStringLiteral("Content-Length"), QStringLiteral("7"));
    withLength.emplace_back(QStringLiteral("Prefer"), QStringLiteral("count=exact"));
    store::HttpHeaders withBody = credentials;
    withBody.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    // Characters outside ASCII show which encoding header values get; the reference request sends
    // them as UTF-8.
    withBody.emplace_back(QStringLiteral("X-Note"), QStringLiteral("Grüße"));
    const Case cases[] = {
        {"read", "GET", credentials, {}},
        {"bare read", "GET", {}, {}},
        {"delete", "DELETE", credentials, {}},
        {"post without body", "POST", credentials, {}},
        {"caller's length on an empty body", "GET", withLength, {}},
        {"upsert", "POST", withBody, "[{\"a\":\"é\"}]"},
        {"update", "PATCH", withBody, "{\"a\":1}"},
    };
    // Both ways of sending use one server, because a second one would have another port and the
    // Host headers would differ.
    RawHttpServer server;
    NetworkHttpTransport transport(5s);
    for (const Case &c : cases) {
        HttpRequest request;
        request.method = QString::fromLatin1(c.method);
        // The escapes %22 and %20 must arrive as written; decoding or escaping them a second time
        // would change the filter.
        request.url = server.url(
            QStringLiteral("/rest/v1/properties?select=property_id&property_id=in.(a,%22b%20c%22)"));
        request.headers = c.headers;
        request.body = c.body;

        const QByteArray before = sentThroughBufferedBody(request, server);
        const HttpResponse response = runTask(transport.send(request));
        const QByteArray now = server.requests.value(server.requests.size() - 1);

        EXPECT_EQ(response.status, 200) << c.name;
        EXPECT_EQ(response.body, QByteArray("[]")) << c.name;
        // Guards the comparison below, which would also succeed if neither request had arrived.
        EXPECT_FALSE(before.isEmpty()) << c.name;
        EXPECT_EQ(now.toStdString(), before.toStdString()) << c.name;
    }
}

// Even turns read and odd turns post, so the connection has to be reused after a request with a
// body as well as after one without. Each request ends before the next starts, so nothing calls
// for a second connection.
TEST(NetworkHttpTransport, SequentialRequestsShareOneKeepAliveConnection)
{
    RawHttpServer server;
    NetworkHttpTransport transport(5s);
    HttpRequest read;
    read.method = QStringLiteral("GET");
    read.url = server.url(QStringLiteral("/rest/v1/tenants?select=tenant_id"));
    HttpRequest upsert = read;
    upsert.method = QStringLiteral("POST");
    upsert.body = "[{\"tenant_id\":\"t\"}]";

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(runTask(transport.send(i % 2 ? upsert : read)).status, 200);

    EXPECT_EQ(server.requests.size(), 6);
    EXPECT_EQ(server.connections, 1);
}

// The caller gets the 302 with its Location header. Following it would mean a second request,
// possibly with the Authorization header on board, so both the request count and the recorded text
// are checked.
TEST(NetworkHttpTransport, ARedirectIsReturnedNotFollowed)
{
    RawHttpServer server([](QTcpSocket *socket, const QByteArray &) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n");
    });
    NetworkHttpTransport transport(5s);
    for (const char *method : {"GET", "POST"}) {
        HttpRequest request;
        request.method = QString::fromLatin1(method);
        request.url = server.url(QStringLiteral("/rest/v1/properties"));
        request.headers = {{QStringLiteral("Authorization"), QStringLiteral("Bearer secret")}};
        if (request.method == QLatin1String("POST"))
            request.body = "[]";
        const qsizetype before = server.requests.size();

        const HttpResponse response = runTask(transport.send(request));

        EXPECT_EQ(response.status, 302) << method;
        EXPECT_EQ(response.header(QStringLiteral("location")), QStringLiteral("/elsewhere")) << method;
        EXPECT_EQ(server.requests.size(), before + 1) << method;
    }
    for (const QByteArray &request : server.requests)
        EXPECT_FALSE(request.contains("/elsewhere"));
}

// Answers with the head and then one body byte every `step`, `bytes` in all; or, with `stallAfterHead`,
// never more than the head.
struct TrickleAnswer {
    // Also the announced Content-Length, so a stalled answer with 5 here promises five bytes and
    // delivers none.
    int bytes = 0;
    std::chrono::milliseconds step {0};
    bool stallAfterHead = false;

    void operator()(QTcpSocket *socket, const QByteArray &) const
    {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(bytes) + "\r\n\r\n");
        if (stallAfterHead)
            return;
        // The socket owns the timer, so a client that hangs up early takes the timer along once
        // the socket is deleted.
        auto *timer = new QTimer(socket);
        // Shared because the lambda's captures are const: the pointer stays the same while the
        // count behind it goes down. It needs to start at 1 or more, as it is lowered before it is
        // compared with 0.
        auto left = std::make_shared<int>(bytes);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, left] {
            socket->write("x");
            // The timer is still emitting its own signal here, so deleting it directly would pull
            // it away under the running call.
            if (--*left == 0)
                timer->deleteLater();
        });
        timer->start(step);
    }
};

TEST(NetworkHttpTransport, TimesOutOnlyWhileNothingMoves)
{
    enum class Outcome { noAnswer, whole };
    struct Case {
        const char *name;
        const char *method;
        TrickleAnswer answer;
        // Replaces the answer with one that writes nothing, so such a case's TrickleAnswer isn't
        // used.
        bool silent;
        Outcome outcome;
    };
    // The time-out is 700 ms; the trickling answer takes about 1.5 s in steps of 100 ms.
    const Case cases[] = {
        {"silent server", "GET", {}, true, Outcome::noAnswer},
        {"silent server, with a body", "POST", {}, true, Outcome::noAnswer},
        // The head's status is no answer while its body never came.
        {"head, then nothing", "GET", {5, 100ms, true}, false, Outcome::noAnswer},
        {"slow answer that keeps moving", "GET", {15, 100ms, false}, false, Outcome::whole},
    };
    for (const Case &c : cases) {
        // Both branches are converted to Answer because a lambda and a TrickleAnswer have no
        // common type for the conditional.
        RawHttpServer server(c.silent ? RawHttpServer::Answer([](QTcpSocket *, const QByteArray &) {})
                                      : RawHttpServer::Answer(c.answer));
        // Each byte comes well within 700 ms of the last, yet the whole answer takes about twice
        // that. A limit on the total time would fail the last case; a limit on silence doesn't.
        NetworkHttpTransport transport(700ms);
        HttpRequest request;
        request.method = QString::fromLatin1(c.method);
        request.url = server.url(QStringLiteral("/rest/v1/tenants"));
        if (request.method == QLatin1String("POST"))
            request.body = "[{\"a\":1}]";

        const HttpResponse response = runTask(transport.send(request));

        switch (c.outcome) {
        case Outcome::noAnswer:
            EXPECT_EQ(response.status, 0) << c.name;
            EXPECT_EQ(response.errorText, QStringLiteral("Request timed out")) << c.name;
            break;
        case Outcome::whole:
            EXPECT_EQ(response.status, 200) << c.name;
            EXPECT_EQ(response.body, QByteArray(c.answer.bytes, 'x')) << c.name;
            EXPECT_EQ(response.errorText, QString()) << c.name;
            break;
        }
    }
}

// An answer that stops short of its end fails, whatever status its head gave, so a caller never
// takes part of a body for the whole.
TEST(NetworkHttpTransport, AnAnswerCutShortIsNoAnswer)
{
    // Every case begins with a valid 200 head, so the status alone would make the answer look
    // good.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    struct Case {
        const char *name;
        QByteArray answer;
        bool thenClose;
        // Empty where any reason will do.
        QString errorText;
    };
    // Content-Length promises 20 bytes and at most 7 come. The first chunked form is one complete
    // chunk of 5 bytes without the closing zero chunk; in the last case the size 10 is
    // hexadecimal, so 16 bytes are due and 7 arrive.
    const Case cases[] = {
        {"silent within the body", head + "Content-Length: 20\r\n\r\n[{\"id\":", false,
            QStringLiteral("Request timed out")},
        {"silent within a chunked body", head + "Transfer-Encoding: chunked\r\n\r\n5\r\n[{\"id\r\n", false,
            QStringLiteral("Request timed out")},
        {"closed after the head", head + "Content-Length: 20\r\n\r\n", true, QString()},
        {"closed within the body", head + "Content-Length: 20\r\n\r\n[{\"id\":", true, QString()},
        {"closed within a chunked body", head + "Transfer-Encoding: chunked\r\n\r\n5\r\n[{\"id\r\n", true,
            QString()},
        {"closed within a chunk", head + "Transfer-Encoding: chunked\r\n\r\n10\r\n[{\"id\":", true,
            QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server([&c](QTcpSocket *socket, const QByteArray &) {
            socket->write(c.answer);
            // disconnectFromHost() first sends what is still waiting to be written, so the partial
            // answer does go out before the close.
            if (c.thenClose)
                socket->disconnectFromHost();
        });
        NetworkHttpTransport transport(300ms);
        HttpRequest request;
        request.method = QStringLiteral("GET");
        request.url = server.url(QStringLiteral("/rest/v1/properties?select=*"));

        const HttpResponse response = runTask(transport.send(request));

        EXPECT_EQ(response.status, 0) << response.body.toStdString();
        // The bytes that did arrive are dropped too, leaving nothing a caller could parse by
        // mistake.
        EXPECT_EQ(response.body, QByteArray());
        if (c.errorText.isEmpty())
            EXPECT_FALSE(response.errorText.isEmpty());
        else
            EXPECT_EQ(response.errorText, c.errorText);
    }
}

// A chunked answer that ends with its last chunk is whole, even when the close comes in the same
// write: the check for a cut body must not refuse it.
TEST(NetworkHttpTransport, AWholeChunkedAnswerIsTheAnswer)
{
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                            "Transfer-Encoding: chunked\r\n\r\n";
    const QByteArray body = "[{\"id\":\"p1\"},{\"id\":\"p2\"}]";
    // Chunk sizes are hexadecimal. The body has 25 bytes: the first chunk takes 7 and the second
    // the other 18, written as 12. The zero-size chunk and the blank line mark the end.
    const QByteArray chunks = "7\r\n" + body.left(7) + "\r\n" + QByteArray::number(body.size() - 7, 16)
        + "\r\n" + body.mid(7) + "\r\n0\r\n\r\n";
    // Kept open, the transport must see the end from the last chunk alone; closed at once, it must
    // not take the disconnect for a cut.
    for (const bool thenClose : {false, true}) {
        SCOPED_TRACE(thenClose ? "then closed" : "kept open");
        RawHttpServer server([&](QTcpSocket *socket, const QByteArray &) {
            socket->write(head + chunks);
            if (thenClose)
                socket->disconnectFromHost();
        });
        NetworkHttpTransport transport(2000ms);
        HttpRequest request;
        request.method = QStringLiteral("GET");
        request.url = server.url(QStringLiteral("/rest/v1/properties?select=*"));

        const HttpResponse response = runTask(transport.send(request));

        EXPECT_EQ(response.status, 200) << response.errorText.toStdString();
        EXPECT_EQ(response.body, body);
    }
}

// Returns the same token on every call, so the expected Authorization value is known in advance.
class FixedSession final : public store::SessionTokenSource {
public:
    std::optional<QString> accessToken() const override { return QStringLiteral("session-token"); }
};

// Keeps what the layer above hands on.
class RecordingLayer final : public store::HttpTransport {
public:
    // Keeps only a reference, so the next layer must outlive this one.
    explicit RecordingLayer(store::HttpTransport &next) : m_next(next) { }
    // The request is taken by value, which keeps it in the coroutine's frame while the send is
    // suspended. The copy for the record is made before the original is moved on.
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        received.push_back(request);
        co_return co_await m_next.send(std::move(request));
    }
    std::vector<HttpRequest> received;

private:
    store::HttpTransport &m_next;
};

// The values of a raw request's header lines with the name, in any case.
QList<QByteArray> headerValues(const QByteArray &request, const QByteArray &name)
{
    QList<QByteArray> values;
    for (const QByteArray &line : request.left(request.indexOf("\r\n\r\n")).split('\n')) {
        if (line.toLower().startsWith(name.toLower() + ':'))
            values.append(line.mid(name.size() + 1).trimmed());
    }
    return values;
}

// The sync's client on the store's conditional client: the conditional client alone sets the
// credentials, and each reaches the server once, also for a queued request that carries stale ones.
TEST(NetworkHttpTransport, TheStoreClientsCredentialsGoOutOnceEach)
{
    RawHttpServer server;
    auto network = std::make_shared<NetworkHttpTransport>(5s);
    store::ConditionalHttpClient conditional(
        network, std::make_shared<FixedSession>(), QStringLiteral("public-key"));
    conditional.enableSyncMode();
    // Sits between the two clients: a request goes from the store client through here to the
    // conditional client, then to the network. What it records is therefore the request before
    // credentials are added.
    RecordingLayer recording(conditional);
    // The settings hold the public key as well, so this client could have set an apikey header
    // itself; the checks below require that it doesn't.
    store::BackendClient storeClient(recording,
        store::BackendSettings {server.url(QString()).toString(), QStringLiteral("public-key"), 5s, true});

    (void)runTask(
        storeClient.from(QStringLiteral("properties")).select(QStringLiteral("property_id")).fetch());
    HttpRequest queued;
    queued.method = QStringLiteral("POST");
    queued.url = server.url(QStringLiteral("/rest/v1/properties?property_id=eq.p-1"));
    // The same header appears twice in different case, plus an outdated token. Header names ignore
    // case, so all three must give way to the current values.
    queued.headers = {{QStringLiteral("apikey"), QStringLiteral("old-key")},
        {QStringLiteral("APIKEY"), QStringLiteral("older-key")},
        {QStringLiteral("authorization"), QStringLiteral("Bearer stale")}};
    queued.body = "{}";
    (void)runTask(conditional.send(queued));

    // One here but two at the server, because the queued request was handed straight to the
    // conditional client.
    ASSERT_EQ(recording.received.size(), 1u);
    EXPECT_EQ(recording.received.front().header(QStringLiteral("apikey")), std::nullopt);
    EXPECT_EQ(recording.received.front().header(QStringLiteral("Authorization")), std::nullopt);
    ASSERT_EQ(server.requests.size(), 2);
    for (const QByteArray &request : server.requests) {
        EXPECT_EQ(headerValues(request, "apikey"), QList<QByteArray> {"public-key"}) << request.toStdString();
        EXPECT_EQ(headerValues(request, "authorization"), QList<QByteArray> {"Bearer session-token"})
            << request.toStdString();
    }
}

TEST(NetworkHttpTransport, ARefusedConnectionIsNoAnswer)
{
    // Listening on a free port and closing again yields a port number on which nothing answers, so
    // the connection is refused at once.
    quint16 port = 0;
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost, 0);
        port = closed.serverPort();
    }
    NetworkHttpTransport transport(5s);
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.url = QUrl(QStringLiteral("http://127.0.0.1:%1/rest/v1/tenants").arg(port));

    const HttpResponse response = runTask(transport.send(request));

    EXPECT_EQ(response.status, 0);
    EXPECT_FALSE(response.errorText.isEmpty());
    // A refusal has to be told apart from silence, though both give status 0.
    EXPECT_NE(response.errorText, QStringLiteral("Request timed out"));
}

} // namespace
