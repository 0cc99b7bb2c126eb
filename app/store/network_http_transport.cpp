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
    // Without a body no upload device goes along: Qt then starts the request at once instead of from
    // a posted event and skips the upload's forwarding between threads. The length of zero that Qt
    // took from the empty device goes out as before, after the other headers.
    const bool bodyless = request.body.isEmpty();
    for (const auto &[name, value] : request.headers) {
        if (!bodyless || name.compare(QLatin1String("Content-Length"), Qt::CaseInsensitive) != 0)
            networkRequest.setRawHeader(name.toLatin1(), value.toUtf8());
    }
    if (bodyless)
        networkRequest.setRawHeader(QByteArrayLiteral("Content-Length"), QByteArrayLiteral("0"));
    networkRequest.setTransferTimeout(int(m_timeout.count()));
    // Redirects are the backend's business to avoid; never follow one with the credentials.
    networkRequest.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    const QByteArray verb = request.method.toLatin1();
    QPointer<QNetworkReply> reply = bodyless
        ? m_manager->sendCustomRequest(networkRequest, verb, static_cast<QIODevice *>(nullptr))
        : m_manager->sendCustomRequest(networkRequest, verb, request.body);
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
