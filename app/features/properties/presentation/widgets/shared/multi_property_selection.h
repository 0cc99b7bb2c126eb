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
// subtree kept. The nodes are numbered in load order and kept in plain arrays; the ids are looked
// up once per call. A long pass gives way to the event loop once it has run for its turn (looked at
// every 512 steps), so no frame waits on it, and stops when `keepGoing` then says the picker closed
// or its scope changed.
class MultiPropertySelection {
public:
    using KeepGoing = std::function<bool()>;

    // Builds the tree; with no initial selection every candidate starts selected. False when stopped.
    QCoro::Task<bool> prepare(std::vector<Property> candidates, std::optional<QSet<QString>> initialSelection,
        KeepGoing keepGoing = {});
    // Selects or clears the node and everything below it; its ancestors' counts follow.
    QCoro::Task<bool> toggle(QString id, KeepGoing keepGoing = {});
    // The whole subtree: cleared when all of it is chosen, else all of it chosen.
    QCoro::Task<bool> toggleWhole(QString id, KeepGoing keepGoing = {});
    QCoro::Task<bool> toggleAll(KeepGoing keepGoing = {});
    // Nothing chosen, at once.
    void clear();
    bool hasSelection() const { return m_selectedTotal > 0; }
    qsizetype selectedTotal() const { return qsizetype(m_selectedTotal); }

    const QList<QString> &roots() const { return m_roots; }
    QList<QString> children(const QString &id) const;
    std::optional<QString> parentOf(const QString &id) const;
    bool isSelected(const QString &id) const;
    // Selected nodes in the node's subtree, the node included.
    qint64 selectedCount(const QString &id) const;
    // Nodes in the node's subtree, the node included.
    qint64 subtreeSize(const QString &id) const;
    // Everything in the node's subtree is chosen.
    bool isWhole(const QString &id) const;
    // The selection in the order it was made: the initial one in walk order, select-all in load
    // order, a toggled subtree in the order its cascade reached it; a node chosen again goes last.
    QStringList selectedIds() const;
    qsizetype size() const { return m_ids.size(); }
    // The steps after which the passes gave way so far.
    qint64 yields() const { return m_yields; }
    // How long a pass runs before it gives way; zero gives way at every 512th step.
    void setTurn(std::chrono::nanoseconds turn) { m_turn = turn; }

private:
    // No node is known until the tree is built: a pass that gives way leaves its arrays half made.
    int nodeOf(const QString &id) const { return m_ready ? m_index.value(id, -1) : -1; }
    void startPass() { m_sinceTurn.start(); }
    // Whether the pass has had its turn, looked at every 512 steps.
    bool turnIsOver()
    {
        return ++m_steps % 512 == 0
            && (m_turn.count() == 0 || std::chrono::nanoseconds(m_sinceTurn.nsecsElapsed()) >= m_turn);
    }
    // Gives way to the event loop; false when the picker should stop.
    QCoro::Task<bool> giveWay(const KeepGoing &keepGoing);
    void choose(int node);
    void unchoose(int node);

    QHash<QString, int> m_index; // id → node
    QStringList m_ids; // node → id, in load order
    std::vector<int> m_parent; // -1 for a root
    std::vector<std::vector<int>> m_children;
    // A node's child ids, made when first asked for.
    mutable std::vector<std::optional<QList<QString>>> m_childIds;
    QList<QString> m_roots;
    std::vector<int> m_walk; // nodes in walk order
    std::vector<qint64> m_chosenAt; // when chosen, -1 when not
    qint64 m_selectedTotal = 0;
    qint64 m_chosen = 0;
    std::vector<qint64> m_counts;
    std::vector<qint64> m_sizes;
    bool m_ready = false;
    qint64 m_steps = 0;
    qint64 m_yields = 0;
    std::chrono::nanoseconds m_turn = std::chrono::milliseconds(4);
    QElapsedTimer m_sinceTurn;
};

} // namespace properties
