/*
 * Checks when and where the splash page redirects, using an authentication controller set by hand
 * and waits short enough for a test. run() shows a page, optionally changes the state on the way,
 * and returns the routes taken, the time of the redirect and the number of sign-in checks asked
 * for. The remaining tests build the page or its layout directly, to check early closing, reduced
 * motion, measures and the colours and texts it draws with.
 */
#include "features/home/presentation/pages/splash_screen.h"

#include "core/kit/kit_theme.h"
#include "support/event_loop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// An authentication controller whose state the test sets.
class SplashFakeAuth final : public SplashScreen::AuthController {
public:
    SplashFakeAuth(auth::AuthState initial) : Controller(std::move(initial)) { }
    void set(auth::AuthState next) { setState(std::move(next)); }
};

struct SplashRun {
    // A list and not a single route, so that a second redirect shows up as an extra entry and
    // fails the comparison.
    QStringList routes;
    // Stays at -1 when no redirect came, which fails the tests' lower bounds instead of passing as
    // an immediate redirect.
    qint64 redirectedAfterMs = -1;
    int checks = 0;
};

// The times used below are chosen around these limits: a change at 50 ms falls before the minimum
// of 300, one at 700 between the minimum and the maximum of 1500, and run() watches for 2500,
// beyond both.
constexpr SplashScreen::Waits splashTestWaits {300, 1500};

class SplashScreenTest : public ::testing::Test {
protected:
    // Shows a splash over auth, lets change run at changeAfterMs (when given) and waits until
    // the page redirected or the time is up.
    SplashRun run(
        SplashFakeAuth &auth, std::function<void()> change = {}, int changeAfterMs = 0, int upToMs = 2500)
    {
        // The page's callbacks write to the result and read the clock by reference, so both are
        // declared before the page and outlive it.
        SplashRun result;
        QElapsedTimer clock;
        SplashScreen splash(
            auth, [&] { ++result.checks; },
            [&](const QString &route) {
                result.routes.append(route);
                result.redirectedAfterMs = clock.elapsed();
            },
            nullptr, splashTestWaits);
        splash.resize(800, 600);
        clock.start();
        splash.show();
        // An empty function means no change. The timer is tied to no object, so the delay has to
        // end before run() returns, or change would still be called later, when what it refers to
        // may be gone.
        if (change)
            QTimer::singleShot(changeAfterMs, change);
        // The condition itself gives up after upToMs; the outer limit, 500 ms longer, is only a
        // backstop. With the default that is 2500 and 3000 ms.
        waitUntil([&] { return !result.routes.isEmpty() || clock.elapsed() > upToMs; },
            std::chrono::milliseconds(upToMs + 500));
        // Nothing more happens after the redirect.
        QTest::qWait(100);
        return result;
    }
};

// The state is final before the page exists and never changes, so the page has to read it by
// itself; waiting only for a change would end at the maximum wait.
TEST_F(SplashScreenTest, AFinalStateAtStartRedirectsAfterTheMinimumWait)
{
    SplashFakeAuth auth(auth::AuthSuccess {});
    const SplashRun result = run(auth);
    EXPECT_EQ(result.routes, QStringList {QStringLiteral("/home")});
    EXPECT_GE(result.redirectedAfterMs, splashTestWaits.minimumMs);
    EXPECT_LT(result.redirectedAfterMs, splashTestWaits.maximumMs);
    EXPECT_EQ(result.checks, 0);
}

// The success at 50 ms is held back until 300 ms have passed. The sign-out at 700 ms finds the
// minimum already over, so its redirect must come between 700 and 1500 ms.
TEST_F(SplashScreenTest, AnEarlySuccessStillWaitsAndALateOneRedirectsAtOnce)
{
    SplashFakeAuth early(auth::AuthInitial {});
    const SplashRun first = run(
        early, [&] { early.set(auth::AuthSuccess {}); }, 50);
    EXPECT_EQ(first.routes, QStringList {QStringLiteral("/home")});
    EXPECT_GE(first.redirectedAfterMs, splashTestWaits.minimumMs);
    EXPECT_EQ(first.checks, 1);

    SplashFakeAuth late(auth::AuthLoading {});
    const SplashRun second = run(
        late, [&] { late.set(auth::AuthLogout {}); }, 700);
    EXPECT_EQ(second.routes, QStringList {QStringLiteral("/login")});
    EXPECT_GE(second.redirectedAfterMs, 700);
    EXPECT_LT(second.redirectedAfterMs, splashTestWaits.maximumMs);
    // Only the initial state starts the check.
    EXPECT_EQ(second.checks, 0);
}

TEST_F(SplashScreenTest, AStateThatNeverEndsGoesToLoginAtTheMaximumWait)
{
    SplashFakeAuth auth(auth::AuthLoading {});
    const SplashRun result = run(auth);
    EXPECT_EQ(result.routes, QStringList {QStringLiteral("/login")});
    EXPECT_GE(result.redirectedAfterMs, splashTestWaits.maximumMs);
}

