#include "core/device_utils.h"
#include "core/event_bus.h"
#include "core/in_memory_secure_storage.h"
#include "core/preferences_store.h"
#include "core/session/session_change_service.h"
#include "core/session/user_session.h"
#include "features/auth/data/datasources/auth_remote_session_data_source.h"
#include "features/auth/data/datasources/backend_session_config_remote.h"
#include "features/auth/data/repositories/auth_session_repository_impl.h"
#include "features/auth/data/services/browser_google_oauth_transport.h"
#include "features/auth/data/services/google_auth_service_impl.h"
#include "features/auth/data/services/user_realtime_service.h"
#include "features/auth/presentation/controllers/auth_bloc.h"
#include "store/backend_client.h"
#include "store/backend_oauth_flow.h"
#include "store/network_http_transport.h"
#include "store/realtime_client.h"

#include "support/event_loop.h"
#include "support/stand_in_backend.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Given both to the server's options and to the client's settings, so the two sides agree on it;
// the secret below goes to the server alone.
constexpr char googlePublicKey[] = "google-test-key";
constexpr char googleJwtSecret[] = "google-test-secret-google-test-secret";

// Reports fixed values, so that the results do not depend on the machine running the tests.
class GoogleTestDevice final : public core::DeviceInformationSource {
public:
    core::DeviceInformation read() const override { return {"desk-g", 8, 16384, "Test Desktop"}; }
};

