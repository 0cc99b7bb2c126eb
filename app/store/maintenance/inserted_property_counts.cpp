/*
 * Works out in memory what a batch of new properties adds to the hierarchy summaries, then writes
 * it in two stages. The constructor walks up from a member and books its count either in an
 * earlier member's own entry or in the list kept for stored ancestors. writeRows inserts the
 * members' rows from counts that are already final, so the batch can go out in ranges. writeAbove
 * comes last and raises the stored ancestors and the owners' totals. The totals hang on their own
 * flag and are written even when the summary rows are not.
 */
#include "store/maintenance/inserted_property_counts.h"

#include "core/database.h"
#include "core/statement.h"
#include "store/maintenance/local_maintenance.h"

#include <algorithm>

namespace store {

namespace {

// Looks the name up in the schema: a trigger that is not installed would have written nothing, so
// its part is left out.
bool triggerInstalled(core::Database &db, const char *name)
{
    core::Statement statement
        = db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?"));
    statement.bindAll(QString::fromLatin1(name));
    return statement.step();
}

// As SQLite's lower(): ASCII letters only.
QString asciiLower(QString text)
{
    // Has to match lower(p.property_type) in writeAbove, so that added counts and full counts
    // agree: "FLOOR" is a floor in both.
    for (QChar &c : text) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return text;
}

} // namespace

// Parents must precede their children in the vector, as a member finds only earlier members in
// m_index. For a new building under a stored site, with one floor and two rooms on it, the
// building gets floors 1 and rooms 2, the floor rooms 2, and m_above holds buildings 1, floors 1
// and rooms 2 for the site.
InsertedPropertyCounts::InsertedPropertyCounts(core::Database &db, std::vector<Member> members)
    : m_db(db), m_members(std::move(members))
{
    const auto exists
        = [&db](const char *table) { return LocalMaintenance::tableExists(db, QLatin1String(table)); };
    m_summaries = exists("Property") && exists("SummaryCount") && triggerInstalled(db, "tr_property_insert");
    m_totals = exists("Property") && exists("SummaryCountTotal")
        && triggerInstalled(db, "tr_update_total_counts_insert");
    // m_counts and m_above stay empty from here on: writeRows checks the same flag, and
    // writeAbove's first loop has nothing to do.
    if (!m_summaries)
        return;
    m_hierarchyType = LocalMaintenance::columnSet(db, QStringLiteral("SummaryCount"))
                          .contains(QStringLiteral("hierarchy_type"));
    // Each member in order, as its trigger ran: its own row with the counts of its kind at 0, then
    // one more in the rows of the properties up to one (a building), two (a floor) or three (a room)
    // levels above it, each counted once.
    m_counts.reserve(m_members.size());
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        const Member &member = m_members[i];
        // A missing type becomes an empty string, which matches no kind: the member gets a row
        // without counts and raises nothing above it.
        const QString type = member.type.value_or(QString());
        const auto at = [](std::initializer_list<const char *> names) {
            Counts counts;
            for (const char *name : names)
                counts.emplace_back(QString::fromLatin1(name), 0);
            return counts;
        };
        int levels = 0;
        QString counted;
        if (type == QLatin1String("site")) {
            m_counts.push_back(at({"buildings", "floors", "rooms"}));
        } else if (type == QLatin1String("building")) {
            m_counts.push_back(at({"floors", "rooms"}));
            levels = 1;
            counted = QStringLiteral("buildings");
        } else if (type == QLatin1String("floor")) {
            m_counts.push_back(at({"rooms"}));
            levels = 2;
            counted = QStringLiteral("floors");
        } else {
            m_counts.emplace_back();
            if (type == QLatin1String("room")) {
                levels = 3;
                counted = QStringLiteral("rooms");
            }
        }
        QStringList targets;
        // The first level is the member's own parent and later ones come from parentOf. Once the
        // chain ends in null, the remaining levels add no target.
        std::optional<QString> above = member.parent;
        for (int level = 0; level < levels; ++level) {
            if (level > 0)
                above = parentOf(above);
            if (above && !targets.contains(*above))
                targets.append(*above);
        }
        for (const QString &target : targets) {
            // A target within the batch is raised in the row that writeRows will insert; one
            // outside it already has its row and waits in m_above for an update.
            if (const auto found = m_index.constFind(target); found != m_index.constEnd()) {
                raise(m_counts[*found], counted);
                continue;
            }
            auto stored = std::find_if(
                m_above.begin(), m_above.end(), [&](const auto &entry) { return entry.first == target; });
            if (stored == m_above.end()) {
                m_above.emplace_back(target, Counts());
                stored = m_above.end() - 1;
            }
            raise(stored->second, counted);
        }
        // The position serves m_members and m_counts alike, because every branch above pushes
        // exactly one entry per member.
        m_index.insert(member.id, i);
    }
}

