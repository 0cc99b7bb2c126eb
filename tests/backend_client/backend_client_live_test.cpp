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
