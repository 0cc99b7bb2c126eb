/*
 * Runs the realtime client, and then a bare websocket, against a backend server started by the
 * test itself, and checks which row changes reach which subscription. The fixture puts the server
 * on a temporary folder; signUp creates an account with a REST client and a realtime client on top
 * of it, and subscribe joins a channel and waits until its Recorder has seen the subscribed
 * status. The tests then write through REST and let the event loop run until the changes have
 * arrived. Delivery is asynchronous, so absence is shown by waiting for something that must come,
 * draining the events and counting.
 */
#include "account_rules.h"
#include "core/clock.h"
#include "store/backend_client.h"
#include "store/network_http_transport.h"
#include "store/realtime_client.h"

#include "support/event_loop.h"
#include "support/stand_in_backend.h"

#include <QTemporaryDir>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using store::BackendClient;
using store::PostgresChange;
using store::PostgresChangeFilter;
using store::RealtimeChannel;
using store::RealtimeClient;

namespace {

constexpr char realtimePublicKey[] = "realtime-test-key";
constexpr char jwtSecret[] = "realtime-test-secret-realtime-test";

// One signed-in user with a backend client and a realtime socket on it.
struct Subscriber {
    // Must stay declared before realtime, which is built on a reference to this client: members
    // are destroyed in reverse order, so the socket goes first. Holding it by pointer keeps its
    // address fixed when a Subscriber is moved.
    std::unique_ptr<BackendClient> backend;
    std::unique_ptr<RealtimeClient> realtime;
    QString userId;
};

// What a channel has seen.
struct Recorder {
    std::vector<PostgresChange> changes;
    // The whole history in order of arrival; the last entry is the current status.
    std::vector<RealtimeChannel::Status> statuses;

    // The connections hold the address of this Recorder, so attach it where it will stay: a copy
    // or a moved one would receive nothing.
    void attach(RealtimeChannel *channel)
    {
        QObject::connect(channel, &RealtimeChannel::postgresChange,
            [this](const PostgresChange &change) { changes.push_back(change); });
        QObject::connect(channel, &RealtimeChannel::statusChanged,
            [this](RealtimeChannel::Status status, const QString &) { statuses.push_back(status); });
    }
    // Looks at the last status alone, so an error after a successful join turns this false until
    // the channel has joined again. The restart test depends on that.
    bool subscribed() const
    {
        return !statuses.empty() && statuses.back() == RealtimeChannel::Status::subscribed;
    }
};

// GoogleTest builds a new fixture for each test, so accounts, rows and the server of one test are
// not seen by the next.
class RealtimeLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dataFolder.isValid());
        // Port 0 lets the system pick a free port; server->port() tells which one it became.
        startServer(0);
    }

    // Also serves to restart on a given port. The data folder and the signing secret stay the
    // same, so a second server finds the accounts and rows of the first.
    void startServer(quint16 port)
    {
        backend::BackendOptions options = standInOptions(dataFolder.path(), realtimePublicKey, jwtSecret);
        options.port = port;
        server = std::make_unique<backend::BackendServer>(options);
        ASSERT_TRUE(server->start());
    }

    // An empty baseUrl means the fixture's own server.
    Subscriber signUp(const QString &email, QString baseUrl = {})
    {
        Subscriber subscriber;
        subscriber.backend = std::make_unique<BackendClient>(transport,
            store::BackendSettings {
                baseUrl.isEmpty() ? standInUrl(*server) : baseUrl, realtimePublicKey, 10s});
        const auto answer = runTask(subscriber.backend->signUp(email, QStringLiteral("Secret-pass-1")));
        subscriber.userId = answer.session->user.id;
        // Built after the sign-up has been answered, so the client it refers to already has a
        // session.
        subscriber.realtime = std::make_unique<RealtimeClient>(*subscriber.backend, core::Clock::system());
        return subscriber;
    }

    // The filter and the recorder are set before channel->subscribe(), so the join can carry the
    // filter and no status is missed. The wait uses EXPECT because GoogleTest's fatal assertions
    // need a function returning void; on a timeout the test is marked failed and the channel is
    // still returned.
    RealtimeChannel *subscribe(
        Subscriber &subscriber, const QString &name, PostgresChangeFilter filter, Recorder &recorder)
    {
        RealtimeChannel *channel = subscriber.realtime->channel(name);
        channel->onPostgresChanges(std::move(filter));
        recorder.attach(channel);
        channel->subscribe();
        EXPECT_TRUE(waitUntil([&] { return recorder.subscribed(); }));
        return channel;
    }

    static core::OrderedJson property(const Subscriber &owner, const char *id, const char *name)
    {
        return {{"property_id", id}, {"user_id", core::toStdString(owner.userId)}, {"property_name", name}};
    }

    // The order of these members matters: the server is destroyed before the folder it stores its
    // data in. The transport outlives the clients made by signUp, since those are locals of the
    // test body.
    QTemporaryDir dataFolder;
    std::unique_ptr<backend::BackendServer> server;
    store::NetworkHttpTransport transport;
};

} // namespace

