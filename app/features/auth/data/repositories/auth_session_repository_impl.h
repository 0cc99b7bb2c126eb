/*
 * Declares the one class that serves both the sign-in and the account interface from a single
 * remote source. Its methods pass the work to that source and return results, so callers get
 * errors as values where the source throws. It keeps no session state of its own.
 */
#pragma once

#include "features/auth/data/datasources/auth_remote_session_data_source.h"
#include "features/auth/domain/auth_repository.h"

namespace auth {

class AuthSessionRepositoryImpl final : public AuthRepository, public AccountRepository {
public:
    // The source is borrowed and has to outlive the repository and its unfinished calls.
    explicit AuthSessionRepositoryImpl(AuthRemoteSessionDataSource &remote) : m_remote(remote) { }

    // There are three outcomes: a failure, a success with a login, and a success holding an empty
    // optional. Testing the result alone does not tell the last two apart.
    QCoro::Task<core::Result<std::optional<LoginResult>>> login(QString email, QString password) override;
    QCoro::Task<core::Result<std::optional<core::User>>> getCurrentUser() override;
    QCoro::Task<core::Result<std::optional<LoginResult>>> refreshSessionData() override;
    QCoro::Task<core::Result<void>> logout() override;

    QCoro::Task<core::Result<std::optional<core::User>>> signup(QString email, QString password, QString firstName,
        QString lastName, QString phone, QString countryCode) override;
    QCoro::Task<core::Result<std::optional<core::User>>> verifyEmailOTP(QString email, QString otp) override;
    QCoro::Task<core::Result<void>> resendVerificationCode(QString email, std::optional<QString> type) override;
    QCoro::Task<core::Result<UserStatusResult>> checkUserStatus(QString email) override;
    QCoro::Task<core::Result<void>> setPasswordForInvitedUser(QString userId, QString password) override;
    QCoro::Task<core::Result<void>> forgotPassword(QString email) override;
    QCoro::Task<core::Result<void>> resetPassword(QString email, QString newPassword) override;
    QCoro::Task<core::Result<void>> changePassword(QString currentPassword, QString newPassword) override;
    QCoro::Task<core::Result<QString>> changeEmail(QString newEmail, QString password) override;
    QCoro::Task<core::Result<core::User>> verifyEmailChangeOTP(QString newEmail, QString otp) override;
    QCoro::Task<core::Result<std::vector<core::User>>> getTeamMembers() override;
    QCoro::Task<core::Result<void>> inviteUserByEmail(
        QString email, QString firstName, QString lastName, core::UserRole role) override;
    QCoro::Task<core::Result<void>> removeTeamMember(QString userId) override;

private:
    // Shared by both interfaces, so calls made through either base reach the same source.
    AuthRemoteSessionDataSource &m_remote;
};

} // namespace auth
