/*
 * Answers who may write to which property by combining the session's user with rows of the local
 * store. The session supplies the workspace owner, the current user id and the role; the store
 * supplies the owner's property rows and the grants. Lookups are narrowed by owner id, so a row of
 * another owner counts as absent. Landlords pass the edit check without a query, while other users
 * need a grant found by walking up the parent links. Refusals are thrown as PropertyError states,
 * whereas the lookups return false, nothing or a set.
 */
#include "features/properties/data/repositories/property_write_guard.h"

#include "core/statement.h"
#include "features/properties/domain/property_error.h"
#include "store/vadar_repository.h"

namespace properties {

PropertyWriteGuard::PropertyWriteGuard(core::UserSession &session, store::VadarRepository &store)
    : m_session(session), m_store(store)
{
}

QString PropertyWriteGuard::workspaceOwnerOrThrow() const
{
    // A missing owner id and one made only of spaces both become empty here, so the next check
    // refuses them alike.
    const QString owner = m_session.workspaceOwnerId().value_or(QString()).trimmed();
    if (owner.isEmpty() || !m_session.isLoggedIn())
        throw PropertyError::state(QStringLiteral("User not authenticated."));
    return owner;
}

bool PropertyWriteGuard::isLandlord() const
{
    const auto &user = m_session.user();
    // A user without a role counts as a landlord; with no user the result is false.
    return user && user->role.value_or(core::UserRole::landlord) == core::UserRole::landlord;
}

QString PropertyWriteGuard::currentUserId() const
{
    const auto &user = m_session.user();
    return user ? user->userId : QString();
}

QString PropertyWriteGuard::dataOwnerFor(const core::User &creator) const
{
    // Uses the same default as isLandlord, so a creator without a role owns the data under their
    // own id.
    const bool landlord = creator.role.value_or(core::UserRole::landlord) == core::UserRole::landlord;
    const QString owner
        = landlord ? creator.userId.trimmed() : creator.createdBy.value_or(QString()).trimmed();
    if (owner.isEmpty()) {
        throw PropertyError::state(QStringLiteral(
            "This team account is not linked to a landlord's workspace, so it cannot create properties."));
    }
    // The creator is compared first, so a foreign creator is refused before the session's owner is
    // looked up. That lookup can itself throw when nobody is logged in.
    if (creator.userId != currentUserId() || owner != workspaceOwnerOrThrow())
        throw PropertyError::state(notInWorkspaceMessage());
    return owner;
}

bool PropertyWriteGuard::hasGrantOnOrAbove(
    const QString &ownerId, const QString &propertyId, const QString &userId) const
{
    if (userId.isEmpty() || propertyId.isEmpty())
        return false;
    // Up through the owner's rows from the property itself; a grant counts only on an owner's row.
    core::Statement query = m_store.database().prepare(QStringLiteral(
        "WITH RECURSIVE up(id, depth) AS ("
        " SELECT ?2, 0"
        " UNION"
        " SELECT p.parent_id, up.depth + 1 FROM Property p JOIN up ON p.property_id = up.id"
        " WHERE p.user_id = ?1 AND p.parent_id IS NOT NULL AND p.parent_id <> '' AND up.depth < ?4)"
        " SELECT 1 FROM up JOIN UserPropertyAccess a ON a.property_id = up.id AND a.user_id = ?3"
        " WHERE EXISTS (SELECT 1 FROM Property o WHERE o.property_id = up.id AND o.user_id = ?1) LIMIT 1"));
    // The values fill ?1 to ?4 in this order. The walk starts at depth 0 and climbs at most
    // maxHierarchyDepth links. Because depth is part of each row, UNION does not stop a cycle of
    // parents (A at 0, B at 1, A again at 2); the depth limit does.
    query.bindAll(ownerId, propertyId, userId, maxHierarchyDepth);
    return query.step();
}

void PropertyWriteGuard::requireEditRight(const QString &ownerId, const QString &propertyId) const
{
    if (isLandlord())
        return;
    if (!hasGrantOnOrAbove(ownerId, propertyId, currentUserId()))
        throw PropertyError::state(accessUnavailableMessage());
}

std::optional<store::Property> PropertyWriteGuard::ownedProperty(
    const QString &ownerId, const QString &propertyId) const
{
    const auto rows
        = m_store.get<store::Property>(store::StoreQuery::where(QStringLiteral("propertyId"), propertyId)
                                           .andEquals(QStringLiteral("userId"), ownerId)
                                           .limitedTo(1));
    if (rows.empty())
        return std::nullopt;
    return rows.front();
}

void PropertyWriteGuard::requireUsableParent(const QString &ownerId, const QString &parentId) const
{
    // Existence is checked before rights, so a landlord, whom requireEditRight lets through at
    // once, still cannot use a missing parent or one of another owner.
    if (!ownedProperty(ownerId, parentId))
        throw PropertyError::state(QStringLiteral("The selected parent no longer exists."));
    requireEditRight(ownerId, parentId);
}

QStringList PropertyWriteGuard::subtreeIds(const QString &ownerId, const QString &propertyId) const
{
    // The first SELECT also takes direct children by parent_id, so descendants are found even when
    // the property's own row is gone. Rows hold only the id, so UNION drops repeats and a cycle
    // ends without a depth limit.
    core::Statement query = m_store.database().prepare(QStringLiteral(
        "WITH RECURSIVE down(id) AS ("
        " SELECT property_id FROM Property WHERE user_id = ?1 AND (property_id = ?2 OR parent_id = ?2)"
        " UNION"
        " SELECT p.property_id FROM Property p JOIN down ON p.parent_id = down.id WHERE p.user_id = ?1)"
        " SELECT id FROM down"));
    query.bindAll(ownerId, propertyId);
    // The requested id goes in first, stored or not, and seen keeps the query from adding it
    // twice.
    QStringList ids {propertyId};
    QSet<QString> seen {propertyId};
    while (query.step()) {
        const QString id = query.columnText(0);
        if (!id.isEmpty() && !seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    return ids;
}

QSet<QString> PropertyWriteGuard::accessibleIds(const QString &ownerId, const QString &userId) const
{
    // Starts at each granted row of this owner and only goes down, so ancestors of a grant are not
    // included.
    core::Statement query = m_store.database().prepare(QStringLiteral(
        "WITH RECURSIVE down(id) AS ("
        " SELECT p.property_id FROM Property p JOIN UserPropertyAccess a ON a.property_id = p.property_id"
        " WHERE p.user_id = ?1 AND a.user_id = ?2"
        " UNION"
        " SELECT p.property_id FROM Property p JOIN down ON p.parent_id = down.id WHERE p.user_id = ?1)"
        " SELECT id FROM down"));
    query.bindAll(ownerId, userId);
    QSet<QString> ids;
    while (query.step())
        ids.insert(query.columnText(0));
    return ids;
}

} // namespace properties
