/*
 * Exercises a SQLite wrapper against the real library: connections and their hooks, binding and
 * reading through statements, and scopes that undo their work unless it is committed or released.
 * Errors arrive as exceptions, which expectSqliteError turns into values whose codes and text can
 * be compared. Tests that need a second connection or a worker thread use a file database from the
 * fixture; the others mostly open one in memory. Where a worker commits, the hook and the event
 * loop signal each other through atomics.
 */
#include "core/database.h"
#include "core/failure.h"
#include "core/sqlite_error.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "core/worker_commit.h"

#include "support/event_loop.h"

#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <limits>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Returns column 0 of the first row, so the query must yield one. EXPECT is used because a fatal
// ASSERT cannot stand in a function that returns a value.
qint64 scalar(core::Database &db, const QString &sql)
{
    core::Statement statement = db.prepare(sql);
    EXPECT_TRUE(statement.step()) << sql.toStdString();
    return statement.columnInt64(0);
}

qint64 rowCount(core::Database &db, const QString &table)
{
    // A table name cannot be a bound parameter, so it is pasted in; that also lets callers pass a
    // schema, as in queue.requests.
    return scalar(db, QStringLiteral("SELECT count(*) FROM ") + table);
}

// The v column of t in insertion order.
std::vector<qint64> values(core::Database &db)
{
    std::vector<qint64> result;
    core::Statement statement = db.prepare(QStringLiteral("SELECT v FROM t ORDER BY id"));
    while (statement.step())
        result.push_back(statement.columnInt64(0));
    return result;
}

void insertValue(core::Database &db, qint64 value)
{
    // The id is left to SQLite, which numbers the rows upwards; values() relies on that for its
    // order.
    db.prepare(QStringLiteral("INSERT INTO t (v) VALUES (?)")).bindAll(value).exec();
}

// Runs f and returns the SqliteError it throws; fails the test when it throws nothing.
template<class F>
core::SqliteError expectSqliteError(F &&f)
{
    // Only SqliteError is caught, so another exception type still surfaces as itself.
    try {
        f();
    } catch (const core::SqliteError &error) {
        return error;
    }
    ADD_FAILURE() << "no SqliteError thrown";
    // Reached after the failure was recorded. SQLITE_OK matches none of the codes the callers
    // expect.
    return core::SqliteError(SQLITE_OK, QString());
}

// A file database in a temporary directory with one table t(id INTEGER PRIMARY KEY, v).
class DatabaseFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    }

    QString path(const QString &name = QStringLiteral("main.db")) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    // Declared after m_dir because its initialiser calls path(), which needs the directory.
    // Members are destroyed in reverse, so the connection closes before the directory is deleted.
    core::Database m_db = core::Database::open(path());
};

} // namespace

// --- Database ---

TEST(Database, OpenModes)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.db"));
    // Outside create mode a missing file is an error; otherwise a mistyped path would quietly
    // become a new, empty database.
    EXPECT_EQ(expectSqliteError([&] {
        (void)core::Database::open(missing, core::Database::OpenMode::readWrite);
    }).resultCode(),
        SQLITE_CANTOPEN);
    EXPECT_EQ(expectSqliteError([&] {
        (void)core::Database::open(missing, core::Database::OpenMode::readOnly);
    }).resultCode(),
        SQLITE_CANTOPEN);

    const QString file = dir.filePath(QStringLiteral("data.db"));
    {
        // The block closes the writing connection before the file is opened again as read-only.
        core::Database created = core::Database::open(file, core::Database::OpenMode::create);
        created.exec(QStringLiteral("CREATE TABLE t (v); INSERT INTO t VALUES (7)"));
        EXPECT_EQ(created.fileName(), file);
    }
    core::Database readOnly = core::Database::open(file, core::Database::OpenMode::readOnly);
    EXPECT_EQ(scalar(readOnly, QStringLiteral("SELECT v FROM t")), 7);
    EXPECT_EQ(
        expectSqliteError([&] { readOnly.exec(QStringLiteral("INSERT INTO t VALUES (8)")); }).resultCode(),
        SQLITE_READONLY);

    core::Database memory = core::Database::openInMemory();
    EXPECT_EQ(memory.fileName(), QString());
}

TEST(Database, ConstraintViolationThrowsWithCodeAndSql)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
                           "CREATE TABLE child (parent_id INTEGER REFERENCES parent(id));"
                           "INSERT INTO parent VALUES (1, 'a')"));
    // SQLite normally leaves foreign keys unchecked until each connection turns them on; without
    // this the child row 99 would be accepted.
    db.setForeignKeys(true);
    EXPECT_TRUE(db.foreignKeys());

    // The four cases share the primary code SQLITE_CONSTRAINT, and only the extended code tells
    // them apart. A duplicate primary key even says "UNIQUE constraint failed" in its message,
    // just like a duplicate name.
    struct Case {
        const char *sql;
        int extendedCode;
        const char *messagePart;
    } cases[] = {
        {"INSERT INTO parent VALUES (2, 'a')", SQLITE_CONSTRAINT_UNIQUE,
            "UNIQUE constraint failed: parent.name"},
        {"INSERT INTO parent VALUES (1, 'b')", SQLITE_CONSTRAINT_PRIMARYKEY,
            "UNIQUE constraint failed: parent.id"},
        {"INSERT INTO parent VALUES (3, NULL)", SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed"},
        {"INSERT INTO child VALUES (99)", SQLITE_CONSTRAINT_FOREIGNKEY, "FOREIGN KEY constraint failed"},
    };
    for (const Case &c : cases) {
        const QString sql = QString::fromUtf8(c.sql);
        const core::SqliteError error = expectSqliteError([&] { db.prepare(sql).exec(); });
        EXPECT_EQ(error.resultCode(), SQLITE_CONSTRAINT) << c.sql;
        EXPECT_EQ(error.extendedCode(), c.extendedCode) << c.sql;
        EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.messagePart)))
            << error.details().toStdString();
        EXPECT_EQ(error.sql(), sql);
    }
    // Each failed insert left nothing behind: only the row from the setup remains.
    EXPECT_EQ(rowCount(db, QStringLiteral("parent")), 1);
    EXPECT_EQ(rowCount(db, QStringLiteral("child")), 0);
}

