/*
 * Builds the list of synced entity facts from the SyncedModels type list and searches it by
 * backend table or entity name.
 */
#include "store/synced_entities.h"

namespace store {

const std::vector<const EntityFacts *> &syncedEntities()
{
    // The null pointer only carries the tuple's types into the lambda and is never read; the list
    // keeps the tuple's order.
    static const std::vector<const EntityFacts *> entities = []<class... Ms>(std::tuple<Ms...> *) {
        return std::vector<const EntityFacts *> {&schemaOf<Ms>().facts()...};
    }(static_cast<SyncedModels *>(nullptr));
    return entities;
}

const EntityFacts *syncedEntityForTable(const QString &remoteTable)
{
    for (const EntityFacts *facts : syncedEntities()) {
        if (facts->remoteTable == remoteTable)
            return facts;
    }
    return nullptr;
}

const EntityFacts *syncedEntityNamed(const QString &entityName)
{
    for (const EntityFacts *facts : syncedEntities()) {
        if (facts->entityName == entityName)
            return facts;
    }
    return nullptr;
}

} // namespace store
