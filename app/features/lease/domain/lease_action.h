/*
 * Defines the requests and views that lease screens name, and ties each enumerator to its text
 * through EnumInfo specialisations. The enums carry no behaviour of their own; the text lists must
 * change together with them.
 */
#pragma once

#include "core/enums.h"

// What a lease screen asked for.
enum class LeaseAction {
    none,
    getLease,
    createLease,
    updateLease,
    terminateLease,
    deleteContract,
    recordPayment,
    updatePayment,
    deletePayment,
    bulkRecord,
    createTenant,
    updateTenant,
    addTenant,
    assignTenant,
    unassignTenant,
    removeTenant,
    getAvailableTenants,
    syncAll,
};
enum class LedgerAction { fetchLedger };
enum class ReminderViewType { monthly, yearly, allDue, overdue, dueToday, dueSoon, finished };

template<>
struct core::EnumInfo<LeaseAction> {
    static constexpr const char *typeName = "LeaseAction";
    // Position alone links a name to its enumerator: createLease is third in both lists. An action
    // inserted in the middle needs its name at the same place, or the names after it shift by one.
    static constexpr std::array names {"none", "getLease", "createLease", "updateLease", "terminateLease",
        "deleteContract", "recordPayment", "updatePayment", "deletePayment", "bulkRecord", "createTenant",
        "updateTenant", "addTenant", "assignTenant", "unassignTenant", "removeTenant", "getAvailableTenants",
        "syncAll"};
};
template<>
struct core::EnumInfo<LedgerAction> {
    static constexpr const char *typeName = "LedgerAction";
    static constexpr std::array names {"fetchLedger"};
};
template<>
struct core::EnumInfo<ReminderViewType> {
    static constexpr const char *typeName = "ReminderViewType";
    static constexpr std::array names {
        "monthly", "yearly", "allDue", "overdue", "dueToday", "dueSoon", "finished"};
};
