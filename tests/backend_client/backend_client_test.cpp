/*
 * Checks BackendClient without a network: which requests it builds, how it reads answers and
 * errors, and when it changes its session. A recording transport stands in for HTTP; a test queues
 * answers, runs a client call and then inspects the recorded request, the result or the thrown
 * error. A fake clock drives session expiry and time-outs, so no test waits in real time. Answers
 * are used in the order they were queued, so each must be queued before the call that is to
 * receive it. The last tests cover the splitting of long key lists and the building of endpoint
 * URLs.
 */
#include "core/clock.h"
#include "store/backend_client.h"

#include "support/event_loop.h"

#include "support/printers.h"

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <vector>

using namespace std::chrono_literals;
using store::AuthSession;
using store::BackendClient;
using store::BackendError;
using store::BackendService;
using store::BackendSettings;
using store::HttpRequest;
using store::HttpResponse;
using store::HttpTransport;

namespace {

// Has no trailing slash, so expected URLs are formed by appending a path that starts with one.
const QString baseUrl = QStringLiteral("http://127.0.0.1:54321");
const QString publicKey = QStringLiteral("public-key");

// Builds an HTTP reply with a status and a body and leaves the other fields at their defaults.
// Requests that got no reply use HttpResponse::failed instead.
HttpResponse answer(int status, const QByteArray &body)
{
    HttpResponse response;
    response.status = status;
    response.body = body;
    return response;
}

// Records every request and answers from a queue (200 "[]" once the queue is empty); with a delay
// the answer comes only when the fake clock has moved that far.
class RecordingTransport final : public HttpTransport {
public:
    // Without a clock the delay is ignored and the answer comes at once.
    explicit RecordingTransport(core::Clock *clock = nullptr) : m_clock(clock) { }

    // The request is recorded and its answer taken from the queue before the wait, so a test can
    // inspect the request while the answer is still pending, and a later change to the queue does
    // not affect it. Taking the request by value keeps it alive in the coroutine across the
    // suspension.
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        requests.push_back(request);
        HttpResponse response = answers.empty() ? answer(200, "[]") : answers.front();
        if (!answers.empty())
            answers.pop_front();
        if (m_clock && delay.count() > 0)
            co_await m_clock->sleep(delay);
        co_return response;
    }

    // Needs at least one recorded request. The reference points into the vector and may dangle
    // after the next send, so read what is needed before making another call.
    const HttpRequest &last() const { return requests.back(); }

    std::vector<HttpRequest> requests;
    // Consumed from the front, one per request. An answer left over from one call would be given
    // to the next.
    std::deque<HttpResponse> answers;
    // Read when a request is sent; changing it later leaves requests already waiting as they are.
    std::chrono::milliseconds delay {0};

private:
    // Borrowed, may be null, and must outlive any request that is still sleeping on it.
    core::Clock *m_clock;
};

// Leaves out expires_at on purpose, so that the client has to derive the expiry. The refresh test
// edits this text by search and replace and depends on the exact spelling of the tokens and of
// expires_in.
const QByteArray sessionBody
    = R"({"access_token":"access-1","token_type":"bearer","expires_in":3600,)"
      R"("refresh_token":"refresh-1","user":{"id":"user-1","email":"a@example.com",)"
      R"("email_confirmed_at":"2024-01-01T00:00:00Z","user_metadata":{"first_name":"Abebe"},)"
      R"("identities":[{"provider":"email"}]}})";

QString header(const HttpRequest &request, const char *name)
{
    return request.header(QString::fromLatin1(name)).value_or(QStringLiteral("<none>"));
}

class BackendClientTest : public ::testing::Test {
protected:
    // The base URL is passed with a trailing slash while the expectations use it without one, so
    // every URL check here also shows that the slash is not doubled.
    BackendClientTest()
        : transport(&clock), client(transport, {baseUrl + QStringLiteral("/"), publicKey}, clock)
    {
    }

    // Leaves the client with access-1 and refresh-1. The queue must be empty beforehand, because
    // the session answer is added at its end and sign-in takes the one at the front.
    void signIn()
    {
        transport.answers.push_back(answer(200, sessionBody));
        runTask(client.signInWithPassword(QStringLiteral("a@example.com"), QStringLiteral("secret")));
    }

    // Declared first because the transport and the client both refer to it; they are built after
    // it and destroyed before it.
    core::FakeClock clock {core::DateTime::utc(2024, 1, 1)};
    RecordingTransport transport;
    BackendClient client;
};

} // namespace

TEST_F(BackendClientTest, SignInSendsPasswordGrantAndHoldsTheSession)
{
    int changes = 0;
    QObject::connect(&client, &BackendClient::sessionChanged, [&] { ++changes; });
    transport.answers.push_back(answer(200, sessionBody));
    // The quote in the password must reach the body escaped, as the body check below expects.
    const store::AuthResponse result
        = runTask(client.signInWithPassword(QStringLiteral("a@example.com"), QStringLiteral("p\"w")));

    const HttpRequest &request = transport.last();
    EXPECT_EQ(request.method, QStringLiteral("POST"));
    EXPECT_EQ(request.url.toString(QUrl::FullyEncoded),
        baseUrl + QStringLiteral("/auth/v1/token?grant_type=password"));
    EXPECT_EQ(header(request, "apikey"), publicKey);
    // No session is held yet, so only the public key goes along.
    EXPECT_EQ(header(request, "Authorization"), QStringLiteral("<none>"));
    EXPECT_EQ(header(request, "Content-Type"), QStringLiteral("application/json"));
    EXPECT_EQ(request.body, QByteArray(R"({"email":"a@example.com","password":"p\"w"})"));

    ASSERT_TRUE(result.session.has_value());
    const AuthSession &session = *result.session;
    EXPECT_EQ(session.accessToken, QStringLiteral("access-1"));
    EXPECT_EQ(session.refreshToken, QStringLiteral("refresh-1"));
    // The fake clock stands at 1704067200 seconds since the epoch, so a lifetime of 3600 makes the
    // expiry 1704070800.
    EXPECT_EQ(session.expiresIn, 3600);
    // Without expires_at the client works it out from its clock.
    EXPECT_EQ(session.expiresAt, core::DateTime::utc(2024, 1, 1).microsecondsSinceEpoch() / 1000000 + 3600);
    EXPECT_EQ(session.user.id, QStringLiteral("user-1"));
    EXPECT_EQ(session.user.email, QStringLiteral("a@example.com"));
    EXPECT_TRUE(session.user.isEmailConfirmed());
    EXPECT_EQ(session.user.userMetadata, core::OrderedJson({{"first_name", "Abebe"}}));
    EXPECT_EQ(session.user.identities.size(), 1u);
    EXPECT_EQ(client.accessToken(), std::optional<QString>(QStringLiteral("access-1")));
    // One sign-in gives one signal, although the token, the user and the expiry are all set by it.
    EXPECT_EQ(changes, 1);

    // Every later request carries the bearer token.
    runTask(client.from(QStringLiteral("users")).fetch());
    EXPECT_EQ(header(transport.last(), "Authorization"), QStringLiteral("Bearer access-1"));
    EXPECT_EQ(header(transport.last(), "apikey"), publicKey);
}