// Collects Qt log messages for as long as it lives. The message handler is a plain function
// pointer and so cannot capture, which is why the target list is reached through a static pointer;
// only one instance may therefore exist at a time. Messages are kept here and not passed on to the
// previous handler.
class GoogleLogCapture {
public:
    GoogleLogCapture()
    {
        // Set before the handler is installed, so that the first message already has somewhere to
        // go.
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            if (s_lines)
                s_lines->append(text);
        });
    }
    ~GoogleLogCapture()
    {
        // The previous handler comes back before the pointer is cleared and the list destroyed, so
        // later messages no longer reach this object.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QString text() const { return m_lines.join(u'\n'); }

private:
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// What the "browser" received for one URL.
struct GoogleBrowserVisit {
    // The URL exactly as the application launched it, without the account hint added for the
    // browser. It stays empty for requests a test sends to the listener itself.
    QUrl opened;
    // Stays false while the browser is held back, because no request is sent then.
    bool finished = false;
    // Remains 0 when there was no HTTP answer at all, for instance when the connection was
    // refused.
    int status = 0;
    QByteArray body;
    QByteArray contentSecurityPolicy;
    // The address after redirects; in a full sign-in this is the loopback URL with the code in its
    // query.
    QUrl finalUrl;
};

// The session side as start-up wires it, with Google sign-in over a stand-in on 127.0.0.1. The
// browser is a QNetworkAccessManager that follows the stand-in's redirect to the loopback listener.
class GoogleSignInTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(serverFolder.isValid());
        // The server has to be running before the client is built, because its URL goes into the
        // client's settings.
        server = std::make_unique<backend::BackendServer>(
            standInOptions(serverFolder.path(), googlePublicKey, googleJwtSecret));
        ASSERT_TRUE(server->start());
        client = std::make_unique<store::BackendClient>(
            transport, store::BackendSettings {standInUrl(*server), googlePublicKey, 10s}, clock);
        // Runs on the system clock, unlike the services around it, so advancing the fake clock
        // does not move it.
        realtime = std::make_unique<store::RealtimeClient>(*client, core::Clock::system());
        watch = std::make_unique<auth::UserRealtimeService>(*realtime, clock);
        configRemote = std::make_unique<auth::BackendSessionConfigRemote>(*client);
        config = std::make_unique<auth::SessionConfigService>(*configRemote, local, clock);
        checkTimeout = std::make_unique<auth::CheckSessionTimeout>(local, *config, clock);
        handleTimeout = std::make_unique<auth::HandleSessionTimeout>(local, session, bus, clock);
        remote
            = std::make_unique<auth::AuthRemoteSessionDataSourceImpl>(*client, local, *config, device, clock);
        repository = std::make_unique<auth::AuthSessionRepositoryImpl>(*remote);
        loginUser = std::make_unique<auth::LoginUser>(*repository);
        logoutUser = std::make_unique<auth::LogoutUser>(*repository);
        getCurrentUser = std::make_unique<auth::GetCurrentUser>(*repository);
        refreshSession = std::make_unique<auth::RefreshSessionUseCase>(*repository);
        // The callback stands in for the system's browser launcher; its result tells the transport
        // whether a browser could be opened.
        oauth = std::make_unique<auth::BrowserGoogleOAuthTransport>(
            *client, preferences, [this](const QUrl &url) { return openInBrowser(url); }, clock);
        google = std::make_unique<auth::GoogleAuthServiceImpl>(*client, *remote, local, *oauth, clock);
        auth::AuthBlocDependencies dependencies {*loginUser, *logoutUser, *getCurrentUser, *refreshSession,
            handleLogin, *checkTimeout, *handleTimeout, *watch, local, session, bus, sessionChanges, clock,
            []() -> QCoro::Task<bool> { co_return false; }};
        // A plain pointer: the fixture keeps ownership, and the service is declared before the
        // bloc so that it outlives it.
        dependencies.google = google.get();
        bloc = std::make_unique<auth::AuthBloc>(dependencies);
    }

    void TearDown() override
    {
        // The bloc is closed and the watch stopped while everything they use still exists;
        // draining the loop then lets queued work run before the members are destroyed.
        bloc->close();
        watch->stopListening();
        drainEvents();
    }

    // The launcher: records the URL and, unless the test holds the browser back, opens it as the
    // person choosing the Google account `googleEmail` would.
    bool openInBrowser(const QUrl &url)
    {
        // Reports a failed launch and records no visit, so `visits` counts successful launches
        // only.
        if (!launcherWorks)
            return false;
        // Shared with the reply's handler, which fills it in after this function has returned. It
        // is recorded before the hold check, so a test that holds the browser can still read the
        // redirect path and state from the URL.
        auto visit = std::make_shared<GoogleBrowserVisit>();
        visit->opened = url;
        visits.push_back(visit);
        // The launch counts as successful but nothing is fetched, which leaves the attempt waiting
        // until the test answers, cancels or advances the clock.
        if (holdBrowser)
            return true;
        // The account hint goes on a copy, because `opened` must keep the URL as the application
        // made it.
        QUrl chosen = url;
        QUrlQuery query(chosen);
        query.addQueryItem(QStringLiteral("login_hint"), googleEmail);
        chosen.setQuery(query);
        follow(chosen, visit);
        return true;
    }

    void follow(
        const QUrl &url, const std::shared_ptr<GoogleBrowserVisit> &visit, const QByteArray &method = "GET")
    {
        // Returns as soon as the request is sent; the outcome shows up in `visit` once the event
        // loop has handled the reply.
        QNetworkRequest request(url);
        // Redirects are followed, so one request carries the browser from the authorisation to the
        // loopback listener.
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        QNetworkReply *reply = browser.sendCustomRequest(request, method);
        // The handler holds its own reference to the visit, so the visit lives until the reply has
        // finished even if the caller drops it.
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, visit] {
            visit->finished = true;
            visit->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            visit->body = reply->readAll();
            visit->contentSecurityPolicy = reply->rawHeader("Content-Security-Policy");
            visit->finalUrl = reply->url();
            // Deferred, because the reply is still emitting its own signal at this point.
            reply->deleteLater();
        });
    }

    // Sends a request straight to the running attempt's loopback listener.
    std::shared_ptr<GoogleBrowserVisit> hitLoopback(
        const QString &pathAndQuery, const QByteArray &method = "GET", bool wait = true)
    {
        auto visit = std::make_shared<GoogleBrowserVisit>();
        // Uses the port of the attempt now running, so it must be called while the listener is
        // open; the port reads 0 once it is closed.
        follow(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(oauth->loopbackPort()).arg(pathAndQuery)),
            visit, method);
        // With `wait` false the caller gets a visit that is not filled in yet.
        if (wait) {
            EXPECT_TRUE(waitUntil([&] { return visit->finished; }));
        }
        return visit;
    }

    // The redirect path of the running attempt, read from the authorisation URL.
    QString attemptPath() const
    {
        const QUrl redirect(QUrlQuery(visits.back()->opened)
                                .queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded));
        return redirect.path();
    }
    QString attemptState() const
    {
        // The state is a parameter of the authorisation URL itself, beside the redirect and not
        // inside it.
        return QUrlQuery(visits.back()->opened).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    }

    // Runs the event loop until the bloc holds a state of type `S`. It looks at the type alone, so
    // it returns at once if such a state is already there; a change within the same type needs a
    // condition of its own. On a timeout the message names the state that was held.
    template<class S>
    void waitForState()
    {
        ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<S>(bloc->state()); }, 10000ms))
            << core::heldTypeName(bloc->state()).toStdString();
    }

    // Declared before the server that keeps its files here, so the folder is removed only after
    // the server is gone.
    QTemporaryDir serverFolder;
    std::unique_ptr<backend::BackendServer> server;
    store::NetworkHttpTransport transport;
    // Starts at the present time and then moves only when a test advances it, so a wait of minutes
    // takes no real time.
    core::FakeClock clock {
        core::DateTime::fromMicrosecondsSinceEpoch(core::Clock::system().nowMicrosecondsSinceEpoch(), true)};
    core::InMemorySecureStorage secure;
    core::InMemoryPreferencesStore preferences;
    GoogleTestDevice deviceInformation;
    core::DeviceUtils device {secure, deviceInformation, &clock};
    std::unique_ptr<store::BackendClient> client;
    std::unique_ptr<store::RealtimeClient> realtime;
    core::AuthSessionDataSourceImpl local {secure, clock};
    std::unique_ptr<auth::BackendSessionConfigRemote> configRemote;
    std::unique_ptr<auth::SessionConfigService> config;
    std::unique_ptr<auth::CheckSessionTimeout> checkTimeout;
    std::unique_ptr<auth::HandleSessionTimeout> handleTimeout;
    core::UserSession session;
    core::EventBus bus;
    core::SessionChangeService sessionChanges;
    auth::HandleSuccessfulLogin handleLogin {session, bus, clock};
    std::unique_ptr<auth::UserRealtimeService> watch;
    std::unique_ptr<auth::AuthRemoteSessionDataSourceImpl> remote;
    std::unique_ptr<auth::AuthSessionRepositoryImpl> repository;
    std::unique_ptr<auth::LoginUser> loginUser;
    std::unique_ptr<auth::LogoutUser> logoutUser;
    std::unique_ptr<auth::GetCurrentUser> getCurrentUser;
    std::unique_ptr<auth::RefreshSessionUseCase> refreshSession;
    std::unique_ptr<auth::BrowserGoogleOAuthTransport> oauth;
    std::unique_ptr<auth::GoogleAuthServiceImpl> google;
    // Declared after the parts it is built from and therefore destroyed before them.
    std::unique_ptr<auth::AuthBloc> bloc;
    QNetworkAccessManager browser;
    // One entry for each successful launch, oldest first, so the size tells which attempt is
    // running. Requests made by `hitLoopback` are not added.
    std::vector<std::shared_ptr<GoogleBrowserVisit>> visits;
    // Read when the browser opens the URL, so a test picks another account by changing it before
    // it starts an attempt.
    QString googleEmail = QStringLiteral("abebe.google@example.com");
    bool holdBrowser = false;
    bool launcherWorks = true;
};

