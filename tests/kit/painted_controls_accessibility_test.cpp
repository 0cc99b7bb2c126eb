/*
 * Compares what Qt's accessible interface says about a painted control with what the control
 * itself reports. The interface is fetched through of() and its press action is run through
 * press(); state also changes through setters and simulated keys, and the same interface is then
 * read again to see that it followed. The tests cover a segmented toggle with a child for each
 * segment, buttons that are checked or expanded, thumbnails, and the description of an expandable
 * item.
 */
#include "core/kit/crafted_expansion_tile.h"
#include "core/kit/crafted_thumbnail.h"
#include "core/kit/drawer_list_tile.h"
#include "core/kit/expandable_item.h"
#include "core/kit/small_controls.h"
#include "kit_window_test.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

// What a screen reader hears of the kit's painted controls, and what its press does.
class PaintedControlsAccessibilityTest : public KitWindowTest {
protected:
    PaintedControlsAccessibilityTest() : KitWindowTest({600, 400}) { }
};

// Qt's accessibility cache owns the interface, so callers keep the pointer without deleting it and
// must not use it after the widget is gone.
QAccessibleInterface *of(QWidget *w)
{
    return QAccessible::queryAccessibleInterface(w);
}

// ASSERT_NE returns from this helper only. A control without an action interface fails the test,
// but the calling test carries on with its next line.
void press(QAccessibleInterface *a)
{
    ASSERT_NE(a->actionInterface(), nullptr);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
}

TEST_F(PaintedControlsAccessibilityTest, ASegmentedToggleReadsAsItsSegmentsAndTheKeyboardStartsOnTheChosenOne)
{
    // A local that also has a parent. It is destroyed when the test body ends, before the
    // fixture's window, and so takes itself off the parent's list; the window never tries to
    // delete it.
    core::CraftedSegmentedToggle toggle({{true, "Duration", 0}, {false, "End date", 0}}, window.get());
    toggle.setAccessibleName("Contract end date");
    toggle.setSelectedValue(false);
    toggle.resize(300, 40);
    toggle.show();
    QList<QVariant> chosen;
    // Plays the caller's part: it records each reported choice and writes it back, so the checked
    // segment follows.
    QObject::connect(&toggle, &core::CraftedSegmentedToggle::changed, [&](const QVariant &v) {
        chosen.append(v);
        toggle.setSelectedValue(v);
    });

    QAccessibleInterface *a = of(&toggle);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), "Contract end date");
    ASSERT_EQ(a->childCount(), 2);
    struct Segment {
        QString name;
        bool checked;
    };
    // Walks the children as a screen reader would, checking on the way that the links agree in
    // both directions: each child names the toggle as its parent, and the toggle finds each child
    // at its own index.
    auto segments = [&] {
        QList<Segment> out;
        for (int i = 0; i < a->childCount(); ++i) {
            EXPECT_EQ(a->child(i)->role(), QAccessible::RadioButton);
            EXPECT_EQ(a->child(i)->parent(), a);
            EXPECT_EQ(a->indexOfChild(a->child(i)), i);
            out.append({a->child(i)->text(QAccessible::Name), bool(a->child(i)->state().checked)});
        }
        return out;
    };
    // Marks a checked segment with a star, so one comparison covers the names, their order and
    // which of them is chosen.
    auto names = [](const QList<Segment> &s) {
        QStringList out;
        for (const Segment &x : s)
            out.append(x.name + (x.checked ? "*" : ""));
        return out;
    };
    EXPECT_EQ(names(segments()), (QStringList {"Duration", "End date*"}));
    const QRect second = a->child(1)->rect();
    // rect() and childAt() both use screen coordinates, so the centre of a segment must lead back
    // to that segment.
    EXPECT_EQ(a->childAt(second.center().x(), second.center().y()), a->child(1));

    // Tabbing in and pressing Space keeps the chosen segment: the keyboard starts on it.
    toggle.setFocus(Qt::TabFocusReason);
    EXPECT_EQ(a->focusChild(), a->child(1));
    QTest::keyClick(&toggle, Qt::Key_Space);
    // false is the value of the second segment, so Space reports the choice that was already made.
    EXPECT_EQ(chosen, (QList<QVariant> {false}));
    // Left moves the keyboard focus without choosing: the full list further down holds one entry
    // each for Space, Return and the press, and none for this key.
    QTest::keyClick(&toggle, Qt::Key_Left);
    EXPECT_EQ(a->focusChild(), a->child(0));
    QTest::keyClick(&toggle, Qt::Key_Return);
    EXPECT_EQ(names(segments()), (QStringList {"Duration*", "End date"}));

    // A screen reader's press chooses a segment as a click does.
    press(a->child(1));
    EXPECT_EQ(chosen, (QList<QVariant> {false, true, false}));
    EXPECT_EQ(names(segments()), (QStringList {"Duration", "End date*"}));
}

