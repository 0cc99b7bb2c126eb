/*
 * Checks how report files are named and stored: cleaning a name, building the dated path from it,
 * choosing another name on a collision, and writing the bytes. The first three are tested on
 * strings alone, with the date and the existence check passed in, so they need no disk. The save
 * tests write into a temporary folder and combine the same rules, with spreadsheets and PDFs
 * parting ways when the target cannot be replaced. The last test covers the message keys shown
 * after a file action.
 */
#include "features/reports/data/report_files.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using reports::ReportFileKind;
using reports::ReportFiles;

namespace {

// A fixed date keeps the expected file names independent of the day of the run.
const QDate day(2025, 4, 2);

// A file that cannot be opened reads as empty, so callers compare with content that is not empty.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ReportFiles, SanitisesNames)
{
    struct Case {
        const char *name;
        const char *expected;
    };
    // Each forbidden or control character becomes one underscore, so nine of them give nine.
    // Spaces at the ends are trimmed, and a name of spaces alone ends up empty. The names "." and
    // "..", which mean folders, become a single underscore, while dots inside a name and Ethiopic
    // letters are kept.
    const Case cases[] = {
        {"Ledger: A/B", "Ledger_ A_B"},
        {"  Flat 2 ", "Flat 2"},
        {"<>:\"/\\|?*", "_________"},
        {"   ", ""},
        {"..", "_"},
        {".", "_"},
        {"a\nb\tc", "a_b_c"},
        {"ሕንፃ 1.final", "ሕንፃ 1.final"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReportFiles::sanitizePath(QString::fromUtf8(c.name)), QString::fromUtf8(c.expected))
            << c.name;
    // The limit is in bytes, not letters. This letter takes three bytes in UTF-8, so 400 of them
    // make 1,200 and at most 60 can stay.
    EXPECT_LE(ReportFiles::sanitizePath(QString(400, u'ሀ')).toUtf8().size(), 180);
}

TEST(ReportFiles, BuildsTheDatedPathInsideTheReportsFolder)
{
    const QString root = QStringLiteral("/docs/Tavenor");
    struct Case {
        QStringList folders;
        const char *name;
        ReportFileKind kind;
        const char *expected;
    };
    // An extension is dropped only when it matches the kind exactly: "Summary.xlsx" loses it as a
    // spreadsheet, while ".XLSX" and ".pdf" stay in the name. No folders means General. An empty
    // folder becomes an underscore, but an empty name stays empty before the date. The folder
    // "../.." loses its slash and so is one plain folder name, not two steps up.
    const Case cases[] = {
        {{}, "Summary.xlsx", ReportFileKind::spreadsheet, "/docs/Tavenor/General/Summary_2025-04-02.xlsx"},
        {{"Managed", "Tower 1"}, "Ledger: A/B", ReportFileKind::pdf,
            "/docs/Tavenor/Managed/Tower 1/Ledger_ A_B_2025-04-02.pdf"},
        {{"A:B", " Flat 2 "}, "Report.XLSX", ReportFileKind::spreadsheet,
            "/docs/Tavenor/A_B/Flat 2/Report.XLSX_2025-04-02.xlsx"},
        {{}, "Report.pdf", ReportFileKind::spreadsheet, "/docs/Tavenor/General/Report.pdf_2025-04-02.xlsx"},
        {{}, "   ", ReportFileKind::pdf, "/docs/Tavenor/General/_2025-04-02.pdf"},
        {{"..", "../..", ""}, "x", ReportFileKind::pdf, "/docs/Tavenor/_/.._../_/x_2025-04-02.pdf"},
    };
    for (const Case &c : cases) {
        const QString path = ReportFiles::reportPath(root, c.folders, QString::fromUtf8(c.name), c.kind, day);
        EXPECT_EQ(path, QString::fromUtf8(c.expected));
        // cleanPath resolves any ".." steps first, so a path that climbed out of the root would
        // fail here.
        EXPECT_TRUE(QDir::cleanPath(path).startsWith(root + QLatin1Char('/'))) << path.toStdString();
    }
}

TEST(ReportFiles, CollisionNamesSkipExistingFiles)
{
    QSet<QString> existing {QStringLiteral("/f/Summary_2025-04-02 (v2).xlsx")};
    const auto exists = [&](const QString &path) { return existing.contains(path); };
    // Numbering starts at v2 without asking whether the plain path is taken. Here v2 exists, so v3
    // is returned; the 7 goes unused.
    EXPECT_EQ(ReportFiles::incrementedName(QStringLiteral("/f/Summary_2025-04-02.xlsx"), 7, exists),
        QStringLiteral("/f/Summary_2025-04-02 (v3).xlsx"));
    // Without an extension the number goes at the very end.
    EXPECT_EQ(
        ReportFiles::incrementedName(QStringLiteral("/f/plain"), 7, exists), QStringLiteral("/f/plain (v2)"));
    // When every candidate is taken the search still has to end, and the number passed in becomes
    // the suffix. It goes before the last dot only, so "a.b" stays whole.
    const auto all = [](const QString &) { return true; };
    EXPECT_EQ(ReportFiles::incrementedName(QStringLiteral("/f/a.b.xlsx"), 1743552000123, all),
        QStringLiteral("/f/a.b (1743552000123).xlsx"));
}

TEST(ReportFiles, SavesAtomicallyAndReplacesTheSameDaysFile)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Tavenor");
    // The root does not exist yet, so save has to create it along with the General folder.
    const auto first = ReportFiles::save(root, {}, QStringLiteral("Ledger"), "one", ReportFileKind::pdf, day);
    ASSERT_TRUE(first) << first.error().toStdString();
    EXPECT_EQ(*first, root + QStringLiteral("/General/Ledger_2025-04-02.pdf"));
    const auto second
        = ReportFiles::save(root, {}, QStringLiteral("Ledger"), "two", ReportFileKind::pdf, day);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(readAll(*first), QByteArray("two"));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(root + QStringLiteral("/General")).entryList(QDir::Files).size(), 1);
}

