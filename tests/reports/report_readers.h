#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Reads documents back as a person's tools would.
namespace report_readers {

// Whether poppler's tools are installed.
bool havePoppler();
// pdftotext -layout of the document; one text per page.
QStringList pdfPages(const QByteArray &pdf);
// The pdffonts table of the document.
QString pdfFonts(const QByteArray &pdf);
// pdfinfo of the document, with its XMP metadata (-meta).
QString pdfInfo(const QByteArray &pdf);
// Every font of a pdffonts table is embedded, and there is at least one.
bool allFontsEmbedded(const QString &table);
// The page's last line of text above its footer, trimmed.
QString lastLineAboveFooter(const QString &page);
// Every page shows "<word> n / N" with its number and the page count.
void expectFooters(const QStringList &pages, const QString &word = QStringLiteral("Page"));
// Writes the bytes under the samples folder (TAVENOR_REPORT_SAMPLES) and, for a PDF, its pages as
// PNG images beside it; returns the file's path, or empty text without a samples folder.
QString saveSample(const QString &fileName, const QByteArray &bytes);

// Whether LibreOffice is installed.
bool haveOffice();
// The workbook's first sheet as LibreOffice converts it to CSV headless; empty when it fails.
QString officeCsv(const QByteArray &xlsx);

// One workbook read back from its XML parts.
struct Workbook {
    QStringList sheetNames;
    // The sheet shown when the file opens (index into sheetNames).
    int activeSheet = 0;
    // Per sheet: cell reference ("B7") to the shown value (text, or the number as written).
    QList<QHash<QString, QString>> cells;
    // Per sheet: cell reference to its style index, and the styles' XML.
    QList<QHash<QString, int>> styles;
    QList<QStringList> merges;
    QList<QHash<int, double>> rowHeights;
    QString stylesXml;
    // Per sheet: whether the cell holds a number.
    QList<QSet<QString>> numbers;
    // The workbook part and each sheet's part as written.
    QString workbookXml;
    QStringList sheetXml;

    int sheet(const QString &name) const { return int(sheetNames.indexOf(name)); }
    QString cell(const QString &sheet, const QString &ref) const;
    // Whether the cell holds a number, and the number format its style shows it with ("General"
    // without one).
    bool isNumber(const QString &sheet, const QString &ref) const;
    QString numberFormat(const QString &sheet, const QString &ref) const;
};
Workbook readWorkbook(const QByteArray &xlsx);

} // namespace report_readers
