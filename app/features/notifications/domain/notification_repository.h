#pragma once

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace notifications {

struct ScheduleNotificationsParams {
    // Show the immediate summaries before the rolling plan is reconciled.
    bool showImmediate = false;

    bool operator==(const ScheduleNotificationsParams &) const = default;
};

// The rent reminders' one entry point for the rest of the application.
class NotificationRepository {
public:
    virtual ~NotificationRepository() = default;
    // Fails when the desktop's notification system cannot be initialised.
    virtual QCoro::Task<> initializeNotifications() = 0;
    // Completes when no scheduling request is left; never fails.
    virtual QCoro::Task<> scheduleAllDueNotifications(bool showImmediate) = 0;
    // Cancels every pending rent reminder once no run is in flight any more; failures reach the caller.
    virtual QCoro::Task<> cancelAllNotifications() = 0;
};

class InitializeNotificationsUseCase {
public:
    explicit InitializeNotificationsUseCase(std::shared_ptr<NotificationRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<> call() { return m_repository->initializeNotifications(); }

private:
    std::shared_ptr<NotificationRepository> m_repository;
};

class ScheduleDueNotificationsUseCase {
public:
    explicit ScheduleDueNotificationsUseCase(std::shared_ptr<NotificationRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<> call(std::optional<ScheduleNotificationsParams> params = std::nullopt)
    {
        return m_repository->scheduleAllDueNotifications(
            params.value_or(ScheduleNotificationsParams {}).showImmediate);
    }

private:
    std::shared_ptr<NotificationRepository> m_repository;
};

class CancelAllNotificationsUseCase {
public:
    explicit CancelAllNotificationsUseCase(std::shared_ptr<NotificationRepository> repository)
        : m_repository(std::move(repository))
    {
    }
    QCoro::Task<> call() { return m_repository->cancelAllNotifications(); }

private:
    std::shared_ptr<NotificationRepository> m_repository;
};

} // namespace notifications
