#pragma once

#include "backend_context.h"

#include <map>

namespace backend {

struct AuthUser;

// The stand-in's Google sign-in: it plays Google and the hosted service's OAuth side in the PKCE
// authorisation-code flow (S256 only). The authorisation endpoint "signs in" the Google account at
// once and redirects to the loopback address it was given with a one-time code; the token exchange
// needs the code verifier whose challenge the authorisation carried.
class GoogleSignIn {
public:
    static constexpr qint64 codeLifetimeSeconds = 300;

    explicit GoogleSignIn(BackendContext &context);

    // GET /authorize: a 302 to redirect_to with `code` (and `state`, echoed).
    HttpResponse authorize(const HttpRequest &request);
    // GET /user/identities/authorize for the signed-in user: {"url"} of an authorisation that links
    // Google to that user.
    HttpResponse linkIdentityUrl(const HttpRequest &request, const Caller &caller);
    // POST /token?grant_type=pkce {auth_code, code_verifier}: the account the code stands for.
    AuthUser exchange(const Json &body);

    // The providers of the user's linked identities besides e-mail ("google").
    QStringList linkedProviders(const QString &userId);

private:
    struct Flow {
        QString challenge;
        QString email;
        QString linkUserId;
        qint64 expiresAt = 0;
    };
    struct LinkTicket {
        QString userId;
        qint64 expiresAt = 0;
    };

    void checkRedirect(const QString &redirectTo) const;
    QString checkedChallenge(const HttpRequest &request) const;
    std::optional<QString> identityUser(const QString &email);
    void addIdentity(const QString &email, const QString &userId);
    void dropExpired();

    BackendContext &m_context;
    // Keyed by the SHA-256 of the code or ticket, so a memory dump holds no usable code.
    std::map<QByteArray, Flow> m_flows;
    std::map<QByteArray, LinkTicket> m_tickets;
};

// `google_account_profile`: read (no parameters) {needs_profile, email, profile}; write
// {p_first_name, p_last_name, p_phone, p_country_code, p_accept_terms} fills the caller's `users` row.
void registerGoogleProcedures(HandlerRegistry &registry);

} // namespace backend
