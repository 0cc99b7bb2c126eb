#pragma once

#include "features/reports/data/period_report_data.h"
#include "features/reports/data/report_render_context.h"

#include <QByteArray>
#include <QFuture>

#include <memory>

namespace reports {

class RenderProgress;

// Everything the worker of a portfolio report receives, as plain values.
struct PeriodReportJob {
    ReportRenderContext context;
    PeriodReportInput input;
    // Of every amount in the document.
    QString currencyCode = QStringLiteral("ETB");
    // Told how far the render is, and asked whether to stop; none renders to the end.
    std::shared_ptr<RenderProgress> progress;
};

// The monthly or yearly portfolio report as a PDF: header, financial summary, then the rent
// collected, outstanding, due soon and upcoming, and the expenses, each grouped by property and
// month; the units without activity when nothing happened. Uses the calendar and locale of the
// calling thread.
[[nodiscard]] lease::RentalResult<QByteArray> renderPeriodReportPdf(const PeriodReportJob &job);
// The same on a worker ("PDF report") with the job's calendar and locale.
QFuture<lease::RentalResult<QByteArray>> generatePeriodReportPdf(PeriodReportJob job);

} // namespace reports
