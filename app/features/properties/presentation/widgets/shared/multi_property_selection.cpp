/*
 * Turns a flat property list into numbered trees and keeps each node's chosen mark and the counts
 * of its subtree. prepare has to finish first: it indexes ids, links parents, walks the trees and
 * sums the counts, and until then toggle and search return without doing anything. The walk it
 * leaves has each parent before its children, so reading it backwards adds counts up and reading
 * it forwards builds search paths. The long passes share one step counter and one turn clock, and
 * may suspend in giveWay, where other event-loop work can run.
 */
#include "features/properties/presentation/widgets/shared/multi_property_selection.h"

#include <QCoroTimer>
#include <QTimer>

#include <algorithm>

namespace properties {

namespace {

// A run of steps outside the coroutine's frame, so its loop is a plain one.
template<class Step>
void runSteps(Step &step, size_t from, size_t to)
{
    for (size_t at = from; at < to; ++at)
        step(at);
}

// The text without blanks at its ends; most have none, and keep their own.
QString trimmed(QString text)
{
    // The empty test comes first, as empty text has no first or last character to look at.
    if (!text.isEmpty() && (text.at(0).isSpace() || text.at(text.size() - 1).isSpace()))
        return std::move(text).trimmed();
    return text;
}

} // namespace

// Awaiting a zero single-shot timer suspends the pass until the event loop fires it. The turn
// clock restarts on resuming, so time spent elsewhere isn't charged to the pass. Without a
// keepGoing the pass goes on.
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

QList<QString> MultiPropertySelection::idsOf(const std::vector<int> &nodes) const
{
    QList<QString> ids;
    ids.reserve(qsizetype(nodes.size()));
    for (const int node : nodes)
        ids.append(m_ids[size_t(node)]);
    return ids;
}

QList<QString> MultiPropertySelection::children(const QString &id) const
{
    const int node = nodeOf(id);
    return node < 0 ? QList<QString>() : idsOf(m_children[size_t(node)]);
}

std::optional<QString> MultiPropertySelection::parentOf(const QString &id) const
{
    const int node = nodeOf(id);
    // An unknown id and a root both give no parent.
    if (node < 0 || m_parent[size_t(node)] < 0)
        return std::nullopt;
    return m_ids[size_t(m_parent[size_t(node)])];
}

// Choosing a chosen node changes nothing, so it keeps its earlier place in the order and is
// counted once. Only the mark and the total change here; the caller brings m_counts up to date.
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

// The marks come from a counter that only rises, so they are distinct and sorting the pairs by
// mark alone settles the order.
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
        out << m_ids[size_t(node)];
    return out;
}

// Each run ends at the next multiple of 512 of the shared counter. With m_steps at 500 and a count
// of 1000, the runs are 12, 512 and 476 steps long, and the clock may be read after the first two.
template<class Step>
QCoro::Task<bool> MultiPropertySelection::inRuns(size_t count, Step step, const KeepGoing &keepGoing)
{
    size_t at = 0;
    while (at < count) {
        const size_t end = std::min(count, at + size_t(stepsBetweenLooks - m_steps % stepsBetweenLooks));
        m_steps += qint64(end - at);
        runSteps(step, at, end);
        at = end;
        if (m_steps % stepsBetweenLooks == 0 && turnIsOver() && !co_await giveWay(keepGoing))
            co_return false;
    }
    co_return true;
}

