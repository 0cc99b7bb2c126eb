/*
 * Checks that aggregate queries can run beside the main database connection and still give the
 * same answers. Each test starts from a fresh database file with a rollback journal, and
 * prepareAggregateWorker has to report true, having moved the file to write-ahead logging, before
 * queryAggregateWorker is used. Both calls return tasks, which runTask drives to their result or
 * exception. The main connection serves as the reference for the rows and as the competing writer.
 */
#include "read_model/aggregate_query_worker.h"

#include "core/database.h"
#include "core/statement.h"
#include "support/event_loop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class AggregateQueryWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db.emplace(core::Database::open(m_dir.filePath(QStringLiteral("store.db"))));
        // Sets a known starting mode, so that finding WAL later proves that the preparation made
        // the switch.
        m_db->exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
        // The NULL note of row b makes COUNT(note) differ from the number of rows: o1 has two rows
        // but one note.
        m_db->exec(
            QStringLiteral("CREATE TABLE amounts (id TEXT PRIMARY KEY, owner TEXT, amount REAL, note TEXT);"
                           "INSERT INTO amounts VALUES ('a', 'o1', 10.5, 'x'), ('b', 'o1', 4, NULL),"
                           "('c', 'o2', 7, 'y')"));
    }

    // Reads the same SQL on the main connection and keeps column names, order and value types, so
    // the result compares directly with the worker's rows.
    std::vector<store::LocalRow> onMainConnection(
        const QString &sql, const std::vector<core::SqlValue> &values)
    {
        core::Statement statement = m_db->prepare(sql);
        // SQL parameters count from 1, the vector from 0.
        for (std::size_t i = 0; i < values.size(); ++i)
            statement.bind(int(i) + 1, values[i]);
        std::vector<store::LocalRow> rows;
        while (statement.step()) {
            store::LocalRow row;
            for (int c = 0; c < statement.columnCount(); ++c)
                row.emplace_back(statement.columnName(c), statement.columnValue(c));
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // Declared before the database so that it is destroyed after it: the file is closed before its
    // directory is removed.
    QTemporaryDir m_dir;
    std::optional<core::Database> m_db;
};

TEST_F(AggregateQueryWorkerTest, AnInMemoryDatabaseNeverUsesAWorker)
{
    // SQLite cannot put an in-memory database into WAL mode, so the preparation must answer false
    // and leave the journal mode as it was.
    core::Database memory = core::Database::openInMemory();
    EXPECT_FALSE(runTask(pms::prepareAggregateWorker(memory)));
    EXPECT_EQ(memory.journalMode().toLower(), QStringLiteral("memory"));
}

TEST_F(AggregateQueryWorkerTest, ARollbackJournalIsSwitchedToWriteAheadLogging)
{
    EXPECT_EQ(m_db->journalMode().toLower(), QStringLiteral("delete"));
    EXPECT_TRUE(runTask(pms::prepareAggregateWorker(*m_db)));
    EXPECT_EQ(m_db->journalMode().toLower(), QStringLiteral("wal"));
    // A second call finds WAL already on and must still answer true.
    EXPECT_TRUE(runTask(pms::prepareAggregateWorker(*m_db)));
}

TEST_F(AggregateQueryWorkerTest, TheWorkerReturnsWhatTheMainConnectionReads)
{
    ASSERT_TRUE(runTask(pms::prepareAggregateWorker(*m_db)));
    const QString sql = QStringLiteral(
        "SELECT owner, SUM(amount) AS total, COUNT(note) AS notes, MAX(note) AS last_note FROM amounts "
        "WHERE owner IN (?, ?) GROUP BY owner ORDER BY owner");
    const std::vector<core::SqlValue> values {
        core::SqlValue(QStringLiteral("o1")), core::SqlValue(QStringLiteral("o2"))};
    const std::vector<store::LocalRow> rows = runTask(pms::queryAggregateWorker(*m_db, sql, values));
    EXPECT_EQ(rows, onMainConnection(sql, values));
    ASSERT_EQ(rows.size(), 2u);
    // ORDER BY puts o1 first, and column 1 is the total: 10.5 + 4 = 14.5.
    EXPECT_EQ(rows[0][1].second, core::SqlValue(14.5));
}

TEST_F(AggregateQueryWorkerTest, AFailedStatementReachesItsCallerAndTheNextOneRuns)
{
    ASSERT_TRUE(runTask(pms::prepareAggregateWorker(*m_db)));
    // The exception has to cross from the worker to the awaiting caller, and the query after it
    // shows that a failure does not block later ones.
    EXPECT_THROW(runTask(pms::queryAggregateWorker(*m_db, QStringLiteral("SELECT nothing FROM nowhere"), {})),
        std::runtime_error);
    const std::vector<store::LocalRow> rows
        = runTask(pms::queryAggregateWorker(*m_db, QStringLiteral("SELECT COUNT(*) AS n FROM amounts"), {}));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].second, core::SqlValue(qint64(3)));
}

TEST_F(AggregateQueryWorkerTest, TheWorkerReadsWhileTheMainConnectionHoldsAWriteTransaction)
{
    ASSERT_TRUE(runTask(pms::prepareAggregateWorker(*m_db)));
    m_db->exec(QStringLiteral("BEGIN IMMEDIATE; INSERT INTO amounts VALUES ('d', 'o1', 1, NULL)"));
    // The worker sees the last committed state, not the open transaction's rows.
    const std::vector<store::LocalRow> rows
        = runTask(pms::queryAggregateWorker(*m_db, QStringLiteral("SELECT COUNT(*) AS n FROM amounts"), {}));
    // Committing only after the read means a count of 3 can come from nothing but the earlier
    // snapshot; the open transaction already held a fourth row.
    m_db->exec(QStringLiteral("COMMIT"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].second, core::SqlValue(qint64(3)));
}

} // namespace
