/*
 * Tests when a stored session counts as expired and what the cleanup leaves behind. The check
 * weighs the age of the last refresh against a grace period that comes from the remote, or from
 * the local store when the remote cannot be reached. One fake clock serves the store, the remote,
 * the config service and the check, so ages are exact to the second.
 */
#include "auth_fakes.h"
#include "core/event_bus.h"
#include "core/session/user_session.h"
#include "features/auth/domain/usecases/check_session_timeout.h"
#include "features/auth/domain/usecases/handle_session_timeout.h"

#include "support/event_loop.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Every check runs with the keyring answering at once and with it answering from the event loop.
class SessionTimeout : public ::testing::TestWithParam<bool> {
protected:
    SessionTimeout() { keyring.answerLater = GetParam(); }
    void TearDown() override
    {
        // Guards the late variant: had nothing been suspended, it would only have repeated the
        // path of the immediate one.
        if (GetParam()) {
            EXPECT_GT(keyring.suspended, 0);
        }
    }

    core::DateTime lastRefreshSecondsAgo(qint64 seconds)
    {
        // Turns an age into a stored time: with the clock at 08:00, 3600 seconds give 07:00.
        const core::DateTime moment
            = clock.now().toUtc().addMicroseconds(-seconds * core::DateTime::microsPerSecond);
        EXPECT_TRUE(runTask(local.saveLastRefreshTime(moment)));
        return moment;
    }

    core::FakeClock clock {core::DateTime::utc(2025, 6, 1, 8)};
    // The store behind the keyring, which tests reach directly to remove a key or to make it fail.
    core::InMemorySecureStorage storage;
    LaterSecureStorage keyring {storage};
    core::AuthSessionDataSourceImpl local {keyring, clock};
    FakeConfigRemote remote {clock};
    auth::SessionConfigService config {remote, local, clock};
    auth::CheckSessionTimeout check {local, config, clock};
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Keyring, SessionTimeout, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "AnswersLater" : "AnswersAtOnce"; });

TEST_P(SessionTimeout, CachedConfigWithNothingStoredIsSevenDaysAndNoOffset)
{
    const auth::SessionConfig cached = runTask(config.getCachedConfig());
    // The default of 7 × 86400 seconds, used as no grace period was saved.
    EXPECT_EQ(cached.gracePeriodSeconds, 604800);
    EXPECT_EQ(cached.serverTimeOffsetMs, 0);
    EXPECT_TRUE(cached.isCached);
    EXPECT_EQ(cached.serverNow, clock.now().toUtc());
}

TEST_P(SessionTimeout, FetchCorrectsTheServerClockForHalfTheRoundTrip)
{
    remote.serverAheadMs = 90000;
    remote.roundTrip = 2s;
    const auth::SessionConfig fetched = runTask(config.fetchAndCacheConfig());
    // The two seconds of travel must not leak into the offset: exactly the 90 seconds by which the
    // server is ahead remain.
    EXPECT_EQ(fetched.serverTimeOffsetMs, 90000);
    EXPECT_FALSE(fetched.isCached);
    EXPECT_EQ(runTask(local.getServerTimeOffset()), 90000);
    EXPECT_EQ(runTask(local.getGracePeriodSeconds()), 604800);
    // Every fetch restarts the grace period on the device's clock.
    EXPECT_EQ(runTask(local.getLastRefreshTime()), clock.now().toUtc());
}

TEST_P(SessionTimeout, ServerCheckCallsExactlyTheGracePeriodExpired)
{
    remote.graceSeconds = 3600;
    struct Case {
        qint64 secondsAgo;
        bool expired;
    };
    // The limit itself counts as expired: 3600 seconds is, 3599 is not.
    for (const Case c : {Case {3600, true}, Case {3599, false}, Case {7200, true}, Case {0, false}}) {
        SCOPED_TRACE(c.secondsAgo);
        lastRefreshSecondsAgo(c.secondsAgo);
        EXPECT_EQ(runTask(check.call()), c.expired);
    }
    // Nothing stored: never expired.
    ASSERT_TRUE(runTask(storage.remove(core::AuthLocalSessionDataSource::lastRefreshTimeKey)));
    EXPECT_EQ(runTask(check.call()), false);
}

