#pragma once

#include "core/failure.h"

#include <QString>
#include <QStringList>

namespace store {

// Where the store's database files live.
class StorePaths {
public:
    static QString databaseFileName() { return QStringLiteral("tavenor.db"); }
    static QString queueFileName() { return QStringLiteral("tavenor_http_jobs.db"); }
    static QString folderName() { return QStringLiteral("Tavenor"); }
    static QString quarantineFolderName() { return QStringLiteral("quarantine"); }

    // The user's Documents folder; a failure when the platform names none.
    [[nodiscard]] static core::Result<QString> documentsFolder();
    // Documents joined with "Tavenor".
    [[nodiscard]] static core::Result<QString> defaultStoreFolder();
    // Documents joined with "quarantine": where each user's parked request queue waits.
    [[nodiscard]] static core::Result<QString> defaultQuarantineFolder();
    // The folders of the application's own record media: Documents/Tavenor/Pictures (property,
    // tenant and contract files) and Documents/contracts (staged contract documents). Empty when
    // the platform names no Documents folder.
    static QStringList mediaFolders();
    // The canonical path of the existing file when it lies inside one of the folders, links
    // resolved on both sides; empty otherwise.
    static QString canonicalFileInside(const QString &path, const QStringList &folders);
    // tavenor.db inside the folder (the default folder when empty), creating the folder with its
    // missing parents.
    [[nodiscard]] static core::Result<QString> databasePath(const QString &folder = {});
    // The queue file beside the database file; a bare name beside a bare name.
    static QString queuePath(const QString &databasePath);
};

} // namespace store
