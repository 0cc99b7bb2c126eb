#include "store/backend_client.h"
#include "store/network_http_transport.h"

#include "support/event_loop.h"
#include "support/stand_in_backend.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <ostream>

using namespace std::chrono_literals;
using store::BackendClient;
using store::BackendError;

namespace {

class BackendClientLive : public ::testing::Test {
protected:
    // A failed ASSERT here ends the set-up, and GoogleTest then skips the test body, so no test
    // dereferences a client that was not built. The server has to be started before the client,
    // whose settings take the URL from it.
    void SetUp() override
    {
        ASSERT_TRUE(dataFolder.isValid());
        server = std::make_unique<backend::BackendServer>(
            standInOptions(dataFolder.path(), "live-test-key", "live-test-secret-live-test-secret"));
        ASSERT_TRUE(server->start());
        client = std::make_unique<BackendClient>(
            transport, store::BackendSettings {standInUrl(*server), QStringLiteral("live-test-key"), 10s});
    }

    // Members are destroyed in reverse order: the client goes before the transport it was built
    // on, and the server before the folder that holds its data.
    QTemporaryDir dataFolder;
    std::unique_ptr<backend::BackendServer> server;
    store::NetworkHttpTransport transport;
    std::unique_ptr<BackendClient> client;
};

} // namespace

TEST_F(BackendClientLive, SignsUpWritesReadsWithFiltersAndDeletes)
{
    const store::AuthResponse signedUp = runTask(client->signUp(QStringLiteral("live@example.com"),
        QStringLiteral("Secret-pass-1"), core::OrderedJson({{"first_name", "Live"}})));
    // The assertion stops the test here, since the next lines dereference the optional session.
    ASSERT_TRUE(signedUp.session.has_value());
    const QString userId = signedUp.session->user.id;
    EXPECT_EQ(client->accessToken(), std::optional<QString>(signedUp.session->accessToken));

    // The keys and names are chosen for what they do to encoding: a comma that would split a list
    // value, a space, double quotes and letters outside Latin-1.
    const core::OrderedJson rows = {
        {{"property_id", "p,1"}, {"user_id", core::toStdString(userId)}, {"property_name", "Bole \"Plaza\""}},
        {{"property_id", "p 2"}, {"user_id", core::toStdString(userId)}, {"property_name", "Piassa ቤት"}},
        {{"property_id", "p3"}, {"user_id", core::toStdString(userId)}, {"property_name", "Kazanchis"}},
    };
    const core::OrderedJson written
        = runTask(client->from(QStringLiteral("properties")).upsert(rows, QStringLiteral("property_id")));
    EXPECT_EQ(written.size(), 3u);

    // Upserting again merges instead of failing on the key.
    core::OrderedJson renamed = rows[2];
    // This row differs from the stored p3 only in its name, and it is sent as a single object
    // without a named conflict column, unlike the array above.
    renamed["property_name"] = "Kazanchis Tower";
    runTask(client->from(QStringLiteral("properties")).upsert(renamed));

    // Left unquoted, "p,1" would read as the two list values p and 1. Passing false to order sorts
    // descending, so "p,1" comes before "p 2" because a comma sorts after a space.
    const core::OrderedJson quoted
        = runTask(client->from(QStringLiteral("properties"))
                      .select(QStringLiteral("property_id,property_name"))
                      .in(QStringLiteral("property_id"), {QStringLiteral("p,1"), QStringLiteral("p 2")})
                      .order(QStringLiteral("property_id"), false)
                      .fetch());
    EXPECT_EQ(quoted,
        core::OrderedJson::parse(R"([{"property_id":"p,1","property_name":"Bole \"Plaza\""},)"
                           R"({"property_id":"p 2","property_name":"Piassa ቤት"}])"));

    // single() gives the row itself rather than an array of one, which is why value() can be
    // called on the result directly.
    const core::OrderedJson one = runTask(client->from(QStringLiteral("properties"))
                                        .eq(QStringLiteral("property_id"), QStringLiteral("p3"))
                                        .single());
    EXPECT_EQ(one.value("property_name", ""), "Kazanchis Tower");

    // ilike ignores case and % stands for any run of characters, so %plaza% finds Bole "Plaza" and
    // neither of the other two names.
    const core::OrderedJson liked = runTask(client->from(QStringLiteral("properties"))
                                          .select(QStringLiteral("property_id"))
                                          .ilike(QStringLiteral("property_name"), QStringLiteral("%plaza%"))
                                          .fetch());
    EXPECT_EQ(liked, core::OrderedJson::parse(R"([{"property_id":"p,1"}])"));

    runTask(client->from(QStringLiteral("properties"))
                .eq(QStringLiteral("property_id"), QStringLiteral("p,1"))
                .remove());
    // The two other rows must survive, which shows that the filter reached the delete. The default
    // order is ascending, so "p 2" precedes "p3".
    const core::OrderedJson left = runTask(client->from(QStringLiteral("properties"))
                                         .select(QStringLiteral("property_id"))
                                         .order(QStringLiteral("property_id"))
                                         .fetch());
    EXPECT_EQ(left, core::OrderedJson::parse(R"([{"property_id":"p 2"},{"property_id":"p3"}])"));

    // No row matches, and single() must turn that into an error instead of an empty result.
    try {
        runTask(client->from(QStringLiteral("properties"))
                    .eq(QStringLiteral("property_id"), QStringLiteral("none"))
                    .single());
        ADD_FAILURE() << "no row should fail";
    } catch (const BackendError &error) {
        EXPECT_EQ(error.status(), 406);
        EXPECT_EQ(error.code(), QStringLiteral("PGRST116"));
    }
}

