#pragma once

#include "features/reports/data/ledger_report_data.h"
#include "features/reports/data/report_render_context.h"

#include <QByteArray>
#include <QFuture>

namespace reports {

// The rental ledger of each contract as a workbook of four sheets: "Summary" (shown first), "Income
// and Expenses", "Pending Expenses" and "Contract finances". Amounts are numbers; dates in the
// calling thread's calendar; now is today. Empty bytes when the workbook could not be written.
[[nodiscard]] lease::RentalResult<QByteArray> renderLedgerExcel(const LedgerReportJob &job);
// The same on the report worker, in the job's calendar and locale; the calling thread keeps its own.
QFuture<lease::RentalResult<QByteArray>> generateLedgerExcel(LedgerReportJob job);

} // namespace reports
