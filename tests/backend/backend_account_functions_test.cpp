/*
 * These tests drive the account endpoints of a running server over HTTP, from sign-up and
 * invitation to password recovery and email change. The usual path is a post through call(), a
 * read of the mailed code from the server's outbox folder through codeFor(), and a post of that
 * code back before sign-in or table rows are checked. Time passes by shifting the server's clock
 * offset, so waiting limits and expiry are reached without sleeping. Steps within a test build on
 * one another, so their order matters, while every test gets a fixture and server of its own.
 */
#include "backend_client.h"
#include "one_time_codes.h"
#include "support/mail_outbox_reader.h"

#include <QDir>

using backend::Json;

namespace {

class BackendAccountFunctions : public BackendTest {
protected:
    // Without a session no Authorization header goes out, which is how the tests get the answer
    // for an anonymous caller. The public key is sent either way.
    Reply call(const char *function, const Json &body, const std::optional<Session> &session = std::nullopt)
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        if (session)
            headers << bearer(*session);
        return send("POST", QStringLiteral("/functions/v1/") + QLatin1String(function), body, headers);
    }
    Reply signIn(const std::string &email, const std::string &password)
    {
        return send(
            "POST", "/auth/v1/token?grant_type=password", Json {{"email", email}, {"password", password}});
    }
    // The reply has to come from a successful sign-in, since the keys are read without checking
    // that they exist.
    static Session sessionOf(const Reply &reply)
    {
        return {reply.json["user"]["id"], reply.json["access_token"], reply.json["refresh_token"]};
    }
    MailOutboxReader outbox() const { return {m_server->context().outboxFolder()}; }
    // Has to be read after the request that sends the mail, and read again after a resend, because
    // a code kept from before is then no longer the current one.
    std::string codeFor(const char *email) const
    {
        return outbox().latestCode(QLatin1String(email)).toStdString();
    }
    // The server takes an absolute offset, not a step, so the sum is kept here and handed over
    // whole. Two calls with 61 leave the server 122 seconds ahead.
    void moveClock(qint64 seconds)
    {
        m_clock += seconds;
        m_server->context().setClockOffsetSeconds(m_clock);
    }
    // The returned session carries only the user id. Its tokens stay empty because an invited
    // member has none until the code is confirmed, a password is set and a sign-in succeeds, so it
    // cannot serve as a bearer. The check is an EXPECT because ASSERT macros only work in
    // functions that return void.
    Session invite(const Session &landlord, const char *email)
    {
        const Reply invited = call("invite-user",
            Json {{"email", email}, {"firstName", "Abel"}, {"lastName", "Tesfaye"}, {"role", "manager"}},
            landlord);
        EXPECT_EQ(invited.status, 200) << invited.raw.toStdString();
        return {invited.text("user_id"), "", ""};
    }
    // Gives a null value unless exactly one row comes back, so null also covers an error reply or
    // a row that this session may not see.
    Json usersRow(const Session &session, const std::string &userId)
    {
        const Reply reply = select(session, QString::fromStdString("users?user_id=eq." + userId));
        return reply.json.is_array() && reply.json.size() == 1 ? reply.json[0] : Json();
    }

    // Total offset in seconds from the real clock, as last given to the server.
    qint64 m_clock = 0;
};

} // namespace

