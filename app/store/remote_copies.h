#pragma once

#include "core/date_time.h"
#include "store/statement_cache.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace core {
class Database;
}

namespace store {

// The rows this store last saw on the backend (written by a remote refresh, or found there by the
// sync's integrity check), with the backend's change time. A local row that the backend no longer
// holds was deleted elsewhere when it is such a copy and has not changed since; any other local row
// the backend lacks is one whose upload was lost.
class RemoteCopies {
public:
    // In the store file.
    static QString tableName() { return QStringLiteral("StoreRemoteCopies"); }

    explicit RemoteCopies(core::Database &db);

    // Creates the table when missing.
    void migrate();

    // Records the rows of the backend table (key, backend change time), in the caller's
    // transaction when one is open. Rows without a key are passed over.
    void note(const QString &remoteTable,
        const std::vector<std::pair<QString, std::optional<core::DateTime>>> &rows);
    // Whether any row of the backend table is noted.
    bool holdsAny(const QString &remoteTable);
    // Whether the local row of the key is the backend's copy as last seen there: seen, and its
    // change time not later than the backend's then (both without a time counts as unchanged).
    bool isUnchangedCopy(
        const QString &remoteTable, const QString &key, const std::optional<core::DateTime> &localUpdatedAt);

private:
    core::Database &m_db;
    StatementCache m_statements;
};

} // namespace store
