/*
 * Tests the app bar at two levels: its static rules for initials, paths, height and title room,
 * then the built widget. SharedAppBarTest supplies a signed-in session and a fake router standing
 * on /home; a path pushed before the bar is built gives it something to go back to. Width and
 * surroundings then pick the form: a toolbar when narrow, a page header when wide, and inside a
 * DesktopAppFrame a header of no height that hands its title and back state to the frame's title
 * bar.
 */
#include "core/frame/desktop_app_frame.h"
#include "core/frame/desktop_header_widgets.h"
#include "core/frame/shared_app_bar.h"
#include "core/frame/theme_reveal.h"
#include "core/kit/app_appearance_actions.h"
#include "core/kit/kit_theme.h"
#include "core/kit/scroll_chrome_scaffold.h"
#include "core/service/desktop_chrome_controller.h"
#include "shell/shell_fakes.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

using core::SharedAppBar;

// A nullopt e-mail means the user has none, which the initials rule must cope with as well as with
// blank names.
core::User user(QString first, QString last, std::optional<QString> email)
{
    core::User u;
    u.userId = "u1";
    u.firstName = std::move(first);
    u.lastName = std::move(last);
    u.email = std::move(email);
    return u;
}

// Names are trimmed and upper-cased, so " abebe " and "kebede" give AK. Blank names fall back to
// the first letter of the trimmed e-mail, T for tigist, and with nothing left the answer is U. A
// guest gets GU even when a full user is passed along.
TEST(SharedAppBarRules, Initials)
{
    struct Case {
        const char *name;
        bool guest;
        std::optional<core::User> user;
        QString initials;
    };
    const Case cases[] = {
        {"both names", false, user(" abebe ", "kebede", "a@b.et"), "AK"},
        {"first only", false, user("Sara", "", std::nullopt), "S"},
        {"e-mail only", false, user("  ", "", "  tigist@example.com"), "T"},
        {"nothing", false, user("", "", std::nullopt), "U"},
        {"signed out", false, std::nullopt, "U"},
        {"guest", true, user("Abebe", "Kebede", "a@b.et"), "GU"},
        {"amharic", false, user(QString::fromUtf8("አበበ"), QString::fromUtf8("በቀለ"), std::nullopt),
            QString::fromUtf8("አበ")},
    };
    // The rule takes a pointer, and null is how a signed-out session is expressed.
    for (const Case &c : cases)
        EXPECT_EQ(SharedAppBar::resolveInitials(c.guest, c.user ? &*c.user : nullptr), c.initials) << c.name;
}

// A trailing slash is dropped except from the root itself, and an empty path counts as the root.
// Main shell roots match as whole paths, so "/properties/" is one while "/properties/site-1" below
// it is not.
TEST(SharedAppBarRules, PathsAndMainShellRoots)
{
    EXPECT_EQ(SharedAppBar::normalizePath(""), "/");
    EXPECT_EQ(SharedAppBar::normalizePath("/"), "/");
    EXPECT_EQ(SharedAppBar::normalizePath("/properties/"), "/properties");
    EXPECT_TRUE(SharedAppBar::isMainShellRoot(QString("/properties/")));
    EXPECT_TRUE(SharedAppBar::isMainShellRoot(QString("/owners")));
    EXPECT_FALSE(SharedAppBar::isMainShellRoot(QString("/properties/site-1")));
    EXPECT_FALSE(SharedAppBar::isMainShellRoot(QString("/tabview")));
    EXPECT_FALSE(SharedAppBar::isMainShellRoot(std::nullopt));
}

// A wide bar takes no height inside a frame and 56 without one. A narrow bar is 56 with a drawer
// button or with back ruled out. With back left unset and no drawer button it gets 64, the same as
// with back shown.
TEST(SharedAppBarRules, PreferredHeight)
{
    struct Case {
        bool wide;
        int frames;
        bool drawer;
        std::optional<bool> back;
        int height;
    };
    const Case cases[] = {
        {true, 1, false, std::nullopt, 0},
        {true, 0, false, std::nullopt, 56},
        {false, 1, true, std::nullopt, 56},
        {false, 0, false, std::nullopt, 64},
        {false, 0, false, false, 56},
        {false, 0, false, true, 64},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SharedAppBar::preferredHeightFor(c.wide, c.frames, c.drawer, c.back), c.height)
            << c.wide << c.frames << c.drawer;
}

