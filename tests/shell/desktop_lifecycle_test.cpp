/*
 * Checks how window activation and screen locking turn into lifecycle states, what an unlock then
 * does to the session, and that the font licence and splash image are in place. The lifecycle
 * tests call the source's handlers directly, in place of the desktop's signals, and read the
 * outcome from a recording observer or a fake auth sink. The last two tests are independent of
 * these and look at the licence registry and the built-in resources.
 */
#include "config/theme/app_typography.h"
#include "core/frame/desktop_lifecycle_source.h"
#include "core/license_registry.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using core::AppLifecycleState;

// Keeps every state in order, repeats included, so a state reported twice would show up in the
// comparison.
struct Recorder final : core::AppLifecycleObserver {
    QList<AppLifecycleState> states;
    void didChangeAppLifecycleState(AppLifecycleState state) override { states.append(state); }
};

TEST(DesktopLifecycleSource, WindowActivationAndScreenLockBecomeLifecycleStatesOnce)
{
    core::DesktopLifecycleSource source(false);
    Recorder recorder;
    source.addObserver(&recorder);
    source.onApplicationStateChanged(Qt::ApplicationInactive);
    source.onApplicationStateChanged(Qt::ApplicationActive);
    source.onScreenSaverActiveChanged(true); // locked
    source.onApplicationStateChanged(Qt::ApplicationInactive); // the lock screen takes the focus
    source.onApplicationStateChanged(Qt::ApplicationActive); // still locked: not a resume yet
    source.onScreenSaverActiveChanged(false); // unlocked with the window active
    source.onApplicationStateChanged(Qt::ApplicationActive); // the same again: nothing
    source.onApplicationStateChanged(Qt::ApplicationHidden);
    // Eight events give five states. The two activation changes during the lock and the repeated
    // activation add nothing, because locked outranks active and an unchanged state is not
    // reported.
    EXPECT_EQ(recorder.states,
        (QList<AppLifecycleState> {AppLifecycleState::inactive, AppLifecycleState::resumed,
            AppLifecycleState::paused, AppLifecycleState::resumed, AppLifecycleState::hidden}));

    source.removeObserver(&recorder);
    // Going from hidden to active is a real change, so a count still at 5 shows that the removed
    // observer is no longer called.
    source.onApplicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(recorder.states.size(), 5);
}

// The resume check the lifecycle handler runs when the unlocked session comes back.
struct FakeSession final : core::SessionUserSource {
    QString currentUserId() const override { return QStringLiteral("user-1"); }
};
// The answer is read when the check runs, so a test sets exceeded before it unlocks the screen.
struct FakeTimeout final : core::SessionTimeoutChecker {
    bool exceeded = false;
    QCoro::Task<core::Result<core::SessionTimeoutCheck>> checkSessionTimeout() override
    {
        co_return core::SessionTimeoutCheck {exceeded};
    }
    QCoro::Task<core::Result<core::SessionDiagnostics>> getDiagnostics() override
    {
        co_return core::SessionDiagnostics {};
    }
};
struct FakeAuth final : core::AuthEventSink {
    int refreshes = 0;
    QStringList expired;
    void refreshSession() override { ++refreshes; }
    void sessionExpired(const QString &message) override { expired.append(message); }
};

TEST(DesktopLifecycleSource, UnlockingAfterTheGracePeriodEndsTheSession)
{
    for (const bool exceeded : {true, false}) {
        // Declared ahead of the handler, which holds its address, so the source is destroyed after
        // it.
        core::DesktopLifecycleSource source(false);
        auto timeout = std::make_shared<FakeTimeout>();
        timeout->exceeded = exceeded;
        auto auth = std::make_shared<FakeAuth>();
        core::AppLifecycleServices services;
        services.lifecycle = &source;
        services.userSession = [] { return std::make_shared<FakeSession>(); };
        services.sessionTimeout = [timeout] { return timeout; };
        // The callback shares the test's own object, so what the handler reports can be read from
        // auth afterwards.
        services.auth = [auth] { return auth; };
        core::AppLifecycleHandler handler(services);
        handler.initialize();
        ASSERT_TRUE(handler.isInitialized());

        source.onScreenSaverActiveChanged(true);
        // Locking and unlocking alone make a pause and a resume. The resume starts the timeout
        // check, a coroutine, so events must run before the result is read.
        source.onScreenSaverActiveChanged(false);
        drainEvents();
        // Exactly one outcome is allowed: an exceeded timeout expires the session without a
        // refresh, and otherwise it is refreshed once.
        if (exceeded) {
            EXPECT_EQ(auth->expired,
                QStringList {QString::fromUtf8(core::AppLifecycleHandler::sessionExpiredMessage)});
            EXPECT_EQ(auth->refreshes, 0);
        } else {
            EXPECT_TRUE(auth->expired.isEmpty());
            EXPECT_EQ(auth->refreshes, 1);
        }
        handler.dispose();
    }
}

TEST(FontLicenses, TheShippedLicencesAreRegisteredOnce)
{
    // The registry is shared by the process, so entries left by earlier code would spoil the
    // count.
    core::LicenseRegistry::instance().clear();
    AppTypography::registerFontLicenses();
    AppTypography::registerFontLicenses();
    const QList<core::LicenseRegistry::Entry> &entries = core::LicenseRegistry::instance().entries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].packages, QStringList {QStringLiteral("Roboto")});
    EXPECT_TRUE(entries[0].text.contains(QStringLiteral("Apache License")));
}

} // namespace

namespace {

TEST(SplashMark, TheImageIsShippedSoTheIconFallbackIsNotUsed)
{
    const QImage mark(QStringLiteral(":/assets/images/splash.png"));
    // QImage is null when the resource is missing or cannot be decoded, and the size and alpha
    // checks would then mean nothing.
    ASSERT_FALSE(mark.isNull());
    EXPECT_EQ(mark.size(), QSize(512, 512));
    EXPECT_TRUE(mark.hasAlphaChannel()) << "drawn over the splash card's gradient";
}

} // namespace
