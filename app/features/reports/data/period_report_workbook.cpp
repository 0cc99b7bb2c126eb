/*
 * Writes the portfolio of one calendar year as an XLSX workbook of nine sheets. PeriodWorkbook
 * indexes the job's data in its constructor; build then runs prepare, which computes the shared
 * report model and the unpaid rent per month, calls one method per sheet and encodes the book.
 * prepare has to come first, since the Dashboard and Outstanding sheets read what it stores. The
 * sheets share the sorting ranks of properties and the sorted contracts, both worked out on first
 * use and kept. The public functions set the calendar around all this, on the calling thread or on
 * a worker.
 */
#include "features/reports/data/period_report_workbook.h"

#include "core/ethiopian_calendar_service.h"
#include "features/reports/data/pdf_currency_util.h"
#include "features/reports/data/report_financials.h"
#include "features/reports/data/report_worker.h"
#include "features/reports/data/xlsx_book.h"

#include <QMap>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>
#include <vector>

namespace reports {

namespace {

using Calendar = core::EthiopianCalendarService;
using HAlign = XlsxStyle::HAlign;

// The cell styles by role, made once per workbook. The sheets are given pointers to these members.
struct PeriodStyles {
    XlsxStyle header;
    XlsxStyle data;
    XlsxStyle numeric;
    XlsxStyle count;
    XlsxStyle day;
    XlsxStyle outstanding;
    XlsxStyle total;
    XlsxStyle title;
    XlsxStyle summaryLabel;
    XlsxStyle summaryValue;
    XlsxStyle summaryText;
    XlsxStyle summaryDay;
};

// Amounts grouped by thousands with two decimals and the currency's symbol.
QString moneyFormat(const QString &currencyCode)
{
    // The symbol is placed between double quotes in the number format, where a quote of its own
    // would end the literal early.
    const QString symbol = PdfCurrencyUtil::currencySymbol(currencyCode).replace(QLatin1Char('"'), QString());
    // The birr symbol follows the amount and other symbols precede it: 1234.5 reads 1,234.50 and
    // then the symbol in the first case, the symbol and then 1,234.50 in the second.
    if (currencyCode == QLatin1String("ETB"))
        return QStringLiteral("#,##0.00 \"%1\"").arg(symbol);
    return QStringLiteral("\"%1\" #,##0.00").arg(symbol);
}

// Dark text on white with thin grey borders; only headers and titles are filled.
PeriodStyles makeStyles(const QString &currencyCode)
{
    PeriodStyles s;
    // The common base of the body cells. The header and the title are written out in full instead,
    // so a change here doesn't reach them.
    const XlsxStyle plain {.vcenter = true, .border = 1, .borderColor = 0xBFBFBF};
    s.header = {.bold = true,
        .fontColor = 0xFFFFFF,
        .fill = 0x1F4E79,
        .align = HAlign::center,
        .vcenter = true,
        .wrap = true,
        .border = 1};
    s.data = plain;
    s.data.align = HAlign::left;
    s.data.wrap = true;
    s.numeric = plain;
    s.numeric.align = HAlign::right;
    // Set before outstanding, total and summaryValue are copied from this style further down; a
    // copy taken earlier would lack the money format.
    s.numeric.numberFormat = moneyFormat(currencyCode);
    s.count = plain;
    s.count.align = HAlign::right;
    s.count.numberFormat = QStringLiteral("#,##0.##");
    s.day = plain;
    s.day.align = HAlign::center;
    s.day.numberFormat = QStringLiteral("mmm d, yyyy");
    // Copied from the numeric style, so it keeps the alignment, border and money format and
    // differs in weight and colour alone.
    s.outstanding = s.numeric;
    s.outstanding.bold = true;
    s.outstanding.fontColor = 0xC00000;
    s.total = s.numeric;
    s.total.bold = true;
    s.total.fill = 0xF2F2F2;
    s.title = {.bold = true,
        .size = 14,
        .fontColor = 0xFFFFFF,
        .fill = 0x1F4E79,
        .align = HAlign::center,
        .vcenter = true,
        .border = 2,
        .borderColor = 0x1F4E79};
    s.summaryLabel = plain;
    s.summaryLabel.bold = true;
    s.summaryLabel.align = HAlign::left;
    s.summaryValue = s.numeric;
    s.summaryText = plain;
    s.summaryText.align = HAlign::right;
    s.summaryDay = s.day;
    s.summaryDay.align = HAlign::right;
    return s;
}

// Makes one workbook for one job. It keeps references and pointers into the job's data, so the job
// has to stay alive and unchanged until build returns.
class PeriodWorkbook {
public:
    // Reads the calendar already, for the year and the month names, so the report's calendar has
    // to be in force before the object is made.
    explicit PeriodWorkbook(const PeriodWorkbookJob &job)
        : m_job(job), m_input(job.input), m_context(job.context), m_properties(job.input.properties),
          m_index(job.input.agreements, job.input.payments, job.input.logs),
          m_contracts(indexById(job.input.contracts, &lease::Contract::contractId)),
          m_tenants(indexById(job.input.tenants, &lease::Tenant::tenantId)),
          m_styles(makeStyles(job.currencyCode)),
          m_year(Calendar::getYear(job.input.periodDate)), m_schedule {job.context.useEthiopianCalendar,
                                                               Calendar::clock().now()}
    {
        // Month names are collected for the columns of the rent roll and the Outstanding sheet.
        // Both take entry m as month m + 1, so the list has to begin with month 1 and have no
        // gaps.
        const core::DateTime first = Calendar::getFirstDayOfYear(job.input.periodDate);
        const core::DateTime last = Calendar::getLastDayOfYear(job.input.periodDate);
        // The Ethiopian year has thirteen months, hence the bound. A month whose day lies after
        // the year's last day ends the loop, which lets a year of twelve months stop at twelve
        // names.
        for (int month = 1; month <= 13; ++month) {
            const core::DateTime day = Calendar::getDateForMonth(m_year, month);
            if (day.isAfter(last))
                break;
            if (!day.isBefore(first))
                m_months.append(Calendar::formatMonthYear(day));
        }
    }

