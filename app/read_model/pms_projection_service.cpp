/*
 * Turns queued change rows into updates of the PMS read tables, in short slices on the event loop.
 * A timer calls drainQueue, which runs one drain at a time; runDrain reads batches within a time
 * box, drainRows separates failing rows from good ones, and drainBatch groups ids by owner,
 * refreshes the projections and deletes the handled queue rows. Installation has to finish first,
 * so work that needs the database waits for it. Drains, per-owner locks, mutation epochs and row
 * failure counts are members shared across suspensions. The owners touched by a drain are
 * announced together when it ends.
 */
#include "read_model/pms_projection_service.h"

#include "core/database.h"
#include "core/error_text.h"
#include "core/held_transaction.h"
#include "core/logger.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "core/wal_checkpoint.h"
#include "features/lease/data/rental_ledger_batch_source.h"
#include "read_model/pms_read_model_schema.h"
#include "read_model/pms_sorting.h"
#include "store/vadar_repository.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>
#include <ctime>

namespace pms {

namespace {

// Counts failures of a row worked on its own. The third one removes the row from the queue, so a
// row that cannot be projected does not block the queue for good.
constexpr int pmsRowFailureLimit = 3;
// Once a tick has done some work, a further batch is not read if fewer than this many rows would
// fit in the remaining time.
constexpr int pmsSmallestDrainBatch = 8;

// Processor time of the calling thread: the drain's own work, without the time other processes
// of a busy machine take from it.
double pmsThreadCpuMs()
{
    // Seconds and nanoseconds are both brought to milliseconds: 2 s and 500,000 ns give 2000.5.
    // Only differences between two readings on the same thread mean anything.
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Reads by position, so the order here must match the column list in readProjectionQueueBatch. A
// null entity type becomes an empty string, which matches no branch in drainBatch; such a row
// causes no refresh and is just deleted.
PmsQueueRow pmsQueueRowFrom(const core::Statement &statement)
{
    PmsQueueRow row;
    row.queueId = pms::readInteger(statement.columnValue(0));
    row.queueKey = statement.columnText(1);
    row.entityType = statement.columnOptionalText(2).value_or(QString());
    row.entityId = statement.columnOptionalText(3);
    row.ownerId = statement.columnOptionalText(4);
    row.propertyId = statement.columnOptionalText(5);
    row.relatedPropertyId = statement.columnOptionalText(6);
    return row;
}

// Ids in first-seen order without duplicates.
struct PmsOrderedIds {
    QStringList list;
    QSet<QString> seen;

    void add(const std::optional<QString> &id)
    {
        // Absent ids are dropped here, so callers can pass optional queue columns without checking
        // them.
        if (!pms::hasText(id) || seen.contains(*id))
            return;
        seen.insert(*id);
        list.push_back(*id);
    }
    void add(const QString &id) { add(std::optional<QString>(id)); }
    bool isEmpty() const { return list.isEmpty(); }
};

// The ids one owner needs refreshed, merged over a whole batch so that ten rows naming the same
// property cost one refresh. Agreements, contractProperties and tenants are intermediate:
// drainBatch resolves them into contracts, payments and properties before refreshing.
// plainPropertyRows may hold repeats, which cleanIds is applied to later.
struct PmsOwnerWork {
    PmsOrderedIds properties;
    PmsOrderedIds logs;
    PmsOrderedIds payments;
    PmsOrderedIds contracts;
    PmsOrderedIds agreements;
    PmsOrderedIds contractProperties;
    PmsOrderedIds tenants;
    QStringList plainPropertyRows;
};

} // namespace

// Returns the oldest queue rows without removing them. With no paused owners the batch may mix
// owners and include rows that have none. With paused owners it holds rows of a single owner, the
// one whose oldest row comes first among those not paused, and ownerless rows wait. If A starts at
// 5, B at 7 and paused C at 3, the batch is A's.
std::vector<PmsQueueRow> readProjectionQueueBatch(
    core::Database &db, const QStringList &pausedOwnerIds, int limit)
{
    // The lower bound matters as well: SQLite reads a negative LIMIT as no limit, and zero would
    // look like an empty queue.
    limit = std::clamp(limit, 1, PmsProjectionService::batchSize);
    const QString columns = QStringLiteral(
        "_queue_id, queue_key, entity_type, entity_id, owner_id, property_id, related_property_id");
    std::vector<PmsQueueRow> rows;
    if (pausedOwnerIds.isEmpty()) {
        core::Statement statement = db.prepare(
            QStringLiteral("SELECT %1 FROM PmsProjectionQueue ORDER BY _queue_id LIMIT ?").arg(columns));
        statement.bind(1, limit);
        while (statement.step())
            rows.push_back(pmsQueueRowFrom(statement));
        return rows;
    }
    // The recursive part steps from one owner id to the next larger one instead of reading every
    // queue row to find the distinct owners. The step past the last owner yields null, which ends
    // the recursion and is filtered out afterwards. INDEXED BY makes the statement fail to prepare
    // if that index is missing, so the index and this query must change together.
    core::Statement statement = db.prepare(QStringLiteral(
        "WITH RECURSIVE queue_owners(owner_id) AS ("
        " SELECT MIN(owner_id) FROM PmsProjectionQueue WHERE owner_id IS NOT NULL"
        " UNION ALL SELECT (SELECT MIN(q.owner_id) FROM PmsProjectionQueue q WHERE q.owner_id > "
        "queue_owners.owner_id)"
        " FROM queue_owners WHERE queue_owners.owner_id IS NOT NULL),"
        " eligible_owner AS (SELECT o.owner_id, (SELECT MIN(q._queue_id) FROM PmsProjectionQueue q"
        " INDEXED BY idx_pms_projection_queue_owner_revision WHERE q.owner_id = o.owner_id) AS "
        "oldest_revision"
        " FROM queue_owners o WHERE o.owner_id IS NOT NULL AND o.owner_id NOT IN (%2)"
        " ORDER BY oldest_revision LIMIT 1)"
        " SELECT %1 FROM PmsProjectionQueue INDEXED BY idx_pms_projection_queue_owner_revision"
        " WHERE owner_id = (SELECT owner_id FROM eligible_owner) ORDER BY _queue_id LIMIT ?")
                                               .arg(columns, pms::placeholders(pausedOwnerIds.size())));
    // Paused ids fill the first placeholders and the limit comes after them: with two paused
    // owners it is parameter 3.
    pms::bindList(statement, pms::values(pausedOwnerIds));
    statement.bind(int(pausedOwnerIds.size()) + 1, limit);
    while (statement.step())
        rows.push_back(pmsQueueRowFrom(statement));
    return rows;
}

PmsProjectionService::PmsProjectionService(store::VadarRepository &repository) : m_repository(repository)
{
    m_liveCountClock.start();
}

PmsProjectionService::~PmsProjectionService()
{
    *m_alive = false;
    m_progressController.close();
    m_propertyUpdatesController.close();
}

bool PmsProjectionService::hasRunningWork() const
{
    const auto running = [](const QHash<QString, PmsSharedOperation> &operations) {
        return std::ranges::any_of(
            operations, [](const PmsSharedOperation &operation) { return !operation.isFinished(); });
    };
    // A default operation is not valid, so validity is tested before isFinished. A paused owner
    // counts as work even when no operation is running.
    return (m_drain.isValid() && !m_drain.isFinished())
        || (m_logCheckpoint.isValid() && !m_logCheckpoint.isFinished()) || running(m_backfills)
        || running(m_dueBackfills) || running(m_ownerReadiness) || running(m_reminderReadiness)
        || running(m_refreshes) || !m_pausedOwners.isEmpty();
}

QCoro::Task<> PmsProjectionService::ensureInstalled()
{
    if (!m_installation.isValid()) {
        // Set before install() is called, because a QCoro task runs at once up to its first
        // suspension and install() has none. Setting it afterwards would overwrite the reset made
        // inside install() and keep drainQueue returning early.
        m_installing = true;
        m_installation = PmsSharedOperation::start(install());
    }
    const PmsSharedOperation installation = m_installation;
    co_await installation.wait();
}

QCoro::Task<> PmsProjectionService::install()
{
    try {
        core::Database &db = m_repository.database();
        m_database = &db;
        m_supportsAllocationColumns = lease::supportsRentalAllocationColumns(lease::rawQueryOn(db));
        // The schema and the sort functions come before the pump starts, so a timer tick does not
        // meet a database without its read tables.
        m_ftsAvailable = PmsReadModelSchema::install(db);
        pms::registerSortFunctions(db);
        startQueuePump();
    } catch (...) {
        m_installing = false;
        const QString error = core::errorText(std::current_exception());
        core::Logger::log(QStringLiteral("Failed to install PMS read model: ") + error + QStringLiteral("\n"),
            core::LogLevel::error, error);
        throw;
    }
    m_installing = false;
    co_return;
}

QCoro::Task<core::Database *> PmsProjectionService::database()
{
    // m_database is set by install(), so it may be read only after this wait.
    co_await ensureInstalled();
    // A restore holding the store's transaction open across turns of the event loop would refuse
    // the projection's writes, or take them back with its Cancel: work starts once it has ended.
    if (m_database) {
        QCoro::Task<> writable = core::HeldTransaction::writesAllowed(*m_database);
        co_await std::move(writable);
    }
    co_return m_database;
}

void PmsProjectionService::startQueuePump()
{
    if (m_pumpTimer)
        return;
    m_pumpTimer = std::make_unique<QTimer>();
    m_pumpTimer->setInterval(pumpIntervalMs);
    // The returned task is dropped, as QCoro lets the coroutine run on without it. The timer
    // belongs to the service and goes with it, so the captured pointer is not used by a later
    // tick.
    QObject::connect(m_pumpTimer.get(), &QTimer::timeout, [this] { drainQueue(); });
    m_pumpTimer->start();
}

QCoro::Task<> PmsProjectionService::drainQueue()
{
    // A call that arrives during installation or a running drain returns at once; it does not wait
    // for that drain to end.
    if (m_installing || (m_drain.isValid() && !m_drain.isFinished()))
        co_return;
    m_drain = PmsSharedOperation::start(runDrain());
    // A local copy, because m_drain is replaced when a later drain starts.
    const PmsSharedOperation drain = m_drain;
    co_await drain.wait();
}

// Works the queue until the time box, the batch count or the queue runs out. Errors are logged and
// not passed on, and owners changed before the error are still published, since their refreshes
// have already been made. busyMs counts time spent on rows, while stopwatch also includes the
// pauses between batches.
QCoro::Task<> PmsProjectionService::runDrain()
{
    const std::shared_ptr<bool> alive = m_alive;
    QSet<QString> changed;
    QElapsedTimer stopwatch;
    stopwatch.start();
    double busyMs = 0;
    double busyCpuMs = 0;
    bool tickStarted = false;
    try {
        core::Database &db = *co_await database();
        bool spent = false;
        for (int batch = 0; batch < batchesPerTick && !spent; ++batch) {
            // A transaction open here is a long job's, held across turns of the event loop (a
            // restore that replaces the workspace): its rollback would take the batch's writes and
            // queue rows with it, so the rows wait for a tick after it has ended.
            if (db.inTransaction())
                break;
            // A later batch reads no more rows than the rest of the time box holds at the recent
            // cost per row, and none when that is only a few.
            int limit = batchSize;
            if (tickStarted && m_drainRowCostMs > 0) {
                // A tenth of the box is kept in reserve. For a box of 20 ms with 6 ms used and 0.5
                // ms a row, (18 - 6) / 0.5 allows 24 rows; with 15 ms used it allows 6, below the
                // smallest batch, so the tick ends.
                const double fit = (double(tickBudgetMs) * 0.9 - busyMs) / m_drainRowCostMs;
                if (fit < pmsSmallestDrainBatch)
                    break;
                limit = int(std::min(fit, double(batchSize)));
            }
            // The paused owners are read again for each batch, as an owner can be paused during
            // the sleep between batches.
            const std::vector<PmsQueueRow> rows = readProjectionQueueBatch(db, m_pausedOwners.keys(), limit);
            if (rows.empty())
                break;
            // The batch is worked in parts sized to what is left of the time box; once it is spent
            // the rest of the batch stays queued for the next tick. Only the first part of a tick
            // may overrun it: a single row that alone takes longer, or the first batch of the
            // service, before any cost is known.
            size_t next = 0;
            while (next < rows.size()) {
                size_t part = rows.size() - next;
                if (m_drainRowCostMs > 0) {
                    // Continuing with a 20 ms box, 6 ms used and 0.5 ms a row: fit is 24, a
                    // quarter of the box is 10 rows, so the part is 10. At 8 ms a row the quarter
                    // rounds down to 0, and the floor of 1 keeps the first part of a tick from
                    // being empty. That floor also stops a negative fit from being converted to a
                    // huge size_t.
                    const double fit = std::floor((double(tickBudgetMs) * 0.9 - busyMs) / m_drainRowCostMs);
                    if (tickStarted && fit < 1) {
                        spent = true;
                        break;
                    }
                    // Parts of at most a quarter of the time box, so that a part that runs slow
                    // (the machine busy with other work) overruns the box by little.
                    const double quarter = std::floor(double(tickBudgetMs) / 4 / m_drainRowCostMs);
                    part = std::min(part, size_t(std::max(std::min(fit, quarter), 1.0)));
                }
                QElapsedTimer slice;
                slice.start();
                const double sliceCpuStart = pmsThreadCpuMs();
                const std::vector<PmsQueueRow> rowsOfPart(
                    rows.begin() + qsizetype(next), rows.begin() + qsizetype(next + part));
                // Set before the work, so that a part that throws still counts as started and the
                // log checkpoint after the loop still runs.
                tickStarted = true;
                co_await drainRows(db, rowsOfPart, changed);
                const double sliceMs = double(slice.nsecsElapsed()) / 1e6;
                busyMs += sliceMs;
                busyCpuMs += pmsThreadCpuMs() - sliceCpuStart;
                next += part;
                // A dearer row counts at once; a cheaper one halves the way down.
                const double rowCost = sliceMs / double(part);
                // From a stored cost of 4 ms, a part at 2 ms a row gives 3, and the next one at 2
                // gives 2.5; a part at 6 ms is taken as 6 immediately. One unusually quick part
                // therefore cannot make the next one far too large.
                m_drainRowCostMs = rowCost >= m_drainRowCostMs ? rowCost : (m_drainRowCostMs + rowCost) / 2;
            }
            // Hands control back to the event loop between batches. The service may be destroyed
            // meanwhile, so the shared flag is checked before any member is used again.
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            if (!*alive)
                co_return;
            if (stopwatch.elapsed() >= tickBudgetMs)
                break;
        }
    } catch (...) {
        const QString error = core::errorText(std::current_exception());
        core::Logger::log(
            QStringLiteral("PMS projection queue drain failed: ") + error + QStringLiteral("\n"),
            core::LogLevel::warning, error);
    }
    if (!*alive)
        co_return;
    // Both figures leave out the sleeps. A large gap between wall time and processor time points
    // to waiting or a busy machine rather than costly rows.
    m_longestDrainMs = std::max(m_longestDrainMs, busyMs);
    m_longestDrainCpuMs = std::max(m_longestDrainCpuMs, busyCpuMs);
    if (tickStarted)
        checkpointLogOffThread();
    publishChanged(changed);
}

void PmsProjectionService::checkpointLogOffThread()
{
    if (!m_database || (m_logCheckpoint.isValid() && !m_logCheckpoint.isFinished()))
        return;
    const QString path = m_database->fileName();
    // A database without a named file on disk has nothing that could be opened by its path from
    // another thread.
    if (path.isEmpty() || path == QLatin1String(":memory:"))
        return;
    m_logCheckpoint = PmsSharedOperation::start(core::checkpointOffThread(path));
}

// Works the rows together unless one of them has an entry in m_queueRowFailures. When a joint run
// throws, nobody knows which row was at fault, so the rows get an entry with count 0: enough to
// send them down the single-row path next time, but not counted as a failure. A row that then
// succeeds alone loses its entry.
QCoro::Task<> PmsProjectionService::drainRows(
    core::Database &db, const std::vector<PmsQueueRow> &rows, QSet<QString> &changed)
{
    const bool suspicious = std::ranges::any_of(
        rows, [this](const PmsQueueRow &row) { return m_queueRowFailures.contains(row.queueId); });
    if (!suspicious) {
        try {
            co_await drainBatch(db, rows, changed);
        } catch (...) {
            // Marked, so that the next tick takes these rows one at a time.
            for (const PmsQueueRow &row : rows)
                m_queueRowFailures[row.queueId] += 0;
            throw;
        }
        co_return;
    }
    // A batch failed before: one row at a time, so that a failing row stalls nothing else.
    for (const PmsQueueRow &row : rows) {
        const std::vector<PmsQueueRow> single(1, row);
        try {
            co_await drainBatch(db, single, changed);
            m_queueRowFailures.remove(row.queueId);
        } catch (...) {
            // After a failed joint run the count goes 0, 1, 2, 3. At 1 and 2 the error is
            // rethrown, which ends this drain and leaves the row and those after it queued; at 3
            // the row is deleted and the loop goes on to the next one.
            const int failures = ++m_queueRowFailures[row.queueId];
            const QString error = core::errorText(std::current_exception());
            if (failures < pmsRowFailureLimit)
                throw;
            m_queueRowFailures.remove(row.queueId);
            pms::execute(
                db, QStringLiteral("DELETE FROM PmsProjectionQueue WHERE _queue_id = ?"), {row.queueId});
            core::Logger::log(QStringLiteral("PMS projection entry dropped after %1 failures: %2: %3")
                                  .arg(pmsRowFailureLimit)
                                  .arg(row.queueKey, error),
                core::LogLevel::warning, error);
        }
    }
}

// Works in three stages: sort the rows into ids per owner, look up further ids in the store, then
// refresh. The refreshes run as deletions, moves, properties, logs, payments and due terms. There
// is no transaction around the whole, so a throw halfway leaves earlier refreshes in place and the
// queue rows waiting; the steps must therefore bear being repeated.
QCoro::Task<> PmsProjectionService::drainBatch(
    core::Database &db, const std::vector<PmsQueueRow> &rows, QSet<QString> &changed)
{
    QStringList ownerOrder;
    QHash<QString, PmsOwnerWork> work;
    std::vector<std::pair<QString, QString>> moves;
    std::vector<std::pair<QString, QString>> deletions;
    std::vector<core::SqlValue> handled;
    for (const PmsQueueRow &row : rows) {
        // Noted before any check, so rows without an owner, of an unknown type or lacking a needed
        // id are also removed at the end instead of coming back each tick.
        handled.emplace_back(row.queueId);
        if (!pms::hasText(row.ownerId))
            continue;
        const QString owner = *row.ownerId;
        // Tested before work[owner] below inserts the entry. The separate list keeps owners in the
        // order of their first row, which a QHash would not.
        if (!work.contains(owner))
            ownerOrder << owner;
        PmsOwnerWork &w = work[owner];
        const std::optional<QString> &p = row.propertyId;
        // What this column holds depends on the type: another property for property, tenant,
        // contract and log rows, a contract for agreement rows, an agreement for payment rows.
        const std::optional<QString> &r = row.relatedPropertyId;
        const QString &type = row.entityType;
        if (type == QLatin1String("property") || type == QLatin1String("property_move")
            || type == QLatin1String("tenant") || type == QLatin1String("contract")) {
            w.properties.add(p);
            w.properties.add(r);
            if (type == QLatin1String("property_move") && pms::hasText(p))
                moves.emplace_back(owner, *p);
            if (type == QLatin1String("property") && pms::hasText(p))
                w.plainPropertyRows << *p;
            if (type == QLatin1String("contract"))
                w.contracts.add(row.entityId);
            if (type == QLatin1String("tenant"))
                w.tenants.add(row.entityId);
        } else if (type == QLatin1String("property_delete")) {
            if (!pms::hasText(p))
                continue;
            // The related property is projected again, while the deleted one goes on its own list
            // and is removed from the read tables.
            w.properties.add(r);
            deletions.emplace_back(owner, *p);
        } else if (type == QLatin1String("agreement") || type == QLatin1String("agreement_metadata")) {
            // A metadata change leaves the property projection alone and leads only to new due
            // terms for the contract.
            if (type == QLatin1String("agreement"))
                w.properties.add(p);
            if (pms::hasText(r))
                w.contracts.add(r);
            else
                w.contractProperties.add(p);
        } else if (type == QLatin1String("payment")) {
            w.payments.add(p);
            if (pms::hasText(r))
                w.agreements.add(r);
            else
                w.contractProperties.add(p);
        } else if (type == QLatin1String("log")) {
            w.logs.add(p);
            w.logs.add(r);
        }
    }

    // These lookups add to the same id sets that the refresh loops below read, so they have to be
    // done for the owners first. In each query the owner is the first argument, followed by the
    // ids of the list.
    for (const QString &owner : ownerOrder) {
        PmsOwnerWork &w = work[owner];
        if (!w.agreements.isEmpty()) {
            std::vector<core::SqlValue> args {owner};
            pms::append(args, w.agreements.list);
            for (const pms::Row &row : pms::selectRows(statements(db),
                     pms::storeSql(
                         QStringLiteral("SELECT contract_id, property_id FROM {agreement} WHERE user_id = ? "
                                        "AND agreement_id IN (%1)")
                             .arg(pms::placeholders(w.agreements.list.size()))),
                     args)) {
                w.contracts.add(pms::readText(row.value(QStringLiteral("contract_id"))));
                w.payments.add(pms::readText(row.value(QStringLiteral("property_id"))));
            }
        }
        if (!w.contractProperties.isEmpty()) {
            std::vector<core::SqlValue> args {owner};
            pms::append(args, w.contractProperties.list);
            for (const QString &contract : pms::selectTexts(statements(db),
                     pms::storeSql(QStringLiteral(
                         "SELECT contract_id FROM {contract} WHERE user_id = ? AND property_id IN (%1)")
                                       .arg(pms::placeholders(w.contractProperties.list.size()))),
                     args))
                w.contracts.add(contract);
        }
        // A tenant is also shown on the properties of the open leases that name it.
        if (!w.tenants.isEmpty()) {
            std::vector<core::SqlValue> args {owner};
            pms::append(args, w.tenants.list);
            for (const QString &property : pms::selectTexts(statements(db),
                     pms::storeSql(
                         QStringLiteral("SELECT DISTINCT property_id FROM {contract} WHERE user_id = ? AND "
                                        "contract_ended_on IS NULL AND tenant_id IN (%1)")
                             .arg(pms::placeholders(w.tenants.list.size()))),
                     args))
                w.properties.add(property);
        }
        const QStringList plain = pms::cleanIds(w.plainPropertyRows);
        if (!plain.isEmpty()) {
            std::vector<core::SqlValue> args {owner};
            pms::append(args, plain);
            // An ordinary property row can hide a move or a rename, so the store is compared with
            // what was last projected, before the refreshes below run. IS NOT treats null as a
            // value: a parent going from null to an id counts as a change, where <> would yield
            // null and miss it. A property not projected yet has no row to join and is not treated
            // as moved.
            for (const QString &moved : pms::selectTexts(statements(db),
                     pms::storeSql(QStringLiteral(
                         "SELECT p.property_id FROM {property} p JOIN PmsPropertyRead r ON r.owner_id = "
                         "p.user_id AND "
                         "r.property_id = p.property_id WHERE p.user_id = ? AND p.property_id IN (%1) AND "
                         "(p.parent_id IS NOT r.parent_id OR p.property_name IS NOT r.property_name)")
                                       .arg(pms::placeholders(plain.size()))),
                     args))
                moves.emplace_back(owner, moved);
        }
    }

    // The epoch goes up once per owner, before the first deletion: three deleted properties of one
    // owner raise it by 1, not 3.
    QSet<QString> raised;
    for (const auto &[owner, property] : deletions) {
        if (!raised.contains(owner)) {
            raised.insert(owner);
            raiseMutationEpoch(owner);
        }
    }
    for (const auto &[owner, property] : deletions) {
        deleteProjectedProperty(db, owner, property);
        changed.insert(owner);
    }
    // The owner is not added to changed here because a moved property is also in w.properties, so
    // the next loop adds it.
    for (const auto &[owner, property] : moves)
        co_await refreshMovedSubtree(db, owner, property);
    for (const QString &owner : ownerOrder) {
        const PmsOwnerWork &w = work[owner];
        if (w.properties.isEmpty())
            continue;
        co_await projectPropertyIds(db, owner, w.properties.list, true);
        changed.insert(owner);
    }
    for (const QString &owner : ownerOrder) {
        const PmsOwnerWork &w = work[owner];
        if (w.logs.isEmpty())
            continue;
        QStringList logIds;
        for (const QString &id : w.logs.list) {
            // Properties projected in the loop above are left out, including those added through a
            // tenant's open leases.
            if (!w.properties.seen.contains(id))
                logIds << id;
        }
        co_await refreshPropertyLogs(db, owner, logIds);
        changed.insert(owner);
    }
    for (const QString &owner : ownerOrder) {
        const PmsOwnerWork &w = work[owner];
        if (w.payments.isEmpty())
            continue;
        {
            // refreshLatestPaymentsUnlocked takes no lock here itself, so the guard is held around
            // it. The inner block releases it before the next owner's turn.
            auto guard = co_await ownerLock(owner).acquire();
            refreshLatestPaymentsUnlocked(db, owner, w.payments.list);
        }
        changed.insert(owner);
    }
    for (const QString &owner : ownerOrder) {
        const PmsOwnerWork &w = work[owner];
        if (w.contracts.isEmpty())
            continue;
        co_await projectDueTermsForContracts(db, owner, w.contracts.list);
        changed.insert(owner);
    }
    // Last on purpose: until the refreshes have succeeded the rows stay queued and will be tried
    // again. Deleting by the ids that were read leaves alone rows queued under other ids in the
    // meantime.
    if (!handled.empty()) {
        const pms::RelaxedSync relaxed(db);
        pms::execute(statements(db),
            QStringLiteral("DELETE FROM PmsProjectionQueue WHERE _queue_id IN (%1)")
                .arg(pms::placeholders(qsizetype(handled.size()))),
            handled);
    }
}

QCoro::Task<> PmsProjectionService::refreshNow(QString ownerId)
{
    // An empty owner id means no particular owner and needs a key of its own. Calls that overlap
    // on the same key share one run.
    const QString key = ownerId.isEmpty() ? QStringLiteral("__all__") : ownerId;
    // A named start and operation: a capturing temporary awaited in place can be destroyed twice.
    const std::function<QCoro::Task<>()> start = [this, ownerId] { return runRefresh(ownerId); };
    const PmsSharedOperation operation = pmsJoinOrStart(m_refreshes, key, start);
    co_await operation.wait();
}

QCoro::Task<> PmsProjectionService::runRefresh(QString ownerId)
{
    co_await ensureInstalled();
    if (ownerId.isEmpty()) {
        co_await drainQueue();
        co_return;
    }
    // Needs the wait above, since m_database is null until installation. Orphans are pruned again
    // after the drain, which writes projections and lets other work run while it is suspended. The
    // drain is bound by its time box, so a long queue may not be empty when it returns.
    pruneOwnerOrphans(*m_database, ownerId);
    co_await drainQueue();
    pruneOwnerOrphans(*m_database, ownerId);
    co_await ensureOwnerReady(ownerId);
}

void PmsProjectionService::publishChanged(const QSet<QString> &owners)
{
    // The destructor closes this controller, so a closed one means there is nobody left to tell.
    if (!owners.isEmpty() && !m_propertyUpdatesController.isClosed())
        m_propertyUpdatesController.send(owners);
}

// The cache belongs to one database. Passing a different one replaces it, which drops the prepared
// statements and ends the life of references returned earlier.
pms::StatementCache &PmsProjectionService::statements(core::Database &db)
{
    if (!m_statements || &m_statements->database() != &db)
        m_statements = std::make_unique<pms::StatementCache>(db);
    return *m_statements;
}

core::AsyncLock &PmsProjectionService::ownerLock(const QString &ownerId)
{
    // Held by pointer so that the lock keeps its address when the container grows; a coroutine may
    // hold or await it across suspensions.
    std::unique_ptr<core::AsyncLock> &lock = m_ownerLocks[ownerId];
    if (!lock)
        lock = std::make_unique<core::AsyncLock>();
    return *lock;
}

qint64 PmsProjectionService::mutationEpochFor(const QString &ownerId) const
{
    // An owner whose epoch was never raised reads as 0, and asking does not create an entry.
    return m_mutationEpochs.value(ownerId, 0);
}

void PmsProjectionService::raiseMutationEpoch(const QString &ownerId)
{
    m_mutationEpochs[ownerId] += 1;
}

// Holds the owner's lock for the whole projection, including its suspensions. The owner id and the
// list are taken by value, so they live in the coroutine frame and do not depend on the caller's
// variables; the database is a reference and must outlive the call.
QCoro::Task<> PmsProjectionService::projectPropertyIds(
    core::Database &db, QString ownerId, QStringList ids, bool rebuildRollups)
{
    auto guard = co_await ownerLock(ownerId).acquire();
    co_await projectPropertyIdsUnlocked(db, ownerId, ids, rebuildRollups);
}

} // namespace pms
