#pragma once

#include "features/notifications/data/notification_compute_scheduler.h"
#include "features/notifications/domain/lease_notification_source.h"
#include "features/notifications/domain/notification_repository.h"

#include <QObject>

#include <memory>

namespace core {
class Clock;
}

namespace notifications {

// Runs the scheduling requests one at a time; requests that arrive during a run are coalesced
// into one further run, which shows the immediate summaries when any of them asked for it.
class NotificationRepositoryImpl final : public QObject, public NotificationRepository {
    Q_OBJECT

public:
    NotificationRepositoryImpl(NotificationService &service, std::shared_ptr<LeaseNotificationSource> source,
        std::shared_ptr<NotificationSettingsSource> settings, core::Clock &clock, QObject *parent = nullptr);
    ~NotificationRepositoryImpl() override;

    QCoro::Task<> initializeNotifications() override;
    QCoro::Task<> scheduleAllDueNotifications(bool showImmediate) override;
    QCoro::Task<> cancelAllNotifications() override;

    static NotificationSchedulePolicy policyFor(int dueSoonDays, const QString &timeZoneName);

    // Runs done so far, for tests and logs.
    int completedRuns() const { return m_completedRuns; }

private:
    class Drain;

    QCoro::Task<> drainRequests(std::shared_ptr<Drain> drain);
    QCoro::Task<> scheduleOnce(bool showImmediate, quint64 cancelEpoch);

    NotificationService &m_service;
    std::shared_ptr<LeaseNotificationSource> m_source;
    std::shared_ptr<NotificationSettingsSource> m_settings;
    core::Clock &m_clock;
    NotificationComputeScheduler m_compute;
    std::shared_ptr<Drain> m_drain;
    quint64 m_requestCounter = 0;
    bool m_pendingShowImmediate = false;
    // Raised by every cancellation; a run started before it plans nothing more.
    quint64 m_cancelEpoch = 0;
    int m_completedRuns = 0;
};

} // namespace notifications
