/*
 * Turns finished reports back into text, tables and cells so that tests can check what a reader
 * would see. PDF bytes go to a temporary file for poppler's command-line tools, whose printed
 * output is the result. Workbooks are either converted by LibreOffice or opened in memory with
 * libzip and walked with a streaming XML reader. The per-sheet lists of a Workbook run in
 * parallel: position i in each belongs to sheet name i, and the lookups rely on that. A missing
 * tool gives empty text rather than an error, so callers ask havePoppler or haveOffice first.
 */
#include "reports/report_readers.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>
#include <zip.h>

namespace report_readers {

namespace {

// Gives the program up to 60 seconds and hands back what it printed on standard output. A program
// that cannot start yields an empty string.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The file lives in the caller's directory object, which must outlast the tool that reads it. The
// local QFile is closed on return, so the bytes are flushed before the path is used.
QString writeTemp(const QTemporaryDir &dir, const QByteArray &bytes)
{
    const QString path = dir.filePath(QStringLiteral("document.pdf"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

// An entry that is absent or cannot be opened gives an empty array. The XML loops then stop at
// once, so an optional part such as the shared strings may be missing.
QByteArray zipEntry(zip_t *archive, const char *name)
{
    zip_stat_t stat;
    if (zip_stat(archive, name, 0, &stat) != 0)
        return {};
    zip_file_t *file = zip_fopen(archive, name, 0);
    if (!file)
        return {};
    // The size is that of the unpacked data, so one read fills the whole buffer and zeroing it
    // first would be wasted.
    QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
    zip_fread(file, bytes.data(), stat.size);
    zip_fclose(file);
    return bytes;
}

} // namespace

bool haveOffice()
{
    return !QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty();
}

QString officeCsv(const QByteArray &xlsx)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("book.xlsx")));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(xlsx);
    // Closed before the conversion starts, so that the other process finds the complete workbook
    // on disk.
    file.close();
    QProcess process;
    // A private profile in the temporary folder keeps the conversion apart from a LibreOffice the
    // user may have open. The output takes the input's base name, so book.xlsx becomes book.csv.
    process.start(QStandardPaths::findExecutable(QStringLiteral("soffice")),
        {"--headless", "-env:UserInstallation=file://" + dir.path() + "/profile", "--convert-to", "csv",
            "--outdir", dir.path(), file.fileName()});
    if (!process.waitForFinished(120000))
        return {};
    QFile csv(dir.filePath(QStringLiteral("book.csv")));
    return csv.open(QIODevice::ReadOnly) ? QString::fromUtf8(csv.readAll()) : QString();
}

// With the default word, the first of three pages must contain "Page 1 / 3". An empty list fails
// up front, since the loop would otherwise pass without checking a page.
void expectFooters(const QStringList &pages, const QString &word)
{
    ASSERT_FALSE(pages.isEmpty());
    for (qsizetype i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(pages[i].contains(QStringLiteral("%1 %2 / %3").arg(word).arg(i + 1).arg(pages.size())))
            << "page " << i + 1;
    }
}

// Removes blank lines and footers from the end until real text is left. A page holding only a
// footer gives empty text.
QString lastLineAboveFooter(const QString &page)
{
    // Accepts a single word in any language before the numbers, as in "Page 2 / 5".
    static const QRegularExpression footer(QStringLiteral("^\\S+ \\d+ / \\d+$"));
    QStringList lines = page.split(QLatin1Char('\n'));
    while (!lines.isEmpty()
        && (lines.back().trimmed().isEmpty() || footer.match(lines.back().trimmed()).hasMatch()))
        lines.removeLast();
    return lines.isEmpty() ? QString() : lines.back().trimmed();
}

bool havePoppler()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pdffonts")).isEmpty();
}

