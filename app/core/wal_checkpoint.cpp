#include "core/wal_checkpoint.h"

#include "core/app_exception.h"
#include "core/database.h"
#include "core/statement.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <optional>
#include <vector>

namespace core {

namespace {

// The failure's text, or nothing when the pages were copied (or another checkpoint held the log).
QCoro::Task<std::optional<QString>> checkpointOnWorker(QString path)
{
    // A named future: GCC destroys a temporary awaited in place twice.
    QFuture<std::optional<QString>> worker = QtConcurrent::run([path]() -> std::optional<QString> {
        try {
            Database db = Database::open(path, Database::OpenMode::readWrite);
            Statement statement = db.prepare(QStringLiteral("PRAGMA main.wal_checkpoint(PASSIVE)"));
            (void)statement.step();
            return std::nullopt;
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
    });
    co_return co_await worker;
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
    {
        Statement files = db.prepare(QStringLiteral("PRAGMA database_list"));
        std::vector<std::pair<QString, QString>> schemas;
        while (files.step())
            schemas.emplace_back(files.columnText(1), files.columnText(2));
        for (const auto &[schema, path] : schemas) {
            // In-memory and temporary schemas have no file; other journal modes have no log.
            if (path.isEmpty())
                continue;
            Statement mode
                = db.prepare(QStringLiteral("PRAGMA %1.journal_mode").arg(quotedSqlIdentifier(schema)));
            if (mode.step() && mode.columnText(0).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0)
                paths.push_back(path);
        }
    }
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

} // namespace core
