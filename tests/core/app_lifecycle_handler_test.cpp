/*
 * Feeds lifecycle states to an AppLifecycleHandler built on fakes and judges it by their counters
 * and by the lines it writes to the console. On resume the handler looks for a signed-in user,
 * checks the session timeout, reads the diagnostics and ends in either a refresh or an expiry
 * message. The check is a coroutine, so the cases run the event loop before they look at the
 * result. The fixture must be set up before a handler runs, because it redirects Qt's messages
 * into its own list.
 */
#include "core/app_lifecycle_handler.h"
#include "support/event_loop.h"

#include <QStringList>
#include <QtGlobal>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Qt's message handler is a plain function and cannot capture the fixture, so the list is reached
// through this pointer. It is null outside a case.
QStringList *consoleLines = nullptr;

void collectConsole(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (consoleLines)
        consoleLines->append(message);
}

class FakeLifecycleSource final : public core::AppLifecycleSource {
public:
    void addObserver(core::AppLifecycleObserver *observer) override { observers.append(observer); }
    void removeObserver(core::AppLifecycleObserver *observer) override
    {
        // Counts each call, even for an observer that was never added, so a case can tell that no
        // removal was attempted.
        ++removals;
        observers.removeAll(observer);
    }
    void change(core::AppLifecycleState state)
    {
        for (core::AppLifecycleObserver *observer : observers)
            observer->didChangeAppLifecycleState(state);
    }

    QList<core::AppLifecycleObserver *> observers;
    int removals = 0;
};

class FakeUserSession final : public core::SessionUserSource {
public:
    QString currentUserId() const override { return userId; }
    QString userId = QStringLiteral("user-1");
};

class FakeTimeoutChecker final : public core::SessionTimeoutChecker {
public:
    QCoro::Task<core::Result<core::SessionTimeoutCheck>> checkSessionTimeout() override
    {
        // Counted before the wait and the throw, so the number tells how many checks were started
        // and not how many succeeded.
        ++checks;
        if (delayed)
            co_await QCoro::sleepFor(20ms);
        // Thrown inside the coroutine, the exception reaches the handler when it awaits the
        // result.
        if (throwOnCheck)
            throw std::runtime_error("session store corrupted");
        co_return check;
    }
    QCoro::Task<core::Result<core::SessionDiagnostics>> getDiagnostics() override { co_return diagnostics; }

    // By default the grace period has not run out and the diagnostics are empty, so a plain resume
    // ends in a refresh.
    core::Result<core::SessionTimeoutCheck> check = core::SessionTimeoutCheck {false};
    core::Result<core::SessionDiagnostics> diagnostics = core::SessionDiagnostics {};
    bool throwOnCheck = false;
    bool delayed = false;
    int checks = 0;
};

class FakeAuth final : public core::AuthEventSink {
public:
    void refreshSession() override
    {
        // Throws before counting, so refreshes holds only the calls that went through.
        if (throwOnRefresh)
            throw std::runtime_error("controller closed");
        ++refreshes;
    }
    void sessionExpired(const QString &message) override { expiries.append(message); }

    int refreshes = 0;
    QStringList expiries;
    bool throwOnRefresh = false;
};

class AppLifecycleHandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is set before the handler that writes to it is installed, and TearDown takes
        // them away in the opposite order.
        consoleLines = &lines;
        m_previousHandler = qInstallMessageHandler(collectConsole);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        consoleLines = nullptr;
    }

    // The getters read the fixture's members when they are called, so a case can replace a fake or
    // set it to null.
    core::AppLifecycleServices services()
    {
        return {&source, [this] { return user; }, [this] { return checker; }, [this] { return auth; }};
    }

    // Calls the handler directly, so it need not be initialized. Draining the events lets an
    // undelayed check finish; a delayed one needs waitUntil instead.
    void resume(core::AppLifecycleHandler &handler)
    {
        handler.didChangeAppLifecycleState(core::AppLifecycleState::resumed);
        drainEvents();
    }

    FakeLifecycleSource source;
    std::shared_ptr<FakeUserSession> user = std::make_shared<FakeUserSession>();
    std::shared_ptr<FakeTimeoutChecker> checker = std::make_shared<FakeTimeoutChecker>();
    std::shared_ptr<FakeAuth> auth = std::make_shared<FakeAuth>();
    QStringList lines;

