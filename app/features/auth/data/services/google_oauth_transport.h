#pragma once

#include <QUrl>

#include <qcoro/qcorotask.h>

namespace auth {

// The browser step of Google sign-in: from the authorisation URL to a backend session.
class GoogleOAuthTransport {
public:
    virtual ~GoogleOAuthTransport() = default;

    // Completes once a backend session exists for the code the browser returned; raises otherwise
    // (GoogleAuthCancelled for a cancellation or time-out).
    virtual QCoro::Task<> authenticate(bool linkGuest) = 0;
    // True when the link was taken over and no desktop wait was running.
    virtual QCoro::Task<bool> acceptMobileCallback(QUrl uri) = 0;
    virtual QCoro::Task<> cancel() = 0;
    // An attempt waits for its redirect.
    virtual bool hasWaiter() const = 0;
};

} // namespace auth
