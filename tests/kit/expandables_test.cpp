/*
 * Drives the two expandable widgets through real clicks, key presses and controller calls, then
 * checks state, signals and shown text. ExpandableItem keeps a list of open items that spans
 * forms, so opening one closes another, and its chip follows the input placed inside it.
 * CraftedExpansionTile stands apart from that list and can be steered by a controller, which it
 * also updates when the user toggles it. Its state changes at once, but its expansionChanged
 * signal arrives only after events are drained. The last test captures both widgets at a wide and
 * a narrow width.
 */
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_expansion_tile.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/expandable_item.h"
#include "core/kit/kit_text.h"
#include "kit_window_test.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

class ExpandablesTest : public KitWindowTest {
protected:
    ExpandablesTest() : KitWindowTest({800, 600}) { }
};

TEST_F(ExpandablesTest, OpeningOneItemClosesTheOneOpenOnAnotherForm)
{
    auto *formA = new QWidget(window.get());
    auto *formB = new QWidget(window.get());
    auto *a = new core::ExpandableItem(
        {.title = "Rent", .value = "12,000", .icon = 0xe227, .input = new QLineEdit}, formA);
    auto *b = new core::ExpandableItem({.title = "Deposit", .icon = 0xe227, .input = new QLineEdit}, formB);
    QSignalSpy spyA(a, &core::ExpandableItem::expansionChanged);
    QSignalSpy spyB(b, &core::ExpandableItem::expansionChanged);
    formA->show();
    formB->show();
    // The forms have no layout to size their children, so each item is given its height by hand;
    // otherwise the click at (100, 10) might miss the header.
    a->resize(400, a->sizeHint().height());
    b->resize(400, b->sizeHint().height());

    QTest::mouseClick(a->header(), Qt::LeftButton, {}, QPoint(100, 10));
    EXPECT_TRUE(a->isExpanded());
    // isVisibleTo(a) asks only about the widgets between the input and the item, so the answer
    // does not depend on what is shown above them.
    EXPECT_TRUE(a->input()->isVisibleTo(a));
    b->header()->setFocus();
    QTest::keyClick(b->header(), Qt::Key_Space);
    EXPECT_FALSE(a->isExpanded());
    EXPECT_TRUE(b->isExpanded());
    // Item a signals twice, once for its own opening and once when b closes it; the second signal
    // must carry false.
    ASSERT_EQ(spyA.count(), 2);
    EXPECT_FALSE(spyA[1][0].toBool());
    ASSERT_EQ(spyB.count(), 1);
    EXPECT_TRUE(spyB[0][0].toBool());
    // Closing a took it off the list, and deleting b while it is open must do the same, or the
    // list would keep a dangling pointer.
    EXPECT_EQ(core::ExpandableItem::openItems(), QList<core::ExpandableItem *> {b});
    delete b;
    EXPECT_TRUE(core::ExpandableItem::openItems().isEmpty());
    EXPECT_EQ(a->header()->accessibleName(), "Rent");
}

TEST_F(ExpandablesTest, DisplayedValueWithSuffixAndNotSet)
{
    core::ExpandableItem withSuffix({.title = "Area", .value = "120", .suffixText = "m²"});
    EXPECT_EQ(withSuffix.displayedValue(), QString::fromUtf8("120 m²"));
    // An empty value gives the placeholder alone, without the suffix.
    core::ExpandableItem empty({.title = "Area", .value = "", .suffixText = "m²"});
    EXPECT_EQ(empty.displayedValue(), "Not Set");
    // The chip follows what is typed into the item's text field.
    auto *field = new core::CraftedTextFormField({.suffixText = "m²"});
    // The field and the item both carry the suffix, yet the chip shows it once: the item adds its
    // own to the bare text 85. A later setValue() replaces what was typed.
    core::ExpandableItem typed({.title = "Area", .value = "", .input = field, .suffixText = "m²"});
    field->setText("85");
    EXPECT_EQ(typed.displayedValue(), QString::fromUtf8("85 m²"));
    typed.setValue("90");
    EXPECT_EQ(typed.displayedValue(), QString::fromUtf8("90 m²"));
}

