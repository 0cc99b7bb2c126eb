/*
 * Renders a period report job as PDF bytes. renderPeriodReportPdf puts the job's calendar in
 * force, builds the model from the indexed input and hands it to PeriodPdf, which lays it out in a
 * Document that is then rendered; generatePeriodReportPdf sends the same work to the report
 * worker. PeriodPdf writes to the document as it goes, so the order of its calls is the order on
 * the page. Collected rents, dues and expenses share one path: rows are grouped, and each group
 * gets a heading, a table per month and its totals. Sums are kept in integer minor units and
 * become text when a cell or card is filled.
 */
#include "features/reports/data/period_report_pdf.h"

#include "core/ethiopian_calendar_service.h"
#include "features/reports/data/pdf_currency_util.h"
#include "features/reports/data/pdf_report_parts.h"
#include "features/reports/data/report_financials.h"
#include "features/reports/data/report_worker.h"

#include <QPainter>

namespace reports {

namespace {

using namespace pdf;
using Calendar = core::EthiopianCalendarService;

// These colours are picked here; the other accents come from PdfReportTheme or from the context,
// whose accent colour the job decides.
const QColor dueSoonColor(0x68, 0x9F, 0x38);
const QColor upcomingColor(0x34, 0x98, 0xDB);
const QColor pendingCardColor(0x67, 0x3A, 0xB7);
const QColor footerBackground = QColor::fromRgbF(0.97f, 0.98f, 0.98f);

// Lays out one report and keeps references to the job, the model and the document, so these three
// have to outlive it.
class PeriodPdf {
public:
    PeriodPdf(const PeriodReportJob &job, const PeriodReportModel &model, Document &document)
        : m_job(job), m_context(job.context), m_model(model), m_doc(document), m_labels {job.context},
          m_styles(reportStyles())
    {
    }

    // The financial summary is printed even when every figure is zero. Each later part goes
    // through section, which drops its heading together with its body when the condition is false,
    // so an empty list leaves no trace on the page.
    void build()
    {
        header();
        m_doc.sectionHeader(text("financialSummary"), m_context.accentColor, m_styles.sectionTitle);
        m_doc.space(8);
        summary();
        section(!m_model.collected.isEmpty(), "collectedPayments", m_context.accentColor,
            [this] { collected(); });
        section(!m_model.outstanding.isEmpty(), "outstandingPayments", PdfReportTheme::outstanding,
            [this] { due(m_model.outstanding, PdfReportTheme::outstanding); });
        section(!m_model.dueSoon.isEmpty(), "dueSoon", dueSoonColor,
            [this] { due(m_model.dueSoon, dueSoonColor); });
        section(!m_model.upcoming.isEmpty(), "upcomingSingular", upcomingColor,
            [this] { due(m_model.upcoming, upcomingColor); });
        // The note belongs to the body and so stands between the section heading and the first
        // group; the rows themselves take the same layout as the other dues.
        section(!m_model.owedUnderEndedLeases.isEmpty(), "owedUnderEndedLeases", PdfReportTheme::outstanding,
            [this] {
                m_doc.space(6);
                m_doc.text(text("owedUnderEndedLeasesNote"), m_styles.grey);
                due(m_model.owedUnderEndedLeases, PdfReportTheme::outstanding);
            });
        section(
            !m_model.expenses.isEmpty(), "propertyExpenses", PdfReportTheme::expense, [this] { expenses(); });
        // The idle units take the place of the lists: this part appears when the model reports no
        // activity, whatever the reason for that.
        section(!m_model.hasActivity, "properties", m_context.accentColor, [this] { idle(); });
    }

private:
    QString text(const char *key) const { return m_context.text(QString::fromLatin1(key)); }
    QString money(qint64 minor) const
    {
        return PdfCurrencyUtil::formatCurrency(fromMinorUnits(minor), m_job.currencyCode);
    }
    // The amounts of a group's months and its total, read as one column.
    template<class Row>
    MoneyColumn column(const RowGroup<Row> &group) const
    {
        // The whole group is added before the column is handed out, because the callers take the
        // text of single cells from it afterwards.
        MoneyColumn amounts(m_job.currencyCode);
        addGroupToColumn(group, amounts);
        return amounts;
    }

