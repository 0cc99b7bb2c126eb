/*
 * Runs SQL reads through QtConcurrent and hands their result to the awaiting coroutine. A read
 * either opens a connection of its own for one statement or goes through an
 * AggregateWorkerConnection, whose mutex admits one statement at a time. The worker functions turn
 * a standard exception into its text, and the coroutine throws that text again as a
 * std::runtime_error on the caller's side. prepareAggregateWorker tells beforehand whether the
 * file is in WAL mode, where a reader and the writer do not block each other.
 */
#include "read_model/aggregate_query_worker.h"

#include "core/database.h"
#include "core/statement.h"
#include "features/lease/data/rental_ledger_batch_source.h"

#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace pms {

namespace {

// The worker's result: the rows, or the error's text (no exception object crosses the thread).
struct AggregateWorkerResult {
    std::vector<store::LocalRow> rows;
    std::optional<std::string> error;
};

// Steps once; a statement without rows gives a null string, which prepareAggregateWorker then
// takes as "not WAL".
QString firstColumnText(core::Database &db, const QString &sql)
{
    core::Statement statement = db.prepare(sql);
    if (!statement.step())
        return {};
    return statement.columnText(0);
}

core::Database openAggregateReader(const QString &path)
{
    core::Database db = core::Database::open(path, core::Database::OpenMode::readOnly);
    // The timeout belongs to the connection and not to the file, so each newly opened reader has
    // to set it.
    db.exec(QStringLiteral("PRAGMA busy_timeout=1000"));
    return db;
}

AggregateWorkerResult runAggregateOnOwnConnection(
    const QString &path, const QString &sql, const std::vector<core::SqlValue> &values)
{
    AggregateWorkerResult result;
    try {
        core::Database db = openAggregateReader(path);
        result.rows = lease::rawQueryOn(db)(sql, values);
    } catch (const std::exception &error) {
        // Keeps the rule that a result carries rows or an error, not both.
        result.rows.clear();
        result.error = error.what();
    }
    return result;
}

AggregateWorkerResult runAggregateOnKeptConnection(
    AggregateWorkerConnection &connection, const QString &sql, const std::vector<core::SqlValue> &values)
{
    AggregateWorkerResult result;
    try {
        result.rows = connection.query(sql, values);
    } catch (const std::exception &error) {
        result.rows.clear();
        result.error = error.what();
    }
    return result;
}

struct DecodedWorkerResult {
    std::any value;
    std::optional<std::string> error;
};

DecodedWorkerResult decodeOnKeptConnection(AggregateWorkerConnection &connection, const QString &sql,
    const std::vector<core::SqlValue> &values, const AggregateRowsDecoder &decode)
{
    DecodedWorkerResult result;
    try {
        result.value = connection.decode(sql, values, decode);
    } catch (const std::exception &error) {
        result.value.reset();
        result.error = error.what();
    }
    return result;
}

AggregateWorkerResult takeWorkerResult(QFuture<AggregateWorkerResult> &worker)
{
    // takeResult moves the value out, so this works once per future. The callers await the future
    // first, so it does not block here.
    AggregateWorkerResult result = worker.takeResult();
    if (result.error)
        throw std::runtime_error(*result.error);
    return result;
}

} // namespace

core::Statement aggregateStatement(
    core::Database &db, const QString &sql, const std::vector<core::SqlValue> &values)
{
    core::Statement statement = db.prepare(sql);
    // SQLite numbers parameters from 1, so values[0] goes to parameter 1.
    for (std::size_t i = 0; i < values.size(); ++i)
        statement.bind(int(i) + 1, values[i]);
    return statement;
}

std::optional<AggregateWorkerConnection::FileIdentity> AggregateWorkerConnection::identityOf(
    const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return FileIdentity {quint64(status.st_dev), quint64(status.st_ino)};
#else
    if (!QFileInfo::exists(path))
        return std::nullopt;
    // Without device and inode numbers all existing files compare equal, so decode notices a
    // missing file but not a replaced one.
    return FileIdentity {};
#endif
}

