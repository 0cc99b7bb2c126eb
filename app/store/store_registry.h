#pragma once

#include "store/adapters/agreement_adapter.h"
#include "store/adapters/backup_data_adapter.h"
#include "store/adapters/contract_adapter.h"
#include "store/adapters/indexed_cache_entry_adapter.h"
#include "store/adapters/payment_adapter.h"
#include "store/adapters/property_adapter.h"
#include "store/adapters/property_log_adapter.h"
#include "store/adapters/summary_count_adapter.h"
#include "store/adapters/summary_count_total_adapter.h"
#include "store/adapters/tenant_adapter.h"
#include "store/adapters/user_property_access_adapter.h"
#include "store/store_adapter.h"

#include <QString>

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <vector>

namespace store {

// The adapters of the eleven store models, one instance each, in registry order.
class StoreMappings {
public:
    using Adapters = std::tuple<AgreementAdapter, BackupDataAdapter, ContractAdapter,
        IndexedCacheEntryAdapter, PaymentAdapter, PropertyAdapter, PropertyLogAdapter, SummaryCountAdapter,
        SummaryCountTotalAdapter, TenantAdapter, UserPropertyAccessAdapter>;

    StoreMappings();
    StoreMappings(const StoreMappings &) = delete;
    StoreMappings &operator=(const StoreMappings &) = delete;

    template<class Model>
    const StoreAdapter<Model> &adapterFor() const
    {
        return std::get<indexOf<Model>()>(m_adapters);
    }

    // Every adapter, in registry order, for generic code (schema checks, queue tools).
    const std::vector<const StoreAdapterBase *> &adapters() const { return m_list; }
    // By local table name ("Property") or backend table name ("properties"); nullptr when none.
    const StoreAdapterBase *findByLocalTable(const QString &table) const;
    const StoreAdapterBase *findByRemoteTable(const QString &table) const;

private:
    template<class Model, std::size_t I = 0>
    static constexpr std::size_t indexOf()
    {
        static_assert(I < std::tuple_size_v<Adapters>, "no store adapter for this model");
        if constexpr (std::is_same_v<typename std::tuple_element_t<I, Adapters>::ModelType, Model>)
            return I;
        else
            return indexOf<Model, I + 1>();
    }

    Adapters m_adapters;
    std::vector<const StoreAdapterBase *> m_list;
};

// For the local provider and for the backend provider; each is built once, on first use, and the two
// hold adapters of equal content.
const StoreMappings &sqliteMappings();
const StoreMappings &supabaseMappings();

} // namespace store
