/*
 * Turns lists of payments, contracts, expense logs and properties into the rows and totals of one
 * month's or year's report. buildPeriodReport makes one PropertyIndex and hands it to the payment,
 * due-rent and expense builders, then sorts due rows into buckets by days left and adds up the
 * money in minor units. Due rent and expenses can fail, and the first error ends the build without
 * a partial model. A row whose property yields an empty hierarchy is left out. idleUnits is a
 * separate entry point with its own grouping.
 */
#include "features/lease/reports/period_report_data.h"

#include "core/ethiopian_calendar_service.h"
#include "features/lease/domain/contract_financial_ledger.h"
#include "features/lease/reports/report_financials.h"

namespace reports {

namespace {

using Calendar = core::EthiopianCalendarService;

// The pointer refers to the value inside the map, so it is good only while that map lives
// unchanged. An absent id and an unknown id both give null, which lets callers chain lookups.
template<class T>
const T *lookup(const QHash<QString, T> &map, const std::optional<QString> &id)
{
    if (!id)
        return nullptr;
    const auto it = map.constFind(*id);
    return it == map.cend() ? nullptr : &*it;
}

// The conversion to local time comes before the date is taken, so the day is the local one: 22:30
// UTC at UTC+3 is 01:30 the next day and gives that next day's midnight.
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
    return (tenant.tenantFirstName + QLatin1Char(' ') + tenant.tenantLastName.value_or(QString())).trimmed();
}

bool inReportPeriod(const core::DateTime &date, const core::DateTime &periodDate, bool monthly)
{
    return monthly ? Calendar::isInMonth(date, periodDate) : Calendar::isInYear(date, periodDate);
}

// Follows payment to agreement to contract to tenant. A broken link gives null from there on, so
// the payment is still listed and counted, with the placeholder tenant.
QList<CollectedRow> collectedPayments(const PeriodReportInput &input, const PropertyIndex &properties)
{
    const auto agreements = indexById(input.agreements, &lease::Agreement::agreementId);
    const auto contracts = indexById(input.contracts, &lease::Contract::contractId);
    const auto tenants = indexById(input.tenants, &lease::Tenant::tenantId);
    QList<CollectedRow> rows;
    for (const lease::Payment &payment : input.payments) {
        if (!payment.actualPayedDate)
            continue;
        const core::DateTime paid = payment.actualPayedDate->toLocal();
        if (!inReportPeriod(paid, input.periodDate, input.monthly))
            continue;
        const lease::Agreement *agreement = lookup(agreements, payment.agreementId);
        const lease::Contract *contract = agreement ? lookup(contracts, agreement->contractId) : nullptr;
        const lease::Tenant *tenant = contract ? lookup(tenants, contract->tenantId) : nullptr;
        // The payment's own property wins, then the contract's, then the agreement's. The
        // fallbacks react to a missing id only; an id that is present but yields an empty
        // hierarchy drops the payment.
        std::optional<QString> propertyId = payment.propertyId;
        if (!propertyId && contract)
            propertyId = contract->propertyId;
        if (!propertyId && agreement)
            propertyId = agreement->propertyId;
        Hierarchy hierarchy = properties.hierarchy(propertyId);
        if (hierarchy.isEmpty())
            continue;
        // back() needs the non-empty check above, and the owner must be read before the next
        // statement moves the hierarchy away.
        const std::optional<QString> owner = properties.primaryOwnerName(hierarchy.back().propertyId);
        rows.append({std::move(hierarchy), tenant ? *tenant : placeholderTenant(),
            toMinorUnits(payment.paidAmount.value_or(0)), paid, owner});
    }
    return rows;
}

// Lists unpaid rent terms of contracts that have not ended, whatever their due date;
// buildPeriodReport narrows them to the period. One contract whose terms cannot be worked out
// fails the whole list.
lease::RentalResult<QList<DueRow>> duePayments(const PeriodReportInput &input,
    const ReportRenderContext &context, const ReportDataIndex &index, const PropertyIndex &properties)
{
    const auto tenants = indexById(input.tenants, &lease::Tenant::tenantId);
    const core::DateTime today = localMidnight(Calendar::getCurrentDate());
    const lease::RentalScheduleContext schedule {context.useEthiopianCalendar, Calendar::clock().now()};
    QList<DueRow> rows;
    for (const lease::Contract &contract : input.contracts) {
        if (contract.contractEndedOn)
            continue;
        const QString id = contract.contractId.value_or(QString());
        const QList<lease::Agreement> agreements = index.agreementsByContract.value(id);
        if (agreements.isEmpty())
            continue;
        const QList<lease::Payment> payments = index.paymentsByContract.value(id);
        const lease::Agreement current = *ReportFinancials::latestAgreement(agreements);
        auto terms = ReportFinancials::unpaidTerms(current, agreements, contract, payments, schedule);
        if (!terms)
            return std::unexpected(terms.error());
        const lease::Tenant *tenant = lookup(tenants, contract.tenantId);
        const Hierarchy hierarchy = properties.hierarchy(contract.propertyId);
        if (hierarchy.isEmpty())
            continue;
        const std::optional<QString> owner = properties.primaryOwnerName(hierarchy.back().propertyId);
        for (const ReportRentTerm &term : *terms) {
            const core::DateTime due = localMidnight(term.dueDate);
            // Calendar days, so a day of 23 or 25 hours still counts once.
            const qint64 days = today.date().daysTo(due.date());
            // With dueSoonDays at 7, -2 days is overdue, 0 is due today, 1 to 7 is due soon and 8
            // is upcoming. Past and today are tested first, so the window is compared for later
            // days.
            QString status;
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

lease::RentalResult<PeriodExpenses> periodExpenses(
    const PeriodReportInput &input, const ReportRenderContext &context, const PropertyIndex &properties)
{
    // Landlord-funded expenses are grouped by property first, so the loop below finds a property's
    // logs by one lookup. A log whose funding cannot be decided ends the report with its error.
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
    // A property id listed twice is handled once; otherwise its expenses would be appended and
    // summed again.
    QSet<QString> done;
    for (const properties::Property &property : input.properties) {
        const QString id = property.propertyId.value_or(QString());
        if (done.contains(id))
            continue;
        done.insert(id);
        const Hierarchy hierarchy = properties.hierarchy(property.propertyId);
        if (hierarchy.isEmpty())
            continue;
        const std::optional<QString> owner = properties.primaryOwnerName(property.propertyId);
        for (const properties::PropertyLog &log : expenseLogs.value(id)) {
            // A resolved expense is placed by its resolution date, an open one by its creation
            // date: raised in May and resolved in June, it belongs to June.
            const core::DateTime date = (log.resolvedAt ? *log.resolvedAt : log.createdAt).toLocal();
            const bool inPeriod = inReportPeriod(date, input.periodDate, input.monthly);
            ExpenseRow row {hierarchy, log, log.resolvedAt, toMinorUnits(log.amount.value_or(0)),
                context.text(log.resolvedAt ? QStringLiteral("resolved") : QStringLiteral("pending")), owner};
            // pendingAll takes open expenses of whatever date, while pendingInPeriod gets those
            // created in the period, so the same row can be in both.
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
    for (const DueRow &row : *due) {
        // The period filter comes before the buckets, so rent overdue from an earlier month is
        // absent from a monthly report.
        if (!inReportPeriod(row.dueDate, input.periodDate, input.monthly))
            continue;
        // Rent due today counts as outstanding here although its status text says due today. With
        // dueSoonDays at 7, 0 goes to outstanding, 3 to dueSoon and 8 to upcoming.
        if (row.daysUntilDue <= 0)
            model.outstanding.append(row);
        else if (row.daysUntilDue <= context.dueSoonDays)
            model.dueSoon.append(row);
        else
            model.upcoming.append(row);
    }
    auto expenses = periodExpenses(input, context, properties);
    if (!expenses)
        return std::unexpected(expenses.error());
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
    // Open expenses do not lower the net: 500000 collected, 120000 resolved and 30000 pending give
    // 380000.
    model.netIncomeMinor = model.totalCollectedMinor - model.totalResolvedMinor;
    // An expense raised before the period and still open does not make the period active.
    model.hasActivity = !model.collected.isEmpty() || !model.outstanding.isEmpty() || !model.dueSoon.isEmpty()
        || !model.upcoming.isEmpty() || !expenses->resolved.isEmpty() || !expenses->pendingInPeriod.isEmpty();
    return model;
}

// Lists the properties that are no parent of another listed one. An open contract does not take a
// unit off the list; it supplies the tenant name shown beside it.
QList<RowGroup<IdleUnit>> idleUnits(
    const PeriodReportInput &input, const PropertyIndex &properties, const HierarchyLabels &labels)
{
    QStringList ids;
    QSet<QString> seen;
    for (const properties::Property &property : input.properties) {
        const QString id = property.propertyId.value_or(QString());
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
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
        const lease::Contract *latest = nullptr;
        // Among open contracts the latest start wins, and on equal starts the first in the input
        // stays, since isAfter is strict. The pointer refers into input.contracts, which is not
        // changed here.
        for (const lease::Contract &contract : input.contracts) {
            if (!contract.contractEndedOn && contract.propertyId == id
                && (!latest || contract.contractStartDate.isAfter(latest->contractStartDate)))
                latest = &contract;
        }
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
    std::stable_sort(units.begin(), units.end(), [](const IdleUnit &a, const IdleUnit &b) {
        return compareHierarchies(a.hierarchy, b.hierarchy) < 0;
    });
    // Units carry no date, so both month callbacks return empty values and the grouping rests on
    // the hierarchy.
    return groupRows<IdleUnit>(
        units, labels, [](const IdleUnit &unit) -> const Hierarchy & { return unit.hierarchy; },
        [](const IdleUnit &) { return core::DateTime(); }, [](const core::DateTime &) { return QString(); },
        MonthOrder::firstSeen, false);
}

} // namespace reports
