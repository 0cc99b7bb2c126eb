#pragma once

#include "core/crash_reporter.h"
#include "core/date_time.h"
#include "core/log_level.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <utility>

namespace core {

enum class CrashEventKind { breadcrumb, message, exception, transaction };

struct CrashException {
    QString type;
    QString value;
    QString stackTrace;

    bool operator==(const CrashException &) const = default;
};

// The HTTP request an event was raised in, when there was one.
struct CrashRequest {
    QString method;
    QString url;
    QList<std::pair<QString, QString>> headers;

    bool operator==(const CrashRequest &) const = default;
};

struct CrashTransactionRecord {
    QString name;
    QString operation;
    QString status;
    DateTime started; // UTC
    qint64 durationMicroseconds = 0;

    bool operator==(const CrashTransactionRecord &) const = default;
};

// One event as the reporter keeps, writes and sends it.
struct CrashEvent {
    QString eventId;
    CrashEventKind kind = CrashEventKind::message;
    DateTime timestamp; // UTC
    QString environment;
    LogLevel level = LogLevel::info;
    // The formatted text of a captured message.
    std::optional<QString> message;
    QList<CrashException> exceptions;
    // The text form of the thrown object, when the event came from one.
    std::optional<QString> throwable;
    std::optional<CrashRequest> request;
    // A breadcrumb event holds its one breadcrumb; a sent event carries the recent trail.
    QList<Breadcrumb> breadcrumbs;
    nlohmann::ordered_json extra = nlohmann::ordered_json::object();
    std::optional<CrashTransactionRecord> transaction;
};

const char *crashLevelName(LogLevel level);
const char *crashEventKindName(CrashEventKind kind);

nlohmann::ordered_json breadcrumbToJson(const Breadcrumb &breadcrumb);
// The wire and log-file form of an event.
nlohmann::ordered_json crashEventToJson(const CrashEvent &event);

} // namespace core