    void header()
    {
        // The same date yields a month or a year caption depending on the job, and the title and
        // the metadata have to branch alike or the file's properties would disagree with its first
        // page.
        const core::DateTime &date = m_job.input.periodDate;
        const QString title = m_job.input.monthly
            ? text("monthlyReport") + QStringLiteral(" - ") + Calendar::formatMonthYear(date)
            : text("yearlyReport") + QStringLiteral(" - ") + Calendar::formatYear(date);
        setReportMetadata(m_doc, m_context, title,
            text("financialSummary") + QStringLiteral(" - ")
                + (m_job.input.monthly ? Calendar::formatMonthYear(date) : Calendar::formatYear(date)));
        reportHeader(m_doc, m_context,
            {Line {title, Style {}.withSize(14).asBold().withColor(PdfReportTheme::grey), Align::right},
                Line {text("generatedOn") + QStringLiteral(": ")
                        + Calendar::formatFullDate(Calendar::clock().now()),
                    m_styles.grey, Align::right, 4}});
    }

    void summary()
    {
        // The figures are taken from the model as they are. Nothing is added up here, so a change
        // to a total belongs in the model and not in the cards.
        m_doc.cards(
            {{m_context.accentColor, text("totalCollectedRent"), money(m_model.totalCollectedMinor)},
                {PdfReportTheme::expense, text("totalResolvedExpenses"), money(m_model.totalResolvedMinor)},
                {pendingCardColor, text("totalPendingExpenses"), money(m_model.totalPendingMinor)}},
            10, m_styles.label, m_styles.cardAmount);
        m_doc.space(10);
        m_doc.cards(
            {{PdfReportTheme::outstanding, text("totalOutstanding"), money(m_model.totalOutstandingMinor)},
                {PdfReportTheme::netIncome, text("netIncome"), money(m_model.netIncomeMinor)}},
            10, m_styles.label, m_styles.cardAmount);
        m_doc.space(10);
    }

    // Prints a titled part if it has something to show. The body runs at once, inside this call,
    // so it may capture local state by reference.
    void section(bool shown, const char *titleKey, const QColor &color, const std::function<void()> &body)
    {
        if (!shown)
            return;
        m_doc.space(12);
        // The possible page break comes before the heading, so that the heading moves to the new
        // page together with the start of its body.
        m_doc.conditionalBreak(120);
        m_doc.sectionHeader(text(titleKey), color, m_styles.sectionTitle);
        body();
    }

    template<class Row>
    void heading(const RowGroup<Row> &group, double ownerGap, bool spaceBefore = true)
    {
        if (spaceBefore)
            m_doc.space(12);
        // The owner is named once per root, at its first group, and is read from that group's
        // first row. A group without rows or a row without an owner name leaves the line out.
        std::optional<QString> owner;
        if (group.firstOfRoot && !group.rows.isEmpty() && group.rows.front().ownerName)
            owner = text("owner") + QStringLiteral(": ") + *group.rows.front().ownerName;
        groupHeading(m_doc, m_context, group.heading, group.firstOfRoot, owner, ownerGap);
    }

    // Makes a table with its heading row and no body; the callers append the rows. Columns,
    // headings and the cells of each row are matched by position, so a new column has to be added
    // in all three places.
    Table table(
        const QList<Column> &columns, const QStringList &headings, Table::Lines lines, double lineWidth) const
    {
        Table table;
        table.columns = columns;
        for (const QString &title : headings)
            table.header.append({title, m_styles.tableHeading, Align::center});
        table.headerBackground = PdfReportTheme::tint(m_context.accentColor);
        table.lines = lines;
        table.lineWidth = lineWidth;
        return table;
    }

    // The first colour of the pair is for the text and the second for the background behind it.
    Cell chip(const QString &label, const std::pair<QColor, QColor> &colours) const
    {
        return {label, m_styles.chip.withColor(colours.first), Align::center, colours.second};
    }

