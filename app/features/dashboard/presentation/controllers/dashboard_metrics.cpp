/*
 * Maps the read model's month and year aggregate field by field to the dashboard's figures, and
 * supplies placeholder figures for loading.
 */
#include "features/dashboard/presentation/controllers/dashboard_metrics.h"

#include <algorithm>

namespace lease {

DashboardMetrics DashboardMetrics::loading()
{
    const qint64 n = 12;
    const double a = 1250;
    // The values follow the declaration order of the fields: four room counts, then four amounts
    // and four counts for the month, and the same for the year. Reordering the fields would mix
    // them up.
    return {n, n, n, n, a, a, a, a, n, n, n, n, a, a, a, a, n, n, n, n};
}

DashboardMetrics DashboardMetrics::fromAggregate(const pms::DashboardReadAggregate &g)
{
    DashboardMetrics m;
    m.totalRooms = g.totalRooms;
    m.occupiedRooms = g.occupiedRooms;
    m.pendingRooms = g.pendingRooms;
    // 10 rooms with 6 occupied and 1 pending leave 3 vacant; 5 with 4 and 2 would give -1, which
    // is held at 0.
    m.vacantRooms = std::max<qint64>(0, g.totalRooms - g.occupiedRooms - g.pendingRooms);
    m.monthOutstanding = g.outstandingMonth;
    m.monthCollected = g.collectedMonth;
    m.monthResolvedExpenses = g.resolvedExpensesMonth;
    m.monthUnresolvedExpenses = g.unresolvedExpensesMonth;
    m.monthOverdue = g.overdueMonth;
    m.monthDueToday = g.dueTodayMonth;
    m.monthDueSoon = g.dueSoonMonth;
    m.monthUnresolvedCount = g.unresolvedCountMonth;
    m.yearOutstanding = g.outstandingYear;
    m.yearCollected = g.collectedYear;
    m.yearResolvedExpenses = g.resolvedExpensesYear;
    m.yearUnresolvedExpenses = g.unresolvedExpensesYear;
    m.yearOverdue = g.overdueYear;
    m.yearDueToday = g.dueTodayYear;
    m.yearDueSoon = g.dueSoonYear;
    m.yearUnresolvedCount = g.unresolvedCountYear;
    return m;
}

} // namespace lease
