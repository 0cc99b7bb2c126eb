#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace core {
class Clock;
class ClockTimer;
class Database;
}

namespace store {

// Adds the covering indexes that the read model and the lists rely on, once per database, off the
// start-up path: after the first frame and a further 1,500 ms, yielding to the event loop between
// indexes. It never fails its caller; every problem goes to the crash reporter.
class PerformanceIndexInstaller {
public:
    // Gives the store's open database; may throw when it cannot be had.
    using DatabaseProvider = std::function<core::Database &()>;

    explicit PerformanceIndexInstaller(core::Clock &clock);
    ~PerformanceIndexInstaller();
    PerformanceIndexInstaller(const PerformanceIndexInstaller &) = delete;
    PerformanceIndexInstaller &operator=(const PerformanceIndexInstaller &) = delete;

    // The process-wide installer, on the system clock.
    static PerformanceIndexInstaller &instance();
    // Schedules the process-wide installer.
    static void scheduleOnce(DatabaseProvider database) { instance().schedule(std::move(database)); }

    // Returns at once; accepted once (later calls do nothing).
    void schedule(DatabaseProvider database);
    // Creates the indexes unless the first of them already exists.
    QCoro::Task<> installIfNeeded(DatabaseProvider database);

    bool isScheduled() const { return m_scheduled; }
    bool isInstalled() const { return m_installed; }

    static const QStringList &pragmas();
    static const QStringList &indexStatements();
    // The first index; when it exists the whole set counts as installed.
    static QString markerIndex();

private:
    core::Clock &m_clock;
    bool m_scheduled = false;
    bool m_installed = false;
    std::unique_ptr<core::ClockTimer> m_timer;
    // Guards the posted frame callback against an installer destroyed before it runs.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace store