TEST(Database, PrepareTakesExactlyOneStatement)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE t (v)"));

    // Whitespace, semicolons and comments after the statement are fine.
    EXPECT_NO_THROW(db.prepare(QStringLiteral("SELECT 1;  -- the answer\n")).exec());

    // SQLite's own prepare compiles the first statement and merely points at the rest. The wrapper
    // has to look at that rest, or the second INSERT would be dropped without a word.
    const core::SqliteError twoStatements = expectSqliteError(
        [&] { (void)db.prepare(QStringLiteral("INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)")); });
    EXPECT_EQ(twoStatements.resultCode(), SQLITE_MISUSE);
    EXPECT_EQ(rowCount(db, QStringLiteral("t")), 0);

    // A comment alone compiles to no statement at all, which would leave nothing to step.
    EXPECT_EQ(expectSqliteError([&] { (void)db.prepare(QStringLiteral("  -- nothing")); }).resultCode(),
        SQLITE_MISUSE);

    const core::SqliteError syntax = expectSqliteError([&] { (void)db.prepare(QStringLiteral("SELEC 1")); });
    EXPECT_EQ(syntax.resultCode(), SQLITE_ERROR);
    EXPECT_TRUE(syntax.message().contains(QStringLiteral("syntax error")));

    const core::SqliteError missing
        = expectSqliteError([&] { db.exec(QStringLiteral("SELECT * FROM nowhere")); });
    EXPECT_TRUE(missing.message().contains(QStringLiteral("no such table: nowhere")));
    EXPECT_EQ(missing.sql(), QStringLiteral("SELECT * FROM nowhere"));
}

TEST_F(DatabaseFile, WalModeOnFileDatabase)
{
    EXPECT_EQ(m_db.journalMode(), QStringLiteral("delete"));
    EXPECT_TRUE(m_db.enableWal());
    EXPECT_EQ(m_db.journalMode(), QStringLiteral("wal"));
    // Turning WAL on twice is no error and answers true again.
    EXPECT_TRUE(m_db.enableWal());

    // WAL belongs to the file: another connection sees it, and reads while this one writes.
    core::Database reader = core::Database::open(path(), core::Database::OpenMode::readOnly);
    EXPECT_EQ(reader.journalMode(), QStringLiteral("wal"));
    // While this transaction is open the reader sees the last committed state, so it counts 0 and
    // neither side blocks the other. After the commit it counts 1.
    core::Transaction writing(m_db);
    insertValue(m_db, 1);
    EXPECT_EQ(rowCount(reader, QStringLiteral("t")), 0);
    writing.commit();
    EXPECT_EQ(rowCount(reader, QStringLiteral("t")), 1);

    core::Database memory = core::Database::openInMemory();
    // An in-memory database cannot use WAL; enableWal() says so by its result and does not throw.
    EXPECT_FALSE(memory.enableWal());
    EXPECT_EQ(memory.journalMode(), QStringLiteral("memory"));
}

TEST(Database, UpdateHookReportsInsertUpdateDeleteWithTableAndRowId)
{
    struct Change {
        core::Database::Operation operation;
        QString table;
        qint64 rowId;
        bool operator==(const Change &) const = default;
    };
    // Declared before the connection, so the vector the hook writes to outlives the hook.
    std::vector<Change> changes;
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE tenant (id INTEGER PRIMARY KEY, name TEXT)"));
    // SQLite forbids an update hook to modify the connection that called it, so this one only
    // records what it is told.
    db.setUpdateHook([&](core::Database::Operation operation, const QString &table, qint64 rowId) {
        changes.push_back({operation, table, rowId});
    });

    db.exec(QStringLiteral("INSERT INTO tenant VALUES (41, 'a'); UPDATE tenant SET name = 'b' WHERE id = 41;"
                           "DELETE FROM tenant WHERE id = 41"));
    const std::vector<Change> expected = {
        {core::Database::Operation::insert, QStringLiteral("tenant"), 41},
        {core::Database::Operation::update, QStringLiteral("tenant"), 41},
        {core::Database::Operation::remove, QStringLiteral("tenant"), 41},
    };
    EXPECT_EQ(changes, expected);

    // The hook moves with the connection, and an empty function removes it.
    core::Database moved = std::move(db);
    moved.exec(QStringLiteral("INSERT INTO tenant VALUES (42, 'c')"));
    ASSERT_EQ(changes.size(), 4u);
    // The outer parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(changes.back(), (Change {core::Database::Operation::insert, QStringLiteral("tenant"), 42}));
    moved.setUpdateHook({});
    moved.exec(QStringLiteral("INSERT INTO tenant VALUES (43, 'd')"));
    EXPECT_EQ(changes.size(), 4u);
}