TEST_F(BackendAccountFunctions, SignUpMailsACodeThatConfirmsTheAddressOnce)
{
    const Reply created = call("signup-with-otp",
        Json {{"email", " Meron@Example.com "}, {"password", "secret-pass"}, {"firstName", "Meron"},
            {"lastName", "Alemu"}, {"phone", "+251911"}, {"countryCode", "et"}});
    ASSERT_EQ(created.status, 201) << created.raw.toStdString();
    EXPECT_EQ(created.json["user"]["email"], "meron@example.com");
    EXPECT_EQ(created.json["user"]["country_code"], "ET");
    // The password is right here, so the refusal can only come from the unconfirmed address. The
    // same sign-in succeeds further down, once the code is accepted.
    EXPECT_EQ(signIn("meron@example.com", "secret-pass").text("error_code"), "email_not_confirmed");
    EXPECT_EQ(call("check-user-status", Json {{"email", "meron@example.com"}}).text("status"),
        "NEEDS_EMAIL_VERIFICATION");

    const std::string code = codeFor("meron@example.com");
    // Fatal, because the steps after it mean nothing without a proper code.
    ASSERT_EQ(code.size(), 6u);
    const Reply verified = call("verify-email-otp", Json {{"email", "meron@example.com"}, {"code", code}});
    ASSERT_EQ(verified.status, 200) << verified.raw.toStdString();
    EXPECT_EQ(verified.json["verified"], true);
    EXPECT_EQ(verified.json["user"]["first_name"], "Meron");
    EXPECT_EQ(signIn("meron@example.com", "secret-pass").status, 200);
    EXPECT_EQ(
        call("check-user-status", Json {{"email", "meron@example.com"}}).text("status"), "LANDLORD_ACCOUNT");

    // Used once only; the address is taken.
    const Reply again = call("verify-email-otp", Json {{"email", "meron@example.com"}, {"code", code}});
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.text("error"), "The verification code is invalid or has expired.");
    const Reply twice
        = call("signup-with-otp", Json {{"email", "meron@example.com"}, {"password", "other-pass"}});
    // The second sign-up used another password, so the address alone decides the refusal.
    EXPECT_EQ(twice.status, 422);
    EXPECT_EQ(twice.text("error"), "User already registered");
}

TEST_F(BackendAccountFunctions, CodesExpireAndWrongGuessesVoidThem)
{
    ASSERT_EQ(
        call("signup-with-otp", Json {{"email", "a@example.com"}, {"password", "secret-pass"}}).status, 201);
    ASSERT_EQ(
        call("signup-with-otp", Json {{"email", "b@example.com"}, {"password", "secret-pass"}}).status, 201);

    // Five wrong guesses leave the right code useless.
    const std::string right = codeFor("a@example.com");
    // Picks a guess that differs from the real code whatever was drawn: if the code is 000000 the
    // guess is 111111, otherwise it is 000000.
    const std::string wrong = right == "000000" ? "111111" : "000000";
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(call("verify-email-otp", Json {{"email", "a@example.com"}, {"code", wrong}}).status, 400);
    // The clock has not moved yet, so the right code fails because of the five guesses and not
    // because of its age.
    EXPECT_EQ(call("verify-email-otp", Json {{"email", "a@example.com"}, {"code", right}}).status, 400);

    // A code past its ten minutes is refused.
    moveClock(backend::OneTimeCodes::lifetimeSeconds + 1);
    // The offset is taken from the server's own constant plus one second, so the check still lands
    // just past the limit if the lifetime changes.
    EXPECT_EQ(call("verify-email-otp", Json {{"email", "b@example.com"}, {"code", codeFor("b@example.com")}})
                  .status,
        400);
}

TEST_F(BackendAccountFunctions, ResendIsLimitedAndReplacesTheCode)
{
    ASSERT_EQ(
        call("signup-with-otp", Json {{"email", "a@example.com"}, {"password", "secret-pass"}}).status, 201);
    const std::string first = codeFor("a@example.com");
    // Nothing but the sign-up came before this, so its mail already counts towards the waiting
    // time.
    const Reply tooSoon = call("resend-verification-code", Json {{"email", "a@example.com"}});
    EXPECT_EQ(tooSoon.status, 429);
    // The refused request must not send a mail either, so the count stays at the one from sign-up.
    EXPECT_EQ(outbox().mailsTo("a@example.com").size(), 1);

    // Moves the server past the waiting time, after which the same request is accepted.
    moveClock(61);
    ASSERT_EQ(call("resend-verification-code", Json {{"email", "a@example.com"}}).status, 200);
    const std::string second = codeFor("a@example.com");
    EXPECT_EQ(outbox().mailsTo("a@example.com").size(), 2);
    // Two random codes can be equal. The first would then be the valid one, and trying it would
    // confirm the address and use up the code needed below, so the check is skipped in that case.
    if (first != second) {
        EXPECT_EQ(call("verify-email-otp", Json {{"email", "a@example.com"}, {"code", first}}).status, 400);
    }
    // Comes after the try with the old code, because once the address is confirmed a refusal of
    // the old code would no longer prove that it was replaced. It also shows that one wrong try
    // leaves the new code usable.
    EXPECT_EQ(call("verify-email-otp", Json {{"email", "a@example.com"}, {"code", second}}).status, 200);

    // Unknown addresses answer alike and get no mail.
    EXPECT_EQ(call("resend-verification-code", Json {{"email", "nobody@example.com"}}).status, 200);
    EXPECT_TRUE(outbox().mailsTo("nobody@example.com").isEmpty());
}

