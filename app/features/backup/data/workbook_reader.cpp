/*
 * Turns the bytes of an XLSX or ODS workbook into a list of named sheets, each a rectangular table
 * of typed cells. readWorkbook chooses the format; both format readers stream through the XML and
 * hand the values of a sheet to a SheetBuilder, whose build() fills merged ranges and pads the
 * rows to one width. Recognised dates and times leave as text, either an ISO date-time or
 * hours:minutes:seconds. The helpers that read a cell or string consume the XML up to that
 * element's end, and the loops above them count on it. One cell budget runs down across all sheets
 * of a workbook, and exceeding a limit ends the read with a WorkbookError.
 */
#include "features/backup/data/workbook_reader.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTime>
#include <QXmlStreamReader>

#include <array>
#include <cmath>
#include <map>
#include <optional>

namespace backup {

// Whole numbers print without decimals or exponent, so 1200.0 gives "1200"; others keep 15
// significant digits, so 0.1 + 0.2 gives "0.3". An empty cell gives an empty string.
QString cellText(const SpreadsheetCell &cell)
{
    if (const auto *text = std::get_if<QString>(&cell))
        return *text;
    if (const auto *number = std::get_if<double>(&cell)) {
        // The finite and size tests also keep the cast in range: converting a double that does not
        // fit a qint64 is undefined.
        if (std::isfinite(*number) && *number == std::trunc(*number) && std::fabs(*number) < 1e15)
            return QString::number(qint64(*number));
        return QString::number(*number, 'g', 15);
    }
    if (const auto *flag = std::get_if<bool>(&cell))
        return *flag ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// An empty string counts as empty just like no value at all, but 0, false and a string of spaces
// do not.
bool isEmptyCell(const SpreadsheetCell &cell)
{
    if (std::holds_alternative<std::monostate>(cell))
        return true;
    const auto *text = std::get_if<QString>(&cell);
    return text && text->isEmpty();
}

namespace {

// Shared by the row, column, sheet and cell limits, so they all fail with the same message.
const QString tooLarge = QStringLiteral("The workbook is too large to import.");
// One literal, as the screens that show it find it by its text.
// clang-format off
const QString olderWorkbook = QStringLiteral("This is an older Excel workbook (.xls), which cannot be read. Open it in Excel or LibreOffice, save it as .xlsx, then import again.");
// clang-format on
const QString officeNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:office:1.0");
// The prefixes in a file (table:, text: and so on) are free to vary, so names are matched by
// namespace URI where it matters.
const QString tableNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:table:1.0");
const QString textNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:text:1.0");
const QString styleNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:style:1.0");
const QString numberNs = QStringLiteral("urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0");

// The cells of one sheet as they are read, kept sparse so that repeated or far-away empty cells
// cost nothing.
class SheetBuilder {
public:
    // Keeps references, so the limits and the budget must outlive the builder. The budget belongs
    // to the caller, and what one sheet uses is gone for the next.
    SheetBuilder(const WorkbookLimits &limits, qint64 &cellBudget)
        : m_limits(limits), m_budget(cellBudget) { }

    // Puts a value at a zero-based position. A second value for the same position replaces the
    // first at no cost, while an empty one never erases what is there.
    void set(qint64 row, qint64 column, const SpreadsheetCell &cell)
    {
        // Tested before the limits, so an empty cell far outside them is ignored instead of
        // failing the import.
        if (isEmptyCell(cell))
            return;
        // Must come before the casts to int below, which would otherwise cut off large positions.
        if (row < 0 || column < 0 || row >= m_limits.maxRows || column >= m_limits.maxColumns)
            throw WorkbookError(tooLarge);
        auto &line = m_cells[int(row)];
        // try_emplace leaves an existing cell alone and reports it, so the budget is charged just
        // for positions that were free.
        auto [position, inserted] = line.try_emplace(int(column), cell);
        if (!inserted)
            position->second = cell;
        else if (--m_budget < 0)
            throw WorkbookError(tooLarge);
    }

    // Merely notes the range, both ends included. The values are spread in build(), so a range may
    // be announced before its first cell has been set, as the ODS reader does.
    void merge(qint64 firstRow, qint64 firstColumn, qint64 lastRow, qint64 lastColumn)
    {
        m_merges.push_back({firstRow, firstColumn, lastRow, lastColumn});
    }

    // To be called once, after the last set() and merge(): it charges the budget for the padding
    // and moves the cells out of the map.
    std::vector<SpreadsheetRow> build()
    {
        // Every cell of a merged range carries the range's first value.
        for (const Range &range : m_merges) {
            // The top-left cell supplies the value; a range whose top-left cell is empty is left
            // as it is, whatever its size.
            const SpreadsheetCell origin = at(range.firstRow, range.firstColumn);
            if (isEmptyCell(origin))
                continue;
            // Checked before the loops, so an enormous range fails at once instead of being
            // walked. The end positions are compared first, which keeps the product to ranges
            // inside the sheet limits.
            if (range.lastRow >= m_limits.maxRows || range.lastColumn >= m_limits.maxColumns
                || (range.lastRow - range.firstRow + 1) * (range.lastColumn - range.firstColumn + 1)
                    > m_limits.maxCells)
                throw WorkbookError(tooLarge);
            for (qint64 row = range.firstRow; row <= range.lastRow; ++row) {
                for (qint64 column = range.firstColumn; column <= range.lastColumn; ++column) {
                    // Cells inside the range that hold a value of their own keep it.
                    if (isEmptyCell(at(row, column)))
                        set(row, column, origin);
                }
            }
        }
        std::vector<SpreadsheetRow> rows;
        if (m_cells.empty())
            return rows;
        // The map is sorted, so its last key is the last used row. Empty rows before it are kept,
        // which makes the index in the result equal the sheet's row number minus 1; empty rows
        // after it are dropped.
        const qint64 height = qint64(m_cells.rbegin()->first) + 1;
        qint64 width = 0;
        // set() creates a line just when it stores a cell in it, so no line is empty and rbegin()
        // is valid.
        for (const auto &[row, line] : m_cells)
            width = std::max<qint64>(width, qint64(line.rbegin()->first) + 1);
        // The rectangular table is what the callers get, so its cells count, empty or not.
        m_budget -= height * width - cellCount();
        // Cells at (0, 0) and (2, 3) make a table of 3 × 4 = 12. Two were charged by set(), so 10
        // more are taken here, before the memory is allocated.
        if (m_budget < 0)
            throw WorkbookError(tooLarge);
        rows.assign(std::size_t(height), SpreadsheetRow(std::size_t(width)));
        for (auto &[row, line] : m_cells) {
            for (auto &[column, cell] : line)
                rows[std::size_t(row)][std::size_t(column)] = std::move(cell);
        }
        return rows;
    }

private:
    // Zero-based, with the last row and column inside the range.
    struct Range {
        qint64 firstRow;
        qint64 firstColumn;
        qint64 lastRow;
        qint64 lastColumn;
    };

    // Returns a copy, and an empty cell where nothing is stored; unlike operator[] on the map it
    // does not create a line.
    SpreadsheetCell at(qint64 row, qint64 column) const
    {
        const auto line = m_cells.find(int(row));
        if (line == m_cells.end())
            return {};
        const auto cell = line->second.find(int(column));
        return cell == line->second.end() ? SpreadsheetCell() : cell->second;
    }

    qint64 cellCount() const
    {
        qint64 count = 0;
        for (const auto &[row, line] : m_cells)
            count += qint64(line.size());
        return count;
    }

    const WorkbookLimits &m_limits;
    qint64 &m_budget;
    std::map<int, std::map<int, SpreadsheetCell>> m_cells;
    std::vector<Range> m_merges;
};

// Called after a read loop has ended, since QXmlStreamReader stops at an error without throwing. A
// document that merely ends too early is accepted with what was read up to there.
void throwIfBroken(const QXmlStreamReader &xml, const QString &part)
{
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        throw WorkbookError(QStringLiteral("Could not read %1: %2").arg(part, xml.errorString()));
}

// ---- dates and times -------------------------------------------------------------------------

QString isoText(QDate date, qint64 millisOfDay)
{
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(millisOfDay));
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T')
        + time.toString(QStringLiteral("HH:mm:ss.zzz"));
}

// Hours are not wrapped at 24 and there is no day part: 90061 seconds give "25:01:01".
QString durationText(qint64 totalSeconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(totalSeconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(totalSeconds % 60, 2, 10, QLatin1Char('0'));
}

// Turns a day count into ISO text: 45292.5 in the 1900 system gives 2024-01-01T12:00:00.000.
std::optional<QString> serialDateText(double serial, bool date1904)
{
    // Beyond 9999-12-31 or before the epoch a number stays a number.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958465.0)
        return std::nullopt;
    // Excel's 1900 system counts a 29 February 1900 that did not exist. Starting at 1899-12-30
    // makes up for it from 1 March 1900 on: serial 61 is 1900-03-01.
    const QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    // The whole serial is rounded before day and time are split. A value a hair below midnight
    // thus moves to the next day at 00:00, and the remainder stays below 86400000.
    qint64 millis = qint64(std::llround(serial * 86400000.0));
    const QDate date = epoch.addDays(millis / 86400000);
    millis %= 86400000;
    return isoText(date, millis);
}

QString serialTimeText(double serial)
{
    return durationText(qint64(std::llround(std::fabs(serial) * 86400.0)));
}

// XLSX stores dates and times as plain numbers, so the cell's number format is what tells them
// apart.
enum class NumberKind { number, date, time };

// Formats with these ids are used without being declared in the stylesheet. Id 22 shows date and
// time together and counts as a date, whose text carries both.
NumberKind builtInKind(int id)
{
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58))
        return NumberKind::date;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47))
        return NumberKind::time;
    return NumberKind::number;
}