TEST_F(PaintedControlsAccessibilityTest, PaintedButtonsTellTheirCheckedOrExpandedState)
{
    struct Case {
        const char *what;
        std::function<QWidget *(QWidget *parent)> make;
        QString name;
        bool expandable; // else checkable
        std::function<bool(QWidget *)> on; // what the control shows
        std::function<void(QWidget *)> flip; // as the caller or a press changes it
    };
    // The expansion tile gets this label and no separate name, so the expected name has to come
    // from the label's text.
    auto *title = new QLabel("Payments");
    const Case cases[] = {
        {"filter chip", [](QWidget *p) { return new core::CraftedChip("Vacant", 0, p); }, "Vacant", false,
            [](QWidget *w) { return static_cast<core::CraftedChip *>(w)->isSelected(); },
            [](QWidget *w) {
                auto *chip = static_cast<core::CraftedChip *>(w);
                chip->setSelected(!chip->isSelected());
            }},
        {"drawer tile",
            [](QWidget *p) { return new core::DrawerListTile({.icon = 0xe88a, .title = "Dashboard"}, p); },
            "Dashboard", false,
            [](QWidget *w) { return static_cast<core::DrawerListTile *>(w)->isSelected(); },
            [](QWidget *w) {
                auto *tile = static_cast<core::DrawerListTile *>(w);
                tile->setSelected(!tile->isSelected());
            }},
        {"expandable item's header",
            [](QWidget *p) {
                return new core::ExpandableItem({.title = "Rent", .icon = 0xe227, .input = new QLineEdit}, p);
            },
            "Rent", true, [](QWidget *w) { return static_cast<core::ExpandableItem *>(w)->isExpanded(); },
            nullptr},
        {"expansion tile's trigger",
            [title](QWidget *p) {
                return new core::CraftedExpansionTile({.title = title, .children = {new QLabel("Body")}}, p);
            },
            "Payments", true,
            [](QWidget *w) { return static_cast<core::CraftedExpansionTile *>(w)->isExpanded(); }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture's window owns the control and deletes it later, so the loop does not.
        QWidget *w = c.make(window.get());
        w->resize(300, w->sizeHint().height());
        w->show();
        QWidget *target = w;
        // These two are containers whose button is an inner header or trigger. The interface is
        // taken from that part, while w is kept for asking the control itself.
        if (auto *item = qobject_cast<core::ExpandableItem *>(w))
            target = item->header();
        else if (auto *tile = qobject_cast<core::CraftedExpansionTile *>(w))
            target = tile->trigger();
        QAccessibleInterface *a = of(target);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->role(), QAccessible::Button);
        EXPECT_EQ(a->text(QAccessible::Name), c.name);
        // Returns the one flag that matters for the case. A control must be either expandable or
        // checkable, not both, and an expandable one must report exactly one of expanded and
        // collapsed.
        auto heard = [&] {
            const QAccessible::State s = a->state();
            EXPECT_EQ(bool(s.expandable), c.expandable);
            EXPECT_EQ(bool(s.checkable), !c.expandable);
            if (c.expandable) {
                EXPECT_NE(bool(s.expanded), bool(s.collapsed));
            }
            return bool(c.expandable ? s.expanded : s.checked);
        };
        EXPECT_FALSE(heard());
        // Goes on and then off again, which catches a state that is announced once and then
        // sticks.
        for (const bool now : {true, false}) {
            // Selection is set by the caller, so those controls get a flip function. The
            // expandable ones have none and must change through the accessible press.
            if (c.flip)
                c.flip(w);
            else
                press(a);
            EXPECT_EQ(c.on(w), now);
            EXPECT_EQ(heard(), now);
        }
    }
}

TEST_F(PaintedControlsAccessibilityTest, AThumbnailThatOpensItsPictureIsAButtonToPress)
{
    int opened = 0;
    core::CraftedThumbnail tappable(
        {.width = 80, .height = 80, .onTap = [&] { ++opened; }, .accessibleName = "Tenant photo"},
        window.get());
    // Differs from the first thumbnail only in having no tap handler, so that alone must decide
    // whether it is announced as a button.
    core::CraftedThumbnail still({.width = 80, .height = 80, .accessibleName = "Tenant photo"}, window.get());
    tappable.show();
    still.show();
    QAccessibleInterface *a = of(&tappable);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), "Tenant photo");
    press(a);
    EXPECT_EQ(opened, 1);
    EXPECT_NE(of(&still)->role(), QAccessible::Button);
}

TEST_F(PaintedControlsAccessibilityTest, AnExpandableItemTellsItsValueAndItsInformation)
{
    core::ExpandableItem item({.title = "Deposit",
                                  .description = "Held until the lease ends",
                                  .value = "12,000",
                                  .icon = 0xe227,
                                  .input = new QLineEdit},
        window.get());
    item.show();
    QAccessibleInterface *a = of(item.header());
    // Closed, the item joins its value and its description into one text. Opened, it leaves the
    // value out and keeps the description.
    EXPECT_EQ(a->text(QAccessible::Description), "12,000. Held until the lease ends");
    item.toggle();
    EXPECT_EQ(a->text(QAccessible::Description), "Held until the lease ends");
    item.toggle();
}

} // namespace