TEST(Database, CommitHookSeesCommitsAndCanVetoThem)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE t (v)"));
    int commits = 0;
    int rollbacks = 0;
    bool allow = true;
    // True lets the commit go on. SQLite's C callback works the other way round: there a non-zero
    // result turns the commit into a rollback.
    db.setCommitHook([&] {
        ++commits;
        return allow;
    });
    db.setRollbackHook([&] { ++rollbacks; });

    // Outside a transaction a statement commits by itself, so the hook runs once for it.
    db.exec(QStringLiteral("INSERT INTO t VALUES (1)"));
    EXPECT_EQ(commits, 1);
    {
        // The hook runs for the commit, not for each statement: after two inserts the count is
        // still 1, and commit() makes it 2.
        core::Transaction transaction(db);
        db.exec(QStringLiteral("INSERT INTO t VALUES (2); INSERT INTO t VALUES (3)"));
        EXPECT_EQ(commits, 1);
        transaction.commit();
    }
    EXPECT_EQ(commits, 2);
    {
        // Never committed, so the destructor rolls back. That fires the rollback hook but not the
        // commit hook.
        core::Transaction abandoned(db);
        db.exec(QStringLiteral("INSERT INTO t VALUES (4)"));
    }
    EXPECT_EQ(commits, 2);
    EXPECT_EQ(rollbacks, 1);

    allow = false;
    {
        core::Transaction vetoed(db);
        db.exec(QStringLiteral("INSERT INTO t VALUES (5)"));
        // A veto makes SQLite roll the transaction back itself, so nothing is open afterwards and
        // the rollback count goes from 1 to 2.
        EXPECT_EQ(expectSqliteError([&] { vetoed.commit(); }).extendedCode(), SQLITE_CONSTRAINT_COMMITHOOK);
        EXPECT_FALSE(db.inTransaction());
    }
    EXPECT_EQ(rollbacks, 2);

    // A throwing hook vetoes as well, rather than unwinding through SQLite.
    db.setCommitHook([]() -> bool { throw std::runtime_error("hook failed"); });
    EXPECT_EQ(expectSqliteError([&] { db.exec(QStringLiteral("INSERT INTO t VALUES (6)")); }).extendedCode(),
        SQLITE_CONSTRAINT_COMMITHOOK);
    db.setCommitHook({});
    // Rows 1, 2 and 3 remain; 4 was abandoned, and 5 and 6 were vetoed.
    EXPECT_EQ(rowCount(db, QStringLiteral("t")), 3);
}

// A commit handed to a worker: the event loop turns meanwhile, and a use of the connection from
// the window's thread waits until the commit has ended instead of running beside it. A commit that
// fails there fails the task, with nothing left open.
TEST_F(DatabaseFile, ACommitOnAWorkerLetsTheEventLoopTurnWhileTheConnectionWaitsForIt)
{
    ASSERT_TRUE(m_db.enableWal());
    // These flags are atomic because the commit hook runs on the worker while the timer and the
    // checks run on the window's thread.
    std::atomic<bool> readBegun {false};
    std::atomic<bool> hookReturned {false};
    std::atomic<bool> turnedDuringCommit {false};
    std::atomic<bool> allow {true};
    // Inside COMMIT, on the worker: waits (at most ten seconds) for the window's thread to turn.
    m_db.setCommitHook([&] {
        // The deadline keeps the test from hanging: if the loop never turns, the hook gives up and
        // turnedDuringCommit stays false.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!readBegun && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        turnedDuringCommit = readBegun.load();
        hookReturned = true;
        return allow.load();
    });
    struct Read {
        bool afterCommit = false;
        // No count can be -1, so a value that was never filled in would show.
        qint64 rows = -1;
        bool inTransaction = false;
    };
    std::optional<Read> read;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (read || readBegun)
            return;
        // Raised before the connection is touched, because it lets the hook go on. Raised after
        // the read, it would leave the read waiting for a commit that itself waits for this flag,
        // until the deadline.
        readBegun = true;
        Read seen;
        // The order of these reads matters. inTransaction() is expected to answer while the worker
        // is still committing, whereas rowCount() has to wait for the commit. hookReturned is read
        // last, so true shows that the count came after the hook.
        seen.inTransaction = m_db.inTransaction();
        seen.rows = rowCount(m_db, QStringLiteral("t"));
        seen.afterCommit = hookReturned;
        read = seen;
    });

    {
        core::Transaction transaction(m_db);
        m_db.exec(QStringLiteral("INSERT INTO t (v) VALUES (1), (2), (3)"));
        // Started before the commit, but it can fire only once the loop turns, which happens
        // inside runTask.
        ticker.start();
        runTask(core::commitOnWorker(transaction));
        ticker.stop();
        EXPECT_FALSE(transaction.isActive());
    }
    EXPECT_TRUE(turnedDuringCommit) << "the event loop turned while the worker committed";
    // Fatal, because the checks below dereference the optional.
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->inTransaction) << "still in the transaction while the worker holds it";
    EXPECT_TRUE(read->afterCommit) << "the read waited for the commit";
    EXPECT_EQ(read->rows, 3);
    EXPECT_FALSE(m_db.inTransaction());

    allow = false;
    hookReturned = false;
    {
        core::Transaction vetoed(m_db);
        m_db.exec(QStringLiteral("INSERT INTO t (v) VALUES (4)"));
        // Set beforehand so that the hook does not wait; the ticker is stopped and would never
        // raise it.
        readBegun = true;
        // The veto happens on the worker, but its exception has to come out of runTask on this
        // thread.
        try {
            runTask(core::commitOnWorker(vetoed));
            ADD_FAILURE() << "the vetoed commit succeeded";
        } catch (const core::SqliteError &error) {
            EXPECT_EQ(error.extendedCode(), SQLITE_CONSTRAINT_COMMITHOOK);
        }
        EXPECT_FALSE(vetoed.isActive());
    }
    // The hook refers to locals of this test, while m_db belongs to the fixture and lives longer,
    // so the hook is removed before they go.
    m_db.setCommitHook({});
    EXPECT_FALSE(m_db.inTransaction());
    EXPECT_EQ(rowCount(m_db, QStringLiteral("t")), 3);
}

