#pragma once

#include "core/broadcast.h"
#include "core/clock.h"
#include "core/domain_event.h"
#include "features/notifications/domain/notification_repository.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace core {
class AsyncLock;
class DataChangeNotifier;
class EventBus;
class ServiceRegistry;
class SessionUserSource;
}

namespace notifications {

// Decides when the rent reminders are planned again and withdrawn: session events and data
// changes ask for a debounced re-plan; re-plans and cancellations run one after another, in the
// order they were asked for.
class NotificationEventHandler final : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds debounceDelay {750};

    NotificationEventHandler(std::shared_ptr<ScheduleDueNotificationsUseCase> schedule,
        std::shared_ptr<CancelAllNotificationsUseCase> cancelAll, core::EventBus &eventBus,
        core::DataChangeNotifier &dataChanges, core::Clock &clock = core::Clock::system(), QObject *parent = nullptr);
    ~NotificationEventHandler() override;

    // A re-plan 750 ms after the last of a burst of requests.
    void requestRefresh();

    // The queued operations have all finished.
    bool isIdle() const { return m_running == 0; }

private:
    void startListening();
    void onEvent(const core::DomainEvent &event);
    void enqueue(std::function<QCoro::Task<>()> operation);
    QCoro::Task<> runInTurn(std::function<QCoro::Task<>()> operation);

    std::shared_ptr<ScheduleDueNotificationsUseCase> m_schedule;
    std::shared_ptr<CancelAllNotificationsUseCase> m_cancelAll;
    core::EventBus &m_eventBus;
    core::DataChangeNotifier &m_dataChanges;
    core::Clock &m_clock;
    core::Subscription m_eventSubscription;
    core::Subscription m_batchSubscription;
    std::unique_ptr<core::ClockTimer> m_debounce;
    std::unique_ptr<core::AsyncLock> m_chain;
    bool m_refreshQueued = false;
    int m_running = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Starts the reminder machinery once, when the application view starts.
class AppInitializer {
public:
    AppInitializer(core::ServiceRegistry &registry, const core::SessionUserSource &session);

    void startServices();
    bool isStarted() const { return m_started; }

private:
    QCoro::Task<> initializeNotifications();

    core::ServiceRegistry &m_registry;
    const core::SessionUserSource &m_session;
    bool m_started = false;
};

} // namespace notifications
