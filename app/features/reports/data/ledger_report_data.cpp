/*
 * Turns the raw contracts, agreements, payments and property logs of a report into the records and
 * rows that ledger documents print. ledgerContracts comes first and gathers per contract its
 * agreements, dated payments, finance entries, owners and totals. From such a record
 * pdfLedgerEntries or sheetLedgerEntries makes the list of receipts and unpaid terms, which
 * outstandingMinor and ledgerPeriodCount then condense into summary figures. Money is added up in
 * integer minor units throughout. Errors from the lease calculations are passed up unchanged, and
 * dates and schedules follow the calendar active during the call.
 */
#include "features/reports/data/ledger_report_data.h"

#include "core/ethiopian_calendar_service.h"
#include "features/lease/domain/rent_payment_ledger.h"
#include "features/reports/data/period_report_data.h"
#include "features/reports/data/report_financials.h"

#include <QSet>

namespace reports {

namespace {

using Calendar = core::EthiopianCalendarService;

// Reads the calendar at the moment of the call, so all schedules of one report agree only if the
// calendar stays the same from ledgerContracts to the last entry.
lease::RentalScheduleContext scheduleContext(const core::DateTime &now)
{
    return {Calendar::isEthiopianCalendar(), now};
}

QString kindText(const ReportRenderContext &context, LedgerEntry::Kind kind)
{
    // There is no default case, so a compiler can point out a newly added kind; the return after
    // the switch yields an empty text for a value outside the enumeration.
    switch (kind) {
    case LedgerEntry::Kind::paid:
        return context.text(QStringLiteral("paid"));
    case LedgerEntry::Kind::partiallyPaid:
        return context.text(QStringLiteral("partiallyPaid"));
    case LedgerEntry::Kind::lateFee:
        return context.text(QStringLiteral("rentalLateFee"));
    case LedgerEntry::Kind::overstayFee:
        return context.text(QStringLiteral("proRatedCost"));
    case LedgerEntry::Kind::overdue:
        return context.text(QStringLiteral("overdueSingular"));
    case LedgerEntry::Kind::dueToday:
        return context.text(QStringLiteral("dueToday"));
    case LedgerEntry::Kind::dueSoon:
        return context.text(QStringLiteral("dueSoon"));
    case LedgerEntry::Kind::upcoming:
        return context.text(QStringLiteral("upcomingSingular"));
    }
    return {};
}

// Receipts that carry a late fee already shown inside the rent receipt it belongs to.
lease::RentalResult<QSet<QString>> skippedReceipts(
    const QList<lease::Payment> &receipts, const QList<lease::RentalFinanceEntry> &entries)
{
    // Collects the ids of the fee receipts to leave out. If a finance entry with payment id "p2"
    // belongs to rent receipt "p1", "p2" is skipped as a row, and its money appears in the row of
    // "p1" through receiptAmountMinor. Both steps are needed together: without the skip the fee
    // would be listed twice, without the addition not at all.
    QSet<QString> skipped;
    for (const lease::RentalFinanceEntry &entry : entries) {
        // An entry without a payment id points to no receipt that could be hidden.
        if (!entry.paymentId)
            continue;
        for (const lease::Payment &receipt : receipts) {
            auto belongs = lease::ContractFinancialLedger::feeBelongsToReceipt(entry, receipt);
            if (!belongs)
                return std::unexpected(belongs.error());
            if (*belongs) {
                skipped.insert(*entry.paymentId);
                // One rent receipt that includes the fee is enough to hide the fee's own row.
                break;
            }
        }
    }
    return skipped;
}

// The receipt's own amount and the late fees collected with it.
lease::RentalResult<qint64> receiptAmountMinor(
    const lease::Payment &receipt, const QList<lease::RentalFinanceEntry> &entries)
{
    auto fees = lease::ContractFinancialLedger::receiptLateFees(receipt, entries);
    if (!fees)
        return std::unexpected(fees.error());
    // Only the fees that count as collected are added to the receipt, not all that are attached to
    // it.
    auto collected = lease::ContractFinancialLedger::collectedReceiptFees(*fees);
    if (!collected)
        return std::unexpected(collected.error());
    // Rent and fees are converted separately and added as integers: 5000.00 and 150.50 become
    // 500000 + 15050 = 515050. A receipt without a paid amount contributes 0.
    return toMinorUnits(receipt.paidAmount.value_or(0)) + toMinorUnits(*collected);
}

std::optional<LedgerEntry::Kind> feeKind(const lease::Payment &receipt)
{
    // The overstay test comes before the general non-rent test, so a receipt that passes both
    // keeps the more specific kind. An empty result means a rent receipt, for which the caller
    // decides between paid and partially paid.
    if (receipt.isOverstayFee())
        return LedgerEntry::Kind::overstayFee;
    if (receipt.isNonRent())
        return LedgerEntry::Kind::lateFee;
    return std::nullopt;
}

LedgerEntry receiptEntry(const lease::Payment &receipt, const core::DateTime &dueDate, qint64 amountMinor,
    int months, LedgerEntry::Kind kind, const ReportRenderContext &context)
{
    // The same amount fills both the row's amount and its paid amount, since a receipt is by
    // nature already paid. The paid date set here is what separates it from an unpaid term in
    // outstandingMinor.
    return {
        dueDate, receipt.actualPayedDate, amountMinor, amountMinor, months, kind, kindText(context, kind)};
}

} // namespace

// Prefers the first owner marked primary, falls back to the first in the list, and gives an empty
// string when there are no owners.
QString LedgerContract::ownerName() const
{
    for (const properties::PropertyOwner &owner : owners) {
        if (owner.isPrimary)
            return owner.name;
    }
    return owners.isEmpty() ? QString() : owners.front().name;
}

// Puts the number of further owners in place of "{0}": with three owners the first name is
// followed by the text with 2 in it. A single owner gets the name alone. The pattern is copied
// first because replace changes the string it is called on.
QString LedgerContract::ownerText(const QString &moreOwners) const
{
    QString text = ownerName();
    if (owners.size() >= 2)
        text += QLatin1Char(' ')
            + QString(moreOwners).replace(QStringLiteral("{0}"), QString::number(owners.size() - 1));
    return text;
}

// The earlier of termination and agreed end. Terminated in March with an end in June gives March;
// terminated after the agreed end gives the agreed end. With just one of the dates set that one is
// used, and with neither the result is empty, so callers need a fallback.
std::optional<core::DateTime> LedgerContract::effectiveEnd() const
{
    if (contract.contractEndedOn
        && (!contract.contractEndDate || contract.contractEndedOn->isBefore(*contract.contractEndDate)))
        return contract.contractEndedOn;
    return contract.contractEndDate;
}

QString LedgerContract::periodText() const
{
    const core::DateTime &start = contract.contractStartDate;
    // An open-ended contract shows its start date on both sides of the dash.
    return Calendar::formatFullDate(start) + QStringLiteral(" - ")
        + Calendar::formatFullDate(effectiveEnd().value_or(start));
}

lease::RentalResult<QList<LedgerContract>> ledgerContracts(
    const LedgerReportInput &input, const ReportRenderContext &context, const core::DateTime &now)
{
    const PropertyIndex properties(input.properties);
    const HierarchyLabels labels {context};
    const auto tenants = indexById(input.tenants, &lease::Tenant::tenantId);
    // Finance entries are read from the logs once for all contracts and filtered per contract
    // below. A log that is no finance entry gives an empty result and is passed over, while an
    // entry that cannot be read fails the whole report.
    QList<lease::RentalFinanceEntry> allEntries;
    for (const properties::PropertyLog &log : input.logs) {
        auto entry = lease::RentalFinanceEntry::fromLog(log);
        if (!entry)
            return std::unexpected(entry.error());
        if (*entry)
            allEntries.append(**entry);
    }

    QList<LedgerContract> result;
    const qsizetype count = input.contracts.size();
    for (qsizetype i = 0; i < count; ++i) {
        LedgerContract data;
        data.contract = input.contracts[i];
        // Numbers count down along the input: of three contracts the first is #3 and the last #1.
        data.number = int(count - i);
        const QString contractId = data.contract.contractId.value_or(QString());
        for (const lease::Agreement &agreement : input.agreements) {
            if (agreement.contractId == data.contract.contractId)
                data.agreements.append(agreement);
        }
        // Without agreements this is an empty agreement that has no id, which is how
        // ledgerPeriodCount recognises the case.
        data.current = ReportFinancials::latestAgreement(data.agreements).value_or(lease::Agreement {});
        QSet<QString> agreementIds;
        for (const lease::Agreement &agreement : data.agreements)
            agreementIds.insert(agreement.agreementId.value_or(QString()));
        for (const lease::Payment &payment : input.payments) {
            // Only payments with a paid date are kept. The sort below and pdfLedgerEntries
            // dereference that date without a further check, so this filter must stay in front of
            // them.
            if (payment.actualPayedDate && payment.agreementId && agreementIds.contains(*payment.agreementId))
                data.payments.append(payment);
        }
        // Oldest payment first, which pdfLedgerEntries needs to count the months covered so far.
        // The sort is stable, so payments made at the same time keep their input order.
        std::stable_sort(
            data.payments.begin(), data.payments.end(), [](const lease::Payment &a, const lease::Payment &b) {
                return a.actualPayedDate->isBefore(*b.actualPayedDate);
            });
        for (const lease::RentalFinanceEntry &entry : allEntries) {
            if (entry.contractId == contractId)
                data.financeEntries.append(entry);
        }
        if (data.contract.tenantId && tenants.contains(*data.contract.tenantId)) {
            data.tenant = tenants.value(*data.contract.tenantId);
        } else {
            data.tenant = {};
            // A contract whose tenant is absent or unknown still prints; the translated
            // placeholder takes the place of the first name and so reaches tenantName.
            data.tenant.tenantFirstName = context.text(QStringLiteral("noTenant"));
        }
        data.tenantName = tenantFullName(data.tenant);
        const Hierarchy hierarchy = properties.hierarchy(data.contract.propertyId);
        if (!hierarchy.isEmpty())
            data.hierarchyText = labels.formatHierarchy(hierarchy);
        data.owners = properties.effectiveOwners(data.contract.propertyId);

        auto ledger = lease::ContractFinancialLedger::build(
            data.contract, input.contracts, input.currency, input.logs, now);
        if (!ledger)
            return std::unexpected(ledger.error());
        data.ledger = std::move(*ledger);
        // Needs the finished ledger, and formats its dates now, in the calendar of the current
        // thread.
        auto rows = contractFinanceReportRows(
            [&context](const QString &key) { return context.text(key); }, *data.ledger);
        if (!rows)
            return std::unexpected(rows.error());
        data.financeRows = std::move(*rows);
        for (const properties::PropertyLog &log : data.ledger->expenses()) {
            const qint64 amount = toMinorUnits(log.amount.value_or(0));
            // The resolved date alone decides the group. An expense without an amount is still
            // listed but adds 0 to its total.
            if (log.resolvedAt) {
                data.resolvedExpenses.append(log);
                data.resolvedTotalMinor += amount;
            } else {
                data.pendingExpenses.append(log);
                data.pendingTotalMinor += amount;
            }
        }
        // Adds the plain paid amounts and not receiptAmountMinor. A late fee with a receipt of its
        // own is already in this list, so rent of 500000 and a fee of 15050 give 515050; with the
        // fee folded into the rent receipt as well, it would count twice.
        for (const lease::Payment &payment : data.payments)
            data.totalCollectedMinor += toMinorUnits(payment.paidAmount.value_or(0));
        auto landlord = landlordExpenseMinor(*data.ledger);
        if (!landlord)
            return std::unexpected(landlord.error());
        data.landlordExpenseMinor = *landlord;
        data.depositFeeIncomeMinor = depositFeeIncomeMinor(*data.ledger);
        // With 515050 collected, 20000 kept from the deposit and 35000 of landlord expenses, net
        // income is 500050. Pending expenses and outstanding rent are not subtracted as such; only
        // what landlordExpenseMinor returns is.
        data.netIncomeMinor
            = data.totalCollectedMinor + data.depositFeeIncomeMinor - data.landlordExpenseMinor;
        result.append(std::move(data));
    }
    return result;
}

lease::RentalResult<QList<LedgerEntry>> pdfLedgerEntries(
    const LedgerContract &data, const ReportRenderContext &context, const core::DateTime &now)
{
    const lease::Contract &contract = data.contract;
    std::optional<lease::RentalPaymentLedger> schedule;
    // The allocation schedule is built only when the agreements and payments call for it.
    // Otherwise the due dates below come from counting the months paid so far.
    if (lease::RentalPaymentLedger::needsAllocationLedger(data.agreements, data.payments)) {
        auto built = lease::RentalPaymentLedger::calculate(
            data.agreements, contract, data.payments, scheduleContext(now));
        if (!built)
            return std::unexpected(built.error());
        schedule = std::move(*built);
    }
    auto skipped = skippedReceipts(data.payments, data.financeEntries);
    if (!skipped)
        return std::unexpected(skipped.error());

    QList<LedgerEntry> entries;
    // Months covered by the receipts already handled, per agreement. An agreement not seen yet
    // reads as 0, so its first receipt falls due at the contract's start.
    QHash<QString, qint64> monthsByAgreement;
    for (const lease::Payment &receipt : data.payments) {
        if (receipt.paymentId && skipped->contains(*receipt.paymentId))
            continue;
        const QString agreementId = receipt.agreementId.value_or(QString());
        // A missing or negative count becomes 0 and a huge one is capped, which keeps the later
        // narrowing to int within range.
        const qint64 months = std::clamp<qint64>(receipt.paidForCycle.value_or(0), 0, 1'000'000);
        const qint64 before = monthsByAgreement.value(agreementId);
        const QList<lease::RentalPeriod> periods
            = schedule ? schedule->periodsFor(receipt) : QList<lease::RentalPeriod>();
        // A non-rent receipt is due on the day it was paid. A rent receipt takes the first period
        // the schedule assigned to it, or else the contract's start plus the months paid before
        // it: receipts for 3 months and then 1 month fall due at the start and at the start plus 3
        // months. That running sum is capped again before it is narrowed to int.
        core::DateTime due;
        if (receipt.isNonRent())
            due = *receipt.actualPayedDate;
        else if (!periods.isEmpty())
            due = periods.front().dueDate;
        else
            due = Calendar::addMonths(contract.contractStartDate, int(std::min<qint64>(before, 1'000'000)));
        auto amount = receiptAmountMinor(receipt, data.financeEntries);
        if (!amount)
            return std::unexpected(amount.error());
        // Partial payment can be recognised only with a schedule; without one the period list is
        // empty and a rent receipt counts as paid.
        LedgerEntry::Kind kind = LedgerEntry::Kind::paid;
        if (const auto fee = feeKind(receipt))
            kind = *fee;
        else if (std::any_of(periods.begin(), periods.end(), [](const auto &p) { return p.isPartial(); }))
            kind = LedgerEntry::Kind::partiallyPaid;
        entries.append(receiptEntry(receipt, due, *amount, int(months), kind, context));
        monthsByAgreement[agreementId] = before + months;
    }
    // A terminated contract lists its receipts only, so no unpaid term is added and its
    // outstanding amount is 0.
    if (contract.contractEndedOn)
        return entries;

    auto terms = ReportFinancials::unpaidTerms(
        data.current, data.agreements, contract, data.payments, scheduleContext(now));
    if (!terms)
        return std::unexpected(terms.error());
    for (const ReportRentTerm &term : *terms) {
        // A term without rent (a lease without its agreement) owes nothing.
        if (term.amountMinor <= 0)
            continue;
        // Whole calendar days, so a clock change or the time of day cannot move a due date.
        const int days = Calendar::getDaysDifference(now.toLocal(), term.dueDate.toLocal());
        // The empty paid date marks the term as unpaid. Kind and status are filled in below.
        LedgerEntry entry {term.dueDate, std::nullopt, term.amountMinor, std::nullopt, term.months};
        // Days count from today to the due date. With dueSoonDays at 7, a difference of -2 is
        // overdue, 0 is due today, 7 is still due soon and 8 is upcoming. Zero has to be tested
        // before the due-soon limit, which would include it.
        if (days < 0)
            entry.kind = LedgerEntry::Kind::overdue;
        else if (days == 0)
            entry.kind = LedgerEntry::Kind::dueToday;
        else if (days <= context.dueSoonDays)
            entry.kind = LedgerEntry::Kind::dueSoon;
        else
            entry.kind = LedgerEntry::Kind::upcoming;
        // The PDF says "Today" for a term due today.
        entry.status = entry.kind == LedgerEntry::Kind::dueToday ? context.text(QStringLiteral("today"))
                                                                 : kindText(context, entry.kind);
        entries.append(entry);
    }
    return entries;
}

// Unlike pdfLedgerEntries this always builds the schedule and takes receipts, months and unpaid
// periods from it, so a term that is partly paid appears with just its remainder.
lease::RentalResult<QList<LedgerEntry>> sheetLedgerEntries(
    const LedgerContract &data, const ReportRenderContext &context, const core::DateTime &now)
{
    QList<lease::Agreement> agreements = data.agreements;
    if (agreements.isEmpty()) {
        // Without an agreement the schedule runs on one without rent, so the contract still prints.
        lease::Agreement empty;
        empty.contractId = data.contract.contractId;
        agreements.append(empty);
    }
    auto schedule = lease::RentalPaymentLedger::calculate(
        agreements, data.contract, data.payments, scheduleContext(now));
    if (!schedule)
        return std::unexpected(schedule.error());
    // Uses the schedule's payments, the same list the loop below walks, so the skipped ids match
    // the receipts they are compared with.
    auto skipped = skippedReceipts(schedule->payments(), data.financeEntries);
    if (!skipped)
        return std::unexpected(skipped.error());

    QList<LedgerEntry> entries;
    for (const lease::Payment &receipt : schedule->payments()) {
        if (receipt.paymentId && skipped->contains(*receipt.paymentId))
            continue;
        const QList<lease::RentalPeriod> periods = schedule->periodsFor(receipt);
        // Starting value for every receipt, falling back to the contract's start when no paid date
        // is set. Fees keep it, while rent moves to the first period it pays.
        core::DateTime due = receipt.actualPayedDate.value_or(data.contract.contractStartDate);
        int months = 0;
        if (!receipt.isNonRent()) {
            // A receipt that pays no period (an amount of 0) shows on its paid date.
            if (!periods.isEmpty())
                due = periods.front().dueDate;
            // Months are those of the periods the receipt was assigned to; a fee stays at 0.
            for (const lease::RentalPeriod &period : periods)
                months += period.months;
        }
        auto amount = receiptAmountMinor(receipt, data.financeEntries);
        if (!amount)
            return std::unexpected(amount.error());
        // A rent receipt is partial as soon as one of its periods still has something left to pay.
        LedgerEntry::Kind kind = LedgerEntry::Kind::paid;
        if (const auto fee = feeKind(receipt))
            kind = *fee;
        else if (std::any_of(
                     periods.begin(), periods.end(), [](const auto &p) { return p.remainingMinor() > 0; }))
            kind = LedgerEntry::Kind::partiallyPaid;
        entries.append(receiptEntry(receipt, due, *amount, months, kind, context));
    }
    if (data.contract.contractEndedOn)
        return entries;
    for (const lease::RentalPeriod &period : schedule->outstanding()) {
        if (period.remainingMinor() <= 0)
            continue;
        // Shows what is left, not the full rent: a period of 500000 with 200000 paid is listed
        // with 300000.
        LedgerEntry entry {
            period.dueDate, std::nullopt, period.remainingMinor(), std::nullopt, period.months};
        // Each period status maps to the kind of the same name. None of them leads to dueSoon, so
        // a term shortly before its due date is listed as upcoming here.
        switch (period.status(now)) {
        case lease::RentalPeriodStatus::paid:
            entry.kind = LedgerEntry::Kind::paid;
            break;
        case lease::RentalPeriodStatus::partiallyPaid:
            entry.kind = LedgerEntry::Kind::partiallyPaid;
            break;
        case lease::RentalPeriodStatus::dueToday:
            entry.kind = LedgerEntry::Kind::dueToday;
            break;
        case lease::RentalPeriodStatus::upcoming:
            entry.kind = LedgerEntry::Kind::upcoming;
            break;
        case lease::RentalPeriodStatus::overdue:
            entry.kind = LedgerEntry::Kind::overdue;
            break;
        }
        entry.status = kindText(context, entry.kind);
        entries.append(entry);
    }
    return entries;
}

qint64 outstandingMinor(const QList<LedgerEntry> &entries)
{
    // Sums what should have been paid by today. Unpaid terms of 500000 each that are overdue, due
    // today and upcoming give 1000000, as the last is not yet owed. Receipts are kept out by their
    // paid date.
    qint64 total = 0;
    for (const LedgerEntry &entry : entries) {
        if (!entry.paidDate
            && (entry.kind == LedgerEntry::Kind::overdue || entry.kind == LedgerEntry::Kind::dueToday))
            total += entry.amountMinor;
    }
    return total;
}

lease::RentalResult<LedgerPeriodCount> ledgerPeriodCount(
    const LedgerContract &data, const QList<LedgerEntry> &entries, const core::DateTime &now)
{
    LedgerPeriodCount count;
    // An id shows that a real agreement was found and that a schedule can be calculated from it.
    if (data.current.agreementId) {
        auto schedule = lease::RentalPaymentLedger::calculate(
            data.agreements, data.contract, data.payments, scheduleContext(now));
        if (!schedule)
            return std::unexpected(schedule.error());
        // A lease ended early counts only the periods that began before it ended.
        const std::optional<core::DateTime> end = data.effectiveEnd();
        for (const lease::RentalPeriod &period : schedule->periods()) {
            // The comparison is strict, so a period due on the very day the lease ended is left
            // out. If twelve periods were planned and the lease ended on the seventh due date, the
            // total is 6.
            if (data.contract.contractEndedOn && end && !period.dueDate.isBefore(*end))
                continue;
            ++count.total;
            // A period counts as paid once the payments reach the amount due. One that is partly
            // paid raises the total only.
            if (period.paidMinor >= period.amountDueMinor())
                ++count.paid;
        }
        return count;
    }
    // Without an agreement the printed rows stand in for periods, and only rows of kind paid count
    // as paid; fees, partial payments and unpaid terms do not.
    count.total = int(entries.size());
    for (const LedgerEntry &entry : entries) {
        if (entry.kind == LedgerEntry::Kind::paid)
            ++count.paid;
    }
    return count;
}

} // namespace reports
