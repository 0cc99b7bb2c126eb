#pragma once

#include "read_model/rows/pms_dashboard_read.h"

#include <QtGlobal>

namespace lease {

// The figures of one month and one year the dashboard shows; amounts in the stored currency units.
struct DashboardMetrics {
    qint64 totalRooms = 0;
    qint64 occupiedRooms = 0;
    qint64 vacantRooms = 0;
    qint64 pendingRooms = 0;
    double monthOutstanding = 0;
    double monthCollected = 0;
    double monthResolvedExpenses = 0;
    double monthUnresolvedExpenses = 0;
    qint64 monthOverdue = 0;
    qint64 monthDueToday = 0;
    qint64 monthDueSoon = 0;
    qint64 monthUnresolvedCount = 0;
    double yearOutstanding = 0;
    double yearCollected = 0;
    double yearResolvedExpenses = 0;
    double yearUnresolvedExpenses = 0;
    qint64 yearOverdue = 0;
    qint64 yearDueToday = 0;
    qint64 yearDueSoon = 0;
    qint64 yearUnresolvedCount = 0;

    static DashboardMetrics empty() { return {}; }
    // Stand-in figures under a skeleton only.
    static DashboardMetrics loading();
    // The read model's figures, with the vacant rooms those neither let nor promised.
    static DashboardMetrics fromAggregate(const pms::DashboardReadAggregate &aggregate);

    bool operator==(const DashboardMetrics &) const = default;
};

} // namespace lease
