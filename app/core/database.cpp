#include "core/database.h"

#include "core/connection_loan.h"
#include "core/sqlite_error.h"
#include "core/write_hold.h"

#include <QLoggingCategory>

#include <algorithm>
#include <atomic>

#include <sqlite3.h>

namespace core {

namespace {

quint64 nextAttachGeneration()
{
    static std::atomic<quint64> last {0};
    // The increment is atomic and returns the new value, so two threads attaching at once get
    // different numbers. The first value handed out is 1, which leaves 0 for a connection that has
    // attached nothing.
    return ++last;
}
Q_LOGGING_CATEGORY(lcDatabase, "tavenor.database")

// Once, before the process's first connection. SQLite's memory statistics take a global mutex on
// every allocation of every connection, and nothing here reads them. Only a matter of speed: when
// SQLite was started already, the call changes nothing.
void configureSqliteLibrary()
{
    // The initialiser of a local static runs once, and other threads arriving meanwhile wait for
    // it. That matters because sqlite3_config must not run alongside other SQLite calls.
    [[maybe_unused]] static const bool configured = [] {
        const int rc = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        if (rc != SQLITE_OK)
            qCDebug(lcDatabase) << "SQLite keeps its memory statistics:" << sqlite3_errstr(rc);
        return rc == SQLITE_OK;
    }();
}
} // namespace

bool isPlainSqlIdentifier(QStringView name)
{
    // Checked on every statement built from a name: by hand rather than with a pattern.
    if (name.isEmpty() || (name.front() >= u'0' && name.front() <= u'9'))
        return false;
    // The ranges are spelled out because QChar's own letter test would also accept letters such as
    // "é". Quotes, dots and blanks fail, so a name that passes cannot end the identifier it is
    // spliced into.
    return std::ranges::all_of(name, [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
    });
}

void requirePlainSqlIdentifier(QStringView name)
{
    if (!isPlainSqlIdentifier(name))
        throw SqliteError::misuse(QStringLiteral("Not a plain SQL identifier: \"%1\"").arg(name));
}

QString quotedSqlIdentifier(const QString &name)
{
    requirePlainSqlIdentifier(name);
    // No quote inside the name needs doubling, since the check has already refused it. The quotes
    // let a keyword such as "order", which passes the check, serve as a name.
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// The context shared by the three registrations: each setter gives SQLite this struct's address,
// and the static functions cast it back. A callback is registered only while its function is
// non-empty, so they call it without a check.
struct Database::Hooks {
    UpdateHook update;
    CommitHook commit;
    RollbackHook rollback;

    // SQLite calls these from C; no exception may cross back into it.
    static void onUpdate(void *context, int operation, const char *, const char *table, sqlite3_int64 rowId)
    {
        auto *hooks = static_cast<Hooks *>(context);
        // SQLite reports inserts, deletes and updates here, so whatever is neither of the first
        // two is an update.
        const Operation op = operation == SQLITE_INSERT ? Operation::insert
            : operation == SQLITE_DELETE                ? Operation::remove
                                                        : Operation::update;
        try {
            hooks->update(op, QString::fromUtf8(table), rowId);
        } catch (...) {
            qCWarning(lcDatabase) << "The update hook threw; the exception was dropped";
        }
    }

    static int onCommit(void *context)
    {
        try {
            // Non-zero tells SQLite to roll back instead.
            return static_cast<Hooks *>(context)->commit() ? 0 : 1;
        } catch (...) {
            qCWarning(lcDatabase) << "The commit hook threw; the commit is rolled back";
            return 1;
        }
    }

    static void onRollback(void *context)
    {
        try {
            static_cast<Hooks *>(context)->rollback();
        } catch (...) {
            qCWarning(lcDatabase) << "The rollback hook threw; the exception was dropped";
        }
    }
};

Database::Database(sqlite3 *db) : m_db(db), m_hooks(std::make_unique<Hooks>()) { }

Database Database::open(const QString &path, OpenMode mode)
{
    configureSqliteLibrary();
    int flags = 0;
    switch (mode) {
    case OpenMode::readOnly:
        flags = SQLITE_OPEN_READONLY;
        break;
    case OpenMode::readWrite:
        flags = SQLITE_OPEN_READWRITE;
        break;
    case OpenMode::create:
        flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    // A connection is used by one thread at a time (a worker thread opens its own): SQLite's
    // serialised mode would lock the connection's mutex on every call, each column read included.
    flags |= SQLITE_OPEN_NOMUTEX;
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite hands back a handle even when opening fails; it carries the message and must be closed.
        SqliteError error = SqliteError::fromConnection(db, rc);
        // Closed only after the error is built, because the message is read from this handle.
        sqlite3_close_v2(db);
        throw error;
    }
    // From here on, result codes carry the detail: a broken UNIQUE constraint gives 2067 instead
    // of the plain 19. The low byte is still the plain code (2067 & 0xff = 19).
    sqlite3_extended_result_codes(db, 1);
    return Database(db);
}

Database Database::openInMemory()
{
    // Each such connection gets a private database of its own, which is gone once the connection
    // closes.
    return open(QStringLiteral(":memory:"));
}

// The source is left with a null handle, so its destructor closes nothing and its other calls
// throw in requireOpen.
Database::Database(Database &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_attachGeneration(other.m_attachGeneration),
      m_hooks(std::move(other.m_hooks))
{
}

Database &Database::operator=(Database &&other) noexcept
{
    if (this != &other) {
        // Closing comes before the hooks are replaced: the old connection still points at the old
        // block, which the assignment to m_hooks frees. Without the self-assignment test this
        // would close the very handle to be kept.
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_attachGeneration = other.m_attachGeneration;
        m_hooks = std::move(other.m_hooks);
    }
    return *this;
}

Database::~Database()
{
    close();
}

void Database::close() noexcept
{
    if (!m_db)
        return;
    // A worker may still be committing on this handle; closing it meanwhile would pull it from
    // under that commit.
    connection_loan::waitIfLent(m_db);
    // Unregistered first: the functions die with this object, while a statement still alive keeps the
    // connection open (close_v2 defers the close until the last statement is finalized).
    sqlite3_update_hook(m_db, nullptr, nullptr);
    sqlite3_commit_hook(m_db, nullptr, nullptr);
    sqlite3_rollback_hook(m_db, nullptr, nullptr);
    // A transaction still open is rolled back by SQLite, and the rollback hook, already removed,
    // does not hear of it.
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// The gate in front of SQLite calls. The null test comes first, so the loan is asked about real
// handles only; the handle is returned so that the check can stand inside the call's argument
// list.
static sqlite3 *requireOpen(sqlite3 *db)
{
    if (!db)
        throw SqliteError::misuse(QStringLiteral("Database is not open"));
    connection_loan::waitIfLent(db);
    return db;
}

QString Database::fileName(const QString &schema) const
{
    const char *name = sqlite3_db_filename(requireOpen(m_db), schema.toUtf8().constData());
    // SQLite gives null for a schema it does not know, so an unknown name and an in-memory
    // database both come back empty.
    return name ? QString::fromUtf8(name) : QString();
}

void Database::exec(const QString &sql)
{
    sqlite3 *db = requireOpen(m_db);
    if (write_hold::refusesWrites(db)) {
        execChecked(sql);
        return;
    }
    // SQLite stops at the first statement that fails. Those before it have taken effect and stay
    // so unless a surrounding transaction is rolled back. Rows of a query are discarded, as no
    // callback is given.
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw SqliteError::fromConnection(m_db, rc, sql);
}

void Database::execChecked(const QString &sql)
{
    // Statement by statement, so that only the writes among them are refused.
    const QByteArray utf8 = sql.toUtf8();
    const char *next = utf8.constData();
    const char *end = next + utf8.size();
    while (next < end) {
        sqlite3_stmt *raw = nullptr;
        const char *tail = nullptr;
        // Each statement is compiled only after the ones before it have run. "CREATE TABLE t(x);
        // INSERT INTO t VALUES(1)" depends on this, as the INSERT does not compile until t exists.
        const int rc = sqlite3_prepare_v3(m_db, next, int(end - next), 0, &raw, &tail);
        if (rc != SQLITE_OK)
            throw SqliteError::fromConnection(m_db, rc, sql);
        next = tail ? tail : end;
        // Blanks, comments or a lone semicolon compile to no statement; next has already moved
        // past them.
        if (!raw)
            continue;
        Statement statement(raw);
        statement.exec();
    }
}

Statement Database::prepare(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    const char *end = utf8.constData() + utf8.size();
    const char *tail = nullptr;
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v3(requireOpen(m_db), utf8.constData(), int(utf8.size()), 0, &stmt, &tail);
    if (rc != SQLITE_OK)
        throw SqliteError::fromConnection(m_db, rc, sql);
    // Wrapped before the checks below, so that a throw from them does not leave the raw statement
    // behind.
    Statement statement(stmt);
    if (!stmt)
        throw SqliteError::misuse(QStringLiteral("No statement to prepare"), sql);
    if (tail && tail < end) {
        // Only whitespace and comments may follow; a second statement would otherwise never run.
        sqlite3_stmt *next = nullptr;
        // The rest is compiled but not run. After "SELECT 1; -- done" it yields no statement and
        // is accepted; after "SELECT 1; SELECT 2" it yields one and is refused. Text that does not
        // compile is refused too.
        rc = sqlite3_prepare_v3(m_db, tail, int(end - tail), 0, &next, nullptr);
        sqlite3_finalize(next);
        if (rc != SQLITE_OK || next)
            throw SqliteError::misuse(QStringLiteral("More than one statement given to prepare"), sql);
    }
    return statement;
}

qint64 Database::changes() const
{
    // Rows changed by triggers or foreign key actions are not counted here.
    return sqlite3_changes64(requireOpen(m_db));
}

qint64 Database::totalChanges() const
{
    // Counts from the opening of the connection, with the rows changed by triggers and foreign key
    // actions, so the difference of two readings covers the work between them.
    return sqlite3_total_changes64(requireOpen(m_db));
}

qint64 Database::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(requireOpen(m_db));
}

bool Database::inTransaction() const
{
    // A worker committing it holds it until it is done.
    if (m_db && connection_loan::lentElsewhere(m_db))
        return true;
    // Reached after the loan test because requireOpen would block until the worker is done. SQLite
    // leaves autocommit mode at BEGIN, so 0 means a transaction is open.
    return sqlite3_get_autocommit(requireOpen(m_db)) == 0;
}

void Database::flushCache()
{
    const int rc = sqlite3_db_cacheflush(requireOpen(m_db));
    if (rc != SQLITE_OK)
        throw SqliteError::fromConnection(m_db, rc);
}

void Database::setBusyTimeout(std::chrono::milliseconds timeout)
{
    // Zero or less switches the waiting off, and a locked database then fails at once.
    const int rc = sqlite3_busy_timeout(requireOpen(m_db), int(timeout.count()));
    if (rc != SQLITE_OK)
        throw SqliteError::fromConnection(m_db, rc);
}

QString Database::journalMode()
{
    Statement statement = prepare(QStringLiteral("PRAGMA journal_mode"));
    return statement.step() ? statement.columnText(0).toLower() : QString();
}

bool Database::enableWal()
{
    if (journalMode() == QLatin1String("wal"))
        return true;
    Statement statement = prepare(QStringLiteral("PRAGMA journal_mode=WAL"));
    return statement.step() && statement.columnText(0).toLower() == QLatin1String("wal");
}

void Database::setForeignKeys(bool enabled)
{
    exec(enabled ? QStringLiteral("PRAGMA foreign_keys = ON") : QStringLiteral("PRAGMA foreign_keys = OFF"));
}

bool Database::foreignKeys()
{
    Statement statement = prepare(QStringLiteral("PRAGMA foreign_keys"));
    return statement.step() && statement.columnInt64(0) != 0;
}

void Database::setTriggersEnabled(bool enabled)
{
    int now = 0;
    const int rc
        = sqlite3_db_config(requireOpen(m_db), SQLITE_DBCONFIG_ENABLE_TRIGGER, enabled ? 1 : 0, &now);
    if (rc != SQLITE_OK)
        throw SqliteError::fromConnection(m_db, rc);
}

bool Database::triggersEnabled() const
{
    int now = 0;
    // The value -1 leaves the setting alone and only reports it.
    const int rc = sqlite3_db_config(requireOpen(m_db), SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &now);
    if (rc != SQLITE_OK)
        throw SqliteError::fromConnection(m_db, rc);
    return now != 0;
}

// SQLite does not report rows of WITHOUT ROWID tables, nor those removed when a DELETE without
// WHERE empties a table in one go.
void Database::setUpdateHook(UpdateHook hook)
{
    // Also guards the next line: a moved-from Database has no hooks block, and no handle either,
    // so it throws here.
    requireOpen(m_db);
    m_hooks->update = std::move(hook);
    if (m_hooks->update)
        sqlite3_update_hook(m_db, &Hooks::onUpdate, m_hooks.get());
    else
        sqlite3_update_hook(m_db, nullptr, nullptr);
}

void Database::setCommitHook(CommitHook hook)
{
    requireOpen(m_db);
    m_hooks->commit = std::move(hook);
    if (m_hooks->commit)
        sqlite3_commit_hook(m_db, &Hooks::onCommit, m_hooks.get());
    else
        sqlite3_commit_hook(m_db, nullptr, nullptr);
}

// The hook also runs when the commit hook vetoes a commit, since SQLite turns that into a
// rollback.
void Database::setRollbackHook(RollbackHook hook)
{
    requireOpen(m_db);
    m_hooks->rollback = std::move(hook);
    if (m_hooks->rollback)
        sqlite3_rollback_hook(m_db, &Hooks::onRollback, m_hooks.get());
    else
        sqlite3_rollback_hook(m_db, nullptr, nullptr);
}

void Database::attach(const QString &path, const QString &schemaName)
{
    requirePlainSqlIdentifier(schemaName);
    Statement statement = prepare(QStringLiteral("ATTACH DATABASE ? AS ") + schemaName);
    statement.bind(1, path);
    statement.exec();
    // Moved on only once the attach has succeeded. If one connection attaches (1), another
    // attaches (2) and the first detaches (3), no two of these states share a number.
    m_attachGeneration = nextAttachGeneration();
}

void Database::detach(const QString &schemaName)
{
    requirePlainSqlIdentifier(schemaName);
    exec(QStringLiteral("DETACH DATABASE ") + schemaName);
    m_attachGeneration = nextAttachGeneration();
}

bool Database::tableExists(const QString &table, const QString &schema)
{
    requirePlainSqlIdentifier(table);
    requirePlainSqlIdentifier(schema);
    // A schema name cannot be a bound value in this position, hence the splice; the table name is
    // bound. Views and indexes do not count as tables.
    Statement statement
        = prepare(QStringLiteral("SELECT 1 FROM %1.sqlite_master WHERE type = 'table' AND name = ? "
                                 "COLLATE NOCASE")
                      .arg(schema));
    statement.bind(1, table);
    return statement.step();
}

QStringList Database::columnNames(const QString &table, const QString &schema)
{
    requirePlainSqlIdentifier(table);
    requirePlainSqlIdentifier(schema);
    Statement statement = prepare(QStringLiteral("SELECT name FROM pragma_table_info(?, ?) ORDER BY cid"));
    statement.bindAll(table, schema);
    QStringList names;
    while (statement.step())
        names.append(statement.columnText(0));
    return names;
}

} // namespace core
