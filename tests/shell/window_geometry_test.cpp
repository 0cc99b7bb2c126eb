/*
 * Runs three windows in turn through a WindowGeometryKeeper on one settings key, so each scope
 * starts from what the previous window left when it closed. The first finds nothing and closes at
 * a chosen rectangle, the second takes that rectangle over and closes maximized, and the third
 * comes back maximized.
 */
#include "core/frame/window_geometry_keeper.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

namespace {

TEST(WindowGeometryKeeper, TheNextWindowOpensWhereAndHowTheLastOneClosed)
{
    QTemporaryDir preferences;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());
    const QString key = QStringLiteral("test/geometry");
    // QSettings::setPath has no effect on the native format under Windows and macOS, so there the
    // key sits in the user's real settings and is removed here and at the end.
    QSettings().remove(key);
    {
        QWidget window;
        core::WindowGeometryKeeper keeper(window, key);
        EXPECT_FALSE(keeper.restore()) << "nothing kept yet";
        window.setGeometry(140, 120, 900, 640);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.close();
    }
    {
        QWidget window;
        window.resize(1280, 720);
        core::WindowGeometryKeeper keeper(window, key);
        ASSERT_TRUE(keeper.restore());
        EXPECT_EQ(window.size(), QSize(900, 640));
        EXPECT_EQ(window.geometry().topLeft(), QPoint(140, 120));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.showMaximized();
        ASSERT_TRUE(waitUntil([&] { return window.isMaximized(); }));
        window.close();
    }
    {
        QWidget window;
        core::WindowGeometryKeeper keeper(window, key);
        ASSERT_TRUE(keeper.restore());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(window.isMaximized()) << "maximized again";
    }
    QSettings().remove(key);
}

} // namespace
