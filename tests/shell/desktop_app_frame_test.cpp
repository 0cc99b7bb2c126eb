/*
 * Runs a DesktopAppFrame against a fake router, a fake window and callbacks that only record, and
 * checks its history, menus, title bar, header slot and messages from the outside. Tests find
 * widgets and actions by object name, act on them with clicks, keys or trigger(), and mostly let
 * drainEvents() run before they read the result. A fixture builds a new frame for each test or
 * width. The locale and the current toast are reached through static calls and outlive a frame, so
 * the tests that touch them put them back.
 */
#include "core/frame/desktop_app_frame.h"
#include "core/frame/desktop_header_widgets.h"
#include "core/frame/theme_reveal.h"
#include "core/kit/crafted_toast.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/service/desktop_chrome_controller.h"
#include "core/service/desktop_header_controller.h"
#include "i18n/translations.h"
#include "shell/shell_fakes.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTest>

namespace {

using core::DesktopAppFrame;

// Member order matters. The router, window, chrome and reveal objects, and the fields the
// callbacks write to, are declared before host, so host and the frame under it are destroyed while
// everything the frame points to still exists.
struct FrameFixture {
    explicit FrameFixture(int width = 1280, QString path = QStringLiteral("/home"), bool settings = true)
        : router(std::move(path))
    {
        DesktopAppFrame::Options options;
        options.router = &router;
        options.window = &window;
        options.chrome = &chrome;
        options.reveal = &reveal;
        options.openBackupSheet = [this](core::FrameBackupAction a) { backups.append(a); };
        options.showAbout = [this] { ++abouts; };
        if (settings) {
            DesktopAppFrame::Settings s;
            // The getters read the fixture's fields at the time of the call, so a value stored by
            // changeThemeMode or changeLanguage is what the frame sees when it next asks.
            s.themeMode = [this] { return mode; };
            s.preferredLanguage = [this] { return language; };
            s.changeThemeMode = [this](core::ThemeMode m) {
                mode = m;
                ++themeChanges;
            };
            s.changeLanguage = [this](const QString &l) { language = l; };
            options.settings = s;
        }
        frame = new DesktopAppFrame(
            new QLabel(QStringLiteral("page")), options, core::KitTheme::current(), &host);
        // The host has no layout, so its size does not carry over to the frame. Both are set, and
        // the frame's own width is the one the breakpoint tests depend on.
        host.resize(width, 720);
        frame->resize(width, 720);
        host.show();
        // Qt matches keyboard shortcuts only in the active window, so the tests that send Alt+Left
        // or Ctrl+B need this.
        QApplication::setActiveWindow(&host);
        // A constructor cannot use the ASSERT macros, which return from the function, so a window
        // that never shows is reported here and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        drainEvents();
    }
    // Gives null when no child has both this name and type T. Most callers use the result at once,
    // so ask only for widgets the frame is known to have.
    template<class T = QAbstractButton>
    T *find(const QString &name) const
    {
        return frame->findChild<T *>(name);
    }
    // Object names of the menu bar's entries, in the order shown. The frame must have a menu bar,
    // which it lacks when built without router and settings.
    QStringList topMenus() const
    {
        QStringList names;
        for (QAction *a : frame->findChild<QMenuBar *>()->actions())
            names.append(a->objectName());
        return names;
    }
    // Returns the first action with this name, or null. MenusByRoute relies on the null to show
    // that an entry is absent on a route.
    QAction *action(const QString &name) const
    {
        for (QAction *a : frame->findChildren<QAction *>())
            if (a->objectName() == name)
                return a;
        return nullptr;
    }
    // Navigates as a page would, through the router and not the frame, then lets the frame catch
    // up with the new path.
    void go(const QString &path)
    {
        router.go(path);
        drainEvents();
    }

