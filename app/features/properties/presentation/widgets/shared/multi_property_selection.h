#pragma once

#include "features/properties/domain/entities/property.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace properties {

// The tree behind the multi-property picker: built from a flat list (missing parents make roots,
// parent cycles are broken), whole subtrees selected at once, and the selected count of every
// subtree kept. Long passes give way to the event loop every 512 steps and stop when `keepGoing`
// says the picker closed or its scope changed.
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
    bool hasSelection() const { return !m_selected.isEmpty(); }
    qsizetype selectedTotal() const { return m_selected.size(); }

    const QList<QString> &roots() const { return m_roots; }
    QList<QString> children(const QString &id) const { return m_children.value(id); }
    std::optional<QString> parentOf(const QString &id) const;
    bool isSelected(const QString &id) const { return m_selected.contains(id); }
    // Selected nodes in the node's subtree, the node included.
    qint64 selectedCount(const QString &id) const { return m_counts.value(id); }
    // Nodes in the node's subtree, the node included.
    qint64 subtreeSize(const QString &id) const { return m_sizes.value(id); }
    // Everything in the node's subtree is chosen.
    bool isWhole(const QString &id) const
    {
        return m_sizes.contains(id) && selectedCount(id) == subtreeSize(id);
    }
    // The selection in the order it was made: the initial one in walk order, select-all in load
    // order, a toggled subtree in the order its cascade reached it; a node chosen again goes last.
    QStringList selectedIds() const;
    qsizetype size() const { return m_order.size(); }
    // The steps after which the passes gave way so far.
    qint64 yields() const { return m_yields; }

private:
    QCoro::Task<bool> step(const KeepGoing &keepGoing);

    QHash<QString, Property> m_byId;
    QStringList m_order; // load order of the ids
    QHash<QString, QList<QString>> m_children;
    QHash<QString, QString> m_parentOf;
    QList<QString> m_roots;
    QStringList m_walk; // ids in walk order
    void choose(const QString &id);
    QHash<QString, qint64> m_selected; // id → when it was chosen
    qint64 m_chosen = 0;
    QHash<QString, qint64> m_counts;
    QHash<QString, qint64> m_sizes;
    qint64 m_steps = 0;
    qint64 m_yields = 0;
};

} // namespace properties
