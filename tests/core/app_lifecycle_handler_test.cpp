#include "core/app_lifecycle_handler.h"
#include "support/event_loop.h"

#include <QStringList>
#include <QtGlobal>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

QStringList *consoleLines = nullptr;

void collectConsole(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (consoleLines)
        consoleLines->append(message);
}

class FakeLifecycleSource final : public AppLifecycleSource {
public:
    void addObserver(AppLifecycleObserver *observer) override { observers.append(observer); }
    void removeObserver(AppLifecycleObserver *observer) override
    {
        ++removals;
        observers.removeAll(observer);
    }
    void change(AppLifecycleState state)
    {
        for (AppLifecycleObserver *observer : observers)
            observer->didChangeAppLifecycleState(state);
    }

    QList<AppLifecycleObserver *> observers;
    int removals = 0;
};

class FakeUserSession final : public SessionUserSource {
public:
    QString currentUserId() const override { return userId; }
    QString userId = QStringLiteral("user-1");
};

class FakeTimeoutChecker final : public SessionTimeoutChecker {
public:
    QCoro::Task<Result<SessionTimeoutCheck>> checkSessionTimeout() override
    {
        ++checks;
        if (delayed)
            co_await QCoro::sleepFor(20ms);
        if (throwOnCheck)
            throw std::runtime_error("session store corrupted");
        co_return check;
    }
    QCoro::Task<Result<SessionDiagnostics>> getDiagnostics() override { co_return diagnostics; }

    Result<SessionTimeoutCheck> check = SessionTimeoutCheck {false};
    Result<SessionDiagnostics> diagnostics = SessionDiagnostics {};
    bool throwOnCheck = false;
    bool delayed = false;
    int checks = 0;
};

class FakeAuth final : public AuthEventSink {
public:
    void refreshSession() override
    {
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
        consoleLines = &lines;
        m_previousHandler = qInstallMessageHandler(collectConsole);
    }
    void TearDown() override
    {
        qInstallMessageHandler(m_previousHandler);
        consoleLines = nullptr;
    }

    AppLifecycleServices services()
    {
        return {&source, [this] { return user; }, [this] { return checker; }, [this] { return auth; }};
    }

