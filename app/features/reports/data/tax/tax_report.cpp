/*
 * Builds the yearly tax report as a PDF from a TaxJob. renderTaxReport turns the job's payments
 * and expense logs into entries tied to a property hierarchy, then TaxPdf draws the sections into
 * one Document. The summary, deductions and tax come from the request, which buildTaxReportRequest
 * fills from the tax sheet and its calculation, while the listed entries are worked out from the
 * job's own records. The two sets of figures are shown side by side and not forced to agree. An
 * expense settlement that cannot be read ends the run with its error before anything is drawn;
 * generateTaxReportPdf hands the same rendering to a worker.
 */
#include "features/reports/data/tax/tax_report.h"

#include "core/ethiopian_calendar_service.h"
#include "features/lease/domain/rental_expense_settlement.h"
#include "features/reports/data/pdf_currency_util.h"
#include "features/reports/data/pdf_report_parts.h"
#include "features/reports/data/period_report_data.h"
#include "features/reports/data/report_financials.h"
#include "features/reports/data/report_worker.h"

#include <cmath>

namespace tax {

namespace {

using namespace reports::pdf;
using reports::fromMinorUnits;
using reports::HierarchyLabels;
using reports::indexById;
using reports::toMinorUnits;
namespace PdfReportTheme = reports::PdfReportTheme;
using Calendar = core::EthiopianCalendarService;

const QColor green(0x27, 0xAE, 0x60);
const QColor red(0xE7, 0x4C, 0x3C);
const QColor orange(0xE6, 0x7E, 0x22);
const QColor darkRed(0xC0, 0x39, 0x2B);
const QColor purple(0x8E, 0x44, 0xAD);

QString reportPercent(double rate)
{
    // Halves round away from zero before formatting: 0.125 becomes 12.5 and prints "13".
    return QString::number(std::round(rate * 100), 'f', 0);
}

// Lets the request carry either "OwnerType.corporate" or plain "corporate"; both compare equal
// after this.
QString stripped(const QString &value, const QString &prefix)
{
    return value.startsWith(prefix) ? value.mid(prefix.size()) : value;
}

QString capitalize(const QString &text)
{
    return text.isEmpty() ? text : text.left(1).toUpper() + text.mid(1);
}

// Draws one report and holds mostly references: the job, with its request and context, the
// document, both entry lists and the property index must outlive it. renderTaxReport meets this by
// keeping them as locals and calling build() on a temporary.
class TaxPdf {
public:
    TaxPdf(const TaxJob &job, Document &document, const QList<IncomeEntry> &income,
        const QList<ExpenseEntry> &expenses, const reports::PropertyIndex &properties)
        : m_job(job), m_request(job.request), m_context(job.context), m_doc(document), m_income(income),
          m_expenses(expenses), m_properties(properties), m_labels {job.context}
    {
    }

