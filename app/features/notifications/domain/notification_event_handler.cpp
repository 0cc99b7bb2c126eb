/*
 * Turns session events and data changes into runs of the reminder use cases, and starts the
 * reminder machinery once per AppInitializer. A refresh request waits out a debounce, then joins
 * the queue that sign-out cancellations also use; m_chain lets one queued operation run at a time.
 * Work outlives the calls that begin it, so failures are logged here and a shared flag tells a
 * resumed coroutine whether the handler still exists.
 */
#include "features/notifications/domain/notification_event_handler.h"

#include "core/app_lifecycle_handler.h"
#include "core/async_lock.h"
#include "core/data_change_notifier.h"
#include "core/event_bus.h"
#include "core/logger.h"
#include "core/service_registry.h"

namespace notifications {

NotificationEventHandler::NotificationEventHandler(std::shared_ptr<ScheduleDueNotificationsUseCase> schedule,
    std::shared_ptr<CancelAllNotificationsUseCase> cancelAll, core::EventBus &eventBus,
    core::DataChangeNotifier &dataChanges, core::Clock &clock, QObject *parent)
    : QObject(parent), m_schedule(std::move(schedule)), m_cancelAll(std::move(cancelAll)),
      m_eventBus(eventBus), m_dataChanges(dataChanges), m_clock(clock), m_chain(std::make_unique<core::AsyncLock>())
{
    startListening();
}

// Coroutines still waiting hold their own copy of this pointer, so they can read false after the
// members are gone.
NotificationEventHandler::~NotificationEventHandler()
{
    *m_alive = false;
}

void NotificationEventHandler::startListening()
{
    // A second subscription would handle the same event twice.
    if (m_eventSubscription.isActive())
        return;
    m_eventSubscription = m_eventBus.stream().subscribe([this](const core::DomainEvent &event) { onEvent(event); });
    m_batchSubscription = m_dataChanges.batchStream().subscribe([this](const core::DataChangeBatch &batch) {
        if (batch.affectsAny({core::DataType::property, core::DataType::lease, core::DataType::tenant}))
            requestRefresh();
    });
}

void NotificationEventHandler::onEvent(const core::DomainEvent &event)
{
    if (std::holds_alternative<core::UserLoggedInEvent>(event)
        || std::holds_alternative<core::SessionRefreshedEvent>(event)) {
        requestRefresh();
    } else if (std::holds_alternative<core::UserLoggedOutEvent>(event)) {
        // Drops a refresh still in its delay, which would otherwise plan reminders again after the
        // cancellation below.
        m_debounce.reset();
        enqueue([this]() -> QCoro::Task<> {
            co_await m_cancelAll->call();
            core::Logger::log(QStringLiteral("Lease reminders cleared after session termination."));
        });
    }
}

void NotificationEventHandler::requestRefresh()
{
    // Replacing the timer restarts the delay: requests at 0, 300 and 600 ms lead to one run at
    // 1350 ms.
    m_debounce = m_clock.start(debounceDelay, [this] {
        m_debounce.reset();
        if (m_refreshQueued)
            return;
        m_refreshQueued = true;
        enqueue([this]() -> QCoro::Task<> {
            // Cleared before the run rather than after it, so a change arriving while the plan is
            // being made queues another run.
            m_refreshQueued = false;
            co_await m_schedule->call();
        });
    });
}

void NotificationEventHandler::enqueue(std::function<QCoro::Task<>()> operation)
{
    ++m_running;
    runInTurn(std::move(operation));
}

QCoro::Task<> NotificationEventHandler::runInTurn(std::function<QCoro::Task<>()> operation)
{
    // Copied before the first suspension, because members can't be read once the handler is
    // destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    core::AsyncLock::Guard turn = co_await m_chain->acquire();
    if (!*alive)
        co_return;
    try {
        co_await operation();
    } catch (const std::exception &error) {
        core::Logger::log(QStringLiteral("Notification event operation failed."), core::LogLevel::error,
            QString::fromUtf8(error.what()), QString());
    }
    // Reached after a logged failure too, so isIdle() doesn't stay false because an operation
    // threw.
    if (*alive)
        --m_running;
}

AppInitializer::AppInitializer(core::ServiceRegistry &registry, const core::SessionUserSource &session)
    : m_registry(registry), m_session(session)
{
}

void AppInitializer::startServices()
{
    if (m_started)
        return;
    m_started = true;
    // The result isn't needed: the handler subscribes in its constructor, and doing so first lets
    // it hear events raised while initialization is suspended.
    m_registry.get<NotificationEventHandler>();
    initializeNotifications();
}

QCoro::Task<> AppInitializer::initializeNotifications()
{
    try {
        co_await m_registry.get<InitializeNotificationsUseCase>()->call();
        // Read after the await, so a sign-in or sign-out during initialization decides which
        // branch runs.
        if (!m_session.currentUserId().isEmpty())
            co_await m_registry.get<ScheduleDueNotificationsUseCase>()->call();
        else
            co_await m_registry.get<CancelAllNotificationsUseCase>()->call();
    } catch (const std::exception &error) {
        core::Logger::log(QStringLiteral("Notification startup initialization failed."), core::LogLevel::error,
            QString::fromUtf8(error.what()), QString());
    }
}

} // namespace notifications