    lease::RentalResult<QByteArray> build()
    {
        // Fills the model and the unpaid months that later sheets read. If it fails, no sheet is
        // written and its error is returned.
        if (auto prepared = prepare(); !prepared)
            return std::unexpected(prepared.error());
        // The sheets in order, each a step of the progress; the encoding is the last.
        const std::array<void (PeriodWorkbook::*)(), 9> sheets {&PeriodWorkbook::dashboard,
            &PeriodWorkbook::propertiesSheet, &PeriodWorkbook::unitsSheet, &PeriodWorkbook::tenantsSheet,
            &PeriodWorkbook::leasesSheet, &PeriodWorkbook::paymentsSheet, &PeriodWorkbook::expensesSheet,
            &PeriodWorkbook::rentRollSheet, &PeriodWorkbook::outstandingSheet};
        RenderProgress *progress = m_job.progress.get();
        // Nine sheets and the encoding make ten steps: the first sheet reports 0 of 10, the start
        // of the encoding 9 of 10 and the finished file 10 of 10.
        const int steps = int(sheets.size()) + 1;
        for (int i = 0; i < int(sheets.size()); ++i) {
            if (progress) {
                progress->set(i, steps);
                // Cancelling is asked before each sheet, so a sheet that has begun is written to
                // its end.
                if (progress->cancelled())
                    return std::unexpected(renderCancelled());
            }
            (this->*sheets[size_t(i)])();
        }
        if (progress)
            progress->set(steps - 1, steps);
        QByteArray bytes = m_book.finish();
        if (progress)
            progress->set(steps, steps);
        return bytes;
    }

private:
    QString text(const char *key) const { return m_context.text(QString::fromLatin1(key)); }
    QString year() const { return QString::number(m_year); }

    // A heading in the report's language; a text without a heading of its own stays as it is.
    QString heading(const QString &english) const
    {
        // Built on the first call and shared by later ones. The lookup is by the exact English
        // text, placeholder included; the {0} is still in the answer, and the caller fills it.
        static const QHash<QString, QString> keys {{"Property", "property"}, {"Owner", "owner"},
            {"Address", "address"}, {"Property Area", "propertyArea"}, {"Bedrooms", "bedrooms"},
            {"Bathrooms", "bathrooms"}, {"Unit", "unit"}, {"Unit Area", "unitArea"}, {"Tenant", "tenant"},
            {"Business Name", "businessName"}, {"Phone Number", "phoneNumber"}, {"Start Date", "startDate"},
            {"End Date", "endDate"}, {"Rent (per cycle)", "rentPerCycle"}, {"Cycle (months)", "cycleMonths"},
            {"Payment Date", "paymentDate"}, {"Amount", "amount"}, {"Description", "description"},
            {"Resolved Date", "resolvedDate"}, {"Status", "status"}, {"Collected", "collected"},
            {"Resolved", "resolved"}, {"Pending", "pending"}, {"Outstanding", "outstanding"}, {"Net", "net"},
            {"Dashboard", "dashboard"}, {"KPIs", "keyFigures"}, {"By Property", "byProperty"},
            {"Expected {0}", "expectedInYear"}, {"Collected {0}", "collectedInYear"},
            {"Total Outstanding {0}", "totalOutstandingInYear"}, {"{0} (Gregorian)", "gregorianDate"}};
        const auto key = keys.constFind(english);
        return key == keys.cend() ? english : m_context.text(*key);
    }

    // "N/A", "<site> - <building>", or the root's name.
    static QString groupKey(const Hierarchy &chain)
    {
        if (chain.isEmpty())
            return QStringLiteral("N/A");
        // Levels below the second are ignored, so a building on a site and a room deep inside that
        // building share one key. A site with nothing under it in the chain falls through to its
        // own name.
        if (chain.front().propertyType == QLatin1String("site") && chain.size() >= 2)
            return chain[0].propertyName + QStringLiteral(" - ") + chain[1].propertyName;
        return chain.front().propertyName;
    }

    // The place of a unit without the unit itself, which has a column of its own: site A, building
    // B, floor 2 and room 5 give A, B and the floor's label. A chain of one has no parent to name
    // and gives its own name.
    QString path(const Hierarchy &chain) const
    {
        if (chain.isEmpty())
            return QStringLiteral("N/A");
        if (chain.size() == 1)
            return chain.front().propertyName;
        QStringList names;
        for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
            const properties::Property &p = chain[i];
            names.append(
                p.propertyType == QLatin1String("floor") ? m_context.floor(p.propertyName) : p.propertyName);
        }
        return names.join(QStringLiteral(" - "));
    }

    // A room's name after the report language's word for a room, unless it already begins with it.
    QString unitLabel(const properties::Property &property) const
    {
        if (property.propertyType != QLatin1String("room"))
            return property.propertyName;
        // The comparison uses a trimmed lower-case copy, while the name returned keeps its
        // spelling. Both the English prefix and that of the report's language count, so "Room -
        // 12" stays as it is in any language and "12" gets the word in front.
        const QString name = property.propertyName.trimmed().toLower();
        const QString word = text("room");
        if (name.startsWith(QLatin1String("room -"))
            || name.startsWith(word.toLower() + QStringLiteral(" -")))
            return property.propertyName;
        return word + QStringLiteral(" - ") + property.propertyName;
    }

