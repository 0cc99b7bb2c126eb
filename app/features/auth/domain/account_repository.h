#pragma once

#include "core/failure.h"
#include "core/session/user.h"

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace auth {

// The reply of the user status check: the status as the server sent it, the user's record when
// the server gave one, and its message.
struct UserStatusResult {
    QString status;
    std::optional<core::User> user;
    std::optional<QString> message;

    // The status trimmed and upper-cased, as every comparison uses it.
    QString normalizedStatus() const { return status.trimmed().toUpper(); }
    bool operator==(const UserStatusResult &) const = default;
};

// The account calls beside signing in: sign-up with its code, the code check and resend, the
// status check, an invited member's password, recovery, credential changes and the team.
// Failures, never exceptions.
class AccountRepository {
public:
    virtual ~AccountRepository() = default;

    [[nodiscard]] virtual QCoro::Task<core::Result<std::optional<core::User>>> signup(QString email, QString password,
        QString firstName, QString lastName, QString phone, QString countryCode)
        = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<std::optional<core::User>>> verifyEmailOTP(QString email, QString otp)
        = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<void>> resendVerificationCode(
        QString email, std::optional<QString> type)
        = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<UserStatusResult>> checkUserStatus(QString email) = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<void>> setPasswordForInvitedUser(
        QString userId, QString password)
        = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<void>> forgotPassword(QString email) = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<void>> resetPassword(QString email, QString newPassword) = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<void>> changePassword(
        QString currentPassword, QString newPassword)
        = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<QString>> changeEmail(QString newEmail, QString password) = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<core::User>> verifyEmailChangeOTP(QString newEmail, QString otp) = 0;

    [[nodiscard]] virtual QCoro::Task<core::Result<std::vector<core::User>>> getTeamMembers() = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<void>> inviteUserByEmail(
        QString email, QString firstName, QString lastName, core::UserRole role)
        = 0;
    [[nodiscard]] virtual QCoro::Task<core::Result<void>> removeTeamMember(QString userId) = 0;
};

} // namespace auth