TEST(SharedAppBarRules, CentredTitleRoom)
{
    // The wider side plus 6 is kept free on both sides, so that the title stays centred: 360 - 2 *
    // (100 + 6) = 148. In the next case 100 - 2 * 86 is negative and the result stops at 0.
    EXPECT_EQ(core::CenteredToolbar::titleMaxWidth(360, 100, 60), 360 - 2 * 106);
    EXPECT_EQ(core::CenteredToolbar::titleMaxWidth(100, 80, 20), 0);
}

class SharedAppBarTest : public ::testing::Test {
protected:
    // KitTheme is one instance for the whole process, so TearDown has to undo this setting or
    // later tests would run without motion.
    void SetUp() override
    {
        core::KitTheme::instance().setReducedMotion(true);
        session.updateUser(user("Abebe", "Kebede", "a@b.et"));
    }
    void TearDown() override
    {
        core::KitTheme::instance().setReducedMotion(false);
        // Runs what is still queued while session and router exist; they are destroyed right after
        // this.
        drainEvents();
    }
    // Puts the bar at the top of the host and lets the layout settle before returning it. The host
    // owns the bar, and it must not have a layout yet, so call this once for a host.
    SharedAppBar *page(QWidget &host, int width, SharedAppBar::Options options)
    {
        host.resize(width, 700);
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *bar = new SharedAppBar(options, &session, &router, &host);
        layout->addWidget(bar);
        layout->addStretch();
        host.show();
        drainEvents();
        return bar;
    }
    core::UserSession session;
    FakeFrameRouter router {"/home"};
};

TEST_F(SharedAppBarTest, NarrowRootWithDrawerButtonOpensTheScaffoldsDrawer)
{
    auto *drawer = new QPushButton("drawer");
    drawer->setFixedWidth(280);
    QWidget host;
    host.resize(390, 700);
    // Built without a parent because the scaffold below takes the bar in.
    auto *bar = new SharedAppBar(
        {.title = "Reminders", .showDrawerButton = true, .showProfile = true}, &session, &router, nullptr);
    // The scaffold lives on the stack with host as its parent, so it must be declared after host:
    // it is then destroyed first and leaves the host's children before the host deletes them.
    core::ScrollChromeScaffold scaffold({.appBar = bar, .body = new QLabel("list"), .drawer = drawer}, &host);
    scaffold.resize(390, 700);
    host.show();
    drainEvents();
    EXPECT_EQ(bar->form(), SharedAppBar::Form::toolbar);
    EXPECT_EQ(bar->sizeHint().height(), 56);
    EXPECT_FALSE(bar->resolvedBackVisible());
    ASSERT_NE(bar->leadingControl(), nullptr);
    EXPECT_EQ(bar->leadingControl()->accessibleName(), "Open navigation menu");
    // The cast is unchecked and holds as long as the leading control is a button.
    QTest::mouseClick(static_cast<QAbstractButton *>(bar->leadingControl()), Qt::LeftButton);
    EXPECT_TRUE(scaffold.isDrawerOpen());
    ASSERT_NE(bar->avatar(), nullptr);
    EXPECT_EQ(bar->avatar()->initials(), "AK");
    EXPECT_NE(bar->appearanceActions(), nullptr);
    EXPECT_TRUE(bar->appearanceActions()->isVisible());
}

// The pushed path makes canPop() true, which brings up Back and the 64 height. Popping empties the
// stack, so the router answers with its base path again.
TEST_F(SharedAppBarTest, NarrowPushedPageShowsBackAndPops)
{
    router.push("/tenant-details");
    QWidget host;
    auto *bar = page(host, 390, {.title = "Tenant"});
    EXPECT_TRUE(bar->resolvedBackVisible());
    EXPECT_EQ(bar->sizeHint().height(), 64);
    EXPECT_EQ(bar->preferredHeight(), 64);
    ASSERT_NE(bar->leadingControl(), nullptr);
    EXPECT_EQ(bar->leadingControl()->accessibleName(), "Back");
    QTest::mouseClick(static_cast<QAbstractButton *>(bar->leadingControl()), Qt::LeftButton);
    EXPECT_EQ(router.currentPath(), "/home");
}

