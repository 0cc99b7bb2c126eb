/*
 * Exercises modals opened through showCraftedModalBottomSheet in a real 1000 × 700 window: which
 * form they take, how they close, what they report, and where the keyboard goes before, during and
 * after. The fixture records the values published by the overlay visibility controller, so tests
 * can compare the whole history of the flag with the callbacks, signals and awaited results of a
 * modal. Widths from 600 up give the dialog form and smaller ones the sheet, which is why many
 * tests loop over 1000 and 400. Tests that do not study the exit animation switch reduced motion
 * on, close with pop() and then call settle(), which also carries out deferred deletions. The last
 * test captures both forms for the gallery.
 */
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_dropdown_popup.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/crafted_modal_parts.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/overlay_visibility.h"
#include "gallery.h"
#include "support/event_loop.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Owns the host window and the log of visibility changes. The log starts empty and no initial
// value is delivered on subscribing, so tests can compare it with exact lists such as {true,
// false}.
class CraftedModalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Gallery::reset();
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        window->show();
        visibility = core::overlayVisibilityController().subscribe([this](bool v) { published.append(v); });
    }
    void TearDown() override
    {
        // The theme is a shared instance, so a test that turned reduced motion on would otherwise
        // pass it to the next one; the tests of the exit animation rely on motion being on without
        // setting it.
        core::KitTheme::instance().setReducedMotion(false);
        // The window goes here and not in the fixture's destructor: published is declared last and
        // so destroyed first, while a modal dying with its window still publishes a value that is
        // appended to it.
        window.reset();
        settle();
    }
    // Brings pending work to an end, deletions included. Ordinary event processing outside a
    // running loop can leave objects given to deleteLater() alive, so their deletion is requested
    // explicitly; without it the QPointer checks after closing would find the modal still there.
    static void settle()
    {
        drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A column of labels of about `rows` × 20 pixels.
    static QWidget *tallContent(int rows)
    {
        // Created without a parent: the caller must hand it to something that takes it over, as
        // the modal does with its content.
        auto *w = new QWidget;
        auto *l = new QVBoxLayout(w);
        for (int i = 0; i < rows; ++i)
            l->addWidget(new QLabel(QString("Row %1").arg(i)));
        return w;
    }

    std::unique_ptr<QWidget> window;
    core::Subscription visibility;
    // Values in the order they were published since the test began, or since the last clear().
    QList<bool> published;
};

// Pins the boundary between the two forms: 600 is already a dialog and 599 still a sheet. In both,
// the body's child owns its scrollbar.
TEST_F(CraftedModalTest, OpensAsDialogFrom600Wide)
{
    core::KitTheme::instance().setReducedMotion(true);
    struct Case {
        int width;
        bool dialog;
    };
    for (const Case c : {Case {600, true}, Case {599, false}, Case {1280, true}, Case {400, false}}) {
        window->resize(c.width, 700);
        QPointer<core::CraftedModal> m = core::showCraftedModalBottomSheet(window.get(), new QLabel("body"));
        EXPECT_EQ(m->opensAsDialog(), c.dialog) << c.width;
        EXPECT_NE(m->body(), nullptr);
        EXPECT_TRUE(core::CraftedModalScrollBody::ownsScrollbar(m->body()->child()));
        m->pop();
        // With reduced motion the close is complete after this, so the next width starts from a
        // window with no modal in it.
        settle();
        EXPECT_TRUE(m.isNull());
    }
}