// Classifies a format code by the letters left after literals are removed. Date is tested before
// time, so "yyyy-mm-dd hh:mm" is a date, while "[h]:mm" and "mm:ss" are times and "0.00" is a
// number.
NumberKind customKind(const QString &code)
{
    // Quoted text, escaped characters and bracketed parts ([Red], [$-409], [h]) do not count.
    QString plain;
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            quoted = c != QLatin1Char('"');
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            // These three take the next character as a literal, a width or a fill character, so it
            // is skipped: the d in "0\d" does not make a date.
            ++i;
        } else if (c == QLatin1Char('[')) {
            ++bracket;
            // Elapsed-time parts such as [h] still mark a time.
            if (i + 1 < code.size() && QStringLiteral("hms").contains(code.at(i + 1).toLower()))
                plain.append(QLatin1Char('h'));
        } else if (c == QLatin1Char(']')) {
            // Held at 0 so that a stray closing bracket cannot hide the rest of the code.
            bracket = std::max(0, bracket - 1);
        } else if (bracket == 0) {
            plain.append(c.toLower());
        }
    }
    if (plain.contains(QLatin1String("general")))
        return NumberKind::number;
    if (plain.contains(QLatin1Char('y')) || plain.contains(QLatin1Char('d')))
        return NumberKind::date;
    if (plain.contains(QLatin1Char('h')) || plain.contains(QLatin1Char('s')))
        return NumberKind::time;
    // An m means minutes beside h or s, which were handled above; left alone it is a month, as in
    // "mmm".
    if (plain.contains(QLatin1Char('m')))
        return NumberKind::date;
    return NumberKind::number;
}

