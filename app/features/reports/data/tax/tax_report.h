#pragma once

#include "features/lease/domain/entities/agreement.h"
#include "features/lease/domain/entities/contract.h"
#include "features/lease/domain/entities/payment.h"
#include "features/lease/domain/entities/tenant.h"
#include "features/lease/domain/rent_schedule_records.h"
#include "features/reports/data/report_hierarchy.h"
#include "features/reports/data/report_render_context.h"
#include "features/reports/data/tax/tax_calculation.h"

#include <QByteArray>
#include <QFuture>

#include <optional>

namespace tax {

// What the tax sheet hands to the report: its figures as they were when Generate was pressed.
// Amounts are in the base currency, rates are fractions.
struct TaxReportRequest {
    std::optional<core::DateTime> startDate;
    std::optional<core::DateTime> endDate;
    // "OwnerType.individual" or "OwnerType.corporate".
    QString ownerType;
    // "DeductionMethod.standard" or "DeductionMethod.itemized"; a corporate taxpayer is always
    // itemized, since its tax deducts the recorded expenses.
    QString deductionMethod;
    double totalYearlyIncome = 0;
    double totalYearlyPropertyExpenses = 0;
    QList<AdditionalExpense> additionalExpenses;
    double totalYearlyExpenses = 0;
    double taxableIncome = 0;
    double calculatedTax = 0;
    QString appliedFormula;
    // Only for an individual taxed by brackets.
    QList<TaxBracket> taxBrackets;
    double corporateRate = 0;
    std::optional<double> individualFlatRate;
    double standardDeductionRate = 0;
    bool isPiecewiseCalculation = false;
    // Empty when the country has no rules.
    QString countryName;
};

// The request of the sheet's current fields and their last calculation.
TaxReportRequest buildTaxReportRequest(const TaxSheetInputs &inputs, const TaxCalculation &calculation,
    const core::DateTime &startDate, const core::DateTime &endDate, const QString &countryCode);

struct IncomeEntry {
    reports::Hierarchy hierarchy;
    qint64 amountMinor = 0;
    core::DateTime date;
    QString tenant;
};

struct ExpenseEntry {
    reports::Hierarchy hierarchy;
    qint64 amountMinor = 0;
    core::DateTime date;
    QString title;
};

struct TaxJob {
    reports::ReportRenderContext context;
    core::DateTime reportDate;
    TaxReportRequest request;
    QList<lease::Payment> payments;
    QList<lease::Agreement> agreements;
    QList<lease::Contract> contracts;
    QList<lease::Tenant> tenants;
    QList<properties::Property> properties;
    QList<properties::PropertyLog> logs;
    QString currencyCode = QStringLiteral("ETB");
};

// The collected payments of the period placed in the property hierarchy.
QList<IncomeEntry> incomeEntries(const TaxJob &job, const reports::PropertyIndex &properties);
// The resolved, landlord-funded (or unsettled) expenses of the period; a malformed settlement fails.
[[nodiscard]] lease::RentalResult<QList<ExpenseEntry>> expenseEntries(
    const TaxJob &job, const reports::PropertyIndex &properties);

// The tax report PDF, in the calling thread's calendar and locale.
[[nodiscard]] lease::RentalResult<QByteArray> renderTaxReport(const TaxJob &job);
// The same on a worker ("Tax PDF report") with the job's calendar and locale.
QFuture<lease::RentalResult<QByteArray>> generateTaxReportPdf(TaxJob job);

// "Tax_Report_" and the report date's year in the user's calendar.
QString taxReportFileName(const core::DateTime &reportDate);

} // namespace tax
