#include "http_connection.h"

#include <QDir>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace backend {

namespace {

constexpr qint64 readPiece = 64 * 1024;
constexpr int lingerMs = 2000; // reading and dropping what a refused client still sends
constexpr qint64 lingerBytes = 4 * 1024 * 1024;
constexpr int maxChunkLineBytes = 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 406:
        return "Not Acceptable";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Status";
    }
}

QByteArray withoutLineEnd(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool isToken(const QByteArray &text)
{
    static const QByteArray punctuation = "!#$%&'*+-.^_`|~";
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || punctuation.contains(c);
    });
}

// A decimal Content-Length; none when it is not one (signs, spaces inside, or too many digits).
std::optional<qint64> contentLength(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return text.toLongLong();
}

std::optional<qint64> chunkSize(const QByteArray &line)
{
    const qsizetype extension = line.indexOf(';');
    const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
    if (digits.isEmpty() || digits.size() > 15)
        return std::nullopt;
    bool ok = false;
    const qint64 size = digits.toLongLong(&ok, 16);
    if (!ok || size < 0 || digits.startsWith('+') || digits.startsWith('-'))
        return std::nullopt;
    return size;
}

bool hasToken(const QByteArray &list, const QByteArray &token)
{
    for (const QByteArray &item : list.split(','))
        if (item.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The text with its escapes decoded, when it is printable ASCII and each escape is one of a printable
// ASCII byte; none otherwise (and when empty).
std::optional<QString> plainDecoded(QByteArrayView text)
{
    if (text.isEmpty())
        return std::nullopt;
    QString decoded(text.size(), Qt::Uninitialized);
    QChar *out = decoded.data();
    qsizetype length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
            const int low = high < 0 ? -1 : hexValue(text[i + 2]);
            if (low < 0)
                return std::nullopt;
            c = char(high * 16 + low);
            if (c < 0x20 || c > 0x7e)
                return std::nullopt;
            i += 2;
        } else if (c <= 0x20 || c > 0x7e || c == '#') {
            return std::nullopt;
        }
        out[length++] = QLatin1Char(c);
    }
    decoded.truncate(length);
    return decoded;
}

// The path and query items of the plain targets clients send (path from its own slash, every item
// `name=value` with both parts given), decoded as QUrl and QUrlQuery decode them; false for any other.
bool decodePlainTarget(QByteArrayView target, HttpRequest &request)
{
    if (!target.startsWith('/') || target.startsWith("//"))
        return false;
    const qsizetype question = target.indexOf('?');
    std::optional<QString> path = plainDecoded(question < 0 ? target : target.first(question));
    if (!path)
        return false;
    QList<QPair<QString, QString>> query;
    if (question >= 0) {
        const QByteArrayView items = target.sliced(question + 1);
        qsizetype start = 0;
        for (;;) {
            const qsizetype ampersand = items.indexOf('&', start);
            const QByteArrayView item
                = items.sliced(start, (ampersand < 0 ? items.size() : ampersand) - start);
            const qsizetype equals = item.indexOf('=');
            if (equals <= 0)
                return false;
            std::optional<QString> name = plainDecoded(item.first(equals));
            std::optional<QString> value = plainDecoded(item.sliced(equals + 1));
            if (!name || !value)
                return false;
            query.append({std::move(*name), std::move(*value)});
            if (ampersand < 0)
                break;
            start = ampersand + 1;
        }
    }
    request.path = std::move(*path);
    request.query = std::move(query);
    return true;
}

