/*
 * These tests check what the server keeps in a user's row of the users table and what the account
 * itself may change there, plus the refresh settings it hands to clients. Rows are read and
 * patched over HTTP with the user's own token, so the server's access rules apply to each step.
 * Blocking and clock shifts go straight to the server's context instead.
 */
#include "account_rules.h"
#include "backend_client.h"

using backend::Json;

namespace {

class BackendAccounts : public BackendTest {
protected:
    // Null unless exactly one row comes back, which is why the sign-up test first asserts that it
    // got an object.
    Json usersRow(const Session &session)
    {
        const Reply reply = select(session, QString::fromStdString("users?user_id=eq." + session.userId));
        return reply.json.is_array() && reply.json.size() == 1 ? reply.json[0] : Json();
    }
    // Filters on the session's own id, so a refusal is about the columns in the values and not
    // about reaching a stranger's row.
    Reply patchOwnRow(const Session &session, const Json &values)
    {
        return send("PATCH", QString::fromStdString("/rest/v1/users?user_id=eq." + session.userId), values,
            {bearer(session)});
    }
};

} // namespace

TEST_F(BackendAccounts, SignUpGivesTheAccountItsLandlordRow)
{
    const Reply created = send("POST", "/auth/v1/signup",
        Json {{"email", "new@example.com"}, {"password", "secret-pass"},
            {"data", {{"first_name", "Meron"}, {"phone", "+251911"}, {"country_code", "ET"}}}});
    ASSERT_EQ(created.status, 200) << created.raw.toStdString();
    const Session session {
        created.json["user"]["id"], created.json["access_token"], created.json["refresh_token"]};
    const Json row = usersRow(session);
    ASSERT_TRUE(row.is_object());
    EXPECT_EQ(row["role"], "landlord");
    EXPECT_EQ(row["first_name"], "Meron");
    // No last name was sent; the row holds an empty string for it, not null.
    EXPECT_EQ(row["last_name"], "");
    EXPECT_EQ(row["email"], "new@example.com");
    EXPECT_EQ(row["country_code"], "ET");
    EXPECT_EQ(row["is_blocked"], false);
}

TEST_F(BackendAccounts, ABlockedUserCannotUnblockTheAccount)
{
    const Session user = signUp("blocked@example.com");
    ASSERT_TRUE(
        backend::setUserBlocked(m_server->context(), QString::fromStdString(user.userId), true, "Fraud"));

    // The third set mixes in a column the user may change, which must not carry the blocked one
    // through with it.
    for (const Json &values : {Json {{"is_blocked", false}}, Json {{"blocked_reason", nullptr}},
             Json {{"is_blocked", false}, {"first_name", "Still me"}}}) {
        SCOPED_TRACE(values.dump());
        const Reply patched = patchOwnRow(user, values);
        EXPECT_EQ(patched.status, 403) << patched.raw.toStdString();
        EXPECT_EQ(patched.text("code"), "42501");
        // With the user id added, the same values go through the upsert, a second way to write the
        // existing row that needs the same refusal.
        Json merge = values;
        merge["user_id"] = user.userId;
        EXPECT_EQ(upsert(user, "users", merge).status, 403);
    }
    const Json row = usersRow(user);
    EXPECT_EQ(row["is_blocked"], true);
    EXPECT_EQ(row["blocked_reason"], "Fraud");

    // The user's other columns stay the user's own.
    EXPECT_EQ(patchOwnRow(user, Json {{"first_name", "Renamed"}}).status, 204);
    EXPECT_EQ(usersRow(user)["first_name"], "Renamed");
    EXPECT_EQ(usersRow(user)["is_blocked"], true);
}

TEST_F(BackendAccounts, RefreshConfigFollowsTheServerClockAndGrace)
{
    m_server->context().setClockOffsetSeconds(86400);
    const Reply reply = send("POST", "/rest/v1/rpc/get_refresh_config", Json::object());
    ASSERT_EQ(reply.status, 200) << reply.raw.toStdString();
    const QDateTime serverNow = QDateTime::fromString(
        QString::fromStdString(reply.json[0]["server_now"].get<std::string>()), Qt::ISODateWithMs);
    // The server runs one day ahead, and the five seconds of tolerance cover the time the request
    // takes.
    EXPECT_NEAR(double(QDateTime::currentDateTimeUtc().secsTo(serverNow)), 86400.0, 5.0);
    // 604800 seconds are 7 times 86400, so the display value must say 7 days.
    EXPECT_EQ(reply.json[0]["grace_period_seconds"], 604800);
    EXPECT_EQ(reply.json[0]["grace_period_display"], (Json {{"value", 7}, {"unit", "days"}}));
}
