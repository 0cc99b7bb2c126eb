#pragma once

#include <QByteArray>
#include <QString>

#include <QStringList>

#include <functional>
#include <optional>

namespace properties {

// The local file name and the storage object path that a file's backend URL names.
struct StorageDownloadName {
    QString fileName;
    QString objectPath;
};

// One plain name inside a folder: not empty, not "." or "..", no separator or control character,
// at most 255 characters; with allowEscapes false no "%" either.
bool isPlainStorageSegment(const QString &name, bool allowEscapes = false);

// The last segment of the URL's path as the file name (decoded, or as written when keepEscapes),
// and the decoded segments after the first one equal to the bucket (all of them when there is
// none) as the object path. Nothing when a name or a segment is not plain, so a name from the
// backend never leaves the folder it is joined to.
std::optional<StorageDownloadName> storageDownloadName(
    const QString &url, const QString &bucket, bool keepEscapes = false);

// Deletes every plain file directly in the folder (not sub-folders, not links) whose path is not
// among the kept paths, calling deleted with each file name. A missing folder is left alone. Throws
// std::runtime_error at the first file that cannot be deleted.
void deleteStaleFiles(
    const QString &folder, const QStringList &keptPaths, const std::function<void(const QString &)> &deleted);

// Writes the bytes to the path; a partly written file is removed. Throws std::runtime_error.
void writeDownloadedFile(const QString &path, const QByteArray &bytes);

} // namespace properties
