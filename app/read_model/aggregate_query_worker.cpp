#include "read_model/aggregate_query_worker.h"

#include "core/database.h"
#include "core/statement.h"
#include "features/lease/data/rental_ledger_batch_source.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>
#include <stdexcept>

namespace pms {

namespace {

// The worker's result: the rows, or the error's text (no exception object crosses the thread).
struct AggregateWorkerResult {
    std::vector<store::LocalRow> rows;
    std::optional<std::string> error;
};

QString firstColumnText(core::Database &db, const QString &sql)
{
    core::Statement statement = db.prepare(sql);
    if (!statement.step())
        return {};
    return statement.columnText(0);
}

AggregateWorkerResult runAggregateOnOwnConnection(
    const QString &path, const QString &sql, const std::vector<core::SqlValue> &values)
{
    AggregateWorkerResult result;
    try {
        core::Database db = core::Database::open(path, core::Database::OpenMode::readOnly);
        db.exec(QStringLiteral("PRAGMA busy_timeout=1000"));
        result.rows = lease::rawQueryOn(db)(sql, values);
    } catch (const std::exception &error) {
        result.rows.clear();
        result.error = error.what();
    }
    return result;
}

} // namespace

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
    QFuture<AggregateWorkerResult> worker
        = QtConcurrent::run([path, sql, values] { return runAggregateOnOwnConnection(path, sql, values); });
    co_await worker;
    AggregateWorkerResult result = worker.takeResult();
    if (result.error)
        throw std::runtime_error(*result.error);
    co_return std::move(result.rows);
}

} // namespace pms