    // The call order is the section order on the page, since each step draws into the same m_doc.
    // Sections that go through next() get their gap and break there, while groups() adds its own
    // gap below the title, which is why no space() call stands between those two.
    void build()
    {
        header();
        m_doc.conditionalBreak(150);
        title("financialSummary", m_context.accentColor);
        m_doc.space(10);
        summary();
        m_doc.space(10);
        sources();
        next("taxConfiguration", PdfReportTheme::grey);
        m_doc.space(10);
        configuration();
        next("collectedPayments", green);
        // Both lists share groups() and differ in colour, order within the grouping, column shares
        // and the third column's text. Expenses give that column the larger share (3 to 2) for
        // their titles, while payments split evenly.
        groups<IncomeEntry>(m_income, green, false, {"date", "unit", "tenant", "amount"}, 2.5, 2.5,
            "totalIncome", [](const IncomeEntry &entry) { return entry.tenant; });
        next("expenseBreakdown", red);
        groups<ExpenseEntry>(m_expenses, red, true, {"date", "unit", "description", "amount"}, 2, 3,
            "totalExpenses", [](const ExpenseEntry &entry) { return entry.title; });
        m_doc.space(20);
        m_doc.conditionalBreak(150);
        // This title joins two texts, which next() cannot do with its single key, so the gap and
        // break are repeated by hand. Keep them in step with next().
        m_doc.sectionHeader(text("expenseBreakdown") + QStringLiteral(" — ") + text("deductionMethod"),
            purple, sectionStyle());
        m_doc.space(10);
        deductions();
        next("calculationMethod", PdfReportTheme::textColor);
        m_doc.space(10);
        calculation();
        m_doc.space(30);
        disclaimer();
    }

private:
    QString text(const char *key) const { return m_context.text(QString::fromLatin1(key)); }
    QString money(double amount) const
    {
        return reports::PdfCurrencyUtil::formatCurrency(amount, m_job.currencyCode);
    }
    // Takes all figures of a block at once, so that they are known to the column before a caller
    // asks it for text. A figure that is to be printed should therefore be in the list passed
    // here.
    reports::MoneyColumn column(const QList<double> &amounts) const
    {
        reports::MoneyColumn column(m_job.currencyCode);
        for (const double amount : amounts)
            column.add(amount);
        return column;
    }
    static Style sectionStyle() { return Style {}.withSize(12).asBold(); }
    // Without dates in the request, both ends of the period fall back to the report date.
    // incomeEntries and expenseEntries use the same fallback, so the printed period and the listed
    // rows match; change them together.
    core::DateTime start() const { return m_request.startDate.value_or(m_job.reportDate); }
    core::DateTime end() const { return m_request.endDate.value_or(m_job.reportDate); }
    bool corporate() const
    {
        return stripped(m_request.ownerType, QStringLiteral("OwnerType.")) == QLatin1String("corporate");
    }
    QString deductionMethod() const
    {
        // Corporate owners are shown as itemized even if the request says standard, the same rule
        // calculateTax applies to the figures. The returned word also serves as a text key in
        // configuration(), so it must stay one the context has a text for.
        return corporate() ? QStringLiteral("itemized")
                           : stripped(m_request.deductionMethod, QStringLiteral("DeductionMethod."));
    }

    void title(const char *key, const QColor &color)
    {
        m_doc.sectionHeader(text(key), color, sectionStyle());
    }

    // The gap and break before a section, then its title.
    void next(const char *key, const QColor &color)
    {
        m_doc.space(20);
        m_doc.conditionalBreak(150);
        title(key, color);
    }

    void header()
    {
        const Style grey = Style {}.withSize(10).withColor(PdfReportTheme::grey);
        // The title and period are set here as metadata and again below as printed lines, so a
        // change of wording belongs in both places.
        setReportMetadata(m_doc, m_context, text("yearlyTaxReport"),
            text("taxPeriod") + QStringLiteral(": ") + Calendar::formatFullDate(start())
                + QStringLiteral(" – ") + Calendar::formatFullDate(end()));
        reportHeader(m_doc, m_context,
            {Line {text("yearlyTaxReport"), Style {}.withSize(14).asBold().withColor(PdfReportTheme::grey),
                 Align::right},
                Line {text("taxPeriod") + QStringLiteral(": ") + Calendar::formatFullDate(start())
                        + QStringLiteral(" – ") + Calendar::formatFullDate(end()),
                    grey, Align::right, 4},
                Line {text("generatedOn") + QStringLiteral(": ")
                        + Calendar::formatFullDate(Calendar::clock().now()),
                    grey.withSize(9), Align::right, 2}});
    }

    void summary()
    {
        const Style label = Style {}.withSize(8.5).withColor(PdfReportTheme::mutedLabel);
        const Style amount = Style {}.withSize(15).asBold();
        // totalYearlyExpenses holds the total deductions, not only the property expenses, so this
        // equals TaxCalculation::netIncomeAfterTax. An income of 120000 with deductions of 60000
        // and a tax of 5000 leaves 55000. It can be negative, because deductions are not capped at
        // the income.
        const double net
            = m_request.totalYearlyIncome - m_request.totalYearlyExpenses - m_request.calculatedTax;
        m_doc.cards({{m_context.accentColor, text("grossIncome"), money(m_request.totalYearlyIncome)},
                        {orange, text("deductibleExpenses"), money(m_request.totalYearlyExpenses)}},
            10, label, amount);
        m_doc.space(10);
        m_doc.cards({{m_context.accentColor, text("taxableIncome"), money(m_request.taxableIncome)},
                        {darkRed, text("estimatedTax"), money(m_request.calculatedTax)},
                        {green, text("netIncomeAfterTax"), money(net)}},
            10, label, amount);
    }

