/*
 * Shows what was paid for rental periods or for a single fee, and lets an unpaid late fee be
 * settled. showPaymentDetails finds the property through the fee decisions on the receipts, reads
 * the fee records and opens a host in a modal. The host keeps the request and replaces its
 * PaymentDetailsSheet, which is built in one go by its constructor, when the request or the
 * language changes. A collect button leads back to the host, which runs showCollectLateFee, reads
 * the records again after a settlement and redraws.
 */
#include "features/ledger/presentation/widgets/payments/payment_details.h"

#include "features/ledger/presentation/widgets/payments/payment_icons.h"

#include "core/due_date_utils.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "features/lease/domain/contract_financial_ledger.h"
#include "features/lease/domain/queries/contract_finance_query.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"
#include "features/ledger/presentation/widgets/payments/rental_finance_components.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

namespace lease {

namespace {

QString fullDate(const core::DateTime &d)
{
    return core::EthiopianCalendarService::formatFullDate(d);
}

// Builds a row of two equally wide, wrapping labels. The object name goes to the value and not to
// the row, so a look-up by name finds the text that varies.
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

// Puts the amount before the length of the cycle: terms of 4500 for 3 months read as the amount, "
// / " and "3" with the plural word.
QString termsText(const RentalViewContext &c, const RentalTerms &terms)
{
    return rentalMoney(c, terms.amount) + QStringLiteral(" / ") + QString::number(terms.months)
        + QLatin1Char(' ') + c.text(terms.months == 1 ? QStringLiteral("month") : QStringLiteral("months"));
}

// One amount of a period: its label over the amount, on a tinted tile.
QWidget *amountTile(const QString &label, const QString &amount, const QString &name)
{
    auto *caption = new QLabel(label);
    caption->setWordWrap(true);
    core::followTextLook(
        caption, [](const Theme &t) { return t.text.bodySmall; },
        [](const Theme &t) { return t.scheme.onSurfaceVariant; });
    auto *value = new QLabel(amount);
    value->setObjectName(name);
    value->setWordWrap(true);
    core::followTextLook(
        value, [](const Theme &t) { return t.text.titleMedium.withWeight(700); },
        [](const Theme &t) { return t.scheme.onSurface; });
    return new PaymentTintedBox(0.48, std::nullopt, {caption, value}, 4);
}

// The share of a receipt that went to one period, in minor units. A receipt of 3000 allocated
// evenly to two periods gives 150000 for each; the same receipt without an allocation counts in
// full, as 300000. An allocation that cannot be decoded gives 0 and not the full amount.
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

int paymentAmountColumns(int width, int tiles)
{
    // The number of tiles caps the columns, and the result is at least 1 even without tiles. At a
    // width of 600 two tiles give 2 columns; at 400 three tiles give 2, and at 280 they stand in
    // one.
    return std::max(1, std::min(tiles, width >= 540 ? 3 : width >= 300 ? 2 : 1));
}

// Tells how a settled period was paid by the day of its last payment. With rent due on the 10th,
// half paid on the 8th and the rest on the 12th, the answer is late. No key is given while at
// least one minor unit is open.
std::optional<QString> settlementTimingKey(const RentalPeriod &period)
{
    if (period.amountDueMinor() - period.paidMinor >= 1)
        return std::nullopt;
    std::optional<core::DateTime> latest;
    // Payments without a date are passed over. If none has a date the timing is unknown, and the
    // caller falls back to the status of the period.
    for (const Payment &r : period.payments)
        if (r.actualPayedDate && (!latest || r.actualPayedDate->isAfter(*latest)))
            latest = r.actualPayedDate;
    if (!latest)
        return std::nullopt;
    // Both sides are reduced to local calendar days, so a payment late in the evening of the due
    // day still counts as on time.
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
    // A fee payment is shown by itself: one section, then out, and the periods, receipts and fee
    // records of the request are not looked at.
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
    // A receipt that covers several periods appears under each of them and must count once, or a
    // receipt of 3000 over two periods would add 6000 to the rent received. Receipts without an id
    // cannot be told apart, so each of them is kept.
    QSet<QString> seen;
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
    // Maps the key of a period to the place of its fee in the list. The first fee found for a
    // period is kept, and a stored record can replace it below without changing the order.
    QHash<QString, int> at;
    for (const Payment &r : receipts)
        for (const RentalFinanceEntry &fee : ContractFinancialLedger::receiptLateFees(r, request.feeEntries)
                                                 .value_or(QList<RentalFinanceEntry> {}))
            if (fee.periodKey && periodKeys.contains(*fee.periodKey) && !at.contains(*fee.periodKey)) {
                at.insert(*fee.periodKey, int(fees.size()));
                fees.append(fee);
            }
    // Stored records replace fees but do not add any: one whose period is not in the list yet is
    // passed over. If several match the same period, the last one stands.
    for (const RentalFinanceEntry &stored : request.feeEntries)
        if (stored.kind == RentalFinanceKind::lateFee && stored.periodKey && at.contains(*stored.periodKey))
            fees[at.value(*stored.periodKey)] = stored;
    if (!fees.isEmpty()) {
        // Adds the whole paid amounts of the receipts gathered above. With 3000 in rent and 100 in
        // collected fees the three rows read 3000, 100 and 3100.
        double rent = 0;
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
            // The key of a fee's period is normally a date and is shown as one; a key that does
            // not parse is shown as it is.
            const auto due = parseRentalDate(key);
            // The amount carries the fee's own currency and not that of the view. An unpaid fee is
            // drawn in the warning colour.
            rows.append(valueRow(due ? fullDate(*due) : key,
                rentalAmountText(fee.amount) + QLatin1Char(' ') + fee.currency + QStringLiteral(" · ")
                    + rentalFundingLabel(c, fee.funding),
                QStringLiteral("fee-") + key, fee.funding == RentalFunding::unpaid));
            // A payment day makes sense just for fees that the tenant or the deposit paid. The
            // date of the fee stands in when no settlement day is recorded.
            if (fee.funding == RentalFunding::tenant || fee.funding == RentalFunding::deposit)
                rows.append(valueRow(c.text(QStringLiteral("lateFeePaidOn")),
                    fullDate(fee.settledAt.value_or(fee.date)), QStringLiteral("fee-paid-on-") + key));
            if (fee.agreed) {
                auto *agreed = new QLabel(c.text(QStringLiteral("tenantLandlordAgreed")));
                agreed->setWordWrap(true);
                rows.append(agreed);
            }
            // The button needs an unpaid fee with an id and a handler. The host sets the handler
            // when it has a finance query, so without one the fee is shown but cannot be collected
            // here.
            if (fee.funding == RentalFunding::unpaid && !fee.id.isEmpty() && request.onCollectLateFee) {
                auto *collect = new QPushButton(c.text(QStringLiteral("collectLateFee")));
                collect->setObjectName(QStringLiteral("collect-late-fee-") + fee.id);
                collect->setAccessibleName(collect->text() + QStringLiteral(": ") + fullDate(fee.date));
                // The handler and the fee are copied into the connection, because the request is a
                // constructor argument and is gone by the time of a click.
                connect(collect, &QPushButton::clicked, this,
                    [handler = request.onCollectLateFee, fee] { handler(fee); });
                auto *line = new QWidget;
                auto *lineLayout = new QHBoxLayout(line);
                lineLayout->setContentsMargins(0, 0, 0, 0);
                lineLayout->addStretch(1);
                lineLayout->addWidget(collect);
                rows.append(line);
            }
        }
        const auto addWarning = [&](const QString &text, const QString &name) {
            auto *label = new QLabel(text);
            label->setObjectName(name);
            label->setWordWrap(true);
            core::followTextLook(
                label, [](const Theme &t) { return t.text.bodySmall; },
                [](const Theme &t) { return t.scheme.error; });
            rows.append(label);
        };
        // At most one warning is shown, and the reason of a failed collection goes before the
        // unknown status. Both are appended to the rows, so this has to come before the rows are
        // given to the section.
        if (request.collectError)
            addWarning(RefusalTexts::shown(c.texts, *request.collectError),
                QStringLiteral("collect-late-fee-error"));
        else if (request.feeStatusUnavailable)
            addWarning(
                c.text(QStringLiteral("feeStatusUnavailable")), QStringLiteral("fee-status-unavailable"));
        column->addWidget(new PaymentWorkflowSection(
            c.text(QStringLiteral("lateFeeReview")), PaymentIcon::clock, QString(), rows));
    }
    // The tiles below show amounts per period, so a receipt spread over several periods gets a
    // section of its own for its full amount.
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
    // Taken once, so that each period in the sheet is judged against the same day.
    const core::DateTime today = core::DueDateUtils::today(core::EthiopianCalendarService::clock().now());
    for (const RentalPeriod &period : request.periods) {
        const auto timing = settlementTimingKey(period);
        // The timing of a settled period goes first, then the partial payment, then the general
        // status. The icon follows the timing alone and is the calendar when there is none.
        const QString title = timing ? c.text(*timing)
            : period.isPartial()     ? rentalStatusLabel(c, RentalPeriodStatus::partiallyPaid)
                                     : rentalStatusLabel(c, period.status(today));
        const char32_t icon = !timing                    ? PaymentIcon::calendar
            : *timing == QStringLiteral("paidOnTime")    ? PaymentIcon::check
            : *timing == QStringLiteral("paidInAdvance") ? PaymentIcon::eventAvailable
                                                         : PaymentIcon::clock;
        const QString key = period.key();
        QList<QWidget *> tiles;
        // The tiles depend on how much is paid. Of 1500 due, nothing paid shows the remaining 1500
        // alone; 500 paid shows 1500 due, 500 received and 1000 remaining; the full sum paid shows
        // just the amount received.
        if (period.paidMinor <= 0)
            tiles.append(amountTile(c.text(QStringLiteral("remainingBalance")),
                rentalMoney(c, period.remaining()), QStringLiteral("remaining-") + key));
        else {
            if (period.remainingMinor() > 0)
                tiles.append(amountTile(c.text(QStringLiteral("amountDue")), rentalMoney(c, period.amountDue),
                    QStringLiteral("due-") + key));
            tiles.append(amountTile(c.text(QStringLiteral("amountReceived")),
                rentalMoney(c, double(period.paidMinor) / 100), QStringLiteral("received-") + key));
            if (period.remainingMinor() > 0)
                tiles.append(amountTile(c.text(QStringLiteral("remainingBalance")),
                    rentalMoney(c, period.remaining()), QStringLiteral("remaining-") + key));
        }
        // The grid asks for its columns by width, so the number of tiles is copied into the
        // function and not read from this local list.
        auto *amounts = new LeaseResponsiveGrid(
            tiles, {.spacing = 8, .runSpacing = 8, .columnsAt = [n = int(tiles.size())](int width) {
                        return paymentAmountColumns(width, n);
                    }});
        amounts->setObjectName(QStringLiteral("period-amounts-") + key);
        QList<QWidget *> lines {amounts};
        // A single date line is given just when one payment and one period are shown. Several
        // payments get their dates in the transactions section further down.
        if (period.payments.size() == 1 && request.periods.size() == 1
            && period.payments.front().actualPayedDate)
            lines.append(valueRow(c.text(QStringLiteral("paymentDate")),
                fullDate(*period.payments.front().actualPayedDate), QStringLiteral("paid-on-") + key));
        // One payment after the due day is enough, again compared by local day.
        const bool late = std::any_of(period.payments.begin(), period.payments.end(), [&](const Payment &r) {
            return r.actualPayedDate
                && core::DueDateUtils::localDay(*r.actualPayedDate).date()
                > core::DueDateUtils::localDay(period.dueDate).date();
        });
        // A settled period already has its timing as the title. One that is still open is titled
        // by its partial payment or status, so lateness is told in a line of its own, as when 500
        // of 1500 came two days after the due day.
        if (period.remainingMinor() > 0 && late)
            lines.append(valueRow(c.text(QStringLiteral("paymentTiming")),
                c.text(QStringLiteral("paymentWasLate")), QStringLiteral("timing-") + key));
        auto *balance = new PaymentWorkflowSection(title, icon, rentalPeriodLabel(period), lines);
        balance->setObjectName(QStringLiteral("payment-period-details-") + key);
        // The change of terms is told just in the view of a single receipt. The previous terms are
        // dereferenced below, so termsChanged() must not be true without them.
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
        // Both sections are built either way; the focus of the request just decides which comes
        // first.
        if (request.focus == PaymentDetailsFocus::terms) {
            column->addWidget(terms);
            column->addWidget(balance);
        } else {
            column->addWidget(balance);
            column->addWidget(terms);
        }
        // Each row shows the part of a receipt that went to this period, through partFor, so a
        // receipt of 3000 split evenly over two periods is listed as 1500 under each.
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

namespace {

// The late-fee records of the contract among the property's logs.
QCoro::Task<QList<RentalFinanceEntry>> readFeeRecords(
    std::shared_ptr<ContractFinanceQuery> finance, QString propertyId, QString contractId)
{
    auto reading = finance->propertyLogs(propertyId, QSet<QString> {contractId});
    const QList<properties::PropertyLog> logs = co_await std::move(reading);
    QList<RentalFinanceEntry> fees;
    for (const properties::PropertyLog &log : logs) {
        // The result has two layers: a failure to read the log, and an empty value for a log that
        // is no finance record. The second is passed over, but one unreadable log fails the whole
        // read, so that callers report an unknown status and not an incomplete list.
        const auto entry = RentalFinanceEntry::fromLog(log);
        if (!entry)
            throw std::runtime_error(entry.error().text().toStdString());
        if (*entry && (*entry)->contractId == contractId && (*entry)->kind == RentalFinanceKind::lateFee)
            fees.append(**entry);
    }
    co_return fees;
}

// The details sheet inside its modal, drawn again when a settlement changes the fee records and
// in the language chosen while it is shown.
class PaymentDetailsHost final : public QWidget {
public:
    // The translations are kept as a pointer so that they can be switched later, and texts()
    // builds a view context from them when needed. The settings are a plain pointer as well and
    // must outlive the host.
    PaymentDetailsHost(RentalViewContext context, QString titleKey, PaymentDetailsRequest request,
        std::shared_ptr<ContractFinanceQuery> finance, QString propertyId)
        : m_translations(&context.texts.get()), m_settings(context.settings), m_titleKey(std::move(titleKey)),
          m_request(std::move(request)), m_finance(std::move(finance)), m_propertyId(std::move(propertyId))
    {
        setObjectName(QStringLiteral("payment-details-host"));
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(0, 0, 0, 0);
        // Set before the first redraw, since the sheet looks for the handler while it is being
        // built. The task is not awaited: collect() catches standard exceptions and checks by
        // itself whether the host still exists.
        if (m_finance)
            m_request.onCollectLateFee
                = [this](RentalFinanceEntry fee) { std::ignore = collect(std::move(fee)); };
        redraw();
        connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, this, [this] {
            // Switched first, because the title and the redraw both read the texts through this
            // pointer.
            m_translations = &LocaleSettings::instance().current();
            leasing::leaseRetitleModal(core::CraftedModal::of(this), texts().text(m_titleKey));
            redraw();
        });
    }

    RentalViewContext texts() const { return {*m_translations, m_settings}; }

private:
    // Replaces the sheet by one built from the present request. The focus is captured while the
    // old sheet is still in place and restored once the new one is in the layout.
    void redraw()
    {
        const leasing::LeaseFocusMemory focus = leasing::LeaseFocusMemory::capture(this);
        if (m_sheet) {
            m_layout->removeWidget(m_sheet);
            m_sheet->hide();
            // Deletion waits for the event loop, as a click on a button of this sheet is what
            // starts collect().
            m_sheet->deleteLater();
        }
        m_sheet = new PaymentDetailsSheet(texts(), m_request);
        m_layout->addWidget(m_sheet);
        focus.restore(this);
    }

    // Settles one fee and brings the sheet up to date. The host may be deleted at each wait, so it
    // is checked after each before a member is touched.
    QCoro::Task<> collect(RentalFinanceEntry fee)
    {
        // A second click is ignored while a settlement is under way. The mark is cleared at the
        // end of each path on which the host still exists, also after a dismissal or an error.
        if (m_collecting)
            co_return;
        m_collecting = true;
        QPointer<PaymentDetailsHost> self(this);
        const QString contractId = fee.contractId;
        try {
            auto asking = showCollectLateFee(this, texts(), fee, m_propertyId, m_finance);
            const bool settled = co_await std::move(asking);
            if (!self)
                co_return;
            if (settled) {
                // An earlier error is cleared by a settlement and not by a dismissal, which leaves
                // the message in place.
                m_request.collectError.reset();
                // Settled: a failed read of the records after it leaves their status unknown, it
                // does not undo the settlement.
                std::optional<QList<RentalFinanceEntry>> fees;
                // Has its own handler, so that a failed read does not reach the outer one and
                // appear as a failed collection.
                try {
                    auto reading = readFeeRecords(m_finance, m_propertyId, contractId);
                    fees = co_await std::move(reading);
                } catch (const std::exception &) {
                }
                if (!self)
                    co_return;
                // After a failed read the previous entries stay and the status is marked
                // unavailable. A successful read replaces them and clears a mark left from before.
                if (fees)
                    m_request.feeEntries = std::move(*fees);
                m_request.feeStatusUnavailable = !fees;
            }
        } catch (const std::exception &error) {
            if (!self)
                co_return;
            // The store's own reason; the fee keeps the state it had.
            m_request.collectError = QString::fromUtf8(error.what());
        }
        m_collecting = false;
        redraw();
    }

    const Translations *m_translations;
    const settings::AppSettings *m_settings;
    QString m_titleKey;
    PaymentDetailsRequest m_request;
    std::shared_ptr<ContractFinanceQuery> m_finance;
    QString m_propertyId;
    QVBoxLayout *m_layout;
    QPointer<PaymentDetailsSheet> m_sheet;
    bool m_collecting = false;
};

} // namespace

// Asks how an unpaid fee is to be settled and writes the answer. True comes back after the
// settlement has been written; a dismissal, a missing query or a widget gone during loading gives
// false. Errors of loading and of writing pass to the caller, and the host shows their text.
QCoro::Task<bool> showCollectLateFee(QWidget *context, RentalViewContext texts, RentalFinanceEntry fee,
    QString propertyId, std::shared_ptr<ContractFinanceQuery> finance)
{
    QPointer<QWidget> guard(context);
    if (!finance)
        co_return false;
    auto loading = finance->load(propertyId, fee.contractId, fee.currency);
    const ContractFinanceSnapshot snapshot = co_await std::move(loading);
    if (!guard)
        co_return false;
    const double held = snapshot.ledger.held().value_or(0);
    QList<RentalFunding> offered {RentalFunding::tenant, RentalFunding::waived};
    // The deposit is offered when it covers the whole fee, with no split. For a fee of 100, 80
    // held offers tenant and waived; 100 held offers tenant, deposit and waived. An unknown
    // balance counts as 0.
    if (held >= fee.amount)
        offered.insert(1, RentalFunding::deposit);

    struct Choice {
        // Empty at first, so nothing is preselected and Save stays disabled until the user picks.
        std::optional<RentalFunding> funding;
        bool agreed = false;
    };
    auto choice = std::make_shared<Choice>();
    // The texts of the language shown now: one chosen while the sheet is shown draws it again.
    auto shown = std::make_shared<const Translations *>(&texts.texts.get());
    const settings::AppSettings *settings = texts.settings;
    // Reads the shared pointer at each call, so what is drawn after a change of language uses the
    // new texts without a new capture.
    const auto now = [shown, settings] { return RentalViewContext {**shown, settings}; };
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("collect-late-fee"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    auto *amount = new QLabel(rentalMoney(texts, fee.amount, fee.currency));
    amount->setObjectName(QStringLiteral("collect-late-fee-amount"));
    core::followTextLook(
        amount, [](const Theme &t) { return t.text.headlineSmall.withWeight(800); },
        [](const Theme &t) { return t.scheme.onSurface; });
    column->addWidget(amount);
    auto *choices = new QWidget;
    auto *choicesLayout = new QVBoxLayout(choices);
    choicesLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(choices);
    auto *save = new QPushButton;
    save->setObjectName(QStringLiteral("collect-late-fee-save"));
    const auto retextSave = [save, now] {
        save->setText(now().text(QStringLiteral("saveChanges")));
        save->setAccessibleName(save->text());
    };
    retextSave();
    column->addWidget(save);
    // Drawn again on every change: the owner holds the choice.
    auto draw = std::make_shared<std::function<void()>>();
    *draw = [now, offered, choice, choices, choicesLayout, save, weak = std::weak_ptr(draw)] {
        // The choices made again keep their place in the Tab order, before Save, and the focus.
        QWidget *before = leaseTabStopBefore(choices);
        const std::optional<LeaseFocusMark> focused = leaseFocusMark(choices);
        // The items taken out belong to this code and are deleted, while their widgets are hidden
        // now and deleted from the event loop, since one of them may have caused this redraw.
        while (QLayoutItem *item = choicesLayout->takeAt(0)) {
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        // The callback stores the choice at once but redraws through a zero timer, because the
        // redraw removes the card that is calling. The weak pointer keeps the function from owning
        // itself.
        choicesLayout->addWidget(
            new RentalFundingChoices(now(), choice->funding, offered, [choice, weak](RentalFunding f) {
                choice->funding = f;
                choice->agreed = false;
                if (const auto again = weak.lock())
                    QTimer::singleShot(0, [again] { (*again)(); });
            }));
        if (choice->funding == RentalFunding::deposit)
            choicesLayout->addWidget(
                rentalAgreementChoiceCard(now(), choice->agreed, [choice, weak](bool agreed) {
                    choice->agreed = agreed;
                    if (const auto again = weak.lock())
                        QTimer::singleShot(0, [again] { (*again)(); });
                }));
        // Taking the fee from the deposit needs the agreement. The tenant paying and a waiver can
        // be saved as soon as they are chosen.
        save->setEnabled(choice->funding && (choice->funding != RentalFunding::deposit || choice->agreed));
        leaseTabOrder({choices, save}, before);
        leaseRestoreFocus(focused, choices);
    };
    (*draw)();
    // An overstay fee is named as such; a late fee by what the sheet does with it.
    const QString titleKey = fee.kind == RentalFinanceKind::overstayFee ? QStringLiteral("proRatedCost")
                                                                        : QStringLiteral("collectLateFee");
    core::CraftedModalOptions options;
    options.title = texts.text(titleKey);
    options.titleIcon = core::ModalTitleIcon {PaymentIcon::clock};
    options.maxWidth = 560;
    core::CraftedModal *modal = core::showCraftedModalBottomSheet(context, body, options);
    // Tied to the body, so it ends with the sheet. It holds the redraw function strongly, which
    // keeps the weak pointers inside it valid while the sheet exists.
    QObject::connect(&LocaleSettings::instance(), &LocaleSettings::translationsChanged, body,
        [shown, now, retextSave, draw, modal, amount, fee, titleKey] {
            *shown = &LocaleSettings::instance().current();
            leasing::leaseRetitleModal(modal, now().text(titleKey));
            amount->setText(rentalMoney(now(), fee.amount, fee.currency));
            retextSave();
            (*draw)();
        });
    QObject::connect(save, &QPushButton::clicked, body, [modal] { modal->pop(QVariant(true)); });
    auto closing = modal->result();
    // Resumes when the modal closes. From here on the choice is read from the shared object and
    // the asking widget is not used any more.
    const std::optional<QVariant> result = co_await std::move(closing);
    const bool chosen = result && result->toBool();
    // Saved is saved: the choice is written even when the screen that asked has gone since.
    if (!chosen || !choice->funding)
        co_return false;
    // The agreement can be true just for the deposit: its card is drawn for that source alone, and
    // a change of source resets it.
    auto settling = finance->settleFee(propertyId, fee.contractId, fee, *choice->funding, choice->agreed);
    co_await std::move(settling);
    co_return true;
}

// Collects what the sheet needs before it opens. The property and the fee records are settled
// first, because the host takes over the request and draws itself in its constructor.
QCoro::Task<> showPaymentDetails(QWidget *context, RentalViewContext texts, PaymentDetailsRequest request)
{
    QPointer<QWidget> guard(context);
    const bool fee = request.feePayment.has_value();
    const bool overstay = fee && request.feePayment->isOverstayFee();
    // The receipts that carry fee decisions name the property whose records hold the fees.
    QString propertyId;
    // The first receipt with a property and at least one fee decision gives the property.
    // Decisions that cannot be read count as none.
    for (const RentalPeriod &period : request.periods)
        for (const Payment &r : period.payments)
            if (propertyId.isEmpty() && r.propertyId && !r.propertyId->isEmpty()
                && !RentalFeeDecision::fromReceipt(r).value_or(QList<RentalFeeDecision> {}).isEmpty())
                propertyId = *r.propertyId;
    // A receipt asked for by itself is the fallback when the payments of the periods named no
    // property.
    if (request.receipt && propertyId.isEmpty() && request.receipt->propertyId
        && !RentalFeeDecision::fromReceipt(*request.receipt).value_or(QList<RentalFeeDecision> {}).isEmpty())
        propertyId = *request.receipt->propertyId;
    std::shared_ptr<ContractFinanceQuery> finance;
    // The query is passed on just when there is a property to read from. Otherwise the host gets
    // none and offers no collection.
    if (!fee && !propertyId.isEmpty() && request.finance) {
        finance = request.finance;
        // The contract of the first period stands for the whole request, so the periods are
        // expected to belong to one contract.
        const QString contractId = request.periods.isEmpty() ? QString() : request.periods.front().contractId;
        try {
            auto reading = readFeeRecords(finance, propertyId, contractId);
            request.feeEntries = co_await std::move(reading);
        } catch (const std::exception &) {
            // A failed read does not keep the sheet from opening. The fees from the receipts are
            // still shown, with the note that their status is unavailable.
            request.feeStatusUnavailable = true;
        }
        if (!guard)
            co_return;
    }
    const QString titleKey = !fee ? QStringLiteral("paymentDetails")
        : overstay                ? QStringLiteral("proRatedCost")
                                  : QStringLiteral("rentalLateFee");
    // The request is moved away here, so what depends on it, such as the title key, has to be
    // worked out above.
    auto *sheet = new PaymentDetailsHost(texts, titleKey, std::move(request), finance, propertyId);
    core::CraftedModalOptions options;
    options.title = texts.text(titleKey);
    options.titleIcon = core::ModalTitleIcon {PaymentIcon::receipt};
    core::showCraftedModalBottomSheet(context, sheet, options);
}

} // namespace lease
