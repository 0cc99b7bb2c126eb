#pragma once

#include "core/date_time.h"
#include "read_model/rows/pms_dashboard_read.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <utility>
#include <vector>

namespace lease {

// What the dashboard reads: its figures for the chosen month and year, the cover pictures and the
// collected and due money per period of its charts.
class DashboardQuery {
public:
    virtual ~DashboardQuery() = default;

    virtual QCoro::Task<pms::DashboardReadAggregate> getDashboardAggregate(int dueSoonDays, bool isLandlord,
        QString ownerId, core::DateTime selectedMonth, core::DateTime selectedYear, QString userId)
        = 0;
    virtual QCoro::Task<QStringList> getDashboardCoverImages(bool isLandlord, QString ownerId, QString userId)
        = 0;
    virtual QCoro::Task<std::vector<pms::DashboardFinancialPeriod>> getDashboardFinancialPeriods(
        bool isLandlord, QString ownerId, std::vector<std::pair<core::DateTime, core::DateTime>> periods,
        QString userId)
        = 0;
};

} // namespace lease
