/*
 * Reads the dashboard's figures, cover pictures and financial periods for the session's user. Each
 * method takes user and owner from the session, notes the scope signature, awaits the query and
 * compares the signature again before it answers. Nobody signed in or a changed scope gives an
 * empty or zero answer, not an exception.
 */
#include "features/dashboard/presentation/controllers/dashboard_service.h"

#include "core/session/user_session.h"

namespace lease {

QCoro::Task<DashboardMetrics> DashboardService::getCurrentDashboardMetrics(
    core::DateTime month, core::DateTime year, int dueSoonDays)
{
    const std::shared_ptr<const core::User> user = m_session.user();
    if (!user)
        co_return DashboardMetrics::empty();
    const bool landlord = user->role == core::UserRole::landlord;
    // Only this read falls back when the session names no owner: a landlord reads as himself, any
    // other user under whoever created the account, or under his own id if that is unset. The
    // other two methods answer empty instead.
    QString owner = m_session.workspaceOwnerId().value_or(QString());
    if (owner.isEmpty())
        owner = landlord ? user->userId : user->createdBy.value_or(user->userId);
    // Taken before the await, because the session may change while the coroutine is suspended.
    const QString scope = m_session.scopeSignature();
    const pms::DashboardReadAggregate aggregate
        = co_await m_query.getDashboardAggregate(dueSoonDays, landlord, owner, month, year, user->userId);
    if (m_session.scopeSignature() != scope)
        co_return DashboardMetrics::empty();
    co_return DashboardMetrics::fromAggregate(aggregate);
}

QCoro::Task<QStringList> DashboardService::getDashboardCoverImages()
{
    const std::shared_ptr<const core::User> user = m_session.user();
    const std::optional<QString> owner = m_session.workspaceOwnerId();
    if (!user || !owner || owner->isEmpty())
        co_return QStringList();
    const QString scope = m_session.scopeSignature();
    QStringList pictures = co_await m_query.getDashboardCoverImages(
        user->role == core::UserRole::landlord, *owner, user->userId);
    if (m_session.scopeSignature() != scope)
        co_return QStringList();
    co_return pictures;
}

QCoro::Task<std::vector<pms::DashboardFinancialPeriod>> DashboardService::getFinancialPeriods(
    std::vector<DashboardPeriod> periods)
{
    // One default row per period, so a caller asking for 12 periods gets 12 rows even without
    // data. Sized here because the periods are moved into the query later.
    const std::vector<pms::DashboardFinancialPeriod> zero(periods.size());
    const std::shared_ptr<const core::User> user = m_session.user();
    const std::optional<QString> owner = m_session.workspaceOwnerId();
    if (!user || !owner || owner->isEmpty())
        co_return zero;
    const QString scope = m_session.scopeSignature();
    std::vector<pms::DashboardFinancialPeriod> rows = co_await m_query.getDashboardFinancialPeriods(
        user->role == core::UserRole::landlord, *owner, std::move(periods), user->userId);
    if (m_session.scopeSignature() != scope)
        co_return zero;
    co_return rows;
}

} // namespace lease
