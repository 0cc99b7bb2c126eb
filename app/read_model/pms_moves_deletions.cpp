// Moved subtrees and removed properties.

#include "core/database.h"
#include "core/transaction.h"
#include "read_model/pms_projection_service.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace pms {

// Keeps the read tables in step with properties that move or are removed. A move reprojects the
// property's subtree page by page; a removal deletes the rows of the properties and then rebuilds
// the totals of the ancestors that remain. While a coalesced run is active, the removals only
// gather in this batch, grouped by service and owner, and one reconcile for each owner follows at
// the end. The live path lowers the ancestors' counts right after a single deletion, so the
// figures follow the work before the full reconcile has run.
struct PmsProjectionService::DeletionBatch {
    // Service, then owner to ids, each in insertion order.
    std::vector<std::pair<PmsProjectionService *, std::vector<std::pair<QString, QStringList>>>> entries;

    // The returned reference points into nested vectors, so it holds only until the next call that
    // adds a service or an owner. Use it at once, as the caller does. Removing p1 and then p2 of
    // one owner leaves a single entry with both ids.
    QStringList &idsFor(PmsProjectionService *service, const QString &ownerId)
    {
        auto serviceEntry
            = std::ranges::find_if(entries, [service](const auto &entry) { return entry.first == service; });
        if (serviceEntry == entries.end()) {
            entries.push_back({service, {}});
            serviceEntry = entries.end() - 1;
        }
        auto &owners = serviceEntry->second;
        auto ownerEntry
            = std::ranges::find_if(owners, [&ownerId](const auto &entry) { return entry.first == ownerId; });
        if (ownerEntry == owners.end()) {
            owners.push_back({ownerId, {}});
            ownerEntry = owners.end() - 1;
        }
        return ownerEntry->second;
    }
};

namespace {

// The batch of the running outermost coalescePropertyDeletions. Work of the one event loop that
// interleaves with it defers its reconciles to the batch's end as well, which only delays them.
PmsProjectionService::DeletionBatch *pmsActiveDeletionBatch = nullptr;

} // namespace

// Only lastKey carries over between pages, and the subtree is walked anew from the source links
// for each one. With 400 properties the pages hold 160, 160 and 80 ids, and a fourth, empty one
// ends the loop.
QCoro::Task<> PmsProjectionService::refreshMovedSubtree(
    core::Database &db, QString ownerId, QString propertyId)
{
    qint64 lastKey = 0;
    const QString sql = pms::storeSql(QStringLiteral(
        "WITH RECURSIVE subtree(property_id) AS (SELECT property_id FROM {property} WHERE user_id = ?1"
        " AND property_id = ?2 UNION SELECT p.property_id FROM subtree s JOIN {property} p"
        " INDEXED BY idx_pms_source_property_parent ON p.user_id = ?1 AND p.parent_id = s.property_id)"
        " SELECT p._vadar_id, p.property_id FROM {property} p WHERE p.user_id = ?1 AND p.property_id IN"
        " (SELECT property_id FROM subtree) AND p._vadar_id > ?3 ORDER BY p._vadar_id LIMIT ?4"));
    // UNION (not UNION ALL) visits every property once, so a loop of parent links ends. Without
    // the named index each step would read all of the owner's properties.
    while (true) {
        std::vector<std::pair<qint64, QString>> page;
        {
            // The statement has its own block so that no read cursor stays open across the awaits
            // below.
            core::Statement statement = db.prepare(sql);
            statement.bindAll(ownerId, propertyId, lastKey, 160);
            while (statement.step())
                page.emplace_back(pms::readInteger(statement.columnValue(0)), statement.columnText(1));
        }
        if (page.empty())
            co_return;
        QStringList ids;
        for (const auto &[key, id] : page)
            ids << id;
        co_await projectPropertyIds(db, ownerId, ids, true);
        lastKey = page.back().first;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    }
}

void PmsProjectionService::deleteProjectedProperty(
    core::Database &db, const QString &ownerId, const QString &propertyId)
{
    const pms::RelaxedSync relaxed(db);
    core::Transaction transaction(db);
    pms::execute(db, QStringLiteral("DELETE FROM PmsPropertyRead WHERE owner_id = ? AND property_id = ?"),
        {ownerId, propertyId});
    pms::execute(db, QStringLiteral("DELETE FROM PmsPropertyRollup WHERE owner_id = ? AND property_id = ?"),
        {ownerId, propertyId});
    // A property can stand on either side of a closure row, above its descendants or below its
    // ancestors. Deleting by one side only would leave links to a property that is gone.
    pms::execute(db,
        QStringLiteral(
            "DELETE FROM PmsPropertyClosure WHERE owner_id = ? AND (ancestor_id = ? OR descendant_id = ?)"),
        {ownerId, propertyId, propertyId});
    pms::execute(db, QStringLiteral("DELETE FROM PmsDueTerm WHERE owner_id = ? AND property_id = ?"),
        {ownerId, propertyId});
    if (m_ftsAvailable) {
        deleteSearchDocuments(db, ownerId, {propertyId});
        pms::execute(db,
            QStringLiteral("DELETE FROM PmsPropertySearchIdentity WHERE owner_id = ? AND property_id = ?"),
            {ownerId, propertyId});
    }
    transaction.commit();
}

