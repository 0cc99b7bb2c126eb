// The document store's file: opening it, its schema and the upgrades of earlier files, and its statements.
#include "document_store.h"
#include "document_store_detail.h"

#include "core/sqlite_error.h"
#include "core/transaction.h"

#include <sqlite3.h>

#include <bit>
#include <cstdint>

namespace backend {

namespace {

// A value's place in sortRows' order as bytes that compare (memcmp, shorter first) as it does:
// booleans, then numbers, then texts (by UTF-16 code units), then objects and arrays (by their JSON
// text); a null, or an absent member, is the greatest.
std::string sortKey(const Json &value)
{
    std::string key;
    if (value.is_boolean()) {
        key = {'\x01', value.get<bool>() ? '\x01' : '\x00'};
    } else if (value.is_number()) {
        // The double's bits, made to compare as unsigned bytes in the number's order; -0 is 0.
        const double number = value.get<double>() == 0 ? 0.0 : value.get<double>();
        auto bits = std::bit_cast<std::uint64_t>(number);
        bits = bits >> 63 ? ~bits : bits | (std::uint64_t(1) << 63);
        key.push_back('\x02');
        for (int shift = 56; shift >= 0; shift -= 8)
            key.push_back(char(bits >> shift));
    } else if (value.is_string()) {
        const QString text = fromStd(value.get<std::string>());
        key.reserve(std::size_t(text.size()) * 2 + 1);
        key.push_back('\x03');
        for (const QChar c : text) {
            key.push_back(char(c.unicode() >> 8));
            key.push_back(char(c.unicode() & 0xff));
        }
    } else if (value.is_null()) {
        key = "\xff";
    } else {
        key = '\x04' + value.dump();
    }
    return key;
}

// tavenor_sort_key(member JSON text or NULL): the member's sortKey.
void sortKeyFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    std::string key = "\xff";
    if (sqlite3_value_type(arguments[0]) != SQLITE_NULL) {
        const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(arguments[0]));
        const Json value = Json::parse(text, text + sqlite3_value_bytes(arguments[0]), nullptr, false);
        if (!value.is_discarded())
            key = sortKey(value);
    }
    sqlite3_result_blob64(context, key.data(), key.size(), SQLITE_TRANSIENT);
}

void registerSortKey(core::Database &db)
{
    const int rc = sqlite3_create_function_v2(db.handle(), "tavenor_sort_key", 1,
        SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr, sortKeyFunction, nullptr, nullptr,
        nullptr);
    if (rc != SQLITE_OK)
        throw core::SqliteError::fromConnection(db.handle(), rc);
}

} // namespace

DocumentStore::DocumentStore(const QString &path, Role role)
    : m_db(core::Database::open(
        path, role == Role::writer ? core::Database::OpenMode::create : core::Database::OpenMode::readWrite))
{
    m_db.setBusyTimeout(std::chrono::milliseconds(2000));
    // Every connection to the file: the index of names calls it on every write and read.
    registerSortKey(m_db);
    if (role == Role::reader) {
        m_db.exec("PRAGMA query_only = 1");
        m_db.exec("PRAGMA cache_size = -16384");
        return;
    }
    (void)m_db.enableWal();
    // Every user's rows live in this one file: a page cache that holds the indexes and the rows in use,
    // so that lookups by key do not go back to the file more often as the tables grow (64 MB at most).
    m_db.exec("PRAGMA cache_size = -65536");
    // Each write request commits on its own, and a client's batches of rows write the same pages again
    // and again. Checkpointed every thousand pages (SQLite's default), the WAL's pages were copied
    // into the file over and over, each copy waiting for the disk; every 16,384 pages (64 MB of WAL)
    // a page rewritten by many commits is copied once. Every commit is still synced.
    m_db.exec("PRAGMA wal_autocheckpoint = 16384");
    m_db.exec("CREATE TABLE IF NOT EXISTS rows (tbl TEXT NOT NULL, key TEXT NOT NULL, doc TEXT NOT NULL, "
              "PRIMARY KEY (tbl, key))");
    addLookupColumns();
    m_db.exec("CREATE INDEX IF NOT EXISTS rows_by_owner ON rows (tbl, owner)");
    m_db.exec("CREATE INDEX IF NOT EXISTS rows_by_member ON rows (tbl, member, property_id)");
    m_db.exec("CREATE INDEX IF NOT EXISTS rows_by_property ON rows (tbl, property_id)");
    m_db.exec("CREATE INDEX IF NOT EXISTS rows_by_link ON rows (tbl, link)");
    m_db.exec("CREATE INDEX IF NOT EXISTS rows_by_update ON rows (tbl, updated_at)");
    // An owner's properties by name in sortRows' order: a page of the list ordered by name reads only
    // its own rows.
    m_db.exec(
        QStringLiteral("CREATE INDEX IF NOT EXISTS rows_by_owner_property_name ON rows (tbl, owner, %1)")
            .arg(sortKeySql(QStringLiteral("property_name"), QString())));
    m_db.exec(authUsersTable("auth_users"));
    upgradeAuthUsers();
    m_db.exec("CREATE TABLE IF NOT EXISTS auth_sessions (id TEXT PRIMARY KEY, user_id TEXT NOT NULL)");
    m_db.exec(
        "CREATE TABLE IF NOT EXISTS auth_refresh_tokens (token TEXT PRIMARY KEY, user_id TEXT NOT NULL, "
        "session_id TEXT NOT NULL, used INTEGER NOT NULL DEFAULT 0, parent TEXT)");
    // Files of earlier versions: their tokens have no known parent.
    if (!m_db.columnNames("auth_refresh_tokens").contains("parent"))
        m_db.exec("ALTER TABLE auth_refresh_tokens ADD COLUMN parent TEXT");
    m_db.exec("CREATE INDEX IF NOT EXISTS auth_refresh_tokens_by_parent ON auth_refresh_tokens (parent)");
    m_db.exec("CREATE TABLE IF NOT EXISTS storage_objects (bucket TEXT NOT NULL, path TEXT NOT NULL, "
              "owner_id TEXT NOT NULL, content_type TEXT NOT NULL, PRIMARY KEY (bucket, path))");
}

