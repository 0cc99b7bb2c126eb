/*
 * Loads a user's grants and the workspace owner's property rows from the store, then lets
 * visibleWorkspaceIds work out the visible ids in memory.
 */
#include "features/properties/data/repositories/workspace_access.h"

#include "store/models/property.h"
#include "store/models/user_property_access.h"
#include "store/vadar_repository.h"

namespace properties {

QSet<QString> resolveAccessiblePropertyIds(
    store::VadarRepository &store, const QString &workspaceOwnerId, const QString &userId)
{
    QStringList granted;
    for (const store::UserPropertyAccess &row :
        store.get<store::UserPropertyAccess>(store::StoreQuery::where(QStringLiteral("userId"), userId))) {
        if (!row.propertyId.isEmpty() && !granted.contains(row.propertyId))
            granted.append(row.propertyId);
    }
    // Returns before the owner's rows are loaded, since without a grant or an owner nothing can be
    // visible.
    if (granted.isEmpty() || workspaceOwnerId.isEmpty())
        return {};
    const auto rows
        = store.get<store::Property>(store::StoreQuery::where(QStringLiteral("userId"), workspaceOwnerId));
    return visibleWorkspaceIds(granted, rows);
}

} // namespace properties
