#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace core {

// Where a picture comes from and which decoder reads it.
struct KitImageSource {
    enum class Kind { network, asset, file, memory };
    Kind kind = Kind::memory;
    bool avif = false;
    // The web address, the asset path ("assets/…"), or the normalised file path.
    QString location;
    QByteArray bytes; // memory only

    bool operator==(const KitImageSource &) const = default;
};

namespace KitImagePaths {
bool isNetworkUrl(const QString &path);
bool isAssetUrl(const QString &path);
// A "file:" URI becomes its path (a drive path in Windows form); a malformed one loses its prefix.
QString normalizeLocalPath(const QString &path);
// "file:" URIs, absolute, drive and ./ or ../ paths; any other text only when such a file exists.
bool isLocalFilePath(const QString &path);
} // namespace KitImagePaths

// The thumbnails' reading of a path: web address, then asset, then local file; none for an empty
// path or one of no known kind.
std::optional<KitImageSource> craftedThumbnailImageProvider(const QString &path);

// The media images' reading: bytes win over the location; a blank location gives none; anything
// that is neither a web address nor an asset is a file.
std::optional<KitImageSource> adaptiveMediaSource(const QByteArray &bytes, const QString &source);

} // namespace core
