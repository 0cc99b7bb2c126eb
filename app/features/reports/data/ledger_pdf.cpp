/*
 * Lays out the rental ledger of each contract as a section of one PDF. renderLedgerPdf sets the
 * job's calendar, turns the input into LedgerContract records, then passes each record to one
 * LedgerPdf that draws into a shared Document, and the bytes come from a final render call. All
 * figures are computed in the data layer as integer minor units and become text only when a card,
 * table or field is filled. The calendar scope has to be in place before the records are built,
 * because they already hold formatted dates. An error from any contract ends the whole report, so
 * a caller gets either the complete PDF or the error.
 */
#include "features/reports/data/ledger_pdf.h"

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

const QColor &outstandingColor = PdfReportTheme::outstanding;
const QColor &expenseColor = PdfReportTheme::expense;
const QColor &netIncomeColor = PdfReportTheme::netIncome;
const QColor labelGrey(0x61, 0x61, 0x61);
// A paid rent row and a resolved expense share this pair, so a change to the theme's resolved
// colours shows in both tables.
const auto &paidChip = PdfReportTheme::resolvedChip;
// In each pair the first colour is for the text and the second goes with the cell, the order
// chip() relies on.
const std::pair overdueChip {QColor(0xEF, 0x6C, 0x00), QColor(0xFF, 0xF3, 0xE0)};
const std::pair todayChip {QColor(0x00, 0x79, 0x6B), QColor(0xE0, 0xF2, 0xF1)};
const std::pair dueSoonChip {QColor(0x68, 0x9F, 0x38), QColor(0xE8, 0xF5, 0xE9)};
const std::pair otherChip {QColor(0x19, 0x76, 0xD2), QColor(0xE3, 0xF2, 0xFD)};
const auto &pendingChip = PdfReportTheme::pendingChip;

// One labelled line of the contract summary, measured by fieldsHeight and drawn by paintFields.
struct Field {
    QString label;
    QString value;
};

// Draws contract sections into a Document it does not own. Context, input and document are held by
// reference and have to outlive this object. The object in turn has to outlive the callback that
// summary() hands to the document, since that callback captures this; renderLedgerPdf keeps it
// alive until render has returned.
class LedgerPdf {
public:
    LedgerPdf(const ReportRenderContext &context, const LedgerReportInput &input, const core::DateTime &now,
        Document &document)
        : m_context(context), m_input(input), m_now(now), m_doc(document), m_styles(reportStyles())
    {
    }

    // Entries and period count are worked out before the first drawing call, so a contract that
    // fails leaves neither a page break nor half a section in the document.
    lease::RentalResult<void> contract(const LedgerContract &data, bool first)
    {
        auto entries = pdfLedgerEntries(data, m_context, m_now);
        if (!entries)
            return std::unexpected(entries.error());
        // The entries serve here only as a fallback, for a contract without an agreement to build
        // a schedule from.
        auto count = ledgerPeriodCount(data, *entries, m_now);
        if (!count)
            return std::unexpected(count.error());
        // Breaking before each later contract rather than after each one keeps an empty page from
        // trailing the last section.
        if (!first)
            m_doc.pageBreak();
        header(data);
        heading("contractSummary", m_context.accentColor, m_styles.tableHeading);
        summary(data, *count);
        m_doc.space(12);
        heading("financialSummary", m_context.accentColor, m_styles.tableHeading);
        financial(data, *entries);
        m_doc.space(12);
        heading("paymentDetails", m_context.accentColor, m_styles.tableHeading);
        payments(*entries);
        m_doc.space(8);
        m_doc.conditionalBreak(80);
        heading("contractFinances", expenseColor, m_styles.sectionTitle);
        finances(data);
        m_doc.space(8);
        // The heading is dropped along with the table when there are no expenses. Contract
        // finances above have no such test, as their rows include the deposit summary even without
        // any entry.
        if (!data.resolvedExpenses.isEmpty() || !data.pendingExpenses.isEmpty()) {
            m_doc.conditionalBreak(80);
            heading("propertyExpenses", expenseColor, m_styles.sectionTitle);
            expenses(data);
        }
        return {};
    }

private:
    // Keys are plain Latin-1 literals. Those used here have to be among the keys captured for the
    // report, either the common ones or those in ledgerReportKeys.
    QString text(const char *key) const { return m_context.text(QString::fromLatin1(key)); }
    // Formats in the report's currency, so it suits only totals already restricted to that
    // currency; finance rows bring their own.
    QString money(qint64 minor) const
    {
        return PdfCurrencyUtil::formatCurrency(fromMinorUnits(minor), m_input.currency);
    }

