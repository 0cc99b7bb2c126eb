#include "store/backend_client.h"
#include "store/network_http_transport.h"

#include "backend_server.h"
#include "support/event_loop.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <ostream>

using namespace std::chrono_literals;
using store::BackendClient;
using store::BackendError;

namespace {

// QCoro::waitFor never returns from a task that throws; this runs the task to its end and rethrows.
template<class T>
T finish(QCoro::Task<T> task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<T> inner, std::exception_ptr *error) -> QCoro::Task<std::optional<T>> {
        try {
            co_return co_await std::move(inner);
        } catch (...) {
            *error = std::current_exception();
        }
        co_return std::nullopt;
    };
    std::optional<T> value = QCoro::waitFor(guarded(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

void finish(QCoro::Task<> task)
{
    std::exception_ptr error;
    auto guarded = [](QCoro::Task<> inner, std::exception_ptr *error) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            *error = std::current_exception();
        }
    };
    QCoro::waitFor(guarded(std::move(task), &error));
    if (error)
        std::rethrow_exception(error);
}

class BackendClientLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataFolder.isValid());
        backend::BackendOptions options;
        options.dataFolder = dataFolder.path();
        options.publicKey = "live-test-key";
        options.jwtSecret = "live-test-secret-live-test-secret";
        options.faultSwitches = true;
        options.passwordIterations = 1000;
        server = std::make_unique<backend::BackendServer>(options);
        ASSERT_TRUE(server->start());
        client = std::make_unique<BackendClient>(transport,
            store::BackendSettings {QStringLiteral("http://127.0.0.1:%1").arg(server->port()),
                QStringLiteral("live-test-key"), 10s});
    }

    QTemporaryDir dataFolder;
    std::unique_ptr<backend::BackendServer> server;
    store::NetworkHttpTransport transport;
    std::unique_ptr<BackendClient> client;
};

} // namespace

