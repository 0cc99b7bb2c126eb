/*
 * Serves stored objects over HTTP, each made of a file under the storage folder and a row in the
 * document store that holds its owner and content type. A request is routed by its path, its
 * bucket and object path are checked, the caller's token is read unless it is a public read, and
 * then one operation runs. File and row change in separate steps, so the order of those steps
 * decides what a failure in between leaves behind. Refusals are thrown as storage errors.
 */
#include "storage_service.h"

#include "json_body.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace backend {

namespace {

// The one bucket that can be read without a token, through the public/ route.
constexpr char publicBucket[] = "public-listing-media";

// Splitting keeps empty segments, so "a//b" and "a/" are refused along with "." and "..". The
// segment limit counts UTF-8 bytes: 128 letters "é" make 256 bytes and are refused, although the
// whole path is well below 1024 characters.
bool validObjectPath(const QString &path)
{
    if (path.isEmpty() || path.size() > 1024 || path.startsWith(u'/') || path.contains(u'\\')
        || path.contains(QChar(0)) || path.contains(u':'))
        return false;
    for (const QString &segment : path.split(u'/')) {
        // A segment becomes a file name, which the file system limits to 255 bytes.
        if (segment.isEmpty() || segment == u"." || segment == u".." || segment.toUtf8().size() > 255)
            return false;
    }
    return true;
}

// Gives the caller only for a valid token. An expired and an invalid token get different 400
// answers, and any other status, such as no token, gets 403.
Caller requireSignedIn(BackendContext &context, const HttpRequest &request)
{
    const TokenResult token = context.readBearer(request);
    if (token.status == TokenStatus::expired)
        throw storageError(400, "InvalidJWT", "\"exp\" claim timestamp check failed");
    if (token.status == TokenStatus::invalid)
        throw storageError(400, "InvalidJWT", "invalid signature");
    if (token.status != TokenStatus::valid)
        throw storageError(403, "Unauthorized", "new row violates row-level security policy");
    return token.caller;
}

} // namespace

bool isKnownBucket(const QString &bucket)
{
    static const QStringList buckets = {"property-files", "tenant-files", "contract-files", publicBucket};
    return buckets.contains(bucket);
}

// Works in two passes: first on the text of the path, which must stay below its bucket's folder,
// then on the disk, where symbolic links are resolved. The file itself need not exist, so an
// upload can ask for its target too.
std::optional<QString> StorageService::filePath(const QString &bucket, const QString &objectPath) const
{
    if (!isKnownBucket(bucket) || !validObjectPath(objectPath))
        return std::nullopt;
    const QString root = QDir::cleanPath(m_context.storageFolder());
    const QString file = QDir::cleanPath(root + u'/' + bucket + u'/' + objectPath);
    if (!file.startsWith(root + u'/' + bucket + u'/'))
        return std::nullopt;
    // A symbolic link inside the folder must not lead out of it either.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    // A path that does not exist has no canonical form, so the nearest existing ancestor is
    // resolved instead. For b/x/y.png with only the folder b present, the climb goes from y.png
    // over x to b, and b is what gets compared with the root.
    QFileInfo existing(file);
    while (!existing.exists() && existing.absoluteFilePath() != root)
        existing = QFileInfo(existing.absolutePath());
    // The added slash keeps a sibling such as /data2 from passing as a folder inside /data.
    const QString canonical = existing.canonicalFilePath();
    if (canonical.isEmpty() || !(canonical == canonicalRoot || canonical.startsWith(canonicalRoot + u'/')))
        return std::nullopt;
    return file;
}