// A commit on a worker that fails with its transaction still open (a reader keeps the file from
// being written): a write that waited for the worker on the window's thread is refused rather than
// joining that transaction, where the caller's rollback would take it back after it was accepted.
TEST_F(DatabaseFile, AWriteThatWaitedForAFailedWorkerCommitIsRefusedNotLost)
{
    core::Database reader = core::Database::open(path());
    // The SELECT takes a shared lock, and the open transaction keeps it. The file is not in WAL
    // mode here, so the writer cannot finish its commit while that lock is held.
    reader.exec(QStringLiteral("BEGIN; SELECT count(*) FROM t;"));
    std::atomic<bool> writeBegun {false};
    // Inside COMMIT, on the worker, once it has met the reader's lock (SQLite takes that lock before
    // any commit hook runs): waits (at most ten seconds) for the window's thread to start its write,
    // then gives up, so that the commit fails with its transaction open.
    const auto waitForTheWrite = [](void *begun, int) -> int {
        // The lambda captures nothing, so that it converts to the plain function pointer SQLite
        // wants; the flag comes in through the void pointer instead.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!*static_cast<std::atomic<bool> *>(begun) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        // The flag goes up just before the write reaches the connection, so this pause gives the
        // write time to get there and wait.
        std::this_thread::sleep_for(20ms);
        // Zero tells SQLite to stop retrying, which ends the COMMIT with SQLITE_BUSY.
        return 0;
    };
    sqlite3_busy_handler(m_db.handle(), waitForTheWrite, &writeBegun);
    std::optional<QString> refusal;
    bool accepted = false;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (writeBegun)
            return;
        // Raised first, since the busy handler on the worker waits for it; the exec below may
        // block until that commit has ended.
        writeBegun = true;
        try {
            m_db.exec(QStringLiteral("INSERT INTO t (v) VALUES (99)"));
            accepted = true;
        } catch (const core::SqliteError &error) {
            refusal = error.message();
        }
    });
    {
        core::Transaction transaction(m_db);
        m_db.exec(QStringLiteral("INSERT INTO t (v) VALUES (1)"));
        ticker.start();
        // Unlike a vetoed commit, a busy one leaves SQLite's transaction open so that it can be
        // tried again. Here nobody retries, and the destructor rolls it back at the end of the
        // block.
        EXPECT_EQ(
            expectSqliteError([&] { runTask(core::commitOnWorker(transaction)); }).resultCode(), SQLITE_BUSY);
        ticker.stop();
        EXPECT_TRUE(transaction.isActive()) << "the failed commit left the transaction open";
    }
    // The handler points at the local writeBegun, so it is removed before that variable goes.
    sqlite3_busy_handler(m_db.handle(), nullptr, nullptr);
    // Frees the shared lock; the insert further down could not commit while it was held.
    reader.exec(QStringLiteral("COMMIT"));
    ASSERT_TRUE(writeBegun);
    EXPECT_FALSE(accepted) << "the write joined the transaction the rollback took back";
    EXPECT_EQ(refusal, core::commitUnderWayRefusal());
    EXPECT_EQ(rowCount(m_db, QStringLiteral("t")), 0);
    // Once the commit has ended, writes go on.
    m_db.exec(QStringLiteral("INSERT INTO t (v) VALUES (2)"));
    // Only the value 2 is there: 1 was rolled back with its transaction and 99 was refused.
    EXPECT_EQ(rowCount(m_db, QStringLiteral("t")), 1);
}

TEST_F(DatabaseFile, SecondConnectionWaitsForLockUnderBusyTimeout)
{
    core::Database other = core::Database::open(path());
    core::Transaction holder(m_db);
    insertValue(m_db, 1);

    // Zero means no waiting, so the lock conflict shows at once.
    other.setBusyTimeout(0ms);
    // The constructor itself fails, so by default a Transaction takes the write lock when it
    // begins and not at its first write. As nothing began, there is nothing to undo.
    const core::SqliteError busy = expectSqliteError([&] { core::Transaction blocked(other); });
    EXPECT_EQ(busy.resultCode(), SQLITE_BUSY);
    EXPECT_FALSE(other.inTransaction());

    // With a timeout the second writer waits for the first to commit instead of failing. The
    // holder waits too: its commit needs the shared lock the waiter takes between its retries.
    other.setBusyTimeout(10s);
    m_db.setBusyTimeout(10s);
    // An exception that escaped the thread's function would end the process, so it is carried over
    // to this thread.
    std::exception_ptr commitFailure;
    std::jthread committer([&] {
        // Gives this thread time to reach its own begin below and wait there for the lock.
        std::this_thread::sleep_for(50ms);
        try {
            holder.commit();
        } catch (...) {
            commitFailure = std::current_exception();
        }
    });
    // Blocks in the constructor, retrying until the other thread has committed.
    core::Transaction waiting(other);
    // Joined before commitFailure is read, so the two threads never touch it at the same time.
    committer.join();
    ASSERT_FALSE(commitFailure) << "the holder's commit failed";
    insertValue(other, 2);
    waiting.commit();
    EXPECT_EQ(rowCount(m_db, QStringLiteral("t")), 2);
}

