#include "store/http_jobs_queue.h"

#include "core/bulk_insert.h"
#include "core/clock.h"
#include "core/database.h"
#include "core/statement.h"
#include "core/transaction.h"

#include <QHash>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>

namespace store {

namespace {

const QString authorizationHeader = QStringLiteral("Authorization");

} // namespace

QString HttpJobsQueue::headersText(const HttpHeaders &headers)
{
    core::OrderedJson object = core::OrderedJson::object();
    for (const auto &[name, value] : headers) {
        // The access token is added at send time and never stored.
        if (name.compare(authorizationHeader, Qt::CaseInsensitive) == 0)
            continue;
        object[core::toStdString(name)] = core::toStdString(value);
    }
    return core::dumpCompact(object);
}

namespace {

HttpHeaders headersFromJson(const QString &text)
{
    HttpHeaders headers;
    if (text.isEmpty())
        return headers;
    const core::Result<core::OrderedJson> json = core::parseJson(text);
    if (!json || !json->is_object())
        return headers;
    for (const auto &[name, value] : json->items()) {
        const QString headerName = core::fromStdString(name);
        if (headerName.compare(authorizationHeader, Qt::CaseInsensitive) == 0)
            continue;
        if (value.is_string())
            headers.emplace_back(headerName, core::fromStdString(value.get_ref<const std::string &>()));
        else if (!value.is_null())
            headers.emplace_back(headerName, core::fromStdString(value.dump()));
    }
    return headers;
}

// Whether the column holds this text, as "<column> IS ?" compares it with the text bound: the same
// bytes, and never NULL or a blob.
bool holdsUtf8Text(const core::Statement &row, int column, const QByteArray &utf8)
{
    return row.columnType(column) == core::SqlType::text && row.columnBlob(column) == utf8;
}

// The statement's own columns, read straight from SQLite: its column list is fixed, so no column
// needs the range check of each Statement accessor.
qint64 int64Or(sqlite3_stmt *handle, int column, qint64 fallback)
{
    return sqlite3_column_type(handle, column) == SQLITE_NULL ? fallback
                                                              : sqlite3_column_int64(handle, column);
}

QString textOrNull(const core::Statement &statement, int column)
{
    return sqlite3_column_type(statement.handle(), column) == SQLITE_NULL ? QString()
                                                                          : statement.columnText(column);
}

// A text column that holds a few distinct values over many rows (methods, encodings): each value is
// decoded once and shared by the rows that hold the same bytes.
class RepeatedText {
public:
    QString read(const core::Statement &statement, int column)
    {
        sqlite3_stmt *handle = statement.handle();
        if (sqlite3_column_type(handle, column) != SQLITE_TEXT)
            return textOrNull(statement, column);
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(handle, column));
        const QByteArrayView utf8(text, sqlite3_column_bytes(handle, column));
        for (const auto &[bytes, decoded] : m_seen) {
            if (bytes == utf8)
                return decoded;
        }
        QString decoded = statement.columnText(column);
        // Only a few are kept: a column of many distinct values is decoded row by row.
        if (m_seen.size() < 8)
            m_seen.emplace_back(utf8.toByteArray(), decoded);
        return decoded;
    }

private:
    std::vector<std::pair<QByteArray, QString>> m_seen;
};

struct RowReader {
    // Whether the body and headers columns were selected; otherwise they are NULL.
    bool withBodies = true;
    RepeatedText encodings;
    RepeatedText methods;

    HttpJobRow read(const core::Statement &statement);
};

HttpJobRow RowReader::read(const core::Statement &statement)
{
    sqlite3_stmt *handle = statement.handle();
    HttpJobRow row;
    row.id = sqlite3_column_int64(handle, 0);
    row.attempts = int64Or(handle, 1, 1);
    if (withBodies)
        row.body = textOrNull(statement, 2);
    row.encoding = encodings.read(statement, 3);
    if (withBodies)
        row.headers = textOrNull(statement, 4);
    row.locked = int64Or(handle, 5, 0);
    row.requestMethod = methods.read(statement, 6);
    row.updatedAt = int64Or(handle, 7, 0);
    row.url = textOrNull(statement, 8);
    row.createdAt = int64Or(handle, 9, 0);
    return row;
}

} // namespace

