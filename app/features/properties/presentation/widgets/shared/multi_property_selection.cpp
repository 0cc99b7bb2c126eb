#include "features/properties/presentation/widgets/shared/multi_property_selection.h"

#include <QCoroTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace properties {

QCoro::Task<bool> MultiPropertySelection::step(const KeepGoing &keepGoing)
{
    if (++m_steps % 512 == 0) {
        ++m_yields;
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(0);
        co_await timer;
    }
    co_return !keepGoing || keepGoing();
}

std::optional<QString> MultiPropertySelection::parentOf(const QString &id) const
{
    const auto found = m_parentOf.constFind(id);
    return found == m_parentOf.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

void MultiPropertySelection::choose(const QString &id)
{
    if (!m_selected.contains(id))
        m_selected.insert(id, m_chosen++);
}

QStringList MultiPropertySelection::selectedIds() const
{
    std::vector<std::pair<qint64, QString>> chosen;
    chosen.reserve(std::size_t(m_selected.size()));
    for (auto it = m_selected.cbegin(); it != m_selected.cend(); ++it)
        chosen.emplace_back(it.value(), it.key());
    std::ranges::sort(chosen);
    QStringList out;
    out.reserve(qsizetype(chosen.size()));
    for (auto &[when, id] : chosen)
        out << std::move(id);
    return out;
}

QCoro::Task<bool> MultiPropertySelection::prepare(
    std::vector<Property> candidates, std::optional<QSet<QString>> initialSelection, KeepGoing keepGoing)
{
    if (keepGoing && !keepGoing())
        co_return false;
    for (Property &p : candidates) {
        const QString id = p.propertyId.value_or(QString());
        if (id.isEmpty())
            continue;
        if (!m_byId.contains(id))
            m_order << id;
        m_byId.insert(id, std::move(p));
    }
    const auto parentText
        = [&](const QString &id) { return m_byId.value(id).parentId.value_or(QString()).trimmed(); };
    QHash<QString, QList<QString>> provisional;
    for (const QString &id : std::as_const(m_order)) {
        const QString parent = parentText(id);
        if (parent != id && m_byId.contains(parent))
            provisional[parent] << id;
    }
    QStringList walkOrder;
    for (const QString &id : std::as_const(m_order))
        if (!m_byId.contains(parentText(id)))
            walkOrder << id;
    walkOrder << m_order; // members of parent cycles
    QSet<QString> visited;
    for (const QString &start : std::as_const(walkOrder)) {
        if (visited.contains(start))
            continue;
        m_roots << start;
        std::vector<std::pair<QString, QString>> stack {{start, QString()}};
        while (!stack.empty()) {
            auto [id, parent] = std::move(stack.back());
            stack.pop_back();
            if (visited.contains(id))
                continue;
            visited.insert(id);
            m_walk << id;
            if (!parent.isEmpty()) {
                m_parentOf.insert(id, parent);
                m_children[parent] << id;
            }
            const QList<QString> kids = provisional.value(id);
            for (auto it = kids.crbegin(); it != kids.crend(); ++it)
                stack.emplace_back(*it, id);
            if (!co_await step(keepGoing))
                co_return false;
        }
    }
    for (const QString &id : std::as_const(m_walk))
        if (!initialSelection || initialSelection->contains(id))
            choose(id);
    for (auto it = m_walk.crbegin(); it != m_walk.crend(); ++it) {
        qint64 count = m_selected.contains(*it) ? 1 : 0;
        qint64 size = 1;
        for (const QString &child : m_children.value(*it)) {
            count += m_counts.value(child);
            size += m_sizes.value(child);
        }
        m_counts.insert(*it, count);
        m_sizes.insert(*it, size);
    }
    co_return true;
}

QCoro::Task<bool> MultiPropertySelection::toggleWhole(QString id, KeepGoing keepGoing)
{
    // A property chosen with something unchosen below it is cleared first, then chosen whole.
    if (!isWhole(id) && isSelected(id)) {
        QCoro::Task<bool> clearing = toggle(id, keepGoing);
        if (!co_await std::move(clearing))
            co_return false;
    }
    QCoro::Task<bool> toggling = toggle(std::move(id), std::move(keepGoing));
    co_return co_await std::move(toggling);
}

QCoro::Task<bool> MultiPropertySelection::toggle(QString id, KeepGoing keepGoing)
{
    if (!m_byId.contains(id))
        co_return true;
    const bool select = !m_selected.contains(id);
    const qint64 before = m_counts.value(id);
    QStringList visits;
    QStringList stack {id};
    while (!stack.isEmpty()) {
        const QString next = stack.takeLast();
        visits << next;
        if (select)
            choose(next);
        else
            m_selected.remove(next);
        stack << m_children.value(next);
        if (!co_await step(keepGoing))
            co_return false;
    }
    for (auto it = visits.crbegin(); it != visits.crend(); ++it) {
        qint64 count = m_selected.contains(*it) ? 1 : 0;
        for (const QString &child : m_children.value(*it))
            count += m_counts.value(child);
        m_counts.insert(*it, count);
    }
    const qint64 change = m_counts.value(id) - before;
    for (auto parent = parentOf(id); parent; parent = parentOf(*parent))
        m_counts[*parent] += change;
    co_return true;
}

void MultiPropertySelection::clear()
{
    m_selected.clear();
    for (auto it = m_counts.begin(); it != m_counts.end(); ++it)
        it.value() = 0;
}

QCoro::Task<bool> MultiPropertySelection::toggleAll(KeepGoing keepGoing)
{
    const bool select = m_selected.isEmpty();
    if (select)
        for (const QString &id : std::as_const(m_order))
            choose(id);
    else
        m_selected.clear();
    for (auto it = m_walk.crbegin(); it != m_walk.crend(); ++it) {
        qint64 count = select ? 1 : 0;
        if (select)
            for (const QString &child : m_children.value(*it))
                count += m_counts.value(child);
        m_counts.insert(*it, count);
        if (!co_await step(keepGoing))
            co_return false;
    }
    co_return true;
}

} // namespace properties