TEST_F(RealtimeLive, RestWritesReachTheOwnersSubscriptionAndNoOtherOwners)
{
    Subscriber alice = signUp(QStringLiteral("alice@example.com"));
    Subscriber bob = signUp(QStringLiteral("bob@example.com"));
    Recorder aliceSeen;
    Recorder bobSeen;
    const PostgresChangeFilter everyProperty {
        QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("properties"), {}};
    // Both users join under the same channel name with the same filter, so what keeps their
    // changes apart can only be the owner of the row.
    subscribe(alice, QStringLiteral("public:properties"), everyProperty, aliceSeen);
    subscribe(bob, QStringLiteral("public:properties"), everyProperty, bobSeen);

    auto properties = [](Subscriber &who) { return who.backend->from(QStringLiteral("properties")); };
    runTask(properties(alice).upsert(property(alice, "a1", "Bole")));
    runTask(properties(alice)
                .eq(QStringLiteral("property_id"), QStringLiteral("a1"))
                .update({{"property_name", "Bole Tower"}}));
    runTask(properties(alice).eq(QStringLiteral("property_id"), QStringLiteral("a1")).remove());
    ASSERT_TRUE(waitUntil([&] { return aliceSeen.changes.size() == 3; }));

    struct Expected {
        const char *eventType;
        core::OrderedJson newRecordName;
        core::OrderedJson oldRecord;
    };
    // The old record holds the key alone: the update reports property_id a1 but not the earlier
    // name Bole. An insert has an empty old record, and a delete has no new name, written here as
    // null.
    const Expected expected[] = {
        {"INSERT", "Bole", core::OrderedJson::object()},
        {"UPDATE", "Bole Tower", {{"property_id", "a1"}}},
        {"DELETE", nullptr, {{"property_id", "a1"}}},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const PostgresChange &change = aliceSeen.changes[i];
        SCOPED_TRACE(expected[i].eventType);
        EXPECT_EQ(change.eventType, QString::fromLatin1(expected[i].eventType));
        EXPECT_EQ(change.table, QStringLiteral("properties"));
        EXPECT_EQ(change.schema, QStringLiteral("public"));
        EXPECT_FALSE(change.commitTimestamp.isEmpty());
        // value() falls back to null when the member is absent, which is what the DELETE row
        // expects.
        EXPECT_EQ(change.newRecord.value("property_name", core::OrderedJson()), expected[i].newRecordName);
        EXPECT_EQ(change.oldRecord, expected[i].oldRecord);
    }

    // Bob's own write reaches him after Alice's would have: he saw nothing of hers.
    runTask(properties(bob).upsert(property(bob, "b1", "Piassa")));
    // Bob's insert serves as the marker: once it is here, anything of Alice's sent earlier would
    // be here too, and the count of exactly one rules it out.
    ASSERT_TRUE(waitUntil([&] { return !bobSeen.changes.empty(); }));
    drainEvents();
    ASSERT_EQ(bobSeen.changes.size(), 1u);
    EXPECT_EQ(bobSeen.changes[0].newRecord["property_id"], "b1");
    EXPECT_EQ(aliceSeen.changes.size(), 3u);
}