core::OrderedJson HttpJobRow::toJson() const
{
    return {
        {"id", id},
        {"attempts", attempts},
        {"body", core::toStdString(body)},
        {"encoding", core::toStdString(encoding)},
        {"headers", core::toStdString(headers)},
        {"locked", locked},
        {"request_method", core::toStdString(requestMethod)},
        {"updated_at", updatedAt},
        {"url", core::toStdString(url)},
        {"created_at", createdAt},
    };
}

const QStringList &HttpJobsQueue::pushMethods()
{
    static const QStringList methods {
        QStringLiteral("POST"), QStringLiteral("PUT"), QStringLiteral("DELETE"), QStringLiteral("PATCH")};
    return methods;
}

const QStringList &HttpJobsQueue::ignoredPaths()
{
    static const QStringList paths {QStringLiteral("/auth/v1"), QStringLiteral("/storage/v1")};
    return paths;
}

const std::vector<int> &HttpJobsQueue::reattemptStatusCodes()
{
    static const std::vector<int> codes {400, 401, 403, 404, 405, 408, 409, 429, 500, 502, 503, 504};
    return codes;
}

bool HttpJobsQueue::isReattemptStatus(int status)
{
    const std::vector<int> &codes = reattemptStatusCodes();
    return std::find(codes.begin(), codes.end(), status) != codes.end();
}

bool HttpJobsQueue::shouldRecord(const HttpRequest &request)
{
    if (!pushMethods().contains(request.method.toUpper()))
        return false;
    const QString path = request.url.path();
    return std::none_of(ignoredPaths().begin(), ignoredPaths().end(),
        [&path](const QString &ignored) { return path.startsWith(ignored); });
}

HttpJobsQueue::HttpJobsQueue(core::Database &db, QString schema, const core::Clock &clock)
    : m_db(db), m_schema(std::move(schema)), m_clock(clock), m_statements(db)
{
    core::requirePlainSqlIdentifier(m_schema);
    m_findEqualSql
        = QStringLiteral("SELECT id, created_at, request_method, encoding, body FROM %1 WHERE url = ?")
              .arg(table());
    m_bumpSql
        = QStringLiteral("UPDATE %1 SET attempts = attempts + 1, updated_at = ?, locked = ? WHERE id = ?")
              .arg(table());
    m_insertSql = QStringLiteral("INSERT INTO %1 (attempts, body, encoding, headers, locked, "
                                 "request_method, updated_at, url, created_at) "
                                 "VALUES (1, ?, ?, ?, ?, ?, ?, ?, ?)")
                      .arg(table());
}

QString HttpJobsQueue::table() const
{
    return m_schema + QStringLiteral(".\"HttpJobs\"");
}

QString HttpJobsQueue::ownerTable() const
{
    return m_schema + QStringLiteral(".\"HttpJobsOwner\"");
}

void HttpJobsQueue::migrate()
{
    // The table may change under the kept statements.
    m_statements.clear();
    core::Savepoint savepoint(m_db, QStringLiteral("http_jobs_migrate"));
    m_db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 ("
                             "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "attempts INTEGER DEFAULT 1, "
                             "body TEXT, "
                             "encoding TEXT, "
                             "headers TEXT, "
                             "locked INTEGER DEFAULT 0, "
                             "request_method TEXT, "
                             "updated_at INTEGER DEFAULT 0, "
                             "url TEXT, "
                             "created_at INTEGER DEFAULT 0)")
                  .arg(table()));
    if (!m_db.columnNames(tableName(), m_schema).contains(QStringLiteral("created_at")))
        m_db.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN created_at INTEGER DEFAULT 0").arg(table()));
    // Finding an identical request must not scan the whole queue on every write.
    m_db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1.\"index_HttpJobs_on_url\" ON \"HttpJobs\" (url)")
                  .arg(m_schema));
    m_db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (user_id TEXT NOT NULL)").arg(ownerTable()));
    m_db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS %1.\"%2\" (id INTEGER PRIMARY KEY)")
                  .arg(m_schema, sentTableName()));
    // Rows a run uploaded before the program ended without removing them.
    (void)removeMarkedSent();
    savepoint.release();
    // A removed request is overwritten on the pages its removal writes anyway, but pages it leaves
    // empty are not written again only to zero them: a removal of uploaded rows then costs about a
    // third less. The records themselves stay in the store's own file.
    m_db.exec(QStringLiteral("PRAGMA %1.secure_delete = FAST").arg(m_schema));
}

