/*
 * Builds the sheet that explains a payment or a set of rent periods: what was due, what came and
 * when, the terms and the late fees. showPaymentDetails chooses the title and puts the sheet in a
 * modal; the constructor lays out everything once from the request, so the figures do not change
 * afterwards. A fee payment takes a short path of its own. Otherwise the receipts are gathered
 * first, the late fees are derived from them, and then each period adds its sections. Balances are
 * decided in whole minor units, hundredths of the currency, and turned into decimals only for
 * display.
 */
#include "features/lease/presentation/payments/payment_details.h"

#include "features/lease/presentation/payments/payment_icons.h"

#include "core/due_date_utils.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "features/lease/domain/contract_financial_ledger.h"
#include "features/lease/presentation/payments/payment_workflow.h"
#include "features/lease/presentation/payments/rental_finance_components.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

namespace lease {

namespace {

QString fullDate(const core::DateTime &d)
{
    return core::EthiopianCalendarService::formatFullDate(d);
}

// The object name goes to the value label, not to the row, so a lookup by name finds the text
// itself. The row has no parent yet; the caller has to hand it to a section.
QWidget *valueRow(const QString &label, const QString &value, const QString &name, bool warn = false)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    auto *l = new QLabel(label);
    l->setWordWrap(true);
    core::followTextLook(
        l, [](const Theme &t) { return t.text.bodyMedium; },
        [](const Theme &t) { return t.scheme.onSurfaceVariant; });
    auto *v = new QLabel(value);
    v->setObjectName(name);
    v->setWordWrap(true);
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    core::followTextLook(
        v, [](const Theme &t) { return t.text.bodyMedium.withWeight(600); },
        [warn](const Theme &t) { return warn ? t.semantic.warning : t.scheme.onSurface; });
    line->addWidget(l, 1);
    line->addWidget(v, 1);
    return row;
}

// One month takes the singular word and other counts the plural, so a 3-month cycle ends in " / 3
// " and the word for months.
QString termsText(const RentalViewContext &c, const RentalTerms &terms)
{
    return rentalMoney(c, terms.amount) + QStringLiteral(" / ") + QString::number(terms.months)
        + QLatin1Char(' ') + c.text(terms.months == 1 ? QStringLiteral("month") : QStringLiteral("months"));
}

// The share of a receipt that went to one period, in minor units. Without an allocation the whole
// receipt counts. With one, the items carrying the period's key are added up: 3,000 split into
// 2,000 for this period and 1,000 for the next gives 200000 here. An allocation that cannot be
// decoded, or has no matching item, gives 0.
qint64 partFor(const Payment &receipt, const RentalPeriod &period)
{
    if (!receipt.allocationJson)
        return rentMinorUnits(receipt.paidAmount.value_or(0)).value_or(0);
    qint64 sum = 0;
    if (const auto items = RentalAllocation::decode(*receipt.allocationJson, period.contractId))
        for (const RentalAllocation &item : *items)
            if (item.key() == period.key())
                sum += rentMinorUnits(item.amount).value_or(0);
    return sum;
}

} // namespace

std::optional<QString> settlementTimingKey(const RentalPeriod &period)
{
    // One minor unit left is enough to be unsettled: 500000 due and 499999 paid gives none. A
    // period paid beyond its due amount counts as settled.
    if (period.amountDueMinor() - period.paidMinor >= 1)
        return std::nullopt;
    std::optional<core::DateTime> latest;
    // The latest dated receipt decides, so a period paid half before the due day and half after it
    // is late. Receipts without a date are passed over.
    for (const Payment &r : period.payments)
        if (r.actualPayedDate && (!latest || r.actualPayedDate->isAfter(*latest)))
            latest = r.actualPayedDate;
    if (!latest)
        return std::nullopt;
    // Both moments are cut down to dates, so the hour of a payment made on the due day does not
    // make it late.
    const QDate paid = core::DueDateUtils::localDay(*latest).date();
    const QDate due = core::DueDateUtils::localDay(period.dueDate).date();
    if (paid > due)
        return QStringLiteral("paymentWasLate");
    if (paid < due)
        return QStringLiteral("paidInAdvance");
    return QStringLiteral("paidOnTime");
}

