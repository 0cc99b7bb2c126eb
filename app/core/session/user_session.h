#pragma once

#include "core/app_lifecycle_handler.h"
#include "core/session/user.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

namespace core {

// Who is signed in, whose workspace the data belongs to, whether it is a guest workspace and which
// properties a team member was granted. One per process; updated, never replaced. Listeners
// (changed()) run synchronously inside the updating call, after the new values are stored.
// UI thread only.
class UserSession final : public QObject, public SessionUserSource {
    Q_OBJECT

public:
    explicit UserSession(QObject *parent = nullptr);

    const std::shared_ptr<const User> &user() const { return m_user; }
    // Sorted, without empty entries or duplicates; none means empty.
    const std::optional<QStringList> &accessiblePropertyIds() const { return m_accessiblePropertyIds; }
    bool isGuest() const { return m_isGuest; }
    qint64 revision() const { return m_revision; }

    bool isLoggedIn() const;
    bool isPermanentAccount() const;
    // The landlord's own id, a team member's inviter (trimmed); none when signed out or unknown.
    std::optional<QString> workspaceOwnerId() const;
    // Changes whenever the data scope changes; callers compare it after every wait.
    QString scopeSignature() const;

    // Another identity (id, created-by, role) clears the grants and the guest flag and raises the
    // revision; listeners are told in every case.
    void updateUser(std::optional<User> user);
    void updatePropertyAccess(const QStringList &ids);
    void updateGuestMode(bool isGuest);

    // SessionUserSource
    QString currentUserId() const override;

signals:
    void changed();

private:
    static QString identitySignature(const User *user);

    std::shared_ptr<const User> m_user;
    std::optional<QStringList> m_accessiblePropertyIds;
    bool m_isGuest = false;
    qint64 m_revision = 0;
};

} // namespace core
