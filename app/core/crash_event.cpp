/*
 * Turns crash events and breadcrumbs into ordered JSON, whose keys keep the order in which they
 * are first assigned. crashEventToJson() writes the fixed fields first and then adds each optional
 * part only when the event has it, so a reader must expect missing keys rather than nulls. It uses
 * breadcrumbToJson() for the trail and the two name functions for the enum texts. The functions
 * share no state.
 */
#include "core/crash_event.h"

namespace core {

using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

} // namespace

const char *crashLevelName(LogLevel level)
{
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::warning:
        return "warning";
    case LogLevel::error:
        return "error";
    }
    // Fallback for a value no case names; leaving out a default case lets the compiler warn about
    // an unhandled enumerator.
    return "info";
}

const char *crashEventKindName(CrashEventKind kind)
{
    switch (kind) {
    case CrashEventKind::breadcrumb:
        return "breadcrumb";
    case CrashEventKind::message:
        return "message";
    case CrashEventKind::exception:
        return "exception";
    case CrashEventKind::transaction:
        return "transaction";
    }
    return "message";
}

Json breadcrumbToJson(const Breadcrumb &breadcrumb)
{
    Json json = Json::object();
    json["timestamp"] = utf8(breadcrumb.timestamp.toUtc().toIso8601String());
    json["message"] = utf8(breadcrumb.message);
    if (!breadcrumb.category.isEmpty())
        json["category"] = utf8(breadcrumb.category);
    json["level"] = crashLevelName(breadcrumb.level);
    // For this JSON type empty() is true for null as well as for {}, so neither writes the key.
    if (!breadcrumb.data.empty())
        json["data"] = breadcrumb.data;
    return json;
}

Json crashEventToJson(const CrashEvent &event)
{
    Json json = Json::object();
    json["event_id"] = utf8(event.eventId);
    json["kind"] = crashEventKindName(event.kind);
    json["timestamp"] = utf8(event.timestamp.toUtc().toIso8601String());
    json["platform"] = "native";
    json["environment"] = utf8(event.environment);
    json["level"] = crashLevelName(event.level);
    // The double braces matter: a list holding one pair that starts with a string becomes an
    // object, here {"formatted": "..."}.
    if (event.message)
        json["message"] = {{"formatted", utf8(*event.message)}};
    if (!event.exceptions.isEmpty()) {
        Json values = Json::array();
        for (const CrashException &exception : event.exceptions) {
            Json value = {{"type", utf8(exception.type)}, {"value", utf8(exception.value)}};
            if (!exception.stackTrace.isEmpty())
                value["stacktrace"] = utf8(exception.stackTrace);
            values.push_back(std::move(value));
        }
        json["exception"] = {{"values", std::move(values)}};
    }
    if (event.throwable)
        json["throwable"] = utf8(*event.throwable);
    if (event.request) {
        Json headers = Json::object();
        // Headers become object keys, so a name that occurs twice keeps only its last value.
        for (const auto &[name, value] : event.request->headers)
            headers[utf8(name)] = utf8(value);
        json["request"] = {{"method", utf8(event.request->method)}, {"url", utf8(event.request->url)},
            {"headers", std::move(headers)}};
    }
    if (event.transaction) {
        const CrashTransactionRecord &transaction = *event.transaction;
        json["transaction"] = utf8(transaction.name);
        json["start_timestamp"] = utf8(transaction.started.toUtc().toIso8601String());
        // Dividing as double keeps the fraction: 1500 microseconds become 1.5 ms.
        json["contexts"] = {{"trace",
            {{"op", utf8(transaction.operation)}, {"status", utf8(transaction.status)},
                {"duration_ms", double(transaction.durationMicroseconds) / 1000.0}}}};
    }
    if (!event.extra.empty())
        json["extra"] = event.extra;
    if (!event.breadcrumbs.isEmpty()) {
        Json values = Json::array();
        for (const Breadcrumb &breadcrumb : event.breadcrumbs)
            values.push_back(breadcrumbToJson(breadcrumb));
        json["breadcrumbs"] = {{"values", std::move(values)}};
    }
    return json;
}

} // namespace core
