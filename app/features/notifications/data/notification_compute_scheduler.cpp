/*
 * Computes notification plans and passes them to the notification service. Each request reads the
 * clock, packs its arguments into one JSON map and runs the same planning function on it, either
 * directly or, for many snapshots, in a pool thread that exchanges only text with the caller. The
 * resulting plan is returned, reconciled with the existing schedule or shown at once, depending on
 * the entry point.
 */
#include "features/notifications/data/notification_compute_scheduler.h"

#include "core/clock.h"
#include "core/json_utils.h"
#include "features/notifications/domain/notification_schedule_planner.h"

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace notifications {

namespace {

// A zero timeout fires once the event loop has handled what is waiting, so awaiting it lets the
// interface respond in the middle of a long loop.
QCoro::Task<> computeSchedulerYield()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    // The timer awaiter: QCoro's queued signal awaiter would bind QTimer's private signal tag to null.
    co_await timer;
}

// A missing key and a value that is not a boolean both throw, naming the key, so a flag never
// silently falls back to false.
bool planningInputFlag(const TransferMap &input, const char *key)
{
    const auto it = input.find(key);
    if (it == input.end() || !it->is_boolean())
        throw std::invalid_argument(std::string("Malformed planning input entry: ") + key);
    return it->get<bool>();
}

} // namespace

// Only references are kept, so the service and the clock must outlive this object and its running
// tasks.
NotificationComputeScheduler::NotificationComputeScheduler(NotificationService &service, core::Clock &clock)
    : m_service(service), m_clock(clock)
{
}

// The policy and snapshots are references used across suspensions; they stay valid because the
// calling coroutine owns both and awaits this one.
QCoro::Task<TransferMap> NotificationComputeScheduler::buildInput(bool immediate, core::DateTime now,
    const NotificationSchedulePolicy &policy, const QList<LeaseNotificationSnapshot> &snapshots,
    bool useEthiopianCalendar)
{
    TransferMap list = TransferMap::array();
    for (int i = 0; i < snapshots.size(); ++i) {
        list.push_back(snapshots[i].toTransferMap());
        // Yields after every 500 further snapshots: with 1,200 it pauses at indexes 500 and 1,000,
        // and with 500 or fewer not at all.
        if (i > 0 && i % 500 == 0)
            co_await computeSchedulerYield();
    }
    co_return TransferMap {{"snapshots", std::move(list)}, {"useEthiopianCalendar", useEthiopianCalendar},
        {"now", core::toStdString(notificationIsoText(now))}, {"policy", policy.toTransferMap()},
        {"immediate", immediate}};
}

// Despite the name it also runs on the calling thread for small inputs. It uses nothing but its
// argument, with no member or clock access, which is what lets it run on a worker; keep it that
// way.
TransferMap NotificationComputeScheduler::buildPlanInBackground(const TransferMap &input)
{
    if (!input.is_object())
        throw std::invalid_argument("The planning input is not a map");
    const auto snapshotsEntry = input.find("snapshots");
    if (snapshotsEntry == input.end() || !snapshotsEntry->is_array())
        throw std::invalid_argument("Malformed planning input entry: snapshots");
    QList<LeaseNotificationSnapshot> snapshots;
    snapshots.reserve(qsizetype(snapshotsEntry->size()));
    for (const TransferMap &entry : *snapshotsEntry)
        snapshots.append(LeaseNotificationSnapshot::fromTransferMap(entry));
    const auto policyEntry = input.find("policy");
    if (policyEntry == input.end())
        throw std::invalid_argument("Malformed planning input entry: policy");
    const NotificationSchedulePolicy policy = NotificationSchedulePolicy::fromTransferMap(*policyEntry);
    const auto nowEntry = input.find("now");
    // A missing entry, one that is not text and text that does not parse all end as no value, so
    // the single check below covers them.
    const std::optional<core::DateTime> now = nowEntry != input.end() && nowEntry->is_string()
        ? core::DateTime::parseIso(core::fromStdString(nowEntry->get<std::string>()))
        : std::nullopt;
    if (!now)
        throw std::invalid_argument("Malformed planning input entry: now");
    const bool useEthiopianCalendar = planningInputFlag(input, "useEthiopianCalendar");
    const bool immediate = planningInputFlag(input, "immediate");
    // Both planners receive the time converted to local.
    const NotificationSchedulePlan plan = immediate
        ? NotificationSchedulePlanner::buildImmediatePlan(
            now->toLocal(), policy, snapshots, useEthiopianCalendar)
        : NotificationSchedulePlanner::buildRollingPlan(
            now->toLocal(), policy, snapshots, useEthiopianCalendar);
    return plan.toTransferMap();
}

