#pragma once

#include "features/auth/data/datasources/auth_remote_session_data_source.h"
#include "features/auth/domain/auth_repository.h"

namespace auth {

class AuthSessionRepositoryImpl final : public AuthRepository, public AccountRepository {
public:
    explicit AuthSessionRepositoryImpl(AuthRemoteSessionDataSource &remote) : m_remote(remote) { }

    QCoro::Task<Result<std::optional<LoginResult>>> login(QString email, QString password) override;
    QCoro::Task<Result<std::optional<User>>> getCurrentUser() override;
    QCoro::Task<Result<std::optional<LoginResult>>> refreshSessionData() override;
    QCoro::Task<Result<void>> logout() override;

    QCoro::Task<Result<std::optional<User>>> signup(QString email, QString password, QString firstName,
        QString lastName, QString phone, QString countryCode) override;
    QCoro::Task<Result<std::optional<User>>> verifyEmailOTP(QString email, QString otp) override;
    QCoro::Task<Result<void>> resendVerificationCode(QString email, std::optional<QString> type) override;
    QCoro::Task<Result<UserStatusResult>> checkUserStatus(QString email) override;
    QCoro::Task<Result<void>> setPasswordForInvitedUser(QString userId, QString password) override;
    QCoro::Task<Result<void>> forgotPassword(QString email) override;
    QCoro::Task<Result<void>> resetPassword(QString email, QString newPassword) override;
    QCoro::Task<Result<void>> changePassword(QString currentPassword, QString newPassword) override;
    QCoro::Task<Result<QString>> changeEmail(QString newEmail, QString password) override;
    QCoro::Task<Result<User>> verifyEmailChangeOTP(QString newEmail, QString otp) override;
    QCoro::Task<Result<std::vector<User>>> getTeamMembers() override;
    QCoro::Task<Result<void>> inviteUserByEmail(
        QString email, QString firstName, QString lastName, UserRole role) override;
    QCoro::Task<Result<void>> removeTeamMember(QString userId) override;

private:
    AuthRemoteSessionDataSource &m_remote;
};

} // namespace auth