private:
    QtMessageHandler m_previousHandler = nullptr;
};

} // namespace

TEST_F(AppLifecycleHandlerTest, ResumeWithNobodySignedInSendsNoEvent)
{
    // An empty user id means that nobody is signed in, and the handler stops before the timeout
    // check.
    user->userId.clear();
    core::AppLifecycleHandler handler(services());

    resume(handler);

    EXPECT_EQ(checker->checks, 0);
    EXPECT_EQ(auth->refreshes, 0);
    EXPECT_TRUE(auth->expiries.isEmpty());
    EXPECT_TRUE(lines.contains(QStringLiteral("ℹ️ User not logged in, skipping resume checks")));
}

TEST_F(AppLifecycleHandlerTest, ResumeOutcomes)
{
    const auto diagnostics
        = [](nlohmann::ordered_json values) { return core::SessionDiagnostics {std::move(values)}; };
    struct Case {
        const char *name;
        core::Result<core::SessionTimeoutCheck> check;
        core::Result<core::SessionDiagnostics> diagnostics;
        bool throwOnCheck;
        int refreshes;
        int expiries;
        // Lines that must be present; the handler may write others besides them.
        QStringList expectedLines;
    };
    // Only a grace period that has run out sends an expiry; the other rows, failures and
    // exceptions included, end in one refresh. The remaining time 90061 is 86400 + 3600 + 60 + 1
    // seconds, hence 1d 1h 1m 1s. A missing remaining time counts as 0, and one of the wrong type
    // does not stop the refresh.
    const Case cases[] = {
        {"grace period run out", core::SessionTimeoutCheck {true}, diagnostics({}), false, 0, 1,
            {"❌ Grace period exceeded on resume - forcing logout"}},
        {"cache failure", core::fail(core::Failure::cache(QStringLiteral("no session cached"))), diagnostics({}), false,
            1, 0,
            {"⚠️ Resume check failed: no session cached",
                "⚠️ No cached data available - attempting refresh anyway", "✅ Refresh dispatched"}},
        {"server failure", core::fail(core::Failure::server(QStringLiteral("boom"))), diagnostics({}), false, 1, 0,
            {"⚠️ Resume check failed: boom", "✅ Refresh dispatched"}},
        {"grace period left", core::SessionTimeoutCheck {false},
            diagnostics({{"grace_period_remaining", 90061}, {"grace_period_seconds", 604800}}), false, 1, 0,
            {"✅ Grace period valid: 1d 1h 1m 1s remaining", "ℹ️ Total Window Config: 604800 seconds",
                "🔄 Attempting background refresh...", "✅ Refresh dispatched"}},
        {"remaining absent", core::SessionTimeoutCheck {false}, diagnostics({{"grace_period_seconds", 3600}}),
            false, 1, 0,
            {"⚠️ Grace period is at 0 or negative (0). Will attempt refresh which may trigger logout if "
             "needed."}},
        {"diagnostics unreadable", core::SessionTimeoutCheck {false},
            core::fail(core::Failure::cache(QStringLiteral("no diagnostics"))), false, 1, 0,
            {"⚠️ Failed to read diagnostics: no diagnostics", "🔄 Attempting background refresh..."}},
        {"diagnostics of the wrong type", core::SessionTimeoutCheck {false},
            diagnostics({{"grace_period_remaining", "soon"}}), false, 1, 0,
            {"🔄 Attempting background refresh..."}},
        {"check throws", core::SessionTimeoutCheck {false}, diagnostics({}), true, 1, 0,
            {"❌ Resume handler error: session store corrupted", "✅ Refresh dispatched"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New fakes start their counters at zero, so each row is counted on its own.
        checker = std::make_shared<FakeTimeoutChecker>();
        checker->check = c.check;
        checker->diagnostics = c.diagnostics;
        checker->throwOnCheck = c.throwOnCheck;
        auth = std::make_shared<FakeAuth>();
        lines.clear();
        core::AppLifecycleHandler handler(services());

        resume(handler);

        EXPECT_EQ(auth->refreshes, c.refreshes);
        EXPECT_EQ(auth->expiries.size(), c.expiries);
        for (const QString &message : auth->expiries)
            EXPECT_EQ(message,
                QStringLiteral("Your session expired while the app was inactive. Please log in again."));
        for (const QString &line : c.expectedLines)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\nin:\n"
                                              << lines.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(AppLifecycleHandlerTest, FailedRefreshDispatchIsReportedNotThrown)
{
    // The failed check leads on to the refresh, whose exception must end as a console line and not
    // leave the handler.
    auth->throwOnRefresh = true;
    checker->check = core::fail(core::Failure::network(QStringLiteral("offline")));
    core::AppLifecycleHandler handler(services());

    resume(handler);

    EXPECT_TRUE(lines.contains(QStringLiteral("❌ Failed to dispatch refresh: controller closed")));
}

TEST_F(AppLifecycleHandlerTest, MissingAuthenticationControllerEndsInReportedDispatchFailure)
{
    // The getter now returns null, which must take the same path as a refresh that throws.
    auth = nullptr;
    core::AppLifecycleHandler handler(services());

    resume(handler);

    EXPECT_TRUE(lines.contains(
        QStringLiteral("❌ Failed to dispatch refresh: Authentication controller is not available")));
}

TEST_F(AppLifecycleHandlerTest, TwoQuickResumesEachEndInTheirOwnRefresh)
{
    // The check takes 20 ms, so the second resume arrives while the first is still waiting.
    // Neither may cancel or absorb the other.
    checker->delayed = true;
    core::AppLifecycleHandler handler(services());
    // The states come through the source here, which reaches the handler only once it is
    // registered.
    handler.initialize();

    source.change(core::AppLifecycleState::resumed);
    source.change(core::AppLifecycleState::resumed);

    EXPECT_TRUE(waitUntil([&] { return auth->refreshes == 2; }));
    EXPECT_EQ(checker->checks, 2);
}

TEST_F(AppLifecycleHandlerTest, OtherStatesOnlyWriteTheirLine)
{
    struct Case {
        core::AppLifecycleState state;
        const char *line;
    };
    const Case cases[] = {
        {core::AppLifecycleState::detached, "🔌 App DETACHED"},
        {core::AppLifecycleState::inactive, "⏸️ App INACTIVE"},
        {core::AppLifecycleState::hidden, "👁️ App HIDDEN"},
        {core::AppLifecycleState::paused, "⏸️ App PAUSED (backgrounded)"},
    };
    core::AppLifecycleHandler handler(services());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        lines.clear();
        handler.didChangeAppLifecycleState(c.state);
        drainEvents();
        // Compares the whole list, so a second line would fail the case too.
        EXPECT_EQ(lines, QStringList {QString::fromUtf8(c.line)});
    }
    EXPECT_EQ(checker->checks, 0);
    EXPECT_EQ(auth->refreshes, 0);
}

TEST_F(AppLifecycleHandlerTest, InitializeTwiceRegistersOnce)
{
    {
        core::AppLifecycleHandler handler(services());
        handler.initialize();
        handler.initialize();

        EXPECT_EQ(source.observers.size(), 1);
        EXPECT_TRUE(handler.isInitialized());
        EXPECT_TRUE(
            lines.contains(QStringLiteral("⚠️ AppLifecycleHandler already initialized. Skipping.")));

        // A handler registered twice would be told twice and refresh twice.
        source.change(core::AppLifecycleState::resumed);
        drainEvents();
        EXPECT_EQ(auth->refreshes, 1);

        handler.dispose();
        EXPECT_TRUE(source.observers.isEmpty());
        EXPECT_TRUE(lines.contains(QStringLiteral("🧹 AppLifecycleHandler disposed")));

        // After dispose() the handler can be registered again, and this time the end of the block
        // has to remove it.
        handler.initialize();
        EXPECT_EQ(source.observers.size(), 1);
    }
    // A handler that goes away unregisters itself.
    EXPECT_TRUE(source.observers.isEmpty());
}

TEST_F(AppLifecycleHandlerTest, DisposeWithoutInitializeDoesNothing)
{
    core::AppLifecycleHandler handler(services());

    handler.dispose();

    // The source is not asked to remove an observer it never had, and no line about disposing is
    // written.
    EXPECT_EQ(source.removals, 0);
    EXPECT_FALSE(handler.isInitialized());
    EXPECT_TRUE(lines.isEmpty());
}
