#pragma once

#include "features/lease/reports/ledger_report_data.h"
#include "features/lease/reports/report_render_context.h"

#include <QByteArray>

namespace reports {

// The rental ledger of each contract as a workbook of four sheets: "Summary" (shown first), "Income
// and Expenses", "Pending Expenses" and "Contract finances". Amounts are numbers; dates in the
// calling thread's calendar; now is today. Empty bytes when the workbook could not be written.
[[nodiscard]] lease::RentalResult<QByteArray> generateLedgerExcel(
    const ReportRenderContext &context, const LedgerReportInput &input, const DateTime &now);

} // namespace reports
