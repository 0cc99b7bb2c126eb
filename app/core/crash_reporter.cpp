#include "core/crash_reporter.h"

#include "core/local_crash_reporter.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace core {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<CrashReporter> reporter;
    // The reporter held above, for reads without the lock; null until one is made or installed.
    std::atomic<CrashReporter *> current = nullptr;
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
    if (CrashReporter *current = slot.current.load(std::memory_order_acquire))
        return *current;
    std::lock_guard lock(slot.mutex);
    if (!slot.reporter)
        slot.reporter = std::make_shared<LocalCrashReporter>();
    slot.current.store(slot.reporter.get(), std::memory_order_release);
    return *slot.reporter;
}

void CrashReporter::install(std::shared_ptr<CrashReporter> reporter)
{
    Installed &slot = installed();
    std::lock_guard lock(slot.mutex);
    // Null puts back a fresh default reporter (made on next use). The previous one goes only once
    // it can no longer be read without the lock.
    std::shared_ptr<CrashReporter> previous = std::exchange(slot.reporter, std::move(reporter));
    slot.current.store(slot.reporter.get(), std::memory_order_release);
}

} // namespace core
