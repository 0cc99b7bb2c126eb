#pragma once

#include <QtGlobal>

// Figures of the dashboard and the tenant list.
namespace pms {

// Rooms and money of the chosen month and year; money in the stored currency units.
struct DashboardReadAggregate {
    qint64 totalRooms = 0;
    qint64 occupiedRooms = 0;
    qint64 pendingRooms = 0;
    double outstandingMonth = 0;
    double collectedMonth = 0;
    double resolvedExpensesMonth = 0;
    double unresolvedExpensesMonth = 0;
    qint64 overdueMonth = 0;
    qint64 dueTodayMonth = 0;
    qint64 dueSoonMonth = 0;
    qint64 unresolvedCountMonth = 0;
    double outstandingYear = 0;
    double collectedYear = 0;
    double resolvedExpensesYear = 0;
    double unresolvedExpensesYear = 0;
    qint64 overdueYear = 0;
    qint64 dueTodayYear = 0;
    qint64 dueSoonYear = 0;
    qint64 unresolvedCountYear = 0;

    bool operator==(const DashboardReadAggregate &) const = default;
};

// Money of one period.
struct DashboardFinancialPeriod {
    double collected = 0;
    double expenses = 0;
    double outstanding = 0;
    double unresolved = 0;

    bool operator==(const DashboardFinancialPeriod &) const = default;
};

// Tenants by status: with an open contract, placed in a property, neither.
struct TenantDashboardCounts {
    qint64 total = 0;
    qint64 active = 0;
    qint64 assigned = 0;
    qint64 inactive = 0;

    bool operator==(const TenantDashboardCounts &) const = default;
};

} // namespace pms
