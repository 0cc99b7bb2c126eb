/*
 * Sends requests to the backend's auth, REST, function and storage endpoints and keeps the
 * signed-in session in step with the answers. The public calls build a request and pass it to
 * send(), the auth ones by way of sendAuth(), which adds credentials, applies the time-out and
 * turns failures into BackendError. Session changes go through setSession(), so listeners hear of
 * each real change. Because a session can change during any co_await, code that resumes compares
 * the held token with the one it started with before it touches the session.
 */
#include "store/backend_client.h"

#include "core/clock.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <array>
#include <coroutine>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace store {

namespace {

const QString jsonType = QStringLiteral("application/json");

// A send that races its time-out. The transport's task keeps running after a time-out; its answer is
// then dropped.
struct PendingSend {
    // At most one of response and timedOut is set: the timer does nothing once a response is
    // there, and forward() drops a response that comes after the time-out. Whichever comes first
    // decides the outcome.
    std::optional<HttpResponse> response;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
    bool wakePosted = false;
};

// Resumes from the event loop, never from inside the timer callback or the transport's completion,
// so that the waiter may freely destroy the timer that woke it. Nothing is posted when nobody waits
// yet: the awaiter then sees the result at once.
void wake(const std::shared_ptr<PendingSend> &state)
{
    if (!state->waiter || state->wakePosted)
        return;
    state->wakePosted = true;
    // The lambda holds its own reference to the state, which thus lives until the event loop runs
    // it. Taking the handle out of the state before resuming makes sure that the coroutine is
    // resumed at most once.
    auto resume = [state] {
        if (std::coroutine_handle<> waiter = std::exchange(state->waiter, {}))
            waiter.resume();
    };
    // Without an application object there is no event loop to post to, so the waiter is resumed on
    // the spot.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, resume, Qt::QueuedConnection);
    else
        resume();
}

struct PendingAwaiter {
    std::shared_ptr<PendingSend> state;