    // Writes one line in a box, with the label as its left part and the amount in bold as its
    // right part.
    void groupFooter(const QString &label, const QString &amount)
    {
        Box box;
        box.rightAlignedWidth = 280;
        box.background = footerBackground;
        box.radius = 8;
        box.padLeft = box.padRight = box.padTop = box.padBottom = 8;
        m_doc.space(6);
        Line line {label, m_styles.body};
        line.right = amount;
        line.rightStyle = m_styles.body.asBold();
        m_doc.lines({line}, box);
        m_doc.space(10);
    }

    // The hierarchy of a row decides its group and the date given by dateOf decides its month. The
    // captions follow the calendar in force on this thread, so a row near a month's end can fall
    // under different months in the two calendars.
    template<class Row>
    QList<RowGroup<Row>> groups(const QList<Row> &rows,
        const std::function<core::DateTime(const Row &)> &dateOf, MonthOrder order, bool descending) const
    {
        return groupRows<Row>(
            rows, m_labels, [](const Row &row) -> const Hierarchy & { return row.hierarchy; }, dateOf,
            [](const core::DateTime &date) { return Calendar::formatMonthYear(date); }, order, descending);
    }

    void collected()
    {
        const auto all = groups<CollectedRow>(
            m_model.collected, [](const CollectedRow &row) { return row.paymentDate; },
            MonthOrder::chronological, false);
        for (const auto &group : all) {
            heading(group, 2);
            // One column formats the cells of all the months and the footer, so the amounts of a
            // group are written alike from its first table to its total.
            const MoneyColumn amounts = column(group);
            qint64 total = 0;
            for (const auto &month : group.months) {
                // Asked before each month heading, for the same reason as in section: a month's
                // caption should not be parted from the table it announces.
                m_doc.conditionalBreak(85);
                monthHeading(m_doc, month.caption, m_context.accentColor);
                Table t = table({{90, 0}, {0, 2.5}, {0, 2.0}, {85, 0}},
                    {text("date"), text("tenant"), text("unit"), text("amount")}, Table::Lines::betweenRows,
                    0.5);
                for (const CollectedRow &row : month.rows) {
                    t.rows.append({{Calendar::formatFullDate(row.paymentDate), m_styles.body, Align::center},
                        {tenantFullName(row.tenant), m_styles.body, Align::center},
                        {m_labels.formatLeafOnly(row.hierarchy), m_styles.body, Align::center},
                        {amounts.minorText(row.amountMinor), m_styles.body, Align::right}});
                    // The total runs on over all the months of the group. Rows of 150000 and 25050
                    // minor units in two months give a footer of 175050.
                    total += row.amountMinor;
                }
                m_doc.table(t);
            }
            groupFooter(text("totalCollectedRent"), amounts.minorText(total));
        }
    }

    // Serves four sections: outstanding, due soon, upcoming and owed under ended leases. The
    // colour given marks the month headings, while the chip of a row is coloured from its own days
    // until due and the context's threshold.
    void due(const QList<DueRow> &rows, const QColor &color)
    {
        const auto all = groups<DueRow>(
            rows, [](const DueRow &row) { return row.dueDate; }, MonthOrder::chronological, false);
        for (const auto &group : all) {
            heading(group, 0);
            const MoneyColumn amounts = column(group);
            qint64 total = 0;
            for (const auto &month : group.months) {
                m_doc.conditionalBreak(85);
                monthHeading(m_doc, month.caption, color);
                Table t = table({{0, 2.3}, {0, 2.3}, {0, 2.0}, {0, 1.5}, {0, 1.5}},
                    {text("unit"), text("tenant"), text("dueDate"), text("amount"), text("status")},
                    Table::Lines::grid, 1);
                for (const DueRow &row : month.rows) {
                    t.rows.append({{m_labels.formatLeafOnly(row.hierarchy), m_styles.body, Align::left},
                        {tenantFullName(row.tenant), m_styles.body, Align::left},
                        {Calendar::formatFullDate(row.dueDate), m_styles.body, Align::center},
                        {amounts.minorText(row.amountMinor), m_styles.body, Align::right},
                        chip(row.statusText,
                            dueChip(row.daysUntilDue, m_context.dueSoonDays, m_context.accentColor))});
                    total += row.amountMinor;
                }
                m_doc.table(t);
            }
            groupFooter(text("amount"), amounts.minorText(total));
        }
    }