// Runs with motion on, for four ways of closing at two widths, eight modals in one window. It
// checks the order of events: the flag goes up on opening, stays up through the exit, and comes
// down once, with onDismissed called once.
TEST_F(CraftedModalTest, EveryWayOfClosingPublishesOnePairAfterTheExit)
{
    enum class Way { closeButton, barrier, content, escape };
    for (Way way : {Way::closeButton, Way::barrier, Way::content, Way::escape}) {
        for (int width : {1000, 400}) {
            // The log belongs to the fixture and would otherwise still hold the pair from the
            // previous round.
            published.clear();
            window->resize(width, 700);
            int dismissed = 0;
            auto *button = new QPushButton("Save");
            core::CraftedModalOptions o;
            o.title = QString("search");
            o.onDismissed = [&] { ++dismissed; };
            QPointer<core::CraftedModal> m = core::showCraftedModalBottomSheet(window.get(), button, o);
            // The button has to exist before the modal that contains it, so the handler is
            // connected afterwards. It captures a QPointer, which does not keep the modal alive.
            QObject::connect(button, &QPushButton::clicked, [m] { m->pop(QVariant(42)); });
            // Two levels of optional keep two questions apart: the outer one tells whether
            // finished was emitted, the inner one whether the modal was closed with a value. A
            // dismissal by Escape gives a set outer and an empty inner value.
            std::optional<std::optional<QVariant>> result;
            QObject::connect(m, &core::CraftedModal::finished, [&](const auto &r) { result = r; });
            drainEvents();
            ASSERT_EQ(published, QList<bool> {true});
            QWidget *surface = m->surface();
            switch (way) {
            case Way::closeButton:
                QTest::mouseClick(
                    surface->findChild<core::CraftedModalCloseButton *>("close"), Qt::LeftButton);
                break;
            case Way::barrier:
                // A point by the corner instead of the default centre: x = 2 lies left of a sheet,
                // whose edge is 8 from the side of a narrow window.
                QTest::mouseClick(m->barrier(), Qt::LeftButton, {}, QPoint(2, 2));
                break;
            case Way::content:
                QTest::mouseClick(button, Qt::LeftButton);
                break;
            case Way::escape:
                // The key goes to the button in the content, not to the modal, so Escape has to
                // work from a control inside it.
                QTest::keyClick(button, Qt::Key_Escape);
                break;
            }
            // The exit animation is still running: the flag stays up.
            drainEvents();
            EXPECT_EQ(published, QList<bool> {true});
            EXPECT_EQ(dismissed, 0);
            // Waits for the signal instead of a fixed time, so the test does not depend on the
            // length of the exit animation.
            ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
            drainEvents();
            EXPECT_EQ(published, (QList<bool> {true, false}));
            EXPECT_EQ(dismissed, 1);
            // pop(QVariant(42)) is the one way here that carries a value; the other three finish
            // with an empty result.
            EXPECT_EQ(result->has_value(), way == Way::content);
            if (way == Way::content) {
                EXPECT_EQ(**result, QVariant(42));
            }
            settle();
            EXPECT_TRUE(m.isNull());
        }
    }
}