// Within a batch this only records the ids, so the read tables still hold the properties when the
// call returns. Without a batch the reconcile has finished by then.
QCoro::Task<> PmsProjectionService::reconcileAfterPropertyDeletion(QStringList propertyIds, QString ownerId)
{
    if (ownerId.isEmpty())
        co_return;
    if (pmsActiveDeletionBatch) {
        pmsActiveDeletionBatch->idsFor(this, ownerId) << propertyIds;
        // Raised now and not just at the batch's end, because a running backfill compares the
        // epoch around each page and must notice the change.
        raiseMutationEpoch(ownerId);
        co_return;
    }
    co_await runReconcile(std::move(propertyIds), std::move(ownerId));
}

QCoro::Task<> PmsProjectionService::runReconcile(QStringList propertyIds, QString ownerId)
{
    core::Database &db = *co_await database();
    const QStringList ids = pms::cleanIds(propertyIds, true);
    raiseMutationEpoch(ownerId);

    // The ancestors are read before the closure rows are deleted, since those rows are where they
    // are found. NOT IN knows only its own chunk, so an ancestor removed in another chunk can
    // still land here; the check against the source table below drops it.
    QStringList survivors;
    QSet<QString> seen;
    // A chunk is bound twice next to the owner, so 300 ids make at most 601 parameters in a
    // statement.
    for (const QStringList &chunk : pms::chunked(ids, 300)) {
        std::vector<core::SqlValue> args {ownerId};
        pms::append(args, chunk);
        pms::append(args, chunk);
        const QString list = pms::placeholders(chunk.size());
        for (const QString &ancestor : pms::selectTexts(db,
                 QStringLiteral("SELECT DISTINCT ancestor_id FROM PmsPropertyClosure INDEXED BY "
                                "idx_pms_closure_descendant WHERE owner_id = ? AND descendant_id IN (%1) AND "
                                "ancestor_id NOT IN (%1)")
                     .arg(list),
                 args)) {
            if (!ancestor.isEmpty() && !seen.contains(ancestor)) {
                seen.insert(ancestor);
                survivors << ancestor;
            }
        }
    }

    {
        const pms::RelaxedSync relaxed(db);
        // One transaction spans all chunks and the pruning, so the removals and the repaired mark
        // commit together.
        core::Transaction transaction(db);
        for (const QStringList &chunk : pms::chunked(ids, 300)) {
            const QString list = pms::placeholders(chunk.size());
            std::vector<core::SqlValue> args {ownerId};
            pms::append(args, chunk);
            for (const char *table : {"PmsPropertyRead", "PmsPropertyRollup", "PmsDueTerm"})
                pms::execute(db,
                    QStringLiteral("DELETE FROM %1 WHERE owner_id = ? AND property_id IN (%2)")
                        .arg(QLatin1String(table), list),
                    args);
            std::vector<core::SqlValue> twice = args;
            pms::append(twice, chunk);
            pms::execute(db,
                QStringLiteral(
                    "DELETE FROM PmsPropertyClosure WHERE owner_id = ? AND (ancestor_id IN (%1) OR "
                    "descendant_id IN (%1))")
                    .arg(list),
                twice);
            if (m_ftsAvailable) {
                deleteSearchDocuments(db, ownerId, chunk);
                pms::execute(db,
                    QStringLiteral(
                        "DELETE FROM PmsPropertySearchIdentity WHERE owner_id = ? AND property_id IN (%1)")
                        .arg(list),
                    args);
            }
            pms::execute(db,
                QStringLiteral(
                    "DELETE FROM PmsProjectionQueue WHERE owner_id = ? AND (property_id IN (%1) OR "
                    "entity_id IN (%1))")
                    .arg(list),
                twice);
        }
        pruneOwnerOrphansInTransaction(db, ownerId);
        transaction.commit();
    }

    QStringList existing;
    for (const QStringList &chunk : pms::chunked(survivors, 300)) {
        std::vector<core::SqlValue> args {ownerId};
        pms::append(args, chunk);
        existing << pms::selectTexts(db,
            pms::storeSql(
                QStringLiteral("SELECT property_id FROM {property} WHERE user_id = ? AND property_id IN (%1)")
                    .arg(pms::placeholders(chunk.size()))),
            args);
    }
    if (!existing.isEmpty())
        rebuildRollups(db, ownerId, existing);

    // Without any source property left, the owner is marked complete and empty, so the next
    // readiness check finds no backfill to start.
    if (pms::selectInteger(
            db, pms::storeSql(QStringLiteral("SELECT COUNT(*) FROM {property} WHERE user_id = ?")), {ownerId})
        == 0) {
        clearOwnerProjection(db, ownerId);
        markOwnerReadyEmpty(db, ownerId);
        emitProgress(ownerId, 0, 0, false, QStringLiteral("ready"));
    }
    // Forgetting the last emit lets the next live deletion publish at once instead of waiting out
    // the interval.
    m_liveCountEmits.remove(ownerId);
    publishChanged({ownerId});
}