TEST_F(DatabaseFile, AttachedFileWritesInOneTransaction)
{
    m_db.attach(path(QStringLiteral("queue.db")), QStringLiteral("queue"));
    m_db.exec(QStringLiteral("CREATE TABLE queue.requests (id INTEGER PRIMARY KEY, body TEXT)"));
    EXPECT_TRUE(m_db.tableExists(QStringLiteral("requests"), QStringLiteral("queue")));
    // Without a schema name the attached database is not searched.
    EXPECT_FALSE(m_db.tableExists(QStringLiteral("requests")));
    EXPECT_EQ(m_db.fileName(QStringLiteral("queue")), path(QStringLiteral("queue.db")));

    const auto writeBoth = [&](core::Database &db) {
        insertValue(db, 1);
        db.prepare(QStringLiteral("INSERT INTO queue.requests (body) VALUES (?)"))
            .bindAll(QStringLiteral("POST"))
            .exec();
    };
    // The throw comes after both inserts, so two empty tables show that one transaction covered
    // both files.
    EXPECT_THROW(core::withTransaction(m_db,
                     [&](core::Database &db) {
                         writeBoth(db);
                         throw std::runtime_error("request could not be serialised");
                     }),
        std::runtime_error);
    EXPECT_EQ(rowCount(m_db, QStringLiteral("t")), 0);
    EXPECT_EQ(rowCount(m_db, QStringLiteral("queue.requests")), 0);

    core::withTransaction(m_db, writeBoth);
    // SQLite cannot detach a database while a transaction is using it, so this has to follow the
    // commit.
    m_db.detach(QStringLiteral("queue"));
    EXPECT_EQ(rowCount(m_db, QStringLiteral("t")), 1);

    // Opened on its own to show that the row really went into the second file.
    core::Database queue
        = core::Database::open(path(QStringLiteral("queue.db")), core::Database::OpenMode::readOnly);
    EXPECT_EQ(rowCount(queue, QStringLiteral("requests")), 1);

    // A path is a value, so quotes in it are harmless.
    const QString quoted = path(QStringLiteral("it's \"odd\".db"));
    m_db.attach(quoted, QStringLiteral("odd"));
    EXPECT_EQ(m_db.fileName(QStringLiteral("odd")), quoted);
    m_db.detach(QStringLiteral("odd"));
}

TEST(Database, TableExistsAndColumnNames)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE Property (property_id TEXT PRIMARY KEY, name TEXT, rent INTEGER);"
                           "CREATE VIEW property_names AS SELECT name FROM Property"));
    EXPECT_TRUE(db.tableExists(QStringLiteral("Property")));
    // SQLite compares table names without regard to case.
    EXPECT_TRUE(db.tableExists(QStringLiteral("property")));
    // A view is not counted as a table, although it can be queried like one.
    EXPECT_FALSE(db.tableExists(QStringLiteral("property_names")));
    EXPECT_FALSE(db.tableExists(QStringLiteral("Tenant")));
    EXPECT_EQ(db.columnNames(QStringLiteral("Property")),
        (QStringList {QStringLiteral("property_id"), QStringLiteral("name"), QStringLiteral("rent")}));
    // A missing table gives an empty list and not an error, so callers who need to tell the two
    // apart must ask tableExists().
    EXPECT_EQ(db.columnNames(QStringLiteral("Tenant")), QStringList());
}

TEST(Database, InvalidIdentifiersAreRejectedBeforeReachingSql)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE t (v)"));
    const QString invalid[] = {
        QString(),
        QStringLiteral("1queue"),
        QStringLiteral("queue-file"),
        QStringLiteral("q; DROP TABLE t"),
        QStringLiteral("a b"),
        QStringLiteral("\"quoted\""),
        QStringLiteral("ወረፋ"),
        QStringLiteral("name\n"),
    };
    // Names cannot be bound as values, so each call that takes one has to check it first. The
    // rejected names start with a digit, hold other characters than ASCII letters, digits and
    // underscores, or are empty. "name\n" catches a pattern ending in $, which many regex engines
    // let match before a final newline.
    for (const QString &name : invalid) {
        const std::string label = name.toStdString();
        EXPECT_FALSE(core::isPlainSqlIdentifier(name)) << label;
        EXPECT_EQ(expectSqliteError([&] { db.attach(QStringLiteral(":memory:"), name); }).resultCode(),
            SQLITE_MISUSE)
            << label;
        EXPECT_THROW(db.detach(name), core::SqliteError) << label;
        EXPECT_THROW((void)db.tableExists(name), core::SqliteError) << label;
        EXPECT_THROW((void)db.columnNames(QStringLiteral("t"), name), core::SqliteError) << label;
        EXPECT_THROW(core::Savepoint(db, name), core::SqliteError) << label;
    }
    // The DROP TABLE hidden in one of the names never ran, and the refused savepoints opened no
    // transaction.
    EXPECT_TRUE(db.tableExists(QStringLiteral("t")));
    EXPECT_FALSE(db.inTransaction());

    for (const char *name : {"queue", "_x", "Queue_2"})
        EXPECT_TRUE(core::isPlainSqlIdentifier(QString::fromUtf8(name))) << name;
}

// --- Statement ---

