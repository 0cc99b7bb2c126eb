#pragma once

#include <QString>

#include <optional>

namespace properties {

// The content type of a file by its name (a URL works too): ".pdf" application/pdf, ".avif" and
// ".avis" image/avif, ".png" image/png, ".webp" image/webp, anything else image/jpeg.
QString contentTypeForFileName(const QString &fileName);

// What a public file URL says about an object of one bucket.
struct BucketObjectPath {
    enum class Kind {
        // The object path inside the bucket.
        path,
        // Not an address of the backend's storage.
        outsideStorage,
        // A storage address without a usable object path of the bucket.
        noPath,
        // The address could not be read; error says why.
        unreadable,
    };

    Kind kind = Kind::noPath;
    QString path;
    QString error;
};

// storageUrl is the storage endpoint ("<base>/storage/v1"). The object path is what follows the first
// path segment equal to the bucket, segments percent-decoded and joined by "/"; a path with an empty,
// "." or ".." segment is never one.
BucketObjectPath bucketObjectPath(const QString &url, const QString &storageUrl, const QString &bucket);

} // namespace properties