PaymentDetailsSheet::PaymentDetailsSheet(RentalViewContext c, PaymentDetailsRequest request, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("payment-details"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Only the funding, date and amount of the fee are shown here; the periods, receipt and fee
    // entries of the request are not read.
    if (const auto &fee = request.feePayment) {
        column->addWidget(new PaymentWorkflowSection(
            c.text(fee->isDepositFundedFee() ? QStringLiteral("fromSecurityDeposit")
                                             : QStringLiteral("tenantPaidDirectly")),
            PaymentIcon::payments, fee->actualPayedDate ? fullDate(*fee->actualPayedDate) : QString(),
            {valueRow(c.text(QStringLiteral("amount")), rentalMoney(c, fee->paidAmount.value_or(0)),
                QStringLiteral("fee-payment-amount"))}));
        return;
    }
    QList<Payment> receipts;
    QSet<QString> seen;
    // A given receipt stands alone, even if the periods hold others. Without one, a receipt that
    // paid two periods turns up in both lists, and counting it twice would double the rent
    // received, so it is kept once by its id. Receipts without an id cannot be matched and are all
    // kept.
    if (request.receipt)
        receipts = {*request.receipt};
    else
        for (const RentalPeriod &period : request.periods)
            for (const Payment &r : period.payments)
                if (!seen.contains(r.paymentId.value_or(QString())) || !r.paymentId) {
                    seen.insert(r.paymentId.value_or(QString()));
                    receipts.append(r);
                }
    QSet<QString> periodKeys;
    for (const RentalPeriod &period : request.periods)
        periodKeys.insert(period.key());
    // The late fees of the view's receipts for its periods, stored records taking their place.
    QList<RentalFinanceEntry> fees;
    // Maps a period key to the position of its fee in the list, so that a stored record can
    // replace the derived one in place.
    QHash<QString, int> at;
    // The first receipt that yields a fee for a period wins. Fees without a period key, or for
    // periods outside the request, are skipped, and a receipt whose fees cannot be worked out adds
    // none.
    for (const Payment &r : receipts)
        for (const RentalFinanceEntry &fee : ContractFinancialLedger::receiptLateFees(r, request.feeEntries)
                                                 .value_or(QList<RentalFinanceEntry> {}))
            if (fee.periodKey && periodKeys.contains(*fee.periodKey) && !at.contains(*fee.periodKey)) {
                at.insert(*fee.periodKey, int(fees.size()));
                fees.append(fee);
            }
    // Stored records replace but never add: one for a period without a derived fee stays out. If
    // two share a period, the later in the list is shown.
    for (const RentalFinanceEntry &stored : request.feeEntries)
        if (stored.kind == RentalFinanceKind::lateFee && stored.periodKey && at.contains(*stored.periodKey))
            fees[at.value(*stored.periodKey)] = stored;
    if (!fees.isEmpty()) {
        double rent = 0;
        // The full paid amount of each receipt is added, including any part allocated to periods
        // outside the request.
        for (const Payment &r : receipts)
            rent += r.paidAmount.value_or(0);
        const double collected = ContractFinancialLedger::collectedReceiptFees(fees).value_or(0);
        QList<QWidget *> rows {valueRow(c.text(QStringLiteral("rentReceived")), rentalMoney(c, rent),
                                   QStringLiteral("fees-rent-received")),
            valueRow(c.text(QStringLiteral("collectedLateFees")), rentalMoney(c, collected),
                QStringLiteral("fees-collected")),
            valueRow(c.text(QStringLiteral("totalCollected")), rentalMoney(c, rent + collected),
                QStringLiteral("fees-total"))};
        for (const RentalFinanceEntry &fee : fees) {
            const QString key = fee.periodKey.value_or(QString());
            // A key that does not parse as a date is shown as it is.
            const auto due = parseRentalDate(key);
            rows.append(valueRow(due ? fullDate(*due) : key,
                rentalAmountText(fee.amount) + QLatin1Char(' ') + fee.currency + QStringLiteral(" · ")
                    + rentalFundingLabel(c, fee.funding),
                QStringLiteral("fee-") + key, fee.funding == RentalFunding::unpaid));
            // Only a fee funded by the tenant or the deposit has a day of payment; without a
            // settlement date the fee's own date is used.
            if (fee.funding == RentalFunding::tenant || fee.funding == RentalFunding::deposit)
                rows.append(valueRow(c.text(QStringLiteral("lateFeePaidOn")),
                    fullDate(fee.settledAt.value_or(fee.date)), QStringLiteral("fee-paid-on-") + key));
            if (fee.agreed) {
                auto *agreed = new QLabel(c.text(QStringLiteral("tenantLandlordAgreed")));
                agreed->setWordWrap(true);
                rows.append(agreed);
            }
        }
        column->addWidget(new PaymentWorkflowSection(
            c.text(QStringLiteral("lateFeeReview")), PaymentIcon::clock, QString(), rows));
    }
    // Shown only when a receipt is set against several periods, where the period sections list
    // received amounts but not the receipt's total.
    if (request.receipt && request.periods.size() > 1) {
        auto *amount = new QLabel(rentalMoney(c, request.receipt->paidAmount.value_or(0)));
        amount->setObjectName(QStringLiteral("details-receipt-amount"));
        core::followTextLook(
            amount, [](const Theme &t) { return t.text.headlineSmall.withWeight(800); },
            [](const Theme &t) { return t.scheme.onSurface; });
        column->addWidget(
            new PaymentWorkflowSection(c.text(QStringLiteral("receiptAmount")), PaymentIcon::receipt,
                request.receipt->actualPayedDate ? fullDate(*request.receipt->actualPayedDate) : QString(),
                {amount}));
    }
    // Read once, so that all periods are judged against the same day.
    const core::DateTime today = core::DueDateUtils::today(core::EthiopianCalendarService::clock().now());
    for (const RentalPeriod &period : request.periods) {
        const auto timing = settlementTimingKey(period);
        // Timing comes first and exists only for a settled period with a dated receipt. Then comes
        // the partly paid label, and the remaining periods take their status as of today.
        const QString title = timing ? c.text(*timing)
            : period.isPartial()     ? rentalStatusLabel(c, RentalPeriodStatus::partiallyPaid)
                                     : rentalStatusLabel(c, period.status(today));
        const char32_t icon = !timing                    ? PaymentIcon::calendar
            : *timing == QStringLiteral("paidOnTime")    ? PaymentIcon::check
            : *timing == QStringLiteral("paidInAdvance") ? PaymentIcon::eventAvailable
                                                         : PaymentIcon::clock;
        QList<QWidget *> lines;
        const QString key = period.key();
        // With 10,000 due, nothing paid gives one row, the balance; 4,000 paid gives due, received
        // and 6,000 remaining; full payment gives only the received row.
        if (period.paidMinor <= 0)
            lines.append(valueRow(c.text(QStringLiteral("remainingBalance")),
                rentalMoney(c, period.remaining()), QStringLiteral("remaining-") + key));
        else {
            if (period.remainingMinor() > 0)
                lines.append(valueRow(c.text(QStringLiteral("amountDue")), rentalMoney(c, period.amountDue),
                    QStringLiteral("due-") + key));
            lines.append(valueRow(c.text(QStringLiteral("amountReceived")),
                rentalMoney(c, double(period.paidMinor) / 100), QStringLiteral("received-") + key));
            if (period.remainingMinor() > 0)
                lines.append(valueRow(c.text(QStringLiteral("remainingBalance")),
                    rentalMoney(c, period.remaining()), QStringLiteral("remaining-") + key));
        }
        // Several payments get their dates in the transactions section further down instead.
        if (period.payments.size() == 1 && request.periods.size() == 1
            && period.payments.front().actualPayedDate)
            lines.append(valueRow(c.text(QStringLiteral("paymentDate")),
                fullDate(*period.payments.front().actualPayedDate), QStringLiteral("paid-on-") + key));
        // A settled period already has its timing as the title. This is for one that still owes
        // money although at least one receipt came after the due day; its title does not tell
        // that.
        const bool late = std::any_of(period.payments.begin(), period.payments.end(), [&](const Payment &r) {
            return r.actualPayedDate
                && core::DueDateUtils::localDay(*r.actualPayedDate).date()
                > core::DueDateUtils::localDay(period.dueDate).date();
        });
        if (period.remainingMinor() > 0 && late)
            lines.append(valueRow(c.text(QStringLiteral("paymentTiming")),
                c.text(QStringLiteral("paymentWasLate")), QStringLiteral("timing-") + key));
        auto *balance = new PaymentWorkflowSection(title, icon, rentalPeriodLabel(period), lines);
        balance->setObjectName(QStringLiteral("payment-period-details-") + key);
        // Old and new terms are compared only when a single receipt is being viewed; otherwise
        // just the terms in force appear. The branch below reads previousTerms without a test, so
        // termsChanged must be true only when they are set.
        const bool changed = request.receipt && period.termsChanged();
        QList<QWidget *> termLines;
        if (changed) {
            termLines.append(valueRow(c.text(QStringLiteral("previousTerms")),
                termsText(c, *period.previousTerms), QStringLiteral("previous-terms-") + key));
            termLines.append(valueRow(c.text(QStringLiteral("newTerms")), termsText(c, period.terms),
                QStringLiteral("new-terms-") + key));
        } else {
            termLines.append(valueRow(c.text(QStringLiteral("rentPrice")),
                rentalMoney(c, period.terms.amount), QStringLiteral("rent-") + key));
            termLines.append(valueRow(c.text(QStringLiteral("paymentCycle")),
                QString::number(period.terms.months) + QLatin1Char(' ')
                    + c.text(period.terms.months == 1 ? QStringLiteral("month") : QStringLiteral("months")),
                QStringLiteral("cycle-") + key));
        }
        auto *terms = new PaymentWorkflowSection(
            c.text(changed ? QStringLiteral("rentalTermsChanged") : QStringLiteral("paymentTerms")),
            PaymentIcon::terms,
            changed
                ? c.text(QStringLiteral("effectiveDate")) + QStringLiteral(": ") + fullDate(period.dueDate)
                : QString(),
            termLines);
        terms->setObjectName(QStringLiteral("payment-terms-details-") + key);
        // The focus changes only the order of the two sections, never their content.
        if (request.focus == PaymentDetailsFocus::terms) {
            column->addWidget(terms);
            column->addWidget(balance);
        } else {
            column->addWidget(balance);
            column->addWidget(terms);
        }
        // Each row shows the part of the receipt that went to this period, which can be less than
        // the receipt's full amount.
        if (period.payments.size() > 1) {
            QList<QWidget *> tx;
            for (const Payment &r : period.payments)
                tx.append(valueRow(r.actualPayedDate ? fullDate(*r.actualPayedDate) : QString(),
                    rentalAmountText(double(partFor(r, period)) / 100) + QLatin1Char(' ')
                        + rentalCurrencyCode(c),
                    QStringLiteral("transaction-") + r.paymentId.value_or(QString())));
            column->addWidget(new PaymentWorkflowSection(
                c.text(QStringLiteral("paymentTransactions")), PaymentIcon::payments, QString(), tx));
        }
    }
    column->addStretch(1);
}

void showPaymentDetails(QWidget *context, RentalViewContext texts, PaymentDetailsRequest request)
{
    // Both flags are read before the request is moved into the sheet, since feePayment can no
    // longer be relied on after that.
    const bool fee = request.feePayment.has_value();
    const bool overstay = fee && request.feePayment->isOverstayFee();
    auto *sheet = new PaymentDetailsSheet(texts, std::move(request));
    core::CraftedModalOptions options;
    options.title = texts.text(!fee ? QStringLiteral("paymentDetails")
            : overstay              ? QStringLiteral("proRatedCost")
                                    : QStringLiteral("rentalLateFee"));
    options.titleIcon = core::ModalTitleIcon {PaymentIcon::receipt};
    core::showCraftedModalBottomSheet(context, sheet, options);
}

} // namespace lease