TEST_F(BackendAccountFunctions, AnInvitedMemberSetsAPasswordOnlyAfterTheCode)
{
    const Session landlord = signUp("landlord@example.com");
    const Session member = invite(landlord, "member@example.com");
    ASSERT_FALSE(member.userId.empty());
    // The row exists from the moment of the invitation, before the member has done anything, and
    // names the landlord who made it.
    EXPECT_EQ(usersRow(landlord, member.userId)["created_by"], landlord.userId);

    // Before the code: no record, no id, no password.
    const Reply waiting = call("check-user-status", Json {{"email", "member@example.com"}});
    EXPECT_EQ(waiting.text("status"), "NEEDS_EMAIL_VERIFICATION");
    EXPECT_FALSE(waiting.json.contains("user"));
    // The request carries no session, only the user id, so the confirmed code is what has to open
    // this step. Knowing the id is not enough.
    const Reply early = call("set-password", Json {{"userId", member.userId}, {"password", "member-pass"}});
    EXPECT_EQ(early.status, 403);

    ASSERT_EQ(call("verify-email-otp",
                  Json {{"email", "member@example.com"}, {"code", codeFor("member@example.com")}})
                  .status,
        200);
    const Reply ready = call("check-user-status", Json {{"email", "member@example.com"}});
    // The status of an invited member moves from NEEDS_EMAIL_VERIFICATION to
    // INVITED_NEEDS_PASSWORD and then READY_TO_LOGIN. Someone who signed up alone gets
    // LANDLORD_ACCOUNT after the code instead.
    EXPECT_EQ(ready.text("status"), "INVITED_NEEDS_PASSWORD");
    EXPECT_EQ(ready.json["user"]["user_id"], member.userId);
    EXPECT_EQ(ready.json["user"]["role"], "manager");

    EXPECT_EQ(
        call("set-password", Json {{"userId", member.userId}, {"password", "member-pass"}}).status, 200);
    // A password can be set this way once. The sign-in that follows uses the first password, which
    // shows that the refused call changed nothing.
    EXPECT_EQ(call("set-password", Json {{"userId", member.userId}, {"password", "taken-over"}}).status, 403);
    EXPECT_EQ(signIn("member@example.com", "member-pass").status, 200);
    EXPECT_EQ(
        call("check-user-status", Json {{"email", "member@example.com"}}).text("status"), "READY_TO_LOGIN");
    EXPECT_EQ(call("check-user-status", Json {{"email", "nobody@example.com"}}).text("status"), "NO_ACCOUNT");
}

