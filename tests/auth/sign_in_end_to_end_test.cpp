/*
 * Takes the assembled session stack through sign-in, token refresh, blocking, sign-out and
 * reconnecting, over real network connections to a server in the same process. Events added to the
 * bloc go through the use cases and the repository to the client; changes to the user's row come
 * back over a realtime channel to the watch and on to the bloc. Work proceeds only while the event
 * loop runs, so tests wait for a condition, or drain the loop, before they check. Tokens met on
 * the way are collected, and two tests search the application's files and log for them.
 */
#include "account_rules.h"
#include "auth_fakes.h"
#include "core/device_utils.h"
#include "core/event_bus.h"
#include "core/in_memory_secure_storage.h"
#include "core/session/session_change_service.h"
#include "core/session/user_session.h"
#include "features/auth/data/datasources/auth_remote_session_data_source.h"
#include "features/auth/data/datasources/backend_session_config_remote.h"
#include "features/auth/data/repositories/auth_session_repository_impl.h"
#include "features/auth/data/services/user_realtime_service.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "log_capture.h"
#include "store/backend_client.h"
#include "store/backend_session_store.h"
#include "store/models/user_property_access.h"
#include "store/network_http_transport.h"
#include "store/realtime_channel.h"
#include "store/realtime_client.h"
#include "store/vadar_repository.h"

#include "support/event_loop.h"
#include "support/stand_in_backend.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace auth;

namespace {

constexpr char signInPublicKey[] = "session-test-key";
constexpr char signInJwtSecret[] = "session-test-secret-session-test-secret";
const QString password = QStringLiteral("Correct-horse-9");

// Gives a fixed description, so that the device registered at sign-in does not depend on the
// machine running the tests.
class SignInDevice final : public core::DeviceInformationSource {
public:
    core::DeviceInformation read() const override { return {"desk-1", 8, 16384, "Test Desktop"}; }
};

// The application's session side wired as start-up wires it, against a stand-in on 127.0.0.1.
class SignInEndToEnd : public ::testing::Test {
protected:
    // Builds from the bottom up, as each object takes references to earlier ones. The server has
    // to run first, because the client and the store get their address from it.
    void SetUp() override
    {
        ASSERT_TRUE(serverFolder.isValid());
        ASSERT_TRUE(appFolder.isValid());
        server = std::make_unique<backend::BackendServer>(
            standInOptions(serverFolder.path(), signInPublicKey, signInJwtSecret));
        ASSERT_TRUE(server->start());
        // Switched on before anything is built on the keyring, so that even the first reads answer
        // late.
        keyring.answerLater = true;
        client = std::make_shared<store::BackendClient>(
            transport, store::BackendSettings {standInUrl(*server), signInPublicKey, 10s}, clock);
        // The socket runs on real time and needs no help from the test. The watch gets the fake
        // clock instead, so its reconnect waits until a test advances that clock.
        realtime = std::make_unique<store::RealtimeClient>(*client, core::Clock::system());
        // No test asks it to save: it keeps the client's session in the keyring by itself, and
        // flush waits for writes still under way.
        sessionStore = std::make_unique<store::BackendSessionStore>(*client, keyring);
        watch = std::make_unique<UserRealtimeService>(*realtime, clock);
        configRemote = std::make_unique<BackendSessionConfigRemote>(*client);
        config = std::make_unique<SessionConfigService>(*configRemote, local, clock);
        checkTimeout = std::make_unique<CheckSessionTimeout>(local, *config, clock);
        handleTimeout = std::make_unique<HandleSessionTimeout>(local, session, bus, clock);
        remote = std::make_unique<AuthRemoteSessionDataSourceImpl>(*client, local, *config, device, clock);
        repository = std::make_unique<AuthSessionRepositoryImpl>(*remote);
        loginUser = std::make_unique<LoginUser>(*repository);
        logoutUser = std::make_unique<LogoutUser>(*repository);
        getCurrentUser = std::make_unique<GetCurrentUser>(*repository);
        refreshSession = std::make_unique<RefreshSessionUseCase>(*repository);
        // The lambda tells the bloc whether offline changes are queued. It looks at store anew on
        // each call, because store is still null here and is only created further down.
        bloc = std::make_unique<AuthBloc>(
            AuthBlocDependencies {*loginUser, *logoutUser, *getCurrentUser, *refreshSession, handleLogin,
                *checkTimeout, *handleTimeout, *watch, local, session, bus, sessionChanges, clock,
                [this]() -> QCoro::Task<bool> { co_return store && store->queue().count() > 0; }});

        store::StoreSettings settings;
        settings.backendBaseUrl = standInUrl(*server);
        settings.publicKey = signInPublicKey;
        settings.storeFolder = appFolder.filePath("store");
        settings.quarantineFolder = appFolder.filePath("quarantine");
        // One client fills both roles, so the store works under the very session that the sign-in
        // creates.
        settings.sessionClient = client;
        settings.mainClient = client;
        auto created = store::VadarRepository::create(settings);
        ASSERT_TRUE(created.has_value()) << created.error().customErrorMessage.toStdString();
        store = std::move(*created);
        store->initialize();
    }