std::optional<QString> HttpJobsQueue::ownerId()
{
    core::Statement select
        = m_db.prepare(QStringLiteral("SELECT user_id FROM %1 ORDER BY rowid LIMIT 1").arg(ownerTable()));
    if (!select.step())
        return std::nullopt;
    return select.columnText(0);
}

void HttpJobsQueue::setOwnerId(const std::optional<QString> &userId)
{
    core::Savepoint savepoint(m_db, QStringLiteral("http_jobs_owner"));
    m_db.exec(QStringLiteral("DELETE FROM %1").arg(ownerTable()));
    if (userId) {
        core::Statement insert
            = m_db.prepare(QStringLiteral("INSERT INTO %1 (user_id) VALUES (?)").arg(ownerTable()));
        insert.bindAll(*userId);
        insert.exec();
    }
    savepoint.release();
}

HttpJobRow HttpJobsQueue::rowOf(const HttpRequest &request)
{
    HttpJobRow row;
    row.requestMethod = request.method.toUpper();
    row.url = request.url.toString(QUrl::FullyEncoded);
    row.encoding = bodyEncodingName(request.encoding);
    row.headers = headersText(request.headers);
    row.body = decodeBody(request.body, request.encoding);
    return row;
}

qint64 HttpJobsQueue::record(const HttpRequest &request, bool locked)
{
    return recordRow(rowOf(request), locked);
}

HttpJobTexts HttpJobTexts::of(const HttpJobRow &row)
{
    return {row.requestMethod.toUtf8(), row.url.toUtf8(), row.encoding.toUtf8(), row.headers.toUtf8(),
        row.body.toUtf8()};
}

qint64 HttpJobsQueue::recordRow(const HttpJobRow &row, bool locked)
{
    return recordTexts(HttpJobTexts::of(row), locked);
}

qint64 HttpJobsQueue::recordTexts(const HttpJobTexts &texts, bool locked)
{
    const qint64 now = m_clock.now().millisecondsSinceEpoch();

    // One read and one write: inside a caller's transaction a failed write undoes itself.
    std::optional<core::Savepoint> savepoint;
    if (!m_db.inTransaction())
        savepoint.emplace(m_db, QStringLiteral("http_jobs_record"));
    // The oldest equal request, picked here: an ORDER BY would make SQLite build and free a sorter
    // on every write, while the url index leaves only a few rows to compare. Only the URL is bound:
    // the other columns are compared here as "IS ?" would compare them, and only for rows of the
    // same URL, so a new request does not bind its body twice.
    StatementCache::Loan find = m_statements.use(m_findEqualSql);
    find->bindUtf8Text(1, texts.url);
    std::optional<std::pair<qint64, qint64>> oldest; // created_at, id
    while (find->step()) {
        if (!holdsUtf8Text(*find, 2, texts.requestMethod) || !holdsUtf8Text(*find, 3, texts.encoding)
            || !holdsUtf8Text(*find, 4, texts.body))
            continue;
        const std::pair<qint64, qint64> found {find->columnInt64(1), find->columnInt64(0)};
        if (!oldest || found < *oldest)
            oldest = found;
    }
    find->reset();
    qint64 id = 0;
    if (oldest) {
        id = oldest->second;
        StatementCache::Loan update = m_statements.use(m_bumpSql);
        update->bindAll(now, locked, id);
        update->exec();
    } else {
        StatementCache::Loan insert = m_statements.use(m_insertSql);
        insert->bindUtf8Text(1, texts.body);
        insert->bindUtf8Text(2, texts.encoding);
        insert->bindUtf8Text(3, texts.headers);
        insert->bind(4, locked);
        insert->bindUtf8Text(5, texts.requestMethod);
        insert->bind(6, now);
        insert->bindUtf8Text(7, texts.url);
        insert->bind(8, now);
        insert->exec();
        id = m_db.lastInsertRowId();
    }
    if (savepoint)
        savepoint->release();
    return id;
}

