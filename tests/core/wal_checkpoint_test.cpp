// The logs of a long job on one connection, copied into their files on a worker between its
// commits instead of by the commits themselves.

#include "core/database.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "core/wal_checkpoint.h"
#include "support/event_loop.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int pages = 40;
constexpr int rowsPerCommit = 10; // of about a page each
constexpr int commits = 60;

qint64 firstValue(core::Database &db, const QString &sql)
{
    core::Statement statement = db.prepare(sql);
    EXPECT_TRUE(statement.step()) << sql.toStdString();
    return statement.columnInt64(0);
}

class LogCopiesOffThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_db.emplace(core::Database::open(m_dir.filePath(QStringLiteral("main.db"))));
        ASSERT_TRUE(m_db->enableWal());
        m_db->attach(m_dir.filePath(QStringLiteral("other.db")), QStringLiteral("other"));
        m_db->exec(QStringLiteral("PRAGMA other.journal_mode = WAL"));
        m_db->exec(QStringLiteral("CREATE TABLE main.t (v BLOB); CREATE TABLE other.t (v BLOB)"));
        m_db->exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(pages));
    }

    // One commit of the job: rows in both files.
    void commitRows()
    {
        core::Transaction transaction(*m_db);
        for (int i = 0; i < rowsPerCommit; ++i)
            m_db->exec(QStringLiteral("INSERT INTO main.t VALUES (randomblob(3000)); "
                                      "INSERT INTO other.t VALUES (randomblob(3000))"));
        transaction.commit();
        ++m_committed;
    }

    // The frames each log's file has room for: the most the log held.
    qint64 logFrames(const QString &file) const
    {
        const qint64 bytes = QFileInfo(m_dir.filePath(file + QStringLiteral("-wal"))).size();
        return bytes <= 32 ? 0 : (bytes - 32) / (4096 + 24);
    }

    // The rows of t in the file alone, as if its log were lost.
    qint64 rowsInTheFileAlone(const QString &file)
    {
        const QString copy = m_dir.filePath(QStringLiteral("copy-") + file);
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(m_dir.filePath(file), copy));
        core::Database alone = core::Database::open(copy, core::Database::OpenMode::readWrite);
        return firstValue(alone, QStringLiteral("SELECT count(*) FROM t"));
    }

    QTemporaryDir m_dir;
    std::optional<core::Database> m_db;
    int m_committed = 0;
};

} // namespace

TEST_F(LogCopiesOffThreadTest, ALongJobKeepsItsLogsShortAndLeavesEveryRowInTheFiles)
{
    {
        core::LogCopiesOffThread copies(*m_db);
        EXPECT_EQ(firstValue(*m_db, QStringLiteral("PRAGMA wal_autocheckpoint")), 0);
        for (int i = 0; i < commits; ++i) {
            if (i > 0)
                runTask(copies.betweenCommits());
            commitRows();
        }
        runTask(copies.finish());
    }
    const qint64 rows = qint64(m_committed) * rowsPerCommit;
    EXPECT_EQ(rowsInTheFileAlone(QStringLiteral("main.db")), rows);
    EXPECT_EQ(rowsInTheFileAlone(QStringLiteral("other.db")), rows);
    // Without the copies each log would hold every page the job wrote (over 600 frames); with
    // them it starts again each time it reaches twice the count.
    for (const QString &file : {QStringLiteral("main.db"), QStringLiteral("other.db")})
        EXPECT_LE(logFrames(file), 2 * pages + 2 * rowsPerCommit) << file.toStdString();
    EXPECT_EQ(firstValue(*m_db, QStringLiteral("PRAGMA wal_autocheckpoint")), pages);
}