std::optional<QString> InsertedPropertyCounts::parentOf(const std::optional<QString> &id)
{
    if (!id)
        return std::nullopt;
    // The batch is asked before the table, so the answer does not depend on whether the member's
    // row is in Property yet.
    if (const auto member = m_index.constFind(*id); member != m_index.constEnd())
        return m_members[*member].parent;
    if (const auto known = m_storedParents.constFind(*id); known != m_storedParents.constEnd())
        return *known;
    core::Statement statement
        = m_db.prepare(QStringLiteral("SELECT parent_id FROM \"Property\" WHERE property_id = ? LIMIT 1"));
    statement.bindAll(*id);
    const std::optional<QString> parent = statement.step() ? statement.columnOptionalText(0) : std::nullopt;
    // An absent property and one without a parent are both remembered as null, so many rooms under
    // one stored floor cost a single query for it.
    m_storedParents.insert(*id, parent);
    return parent;
}

void InsertedPropertyCounts::raise(Counts &counts, const QString &member)
{
    // A name already present, even at 0, is raised in place, which keeps the JSON order. Entries
    // of m_above start empty, so there a name is appended with 1 at its first count.
    for (auto &[name, value] : counts) {
        if (name == member) {
            ++value;
            return;
        }
    }
    counts.emplace_back(member, 1);
}

void InsertedPropertyCounts::writeRows(std::size_t start, std::size_t end)
{
    if (!m_summaries || start >= end)
        return;
    // OR IGNORE skips a row that would break a uniqueness rule and keeps the existing one. ?2 is
    // used twice where hierarchy_type exists, so the same five values are bound in both forms.
    core::Statement insert = m_db.prepare(
        QStringLiteral("INSERT OR IGNORE INTO \"SummaryCount\" (property_id, property_type,%1 user_id,"
                       " parent_id, property_counts) VALUES (?1, ?2,%2 ?3, ?4, ?5)")
            .arg(m_hierarchyType ? QStringLiteral(" hierarchy_type,") : QString(),
                m_hierarchyType ? QStringLiteral(" ?2,") : QString()));
    // An end beyond the last member is cut to the batch's size.
    for (std::size_t i = start; i < std::min(end, m_members.size()); ++i) {
        const Member &member = m_members[i];
        // The compact form json_set gives.
        QString json = QStringLiteral("{");
        // A building with one floor and two rooms gives {"floors":1,"rooms":2}, and a room gives
        // {}. The names are the constructor's fixed words, so they need no escaping.
        for (const auto &[name, value] : m_counts[i]) {
            if (json.size() > 1)
                json += QLatin1Char(',');
            json += QLatin1Char('"') + name + QStringLiteral("\":") + QString::number(value);
        }
        json += QLatin1Char('}');
        insert.reset();
        insert.bindAll(member.id, member.type, member.owner, member.parent, json);
        insert.exec();
    }
}