    // The summary's income and deductions are the tax sheet's figures; beside them, what the
    // payments and expenses listed below add up to, so a typed figure reads as typed.
    void sources()
    {
        // Added up in minor units so that many small amounts do not gather floating-point error;
        // converted once for display.
        qint64 income = 0;
        for (const IncomeEntry &entry : m_income)
            income += entry.amountMinor;
        qint64 expenses = 0;
        for (const ExpenseEntry &entry : m_expenses)
            expenses += entry.amountMinor;
        const Style style = Style {}.withSize(9).withColor(PdfReportTheme::grey);
        // Builds one row with "figure — source" on the left and the amount in bold on the right.
        // The source key tells whether the amount was entered in the sheet or comes from the
        // entries listed below.
        const auto line = [&](const char *figure, const char *source, const QString &amount) {
            Line row {text(figure) + QStringLiteral(" — ") + text(source), style};
            row.right = amount;
            row.rightStyle = style.asBold();
            row.spaceBefore = 2;
            return row;
        };
        Box box;
        box.radius = 5;
        box.background = PdfReportTheme::evenRow;
        box.border = PdfReportTheme::lines;
        box.padLeft = box.padRight = box.padTop = box.padBottom = 8;
        // Holds the very four amounts printed below, entered and listed alike, so that they are
        // formatted as one column.
        const reports::MoneyColumn amounts = column({m_request.totalYearlyIncome, fromMinorUnits(income),
            m_request.totalYearlyExpenses, fromMinorUnits(expenses)});
        m_doc.lines(
            {line("grossIncome", "enteredInTaxSheet", amounts.text(m_request.totalYearlyIncome)),
                line("collectedPayments", "listedBelow", amounts.text(fromMinorUnits(income))),
                line("deductibleExpenses", "enteredInTaxSheet", amounts.text(m_request.totalYearlyExpenses)),
                line("expenseBreakdown", "listedBelow", amounts.text(fromMinorUnits(expenses)))},
            box);
    }

    void configuration()
    {
        QString taxpayer = stripped(m_request.ownerType, QStringLiteral("OwnerType."));
        QString kind;
        // The corporate test has to come first: buildTaxReportRequest sets individualFlatRate from
        // the calculation method alone, so a corporate request may carry one too. Tested the other
        // way round, the report would print the individual rate for a corporate owner.
        if (taxpayer == QLatin1String("corporate"))
            kind = text("flatRate") + QStringLiteral(": ") + reportPercent(m_request.corporateRate)
                + QLatin1Char('%');
        else if (!m_request.individualFlatRate)
            kind = text(m_request.isPiecewiseCalculation ? "customBrackets" : "standardBrackets");
        else
            kind = text("flatRate") + QStringLiteral(": ") + reportPercent(*m_request.individualFlatRate)
                + QLatin1Char('%');
        // The stripped owner type doubles as a text key; only the text found for it is
        // capitalized, as the key has to keep its spelling.
        taxpayer = capitalize(m_context.text(taxpayer)) + QStringLiteral(" (") + kind + QLatin1Char(')');
        QString method = capitalize(m_context.text(deductionMethod()));
        if (deductionMethod() == QLatin1String("standard"))
            method += QStringLiteral(" (") + reportPercent(m_request.standardDeductionRate)
                + QStringLiteral("%)");
        const Style caption = Style {}.asBold().withColor(PdfReportTheme::grey);
        Table table;
        // Each column is a fixed width followed by a share of the remaining space. The single row
        // holds two pairs of caption and value, with twice the share for a value.
        table.columns = {{0, 1}, {0, 2}, {0, 1}, {0, 2}};
        table.lines = Table::Lines::betweenRows;
        table.lineWidth = 0;
        table.firstRow = Qt::white;
        table.rows = {{{text("taxpayerType") + QLatin1Char(':'), caption, Align::left},
            {taxpayer, Style {}, Align::left},
            {text("deductionMethod") + QLatin1Char(':'), caption, Align::left},
            {method, Style {}, Align::left}}};
        m_doc.table(table);
    }

