/*
 * Accepts loopback connections, reads one request head from each, passes the method and target to
 * the handler and writes the handler's answer. The "answered" property on a socket links the
 * steps: once it is set, further input is ignored and `close` lets the socket finish instead of
 * aborting it. Each socket carries its own time limit and deletes itself on disconnect, so the
 * list of weak pointers may hold cleared entries.
 */
#include "features/auth/data/services/loopback_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace auth {

namespace {

QByteArray loopbackReason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 431:
        return "Request Header Fields Too Large";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler, QObject *parent)
    : QObject(parent), m_handler(std::move(handler)), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::accept);
}

// Runs before the child objects are destroyed, so that answered sockets are detached first and not
// deleted along with the server.
LoopbackHttpServer::~LoopbackHttpServer()
{
    close();
}

bool LoopbackHttpServer::listen()
{
    // Port 0 lets the system choose; `port` gives the number afterwards.
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackHttpServer::port() const
{
    return m_server->serverPort();
}

void LoopbackHttpServer::stopListening()
{
    m_server->close();
}

void LoopbackHttpServer::close()
{
    m_server->close();
    // The list is emptied before any socket is touched, so a repeated call finds nothing left to
    // do.
    const auto sockets = std::exchange(m_sockets, {});
    for (const QPointer<QTcpSocket> &socket : sockets) {
        if (!socket)
            continue;
        // An answer already written still reaches the browser; the socket then goes by itself.
        if (socket->property("answered").toBool()) {
            // Without a parent the socket outlives this server. Its timer and its disconnect
            // handler depend on the socket alone, so it is still cleaned up.
            socket->setParent(nullptr);
            continue;
        }
        socket->abort();
        socket->deleteLater();
    }
}

void LoopbackHttpServer::accept()
{
    // One signal may stand for several waiting connections, hence the loop.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_sockets.removeAll(nullptr);
        m_sockets.append(socket);
        socket->setParent(this);
        // Not stopped once the headers are in, so the 10000 ms bound the whole connection,
        // including a browser that is slow to close.
        auto *timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        timeout->start(headerTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that arrived before the signal was connected would otherwise wait for more data.
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void LoopbackHttpServer::read(QTcpSocket *socket)
{
    if (socket->property("answered").toBool())
        return;
    // Peeking leaves the bytes in place, so each call sees the head from its start. At most 16384
    // + 4 = 16388 bytes are looked at, leaving room for the blank line after a head of full size.
    const QByteArray head = socket->peek(maxHeaderBytes + 4);
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > maxHeaderBytes)
            answer(socket, {431, {}, {}});
        return;
    }
    const QByteArray requestLine = head.left(head.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    // "GET /a?b=1 HTTP/1.1" gives three parts and passes; a doubled space gives four and is
    // refused, as is a target with a scheme and host.
    if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.") || !parts[1].startsWith('/')) {
        answer(socket, {400, {}, {}});
        return;
    }
    LoopbackHttpRequest request;
    request.method = parts[0];
    request.uri = QUrl::fromEncoded(parts[1], QUrl::StrictMode);
    if (!request.uri.isValid()) {
        answer(socket, {400, {}, {}});
        return;
    }
    // The handler may close this server; the answer still goes out first.
    QPointer<QTcpSocket> guard(socket);
    const LoopbackHttpResponse response = m_handler(request);
    if (guard)
        answer(socket, response);
}

void LoopbackHttpServer::answer(QTcpSocket *socket, const LoopbackHttpResponse &response)
{
    // Set before writing, so later input cannot trigger a second answer.
    socket->setProperty("answered", true);
    QByteArray out
        = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + loopbackReason(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    out += response.body;
    socket->write(out);
    // Qt closes the connection only after the pending bytes are written.
    socket->disconnectFromHost();
}

} // namespace auth