TEST_F(LogCopiesOffThreadTest, AJobThatEndsWithoutFinishingGivesTheAutomaticCheckpointBack)
{
    {
        core::LogCopiesOffThread copies(*m_db);
        for (int i = 0; i < 10; ++i) {
            commitRows();
            runTask(copies.betweenCommits());
        }
    }
    EXPECT_EQ(firstValue(*m_db, QStringLiteral("PRAGMA wal_autocheckpoint")), pages);
    // SQLite's own checkpoint copies at the next commit.
    commitRows();
    EXPECT_EQ(rowsInTheFileAlone(QStringLiteral("main.db")), qint64(m_committed) * rowsPerCommit);
}

TEST_F(LogCopiesOffThreadTest, TheLastCommitReachesTheFileWhenTheLogStartedAgainAtTheSameLength)
{
    // Each commit rewrites the same rows, so every commit after the first writes as many frames as
    // the one before; each copy ends before the next commit, which then starts the log again.
    m_db->exec(QStringLiteral("CREATE TABLE main.u (n INTEGER, v BLOB)"));
    const auto commitPass = [this](int pass) {
        core::Transaction transaction(*m_db);
        if (pass == 1)
            m_db->exec(QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k "
                                      "WHERE i < %1) INSERT INTO main.u SELECT 1, randomblob(3000) FROM k")
                           .arg(2 * pages));
        else
            m_db->exec(QStringLiteral("UPDATE main.u SET n = %1").arg(pass));
        transaction.commit();
    };
    constexpr int passes = 3;
    {
        core::LogCopiesOffThread copies(*m_db);
        for (int pass = 1; pass <= passes; ++pass) {
            commitPass(pass);
            runTask(copies.betweenCommits());
            finishWorkerReads();
        }
        runTask(copies.finish());
    }
    const QString copy = m_dir.filePath(QStringLiteral("copy-main.db"));
    ASSERT_TRUE(QFile::copy(m_dir.filePath(QStringLiteral("main.db")), copy));
    core::Database alone = core::Database::open(copy, core::Database::OpenMode::readWrite);
    EXPECT_EQ(
        firstValue(alone, QStringLiteral("SELECT count(*) FROM u WHERE n = %1").arg(passes)), 2 * pages);
}

// Two copies at once, as when the read model copies its log after a drain while a bulk job's
// scope ends with its own: each copy's connection waits out the locks the other takes as it
// opens and closes. Without a wait the first read was refused at once, and a bulk job that had
// committed was reported as failed.
TEST_F(LogCopiesOffThreadTest, TwoCopiesAtOnceWhileTheLogGrowsAreNoFailure)
{
    const QString path = m_dir.filePath(QStringLiteral("main.db"));
    std::atomic<bool> stop = false;
    std::atomic<int> othersFailed = 0;
    const auto untilStopped = [&](const std::function<void()> &step) {
        return std::thread([&, step] {
            try {
                while (!stop)
                    step();
            } catch (const std::exception &) {
                ++othersFailed;
            }
        });
    };
    std::vector<std::thread> others;
    core::Database writer = core::Database::open(path, core::Database::OpenMode::readWrite);
    writer.setBusyTimeout(std::chrono::seconds(5));
    others.push_back(
        untilStopped([&] { writer.exec(QStringLiteral("INSERT INTO t VALUES (randomblob(3000))")); }));
    others.push_back(untilStopped([&] {
        core::Database copier = core::Database::open(path, core::Database::OpenMode::readWrite);
        copier.setBusyTimeout(std::chrono::seconds(1));
        core::Statement copy = copier.prepare(QStringLiteral("PRAGMA main.wal_checkpoint(PASSIVE)"));
        (void)copy.step();
    }));
    int failures = 0;
    QString firstFailure;
    for (int i = 0; i < 1000; ++i) {
        try {
            runTask(core::checkpointFilesOffThread(*m_db));
        } catch (const std::exception &error) {
            if (failures++ == 0)
                firstFailure = QString::fromUtf8(error.what());
        }
    }
    stop = true;
    for (std::thread &other : others)
        other.join();
    EXPECT_EQ(failures, 0) << firstFailure.toStdString();
    EXPECT_EQ(othersFailed, 0);
}