TEST_F(BackendClientTest, SignUpWaitingForConfirmationGivesUserWithoutSession)
{
    // The answer is a bare user object with no token in it, and the client has to recognise it as
    // a user rather than as a broken session.
    transport.answers.push_back(
        answer(200, R"({"id":"user-2","email":"b@example.com","confirmation_sent_at":"x"})"));
    const store::AuthResponse result = runTask(client.signUp(
        QStringLiteral("b@example.com"), QStringLiteral("pw"), core::OrderedJson({{"first_name", "Sara"}})));

    EXPECT_EQ(transport.last().url.toString(), baseUrl + QStringLiteral("/auth/v1/signup"));
    // The extra fields of the sign-up travel under "data", apart from the credentials.
    EXPECT_EQ(transport.last().body,
        QByteArray(R"({"email":"b@example.com","password":"pw","data":{"first_name":"Sara"}})"));
    EXPECT_FALSE(result.session.has_value());
    ASSERT_TRUE(result.user.has_value());
    EXPECT_EQ(result.user->id, QStringLiteral("user-2"));
    EXPECT_FALSE(result.user->isEmailConfirmed());
    // The user is only returned to the caller; without a token the client must not count as signed
    // in.
    EXPECT_FALSE(client.session().has_value());
}

TEST_F(BackendClientTest, RefreshUsesTheHeldTokenAndReplacesTheSession)
{
    signIn();
    // The replacements work on a copy, as QByteArray::replace changes its object. With expires_at
    // present the client must take 1900000000 as it is and not the 1704070800 its clock would
    // give.
    transport.answers.push_back(answer(200,
        QByteArray(sessionBody)
            .replace("access-1", "access-2")
            .replace("refresh-1", "refresh-2")
            .replace(R"("expires_in":3600,)", R"("expires_in":3600,"expires_at":1900000000,)")));
    runTask(client.refreshSession());

    EXPECT_EQ(
        transport.last().url.toString(), baseUrl + QStringLiteral("/auth/v1/token?grant_type=refresh_token"));
    // The token sent is the one held before the call; refresh-2 arrives only with the answer.
    EXPECT_EQ(transport.last().body, QByteArray(R"({"refresh_token":"refresh-1"})"));
    ASSERT_TRUE(client.session().has_value());
    EXPECT_EQ(client.session()->accessToken, QStringLiteral("access-2"));
    EXPECT_EQ(client.session()->refreshToken, QStringLiteral("refresh-2"));
    EXPECT_EQ(client.session()->expiresAt, 1900000000);
}