// The authorisation's redirect as the stand-in answers it, read without following it; with an
// address, as the person choosing that Google account would get it.
QUrl googleRedirectOf(QNetworkAccessManager &browser, QUrl authorisation, const QString &email = {})
{
    if (!email.isEmpty()) {
        QUrlQuery query(authorisation);
        query.addQueryItem(QStringLiteral("login_hint"), email);
        authorisation.setQuery(query);
    }
    QNetworkRequest request(authorisation);
    // Stops at the redirect, so the loopback listener gets nothing and the attempt stays open for
    // the test to answer in another way.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = browser.get(request);
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
    // Empty when the answer carried no Location header.
    const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
    reply->deleteLater();
    return location;
}

// The same answer in the application's own scheme: "com.tavenor.app://auth/google/<token>?...".
QUrl googleAppLinkOf(const QUrl &redirect, const QString &token, const QString &query)
{
    QUrl link;
    link.setScheme(QStringLiteral("com.tavenor.app"));
    link.setHost(QStringLiteral("auth"));
    link.setPath(QStringLiteral("/google/") + token);
    // A null query, passed as `{}`, copies the redirect's own code and state; any other text
    // replaces them, as the forged-state case does. The query is copied in encoded form so that
    // its escapes survive.
    link.setQuery(query.isNull() ? redirect.query(QUrl::FullyEncoded) : query);
    return link;
}

// Name and country are fixed, so profiles differ only in the address and phone number a test
// passes.
auth::GoogleAccountDetails googleProfile(const QString &email, const QString &phone)
{
    return {email, QStringLiteral("Abebe"), QStringLiteral("Kebede"), phone, QStringLiteral("ET")};
}

} // namespace