    void heading(const char *key, const QColor &color, const Style &style)
    {
        m_doc.sectionHeader(text(key), color, style);
        m_doc.space(8);
    }

    void header(const LedgerContract &data)
    {
        const QString title = text("rentalLedger") + QStringLiteral(" - ") + text("contract")
            + QStringLiteral(" #") + QString::number(data.number);
        reportHeader(m_doc, m_context,
            {Line {title, Style {}.withSize(11).asBold().withColor(PdfReportTheme::grey), Align::right},
                Line {text("generatedOn") + QStringLiteral(": ") + Calendar::formatFullDate(m_now),
                    m_styles.grey, Align::right, 4}},
            12);
    }

    // Label and value side by side, the value wrapping in what the label leaves.
    double fieldsHeight(const QList<Field> &fields, double width) const
    {
        // This measurement has to mirror paintFields: the same label gap of 5, the same minimum
        // value width and the same 4 between rows. If one changes alone, the text no longer fits
        // the block reserved for it. With a width of 200 and a label 60 wide, the label takes 65
        // and the value wraps in 135.
        double height = 0;
        for (const Field &field : fields) {
            const double labelWidth = m_doc.textWidth(field.label, labelStyle()) + 5;
            height += std::max(m_doc.textHeight(field.label, labelStyle(), width),
                          m_doc.textHeight(field.value, m_styles.body, std::max(20.0, width - labelWidth)))
                + 4;
        }
        return height;
    }

    void paintFields(QPainter &painter, const QList<Field> &fields, QRectF area) const
    {
        double y = area.top();
        for (const Field &field : fields) {
            const double labelWidth = m_doc.textWidth(field.label, labelStyle()) + 5;
            // The floor of 20 keeps the wrapping width positive when a label takes up nearly the
            // whole column: a label of 190 in a width of 200 leaves 5, and 20 is used instead.
            const double valueWidth = std::max(20.0, area.width() - labelWidth);
            const double h = std::max(m_doc.textHeight(field.label, labelStyle(), area.width()),
                m_doc.textHeight(field.value, m_styles.body, valueWidth));
            m_doc.drawText(
                painter, QRectF(area.left(), y, labelWidth, h), field.label, labelStyle(), Align::left);
            m_doc.drawText(painter, QRectF(area.left() + labelWidth, y, valueWidth, h), field.value,
                m_styles.body, Align::left);
            // Advances by the taller of label and value, so a wrapped value pushes the next field
            // down instead of running into it.
            y += h + 4;
        }
    }

    Style labelStyle() const { return Style {}.withSize(10).withColor(labelGrey); }
    QString label(const char *key) const { return text(key) + QLatin1Char(':'); }