TEST(ReportFiles, SpreadsheetThatCannotReplaceItsTargetTakesACollisionName)
{
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/Tavenor");
    const QString target
        = ReportFiles::reportPath(root, {}, QStringLiteral("Summary"), ReportFileKind::spreadsheet, day);
    // Something the file cannot replace sits at the target path.
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("/held")));
    const auto saved
        = ReportFiles::save(root, {}, QStringLiteral("Summary"), "book", ReportFileKind::spreadsheet, day);
    ASSERT_TRUE(saved) << saved.error().toStdString();
    EXPECT_EQ(*saved, root + QStringLiteral("/General/Summary_2025-04-02 (v2).xlsx"));
    EXPECT_EQ(readAll(*saved), QByteArray("book"));

    // A PDF in the same situation fails and writes nothing under another name.
    const QString pdf
        = ReportFiles::reportPath(root, {}, QStringLiteral("Summary"), ReportFileKind::pdf, day);
    // The PDF has its own extension and so its own target path, which needs its own blocking
    // folder.
    ASSERT_TRUE(QDir().mkpath(pdf + QStringLiteral("/held")));
    EXPECT_FALSE(ReportFiles::save(root, {}, QStringLiteral("Summary"), "doc", ReportFileKind::pdf, day));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/General/Summary_2025-04-02 (v2).pdf")));
}

TEST(ReportFiles, SuccessMessageKeys)
{
    EXPECT_EQ(
        reports::fileActionSuccessKey(QStringLiteral("openFile")), QStringLiteral("fileOpenedSuccessfully"));
    EXPECT_EQ(reports::fileActionSuccessKey(QStringLiteral("openFolder")),
        QStringLiteral("folderOpenedSuccessfully"));
    EXPECT_EQ(reports::fileActionSuccessKey(QStringLiteral("exported")),
        QStringLiteral("ledgerExportedSuccessfully"));
    // An unknown action falls back to the general message.
    EXPECT_EQ(
        reports::fileActionSuccessKey(QStringLiteral("x")), QStringLiteral("actionCompletedSuccessfully"));
}
