#pragma once

#include "backend_options.h"
#include "http_message.h"

#include <QObject>
#include <QPointer>
#include <QTemporaryFile>
#include <QTimer>

#include <functional>
#include <memory>

class QTcpSocket;

namespace backend {

// How the server wants a request's body: its size limit, and whether it goes to a file.
struct BodyPlan {
    qint64 limit = 0;
    bool toFile = false;
};

// The path and query items of a request target, decoded (escapes and all), as QUrl and QUrlQuery read
// them in tolerant mode.
void decodeTarget(const QByteArray &target, HttpRequest &request);

// One client connection speaking HTTP/1.1: the request line and headers are read within the limits
// above, the body's size is checked from its Content-Length before any of it is read (chunked bodies
// as they arrive), and the socket keeps at most one read buffer in memory. Requests are answered in
// order; the connection deletes itself when the socket closes.
class HttpConnection : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // Size limit and destination of a body, decided from the request line and headers.
        std::function<BodyPlan(const HttpRequest &)> plan;
        // A whole request; the server answers it now or later through answer().
        std::function<void(HttpConnection *, const HttpRequest &)> request;
        // An error answer of the framing layer (400, 408, 413, 431) in the form of the request's area.
        std::function<HttpResponse(int status, const QString &path)> refusal;
        // A WebSocket upgrade: the socket, with the handshake unread, now belongs to the callee.
        std::function<void(QTcpSocket *)> upgrade;
        // Called with the bytes a request holds in memory after every read.
        std::function<void(qint64)> buffered;
    };

    HttpConnection(QTcpSocket *socket, const HttpLimits &limits, QString spoolFolder, Hooks hooks,
        QObject *parent = nullptr);
    ~HttpConnection() override;

    // The answer to the request handed out last; a response with `drop` closes without one.
    void answer(const HttpResponse &response, bool headOnly);

private:
    enum class State { idle, head, body, chunkSize, chunkData, chunkEnd, trailer, waiting, closing };

    void readAvailable();
    bool readHead();
    bool readHeaderLine(QByteArray &line);
    bool startBody();
    bool readBody();
    bool readChunked();
    bool takeBody(qint64 bytes);
    void finishRequest();
    void refuse(int status);
    void closeAfterWriting();
    void arm(int milliseconds);
    void timedOut();
    void reportBuffered();
    void resetRequest();

    QPointer<QTcpSocket> m_socket;
    HttpLimits m_limits;
    QString m_spoolFolder;
    Hooks m_hooks;
    QTimer m_timer;

    State m_state = State::idle;
    HttpRequest m_request;
    QList<QByteArray> m_headLines;
    qint64 m_headBytes = 0;
    bool m_keepAlive = true;
    // HTTP/1.1 connections persist unless they say otherwise; only 1.0 needs to hear it.
    bool m_sayKeepAlive = false;
    BodyPlan m_plan;
    qint64 m_remaining = 0; // of the body or of the current chunk
    qint64 m_bodyBytes = 0;
    std::unique_ptr<QTemporaryFile> m_spool;
};

} // namespace backend
