// Owner readiness, backfills, orphan pruning, the pause hooks and the import rebuild.

#include "core/database.h"
#include "core/held_transaction.h"
#include "core/logger.h"
#include "core/transaction.h"
#include "read_model/pms_due_terms.h"
#include "read_model/pms_projection_service.h"
#include "store/maintenance/hierarchy_summary_installer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace pms {

namespace {

// Builds an owner's read tables from the source tables and keeps its progress in PmsReadMeta,
// under keys such as "due_checkpoint:o1", so that work can resume later. A readiness check
// projects a first page itself and leaves the rest to a backfill, which handles properties, then
// totals and due terms, and marks the owner complete last. After an import the same stages run
// with the owner's other work paused, under a pending mark that makes a later check redo a broken
// rebuild. The work goes in pages with a turn of the event loop between them, and a changed
// mutation epoch sends a backfill back to the first key.
QString pmsMetaKey(const char *prefix, const QString &ownerId)
{
    return QLatin1String(prefix) + QLatin1Char(':') + ownerId;
}

// Other work runs during this sleep, so code after the await must expect changed rows, pauses and
// epochs.
QCoro::Task<> pmsYield()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
}

qint64 pmsPropertyCount(core::Database &db, const QString &ownerId)
{
    return pms::selectInteger(
        db, pms::storeSql(QStringLiteral("SELECT COUNT(*) FROM {property} WHERE user_id = ?")), {ownerId});
}

// The owner's queued changes up to the watermark: an import leaves one for every record it wrote,
// so they go in slices sized to the page budget, the event loop turning between them.
QCoro::Task<> deleteQueuedUpTo(core::Database &db, QString ownerId, qint64 watermark, PmsPageSizer slices)
{
    QElapsedTimer stretch;
    while (true) {
        stretch.start();
        const int size = slices.size();
        // The slice is chosen in a subquery because SQLite's DELETE takes no LIMIT in its usual
        // build. Entries queued after the watermark have higher ids and stay.
        pms::execute(db,
            QStringLiteral("DELETE FROM PmsProjectionQueue WHERE _queue_id IN (SELECT _queue_id FROM "
                           "PmsProjectionQueue WHERE owner_id = ? AND _queue_id <= ? ORDER BY _queue_id "
                           "LIMIT ?)"),
            {ownerId, watermark, size});
        const qint64 removed = db.changes();
        // Fewer rows than asked for means the queue is done up to the watermark. At a steady size
        // of 250, 500 entries take three rounds: 250, 250 and 0.
        if (removed < size)
            co_return;
        slices.record(qsizetype(removed), stretch.nsecsElapsed());
        co_await pmsYield();
    }
}

} // namespace

void PmsProjectionService::scheduleOwner(const QString &ownerId)
{
    // An owner is scheduled once; later calls find it in the set and do nothing.
    if (ownerId.isEmpty() || m_scheduledOwners.contains(ownerId))
        return;
    // The timers can fire after the service is gone, so the inner one asks this flag before it
    // touches the service.
    m_scheduledOwners.insert(ownerId);
    // After the first frame has been drawn: a zero timer runs once the event loop is idle.
    const std::weak_ptr<bool> alive = m_alive;
    QTimer::singleShot(0, [this, alive, ownerId] {
        QTimer::singleShot(350, [this, alive, ownerId] {
            if (!alive.expired() && *alive.lock())
                ensureOwnerReady(ownerId);
        });
    });
}

QCoro::Task<> PmsProjectionService::ensureOwnerReady(QString ownerId)
{
    if (ownerId.isEmpty() || m_readyOwners.contains(ownerId))
        co_return;
    // A check already running is joined even when the owner is paused; a pause only keeps a new
    // one from starting. The caller can therefore return with the owner not ready.
    if (!pmsRunningOperation(m_ownerReadiness, ownerId).isValid() && isPaused(ownerId))
        co_return;
    // A named start and operation: a capturing temporary awaited in place can be destroyed twice.
    const std::function<QCoro::Task<>()> start = [this, ownerId] { return runEnsureOwnerReady(ownerId); };
    const PmsSharedOperation operation = pmsJoinOrStart(m_ownerReadiness, ownerId, start);
    co_await operation.wait();
}

