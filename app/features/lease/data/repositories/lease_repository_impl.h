#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/failure.h"
#include "core/session/user_session.h"
#include "core/sql_value.h"
#include "features/lease/data/lease_read_side.h"
#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/lease/models/tenant_model.h"
#include "features/lease/data/repositories/lease_write_frame.h"
#include "features/lease/domain/commands/lease_write_repository.h"
#include "store/models/payment.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>

#include <optional>

namespace store {
class VadarRepository;
}

namespace lease {

// The lease repository's writes: the occupancy rules of lease assignments, lease creation and
// renewal, edit, termination and deletion, the payment writes and the tenant writes.
// Every write runs on the process-wide write queue (unless said otherwise), writes through the
// store in one transaction and answers an either-value.
//
// The store, read side and session must outlive the object and every task it hands out.
class LeaseRepositoryImpl final : public LeaseWriteRepository {
public:
    LeaseRepositoryImpl(core::UserSession &session, store::VadarRepository &store, LeaseReadSide &readSide,
        const core::Clock &clock = core::Clock::system());

    // Whether a new lease of the tenant on the property is free of conflicts; at least one id.
    QCoro::Task<core::Result<bool>> validateLeaseAssignment(
        std::optional<QString> propertyId, std::optional<QString> tenantId) override;

    QCoro::Task<core::Result<void>> recordPayment(
        ContractModel contract, AgreementModel agreement, PaymentModel payment) override;
    QCoro::Task<core::Result<void>> deletePayment(QString paymentId) override;
    QCoro::Task<core::Result<void>> updatePaymentTerms(
        QString paymentId, double paidAmount, qint64 paidForCycle) override;
    QCoro::Task<core::Result<void>> updatePaymentDate(QString paymentId, core::DateTime paidDate) override;
    QCoro::Task<core::Result<void>> adjustPayment(
        PaymentModel recordedPayment, PaymentModel adjustedPayment) override;

    QCoro::Task<core::Result<CreatedLease>> createLease(AgreementModel agreement, ContractModel contract,
        std::optional<QByteArray> contractFile, core::User creator,
        std::optional<PaymentModel> overstayFee = std::nullopt,
        std::optional<ContractModel> renewingContract = std::nullopt) override;
    QCoro::Task<core::Result<EditedLease>> editLease(Contract contract, AgreementModel agreement,
        Payment payment, std::optional<QByteArray> contractFile = std::nullopt,
        std::optional<QString> expectedRentalTermsJson = std::nullopt, bool removeContract = false,
        bool updateRentalTerms = false) override;
    // payment: the overstay fee to record, or an empty payment (no id, no kind).
    QCoro::Task<core::Result<void>> terminateContract(
        AgreementModel agreement, ContractModel contract, PaymentModel payment) override;
    QCoro::Task<core::Result<void>> deleteLease(QString contractId) override;

    QCoro::Task<core::Result<TenantModel>> createTenant(core::User creator, std::optional<QByteArray> idFile,
        std::optional<QByteArray> pictureFile, TenantModel tenant) override;
    QCoro::Task<core::Result<TenantModel>> updateTenant(Tenant tenant,
        std::optional<QByteArray> idFile = std::nullopt, std::optional<QByteArray> pictureFile = std::nullopt,
        bool removeId = false, bool removePicture = false) override;
    QCoro::Task<core::Result<void>> removeTenant(QString tenantId) override;
    // Moves the property's assignment from the old tenant to the new one (either may be absent).
    QCoro::Task<core::Result<std::optional<TenantModel>>> reassignTenantPropertyId(
        std::optional<QString> newTenantId, std::optional<QString> oldTenantId, QString propertyId) override;

    // The folder of a tenant's local pictures; empty when the platform names no Documents folder.
    static QString tenantFilesFolder(const QString &tenantId);

private:
    struct Occupancy {
        bool isOccupied = false;
        bool propertyExists = false;
    };

    bool validateLeaseAssignmentLocally(
        const std::optional<QString> &propertyId, const std::optional<QString> &tenantId) const;
    // Raises LeaseAssignmentConflictException when the property or the tenant is taken.
    void assertLeaseAssignmentAvailable(const QString &ownerId, const QString &propertyId,
        const std::optional<QString> &tenantId,
        const std::optional<QString> &activeLeaseMessage = std::nullopt,
        const std::optional<QString> &excludingContractId = std::nullopt) const;
    Occupancy propertyHierarchyOccupancy(const QString &ownerId, const QString &propertyId,
        const std::optional<QString> &excludingContractId = std::nullopt) const;
    bool isTenantAssignedLocally(const QString &tenantId, const QString &ownerId,
        const std::optional<QString> &excludingContractId = std::nullopt) const;
    static bool sqliteBool(const core::SqlValue &value);

