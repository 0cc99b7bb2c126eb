/*
 * Checks the small controllers around the main window: the side rail's mode, chrome that hides on
 * scrolling, which tab draws its content, bottom padding, the shared header, and the branch and
 * tab tables. Most tests build a fresh object, feed it a few inputs and compare its value, and
 * signal counts show that repeats do not notify. The visibility and padding services keep state
 * for the whole process, so their tests first put them into a known state. Visibility answers
 * arrive through the event loop, which that test drains between steps.
 */
#include "core/main_shell_branch.h"
#include "core/service/desktop_chrome_controller.h"
#include "core/service/desktop_header_controller.h"
#include "core/service/navigation_padding_service.h"
#include "core/service/scroll_chrome_controller.h"
#include "core/service/ui_visibility_service.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace {

using core::RailState;

TEST(DesktopChromeController, ToggleCyclesBetweenThePinnedStates)
{
    struct Case {
        RailState from, to;
    };
    // The first toggle leaves auto_ for pinnedOpen, and from there toggling alternates between the
    // two pinned states. Automatic mode does not come back by toggling, only by setting it.
    for (const Case c : {Case {RailState::auto_, RailState::pinnedOpen},
             Case {RailState::pinnedOpen, RailState::pinnedClosed},
             Case {RailState::pinnedClosed, RailState::pinnedOpen}}) {
        core::DesktopChromeController chrome;
        chrome.setValue(c.from);
        EXPECT_EQ(chrome.toggleSidebar(), c.to);
        EXPECT_EQ(chrome.value(), c.to);
    }
}

TEST(DesktopChromeController, AutomaticModeFollowsTheRailsReportsUntilTheModeChanges)
{
    core::DesktopChromeController chrome;
    EXPECT_EQ(chrome.value(), RailState::pinnedOpen);
    EXPECT_TRUE(chrome.isExpanded());
    chrome.setValue(RailState::auto_);
    // Entering auto_ drops the expansion that pinnedOpen implied; the rail counts as collapsed
    // until it reports otherwise.
    EXPECT_FALSE(chrome.isExpanded());

    QSignalSpy changes(&chrome, &core::DesktopChromeController::changed);
    chrome.reportExpansion(true);
    EXPECT_TRUE(chrome.isExpanded());
    // The second identical report changes nothing, so the two reports give one signal.
    chrome.reportExpansion(true);
    EXPECT_EQ(changes.size(), 1);

    chrome.setValue(RailState::pinnedClosed);
    chrome.reportExpansion(true); // ignored while pinned
    EXPECT_FALSE(chrome.isExpanded());
    chrome.setValue(RailState::auto_);
    EXPECT_FALSE(chrome.isExpanded()) << "the old report is forgotten";
}

TEST(ScrollChromeController, HidesOnScrollingDownAndShowsOnScrollingUpOrAtTheTop)
{
    using Direction = core::UserScrollNotice::Direction;
    struct Case {
        const char *name;
        bool before;
        // The third value is the scroll position: idle at 300 leaves hidden chrome hidden, idle at
        // 0 brings it back.
        core::UserScrollNotice notice;
        bool after;
    };
    const Case cases[] = {
        {"down hides", true, {Qt::Vertical, Direction::reverse, 120, 0}, false},
        {"up shows", false, {Qt::Vertical, Direction::forward, 80, 0}, true},
        {"sideways changes nothing", true, {Qt::Horizontal, Direction::reverse, 40, 0}, true},
        {"at rest mid-list stays hidden", false, {Qt::Vertical, Direction::idle, 300, 0}, false},
        {"at rest at the top shows", false, {Qt::Vertical, Direction::idle, 0, 0}, true},
    };
    for (const Case &c : cases) {
        core::ScrollChromeController chrome;
        chrome.setValue(c.before);
        // The result is false also in the cases where visibility changes, so it cannot be read as
        // a sign of change; value() has to be asked for that.
        EXPECT_FALSE(chrome.handleScroll(c.notice)) << c.name;
        EXPECT_EQ(chrome.value(), c.after) << c.name;
    }
}

TEST(UiVisibilityService, TabStreamAnswersOnlyWhenItsAnswerChanges)
{
    core::UiVisibilityService &ui = core::UiVisibilityService::instance();
    // The instance is shared, so whatever an earlier test left is overwritten, and its events
    // drained, before the subscription starts counting.
    ui.setRoutePushed(false);
    ui.setTabIndex(0);
    drainEvents();

    QList<bool> answers;
    core::Subscription subscription
        = ui.shouldRenderContentForTab(2).subscribe([&](const bool &renders) { answers.append(renders); });
    ui.setTabIndex(2);
    ui.setTabIndex(2);
    drainEvents();
    ui.setRoutePushed(true);
    drainEvents();
    ui.setRoutePushed(false);
    drainEvents();
    ui.setTabIndex(1);
    drainEvents();
    ui.setTabIndex(3); // still not tab 2: no new answer
    drainEvents();
    // Tab 2 gives true and its repeat nothing, the pushed route gives false, its removal true, and
    // tab 1 false. Subscribing on tab 0 adds no answer of its own.
    EXPECT_EQ(answers, (QList<bool> {true, false, true, false}));
    // Puts the shared instance back on tab 0 for the tests that run after this one.
    ui.setTabIndex(0);
}

