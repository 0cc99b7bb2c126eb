#include "core/wal_checkpoint.h"

#include "core/app_exception.h"
#include "core/database.h"
#include "core/logger.h"
#include "core/statement.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <sqlite3.h>

#include <optional>
#include <vector>

namespace core {

namespace {

// The failure's text, or nothing when the pages were copied (or another checkpoint held the log).
QFuture<std::optional<QString>> startCheckpoint(const QString &path)
{
    return QtConcurrent::run([path]() -> std::optional<QString> {
        try {
            Database db = Database::open(path, Database::OpenMode::readWrite);
            // The copy itself waits for no reader or writer; the wait is for the connection's first
            // read, which another copy's connection opening or closing at the same time would
            // otherwise refuse at once ("database is locked").
            db.setBusyTimeout(std::chrono::seconds(1));
            Statement statement = db.prepare(QStringLiteral("PRAGMA main.wal_checkpoint(PASSIVE)"));
            (void)statement.step();
            return std::nullopt;
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
    });
}

QCoro::Task<std::optional<QString>> checkpointOnWorker(QString path)
{
    // A named future: GCC destroys a temporary awaited in place twice.
    QFuture<std::optional<QString>> worker = startCheckpoint(path);
    co_return co_await worker;
}

// The schemas of the connection's files in WAL mode, with their paths.
std::vector<std::pair<QString, QString>> filesWithLogs(Database &db)
{
    std::vector<std::pair<QString, QString>> schemas;
    {
        Statement files = db.prepare(QStringLiteral("PRAGMA database_list"));
        while (files.step())
            schemas.emplace_back(files.columnText(1), files.columnText(2));
    }
    std::erase_if(schemas, [&db](const std::pair<QString, QString> &schema) {
        // In-memory and temporary schemas have no file; other journal modes have no log.
        if (schema.second.isEmpty())
            return true;
        Statement mode
            = db.prepare(QStringLiteral("PRAGMA %1.journal_mode").arg(quotedSqlIdentifier(schema.first)));
        return !(mode.step() && mode.columnText(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0);
    });
    return schemas;
}

} // namespace

QCoro::Task<> checkpointOffThread(QString path)
{
    // The next checkpoint, or the store's own, copies the pages.
    QCoro::Task<std::optional<QString>> copying = checkpointOnWorker(std::move(path));
    (void)co_await std::move(copying);
}

QCoro::Task<> checkpointFilesOffThread(Database &db)
{
    std::vector<QString> paths;
    for (auto &[schema, path] : filesWithLogs(db))
        paths.push_back(std::move(path));
    std::optional<QString> failure;
    for (const QString &path : paths) {
        QCoro::Task<std::optional<QString>> copying = checkpointOnWorker(path);
        std::optional<QString> error = co_await std::move(copying);
        if (error && !failure)
            failure = std::move(error);
    }
    if (failure)
        throw AppException(*failure);
}

LogCopiesOffThread::LogCopiesOffThread(Database &db) : m_db(db)
{
    Statement pages = m_db.prepare(QStringLiteral("PRAGMA wal_autocheckpoint"));
    m_pages = pages.step() ? int(pages.columnInt64(0)) : 0;
    pages = Statement();
    for (auto &[schema, path] : filesWithLogs(m_db)) {
        Log log;
        log.schema = std::move(schema);
        log.path = std::move(path);
        m_logs.push_back(std::move(log));
    }
    // Setting the pragma removes SQLite's own hook; this one only counts.
    m_db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
    sqlite3_wal_hook(m_db.handle(), &LogCopiesOffThread::walHook, this);
}

LogCopiesOffThread::~LogCopiesOffThread()
{
    if (m_finished)
        return;
    for (Log &log : m_logs)
        log.copy.waitForFinished();
    restoreAutomaticCheckpoints();
}

int LogCopiesOffThread::walHook(void *self, sqlite3 *, const char *schema, int frames)
{
    if (Log *log = static_cast<LogCopiesOffThread *>(self)->logOf(schema)) {
        // A commit only adds frames: as many as before, or fewer, means that the log has started
        // again from its beginning.
        if (frames <= log->frames)
            log->copyStartedAt = 0;
        log->frames = frames;
    }
    return SQLITE_OK;
}

LogCopiesOffThread::Log *LogCopiesOffThread::logOf(const char *schema)
{
    const QString name = QString::fromUtf8(schema);
    for (Log &log : m_logs) {
        if (log.schema == name)
            return &log;
    }
    return nullptr;
}

QCoro::Task<> LogCopiesOffThread::betweenCommits()
{
    if (m_pages <= 0 || m_finished)
        co_return;
    for (Log &log : m_logs) {
        if (log.frames >= 2 * m_pages) {
            // A copy that runs while the job writes leaves the log to grow on; one that runs while
            // nothing writes takes it to its end, so the next commit starts it again.
            QCoro::Task<> copying = copyToTheEnd(log);
            co_await std::move(copying);
        } else if (log.frames - log.copyStartedAt >= m_pages && !log.copy.isRunning()) {
            log.copyStartedAt = log.frames;
            log.copy = startCheckpoint(log.path);
        }
    }
}

QCoro::Task<> LogCopiesOffThread::copyToTheEnd(Log &log)
{
    if (log.copy.isRunning()) {
        QFuture<std::optional<QString>> running = log.copy;
        co_await running;
    }
    if (log.frames > log.copyStartedAt) {
        log.copyStartedAt = log.frames;
        log.copy = startCheckpoint(log.path);
        QFuture<std::optional<QString>> rest = log.copy;
        co_await rest;
    }
}

QCoro::Task<> LogCopiesOffThread::finish()
{
    if (m_finished)
        co_return;
    for (Log &log : m_logs) {
        QCoro::Task<> copying = copyToTheEnd(log);
        co_await std::move(copying);
    }
    m_finished = true;
    restoreAutomaticCheckpoints();
}

void LogCopiesOffThread::restoreAutomaticCheckpoints() noexcept
{
    sqlite3_wal_hook(m_db.handle(), nullptr, nullptr);
    try {
        // Installs SQLite's own hook again.
        m_db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(m_pages));
    } catch (const std::exception &error) {
        Logger::log(QStringLiteral("The automatic checkpoint could not be set again: %1")
                        .arg(QString::fromUtf8(error.what())),
            LogLevel::warning);
    }
}

} // namespace core
