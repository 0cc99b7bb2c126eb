/*
 * Wraps single account operations in small callable classes, so that a caller can depend on one
 * operation instead of the whole repository. Each class keeps a reference to the repository, and
 * its call() moves the arguments on and returns the repository's own task, adding no checks, state
 * or error handling. Failures therefore reach the caller just as the repository reports them. The
 * struct at the end bundles references to the use cases for sign-up, status, passwords and email;
 * those for the team stay outside it.
 */
#pragma once

#include "features/auth/domain/account_repository.h"

namespace auth {

// The one-operation use cases of the account flows; each forwards to the repository.

class SignupUser {
public:
    // The repository is borrowed, not owned, and must outlive the use case; the same holds for the
    // classes below.
    explicit SignupUser(AccountRepository &repository) : m_repository(repository) { }
    // Arguments are taken by value, so the caller's strings need not live until the task ends. A
    // success may still come without a user.
    [[nodiscard]] QCoro::Task<core::Result<std::optional<core::User>>> call(QString email, QString password,
        QString firstName, QString lastName, QString phone, QString countryCode)
    {
        return m_repository.signup(std::move(email), std::move(password), std::move(firstName),
            std::move(lastName), std::move(phone), std::move(countryCode));
    }

private:
    AccountRepository &m_repository;
};

class VerifyEmailOTP {
public:
    explicit VerifyEmailOTP(AccountRepository &repository) : m_repository(repository) { }
    // As with sign-up, success and the presence of a user are separate questions; test both.
    [[nodiscard]] QCoro::Task<core::Result<std::optional<core::User>>> call(QString email, QString otp)
    {
        return m_repository.verifyEmailOTP(std::move(email), std::move(otp));
    }

private:
    AccountRepository &m_repository;
};

class ResendVerificationCode {
public:
    explicit ResendVerificationCode(AccountRepository &repository) : m_repository(repository) { }
    // Without a type, nullopt is passed on and the choice is left to the repository.
    [[nodiscard]] QCoro::Task<core::Result<void>> call(QString email, std::optional<QString> type = std::nullopt)
    {
        return m_repository.resendVerificationCode(std::move(email), std::move(type));
    }

private:
    AccountRepository &m_repository;
};

class CheckUserStatusUseCase {
public:
    explicit CheckUserStatusUseCase(AccountRepository &repository) : m_repository(repository) { }
    // A success only means that the check was answered. The verdict is in the result's status, to
    // be compared through normalizedStatus().
    [[nodiscard]] QCoro::Task<core::Result<UserStatusResult>> call(QString email)
    {
        return m_repository.checkUserStatus(std::move(email));
    }

private:
    AccountRepository &m_repository;
};

class SetPasswordForInvitedUserUseCase {
public:
    explicit SetPasswordForInvitedUserUseCase(AccountRepository &repository) : m_repository(repository) { }
    // The account is named by its user id here, not by an email address as in the recovery calls.
    [[nodiscard]] QCoro::Task<core::Result<void>> call(QString userId, QString password)
    {
        return m_repository.setPasswordForInvitedUser(std::move(userId), std::move(password));
    }

private:
    AccountRepository &m_repository;
};

class ForgotPassword {
public:
    explicit ForgotPassword(AccountRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<core::Result<void>> call(QString email)
    {
        return m_repository.forgotPassword(std::move(email));
    }

private:
    AccountRepository &m_repository;
};

class ResetPassword {
public:
    explicit ResetPassword(AccountRepository &repository) : m_repository(repository) { }
    // Names the account by email and asks for no current password, unlike ChangePassword.
    [[nodiscard]] QCoro::Task<core::Result<void>> call(QString email, QString newPassword)
    {
        return m_repository.resetPassword(std::move(email), std::move(newPassword));
    }

private:
    AccountRepository &m_repository;
};

class ChangePassword {
public:
    explicit ChangePassword(AccountRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<core::Result<void>> call(QString currentPassword, QString newPassword)
    {
        return m_repository.changePassword(std::move(currentPassword), std::move(newPassword));
    }

private:
    AccountRepository &m_repository;
};

class ChangeEmail {
public:
    explicit ChangeEmail(AccountRepository &repository) : m_repository(repository) { }
    // A success carries text, not a user; the updated user comes from VerifyEmailChangeOTP.
    [[nodiscard]] QCoro::Task<core::Result<QString>> call(QString newEmail, QString password)
    {
        return m_repository.changeEmail(std::move(newEmail), std::move(password));
    }

private:
    AccountRepository &m_repository;
};

class VerifyEmailChangeOTP {
public:
    explicit VerifyEmailChangeOTP(AccountRepository &repository) : m_repository(repository) { }
    // Here a success holds a user in every case, so there is no optional to test.
    [[nodiscard]] QCoro::Task<core::Result<core::User>> call(QString newEmail, QString otp)
    {
        return m_repository.verifyEmailChangeOTP(std::move(newEmail), std::move(otp));
    }

private:
    AccountRepository &m_repository;
};

class GetTeamMembersUseCase {
public:
    explicit GetTeamMembersUseCase(AccountRepository &repository) : m_repository(repository) { }
    // An empty list is a success, distinct from a failure.
    [[nodiscard]] QCoro::Task<core::Result<std::vector<core::User>>> call() { return m_repository.getTeamMembers(); }

private:
    AccountRepository &m_repository;
};

class InviteUserUseCase {
public:
    explicit InviteUserUseCase(AccountRepository &repository) : m_repository(repository) { }
    [[nodiscard]] QCoro::Task<core::Result<void>> call(
        QString email, QString firstName, QString lastName, core::UserRole role)
    {
        return m_repository.inviteUserByEmail(
            std::move(email), std::move(firstName), std::move(lastName), role);
    }

private:
    AccountRepository &m_repository;
};

class RemoveTeamMemberUseCase {
public:
    explicit RemoveTeamMemberUseCase(AccountRepository &repository) : m_repository(repository) { }
    // Takes the member's user id, while an invitation goes by email address.
    [[nodiscard]] QCoro::Task<core::Result<void>> call(QString userId)
    {
        return m_repository.removeTeamMember(std::move(userId));
    }

private:
    AccountRepository &m_repository;
};

// The account use cases the authentication controller runs.
struct AccountUseCases {
    // Reference members must all be bound when the struct is created and cannot be rebound, so it
    // cannot be assigned to. The ten use cases must outlive it, and positional initialisation has
    // to follow this order.
    SignupUser &signupUser;
    VerifyEmailOTP &verifyEmailOTP;
    ResendVerificationCode &resendVerificationCode;
    CheckUserStatusUseCase &checkUserStatus;
    SetPasswordForInvitedUserUseCase &setPasswordForInvitedUser;
    ForgotPassword &forgotPassword;
    ResetPassword &resetPassword;
    ChangePassword &changePassword;
    ChangeEmail &changeEmail;
    VerifyEmailChangeOTP &verifyEmailChangeOTP;
};

} // namespace auth