    void summary(const LedgerContract &data, const LedgerPeriodCount &count)
    {
        // A property missing from the export reads "N/A".
        QList<Field> left {
            {label("property"), data.hierarchyText.isEmpty() ? QStringLiteral("N/A") : data.hierarchyText}};
        // Owner, business name and phone lines are left out when there is nothing to show, unlike
        // the property line, which is printed in any case.
        if (!data.owners.isEmpty())
            left.append({label("owner"), data.ownerName()});
        left.append({label("tenant"), data.tenantName});
        if (data.tenant.businessName && !data.tenant.businessName->isEmpty())
            left.append({label("businessName"), *data.tenant.businessName});
        if (data.tenant.tenantPhone && !data.tenant.tenantPhone->isEmpty())
            left.append({label("phone"), *data.tenant.tenantPhone});
        const core::DateTime &start = data.contract.contractStartDate;
        const std::optional<core::DateTime> end = data.effectiveEnd();
        // The duration runs to the effective end, so a lease terminated early is measured up to
        // its termination, while the end date line below still gives the agreed date. With no end
        // at all the duration is 0 and the end date line repeats the start.
        const int months = end ? Calendar::calculateMonthsBetween(start, *end) : 0;
        QList<Field> right {{label("startDate"), Calendar::formatFullDate(start)},
            {label("endDate"), Calendar::formatFullDate(data.contract.contractEndDate.value_or(start))}};
        if (data.contract.contractEndedOn)
            right.append({label("terminatedOn"), Calendar::formatFullDate(*data.contract.contractEndedOn)});
        right.append(
            {label("contractDuration"), QString::number(months) + QLatin1Char(' ') + text("months")});
        // Reads, for example, "6 / 12" followed by the translated words: periods fully paid out of
        // the periods counted by ledgerPeriodCount.
        right.append({label("payments"),
            QStringLiteral("%1 / %2 ").arg(count.paid).arg(count.total) + text("rentalPeriodsCovered")});
        // The left column takes 60 percent and the right one the rest less a gap of 10. For a page
        // width of 500 that is 300 and 190, with the right column starting at 310.
        const double leftWidth = m_doc.width() * 0.6;
        const double rightWidth = m_doc.width() - leftWidth - 10;
        // Both columns share one block, so its height is that of the longer column.
        const double height = std::max(fieldsHeight(left, leftWidth), fieldsHeight(right, rightWidth));
        // The field lists and widths are captured by copy because they are locals of this method;
        // with reference captures, a callback run after the return would read destroyed lists.
        m_doc.custom(height, [=, this](QPainter &painter, const QRectF &area) {
            paintFields(painter, left, QRectF(area.left(), area.top(), leftWidth, area.height()));
            paintFields(
                painter, right, QRectF(area.right() - rightWidth, area.top(), rightWidth, area.height()));
        });
    }

    // Collected, deposit and expense figures come ready from ledgerContracts. Outstanding is
    // summed from the entries instead and takes in just the unpaid terms that are overdue or due
    // today, so it can be lower than the sum of the unpaid rows in the payment table.
    void financial(const LedgerContract &data, const QList<LedgerEntry> &entries)
    {
        // Net income is the first row's two income cards less the landlord's expenses.
        m_doc.cards({{m_context.accentColor, text("totalCollected"), money(data.totalCollectedMinor)},
                        {m_context.accentColor, text("feesFromDeposit"), money(data.depositFeeIncomeMinor)},
                        {outstandingColor, text("outstanding"), money(outstandingMinor(entries))}},
            8, m_styles.label, m_styles.cardAmount);
        m_doc.space(8);
        m_doc.cards({{expenseColor, text("landlordExpenses"), money(data.landlordExpenseMinor)},
                        {netIncomeColor, text("netIncome"), money(data.netIncomeMinor)}},
            8, m_styles.label, m_styles.cardAmount);
    }

    // Starts a table with the common header look. Widths and headings are matched by position, so
    // both lists need the same length and order.
    Table table(const QList<double> &widths, const QStringList &headings) const
    {
        Table table;
        for (const double width : widths)
            table.columns.append({0, width});
        for (const QString &title : headings)
            table.header.append({title, m_styles.tableHeading, Align::center});
        table.headerBackground = PdfReportTheme::tint(m_context.accentColor);
        return table;
    }

    Cell chip(const QString &label, const std::pair<QColor, QColor> &colours) const
    {
        return {label, m_styles.chip.withColor(colours.first), Align::center, colours.second};
    }

    // Matches on the translated status text, not on the entry's kind, so the texts have to come
    // from the same context that filled the entries. If two keys share a translation, the earlier
    // test wins. Partial payments, fees and upcoming terms match none of the tests and get the
    // last pair.
    std::pair<QColor, QColor> statusChip(const QString &status) const
    {
        if (status == text("paid"))
            return paidChip;
        if (status == text("overdueSingular") || status == text("overdue"))
            return overdueChip;
        // pdfLedgerEntries writes the "today" text for a term due today, while kindText gives
        // "dueToday"; both are accepted.
        if (status == text("today") || status == text("dueToday"))
            return todayChip;
        if (status == text("dueSoon"))
            return dueSoonChip;
        return otherChip;
    }