// Takes one address through the flow twice: the first time it stops at the profile step, the
// second time the account exists and it goes straight to success.
TEST_F(GoogleSignInTest, NewAccountCompletesItsProfileAndTheNextSignInGoesStraightThrough)
{
    // Created before the first event, so that the log of the whole sign-in is searched below.
    GoogleLogCapture log;
    bloc->add(auth::GoogleSignInRequested {false});
    waitForState<auth::AuthGoogleProfileRequired>();
    const auto required = std::get<auth::AuthGoogleProfileRequired>(bloc->state());
    // Only the address is known so far; the other details are empty and left for the person to
    // fill in.
    EXPECT_EQ(required.details, (auth::GoogleAccountDetails {googleEmail, {}, {}, {}, {}}));
    EXPECT_FALSE(required.errorMessage);

    // The authorisation carried PKCE S256, select_account and a loopback redirect of 32 token characters.
    ASSERT_EQ(visits.size(), 1u);
    const QUrlQuery query(visits[0]->opened);
    EXPECT_EQ(query.queryItemValue("code_challenge_method"), "s256");
    // A SHA-256 digest has 32 bytes, or 256 bits; at 6 bits a character, URL-safe Base64 without
    // padding needs 43 characters.
    EXPECT_EQ(query.queryItemValue("code_challenge").size(), 43);
    EXPECT_EQ(query.queryItemValue("prompt"), "select_account");
    const QUrl redirect(query.queryItemValue("redirect_to", QUrl::FullyDecoded));
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_TRUE(redirect.path().startsWith("/auth/google/"));
    EXPECT_EQ(redirect.path().size(), QStringLiteral("/auth/google/").size() + 32);

    // The browser followed the redirect and got the page; the listener is closed, the record gone.
    ASSERT_TRUE(waitUntil([&] { return visits[0]->finished; }));
    EXPECT_EQ(visits[0]->status, 200);
    EXPECT_TRUE(visits[0]->body.contains("Sign-in request received"));
    EXPECT_TRUE(visits[0]->body.contains("Switch back to the app to finish signing in."));
    EXPECT_TRUE(visits[0]->body.contains("data:image/svg+xml;base64,PHN2Zy"));
    EXPECT_FALSE(visits[0]->body.contains("<script"));
    EXPECT_TRUE(visits[0]->contentSecurityPolicy.startsWith("default-src 'none'; img-src data:"));
    // The stored record marks an open attempt, so it must be gone once the redirect has been
    // handled.
    EXPECT_FALSE(preferences.getString(auth::BrowserGoogleOAuthTransport::pendingKey));
    EXPECT_FALSE(oauth->hasWaiter());
    EXPECT_EQ(oauth->loopbackPort(), 0);
    // Repeats the same redirect after the attempt has ended. Nothing listens on that port any
    // more, so the request ends without an HTTP status.
    auto late = std::make_shared<GoogleBrowserVisit>();
    follow(redirect, late);
    ASSERT_TRUE(waitUntil([&] { return late->finished; }));
    EXPECT_EQ(late->status, 0);

    bloc->add(
        auth::GoogleProfileSubmitted {googleProfile(googleEmail, QStringLiteral("+251911000111")), true});
    waitForState<auth::AuthSuccess>();
    const QString userId = std::get<auth::AuthSuccess>(bloc->state()).userId;
    EXPECT_EQ(session.currentUserId(), userId);
    // Read from the server's own store, which shows that the submitted profile reached the backend
    // and not just the local state.
    const auto row = server->context().store().row(QStringLiteral("users"), userId);
    ASSERT_TRUE(row);
    EXPECT_EQ((*row)["first_name"], "Abebe");
    EXPECT_EQ((*row)["country_code"], "ET");
    EXPECT_EQ((*row)["email"], core::toStdString(googleEmail));

    // No token and no code reached the log.
    const QString accessToken = client->session()->accessToken;
    // Taken from where the browser ended up, because the launched URL does not yet contain a code.
    const QString code = QUrlQuery(visits[0]->finalUrl).queryItemValue("code");
    EXPECT_FALSE(code.isEmpty());
    EXPECT_FALSE(log.text().contains(accessToken));
    EXPECT_FALSE(log.text().contains(client->session()->refreshToken));
    EXPECT_FALSE(log.text().contains(code));

    // Signed out and in again: the same account, with no profile step.
    bloc->add(auth::LogoutRequested {});
    waitForState<auth::AuthLogout>();
    bloc->add(auth::GoogleSignInRequested {false});
    waitForState<auth::AuthSuccess>();
    EXPECT_EQ(std::get<auth::AuthSuccess>(bloc->state()).userId, userId);
    EXPECT_EQ(visits.size(), 2u);
    // Challenge and state are both new, so an answer to the first attempt could not match the
    // second.
    EXPECT_NE(QUrlQuery(visits[1]->opened).queryItemValue("code_challenge"),
        query.queryItemValue("code_challenge"));
    EXPECT_NE(QUrlQuery(visits[1]->opened).queryItemValue("state"), query.queryItemValue("state"));
}

