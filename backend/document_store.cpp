#include "document_store.h"

#include "core/sqlite_error.h"
#include "core/transaction.h"

#include <QDateTime>

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace backend {

namespace {

constexpr char grantsTable[] = "user_property_access";

// The lookup values of a row besides its key and owner.
struct LookupValues {
    QString member;
    QString propertyId;
    QString link;
    QString updatedAt;
};

LookupValues lookupValues(const TableInfo &table, const Json &doc)
{
    LookupValues values;
    if (table.access == TableAccess::grants)
        values.member = cellText(doc, "user_id");
    else if (table.access == TableAccess::account)
        values.member = cellText(doc, "created_by");
    if (table.hasColumn("property_id"))
        values.propertyId = cellText(doc, "property_id");
    for (const ForeignKey &key : table.foreignKeys) {
        if (key.column != u"property_id") {
            values.link = cellText(doc, key.column);
            break;
        }
    }
    values.updatedAt = cellText(doc, "updated_at");
    return values;
}

// Text, or NULL for a null string, so empty and absent values stay apart.
std::optional<QString> orNull(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional(text);
}

// A guest's account has no address: NULL, not an empty text that UNIQUE would allow only once.
std::optional<QString> storedEmail(const QString &email)
{
    return email.isEmpty() ? std::nullopt : std::optional(email.toLower());
}

constexpr std::size_t notJson = std::string_view::npos;

bool isJsonBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipJsonBlanks(std::string_view text, std::size_t at)
{
    while (at < text.size() && isJsonBlank(text[at]))
        ++at;
    return at;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Per byte of the eight, its high bit set when it is a quote, a backslash or a control character;
// the lowest bit set is that of the first such byte (a borrow runs only upwards from one).
std::uint64_t lookMask(std::uint64_t word)
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const auto hasZeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    // A byte below 0x20 (ASCII only: bytes from 0x80 up have their high bit set and are passed over).
    const std::uint64_t control = (word - ones * 0x20) & ~word & highs;
    return hasZeroByte(word ^ (ones * '"')) | hasZeroByte(word ^ (ones * '\\')) | control;
}

// Past the closing quote of the JSON string whose opening quote is at `at`; notJson when it is none.
std::size_t jsonStringEnd(std::string_view text, std::size_t at)
{
    std::size_t i = at + 1;
    while (i < text.size()) {
        // Runs of plain bytes are passed over eight at a time, up to the first byte to look at.
        if (i + 8 <= text.size()) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, sizeof word);
            const std::uint64_t mask = lookMask(word);
            if (mask == 0) {
                i += 8;
                continue;
            }
            i += std::size_t(std::countr_zero(mask) / 8);
        }
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"')
            return i + 1;
        if (c < 0x20)
            return notJson;
        if (c != '\\') {
            ++i;
            continue;
        }
        if (++i >= text.size())
            return notJson;
        if (text[i] == 'u') {
            if (i + 4 >= text.size() || !std::all_of(text.begin() + i + 1, text.begin() + i + 5, isHexDigit))
                return notJson;
            i += 4;
        } else if (!std::string_view("\"\\/bfnrt").contains(text[i])) {
            return notJson;
        }
        ++i;
    }
    return notJson;
}

