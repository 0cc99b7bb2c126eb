#pragma once

#include "core/date_time.h"
#include "core/log_level.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <memory>

namespace core {

// One crash-report breadcrumb.
struct Breadcrumb {
    QString message;
    QString category;
    LogLevel level = LogLevel::info;
    DateTime timestamp; // UTC
    nlohmann::ordered_json data = nlohmann::ordered_json::object();
};

// A performance transaction; finish() ends it (also done on destruction).
class CrashTransaction {
public:
    virtual ~CrashTransaction() = default;
    virtual void setStatus(const QString &status) = 0;
    virtual void finish() = 0;
};

// The crash-report client: breadcrumbs, captured messages, captured exceptions and transactions.
// Everything recorded passes the credential filter before it is kept or sent.
class CrashReporter {
public:
    virtual ~CrashReporter() = default;

    virtual void addBreadcrumb(Breadcrumb breadcrumb) = 0;
    virtual void captureMessage(const QString &message, LogLevel level = LogLevel::info) = 0;
    // hint holds extra entries such as {"log_message": "..."}.
    virtual void captureException(const QString &exception, const QString &stackTrace = {},
                                  nlohmann::ordered_json hint = nlohmann::ordered_json::object())
        = 0;
    virtual std::unique_ptr<CrashTransaction> startTransaction(const QString &name, const QString &operation) = 0;

    // The process-wide reporter. Until one is installed, an in-memory reporter that keeps recent events.
    static CrashReporter &instance();
    static void install(std::shared_ptr<CrashReporter> reporter);
};

} // namespace core