    QString tenantLabel(const std::optional<QString> &tenantId) const
    {
        // A missing id, an id without a tenant and a tenant whose name is empty all end as N/A, so
        // the column is never blank.
        const auto it = tenantId ? m_tenants.constFind(*tenantId) : m_tenants.cend();
        if (it == m_tenants.cend())
            return QStringLiteral("N/A");
        const QString name = tenantFullName(*it);
        return name.isEmpty() ? QStringLiteral("N/A") : name;
    }

    // Where a known property stands in the report's order: the group key of its hierarchy and
    // what compareProperties compares, worked out once per property rather than at each
    // comparison of a sort. None for an unknown property.
    struct Place {
        QString group;
        PropertyOrderKey order;
    };
    // Answers from the cache and fills it on a miss. The pointer stays valid as more places are
    // added, because an unordered_map doesn't move its elements when it grows; the ranks held
    // during a sort depend on that.
    const Place *placeOf(const QString &propertyId) const
    {
        auto found = m_places.find(propertyId);
        if (found == m_places.end()) {
            const properties::Property *property = m_properties.find(propertyId);
            // An unknown id is stored too, as an empty entry, so that it is looked up in the
            // property index once and not at each request.
            std::optional<Place> place;
            if (property)
                place = Place {groupKey(m_properties.hierarchy(propertyId)), propertyOrderKey(*property)};
            found = m_places.emplace(propertyId, std::move(place)).first;
        }
        return found->second ? &*found->second : nullptr;
    }

    // A property id's standing: known properties in their order, then unknown ids, then none.
    struct Rank {
        // Lower tiers come first: 0 is a known property, 1 an id that no property has, 2 no id at
        // all, which is also the default.
        int tier = 2;
        const Place *place = nullptr;
    };
    Rank rankOf(const std::optional<QString> &id) const
    {
        if (!id)
            return {};
        const Place *place = placeOf(*id);
        return place ? Rank {0, place} : Rank {1, nullptr};
    }
    // Compares the tier, then the group key, then the order key. Zero means equal standing, and
    // the stable sorts that use it then leave the input's order as it was.
    static int compareRanks(const Rank &a, const Rank &b)
    {
        if (a.tier != b.tier)
            return a.tier < b.tier ? -1 : 1;
        // The tiers are equal here, so either both places are set or neither is, and testing one
        // is enough.
        if (!a.place)
            return 0;
        const int byKey = QString::compare(a.place->group, b.place->group);
        if (byKey != 0)
            return byKey;
        return compareOrderKeys(a.place->order, b.place->order);
    }
    // Ranks both ids anew at each call, which the cache of places keeps cheap. A sort that holds
    // its ranks beside the rows uses compareRanks directly.
    int compareByHierarchy(const std::optional<QString> &a, const std::optional<QString> &b) const
    {
        return compareRanks(rankOf(a), rankOf(b));
    }

    QList<lease::Agreement> agreementsOf(const lease::Contract &contract) const
    {
        return m_index.agreementsByContract.value(contract.contractId.value_or(QString()));
    }
    QList<lease::Payment> paymentsOf(const lease::Contract &contract) const
    {
        return contract.contractId ? m_index.paymentsByContract.value(*contract.contractId)
                                   : QList<lease::Payment>();
    }

    // The rent of the latest agreement, or 0 without an agreement or a price. It is in the
    // currency's main unit, unlike the sums, so the sheets write it without conversion.
    double rentPerCycle(const lease::Contract &contract) const
    {
        const auto latest = ReportFinancials::latestAgreement(agreementsOf(contract));
        return latest ? latest->rentPrice.value_or(0) : 0;
    }

    // Takes the number of months that the contract's payments cover most often. Payments without a
    // positive cycle don't count, and a contract with none that does answers 1.
    int inferredCycle(const lease::Contract &contract) const
    {
        QMap<qint64, int> counts;
        // Keeps the cycles in the order they first appear, which decides a tie; the map alone
        // would hand them out by size.
        QList<qint64> order;
        // Held as const: a loop over the shared list itself would copy it to detach.
        const QList<lease::Payment> payments = paymentsOf(contract);
        for (const lease::Payment &payment : payments) {
            const qint64 cycle = payment.paidForCycle.value_or(0);
            if (cycle <= 0)
                continue;
            if (!counts.contains(cycle))
                order.append(cycle);
            ++counts[cycle];
        }
        qint64 best = 1;
        int bestCount = 0;
        for (const qint64 cycle : order) {
            // A later cycle must be strictly more frequent to win. Payments for 3, 1, 1 and 3
            // months count two of each, and 3 is answered because it came first.
            if (counts[cycle] > bestCount) {
                best = cycle;
                bestCount = counts[cycle];
            }
        }
        // Capped before the narrowing, so that an absurdly large stored cycle can't overflow the
        // int.
        return int(std::min<qint64>(best, 1'000'000));
    }

    // Money paid in each month of the selected year, whatever its kind.
    QMap<int, qint64> paidPerMonth(const lease::Contract &contract) const
    {
        QMap<int, qint64> months;
        const QList<lease::Payment> payments = paymentsOf(contract);
        for (const lease::Payment &payment : payments) {
            // The month is that in which the money came in, not the one the rent was due. A
            // payment without an amount adds 0 but still creates its month, so an empty map means
            // that no dated payment fell in the year.
            if (payment.actualPayedDate && Calendar::getYear(*payment.actualPayedDate) == m_year)
                months[Calendar::getMonth(*payment.actualPayedDate)]
                    += toMinorUnits(payment.paidAmount.value_or(0));
        }
        return months;
    }

    static qint64 sum(const QMap<int, qint64> &months)
    {
        qint64 total = 0;
        for (const qint64 value : months)
            total += value;
        return total;
    }