TEST_F(RealtimeLive, FilterAndEventKindSelectTheChanges)
{
    Subscriber alice = signUp(QStringLiteral("alice@example.com"));
    Recorder updatesOfA2;
    subscribe(alice, QStringLiteral("public:properties:property_id=eq.a2"),
        {QStringLiteral("UPDATE"), QStringLiteral("public"), QStringLiteral("properties"),
            QStringLiteral("property_id=eq.a2")},
        updatesOfA2);
    Recorder inserts;
    subscribe(alice, QStringLiteral("public:properties:inserts"),
        {QStringLiteral("INSERT"), QStringLiteral("public"), QStringLiteral("properties"), {}}, inserts);

    auto properties = [&] { return alice.backend->from(QStringLiteral("properties")); };
    // One request with two rows gives two INSERT changes.
    runTask(properties().upsert(
        core::OrderedJson::array({property(alice, "a1", "One"), property(alice, "a2", "Two")})));
    // Touches both rows in one request, yet the filtered channel may report a2 alone.
    runTask(properties()
                .in(QStringLiteral("property_id"), {QStringLiteral("a1"), QStringLiteral("a2")})
                .update({{"property_name", "Renamed"}}));
    // An upsert onto an existing row is an update.
    runTask(properties().upsert(property(alice, "a2", "Upserted")));
    // The two are the rename and the upsert of a2. Draining afterwards gives a surplus change,
    // such as the rename of a1, time to show up before the counts are checked.
    ASSERT_TRUE(waitUntil([&] { return updatesOfA2.changes.size() == 2; }));
    drainEvents();

    // Still two, a1 and a2: the later upsert of a2 must not count as an insert.
    ASSERT_EQ(inserts.changes.size(), 2u);
    EXPECT_EQ(updatesOfA2.changes.size(), 2u);
    for (const PostgresChange &change : updatesOfA2.changes) {
        EXPECT_EQ(change.eventType, QStringLiteral("UPDATE"));
        EXPECT_EQ(change.newRecord["property_id"], "a2");
    }
    EXPECT_EQ(updatesOfA2.changes.back().newRecord["property_name"], "Upserted");
}

TEST_F(RealtimeLive, ChannelJoinsAgainAfterTheServerRestarts)
{
    Subscriber alice = signUp(QStringLiteral("alice@example.com"));
    Recorder seen;
    subscribe(alice, QStringLiteral("public:properties"),
        {QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("properties"), {}}, seen);
    ASSERT_TRUE(alice.realtime->isConnected());

    // Kept because the client goes on using the URL it was given; a server on another port would
    // not be found.
    const quint16 port = server->port();
    server.reset();
    ASSERT_TRUE(waitUntil([&] { return !alice.realtime->isConnected(); }));
    // With this as the last status, subscribed() is false again, so the wait after the restart
    // cannot pass on the old join.
    EXPECT_EQ(seen.statuses.back(), RealtimeChannel::Status::channelError);

    startServer(port);
    // The test does not call subscribe again: the client has to reconnect and rejoin by itself,
    // hence the longer limit.
    ASSERT_TRUE(waitUntil([&] { return seen.subscribed(); }, 15s));
    runTask(alice.backend->from(QStringLiteral("properties")).upsert(property(alice, "a9", "After restart")));
    ASSERT_TRUE(waitUntil([&] { return !seen.changes.empty(); }));
    EXPECT_EQ(seen.changes.back().newRecord["property_id"], "a9");
}

