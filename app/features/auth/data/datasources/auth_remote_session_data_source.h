/*
 * Declares the backend calls for sessions, accounts and teams as an abstract interface with one
 * implementation over store::BackendClient. Each call is a coroutine that yields its value through
 * the task and reports trouble by throwing, so a caller sees the error where it awaits.
 * AuthSessionRepositoryImpl holds the interface by reference and turns both outcomes into
 * core::Result values. The implementation works on borrowed services for the backend, the local
 * session, the configuration, the device and the time, and holds nothing but those references.
 */
#pragma once

#include "core/clock.h"
#include "core/device_utils.h"
#include "core/session/auth_session_data_source.h"
#include "features/auth/domain/account_repository.h"
#include "features/auth/domain/auth_repository.h"
#include "features/auth/domain/session_config_service.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace store {
class BackendClient;
}

namespace auth {

// The backend side of signing in, loading the current user, refreshing and signing out. Throws;
// the repository turns what it throws into failures.
class AuthRemoteSessionDataSource {
public:
    // Lets an implementation be destroyed through a pointer to this interface.
    virtual ~AuthRemoteSessionDataSource() = default;

    // Parameters are taken by value because a coroutine keeps them in its frame; a reference could
    // dangle once the caller's string is gone and the call is still suspended. An empty optional
    // is not an error: the repository passes it on as a success without a value.
    virtual QCoro::Task<std::optional<LoginResult>> login(QString email, QString password) = 0;
    // What every kind of sign-in goes through once the backend holds a verified session.
    virtual QCoro::Task<LoginResult> completeOAuthLogin() = 0;
    virtual QCoro::Task<std::optional<core::User>> getCurrentUser() = 0;
    // The repository maps a SecureStoreError thrown here to a cache failure, apart from network
    // and server failures, so local storage trouble has to keep that type.
    virtual QCoro::Task<std::optional<LoginResult>> refreshSessionData() = 0;
    // When this throws a connection error, the repository still reports a successful sign-out;
    // other exceptions become failures.
    virtual QCoro::Task<> logout() = 0;

    // The account flows and the team; see AccountRepository.
    virtual QCoro::Task<std::optional<core::User>> signup(QString email, QString password, QString firstName,
        QString lastName, QString phone, QString countryCode)
        = 0;
    virtual QCoro::Task<std::optional<core::User>> verifyEmailOTP(QString email, QString otp) = 0;
    // An absent type is a different input from an empty string, and the repository hands it on as
    // it received it.
    virtual QCoro::Task<> resendVerificationCode(QString email, std::optional<QString> type) = 0;
    virtual QCoro::Task<UserStatusResult> checkUserStatus(QString email) = 0;
    virtual QCoro::Task<> setPasswordForInvitedUser(QString userId, QString password) = 0;
    virtual QCoro::Task<> forgotPassword(QString email) = 0;
    virtual QCoro::Task<> resetPassword(QString email, QString newPassword) = 0;
    virtual QCoro::Task<> changePassword(QString currentPassword, QString newPassword) = 0;
    virtual QCoro::Task<QString> changeEmail(QString newEmail, QString password) = 0;
    virtual QCoro::Task<core::User> verifyEmailChangeOTP(QString newEmail, QString otp) = 0;
    virtual QCoro::Task<std::vector<core::User>> getTeamMembers() = 0;
    virtual QCoro::Task<> inviteUserByEmail(QString email, QString firstName, QString lastName, core::UserRole role)
        = 0;
    virtual QCoro::Task<> removeTeamMember(QString userId) = 0;
};

// The reference members rule out assignment, so an object stays bound to the services it was built
// with.
class AuthRemoteSessionDataSourceImpl final : public AuthRemoteSessionDataSource {
public:
    AuthRemoteSessionDataSourceImpl(store::BackendClient &client, core::AuthLocalSessionDataSource &local,
        SessionConfigService &config, core::DeviceUtils &device, core::Clock &clock);

    QCoro::Task<std::optional<LoginResult>> login(QString email, QString password) override;
    QCoro::Task<LoginResult> completeOAuthLogin() override;
    QCoro::Task<std::optional<core::User>> getCurrentUser() override;
    QCoro::Task<std::optional<LoginResult>> refreshSessionData() override;
    QCoro::Task<> logout() override;

    QCoro::Task<std::optional<core::User>> signup(QString email, QString password, QString firstName,
        QString lastName, QString phone, QString countryCode) override;
    QCoro::Task<std::optional<core::User>> verifyEmailOTP(QString email, QString otp) override;
    QCoro::Task<> resendVerificationCode(QString email, std::optional<QString> type) override;
    QCoro::Task<UserStatusResult> checkUserStatus(QString email) override;
    QCoro::Task<> setPasswordForInvitedUser(QString userId, QString password) override;
    QCoro::Task<> forgotPassword(QString email) override;
    QCoro::Task<> resetPassword(QString email, QString newPassword) override;
    QCoro::Task<> changePassword(QString currentPassword, QString newPassword) override;
    QCoro::Task<QString> changeEmail(QString newEmail, QString password) override;
    QCoro::Task<core::User> verifyEmailChangeOTP(QString newEmail, QString otp) override;
    QCoro::Task<std::vector<core::User>> getTeamMembers() override;
    QCoro::Task<> inviteUserByEmail(
        QString email, QString firstName, QString lastName, core::UserRole role) override;
    QCoro::Task<> removeTeamMember(QString userId) override;

private:
    // Calls a server function; a reply with another status than the accepted one (or the second
    // accepted one, when not 0) raises the reply's "error" text, or the default text.
    QCoro::Task<core::OrderedJson> callFunction(
        QString name, core::OrderedJson body, int accepted, QString defaultError, int alsoAccepted = 0);

    // These two can take a reference, unlike the coroutines below them, because a plain function
    // ends before its caller's string can go away.
    bool sessionBelongsTo(const QString &userId) const;
    void checkIdentity(const QString &userId) const;
    QCoro::Task<> signOutIfStill(QString userId);
    QCoro::Task<core::User> readUserRow(QString userId);
    QCoro::Task<> clearSessionData();

    // None of these is owned. A suspended call may still use them when it resumes, so they have to
    // outlive the tasks started here as well as this object.
    store::BackendClient &m_client;
    core::AuthLocalSessionDataSource &m_local;
    SessionConfigService &m_config;
    core::DeviceUtils &m_device;
    core::Clock &m_clock;
};

} // namespace auth