TEST_F(BackendClientLive, SignsUpWritesReadsWithFiltersAndDeletes)
{
    const store::AuthResponse signedUp = finish(client->signUp(QStringLiteral("live@example.com"),
        QStringLiteral("Secret-pass-1"), OrderedJson({{"first_name", "Live"}})));
    ASSERT_TRUE(signedUp.session.has_value());
    const QString userId = signedUp.session->user.id;
    EXPECT_EQ(client->accessToken(), std::optional<QString>(signedUp.session->accessToken));

    const OrderedJson rows = {
        {{"property_id", "p,1"}, {"user_id", toStdString(userId)}, {"property_name", "Bole \"Plaza\""}},
        {{"property_id", "p 2"}, {"user_id", toStdString(userId)}, {"property_name", "Piassa ቤት"}},
        {{"property_id", "p3"}, {"user_id", toStdString(userId)}, {"property_name", "Kazanchis"}},
    };
    const OrderedJson written
        = finish(client->from(QStringLiteral("properties")).upsert(rows, QStringLiteral("property_id")));
    EXPECT_EQ(written.size(), 3u);

    // Upserting again merges instead of failing on the key.
    OrderedJson renamed = rows[2];
    renamed["property_name"] = "Kazanchis Tower";
    finish(client->from(QStringLiteral("properties")).upsert(renamed));

    const OrderedJson quoted
        = finish(client->from(QStringLiteral("properties"))
                     .select(QStringLiteral("property_id,property_name"))
                     .in(QStringLiteral("property_id"), {QStringLiteral("p,1"), QStringLiteral("p 2")})
                     .order(QStringLiteral("property_id"), false)
                     .fetch());
    EXPECT_EQ(quoted,
        OrderedJson::parse(R"([{"property_id":"p,1","property_name":"Bole \"Plaza\""},)"
                           R"({"property_id":"p 2","property_name":"Piassa ቤት"}])"));

    const OrderedJson one = finish(client->from(QStringLiteral("properties"))
                                       .eq(QStringLiteral("property_id"), QStringLiteral("p3"))
                                       .single());
    EXPECT_EQ(one.value("property_name", ""), "Kazanchis Tower");

    const OrderedJson liked = finish(client->from(QStringLiteral("properties"))
                                         .select(QStringLiteral("property_id"))
                                         .ilike(QStringLiteral("property_name"), QStringLiteral("%plaza%"))
                                         .fetch());
    EXPECT_EQ(liked, OrderedJson::parse(R"([{"property_id":"p,1"}])"));

    finish(client->from(QStringLiteral("properties"))
               .eq(QStringLiteral("property_id"), QStringLiteral("p,1"))
               .remove());
    const OrderedJson left = finish(client->from(QStringLiteral("properties"))
                                        .select(QStringLiteral("property_id"))
                                        .order(QStringLiteral("property_id"))
                                        .fetch());
    EXPECT_EQ(left, OrderedJson::parse(R"([{"property_id":"p 2"},{"property_id":"p3"}])"));

    try {
        finish(client->from(QStringLiteral("properties"))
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
    finish(client->signUp(QStringLiteral("fault@example.com"), QStringLiteral("Secret-pass-1")));
    backend::Fault fault;
    fault.table = QStringLiteral("properties");
    fault.status = 500;
    fault.message = QStringLiteral("injected");
    fault.times = 1;
    server->faults().add(fault);
    try {
        finish(client->from(QStringLiteral("properties")).fetch());
        ADD_FAILURE() << "the fault should fail the request";
    } catch (const BackendError &error) {
        EXPECT_EQ(error.status(), 500);
        EXPECT_EQ(store::backendFailure(error).kind, FailureKind::serverFailure);
    }
    // The fault was good for one request only.
    EXPECT_EQ(finish(client->from(QStringLiteral("properties")).fetch()), OrderedJson::array());

    finish(client->signOut());
    EXPECT_FALSE(client->session().has_value());
    try {
        finish(client->signInWithPassword(QStringLiteral("fault@example.com"), QStringLiteral("wrong")));
        ADD_FAILURE() << "wrong password should fail";
    } catch (const BackendError &error) {
        EXPECT_EQ(error.status(), 400);
        EXPECT_EQ(error.code(), QStringLiteral("invalid_credentials"));
        EXPECT_EQ(error.service(), store::BackendService::auth);
    }
}

namespace {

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
    finish(client->signUp(QStringLiteral("codes@example.com"), QStringLiteral("Secret-pass-1")));
    const QString userId = client->session()->user.id;
    const OrderedJson row = {{"property_id", "p1"}, {"user_id", toStdString(userId)}, {"property_name", "A"}};
    finish(client->from(QStringLiteral("properties")).insert(row));

    const BackendError duplicate
        = failureOf([&] { finish(client->from(QStringLiteral("properties")).insert(row)); });
    EXPECT_EQ(duplicate.status(), 409);
    EXPECT_EQ(duplicate.code(), QStringLiteral("23505"));

    backend::Fault foreignKey;
    foreignKey.table = QStringLiteral("lease_payments");
    foreignKey.status = 409;
    foreignKey.code = QStringLiteral("23503");
    foreignKey.message = QStringLiteral("violates foreign key constraint");
    foreignKey.times = 1;
    server->faults().add(foreignKey);
    const BackendError injected = failureOf([&] {
        finish(client->from(QStringLiteral("lease_payments"))
                   .upsert(OrderedJson {{"payment_id", "pay1"}, {"user_id", toStdString(userId)}}));
    });
    EXPECT_EQ(injected.status(), 409);
    EXPECT_EQ(injected.code(), QStringLiteral("23503"));

    backend::Fault slow;
    slow.table = QStringLiteral("tenants");
    slow.delayMs = 3000;
    slow.times = 1;
    server->faults().add(slow);
    const BackendError timedOut
        = failureOf([&] { finish(client->from(QStringLiteral("tenants")).timeout(200ms).fetch()); });
    EXPECT_EQ(timedOut.status(), 0);
    EXPECT_TRUE(timedOut.isTimeout());
    EXPECT_EQ(store::backendFailure(timedOut).kind, FailureKind::networkFailure);
}

TEST_F(BackendClientLive, AnotherOwnersRowsAreNeitherVisibleNorWritable)
{
    finish(client->signUp(QStringLiteral("owner-a@example.com"), QStringLiteral("Secret-pass-1")));
    const QString ownerA = client->session()->user.id;
    finish(client->from(QStringLiteral("properties"))
               .insert(OrderedJson {
                   {"property_id", "a1"}, {"user_id", toStdString(ownerA)}, {"property_name", "A"}}));

    BackendClient other(transport,
        store::BackendSettings {
            QStringLiteral("http://127.0.0.1:%1").arg(server->port()), QStringLiteral("live-test-key"), 10s});
    finish(other.signUp(QStringLiteral("owner-b@example.com"), QStringLiteral("Secret-pass-1")));

    EXPECT_EQ(finish(other.from(QStringLiteral("properties")).fetch()), OrderedJson::array());
    const BackendError refused = failureOf([&] {
        finish(other.from(QStringLiteral("properties"))
                   .upsert(OrderedJson {{"property_id", "a1"}, {"user_id", toStdString(ownerA)},
                       {"property_name", "taken over"}}));
    });
    EXPECT_EQ(refused.code(), QStringLiteral("42501"));
    EXPECT_EQ(store::backendFailure(refused).kind, FailureKind::permissionDeniedFailure);
    EXPECT_EQ(finish(client->from(QStringLiteral("properties")).single()).value("property_name", ""), "A");
}

TEST_F(BackendClientLive, StorageRoundTrip)
{
    finish(client->signUp(QStringLiteral("files@example.com"), QStringLiteral("Secret-pass-1")));
    const QByteArray bytes("\x00\x01picture\xff", 11);
    finish(client->upload(QStringLiteral("property-files"), QStringLiteral("p1/front.jpg"), bytes,
        QStringLiteral("image/jpeg"), true));
    EXPECT_EQ(
        finish(client->download(QStringLiteral("property-files"), QStringLiteral("p1/front.jpg"))), bytes);
    finish(client->removeObjects(QStringLiteral("property-files"), {QStringLiteral("p1/front.jpg")}));
    const BackendError gone = failureOf(
        [&] { finish(client->download(QStringLiteral("property-files"), QStringLiteral("p1/front.jpg"))); });
    // The storage service answers a missing object with 400 and a not-found body.
    EXPECT_TRUE(gone.status() == 400 || gone.status() == 404) << gone.status();
}
