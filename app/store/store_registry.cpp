/*
 * Keeps one instance of each store adapter in a tuple and a list of base pointers to them, which
 * the table lookups search in registry order.
 */
#include "store/store_registry.h"

namespace store {

StoreMappings::StoreMappings()
{
    // The pointers lead into this object's own m_adapters, so a copied list would still point at
    // the source object.
    std::apply([this](const auto &...adapter) { (m_list.push_back(&adapter), ...); }, m_adapters);
}

const StoreAdapterBase *StoreMappings::findByLocalTable(const QString &table) const
{
    for (const StoreAdapterBase *adapter : m_list) {
        if (adapter->localTableName() == table)
            return adapter;
    }
    return nullptr;
}

const StoreAdapterBase *StoreMappings::findByRemoteTable(const QString &table) const
{
    for (const StoreAdapterBase *adapter : m_list) {
        if (adapter->remoteTableName() == table)
            return adapter;
    }
    return nullptr;
}

const StoreMappings &sqliteMappings()
{
    static const StoreMappings mappings;
    return mappings;
}

const StoreMappings &supabaseMappings()
{
    static const StoreMappings mappings;
    return mappings;
}

} // namespace store
