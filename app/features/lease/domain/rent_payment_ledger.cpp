/*
 * Turns a contract, its agreements and its payments into a gapless list of rent periods, each with
 * its terms, amount due and amount paid. The calculation first settles what each receipt pays,
 * keyed by the day its period starts, and then walks from the contract start to a horizon, letting
 * the recorded snapshots override the terms in force. Payments are held by index during the walk,
 * so their order must be final before receipts are read. Any contradiction between receipts and
 * schedule fails the whole calculation, and the queries at the end read only the finished result.
 */
#include "features/lease/domain/rent_payment_ledger.h"

#include "core/due_date_utils.h"
#include "core/ethiopian_calendar_service.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace lease {

namespace {

// Bounds the period loop, so a far end date fails with a message and does not fill memory.
constexpr int maxPeriods = 12000;
constexpr int horizonDays = 366;

using Calendar = core::EthiopianCalendarService;

bool isRentReceipt(const RentalPaymentRecord &payment)
{
    return !payment.isNonRent();
}

// An absent cycle or 0 becomes 1, and 500 becomes 120, so a cycle always moves the schedule
// forward.
int clampedCycle(std::optional<qint64> cycle)
{
    return int(std::clamp<qint64>(cycle.value_or(1), 1, 120));
}

// Minor units of an amount already range-checked; never fails.
qint64 checkedMinor(double amount)
{
    return rentMinorUnits(amount).value_or(0);
}

// Compares what describes the period: due amount, end day and terms. The paid amount is left out
// because two receipts may each pay a different part of the same period.
RentalResult<bool> sameSnapshot(const RentalAllocation &a, const RentalAllocation &b)
{
    const auto dueA = rentMinorUnits(a.amountDue);
    if (!dueA)
        return rentalFail(dueA.error());
    const auto dueB = rentMinorUnits(b.amountDue);
    if (!dueB)
        return rentalFail(dueB.error());
    const auto termsA = rentMinorUnits(a.terms.amount);
    if (!termsA)
        return rentalFail(termsA.error());
    const auto termsB = rentMinorUnits(b.terms.amount);
    if (!termsB)
        return rentalFail(termsB.error());
    return *dueA == *dueB && rentalDayKey(a.periodEnd) == rentalDayKey(b.periodEnd) && *termsA == *termsB
        && a.terms.months == b.terms.months;
}

struct ReadTerms {
    QList<RentalTermsVersion> versions;
    QHash<QString, RentalAllocation> legacySnapshots;
};

// Without a history the agreement's own rent and cycle become a single version in force from the
// contract start. With one, the versions come from the history, and receipts frozen there are
// indexed by payment id.
RentalResult<ReadTerms> readAgreementTerms(
    const RentalAgreementRecord &agreement, const core::DateTime &start)
{
    ReadTerms read;
    if (!agreement.termsHistoryJson) {
        read.versions.append(
            {start, RentalTerms {agreement.rentPrice.value_or(0), clampedCycle(agreement.paymentCycle)}, {}});
        return read;
    }
    auto history = RentalTermsHistory::decode(*agreement.termsHistoryJson);
    if (!history)
        return rentalFail(history.error());
    read.versions = std::move(history->versions);
    for (LegacyReceiptSnapshot &snapshot : history->legacyReceipts)
        read.legacySnapshots.insert(snapshot.paymentId, std::move(snapshot.allocation));
    return read;
}

// The first day past an open-ended schedule. Counted in calendar days: "now plus 366 × 24 hours"
// lands on the wrong local day when the span crosses one daylight-saving change.
core::DateTime openEndedHorizon(const core::DateTime &start, const core::DateTime &now)
{
    // With today at 1 March 2025 the schedule runs up to 2 March 2026.
    const core::DateTime base = core::DateTime::localMidnight(now.toLocal().date().addDays(horizonDays));
    if (base.isAfter(start))
        return base;
    // A lease that starts beyond that day would otherwise have no periods at all; it gets its
    // first twelve months.
    return core::DueDateUtils::localDay(Calendar::addMonths(start, 12));
}

} // namespace

