/*
 * Checks the switches that make the backend fail on demand. Tests set a fault directly through
 * faults() or over the admin path /__faults, send an ordinary request and look at what the client
 * sees; clear() or a spent times count brings normal answers back.
 */
#include "backend_client.h"

#include <QElapsedTimer>

using backend::Json;

namespace {

class BackendFaults : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        m_owner = signUp("faults@example.com");
    }

    Reply upsertProperty(const std::string &id)
    {
        return upsert(m_owner, "properties", Json {{"property_id", id}, {"property_name", "P"}});
    }

    Session m_owner;
};

TEST_F(BackendFaults, InjectedErrorsAnswerInTheRestShapeForTheirTimes)
{
    struct Case {
        int status;
        const char *code;
    };
    for (const Case &c : {Case {409, "23503"}, Case {409, "23505"}, Case {500, "XX000"}}) {
        SCOPED_TRACE(c.code);
        m_server->faults().add(
            {.table = "properties", .status = c.status, .code = c.code, .message = "boom", .times = 1});
        const Reply failed = upsertProperty("p-" + std::string(c.code));
        EXPECT_EQ(failed.status, c.status);
        EXPECT_EQ(failed.text("code"), c.code);
        EXPECT_EQ(failed.text("message"), "boom");
        // The fault's single time is used up by the first request, so the same upsert now passes.
        // Three codes leave three rows: p-23503, p-23505 and p-XX000.
        EXPECT_EQ(upsertProperty("p-" + std::string(c.code)).status, 201);
    }
    EXPECT_EQ(select(m_owner, "properties").json.size(), 3u);
}

TEST_F(BackendFaults, FaultsHitOnlyTheirTableAndMethod)
{
    m_server->faults().add({.table = "properties", .method = "POST", .status = 500});
    EXPECT_EQ(upsertProperty("p1").status, 500);
    // GET on the same table and POST to another one must both pass while the fault is set.
    EXPECT_EQ(select(m_owner, "properties").status, 200);
    EXPECT_EQ(upsert(m_owner, "user_devices", Json {{"id", "d1"}, {"device_id", "d1"}}).status, 201);
    m_server->faults().clear();
    EXPECT_EQ(upsertProperty("p1").status, 201);
}

TEST_F(BackendFaults, DelayHoldsTheAnswerBack)
{
    m_server->faults().add({.path = "/rest/v1/properties", .delayMs = 300, .times = 1});
    QElapsedTimer timer;
    // Started before the request is sent, so the measured time includes the whole delay.
    timer.start();
    EXPECT_EQ(select(m_owner, "properties").status, 200);
    EXPECT_GE(timer.elapsed(), 300);
}

TEST_F(BackendFaults, DropClosesTheConnectionWithoutAnAnswer)
{
    // The request's path only begins with this text, which is enough to match.
    m_server->faults().add({.path = "/rest/v1/", .drop = true});
    const Reply dropped = upsertProperty("p1");
    // Without a status line the status stays 0; the empty table below shows that the dropped
    // upsert stored nothing.
    EXPECT_EQ(dropped.status, 0);
    EXPECT_NE(dropped.error, QNetworkReply::NoError);
    m_server->faults().clear();
    EXPECT_EQ(select(m_owner, "properties").json, Json::array());
}

TEST_F(BackendFaults, AdminPathAddsAndClearsFaults)
{
    EXPECT_EQ(send("POST", "/__faults", Json {{"table", "properties"}, {"status", 503}, {"code", "PGRST000"}})
                  .status,
        201);
    EXPECT_EQ(upsertProperty("p1").status, 503);
    // A fault that names neither a table nor a path is refused.
    EXPECT_EQ(send("POST", "/__faults", Json {{"status", 500}}).status, 400);
    EXPECT_EQ(send("DELETE", "/__faults").status, 204);
    EXPECT_EQ(upsertProperty("p1").status, 201);
}

TEST_F(BackendFaults, AdminPathIsClosedUnlessEnabled)
{
    backend::BackendOptions options = testOptions();
    options.faultSwitches = false;
    // Destroyed first: assigning alone would build the second server while the first still lives.
    m_server.reset();
    m_server = std::make_unique<backend::BackendServer>(options);
    ASSERT_TRUE(m_server->start());
    EXPECT_EQ(send("POST", "/__faults", Json {{"table", "properties"}, {"status", 500}}).status, 404);
    EXPECT_TRUE(m_server->faults().empty());
}

} // namespace
