/*
 * Faults are parsed from JSON, matched against requests and turned into error answers. fromJson()
 * admits only well-typed faults that name a table or a path. take() picks the first match in
 * insertion order and spends its count, so earlier faults shadow later ones. faultResponse() then
 * builds the error body; applying the delay or the drop is left to whoever holds the returned
 * fault.
 */
#include "fault_injector.h"

#include <climits>
#include <map>

namespace backend {

std::optional<Fault> Fault::fromJson(const Json &json)
{
    if (!json.is_object())
        return std::nullopt;
    // Every switch has one type; a switch of another type or an unknown one refuses the fault.
    static const std::map<std::string, Json::value_t> kinds = {{"table", Json::value_t::string},
        {"path", Json::value_t::string}, {"method", Json::value_t::string},
        {"status", Json::value_t::number_integer}, {"code", Json::value_t::string},
        {"message", Json::value_t::string}, {"delayMs", Json::value_t::number_integer},
        {"drop", Json::value_t::boolean}, {"times", Json::value_t::number_integer}};
    for (auto it = json.begin(); it != json.end(); ++it) {
        const auto kind = kinds.find(it.key());
        if (kind == kinds.end())
            return std::nullopt;
        // JSON integers can be stored as signed or unsigned, so a direct comparison of types could
        // refuse a plain 503. Either kind is accepted within the range of int: 3000000000 is too
        // large, and 1.5 is no integer at all.
        const bool integer
            = it->is_number_integer() && it->get<qint64>() >= INT_MIN && it->get<qint64>() <= INT_MAX;
        if (kind->second == Json::value_t::number_integer ? !integer : it->type() != kind->second)
            return std::nullopt;
    }
    Fault fault;
    const auto text = [&](const char *name) { return fromStd(json.value(name, std::string())); };
    const auto number
        = [&](const char *name, int fallback) { return int(json.value(name, qint64(fallback))); };
    fault.table = text("table");
    fault.path = text("path");
    // Upper case here lets "get" match a request's "GET", because take() compares methods exactly.
    fault.method = text("method").toUpper();
    fault.status = number("status", 0);
    fault.code = text("code");
    fault.message = text("message");
    fault.delayMs = number("delayMs", 0);
    fault.drop = json.value("drop", false);
    fault.times = number("times", -1);
    // A fault without a table and a path could never hit anything, so it is refused. Status 0
    // passes and 600 does not.
    if ((fault.table.isEmpty() && fault.path.isEmpty()) || fault.status < 0 || fault.status > 599
        || fault.delayMs < 0)
        return std::nullopt;
    return fault;
}

std::optional<Fault> FaultInjector::take(const HttpRequest &request)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        // A table matches its whole path only, while a path matches as a prefix. With both set,
        // either one is enough; the method narrows both.
        const bool tableHit = !it->table.isEmpty() && request.path == QStringLiteral("/rest/v1/") + it->table;
        const bool pathHit = !it->path.isEmpty() && request.path.startsWith(it->path);
        if (!(tableHit || pathHit) || (!it->method.isEmpty() && it->method != request.method))
            continue;
        // The copy must come first, since erasing destroys the entry. With times 2 the first hit
        // leaves 1 and the second removes the fault. Only a positive count is spent, so -1 stays
        // until clear().
        Fault fault = *it;
        if (it->times > 0 && --it->times == 0)
            m_faults.erase(it);
        return fault;
    }
    return std::nullopt;
}

// Clients parse errors differently for each area, so the path picks the shape and the default
// code. Any path outside auth and storage gets the rest shape, with PostgreSQL's internal error
// code XX000 as default. The helpers' error objects are not thrown; only their response is used.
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
