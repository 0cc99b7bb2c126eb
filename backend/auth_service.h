#pragma once

#include "backend_context.h"
#include "google_sign_in.h"

namespace backend {

// /auth/v1: sign-up, password and refresh-token grants, sign-out and the current user.
class AuthService {
public:
    explicit AuthService(BackendContext &context) : m_context(context), m_google(context) { }

    HttpResponse handle(const HttpRequest &request, const QString &subPath);

    // For tests and seeding: an account made without a request.
    AuthUser createUser(const QString &email, const QString &password, const Json &metadata = Json::object());

private:
    HttpResponse signUp(const HttpRequest &request);
    // A guest: an account without e-mail or password, signed in at once.
    HttpResponse anonymousSignUp(const Json &body);
    // POST /verify {type: "email_change", email, token}: a guest's mailed code; the account takes the
    // address and stops being a guest, and the session gets new tokens.
    HttpResponse verify(const HttpRequest &request);
    HttpResponse token(const HttpRequest &request);
    HttpResponse logout(const HttpRequest &request);
    HttpResponse currentUser(const HttpRequest &request);
    HttpResponse updateUser(const HttpRequest &request);
    // A new session answer: a new refresh token (given by the use of `parentToken`, if any).
    Json session(const AuthUser &user, const QString &sessionId, const QString &parentToken = {});
    // The answer of a session whose current refresh token is `refresh`.
    Json sessionAnswer(const AuthUser &user, const QString &sessionId, const QString &refresh);
    // The user object with the Google identity, when one is linked.
    Json userObject(const AuthUser &user);
    Caller requireCaller(const HttpRequest &request);

    BackendContext &m_context;
    GoogleSignIn m_google;
};

Json userJson(const AuthUser &user);

} // namespace backend