// Each pass goes through inRuns and returns false as soon as it is stopped, which leaves m_ready
// unset. The steps capture this coroutine's locals by reference, so each pass has to be awaited to
// its end before those locals change.
QCoro::Task<bool> MultiPropertySelection::prepare(
    std::vector<Property> candidates, std::optional<QSet<QString>> initialSelection, KeepGoing keepGoing)
{
    if (keepGoing && !keepGoing())
        co_return false;
    startPass();
    // A later candidate of the same id replaces the earlier one's name, type and parent, in the
    // earlier one's place. The columns are cut to the nodes made once all are read.
    std::vector<QString> parentTexts;
    for (std::vector<QString> *column : {&m_ids, &m_names, &m_types, &parentTexts})
        column->resize(candidates.size());
    m_index.reserve(qsizetype(candidates.size()));
    size_t made = 0;
    const auto index = [&](size_t i) {
        Property &p = candidates[i];
        // Candidates without an id are dropped. The index therefore never holds an empty id, which
        // the linking pass relies on.
        if (!p.propertyId || p.propertyId->isEmpty())
            return;
        // Looking up with [] inserts a missing id, so a grown index tells a new node from a
        // repeated one.
        const qsizetype known = m_index.size();
        int &node = m_index[*p.propertyId];
        if (m_index.size() > known) {
            node = int(made++);
            m_ids[size_t(node)] = std::move(*p.propertyId);
        }
        m_names[size_t(node)] = std::move(p.propertyName);
        m_types[size_t(node)] = p.propertyType ? std::move(*p.propertyType) : QString();
        parentTexts[size_t(node)] = p.parentId ? trimmed(std::move(*p.parentId)) : QString();
    };
    QCoro::Task<bool> indexing = inRuns(candidates.size(), index, keepGoing);
    if (!co_await std::move(indexing))
        co_return false;
    // Ids a, b, a make two nodes, so the columns shrink from 3 to 2.
    for (std::vector<QString> *column : {&m_ids, &m_names, &m_types, &parentTexts})
        column->resize(made);
    candidates.clear();
    const size_t n = m_ids.size();
    std::vector<int> parentNodes(n, -1);
    std::vector<std::vector<int>> provisional(n);
    const auto link = [&](size_t node) {
        // An empty or unknown parent text isn't in the index and gives -1, a root.
        const int parent = m_index.value(parentTexts[node], -1);
        parentNodes[node] = parent;
        // A node naming itself as parent is not linked below itself; it keeps a parent number of 0
        // or more and is picked up with the cycles.
        if (parent >= 0 && size_t(parent) != node)
            provisional[size_t(parent)].push_back(int(node));
    };
    QCoro::Task<bool> linking = inRuns(n, link, keepGoing);
    if (!co_await std::move(linking))
        co_return false;
    parentTexts.clear();
    std::vector<int> walkOrder;
    walkOrder.reserve(2 * n);
    for (size_t node = 0; node < n; ++node)
        if (parentNodes[node] < 0)
            walkOrder.push_back(int(node));
    // Every node is listed again after the true roots. If a and b name each other as parent,
    // neither is a root, so a is reached here first, becomes a root, and b goes below it.
    for (size_t node = 0; node < n; ++node) // members of parent cycles
        walkOrder.push_back(int(node));
    m_parent.assign(n, -1);
    m_children.assign(n, {});
    m_row.assign(n, 0);
    m_chosenAt.assign(n, -1);
    m_walk.reserve(n);
    std::vector<char> visited(n, 0);
    // Each step visits the next node: the top of the stack, or the next root of the walk order
    // once the stack is spent; a node taken before is passed over.
    size_t start = 0;
    std::vector<std::pair<int, int>> stack;
    // Each call takes exactly one unvisited node and there are n calls, so while the stack is
    // empty an unvisited entry still lies ahead of start.
    const auto visit = [&](size_t) {
        for (;;) {
            if (stack.empty()) {
                while (visited[size_t(walkOrder[start])])
                    ++start;
                const int root = walkOrder[start++];
                m_row[size_t(root)] = int(m_roots.size());
                m_roots.push_back(root);
                stack.emplace_back(root, -1);
            }
            const auto [node, parent] = stack.back();
            stack.pop_back();
            // Happens when a cycle leads back to the node that was made its root; skipping it here
            // cuts the cycle.
            if (visited[size_t(node)])
                continue;
            visited[size_t(node)] = 1;
            m_walk.push_back(node);
            if (parent >= 0) {
                m_parent[size_t(node)] = parent;
                m_row[size_t(node)] = int(m_children[size_t(parent)].size());
                m_children[size_t(parent)].push_back(node);
            }
            // The initial selection in walk order.
            if (!initialSelection || initialSelection->contains(m_ids[size_t(node)]))
                choose(node);
            const std::vector<int> &kids = provisional[size_t(node)];
            // Pushed in reverse, so that the children come off the stack in load order.
            for (auto it = kids.crbegin(); it != kids.crend(); ++it)
                stack.emplace_back(*it, node);
            return;
        }
    };
    QCoro::Task<bool> walking = inRuns(n, visit, keepGoing);
    if (!co_await std::move(walking))
        co_return false;
    m_counts.assign(n, 0);
    m_sizes.assign(n, 0);
    // Children before their parents.
    const auto count = [&](size_t i) {
        // Going backwards through the walk, the children's sums are final before their parent adds
        // them.
        const int node = m_walk[n - 1 - i];
        qint64 chosen = m_chosenAt[size_t(node)] >= 0 ? 1 : 0;
        qint64 size = 1;
        for (const int child : m_children[size_t(node)]) {
            chosen += m_counts[size_t(child)];
            size += m_sizes[size_t(child)];
        }
        m_counts[size_t(node)] = chosen;
        m_sizes[size_t(node)] = size;
    };
    QCoro::Task<bool> counting = inRuns(n, count, keepGoing);
    if (!co_await std::move(counting))
        co_return false;
    // Set last, since nodeOf, rootNodes, toggle and search take it to mean that all the arrays are
    // filled.
    m_ready = true;
    co_return true;
}

QCoro::Task<bool> MultiPropertySelection::toggleWhole(QString id, KeepGoing keepGoing)
{
    QCoro::Task<bool> toggling = toggleWhole(nodeOf(id), std::move(keepGoing));
    co_return co_await std::move(toggling);
}