// The inner block destroys the page after about 50 ms, before the minimum of 300. The wait of 400
// ms that follows covers the time at which the redirect would have been due, and routes lives
// outside the block to catch it.
TEST_F(SplashScreenTest, APageClosedBeforeItsRedirectNavigatesNowhere)
{
    SplashFakeAuth auth(auth::AuthSuccess {});
    QStringList routes;
    {
        SplashScreen splash(
            auth, {}, [&](const QString &route) { routes.append(route); }, nullptr, splashTestWaits);
        splash.show();
        QTest::qWait(50);
    }
    QTest::qWait(splashTestWaits.minimumMs + 100);
    EXPECT_TRUE(routes.isEmpty());
}

TEST_F(SplashScreenTest, ReducedMotionShowsTheFinalCardAndAStillIndicator)
{
    // The setting is process-wide, so it is made before the page is built and taken back at the
    // end; the checks between use EXPECT, so a failure does not skip that.
    core::KitTheme::instance().setReducedMotion(true);
    SplashFakeAuth auth(auth::AuthLoading {});
    SplashScreen splash(auth, {}, {}, nullptr, splashTestWaits);
    splash.show();
    QTest::qWait(50);
    EXPECT_DOUBLE_EQ(splash.entranceProgress(), 1.0);
    EXPECT_DOUBLE_EQ(splash.loadingProgress(), 0.35);
    core::KitTheme::instance().setReducedMotion(false);
}

TEST(SplashLayoutTest, MeasuresFollowThePageSize)
{
    // The layout is computed from the size alone, without a widget. On the small page the card
    // fills what the margins leave, 320 - 2 * 28 = 264; on the wide one they would leave 1168, but
    // the card stays at 960.
    const SplashLayout wide = SplashLayout::forSize(1280, 720);
    EXPECT_TRUE(wide.wide);
    EXPECT_TRUE(wide.sideBySide);
    EXPECT_DOUBLE_EQ(wide.sideMargin, 56);
    EXPECT_DOUBLE_EQ(wide.cardWidth, 960);
    EXPECT_DOUBLE_EQ(wide.markSize, 216);

    const SplashLayout small = SplashLayout::forSize(320, 480);
    EXPECT_TRUE(small.narrow);
    EXPECT_TRUE(small.compact);
    EXPECT_FALSE(small.sideBySide);
    EXPECT_DOUBLE_EQ(small.sideMargin, 28);
    EXPECT_DOUBLE_EQ(small.cardWidth, 264);
    EXPECT_DOUBLE_EQ(small.markSize, 144);
    EXPECT_NEAR(small.nameSize, 26.64, 1e-9);
}

// Renders the page at the end of its entrance for a look, when a gallery folder is given.
TEST(SplashGallery, RendersBothLayouts)
{
    const QString folder = qEnvironmentVariable("TAVENOR_GALLERY_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "TAVENOR_GALLERY_DIR not set";
    QDir().mkpath(folder);
    for (const QSize size : {QSize(1280, 720), QSize(320, 480)}) {
        SplashFakeAuth auth(auth::AuthLoading {});
        // Waits of a minute keep the page from redirecting while it is being pictured, and the
        // loading state asks for no check, so both callbacks can stay empty.
        SplashScreen splash(auth, {}, {}, nullptr, {60000, 60000});
        splash.resize(size);
        splash.show();
        // The picture of the card once it has come in.
        EXPECT_TRUE(waitUntil([&] { return splash.entranceProgress() == 1.0; }));
        splash.grab().save(
            QDir(folder).filePath(QStringLiteral("splash-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

// The splash draws with the theme and texts it is given (the router's page context), not with the
// kit's process-wide theme: a dark page context gives a dark splash in a light application.
TEST(SplashAppearanceTest, DrawsWithTheGivenThemeAndTexts)
{
    SplashFakeAuth auth(auth::AuthLogout {});
    SplashScreen splash(
        auth, [] {}, [](const QString &) {}, nullptr, splashTestWaits);
    const Theme &kit = core::KitTheme::current();
    // If the kit's theme were dark as well, the picture could not tell which of the two themes was
    // used.
    ASSERT_FALSE(kit.isDark());
    // Built from the kit's own font and seed, so that the two themes differ in brightness and not
    // in their source.
    const Theme dark = AppTheme::dark(kit.font, kit.pinExactPrimary, kit.seed);
    QStringList asked;
    SplashAppearance appearance;
    // The return type is written out because a lambda would otherwise return a copy, and the
    // reference handed on would point to a destroyed temporary.
    appearance.theme = [&dark]() -> const Theme & { return dark; };
    appearance.text = [&asked](const QString &key) {
        asked.append(key);
        return key;
    };
    // Without motion the picture does not depend on how far the entrance has come after 100 ms,
    // and the loading indicator rests at its fixed 0.35.
    appearance.reducedMotion = [] { return true; };
    splash.setAppearance(appearance);
    splash.resize(800, 600);
    splash.show();
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    const QImage picture = splash.grab().toImage();
    // A point close to the corner lies outside the card, so it shows the page's background.
    EXPECT_EQ(picture.pixelColor(4, 4), core::qc(dark.scheme.surface));
    EXPECT_NE(picture.pixelColor(4, 4), core::qc(kit.scheme.surface));
    // A text may be asked for again at each repaint and in any order, so only the set of keys is
    // compared.
    asked.removeDuplicates();
    asked.sort();
    EXPECT_EQ(asked, (QStringList {"appName", "appSubtitle", "slogan"}));
    EXPECT_DOUBLE_EQ(splash.loadingProgress(), 0.35);
}

} // namespace
