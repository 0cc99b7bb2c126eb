#include "document_store.h"

#include <QDateTime>

#include <sqlite3.h>

namespace backend {

DocumentStore::DocumentStore(const QString &path) : m_db(Database::open(path))
{
    m_db.setBusyTimeout(std::chrono::milliseconds(2000));
    (void)m_db.enableWal();
    m_db.exec("CREATE TABLE IF NOT EXISTS rows (tbl TEXT NOT NULL, key TEXT NOT NULL, doc TEXT NOT NULL, "
              "PRIMARY KEY (tbl, key))");
    m_db.exec("CREATE TABLE IF NOT EXISTS auth_users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
              "password_hash TEXT NOT NULL, user_metadata TEXT NOT NULL, created_at TEXT NOT NULL, "
              "confirmed_at TEXT)");
    m_db.exec("CREATE TABLE IF NOT EXISTS auth_sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL)");
    m_db.exec(
        "CREATE TABLE IF NOT EXISTS auth_refresh_tokens (token TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
        "session_id TEXT NOT NULL, used INTEGER NOT NULL DEFAULT 0)");
    m_db.exec("CREATE TABLE IF NOT EXISTS storage_objects (bucket TEXT NOT NULL, path TEXT NOT NULL, "
              "owner_id TEXT NOT NULL, content_type TEXT NOT NULL, PRIMARY KEY (bucket, path))");
}

bool DocumentStore::cacheMayFill()
{
    if (sqlite3_get_autocommit(m_db.handle()) && m_uncommittedWrites) {
        // The writes were committed or rolled back; either way the cache may be stale.
        m_rowCache.clear();
        m_uncommittedWrites = false;
    }
    return !m_uncommittedWrites;
}

std::vector<Json> DocumentStore::rows(const QString &table)
{
    const bool mayFill = cacheMayFill();
    if (const auto cached = m_rowCache.find(table); cached != m_rowCache.end())
        return cached->second;
    Statement statement = m_db.prepare("SELECT doc FROM rows WHERE tbl = ?1 ORDER BY rowid");
    statement.bind(1, table);
    std::vector<Json> result;
    while (statement.step())
        result.push_back(Json::parse(statement.columnText(0).toStdString()));
    if (mayFill)
        m_rowCache[table] = result;
    return result;
}

std::optional<Json> DocumentStore::row(const QString &table, const QString &key)
{
    Statement statement = m_db.prepare("SELECT doc FROM rows WHERE tbl = ?1 AND key = ?2");
    statement.bind(1, table).bind(2, key);
    if (!statement.step())
        return std::nullopt;
    return Json::parse(statement.columnText(0).toStdString());
}

void DocumentStore::putRow(const QString &table, const QString &key, const Json &doc)
{
    // An update keeps the row's place (rowid), so unordered reads stay in insertion order.
    Statement statement = m_db.prepare("INSERT INTO rows (tbl, key, doc) VALUES (?1, ?2, ?3) "
                                       "ON CONFLICT (tbl, key) DO UPDATE SET doc = excluded.doc");
    statement.bind(1, table).bind(2, key).bind(3, fromStd(doc.dump()));
    statement.exec();
    noteWrite(table);
}

void DocumentStore::deleteRow(const QString &table, const QString &key)
{
    Statement statement = m_db.prepare("DELETE FROM rows WHERE tbl = ?1 AND key = ?2");
    statement.bind(1, table).bind(2, key);
    statement.exec();
    noteWrite(table);
}

void DocumentStore::noteWrite(const QString &table)
{
    m_rowCache.erase(table);
    if (!sqlite3_get_autocommit(m_db.handle()))
        m_uncommittedWrites = true;
}

namespace {
AuthUser readUser(Statement &statement)
{
    AuthUser user;
    user.id = statement.columnText(0);
    user.email = statement.columnText(1);
    user.passwordHash = statement.columnText(2);
    user.userMetadata = Json::parse(statement.columnText(3).toStdString());
    user.createdAt = statement.columnText(4);
    user.confirmedAt = statement.columnText(5);
    return user;
}
} // namespace

std::optional<AuthUser> DocumentStore::userByEmail(const QString &email)
{
    Statement statement
        = m_db.prepare("SELECT id, email, password_hash, user_metadata, created_at, confirmed_at "
                       "FROM auth_users WHERE email = ?1");
    statement.bind(1, email.toLower());
    if (!statement.step())
        return std::nullopt;
    return readUser(statement);
}

std::optional<AuthUser> DocumentStore::userById(const QString &id)
{
    Statement statement
        = m_db.prepare("SELECT id, email, password_hash, user_metadata, created_at, confirmed_at "
                       "FROM auth_users WHERE id = ?1");
    statement.bind(1, id);
    if (!statement.step())
        return std::nullopt;
    return readUser(statement);
}

void DocumentStore::insertUser(const AuthUser &user)
{
    Statement statement
        = m_db.prepare("INSERT INTO auth_users (id, email, password_hash, user_metadata, created_at, "
                       "confirmed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    statement.bind(1, user.id).bind(2, user.email.toLower()).bind(3, user.passwordHash);
    statement.bind(4, fromStd(user.userMetadata.dump())).bind(5, user.createdAt);
    if (user.confirmedAt.isEmpty())
        statement.bind(6, nullptr);
    else
        statement.bind(6, user.confirmedAt);
    statement.exec();
}

void DocumentStore::addRefreshToken(const QString &token, const QString &userId, const QString &sessionId)
{
    Statement session = m_db.prepare("INSERT OR IGNORE INTO auth_sessions (id, user_id) VALUES (?1, ?2)");
    session.bind(1, sessionId).bind(2, userId);
    session.exec();
    Statement statement
        = m_db.prepare("INSERT INTO auth_refresh_tokens (token, user_id, session_id) VALUES (?1, ?2, ?3)");
    statement.bind(1, token).bind(2, userId).bind(3, sessionId);
    statement.exec();
}

std::optional<DocumentStore::RefreshUse> DocumentStore::useRefreshToken(const QString &token)
{
    Statement find
        = m_db.prepare("SELECT user_id, session_id, used FROM auth_refresh_tokens WHERE token = ?1");
    find.bind(1, token);
    if (!find.step())
        return std::nullopt;
    RefreshUse use {find.columnText(0), find.columnText(1), find.columnInt64(2) != 0};
    if (!use.alreadyUsed) {
        Statement mark = m_db.prepare("UPDATE auth_refresh_tokens SET used = 1 WHERE token = ?1");
        mark.bind(1, token);
        mark.exec();
    }
    return use;
}

void DocumentStore::endSession(const QString &sessionId)
{
    Statement tokens = m_db.prepare("DELETE FROM auth_refresh_tokens WHERE session_id = ?1");
    tokens.bind(1, sessionId);
    tokens.exec();
    Statement session = m_db.prepare("DELETE FROM auth_sessions WHERE id = ?1");
    session.bind(1, sessionId);
    session.exec();
}

bool DocumentStore::sessionExists(const QString &sessionId)
{
    Statement statement = m_db.prepare("SELECT 1 FROM auth_sessions WHERE id = ?1");
    statement.bind(1, sessionId);
    return statement.step();
}

std::optional<StoredObject> DocumentStore::object(const QString &bucket, const QString &path)
{
    Statement statement
        = m_db.prepare("SELECT owner_id, content_type FROM storage_objects WHERE bucket = ?1 AND path = ?2");
    statement.bind(1, bucket).bind(2, path);
    if (!statement.step())
        return std::nullopt;
    return StoredObject {statement.columnText(0), statement.columnText(1)};
}

void DocumentStore::putObject(const QString &bucket, const QString &path, const StoredObject &object)
{
    Statement statement
        = m_db.prepare("INSERT OR REPLACE INTO storage_objects (bucket, path, owner_id, content_type) "
                       "VALUES (?1, ?2, ?3, ?4)");
    statement.bind(1, bucket).bind(2, path).bind(3, object.ownerId).bind(4, object.contentType);
    statement.exec();
}

void DocumentStore::deleteObject(const QString &bucket, const QString &path)
{
    Statement statement = m_db.prepare("DELETE FROM storage_objects WHERE bucket = ?1 AND path = ?2");
    statement.bind(1, bucket).bind(2, path);
    statement.exec();
}

} // namespace backend
