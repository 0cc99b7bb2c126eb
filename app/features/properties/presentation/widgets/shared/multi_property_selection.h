#pragma once

#include "features/properties/domain/entities/property.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace properties {

// The tree behind the multi-property picker: built from a flat list (missing parents make roots,
// parent cycles are broken), whole subtrees selected at once, and the selected count of every
// subtree kept. The nodes are numbered in load order (0 up to size(), -1 for none) and everything
// about them is kept in plain arrays by that number; an id is looked up once. A long pass gives
// way to the event loop once it has run for its turn (looked at every 512 steps), so no frame
// waits on it, and stops when `keepGoing` then says the picker closed or its scope changed.
class MultiPropertySelection {
public:
    using KeepGoing = std::function<bool()>;

    // Builds the tree; with no initial selection every candidate starts selected. False when stopped.
    QCoro::Task<bool> prepare(std::vector<Property> candidates, std::optional<QSet<QString>> initialSelection,
        KeepGoing keepGoing = {});
    // Selects or clears the node and everything below it; its ancestors' counts follow.
    QCoro::Task<bool> toggle(int node, KeepGoing keepGoing = {});
    // The whole subtree: cleared when all of it is chosen, else all of it chosen.
    QCoro::Task<bool> toggleWhole(int node, KeepGoing keepGoing = {});
    QCoro::Task<bool> toggleAll(KeepGoing keepGoing = {});
    // Nothing chosen, at once.
    void clear();
    // The nodes, in load order, whose path holds the text (trimmed), both lower-cased: a node's path
    // is its ancestors' names and its own, root first, joined by blanks. The paths are made at the
    // first search and kept. None when stopped.
    QCoro::Task<std::optional<std::vector<int>>> search(QString text, KeepGoing keepGoing = {});

    bool hasSelection() const { return m_selectedTotal > 0; }
    qsizetype selectedTotal() const { return qsizetype(m_selectedTotal); }
    qsizetype size() const { return qsizetype(m_ids.size()); }

    // -1 for an unknown id, and for every id until the tree is built.
    int nodeOf(const QString &id) const { return m_ready ? m_index.value(id, -1) : -1; }
    const QString &idOf(int node) const { return m_ids[size_t(node)]; }
    const QString &nameOf(int node) const { return m_names[size_t(node)]; }
    // The stored type ("site", "building", …), empty when none.
    const QString &typeOf(int node) const { return m_types[size_t(node)]; }
    // -1 for a root.
    int parentNode(int node) const { return m_parent[size_t(node)]; }
    const std::vector<int> &childNodes(int node) const { return m_children[size_t(node)]; }
    // Empty until the tree is built.
    const std::vector<int> &rootNodes() const { return m_ready ? m_roots : m_none; }
    // The node's place among its parent's children, or among the roots.
    int rowOf(int node) const { return m_row[size_t(node)]; }
    bool isSelected(int node) const { return node >= 0 && m_chosenAt[size_t(node)] >= 0; }
    // Selected nodes in the node's subtree, the node included.
    qint64 selectedCount(int node) const { return node < 0 ? 0 : m_counts[size_t(node)]; }
    // Nodes in the node's subtree, the node included.
    qint64 subtreeSize(int node) const { return node < 0 ? 0 : m_sizes[size_t(node)]; }
    // Everything in the node's subtree is chosen.
    bool isWhole(int node) const { return node >= 0 && m_counts[size_t(node)] == m_sizes[size_t(node)]; }

    // The same by id.
    QCoro::Task<bool> toggle(QString id, KeepGoing keepGoing = {});
    QCoro::Task<bool> toggleWhole(QString id, KeepGoing keepGoing = {});
    QList<QString> roots() const { return idsOf(rootNodes()); }
    QList<QString> children(const QString &id) const;
    std::optional<QString> parentOf(const QString &id) const;
    bool isSelected(const QString &id) const { return isSelected(nodeOf(id)); }
    qint64 selectedCount(const QString &id) const { return selectedCount(nodeOf(id)); }
    qint64 subtreeSize(const QString &id) const { return subtreeSize(nodeOf(id)); }
    bool isWhole(const QString &id) const { return isWhole(nodeOf(id)); }

    // The selection in the order it was made: the initial one in walk order, select-all in load
    // order, a toggled subtree in the order its cascade reached it; a node chosen again goes last.
    QStringList selectedIds() const;
    // The steps after which the passes gave way so far.
    qint64 yields() const { return m_yields; }
    // How long a pass runs before it gives way; zero gives way at every 512th step.
    void setTurn(std::chrono::nanoseconds turn) { m_turn = turn; }

private:
    QList<QString> idsOf(const std::vector<int> &nodes) const;
    static constexpr qint64 stepsBetweenLooks = 512;
    void startPass() { m_sinceTurn.start(); }
    // Counts one step; whether the pass has had its turn, looked at every 512 steps.
    bool stepEndsTurn() { return ++m_steps % stepsBetweenLooks == 0 && turnIsOver(); }
    bool turnIsOver() const
    {
        return m_turn.count() == 0 || std::chrono::nanoseconds(m_sinceTurn.nsecsElapsed()) >= m_turn;
    }
    // Gives way to the event loop; false when the picker should stop.
    QCoro::Task<bool> giveWay(const KeepGoing &keepGoing);
    // Runs `step` for 0 up to `count`, a step each, in plain runs up to the next 512th step of the
    // running count, giving way between runs once the pass has had its turn. False when stopped.
    template<class Step>
    QCoro::Task<bool> inRuns(size_t count, Step step, const KeepGoing &keepGoing);
    void choose(int node);
    void unchoose(int node);
    // Makes the search paths still missing, parents before children.
    QCoro::Task<bool> makePaths(const KeepGoing &keepGoing);

    QHash<QString, int> m_index; // id → node
    std::vector<QString> m_ids; // node → id, in load order
    std::vector<QString> m_names;
    std::vector<QString> m_types;
    std::vector<int> m_parent; // -1 for a root
    std::vector<std::vector<int>> m_children;
    std::vector<int> m_roots;
    std::vector<int> m_row;
    const std::vector<int> m_none;
    std::vector<int> m_walk; // nodes in walk order, each after its parent
    std::vector<qint64> m_chosenAt; // when chosen, -1 when not
    qint64 m_selectedTotal = 0;
    qint64 m_chosen = 0;
    std::vector<qint64> m_counts;
    std::vector<qint64> m_sizes;
    // Lower-cased paths by node, made along the walk up to `m_pathsMade`.
    std::vector<QString> m_paths;
    size_t m_pathsMade = 0;
    bool m_ready = false;
    qint64 m_steps = 0;
    qint64 m_yields = 0;
    std::chrono::nanoseconds m_turn = std::chrono::milliseconds(4);
    QElapsedTimer m_sinceTurn;
};

} // namespace properties
