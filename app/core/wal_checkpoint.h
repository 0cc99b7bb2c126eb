#pragma once

#include <QFuture>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace core {

class Database;

// Copies the committed pages of the file's write-ahead log into the file on a worker with a
// connection of its own, so that no commit of the event loop's thread does it. Passive: it copies
// what no reader still needs and never waits for a writer. A failure is left to the next
// checkpoint.
QCoro::Task<> checkpointOffThread(QString path);

// The same for every file of the connection in WAL mode (its main file and those attached), one
// after the other; the event loop turns meanwhile. Once all have been tried, throws the first
// failure (AppException with SQLite's text).
QCoro::Task<> checkpointFilesOffThread(Database &db);

// Keeps the copying of the logs out of the commits of a long job on this connection: while it
// lives SQLite's automatic checkpoint is off, and once a file's log has grown by the automatic
// checkpoint's page count a passive copy of it runs on a worker while the job goes on. Once the log
// holds twice that count, betweenCommits() waits for the copy and copies the rest, so that the next
// commit starts the log again from its beginning: it stays within about twice the count and a chunk.
// finish() copies what is left (all of it unless another connection still reads an older state)
// and gives the automatic checkpoint back; the commits stay as durable as before (the copy only
// moves committed pages).
class LogCopiesOffThread {
public:
    explicit LogCopiesOffThread(Database &db);
    LogCopiesOffThread(const LogCopiesOffThread &) = delete;
    LogCopiesOffThread &operator=(const LogCopiesOffThread &) = delete;
    // Without finish(): the automatic checkpoint comes back and the next one copies the rest.
    ~LogCopiesOffThread();

    // Between two commits of the job, on the connection's thread.
    QCoro::Task<> betweenCommits();
    // Once the job has ended (done, stopped or failed).
    QCoro::Task<> finish();

private:
    struct Log {
        QString schema;
        QString path;
        int frames = 0; // in the log, as its last commit left it
        int copyStartedAt = 0; // the frames when the last copy started
        QFuture<std::optional<QString>> copy;
    };

    static int walHook(void *self, struct sqlite3 *db, const char *schema, int frames);
    Log *logOf(const char *schema);
    // Waits for the copy running and copies what it left; nothing may write meanwhile.
    QCoro::Task<> copyToTheEnd(Log &log);
    void restoreAutomaticCheckpoints() noexcept;

    Database &m_db;
    int m_pages = 0;
    std::vector<Log> m_logs;
    bool m_finished = false;
};

} // namespace core
