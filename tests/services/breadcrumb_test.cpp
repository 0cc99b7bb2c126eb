/*
 * Checks how a breadcrumb path held in one bloc is set, cut, reset and published, and how the bar
 * of pills follows it. The first tests use the bloc alone and compare whole states; the later ones
 * show a real window, push a path through the bloc and read the pills and the scroll bar.
 * Scrolling settles in the event loop, so those tests poll with waitUntil instead of reading the
 * position at once. Taps reach the tests only through the callback given to the bar.
 */
#include "core/kit/crafted_scroll_hint.h"
#include "core/kit/kit_theme.h"
#include "core/service/breadcrumb_bloc.h"
#include "shared/navigation_breadcrumb.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// The label doubles as parentId and title, so two crumbs with different labels also differ in
// their parameters.
core::BreadcrumbItem crumb(const QString &label, const QString &route)
{
    return {
        label, route, QVariantMap {{QStringLiteral("parentId"), label}, {QStringLiteral("title"), label}}};
}

// Builds a new list on each call, so comparing against it tests equality by value. The long labels
// make the four pills wider than the 300 and 400 pixel bars below, which gives them something to
// scroll.
QList<core::BreadcrumbItem> deepPath()
{
    return {{QStringLiteral("Home"), QStringLiteral("/home"), std::nullopt},
        crumb(QStringLiteral("Bole Heights Business Park"), QStringLiteral("/buildings")),
        crumb(QStringLiteral("North Tower with a rather long name"), QStringLiteral("/floors")),
        crumb(QStringLiteral("Fourth floor east wing"), QStringLiteral("/rooms"))};
}

TEST(BreadcrumbBloc, SetsCutsAndResetsThePath)
{
    core::BreadcrumbBloc bloc;
    EXPECT_EQ(bloc.state(), core::BreadcrumbState::home());
    EXPECT_EQ(bloc.state().items[0].label, QStringLiteral("Home"));

    bloc.setBreadcrumbPath(deepPath());
    EXPECT_EQ(bloc.state().currentRoute, QStringLiteral("/rooms"));
    EXPECT_EQ(bloc.state().items.size(), 4);

    // The valid indexes are 0 to 3, so these are one below, one past the end and far past it; each
    // leaves the path as it was.
    for (const int outside : {-1, 4, 9}) {
        bloc.navigateToIndex(outside);
        EXPECT_EQ(bloc.state().items.size(), 4) << outside;
    }
    // Index 1 keeps items 0 and 1, and the route of the last kept item becomes the current one.
    bloc.navigateToIndex(1);
    EXPECT_EQ(bloc.state().items, deepPath().mid(0, 2));
    EXPECT_EQ(bloc.state().currentRoute, QStringLiteral("/buildings"));
    bloc.navigateToIndex(0);
    EXPECT_EQ(bloc.state(), core::BreadcrumbState::home());

    bloc.setBreadcrumbPath(deepPath());
    bloc.setBreadcrumbPath({});
    EXPECT_EQ(bloc.state(), core::BreadcrumbState::home());
}

TEST(BreadcrumbBloc, PassesOnOnlyChangedStatesAfterTheFirst)
{
    core::BreadcrumbBloc bloc;
    QSignalSpy changes(&bloc, &core::BreadcrumbBloc::stateChanged);
    bloc.resetToHome(); // the first published state goes out although it equals the initial one
    EXPECT_EQ(changes.count(), 1);
    bloc.resetToHome();
    // An empty path becomes the home state, which equals the one already published, so nothing
    // goes out.
    bloc.setBreadcrumbPath({});
    EXPECT_EQ(changes.count(), 1);
    bloc.setBreadcrumbPath(deepPath());
    // The second list is a new object with equal content and is held back: one signal for home
    // plus one for the path makes 2.
    bloc.setBreadcrumbPath(deepPath());
    EXPECT_EQ(changes.count(), 2);
}

