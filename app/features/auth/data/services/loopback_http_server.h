#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

namespace auth {

struct LoopbackHttpRequest {
    QByteArray method;
    // The request target as sent ("/path?query"), parsed relative to the listener's address.
    QUrl uri;
};

struct LoopbackHttpResponse {
    int status = 404;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// A small HTTP/1.1 listener on 127.0.0.1 and a port the system picks. Each connection carries one
// request: its request line and headers are read (at most 16 KB, within 10 s), the handler's
// answer goes out with "Connection: close" and the connection ends. A request body is never read.
class LoopbackHttpServer final : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<LoopbackHttpResponse(const LoopbackHttpRequest &)>;

    static constexpr int maxHeaderBytes = 16 * 1024;
    static constexpr int headerTimeoutMs = 10000;

    explicit LoopbackHttpServer(Handler handler, QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // False when no port could be bound.
    bool listen();
    quint16 port() const;
    // Stops taking connections; those open may finish their answer.
    void stopListening();
    // Stops taking connections and drops the open ones at once.
    void close();

private:
    void accept();
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const LoopbackHttpResponse &response);

    Handler m_handler;
    QTcpServer *m_server = nullptr;
    QList<QPointer<QTcpSocket>> m_sockets;
};

} // namespace auth
