/*
 * Sorts a picture's location text, or its raw bytes, into a source kind plus a flag for the AVIF
 * decoder. Text goes through sourceOfLocation, which trims it and tests web address, asset and
 * local file in that order; the two entry points differ in whether unrecognised text is refused or
 * taken as a file. The file test may ask the disk, so the same text can be classed differently as
 * files come and go.
 */
#include "core/kit/kit_image_source.h"

#include "core/service/image_compression_utility.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace core {

namespace KitImagePaths {

bool isNetworkUrl(const QString &path)
{
    const QString lower = path.toLower();
    return lower.startsWith(u"http://") || lower.startsWith(u"https://");
}

bool isAssetUrl(const QString &path)
{
    return path.startsWith(u"assets/");
}

namespace {
bool isDrivePath(const QString &path)
{
    // The size check guards the three index reads. isLetter accepts letters of other scripts too,
    // so the 128 limit narrows it to ASCII.
    return path.size() >= 3 && path[0].isLetter() && path[0].unicode() < 128 && path[1] == u':'
        && (path[2] == u'\\' || path[2] == u'/');
}
} // namespace

QString normalizeLocalPath(const QString &path)
{
    const QString trimmed = path.trimmed();
    if (!trimmed.toLower().startsWith(u"file:"))
        return trimmed;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid() && url.isLocalFile()) {
        QString local = url.toLocalFile();
        // "file:///C:/x" reads as "/C:/x": the drive path in its own form.
        if (local.size() >= 4 && local[0] == u'/' && isDrivePath(local.mid(1)))
            return local.mid(1).replace(u'/', u'\\');
        if (!local.isEmpty())
            return local;
    }
    static const QRegularExpression prefix(
        QStringLiteral("^file:(//)?"), QRegularExpression::CaseInsensitiveOption);
    return QString(trimmed).remove(prefix);
}

bool isLocalFilePath(const QString &path)
{
    if (path.trimmed().toLower().startsWith(u"file:"))
        return true;
    const QString normalized = normalizeLocalPath(path);
    if (normalized.startsWith(u'/') || isDrivePath(normalized) || normalized.startsWith(u"./")
        || normalized.startsWith(u"../"))
        return true;
    // Bare text such as "photo.png" counts only if it names an existing file, looked up from the
    // working directory.
    return !normalized.isEmpty() && QFileInfo(normalized).isFile();
}

} // namespace KitImagePaths

namespace {
// A web address, then an asset, then (when `anyFile` or the path looks like one) a local file.
std::optional<KitImageSource> sourceOfLocation(const QString &path, bool anyFile)
{
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    const bool avif = ImageCompressionUtility::pathLooksLikeAvif(trimmed);
    if (KitImagePaths::isNetworkUrl(trimmed))
        return KitImageSource {KitImageSource::Kind::network, avif, trimmed, {}};
    if (KitImagePaths::isAssetUrl(trimmed))
        return KitImageSource {KitImageSource::Kind::asset, avif, trimmed, {}};
    if (anyFile || KitImagePaths::isLocalFilePath(trimmed))
        return KitImageSource {
            KitImageSource::Kind::file, avif, KitImagePaths::normalizeLocalPath(trimmed), {}};
    return std::nullopt;
}
} // namespace

std::optional<KitImageSource> craftedThumbnailImageProvider(const QString &path)
{
    return sourceOfLocation(path, false);
}

std::optional<KitImageSource> adaptiveMediaSource(const QByteArray &bytes, const QString &source)
{
    // The decoder flag is read from the content here, as bytes carry no name to judge by.
    if (!bytes.isEmpty())
        return KitImageSource {
            KitImageSource::Kind::memory, ImageCompressionUtility::isAvif(bytes), {}, bytes};
    return sourceOfLocation(source, true);
}

} // namespace core
