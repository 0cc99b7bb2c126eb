#pragma once

#include "core/date_time.h"
#include "core/failure.h"
#include "core/session/user.h"
#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/lease/models/tenant_model.h"

#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace lease {

// A lease as createLease wrote it.
struct CreatedLease {
    AgreementModel agreement;
    ContractModel contract;
};

// A lease as editLease wrote it, with the caller's payment.
struct EditedLease {
    AgreementModel agreement;
    ContractModel contract;
    PaymentModel payment;
};

// The writes of leases, payments and tenants that the lease screens send through their controller;
// each answers an either-value.
class LeaseWriteRepository {
public:
    virtual ~LeaseWriteRepository() = default;

    // Whether a new lease of the tenant on the property is free of conflicts; at least one id.
    virtual QCoro::Task<core::Result<bool>> validateLeaseAssignment(
        std::optional<QString> propertyId, std::optional<QString> tenantId)
        = 0;

    virtual QCoro::Task<core::Result<void>> recordPayment(
        ContractModel contract, AgreementModel agreement, PaymentModel payment)
        = 0;
    virtual QCoro::Task<core::Result<void>> deletePayment(QString paymentId) = 0;
    virtual QCoro::Task<core::Result<void>> updatePaymentTerms(
        QString paymentId, double paidAmount, qint64 paidForCycle)
        = 0;
    virtual QCoro::Task<core::Result<void>> updatePaymentDate(QString paymentId, core::DateTime paidDate) = 0;
    virtual QCoro::Task<core::Result<void>> adjustPayment(
        PaymentModel recordedPayment, PaymentModel adjustedPayment)
        = 0;

    virtual QCoro::Task<core::Result<CreatedLease>> createLease(AgreementModel agreement,
        ContractModel contract, std::optional<QByteArray> contractFile, core::User creator,
        std::optional<PaymentModel> overstayFee = std::nullopt,
        std::optional<ContractModel> renewingContract = std::nullopt)
        = 0;
    virtual QCoro::Task<core::Result<EditedLease>> editLease(Contract contract, AgreementModel agreement,
        Payment payment, std::optional<QByteArray> contractFile = std::nullopt,
        std::optional<QString> expectedRentalTermsJson = std::nullopt, bool removeContract = false,
        bool updateRentalTerms = false)
        = 0;
    // payment: the overstay fee to record, or an empty payment (no id, no kind).
    virtual QCoro::Task<core::Result<void>> terminateContract(
        AgreementModel agreement, ContractModel contract, PaymentModel payment)
        = 0;
    virtual QCoro::Task<core::Result<void>> deleteLease(QString contractId) = 0;

    virtual QCoro::Task<core::Result<TenantModel>> createTenant(core::User creator,
        std::optional<QByteArray> idFile, std::optional<QByteArray> pictureFile, TenantModel tenant)
        = 0;
    virtual QCoro::Task<core::Result<TenantModel>> updateTenant(Tenant tenant,
        std::optional<QByteArray> idFile = std::nullopt, std::optional<QByteArray> pictureFile = std::nullopt,
        bool removeId = false, bool removePicture = false)
        = 0;
    virtual QCoro::Task<core::Result<void>> removeTenant(QString tenantId) = 0;
    // Moves the property's assignment from the old tenant to the new one (either may be absent).
    virtual QCoro::Task<core::Result<std::optional<TenantModel>>> reassignTenantPropertyId(
        std::optional<QString> newTenantId, std::optional<QString> oldTenantId, QString propertyId)
        = 0;
};

} // namespace lease
