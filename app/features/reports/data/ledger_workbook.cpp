/*
 * Builds the ledger export in memory as one xlsx workbook and hands back its bytes or an error.
 * ledgerContracts() derives the contracts, then LedgerWorkbook takes them one at a time in list
 * order and spreads their data over four sheets. A row counter per sheet carries the next free row
 * from one contract to the next, so contract() has to be called in print order and finish() last.
 * Styles holds the cell formats and needs the currency before money is written. The asynchronous
 * entry point runs the same rendering on a worker.
 */
#include "features/reports/data/ledger_workbook.h"

#include "core/ethiopian_calendar_service.h"
#include "features/reports/data/pdf_currency_util.h"
#include "features/reports/data/report_financials.h"
#include "features/reports/data/report_worker.h"
#include "features/reports/data/xlsx_book.h"

namespace reports {

namespace {

using Calendar = core::EthiopianCalendarService;
using Sheet = XlsxBook::Sheet;

constexpr quint32 blue = 0x1F4E79;
constexpr quint32 white = 0xFFFFFF;

XlsxStyle bordered()
{
    XlsxStyle style;
    style.border = 1;
    style.borderColor = 0x9E9E9E;
    return style;
}

// The constructor sets the formats that do not depend on a currency. setCurrency() fills money,
// moneyBold, moneyPrefix and moneySuffix, so it has to run before a money cell is written or
// amount() is used. label starts from a plain style and has no border.
struct Styles {
    XlsxStyle header;
    XlsxStyle titleLeft;
    XlsxStyle titleCenter;
    XlsxStyle table;
    XlsxStyle tableBold;
    XlsxStyle label;

    Styles()
    {
        header = bordered();
        header.bold = true;
        header.fontColor = white;
        header.fill = blue;
        header.align = XlsxStyle::HAlign::center;
        header.vcenter = true;
        titleLeft = bordered();
        titleLeft.size = 14;
        titleLeft.bold = true;
        titleLeft.fontColor = white;
        titleLeft.fill = blue;
        titleLeft.align = XlsxStyle::HAlign::left;
        titleCenter = titleLeft;
        titleCenter.align = XlsxStyle::HAlign::center;
        // Data cells are dark text on white; only headers and titles are filled.
        table = bordered();
        // These are copies, so a change made to table below this point would not reach tableBold
        // or day.
        tableBold = table;
        tableBold.bold = true;
        label.bold = true;
        day = table;
        day.align = XlsxStyle::HAlign::center;
        day.numberFormat = QStringLiteral("mmm d, yyyy");
    }

    // The symbol follows the amount for ETB and precedes it for other codes. moneyIn() makes the
    // same test, and the two have to agree or the rent column would place the symbol differently
    // from the other money cells. ETB gives an empty prefix and the suffix " Br"; USD gives a
    // quoted $ and a space as prefix and an empty suffix.
    void setCurrency(const QString &currencyCode)
    {
        // The symbol ends up between double quotes in a number format, where a quote of its own
        // would close the literal early.
        const QString symbol = PdfCurrencyUtil::currencySymbol(currencyCode).remove(QLatin1Char('"'));
        const bool after = currencyCode == QLatin1String("ETB");
        moneyPrefix = after ? QString() : QLatin1Char('"') + symbol + QStringLiteral("\" ");
        moneySuffix = after ? QLatin1Char(' ') + symbol : QString();
        money = moneyIn(currencyCode);
        moneyBold = money;
        moneyBold.bold = true;
    }

    // The table style, right-aligned, grouped with two decimals and the currency's symbol.
    XlsxStyle moneyIn(const QString &currencyCode) const
    {
        const QString symbol = PdfCurrencyUtil::currencySymbol(currencyCode).remove(QLatin1Char('"'));
        XlsxStyle style = table;
        style.align = XlsxStyle::HAlign::right;
        // The quotes keep the symbol's letters from being read as format codes. An ETB cell
        // holding 12500 reads 12,500.00 Br, a USD cell $ 12,500.00.
        style.numberFormat = currencyCode == QLatin1String("ETB")
            ? QStringLiteral("#,##0.00\" %1\"").arg(symbol)
            : QStringLiteral("\"%1\" #,##0.00").arg(symbol);
        return style;
    }

