#pragma once

#include "core/json_utils.h"
#include "store/auth_session.h"
#include "store/backend_error.h"
#include "store/backend_table_query.h"
#include "store/conditional_http_client.h"
#include "store/http_transport.h"

#include "core/async_lock.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace core {
class Clock;
}

namespace store {

struct BackendSettings {
    static constexpr std::chrono::milliseconds defaultTimeout {30000};

    // "https://project.example.co"; a trailing slash is ignored.
    QString baseUrl;
    QString publicKey;
    std::chrono::milliseconds timeout = defaultTimeout;
    // The transport adds "apikey" and "Authorization" itself (the store's ConditionalHttpClient):
    // the client then sets neither, so each is set once.
    bool transportAddsCredentials = false;
};

// A server function's answer below status 400.
struct FunctionResponse {
    int status = 0;
    // JSON when the body was JSON, else the text; null when empty.
    core::OrderedJson data;

    bool operator==(const FunctionResponse &) const = default;
};

// The hosted backend's client: auth, REST tables, procedures, storage and server functions. Every
// request carries "apikey" and, while a session is held, "Authorization: Bearer <access token>"
// (or the transport adds them, see BackendSettings).
// Answers with status 400 or more, and requests that get no answer, throw BackendError.
// The session lives in memory only; whoever persists it does so through the secure store.
class BackendClient final : public QObject, public SessionTokenSource {
    Q_OBJECT

public:
    // The transport must outlive the client and every task it hands out.
    BackendClient(
        HttpTransport &transport, BackendSettings settings, core::Clock &clock, QObject *parent = nullptr);
    BackendClient(HttpTransport &transport, BackendSettings settings, QObject *parent = nullptr);

    const QString &baseUrl() const { return m_settings.baseUrl; }
    const QString &publicKey() const { return m_settings.publicKey; }
    std::chrono::milliseconds defaultTimeout() const { return m_settings.timeout; }

    // SessionTokenSource
    std::optional<QString> accessToken() const override;

    const std::optional<AuthSession> &session() const { return m_session; }
    const AuthUser *currentSessionUser() const { return m_session ? &m_session->user : nullptr; }
    // Restores or drops a session (for example one kept in the secure store); emits sessionChanged.
    void setSession(std::optional<AuthSession> session);

    // Auth, on /auth/v1. Each successful call that answers with a session makes it the current one.
    QCoro::Task<AuthResponse> signUp(
        QString email, QString password, core::OrderedJson data = core::OrderedJson::object());
    QCoro::Task<AuthResponse> signInWithPassword(QString email, QString password);
    // An empty token refreshes the current session. A refused refresh drops the current session.
    QCoro::Task<AuthResponse> refreshSession(QString refreshToken = {});
    // Drops the session in every case; rethrows failures other than an already invalid session.
    QCoro::Task<> signOut();
    // The user of the current access token, read from the backend; updates the held session's user.
    QCoro::Task<AuthUser> currentUser();
    // PUT /auth/v1/user with the attributes (password, data) of the signed-in user; the new user.
    QCoro::Task<AuthUser> updateUser(core::OrderedJson attributes);

    // REST tables, on /rest/v1/<table>.
    TableQuery from(const QString &table) { return TableQuery(*this, table); }
    // POST /rest/v1/rpc/<name> with the named parameters; the procedure's JSON answer, null when empty.
    QCoro::Task<core::OrderedJson> rpc(QString name, core::OrderedJson params = core::OrderedJson::object(),
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // POST /functions/v1/<name>. Status 400 or more throws, with the decoded body in BackendError::body.
    QCoro::Task<FunctionResponse> invoke(QString name, core::OrderedJson body = core::OrderedJson::object(),
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Storage, on /storage/v1/object. Object paths are split at "/" and each part percent-encoded;
    // empty, "." and ".." parts are refused.
    // cacheControl, in seconds, is sent as "cache-control: max-age=<seconds>" when given.
    QCoro::Task<core::OrderedJson> upload(QString bucket, QString path, QByteArray data, QString contentType,
        bool upsert = false, std::optional<std::chrono::milliseconds> timeout = std::nullopt,
        QString cacheControl = {});
    QCoro::Task<QByteArray> download(
        QString bucket, QString path, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // One DELETE /storage/v1/object/<bucket> with {"prefixes": paths}; answers the removed objects
    // (missing ones are left out, as the storage service does).
    QCoro::Task<core::OrderedJson> removeObjects(
        QString bucket, QStringList paths, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
    // "<base>/storage/v1/object/public/<bucket>/<path>"
    QString publicUrl(const QString &bucket, const QString &path) const;

    // "<base><path>" with the query as given (already encoded), parsed strictly.
    QUrl endpointUrl(const QString &path, const QString &encodedQuery = {}) const;

    // A session whose access token runs out within this margin is refreshed before the next
    // request that carries it.
    static constexpr std::chrono::seconds refreshMargin {60};

    // Adds the credentials, sends with the time-out (the default when none) and throws BackendError
    // for no answer or a status of 400 or more. Outside the auth endpoints an access token about to
    // run out is refreshed first; a request refused because its token ran out meanwhile is sent once
    // more after a refresh.
    QCoro::Task<HttpResponse> send(HttpRequest request, BackendService service,
        std::optional<std::chrono::milliseconds> timeout = std::nullopt);

signals:
    void sessionChanged();

private:
    // Refreshes the held session once (concurrent callers wait for the one refresh) when its access
    // token is the given one and runs out within the margin, or `force`. Failures stay quiet: a
    // refused refresh has dropped the session, a network error left it for a later try.
    QCoro::Task<> refreshHeldSession(QString accessToken, bool force);
    bool expiresSoon() const;
    QCoro::Task<HttpResponse> sendWithTimeout(
        HttpRequest request, std::chrono::milliseconds timeout, bool *timedOut);
    // GET or PUT /auth/v1/user.
    QCoro::Task<AuthUser> userRequest(QString method, std::optional<core::OrderedJson> body);
    QCoro::Task<core::OrderedJson> sendAuth(
        QString method, QString path, QString query, std::optional<core::OrderedJson> body);
    AuthResponse acceptAuthAnswer(const core::OrderedJson &answer);
    QString objectPath(const QString &bucket, const QString &path) const;

    HttpTransport &m_transport;
    BackendSettings m_settings;
    // The base URL parsed once, when its text is already in the form QUrl gives it back in; else
    // empty, and every endpoint URL is parsed whole.
    QUrl m_baseUrl;
    QString m_basePath;
    core::Clock &m_clock;
    std::optional<AuthSession> m_session;
    core::AsyncLock m_refreshLock;
};

// The body as JSON: null when empty; throws BackendError ("invalid_response") when it is not JSON.
core::OrderedJson parseResponseJson(BackendService service, const HttpResponse &response);

} // namespace store
