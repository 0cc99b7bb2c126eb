// The receipt checks and the receipt table of RentalPaymentLedger.
#include "features/lease/domain/rent_payment_ledger.h"

#include <algorithm>

namespace lease {

namespace {

const QString scheduleChanged = QStringLiteral("Rental schedule changed. Review the payment again.");
const QString balanceChanged = QStringLiteral("Rental balance or terms changed. Review the payment again.");
const QString adjustmentChanged = QStringLiteral("Rental payment or terms changed. Review the adjustment.");

// Both amounts in minor units, failing on the first outside the money range.
RentalResult<bool> sameMinor(double a, double b)
{
    const auto minorA = rentMinorUnits(a);
    if (!minorA)
        return rentalFail(minorA.error());
    const auto minorB = rentMinorUnits(b);
    if (!minorB)
        return rentalFail(minorB.error());
    return *minorA == *minorB;
}

// The allocation must carry the period's shape: agreement, end day, amount due and terms.
RentalResult<bool> matchesPeriod(const RentalAllocation &item, const RentalPeriod &period)
{
    // An amount outside the money range is an error, which callers must keep apart from a plain
    // mismatch: the first is passed on as it is, the second gets the caller's own message.
    const auto due = sameMinor(item.amountDue, period.amountDue);
    if (!due)
        return due;
    const auto terms = sameMinor(item.terms.amount, period.terms.amount);
    if (!terms)
        return terms;
    return item.agreementId == period.agreementId
        && rentalDayKey(item.periodEnd) == rentalDayKey(period.periodEnd) && *due && *terms
        && item.terms.months == period.terms.months;
}

} // namespace

// One agreement with a terms history or one payment with an allocation is enough; two empty lists
// give false.
bool RentalPaymentLedger::needsAllocationLedger(
    const QList<RentalAgreementRecord> &agreements, const QList<RentalPaymentRecord> &payments)
{
    return std::ranges::any_of(agreements, [](const auto &a) { return a.termsHistoryJson.has_value(); })
        || std::ranges::any_of(payments, [](const auto &p) { return p.allocationJson.has_value(); });
}

// Checks a new receipt against the periods already calculated, without changing them. Each
// allocation must name an existing period by key, repeat its shape and fit into its open balance,
// and together they must add up to the money received.
RentalResult<void> RentalPaymentLedger::validateReceipt(const RentalPaymentRecord &receipt) const
{
    const auto received = rentMinorUnits(receipt.paidAmount.value_or(0));
    if (!received)
        return rentalFail(received.error());
    if (!receipt.actualPayedDate || *received <= 0)
        return formatFail(QStringLiteral("Enter a positive received amount and payment date."));
    if (!receipt.allocationJson)
        return formatFail(QStringLiteral("Empty or duplicate rental allocations."));
    const auto items
        = RentalAllocation::decode(*receipt.allocationJson, m_contract.contractId.value_or(QString()));
    if (!items)
        return rentalFail(items.error());
    // Maps each period key to its position, so that an allocation is found without scanning the
    // schedule again.
    QHash<QString, qsizetype> periodByKey;
    periodByKey.reserve(m_periods.size());
    for (qsizetype i = 0; i < m_periods.size(); ++i)
        periodByKey.insert(m_periods[i].key(), i);
    qint64 sum = 0;
    for (const RentalAllocation &item : *items) {
        const auto found = periodByKey.constFind(item.key());
        if (found == periodByKey.cend())
            return formatFail(scheduleChanged);
        const RentalPeriod &period = m_periods[*found];
        const auto matches = matchesPeriod(item, period);
        if (!matches)
            return rentalFail(matches.error());
        const auto amount = rentMinorUnits(item.amount);
        if (!amount)
            return rentalFail(amount.error());
        // A mismatch here means the period was recalculated, or partly paid, after the allocation
        // was made. With 1000.00 due and 400.00 paid, 60000 minor units remain, so an allocation
        // of 600.01 is refused.
        if (!*matches || *amount > period.remainingMinor())
            return formatFail(balanceChanged);
        sum += *amount;
    }
    // Compared in whole minor units, so binary fractions cannot spoil the match: 0.10 and 0.20 add
    // up to exactly 30.
    if (sum != *received)
        return formatFail(QStringLiteral("Allocated amounts must equal the received amount."));
    return {};
}

// Gives the period as it would stand without the stored receipt, so an edit is measured against
// the balance that the old amount no longer uses up. If receipts of 400.00 and 300.00 pay a period
// of 1000.00, adjusting the second returns 40000 paid and 60000 remaining.
RentalResult<RentalPeriod> RentalPaymentLedger::adjustmentPeriod(
    const RentalPaymentRecord &storedReceipt) const
{
    const RentalPaymentRecord *stored = nullptr;
    int matches = 0;
    if (storedReceipt.paymentId) {
        for (const RentalPaymentRecord &payment : m_payments) {
            if (payment.paymentId == storedReceipt.paymentId) {
                stored = &payment;
                ++matches;
            }
        }
    }
    // A receipt without an id leaves the count at zero, and an id found twice is refused too,
    // because the row to adjust would be ambiguous.
    if (matches != 1)
        return formatFail(QStringLiteral("The payment no longer exists. Refresh and try again."));
    // The caller's copy must still equal the ledger's row; otherwise the edit would rest on
    // outdated figures.
    if (stored->allocationJson != storedReceipt.allocationJson
        || stored->paidAmount != storedReceipt.paidAmount
        || stored->actualPayedDate != storedReceipt.actualPayedDate
        || stored->agreementId != storedReceipt.agreementId)
        return formatFail(QStringLiteral("The payment changed. Refresh and try again."));
    // Fees are not indexed under any period, so they end here as well as receipts that pay several
    // periods.
    const QList<int> paid = m_periodsByPayment.value(stored->paymentId.value_or(QString()));
    if (paid.size() != 1)
        return formatFail(QStringLiteral("Consolidated payments cannot be adjusted here."));
    const auto amount = rentMinorUnits(stored->paidAmount.value_or(0));
    if (!amount)
        return rentalFail(amount.error());
    // Works on a copy; the ledger's own period keeps the receipt.
    RentalPeriod period = m_periods[paid.first()];
    period.paidMinor -= *amount;
    period.payments.removeIf([&](const auto &payment) { return payment.paymentId == stored->paymentId; });
    return period;
}

// Applies the rules of a new receipt to an edit, but against the period freed of the old amount,
// and confines the edit to that one period. The date and the amount may change; the payment, its
// agreement and its period may not.
RentalResult<void> RentalPaymentLedger::validateReceiptAdjustment(
    const RentalPaymentRecord &storedReceipt, const RentalPaymentRecord &editedReceipt) const
{
    const auto period = adjustmentPeriod(storedReceipt);
    if (!period)
        return rentalFail(period.error());
    if (!editedReceipt.allocationJson)
        return formatFail(QStringLiteral("Adjust only the original payment and rental period."));
    const auto items
        = RentalAllocation::decode(*editedReceipt.allocationJson, m_contract.contractId.value_or(QString()));
    if (!items)
        return rentalFail(items.error());
    // The cycle must be present and exactly 0; an absent value also differs from 0 and fails.
    if (editedReceipt.paymentId != storedReceipt.paymentId
        || editedReceipt.agreementId != storedReceipt.agreementId || !editedReceipt.actualPayedDate
        || editedReceipt.paidForCycle != 0 || items->size() != 1)
        return formatFail(QStringLiteral("Adjust only the original payment and rental period."));
    const RentalAllocation &item = items->first();
    const auto matches = matchesPeriod(item, *period);
    if (!matches)
        return rentalFail(matches.error());
    const auto amount = rentMinorUnits(item.amount);
    if (!amount)
        return rentalFail(amount.error());
    const auto edited = rentMinorUnits(editedReceipt.paidAmount.value_or(0));
    if (!edited)
        return rentalFail(edited.error());
    // The allocation must equal the whole edited amount, since there is no second period to take a
    // rest. The upper limit is the balance including the old amount, so a receipt of 300.00 can
    // grow to 600.00 in the example above adjustmentPeriod.
    if (item.key() != period->key() || !*matches || item.months != period->months
        || !item.terms.sameAs(period->terms) || *amount != *edited || *amount <= 0
        || *amount > period->remainingMinor())
        return formatFail(adjustmentChanged);
    return {};
}

// Built only from the contract id and the period key, so the same period gets the same id after
// every recalculation.
QString RentalPaymentLedger::expectedPaymentId(const RentalPeriod &period) const
{
    return QStringLiteral("expected_") + m_contract.contractId.value_or(QString()) + QLatin1Char('_')
        + period.key();
}

// Rebuilds the id for each period and compares, rather than taking the text apart, so the id
// format lives in one method. Any other payment id yields none.
std::optional<RentalPeriod> RentalPaymentLedger::expectedPeriod(const RentalPaymentRecord &payment) const
{
    for (const RentalPeriod &period : m_periods) {
        if (payment.paymentId == expectedPaymentId(period))
            return period;
    }
    return std::nullopt;
}

// Merges the ledger's payments, fees included, with a placeholder for each unpaid period that has
// no receipt, and puts them in schedule order.
QList<RentalPaymentRecord> RentalPaymentLedger::tablePayments() const
{
    struct Row {
        RentalPaymentRecord payment;
        std::optional<core::DateTime> anchor;
    };
    QList<Row> rows;
    rows.reserve(m_payments.size());
    for (const RentalPaymentRecord &payment : m_payments) {
        const auto paid = m_periodsByPayment.constFind(payment.paymentId.value_or(QString()));
        const bool paysPeriods = paid != m_periodsByPayment.cend() && !paid->isEmpty();
        // A rent receipt is placed by the due date of the earliest period it pays, as the index
        // lists periods in ascending order. A payment without periods is placed by its own date.
        rows.append({payment, paysPeriods ? m_periods[paid->first()].dueDate : payment.actualPayedDate});
    }
    for (const RentalPeriod &period : m_periods) {
        // A partly paid period already shows through its receipts, and a period with nothing due
        // needs no row.
        if (!period.payments.isEmpty() || period.amountDueMinor() - period.paidMinor <= 0)
            continue;
        RentalPaymentRecord placeholder;
        placeholder.paymentId = expectedPaymentId(period);
        placeholder.agreementId = period.agreementId;
        placeholder.paidAmount = 0.0;
        placeholder.paidForCycle = period.months;
        placeholder.propertyId = m_contract.propertyId;
        rows.append({placeholder, period.dueDate});
    }
    const auto beforeByDate = [](const std::optional<core::DateTime> &a, const std::optional<core::DateTime> &b) {
        // An absent date sorts last, and two absent dates count as equal.
        if (a.has_value() != b.has_value())
            return a.has_value();
        return a && a->isBefore(*b);
    };
    // Orders by anchor, then payment date, then id. A placeholder has no payment date, so it
    // follows a fee whose anchor is the same instant.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
        if (beforeByDate(a.anchor, b.anchor) || beforeByDate(b.anchor, a.anchor))
            return beforeByDate(a.anchor, b.anchor);
        const auto &dateA = a.payment.actualPayedDate;
        const auto &dateB = b.payment.actualPayedDate;
        if (beforeByDate(dateA, dateB) || beforeByDate(dateB, dateA))
            return beforeByDate(dateA, dateB);
        return a.payment.paymentId.value_or(QString()) < b.payment.paymentId.value_or(QString());
    });
    QList<RentalPaymentRecord> table;
    table.reserve(rows.size());
    for (Row &row : rows)
        table.append(std::move(row.payment));
    return table;
}

} // namespace lease
