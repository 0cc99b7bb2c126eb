/*
 * Answers the two summary queries, counts below one property and totals of the portfolio, for the
 * user of the current session. Both work out whose data to read, ask the read side and turn thrown
 * exceptions into logged failures, so callers get a Result. The session is consulted on each query
 * and nothing is cached between them.
 */
#include "features/summary/data/repositories/summary_counts_repository_impl.h"

#include "core/app_exception.h"
#include "core/error_text.h"
#include "core/logger.h"
#include "features/summary/data/models/summary_count_model.h"

namespace summary {

namespace {

// A user without a role counts as a landlord.
bool summaryIsLandlord(const core::User &user)
{
    return user.role.value_or(core::UserRole::landlord) == core::UserRole::landlord;
}

} // namespace

SummaryCountsRepositoryImpl::SummaryCountsRepositoryImpl(
    SummaryReadSide &readSide, core::UserSession &session)
    : m_readSide(readSide), m_session(session)
{
}

// A team member reads the data of the account that created them. A non-landlord u7 created by u1
// gives u1; a landlord, or a member whose creator is absent or empty, gives their own id. Throws
// when nobody is signed in.
QString SummaryCountsRepositoryImpl::ownerId() const
{
    const std::shared_ptr<const core::User> user = m_session.user();
    if (!user)
        throw core::AppException(QStringLiteral("User not authenticated"));
    if (!summaryIsLandlord(*user) && user->createdBy && !user->createdBy->isEmpty())
        return *user->createdBy;
    return user->userId;
}

QCoro::Task<core::Result<std::vector<SummaryCountEntity>>> SummaryCountsRepositoryImpl::getAssetCounts(
    core::PropertyType kind, std::optional<QString> propertyId)
{
    // Answered before the session is looked at, so a missing id gives an empty success even while
    // signed out.
    if (!propertyId || propertyId->isEmpty())
        co_return std::vector<SummaryCountEntity> {};
    std::exception_ptr failure;
    try {
        // Awaited inside the try block so that exceptions from the reading coroutine, including
        // the one from ownerId(), are caught here.
        co_return co_await readAssetCounts(kind, *propertyId);
    } catch (...) {
        failure = std::current_exception();
    }
    const QString text = core::errorText(failure);
    core::Logger::log(QStringLiteral("Failed to read SQL property summary: ") + text + QStringLiteral("\n"),
        core::LogLevel::error);
    co_return core::fail(core::Failure::server(QStringLiteral("Failed to compute asset counts: ") + text));
}

QCoro::Task<std::vector<SummaryCountEntity>> SummaryCountsRepositoryImpl::readAssetCounts(
    core::PropertyType kind, QString propertyId)
{
    const QString owner = ownerId();
    // Not null at this point: ownerId() has just thrown if there was no user, and nothing is
    // awaited in between.
    const std::shared_ptr<const core::User> user = m_session.user();
    const std::optional<properties::PropertyModel> property
        = co_await m_readSide.getPropertyForEdit(summaryIsLandlord(*user), owner, propertyId, user->userId);
    // A property of another kind is treated like one that was not found. A missing stored type is
    // looked up as an empty text.
    if (!property || core::propertyTypeFromStoredValue(property->propertyType.value_or(QString())) != kind)
        co_return std::vector<SummaryCountEntity> {};
    // This query takes no user id, so the access check rests on getPropertyForEdit() and has to
    // come first.
    const properties::SummaryCountModel counts
        = co_await m_readSide.getPropertySummary(owner, property->parentId, propertyId, kind);
    SummaryCountEntity entity;
    entity.propertyId = counts.propertyId;
    entity.parentId = counts.parentId;
    entity.propertyType = counts.propertyType;
    entity.propertyCounts = counts.propertyCounts;
    co_return std::vector<SummaryCountEntity> {entity};
}

SummaryCountTotalsRepositoryImpl::SummaryCountTotalsRepositoryImpl(
    SummaryReadSide &readSide, core::UserSession &session)
    : m_readSide(readSide), m_session(session)
{
}

QCoro::Task<core::Result<SummaryCountTotalsEntity>> SummaryCountTotalsRepositoryImpl::getTotalAssetCounts(
    core::CountType)
{
    const std::shared_ptr<const core::User> user = m_session.user();
    // Checked outside the try block, so a missing user gives a generic failure without a log
    // entry, unlike an error from the read.
    if (!user)
        co_return core::fail(core::Failure::generic(QStringLiteral("User not authenticated")));
    const bool landlord = summaryIsLandlord(*user);
    // The same owner rule as ownerId(), applied to the user already held here.
    const QString owner
        = landlord || !user->createdBy || user->createdBy->isEmpty() ? user->userId : *user->createdBy;
    std::exception_ptr failure;
    try {
        const properties::PortfolioTotals totals
            = co_await m_readSide.getPortfolioTotals(landlord, owner, user->userId);
        SummaryCountTotalsModel model;
        model.totalSites = totals.sites;
        model.totalBuildings = totals.buildings;
        model.totalFloors = totals.floors;
        model.totalRooms = totals.rooms;
        model.totalTenants = totals.tenants;
        model.countType = core::CountType::assets;
        // Copies just the base part of the model. Nothing is lost, because the model adds
        // functions but no fields.
        co_return SummaryCountTotalsEntity(model);
    } catch (...) {
        failure = std::current_exception();
    }
    const QString text = core::errorText(failure);
    core::Logger::log(QStringLiteral("Failed to read SQL portfolio totals: ") + text + QStringLiteral("\n"),
        core::LogLevel::error);
    co_return core::fail(core::Failure::server(QStringLiteral("Failed to get total asset counts: ") + text));
}

} // namespace summary