    // True at once when the transport answered before sendWithTimeout() got to its co_await.
    // wake() found no waiter then and posted nothing, so suspending here would leave the coroutine
    // asleep.
    bool await_ready() const noexcept { return state->response || state->timedOut; }
    void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
    void await_resume() const noexcept { }
};

// Runs the transport's send on its own, detached from the coroutine that waits. An exception
// becomes a failed response, because nobody awaits this task and the waiter would otherwise learn
// nothing until the time-out.
QCoro::Task<> forward(HttpTransport &transport, HttpRequest request, std::shared_ptr<PendingSend> state)
{
    HttpResponse response;
    try {
        response = co_await transport.send(std::move(request));
    } catch (const std::exception &error) {
        response = HttpResponse::failed(QString::fromUtf8(error.what()));
    }
    if (state->timedOut)
        co_return;
    state->response = std::move(response);
    wake(state);
}

QString sessionMissingMessage()
{
    return QStringLiteral("Auth session missing!");
}

BackendError sessionMissing()
{
    return BackendError(
        BackendService::auth, 400, QStringLiteral("session_missing"), sessionMissingMessage());
}

// The statuses that count as a verdict on the refresh token. Others, such as 429 or 500, say
// nothing about the token, so refreshSession() keeps the session when it sees them.
bool isRefusal(int status)
{
    return status == 400 || status == 401 || status == 403;
}

// Whether the text holds only characters that a strict parse takes as they are in a path (and, with
// `inQuery`, a query): unreserved, sub-delimiters, ":", "@", "/" and whole percent escapes. A strict
// and a tolerant parse give the same URL for such text; the tolerant one skips the validation pass.
bool isPlainUrlPart(QStringView text, bool inQuery)
{
    // A lookup table for the ASCII range, built at compile time. "%" and "?" are left out on
    // purpose, since whether they are allowed depends on what follows or on inQuery; the loop
    // handles them itself.
    static constexpr auto allowed = [] {
        std::array<bool, 128> table {};
        for (char c = 'a'; c <= 'z'; ++c)
            table[size_t(c)] = true;
        for (char c = 'A'; c <= 'Z'; ++c)
            table[size_t(c)] = true;
        for (char c = '0'; c <= '9'; ++c)
            table[size_t(c)] = true;
        for (const char c : std::string_view("-._~!$&'()*+,;=:@/"))
            table[size_t(c)] = true;
        return table;
    }();
    const auto isHex = [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // The range check has to come first, as the table has only 128 entries.
        if (c < 128 && allowed[c])
            continue;
        if (c == u'?' && inQuery)
            continue;
        // Both hex digits must lie within the text: "a%2Fb" passes, while "50%" and "%4" are
        // turned down. Skipping two here and one in the loop header moves past the whole escape.
        if (c == u'%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

// Encodes part by part so that "/" stays a separator. "a//b", a leading or trailing slash and an
// empty path all yield an empty part and throw. Dot parts are refused because URL handling may
// resolve them and so point at another object. The exception is std::invalid_argument, which a
// handler for BackendError does not catch.
QString encodedObjectPath(const QString &path)
{
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            throw std::invalid_argument("Not a storage object path: " + path.toStdString());
        parts.append(postgrest::percentEncode(part));
    }
    return parts.join(QLatin1Char('/'));
}

} // namespace

core::OrderedJson parseResponseJson(BackendService service, const HttpResponse &response)
{
    // A body of nothing but white space counts as empty too and gives null rather than an error.
    if (response.body.trimmed().isEmpty())
        return core::OrderedJson();
    core::Result<core::OrderedJson> json = core::parseJson(response.body);
    if (!json)
        throw BackendError(service, response.status, QStringLiteral("invalid_response"),
            QStringLiteral("The backend answered with a body that is not JSON"));
    return std::move(*json);
}

BackendClient::BackendClient(
    HttpTransport &transport, BackendSettings settings, core::Clock &clock, QObject *parent)
    : QObject(parent), m_transport(transport), m_settings(std::move(settings)), m_clock(clock)
{
    while (m_settings.baseUrl.endsWith(QLatin1Char('/')))
        m_settings.baseUrl.chop(1);
    // The parsed base is kept only if QUrl gives back exactly the same text. A host in capitals,
    // for example, comes back in lower case and fails the comparison; m_baseUrl then stays empty
    // and endpointUrl() takes its slower route.
    const QUrl base(m_settings.baseUrl, QUrl::StrictMode);
    if (base.isValid() && !base.scheme().isEmpty() && base.host().size() > 0 && !base.hasQuery()
        && !base.hasFragment() && base.toString(QUrl::FullyEncoded) == m_settings.baseUrl
        && isPlainUrlPart(base.path(QUrl::FullyEncoded), false)) {
        m_baseUrl = base;
        m_basePath = base.path(QUrl::FullyEncoded);
    }
}

BackendClient::BackendClient(HttpTransport &transport, BackendSettings settings, QObject *parent)
    : BackendClient(transport, std::move(settings), core::Clock::system(), parent)
{
}

std::optional<QString> BackendClient::accessToken() const
{
    // An empty token is treated like no session, so no "Bearer " header without a token goes out.
    if (!m_session || m_session->accessToken.isEmpty())
        return std::nullopt;
    return m_session->accessToken;
}

void BackendClient::setSession(std::optional<AuthSession> session)
{
    // The comparison covers the whole session including the user's raw object, so setting an equal
    // one emits nothing. Otherwise the new value is in place before the signal, and slots already
    // read the new session.
    if (session == m_session)
        return;
    m_session = std::move(session);
    emit sessionChanged();
}

QUrl BackendClient::endpointUrl(const QString &path, const QString &encodedQuery) const
{
    // A base in its parsed form and plain parts give the URL that the whole text would parse to.
    if (!m_baseUrl.isEmpty() && path.startsWith(QLatin1Char('/')) && isPlainUrlPart(path, false)
        && isPlainUrlPart(encodedQuery, true)) {
        QUrl url = m_baseUrl;
        // setPath() replaces the path, so the base's own has to be put in front again: base path
        // "/api" and "/rest/v1/items" give "/api/rest/v1/items".
        url.setPath(m_basePath + path, QUrl::TolerantMode);
        if (!encodedQuery.isEmpty())
            url.setQuery(encodedQuery, QUrl::TolerantMode);
        return url;
    }
    QString text = m_settings.baseUrl + path;
    if (!encodedQuery.isEmpty())
        text += QLatin1Char('?') + encodedQuery;
    return QUrl(text, QUrl::StrictMode);
}

QCoro::Task<HttpResponse> BackendClient::sendWithTimeout(
    HttpRequest request, std::chrono::milliseconds timeout, bool *timedOut)
{
    // Zero or a negative value means no limit: the transport is awaited directly, without a timer.
    if (timeout.count() <= 0)
        co_return co_await m_transport.send(std::move(request));

    auto state = std::make_shared<PendingSend>();
    std::unique_ptr<core::ClockTimer> timer = m_clock.start(timeout, [state] {
        if (state->response)
            return;
        state->timedOut = true;
        wake(state);
    });
    // The returned task is dropped on purpose: a QCoro task starts running when called and goes on
    // without its Task object. The shared state stays valid for it even if this coroutine has
    // finished after a time-out.
    forward(m_transport, std::move(request), state);
    // A named awaiter: GCC 12 loses the state of a temporary one across the suspension.
    PendingAwaiter awaiter {state};
    co_await awaiter;
    timer.reset();
    if (!state->response) {
        *timedOut = true;
        co_return HttpResponse::failed(QStringLiteral("Request timed out after %1 ms").arg(timeout.count()));
    }
    co_return std::move(*state->response);
}

bool BackendClient::expiresSoon() const
{
    // Without a known expiry or a refresh token there is nothing to do ahead of time. Otherwise,
    // with expiresAt 1000 and a margin of 60 seconds, this turns true at 940.
    if (!m_session || m_session->expiresAt <= 0 || m_session->refreshToken.isEmpty())
        return false;
    const qint64 now = m_clock.nowMicrosecondsSinceEpoch() / 1000000;
    return now >= m_session->expiresAt - refreshMargin.count();
}

QCoro::Task<> BackendClient::refreshHeldSession(QString accessToken, bool force)
{
    // The guard is held until the refresh is done. If two requests wait with token A and the first
    // obtains B, the second finds B instead of A and leaves without refreshing again. The refresh
    // itself cannot come back to this lock, because send() skips its refresh steps for the auth
    // service.
    core::AsyncLock::Guard guard = co_await m_refreshLock.acquire();
    // Another request may have refreshed (or dropped) the session while this one waited.
    if (!m_session || m_session->accessToken != accessToken || (!force && !expiresSoon()))
        co_return;
    try {
        co_await refreshSession();
    } catch (const BackendError &error) {
        qInfo().noquote() << "Automatic session refresh failed: " + error.description();
    }
}

QCoro::Task<HttpResponse> BackendClient::send(
    HttpRequest request, BackendService service, std::optional<std::chrono::milliseconds> timeout)
{
    // Auth requests are excluded since the refresh is one of them; it would otherwise wait for the
    // lock its own caller holds.
    const bool refreshable = service != BackendService::auth;
    if (refreshable && expiresSoon())
        co_await refreshHeldSession(m_session->accessToken, false);

    // Read after the refresh above, so the request carries the renewed token. The copy also serves
    // later to tell whether the session was replaced while the request was under way.
    const std::optional<QString> token = accessToken();
    if (!m_settings.transportAddsCredentials) {
        request.setHeader(QStringLiteral("apikey"), m_settings.publicKey);
        if (token)
            request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
        else
            request.removeHeader(QStringLiteral("Authorization"));
    }

    bool timedOut = false;
    const std::chrono::milliseconds limit = timeout.value_or(m_settings.timeout);
    // The request is passed as a copy, because the retry below may need it again.
    HttpResponse response = co_await sendWithTimeout(request, limit, &timedOut);
    // A token that ran out on the server's clock before ours: refresh and try once more.
    if (refreshable && token && (response.status == 401 || response.status == 403)
        && response.body.contains("expired") && m_session && m_session->accessToken == *token
        && !m_session->refreshToken.isEmpty()) {
        co_await refreshHeldSession(*token, true);
        // A retry makes sense only with a different token. If the refresh failed, the first
        // response stays in place and is reported as the error further down.
        if (const std::optional<QString> renewed = accessToken(); renewed && renewed != token) {
            if (!m_settings.transportAddsCredentials)
                request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *renewed);
            response = co_await sendWithTimeout(request, limit, &timedOut);
        }
    }
    if (!response.receivedAnswer())
        throw BackendError::networkError(service, response.errorText, timedOut);
    if (response.status >= 400)
        throw BackendError::fromResponse(service, response.status, response.body);
    co_return response;
}

// The arguments are taken by value so that they live in the coroutine's frame; references to a
// caller's temporaries could dangle after the first suspension.
QCoro::Task<core::OrderedJson> BackendClient::sendAuth(
    QString method, QString path, QString query, std::optional<core::OrderedJson> body)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = endpointUrl(QStringLiteral("/auth/v1") + path, query);
    request.setHeader(QStringLiteral("Accept"), jsonType);
    if (body) {
        request.setHeader(QStringLiteral("Content-Type"), jsonType);
        request.body = core::dumpCompact(*body).toUtf8();
    }
    const HttpResponse response = co_await send(std::move(request), BackendService::auth);
    co_return parseResponseJson(BackendService::auth, response);
}

