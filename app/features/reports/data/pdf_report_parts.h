#pragma once

#include "features/reports/data/pdf_document.h"
#include "features/reports/data/report_render_context.h"

#include <QColor>
#include <QString>

namespace reports::pdf {

// The text styles of a report over its font set.
struct ReportStyles {
    Style body;
    Style tableHeading;
    Style sectionTitle;
    Style grey;
    Style label;
    Style cardAmount;
    Style chip;
};
ReportStyles reportStyles();

// Icon, application name, subtitle and site address at the left; the title lines at the right.
void reportHeader(Document &document, const ReportRenderContext &context, const QList<Line> &right,
    double subtitleSize = 10);

// The PDF's title and subject, its author the workspace (the application without one).
void setReportMetadata(
    Document &document, const ReportRenderContext &context, const QString &title, const QString &subject);

// A group heading: highlighted (accent tint and a bar) for a root's first group, else plain, with
// the owner line below when given.
void groupHeading(Document &document, const ReportRenderContext &context, const QString &heading,
    bool highlighted, const std::optional<QString> &ownerLine, double ownerGap = 0);

// A month sub-heading with a bar in the section's colour.
void monthHeading(Document &document, const QString &caption, const QColor &sectionColor);

// Chip colours (text, background) of a due row by days until due.
std::pair<QColor, QColor> dueChip(qint64 daysUntilDue, int dueSoonDays, const QColor &accent);

// The resolved, pending and total expense lines, right-aligned below an expense table.
void expenseTotals(Document &document, const ReportRenderContext &context, const ReportStyles &styles,
    const QString &resolved, const QString &pending, const QString &total);

// The address shown under the application name in report headers.
QString productSite();

} // namespace reports::pdf
