// Reading XLSX and ODS workbooks through the decode entry points: cell kinds, merged and
// repeated cells, the repair of prefixed or style-less XLSX parts, the limits, and refusals.

#include "features/backup/data/spreadsheet_decoder.h"
#include "features/backup/data/workbook_reader.h"
#include "features/backup/data/workbook_repair.h"
#include "features/backup/workbook_fixtures.h"
#include "support/event_loop.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUuid>

#include <gtest/gtest.h>

#include <cctype>

using backup::DecodedSpreadsheetSheet;
using backup::DecodedSpreadsheetWorkbook;
using backup::SpreadsheetCell;
using backup::SpreadsheetDecodeException;
using backup::SpreadsheetRow;
using backup::ZipArchive;
using namespace backuptest;

namespace {

// Builds small workbooks in memory, as XLSX through libxlsxwriter and as ODS from handwritten XML,
// and passes their bytes to the decoder. Most checks compare the decoded cells with one expected
// table, leaseRows, so both formats, repaired files and files converted by LibreOffice are held to
// the same result. The helpers that return an error turn a thrown refusal into its message, which
// lets a test compare texts directly. Repair and size limits are also tested below the decode
// entry points, on the archive and on the workbook reader.
SpreadsheetCell text(const char *value)
{
    return QString::fromUtf8(value);
}

// Runs the asynchronous decode to its end and lets its exceptions through. Without a sheet name
// the tests expect the first sheet.
DecodedSpreadsheetSheet decode(const QByteArray &bytes, std::optional<QString> sheet = std::nullopt)
{
    return runTask(backup::decodeSpreadsheetSheet(bytes, std::move(sheet)));
}

// Gives the refusal's message, or the marker "<no error>" when decoding succeeds, so a missing
// refusal fails with a readable difference. Other exception types are not caught and fail the
// test.
QString decodeError(const QByteArray &bytes, std::optional<QString> sheet = std::nullopt)
{
    try {
        decode(bytes, std::move(sheet));
    } catch (const SpreadsheetDecodeException &error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

QString analyzeError(const QByteArray &bytes)
{
    try {
        runTask(backup::analyzeSpreadsheetWorkbook(bytes));
    } catch (const SpreadsheetDecodeException &error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

// A lease sheet with every cell kind the import meets.
QByteArray leaseWorkbook()
{
    return xlsxBytes([](lxw_workbook *book) {
        lxw_worksheet *units = workbook_add_worksheet(book, "Units");
        lxw_format *date = workbook_add_format(book);
        // This date format is a pattern of its own, while the one below uses a built-in index and
        // brings no pattern. The reader has to recognise a date both ways.
        format_set_num_format(date, "yyyy-mm-dd");
        lxw_format *builtInDate = workbook_add_format(book);
        format_set_num_format_index(builtInDate, 14);
        lxw_format *time = workbook_add_format(book);
        format_set_num_format(time, "hh:mm:ss");
        // The second heading is blank and its column stays blank in the rows below, which tests
        // that a gap keeps its place and does not shift the later cells.
        writeStrings(units, {{"Unit", "", "Rent", "Start", "Listed", "Due", "Since", "Note"}});
        worksheet_write_string(units, 1, 0, "101", nullptr);
        worksheet_write_number(units, 1, 2, 12500.5, nullptr);
        lxw_datetime start = {2024, 1, 15, 0, 0, 0};
        worksheet_write_datetime(units, 1, 3, &start, date);
        worksheet_write_boolean(units, 1, 4, 1, nullptr);
        // The date parts are zero, so the cell holds a time of day only and must be read as
        // "13:45:30", without a date.
        lxw_datetime due = {0, 0, 0, 13, 45, 30};
        worksheet_write_datetime(units, 1, 5, &due, time);
        lxw_datetime since = {2023, 2, 1, 0, 0, 0};
        worksheet_write_datetime(units, 1, 6, &since, builtInDate);
        worksheet_write_string(units, 1, 7, "Ünïcode ✓", nullptr);
        // A tenant over two rows, merged.
        worksheet_merge_range(units, 2, 0, 3, 0, "102", nullptr);
        worksheet_write_number(units, 2, 2, 9000, nullptr);
        // A sheet without cells: it has to be listed by name but offers no columns to map.
        workbook_add_worksheet(book, "Payments");
    });
}

// The one expected table for every form of the lease sheet. Rows are padded to the header's eight
// cells, numbers are doubles, dates become ISO text with milliseconds, and empty cells stay empty
// values. The merged "102" appears in both rows it spans, while its rent stays in the first.
std::vector<SpreadsheetRow> leaseRows()
{
    return {
        {text("Unit"), {}, text("Rent"), text("Start"), text("Listed"), text("Due"), text("Since"),
            text("Note")},
        {text("101"), {}, 12500.5, text("2024-01-15T00:00:00.000"), true, text("13:45:30"),
            text("2023-02-01T00:00:00.000"), text("Ünïcode ✓")},
        {text("102"), {}, 9000.0, {}, {}, {}, {}, {}},
        {text("102"), {}, {}, {}, {}, {}, {}, {}},
    };
}

// The same sheet as ODS, with repeated and spanned cells and the trailing repeats LibreOffice writes.
QByteArray leaseOds()
{
    // Stored values and shown texts differ on purpose: 12500.5 is shown as "12,500.50" and one
    // date is shown as "x", so a reader that takes the shown text fails. The comment inside the
    // Note heading must not become part of it, and the float 1 with style ce1 must come out as
    // true. The blank repeats fill the sheet to its edges, 8 + 16376 = 16384 columns and 4 +
    // 1048572 = 1048576 rows, and must be dropped, not expanded.
    return odsBytes(QStringLiteral(
        "<table:table table:name=\"Units\">"
        "<table:table-column table:number-columns-repeated=\"1024\"/>"
        "<table:table-row>"
        "<table:table-cell office:value-type=\"string\"><text:p>Unit</text:p></table:table-cell>"
        "<table:table-cell/>"
        "<table:table-cell office:value-type=\"string\"><text:p>Rent</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>Start</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>Listed</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>Due</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>Since</text:p></table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>Note</text:p>"
        "<office:annotation><text:p>a comment</text:p></office:annotation></table:table-cell>"
        "<table:table-cell table:number-columns-repeated=\"16376\"/>"
        "</table:table-row>"
        "<table:table-row>"
        "<table:table-cell office:value-type=\"string\"><text:p>101</text:p></table:table-cell>"
        "<table:table-cell/>"
        "<table:table-cell office:value-type=\"float\" office:value=\"12500.5\"><text:p>12,500.50</text:p>"
        "</table:table-cell>"
        "<table:table-cell office:value-type=\"date\" "
        "office:date-value=\"2024-01-15\"><text:p>15/01/2024</text:p>"
        "</table:table-cell>"
        "<table:table-cell table:style-name=\"ce1\" office:value-type=\"float\" office:value=\"1\"><text:p>TRUE</text:p>"
        "</table:table-cell>"
        "<table:table-cell office:value-type=\"time\" "
        "office:time-value=\"PT13H45M30S\"><text:p>13:45:30</text:p>"
        "</table:table-cell>"
        "<table:table-cell office:value-type=\"date\" "
        "office:date-value=\"2023-02-01T00:00:00\"><text:p>x</text:p>"
        "</table:table-cell>"
        "<table:table-cell office:value-type=\"string\"><text:p>Ünïcode ✓</text:p></table:table-cell>"
        "</table:table-row>"
        "<table:table-row>"
        "<table:table-cell table:number-rows-spanned=\"2\" office:value-type=\"string\"><text:p>102</text:p>"
        "</table:table-cell>"
        "<table:table-cell/>"
        "<table:table-cell office:value-type=\"currency\" office:value=\"9000\"><text:p>ETB 9,000</text:p>"
        "</table:table-cell>"
        "</table:table-row>"
        "<table:table-row><table:covered-table-cell/><table:table-cell "
        "table:number-columns-repeated=\"1023\"/>"
        "</table:table-row>"
        "<table:table-row table:number-rows-repeated=\"1048572\"><table:table-cell "
        "table:number-columns-repeated=\"1024\"/></table:table-row>"
        "</table:table>"
        "<table:table "
        "table:name=\"Payments\"><table:table-row><table:table-cell/></table:table-row></table:table>"));
}

} // namespace

TEST(SpreadsheetDecoder, XlsxAndOdsGiveTheSameRows)
{
    for (const QByteArray &bytes : {leaseWorkbook(), leaseOds()}) {
        // No sheet is named, so this also checks that the first one is selected.
        const DecodedSpreadsheetSheet sheet = decode(bytes);
        EXPECT_EQ(sheet.availableSheets, QStringList({QStringLiteral("Units"), QStringLiteral("Payments")}));
        EXPECT_EQ(sheet.selectedSheet, QStringLiteral("Units"));
        EXPECT_EQ(sheet.rows, leaseRows());
    }
}

TEST(SpreadsheetDecoder, AnalyzerNamesEveryColumnAndSkipsEmptySheets)
{
    for (const QByteArray &bytes : {leaseWorkbook(), leaseOds()}) {
        const DecodedSpreadsheetWorkbook workbook = runTask(backup::analyzeSpreadsheetWorkbook(bytes));
        EXPECT_EQ(workbook.sheetNames, QStringList({QStringLiteral("Units"), QStringLiteral("Payments")}));
        // Payments is among the names but has no entry here, because a sheet without cells has no
        // headings.
        ASSERT_EQ(workbook.sheetColumns.size(), 1u);
        EXPECT_EQ(workbook.sheetColumns[0].first, QStringLiteral("Units"));
        // The blank second heading gets its position as a name, counted from 1.
        EXPECT_EQ(workbook.sheetColumns[0].second,
            QStringList({QStringLiteral("Unit"), QStringLiteral("Column 2"), QStringLiteral("Rent"),
                QStringLiteral("Start"), QStringLiteral("Listed"), QStringLiteral("Due"),
                QStringLiteral("Since"), QStringLiteral("Note")}));
    }
    // When every sheet is empty there is nothing to map, so the analysis is refused and no empty
    // list is returned.
    const QByteArray empty = xlsxBytes([](lxw_workbook *book) {
        workbook_add_worksheet(book, "One");
        workbook_add_worksheet(book, "Two");
    });
    EXPECT_EQ(analyzeError(empty), QStringLiteral("No sheets with readable data were detected"));
}

TEST(SpreadsheetDecoder, HeaderNamesAreTrimmedAndBlanksNumbered)
{
    // The blank stands at index 1 and becomes "Column 2"; the spaces around "Rent" go, so later
    // matching by name works on the bare word.
    const SpreadsheetRow header {text("Unit"), {}, text(" Rent ")};
    EXPECT_EQ(backup::extractHeaders(header),
        QStringList({QStringLiteral("Unit"), QStringLiteral("Column 2"), QStringLiteral("Rent")}));
}

TEST(SpreadsheetDecoder, RequestedSheetMustMatchExactly)
{
    const QByteArray bytes = leaseWorkbook();
    // An empty sheet can still be asked for by name. It is found and gives no rows, which is
    // different from the error for an unknown name.
    EXPECT_EQ(decode(bytes, QStringLiteral("Payments")).selectedSheet, QStringLiteral("Payments"));
    EXPECT_TRUE(decode(bytes, QStringLiteral("Payments")).rows.empty());
    // "units" differs from "Units" only in case and is refused. The message lists the real names,
    // so the user can see which one was meant.
    EXPECT_EQ(decodeError(bytes, QStringLiteral("units")),
        QStringLiteral("Sheet \"units\" not found. Available: Units, Payments"));
}

TEST(SpreadsheetDecoder, LargeFilesDecodeInAWorkerWithTheSameResult)
{
    // A sheet of incompressible text, so that the file passes the worker threshold.
    auto book = [](int rows) {
        return xlsxBytes([rows](lxw_workbook *workbook) {
            lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Units");
            for (int r = 0; r < rows; ++r) {
                // A random id in each row keeps the zip from shrinking the file, which repeated
                // text would allow.
                const QByteArray value = QUuid::createUuid().toByteArray() + QByteArray::number(r);
                worksheet_write_string(sheet, lxw_row_t(r), 0, value.constData(), nullptr);
                worksheet_write_number(sheet, lxw_row_t(r), 1, r, nullptr);
            }
        });
    };
    const QByteArray large = book(6000);
    // Guards the point of the test: below the threshold the rows would still match, but the worker
    // would never have been used.
    ASSERT_GE(large.size(), backup::spreadsheetWorkerThreshold);
    const DecodedSpreadsheetSheet sheet = decode(large);
    ASSERT_EQ(sheet.rows.size(), 6000u);
    EXPECT_EQ(sheet.rows[5999][1], SpreadsheetCell(5999.0));
    // The direct call to the reader serves as the reference, so the way through the worker must
    // change nothing in any of the 6000 rows.
    EXPECT_EQ(sheet.rows, backup::readWorkbook(large).front().rows);
}

TEST(SpreadsheetDecoder, PrefixedNamespaceIsRepaired)
{
    const QByteArray plain = leaseWorkbook();
    ZipArchive archive = ZipArchive::read(plain);
    const QByteArray ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    for (backup::ArchiveEntry &entry : archive.entries()) {
        // Only the workbook and its sheets are rewritten; the other parts of the archive keep
        // their original form.
        if (!entry.name.startsWith(QLatin1String("xl/worksheets/"))
            && entry.name != QLatin1String("xl/workbook.xml"))
            continue;
        QByteArray content = entry.content;
        // The default namespace becomes one bound to the prefix x. From here on, a tag without the
        // prefix would no longer belong to the spreadsheet.
        content.replace("xmlns=\"" + ns + "\"", "xmlns:x=\"" + ns + "\"");
        // Every tag of the SpreadsheetML namespace takes the prefix.
        QByteArray prefixed;
        // Copies the text byte by byte and adds the prefix after each "<" or "</" that a letter
        // follows: "<row" becomes "<x:row" and "</row" becomes "</x:row". The XML declaration
        // stays as it is, since "?" is not a letter.
        for (qsizetype i = 0; i < content.size(); ++i) {
            prefixed.append(content[i]);
            const bool open = content[i] == '<' && i + 1 < content.size();
            if (open && content[i + 1] == '/' && i + 2 < content.size() && std::isalpha(content[i + 2])) {
                prefixed.append("/x:");
                // The slash has just been appended together with the prefix, so it is skipped in
                // the source.
                ++i;
            } else if (open && std::isalpha(content[i + 1])) {
                prefixed.append("x:");
            }
        }
        // A tag that already carried the prefix would now have it twice, which this folds back
        // into one.
        entry.content = prefixed.replace("<x:x:", "<x:");
    }
    const QByteArray broken = archive.write();
    ASSERT_TRUE(broken.contains("PK"));
    const QByteArray repaired = backup::repairXlsxIfNeeded(broken);
    // Shows that the repair really acted. The next check hands over the broken bytes, so decoding
    // has to cope with them without help from the test.
    EXPECT_NE(repaired, broken);
    EXPECT_EQ(decode(broken).rows, leaseRows());
}

// Takes the stylesheet out of a good workbook and expects the repair to add one at the end of the
// archive. The cells can then be read, but what marked them as dates is gone: 2024-01-15 comes
// back as 45306, its day number in the spreadsheet's calendar.
TEST(SpreadsheetDecoder, WorkbookWithoutStylesheetGetsTheMinimalOne)
{
    ZipArchive archive = ZipArchive::read(leaseWorkbook());
    std::erase_if(archive.entries(),
        [](const backup::ArchiveEntry &entry) { return entry.name == QLatin1String("xl/styles.xml"); });
    const QByteArray repaired = backup::repairXlsxIfNeeded(archive.write());
    const ZipArchive result = ZipArchive::read(repaired);
    ASSERT_FALSE(result.entries().empty());
    EXPECT_EQ(result.entries().back().name, QStringLiteral("xl/styles.xml"));
    // The next line compares with the function that supplies the stylesheet and would follow any
    // change to it. The fixed size makes such a change visible.
    EXPECT_EQ(result.entries().back().content.size(), 994);
    EXPECT_EQ(result.entries().back().content, backup::minimalStylesheet());
    // Without the stylesheet, date cells read as their serial numbers.
    EXPECT_EQ(decode(repaired).rows[1][3], SpreadsheetCell(45306.0));
}

TEST(SpreadsheetDecoder, SoundFilesAreNotRewritten)
{
    for (const QByteArray &bytes : {leaseWorkbook(), leaseOds(), QByteArray("Unit,Rent\n101,5000\n")}) {
        const QByteArray result = backup::repairXlsxIfNeeded(bytes);
        // Compares addresses, not contents: a file that needs no repair must come back as the same
        // shared buffer, not as an equal copy packed anew. Text that is no archive at all passes
        // through in the same way.
        EXPECT_EQ(result.constData(), bytes.constData());
    }
}

TEST(SpreadsheetDecoder, UnreadableFilesAreRefusedWithTheirReason)
{
    const QByteArray xlsx = leaseWorkbook();
    // Eight leading bytes and zero padding are all there is, yet the refusal must recognise the
    // old format and tell the user to save the file as .xlsx.
    const QByteArray ole = QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(600, '\0');
    EXPECT_TRUE(decodeError(ole).contains(QLatin1String(".xls")));
    EXPECT_TRUE(decodeError(ole).contains(QLatin1String("save it as .xlsx")));
    EXPECT_EQ(decodeError(QByteArray()), QStringLiteral("The file is empty."));
    EXPECT_EQ(decodeError("Unit,Rent\n101,5000\n"), QStringLiteral("Not a zip archive"));
    // For an archive cut in half the wording is left open. Two checks are needed, because the
    // helper's "<no error>" marker is not empty either and would pass the first one.
    EXPECT_FALSE(decodeError(xlsx.left(xlsx.size() / 2)).isEmpty());
    EXPECT_NE(decodeError(xlsx.left(xlsx.size() / 2)), QStringLiteral("<no error>"));
    ZipArchive other;
    // A sound archive without any workbook parts gets past the zip check and must be refused for
    // its contents.
    other.entries().push_back({QStringLiteral("readme.txt"), false, "hello"});
    EXPECT_EQ(decodeError(other.write()), QStringLiteral("The file is neither an XLSX nor an ODS workbook."));
}

TEST(SpreadsheetDecoder, CraftedFilesCannotExhaustMemory)
{
    const QString tooLarge = QStringLiteral("The workbook is too large to import.");
    // A small archive that inflates far beyond the entry limit.
    ZipArchive bomb = ZipArchive::read(leaseWorkbook());
    for (backup::ArchiveEntry &entry : bomb.entries()) {
        // Three megabytes of spaces compress to almost nothing, so the archive stays small while
        // this entry grows to more than three times the limit set below.
        if (entry.name == QLatin1String("xl/sharedStrings.xml"))
            entry.content.append(QByteArray(3 * 1024 * 1024, ' '));
    }
    backup::WorkbookLimits small;
    // The limit is lowered to one megabyte so that the test need not inflate a huge file.
    small.archive.maxEntryBytes = 1024 * 1024;
    // The reader is called directly because it takes limits. It throws its own error type, so the
    // decodeError helper does not fit here.
    try {
        backup::readWorkbook(bomb.write(), small);
        ADD_FAILURE() << "no error";
    } catch (const backup::WorkbookError &error) {
        EXPECT_EQ(error.message(), tooLarge);
    }
    // One cell repeated over a whole row a million times.
    const QByteArray repeated = odsBytes(QStringLiteral(
        "<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"1000000\">"
        "<table:table-cell table:number-columns-repeated=\"16384\" office:value-type=\"float\" "
        "office:value=\"1\"/></table:table-row></table:table>"));
    // The few lines of XML stand for 16384 × 1,000,000 cells, over 16 billion, so the size must be
    // worked out from the repeat counts before any row is built.
    EXPECT_EQ(decodeError(repeated), tooLarge);
    // A merged range over the whole sheet.
    const QByteArray merged
        = odsBytes(QStringLiteral("<table:table table:name=\"S\"><table:table-row><table:table-cell "
                                  "table:number-columns-spanned=\"16384\" "
                                  "table:number-rows-spanned=\"1048576\" "
                                  "office:value-type=\"string\"><text:p>x</text:p></table:table-cell>"
                                  "</table:table-row></table:table>"));
    // Here the size comes from the span and not from repeats: 16384 × 1048576 is about 17 billion
    // cells that would all receive the value "x".
    EXPECT_EQ(decodeError(merged), tooLarge);
    // Far-away cells make a table too large to hand over.
    const QByteArray far = xlsxBytes([](lxw_workbook *book) {
        lxw_worksheet *sheet = workbook_add_worksheet(book, "S");
        worksheet_write_string(sheet, 0, 0, "a", nullptr);
        worksheet_write_string(sheet, 1000000, 16000, "b", nullptr);
    });
    // Only two cells hold text, but the table between them would be 1,000,001 rows by 16,001
    // columns. The limit therefore has to count the full rectangle, not just the filled cells.
    EXPECT_EQ(decodeError(far), tooLarge);
}

TEST(SpreadsheetDecoder, OdsDurationsGiveTheirTimeOrStayAsTheyAre)
{
    // One day and two hours give 26:00:00, so hours run past 24 and are not wrapped into a day.
    // Half a second, written with a comma, rounds up to one. In the long cases 247119360325764315
    // minutes are about 1.48e19 seconds, more than a signed 64-bit number holds, and the 20-digit
    // day count doesn't even fit as a number. An exponent is not accepted as a duration either.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("PT13H45M30S"), QStringLiteral("13:45:30")},
        {QStringLiteral("P1DT2H"), QStringLiteral("26:00:00")},
        {QStringLiteral("PT0,5S"), QStringLiteral("00:00:01")},
        // Too long to count in seconds: the text as it stands.
        {QStringLiteral("PT247119360325764315M"), QStringLiteral("PT247119360325764315M")},
        {QStringLiteral("P99999999999999999999D"), QStringLiteral("P99999999999999999999D")},
        {QStringLiteral("PT9223372036854775807S"), QStringLiteral("PT9223372036854775807S")},
        {QStringLiteral("PT1e5S"), QStringLiteral("PT1e5S")},
    };
    for (const auto &[duration, shown] : cases) {
        const QByteArray bytes = odsBytes(QStringLiteral(
            "<table:table table:name=\"S\"><table:table-row><table:table-cell office:value-type=\"time\" "
            "office:time-value=\"%1\"><text:p>x</text:p></table:table-cell></table:table-row></table:table>")
                                              .arg(duration));
        const DecodedSpreadsheetSheet sheet = decode(bytes);
        ASSERT_EQ(sheet.rows.size(), 1u) << duration.toStdString();
        // The cell's shown text is "x" in every case, so what comes back can only have been taken
        // from the duration attribute.
        EXPECT_EQ(sheet.rows[0], SpreadsheetRow({SpreadsheetCell(shown)})) << duration.toStdString();
    }
}

TEST(SpreadsheetDecoder, WorkbooksSavedByLibreOfficeReadTheSame)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // The test depends on a program outside the build, so a machine without it reports a skip and
    // not a failure.
    if (soffice.isEmpty())
        GTEST_SKIP()
            << "LibreOffice (soffice) is not installed; apt-get install libreoffice-calc-nogui to run this";
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("lease.xlsx"));
    {
        // The inner block closes the file, which puts its contents on disk before the other
        // process opens it.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(leaseWorkbook());
    }
    for (const QString &format : {QStringLiteral("ods"), QStringLiteral("xlsx")}) {
        // Each format gets a folder of its own. The converted file is also called lease.xlsx in
        // the second round and must not land on the source.
        const QString out = dir.filePath(format);
        QProcess process;
        // A profile inside the temporary folder keeps the run apart from the user's own
        // LibreOffice settings and from an instance that is already open.
        process.start(soffice,
            {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                QStringLiteral("--headless"), QStringLiteral("--convert-to"), format,
                QStringLiteral("--outdir"), out, source});
        // Starting with a fresh profile can be slow, hence the limit of three minutes.
        ASSERT_TRUE(process.waitForFinished(180000)) << "soffice did not finish";
        const QByteArray converted = fileBytes(out + QStringLiteral("/lease.") + format);
        // The converter can finish without writing a file, so the result is checked and its error
        // output is shown.
        ASSERT_FALSE(converted.isEmpty()) << process.readAllStandardError().toStdString();
        const DecodedSpreadsheetSheet sheet = decode(converted);
        EXPECT_EQ(sheet.availableSheets, QStringList({QStringLiteral("Units"), QStringLiteral("Payments")}))
            << format.toStdString();
        // Dates, the boolean, the time and the merged cell must all survive a program that writes
        // them in its own way, in both formats.
        EXPECT_EQ(sheet.rows, leaseRows()) << format.toStdString();
    }
}
