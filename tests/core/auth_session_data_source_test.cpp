/*
 * Checks how session data is written to, read from and cleared out of a secure storage, and how a
 * token's expiry is judged. The fixture joins an in-memory storage, a fake clock and the data
 * source under test. Tests write through the data source and inspect the raw storage text, or
 * plant raw text and read it back through the data source. runTask turns each asynchronous call
 * into a plain result, so the steps run strictly one after another.
 */
#include "core/clock.h"
#include "core/in_memory_secure_storage.h"
#include "core/keychain_secure_storage.h"
#include "core/session/auth_session_data_source.h"

#include "support/event_loop.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace {

using Keys = core::AuthLocalSessionDataSource;

// A token whose middle part, without padding, has a length of 4n + 2.
QString tokenNeedingTwoPads(qint64 exp)
{
    // Each filler byte lengthens the claims by one, and unpadded Base64 length modulo 4 depends on
    // the byte count modulo 3: remainders 0, 1 and 2 give 0, 2 and 3. The loop therefore ends
    // within three tries, whatever the number of digits in exp.
    for (int filler = 0;; ++filler) {
        const QByteArray claims
            = "{\"exp\":" + QByteArray::number(exp) + ",\"f\":\"" + QByteArray(filler, 'x') + "\"}";
        const QByteArray middle
            = claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        if (middle.size() % 4 == 2)
            return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(middle)
                + QStringLiteral(".c2ln");
    }
}

// The first and last parts are fixed, so differences between the resulting tokens come from the
// claims alone. The claims are not checked here, which lets a test pass JSON that is not an
// object.
QString tokenWithClaims(const QByteArray &claimsJson)
{
    const QByteArray middle
        = claimsJson.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") + QString::fromLatin1(middle) + QStringLiteral(".c2ln");
}

class LocalSessionStore : public ::testing::Test {
protected:
    // Protection at rest is switched on because a remembered password is kept only then. The test
    // for the other case switches it off itself.
    LocalSessionStore() { storage.setProtectsAtRest(true); }

    QString read(const char *key)
    {
        return runTask(storage.read(QString::fromLatin1(key))).value_or("<none>");
    }
    // Plants raw text that the data source itself might never write. A failed ASSERT here leaves
    // only this helper, not the calling test.
    void write(const char *key, const QString &value)
    {
        ASSERT_TRUE(runTask(storage.write(QString::fromLatin1(key), value)));
    }

    // Members are initialised in declaration order, so clock and storage must stay above store,
    // which is constructed from them.
    core::FakeClock clock {core::DateTime::utc(2025, 3, 1, 12)};
    core::InMemorySecureStorage storage;
    core::AuthSessionDataSourceImpl store {storage, clock};
};

} // namespace

TEST_F(LocalSessionStore, ClearingTheSessionKeepsCredentialsLastAccountAndTimeoutValues)
{
    core::User user;
    user.userId = "u1";
    ASSERT_TRUE(runTask(store.saveSessionData("a.b.c", user)));
    ASSERT_TRUE(runTask(store.savePropertyAccessData(R"(["p1"])")));
    ASSERT_TRUE(runTask(store.saveIsGuestSession(true)));
    ASSERT_TRUE(runTask(store.saveRememberedCredentials("a@example.com", "pw")));
    // Differs from the session's user "u1", so the check after clearing would notice one being
    // stored in place of the other.
    ASSERT_TRUE(runTask(store.saveLastUserId("u0")));
    ASSERT_TRUE(runTask(store.saveLastRefreshTime(core::DateTime::utc(2025, 1, 2, 3, 4, 5, 6))));
    ASSERT_TRUE(runTask(store.saveGracePeriodSeconds(3600)));
    ASSERT_TRUE(runTask(store.saveServerTimeOffset(-250)));
    EXPECT_EQ(runTask(store.getUserId()), "u1");

    // Clearing removes the token, user data, property access and guest flag. The remembered login,
    // last user and timing values must survive it.
    ASSERT_TRUE(runTask(store.clearSessionData()));
    for (const char *key :
        {Keys::accessTokenKey, Keys::userDataKey, Keys::propertyAccessKey, Keys::guestSessionKey})
        EXPECT_EQ(read(key), "<none>") << key;
    EXPECT_EQ(read(Keys::rememberedEmailKey), "a@example.com");
    EXPECT_EQ(read(Keys::rememberedPasswordKey), "pw");
    EXPECT_EQ(read(Keys::lastUserIdKey), "u0");
    EXPECT_EQ(read(Keys::lastRefreshTimeKey), "2025-01-02T03:04:05.006Z");
    EXPECT_EQ(read(Keys::gracePeriodKey), "3600");
    EXPECT_EQ(read(Keys::serverOffsetKey), "-250");
}

