#pragma once

#include "core/crash_event.h"
#include "core/crash_reporter.h"
#include "core/sentry_configuration.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

namespace core {

class Clock;

struct LocalCrashReporterOptions {
    // Project address, environment, sample rate and filter; by default the production
    // configuration without a project address, so nothing leaves the machine.
    SentryOptions sentry = [] {
        SentryOptions options;
        SentryConfiguration::configuration(options, QString());
        return options;
    }();
    // One JSON line per kept event is appended here; empty: no file.
    QString logFilePath;
    // How many recent events stay in memory.
    int capacity = 200;
    // How many recent breadcrumbs ride along with each sent event.
    int maxBreadcrumbs = 100;
    // Time source for stamps and transaction durations; null: the system clock.
    Clock *clock = nullptr;
};

// Our own crash-report client: keeps recent events in memory, appends them to a local log
// file and, when a project address is set, posts each event (with the recent breadcrumbs)
// to the service. No call ever throws or reports a failure of its own.
class LocalCrashReporter final : public CrashReporter {
public:
    explicit LocalCrashReporter(LocalCrashReporterOptions options = {});
    ~LocalCrashReporter() override;

    void addBreadcrumb(Breadcrumb breadcrumb) override;
    void captureMessage(const QString &message, LogLevel level = LogLevel::info) override;
    void captureException(const QString &exception, const QString &stackTrace = {},
        nlohmann::ordered_json hint = nlohmann::ordered_json::object()) override;
    std::unique_ptr<CrashTransaction> startTransaction(
        const QString &name, const QString &operation) override;

    // Records an event built elsewhere (a request error, a crash handler): it gets an id, the
    // environment and, when unset, a time stamp; then it passes the filter like any other.
    void captureEvent(CrashEvent event);

    // The kept events, oldest first.
    QList<CrashEvent> events() const;
    QList<Breadcrumb> breadcrumbTrail() const;
    void clear();

    // The address events are posted to, made from the project address; empty when none.
    QUrl endpoint() const;
    // Store address and public key of a project address; an empty URL when it is not one.
    static QUrl endpointFromDsn(const QString &dsn, QString *publicKey = nullptr);

private:
    class Core;
    class Transaction;
    std::shared_ptr<Core> m_core;
};

} // namespace core