TEST_F(BackendAccountFunctions, OnlyALandlordInvitesAndRemovesOwnMembers)
{
    const Session landlord = signUp("landlord@example.com");
    const Session other = signUp("other@example.com");
    const Session member = invite(landlord, "member@example.com");
    // Takes the member through code and password so that there is a real member session to try the
    // landlord's actions with.
    call("verify-email-otp", Json {{"email", "member@example.com"}, {"code", codeFor("member@example.com")}});
    call("set-password", Json {{"userId", member.userId}, {"password", "member-pass"}});
    const Session signedInMember = sessionOf(signIn("member@example.com", "member-pass"));

    const Json invitation
        = {{"email", "x@example.com"}, {"firstName", "X"}, {"lastName", "Y"}, {"role", "manager"}};
    // The three kinds of refusal differ: 401 without a session, 403 for a member, who may not
    // manage a team at all, and 404 for a landlord who names someone outside the own team. The
    // last holds in both directions, for another landlord's member and for another landlord.
    EXPECT_EQ(call("invite-user", invitation).status, 401);
    EXPECT_EQ(call("invite-user", invitation, signedInMember).status, 403);
    EXPECT_EQ(call("remove-team-member", Json {{"member_id", member.userId}}, signedInMember).status, 403);
    EXPECT_EQ(call("remove-team-member", Json {{"member_id", member.userId}}, other).status, 404);
    EXPECT_EQ(call("remove-team-member", Json {{"member_id", other.userId}}, landlord).status, 404);

    // Gives the member a grant, so that the removal has something to clear besides the account.
    const Json property = {{"property_id", "p1"}, {"property_name", "Bole"}};
    ASSERT_EQ(upsert(landlord, "properties", Json::array({property})).status, 201);
    const Json grant = {{"id", member.userId + "_p1"}, {"user_id", member.userId}, {"property_id", "p1"}};
    ASSERT_EQ(upsert(landlord, "user_property_access", Json::array({grant})).status, 201);

    const Reply removed = call("remove-team-member", Json {{"member_id", member.userId}}, landlord);
    ASSERT_EQ(removed.status, 200) << removed.raw.toStdString();
    // Removal has to take away the row, the grants and the sign-in together; a leftover grant
    // would still name a user who is gone.
    EXPECT_TRUE(usersRow(landlord, member.userId).is_null());
    EXPECT_TRUE(select(landlord, "user_property_access?property_id=eq.p1").json.empty());
    EXPECT_EQ(signIn("member@example.com", "member-pass").status, 400);
    // This access token was issued before the removal. Either a refusal or an empty list passes,
    // since both show that the old token no longer reaches the landlord's properties.
    const Reply afterwards = select(signedInMember, "properties");
    EXPECT_TRUE(afterwards.status == 401 || afterwards.json.empty()) << afterwards.raw.toStdString();
}

TEST_F(BackendAccountFunctions, OnlyTheOwningLandlordGrantsAndRevokes)
{
    const Session landlord = signUp("landlord@example.com");
    const Session member = invite(landlord, "member@example.com");
    call("verify-email-otp", Json {{"email", "member@example.com"}, {"code", codeFor("member@example.com")}});
    call("set-password", Json {{"userId", member.userId}, {"password", "member-pass"}});
    const Session signedInMember = sessionOf(signIn("member@example.com", "member-pass"));

    ASSERT_EQ(upsert(landlord, "properties", Json::array({Json {{"property_id", "p1"}}})).status, 201);
    // A member has no property of their own to grant on, and grants nothing on the landlord's.
    const Reply own = upsert(signedInMember, "properties", Json::array({Json {{"property_id", "own"}}}));
    EXPECT_EQ(own.status, 403);
    EXPECT_EQ(own.text("code"), "42501");
    // Has the same content as the grant the landlord makes below, so the only difference between
    // refusal and success is who asks.
    const Json selfGrant = {{"id", member.userId + "_p1"}, {"user_id", member.userId}, {"property_id", "p1"}};
    const Reply refused = upsert(signedInMember, "user_property_access", Json::array({selfGrant}));
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.text("code"), "42501");

    const Json grant = {{"id", member.userId + "_p1"}, {"user_id", member.userId}, {"property_id", "p1"}};
    ASSERT_EQ(upsert(landlord, "user_property_access", Json::array({grant})).status, 201);
    const QString byId
        = QString::fromStdString("/rest/v1/user_property_access?id=eq." + member.userId + "_p1");
    // The grantee sees the grant but cannot revoke it.
    EXPECT_EQ(send("DELETE", byId, QByteArray(), {bearer(signedInMember)}).status, 403);
    // Confirms that the refused delete left the grant in place.
    EXPECT_EQ(select(landlord, "user_property_access?property_id=eq.p1").json.size(), 1u);
    EXPECT_EQ(send("DELETE", byId, QByteArray(), {bearer(landlord)}).status, 204);
    EXPECT_TRUE(select(landlord, "user_property_access?property_id=eq.p1").json.empty());
}

