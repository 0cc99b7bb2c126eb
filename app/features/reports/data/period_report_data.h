#pragma once

#include "features/lease/domain/entities/agreement.h"
#include "features/lease/domain/entities/contract.h"
#include "features/lease/domain/entities/payment.h"
#include "features/lease/domain/entities/tenant.h"
#include "features/lease/domain/rent_schedule_records.h"
#include "features/reports/data/pdf_currency_util.h"
#include "features/reports/data/report_hierarchy.h"
#include "features/reports/data/report_render_context.h"

#include <QList>
#include <QString>

#include <QSet>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

namespace reports {

// The lists a portfolio report of a month or a year is made from.
struct PeriodReportInput {
    QList<lease::Agreement> agreements;
    QList<lease::Contract> contracts;
    QList<lease::Payment> payments;
    QList<lease::Tenant> tenants;
    QList<properties::Property> properties;
    QList<properties::PropertyLog> logs;
    // Any day inside the month or year, in the context's calendar.
    core::DateTime periodDate;
    bool monthly = true;
};

struct CollectedRow {
    Hierarchy hierarchy;
    lease::Tenant tenant;
    qint64 amountMinor = 0;
    core::DateTime paymentDate;
    std::optional<QString> ownerName;
};

struct DueRow {
    Hierarchy hierarchy;
    QString contractId;
    lease::Tenant tenant;
    core::DateTime dueDate;
    qint64 amountMinor = 0;
    QString statusText;
    // Calendar days from today; negative when overdue.
    qint64 daysUntilDue = 0;
    std::optional<QString> ownerName;
};

struct ExpenseRow {
    Hierarchy hierarchy;
    properties::PropertyLog log;
    std::optional<core::DateTime> resolvedDate;
    qint64 amountMinor = 0;
    QString statusText;
    std::optional<QString> ownerName;
};

// The expenses both period documents count: landlord-funded ones resolved in the period, and the
// open ones (created in the period, and all of them whatever their date: an expense still open is
// pending whenever it was raised). Net income is collected rent less the resolved ones.
struct PeriodExpenses {
    QList<ExpenseRow> resolved;
    QList<ExpenseRow> pendingInPeriod;
    QList<ExpenseRow> pendingAll;
};

// The figures of a period report, computed once for both the PDF and the workbook; every total is
// the sum of rows the documents list.
struct PeriodReportModel {
    QList<CollectedRow> collected;
    // Due on or before today and unpaid; rent not yet due is in dueSoon and upcoming.
    QList<DueRow> outstanding;
    QList<DueRow> dueSoon;
    QList<DueRow> upcoming;
    // Rent fallen due and unpaid under leases that ended by the period's end: still owed, listed
    // on its own and counted in none of the totals.
    QList<DueRow> owedUnderEndedLeases;
    // The period's resolved rows and every open one, in property order.
    QList<ExpenseRow> expenses;
    PeriodExpenses expenseSets;
    qint64 totalCollectedMinor = 0;
    qint64 totalResolvedMinor = 0;
    qint64 totalPendingMinor = 0;
    qint64 totalOutstandingMinor = 0;
    qint64 netIncomeMinor = 0;
    bool hasActivity = false;
};

// The tenant rows show when theirs is missing.
lease::Tenant placeholderTenant();
QString tenantFullName(const lease::Tenant &tenant);

// The period test of the context's calendar (applied by the worker).
bool inReportPeriod(const core::DateTime &date, const core::DateTime &periodDate, bool monthly);

QList<CollectedRow> collectedPayments(const PeriodReportInput &input, const PropertyIndex &properties);
[[nodiscard]] lease::RentalResult<QList<DueRow>> duePayments(const PeriodReportInput &input,
    const ReportRenderContext &context, const ReportDataIndex &index, const PropertyIndex &properties);
// The whole unpaid terms of the leases ended by the period's end that fell due before today.
[[nodiscard]] lease::RentalResult<QList<DueRow>> owedUnderEndedLeases(const PeriodReportInput &input,
    const ReportRenderContext &context, const ReportDataIndex &index, const PropertyIndex &properties);
[[nodiscard]] lease::RentalResult<PeriodExpenses> periodExpenses(
    const PeriodReportInput &input, const ReportRenderContext &context, const PropertyIndex &properties);
[[nodiscard]] lease::RentalResult<PeriodReportModel> buildPeriodReport(
    const PeriodReportInput &input, const ReportRenderContext &context, const ReportDataIndex &index);

// Rows of one group of one section, split by month.
template<class Row>
struct MonthRows {
    QString caption;
    QList<Row> rows;
};

template<class Row>
struct RowGroup {
    QString key;
    Hierarchy parentChain;
    QString heading;
    QString rootKey;
    // The first group of its root within the section: highlighted, with the owner line.
    bool firstOfRoot = false;
    std::optional<QString> ownerName;
    QList<MonthRows<Row>> months;
    QList<Row> rows;
};

// The money column of a group's rows and their total, which it answers.
template<class Row>
qint64 addGroupToColumn(const RowGroup<Row> &group, MoneyColumn &column)
{
    qint64 total = 0;
    for (const Row &row : group.rows) {
        column.addMinor(row.amountMinor);
        total += row.amountMinor;
    }
    column.addMinor(total);
    return total;
}

enum class MonthOrder { chronological, firstSeen };

// Groups rows by their parent path, orders the groups by hierarchy, splits each by month caption
// and sorts the rows of a month by date (newest first when descending).
template<class Row>
QList<RowGroup<Row>> groupRows(const QList<Row> &rows, const HierarchyLabels &labels,
    const std::function<const Hierarchy &(const Row &)> &hierarchyOf,
    const std::function<core::DateTime(const Row &)> &dateOf,
    const std::function<QString(const core::DateTime &)> &caption, MonthOrder monthOrder, bool descending,
    FloorRules rules = FloorRules::periodReport)
{
    QList<RowGroup<Row>> groups;
    QHash<QString, qsizetype> byKey;
    for (const Row &row : rows) {
        const QString key = labels.parentPathKey(hierarchyOf(row));
        auto it = byKey.constFind(key);
        if (it == byKey.cend()) {
            RowGroup<Row> group;
            group.key = key;
            group.parentChain = HierarchyLabels::parentChain(hierarchyOf(row));
            group.heading = labels.descriptiveGroupHeader(group.parentChain);
            group.rootKey = HierarchyLabels::rootKey(hierarchyOf(row));
            it = byKey.insert(key, groups.size());
            groups.append(group);
        }
        groups[*it].rows.append(row);
    }
    std::stable_sort(groups.begin(), groups.end(), [rules](const RowGroup<Row> &a, const RowGroup<Row> &b) {
        return compareHierarchies(a.parentChain, b.parentChain, rules) < 0;
    });
    QSet<QString> roots;
    for (RowGroup<Row> &group : groups) {
        group.firstOfRoot = !roots.contains(group.rootKey);
        roots.insert(group.rootKey);
        QHash<QString, qsizetype> monthIndex;
        QList<core::DateTime> firstDates;
        for (const Row &row : group.rows) {
            const QString text = caption(dateOf(row));
            auto it = monthIndex.constFind(text);
            if (it == monthIndex.cend()) {
                it = monthIndex.insert(text, group.months.size());
                group.months.append({text, {}});
                firstDates.append(dateOf(row));
            }
            group.months[*it].rows.append(row);
        }
        if (monthOrder == MonthOrder::chronological) {
            QList<qsizetype> order(group.months.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(),
                [&](qsizetype a, qsizetype b) { return firstDates[a].isBefore(firstDates[b]); });
            QList<MonthRows<Row>> sorted;
            for (const qsizetype i : order)
                sorted.append(group.months[i]);
            group.months = sorted;
        }
        for (MonthRows<Row> &month : group.months) {
            std::stable_sort(month.rows.begin(), month.rows.end(), [&](const Row &a, const Row &b) {
                return descending ? dateOf(a).isAfter(dateOf(b)) : dateOf(a).isBefore(dateOf(b));
            });
        }
    }
    return groups;
}

// The units (properties without children) of a period without activity, grouped as rows are,
// each with its current tenant's name or "-".
struct IdleUnit {
    Hierarchy hierarchy;
    QString tenantName;
};
QList<RowGroup<IdleUnit>> idleUnits(
    const PeriodReportInput &input, const PropertyIndex &properties, const HierarchyLabels &labels);

} // namespace reports
