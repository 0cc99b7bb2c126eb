#include "features/properties/data/datasources/storage_file_helpers.h"

#include <QStringList>
#include <QUrl>

namespace properties {

QString contentTypeForFileName(const QString &fileName)
{
    QString name = fileName.toLower();
    if (const qsizetype query = name.indexOf(QLatin1Char('?')); query >= 0)
        name.truncate(query);
    if (name.endsWith(QLatin1String(".pdf")))
        return QStringLiteral("application/pdf");
    if (name.endsWith(QLatin1String(".avif")) || name.endsWith(QLatin1String(".avis")))
        return QStringLiteral("image/avif");
    if (name.endsWith(QLatin1String(".png")))
        return QStringLiteral("image/png");
    if (name.endsWith(QLatin1String(".webp")))
        return QStringLiteral("image/webp");
    return QStringLiteral("image/jpeg");
}

BucketObjectPath bucketObjectPath(const QString &url, const QString &storageUrl, const QString &bucket)
{
    using Kind = BucketObjectPath::Kind;
    if (!url.startsWith(storageUrl))
        return {Kind::outsideStorage, {}, {}};
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid())
        return {Kind::unreadable, {}, parsed.errorString()};

    // Split before decoding, so that an encoded slash stays inside its segment.
    QStringList segments = parsed.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
    if (!segments.isEmpty() && segments.front().isEmpty())
        segments.removeFirst();
    for (QString &segment : segments)
        segment = QUrl::fromPercentEncoding(segment.toUtf8());

    const qsizetype bucketAt = segments.indexOf(bucket);
    if (bucketAt < 0 || bucketAt == segments.size() - 1)
        return {Kind::noPath, {}, {}};
    const QStringList objectSegments = segments.mid(bucketAt + 1);
    for (const QString &segment : objectSegments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")
            || segment.contains(QLatin1Char('/')))
            return {Kind::noPath, {}, {}};
    }
    return {Kind::path, objectSegments.join(QLatin1Char('/')), {}};
}

} // namespace properties
