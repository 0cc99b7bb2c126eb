/*
 * Test doubles for the account code: each one replaces a collaborator at an interface and runs in
 * memory, with no real keyring, server or database watch behind it. A test sets public fields or
 * queues answers first, runs the code under test, then reads the counters the doubles keep. The
 * store and the config remote hold references to a values object and a clock that the test owns,
 * so those must outlive them. A failure is thrown inside the coroutine and reaches the caller when
 * it awaits the task.
 */
#pragma once

#include "core/clock.h"
#include "core/in_memory_secure_storage.h"
#include "core/session/auth_session_data_source.h"
#include "features/auth/domain/auth_repository.h"
#include "features/auth/domain/session_config_service.h"
#include "features/auth/domain/user_watch.h"

#include <QByteArray>
#include <qcoro/qcorotimer.h>

#include <deque>
#include <functional>
#include <stdexcept>

// A secure store answering from the event loop, as a keyring does: with `answerLater` set, every
// call suspends once before the values in memory answer.
class LaterSecureStorage final : public core::SecureStorage {
public:
    explicit LaterSecureStorage(core::InMemorySecureStorage &values) : m_values(values) { }

    QCoro::Task<std::optional<QString>> read(const QString &key) override
    {
        // A coroutine keeps a reference parameter as a reference, so the key is copied before the
        // first suspension; the caller's string may be gone when the call resumes.
        const QString name = key;
        co_await answerTurn();
        co_return co_await m_values.read(name);
    }
    QCoro::Task<core::Result<void>> write(const QString &key, const QString &value) override
    {
        const QString name = key;
        const QString text = value;
        co_await answerTurn();
        co_return co_await m_values.write(name, text);
    }
    QCoro::Task<core::Result<void>> remove(const QString &key) override
    {
        const QString name = key;
        co_await answerTurn();
        co_return co_await m_values.remove(name);
    }
    bool protectsAtRest() const override { return m_values.protectsAtRest(); }

    bool answerLater = false;
    int suspended = 0;

private:
    QCoro::Task<> answerTurn()
    {
        if (!answerLater)
            co_return;
        // Counted before the wait, so a test can see that a call is pending while its answer is
        // still outstanding.
        ++suspended;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }

    core::InMemorySecureStorage &m_values;
};

// get_refresh_config as a test wants it: a server clock ahead of the device by `serverAhead`, a
// round trip that moves the fake clock, the server stamping its time in the middle of it; or a
// failure.
class FakeConfigRemote final : public auth::SessionConfigRemote {
public:
    explicit FakeConfigRemote(core::FakeClock &clock) : m_clock(clock) { }

    QCoro::Task<core::OrderedJson> fetchRefreshConfig() override
    {
        ++calls;
        if (unreachable)
            throw std::runtime_error("Failed host lookup: backend");
        // With roundTrip 100 ms and serverAheadMs 5000, the clock moves 50 ms, the server stamps
        // that moment plus 5 s, and the clock moves 50 ms more.
        m_clock.advance(roundTrip / 2);
        const core::DateTime serverNow = m_clock.now().toUtc().addMicroseconds(serverAheadMs * 1000);
        // The remainder, not a second half: 5 ms splits into 2 and 3, so the clock still moves by
        // the whole round trip.
        m_clock.advance(roundTrip - roundTrip / 2);
        co_return core::OrderedJson::array({{{"server_now", core::toStdString(serverNow.toIso8601String())},
            {"grace_period_seconds", graceSeconds},
            {"grace_period_display", {{"value", 7}, {"unit", "days"}}}}});
    }
    std::optional<bool> currentUserIsAnonymous() const override { return anonymous; }

    bool unreachable = false;
    qint64 serverAheadMs = 0;
    std::chrono::milliseconds roundTrip {0};
    qint64 graceSeconds = 604800;
    std::optional<bool> anonymous;
    int calls = 0;

private:
    core::FakeClock &m_clock;
};

// A repository that answers what the test queued, in order.
class FakeAuthRepository final : public auth::AuthRepository {
public:
    QCoro::Task<core::Result<std::optional<auth::LoginResult>>> login(QString email, QString) override
    {
        logins.push_back(email);
        co_return next(loginAnswers);
    }
    QCoro::Task<core::Result<std::optional<core::User>>> getCurrentUser() override
    {
        ++currentUserCalls;
        co_return next(currentUserAnswers);
    }
    QCoro::Task<core::Result<std::optional<auth::LoginResult>>> refreshSessionData() override
    {
        ++refreshCalls;
        // The call is counted before the wait and its answer taken after it, so a test can hold a
        // refresh open and queue the answer meanwhile.
        if (refreshWait)
            co_await refreshWait();
        co_return next(refreshAnswers);
    }
    QCoro::Task<core::Result<void>> logout() override
    {
        ++logoutCalls;
        if (logoutThrows)
            throw std::runtime_error("device store unavailable");
        co_return core::Result<void>();
    }

    std::deque<core::Result<std::optional<auth::LoginResult>>> loginAnswers;
    std::deque<core::Result<std::optional<core::User>>> currentUserAnswers;
    std::deque<core::Result<std::optional<auth::LoginResult>>> refreshAnswers;
    // Awaited by every refresh before it answers.
    std::function<QCoro::Task<>()> refreshWait;
    bool logoutThrows = false;
    QStringList logins;
    int currentUserCalls = 0;
    int refreshCalls = 0;
    int logoutCalls = 0;

private:
    template<class T>
    static T next(std::deque<T> &answers)
    {
        // An unplanned call fails loudly here instead of getting a default answer.
        if (answers.empty())
            throw std::runtime_error("no answer queued");
        T answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
};

// A user watch the test feeds by hand.
class FakeUserWatch final : public auth::UserWatch {
public:
    core::Stream<core::User> startListening(const QString &userId) override
    {
        watched = userId;
        ++starts;
        // Each start makes a new broadcast and drops the previous one, so a later push goes to the
        // newest stream alone.
        m_users = std::make_unique<core::Broadcast<core::User>>();
        return m_users->stream();
    }
    void stopListening() override
    {
        watched.reset();
        m_users.reset();
    }
    void push(const core::User &user)
    {
        // Before a start or after a stop there is no broadcast, and the pushed user is dropped.
        if (m_users)
            m_users->send(user);
    }

    std::optional<QString> watched;
    int starts = 0;

private:
    std::unique_ptr<core::Broadcast<core::User>> m_users;
};

inline QString tokenExpiringAt(qint64 expSeconds, bool anonymous = false)
{
    // The claims are written by hand: tokenExpiringAt(1000, true) encodes
    // {"exp":1000,"is_anonymous":"TRUE"}, the flag being a string and not a JSON boolean. The last
    // segment is fixed text, so the token suits code that reads claims without checking a
    // signature.
    QByteArray claims = "{\"exp\":" + QByteArray::number(expSeconds);
    if (anonymous)
        claims += ",\"is_anonymous\":\"TRUE\"";
    claims += "}";
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.")
        + QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".c2ln");
}
