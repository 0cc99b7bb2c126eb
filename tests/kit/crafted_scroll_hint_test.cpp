/*
 * Exercises the strips that mark and scroll a horizontal row wider than its view:
 * CraftedHorizontalScrollHint and the draggable CraftedDraggableScrollHint. Most tests build a row
 * from items of fixed width, so the scroll range is known in advance (content less view), and then
 * drive it by arrows, mouse, keyboard or the scroll bar itself. After each move they check the
 * bar's value against the marks, which are an arrow and a fade on each side. Steps land at once
 * with reduced motion on; one test turns it off to check the animated step and then restores it.
 * The last test captures three styles for the gallery.
 */
#include "core/kit/crafted_scroll_hint.h"
#include "core/kit/kit_text.h"
#include "core/kit/small_controls.h"
#include "gallery.h"
#include "kit_window_test.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Makes items of one exact width so that tests can work out scroll ranges. They have no parent
// until a strip takes them. With out given, the same buttons are also returned by their own type,
// for connecting to clicked.
QList<QWidget *> buttons(int count, int width, QList<QPushButton *> *out = nullptr)
{
    QList<QWidget *> list;
    for (int i = 0; i < count; ++i) {
        auto *b = new QPushButton(QString("Item %1").arg(i + 1));
        b->setFixedSize(width, 32);
        list.append(b);
        if (out)
            out->append(b);
    }
    return list;
}

class ScrollHintTest : public KitWindowTest {
protected:
    ScrollHintTest() : KitWindowTest({600, 200}) { }
    // Puts a strip at the window's origin, so strip and window coordinates coincide, which the
    // click tests below use. Returns it by its own type to keep its particular signals and methods
    // within reach.
    template<class T>
    T *place(T *strip, int width)
    {
        // setParent() hides a widget, so show() has to come after it; drainEvents() then lets the
        // layout settle before scroll ranges are read.
        strip->setParent(window.get());
        strip->setGeometry(0, 0, width, strip->sizeHint().height());
        strip->show();
        drainEvents();
        return strip;
    }
    // True when the state, the arrow and the fade agree on both sides, so a side that is half
    // marked fails as well.
    static bool marks(const core::ScrollHintStrip &s, bool back, bool forward)
    {
        return s.canScrollBack() == back && s.canScrollForward() == forward
            && s.backArrow()->isVisible() == back && s.startFade()->isVisible() == back
            && s.forwardArrow()->isVisible() == forward && s.endFade()->isVisible() == forward;
    }
};

// Three buttons of 100 with two gaps of 8 take 316: they fit in 400, and in 200 they leave a range
// of 116.
TEST_F(ScrollHintTest, MarksTheSidesThatHaveMore)
{
    auto *strip
        = place(new core::CraftedHorizontalScrollHint({.children = buttons(3, 100), .spacing = 8}), 400);
    EXPECT_TRUE(marks(*strip, false, false));
    // The window narrows: the content no longer fits.
    strip->resize(200, strip->height());
    drainEvents();
    EXPECT_TRUE(marks(*strip, false, true));
    QScrollBar *bar = strip->activeController();
    ASSERT_GT(bar->maximum(), 2);
    struct Case {
        int value;
        bool back, forward;
    };
    // One pixel from an end still counts as being at that end: at 1 there is no mark for going
    // back, at 2 there is, and at the maximum less 1 the forward mark is gone. The last case
    // returns to 0 to show that the marks come back.
    const Case cases[] = {{1, false, true}, {2, true, true}, {bar->maximum() - 1, true, false},
        {bar->maximum(), true, false}, {0, false, true}};
    for (const Case &c : cases) {
        bar->setValue(c.value);
        EXPECT_TRUE(marks(*strip, c.back, c.forward)) << c.value;
    }
}

