#include "store/network_http_transport.h"

#include <QBasicTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimerEvent>

#include <nlohmann/json.hpp>
#include <qcoro/qcoronetworkreply.h>

#include <optional>

namespace store {

namespace {

// Aborts the reply once nothing has moved (connecting, upload, answer) for the time-out, as
// QNetworkRequest::setTransferTimeout does. Qt restarts its timer through a posted event at every
// step of progress; here a step only notes the time, and the one timer checks it when it fires.
class ProgressDeadline final : public QObject {
public:
    ProgressDeadline(QNetworkReply *reply, std::chrono::milliseconds timeout)
        : m_reply(reply), m_timeout(timeout)
    {
        m_sinceProgress.start();
        const auto moved = [this] { m_sinceProgress.start(); };
        connect(reply, &QNetworkReply::uploadProgress, this, moved);
        connect(reply, &QNetworkReply::downloadProgress, this, moved);
        connect(reply, &QNetworkReply::metaDataChanged, this, moved);
        connect(reply, &QIODevice::readyRead, this, moved);
        m_timer.start(int(timeout.count()), this);
    }

protected:
    void timerEvent(QTimerEvent *event) override
    {
        if (event->timerId() != m_timer.timerId()) {
            QObject::timerEvent(event);
            return;
        }
        const qint64 idle = m_sinceProgress.elapsed();
        if (idle < m_timeout.count()) {
            m_timer.start(int(m_timeout.count() - idle), this);
            return;
        }
        m_timer.stop();
        if (m_reply)
            m_reply->abort();
    }

private:
    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_timeout;
    QElapsedTimer m_sinceProgress;
    QBasicTimer m_timer;
};

} // namespace

bool replyFailedOnTheWay(const QNetworkReply &reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    return (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied)
        || error == QNetworkReply::ProtocolUnknownError || error == QNetworkReply::ProtocolFailure;
}

bool replyBodyShorterThanAnnounced(const QNetworkReply &reply, qint64 received)
{
    const bool head = reply.operation() == QNetworkAccessManager::HeadOperation
        || (reply.operation() == QNetworkAccessManager::CustomOperation
            && reply.request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray().toUpper()
                == "HEAD");
    if (head || reply.hasRawHeader(QByteArrayLiteral("Content-Encoding")))
        return false;
    bool known = false;
    const qint64 announced
        = reply.rawHeader(QByteArrayLiteral("Content-Length")).trimmed().toLongLong(&known);
    return known && received < announced;
}

bool replyJsonBodyCutShort(const QNetworkReply &reply, const QByteArray &body)
{
    if (body.isEmpty() || reply.hasRawHeader(QByteArrayLiteral("Content-Length"))
        || !reply.rawHeader(QByteArrayLiteral("Transfer-Encoding")).toLower().contains("chunked")
        || !reply.header(QNetworkRequest::ContentTypeHeader)
                .toString()
                .toLower()
                .contains(QLatin1String("json")))
        return false;
    return !nlohmann::json::accept(body.cbegin(), body.cend());
}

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
    // Every step of an upload counts as progress for the deadline, not only one per 100 ms.
    if (!bodyless)
        networkRequest.setAttribute(QNetworkRequest::EmitAllUploadProgressSignalsAttribute, true);
    // Redirects are the backend's business to avoid; never follow one with the credentials.
    networkRequest.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    const QByteArray verb = request.method.toLatin1();
    QPointer<QNetworkReply> reply = bodyless
        ? m_manager->sendCustomRequest(networkRequest, verb, static_cast<QIODevice *>(nullptr))
        : m_manager->sendCustomRequest(networkRequest, verb, request.body);
    std::optional<ProgressDeadline> deadline;
    if (m_timeout.count() > 0)
        deadline.emplace(reply.data(), m_timeout);
    co_await qCoro(reply.data()).waitForFinished();
    deadline.reset();
    if (!reply)
        co_return HttpResponse::failed(QStringLiteral("The request was cancelled"));

    reply->deleteLater();
    const QNetworkReply::NetworkError error = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A time-out or a drop after the headers leaves their status and part of the body: no answer.
    if (status == 0 || replyFailedOnTheWay(*reply)) {
        co_return HttpResponse::failed(error == QNetworkReply::OperationCanceledError
                ? QStringLiteral("Request timed out")
                : reply->errorString());
    }
    HttpResponse response;
    response.status = status;
    if (reply->isOpen())
        response.body = reply->readAll();
    if (replyBodyShorterThanAnnounced(*reply, response.body.size()))
        co_return HttpResponse::failed(QStringLiteral("The answer ended before the length it announced"));
    if (replyJsonBodyCutShort(*reply, response.body))
        co_return HttpResponse::failed(QStringLiteral("The answer ended before its last chunk"));
    for (const auto &[name, value] : reply->rawHeaderPairs())
        response.headers.emplace_back(QString::fromLatin1(name), QString::fromUtf8(value));
    co_return response;
}

void NetworkHttpTransport::close()
{
    m_manager->clearConnectionCache();
}

} // namespace store
