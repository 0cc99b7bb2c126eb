/*
 * Receives links from a DeepLinkSource and routes them: a Google callback goes to its action, a
 * link with an invite fragment to processInviteLink, and others are dropped. The invite flow
 * checks the tokens, asks before leaving a signed-in account, sets the new session and then
 * navigates. Its effects go through the callbacks in m_actions, each tested before use because it
 * may be unset.
 */
#include "core/service/deep_link_service.h"

#include "core/app_exception.h"
#include "core/clock.h"

#include <QDebug>

namespace core {

DeepLinkService::DeepLinkService(
    DeepLinkSource &source, DeepLinkActions actions, Clock &clock, QObject *parent)
    : QObject(parent), m_source(&source), m_actions(std::move(actions)), m_clock(clock)
{
}

void DeepLinkService::init()
{
    if (!m_source)
        return;
    // Drops an earlier connection, so a repeated init() does not handle each link twice.
    dispose();
    m_subscription = connect(
        m_source, &DeepLinkSource::linkReceived, this, [this](const QUrl &link) { handleLink(link); });
    // The connection is already in place, so a link signalled while the initial one is being
    // handled is not missed.
    const std::optional<QUrl> first = m_source->initialLink();
    if (first && !first->isEmpty())
        handleLink(*first);
}

void DeepLinkService::dispose()
{
    // Stops new links only; one already being handled runs on.
    disconnect(m_subscription);
    m_subscription = {};
}

bool DeepLinkService::isMobileCallback(const QUrl &link)
{
    return isGoogleCallbackLink(link);
}

QCoro::Task<> DeepLinkService::handleLink(QUrl link)
{
    try {
        if (isMobileCallback(link)) {
            if (m_actions.googleCallbackReceived)
                m_actions.googleCallbackReceived(link);
            co_return;
        }
        // Kept encoded so that an escaped "&" or "=" inside a value cannot split it; parseFragment
        // decodes after splitting.
        const QString fragment = link.fragment(QUrl::FullyEncoded);
        if (!fragment.contains(u"type=invite"))
            co_return;
        co_await processInviteLink(fragment);
    } catch (const std::exception &error) {
        // Failures while handling a link never reach the caller.
        qWarning().noquote() << "Deep link handling failed:" << error.what();
    }
}

QCoro::Task<> DeepLinkService::processInviteLink(QString fragment)
{
    // The service may be destroyed during any wait below, so self is tested after each one before
    // a member is used.
    QPointer<DeepLinkService> self(this);
    const auto openLogin = [this] {
        if (m_actions.navigate)
            m_actions.navigate(QStringLiteral("/login"), {});
    };
    // The link is checked before anything changes, so a broken one never signs anybody out.
    const QHash<QString, QString> values = parseFragment(fragment);
    if (values.value(QStringLiteral("access_token")).isEmpty()) {
        qWarning().noquote() << "No access token found in invite link";
        openLogin();
        co_return;
    }
    const QString refreshToken = values.value(QStringLiteral("refresh_token"));
    if (refreshToken.isEmpty()) {
        qWarning().noquote() << "No refresh token found in invite link";
        openLogin();
        co_return;
    }
    try {
        if (m_actions.isSignedIn && m_actions.isSignedIn()) {
            // Another account is signed in: switch only when its user agrees.
            bool agreed = false;
            // Without a confirmation callback agreed stays false, and the signed-in account is
            // kept.
            if (m_actions.confirmAccountSwitch)
                agreed = co_await m_actions.confirmAccountSwitch();
            if (!self || !agreed)
                co_return;
            if (m_actions.logout)
                m_actions.logout();
            co_await m_clock.sleep(logoutSettleDelay);
            if (!self)
                co_return;
        }
        // Thrown rather than returned, so it ends like other failures: logged, then the login
        // page.
        if (!m_actions.setSessionFromRefreshToken)
            throw AppException(QStringLiteral("No session can be set from the invite link"));
        co_await m_actions.setSessionFromRefreshToken(refreshToken);
        if (!self)
            co_return;
        // The page gets the whole fragment, still encoded.
        if (m_actions.navigate)
            m_actions.navigate(QStringLiteral("/create-password"), fragment);
    } catch (const std::exception &error) {
        qWarning().noquote() << "Invite link failed:" << error.what();
        // openLogin uses this, so it may run only while the service exists.
        if (self)
            openLogin();
    }
}

QHash<QString, QString> DeepLinkService::parseFragment(const QString &fragment)
{
    QHash<QString, QString> values;
    for (const QString &piece : fragment.split(u'&')) {
        // Pieces need exactly one "=": "a" and "a=b=c" are skipped, and "a=" gives an empty value.
        // When a key is repeated, the last one wins.
        const QStringList parts = piece.split(u'=');
        if (parts.size() != 2)
            continue;
        values.insert(
            QUrl::fromPercentEncoding(parts[0].toUtf8()), QUrl::fromPercentEncoding(parts[1].toUtf8()));
    }
    return values;
}

} // namespace core