TEST_F(ScrollHintTest, ArrowsStepByMostOfTheViewAndStopAtTheEnds)
{
    QList<QPushButton *> items;
    auto *strip = place(
        new core::CraftedHorizontalScrollHint({.children = buttons(6, 100, &items), .fadeWidth = 60}), 300);
    QScrollBar *bar = strip->activeController();
    const int max = bar->maximum();
    // Six buttons of 100 without gaps make 600, less the view of 300.
    ASSERT_EQ(max, 300);
    QTest::mouseClick(strip->forwardArrow(), Qt::LeftButton);
    // A step is seven tenths of the view: 300 × 0.7 = 210.
    EXPECT_EQ(bar->value(), 210);
    QTest::mouseClick(strip->forwardArrow(), Qt::LeftButton);
    // 210 + 210 would be 420, so the step is cut at the maximum of 300.
    EXPECT_EQ(bar->value(), max);
    EXPECT_TRUE(marks(*strip, true, false));
    QTest::mouseClick(strip->backArrow(), Qt::LeftButton);
    // 300 − 210 = 90: steps are measured from where the bar stands, not from fixed stops.
    EXPECT_EQ(bar->value(), 90);

    // With motion the step animates in 280 ms towards a target within the extents.
    core::KitTheme::instance().setReducedMotion(false);
    // From 250 a full step would reach 460; the target must be 300 as soon as the step starts,
    // while the bar is still on its way.
    bar->setValue(250);
    strip->scrollStep(true);
    EXPECT_EQ(strip->scrollTarget(), max);
    EXPECT_TRUE(waitUntil([&] { return bar->value() == max; }, std::chrono::milliseconds(2000)));
    core::KitTheme::instance().setReducedMotion(true);

    // An arrow takes its taps; a fade lets them through to the content beneath.
    int clicks = 0;
    for (QPushButton *b : items)
        QObject::connect(b, &QPushButton::clicked, [&] { ++clicks; });
    // A place away from both ends, so that arrows and fades show on either side.
    bar->setValue(100);
    drainEvents();
    ASSERT_TRUE(marks(*strip, true, true));
    // Two pixels into the fade, at half height: covered by the fade but clear of the arrow, as the
    // next check confirms.
    const QPoint inFade = strip->endFade()->geometry().topLeft() + QPoint(2, strip->height() / 2);
    ASSERT_FALSE(strip->forwardArrow()->geometry().contains(inFade));
    // childAt() passes over widgets that are transparent to the mouse, so finding a button here
    // means the fade does not take the click.
    QWidget *under = strip->childAt(inFade);
    ASSERT_NE(qobject_cast<QPushButton *>(under), nullptr);
    // Delivered as the window system does: to the widget under the pointer that takes pointer events.
    const auto clickAt = [&](QPoint p) {
        QWidget *target = window->childAt(p);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window.get(), p));
    };
    clickAt(inFade);
    EXPECT_EQ(clicks, 1);
    const int before = bar->value();
    clickAt(strip->forwardArrow()->geometry().center());
    // Still one: the arrow kept its click and did not pass it to the button below.
    EXPECT_EQ(clicks, 1);
    EXPECT_GT(bar->value(), before);
    EXPECT_EQ(strip->backArrow()->accessibleName(), "Scroll back");
}

TEST_F(ScrollHintTest, FollowsAnOutsideScrollBarAndLeavesTheOldOne)
{
    auto *list = new QListWidget;
    list->setFlow(QListView::LeftToRight);
    for (int i = 0; i < 30; ++i)
        list->addItem(QString("Tab %1").arg(i + 1));
    list->setFixedHeight(40);
    // The strip is given a ready view instead of children, and takes that view's own horizontal
    // bar as its controller.
    auto *strip = place(new core::CraftedHorizontalScrollHint(list, {.fitContent = false}), 300);
    EXPECT_EQ(strip->activeController(), list->horizontalScrollBar());
    // A list view lays out its items with a delay, so its range may not be known straight away.
    EXPECT_TRUE(waitUntil([&] { return strip->canScrollForward(); }));

    QScrollArea other;
    other.setWidget(new QWidget);
    other.widget()->resize(2000, 10);
    other.resize(200, 40);
    other.show();
    drainEvents();
    // Watched through a QPointer to show that changing controllers does not delete the former bar.
    QPointer<QScrollBar> old = list->horizontalScrollBar();
    strip->setController(other.horizontalScrollBar());
    EXPECT_EQ(strip->activeController(), other.horizontalScrollBar());
    // At the far end the marks are back only, the opposite of a list standing at its start, so it
    // is plain which bar they follow.
    other.horizontalScrollBar()->setValue(other.horizontalScrollBar()->maximum());
    EXPECT_TRUE(marks(*strip, true, false));
    // The old scroll bar no longer moves the marks and is still there.
    old->setValue(0);
    EXPECT_TRUE(marks(*strip, true, false));
    EXPECT_FALSE(old.isNull());
}

