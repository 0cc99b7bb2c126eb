/*
 * Tests the home shell's navigation view in a shown host window, with the router, the metrics
 * fetch and the add action replaced by recorders, and the floating add button on its own. The
 * shell tests build a ShellFixture, then click, send keys or change the fake router, and read back
 * the recorded moves, pushes, fetches and adds. A path or branch set directly on the fake reaches
 * the view when it next asks, or when onLocationChanged() is called. Overlay, breadcrumb and wheel
 * changes need drainEvents() or a wait before their result is read.
 */
#include "core/kit/app_rail_button.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/kit_theme.h"
#include "core/main_shell_branch.h"
#include "core/service/breadcrumb_bloc.h"
#include "core/service/desktop_chrome_controller.h"
#include "core/service/scroll_chrome_controller.h"
#include "core/service/ui_visibility_service.h"
#include "features/home/presentation/pages/bottom_nav_view.h"
#include "features/home/presentation/widgets/home_side_rail.h"
#include "features/properties/presentation/widgets/actions/floating_add_property_button.h"
#include "features/properties/presentation/widgets/catalogue/catalogue_selection_coordinator.h"
#include "shared/navigation_service.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QStackedWidget>
#include <QTest>
#include <QWheelEvent>

namespace {

using home::BottomNavView;

// The router's side of the shell: a branch and a path.
struct FakeShellRouter {
    int branch = 0;
    QString path = QStringLiteral("/home");
    QStringList pushed;
    QList<std::pair<int, bool>> moves;
    // The callbacks capture this, so the router has to stay at its address for as long as the
    // handle is used.
    BottomNavView::ShellHandle handle()
    {
        BottomNavView::ShellHandle h;
        h.currentBranch = [this] { return branch; };
        h.goBranch = [this](int to, bool initial) {
            moves.append({to, initial});
            branch = to;
            path = core::MainShellBranches::locationForIndex(to);
        };
        h.path = [this] { return path; };
        h.push = [this](const QString &location) { pushed.append(location); };
        return h;
    }
};

// A trail item at /rooms whose id serves as both its label and its parentId, while type says what
// kind of level it is.
core::BreadcrumbItem level(const char *type, const char *id)
{
    return {QString::fromUtf8(id), QStringLiteral("/rooms"),
        QVariantMap {{QStringLiteral("parentId"), QString::fromUtf8(id)},
            {QStringLiteral("propertyType"), QString::fromUtf8(type)}}};
}

// Width decides the layout: the tests see the rail at 1280 and the phone bar at 400. Reduced
// motion is on unless motion is passed as true.
struct ShellFixture {
    explicit ShellFixture(int width, int branch = 0, QString path = QStringLiteral("/home"),
        bool canAdd = true, bool motion = false, QWidget *banner = nullptr)
    {
        router.branch = branch;
        router.path = std::move(path);
        BottomNavView::Options o;
        o.shell = router.handle();
        // The add text keeps a {label} place for the view to fill in; other keys come back with a
        // capital, so "reminders" becomes "Reminders".
        o.text = [](const QString &key) {
            if (key == QLatin1String("addProperty"))
                return QStringLiteral("Add {label}");
            return key.left(1).toUpper() + key.mid(1);
        };
        o.fetchDashboardMetrics = [this](bool loading) { fetches.append(loading); };
        o.breadcrumbs = &breadcrumbs;
        // Left empty when canAdd is false, which leaves the shell without its add button.
        if (canAdd)
            o.openAddProperty = [this](const std::optional<QString> &parent, core::PropertyType level) {
                adds.append({parent, level});
            };
        o.reducedMotion = !motion;
        o.overlayVisibility = &overlay;
        o.chrome = &chrome;
        o.scrollChrome = &scroll;
        o.navigation = &navigation;
        o.banner = banner;
        auto *branches = new QStackedWidget;
        for (int i = 0; i < core::MainShellBranches::count; ++i)
            branches->addWidget(new QWidget);
        host.resize(width, 720);
        host.move(700, 100);
        QCursor::setPos(0, 0);
        view = new BottomNavView(branches, o, core::KitTheme::current(), &host);
        view->resize(width, 720);
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
        drainEvents();
    }
    QAbstractButton *phoneSlot(const char *key) const
    {
        return view->findChild<QAbstractButton *>(QStringLiteral("phone-nav-") + QString::fromUtf8(key));
    }

