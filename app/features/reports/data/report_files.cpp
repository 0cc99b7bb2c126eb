/*
 * Turns report bytes into a file on disk under a root folder. The save call builds the path from
 * sanitised folder and report names, checks that it still lies under the root, creates the
 * folders, then writes through a temporary file. A spreadsheet whose target cannot be replaced
 * gets one more attempt under a numbered name. No state is kept between calls, so the outcome
 * depends on the arguments, the file system and, for a fallback name, the clock.
 */
#include "features/reports/data/report_files.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace reports {

namespace {

// Counted in UTF-8 bytes, not characters: a script with three bytes a letter gets 60 letters. The
// rest of a 255-byte name is room for what is added later, such as "_2025-01-31.xlsx" (16 bytes)
// and " (v998)" (7 bytes).
constexpr qsizetype maxNameBytes = 180;

// Separates a target that is in the way, where another name may help, from failures such as a full
// disk, where it would not.
enum class WriteFailure { none, cannotReplace, other };

struct WriteOutcome {
    WriteFailure failure = WriteFailure::none;
    QString error;
};

// The target changes only in commit; on an earlier return QSaveFile discards its temporary file.
// The error text is read before the file object goes away.
WriteOutcome writeAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {
            QFileInfo(path).isDir() ? WriteFailure::cannotReplace : WriteFailure::other, file.errorString()};
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return {WriteFailure::other, file.errorString()};
    }
    if (!file.commit()) {
        // A failed rename means the finished temporary file could not take the target's place; the
        // folder test also catches a directory standing at that path.
        const bool replace = file.error() == QFileDevice::RenameError || QFileInfo(path).isDir();
        return {replace ? WriteFailure::cannotReplace : WriteFailure::other, file.errorString()};
    }
    return {};
}

bool within(const QString &root, const QString &path)
{
    // The trailing slash keeps a sibling from matching: "/docs/Tavenor2/a.pdf" starts with
    // "/docs/Tavenor" but not with "/docs/Tavenor/".
    const QString cleanRoot = QDir::cleanPath(root) + QLatin1Char('/');
    return QDir::cleanPath(path).startsWith(cleanRoot);
}

} // namespace

QString ReportFiles::sanitizePath(const QString &name)
{
    static const QString forbidden = QStringLiteral("<>:\"/\\|?*");
    QString result;
    result.reserve(name.size());
    for (const QChar c : name)
        result.append(forbidden.contains(c) ? QChar(u'_') : c);
    // Trimming comes before control characters are replaced, so a trailing line break disappears
    // while one inside the name becomes "_".
    result = result.trimmed();
    for (QChar &c : result) {
        if (c.category() == QChar::Other_Control)
            c = u'_';
    }
    if (result == QLatin1String(".") || result == QLatin1String(".."))
        return QStringLiteral("_");
    // Cuts from the end until the bytes fit, taking both halves of a surrogate pair together so
    // that no broken character remains.
    while (result.toUtf8().size() > maxNameBytes)
        result.chop(result.at(result.size() - 1).isLowSurrogate() && result.size() > 1 ? 2 : 1);
    // The cut can leave a space at the end, hence the second trim. The result may be empty, which
    // callers must handle.
    return result.trimmed();
}

QString ReportFiles::defaultRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Tavenor");
}

QString ReportFiles::extension(ReportFileKind kind)
{
    return kind == ReportFileKind::pdf ? QStringLiteral(".pdf") : QStringLiteral(".xlsx");
}

QString ReportFiles::reportPath(const QString &root, const QStringList &folderPath, const QString &reportName,
    ReportFileKind kind, QDate today)
{
    QStringList folders;
    for (const QString &folder : folderPath) {
        const QString clean = sanitizePath(folder);
        // A blank folder name becomes "_" so that its level in the path is kept rather than
        // collapsing into a double slash.
        folders.append(clean.isEmpty() ? QStringLiteral("_") : clean);
    }
    if (folders.isEmpty())
        folders.append(QStringLiteral("General"));
    const QString ext = extension(kind);
    QString name = sanitizePath(reportName);
    // Avoids a doubled extension: "Rent.xlsx" saved as a spreadsheet gives "Rent_2025-01-31.xlsx".
    // The comparison is case-sensitive.
    if (name.endsWith(ext))
        name.chop(ext.size());
    return root + QLatin1Char('/') + folders.join(QLatin1Char('/')) + QLatin1Char('/') + name
        + QLatin1Char('_') + today.toString(QStringLiteral("yyyy-MM-dd")) + ext;
}

QString ReportFiles::incrementedName(
    const QString &path, qint64 nowMillis, const std::function<bool(const QString &)> &exists)
{
    const QFileInfo info(path);
    const QString folder = info.path();
    const QString fileName = info.fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString base = dot < 0 ? fileName : fileName.left(dot);
    const QString ext = dot < 0 ? QString() : fileName.mid(dot);
    // "Rent_2025-01-31.xlsx" is tried as "Rent_2025-01-31 (v2).xlsx", then "(v3)" and so on. The
    // name with milliseconds is returned without asking whether it exists.
    for (int n = 2; n <= 998; ++n) {
        const QString candidate = QStringLiteral("%1/%2 (v%3)%4").arg(folder, base).arg(n).arg(ext);
        if (!exists(candidate))
            return candidate;
    }
    return QStringLiteral("%1/%2 (%3)%4").arg(folder, base).arg(nowMillis).arg(ext);
}

std::expected<QString, QString> ReportFiles::save(const QString &root, const QStringList &folderPath,
    const QString &reportName, const QByteArray &bytes, ReportFileKind kind, QDate today)
{
    const QString path = reportPath(root, folderPath, reportName, kind, today);
    // Checked before any folder is created, so a rejected path leaves nothing behind on disk.
    if (!within(root, path))
        return std::unexpected(QStringLiteral("Report path outside the reports folder"));
    if (!QDir().mkpath(QFileInfo(path).path()))
        return std::unexpected(QStringLiteral("Could not create the folder %1").arg(QFileInfo(path).path()));

    // The same report saved twice on one day has the same path, so the later save replaces the
    // earlier.
    const WriteOutcome first = writeAtomically(path, bytes);
    if (first.failure == WriteFailure::none)
        return path;
    if (kind != ReportFileKind::spreadsheet || first.failure != WriteFailure::cannotReplace)
        return std::unexpected(first.error);

    // The caller must use the returned path, since it differs from the one first built here.
    const QString other = incrementedName(path, QDateTime::currentMSecsSinceEpoch(),
        [](const QString &candidate) { return QFileInfo::exists(candidate); });
    const WriteOutcome second = writeAtomically(other, bytes);
    if (second.failure != WriteFailure::none)
        return std::unexpected(second.error);
    return other;
}

QString fileActionSuccessKey(const QString &actionKind)
{
    if (actionKind == QLatin1String("openFile"))
        return QStringLiteral("fileOpenedSuccessfully");
    if (actionKind == QLatin1String("openFolder"))
        return QStringLiteral("folderOpenedSuccessfully");
    if (actionKind == QLatin1String("exported"))
        return QStringLiteral("ledgerExportedSuccessfully");
    // An unknown action kind gets the general message instead of an empty key.
    return QStringLiteral("actionCompletedSuccessfully");
}

} // namespace reports