TEST_F(BackendClientTest, RefusedRefreshDropsTheSessionButANetworkErrorKeepsIt)
{
    signIn();
    // A failed connection says nothing about the token, so the session has to stay for a later
    // attempt.
    transport.answers.push_back(HttpResponse::failed(QStringLiteral("Connection refused")));
    EXPECT_THROW(runTask(client.refreshSession()), BackendError);
    EXPECT_TRUE(client.session().has_value());

    // Here the backend itself refuses the token, so keeping the session would only repeat the
    // refusal.
    transport.answers.push_back(answer(400,
        R"({"code":400,"error_code":"refresh_token_not_found","msg":"Invalid Refresh Token: Refresh Token Not Found"})"));
    try {
        runTask(client.refreshSession());
        ADD_FAILURE() << "refresh should fail";
    } catch (const BackendError &error) {
        EXPECT_EQ(error.status(), 400);
        EXPECT_EQ(error.code(), QStringLiteral("refresh_token_not_found"));
        EXPECT_EQ(error.message(), QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
    }
    EXPECT_FALSE(client.session().has_value());
    // Nothing to refresh with: no request goes out.
    const size_t sent = transport.requests.size();
    // The earlier refusal already dropped the session, so the call must fail by itself. The
    // unchanged request count proves that nothing was sent.
    EXPECT_THROW(runTask(client.refreshSession()), BackendError);
    EXPECT_EQ(transport.requests.size(), sent);
}

TEST_F(BackendClientTest, SignOutDropsTheSessionEvenWhenTheBackendFails)
{
    signIn();
    // A successful sign-out has an empty body, which must not be read as invalid JSON.
    transport.answers.push_back(answer(204, {}));
    runTask(client.signOut());
    EXPECT_EQ(transport.last().url.toString(), baseUrl + QStringLiteral("/auth/v1/logout"));
    // The bearer token has to be on the request even though the session is gone once the call is
    // done.
    EXPECT_EQ(header(transport.last(), "Authorization"), QStringLiteral("Bearer access-1"));
    EXPECT_FALSE(client.session().has_value());

    // A token the backend no longer knows counts as signed out.
    signIn();
    transport.answers.push_back(answer(401, R"({"code":401,"error_code":"bad_jwt","msg":"invalid JWT"})"));
    EXPECT_NO_THROW(runTask(client.signOut()));
    EXPECT_FALSE(client.session().has_value());

    // Each part signs in again because the one before it dropped the session.
    signIn();
    transport.answers.push_back(HttpResponse::failed(QStringLiteral("Host unreachable")));
    // The caller learns that the backend was not reached, yet the local session is dropped all the
    // same.
    EXPECT_THROW(runTask(client.signOut()), BackendError);
    EXPECT_FALSE(client.session().has_value());
}

TEST_F(BackendClientTest, CurrentUserReadsTheTokensUserAndUpdatesTheSession)
{
    signIn();
    // The answer holds a user and no tokens, and its email differs from the one in the session, so
    // an update can be told apart from the old value.
    transport.answers.push_back(answer(
        200, R"({"id":"user-1","email":"new@example.com","email_confirmed_at":"2024-02-02T00:00:00Z"})"));
    const store::AuthUser user = runTask(client.currentUser());
    EXPECT_EQ(transport.last().method, QStringLiteral("GET"));
    EXPECT_EQ(transport.last().url.toString(), baseUrl + QStringLiteral("/auth/v1/user"));
    EXPECT_EQ(user.email, QStringLiteral("new@example.com"));
    // Only the user inside the session is replaced; the tokens stay, or the next request would go
    // out unsigned.
    EXPECT_EQ(client.session()->user.email, QStringLiteral("new@example.com"));
    EXPECT_EQ(client.session()->accessToken, QStringLiteral("access-1"));
}

TEST_F(BackendClientTest, BuildsEachRequestInTheBackendsForm)
{
    signIn();
    // One call and the request it must produce. The url is the part after the base URL. Only the
    // headers listed are checked, besides the key and the bearer token that the loop checks for
    // every case.
    struct Case {
        const char *name;
        // The calls return different task types; the task helper wraps them so that they fit this
        // one signature.
        std::function<QCoro::Task<>(BackendClient &)> call;
        QString method;
        QString url;
        std::vector<std::pair<const char *, QString>> headers;
        QByteArray body;
    };
    const core::OrderedJson row = {{"property_id", "p1"}, {"property_name", "Bole Plaza"}};
    const QString objectAccept = QStringLiteral("application/vnd.pgrst.object+json");
    const QString json = QStringLiteral("application/json");
    const QString upsertPrefer = QStringLiteral("resolution=merge-duplicates,return=representation");
    // Wraps a call so that its result is awaited and dropped. The inner lambda is a coroutine that
    // reads its capture through the closure object, so the closure must outlive the task. It does,
    // because it lives in the cases vector until the loop has finished.
    const auto task = [](auto inner) -> std::function<QCoro::Task<>(BackendClient &)> {
        return [inner](BackendClient &c) -> QCoro::Task<> { co_await inner(c); };
    };
    const std::vector<Case> cases = {
        {"select with filters", task([](BackendClient &c) {
             // Filters come first in the order of the calls, then select, order and limit,
             // although select is called before the filters. The list is in.(a,"b,c") before
             // encoding: only the value that contains a comma is quoted.
             return c.from(QStringLiteral("properties"))
                 .select(QStringLiteral("*"))
                 .eq(QStringLiteral("user_id"), QStringLiteral("u 1"))
                 .in(QStringLiteral("property_id"), {QStringLiteral("a"), QStringLiteral("b,c")})
                 .order(QStringLiteral("created_at"), false)
                 .limit(10)
                 .fetch();
         }),
            QStringLiteral("GET"),
            QStringLiteral(
                "/rest/v1/properties?user_id=eq.u%201&property_id=in.%28a%2C%22b%2Cc%22%29&select=%2A"
                "&order=created_at.desc&limit=10"),
            {{"Accept", json}, {"Prefer", QStringLiteral("<none>")}}, {}},
        {"single", task([](BackendClient &c) {
             // The single row is asked for through the Accept header; the URL gets no limit and,
             // without a select call, no select parameter.
             return c.from(QStringLiteral("users"))
                 .eq(QStringLiteral("user_id"), QStringLiteral("u1"))
                 .single();
         }),
            QStringLiteral("GET"), QStringLiteral("/rest/v1/users?user_id=eq.u1"), {{"Accept", objectAccept}},
            {}},
        {"insert", task([row](BackendClient &c) { return c.from(QStringLiteral("properties")).insert(row); }),
            QStringLiteral("POST"), QStringLiteral("/rest/v1/properties"),
            {{"Prefer", QStringLiteral("return=representation")}, {"Content-Type", json}},
            R"({"property_id":"p1","property_name":"Bole Plaza"})"},
        {"store upsert of one row", task([row](BackendClient &c) {
             // on_conflict goes in front of the filter and the selected columns, whatever the
             // order of the calls. Two separate headers ask for merging and for one object.
             return c.from(QStringLiteral("user_property_access"))
                 .eq(QStringLiteral("id"), QStringLiteral("g1"))
                 .select(QStringLiteral("id,user_id"))
                 .expectSingle()
                 .upsert(row, QStringLiteral("id"));
         }),
            QStringLiteral("POST"),
            QStringLiteral("/rest/v1/user_property_access?on_conflict=id&id=eq.g1&select=id%2Cuser_id"),
            {{"Prefer", upsertPrefer}, {"Accept", objectAccept}},
            R"({"property_id":"p1","property_name":"Bole Plaza"})"},
        // The union of the rows' columns in first-seen order, whatever each row's own order; the body's
        // text is the rows' compact UTF-8 as it is.
        {"upload merging the rows' columns", task([](BackendClient &c) {
             // The first row gives property_id and property_name, the second adds parent_id and
             // the third owners. The escaped letters are sent as the six bytes e1 89 a0 e1 88 88.
             // Prefer does not ask for the written rows back, unlike a plain upsert.
             const core::OrderedJson rows
                 = core::OrderedJson::parse(R"([{"property_id":"p1","property_name":"Bole \u1260\u1208"},)"
                                            R"({"property_name":"B","property_id":"p2","parent_id":"p1"},)"
                                            R"({"owners":[],"property_id":"p3"}])");
             return c.from(QStringLiteral("properties")).upsertMergingColumns(rows);
         }),
            QStringLiteral("POST"),
            QStringLiteral("/rest/v1/properties?columns=property_id%2Cproperty_name%2Cparent_id%2Cowners"),
            {{"Prefer", QStringLiteral("resolution=merge-duplicates")}, {"Content-Type", json}},
            QByteArray(R"([{"property_id":"p1","property_name":"Bole )") + "\xe1\x89\xa0\xe1\x88\x88"
                + R"("},{"property_name":"B","property_id":"p2","parent_id":"p1"},)"
                + R"({"owners":[],"property_id":"p3"}])"},
        {"update", task([](BackendClient &c) {
             // The filter is needed for the call to be accepted at all: update without one throws.
             return c.from(QStringLiteral("users"))
                 .eq(QStringLiteral("user_id"), QStringLiteral("u1"))
                 .update(core::OrderedJson({{"phone", "+251"}}));
         }),
            QStringLiteral("PATCH"), QStringLiteral("/rest/v1/users?user_id=eq.u1"),
            {{"Prefer", QStringLiteral("return=representation")}}, R"({"phone":"+251"})"},
        {"delete", task([](BackendClient &c) {
             // Both filters must appear, since the DELETE reaches the rows they select. The slash
             // in d/1 is encoded as %2F because it belongs to a value.
             return c.from(QStringLiteral("user_devices"))
                 .eq(QStringLiteral("user_id"), QStringLiteral("u1"))
                 .eq(QStringLiteral("device_id"), QStringLiteral("d/1"))
                 .remove();
         }),
            QStringLiteral("DELETE"),
            QStringLiteral("/rest/v1/user_devices?user_id=eq.u1&device_id=eq.d%2F1"), {}, {}},
        {"procedure", task([](BackendClient &c) {
             return c.rpc(QStringLiteral("register_device"),
                 core::OrderedJson({{"p_device_id", "d1"}, {"p_os", "linux"}}));
         }),
            QStringLiteral("POST"), QStringLiteral("/rest/v1/rpc/register_device"), {{"Content-Type", json}},
            R"({"p_device_id":"d1","p_os":"linux"})"},
        {"server function", task([](BackendClient &c) -> QCoro::Task<store::FunctionResponse> {
             // invoke gives a FunctionResponse instead of JSON, which the wrapper drops like any
             // other result.
             return c.invoke(QStringLiteral("verify-email-otp"),
                 core::OrderedJson({{"email", "a@b"}, {"code", "123456"}}));
         }),
            QStringLiteral("POST"), QStringLiteral("/functions/v1/verify-email-otp"),
            {{"Content-Type", json}}, R"({"email":"a@b","code":"123456"})"},
        {"storage upload", task([](BackendClient &c) {
             // The slash in the object path stays a separator while the space becomes %20. The
             // last argument appears as the x-upsert header, and the body is sent as the plain
             // bytes with the given content type.
             return c.upload(QStringLiteral("property-files"), QStringLiteral("u1/photo 1.jpg"), "JPEG",
                 QStringLiteral("image/jpeg"), true);
         }),
            QStringLiteral("POST"), QStringLiteral("/storage/v1/object/property-files/u1/photo%201.jpg"),
            {{"x-upsert", QStringLiteral("true")}, {"Content-Type", QStringLiteral("image/jpeg")}}, "JPEG"},
        {"storage download", task([](BackendClient &c) {
             return c.download(QStringLiteral("tenant-files"), QStringLiteral("t1/id.pdf"));
         }),
            QStringLiteral("GET"), QStringLiteral("/storage/v1/object/tenant-files/t1/id.pdf"), {}, {}},
        {"storage remove", task([](BackendClient &c) {
             // The URL names only the bucket; the object paths go in the JSON body, so one request
             // can remove several.
             return c.removeObjects(QStringLiteral("contract-files"), {QStringLiteral("c1/a.pdf")});
         }),
            QStringLiteral("DELETE"), QStringLiteral("/storage/v1/object/contract-files"),
            {{"Content-Type", json}}, R"({"prefixes":["c1/a.pdf"]})"},
    };
    for (const Case &c : cases) {
        // An empty object is valid JSON, which is enough here because the results are dropped and
        // only the request is checked.
        transport.answers.push_back(answer(200, "{}"));
        runTask(c.call(client));
        const HttpRequest &request = transport.last();
        EXPECT_EQ(request.method, c.method) << c.name;
        // The fully encoded form is compared because the default form of toString may show some
        // escapes decoded and hide a difference.
        EXPECT_EQ(request.url.toString(QUrl::FullyEncoded), baseUrl + c.url) << c.name;
        EXPECT_EQ(header(request, "apikey"), publicKey) << c.name;
        EXPECT_EQ(header(request, "Authorization"), QStringLiteral("Bearer access-1")) << c.name;
        for (const auto &[name, value] : c.headers)
            EXPECT_EQ(header(request, name), value) << c.name << " " << name;
        EXPECT_EQ(request.body, c.body) << c.name;
    }
}