// With 2 of 3 nodes chosen, the root among them, the first toggle clears to 0 and the second
// chooses all 3. If the root is unchosen, one toggle chooses the rest; if all are chosen, one
// clears them. A node of -1 falls through to toggle, which ignores it.
QCoro::Task<bool> MultiPropertySelection::toggleWhole(int node, KeepGoing keepGoing)
{
    // A property chosen with something unchosen below it is cleared first, then chosen whole.
    if (!isWhole(node) && isSelected(node)) {
        QCoro::Task<bool> clearing = toggle(node, keepGoing);
        if (!co_await std::move(clearing))
            co_return false;
    }
    QCoro::Task<bool> toggling = toggle(node, std::move(keepGoing));
    co_return co_await std::move(toggling);
}

QCoro::Task<bool> MultiPropertySelection::toggle(QString id, KeepGoing keepGoing)
{
    QCoro::Task<bool> toggling = toggle(nodeOf(id), std::move(keepGoing));
    co_return co_await std::move(toggling);
}

// The root's own mark decides the direction for the whole subtree, whatever its descendants hold.
// An unknown node or an unbuilt tree counts as done, not as stopped.
QCoro::Task<bool> MultiPropertySelection::toggle(int root, KeepGoing keepGoing)
{
    if (root < 0 || !m_ready)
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
        // Children are pushed in load order and taken from the end, so a root 0 with children 1
        // and 2 is visited as 0, 2, 1. selectedIds shows this order.
        stack.insert(stack.end(), kids.begin(), kids.end());
        if (stepEndsTurn() && !co_await giveWay(keepGoing))
            co_return false;
    }
    // A node is visited before its descendants, so the reverse order has the child counts ready.
    for (auto it = visits.crbegin(); it != visits.crend(); ++it) {
        qint64 count = m_chosenAt[size_t(*it)] >= 0 ? 1 : 0;
        for (const int child : m_children[size_t(*it)])
            count += m_counts[size_t(child)];
        m_counts[size_t(*it)] = count;
    }
    // Ancestors need only the difference: a root going from 1 to 3 chosen adds 2 to each node
    // above it, without summing their other children again.
    const qint64 change = m_counts[size_t(root)] - before;
    for (int parent = m_parent[size_t(root)]; parent >= 0; parent = m_parent[size_t(parent)])
        m_counts[size_t(parent)] += change;
    co_return true;
}

// The m_chosen counter is left as it is, so later marks still rise.
void MultiPropertySelection::clear()
{
    std::ranges::fill(m_chosenAt, -1);
    std::ranges::fill(m_counts, 0);
    m_selectedTotal = 0;
}

// Chooses everything only when nothing is chosen; a partial selection is cleared instead.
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
        if (stepEndsTurn() && !co_await giveWay(keepGoing))
            co_return false;
    }
    co_return true;
}

// m_pathsMade is the next place in the walk, kept between calls. A search that was stopped is
// therefore picked up where it left off, and once all paths are made there are no steps left to
// run.
QCoro::Task<bool> MultiPropertySelection::makePaths(const KeepGoing &keepGoing)
{
    m_paths.resize(m_ids.size());
    // Along the walk each parent's path is made before its children's.
    const auto make = [this](size_t) {
        // The step number is ignored, as it restarts at 0 with each call while m_pathsMade does
        // not.
        const int node = m_walk[m_pathsMade++];
        const int parent = m_parent[size_t(node)];
        QString own = m_names[size_t(node)].toLower();
        m_paths[size_t(node)]
            = parent < 0 ? std::move(own) : m_paths[size_t(parent)] + QLatin1Char(' ') + own;
    };
    QCoro::Task<bool> making = inRuns(m_walk.size() - m_pathsMade, make, keepGoing);
    co_return co_await std::move(making);
}

QCoro::Task<std::optional<std::vector<int>>> MultiPropertySelection::search(QString text, KeepGoing keepGoing)
{
    if (!m_ready)
        co_return std::vector<int>();
    startPass();
    QCoro::Task<bool> paths = makePaths(keepGoing);
    if (!co_await std::move(paths))
        co_return std::nullopt;
    // Blank text becomes empty, which every path contains, so all nodes match. As a path includes
    // the ancestors' names, a match on a parent's name also brings in everything below it.
    const QString wanted = text.trimmed().toLower();
    std::vector<int> matches;
    const auto match = [&](size_t node) {
        if (m_paths[node].contains(wanted))
            matches.push_back(int(node));
    };
    QCoro::Task<bool> scanning = inRuns(m_paths.size(), match, keepGoing);
    if (!co_await std::move(scanning))
        co_return std::nullopt;
    // No value means stopped, while an empty list means that nothing matched.
    co_return matches;
}

} // namespace properties
