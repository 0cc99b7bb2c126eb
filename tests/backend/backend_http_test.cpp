/*
 * Tests the HTTP layer at the level of bytes: size limits, framing, time-outs, kept connections,
 * streamed uploads and the hand-over to WebSocket. RawClient writes a request exactly as given and
 * splits what comes back into answers; the fixture restarts the backend with small limits and
 * builds request heads for a signed-in user. Client and server share one thread, so the waits here
 * go through waitUntil, which runs the event loop for both. The last test needs no server and
 * compares the target decoder with QUrl.
 */
#include "backend_client.h"
#include "http_connection.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <functional>

using backend::Json;

namespace {

// Runs the event loop (the server lives on this thread) until the condition holds or time runs out.
bool waitUntil(const std::function<bool()> &condition, int milliseconds = 5000)
{
    // The condition is tested before the deadline, so one that already holds succeeds at once.
    // Blocking the thread instead would keep the server from handling its events.
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

struct RawAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// A client that writes bytes exactly as given and reads the answers as they come.
class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_received += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }

    void send(const QByteArray &bytes)
    {
        m_socket.write(bytes);
        m_socket.flush();
    }

    // Sends `size` bytes of a repeating pattern without holding them all; false when the server closed.
    bool sendPattern(qint64 size, QCryptographicHash *hash = nullptr)
    {
        QByteArray piece(256 * 1024, 0);
        // 7 and 26 share no factor, so the pattern runs through all letters before it repeats: a,
        // h, o, v, c and so on.
        for (int i = 0; i < piece.size(); ++i)
            piece[i] = char('a' + (i * 7) % 26);
        for (qint64 sent = 0; sent < size;) {
            // Waits while 1 MiB or more is queued, so the client holds at most 1 MiB and one
            // piece. The waiting also lets the server on this thread read what was sent.
            if (!waitUntil([this] { return m_closed || m_socket.bytesToWrite() < 1024 * 1024; }, 10000)
                || m_closed)
                return false;
            // The last piece is cut to what is left of size: 48 MiB take exactly 192 full pieces,
            // and one byte more would add a piece of one byte.
            const QByteArray part = piece.left(int(std::min<qint64>(piece.size(), size - sent)));
            if (hash)
                hash->addData(part);
            m_socket.write(part);
            sent += part.size();
        }
        return waitUntil([this] { return m_closed || m_socket.bytesToWrite() == 0; }, 10000);
    }

    // The complete answers received so far.
    std::vector<RawAnswer> answers() const
    {
        std::vector<RawAnswer> result;
        qsizetype at = 0;
        while (true) {
            // A blank line ends the headers; without one the last answer is still on its way and
            // is left for a later call.
            const qsizetype end = m_received.indexOf("\r\n\r\n", at);
            if (end < 0)
                break;
            RawAnswer answer;
            answer.head = m_received.mid(at, end - at);
            // The code follows HTTP/1.1 and a space, nine characters: HTTP/1.1 413 gives 413.
            answer.status = answer.head.mid(9, 3).toInt();
            qint64 length = 0;
            for (const QByteArray &line : answer.head.split('\n')) {
                // The field name with its colon has 15 characters, and the rest is the number.
                // Without the field the body counts as empty, so a 204 is complete with its
                // headers.
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // 100 Continue never has a body; it counts as an answer of its own, with the real one
            // after it.
            if (answer.status == 100)
                length = 0;
            if (end + 4 + length > m_received.size())
                break;
            answer.body = m_received.mid(end + 4, length);
            at = end + 4 + length;
            result.push_back(answer);
        }
        return result;
    }

    bool waitForAnswers(size_t count, int milliseconds = 5000)
    {
        return waitUntil([&] { return answers().size() >= count; }, milliseconds);
    }
    bool waitForClose(int milliseconds = 5000)
    {
        return waitUntil([this] { return m_closed; }, milliseconds);
    }
    bool closed() const { return m_closed; }

private:
    QTcpSocket m_socket;
    QByteArray m_received;
    bool m_closed = false;
};

class BackendHttp : public BackendTest {
protected:
    backend::BackendOptions options() const
    {
        backend::BackendOptions options = testOptions();
        // Low limits and short time-outs let the tests reach them quickly. Uploads have a limit of
        // their own, 64 MiB against 4000 bytes for other bodies.
        options.http.maxBodyBytes = 4000;
        options.http.maxUploadBytes = 64 * 1024 * 1024;
        options.http.headerTimeoutMs = 400;
        options.http.bodyIdleTimeoutMs = 400;
        return options;
    }

