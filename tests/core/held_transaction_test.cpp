// A transaction a long job holds open across turns of the event loop: other writes on its connection
// are refused rather than joining it (and going with its rollback), reads go on, and writers that
// wait resume only once it has ended.

#include "core/database.h"
#include "core/held_transaction.h"
#include "core/sqlite_error.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "support/event_loop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <optional>

namespace {

const QString refusal = QStringLiteral("A long job holds the store; not saved.");

qint64 count(core::Database &db, const QString &where = QStringLiteral("1"))
{
    core::Statement select = db.prepare(QStringLiteral("SELECT count(*) FROM item WHERE ") + where);
    EXPECT_TRUE(select.step());
    return select.columnInt64(0);
}

class HeldTransactionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db.emplace(core::Database::open(m_dir.filePath(QStringLiteral("store.db"))));
        ASSERT_TRUE(m_db->enableWal());
        m_db->exec(QStringLiteral("CREATE TABLE item (id INTEGER PRIMARY KEY, name TEXT)"));
        m_db->exec(QStringLiteral("INSERT INTO item (name) VALUES ('kept')"));
    }

    core::Database &db() { return *m_db; }

    QTemporaryDir m_dir;
    std::optional<core::Database> m_db;
};

// Each way a write reaches the connection, tried while the job is away (between its chunks): every
// one is refused with the hold's message, so that the job's Cancel cannot take back a change its
// writer was told was saved.
TEST_F(HeldTransactionTest, OtherWritesAreRefusedWhileTheJobIsAwayAndReadsSeeItsWork)
{
    std::optional<core::HeldTransaction> held;
    held.emplace(db(), refusal);
    held->ownWrites([&] { db().exec(QStringLiteral("INSERT INTO item (name) VALUES ('restored')")); });

    struct Case {
        const char *name;
        std::function<void()> write;
    };
    const std::vector<Case> cases {
        {"a prepared insert",
            [&] {
                core::Statement insert = db().prepare(QStringLiteral("INSERT INTO item (name) VALUES (?)"));
                insert.bindAll(QStringLiteral("edit"));
                insert.exec();
            }},
        {"an update run as text", [&] { db().exec(QStringLiteral("UPDATE item SET name = 'edit'")); }},
        {"a write after a read in one text",
            [&] { db().exec(QStringLiteral("SELECT 1; DELETE FROM item WHERE name = 'kept'")); }},
        {"a write in a savepoint of its own",
            [&] {
                core::Savepoint savepoint(db(), QStringLiteral("edit"));
                db().exec(QStringLiteral("INSERT INTO item (name) VALUES ('edit')"));
                savepoint.release();
            }},
        {"an index", [&] { db().exec(QStringLiteral("CREATE INDEX item_name ON item (name)")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.write();
            ADD_FAILURE() << "the write was accepted inside the held transaction";
        } catch (const core::SqliteError &error) {
            EXPECT_EQ(error.resultCode(), SQLITE_BUSY);
            EXPECT_EQ(error.message(), refusal);
        }
        EXPECT_TRUE(db().inTransaction()) << "the job's transaction is still open";
    }
    // Reads go on, and see what the job has written so far.
    EXPECT_EQ(count(db()), 2);
    EXPECT_EQ(count(db(), QStringLiteral("name = 'edit'")), 0);

    // Cancel: the job's work goes, and nothing anyone else was told was saved goes with it.
    held.reset();
    EXPECT_EQ(count(db()), 1);
    db().exec(QStringLiteral("INSERT INTO item (name) VALUES ('after')"));
    EXPECT_EQ(count(db()), 2);
}

// A writer that can wait resumes once the job's transaction has ended, committed or rolled back, and
// its write then stands on its own.
TEST_F(HeldTransactionTest, AWaitingWriterResumesAfterTheTransactionHasEnded)
{
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "cancelled");
        std::optional<core::HeldTransaction> held;
        held.emplace(db(), refusal);
        held->ownWrites([&] { db().exec(QStringLiteral("INSERT INTO item (name) VALUES ('restored')")); });

        bool resumed = false;
        bool resumedInTransaction = true;
        auto waiting = [](core::Database &db, bool &resumed, bool &inTransaction) -> QCoro::Task<> {
            QCoro::Task<> writable = core::HeldTransaction::writesAllowed(db);
            co_await std::move(writable);
            resumed = true;
            inTransaction = db.inTransaction();
            db.exec(QStringLiteral("INSERT INTO item (name) VALUES ('waited')"));
        }(db(), resumed, resumedInTransaction);
        drainEvents();
        EXPECT_FALSE(resumed);
        EXPECT_TRUE(core::HeldTransaction::isHeld(db()));

        if (commit) {
            held->transaction().commit();
            held->release();
        } else {
            held.reset();
        }
        EXPECT_FALSE(resumed) << "resumed from the event loop, not inside the release";
        ASSERT_TRUE(waitUntil([&] { return resumed; }));
        EXPECT_FALSE(resumedInTransaction);
        EXPECT_FALSE(core::HeldTransaction::isHeld(db()));
        EXPECT_EQ(count(db(), QStringLiteral("name = 'waited'")), 1);
        EXPECT_EQ(count(db(), QStringLiteral("name = 'restored'")), commit ? 1 : 0);
        db().exec(QStringLiteral("DELETE FROM item WHERE name = 'waited'"));
    }
    // With no hold a waiter goes on at once.
    bool done = false;
    auto free = [](core::Database &db, bool &done) -> QCoro::Task<> {
        QCoro::Task<> writable = core::HeldTransaction::writesAllowed(db);
        co_await std::move(writable);
        done = true;
    }(db(), done);
    EXPECT_TRUE(done);
}

} // namespace