    void expenses()
    {
        // A resolved expense is filed under the day it was resolved and a pending one under the
        // day it was logged. One logged in March and resolved in May stands under May; were it
        // still pending, it would stand under March with a dash as its date.
        const auto all = groups<ExpenseRow>(
            m_model.expenses,
            [](const ExpenseRow &row) { return row.resolvedDate ? *row.resolvedDate : row.log.createdAt; },
            MonthOrder::firstSeen, true);
        const auto &resolvedChip = PdfReportTheme::resolvedChip;
        const auto &pendingChip = PdfReportTheme::pendingChip;
        for (const auto &group : all) {
            heading(group, 0);
            // A first pass over the group finds both subtotals before any table is drawn, because
            // the money column needs them before it gives out text.
            qint64 resolved = 0;
            qint64 pending = 0;
            for (const auto &month : group.months) {
                // The condition picks the sum to add to, so each row counts in exactly one of
                // them: rows of 30000 resolved and 12000 pending end as those two subtotals and a
                // grand total of 42000.
                for (const ExpenseRow &row : month.rows)
                    (row.resolvedDate ? resolved : pending) += row.amountMinor;
            }
            // The column holds the rows and the group's total already; the two subtotals are added
            // because the closing lines print them with the same formatting.
            MoneyColumn amounts = column(group);
            for (const qint64 figure : {resolved, pending})
                amounts.addMinor(figure);
            for (const auto &month : group.months) {
                m_doc.conditionalBreak(85);
                monthHeading(m_doc, month.caption, PdfReportTheme::expense);
                Table t = table({{0, 2.4}, {0, 3.6}, {0, 2.0}, {0, 1.5}, {0, 1.5}},
                    {text("property"), text("description"), text("date"), text("price"), text("status")},
                    Table::Lines::grid, 1);
                for (const ExpenseRow &row : month.rows) {
                    t.rows.append({{m_labels.formatLeafOnly(row.hierarchy), m_styles.body, Align::left},
                        {row.log.title, m_styles.body, Align::left},
                        {row.resolvedDate ? Calendar::formatFullDate(*row.resolvedDate) : QStringLiteral("-"),
                            m_styles.body, Align::center},
                        {amounts.minorText(row.amountMinor), m_styles.body, Align::right},
                        chip(row.statusText, row.resolvedDate ? resolvedChip : pendingChip)});
                }
                m_doc.table(t);
            }
            expenseTotals(m_doc, m_context, m_styles, amounts.minorText(resolved), amounts.minorText(pending),
                amounts.minorText(resolved + pending));
            m_doc.space(10);
        }
    }

