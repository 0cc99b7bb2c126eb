/*
 * Sends the backend requests that are well-formed HTTP but carry values it must refuse: JSON
 * nested too deep, token claims of the wrong type, overlong emails and passwords, and bad fault
 * settings. The tables of cases pair an input with the status, and in part the error code,
 * expected for it. A refusal has to be a 4xx answer, not a crash or a 500, and several tests also
 * send an input that is accepted, which shows that the bad value and not the route caused the
 * refusals.
 */
#include "backend_client.h"

#include "jwt.h"

#include <QDateTime>

using backend::Json;

namespace {

class BackendHostileInput : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        m_user = signUp("hostile@example.com");
    }

    static QByteArray nested(int depth, const QByteArray &inner = {})
    {
        // A depth of 2 around 1 gives [[1]]; without inner the innermost array is empty.
        return QByteArray(depth, '[') + inner + QByteArray(depth, ']');
    }

    Session m_user;
};

TEST_F(BackendHostileInput, DeepNestingIsRefusedWithoutCrashing)
{
    const QPair<QByteArray, QByteArray> anonymous {"Authorization", "Bearer test-public-key"};
    // The outer object is valid, so only the value of one column is too deep.
    const QByteArray deepColumn = R"({"property_id":"p1","owners":)" + nested(60000) + "}";
    struct Case {
        const char *name;
        QByteArray method;
        QString path;
        QByteArray body;
        bool signedIn;
        int status;
        const char *code;
    };
    // The first case gets 401 and not 400 for the same body as the second: the session is checked
    // before the body is judged.
    const std::vector<Case> cases = {
        {"insert without a session", "POST", "/rest/v1/properties", nested(100000), false, 401, "42501"},
        {"insert", "POST", "/rest/v1/properties", nested(100000), true, 400, "PGRST102"},
        {"nested column value", "POST", "/rest/v1/properties", deepColumn, true, 400, "PGRST102"},
        {"update", "PATCH", "/rest/v1/properties?property_id=eq.p1", deepColumn, true, 400, "PGRST102"},
        {"procedure", "POST", "/rest/v1/rpc/get_refresh_config", R"({"a":)" + nested(100000) + "}", true, 400,
            "PGRST102"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = send(c.method, c.path, c.body, {c.signedIn ? bearer(m_user) : anonymous});
        EXPECT_EQ(reply.status, c.status) << reply.raw.left(200).toStdString();
        EXPECT_EQ(reply.text("code"), c.code);
    }
    const Reply signUp = send("POST", "/auth/v1/signup",
        R"({"email":"deep@example.com","password":"secret-pass","data":)" + nested(100000) + "}");
    EXPECT_EQ(signUp.status, 400);
    // The sign-up endpoint names its code error_code, where the REST ones use code.
    EXPECT_EQ(signUp.text("error_code"), "bad_json");
    // Nesting within the limit is an ordinary value.
    const Reply shallow = upsert(m_user, "properties",
        Json::parse(R"({"property_id":"p2","owners":)" + nested(20, "1").toStdString() + "}"));
    EXPECT_EQ(shallow.status, 201) << shallow.raw.toStdString();
}

TEST_F(BackendHostileInput, BadClaimsAreUnauthorized)
{
    // Ten minutes ahead, so no token is refused merely for having expired.
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 600;
    const QByteArray secret = "test-secret-of-this-test-run";
    const auto part = [](const Json &json) {
        // The parts of a JWT are base64url without padding, so a hand-made header and payload need
        // both options.
        return QByteArray::fromStdString(json.dump())
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    // A numeric algorithm, signed as HS256 would be.
    QByteArray numericAlg = part(Json {{"alg", 1}, {"typ", "JWT"}}) + '.'
        + part(Json {{"sub", m_user.userId}, {"role", "authenticated"}, {"exp", later}});
    const QByteArray signedPart = backend::signJwt(Json::object(), secret);
    numericAlg += '.' + signedPart.mid(signedPart.lastIndexOf('.') + 1);
    const std::vector<std::pair<const char *, QByteArray>> tokens = {
        {"numeric alg", numericAlg},
        {"numeric role",
            backend::signJwt(Json {{"sub", m_user.userId}, {"role", 5}, {"exp", later}}, secret)},
        {"numeric sub",
            backend::signJwt(Json {{"sub", 42}, {"role", "authenticated"}, {"exp", later}}, secret)},
        {"object email",
            backend::signJwt(Json {{"sub", m_user.userId}, {"role", "authenticated"},
                                 {"email", Json::object()}, {"exp", later}},
                secret)},
    };
    for (const auto &[name, token] : tokens) {
        SCOPED_TRACE(name);
        const QPair<QByteArray, QByteArray> header {"Authorization", "Bearer " + token};
        const Reply rows = send("GET", "/rest/v1/properties", QByteArray(), {header});
        EXPECT_TRUE(rows.status == 401 || rows.status == 200) << rows.raw.toStdString();
        EXPECT_NE(rows.status, 500);
        // A token with an object as email may be accepted for rows; a numeric alg, role or sub may
        // not.
        if (std::string(name) != "object email") {
            EXPECT_EQ(rows.status, 401);
            EXPECT_EQ(rows.text("code"), "PGRST301");
        }
        // The user endpoint must refuse all four with a 4xx status, the object email included.
        const Reply user = send("GET", "/auth/v1/user", QByteArray(), {header});
        EXPECT_LT(user.status, 500) << user.raw.toStdString();
        EXPECT_GE(user.status, 400);
    }
}

TEST_F(BackendHostileInput, PublicKeyInTheQueryIsAKeyNotAFilter)
{
    // The last argument leaves out the key header, so the key in the query is the only one. Read
    // as a filter, it would name a column and not open the request.
    const Reply rows = send("GET", "/rest/v1/app_versions?apikey=test-public-key", QByteArray(), {}, false);
    EXPECT_EQ(rows.status, 200) << rows.raw.toStdString();
    EXPECT_EQ(rows.json, Json::array());
    const Reply wrong = send("GET", "/rest/v1/app_versions?apikey=guess", QByteArray(), {}, false);
    EXPECT_EQ(wrong.status, 401);
}

TEST_F(BackendHostileInput, HeadAnswersCarryNoBody)
{
    ASSERT_EQ(upsert(m_user, "properties", Json {{"property_id", "p1"}}).status, 201);
    // Body bytes sent after a HEAD answer would be taken by the client for the start of the next
    // answer on a kept connection.
    for (const QString &path : QStringList {"/rest/v1/properties", "/rest/v1/nothing"}) {
        SCOPED_TRACE(path.toStdString());
        const Reply head = send("HEAD", path, QByteArray(), {bearer(m_user)});
        EXPECT_NE(head.status, 0);
        EXPECT_TRUE(head.raw.isEmpty()) << head.raw.toStdString();
    }
    EXPECT_EQ(send("HEAD", "/rest/v1/properties", QByteArray(), {bearer(m_user)}).status, 200);
}

TEST_F(BackendHostileInput, SignUpRefusesOverlongEmailsAndPasswords)
{
    const std::string longLocal(250, 'a');
    std::string euros; // 25 characters, 75 bytes
    for (int i = 0; i < 25; ++i)
        euros += "\xe2\x82\xac";
    struct Case {
        std::string email;
        std::string password;
        int status;
    };
    // The password limit counts bytes: 72 pass, 73 do not, and 25 euro signs of three bytes each
    // make 75, though they are few characters. The first email is 250 + 12 = 262 characters long.
    const std::vector<Case> cases = {
        {longLocal + "@example.com", "secret-pass", 400},
        {"long@example.com", std::string(73, 'p'), 422},
        {"multibyte@example.com", euros, 422},
        {"fits@example.com", std::string(72, 'p'), 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.email.substr(0, 20));
        const Reply reply
            = send("POST", "/auth/v1/signup", Json {{"email", c.email}, {"password", c.password}});
        EXPECT_EQ(reply.status, c.status) << reply.raw.toStdString();
    }
}

TEST_F(BackendHostileInput, FaultSwitchesNeedThePublicKeyAndWellFormedValues)
{
    const Json fault = {{"table", "properties"}, {"status", 503}};
    // Dumped to bytes by hand, because the overload taking Json has no argument for leaving the
    // key out.
    EXPECT_EQ(send("POST", "/__faults", QByteArray::fromStdString(fault.dump()), {}, false).status, 401);
    EXPECT_TRUE(m_server->faults().empty());
    // Wrong types, a negative delay, a fraction, a misspelt name and a body that is no object:
    // each must be refused whole, leaving no fault behind.
    const std::vector<Json> malformed = {
        Json {{"table", "properties"}, {"status", "500"}},
        Json {{"table", "properties"}, {"status", 500}, {"drop", "yes"}},
        Json {{"table", "properties"}, {"status", 500}, {"delayMs", -5}},
        Json {{"table", 7}, {"status", 500}},
        Json {{"table", "properties"}, {"status", 500}, {"times", 1.5}},
        Json {{"table", "properties"}, {"statsu", 500}},
        Json::array(),
    };
    for (const Json &body : malformed) {
        SCOPED_TRACE(body.dump());
        EXPECT_EQ(send("POST", "/__faults", body).status, 400);
    }
    EXPECT_TRUE(m_server->faults().empty());
    EXPECT_EQ(send("POST", "/__faults", fault).status, 201);
}

} // namespace