    XlsxStyle day;
    XlsxStyle money;
    XlsxStyle moneyBold;
    QString moneyPrefix;
    QString moneySuffix;

    // The table style, centred, showing the months a rent amount pays.
    XlsxStyle amount(int months, const ReportRenderContext &context) const
    {
        XlsxStyle style = table;
        style.align = XlsxStyle::HAlign::center;
        // The months go into the number format, not into the value, so the cell stays a number.
        // With English texts, three months in ETB give #,##0.00" Br / 3 months" and 12500 reads
        // 12,500.00 Br / 3 months.
        style.numberFormat = moneyPrefix + QStringLiteral("#,##0.00");
        QString literal = moneySuffix;
        if (months > 0) {
            const QString unit
                = context.text(months == 1 ? QStringLiteral("month") : QStringLiteral("months"));
            literal += QStringLiteral(" / %1 ").arg(months) + unit;
        }
        // A translated unit could contain a quote, which would break the literal. For a row of 0
        // months in USD the literal is empty, and no pair of quotes is appended.
        literal.remove(QLatin1Char('"'));
        if (!literal.isEmpty())
            style.numberFormat += QLatin1Char('"') + literal + QLatin1Char('"');
        return style;
    }
};

// Empty cells still carry the style, which gives the row unbroken borders and fill. Callers write
// their values over these cells afterwards, so the fill has to come first. Both end columns are
// included.
void fillRow(Sheet &sheet, int row, int first, int last, const XlsxStyle &style)
{
    for (int col = first; col <= last; ++col)
        sheet.text(row, col, QString(), &style);
}

// The position in the list is the column index; a negative value leaves that column's width unset.
void widths(Sheet &sheet, const QList<double> &values)
{
    for (qsizetype col = 0; col < values.size(); ++col) {
        if (values[col] >= 0)
            sheet.columnWidth(int(col), values[col]);
    }
}

class LedgerWorkbook {
public:
    LedgerWorkbook(const ReportRenderContext &context, const core::DateTime &now, const QString &currency)
        : m_context(context), m_now(now)
    {
        m_styles.setCurrency(currency);
        // These pointers are used for as long as the object lives, so XlsxBook has to keep earlier
        // sheets in place while later ones are added.
        m_summary = &m_book.sheet(text("summary"));
        m_income = &m_book.sheet(text("incomeAndExpenses"));
        m_pending = &m_book.sheet(text("pendingExpenses"));
        m_finances = &m_book.sheet(text("contractFinances"));
        m_summary->activate();
        widths(*m_summary, {30, 40});
        // Column 4 is the narrow gap between the payment table in columns 0 to 3 and the resolved
        // expenses in columns 5 to 7.
        widths(*m_income, {22, 22, 32, 15, 3, 40, 15, 22});
        widths(*m_pending, {40, 25, 40, 15, 15});
        widths(*m_finances, {30, 22, 32, 18, 12, 30, 60, 22});
        // The headings take row 0, which is why m_pendingRow and m_financeRow start at 1. Their
        // order has to match the column numbers written in contract().
        const QStringList pending {
            text("property"), text("tenant"), text("description"), text("price"), text("status")};
        for (qsizetype col = 0; col < pending.size(); ++col)
            m_pending->text(0, int(col), pending[col], &m_styles.header);
        m_pending->rowHeight(0, 20);
        const QStringList finances {text("contract"), text("date"), text("description"), text("amount"),
            text("currency"), text("fundingSource"), text("details"), text("rentalPeriod")};
        for (qsizetype col = 0; col < finances.size(); ++col)
            m_finances->text(0, int(col), finances[col], &m_styles.header);
        m_finances->rowHeight(0, 20);
        m_summary->printSetup(false, 0);
        m_income->printSetup(true, 0);
        m_pending->printSetup(true);
        m_finances->printSetup(true);
    }