    void SetUp() override
    {
        BackendTest::SetUp();
        // The first server is destroyed before the second is built, as an assignment alone would
        // have both alive at once. The sign-up comes last so that it goes to the new server.
        m_server.reset();
        m_server = std::make_unique<backend::BackendServer>(options());
        ASSERT_TRUE(m_server->start());
        m_user = signUp("http@example.com");
    }

    QByteArray head(const QByteArray &method, const QByteArray &path, const QByteArray &extra = {}) const
    {
        // The extra text has to be whole lines, each ended by CRLF; the blank line added after it
        // ends the headers, and a body may follow.
        return method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: test-public-key\r\n"
            + "Authorization: Bearer " + QByteArray::fromStdString(m_user.accessToken) + "\r\n" + extra
            + "\r\n";
    }

    QStringList spooled() const
    {
        // Hidden files are listed too, so that no leftover of an upload is missed. A folder that
        // does not exist gives an empty list.
        return QDir(m_folder.filePath("storage/.incoming")).entryList(QDir::Files | QDir::Hidden);
    }

    Session m_user;
};

TEST_F(BackendHttp, OversizedBodiesAreRefusedFromTheirLengthAlone)
{
    struct Case {
        const char *name;
        QByteArray method;
        QByteArray path;
        qint64 length;
        const char *field;
        const char *message;
    };
    // 4001 is one byte above the limit, 2^40 does not fit in 32 bits, and the upload is one byte
    // above its own limit, with its message in another field.
    const std::vector<Case> cases = {
        {"REST insert", "POST", "/rest/v1/properties", 4001, "message", "Request size limit exceeded"},
        {"REST update", "PATCH", "/rest/v1/properties?property_id=eq.p1", qint64(1) << 40, "message",
            "Request size limit exceeded"},
        {"sign-up", "POST", "/auth/v1/signup", 100000000, "message", "Request size limit exceeded"},
        {"function", "POST", "/functions/v1/anything", 5000, "message", "Request size limit exceeded"},
        {"upload", "POST", "/storage/v1/object/property-files/u1/big.bin", 64 * 1024 * 1024 + 1, "error",
            "Payload too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(m_server->port());
        // Only the headers are sent: the answer must not wait for the body.
        client.send(head(c.method, c.path, "Content-Length: " + QByteArray::number(c.length) + "\r\n"));
        ASSERT_TRUE(client.waitForAnswers(1));
        const RawAnswer answer = client.answers().front();
        EXPECT_EQ(answer.status, 413);
        // The body was announced but not read, so the connection cannot be used again: what
        // followed would be taken for a request.
        EXPECT_NE(answer.head.indexOf("Connection: close"), -1);
        EXPECT_EQ(Json::parse(answer.body.toStdString()).value(c.field, ""), c.message);
        EXPECT_TRUE(client.waitForClose());
    }
    EXPECT_TRUE(spooled().isEmpty());
    // At the limit the body is read and handled as usual.
    const Json row = {{"property_id", "p-at-limit"}, {"property_name", std::string(3900, 'x')}};
    // Written compactly the row is 3947 bytes, within the 4000.
    EXPECT_EQ(upsert(m_user, "properties", row).status, 201);
}

TEST_F(BackendHttp, ClientsAskingToContinueGetTheAnswerFirst)
{
    RawClient refused(m_server->port());
    // 9000 bytes are over the limit, so the answer is 413 in place of 100.
    refused.send(head("POST", "/rest/v1/properties", "Content-Length: 9000\r\nExpect: 100-continue\r\n"));
    ASSERT_TRUE(refused.waitForAnswers(1));
    EXPECT_EQ(refused.answers().front().status, 413);

    const QByteArray body = R"({"property_id":"p-continued"})";
    RawClient accepted(m_server->port());
    accepted.send(head("POST", "/rest/v1/properties",
        "Content-Type: application/json\r\nExpect: 100-continue\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n"));
    ASSERT_TRUE(accepted.waitForAnswers(1));
    EXPECT_EQ(accepted.answers().front().status, 100);
    accepted.send(body);
    ASSERT_TRUE(accepted.waitForAnswers(2));
    EXPECT_EQ(accepted.answers()[1].status, 201);
}

TEST_F(BackendHttp, ChunkedBodiesAreCountedAsTheyArrive)
{
    const QByteArray chunked = "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n";
    RawClient within(m_server->port());
    within.send(head("POST", "/rest/v1/properties", chunked));
    // Sizes are hexadecimal: 5 bytes, then 16 for 22 bytes, then 0 for the end. The extension
    // after the semicolon and the trailer field must be skipped, and a chunk may end in the middle
    // of a name.
    within.send("5\r\n{\"pro\r\n16;ext=1\r\nperty_id\":\"p-chunked\"}\r\n0\r\nX-Trailer: t\r\n\r\n");
    ASSERT_TRUE(within.waitForAnswers(1));
    EXPECT_EQ(within.answers().front().status, 201) << within.answers().front().body.toStdString();
    EXPECT_EQ(select(m_user, "properties?property_id=eq.p-chunked").json.size(), 1u);

    RawClient over(m_server->port());
    over.send(head("POST", "/rest/v1/properties", chunked));
    // 7d0 is 2000, so two chunks reach the limit of 4000 exactly and are still within it.
    const QByteArray chunk = "7d0\r\n" + QByteArray(2000, ' ') + "\r\n";
    over.send(chunk + chunk);
    // The third chunk would pass the limit: refused from its size line.
    over.send("7d0\r\n");
    ASSERT_TRUE(over.waitForAnswers(1));
    EXPECT_EQ(over.answers().front().status, 413);
    EXPECT_TRUE(over.waitForClose());

    RawClient huge(m_server->port());
    huge.send(head("POST", "/rest/v1/properties", chunked) + "fffffffffffffff\r\n");
    ASSERT_TRUE(huge.waitForAnswers(1));
    EXPECT_EQ(huge.answers().front().status, 413);
}

TEST_F(BackendHttp, MalformedFramingIsRefused)
{
    const QByteArray key = "apikey: test-public-key\r\n";
    // The first three requests carry no key, yet must be answered for their form and not with 401.
    // Two lengths, or a length beside chunked coding, leave the end of the body open to two
    // readings; an unsupported coding gives 501 and another major version 505.
    const std::vector<std::pair<QByteArray, int>> cases = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET /rest/v1/ads HTTP/2.0\r\n\r\n", 505},
        {"GET rest/v1/ads HTTP/1.1\r\n\r\n", 400},
        {"GET /rest/v1/ads HTTP/1.1\r\n" + key + "Bad Header: x\r\n\r\n", 400},
        {"GET /rest/v1/ads HTTP/1.1\r\n" + key + " folded\r\n\r\n", 400},
        {"POST /rest/v1/ads HTTP/1.1\r\n" + key + "Content-Length: 12a\r\n\r\n", 400},
        {"POST /rest/v1/ads HTTP/1.1\r\n" + key + "Content-Length: -1\r\n\r\n", 400},
        {"POST /rest/v1/ads HTTP/1.1\r\n" + key + "Content-Length: 3\r\nContent-Length: 4\r\n\r\n", 400},
        {"POST /rest/v1/ads HTTP/1.1\r\n" + key + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
            400},
        {"POST /rest/v1/ads HTTP/1.1\r\n" + key + "Transfer-Encoding: gzip\r\n\r\n", 501},
        {"POST /rest/v1/ads HTTP/1.1\r\n" + key + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
    };
    for (const auto &[request, status] : cases) {
        SCOPED_TRACE(request.toStdString());
        RawClient client(m_server->port());
        client.send(request);
        ASSERT_TRUE(client.waitForAnswers(1));
        EXPECT_EQ(client.answers().front().status, status);
        // After broken framing the server cannot tell where the next request starts, so every case
        // ends in a close.
        EXPECT_TRUE(client.waitForClose());
    }
}

TEST_F(BackendHttp, HeaderFloodsAreBounded)
{
    struct Case {
        const char *name;
        QByteArray headers;
    };
    QByteArray manyLines;
    for (int i = 0; i < 150; ++i)
        manyLines += "X-Filler-" + QByteArray::number(i) + ": x\r\n";
    QByteArray manyBytes;
    for (int i = 0; i < 90; ++i)
        manyBytes += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(1000, 'x') + "\r\n";
    // The first case has 150 short lines, the second only 90 but of about 1000 bytes each. None of
    // the four ends with a blank line, so the refusal has to come while the headers are still
    // arriving.
    const std::vector<Case> cases = {
        {"too many lines", manyLines},
        {"too many bytes", manyBytes},
        {"one long line", "X-Long: " + QByteArray(20000, 'x') + "\r\n"},
        {"a line without end", QByteArray(100000, 'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(m_server->port());
        client.send("GET /rest/v1/ads HTTP/1.1\r\n" + c.headers);
        ASSERT_TRUE(client.waitForAnswers(1));
        EXPECT_EQ(client.answers().front().status, 431);
        EXPECT_TRUE(client.waitForClose());
        EXPECT_LT(m_server->largestRequestInMemory(), 256 * 1024);
    }
    // Headers sent a byte at a time get as long as the header time-out, not as long as they take.
    RawClient slow(m_server->port());
    QElapsedTimer elapsed;
    elapsed.start();
    slow.send("GET /rest/v1/ads HTTP/1.1\r\n");
    // A byte every 50 ms would keep renewing an idle time-out; the 400 ms limit runs over the
    // headers as a whole, so the close must come well before 2000 ms.
    while (!slow.closed() && elapsed.elapsed() < 5000) {
        slow.send("X");
        // A condition that never holds makes this a 50 ms pause that keeps the event loop running.
        waitUntil([] { return false; }, 50);
    }
    EXPECT_TRUE(slow.closed());
    EXPECT_LT(elapsed.elapsed(), 2000);
    ASSERT_EQ(slow.answers().size(), 1u);
    EXPECT_EQ(slow.answers().front().status, 408);

    // A body that stops coming is cut off as well.
    RawClient stalled(m_server->port());
    // 5 of 100 announced bytes arrive, then nothing, until the 400 ms for an idle body run out.
    stalled.send(head("POST", "/rest/v1/properties", "Content-Length: 100\r\n") + "{\"a\":");
    ASSERT_TRUE(stalled.waitForAnswers(1, 3000));
    EXPECT_EQ(stalled.answers().front().status, 408);
}

TEST_F(BackendHttp, ConnectionsAreKeptAliveAndAnswerInOrder)
{
    RawClient client(m_server->port());
    const QByteArray body = R"({"property_id":"p-pipelined"})";
    // Three requests in one write: each is answered, in order, on the same connection.
    client.send(
        head("POST", "/rest/v1/properties",
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n")
        + body + head("GET", "/rest/v1/properties?select=property_id")
        + head("DELETE", "/rest/v1/properties?property_id=eq.p-pipelined"));
    // The order shows in the contents: the GET sees the row that the POST before it stored, and
    // the DELETE has not yet taken it away.
    ASSERT_TRUE(client.waitForAnswers(3));
    const auto answers = client.answers();
    EXPECT_EQ(answers[0].status, 201);
    EXPECT_EQ(answers[1].status, 200);
    EXPECT_EQ(Json::parse(answers[1].body.toStdString()), Json::parse(R"([{"property_id":"p-pipelined"}])"));
    EXPECT_EQ(answers[2].status, 204);
    EXPECT_FALSE(client.closed());
    // HTTP/1.1 persists without saying so; HTTP/1.0 hears that its connection is kept.
    EXPECT_EQ(answers[0].head.indexOf("Connection:"), -1);
    // HTTP/1.0 closes by default, so keeping it open takes the header and must be confirmed; the
    // second request proves the connection is still in use.
    RawClient older(m_server->port());
    older.send("GET /rest/v1/ads HTTP/1.0\r\napikey: test-public-key\r\nConnection: keep-alive\r\n\r\n"
        + head("GET", "/rest/v1/ads"));
    ASSERT_TRUE(older.waitForAnswers(2));
    EXPECT_NE(older.answers()[0].head.indexOf("Connection: keep-alive"), -1);
    EXPECT_EQ(older.answers()[1].status, 200);
    EXPECT_FALSE(older.closed());

    RawClient closing(m_server->port());
    closing.send("GET /rest/v1/ads HTTP/1.0\r\napikey: test-public-key\r\n\r\n");
    ASSERT_TRUE(closing.waitForAnswers(1));
    EXPECT_EQ(closing.answers().front().status, 200);
    EXPECT_TRUE(closing.waitForClose());
}

TEST_F(BackendHttp, UploadsAreStreamedToDisk)
{
    const qint64 size = 48 * 1024 * 1024;
    QCryptographicHash sent(QCryptographicHash::Sha256);
    RawClient client(m_server->port());
    client.send(head("POST", "/storage/v1/object/property-files/u1/big.bin",
        "Content-Type: application/octet-stream\r\nContent-Length: " + QByteArray::number(size) + "\r\n"));
    ASSERT_TRUE(client.sendPattern(size, &sent));
    ASSERT_TRUE(client.waitForAnswers(1, 20000));
    EXPECT_EQ(client.answers().front().status, 200) << client.answers().front().body.toStdString();
    // The server never held more than a socket buffer or two of it.
    EXPECT_LT(m_server->largestRequestInMemory(), 512 * 1024);

    QFile stored(m_folder.filePath("storage/property-files/u1/big.bin"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.size(), size);
    QCryptographicHash kept(QCryptographicHash::Sha256);
    kept.addData(&stored);
    EXPECT_EQ(kept.result(), sent.result());
    EXPECT_TRUE(spooled().isEmpty());

    // A chunked upload goes the same way; a refused one leaves nothing behind.
    RawClient chunked(m_server->port());
    chunked.send(head("POST", "/storage/v1/object/property-files/u1/small.bin",
                     "Content-Type: text/plain\r\nTransfer-Encoding: chunked\r\n")
        + "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
    ASSERT_TRUE(chunked.waitForAnswers(1));
    EXPECT_EQ(chunked.answers().front().status, 200);
    EXPECT_EQ(
        send("GET", "/storage/v1/object/property-files/u1/small.bin", QByteArray(), {bearer(m_user)}).raw,
        QByteArray("abcde"));
    // The name is taken by the chunked upload before it: this one is refused with 400, and the
    // first content has to remain.
    RawClient duplicate(m_server->port());
    duplicate.send(
        head("POST", "/storage/v1/object/property-files/u1/small.bin", "Content-Length: 3\r\n") + "xyz");
    ASSERT_TRUE(duplicate.waitForAnswers(1));
    EXPECT_EQ(duplicate.answers().front().status, 400);
    EXPECT_TRUE(spooled().isEmpty());
    EXPECT_EQ(
        send("GET", "/storage/v1/object/property-files/u1/small.bin", QByteArray(), {bearer(m_user)}).raw,
        QByteArray("abcde"));
}

TEST_F(BackendHttp, WebSocketUpgradesAreHandedOver)
{
    // The upgraded socket reaches the realtime endpoint, which answers a heartbeat.
    QWebSocket client;
    QStringList received;
    QObject::connect(
        &client, &QWebSocket::textMessageReceived, [&](const QString &message) { received << message; });
    // The handlers are connected before open, so neither the connected signal nor an early message
    // can be missed.
    QObject::connect(&client, &QWebSocket::connected,
        [&] { client.sendTextMessage(R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"1"})"); });
    client.open(
        QUrl(QStringLiteral("ws://127.0.0.1:%1/realtime/v1/websocket?apikey=test-public-key&vsn=1.0.0")
                 .arg(m_server->port())));
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_TRUE(received.front().contains("phx_reply")) << received.front().toStdString();
    EXPECT_EQ(m_server->realtime().connectionCount(), 1);
    // Plain requests keep working beside it.
    EXPECT_EQ(send("GET", "/rest/v1/ads").status, 200);
    client.close();
}

TEST(BackendHttpTarget, TargetsDecodeAsQUrlDecodesThem)
{
    // The reading QUrl and QUrlQuery give in tolerant mode, fully decoded.
    const auto expected = [](const QByteArray &target) {
        const QUrl url = QUrl::fromEncoded(target, QUrl::TolerantMode);
        backend::HttpRequest request;
        request.path = url.path(QUrl::FullyDecoded);
        for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
            request.query.append({key, value});
        return request;
    };
    // The query is split before it is decoded: x=1%26y%3D2 is one item with the value 1&y=2, and a
    // name given twice stays twice. A fragment is no part of the query, so n=1#part gives 1.
    const QList<QByteArray> targets = {
        "/rest/v1/tenants",
        "/rest/v1/tenants?select=tenant_id,updated_at&tenant_id=in.(t-1,t-2,%22a%2Cb%22)",
        "/rest/v1/tenants?tenant_id=in.%28t-1%2Ct-2%29&apikey=key",
        "/rest/v1/a%2Fb%20c?x=1%26y%3D2&x=3",
        "/rest/v1/t?name=a+b&e=a=b=c&q=?x",
        "/rest/v1/t?n=%7e%7E%25%25zz",
        "/rest/v1/t?n=%zz&m=%4",
        "/rest/v1/t?n=%C3%A9&m=\xc3\xa9",
        "/rest/v1/t?n=%00&m=%0A",
        "/rest/v1/t?n=1&&m=2",
        "/rest/v1/t?n&m=",
        "/rest/v1/t?=1",
        "/rest/v1/t?",
        "/rest/v1/t?n=1#part",
        "/rest/v1/t?n=\"<>\\^`{|}[]",
        "/rest/v1/%5B%5D?%5B=%5D",
        "//host/rest/v1/t?n=1",
        "/./rest/../v1/t",
        "/rest/v1/t?n=%ff",
    };
    for (const QByteArray &target : targets) {
        SCOPED_TRACE(target.toStdString());
        backend::HttpRequest request;
        // An item left from earlier must be gone after decoding, or the sizes would differ below.
        request.query.append(QPair<QString, QString>("stale", "item"));
        backend::decodeTarget(target, request);
        const backend::HttpRequest reference = expected(target);
        EXPECT_EQ(request.path, reference.path);
        // QString compares null and empty as equal, so whether a string is null needs its own
        // check, here and for the values.
        EXPECT_EQ(request.path.isNull(), reference.path.isNull());
        // An ASSERT, as the loop below indexes both lists with one counter.
        ASSERT_EQ(request.query.size(), reference.query.size());
        for (qsizetype i = 0; i < request.query.size(); ++i) {
            EXPECT_EQ(request.query[i].first, reference.query[i].first);
            EXPECT_EQ(request.query[i].second, reference.query[i].second);
            EXPECT_EQ(request.query[i].second.isNull(), reference.query[i].second.isNull());
        }
    }
}

} // namespace
