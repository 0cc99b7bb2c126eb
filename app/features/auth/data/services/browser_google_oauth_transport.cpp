/*
 * Signs in with Google through the browser and takes the answer from a loopback server or an
 * application link. authenticate opens the server, launches the address and waits on m_waiter;
 * serve or acceptMobileCallback passes the redirect to receive, which runs exchangeCode and
 * completes the waiter. m_waiter marks an open attempt and m_exchange a running code exchange, one
 * of each at a time. A record of the attempt is kept in the preferences until it ends or its
 * answer is handled. This object may be deleted while a coroutine is suspended, hence the QPointer
 * checks after awaits.
 */
#include "features/auth/data/services/browser_google_oauth_transport.h"

#include "core/app_link.h"
#include "core/clock.h"
#include "core/date_time.h"
#include "core/json_utils.h"
#include "core/preferences_store.h"
#include "features/auth/domain/google_auth_service.h"
#include "store/backend_client.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>

#include <qcoro/qcorosignal.h>

namespace auth {

namespace {

const QString markAsset = QStringLiteral(":/assets/images/icons/tavenor-mark.svg");

// A missing flag or one that is not a boolean counts as not anonymous.
bool oauthUserIsAnonymous(const store::AuthUser &user)
{
    const auto found = user.raw.find("is_anonymous");
    return found != user.raw.end() && found->is_boolean() && found->get<bool>();
}

QCoro::Task<> oauthNothing()
{
    co_return;
}

} // namespace

// The redirect, the time limit, a cancel and the destructor can each try to finish the same wait;
// the first wins and later calls do nothing. A null error means success. The flag is set before
// the signal, so a handler that calls this again returns at once.
void GoogleOAuthCompletion::complete(std::exception_ptr error)
{
    if (m_done)
        return;
    m_done = true;
    m_error = std::move(error);
    emit completed();
}

QCoro::Task<GoogleOAuthOutcome> GoogleOAuthCompletion::wait()
{
    // The signal is emitted only once, so a wait that begins after completion has to use the
    // stored outcome instead of waiting for it.
    if (!m_done) {
        QPointer<GoogleOAuthCompletion> self(this);
        co_await qCoro(this, &GoogleOAuthCompletion::completed);
        if (!self)
            co_return GoogleOAuthOutcome {std::make_exception_ptr(GoogleAuthCancelled())};
    }
    const std::exception_ptr error = m_error;
    co_return GoogleOAuthOutcome {error};
}

BrowserGoogleOAuthTransport::BrowserGoogleOAuthTransport(store::BackendClient &backend,
    core::PreferencesStore &preferences, BrowserLauncher launcher, core::Clock &clock, std::chrono::seconds waitLimit,
    QObject *parent)
    : QObject(parent), m_backend(backend), m_flow(backend, clock), m_preferences(preferences),
      m_launcher(std::move(launcher)), m_clock(clock), m_waitLimit(waitLimit)
{
}

BrowserGoogleOAuthTransport::~BrowserGoogleOAuthTransport()
{
    // A call still waiting in authenticate is told that it was cancelled while the members it may
    // touch still exist.
    if (m_waiter)
        m_waiter->complete(std::make_exception_ptr(GoogleAuthCancelled()));
    closeServer();
}

QString BrowserGoogleOAuthTransport::pathToken()
{
    // Filled as six 32-bit values from the system's random source. The 24 bytes become 32 base64
    // characters with no padding, in the URL alphabet because the result is used in a path and in
    // a query.
    QByteArray bytes(24, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool BrowserGoogleOAuthTransport::isMobileCallback(const QUrl &uri)
{
    return core::isGoogleCallbackLink(uri);
}

quint16 BrowserGoogleOAuthTransport::loopbackPort() const
{
    return m_server ? m_server->port() : 0;
}

// The icon is embedded as a data URL because the policy sent by serve allows no other image
// source. An empty argument costs only the picture.
QByteArray BrowserGoogleOAuthTransport::callbackPage(const QByteArray &markBase64)
{
    const QByteArray heading = "Return to Tavenor";
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<meta name=\"color-scheme\" content=\"light dark\"><title>"
        + heading
        + "</title><style>"
          ":root{color-scheme:light "
          "dark;--bg:#f4f6f8;--card:#ffffff;--text:#1b1f24;--muted:#5b6570;--accent:#1f5f8b}"
          "@media (prefers-color-scheme: "
          "dark){:root{--bg:#111418;--card:#1c2127;--text:#e8ecf0;--muted:#a3adb8;"
          "--accent:#7fb8e0}}"
          "body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
          "background:var(--bg);color:var(--text);font-family:system-ui,-apple-system,'Segoe UI',sans-serif}"
          ".card{background:var(--card);border-radius:20px;padding:40px 36px;max-width:420px;margin:24px;"
          "text-align:center;box-shadow:0 8px 32px rgba(0,0,0,.12)}"
          ".mark{width:64px;height:64px}.product{font-weight:700;font-size:20px;margin:12px 0 4px}"
          ".status{color:var(--accent);font-size:14px;font-weight:600;margin:0 0 20px}"
          "h1{font-size:24px;margin:0 0 12px}p{margin:0 0 8px;color:var(--muted);line-height:1.5}"
          "</style></head><body><main class=\"card\">"
          "<img class=\"mark\" alt=\"\" src=\"data:image/svg+xml;base64,"
        + markBase64
        + "\"><div class=\"product\">Tavenor</div><p class=\"status\">Sign-in request received</p><h1>"
        + heading
        + "</h1><p>Switch back to the app to finish signing in.</p>"
          "<p>You can close this tab after returning to the app.</p></main></body></html>\n";
}

// The guest id is written as an explicit null when the attempt links no guest. The start time is
// stored in UTC and serves later to work out the record's age.
void BrowserGoogleOAuthTransport::writePending(const QString &redirect, const std::optional<QString> &guestId)
{
    core::OrderedJson record = core::OrderedJson::object();
    record["redirect"] = core::toStdString(redirect);
    record["started"] = core::toStdString(m_clock.now().toUtc().toIso8601String());
    record["guest_id"] = guestId ? core::OrderedJson(core::toStdString(*guestId)) : core::OrderedJson(nullptr);
    m_preferences.setString(pendingKey, core::dumpCompact(record));
}

void BrowserGoogleOAuthTransport::removePending()
{
    // A failed removal is only logged, because this also runs while authenticate is finishing,
    // where an exception would replace the attempt's real outcome.
    try {
        m_preferences.remove(pendingKey);
    } catch (const core::PreferencesError &error) {
        qWarning().noquote() << "Could not remove the pending Google sign-in:" << error.message();
    }
}

void BrowserGoogleOAuthTransport::closeServer()
{
    // Several paths close the server, so an absent one is accepted.
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
}

QCoro::Task<> BrowserGoogleOAuthTransport::authenticate(bool linkGuest)
{
    // There is no await between this test and the assignment of m_waiter, so two calls cannot both
    // get past it.
    if (m_waiter)
        throw GoogleAuthError(QStringLiteral("Google sign-in is already open."));
    // Reset only after the test above, so a refused second call leaves the open attempt's state
    // alone.
    m_cancelled = false;
    m_exchangedUserId.reset();
    const store::AuthUser *current = m_backend.currentSessionUser();
    // Linking without a current user leaves this empty, which the next test refuses. A plain
    // sign-in also leaves it empty, and exchangeCode then skips the guest comparison.
    m_guestId = linkGuest && current ? std::optional<QString>(current->id) : std::nullopt;
    if (linkGuest && !m_guestId)
        throw GoogleAuthError(QStringLiteral("Your guest session is unavailable."));
    // A plain sign-in would replace the guest's session with another user and leave the guest's
    // records behind.
    if (!linkGuest && current && oauthUserIsAnonymous(*current))
        throw GoogleAuthError(
            QStringLiteral("Create your account from the guest account options to keep your records."));

    QPointer<BrowserGoogleOAuthTransport> self(this);
    QPointer<GoogleOAuthCompletion> waiter = new GoogleOAuthCompletion;
    waiter->setParent(this);
    m_waiter = waiter;
    std::unique_ptr<core::ClockTimer> limit;
    std::exception_ptr failure;
    try {
        // Path and state are separate random values: serve answers only on the path, and
        // exchangeCode accepts only the state.
        m_path = QStringLiteral("/auth/google/") + pathToken();
        m_state = pathToken();
        // An icon that cannot be opened gives an empty image instead of failing the sign-in.
        QFile mark(markAsset);
        const QByteArray markBytes = mark.open(QIODevice::ReadOnly) ? mark.readAll() : QByteArray();
        m_page = callbackPage(markBytes.toBase64());
        m_server = std::make_unique<LoopbackHttpServer>(
            [this](const LoopbackHttpRequest &request) { return serve(request); });
        if (!m_server->listen())
            throw GoogleAuthError(QStringLiteral("Could not open your browser."));
        const QString redirect = QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->port()).arg(m_path);
        writePending(redirect, m_guestId);
        if (m_cancelled)
            throw GoogleAuthCancelled();
        const QList<QPair<QString, QString>> items {
            {QStringLiteral("prompt"), QStringLiteral("select_account")}, {QStringLiteral("state"), m_state}};
        const QString provider = QStringLiteral("google");
        QUrl url;
        if (linkGuest)
            url = co_await m_flow.getLinkIdentityUrl(provider, redirect, items);
        else
            url = co_await m_flow.getOAuthSignInUrl(provider, redirect, items);
        // The order matters: m_cancelled may be read only if this object still exists.
        if (!self || m_cancelled)
            throw GoogleAuthCancelled();
        if (!m_launcher(url))
            throw GoogleAuthError(QStringLiteral("Could not open your browser."));
        // The answer may already have arrived while the launcher ran, in which case no time limit
        // is started. Reaching the limit ends the wait as a cancel.
        if (waiter && !waiter->isDone())
            limit
                = m_clock.start(std::chrono::duration_cast<std::chrono::milliseconds>(m_waitLimit), [waiter] {
                      if (waiter)
                          waiter->complete(std::make_exception_ptr(GoogleAuthCancelled()));
                  });
        if (!waiter)
            throw GoogleAuthCancelled();
        const GoogleOAuthOutcome result = co_await waiter->wait();
        if (result.error)
            std::rethrow_exception(result.error);
    } catch (...) {
        failure = std::current_exception();
    }
    // From here on the steps run after success, failure and cancel alike. Clearing the state makes
    // exchangeCode refuse an answer that comes in late.
    limit.reset();
    if (self) {
        removePending();
        closeServer();
        m_state.clear();
        if (m_waiter == waiter)
            m_waiter = nullptr;
    }
    if (waiter)
        waiter->deleteLater();
    if (failure)
        std::rethrow_exception(failure);
}

LoopbackHttpResponse BrowserGoogleOAuthTransport::serve(const LoopbackHttpRequest &request)
{
    // Other requests a browser makes, such as one for /favicon.ico, get a 404 and leave the
    // listener open for the redirect.
    if (request.method != "GET" || m_path.isEmpty() || request.uri.path() != m_path)
        return {404, {}, {}};
    LoopbackHttpResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"},
        {"Referrer-Policy", "no-referrer"}, {"X-Content-Type-Options", "nosniff"},
        {"Content-Security-Policy",
            "default-src 'none'; img-src data:; style-src 'unsafe-inline'; base-uri 'none'; "
            "form-action 'none'; frame-ancestors 'none'"}};
    response.body = m_page;
    // The redirect is the one request this listener is for.
    if (m_server)
        m_server->stopListening();
    const QUrl uri = request.uri;
    // Deferred to the event loop so that the response is returned first; handling the redirect can
    // end the attempt and destroy the server that is still running this handler. The address is
    // copied because the request does not outlast the call, and the timer is dropped if this
    // object goes away.
    QTimer::singleShot(0, this, [this, uri] { (void)receive(uri, false); });
    return response;
}

QCoro::Task<> BrowserGoogleOAuthTransport::receive(QUrl uri, bool raiseWithoutWaiter)
{
    // A second redirect during an exchange is ignored, as is one that arrives after a cancel.
    if (m_exchange || m_cancelled)
        co_return;
    QPointer<BrowserGoogleOAuthTransport> self(this);
    QPointer<GoogleOAuthCompletion> exchange = new GoogleOAuthCompletion;
    exchange->setParent(this);
    // Published before the exchange starts, so that cancel can wait for it to finish.
    m_exchange = exchange;
    std::exception_ptr failure;
    try {
        co_await exchangeCode(uri);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (m_exchange == exchange)
        m_exchange = nullptr;
    // Wakes a cancel that is waiting. It gets the outcome as a value, so a failed exchange does
    // not throw there.
    if (exchange) {
        exchange->complete(failure);
        exchange->deleteLater();
    }
    // After a cancel the waiter has already been completed, so a successful exchange is not
    // announced; cancel deals with the user it brought in.
    if (!failure) {
        if (!m_cancelled && m_waiter)
            m_waiter->complete();
    } else if (m_waiter) {
        m_waiter->complete(failure);
    } else if (raiseWithoutWaiter) {
        // With nobody waiting, this is the only way the error reaches the caller. serve passes
        // false because no one awaits its call.
        std::rethrow_exception(failure);
    }
}

QCoro::Task<> BrowserGoogleOAuthTransport::exchangeCode(QUrl uri)
{
    // Removed before any test, so the stored record is gone whether or not the answer is accepted.
    removePending();
    const QUrlQuery query(uri);
    if (query.hasQueryItem(QStringLiteral("error")))
        throw GoogleAuthError(QStringLiteral("Google sign-in was not completed. Please try again."));
    // Only the answer to this attempt's own authorisation is exchanged.
    if (m_state.isEmpty() || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_state)
        throw GoogleAuthError(QStringLiteral(
            "This Google sign-in response does not match the open sign-in. Please try again."));
    // Decoding matters because the code may hold escaped characters: "4%2Fab" has to be exchanged
    // as "4/ab".
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    if (code.isEmpty())
        throw GoogleAuthError(QStringLiteral("Invalid Google sign-in response."));
    const store::AuthResponse response = co_await m_flow.exchangeCodeForSession(code);
    if (response.session)
        m_exchangedUserId = response.session->user.id;
    else if (response.user)
        m_exchangedUserId = response.user->id;
    // Linking has to keep the guest's id. An answer without a user leaves the exchanged id empty,
    // which also differs from the guest's and is refused.
    if (m_guestId && m_exchangedUserId != m_guestId)
        throw GoogleAuthError(QStringLiteral(
            "Google is already linked to another account. Your guest records were not moved."));
}

// The result is not a success flag for the open attempt: a link passed to one gives false, and its
// outcome comes out of authenticate.
QCoro::Task<bool> BrowserGoogleOAuthTransport::acceptMobileCallback(QUrl uri)
{
    if (!isMobileCallback(uri))
        co_return false;
    // The verifier and the state exist only for the open attempt, so a link in the application's
    // scheme can only finish that one: it is the attempt's redirect with "auth" as its first path
    // segment. It feeds the waiting attempt, and its state is checked like the redirect's.
    if (m_waiter && !m_path.isEmpty() && QStringLiteral("/auth") + uri.path() == m_path) {
        co_await receive(uri, false);
        co_return false;
    }
    std::optional<QString> stored;
    try {
        stored = m_preferences.getString(pendingKey);
    } catch (const core::PreferencesError &) {
        co_return false;
    }
    if (!stored)
        co_return false;
    // Parsing is told not to throw; damaged text gives a discarded value, which fails the object
    // test below.
    const core::OrderedJson record = core::OrderedJson::parse(core::toStdString(*stored), nullptr, false);
    if (!record.is_object())
        co_return false;
    const std::optional<core::DateTime> started
        = core::DateTime::parseIso(core::jsonString(record, "started").value_or(QString()));
    if (!started)
        co_return false;
    // Measured in microseconds, with the limit itself still allowed: under a limit of 60 seconds,
    // a record exactly 60 seconds old passes and one a microsecond older does not.
    const qint64 ageMicros = started->microsecondsTo(m_clock.now());
    if (ageMicros > std::chrono::duration_cast<std::chrono::microseconds>(m_waitLimit).count())
        co_return false;
    const QUrl redirect(core::jsonString(record, "redirect").value_or(QString()));
    if (redirect.scheme().compare(uri.scheme(), Qt::CaseInsensitive) != 0
        || redirect.authority() != uri.authority() || redirect.path() != uri.path())
        co_return false;
    m_guestId = core::jsonString(record, "guest_id");
    // Read before the await, because m_waiter may be cleared while receive runs.
    const bool hadWaiter = m_waiter != nullptr;
    co_await receive(uri, true);
    co_return !hadWaiter;
}

QCoro::Task<> BrowserGoogleOAuthTransport::cancel()
{
    QPointer<BrowserGoogleOAuthTransport> self(this);
    // Only an attempt still open is undone; a sign-in already handed over stays.
    const bool attemptOpen = m_waiter || m_exchange;
    // Set before the first await, so that receive turns away new answers and authenticate stops
    // once it has its address.
    m_cancelled = true;
    removePending();
    if (m_waiter)
        m_waiter->complete(std::make_exception_ptr(GoogleAuthCancelled()));
    // A running exchange is not aborted and may still sign a user in, so its end has to be awaited
    // before the session is examined.
    if (QPointer<GoogleOAuthCompletion> exchange = m_exchange)
        (void)co_await exchange->wait();
    if (!self)
        co_return;
    std::exception_ptr failure;
    const store::AuthUser *current = m_backend.currentSessionUser();
    // Signs out only the user this attempt brought in: with "u1" exchanged and "u1" current the
    // session ends, while a current "u2" is left alone. A guest link is excluded, since signing
    // out would end the guest's own session.
    if (attemptOpen && !m_guestId && current && m_exchangedUserId == current->id) {
        try {
            co_await m_backend.signOut();
        } catch (...) {
            // Held back so that the server is closed before the error goes to the caller.
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    closeServer();
    if (failure)
        std::rethrow_exception(failure);
    co_await oauthNothing();
}

} // namespace auth
