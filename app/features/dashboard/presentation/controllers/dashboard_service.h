#pragma once

#include "core/date_time.h"
#include "features/dashboard/presentation/controllers/dashboard_metrics.h"
#include "features/lease/domain/queries/dashboard_query.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

#include <utility>
#include <vector>

namespace core {
class UserSession;
}

namespace lease {

// A start and an exclusive end.
using DashboardPeriod = std::pair<core::DateTime, core::DateTime>;

// The dashboard's reads for the signed-in user's workspace. Works out whose data and which access
// from the session, asks the read model (which reads on its workers) and drops an answer that
// arrives after the account or workspace changed. Read failures reach the caller as exceptions.
class DashboardService {
public:
    DashboardService(core::UserSession &session, DashboardQuery &query) : m_session(session), m_query(query)
    {
    }

    // Any day of the month and any day of the year wanted, in the user's calendar.
    QCoro::Task<DashboardMetrics> getCurrentDashboardMetrics(
        core::DateTime month, core::DateTime year, int dueSoonDays);
    QCoro::Task<QStringList> getDashboardCoverImages();
    QCoro::Task<std::vector<pms::DashboardFinancialPeriod>> getFinancialPeriods(
        std::vector<DashboardPeriod> periods);

private:
    core::UserSession &m_session;
    DashboardQuery &m_query;
};

} // namespace lease