void HttpJobsQueue::recordAllTexts(const std::vector<HttpJobTexts> &requests, bool locked)
{
    if (requests.empty())
        return;
    const qint64 now = m_clock.now().millisecondsSinceEpoch();
    std::optional<core::Savepoint> savepoint;
    if (!m_db.inTransaction())
        savepoint.emplace(m_db, QStringLiteral("http_jobs_record"));

    // The requests of each URL, the URLs in the order they come.
    QHash<QByteArray, std::vector<std::size_t>> requestsOfUrl;
    std::vector<const QByteArray *> urls;
    for (std::size_t index = 0; index < requests.size(); ++index) {
        std::vector<std::size_t> &same = requestsOfUrl[requests[index].url];
        if (same.empty())
            urls.push_back(&requests[index].url);
        same.push_back(index);
    }
    const auto identical = [](const HttpJobTexts &a, const HttpJobTexts &b) {
        return a.requestMethod == b.requestMethod && a.encoding == b.encoding && a.body == b.body;
    };

    // The oldest identical queued row of each request (created_at, id), as recordTexts picks it.
    std::vector<std::optional<std::pair<qint64, qint64>>> oldest(requests.size());
    std::size_t nextUrl = 0;
    for (const int size : core::multiRowStatementSizes(urls.size(), 1)) {
        StatementCache::Loan find = m_statements.use(
            QStringLiteral(
                "SELECT id, created_at, request_method, encoding, body, url FROM %1 WHERE url IN (%2)")
                .arg(table(), QStringList(qsizetype(size), QStringLiteral("?")).join(QLatin1Char(','))));
        for (int parameter = 1; parameter <= size; ++parameter)
            find->bindUtf8Text(parameter, *urls[nextUrl++]);
        while (find->step()) {
            const auto same = requestsOfUrl.constFind(find->columnBlob(5));
            if (same == requestsOfUrl.cend())
                continue;
            const std::pair<qint64, qint64> found {find->columnInt64(1), find->columnInt64(0)};
            for (const std::size_t index : *same) {
                const HttpJobTexts &texts = requests[index];
                if (!holdsUtf8Text(*find, 2, texts.requestMethod) || !holdsUtf8Text(*find, 3, texts.encoding)
                    || !holdsUtf8Text(*find, 4, texts.body))
                    continue;
                if (!oldest[index] || found < *oldest[index])
                    oldest[index] = found;
            }
        }
    }

    // A request with an identical queued row counts again on the oldest; one without is a new row,
    // which the identical requests after it count again on in turn.
    std::map<qint64, qint64> recordedAgain; // id, times
    struct NewRow {
        const HttpJobTexts *texts;
        qint64 attempts = 1;
    };
    std::vector<NewRow> added;
    QHash<QByteArray, std::vector<std::size_t>> addedOfUrl;
    for (std::size_t index = 0; index < requests.size(); ++index) {
        if (oldest[index]) {
            ++recordedAgain[oldest[index]->second];
            continue;
        }
        const HttpJobTexts &texts = requests[index];
        std::vector<std::size_t> &same = addedOfUrl[texts.url];
        const auto earlier = std::find_if(
            same.begin(), same.end(), [&](std::size_t row) { return identical(*added[row].texts, texts); });
        if (earlier != same.end()) {
            ++added[*earlier].attempts;
            continue;
        }
        same.push_back(added.size());
        added.push_back({&texts});
    }

    for (const auto &[id, times] : recordedAgain) {
        StatementCache::Loan update = m_statements.use(
            QStringLiteral("UPDATE %1 SET attempts = attempts + ?, updated_at = ?, locked = ? WHERE id = ?")
                .arg(table()));
        update->bindAll(times, now, locked, id);
        update->exec();
    }
    constexpr int insertColumns = 9;
    std::size_t nextRow = 0;
    for (const int size : core::multiRowStatementSizes(added.size(), insertColumns)) {
        StatementCache::Loan insert
            = m_statements.use(QStringLiteral("INSERT INTO %1 (attempts, body, encoding, headers, locked, "
                                              "request_method, updated_at, url, created_at) VALUES %2")
                                   .arg(table(), core::parameterTuples(size, insertColumns)));
        int parameter = 0;
        for (int row = 0; row < size; ++row) {
            const NewRow &next = added[nextRow++];
            insert->bind(++parameter, next.attempts);
            insert->bindUtf8Text(++parameter, next.texts->body);
            insert->bindUtf8Text(++parameter, next.texts->encoding);
            insert->bindUtf8Text(++parameter, next.texts->headers);
            insert->bind(++parameter, locked);
            insert->bindUtf8Text(++parameter, next.texts->requestMethod);
            insert->bind(++parameter, now);
            insert->bindUtf8Text(++parameter, next.texts->url);
            insert->bind(++parameter, now);
        }
        insert->exec();
    }
    if (savepoint)
        savepoint->release();
}