TEST_F(BackendClientTest, AnswersRowsObjectsAndAtMostOneRow)
{
    transport.answers.push_back(answer(200, R"([{"id":1},{"id":2}])"));
    EXPECT_EQ(runTask(client.from(QStringLiteral("ads")).fetch()),
        core::OrderedJson::parse(R"([{"id":1},{"id":2}])"));

    // An empty body of a write still reads as no rows.
    transport.answers.push_back(answer(201, {}));
    // Even an empty object may be inserted: the rule that a write needs a filter holds for update
    // and remove, not for insert.
    EXPECT_EQ(runTask(client.from(QStringLiteral("ads")).insert(core::OrderedJson::object())),
        core::OrderedJson::array());

    // No row is not an error here. The result is a default OrderedJson, which is null, so it
    // differs from both an empty array and an empty object.
    transport.answers.push_back(answer(200, "[]"));
    EXPECT_EQ(runTask(client.from(QStringLiteral("ads")).maybeSingle()), core::OrderedJson());
    transport.answers.push_back(answer(200, R"([{"id":7}])"));
    EXPECT_EQ(runTask(client.from(QStringLiteral("ads")).maybeSingle()), core::OrderedJson({{"id", 7}}));
    // The answer has status 200, so the client itself must notice the second row and raise the
    // same code that the backend uses for a failed single().
    transport.answers.push_back(answer(200, R"([{"id":7},{"id":8}])"));
    try {
        runTask(client.from(QStringLiteral("ads")).maybeSingle());
        ADD_FAILURE() << "two rows should fail";
    } catch (const BackendError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("PGRST116"));
    }
    // maybeSingle reads an array, never asks for an object.
    EXPECT_EQ(header(transport.last(), "Accept"), QStringLiteral("application/json"));

    // A success status does not help when the body cannot be parsed; the error gets a code of the
    // client's own.
    transport.answers.push_back(answer(200, "<html>"));
    try {
        runTask(client.rpc(QStringLiteral("get_refresh_config")));
        ADD_FAILURE() << "a body that is not JSON should fail";
    } catch (const BackendError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("invalid_response"));
    }

    // Server functions may answer with plain text, which invoke hands on as a JSON string, whereas
    // rpc above fails on such a body.
    transport.answers.push_back(answer(200, "plain text"));
    const store::FunctionResponse function = runTask(client.invoke(QStringLiteral("check-user-status")));
    EXPECT_EQ(function.status, 200);
    EXPECT_EQ(function.data, core::OrderedJson("plain text"));
}

