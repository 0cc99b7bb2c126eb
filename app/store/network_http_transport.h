#pragma once

#include "store/http_transport.h"

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace store {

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