qint64 RentalPeriod::amountDueMinor() const
{
    return checkedMinor(amountDue);
}

// Floors at zero, so callers can use it directly as the upper limit for a new payment.
qint64 RentalPeriod::remainingMinor() const
{
    return std::max<qint64>(amountDueMinor() - paidMinor, 0);
}

// The order of the tests decides the result. A period that is past due and partly paid is overdue,
// not partially paid, while a partly paid one due today is partially paid, not due today.
RentalPeriodStatus RentalPeriod::status(const core::DateTime &now) const
{
    const core::DateTime today = core::DueDateUtils::localDay(now);
    if (amountDueMinor() - paidMinor <= 0)
        return RentalPeriodStatus::paid;
    if (dueDate.isBefore(today))
        return RentalPeriodStatus::overdue;
    if (paidMinor > 0)
        return RentalPeriodStatus::partiallyPaid;
    if (core::DueDateUtils::localDay(dueDate) == today)
        return RentalPeriodStatus::dueToday;
    return RentalPeriodStatus::upcoming;
}

RentalPeriodStatus RentalPeriod::status() const
{
    return status(Calendar::clock().now());
}

// Offers the versions alone and drops the frozen receipts, which only calculate needs.
RentalResult<QList<RentalTermsVersion>> RentalPaymentLedger::readTerms(
    const RentalAgreementRecord &agreement, const core::DateTime &start)
{
    auto read = readAgreementTerms(agreement, start);
    if (!read)
        return rentalFail(read.error());
    return std::move(read->versions);
}