    // Closing the bloc and stopping the watch come first; the drain then lets leftover work finish
    // while the members it may refer to still exist.
    void TearDown() override
    {
        bloc->close();
        watch->stopListening();
        drainEvents();
    }

    // A confirmed account with its users row, signed out again.
    QString signUp(const QString &email)
    {
        core::OrderedJson metadata
            = {{"first_name", "Selam"}, {"last_name", "Bekele"}, {"country_code", "ET"}};
        const store::AuthResponse answer = runTask(client->signUp(email, password, metadata));
        EXPECT_TRUE(answer.session.has_value());
        // Must come before the sign-out, which drops the session and with it the tokens to
        // remember.
        rememberSecrets();
        runTask(client->signOut());
        return answer.user->id;
    }

    // Returns void because ASSERT_TRUE requires it. A failure here ends this helper but not the
    // calling test, which goes on with its next line.
    void signIn(const QString &email)
    {
        bloc->add(LoginRequested {email, password, true});
        ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<AuthSuccess>(bloc->state()); }))
            << core::heldTypeName(bloc->state()).toStdString();
        rememberSecrets();
        // The watch of the user's row is subscribed before anything is pushed.
        ASSERT_TRUE(waitUntil([&] {
            // The list is empty until the watch has opened its channel, so that is checked before
            // front() is used.
            const auto &channels = realtime->channels();
            return !channels.empty()
                && channels.front()->status() == store::RealtimeChannel::Status::subscribed;
        }));
    }

    // To be called after each step that may bring new tokens: a refresh replaces those held by the
    // client, while the set keeps the old ones as well.
    void rememberSecrets()
    {
        if (const auto &held = client->session()) {
            secrets.insert(held->accessToken);
            secrets.insert(held->refreshToken);
        }
    }

    // No secret in any file under the application's folder, nor in any logged line.
    void expectNoSecretWritten(const LogCapture &log)
    {
        QStringList files;
        // Hidden files and subfolders are included, since a secret could end up in either.
        QDirIterator it(appFolder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        // With no files at all the search would pass without having looked at anything; the check
        // for a non-empty log below has the same purpose.
        EXPECT_FALSE(files.isEmpty());
        for (const QString &path : files) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray content = file.readAll();
            for (const QString &secret : secrets) {
                // Every text contains the empty string, so an empty entry would fail the check for
                // no reason.
                if (!secret.isEmpty()) {
                    EXPECT_FALSE(content.contains(secret.toUtf8())) << path.toStdString();
                }
            }
        }
        const QString logged = log.lines().join(u'\n');
        EXPECT_FALSE(logged.isEmpty());
        for (const QString &secret : secrets) {
            if (!secret.isEmpty()) {
                EXPECT_FALSE(logged.contains(secret));
            }
        }
    }

    // Separate from appFolder, so that the search for secrets covers the application's files and
    // not the server's.
    QTemporaryDir serverFolder;
    QTemporaryDir appFolder;
    std::unique_ptr<backend::BackendServer> server;
    store::NetworkHttpTransport transport;
    // Starts at the present time because the server keeps a clock of its own. A test that lets a
    // token expire has to move both by the same amount.
    core::FakeClock clock {
        core::DateTime::fromMicrosecondsSinceEpoch(core::Clock::system().nowMicrosecondsSinceEpoch(), true)};
    // Lets tests see what has really been stored, without going through the late answers of
    // keyring.
    core::InMemorySecureStorage secure;
    // The keyring answers from the event loop, as the desktop's does.
    LaterSecureStorage keyring {secure};
    SignInDevice deviceInformation;
    core::DeviceUtils device {keyring, deviceInformation, &clock};
    std::shared_ptr<store::BackendClient> client;
    std::unique_ptr<store::RealtimeClient> realtime;
    std::unique_ptr<store::BackendSessionStore> sessionStore;
    core::AuthSessionDataSourceImpl local {keyring, clock};
    std::unique_ptr<BackendSessionConfigRemote> configRemote;
    std::unique_ptr<SessionConfigService> config;
    std::unique_ptr<CheckSessionTimeout> checkTimeout;
    std::unique_ptr<HandleSessionTimeout> handleTimeout;
    core::UserSession session;
    core::EventBus bus;
    core::SessionChangeService sessionChanges;
    HandleSuccessfulLogin handleLogin {session, bus, clock};
    std::unique_ptr<UserRealtimeService> watch;
    std::unique_ptr<AuthRemoteSessionDataSourceImpl> remote;
    std::unique_ptr<AuthSessionRepositoryImpl> repository;
    std::unique_ptr<LoginUser> loginUser;
    std::unique_ptr<LogoutUser> logoutUser;
    std::unique_ptr<GetCurrentUser> getCurrentUser;
    std::unique_ptr<RefreshSessionUseCase> refreshSession;
    // Declared after everything it is given by reference, so it is destroyed before those objects.
    std::unique_ptr<AuthBloc> bloc;
    std::unique_ptr<store::VadarRepository> store;
    // Holds the password from the start, so the search covers it along with the tokens.
    QSet<QString> secrets {password};
};

} // namespace

