/*
 * Gates each request on the current client mode and, if it may go out, adds the session's token
 * and the public key before the inner client sends it.
 */
#include "store/conditional_http_client.h"

namespace store {

ConditionalHttpClient::ConditionalHttpClient(std::shared_ptr<HttpTransport> innerClient,
    std::shared_ptr<const SessionTokenSource> sessionClient, QString publicKey)
    : m_innerClient(std::move(innerClient)), m_sessionClient(std::move(sessionClient)),
      m_publicKey(std::move(publicKey))
{
}

QCoro::Task<HttpResponse> ConditionalHttpClient::send(HttpRequest request)
{
    // The mode starts as offlineFirst, so requests fail here until another mode is enabled.
    if (m_mode == ClientMode::offlineFirst || !m_innerClient)
        co_return HttpResponse::failed(offlineErrorText());

    if (m_sessionClient) {
        const std::optional<QString> token = m_sessionClient->accessToken();
        // With nobody signed in the request still goes out, with just the public key added.
        if (token && !token->isEmpty())
            request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    }
    request.setHeader(QStringLiteral("apikey"), m_publicKey);
    // Keeps the inner client alive while the request is out.
    const std::shared_ptr<HttpTransport> inner = m_innerClient;
    co_return co_await inner->send(std::move(request));
}

void ConditionalHttpClient::close()
{
    // The mode is left as it was.
    if (m_innerClient)
        m_innerClient->close();
}

} // namespace store