    void idle()
    {
        // Without any property there is no unit to list, so a symbol and a message are drawn in
        // place of tables.
        if (m_job.input.properties.isEmpty()) {
            const QString message = text("noActivityForThisPeriod");
            // Measured from the top of the area, the symbol has the band from 50 to 100 and the
            // message the one from 110 to 140, both inside the 200 reserved.
            m_doc.custom(200, [this, message](QPainter &painter, const QRectF &area) {
                const Style icon = Style {}.withSize(40).withColor(PdfReportTheme::grey);
                m_doc.drawText(painter, QRectF(area.left(), area.top() + 50, area.width(), 50),
                    QStringLiteral("∅"), icon, Align::center);
                m_doc.drawText(painter, QRectF(area.left(), area.top() + 110, area.width(), 30), message,
                    Style {}.withSize(14).withColor(PdfReportTheme::grey), Align::center);
            });
            return;
        }
        const PropertyIndex properties(m_job.input.properties);
        // Idle units have neither a date nor an amount to show, so both columns share this one
        // dash.
        const Cell none {QStringLiteral("-"), m_styles.body, Align::center};
        for (const auto &group : idleUnits(m_job.input, properties, m_labels)) {
            m_doc.space(10);
            std::optional<QString> owner;
            if (group.firstOfRoot && !group.rows.isEmpty()) {
                // The owner is looked up through the property index, starting from the unit
                // itself, which is the last entry of the chain. The chain must not be empty here.
                if (const auto name
                    = properties.primaryOwnerName(group.rows.front().hierarchy.back().propertyId))
                    owner = text("owner") + QStringLiteral(": ") + *name;
            }
            groupHeading(m_doc, m_context, group.heading, group.firstOfRoot, owner);
            Table t = table({{0, 2.3}, {0, 2.3}, {0, 2.0}, {0, 1.5}, {0, 1.5}},
                {text("unit"), text("tenant"), text("date"), text("amount"), text("status")},
                Table::Lines::grid, 1);
            for (const IdleUnit &unit : group.rows) {
                t.rows.append({{m_labels.formatLeafOnly(unit.hierarchy), m_styles.body, Align::center},
                    {unit.tenantName, m_styles.body, Align::center}, none, none,
                    chip(QStringLiteral("-"), {PdfReportTheme::grey, PdfReportTheme::monthHeading})});
            }
            m_doc.table(t);
            Box box;
            box.background = PdfReportTheme::evenRow;
            box.border = QColor(0xE5, 0xE7, 0xEB);
            box.borderWidth = 0.9;
            box.radius = 8;
            box.padLeft = box.padRight = box.padTop = box.padBottom = 12;
            m_doc.space(6);
            m_doc.lines({Line {text("noActivityForThisPeriod"),
                            Style {}.withSize(12).asBold().withColor(PdfReportTheme::grey), Align::center}},
                box);
            m_doc.space(8);
        }
    }

    // Borrowed from the caller, apart from the labels and styles below, which belong to this
    // object.
    const PeriodReportJob &m_job;
    const ReportRenderContext &m_context;
    const PeriodReportModel &m_model;
    Document &m_doc;
    HierarchyLabels m_labels;
    ReportStyles m_styles;
};

} // namespace

// A failed model or a cancelled render comes back as an error, so bytes are returned only for a
// document that was finished.
lease::RentalResult<QByteArray> renderPeriodReportPdf(const PeriodReportJob &job)
{
    // One calendar and locale for every figure and date of the report, on whatever thread renders it.
    const ReportCalendarScope scope(job.context);
    // Built once from the input and passed to the model.
    const ReportDataIndex index(job.input.agreements, job.input.payments, job.input.logs);
    auto model = buildPeriodReport(job.input, job.context, index);
    if (!model)
        return std::unexpected(model.error());
    // Asked before the fonts are loaded and the pages laid out, so that a job cancelled while its
    // model was built spends nothing on them.
    if (job.progress && job.progress->cancelled())
        return std::unexpected(renderCancelled());
    // Declared before the document that takes it, and therefore destroyed after it.
    const FontSet fonts(job.context.fontBytes);
    Document document(fonts, job.context.text(QStringLiteral("page")));
    // A job without progress passes a null pointer here. It is set before the layout begins.
    document.setProgress(job.progress.get());
    PeriodPdf(job, *model, document).build();
    QByteArray bytes = document.render();
    // A cancel that arrives during the rendering wins over the bytes: they are dropped and the
    // caller gets the cancelled error.
    if (job.progress && job.progress->cancelled())
        return std::unexpected(renderCancelled());
    return bytes;
}

// The job is taken by value and moved to the worker, so the work doesn't depend on anything the
// caller keeps or changes afterwards.
QFuture<lease::RentalResult<QByteArray>> generatePeriodReportPdf(PeriodReportJob job)
{
    return runReportWorker(
        std::move(job), [](const PeriodReportJob &copy) { return renderPeriodReportPdf(copy); });
}

} // namespace reports