// isDismissible = false blocks the barrier and Escape but leaves the close button working, so the
// user still has a way out.
TEST_F(CraftedModalTest, NotDismissibleIgnoresBarrierAndEscape)
{
    core::KitTheme::instance().setReducedMotion(true);
    core::CraftedModalOptions o;
    o.isDismissible = false;
    auto *edit = new QLineEdit;
    QPointer<core::CraftedModal> m = core::showCraftedModalBottomSheet(window.get(), edit, o);
    QTest::mouseClick(m->barrier(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::keyClick(edit, Qt::Key_Escape);
    settle();
    // With reduced motion a close would have run to its end in settle() and cleared the pointer,
    // so a live modal that is not closing shows that neither input was taken.
    ASSERT_FALSE(m.isNull());
    EXPECT_FALSE(m->isClosing());
    // The close button still closes it.
    QTest::mouseClick(m->surface()->findChild<core::CraftedModalCloseButton *>("close"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(m.isNull());
}

// Two modals open at once publish one pair each, not a single pair for both. A listener that wants
// to know whether something is still open must therefore count: after true, true, false one modal
// remains.
TEST_F(CraftedModalTest, NestedModalsPublishBalancedPairs)
{
    core::KitTheme::instance().setReducedMotion(true);
    core::CraftedModal *outer = core::showCraftedModalBottomSheet(window.get(), new QLabel("outer"));
    // The context is the first modal's surface, so the second one is opened from inside it.
    core::CraftedModal *inner = core::showCraftedModalBottomSheet(outer->surface(), new QLabel("inner"));
    inner->pop();
    outer->pop();
    settle();
    EXPECT_EQ(published, (QList<bool> {true, true, false, false}));
}

// The window is destroyed with motion on and no pop(), so there is no exit to wait for. The flag
// must still come down, or listeners would go on believing an overlay is open. The context is the
// window itself, and here onDismissed is still called once.
TEST_F(CraftedModalTest, AWindowClosedUnderTheModalStillWithdrawsTheFlag)
{
    int dismissed = 0;
    core::CraftedModalOptions o;
    o.onDismissed = [&] { ++dismissed; };
    QPointer<core::CraftedModal> m = core::showCraftedModalBottomSheet(window.get(), new QLabel("x"), o);
    window.reset();
    settle();
    EXPECT_EQ(published, (QList<bool> {true, false}));
    EXPECT_EQ(dismissed, 1);
    EXPECT_TRUE(m.isNull());
}

// The page that opened the modal goes with the window before the modal does: its callback and the
// result it awaits are not called on it any more; the overlay flag is still withdrawn.
TEST_F(CraftedModalTest, AnOpenerGoneWithItsWindowHearsNothing)
{
    core::KitTheme::instance().setReducedMotion(true);
    // The page is added to the window before the modal is opened. Qt deletes children in the order
    // they were added, so the page is gone by the time the modal's turn comes.
    auto *page = new QWidget(window.get());
    page->show();
    int dismissed = 0, finished = 0;
    core::CraftedModalOptions o;
    o.onDismissed = [&] { ++dismissed; };
    QPointer<core::CraftedModal> m = core::showCraftedModalBottomSheet(page, new QLabel("x"), o);
    // Connected without a context object, so the page's deletion cannot cut this connection. A
    // count of zero therefore means the signal was not emitted, not that it went unheard.
    QObject::connect(m, &core::CraftedModal::finished, [&] { ++finished; });
    window.reset();
    settle();
    EXPECT_EQ(published, (QList<bool> {true, false}));
    EXPECT_EQ(dismissed, 0);
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(m.isNull());
}

// The usual order for a caller: ask for the result first, then have the modal closed while
// waiting.
TEST_F(CraftedModalTest, ResultCanBeAwaited)
{
    core::KitTheme::instance().setReducedMotion(true);
    core::CraftedModal *m = core::showCraftedModalBottomSheet(window.get(), new QLabel("x"));
    // A zero timer fires once events are processed, so pop() runs after result() has been called
    // below. With m as its context, the timer is dropped if the modal goes first.
    QTimer::singleShot(0, m, [m] { m->pop(QVariant(QStringLiteral("picked"))); });
    const std::optional<QVariant> r = runTask(m->result());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->toString(), "picked");
}

// Deferred deletions handled right after the modal closed (as a search of the window does) leave
// the result on its way to whoever awaits it.
TEST_F(CraftedModalTest, TheResultArrivesWhenDeletionsAreHandledFirst)
{
    core::KitTheme::instance().setReducedMotion(true);
    core::CraftedModal *m = core::showCraftedModalBottomSheet(window.get(), new QLabel("x"));
    std::optional<QVariant> heard;
    // The lambda is called on the spot, so awaiting holds the running task and not the callable.
    // It takes its data as parameters and captures nothing, because a temporary lambda's captures
    // would be gone once the coroutine resumes. The task starts at once and is suspended at
    // co_await before pop() below.
    auto awaiting = [](core::CraftedModal *modal, std::optional<QVariant> &into) -> QCoro::Task<> {
        auto closing = modal->result();
        into = co_await std::move(closing);
    }(m, heard);
    m->pop(QVariant(QStringLiteral("picked")));
    // Handles deferred deletions ahead of the other queued events, which stay in the queue. If the
    // result depended on the modal outliving this line, the wait below would time out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // heard is filled because pop() carried a value; a modal dismissed without one would assign an
    // empty optional and the wait could not tell that from silence.
    ASSERT_TRUE(waitUntil([&] { return heard.has_value(); })) << "the result never came";
    EXPECT_EQ(heard->toString(), "picked");
}

// Asks for the result after the modal has closed, and twice: the value must be kept for late
// callers and not used up by the first.
TEST_F(CraftedModalTest, AFinishedModalGivesItsResultToEveryCaller)
{
    core::KitTheme::instance().setReducedMotion(true);
    core::CraftedModal *m = core::showCraftedModalBottomSheet(window.get(), new QLabel("x"));
    m->pop(QVariant(QStringLiteral("picked")));
    // Both tasks are taken before either is run. Running the first processes events, which may
    // delete the closed modal, so calling m->result() after that would use a dangling pointer.
    QCoro::Task<std::optional<QVariant>> first = m->result();
    QCoro::Task<std::optional<QVariant>> second = m->result();
    const std::optional<QVariant> a = runTask(std::move(first));
    const std::optional<QVariant> b = runTask(std::move(second));
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(a->toString(), "picked");
    EXPECT_EQ(b->toString(), "picked");
}

// Checks the sheet's header in its shortest and its fullest form, and where the sheet floats in a
// window 400 wide.
TEST_F(CraftedModalTest, SheetHeaderWithAndWithoutTitle)
{
    core::KitTheme::instance().setReducedMotion(true);
    window->resize(400, 800);
    core::CraftedModalOptions o;
    // A title of nothing but spaces counts as no title: no label is created for it.
    o.title = QString("   ");
    core::CraftedModal *blank = core::showCraftedModalBottomSheet(window.get(), new QLabel("x"), o);
    ASSERT_NE(blank->sheet(), nullptr);
    EXPECT_EQ(blank->sheet()->titleLabel(), nullptr);
    // Only the trailing group, at the end of the row.
    EXPECT_GT(blank->sheet()->closeButton()->x(), 300);
    EXPECT_EQ(blank->sheet()->dragHandle()->accessibleName(), "Bottom sheet drag handle");
    blank->pop();

    o.title = QString("search"); // a key: shown translated
    o.subtitle = QString("Two lines at most");
    o.titleIcon = core::ModalTitleIcon {core::KitIcon::info};
    core::CraftedModal *titled = core::showCraftedModalBottomSheet(window.get(), new QLabel("x"), o);
    ASSERT_NE(titled->sheet()->titleLabel(), nullptr);
    EXPECT_EQ(titled->sheet()->titleLabel()->text(), "Search");
    EXPECT_EQ(titled->sheet()->subtitleLabel()->text(), "Two lines at most");
    // Floating: 8 from the sides and from the bottom of a narrow window.
    const QRect r = titled->sheet()->geometry();
    EXPECT_EQ(r.left(), 8);
    // 400 less 8 on the left and 8 on the right is 384.
    EXPECT_EQ(r.width(), 384);
    // QRect::bottom() is the last row inside the rectangle, hence the − 1: in a window 800 high, a
    // gap of 8 means bottom() is 791.
    EXPECT_EQ(window->height() - r.bottom() - 1, 8);
    titled->pop();
    settle();
}

// The space kept free at the bottom can come from a scope installed on the page or from the
// modal's options. The shell's 72 wins over the caller's 40, and a negative request with no scope
// around ends at 0.
TEST_F(CraftedModalTest, ClearanceComesFromTheShellScopeAndTheCaller)
{
    core::KitTheme::instance().setReducedMotion(true);
    window->resize(400, 800);
    auto *page = new QWidget(window.get());
    page->resize(400, 800);
    page->show();
    // The scope is installed on the page, so a modal sees it when opened with the page as its
    // context, and not when opened with the window, as further down.
    core::CraftedBottomSheetShellScope::install(page, {72, std::nullopt, nullptr, true});
    core::CraftedModalOptions o;
    o.appShellBottomClearance = 40;
    core::CraftedModal *m = core::showCraftedModalBottomSheet(page, new QLabel("x"), o);
    EXPECT_DOUBLE_EQ(m->clearance(), 72);
    // The sheet stands above the shell's bar; the content sees its own scope without mobile chrome.
    EXPECT_EQ(window->height() - m->sheet()->geometry().bottom() - 1, 72 + 8);
    // Looked up from a widget inside the modal. It must find a scope that repeats the clearance of
    // 72 but reports no mobile chrome, unlike the page's.
    const core::CraftedBottomSheetShellScope *inner
        = core::CraftedBottomSheetShellScope::maybeOf(m->body()->child());
    ASSERT_NE(inner, nullptr);
    EXPECT_DOUBLE_EQ(inner->bottomClearance(), 72);
    EXPECT_FALSE(inner->mobileChrome());
    m->pop();
    // The window has no scope of its own, so the caller's −10 is the only value at hand and is
    // raised to 0.
    o.appShellBottomClearance = -10;
    core::CraftedModal *none = core::showCraftedModalBottomSheet(window.get(), new QLabel("x"), o);
    EXPECT_DOUBLE_EQ(none->clearance(), 0);
    none->pop();
    settle();
}

// Starts from one set of values and changes a single field at a time, then checks that install()
// on a host updates the scope already there and signals only real changes.
TEST_F(CraftedModalTest, ShellScopeNotifiesOnlyOnChange)
{
    using Values = core::CraftedBottomSheetShellScope::Values;
    // Declared before host, so it is destroyed after it: the scope installed on host keeps working
    // with this address.
    QVariantAnimation animation;
    EXPECT_FALSE(core::CraftedBottomSheetShellScope::shouldNotify(Values {10}, Values {10}));
    EXPECT_TRUE(core::CraftedBottomSheetShellScope::shouldNotify(Values {10}, Values {12}));
    // NaN differs from itself, so two NaN clearances count as a change. An equality shortcut for
    // "same values" would alter this.
    EXPECT_TRUE(core::CraftedBottomSheetShellScope::shouldNotify(Values {qQNaN()}, Values {qQNaN()}));
    EXPECT_TRUE(core::CraftedBottomSheetShellScope::shouldNotify(Values {10}, Values {10, 4.0}));
    EXPECT_TRUE(core::CraftedBottomSheetShellScope::shouldNotify(Values {10}, Values {10, {}, &animation}));
    EXPECT_TRUE(
        core::CraftedBottomSheetShellScope::shouldNotify(Values {10}, Values {10, {}, nullptr, true}));

    // Halfway through the shell's transition from 20 to 60.
    QWidget host;
    animation.setStartValue(0.0);
    animation.setEndValue(1.0);
    animation.setDuration(1000);
    // Sets the position without starting the animation. With a linear run from 0.0 to 1.0 in 1000
    // ms, 500 ms gives exactly 0.5 and the test does not depend on the clock.
    animation.setCurrentTime(500);
    auto *scope = core::CraftedBottomSheetShellScope::install(&host, {60, 20.0, &animation, true});
    // 20 + (60 − 20) × 0.5 = 40.
    EXPECT_DOUBLE_EQ(scope->bottomClearance(), 40);
    int changes = 0;
    QObject::connect(scope, &core::CraftedBottomSheetShellScope::changed, [&] { ++changes; });
    // The same values again: no signal. The pointer from the first install() stays in use for the
    // checks below, so the scope is updated in place and not replaced.
    core::CraftedBottomSheetShellScope::install(&host, {60, 20.0, &animation, true});
    EXPECT_EQ(changes, 0);
    // Without an animation the clearance is simply the new value, 80.
    core::CraftedBottomSheetShellScope::install(&host, {80});
    EXPECT_EQ(changes, 1);
    EXPECT_DOUBLE_EQ(scope->bottomClearance(), 80);
}

// Content taller than the window must not push the dialog out of it: the height is capped and the
// body scrolls.
TEST_F(CraftedModalTest, DialogFormLimitsItsHeightAndScrollsTheContent)
{
    core::KitTheme::instance().setReducedMotion(true);
    window->resize(1000, 500);
    // Sixty rows of about 20 pixels come to some 1200, far beyond a window 500 high.
    core::CraftedModal *m = core::showCraftedModalBottomSheet(window.get(), tallContent(60));
    ASSERT_TRUE(m->opensAsDialog());
    drainEvents();
    // 500 × 0.96 = 480, but at most 500 − 48.
    EXPECT_LE(m->dialog()->height(), 452);
    // The lower bound catches a dialog that meets the cap by collapsing around its scrolling
    // content.
    EXPECT_GT(m->dialog()->height(), 200);
    QScrollBar *bar = m->body()->attachedScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_TRUE(m->body()->scrollbar()->isVisible());
    m->pop();
    settle();
}

// With wrapContentWithScroll off the body adds no scrolling of its own. It starts with no bar
// attached and takes up the list's bar once that list scrolls.
TEST_F(CraftedModalTest, ContentWithItsOwnListLendsItTheScrollbar)
{
    core::KitTheme::instance().setReducedMotion(true);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    auto *list = new QListWidget;
    for (int i = 0; i < 200; ++i)
        list->addItem(QString("Tenant %1").arg(i));
    layout->addWidget(list);
    // 200 entries in a list of at least 300 pixels leave something to scroll, so that the value
    // set below is within range.
    list->setMinimumHeight(300);
    core::CraftedModalOptions o;
    o.wrapContentWithScroll = false;
    core::CraftedModal *m = core::showCraftedModalBottomSheet(window.get(), content, o);
    EXPECT_EQ(m->body()->attachedScrollBar(), nullptr);
    // The movement is what makes the body notice the list; before it, attachedScrollBar() is null.
    list->verticalScrollBar()->setValue(10);
    drainEvents();
    EXPECT_EQ(m->body()->attachedScrollBar(), list->verticalScrollBar());
    // The list draws no bar of its own: the body's is the only one.
    EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    m->pop();
    settle();
}

// A list inside another scrolling view moves on its own, and the modal's bar must not jump to it.
TEST_F(CraftedModalTest, ScrollbarIgnoresAListNestedInsideAnother)
{
    core::KitTheme::instance().setReducedMotion(true);
    auto *outerList = new QScrollArea;
    auto *page = new QWidget;
    auto *pl = new QVBoxLayout(page);
    auto *nested = new QListWidget;
    for (int i = 0; i < 50; ++i)
        nested->addItem(QString("Unit %1").arg(i));
    pl->addWidget(nested);
    outerList->setWidget(page);
    core::CraftedModalOptions o;
    o.wrapContentWithScroll = false;
    core::CraftedModal *m = core::showCraftedModalBottomSheet(window.get(), outerList, o);
    nested->verticalScrollBar()->setValue(5);
    drainEvents();
    EXPECT_NE(m->body()->attachedScrollBar(), nested->verticalScrollBar());
    m->pop();
    settle();
}

// Focus set from code on a field of the window behind the modal is pulled back in. The test asks
// for some control inside the surface, not a particular one.
TEST_F(CraftedModalTest, FocusStaysInsideTheModal)
{
    core::KitTheme::instance().setReducedMotion(true);
    auto *outside = new QLineEdit(window.get());
    outside->show();
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    auto *first = new QLineEdit;
    first->setObjectName("first");
    l->addWidget(first);
    l->addWidget(new QLineEdit);
    core::CraftedModal *m = core::showCraftedModalBottomSheet(window.get(), content);
    // Qt reports a focus widget only for the active window, so without this focusWidget() could be
    // null whatever the modal does.
    QApplication::setActiveWindow(window.get());
    outside->setFocus();
    drainEvents();
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_TRUE(m->surface()->isAncestorOf(focused));
    m->pop();
    settle();
}

// A focused control cleared or deleted as the content is drawn anew leaves the keyboard in the
// modal, where Escape still closes it.
TEST_F(CraftedModalTest, AFocusTakenAwayComesBackToTheModal)
{
    core::KitTheme::instance().setReducedMotion(true);
    for (const bool deleted : {false, true}) {
        auto *content = new QWidget;
        auto *l = new QVBoxLayout(content);
        auto *first = new QLineEdit;
        l->addWidget(first);
        auto *action = new QPushButton("Calculate");
        l->addWidget(action);
        core::CraftedModal *m = core::showCraftedModalBottomSheet(window.get(), content);
        QApplication::setActiveWindow(window.get());
        action->setFocus();
        drainEvents();
        // Confirms the starting point; otherwise the check below could pass with the focus having
        // been on the first field all along.
        ASSERT_EQ(QApplication::focusWidget(), action);
        if (deleted)
            delete action;
        else
            action->clearFocus();
        drainEvents();
        // The focus goes to the content's first field, whether the button is still there or not.
        EXPECT_EQ(QApplication::focusWidget(), first) << deleted;
        // Escape may already have deleted the modal by the time of the last check, so it is
        // watched through a QPointer.
        QPointer<core::CraftedModal> modal(m);
        QTest::keyClick(
            QApplication::focusWidget() ? QApplication::focusWidget() : window.get(), Qt::Key_Escape);
        settle();
        EXPECT_TRUE(!modal || modal->isClosing()) << deleted;
        settle();
    }
}

// In both forms the first focus is the content's first field (not the view that scrolls it), and
// Tab goes round the modal's controls, the close button included, without leaving it.
TEST_F(CraftedModalTest, FirstFocusAndTheTabCycle)
{
    core::KitTheme::instance().setReducedMotion(true);
    for (int width : {1000, 400}) {
        window->resize(width, 700);
        auto *content = new QWidget;
        auto *l = new QVBoxLayout(content);
        auto *first = new QLineEdit;
        auto *second = new QLineEdit;
        l->addWidget(first);
        l->addWidget(second);
        QApplication::setActiveWindow(window.get());
        core::CraftedModal *m = core::showCraftedModalBottomSheet(window.get(), content);
        drainEvents();
        EXPECT_EQ(QApplication::focusWidget(), first) << width;
        // Found by type alone, so the same lookup serves the dialog and the sheet.
        auto *close = m->surface()->findChild<core::CraftedModalCloseButton *>();
        ASSERT_NE(close, nullptr);
        QList<QWidget *> visited;
        // Three controls take part: first, second and the close button. Six steps from the first
        // field are two rounds, landing on it at steps 3 and 6, hence the count of 2; a fourth
        // stop would bring it down to 1.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            visited.append(QApplication::focusWidget());
            EXPECT_TRUE(m->surface()->isAncestorOf(visited.back())) << width << " " << i;
        }
        EXPECT_TRUE(visited.contains(close)) << width;
        EXPECT_TRUE(visited.contains(second)) << width;
        EXPECT_EQ(visited.count(first), 2) << width; // round twice
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        // After six steps the focus is on visited[5], so one step back must land on visited[4].
        EXPECT_EQ(QApplication::focusWidget(), visited[visited.size() - 2]) << width;
        m->pop();
        settle();
    }
}

// A window's first control stands before the page that opens the modal, as the shell's sidebar
// toggle does: a focus lost on closing would land there.
struct OpenerPage {
    // Puts a layout on the window, so the window must not have one yet. The widgets become the
    // window's children, and this struct merely points at them.
    explicit OpenerPage(QWidget *window)
    {
        auto *column = new QVBoxLayout(window);
        toggle = new QPushButton("Menu");
        page = new QWidget;
        auto *l = new QVBoxLayout(page);
        first = new QPushButton("First");
        opener = new QPushButton("Open");
        l->addWidget(first);
        l->addWidget(opener);
        column->addWidget(toggle);
        column->addWidget(page);
        // The window is already visible and children added to it now are not shown at once; the
        // opener has to be visible to take the focus below.
        toggle->show();
        page->show();
        QApplication::setActiveWindow(window);
        opener->setFocus();
    }
    QPushButton *toggle;
    QWidget *page;
    QPushButton *first;
    // A QPointer because a test deletes the opener and must not be left with a dangling pointer.
    QPointer<QPushButton> opener;
};

// Every way a modal closes, in both forms and with motion on and off, hands the keyboard back to
// the control that opened it (the page is the modal's context, the button holds the focus).
TEST_F(CraftedModalTest, ClosingGivesTheFocusBackToItsOpener)
{
    OpenerPage at(window.get());
    enum class Way { closeButton, barrier, confirm, escape };
    for (bool reduced : {true, false})
        for (Way way : {Way::closeButton, Way::barrier, Way::confirm, Way::escape})
            for (int width : {1000, 400}) {
                core::KitTheme::instance().setReducedMotion(reduced);
                window->resize(width, 700);
                // All sixteen combinations share one page, so the focus is put back on the opener
                // before each modal opens.
                at.opener->setFocus();
                drainEvents();
                ASSERT_EQ(QApplication::focusWidget(), at.opener.data());
                auto *content = new QWidget;
                auto *l = new QVBoxLayout(content);
                auto *field = new QLineEdit;
                auto *confirm = new QPushButton("Confirm");
                l->addWidget(field);
                l->addWidget(confirm);
                // The context is the page, not the button, so the control to return to has to come
                // from where the focus was on opening.
                QPointer<core::CraftedModal> m = core::showCraftedModalBottomSheet(at.page, content);
                QObject::connect(confirm, &QPushButton::clicked, [m] { m->pop(QVariant(1)); });
                drainEvents();
                ASSERT_EQ(QApplication::focusWidget(), field) << width;
                switch (way) {
                case Way::closeButton:
                    m->surface()->findChild<core::CraftedModalCloseButton *>("close")->click();
                    break;
                case Way::barrier:
                    QTest::mouseClick(m->barrier(), Qt::LeftButton, {}, QPoint(2, 2));
                    break;
                case Way::confirm:
                    confirm->setFocus();
                    // Space presses and releases the focused button, so the closing action comes
                    // from the keyboard with the focus on a control about to disappear.
                    QTest::keyClick(confirm, Qt::Key_Space);
                    break;
                case Way::escape:
                    QTest::keyClick(field, Qt::Key_Escape);
                    break;
                }
                // Waits for the deletion itself: with motion on, settle() alone would not cover
                // the exit animation.
                ASSERT_TRUE(waitUntil([&] { return m.isNull(); })) << int(way) << " " << width;
                drainEvents();
                EXPECT_EQ(QApplication::focusWidget(), at.opener.data())
                    << "way " << int(way) << ", width " << width << ", reduced " << reduced;
            }
}

// An opener gone while the modal is open (deleted, or hidden with the list it stood in) leaves the
// keyboard on the first control of its page, not on the window's first.
TEST_F(CraftedModalTest, AnOpenerGoneHandsTheFocusToItsPage)
{
    core::KitTheme::instance().setReducedMotion(true);
    for (bool deleted : {true, false}) {
        // Each round needs a fresh page, since the first one deletes the opener.
        OpenerPage at(window.get());
        drainEvents();
        // Here the opener is the modal's context as well as the former focus, so both are lost
        // together in the first round.
        QPointer<core::CraftedModal> m = core::showCraftedModalBottomSheet(at.opener, new QLineEdit);
        drainEvents();
        if (deleted)
            delete at.opener.data();
        else
            at.opener->hide();
        m->pop();
        settle();
        EXPECT_TRUE(m.isNull());
        EXPECT_EQ(QApplication::focusWidget(), at.first) << deleted;
        // A widget holds one layout at a time, so the old one goes before the next OpenerPage adds
        // its own. Deleting a layout leaves its widgets alive, so they are deleted next; the
        // search is limited to direct children because deeper ones die with their parents.
        delete window->layout();
        qDeleteAll(window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    }
}

// A modal whose action moved the keyboard elsewhere (a page it opened) leaves it there; a modal
// opened from inside another gives the focus back inside the first.
TEST_F(CraftedModalTest, TheFocusReturnsOnlyWhenItWouldBeLost)
{
    core::KitTheme::instance().setReducedMotion(true);
    OpenerPage at(window.get());
    drainEvents();
    QPointer<core::CraftedModal> m = core::showCraftedModalBottomSheet(at.page, new QLineEdit);
    drainEvents();
    m->pop();
    // Moves the focus between pop() and the end of the closing, as an action that opens another
    // page would. The modal must not then pull it back to the opener.
    at.first->setFocus();
    settle();
    EXPECT_EQ(QApplication::focusWidget(), at.first);

    // Returns to the starting position, so that the outer modal has the opener to give the focus
    // back to.
    at.opener->setFocus();
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    auto *inner = new QPushButton("More");
    l->addWidget(new QLineEdit);
    l->addWidget(inner);
    QPointer<core::CraftedModal> outer = core::showCraftedModalBottomSheet(at.page, content);
    drainEvents();
    inner->setFocus();
    QPointer<core::CraftedModal> nested = core::showCraftedModalBottomSheet(inner, new QLineEdit);
    drainEvents();
    // The focus is outside the outer surface, so the nested modal has it, and the Escape below is
    // meant for that one.
    ASSERT_FALSE(outer->surface()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(nested.isNull());
    EXPECT_EQ(QApplication::focusWidget(), inner);
    // The second Escape closes the outer modal; had the first one closed both, inner would be gone
    // by now.
    QTest::keyClick(inner, Qt::Key_Escape);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), at.opener.data());
}

// A searchable dropdown in a modal opens its panel above the modal: the panel keeps the keyboard,
// so typing filters and Enter picks.
TEST_F(CraftedModalTest, ADropdownInsideTheModalTakesTheKeyboard)
{
    core::KitTheme::instance().setReducedMotion(true);
    core::CraftedDropdownOptions o;
    o.items = {QString("Addis Ababa"), QString("Bahir Dar"), QString("Hawassa")};
    o.mode = core::DropdownMode::search;
    auto *dropdown = new core::CraftedDropdownField(o);
    QApplication::setActiveWindow(window.get());
    core::CraftedModal *m = core::showCraftedModalBottomSheet(window.get(), dropdown);
    drainEvents();
    dropdown->requestOpen();
    ASSERT_TRUE(dropdown->isOpen());
    drainEvents();
    // The search box keeps the focus although a modal is open: the rule that pulls outside focus
    // back must let the dropdown's own panel through.
    EXPECT_EQ(QApplication::focusWidget(), dropdown->popup()->searchBox());
    // Lower case on purpose: the filter finds "Bahir Dar" regardless of case.
    QTest::keyClicks(QApplication::focusWidget(), "bahir");
    drainEvents();
    EXPECT_EQ(dropdown->popup()->visibleLabels(), QStringList {"Bahir Dar"});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    drainEvents();
    EXPECT_EQ(dropdown->value(), QVariant(QString("Bahir Dar")));
    EXPECT_FALSE(dropdown->isOpen());
    m->pop();
    settle();
}

// With motion on, the dialog form's fields are painted while it fades in and once it stands, the
// loading one too; no painter is begun twice on one device.
TEST_F(CraftedModalTest, FieldsOfTheDialogFormArePaintedWithMotionOn)
{
    core::KitTheme::instance().setReducedMotion(false);
    // Static because a message handler is a plain function pointer, so the lambda cannot capture.
    // It is cleared first, as it outlives one run of the test.
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { warnings.append(text); });
    auto *content = new QWidget;
    auto *l = new QVBoxLayout(content);
    auto *name = new core::CraftedTextFormField({.initialValue = QString("Abebe")});
    auto *loading = new core::CraftedTextFormField({.initialValue = QString("Kebede"), .isLoading = true});
    l->addWidget(name);
    l->addWidget(loading);
    core::CraftedModal *m = core::showCraftedModalBottomSheet(window.get(), content);
    ASSERT_TRUE(m->opensAsDialog());
    QTest::qWait(60);
    // The picture is dropped; what counts is that painting at this moment adds no QPainter
    // warning.
    window->grab(); // mid-fade
    QTest::qWait(400);
    const QImage shot = window->grab().toImage();
    // The former handler is put back before the checks, so that their own output does not end up
    // in the list.
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.filter("QPainter").isEmpty()) << warnings.join("\n").toStdString();
    const QRgb fill = core::KitTheme::current().input.fill;
    for (core::CraftedTextFormField *field : {name, loading}) {
        // A point near the left edge of the field, given in the window's coordinates because the
        // whole window was captured.
        const QPoint inside = field->mapTo(window.get(), QPoint(6, 22));
        const QColor seen = shot.pixelColor(inside);
        // The box is drawn (the loading one at half strength over the dialog).
        EXPECT_NE(seen, QColor::fromRgba(core::KitTheme::current().scaffoldBackground)) << inside.x();
        // Only the plain field can be compared with the fill exactly; the loading one is blended
        // with the dialog behind it. rgb() leaves alpha out of the comparison.
        if (field == name) {
            EXPECT_EQ(seen.rgb(), QColor::fromRgba(fill).rgb());
        }
    }
    m->pop();
    settle();
}

