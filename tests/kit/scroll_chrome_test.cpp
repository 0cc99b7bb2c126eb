/*
 * Drives the scaffold that slides an app bar away as its content scrolls, along with its drawer,
 * the back-to-top button and a panel that floats beside an anchor. Whether the bar shows is one
 * flag in the ScrollChromeController singleton: scrolling writes it, the scaffold follows it
 * unless told not to, and opening the drawer or tabbing back into the bar sets it to true. That
 * flag and the reduced-motion setting outlive a test, so the fixture resets the flag, and tests
 * that turn motion on turn it off again. Heights are read at once under reduced motion and awaited
 * otherwise.
 */
#include "core/kit/floating_controls.h"
#include "core/kit/kit_text.h"
#include "core/kit/scroll_chrome_scaffold.h"
#include "core/service/scroll_chrome_controller.h"
#include "kit_window_test.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

class ScrollChromeTest : public KitWindowTest {
protected:
    ScrollChromeTest() : KitWindowTest({400, 600}) { }
    void SetUp() override
    {
        KitWindowTest::SetUp();
        // The controller is shared by the whole process, so a test that ended with the bar hidden
        // would make the next one start at height 0. Setting the flag here and again in TearDown
        // protects the tests on both sides, including those of other fixtures.
        core::ScrollChromeController::instance().setValue(true);
    }
    void TearDown() override
    {
        core::ScrollChromeController::instance().setValue(true);
        KitWindowTest::TearDown();
    }
    // The widget has no parent yet, so each call must hand it to a scaffold. Its 56 pixels are the
    // height the tests expect of a visible bar.
    QWidget *bar() const
    {
        auto *b = new QLabel("Reminders");
        b->setFixedHeight(56);
        return b;
    }
    // The number of rows decides whether there is anything to scroll: a hundred or more overflow
    // the 600-pixel window, two or three do not.
    QListWidget *list(int rows) const
    {
        auto *l = new QListWidget;
        for (int i = 0; i < rows; ++i)
            l->addItem(QString("Tenant %1").arg(i));
        return l;
    }
};

TEST_F(ScrollChromeTest, ScrollingDownHidesTheBarAndUpBringsItBack)
{
    auto *content = list(200);
    core::ScrollChromeScaffold scaffold({.appBar = bar(), .body = content}, window.get());
    scaffold.resize(400, 600);
    scaffold.show();
    drainEvents();
    EXPECT_EQ(scaffold.chrome()->height(), 56);
    content->setFocus();
    QTest::keyClick(content->viewport(), Qt::Key_PageDown);
    // triggerAction also emits actionTriggered, as a user's page step does, whereas setValue would
    // emit only valueChanged.
    content->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_FALSE(core::ScrollChromeController::instance().value());
    EXPECT_EQ(scaffold.chrome()->height(), 0);
    // One single step up is enough to bring the bar back, although the list is still far from its
    // top.
    content->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_TRUE(core::ScrollChromeController::instance().value());
    EXPECT_EQ(scaffold.chrome()->height(), 56);
}

TEST_F(ScrollChromeTest, AShortListNeverHidesTheBar)
{
    auto *content = list(2);
    core::ScrollChromeScaffold scaffold({.appBar = bar(), .body = content}, window.get());
    scaffold.resize(400, 600);
    scaffold.show();
    drainEvents();
    // Two rows fit in the height, so the scroll bar has an empty range, the page step moves
    // nothing and the flag stays true.
    content->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_TRUE(core::ScrollChromeController::instance().value());
}

TEST_F(ScrollChromeTest, APageThatKeepsItsBarAndSwitchingTheFlagWhileHidden)
{
    core::ScrollChromeScaffold scaffold(
        {.appBar = bar(), .body = list(3), .hideChromeOnScroll = false}, window.get());
    scaffold.resize(400, 600);
    scaffold.show();
    // With hideChromeOnScroll off the flag is ignored but not overwritten: the bar stays at 56
    // while the flag is false. That false value takes effect as soon as the option is turned on
    // below.
    core::ScrollChromeController::instance().setValue(false);
    EXPECT_EQ(scaffold.chrome()->height(), 56);
    // Motion must be on before the option changes. Otherwise the bar would jump straight to 0 and
    // the progress check would fail.
    core::KitTheme::instance().setReducedMotion(false);
    scaffold.setHideChromeOnScroll(true);
    EXPECT_FALSE(scaffold.chrome()->chromeVisible());
    // It slides away over 300 ms rather than at once.
    EXPECT_GT(scaffold.chrome()->progress(), 0.0);
    EXPECT_TRUE(waitUntil([&] { return scaffold.chrome()->height() == 0; }, std::chrono::milliseconds(1500)));
    core::KitTheme::instance().setReducedMotion(true);
}