std::vector<HttpJobRow> HttpJobsQueue::rows()
{
    return selectRows(std::nullopt);
}

std::vector<HttpJobRow> HttpJobsQueue::rowsWithMethod(const QString &method)
{
    return selectRows(method);
}

std::vector<HttpJobRow> HttpJobsQueue::rowsWithoutBodies()
{
    return selectRows(std::nullopt, false);
}

std::vector<HttpJobRow> HttpJobsQueue::selectRows(const std::optional<QString> &method, bool withBodies)
{
    // Read in storage order and put in order here: rows are mostly stored oldest first already,
    // and a sort in SQL would carry every selected column (bodies included) through its sorter.
    // Ids are unique, so (created_at, id) orders the rows as "ORDER BY created_at, id" does while
    // every created_at is an integer; any other value is left to SQL's own order.
    const QString columns
        = QStringLiteral("id, attempts, %1, encoding, %2, locked, request_method, updated_at, "
                         "url, created_at")
              .arg(withBodies ? QStringLiteral("body") : QStringLiteral("NULL"),
                  withBodies ? QStringLiteral("headers") : QStringLiteral("NULL"));
    const QString where = method ? QStringLiteral(" WHERE upper(request_method) = ?") : QString();
    auto read = [&](const QString &sql, bool checkTimes) -> std::optional<std::vector<HttpJobRow>> {
        std::vector<HttpJobRow> rows;
        // Made once at its full size: the rows are large and a queue may hold many thousands.
        rows.reserve(size_t(count()));
        StatementCache::Loan select = m_statements.use(sql);
        if (method)
            select->bind(1, method->toUpper());
        RowReader reader;
        reader.withBodies = withBodies;
        while (select->step()) {
            if (checkTimes && select->columnType(9) != core::SqlType::integer) {
                select->reset();
                return std::nullopt;
            }
            rows.push_back(reader.read(*select));
        }
        return rows;
    };
    std::optional<std::vector<HttpJobRow>> rows
        = read(QStringLiteral("SELECT %1 FROM %2%3").arg(columns, table(), where), true);
    if (!rows)
        return *read(QStringLiteral("SELECT %1 FROM %2%3 ORDER BY created_at ASC, id ASC")
                         .arg(columns, table(), where),
            false);
    sortOldestFirst(*rows);
    return std::move(*rows);
}

