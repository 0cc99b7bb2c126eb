/*
 * Holds the current account and its data scope, and tells listeners when they change. Updates
 * store the new values, raise the revision if the scope changed, and only then emit, so a listener
 * sees the finished state.
 */
#include "core/session/user_session.h"

#include <algorithm>

namespace core {

namespace {

// Makes lists comparable whatever their order: b, a, b gives a, b.
QStringList normalisedIds(const QStringList &ids)
{
    QStringList result;
    for (const QString &id : ids) {
        if (!id.isEmpty() && !result.contains(id))
            result.append(id);
    }
    std::sort(result.begin(), result.end());
    return result;
}

QString roleName(const User &user)
{
    return user.role ? enumName(*user.role) : QString();
}

} // namespace

UserSession::UserSession(QObject *parent) : QObject(parent) { }

bool UserSession::isLoggedIn() const
{
    return m_user && !m_user->userId.isEmpty();
}

bool UserSession::isPermanentAccount() const
{
    return isLoggedIn() && !m_isGuest;
}

std::optional<QString> UserSession::workspaceOwnerId() const
{
    if (!m_user)
        return std::nullopt;
    if (m_user->role == UserRole::landlord)
        return m_user->userId;
    // A user without a role also lands here and is treated like a team member.
    const QString inviter = m_user->createdBy.value_or(QString()).trimmed();
    if (inviter.isEmpty())
        return std::nullopt;
    return inviter;
}

QString UserSession::identitySignature(const User *user)
{
    if (!user)
        return QStringLiteral("signed-out");
    return QStringList {user->userId, user->createdBy.value_or(QString()), roleName(*user)}.join(u'|');
}

QString UserSession::scopeSignature() const
{
    if (!m_user)
        return QStringLiteral("signed-out|") + QString::number(m_revision);
    const QStringList grants = normalisedIds(m_accessiblePropertyIds.value_or(QStringList()));
    // The revision at the end makes a change away and back still visible. A manager m1 invited by
    // l1 could give m1|l1|manager|false|p1,p2|3.
    return QStringList {m_user->userId, workspaceOwnerId().value_or(QString()), roleName(*m_user),
        m_isGuest ? QStringLiteral("true") : QStringLiteral("false"), grants.join(u','),
        QString::number(m_revision)}
        .join(u'|');
}

void UserSession::updateUser(std::optional<User> user)
{
    // Must be taken before the user is replaced. A new name or phone leaves the identity equal, so
    // grants, guest flag and revision stay.
    const QString before = identitySignature(m_user.get());
    m_user = user ? std::make_shared<const User>(std::move(*user)) : nullptr;
    if (identitySignature(m_user.get()) != before) {
        m_accessiblePropertyIds.reset();
        m_isGuest = false;
        ++m_revision;
    }
    emit changed();
}

void UserSession::updatePropertyAccess(const QStringList &ids)
{
    const QStringList next = normalisedIds(ids);
    // No grants yet and an empty list count as equal, so that update stays silent.
    if (next == normalisedIds(m_accessiblePropertyIds.value_or(QStringList())))
        return;
    m_accessiblePropertyIds = next;
    ++m_revision;
    emit changed();
}

void UserSession::updateGuestMode(bool isGuest)
{
    if (isGuest == m_isGuest)
        return;
    m_isGuest = isGuest;
    ++m_revision;
    emit changed();
}

QString UserSession::currentUserId() const
{
    return m_user ? m_user->userId : QString();
}

} // namespace core