    void payments(const QList<LedgerEntry> &entries)
    {
        Table t = table({0.7, 2.0, 2.0, 2.5, 1.5},
            {text("no"), text("dueDate"), text("actualPaidDate"), text("amountPeriod"), text("status")});
        // A paid row shows what was received and any other row its amount. Receipts carry the same
        // figure in both fields, so a partial payment or a fee also shows the money received,
        // while an unpaid term shows what is owed.
        const auto shownOf = [this](const LedgerEntry &entry) {
            return entry.status == text("paid") ? entry.paidAmountMinor.value_or(0) : entry.amountMinor;
        };
        // The column is given every amount before the first one is turned into text, which is why
        // the entries are walked twice.
        MoneyColumn amounts(m_input.currency);
        for (const LedgerEntry &entry : entries)
            amounts.addMinor(shownOf(entry));
        // Numbers follow the order of the entries: receipts by paid date first, then the unpaid
        // terms. They are row numbers, not period numbers.
        int number = 0;
        for (const LedgerEntry &entry : entries) {
            const qint64 shown = shownOf(entry);
            t.rows.append({{QString::number(++number), m_styles.body, Align::center},
                {Calendar::formatFullDate(entry.dueDate), m_styles.body, Align::center},
                {entry.paidDate ? Calendar::formatFullDate(*entry.paidDate) : QStringLiteral("-"),
                    m_styles.body, Align::center},
                {amounts.minorText(shown), m_styles.body, Align::center},
                chip(entry.status, statusChip(entry.status))});
        }
        m_doc.table(t);
    }

    void finances(const LedgerContract &data)
    {
        Table t = table({1.2, 1.6, 1.2, 1.7, 3.0},
            {text("date"), text("description"), text("amount"), text("fundingSource"), text("details")});
        // table() centres its headings; these are moved left to stand over the left-aligned cells.
        for (Cell &cell : t.header)
            cell.align = Align::left;
        MoneyColumn amounts(m_input.currency);
        for (const ContractFinanceReportRow &row : data.financeRows)
            amounts.addMinor(row.amountMinor);
        for (const ContractFinanceReportRow &row : data.financeRows) {
            // The amount is printed with the row's own currency, not the report's, because a row
            // carries its currency with it.
            t.rows.append(
                {{row.date, m_styles.body, Align::left}, {row.description, m_styles.body, Align::left},
                    {amounts.text(fromMinorUnits(row.amountMinor), row.currency), m_styles.body, Align::left},
                    {row.funding, m_styles.body, Align::left}, {row.notes, m_styles.body, Align::left}});
        }
        m_doc.table(t);
    }

    void expenses(const LedgerContract &data)
    {
        Table t = table(
            {2.5, 1.5, 2.0, 1.5}, {text("description"), text("price"), text("resolvedDate"), text("status")});
        // The prices and the totals below them read as one column.
        MoneyColumn amounts(m_input.currency);
        // An expense without an amount is measured as 0 here but printed as a dash below.
        for (const QList<properties::PropertyLog> *logs : {&data.resolvedExpenses, &data.pendingExpenses}) {
            for (const properties::PropertyLog &log : *logs)
                amounts.addMinor(toMinorUnits(log.amount.value_or(0)));
        }
        for (const qint64 figure : {data.resolvedTotalMinor, data.pendingTotalMinor})
            amounts.addMinor(figure);
        // Adds one expense row. The chip depends on resolvedAt, the same test by which
        // ledgerContracts splits the two lists, so a row's status agrees with the total it is
        // counted in.
        const auto add = [&](const properties::PropertyLog &log) {
            t.rows.append({{log.title, m_styles.body, Align::left},
                {log.amount ? amounts.minorText(toMinorUnits(*log.amount)) : QStringLiteral("-"),
                    m_styles.body, Align::right},
                {log.resolvedAt ? Calendar::formatFullDate(*log.resolvedAt) : QStringLiteral("-"),
                    m_styles.body, Align::center},
                log.resolvedAt ? chip(text("resolved"), paidChip) : chip(text("pending"), pendingChip)});
        };
        // Resolved expenses come first as a group, then the pending ones, each in the order of its
        // list.
        for (const properties::PropertyLog &log : data.resolvedExpenses)
            add(log);
        for (const properties::PropertyLog &log : data.pendingExpenses)
            add(log);
        m_doc.table(t);
        // The grand total is added in minor units before formatting, so no rounding can separate
        // it from its parts: 15000 resolved and 2500 pending give 17500, that is 175.00.
        expenseTotals(m_doc, m_context, m_styles, amounts.minorText(data.resolvedTotalMinor),
            amounts.minorText(data.pendingTotalMinor),
            amounts.minorText(data.resolvedTotalMinor + data.pendingTotalMinor));
    }

