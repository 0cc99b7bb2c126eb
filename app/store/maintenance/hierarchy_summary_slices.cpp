// The owner rebuild of the hierarchy summaries in slices, giving way to the event loop between them.

#include "core/database.h"
#include "core/event_loop_turn.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "store/maintenance/hierarchy_summary_installer.h"
#include "store/maintenance/local_maintenance.h"

#include <QElapsedTimer>

#include <algorithm>
#include <functional>

namespace store {

namespace {

const QString sliceTable = QStringLiteral("temp.hierarchy_summary_slice");

// The summary triggers that a delete of a SummaryCount row fires: they take the rows below it too.
const QStringList rowDeleteTriggers {QStringLiteral("tr_summary_site_delete"),
    QStringLiteral("tr_summary_building_delete"), QStringLiteral("tr_summary_floor_delete")};

// The slice's range on a column of property ids, which an index by owner and id answers (rows
// without an id are removed before the first slice).
QString rangeOn(
    const QString &column, const std::optional<QString> &after, const std::optional<QString> &upto)
{
    QString range;
    if (after)
        range += QStringLiteral(" AND %1 > :after").arg(column);
    if (upto)
        range += QStringLiteral(" AND %1 <= :upto").arg(column);
    return range;
}

// Drops the triggers that a delete of summary rows fires, runs the delete, and installs them again.
void withoutRowDeleteTriggers(core::Database &db, const std::function<void()> &remove)
{
    const QStringList statements = PropertyHierarchySummaryInstaller::localTriggerStatements(db);
    for (const QString &name : rowDeleteTriggers)
        db.exec(QStringLiteral("DROP TRIGGER IF EXISTS ") + name);
    remove();
    for (qsizetype i = 0; i < statements.size(); ++i) {
        if (rowDeleteTriggers.contains(PropertyHierarchySummaryInstaller::installedTriggerNames()[i]))
            db.exec(statements[i]);
    }
}

void bindRange(core::Statement &statement, const QString &ownerId, const std::optional<QString> &after,
    const std::optional<QString> &upto)
{
    statement.bind(":owner", ownerId);
    if (after)
        statement.bind(":after", *after);
    if (upto)
        statement.bind(":upto", *upto);
}

// A count member of a row, -1 where the row's text is no JSON.
QString memberOf(const char *name)
{
    return QStringLiteral("CASE WHEN json_valid(COALESCE(s.property_counts, '{}')) THEN CAST(COALESCE("
                          "json_extract(s.property_counts, '$.%1'), 0) AS INTEGER) ELSE -1 END")
        .arg(QString::fromLatin1(name));
}

// The sliceSize-th id after `after` among the owner's properties and summary rows together; none
// when fewer are left. Rows of properties that are gone (a restore's deletes leave them, its
// triggers off) count too, so that many of them past the last property are not one slice's delete.
std::optional<QString> sliceEnd(
    core::Database &db, const QString &ownerId, const std::optional<QString> &after, int sliceSize)
{
    const QString range = after ? QStringLiteral(" AND property_id > :after") : QString();
    core::Statement statement = db.prepare(
        QStringLiteral("SELECT property_id FROM \"Property\" WHERE user_id = :owner AND property_id IS NOT "
                       "NULL%1 UNION SELECT property_id FROM \"SummaryCount\" WHERE user_id = :owner AND "
                       "property_id IS NOT NULL%1 ORDER BY 1 LIMIT 1 OFFSET :skip")
            .arg(range));
    statement.bind(":owner", ownerId);
    if (after)
        statement.bind(":after", *after);
    statement.bind(":skip", qint64(sliceSize - 1));
    if (!statement.step())
        return std::nullopt;
    return statement.columnText(0);
}

} // namespace

void PropertyHierarchySummaryInstaller::rebuildSlice(core::Database &db, const QString &ownerId,
    const std::optional<QString> &after, const std::optional<QString> &upto)
{
    const bool hasHierarchyType = LocalMaintenance::columnSet(db, QStringLiteral("SummaryCount"))
                                      .contains(QStringLiteral("hierarchy_type"));
    db.exec(QStringLiteral("DELETE FROM ") + sliceTable);
    core::Statement expected
        = db.prepare(QStringLiteral("INSERT INTO %1 SELECT * FROM (%2)")
                         .arg(sliceTable,
                             expectedRowsSql(QStringLiteral(" AND user_id = :owner")
                                     + rangeOn(QStringLiteral("property_id"), after, upto),
                                 QStringLiteral(" AND p.user_id = :owner")
                                     + rangeOn(QStringLiteral("p.property_id"), after, upto))));
    bindRange(expected, ownerId, after, upto);
    expected.exec();

    // Right when the owner's rows of the range are exactly the expected ones, one each, counts read
    // by member (the triggers write only the members of a row's kind).
    const QString ownersRows = QStringLiteral("FROM \"SummaryCount\" AS s WHERE s.user_id = :owner")
        + rangeOn(QStringLiteral("s.property_id"), after, upto);
    core::Statement check = db.prepare(
        QStringLiteral(
            "SELECT (SELECT COUNT(*) FROM %1) = (SELECT COUNT(DISTINCT property_id) FROM %1)"
            " AND (SELECT COUNT(*) FROM %1) = (SELECT COUNT(*) %2)"
            " AND NOT EXISTS (SELECT 1 FROM %1 AS e WHERE NOT EXISTS (SELECT 1 FROM \"SummaryCount\" AS s"
            "  WHERE s.user_id = e.user_id AND s.property_id = e.property_id AND s.parent_id IS e.parent_id"
            "  AND s.property_type IS e.property_type%3 AND %4 = e.buildings AND %5 = e.floors"
            "  AND %6 = e.rooms))")
            .arg(sliceTable, ownersRows,
                hasHierarchyType ? QStringLiteral(" AND s.hierarchy_type IS e.property_type") : QString(),
                memberOf("buildings"), memberOf("floors"), memberOf("rooms")));
    bindRange(check, ownerId, after, upto);
    if (check.step() && check.columnBool(0))
        return;

    // Written again as the whole rebuild writes them. A row's delete triggers would take the rows
    // below it, of other slices, so they are off for the delete, within this slice's savepoint.
    withoutRowDeleteTriggers(db, [&] {
        core::Statement remove
            = db.prepare(QStringLiteral("DELETE FROM \"SummaryCount\" WHERE user_id = :owner")
                + rangeOn(QStringLiteral("property_id"), after, upto));
        bindRange(remove, ownerId, after, upto);
        remove.exec();
    });
    db.exec(
        QStringLiteral(
            "INSERT INTO \"SummaryCount\" (property_id, user_id, parent_id, property_type%1,"
            " property_counts) SELECT property_id, user_id, parent_id, property_type%2, %3 FROM %4")
            .arg(hasHierarchyType ? QStringLiteral(", hierarchy_type") : QString(),
                hasHierarchyType ? QStringLiteral(", property_type") : QString(), countsJson(), sliceTable));
}

QCoro::Task<> PropertyHierarchySummaryInstaller::rebuildOwnerGivingWay(
    core::Database &db, QString ownerId, int sliceSize)
{
    if (!LocalMaintenance::tableExists(db, QStringLiteral("SummaryCount"))
        || !LocalMaintenance::tableExists(db, QStringLiteral("SummaryCountTotal")))
        co_return;
    bool repaired = false;
    {
        core::Savepoint savepoint(db, QStringLiteral("hierarchy_summary_owner"));
        LocalMaintenance::ensureTable(db);
        repaired = repairOwnerScopedTotals(db);
        ensureSummaryIndexes(db);
        dropLegacyTriggers(db);
        installTriggers(db);
        // Rows without a property id are in no slice's range.
        core::Statement idless = db.prepare(QStringLiteral(
            "SELECT 1 FROM \"SummaryCount\" WHERE user_id = ? AND property_id IS NULL LIMIT 1"));
        idless.bind(1, ownerId);
        if (idless.step()) {
            idless = core::Statement();
            withoutRowDeleteTriggers(db, [&] {
                core::Statement remove = db.prepare(
                    QStringLiteral("DELETE FROM \"SummaryCount\" WHERE user_id = ? AND property_id IS NULL"));
                remove.bind(1, ownerId);
                remove.exec();
            });
        }
        db.exec(
            QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS hierarchy_summary_slice (property_id, user_id, "
                           "parent_id, property_type, buildings, floors, rooms)"));
        savepoint.release();
    }

    // Sized to about half a frame each, unless the size is given.
    constexpr qint64 targetNs = 8'000'000;
    int size = sliceSize > 0 ? sliceSize : 256;
    std::optional<QString> after;
    const bool hasProperties = LocalMaintenance::tableExists(db, QStringLiteral("Property"));
    while (hasProperties) {
        QCoro::Task<> turn = core::letEventLoopTurn();
        co_await std::move(turn);
        QElapsedTimer timer;
        timer.start();
        core::Savepoint savepoint(db, QStringLiteral("hierarchy_summary_slice"));
        const std::optional<QString> upto = sliceEnd(db, ownerId, after, size);
        rebuildSlice(db, ownerId, after, upto);
        savepoint.release();
        if (!upto)
            break;
        after = upto;
        if (sliceSize <= 0) {
            const qint64 spent = timer.nsecsElapsed();
            if (spent < targetNs / 2)
                size = std::min(size * 2, 1 << 16);
            else if (spent > targetNs * 3 / 2)
                size = std::max(size / 2, 16);
        }
    }

    QCoro::Task<> turn = core::letEventLoopTurn();
    co_await std::move(turn);
    core::Savepoint savepoint(db, QStringLiteral("hierarchy_summary_totals"));
    rebuildTotalCounts(db, repaired ? std::nullopt : std::optional<QString>(ownerId));
    db.exec(QStringLiteral("DROP TABLE IF EXISTS ") + sliceTable);
    savepoint.release();
}

} // namespace store
