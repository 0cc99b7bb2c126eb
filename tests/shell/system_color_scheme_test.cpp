/*
 * Feeds desktop settings and mouse events by hand into the classes that follow the system's colour
 * scheme, its motion preference and the window's edges. The first two tests call
 * onPortalSettingChanged directly and compare both the resulting state and the number of changed
 * signals, so a signal without a change fails too. The window test goes through one life in order:
 * prepared without decoration, hovered at its edges, then handed to the desktop's decoration after
 * a rest.
 */
#include "core/frame/system_color_scheme.h"
#include "core/frame/system_motion_preference.h"
#include "core/frame/widget_window_manager.h"
#include "core/service/desktop_window_service.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

namespace {

TEST(SystemColorScheme, FollowsThePortalsColorSchemeAndFallsBackToThePalette)
{
    core::SystemColorScheme scheme(false);
    // The palette's answer depends on the machine, so it is read before any setting arrives and
    // serves as the expected result for value 0.
    const bool palette = scheme.isDark();
    QSignalSpy changes(&scheme, &core::SystemColorScheme::changed);
    struct Step {
        uint value;
        bool dark;
    };
    for (const Step step : {Step {1, true}, Step {2, false}, Step {1, true}, Step {0, palette}}) {
        scheme.onPortalSettingChanged(QStringLiteral("org.freedesktop.appearance"),
            QStringLiteral("color-scheme"), QDBusVariant(step.value));
        EXPECT_EQ(scheme.isDark(), step.dark) << step.value;
    }
    // Other settings of the portal change nothing.
    scheme.onPortalSettingChanged(
        QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), QDBusVariant(uint(1)));
    // The right key in another group must be ignored just like another key in the right group.
    scheme.onPortalSettingChanged(
        QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("color-scheme"), QDBusVariant(uint(1)));
    EXPECT_EQ(scheme.isDark(), palette);
    // A light start goes dark, light, dark, light: 4 changes. A dark start is already dark at the
    // first step and stays dark at the last, which leaves 2.
    EXPECT_EQ(changes.size(), palette ? 2 : 4);
}

// Either the portal's own setting or GNOME's animations switch asks for reduced motion; motion
// comes back only when neither does.
TEST(SystemMotionPreference, FollowsThePortalsReducedMotionAndGnomesAnimationsSwitch)
{
    core::SystemMotionPreference preference(false);
    EXPECT_FALSE(preference.isReduced());
    QSignalSpy changes(&preference, &core::SystemMotionPreference::changed);
    const QString appearance = QStringLiteral("org.freedesktop.appearance");
    const QString gnome = QStringLiteral("org.gnome.desktop.interface");
    struct Step {
        QString group;
        QString key;
        QVariant value;
        bool reduced;
    };
    // The steps build on each other. After the second both sources ask for less motion, so
    // withdrawing the portal's request in the third changes nothing; the fourth withdraws the
    // other one and motion returns.
    const Step steps[] = {
        {appearance, QStringLiteral("reduced-motion"), uint(1), true},
        {gnome, QStringLiteral("enable-animations"), false, true},
        {appearance, QStringLiteral("reduced-motion"), uint(0), true},
        {gnome, QStringLiteral("enable-animations"), true, false},
        {gnome, QStringLiteral("enable-animations"), false, true},
        // Other settings change nothing.
        {gnome, QStringLiteral("reduced-motion"), uint(0), true},
        {appearance, QStringLiteral("enable-animations"), true, true},
    };
    for (const Step &step : steps) {
        preference.onPortalSettingChanged(step.group, step.key, QDBusVariant(step.value));
        EXPECT_EQ(preference.isReduced(), step.reduced)
            << step.group.toStdString() << " " << step.key.toStdString();
    }
    // The state flips at the first, fourth and fifth steps; the others leave it as it was and must
    // stay silent.
    EXPECT_EQ(changes.size(), 3);
}

TEST(WidgetWindowManager, PreparedWindowIsUndecoratedAndResizesFromItsEdges)
{
    QWidget window;
    window.resize(800, 600);
    core::WidgetWindowManager manager(window);
    // Preparing the window is what sets the minimum size, title and frameless flag checked below.
    core::DesktopWindowService::initialize(manager);
    EXPECT_TRUE(core::DesktopWindowService::isReady());
    EXPECT_EQ(window.minimumSize(), QSize(320, 480));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Tavenor"));
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    struct Case {
        QPoint at;
        Qt::Edges edges;
    };
    // The window is 800 by 600, so (798, 599) is close to the right and the bottom edge at once
    // and gives both, while (400, 300) is near none.
    for (const Case c : {Case {{2, 300}, Qt::LeftEdge}, Case {{798, 599}, Qt::RightEdge | Qt::BottomEdge},
             Case {{400, 1}, Qt::TopEdge}, Case {{400, 300}, {}}})
        EXPECT_EQ(manager.edgesAt(c.at), c.edges) << c.at.x() << "," << c.at.y();

    // The pointer over an edge shows the resize it would start, and the usual arrow again inside.
    window.show();
    // The native window has to exist from here on, as the mouse events go to windowHandle().
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    struct Hover {
        QPoint at;
        std::optional<Qt::CursorShape> shape;
    };
    // The inner point comes last on purpose: a null override cursor there shows that the three
    // before it were taken back and not piled up.
    for (const Hover h : {Hover {{2, 300}, Qt::SizeHorCursor}, Hover {{798, 599}, Qt::SizeFDiagCursor},
             Hover {{2, 599}, Qt::SizeBDiagCursor}, Hover {{400, 300}, std::nullopt}}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(h.at), window.mapToGlobal(QPointF(h.at)), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(window.windowHandle(), &move);
        const QCursor *cursor = QGuiApplication::overrideCursor();
        if (h.shape) {
            ASSERT_NE(cursor, nullptr) << h.at.x() << "," << h.at.y();
            EXPECT_EQ(cursor->shape(), *h.shape);
        } else {
            EXPECT_EQ(cursor, nullptr);
        }
    }

    // Shown, the decoration changes once the size has rested, not in the middle of a resize.
    manager.setTitleBarStyle(false, true);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // Half a rest passes before the resize and three quarters after it. Together that is longer
    // than one rest, so a change still pending proves that the resize started the wait again.
    QTest::qWait(core::WidgetWindowManager::styleRestMs / 2);
    QElapsedTimer resized;
    // Started before the resize, so the measured time is never shorter than the time since it.
    resized.start();
    window.resize(560, 600);
    QTest::qWait(core::WidgetWindowManager::styleRestMs * 3 / 4);
    // Only while the rest has surely not passed since the resize: a busy machine may hold the wait longer.
    if (resized.elapsed() < core::WidgetWindowManager::styleRestMs) {
        EXPECT_TRUE(manager.hasPendingTitleBarStyle()) << "the resize put the change off";
    }
    ASSERT_TRUE(waitUntil([&] { return !window.windowFlags().testFlag(Qt::FramelessWindowHint); }));
    // Qt hides a window when its flags change, so it must have been shown again.
    EXPECT_TRUE(window.isVisible());
    // The same point gave the left edge while the window was frameless.
    EXPECT_EQ(manager.edgesAt({2, 300}), Qt::Edges())
        << "the desktop's decoration resizes a decorated window";
    // The service is shared by the whole process, so it is reset while the manager still exists.
    core::DesktopWindowService::reset();
}

} // namespace
