#pragma once

// Workbooks written by the tests themselves: XLSX through libxlsxwriter, ODS as a small zip of
// our own.

#include "features/backup/data/zip_archive.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <functional>

namespace backuptest {

// Writes a workbook to a file in the folder and returns its path.
inline QString writeXlsx(
    const QTemporaryDir &dir, const QString &name, const std::function<void(lxw_workbook *)> &fill)
{
    const QString path = dir.filePath(name);
    lxw_workbook *workbook = workbook_new(path.toUtf8().constData());
    fill(workbook);
    workbook_close(workbook);
    return path;
}

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

inline QByteArray xlsxBytes(const std::function<void(lxw_workbook *)> &fill)
{
    QTemporaryDir dir;
    return fileBytes(writeXlsx(dir, QStringLiteral("book.xlsx"), fill));
}

// An ODS workbook whose content.xml body (the office:spreadsheet element's children) is given.
inline QByteArray odsBytes(const QString &spreadsheetBody)
{
    const QString content = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\" office:version=\"1.3\">"
        "<office:automatic-styles><number:boolean-style style:name=\"N99\"><number:boolean/></number:boolean-style>"
        "<style:style style:name=\"ce1\" style:family=\"table-cell\" style:data-style-name=\"N99\"/>"
        "</office:automatic-styles><office:body><office:spreadsheet>%1</office:spreadsheet></office:body></office:document-content>")
                                .arg(spreadsheetBody);
    backup::ZipArchive archive;
    archive.entries().push_back({QStringLiteral("mimetype"), false,
        QByteArrayLiteral("application/vnd.oasis.opendocument.spreadsheet")});
    archive.entries().push_back({QStringLiteral("content.xml"), false, content.toUtf8()});
    return archive.write();
}

// A sheet of string cells, the first row the header.
inline void writeStrings(lxw_worksheet *sheet, const std::vector<std::vector<const char *>> &rows)
{
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            if (rows[r][c] && *rows[r][c])
                worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), rows[r][c], nullptr);
        }
    }
}

} // namespace backuptest
