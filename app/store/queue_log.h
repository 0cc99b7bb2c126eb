/*
 * Passes messages to the local log and the crash reporter, and turns a caught exception into text
 * for them. report() and breadcrumb() swallow whatever the reporter throws, so they can be called
 * from error handling; info() has no such guard.
 */
#pragma once

// The queue tools' log lines and reports, shared by the quarantine and the requeue.

#include "core/clock.h"
#include "core/crash_reporter.h"
#include "core/error_text.h"
#include "core/logger.h"
#include "store/backend_error.h"

#include <QString>

#include <exception>

namespace store::queue_log {

inline void info(const QString &message)
{
    core::Logger::log(message, core::LogLevel::info);
}

inline void report(const QString &message, core::LogLevel level = core::LogLevel::info)
{
    try {
        core::CrashReporter::instance().captureMessage(message, level);
    } catch (...) {
        // Reporting never fails its caller.
    }
}

inline void breadcrumb(const QString &message, core::LogLevel level)
{
    // Building the crumb is inside the try as well, so a failure there does not reach the caller
    // either.
    try {
        core::Breadcrumb crumb;
        crumb.message = message;
        crumb.category = QStringLiteral("queue");
        crumb.level = level;
        crumb.timestamp = core::Clock::system().now().toUtc();
        core::CrashReporter::instance().addBreadcrumb(std::move(crumb));
    } catch (...) {
    }
}

inline QString describe(const std::exception_ptr &error)
{
    // Rethrowing is the way to get at the type behind an exception_ptr. It must hold an exception:
    // rethrowing a null one is undefined behaviour.
    try {
        std::rethrow_exception(error);
    } catch (const BackendError &backend) {
        return backend.description();
    } catch (...) {
        return core::errorText(error);
    }
}

inline QString anotherUsersQueue()
{
    return QStringLiteral("the queued requests belong to another user");
}

} // namespace store::queue_log