TEST_F(RealtimeLive, RemovedChannelLeavesAndGetsNothingMore)
{
    Subscriber alice = signUp(QStringLiteral("alice@example.com"));
    Recorder kept;
    Recorder removed;
    const PostgresChangeFilter everyProperty {
        QStringLiteral("*"), QStringLiteral("public"), QStringLiteral("properties"), {}};
    subscribe(alice, QStringLiteral("public:properties:kept"), everyProperty, kept);
    RealtimeChannel *channel
        = subscribe(alice, QStringLiteral("public:properties:removed"), everyProperty, removed);
    alice.realtime->removeChannel(channel);

    runTask(alice.backend->from(QStringLiteral("properties")).upsert(property(alice, "a1", "One")));
    // The kept channel has the same filter, so its copy of the change shows that the row was sent
    // out. Only then does an empty list for the removed channel mean something.
    ASSERT_TRUE(waitUntil([&] { return !kept.changes.empty(); }));
    drainEvents();
    EXPECT_TRUE(removed.changes.empty());
    EXPECT_EQ(alice.realtime->channels().size(), 1u);
}

// The wire form itself, spoken by a bare socket.
class RealtimeWire : public RealtimeLive {
protected:
    // Declared before socket so that it is destroyed after it, as the socket's handler writes into
    // it.
    std::vector<core::OrderedJson> received;
    QWebSocket socket;

    // The handler is connected before the socket opens, so no early message is lost. The function
    // does not wait for the connection, because one caller expects to be turned away. With
    // vsn=1.0.0 the messages are JSON objects with named members.
    void connectSocket(const QString &key)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString &text) {
            received.push_back(core::OrderedJson::parse(core::toStdString(text)));
        });
        socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/realtime/v1/websocket?apikey=%2&vsn=1.0.0")
                             .arg(server->port())
                             .arg(key)));
    }
    void send(const core::OrderedJson &message) { socket.sendTextMessage(core::dumpCompact(message)); }
    // Returns null until the answer has come, so it can be polled in waitUntil. Use the pointer at
    // once: the next message may make the vector reallocate. The event is tested first because
    // operator[] on a const JSON object requires the member to exist, and ref is thus read from
    // replies alone.
    const core::OrderedJson *replyTo(const char *ref) const
    {
        for (const core::OrderedJson &message : received) {
            if (message["event"] == "phx_reply" && message["ref"] == ref)
                return &message;
        }
        return nullptr;
    }
};

