#pragma once

#include "store/auth_session.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

namespace core {
class Clock;
}

namespace store {

class BackendClient;

// OAuth sign-in with PKCE (S256) on the backend client's auth service. Each URL made starts a new
// attempt: a fresh code verifier, held in memory only, replaces the previous one; the exchange
// spends it. The query items go into the authorisation URL as given (for example prompt=select_account).
class BackendOAuthFlow {
public:
    BackendOAuthFlow(BackendClient &client, core::Clock &clock);

    // "<base>/auth/v1/authorize?provider=…&redirect_to=…&…&code_challenge=…&code_challenge_method=s256"
    QCoro::Task<QUrl> getOAuthSignInUrl(
        QString provider, QString redirectTo, QList<QPair<QString, QString>> queryItems = {});
    // The same for linking the provider's identity to the signed-in user; asks the backend.
    QCoro::Task<QUrl> getLinkIdentityUrl(
        QString provider, QString redirectTo, QList<QPair<QString, QString>> queryItems = {});
    // POST /auth/v1/token?grant_type=pkce with the code and the held verifier; the session becomes the
    // client's current one. Without a verifier (no attempt, or one already exchanged) it fails at once.
    QCoro::Task<AuthResponse> exchangeCodeForSession(QString authCode);

private:
    QString pkceQuery(
        const QString &provider, const QString &redirectTo, const QList<QPair<QString, QString>> &queryItems);

    BackendClient &m_client;
    core::Clock &m_clock;
    QString m_codeVerifier;
};

} // namespace store
