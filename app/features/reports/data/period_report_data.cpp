/*
 * Turns the raw lease, payment and property lists into the rows and totals of a month or year
 * report. buildPeriodReport drives the work: it collects payments, sorts due rent by urgency, adds
 * rent still owed under ended leases, gathers expenses and then sums the rows. Running and ended
 * leases share one routine, dueRows, and differ in the two filters they pass to it. Rows whose
 * property has no hierarchy are dropped, so they are missing from the totals too. A failure in the
 * rent schedule or the expense classification ends the build and is returned to the caller.
 * idleUnits stands apart and lists units with their tenants.
 */
#include "features/reports/data/period_report_data.h"

#include "core/ethiopian_calendar_service.h"
#include "features/lease/domain/contract_financial_ledger.h"
#include "features/reports/data/report_financials.h"

namespace reports {

namespace {

using Calendar = core::EthiopianCalendarService;

// Null when the id is absent or unknown. The pointer leads into the map, so the map must stay
// alive and unchanged while it is used.
template<class T>
const T *lookup(const QHash<QString, T> &map, const std::optional<QString> &id)
{
    if (!id)
        return nullptr;
    const auto it = map.constFind(*id);
    return it == map.cend() ? nullptr : &*it;
}

// Drops the time of day in local time, so that later comparisons are between calendar days.
core::DateTime localMidnight(const core::DateTime &value)
{
    return core::DateTime::localMidnight(value.toLocal().date());
}

} // namespace

lease::Tenant placeholderTenant()
{
    lease::Tenant tenant;
    tenant.tenantFirstName = QStringLiteral("N/A");
    return tenant;
}

QString tenantFullName(const lease::Tenant &tenant)
{
    // Trimming removes the joining space when a name part is missing: "Sara" without a last name
    // gives "Sara", not "Sara ".
    return (tenant.tenantFirstName + QLatin1Char(' ') + tenant.tenantLastName.value_or(QString())).trimmed();
}

bool inReportPeriod(const core::DateTime &date, const core::DateTime &periodDate, bool monthly)
{
    return monthly ? Calendar::isInMonth(date, periodDate) : Calendar::isInYear(date, periodDate);
}

QList<CollectedRow> collectedPayments(const PeriodReportInput &input, const PropertyIndex &properties)
{
    const auto agreements = indexById(input.agreements, &lease::Agreement::agreementId);
    const auto contracts = indexById(input.contracts, &lease::Contract::contractId);
    const auto tenants = indexById(input.tenants, &lease::Tenant::tenantId);
    QList<CollectedRow> rows;
    for (const lease::Payment &payment : input.payments) {
        if (!payment.actualPayedDate)
            continue;
        // Converted before the period test, because near midnight the local day can lie in another
        // month than the UTC day.
        const core::DateTime paid = payment.actualPayedDate->toLocal();
        if (!inReportPeriod(paid, input.periodDate, input.monthly))
            continue;
        // Payment to agreement to contract to tenant: a missing link leaves the rest null, and the
        // row then shows the placeholder tenant instead of being lost.
        const lease::Agreement *agreement = lookup(agreements, payment.agreementId);
        const lease::Contract *contract = agreement ? lookup(contracts, agreement->contractId) : nullptr;
        const lease::Tenant *tenant = contract ? lookup(tenants, contract->tenantId) : nullptr;
        // The payment's own property comes first, then the contract's, then the agreement's.
        std::optional<QString> propertyId = payment.propertyId;
        if (!propertyId && contract)
            propertyId = contract->propertyId;
        if (!propertyId && agreement)
            propertyId = agreement->propertyId;
        Hierarchy hierarchy = properties.hierarchy(propertyId);
        if (hierarchy.isEmpty())
            continue;
        // Read before the hierarchy is moved into the row below; back() relies on the empty check
        // above.
        const std::optional<QString> owner = properties.primaryOwnerName(hierarchy.back().propertyId);
        rows.append({std::move(hierarchy), tenant ? *tenant : placeholderTenant(),
            toMinorUnits(payment.paidAmount.value_or(0)), paid, owner});
    }
    return rows;
}

namespace {

// The unpaid rent terms of contracts as due rows, each contract's terms kept by the filter.
lease::RentalResult<QList<DueRow>> dueRows(const PeriodReportInput &input, const ReportRenderContext &context,
    const ReportDataIndex &index, const PropertyIndex &properties,
    const std::function<bool(const lease::Contract &)> &takesContract,
    const std::function<bool(const lease::Contract &, const ReportRentTerm &)> &takesTerm)
{
    const auto tenants = indexById(input.tenants, &lease::Tenant::tenantId);
    // Taken once, so the rows are all counted from the same day even if midnight passes during the
    // loop.
    const core::DateTime today = localMidnight(Calendar::getCurrentDate());
    const lease::RentalScheduleContext schedule {context.useEthiopianCalendar, Calendar::clock().now()};
    QList<DueRow> rows;
    for (const lease::Contract &contract : input.contracts) {
        if (!takesContract(contract))
            continue;
        const QString id = contract.contractId.value_or(QString());
        const QList<lease::Agreement> agreements = index.agreementsByContract.value(id);
        // Needed before latestAgreement is dereferenced below, since an empty list has no latest
        // one.
        if (agreements.isEmpty())
            continue;
        const QList<lease::Payment> payments = index.paymentsByContract.value(id);
        const lease::Agreement current = *ReportFinancials::latestAgreement(agreements);
        auto terms = ReportFinancials::unpaidTerms(current, agreements, contract, payments, schedule);
        // One contract whose terms can't be worked out fails the whole list; no partial result is
        // returned.
        if (!terms)
            return std::unexpected(terms.error());
        const lease::Tenant *tenant = lookup(tenants, contract.tenantId);
        const Hierarchy hierarchy = properties.hierarchy(contract.propertyId);
        if (hierarchy.isEmpty())
            continue;
        const std::optional<QString> owner = properties.primaryOwnerName(hierarchy.back().propertyId);
        for (const ReportRentTerm &term : *terms) {
            if (!takesTerm(contract, term))
                continue;
            const core::DateTime due = localMidnight(term.dueDate);
            // Calendar days, so a day of 23 or 25 hours still counts once.
            const qint64 days = today.date().daysTo(due.date());
            QString status;
            // With dueSoonDays 7, -2 is overdue, 0 is due today, 8 is upcoming and 3 or 7 falls
            // through to due soon. buildPeriodReport splits its lists at the same limits, so a
            // change here belongs there as well.
            if (days < 0)
                status = context.text(QStringLiteral("overdueSingular"));
            else if (days == 0)
                status = context.text(QStringLiteral("dueToday"));
            else if (days > context.dueSoonDays)
                status = context.text(QStringLiteral("upcomingSingular"));
            else
                status = context.text(QStringLiteral("dueSoon"));
            rows.append({hierarchy, id, tenant ? *tenant : placeholderTenant(), due, term.amountMinor, status,
                days, owner});
        }
    }
    return rows;
}

} // namespace

// Covers contracts without an end having been recorded, and keeps their unpaid terms whatever the
// date; buildPeriodReport narrows them to the period.
lease::RentalResult<QList<DueRow>> duePayments(const PeriodReportInput &input,
    const ReportRenderContext &context, const ReportDataIndex &index, const PropertyIndex &properties)
{
    return dueRows(
        input, context, index, properties,
        [](const lease::Contract &contract) { return !contract.contractEndedOn; },
        [](const lease::Contract &, const ReportRentTerm &) { return true; });
}

lease::RentalResult<QList<DueRow>> owedUnderEndedLeases(const PeriodReportInput &input,
    const ReportRenderContext &context, const ReportDataIndex &index, const PropertyIndex &properties)
{
    // In the period or before it, in the report's calendar.
    const auto byPeriodEnd = [&](const core::DateTime &day) {
        // Years are compared first, so the month matters just within the period's own year. For
        // month 3 of 2016, month 12 of 2015 passes and month 4 of 2016 does not; in a yearly
        // report both pass.
        const int year = Calendar::getYear(day);
        const int periodYear = Calendar::getYear(input.periodDate);
        if (year != periodYear)
            return year < periodYear;
        return !input.monthly || Calendar::getMonth(day) <= Calendar::getMonth(input.periodDate);
    };
    const core::DateTime today = localMidnight(Calendar::getCurrentDate());
    // The lease's end: its termination, or its planned end when it ran past it.
    const auto endOf = [](const lease::Contract &contract) {
        // Dereferenced without a check: the contract filter below tests contractEndedOn before
        // calling this, and the term filter sees just contracts that passed it.
        const core::DateTime ended = *contract.contractEndedOn;
        return contract.contractEndDate && contract.contractEndDate->isBefore(ended)
            ? *contract.contractEndDate
            : ended;
    };
    return dueRows(
        input, context, index, properties,
        [&](const lease::Contract &contract) {
            return contract.contractEndedOn && byPeriodEnd(endOf(contract));
        },
        // Whole terms the lease ran and that fell due before today; a term cut short by an early
        // termination owes an amount no rule fixes, so it is left out.
        [&](const lease::Contract &contract, const ReportRentTerm &term) {
            // A term runs from its due date for its number of months, but no further than the
            // planned end. A 3-month term that starts 2 months before the planned end thus counts
            // as whole if the lease lasted until then, and is left out if the lease was terminated
            // earlier.
            core::DateTime termEnd = Calendar::addMonths(term.dueDate, term.months);
            if (contract.contractEndDate && contract.contractEndDate->isBefore(termEnd))
                termEnd = *contract.contractEndDate;
            return localMidnight(term.dueDate).isBefore(today)
                && !localMidnight(termEnd).isAfter(localMidnight(endOf(contract)));
        });
}

lease::RentalResult<PeriodExpenses> periodExpenses(
    const PeriodReportInput &input, const ReportRenderContext &context, const PropertyIndex &properties)
{
    // First pass: landlord-funded expenses are gathered by property. The second pass walks the
    // properties, which puts the rows in property order and leaves out logs of properties that are
    // not in the input.
    QHash<QString, QList<properties::PropertyLog>> expenseLogs;
    for (const properties::PropertyLog &log : input.logs) {
        if (log.logType != core::LogType::expense)
            continue;
        auto landlord = lease::ContractFinancialLedger::isLandlordFundedExpense(log);
        if (!landlord)
            return std::unexpected(landlord.error());
        if (*landlord)
            expenseLogs[log.propertyId].append(log);
    }
    PeriodExpenses sets;
    QSet<QString> done;
    for (const properties::Property &property : input.properties) {
        const QString id = property.propertyId.value_or(QString());
        // A property listed twice would otherwise add its expenses twice.
        if (done.contains(id))
            continue;
        done.insert(id);
        const Hierarchy hierarchy = properties.hierarchy(property.propertyId);
        if (hierarchy.isEmpty())
            continue;
        const std::optional<QString> owner = properties.primaryOwnerName(property.propertyId);
        for (const properties::PropertyLog &log : expenseLogs.value(id)) {
            // A resolved expense belongs to the period of its resolution, an open one to that of
            // its creation. One raised in month 1 and resolved in month 2 is counted in month 2.
            const core::DateTime date = (log.resolvedAt ? *log.resolvedAt : log.createdAt).toLocal();
            const bool inPeriod = inReportPeriod(date, input.periodDate, input.monthly);
            ExpenseRow row {hierarchy, log, log.resolvedAt, toMinorUnits(log.amount.value_or(0)),
                context.text(log.resolvedAt ? QStringLiteral("resolved") : QStringLiteral("pending")), owner};
            // Before the period test, so an open expense from an earlier period still reaches
            // pendingAll. One raised within the period ends up in both pending lists.
            if (!log.resolvedAt)
                sets.pendingAll.append(row);
            if (!inPeriod)
                continue;
            (log.resolvedAt ? sets.resolved : sets.pendingInPeriod).append(row);
        }
    }
    return sets;
}

lease::RentalResult<PeriodReportModel> buildPeriodReport(
    const PeriodReportInput &input, const ReportRenderContext &context, const ReportDataIndex &index)
{
    const PropertyIndex properties(input.properties);
    PeriodReportModel model;
    model.collected = collectedPayments(input, properties);
    auto due = duePayments(input, context, index, properties);
    if (!due)
        return std::unexpected(due.error());
    // Splits the period's unpaid rent by urgency. With dueSoonDays 7, a row due today or earlier
    // is outstanding, 1 to 7 days ahead is due soon and 8 is upcoming.
    for (const DueRow &row : *due) {
        if (!inReportPeriod(row.dueDate, input.periodDate, input.monthly))
            continue;
        if (row.daysUntilDue <= 0)
            model.outstanding.append(row);
        else if (row.daysUntilDue <= context.dueSoonDays)
            model.dueSoon.append(row);
        else
            model.upcoming.append(row);
    }
    auto owed = owedUnderEndedLeases(input, context, index, properties);
    if (!owed)
        return std::unexpected(owed.error());
    // Not put through the period test above, since these debts may date from earlier periods; they
    // enter no total.
    model.owedUnderEndedLeases = std::move(*owed);
    auto expenses = periodExpenses(input, context, properties);
    if (!expenses)
        return std::unexpected(expenses.error());
    // Copied, not moved: the loops below still read the lists from expenses.
    model.expenseSets = *expenses;
    // The section lists the period's resolved rows and every open one, so its totals are the cards'.
    for (const ExpenseRow &row : expenses->resolved)
        model.expenses.append(row);
    for (const ExpenseRow &row : expenses->pendingAll)
        model.expenses.append(row);
    for (const CollectedRow &row : model.collected)
        model.totalCollectedMinor += row.amountMinor;
    for (const ExpenseRow &row : expenses->resolved)
        model.totalResolvedMinor += row.amountMinor;
    for (const ExpenseRow &row : expenses->pendingAll)
        model.totalPendingMinor += row.amountMinor;
    for (const DueRow &row : model.outstanding)
        model.totalOutstandingMinor += row.amountMinor;
    // Open expenses are not deducted: 1000 collected, 300 resolved and 200 pending give 700.
    model.netIncomeMinor = model.totalCollectedMinor - model.totalResolvedMinor;
    // An expense raised before the period and still open does not make the period active.
    model.hasActivity = !model.collected.isEmpty() || !model.outstanding.isEmpty() || !model.dueSoon.isEmpty()
        || !model.upcoming.isEmpty() || !expenses->resolved.isEmpty() || !expenses->pendingInPeriod.isEmpty();
    return model;
}

QList<RowGroup<IdleUnit>> idleUnits(
    const PeriodReportInput &input, const PropertyIndex &properties, const HierarchyLabels &labels)
{
    // Ids in order of first appearance, without blanks or repeats, so a unit gets one row.
    QStringList ids;
    QSet<QString> seen;
    for (const properties::Property &property : input.properties) {
        const QString id = property.propertyId.value_or(QString());
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    // A separate pass, because a child may be listed before its parent. A parentId that is not
    // itself in the input is ignored.
    QSet<QString> parents;
    for (const properties::Property &property : input.properties) {
        if (property.parentId && seen.contains(*property.parentId))
            parents.insert(*property.parentId);
    }
    const auto tenants = indexById(input.tenants, &lease::Tenant::tenantId);
    QList<IdleUnit> units;
    for (const QString &id : ids) {
        if (parents.contains(id))
            continue;
        Hierarchy hierarchy = properties.hierarchy(id);
        if (hierarchy.isEmpty())
            continue;
        // Of the contracts not ended, the one that started last wins; on equal start dates the
        // first in the list stays.
        const lease::Contract *latest = nullptr;
        for (const lease::Contract &contract : input.contracts) {
            if (!contract.contractEndedOn && contract.propertyId == id
                && (!latest || contract.contractStartDate.isAfter(latest->contractStartDate)))
                latest = &contract;
        }
        // The dash remains when there is no such contract, its tenant is unknown or the tenant's
        // name is blank.
        QString name = QStringLiteral("-");
        if (latest) {
            if (const lease::Tenant *tenant = lookup(tenants, latest->tenantId)) {
                const QString full = tenantFullName(*tenant);
                if (!full.isEmpty())
                    name = full;
            }
        }
        units.append({std::move(hierarchy), name});
    }
    // Sorted before grouping, because groupRows orders the groups but keeps units of one group in
    // the order they arrive.
    std::stable_sort(units.begin(), units.end(), [](const IdleUnit &a, const IdleUnit &b) {
        return compareHierarchies(a.hierarchy, b.hierarchy) < 0;
    });
    // Units have no date, so each gets the same default date and blank caption. That leaves one
    // month entry per group, and the stable sort by equal dates keeps the order made above.
    return groupRows<IdleUnit>(
        units, labels, [](const IdleUnit &unit) -> const Hierarchy & { return unit.hierarchy; },
        [](const IdleUnit &) { return core::DateTime(); }, [](const core::DateTime &) { return QString(); },
        MonthOrder::firstSeen, false);
}

} // namespace reports