TEST_F(ScrollChromeTest, OpeningTheDrawerShowsTheBar)
{
    auto *drawer = new QPushButton("Leasing");
    drawer->setFixedWidth(280);
    core::ScrollChromeScaffold scaffold({.appBar = bar(), .body = list(100), .drawer = drawer}, window.get());
    scaffold.resize(400, 600);
    scaffold.show();
    QSignalSpy spy(&scaffold, &core::ScrollChromeScaffold::drawerChanged);
    // Starting with the bar hidden means that the true read below can only come from openDrawer.
    core::ScrollChromeController::instance().setValue(false);
    scaffold.openDrawer();
    EXPECT_TRUE(core::ScrollChromeController::instance().value());
    EXPECT_TRUE(scaffold.isDrawerOpen());
    EXPECT_TRUE(drawer->isVisible());
    EXPECT_EQ(core::ScrollChromeScaffold::of(drawer), &scaffold);
    // Escape is sent to the widget that the scaffold put the drawer in, not to the drawer itself.
    QTest::keyClick(drawer->parentWidget(), Qt::Key_Escape);
    EXPECT_FALSE(scaffold.isDrawerOpen());
    // One signal for each change: true on opening, false on closing.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_TRUE(spy[0][0].toBool());
    EXPECT_FALSE(spy[1][0].toBool());
}

TEST_F(ScrollChromeTest, ContentIsCentredAndLimited)
{
    window->resize(1600, 600);
    auto *content = list(3);
    core::ScrollChromeScaffold scaffold({.body = content, .maxContentWidth = 1400}, window.get());
    scaffold.resize(1600, 600);
    scaffold.show();
    EXPECT_EQ(content->width(), 1400);
    // The 200 pixels left over are shared equally between the sides: (1600 - 1400) / 2 = 100.
    EXPECT_EQ(content->x(), 100);
}

TEST_F(ScrollChromeTest, ScrollToTopAnimatesBackAndDoesNothingAtTheTop)
{
    auto *content = list(300);
    content->resize(300, 400);
    content->setParent(window.get());
    content->show();
    core::ScrollToTopButton button(content, window.get());
    button.show();
    EXPECT_EQ(button.accessibleName(), "Scroll to top");
    EXPECT_EQ(button.fill(), core::KitTheme::current().scheme.primary);
    // The list is still at value 0, so the click must not start an animation.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_FALSE(button.isScrolling());
    content->verticalScrollBar()->setValue(150);
    // With reduced motion the jump would be instant, and isScrolling would already be false when
    // it is read after the key press.
    core::KitTheme::instance().setReducedMotion(false);
    button.setFocus();
    QTest::keyClick(&button, Qt::Key_Space);
    EXPECT_TRUE(button.isScrolling());
    EXPECT_TRUE(waitUntil(
        [&] { return content->verticalScrollBar()->value() == 0; }, std::chrono::milliseconds(2000)));
    core::KitTheme::instance().setReducedMotion(true);
}

