/*
 * These tests cover the session side of the server: sign-up, password sign-in, refresh tokens,
 * sign-out, token checks and the public key. Most of them start with a sign-up, take the tokens
 * from the reply and then present them, altered, reused or late, to the auth and table endpoints.
 * Some tokens are signed or verified in the test itself, which works because the test knows the
 * secret the server was started with. A second fixture runs the server with automatic confirmation
 * switched off.
 */
#include "backend_client.h"

#include "jwt.h"

using backend::Json;

namespace {

class BackendAuth : public BackendTest { };

TEST_F(BackendAuth, SignUpGivesASessionWhoseTokenNamesTheUser)
{
    const Reply reply = send("POST", "/auth/v1/signup",
        Json {{"email", "Ana@Example.com"}, {"password", "secret-pass"},
            {"data", Json {{"first_name", "Ana"}}}});
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
    EXPECT_EQ(reply.text("token_type"), "bearer");
    // Reading with a default turns a missing key into a plain mismatch, 0 against 3600, and not
    // into an exception.
    EXPECT_EQ(reply.json.value("expires_in", 0), 3600);
    EXPECT_FALSE(reply.text("refresh_token").empty());
    const Json &user = reply.json["user"];
    EXPECT_EQ(user.value("email", ""), "ana@example.com");
    EXPECT_EQ(user["user_metadata"].value("first_name", ""), "Ana");
    EXPECT_TRUE(user["email_confirmed_at"].is_string());

    // Verified with the library function and the server's secret, so the claims are read from the
    // token itself and not from the server's word about it.
    const auto claims = backend::verifyJwt(QByteArray::fromStdString(reply.text("access_token")),
        "test-secret-of-this-test-run", QDateTime::currentSecsSinceEpoch())
                            .claims;
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(claims->value("sub", ""), user.value("id", ""));
    EXPECT_EQ(claims->value("role", ""), "authenticated");
}

TEST_F(BackendAuth, RefusalsCarryTheAuthServiceCodes)
{
    // Two cases below need this account: the duplicate address, which differs from it only in
    // case, and the wrong password.
    signUp("taken@example.com", "right-pass");
    struct Case {
        const char *name;
        QString path;
        Json body;
        int status;
        std::string errorCode;
    };
    // Wrong password and unknown address expect the same status and code, so the answer does not
    // tell whether an account exists.
    const std::vector<Case> cases = {
        {"duplicate address", "/auth/v1/signup",
            Json {{"email", "TAKEN@example.com"}, {"password", "other-pass"}}, 422, "user_already_exists"},
        {"short password", "/auth/v1/signup", Json {{"email", "new@example.com"}, {"password", "123"}}, 422,
            "weak_password"},
        {"malformed address", "/auth/v1/signup",
            Json {{"email", "not-an-address"}, {"password", "secret-pass"}}, 400, "validation_failed"},
        {"wrong password", "/auth/v1/token?grant_type=password",
            Json {{"email", "taken@example.com"}, {"password", "wrong-pass"}}, 400, "invalid_credentials"},
        {"unknown address", "/auth/v1/token?grant_type=password",
            Json {{"email", "nobody@example.com"}, {"password", "right-pass"}}, 400, "invalid_credentials"},
        {"unknown refresh token", "/auth/v1/token?grant_type=refresh_token",
            Json {{"refresh_token", "made-up"}}, 400, "refresh_token_not_found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = send("POST", c.path, c.body);
        EXPECT_EQ(reply.status, c.status);
        // The body repeats the HTTP status as a number, and clients may read either one.
        EXPECT_EQ(reply.json.value("code", 0), c.status);
        EXPECT_EQ(reply.text("error_code"), c.errorCode);
        EXPECT_FALSE(reply.text("msg").empty());
    }
}

TEST_F(BackendAuth, PasswordSignInAndCurrentUser)
{
    const Session created = signUp("li@example.com", "right-pass");
    const Reply signIn = send("POST", "/auth/v1/token?grant_type=password",
        Json {{"email", "li@example.com"}, {"password", "right-pass"}});
    ASSERT_EQ(signIn.status, 200);
    const Session session {created.userId, signIn.text("access_token"), signIn.text("refresh_token")};
    // Signing in has to lead to the account made at sign-up and not to a new one.
    EXPECT_EQ(signIn.json["user"].value("id", ""), created.userId);

    const Reply user = send("GET", "/auth/v1/user", QByteArray(), {bearer(session)});
    EXPECT_EQ(user.status, 200);
    EXPECT_EQ(user.text("id"), created.userId);
    EXPECT_EQ(user.text("email"), "li@example.com");
}

TEST_F(BackendAuth, RefreshTokensAreSingleUseAndRotate)
{
    const Session first = signUp("ray@example.com");
    const Reply refreshed = send(
        "POST", "/auth/v1/token?grant_type=refresh_token", Json {{"refresh_token", first.refreshToken}});
    ASSERT_EQ(refreshed.status, 200);
    const std::string second = refreshed.text("refresh_token");
    EXPECT_NE(second, first.refreshToken);
    EXPECT_EQ(refreshed.json["user"].value("id", ""), first.userId);

    // Checks nothing itself, so it serves both the refreshes that succeed and those that must
    // fail.
    const auto refresh = [&](const std::string &token) {
        return send("POST", "/auth/v1/token?grant_type=refresh_token", Json {{"refresh_token", token}});
    };
    // A client that never got the answer of its refresh asks again with the same token and gets
    // the same current token, not a new one.
    const Reply retried = refresh(first.refreshToken);
    ASSERT_EQ(retried.status, 200) << retried.raw.toStdString();
    EXPECT_EQ(retried.text("refresh_token"), second);

    // Using the second token makes it the previous one, for which a repeat still returns the
    // current token. The first is now two steps back and loses that allowance.
    const Reply next = refresh(second);
    ASSERT_EQ(next.status, 200);
    const std::string third = next.text("refresh_token");
    EXPECT_EQ(refresh(second).text("refresh_token"), third);

    // A token older than that is a copy in other hands: it is refused and ends the session, so
    // neither the newest token nor the access token's session works any longer.
    const Reply replay = refresh(first.refreshToken);
    EXPECT_EQ(replay.status, 400);
    EXPECT_EQ(replay.text("error_code"), "refresh_token_already_used");
    // The third token was the current one until the replay, so its refusal shows that the whole
    // session ended and not just the replayed token.
    EXPECT_EQ(refresh(third).status, 400);
    EXPECT_EQ(refresh(second).status, 400);
    // The newest access token is neither altered nor expired, so the refusal has to come from
    // looking up its session.
    const Reply user = send("GET", "/auth/v1/user", QByteArray(),
        {{"Authorization", "Bearer " + QByteArray::fromStdString(next.text("access_token"))}});
    EXPECT_EQ(user.status, 403);
    EXPECT_EQ(user.text("error_code"), "session_not_found");

    // Another session of the same account is left alone.
    const Reply other = send("POST", "/auth/v1/token?grant_type=password",
        Json {{"email", "ray@example.com"}, {"password", "secret-pass"}});
    ASSERT_EQ(other.status, 200);
    EXPECT_EQ(refresh(other.text("refresh_token")).status, 200);
}

TEST_F(BackendAuth, SignOutEndsTheSessionAndItsRefreshTokens)
{
    const Session session = signUp("out@example.com");
    EXPECT_EQ(send("POST", "/auth/v1/logout", QByteArray(), {bearer(session)}).status, 204);

    const Reply refresh = send(
        "POST", "/auth/v1/token?grant_type=refresh_token", Json {{"refresh_token", session.refreshToken}});
    EXPECT_EQ(refresh.status, 400);
    // The access token itself is still within its lifetime; it fails because the session it
    // belongs to is gone.
    const Reply user = send("GET", "/auth/v1/user", QByteArray(), {bearer(session)});
    EXPECT_EQ(user.status, 403);
    EXPECT_EQ(user.text("error_code"), "session_not_found");
}

TEST_F(BackendAuth, TokensNotSignedWithTheSecretOrExpiredAreRefused)
{
    const Session session = signUp("jo@example.com");
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Complete and valid for another 600 seconds, so the token signed with the other secret is
    // wrong in its signature alone. The expired copy is signed correctly and differs only in its
    // end, one second ago.
    const Json claims = {{"sub", session.userId}, {"role", "authenticated"}, {"exp", now + 600}};
    Json expired = claims;
    expired["exp"] = now - 1;
    QByteArray tampered = QByteArray::fromStdString(session.accessToken);
    // Changes the second to last character, because the last one of an unpadded base64url text can
    // hold bits that decoding drops, and changing it might leave the signature as it was.
    tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == 'A' ? 'B' : 'A';
    const std::vector<std::pair<const char *, QByteArray>> tokens = {
        {"other secret", backend::signJwt(claims, "some-other-secret")},
        {"expired", backend::signJwt(expired, "test-secret-of-this-test-run")},
        {"tampered signature", tampered},
        {"not a token", "abc.def"},
    };
    for (const auto &[name, token] : tokens) {
        SCOPED_TRACE(name);
        const QPair<QByteArray, QByteArray> header {"Authorization", "Bearer " + token};
        // The same bad token is tried at both kinds of endpoint, since they answer in different
        // forms: 403 with an error_code from auth, 401 with a code from the tables.
        const Reply user = send("GET", "/auth/v1/user", QByteArray(), {header});
        EXPECT_EQ(user.status, 403);
        EXPECT_EQ(user.text("error_code"), "bad_jwt");
        const Reply rows = send("GET", "/rest/v1/properties", QByteArray(), {header});
        EXPECT_EQ(rows.status, 401);
        EXPECT_EQ(rows.text("code"), "PGRST301");
    }
}

TEST_F(BackendAuth, AGoodTokenUsedBeforeStillExpiresAndItsAlterationsAreRefused)
{
    const Session session = signUp("again@example.com");
    const QByteArray token = QByteArray::fromStdString(session.accessToken);
    const auto rest = [&](const QByteArray &bearerToken) {
        return send("GET", "/rest/v1/properties", QByteArray(), {{"Authorization", "Bearer " + bearerToken}});
    };
    // The token has to pass once first; the rest of the test is about requests made after the
    // server has already accepted it.
    ASSERT_EQ(rest(token).status, 200);

    // Another token of the same text but for one character is checked afresh.
    const QList<QByteArray> parts = token.split('.');
    QByteArray otherSignature = token;
    otherSignature[otherSignature.size() - 2] = otherSignature[otherSignature.size() - 2] == 'A' ? 'B' : 'A';
    // Decodes the claims, names another user and encodes them again under the old header and
    // signature, so the signature no longer fits the text it covers.
    Json claims = Json::parse(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding).toStdString());
    claims["sub"] = "someone-else";
    const QByteArray otherClaims = parts[0] + '.'
        + QByteArray::fromStdString(claims.dump())
              .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
        + '.' + parts[2];
    for (const QByteArray &forged : {otherSignature, otherClaims}) {
        const Reply refused = rest(forged);
        EXPECT_EQ(refused.status, 401);
        EXPECT_EQ(refused.text("code"), "PGRST301");
    }

    // Its expiry holds on every request, also for a token that passed before.
    m_server->context().setClockOffsetSeconds(testOptions().accessTokenSeconds + 1);
    // The offset is one second more than the token's lifetime, so the token that passed above is
    // now just too old.
    const Reply expired = rest(token);
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(expired.text("message"), "JWT expired");
    // With the clock back the same token passes again, so the refusal depended on the time alone
    // and did not mark the token as bad.
    m_server->context().setClockOffsetSeconds(0);
    EXPECT_EQ(rest(token).status, 200);
}

TEST_F(BackendAuth, EveryRequestNeedsThePublicKey)
{
    const Reply missing = send("GET", "/rest/v1/app_versions", QByteArray(), {}, false);
    EXPECT_EQ(missing.status, 401);
    EXPECT_EQ(missing.text("message"), "No API key found in request");
    // The false keeps the right key from being added, which leaves the wrong one as the only key
    // in the request.
    const Reply wrong = send("GET", "/rest/v1/app_versions", QByteArray(), {{"apikey", "guess"}}, false);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.text("message"), "Invalid API key");
}

} // namespace

