/*
 * Gives lease, payment and tenant writes a small class apiece, whose call method passes its
 * arguments to a single LeaseRepositoryImpl method and returns the resulting task as it is.
 * Arguments arrive by value and are moved on, so the caller's own copies are untouched. What
 * happens on the way is limited to reordering arguments, turning unset flags into false and
 * dropping unused parameters. The objects share no state beyond the repository they refer to,
 * which must outlive them, and no order of calls is required between them.
 */
#pragma once

#include "features/lease/data/repositories/lease_repository_impl.h"

namespace lease {

// Thin forwarders to the lease repository's writes: one repository, one call, no logic of their own.

class CreateLeaseUseCase {
public:
    // Keeps a reference and does not own the repository. Since call is an ordinary function and
    // not a coroutine, the task it returns belongs to the repository's method and does not depend
    // on this object staying alive.
    explicit CreateLeaseUseCase(LeaseRepositoryImpl &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<CreatedLease>> call(AgreementModel agreement, ContractModel contract, core::User creator,
        std::optional<QByteArray> contractFile = std::nullopt,
        std::optional<PaymentModel> overstayFee = std::nullopt,
        std::optional<ContractModel> renewingContract = std::nullopt)
    {
        // The order differs from the parameters of call: the contract file goes before the
        // creator. An unset file, overstay fee or renewed contract is passed on unset.
        return m_repository.createLease(std::move(agreement), std::move(contract), std::move(contractFile),
            std::move(creator), std::move(overstayFee), std::move(renewingContract));
    }

private:
    LeaseRepositoryImpl &m_repository;
};

// The contract file and the expected rental terms have no default, so a caller must state them, if
// only as std::nullopt.
class EditLeaseUseCase {
public:
    explicit EditLeaseUseCase(LeaseRepositoryImpl &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<EditedLease>> call(Contract contract, AgreementModel agreement, Payment payment,
        std::optional<QByteArray> contractFile, std::optional<QString> expectedRentalTermsJson,
        std::optional<bool> removeContract = std::nullopt, bool updateRentalTerms = false)
    {
        // An unset removeContract becomes false, so the contract is removed only on an explicit
        // true. The expected terms are passed on even when unset, leaving the repository to tell
        // that case apart.
        return m_repository.editLease(std::move(contract), std::move(agreement), std::move(payment),
            std::move(contractFile), std::move(expectedRentalTermsJson), removeContract.value_or(false),
            updateRentalTerms);
    }

private:
    LeaseRepositoryImpl &m_repository;
};

// Takes the agreement before the contract, the reverse of RecordPaymentUseCase; the repository
// methods behind the two differ in the same way.
class TerminateContractUseCase {
public:
    explicit TerminateContractUseCase(LeaseRepositoryImpl &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<void>> call(AgreementModel agreement, ContractModel contract, PaymentModel payment)
    {
        return m_repository.terminateContract(std::move(agreement), std::move(contract), std::move(payment));
    }

private:
    LeaseRepositoryImpl &m_repository;
};

class DeleteLeaseUseCase {
public:
    explicit DeleteLeaseUseCase(LeaseRepositoryImpl &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<void>> call(QString contractId)
    {
        // Only the id is handed over, so whatever else the deletion needs has to be found by the
        // repository.
        return m_repository.deleteLease(std::move(contractId));
    }

private:
    LeaseRepositoryImpl &m_repository;
};

// Takes the contract first and the agreement second, and passes them on in that order with the
// payment last.
class RecordPaymentUseCase {
public:
    explicit RecordPaymentUseCase(LeaseRepositoryImpl &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<void>> call(ContractModel contract, AgreementModel agreement, PaymentModel payment)
    {
        return m_repository.recordPayment(std::move(contract), std::move(agreement), std::move(payment));
    }

private:
    LeaseRepositoryImpl &m_repository;
};

class DeletePaymentUseCase {
public:
    explicit DeletePaymentUseCase(LeaseRepositoryImpl &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<void>> call(QString paymentId)
    {
        // The payment is named by its id alone, unlike in AdjustPaymentUseCase, which hands over
        // whole payment models.
        return m_repository.deletePayment(std::move(paymentId));
    }

private:
    LeaseRepositoryImpl &m_repository;
};

class AdjustPaymentUseCase {
public:
    explicit AdjustPaymentUseCase(LeaseRepositoryImpl &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<void>> call(PaymentModel recordedPayment, PaymentModel adjustedPayment)
    {
        // Both arguments have the same type, so swapping them would still compile. The recorded
        // payment must stay first and the adjusted one second.
        return m_repository.adjustPayment(std::move(recordedPayment), std::move(adjustedPayment));
    }

private:
    LeaseRepositoryImpl &m_repository;
};

class UpdatePaymentTermsUseCase {
public:
    explicit UpdatePaymentTermsUseCase(LeaseRepositoryImpl &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<void>> call(QString paymentId, double paidAmount, qint64 paidForCycle)
    {
        // The amount and the cycle are plain numbers that convert into each other implicitly, so
        // the compiler does not catch a swap; keep the amount before the cycle.
        return m_repository.updatePaymentTerms(std::move(paymentId), paidAmount, paidForCycle);
    }

private:
    LeaseRepositoryImpl &m_repository;
};

// Changes the date through a repository method of its own, apart from the amount and cycle that
// UpdatePaymentTermsUseCase passes on.
class UpdatePaymentDateUseCase {
public:
    explicit UpdatePaymentDateUseCase(LeaseRepositoryImpl &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<void>> call(QString paymentId, core::DateTime paidDate)
    {
        return m_repository.updatePaymentDate(std::move(paymentId), std::move(paidDate));
    }

private:
    LeaseRepositoryImpl &m_repository;
};

// Handed to the lease controller; it holds no repository and offers no operation.
class RecordMultiplePaymentsUseCase { };

class CreateTenantUseCase {
public:
    explicit CreateTenantUseCase(LeaseRepositoryImpl &repository) : m_repository(repository) { }
    // removeId and removePicture are accepted and not used.
    QCoro::Task<core::Result<TenantModel>> call(core::User creator, TenantModel tenant,
        std::optional<QByteArray> idFile = std::nullopt, std::optional<QByteArray> pictureFile = std::nullopt,
        std::optional<bool> removeId = std::nullopt, std::optional<bool> removePicture = std::nullopt)
    {
        Q_UNUSED(removeId);
        Q_UNUSED(removePicture);
        // The creator moves ahead of the files and the tenant goes last. The two files share one
        // type, so the id file must stay before the picture for each to reach its own parameter.
        return m_repository.createTenant(
            std::move(creator), std::move(idFile), std::move(pictureFile), std::move(tenant));
    }

private:
    LeaseRepositoryImpl &m_repository;
};

// Unlike in CreateTenantUseCase, the two removal flags do reach the repository here.
class UpdateTenantUseCase {
public:
    explicit UpdateTenantUseCase(LeaseRepositoryImpl &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<TenantModel>> call(Tenant tenant, std::optional<QByteArray> idFile = std::nullopt,
        std::optional<QByteArray> pictureFile = std::nullopt, std::optional<bool> removeId = std::nullopt,
        std::optional<bool> removePicture = std::nullopt)
    {
        // An unset flag becomes false, so leaving out a file and its flag asks for no removal. A
        // new file and a true flag can both be passed; no choice between them is made here.
        return m_repository.updateTenant(std::move(tenant), std::move(idFile), std::move(pictureFile),
            removeId.value_or(false), removePicture.value_or(false));
    }

private:
    LeaseRepositoryImpl &m_repository;
};

class ReassignTenantUseCase {
public:
    explicit ReassignTenantUseCase(LeaseRepositoryImpl &repository) : m_repository(repository) { }
    QCoro::Task<core::Result<std::optional<TenantModel>>> call(QString propertyId,
        std::optional<QString> newTenantId = std::nullopt, std::optional<QString> oldTenantId = std::nullopt)
    {
        // The property id comes first in call but last in the repository method, and the new
        // tenant goes before the old one. For example, call("p1", "t2") passes "t2", an unset old
        // tenant and "p1". All three can be built from a QString, so a wrong order may still
        // compile.
        return m_repository.reassignTenantPropertyId(
            std::move(newTenantId), std::move(oldTenantId), std::move(propertyId));
    }

private:
    LeaseRepositoryImpl &m_repository;
};

// The result carries no tenant, in contrast to ReassignTenantUseCase, whose result may hold one.
class RemoveTenantUseCase {
public:
    explicit RemoveTenantUseCase(LeaseRepositoryImpl &repository) : m_repository(repository) { }
    // propertyId and contractId are accepted and not used.
    QCoro::Task<core::Result<void>> call(
        QString tenantId, QString propertyId, std::optional<QString> contractId = std::nullopt)
    {
        Q_UNUSED(propertyId);
        Q_UNUSED(contractId);
        // Only the tenant id travels on, so calls that differ just in property or contract ask the
        // repository for the same removal.
        return m_repository.removeTenant(std::move(tenantId));
    }

private:
    LeaseRepositoryImpl &m_repository;
};

} // namespace lease
