#pragma once

#include "features/auth/domain/google_auth_service.h"

#include <chrono>

namespace core {
class AuthLocalSessionDataSource;
class Clock;
}

namespace store {
class BackendClient;
}

namespace auth {

class AuthRemoteSessionDataSource;
class GoogleOAuthTransport;

// Google sign-in over the browser transport: after the browser step the backend procedure
// `google_account_profile` says whether the account still lacks profile details; a complete account
// goes through the common post-sign-in step.
class GoogleAuthServiceImpl final : public GoogleAuthService {
public:
    static constexpr std::chrono::seconds profileTimeout {30};
    static constexpr std::chrono::seconds completionTimeout {60};

    GoogleAuthServiceImpl(store::BackendClient &backend, AuthRemoteSessionDataSource &remote,
        core::AuthLocalSessionDataSource &local, GoogleOAuthTransport &transport, core::Clock &clock);

    QCoro::Task<GoogleLoginOutcome> signIn(bool linkGuest, std::function<void()> onBrowserReturned) override;
    QCoro::Task<GoogleLoginOutcome> resume() override;
    QCoro::Task<GoogleLoginOutcome> complete(bool acceptTerms, GoogleAccountDetails details) override;
    QCoro::Task<std::optional<GoogleLoginOutcome>> receiveCallback(QUrl uri) override;
    QCoro::Task<> cancel(bool keepSession) override;
    QCoro::Task<bool> needsStartupRecovery() override;
    std::optional<QString> currentAuthId() const override;
    bool hasGoogleSession() const override;
    bool hasDesktopWait() const override;

    QString errorText(const std::exception_ptr &error) const override;
    bool isNetworkError(const std::exception_ptr &error) const override;

private:
    // completeOAuthLogin within the completion time-out.
    QCoro::Task<LoginResult> completeWithinLimit();

    store::BackendClient &m_backend;
    AuthRemoteSessionDataSource &m_remote;
    core::AuthLocalSessionDataSource &m_local;
    GoogleOAuthTransport &m_transport;
    core::Clock &m_clock;
};

} // namespace auth
