// The table's row model: which receipts show as rows, and each row's periods, amount and status.
#include "features/ledger/presentation/widgets/payments/payments_table.h"

#include "core/due_date_utils.h"
#include "core/ethiopian_calendar_service.h"
#include "features/lease/domain/contract_financial_ledger.h"
#include "features/ledger/presentation/widgets/payments/payments_table_allocation.h"

#include <algorithm>
#include <map>

namespace lease {

namespace {

// Orders by payment time, then by id, so that receipts of the same moment keep one fixed order.
// The ids compare as text, which puts "p10" before "p2". A missing date or id counts as a default
// value instead of failing.
bool receiptBefore(const Payment &a, const Payment &b)
{
    const auto da = a.actualPayedDate.value_or(core::DateTime());
    const auto db = b.actualPayedDate.value_or(core::DateTime());
    if (da != db)
        return da.isBefore(db);
    return a.paymentId.value_or(QString()) < b.paymentId.value_or(QString());
}

// Comparisons made on this value ignore the time of day: a payment late in the evening of the due
// day still falls on the due day.
QDate localDayOf(const core::DateTime &d)
{
    return core::DueDateUtils::localDay(d).date();
}

// Works in whole minor units, so one unit short is still open: 500000 due with 499999 paid leaves
// 1 and is not settled, while an overpaid period is.
bool settled(const RentalPeriod &period)
{
    return period.amountDueMinor() - period.paidMinor < 1;
}

} // namespace

// A receipt without an allocation counts as paying the whole period. With one, the result is the
// amount of the first item whose key matches, and an unreadable allocation, a missing item or an
// amount that cannot be converted gives 0.
qint64 allocatedTo(const Payment &receipt, const RentalPeriod &period)
{
    if (!receipt.allocationJson)
        return period.amountDueMinor();
    const auto items = RentalAllocation::decode(*receipt.allocationJson, period.contractId);
    if (!items)
        return 0;
    for (const RentalAllocation &item : *items)
        if (item.key() == period.key())
            return rentMinorUnits(item.amount).value_or(0);
    return 0;
}

RentalPeriod rentalPeriodAtReceipt(const RentalPeriod &period, const Payment &receipt)
{
    QList<Payment> upTo;
    // The receipt itself is kept, because it does not sort before itself. Undated payments are
    // dropped, as they have no place in the order.
    for (const Payment &p : period.payments)
        if (p.actualPayedDate && !receiptBefore(receipt, p))
            upTo.append(p);
    std::sort(upTo.begin(), upTo.end(), receiptBefore);
    qint64 total = 0;
    // A receipt without an allocation sets the total to the full amount due, whatever came before
    // it; the others add their share. This makes the sorted order matter.
    for (const Payment &p : upTo)
        total = p.allocationJson ? total + allocatedTo(p, period) : period.amountDueMinor();
    RentalPeriod at = period;
    // With 1000 due and receipts of 300, 400 and 500, the second one gives 700 and the third gives
    // 1200, which is capped at 1000.
    at.paidMinor = std::min(period.amountDueMinor(), total);
    at.payments = upTo;
    return at;
}

// The checks run from most to least decisive and the first match wins. The result depends on the
// periods passed in, so a caller that wants the state at the time of a receipt must rewind them
// first.
RentalPeriodStatus paymentRowStatus(const Payment &payment, const QList<RentalPeriod> &periods,
    const core::DateTime &dueDate, const core::DateTime &today)
{
    const bool dated = payment.actualPayedDate.has_value();
    // Without a period there is only the payment to go by: a date means paid, otherwise the due
    // day is compared with today.
    if (periods.isEmpty()) {
        if (dated)
            return RentalPeriodStatus::paid;
        const QDate due = localDayOf(dueDate), now = localDayOf(today);
        return due < now ? RentalPeriodStatus::overdue
            : due == now ? RentalPeriodStatus::dueToday
                         : RentalPeriodStatus::upcoming;
    }
    // This test is true for an empty list, so the empty case has to be answered before it.
    if (std::all_of(periods.begin(), periods.end(), settled))
        return RentalPeriodStatus::paid;
    if (std::any_of(periods.begin(), periods.end(), [](const RentalPeriod &p) { return p.isPartial(); }))
        return RentalPeriodStatus::partiallyPaid;
    // Catches a receipt over several periods of which none is partial by itself: one period paid
    // 1000 of 1000 and the next 0 of 1000 make the row partly paid.
    if (dated
        && std::any_of(periods.begin(), periods.end(), [](const RentalPeriod &p) { return p.paidMinor > 0; })
        && std::any_of(
            periods.begin(), periods.end(), [](const RentalPeriod &p) { return p.remainingMinor() > 0; }))
        return RentalPeriodStatus::partiallyPaid;
    // For rows without a partial payment the most urgent period speaks for the row, so overdue is
    // asked before due today.
    const auto any = [&](RentalPeriodStatus s) {
        return std::any_of(
            periods.begin(), periods.end(), [&](const RentalPeriod &p) { return p.status(today) == s; });
    };
    if (any(RentalPeriodStatus::overdue))
        return RentalPeriodStatus::overdue;
    if (any(RentalPeriodStatus::dueToday))
        return RentalPeriodStatus::dueToday;
    return RentalPeriodStatus::upcoming;
}

// First collects the instalment groups and the ids that must not have a row of their own, then
// walks the ledger's payments in their order and builds one row for each that is left.
QList<PaymentTableRow> paymentTableRows(const ContractModel &contract, const RentalPaymentLedger &ledger,
    const QList<RentalFinanceEntry> &financeEntries, const core::DateTime &today)
{
    const QList<Payment> table = ledger.tablePayments();
    const QString contractId = contract.contractId.value_or(QString());
    // Instalment groups.
    QHash<QString, RentalPeriodReceiptGroup> groups;
    QSet<QString> hidden;
    for (const RentalPeriod &period : ledger.periods()) {
        if (period.payments.size() < 2)
            continue;
        QList<Payment> receipts = period.payments;
        std::sort(receipts.begin(), receipts.end(), receiptBefore);
        // One receipt that also paid another period, or whose allocation is absent or unreadable,
        // keeps the whole period from being folded, since its amount could not be shown under this
        // period alone.
        const bool alone = std::all_of(receipts.begin(), receipts.end(), [&](const Payment &r) {
            if (!r.allocationJson)
                return false;
            const auto items = RentalAllocation::decode(*r.allocationJson, contractId);
            return items && items->size() == 1 && items->front().key() == period.key();
        });
        // The group is looked up by the id of its last receipt, so without that id there is no row
        // to attach it to.
        if (!alone || !receipts.back().paymentId)
            continue;
        // Receipts a, b and c, sorted by date, become one group stored under c, while a and b are
        // hidden.
        groups.insert(*receipts.back().paymentId, {period, receipts});
        for (int i = 0; i + 1 < receipts.size(); ++i)
            hidden.insert(receipts[i].paymentId.value_or(QString()));
    }
    // Late fees paid with a receipt are shown inside it.
    for (const RentalFinanceEntry &entry : financeEntries) {
        if (entry.kind != RentalFinanceKind::lateFee || !entry.paymentId)
            continue;
        // A fee is hidden only when a receipt in the table claims it; when that cannot be decided
        // it counts as not belonging and keeps its own row.
        const bool belongs = std::any_of(table.begin(), table.end(), [&](const Payment &p) {
            return ContractFinancialLedger::feeBelongsToReceipt(entry, p).value_or(false);
        });
        if (belongs)
            hidden.insert(*entry.paymentId);
    }
    const bool ended = contract.contractEndedOn.has_value();
    QList<PaymentTableRow> rows;
    for (int i = 0; i < table.size(); ++i) {
        const Payment &p = table[i];
        const bool dated = p.actualPayedDate.has_value();
        // Payments without an id are looked up as an empty string, so the second test keeps them
        // from being hidden by mistake.
        if (hidden.contains(p.paymentId.value_or(QString())) && p.paymentId)
            continue;
        if (ended && !dated)
            continue;
        PaymentTableRow row;
        row.payment = p;
        row.isFee = p.isNonRent();
        if (p.paymentId && groups.contains(*p.paymentId))
            row.group = groups.value(*p.paymentId);
        // Fee records, one per period key, later ones replacing earlier ones in place.
        std::map<int, RentalFinanceEntry> ordered;
        // Holds the slot where each period key was first seen, and the map above is walked by
        // slot. Fees for A, B and A again give slots 0, 1 and 0, so the result is the second A
        // followed by B.
        QHash<QString, int> position;
        const QList<Payment> receipts = row.group ? row.group->receipts : QList<Payment> {p};
        for (const Payment &receipt : receipts)
            for (const RentalFinanceEntry &fee :
                ContractFinancialLedger::receiptLateFees(receipt, financeEntries)
                    .value_or(QList<RentalFinanceEntry> {})) {
                const QString key = fee.periodKey.value_or(QString());
                if (!position.contains(key))
                    position.insert(key, int(position.size()));
                ordered[position.value(key)] = fee;
            }
        for (const auto &[index, fee] : ordered)
            row.feeEntries.append(fee);
        // A placeholder may match no expected period, which leaves the list empty and sends the
        // due date to the fallback below.
        if (!dated) {
            if (const auto period = ledger.expectedPeriod(p))
                row.schedulePeriods = {*period};
        } else if (row.group)
            row.schedulePeriods = {row.group->period};
        else
            row.schedulePeriods = ledger.periodsFor(p);
        row.periods = row.schedulePeriods;
        // A receipt over several periods shows them as they stood when it was paid, so later
        // payments do not change its breakdown. The schedule periods keep their present state.
        if (dated && !row.group && row.schedulePeriods.size() >= 2)
            for (RentalPeriod &period : row.periods)
                period = rentalPeriodAtReceipt(period, p);
        row.canTapAmount = !row.isFee && !row.group && row.schedulePeriods.size() == 1;
        if (!row.schedulePeriods.isEmpty())
            row.dueDate = row.schedulePeriods.front().dueDate;
        else {
            // Without a period the due date is counted from the contract start: earlier payments
            // for 1, 1 and 3 months put it 5 months later. The sum runs over the ledger's list,
            // not the rows, so hidden payments count as well.
            qint64 months = 0;
            for (int k = 0; k < i && k < table.size(); ++k)
                months += table[k].paidForCycle.value_or(0);
            row.dueDate = core::EthiopianCalendarService::addMonths(contract.contractStartDate, int(months));
        }
        const double collected = ContractFinancialLedger::collectedReceiptFees(row.feeEntries).value_or(0);
        // The group's total comes from the period in minor units: 250000 paid and 50 in fees show
        // as 2550. An undated row gets no amount at all.
        if (row.group)
            row.amount = double(row.group->period.paidMinor) / 100 + collected;
        else if (dated)
            row.amount = p.paidAmount.value_or(0) + collected;
        // Needs the rewound periods and the due date, so it has to come after both.
        row.status = paymentRowStatus(p, row.periods, row.dueDate, today);
        row.partial = std::any_of(
            row.periods.begin(), row.periods.end(), [](const RentalPeriod &x) { return x.isPartial(); });
        // One dated payment after the due day marks the row late, even if others came in time.
        // Placeholders stay unmarked because the row itself must be dated.
        for (const RentalPeriod &period : row.periods)
            for (const Payment &r : period.payments)
                row.paidLate |= dated && r.actualPayedDate
                    && localDayOf(*r.actualPayedDate) > localDayOf(period.dueDate);
        // There is something to unfold only with several periods, or with several payments for one
        // period.
        row.expandable = dated
            && (row.periods.size() >= 2
                || std::any_of(row.periods.begin(), row.periods.end(),
                    [](const RentalPeriod &x) { return x.payments.size() > 1; }));
        if (dated && row.periods.size() == 1) {
            const RentalPeriod &period = row.periods.front();
            QList<Payment> receiptsOf;
            for (const Payment &r : period.payments)
                if (r.actualPayedDate)
                    receiptsOf.append(r);
            std::sort(receiptsOf.begin(), receiptsOf.end(), receiptBefore);
            // The day of the last dated receipt is when the period was completed; if the period
            // lists none, the row's own date stands in.
            const QDate completion
                = localDayOf(receiptsOf.isEmpty() ? *p.actualPayedDate : *receiptsOf.back().actualPayedDate);
            const QDate due = localDayOf(period.dueDate);
            // For a settled period due on the 10th, completion on the 9th gives paidInAdvance, on
            // the 10th paidOnTime, and on the 11th no key.
            if (settled(period) && completion <= due)
                row.timingKey
                    = completion < due ? QStringLiteral("paidInAdvance") : QStringLiteral("paidOnTime");
        }
        rows.append(row);
    }
    return rows;
}

} // namespace lease