// The fixed prefixes are cut off one after the other. For
// "object/public/public-listing-media/a/b.jpg" that leaves the bucket "public-listing-media" and
// the object path "a/b.jpg", with publicRead set.
HttpResponse StorageService::handle(const HttpRequest &request, const QString &subPath)
{
    QString rest = subPath;
    if (!rest.startsWith(u"object/"))
        throw storageError(404, "not_found", "Route not found");
    rest = rest.mid(7);
    if (rest.startsWith(u"list/")) {
        const QString bucket = rest.mid(5);
        if (!isKnownBucket(bucket))
            throw storageError(404, "Bucket not found", "Bucket not found");
        if (request.method != u"POST")
            throw storageError(405, "method_not_allowed", "Method not allowed");
        return list(request, bucket, requireSignedIn(m_context, request));
    }
    bool publicRead = false;
    if (rest.startsWith(u"public/")) {
        publicRead = true;
        rest = rest.mid(7);
    } else if (rest.startsWith(u"authenticated/")) {
        rest = rest.mid(14);
    }
    const qsizetype slash = rest.indexOf(u'/');
    const QString bucket = slash < 0 ? rest : rest.left(slash);
    const QString objectPath = slash < 0 ? QString() : rest.mid(slash + 1);
    if (!isKnownBucket(bucket))
        throw storageError(404, "Bucket not found", "Bucket not found");
    // A DELETE that names only a bucket carries its paths in the body. Any other request without
    // an object path goes on with an empty one, which the next check refuses.
    if (slash < 0 && !publicRead && request.method == u"DELETE")
        return removeMany(request, bucket, requireSignedIn(m_context, request));
    // The operations below dereference filePath without testing it, so this check has to come
    // before them.
    if (!filePath(bucket, objectPath))
        throw storageError(400, "InvalidKey", QStringLiteral("Invalid key: %1").arg(objectPath));

    // Answered before any token is read, so a missing or expired token does not matter here.
    if (publicRead) {
        if ((request.method != u"GET" && request.method != u"HEAD") || bucket != QLatin1String(publicBucket))
            throw storageError(400, "not_found", "Bucket not found");
        return download(bucket, objectPath);
    }
    const Caller caller = requireSignedIn(m_context, request);
    if (request.method == u"GET" || request.method == u"HEAD")
        return download(bucket, objectPath);
    if (request.method == u"POST" || request.method == u"PUT")
        return upload(request, bucket, objectPath, caller);
    if (request.method == u"DELETE")
        return remove(bucket, objectPath, caller);
    throw storageError(405, "method_not_allowed", "Method not allowed");
}

// An object needs both its row and its file; when either is missing the answer is the same "not
// found". The file is read into memory whole.
HttpResponse StorageService::download(const QString &bucket, const QString &objectPath)
{
    const auto stored = m_context.store().object(bucket, objectPath);
    QFile file(*filePath(bucket, objectPath));
    if (!stored || !file.open(QIODevice::ReadOnly))
        throw storageError(400, "not_found", "Object not found");
    HttpResponse response;
    response.contentType = stored->contentType.toUtf8();
    response.body = file.readAll();
    return response;
}