// The first account claims the number and signs out; the second then submits the same number with
// its profile.
TEST_F(GoogleSignInTest, APhoneNumberTakenByAnotherAccountKeepsTheProfileStepWithThePendingDetails)
{
    bloc->add(auth::GoogleSignInRequested {false});
    waitForState<auth::AuthGoogleProfileRequired>();
    bloc->add(
        auth::GoogleProfileSubmitted {googleProfile(googleEmail, QStringLiteral("+251911000222")), true});
    waitForState<auth::AuthSuccess>();
    bloc->add(auth::LogoutRequested {});
    waitForState<auth::AuthLogout>();

    // From here on the browser chooses a different Google account.
    googleEmail = QStringLiteral("second.google@example.com");
    bloc->add(auth::GoogleSignInRequested {false});
    waitForState<auth::AuthGoogleProfileRequired>();
    const auto pending = std::get<auth::AuthGoogleProfileRequired>(bloc->state()).details;
    bloc->add(
        auth::GoogleProfileSubmitted {googleProfile(googleEmail, QStringLiteral("+251911000222")), true});
    // The bloc is in the profile state both before and after the refusal, so waiting for the type
    // would return at once. The error message is what tells the two apart.
    ASSERT_TRUE(waitUntil([&] {
        const auto *state = std::get_if<auth::AuthGoogleProfileRequired>(&bloc->state());
        return state && state->errorMessage;
    }));
    const auto state = std::get<auth::AuthGoogleProfileRequired>(bloc->state());
    // Compared with the copy taken before submitting: the refused names and number must not
    // replace the pending details.
    EXPECT_EQ(state.details, pending);
    EXPECT_EQ(state.errorMessage, "That phone number is already used by another account.");
}

TEST_F(GoogleSignInTest, RedirectsThatDoNotBelongToTheAttemptAreRefusedWithAClearMessage)
{
    struct Case {
        const char *name;
        // Built by a function because the state is known only once the attempt has started.
        std::function<QString(const QString &state)> query;
        QString message;
    };
    // Each row breaks one thing. The forged and missing states share the mismatch text, the row
    // without a code has the right state and so gets as far as the code check, and the last row
    // has both parts but a code that was never issued.
    const std::vector<Case> cases {
        {"error from the provider",
            [](const QString &state) { return "?error=access_denied&state=" + state; },
            "Google sign-in was not completed. Please try again."},
        {"another attempt's state", [](const QString &) { return QStringLiteral("?code=abc&state=forged"); },
            "This Google sign-in response does not match the open sign-in. Please try again."},
        {"no state", [](const QString &) { return QStringLiteral("?code=abc"); },
            "This Google sign-in response does not match the open sign-in. Please try again."},
        {"no code", [](const QString &state) { return "?state=" + state; },
            "Invalid Google sign-in response."},
        {"an unknown code", [](const QString &state) { return "?code=not-issued&state=" + state; },
            "invalid flow state, no valid flow state found"},
    };
    // The browser is held back for every row, so the only redirect the listener gets is the one
    // the test makes up.
    holdBrowser = true;
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        bloc->add(auth::GoogleSignInRequested {false});
        // After the first row `visits` is never empty, so the waiter and the open port are what
        // show that a new attempt is listening.
        ASSERT_TRUE(
            waitUntil([&] { return oauth->hasWaiter() && oauth->loopbackPort() != 0 && !visits.empty(); }));
        EXPECT_TRUE(preferences.getString(auth::BrowserGoogleOAuthTransport::pendingKey));
        // Other paths and methods get 404 and change nothing.
        EXPECT_EQ(hitLoopback("/auth/google/wrong-token")->status, 404);
        // The path is right here, so the 404 is due to the method alone.
        EXPECT_EQ(hitLoopback(attemptPath(), "POST")->status, 404);
        EXPECT_TRUE(oauth->hasWaiter());

        const auto visit = hitLoopback(attemptPath() + item.query(attemptState()));
        // The listener answers 200 even for a redirect that is then refused; the refusal appears
        // in the bloc's state and not in the status of the page.
        EXPECT_EQ(visit->status, 200);
        waitForState<auth::AuthFailure>();
        EXPECT_EQ(std::get<auth::AuthFailure>(bloc->state()).message, item.message);
        EXPECT_FALSE(preferences.getString(auth::BrowserGoogleOAuthTransport::pendingKey));
        EXPECT_FALSE(client->session());
        EXPECT_TRUE(waitUntil([&] { return !oauth->hasWaiter(); }));
        bloc->add(auth::ResetAuthState {});
    }
}