TEST_F(ScrollHintTest, DraggableStripScrollsUnderTheMouse)
{
    QList<QPushButton *> items;
    auto *strip = place(
        new core::CraftedDraggableScrollHint({.children = buttons(6, 100, &items), .padding = {8, 0, 8, 0}}),
        300);
    int clicks = 0;
    QObject::connect(items[1], &QPushButton::clicked, [&] { ++clicks; });
    QScrollBar *bar = strip->activeController();
    // Six buttons of 100 and a padding of 8 at both ends make 616, less the view of 300.
    ASSERT_EQ(bar->maximum(), 316);
    int drags = 0;
    QObject::connect(strip, &core::CraftedDraggableScrollHint::dragStarted, [&] { ++drags; });
    QWidget *target = items[1];
    const QPoint start(50, 16);
    QTest::mousePress(target, Qt::LeftButton, {}, start);
    // Built by hand so that it carries the left button as held, which is what makes a move part of
    // a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(start - QPoint(120, 0)),
        target->mapToGlobal(QPointF(start - QPoint(120, 0))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QTest::mouseRelease(target, Qt::LeftButton, {}, start - QPoint(120, 0));
    // The content follows the pointer one to one: 120 pixels to the left scroll by 120.
    EXPECT_EQ(bar->value(), 120);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(drags, 1) << "told once, so what the press began under it lets go";
    // A plain click still reaches the button.
    QTest::mouseClick(items[1], Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(drags, 1);
}

// Like buttons(), but made of labels, which take no keyboard focus, so the strip itself has to
// offer scrolling by keys.
QList<QWidget *> figures(int count, int width)
{
    QList<QWidget *> list;
    for (int i = 0; i < count; ++i) {
        auto *label = new QLabel(QString("Figure %1").arg(i + 1));
        label->setFixedSize(width, 32);
        list.append(label);
    }
    return list;
}

// The strip lays its row over whatever is behind it (a card's fill), not over a band of the window
// colour.
TEST_F(ScrollHintTest, TheRowShowsWhatLiesBehindTheStrip)
{
    // A card that paints its own fill, as the kit's cards do, its palette left as it is.
    class Card : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), QColor(0xC0, 0x20, 0x20)); }
    };
    // Has the window as its parent but lives on the stack: it is destroyed first and removes
    // itself from the window's children.
    Card card(window.get());
    card.setGeometry(0, 0, 400, 60);
    card.show();
    auto *strip = new core::CraftedDraggableScrollHint({.children = figures(1, 60)}, &card);
    strip->setGeometry(0, 0, 400, 40);
    strip->show();
    drainEvents();
    const QImage shot = card.grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    // The figure is 60 wide, so x = 300 is bare row. The grab is in device pixels, hence the
    // factor.
    EXPECT_EQ(shot.pixelColor(QPoint(300, 20) * ratio), QColor(0xC0, 0x20, 0x20));
}

