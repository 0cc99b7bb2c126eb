// The yearly portfolio report of 2,000 units as PDF and as workbook, beside three floors: the same
// collected and due rows written as plain CSV, their cells drawn one text each on the pages of a
// bare QPdfWriter (what the PDF writer itself costs for those texts), and the workbook's own cells
// (the same sheets, cells, merges, row heights, column widths and formats) written straight through
// libxlsxwriter (what the workbook library itself costs for them).

#include "core/ethiopian_calendar_service.h"
#include "features/reports/data/pdf_currency_util.h"
#include "features/reports/data/period_report_pdf.h"
#include "features/reports/data/period_report_workbook.h"
#include "features/reports/data/report_financials.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTextStream>

#include <xlsxwriter.h>

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <map>
#include <string>
#include <vector>

// What the report writes into its workbook, taken on its way to libxlsxwriter: this executable's
// definitions of the library's writing functions stand in for the library's (the application's
// library calls them through its symbol table), note each call while a capture runs and pass it on.
namespace capture {

// A copy by value of the format properties that the replay sets again. The library's own format
// objects are freed when the report's workbook is closed, so keeping pointers to them would not
// do.
struct Format {
    std::string numFormat;
    std::string fontName;
    double fontSize = 11;
    bool bold = false;
    lxw_color_t fontColor = LXW_COLOR_UNSET;
    uint8_t pattern = 0;
    lxw_color_t bgColor = LXW_COLOR_UNSET;
    uint8_t hAlign = 0;
    uint8_t vAlign = 0;
    bool wrap = false;
    uint8_t border = 0;
    lxw_color_t borderColor = LXW_COLOR_UNSET;
};

// One noted call. The fields are shared between the kinds: number is also the row height or the
// column width, and lastCol matters only for merges and column widths. The wrappers below fill the
// fields by position, so their order must not change without changing those too.
struct Cell {
    enum class Kind { text, number, date, merge, rowHeight, columnWidth, activate } kind;
    int sheet = 0;
    lxw_row_t row = 0;
    lxw_col_t col = 0;
    lxw_col_t lastCol = 0;
    std::string text;
    double number = 0;
    lxw_datetime date {};
    // Index into Workbook::formats; -1 for none.
    int format = -1;
};

struct Workbook {
    std::vector<std::string> sheets;
    std::vector<Format> formats;
    std::vector<Cell> cells;
};

// Switched on only around the one rendering that is to be noted. While it is off the wrappers just
// pass their calls on.
bool active = false;
Workbook taken;
// Both maps use the library's addresses as keys, which hold only for the workbook being captured.
// They must be emptied before another capture, as a new object may get the address of a freed one.
std::map<const lxw_worksheet *, int> sheetOf;
std::map<const lxw_format *, int> formatOf;

// Gives a format its index in taken.formats, copying it the first time it is seen. With two
// formats already known, a new one gets index 2, and later calls with the same pointer get 2
// again. The copy is made at first use, so a property set on the format after that is not noted.
// Only the top border is read, and it stands for all four sides.
int formatIndex(const lxw_format *format)
{
    if (!format)
        return -1;
    const auto [known, added] = formatOf.try_emplace(format, int(taken.formats.size()));
    if (added)
        taken.formats.push_back({format->num_format, format->font_name, format->font_size, format->bold != 0,
            format->font_color, format->pattern, format->bg_color, format->text_h_align, format->text_v_align,
            format->text_wrap != 0, format->top, format->top_color});
    return known->second;
}

void note(Cell cell, const lxw_worksheet *sheet, const lxw_format *format)
{
    // Throws if the sheet is not in the map, so a capture has to be running before the workbook's
    // sheets are added.
    cell.sheet = sheetOf.at(sheet);
    cell.format = formatIndex(format);
    taken.cells.push_back(std::move(cell));
}

// Finds the library's own function behind a wrapper of the same name. RTLD_NEXT starts the search
// after this executable; an ordinary lookup would find the wrapper again and it would call itself
// without end. The library must therefore be loaded as a shared object.
template<class F>
F real(const char *name)
{
    static_assert(std::is_pointer_v<F>);
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

} // namespace capture

extern "C" {

// C linkage and the exact signature make this definition take the library function's place. The
// pointer to the real function is looked up on the first call and kept, so later calls do not pay
// for dlsym.
lxw_worksheet *workbook_add_worksheet(lxw_workbook *workbook, const char *name)
{
    static const auto next = capture::real<decltype(&workbook_add_worksheet)>("workbook_add_worksheet");
    // The real call comes first, because the sheet's address is the key under which its number is
    // stored. Numbers follow the order of creation, which the replay repeats.
    lxw_worksheet *sheet = next(workbook, name);
    if (capture::active) {
        capture::sheetOf[sheet] = int(capture::taken.sheets.size());
        capture::taken.sheets.emplace_back(name ? name : "");
    }
    return sheet;
}

lxw_error worksheet_write_string(
    lxw_worksheet *sheet, lxw_row_t row, lxw_col_t col, const char *text, lxw_format *format)
{
    static const auto next = capture::real<decltype(&worksheet_write_string)>("worksheet_write_string");
    // The 0 for the sheet is a placeholder here and in the wrappers below; note() puts in the real
    // number.
    if (capture::active)
        capture::note({capture::Cell::Kind::text, 0, row, col, col, text}, sheet, format);
    return next(sheet, row, col, text, format);
}

lxw_error worksheet_write_number(
    lxw_worksheet *sheet, lxw_row_t row, lxw_col_t col, double number, lxw_format *format)
{
    static const auto next = capture::real<decltype(&worksheet_write_number)>("worksheet_write_number");
    if (capture::active)
        capture::note({capture::Cell::Kind::number, 0, row, col, col, {}, number}, sheet, format);
    return next(sheet, row, col, number, format);
}

lxw_error worksheet_write_datetime(
    lxw_worksheet *sheet, lxw_row_t row, lxw_col_t col, lxw_datetime *date, lxw_format *format)
{
    static const auto next = capture::real<decltype(&worksheet_write_datetime)>("worksheet_write_datetime");
    // The date is copied out of the caller's structure, which need not outlive this call.
    if (capture::active)
        capture::note({capture::Cell::Kind::date, 0, row, col, col, {}, 0, *date}, sheet, format);
    return next(sheet, row, col, date, format);
}

lxw_error worksheet_merge_range(lxw_worksheet *sheet, lxw_row_t row, lxw_col_t col, lxw_row_t lastRow,
    lxw_col_t lastCol, const char *text, lxw_format *format)
{
    static const auto next = capture::real<decltype(&worksheet_merge_range)>("worksheet_merge_range");
    // lastRow is passed on but not noted. The replay uses the first row for both ends, so a
    // capture can represent only merges that are one row high.
    if (capture::active)
        capture::note({capture::Cell::Kind::merge, 0, row, col, lastCol, text}, sheet, format);
    return next(sheet, row, col, lastRow, lastCol, text, format);
}

lxw_error worksheet_set_row(lxw_worksheet *sheet, lxw_row_t row, double height, lxw_format *format)
{
    static const auto next = capture::real<decltype(&worksheet_set_row)>("worksheet_set_row");
    // The height is kept in number, and the columns are unused.
    if (capture::active)
        capture::note({capture::Cell::Kind::rowHeight, 0, row, 0, 0, {}, height}, sheet, format);
    return next(sheet, row, height, format);
}

lxw_error worksheet_set_column(
    lxw_worksheet *sheet, lxw_col_t col, lxw_col_t lastCol, double width, lxw_format *format)
{
    static const auto next = capture::real<decltype(&worksheet_set_column)>("worksheet_set_column");
    // The width is kept in number, with col and lastCol as the range it applies to.
    if (capture::active)
        capture::note({capture::Cell::Kind::columnWidth, 0, 0, col, lastCol, {}, width}, sheet, format);
    return next(sheet, col, lastCol, width, format);
}

void worksheet_activate(lxw_worksheet *sheet)
{
    static const auto next = capture::real<decltype(&worksheet_activate)>("worksheet_activate");
    // A null format becomes index -1, which the replay turns back into a null pointer.
    if (capture::active)
        capture::note({capture::Cell::Kind::activate}, sheet, nullptr);
    next(sheet);
}

} // extern "C"

namespace {

using namespace reports;
using Calendar = core::EthiopianCalendarService;

// Spread over 20 buildings of 10 floors, which makes 10 rooms a floor. It has to stay a multiple
// of 200, or the division below drops the remainder.
constexpr int units = 2000;

// Builds the yearly report's input: 2,220 properties, of which 2,000 are let rooms, each with a
// tenant, a contract, an agreement and four payments. The logs are left empty. Ids are made from
// the parent's id, so room 7 on floor 3 of building 4 is b4f3r7 and stays unique, while its name,
// 307, occurs in each building.
PeriodReportInput portfolio()
{
    PeriodReportInput input;
    input.monthly = false;
    input.periodDate = core::DateTime::local(2025, 6, 1);
    for (int b = 0; b < 20; ++b) {
        properties::Property building;
        building.propertyId = QStringLiteral("b%1").arg(b);
        building.propertyName = QStringLiteral("Building %1").arg(b);
        building.propertyType = QStringLiteral("building");
        input.properties.append(building);
        for (int f = 0; f < 10; ++f) {
            properties::Property floor;
            floor.propertyId = QStringLiteral("b%1f%2").arg(b).arg(f);
            floor.propertyName = QString::number(f);
            floor.propertyType = QStringLiteral("floor");
            floor.parentId = building.propertyId;
            input.properties.append(floor);
            for (int r = 0; r < units / 200; ++r) {
                const QString id = QStringLiteral("%1r%2").arg(*floor.propertyId).arg(r);
                properties::Property room;
                room.propertyId = id;
                room.propertyName = QString::number(f * 100 + r);
                room.propertyType = QStringLiteral("room");
                room.parentId = floor.propertyId;
                input.properties.append(room);
                lease::Tenant tenant;
                tenant.tenantId = QStringLiteral("t") + id;
                tenant.tenantFirstName = QStringLiteral("Tenant");
                tenant.tenantLastName = id;
                input.tenants.append(tenant);
                lease::Contract contract;
                contract.contractId = QStringLiteral("c") + id;
                contract.tenantId = tenant.tenantId;
                contract.propertyId = id;
                contract.contractStartDate = core::DateTime::local(2025, 1, 1);
                contract.contractEndDate = core::DateTime::local(2026, 1, 1);
                input.contracts.append(contract);
                lease::Agreement agreement;
                agreement.agreementId = QStringLiteral("a") + id;
                agreement.contractId = contract.contractId;
                agreement.rentPrice = 8000;
                agreement.paymentCycle = 1;
                input.agreements.append(agreement);
                // January to April are paid in full on the 3rd, 8,000 payments in all. The other
                // eight months of the contract have no receipt, which leaves rent for the report's
                // lists of due amounts.
                for (int m = 1; m <= 4; ++m) {
                    lease::Payment payment;
                    payment.paymentId = QStringLiteral("p%1%2").arg(id).arg(m);
                    payment.agreementId = agreement.agreementId;
                    payment.actualPayedDate = core::DateTime::local(2025, m, 3);
                    payment.paidAmount = 8000;
                    payment.paidForCycle = 1;
                    input.payments.append(payment);
                }
            }
        }
    }
    return input;
}

struct Fixture {
    PeriodReportInput input = portfolio();
    // The context is filled by a lambda called on the spot, so the fonts are loaded once for the
    // fixture and not once for each rendering.
    ReportRenderContext context = [] {
        ReportRenderContext c;
        c.accentColor = QColor(0x1F, 0x4E, 0x79);
        c.fontBytes = PdfCurrencyUtil::loadUniversalFontBytes();
        return c;
    }();
};

// Built on the first call and shared from then on. The benchmarks call it ahead of their timed
// loops, so whichever runs first makes the data without timing it. It is const because they all
// read the same object.
const Fixture &fixture()
{
    static const Fixture value;
    return value;
}

void yearlyPdf(benchmark::State &state)
{
    const Fixture &f = fixture();
    const PeriodReportJob job {f.context, f.input, QStringLiteral("ETB")};
    for (auto _ : state) {
        const auto bytes = renderPeriodReportPdf(job);
        benchmark::DoNotOptimize(bytes);
        // A rendering that gives no result shows up here as 0 bytes; the benchmark does not stop
        // for it.
        state.counters["bytes"] = double(bytes ? bytes->size() : 0);
    }
}

void yearlyWorkbook(benchmark::State &state)
{
    const Fixture &f = fixture();
    const PeriodWorkbookJob job {f.context, f.input};
    for (auto _ : state) {
        const auto bytes = renderPeriodWorkbook(job);
        benchmark::DoNotOptimize(bytes);
        state.counters["bytes"] = double(bytes ? bytes->size() : 0);
    }
}

// The report's rows, computed as the report computes them.
PeriodReportModel reportRows(const Fixture &f)
{
    const ReportDataIndex index(f.input.agreements, f.input.payments, f.input.logs);
    return *buildPeriodReport(f.input, f.context, index);
}

// The floor: the report's rows, computed the same way, written as CSV text.
void yearlyCsvFloor(benchmark::State &state)
{
    const Fixture &f = fixture();
    for (auto _ : state) {
        const PeriodReportModel model = reportRows(f);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QTextStream out(&buffer);
        for (const CollectedRow &row : model.collected)
            out << row.hierarchy.back().propertyName << ',' << row.tenant.tenantFirstName << ','
                << row.paymentDate.toIso8601String() << ',' << fromMinorUnits(row.amountMinor) << '\n';
        for (const auto *list : {&model.outstanding, &model.dueSoon, &model.upcoming}) {
            for (const DueRow &row : *list)
                out << row.hierarchy.back().propertyName << ',' << row.statusText << ','
                    << row.dueDate.toIso8601String() << ',' << fromMinorUnits(row.amountMinor) << '\n';
        }
        // QTextStream holds text back in its own buffer. Without the flush the last part would be
        // absent from bytes and from the size reported.
        out.flush();
        benchmark::DoNotOptimize(bytes);
        state.counters["bytes"] = double(bytes.size());
    }
}

// The PDF writer's own floor: the same cells, one text each, at fixed places on A4 pages.
void yearlyPdfWriterFloor(benchmark::State &state)
{
    const Fixture &f = fixture();
    // The fonts are registered once, outside the loop, and stay registered for the rest of the
    // process. The family names go to the font as a list, so a character that the first lacks can
    // come from a later one.
    QStringList families;
    for (const QByteArray &bytes : f.context.fontBytes)
        families += QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFontFromData(bytes));
    for (auto _ : state) {
        const PeriodReportModel model = reportRows(f);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        {
            // Writer and painter live in a block of their own. When it ends the painter is
            // destroyed first and then the writer, which completes the document; only after that
            // is bytes a whole PDF that can be measured.
            QPdfWriter writer(&buffer);
            // At 72 dots an inch one unit is one point, so the positions below are points. With
            // the margins at zero they count from the corner of the page.
            writer.setResolution(72);
            writer.setPageSize(QPageSize(QPageSize::A4));
            writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
            // The painter is opened after the page has been set up, since layout changes made once
            // painting has begun do not reach the current page.
            QPainter painter(&writer);
            QFont font;
            font.setFamilies(families);
            font.setPointSizeF(9);
            painter.setFont(font);
            double y = 40;
            // Draws one line of cells in columns 100 points apart and moves down 21 points.
            // Baselines run from 40 to 775, so a page takes 36 rows; the next would be at 796,
            // past the limit of 780, and starts a new page. Five cells, the most used here, start
            // at 45 to 445 and so within the width of A4.
            const auto row = [&](const QStringList &cells) {
                if (y > 780) {
                    writer.newPage();
                    y = 40;
                }
                for (qsizetype i = 0; i < cells.size(); ++i)
                    painter.drawText(QPointF(45 + 100 * double(i), y), cells[i]);
                y += 21;
            };
            for (const CollectedRow &row_ : model.collected)
                row({Calendar::formatFullDate(row_.paymentDate), tenantFullName(row_.tenant),
                    row_.hierarchy.back().propertyName,
                    PdfCurrencyUtil::formatCurrency(
                        fromMinorUnits(row_.amountMinor), QStringLiteral("ETB"))});
            for (const auto *list : {&model.outstanding, &model.dueSoon, &model.upcoming}) {
                for (const DueRow &row_ : *list)
                    row({row_.hierarchy.back().propertyName, tenantFullName(row_.tenant),
                        Calendar::formatFullDate(row_.dueDate),
                        PdfCurrencyUtil::formatCurrency(
                            fromMinorUnits(row_.amountMinor), QStringLiteral("ETB")),
                        row_.statusText});
            }
        }
        benchmark::DoNotOptimize(bytes);
        state.counters["bytes"] = double(bytes.size());
    }
}

// The workbook library's own floor: the cells the report writes, taken from one rendering beforehand,
// written into a new workbook file straight through libxlsxwriter and closed (its XML and deflate).
void yearlyXlsxWriterFloor(benchmark::State &state)
{
    const Fixture &f = fixture();
    // Whatever an earlier call of this benchmark left behind is dropped, so that the indexes start
    // from 0 again.
    capture::taken = {};
    capture::sheetOf.clear();
    capture::formatOf.clear();
    capture::active = true;
    (void)renderPeriodWorkbook(PeriodWorkbookJob {f.context, f.input});
    // This must be off before the loop. The replay calls the same wrappers, and if they still took
    // notes they would add to book.cells while the loop below is walking through it.
    capture::active = false;
    const capture::Workbook &book = capture::taken;
    for (auto _ : state) {
        // A fresh folder for each iteration, deleted with its files at the end of the loop body.
        // The library's temporary files are directed into it as well.
        QTemporaryDir folder;
        const QByteArray path = folder.filePath(QStringLiteral("floor.xlsx")).toLocal8Bit();
        const QByteArray tmp = folder.path().toLocal8Bit();
        lxw_workbook_options options {};
        options.tmpdir = const_cast<char *>(tmp.constData());
        lxw_workbook *workbook = workbook_new_opt(path.constData(), &options);
        // Sheets and formats are made again in the order of the capture, so the indexes kept in
        // the cells fit these vectors directly.
        std::vector<lxw_worksheet *> sheets;
        for (const std::string &name : book.sheets)
            sheets.push_back(workbook_add_worksheet(workbook, name.c_str()));
        std::vector<lxw_format *> formats;
        for (const capture::Format &style : book.formats) {
            lxw_format *format = workbook_add_format(workbook);
            format_set_font_name(format, style.fontName.c_str());
            format_set_font_size(format, style.fontSize);
            // From here on a property is set only if the captured format had it, so the new format
            // is not given settings that the report's own did not have.
            if (style.bold)
                format_set_bold(format);
            if (style.fontColor != LXW_COLOR_UNSET)
                format_set_font_color(format, style.fontColor);
            if (style.pattern)
                format_set_pattern(format, style.pattern);
            if (style.bgColor != LXW_COLOR_UNSET)
                format_set_bg_color(format, style.bgColor);
            // format_set_align takes horizontal and vertical values alike and sets the one the
            // value belongs to, so the second call does not undo the first.
            if (style.hAlign)
                format_set_align(format, style.hAlign);
            if (style.vAlign)
                format_set_align(format, style.vAlign);
            if (style.wrap)
                format_set_text_wrap(format);
            if (style.border) {
                format_set_border(format, style.border);
                format_set_border_color(format, style.borderColor);
            }
            if (!style.numFormat.empty())
                format_set_num_format(format, style.numFormat.c_str());
            formats.push_back(format);
        }
        // Calls are repeated in the order they were noted, so if a cell was written twice the
        // later write wins here too.
        for (const capture::Cell &cell : book.cells) {
            lxw_worksheet *sheet = sheets[std::size_t(cell.sheet)];
            lxw_format *format = cell.format < 0 ? nullptr : formats[std::size_t(cell.format)];
            // There is no default case: a new kind needs a wrapper that notes it and a case here
            // that repeats it.
            switch (cell.kind) {
            case capture::Cell::Kind::text:
                worksheet_write_string(sheet, cell.row, cell.col, cell.text.c_str(), format);
                break;
            case capture::Cell::Kind::number:
                worksheet_write_number(sheet, cell.row, cell.col, cell.number, format);
                break;
            case capture::Cell::Kind::date: {
                // The library takes a pointer to a date that is not const, while the captured
                // cells are const, so it is given a local copy.
                lxw_datetime date = cell.date;
                worksheet_write_datetime(sheet, cell.row, cell.col, &date, format);
                break;
            }
            case capture::Cell::Kind::merge:
                worksheet_merge_range(
                    sheet, cell.row, cell.col, cell.row, cell.lastCol, cell.text.c_str(), format);
                break;
            case capture::Cell::Kind::rowHeight:
                worksheet_set_row(sheet, cell.row, cell.number, format);
                break;
            case capture::Cell::Kind::columnWidth:
                worksheet_set_column(sheet, cell.col, cell.lastCol, cell.number, format);
                break;
            case capture::Cell::Kind::activate:
                worksheet_activate(sheet);
                break;
            }
        }
        // Closing writes the file and frees the workbook with its sheets and formats, so the
        // pointers in the two vectors must not be used after this.
        if (workbook_close(workbook) != LXW_NO_ERROR)
            state.SkipWithError("the workbook was not written");
        // The size is read from the disk, which works only after the close, as the finished file
        // does not exist before it.
        state.counters["bytes"] = double(QFileInfo(QString::fromLocal8Bit(path)).size());
    }
    // Counts the noted calls, so row heights, column widths and activations are in it along with
    // the cells.
    state.counters["cells"] = double(book.cells.size());
    state.counters["formats"] = double(book.formats.size());
}

} // namespace

// Benchmarks run in the order they are registered, which puts the PDF floors just before the PDF
// report and the workbook floor just before the workbook. The fixed iteration counts stop the
// library from repeating these long runs until its minimum time is reached.
BENCHMARK(yearlyPdfWriterFloor)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(yearlyCsvFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(yearlyPdf)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(yearlyXlsxWriterFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(yearlyWorkbook)->Unit(benchmark::kMillisecond)->Iterations(1);