// ---- XLSX ------------------------------------------------------------------------------------

// "_x000D_" and the like stand for one UTF-16 code unit in SpreadsheetML strings.
QString unescapeOoxml(const QString &text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    // A literal underscore is itself escaped as _x005F_, and matches do not overlap:
    // "_x005F_x000D_" becomes the text "_x000D_" and is not decoded a second time.
    static const QRegularExpression escape(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString result;
    qsizetype last = 0;
    auto matches = escape.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        result.append(QStringView(text).mid(last, match.capturedStart() - last));
        // A character beyond 16 bits arrives as two escapes, whose halves form a surrogate pair
        // once they stand side by side.
        result.append(QChar(char16_t(match.captured(1).toUShort(nullptr, 16))));
        last = match.capturedEnd();
    }
    result.append(QStringView(text).mid(last));
    return result;
}

// The text of the <t> elements inside the current element (rich-text runs joined, phonetic
// readings left out); the reader ends on the element's end.
QString readStringItem(QXmlStreamReader &xml)
{
    QString text;
    // Above 0 while inside an <rPh> element, whose <t> text is a reading aid and would otherwise
    // be added to the value.
    int phonetic = 0;
    // Starts at 1 for the element the reader already stands on, so the loop ends right after that
    // element's own end tag.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0) {
                text.append(xml.readElementText(QXmlStreamReader::IncludeChildElements));
                // readElementText has already consumed </t>, so its end never reaches the branch
                // below.
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
        }
    }
    return unescapeOoxml(text);
}

// A missing attribute gives an empty string, which the callers' number parsing then reports as not
// ok or turns into 0.
QString attribute(const QXmlStreamReader &xml, QLatin1String name)
{
    return xml.attributes().value(name).toString();
}

// The relationship id of a <sheet>: the "id" attribute in the relationships namespace.
QString relationshipId(const QXmlStreamReader &xml)
{
    // Any namespace is accepted, because the transitional and strict forms of the format use
    // different URIs for it.
    for (const QXmlStreamAttribute &item : xml.attributes()) {
        if (item.name() == QLatin1String("id") && !item.namespaceUri().isEmpty())
            return item.value().toString();
    }
    return {};
}