TEST_F(LocalSessionStore, ClearingStopsAtTheFirstFailureAndPassesItOn)
{
    ASSERT_TRUE(runTask(store.saveAccessToken("a.b.c")));
    storage.setFailure(core::Failure::cache("keyring locked"));
    const core::Result<void> cleared = runTask(store.clearSessionData());
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().customErrorMessage, "keyring locked");
    // The token is still there after the failed clear, so the error was reported without the entry
    // being lost.
    EXPECT_EQ(read(Keys::accessTokenKey), "a.b.c");
}

TEST_F(LocalSessionStore, StoredTextsReadTolerantly)
{
    write(Keys::guestSessionKey, "TRUE");
    // The comparison is exact: only the lower-case text counts as true here.
    EXPECT_FALSE(runTask(store.getIsGuestSession()));
    write(Keys::guestSessionKey, "true");
    EXPECT_TRUE(runTask(store.getIsGuestSession()));

    write(Keys::serverOffsetKey, "abc");
    write(Keys::gracePeriodKey, "abc");
    // Unreadable numbers differ by field: the offset falls back to 0, while the grace period
    // becomes "no value".
    EXPECT_EQ(runTask(store.getServerTimeOffset()), 0);
    EXPECT_EQ(runTask(store.getGracePeriodSeconds()), std::nullopt);
    EXPECT_EQ(runTask(store.getServerAdjustedTime()), clock.now().toUtc());
    write(Keys::serverOffsetKey, "1500");
    // The offset is in milliseconds, so 1500 moves the clock's time forward by 1,500,000
    // microseconds.
    EXPECT_EQ(runTask(store.getServerAdjustedTime()), clock.now().toUtc().addMicroseconds(1500000));

    write(Keys::lastRefreshTimeKey, "yesterday");
    EXPECT_EQ(runTask(store.getLastRefreshTime()), std::nullopt);
    ASSERT_TRUE(runTask(store.saveLastRefreshTime(core::DateTime::utc(2025, 1, 2, 3, 4, 5, 6, 7))));
    // 6 ms and 7 µs are written as six digits, .006007, and must be read back without losing the
    // last three.
    EXPECT_EQ(read(Keys::lastRefreshTimeKey), "2025-01-02T03:04:05.006007Z");
    EXPECT_EQ(runTask(store.getLastRefreshTime()), core::DateTime::utc(2025, 1, 2, 3, 4, 5, 6, 7));

    write(Keys::userDataKey, "{broken");
    EXPECT_EQ(runTask(store.getUserId()), std::nullopt);
}