TEST_F(BackendAccountFunctions, PasswordRecoveryNeedsTheCheckedCode)
{
    const Session landlord = signUp("landlord@example.com", "old-password");
    const Json reset = {{"email", "landlord@example.com"}, {"newPassword", "new-password"}};
    // Tried before any code exists, then again after one was mailed but not entered: both give
    // 403, so asking for a code opens nothing by itself.
    EXPECT_EQ(call("reset-password", reset).status, 403);

    ASSERT_EQ(call("forgot-password", Json {{"email", "landlord@example.com"}}).status, 200);
    // An unknown address gets the same status as a known one; only the outbox shows the
    // difference.
    EXPECT_EQ(call("forgot-password", Json {{"email", "nobody@example.com"}}).status, 200);
    EXPECT_TRUE(outbox().mailsTo("nobody@example.com").isEmpty());
    EXPECT_EQ(call("reset-password", reset).status, 403);
    ASSERT_EQ(call("verify-email-otp",
                  Json {{"email", "landlord@example.com"}, {"code", codeFor("landlord@example.com")}})
                  .status,
        200);
    ASSERT_EQ(call("reset-password", reset).status, 200);
    // One confirmed code pays for one reset. The sign-ins below show that "new-password" stayed in
    // force.
    EXPECT_EQ(call("reset-password", Json {{"email", "landlord@example.com"}, {"newPassword", "third-pass"}})
                  .status,
        403);

    EXPECT_EQ(signIn("landlord@example.com", "old-password").status, 400);
    EXPECT_EQ(signIn("landlord@example.com", "new-password").status, 200);
    // The sessions of the old password are over.
    const Reply refresh = send(
        "POST", "/auth/v1/token?grant_type=refresh_token", Json {{"refresh_token", landlord.refreshToken}});
    EXPECT_EQ(refresh.status, 400);
}

TEST_F(BackendAccountFunctions, AnEmailChangeIsConfirmedFromTheNewAddress)
{
    const Session landlord = signUp("landlord@example.com", "the-password");
    const Session other = signUp("other@example.com");
    // Each of the three refusals has one thing wrong: no session gives 401, a wrong password gives
    // 400, and an address that belongs to another account gives 409.
    EXPECT_EQ(
        call("change-email", Json {{"newEmail", "new@example.com"}, {"password", "the-password"}}).status,
        401);
    EXPECT_EQ(
        call("change-email", Json {{"newEmail", "new@example.com"}, {"password", "wrong"}}, landlord).status,
        400);
    EXPECT_EQ(
        call("change-email", Json {{"newEmail", "other@example.com"}, {"password", "the-password"}}, landlord)
            .status,
        409);
    const Reply sent = call(
        "change-email", Json {{"newEmail", " New@Example.com"}, {"password", "the-password"}}, landlord);
    ASSERT_EQ(sent.status, 200) << sent.raw.toStdString();
    EXPECT_EQ(sent.text("message"), "Verification code sent to new email.");

    const std::string code = codeFor("new@example.com");
    // The code is right but the session belongs to another account, so a code only works for the
    // account that asked for the change.
    EXPECT_EQ(
        call("verify-email-change-otp", Json {{"email", "new@example.com"}, {"code", code}}, other).status,
        400);
    // The change is requested again after the same 61 seconds as in the resend test, and the code
    // is read anew, so the landlord confirms with the latest mail.
    moveClock(61);
    call("change-email", Json {{"newEmail", "new@example.com"}, {"password", "the-password"}}, landlord);
    const Reply verified = call("verify-email-change-otp",
        Json {{"email", "new@example.com"}, {"code", codeFor("new@example.com")}}, landlord);
    ASSERT_EQ(verified.status, 200) << verified.raw.toStdString();
    EXPECT_EQ(verified.json["user"]["email"], "new@example.com");
    // The row is found under the same user id and with the same session, so the change keeps the
    // account and replaces only its address.
    EXPECT_EQ(usersRow(landlord, landlord.userId)["email"], "new@example.com");
    EXPECT_EQ(signIn("new@example.com", "the-password").status, 200);
    EXPECT_EQ(signIn("landlord@example.com", "the-password").status, 400);
}
