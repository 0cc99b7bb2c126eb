#pragma once

// Reads of the stored rows' named fields for the sync's checks, whole or in slices with turns of the
// event loop between them; not for use outside app/features/sync/data.

#include "core/app_exception.h"
#include "core/database.h"
#include "core/logger.h"
#include "features/sync/data/sync_run.h"
#include "store/statement_cache.h"
#include "store/store_conversions.h"
#include "store/vadar_repository.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace store::sync_internal {

// The named fields of M's stored rows, read through the schema's own readers (the other members
// keep their defaults). Without the schema's adapter, nothing is named: whole rows are read.
template<class M>
class StoredFields {
public:
    explicit StoredFields(const std::vector<const char *> &fields)
        : m_adapter(dynamic_cast<const SchemaAdapter<M> *>(&localAdapterFor<M>()))
    {
        if (!m_adapter)
            return;
        const std::vector<SchemaColumn<M>> &all = m_adapter->schema().columns();
        for (const char *field : fields) {
            const auto column = std::find_if(all.begin(), all.end(),
                [field](const SchemaColumn<M> &c) { return c.local && std::strcmp(c.field, field) == 0; });
            if (column == all.end())
                throw core::AppException(QStringLiteral("%1 has no field %2")
                                             .arg(m_adapter->modelName(), QString::fromLatin1(field)));
            m_columns.push_back(&*column);
            m_names.append(QString::fromLatin1(column->local));
        }
    }

    bool named() const { return m_adapter != nullptr; }

    // The fields in the order `get` reads the rows; sliced: the rows after a bound row id, at most a
    // bound count of them, each with its row id after the fields.
    QString selectSql(bool sliced) const
    {
        QStringList quoted;
        for (const QString &name : m_names)
            quoted.append(core::quotedSqlIdentifier(name));
        if (sliced)
            quoted.append(QStringLiteral("\"_vadar_id\""));
        return QStringLiteral("SELECT ") + quoted.join(QStringLiteral(", ")) + QStringLiteral(" FROM ")
            + core::quotedSqlIdentifier(m_adapter->localTableName())
            + (sliced ? QStringLiteral(" WHERE \"_vadar_id\" > ?") : QString())
            + QStringLiteral(" ORDER BY \"_vadar_id\"") + (sliced ? QStringLiteral(" LIMIT ?") : QString());
    }

    // The statement's current row as a record with the fields; none when they cannot be read (logged,
    // as `get` skips such a row).
    std::optional<M> read(core::Statement &select) const
    {
        LocalRow row;
        row.reserve(m_columns.size());
        for (int i = 0; i < int(m_columns.size()); ++i)
            row.emplace_back(m_names[i], select.columnValue(i));
        std::optional<M> record;
        try {
            const LocalRowReader reader(row, *m_adapter);
            record.emplace();
            for (const SchemaColumn<M> *column : m_columns)
                column->readLocal(*record, reader, column->local);
        } catch (const std::exception &error) {
            core::Logger::log(QStringLiteral("Skipped a stored %1 row that cannot be read: %2")
                                  .arg(m_adapter->modelName(), QString::fromUtf8(error.what())),
                core::LogLevel::warning);
            return std::nullopt;
        }
        return record;
    }

    int count() const { return int(m_columns.size()); }

private:
    const SchemaAdapter<M> *m_adapter;
    std::vector<const SchemaColumn<M> *> m_columns;
    QStringList m_names;
};

// Hands each stored row of M to `visit` with only the named fields read, in the order `get` reads
// the rows, in one read. A row whose named fields cannot be read is skipped and logged, as `get`
// skips it. An adapter that is not the schema's reads whole rows.
template<class M, class Visit>
void visitStoredFields(VadarRepository &repository, StatementCache &statements,
    const std::vector<const char *> &names, Visit visit)
{
    const StoredFields<M> fields(names);
    if (!fields.named()) {
        for (const M &record : repository.get<M>())
            visit(record);
        return;
    }
    StatementCache::Loan select = statements.use(fields.selectSql(false));
    while (select->step()) {
        if (std::optional<M> record = fields.read(*select))
            visit(*record);
    }
}

// A visit whose turns saw the store written is read again from its start; after this many tries it
// is read in one go.
constexpr int visitsGivingWay = 3;

// The store's main file as this connection has read it: its own changes (to any file) and the
// file's version, which moves with each commit, another connection's once this one reads the file
// again.
inline std::optional<std::pair<qint64, unsigned int>> storeReadMark(core::Database &db)
{
    unsigned int version = 0;
    if (sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        return std::nullopt;
    return std::pair(db.totalChanges(), version);
}

// As visitStoredFields, in slices of the rows in their stored order, each slice its own read, the
// event loop turning between them once the run's turn is due (never inside a caller's transaction).
// Rows written during a turn could be missed or visited twice (a record deleted and stored again
// comes later in the order): when the store was written meanwhile, `restart` drops what was visited
// and the visit starts again, after a few tries in one read.
template<class M, class Visit, class Restart>
QCoro::Task<> visitStoredFieldsGivingWay(
    SyncRun &run, std::vector<const char *> names, Visit visit, Restart restart, QElapsedTimer &sinceTurn)
{
    core::Database &db = run.repository().database();
    const StoredFields<M> fields(names);
    const bool mayTurn = fields.named() && !db.inTransaction();
    const qint64 slice = qint64(std::max<std::size_t>(1, run.settings().storedKeysSlice));
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0)
            restart();
        if (!mayTurn || attempt == visitsGivingWay) {
            visitStoredFields<M>(run.repository(), run.statements(), names, visit);
            co_return;
        }
        std::optional<std::pair<qint64, unsigned int>> before;
        qint64 lastId = std::numeric_limits<qint64>::min();
        for (;;) {
            qint64 rows = 0;
            {
                StatementCache::Loan select = run.statements().use(fields.selectSql(true));
                select->bindAll(lastId, slice);
                while (select->step()) {
                    ++rows;
                    lastId = select->columnInt64(fields.count());
                    if (std::optional<M> record = fields.read(*select))
                        visit(*record);
                }
            }
            // Taken after the first read: it has brought in other connections' commits until then.
            if (!before)
                before = storeReadMark(db);
            if (rows < slice)
                break;
            if (run.turnIsDue(sinceTurn)) {
                QCoro::Task<> turn = run.letEventLoopTurn(sinceTurn);
                co_await std::move(turn);
            }
        }
        if (!before || storeReadMark(db) == before)
            co_return;
    }
}

} // namespace store::sync_internal
