/*
 * Carries out an OAuth sign-in with PKCE in two steps that share m_codeVerifier. A URL method
 * makes a verifier and puts its hash into the address; exchangeCodeForSession later sends the
 * verifier itself with the returned code and gives the new session to the client. There is one
 * verifier per object, so asking for another URL makes an earlier attempt impossible to finish.
 */
#include "store/backend_oauth_flow.h"

#include "core/clock.h"
#include "core/json_utils.h"
#include "store/backend_client.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace store {

namespace {

// The body decides whether a Content-Type header is set; a GET passes std::nullopt.
QCoro::Task<core::OrderedJson> oauthAuthRequest(
    BackendClient &client, QString method, QString path, QString query, std::optional<core::OrderedJson> body)
{
    HttpRequest request;
    request.method = std::move(method);
    request.url = client.endpointUrl(QStringLiteral("/auth/v1") + path, query);
    request.setHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
    if (body) {
        request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
        request.body = core::dumpCompact(*body).toUtf8();
    }
    const HttpResponse response = co_await client.send(std::move(request), BackendService::auth);
    co_return parseResponseJson(BackendService::auth, response);
}

} // namespace

BackendOAuthFlow::BackendOAuthFlow(BackendClient &client, core::Clock &clock) : m_client(client), m_clock(clock) { }

QString BackendOAuthFlow::pkceQuery(
    const QString &provider, const QString &redirectTo, const QList<QPair<QString, QString>> &queryItems)
{
    // RFC 7636: 32 random bytes as base64url give a 43-character verifier.
    QByteArray random(32, '\0');
    // The generator writes whole 32-bit words, so 32 bytes are 8 words. A length that is not a
    // multiple of 4 would leave its last bytes zero. system() draws on the operating system's
    // cryptographically secure source.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    const auto base64url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    m_codeVerifier = QString::fromLatin1(random.toBase64(base64url));
    // The hash is taken over the verifier's 43 characters, not over the 32 random bytes, because
    // the backend gets only the text to hash and compare.
    const QByteArray challenge
        = QCryptographicHash::hash(m_codeVerifier.toLatin1(), QCryptographicHash::Sha256).toBase64(base64url);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("provider"), provider);
    query.addQueryItem(QStringLiteral("redirect_to"), redirectTo);
    for (const auto &[key, value] : queryItems)
        query.addQueryItem(key, value);
    query.addQueryItem(QStringLiteral("code_challenge"), QString::fromLatin1(challenge));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("s256"));
    return query.toString(QUrl::FullyEncoded);
}

QCoro::Task<QUrl> BackendOAuthFlow::getOAuthSignInUrl(
    QString provider, QString redirectTo, QList<QPair<QString, QString>> queryItems)
{
    // No request is sent here, but the call still replaces the held verifier.
    co_return m_client.endpointUrl(
        QStringLiteral("/auth/v1/authorize"), pkceQuery(provider, redirectTo, queryItems));
}

QCoro::Task<QUrl> BackendOAuthFlow::getLinkIdentityUrl(
    QString provider, QString redirectTo, QList<QPair<QString, QString>> queryItems)
{
    // The query already has items, so a plain "&" can join one more.
    const QString query
        = pkceQuery(provider, redirectTo, queryItems) + QStringLiteral("&skip_http_redirect=true");
    const core::OrderedJson answer = co_await oauthAuthRequest(
        m_client, QStringLiteral("GET"), QStringLiteral("/user/identities/authorize"), query, std::nullopt);
    // A missing "url" becomes an empty QUrl, which is invalid, so it ends in the same error as a
    // malformed address. Other schemes, such as file, are turned down too.
    const QUrl url(core::jsonString(answer, "url").value_or(QString()), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http"))
        throw BackendError(BackendService::auth, 200, QStringLiteral("invalid_response"),
            QStringLiteral("The backend answered without a sign-in address"));
    co_return url;
}

QCoro::Task<AuthResponse> BackendOAuthFlow::exchangeCodeForSession(QString authCode)
{
    // Checked before anything is sent, so a code without a waiting attempt costs no request.
    if (m_codeVerifier.isEmpty())
        throw BackendError(BackendService::auth, 400, QStringLiteral("flow_state_not_found"),
            QStringLiteral("No sign-in attempt waits for this code"));
    core::OrderedJson body = core::OrderedJson::object();
    body["auth_code"] = core::toStdString(authCode);
    // The body must take its copy before the verifier is cleared. The clearing in turn comes
    // before the wait, so a second call made meanwhile fails instead of sending the same verifier
    // again.
    body["code_verifier"] = core::toStdString(m_codeVerifier);
    // A verifier is used once, whatever the answer.
    m_codeVerifier.clear();
    const core::OrderedJson answer = co_await oauthAuthRequest(
        m_client, QStringLiteral("POST"), QStringLiteral("/token"), QStringLiteral("grant_type=pkce"), body);
    AuthResponse result;
    // The clock counts microseconds; the integer division drops the fraction of a second.
    result.session = AuthSession::fromJson(answer, m_clock.nowMicrosecondsSinceEpoch() / 1000000);
    // Here an answer without a session is an error, and the client's current session stays
    // untouched.
    if (!result.session)
        throw BackendError(BackendService::auth, 200, QStringLiteral("invalid_response"),
            QStringLiteral("The backend answered without a session"));
    result.user = result.session->user;
    m_client.setSession(result.session);
    co_return result;
}

} // namespace store