// At 340 the avatar appears just when the brand title is on; at 360 it appears without the title
// too.
TEST_F(SharedAppBarTest, BrandedAvatarByWidth)
{
    struct Case {
        int width;
        bool brandTitle;
        bool avatar;
    };
    for (const Case &c : {Case {340, true, true}, Case {340, false, false}, Case {360, false, true}}) {
        // Each case needs a new host, as page() installs a layout on it.
        QWidget host;
        auto *bar = page(host, c.width,
            {.title = "Dashboard", .branded = true, .showBrandTitle = c.brandTitle, .showProfile = true});
        // showsAvatar() is the decision and avatar() the widget built from it; the two must agree.
        EXPECT_EQ(bar->showsAvatar(), c.avatar) << c.width << c.brandTitle;
        EXPECT_EQ(bar->avatar() != nullptr, c.avatar) << c.width << c.brandTitle;
    }
}

TEST_F(SharedAppBarTest, WideWithoutAFrameIsAPageHeader)
{
    router.push("/tenant-details");
    QWidget host;
    auto *action = new QPushButton("Export");
    auto *bar
        = page(host, 1000, {.title = "Tenant", .icon = 0xe7fd, .actions = {action}, .showProfile = true});
    EXPECT_EQ(bar->form(), SharedAppBar::Form::pageHeader);
    EXPECT_EQ(bar->sizeHint().height(), 56);
    EXPECT_NE(host.findChild<QWidget *>("detached-appbar-back"), nullptr);
    EXPECT_TRUE(action->isVisible());
    // Narrower than 600 the same page turns into the toolbar, its action kept.
    host.resize(500, 700);
    drainEvents();
    EXPECT_EQ(bar->form(), SharedAppBar::Form::toolbar);
    EXPECT_TRUE(action->isVisible());
}

TEST_F(SharedAppBarTest, InsideTheFrameItPublishesIntoTheTitleBar)
{
    // The window, chrome and reveal objects come before host, so they outlive the frame that holds
    // pointers to them.
    FakeWindow window;
    core::DesktopChromeController chrome;
    core::ThemeRevealController reveal;
    QWidget host;
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    router.push("/tenant-details");
    auto *action = new QPushButton("Export");
    // Has no parent at first; adding it to the layout puts it under content, and content goes into
    // the frame.
    auto *bar = new SharedAppBar({.title = "Tenant", .icon = 0xe7fd, .actions = {action}}, &session, &router);
    layout->addWidget(bar);
    layout->addStretch();
    core::DesktopAppFrame::Options options;
    options.router = &router;
    options.window = &window;
    options.chrome = &chrome;
    options.reveal = &reveal;
    auto *frame = new core::DesktopAppFrame(content, options, core::KitTheme::current(), &host);
    host.resize(1280, 720);
    frame->resize(1280, 720);
    host.show();
    QApplication::setActiveWindow(&host);
    drainEvents();
    EXPECT_EQ(bar->form(), SharedAppBar::Form::frameHeader);
    // The title bar shows the header here, so the bar leaves its whole place in the page to the
    // content.
    EXPECT_EQ(bar->sizeHint().height(), 0);
    EXPECT_EQ(bar->preferredHeight(), 0);
    ASSERT_NE(bar->publisher(), nullptr);
    // Publishing may finish later than the layout, hence a wait for the first header instead of a
    // single look.
    EXPECT_TRUE(waitUntil([&] { return frame->headerController().value() != nullptr; }));
    EXPECT_EQ(frame->headerController().value()->title, "Tenant");
    EXPECT_TRUE(frame->headerController().value()->backVisible);
    // The avatar always, the appearance button never, in the title bar.
    ASSERT_NE(bar->avatar(), nullptr);
    EXPECT_FALSE(bar->appearanceActions()->isVisible());
}

} // namespace
