/*
 * Gives the property and lease repositories read sides that touch no store: queries answer with an
 * empty value and refreshes finish at once. The two calls that are handed work still run it, so a
 * repository's own steps are not lost.
 */
#pragma once

// The read-model calls of the property and lease repositories, answered with nothing: their remote
// roads (the Receive) use none of them.

#include "features/lease/data/lease_ledger_read_side.h"
#include "features/properties/data/repositories/property_repository_impl.h"

namespace synctest {

class QuietPropertyReadSide final : public properties::PropertyReadSide {
public:
    QCoro::Task<std::optional<properties::PropertyModel>> getPropertyForEdit(
        bool, QString, QString, QString) override
    {
        co_return std::nullopt;
    }
    QCoro::Task<> refreshPropertyRowsNow(QString, QStringList) override { co_return; }
    QCoro::Task<> refreshLeaseRowsNow(QStringList, QString, QStringList) override { co_return; }
    // The job is taken by value, so it lives in this coroutine's frame until the awaited work
    // ends. Nothing is paused around it.
    QCoro::Task<> withOwnerWorkPaused(QString, std::function<QCoro::Task<>()> job) override
    {
        co_await job();
    }
    // Runs the step before returning; without that call the caller's deletion work would silently
    // be skipped.
    void deletePropertyWithLiveCounts(
        const std::function<void()> &step, const QString &, const QString &) override
    {
        step();
    }
    QCoro::Task<> reconcileAfterPropertyDeletion(QStringList, QString) override { co_return; }
};

class QuietLedgerReadSide final : public lease::LeaseLedgerReadSide {
public:
    QCoro::Task<lease::LeaseLedgerData> getPropertyLedgerData(bool, QString, QString, QString) override
    {
        co_return lease::LeaseLedgerData {};
    }
    QCoro::Task<std::vector<lease::TenantModel>> getAvailableTenantModels(QString) override
    {
        co_return std::vector<lease::TenantModel> {};
    }
};

} // namespace synctest