AuthResponse BackendClient::acceptAuthAnswer(const core::OrderedJson &answer)
{
    AuthResponse result;
    // The local clock is read when the answer has arrived, and expires_in counts from that moment
    // if the backend sent no expires_at.
    result.session = AuthSession::fromJson(answer, m_clock.nowMicrosecondsSinceEpoch() / 1000000);
    if (result.session) {
        result.user = result.session->user;
        setSession(result.session);
        return result;
    }
    // Sign-up that waits for a confirmation answers with the user alone, either bare or wrapped.
    const core::OrderedJson *wrapped = core::jsonObject(answer, "user");
    result.user = AuthUser::fromJson(wrapped ? *wrapped : answer);
    return result;
}

QCoro::Task<AuthResponse> BackendClient::signUp(QString email, QString password, core::OrderedJson data)
{
    core::OrderedJson body = core::OrderedJson::object();
    body["email"] = core::toStdString(email);
    body["password"] = core::toStdString(password);
    body["data"] = data.is_null() ? core::OrderedJson::object() : std::move(data);
    const core::OrderedJson answer
        = co_await sendAuth(QStringLiteral("POST"), QStringLiteral("/signup"), {}, body);
    co_return acceptAuthAnswer(answer);
}

QCoro::Task<AuthResponse> BackendClient::signInWithPassword(QString email, QString password)
{
    core::OrderedJson body = core::OrderedJson::object();
    body["email"] = core::toStdString(email);
    body["password"] = core::toStdString(password);
    const core::OrderedJson answer = co_await sendAuth(
        QStringLiteral("POST"), QStringLiteral("/token"), QStringLiteral("grant_type=password"), body);
    co_return acceptAuthAnswer(answer);
}