void HttpJobsQueue::sortOldestFirst(std::vector<HttpJobRow> &rows)
{
    auto older = [](const HttpJobRow &a, const HttpJobRow &b) {
        return std::pair(a.createdAt, a.id) < std::pair(b.createdAt, b.id);
    };
    if (!std::is_sorted(rows.begin(), rows.end(), older))
        std::sort(rows.begin(), rows.end(), older);
}

std::optional<std::vector<HttpJobRow>> HttpJobsQueue::rowsWithoutBodiesAfter(
    qint64 afterId, std::size_t limit)
{
    // By rowid: SQLite walks the table's own order from the key on, with no sorter.
    StatementCache::Loan select = m_statements.use(
        QStringLiteral("SELECT id, attempts, NULL, encoding, NULL, locked, request_method, updated_at, "
                       "url, created_at FROM %1 WHERE id > ? ORDER BY id LIMIT ?")
            .arg(table()));
    select->bindAll(afterId, qint64(limit));
    std::vector<HttpJobRow> rows;
    rows.reserve(limit);
    RowReader reader;
    reader.withBodies = false;
    while (select->step()) {
        if (select->columnType(9) != core::SqlType::integer) {
            select->reset();
            return std::nullopt;
        }
        rows.push_back(reader.read(*select));
    }
    return rows;
}

bool HttpJobsQueue::contains(const QString &method, const QUrl &url)
{
    StatementCache::Loan select = m_statements.use(
        QStringLiteral("SELECT 1 FROM %1 WHERE url = ? AND request_method = ? LIMIT 1").arg(table()));
    select->bindAll(url.toString(QUrl::FullyEncoded), method);
    return select->step();
}

qint64 HttpJobsQueue::count()
{
    StatementCache::Loan select = m_statements.use(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table()));
    return select->step() ? select->columnInt64(0) : 0;
}

bool HttpJobsQueue::containsRow(qint64 id)
{
    StatementCache::Loan select
        = m_statements.use(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(table()));
    select->bindAll(id);
    return select->step();
}

bool HttpJobsQueue::remove(qint64 id)
{
    StatementCache::Loan statement
        = m_statements.use(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(table()));
    statement->bindAll(id);
    statement->exec();
    return m_db.changes() > 0;
}

namespace {

// Ids go into a statement as one bound JSON array of numbers.
std::string jsonIdList(const std::vector<qint64> &ids)
{
    std::string list = "[";
    for (const qint64 id : ids) {
        if (list.size() > 1)
            list += ',';
        list += std::to_string(id);
    }
    list += ']';
    return list;
}

} // namespace

void HttpJobsQueue::markSent(const std::vector<qint64> &ids)
{
    if (ids.empty())
        return;
    const std::string list = jsonIdList(ids);
    core::Savepoint savepoint(m_db, QStringLiteral("http_jobs_mark_sent"));
    StatementCache::Loan statement = m_statements.use(
        QStringLiteral("INSERT OR IGNORE INTO %1.\"%2\" (id) SELECT value FROM json_each(?)")
            .arg(m_schema, sentTableName()));
    statement->bindUtf8Text(1, QByteArrayView(list.data(), qsizetype(list.size())));
    statement->exec();
    savepoint.release();
}

qint64 HttpJobsQueue::removeMarkedSent()
{
    std::vector<qint64> ids;
    {
        StatementCache::Loan marked = m_statements.use(
            QStringLiteral("SELECT id FROM %1.\"%2\" ORDER BY id").arg(m_schema, sentTableName()));
        while (marked->step())
            ids.push_back(marked->columnInt64(0));
        marked->reset();
    }
    if (ids.empty())
        return 0;
    core::Savepoint savepoint(m_db, QStringLiteral("http_jobs_remove_sent"));
    const qint64 removed = removeAll(ids);
    // Without a condition: the marks' pages are freed at once.
    StatementCache::Loan clear
        = m_statements.use(QStringLiteral("DELETE FROM %1.\"%2\"").arg(m_schema, sentTableName()));
    clear->exec();
    savepoint.release();
    return removed;
}

