#include "features/sync/data/sync_internal.h"

#include "core/crash_reporter.h"
#include "core/json_utils.h"

namespace store::sync_internal {

void breadcrumb(const QString &message, LogLevel level)
{
    Breadcrumb crumb;
    crumb.message = message;
    crumb.category = QStringLiteral("sync");
    crumb.level = level;
    CrashReporter::instance().addBreadcrumb(std::move(crumb));
}

void report(const QString &message)
{
    CrashReporter::instance().captureMessage(message);
}

void reportException(const QString &text)
{
    CrashReporter::instance().captureException(text, {}, {{"log_message", toStdString(text)}});
}

QCoro::Task<> whileAlive(std::shared_ptr<EngineLife> life, QCoro::Task<> step)
{
    std::exception_ptr error;
    try {
        co_await std::move(step);
    } catch (...) {
        error = std::current_exception();
    }
    if (!life->alive) {
        life->abandonedLock.release();
        NeverResume never;
        co_await never;
    }
    if (error)
        std::rethrow_exception(error);
}

} // namespace store::sync_internal