// Ends an attempt in three ways: by cancelling, by reaching the wait limit and by failing to
// launch a browser. The first two lead back to the signed-out state, the last to a failure with a
// message.
TEST_F(GoogleSignInTest, CancellingOrWaitingTooLongDuringTheBrowserWaitSignsNobodyIn)
{
    holdBrowser = true;
    bloc->add(auth::GoogleSignInRequested {false});
    ASSERT_TRUE(waitUntil([&] { return !visits.empty(); }));
    EXPECT_EQ(bloc->state(), auth::AuthState(auth::AuthGoogleLoading {true}));

    // A second attempt while the first waits fails at once and leaves the first alone.
    EXPECT_THROW(runTask(oauth->authenticate(false)), auth::GoogleAuthError);
    EXPECT_TRUE(oauth->hasWaiter());

    bloc->add(auth::GoogleSignInCancelled {});
    waitForState<auth::AuthLogout>();
    // The waiter, the listener and the stored record must all be gone, or the next attempt could
    // not start cleanly.
    EXPECT_TRUE(waitUntil([&] { return !oauth->hasWaiter() && oauth->loopbackPort() == 0; }));
    EXPECT_FALSE(preferences.getString(auth::BrowserGoogleOAuthTransport::pendingKey));

    // The wait limit ends the attempt the same way, without a message.
    bloc->add(auth::GoogleSignInRequested {false});
    // The first attempt's visit is still in the list, so the second launch brings the size to 2.
    ASSERT_TRUE(waitUntil([&] { return visits.size() == 2 && oauth->hasWaiter(); }));
    // One second short of the 300-second limit. The loop is drained before the check so that a
    // timeout firing too early would have shown itself; the next second reaches the limit and ends
    // the attempt.
    clock.advance(299s);
    drainEvents();
    EXPECT_TRUE(oauth->hasWaiter());
    clock.advance(1s);
    waitForState<auth::AuthLogout>();
    EXPECT_FALSE(oauth->hasWaiter());

    // A browser that cannot be opened.
    launcherWorks = false;
    // The launcher now returns false, so the attempt fails at once instead of waiting for a
    // redirect.
    bloc->add(auth::GoogleSignInRequested {false});
    waitForState<auth::AuthFailure>();
    EXPECT_EQ(std::get<auth::AuthFailure>(bloc->state()).message, "Could not open your browser.");
}

TEST_F(GoogleSignInTest, LinkingWithoutAGuestSessionIsRefused)
{
    // The inner handler checks the text and throws the error on, so that the outer expectation can
    // check its type as well.
    EXPECT_THROW(
        {
            try {
                // `true` asks to link to a guest, and the fixture has signed nobody in.
                runTask(oauth->authenticate(true));
            } catch (const auth::GoogleAuthError &error) {
                EXPECT_EQ(error.message(), "Your guest session is unavailable.");
                throw;
            }
        },
        auth::GoogleAuthError);
    // The refusal comes before any waiting starts, so it leaves no attempt behind to block a later
    // one.
    EXPECT_FALSE(oauth->hasWaiter());
}