TEST_F(BackendClientTest, RefusesWritesWithoutFiltersAndUnsafePaths)
{
    // No task is run here: the exception must come from the call itself, before any task exists
    // that could store it.
    EXPECT_THROW((void)client.from(QStringLiteral("properties")).update(core::OrderedJson::object()),
        std::invalid_argument);
    EXPECT_THROW((void)client.from(QStringLiteral("properties")).remove(), std::invalid_argument);
    // The table name is checked as soon as the query is started, since it becomes part of the
    // path.
    EXPECT_THROW(client.from(QStringLiteral("properties; drop")), std::invalid_argument);
    EXPECT_THROW(runTask(client.rpc(QStringLiteral("a/../b"))), std::invalid_argument);
    // A ".." segment would leave the bucket's path once the URL is normalised, so the path is
    // refused, not cleaned up.
    EXPECT_THROW(
        runTask(client.download(QStringLiteral("property-files"), QStringLiteral("u1/../../secret"))),
        std::invalid_argument);
    // The doubled slash makes an empty path segment, which is refused as well.
    EXPECT_THROW(client.publicUrl(QStringLiteral("public-listing-media"), QStringLiteral("a//b")),
        std::invalid_argument);
    // Every refusal above must come before anything is sent.
    EXPECT_TRUE(transport.requests.empty());

    // A literal # would begin the fragment and cut the path short, so it becomes %23; the space
    // becomes %20.
    EXPECT_EQ(client.publicUrl(QStringLiteral("public-listing-media"), QStringLiteral("l1/front door#1.png")),
        baseUrl + QStringLiteral("/storage/v1/object/public/public-listing-media/l1/front%20door%231.png"));
}

