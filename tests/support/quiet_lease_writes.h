/*
 * Gives lease tests two repositories that need no store and answer without suspending. The write
 * side reports success and, where a result is due, builds it from the arguments it was given; the
 * read side reports success with empty lists. Tests derive from the write class and replace single
 * methods, so a call they did not think of passes quietly instead of failing.
 */
#pragma once

// A lease write repository that does nothing and succeeds: tests override only the writes they watch.

#include "features/lease/domain/commands/lease_write_repository.h"
#include "features/lease/domain/repositories/lease_read_repository.h"

class QuietLeaseWrites : public lease::LeaseWriteRepository {
public:
    // The true sits inside a successful result, so it is the answer to the check and not merely a
    // sign that the call worked.
    QCoro::Task<core::Result<bool>> validateLeaseAssignment(
        std::optional<QString>, std::optional<QString>) override
    {
        co_return true;
    }
    QCoro::Task<core::Result<void>> recordPayment(
        lease::ContractModel, lease::AgreementModel, lease::PaymentModel) override
    {
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> deletePayment(QString) override { co_return core::Result<void> {}; }
    QCoro::Task<core::Result<void>> updatePaymentTerms(QString, double, qint64) override
    {
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> updatePaymentDate(QString, core::DateTime) override
    {
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> adjustPayment(lease::PaymentModel, lease::PaymentModel) override
    {
        co_return core::Result<void> {};
    }
    // Hands back the agreement and contract as they came in; the unnamed arguments have no effect
    // on the result.
    QCoro::Task<core::Result<lease::CreatedLease>> createLease(lease::AgreementModel agreement,
        lease::ContractModel contract, std::optional<QByteArray>, core::User,
        std::optional<lease::PaymentModel>, std::optional<lease::ContractModel>) override
    {
        co_return lease::CreatedLease {agreement, contract};
    }
    // The agreement is returned unchanged, while the contract and payment arrive as plain entities
    // and are wrapped in their model types, which the result holds.
    QCoro::Task<core::Result<lease::EditedLease>> editLease(lease::Contract contract,
        lease::AgreementModel agreement, lease::Payment payment, std::optional<QByteArray>,
        std::optional<QString>, bool, bool) override
    {
        co_return lease::EditedLease {
            agreement, lease::ContractModel {contract}, lease::PaymentModel {payment}};
    }
    QCoro::Task<core::Result<void>> terminateContract(
        lease::AgreementModel, lease::ContractModel, lease::PaymentModel) override
    {
        co_return core::Result<void> {};
    }
    QCoro::Task<core::Result<void>> deleteLease(QString) override { co_return core::Result<void> {}; }
    QCoro::Task<core::Result<lease::TenantModel>> createTenant(
        core::User, std::optional<QByteArray>, std::optional<QByteArray>, lease::TenantModel tenant) override
    {
        co_return tenant;
    }
    // Takes an entity but must return a model, hence the conversion; createTenant above already
    // receives a model.
    QCoro::Task<core::Result<lease::TenantModel>> updateTenant(
        lease::Tenant tenant, std::optional<QByteArray>, std::optional<QByteArray>, bool, bool) override
    {
        co_return lease::TenantModel {tenant};
    }
    QCoro::Task<core::Result<void>> removeTenant(QString) override { co_return core::Result<void> {}; }
    // Succeeds with an empty optional: no error, but no tenant either. A caller has to check both
    // levels.
    QCoro::Task<core::Result<std::optional<lease::TenantModel>>> reassignTenantPropertyId(
        std::optional<QString>, std::optional<QString>, QString) override
    {
        co_return std::optional<lease::TenantModel> {};
    }
};

// A lease read repository with no leases and no free tenants.
class EmptyLeaseReads final : public lease::LeaseReadRepository {
public:
    // An empty list inside a success, so callers take the path for no data and not the one for
    // errors.
    QCoro::Task<core::Result<std::vector<lease::LeaseRecord>>> getLease(bool) override
    {
        co_return std::vector<lease::LeaseRecord> {};
    }
    QCoro::Task<core::Result<std::vector<lease::Tenant>>> getAvailableTenants() override
    {
        co_return std::vector<lease::Tenant> {};
    }
};