QCoro::Task<AuthResponse> BackendClient::refreshSession(QString refreshToken)
{
    // From here on the local copy is used, so the handler below can tell whether the session held
    // by then is still the one whose token was refused.
    if (refreshToken.isEmpty() && m_session)
        refreshToken = m_session->refreshToken;
    if (refreshToken.isEmpty())
        throw sessionMissing();

    core::OrderedJson body = core::OrderedJson::object();
    body["refresh_token"] = core::toStdString(refreshToken);
    core::OrderedJson answer;
    try {
        answer = co_await sendAuth(QStringLiteral("POST"), QStringLiteral("/token"),
            QStringLiteral("grant_type=refresh_token"), body);
    } catch (const BackendError &error) {
        // A refused refresh token means the held session is over; a network error leaves it for a retry.
        if (isRefusal(error.status()) && m_session && m_session->refreshToken == refreshToken)
            setSession(std::nullopt);
        throw;
    }
    co_return acceptAuthAnswer(answer);
}

QCoro::Task<> BackendClient::signOut()
{
    if (!m_session)
        co_return;
    // The session stays held during the request, because send() takes the Authorization token from
    // it. A failure is stored rather than thrown at once, so that the session is dropped first.
    const QString token = m_session->accessToken;
    std::optional<BackendError> failure;
    try {
        co_await sendAuth(QStringLiteral("POST"), QStringLiteral("/logout"), {}, std::nullopt);
    } catch (const BackendError &error) {
        // An access token the backend no longer knows is signed out already.
        if (error.status() != 401 && error.status() != 403 && error.status() != 404)
            failure = error;
    }
    // Another sign-in may have replaced the session meanwhile; that one stays.
    if (m_session && m_session->accessToken == token)
        setSession(std::nullopt);
    if (failure)
        throw *failure;
}