    void emptyNote()
    {
        Box box;
        box.radius = 10;
        box.background = PdfReportTheme::evenRow;
        box.border = PdfReportTheme::lines;
        box.padLeft = box.padRight = box.padTop = box.padBottom = 10;
        m_doc.lines({Line {text("noActivityForThisPeriod"), Style {}}}, box);
    }

    void totalLine(const QString &caption, const QString &amount)
    {
        // The caption and amount sit in a narrower block at the right, with a rule above them that
        // sets the total off from the table it closes.
        Box box;
        box.rightAlignedWidth = 250;
        Line line {caption, Style {}.asBold()};
        line.right = amount;
        line.spaceBefore = 6;
        line.ruleBefore = PdfReportTheme::textColor;
        m_doc.lines({line}, box);
    }

    // Prints entries by property group and then by month, with one table per month and one total
    // per group. Entry must offer hierarchy, date and amountMinor; third supplies the one cell
    // that differs between payments and expenses. columns needs four keys in the order of the
    // cells built below.
    template<class Entry>
    void groups(const QList<Entry> &entries, const QColor &color, bool newestFirst,
        const QList<const char *> &columns, double unitFlex, double thirdFlex, const char *totalKey,
        const std::function<QString(const Entry &)> &third)
    {
        // A section without entries still gets its note, so the reader sees that the period was
        // empty; no total line follows in that case.
        if (entries.isEmpty()) {
            m_doc.space(10);
            emptyNote();
            return;
        }
        const auto all = reports::groupRows<Entry>(
            entries, m_labels,
            [](const Entry &entry) -> const reports::Hierarchy & { return entry.hierarchy; },
            [](const Entry &entry) { return entry.date; },
            [](const core::DateTime &date) { return Calendar::formatMonthYear(date); },
            reports::MonthOrder::chronological, newestFirst, reports::FloorRules::taxReport);
        for (const auto &group : all) {
            m_doc.space(12);
            std::optional<QString> owner;
            // The owner is looked up just for the first group of a root, so it is not repeated for
            // the groups after it. back() relies on a non-empty hierarchy, which both entry
            // builders ensure by skipping records without one.
            if (group.firstOfRoot) {
                if (const auto name
                    = m_properties.primaryOwnerName(group.rows.front().hierarchy.back().propertyId))
                    owner = text("owner") + QStringLiteral(": ") + *name;
            }
            groupHeading(m_doc, m_context, group.heading, group.firstOfRoot, owner);
            // The group's months and its total read as one column.
            reports::MoneyColumn amounts(m_job.currencyCode);
            // Runs over the entire group before the month loop, so the first month's table is
            // already formatted with the later months' amounts in the column. The returned total
            // is in minor units, like the entries.
            const qint64 total = reports::addGroupToColumn(group, amounts);
            for (const auto &month : group.months) {
                m_doc.conditionalBreak(85);
                monthHeading(m_doc, month.caption, color);
                Table table;
                // Date and amount have fixed widths, so these columns line up from month to month;
                // the two middle ones share the rest by the given flex values.
                table.columns = {{90, 0}, {0, unitFlex}, {0, thirdFlex}, {85, 0}};
                for (const char *key : columns)
                    table.header.append({text(key), Style {}.withSize(10).asBold(), Align::center});
                table.headerBackground = PdfReportTheme::tint(m_context.accentColor);
                table.lines = Table::Lines::betweenRows;
                table.lineWidth = 0.5;
                for (const Entry &entry : month.rows) {
                    table.rows.append({{Calendar::formatFullDate(entry.date), Style {}, Align::center},
                        {m_labels.formatLeafOnly(entry.hierarchy), Style {}, Align::center},
                        {third(entry), Style {}, Align::center},
                        {amounts.minorText(entry.amountMinor), Style {}, Align::right}});
                }
                m_doc.table(table);
            }
            totalLine(text(totalKey), amounts.minorText(total));
        }
    }

