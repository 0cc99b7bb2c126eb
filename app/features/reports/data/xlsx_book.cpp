/*
 * Writes spreadsheet cells through libxlsxwriter and hands the finished file back as bytes. Sheets
 * are added to one workbook; a cell write turns its style into a library format shared by equal
 * styles, and notes the text of the early rows so that autoFit can size the columns afterwards.
 * The order of calls matters: sheets and cells first, autoFit once the texts are in, and finish
 * last, because closing releases the workbook that the sheets and formats belong to.
 */
#include "features/reports/data/xlsx_book.h"

#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <charconv>

namespace reports {

namespace {

// The rows whose texts fit the column widths.
constexpr int rememberedRows = 100;

// Any value but 1 and 2 draws no border.
uint8_t borderStyle(int border)
{
    return border == 2 ? LXW_BORDER_MEDIUM : border == 1 ? LXW_BORDER_THIN : LXW_BORDER_NONE;
}

} // namespace

// Takes the shortest digits that read back as the same double: 1500 gives "1500" and then
// "1500.0". A text that already has a point or an exponent is kept, so 100000 stays "1e+05".
QString xlsxNumberText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

XlsxBook::XlsxBook() : m_dir(std::make_unique<QTemporaryDir>())
{
    m_path = m_dir->filePath(QStringLiteral("report.xlsx"));
    const QByteArray tmp = m_dir->path().toLocal8Bit();
    lxw_workbook_options options {};
    // The library's temporary files go into the same directory, which m_dir removes together with
    // the book.
    options.tmpdir = const_cast<char *>(tmp.constData());
    m_workbook = workbook_new_opt(m_path.toLocal8Bit().constData(), &options);
}

// Frees only a workbook that finish() has not closed, since finish() clears the pointer.
XlsxBook::~XlsxBook()
{
    if (m_workbook)
        lxw_workbook_free(m_workbook);
}

XlsxBook::Sheet &XlsxBook::sheet(const QString &name)
{
    lxw_worksheet *sheet = workbook_add_worksheet(m_workbook, name.toUtf8().constData());
    // Held by pointer, so the returned reference stays valid while further sheets are added.
    m_sheets.push_back(std::unique_ptr<Sheet>(new Sheet(*this, sheet)));
    return *m_sheets.back();
}

// Equal styles share one library format, found by comparing with those already made. The formats
// belong to the workbook and end with it.
lxw_format *XlsxBook::format(const XlsxStyle *style)
{
    if (!style)
        return nullptr;
    for (const auto &[known, format] : m_formats) {
        if (known == *style)
            return format;
    }
    lxw_format *format = workbook_add_format(m_workbook);
    format_set_font_name(format, style->font.toUtf8().constData());
    format_set_font_size(format, style->size);
    if (style->bold)
        format_set_bold(format);
    if (style->fontColor)
        format_set_font_color(format, *style->fontColor);
    if (style->fill) {
        format_set_pattern(format, LXW_PATTERN_SOLID);
        format_set_bg_color(format, *style->fill);
    }
    switch (style->align) {
    case XlsxStyle::HAlign::left:
        format_set_align(format, LXW_ALIGN_LEFT);
        break;
    case XlsxStyle::HAlign::center:
        format_set_align(format, LXW_ALIGN_CENTER);
        break;
    case XlsxStyle::HAlign::right:
        format_set_align(format, LXW_ALIGN_RIGHT);
        break;
    case XlsxStyle::HAlign::general:
        break;
    }
    if (style->vcenter)
        format_set_align(format, LXW_ALIGN_VERTICAL_CENTER);
    if (style->wrap)
        format_set_text_wrap(format);
    if (style->border) {
        format_set_border(format, borderStyle(style->border));
        format_set_border_color(format, style->borderColor);
    }
    if (!style->numberFormat.isEmpty())
        format_set_num_format(format, style->numberFormat.toUtf8().constData());
    m_formats.append({*style, format});
    return format;
}

// Keeps rows 0 to 99 only; a second write to the same cell replaces its text.
void XlsxBook::Sheet::remember(int row, int col, const QString &text)
{
    if (row < rememberedRows)
        m_texts[col][row] = text;
}

void XlsxBook::Sheet::text(int row, int col, const QString &value, const XlsxStyle *style)
{
    worksheet_write_string(
        m_sheet, lxw_row_t(row), lxw_col_t(col), value.toUtf8().constData(), m_book.format(style));
    remember(row, col, value);
}

void XlsxBook::Sheet::number(int row, int col, double value, const XlsxStyle *style)
{
    worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(col), value, m_book.format(style));
    // Only the rows the widths are fitted to need the number's text.
    if (row < rememberedRows)
        remember(row, col, xlsxNumberText(value));
}

void XlsxBook::Sheet::date(int row, int col, const QDate &day, const XlsxStyle *style)
{
    lxw_datetime value {};
    value.year = day.year();
    value.month = day.month();
    value.day = day.day();
    worksheet_write_datetime(m_sheet, lxw_row_t(row), lxw_col_t(col), &value, m_book.format(style));
    // "Jan 31, 2025" is as wide as the cell shows.
    remember(row, col, QStringLiteral("Mmm 00, 0000"));
}

void XlsxBook::Sheet::printSetup(bool landscape, int headerRows)
{
    worksheet_set_paper(m_sheet, 9);
    if (landscape)
        worksheet_set_landscape(m_sheet);
    // One page wide; the 0 lets the sheet run to as many pages down as its rows need.
    worksheet_fit_to_pages(m_sheet, 1, 0);
    if (headerRows > 0)
        worksheet_repeat_rows(m_sheet, 0, lxw_row_t(headerRows - 1));
}

void XlsxBook::Sheet::merge(int row, int firstCol, int lastCol, const QString &value, const XlsxStyle *style)
{
    worksheet_merge_range(m_sheet, lxw_row_t(row), lxw_col_t(firstCol), lxw_row_t(row), lxw_col_t(lastCol),
        value.toUtf8().constData(), m_book.format(style));
    // The whole merged text counts towards the first column alone, so a long title widens that
    // column in autoFit.
    remember(row, firstCol, value);
}

void XlsxBook::Sheet::rowHeight(int row, double points)
{
    worksheet_set_row(m_sheet, lxw_row_t(row), points, nullptr);
}

void XlsxBook::Sheet::columnWidth(int col, double width)
{
    worksheet_set_column(m_sheet, lxw_col_t(col), lxw_col_t(col), width, nullptr);
}

// Reads the remembered texts, so it has to follow the cell writes. A longest text of 20 characters
// gives 20 × 1.2 + 2 = 26, one of 5 stays at 10, and one of 49 (60.8) is held at 60.
void XlsxBook::Sheet::autoFit(int count)
{
    for (int col = 0; col < count; ++col) {
        double width = 10;
        for (const QString &text : m_texts.value(col))
            width = std::max(width, text.size() * 1.2 + 2);
        columnWidth(col, std::min(width, 60.0));
    }
}

void XlsxBook::Sheet::activate()
{
    worksheet_activate(m_sheet);
}

QByteArray XlsxBook::finish()
{
    if (!m_workbook)
        return {};
    const lxw_error error = workbook_close(m_workbook);
    // workbook_close frees the workbook even when it fails, so the pointer is cleared before the
    // error is looked at; otherwise the destructor would free it again. A second finish() returns
    // empty bytes.
    m_workbook = nullptr;
    if (error != LXW_NO_ERROR)
        return {};
    QFile file(m_path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace reports
