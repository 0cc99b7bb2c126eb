// Narrow steps for logs and payments: counts and latest-payment columns rewritten in place.

#include "core/database.h"
#include "core/sql_batch.h"
#include "core/transaction.h"
#include "read_model/pms_projection_service.h"

namespace pms {

namespace {

// Picks the unresolved issue and expense logs. It needs the log table under the alias l, and both
// the direct and the subtree counts use it so that they agree on which logs count.
const QString pmsCountingLogs
    = QStringLiteral("l.log_type IN ('issue', 'expense') AND l.resolved_at IS NULL");

} // namespace

// Refreshes the log counts of the given properties and their ancestors, chunk by chunk, then drops
// the queue entries this work has covered. The owner id and the ids are taken by value because the
// coroutine can suspend and outlive the caller's arguments; db is a reference and must stay alive
// until it finishes.
QCoro::Task<> PmsProjectionService::refreshPropertyLogs(core::Database &db, QString ownerId, QStringList ids)
{
    if (ids.isEmpty())
        co_return;
    // The guard lives to the end of the coroutine, so the projection calls below run under the
    // owner's lock and must be the unlocked variants.
    auto guard = co_await ownerLock(ownerId).acquire();
    // Read before any query, so that the comparison at the end covers the whole run.
    const qint64 startEpoch = mutationEpochFor(ownerId);
    const QSet<QString> requested(ids.begin(), ids.end());

    // The queue ids are collected before the refresh. An entry queued while the counts are being
    // rewritten is therefore not in the list and survives the delete.
    std::vector<core::SqlValue> consumed;
    for (const QStringList &chunk : pms::chunked(ids, 200)) {
        std::vector<core::SqlValue> args {ownerId};
        pms::append(args, chunk);
        for (const pms::Row &entry : pms::selectRows(db,
                 QStringLiteral(
                     "SELECT _queue_id, related_property_id FROM PmsProjectionQueue WHERE owner_id = ? AND "
                     "entity_type = 'log' AND property_id IN (%1)")
                     .arg(pms::placeholders(chunk.size())),
                 args)) {
            const std::optional<QString> related
                = pms::readText(entry.value(QStringLiteral("related_property_id")));
            // An entry naming a second property is covered only if that property was requested
            // too. With A requested, an entry for A alone is consumed, while one for A related to
            // B stays queued, as B is not refreshed here.
            if (!pms::hasText(related) || requested.contains(*related))
                consumed.push_back(entry.value(QStringLiteral("_queue_id")));
        }
    }

    for (const QStringList &chunk : pms::chunked(ids, 200)) {
        // Taken anew for each chunk, so a mutation during an earlier chunk does not stop this one
        // from being written in place. The comparison with startEpoch still keeps the queue
        // entries in that case.
        const qint64 chunkEpoch = mutationEpochFor(ownerId);
        const QStringList ancestors = ancestorIdsForDescendants(db, ownerId, chunk);
        std::vector<core::SqlValue> args {ownerId};
        pms::append(args, chunk);
        // The counts test whether the rows to be updated exist. An id repeated within a chunk also
        // lowers the count, for example 2 rows for 3 ids, and sends the chunk to the full
        // projection.
        const qint64 readRows = pms::selectInteger(db,
            QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead WHERE owner_id = ? AND property_id IN (%1)")
                .arg(pms::placeholders(chunk.size())),
            args);
        qint64 rollupRows = 0;
        for (const QStringList &ancestorChunk : pms::chunked(ancestors, 200)) {
            std::vector<core::SqlValue> ancestorArgs {ownerId};
            pms::append(ancestorArgs, ancestorChunk);
            rollupRows += pms::selectInteger(db,
                QStringLiteral(
                    "SELECT COUNT(*) FROM PmsPropertyRollup WHERE owner_id = ? AND property_id IN (%1)")
                    .arg(pms::placeholders(ancestorChunk.size())),
                ancestorArgs);
        }
        // An UPDATE passes silently over a missing row, so the in-place path is taken only when
        // the read rows and the ancestors' rollup rows are all present. Otherwise the projection
        // does the chunk.
        if (readRows == chunk.size() && !ancestors.isEmpty() && rollupRows == ancestors.size())
            refreshPropertyLogsInPlace(db, ownerId, chunk, ancestors, chunkEpoch);
        else
            co_await projectPropertyIdsUnlocked(db, ownerId, chunk, true);
    }

    // If the epoch has moved, an in-place step may have returned without writing. The entries then
    // stay queued, since deleting them would lose that refresh.
    if (mutationEpochFor(ownerId) == startEpoch) {
        // Deletes in slices of at most 200 ids: 450 entries go as 200, 200 and 50.
        for (qsizetype start = 0; start < qsizetype(consumed.size()); start += 200) {
            const std::vector<core::SqlValue> part(consumed.begin() + start,
                consumed.begin() + std::min<qsizetype>(start + 200, qsizetype(consumed.size())));
            pms::execute(db,
                QStringLiteral("DELETE FROM PmsProjectionQueue WHERE _queue_id IN (%1)")
                    .arg(pms::placeholders(qsizetype(part.size()))),
                part);
        }
    }
}

// Recounts from the log table and writes the direct figures to the read rows and the subtree
// figures to the rollup rows in one transaction. The caller holds the owner's lock and has checked
// that these rows exist.
void PmsProjectionService::refreshPropertyLogsInPlace(core::Database &db, const QString &ownerId,
    const QStringList &chunk, const QStringList &ancestors, qint64 chunkEpoch)
{
    const pms::RelaxedSync relaxed(db);
    core::Transaction transaction(db);
    // The ancestors and row counts were read under chunkEpoch; if it has moved they may be out of
    // date, so the method leaves without committing.
    if (mutationEpochFor(ownerId) != chunkEpoch)
        return;
    core::SqlBatch batch;
    std::vector<core::SqlValue> args {ownerId};
    pms::append(args, chunk);
    // The log filter sits in the join condition, not in WHERE, so a property without matching logs
    // still yields a row of zeros and its old figures are cleared. The issues column counts both
    // log types: one issue plus expenses of 100 and null give issues 3, expenses 2 and amount 100.
    // SQLite rejects the statement if the index named by INDEXED BY does not exist.
    for (const pms::Row &row : pms::selectRows(db,
             pms::storeSql(QStringLiteral(
                 "SELECT r.property_id, COUNT(l.log_id) AS issues,"
                 " COALESCE(SUM(CASE WHEN l.log_type = 'expense' THEN 1 ELSE 0 END), 0) AS expenses,"
                 " COALESCE(SUM(CASE WHEN l.log_type = 'expense' THEN COALESCE(l.amount, 0) ELSE 0 END), 0) "
                 "AS amount"
                 " FROM PmsPropertyRead r LEFT JOIN {log} l INDEXED BY idx_pms_log_property_cursor"
                 " ON l.user_id = r.owner_id AND l.property_id = r.property_id AND %1"
                 " WHERE r.owner_id = ? AND r.property_id IN (%2) GROUP BY r.property_id")
                               .arg(pmsCountingLogs, pms::placeholders(chunk.size()))),
             args)) {
        // Updates are only gathered here; nothing is written until the batch is applied after the
        // last epoch check.
        batch.add(
            QStringLiteral("UPDATE PmsPropertyRead SET direct_issue_count = ?, direct_expense_count = ?,"
                           " direct_issue_amount = ? WHERE owner_id = ? AND property_id = ?"),
            {row.value(QStringLiteral("issues")), row.value(QStringLiteral("expenses")),
                row.value(QStringLiteral("amount")), ownerId, row.value(QStringLiteral("property_id"))});
    }
    // One timestamp is shared by the rollup rows of this chunk.
    const QString updatedAt = pms::utcNowText();
    for (const QStringList &ancestorChunk : pms::chunked(ancestors, 200)) {
        std::vector<core::SqlValue> ancestorArgs {ownerId};
        pms::append(ancestorArgs, ancestorChunk);
        // The closure table pairs an ancestor with its descendants, so a log on a room counts
        // towards each ancestor listed for that room. The whole subtree is recounted rather than
        // adjusted by a difference, which makes a repeated run harmless.
        for (const pms::Row &row : pms::selectRows(db,
                 pms::storeSql(QStringLiteral(
                     "SELECT c.ancestor_id, COUNT(l.log_id) AS issues,"
                     " COALESCE(SUM(CASE WHEN l.log_type = 'expense' THEN 1 ELSE 0 END), 0) AS expenses,"
                     " COALESCE(SUM(CASE WHEN l.log_type = 'expense' THEN COALESCE(l.amount, 0) ELSE 0 END), "
                     "0) AS amount"
                     " FROM PmsPropertyClosure c LEFT JOIN {log} l INDEXED BY idx_pms_log_property_cursor"
                     " ON l.user_id = c.owner_id AND l.property_id = c.descendant_id AND %1"
                     " WHERE c.owner_id = ? AND c.ancestor_id IN (%2) GROUP BY c.ancestor_id")
                                   .arg(pmsCountingLogs, pms::placeholders(ancestorChunk.size()))),
                 ancestorArgs)) {
            batch.add(QStringLiteral(
                          "UPDATE PmsPropertyRollup SET subtree_issue_count = ?, subtree_expense_count = ?,"
                          " subtree_issue_amount = ?, updated_at = ? WHERE owner_id = ? AND property_id = ?"),
                {row.value(QStringLiteral("issues")), row.value(QStringLiteral("expenses")),
                    row.value(QStringLiteral("amount")), updatedAt, ownerId,
                    row.value(QStringLiteral("ancestor_id"))});
        }
    }
    // Checked again because the counts are stale if a mutation arrived while the queries ran.
    // Returning here drops the batch unwritten.
    if (mutationEpochFor(ownerId) != chunkEpoch)
        return;
    batch.apply(db);
    transaction.commit();
}

// Takes the owner's lock and hands over to the unlocked variant, which takes no lock of its own.
QCoro::Task<> PmsProjectionService::refreshLatestPayments(
    core::Database &db, QString ownerId, QStringList ids)
{
    auto guard = co_await ownerLock(ownerId).acquire();
    refreshLatestPaymentsUnlocked(db, ownerId, ids);
}

void PmsProjectionService::refreshLatestPaymentsUnlocked(
    core::Database &db, const QString &ownerId, const QStringList &ids)
{
    const pms::RelaxedSync relaxed(db);
    for (const QStringList &chunk : pms::chunked(ids, 200)) {
        std::vector<core::SqlValue> args {ownerId};
        pms::append(args, chunk);
        // The four columns are set from one subquery row, so they describe the same payment. The
        // latest date wins, and on equal dates the greater payment id, which keeps the choice
        // stable. An agreement without payments gives no row, and SQLite then sets all four
        // columns to null, clearing a payment that is gone.
        pms::execute(db,
            pms::storeSql(QStringLiteral("UPDATE PmsPropertyRead AS r SET (latest_payment_id, "
                                         "latest_payment_date, latest_payment_amount,"
                                         " latest_payment_cycle) = (SELECT p.payment_id, "
                                         "p.actual_payed_date, p.paid_amount, p.paid_for_cycle"
                                         " FROM {payment} p INDEXED BY idx_pms_payment_agreement_history "
                                         "WHERE p.user_id = r.owner_id AND"
                                         " p.agreement_id = r.agreement_id ORDER BY p.actual_payed_date "
                                         "DESC, p.payment_id DESC LIMIT 1)"
                                         " WHERE r.owner_id = ? AND r.property_id IN (%1)")
                              .arg(pms::placeholders(chunk.size()))),
            args);
    }
}

} // namespace pms