    FakeFrameRouter router;
    FakeWindow window;
    core::DesktopChromeController chrome;
    core::ThemeRevealController reveal;
    core::ThemeMode mode = core::ThemeMode::light;
    QString language = QStringLiteral("en");
    int themeChanges = 0;
    int abouts = 0;
    QList<core::FrameBackupAction> backups;
    QWidget host;
    DesktopAppFrame *frame;
};

TEST(DesktopAppFrame, HistoryRetracesTopLevelRoutesAndTheButtonsAddNothing)
{
    FrameFixture f;
    f.go(QStringLiteral("/properties"));
    f.go(QStringLiteral("/tenants"));
    // The history is /home, /properties, /tenants with the index at 2. Two steps back bring it to
    // 0, and the step forward below brings it to 1.
    QTest::mouseClick(f.find(QStringLiteral("desktop-back")), Qt::LeftButton);
    drainEvents();
    QTest::mouseClick(f.find(QStringLiteral("desktop-back")), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(f.router.currentPath(), QStringLiteral("/home"));
    QTest::mouseClick(f.find(QStringLiteral("desktop-forward")), Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(f.router.currentPath(), QStringLiteral("/properties"));
    // Moving changes the index alone: /tenants stays in the list as the entry ahead.
    EXPECT_EQ(f.frame->history(),
        (QStringList {QStringLiteral("/home"), QStringLiteral("/properties"), QStringLiteral("/tenants")}));
    EXPECT_EQ(f.frame->historyIndex(), 1);

    // A new top-level route from the middle drops the forward entries.
    f.go(QStringLiteral("/settings"));
    // With the index at 1, the new route takes the place of /tenants at position 2 and becomes the
    // last entry, which leaves nothing to go forward to.
    EXPECT_EQ(f.frame->history(),
        (QStringList {QStringLiteral("/home"), QStringLiteral("/properties"), QStringLiteral("/settings")}));
    EXPECT_FALSE(f.find(QStringLiteral("desktop-forward"))->isEnabled());
    f.go(QStringLiteral("/settings"));
    EXPECT_EQ(f.frame->history().size(), 3) << "the same route again changes nothing";
}

TEST(DesktopAppFrame, APagePushedBelowATopLevelRoutePopsFirstAndKeepsForwardOff)
{
    FrameFixture f;
    f.go(QStringLiteral("/properties"));
    f.router.push(QStringLiteral("/properties/new"));
    drainEvents();
    // The entries are /home and /properties; the pushed page is not one of them. back() therefore
    // has to pop that page first, and lands on /properties where a plain history step would give
    // /home.
    EXPECT_EQ(f.frame->history().size(), 2);
    EXPECT_FALSE(f.frame->canGoForward());
    f.frame->back();
    drainEvents();
    EXPECT_EQ(f.router.currentPath(), QStringLiteral("/properties"));
}

TEST(DesktopAppFrame, KeyboardAndMouseSideButtonsMoveThroughTheHistory)
{
    FrameFixture f;
    f.go(QStringLiteral("/reminders"));
    // Keys and side buttons are sent to the page, not to the frame, because that is where they
    // arrive in use. The frame must pick them up from its descendant.
    QWidget *page = f.frame->child();
    QTest::keyClick(page, Qt::Key_Left, Qt::AltModifier);
    drainEvents();
    EXPECT_EQ(f.router.currentPath(), QStringLiteral("/home"));
    QTest::keyClick(page, Qt::Key_Right, Qt::AltModifier);
    drainEvents();
    EXPECT_EQ(f.router.currentPath(), QStringLiteral("/reminders"));

    // The press is built by hand so that it carries the side button. sendEvent() delivers it
    // before returning and does not take ownership, so an event on the stack is fine.
    QMouseEvent back(QEvent::MouseButtonPress, QPointF(5, 5), page->mapToGlobal(QPointF(5, 5)),
        Qt::BackButton, Qt::BackButton, Qt::NoModifier);
    QApplication::sendEvent(page, &back);
    drainEvents();
    EXPECT_EQ(f.router.currentPath(), QStringLiteral("/home"));
    QMouseEvent forward(QEvent::MouseButtonPress, QPointF(5, 5), page->mapToGlobal(QPointF(5, 5)),
        Qt::ForwardButton, Qt::ForwardButton, Qt::NoModifier);
    QApplication::sendEvent(page, &forward);
    drainEvents();
    EXPECT_EQ(f.router.currentPath(), QStringLiteral("/reminders"));
}

TEST(DesktopAppFrame, TitleBarAndMenuFormFollowTheWidth)
{
    struct Case {
        int width;
        bool titleBar, compact;
    };
    // The widths sit on both sides of the two limits: the title bar appears from 600, and the full
    // set of menus from 800. At 599 there is no title bar, but the menu is still the compact one.
    for (const Case c :
        {Case {599, false, true}, Case {600, true, true}, Case {799, true, true}, Case {800, true, false}}) {
        FrameFixture f(c.width);
        EXPECT_EQ(f.frame->isTitleBarShown(), c.titleBar) << c.width;
        EXPECT_EQ(f.frame->isCompactMenu(), c.compact) << c.width;
        ASSERT_FALSE(f.window.styles.isEmpty());
        // The window may be told its style more than once while the frame is being set up, so only
        // the last call counts. Its second flag is the opposite of the first: (false, true) at 599
        // and (true, false) at 600.
        EXPECT_EQ(f.window.styles.last(), std::make_pair(c.titleBar, !c.titleBar)) << c.width;
        if (c.compact) {
            EXPECT_EQ(f.topMenus(), QStringList {QStringLiteral("desktop-menu-Menu")}) << c.width;
        }
    }
}

TEST(DesktopAppFrame, MenusByRoute)
{
    struct Case {
        const char *path;
        QStringList menus;
        bool viewNavigation;
    };
    const QStringList all {QStringLiteral("desktop-menu-File"), QStringLiteral("desktop-menu-View"),
        QStringLiteral("desktop-menu-language"), QStringLiteral("desktop-menu-theme"),
        QStringLiteral("desktop-menu-Help")};
    // mid(1) drops the first name, so this is the same list in the same order without the File
    // menu.
    const QStringList noFile = all.mid(1);
    for (const Case &c : {Case {"/home", all, true}, Case {"/login", noFile, false},
             Case {"/splash", noFile, false}, Case {"/tabview", all, true}}) {
        FrameFixture f(1280, QString::fromUtf8(c.path));
        EXPECT_EQ(f.topMenus(), c.menus) << c.path;
        // The dashboard entry stands for the navigation part of the View menu, which goes away on
        // /login and /splash. The fullscreen entry is expected on all four routes, so the menu
        // itself stays.
        EXPECT_EQ(f.action(QStringLiteral("desktop-view-dashboard")) != nullptr, c.viewNavigation) << c.path;
        EXPECT_NE(f.action(QStringLiteral("desktop-view-fullscreen")), nullptr) << c.path;
    }
}

TEST(DesktopAppFrame, WithoutRouterOrSettingsOnlyTheBrandAndCaptionButtonsShow)
{
    FakeWindow window;
    DesktopAppFrame::Options options;
    options.window = &window;
    QWidget host;
    // Neither a page nor a router is given, and settings stay unset. The frame has to stand
    // without them and leave out the controls that depend on them.
    auto *frame = new DesktopAppFrame(nullptr, options, core::KitTheme::current(), &host);
    host.resize(1000, 600);
    frame->resize(1000, 600);
    host.show();
    drainEvents();
    EXPECT_EQ(frame->findChild<QMenuBar *>(), nullptr);
    EXPECT_EQ(frame->findChild<QAbstractButton *>(QStringLiteral("desktop-back")), nullptr);
    EXPECT_NE(frame->findChild<QWidget *>(QStringLiteral("desktop-fallback-logo")), nullptr);
    auto *title = frame->findChild<QLabel *>(QStringLiteral("desktop-page-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Tavenor"));
    QTest::mouseClick(
        frame->findChild<QAbstractButton *>(QStringLiteral("desktop-maximize")), Qt::LeftButton);
    EXPECT_TRUE(window.maximized);
    // The button is looked up by the same object name after the click: only its accessible name
    // changes, to the text for restoring the window.
    EXPECT_EQ(frame->findChild<QAbstractButton *>(QStringLiteral("desktop-maximize"))->accessibleName(),
        core::kitText(QStringLiteral("desktopRestore")));
    QTest::mouseClick(frame->findChild<QAbstractButton *>(QStringLiteral("desktop-close")), Qt::LeftButton);
    EXPECT_EQ(window.closed, 1);
}

TEST(DesktopAppFrame, ThemeMenuRevealsOnlyAChangeAndReportsGoToReminders)
{
    FrameFixture f;
    // The fixture starts in light mode, so this choice equals the current one and must not reach
    // changeThemeMode.
    f.action(QStringLiteral("desktop-theme-light"))->trigger();
    EXPECT_EQ(f.themeChanges, 0) << "light while light does nothing";
    f.action(QStringLiteral("desktop-theme-dark"))->trigger();
    // Read without draining events: the callback has to run within trigger(), even though the
    // frame was given a reveal controller.
    EXPECT_EQ(f.themeChanges, 1);
    EXPECT_EQ(f.mode, core::ThemeMode::dark);

    f.action(QStringLiteral("desktop-file-pdf-yearly"))->trigger();
    EXPECT_EQ(f.router.currentPath(), QStringLiteral("/reminders"));
    // The request travels as a shared pointer inside the route's extra map. A missing key or
    // another type makes value() return an empty pointer, which the assertion catches before it is
    // used.
    auto request = f.router.lastExtra.toMap()
                       .value(QStringLiteral("desktopReportRequest"))
                       .value<std::shared_ptr<core::DesktopReportRequest>>();
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->action(), core::DesktopReportAction::yearlyPdf);
    // Going to the reminders route only hands the request over. It must arrive unconsumed, so that
    // the receiver can still act on it.
    EXPECT_FALSE(request->isConsumed());

    f.action(QStringLiteral("desktop-file-import-excel"))->trigger();
    EXPECT_EQ(f.backups, QList<core::FrameBackupAction> {core::FrameBackupAction::excel});
    f.action(QStringLiteral("desktop-language-am"))->trigger();
    EXPECT_EQ(f.language, QStringLiteral("am"));
    f.action(QStringLiteral("desktop-help-about"))->trigger();
    EXPECT_EQ(f.abouts, 1);
}

TEST(DesktopAppFrame, SidebarToggleFollowsTheRailAndWorksOnlyOnTopLevelRoutes)
{
    FrameFixture f;
    auto *toggle = f.find(QStringLiteral("desktop-sidebar-toggle"));
    EXPECT_TRUE(toggle->isEnabled());
    // The rail starts out open, so the click pins it closed and the shortcut below pins it open
    // again.
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_EQ(f.chrome.value(), core::RailState::pinnedClosed);
    QTest::keyClick(f.frame->child(), Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(f.chrome.value(), core::RailState::pinnedOpen)
        << "the menu's shortcut works with the menu closed";
    f.go(QStringLiteral("/login"));
    // The pointer taken at the start is used again here, so the toggle has to be the same widget
    // after the route change, disabled and not replaced.
    EXPECT_FALSE(toggle->isEnabled());
}

TEST(DesktopAppFrame, EveryButtonOfTheTitleBarHasANameAndTakesFocus)
{
    FrameFixture f;
    for (QAbstractButton *button : f.frame->findChildren<QAbstractButton *>()) {
        // isVisibleTo() leaves out buttons that are hidden within the frame, so the rule covers
        // just those a user can reach at this width.
        if (!button->isVisibleTo(f.frame))
            continue;
        EXPECT_FALSE(button->accessibleName().isEmpty()) << button->objectName().toStdString();
        // This is a bit test: Qt::StrongFocus passes because it includes TabFocus, while
        // Qt::ClickFocus alone fails.
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus) << button->objectName().toStdString();
    }
}

TEST(DesktopHeader, APublishedHeaderCoversTheSlotWhileItsPageIsShown)
{
    FrameFixture f;
    auto *stack = new QStackedWidget;
    // The stack takes the place of the fixture's label, so that switching its current widget shows
    // one page and hides the other.
    f.frame->setChild(stack);
    auto *pageA = new QWidget;
    auto *pageB = new QWidget;
    stack->addWidget(pageA);
    stack->addWidget(pageB);
    auto *contentA = new QLabel(QStringLiteral("Header A"));
    auto *contentB = new QLabel(QStringLiteral("Header B"));
    bool backPressed = false;
    // Each publisher is tied to its page: the header shows while that page does, and goes when the
    // page is deleted. Only A supplies a back handler, which writes to the local flag.
    new core::DesktopHeaderPublisher(pageA,
        std::make_shared<const core::DesktopHeaderData>(
            core::DesktopHeaderData {QStringLiteral("A"), std::nullopt, [&] { backPressed = true; }, true}),
        contentA);
    new core::DesktopHeaderPublisher(pageB,
        std::make_shared<const core::DesktopHeaderData>(core::DesktopHeaderData {QStringLiteral("B")}),
        contentB);
    stack->setCurrentWidget(pageA);
    drainEvents();
    auto *drag = f.frame->findChild<QWidget *>(QStringLiteral("desktop-window-drag-region"));
    ASSERT_EQ(f.frame->headerController().value()->title, QStringLiteral("A"));
    EXPECT_TRUE(contentA->isVisible());
    // The published content and the drag region share one slot, so the region is hidden while a
    // header is shown and returns at the end, when no page publishes.
    EXPECT_FALSE(drag->isVisible());
    f.frame->back();
    EXPECT_TRUE(backPressed) << "the page's back handler goes first";

    stack->setCurrentWidget(pageB);
    drainEvents();
    EXPECT_EQ(f.frame->headerController().value()->title, QStringLiteral("B"));
    EXPECT_FALSE(contentA->isVisible());
    EXPECT_TRUE(contentB->isVisible());

    // Deleting the current page makes the stack show A, whose header must come back without being
    // published again by the test.
    delete pageB; // withdraws
    drainEvents();
    EXPECT_EQ(f.frame->headerController().value()->title, QStringLiteral("A"));
    delete pageA;
    drainEvents();
    EXPECT_EQ(f.frame->headerController().value(), nullptr);
    EXPECT_TRUE(drag->isVisible());
}

} // namespace

namespace {

TEST(DesktopAppFrame, NavigatingKeepsOneSetOfMenus)
{
    FrameFixture f;
    QMenu *view = f.frame->findChild<QMenu *>(QStringLiteral("desktop-menu-View"));
    ASSERT_NE(view, nullptr);
    for (const char *path : {"/properties", "/tenants", "/home", "/reminders"})
        f.go(QString::fromUtf8(path));
    // Deletions requested with deleteLater() are carried out now, so a replaced menu still waiting
    // for its end cannot affect the lookups below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The same address means the menu was kept, not rebuilt, through four route changes.
    EXPECT_EQ(f.frame->findChild<QMenu *>(QStringLiteral("desktop-menu-View")), view)
        << "top-level routes share their menus";
    // /login has a different set of menus, so going there and back forces two rebuilds. A count of
    // 1 shows that the earlier View menus are gone.
    f.go(QStringLiteral("/login"));
    f.go(QStringLiteral("/home"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.frame->findChildren<QMenu *>(QStringLiteral("desktop-menu-View")).size(), 1)
        << "rebuilt menus replace the old ones";
}

} // namespace

namespace {

TEST(DesktopAppFrame, TheTitleBarNamesTheApplicationInTheLanguageInEffect)
{
    FrameFixture f;
    auto *title = f.frame->findChild<QLabel *>(QStringLiteral("desktop-page-title"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), core::kitText(QStringLiteral("appName")));
    runTask(LocaleSettings::setLocale(AppLocale::am));
    // The title is read right after refreshMenus(), with no event loop in between, so that call
    // has to update the title as well as the menus.
    f.frame->refreshMenus();
    EXPECT_EQ(title->text(), QStringLiteral("ታቬኖር"));
    // The locale belongs to the whole process. Switching back checks the return to English and
    // also keeps the change from reaching later tests.
    runTask(LocaleSettings::setLocale(AppLocale::en));
    f.frame->refreshMenus();
    EXPECT_EQ(title->text(), QStringLiteral("Tavenor"));
}

} // namespace

// Messages show over the pages, clear of the title bar, and centred over them.
TEST(DesktopAppFrame, ToastsAndFlushBarsShowBelowTheTitleBar)
{
    for (const int width : {1280, 500}) {
        FrameFixture f(width);
        QWidget *page = f.frame->child();
        // The page's rectangle in host coordinates. The messages' geometry is compared with it
        // directly, so both must count from the same origin.
        const QRect content(page->mapTo(&f.host, QPoint(0, 0)), page->size());
        core::CraftedToast::show(page, QStringLiteral("Saved"));
        core::CraftedFlush::show(page, QStringLiteral("Sent"));
        drainEvents();
        // Once the entry has settled.
        QTest::qWait(1200);
        for (QWidget *message : {static_cast<QWidget *>(core::CraftedToast::current()),
                 static_cast<QWidget *>(core::CraftedFlush::current())}) {
            ASSERT_NE(message, nullptr) << width;
            const QRect shown = message->geometry();
            // A message keeps at least 8 pixels from the top of the pages: with a page starting at
            // y = 0, it may start at 8 but not at 7.
            EXPECT_GE(shown.top(), content.top() + 8) << width;
            // QRect::center() rounds to whole pixels, so odd and even widths can differ by one
            // although both are centred.
            EXPECT_NEAR(shown.center().x(), content.center().x(), 1) << width;
        }
        if (width >= 600) {
            EXPECT_GT(content.top(), 0) << "the title bar sits above the pages";
        }
        // The current messages are static, so they are cleared before the next width builds its
        // own frame.
        core::CraftedToast::dismissCurrent();
        core::CraftedFlush::dismiss();
        drainEvents();
    }
    // Widened under a toast, the frame shows its title bar: the toast moves below it.
    FrameFixture f(500);
    core::CraftedToast::show(f.frame->child(), QStringLiteral("Saved"), {.isInProgress = true});
    QTest::qWait(700);
    f.host.resize(1280, 720);
    f.frame->resize(1280, 720);
    drainEvents();
    QWidget *page = f.frame->child();
    // Without a title bar above the page, the check below would also hold for a toast that never
    // moved.
    ASSERT_GT(page->mapTo(&f.host, QPoint(0, 0)).y(), 0);
    EXPECT_GE(core::CraftedToast::current()->geometry().top(), page->mapTo(&f.host, QPoint(0, 0)).y() + 8);
    core::CraftedToast::dismissCurrent();
}
