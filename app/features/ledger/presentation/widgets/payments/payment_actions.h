#pragma once

#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/ledger/presentation/widgets/payments/record_payment_sheet.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;

namespace core {
class UserSession;
}

namespace lease {

// A contract's current terms as a card that opens the terms editor, and the recording of a new
// payment when the ledger asks for it. Busy (dimmed, refusing requests) from the start of a
// recording or a terms change until the lease controller reports that one of its payment or
// lease operations ended.
class PaymentActionsWidget : public QWidget {
    Q_OBJECT
public:
    struct Options {
        AgreementModel agreement;
        ContractModel contract;
        RentalPaymentLedger ledger;
        std::function<void(double)> onRentPriceChanged;
        std::function<void(int)> onPaymentCycleChanged;
        // The deposit and fee records the record sheet reads first; none: the sheet opens without.
        std::shared_ptr<ContractFinanceQuery> finance;
        // The account a confirmed payment must still be in to be sent; none: not checked.
        core::UserSession *session = nullptr;
    };
    PaymentActionsWidget(
        leasing::LeaseBloc &bloc, RentalViewContext context, Options options, QWidget *parent = nullptr);

    bool isBusy() const { return m_sheetOpen || m_recordingPayment || m_updatingTerms; }
    bool sheetOpen() const { return m_sheetOpen; }
    bool recordingPayment() const { return m_recordingPayment; }
    bool updatingTerms() const { return m_updatingTerms; }
    QAbstractButton *termsStrip() const { return m_strip; }

    // Opens the record sheet and sends what it returns, also when this card went away while the
    // sheet was open; nothing while busy.
    QCoro::Task<> handlePaymentRecording();
    // The terms editor, or the notice that no untouched future period is left.
    void showCurrentTermsEditor();
    // The owner could not turn the new term into a change: says why and frees the card.
    void termsChangeRefused(const QString &message);

signals:
    // The record sheet it opened has closed.
    void sheetClosed();

private:
    void setFlags(bool sheetOpen, bool recording, bool terms);
    void applyBusy();

    leasing::LeaseBloc &m_bloc;
    RentalViewContext m_context;
    Options m_options;
    QAbstractButton *m_strip = nullptr;
    bool m_sheetOpen = false;
    bool m_recordingPayment = false;
    bool m_updatingTerms = false;
};

// The editor of the rent price or the payment cycle, new terms applying from `effectiveFrom`.
struct PaymentTermsEditorOptions {
    QString rentPriceText;
    double currentRentPrice = 0;
    int currentPaymentCycle = 1;
    std::optional<core::DateTime> effectiveFrom;
    std::function<void(double)> onRentPriceSaved;
    std::function<void(int)> onPaymentCycleSaved;
};
class PaymentTermsEditor : public QWidget {
    Q_OBJECT
public:
    enum class Term { amount, cycle };
    PaymentTermsEditor(
        RentalViewContext context, PaymentTermsEditorOptions options, QWidget *parent = nullptr);

    void select(Term term);
    // Checks the visible field and hands its value on; the message shows under the field.
    void save();
    std::optional<Term> selectedTerm() const { return m_selected; }

private:
    void rebuild();

    RentalViewContext m_context;
    PaymentTermsEditorOptions m_options;
    std::optional<Term> m_selected;
    QString m_amount, m_cycle;
    // The key of the message under the field.
    std::optional<QString> m_errorKey;
    bool m_saving = false;
    class QVBoxLayout *m_layout;
};

void showPaymentTermsEditSheet(QWidget *context, RentalViewContext texts, PaymentTermsEditorOptions options);

} // namespace lease