TEST(BackendClientErrors, ReadsTheBackendsErrorForms)
{
    // An answer and the error it must turn into. status, code, message, details and hint are what
    // the BackendError must report, and failure is the kind that backendFailure derives from it.
    struct Case {
        const char *name;
        // Selects the client call that meets the answer, because the services put their error
        // texts under different names.
        BackendService service;
        // Either an HTTP reply or a failed request, for which status 0 is expected. The two failed
        // ones differ only in their text, yet "Request timed out" must give the code timeout and
        // "Connection refused" the code network.
        HttpResponse response;
        int status;
        QString code;
        QString message;
        QString details;
        QString hint;
        core::FailureKind failure;
    };
    // Table errors use code and message. Auth errors use error_code and msg, where the numeric
    // code is not taken, or error and error_description in the older form. Storage uses error as
    // the code, while a function's error is the message and leaves the code empty. Without a JSON
    // body the trimmed text serves as message, or a sentence with the status if the body is empty.
    // A 401 becomes an auth failure, the 42501 refusal a permission failure and status 0 a network
    // failure; the others are server failures.
    const std::vector<Case> cases = {
        {"unique violation", BackendService::rest,
            answer(409,
                R"({"code":"23505","details":"Key (property_id)=(p1) already exists.","hint":null,)"
                R"("message":"duplicate key value violates unique constraint \"properties_pkey\""})"),
            409, QStringLiteral("23505"),
            QStringLiteral("duplicate key value violates unique constraint \"properties_pkey\""),
            QStringLiteral("Key (property_id)=(p1) already exists."), QString(),
            core::FailureKind::serverFailure},
        {"foreign key violation", BackendService::rest,
            answer(409,
                R"({"code":"23503","details":"Key is not present in table \"properties\".",)"
                R"("hint":"Insert the property first","message":"insert or update violates foreign key"})"),
            409, QStringLiteral("23503"), QStringLiteral("insert or update violates foreign key"),
            QStringLiteral("Key is not present in table \"properties\"."),
            QStringLiteral("Insert the property first"), core::FailureKind::serverFailure},
        {"no single row", BackendService::rest,
            answer(406,
                R"({"code":"PGRST116","details":"The result contains 0 rows","hint":null,)"
                R"("message":"JSON object requested, multiple (or no) rows returned"})"),
            406, QStringLiteral("PGRST116"),
            QStringLiteral("JSON object requested, multiple (or no) rows returned"),
            QStringLiteral("The result contains 0 rows"), QString(), core::FailureKind::serverFailure},
        {"row rule refusal", BackendService::rest,
            answer(403, R"({"code":"42501","message":"new row violates row-level security policy"})"), 403,
            QStringLiteral("42501"), QStringLiteral("new row violates row-level security policy"), QString(),
            QString(), core::FailureKind::permissionDeniedFailure},
        {"expired token on REST", BackendService::rest,
            answer(401, R"({"code":"PGRST301","message":"JWT expired"})"), 401, QStringLiteral("PGRST301"),
            QStringLiteral("JWT expired"), QString(), QString(), core::FailureKind::authFailure},
        {"auth invalid credentials", BackendService::auth,
            answer(
                400, R"({"code":400,"error_code":"invalid_credentials","msg":"Invalid login credentials"})"),
            400, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials"),
            QString(), QString(), core::FailureKind::serverFailure},
        {"auth older form", BackendService::auth,
            answer(401, R"({"error":"invalid_grant","error_description":"Email not confirmed"})"), 401,
            QStringLiteral("invalid_grant"), QStringLiteral("Email not confirmed"), QString(), QString(),
            core::FailureKind::authFailure},
        {"storage", BackendService::storage,
            answer(404, R"({"statusCode":"404","error":"not_found","message":"Object not found"})"), 404,
            QStringLiteral("not_found"), QStringLiteral("Object not found"), QString(), QString(),
            core::FailureKind::serverFailure},
        {"server function", BackendService::functions, answer(400, R"({"error":"Invalid code"})"), 400,
            QString(), QStringLiteral("Invalid code"), QString(), QString(),
            core::FailureKind::serverFailure},
        {"plain text 500", BackendService::rest, answer(500, "Internal Server Error\n"), 500, QString(),
            QStringLiteral("Internal Server Error"), QString(), QString(), core::FailureKind::serverFailure},
        {"empty 502", BackendService::rest, answer(502, {}), 502, QString(),
            QStringLiteral("Request failed with status 502"), QString(), QString(),
            core::FailureKind::serverFailure},
        {"no answer", BackendService::rest, HttpResponse::failed(QStringLiteral("Connection refused")), 0,
            QStringLiteral("network"), QStringLiteral("Connection refused"), QString(), QString(),
            core::FailureKind::networkFailure},
        {"transport time-out", BackendService::rest,
            HttpResponse::failed(QStringLiteral("Request timed out")), 0, QStringLiteral("timeout"),
            QStringLiteral("Request timed out"), QString(), QString(), core::FailureKind::networkFailure},
    };
    for (const Case &c : cases) {
        // A new transport and client for each case keep a leftover answer or session from reaching
        // the next one.
        RecordingTransport transport;
        transport.answers.push_back(c.response);
        BackendClient client(transport, {baseUrl, publicKey});
        try {
            // Any call that reaches the service would do, as the queued answer does not depend on
            // the request.
            switch (c.service) {
            case BackendService::auth:
                runTask(client.signInWithPassword(QStringLiteral("a@b"), QStringLiteral("x")));
                break;
            case BackendService::rest:
                runTask(client.from(QStringLiteral("properties")).fetch());
                break;
            case BackendService::storage:
                runTask(client.download(QStringLiteral("property-files"), QStringLiteral("a.png")));
                break;
            case BackendService::functions:
                runTask(client.invoke(QStringLiteral("verify-email-otp")));
                break;
            }
            ADD_FAILURE() << c.name << ": no error thrown";
        } catch (const BackendError &error) {
            EXPECT_EQ(error.service(), c.service) << c.name;
            EXPECT_EQ(error.status(), c.status) << c.name;
            // Both accessors must agree, also on 0 when there was no HTTP reply.
            EXPECT_EQ(error.httpStatus(), c.status) << c.name;
            EXPECT_EQ(error.code(), c.code) << c.name;
            EXPECT_EQ(error.message(), c.message) << c.name;
            EXPECT_EQ(error.details(), c.details) << c.name;
            EXPECT_EQ(error.hint(), c.hint) << c.name;
            // The whole Failure is compared: its kind, the backend's message unchanged, and an
            // empty last member.
            EXPECT_EQ(store::backendFailure(error), core::Failure({c.failure, c.message, {}})) << c.name;
        }
    }
}

TEST(BackendClientErrors, KeepsTheDecodedBodyOfAFunctionError)
{
    RecordingTransport transport;
    transport.answers.push_back(
        answer(422, R"({"error":"Code expired","status":"NEEDS_EMAIL_VERIFICATION"})"));
    BackendClient client(transport, {baseUrl, publicKey});
    try {
        runTask(client.invoke(QStringLiteral("verify-email-otp")));
        ADD_FAILURE() << "no error thrown";
    } catch (const BackendError &error) {
        // Besides the message, the body holds a status field that no accessor of the error covers,
        // so a caller can only reach it through body().
        EXPECT_EQ(error.body(),
            core::OrderedJson({{"error", "Code expired"}, {"status", "NEEDS_EMAIL_VERIFICATION"}}));
        EXPECT_EQ(error.description(), QStringLiteral("BackendError(422): Code expired"));
    }
}

