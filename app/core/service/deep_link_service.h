#pragma once

#include "core/app_link.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace core {

class Clock;

// Where the links that open the application come from: the link it was started with and those
// that a second start hands over while it runs (SingleInstanceChannel).
class DeepLinkSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    // The link the application was started with; none when it was started normally.
    virtual std::optional<QUrl> initialLink() const = 0;

signals:
    void linkReceived(const QUrl &link);
};

// What the link handling needs of the session, the sign-in and the router.
struct DeepLinkActions {
    std::function<bool()> isSignedIn;
    // Hands the mobile sign-in callback to the authentication controller.
    std::function<void(const QUrl &)> googleCallbackReceived;
    // Signs the current user out (not blocked, not forced, no reason).
    std::function<void()> logout;
    // Makes a backend session from the refresh token; throws when it is refused.
    std::function<QCoro::Task<>(QString refreshToken)> setSessionFromRefreshToken;
    // Asks the signed-in user whether to leave their account for the invitation; false keeps it.
    std::function<QCoro::Task<bool>()> confirmAccountSwitch;
    std::function<void(const QString &route, const QVariant &extra)> navigate;
};

// Acts on the Google sign-in callback of the mobile flow and on team-invitation links.
class DeepLinkService final : public QObject {
    Q_OBJECT

public:
    static constexpr const char *scheme = appLinkScheme;
    static constexpr std::chrono::milliseconds logoutSettleDelay {500};

    DeepLinkService(DeepLinkSource &source, DeepLinkActions actions, Clock &clock, QObject *parent = nullptr);

    // Subscribes to arriving links, then handles the starting link; not awaited by the caller.
    void init();
    void dispose();

    // Handles one link; completes when its handling has finished.
    QCoro::Task<> handleLink(QUrl link);

    // key=value pairs joined by "&", percent-decoded ("+" stays "+"); a later key replaces an
    // earlier one; pieces without exactly one "=" are skipped.
    static QHash<QString, QString> parseFragment(const QString &fragment);
    // The scheme "com.tavenor.app", the host "auth" and a path below "/google/".
    static bool isMobileCallback(const QUrl &link);

private:
    QCoro::Task<> processInviteLink(QString fragment);

    QPointer<DeepLinkSource> m_source;
    DeepLinkActions m_actions;
    Clock &m_clock;
    QMetaObject::Connection m_subscription;
};

} // namespace core
