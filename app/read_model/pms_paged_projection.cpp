// Property rows projected in pages of about a frame (many at once: a bulk creation), and those of
// properties just inserted inside a writer's held transaction, projected before its commit so
// that they commit or roll back with the properties.

#include "core/database.h"
#include "core/event_loop_turn.h"
#include "core/held_transaction.h"
#include "core/transaction.h"
#include "read_model/pms_projection_service.h"
#include "read_model/rows/pms_sql.h"

#include <QElapsedTimer>
#include <QSet>

#include <exception>

namespace pms {

QCoro::Task<> PmsProjectionService::projectInPages(
    core::Database &db, QString ownerId, QStringList ids, qsizetype pageMost, core::HeldTransaction *held)
{
    const auto write = [held](const auto &step) {
        if (held)
            held->ownWrites(step);
        else
            step();
    };
    // The next step waits while a transaction is held, unless it is the one written into.
    const auto endTick = [this, held](QElapsedTimer &stretch) -> QCoro::Task<> {
        if (!held)
            return endBackfillTick(stretch);
        return endHeldTick(stretch);
    };
    // Each page rebuilding the rollups would total the same buildings again and again: the rollups
    // of every property among or above the ids are rebuilt once at the end, as a rebuild does.
    QSet<QString> above;
    PmsPageSizer pages(20, int(pageMost), m_bulkPageBudgetMs);
    QElapsedTimer stretch;
    stretch.start();
    for (qsizetype next = 0; next < ids.size();) {
        const QStringList page = ids.mid(next, pages.size());
        {
            auto guard = co_await ownerLock(ownerId).acquire();
            write([&] { projectPropertyIdsNow(db, ownerId, page, false); });
        }
        for (const QString &id : ancestorIdsForDescendants(db, ownerId, page))
            above.insert(id);
        next += page.size();
        pages.record(page.size(), stretch.nsecsElapsed());
        co_await endTick(stretch);
    }
    QStringList rollups(above.begin(), above.end());
    rollups.sort();
    PmsPageSizer slices(20, 400, m_bulkPageBudgetMs);
    for (qsizetype next = 0; next < rollups.size();) {
        const QStringList slice = rollups.mid(next, slices.size());
        {
            auto guard = co_await ownerLock(ownerId).acquire();
            write([&] { rebuildRollups(db, ownerId, slice); });
        }
        next += slice.size();
        slices.record(slice.size(), stretch.nsecsElapsed());
        co_await endTick(stretch);
    }
}

QCoro::Task<> PmsProjectionService::endHeldTick(QElapsedTimer &stretch)
{
    m_longestBackfillTickMs = std::max(m_longestBackfillTickMs, double(stretch.nsecsElapsed()) / 1e6);
    QCoro::Task<> turning = core::letEventLoopTurn();
    co_await std::move(turning);
    stretch.restart();
}

QCoro::Task<bool> PmsProjectionService::canProjectWithinHeldWrites()
{
    try {
        co_await ensureInstalled();
    } catch (...) {
        co_return false;
    }
    co_return m_database != nullptr;
}

QCoro::Task<> PmsProjectionService::projectCreatedWithin(
    core::HeldTransaction &held, QString ownerId, QStringList propertyIds)
{
    const QStringList ids = pms::cleanIds(propertyIds, true);
    if (ownerId.isEmpty() || ids.isEmpty() || !m_database)
        co_return;
    core::Database &db = *m_database;
    std::exception_ptr failure;
    try {
        QCoro::Task<> paging = projectInPages(db, ownerId, ids, 640, &held);
        co_await std::move(paging);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    // What the store's triggers would have queued, so that the drain projects it after the commit;
    // a page that failed was undone alone, the pages before it stay.
    held.ownWrites([&] {
        for (const QStringList &chunk : pms::chunked(ids, 400)) {
            std::vector<core::SqlValue> args {ownerId};
            pms::append(args, chunk);
            pms::execute(db,
                pms::storeSql(QStringLiteral(
                    "INSERT OR REPLACE INTO PmsProjectionQueue(queue_key, entity_type, entity_id, owner_id,"
                    " property_id, related_property_id, enqueued_at) SELECT 'property:' || p.property_id,"
                    " 'property', p.property_id, p.user_id, p.property_id, p.parent_id, CURRENT_TIMESTAMP"
                    " FROM {property} p WHERE p.user_id = ? AND p.property_id IN (%1)")
                                  .arg(pms::placeholders(chunk.size()))),
                args);
        }
    });
    std::rethrow_exception(failure);
}

} // namespace pms