// Checks existence and ownership before it touches the disk, then clears the way, puts the file in
// place and records the row last. A failed file write therefore leaves no new row without a file.
HttpResponse StorageService::upload(
    const HttpRequest &request, const QString &bucket, const QString &objectPath, const Caller &caller)
{
    const auto stored = m_context.store().object(bucket, objectPath);
    // PUT replaces an existing object by itself; POST does so only when the header is exactly
    // "true".
    const bool upsert = request.header("x-upsert") == "true" || request.method == u"PUT";
    if (stored && !upsert)
        throw storageError(400, "Duplicate", "The resource already exists");
    if (stored && stored->ownerId != caller.userId)
        throw storageError(403, "Unauthorized", "new row violates row-level security policy");
    const QString path = *filePath(bucket, objectPath);
    // The name, or a folder on its way, may already be taken the other way round: an object where
    // a folder is needed, or a folder of objects where the file goes. What holds no object (a
    // folder left empty, a file no object names) gives way.
    const QString bucketFolder = QDir::cleanPath(m_context.storageFolder()) + u'/' + bucket;
    // Climbs from the parent folder up to the bucket folder, which is not checked itself. For
    // a/b/c.png it looks at a/b and then at a; cutting off the bucket folder and its slash turns
    // each back into an object path for the lookup.
    for (QFileInfo folder(QFileInfo(path).absolutePath()); folder.absoluteFilePath() != bucketFolder;
         folder = QFileInfo(folder.absolutePath())) {
        if (!folder.exists() || folder.isDir())
            continue;
        if (m_context.store().object(bucket, folder.absoluteFilePath().mid(bucketFolder.size() + 1)))
            throw storageError(409, "Duplicate", "The resource already exists");
        QFile::remove(folder.absoluteFilePath());
    }
    if (QFileInfo(path).isDir()) {
        // The trailing slash limits the question to what lies inside the folder: "a/" does not
        // match an object "ab/x".
        if (m_context.store().hasObjectsBelow(bucket, objectPath + u'/'))
            throw storageError(409, "Duplicate", "The resource already exists");
        QDir(path).removeRecursively();
    }
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw storageError(500, "internal", "The object could not be written");
    // The body is written to a file of its own first and renamed over the object, so a reader never
    // sees half a file. A body that came off the network is already in such a file, inside the
    // storage folder; otherwise it is written beside the object under a short name, so a name of
    // the longest length still has room.
    const auto renameOver = [&](const QString &written) {
        return std::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) == 0;
    };
    if (!request.bodyFile.isEmpty()) {
        if (!renameOver(request.bodyFile))
            throw storageError(500, "internal", "The object could not be written");
    } else {
        QTemporaryFile file(QFileInfo(path).absolutePath() + QStringLiteral("/.upload-XXXXXX"));
        // The flush puts buffered bytes into the file before it takes the object's name. If any of
        // these steps fails, the temporary file removes itself on the way out.
        if (!file.open() || file.write(request.body) != request.body.size() || !file.flush()
            || !renameOver(file.fileName()))
            throw storageError(500, "internal", "The object could not be written");
        // After the rename the temporary name no longer exists, so there is nothing left to
        // remove.
        file.setAutoRemove(false);
    }
    QByteArray contentType = request.header("content-type");
    if (contentType.isEmpty())
        contentType = "application/octet-stream";
    m_context.store().putObject(
        bucket, objectPath, StoredObject {caller.userId, QString::fromUtf8(contentType)});
    return HttpResponse::json(200,
        Json {{"Key", toStd(bucket + u'/' + objectPath)},
            {"Id", toStd(QUuid::createUuid().toString(QUuid::WithoutBraces))}});
}

HttpResponse StorageService::list(const HttpRequest &request, const QString &bucket, const Caller &caller)
{
    // {"prefix": folder, "limit": n, "offset": n}: the entries directly inside the folder, files with
    // their id, sub-folders with a null id, as the hosted service lists them; only the caller's objects.
    const auto body = parseJson(request.body);
    if (!body || !body->is_object())
        throw storageError(400, "InvalidRequest", "body must be an object");
    // A member that is missing or of the wrong type counts as not given: the text is then empty
    // and the number takes its fallback.
    const auto textMember = [&](const char *key) {
        const auto found = body->find(key);
        return found != body->end() && found->is_string() ? fromStd(found->get<std::string>()) : QString();
    };
    const auto countMember = [&](const char *key, qint64 fallback) {
        const auto found = body->find(key);
        return found != body->end() && found->is_number_integer() ? found->get<qint64>() : fallback;
    };
    QString folder = textMember("prefix");
    // filePath refuses empty segments, so trailing slashes go first: "a/b//" becomes "a/b", and
    // "/" becomes empty, which lists the top of the bucket.
    while (folder.endsWith(u'/'))
        folder.chop(1);
    if (!folder.isEmpty() && !filePath(bucket, folder))
        throw storageError(400, "InvalidKey", QStringLiteral("Invalid key: %1").arg(folder));
    // Without a limit 100 entries are returned; 5000 is cut to 1000, and -1 becomes 0, which gives
    // an empty list.
    const qint64 limit = std::clamp<qint64>(countMember("limit", 100), 0, 1000);
    const qint64 offset = std::max<qint64>(0, countMember("offset", 0));
    const QString prefix = folder.isEmpty() ? QString() : folder + u'/';
    QStringList names;
    std::vector<bool> isFile;
    // Folds object paths into direct entries. With the prefix "a/", the paths a/x.png, a/b/1.png
    // and a/b/2.png give the names x.png and b, with isFile true and false. The two lists must
    // grow together, as they share an index.
    for (const QString &path : m_context.store().objectPaths(bucket, prefix, caller.userId)) {
        const QString below = path.mid(prefix.size());
        const qsizetype slash = below.indexOf(u'/');
        const QString name = slash < 0 ? below : below.left(slash);
        if (names.contains(name))
            continue;
        names << name;
        isFile.push_back(slash < 0);
    }
    Json entries = Json::array();
    // Offset and limit count folded entries, not objects: in the example above, offset 1 and limit
    // 1 return just the folder b, however many objects it holds.
    for (qsizetype i = offset; i < names.size() && qint64(entries.size()) < limit; ++i) {
        const QString &name = names[i];
        const auto stored
            = isFile[size_t(i)] ? m_context.store().object(bucket, prefix + name) : std::nullopt;
        entries.push_back(Json {{"name", toStd(name)},
            {"id", stored ? Json(toStd(QUuid::createUuid().toString(QUuid::WithoutBraces))) : Json(nullptr)},
            {"metadata", stored ? Json {{"mimetype", toStd(stored->contentType)}} : Json(nullptr)}});
    }
    return HttpResponse::json(200, entries);
}

