/*
 * Opens the popup selector inside a real window and checks how wide its menu gets, where it lands
 * and how a row is picked or the menu dismissed. The fixture supplies options whose rows have
 * fixed widths, a helper that places a selector and waits for its measurement, and a list that
 * collects what onSelected reports. The order matters: a selector must be shown and the events
 * drained before its measured width is read. Positions are in window coordinates and follow from
 * the 1000 × 600 window.
 */
#include "core/kit/kit_popup.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/styled_popup_selector.h"
#include "gallery.h"
#include "kit_window_test.h"
#include "support/event_loop.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A row content of a fixed natural width.
class FixedRow : public QLabel {
public:
    // The width is given rather than taken from the text, so the expected menu widths do not
    // depend on the font of the machine.
    FixedRow(const QString &text, int width) : QLabel(text), m_width(width) { }
    QSize sizeHint() const override { return {m_width, 20}; }
    // Equal to the natural size, so a layout cannot squeeze the row below the width being tested.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int m_width;
};

class StyledPopupSelectorTest : public KitWindowTest {
protected:
    StyledPopupSelectorTest() : KitWindowTest({1000, 600}) { }
    // Rows whose widest is 150 wide with the row padding (10 + 130 + 10).
    core::StyledPopupSelectorOptions options()
    {
        // "Compact" is the widest row but not the current value, so a menu sized from the selected
        // row alone would come out too narrow.
        core::StyledPopupSelectorOptions o;
        o.options = {QString("Grid"), QString("List"), QString("Compact")};
        o.value = QString("List");
        o.labelOf = [](const QVariant &v) { return v.toString(); };
        o.itemBuilder = [](const QVariant &v, bool) {
            return new FixedRow(v.toString(), v.toString() == "Compact" ? 130 : 60);
        };
        o.onSelected = [this](const QVariant &v) { picked.append(v); };
        return o;
    }
    core::StyledPopupSelector *selector(const core::StyledPopupSelectorOptions &o, QPoint at = {100, 100})
    {
        // The window is the parent and deletes the selector, so tests keep the plain pointer and
        // never free it.
        auto *s = new core::StyledPopupSelector(o, window.get());
        s->move(at);
        s->resize(s->sizeHint());
        s->show();
        drainEvents(); // the measurement runs after the frame
        return s;
    }
    QList<QVariant> picked;
};

TEST_F(StyledPopupSelectorTest, WidthIsTheWidestRowPlusTheExtra)
{
    core::StyledPopupSelector *s = selector(options());
    ASSERT_TRUE(s->measuredWidth().has_value());
    EXPECT_DOUBLE_EQ(*s->measuredWidth(), 174); // 150 + 12 of menu padding + 12 extra
    // shift() gives the whole extra of 12, while the menu moves by half of it: from the trigger's
    // 100 to 94.
    EXPECT_DOUBLE_EQ(s->shift(), 12);
    s->openMenu();
    ASSERT_NE(s->menu(), nullptr);
    EXPECT_EQ(s->menu()->width(), 174);
    // Shifted half the extra towards the start, 6 under the trigger.
    EXPECT_EQ(s->menu()->x(), 100 - 6);
    // QRect::bottom() is the last row inside the rectangle, so the 1 steps to the edge and the 6
    // is the gap.
    EXPECT_EQ(s->menu()->y(), s->geometry().bottom() + 1 + 6);

    // A window 180 wide leaves 148: the menu takes all of it, unshifted.
    window->resize(180, 600);
    s->move(10, 100);
    // Setting the options again and draining brings a new measurement for the narrower window. The
    // 148 is 180 less a margin of 16 on either side, and is below the 174 the rows would like.
    s->setOptions(options());
    drainEvents();
    EXPECT_DOUBLE_EQ(*s->measuredWidth(), 148);
    EXPECT_DOUBLE_EQ(s->shift(), 0);
}

TEST_F(StyledPopupSelectorTest, MenuKeepsInsideTheWindowEdges)
{
    // Placed by its trigger alone, the menu would run from 954 to 1128 in a window 1000 wide, so
    // it has to be pushed back to end at 984 or before.
    core::StyledPopupSelector *s = selector(options(), {960, 100});
    s->openMenu();
    const QRect r = s->menu()->geometry();
    EXPECT_GE(r.left(), 16);
    EXPECT_LE(r.right() + 1, 1000 - 16);
}

