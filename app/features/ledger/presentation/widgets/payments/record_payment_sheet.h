#pragma once

#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/ledger/presentation/widgets/payments/record_payment_state.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace core {
class CraftedTextFormField;
}

namespace lease {

class ContractFinanceQuery;

// The sheet on which a receipt is recorded or adjusted: the period it pays, how the amount is
// spread, the payment date and each late fee's handling. A refused confirmation says why above
// the balance line; a good one reports the record and writes nothing.
class RecordRentalPaymentSheet : public QWidget {
    Q_OBJECT
public:
    RecordRentalPaymentSheet(
        RecordRentalPaymentState state, RentalViewContext context, QWidget *parent = nullptr);

    const RecordRentalPaymentState &state() const { return m_state; }
    QPushButton *confirmButton() const { return m_confirm; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *balanceLabel() const { return m_balance; }
    QLineEdit *amountEditor() const { return m_amount; }
    // The texts in the language shown now.
    RentalViewContext context() const { return {*m_translations, m_settings}; }

signals:
    void confirmed(const lease::PaymentModel &record);

private:
    void refresh();
    void refreshFooter();
    void confirm();
    void retextConfirm();
    QWidget *allocationSection();
    QWidget *dateSection();
    QList<QWidget *> feeSections();
    QString fullDate(const core::DateTime &date) const;

    RecordRentalPaymentState m_state;
    const Translations *m_translations;
    const settings::AppSettings *m_settings;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_sections = nullptr;
    QLineEdit *m_amount;
    QLabel *m_error = nullptr;
    QLabel *m_balance = nullptr;
    QPushButton *m_confirm = nullptr;
    QPointer<QWidget> m_partialCard;
    QPointer<core::CraftedTextFormField> m_amountField;
};

struct RecordPaymentRequest {
    RentalPaymentLedger ledger;
    std::optional<Payment> editingReceipt;
    bool lockPeriod = false;
    std::optional<core::DateTime> preferredDueDate;
};

// Reads the contract's deposit and fee ledger before the sheet opens; none without rental terms,
// for an adjustment or without the local store. Its failures go to the caller.
using FinanceLedgerLoader = std::function<QCoro::Task<std::optional<ContractFinancialLedger>>(
    const RentalPaymentLedger &, QString)>;
// The loader over the finance records of `finance`; none without it.
FinanceLedgerLoader financeLedgerLoader(std::shared_ptr<ContractFinanceQuery> finance);

// Opens the sheet from `context` and returns the record it closed with, also when `context` went
// away while the sheet was open; none when dismissed, or when `context` went away before the sheet
// showed. Throws what the finance ledger's load or the schedule's
// reading of the receipt to adjust raise.
QCoro::Task<std::optional<PaymentModel>> showRecordRentalPayment(
    QWidget *context, RentalViewContext texts, RecordPaymentRequest request, FinanceLedgerLoader loader);

} // namespace lease