QCoro::Task<> PmsProjectionService::runEnsureOwnerReady(QString ownerId)
{
    if (ownerId.isEmpty())
        co_return;
    core::Database &db = *co_await database();
    // Asked again, because a pause may have begun while the database was awaited.
    if (isPaused(ownerId))
        co_return;
    // The mark is removed only at the end of an import rebuild, so a 1 here means that one did not
    // finish. The recovery projects everything and marks the owner ready itself, which leaves
    // nothing for the steps below.
    if (readIntMeta(db, pmsMetaKey("pending_import_projection", ownerId)) == 1) {
        co_await recoverImport(db, ownerId);
        co_return;
    }
    {
        core::Statement statement
            = db.prepare(QStringLiteral("SELECT meta_value FROM PmsReadMeta WHERE meta_key = ? LIMIT 1"));
        statement.bindAll(pmsMetaKey("orphan_repair_required", ownerId));
        // Compared as text, because readIntMeta would give 0 for a missing mark too, and an owner
        // never repaired would pass as repaired.
        const bool repaired = statement.step() && statement.columnOptionalText(0) == QStringLiteral("0");
        if (!repaired)
            pruneOwnerOrphans(db, ownerId);
    }
    qint64 projected = pms::selectInteger(db,
        QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead INDEXED BY idx_pms_property_read_identity WHERE "
                       "owner_id = ?"),
        {ownerId});
    const qint64 total = pmsPropertyCount(db, ownerId);
    if (total == 0) {
        clearOwnerProjection(db, ownerId);
        markOwnerReadyEmpty(db, ownerId);
        emitProgress(ownerId, 0, 0, false, QStringLiteral("ready"));
        m_readyOwners.insert(ownerId);
        co_return;
    }
    // Either sign is enough: no completed run on record, or fewer projected rows than source
    // properties.
    if (readIntMeta(db, pmsMetaKey("initial_projection_complete", ownerId)) != 1 || projected < total) {
        // With nothing projected yet, the first page is done here and awaited, so the owner has
        // rows to show once it counts as ready. Otherwise the backfill carries on from the stored
        // checkpoint.
        if (projected == 0) {
            const auto page = nextPropertyIds(db, 0, 160, ownerId);
            if (!page.empty()) {
                QStringList ids;
                for (const auto &[key, id] : page)
                    ids << id;
                co_await projectPropertyIds(db, ownerId, ids, true);
                // Lets the backfill start after this page instead of projecting it again.
                writeMeta(db, pmsMetaKey("property_checkpoint", ownerId), QString::number(page.back().first));
                projected = qint64(page.size());
            }
        }
        emitProgress(ownerId, projected, total, true, QStringLiteral("background projection"));
        // The owner counts as ready while the backfill is still to run; backfillOwner takes it out
        // of the set again if that fails.
        m_readyOwners.insert(ownerId);
        startBackfill(ownerId);
        co_return;
    }
    m_readyOwners.insert(ownerId);
}

PmsSharedOperation PmsProjectionService::startBackfill(const QString &ownerId)
{
    return pmsJoinOrStart(m_backfills, ownerId, [this, ownerId] { return backfillOwner(ownerId); });
}

QCoro::Task<> PmsProjectionService::backfillOwner(QString ownerId)
{
    // A copy of the flag outlives the service, so the catch block can tell whether m_readyOwners
    // may still be touched.
    const std::shared_ptr<bool> alive = m_alive;
    try {
        if (isPaused(ownerId))
            co_return;
        core::Database &db = *co_await database();
        // Page after page rewrites the same index pages: the larger cache and the rarer log
        // checkpoints of a bulk scope keep that off the disk.
        const auto pages = [this, ownerId]() -> QCoro::Task<> { return backfillOwnerPages(ownerId); };
        co_await m_bulkCache.use(db, pages);
    } catch (...) {
        // Not ready after all: the next readiness check resumes the backfill at its checkpoint.
        if (*alive)
            m_readyOwners.remove(ownerId);
        throw;
    }
}