QStringList pdfPages(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const QString text = run(
        QStringLiteral("pdftotext"), {QStringLiteral("-layout"), writeTemp(dir, pdf), QStringLiteral("-")});
    // pdftotext ends each page with a form feed, so two pages split into three parts, the last one
    // blank. Just that one part is dropped, which keeps a blank final page in the count.
    QStringList pages = text.split(QChar(u'\f'));
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.removeLast();
    return pages;
}

QString pdfFonts(const QByteArray &pdf)
{
    QTemporaryDir dir;
    return run(QStringLiteral("pdffonts"), {writeTemp(dir, pdf)});
}

QString pdfInfo(const QByteArray &pdf)
{
    QTemporaryDir dir;
    const QString path = writeTemp(dir, pdf);
    // With -meta the tool prints the XMP packet instead of the usual listing, so it runs twice on
    // the same file and the outputs are joined.
    return run(QStringLiteral("pdfinfo"), {path})
        + run(QStringLiteral("pdfinfo"), {QStringLiteral("-meta"), path});
}

bool allFontsEmbedded(const QString &table)
{
    const QStringList lines = table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    int fonts = 0;
    bool body = false;
    for (const QString &line : lines) {
        // The dashed rule closes the table's heading; the lines above it are not fonts.
        if (line.startsWith(QLatin1String("----"))) {
            body = true;
            continue;
        }
        if (!body)
            continue;
        // Columns are counted from the right because a font type may contain spaces. In
        // "ABCDEF+Sans CID TrueType Identity-H yes yes yes 12 0" there are nine fields, and index
        // 9 - 5 = 4 is the embedded column.
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 6 || fields[fields.size() - 5] != QLatin1String("yes"))
            return false;
        ++fonts;
    }
    // A table without fonts is a failure, so empty output from the tool cannot pass as success.
    return fonts > 0;
}

QString saveSample(const QString &fileName, const QByteArray &bytes)
{
    const QString folder = qEnvironmentVariable("TAVENOR_REPORT_SAMPLES");
    if (folder.isEmpty())
        return {};
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + fileName;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    file.close();
    if (fileName.endsWith(QLatin1String(".pdf"))
        && !QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty()) {
        // Without its four-character ending the path serves as the image prefix: ledger.pdf gives
        // names that start with "ledger-" and end in the page number.
        QString base = path;
        base.chop(4);
        run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), path, base});
    }
    return path;
}

// An unknown sheet and an unwritten cell both give empty text.
QString Workbook::cell(const QString &sheetName, const QString &ref) const
{
    const int index = sheet(sheetName);
    return index < 0 ? QString() : cells[index].value(ref);
}

bool Workbook::isNumber(const QString &sheetName, const QString &ref) const
{
    const int index = sheet(sheetName);
    return index >= 0 && numbers[index].contains(ref);
}

// Follows the cell's style index to an entry in cellXfs, then that entry's numFmtId to a format
// code. A cell with style 2 uses the third xf; a step that finds nothing falls back to "General".
QString Workbook::numberFormat(const QString &sheetName, const QString &ref) const
{
    const int index = sheet(sheetName);
    if (index < 0 || !styles[index].contains(ref))
        return QStringLiteral("General");
    // Built-in formats are not spelled out in the styles part, so the two listed here are seeded
    // by their ids.
    QHash<int, QString> formats {{0, QStringLiteral("General")}, {14, QStringLiteral("m/d/yyyy")}};
    QList<int> cellFormats;
    QXmlStreamReader xml(stylesXml);
    // Elements named xf also occur in cellStyleXfs. Counting those too would shift the style
    // indexes.
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("numFmt"))
            formats.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                xml.attributes().value(QLatin1String("formatCode")).toString());
        else if (xml.isStartElement() && xml.name() == QLatin1String("cellXfs"))
            inCellXfs = true;
        else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs"))
            inCellXfs = false;
        else if (inCellXfs && xml.isStartElement() && xml.name() == QLatin1String("xf"))
            cellFormats.append(xml.attributes().value(QLatin1String("numFmtId")).toInt());
    }
    const int style = styles[index].value(ref);
    return formats.value(cellFormats.value(style), QStringLiteral("General"));
}

