/*
 * Opens and owns the local store, reads and writes its rows, and turns writes into backend
 * requests that wait in a queue. One connection holds the store file and the attached queue file,
 * so a row and its request are written in one transaction or savepoint. configure() builds the
 * process-wide store through create(), and initialize() then migrates the schema and indexes the
 * keys. Reads pass through visitRows(); single writes through writeLocal() and removeLocal(),
 * batches through RowBatch and UpsertRows. After the outermost transaction ends, the intent log is
 * told, never before.
 */
#include "store/vadar_repository.h"

#include "core/app_exception.h"
#include "core/bulk_database_cache.h"
#include "core/clock.h"
#include "core/compact_json.h"
#include "core/crash_reporter.h"
#include "core/event_loop_turn.h"
#include "core/logger.h"
#include "core/sqlite_error.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "core/wal_checkpoint.h"
#include "core/worker_commit.h"
#include "store/backend_client.h"
#include "store/models/user_property_access.h"
#include "store/network_http_transport.h"
#include "store/store_paths.h"

#include <QHash>
#include <QUrlQuery>

#include <algorithm>
#include <bit>
#include <chrono>

namespace store {

namespace {

using namespace std::chrono_literals;

struct ProcessStore {
    // Shared with those that hold the store (the registry's services), so that one outliving a
    // reset still reads an open store, never a destroyed one.
    std::shared_ptr<VadarRepository> instance;
};

ProcessStore &processStore()
{
    // Built on the first call, so it does not depend on the order in which static objects of other
    // files are set up.
    static ProcessStore store;
    return store;
}

bool isValidBaseUrl(const QString &text)
{
    // QUrl lower-cases the scheme, so only this test on the raw text turns away a base that starts
    // with "HTTP". The scheme test below then rejects what merely begins alike, such as "httpx".
    if (!text.startsWith(QLatin1String("http")))
        return false;
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        && !url.host().isEmpty();
}

// The text a filter compares with; nothing for null.
std::optional<QString> filterText(const core::OrderedJson &value)
{
    if (value.is_null())
        return std::nullopt;
    // A string is taken without its JSON quotes, since dump() would make them part of the compared
    // value. Other kinds use their JSON form: 7 gives "7" and true gives "true".
    if (value.is_string())
        return core::fromStdString(value.get_ref<const std::string &>());
    return core::fromStdString(value.dump());
}

QString encoded(const QString &text)
{
    // Reserved characters are encoded too, so a value such as "a&b" becomes "a%26b" and cannot
    // split the query into further parts. The result is plain ASCII, which makes the Latin-1
    // conversion lossless.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// "<column>=eq.<value>" for each unique field that has a value.
QStringList uniqueFilters(const StoreAdapterBase &adapter, const core::OrderedJson &remoteRow)
{
    const std::vector<RemoteColumn> columns = adapter.remoteColumns();
    QStringList filters;
    // A unique field without a backend column, without a member in the row or with a null value
    // adds no filter. The list can therefore be empty, and a delete built from it would then carry
    // no condition.
    for (const QString &field : adapter.uniqueFields()) {
        const auto column = std::find_if(columns.begin(), columns.end(),
            [&field](const RemoteColumn &remote) { return remote.field == field; });
        if (column == columns.end())
            continue;
        const auto member = remoteRow.find(core::toStdString(column->column));
        if (member == remoteRow.end())
            continue;
        if (const std::optional<QString> value = filterText(*member))
            filters.append(encoded(column->column) + QStringLiteral("=eq.") + encoded(*value));
    }
    return filters;
}

QUrl restUrl(const QString &baseUrl, const QString &table, const QStringList &queryParts)
{
    QString base = baseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QString text = base + QStringLiteral("/rest/v1/") + encoded(table);
    // The "?" is added only when there are parts, so QUrl::hasQuery() is false for a request
    // without filters. The delete paths rely on this to tell such a request apart.
    if (!queryParts.isEmpty())
        text += QLatin1Char('?') + queryParts.join(QLatin1Char('&'));
    // The parts are percent-encoded already, so the text is parsed as encoded; otherwise a "%26"
    // in a value could be encoded a second time.
    return QUrl::fromEncoded(text.toUtf8(), QUrl::StrictMode);
}

// "UPDATE <table> SET <column> = ?, … WHERE "_vadar_id" = ?" over the row's columns.
QString rowUpdateSql(const QString &table, const LocalRow &row)
{
    // The text depends on the table and on the names and order of the columns, not on the values,
    // so rows of the same shape share one prepared statement.
    QStringList assignments;
    for (const auto &[column, value] : row)
        assignments.append(core::quotedSqlIdentifier(column) + QStringLiteral(" = ?"));
    return QStringLiteral("UPDATE %1 SET %2 WHERE \"_vadar_id\" = ?")
        .arg(table, assignments.join(QStringLiteral(", ")));
}

// "INSERT INTO <table> (<column>, …) VALUES (?, …)" over the row's columns.
QString rowInsertSql(const QString &table, const LocalRow &row)
{
    QStringList names;
    QStringList marks;
    for (const auto &[column, value] : row) {
        names.append(core::quotedSqlIdentifier(column));
        marks.append(QStringLiteral("?"));
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

// Binds the row's values from the first parameter on, then the key when there is one.
void bindStoreRow(core::Statement &statement, const LocalRow &row, std::optional<qint64> key = std::nullopt)
{
    // SQLite counts parameters from 1. A row of three columns binds 1 to 3 and the key 4, which is
    // the place of the "?" in the WHERE of rowUpdateSql(). An insert has no such mark and passes
    // no key.
    int index = 0;
    for (const auto &[column, value] : row)
        statement.bind(++index, value);
    if (key)
        statement.bind(++index, *key);
}

void logPageCacheFailure(const std::exception &error)
{
    core::Logger::log(QStringLiteral("The page cache of a batch write could not be changed: ")
            + QString::fromUtf8(error.what()),
        core::LogLevel::warning);
}

QString describeRow(const LocalRow &row)
{
    // The result starts with a space, so it can be appended straight to a message. It is empty
    // when the row was read without its key column.
    for (const auto &[column, value] : row) {
        if (column == QLatin1String("_vadar_id") && std::holds_alternative<qint64>(value))
            return QStringLiteral(" (_vadar_id ") + QString::number(std::get<qint64>(value))
                + QLatin1Char(')');
    }
    return QString();
}

} // namespace

core::Result<void> VadarRepository::configure(StoreSettings settings)
{
    if (!isValidBaseUrl(settings.backendBaseUrl))
        return fail(
            core::Failure::generic(QStringLiteral("Invalid Supabase URL: ") + settings.backendBaseUrl));
    ProcessStore &process = processStore();
    // A second call with a valid URL keeps the first store, drops the new settings and still
    // reports success; it is only noted with the crash reporter. An invalid URL fails before this
    // point even when a store exists.
    if (process.instance) {
        core::CrashReporter::instance().captureMessage(QStringLiteral("VadarRepository already configured"));
        return {};
    }
    core::Result<std::unique_ptr<VadarRepository>> store = create(std::move(settings));
    // The process-wide pointer is set only after create() has succeeded, so a failed attempt
    // leaves the store unconfigured and configure() can be called again.
    if (!store)
        return fail(store.error());
    process.instance = std::move(*store);
    core::Logger::log(QStringLiteral("VadarRepository configured."), core::LogLevel::info);
    return {};
}

VadarRepository &VadarRepository::instance()
{
    ProcessStore &process = processStore();
    if (!process.instance)
        throw core::AppException(
            QStringLiteral("VadarRepository not configured—call VadarRepository.configure() first."));
    return *process.instance;
}

// For holders that may outlive a reset: the pointer shares ownership, while the reference from
// instance() is good only as long as some owner remains.
std::shared_ptr<VadarRepository> VadarRepository::shared()
{
    ProcessStore &process = processStore();
    if (!process.instance)
        throw core::AppException(
            QStringLiteral("VadarRepository not configured—call VadarRepository.configure() first."));
    return process.instance;
}

bool VadarRepository::isConfigured()
{
    return processStore().instance != nullptr;
}

std::shared_ptr<ConditionalHttpClient> VadarRepository::httpClient()
{
    // Unlike instance(), this does not throw before configuration: it gives a null pointer, which
    // the caller has to check.
    ProcessStore &process = processStore();
    return process.instance ? process.instance->m_client : nullptr;
}

std::optional<QString> VadarRepository::backendBaseUrl()
{
    ProcessStore &process = processStore();
    if (!process.instance)
        return std::nullopt;
    return process.instance->m_baseUrl;
}

void VadarRepository::resetForTesting()
{
    processStore().instance.reset();
}

core::Result<std::unique_ptr<VadarRepository>> VadarRepository::create(
    StoreSettings settings, std::vector<Migration> migrations)
{
    if (!isValidBaseUrl(settings.backendBaseUrl))
        return fail(
            core::Failure::generic(QStringLiteral("Invalid Supabase URL: ") + settings.backendBaseUrl));

    // A folder that cannot be found or made is logged and does not stop the start: the bare file
    // name stays in place, so the database opens relative to the working directory.
    QString databasePath = StorePaths::databaseFileName();
    if (core::Result<QString> path = StorePaths::databasePath(settings.storeFolder))
        databasePath = *path;
    else
        core::Logger::log(
            QStringLiteral("DB path error: ") + path.error().customErrorMessage, core::LogLevel::error);

    std::shared_ptr<HttpTransport> transport = settings.transport;
    if (!transport)
        transport = std::make_shared<NetworkHttpTransport>();
    // Without a session client of its own the store takes the tokens from the main client. That
    // pointer is copied here and not moved, because settings.mainClient is still needed when the
    // store is complete.
    std::shared_ptr<const SessionTokenSource> sessionClient = std::move(settings.sessionClient);
    if (!sessionClient)
        sessionClient = settings.mainClient;
    auto client = std::make_shared<ConditionalHttpClient>(
        std::move(transport), std::move(sessionClient), settings.publicKey);
    const core::Clock &clock = settings.clock ? *settings.clock : core::Clock::system();

    try {
        core::Database db = core::Database::open(databasePath);
        // Set before the switch to write-ahead logging, which needs a lock on the file: a lock
        // held by another connection is then waited for, up to five seconds, instead of failing at
        // once.
        db.setBusyTimeout(5s);
        if (!db.enableWal())
            core::Logger::log(QStringLiteral("The store database does not use write-ahead logging"),
                core::LogLevel::warning);
        db.setForeignKeys(true);
        // With both files on one connection, one transaction can cover a row and its queued
        // request. In write-ahead mode SQLite keeps such a commit atomic for each file but not
        // across both after a power loss, which is why the intents are recovered below.
        db.attach(StorePaths::queuePath(databasePath), queueSchema());
        // Each commit reaches the disk in both files before the write returns, so a power loss
        // after a write cannot take back one file's half of it.
        db.exec(QStringLiteral("PRAGMA main.synchronous = FULL; PRAGMA %1.synchronous = FULL")
                    .arg(queueSchema()));
        core::Statement journal
            = db.prepare(QStringLiteral("PRAGMA %1.journal_mode = WAL").arg(queueSchema()));
        if (!journal.step() || journal.columnText(0).toLower() != QLatin1String("wal"))
            core::Logger::log(QStringLiteral("The queue database does not use write-ahead logging"),
                core::LogLevel::warning);
        journal = core::Statement();
        applyPageSettings(db);

        std::unique_ptr<VadarRepository> store(new VadarRepository(
            std::move(db), settings.backendBaseUrl, std::move(client), std::move(migrations), clock));
        // The tables of the queue and of the intents have to exist before recover() can work on
        // them, so the three migrations come first.
        store->m_queue.migrate();
        store->m_intents.migrate();
        store->m_remoteCopies.migrate();
        // Before any write: a write cut off between the two files is completed first.
        (void)store->m_intents.recover();
        store->m_mainClient = std::move(settings.mainClient);
        store->m_quarantineFolder = std::move(settings.quarantineFolder);
        return store;
    } catch (const core::SqliteError &error) {
        // Only SQLite errors become a returned failure; an exception of another type leaves
        // create() as it is.
        return fail(
            core::Failure::cache(QStringLiteral("Cannot open the store database: ") + error.message()));
    }
}

// C++ initializes members in the order of their declaration, not of this list. m_db therefore has
// to be declared before the members that are built on it, and m_queue before m_intents, which
// takes it as an argument.
VadarRepository::VadarRepository(core::Database db, QString baseUrl,
    std::shared_ptr<ConditionalHttpClient> client, std::vector<Migration> migrations,
    const core::Clock &clock)
    : m_db(std::move(db)), m_queue(m_db, queueSchema(), clock), m_intents(m_db, queueSchema(), m_queue),
      m_remoteCopies(m_db), m_statements(m_db), m_baseUrl(std::move(baseUrl)), m_client(std::move(client)),
      m_migrations(std::move(migrations))
{
}

VadarRepository::~VadarRepository() = default;

void VadarRepository::initialize()
{
    // The migrations may rebuild tables under the kept statements.
    m_statements.clear();
    // The indexes come after the migrations because createKeyIndexes() skips tables and columns
    // that do not exist yet. The three migrate() calls below have already run in create(), so each
    // of them has to bear being repeated.
    applyMigrations(m_db, m_migrations);
    createKeyIndexes();
    m_queue.migrate();
    m_intents.migrate();
    m_remoteCopies.migrate();
}

QString VadarRepository::keyIndexName(const QString &table, const QString &column)
{
    // The start-up repairs create these same indexes under their own names; sharing the names
    // keeps one index per key.
    static const QHash<QString, QString> repairNames {
        {QStringLiteral("Property.property_id"), QStringLiteral("idx_local_hierarchy_id")},
        {QStringLiteral("Contract.contract_id"), QStringLiteral("idx_local_contract_id")},
        {QStringLiteral("SummaryCount.property_id"), QStringLiteral("idx_local_summary_property")},
    };
    // For example, "Contract" and "contract_id" give "idx_local_contract_id" from the table above,
    // while a pair that is not listed, such as "Tenant" and "tenant_id", gives
    // "idx_Tenant_key_tenant_id".
    return repairNames.value(
        table + QLatin1Char('.') + column, QStringLiteral("idx_") + table + QStringLiteral("_key_") + column);
}

void VadarRepository::createKeyIndexes()
{
    core::Savepoint savepoint(m_db, QStringLiteral("store_key_indexes"));
    for (const StoreAdapterBase *adapter : sqliteMappings().adapters()) {
        const QString table = adapter->localTableName();
        const QStringList existing = m_db.columnNames(table);
        // A store built on a shorter migration list may lack the table.
        if (existing.isEmpty())
            continue;
        const std::vector<LocalColumn> &columns = adapter->localColumns();
        // Each unique field gets an index on its single column, which serves the lookups by key. A
        // field without a local column, or whose column the present table lacks, is passed over.
        for (const QString &field : adapter->uniqueFields()) {
            const auto local = std::find_if(columns.begin(), columns.end(),
                [&field](const LocalColumn &column) { return column.field == field; });
            if (local == columns.end() || !existing.contains(local->column))
                continue;
            const QString name = keyIndexName(table, local->column);
            if (!core::isPlainSqlIdentifier(table) || !core::isPlainSqlIdentifier(local->column)
                || !core::isPlainSqlIdentifier(name)) {
                core::Logger::log(QStringLiteral("No key index for %1.%2: not a plain identifier")
                                      .arg(table, local->column),
                    core::LogLevel::warning);
                continue;
            }
            // An index under any name will do if it starts with this column, so no second one is
            // built that each write would have to maintain.
            if (hasIndexLeadingWith(table, local->column))
                continue;
            // The name can already belong to a partial index, which the check above does not
            // count. IF NOT EXISTS then leaves that index alone instead of failing.
            m_db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2(%3)")
                          .arg(core::quotedSqlIdentifier(name), core::quotedSqlIdentifier(table),
                              core::quotedSqlIdentifier(local->column)));
        }
    }
    savepoint.release();
}

bool VadarRepository::hasIndexLeadingWith(const QString &table, const QString &column)
{
    // A partial index does not serve every lookup, so only full ones count.
    core::Statement select = m_db.prepare(QStringLiteral(
        "SELECT 1 FROM pragma_index_list(?1) AS list JOIN pragma_index_info(list.name) AS info "
        "WHERE list.partial = 0 AND info.seqno = 0 AND info.name = ?2 LIMIT 1"));
    // seqno 0 is the first column of an index. An index on (a, b) helps a lookup by a but not one
    // by b alone, so only the leading column is compared.
    select.bindAll(table, column);
    return select.step();
}

// Translates the query into one SELECT, binds its values and hands each row to onRow until that
// returns false. query.limit is not part of the SQL, so a caller that wants a limit has to end the
// read through onRow. With fields given, only their columns are read, in that order.
void VadarRepository::visitRows(const StoreAdapterBase &adapter, const StoreQuery &query,
    const std::function<bool(const LocalRow &)> &onRow, const QStringList *fields)
{
    const std::vector<LocalColumn> &columns = adapter.localColumns();
    // Every field name of the query passes through here and comes back as a quoted column of the
    // adapter, so no text from the query itself gets into the SQL. An unknown field throws before
    // anything is read.
    auto columnOf = [&](const QString &field) {
        for (const LocalColumn &column : columns) {
            if (column.field == field)
                return core::quotedSqlIdentifier(column.column);
        }
        throw core::AppException(QStringLiteral("%1 has no field %2").arg(adapter.modelName(), field));
    };

    // Lists up to this length make statements that are kept.
    constexpr std::size_t maxKeptListLength = 128;
    QStringList terms;
    // These point into the conditions of the query and avoid copying the values, so the query must
    // stay unchanged until the last value is bound.
    std::vector<const core::SqlValue *> values;
    bool hasLongList = false;
    for (const StoreCondition &condition : query.conditions) {
        const QString column = columnOf(condition.field);
        if (condition.compare == StoreCondition::Compare::equals) {
            // In SQL "= NULL" is never true, even for an empty field, so a null value needs its
            // own form and binds nothing.
            if (condition.values.empty() || core::isSqlNull(condition.values.front())) {
                terms.append(column + QStringLiteral(" IS NULL"));
            } else {
                terms.append(column + QStringLiteral(" = ?"));
                values.push_back(&condition.values.front());
            }
        } else if (condition.values.empty()) {
            // A constant false. Joined with AND it empties the whole result; joined with OR it
            // adds no rows and leaves the other conditions to decide.
            terms.append(QStringLiteral("0"));
        } else {
            // A short list gets as many marks as the next power of two, the last value bound again for
            // the extra ones (the same set): lists of a few lengths make a few statements to keep.
            std::size_t marks = condition.values.size();
            // Five values get eight marks, the fifth value being bound four times in all. 128
            // values keep 128 marks, while 129 get exactly 129 and mark the statement as one not
            // to be kept.
            if (marks <= maxKeptListLength)
                marks = std::bit_ceil(marks);
            else
                hasLongList = true;
            QString list = column + QStringLiteral(" IN (");
            for (std::size_t i = 0; i < marks; ++i) {
                list += i == 0 ? QStringLiteral("?") : QStringLiteral(", ?");
                values.push_back(&condition.values[std::min(i, condition.values.size() - 1)]);
            }
            terms.append(list + QLatin1Char(')'));
        }
    }

    QString selected = QStringLiteral("*");
    if (fields) {
        // This list hides the adapter's columns inside the block only; columnOf() was defined
        // earlier and still searches those.
        QStringList columns;
        for (const QString &field : *fields)
            columns.append(columnOf(field));
        selected = columns.join(QStringLiteral(", "));
    }
    QString sql = QStringLiteral("SELECT ") + selected + QStringLiteral(" FROM ")
        + core::quotedSqlIdentifier(adapter.localTableName());
    if (!terms.isEmpty()) {
        // The joiner carries the inner brackets and the WHERE adds the outer ones: two terms give
        // "(a) AND (b)", and a single term gives "(a)".
        const QString joiner
            = query.match == StoreQuery::Match::all ? QStringLiteral(") AND (") : QStringLiteral(") OR (");
        sql += QStringLiteral(" WHERE (") + terms.join(joiner) + QLatin1Char(')');
    }
    // Keys grow as rows are inserted, so this gives the order of first storing; an update keeps
    // the key and with it the row's place.
    sql += QStringLiteral(" ORDER BY \"_vadar_id\"");

    // Key lookups and reads by short lists of keys run thousands of times in a row (the sync reads
    // each record it uploads): their statements are kept. A longer list makes SQL of its own length,
    // which is prepared afresh.
    const bool lookup = !hasLongList;
    auto readAll = [&](core::Statement &select) {
        for (int i = 0; i < int(values.size()); ++i)
            select.bind(i + 1, *values[std::size_t(i)]);
        const int columnCount = select.columnCount();
        QStringList names;
        names.reserve(columnCount);
        for (int i = 0; i < columnCount; ++i)
            names.append(select.columnName(i));
        // The names stay in place from row to row; only the values are read again.
        LocalRow row;
        row.reserve(std::size_t(columnCount));
        for (int i = 0; i < columnCount; ++i)
            row.emplace_back(names[i], core::SqlValue(nullptr));
        // One row object is filled again for each step, so onRow must copy whatever it wants to
        // keep after it returns.
        while (select.step()) {
            for (int i = 0; i < columnCount; ++i)
                row[std::size_t(i)].second = select.columnValue(i);
            if (!onRow(row))
                break;
        }
    };
    if (lookup) {
        StatementCache::Loan select = m_statements.use(sql);
        readAll(*select);
    } else {
        core::Statement select = m_db.prepare(sql);
        readAll(select);
    }
}

void VadarRepository::reportUnreadableRow(
    const StoreAdapterBase &adapter, const LocalRow &row, const std::exception &error)
{
    core::Logger::log(QStringLiteral("Skipped a stored %1 row that cannot be read%2: %3")
                          .arg(adapter.modelName(), describeRow(row), QString::fromUtf8(error.what())),
        core::LogLevel::warning);
}

// Stores one row and, when a request is given, records it for the backend, then returns the row's
// key. A key found by findKey goes before ownKey, so a stored row with the same identity is
// updated even if the caller remembers another key. With neither, the row is inserted.
qint64 VadarRepository::writeLocal(const StoreAdapterBase &adapter, const KeyFinder &findKey,
    std::optional<qint64> ownKey, const LocalRow &row, const HttpRequest *request)
{
    if (row.empty())
        throw core::SqliteError::misuse(adapter.modelName() + QStringLiteral(" writes no columns"));
    const QString table = core::quotedSqlIdentifier(adapter.localTableName());

    // A savepoint, unlike a transaction, can also be opened inside one that the caller has begun.
    // It is released only after both the row and its request are written, so that neither is kept
    // without the other.
    core::Savepoint savepoint(m_db, QStringLiteral("store_write"));
    std::optional<qint64> key = findKey(m_db);
    if (!key)
        key = ownKey;
    if (key) {
        StatementCache::Loan update = m_statements.use(rowUpdateSql(table, row));
        bindStoreRow(*update, row, key);
        // SQLite counts a matched row as changed even if the new values equal the old ones, so a
        // count of 0 means that no row has this key.
        update->exec();
        // A key whose row is gone (deleted meanwhile) must not swallow the write.
        if (m_db.changes() == 0)
            key.reset();
    }
    if (!key) {
        StatementCache::Loan insert = m_statements.use(rowInsertSql(table, row));
        bindStoreRow(*insert, row);
        insert->exec();
        key = m_db.lastInsertRowId();
    }
    // Only recorded: whatever the client's mode, the sync run alone uploads the queue.
    if (request)
        (void)m_intents.record(*request);
    savepoint.release();
    noteWriteEnded();
    return *key;
}

VadarRepository::RowBatch::RowBatch(
    core::Database &db, const StoreAdapterBase &adapter, const std::optional<QString> &keyCondition)
    : m_db(db), m_adapter(adapter), m_table(core::quotedSqlIdentifier(adapter.localTableName()))
{
    // The condition has to contain exactly one "?", since keyOf() binds one value. Without a
    // condition m_find stays empty, and keyOf() must not be called on such a batch.
    if (keyCondition)
        m_find.emplace(m_db.prepare(
            QStringLiteral("SELECT \"_vadar_id\" FROM %1 WHERE %2 LIMIT 1").arg(m_table, *keyCondition)));
}

std::optional<qint64> VadarRepository::RowBatch::keyOf(const core::SqlValue &keyValue)
{
    m_find->reset();
    m_find->bindAll(keyValue);
    std::optional<qint64> key;
    if (m_find->step())
        key = m_find->columnOptionalInt64(0);
    // Resetting right after the read ends the SELECT, so it is not left open on the table while
    // the batch goes on to write to it.
    m_find->reset();
    return key;
}

void VadarRepository::RowBatch::prepareWrites(const LocalRow &row)
{
    m_update.emplace(m_db.prepare(rowUpdateSql(m_table, row)));
    m_insert.emplace(m_db.prepare(rowInsertSql(m_table, row)));
    m_columns.clear();
    for (const auto &[column, value] : row)
        m_columns.append(column);
}

qint64 VadarRepository::RowBatch::write(std::optional<qint64> key, const LocalRow &row)
{
    if (row.empty())
        throw core::SqliteError::misuse(m_adapter.modelName() + QStringLiteral(" writes no columns"));
    // Values are bound by position, so the kept statements fit only a row with the same columns in
    // the same order. A row (b, a) after (a, b) is prepared afresh; otherwise each value would
    // land in the other column. The first row always prepares.
    bool sameColumns = m_insert && qsizetype(row.size()) == m_columns.size();
    for (qsizetype i = 0; sameColumns && i < m_columns.size(); ++i)
        sameColumns = row[std::size_t(i)].first == m_columns[i];
    if (!sameColumns)
        prepareWrites(row);

    if (key) {
        m_update->reset();
        bindStoreRow(*m_update, row, key);
        m_update->exec();
        // A key whose row is gone (deleted meanwhile) must not swallow the write.
        if (m_db.changes() == 0)
            key.reset();
    }
    if (!key) {
        m_insert->reset();
        bindStoreRow(*m_insert, row);
        m_insert->exec();
        key = m_db.lastInsertRowId();
    }
    return *key;
}

void VadarRepository::RowBatch::remove(qint64 key)
{
    if (!m_delete)
        m_delete.emplace(m_db.prepare(QStringLiteral("DELETE FROM %1 WHERE \"_vadar_id\" = ?").arg(m_table)));
    m_delete->reset();
    m_delete->bindAll(key);
    m_delete->exec();
}

void VadarRepository::applyPageSettings(core::Database &db)
{
    // Each setting on its own: one that cannot be applied leaves SQLite's default and the others.
    const auto apply = [&db](const QString &pragma) {
        try {
            db.exec(QStringLiteral("PRAGMA ") + pragma);
        } catch (const std::exception &error) {
            core::Logger::log(QStringLiteral("The store setting %1 could not be applied: %2")
                                  .arg(pragma, QString::fromUtf8(error.what())),
                core::LogLevel::warning);
        }
    };
    // Both settings belong to a single file, so they are applied to the store and to the attached
    // queue separately. The minus sign makes SQLite read the cache size as KiB instead of pages.
    for (const QString &schema : {QStringLiteral("main"), queueSchema()}) {
        apply(QStringLiteral("%1.cache_size = -%2").arg(schema).arg(pageCacheKiB));
        apply(QStringLiteral("%1.mmap_size = %2").arg(schema).arg(mappedBytes));
    }
    // For the connection, both files alike.
    apply(QStringLiteral("wal_autocheckpoint = %1").arg(autoCheckpointPages));
}

VadarRepository::BatchPageCache::BatchPageCache(core::Database &db, std::size_t rows) : m_db(db)
{
    // A small batch changes nothing: m_raised stays empty, and the destructor then has nothing to
    // restore.
    if (rows < minimumRows)
        return;
    // Only a matter of speed: a setting that cannot be read or changed leaves the cache as it is.
    try {
        for (const QString &schema : {QStringLiteral("main"), queueSchema()}) {
            const auto pragma = [&](const QString &name) {
                core::Statement read = m_db.prepare(QStringLiteral("PRAGMA %1.%2").arg(schema, name));
                return read.step() ? read.columnInt64(0) : 0;
            };
            const qint64 cacheSize = pragma(QStringLiteral("cache_size"));
            // A negative cache_size is in KiB, a positive one in pages.
            const qint64 cacheKiB
                = cacheSize < 0 ? -cacheSize : cacheSize * pragma(QStringLiteral("page_size")) / 1024;
            if (cacheKiB >= core::BulkDatabaseCache::bulkCacheSizeKiB)
                continue;
            m_db.exec(QStringLiteral("PRAGMA %1.cache_size = -%2")
                          .arg(schema)
                          .arg(core::BulkDatabaseCache::bulkCacheSizeKiB));
            // Noted only after the change succeeded, with the value as it was read. The destructor
            // thus restores just the files that were changed, and the sign brings back the
            // original unit.
            m_raised.emplace_back(schema, cacheSize);
        }
    } catch (const std::exception &error) {
        logPageCacheFailure(error);
    }
}

VadarRepository::BatchPageCache::~BatchPageCache()
{
    for (const auto &[schema, cacheSize] : m_raised) {
        try {
            m_db.exec(QStringLiteral("PRAGMA %1.cache_size = %2").arg(schema).arg(cacheSize));
        } catch (const std::exception &error) {
            logPageCacheFailure(error);
        }
    }
}

// Prepares everything that is equal for all rows of a batch, so that rowOf() adds only the key
// filters and the body. The order of the parts has to follow upsertRequest(): conflict column, key
// filters, then the selected columns.
VadarRepository::UpsertRows::UpsertRows(const QString &baseUrl, const StoreAdapterBase &adapter)
    : m_baseUrl(baseUrl), m_adapter(adapter)
{
    QString base = baseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Percent-encoded parts are ASCII: their UTF-8 is their Latin-1.
    m_head = base.toUtf8() + "/rest/v1/" + QUrl::toPercentEncoding(adapter.remoteTableName()) + '?';
    // Each part before the select ends with its own "&". As the select always comes last, the URL
    // never ends in a stray separator.
    if (const std::optional<QString> conflict = adapter.onConflictColumn())
        m_head += "on_conflict=" + QUrl::toPercentEncoding(*conflict) + '&';
    const std::vector<RemoteColumn> columns = adapter.remoteColumns();
    for (const QString &field : adapter.uniqueFields()) {
        const auto column = std::find_if(columns.begin(), columns.end(),
            [&field](const RemoteColumn &remote) { return remote.field == field; });
        if (column != columns.end())
            m_keys.emplace_back(
                core::toStdString(column->column), QUrl::toPercentEncoding(column->column) + "=eq.");
    }
    QByteArrayList selected;
    for (const RemoteColumn &column : columns)
        selected.append(QUrl::toPercentEncoding(column.column));
    m_select = "select=" + selected.join(',');
    m_method = QByteArrayLiteral("POST");
    m_headers = HttpJobsQueue::headersText(upsertHeaders()).toUtf8();
    m_encoding = bodyEncodingName(BodyEncoding::utf8).toUtf8();
}

HttpJobTexts VadarRepository::UpsertRows::rowOf(const core::OrderedJson &remoteRow)
{
    // Once the first row has shown a difference, every later row is built by upsertRequest() too,
    // so the batch does not mix two spellings of the URL.
    if (!m_sameAsSingle)
        return HttpJobTexts::of(HttpJobsQueue::rowOf(upsertRequest(m_baseUrl, m_adapter, remoteRow)));
    HttpJobTexts row;
    row.requestMethod = m_method;
    row.encoding = m_encoding;
    row.headers = m_headers;
    QByteArray url;
    url.reserve(m_head.size() + m_select.size() + 96);
    url += m_head;
    // The filters follow the rule of uniqueFilters(): a missing or null member adds nothing. A key
    // column "id" with the value 7 adds "id=eq.7&".
    for (const auto &[column, filter] : m_keys) {
        const auto member = remoteRow.find(column);
        if (member == remoteRow.end())
            continue;
        if (const std::optional<QString> value = filterText(*member))
            url += filter + QUrl::toPercentEncoding(*value) + '&';
    }
    url += m_select;
    row.url = std::move(url);
    row.body = QByteArray::fromStdString(core::dumpCompactUtf8(remoteRow));
    if (!m_checked) {
        // The first row is also made the single upsert's way: any difference (a base URL the URL
        // parser writes otherwise) sends the whole batch that way.
        m_checked = true;
        HttpJobTexts single
            = HttpJobTexts::of(HttpJobsQueue::rowOf(upsertRequest(m_baseUrl, m_adapter, remoteRow)));
        // On a difference the request built the single way is returned, so even the first row is
        // queued in that form.
        if (single != row) {
            m_sameAsSingle = false;
            return single;
        }
    }
    return row;
}

// Deletes the local row, if there is one, and records the backend delete in the same savepoint.
// The request is recorded even when no local row was found, since the backend may still hold the
// record.
void VadarRepository::removeLocal(const StoreAdapterBase &adapter, const KeyFinder &findKey,
    std::optional<qint64> ownKey, const HttpRequest &request)
{
    // Without a filter the backend delete would hit every row of the table.
    const bool recordable = request.url.hasQuery();

    core::Savepoint savepoint(m_db, QStringLiteral("store_delete"));
    std::optional<qint64> key = findKey(m_db);
    if (!key)
        key = ownKey;
    if (key) {
        core::Statement remove = m_db.prepare(QStringLiteral("DELETE FROM %1 WHERE \"_vadar_id\" = ?")
                                                  .arg(core::quotedSqlIdentifier(adapter.localTableName())));
        remove.bindAll(*key);
        remove.exec();
    }
    // Without a filter nothing is recorded; recordableDelete() is then called only for the warning
    // it logs, and its empty result is dropped.
    if (recordable)
        (void)m_intents.record(request);
    else
        (void)recordableDelete(adapter, request);
    savepoint.release();
    noteWriteEnded();
}

std::optional<HttpJobTexts> VadarRepository::recordableDelete(
    const StoreAdapterBase &adapter, const HttpRequest &request)
{
    // The test that keeps an unfiltered delete out of the queue: a request without a query gives
    // nothing, and the local delete stands alone.
    if (request.url.hasQuery())
        return HttpJobTexts::of(HttpJobsQueue::rowOf(request));
    core::Logger::log(
        QStringLiteral("Deleted a %1 without unique values locally only; no backend delete is queued")
            .arg(adapter.modelName()),
        core::LogLevel::warning);
    return std::nullopt;
}

void VadarRepository::inOneTransaction(const std::function<void()> &body)
{
    // Declared first, so that it runs after the transaction has committed or rolled back.
    struct IntentsEnded {
        QueueIntentLog &intents;
        ~IntentsEnded() { intents.transactionsEnded(); }
    } ended {m_intents};
    core::Transaction transaction(m_db);
    // An exception from the body skips commit() and passes on to the caller; the intent log is
    // still told, by the destructor of the guard above.
    body();
    transaction.commit();
}

// The body runs on the calling thread and only the commit is handed to a worker. body is taken by
// value because the coroutine keeps its parameters across the suspension, when a caller's own
// object could be gone.
QCoro::Task<> VadarRepository::inOneTransactionCommittedOnWorker(std::function<void()> body)
{
    std::exception_ptr failure;
    {
        core::Transaction transaction(m_db);
        try {
            body();
            QCoro::Task<> committing = core::commitOnWorker(transaction);
            co_await std::move(committing);
        } catch (...) {
            // The error is kept instead of thrown on at once, so that the transaction object is
            // destroyed first and ownTransactionEnded() runs on success and failure alike. The
            // caller gets the error after that.
            failure = std::current_exception();
        }
    }
    ownTransactionEnded();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> VadarRepository::commitLarge(core::Transaction &transaction)
{
    const auto automaticCheckpoints
        = [this](int pages) { m_db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(pages)); };
    // With 0 SQLite makes no automatic checkpoint, so the large commit does not also copy its log
    // into the database file. The copies are made below, one file at a time, and then the usual
    // mark is set again.
    automaticCheckpoints(0);
    // At the commit SQLite reads back and sums again every frame of the log after the first page
    // written to it twice (the flush after each chunk does that), and syncs the log: far longer
    // than a frame for a large transaction, so on a worker.
    try {
        QCoro::Task<> committing = core::commitOnWorker(transaction);
        co_await std::move(committing);
    } catch (...) {
        // After a failed commit the usual mark is put back before the error passes on, or the log
        // of this connection would go on growing without automatic checkpoints.
        automaticCheckpoints(autoCheckpointPages);
        throw;
    }
    // Meanwhile a commit of this thread copies nothing either; a worker's copy does not wait for it.
    for (const QString &schema : {QStringLiteral("main"), queueSchema()}) {
        const QString path = m_db.fileName(schema);
        // SQLite gives no file name for a temporary or in-memory database, which has no log file
        // to copy.
        if (path.isEmpty())
            continue;
        QCoro::Task<> copying = core::checkpointOffThread(path);
        co_await std::move(copying);
    }
    automaticCheckpoints(autoCheckpointPages);
}

QCoro::Task<> VadarRepository::dropEndedIntentsGivingWay()
{
    // The slices rewrite the pages of every intent, tens of megabytes after a restore of 100,000:
    // the commit of the slice that passed the automatic checkpoint's mark copied them all into the
    // file on the event loop's thread. The copies run on a worker instead.
    core::LogCopiesOffThread logCopies(m_db);
    // Other code may begin a transaction while the loop waits, so this is checked before each
    // slice: a slice run then would become part of that transaction. trimEnded() returning false
    // ends the work as well.
    while (!m_db.inTransaction() && m_intents.trimEnded()) {
        QCoro::Task<> copying = logCopies.betweenCommits();
        co_await std::move(copying);
        QCoro::Task<> turn = core::letEventLoopTurn();
        co_await std::move(turn);
    }
    QCoro::Task<> copying = logCopies.finish();
    co_await std::move(copying);
}

void VadarRepository::noteWriteEnded()
{
    // Inside a caller's transaction the intents are not committed yet.
    if (!m_db.inTransaction())
        m_intents.transactionsEnded();
}

QSet<QString> VadarRepository::accessiblePropertyIds(const QString &userId)
{
    // A set, so several grants for the same property count once. Grants without a property id are
    // left out, and a user without grants gets an empty set.
    QSet<QString> ids;
    for (const UserPropertyAccess &grant :
        get<UserPropertyAccess>(StoreQuery::where(QStringLiteral("userId"), userId))) {
        if (!grant.propertyId.isEmpty())
            ids.insert(grant.propertyId);
    }
    return ids;
}

HttpHeaders VadarRepository::upsertHeaders()
{
    // In PostgREST "merge-duplicates" makes the POST update a row that already exists, and
    // "return=representation" sends the stored row back. The Accept type asks for that row as a
    // single object instead of an array.
    return {
        {QStringLiteral("Prefer"), QStringLiteral("resolution=merge-duplicates,return=representation")},
        {QStringLiteral("Accept"), QStringLiteral("application/vnd.pgrst.object+json")},
        {QStringLiteral("Content-Type"), QStringLiteral("application/json")},
    };
}

HttpRequest VadarRepository::upsertRequest(
    const QString &baseUrl, const StoreAdapterBase &adapter, const core::OrderedJson &remoteRow)
{
    // For a conflict column and key "id" with the value 7 the query reads
    // "on_conflict=id&id=eq.7&select=id,name". UpsertRows builds the same text on its own and
    // compares it on its first row, so a change here has to be made there too.
    QStringList parts;
    if (const std::optional<QString> conflict = adapter.onConflictColumn())
        parts.append(QStringLiteral("on_conflict=") + encoded(*conflict));
    parts.append(uniqueFilters(adapter, remoteRow));
    QStringList columns;
    for (const RemoteColumn &column : adapter.remoteColumns())
        columns.append(encoded(column.column));
    parts.append(QStringLiteral("select=") + columns.join(QLatin1Char(',')));

    HttpRequest request;
    request.method = QStringLiteral("POST");
    request.url = restUrl(baseUrl, adapter.remoteTableName(), parts);
    request.headers = upsertHeaders();
    request.body = core::dumpCompact(remoteRow).toUtf8();
    return request;
}

HttpRequest VadarRepository::deleteRequest(
    const QString &baseUrl, const StoreAdapterBase &adapter, const core::OrderedJson &remoteRow)
{
    HttpRequest request;
    request.method = QStringLiteral("DELETE");
    // The unique values are the only condition of the delete. A row without any gives a URL
    // without a query, which callers must not queue; removeLocal() and recordableDelete() test for
    // it.
    request.url = restUrl(baseUrl, adapter.remoteTableName(), uniqueFilters(adapter, remoteRow));
    return request;
}

} // namespace store