// Both forms of a modal, and a dialog opened by itself, are dialogs to assistive technology.
TEST_F(CraftedModalTest, ModalsAreAnnouncedAsDialogs)
{
    core::KitTheme::instance().setReducedMotion(true);
    QList<QWidget *> surfaces;
    for (int width : {1000, 400}) {
        window->resize(width, 700);
        core::CraftedModal *m = core::showCraftedModalBottomSheet(window.get(), new QLabel("x"));
        // The modals stay open on purpose, so that their surfaces can be queried together with the
        // dialog's at the end.
        surfaces.append(m->surface());
    }
    core::CraftedDialogOptions o;
    o.title = "Delete";
    auto *dialog = new core::CraftedDialog(o);
    core::CraftedDialog::open(dialog, window.get());
    surfaces.append(dialog);
    for (QWidget *s : surfaces) {
        EXPECT_EQ(QAccessible::queryAccessibleInterface(s)->role(), QAccessible::Dialog);
    }
    // Removes the two modals and the dialog in one go; the pointers in surfaces must not be used
    // after this.
    window.reset();
    settle();
}

// Captures the dialog form at 900 wide and the sheet at 400, with title, subtitle and icon filled
// in.
TEST_F(CraftedModalTest, Gallery)
{
    // Without the entry animation the picture shows the modal at rest.
    core::KitTheme::instance().setReducedMotion(true);
    // Builds a new form per call, since a modal takes over the content it is given.
    auto form = [] {
        auto *w = new QWidget;
        auto *l = new QVBoxLayout(w);
        auto *name = new QLineEdit;
        name->setPlaceholderText(core::kitText("typeToSearch"));
        l->addWidget(new QLabel(core::kitText("toastInfoDetail")));
        l->addWidget(name);
        l->addWidget(new QPushButton(core::kitText("ok")));
        return w;
    };
    for (int width : {900, 400}) {
        Gallery::capture(width > 600 ? "modal-dialog" : "modal-sheet", [&] {
            auto *w = new QWidget;
            w->resize(width, width > 600 ? 520 : 640);
            auto *page = new QLabel(core::kitText("toastSuccessDetail"), w);
            page->move(20, 20);
            w->show();
            core::CraftedModalOptions o;
            o.title = QString("search");
            o.subtitle = core::kitText("toastWarningDetail");
            o.titleIcon = core::ModalTitleIcon {core::KitIcon::manageSearch};
            // The returned pointer is not needed: the modal goes together with the window w.
            core::showCraftedModalBottomSheet(w, form(), o);
            return w;
        });
    }
}

} // namespace
