/*
 * Stages picked pictures in a per-property folder and removes local media files again. Storing
 * picks the extension from the leading bytes, writes each file through QSaveFile and hands the
 * finished paths to deleteLocalFiles if a later one fails. Deletion accepts a path only after
 * isInsideMediaFolders has placed it under one of two roots below the Documents folder. Both
 * directions get that folder from documents(), so staged files and the deletion check share the
 * same base.
 */
#include "features/properties/data/repositories/property_media_files.h"

#include "core/crash_reporter.h"
#include "core/logger.h"
#include "features/properties/data/datasources/storage_file_helpers.h"
#include "features/properties/domain/property_error.h"
#include "store/store_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace properties {

namespace {

// Looks for the file type box of an AVIF picture, whose brand is "avif" for a still or "avis" for
// a sequence. The brand must follow "ftyp" directly, but the pair may start anywhere in the first
// 64 bytes.
bool isAvifData(const QByteArray &bytes)
{
    if (bytes.size() <= 11)
        return false;
    const QByteArray head = bytes.left(64);
    // The match needs eight bytes, so with a full 64-byte head the last offset tried is 56 and
    // head[at + 7] reads byte 63, the last one.
    for (qsizetype at = 0; at + 8 <= head.size(); ++at) {
        if (head.mid(at, 7) == "ftypavi" && (head[at + 7] == 'f' || head[at + 7] == 's'))
            return true;
    }
    return false;
}

// The stored format's extension, by the bytes' signature. There is no re-encoding step yet, so a
// picture is stored as it was picked.
QString storedPictureExtension(const QByteArray &bytes, const QString &name)
{
    // Refused first, so an empty file gets its own message instead of the unsupported format one.
    if (bytes.isEmpty())
        throw PropertyError::plain(QStringLiteral("The media file cannot be empty."));
    if (bytes.startsWith("%PDF-"))
        return QStringLiteral("pdf");
    if (isAvifData(bytes))
        return QStringLiteral("avif");
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("png");
    // RIFF is a container used by other formats too, such as WAV, so the form type in bytes 8 to
    // 11 has to match as well; bytes 4 to 7 hold a length and are ignored.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    throw PropertyError::format(name + QStringLiteral(" is not a supported JPEG, PNG, or WebP image."));
}

// Accepts a name that stays a single path segment: "p-12" and "a..b" pass, while "..", "a/b" and
// an empty name do not.
bool isPlainFolderName(const QString &name)
{
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace

PropertyMediaFiles::PropertyMediaFiles(QString documentsFolder, const core::Clock &clock)
    : m_documentsFolder(std::move(documentsFolder)), m_clock(clock)
{
}

// A folder given to the constructor wins; otherwise the platform folder is looked up at every
// call, and a failed lookup is raised as a state error.
QString PropertyMediaFiles::documents() const
{
    if (!m_documentsFolder.isEmpty())
        return m_documentsFolder;
    const core::Result<QString> folder = store::StorePaths::documentsFolder();
    if (!folder)
        throw PropertyError::state(folder.error().customErrorMessage);
    return *folder;
}

QString PropertyMediaFiles::propertyFolder(const QString &propertyId) const
{
    // The id names a folder: it must stay one segment below "Property Files".
    if (!isPlainFolderName(propertyId))
        throw PropertyError::state(QStringLiteral("The property id cannot name a media folder."));
    return QDir(documents())
        .filePath(store::StorePaths::folderName() + QStringLiteral("/Pictures/Property Files/") + propertyId);
}

QStringList PropertyMediaFiles::storeFilesLocally(
    const QList<QByteArray> &pictures, const QString &propertyId) const
{
    QStringList paths;
    try {
        const QString folder = propertyFolder(propertyId);
        if (!QDir().mkpath(folder))
            throw PropertyError::plain(
                QStringLiteral("The folder ") + folder + QStringLiteral(" cannot be created."));
        // One stamp serves the whole batch, so the index is what keeps the names apart. Colons are
        // not allowed in Windows file names, and replacing the dots leaves the extension's dot as
        // the only one: "10:20:30.123" becomes "10-20-30-123".
        QString stamp = m_clock.now().toUtc().toIso8601String();
        stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
        for (qsizetype index = 0; index < pictures.size(); ++index) {
            const QByteArray &bytes = pictures[index];
            const QString base = QStringLiteral("picture_%1_").arg(index) + stamp;
            // The ".jpg" name passed in appears only in the error message, as the real extension
            // is not known until the signature matches.
            const QString name
                = base + QLatin1Char('.') + storedPictureExtension(bytes, base + QStringLiteral(".jpg"));
            const QString path = QDir(folder).filePath(name);
            // QSaveFile writes to a temporary file and renames it on commit, so a failed write
            // leaves no partial picture under the final name.
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                throw PropertyError::plain(file.errorString());
            // Added only after the commit, so the list holds finished files and the catch block
            // deletes just those.
            paths.append(path);
            // Both sizes are the same value because the bytes are stored unchanged.
            addFileBreadcrumb(QStringLiteral("Stored property image as ") + name + QStringLiteral(": ")
                    + formatBytes(bytes.size()) + QStringLiteral(" -> ") + formatBytes(bytes.size()),
                core::LogLevel::info);
        }
        return paths;
    } catch (const std::exception &error) {
        // The clean-up comes before the rethrow, so the caller gets either every path or an error
        // with no list of leftovers. With nothing written yet the list is empty and this does
        // nothing.
        deleteLocalFiles(paths);
        core::Logger::log(QStringLiteral("Failed to stage property media: ") + QString::fromUtf8(error.what())
                + QStringLiteral("\n"),
            core::LogLevel::error);
        throw;
    }
}

bool PropertyMediaFiles::isInsideMediaFolders(const QString &path) const
{
    const QFileInfo file(path);
    if (!file.isAbsolute())
        return false;
    // The canonical path resolves symbolic links and "..", so a link inside a media folder is
    // judged by its target. It is empty for a missing file, hence the purely textual clean-up in
    // that case.
    const QString real = file.exists() ? file.canonicalFilePath() : QDir::cleanPath(file.absoluteFilePath());
    QString docs;
    try {
        docs = documents();
    } catch (const std::exception &) {
        // Without a Documents folder nothing counts as inside, so deleteLocalFiles skips the path
        // instead of failing.
        return false;
    }
    for (const QString &root :
        {QDir(docs).filePath(store::StorePaths::folderName() + QStringLiteral("/Pictures")),
            QDir(docs).filePath(QStringLiteral("contracts"))}) {
        const QFileInfo rootInfo(root);
        const QString base = rootInfo.exists() ? rootInfo.canonicalFilePath() : QDir::cleanPath(root);
        // The added slash keeps sibling folders out: "/docs/contracts-old/a.pdf" does not match
        // the root "/docs/contracts". The root folder itself does not count as inside either.
        if (!base.isEmpty() && real.startsWith(base + QLatin1Char('/')))
            return true;
    }
    return false;
}

void PropertyMediaFiles::deleteLocalFiles(const QStringList &paths) const
{
    int deleted = 0;
    int skipped = 0;
    for (const QString &path : paths) {
        // The prefix covers both http and https addresses.
        if (path.startsWith(QStringLiteral("http"))) {
            ++skipped;
            addFileBreadcrumb(
                QStringLiteral("⏭️ Skipped remote URL (not a local file): ") + path, core::LogLevel::debug);
            continue;
        }
        // Also false for a folder, so a directory path is skipped here and never reaches the
        // removal.
        if (!QFileInfo(path).isFile()) {
            ++skipped;
            addFileBreadcrumb(
                QStringLiteral("⚠️ Local file not found (already deleted?): ") + path, core::LogLevel::debug);
            continue;
        }
        // Checked after the existence test, so the comparison normally works on the canonical
        // path.
        if (!isInsideMediaFolders(path)) {
            ++skipped;
            addFileBreadcrumb(
                QStringLiteral("⏭️ Skipped a file outside the media folders: ") + path, core::LogLevel::debug);
            continue;
        }
        QFile file(path);
        if (file.remove()) {
            ++deleted;
            addFileBreadcrumb(
                QStringLiteral("🧹 Successfully deleted local file: ") + path, core::LogLevel::debug);
        } else {
            // A failed removal is reported and the loop goes on. It counts as neither deleted nor
            // skipped: one removed file, one URL and one failure give "1 deleted, 1 skipped".
            const QString text = QStringLiteral("❌ Error deleting local file at path ") + path
                + QStringLiteral(": ") + file.errorString();
            core::CrashReporter::instance().captureException(
                text, {}, nlohmann::ordered_json {{"log_message", text.toStdString()}});
        }
    }
    if (deleted > 0 || skipped > 0)
        core::Logger::log(QStringLiteral("Local file cleanup: %1 deleted, %2 skipped").arg(deleted).arg(skipped));
}

QString PropertyMediaFiles::formatBytes(qint64 size)
{
    if (size < 1024)
        return QString::number(size) + QStringLiteral(" B");
    if (size >= 1048576)
        return QString::number(double(size) / 1048576.0, 'f', 2) + QStringLiteral(" MB");
    return QString::number(double(size) / 1024.0, 'f', 1) + QStringLiteral(" KB");
}

} // namespace properties
