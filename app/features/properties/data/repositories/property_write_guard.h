#pragma once

#include "core/session/user.h"
#include "core/session/user_session.h"
#include "store/models/property.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace store {
class VadarRepository;
}

namespace properties {

// Who may write what: the workspace owner of the session, a creator's data owner, and a team
// member's edit right (a grant on the property or one of its ancestors). Refusals are state errors
// that say why.
class PropertyWriteGuard {
public:
    static constexpr int maxHierarchyDepth = 64;

    PropertyWriteGuard(core::UserSession &session, store::VadarRepository &store);

    static QString notInWorkspaceMessage()
    {
        return QStringLiteral("Property is not in the active workspace.");
    }
    static QString accessUnavailableMessage() { return QStringLiteral("Property access is unavailable."); }

    // The session's workspace owner, trimmed; "User not authenticated." when none.
    QString workspaceOwnerOrThrow() const;
    bool isLandlord() const;
    // Empty when nobody is signed in.
    QString currentUserId() const;

    // The landlord's own id, a team member's inviter. The creator must be the signed-in user of
    // that workspace.
    QString dataOwnerFor(const core::User &creator) const;

    // Nothing for a landlord; a team member needs a grant on the property or on an ancestor.
    void requireEditRight(const QString &ownerId, const QString &propertyId) const;
    bool hasGrantOnOrAbove(const QString &ownerId, const QString &propertyId, const QString &userId) const;

    // The owner's row of the property, if stored.
    std::optional<store::Property> ownedProperty(const QString &ownerId, const QString &propertyId) const;
    // The parent of a new property must be the owner's and, for a team member, editable.
    void requireUsableParent(const QString &ownerId, const QString &parentId) const;

    // The id followed by every stored descendant of the owner (any depth), without repeats.
    QStringList subtreeIds(const QString &ownerId, const QString &propertyId) const;
    // The owner's properties a team member may see: the granted ones and everything below them.
    QSet<QString> accessibleIds(const QString &ownerId, const QString &userId) const;

private:
    core::UserSession &m_session;
    store::VadarRepository &m_store;
};

} // namespace properties