    // Every rent term of the contract with its full amount, as the rent schedule bills them.
    lease::RentalResult<QList<ReportRentTerm>> billedTerms(const lease::Contract &contract) const
    {
        const QList<lease::Agreement> agreements = agreementsOf(contract);
        const auto latest = ReportFinancials::latestAgreement(agreements);
        // A contract without an agreement bills nothing, which is an empty list and not an error.
        if (!latest)
            return QList<ReportRentTerm>();
        const QList<lease::Payment> payments = paymentsOf(contract);
        // When the payments have to be allocated through the ledger, the terms come from its
        // schedule, each with the full amount due. An error in working out that schedule goes to
        // the caller.
        if (lease::RentalPaymentLedger::needsAllocationLedger(agreements, payments)) {
            auto schedule = lease::RentalPaymentLedger::calculate(agreements, contract, payments, m_schedule);
            if (!schedule)
                return std::unexpected(schedule.error());
            QList<ReportRentTerm> terms;
            for (const lease::RentalPeriod &period : schedule->periods())
                terms.append({period.dueDate, period.amountDueMinor(), period.months});
            return terms;
        }
        // No payments are passed, so no term counts as settled and the unpaid terms are all the
        // terms.
        return ReportFinancials::unpaidTerms(*latest, agreements, contract, {}, m_schedule);
    }

    // The figures of the PDF of the same period: the Dashboard, the Expenses and the Outstanding
    // sheets show the very rows it lists.
    lease::RentalResult<void> prepare()
    {
        auto model = buildPeriodReport(m_input, m_context, m_index);
        if (!model)
            return std::unexpected(model.error());
        m_model = std::move(*model);
        m_collected = m_model.collected;
        m_expenses = m_model.expenseSets;
        // Adds up the outstanding rows by contract and by month of the due date. The key is the
        // month's number alone, so two rows with the same number end in one cell.
        for (const DueRow &row : m_model.outstanding)
            m_unpaid[row.contractId][Calendar::getMonth(row.dueDate)] += row.amountMinor;
        return {};
    }

    // The layout uses fixed rows: the title in row 0, period and date in 2 and 3, the key figures
    // from 5, the table by property from 12 with its first line in 14.
    void dashboard()
    {
        XlsxBook::Sheet &sheet = m_book.sheet(QStringLiteral("Dashboard"));
        sheet.activate();
        const PeriodStyles &s = m_styles;
        sheet.merge(0, 0, 5, heading(QStringLiteral("Dashboard")), &s.title);
        sheet.rowHeight(0, 20);
        sheet.text(2, 0, text("reportPeriod"), &s.summaryLabel);
        sheet.text(2, 1,
            m_input.monthly ? Calendar::formatMonthYear(m_input.periodDate)
                            : Calendar::formatYear(m_input.periodDate),
            &s.summaryText);
        sheet.text(3, 0, text("generatedOn"), &s.summaryLabel);
        // A date cell where spreadsheets can count in the calendar, else the Ethiopian date as text.
        const core::DateTime now = Calendar::clock().now();
        if (m_context.useEthiopianCalendar)
            sheet.text(3, 1, Calendar::formatFullDate(now), &s.summaryText);
        else
            sheet.date(3, 1, now.toLocal().date(), &s.summaryDay);
        sheet.merge(5, 0, 1, heading(QStringLiteral("KPIs")), &s.header);
        sheet.rowHeight(5, 20);

        struct Group {
            qint64 collected = 0;
            qint64 resolved = 0;
            qint64 pending = 0;
            qint64 outstanding = 0;
        };
        // Four lists meet here under the same group key. A key seen for the first time starts with
        // zeros, so a property with expenses and no rent still gets a line, and the map's order
        // sorts the lines by name.
        QMap<QString, Group> groups;
        qint64 collected = 0;
        qint64 resolved = 0;
        qint64 pending = 0;
        qint64 outstanding = 0;
        // Each list is added to its group and to the overall figure in the same pass, so the key
        // figures equal the sums of the columns below them.
        for (const CollectedRow &row : m_collected) {
            groups[groupKey(row.hierarchy)].collected += row.amountMinor;
            collected += row.amountMinor;
        }
        for (const ExpenseRow &row : m_expenses.resolved) {
            groups[groupKey(row.hierarchy)].resolved += row.amountMinor;
            resolved += row.amountMinor;
        }
        for (const ExpenseRow &row : m_expenses.pendingAll) {
            groups[groupKey(row.hierarchy)].pending += row.amountMinor;
            pending += row.amountMinor;
        }
        for (const DueRow &row : m_model.outstanding) {
            groups[groupKey(row.hierarchy)].outstanding += row.amountMinor;
            outstanding += row.amountMinor;
        }
        // Net income is taken from the model, while the other four figures were added up above.
        const QList<std::pair<QString, qint64>> kpis {{text("totalCollectedRent"), collected},
            {text("totalResolvedExpenses"), resolved}, {text("totalPendingExpenses"), pending},
            {text("totalOutstanding"), outstanding}, {text("netIncome"), m_model.netIncomeMinor}};
        // Five figures fill rows 6 to 10. There is room for one more in row 11; a seventh would
        // land on the heading in row 12.
        for (qsizetype i = 0; i < kpis.size(); ++i) {
            sheet.text(int(6 + i), 0, kpis[i].first, &s.summaryLabel);
            sheet.number(int(6 + i), 1, fromMinorUnits(kpis[i].second),
                kpis[i].first == text("netIncome") ? &s.total : &s.summaryValue);
        }
        sheet.merge(12, 0, 5, heading(QStringLiteral("By Property")), &s.header);
        sheet.rowHeight(12, 20);
        const QStringList headers {"Property", "Collected", "Resolved", "Pending", "Outstanding", "Net"};
        for (qsizetype c = 0; c < headers.size(); ++c)
            sheet.text(13, int(c), heading(headers[c]), &s.header);
        sheet.rowHeight(13, 20);
        int row = 14;
        for (auto it = groups.cbegin(); it != groups.cend(); ++it, ++row) {
            sheet.text(row, 0, it.key(), &s.data);
            // Net is what was collected less the resolved expenses. With 50000 collected, 12000
            // resolved and 3000 pending it is 38000: pending costs and outstanding rent don't
            // change it.
            const qint64 figures[]
                = {it->collected, it->resolved, it->pending, it->outstanding, it->collected - it->resolved};
            for (int c = 0; c < 5; ++c)
                sheet.number(row, c + 1, fromMinorUnits(figures[c]), &s.numeric);
        }
        sheet.autoFit(7);
        sheet.printSetup(false, 0);
    }

