#pragma once

#include "core/clock.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace properties {

// The local files of the property side: staged pictures under
// "<Documents>/Tavenor/Pictures/Property Files/<property id>", and the removal of local media files,
// which never touches a path outside the application's media folders.
class PropertyMediaFiles {
public:
    static constexpr int maxDimension = 2048;
    static constexpr qint64 targetSizeBytes = 655360;

    // documentsFolder empty: the platform's Documents folder.
    explicit PropertyMediaFiles(QString documentsFolder = {}, const core::Clock &clock = core::Clock::system());

    // Throws a state PropertyError for an id that cannot name one folder, or without a Documents folder.
    QString propertyFolder(const QString &propertyId) const;

    // Stores the pictures as "picture_<index>_<UTC time stamp>.<format>", in order, and returns their
    // full paths; on any failure the files written so far are deleted and the error is raised.
    QStringList storeFilesLocally(const QList<QByteArray> &pictures, const QString &propertyId) const;

    // Deletes the local files among the paths: remote URLs, missing files and paths outside the
    // media folders are skipped. Never fails; errors go to the crash reporter.
    void deleteLocalFiles(const QStringList &paths) const;

    // Whether the path lies inside one of the application's media folders.
    bool isInsideMediaFolders(const QString &path) const;

    // "512 B", "1.5 KB", "2.30 MB".
    static QString formatBytes(qint64 size);

private:
    QString documents() const;

    QString m_documentsFolder;
    const core::Clock &m_clock;
};

} // namespace properties