    void deductions()
    {
        Table table;
        table.columns = {{0, 3}, {0, 1}};
        table.header = {{text("description"), Style {}.withSize(10).asBold(), Align::left},
            {text("amount"), Style {}.withSize(10).asBold(), Align::right}};
        table.headerBackground = PdfReportTheme::tint(m_context.accentColor);
        // The total goes into the column first because totalLine() prints it in the same format as
        // the rows. It is the request's own figure and is not added up again from the rows.
        QList<double> figures {m_request.totalYearlyExpenses};
        // The figures are gathered in one pass and the rows built in a second, and both branch on
        // the same method. A new kind of row has to be added to both passes, or its amount would
        // be printed without being part of the column.
        if (deductionMethod() == QLatin1String("standard")) {
            // The standard deduction is worked out from the income, as on the sheet: 120000 at a
            // rate of 0.5 gives 60000. Property and additional expenses do not appear in this
            // case.
            figures.append(m_request.totalYearlyIncome * m_request.standardDeductionRate);
        } else {
            figures.append(m_request.totalYearlyPropertyExpenses);
            for (const AdditionalExpense &expense : m_request.additionalExpenses)
                figures.append(expense.amount);
        }
        const reports::MoneyColumn amounts = column(figures);
        if (deductionMethod() == QLatin1String("standard")) {
            table.rows.append({{text("standardDeduction") + QStringLiteral(" (")
                                       + reportPercent(m_request.standardDeductionRate) + QStringLiteral("% ")
                                       + text("ofIncome") + QLatin1Char(')'),
                                   Style {}, Align::left},
                {amounts.text(m_request.totalYearlyIncome * m_request.standardDeductionRate), Style {},
                    Align::right}});
        } else {
            table.rows.append({{text("propertyExpenses"), Style {}, Align::left},
                {amounts.text(m_request.totalYearlyPropertyExpenses), Style {}, Align::right}});
            for (const AdditionalExpense &expense : m_request.additionalExpenses) {
                // An expense entered without a description still gets its row, marked "-", so that
                // the rows account for the whole total.
                table.rows.append({{expense.description.isEmpty() ? QStringLiteral("-") : expense.description,
                                       Style {}, Align::left},
                    {amounts.text(expense.amount), Style {}, Align::right}});
            }
        }
        m_doc.table(table);
        totalLine(text("totalDeductions"), amounts.text(m_request.totalYearlyExpenses));
    }