    // Starts a sheet with its headings in row 0, which is why the callers write their data from
    // row 1. The year is filled in after the translation, since the lookup needs the placeholder.
    XlsxBook::Sheet &dataSheet(const QString &name, const QStringList &headers)
    {
        XlsxBook::Sheet &sheet = m_book.sheet(name);
        for (qsizetype c = 0; c < headers.size(); ++c)
            sheet.text(
                0, int(c), heading(headers[c]).replace(QStringLiteral("{0}"), year()), &m_styles.header);
        sheet.rowHeight(0, 20);
        return sheet;
    }

    // A missing value becomes a dash and a stored 0 stays a number, so the two can be told apart.
    void numberOrDash(XlsxBook::Sheet &sheet, int row, int col, const std::optional<double> &value)
    {
        if (value)
            sheet.number(row, col, *value, &m_styles.count);
        else
            sheet.text(row, col, QStringLiteral("-"), &m_styles.data);
    }

    // The day as a date cell; in the Ethiopian calendar its Ethiopian date as text beside it. Answers
    // the column after them.
    int dateCells(XlsxBook::Sheet &sheet, int row, int col, const std::optional<core::DateTime> &value)
    {
        if (value)
            sheet.date(row, col, value->toLocal().date(), &m_styles.day);
        else
            sheet.text(row, col, QStringLiteral("-"), &m_styles.data);
        // Starting from column 3 the answer is 4, or 5 with the Ethiopian text beside the date.
        // dateHeaders branches on the same flag; if the two disagreed, headings and cells would
        // shift against each other.
        if (!m_context.useEthiopianCalendar)
            return col + 1;
        sheet.text(
            row, col + 1, value ? Calendar::formatFullDate(*value) : QStringLiteral("-"), &m_styles.data);
        return col + 2;
    }
    QStringList dateHeaders(const QString &name) const
    {
        if (!m_context.useEthiopianCalendar)
            return {name};
        // Both headings are translated here and pass through heading again in dataSheet, which
        // leaves alone a text that isn't one of its keys.
        return {heading(QStringLiteral("{0} (Gregorian)")).replace(QStringLiteral("{0}"), heading(name)),
            heading(name)};
    }

    // A value of nothing but spaces counts as missing.
    static QString trimmedOrDash(const std::optional<QString> &value)
    {
        const QString text = value.value_or(QString()).trimmed();
        return text.isEmpty() ? QStringLiteral("-") : text;
    }

    void propertiesSheet()
    {
        XlsxBook::Sheet &sheet = dataSheet(QStringLiteral("Properties"),
            {"Property", "Owner", "Address", "Property Area", "Bedrooms", "Bathrooms"});
        int row = 1;
        // The label and the property described are passed apart, because a building on a site is
        // labelled with both names while its owner, address and sizes are its own. Each call moves
        // on to the next row.
        const auto write = [&](const QString &label, const properties::Property &described) {
            sheet.text(row, 0, label.isEmpty() ? QStringLiteral("N/A") : label, &m_styles.data);
            sheet.text(row, 1,
                m_properties.primaryOwnerName(described.propertyId).value_or(QStringLiteral("-")),
                &m_styles.data);
            sheet.text(row, 2, trimmedOrDash(described.propertyAddress), &m_styles.data);
            numberOrDash(sheet, row, 3, described.propertyArea);
            numberOrDash(sheet, row, 4, described.bedroomCount);
            numberOrDash(sheet, row, 5, described.bathroomCount);
            ++row;
        };
        for (const properties::Property &top : m_input.properties) {
            if (top.parentId)
                continue;
            // A site is replaced by its direct children: site A with B and C gives the lines A - B
            // and A - C, and none for A. A site without children, like a top-level property of
            // another type, gets a line of its own.
            QList<properties::Property> children;
            if (top.propertyType == QLatin1String("site")) {
                for (const properties::Property &child : m_input.properties) {
                    // The first test is needed because two empty optionals compare equal: without
                    // it, a site lacking an id would claim every top-level property as a child.
                    if (child.parentId && child.parentId == top.propertyId)
                        children.append(child);
                }
            }
            if (children.isEmpty())
                write(top.propertyName, top);
            for (const properties::Property &child : children)
                write(top.propertyName + QStringLiteral(" - ") + child.propertyName, child);
        }
        sheet.autoFit(6);
        sheet.printSetup(false);
    }

