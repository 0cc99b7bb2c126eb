#include "features/properties/presentation/widgets/shared/multi_property_selection.h"

#include <QCoroTimer>
#include <QTimer>

#include <algorithm>

namespace properties {

QCoro::Task<bool> MultiPropertySelection::giveWay(const KeepGoing &keepGoing)
{
    ++m_yields;
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
    m_sinceTurn.restart();
    co_return !keepGoing || keepGoing();
}

QList<QString> MultiPropertySelection::children(const QString &id) const
{
    const int node = nodeOf(id);
    if (node < 0)
        return {};
    std::optional<QList<QString>> &ids = m_childIds[size_t(node)];
    if (!ids) {
        ids.emplace();
        ids->reserve(qsizetype(m_children[size_t(node)].size()));
        for (const int child : m_children[size_t(node)])
            ids->append(m_ids.at(child));
    }
    return *ids;
}

std::optional<QString> MultiPropertySelection::parentOf(const QString &id) const
{
    const int node = nodeOf(id);
    if (node < 0 || m_parent[size_t(node)] < 0)
        return std::nullopt;
    return m_ids.at(m_parent[size_t(node)]);
}

bool MultiPropertySelection::isSelected(const QString &id) const
{
    const int node = nodeOf(id);
    return node >= 0 && m_chosenAt[size_t(node)] >= 0;
}

qint64 MultiPropertySelection::selectedCount(const QString &id) const
{
    const int node = nodeOf(id);
    return node < 0 ? 0 : m_counts[size_t(node)];
}

qint64 MultiPropertySelection::subtreeSize(const QString &id) const
{
    const int node = nodeOf(id);
    return node < 0 ? 0 : m_sizes[size_t(node)];
}

bool MultiPropertySelection::isWhole(const QString &id) const
{
    const int node = nodeOf(id);
    return node >= 0 && m_counts[size_t(node)] == m_sizes[size_t(node)];
}

void MultiPropertySelection::choose(int node)
{
    if (m_chosenAt[size_t(node)] < 0) {
        m_chosenAt[size_t(node)] = m_chosen++;
        ++m_selectedTotal;
    }
}

void MultiPropertySelection::unchoose(int node)
{
    if (m_chosenAt[size_t(node)] >= 0) {
        m_chosenAt[size_t(node)] = -1;
        --m_selectedTotal;
    }
}

QStringList MultiPropertySelection::selectedIds() const
{
    std::vector<std::pair<qint64, int>> chosen;
    chosen.reserve(std::size_t(m_selectedTotal));
    for (size_t node = 0; node < m_chosenAt.size(); ++node)
        if (m_chosenAt[node] >= 0)
            chosen.emplace_back(m_chosenAt[node], int(node));
    std::ranges::sort(chosen);
    QStringList out;
    out.reserve(qsizetype(chosen.size()));
    for (const auto &[when, node] : chosen)
        out << m_ids.at(node);
    return out;
}

QCoro::Task<bool> MultiPropertySelection::prepare(
    std::vector<Property> candidates, std::optional<QSet<QString>> initialSelection, KeepGoing keepGoing)
{
    if (keepGoing && !keepGoing())
        co_return false;
    startPass();
    // A later candidate of the same id replaces the earlier one's parent, in the earlier one's place.
    std::vector<QString> parentTexts;
    m_index.reserve(qsizetype(candidates.size()));
    for (const Property &p : candidates) {
        const QString id = p.propertyId.value_or(QString());
        if (id.isEmpty())
            continue;
        const QString parent = p.parentId.value_or(QString()).trimmed();
        const auto known = m_index.constFind(id);
        if (known == m_index.cend()) {
            m_index.insert(id, int(m_ids.size()));
            m_ids << id;
            parentTexts.push_back(parent);
        } else {
            parentTexts[size_t(*known)] = parent;
        }
        if (turnIsOver() && !co_await giveWay(keepGoing))
            co_return false;
    }
    candidates.clear();
    const size_t n = size_t(m_ids.size());
    std::vector<int> parentNodes(n, -1);
    std::vector<std::vector<int>> provisional(n);
    for (size_t node = 0; node < n; ++node) {
        const int parent = m_index.value(parentTexts[node], -1);
        parentNodes[node] = parent;
        if (parent >= 0 && size_t(parent) != node)
            provisional[size_t(parent)].push_back(int(node));
    }
    parentTexts.clear();
    std::vector<int> walkOrder;
    walkOrder.reserve(2 * n);
    for (size_t node = 0; node < n; ++node)
        if (parentNodes[node] < 0)
            walkOrder.push_back(int(node));
    for (size_t node = 0; node < n; ++node) // members of parent cycles
        walkOrder.push_back(int(node));
    m_parent.assign(n, -1);
    m_children.assign(n, {});
    m_childIds.assign(n, std::nullopt);
    m_walk.reserve(n);
    std::vector<char> visited(n, 0);
    for (const int start : walkOrder) {
        if (visited[size_t(start)])
            continue;
        m_roots << m_ids.at(start);
        std::vector<std::pair<int, int>> stack {{start, -1}};
        while (!stack.empty()) {
            const auto [node, parent] = stack.back();
            stack.pop_back();
            if (visited[size_t(node)])
                continue;
            visited[size_t(node)] = 1;
            m_walk.push_back(node);
            if (parent >= 0) {
                m_parent[size_t(node)] = parent;
                m_children[size_t(parent)].push_back(node);
            }
            const std::vector<int> &kids = provisional[size_t(node)];
            for (auto it = kids.crbegin(); it != kids.crend(); ++it)
                stack.emplace_back(*it, node);
            if (turnIsOver() && !co_await giveWay(keepGoing))
                co_return false;
        }
    }
    m_chosenAt.assign(n, -1);
    for (const int node : m_walk)
        if (!initialSelection || initialSelection->contains(m_ids.at(node)))
            choose(node);
    m_counts.assign(n, 0);
    m_sizes.assign(n, 0);
    for (auto it = m_walk.crbegin(); it != m_walk.crend(); ++it) {
        qint64 count = m_chosenAt[size_t(*it)] >= 0 ? 1 : 0;
        qint64 size = 1;
        for (const int child : m_children[size_t(*it)]) {
            count += m_counts[size_t(child)];
            size += m_sizes[size_t(child)];
        }
        m_counts[size_t(*it)] = count;
        m_sizes[size_t(*it)] = size;
    }
    m_ready = true;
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
    const int root = nodeOf(id);
    if (root < 0)
        co_return true;
    startPass();
    const bool select = m_chosenAt[size_t(root)] < 0;
    const qint64 before = m_counts[size_t(root)];
    std::vector<int> visits;
    std::vector<int> stack {root};
    while (!stack.empty()) {
        const int next = stack.back();
        stack.pop_back();
        visits.push_back(next);
        if (select)
            choose(next);
        else
            unchoose(next);
        const std::vector<int> &kids = m_children[size_t(next)];
        stack.insert(stack.end(), kids.begin(), kids.end());
        if (turnIsOver() && !co_await giveWay(keepGoing))
            co_return false;
    }
    for (auto it = visits.crbegin(); it != visits.crend(); ++it) {
        qint64 count = m_chosenAt[size_t(*it)] >= 0 ? 1 : 0;
        for (const int child : m_children[size_t(*it)])
            count += m_counts[size_t(child)];
        m_counts[size_t(*it)] = count;
    }
    const qint64 change = m_counts[size_t(root)] - before;
    for (int parent = m_parent[size_t(root)]; parent >= 0; parent = m_parent[size_t(parent)])
        m_counts[size_t(parent)] += change;
    co_return true;
}

void MultiPropertySelection::clear()
{
    std::ranges::fill(m_chosenAt, -1);
    std::ranges::fill(m_counts, 0);
    m_selectedTotal = 0;
}

QCoro::Task<bool> MultiPropertySelection::toggleAll(KeepGoing keepGoing)
{
    startPass();
    const bool select = m_selectedTotal == 0;
    if (select)
        for (size_t node = 0; node < m_chosenAt.size(); ++node)
            choose(int(node));
    else
        clear();
    for (auto it = m_walk.crbegin(); it != m_walk.crend(); ++it) {
        qint64 count = select ? 1 : 0;
        if (select)
            for (const int child : m_children[size_t(*it)])
                count += m_counts[size_t(child)];
        m_counts[size_t(*it)] = count;
        if (turnIsOver() && !co_await giveWay(keepGoing))
            co_return false;
    }
    co_return true;
}

} // namespace properties