TEST_F(GoogleSignInTest, PathTokensAreThirtyTwoUrlSafeCharacters)
{
    // Anchored at both ends, so a longer token fails as well as one with a character that would
    // need escaping in a path.
    const QRegularExpression urlSafe(QStringLiteral("^[A-Za-z0-9_-]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString token = auth::BrowserGoogleOAuthTransport::pathToken();
        EXPECT_TRUE(urlSafe.match(token).hasMatch()) << token.toStdString();
        seen.insert(token);
    }
    // A set drops repeats, so 200 entries mean that no two of the 200 tokens were equal.
    EXPECT_EQ(seen.size(), 200);
}

TEST_F(GoogleSignInTest, AnApplicationLinkIsTakenOverOnlyWithinTheWaitLimitOfItsRecord)
{
    const QString link = QStringLiteral("com.tavenor.app://auth/google/cb?code=abc");
    // The limit is inclusive: a record 300 seconds old is still taken over, one of 301 seconds is
    // not.
    for (const auto &[age, taken] : {std::pair {300s, true}, std::pair {301s, false}}) {
        // Written by hand, as if an earlier run had left it: the start is the clock's present time
        // less the age, so 300 s puts it 300,000,000 microseconds back.
        core::OrderedJson record = {{"redirect", "com.tavenor.app://auth/google/cb"},
            {"started",
                core::toStdString(
                    (clock.now().toUtc().addMicroseconds(-std::chrono::microseconds(age).count()))
                        .toIso8601String())},
            {"guest_id", nullptr}};
        preferences.setString(auth::BrowserGoogleOAuthTransport::pendingKey, core::dumpCompact(record));
        bool threw = false;
        bool accepted = false;
        try {
            accepted = runTask(oauth->acceptMobileCallback(QUrl(link)));
        } catch (const auth::GoogleAuthError &) {
            // Taken over: without an attempt of this run it carries no state of ours and is refused.
            threw = true;
        }
        // Taking the link over shows as either a true result or an error; a link that is ignored
        // gives false and no error.
        EXPECT_EQ(threw || accepted, taken) << age.count();
    }
    // Recognising a link depends on its form and not on a record: the host "auth" is accepted,
    // "invite" is not.
    EXPECT_TRUE(auth::BrowserGoogleOAuthTransport::isMobileCallback(QUrl(link)));
    EXPECT_FALSE(
        auth::BrowserGoogleOAuthTransport::isMobileCallback(QUrl("com.tavenor.app://invite/google/x")));
}

TEST_F(GoogleSignInTest, TheStandInExchangesACodeOnlyOnceAndOnlyWithItsVerifier)
{
    // Gets a code by reading the redirect without following it, so nothing has to listen on the
    // address used below.
    const auto codeFor = [&](const QUrl &authorisation) {
        return QUrlQuery(googleRedirectOf(browser, authorisation)).queryItemValue("code");
    };
    const QString redirect = QStringLiteral("http://127.0.0.1:9/auth/google/x");
    // Used without the bloc or the transport, so the test decides which code meets which verifier.
    store::BackendOAuthFlow flow(*client, clock);
    const QString first = codeFor(runTask(flow.getOAuthSignInUrl("google", redirect)));
    // A second attempt replaces the verifier: the first code no longer matches it.
    const QString second = codeFor(runTask(flow.getOAuthSignInUrl("google", redirect)));
    ASSERT_FALSE(first.isEmpty());
    try {
        runTask(flow.exchangeCodeForSession(first));
        // Reached only if the exchange did not throw, which would mean that a code is not tied to
        // its own verifier.
        ADD_FAILURE() << "the first code was exchanged with another attempt's verifier";
    } catch (const store::BackendError &error) {
        EXPECT_EQ(error.code(), "bad_code_verifier");
    }
    // The held verifier was spent by that try: nothing is exchanged without a new attempt.
    EXPECT_THROW(runTask(flow.exchangeCodeForSession(second)), store::BackendError);
    EXPECT_FALSE(client->session());

    // Authorisations that would send a code off the device, or without S256, are refused.
    const QString base
        = standInUrl(*server) + "/auth/v1/authorize?provider=google&code_challenge=" + QString(43, u'a');
    for (const QString &bad : {base + "&code_challenge_method=s256&redirect_to=https://evil.example/cb",
             base + "&code_challenge_method=s256&redirect_to=http://127.0.0.1.evil.example:80/cb",
             base + "&code_challenge_method=plain&redirect_to=http://127.0.0.1:9/cb",
             standInUrl(*server) + "/auth/v1/authorize?provider=google&redirect_to=http://127.0.0.1:9/cb"}) {
        QNetworkRequest request {QUrl(bad)};
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = browser.get(request);
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400)
            << bad.toStdString();
        // A refusal must not redirect either, or the browser would still be sent to the given
        // address.
        EXPECT_TRUE(reply->header(QNetworkRequest::LocationHeader).isNull());
        reply->deleteLater();
    }
}