    void unitsSheet()
    {
        XlsxBook::Sheet &sheet
            = dataSheet(QStringLiteral("Units"), {"Property", "Unit", "Unit Area", "Bedrooms", "Bathrooms"});
        // Floors, then rooms, then the rest, each in the report's order; the keys made once a unit.
        struct Unit {
            PropertyOrderKey order;
            const properties::Property *property;
        };
        std::vector<Unit> units;
        for (const properties::Property &property : m_input.properties) {
            // A unit is a property with nothing below it, so a house without rooms is listed here
            // too and shows its name in both the Property and the Unit column.
            if (!m_properties.hasChildren(property.propertyId.value_or(QString())))
                units.push_back({propertyOrderKey(property), &property});
        }
        // The kind is compared first and the order key within it. Both come from keys made
        // beforehand, so the comparisons don't go back to the property records.
        std::stable_sort(units.begin(), units.end(), [](const Unit &a, const Unit &b) {
            using Kind = PropertyOrderKey::Kind;
            const auto rank = [](Kind kind) { return kind == Kind::floor ? 1 : kind == Kind::room ? 2 : 3; };
            if (rank(a.order.kind) != rank(b.order.kind))
                return rank(a.order.kind) < rank(b.order.kind);
            return compareOrderKeys(a.order, b.order) < 0;
        });
        int row = 1;
        for (const Unit &entry : units) {
            const properties::Property &unit = *entry.property;
            sheet.text(row, 0, path(m_properties.hierarchy(unit.propertyId)), &m_styles.data);
            sheet.text(row, 1, unitLabel(unit), &m_styles.data);
            numberOrDash(sheet, row, 2, unit.propertyArea);
            numberOrDash(sheet, row, 3, unit.bedroomCount);
            numberOrDash(sheet, row, 4, unit.bathroomCount);
            ++row;
        }
        sheet.autoFit(5);
        sheet.printSetup(false);
    }

    void tenantsSheet()
    {
        XlsxBook::Sheet &sheet
            = dataSheet(QStringLiteral("Tenants"), {"Tenant", "Business Name", "Phone Number"});
        int row = 1;
        // Tenants keep the order of the input and are listed whether or not they have a contract.
        for (const lease::Tenant &tenant : m_input.tenants) {
            sheet.text(row, 0, tenantLabel(tenant.tenantId), &m_styles.data);
            sheet.text(row, 1, trimmedOrDash(tenant.businessName), &m_styles.data);
            sheet.text(row, 2, trimmedOrDash(tenant.tenantPhone), &m_styles.data);
            ++row;
        }
        sheet.autoFit(3);
        sheet.printSetup(false);
    }

    // Contracts on known properties in hierarchy order, sorted once for the sheets that list them;
    // open ones only when asked.
    QList<lease::Contract> sortedContracts(bool openOnly) const
    {
        // The first caller pays for the sort and later sheets reuse it. This relies on the input's
        // contracts not changing while the workbook is being made.
        if (!m_sortedContracts) {
            std::vector<std::pair<Rank, const lease::Contract *>> ranked;
            for (const lease::Contract &contract : m_input.contracts) {
                // Contracts on unknown properties are left out. contractColumns counts on this,
                // since it takes the last entry of the hierarchy without checking for an empty
                // one.
                if (m_properties.find(contract.propertyId))
                    ranked.emplace_back(rankOf(contract.propertyId), &contract);
            }
            std::stable_sort(ranked.begin(), ranked.end(),
                [](const auto &a, const auto &b) { return compareRanks(a.first, b.first) < 0; });
            QList<lease::Contract> contracts;
            contracts.reserve(qsizetype(ranked.size()));
            for (const auto &[rank, contract] : ranked)
                contracts.append(*contract);
            m_sortedContracts = std::move(contracts);
        }
        if (!openOnly)
            return *m_sortedContracts;
        // Filtering keeps the sorted order, so the sheets list the contracts they share in the
        // same sequence.
        QList<lease::Contract> open;
        for (const lease::Contract &contract : *m_sortedContracts) {
            if (!contract.contractEndedOn)
                open.append(contract);
        }
        return open;
    }

    // Fills columns 0 to 2 with place, unit and tenant, or with the tenant in front. The flag has
    // to match the headings the sheet was started with. The contract's property must be known.
    void contractColumns(XlsxBook::Sheet &sheet, int row, const lease::Contract &contract, bool tenantFirst)
    {
        const Hierarchy chain = m_properties.hierarchy(contract.propertyId);
        QStringList texts {path(chain), unitLabel(chain.back()), tenantLabel(contract.tenantId)};
        if (tenantFirst)
            texts = {texts[2], texts[0], texts[1]};
        for (int c = 0; c < 3; ++c)
            sheet.text(row, c, texts[c], &m_styles.data);
    }

    void leasesSheet()
    {
        const QStringList headers = QStringList {"Tenant", "Property", "Unit"} + dateHeaders("Start Date")
            + dateHeaders("End Date")
            + QStringList {"Rent (per cycle)", "Cycle (months)", "Expected {0}", "Collected {0}"};
        XlsxBook::Sheet &sheet = dataSheet(QStringLiteral("Leases"), headers);
        int row = 1;
        for (const lease::Contract &contract : sortedContracts(false)) {
            contractColumns(sheet, row, contract, true);
            // The columns after the dates are counted from the answer of dateCells. With one
            // column per date the rent is in 5 and the last figure in 8; with two per date they
            // are in 7 and 10.
            int col = dateCells(sheet, row, 3, contract.contractStartDate);
            col = dateCells(sheet, row, col, contract.contractEndDate);
            sheet.number(row, col, rentPerCycle(contract), &m_styles.numeric);
            sheet.number(row, col + 1, inferredCycle(contract), &m_styles.count);
            qint64 expected = 0;
            // Expected rent counts a term by the year it falls due, collected rent by the year it
            // was paid. Rent due in the last month and paid in the next year is therefore expected
            // in this one and collected in the other. If the terms can't be worked out, the
            // expected figure stays 0 and the row is still written.
            if (const auto terms = billedTerms(contract)) {
                for (const ReportRentTerm &term : *terms) {
                    if (Calendar::getYear(term.dueDate) == m_year)
                        expected += term.amountMinor;
                }
            }
            sheet.number(row, col + 2, fromMinorUnits(expected), &m_styles.numeric);
            sheet.number(row, col + 3, fromMinorUnits(sum(paidPerMonth(contract))), &m_styles.numeric);
            ++row;
        }
        sheet.autoFit(int(headers.size()));
        sheet.printSetup(true);
    }