// Uses m_database directly, so the database must have been opened before, as backfillOwner does.
// Each page is projected first and its checkpoint written afterwards, so a break in between
// repeats a page rather than skipping one.
QCoro::Task<> PmsProjectionService::backfillOwnerPages(QString ownerId)
{
    const std::shared_ptr<bool> alive = m_alive;
    {
        core::Database &db = *m_database;
        // Read once for the whole run. It goes to projectPropertyIds with each page, and when it
        // is false the totals are rebuilt in one pass after the last page.
        const bool initial = readIntMeta(db, pmsMetaKey("initial_projection_complete", ownerId)) == 1;
        const qint64 total = pmsPropertyCount(db, ownerId);
        qint64 checkpoint = readIntMeta(db, pmsMetaKey("property_checkpoint", ownerId));
        qint64 projected = pms::selectInteger(
            db, QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead WHERE owner_id = ?"), {ownerId});
        QElapsedTimer stretch;
        stretch.start();
        // A pause ends the loop between pages; the stored checkpoint lets a later run continue
        // there.
        while (!isPaused(ownerId)) {
            const auto page = nextPropertyIds(db, checkpoint, 160, ownerId);
            // An empty page means that all properties are projected. The completion mark is
            // written after the totals and the due terms, so an interruption before it brings the
            // next readiness check back here.
            if (page.empty()) {
                if (!initial)
                    co_await rebuildAllRollups(db, ownerId, total);
                const PmsSharedOperation dueTerms = startDueBackfill(ownerId);
                co_await dueTerms.wait();
                writeMeta(db, pmsMetaKey("initial_projection_complete", ownerId), QStringLiteral("1"));
                emitProgress(ownerId, total, total, false, QStringLiteral("ready"));
                break;
            }
            // Taken before the page is projected, so that a change made during the await shows as
            // a different epoch below.
            const qint64 epoch = mutationEpochFor(ownerId);
            QStringList ids;
            for (const auto &[key, id] : page)
                ids << id;
            co_await projectPropertyIds(db, ownerId, ids, initial);
            // The page may have been built from rows that changed meanwhile, so the pass starts
            // over at key 0. The projected count is read anew, since adding pages already counted
            // would inflate it.
            if (mutationEpochFor(ownerId) != epoch) {
                projected = pms::selectInteger(
                    db, QStringLiteral("SELECT COUNT(*) FROM PmsPropertyRead WHERE owner_id = ?"), {ownerId});
                writeMeta(db, pmsMetaKey("property_checkpoint", ownerId), QStringLiteral("0"));
                checkpoint = 0;
                continue;
            }
            checkpoint = page.back().first;
            // Capped at the total, because a page may hold properties projected earlier: 160 done
            // plus a page of 160 out of 300 reports 300, not 320.
            projected = std::clamp<qint64>(projected + qint64(page.size()), 0, total);
            writeMeta(db, pmsMetaKey("property_checkpoint", ownerId), QString::number(checkpoint));
            emitProgress(ownerId, projected, total, true, QStringLiteral("catalogue"));
            co_await endBackfillTick(stretch);
            if (!*alive)
                co_return;
        }
    }
}

PmsSharedOperation PmsProjectionService::startDueBackfill(
    const QString &ownerId, bool allowPaused, PmsPageSizer pages, bool resetCheckpoint)
{
    // A running backfill is joined; the new call's arguments are then ignored.
    return pmsJoinOrStart(m_dueBackfills, ownerId,
        [=, this] { return runDueBackfill(ownerId, allowPaused, pages, resetCheckpoint); });
}

QCoro::Task<> PmsProjectionService::runDueBackfill(
    QString ownerId, bool allowPaused, PmsPageSizer pages, bool resetCheckpoint)
{
    core::Database &db = *co_await database();
    // An import rebuild starts from the first contract; other runs go on from the stored
    // checkpoint.
    if (resetCheckpoint)
        writeMeta(db, pmsMetaKey("due_checkpoint", ownerId), QStringLiteral("0"));
    const auto backfill = [this, ownerId, allowPaused, pages]() -> QCoro::Task<> {
        return backfillDueTerms(ownerId, allowPaused, pages);
    };
    co_await m_bulkCache.use(db, backfill);
}

// Projects the due terms contract by contract in row key order. allowPaused is for the import
// rebuild, which runs while the owner is paused: it skips the pause check and stores the
// checkpoint once at the end instead of after each page.
QCoro::Task<> PmsProjectionService::backfillDueTerms(QString ownerId, bool allowPaused, PmsPageSizer pages)
{
    const std::shared_ptr<bool> alive = m_alive;
    const auto cache = std::make_shared<PmsDueProjectionCalendarCache>();
    core::Database &db = *co_await database();
    qint64 checkpoint = readIntMeta(db, pmsMetaKey("due_checkpoint", ownerId));
    QElapsedTimer stretch;
    stretch.start();
    const QString sql
        = pms::storeSql(QStringLiteral("SELECT _vadar_id, contract_id FROM {contract} NOT INDEXED WHERE "
                                       "user_id = ? AND _vadar_id > ? AND contract_id IS NOT NULL"
                                       " ORDER BY _vadar_id LIMIT ?"));
    while (true) {
        if (!allowPaused && isPaused(ownerId))
            co_return;
        std::vector<std::pair<qint64, QString>> page;
        {
            core::Statement statement = db.prepare(sql);
            statement.bindAll(ownerId, checkpoint, pages.size());
            while (statement.step())
                page.emplace_back(pms::readInteger(statement.columnValue(0)), statement.columnText(1));
        }
        // Leaves the loop rather than the method, so that an import run still writes its final
        // checkpoint below.
        if (page.empty())
            break;
        const qint64 epoch = mutationEpochFor(ownerId);
        QStringList ids;
        for (const auto &[key, id] : page)
            ids << id;
        co_await projectDueTermsForContracts(db, ownerId, ids, cache);
        // As with the properties, a change during the page sends the pass back to the first
        // contract.
        if (mutationEpochFor(ownerId) != epoch) {
            writeMeta(db, pmsMetaKey("due_checkpoint", ownerId), QStringLiteral("0"));
            checkpoint = 0;
            continue;
        }
        if (page.back().first > 0)
            checkpoint = page.back().first;
        if (!allowPaused)
            writeMeta(db, pmsMetaKey("due_checkpoint", ownerId), QString::number(checkpoint));
        pages.record(qsizetype(page.size()), stretch.nsecsElapsed());
        co_await endBackfillTick(stretch);
        if (!*alive)
            co_return;
    }
    if (allowPaused)
        writeMeta(db, pmsMetaKey("due_checkpoint", ownerId), QString::number(checkpoint));
}

QCoro::Task<> PmsProjectionService::rebuildAllRollups(
    core::Database &db, QString ownerId, qint64 total, PmsPageSizer pages)
{
    // Kept in memory only, so an interrupted pass over the totals begins again with the first
    // property.
    qint64 checkpoint = 0;
    QElapsedTimer stretch;
    stretch.start();
    qint64 done = 0;
    while (true) {
        const auto page = nextPropertyIds(db, checkpoint, pages.size(), ownerId);
        if (page.empty())
            break;
        QStringList ids;
        // Empty ids are left out of the work and of the count, but the checkpoint below takes the
        // page's last key all the same, so a page of nothing but empty ids still moves the pass
        // forward.
        for (const auto &[key, id] : page) {
            if (!id.isEmpty())
                ids << id;
        }
        rebuildImportedRollups(db, ownerId, ids);
        checkpoint = page.back().first;
        done += qint64(ids.size());
        emitProgress(ownerId, done, total, true, QStringLiteral("portfolio totals"));
        pages.record(qsizetype(page.size()), stretch.nsecsElapsed());
        co_await endBackfillTick(stretch);
    }
}

// Closes a page's stretch of work and gives way to everything else. The stopwatch belongs to the
// caller, whose frame stays alive while it awaits this.
QCoro::Task<> PmsProjectionService::endBackfillTick(QElapsedTimer &stretch)
{
    // Measured before the yield, so that sleeping and waiting do not count as work; 12,500,000 ns
    // gives 12.5 ms.
    m_longestBackfillTickMs = std::max(m_longestBackfillTickMs, double(stretch.nsecsElapsed()) / 1e6);
    checkpointLogOffThread();
    co_await pmsYield();
    // The next page waits while a restore holds the store's transaction open (see database()).
    if (m_database) {
        QCoro::Task<> writable = core::HeldTransaction::writesAllowed(*m_database);
        co_await std::move(writable);
    }
    // Restarted last, so the next page's time, from which its size is set, leaves out the pause.
    stretch.restart();
}

// Complete, but with both checkpoints at zero: properties that appear later are then looked for
// from the first key.
void PmsProjectionService::markOwnerReadyEmpty(core::Database &db, const QString &ownerId)
{
    writeMeta(db, pmsMetaKey("property_checkpoint", ownerId), QStringLiteral("0"));
    writeMeta(db, pmsMetaKey("due_checkpoint", ownerId), QStringLiteral("0"));
    writeMeta(db, pmsMetaKey("initial_projection_complete", ownerId), QStringLiteral("1"));
}

void PmsProjectionService::clearOwnerProjection(core::Database &db, const QString &ownerId)
{
    const pms::RelaxedSync relaxed(db);
    core::Transaction transaction(db);
    // Table names cannot be bound as parameters, so they are put into the text from this fixed
    // list. The owner's marks in PmsReadMeta stay, and the callers set them through
    // markOwnerReadyEmpty.
    for (const char *table : {"PmsDueTerm", "PmsDueDateRollup", "PmsDueContractRollup", "PmsPropertyRollup",
             "PmsPropertyClosure", "PmsPropertyRead", "PmsProjectionQueue", "PmsPropertySearchIdentity"})
        pms::execute(
            db, QStringLiteral("DELETE FROM %1 WHERE owner_id = ?").arg(QLatin1String(table)), {ownerId});
    if (m_ftsAvailable)
        pms::execute(db, QStringLiteral("DELETE FROM PmsPropertySearch WHERE owner_id = ?"), {ownerId});
    transaction.commit();
}

void PmsProjectionService::pruneOwnerOrphans(core::Database &db, const QString &ownerId)
{
    const pms::RelaxedSync relaxed(db);
    core::Transaction transaction(db);
    pruneOwnerOrphansInTransaction(db, ownerId);
    transaction.commit();
}

// Describes for each read table which rows have lost their source, for both the pruning in one go
// and the sliced one. Each condition names the owner as ?1, so whoever runs it must bind the owner
// first. A due term is an orphan as soon as its property, contract or agreement is null or gone,
// and a closure row as soon as either end is.
std::vector<PmsProjectionService::OrphanSweep> PmsProjectionService::orphanSweeps() const
{
    const QString noProperty = pms::storeSql(QStringLiteral(
        "NOT EXISTS (SELECT 1 FROM {property} p WHERE p.user_id = ?1 AND p.property_id = %1)"));
    const auto noPropertyOf = [&](const char *column) { return noProperty.arg(QLatin1String(column)); };
    // The closure is walked by descendant: each has a few rows (its chain), an ancestor may have
    // thousands. The search documents by row id, which their full-text table keeps in order.
    std::vector<OrphanSweep> sweeps {
        {QStringLiteral("PmsDueTerm"), QStringLiteral("term_id"), QStringLiteral("PmsDueTerm"),
            pms::storeSql(QStringLiteral(
                "property_id IS NULL OR contract_id IS NULL OR agreement_id IS NULL OR NOT EXISTS (SELECT 1 "
                "FROM {property} p WHERE p.user_id = ?1 AND p.property_id = PmsDueTerm.property_id) OR NOT "
                "EXISTS (SELECT 1 FROM {contract} c WHERE c.user_id = ?1 AND c.contract_id = "
                "PmsDueTerm.contract_id) OR NOT EXISTS (SELECT 1 FROM {agreement} a WHERE a.user_id = ?1 AND "
                "a.agreement_id = PmsDueTerm.agreement_id)")),
            true},
        {QStringLiteral("PmsPropertyRollup"), QStringLiteral("property_id"),
            QStringLiteral("PmsPropertyRollup"), noPropertyOf("PmsPropertyRollup.property_id"), true},
        {QStringLiteral("PmsPropertyClosure"), QStringLiteral("descendant_id"),
            QStringLiteral("PmsPropertyClosure INDEXED BY idx_pms_closure_descendant"),
            noPropertyOf("PmsPropertyClosure.ancestor_id") + QStringLiteral(" OR ")
                + noPropertyOf("PmsPropertyClosure.descendant_id"),
            true},
        {QStringLiteral("PmsPropertyRead"), QStringLiteral("property_id"), QStringLiteral("PmsPropertyRead"),
            noPropertyOf("PmsPropertyRead.property_id"), true},
    };
    if (m_ftsAvailable) {
        // The false says that slices are cut by row id across all owners' documents; the delete
        // itself still names the owner.
        sweeps.push_back({QStringLiteral("PmsPropertySearch"), QStringLiteral("rowid"),
            QStringLiteral("PmsPropertySearch"), noPropertyOf("PmsPropertySearch.property_id"), false});
        sweeps.push_back({QStringLiteral("PmsPropertySearchIdentity"), QStringLiteral("property_id"),
            QStringLiteral("PmsPropertySearchIdentity"),
            noPropertyOf("PmsPropertySearchIdentity.property_id"), true});
    }
    return sweeps;
}

// Needs an open transaction from its caller, so that the deletions and the repaired mark commit
// together.
void PmsProjectionService::pruneOwnerOrphansInTransaction(core::Database &db, const QString &ownerId)
{
    for (const OrphanSweep &sweep : orphanSweeps())
        pms::execute(db,
            QStringLiteral("DELETE FROM %1 WHERE owner_id = ?1 AND (%2)").arg(sweep.table, sweep.orphan),
            {ownerId});
    markOrphansRepaired(db, ownerId);
}

// Without full-text search the search tables were not swept, so the mark is "nofts" instead of
// "0". The readiness check accepts only "0" and therefore prunes such an owner again.
void PmsProjectionService::markOrphansRepaired(core::Database &db, const QString &ownerId)
{
    pms::execute(db,
        QStringLiteral(
            "INSERT OR REPLACE INTO PmsReadMeta(meta_key, meta_value, updated_at) VALUES (?, ?, ?)"),
        {pmsMetaKey("orphan_repair_required", ownerId),
            m_ftsAvailable ? QStringLiteral("0") : QStringLiteral("nofts"), pms::utcNowText()});
}

// Deletes the same orphans as pruneOwnerOrphansInTransaction, but slice by slice. With keys 1 to
// 10 and a steady size of 4, the bounds are 4, then 8, then none, which deletes the orphans among
// 1 to 4, 5 to 8 and above 8.
QCoro::Task<> PmsProjectionService::pruneOwnerOrphansGivingWay(
    core::Database &db, QString ownerId, PmsPageSizer sizes)
{
    QElapsedTimer stretch;
    stretch.start();
    for (const OrphanSweep &sweep : orphanSweeps()) {
        // A row of one table costs what it costs there: each table's slices are sized from its own.
        PmsPageSizer slices = sizes;
        std::optional<core::SqlValue> after;
        while (true) {
            // The slice: the next rows of the sweep's order, up to the one `size` rows on (the rest
            // when fewer are left); the orphans among them are deleted in a transaction of their own.
            const int size = slices.size();
            // Stays empty when fewer than `size` rows are left, which makes this the table's last
            // slice. Keys may repeat, as descendants do in the closure: the delete takes the whole
            // group at the bound and the next slice starts behind it, so no row is passed over.
            std::optional<core::SqlValue> upto;
            {
                QStringList where;
                if (sweep.ownerKeyed)
                    where << QStringLiteral("owner_id = ?");
                if (after)
                    where << sweep.key + QStringLiteral(" > ?");
                core::Statement bound = db.prepare(
                    QStringLiteral("SELECT %1 FROM %2%3 ORDER BY %1 LIMIT 1 OFFSET %4")
                        .arg(sweep.key, sweep.from,
                            where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where.join(u" AND "))
                        .arg(size - 1));
                // The parameters are numbered in the order in which the conditions were added
                // above, with the owner first if it is there.
                int next = 1;
                if (sweep.ownerKeyed)
                    bound.bind(next++, ownerId);
                if (after)
                    bound.bind(next++, *after);
                if (bound.step())
                    upto = bound.columnValue(0);
            }
            std::vector<core::SqlValue> args {ownerId};
            QString range;
            // The first slice has only an upper limit and the last only a lower one, so a limit
            // takes its number from the argument list: a lone limit becomes ?2, and two become ?2
            // and ?3.
            for (const auto &[limit, comparison] :
                {std::pair {&after, QStringLiteral(" > ")}, std::pair {&upto, QStringLiteral(" <= ")}}) {
                if (!*limit)
                    continue;
                args.push_back(**limit);
                range += QStringLiteral(" AND ") + sweep.key + comparison + QLatin1Char('?')
                    + QString::number(args.size());
            }
            {
                // The owner's lock is held for one slice's deletion and released before the tick,
                // so other work on the owner can get in between slices.
                auto guard = co_await ownerLock(ownerId).acquire();
                const pms::RelaxedSync relaxed(db);
                core::Transaction transaction(db);
                pms::execute(db,
                    QStringLiteral("DELETE FROM %1 WHERE owner_id = ?1 AND (%2)%3")
                        .arg(sweep.from, sweep.orphan, range),
                    args);
                transaction.commit();
            }
            slices.record(qsizetype(size), stretch.nsecsElapsed());
            co_await endBackfillTick(stretch);
            if (!upto)
                break;
            after = upto;
        }
    }
    // Written only when all sweeps are through, so a broken run does not pass as a repair.
    markOrphansRepaired(db, ownerId);
}

// Returns the owner's next properties after the given key, in ascending order; 0 starts at the
// beginning. The last pair's key is the `after` of the next call, and an empty result means the
// end. Properties with a null id are left out, those with an empty one are not.
std::vector<std::pair<qint64, QString>> PmsProjectionService::nextPropertyIds(
    core::Database &db, qint64 after, int limit, const QString &ownerId)
{
    // The row key order itself: an index on the owner would sort the owner's rows for every page.
    core::Statement statement = db.prepare(
        pms::storeSql(QStringLiteral("SELECT _vadar_id, property_id FROM {property} NOT INDEXED WHERE "
                                     "user_id = ? AND _vadar_id > ? AND property_id IS NOT NULL"
                                     " ORDER BY _vadar_id LIMIT ?")));
    statement.bindAll(ownerId, after, limit);
    std::vector<std::pair<qint64, QString>> page;
    while (statement.step())
        page.emplace_back(pms::readInteger(statement.columnValue(0)), statement.columnText(1));
    return page;
}

void PmsProjectionService::writeMeta(core::Database &db, const QString &key, const QString &value)
{
    const pms::RelaxedSync relaxed(db);
    pms::execute(db,
        QStringLiteral(
            "INSERT OR REPLACE INTO PmsReadMeta(meta_key, meta_value, updated_at) VALUES (?, ?, ?)"),
        {key, value, pms::utcNowText()});
}

// A missing row, a null and a text that is no number all read as 0, so an unknown checkpoint means
// the start and an unknown flag means not set. " 42 " gives 42.
qint64 PmsProjectionService::readIntMeta(core::Database &db, const QString &key)
{
    core::Statement statement
        = db.prepare(QStringLiteral("SELECT meta_value FROM PmsReadMeta WHERE meta_key = ? LIMIT 1"));
    statement.bindAll(key);
    if (!statement.step() || statement.isNull(0))
        return 0;
    bool ok = false;
    const qint64 value = statement.columnText(0).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

void PmsProjectionService::emitProgress(
    const QString &ownerId, qint64 processed, qint64 total, bool running, const QString &stage)
{
    if (m_progressController.isClosed())
        return;
    // A negative total stands for an unknown one, and then processed is only kept from falling
    // below 0. Otherwise it stays between 0 and the total: 170 of 160 reports 160. The split also
    // keeps std::clamp from getting an upper bound below the lower one.
    const qint64 clamped = total < 0 ? std::clamp<qint64>(processed, 0, processed < 0 ? 0 : processed)
                                     : std::clamp<qint64>(processed, 0, total);
    m_progressController.send({ownerId, int(clamped), running, stage});
}

// --- pause and import ---

QCoro::Task<> PmsProjectionService::waitForOwnerWork(QString ownerId)
{
    if (!m_drain.isFinished())
        co_await m_drain.wait();
    // Each operation named before it is awaited, as above.
    const PmsSharedOperation readiness = pmsRunningOperation(m_ownerReadiness, ownerId);
    co_await readiness.wait();
    const PmsSharedOperation reminders = pmsRunningOperation(m_reminderReadiness, ownerId);
    co_await reminders.wait();
    const PmsSharedOperation backfill = pmsRunningOperation(m_backfills, ownerId);
    co_await backfill.wait();
    const PmsSharedOperation dueBackfill = pmsRunningOperation(m_dueBackfills, ownerId);
    co_await dueBackfill.wait();
}

void PmsProjectionService::releasePause(const QString &ownerId)
{
    // Pauses are counted, so nested ones need as many releases: 2 becomes 1 and the owner stays
    // paused, then 1 removes the entry. An owner without an entry reads as 1, and removing it
    // changes nothing.
    const int count = m_pausedOwners.value(ownerId, 1);
    if (count <= 1)
        m_pausedOwners.remove(ownerId);
    else
        m_pausedOwners[ownerId] = count - 1;
}

// The mark is stored in the database, so it outlasts the process and stays until a rebuild has run
// to its end. An empty owner throws here, while the readiness methods just return.
QCoro::Task<> PmsProjectionService::markImportPending(QString ownerId)
{
    if (ownerId.isEmpty())
        throw std::logic_error("No import owner");
    core::Database &db = *co_await database();
    writeMeta(db, pmsMetaKey("pending_import_projection", ownerId), QStringLiteral("1"));
}

QCoro::Task<> PmsProjectionService::rebuildOwnerAfterImport(
    QString ownerId, std::function<void(int, int)> onProgress, std::function<void(const QString &)> onStage)
{
    // A named action: a capturing temporary awaited in place can be destroyed twice.
    std::function<QCoro::Task<>()> action = [this, ownerId, onProgress, onStage]() -> QCoro::Task<> {
        return runRebuildOwnerAfterImport(ownerId, onProgress, onStage);
    };
    co_await withOwnerWorkPaused<void>(ownerId, action);
}

// Rebuilds all of the owner's read rows in a fixed order: orphans out, properties, totals, due
// terms, then the marks. Both callbacks may be empty.
QCoro::Task<> PmsProjectionService::runRebuildOwnerAfterImport(
    QString ownerId, std::function<void(int, int)> onProgress, std::function<void(const QString &)> onStage)
{
    if (ownerId.isEmpty())
        throw std::logic_error("No import owner");
    core::Database &db = *co_await database();
    // Taken before any source row is read, so the rebuild covers the changes queued up to here.
    // Later ones have higher ids, survive the clearing below and are still worked off. An empty
    // queue gives 0.
    const qint64 watermark = pms::selectInteger(db,
        QStringLiteral("SELECT COALESCE(MAX(_queue_id), 0) FROM PmsProjectionQueue WHERE owner_id = ?"),
        {ownerId});
    // Orphans of a workspace the import replaced can be all its rows: deleted slice by slice.
    QCoro::Task<> pruning
        = pruneOwnerOrphansGivingWay(db, ownerId, PmsPageSizer(250, 4000, m_bulkPageBudgetMs));
    co_await std::move(pruning);
    const qint64 total = pmsPropertyCount(db, ownerId);
    QElapsedTimer stopwatch;
    stopwatch.start();
    if (onStage)
        onStage(QStringLiteral("properties"));
    if (onProgress)
        onProgress(0, int(total));
    // Starts at 0 and not at the stored checkpoint, so that every property with an id is projected
    // again.
    qint64 last = 0;
    qint64 done = 0;
    // Pages of at most 640, 400 for the totals and the due terms, each sized to the budget.
    PmsPageSizer pages(20, 640, m_bulkPageBudgetMs);
    QElapsedTimer stretch;
    stretch.start();
    while (true) {
        const auto page = nextPropertyIds(db, last, pages.size(), ownerId);
        if (page.empty())
            break;
        QStringList ids;
        for (const auto &[key, id] : page)
            ids << id;
        // The false differs from the other callers because the totals follow in one pass once all
        // properties are there.
        co_await projectPropertyIds(db, ownerId, ids, false);
        last = page.back().first;
        done += qint64(page.size());
        if (onProgress)
            onProgress(int(done), int(total));
        pages.record(qsizetype(page.size()), stretch.nsecsElapsed());
        co_await endBackfillTick(stretch);
    }
    const qint64 propertiesMs = stopwatch.elapsed();
    if (onStage)
        onStage(QStringLiteral("rollups"));
    co_await rebuildAllRollups(db, ownerId, total, PmsPageSizer(20, 400, m_bulkPageBudgetMs));
    const qint64 rollupsEnd = stopwatch.elapsed();
    if (onStage)
        onStage(QStringLiteral("reminders"));
    // The owner is paused during the rebuild, so the backfill must be allowed to run all the same,
    // and it must begin at the first contract.
    const PmsSharedOperation dueTerms
        = startDueBackfill(ownerId, true, PmsPageSizer(10, 400, m_bulkPageBudgetMs), true);
    co_await dueTerms.wait();
    const qint64 totalMs = stopwatch.elapsed();
    // Each stage is the difference of two readings: at 800, 1100 and 1500 ms the log shows 800,
    // 300 and 400, with 1500 in total. Pruning is not included, as the stopwatch starts after it.
    core::Logger::log(
        QStringLiteral(
            "Import projection timings: properties_ms=%1 rollups_ms=%2 reminders_ms=%3 total_ms=%4")
            .arg(propertiesMs)
            .arg(rollupsEnd - propertiesMs)
            .arg(totalMs - rollupsEnd)
            .arg(totalMs),
        core::LogLevel::debug);
    writeMeta(db, pmsMetaKey("property_checkpoint", ownerId), QString::number(last));
    writeMeta(db, pmsMetaKey("initial_projection_complete", ownerId), QStringLiteral("1"));
    QCoro::Task<> clearing
        = deleteQueuedUpTo(db, ownerId, watermark, PmsPageSizer(250, 4000, m_bulkPageBudgetMs));
    co_await std::move(clearing);
    // The pending mark goes last. A break at any earlier point leaves it in place, and the next
    // readiness check runs the whole rebuild again.
    pms::execute(db, QStringLiteral("DELETE FROM PmsReadMeta WHERE meta_key = ?"),
        {pmsMetaKey("pending_import_projection", ownerId)});
    m_readyOwners.insert(ownerId);
    m_reminderReadyOwners.insert(ownerId);
    emitProgress(ownerId, total, total, false, QStringLiteral("ready"));
}

// Runs inside the owner's readiness operation, so it raises the pause itself and waits for the
// drain only. Going through waitForOwnerWork would make it wait for that same operation and never
// end.
QCoro::Task<> PmsProjectionService::recoverImport(core::Database &db, QString ownerId)
{
    m_importingOwners.insert(ownerId);
    m_pausedOwners[ownerId] += 1;
    std::exception_ptr failure;
    try {
        if (!m_drain.isFinished())
            co_await m_drain.wait();
        const auto rebuild
            = [this, &db, ownerId]() -> QCoro::Task<> { return recoverImportInScope(db, ownerId); };
        co_await m_bulkCache.use(db, rebuild);
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after success and failure alike, since the exception was kept; otherwise a failed
    // recovery would leave the owner paused.
    releasePause(ownerId);
    m_importingOwners.remove(ownerId);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> PmsProjectionService::recoverImportInScope(core::Database &db, QString ownerId)
{
    QCoro::Task<> summaries = store::PropertyHierarchySummaryInstaller::rebuildOwnerGivingWay(db, ownerId);
    co_await std::move(summaries);
    // Nobody follows a recovery's progress, so the callbacks are empty and the rebuild skips them.
    co_await runRebuildOwnerAfterImport(ownerId, {}, {});
}

} // namespace pms