// A client's last, partial segment of a large body waits under Nagle's algorithm for the
// acknowledgement of the segment before it, which a delayed ack holds back for tens of milliseconds.
// Acknowledging at once ends that wait. The kernel leaves quick-ack mode by itself, so this is asked
// again after each read that leaves a body incomplete.
void acknowledgePromptly(const QTcpSocket &socket)
{
    const int on = 1;
    setsockopt(int(socket.socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

} // namespace

void decodeTarget(const QByteArray &target, HttpRequest &request)
{
    // QUrl checks and normalises every component first: about as much work again as the decoding
    // for the long filter lists of a sync's reads.
    if (decodePlainTarget(target, request))
        return;
    const QUrl url = QUrl::fromEncoded(target, QUrl::TolerantMode);
    request.path = url.path(QUrl::FullyDecoded);
    request.query.clear();
    for (const auto &[key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        request.query.append({key, value});
}

HttpConnection::HttpConnection(
    QTcpSocket *socket, const HttpLimits &limits, QString spoolFolder, Hooks hooks, QObject *parent)
    : QObject(parent), m_socket(socket), m_limits(limits), m_spoolFolder(std::move(spoolFolder)),
      m_hooks(std::move(hooks))
{
    socket->setParent(this);
    // Qt stops reading from the network while this much is unread, so a fast sender waits for us.
    socket->setReadBufferSize(m_limits.maxHeaderBytes + readPiece);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::timedOut);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::readAvailable);
    connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
    arm(m_limits.idleTimeoutMs);
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::readAvailable, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::arm(int milliseconds)
{
    m_timer.start(milliseconds);
}

void HttpConnection::readAvailable()
{
    while (m_socket && m_socket->bytesAvailable() > 0) {
        bool more = false;
        switch (m_state) {
        case State::idle:
            m_state = State::head;
            // Kept until the headers are read, so a WebSocket handshake can be handed over unread.
            m_socket->startTransaction();
            arm(m_limits.headerTimeoutMs);
            more = true;
            break;
        case State::head:
            more = readHead();
            break;
        case State::body:
            more = readBody();
            break;
        case State::chunkSize:
        case State::chunkData:
        case State::chunkEnd:
        case State::trailer:
            more = readChunked();
            break;
        case State::waiting:
            return;
        case State::closing:
            m_bodyBytes += m_socket->skip(m_socket->bytesAvailable());
            if (m_bodyBytes > lingerBytes)
                m_socket->abort();
            return;
        }
        reportBuffered();
        if (!more)
            break;
    }
    if (m_socket && m_state != State::idle && m_state != State::head && m_state != State::waiting
        && m_state != State::closing)
        acknowledgePromptly(*m_socket);
}

void HttpConnection::reportBuffered()
{
    if (m_hooks.buffered && m_socket)
        m_hooks.buffered(m_request.body.size() + m_socket->bytesAvailable());
}

bool HttpConnection::readHead()
{
    while (m_socket->canReadLine()) {
        const QByteArray raw = m_socket->readLine(m_limits.maxHeaderLineBytes + 3);
        m_headBytes += raw.size();
        if (!raw.endsWith('\n') || raw.size() > m_limits.maxHeaderLineBytes + 2
            || m_headBytes > m_limits.maxHeaderBytes) {
            refuse(431);
            return false;
        }
        const QByteArray line = withoutLineEnd(raw);
        if (line.isEmpty()) {
            // Empty lines before a request line are ignored.
            if (m_headLines.isEmpty())
                continue;
            return startBody();
        }
        if (m_headLines.size() > m_limits.maxHeaderCount) {
            refuse(431);
            return false;
        }
        m_headLines << line;
    }
    if (m_socket->bytesAvailable() > m_limits.maxHeaderLineBytes
        || m_headBytes + m_socket->bytesAvailable() > m_limits.maxHeaderBytes) {
        refuse(431);
    }
    return false;
}

bool HttpConnection::startBody()
{
    const QList<QByteArray> requestLine = m_headLines.first().split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || !requestLine[1].startsWith('/')) {
        refuse(400);
        return false;
    }
    const QByteArray &version = requestLine[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        refuse(version.startsWith("HTTP/") ? 505 : 400);
        return false;
    }
    m_request.method = QString::fromLatin1(requestLine[0]);
    decodeTarget(requestLine[1], m_request);

    QList<QByteArray> lengths;
    for (qsizetype i = 1; i < m_headLines.size(); ++i) {
        const QByteArray &line = m_headLines[i];
        const qsizetype colon = line.indexOf(':');
        // Folded lines and spaces before the colon are refused, as a proxy in front might read them
        // differently.
        if (colon <= 0 || !isToken(line.left(colon))) {
            refuse(400);
            return false;
        }
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length")
            lengths << value;
        m_request.headers.insert(name, value);
    }
    m_keepAlive = version == "HTTP/1.1" ? !hasToken(m_request.header("connection"), "close")
                                        : hasToken(m_request.header("connection"), "keep-alive");
    m_sayKeepAlive = version != "HTTP/1.1";

    if (m_hooks.upgrade && m_request.method == u"GET" && hasToken(m_request.header("upgrade"), "websocket")) {
        m_timer.stop();
        m_socket->rollbackTransaction();
        disconnect(m_socket, nullptr, this, nullptr);
        QTcpSocket *socket = m_socket;
        socket->setParent(parent());
        socket->setReadBufferSize(0);
        m_socket.clear();
        m_hooks.upgrade(socket);
        deleteLater();
        return false;
    }
    m_socket->commitTransaction();
    m_headLines.clear();

    const QByteArray transfer = m_request.header("transfer-encoding");
    const bool chunked = !transfer.isEmpty();
    if (chunked && transfer.compare("chunked", Qt::CaseInsensitive) != 0) {
        refuse(501);
        return false;
    }
    std::optional<qint64> length = 0;
    if (!lengths.isEmpty()) {
        length = contentLength(lengths.first());
        // A length beside chunked framing, or two different ones, would let two readers split the
        // stream differently.
        if (!length || chunked || std::any_of(lengths.begin(), lengths.end(), [&](const QByteArray &other) {
                return other != lengths.first();
            })) {
            refuse(400);
            return false;
        }
    }
    m_plan = m_hooks.plan(m_request);
    if (*length > m_plan.limit) {
        refuse(413);
        return false;
    }
    if ((chunked || *length > 0) && version == "HTTP/1.1"
        && m_request.header("expect").compare("100-continue", Qt::CaseInsensitive) == 0)
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    if (m_plan.toFile) {
        QDir().mkpath(m_spoolFolder);
        m_spool = std::make_unique<QTemporaryFile>(QDir(m_spoolFolder).filePath("upload-XXXXXX"));
        if (!m_spool->open()) {
            refuse(500);
            return false;
        }
        m_request.bodyFile = m_spool->fileName();
    } else if (!chunked) {
        m_request.body.reserve(std::min(*length, 4 * readPiece));
    }
    arm(m_limits.bodyIdleTimeoutMs);
    if (chunked) {
        m_state = State::chunkSize;
    } else if (*length > 0) {
        m_state = State::body;
        m_remaining = *length;
    } else {
        finishRequest();
    }
    return true;
}

bool HttpConnection::takeBody(qint64 bytes)
{
    while (bytes > 0) {
        const QByteArray piece = m_socket->read(std::min(bytes, readPiece));
        if (piece.isEmpty())
            return false;
        bytes -= piece.size();
        m_remaining -= piece.size();
        m_bodyBytes += piece.size();
        if (m_spool) {
            if (m_spool->write(piece) != piece.size()) {
                refuse(500);
                return false;
            }
        } else {
            m_request.body += piece;
        }
    }
    arm(m_limits.bodyIdleTimeoutMs);
    return true;
}

bool HttpConnection::readBody()
{
    if (!takeBody(std::min(m_remaining, m_socket->bytesAvailable())))
        return false;
    if (m_remaining == 0)
        finishRequest();
    return true;
}

bool HttpConnection::readChunked()
{
    if (m_state == State::chunkData) {
        if (!takeBody(std::min(m_remaining, m_socket->bytesAvailable())))
            return false;
        if (m_remaining == 0)
            m_state = State::chunkEnd;
        return true;
    }
    if (!m_socket->canReadLine()) {
        if (m_socket->bytesAvailable() > maxChunkLineBytes)
            refuse(m_state == State::trailer ? 431 : 400);
        return false;
    }
    const QByteArray raw = m_socket->readLine(maxChunkLineBytes + 3);
    const QByteArray line = withoutLineEnd(raw);
    if (!raw.endsWith('\n')) {
        refuse(400);
        return false;
    }
    switch (m_state) {
    case State::chunkSize: {
        const auto size = chunkSize(line);
        if (!size) {
            refuse(400);
            return false;
        }
        if (m_bodyBytes + *size > m_plan.limit) {
            refuse(413);
            return false;
        }
        m_remaining = *size;
        m_state = *size == 0 ? State::trailer : State::chunkData;
        return true;
    }
    case State::chunkEnd:
        if (!line.isEmpty()) {
            refuse(400);
            return false;
        }
        m_state = State::chunkSize;
        return true;
    default:
        // Trailer fields are read and dropped, within the limit of the headers.
        m_headBytes += raw.size();
        if (m_headBytes > m_limits.maxHeaderBytes) {
            refuse(431);
            return false;
        }
        if (line.isEmpty())
            finishRequest();
        return true;
    }
}

void HttpConnection::finishRequest()
{
    m_state = State::waiting;
    m_timer.stop();
    if (m_spool && !m_spool->flush()) {
        refuse(500);
        return;
    }
    m_hooks.request(this, m_request);
}

void HttpConnection::answer(const HttpResponse &response, bool headOnly)
{
    if (!m_socket || m_state != State::waiting)
        return;
    if (response.drop) {
        m_state = State::closing;
        m_socket->abort();
        return;
    }
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!m_keepAlive)
        out += "Connection: close\r\n";
    else if (m_sayKeepAlive)
        out += "Connection: keep-alive\r\n";
    out += "\r\n";
    // The answer to HEAD has the headers of the answer to GET and no body.
    if (!headOnly)
        out += response.body;
    m_socket->write(out);
    // Sent now rather than on the event loop's next pass, so the caller is not kept waiting for it.
    m_socket->flush();
    resetRequest();
    if (!m_keepAlive) {
        closeAfterWriting();
        return;
    }
    m_state = State::idle;
    arm(m_limits.idleTimeoutMs);
    // Requests sent ahead of this answer are read from the event loop, not from inside the handler;
    // without any, the next request's bytes come with readyRead.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::readAvailable, Qt::QueuedConnection);
}

void HttpConnection::resetRequest()
{
    m_request = HttpRequest();
    m_headLines.clear();
    m_headBytes = 0;
    m_plan = BodyPlan();
    m_remaining = 0;
    m_bodyBytes = 0;
    // A spooled body the handler did not move away goes now.
    m_spool.reset();
}

void HttpConnection::refuse(int status)
{
    if (!m_socket)
        return;
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    m_keepAlive = false;
    m_state = State::waiting;
    answer(m_hooks.refusal(status, m_request.path), false);
}

void HttpConnection::closeAfterWriting()
{
    m_state = State::closing;
    m_bodyBytes = 0;
    // Closing with unread data would reset the connection, and the client could lose the answer;
    // so only the sending side closes, and what still comes is dropped for a short while.
    const auto shutDown = [this] {
        if (m_socket && m_socket->bytesToWrite() == 0) {
            ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
            m_socket->skip(m_socket->bytesAvailable());
        }
    };
    connect(m_socket, &QTcpSocket::bytesWritten, this, shutDown);
    m_socket->flush();
    shutDown();
    arm(lingerMs);
}

void HttpConnection::timedOut()
{
    switch (m_state) {
    case State::idle:
        m_socket->disconnectFromHost();
        break;
    case State::head:
    case State::body:
    case State::chunkSize:
    case State::chunkData:
    case State::chunkEnd:
    case State::trailer:
        refuse(408);
        break;
    case State::waiting:
        break;
    case State::closing:
        m_socket->abort();
        break;
    }
}

} // namespace backend