std::vector<store::LocalRow> AggregateWorkerConnection::query(
    const QString &sql, const std::vector<core::SqlValue> &values)
{
    // Takes no lock here: decode locks m_mutex itself, and a std::mutex must not be locked twice
    // by one thread.
    std::any rows = decode(
        sql, values, [](core::Statement &statement) { return std::any(lease::statementRows(statement)); });
    return std::any_cast<std::vector<store::LocalRow>>(std::move(rows));
}

std::any AggregateWorkerConnection::decode(
    const QString &sql, const std::vector<core::SqlValue> &values, const AggregateRowsDecoder &decode)
{
    // Held until the decoder has read its rows, so two worker threads do not step statements on
    // the connection at once.
    const std::lock_guard lock(m_mutex);
    // A file put in place of the one it opened (or removed) is opened anew.
    const std::optional<FileIdentity> file = identityOf(m_path);
    // If the file was opened as inode 50 and the path now leads to inode 51, the old connection
    // would go on reading the replaced file. The identity is taken before the open, so a swap
    // between the two leaves the older identity in m_file and the next call opens again.
    if (m_db && (!file || file != m_file))
        m_db.reset();
    try {
        if (!m_db) {
            m_db = std::make_shared<core::Database>(openAggregateReader(m_path));
            m_file = file;
        }
        // Local to the try block, so the statement is gone before the handler drops the connection
        // it was prepared on.
        core::Statement statement = aggregateStatement(*m_db, sql, values);
        return decode(statement);
    } catch (...) {
        // An exception from the caller's decoder closes the connection too, not just an SQL error.
        m_db.reset();
        throw;
    }
}

QCoro::Task<bool> prepareAggregateWorker(core::Database &db)
{
    try {
        if (db.fileName().isEmpty() || db.fileName() == QLatin1String(":memory:"))
            co_return false;
        if (firstColumnText(db, QStringLiteral("PRAGMA journal_mode")).toLower() == QLatin1String("wal"))
            co_return true;
        co_return firstColumnText(db, QStringLiteral("PRAGMA journal_mode=WAL")).toLower()
            == QLatin1String("wal");
    } catch (const std::exception &) {
        co_return false;
    }
}

QCoro::Task<std::vector<store::LocalRow>> queryAggregateWorker(
    core::Database &db, QString sql, std::vector<core::SqlValue> values)
{
    const QString path = db.fileName();
    if (path.isEmpty())
        throw std::runtime_error("An in-memory database has no file for a background reader.");
    // The lambda captures the path and copies of the values, not db, which stays with the caller's
    // thread.
    QFuture<AggregateWorkerResult> worker
        = QtConcurrent::run([path, sql, values] { return runAggregateOnOwnConnection(path, sql, values); });
    co_await worker;
    co_return takeWorkerResult(worker).rows;
}

QCoro::Task<std::vector<store::LocalRow>> queryAggregateWorker(
    std::shared_ptr<AggregateWorkerConnection> connection, QString sql, std::vector<core::SqlValue> values)
{
    // The captured shared_ptr keeps the connection alive until the worker is done, even if the
    // owner drops its own reference meanwhile.
    QFuture<AggregateWorkerResult> worker = QtConcurrent::run(
        [connection, sql, values] { return runAggregateOnKeptConnection(*connection, sql, values); });
    co_await worker;
    co_return takeWorkerResult(worker).rows;
}

QCoro::Task<std::any> queryAggregateWorker(std::shared_ptr<AggregateWorkerConnection> connection, QString sql,
    std::vector<core::SqlValue> values, AggregateRowsDecoder decode)
{
    QFuture<DecodedWorkerResult> worker = QtConcurrent::run([connection, sql, values, decode] {
        return decodeOnKeptConnection(*connection, sql, values, decode);
    });
    co_await worker;
    DecodedWorkerResult result = worker.takeResult();
    if (result.error)
        throw std::runtime_error(*result.error);
    // A member of a local is not moved implicitly; without std::move the std::any would copy all
    // the decoded rows.
    co_return std::move(result.value);
}

} // namespace pms