TEST_F(RealtimeWire, HeartbeatJoinAndRefusals)
{
    Subscriber alice = signUp(QStringLiteral("alice@example.com"));
    connectSocket(QString::fromLatin1(realtimePublicKey));
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));

    send({{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", core::OrderedJson::object()},
        {"ref", "1"}});
    ASSERT_TRUE(waitUntil([&] { return replyTo("1") != nullptr; }));
    EXPECT_EQ((*replyTo("1"))["payload"],
        core::OrderedJson({{"status", "ok"}, {"response", core::OrderedJson::object()}}));

    const std::string token = core::toStdString(*alice.backend->accessToken());
    const std::string filter = "user_id=eq." + core::toStdString(alice.userId);
    // Sends a join for Alice's row in users. The topic is the channel name behind the prefix
    // "realtime:", and the same topic is used by every call, so the ref is what tells the answers
    // apart.
    auto join
        = [&](const char *ref, std::string table, std::string accessToken, std::string event = "UPDATE") {
              send({{"topic", "realtime:public:users:id=eq." + core::toStdString(alice.userId)},
                  {"event", "phx_join"},
                  {"payload",
                      {{"config",
                           {{"broadcast", {{"ack", false}, {"self", false}}}, {"presence", {{"key", ""}}},
                               {"postgres_changes",
                                   {{{"event", event}, {"schema", "public"}, {"table", table},
                                       {"filter", filter}}}},
                               {"private", false}}},
                          {"access_token", accessToken}}},
                  {"ref", ref}});
          };
    struct Case {
        const char *ref;
        std::string table;
        std::string token;
        std::string event;
        const char *status;
    };
    // Each refused join differs from the accepted one in a single value: the table, the token or
    // the event. The good one comes last, which also shows that three refusals leave the topic
    // usable.
    const Case cases[] = {
        {"2", "no_such_table", token, "UPDATE", "error"},
        {"3", "users", "not-a-token", "UPDATE", "error"},
        {"4", "users", token, "TRUNCATE", "error"},
        {"5", "users", token, "UPDATE", "ok"},
    };
    for (const Case &c : cases) {
        join(c.ref, c.table, c.token, c.event);
        ASSERT_TRUE(waitUntil([&] { return replyTo(c.ref) != nullptr; })) << c.ref;
        EXPECT_EQ((*replyTo(c.ref))["payload"]["status"], c.status) << c.ref;
    }
    const core::OrderedJson &accepted = (*replyTo("5"))["payload"]["response"]["postgres_changes"][0];
    EXPECT_TRUE(accepted["id"].is_number_integer());
    EXPECT_EQ(accepted["filter"], filter);
    // The system message follows the reply to the join. Waiting for it as the last message settles
    // the handshake before a change is provoked.
    ASSERT_TRUE(waitUntil([&] { return received.back()["event"] == "system"; }));
    EXPECT_EQ(received.back()["payload"]["message"], "Subscribed to PostgreSQL");
    // The payload names the channel without the "realtime:" prefix of the topic.
    EXPECT_EQ(received.back()["payload"]["channel"], "public:users:id=eq." + core::toStdString(alice.userId));

    // The row exists since sign-up; an administrator's block reaches the channel once.
    ASSERT_TRUE(backend::setUserBlocked(server->context(), alice.userId, true));
    ASSERT_TRUE(waitUntil([&] { return received.back()["event"] == "postgres_changes"; }));
    drainEvents();
    // Counted after the drain, so a change delivered twice would be noticed.
    const auto changes = std::ranges::count_if(
        received, [](const core::OrderedJson &message) { return message["event"] == "postgres_changes"; });
    EXPECT_EQ(changes, 1);
    const core::OrderedJson &data = received.back()["payload"]["data"];
    EXPECT_EQ(data["type"], "UPDATE");
    EXPECT_EQ(data["table"], "users");
    // The change carries the id handed out in the join's reply, which ties it to the
    // postgres_changes entry that asked for it.
    EXPECT_EQ(received.back()["payload"]["ids"], core::OrderedJson::array({accepted["id"]}));
    EXPECT_EQ(data["record"]["is_blocked"], true);
    EXPECT_EQ(data["old_record"], core::OrderedJson({{"user_id", core::toStdString(alice.userId)}}));
    EXPECT_TRUE(data["errors"].is_null());
}

TEST_F(RealtimeWire, WrongKeyIsClosedAndSilentSocketTimesOut)
{
    connectSocket(QStringLiteral("wrong-key"));
    // The close code is checked along with the state, so an ordinary close would not pass for a
    // refusal.
    EXPECT_TRUE(waitUntil([&] {
        return socket.state() == QAbstractSocket::UnconnectedState
            && socket.closeCode() != QWebSocketProtocol::CloseCodeNormal;
    }));

    // Set before the second socket opens, so that its silence is measured against 200 ms and the
    // test stays short.
    server->realtime().setIdleTimeout(200ms);
    QWebSocket silent;
    silent.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/realtime/v1/websocket?apikey=%2&vsn=1.0.0")
                         .arg(server->port())
                         .arg(QString::fromLatin1(realtimePublicKey))));
    // Being connected first is essential: a new socket also starts out unconnected, and the wait
    // below would otherwise prove nothing. This socket never sends a heartbeat, so the server has
    // to end the connection.
    ASSERT_TRUE(waitUntil([&] { return silent.state() == QAbstractSocket::ConnectedState; }));
    EXPECT_TRUE(waitUntil([&] { return silent.state() == QAbstractSocket::UnconnectedState; }));
}
