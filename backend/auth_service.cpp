/*
 * Serves the authentication endpoints: handle picks a method by path and HTTP verb, and the
 * methods work on the context's store. Sign-up with a session, every kind of sign-in and the
 * confirmation of a guest's address end in session, which stores a new refresh token and answers
 * with it, an access token and the user. Requests for an existing account pass requireCaller,
 * which wants a valid token and a session that still exists. A refresh token is replaced when it
 * is used, and the link from old to new token decides what a repeated use means. Failures are
 * thrown as authError.
 */
#include "auth_service.h"

#include "account_functions.h"
#include "account_rules.h"

#include "json_body.h"
#include "password_hash.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

namespace backend {

namespace {

// Takes 24 bytes from the system's random generator, which Base64 turns into 32 characters without
// padding. The buffer is filled as six 32-bit numbers, so its size must stay a multiple of 4;
// otherwise the last bytes would remain zero.
QString randomToken()
{
    QByteArray bytes(24, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Arrays and plain values are refused although they are valid JSON, so the code after this call
// can look up fields as in an object.
Json bodyObject(const HttpRequest &request)
{
    const auto body = parseJson(request.body);
    if (!body || !body->is_object())
        throw authError(400, "bad_json", "Could not parse request body as JSON");
    return *body;
}

// Empty for a missing field as well as for one that is not a string. Where the difference matters,
// callers also ask body.contains.
QString textField(const Json &body, const char *name)
{
    const auto found = body.find(name);
    return found != body.end() && found->is_string() ? fromStd(found->get<std::string>()) : QString();
}

// Checks the shape only; the length limit of 254 bytes is tested by the callers.
bool plausibleEmail(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return pattern.match(email).hasMatch();
}

} // namespace

// Built from the user record alone, without a look into the store. Sign-in methods linked later
// are added by userObject.
Json userJson(const AuthUser &user)
{
    // A guest has signed in through no provider, so both the provider list and the identities stay
    // empty arrays. They must be arrays even then, because userObject appends to them.
    const Json provider = user.isAnonymous ? Json::array() : Json::array({"email"});
    Json json = {{"id", toStd(user.id)}, {"aud", "authenticated"}, {"role", "authenticated"},
        {"email", toStd(user.email)}, {"email_confirmed_at", nullptr}, {"phone", ""},
        {"confirmed_at", nullptr},
        {"app_metadata",
            Json {{"provider", user.isAnonymous ? "anonymous" : "email"}, {"providers", provider}}},
        {"user_metadata", user.userMetadata}, {"identities", Json::array()},
        {"created_at", toStd(user.createdAt)}, {"updated_at", toStd(user.createdAt)},
        {"is_anonymous", user.isAnonymous}};
    if (!user.isAnonymous)
        json["identities"]
            = Json::array({Json {{"id", toStd(user.id)}, {"user_id", toStd(user.id)}, {"provider", "email"},
                {"identity_data", Json {{"email", toStd(user.email)}, {"sub", toStd(user.id)}}}}});
    // Both times stay null until the address is confirmed, which is how a client can tell an
    // unconfirmed account.
    if (!user.confirmedAt.isEmpty()) {
        json["email_confirmed_at"] = toStd(user.confirmedAt);
        json["confirmed_at"] = toStd(user.confirmedAt);
    }
    return json;
}

HttpResponse AuthService::handle(const HttpRequest &request, const QString &subPath)
{
    // Path and method must both fit. A known path with the wrong method, such as GET on signup,
    // falls through to the 404 at the end.
    if (subPath == u"signup" && request.method == u"POST")
        return signUp(request);
    if (subPath == u"token" && request.method == u"POST")
        return token(request);
    if (subPath == u"logout" && request.method == u"POST")
        return logout(request);
    if (subPath == u"user" && request.method == u"GET")
        return currentUser(request);
    if (subPath == u"user" && request.method == u"PUT")
        return updateUser(request);
    if (subPath == u"verify" && request.method == u"POST")
        return verify(request);
    if (subPath == u"authorize" && request.method == u"GET")
        return m_google.authorize(request);
    // Linking needs a signed-in caller, and requireCaller throws before the link is made. The
    // plain authorize above works without a session, since it starts a sign-in.
    if (subPath == u"user/identities/authorize" && request.method == u"GET")
        return m_google.linkIdentityUrl(request, requireCaller(request));
    throw authError(404, "not_found", "Not Found");
}

// Normalises the address and hashes the password, but tests neither of them, nor whether the
// address is free; signUp does that first. The users row is not written here either.
AuthUser AuthService::createUser(const QString &email, const QString &password, const Json &metadata)
{
    AuthUser user;
    user.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    user.email = email.trimmed().toLower();
    user.passwordHash = hashPassword(password, m_context.options().passwordIterations);
    user.userMetadata = metadata.is_object() ? metadata : Json::object();
    user.createdAt = nowText();
    // With automatic confirmation the account is ready at once. Otherwise the time stays empty,
    // signUp gives no session and the password grant refuses the account.
    if (m_context.options().autoConfirm)
        user.confirmedAt = user.createdAt;
    m_context.store().insertUser(user);
    return user;
}

Json AuthService::userObject(const AuthUser &user)
{
    Json json = userJson(user);
    const QStringList providers = m_google.linkedProviders(user.id);
    if (providers.isEmpty())
        return json;
    for (const QString &provider : providers) {
        // The identity's id joins the user's id and the provider, so user 42 linked to "google"
        // gets "42-google" and stays distinct from the e-mail identity, which uses the bare user
        // id.
        json["identities"].push_back(
            Json {{"id", toStd(user.id + u'-' + provider)}, {"user_id", toStd(user.id)},
                {"provider", toStd(provider)}, {"identity_data", Json {{"email", toStd(user.email)}}}});
        json["app_metadata"]["providers"].push_back(toStd(provider));
    }
    return json;
}

// A fresh sessionId starts a session and a known one continues it. parentToken is the refresh
// token being replaced; the store keeps it so that the successor can be found again.
Json AuthService::session(const AuthUser &user, const QString &sessionId, const QString &parentToken)
{
    const QString refresh = randomToken();
    m_context.store().addRefreshToken(refresh, user.id, sessionId, parentToken);
    return sessionAnswer(user, sessionId, refresh);
}

// Kept apart from session so that a repeated refresh can be answered with a refresh token that is
// already stored, without adding another. The access token is new in either case.
Json AuthService::sessionAnswer(const AuthUser &user, const QString &sessionId, const QString &refresh)
{
    const qint64 lifetime = m_context.options().accessTokenSeconds;
    // expires_in is a length of time and expires_at a moment: at second 1000 with a lifetime of
    // 3600 they are 3600 and 4600.
    return Json {{"access_token", m_context.issueAccessToken(user, sessionId).toStdString()},
        {"token_type", "bearer"}, {"expires_in", lifetime}, {"expires_at", m_context.nowSeconds() + lifetime},
        {"refresh_token", toStd(refresh)}, {"user", userObject(user)}};
}

HttpResponse AuthService::signUp(const HttpRequest &request)
{
    const Json body = bodyObject(request);
    const QString email = textField(body, "email").trimmed().toLower();
    const QString password = textField(body, "password");
    // A guest sign-up is recognised by both keys being absent. A body with an empty "email" is a
    // failed registration and gets the validation error below, not a guest account.
    if (email.isEmpty() && password.isEmpty() && !body.contains("email") && !body.contains("password"))
        return anonymousSignUp(body);
    if (email.isEmpty() && password.isEmpty())
        throw authError(400, "validation_failed", "Signup requires a valid password");
    if (!plausibleEmail(email) || email.toUtf8().size() > 254)
        throw authError(400, "validation_failed", "Unable to validate email address: invalid format");
    if (password.size() < 6)
        throw authError(422, "weak_password", "Password should be at least 6 characters.");
    // The password hash of the hosted service reads at most 72 bytes; a longer one is refused, not cut.
    if (password.toUtf8().size() > 72)
        throw authError(422, "weak_password", "Password cannot be longer than 72 characters.");
    if (m_context.store().userByEmail(email))
        throw authError(422, "user_already_exists", "User already registered");
    // The field may hold any JSON type; createUser replaces everything but an object with an empty
    // one.
    const auto metadata = body.find("data");
    const AuthUser user = createUser(email, password, metadata != body.end() ? *metadata : Json::object());
    createAccountRow(m_context, user);
    // Without confirmation the hosted service answers with the user alone and no session.
    if (user.confirmedAt.isEmpty())
        return HttpResponse::json(200, userJson(user));
    return HttpResponse::json(200, session(user, QUuid::createUuid().toString(QUuid::WithoutBraces)));
}

HttpResponse AuthService::anonymousSignUp(const Json &body)
{
    if (!m_context.options().anonymousSignIns)
        throw authError(422, "anonymous_provider_disabled", "Anonymous sign-ins are disabled");
    // A guest gets a session although it has no address and no confirmation time, unlike a
    // registered user in signUp. No users row is made for it.
    AuthUser user;
    user.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Nothing signs in with this hash: a guest has no password until it protects the account.
    user.passwordHash = hashPassword(randomToken(), m_context.options().passwordIterations);
    const auto metadata = body.find("data");
    user.userMetadata = metadata != body.end() && metadata->is_object() ? *metadata : Json::object();
    user.createdAt = nowText();
    user.isAnonymous = true;
    m_context.store().insertUser(user);
    return HttpResponse::json(200, session(user, QUuid::createUuid().toString(QUuid::WithoutBraces)));
}

HttpResponse AuthService::verify(const HttpRequest &request)
{
    // The code of a guest's new address; the guest's own session must present it.
    const Caller caller = requireCaller(request);
    const Json body = bodyObject(request);
    // Only the address of a guest is confirmed here; the codes for sign-up, invitations and
    // password resets are checked by verifyEmailOtp.
    if (textField(body, "type") != u"email_change")
        throw authError(400, "validation_failed", "Only e-mail change codes are verified here");
    const QString email = textField(body, "email").trimmed().toLower();
    auto user = m_context.store().userById(caller.userId);
    if (!user)
        throw authError(403, "user_not_found", "User from sub claim in JWT does not exist");
    core::Transaction transaction(m_context.store().database());
    OneTimeCodes codes(m_context);
    const auto checked = codes.check(email, textField(body, "token").trimmed(), {CodePurpose::emailChange});
    // The code must be right, must have been issued for this very account, and the account must
    // still be a guest. Registered users confirm a change of address through verifyEmailChangeOtp.
    // The commit before the throw keeps the failed try on record.
    if (!checked || checked->userId != user->id || !user->isAnonymous) {
        transaction.commit();
        throw authError(403, "otp_expired", "Token has expired or is invalid");
    }
    // Taken before the address is tested, so the code is spent on either outcome. The address may
    // have been registered by someone else since updateUser mailed the code.
    codes.takeProof(CodePurpose::emailChange, email);
    if (m_context.store().userByEmail(email)) {
        transaction.commit();
        throw authError(422, "email_exists", "A user with this email address has already been registered");
    }
    // The guest becomes a regular account under the same id, so whatever is stored under that id
    // stays with it. The password is still the random one from anonymousSignUp until updateUser
    // sets a real one.
    user->email = email;
    user->confirmedAt = nowText();
    user->isAnonymous = false;
    m_context.store().updateUser(*user);
    // The session goes on under its old id but with new tokens, issued for the changed user. The
    // refresh token is stored in the same transaction as the new address.
    const Json answer = session(*user, caller.sessionId);
    transaction.commit();
    return HttpResponse::json(200, answer);
}

HttpResponse AuthService::token(const HttpRequest &request)
{
    const QString grant = request.queryValue("grant_type").value_or(QString());
    const Json body = bodyObject(request);
    if (grant == u"password") {
        const QString email = textField(body, "email").trimmed().toLower();
        const QString password = textField(body, "password");
        const auto user = m_context.store().userByEmail(email);
        // An unknown address and a wrong password give the same error, so the reply does not show
        // which addresses have accounts.
        if (!user || !checkPassword(password, user->passwordHash))
            throw authError(400, "invalid_credentials", "Invalid login credentials");
        // Tested after the password, so only someone who knows the password learns that the
        // address is unconfirmed.
        if (user->confirmedAt.isEmpty())
            throw authError(400, "email_not_confirmed", "Email not confirmed");
        // Each sign-in starts a session of its own, so signing out on one device leaves the others
        // signed in.
        return HttpResponse::json(200, session(*user, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    }
    if (grant == u"pkce") {
        // The user is settled by the exchange of the code, so neither a password nor the
        // confirmation time is tested here.
        const AuthUser user = m_google.exchange(body);
        return HttpResponse::json(200, session(user, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    }
    if (grant == u"refresh_token") {
        const QString refresh = textField(body, "refresh_token");
        if (refresh.isEmpty())
            throw authError(400, "validation_failed", "Refresh token is required");
        // Marking the old token as used and storing its successor must be committed together;
        // otherwise a failure in between would leave the client with a used token and no new one.
        core::Transaction transaction(m_context.store().database());
        const auto use = m_context.store().useRefreshToken(refresh);
        if (!use)
            throw authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
        const auto user = m_context.store().userById(use->userId);
        // A token can outlive its session or its user, so both are looked up before anything is
        // issued.
        const bool live = user && m_context.store().sessionExists(use->sessionId);
        // Say A was replaced by B and B by C, and C is unused. B sent again has the unused child
        // C, so C is returned once more and no token is added. A sent again has only the used
        // child B, so the session ends and C stops working too.
        if (use->alreadyUsed) {
            // As the hosted service does: the token just before the session's current one is the
            // client's, which never got the answer of its refresh, and gets that answer again. An
            // older token is a stolen copy, and the whole session ends with it, newer tokens included.
            if (const std::optional<QString> current = m_context.store().unusedChildToken(refresh);
                current && live)
                return HttpResponse::json(200, sessionAnswer(*user, use->sessionId, *current));
            // Must be committed before the throw, or the session would live on after the refusal.
            m_context.store().endSession(use->sessionId);
            transaction.commit();
            throw authError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used");
        }
        if (!live)
            throw authError(400, "session_not_found", "Invalid Refresh Token: Session Not Found");
        // Passing the old token as the parent records the link that a repeated use is judged by.
        Json reply = session(*user, use->sessionId, refresh);
        transaction.commit();
        return HttpResponse::json(200, reply);
    }
    throw authError(400, "unsupported_grant_type",
        "unsupported_grant_type: supported grant types are password, refresh_token and pkce");
}

// No token, or one that names no user, gives 401; a token that was sent but is not accepted gives
// 403. Only the valid case leaves the switch.
Caller AuthService::requireCaller(const HttpRequest &request)
{
    const TokenResult token = m_context.readBearer(request);
    switch (token.status) {
    case TokenStatus::absent:
    case TokenStatus::anonymous:
        throw authError(401, "no_authorization", "This endpoint requires a valid Bearer token");
    case TokenStatus::expired:
        throw authError(
            403, "bad_jwt", "invalid JWT: unable to parse or verify signature, token has expired");
    case TokenStatus::invalid:
        throw authError(403, "bad_jwt", "invalid JWT: unable to parse or verify signature");
    case TokenStatus::valid:
        break;
    }
    // A correct signature does not show that the session still exists. This lookup makes a logout
    // count at once and not only when the access token runs out.
    if (!m_context.store().sessionExists(token.caller.sessionId))
        throw authError(403, "session_not_found", "Session from session_id claim in JWT does not exist");
    return token.caller;
}

HttpResponse AuthService::logout(const HttpRequest &request)
{
    const Caller caller = requireCaller(request);
    // Ends only the session that sent the request; other sessions of the same user go on.
    m_context.store().endSession(caller.sessionId);
    return HttpResponse::empty(204);
}

HttpResponse AuthService::currentUser(const HttpRequest &request)
{
    const Caller caller = requireCaller(request);
    // Read from the store and not from the token, so the answer shows changes made since the token
    // was issued.
    const auto user = m_context.store().userById(caller.userId);
    if (!user)
        throw authError(403, "user_not_found", "User from sub claim in JWT does not exist");
    return HttpResponse::json(200, userObject(*user));
}

// Changes are gathered in a copy of the user and stored once at the end, so a refused password or
// address leaves the stored record as it was.
HttpResponse AuthService::updateUser(const HttpRequest &request)
{
    const Caller caller = requireCaller(request);
    const Json body = bodyObject(request);
    auto user = m_context.store().userById(caller.userId);
    if (!user)
        throw authError(403, "user_not_found", "User from sub claim in JWT does not exist");
    // The presence of the key counts, not its value: for a guest, an "email" of null is read as
    // empty and fails the format test with a 400.
    if (body.contains("email")) {
        // Only a guest gives its account an address this way, confirmed by a mailed code.
        if (!user->isAnonymous)
            throw authError(
                422, "email_change_not_allowed", "Change the e-mail address with a confirmation code");
        if (body.contains("password"))
            throw authError(422, "validation_failed", "Confirm the e-mail address before setting a password");
        const QString email = textField(body, "email").trimmed().toLower();
        if (!plausibleEmail(email) || email.toUtf8().size() > 254)
            throw authError(400, "validation_failed", "Unable to validate email address: invalid format");
        if (m_context.store().userByEmail(email))
            throw authError(
                422, "email_exists", "A user with this email address has already been registered");
        // The address is not put into the record yet. The user in the reply is therefore still a
        // guest, until verify accepts the code.
        sendAccountCode(m_context, email, CodePurpose::emailChange, user->id);
    }
    if (body.contains("password")) {
        // A guest without a confirmed address has nothing to sign in with, so a password would be
        // of no use to it yet.
        if (user->isAnonymous)
            throw authError(422, "validation_failed", "Confirm the e-mail address before setting a password");
        const QString password = textField(body, "password");
        if (password.size() < 6)
            throw authError(422, "weak_password", "Password should be at least 6 characters.");
        if (password.toUtf8().size() > 72)
            throw authError(422, "weak_password", "Password cannot be longer than 72 characters.");
        // Compared with the stored hash before that is overwritten, since the old password itself
        // is not kept.
        if (checkPassword(password, user->passwordHash))
            throw authError(422, "same_password", "New password should be different from the old password.");
        user->passwordHash = hashPassword(password, m_context.options().passwordIterations);
    }
    const auto data = body.find("data");
    // Keys are merged one by one: {"a": 1, "b": 2} updated with {"b": 3} gives {"a": 1, "b": 3}. A
    // null value is stored as null and does not remove the key. Anything but an object is ignored.
    if (data != body.end() && data->is_object()) {
        for (const auto &[key, value] : data->items())
            user->userMetadata[key] = value;
    }
    m_context.store().updateUser(*user);
    return HttpResponse::json(200, userObject(*user));
}

} // namespace backend