TEST_F(ScrollHintTest, FiguresThatTakeNoFocusAreScrolledByTheStripFromTheKeyboard)
{
    // Content 6 × 100 + 5 × 8 = 640 in a view of 300, a range of 340. Right goes to 210, End to
    // 340, Left back to 130 and Home to 0.
    auto *strip = place(new core::CraftedDraggableScrollHint(
                            {.children = figures(6, 100), .spacing = 8, .accessibleName = "Chart legend"}),
        300);
    ASSERT_TRUE(waitUntil([&] { return strip->canScrollForward(); }));
    EXPECT_TRUE(strip->focusPolicy() & Qt::TabFocus) << "reached with Tab while its figures overflow";
    EXPECT_EQ(strip->accessibleName(), QStringLiteral("Chart legend"));
    EXPECT_FALSE(strip->accessibleDescription().isEmpty());
    strip->setFocus();
    QScrollBar *bar = strip->activeController();
    QTest::keyClick(strip, Qt::Key_Right);
    ASSERT_TRUE(waitUntil([&] { return bar->value() == 210; })) << bar->value();
    QTest::keyClick(strip, Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    QTest::keyClick(strip, Qt::Key_Left);
    ASSERT_TRUE(waitUntil([&] { return bar->value() == bar->maximum() - 210; })) << bar->value();
    QTest::keyClick(strip, Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);

    // Content that fits, or that takes focus itself, leaves the strip out of the Tab order.
    auto *fits
        = place(new core::CraftedDraggableScrollHint({.children = figures(2, 100), .spacing = 8}), 300);
    drainEvents();
    // 2 × 100 + 8 = 208 fits in 300, so a Tab stop here would have nothing to scroll.
    EXPECT_FALSE(fits->focusPolicy() & Qt::TabFocus);
    // Once the room narrows below what it shows, the same strip marks and scrolls its overflow.
    fits->resize(150, fits->height());
    ASSERT_TRUE(waitUntil([&] { return fits->canScrollForward(); }));
    EXPECT_TRUE(fits->forwardArrow()->isVisible() && fits->endFade()->isVisible());
    EXPECT_TRUE(fits->focusPolicy() & Qt::TabFocus);
    fits->setFocus();
    QTest::keyClick(fits, Qt::Key_End);
    // 208 − 150 = 58, the whole range after narrowing.
    EXPECT_EQ(fits->activeController()->value(), 58);
    EXPECT_TRUE(fits->canScrollBack() && !fits->canScrollForward());
    // This row overflows too, but its buttons take focus themselves, so the strip does not add a
    // stop of its own.
    auto *focusable = place(new core::CraftedHorizontalScrollHint({.children = buttons(6, 100)}), 300);
    ASSERT_TRUE(waitUntil([&] { return focusable->canScrollForward(); }));
    EXPECT_FALSE(focusable->focusPolicy() & Qt::TabFocus);
}

TEST_F(ScrollHintTest, Gallery)
{
    for (bool narrow : {true, false}) {
        Gallery::capture(narrow ? "scroll-hint-narrow" : "scroll-hint-wide", [narrow] {
            auto *w = new QWidget;
            w->resize(narrow ? 360 : 760, 200);
            auto *col = new QVBoxLayout(w);
            const auto chips = [](int count) {
                QList<QWidget *> list;
                const QStringList keys {
                    "dashboard", "reminders", "tenants", "expenses", "issues", "owners", "settings", "about"};
                for (int i = 0; i < count; ++i) {
                    // The index wraps round, so a count above the eight keys would repeat them
                    // instead of running past the list.
                    auto *chip = new core::CraftedChip(
                        core::kitText(keys[i % keys.size()]), core::KitIcon::checkCircle);
                    chip->setSelected(i == 1);
                    list.append(chip);
                }
                return list;
            };
            auto *nav = new core::CraftedHorizontalScrollHint(
                {.children = chips(8), .spacing = 8, .fadeWidth = 28, .arrowInset = 4});
            auto *middle = new core::CraftedHorizontalScrollHint({.children = chips(8),
                .spacing = 6,
                .fadeWidth = 24,
                .plainArrows = true,
                .blurFades = true,
                .blurSigma = 12});
            auto *drag = new core::CraftedDraggableScrollHint(
                {.children = chips(8), .spacing = 8, .fadeWidth = 32, .padding = {8, 4, 8, 4}});
            col->addWidget(nav);
            col->addWidget(middle);
            col->addWidget(drag);
            col->addStretch();
            w->show();
            // The range is known only after layout, so events are handled before the maximum is
            // read.
            drainEvents();
            // Halfway along, an overflowing strip shows its blurred fades on both sides in one
            // picture.
            middle->activeController()->setValue(middle->activeController()->maximum() / 2);
            drainEvents();
            return w;
        });
    }
}

} // namespace