    FakeShellRouter router;
    core::BreadcrumbBloc breadcrumbs;
    core::Broadcast<bool> overlay;
    core::DesktopChromeController chrome;
    core::ScrollChromeController scroll;
    NavigationService navigation;
    QList<bool> fetches;
    QList<std::pair<std::optional<QString>, core::PropertyType>> adds;
    // Declared after the objects the options point to, so the host, and the view it owns, are
    // destroyed before them.
    QWidget host;
    BottomNavView *view;
};

TEST(BottomNavView, RailItemsLeadToTheirBranchesAndLeasingIsPushed)
{
    ShellFixture f(1280);
    EXPECT_TRUE(f.view->rail()->isVisible());
    struct Case {
        int railIndex;
        int branch;
    };
    // Rail positions and branch numbers differ: item 4 leads to branch 3 and item 8 to branch 4.
    // Item 2 is missing here, since it pushes a page instead of switching the branch.
    for (const Case c : {Case {4, 3}, Case {8, 4}, Case {5, 5}, Case {1, 1}}) {
        QTest::mouseClick(f.view->rail()->itemButton(c.railIndex), Qt::LeftButton);
        EXPECT_EQ(f.router.moves.last(), std::make_pair(c.branch, true)) << c.railIndex;
        EXPECT_EQ(f.view->railSelectedIndex(), c.railIndex);
    }
    QTest::mouseClick(f.view->rail()->itemButton(2), Qt::LeftButton);
    EXPECT_EQ(f.router.pushed, QStringList {QStringLiteral("/tabview")});
    // The fake does not open what is pushed, so the path is set by hand and the view told; a
    // second click on the item then pushes nothing.
    f.router.path = QStringLiteral("/tabview");
    f.view->onLocationChanged();
    EXPECT_EQ(f.view->railSelectedIndex(), 2);
    QTest::mouseClick(f.view->rail()->itemButton(2), Qt::LeftButton);
    EXPECT_EQ(f.router.pushed.size(), 1) << "already open";
    QTest::mouseClick(
        f.view->findChild<QAbstractButton *>(QStringLiteral("rail_support_help")), Qt::LeftButton);
    EXPECT_EQ(f.router.pushed.last(), QStringLiteral("/help-support"));
}

TEST(BottomNavView, PhoneBarSlotsWithAndWithoutTheAddPlace)
{
    {
        // On the catalogue the bar has a gap at place 2 for the add button, so the reminders slot
        // sits at place 3; elsewhere it moves down to 2.
        ShellFixture f(400, 1, QStringLiteral("/properties"));
        EXPECT_FALSE(f.view->rail()->isVisible());
        EXPECT_TRUE(f.view->addActionShown());
        EXPECT_TRUE(f.view->phoneAddButton()->isVisible());
        f.router.branch = 2;
        f.router.path = QStringLiteral("/reminders");
        EXPECT_EQ(f.view->phoneSelectedSlot(), 2) << "off the catalogue: four slots";
        f.router.branch = 1;
        f.router.path = QStringLiteral("/properties");
        QTest::mouseClick(f.phoneSlot("reminders"), Qt::LeftButton);
        EXPECT_EQ(f.router.moves.last(), std::make_pair(2, true));
    }
    {
        ShellFixture f(400, 1, QStringLiteral("/properties"));
        f.view->onPhoneSlotSelected(2); // the empty middle place
        EXPECT_TRUE(f.router.moves.isEmpty());
        // Place 4 is slot 3 once the gap is left out, and slot 3 is branch 4, because branch 3 has
        // no slot in the bar.
        f.view->onPhoneSlotSelected(4);
        EXPECT_EQ(f.router.moves.last(), std::make_pair(4, true))
            << "above the gap the slots count one lower";
    }
}

TEST(BottomNavView, PhoneBarInTheTenantsBranchKeepsTheLastPhoneBranch)
{
    ShellFixture f(400);
    QTest::mouseClick(f.phoneSlot("reminders"), Qt::LeftButton);
    // Branch 3 has no slot, so the bar keeps marking the branch left for it, reminders at slot 2.
    f.view->goToBranch(3, true);
    EXPECT_EQ(f.view->phoneSelectedSlot(), 2);
    EXPECT_TRUE(f.phoneSlot("reminders")->accessibleDescription().contains(QStringLiteral("selected")));
}

TEST(BottomNavView, RegistersItselfForBranchNavigationWhileItLives)
{
    auto f = std::make_unique<ShellFixture>(1280);
    // Tabs are numbered without branch 3, so tab 3 is branch 4, and currentTabIndex() turns branch
    // 4 back into 3.
    EXPECT_TRUE(f->navigation.switchToTab(3));
    EXPECT_EQ(f->router.moves.last(), std::make_pair(4, false));
    EXPECT_EQ(f->navigation.currentTabIndex(), 3);
    // Passing through branch 7 first gives leaveTenantManagement() a branch to return to from 3.
    f->view->goToBranch(7, true);
    f->view->goToBranch(3, true);
    f->navigation.leaveTenantManagement(f->view);
    EXPECT_EQ(f->router.moves.last(), std::make_pair(7, false)) << "back to owners";
    NavigationService &navigation = f->navigation;
    // Deleting a child takes it out of its parent, so the host does not delete the view a second
    // time, and the fixture with its navigation service stays alive for the last check.
    delete f->view;
    EXPECT_FALSE(navigation.hasShell());
}

// The keyboard's way between the tabs, where a phone swipes: Ctrl+Page Down and Ctrl+Page Up, which
// stop at the first and the last tab and do nothing in a branch without a tab.
TEST(BottomNavView, CtrlPageDownAndUpMoveBetweenTheTabs)
{
    ShellFixture f(1280);
    struct Case {
        int from;
        Qt::Key key;
        std::optional<int> to;
    };
    // Branch 2 goes on to 4, skipping 3, which is no tab; an empty target means that no move may
    // be recorded.
    for (const Case c : {Case {0, Qt::Key_PageDown, 1}, Case {1, Qt::Key_PageDown, 2},
             Case {2, Qt::Key_PageDown, 4}, Case {4, Qt::Key_PageDown, std::nullopt},
             Case {4, Qt::Key_PageUp, 2}, Case {1, Qt::Key_PageUp, 0}, Case {0, Qt::Key_PageUp, std::nullopt},
             Case {3, Qt::Key_PageDown, std::nullopt}}) {
        f.router.branch = c.from;
        f.router.path = core::MainShellBranches::locationForIndex(c.from);
        f.router.moves.clear();
        QTest::keyClick(f.view->rail(), c.key, Qt::ControlModifier);
        if (c.to) {
            ASSERT_EQ(f.router.moves.size(), 1) << c.from;
            EXPECT_EQ(f.router.moves.last(), std::make_pair(*c.to, false)) << c.from;
        } else {
            EXPECT_TRUE(f.router.moves.isEmpty()) << c.from;
        }
    }
}

TEST(BottomNavView, AModalOrACoveringPageHidesTheChromeAndTheAddAction)
{
    ShellFixture f(400, 1, QStringLiteral("/properties"));
    EXPECT_TRUE(f.view->chromeVisible());
    f.overlay.send(true);
    drainEvents();
    EXPECT_TRUE(f.view->isCovered());
    EXPECT_FALSE(f.view->chromeVisible());
    EXPECT_FALSE(f.view->phoneAddButton()->isVisible());
    f.overlay.send(false);
    drainEvents();
    EXPECT_TRUE(f.view->phoneAddButton()->isVisible());

    f.fetches.clear();
    f.view->onShellCovered(true);
    drainEvents();
    EXPECT_TRUE(core::UiVisibilityService::instance().routePushed());
    EXPECT_FALSE(f.view->addActionShown());
    // The service is one instance shared between tests, so the flag raised above has to be lowered
    // again before the test ends.
    f.view->onShellCovered(false);
    drainEvents();
    EXPECT_FALSE(core::UiVisibilityService::instance().routePushed());
    EXPECT_EQ(f.fetches, QList<bool> {true}) << "uncovering refreshes the counts with the loading indicator";
}

TEST(BottomNavView, PagesBelowABranchRootMarkARoutePushed)
{
    ShellFixture f(1280, 3, QStringLiteral("/tenants"));
    // The root of branch 3 is /tenants, so /tenants/new counts as a page pushed on top of it;
    // returning to the root clears the shared flag again.
    f.router.path = QStringLiteral("/tenants/new");
    f.view->onLocationChanged();
    EXPECT_TRUE(core::UiVisibilityService::instance().routePushed());
    f.router.path = QStringLiteral("/tenants");
    f.view->onLocationChanged();
    EXPECT_FALSE(core::UiVisibilityService::instance().routePushed());
}

TEST(BottomNavView, ComingBackToTheDashboardRefreshesItsCountsQuietly)
{
    ShellFixture f(1280, 1, QStringLiteral("/properties"));
    f.fetches.clear();
    f.view->goToBranch(0, true);
    EXPECT_EQ(f.fetches, QList<bool> {false});
    // Leaving for branch 2 adds no fetch; the return to 0 does, which takes the list from one
    // false to two.
    f.router.branch = 2;
    f.view->onLocationChanged();
    f.router.branch = 0; // the router switched by itself (the history, a link)
    f.view->onLocationChanged();
    EXPECT_EQ(f.fetches, (QList<bool> {false, false}));
}

TEST(BottomNavView, DesktopAddButtonNamesTheLevelBelowTheTrail)
{
    ShellFixture f(1280, 1, QStringLiteral("/properties"));
    struct Case {
        QList<core::BreadcrumbItem> trail;
        bool shown;
        QString words;
    };
    const core::BreadcrumbItem home {QStringLiteral("Home"), QStringLiteral("/home"), std::nullopt};
    // The button offers the level below the last item: site gives Building, floor gives Room, and
    // below a room there is nothing to add, so the button hides. With Home alone it says Property
    // and asks for the type site.
    const Case cases[] = {
        {{home}, true, QStringLiteral("Add Property")},
        {{home, level("site", "s")}, true, QStringLiteral("Add Building")},
        {{home, level("floor", "f")}, true, QStringLiteral("Add Room")},
        {{home, level("room", "r")}, false, {}},
    };
    for (const Case &c : cases) {
        f.breadcrumbs.setBreadcrumbPath(c.trail);
        drainEvents();
        auto *button = qobject_cast<QAbstractButton *>(f.view->desktopAddButton());
        EXPECT_EQ(button->isVisible(), c.shown) << c.words.toStdString();
        if (c.shown) {
            EXPECT_EQ(button->accessibleName(), c.words);
        }
    }
    // The trail ends at floor f, so the new room gets f as its parent; with Home alone, further
    // down, there is no parent.
    f.breadcrumbs.setBreadcrumbPath({home, level("floor", "f")});
    drainEvents();
    QTest::mouseClick(qobject_cast<QAbstractButton *>(f.view->desktopAddButton()), Qt::LeftButton);
    ASSERT_EQ(f.adds.size(), 1);
    EXPECT_EQ(f.adds[0].first, QStringLiteral("f"));
    EXPECT_EQ(f.adds[0].second, core::PropertyType::room);
    f.breadcrumbs.setBreadcrumbPath({home});
    drainEvents();
    QTest::mouseClick(qobject_cast<QAbstractButton *>(f.view->desktopAddButton()), Qt::LeftButton);
    EXPECT_EQ(f.adds.last().first, std::nullopt);
    EXPECT_EQ(f.adds.last().second, core::PropertyType::site);
}

// While a catalogue level selects cards the add button fades out and takes no click; it comes back
// once the selection ends.
TEST(BottomNavView, TheAddButtonsGiveWayWhileTheCatalogueSelects)
{
    ShellFixture f(1280, 1, QStringLiteral("/properties"));
    auto *button = qobject_cast<QAbstractButton *>(f.view->desktopAddButton());
    ASSERT_TRUE(button->isVisible());
    core::BulkSelectionController level;
    level.start();
    // The coordinator is told after each change of the controller, here and after cancel(). It is
    // shared, so ending the selection also keeps it from lasting into other tests.
    catalogue::catalogueSelectionCoordinator().update(&level);
    EXPECT_TRUE(button->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(waitUntil([&] { return !button->isVisible(); }, std::chrono::seconds(2)));
    // The trail changing meanwhile does not bring it back.
    f.breadcrumbs.setBreadcrumbPath({{QStringLiteral("Home"), QStringLiteral("/home"), std::nullopt}});
    drainEvents();
    EXPECT_FALSE(button->isVisible());
    level.cancel();
    catalogue::catalogueSelectionCoordinator().update(&level);
    ASSERT_TRUE(waitUntil([&] { return button->isVisible(); }, std::chrono::seconds(2)));
    EXPECT_FALSE(button->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(f.adds.size(), 1);
}

// The catalogue's add button draws on the action colours of the theme: its own container
// colours, or the monochrome accent's button colours; its label is bold and names its tooltip.
TEST(FloatingAddPropertyButton, ColoursFollowTheAccentAndTheLabelIsBold)
{
    Theme plain = core::KitTheme::current();
    plain.accent.monochromeColor.reset();
    plain.fabBackground = 0xFF112233;
    plain.fabForeground = 0xFFDDEEFF;
    Theme mono = plain;
    mono.accent.monochromeColor = 0xFF000000;
    Theme bare = plain;
    bare.fabBackground.reset();
    bare.fabForeground.reset();
    using Button = catalogue::FloatingAddPropertyButton;
    // Container colours that are set win over the accent; without them and without an accent, the
    // scheme's primary container pair is used.
    EXPECT_EQ(Button::backgroundOf(mono), 0xFF112233u);
    EXPECT_EQ(Button::foregroundOf(mono), 0xFFDDEEFFu);
    EXPECT_EQ(Button::backgroundOf(bare), bare.scheme.primaryContainer);
    EXPECT_EQ(Button::foregroundOf(bare), bare.scheme.onPrimaryContainer);

    Button button(&plain);
    int pressed = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++pressed; });
    button.setLabel(QStringLiteral("Add Room"), QStringLiteral("Add room"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Add Room"));
    EXPECT_EQ(button.toolTip(), QStringLiteral("Add room"));
    // setLabel() has to resize the button itself: it has no parent and no layout here, and it is
    // not shown yet.
    EXPECT_EQ(button.size(), button.sizeHint());
    EXPECT_GT(button.width(),
        QFontMetrics(plain.text.labelLarge.withWeight(700).font())
            .horizontalAdvance(QStringLiteral("Add Room")));
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
}

TEST(BottomNavView, WithoutAnAddSheetThereIsNoAddButton)
{
    ShellFixture f(1280, 1, QStringLiteral("/properties"), false);
    EXPECT_FALSE(f.view->addActionShown());
    EXPECT_FALSE(f.view->desktopAddButton()->isVisible());
}

} // namespace

namespace {

TEST(BottomNavView, ScrollingDownInABranchHidesThePhoneChromeAndUpBringsItBack)
{
    ShellFixture f(400);
    QWidget *page = f.view->findChild<QStackedWidget *>()->widget(0);
    quint64 time = 1000;
    // Sends an angle delta with no pixel delta, as a plain mouse wheel does; negative dy scrolls
    // down. Each event is stamped 16 later than the last, so the first carries 1016 and the next
    // 1032.
    auto wheel = [&](int dy) {
        QWheelEvent event(QPointF(10, 10), page->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, dy),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        event.setTimestamp(time += 16);
        QApplication::sendEvent(page, &event);
        drainEvents();
    };
    // Looked up anew on each call, so it gives the room sheets must leave at that moment: 72 with
    // the bar shown, 0 with it hidden.
    auto clearance = [&] { return core::CraftedBottomSheetShellScope::maybeOf(page)->bottomClearance(); };
    EXPECT_EQ(clearance(), 72) << "sheets keep the phone bar's room free";
    wheel(-120);
    EXPECT_FALSE(f.scroll.value());
    EXPECT_FALSE(f.view->chromeVisible());
    EXPECT_EQ(clearance(), 0);
    wheel(120);
    EXPECT_TRUE(f.scroll.value());
    EXPECT_EQ(clearance(), 72);

    // Below a branch root the page keeps the chrome as it is.
    f.router.path = QStringLiteral("/home/details");
    // The view is not told of the new path; it reads it when the wheel event arrives. The chrome
    // was visible before this step, so it has to stay so.
    wheel(-120);
    EXPECT_TRUE(f.scroll.value());
}

} // namespace

namespace {

TEST(BottomNavView, ThePhoneAddButtonGrowsInAndTakesNoInputWhileItLeaves)
{
    // The last argument turns motion on, so appearing and leaving take time and are waited for
    // instead of checked after one drain.
    ShellFixture f(400, 1, QStringLiteral("/properties"), true, true);
    QWidget *add = f.view->phoneAddButton();
    ASSERT_TRUE(waitUntil([&] { return add->isVisible(); }));
    f.overlay.send(true);
    drainEvents();
    EXPECT_TRUE(add->testAttribute(Qt::WA_TransparentForMouseEvents)) << "no input while it leaves";
    ASSERT_TRUE(waitUntil([&] { return !add->isVisible(); }));
    f.overlay.send(false);
    // Visible alone would not do, since a button still leaving is visible too but takes no input.
    EXPECT_TRUE(waitUntil([&] {
        return add->isVisible() && !add->testAttribute(Qt::WA_TransparentForMouseEvents);
    })) << "back with the chrome";
}

} // namespace

namespace {

// The banner strip under the workspace of a wide window, and on a phone-wide one at the bottom of
// the window with the navigation bar resting above it; 50 high in both.
TEST(BottomNavView, TheBannerStripSitsUnderTheWorkspaceOrBelowThePhoneBar)
{
    for (const int width : {1280, 400}) {
        SCOPED_TRACE(width);
        auto *strip = new QWidget;
        strip->setObjectName(QStringLiteral("strip"));
        ShellFixture f(width, 0, QStringLiteral("/home"), true, false, strip);
        QWidget *banner = f.view->banner();
        ASSERT_NE(banner, nullptr);
        ASSERT_TRUE(banner->isVisible());
        EXPECT_EQ(banner->height(), 50);
        const QRect place(banner->mapTo(f.view, QPoint(0, 0)), banner->size());
        if (width == 400) {
            // QRect::bottom() is the last row inside, top + height - 1: in a view 720 high the
            // strip covers 670 to 719.
            EXPECT_EQ(place.bottom(), f.view->height() - 1) << "at the window's bottom";
            EXPECT_EQ(place.width(), f.view->width());
            const QWidget *bar = f.view->phoneBar();
            ASSERT_TRUE(bar->isVisible());
            // The bar's last row plus 1 is its lower edge; 8 more reaches 670, so that row is 661.
            EXPECT_EQ(bar->geometry().bottom() + 1 + 8, place.top()) << "the bar rests 8 above the strip";
            QWidget *page = f.view->findChild<QStackedWidget *>()->widget(0);
            EXPECT_EQ(core::CraftedBottomSheetShellScope::maybeOf(page)->bottomClearance(), 72)
                << "the pages, which end above the strip, keep the bar's room free";
            // A point near the corner outside the mask means the corner is cut round; the lower
            // left one is inside, so it stays square.
            EXPECT_FALSE(banner->mask().contains(QPoint(1, 1))) << "its top corners are round";
            EXPECT_TRUE(banner->mask().contains(QPoint(1, place.height() - 1)));
        } else {
            const QWidget *workspace = f.view->findChild<QWidget *>(QStringLiteral("desktop-workspace"));
            ASSERT_NE(workspace, nullptr);
            EXPECT_GT(place.top(), workspace->mapTo(f.view, QPoint(0, workspace->height())).y());
            // 720 - 1 - 8 puts the last row at 711.
            EXPECT_EQ(place.bottom(), f.view->height() - 1 - 8) << "8 of inset below";
            EXPECT_FALSE(banner->mask().contains(QPoint(1, place.height() - 1))) << "all corners round";
        }
    }
}

} // namespace
