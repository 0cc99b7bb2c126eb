/*
 * Works out where the store keeps its files and whether a given file lies inside permitted
 * folders. Every default location starts from documentsFolder(), whose failure is passed on as it
 * is, except in mediaFolders(), which turns it into an empty list. databasePath() is the one
 * method that writes to the disk, as it creates the folder; queuePath() then derives the queue
 * file from its result.
 */
#include "store/store_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace store {

core::Result<QString> StorePaths::documentsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        return fail(core::Failure::cache(QStringLiteral("The platform names no Documents folder")));
    return folder;
}

QStringList StorePaths::mediaFolders()
{
    const core::Result<QString> documents = documentsFolder();
    if (!documents)
        return {};
    const QDir root(*documents);
    return {root.filePath(folderName() + QStringLiteral("/Pictures")),
        root.filePath(QStringLiteral("contracts"))};
}

QString StorePaths::canonicalFileInside(const QString &path, const QStringList &folders)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (path.isEmpty() || !info.isFile() || canonical.isEmpty())
        return {};
    for (const QString &folder : folders) {
        QString root = QFileInfo(folder).canonicalFilePath();
        // A folder that does not exist has no canonical path. Without this skip the root would
        // become "/" below and match any absolute Unix path.
        if (root.isEmpty())
            continue;
        // The closing slash keeps siblings out: without it "/docs/contracts2/a.pdf" would count as
        // inside "/docs/contracts".
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
        if (canonical.startsWith(root))
            return canonical;
    }
    return {};
}

core::Result<QString> StorePaths::defaultStoreFolder()
{
    const core::Result<QString> documents = documentsFolder();
    if (!documents)
        return documents;
    return QDir(*documents).filePath(folderName());
}

core::Result<QString> StorePaths::defaultQuarantineFolder()
{
    const core::Result<QString> documents = documentsFolder();
    if (!documents)
        return documents;
    return QDir(*documents).filePath(quarantineFolderName());
}

core::Result<QString> StorePaths::databasePath(const QString &folder)
{
    core::Result<QString> target = folder.isEmpty() ? defaultStoreFolder() : core::Result<QString>(folder);
    if (!target)
        return target;
    if (!QDir().mkpath(*target) || !QFileInfo(*target).isDir())
        return fail(core::Failure::cache(QStringLiteral("Cannot create the folder ") + *target));
    return QDir(*target).filePath(databaseFileName());
}

QString StorePaths::queuePath(const QString &databasePath)
{
    const QFileInfo info(databasePath);
    // For a bare name info.dir() is ".", which would give "./tavenor_http_jobs.db" instead of a
    // bare name.
    if (databasePath == info.fileName())
        return queueFileName();
    return info.dir().filePath(queueFileName());
}

} // namespace store