    lease::RentalResult<void> contract(const LedgerContract &data)
    {
        // Fetched before the first cell is written, so a failure leaves nothing of this contract
        // in the book; contracts added earlier stay in it.
        auto entries = sheetLedgerEntries(data, m_context, m_now);
        if (!entries)
            return std::unexpected(entries.error());
        const QString label = text("contract") + QStringLiteral(" #") + QString::number(data.number);
        summary(data, label);
        income(data, label, *entries);
        for (const properties::PropertyLog &log : data.pendingExpenses) {
            const int row = m_pendingRow++;
            m_pending->text(row, 0, data.hierarchyText, &m_styles.table);
            m_pending->text(row, 1, data.tenantName, &m_styles.table);
            m_pending->text(row, 2, log.title, &m_styles.table);
            // The log's amount is written as it stands, without the fromMinorUnits() step that the
            // totals need. A log without an amount shows as 0.
            m_pending->number(row, 3, log.amount.value_or(0), &m_styles.money);
            m_pending->text(row, 4, text("pending"), &m_styles.table);
        }
        const QString contractText = label + QStringLiteral(" · ") + data.tenantName;
        // Amounts in their own currency's format and dates as date cells, as on the other sheets;
        // the rental period a fee belongs to has a column of its own.
        for (const ContractFinanceReportRow &row : data.financeRows) {
            const int at = m_financeRow++;
            const XlsxStyle money = m_styles.moneyIn(row.currency);
            m_finances->text(at, 0, contractText, &m_styles.table);
            // dateCell() would print a dash for a missing date; here, and for the period below,
            // the cell stays blank but keeps its border.
            if (row.when)
                dateCell(*m_finances, at, 1, row.when);
            else
                m_finances->text(at, 1, QString(), &m_styles.table);
            m_finances->text(at, 2, row.description, &m_styles.table);
            m_finances->number(at, 3, row.amount(), &money);
            m_finances->text(at, 4, row.currency, &m_styles.table);
            m_finances->text(at, 5, row.funding, &m_styles.table);
            m_finances->text(at, 6, row.details, &m_styles.table);
            if (row.period)
                dateCell(*m_finances, at, 7, row.period);
            else
                m_finances->text(at, 7, QString(), &m_styles.table);
        }
        return {};
    }

    QByteArray finish() { return m_book.finish(); }

private:
    QString text(const char *key) const { return m_context.text(QString::fromLatin1(key)); }

    // A date cell in the Gregorian calendar; the Ethiopian calendar's dates stay text, as spreadsheets
    // cannot count in it.
    void dateCell(Sheet &sheet, int row, int col, const std::optional<core::DateTime> &value)
    {
        // Rows still owed have no paid date and reach this branch.
        if (!value)
            sheet.text(row, col, QStringLiteral("-"), &m_styles.table);
        else if (m_context.useEthiopianCalendar)
            sheet.text(row, col, Calendar::formatFullDate(*value), &m_styles.table);
        else
            sheet.date(row, col, value->toLocal().date(), &m_styles.day);
    }

