#pragma once

#include "features/lease/models/contract_model.h"
#include "features/lease/models/payment_model.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/ledger/presentation/widgets/payments/payment_details.h"
#include "features/ledger/presentation/widgets/payments/record_payment_sheet.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>

class QToolButton;
class QVBoxLayout;

namespace core {
class UserSession;
}

namespace lease {

// A period paid by several receipts that each paid it alone; shown as one row under the last.
struct RentalPeriodReceiptGroup {
    RentalPeriod period;
    QList<Payment> receipts;
};

// The period as it stood right after `receipt` (which must be dated).
RentalPeriod rentalPeriodAtReceipt(const RentalPeriod &period, const Payment &receipt);

// What a row of the table shows, worked out from the schedule.
struct PaymentTableRow {
    Payment payment;
    std::optional<RentalPeriodReceiptGroup> group;
    QList<RentalPeriod> periods; // the periods the row describes
    QList<RentalPeriod> schedulePeriods; // the periods of the schedule it covers
    QList<RentalFinanceEntry> feeEntries;
    core::DateTime dueDate;
    RentalPeriodStatus status = RentalPeriodStatus::upcoming;
    bool isFee = false;
    bool paidLate = false;
    bool partial = false;
    bool expandable = false;
    std::optional<QString> timingKey; // paidInAdvance or paidOnTime
    // The amount shown: the receipt's own with the fees it collected, or a group's total; none for
    // a placeholder ("-").
    std::optional<double> amount;
    bool canTapAmount = false;
};

// The rows of a contract's payments table: receipts and fee payments, one placeholder per unpaid
// period without receipts (none once the contract ended), instalments of one period folded into
// one row and late fees shown inside the receipt they belong to.
QList<PaymentTableRow> paymentTableRows(const ContractModel &contract, const RentalPaymentLedger &ledger,
    const QList<RentalFinanceEntry> &financeEntries, const core::DateTime &today);

// A row's status on a day, as the rows read it.
RentalPeriodStatus paymentRowStatus(const Payment &payment, const QList<RentalPeriod> &periods,
    const core::DateTime &dueDate, const core::DateTime &today);

class PaymentsTableWidget : public QWidget {
    Q_OBJECT
public:
    struct Options {
        ContractModel contract;
        RentalPaymentLedger ledger;
        QList<RentalFinanceEntry> financeEntries;
        bool canRecordPayments = false;
        std::function<void(PaymentModel)> onRecordPayment;
        std::function<void(PaymentModel, PaymentModel)> onAdjustPayment;
        std::function<void(PaymentModel)> onPaymentDateChanged;
        std::function<void(QString)> onDeletePayment;
        std::function<void(QStringList)> onDeletePaymentGroup;
        // The deposit and fee records the record sheet reads first; none: the sheet opens without.
        std::shared_ptr<ContractFinanceQuery> finance;
        // The account a confirmed payment must still be in to be handed on; none: not checked.
        core::UserSession *session = nullptr;
        // The rows whose breakdowns are open, kept by the host across redraws; none: the table's own.
        std::shared_ptr<QSet<QString>> openBreakdowns;
    };
    PaymentsTableWidget(RentalViewContext context, Options options, QWidget *parent = nullptr);

    // A first screen of rows is built at once, the others a few per later turn of the event loop.
    static constexpr int firstScreenRows = 24;
    static constexpr int rowsPerTurn = 12;

    const QList<PaymentTableRow> &rows() const { return m_rows; }
    int builtRows() const { return int(m_built.size()); }
    // Until every row is built and shown.
    bool rowsPending() const { return m_built.size() < m_rows.size() || (m_rest && m_rest->isHidden()); }
    bool sheetOpen() const { return m_sheetOpen; }
    // Opens or closes the row's breakdown in place.
    void toggleExpanded(const QString &rowKey);
    // Opens the record sheet locked to the period, adjusting `original` when given; what it
    // confirms is handed on also when this table went away while the sheet was open.
    QCoro::Task<> openPeriodPayment(RentalPeriod period, std::optional<Payment> original = std::nullopt);

signals:
    void sheetClosed();

protected:
    // A press on an unfoldable row, outside its controls, unfolds or folds it.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct BuiltRow {
        QPointer<QWidget> box;
        QPointer<QToolButton> expand;
        QPointer<QWidget> breakdown;
    };

    void rebuild();
    // Appends up to `count` more rows; a later build of the same table drops what is left.
    void buildRows(int count);
    void scheduleRows();
    // Lays the part out at the shown rows' width, so that joining the table costs no text layout.
    void measureOutOfSight(QWidget *part) const;
    // Puts the part's controls in the Tab order after the rows built before it (rows built on a
    // later turn would otherwise come after everything else in the window).
    void placeInTabOrder(QWidget *part);
    BuiltRow rowWidget(const PaymentTableRow &row, int index);
    QWidget *breakdown(const PaymentTableRow &row, int index);
    // A receipt's paid day, which a pick moves.
    QWidget *paidDateCell(const Payment &receipt);
    // One instalment of a period paid in parts: its day, its amount (which adjusts it), what the
    // period received through it, and its deletion.
    QWidget *instalmentLine(const Payment &instalment, const RentalPeriod &period, qint64 through);
    void confirmDelete(const PaymentTableRow &row);
    void showDetails(const PaymentTableRow &row, PaymentDetailsFocus focus = PaymentDetailsFocus::balance);

    RentalViewContext m_context;
    Options m_options;
    QList<PaymentTableRow> m_rows;
    QSet<QString> m_expanded;
    QList<BuiltRow> m_built;
    QPointer<QWidget> m_lastFocusable;
    // The rows after the first screen, out of sight until all of them are built.
    QPointer<QWidget> m_rest;
    int m_generation = 0;
    QPointer<QWidget> m_header;
    // Painted once; the later rows wait for that paint.
    bool m_painted = false;
    bool m_rowsAfterPaint = false;
    bool m_sheetOpen = false;
    QVBoxLayout *m_layout;
};

} // namespace lease
