#include "fault_injector.h"

namespace backend {

std::optional<Fault> Fault::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    Fault fault;
    const auto text = [&](const char *name) {
        const auto found = json.find(name);
        return found != json.end() && found->is_string() ? fromStd(found->get<std::string>()) : QString();
    };
    const auto number = [&](const char *name, int fallback) {
        const auto found = json.find(name);
        return found != json.end() && found->is_number_integer() ? found->get<int>() : fallback;
    };
    fault.table = text("table");
    fault.path = text("path");
    fault.method = text("method").toUpper();
    fault.status = number("status", 0);
    fault.code = text("code");
    fault.message = text("message");
    fault.delayMs = number("delayMs", 0);
    fault.drop = json.value("drop", false);
    fault.times = number("times", -1);
    if ((fault.table.isEmpty() && fault.path.isEmpty()) || fault.status < 0 || fault.status > 599)
        return std::nullopt;
    return fault;
}

std::optional<Fault> FaultInjector::take(const HttpRequest &request)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        const bool tableHit = !it->table.isEmpty() && request.path == QStringLiteral("/rest/v1/") + it->table;
        const bool pathHit = !it->path.isEmpty() && request.path.startsWith(it->path);
        if (!(tableHit || pathHit) || (!it->method.isEmpty() && it->method != request.method))
            continue;
        Fault fault = *it;
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

HttpResponse faultResponse(const Fault &fault, const QString &path)
{
    const QString message = fault.message.isEmpty() ? QStringLiteral("Injected fault") : fault.message;
    if (path.startsWith(u"/auth/v1"))
        return authError(
            fault.status, fault.code.isEmpty() ? QStringLiteral("unexpected_failure") : fault.code, message)
            .response;
    if (path.startsWith(u"/storage/v1"))
        return storageError(
            fault.status, fault.code.isEmpty() ? QStringLiteral("internal") : fault.code, message)
            .response;
    return restError(fault.status, fault.code.isEmpty() ? QStringLiteral("XX000") : fault.code, message)
        .response;
}

} // namespace backend
