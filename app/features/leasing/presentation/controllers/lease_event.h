/*
 * Defines the requests that LeaseBloc accepts, as plain values gathered in the LeaseEvent variant.
 * A screen fills one struct and adds it; the controller finds the alternative by its type and
 * hands its fields to a repository. The structs own their data, so an event can wait in a
 * suspended handler after the screen that sent it has gone. Optional fields separate "not given"
 * from an empty value, a difference several handlers act on.
 */
#pragma once

#include "core/date_time.h"
#include "core/enums.h"
#include "features/lease/models/agreement_model.h"
#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/lease/models/tenant_model.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The lease screens' controller; apart from the lease data layer, whose error type shares a name
// with the error state.
namespace leasing {

using namespace lease;

// Sent for a new lease; the assignment check runs first unless renewingContract is set.
struct LeaseCreate {
    ContractModel contract;
    AgreementModel agreement;
    PaymentModel payment; // carried, not written
    std::optional<QByteArray> contractFile;
    // When set, it goes to the write along with the new contract, and the assignment check is
    // skipped.
    std::optional<ContractModel> renewingContract;
    std::optional<PaymentModel> overstayFee;
    bool operator==(const LeaseCreate &) const = default;
};

// A renewal: a create whose renewingContract is the contract renewed; never refused by the
// assignment check.
struct LeaseRenew : LeaseCreate {
    // The defaulted comparison includes the LeaseCreate base, so two renewals are equal only if
    // all its fields are.
    bool operator==(const LeaseRenew &) const = default;
};

struct LeaseEdit {
    ContractModel contract;
    AgreementModel agreement;
    PaymentModel payment;
    std::optional<QByteArray> contractFile;
    // Unset has the same effect as false: the document is not asked to be removed.
    std::optional<bool> removeContract;
    bool updateRentalTerms = false;
    // Handed to the write unchanged; unset stays unset and is not turned into an empty text.
    std::optional<QString> expectedRentalTermsJson;
    bool operator==(const LeaseEdit &) const = default;
};

struct LeaseDelete {
    QString contractId;
    bool operator==(const LeaseDelete &) const = default;
};

struct LeaseTerminateContract {
    ContractModel contract;
    AgreementModel agreement;
    PaymentModel payment; // the settlement payment, or an empty one
    bool operator==(const LeaseTerminateContract &) const = default;
};

struct LeaseGet {
    // True passes over the controller's cache and, on success, sends a change notice to the other
    // pages.
    bool fromRemote = false;
    bool operator==(const LeaseGet &) const = default;
};

// Drops the cached list and returns the controller to LeaseInitial; it does not load anew, which
// takes a LeaseGet.
struct LeaseClearCache {
    bool operator==(const LeaseClearCache &) const = default;
};

struct LeaseRecordPayment {
    ContractModel contract;
    AgreementModel agreement;
    PaymentModel payment;
    // Names the row in the states; the write itself receives the three models.
    QString contractId;
    bool operator==(const LeaseRecordPayment &) const = default;
};

struct LeaseDeletePayment {
    // Names the command in its states, also when paymentIds decides what is deleted.
    QString paymentId;
    // Unset means that only paymentId is deleted; a set list replaces it entirely, even when
    // empty.
    std::optional<QStringList> paymentIds;
    std::optional<core::PropertyType> propertyType;
    // Several payments: the last id names the loading state, the distinct ids in first-seen order
    // are deleted.
    static LeaseDeletePayment group(
        const QStringList &ids, std::optional<core::PropertyType> propertyType = {});
    bool operator==(const LeaseDeletePayment &) const = default;
};

struct LeaseUpdatePaymentTerms {
    QString paymentId;
    double amount = 0;
    qint64 paymentCycle = 0;
    std::optional<core::PropertyType> propertyType;
    bool operator==(const LeaseUpdatePaymentTerms &) const = default;
};

struct LeaseAdjustPayment {
    // The payment id in the states is taken from this model, or is empty if it has none.
    PaymentModel original;
    PaymentModel adjusted;
    bool operator==(const LeaseAdjustPayment &) const = default;
};

struct LeaseUpdatePaymentDate {
    QString paymentId;
    core::DateTime date;
    std::optional<core::PropertyType> propertyType;
    bool operator==(const LeaseUpdatePaymentDate &) const = default;
};

struct LeaseCreateTenant {
    // Overrides the tenant's own propertyId when set.
    std::optional<QString> propertyId;
    TenantModel tenant;
    std::optional<QByteArray> pictureFile;
    std::optional<QByteArray> idFile;
    bool operator==(const LeaseCreateTenant &) const = default;
};

struct LeaseUpdateTenant {
    TenantModel tenant;
    std::optional<QByteArray> pictureFile;
    std::optional<QByteArray> idFile;
    std::optional<core::PropertyType> propertyType;
    bool removePicture = false;
    bool removeId = false;
    bool operator==(const LeaseUpdateTenant &) const = default;
};

// The two optional ids decide the action reported: only oldTenantId set is an unassignment, every
// other combination an assignment.
struct LeaseReassignTenant {
    QString propertyId;
    std::optional<QString> oldTenantId;
    std::optional<QString> newTenantId;
    bool operator==(const LeaseReassignTenant &) const = default;
};

struct LeaseRemoveTenant {
    QString tenantId;
    QString propertyId;
    std::optional<QString> contractId;
    bool operator==(const LeaseRemoveTenant &) const = default;
};

struct LeaseGetAvailableTenants {
    bool operator==(const LeaseGetAvailableTenants &) const = default;
};

// Sent by the controller to itself when the session's scope changed.
struct LeaseSessionScopeChanged {
    QString signature;
    bool operator==(const LeaseSessionScopeChanged &) const = default;
};

using LeaseEvent = std::variant<LeaseCreate, LeaseRenew, LeaseEdit, LeaseDelete, LeaseTerminateContract,
    LeaseGet, LeaseClearCache, LeaseRecordPayment, LeaseDeletePayment, LeaseUpdatePaymentTerms,
    LeaseAdjustPayment, LeaseUpdatePaymentDate, LeaseCreateTenant, LeaseUpdateTenant, LeaseReassignTenant,
    LeaseRemoveTenant, LeaseGetAvailableTenants, LeaseSessionScopeChanged>;

} // namespace leasing
