#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/failure.h"
#include "core/session/user_session.h"
#include "core/sql_value.h"
#include "features/lease/data/lease_read_side.h"
#include "features/lease/data/models/agreement_model.h"
#include "features/lease/data/models/contract_model.h"
#include "features/lease/data/models/payment_model.h"
#include "features/lease/data/repositories/lease_write_frame.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace store {
class VadarRepository;
}

namespace lease {

// The lease repository's writes: the occupancy rules of lease assignments and the payment writes.
// Every write runs on the process-wide write queue (unless said otherwise), writes through the
// store in one transaction and answers an either-value.
//
// The store, read side and session must outlive the object and every task it hands out.
class LeaseRepositoryImpl {
public:
    LeaseRepositoryImpl(UserSession &session, store::VadarRepository &store, LeaseReadSide &readSide,
        const Clock &clock = Clock::system());

    // Whether a new lease of the tenant on the property is free of conflicts; at least one id.
    QCoro::Task<Result<bool>> validateLeaseAssignment(
        std::optional<QString> propertyId, std::optional<QString> tenantId);

    QCoro::Task<Result<void>> recordPayment(ContractModel contract, AgreementModel agreement, PaymentModel payment);
    QCoro::Task<Result<void>> deletePayment(QString paymentId);
    QCoro::Task<Result<void>> updatePaymentTerms(QString paymentId, double paidAmount, qint64 paidForCycle);
    QCoro::Task<Result<void>> updatePaymentDate(QString paymentId, DateTime paidDate);

private:
    struct Occupancy {
        bool isOccupied = false;
        bool propertyExists = false;
    };

    bool validateLeaseAssignmentLocally(const std::optional<QString> &propertyId,
        const std::optional<QString> &tenantId) const;
    // Raises LeaseAssignmentConflictException when the property or the tenant is taken.
    void assertLeaseAssignmentAvailable(const QString &ownerId, const QString &propertyId,
        const std::optional<QString> &tenantId, const std::optional<QString> &activeLeaseMessage = std::nullopt,
        const std::optional<QString> &excludingContractId = std::nullopt) const;
    Occupancy propertyHierarchyOccupancy(const QString &ownerId, const QString &propertyId,
        const std::optional<QString> &excludingContractId = std::nullopt) const;
    bool isTenantAssignedLocally(const QString &tenantId, const QString &ownerId,
        const std::optional<QString> &excludingContractId = std::nullopt) const;
    static bool sqliteBool(const SqlValue &value);

    QCoro::Task<> recordPaymentNow(ContractModel contract, AgreementModel agreement, PaymentModel payment,
        qint64 startedMs);
    QCoro::Task<> deletePaymentNow(QString paymentId);
    QCoro::Task<> updatePaymentTermsNow(QString paymentId, double paidAmount, qint64 paidForCycle);
    QCoro::Task<> updatePaymentDateNow(QString paymentId, DateTime paidDate);
    // The owner's stored payment with that id, readable by the signed-in user; raises the plain
    // error "Payment with ID … not found." otherwise.
    QCoro::Task<PaymentModel> accessiblePayment(QString paymentId, QString ownerId);

    bool isLandlord() const;
    // A team member needs the property as for editing; raises the state error otherwise.
    QCoro::Task<> requirePropertyAccess(QString ownerId, QString propertyId);
    // Upserts the schedule's current agreement with its terms frozen when it has no history yet.
    void freezeTermsIfNeeded(const RentalPaymentLedger &schedule);
    void requireScope(const QString &signature, const QString &message) const;
    qint64 elapsedMs(qint64 startedMs) const;

    UserSession &m_session;
    store::VadarRepository &m_store;
    LeaseReadSide &m_readSide;
    const Clock &m_clock;
    LeaseWriteFrame m_frame;
};

} // namespace lease