HttpResponse StorageService::removeMany(
    const HttpRequest &request, const QString &bucket, const Caller &caller)
{
    const auto body = parseJson(request.body);
    const Json *prefixes
        = body && body->is_object() && body->contains("prefixes") ? &(*body)["prefixes"] : nullptr;
    if (!prefixes || !prefixes->is_array())
        throw storageError(400, "InvalidRequest", "body must have required property 'prefixes'");
    // Every path is checked before the first deletion, so one bad key refuses the whole request
    // and nothing is removed.
    QStringList paths;
    for (const Json &prefix : *prefixes) {
        if (!prefix.is_string())
            throw storageError(400, "InvalidRequest", "body/prefixes must be an array of strings");
        const QString path = fromStd(prefix.get<std::string>());
        if (!filePath(bucket, path))
            throw storageError(400, "InvalidKey", QStringLiteral("Invalid key: %1").arg(path));
        paths << path;
    }
    // As the hosted service does: objects that are missing or not the caller's are left out, not refused.
    Json removed = Json::array();
    core::Transaction transaction(m_context.store().database());
    // A path named twice is reported once, since its row is already gone the second time.
    for (const QString &path : paths) {
        const auto stored = m_context.store().object(bucket, path);
        if (!stored || stored->ownerId != caller.userId)
            continue;
        m_context.store().deleteObject(bucket, path);
        removed.push_back(
            Json {{"name", toStd(path)}, {"bucket_id", toStd(bucket)}, {"owner", toStd(stored->ownerId)},
                {"metadata", Json {{"mimetype", toStd(stored->contentType)}}}});
    }
    transaction.commit();
    // Files go only after the commit, so an exception while the rows are being deleted leaves
    // every file in place. The list of removed objects says which files to delete.
    for (const Json &object : removed)
        removeFile(bucket, fromStd(object["name"].get<std::string>()));
    return HttpResponse::json(200, removed);
}

// Unlike removeMany, a missing object or one of another owner is answered with an error.
HttpResponse StorageService::remove(const QString &bucket, const QString &objectPath, const Caller &caller)
{
    const auto stored = m_context.store().object(bucket, objectPath);
    if (!stored)
        throw storageError(400, "not_found", "Object not found");
    if (stored->ownerId != caller.userId)
        throw storageError(403, "Unauthorized", "new row violates row-level security policy");
    // The file goes before the row. Should deleting the row throw, the owner can repeat the
    // request, because removing a file that is already gone is not treated as an error.
    removeFile(bucket, objectPath);
    m_context.store().deleteObject(bucket, objectPath);
    return HttpResponse::json(200, Json {{"message", "Successfully deleted"}});
}

// The path must have passed filePath before, as the result is dereferenced untested.
void StorageService::removeFile(const QString &bucket, const QString &objectPath)
{
    const QString bucketFolder = QDir::cleanPath(m_context.storageFolder()) + u'/' + bucket;
    const QString path = *filePath(bucket, objectPath);
    QFile::remove(path);
    // Folders exist only for the objects inside them.
    QDir dir;
    // Climbs while the folder's path is longer than the bucket folder's, so the bucket folder
    // itself stays. rmdir fails on a folder that still holds something, which ends the climb:
    // after a/b/c.png goes, a/b is removed, but a stays if it also holds a/d.png.
    for (QString folder = QFileInfo(path).absolutePath(); folder.size() > bucketFolder.size();
         folder = QFileInfo(folder).absolutePath()) {
        if (!dir.rmdir(folder))
            break;
    }
}

} // namespace backend
