/*
 * Signs guests in and confirms one-time codes through the auth service. Both public functions only
 * build a JSON body and pass it to sendGuestAuth, which posts it, reads the answer and hands a
 * session it finds to the client.
 */
#include "store/backend_guest_auth.h"

#include "store/backend_client.h"

#include <QDateTime>

namespace store {

namespace {

// Path and body are taken by value because the coroutine outlives the caller's arguments; the
// client is a reference and must outlive the task.
QCoro::Task<AuthResponse> sendGuestAuth(BackendClient &client, QString path, core::OrderedJson body)
{
    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.url = client.endpointUrl(QStringLiteral("/auth/v1") + path);
    request.setHeader(QStringLiteral("Accept"), QStringLiteral("application/json"));
    request.setHeader(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    request.body = core::dumpCompact(body).toUtf8();
    const HttpResponse response = co_await client.send(std::move(request), BackendService::auth);
    const core::OrderedJson answer = parseResponseJson(BackendService::auth, response);
    AuthResponse result;
    result.session = AuthSession::fromJson(answer, QDateTime::currentSecsSinceEpoch());
    if (result.session) {
        result.user = result.session->user;
        client.setSession(result.session);
    } else {
        // An answer without a session holds the user either under "user" or as the whole object.
        // The client's current session is then left as it was.
        const auto wrapped = answer.find("user");
        result.user = AuthUser::fromJson(wrapped != answer.end() && wrapped->is_object() ? *wrapped : answer);
    }
    co_return result;
}

} // namespace

QCoro::Task<AuthResponse> signInAnonymously(BackendClient &client, core::OrderedJson data)
{
    core::OrderedJson body = core::OrderedJson::object();
    // A null is sent as {}, so "data" is present even without metadata.
    body["data"] = data.is_null() ? core::OrderedJson::object() : std::move(data);
    return sendGuestAuth(client, QStringLiteral("/signup"), std::move(body));
}

QCoro::Task<AuthResponse> verifyOtp(BackendClient &client, QString email, QString token, QString type)
{
    core::OrderedJson body = core::OrderedJson::object();
    body["type"] = core::toStdString(type);
    body["email"] = core::toStdString(email);
    body["token"] = core::toStdString(token);
    return sendGuestAuth(client, QStringLiteral("/verify"), std::move(body));
}

} // namespace store
