#pragma once

#include "store/http_transport.h"

#include <QString>

#include <memory>
#include <optional>

namespace store {

// Who owns the backend connection: nobody (requests fail at once and stay queued), a read window,
// or a sync run.
enum class ClientMode {
    offlineFirst,
    remoteRead,
    sync,
};

// The signed-in session of the main backend client.
class SessionTokenSource {
public:
    virtual ~SessionTokenSource() = default;
    // The current access token; nothing when nobody is signed in.
    virtual std::optional<QString> accessToken() const = 0;
};

// The HTTP client under the store: refuses everything while offline-first and otherwise adds the
// backend's credentials at send time, so that no queued request ever carries the access token.
class ConditionalHttpClient final : public HttpTransport {
public:
    static QString offlineErrorText() { return QStringLiteral("Offline (conditional client)"); }

    ConditionalHttpClient(std::shared_ptr<HttpTransport> innerClient,
        std::shared_ptr<const SessionTokenSource> sessionClient, QString publicKey);

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    void close() override;

    ClientMode disableRequests() { return m_mode = ClientMode::offlineFirst; }
    ClientMode enableRemoteReadMode() { return m_mode = ClientMode::remoteRead; }
    ClientMode enableSyncMode() { return m_mode = ClientMode::sync; }
    ClientMode mode() const { return m_mode; }

    // The main backend client may be made after the store.
    void setSessionClient(std::shared_ptr<const SessionTokenSource> sessionClient)
    {
        m_sessionClient = std::move(sessionClient);
    }
    const QString &publicKey() const { return m_publicKey; }

private:
    std::shared_ptr<HttpTransport> m_innerClient;
    std::shared_ptr<const SessionTokenSource> m_sessionClient;
    QString m_publicKey;
    ClientMode m_mode = ClientMode::offlineFirst;
};

} // namespace store
