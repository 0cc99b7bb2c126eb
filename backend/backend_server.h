#pragma once

#include "auth_service.h"
#include "backend_context.h"
#include "drive_stand_in.h"
#include "fault_injector.h"
#include "http_connection.h"
#include "realtime_service.h"
#include "rest_service.h"
#include "storage_service.h"

#include <QObject>
#include <QTcpServer>
#include <QThreadPool>
#include <QWebSocketServer>

#include <memory>
#include <mutex>
#include <vector>

namespace backend {

// The stand-in backend: listens on 127.0.0.1 only and answers in the hosted backend's forms.
class BackendServer : public QObject {
    Q_OBJECT

public:
    explicit BackendServer(BackendOptions options, QObject *parent = nullptr);
    // Waits for the reads still on the workers.
    ~BackendServer() override;

    // Listens on the configured port (0: any free one); false when it cannot.
    bool start();
    quint16 port() const { return m_port; }

    FaultInjector &faults() { return m_faults; }
    HandlerRegistry &handlers() { return m_handlers; }
    BackendContext &context() { return m_context; }
    AuthService &auth() { return m_auth; }
    RealtimeService &realtime() { return m_realtime; }
    DriveStandIn &drive() { return m_drive; }

    // Answers one request without a socket (no faults applied).
    HttpResponse respond(const HttpRequest &request);

    // WebSocket connections whose handshake is done, in the order they came.
    bool hasPendingWebSocketConnections() const { return m_webSockets.hasPendingConnections(); }
    QWebSocket *nextPendingWebSocketConnection() { return m_webSockets.nextPendingConnection(); }

    // The most bytes one request has held in memory at once (body read so far and unread socket data).
    qint64 largestRequestInMemory() const { return m_largestRequestInMemory; }

signals:
    void newWebSocketConnection();

private:
    void accept();
    void handle(HttpConnection *connection, const HttpRequest &request);
    void answer(HttpConnection *connection, const HttpRequest &request, const std::optional<Fault> &fault);
    // Answers a read of a table's rows on a worker thread, through a reader of the file of its own,
    // while the event loop goes on with other requests; true when the request is such a read.
    bool answerOnWorker(HttpConnection *connection, const HttpRequest &request);
    // The API key check every path but the public ones makes.
    void checkApiKey(const HttpRequest &request) const;
    HttpResponse route(const HttpRequest &request);
    HttpResponse exchangeRates(const QString &base);
    HttpResponse adminFaults(const HttpRequest &request);
    QString spoolFolder() const;

    BackendContext m_context;
    HandlerRegistry m_handlers;
    FaultInjector m_faults;
    AuthService m_auth;
    RestService m_rest;
    StorageService m_storage;
    QTcpServer m_listener;
    QWebSocketServer m_webSockets;
    int m_connections = 0;
    qint64 m_largestRequestInMemory = 0;
    RealtimeService m_realtime;
    DriveStandIn m_drive;
    quint16 m_port = 0;
    // Readers not in use; a worker takes one (or opens one) for each read and puts it back.
    std::mutex m_readersMutex;
    std::vector<std::unique_ptr<DocumentStore>> m_idleReaders;
    // Last, so that it is the first to go: its end waits for the reads on it.
    QThreadPool m_workers;
};

} // namespace backend
