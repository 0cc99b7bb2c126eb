#pragma once

#include "core/log_level.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace store {
class BackendClient;
}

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

// Whether the public URL names a file in the entity's own folder of the bucket:
// "<base URL>/storage/v1/object/public/<bucket>/<folder>/<entity id>/<name>…", with the scheme, host
// and port of the base URL and the path compared segment by segment after decoding. A name with an
// empty, "." or ".." segment (or an encoded "/") is never one.
bool isEntityFolderUrl(const QString &url, const QString &baseUrl, const QString &bucket,
    const QString &folder, const QString &entityId);

// What is said about each URL while the object paths of a removal are gathered: queued and skipped
// as debug breadcrumbs, noPath and parseError as reported messages; an empty text says nothing.
struct ObjectPathTexts {
    QString queued;
    QString parseError;
    QString skipped;
    QString noPath;
};

// The object paths of the bucket that the URLs name; other URLs are passed over.
QStringList bucketObjectPaths(const QStringList &urls, const store::BackendClient &client,
    const QString &bucket, const ObjectPathTexts &texts);

void addDebugBreadcrumb(const QString &message);
void addFileBreadcrumb(const QString &message, core::LogLevel level);

// Logs the prefix followed by the failure's text, as an error.
void logFailure(const QString &prefix, const std::exception_ptr &failure);

} // namespace properties