TEST_P(SessionTimeout, UnreachableServerChecksOnTheCachedValues)
{
    remote.unreachable = true;
    // With 1800 seconds cached, an age of 1801 is expired and 1700 is not. The seven-day default
    // would expire neither, so the cached value must have been used.
    ASSERT_TRUE(runTask(local.saveGracePeriodSeconds(1800)));
    lastRefreshSecondsAgo(1801);
    EXPECT_EQ(runTask(check.call()), true);
    lastRefreshSecondsAgo(1700);
    EXPECT_EQ(runTask(check.call()), false);
}

TEST_P(SessionTimeout, AnonymousGuestIsNeverExpired)
{
    remote.graceSeconds = 60;
    lastRefreshSecondsAgo(3600);
    const qint64 now = clock.now().microsecondsSinceEpoch() / 1000000;
    ASSERT_TRUE(runTask(local.saveAccessToken(tokenExpiringAt(now + 3600, true))));
    EXPECT_EQ(runTask(check.call()), false);
    // The token alone settled it: the refresh is far older than the 60 seconds allowed, yet the
    // remote was not even asked.
    EXPECT_EQ(remote.calls, 0);

    ASSERT_TRUE(runTask(local.saveAccessToken(tokenExpiringAt(now + 3600))));
    // This token does not mark a guest, so now the remote's word decides; once it is withdrawn,
    // the same age is expired.
    remote.anonymous = true;
    EXPECT_EQ(runTask(check.call()), false);
    remote.anonymous = false;
    EXPECT_EQ(runTask(check.call()), true);
}

TEST_P(SessionTimeout, DiagnosticsReportTheRemainingGrace)
{
    remote.graceSeconds = 3600;
    lastRefreshSecondsAgo(600);
    const core::OrderedJson map = runTask(check.getDiagnostics());
    EXPECT_EQ(map["is_anonymous_guest"], false);
    // 3600 seconds allowed minus 600 used.
    EXPECT_EQ(map["grace_period_remaining"], 3000);
    EXPECT_EQ(map["is_config_cached"], true);
    // No token was saved in this test.
    EXPECT_EQ(map["access_token_valid"], false);
    EXPECT_TRUE(map["last_refresh_time"].is_string());
}

TEST_P(SessionTimeout, CleanupClearsTheStoreAndAnnouncesOnlyARealSignOut)
{
    core::UserSession session;
    core::EventBus bus;
    int signOuts = 0;
    core::Subscription subscription
        = bus.on<core::UserLoggedOutEvent>().subscribe([&](const core::UserLoggedOutEvent &) { ++signOuts; });
    auth::HandleSessionTimeout cleanup {local, session, bus, clock};

    ASSERT_TRUE(runTask(local.saveAccessToken("a.b.c")));
    EXPECT_TRUE(runTask(cleanup.call()));
    // Lets the loop run first, so that an event delivered late would still be counted.
    drainEvents();
    EXPECT_EQ(signOuts, 0);
    EXPECT_EQ(runTask(local.getAccessToken()), std::nullopt);

    core::User user;
    user.userId = "u1";
    session.updateUser(user);
    session.updateGuestMode(true);
    // From here the store refuses to work. The session in memory must be cleared and the sign-out
    // announced all the same, with the failure reported in the result.
    storage.setFailure(core::Failure::cache("keyring locked"));
    const core::Result<void> result = runTask(cleanup.call());
    drainEvents();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().customErrorMessage.startsWith(
        "The active session was cleared, but some stored session information could not be removed: "));
    EXPECT_EQ(session.user(), nullptr);
    EXPECT_FALSE(session.isGuest());
    EXPECT_EQ(signOuts, 1);
}
