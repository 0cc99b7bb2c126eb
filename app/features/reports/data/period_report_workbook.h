#pragma once

#include "features/reports/data/period_report_data.h"
#include "features/reports/data/report_render_context.h"

#include <QByteArray>
#include <QFuture>

#include <memory>

namespace reports {

class RenderProgress;

struct PeriodWorkbookJob {
    ReportRenderContext context;
    PeriodReportInput input;
    // Of every amount in the workbook.
    QString currencyCode = QStringLiteral("ETB");
    // Told how far the render is, and asked whether to stop; none renders to the end.
    std::shared_ptr<RenderProgress> progress;
};

// The sheets of the monthly and yearly workbook, in order; the rent roll carries the selected year.
QStringList periodWorkbookSheets(int selectedYear);

// The monthly or yearly workbook: the Dashboard and eight data sheets. Outstanding rent is what the
// rent schedule still asks for up to today (fees never settle rent), and income and expenses are
// counted as the PDF of the same period counts them. Uses the calling thread's calendar.
[[nodiscard]] lease::RentalResult<QByteArray> renderPeriodWorkbook(const PeriodWorkbookJob &job);
// The same on a worker ("Excel report") with the job's calendar and locale.
QFuture<lease::RentalResult<QByteArray>> generatePeriodWorkbook(PeriodWorkbookJob job);

} // namespace reports
