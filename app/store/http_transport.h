#pragma once

#include "store/http_request.h"

#include <qcoro/qcorotask.h>

namespace store {

// Sends one HTTP request. A request that gets no answer (time-out, no connection) completes with
// HttpResponse::failed rather than throwing.
class HttpTransport {
public:
    virtual ~HttpTransport() = default;

    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
    // Releases connections; later sends may open new ones.
    virtual void close() { }
};

} // namespace store