    const ReportRenderContext &m_context;
    const LedgerReportInput &m_input;
    core::DateTime m_now;
    Document &m_doc;
    ReportStyles m_styles;
};

} // namespace

const QStringList &ledgerReportKeys()
{
    // Built once on first use and kept for the life of the program, so the returned reference
    // stays valid. Initialisation of a local static is thread-safe, which matters as reports may
    // be rendered on a worker.
    static const QStringList keys {"actualPaidDate", "amountPeriod", "businessName", "contract",
        "contractDuration", "contractFinances", "contractSummary", "currency", "depositDeducted",
        "depositHeld", "depositReceived", "depositRefunded", "depositRequired", "details", "endDate",
        "feeUnpaid", "feeWaived", "fromSecurityDeposit", "fundingSource", "incomeAndExpenses", "landlordPaid",
        "month", "months", "no", "noTenant", "notSet", "outstanding", "overdue", "paid", "partiallyPaid",
        "paymentDetails", "payments", "pendingExpenses", "phone", "proRatedCost", "rentalLateFee",
        "rentalLedger", "rentalPeriod", "rentalPeriodsCovered", "resolvedDate", "resolvedExpenses",
        "startDate", "summary", "tenantLandlordAgreed", "tenantPaidDirectly", "today", "total",
        "totalCollected", "totalRevenue", "unrecordedFunding"};
    return keys;
}

lease::RentalResult<QByteArray> renderLedgerPdf(const LedgerReportJob &job)
{
    // One calendar and locale for every figure and date of the report, on whatever thread renders it.
    const ReportCalendarScope scope(job.context);
    const ReportRenderContext &context = job.context;
    const LedgerReportInput &input = job.input;
    const core::DateTime &now = job.now;
    auto contracts = ledgerContracts(input, context, now);
    if (!contracts)
        return std::unexpected(contracts.error());
    // Declared before the document that is built on it, so it is destroyed after it.
    const FontSet fonts(context.fontBytes);
    Document document(fonts, context.text(QStringLiteral("page")));
    QStringList subjects;
    // The document's subject names every contract as number and tenant, joined by semicolons.
    for (const LedgerContract &data : *contracts)
        subjects.append(context.text(QStringLiteral("contract")) + QStringLiteral(" #")
            + QString::number(data.number) + QStringLiteral(" - ") + data.tenantName);
    setReportMetadata(
        document, context, context.text(QStringLiteral("rentalLedger")), subjects.join(QStringLiteral("; ")));
    LedgerPdf pdf(context, input, now, document);
    bool first = true;
    // With no contracts the loop is skipped and the document is rendered without a section.
    for (const LedgerContract &data : *contracts) {
        if (auto done = pdf.contract(data, first); !done)
            return std::unexpected(done.error());
        first = false;
    }
    return document.render();
}

QFuture<lease::RentalResult<QByteArray>> generateLedgerPdf(LedgerReportJob job)
{
    // The job is moved into the worker and the lambda captures nothing, so the caller need not
    // keep anything alive while the report is made.
    return runReportWorker(std::move(job), [](const LedgerReportJob &copy) { return renderLedgerPdf(copy); });
}

} // namespace reports