Workbook readWorkbook(const QByteArray &xlsx)
{
    Workbook book;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller, so xlsx must stay alive until the archive is
    // closed.
    zip_source_t *source = zip_source_buffer_create(xlsx.constData(), zip_uint64_t(xlsx.size()), 0, &error);
    zip_t *archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    // A failed open leaves the source with us to free; after a successful one the archive owns it.
    // The returned book has no sheets, so its lookups give empty results.
    if (!archive) {
        if (source)
            zip_source_free(source);
        return book;
    }

    QStringList shared;
    {
        QXmlStreamReader xml(zipEntry(archive, "xl/sharedStrings.xml"));
        // Rich text splits one string into several t runs, which are joined here. Empty strings
        // are appended too, because cells refer to strings by position.
        QString current;
        bool inSi = false;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
                inSi = true;
                current.clear();
            } else if (xml.isStartElement() && xml.name() == QLatin1String("t") && inSi) {
                current += xml.readElementText();
            } else if (xml.isEndElement() && xml.name() == QLatin1String("si")) {
                shared.append(current);
                inSi = false;
            }
        }
    }
    book.workbookXml = QString::fromUtf8(zipEntry(archive, "xl/workbook.xml"));
    {
        QXmlStreamReader xml(book.workbookXml);
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == QLatin1String("sheet"))
                book.sheetNames.append(xml.attributes().value(QLatin1String("name")).toString());
            if (xml.isStartElement() && xml.name() == QLatin1String("workbookView"))
                book.activeSheet = xml.attributes().value(QLatin1String("activeTab")).toInt();
        }
    }
    book.stylesXml = QString::fromUtf8(zipEntry(archive, "xl/styles.xml"));
    for (qsizetype i = 0; i < book.sheetNames.size(); ++i) {
        // Sheet names are matched to parts by position: the first name reads sheet1.xml, so the
        // parts must be numbered in that order.
        const QByteArray name = QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1).toUtf8();
        book.sheetXml.append(QString::fromUtf8(zipEntry(archive, name.constData())));
        QXmlStreamReader xml(book.sheetXml.back());
        QHash<QString, QString> cells;
        QHash<QString, int> styles;
        QStringList merges;
        QHash<int, double> heights;
        QSet<QString> numbers;
        QString ref;
        QString type;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            const auto attributes = xml.attributes();
            if (xml.name() == QLatin1String("row") && attributes.hasAttribute(QLatin1String("ht")))
                heights.insert(attributes.value(QLatin1String("r")).toInt(),
                    attributes.value(QLatin1String("ht")).toDouble());
            // The reference and type are kept for the v element that follows inside the same cell.
            if (xml.name() == QLatin1String("c")) {
                ref = attributes.value(QLatin1String("r")).toString();
                type = attributes.value(QLatin1String("t")).toString();
                styles.insert(ref, attributes.value(QLatin1String("s")).toInt());
            } else if (xml.name() == QLatin1String("v")) {
                const QString value = xml.readElementText();
                // Type "s" means the value is an index: 4 shows the fifth shared string. A cell
                // without a type is numeric by default.
                if (type == QLatin1String("s"))
                    cells.insert(ref, shared.value(value.toInt()));
                else {
                    cells.insert(ref, value);
                    if (type.isEmpty() || type == QLatin1String("n"))
                        numbers.insert(ref);
                }
            } else if (xml.name() == QLatin1String("mergeCell")) {
                merges.append(attributes.value(QLatin1String("ref")).toString());
            }
        }
        // Appended for each sheet even when nothing was read, which keeps the lists in step with
        // sheetNames.
        book.cells.append(cells);
        book.styles.append(styles);
        book.merges.append(merges);
        book.rowHeights.append(heights);
        book.numbers.append(numbers);
    }
    zip_close(archive);
    return book;
}

} // namespace report_readers
