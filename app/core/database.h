#pragma once

#include "core/statement.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

struct sqlite3;

namespace core {

// Whether a name may be spliced into SQL: ASCII letters, digits and underscores, not starting with a
// digit. Only names from our own code are spliced, and they are checked all the same.
bool isPlainSqlIdentifier(QStringView name);
// Throws SqliteError when the name is not a plain identifier.
void requirePlainSqlIdentifier(QStringView name);
// The identifier in double quotes, checked as requirePlainSqlIdentifier does.
QString quotedSqlIdentifier(const QString &name);

// One SQLite connection, closed on destruction. Used on one thread; a worker opens its own, or is
// lent this one for a commit (commitOnWorker), and meanwhile every other thread's call on it or its
// statements waits. Every failure throws SqliteError.
class Database {
public:
    enum class OpenMode {
        readOnly,
        readWrite,
        // Read-write, creating the file when it does not exist.
        create,
    };
    enum class Operation {
        insert,
        update,
        // An SQL DELETE.
        remove,
    };
    using UpdateHook = std::function<void(Operation operation, const QString &table, qint64 rowId)>;
    // Returns whether the commit may go ahead; false turns it into a rollback.
    using CommitHook = std::function<bool()>;
    using RollbackHook = std::function<void()>;

    static Database open(const QString &path, OpenMode mode = OpenMode::create);
    static Database openInMemory();

    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database();

    bool isOpen() const { return m_db != nullptr; }
    sqlite3 *handle() const { return m_db; }
    // The file of the main (or an attached) database; empty for an in-memory one.
    QString fileName(const QString &schema = QStringLiteral("main")) const;

    // Runs one or more statements that take no values. While a long job holds the connection's
    // transaction (write_hold), a write among them is refused.
    void exec(const QString &sql);
    // Prepares exactly one statement; trailing statements are an error rather than being dropped.
    [[nodiscard]] Statement prepare(const QString &sql);

    // Rows changed by the latest INSERT, UPDATE or DELETE.
    qint64 changes() const;
    qint64 totalChanges() const;
    qint64 lastInsertRowId() const;
    // True, without waiting, while a worker commits this connection's transaction.
    bool inTransaction() const;
    // Writes the pages a transaction still open has changed to the log (or the file), so that its
    // commit has less to write; nothing is committed.
    void flushCache();

    void setBusyTimeout(std::chrono::milliseconds timeout);
    // The journal mode in lower case ("wal", "delete", "memory", ...).
    QString journalMode();
    // Switches the file to write-ahead logging when it is not already; returns whether WAL is in force
    // (never for an in-memory database).
    [[nodiscard]] bool enableWal();
    // Has no effect inside a transaction (an SQLite rule); read foreignKeys() back where it matters.
    void setForeignKeys(bool enabled);
    bool foreignKeys();
    // This connection's triggers, on by default; other connections keep theirs. Statements prepared
    // before a change are prepared again at their next step.
    void setTriggersEnabled(bool enabled);
    bool triggersEnabled() const;

    // The hooks are owned by this connection and unregistered when it closes; an empty function removes
    // one. They run inside SQLite's own call and must not use this connection. An exception thrown from
    // a hook is caught: for the commit hook it vetoes the commit, for the others it is dropped.
    void setUpdateHook(UpdateHook hook);
    void setCommitHook(CommitHook hook);
    void setRollbackHook(RollbackHook hook);

    // The path is bound as a value; the schema name must be a plain identifier.
    void attach(const QString &path, const QString &schemaName);
    void detach(const QString &schemaName);
    // Moves with each attach and detach through this connection, to a value no connection of the
    // process had before: SQLite's counters of an attached file start again when it is attached anew.
    quint64 attachGeneration() const { return m_attachGeneration; }

    // Whether the schema has a table of that name (SQLite compares table names case-insensitively).
    bool tableExists(const QString &table, const QString &schema = QStringLiteral("main"));
    // The columns of the table in declaration order; empty when there is no such table.
    QStringList columnNames(const QString &table, const QString &schema = QStringLiteral("main"));

private:
    struct Hooks;

    explicit Database(sqlite3 *db);
    void close() noexcept;
    void execChecked(const QString &sql);
    void installHooks();

    sqlite3 *m_db = nullptr;
    quint64 m_attachGeneration = 0;
    // On the heap so the pointer given to SQLite stays put when the Database moves.
    std::unique_ptr<Hooks> m_hooks;
};

} // namespace core
