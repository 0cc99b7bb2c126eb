#include "store/store_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace store {

Result<QString> StorePaths::documentsFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        return fail(Failure::cache(QStringLiteral("The platform names no Documents folder")));
    return folder;
}

QStringList StorePaths::mediaFolders()
{
    const Result<QString> documents = documentsFolder();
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
        if (root.isEmpty())
            continue;
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
        if (canonical.startsWith(root))
            return canonical;
    }
    return {};
}

Result<QString> StorePaths::defaultStoreFolder()
{
    const Result<QString> documents = documentsFolder();
    if (!documents)
        return documents;
    return QDir(*documents).filePath(folderName());
}

Result<QString> StorePaths::defaultQuarantineFolder()
{
    const Result<QString> documents = documentsFolder();
    if (!documents)
        return documents;
    return QDir(*documents).filePath(quarantineFolderName());
}

Result<QString> StorePaths::databasePath(const QString &folder)
{
    Result<QString> target = folder.isEmpty() ? defaultStoreFolder() : Result<QString>(folder);
    if (!target)
        return target;
    if (!QDir().mkpath(*target) || !QFileInfo(*target).isDir())
        return fail(Failure::cache(QStringLiteral("Cannot create the folder ") + *target));
    return QDir(*target).filePath(databaseFileName());
}

QString StorePaths::queuePath(const QString &databasePath)
{
    const QFileInfo info(databasePath);
    if (databasePath == info.fileName())
        return queueFileName();
    return info.dir().filePath(queueFileName());
}

} // namespace store