    void paymentsSheet()
    {
        const QStringList headers = QStringList {"Tenant", "Property", "Unit"} + dateHeaders("Payment Date")
            + QStringList {"Amount", "Cycle (months)"};
        XlsxBook::Sheet &sheet = dataSheet(QStringLiteral("Payments_Ledger"), headers);
        struct Line {
            const lease::Payment *payment = nullptr;
            const lease::Contract *contract = nullptr;
            Rank rank;
        };
        std::vector<Line> lines;
        for (const lease::Payment &payment : m_input.payments) {
            // A payment without a date has no place in the ledger. Dated ones are listed whatever
            // their year, unlike the rent roll, which keeps to the selected one.
            if (!payment.actualPayedDate)
                continue;
            Line line {&payment};
            const auto agreement = m_index.agreementsById.constFind(payment.agreementId.value_or(QString()));
            // A payment leads to its property through its agreement and that agreement's contract.
            // If a link is missing, the payment is still listed, with N/A for tenant and property.
            if (payment.agreementId && agreement != m_index.agreementsById.cend() && agreement->contractId) {
                const auto contract = m_contracts.constFind(*agreement->contractId);
                // The pointer goes into the contract index, which isn't changed after
                // construction, so it holds through the sort and the writing.
                if (contract != m_contracts.cend())
                    line.contract = &*contract;
            }
            // Without a contract the rank is that of a missing id, which puts these payments at
            // the end of the sheet.
            line.rank = rankOf(line.contract ? line.contract->propertyId : std::nullopt);
            lines.push_back(line);
        }
        std::stable_sort(lines.begin(), lines.end(), [](const Line &a, const Line &b) {
            if (const int byProperty = compareRanks(a.rank, b.rank))
                return byProperty < 0;
            // Within a property the oldest payment comes first. Both dates can be read unchecked
            // because undated payments were skipped above.
            return a.payment->actualPayedDate->isBefore(*b.payment->actualPayedDate);
        });
        int row = 1;
        for (const Line &line : lines) {
            const properties::Property *property
                = line.contract ? m_properties.find(line.contract->propertyId) : nullptr;
            sheet.text(row, 0, line.contract ? tenantLabel(line.contract->tenantId) : QStringLiteral("N/A"),
                &m_styles.data);
            sheet.text(row, 1,
                property ? path(m_properties.hierarchy(property->propertyId)) : QStringLiteral("N/A"),
                &m_styles.data);
            sheet.text(row, 2, property ? unitLabel(*property) : QStringLiteral("-"), &m_styles.data);
            const int col = dateCells(sheet, row, 3, line.payment->actualPayedDate);
            sheet.number(row, col, line.payment->paidAmount.value_or(0), &m_styles.numeric);
            // A payment that doesn't say how many months it covers is shown as covering one, the
            // same value inferredCycle falls back to.
            sheet.number(row, col + 1, double(line.payment->paidForCycle.value_or(1)), &m_styles.count);
            ++row;
        }
        sheet.autoFit(int(headers.size()));
        sheet.printSetup(true);
    }

    void expensesSheet()
    {
        const QStringList headers = QStringList {"Property", "Unit", "Description", "Amount"}
            + dateHeaders("Resolved Date") + QStringList {"Status"};
        XlsxBook::Sheet &sheet = dataSheet(QStringLiteral("Expenses"), headers);
        QList<properties::PropertyLog> logs;
        for (const properties::PropertyLog &log : m_input.logs) {
            // Keeps the expenses on known properties, which ensures that the hierarchy read for
            // each row below isn't empty. There is no filter on the period here.
            if (log.logType == core::LogType::expense && m_properties.find(log.propertyId))
                logs.append(log);
        }
        std::stable_sort(logs.begin(), logs.end(),
            [this](const properties::PropertyLog &a, const properties::PropertyLog &b) {
                if (const int byProperty = compareByHierarchy(a.propertyId, b.propertyId))
                    return byProperty < 0;
                // Within a property the latest resolved comes first. A pending expense counts as
                // 0, the start of the epoch, and so follows those resolved after it.
                const qint64 ta = a.resolvedAt ? a.resolvedAt->microsecondsSinceEpoch() : 0;
                const qint64 tb = b.resolvedAt ? b.resolvedAt->microsecondsSinceEpoch() : 0;
                return ta > tb;
            });
        int row = 1;
        for (const properties::PropertyLog &log : logs) {
            const Hierarchy chain = m_properties.hierarchy(log.propertyId);
            sheet.text(row, 0, path(chain), &m_styles.data);
            sheet.text(row, 1, unitLabel(chain.back()), &m_styles.data);
            sheet.text(row, 2, log.title, &m_styles.data);
            sheet.number(row, 3, log.amount.value_or(0), &m_styles.numeric);
            const int col = dateCells(sheet, row, 4, log.resolvedAt);
            // The presence of a resolved date is what decides the status, so a dash in the date
            // column and the word for pending go together.
            sheet.text(row, col, text(log.resolvedAt ? "resolved" : "pending"), &m_styles.data);
            ++row;
        }
        sheet.autoFit(int(headers.size()));
        sheet.printSetup(true);
    }

    // Five leading columns put the months in columns 5 onward and the total right after them:
    // twelve months make 18 columns with the total in 17, thirteen make 19 with the total in 18.
    QStringList monthHeaders(const QStringList &first, const QString &last) const
    {
        return first + m_months + QStringList {last};
    }