// Turns a relationship target into an archive entry name. Relative targets start from xl/:
// "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml", "/xl/styles.xml" gives
// "xl/styles.xml", and "../a.xml" gives "a.xml". A ".." above the root is ignored.
QString resolvePartPath(const QString &target)
{
    QString path = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
    QStringList parts;
    for (const QString &part : path.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            parts.isEmpty() ? void() : parts.removeLast();
        else if (!part.isEmpty() && part != QLatin1String("."))
            parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

// "BC12" → (11, 54): zero-based row and column; nothing when the reference cannot be read.
std::optional<std::pair<qint64, qint64>> cellReference(QStringView reference)
{
    // The letters are base-26 digits running from 1 to 26, without a zero: BC is 2 × 26 + 3 = 55,
    // which is index 54 after subtracting 1.
    qint64 column = 0;
    qsizetype i = 0;
    for (; i < reference.size() && reference[i].isLetter(); ++i) {
        column = column * 26 + (reference[i].toUpper().unicode() - 'A' + 1);
        // Stops a long run of letters before the sum can overflow.
        if (column > 1 << 20)
            return std::nullopt;
    }
    bool ok = false;
    const qint64 row = reference.mid(i).toLongLong(&ok);
    // Turns away references without letters ("12"), without a row number ("BC") or with row 0. The
    // upper bound keeps the row within an int.
    if (i == 0 || !ok || row < 1 || row > 1 << 24)
        return std::nullopt;
    return std::pair {row - 1, column - 1};
}

// Entry i belongs to the i-th <xf> of <cellXfs>, which is the number a cell gives in its s
// attribute.
struct XlsxStyles {
    std::vector<NumberKind> cellKinds;

    // A missing, unreadable or out-of-range index means a plain number, so a cell without a style
    // is never taken for a date.
    NumberKind kindOf(const QString &styleIndex) const
    {
        bool ok = false;
        const qsizetype index = styleIndex.toLongLong(&ok);
        if (!ok || index < 0 || index >= qsizetype(cellKinds.size()))
            return NumberKind::number;
        return cellKinds[std::size_t(index)];
    }
};

// Resolves formats while reading, which works because <numFmts> comes before <cellXfs> in a
// stylesheet. Sorting those two out later would need a second pass.
XlsxStyles readStyles(const QByteArray &content)
{
    XlsxStyles styles;
    QHash<int, NumberKind> customFormats;
    QXmlStreamReader xml(content);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // A declared format takes precedence over the built-in meaning of the same id, as the
            // lookup below falls back to builtInKind only for ids not in this table.
            if (xml.name() == QLatin1String("numFmt"))
                customFormats.insert(attribute(xml, QLatin1String("numFmtId")).toInt(),
                    customKind(attribute(xml, QLatin1String("formatCode"))));
            else if (xml.name() == QLatin1String("cellXfs"))
                inCellXfs = true;
            else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                const int id = attribute(xml, QLatin1String("numFmtId")).toInt();
                styles.cellKinds.push_back(customFormats.value(id, builtInKind(id)));
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    throwIfBroken(xml, QStringLiteral("the stylesheet"));
    return styles;
}

// Cells refer to a string by its position, so an empty <si> must still add an entry.
std::vector<QString> readSharedStrings(const QByteArray &content)
{
    std::vector<QString> strings;
    QXmlStreamReader xml(content);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si"))
            strings.push_back(readStringItem(xml));
    }
    throwIfBroken(xml, QStringLiteral("the shared strings"));
    return strings;
}

// Holds references to the strings and styles, which must outlive it; readXlsx keeps both as locals
// for as long as sheets are read.
struct XlsxContext {
    const std::vector<QString> &strings;
    const XlsxStyles &styles;
    bool date1904 = false;
};

// Text that is no number is kept as text, and an empty value gives an empty cell. With a date
// format, "45292" becomes 2024-01-01T00:00:00.000.
SpreadsheetCell numberCell(const QString &text, NumberKind kind, bool date1904)
{
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok)
        return text.isEmpty() ? SpreadsheetCell() : SpreadsheetCell(text);
    if (kind == NumberKind::date) {
        // A serial outside the date range falls through and stays a number.
        if (std::optional<QString> date = serialDateText(number, date1904))
            return *date;
    } else if (kind == NumberKind::time) {
        return serialTimeText(number);
    }
    return number;
}

// Brings ISO dates to the same form as isoText: "2024-03-05" becomes 2024-03-05T00:00:00.000. Date
// and time are taken as written, without conversion to local time, and text that does not parse is
// kept, trimmed.
SpreadsheetCell normalisedDateText(const QString &text)
{
    const QString trimmed = text.trimmed();
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(trimmed, Qt::ISODate);
    if (parsed.isValid())
        return isoText(parsed.date(), parsed.time().msecsSinceStartOfDay());
    const QDate date = QDate::fromString(trimmed, Qt::ISODate);
    if (date.isValid())
        return isoText(date, 0);
    return trimmed.isEmpty() ? SpreadsheetCell() : SpreadsheetCell(trimmed);
}

// One <c> element; the reader ends on its end.
SpreadsheetCell readXlsxCell(QXmlStreamReader &xml, const XlsxContext &context)
{
    // The attributes belong to the start tag and are lost with the next readNext(), so they are
    // fetched first.
    const QString type = attribute(xml, QLatin1String("t"));
    const QString style = attribute(xml, QLatin1String("s"));
    std::optional<QString> value;
    std::optional<QString> inlineText;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Both reads below consume their element's end tag, so depth grows just for other
            // children such as <f>.
            if (xml.name() == QLatin1String("v"))
                value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            else if (xml.name() == QLatin1String("is"))
                inlineText = readStringItem(xml);
            else
                ++depth;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    if (type == QLatin1String("inlineStr"))
        return inlineText.value_or(QString());
    // A cell that carries only a style, or a formula without a stored result, has no value and
    // counts as empty.
    if (!value)
        return {};
    if (type == QLatin1String("s")) {
        bool ok = false;
        const qint64 index = value->trimmed().toLongLong(&ok);
        // A bad string index gives an empty cell rather than failing the whole import.
        if (!ok || index < 0 || index >= qint64(context.strings.size()))
            return {};
        return context.strings[std::size_t(index)];
    }
    // "str" is the text result of a formula and "e" an error such as #N/A, which is imported as
    // that text.
    if (type == QLatin1String("str") || type == QLatin1String("e"))
        return unescapeOoxml(*value);
    if (type == QLatin1String("b"))
        return value->trimmed() == QLatin1String("1") || value->trimmed() == QLatin1String("true");
    if (type == QLatin1String("d"))
        return normalisedDateText(*value);
    // Reached for type "n" and for no type at all, which is the usual case for numbers; the style
    // then decides whether it is a date or time.
    return numberCell(*value, context.styles.kindOf(style), context.date1904);
}