QCoro::Task<AuthUser> BackendClient::updateUser(core::OrderedJson attributes)
{
    return userRequest(QStringLiteral("PUT"), std::move(attributes));
}

QCoro::Task<AuthUser> BackendClient::currentUser()
{
    return userRequest(QStringLiteral("GET"), std::nullopt);
}

QCoro::Task<AuthUser> BackendClient::userRequest(QString method, std::optional<core::OrderedJson> body)
{
    if (!m_session)
        throw sessionMissing();
    const QString token = m_session->accessToken;
    const core::OrderedJson answer = co_await sendAuth(method, QStringLiteral("/user"), {}, std::move(body));
    std::optional<AuthUser> user = AuthUser::fromJson(answer);
    // sendAuth() hands back only the parsed body, so the error carries a fixed 200 instead of the
    // received status.
    if (!user)
        throw BackendError(BackendService::auth, 200, QStringLiteral("invalid_response"),
            QStringLiteral("The backend answered without a user"));
    // The held session's user follows, unless the session changed meanwhile.
    if (m_session && m_session->accessToken == token && m_session->user != *user) {
        // Only the user is exchanged in the copy; tokens and expiry stay as they are. Going
        // through setSession() tells listeners about the new user.
        AuthSession updated = *m_session;
        updated.user = *user;
        setSession(std::move(updated));
    }
    co_return *user;
}

QCoro::Task<core::OrderedJson> BackendClient::rpc(
    QString name, core::OrderedJson params, std::optional<std::chrono::milliseconds> timeout)
{
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.url = endpointUrl(QStringLiteral("/rest/v1/rpc/") + postgrest::requireIdentifier(name));
    request.setHeader(QStringLiteral("Accept"), jsonType);
    request.setHeader(QStringLiteral("Content-Type"), jsonType);
    // Null parameters are sent as {}, so the body is always a JSON value other than null.
    request.body = core::dumpCompact(params.is_null() ? core::OrderedJson::object() : params).toUtf8();
    const HttpResponse response = co_await send(std::move(request), BackendService::rest, timeout);
    co_return parseResponseJson(BackendService::rest, response);
}

