#include "core/crash_reporter.h"

#include "core/local_crash_reporter.h"

#include <mutex>

namespace core {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<CrashReporter> reporter;
};

// Never destroyed: reporters may still be called while statics are torn down at exit.
Installed &installed()
{
    static auto *value = new Installed;
    return *value;
}

} // namespace

CrashReporter &CrashReporter::instance()
{
    Installed &slot = installed();
    std::lock_guard lock(slot.mutex);
    if (!slot.reporter)
        slot.reporter = std::make_shared<LocalCrashReporter>();
    return *slot.reporter;
}

void CrashReporter::install(std::shared_ptr<CrashReporter> reporter)
{
    Installed &slot = installed();
    std::lock_guard lock(slot.mutex);
    // Null puts back a fresh default reporter (made on next use).
    slot.reporter = std::move(reporter);
}

} // namespace core