TEST_F(ExpandablesTest, APickedDateShowsInTheChipAndStillReachesTheCaller)
{
    // Declared before the picker and the item because the lambda writes to it by reference.
    std::optional<QDate> told;
    auto *picker
        = core::CraftedDatePicker::single({.onDateSelected = [&](core::DateTime d) { told = d.date(); }});
    core::ExpandableItem item({.title = "Start date", .value = "", .input = picker});
    EXPECT_EQ(item.displayedValue(), "Not Set");
    // The caller's lambda only sets told, so the chip can change here only if the options now hold
    // a callback that updates the item as well. Replacing the caller's callback outright would
    // leave told empty.
    picker->options().onDateSelected(core::DateTime::localMidnight(QDate(2025, 1, 5)));
    EXPECT_EQ(item.displayedValue(), "Jan 05, 2025");
    EXPECT_EQ(told, QDate(2025, 1, 5));
}

TEST_F(ExpandablesTest, EdgeToEdgeInsetsFollowTheWindowWidth)
{
    auto *form = new QWidget(window.get());
    auto *plain = new core::ExpandableItem({.title = "Plain"}, window.get());
    // Marks the form, not the item: items below it find the setting through their ancestors. The
    // plain item hangs directly on the window, so it gets no inset value and keeps its default
    // padding.
    core::ExpandableItemInsets::set(form);
    auto *item = new core::ExpandableItem({.title = "Edge"}, form);
    EXPECT_EQ(plain->headerPadding(), QMargins(0, 4, 8, 4));
    // 599 and 600 sit on either side of the breakpoint. Only the window is resized, and the form
    // has no layout tying it to the window, so the inset must come from the window's width.
    window->resize(599, 600);
    EXPECT_EQ(core::ExpandableItemInsets::horizontalPaddingOf(item), 12);
    EXPECT_EQ(item->headerPadding().left(), 12);
    window->resize(600, 600);
    EXPECT_EQ(core::ExpandableItemInsets::horizontalPaddingOf(item), 16);
    EXPECT_EQ(core::ExpandableItemInsets::horizontalPaddingOf(plain), std::nullopt);
}

TEST_F(ExpandablesTest, ControllerDrivesTheTileAndExpandingTwiceNotifiesNobody)
{
    core::CraftedExpansionTileController controller(true);
    QSignalSpy notices(&controller, &core::CraftedExpansionTileController::changed);
    // The controller already starts expanded, so this call changes nothing and must stay silent.
    controller.expand();
    EXPECT_EQ(notices.count(), 0);

    // The tile sits on the stack although it has a parent. It is destroyed when the test body
    // ends, before the fixture's window, and so removes itself from the parent in time to avoid a
    // second delete. The controller is declared earlier and therefore outlives the tile. With no
    // initiallyExpanded given, the tile takes its open state from the controller.
    core::CraftedExpansionTile tile(
        {.title = new QLabel("Payments"), .children = {new QLabel("body")}, .controller = &controller},
        window.get());
    tile.show();
    EXPECT_TRUE(tile.isExpanded());
    EXPECT_TRUE(tile.body()->isVisible());
    QSignalSpy changes(&tile, &core::CraftedExpansionTile::expansionChanged);
    controller.collapse();
    EXPECT_FALSE(tile.isExpanded());
    EXPECT_FALSE(tile.body()->isVisible());
    // Told after the current event.
    EXPECT_EQ(changes.count(), 0);
    // Delivers the postponed signal. Code listening to expansionChanged therefore runs after the
    // tile has settled, while isExpanded() is already right straight after collapse().
    drainEvents();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_FALSE(changes[0][0].toBool());

    // The trigger toggles the tile and the controller follows.
    QTest::mouseClick(tile.trigger(), Qt::LeftButton);
    EXPECT_TRUE(tile.isExpanded());
    EXPECT_TRUE(controller.isExpanded());
    // Named as its section, it says what a press does.
    EXPECT_EQ(tile.trigger()->toolTip(), "Collapse");
    EXPECT_EQ(tile.trigger()->accessibleDescription(), "Collapse");
    EXPECT_EQ(tile.triggerForeground(), core::KitTheme::current().scheme.primary);
    tile.trigger()->setFocus();
    QTest::keyClick(tile.trigger(), Qt::Key_Space);
    EXPECT_FALSE(tile.isExpanded());
    EXPECT_EQ(tile.trigger()->toolTip(), "Expand");
    EXPECT_EQ(tile.trigger()->accessibleDescription(), "Expand");
}

