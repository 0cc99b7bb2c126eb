#pragma once

#include "http_message.h"

#include <optional>
#include <vector>

namespace backend {

// One injected fault: which requests it hits and what happens to them.
struct Fault {
    QString table; // matches /rest/v1/<table>
    QString path; // matches request paths that start with it
    QString method; // empty: every method
    int status = 0; // 0: no error answer (only the delay, or the drop)
    QString code;
    QString message;
    int delayMs = 0;
    bool drop = false;
    int times = -1; // -1: until cleared

    static std::optional<Fault> fromJson(const Json &json);
};

class FaultInjector {
public:
    void add(const Fault &fault) { m_faults.push_back(fault); }
    void clear() { m_faults.clear(); }
    bool empty() const { return m_faults.empty(); }
    // The first fault that hits the request; its remaining count goes down by one.
    std::optional<Fault> take(const HttpRequest &request);

private:
    std::vector<Fault> m_faults;
};

// The error answer a fault gives, in the shape of the area that it hits.
HttpResponse faultResponse(const Fault &fault, const QString &path);

} // namespace backend
