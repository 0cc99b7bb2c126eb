/*
 * Serves pages of property rows from a list held in memory. The constructor indexes the list by
 * id, notes which ids are named as a parent, and sorts it. rows() then walks the sorted list,
 * filters it, passes over the offset and builds a row for each match. path() supplies the names a
 * search looks through and each row's hierarchy, and keeps its results in m_paths, which stay
 * valid because the indexes are not changed after construction.
 */
#include "features/properties/presentation/pages/records/property_record_local_properties.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace properties {

namespace {

QString idOf(const PropertyModel &property)
{
    return property.propertyId.value_or(QString());
}

} // namespace

PropertyRecordLocalProperties::PropertyRecordLocalProperties(std::vector<PropertyModel> properties)
    : m_sorted(std::move(properties))
{
    // An entry without an id stays in m_sorted but cannot be looked up or be a parent. When an id
    // is repeated, the last entry wins in the index.
    for (const PropertyModel &property : m_sorted)
        if (property.propertyId)
            m_byId.insert(*property.propertyId, property);
    // Needs the full id index from the loop above, since a child may come before its parent in the
    // list.
    for (const PropertyModel &property : m_sorted)
        if (property.parentId && m_byId.contains(*property.parentId))
            m_parents.insert(*property.parentId);
    std::ranges::stable_sort(m_sorted, [](const PropertyModel &a, const PropertyModel &b) {
        const QString left = a.propertyName.toLower(), right = b.propertyName.toLower();
        return left != right ? left < right : idOf(a) < idOf(b);
    });
}

const std::vector<pms::PropertyRecordBreadcrumb> &PropertyRecordLocalProperties::path(const QString &id)
{
    if (const auto cached = m_paths.constFind(id); cached != m_paths.cend())
        return *cached;
    std::vector<pms::PropertyRecordBreadcrumb> steps;
    QSet<QString> met;
    // `met` ends a loop in the parent links: with A under B and B under A, path(A) collects A,
    // then B, then stops, and is reversed to B, A.
    for (auto at = m_byId.constFind(id); at != m_byId.cend() && !met.contains(at.key());
         at = at->parentId ? m_byId.constFind(*at->parentId) : m_byId.cend()) {
        met.insert(at.key());
        steps.push_back({*at, true});
    }
    std::ranges::reverse(steps);
    // The reference points into the hash, so a later path() call that inserts can invalidate it.
    // Use or copy it first.
    return *m_paths.insert(id, std::move(steps));
}

pms::PropertyRecordRow PropertyRecordLocalProperties::rowOf(const PropertyModel &property)
{
    pms::PropertyRecordRow row;
    row.property = property;
    if (property.parentId)
        if (const auto parent = m_byId.constFind(*property.parentId); parent != m_byId.cend())
            row.parentName = parent->propertyName;
    row.hierarchy = path(idOf(property));
    return row;
}

QCoro::Task<std::vector<pms::PropertyRecordRow>> PropertyRecordLocalProperties::rows(
    std::shared_ptr<PropertyRecordLocalProperties> list, bool browse, int limit, int offset,
    std::optional<QString> parent, QString search, std::optional<QSet<QString>> selectable)
{
    const QString wanted = search.trimmed().toLower();
    std::vector<pms::PropertyRecordRow> kept;
    int skipped = 0;
    for (std::size_t i = 0; i < list->m_sorted.size() && int(kept.size()) < limit; ++i) {
        if (i > 0 && i % 512 == 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        const PropertyModel &property = list->m_sorted[i];
        bool keep = true;
        if (!wanted.isEmpty()) {
            QStringList words;
            for (const pms::PropertyRecordBreadcrumb &step : list->path(idOf(property)))
                words << step.property.propertyName;
            words << property.propertyAddress.value_or(QString());
            keep = words.join(u' ').toLower().contains(wanted);
        } else if (browse) {
            // A property whose parent is not listed counts as top, otherwise browsing could not
            // reach it.
            const bool top = !property.parentId || !list->m_byId.contains(*property.parentId);
            keep = parent ? property.parentId == parent : top;
        }
        if (keep && !browse && selectable && !selectable->contains(idOf(property)))
            keep = false;
        // `skipped` grows only for rows that passed the filters. With offset 20, the first twenty
        // matches compare 0 to 19 and are passed over, and the next compares 20 and is kept.
        if (!keep || skipped++ < offset)
            continue;
        kept.push_back(list->rowOf(property));
    }
    co_return kept;
}

} // namespace properties