TEST(Statement, ValuesRoundTripByType)
{
    // The values sit where conversions tend to go wrong: 1500.0 must stay real and not become the
    // integer 1500, and empty text and empty blobs must not turn into NULL. The blob is given its
    // length of 5 because a C string would end at its first zero byte.
    struct Case {
        const char *label;
        core::SqlValue value;
        core::SqlType type;
    } cases[] = {
        {"null", nullptr, core::SqlType::null},
        {"zero", qint64(0), core::SqlType::integer},
        {"largest int64", std::numeric_limits<qint64>::max(), core::SqlType::integer},
        {"smallest int64", std::numeric_limits<qint64>::min(), core::SqlType::integer},
        {"fraction", 0.1, core::SqlType::real},
        {"whole double", 1500.0, core::SqlType::real},
        {"tiny double", -1e-300, core::SqlType::real},
        {"empty text", QString(QLatin1String("")), core::SqlType::text},
        {"latin text", QStringLiteral("Grüße, Zoë"), core::SqlType::text},
        {"amharic text", QStringLiteral("የቤት ኪራይ ክፍያ ፡ ሰላም"), core::SqlType::text},
        {"emoji text", QStringLiteral("rent 🏠 paid"), core::SqlType::text},
        {"empty blob", QByteArray(""), core::SqlType::blob},
        {"blob with zero bytes", QByteArray("\0a\0\xff\0", 5), core::SqlType::blob},
    };
    core::Database db = core::Database::openInMemory();
    // A column without a declared type stores each value as given.
    db.exec(QStringLiteral("CREATE TABLE t (v)"));
    core::Statement insert = db.prepare(QStringLiteral("INSERT INTO t (rowid, v) VALUES (?, ?)"));
    for (int i = 0; i < int(std::size(cases)); ++i) {
        // The index becomes the rowid, so reading in rowid order meets the rows in the order of
        // the table above.
        insert.bindAll(i, cases[i].value).exec();
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        insert.reset();
    }

    core::Statement select = db.prepare(QStringLiteral("SELECT v, typeof(v) FROM t ORDER BY rowid"));
    for (const Case &c : cases) {
        ASSERT_TRUE(select.step()) << c.label;
        EXPECT_EQ(select.columnType(0), c.type) << c.label;
        EXPECT_EQ(select.columnValue(0), c.value) << c.label;
        EXPECT_EQ(core::sqlTypeOf(select.columnValue(0)), c.type) << c.label;
        // Beyond the general columnValue, each type is read through its own accessors. std::get
        // throws when a row's value and its declared type disagree, so a mistake in the table
        // shows as well.
        switch (c.type) {
        case core::SqlType::integer:
            EXPECT_EQ(select.columnInt64(0), std::get<qint64>(c.value)) << c.label;
            EXPECT_EQ(select.columnOptionalInt64(0), std::get<qint64>(c.value)) << c.label;
            break;
        case core::SqlType::real:
            EXPECT_EQ(select.columnDouble(0), std::get<double>(c.value)) << c.label;
            break;
        case core::SqlType::text:
            EXPECT_EQ(select.columnText(0), std::get<QString>(c.value)) << c.label;
            EXPECT_EQ(select.columnOptionalText(0), std::get<QString>(c.value)) << c.label;
            break;
        case core::SqlType::blob:
            EXPECT_EQ(select.columnBlob(0), std::get<QByteArray>(c.value)) << c.label;
            EXPECT_EQ(select.columnOptionalBlob(0), std::get<QByteArray>(c.value)) << c.label;
            break;
        case core::SqlType::null:
            EXPECT_TRUE(select.isNull(0));
            // The optional accessors keep NULL apart from empty text or 0.
            EXPECT_EQ(select.columnOptionalText(0), std::nullopt);
            EXPECT_EQ(select.columnOptionalInt64(0), std::nullopt);
            EXPECT_EQ(select.columnOptionalDouble(0), std::nullopt);
            EXPECT_EQ(select.columnOptionalBlob(0), std::nullopt);
            break;
        }
    }
    EXPECT_FALSE(select.step());
}

TEST(Statement, TypedBindsStoreWhatTheyMean)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE t (v)"));
    core::Statement insert = db.prepare(QStringLiteral("INSERT INTO t (rowid, v) VALUES (?, ?)"));
    // The parameter is taken with auto, so each value keeps its own type and picks its own bind. A
    // string literal arrives as a const char pointer, which C++ would otherwise convert to bool
    // without complaint.
    const auto store = [&](int row, auto value) {
        insert.bind(1, row).bind(2, value).exec();
        insert.reset();
    };
    store(1, true);
    store(2, false);
    store(3, 1500L);
    store(4, 7u);
    store(5, 2.5f);
    store(6, "text, not a bool"); // a pointer must not turn into true
    store(7, QString()); // a null QString is empty text, not NULL
    store(8, std::optional<QString>());
    store(9, std::optional<qint64>(12));
    store(10, std::nullopt);

    // typeof and quote show what SQLite itself stored, independently of the wrapper's typed
    // accessors.
    core::Statement select = db.prepare(QStringLiteral("SELECT typeof(v), quote(v) FROM t ORDER BY rowid"));
    const std::vector<std::pair<QString, QString>> expected = {
        {"integer", "1"},
        {"integer", "0"},
        {"integer", "1500"},
        {"integer", "7"},
        {"real", "2.5"},
        {"text", "'text, not a bool'"},
        {"text", "''"},
        {"null", "NULL"},
        {"integer", "12"},
        {"null", "NULL"},
    };
    std::vector<std::pair<QString, QString>> stored;
    while (select.step())
        stored.emplace_back(select.columnText(0), select.columnText(1));
    EXPECT_EQ(stored, expected);

    core::Statement one = db.prepare(QStringLiteral("SELECT ?"));
    // The largest unsigned value does not fit SQLite's signed 64-bit integer; stored bit for bit
    // it would read back as -1, so it is refused.
    EXPECT_EQ(expectSqliteError([&] { one.bind(1, std::numeric_limits<quint64>::max()); }).resultCode(),
        SQLITE_RANGE);
    EXPECT_EQ(expectSqliteError([&] { one.bind(2, 1); }).resultCode(), SQLITE_RANGE);
}

// Memory statistics cost a global mutex on every allocation; the first connection turns them off.
TEST(Database, SqliteKeepsNoMemoryStatistics)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE t (v); INSERT INTO t VALUES (randomblob(100000))"));
    // SQLite reports 0 here only when it keeps no statistics, since the blob just stored takes
    // some 100,000 bytes of memory. The setting can be changed only before the library starts up,
    // which is why the first connection has to do it.
    EXPECT_EQ(sqlite3_memory_used(), 0);
}

// Bytes already in UTF-8 bind as text (a QByteArray alone binds a blob); an empty view is empty text.
TEST(Statement, Utf8BytesBindAsText)
{
    core::Database db = core::Database::openInMemory();
    // ?1 stands three times but is one parameter. The comparison is true only for text, as SQLite
    // never treats a blob as equal to text.
    core::Statement select = db.prepare(QStringLiteral("SELECT typeof(?1), quote(?1), ?1 = 'café'"));
    const QByteArray cafe("caf\xc3\xa9");
    select.bindUtf8Text(1, cafe);
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.columnText(0), QStringLiteral("text"));
    EXPECT_EQ(select.columnText(1), QStringLiteral("'café'"));
    EXPECT_TRUE(select.columnBool(2));
    select.reset();
    // This view has a null data pointer, which SQLite's own text bind would store as NULL, so the
    // wrapper has to treat it apart.
    select.bindUtf8Text(1, QByteArrayView());
    ASSERT_TRUE(select.step());
    EXPECT_EQ(select.columnText(0), QStringLiteral("text"));
    EXPECT_EQ(select.columnText(1), QStringLiteral("''"));
    select.reset();
    EXPECT_EQ(expectSqliteError([&] { select.bindUtf8Text(2, cafe); }).resultCode(), SQLITE_RANGE);
}