TEST(BackendClientTimeout, GivesUpAfterTheRequestsTimeOut)
{
    core::FakeClock clock;
    RecordingTransport transport(&clock);
    // Far beyond both time-outs used in this test, so the first answer cannot arrive in time.
    transport.delay = 60s;
    BackendClient client(transport, {baseUrl, publicKey, 5s}, clock);

    // QCoro tasks start running when they are called, so the request is sent and its timers are
    // set before the clock moves.
    QCoro::Task<core::OrderedJson> slow = client.from(QStringLiteral("properties")).fetch();
    // One millisecond short of the 5 second default, to pin the limit exactly.
    clock.advance(4999ms);
    // Lets continuations that the clock has woken run, so that a request ending too early would
    // show in the next check.
    drainEvents();
    EXPECT_FALSE(slow.isReady());
    // Completes the 5000 ms.
    clock.advance(1ms);
    try {
        runTask(std::move(slow));
        ADD_FAILURE() << "no time-out";
    } catch (const BackendError &error) {
        EXPECT_EQ(error.status(), 0);
        EXPECT_EQ(error.code(), QStringLiteral("timeout"));
        EXPECT_TRUE(error.isTimeout());
        EXPECT_EQ(store::backendFailure(error).kind, core::FailureKind::networkFailure);
    }

    // A per-request time-out replaces the default, and an answer in time wins.
    transport.delay = 6s;
    // Queued only now, because the first request took its answer when it was sent and would have
    // used up this one.
    transport.answers.push_back(answer(200, R"([{"id":1}])"));
    // The answer takes 6 seconds, so it would be lost under the 5 second default and arrives
    // within the 10 given here.
    QCoro::Task<core::OrderedJson> patient = client.from(QStringLiteral("properties")).timeout(10s).fetch();
    clock.advance(6s);
    EXPECT_EQ(runTask(std::move(patient)), core::OrderedJson::parse(R"([{"id":1}])"));
    // The answer that came too late is dropped without harm.
    clock.advance(60s);
    drainEvents();
    // The clock has moved 5, 6 and 60 seconds, 71 in all. That is past the late first answer at 60
    // and past the second request's limit at 15, so a timer still pending would be one that nobody
    // cleaned up.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST_F(BackendClientTest, CutsKeyRunsWhereTheRequestLineWouldGrowTooLong)
{
    // A list of keys to be split into runs, each small enough for the request line of one GET.
    struct Case {
        const char *name;
        QStringList keys;
        // Fewer runs cannot hold the keys; more would mean runs cut short.
        qsizetype minimumRunLength;
    };
    // Gives count different keys by putting 0 to count - 1 in place of %1, so a key lost, repeated
    // or moved shows in the final comparison.
    const auto numbered = [](int count, const QString &pattern) {
        QStringList keys;
        for (int i = 0; i < count; ++i)
            keys.append(pattern.arg(i));
        return keys;
    };
    QStringList escaped;
    for (int i = 0; i < 300; ++i) {
        // Six shapes that grow by different amounts once quoted and percent-encoded, so the length
        // cannot be estimated from the number of characters. The shape changes with every key:
        // number 7 uses the second one and becomes q"7\.
        const QStringList forms {QStringLiteral("a,b %1"), QStringLiteral("q\"%1\\"), QStringLiteral("é%1"),
            QStringLiteral("ቤት-%1"), QString::fromUtf8("😀%1"), QStringLiteral("(%1)")};
        escaped.append(forms[i % forms.size()].arg(i));
    }
    escaped.append(QString());
    QStringList uuids;
    // The number is written in hexadecimal, padded to eight digits, so 255 gives 000000ff at the
    // front and all keys have the same length.
    for (int i = 0; i < 600; ++i)
        uuids.append(QStringLiteral("%1-5c3d-4a2e-9f1b-7d8c6a5e4f3b").arg(i, 8, 16, QLatin1Char('0')));
    QStringList overLong = numbered(5, QStringLiteral("t-%1"));
    // Placed third, between t-1 and t-2, so there are short keys both before and after the long
    // one.
    overLong.insert(2, QString(7000, QLatin1Char('x')));
    // The last number is the least length of a run that has another one after it. The final run
    // may be shorter, so a list that fits into one run never meets this check.
    const std::vector<Case> cases {
        {"short ids", numbered(2000, QStringLiteral("t-%1")), 300},
        {"UUIDs", uuids, 100},
        {"ids that need escaping", escaped, 50},
        {"one over-long id among short ones", overLong, 1},
        {"a single id", QStringList {QStringLiteral("only")}, 1},
        {"no ids", QStringList(), 0},
    };
    const QString origin = baseUrl;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        store::TableQuery read = client.from(QStringLiteral("tenants"));
        // The selected columns take up part of the request line, so they must be set before the
        // runs are computed.
        read.select(QStringLiteral("tenant_id, tenant_picture_url, tenant_id_url"));
        const std::vector<QStringList> runs
            = read.keyRunsWithinRequestLine(QStringLiteral("tenant_id"), c.keys);
        // The line of a run as it is sent.
        const auto lineLength = [&](const QStringList &run) {
            // Works on a copy, because in() adds a filter and the runs would otherwise pile up in
            // one query.
            store::TableQuery query = read;
            query.in(QStringLiteral("tenant_id"), std::vector<store::FilterValue>(run.begin(), run.end()));
            // The encoded URL is pure ASCII, so its number of characters is also the number of
            // bytes sent.
            const QString url
                = QString::fromLatin1(query.buildRequest(QStringLiteral("GET")).url.toEncoded());
            EXPECT_TRUE(url.startsWith(origin + QStringLiteral("/rest/v1/tenants?"))) << url.toStdString();
            // The scheme and host are cut off, as they are not part of the request line; the
            // method in front and the protocol version behind add 4 and 9 characters.
            return (QStringLiteral("GET ") + url.mid(origin.size()) + QStringLiteral(" HTTP/1.1")).size();
        };
        // Collects the keys of all runs to compare them with the input at the end.
        QStringList asked;
        for (size_t i = 0; i < runs.size(); ++i) {
            const QStringList &run = runs[i];
            ASSERT_FALSE(run.isEmpty());
            asked += run;
            // A run of one key may go over the budget, since a single key cannot be split any
            // further.
            if (run.size() > 1) {
                EXPECT_LE(lineLength(run), store::requestLineBudget) << "run " << i;
            }
            if (i + 1 < runs.size()) {
                // A run must be as full as possible: with the first key of the next run added, the
                // line has to exceed the budget. The last run has no such key and is exempt.
                EXPECT_GT(lineLength(run + QStringList {runs[i + 1].front()}), store::requestLineBudget)
                    << "run " << i << " was cut short";
                EXPECT_GE(run.size(), c.minimumRunLength) << "run " << i;
            }
        }
        // Joined together, the runs must give the input in the same order with nothing lost or
        // repeated. For an empty list this means no runs, as an empty run fails above.
        EXPECT_EQ(asked, c.keys);
    }
}