TEST_F(LocalSessionStore, TokenValidityComesFromItsOwnExpiryClaim)
{
    // Expiry claims count whole seconds since the epoch, so the clock's microseconds are divided
    // down.
    const qint64 now = clock.now().microsecondsSinceEpoch() / 1000000;
    struct Case {
        const char *name;
        QString token;
        bool valid;
    };
    // A token close to expiry already counts as expired: 31 s left is enough, 20 s is not. A
    // fractional, missing or extreme exp makes the token invalid, as does a part count other than
    // three. The extreme value is the largest 64-bit signed integer, which would overflow if it
    // were scaled to a finer unit.
    const std::vector<Case> cases = {
        {"31 s left", tokenWithClaims(QByteArray("{\"exp\":") + QByteArray::number(now + 31) + "}"), true},
        {"20 s left", tokenWithClaims(QByteArray("{\"exp\":") + QByteArray::number(now + 20) + "}"), false},
        {"middle of length 4n+2", tokenNeedingTwoPads(now + 3600), true},
        {"real-number exp", tokenWithClaims(QByteArray("{\"exp\":") + QByteArray::number(now + 3600) + ".5}"),
            false},
        {"no exp", tokenWithClaims("{\"sub\":\"u1\"}"), false},
        {"claims not an object", tokenWithClaims("[1,2]"), false},
        {"two parts", QStringLiteral("a.b"), false},
        {"four parts", QStringLiteral("a.b.c.d"), false},
        {"huge exp", tokenWithClaims("{\"exp\":9223372036854775807}"), false},
    };
    // Nothing has been saved yet, so a missing token must read as invalid too.
    EXPECT_FALSE(runTask(store.isTokenValid()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runTask(store.saveAccessToken(c.token)));
        EXPECT_EQ(runTask(store.isTokenValid()), c.valid);
    }
}

TEST_F(LocalSessionStore, RememberedPasswordOnlyWhereTheSecretServiceKeepsIt)
{
    EXPECT_FALSE(runTask(store.hasRememberedCredentials()));
    ASSERT_TRUE(runTask(store.saveRememberedCredentials("a@example.com", "")));
    // An address with an empty password does not count as a remembered login.
    EXPECT_FALSE(runTask(store.hasRememberedCredentials()));
    ASSERT_TRUE(runTask(store.saveRememberedCredentials("a@example.com", "pw")));
    EXPECT_TRUE(runTask(store.hasRememberedCredentials()));

    // A store that does not protect its values at rest keeps the e-mail and drops any password.
    storage.setProtectsAtRest(false);
    ASSERT_TRUE(runTask(store.saveRememberedCredentials("b@example.com", "pw2")));
    const auto remembered = runTask(store.getRememberedCredentials());
    EXPECT_EQ(remembered.value("email"), "b@example.com");
    // The "pw" saved earlier must be gone as well, or it would be paired with the new address.
    EXPECT_EQ(remembered.value("password"), std::nullopt);
    EXPECT_FALSE(runTask(store.hasRememberedCredentials()));

    ASSERT_TRUE(runTask(store.clearRememberedCredentials()));
    EXPECT_EQ(read(Keys::rememberedEmailKey), "<none>");
}

TEST(KeychainStore, WithoutASecretServiceTheEmailIsRememberedButNotThePassword)
{
    // With false as the second argument, the store reports no protection at rest, and that answer
    // is what makes the data source drop the password.
    core::KeychainSecureStorage storage(QStringLiteral("com.tavenor.test"), false);
    EXPECT_FALSE(storage.protectsAtRest());
    core::FakeClock clock {core::DateTime::utc(2025, 3, 1, 12)};
    core::AuthSessionDataSourceImpl store {storage, clock};
    ASSERT_TRUE(runTask(store.saveRememberedCredentials("selam@example.et", "secret-pass")));
    const auto credentials = runTask(store.getRememberedCredentials());
    EXPECT_EQ(credentials.value("email"), std::optional<QString>("selam@example.et"));
    EXPECT_EQ(credentials.value("password"), std::nullopt);
    EXPECT_FALSE(runTask(store.hasRememberedCredentials()));

    // Without a session bus there is no Secret Service to probe, and the store says so.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        // Checked only without a session bus, since on a desktop the answer depends on what is
        // running there.
        EXPECT_FALSE(core::KeychainSecureStorage::secretServiceAvailable());
        EXPECT_FALSE(core::KeychainSecureStorage().protectsAtRest());
    }
}