// The list's own back-to-top button: past 100 px it shows over the list's bottom corner (the end
// edge, or the start edge when asked), follows the list's size, and goes when idle or back at the top.
TEST_F(ScrollChromeTest, AListsBackToTopButtonShowsPastItsOffsetAndGoesWhenIdle)
{
    // Both corners go through the same steps. The list is deleted at the end of each pass, so the
    // second starts with a new list and a new button.
    for (const bool atStart : {false, true}) {
        auto *content = list(300);
        // Scroll bar values are pixels in this mode. With scrolling per item, the 100 and 101
        // below would count rows.
        content->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        content->setParent(window.get());
        content->setGeometry(0, 40, 400, 500);
        content->show();
        core::ScrollToTopButton *button
            = core::addScrollToTop(content, window.get(), {.idleMs = 150, .atStartEdge = atStart});
        QScrollBar *bar = content->verticalScrollBar();
        EXPECT_FALSE(button->isVisible());
        bar->setValue(100);
        EXPECT_FALSE(button->isVisible()) << "not before it is 100 px down";
        bar->setValue(101);
        ASSERT_TRUE(button->isVisible());
        const QSize size = core::ScrollToTopButton::size;
        // The geometry is in window coordinates. The list covers x 0 to 400 and y 40 to 540, so
        // the button ends 16 above 540 and stands 16 in from the chosen side.
        EXPECT_EQ(button->geometry(),
            QRect(atStart ? 16 : 400 - 16 - size.width(), 540 - 16 - size.height(), size.width(),
                size.height()));
        content->setGeometry(0, 40, 300, 400);
        // QRect::bottom and QRect::right are one less than the real edge, hence the + 1. The list
        // now ends at y 40 + 400 = 440 and x 300, so the button's edges are expected at 424 and,
        // on the end side, 284.
        EXPECT_EQ(button->geometry().bottom() + 1, 440 - 16) << "follows the list";
        EXPECT_EQ(button->geometry().right() + 1, atStart ? 16 + size.width() : 300 - 16);
        // Kept while the pointer rests on it, hidden once it leaves and the scrolling has stopped.
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);
        QCoreApplication::sendEvent(button, &enter);
        // 450 ms is three times the idle time of 150, long enough for the button to have gone if
        // the pointer did not hold it.
        QTest::qWait(450);
        EXPECT_TRUE(button->isVisible()) << "hovered";
        QCoreApplication::sendEvent(button, &leave);
        EXPECT_TRUE(waitUntil([&] { return !button->isVisible(); }, std::chrono::milliseconds(3000)));
        bar->setValue(400);
        EXPECT_TRUE(button->isVisible()) << "back with the next scroll";
        // Reaching the top hides the button at once, without the idle time.
        bar->setValue(0);
        EXPECT_FALSE(button->isVisible());
        delete content;
    }
    // Content that must stay clear of the button needs its height plus twice the 16-pixel margin.
    EXPECT_EQ(core::scrollToTopClearance(), core::ScrollToTopButton::size.height() + 32);
}

TEST_F(ScrollChromeTest, ABackToTopButtonTheKeyboardIsOnStaysAndHandsTheFocusToItsList)
{
    auto *content = list(300);
    content->setParent(window.get());
    content->setGeometry(0, 40, 400, 500);
    content->show();
    core::ScrollToTopButton *button = core::addScrollToTop(content, window.get(), {.idleMs = 20});
    content->verticalScrollBar()->setValue(content->verticalScrollBar()->maximum());
    ASSERT_TRUE(button->isVisible());
    button->setFocus(Qt::TabFocusReason);
    // The condition never holds, so this only lets 200 ms pass, ten times the idle time, while the
    // button has the focus.
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(button->isVisible()) << "gone from under the keyboard";
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(waitUntil([&] { return !button->isVisible(); }, std::chrono::milliseconds(3000)));
    EXPECT_EQ(content->verticalScrollBar()->value(), 0);
    // Left to itself, Qt moves the focus from a hidden widget to the next one in the tab order.
    // The list is the expected target, so the arrow keys go on scrolling it.
    EXPECT_EQ(QApplication::focusWidget(), content);
    delete content;
}

TEST_F(ScrollChromeTest, AnchoredPanelPlacement)
{
    using core::AnchoredFloatingActions;
    // The position depends only on the arguments: the anchor's corners if there are any, the
    // layer, the panel size and the progress. Without an anchor, 800 - 100 - 16 = 684 and 600 -
    // 200 - 16 = 384.
    const QSize layer(800, 600), child(100, 200);
    // No anchor: 16 from the bottom-right corner.
    EXPECT_EQ(AnchoredFloatingActions::place(std::nullopt, layer, child, 0), QPoint(684, 384));
    // The pair holds the top and bottom corners of the anchor's right edge. The panel's right edge
    // stays on x 700, which gives 600. Progress 0 leaves it 8 above the anchor, at y 92, and
    // progress 1 lowers it until the bottoms meet, at y 148.
    const auto corners = std::make_pair(QPointF(700, 300), QPointF(700, 348));
    EXPECT_EQ(AnchoredFloatingActions::place(corners, layer, child, 0), QPoint(600, 300 - 8 - 200));
    EXPECT_EQ(AnchoredFloatingActions::place(corners, layer, child, 1), QPoint(600, 348 - 200));
    // Never outside the layer.
    EXPECT_EQ(
        AnchoredFloatingActions::place(std::make_pair(QPointF(50, 20), QPointF(50, 60)), layer, child, 0),
        QPoint(0, 0));
    // The panel is larger than this layer, so 50 - 100 - 16 and 50 - 200 - 16 are both negative
    // and are held at 0.
    EXPECT_EQ(AnchoredFloatingActions::place(std::nullopt, QSize(50, 50), child, 0), QPoint(0, 0));

    auto *anchor = new QPushButton("Add property", window.get());
    anchor->setGeometry(200, 300, 120, 40);
    anchor->show();
    auto *panel = new QLabel("actions");
    panel->setFixedSize(80, 100);
    auto *floating = new AnchoredFloatingActions(anchor, panel, window.get());
    floating->setProgress(1);
    EXPECT_EQ(floating->geometry(), QRect(320 - 80, 340 - 100, 80, 100));
    // Hiding the anchor has the same effect as having none. The position is read with no wait, so
    // the panel must react to the hide itself and move to 304, 484.
    anchor->hide();
    EXPECT_EQ(floating->pos(), QPoint(400 - 80 - 16, 600 - 100 - 16));
}