std::vector<SpreadsheetRow> readXlsxSheet(
    const QByteArray &content, const XlsxContext &context, const WorkbookLimits &limits, qint64 &budget)
{
    SheetBuilder sheet(limits, budget);
    QXmlStreamReader xml(content);
    // Both counters name the last position used, so -1 makes the first unnumbered row or cell land
    // on 0.
    qint64 row = -1;
    qint64 column = -1;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("row")) {
            bool ok = false;
            const qint64 number = attribute(xml, QLatin1String("r")).toLongLong(&ok);
            // A row without a usable number follows the one before it.
            row = ok && number >= 1 ? number - 1 : row + 1;
            column = -1;
        } else if (name == QLatin1String("c")) {
            const QString reference = attribute(xml, QLatin1String("r"));
            // A reference also moves the counters: after B2, a cell without a reference becomes
            // C2, which is row 1, column 2.
            if (const auto position = cellReference(reference)) {
                row = position->first;
                column = position->second;
            } else {
                row = std::max<qint64>(row, 0);
                ++column;
            }
            sheet.set(row, column, readXlsxCell(xml, context));
        } else if (name == QLatin1String("mergeCell")) {
            // "A1:C2" becomes rows 0 to 1 and columns 0 to 2. Single cells, reversed ranges and
            // unreadable references are passed over, so merge() gets ordered ends.
            const QStringList ends = attribute(xml, QLatin1String("ref")).split(QLatin1Char(':'));
            if (ends.size() == 2) {
                const auto first = cellReference(ends[0]);
                const auto last = cellReference(ends[1]);
                if (first && last && first->first <= last->first && first->second <= last->second)
                    sheet.merge(first->first, first->second, last->first, last->second);
            }
        }
    }
    throwIfBroken(xml, QStringLiteral("a worksheet"));
    return sheet.build();
}

// Reads the workbook part first, then the relationships, then strings and styles, and the sheets
// last, because a sheet's cells need all of these. The caller must have made sure that
// xl/workbook.xml exists, as it is dereferenced without a test.
std::vector<SpreadsheetSheet> readXlsx(const ZipArchive &archive, const WorkbookLimits &limits)
{
    struct SheetRef {
        QString name;
        QString relationship;
    };
    std::vector<SheetRef> sheets;
    bool date1904 = false;
    {
        QXmlStreamReader xml(archive.find(QStringLiteral("xl/workbook.xml"))->content);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("workbookPr")) {
                const QString flag = attribute(xml, QLatin1String("date1904"));
                date1904 = flag == QLatin1String("1") || flag == QLatin1String("true");
            } else if (xml.name() == QLatin1String("sheet")) {
                sheets.push_back({attribute(xml, QLatin1String("name")), relationshipId(xml)});
                if (qsizetype(sheets.size()) > limits.maxSheets)
                    throw WorkbookError(tooLarge);
            }
        }
        throwIfBroken(xml, QStringLiteral("the workbook"));
    }

    QHash<QString, QString> targets;
    // The usual locations, used unless the relationships name others.
    QString sharedStringsPath = QStringLiteral("xl/sharedStrings.xml");
    QString stylesPath = QStringLiteral("xl/styles.xml");
    if (const ArchiveEntry *rels = archive.find(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        QXmlStreamReader xml(rels->content);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement
                || xml.name() != QLatin1String("Relationship"))
                continue;
            const QString path = resolvePartPath(attribute(xml, QLatin1String("Target")));
            const QString type = attribute(xml, QLatin1String("Type"));
            targets.insert(attribute(xml, QLatin1String("Id")), path);
            // Just the end of the type is compared, because the URI before it differs between the
            // transitional and strict forms.
            if (type.endsWith(QLatin1String("/sharedStrings")))
                sharedStringsPath = path;
            else if (type.endsWith(QLatin1String("/styles")))
                stylesPath = path;
        }
        throwIfBroken(xml, QStringLiteral("the workbook relationships"));
    }

    const ArchiveEntry *stringsEntry = archive.find(sharedStringsPath);
    const std::vector<QString> strings
        = stringsEntry ? readSharedStrings(stringsEntry->content) : std::vector<QString>();
    const ArchiveEntry *stylesEntry = archive.find(stylesPath);
    const XlsxStyles styles = stylesEntry ? readStyles(stylesEntry->content) : XlsxStyles();
    const XlsxContext context {strings, styles, date1904};

    // Declared outside the loop so that the sheets draw on it together.
    qint64 budget = limits.maxCells;
    std::vector<SpreadsheetSheet> result;
    for (qsizetype index = 0; index < qsizetype(sheets.size()); ++index) {
        const SheetRef &ref = sheets[std::size_t(index)];
        QString path = targets.value(ref.relationship);
        // Without a relationship the usual naming is assumed: the third sheet is looked up as
        // sheet3.xml.
        if (path.isEmpty())
            path = QStringLiteral("xl/worksheets/sheet%1.xml").arg(index + 1);
        const ArchiveEntry *entry = archive.find(path);
        SpreadsheetSheet sheet {ref.name, {}};
        // A sheet whose part is not in the archive still appears in the result, with its name and
        // no rows.
        if (entry)
            sheet.rows = readXlsxSheet(entry->content, context, limits, budget);
        result.push_back(std::move(sheet));
    }
    return result;
}