    void calculation()
    {
        const Style bold = Style {}.asBold();
        // buildTaxReportRequest fills the brackets just for individuals taxed by brackets.
        // Corporate and flat-rate reports therefore skip the table and end with the formula in a
        // box.
        if (!m_request.taxBrackets.isEmpty()) {
            m_doc.text(text("taxBracketsUsed"), bold);
            m_doc.space(5);
            Table table;
            table.columns = {{0, 2}, {0, 1}, {0, 1}};
            for (const char *key : {"range", "rate", "deduction"})
                table.header.append({text(key), Style {}.withSize(10).asBold(), Align::center});
            table.headerBackground = PdfReportTheme::tint(m_context.accentColor);
            // isinf() is also true for negative infinity, so the sign is tested as well; only an
            // upper bound without limit makes a row open.
            const auto open
                = [](const TaxBracket &bracket) { return std::isinf(bracket.max) && bracket.max > 0; };
            reports::MoneyColumn ranges(m_job.currencyCode);
            reports::MoneyColumn deductions(m_job.currencyCode);
            // A first pass feeds the columns and the loop after it asks them for text, so each row
            // is formatted with all bounds and deductions known.
            for (const TaxBracket &bracket : m_request.taxBrackets) {
                // Has to add the same floored value that the range text prints: an open row from
                // 1000.01 is shown as over 1000 and counts as 1000 here. Its infinite max is left
                // out, as it is no printable amount.
                ranges.add(open(bracket) ? std::floor(bracket.min) : bracket.min);
                if (!open(bracket))
                    ranges.add(bracket.max);
                deductions.add(bracket.deduction.value_or(0));
            }
            for (const TaxBracket &bracket : m_request.taxBrackets) {
                // The text for "overAmount" must contain "{0}", which is replaced by the amount; a
                // translation without it would lose the figure.
                const QString range = open(bracket)
                    // A top bracket starting a cent above the previous one is over that whole amount.
                    ? text("overAmount").replace(QStringLiteral("{0}"), ranges.text(std::floor(bracket.min)))
                    : ranges.text(bracket.min) + QStringLiteral(" – ") + ranges.text(bracket.max);
                // Rates keep one decimal here, unlike reportPercent: 0.125 reads "12.5%". A row
                // without a deduction prints the amount 0.
                table.rows.append({{range, Style {}, Align::left},
                    {QString::number(bracket.rate * 100, 'f', 1) + QLatin1Char('%'), Style {}, Align::center},
                    {deductions.text(bracket.deduction.value_or(0)), Style {}, Align::right}});
            }
            m_doc.table(table);
            m_doc.space(10);
            m_doc.text(text("appliedFormula") + QLatin1Char(':'), bold);
            m_doc.text(m_request.appliedFormula, Style {}.withSize(8).asItalic());
            return;
        }
        Box box;
        box.radius = 5;
        box.background = PdfReportTheme::evenRow;
        box.border = PdfReportTheme::lines;
        box.padLeft = box.padRight = box.padTop = box.padBottom = 10;
        m_doc.lines({Line {text("appliedFormula") + QLatin1Char(':'), bold},
                        Line {m_request.appliedFormula, Style {}.withSize(10), Align::left, 5}},
            box);
    }

    // The country of the rules in the report's language; a name of no known country as it came.
    QString countryName() const
    {
        // The request carries the country's name but not its code, so the code is found by
        // comparing names with the built-in rules. The pointer is used unchecked, which holds as
        // long as each code listed by countryCodes() has a config.
        for (const QString &code : TaxBracketUtility::countryCodes()) {
            if (TaxBracketUtility::getCountryConfig(code)->countryName == m_request.countryName)
                return m_context.text(QStringLiteral("taxCountry") + code);
        }
        return m_request.countryName;
    }

    void disclaimer()
    {
        const Style grey = Style {}.withSize(8).withColor(PdfReportTheme::grey);
        QList<Line> lines {Line {text("disclaimer") + QLatin1Char(':'), grey.asBold()},
            Line {text("taxReportDisclaimer"), grey}};
        // The name is empty when buildTaxReportRequest found no rules for the country code; the
        // jurisdiction line is then left out, while the disclaimer itself is still printed.
        if (!m_request.countryName.isEmpty())
            lines.append(Line {text("taxJurisdiction") + QStringLiteral(": ") + countryName(),
                grey.asItalic(), Align::left, 4});
        Box box;
        box.radius = 5;
        box.background = PdfReportTheme::evenRow;
        box.border = PdfReportTheme::lines;
        box.padLeft = box.padRight = box.padTop = box.padBottom = 10;
        m_doc.lines(lines, box);
    }