TEST_F(BackendClientLive, ReportsInjectedFaultsAndWrongCredentials)
{
    runTask(client->signUp(QStringLiteral("fault@example.com"), QStringLiteral("Secret-pass-1")));
    backend::Fault fault;
    fault.table = QStringLiteral("properties");
    fault.status = 500;
    fault.message = QStringLiteral("injected");
    // One matching request uses the fault up, which the second fetch below relies on.
    fault.times = 1;
    server->faults().add(fault);
    try {
        runTask(client->from(QStringLiteral("properties")).fetch());
        ADD_FAILURE() << "the fault should fail the request";
    } catch (const BackendError &error) {
        EXPECT_EQ(error.status(), 500);
        EXPECT_EQ(store::backendFailure(error).kind, core::FailureKind::serverFailure);
    }
    // The fault was good for one request only.
    EXPECT_EQ(runTask(client->from(QStringLiteral("properties")).fetch()), core::OrderedJson::array());

    runTask(client->signOut());
    EXPECT_FALSE(client->session().has_value());
    try {
        runTask(client->signInWithPassword(QStringLiteral("fault@example.com"), QStringLiteral("wrong")));
        ADD_FAILURE() << "wrong password should fail";
    } catch (const BackendError &error) {
        EXPECT_EQ(error.status(), 400);
        EXPECT_EQ(error.code(), QStringLiteral("invalid_credentials"));
        // Auth and table errors share one exception type; service() tells which part of the
        // backend answered.
        EXPECT_EQ(error.service(), store::BackendService::auth);
    }
}

namespace {

// Runs the call and returns a copy of the BackendError it throws, so that a test can check it
// outside a catch block. Other exception types pass through. When nothing is thrown, the test is
// marked failed but goes on with a substitute error of status 0; ADD_FAILURE is used because an
// ASSERT cannot return from a function with a result.
template<class F>
BackendError failureOf(F &&call)
{
    try {
        call();
    } catch (const BackendError &error) {
        return error;
    }
    ADD_FAILURE() << "the request should fail";
    return BackendError(store::BackendService::rest, 0, {}, QStringLiteral("no failure"));
}

} // namespace

TEST_F(BackendClientLive, ErrorsCarryStatusAndCode)
{
    runTask(client->signUp(QStringLiteral("codes@example.com"), QStringLiteral("Secret-pass-1")));
    const QString userId = client->session()->user.id;
    const core::OrderedJson row = {{"property_id", "p1"}, {"user_id", core::toStdString(userId)}, {"property_name", "A"}};
    // The first insert takes the key p1, so the same row sent again must collide. Unlike upsert,
    // insert does not merge.
    runTask(client->from(QStringLiteral("properties")).insert(row));

    const BackendError duplicate
        = failureOf([&] { runTask(client->from(QStringLiteral("properties")).insert(row)); });
    EXPECT_EQ(duplicate.status(), 409);
    EXPECT_EQ(duplicate.code(), QStringLiteral("23505"));

    // The foreign key error is injected rather than provoked, so it does not depend on which
    // relations the server enforces.
    backend::Fault foreignKey;
    foreignKey.table = QStringLiteral("lease_payments");
    foreignKey.status = 409;
    foreignKey.code = QStringLiteral("23503");
    foreignKey.message = QStringLiteral("violates foreign key constraint");
    foreignKey.times = 1;
    server->faults().add(foreignKey);
    const BackendError injected = failureOf([&] {
        runTask(client->from(QStringLiteral("lease_payments"))
                    .upsert(core::OrderedJson {{"payment_id", "pay1"}, {"user_id", core::toStdString(userId)}}));
    });
    EXPECT_EQ(injected.status(), 409);
    EXPECT_EQ(injected.code(), QStringLiteral("23503"));

    backend::Fault slow;
    slow.table = QStringLiteral("tenants");
    // The answer is held for 3 seconds, longer than the 200 ms given to the request but shorter
    // than the client's 10 second default, so only the per-request limit can end it.
    slow.delayMs = 3000;
    slow.times = 1;
    server->faults().add(slow);
    const BackendError timedOut
        = failureOf([&] { runTask(client->from(QStringLiteral("tenants")).timeout(200ms).fetch()); });
    // Status 0 means that no HTTP answer arrived, and such an error counts as a network failure.
    EXPECT_EQ(timedOut.status(), 0);
    EXPECT_TRUE(timedOut.isTimeout());
    EXPECT_EQ(store::backendFailure(timedOut).kind, core::FailureKind::networkFailure);
}

