#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace store {
class VadarRepository;
}

namespace properties {

// The granted ids with their ancestors and descendants, over rows (with propertyId and parentId)
// indexed once by id and by parent. A grant whose id has no row still counts, and its children are
// found through their parentId.
template<class Row>
QSet<QString> visibleWorkspaceIds(const QStringList &granted, const std::vector<Row> &rows)
{
    QHash<QString, const Row *> byId;
    QHash<QString, QList<const Row *>> children;
    for (const Row &row : rows) {
        if (row.propertyId)
            byId.insert(*row.propertyId, &row);
        if (row.parentId && !row.parentId->isEmpty())
            children[*row.parentId].append(&row);
    }
    QSet<QString> result;
    QSet<QString> expanded;
    for (const QString &grant : granted) {
        result.insert(grant);
        // Upwards; a cycle of parent links ends at an id already walked.
        QSet<QString> walkedUp {grant};
        const Row *at = byId.value(grant, nullptr);
        while (at && at->parentId && !at->parentId->isEmpty() && !walkedUp.contains(*at->parentId)) {
            const QString parent = *at->parentId;
            walkedUp.insert(parent);
            at = byId.value(parent, nullptr);
            if (!at)
                break;
            result.insert(parent);
        }
        // findDescendants: depth-first below the grant.
        std::function<void(const QString &)> findDescendants = [&](const QString &id) {
            if (expanded.contains(id))
                return;
            expanded.insert(id);
            for (const Row *child : children.value(id)) {
                if (!child->propertyId)
                    continue;
                result.insert(*child->propertyId);
                findDescendants(*child->propertyId);
            }
        };
        findDescendants(grant);
    }
    return result;
}

// The property ids a team member may see in the workspace from the local store: the member's
// grants with their ancestors and descendants among the owner's rows. Empty without a grant or
// without an owner. Store errors are raised.
QSet<QString> resolveAccessiblePropertyIds(
    store::VadarRepository &store, const QString &workspaceOwnerId, const QString &userId);

} // namespace properties