TEST(NavigationPaddingService, AdjustmentAddsEightToTheInsetAndCachesPerWholePixel)
{
    core::NavigationPaddingService::resetForTest();
    EXPECT_FALSE(core::NavigationPaddingService::navigationMode().has_value());
    EXPECT_DOUBLE_EQ(core::NavigationPaddingService::getSynchronousNavigationAdjustment(10.6), 18.6);
    // The mode was empty after the reset; the first adjustment fills it in as well.
    EXPECT_EQ(core::NavigationPaddingService::navigationMode(), 2);
    EXPECT_EQ(core::NavigationPaddingService::platformVersion(), 0);
    // 10.6 + 8 = 18.6 was stored under whole pixel 10. 10.2 falls on the same key and gets 18.6,
    // not 18.2. The key drops the fraction: rounding would have put 10.6 under 11.
    EXPECT_DOUBLE_EQ(core::NavigationPaddingService::getSynchronousNavigationAdjustment(10.2), 18.6)
        << "same whole inset: the cached answer";
    EXPECT_DOUBLE_EQ(core::NavigationPaddingService::getSynchronousNavigationAdjustment(0), 8);
    // NaN counts as an inset of 0. It cannot be made into a whole-pixel key, since converting NaN
    // to an integer is undefined in C++.
    EXPECT_DOUBLE_EQ(core::NavigationPaddingService::getSynchronousNavigationAdjustment(
                         std::numeric_limits<double>::quiet_NaN()),
        8);
}

TEST(PaddingConfigService, BottomPaddingByWindowWidth)
{
    core::NavigationPaddingService::resetForTest();
    struct Case {
        double width;
        double withAds;
        double expected;
    };
    // From a width of 600 up, the ad value is left out and only 0 + 8 remains. Below that it is
    // added: 120 + 8 = 128 at 500, and 110 + 8 = 118 at 599.
    for (const Case c : {Case {1300, 120, 8}, Case {600, 120, 8}, Case {500, 120, 128}, Case {599, 110, 118}})
        EXPECT_DOUBLE_EQ(core::PaddingConfigService::getBottomPadding(c.width, 0, c.withAds), c.expected)
            << c.width;
}

TEST(DesktopHeaderController, TheMostRecentlyActivePublisherIsCurrent)
{
    core::DesktopHeaderController header;
    // Publishers are told apart by address alone; the values of these ints play no part.
    int a = 0, b = 0;
    auto data = [](const char *title) {
        return std::make_shared<const core::DesktopHeaderData>(
            core::DesktopHeaderData {QString::fromUtf8(title)});
    };
    header.publish(&a, data("A"), true);
    header.publish(&b, data("B"), true);
    EXPECT_EQ(header.value()->title, QStringLiteral("B"));

    // A publisher already listed gets its data replaced without moving ahead, so A2 shows only
    // once B is removed.
    header.publish(&a, data("A2"), true); // A keeps its place; B stays current
    EXPECT_EQ(header.value()->title, QStringLiteral("B"));
    header.remove(&b);
    EXPECT_EQ(header.value()->title, QStringLiteral("A2"));

    // Publishing with false takes the entry out whatever data comes with it. A was the last one,
    // so value and owner both become null.
    header.publish(&a, data("A3"), false); // inactive withdraws
    EXPECT_EQ(header.value(), nullptr);
    EXPECT_EQ(header.currentOwner(), nullptr);
}

TEST(DesktopHeaderController, OneSharedDataObjectUnderAnotherOwnerStillNotifies)
{
    core::DesktopHeaderController header;
    int a = 0, b = 0;
    // With the same object under both owners, comparing data pointers alone would miss the change,
    // so the owner has to be compared too.
    auto shared
        = std::make_shared<const core::DesktopHeaderData>(core::DesktopHeaderData {QStringLiteral("X")});
    header.publish(&a, shared, true);
    QSignalSpy changes(&header, &core::DesktopHeaderController::changed);
    header.publish(&b, shared, true);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(header.currentOwner(), &b);
    header.publish(&b, shared, true); // nothing changed
    EXPECT_EQ(changes.size(), 1);

    header.dispose();
    header.remove(&b); // after disposal: no effect, no crash
    // Before disposal this remove would have made a current again, since a is still published; b
    // staying shows that the call was ignored.
    EXPECT_EQ(header.currentOwner(), &b);
}

TEST(DesktopReportRequest, OnlyTheFirstConsumerActs)
{
    core::DesktopReportRequest request(core::DesktopReportAction::yearlyPdf);
    EXPECT_TRUE(request.consume());
    EXPECT_FALSE(request.consume());
    EXPECT_FALSE(request.consume());
}

TEST(MainShellBranches, RootsTopLevelRoutesAndTabs)
{
    EXPECT_EQ(core::MainShellBranches::rootPath(core::MainShellBranch::owners), QStringLiteral("/owners"));
    EXPECT_EQ(core::MainShellBranches::locationForIndex(9), QStringLiteral("/home"));
    struct Case {
        const char *path;
        bool root, topLevel;
    };
    // Matching goes by whole path segments: /properties/new lies under /properties, while
    // /propertiesX only begins with the same letters. /tabview is top level without being the root
    // of a branch.
    for (const Case c : {Case {"/properties", true, true}, Case {"/properties/new", false, true},
             Case {"/propertiesX", false, false}, Case {"/tabview", false, true},
             Case {"/login", false, false}}) {
        EXPECT_EQ(core::MainShellBranches::isRoot(QString::fromUtf8(c.path)), c.root) << c.path;
        EXPECT_EQ(core::MainShellBranches::isOnTopLevelRoute(QString::fromUtf8(c.path)), c.topLevel)
            << c.path;
    }
    EXPECT_EQ(core::NavigationTabs::branchOfTab(3), 4);
    EXPECT_EQ(core::NavigationTabs::tabOfBranch(4), 3);
    // Tab and branch numbers part at branch 3, which has no tab, so the reverse lookup can be
    // empty and callers must check it.
    EXPECT_FALSE(core::NavigationTabs::tabOfBranch(3).has_value());
}

} // namespace