// ---- ODS -------------------------------------------------------------------------------------

qint64 countAttribute(const QXmlStreamReader &xml, const QString &ns, QLatin1String name)
{
    // Repeat and span counts default to 1. Zero, negative and unreadable values are treated the
    // same, so the caller's position always moves on.
    const QStringView text = xml.attributes().value(ns, name);
    if (text.isEmpty())
        return 1;
    bool ok = false;
    const qint64 count = text.toLongLong(&ok);
    return ok && count >= 1 ? count : 1;
}

// The text of the paragraphs of a cell, the reader ending on the cell's end. Comments and nested
// tables are left out.
QString readOdsCellText(QXmlStreamReader &xml)
{
    QStringList paragraphs;
    // Points into the list, whose elements may move when it grows; it is therefore taken anew
    // after each append and cleared at the paragraph's end.
    QString *current = nullptr;
    int depth = 1;
    int skipped = 0;
    while (depth > 0 && !xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const auto name = xml.name();
            // Once inside a skipped element, its descendants are counted too and their end tags
            // count back down. A comment with one paragraph goes 1, 2, 1, 0, and reading resumes
            // after the comment itself has closed.
            if (skipped > 0 || name == QLatin1String("annotation") || name == QLatin1String("table")) {
                ++skipped;
            } else if (xml.namespaceUri() == textNs && name == QLatin1String("p")) {
                paragraphs.append(QString());
                current = &paragraphs.last();
            } else if (current && name == QLatin1String("s")) {
                // A run of spaces is stored as one element with a count. The cap keeps a huge
                // count from allocating a huge string.
                current->append(QString(
                    qMin<qint64>(countAttribute(xml, textNs, QLatin1String("c")), 1024), QLatin1Char(' ')));
            } else if (current && name == QLatin1String("tab")) {
                current->append(QLatin1Char('\t'));
            } else if (current && name == QLatin1String("line-break")) {
                current->append(QLatin1Char('\n'));
            }
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            if (skipped > 0)
                --skipped;
            else if (xml.namespaceUri() == textNs && xml.name() == QLatin1String("p"))
                current = nullptr;
        } else if (token == QXmlStreamReader::Characters && current && skipped == 0) {
            current->append(xml.text());
        }
    }
    return paragraphs.join(QLatin1Char('\n'));
}

// Turns an ISO 8601 duration into hours:minutes:seconds: "PT14H30M00S" is 50400 + 1800 = 52200
// seconds, hence "14:30:00", and "P1DT2H" gives "26:00:00". A minus sign is dropped, and text that
// does not match, such as one with months, is returned unchanged.
QString odsTimeText(const QString &duration)
{
    static const QRegularExpression pattern(
        QStringLiteral("^-?P(?:(\\d+)D)?T?(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+(?:[.,]\\d+)?)S)?$"));
    const QRegularExpressionMatch match = pattern.match(duration.trimmed());
    if (!match.hasMatch())
        return duration;
    // A duration too long to count in seconds stays as its text.
    qint64 seconds = 0;
    // In the order of the pattern's first three groups: days, hours, minutes.
    constexpr std::array<qint64, 3> unitSeconds = {86400, 3600, 60};
    for (std::size_t part = 0; part < unitSeconds.size(); ++part) {
        const QString digits = match.captured(int(part) + 1);
        bool ok = true;
        const qint64 count = digits.isEmpty() ? 0 : digits.toLongLong(&ok);
        qint64 partSeconds = 0;
        // The builtins return true on overflow, which a plain multiplication of signed numbers
        // would leave undefined.
        if (!ok || __builtin_mul_overflow(count, unitSeconds[part], &partSeconds)
            || __builtin_add_overflow(seconds, partSeconds, &seconds))
            return duration;
    }
    // Seconds may have a fraction, with a point or a comma, and are rounded: "PT0.6S" counts as 1.
    // A missing part gives 0.
    const double rest = match.captured(4).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    // The bound keeps the rounded value within a qint64.
    if (!(rest < 1e15) || __builtin_add_overflow(seconds, qint64(std::llround(rest)), &seconds))
        return duration;
    return durationText(seconds);
}

// Cell styles whose data style shows a number as TRUE or FALSE: LibreOffice stores booleans
// converted from other formats that way.
struct OdsStyles {
    // Data styles and cell styles are collected separately and joined in isBoolean, so it does not
    // matter which of the two was declared first.
    QSet<QString> booleanDataStyles;
    QHash<QString, QString> dataStyleOfCellStyle;