QCoro::Task<FunctionResponse> BackendClient::invoke(
    QString name, core::OrderedJson body, std::optional<std::chrono::milliseconds> timeout)
{
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.url = endpointUrl(QStringLiteral("/functions/v1/") + postgrest::requireName(name));
    request.setHeader(QStringLiteral("Content-Type"), jsonType);
    request.body = core::dumpCompact(body.is_null() ? core::OrderedJson::object() : body).toUtf8();
    const HttpResponse response = co_await send(std::move(request), BackendService::functions, timeout);

    FunctionResponse result;
    result.status = response.status;
    // An empty body leaves data at null. Otherwise the body 42 gives a number, while the bare word
    // done is not JSON and becomes the string "done".
    if (!response.body.trimmed().isEmpty()) {
        // A function may answer with plain text.
        core::Result<core::OrderedJson> json = core::parseJson(response.body);
        result.data = json ? std::move(*json)
                           : core::OrderedJson(core::toStdString(QString::fromUtf8(response.body)));
    }
    co_return result;
}

QString BackendClient::objectPath(const QString &bucket, const QString &path) const
{
    return postgrest::requireName(bucket) + QLatin1Char('/') + encodedObjectPath(path);
}

QCoro::Task<core::OrderedJson> BackendClient::upload(QString bucket, QString path, QByteArray data,
    QString contentType, bool upsert, std::optional<std::chrono::milliseconds> timeout, QString cacheControl)
{
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.url = endpointUrl(QStringLiteral("/storage/v1/object/") + objectPath(bucket, path));
    request.setHeader(QStringLiteral("Content-Type"),
        contentType.isEmpty() ? QStringLiteral("application/octet-stream") : contentType);
    request.setHeader(QStringLiteral("x-upsert"), upsert ? QStringLiteral("true") : QStringLiteral("false"));
    if (!cacheControl.isEmpty())
        request.setHeader(QStringLiteral("cache-control"), QStringLiteral("max-age=") + cacheControl);
    // The bytes go out as they are; of the storage calls here, only removeObjects() sends a JSON
    // body.
    request.body = std::move(data);
    const HttpResponse response = co_await send(std::move(request), BackendService::storage, timeout);
    co_return parseResponseJson(BackendService::storage, response);
}

QCoro::Task<QByteArray> BackendClient::download(
    QString bucket, QString path, std::optional<std::chrono::milliseconds> timeout)
{
    HttpRequest request;
    request.method = QStringLiteral("GET");
    request.url = endpointUrl(QStringLiteral("/storage/v1/object/") + objectPath(bucket, path));
    const HttpResponse response = co_await send(std::move(request), BackendService::storage, timeout);
    co_return response.body;
}

QCoro::Task<core::OrderedJson> BackendClient::removeObjects(
    QString bucket, QStringList paths, std::optional<std::chrono::milliseconds> timeout)
{
    // Every path is checked before the request goes out.
    core::OrderedJson prefixes = core::OrderedJson::array();
    // objectPath() is called just for its exceptions. The list takes the unencoded paths, since
    // they travel in a JSON body and not in a URL.
    for (const QString &path : paths) {
        (void)objectPath(bucket, path);
        prefixes.push_back(core::toStdString(path));
    }
    // With no paths there is nothing to remove, and the caller gets an empty array without a
    // request.
    if (paths.isEmpty())
        co_return core::OrderedJson::array();
    HttpRequest request;
    request.method = QStringLiteral("DELETE");
    request.url = endpointUrl(QStringLiteral("/storage/v1/object/") + postgrest::requireName(bucket));
    request.setHeader(QStringLiteral("Accept"), jsonType);
    request.setHeader(QStringLiteral("Content-Type"), jsonType);
    request.body = core::dumpCompact(core::OrderedJson {{"prefixes", prefixes}}).toUtf8();
    const HttpResponse response = co_await send(std::move(request), BackendService::storage, timeout);
    co_return parseResponseJson(BackendService::storage, response);
}

// Only puts the text together: no request is made and no session is needed, so the result does not
// tell whether the object exists. A bad path throws here directly, not through a task.
QString BackendClient::publicUrl(const QString &bucket, const QString &path) const
{
    return m_settings.baseUrl + QStringLiteral("/storage/v1/object/public/") + objectPath(bucket, path);
}

} // namespace store
