/*
 * Reads a team's property grants from the backend in two steps: first the ids of the users the
 * landlord created, then the grants of those users and of the landlord. The public method wraps
 * the read, logs its outcome and passes a failure on to the caller unchanged.
 */
#include "features/access_control/data/datasources/access_control_remote_data_source.h"

#include "core/logger.h"
#include "store/backend_client.h"
#include "store/backend_error.h"
#include "store/backend_paged_read.h"
#include "store/backend_table_query.h"

namespace access_control {

QCoro::Task<std::vector<UserPropertyAccessModel>>
AccessControlRemoteDataSourceImpl::getAllAccessGrantsForTeam(QString landlordId)
{
    std::exception_ptr error;
    try {
        std::vector<UserPropertyAccessModel> grants = co_await readTeamGrants(landlordId);
        core::Logger::log(QStringLiteral("Fetched %1 total access grants for team of landlord %2")
                        .arg(grants.size())
                        .arg(landlordId),
            core::LogLevel::info);
        co_return grants;
    } catch (...) {
        error = std::current_exception();
    }
    core::Logger::log(QStringLiteral("Error fetching all team access grants: ") + store::backendErrorText(error),
        core::LogLevel::error);
    std::rethrow_exception(error);
}

QCoro::Task<std::vector<UserPropertyAccessModel>> AccessControlRemoteDataSourceImpl::readTeamGrants(
    QString landlordId)
{
    store::TableQuery membersQuery = m_client.from(QStringLiteral("users"));
    membersQuery.select(QStringLiteral("user_id"))
        .eq(QStringLiteral("created_by"), landlordId)
        .order(QStringLiteral("user_id"));
    const core::OrderedJson members = co_await store::fetchAllPages(membersQuery);
    QStringList userIds;
    for (const core::OrderedJson &row : members) {
        // A member row without a text id is skipped, whereas a grant row without its ids makes
        // fromJson throw and fails the whole read.
        if (row.is_object() && row.contains("user_id") && row["user_id"].is_string())
            userIds << core::fromStdString(row["user_id"].get<std::string>());
    }
    // The landlord is not expected among the created users but may be there, hence the removal of
    // duplicates. The list is never empty, even for a landlord without members.
    userIds << landlordId;
    userIds.removeDuplicates();

    std::vector<UserPropertyAccessModel> grants;
    for (const QStringList &run : store::keyRuns(userIds)) {
        std::vector<store::FilterValue> values(run.begin(), run.end());
        store::TableQuery grantsQuery = m_client.from(QStringLiteral("user_property_access"));
        // Neither the id nor the time is selected, so fromJson derives the id from the pair and
        // leaves updatedAt empty.
        grantsQuery.select(QStringLiteral("user_id,property_id"))
            .in(QStringLiteral("user_id"), values)
            .order(QStringLiteral("id"));
        const core::OrderedJson rows = co_await store::fetchAllPages(grantsQuery);
        for (const core::OrderedJson &row : rows)
            grants.push_back(UserPropertyAccessModel::fromJson(row));
    }
    co_return grants;
}

} // namespace access_control
