#pragma once

// Helpers shared by the parts of the sync engine; not for use outside app/features/sync/data.

#include "core/log_level.h"
#include "store/vadar_repository.h"

#include <QString>

#include <optional>
#include <type_traits>
#include <vector>

namespace store {

struct Agreement;
struct Contract;
struct Payment;
struct Property;
struct PropertyLog;
struct Tenant;
struct UserPropertyAccess;

namespace sync_internal {

// A breadcrumb of the "sync" category.
void breadcrumb(const QString &message, LogLevel level = LogLevel::info);
void report(const QString &message);
// Reported as an exception, with the text also under "log_message".
void reportException(const QString &text);

// The local field that holds the key of a stored model.
template<class M>
QString localKeyField()
{
    if constexpr (std::is_same_v<M, Property>)
        return QStringLiteral("propertyId");
    else if constexpr (std::is_same_v<M, PropertyLog>)
        return QStringLiteral("logId");
    else if constexpr (std::is_same_v<M, Tenant>)
        return QStringLiteral("tenantId");
    else if constexpr (std::is_same_v<M, Contract>)
        return QStringLiteral("contractId");
    else if constexpr (std::is_same_v<M, Agreement>)
        return QStringLiteral("agreementId");
    else if constexpr (std::is_same_v<M, Payment>)
        return QStringLiteral("paymentId");
    else if constexpr (std::is_same_v<M, UserPropertyAccess>)
        return QStringLiteral("id");
    else
        static_assert(!sizeof(M *), "not a synced model");
}

// The stored row of M with the key, if there is one.
template<class M>
std::optional<M> findLocal(VadarRepository &repository, const QString &id)
{
    std::vector<M> rows = repository.get<M>(StoreQuery::where(localKeyField<M>(), id).limitedTo(1));
    if (rows.empty())
        return std::nullopt;
    return std::move(rows.front());
}

template<class M>
bool existsLocally(VadarRepository &repository, const QString &id)
{
    return findLocal<M>(repository, id).has_value();
}

} // namespace sync_internal

} // namespace store