    void rentRollSheet()
    {
        XlsxBook::Sheet &sheet = dataSheet(QStringLiteral("Rent_Roll_") + year(),
            monthHeaders(
                {"Property", "Unit", "Tenant", "Rent (per cycle)", "Cycle (months)"}, "Collected {0}"));
        int row = 1;
        // An ended contract that took money this year is on the roll, as the Dashboard counts it.
        for (const lease::Contract &contract : sortedContracts(false)) {
            const QMap<int, qint64> paid = paidPerMonth(contract);
            // An open contract stays on the roll even if it paid nothing, since its row of dashes
            // tells something. An ended one needs a payment in the year.
            if (contract.contractEndedOn && paid.isEmpty())
                continue;
            contractColumns(sheet, row, contract, false);
            sheet.number(row, 3, rentPerCycle(contract), &m_styles.numeric);
            sheet.number(row, 4, inferredCycle(contract), &m_styles.count);
            for (qsizetype m = 0; m < m_months.size(); ++m) {
                // A month without money isn't in the map and reads as 0. The map counts months
                // from 1 and the list from 0, so column 5 shows month 1.
                const qint64 value = paid.value(int(m + 1));
                if (value != 0)
                    sheet.number(row, int(5 + m), fromMinorUnits(value), &m_styles.numeric);
                else
                    sheet.text(row, int(5 + m), QStringLiteral("-"), &m_styles.data);
            }
            sheet.number(row, int(5 + m_months.size()), fromMinorUnits(sum(paid)), &m_styles.total);
            ++row;
        }
        sheet.autoFit(int(6 + m_months.size()));
        sheet.printSetup(true);
    }

    void outstandingSheet()
    {
        XlsxBook::Sheet &sheet = dataSheet(QStringLiteral("Outstanding"),
            monthHeaders({"Property", "Unit", "Tenant", "Rent (per cycle)", "Cycle (months)"},
                "Total Outstanding {0}"));
        int row = 1;
        // Ended contracts are left out here, so what they still owe doesn't appear on this sheet.
        for (const lease::Contract &contract : sortedContracts(true)) {
            const QMap<int, qint64> unpaid = m_unpaid.value(contract.contractId.value_or(QString()));
            // A contract that owes nothing gets no row, which also covers one that isn't in the
            // unpaid map at all.
            if (sum(unpaid) <= 0)
                continue;
            contractColumns(sheet, row, contract, false);
            sheet.number(row, 3, rentPerCycle(contract), &m_styles.numeric);
            sheet.number(row, 4, inferredCycle(contract), &m_styles.count);
            for (qsizetype m = 0; m < m_months.size(); ++m) {
                const qint64 value = unpaid.value(int(m + 1));
                // Amounts still owed stand out in the outstanding style, and the other months show
                // a dash.
                if (value > 0)
                    sheet.number(row, int(5 + m), fromMinorUnits(value), &m_styles.outstanding);
                else
                    sheet.text(row, int(5 + m), QStringLiteral("-"), &m_styles.data);
            }
            sheet.number(row, int(5 + m_months.size()), fromMinorUnits(sum(unpaid)), &m_styles.total);
            ++row;
        }
        sheet.autoFit(int(6 + m_months.size()));
        sheet.printSetup(true);
    }

    const PeriodWorkbookJob &m_job;
    const PeriodReportInput &m_input;
    const ReportRenderContext &m_context;
    // Finds properties, their hierarchy and their owners by id. Several sheets use it as the test
    // of whether a property is known.
    PropertyIndex m_properties;
    // Filled from const methods, as are the sorted contracts below, and without a lock, so one
    // workbook must not be used by two threads at once.
    mutable std::unordered_map<QString, std::optional<Place>> m_places;
    mutable std::optional<QList<lease::Contract>> m_sortedContracts;
    ReportDataIndex m_index;
    QHash<QString, lease::Contract> m_contracts;
    QHash<QString, lease::Tenant> m_tenants;
    PeriodStyles m_styles;
    int m_year;
    // Holds the time at which the workbook was begun, so that all contracts are billed as of the
    // same moment however long the sheets take.
    lease::RentalScheduleContext m_schedule;
    QStringList m_months;
    XlsxBook m_book;
    // This and the members after it, apart from the values the book gathers, are empty until
    // prepare has run.
    QList<CollectedRow> m_collected;
    PeriodExpenses m_expenses;
    PeriodReportModel m_model;
    // Rent due by today and unpaid per month of the period, by contract id.
    QHash<QString, QMap<int, qint64>> m_unpaid;
};

} // namespace

// Names the sheets that build writes, in the same order, for a given year: 2024 gives
// Rent_Roll_2024 in eighth place. The list is kept by hand, so a sheet added, renamed or moved in
// build has to be changed here too. The year is counted in the report's calendar, as in the
// sheet's own name.
QStringList periodWorkbookSheets(int selectedYear)
{
    return {"Dashboard", "Properties", "Units", "Tenants", "Leases", "Payments_Ledger", "Expenses",
        QStringLiteral("Rent_Roll_%1").arg(selectedYear), "Outstanding"};
}

lease::RentalResult<QByteArray> renderPeriodWorkbook(const PeriodWorkbookJob &job)
{
    // One calendar and locale for every figure and date of the report, on whatever thread renders it.
    const ReportCalendarScope scope(job.context);
    // Made after the scope above and gone before it ends, so the constructor, the sheets and their
    // dates all see the same calendar.
    return PeriodWorkbook(job).build();
}

// The job moves into the worker, which renders from its own copy; the caller needs to keep nothing
// but the future.
QFuture<lease::RentalResult<QByteArray>> generatePeriodWorkbook(PeriodWorkbookJob job)
{
    return runReportWorker(
        std::move(job), [](const PeriodWorkbookJob &copy) { return renderPeriodWorkbook(copy); });
}

} // namespace reports
