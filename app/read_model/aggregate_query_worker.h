#pragma once

#include "core/sql_value.h"
#include "store/store_adapter.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace core {
class Database;
class Statement;
} // namespace core

namespace pms {

// Turns a prepared and bound statement's rows into the caller's value, stepping it itself (on the
// worker, so that a large answer costs the caller's thread no more than a move). It shares nothing
// with the caller's thread.
using AggregateRowsDecoder = std::function<std::any(core::Statement &statement)>;

// The statement prepared on db with its values bound to parameters 1..n.
core::Statement aggregateStatement(
    core::Database &db, const QString &sql, const std::vector<core::SqlValue> &values);

// A read-only connection to a store file that worker statements share, one at a time: it is opened
// by the first and kept for the next, so that they neither read the schema again nor start with an
// empty page cache. A statement that fails closes it; the next opens a new one.
class AggregateWorkerConnection {
public:
    explicit AggregateWorkerConnection(QString path) : m_path(std::move(path)) { }
    // Runs on the worker; throws the statement's error.
    std::vector<store::LocalRow> query(const QString &sql, const std::vector<core::SqlValue> &values);
    std::any decode(
        const QString &sql, const std::vector<core::SqlValue> &values, const AggregateRowsDecoder &decode);

private:
    // Which file a path names (device and inode where the system has them).
    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
        bool operator==(const FileIdentity &) const = default;
    };
    static std::optional<FileIdentity> identityOf(const QString &path);

    QString m_path;
    std::mutex m_mutex;
    std::shared_ptr<core::Database> m_db;
    std::optional<FileIdentity> m_file;
};

} // namespace pms

// Heavy reads on a short-lived background worker with its own read connection to the store file.
namespace pms {

// Whether statements may run on a worker: never for an in-memory database; otherwise the file is
// switched to write-ahead logging when it is not in it already, and the answer is whether WAL is in
// force. Any failure answers false.
QCoro::Task<bool> prepareAggregateWorker(core::Database &db);

// Runs one statement with its bound values on a new worker thread that opens its own read-only
// connection to db's file (waiting up to a second for the main connection's locks) and returns the
// rows. Only plain values cross the thread. Throws the worker's error.
QCoro::Task<std::vector<store::LocalRow>> queryAggregateWorker(
    core::Database &db, QString sql, std::vector<core::SqlValue> values);
// The same on the kept connection.
QCoro::Task<std::vector<store::LocalRow>> queryAggregateWorker(
    std::shared_ptr<AggregateWorkerConnection> connection, QString sql, std::vector<core::SqlValue> values);
// The rows turned into the caller's value on the worker too.
QCoro::Task<std::any> queryAggregateWorker(std::shared_ptr<AggregateWorkerConnection> connection, QString sql,
    std::vector<core::SqlValue> values, AggregateRowsDecoder decode);

} // namespace pms