    // Takes the style element the reader stands on, if it is one of interest.
    void note(const QXmlStreamReader &xml)
    {
        if (xml.namespaceUri() == numberNs && xml.name() == QLatin1String("boolean-style"))
            booleanDataStyles.insert(xml.attributes().value(styleNs, QLatin1String("name")).toString());
        else if (xml.namespaceUri() == styleNs && xml.name() == QLatin1String("style"))
            dataStyleOfCellStyle.insert(xml.attributes().value(styleNs, QLatin1String("name")).toString(),
                xml.attributes().value(styleNs, QLatin1String("data-style-name")).toString());
    }
    // Looks at the data style named by the cell's style itself; parent styles are not followed.
    bool isBoolean(const QString &cellStyle) const
    {
        return !cellStyle.isEmpty() && booleanDataStyles.contains(dataStyleOfCellStyle.value(cellStyle));
    }
};

SpreadsheetCell readOdsCell(QXmlStreamReader &xml, const OdsStyles &styles)
{
    const QString cellStyle = xml.attributes().value(tableNs, QLatin1String("style-name")).toString();
    // LibreOffice writes a boolean taken from another format as the formula TRUE() or FALSE().
    const QString formula = xml.attributes().value(tableNs, QLatin1String("formula")).toString();
    // The formula may carry a prefix, as in "of:=TRUE()", which is cut at the colon. Without a
    // colon indexOf gives -1, so mid(0) keeps the whole text.
    const QString formulaBody = formula.mid(formula.indexOf(QLatin1Char(':')) + 1).trimmed().toUpper();
    const bool booleanFormula
        = formulaBody == QLatin1String("=TRUE()") || formulaBody == QLatin1String("=FALSE()");
    const QString type = xml.attributes().value(officeNs, QLatin1String("value-type")).toString();
    const QString value = xml.attributes().value(officeNs, QLatin1String("value")).toString();
    const QString dateValue = xml.attributes().value(officeNs, QLatin1String("date-value")).toString();
    const QString timeValue = xml.attributes().value(officeNs, QLatin1String("time-value")).toString();
    const QString booleanValue = xml.attributes().value(officeNs, QLatin1String("boolean-value")).toString();
    const bool hasStringValue = xml.attributes().hasAttribute(officeNs, QLatin1String("string-value"));
    const QString stringValue = xml.attributes().value(officeNs, QLatin1String("string-value")).toString();
    // Has to come after the attributes are copied, as it moves the reader, and runs for all types,
    // because the caller expects the reader on the cell's end tag.
    const QString text = readOdsCellText(xml);

    if (type == QLatin1String("float") || type == QLatin1String("percentage")
        || type == QLatin1String("currency")) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        // A number shown as TRUE or FALSE becomes a boolean, so that it arrives like one from a
        // file that stores real booleans.
        if (ok && (booleanFormula || styles.isBoolean(cellStyle)))
            return number != 0;
        // A number that cannot be parsed is replaced by the text shown in the cell.
        return ok ? SpreadsheetCell(number) : SpreadsheetCell(text);
    }
    // Dates and times come from the stored value, as the shown text depends on the cell's format
    // and language.
    if (type == QLatin1String("date"))
        return normalisedDateText(dateValue);
    if (type == QLatin1String("time"))
        return odsTimeText(timeValue);
    if (type == QLatin1String("boolean"))
        return booleanValue == QLatin1String("true") || booleanValue == QLatin1String("1");
    // The attribute wins over the paragraphs even when it is empty, hence the separate test for
    // its presence.
    if (hasStringValue)
        return stringValue;
    return text;
}

