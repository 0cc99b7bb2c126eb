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

} // namespace store::sync_internal
