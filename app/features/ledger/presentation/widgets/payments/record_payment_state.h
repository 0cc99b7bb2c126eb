#pragma once

#include "features/lease/domain/contract_financial_ledger.h"
#include "features/lease/domain/rent_payment_ledger.h"
#include "features/lease/domain/rent_schedule_records.h"
#include "features/lease/models/payment_model.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace lease {

enum class RentalAllocationStrategy { selected, oldestFirst, allOverdue };
enum class RentalPaymentDateChoice { today, expected, custom };

// A late fee the receipt would trigger, under its period's day key.
struct RecordPaymentFee {
    QString periodKey;
    RentalPeriod period;
    qint64 amountMinor = 0;
};

// The choices of the record-payment sheet and what follows from them: the periods the receipt
// may pay, the date, the allocation rule, the amount, the late-fee decisions and the record that
// confirming builds. Money is held in minor units. It reads nothing after opening.
class RecordRentalPaymentState {
public:
    struct Inputs {
        RentalPaymentLedger ledger;
        std::optional<Payment> editingReceipt;
        bool lockPeriod = false;
        std::optional<core::DateTime> preferredDueDate;
        std::optional<ContractFinancialLedger> financeLedger;
        // The currency of new fee decisions.
        QString feeCurrency = QStringLiteral("ETB");
        // Local midnight of the day the sheet opens.
        core::DateTime today;
    };

    // Fails when the receipt to adjust pays other than one period of the schedule.
    [[nodiscard]] static RentalResult<RecordRentalPaymentState> open(Inputs inputs);

    bool locked() const { return m_inputs.lockPeriod || m_inputs.editingReceipt.has_value(); }
    bool adjusting() const { return m_inputs.editingReceipt.has_value(); }
    const QList<RentalPeriod> &outstanding() const { return m_outstanding; }
    // Only meaningful while outstanding() is not empty.
    const RentalPeriod &selected() const { return m_outstanding[m_selected]; }
    const core::DateTime &today() const { return m_inputs.today; }
    const core::DateTime &recordedOn() const { return m_recordedOn; }
    RentalPaymentDateChoice dateChoice() const { return m_dateChoice; }
    RentalAllocationStrategy strategy() const { return m_strategy; }
    bool partial() const { return m_partial; }
    const QString &amountInput() const { return m_amountInput; }
    bool pickerOpen() const { return m_pickerOpen; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    bool submitting() const { return m_submitting; }
    const QString &feeCurrency() const { return m_inputs.feeCurrency; }

    QList<RentalPeriod> overdue() const;
    qint64 balanceRemainingMinor() const;
    qint64 receivedMinor() const;
    // Allocated minor units by day key, in schedule order (periods with nothing allocated left out).
    QList<std::pair<QString, qint64>> allocation() const;
    QList<RecordPaymentFee> fees() const;
    bool hasEarlierBalance() const;
    bool canSettleAllOverdue() const;
    bool completesPartialPeriod() const;
    // The partial card's title: "partialPayment" below the balance, "remainingBalance" when the
    // amount completes a partly paid period, else "fullPayment".
    QString partialChoiceTitleKey() const;
    qint64 depositHeldMinor() const { return m_depositHeldMinor; }
    // Tenant, unpaid, waived, and deposit when the deposit held covers the fee.
    QList<RentalFunding> feeOptions(qint64 feeMinor) const;
    std::optional<RentalFunding> feeFunding(const QString &periodKey) const;
    bool feeAgreed(const QString &periodKey) const { return m_agreedFees.contains(periodKey); }

    void chooseToday();
    void chooseExpected();
    void chooseCustom();
    void pickDate(const core::DateTime &date);
    void togglePicker() { m_pickerOpen = !m_pickerOpen; }
    void selectPeriod(const QString &periodKey);
    void settleAllOverdue();
    void togglePartial();
    void setAmountInput(const QString &text);
    void setFeeFunding(const QString &periodKey, RentalFunding funding);
    void setFeeAgreed(const QString &periodKey, bool agreed);

    // The record to send, or none with errorText() saying why.
    std::optional<PaymentModel> confirm();

    // "15,000.00": two decimals with thousands separators.
    static QString formatAmountInput(qint64 minor);
    static inline const QString lateFeeDecisionRequiredKey = QStringLiteral("lateFeeDecisionRequired");
    static inline const QString allocationValidationKey = QStringLiteral("allocationValidation");

private:
    explicit RecordRentalPaymentState(Inputs inputs);
    void resetSelection(bool lockedSelection);
    qint64 typedMinor() const;
    QHash<QString, qint64> allocationByKey() const;

    Inputs m_inputs;
    QList<RentalPeriod> m_outstanding;
    int m_selected = 0;
    core::DateTime m_recordedOn;
    RentalPaymentDateChoice m_dateChoice = RentalPaymentDateChoice::today;
    RentalAllocationStrategy m_strategy = RentalAllocationStrategy::oldestFirst;
    bool m_partial = false;
    QString m_amountInput;
    bool m_pickerOpen = true;
    QHash<QString, RentalFunding> m_feeFunding;
    QSet<QString> m_agreedFees;
    std::optional<QString> m_errorText; // a key, or a schedule check's own message
    bool m_submitting = false;
    qint64 m_depositHeldMinor = 0;
    std::optional<RentalPolicy> m_policy;
};

} // namespace lease