QWidget *scrollGallery(int width)
{
    auto *w = new QWidget;
    w->resize(width, 420);
    auto *appBar = new QLabel(core::kitText("defaultUserName"));
    appBar->setFixedHeight(56);
    appBar->setIndent(16);
    auto *content = new QListWidget;
    for (int i = 0; i < 30; ++i)
        content->addItem(core::kitText("keepTenants") + QString(" %1").arg(i));
    // The button gets the list it scrolls but no parent; placing it is left to the scaffold.
    auto *fab = new core::ScrollToTopButton(content);
    auto *scaffold
        = new core::ScrollChromeScaffold({.appBar = appBar, .body = content, .floatingActionButton = fab}, w);
    scaffold->setGeometry(w->rect());
    return w;
}

TEST_F(ScrollChromeTest, Gallery)
{
    window.reset();
    Gallery::capture("scroll-chrome-wide", [] { return scrollGallery(720); });
    Gallery::capture("scroll-chrome-narrow", [] { return scrollGallery(360); });
}

TEST_F(ScrollChromeTest, TheDrawerKeepsTheKeyboardAndGivesItBackToItsOpener)
{
    auto *drawer = new QWidget;
    drawer->setFixedWidth(280);
    auto *rows = new QVBoxLayout(drawer);
    auto *leasing = new QPushButton("Leasing");
    auto *tenants = new QPushButton("Tenants");
    rows->addWidget(leasing);
    rows->addWidget(tenants);
    auto *appBar = new QWidget;
    appBar->setFixedHeight(56);
    auto *menu = new QPushButton("Open navigation menu");
    (new QHBoxLayout(appBar))->addWidget(menu);
    // The page behind has a button of its own, so that focus leaking out of the drawer would have
    // somewhere to land.
    auto *content = new QWidget;
    (new QVBoxLayout(content))->addWidget(new QPushButton("Add tenant"));
    core::ScrollChromeScaffold scaffold({.appBar = appBar, .body = content, .drawer = drawer}, window.get());
    scaffold.resize(400, 600);
    scaffold.show();
    drainEvents();
    // The menu button must have the focus before the drawer opens, because that is the widget the
    // focus has to return to on closing.
    menu->setFocus(Qt::TabFocusReason);
    QObject::connect(menu, &QPushButton::clicked, &scaffold, &core::ScrollChromeScaffold::openDrawer);
    QTest::keyClick(menu, Qt::Key_Space);
    ASSERT_TRUE(scaffold.isDrawerOpen());
    // Five Tabs over two buttons go round more than once, so the focus has to wrap inside the
    // drawer.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_TRUE(drawer->isAncestorOf(QApplication::focusWidget()))
            << "Tab " << i << " left the drawer for "
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                            : "none");
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(scaffold.isDrawerOpen());
    EXPECT_EQ(QApplication::focusWidget(), menu);
}

TEST_F(ScrollChromeTest, TheKeyboardBringsBackABarSlidAwayAndReachesItsControls)
{
    auto *appBar = new QWidget;
    appBar->setFixedHeight(56);
    auto *menu = new QPushButton("Open navigation menu");
    (new QHBoxLayout(appBar))->addWidget(menu);
    auto *content = list(200);
    core::ScrollChromeScaffold scaffold({.appBar = appBar, .body = content}, window.get());
    scaffold.resize(400, 600);
    scaffold.show();
    drainEvents();
    content->setFocus(Qt::TabFocusReason);
    content->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    ASSERT_EQ(scaffold.chrome()->height(), 0);
    // Motion is on for this key press alone. Without it the bar would reach full height at once in
    // any case; with it, a progress of 1.0 straight after the key shows that the bar skips its
    // slide when the keyboard needs it.
    core::KitTheme::instance().setReducedMotion(false);
    // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier.
    QTest::keyClick(content, Qt::Key_Backtab, Qt::ShiftModifier);
    core::KitTheme::instance().setReducedMotion(true);
    EXPECT_EQ(scaffold.chrome()->progress(), 1.0);
    EXPECT_TRUE(core::ScrollChromeController::instance().value());
    EXPECT_EQ(QApplication::focusWidget(), menu);
}

} // namespace