    QCoro::Task<> recordPaymentNow(
        ContractModel contract, AgreementModel agreement, PaymentModel payment, qint64 startedMs);
    QCoro::Task<> deletePaymentNow(QString paymentId);
    QCoro::Task<> updatePaymentTermsNow(QString paymentId, double paidAmount, qint64 paidForCycle);
    QCoro::Task<> updatePaymentDateNow(QString paymentId, core::DateTime paidDate);
    // The owner's stored payment with that id, readable by the signed-in user; raises the plain
    // error "Payment with ID … not found." otherwise.
    QCoro::Task<PaymentModel> accessiblePayment(QString paymentId, QString ownerId);
    QCoro::Task<> adjustPaymentNow(PaymentModel recordedPayment, PaymentModel adjustedPayment);

    QCoro::Task<CreatedLease> createLeaseNow(AgreementModel agreement, ContractModel contract,
        std::optional<QByteArray> contractFile, core::User creator, std::optional<PaymentModel> overstayFee,
        std::optional<ContractModel> renewingContract);
    // The completed rental terms of a new contract on the property; none keeps the contract's own.
    QCoro::Task<std::optional<QString>> newLeaseTerms(
        QString propertyId, ContractModel contract, AgreementModel agreement);
    QCoro::Task<EditedLease> editLeaseNow(Contract contract, AgreementModel agreement, Payment payment,
        std::optional<QByteArray> contractFile, std::optional<QString> expectedRentalTermsJson,
        bool removeContract, bool updateRentalTerms);
    AgreementModel editedAgreement(
        const ContractModel &stored, const AgreementModel &edited, const QString &owner);
    QCoro::Task<> terminateContractNow(
        AgreementModel agreement, ContractModel contract, PaymentModel payment);
    QCoro::Task<> deleteLeaseNow(QString contractId);
    // The stored payment of the contract changed as given, to be written; none when the payment has
    // no id or nothing changed. Refuses a payment of another lease and changes of ledger receipts.
    std::optional<store::Payment> paymentChangeOf(
        const Payment &given, const QString &owner, const QString &contractId);
    // The owner's stored contract with that id; raises the state error otherwise.
    ContractModel storedContract(const std::optional<QString> &contractId, const QString &owner) const;
    // Runs the writes in one transaction: all of them and their queued requests stay, or none.
    void writeAtOnce(const std::function<void()> &writes);

    QCoro::Task<std::optional<TenantModel>> reassignNow(
        std::optional<QString> newTenantId, std::optional<QString> oldTenantId, QString propertyId);
    QCoro::Task<> removeTenantNow(QString tenantId);
    QCoro::Task<TenantModel> updateTenantNow(Tenant tenant, std::optional<QByteArray> idFile,
        std::optional<QByteArray> pictureFile, bool removeId, bool removePicture);
    // Refuses when an active lease of the property's hierarchy or of either tenant, or a third
    // tenant assigned to the property, stands against moving the assignment.
    void checkTenantAssignment(const QString &owner, const QString &propertyId,
        const std::optional<QString> &newTenantId, const std::optional<QString> &oldTenantId);
    // Stores the given pictures ("pictureUrl", then "idUrl"); deletes this call's files on a failure.
    QCoro::Task<std::map<QString, QString>> storeTenantFilesLocally(
        std::optional<QByteArray> idFile, std::optional<QByteArray> pictureFile, QString tenantId);
    QCoro::Task<QString> storeFile(QByteArray bytes, QString kind, QString tenantId);
    QCoro::Task<> refreshCatalogueRowsForTenant(TenantModel tenant);

    bool isLandlord() const;
    // A team member needs the property as for editing; raises the state error otherwise.
    QCoro::Task<> requirePropertyAccess(QString ownerId, QString propertyId);
    // Upserts the schedule's current agreement with its terms frozen when it has no history yet.
    void freezeTermsIfNeeded(const RentalPaymentLedger &schedule);
    void requireScope(const QString &signature, const QString &message) const;
    qint64 elapsedMs(qint64 startedMs) const;

    // Declared before a Transaction: tells the store once the transaction has ended either way.
    struct TransactionEnd {
        store::VadarRepository &store;
        ~TransactionEnd();
    };

    core::UserSession &m_session;
    store::VadarRepository &m_store;
    LeaseReadSide &m_readSide;
    const core::Clock &m_clock;
    LeaseWriteFrame m_frame;
};

} // namespace lease