TEST(NavigationBreadcrumb, ScrollsToTheLastPillAndTapsOnlyEarlierOnes)
{
    core::BreadcrumbBloc bloc;
    QList<int> taps;
    QWidget window;
    window.resize(400, 80);
    auto *bar = new NavigationBreadcrumb(
        bloc, [&](int index) { taps.append(index); }, &window);
    bar->setGeometry(0, 0, 400, 60);
    window.show();
    bloc.setBreadcrumbPath(deepPath());
    ASSERT_EQ(bar->pills().size(), 4);
    QScrollBar *scroll = bar->horizontalScrollBar();
    // The maximum must be above 0 as well, because before the layout is done value and maximum can
    // both be 0 and would already match.
    ASSERT_TRUE(waitUntil([&] { return scroll->maximum() > 0 && scroll->value() == scroll->maximum(); }));

    BreadcrumbPill *last = bar->pills().last();
    EXPECT_TRUE(last->isCurrent());
    EXPECT_FALSE(last->isEnabled());
    EXPECT_LE(last->sizeHint().width(), 260);
    EXPECT_EQ(last->toolTip(), QStringLiteral("Fourth floor east wing"));
    // The last pill stands for the current place and is disabled, so the click must not reach the
    // callback.
    QTest::mouseClick(last, Qt::LeftButton);
    EXPECT_TRUE(taps.isEmpty());

    scroll->setValue(0);
    QTest::mouseClick(bar->pills().first(), Qt::LeftButton);
    EXPECT_EQ(taps, QList<int> {0});

    // A narrower bar scrolls to its end again.
    scroll->setValue(0);
    bar->setGeometry(0, 0, 300, 60);
    EXPECT_TRUE(waitUntil([&] { return scroll->value() == scroll->maximum() && scroll->maximum() > 0; }))
        << scroll->value() << " of " << scroll->maximum();

    bloc.resetToHome();
    EXPECT_EQ(bar->pills().size(), 1);
}

TEST(NavigationBreadcrumb, InTheNavigationStripAPathCutAtTheStartShowsItCanScrollBack)
{
    core::BreadcrumbBloc bloc;
    QList<int> taps;
    QWidget window;
    window.resize(300, 80);
    auto *bar = new NavigationBreadcrumb(bloc, [&](int index) { taps.append(index); });
    core::CraftedHorizontalScrollHint *strip = NavigationBreadcrumb::inScrollHints(bar, &window);
    strip->setGeometry(0, 10, 300, strip->height());
    window.show();
    bloc.setBreadcrumbPath(deepPath());
    QScrollBar *scroll = bar->horizontalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return scroll->maximum() > 0 && scroll->value() == scroll->maximum(); }));
    // Polled apart from the scroll bar, since the strip may notice the new range later.
    ASSERT_TRUE(waitUntil([&] { return strip->canScrollBack(); }));
    EXPECT_FALSE(strip->canScrollForward());
    EXPECT_TRUE(strip->startFade()->isVisible()) << "the cut first pill has no sign of the path before it";
    EXPECT_TRUE(strip->backArrow()->isVisible());
    EXPECT_FALSE(scroll->isVisible()) << "the strip's arrows stand in for the bar's own scroll bar";

    // A picture of the window is stored only when the environment names a folder; otherwise this
    // step does nothing.
    if (const QString gallery = qEnvironmentVariable("TAVENOR_GALLERY_DIR"); !gallery.isEmpty()) {
        QDir().mkpath(gallery);
        window.grab().save(gallery + QStringLiteral("/breadcrumb_bar.png"));
    }

    // The arrow scrolls back until the first pill shows whole.
    for (int step = 0; step < 6 && scroll->value() > 0; ++step) {
        QTest::mouseClick(strip->backArrow(), Qt::LeftButton);
        // Waits for the running scroll to reach its target, so the next click starts from a
        // settled position. The limit of six clicks makes a stuck arrow fail at the check below
        // instead of looping forever.
        waitUntil([&] { return scroll->value() == strip->scrollTarget(); });
    }
    EXPECT_EQ(scroll->value(), 0);
    EXPECT_TRUE(waitUntil([&] { return !strip->canScrollBack(); }));
    QTest::mouseClick(bar->pills().first(), Qt::LeftButton);
    EXPECT_EQ(taps, QList<int> {0});
}

TEST(NavigationBreadcrumb, VisibilityStaysWithItsOwner)
{
    core::BreadcrumbBloc bloc;
    QWidget window;
    window.resize(400, 80);
    auto *bar = new NavigationBreadcrumb(
        bloc, [](int) {}, &window);
    window.show();
    bar->hide();
    bloc.setBreadcrumbPath(deepPath());
    EXPECT_FALSE(bar->isVisible()) << "a path change re-showed a bar its owner hid";
    bar->show();
    bloc.resetToHome();
    EXPECT_TRUE(bar->isVisible());

    // A bar without a parent never pops up as a window of its own.
    NavigationBreadcrumb loose(bloc, [](int) {});
    // The state is already home, so this call changes nothing; the deep path after it is the
    // change that reaches the parentless bar.
    bloc.setBreadcrumbPath({});
    bloc.setBreadcrumbPath(deepPath());
    EXPECT_FALSE(loose.isVisible());
    EXPECT_FALSE(loose.isWindow() && loose.isVisible());
}

} // namespace
