#include "store/network_http_transport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

namespace store {

NetworkHttpTransport::NetworkHttpTransport(std::chrono::milliseconds timeout)
    : m_manager(std::make_unique<QNetworkAccessManager>()), m_timeout(timeout)
{
}

NetworkHttpTransport::~NetworkHttpTransport() = default;

QCoro::Task<HttpResponse> NetworkHttpTransport::send(HttpRequest request)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name.toLatin1(), value.toUtf8());
    networkRequest.setTransferTimeout(int(m_timeout.count()));
    // Redirects are the backend's business to avoid; never follow one with the credentials.
    networkRequest.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    QPointer<QNetworkReply> reply
        = m_manager->sendCustomRequest(networkRequest, request.method.toLatin1(), request.body);
    co_await qCoro(reply.data()).waitForFinished();
    if (!reply)
        co_return HttpResponse::failed(QStringLiteral("The request was cancelled"));

    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        response.headers.emplace_back(QString::fromLatin1(name), QString::fromUtf8(value));
    if (reply->isOpen())
        response.body = reply->readAll();
    if (response.status == 0)
        response.errorText = reply->error() == QNetworkReply::OperationCanceledError
            ? QStringLiteral("Request timed out")
            : reply->errorString();
    reply->deleteLater();
    co_return response;
}

void NetworkHttpTransport::close()
{
    m_manager->clearConnectionCache();
}

} // namespace store