// Policy and snapshots are taken by value so that they live in the coroutine's frame across its
// suspensions.
QCoro::Task<NotificationSchedulePlan> NotificationComputeScheduler::computePlan(bool immediate,
    NotificationSchedulePolicy policy, QList<LeaseNotificationSnapshot> snapshots, bool useEthiopianCalendar)
{
    // Read once, before packing can yield, so the plan is based on the moment of the request
    // however long packing takes.
    const core::DateTime now = m_clock.now();
    const TransferMap input = co_await buildInput(immediate, now, policy, snapshots, useEthiopianCalendar);
    // The threshold itself counts as large: with a threshold of 200, 199 snapshots are planned
    // here and 200 on the worker. No suspension lies between setting this member and testing it,
    // so an overlapping request cannot change the choice.
    m_lastInBackground = snapshots.size() >= policy.isolateThreshold;
    if (!m_lastInBackground)
        co_return NotificationSchedulePlan::fromTransferMap(buildPlanInBackground(input));
    // The worker gets the input as its only value and shares nothing with this thread; it hands
    // back the plan's text, so no JSON value crosses the thread.
    const std::string inputText = input.dump();
    // The lambda owns a copy of the text, so the worker does not depend on this coroutine's frame.
    QFuture<std::string> worker = QtConcurrent::run(
        [inputText] { return buildPlanInBackground(TransferMap::parse(inputText)).dump(); });
    // Suspends without blocking the event loop; an exception thrown while planning surfaces in
    // this coroutine, not in the worker.
    co_await worker;
    const TransferMap output = TransferMap::parse(worker.result());
    co_return NotificationSchedulePlan::fromTransferMap(output);
}

QCoro::Task<NotificationSchedulePlan> NotificationComputeScheduler::buildRollingPlan(
    NotificationSchedulePolicy policy, QList<LeaseNotificationSnapshot> snapshots, bool useEthiopianCalendar)
{
    // Not a coroutine itself: it moves its arguments into the planning task and returns that task,
    // leaving the service untouched.
    return computePlan(false, std::move(policy), std::move(snapshots), useEthiopianCalendar);
}

QCoro::Task<NotificationReconcileResult> NotificationComputeScheduler::reconcileRollingSchedule(
    NotificationSchedulePolicy policy, QList<LeaseNotificationSnapshot> snapshots, bool useEthiopianCalendar)
{
    const NotificationSchedulePlan plan
        = co_await computePlan(false, std::move(policy), std::move(snapshots), useEthiopianCalendar);
    // Reached only when planning succeeded; if it throws, the existing schedule is not touched.
    co_return co_await m_service.reconcileLeaseNotifications(plan.notifications);
}

QCoro::Task<int> NotificationComputeScheduler::showImmediateNotifications(
    NotificationSchedulePolicy policy, QList<LeaseNotificationSnapshot> snapshots, bool useEthiopianCalendar)
{
    // The true flag selects the immediate planner; the rest of the path is the one used for
    // rolling plans.
    const NotificationSchedulePlan plan
        = co_await computePlan(true, std::move(policy), std::move(snapshots), useEthiopianCalendar);
    co_return co_await m_service.showImmediateLeaseNotifications(plan.notifications);
}

} // namespace notifications