void InsertedPropertyCounts::writeAbove()
{
    for (const auto &[id, counts] : m_above) {
        QStringList setters;
        // Adds to what the row holds: 4 stored rooms and 2 new ones give 6. An absent member or a
        // null text counts from 0.
        for (const auto &[name, value] : counts)
            setters << QStringLiteral("'$.%1', CAST(COALESCE(json_extract(property_counts, '$.%1'), 0) AS "
                                      "INTEGER) + %2")
                           .arg(name)
                           .arg(value);
        core::Statement update = m_db.prepare(
            QStringLiteral("UPDATE \"SummaryCount\" SET property_counts = json_set(COALESCE(property_counts,"
                           " '{}'), %1) WHERE property_id = ?")
                .arg(setters.join(QStringLiteral(", "))));
        update.bindAll(id);
        update.exec();
    }
    if (!m_totals)
        return;
    // The position in this list is the slot in an owner's vector, and must match ?2 to ?5 and the
    // column order of both statements below.
    const QStringList kinds {
        QStringLiteral("site"), QStringLiteral("building"), QStringLiteral("floor"), QStringLiteral("room")};
    QStringList owners;
    QHash<QString, std::vector<qint64>> added;
    for (const Member &member : m_members) {
        if (member.owner.isNull())
            continue;
        auto found = added.find(member.owner);
        if (found == added.end()) {
            owners.append(member.owner);
            found = added.insert(member.owner, std::vector<qint64>(kinds.size(), 0));
        }
        // A member of no known kind adds nothing, but its owner is already listed and so still
        // gets a totals row if there is none.
        const qsizetype kind = member.type ? kinds.indexOf(asciiLower(*member.type)) : -1;
        if (kind >= 0)
            ++(*found)[std::size_t(kind)];
    }
    // A statement that names a table which does not exist cannot be prepared, so the count is a
    // plain 0 then.
    const QString tenants = LocalMaintenance::tableExists(m_db, QStringLiteral("Tenant"))
        ? QStringLiteral("(SELECT COUNT(*) FROM \"Tenant\" AS t WHERE t.user_id = ?1)")
        : QStringLiteral("0");
    QStringList counted;
    for (const QString &kind : kinds)
        counted << QStringLiteral("(SELECT COUNT(*) FROM \"Property\" AS p WHERE p.user_id = ?1 AND"
                                  " lower(p.property_type) = '%1')")
                       .arg(kind);
    core::Statement raise = m_db.prepare(QStringLiteral(
        "UPDATE \"SummaryCountTotal\" SET total_sites = COALESCE(total_sites, 0) + ?2, total_buildings ="
        " COALESCE(total_buildings, 0) + ?3, total_floors = COALESCE(total_floors, 0) + ?4, total_rooms ="
        " COALESCE(total_rooms, 0) + ?5 WHERE user_id = ?1 AND total_count_type = 'ASSETS'"));
    // An owner without totals gets them counted whole, as the trigger counts them at the owner's
    // first property.
    core::Statement first = m_db.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO \"SummaryCountTotal\" (user_id, total_count_type, total_sites,"
        " total_buildings, total_floors, total_rooms, total_tenants) SELECT ?1, 'ASSETS', %1, %2"
        " WHERE NOT EXISTS (SELECT 1 FROM \"SummaryCountTotal\" WHERE user_id = ?1 AND"
        " total_count_type = 'ASSETS')")
                                             .arg(counted.join(QStringLiteral(", ")), tenants));
    // The update has to come before the insert. The other way round, a new owner's row would count
    // the batch from Property and then have it added again.
    for (const QString &owner : owners) {
        const std::vector<qint64> &n = added[owner];
        raise.reset();
        raise.bindAll(owner, n[0], n[1], n[2], n[3]);
        raise.exec();
        // SQLite reports a matched row as changed even when 0 is added, so no changes means the
        // owner has no ASSETS row.
        if (m_db.changes() > 0)
            continue;
        first.reset();
        first.bindAll(owner);
        first.exec();
    }
}

} // namespace store