TEST_F(SignInEndToEnd, SignUpSignInRefreshAfterExpiryAndABlockSignsOutWithinOnePush)
{
    // Created before the sign-up, so that the log of the whole run is searched.
    LogCapture log;
    const QString email = QStringLiteral("selam@example.com");
    const QString userId = signUp(email);
    signIn(email);

    // Signed in: the session is in memory and in the secure store, the device is registered.
    EXPECT_EQ(session.currentUserId(), userId);
    EXPECT_EQ(session.scopeSignature(), userId + "|" + userId + "|landlord|false||1");
    // A copy, since the refresh further down replaces the session held by the client.
    const QString firstToken = client->session()->accessToken;
    EXPECT_EQ(runTask(local.getAccessToken()), firstToken);
    EXPECT_TRUE(secure.contains(store::BackendSessionStore::sessionKey));
    // Read from the server's own store with no filter: the single row shows that signing in
    // registered one device, and not a second time.
    const auto devices = server->context().store().findRows(*backend::findTable("user_devices"), {});
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front()["user_id"], core::toStdString(userId));

    // An hour later, on both clocks, the access token has run out: the next request refreshes it first.
    server->context().setClockOffsetSeconds(3700);
    clock.advance(3700s);
    const core::OrderedJson row = runTask(client->from(QStringLiteral("users"))
                                              .select(QStringLiteral("*"))
                                              .eq(QStringLiteral("user_id"), userId)
                                              .single());
    rememberSecrets();
    EXPECT_EQ(row["first_name"], "Selam");
    const QString secondToken = client->session()->accessToken;
    EXPECT_NE(secondToken, firstToken);
    ASSERT_TRUE(waitUntil([&] { return bloc->isIdle(); }));
    // The refreshed session is written in the background; without waiting here, the read below
    // could still find the first token.
    runTask(sessionStore->flush());
    EXPECT_NE(runTask(secure.read(store::BackendSessionStore::sessionKey))->indexOf(secondToken), -1);

    // The controller's own refresh stores the session it gets.
    bloc->add(RefreshSessionRequested {});
    // The state was AuthSuccess before the event as well, so waiting for it would prove nothing;
    // isIdle tells when the event has been dealt with.
    ASSERT_TRUE(waitUntil([&] { return bloc->isIdle(); }));
    rememberSecrets();
    EXPECT_TRUE(std::holds_alternative<AuthSuccess>(bloc->state()));
    EXPECT_EQ(runTask(local.getAccessToken()), client->session()->accessToken);

    // An administrator blocks the account: one push signs the user out.
    int pushes = 0;
    // Counts on the channel itself, ahead of the watch and the bloc, so a block that took more
    // than one push to act on would show.
    QObject::connect(realtime->channels().front(), &store::RealtimeChannel::postgresChange,
        [&](const store::PostgresChange &) { ++pushes; });
    ASSERT_TRUE(backend::setUserBlocked(server->context(), userId, true, QStringLiteral("Unpaid invoice")));
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<AuthBlocked>(bloc->state()); }))
        << core::heldTypeName(bloc->state()).toStdString();
    EXPECT_EQ(pushes, 1);
    EXPECT_EQ(bloc->state(), AuthState(AuthBlocked {"Unpaid invoice"}));
    // The sign-out has to reach three places: the user in memory, the client's session and the
    // token in the local store.
    EXPECT_EQ(session.user(), nullptr);
    EXPECT_FALSE(client->session().has_value());
    EXPECT_EQ(runTask(local.getAccessToken()), std::nullopt);

    // A later sign-in is refused and leaves no session behind.
    bloc->add(LoginRequested {email, password, false});
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<AuthFailure>(bloc->state()); }));
    // The password is still the right one, so the block alone causes the refusal, and its reason
    // arrives behind the "Exception: " prefix.
    EXPECT_EQ(bloc->state(), AuthState(AuthFailure {"Exception: Unpaid invoice"}));
    EXPECT_FALSE(client->session().has_value());
    // A write still pending could bring the key back after the check, so it is waited for first.
    runTask(sessionStore->flush());
    EXPECT_FALSE(secure.contains(store::BackendSessionStore::sessionKey));

    expectNoSecretWritten(log);
}