bool isJsonNumber(std::string_view text)
{
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i > start;
    };
    if (i < text.size() && text[i] == '-')
        ++i;
    if (i < text.size() && text[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == text.size();
}

// Past the JSON value that starts at `at`; notJson when it is none. An object or an array is only
// delimited here (`container` tells), not checked inside.
std::size_t jsonValueEnd(std::string_view text, std::size_t at, bool &container)
{
    container = false;
    if (at >= text.size())
        return notJson;
    if (text[at] == '"')
        return jsonStringEnd(text, at);
    if (text[at] == '{' || text[at] == '[') {
        container = true;
        int depth = 0;
        for (std::size_t i = at; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                i = jsonStringEnd(text, i);
                if (i == notJson)
                    return notJson;
                --i;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        return notJson;
    }
    std::size_t end = at;
    while (end < text.size() && !isJsonBlank(text[end]) && text[end] != ',' && text[end] != '}'
        && text[end] != ']')
        ++end;
    const std::string_view token = text.substr(at, end - at);
    return token == "true" || token == "false" || token == "null" || isJsonNumber(token) ? end : notJson;
}

// The start and size in `doc` of each named top-level member's value (size 0 when absent). False when
// the text is not one JSON object, names a member with escapes in its name, or has a named member
// twice.
bool cutMembers(
    std::string_view doc, const std::vector<std::string> &names, std::pair<std::size_t, std::size_t> *spans)
{
    std::size_t i = skipJsonBlanks(doc, 0);
    if (i >= doc.size() || doc[i] != '{')
        return false;
    i = skipJsonBlanks(doc, i + 1);
    if (i < doc.size() && doc[i] == '}')
        return skipJsonBlanks(doc, i + 1) == doc.size();
    while (i < doc.size() && doc[i] == '"') {
        const std::size_t nameEnd = jsonStringEnd(doc, i);
        if (nameEnd == notJson)
            return false;
        const std::string_view name = doc.substr(i + 1, nameEnd - i - 2);
        i = skipJsonBlanks(doc, nameEnd);
        if (i >= doc.size() || doc[i] != ':')
            return false;
        const std::size_t start = skipJsonBlanks(doc, i + 1);
        bool container = false;
        const std::size_t end = jsonValueEnd(doc, start, container);
        if (end == notJson)
            return false;
        if (name.contains('\\'))
            return false;
        for (std::size_t n = 0; n < names.size(); ++n) {
            if (names[n] != name)
                continue;
            if (spans[n].second != 0)
                return false;
            const std::string_view value = doc.substr(start, end - start);
            if (container && !Json::accept(value.begin(), value.end()))
                return false;
            spans[n] = {start, end - start};
        }
        i = skipJsonBlanks(doc, end);
        if (i < doc.size() && doc[i] == ',') {
            i = skipJsonBlanks(doc, i + 1);
            continue;
        }
        if (i < doc.size() && doc[i] == '}')
            return skipJsonBlanks(doc, i + 1) == doc.size();
        return false;
    }
    return false;
}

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

// The sort key of a plain column of the documents (alias `r`), as the index of names spells it. A
// text that is not JSON (put in by hand) has only nulls.
QString sortKeySql(const QString &column, const QString &alias = QStringLiteral("r."))
{
    return QStringLiteral("tavenor_sort_key(CASE WHEN json_valid(%1doc) THEN %1doc -> '$.%2' END)")
        .arg(alias, column);
}

} // namespace

const char *lookupColumn(const TableInfo &table, const QString &column)
{
    if (column == table.key)
        return "key";
    if (column == table.ownerColumn && table.access != TableAccess::grants)
        return "owner";
    if ((table.access == TableAccess::grants && column == u"user_id")
        || (table.access == TableAccess::account && column == u"created_by"))
        return "member";
    if (column == u"property_id")
        return "property_id";
    if (column == u"updated_at")
        return "updated_at";
    for (const ForeignKey &key : table.foreignKeys) {
        if (key.column != u"property_id")
            return key.column == column ? "link" : nullptr;
    }
    return nullptr;
}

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

std::optional<QString> DocumentStore::singleText(const QString &sql, const std::vector<QString> &values)
{
    core::Statement &query = statement(sql);
    for (std::size_t i = 0; i < values.size(); ++i)
        query.bind(int(i) + 1, values[i]);
    std::optional<QString> result;
    if (query.step())
        result = query.columnOptionalText(0);
    query.reset();
    return result;
}

core::Statement &DocumentStore::rowQuery(const QString &selected, const std::vector<QString> &selectedValues,
    const TableInfo &table, const std::vector<RowCondition> &conditions, std::optional<qint64> limit,
    qint64 offset, bool ordered, const QString &order)
{
    // Joined by appending: this text is built for every request.
    QString sql = QStringLiteral("SELECT ") + selected + QStringLiteral(" FROM rows r WHERE r.tbl = ?");
    for (const RowCondition &condition : conditions)
        sql += QStringLiteral(" AND (") + condition.sql + QLatin1Char(')');
    if (!order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + order + QStringLiteral(", r.rowid");
    else if (ordered || limit || offset > 0)
        sql += QStringLiteral(" ORDER BY r.rowid");
    if (limit || offset > 0)
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
    core::Statement &query = statement(sql);
    int index = 0;
    for (const QString &value : selectedValues)
        query.bind(++index, value);
    query.bind(++index, table.name);
    for (const RowCondition &condition : conditions) {
        for (const QString &value : condition.values)
            query.bind(++index, value);
    }
    if (limit || offset > 0) {
        query.bind(++index, limit.value_or(-1));
        query.bind(++index, offset);
    }
    return query;
}

std::vector<Json> DocumentStore::findRows(const TableInfo &table, const std::vector<RowCondition> &conditions,
    std::optional<qint64> limit, qint64 offset)
{
    core::Statement &query = rowQuery(QStringLiteral("r.doc"), {}, table, conditions, limit, offset);
    std::vector<Json> result;
    while (query.step()) {
        // The stored UTF-8 text as it is, without a round trip through UTF-16.
        const QByteArray doc = query.columnBlob(0);
        result.push_back(Json::parse(doc.begin(), doc.end()));
    }
    query.reset();
    return result;
}

std::vector<Json> DocumentStore::findRowColumns(const TableInfo &table,
    const std::vector<RowCondition> &conditions, const QStringList &columns, std::optional<qint64> limit,
    qint64 offset)
{
    // Each column's JSON text is taken out by SQLite, so the documents are not parsed here whole.
    QStringList selected;
    std::vector<QString> paths;
    std::vector<std::string> keys;
    for (const QString &column : columns) {
        selected.append(QStringLiteral("r.doc -> ?"));
        paths.push_back(QStringLiteral("$.\"%1\"").arg(column));
        keys.push_back(toStd(column));
    }
    core::Statement &query
        = rowQuery(selected.join(QStringLiteral(", ")), paths, table, conditions, limit, offset);
    std::vector<Json> result;
    while (query.step()) {
        Json row = Json::object();
        for (int i = 0; i < int(keys.size()); ++i) {
            if (query.isNull(i))
                continue;
            const QByteArray value = query.columnBlob(i);
            row[keys[std::size_t(i)]] = Json::parse(value.begin(), value.end());
        }
        result.push_back(std::move(row));
    }
    query.reset();
    return result;
}

void DocumentStore::scanOrdered(const TableInfo &table, const std::vector<RowCondition> &conditions,
    const std::vector<RowOrder> &order, const QStringList &columns, std::optional<qint64> limit,
    qint64 offset, const std::function<bool(Json &&)> &take)
{
    // A null's key is the greatest, so ascending puts nulls last and descending first, as the order
    // does by default; only the other placement needs a term of its own (and no index serves it).
    QStringList terms;
    for (const RowOrder &term : order) {
        const QString key = sortKeySql(term.column);
        const char *direction = term.descending ? " DESC" : "";
        if (term.nullsFirst != term.descending)
            terms.append(
                QStringLiteral("(%1 = x'ff')%2").arg(key, QLatin1String(term.nullsFirst ? " DESC" : "")));
        terms.append(key + QLatin1String(direction));
    }
    QStringList selected;
    std::vector<QString> paths;
    std::vector<std::string> keys;
    if (columns.isEmpty()) {
        selected.append(QStringLiteral("r.doc"));
    } else {
        for (const QString &column : columns) {
            selected.append(QStringLiteral("r.doc -> ?"));
            paths.push_back(QStringLiteral("$.\"%1\"").arg(column));
            keys.push_back(toStd(column));
        }
    }
    core::Statement &query = rowQuery(selected.join(QStringLiteral(", ")), paths, table, conditions, limit,
        offset, true, terms.join(QStringLiteral(", ")));
    while (query.step()) {
        Json row;
        if (columns.isEmpty()) {
            const QByteArray doc = query.columnBlob(0);
            row = Json::parse(doc.begin(), doc.end());
        } else {
            row = Json::object();
            for (int i = 0; i < int(keys.size()); ++i) {
                if (query.isNull(i))
                    continue;
                const QByteArray value = query.columnBlob(i);
                row[keys[std::size_t(i)]] = Json::parse(value.begin(), value.end());
            }
        }
        if (!take(std::move(row)))
            break;
    }
    query.reset();
}

std::optional<MemberTexts> DocumentStore::findRowMemberTexts(const TableInfo &table,
    const std::vector<RowCondition> &conditions, const QStringList &columns, std::optional<qint64> limit,
    qint64 offset)
{
    std::vector<std::string> names;
    for (const QString &column : columns)
        names.push_back(toStd(column));
    MemberTexts texts;
    texts.columns = names.size();
    std::vector<std::pair<std::size_t, std::size_t>> spans(names.size());
    bool plain = true;
    // Without a window the rows are put in storage order here, so that SQLite copies no document
    // into a sorter.
    const bool window = limit || offset > 0;
    core::Statement &query
        = rowQuery(QStringLiteral("r.doc, r.rowid"), {}, table, conditions, limit, offset, window);
    std::vector<std::pair<qint64, std::size_t>> order;
    while (plain && query.step()) {
        const QByteArray doc = query.columnBlob(0);
        order.emplace_back(query.columnInt64(1), order.size());
        std::ranges::fill(spans, std::pair<std::size_t, std::size_t>());
        plain = cutMembers(std::string_view(doc.constData(), std::size_t(doc.size())), names, spans.data());
        for (const auto &[start, size] : spans) {
            texts.spans.emplace_back(texts.text.size(), size);
            texts.text.append(doc.constData() + start, size);
        }
    }
    query.reset();
    if (!plain)
        return std::nullopt;
    if (!std::ranges::is_sorted(order)) {
        std::ranges::sort(order);
        std::vector<std::pair<std::size_t, std::size_t>> sorted;
        sorted.reserve(texts.spans.size());
        for (const auto &[rowid, row] : order) {
            const auto first = texts.spans.begin() + qsizetype(row * texts.columns);
            sorted.insert(sorted.end(), first, first + qsizetype(texts.columns));
        }
        texts.spans = std::move(sorted);
    }
    return texts;
}

std::optional<Json> DocumentStore::row(const QString &table, const QString &key)
{
    core::Statement &query = statement(QStringLiteral("SELECT doc FROM rows WHERE tbl = ?1 AND key = ?2"));
    query.bindAll(table, key);
    std::optional<Json> result;
    if (query.step()) {
        // The stored UTF-8 text as it is, without a round trip through UTF-16.
        const QByteArray doc = query.columnBlob(0);
        result = Json::parse(doc.begin(), doc.end());
    }
    query.reset();
    return result;
}

bool DocumentStore::hasRow(const QString &table, const QString &key)
{
    core::Statement &query = statement(QStringLiteral("SELECT 1 FROM rows WHERE tbl = ?1 AND key = ?2"));
    query.bindAll(table, key);
    const bool found = query.step();
    query.reset();
    return found;
}

bool DocumentStore::rowMeets(const TableInfo &table, const QString &key, const Json &doc,
    const QString &owner, const std::vector<RowCondition> &conditions)
{
    QString sql
        = QStringLiteral("SELECT 1 FROM (SELECT ? AS tbl, ? AS key, ? AS doc, ? AS owner, ? AS member, "
                         "? AS property_id, ? AS link, ? AS updated_at) r WHERE 1");
    for (const RowCondition &condition : conditions)
        sql += QStringLiteral(" AND (") + condition.sql + QLatin1Char(')');
    core::Statement &query = statement(sql);
    const LookupValues values = lookupValues(table, doc);
    int index = 0;
    for (const std::optional<QString> &value :
        {std::optional(table.name), std::optional(key), std::optional(fromStd(doc.dump())), orNull(owner),
            orNull(values.member), orNull(values.propertyId), orNull(values.link), orNull(values.updatedAt)})
        query.bind(++index, value);
    for (const RowCondition &condition : conditions) {
        for (const QString &value : condition.values)
            query.bind(++index, value);
    }
    const bool met = query.step();
    query.reset();
    return met;
}

void DocumentStore::putRow(const TableInfo &table, const QString &key, const Json &doc, const QString &owner)
{
    const LookupValues values = lookupValues(table, doc);
    const std::string text = doc.dump();
    const auto bindRow = [&](core::Statement &write) {
        write.bind(1, table.name).bind(2, key).bindUtf8Text(3, text);
        int index = 3;
        for (const QString *value :
            {&owner, &values.member, &values.propertyId, &values.link, &values.updatedAt})
            write.bind(++index, orNull(*value));
    };
    // A stored row whose owner, member, property and link stay: only its text and time are set, so
    // the indexes of those columns are not rewritten (nor their pages written out at each commit).
    core::Statement &kept = statement(QStringLiteral(
        "UPDATE rows SET doc = ?3, updated_at = ?8 WHERE tbl = ?1 AND key = ?2 AND owner IS ?4 AND "
        "member IS ?5 AND property_id IS ?6 AND link IS ?7"));
    bindRow(kept);
    kept.exec();
    if (m_db.changes() > 0)
        return;
    // An update keeps the row's place (rowid), so unordered reads stay in insertion order.
    core::Statement &write = statement(QStringLiteral(
        "INSERT INTO rows (tbl, key, doc, owner, member, property_id, link, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (tbl, key) DO UPDATE SET doc = excluded.doc, "
        "owner = excluded.owner, member = excluded.member, property_id = excluded.property_id, "
        "link = excluded.link, updated_at = excluded.updated_at"));
    bindRow(write);
    write.exec();
}

void DocumentStore::deleteRow(const QString &table, const QString &key)
{
    core::Statement &remove = statement(QStringLiteral("DELETE FROM rows WHERE tbl = ?1 AND key = ?2"));
    remove.bindAll(table, key);
    remove.exec();
}

bool DocumentStore::holdsGrants(const QString &userId)
{
    core::Statement &query
        = statement(QStringLiteral("SELECT 1 FROM rows WHERE tbl = ?1 AND member = ?2 LIMIT 1"));
    query.bindAll(QString::fromLatin1(grantsTable), userId);
    const bool found = query.step();
    query.reset();
    return found;
}

std::optional<QString> DocumentStore::propertyOwner(const QString &propertyId)
{
    return singleText(
        QStringLiteral("SELECT owner FROM rows WHERE tbl = 'properties' AND key = ?1"), {propertyId});
}

std::optional<QString> DocumentStore::grantingLandlord(const QString &userId, const QString &propertyId)
{
    return singleText(
        QStringLiteral(
            "SELECT p.owner FROM rows g JOIN rows p ON p.tbl = 'properties' AND p.key = g.property_id "
            "AND p.owner = g.owner WHERE g.tbl = ?1 AND g.member = ?2 AND g.property_id = ?3 LIMIT 1"),
        {grantsTable, userId, propertyId});
}

std::optional<QString> DocumentStore::grantingLandlordFromAbove(
    const QString &userId, const QString &propertyId)
{
    return singleText(
        QStringLiteral(
            "WITH RECURSIVE up(id, owner, depth) AS (SELECT key, owner, 0 FROM rows WHERE tbl = 'properties' "
            "AND key = ?3 UNION SELECT p.key, p.owner, u.depth + 1 FROM up u JOIN rows c ON c.tbl = "
            "'properties' "
            "AND c.key = u.id JOIN rows p ON p.tbl = 'properties' AND p.key = c.link AND p.owner = u.owner "
            "WHERE u.depth < 64) "
            "SELECT u.owner FROM up u JOIN rows g ON g.tbl = ?1 AND g.member = ?2 AND g.property_id = u.id "
            "AND g.owner = u.owner LIMIT 1"),
        {grantsTable, userId, propertyId});
}

namespace {
AuthUser readUser(core::Statement &statement)
{
    AuthUser user;
    user.id = statement.columnText(0);
    user.email = statement.columnText(1);
    user.passwordHash = statement.columnText(2);
    user.userMetadata = Json::parse(statement.columnText(3).toStdString());
    user.createdAt = statement.columnText(4);
    user.confirmedAt = statement.columnText(5);
    user.isAnonymous = statement.columnInt64(6) != 0;
    return user;
}
} // namespace

std::optional<AuthUser> DocumentStore::userByEmail(const QString &email)
{
    core::Statement statement = m_db.prepare(
        "SELECT id, email, password_hash, user_metadata, created_at, confirmed_at, is_anonymous "
        "FROM auth_users WHERE email = ?1");
    statement.bind(1, email.toLower());
    if (!statement.step())
        return std::nullopt;
    return readUser(statement);
}

std::optional<AuthUser> DocumentStore::userById(const QString &id)
{
    core::Statement statement = m_db.prepare(
        "SELECT id, email, password_hash, user_metadata, created_at, confirmed_at, is_anonymous "
        "FROM auth_users WHERE id = ?1");
    statement.bind(1, id);
    if (!statement.step())
        return std::nullopt;
    return readUser(statement);
}

void DocumentStore::insertUser(const AuthUser &user)
{
    core::Statement statement
        = m_db.prepare("INSERT INTO auth_users (id, email, password_hash, user_metadata, created_at, "
                       "confirmed_at, is_anonymous) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    statement.bind(1, user.id).bind(2, storedEmail(user.email)).bind(3, user.passwordHash);
    statement.bind(4, fromStd(user.userMetadata.dump())).bind(5, user.createdAt);
    statement.bind(6, user.confirmedAt.isEmpty() ? std::nullopt : std::optional(user.confirmedAt));
    statement.bind(7, qint64(user.isAnonymous));
    statement.exec();
}

void DocumentStore::updateUser(const AuthUser &user)
{
    core::Statement statement
        = m_db.prepare("UPDATE auth_users SET email = ?2, password_hash = ?3, "
                       "user_metadata = ?4, confirmed_at = ?5, is_anonymous = ?6 WHERE id = ?1");
    statement.bind(1, user.id).bind(2, storedEmail(user.email)).bind(3, user.passwordHash);
    statement.bind(4, fromStd(user.userMetadata.dump()));
    statement.bind(5, user.confirmedAt.isEmpty() ? std::nullopt : std::optional(user.confirmedAt));
    statement.bind(6, qint64(user.isAnonymous));
    statement.exec();
}

void DocumentStore::deleteUser(const QString &id)
{
    endUserSessions(id);
    core::Statement statement = m_db.prepare("DELETE FROM auth_users WHERE id = ?1");
    statement.bind(1, id);
    statement.exec();
}

void DocumentStore::endUserSessions(const QString &userId)
{
    core::Statement tokens = m_db.prepare("DELETE FROM auth_refresh_tokens WHERE user_id = ?1");
    tokens.bind(1, userId);
    tokens.exec();
    core::Statement sessions = m_db.prepare("DELETE FROM auth_sessions WHERE user_id = ?1");
    sessions.bind(1, userId);
    sessions.exec();
}

void DocumentStore::addRefreshToken(
    const QString &token, const QString &userId, const QString &sessionId, const QString &parent)
{
    core::Statement session
        = m_db.prepare("INSERT OR IGNORE INTO auth_sessions (id, user_id) VALUES (?1, ?2)");
    session.bind(1, sessionId).bind(2, userId);
    session.exec();
    core::Statement statement = m_db.prepare(
        "INSERT INTO auth_refresh_tokens (token, user_id, session_id, parent) VALUES (?1, ?2, ?3, ?4)");
    statement.bind(1, token).bind(2, userId).bind(3, sessionId);
    if (parent.isEmpty())
        statement.bind(4, nullptr);
    else
        statement.bind(4, parent);
    statement.exec();
}

std::optional<QString> DocumentStore::unusedChildToken(const QString &parent)
{
    core::Statement find
        = m_db.prepare("SELECT token FROM auth_refresh_tokens WHERE parent = ?1 AND used = 0 LIMIT 1");
    find.bind(1, parent);
    if (!find.step())
        return std::nullopt;
    return find.columnText(0);
}

std::optional<DocumentStore::RefreshUse> DocumentStore::useRefreshToken(const QString &token)
{
    core::Statement find
        = m_db.prepare("SELECT user_id, session_id, used FROM auth_refresh_tokens WHERE token = ?1");
    find.bind(1, token);
    if (!find.step())
        return std::nullopt;
    RefreshUse use {find.columnText(0), find.columnText(1), find.columnInt64(2) != 0};
    if (!use.alreadyUsed) {
        core::Statement mark = m_db.prepare("UPDATE auth_refresh_tokens SET used = 1 WHERE token = ?1");
        mark.bind(1, token);
        mark.exec();
    }
    return use;
}

void DocumentStore::endSession(const QString &sessionId)
{
    core::Statement tokens = m_db.prepare("DELETE FROM auth_refresh_tokens WHERE session_id = ?1");
    tokens.bind(1, sessionId);
    tokens.exec();
    core::Statement session = m_db.prepare("DELETE FROM auth_sessions WHERE id = ?1");
    session.bind(1, sessionId);
    session.exec();
}

bool DocumentStore::sessionExists(const QString &sessionId)
{
    core::Statement statement = m_db.prepare("SELECT 1 FROM auth_sessions WHERE id = ?1");
    statement.bind(1, sessionId);
    return statement.step();
}

std::optional<StoredObject> DocumentStore::object(const QString &bucket, const QString &path)
{
    core::Statement statement
        = m_db.prepare("SELECT owner_id, content_type FROM storage_objects WHERE bucket = ?1 AND path = ?2");
    statement.bind(1, bucket).bind(2, path);
    if (!statement.step())
        return std::nullopt;
    return StoredObject {statement.columnText(0), statement.columnText(1)};
}

void DocumentStore::putObject(const QString &bucket, const QString &path, const StoredObject &object)
{
    core::Statement statement
        = m_db.prepare("INSERT OR REPLACE INTO storage_objects (bucket, path, owner_id, content_type) "
                       "VALUES (?1, ?2, ?3, ?4)");
    statement.bind(1, bucket).bind(2, path).bind(3, object.ownerId).bind(4, object.contentType);
    statement.exec();
}

void DocumentStore::deleteObject(const QString &bucket, const QString &path)
{
    core::Statement statement = m_db.prepare("DELETE FROM storage_objects WHERE bucket = ?1 AND path = ?2");
    statement.bind(1, bucket).bind(2, path);
    statement.exec();
}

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

bool DocumentStore::hasObjectsBelow(const QString &bucket, const QString &prefix)
{
    core::Statement statement = m_db.prepare(
        "SELECT 1 FROM storage_objects WHERE bucket = ?1 AND substr(path, 1, length(?2)) = ?2 LIMIT 1");
    statement.bind(1, bucket).bind(2, prefix);
    return statement.step();
}

} // namespace backend