// Reads content.xml in one pass. A table start opens a builder, row ends write the collected
// cells, and the table end builds the sheet.
std::vector<SpreadsheetSheet> readOds(const ZipArchive &archive, const WorkbookLimits &limits)
{
    const ArchiveEntry *content = archive.find(QStringLiteral("content.xml"));
    if (!content)
        throw WorkbookError(QStringLiteral("The ODS workbook has no content."));
    OdsStyles styles;
    // The shared styles are in a part of their own; those in content.xml are added to the same
    // tables during the main loop.
    if (const ArchiveEntry *common = archive.find(QStringLiteral("styles.xml"))) {
        QXmlStreamReader xml(common->content);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement)
                styles.note(xml);
        }
    }
    std::vector<SpreadsheetSheet> result;
    qint64 budget = limits.maxCells;
    QXmlStreamReader xml(content->content);
    // Holds a value just between a table's start and end, and so also tells whether the reader is
    // inside a sheet.
    std::optional<SheetBuilder> sheet;
    QString sheetName;
    qint64 row = 0;
    // The cells of the row being read: column, value, repeat; written when the row ends.
    struct PendingCell {
        // Zero-based column of the first copy; repeat says how many neighbouring columns take the
        // same value.
        qint64 column;
        SpreadsheetCell value;
        qint64 repeat;
    };
    std::vector<PendingCell> pending;
    qint64 rowRepeat = 1;
    qint64 column = 0;
    bool inRow = false;

    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        // Styles stand before the tables in content.xml, so elements inside a sheet need not be
        // examined.
        if (token == QXmlStreamReader::StartElement && !sheet)
            styles.note(xml);
        if (token == QXmlStreamReader::StartElement && xml.namespaceUri() == tableNs) {
            const auto name = xml.name();
            if (name == QLatin1String("table") && !inRow) {
                // Compared with >= because the sheet is added later, when its table ends.
                if (qsizetype(result.size()) >= limits.maxSheets)
                    throw WorkbookError(tooLarge);
                sheet.emplace(limits, budget);
                sheetName = xml.attributes().value(tableNs, QLatin1String("name")).toString();
                row = 0;
            } else if (name == QLatin1String("table-row") && sheet) {
                inRow = true;
                rowRepeat = countAttribute(xml, tableNs, QLatin1String("number-rows-repeated"));
                column = 0;
                pending.clear();
            } else if (inRow
                && (name == QLatin1String("table-cell") || name == QLatin1String("covered-table-cell"))) {
                const qint64 repeat = countAttribute(xml, tableNs, QLatin1String("number-columns-repeated"));
                const qint64 spannedColumns
                    = countAttribute(xml, tableNs, QLatin1String("number-columns-spanned"));
                const qint64 spannedRows = countAttribute(xml, tableNs, QLatin1String("number-rows-spanned"));
                // The range is noted before the cell is read, while row and column still point to
                // its top-left corner. A cell at row 2, column 1 spanning 3 columns and 2 rows
                // gives rows 2 to 3 and columns 1 to 3.
                if (spannedColumns > 1 || spannedRows > 1)
                    sheet->merge(row, column, row + spannedRows - 1, column + spannedColumns - 1);
                SpreadsheetCell value = readOdsCell(xml, styles);
                // Spreadsheet programs fill a row up to the sheet's edge with one empty cell
                // repeated many times. Leaving empty cells out before the limit test keeps such
                // files importable.
                if (!isEmptyCell(value)) {
                    if (column + repeat > limits.maxColumns)
                        throw WorkbookError(tooLarge);
                    pending.push_back({column, std::move(value), repeat});
                }
                // Covered cells take up columns as well, so the position advances for them and for
                // empty cells alike.
                column += repeat;
            }
        } else if (token == QXmlStreamReader::EndElement && xml.namespaceUri() == tableNs) {
            const auto name = xml.name();
            if (name == QLatin1String("table-row") && inRow) {
                inRow = false;
                // Empty rows, however often repeated, only move the row counter.
                if (!pending.empty()) {
                    // Tested before the copies are written, so an excessive repeat fails at once.
                    if (row + rowRepeat > limits.maxRows)
                        throw WorkbookError(tooLarge);
                    // A row repeated 3 times with one cell repeated twice writes 3 × 2 = 6 cells,
                    // each charged to the budget by set().
                    for (qint64 copy = 0; copy < rowRepeat; ++copy) {
                        for (const PendingCell &cell : pending) {
                            for (qint64 offset = 0; offset < cell.repeat; ++offset)
                                sheet->set(row + copy, cell.column + offset, cell.value);
                        }
                    }
                }
                row += rowRepeat;
            } else if (name == QLatin1String("table") && sheet && !inRow) {
                // Sheets without cells are added too, with no rows, so that their names are kept.
                result.push_back({sheetName, sheet->build()});
                sheet.reset();
            }
        }
    }
    throwIfBroken(xml, QStringLiteral("the ODS content"));
    return result;
}

// Covers the entries the two readers look up: XML parts, relationship files and the mimetype entry
// that marks an ODS file.
bool isWorkbookPart(const QString &name)
{
    return name.endsWith(QLatin1String(".xml")) || name.endsWith(QLatin1String(".rels"))
        || name == QLatin1String("mimetype");
}

} // namespace

// Tells the formats apart by content, not by file name. The signature test comes before the
// archive is opened, so an old workbook gets its own message instead of an archive error.
std::vector<SpreadsheetSheet> readWorkbook(const QByteArray &bytes, const WorkbookLimits &limits)
{
    // The first eight bytes of an OLE compound file, the container that .xls workbooks use.
    static const QByteArray oleSignature = QByteArray::fromHex("d0cf11e0a1b11ae1");
    if (bytes.startsWith(oleSignature))
        throw WorkbookError(olderWorkbook);
    if (bytes.isEmpty())
        throw WorkbookError(QStringLiteral("The file is empty."));
    const ZipArchive archive = ZipArchive::read(bytes, limits.archive, &isWorkbookPart);
    const ArchiveEntry *mimetype = archive.find(QStringLiteral("mimetype"));
    if (mimetype && mimetype->content.trimmed() == "application/vnd.oasis.opendocument.spreadsheet")
        return readOds(archive, limits);
    // This test is also what allows readXlsx to use the entry without checking it. An archive with
    // some other mimetype still gets here.
    if (archive.find(QStringLiteral("xl/workbook.xml")))
        return readXlsx(archive, limits);
    throw WorkbookError(QStringLiteral("The file is neither an XLSX nor an ODS workbook."));
}

} // namespace backup