QString DocumentStore::authUsersTable(const char *name)
{
    // A guest's account has no e-mail: NULL, which UNIQUE lets any number of rows hold.
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS %1 (id TEXT PRIMARY KEY, email TEXT UNIQUE, "
        "password_hash TEXT NOT NULL, user_metadata TEXT NOT NULL, created_at TEXT NOT NULL, "
        "confirmed_at TEXT, is_anonymous INTEGER NOT NULL DEFAULT 0)")
        .arg(QLatin1String(name));
}

void DocumentStore::upgradeAuthUsers()
{
    if (m_db.columnNames("auth_users").contains("is_anonymous"))
        return;
    // A file of an earlier version: its e-mail column is NOT NULL, which SQLite cannot change in
    // place, so the table is copied into the new form.
    core::Transaction transaction(m_db);
    m_db.exec(authUsersTable("auth_users_upgraded"));
    m_db.exec("INSERT INTO auth_users_upgraded (id, email, password_hash, user_metadata, created_at, "
              "confirmed_at) SELECT id, email, password_hash, user_metadata, created_at, confirmed_at "
              "FROM auth_users");
    m_db.exec("DROP TABLE auth_users");
    m_db.exec("ALTER TABLE auth_users_upgraded RENAME TO auth_users");
    transaction.commit();
}

void DocumentStore::addLookupColumns()
{
    if (m_db.columnNames("rows").contains("owner"))
        return;
    // A file of an earlier version: add the columns and fill them from the stored documents.
    core::Transaction transaction(m_db);
    for (const char *column : {"owner", "member", "property_id", "link", "updated_at"})
        m_db.exec(QStringLiteral("ALTER TABLE rows ADD COLUMN %1 TEXT").arg(QLatin1String(column)));
    core::Statement read = m_db.prepare("SELECT rowid, tbl, doc FROM rows");
    core::Statement write
        = m_db.prepare("UPDATE rows SET owner = ?2, member = ?3, property_id = ?4, link = ?5, "
                       "updated_at = ?6 WHERE rowid = ?1");
    while (read.step()) {
        const TableInfo *table = findTable(read.columnText(1));
        if (!table)
            continue;
        const Json doc = Json::parse(read.columnText(2).toStdString(), nullptr, false);
        if (!doc.is_object())
            continue;
        const LookupValues values = lookupValues(*table, doc);
        write.bindAll(read.columnInt64(0), orNull(cellText(doc, table->ownerColumn)), orNull(values.member),
            orNull(values.propertyId), orNull(values.link), orNull(values.updatedAt));
        write.exec();
        write.reset();
    }
    // A grant is taken as given by the property's present owner.
    m_db.exec("UPDATE rows SET owner = (SELECT p.owner FROM rows p WHERE p.tbl = 'properties' AND p.key = "
              "rows.property_id) WHERE tbl = 'user_property_access'");
    transaction.commit();
}

core::Statement &DocumentStore::statement(const QString &sql)
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        // The texts come from our own code, but filter combinations vary: keep the cache bounded.
        if (m_statements.size() > 200)
            m_statements.clear();
        found = m_statements.emplace(sql, m_db.prepare(sql)).first;
    }
    found->second.reset();
    found->second.clearBindings();
    return found->second;
}

} // namespace backend