QCoro::Task<> PmsProjectionService::deletePropertyWithLiveCounts(
    std::function<QCoro::Task<>()> deleteAction, QString ownerId, QString propertyId)
{
    core::Database &db = *co_await database();
    std::optional<QString> kind;
    {
        // The kind must be read before deleteAction removes the row. A filled property_type wins
        // over market_property_type, so " Floor " gives "floor". No row leaves kind unset, which
        // ends the method after the action; a row with neither type gives an empty text, which
        // changes no count.
        core::Statement statement = db.prepare(pms::storeSql(QStringLiteral(
            "SELECT CASE WHEN LOWER(TRIM(COALESCE(property_type, ''))) <> '' THEN LOWER(TRIM(property_type))"
            " ELSE LOWER(TRIM(COALESCE(market_property_type, ''))) END FROM {property} WHERE user_id = ? AND "
            "property_id = ? LIMIT 1")));
        statement.bindAll(ownerId, propertyId);
        if (statement.step())
            kind = statement.columnOptionalText(0).value_or(QString());
    }
    co_await deleteAction();
    if (!kind)
        co_return;
    {
        const pms::RelaxedSync relaxed(db);
        core::Transaction transaction(db);
        pms::execute(db, QStringLiteral("DELETE FROM PmsPropertyRead WHERE owner_id = ? AND property_id = ?"),
            {ownerId, propertyId});
        // The counts go down only if this statement really removed the row; otherwise a property
        // already taken out would be subtracted twice.
        if (db.changes() > 0) {
            const auto flag
                = [&kind](const char *word) { return qint64(*kind == QLatin1String(word) ? 1 : 0); };
            // For a "room", each ancestor's descendant_rooms falls by one, say from 12 to 11, and
            // the other three counts lose 0. The closure rows must still exist at this point, and
            // depth > 0 leaves out the property itself.
            pms::execute(db,
                QStringLiteral(
                    "UPDATE PmsPropertyRollup SET descendant_sites = MAX(0, descendant_sites - ?),"
                    " descendant_buildings = MAX(0, descendant_buildings - ?),"
                    " descendant_floors = MAX(0, descendant_floors - ?),"
                    " descendant_rooms = MAX(0, descendant_rooms - ?)"
                    " WHERE owner_id = ? AND property_id IN (SELECT ancestor_id FROM PmsPropertyClosure"
                    " INDEXED BY idx_pms_closure_descendant"
                    " WHERE owner_id = ? AND descendant_id = ? AND depth > 0)"),
                {flag("site"), flag("building"), flag("floor"), flag("room"), ownerId, ownerId, propertyId});
        }
        transaction.commit();
    }
    const qint64 now = m_liveCountClock.elapsed();
    // Publishes at most once per 300 ms for an owner: after an emit at 1000, a deletion at 1299 is
    // held back and one at 1300 goes out.
    if (!m_liveCountEmits.contains(ownerId) || now - m_liveCountEmits.value(ownerId) > 299) {
        m_liveCountEmits.insert(ownerId, now);
        publishChanged({ownerId});
    }
}

QCoro::Task<> PmsProjectionService::coalescePropertyDeletions(std::function<QCoro::Task<>()> action)
{
    // A nested call joins the outer batch, so its removals are reconciled when the outermost
    // action ends.
    if (pmsActiveDeletionBatch) {
        co_await action();
        co_return;
    }
    DeletionBatch batch;
    pmsActiveDeletionBatch = &batch;
    std::exception_ptr failure;
    // The failure is kept rather than thrown on, so that removals recorded before it are still
    // reconciled.
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // Cleared before the loop, so that removals arriving during its awaits reconcile by themselves
    // and do not change the entries being walked.
    pmsActiveDeletionBatch = nullptr;
    for (const auto &[service, owners] : batch.entries) {
        for (const auto &[owner, ids] : owners)
            co_await service->runReconcile(ids, owner);
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace pms
