#pragma once

#include "auth_service.h"
#include "backend_context.h"
#include "fault_injector.h"
#include "rest_service.h"
#include "storage_service.h"

#include <QAbstractHttpServer>

namespace backend {

// The stand-in backend: listens on 127.0.0.1 only and answers in the hosted backend's forms.
class BackendServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    explicit BackendServer(BackendOptions options, QObject *parent = nullptr);

    // Listens on the configured port (0: any free one); false when it cannot.
    bool start();
    quint16 port() const { return m_port; }

    FaultInjector &faults() { return m_faults; }
    HandlerRegistry &handlers() { return m_handlers; }
    BackendContext &context() { return m_context; }
    AuthService &auth() { return m_auth; }

    // Answers one request without a socket (no faults applied).
    HttpResponse respond(const HttpRequest &request);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    HttpResponse route(const HttpRequest &request);
    HttpResponse adminFaults(const HttpRequest &request);
    void answer(QTcpSocket *socket, const HttpRequest &request, const std::optional<Fault> &fault);

    BackendContext m_context;
    HandlerRegistry m_handlers;
    FaultInjector m_faults;
    AuthService m_auth;
    RestService m_rest;
    StorageService m_storage;
    quint16 m_port = 0;
};

} // namespace backend
