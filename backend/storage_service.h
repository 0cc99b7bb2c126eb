#pragma once

#include "backend_context.h"

#include <optional>

namespace backend {

// /storage/v1/object/<bucket>/<path> (and /storage/v1/object/<bucket> to remove several): files under the
// data folder, one owner each.
class StorageService {
public:
    explicit StorageService(BackendContext &context) : m_context(context) { }

    HttpResponse handle(const HttpRequest &request, const QString &subPath);

    // The file of an object path inside the storage folder; none for a path that could leave it.
    std::optional<QString> filePath(const QString &bucket, const QString &objectPath) const;

private:
    HttpResponse download(const QString &bucket, const QString &objectPath);
    HttpResponse upload(
        const HttpRequest &request, const QString &bucket, const QString &objectPath, const Caller &caller);
    HttpResponse remove(const QString &bucket, const QString &objectPath, const Caller &caller);
    // Removes an object's file and the folders it leaves empty.
    void removeFile(const QString &bucket, const QString &objectPath);
    // DELETE /storage/v1/object/<bucket> with {"prefixes": [path, ...]}: the caller's objects among them.
    HttpResponse list(const HttpRequest &request, const QString &bucket, const Caller &caller);
    HttpResponse removeMany(const HttpRequest &request, const QString &bucket, const Caller &caller);

    BackendContext &m_context;
};

bool isKnownBucket(const QString &bucket);

} // namespace backend
