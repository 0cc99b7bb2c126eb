/*
 * Turns backend file URLs into local names and object paths, and keeps a download folder in step
 * with them. A URL is split into segments, decoded and checked before a name is returned. The file
 * helpers write downloaded bytes and remove files that are no longer wanted, throwing
 * std::runtime_error on failure.
 */
#include "features/properties/data/repositories/storage_download_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <stdexcept>

namespace properties {

bool isPlainStorageSegment(const QString &name, bool allowEscapes)
{
    if (name.isEmpty() || name == QStringLiteral(".") || name == QStringLiteral("..") || name.size() > 255)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || (!allowEscapes && c == QLatin1Char('%'))
            || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

std::optional<StorageDownloadName> storageDownloadName(
    const QString &url, const QString &bucket, bool keepEscapes)
{
    // Split before decoding, so that an encoded separator stays inside its segment and is refused.
    const QStringList written
        = QUrl(url).path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (written.isEmpty())
        return std::nullopt;
    QStringList segments;
    for (const QString &part : written)
        segments.append(QUrl::fromPercentEncoding(part.toUtf8()));
    StorageDownloadName name;
    // The written form may hold "%", which is why keepEscapes is also passed on as allowEscapes.
    name.fileName = keepEscapes ? written.last() : segments.last();
    if (!isPlainStorageSegment(name.fileName, keepEscapes))
        return std::nullopt;
    // With bucket "docs", the path "/x/docs/a/b.pdf" gives "a/b.pdf". A path that ends at the
    // bucket leaves no segments and yields nothing.
    const qsizetype bucketAt = segments.indexOf(bucket);
    const QStringList objectSegments = bucketAt < 0 ? segments : segments.mid(bucketAt + 1);
    if (objectSegments.isEmpty())
        return std::nullopt;
    for (const QString &segment : objectSegments) {
        if (!isPlainStorageSegment(segment, keepEscapes))
            return std::nullopt;
    }
    name.objectPath = objectSegments.join(QLatin1Char('/'));
    return name;
}

void deleteStaleFiles(
    const QString &folder, const QStringList &keptPaths, const std::function<void(const QString &)> &deleted)
{
    const QDir dir(folder);
    if (!dir.exists())
        return;
    // Kept paths are made absolute to match the form the folder listing is compared in; a relative
    // path would otherwise never match and its file would be deleted.
    QSet<QString> kept;
    for (const QString &path : keptPaths)
        kept.insert(QFileInfo(path).absoluteFilePath());
    for (const QFileInfo &file : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (file.isSymLink() || !file.isFile() || kept.contains(file.absoluteFilePath()))
            continue;
        if (!QFile::remove(file.absoluteFilePath()))
            throw std::runtime_error(("Could not delete " + file.fileName()).toStdString());
        deleted(file.fileName());
    }
}

void writeDownloadedFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // Written data may sit in a buffer, so flush is part of the success test. The file is closed
    // before removal because Windows does not normally delete an open file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        file.close();
        QFile::remove(path);
        throw std::runtime_error(("Could not write " + path).toStdString());
    }
}

} // namespace properties