    // Writes one block of a title and label/value lines, with two blank rows between blocks. With
    // an owner line the first block fills rows 0 to 9 and leaves m_summaryRow at 10, so the next
    // title lands on row 12.
    void summary(const LedgerContract &data, const QString &label)
    {
        if (m_summaryRow > 0)
            m_summaryRow += 2;
        int row = m_summaryRow;
        m_summary->merge(row, 0, 1, label + QStringLiteral(" - ") + data.tenantName, &m_styles.titleCenter);
        m_summary->rowHeight(row, 20);
        // Both helpers step to the next row before writing, so row stays on the last line used.
        const auto line = [&](const char *key, const QString &value) {
            m_summary->text(++row, 0, text(key), &m_styles.label);
            m_summary->text(row, 1, value);
        };
        const auto number = [&](const char *key, qint64 minor) {
            m_summary->text(++row, 0, text(key), &m_styles.label);
            m_summary->number(row, 1, fromMinorUnits(minor), &m_styles.money);
        };
        line("property", data.hierarchyText);
        line("tenant", data.tenantName);
        if (!data.owners.isEmpty())
            line("owner", data.ownerText(text("moreOwners")));
        line("contractDuration", data.periodText());
        number("totalCollected", data.totalCollectedMinor);
        number("feesFromDeposit", data.depositFeeIncomeMinor);
        number("totalResolvedExpenses", data.resolvedTotalMinor);
        number("landlordExpenses", data.landlordExpenseMinor);
        number("totalRevenue", data.netIncomeMinor);
        m_summaryRow = row + 1;
    }

    void income(const LedgerContract &data, const QString &label, const QList<LedgerEntry> &entries)
    {
        Sheet &sheet = *m_income;
        int row = m_incomeRow;
        // The two merged titles lie on top of this fill, which also colours the gap column between
        // them.
        fillRow(sheet, row, 0, 7, m_styles.header);
        // The placeholders become %1 and %2 so that the two-argument arg() can fill both in one
        // pass; a %2 inside a tenant's name is then not replaced by the property. Without a
        // property text the plain label and tenant are used instead of the sentence.
        sheet.merge(row, 0, 3,
            data.hierarchyText.isEmpty()
                ? label + QStringLiteral(" - ") + data.tenantName
                : text("contractOnProperty")
                      .replace(QStringLiteral("{0}"), QStringLiteral("%1"))
                      .replace(QStringLiteral("{1}"), QStringLiteral("%2"))
                      .arg(label + QStringLiteral(" - ") + data.tenantName, data.hierarchyText),
            &m_styles.titleLeft);
        sheet.merge(row, 5, 7, text("resolvedExpenses"), &m_styles.titleCenter);
        sheet.rowHeight(row, 20);
        fillRow(sheet, ++row, 0, 7, m_styles.table);
        const auto fact = [&](const char *key, const QString &value) {
            fillRow(sheet, ++row, 0, 7, m_styles.table);
            sheet.text(row, 0, text(key), &m_styles.tableBold);
            sheet.merge(row, 1, 3, value, &m_styles.table);
        };
        fact("property", data.hierarchyText);
        fact("tenant", data.tenantName);
        if (!data.owners.isEmpty())
            fact("owner", data.ownerText(text("moreOwners")));
        fact("contractDuration", data.periodText());
        fillRow(sheet, ++row, 0, 7, m_styles.table);
        ++row;
        const QStringList headings {text("dueDate"), text("actualPaidDate"), text("amountPeriod"),
            text("status"), QString(), text("description"), text("price"), text("resolvedDate")};
        for (qsizetype col = 0; col < headings.size(); ++col)
            sheet.text(row, int(col), headings[col], &m_styles.header);
        sheet.rowHeight(row, 20);
        // The two tables share rows but are not related line by line. With 3 entries and 5
        // resolved expenses, 5 rows are written and the last two have an empty, bordered left
        // half.
        const qsizetype count = std::max(entries.size(), data.resolvedExpenses.size());
        for (qsizetype i = 0; i < count; ++i) {
            fillRow(sheet, ++row, 0, 7, m_styles.table);
            if (i < entries.size()) {
                const LedgerEntry &entry = entries[i];
                dateCell(sheet, row, 0, entry.dueDate);
                dateCell(sheet, row, 1, entry.paidDate);
                const XlsxStyle amount = m_styles.amount(entry.months, m_context);
                // Shows what was paid where that is known, else the amount due.
                sheet.number(
                    row, 2, fromMinorUnits(entry.paidAmountMinor.value_or(entry.amountMinor)), &amount);
                sheet.text(row, 3, entry.status, &m_styles.table);
            }
            if (i < data.resolvedExpenses.size()) {
                const properties::PropertyLog &log = data.resolvedExpenses[i];
                sheet.text(row, 5, log.title, &m_styles.table);
                sheet.number(row, 6, log.amount.value_or(0), &m_styles.money);
                dateCell(sheet, row, 7, log.resolvedAt);
            }
        }
        // The column's paid lines add up to the money collected, its lines due by today to the
        // outstanding rent; rent still to come is listed, not summed.
        qint64 paid = 0;
        // The paid date decides what counts, not the status text. Two dated rows of 1000, one with
        // a paid amount of 600 and one without, add up to 1600; an undated row adds nothing.
        for (const LedgerEntry &entry : entries) {
            if (entry.paidDate)
                paid += entry.paidAmountMinor.value_or(entry.amountMinor);
        }
        fillRow(sheet, ++row, 0, 7, m_styles.table);
        sheet.text(row, 1, text("totalCollected"), &m_styles.tableBold);
        sheet.number(row, 2, fromMinorUnits(paid), &m_styles.moneyBold);
        sheet.text(row, 5, text("total"), &m_styles.tableBold);
        // Taken from the contract's derived total, not added up from the rows above.
        sheet.number(row, 6, fromMinorUnits(data.resolvedTotalMinor), &m_styles.moneyBold);
        fillRow(sheet, ++row, 0, 7, m_styles.table);
        sheet.text(row, 1, text("outstanding"), &m_styles.tableBold);
        sheet.number(row, 2, fromMinorUnits(outstandingMinor(entries)), &m_styles.moneyBold);
        // An empty bordered row ends the block, and the next contract starts right below it. With
        // an owner and 3 table rows, the headings are on row 7, the data on 8 to 10, the totals on
        // 11 and 12 and this row on 13, so m_incomeRow becomes 14.
        fillRow(sheet, ++row, 0, 7, m_styles.table);
        m_incomeRow = row + 1;
    }