TEST(BackendClientUrls, EndpointUrlsAreTheUrlsTheWholeTextParsesTo)
{
    // The first five cover a trailing slash, a base with its own path, an IPv6 host and user
    // information.
    const std::vector<QString> bases {QStringLiteral("http://127.0.0.1:54321"),
        QStringLiteral("https://project.example.co/"), QStringLiteral("https://example.co/base/path"),
        QStringLiteral("http://[::1]:8080"), QStringLiteral("https://user@example.co"),
        // Not in the form QUrl gives back, or not a URL at all: parsed whole every time.
        QStringLiteral("HTTPS://Example.CO"), QStringLiteral("https://example.co/b%61se"),
        QStringLiteral("https://example.co?x=1"), QStringLiteral("https://exa mple.co"),
        QStringLiteral("relative"), QString()};
    // Mixes well-formed paths with ones a shortcut could get wrong: escapes in both letter cases,
    // doubled slashes, dot segments, broken escapes such as %zz and a cut-off %2, a ? or # that
    // ends the path, and a missing leading slash.
    const std::vector<QString> paths {QStringLiteral("/rest/v1/properties"),
        QStringLiteral("/storage/v1/object/b/u1/photo%201.jpg"),
        QStringLiteral("/storage/v1/object/b/a%2Fb%2fc"), QStringLiteral("/functions/v1/a-b_c"),
        QStringLiteral("//double/slash"), QStringLiteral("/dot/../seg/./x"), QStringLiteral("/with space"),
        QStringLiteral("/bad%zzescape"), QStringLiteral("/trailing%2"), QStringLiteral("/q?inside"),
        QStringLiteral("/hash#inside"), QStringLiteral("/caf\u00e9"),
        QStringLiteral("/sub-delims!$&'()*+,;=:@"), QStringLiteral("no-leading-slash"), QString()};
    // The same idea for queries: a plus sign, escapes of characters that need none such as %41 for
    // A, empty pairs, broken escapes, raw spaces and non-ASCII letters, and a # that begins a
    // fragment.
    const std::vector<QString> queries {QString(), QStringLiteral("select=property_id%2Cupdated_at"),
        QStringLiteral("property_id=in.%28a%2C%22b%20c%22%29&select=%2A&order=created_at.desc&limit=10"),
        QStringLiteral("name=eq.a+b"), QStringLiteral("name=eq.%2B%25%41%7e"),
        QStringLiteral("name=eq.%e1%89%a0"), QStringLiteral("name=eq.(a,b)"), QStringLiteral("name=eq."),
        QStringLiteral("a=1&&b=&=c"), QStringLiteral("q=what?/x:y@z"), QStringLiteral("name=eq.a b"),
        QStringLiteral("name=eq.%"), QStringLiteral("name=eq.%4"), QStringLiteral("name=eq.\u1260\u1275"),
        QStringLiteral("frag=1#x"), QStringLiteral("q=\"quoted\"|<>{}^`\\"),
        QStringLiteral("grant_type=refresh_token")};
    // Needed only to construct the clients; the test runs no request, so one transport serves them
    // all.
    RecordingTransport transport;
    for (const QString &base : bases) {
        BackendClient client(transport, {base, publicKey});
        // Removes the trailing slashes as the client is expected to do, so that the text parsed
        // below has a single slash between base and path.
        QString trimmed = base;
        while (trimmed.endsWith(QLatin1Char('/')))
            trimmed.chop(1);
        for (const QString &path : paths) {
            for (const QString &query : queries) {
                SCOPED_TRACE(
                    (base + QStringLiteral(" | ") + path + QStringLiteral(" | ") + query).toStdString());
                // The reference: the whole text parsed strictly in one go. An empty query adds no
                // question mark, so hasQuery() must be false unless the base or path brings its
                // own. The three lists make 11 * 15 * 17 = 2805 combinations.
                const QUrl whole(trimmed + path + (query.isEmpty() ? QString() : QLatin1Char('?') + query),
                    QUrl::StrictMode);
                const QUrl url = client.endpointUrl(path, query);
                // Equality alone would not show where a difference lies, so validity, the written
                // forms and the parts are compared too, for valid and invalid URLs alike.
                EXPECT_EQ(url, whole);
                EXPECT_EQ(url.isValid(), whole.isValid());
                EXPECT_EQ(url.toEncoded(), whole.toEncoded());
                EXPECT_EQ(url.toString(), whole.toString());
                EXPECT_EQ(url.toDisplayString(), whole.toDisplayString());
                EXPECT_EQ(url.path(), whole.path());
                EXPECT_EQ(url.hasQuery(), whole.hasQuery());
                EXPECT_EQ(url.query(QUrl::FullyEncoded), whole.query(QUrl::FullyEncoded));
                // The request line's target as the transport writes it.
                const QUrl::FormattingOptions target = QUrl::RemoveScheme | QUrl::RemoveAuthority
                    | QUrl::RemoveUserInfo | QUrl::RemoveFragment | QUrl::NormalizePathSegments;
                // Normalising turns /dot/../seg/./x into /seg/x, so this form can differ even from
                // the encoded one compared above.
                EXPECT_EQ(url.toEncoded(target), whole.toEncoded(target));
            }
        }
    }
}
