#pragma once

#include "core/clock.h"
#include "core/date_time.h"
#include "core/failure.h"
#include "core/secure_storage.h"
#include "core/session/user.h"

#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace core {

// The signed-in session kept across restarts, on the secure store: the access token, the user, a
// team member's grants, the guest flag, the inactivity bookkeeping, the remembered credentials and
// the last account that signed out. Every value is text under a fixed key. Writes give the secure
// store's failure; reads give none for a missing key.
class AuthLocalSessionDataSource {
public:
    static constexpr const char *accessTokenKey = "access_token";
    static constexpr const char *userDataKey = "user_data";
    static constexpr const char *propertyAccessKey = "property_access_data";
    static constexpr const char *guestSessionKey = "is_guest_session_v1";
    static constexpr const char *rememberedEmailKey = "remembered_email";
    static constexpr const char *rememberedPasswordKey = "remembered_password";
    static constexpr const char *lastUserIdKey = "last_logged_in_user_id";
    static constexpr const char *lastRefreshTimeKey = "last_refresh_time";
    static constexpr const char *gracePeriodKey = "grace_period_seconds";
    static constexpr const char *serverOffsetKey = "server_time_offset_ms";

    virtual ~AuthLocalSessionDataSource() = default;

    [[nodiscard]] virtual QCoro::Task<Result<void>> saveSessionData(QString accessToken, User user) = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> saveAccessToken(QString token) = 0;
    virtual QCoro::Task<std::optional<QString>> getAccessToken() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> deleteAccessToken() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> saveUserData(QString json) = 0;
    virtual QCoro::Task<std::optional<QString>> getUserData() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> deleteUserData() = 0;
    virtual QCoro::Task<std::optional<QString>> getUserId() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> savePropertyAccessData(QString json) = 0;
    virtual QCoro::Task<std::optional<QString>> getPropertyAccessData() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> deletePropertyAccessData() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> saveIsGuestSession(bool isGuest) = 0;
    virtual QCoro::Task<bool> getIsGuestSession() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> deleteIsGuestSession() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> saveRememberedCredentials(QString email, QString password)
        = 0;
    // "email" and "password", each text or none.
    virtual QCoro::Task<QMap<QString, std::optional<QString>>> getRememberedCredentials() = 0;
    virtual QCoro::Task<bool> hasRememberedCredentials() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> clearRememberedCredentials() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> saveLastUserId(QString userId) = 0;
    virtual QCoro::Task<std::optional<QString>> getLastUserId() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> saveLastRefreshTime(DateTime moment) = 0;
    virtual QCoro::Task<std::optional<DateTime>> getLastRefreshTime() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> saveGracePeriodSeconds(qint64 seconds) = 0;
    virtual QCoro::Task<std::optional<qint64>> getGracePeriodSeconds() = 0;
    [[nodiscard]] virtual QCoro::Task<Result<void>> saveServerTimeOffset(qint64 milliseconds) = 0;
    // 0 when missing or not an integer.
    virtual QCoro::Task<qint64> getServerTimeOffset() = 0;
    // The device's UTC now plus the stored offset.
    virtual QCoro::Task<DateTime> getServerAdjustedTime() = 0;
    // Removes the four session keys, one after the other; the remembered credentials, the last
    // account and the timeout values stay.
    [[nodiscard]] virtual QCoro::Task<Result<void>> clearSessionData() = 0;
    // The stored access token's own expiry claim is more than 30 s ahead of the device clock.
    virtual QCoro::Task<bool> isTokenValid() = 0;
};

// The local session store on the one secure store. The remembered password is kept only when the
// secure store protects its values at rest (the desktop's secret service); otherwise only the
// e-mail is remembered.
class AuthSessionDataSourceImpl final : public AuthLocalSessionDataSource {
public:
    AuthSessionDataSourceImpl(SecureStorage &storage, Clock &clock = Clock::system());

    QCoro::Task<Result<void>> saveSessionData(QString accessToken, User user) override;
    QCoro::Task<Result<void>> saveAccessToken(QString token) override;
    QCoro::Task<std::optional<QString>> getAccessToken() override;
    QCoro::Task<Result<void>> deleteAccessToken() override;
    QCoro::Task<Result<void>> saveUserData(QString json) override;
    QCoro::Task<std::optional<QString>> getUserData() override;
    QCoro::Task<Result<void>> deleteUserData() override;
    QCoro::Task<std::optional<QString>> getUserId() override;
    QCoro::Task<Result<void>> savePropertyAccessData(QString json) override;
    QCoro::Task<std::optional<QString>> getPropertyAccessData() override;
    QCoro::Task<Result<void>> deletePropertyAccessData() override;
    QCoro::Task<Result<void>> saveIsGuestSession(bool isGuest) override;
    QCoro::Task<bool> getIsGuestSession() override;
    QCoro::Task<Result<void>> deleteIsGuestSession() override;
    QCoro::Task<Result<void>> saveRememberedCredentials(QString email, QString password) override;
    QCoro::Task<QMap<QString, std::optional<QString>>> getRememberedCredentials() override;
    QCoro::Task<bool> hasRememberedCredentials() override;
    QCoro::Task<Result<void>> clearRememberedCredentials() override;
    QCoro::Task<Result<void>> saveLastUserId(QString userId) override;
    QCoro::Task<std::optional<QString>> getLastUserId() override;
    QCoro::Task<Result<void>> saveLastRefreshTime(DateTime moment) override;
    QCoro::Task<std::optional<DateTime>> getLastRefreshTime() override;
    QCoro::Task<Result<void>> saveGracePeriodSeconds(qint64 seconds) override;
    QCoro::Task<std::optional<qint64>> getGracePeriodSeconds() override;
    QCoro::Task<Result<void>> saveServerTimeOffset(qint64 milliseconds) override;
    QCoro::Task<qint64> getServerTimeOffset() override;
    QCoro::Task<DateTime> getServerAdjustedTime() override;
    QCoro::Task<Result<void>> clearSessionData() override;
    QCoro::Task<bool> isTokenValid() override;

    // The claims of a token's middle part (base64url, padding optional); none when the token does
    // not have three parts or its middle part is not a JSON object.
    static std::optional<OrderedJson> tokenClaims(const QString &token);
    // ISO-8601 in UTC with milliseconds, or six fraction digits when the microseconds are not zero.
    static QString momentText(const DateTime &moment);

private:
    SecureStorage &m_storage;
    Clock &m_clock;
};

} // namespace core
