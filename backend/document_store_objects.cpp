// The document store's stored objects: their owners and content types by bucket and path.
#include "document_store.h"

namespace backend {

// The two columns fill StoredObject by position, owner first, so the SELECT and the braces below
// must keep the same order.
std::optional<StoredObject> DocumentStore::object(const QString &bucket, const QString &path)
{
    core::Statement statement
        = m_db.prepare("SELECT owner_id, content_type FROM storage_objects WHERE bucket = ?1 AND path = ?2");
    statement.bind(1, bucket).bind(2, path);
    if (!statement.step())
        return std::nullopt;
    return StoredObject {statement.columnText(0), statement.columnText(1)};
}

// REPLACE drops a conflicting old row and inserts a new one, so owner and content type both come
// from `object` and nothing of the earlier entry is kept.
void DocumentStore::putObject(const QString &bucket, const QString &path, const StoredObject &object)
{
    core::Statement statement
        = m_db.prepare("INSERT OR REPLACE INTO storage_objects (bucket, path, owner_id, content_type) "
                       "VALUES (?1, ?2, ?3, ?4)");
    statement.bind(1, bucket).bind(2, path).bind(3, object.ownerId).bind(4, object.contentType);
    statement.exec();
}

// Deleting an entry that is not there matches no row and is no error.
void DocumentStore::deleteObject(const QString &bucket, const QString &path)
{
    core::Statement statement = m_db.prepare("DELETE FROM storage_objects WHERE bucket = ?1 AND path = ?2");
    statement.bind(1, bucket).bind(2, path);
    statement.exec();
}

// The prefix is compared as plain text with substr, so % and _ in it are ordinary characters,
// which LIKE would treat as wildcards. The prefix "a/" finds "a/b.png" but not "ab.png"; "a" finds
// both.
std::vector<QString> DocumentStore::objectPaths(
    const QString &bucket, const QString &prefix, const QString &ownerId)
{
    core::Statement statement
        = m_db.prepare("SELECT path FROM storage_objects WHERE bucket = ?1 AND owner_id = ?3 "
                       "AND substr(path, 1, length(?2)) = ?2 ORDER BY path");
    statement.bind(1, bucket).bind(2, prefix).bind(3, ownerId);
    std::vector<QString> paths;
    while (statement.step())
        paths.push_back(statement.columnText(0));
    return paths;
}

// Counts objects of every owner, unlike objectPaths, and stops at the first. A path equal to the
// prefix counts as well, so to ask only about a folder's contents the prefix must end in its
// slash.
bool DocumentStore::hasObjectsBelow(const QString &bucket, const QString &prefix)
{
    core::Statement statement = m_db.prepare(
        "SELECT 1 FROM storage_objects WHERE bucket = ?1 AND substr(path, 1, length(?2)) = ?2 LIMIT 1");
    statement.bind(1, bucket).bind(2, prefix);
    return statement.step();
}

} // namespace backend