    const TaxJob &m_job;
    const TaxReportRequest &m_request;
    const reports::ReportRenderContext &m_context;
    Document &m_doc;
    const QList<IncomeEntry> &m_income;
    const QList<ExpenseEntry> &m_expenses;
    const reports::PropertyIndex &m_properties;
    HierarchyLabels m_labels;
};

} // namespace

// Joins the sheet's texts with the calculation made from them. Both arguments must describe the
// same state of the sheet, since the report prints inputs from the one beside totals, tax and
// formula from the other and does not calculate the tax again.
TaxReportRequest buildTaxReportRequest(const TaxSheetInputs &inputs, const TaxCalculation &calculation,
    const core::DateTime &startDate, const core::DateTime &endDate, const QString &countryCode)
{
    TaxReportRequest request;
    request.startDate = startDate;
    request.endDate = endDate;
    request.ownerType = ownerTypeText(inputs.ownerType);
    // Repeats calculateTax's rule that a corporate owner is itemized, so the request names the
    // method that was in fact used and not the one left selected on the sheet.
    request.deductionMethod = deductionMethodText(
        inputs.ownerType == OwnerType::corporate ? DeductionMethod::itemized : inputs.deductionMethod);
    request.totalYearlyIncome = parseCurrency(inputs.totalIncome);
    request.totalYearlyPropertyExpenses = parseCurrency(inputs.propertyExpenses);
    request.additionalExpenses = inputs.additionalExpenses;
    // This is the sum of deductions by either method, while totalYearlyPropertyExpenses above is
    // the sheet's single field. With 3000 of property expenses and 500 of additional ones, an
    // itemized sheet gives 3500 here.
    request.totalYearlyExpenses = calculation.totalDeductions;
    request.taxableIncome = calculation.taxableIncome;
    request.calculatedTax = calculation.calculatedTax;
    request.appliedFormula = calculation.appliedFormula;
    // An empty list tells calculation() to print no bracket table, so rows still standing on the
    // sheet must not be copied for the flat-rate or corporate cases.
    if (inputs.ownerType == OwnerType::individual
        && inputs.calculationMethod == IndividualCalculationMethod::brackets)
        request.taxBrackets = bracketsFromRows(inputs.bracketRows);
    request.corporateRate = parseCurrency(inputs.corporateRatePercent) / 100;
    // The presence of this value is what tells configuration() that an individual is taxed at a
    // flat rate, so it must stay unset for brackets. A rate of 0 is still a flat rate.
    if (inputs.calculationMethod == IndividualCalculationMethod::flatRate)
        request.individualFlatRate = parseCurrency(inputs.individualFlatRatePercent) / 100;
    request.standardDeductionRate = parseCurrency(inputs.standardDeductionPercent) / 100;
    request.isPiecewiseCalculation = !inputs.useDefaultBrackets;
    // A code without rules leaves the name empty, and the report then omits the jurisdiction.
    if (const CountryTaxConfig *config = TaxBracketUtility::getCountryConfig(countryCode))
        request.countryName = config->countryName;
    return request;
}

QList<IncomeEntry> incomeEntries(const TaxJob &job, const reports::PropertyIndex &properties)
{
    // Indexed once ahead of the loop, so resolving a payment takes three lookups and not a scan of
    // each list.
    const auto agreements = indexById(job.agreements, &lease::Agreement::agreementId);
    const auto contracts = indexById(job.contracts, &lease::Contract::contractId);
    const auto tenants = indexById(job.tenants, &lease::Tenant::tenantId);
    const core::DateTime start = job.request.startDate.value_or(job.reportDate);
    const core::DateTime end = job.request.endDate.value_or(job.reportDate);
    QList<IncomeEntry> entries;
    for (const lease::Payment &payment : job.payments) {
        if (!reports::ReportFinancials::inInclusiveDateRange(payment.actualPayedDate, start, end))
            continue;
        const auto agreement = agreements.constFind(payment.agreementId.value_or(QString()));
        // A payment without an agreement id was looked up under an empty string; testing the id
        // again discards whatever that may have found. From here on a null pointer means there is
        // no agreement.
        const lease::Agreement *a
            = payment.agreementId && agreement != agreements.cend() ? &*agreement : nullptr;
        // The contract is reached only through the agreement, so without an agreement c is null as
        // well and the tenant stays "-".
        const auto contract = a && a->contractId ? contracts.constFind(*a->contractId) : contracts.cend();
        const lease::Contract *c = contract != contracts.cend() ? &*contract : nullptr;
        // The payment's own property comes first, then the contract's, then the agreement's. A
        // later source is used only if the earlier ones name no property, even when the property
        // named cannot be found.
        std::optional<QString> propertyId = payment.propertyId;
        if (!propertyId && c)
            propertyId = c->propertyId;
        if (!propertyId && a)
            propertyId = a->propertyId;
        reports::Hierarchy hierarchy = properties.hierarchy(propertyId);
        // A payment that cannot be placed in the property tree is left out of the list, and so of
        // the listed sum in sources(). groups() depends on this, as it reads the last element of
        // each hierarchy.
        if (hierarchy.isEmpty())
            continue;
        // Stands in the tenant column unless contract, tenant id and tenant record can all be
        // found; a missing tenant does not drop the payment.
        QString tenant = QStringLiteral("-");
        if (c && c->tenantId) {
            if (const auto it = tenants.constFind(*c->tenantId); it != tenants.cend())
                tenant = reports::tenantFullName(*it);
        }
        entries.append({std::move(hierarchy), toMinorUnits(payment.paidAmount.value_or(0)),
            payment.actualPayedDate->toLocal(), tenant});
    }
    return entries;
}

// Returns the entries or the first settlement error. One unreadable settlement fails the whole
// list, so an expense is not silently missing from the report.
lease::RentalResult<QList<ExpenseEntry>> expenseEntries(
    const TaxJob &job, const reports::PropertyIndex &properties)
{
    const core::DateTime start = job.request.startDate.value_or(job.reportDate);
    const core::DateTime end = job.request.endDate.value_or(job.reportDate);
    QList<ExpenseEntry> entries;
    for (const properties::PropertyLog &log : job.logs) {
        if (log.logType != core::LogType::expense)
            continue;
        // Read before the date and property tests, so an expense log outside the period can also
        // end the report with an error. Moving this below those tests would change which jobs
        // fail.
        auto settlement = lease::RentalExpenseSettlement::fromLog(log);
        if (!settlement)
            return std::unexpected(settlement.error());
        // There are two levels here: the outer result has been checked above, the inner value may
        // still be absent. An expense without a settlement is listed; one with a settlement is
        // listed only if the landlord funded it. Unresolved logs are skipped, which makes the use
        // of resolvedAt below valid.
        if (!log.resolvedAt || (*settlement && (*settlement)->funding != lease::RentalFunding::landlord))
            continue;
        if (!reports::ReportFinancials::inInclusiveDateRange(log.resolvedAt, start, end))
            continue;
        reports::Hierarchy hierarchy = properties.hierarchy(log.propertyId);
        if (hierarchy.isEmpty())
            continue;
        entries.append({std::move(hierarchy), toMinorUnits(log.amount.value_or(0)), log.resolvedAt->toLocal(),
            log.title});
    }
    return entries;
}

lease::RentalResult<QByteArray> renderTaxReport(const TaxJob &job)
{
    // One calendar and locale for every figure and date of the report, on whatever thread renders it.
    const reports::ReportCalendarScope scope(job.context);
    // Shared by both entry builders and by TaxPdf for the owner names, so that rows and headings
    // resolve properties from the same index.
    const reports::PropertyIndex properties(job.properties);
    const QList<IncomeEntry> income = incomeEntries(job, properties);
    auto expenses = expenseEntries(job, properties);
    // Leaves before fonts and document are set up; a failed job yields the error and no partial
    // PDF.
    if (!expenses)
        return std::unexpected(expenses.error());
    // Declared ahead of the document that is built from it, so it is destroyed after it.
    const FontSet fonts(job.context.fontBytes);
    Document document(fonts, job.context.text(QStringLiteral("page")));
    // The temporary refers to the locals above, which live until the function returns. build()
    // must finish before render() is called, since it is what fills the document.
    TaxPdf(job, document, income, *expenses, properties).build();
    return document.render();
}

// Takes the job by value and moves it on, so the worker has its own job and the caller need not
// keep one alive. The future yields either the PDF bytes or the error from renderTaxReport.
QFuture<lease::RentalResult<QByteArray>> generateTaxReportPdf(TaxJob job)
{
    return reports::runReportWorker(std::move(job), [](const TaxJob &copy) { return renderTaxReport(copy); });
}

QString taxReportFileName(const core::DateTime &reportDate)
{
    // The year is the one the calendar service gives for the date, and the name carries no
    // extension.
    return QStringLiteral("Tax_Report_%1").arg(Calendar::getYear(reportDate));
}

} // namespace tax
