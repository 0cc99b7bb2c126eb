#pragma once

#include "features/auth/data/services/google_oauth_transport.h"
#include "features/auth/data/services/loopback_http_server.h"
#include "store/backend_oauth_flow.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace core {
class Clock;
class ClockTimer;
class PreferencesStore;
}

namespace store {
class BackendClient;
}

namespace auth {

struct GoogleOAuthOutcome {
    std::exception_ptr error;
};

// A one-shot completion: waited on by one coroutine, completed once with nothing or an error.
class GoogleOAuthCompletion final : public QObject {
    Q_OBJECT

public:
    bool isDone() const { return m_done; }
    const std::exception_ptr &error() const { return m_error; }
    void complete(std::exception_ptr error = nullptr);
    // Completes at once when done already; gives the error, if any.
    QCoro::Task<GoogleOAuthOutcome> wait();

signals:
    void completed();

private:
    bool m_done = false;
    std::exception_ptr m_error;
};

// Desktop Google sign-in through the system browser: the authorisation URL (PKCE S256, a fresh
// verifier and `state` each attempt) with a redirect to a one-shot listener on 127.0.0.1, the
// browser's redirect answered with a small page, and the code exchanged for a backend session.
// While an attempt waits, a pending record is kept in the preferences.
class BrowserGoogleOAuthTransport final : public QObject, public GoogleOAuthTransport {
    Q_OBJECT

public:
    // Opens a URL in the external default application; false when that did not work.
    using BrowserLauncher = std::function<bool(const QUrl &)>;

    static constexpr std::chrono::seconds defaultWaitLimit {300};
    static inline const QString pendingKey = QStringLiteral("tavenor_google_oauth_pending_v1");

    BrowserGoogleOAuthTransport(store::BackendClient &backend, core::PreferencesStore &preferences,
        BrowserLauncher launcher, core::Clock &clock, std::chrono::seconds waitLimit = defaultWaitLimit,
        QObject *parent = nullptr);
    ~BrowserGoogleOAuthTransport() override;

    QCoro::Task<> authenticate(bool linkGuest) override;
    QCoro::Task<bool> acceptMobileCallback(QUrl uri) override;
    QCoro::Task<> cancel() override;
    bool hasWaiter() const override { return m_waiter != nullptr; }

    // A link in the application's scheme with the host "auth" and a path below "/google/".
    static bool isMobileCallback(const QUrl &uri);
    // 24 secure random bytes as base64url without padding: 32 characters.
    static QString pathToken();
    // The page the browser shows after the redirect; the brand mark is inline base64 SVG.
    static QByteArray callbackPage(const QByteArray &markBase64);

    // The running attempt's loopback port; 0 between attempts. For tests.
    quint16 loopbackPort() const;

private:
    LoopbackHttpResponse serve(const LoopbackHttpRequest &request);
    QCoro::Task<> receive(QUrl uri, bool raiseWithoutWaiter);
    QCoro::Task<> exchangeCode(QUrl uri);
    void writePending(const QString &redirect, const std::optional<QString> &guestId);
    void removePending();
    void closeServer();

    store::BackendClient &m_backend;
    store::BackendOAuthFlow m_flow;
    core::PreferencesStore &m_preferences;
    BrowserLauncher m_launcher;
    core::Clock &m_clock;
    std::chrono::seconds m_waitLimit;
    QPointer<GoogleOAuthCompletion> m_waiter;
    std::unique_ptr<LoopbackHttpServer> m_server;
    QPointer<GoogleOAuthCompletion> m_exchange;
    bool m_cancelled = false;
    std::optional<QString> m_guestId;
    std::optional<QString> m_exchangedUserId;
    QString m_path;
    QString m_state;
    QByteArray m_page;
};

} // namespace auth