TEST(Statement, BindsByName)
{
    core::Database db = core::Database::openInMemory();
    // The repeated :name is a single parameter, so four places make a count of 3.
    core::Statement statement = db.prepare(QStringLiteral("SELECT :name, @amount, $flag, :name"));
    // A name may be given with its prefix or without: "amount" finds @amount.
    statement.bind(":name", QStringLiteral("ሰላም")).bind("amount", 1500).bind("$flag", true);
    EXPECT_EQ(statement.parameterCount(), 3);
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.columnText(0), QStringLiteral("ሰላም"));
    EXPECT_EQ(statement.columnInt(1), 1500);
    EXPECT_EQ(statement.columnOptionalBool(2), true);
    EXPECT_EQ(statement.columnText(3), QStringLiteral("ሰላም"));

    const core::SqliteError unknown = expectSqliteError([&] { statement.bind("missing", 1); });
    EXPECT_EQ(unknown.resultCode(), SQLITE_RANGE);
    // The code alone would not say which name was wrong, so the message has to.
    EXPECT_TRUE(unknown.message().contains(QStringLiteral("missing")));
}

TEST(Statement, BindAllMustMatchTheParameters)
{
    core::Database db = core::Database::openInMemory();
    core::Statement statement = db.prepare(QStringLiteral("SELECT ?, ?, ?"));
    // With too few values SQLite would run with the third parameter as NULL, so a wrong count is
    // an error in either direction.
    EXPECT_EQ(expectSqliteError([&] { statement.bindAll(1, 2); }).resultCode(), SQLITE_RANGE);
    EXPECT_EQ(expectSqliteError([&] { statement.bindAll(1, 2, 3, 4); }).resultCode(), SQLITE_RANGE);

    statement.bindAll(QStringLiteral("a"), std::optional<double>(), 3);
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.columnText(0), QStringLiteral("a"));
    EXPECT_TRUE(statement.isNull(1));
    EXPECT_EQ(statement.columnInt(2), 3);
}

TEST(Statement, ReusedAfterResetWithFreshBindings)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    core::Statement insert = db.prepare(QStringLiteral("INSERT INTO t (v) VALUES (?)"));
    for (int i = 1; i <= 3; ++i) {
        insert.bind(1, i * 10).exec();
        EXPECT_EQ(db.changes(), 1);
        EXPECT_EQ(db.lastInsertRowId(), i);
        insert.reset();
    }
    // A reset keeps the old bindings. Clearing them makes the parameter NULL, so the fourth row
    // holds NULL and not 30 again.
    insert.clearBindings();
    insert.exec();
    EXPECT_EQ(db.totalChanges(), 4);

    db.exec(QStringLiteral("UPDATE t SET v = v + 1 WHERE v IS NOT NULL"));
    // The row with NULL is left out, so 3 of the 4 rows change: 10, 20 and 30 become 11, 21 and
    // 31.
    EXPECT_EQ(db.changes(), 3);

    // A failed step throws; after a reset the statement runs again.
    core::Statement unique = db.prepare(QStringLiteral("INSERT INTO t (id, v) VALUES (?, 0)"));
    unique.bind(1, 1);
    EXPECT_THROW(unique.exec(), core::SqliteError);
    // SQLite's reset reports the failed step's error once more; the wrapper must not throw it a
    // second time here.
    unique.reset();
    unique.bind(1, 100).exec();
    // 11 + 21 + 31 from the update, 0 from row 100, and sum() skips the NULL: 63.
    EXPECT_EQ(scalar(db, QStringLiteral("SELECT sum(v) FROM t")), 63);
}

TEST(Statement, ColumnAccessIsChecked)
{
    core::Database db = core::Database::openInMemory();
    core::Statement statement = db.prepare(QStringLiteral("SELECT 4294967296 AS big, 'x' AS name"));
    ASSERT_TRUE(statement.step());
    EXPECT_EQ(statement.columnCount(), 2);
    EXPECT_EQ(statement.columnName(1), QStringLiteral("name"));
    EXPECT_EQ(statement.columnIndex(QStringLiteral("name")), 1);
    // An unknown name gives -1, which is no usable index: the loop below shows that reading column
    // -1 throws.
    EXPECT_EQ(statement.columnIndex(QStringLiteral("other")), -1);

    // Cutting 2^32 to an int would read 0.
    EXPECT_EQ(expectSqliteError([&] { (void)statement.columnInt(0); }).resultCode(), SQLITE_RANGE);
    EXPECT_EQ(statement.columnInt64(0), 4294967296);
    // SQLite leaves the result undefined for a column outside the row, so the wrapper checks both
    // ends, here -1 and the count, 2.
    for (const int column : {-1, 2})
        EXPECT_EQ(expectSqliteError([&] { (void)statement.columnText(column); }).resultCode(), SQLITE_RANGE)
            << column;

    // A default-made statement has nothing prepared behind it; using it throws a misuse error.
    core::Statement empty;
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(expectSqliteError([&] { (void)empty.step(); }).resultCode(), SQLITE_MISUSE);
}

// --- Transaction ---

