// Workbooks picked by the user for the spreadsheet import: whole files, or the XML of one sheet
// inside an otherwise sound XLSX or ODS archive (the first byte chooses).

#include "features/backup/data/workbook_reader.h"
#include "features/backup/data/workbook_repair.h"
#include "features/backup/data/zip_archive.h"
#include "fuzz_input.h"

namespace {

// The first byte decides whether the remaining bytes are a whole file, the sheet XML of an XLSX
// archive or the content XML of an ODS archive built around them. The result passes through the
// repair step and then the reader, both bounded by the limits set here. A WorkbookError is an
// accepted refusal; sheets that are read must have rows of equal width and must not end in an
// empty row.
backup::WorkbookLimits limits()
{
    backup::WorkbookLimits limits;
    limits.archive.maxTotalBytes = 8 * 1024 * 1024;
    limits.archive.maxEntryBytes = 4 * 1024 * 1024;
    limits.maxCells = 200000;
    return limits;
}

// Only the sheet part comes from the input. The workbook names its sheet by rId1 and the
// relationships lead from rId1 to worksheets/sheet1.xml, so ids and paths must change together or
// the input is no longer reached.
QByteArray xlsxAround(const QByteArray &sheet)
{
    backup::ZipArchive archive;
    archive.entries().push_back({QStringLiteral("xl/workbook.xml"), false,
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
        "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"});
    archive.entries().push_back({QStringLiteral("xl/_rels/workbook.xml.rels"), false,
        "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\" Type=\"x/worksheet\"/>"
        "<Relationship Id=\"rId2\" Target=\"sharedStrings.xml\" Type=\"x/sharedStrings\"/></Relationships>"});
    // One shared string, so a cell of type s finds "a" at index 0 and has nothing to find at index
    // 1.
    archive.entries().push_back(
        {QStringLiteral("xl/sharedStrings.xml"), false, "<sst><si><t>a</t></si></sst>"});
    archive.entries().push_back({QStringLiteral("xl/worksheets/sheet1.xml"), false, sheet});
    return archive.write();
}

QByteArray odsAround(const QByteArray &content)
{
    backup::ZipArchive archive;
    // The OpenDocument package format wants the mimetype entry first, so it is added before the
    // content.
    archive.entries().push_back(
        {QStringLiteral("mimetype"), false, "application/vnd.oasis.opendocument.spreadsheet"});
    archive.entries().push_back({QStringLiteral("content.xml"), false, content});
    return archive.write();
}

void check(const std::vector<backup::SpreadsheetSheet> &sheets)
{
    for (const backup::SpreadsheetSheet &sheet : sheets) {
        for (const backup::SpreadsheetRow &row : sheet.rows) {
            // The first row sets the width for its sheet; a sheet without rows passes both checks.
            if (row.size() != sheet.rows.front().size())
                fuzz::fail("rows of one sheet differ in width");
        }
        if (!sheet.rows.empty()) {
            // Empty rows are accepted further up, only the last one needs a value. A last row with
            // no cells leaves this false and fails as well.
            bool anyValue = false;
            for (const backup::SpreadsheetCell &cell : sheet.rows.back())
                anyValue = anyValue || !backup::isEmptyCell(cell);
            if (!anyValue)
                fuzz::fail("a sheet ends in an empty row");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray body = fuzz::bytes(data + 1, size - 1);
    QByteArray file;
    switch (data[0] % 3) {
    case 0:
        file = body;
        break;
    case 1:
        file = xlsxAround(body);
        break;
    default:
        file = odsAround(body);
        break;
    }
    try {
        // Repair is called for all three kinds, not just XLSX. A failed check aborts the process
        // instead of throwing, so the catch below cannot swallow it.
        check(backup::readWorkbook(backup::repairXlsxIfNeeded(file, limits().archive), limits()));
    } catch (const backup::WorkbookError &) {
    }
    return 0;
}

extern "C" const char *const *tavenorFuzzDictionary()
{
    static const char *const words[] = {"<row r=\"", "<c r=\"", "\" t=\"s\"", "\" t=\"inlineStr\"", "<v>",
        "</v>", "<is><t>", "</t></is>", "<mergeCell ref=\"", "A1:", "XFD1048576",
        "<table:table table:name=\"S\">", "<table:table-row table:number-rows-repeated=\"",
        "<table:table-cell table:number-columns-repeated=\"", "table:number-columns-spanned=\"",
        "table:number-rows-spanned=\"", "office:value-type=\"float\"", "office:value=\"", "<text:p>",
        "</text:p>", "<text:s text:c=\"", "1048576", "16384", nullptr};
    return words;
}
