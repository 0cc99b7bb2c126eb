/*
 * Repairs XLSX bytes in memory so that a reader expecting unprefixed SpreadsheetML and a
 * stylesheet can take them. The archive is unpacked, its XML parts are searched for the "x" prefix
 * and rewritten in place, and a missing stylesheet is appended before everything is packed again.
 * Two flags set during that single pass decide at its end whether the new archive or the caller's
 * own bytes are returned.
 */
#include "features/backup/data/workbook_repair.h"

#include <QString>

namespace backup {
namespace {

const QString spreadsheetNs = QStringLiteral("http://schemas.openxmlformats.org/spreadsheetml/2006/main");

} // namespace

QByteArray minimalStylesheet()
{
    // The counts must match the number of child elements, and the ids are zero-based positions in
    // those lists: the one cellXfs entry points at font 0, fill 0, border 0 and cellStyleXfs entry
    // 0. Cells that name no style use cellXfs entry 0, so that entry has to exist.
    return QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n"
        "  <fonts count=\"1\">\n"
        "    <font>\n"
        "      <sz val=\"11\"/>\n"
        "      <color theme=\"1\"/>\n"
        "      <name val=\"Calibri\"/>\n"
        "      <family val=\"2\"/>\n"
        "      <scheme val=\"minor\"/>\n"
        "    </font>\n"
        "  </fonts>\n"
        "  <fills count=\"2\">\n"
        "    <fill><patternFill patternType=\"none\"/></fill>\n"
        "    <fill><patternFill patternType=\"gray125\"/></fill>\n"
        "  </fills>\n"
        "  <borders count=\"1\">\n"
        "    <border><left/><right/><top/><bottom/><diagonal/></border>\n"
        "  </borders>\n"
        "  <cellStyleXfs count=\"1\">\n"
        "    <xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>\n"
        "  </cellStyleXfs>\n"
        "  <cellXfs count=\"1\">\n"
        "    <xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>\n"
        "  </cellXfs>\n"
        "  <cellStyles count=\"1\">\n"
        "    <cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>\n"
        "  </cellStyles>\n"
        "  <dxfs count=\"0\"/>\n"
        "  <tableStyles count=\"0\"\n"
        "    defaultTableStyle=\"TableStyleMedium9\"\n"
        "    defaultPivotStyle=\"PivotStyleLight16\"/>\n"
        "</styleSheet>\n");
}

QByteArray repairXlsxIfNeeded(const QByteArray &bytes, const ArchiveLimits &limits)
{
    if (bytes.size() < 2 || !bytes.startsWith("PK"))
        return bytes;
    ZipArchive archive = ZipArchive::read(bytes, limits);

    // The declaration is matched as literal text, double quotes included.
    const QString prefixed = QStringLiteral("xmlns:x=\"%1\"").arg(spreadsheetNs);
    const QString plain = QStringLiteral("xmlns=\"%1\"").arg(spreadsheetNs);
    bool workbookFound = false;
    bool stylesFound = false;
    bool prefixRewritten = false;
    for (ArchiveEntry &entry : archive.entries()) {
        if (entry.name == QLatin1String("xl/workbook.xml"))
            workbookFound = true;
        else if (entry.name == QLatin1String("xl/styles.xml"))
            stylesFound = true;
        if (entry.isDirectory
            || !(entry.name.endsWith(QLatin1String(".xml")) || entry.name.endsWith(QLatin1String(".rels"))))
            continue;
        QString text = QString::fromUtf8(entry.content);
        if (text.contains(prefixed)) {
            text.replace(prefixed, plain);
            // With the prefix bound to the default namespace, the tags have to lose it too:
            // "<x:row>" becomes "<row>" and "</x:row>" becomes "</row>".
            text.replace(QLatin1String("</x:"), QLatin1String("</"));
            text.replace(QLatin1String("<x:"), QLatin1String("<"));
            prefixRewritten = true;
        }
        entry.content = text.toUtf8();
    }
    // The prefix flag matters only when a stylesheet exists, since a missing one is reason enough
    // to write a new archive. Without xl/workbook.xml the input is handed back whatever else was
    // found.
    if (!workbookFound || (stylesFound && !prefixRewritten))
        return bytes;
    // Appended after the loop because push_back may reallocate the vector and would invalidate the
    // reference the loop holds.
    if (!stylesFound)
        archive.entries().push_back({QStringLiteral("xl/styles.xml"), false, minimalStylesheet()});
    return archive.write();
}

} // namespace backup