RentalResult<RentalPaymentLedger> RentalPaymentLedger::calculate(
    const QList<RentalAgreementRecord> &agreements, const RentalContractRecord &contract,
    const QList<RentalPaymentRecord> &payments, const RentalScheduleContext &context)
{
    // Constructed first and kept for the whole call, because the steps below all depend on
    // calendar month arithmetic.
    const core::CalendarScope calendar(context.useEthiopianCalendar);
    RentalPaymentLedger ledger;
    ledger.m_contract = contract;
    const QString contractId = contract.contractId.value_or(QString());

    // 1. The contract's agreements, newest first.
    QList<RentalAgreementRecord> kept;
    for (const RentalAgreementRecord &agreement : agreements) {
        // An agreement without a contract id is accepted only when it is the sole one passed in,
        // as nothing else could tell whose it is.
        if (agreement.contractId == contract.contractId || (agreements.size() == 1 && !agreement.contractId))
            kept.append(agreement);
    }
    if (kept.isEmpty())
        return formatFail(QStringLiteral("No rental agreement is available."));
    // Equal times fall back to the higher id, so the current agreement does not depend on input
    // order. An agreement without a time counts as the oldest of those dated after 1970.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) {
        const qint64 timeA = a.updatedAt ? a.updatedAt->microsecondsSinceEpoch() : 0;
        const qint64 timeB = b.updatedAt ? b.updatedAt->microsecondsSinceEpoch() : 0;
        if (timeA != timeB)
            return timeA > timeB;
        return a.agreementId.value_or(QString()) > b.agreementId.value_or(QString());
    });
    ledger.m_agreement = kept.first();
    QSet<QString> agreementIds;
    // A payment without an agreement id belongs here only if a kept agreement lacks an id too.
    bool acceptsAbsentAgreement = false;
    for (const RentalAgreementRecord &agreement : kept) {
        if (agreement.agreementId)
            agreementIds.insert(*agreement.agreementId);
        else
            acceptsAbsentAgreement = true;
    }

    // 2. Dated payments of those agreements, by date and id.
    for (const RentalPaymentRecord &payment : payments) {
        const bool known
            = payment.agreementId ? agreementIds.contains(*payment.agreementId) : acceptsAbsentAgreement;
        if (payment.actualPayedDate && known)
            ledger.m_payments.append(payment);
    }
    std::stable_sort(ledger.m_payments.begin(), ledger.m_payments.end(), [](const auto &a, const auto &b) {
        const auto order = a.actualPayedDate->compareInstant(*b.actualPayedDate);
        if (order != 0)
            return order < 0;
        return a.paymentId.value_or(QString()) < b.paymentId.value_or(QString());
    });

    // 3, 4. Start, terms versions and the frozen legacy snapshots.
    const core::DateTime start = core::DueDateUtils::localDay(contract.contractStartDate);
    // Only the newest agreement supplies terms; the older ones just let their payments in.
    auto terms = readAgreementTerms(ledger.m_agreement, start);
    if (!terms)
        return rentalFail(terms.error());
    ledger.m_terms = std::move(terms->versions);
    const QList<RentalTermsVersion> &versions = ledger.m_terms;

    // 5. What each receipt pays, by the day key of the period start.
    QHash<QString, RentalAllocation> snapshots;
    QHash<QString, qint64> paidByKey;
    QHash<QString, QList<int>> receiptsByKey;
    // Months from the contract start already covered by receipts without an allocation of their
    // own. Such receipts are laid end to end in payment order.
    int cursor = 0;
    for (int index = 0; index < ledger.m_payments.size(); ++index) {
        const RentalPaymentRecord &receipt = ledger.m_payments[index];
        // Fees stay in the ledger's payments but pay no period and do not move the cursor.
        if (!isRentReceipt(receipt))
            continue;
        QList<RentalAllocation> allocations;
        if (receipt.allocationJson) {
            auto decoded = RentalAllocation::decode(*receipt.allocationJson, contractId);
            if (!decoded)
                return rentalFail(decoded.error());
            // Checked before anything is credited, so no period receives money that the receipt
            // did not bring.
            qint64 sum = 0;
            for (const RentalAllocation &item : *decoded)
                sum += checkedMinor(item.amount);
            const auto paid = rentMinorUnits(receipt.paidAmount.value_or(0));
            if (!paid)
                return rentalFail(paid.error());
            if (sum != *paid)
                return formatFail(QStringLiteral("Receipt total does not match its allocations."));
            allocations = std::move(*decoded);
        } else if (const auto frozen
                   = terms->legacySnapshots.constFind(receipt.paymentId.value_or(QString()));
                   receipt.paymentId && frozen != terms->legacySnapshots.cend()) {
            allocations.append(*frozen);
            // Later receipts without an allocation start after the frozen period. If it ends three
            // months after the start, the cursor becomes at least 3; max keeps an earlier frozen
            // period from moving it back.
            cursor = std::max(cursor, Calendar::calculateMonthsBetween(start, frozen->periodEnd));
        } else {
            // The receipt pays the next months in full: with the cursor at 3, a receipt for 2
            // months covers months 3 to 5 after the start and leaves the cursor at 5. The amount
            // received serves as both the amount due and the amount paid.
            const int months = clampedCycle(receipt.paidForCycle);
            const core::DateTime dueDate = Calendar::addMonths(start, cursor);
            cursor += months;
            core::DateTime periodEnd = Calendar::addMonths(start, cursor);
            // A receipt that reaches past the contract's end is cut at that day; one that starts
            // on or after it keeps its full length.
            if (const auto &end = contract.contractEndDate;
                end && dueDate.isBefore(*end) && end->isBefore(periodEnd))
                periodEnd = core::DueDateUtils::localDay(*end);
            const double paid = receipt.paidAmount.value_or(0);
            allocations.append({receipt.agreementId.value_or(QString()), dueDate, periodEnd, paid, months,
                RentalTerms {paid, months}, paid});
        }
        for (RentalAllocation &allocation : allocations) {
            const QString key = allocation.key();
            const auto amount = rentMinorUnits(allocation.amount);
            if (!amount)
                return rentalFail(amount.error());
            // Several receipts may share a period only if they describe it alike; otherwise its
            // amount due would depend on which one was read last.
            if (const auto recorded = snapshots.constFind(key); recorded != snapshots.cend()) {
                const auto same = sameSnapshot(*recorded, allocation);
                if (!same)
                    return rentalFail(same.error());
                if (!*same)
                    return formatFail(QStringLiteral("Conflicting rental-period snapshots."));
            }
            paidByKey[key] += *amount;
            receiptsByKey[key].append(index);
            // Comes last because the allocation is moved from here.
            snapshots.insert(key, std::move(allocation));
        }
    }

    // 6. Horizon; allocated periods are never cut by it.
    core::DateTime horizon = contract.contractEndDate
        ? core::DueDateUtils::localDay(*contract.contractEndDate)
        : openEndedHorizon(start, context.now);
    // Allocated periods may lie past the end date or the open-ended horizon, and the walk must
    // still reach them to credit their money.
    for (const RentalAllocation &snapshot : std::as_const(snapshots)) {
        if (snapshot.periodEnd.isAfter(horizon))
            horizon = snapshot.periodEnd;
    }

    // 7. Periods. Both d and the versions ascend, so one cursor into the versions suffices.
    qsizetype inForce = -1;
    core::DateTime d = start;
    int monthOffset = 0;
    QSet<QString> periodKeys;
    while (d.isBefore(horizon)) {
        if (ledger.m_periods.size() >= maxPeriods)
            return formatFail(QStringLiteral("Rental schedule is too long."));
        while (inForce + 1 < versions.size() && !versions[inForce + 1].effectiveFrom.isAfter(d))
            ++inForce;
        const RentalTerms termsInForce = versions[std::max<qsizetype>(inForce, 0)].terms;
        std::optional<RentalTerms> previousTerms;
        // Only the period that starts exactly at the change carries the terms it replaced.
        if (inForce >= 0 && versions[inForce].effectiveFrom.isAtSameMomentAs(d))
            previousTerms = versions[inForce].previousTerms;
        const core::DateTime *nextChange
            = inForce + 1 < versions.size() ? &versions[inForce + 1].effectiveFrom : nullptr;

        const QString key = rentalDayKey(d);
        const auto snapshot = snapshots.constFind(key);
        const bool hasSnapshot = snapshot != snapshots.cend();
        // What a receipt recorded wins over the current terms, so a later change of rent does not
        // alter a period that has already been paid towards.
        const RentalTerms periodTerms = hasSnapshot ? snapshot->terms : termsInForce;
        const core::DateTime fullCycleEnd = Calendar::addMonths(d, periodTerms.months);
        core::DateTime end;
        if (hasSnapshot) {
            end = snapshot->periodEnd;
        } else {
            // An unrecorded period ends at the first of three points: its full cycle, the horizon
            // or the next change of terms. A change in mid-cycle thus closes the period early, and
            // the new terms begin a fresh one.
            end = fullCycleEnd.isAfter(horizon) ? horizon : fullCycleEnd;
            if (nextChange && nextChange->isAfter(d) && nextChange->isBefore(end))
                end = *nextChange;
        }
        // Without this check, a recorded end on or before d would keep the loop from advancing.
        if (!end.isAfter(d))
            return formatFail(QStringLiteral("Invalid rental period end."));

        // A whole cycle needs no month search; addMonths grows strictly with the count.
        const bool wholeCycle = end.isAtSameMomentAs(fullCycleEnd);
        const int fullMonths = wholeCycle ? periodTerms.months : Calendar::calculateFullMonthsBetween(d, end);
        const core::DateTime lastFullMonth = wholeCycle ? end : Calendar::addMonths(d, fullMonths);
        const int restDays = wholeCycle ? 0 : Calendar::getDaysDifference(lastFullMonth, end);
        // A started month counts as a month, and the result is at least 1: one full month and 15
        // days give 2.
        const int months = hasSnapshot ? snapshot->months : std::max(fullMonths + (restDays > 0 ? 1 : 0), 1);
        double amountDue = hasSnapshot ? snapshot->amountDue : periodTerms.amount;
        // Charges the monthly share for the full months plus the remaining days over the length of
        // the month they fall in. At 3000 for 3 months, a period from 1 January to 16 February in
        // a 28-day February costs 1000 × (1 + 15/28), about 1535.71.
        if (!hasSnapshot && end.isBefore(fullCycleEnd)) {
            const int monthDays
                = Calendar::getDaysDifference(lastFullMonth, Calendar::addMonths(lastFullMonth, 1));
            amountDue = periodTerms.amount / periodTerms.months * (fullMonths + double(restDays) / monthDays);
        }
        const auto rounded = roundRentalAmount(amountDue);
        if (!rounded)
            return rentalFail(rounded.error());

        RentalPeriod period;
        period.contractId = contractId;
        period.agreementId
            = hasSnapshot ? snapshot->agreementId : ledger.m_agreement.agreementId.value_or(QString());
        period.dueDate = d;
        period.periodEnd = end;
        period.amountDue = *rounded;
        period.months = months;
        period.monthOffset = monthOffset;
        period.terms = periodTerms;
        period.previousTerms = previousTerms;
        // A period without receipts has no entry and counts as 0 paid.
        period.paidMinor = paidByKey.value(key, 0);
        if (const auto receipts = receiptsByKey.constFind(key); receipts != receiptsByKey.cend()) {
            period.payments.reserve(receipts->size());
            for (const int index : *receipts)
                period.payments.append(ledger.m_payments[index]);
        }
        ledger.m_periods.append(std::move(period));
        periodKeys.insert(key);
        monthOffset += months;
        // The next period starts where this one ends, so the schedule has neither gaps nor
        // overlaps.
        d = end;
    }

    // 8. Checks and the index by payment.
    for (int index = 0; index < ledger.m_periods.size(); ++index) {
        // Runs after the walk because receipts are added up per period before its amount due is
        // known. Indexes are appended in ascending order, which leaves the earliest period first
        // for each payment.
        const RentalPeriod &period = ledger.m_periods[index];
        if (period.amountDueMinor() < period.paidMinor)
            return formatFail(QStringLiteral("A rental period has been overpaid."));
        for (const RentalPaymentRecord &receipt : period.payments)
            ledger.m_periodsByPayment[receipt.paymentId.value_or(QString())].append(index);
    }
    // A recorded period must begin where the walk began one. A receipt whose start falls inside
    // another period was never credited, and its money would silently vanish from the balance.
    for (auto it = snapshots.cbegin(); it != snapshots.cend(); ++it) {
        if (!periodKeys.contains(it.key()))
            return formatFail(QStringLiteral("A receipt refers to an invalid rental period."));
    }
    return ledger;
}

// Tests the balance, not the status, so the result does not depend on the current day and includes
// periods not yet due.
QList<RentalPeriod> RentalPaymentLedger::outstanding() const
{
    QList<RentalPeriod> open;
    for (const RentalPeriod &period : m_periods) {
        if (period.amountDueMinor() - period.paidMinor > 0)
            open.append(period);
    }
    return open;
}

// Adds whole period lengths: a partly paid period adds nothing, and one with nothing due counts as
// settled.
int RentalPaymentLedger::settledMonths() const
{
    int months = 0;
    for (const RentalPeriod &period : m_periods) {
        if (period.amountDueMinor() - period.paidMinor < 1)
            months += period.months;
    }
    return months;
}

// Returns copies in schedule order; a fee or an unknown payment gives an empty list.
QList<RentalPeriod> RentalPaymentLedger::periodsFor(const RentalPaymentRecord &payment) const
{
    QList<RentalPeriod> paid;
    for (const int index : m_periodsByPayment.value(payment.paymentId.value_or(QString())))
        paid.append(m_periods[index]);
    return paid;
}

} // namespace lease
