#pragma once

#include "store/http_transport.h"

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace store {

// Whether a finished reply failed on the way (a time-out's abort, a dropped connection, a broken
// answer) rather than arriving whole, whatever status its head gave; the errors Qt derives from an
// HTTP status are answers.
bool replyFailedOnTheWay(const QNetworkReply &reply);
// Whether fewer body bytes arrived than the head announced (Qt may still report no error).
bool replyBodyShorterThanAnnounced(const QNetworkReply &reply, qint64 received);
// Whether a chunked JSON answer stopped before its last chunk. Qt finishes such a reply without an
// error when the close and the last bytes it got arrive together; a JSON value that does not parse
// is then the only trace. A whole JSON document is never the start of a longer one (bare numbers
// aside), so one that parses did arrive whole.
bool replyJsonBodyCutShort(const QNetworkReply &reply, const QByteArray &body);

// The transport that really sends, on QNetworkAccessManager. Lives on the thread that uses it.
class NetworkHttpTransport final : public HttpTransport {
public:
    static constexpr std::chrono::milliseconds defaultTimeout {30000};

    explicit NetworkHttpTransport(std::chrono::milliseconds timeout = defaultTimeout);
    ~NetworkHttpTransport() override;

    // A request with no progress for this long fails with a time-out.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    QCoro::Task<HttpResponse> send(HttpRequest request) override;
    void close() override;

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    std::chrono::milliseconds m_timeout;
};

} // namespace store