TEST_F(SignInEndToEnd, SignOutClearsTheSessionButKeepsTheOfflineQueueWithItsOwner)
{
    LogCapture log;
    const QString email = QStringLiteral("dawit@example.com");
    const QString userId = signUp(email);
    signIn(email);

    // Offline work of this account, waiting for the next sync.
    // (a write only records its request; nothing is sent before a sync)
    store->upsert(
        store::UserPropertyAccess::grant(QStringLiteral("member-1"), QStringLiteral("p-1"), clock.now()));
    // Sets the owner explicitly, so that the test can tell whether the sign-out leaves both the
    // entry and its owner alone.
    store->queue().setOwnerId(userId);
    ASSERT_EQ(store->queue().count(), 1);

    bloc->add(LogoutRequested {});
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<AuthLogout>(bloc->state()); }));
    EXPECT_EQ(session.user(), nullptr);
    EXPECT_FALSE(client->session().has_value());
    // The token and the user data must go, whereas the last user id, checked below, outlives the
    // sign-out.
    for (const char *key :
        {core::AuthLocalSessionDataSource::accessTokenKey, core::AuthLocalSessionDataSource::userDataKey})
        EXPECT_FALSE(secure.contains(QString::fromLatin1(key))) << key;
    runTask(sessionStore->flush());
    EXPECT_FALSE(secure.contains(store::BackendSessionStore::sessionKey));
    EXPECT_EQ(runTask(local.getLastUserId()), userId);
    EXPECT_EQ(store->queue().count(), 1);
    EXPECT_EQ(store->queue().ownerId(), userId);
    // The device is no longer registered for the account.
    EXPECT_TRUE(server->context().store().findRows(*backend::findTable("user_devices"), {}).empty());

    expectNoSecretWritten(log);
}

TEST_F(SignInEndToEnd, TheWatchReconnectsAfterTheServerDropsItsSockets)
{
    const QString email = QStringLiteral("hana@example.com");
    const QString userId = signUp(email);
    signIn(email);

    server->realtime().dropAllConnections();
    ASSERT_TRUE(waitUntil([&] { return watch->hasPendingReconnect(); }));
    // The watch waits on the fake clock, so it stays disconnected until this line; advancing by
    // exactly the delay is enough.
    clock.advance(UserRealtimeService::reconnectDelay);
    ASSERT_TRUE(waitUntil([&] {
        // The list is fetched anew on each try because its content changes. A size of one means
        // that the new channel has replaced the old one instead of joining it.
        const auto &channels = realtime->channels();
        return channels.size() == 1
            && channels.front()->status() == store::RealtimeChannel::Status::subscribed;
    }));

    // A name change reaches the controller once, as a new user; nothing else happens.
    ASSERT_TRUE(runTask(client->from(QStringLiteral("users"))
                            .eq(QStringLiteral("user_id"), userId)
                            .update({{"first_name", "Hanna"}}))
                    .is_array());
    ASSERT_TRUE(waitUntil([&] { return bloc->isIdle() && session.user(); }));
    drainEvents();
    EXPECT_TRUE(std::holds_alternative<AuthSuccess>(bloc->state()));

    // Stopped while a reconnect waits: it never reconnects.
    server->realtime().dropAllConnections();
    ASSERT_TRUE(waitUntil([&] { return watch->hasPendingReconnect(); }));
    // Has to come before the clock moves: the advance below would otherwise set off the waiting
    // reconnect.
    watch->stopListening();
    clock.advance(UserRealtimeService::reconnectDelay);
    drainEvents();
    // Stopping also gives up the channel, so an empty list shows both that it is gone and that no
    // new one was opened.
    EXPECT_TRUE(realtime->channels().empty());
}