TEST_F(StyledPopupSelectorTest, PickingAndDismissing)
{
    core::StyledPopupSelector *s = selector(options());
    QTest::mouseClick(s, Qt::LeftButton);
    ASSERT_NE(s->menu(), nullptr);
    QList<QAbstractButton *> rows = s->menuRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[1]->isChecked()); // the current value, focused at opening
    EXPECT_TRUE(rows[1]->hasFocus());
    EXPECT_EQ(rows[2]->accessibleName(), "Compact");
    QTest::mouseClick(rows[2], Qt::LeftButton);
    EXPECT_EQ(picked, QList<QVariant> {QString("Compact")});
    // The pick is reported at once, but menu() is only expected to be null after the event loop
    // has run.
    drainEvents();
    EXPECT_EQ(s->menu(), nullptr);

    // Dismissed by Escape: nothing is picked. By keyboard: Down then Enter. Assistive technology
    // hears a button with a menu, expanded while the menu is open.
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(s);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_TRUE(a->state().hasPopup);
    EXPECT_FALSE(a->state().expanded);
    s->openMenu();
    EXPECT_TRUE(a->state().expanded);
    // Escape has to reach the menu, hand the focus back to the trigger and leave picked at the
    // single entry from the mouse click above.
    QTest::keyClick(s->menu(), Qt::Key_Escape);
    EXPECT_FALSE(a->state().expanded);
    EXPECT_TRUE(s->hasFocus());
    EXPECT_EQ(picked.size(), 1);
    s->setFocus();
    QTest::keyClick(s, Qt::Key_Return);
    ASSERT_NE(s->menu(), nullptr);
    // Keys go to the row that has the focus, asked for anew each time because Down moves it from
    // "List" to "Compact".
    QTest::keyClick(s->menu()->focusWidget(), Qt::Key_Down);
    QTest::keyClick(s->menu()->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(picked.last(), QVariant(QString("Compact")));
}

TEST_F(StyledPopupSelectorTest, NoHighlightAndNoOptions)
{
    core::StyledPopupSelectorOptions o = options();
    // The value "List" is still among the options, so only this flag keeps its row from being
    // checked.
    o.highlightSelected = false;
    core::StyledPopupSelector *s = selector(o);
    s->openMenu();
    for (QAbstractButton *row : s->menuRows())
        EXPECT_FALSE(row->isChecked());
    s->menu()->dismiss();
    drainEvents();
    o.options.clear();
    core::StyledPopupSelector *empty = selector(o, {300, 100});
    // With nothing to show, opening does nothing: no empty menu appears.
    empty->openMenu();
    EXPECT_EQ(empty->menu(), nullptr);
}

TEST_F(StyledPopupSelectorTest, Gallery)
{
    Gallery::capture("popup-selector", [this] {
        auto *w = new QWidget;
        w->resize(360, 240);
        // The options are text keys; labelOf and itemBuilder turn them into words through kitText,
        // while the value stays the key.
        core::StyledPopupSelectorOptions o;
        o.options = {QString("search"), QString("close"), QString("ok")};
        o.value = QString("close");
        o.labelOf = [](const QVariant &v) { return core::kitText(v.toString()); };
        o.itemBuilder = [](const QVariant &v, bool selected) {
            auto *row = new QWidget;
            auto *l = new QHBoxLayout(row);
            // The menu adds its own padding around a row, so margins here would count twice.
            l->setContentsMargins(0, 0, 0, 0);
            auto *label = new QLabel(core::kitText(v.toString()));
            label->setFont(core::KitTheme::current().text.labelLarge.withWeight(selected ? 700 : 500).font());
            l->addWidget(label);
            return row;
        };
        o.leadingIcon = core::KitIcon::manageSearch;
        o.showLeadingIcon = true;
        auto *s = new core::StyledPopupSelector(o, w);
        s->move(24, 24);
        s->resize(s->sizeHint());
        w->show();
        // The width is measured after the frame, so the widget must be shown and the events
        // drained before the menu opens.
        drainEvents();
        s->openMenu();
        return w;
    });
}

} // namespace