std::function<std::optional<qint64>()> HttpJobsQueue::wholeSentQueueRemoval()
{
    return [&db = m_db, schema = m_schema]() -> std::optional<qint64> {
        const QString queue = QStringLiteral("%1.\"%2\"").arg(schema, tableName());
        const QString marks = QStringLiteral("%1.\"%2\"").arg(schema, sentTableName());
        // Triggers of the queue's own file and temporary ones of this connection, as hasTriggers.
        core::Statement triggers = db.prepare(QStringLiteral(
            "SELECT 1 FROM %1.sqlite_master WHERE type = 'trigger' AND tbl_name = '%2' UNION ALL "
            "SELECT 1 FROM temp.sqlite_master WHERE type = 'trigger' AND tbl_name = '%2'")
                                                  .arg(schema, tableName()));
        if (triggers.step())
            return std::nullopt;
        core::Statement unmarked = db.prepare(
            QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE id NOT IN (SELECT id FROM %2))")
                .arg(queue, marks));
        if (!unmarked.step() || unmarked.columnInt64(0) != 0)
            return std::nullopt;
        // Without a condition: SQLite frees the tables' pages at once instead of deleting row by row.
        db.exec(QStringLiteral("DELETE FROM %1").arg(queue));
        const qint64 removed = db.changes();
        db.exec(QStringLiteral("DELETE FROM %1").arg(marks));
        return removed;
    };
}

qint64 HttpJobsQueue::removeAll(const std::vector<qint64> &ids)
{
    if (ids.empty())
        return 0;
    std::vector<qint64> sorted = ids;
    std::ranges::sort(sorted);
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    core::Savepoint savepoint(m_db, QStringLiteral("http_jobs_remove_all"));
    qint64 removed = 0;
    const std::optional<std::vector<qint64>> kept = unlistedIfFew(sorted);
    if (kept && kept->empty()) {
        // Every queued row, as after a sync that uploaded the whole queue: without a condition SQLite
        // frees the table's and the index's pages at once instead of deleting row by row, which
        // rewrites most pages of both. A trigger on the table makes it go row by row all the same.
        StatementCache::Loan statement = m_statements.use(QStringLiteral("DELETE FROM %1").arg(table()));
        statement->exec();
        removed = m_db.changes();
    } else if (kept && !hasTriggers()) {
        // Most of the queue: the few rows that stay are set aside, the table emptied at once and
        // those rows put back as they were (their ids included), which writes far fewer pages than
        // deleting the others one by one.
        const std::string list = jsonIdList(*kept);
        m_db.exec(
            QStringLiteral("CREATE TEMP TABLE \"HttpJobsKept\" AS SELECT * FROM %1 WHERE 0").arg(table()));
        core::Statement keep = m_db.prepare(QStringLiteral(
            "INSERT INTO temp.\"HttpJobsKept\" SELECT * FROM %1 WHERE id IN (SELECT value FROM json_each(?))")
                                                .arg(table()));
        keep.bindUtf8Text(1, QByteArrayView(list.data(), qsizetype(list.size())));
        keep.exec();
        const qint64 keptRows = m_db.changes();
        m_db.exec(QStringLiteral("DELETE FROM %1").arg(table()));
        removed = m_db.changes() - keptRows;
        m_db.exec(QStringLiteral("INSERT INTO %1 SELECT * FROM temp.\"HttpJobsKept\"").arg(table()));
        m_db.exec(QStringLiteral("DROP TABLE temp.\"HttpJobsKept\""));
    } else {
        const std::string list = jsonIdList(sorted);
        StatementCache::Loan statement = m_statements.use(
            QStringLiteral("DELETE FROM %1 WHERE id IN (SELECT value FROM json_each(?))").arg(table()));
        statement->bindUtf8Text(1, QByteArrayView(list.data(), qsizetype(list.size())));
        statement->exec();
        removed = m_db.changes();
    }
    savepoint.release();
    return removed;
}

