// The table's actions on a row: deleting it, showing its details, recording or adjusting a payment.
#include "features/ledger/presentation/widgets/payments/payments_table.h"

#include "features/ledger/presentation/widgets/payments/payment_icons.h"

#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_toast.h"
#include "core/session/user_session.h"
#include "features/ledger/presentation/widgets/payments/payment_details.h"
#include "shared/lease_kit/lease_layout.h"

#include <QPointer>

namespace lease {

// The row decides the form of the question: a group of several receipts gets the group texts and
// their count, and everything else gets the single-payment texts. Nothing is deleted here; the
// dialog's confirm handler passes the ids to the host's callbacks.
void PaymentsTableWidget::confirmDelete(const PaymentTableRow &row)
{
    // Stays empty for a row without a group, which is how the confirm handler knows to use the
    // row's own id.
    QStringList ids;
    if (row.group)
        for (const Payment &r : row.group->receipts)
            ids << r.paymentId.value_or(QString());
    const bool group = ids.size() >= 2;
    QString consequences = m_context.text(group ? QStringLiteral("deletePaymentGroupConfirmation")
                                                : QStringLiteral("deletePaymentConfirmation"));
    consequences.replace(QStringLiteral("{count}"), QString::number(ids.size()));
    QPointer<PaymentsTableWidget> self(this);
    const QString id = row.payment.paymentId.value_or(QString());
    core::CraftedDialogOptions options;
    options.title
        = m_context.text(group ? QStringLiteral("deletePaymentGroup") : QStringLiteral("deletePayment"));
    options.message = consequences;
    options.confirmText = m_context.text(QStringLiteral("delete"));
    options.cancelText = m_context.text(QStringLiteral("cancel"));
    options.icon = PaymentIcon::deleteOutline;
    options.accentColor = leaseTheme().scheme.error;
    // Ids and texts are captured by value because the row reference need not last until the user
    // answers, and the table is reached through a guarded pointer in case a redraw deleted it.
    options.onConfirm = [self, ids, id, group] {
        if (!self)
            return;
        // With three receipts the group callback runs once with three ids; if the host gave no
        // such callback, the single one is called for each id instead.
        if (group && self->m_options.onDeletePaymentGroup)
            self->m_options.onDeletePaymentGroup(ids);
        else if (self->m_options.onDeletePayment) {
            if (ids.isEmpty())
                self->m_options.onDeletePayment(id);
            else
                for (const QString &each : ids)
                    self->m_options.onDeletePayment(each);
        }
    };
    core::CraftedDialog::open(new core::CraftedDialog(options, this), this, true);
}

void PaymentsTableWidget::showDetails(const PaymentTableRow &row, PaymentDetailsFocus focus)
{
    // A receipt is named just for a dated row that stands for one payment. A group has several
    // receipts and a placeholder has none, so both leave it empty.
    std::optional<Payment> receipt;
    if (!row.group && row.payment.actualPayedDate)
        receipt = row.payment;
    std::ignore = showPaymentDetails(this, m_context,
        {.periods = row.periods,
            .receipt = receipt,
            .feeEntries = row.feeEntries,
            .feePayment = row.isFee ? std::optional<Payment>(row.payment) : std::nullopt,
            .focus = focus,
            .finance = m_options.finance});
}

// Runs the sheet from start to end as one coroutine: it copies what the answer needs, waits for
// the sheet, hands the result to the host, and then resets the open flag if the table still
// exists.
QCoro::Task<> PaymentsTableWidget::openPeriodPayment(RentalPeriod period, std::optional<Payment> original)
{
    // A second call while the sheet is open ends at once, without a sheetClosed signal of its own.
    if (m_sheetOpen)
        co_return;
    QPointer<PaymentsTableWidget> self(this);
    // Kept apart from the table: its answer is handed on also after a redraw deleted the table.
    const auto onRecord = m_options.onRecordPayment;
    const auto onAdjust = m_options.onAdjustPayment;
    // This raw pointer is read again after the wait, so the session has to outlive the sheet.
    core::UserSession *const session = m_options.session;
    const QString scope = session ? session->scopeSignature() : QString();
    // Set before the first wait, so that a second press during loading is already turned away.
    m_sheetOpen = true;
    try {
        // Named first: GCC 12 destroys temporaries of a co_await expression twice.
        RecordPaymentRequest request {.ledger = m_options.ledger,
            .editingReceipt = original,
            .lockPeriod = true,
            .preferredDueDate = period.dueDate};
        auto opening = showRecordRentalPayment(
            this, m_context, std::move(request), financeLedgerLoader(m_options.finance));
        const auto result = co_await std::move(opening);
        // Not when another account took the place meanwhile.
        if (result && (!session || session->scopeSignature() == scope)) {
            // Only the Payment part is filled from the original; the members PaymentModel adds
            // keep their defaults.
            PaymentModel stored;
            if (original)
                static_cast<Payment &>(stored) = *original;
            if (!original && onRecord)
                onRecord(*result);
            else if (original && onAdjust)
                onAdjust(stored, *result);
        }
    } catch (const std::exception &) {
        // Reached when the sheet cannot be opened and also when a host callback throws, since both
        // run inside the try block.
        if (self)
            core::CraftedToast::show(
                this, m_context.text(QStringLiteral("paymentAllocationConflict")), {.isError = true});
    }
    // Past the wait, members may be touched only while the table exists. The signal follows a
    // confirmed, a dismissed and a failed sheet alike.
    if (self) {
        m_sheetOpen = false;
        emit sheetClosed();
    }
}

} // namespace lease