TEST_F(BackendClientLive, AnotherOwnersRowsAreNeitherVisibleNorWritable)
{
    runTask(client->signUp(QStringLiteral("owner-a@example.com"), QStringLiteral("Secret-pass-1")));
    const QString ownerA = client->session()->user.id;
    runTask(client->from(QStringLiteral("properties"))
                .insert(core::OrderedJson {
                    {"property_id", "a1"}, {"user_id", core::toStdString(ownerA)}, {"property_name", "A"}}));

    // The second client shares the transport but holds its own session, so both owners stay signed
    // in side by side.
    BackendClient other(
        transport, store::BackendSettings {standInUrl(*server), QStringLiteral("live-test-key"), 10s});
    runTask(other.signUp(QStringLiteral("owner-b@example.com"), QStringLiteral("Secret-pass-1")));

    EXPECT_EQ(runTask(other.from(QStringLiteral("properties")).fetch()), core::OrderedJson::array());
    // The row names owner A both by its key and by its user_id, so accepting it would overwrite
    // A's property from B's session.
    const BackendError refused = failureOf([&] {
        runTask(other.from(QStringLiteral("properties"))
                    .upsert(core::OrderedJson {{"property_id", "a1"}, {"user_id", core::toStdString(ownerA)},
                        {"property_name", "taken over"}}));
    });
    EXPECT_EQ(refused.code(), QStringLiteral("42501"));
    EXPECT_EQ(store::backendFailure(refused).kind, core::FailureKind::permissionDeniedFailure);
    // An unfiltered single() succeeds only if exactly one row is visible, so this checks both the
    // row count and the unchanged name.
    EXPECT_EQ(runTask(client->from(QStringLiteral("properties")).single()).value("property_name", ""), "A");
}

TEST_F(BackendClientLive, StorageRoundTrip)
{
    runTask(client->signUp(QStringLiteral("files@example.com"), QStringLiteral("Secret-pass-1")));
    // The explicit length keeps the zero byte at the start, where a constructor without a length
    // would stop. Ten bytes are written out, and the eleventh is the literal's own terminating
    // zero.
    const QByteArray bytes("\x00\x01picture\xff", 11);
    runTask(client->upload(QStringLiteral("property-files"), QStringLiteral("p1/front.jpg"), bytes,
        QStringLiteral("image/jpeg"), true));
    EXPECT_EQ(
        runTask(client->download(QStringLiteral("property-files"), QStringLiteral("p1/front.jpg"))), bytes);
    runTask(client->upload(QStringLiteral("property-files"), QStringLiteral("p1/back.jpg"), bytes,
        QStringLiteral("image/jpeg"), true));
    // One request removes both; a missing object is left out of the answer.
    const core::OrderedJson removed = runTask(client->removeObjects(QStringLiteral("property-files"),
        {QStringLiteral("p1/front.jpg"), QStringLiteral("p1/missing.jpg"), QStringLiteral("p1/back.jpg")}));
    // Both assertions guard the indexing below; the dump shows the server's answer if its shape is
    // different.
    ASSERT_TRUE(removed.is_array()) << removed.dump();
    ASSERT_EQ(removed.size(), 2u) << removed.dump();
    EXPECT_EQ(removed[0].value("name", ""), "p1/front.jpg");
    EXPECT_EQ(removed[1].value("name", ""), "p1/back.jpg");
    const BackendError gone = failureOf(
        [&] { runTask(client->download(QStringLiteral("property-files"), QStringLiteral("p1/front.jpg"))); });
    // The storage service answers a missing object with 400 and a not-found body.
    EXPECT_TRUE(gone.status() == 400 || gone.status() == 404) << gone.status();
}