std::optional<std::vector<qint64>> HttpJobsQueue::unlistedIfFew(const std::vector<qint64> &sortedIds)
{
    // The queue's ids in order beside the sorted list; stops once the unlisted ones are too many, so
    // that a small removal from a long queue reads only a few rows.
    const std::size_t most = sortedIds.size() / 2;
    StatementCache::Loan select
        = m_statements.use(QStringLiteral("SELECT id FROM %1 ORDER BY id").arg(table()));
    std::vector<qint64> unlisted;
    auto listed = sortedIds.begin();
    while (select->step()) {
        const qint64 id = select->columnInt64(0);
        listed = std::lower_bound(listed, sortedIds.end(), id);
        if (listed != sortedIds.end() && *listed == id)
            continue;
        if (unlisted.size() == most) {
            select->reset();
            return std::nullopt;
        }
        unlisted.push_back(id);
    }
    return unlisted;
}

bool HttpJobsQueue::hasTriggers()
{
    // Triggers of the queue's own file and temporary ones of this connection.
    StatementCache::Loan select = m_statements.use(
        QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type = 'trigger' AND tbl_name = '%2' UNION ALL "
                       "SELECT 1 FROM temp.sqlite_master WHERE type = 'trigger' AND tbl_name = '%2'")
            .arg(m_schema, tableName()));
    const bool found = select->step();
    select->reset();
    return found;
}

void HttpJobsQueue::setLocked(qint64 id, bool locked)
{
    core::Statement statement
        = m_db.prepare(QStringLiteral("UPDATE %1 SET locked = ? WHERE id = ?").arg(table()));
    statement.bindAll(locked, id);
    statement.exec();
}

std::optional<quint64> HttpJobsQueue::fileVersion()
{
    // The pager's counter: it moves with each commit of this connection, and with each commit of
    // another one as soon as this connection starts its next read of the file.
    unsigned int version = 0;
    const QByteArray schema = m_schema.toUtf8();
    if (sqlite3_file_control(m_db.handle(), schema.constData(), SQLITE_FCNTL_DATA_VERSION, &version)
        != SQLITE_OK)
        return std::nullopt;
    // Each new reading, or the same one of a file attached anew, takes the next value of one count
    // of the process.
    static std::atomic<quint64> lastVersion {0};
    const std::pair<quint64, quint32> seen {m_db.attachGeneration(), quint32(version)};
    if (m_seenVersion != seen) {
        m_seenVersion = seen;
        m_fileVersion = ++lastVersion;
    }
    return m_fileVersion;
}

qint64 HttpJobsQueue::readSchemaVersion()
{
    StatementCache::Loan select = m_statements.use(QStringLiteral("PRAGMA %1.schema_version").arg(m_schema));
    const qint64 version = select->step() ? select->columnInt64(0) : -1;
    select->reset();
    return version;
}

std::optional<HttpJobsQueue::ChangeMark> HttpJobsQueue::listingMark()
{
    // The file's version first: the read below may bring in commits the listing did not see, and
    // those then move the version that currentMark reads.
    const std::optional<quint64> version = fileVersion();
    if (!version)
        return std::nullopt;
    ChangeMark mark;
    mark.connectionChanges = m_db.totalChanges();
    mark.fileVersion = *version;
    mark.schemaVersion = readSchemaVersion();
    return mark;
}

std::optional<HttpJobsQueue::ChangeMark> HttpJobsQueue::currentMark()
{
    ChangeMark mark;
    mark.schemaVersion = readSchemaVersion();
    const std::optional<quint64> version = fileVersion();
    if (!version)
        return std::nullopt;
    mark.connectionChanges = m_db.totalChanges();
    mark.fileVersion = *version;
    return mark;
}

HttpRequest HttpJobsQueue::toRequest(const HttpJobRow &row)
{
    HttpRequest request;
    request.method = row.requestMethod;
    request.url = QUrl(row.url);
    request.encoding = bodyEncodingFromName(row.encoding).value_or(BodyEncoding::utf8);
    request.headers = headersFromJson(row.headers);
    request.body = encodeBody(row.body, request.encoding);
    return request;
}

} // namespace store
