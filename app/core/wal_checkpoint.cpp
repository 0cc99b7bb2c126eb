#include "core/wal_checkpoint.h"

#include "core/database.h"
#include "core/statement.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace core {

QCoro::Task<> checkpointOffThread(QString path)
{
    // A named future: GCC destroys a temporary awaited in place twice.
    QFuture<void> worker = QtConcurrent::run([path] {
        try {
            Database db = Database::open(path, Database::OpenMode::readWrite);
            Statement statement = db.prepare(QStringLiteral("PRAGMA main.wal_checkpoint(PASSIVE)"));
            (void)statement.step();
        } catch (const std::exception &) {
            // The next checkpoint, or the store's own, copies the pages.
        }
    });
    co_await worker;
}

} // namespace core
