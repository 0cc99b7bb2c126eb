#pragma once

#include "core/date_time.h"
#include "features/lease/domain/entities/agreement.h"
#include "features/lease/domain/entities/contract.h"
#include "features/lease/domain/entities/payment.h"
#include "features/lease/domain/rent_schedule_records.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace lease {

// The records the schedule is computed from.
using RentalAgreementRecord = Agreement;
using RentalContractRecord = Contract;
using RentalPaymentRecord = Payment;

enum class RentalPeriodStatus { paid, overdue, partiallyPaid, dueToday, upcoming };

struct RentalPeriod {
    QString contractId;
    QString agreementId;
    core::DateTime dueDate;
    // Exclusive; the next period's dueDate.
    core::DateTime periodEnd;
    double amountDue = 0;
    int months = 1;
    int monthOffset = 0;
    RentalTerms terms;
    std::optional<RentalTerms> previousTerms;
    qint64 paidMinor = 0;
    QList<RentalPaymentRecord> payments;

    QString key() const { return rentalDayKey(dueDate); }
    qint64 amountDueMinor() const;
    qint64 remainingMinor() const;
    double remaining() const { return double(remainingMinor()) / 100; }
    bool isPartial() const { return paidMinor > 0 && remainingMinor() > 0; }
    bool termsChanged() const { return previousTerms && !previousTerms->sameAs(terms); }

    RentalPeriodStatus status(const core::DateTime &now) const;
    // Against the current time of the calendar service's clock.
    RentalPeriodStatus status() const;
};

// What the schedule reads besides its records, passed in so it can run on any thread.
struct RentalScheduleContext {
    bool useEthiopianCalendar = false;
    core::DateTime now;
};

// The rent schedule of one contract: its periods, what paid them and the terms in force.
class RentalPaymentLedger {
public:
    // Agreements of other contracts and payments of other agreements are ignored.
    [[nodiscard]] static RentalResult<RentalPaymentLedger> calculate(
        const QList<RentalAgreementRecord> &agreements, const RentalContractRecord &contract,
        const QList<RentalPaymentRecord> &payments, const RentalScheduleContext &context);

    // The agreement's terms versions ascending; one version from start without a history.
    [[nodiscard]] static RentalResult<QList<RentalTermsVersion>> readTerms(
        const RentalAgreementRecord &agreement, const core::DateTime &start);

    const RentalContractRecord &contract() const { return m_contract; }
    const RentalAgreementRecord &agreement() const { return m_agreement; }
    // Every accepted record, rent and fees, by payment date and id.
    const QList<RentalPaymentRecord> &payments() const { return m_payments; }
    const QList<RentalPeriod> &periods() const { return m_periods; }
    // Indexes into periods(), by payment id (empty text for a record without one).
    const QHash<QString, QList<int>> &periodsByPayment() const { return m_periodsByPayment; }
    const QList<RentalTermsVersion> &terms() const { return m_terms; }

    QList<RentalPeriod> outstanding() const;
    int settledMonths() const;
    QList<RentalPeriod> periodsFor(const RentalPaymentRecord &payment) const;

    // True when the contract has a terms history or an allocated receipt.
    static bool needsAllocationLedger(
        const QList<RentalAgreementRecord> &agreements, const QList<RentalPaymentRecord> &payments);
    // A new allocated receipt against this schedule, as the user reviewed it.
    [[nodiscard]] RentalResult<void> validateReceipt(const RentalPaymentRecord &receipt) const;
    // The one period of a stored receipt, as it would be without that receipt.
    [[nodiscard]] RentalResult<RentalPeriod> adjustmentPeriod(const RentalPaymentRecord &storedReceipt) const;
    [[nodiscard]] RentalResult<void> validateReceiptAdjustment(
        const RentalPaymentRecord &storedReceipt, const RentalPaymentRecord &editedReceipt) const;
    // The receipt table: the payments and a placeholder for each unpaid period without receipts.
    QList<RentalPaymentRecord> tablePayments() const;
    std::optional<RentalPeriod> expectedPeriod(const RentalPaymentRecord &payment) const;

    // The current agreement with a terms history written from this schedule when it had none.
    [[nodiscard]] RentalResult<RentalAgreementRecord> freezeHistoricalTerms() const;
    // The agreement, carrying its new rent and cycle, with those terms starting at changeDate.
    [[nodiscard]] RentalResult<RentalAgreementRecord> changeTerms(
        const RentalAgreementRecord &agreement, const core::DateTime &changeDate) const;
    // The first due date from today on whose period has no receipts.
    std::optional<core::DateTime> nextTermsEffectiveDate(const core::DateTime &now) const;

private:
    QString expectedPaymentId(const RentalPeriod &period) const;
    QList<RentalTermsVersion> preservedTerms() const;
    [[nodiscard]] RentalResult<QString> writeHistory(const QList<RentalTermsVersion> &versions) const;

    RentalContractRecord m_contract;
    RentalAgreementRecord m_agreement;
    QList<RentalPaymentRecord> m_payments;
    QList<RentalPeriod> m_periods;
    QHash<QString, QList<int>> m_periodsByPayment;
    QList<RentalTermsVersion> m_terms;
};

} // namespace lease