TEST_F(GoogleSignInTest, AnApplicationLinkFeedsOnlyTheOpenAttemptAndOnlyWithItsState)
{
    // Collects the type name of each state in order, so that short-lived states between two waits
    // are seen as well.
    QStringList states;
    QObject::connect(bloc.get(), &core::ControllerBase::stateChanged,
        [&] { states.push_back(core::heldTypeName(bloc->state())); });
    holdBrowser = true;
    bloc->add(auth::GoogleSignInRequested {false});
    ASSERT_TRUE(waitUntil([&] { return oauth->hasWaiter() && !visits.empty(); }));
    // Fetches a real code for the attempt while the loopback listener hears nothing, so the
    // application link is the only way the answer can arrive.
    const QUrl redirect = googleRedirectOf(browser, visits.back()->opened, googleEmail);
    // The token is the last part of the redirect path and ties a link to its attempt.
    const QString token = attemptPath().section(u'/', -1);
    ASSERT_EQ(token.size(), 32);
    ASSERT_FALSE(QUrlQuery(redirect).queryItemValue("code").isEmpty());

    // Another attempt's link changes nothing: the attempt waits on, its listener open.
    bloc->add(auth::GoogleCallbackReceived {
        googleAppLinkOf(redirect, auth::BrowserGoogleOAuthTransport::pathToken(), {})});
    // Gives the bloc the chance to handle the link; without this, checking that nothing changed
    // would prove nothing.
    drainEvents();
    EXPECT_TRUE(oauth->hasWaiter());
    EXPECT_NE(oauth->loopbackPort(), 0);
    EXPECT_EQ(bloc->state(), auth::AuthState(auth::AuthGoogleLoading {true}));

    // The attempt's own link finishes it as its loopback redirect would.
    bloc->add(auth::GoogleCallbackReceived {googleAppLinkOf(redirect, token, {})});
    waitForState<auth::AuthGoogleProfileRequired>();
    EXPECT_EQ(std::get<auth::AuthGoogleProfileRequired>(bloc->state()).details.email, googleEmail);
    EXPECT_FALSE(oauth->hasWaiter());
    EXPECT_EQ(oauth->loopbackPort(), 0);
    EXPECT_FALSE(preferences.getString(auth::BrowserGoogleOAuthTransport::pendingKey));
    EXPECT_EQ(states, QStringList({"AuthGoogleLoading", "AuthGoogleLoading", "AuthGoogleProfileRequired"}));
    // Cancelling at the profile step also leads back to signed out, which leaves the way free for
    // the next attempt.
    bloc->add(auth::GoogleSignInCancelled {});
    waitForState<auth::AuthLogout>();

    // A link with the attempt's path but not its state ends the attempt with the mismatch text.
    bloc->add(auth::GoogleSignInRequested {false});
    ASSERT_TRUE(waitUntil([&] { return oauth->hasWaiter() && visits.size() == 2; }));
    const QUrl second = googleRedirectOf(browser, visits.back()->opened, googleEmail);
    // The code is genuine and only the state is forged, so the refusal can come from nothing but
    // the state.
    const QString code = QUrlQuery(second).queryItemValue("code");
    bloc->add(auth::GoogleCallbackReceived {
        googleAppLinkOf(second, attemptPath().section(u'/', -1), "code=" + code + "&state=forged")});
    waitForState<auth::AuthFailure>();
    EXPECT_EQ(std::get<auth::AuthFailure>(bloc->state()).message,
        "This Google sign-in response does not match the open sign-in. Please try again.");
    EXPECT_FALSE(client->session());

    // With no attempt open a link is not taken over: loading, then the state before it.
    states.clear();
    // Carries the path and state of the attempt that has just failed; they match nothing now,
    // because that attempt is closed.
    bloc->add(auth::GoogleCallbackReceived {googleAppLinkOf(second, attemptPath().section(u'/', -1), {})});
    // Waits for both changes, since looking after the first would find the bloc still loading.
    ASSERT_TRUE(waitUntil([&] { return states.size() == 2; }));
    // The state returned to is the failure left by the forged link, so a late link neither signs
    // anyone in nor clears what was shown.
    EXPECT_EQ(states, QStringList({"AuthGoogleLoading", "AuthFailure"}));
    EXPECT_FALSE(client->session());
}