TEST(Transaction, CommitsOrRollsBackAsScoped)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    {
        core::Transaction kept(db);
        EXPECT_TRUE(db.inTransaction());
        insertValue(db, 1);
        kept.commit();
        // Once committed the scope is inactive, so its destructor has nothing left to roll back.
        EXPECT_FALSE(kept.isActive());
    }
    {
        // Leaving the block without a commit undoes the insert in deferred mode too.
        core::Transaction dropped(db, core::Transaction::Mode::deferred);
        insertValue(db, 2);
    }
    {
        core::Transaction undone(db);
        insertValue(db, 3);
        undone.rollback();
        EXPECT_FALSE(db.inTransaction());
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(values(db), std::vector<qint64> {1});

    // Transactions do not nest; a savepoint does that.
    core::Transaction outer(db);
    // The inner constructor throws, so no inner destructor runs, and the outer transaction must
    // still be open afterwards.
    EXPECT_THROW(core::Transaction inner(db), core::SqliteError);
    EXPECT_TRUE(db.inTransaction());
}

TEST(Transaction, ThrowingWorkLeavesNothing)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    try {
        // Unwinding destroys the transaction, and so rolls it back, before the handler is entered.
        core::Transaction transaction(db);
        insertValue(db, 1);
        insertValue(db, 2);
        throw std::runtime_error("failed half-way");
    } catch (const std::runtime_error &) {
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(rowCount(db, QStringLiteral("t")), 0);

    EXPECT_THROW(core::withTransaction(db,
                     [&] {
                         // The first insert succeeds and the second statement fails; the error
                         // passes through withTransaction as it was thrown, after the rollback.
                         insertValue(db, 3);
                         db.exec(QStringLiteral("INSERT INTO missing VALUES (1)"));
                     }),
        core::SqliteError);
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(rowCount(db, QStringLiteral("t")), 0);
}

TEST(Transaction, WithTransactionReturnsTheBodysValue)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));

    // The body may take the database or, as further down, nothing, and its result is handed on
    // once the work is committed.
    const qint64 id = core::withTransaction(db, [](core::Database &d) {
        insertValue(d, 5);
        return d.lastInsertRowId();
    });
    EXPECT_EQ(id, 1);

    // A failure returned as a value undoes the work just as a thrown one does.
    const core::Result<int> failed = core::withTransaction(db, [&]() -> core::Result<int> {
        insertValue(db, 6);
        return core::fail(core::Failure::cache(QStringLiteral("row rejected")));
    });
    EXPECT_EQ(failed, core::Result<int>(core::fail(core::Failure::cache(QStringLiteral("row rejected")))));
    EXPECT_FALSE(db.inTransaction());

    const core::Result<void> done = core::withTransaction(db, [&]() -> core::Result<void> {
        insertValue(db, 7);
        return {};
    });
    EXPECT_TRUE(done.has_value());
    // The ordinary value and the successful Result were committed; 6 went with the returned
    // failure.
    EXPECT_EQ(values(db), (std::vector<qint64> {5, 7}));
}

// --- Savepoint ---

TEST(Savepoint, RollsBackItsOwnWorkWhileTheTransactionCommitsTheRest)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    core::withTransaction(db, [&] {
        insertValue(db, 1);
        try {
            core::Savepoint savepoint(db, QStringLiteral("row_two"));
            insertValue(db, 2);
            // Unwinding destroys the savepoint first, which undoes row two only. As the exception
            // is caught inside the body, withTransaction never sees it and commits 1 and 3.
            throw std::runtime_error("row two is invalid");
        } catch (const std::runtime_error &) {
        }
        EXPECT_TRUE(db.inTransaction());
        insertValue(db, 3);
    });
    EXPECT_EQ(values(db), (std::vector<qint64> {1, 3}));
}

TEST(Savepoint, NestedSavepoints)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    core::Transaction transaction(db);
    {
        // A released inner savepoint still goes with its outer one.
        core::Savepoint outer(db, QStringLiteral("outer_sp"));
        insertValue(db, 1);
        core::Savepoint inner(db, QStringLiteral("inner_sp"));
        insertValue(db, 2);
        // Releasing merges the inner work into the outer savepoint. The outer one is never
        // released, so leaving the block undoes both rows.
        inner.release();
    }
    EXPECT_EQ(rowCount(db, QStringLiteral("t")), 0);
    {
        core::Savepoint outer(db, QStringLiteral("outer_sp"));
        insertValue(db, 10);
        {
            core::Savepoint kept(db, QStringLiteral("inner_sp"));
            insertValue(db, 20);
            kept.release();
        }
        {
            core::Savepoint dropped(db, QStringLiteral("inner_sp"));
            insertValue(db, 25);
        }
        {
            // The same name twice: the innermost is the one rolled back.
            core::Savepoint again(db, QStringLiteral("outer_sp"));
            insertValue(db, 30);
            // SQLite looks names up from the newest savepoint backwards, so this undoes 30 and
            // leaves the older outer_sp with 10 and 20 intact.
            again.rollback();
        }
        insertValue(db, 40);
        outer.release();
    }
    transaction.commit();
    // 25 went with its unreleased savepoint and 30 with the explicit rollback.
    EXPECT_EQ(values(db), (std::vector<qint64> {10, 20, 40}));
}

TEST(Savepoint, OutsideATransactionReleaseCommits)
{
    core::Database db = core::Database::openInMemory();
    db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, v)"));
    {
        // A savepoint outside a transaction opens one, and releasing that outermost savepoint
        // commits it.
        core::Savepoint savepoint(db, QStringLiteral("standalone"));
        EXPECT_TRUE(db.inTransaction());
        insertValue(db, 1);
        savepoint.release();
    }
    EXPECT_FALSE(db.inTransaction());
    {
        // Rolling back to a savepoint leaves it, and the transaction it opened, in place. The
        // destructor therefore has to end it as well, or inTransaction() below would still be
        // true.
        core::Savepoint dropped(db, QStringLiteral("standalone"));
        insertValue(db, 2);
    }
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(values(db), std::vector<qint64> {1});
}