    void resume(AppLifecycleHandler &handler)
    {
        handler.didChangeAppLifecycleState(AppLifecycleState::resumed);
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
    user->userId.clear();
    AppLifecycleHandler handler(services());

    resume(handler);

    EXPECT_EQ(checker->checks, 0);
    EXPECT_EQ(auth->refreshes, 0);
    EXPECT_TRUE(auth->expiries.isEmpty());
    EXPECT_TRUE(lines.contains(QStringLiteral("ℹ️ User not logged in, skipping resume checks")));
}

TEST_F(AppLifecycleHandlerTest, ResumeOutcomes)
{
    const auto diagnostics
        = [](nlohmann::ordered_json values) { return SessionDiagnostics {std::move(values)}; };
    struct Case {
        const char *name;
        Result<SessionTimeoutCheck> check;
        Result<SessionDiagnostics> diagnostics;
        bool throwOnCheck;
        int refreshes;
        int expiries;
        QStringList expectedLines;
    };
    const Case cases[] = {
        {"grace period run out", SessionTimeoutCheck {true}, diagnostics({}), false, 0, 1,
            {"❌ Grace period exceeded on resume - forcing logout"}},
        {"cache failure", fail(Failure::cache(QStringLiteral("no session cached"))), diagnostics({}), false,
            1, 0,
            {"⚠️ Resume check failed: no session cached",
                "⚠️ No cached data available - attempting refresh anyway", "✅ Refresh dispatched"}},
        {"server failure", fail(Failure::server(QStringLiteral("boom"))), diagnostics({}), false, 1, 0,
            {"⚠️ Resume check failed: boom", "✅ Refresh dispatched"}},
        {"grace period left", SessionTimeoutCheck {false},
            diagnostics({{"grace_period_remaining", 90061}, {"grace_period_seconds", 604800}}), false, 1, 0,
            {"✅ Grace period valid: 1d 1h 1m 1s remaining", "ℹ️ Total Window Config: 604800 seconds",
                "🔄 Attempting background refresh...", "✅ Refresh dispatched"}},
        {"remaining absent", SessionTimeoutCheck {false}, diagnostics({{"grace_period_seconds", 3600}}),
            false, 1, 0,
            {"⚠️ Grace period is at 0 or negative (0). Will attempt refresh which may trigger logout if "
             "needed."}},
        {"diagnostics unreadable", SessionTimeoutCheck {false},
            fail(Failure::cache(QStringLiteral("no diagnostics"))), false, 1, 0,
            {"⚠️ Failed to read diagnostics: no diagnostics", "🔄 Attempting background refresh..."}},
        {"diagnostics of the wrong type", SessionTimeoutCheck {false},
            diagnostics({{"grace_period_remaining", "soon"}}), false, 1, 0,
            {"🔄 Attempting background refresh..."}},
        {"check throws", SessionTimeoutCheck {false}, diagnostics({}), true, 1, 0,
            {"❌ Resume handler error: session store corrupted", "✅ Refresh dispatched"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        checker = std::make_shared<FakeTimeoutChecker>();
        checker->check = c.check;
        checker->diagnostics = c.diagnostics;
        checker->throwOnCheck = c.throwOnCheck;
        auth = std::make_shared<FakeAuth>();
        lines.clear();
        AppLifecycleHandler handler(services());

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
    auth->throwOnRefresh = true;
    checker->check = fail(Failure::network(QStringLiteral("offline")));
    AppLifecycleHandler handler(services());

    resume(handler);

    EXPECT_TRUE(lines.contains(QStringLiteral("❌ Failed to dispatch refresh: controller closed")));
}

TEST_F(AppLifecycleHandlerTest, MissingAuthenticationControllerEndsInReportedDispatchFailure)
{
    auth = nullptr;
    AppLifecycleHandler handler(services());

    resume(handler);

    EXPECT_TRUE(lines.contains(
        QStringLiteral("❌ Failed to dispatch refresh: Authentication controller is not available")));
}

TEST_F(AppLifecycleHandlerTest, TwoQuickResumesEachEndInTheirOwnRefresh)
{
    checker->delayed = true;
    AppLifecycleHandler handler(services());
    handler.initialize();

    source.change(AppLifecycleState::resumed);
    source.change(AppLifecycleState::resumed);

    EXPECT_TRUE(waitUntil([&] { return auth->refreshes == 2; }));
    EXPECT_EQ(checker->checks, 2);
}

TEST_F(AppLifecycleHandlerTest, OtherStatesOnlyWriteTheirLine)
{
    struct Case {
        AppLifecycleState state;
        const char *line;
    };
    const Case cases[] = {
        {AppLifecycleState::detached, "🔌 App DETACHED"},
        {AppLifecycleState::inactive, "⏸️ App INACTIVE"},
        {AppLifecycleState::hidden, "👁️ App HIDDEN"},
        {AppLifecycleState::paused, "⏸️ App PAUSED (backgrounded)"},
    };
    AppLifecycleHandler handler(services());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        lines.clear();
        handler.didChangeAppLifecycleState(c.state);
        drainEvents();
        EXPECT_EQ(lines, QStringList {QString::fromUtf8(c.line)});
    }
    EXPECT_EQ(checker->checks, 0);
    EXPECT_EQ(auth->refreshes, 0);
}

TEST_F(AppLifecycleHandlerTest, InitializeTwiceRegistersOnce)
{
    {
        AppLifecycleHandler handler(services());
        handler.initialize();
        handler.initialize();

        EXPECT_EQ(source.observers.size(), 1);
        EXPECT_TRUE(handler.isInitialized());
        EXPECT_TRUE(
            lines.contains(QStringLiteral("⚠️ AppLifecycleHandler already initialized. Skipping.")));

        source.change(AppLifecycleState::resumed);
        drainEvents();
        EXPECT_EQ(auth->refreshes, 1);

        handler.dispose();
        EXPECT_TRUE(source.observers.isEmpty());
        EXPECT_TRUE(lines.contains(QStringLiteral("🧹 AppLifecycleHandler disposed")));

        handler.initialize();
        EXPECT_EQ(source.observers.size(), 1);
    }
    // A handler that goes away unregisters itself.
    EXPECT_TRUE(source.observers.isEmpty());
}

TEST_F(AppLifecycleHandlerTest, DisposeWithoutInitializeDoesNothing)
{
    AppLifecycleHandler handler(services());

    handler.dispose();

    EXPECT_EQ(source.removals, 0);
    EXPECT_FALSE(handler.isInitialized());
    EXPECT_TRUE(lines.isEmpty());
}