TEST_F(ExpandablesTest, ANonExpandableTileIgnoresItsController)
{
    core::CraftedExpansionTileController controller(false);
    core::CraftedExpansionTile tile({.title = new QLabel("Fixed"),
                                        .children = {new QLabel("body")},
                                        .initiallyExpanded = true,
                                        .controller = &controller,
                                        .expandable = false},
        window.get());
    EXPECT_TRUE(tile.isExpanded());
    // Opening the controller first makes the collapse() that follows a real change from true to
    // false, which is the one that would close a tile that listened.
    controller.expand();
    controller.collapse();
    EXPECT_TRUE(tile.isExpanded());
    EXPECT_FALSE(tile.triggerShown());
    // A direct toggle() is refused too, so a fixed tile cannot be closed from code by this route.
    tile.toggle();
    EXPECT_TRUE(tile.isExpanded());
}

TEST_F(ExpandablesTest, TapAnywhereTogglesFromTheBodyAndFooterAlwaysShows)
{
    auto *footer = new QLabel("footer");
    auto *bodyLabel = new QLabel("body");
    core::CraftedExpansionTile tile({.title = new QLabel("Summary"),
                                        .children = {bodyLabel},
                                        .footerChildren = {footer},
                                        .tapAnywhere = true},
        window.get());
    tile.resize(400, 200);
    tile.show();
    EXPECT_TRUE(footer->isVisible());
    EXPECT_FALSE(tile.isExpanded());
    // The click goes to the tile itself and not to its trigger, so only tapAnywhere can make it
    // open. The footer is checked before and after because it must not depend on the open state.
    QTest::mouseClick(&tile, Qt::LeftButton, {}, footer->geometry().center());
    EXPECT_TRUE(tile.isExpanded());
    EXPECT_TRUE(footer->isVisible());
}

// Builds one column with the main variants: with and without description, suffix, input, divider,
// footer and icon. The widgets are created without a parent; the layout on w adopts them, so w
// owns them all.
QWidget *expandablesGallery(int width)
{
    auto *w = new QWidget;
    w->resize(width, 520);
    auto *col = new QVBoxLayout(w);
    col->addWidget(new core::ExpandableItem({.title = core::kitText("keepTenants"),
        .description = core::kitText("keepTenantsDetail"),
        .value = "12,000",
        .icon = 0xe227,
        .input = new QLineEdit("12,000"),
        .suffixText = "ETB",
        .showDivider = true}));
    // Just one ExpandableItem starts open, in keeping with the rule that opening one closes
    // another. Its empty value also brings the placeholder into the picture.
    col->addWidget(new core::ExpandableItem({.title = core::kitText("selectRecords"),
        .value = "",
        .icon = 0xe935,
        .input = new QLineEdit,
        .initiallyExpanded = true}));
    col->addWidget(new core::ExpandableItem(
        {.title = core::kitText("deleteSelected"), .value = "3", .icon = 0xe7fd, .showDivider = true}));
    col->addWidget(new core::CraftedExpansionTile({.title = new QLabel(core::kitText("defaultUserName")),
        .children = {new QLabel(core::kitText("deleteSelectionMessage"))},
        .childrenPadding = {12, 0, 12, 8},
        .footerChildren = {new QLabel(core::kitText("ec"))},
        .footerPadding = {12, 0, 12, 8},
        .leading = 0xe7fd,
        .initiallyExpanded = true}));
    col->addWidget(new core::CraftedExpansionTile({.title = new QLabel(core::kitText("singleDeleteStarted")),
        .children = {new QLabel("x")},
        .infoTrigger = true}));
    // Takes up the height left over from the 520, so the rows stay together at the top instead of
    // spreading out.
    col->addStretch();
    return w;
}

TEST_F(ExpandablesTest, Gallery)
{
    // Destroys the fixture's window before the captures, which build their own widgets; the
    // pointer is null from here on and must not be used.
    window.reset();
    Gallery::capture("expandables-wide", [] { return expandablesGallery(720); });
    Gallery::capture("expandables-narrow", [] { return expandablesGallery(360); });
}

} // namespace