namespace {

class BackendAuthConfirmation : public BackendTest {
protected:
    // Replaces the base set-up without calling it, because the option must be changed before the
    // server is built from it. A failed ASSERT here also keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        backend::BackendOptions options = testOptions();
        options.autoConfirm = false;
        m_server = std::make_unique<backend::BackendServer>(options);
        ASSERT_TRUE(m_server->start());
    }
};

TEST_F(BackendAuthConfirmation, UnconfirmedSignUpHasNoSessionAndCannotSignIn)
{
    const Reply signUp
        = send("POST", "/auth/v1/signup", Json {{"email", "new@example.com"}, {"password", "secret-pass"}});
    // The sign-up succeeds, but the reply is the bare user, with the email at the top level, where
    // a confirmed sign-up nests it under "user" beside the tokens.
    EXPECT_EQ(signUp.status, 200);
    EXPECT_FALSE(signUp.json.contains("access_token"));
    EXPECT_EQ(signUp.text("email"), "new@example.com");
    EXPECT_TRUE(signUp.json["email_confirmed_at"].is_null());

    const Reply signIn = send("POST", "/auth/v1/token?grant_type=password",
        Json {{"email", "new@example.com"}, {"password", "secret-pass"}});
    // The password is the right one, so only the missing confirmation stands in the way.
    EXPECT_EQ(signIn.status, 400);
    EXPECT_EQ(signIn.text("error_code"), "email_not_confirmed");
    EXPECT_EQ(signIn.text("msg"), "Email not confirmed");
}

} // namespace
