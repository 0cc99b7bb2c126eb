#pragma once

#include "core/app_exception.h"
#include "features/auth/domain/auth_repository.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace auth {

// A Google attempt that was cancelled, timed out or was superseded; not an authentication error.
class GoogleAuthCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "Google sign-in was cancelled."; }
};

// An authentication error of the Google flow, carrying the text the user sees.
class GoogleAuthError : public core::AppException {
public:
    using core::AppException::AppException;
};

// The profile a Google account must complete before it is adopted.
struct GoogleAccountDetails {
    QString email;
    QString firstName;
    QString lastName;
    QString phone;
    QString countryCode;
    bool operator==(const GoogleAccountDetails &) const = default;
};

// The end of one attempt: exactly one of the two is set.
struct GoogleLoginOutcome {
    std::optional<LoginResult> loginResult;
    std::optional<GoogleAccountDetails> details;
    bool operator==(const GoogleLoginOutcome &) const = default;
};

// Google sign-in from the button to a signed-in account: the browser step, the profile check and
// the common post-sign-in step. Operations raise; errorText gives the text a user sees for any of them.
class GoogleAuthService {
public:
    virtual ~GoogleAuthService() = default;

    virtual QCoro::Task<GoogleLoginOutcome> signIn(bool linkGuest, std::function<void()> onBrowserReturned)
        = 0;
    virtual QCoro::Task<GoogleLoginOutcome> resume() = 0;
    virtual QCoro::Task<GoogleLoginOutcome> complete(bool acceptTerms, GoogleAccountDetails details) = 0;
    virtual QCoro::Task<std::optional<GoogleLoginOutcome>> receiveCallback(QUrl uri) = 0;
    virtual QCoro::Task<> cancel(bool keepSession) = 0;
    virtual QCoro::Task<bool> needsStartupRecovery() = 0;
    virtual std::optional<QString> currentAuthId() const = 0;
    virtual bool hasGoogleSession() const = 0;
    // The browser transport waits for its redirect.
    virtual bool hasDesktopWait() const = 0;

    // The Google error text of an error raised by the operations above.
    virtual QString errorText(const std::exception_ptr &error) const = 0;
    // A socket error, an HTTP client error or a time-out.
    virtual bool isNetworkError(const std::exception_ptr &error) const = 0;
};

} // namespace auth
