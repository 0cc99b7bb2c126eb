#include "core/logger.h"

#include "core/clock.h"
#include "core/crash_reporter.h"

namespace core {

void Logger::log(const QString &message, LogLevel level, const std::optional<QString> &error,
    const std::optional<QString> &stackTrace)
{
    try {
        CrashReporter &reporter = CrashReporter::instance();
        switch (level) {
        case LogLevel::debug:
        case LogLevel::info: {
            Breadcrumb breadcrumb;
            breadcrumb.message = message;
            breadcrumb.level = level;
            breadcrumb.timestamp = Clock::system().now().toUtc();
            reporter.addBreadcrumb(std::move(breadcrumb));
            break;
        }
        case LogLevel::warning:
            // A warning is the message alone; a given error is not part of it.
            reporter.captureMessage(message, LogLevel::warning);
            break;
        case LogLevel::error:
            reporter.captureException(error.value_or(message), stackTrace.value_or(QString()),
                {{"log_message", message.toStdString()}});
            break;
        }
    } catch (...) {
        // Logging never fails its caller.
    }
}

} // namespace core
