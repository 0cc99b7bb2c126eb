#pragma once

#include "store/adapters/agreement_adapter.h"
#include "store/adapters/contract_adapter.h"
#include "store/adapters/payment_adapter.h"
#include "store/adapters/property_adapter.h"
#include "store/adapters/property_log_adapter.h"
#include "store/adapters/tenant_adapter.h"
#include "store/adapters/user_property_access_adapter.h"
#include "store/entity_schema.h"

#include <QString>

#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

// The entities the queue uploads and the sync reconciles, in upload order (parents first).
namespace store {

using SyncedModels
    = std::tuple<Property, PropertyLog, Tenant, UserPropertyAccess, Contract, Agreement, Payment>;

template<class M>
inline constexpr bool isSyncedModel = []<class... Ms>(std::tuple<Ms...> *) {
    return (std::is_same_v<M, Ms> || ...);
}(static_cast<SyncedModels *>(nullptr));

// In upload order.
const std::vector<const EntityFacts *> &syncedEntities();
// By backend table ("lease_payments") or by entity name ("Payment"); nullptr for any other text.
const EntityFacts *syncedEntityForTable(const QString &remoteTable);
const EntityFacts *syncedEntityNamed(const QString &entityName);

template<class M>
const EntityFacts &factsOf()
{
    return schemaOf<M>().facts();
}

// The backend table of a synced model; nothing for the others.
template<class M>
std::optional<QString> syncedRemoteTable()
{
    if constexpr (isSyncedModel<M>)
        return schemaOf<M>().facts().remoteTable;
    else
        return std::nullopt;
}

// Calls `visit.template operator()<M>()` for the synced model whose facts pass `matches`; false when
// none does.
template<class Matches, class Visit>
bool visitSyncedModel(Matches &&matches, Visit &&visit)
{
    return [&]<class... Ms>(std::tuple<Ms...> *) {
        return ((matches(schemaOf<Ms>().facts()) ? (visit.template operator()<Ms>(), true) : false) || ...);
    }(static_cast<SyncedModels *>(nullptr));
}

template<class Visit>
bool visitSyncedTable(const QString &remoteTable, Visit &&visit)
{
    return visitSyncedModel([&](const EntityFacts &facts) { return facts.remoteTable == remoteTable; },
        std::forward<Visit>(visit));
}

template<class Visit>
bool visitSyncedEntity(const QString &entityName, Visit &&visit)
{
    return visitSyncedModel(
        [&](const EntityFacts &facts) { return facts.entityName == entityName; }, std::forward<Visit>(visit));
}

} // namespace store