    // Held by reference, so the context has to outlive this object, as the job's does in
    // renderLedgerExcel().
    const ReportRenderContext &m_context;
    core::DateTime m_now;
    Styles m_styles;
    XlsxBook m_book;
    Sheet *m_summary = nullptr;
    Sheet *m_income = nullptr;
    Sheet *m_pending = nullptr;
    Sheet *m_finances = nullptr;
    int m_summaryRow = 0;
    int m_incomeRow = 0;
    int m_pendingRow = 1;
    int m_financeRow = 1;
};

} // namespace

lease::RentalResult<QByteArray> renderLedgerExcel(const LedgerReportJob &job)
{
    // One calendar and locale for every figure and date of the report, on whatever thread renders it.
    const ReportCalendarScope scope(job.context);
    const ReportRenderContext &context = job.context;
    const LedgerReportInput &input = job.input;
    const core::DateTime &now = job.now;
    auto contracts = ledgerContracts(input, context, now);
    if (!contracts)
        return std::unexpected(contracts.error());
    // The input's currency formats the money cells except those of the finance rows, which bring
    // their own.
    LedgerWorkbook book(context, now, input.currency);
    for (const LedgerContract &data : *contracts) {
        // The first contract that fails ends the export with its error; no partly filled workbook
        // is returned.
        if (auto done = book.contract(data); !done)
            return std::unexpected(done.error());
    }
    // finish() has no error channel, so whatever bytes it gives, even none, become a successful
    // result. Callers have to check for empty bytes as well as for an error.
    return book.finish();
}

// The job is taken by value and moved on to the worker, so the caller need not keep its lists
// alive until the future is done.
QFuture<lease::RentalResult<QByteArray>> generateLedgerExcel(LedgerReportJob job)
{
    return runReportWorker(
        std::move(job), [](const LedgerReportJob &copy) { return renderLedgerExcel(copy); });
}

} // namespace reports
