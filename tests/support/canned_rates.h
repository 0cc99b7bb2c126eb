/*
 * Speaks just enough HTTP over plain sockets for a client to accept the reply. Incoming data
 * raises the request count and then leads to answer() or, while held, into m_waiting until
 * release() empties it. The socket work runs from Qt signals, so the event loop must turn for
 * requests to be seen.
 */
#pragma once

// A stand-in of the exchange-rate service on 127.0.0.1: every request is answered with the same
// rates; while held, answers wait until released.
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class CannedRates {
public:
    explicit CannedRates(QByteArray body) : m_body(std::move(body))
    {
        // No port is given, so the system picks a free one; url() reads it back.
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    ++m_requests;
                    if (m_held)
                        m_waiting.append(socket);
                    else
                        answer(socket);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }
    int requests() const { return m_requests; }
    void hold() { m_held = true; }
    void release()
    {
        m_held = false;
        // The list is emptied before the loop, so no socket is answered twice. A client that hung
        // up meanwhile has had its socket deleted, which leaves a null pointer to skip.
        for (const QPointer<QTcpSocket> &socket : std::exchange(m_waiting, {}))
            if (socket)
                answer(socket);
    }

private:
    void answer(QTcpSocket *socket)
    {
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
            + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
        // Closes once the written bytes are sent; the disconnected signal then deletes the socket.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_body;
    bool m_held = false;
    int m_requests = 0;
    QList<QPointer<QTcpSocket>> m_waiting;
};
