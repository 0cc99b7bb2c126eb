// The window's frame: its title and its pictures with the first page.

#include "window/app_window_fixture.h"

namespace windowtest {
namespace {

// The window's title is the application's name in the language in effect.
TEST_F(AppWindowTest, TheTitleFollowsTheLanguage)
{
    start(Session::signedOut);
    EXPECT_EQ(m_window->windowTitle(), QStringLiteral("Tavenor"));
    runTask(LocaleSettings::setLocale(AppLocale::am));
    EXPECT_TRUE(waitUntil([&] { return m_window->windowTitle() == QStringLiteral("ታቬኖር"); }));
    runTask(LocaleSettings::setLocale(AppLocale::en));
    EXPECT_TRUE(waitUntil([&] { return m_window->windowTitle() == QStringLiteral("Tavenor"); }));
}

// Pictures of the frame with its first page, for a look at them (the splash has its own).
TEST_F(AppWindowTest, Screens)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    start(Session::signedOut);
    EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("frame-signed-out-login")).isEmpty());
}

TEST_F(AppWindowTest, ScreensSignedIn)
{
    if (screensFolder().isEmpty())
        GTEST_SKIP() << "TAVENOR_SCREENS_DIR not set";
    start(Session::signedIn);
    EXPECT_FALSE(writeScreens(*m_window, QStringLiteral("frame-signed-in-home")).isEmpty());
}

} // namespace
} // namespace windowtest
