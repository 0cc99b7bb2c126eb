/*
 * Checks the dropdown field and its popup: how options become labels, how searching, picking and
 * keyboard use behave, where the popup is placed and how large it gets, and what assistive
 * technology is told. Tests fill an options struct, build a field from it and read the result
 * either from the field alone or from the popup it opens. Fields that are opened are children of
 * the fixture's window, whose size the placement checks rely on. The popup is fetched from the
 * field again after a reopening, and closing is followed by draining events where later steps
 * depend on it.
 */
#include "core/country.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/crafted_dropdown_popup.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "gallery.h"
#include "kit_window_test.h"
#include "support/event_loop.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Supplies a window of 800 by 700, on which the edge distances in the placement test are based,
// and helpers that build options and fields.
class CraftedDropdownTest : public KitWindowTest {
protected:
    CraftedDropdownTest() : KitWindowTest({800, 700}) { }
    // Places a field in the window at its preferred height, so a field with an error line comes
    // out taller. The window is its parent and deletes it. Tests with several fields pass
    // different positions to keep them apart.
    core::CraftedDropdownField *field(
        const core::CraftedDropdownOptions &o, QPoint at = {20, 20}, int width = 220)
    {
        auto *f = new core::CraftedDropdownField(o, window.get());
        f->setGeometry(at.x(), at.y(), width, f->sizeHint().height());
        // A child added to a window that is already visible stays hidden until it is shown.
        f->show();
        return f;
    }
    // Builds options from plain strings that serve as both value and label.
    static core::CraftedDropdownOptions words(const QStringList &items)
    {
        core::CraftedDropdownOptions o;
        for (const QString &s : items)
            o.items.append(s);
        // An invalid value stands for no selection. Returning no label for it leaves the wording
        // to the dropdown.
        o.itemLabel = [](const QVariant &v) -> std::optional<QString> {
            if (!v.isValid())
                return std::nullopt;
            return v.toString();
        };
        return o;
    }
    // Joins the option list with the list labels, so that contents and order can be checked
    // without opening a popup.
    static QStringList labels(const core::CraftedDropdownField &f)
    {
        QStringList out;
        for (const QVariant &v : f.optionList())
            out.append(f.listLabel(v));
        return out;
    }
};

TEST_F(CraftedDropdownTest, OptionListAndLabels)
{
    // The second "a" is dropped and the first keeps its place.
    core::CraftedDropdownOptions o = words({"a", "b", "a"});
    EXPECT_EQ(labels(core::CraftedDropdownField(o)), (QStringList {"a", "b"}));
    // A value missing from the items is appended at the end, so that the current selection can
    // still be found in the list.
    o.value = QString("x");
    EXPECT_EQ(labels(core::CraftedDropdownField(o)), (QStringList {"a", "b", "x"}));
    // The empty option comes first. The label function gives no text for it, so "None" is the
    // dropdown's own.
    o.includeNullOption = true;
    EXPECT_EQ(labels(core::CraftedDropdownField(o)), (QStringList {"None", "a", "b", "x"}));

    // Without label functions: humanized texts, countries by name, currencies with their code.
    core::CraftedDropdownOptions plain;
    // Three spellings are covered: capitals inside a word, underscores, and a dotted name, of
    // which the part after the dot remains.
    plain.items = {QString("underMaintenance"), QString("mixed_use"), QString("RentPeriod.month"),
        QVariant::fromValue(core::Country {"ET", "Ethiopia"}),
        QVariant::fromValue(core::Currency {"ETB", "Ethiopian Birr", "Br"})};
    EXPECT_EQ(labels(core::CraftedDropdownField(plain)),
        (QStringList {"Under Maintenance", "Mixed Use", "Month", "Ethiopia", "Ethiopian Birr (ETB)"}));

    // The list's own label wins in the list, the trigger's on the trigger.
    o.listItemLabel = [](const QVariant &v) -> std::optional<QString> { return "list " + v.toString(); };
    o.triggerLabel = [](const QVariant &v) -> std::optional<QString> { return "trigger " + v.toString(); };
    core::CraftedDropdownField both(o);
    // The general label function is still set in these options, so both checks also show that the
    // specific ones take precedence over it.
    EXPECT_EQ(both.listLabel(QString("a")), "list a");
    EXPECT_EQ(both.triggerText(QString("a")), "trigger a");
}

TEST_F(CraftedDropdownTest, SearchFindsFoldedTextAndStartsAfreshOnReopen)
{
    // The accent is missing from the first item but present in its query, and the other way round
    // for the second, so both sides have to be folded. The last item covers a script without upper
    // and lower case.
    core::CraftedDropdownOptions o = words({"Ecole du Soleil", "Curaçao", "Addis Ababa", "ሰላም"});
    o.mode = core::DropdownMode::search;
    core::CraftedDropdownField *f = field(o);
    f->requestOpen();
    ASSERT_TRUE(f->isOpen());
    core::DropdownPopup *popup = f->popup();
    EXPECT_EQ(popup->countLabel()->text(), "4 options");
    struct Case {
        const char *query;
        QStringList shown;
    };
    // For example, the first query loses its outer spaces, its capitals and its accent, becomes
    // "ecole" and matches one item. Blanks alone count as no query and show the whole list, while
    // a text without a match leaves it empty.
    const Case cases[] = {
        {"  ÉCOLE ", {"Ecole du Soleil"}},
        {"curacao", {"Curaçao"}},
        {"ababa", {"Addis Ababa"}},
        {"ላ", {"ሰላም"}},
        {"   ", {"Ecole du Soleil", "Curaçao", "Addis Ababa", "ሰላም"}},
        {"zzz", {}},
    };
    for (const Case &c : cases) {
        // The filter runs while the text is being set, so the visible rows can be read on the next
        // line.
        popup->searchBox()->setText(QString::fromUtf8(c.query));
        EXPECT_EQ(popup->visibleLabels(), c.shown) << c.query;
    }
    popup->searchBox()->setText("ababa");
    EXPECT_TRUE(popup->clearButton()->isVisible());
    QTest::mouseClick(popup->clearButton(), Qt::LeftButton);
    EXPECT_EQ(popup->searchBox()->text(), "");
    // The text is put back so that Escape closes the popup with a query still in it; otherwise the
    // check after reopening would prove nothing.
    popup->searchBox()->setText("ababa");
    QTest::keyClick(popup->searchBox(), Qt::Key_Escape);
    EXPECT_FALSE(f->isOpen());
    f->requestOpen();
    // The popup is asked for again, as the pointer from before the closing need not refer to the
    // one now open.
    EXPECT_EQ(f->popup()->searchBox()->text(), "");
    EXPECT_EQ(f->popup()->visibleLabels().size(), 4);
}

// Forms read and set the value through a property with a change signal; assistive technology sees
// a combo box with the value shown, disabled when the dropdown is, expanded while it is open.
TEST_F(CraftedDropdownTest, AValuePropertyAndAComboBoxForAssistiveTechnology)
{
    core::CraftedDropdownOptions o = words({"Monthly", "Weekly", "Yearly"});
    o.label = "Rent period";
    int picked = 0;
    o.onChanged = [&](const QVariant &) { ++picked; };
    core::CraftedDropdownField *f = field(o);
    QSignalSpy changes(f, &core::CraftedDropdownField::valueChanged);
    // For an undeclared name setProperty would create a dynamic property and return false, so true
    // shows that the property really belongs to the class.
    EXPECT_TRUE(f->setProperty("value", QString("Weekly")));
    EXPECT_EQ(f->value(), QVariant(QString("Weekly")));
    // Setting the same value again must not signal: the count stays at 1.
    f->setValue(QString("Weekly"));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.front().front(), QVariant(QString("Weekly")));
    EXPECT_EQ(picked, 0); // not a pick of the user's

    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::ComboBox);
    // The name comes from the field's label, and the value from the text of the current selection.
    EXPECT_EQ(a->text(QAccessible::Name), "Rent period");
    EXPECT_EQ(a->text(QAccessible::Value), "Weekly");
    EXPECT_FALSE(a->state().disabled);
    EXPECT_FALSE(a->state().expanded);
    f->requestOpen();
    EXPECT_TRUE(a->state().expanded);
    f->closePopup();
    // Closing is given a turn of the event loop before the expanded state is read again.
    drainEvents();
    EXPECT_FALSE(a->state().expanded);

    o.enabled = false;
    // These options never received a value, since the one set above went to the first field. The
    // value heard is therefore empty.
    core::CraftedDropdownField *off = field(o, {20, 80});
    QAccessibleInterface *b = QAccessible::queryAccessibleInterface(off);
    EXPECT_TRUE(b->state().disabled);
    EXPECT_EQ(b->text(QAccessible::Value), "");
}

// In the open list a screen reader hears each row's label and which row is the chosen value, also
// while the keyboard moves through the rows.
TEST_F(CraftedDropdownTest, TheOpenListTellsWhichRowIsChosen)
{
    // The two modes differ in where the keyboard goes: to the list itself, or to the search box
    // above it.
    for (const core::DropdownMode mode : {core::DropdownMode::normal, core::DropdownMode::search}) {
        SCOPED_TRACE(mode == core::DropdownMode::search ? "search" : "normal");
        core::CraftedDropdownOptions o = words({"Monthly", "Weekly", "Yearly"});
        o.value = QString("Weekly");
        o.mode = mode;
        core::CraftedDropdownField *f = field(o);
        f->requestOpen();
        ASSERT_TRUE(f->isOpen());
        QListWidget *list = f->popup()->list();
        // Reads the rows as a screen reader would, through the list's table interface, and adds an
        // asterisk to a row reported as selected.
        auto heard = [&] {
            QStringList out;
            QAccessibleTableInterface *table = QAccessible::queryAccessibleInterface(list)->tableInterface();
            for (int row = 0; row < list->count(); ++row) {
                QAccessibleInterface *cell = table->cellAt(row, 0);
                out.append(cell->text(QAccessible::Name) + (cell->state().selected ? "*" : ""));
            }
            return out;
        };
        EXPECT_EQ(heard(), (QStringList {"Monthly", "Weekly*", "Yearly"}));
        // In search mode the first key goes to the search box, which has to pass the arrow on to
        // the list.
        QWidget *keys
            = mode == core::DropdownMode::search ? static_cast<QWidget *>(f->popup()->searchBox()) : list;
        QTest::keyClick(keys, Qt::Key_Down);
        // Movement starts from the chosen row, so one step down from "Weekly" in row 1 leads to
        // row 2.
        EXPECT_EQ(list->currentRow(), 2);
        // Home moves the current row to the top, yet the asterisk must stay on "Weekly": the row
        // under the keyboard and the chosen value are separate things.
        QTest::keyClick(list, Qt::Key_Home);
        EXPECT_EQ(heard(), (QStringList {"Monthly", "Weekly*", "Yearly"}));
        // The next round puts its field in the same place, so this popup has to be gone by then.
        f->closePopup();
        drainEvents();
    }
}

TEST_F(CraftedDropdownTest, PickingTellsOnlyOfAChange)
{
    QList<QVariant> told;
    core::CraftedDropdownOptions o = words({"Monthly", "Weekly", "Yearly"});
    o.value = QString("Weekly");
    o.onChanged = [&](const QVariant &v) { told.append(v); };
    core::CraftedDropdownField *f = field(o);
    QTest::mouseClick(f, Qt::LeftButton);
    ASSERT_TRUE(f->isOpen());
    QListWidget *list = f->popup()->list();
    // Item views receive the mouse on their viewport, and the item's rectangle is given in the
    // viewport's coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_FALSE(f->isOpen());
    EXPECT_TRUE(told.isEmpty()); // the selected row again
    QTest::mouseClick(f, Qt::LeftButton);
    // The popup was closed by the pick, so the list is fetched again from the newly opened one.
    list = f->popup()->list();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(told, QList<QVariant> {QString("Yearly")});
    EXPECT_EQ(f->value(), QVariant(QString("Yearly")));

    // By keyboard: open, one row up, pick.
    f->setFocus();
    // The popup opens on the current value, "Yearly" in row 2. One step up is "Weekly", which
    // Return picks.
    QTest::keyClick(f, Qt::Key_Down);
    ASSERT_TRUE(f->isOpen());
    QTest::keyClick(f->popup()->list(), Qt::Key_Up);
    QTest::keyClick(f->popup()->list(), Qt::Key_Return);
    EXPECT_EQ(told.last(), QVariant(QString("Weekly")));

    // A field its owner named (no label of its own) keeps that name through opening and picking.
    f->setAccessibleName(QStringLiteral("Rent period"));
    QTest::keyClick(f, Qt::Key_Down);
    ASSERT_TRUE(f->isOpen());
    // From "Weekly" one step down leads back to "Yearly".
    QTest::keyClick(f->popup()->list(), Qt::Key_Down);
    QTest::keyClick(f->popup()->list(), Qt::Key_Return);
    EXPECT_EQ(f->value(), QVariant(QString("Yearly")));
    EXPECT_EQ(f->accessibleName(), QStringLiteral("Rent period"));
    // The chosen value goes into the description, which is how the name given by the owner can
    // stay untouched.
    EXPECT_EQ(f->accessibleDescription(), QStringLiteral("Yearly"));
}

TEST_F(CraftedDropdownTest, DisabledOrEmptyNeverOpens)
{
    core::CraftedDropdownOptions o = words({"a"});
    o.enabled = false;
    core::CraftedDropdownField *disabled = field(o);
    // Both ways in are tried, the user's click and the direct call, because each must respect the
    // disabled state.
    QTest::mouseClick(disabled, Qt::LeftButton);
    disabled->requestOpen();
    EXPECT_FALSE(disabled->isOpen());
    // This field is enabled but has no items, so there is nothing a popup could show.
    core::CraftedDropdownField *empty = field(core::CraftedDropdownOptions {}, {20, 80});
    empty->requestOpen();
    EXPECT_FALSE(empty->isOpen());
}

TEST_F(CraftedDropdownTest, CallerValueIsTakenOverOnlyWhenItChanged)
{
    core::CraftedDropdownOptions o = words({"a", "b", "c"});
    o.value = QString("a");
    core::CraftedDropdownField *f = field(o);
    f->requestOpen();
    QListWidget *list = f->popup()->list();
    // Picks "b" in the field, while the caller's options still say "a".
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(f->value(), QVariant(QString("b")));
    // The incoming "a" is compared with the value the caller passed before, not with the field's
    // current "b". The two are equal, so the pick survives.
    f->setOptions(o); // a caller that ignored onChanged: the picked value stays
    EXPECT_EQ(f->value(), QVariant(QString("b")));
    o.value = QString("c");
    // Now the caller's value goes from "a" to "c", a real change, and it replaces the picked "b".
    f->setOptions(o);
    EXPECT_EQ(f->value(), QVariant(QString("c")));
}

TEST_F(CraftedDropdownTest, PopupSizes)
{
    core::CraftedDropdownOptions o = words({"a", "b", "c"});
    // Three rows come to 148. Search mode adds 88 for its own parts above the list, which gives
    // the 236 below.
    EXPECT_DOUBLE_EQ(core::CraftedDropdownField(o).popupMaxHeight(), 148);
    o.mode = core::DropdownMode::search;
    EXPECT_DOUBLE_EQ(core::CraftedDropdownField(o).popupMaxHeight(), 236);
    o.autoDropdownWidth = false;
    // With automatic width off and no width given, a fixed default applies.
    EXPECT_EQ(core::CraftedDropdownField(o).popupWidth(), 200.0);
    o.fillWidth = true;
    // No value means that the popup has no width of its own and takes the trigger's instead.
    EXPECT_EQ(core::CraftedDropdownField(o).popupWidth(), std::nullopt);
    // Automatic width follows the longest label within limits: two hundred wide letters are cut
    // off at 400, and a single letter is raised to 150.
    core::CraftedDropdownOptions longLabels = words({QString(200, u'w')});
    EXPECT_EQ(core::CraftedDropdownField(longLabels).popupWidth(), 400.0);
    EXPECT_EQ(core::CraftedDropdownField(words({"a"})).popupWidth(), 150.0);

    // A shown popup of 30 rows stops at 420 and scrolls; with fillWidth it is as wide as the trigger.
    QStringList many;
    // Thirty rows are far more than fit, so the height limit has to take effect.
    for (int i = 0; i < 30; ++i)
        many.append(QString("Unit %1").arg(i));
    core::CraftedDropdownOptions manyRows = words(many);
    manyRows.fillWidth = true;
    core::CraftedDropdownField *f = field(manyRows, {20, 20}, 260);
    f->requestOpen();
    EXPECT_EQ(f->popup()->height(), 420);
    EXPECT_EQ(f->popup()->width(), 260);
}

// A form's wide trigger opens a popup as wide as itself; a narrow search dropdown's popup still
// shows its header and the search box's hint in full.
TEST_F(CraftedDropdownTest, ThePopupIsNeverNarrowerThanItsTriggerOrItsTexts)
{
    // Such short labels would ask for a much narrower popup, so a width of 390 can come only from
    // the trigger.
    core::CraftedDropdownField *wide = field(words({"a", "b", "c", "d"}), {20, 20}, 390);
    wide->requestOpen();
    EXPECT_EQ(wide->popup()->width(), 390);
    wide->closePopup();
    drainEvents();

    core::CraftedDropdownOptions o = words({"a", "b", "c", "d"});
    o.mode = core::DropdownMode::search;
    // At 120 the trigger is narrower than the popup's own texts, so here the contents must decide
    // the width.
    core::CraftedDropdownField *narrow = field(o, {20, 20}, 120);
    narrow->requestOpen();
    drainEvents();
    core::DropdownPopup *popup = narrow->popup();
    QLabel *count = popup->countLabel();
    // The label must get at least the width it asks for, and its right edge, converted to the
    // popup's coordinates, must lie inside the popup.
    EXPECT_GE(count->width(), count->sizeHint().width());
    EXPECT_LE(count->mapTo(popup, QPoint(count->width(), 0)).x(), popup->width());
    QLineEdit *box = popup->searchBox();
    // The hint is measured in the box's own font. A narrower box would cut it off.
    EXPECT_GE(box->width(), QFontMetrics(box->font()).horizontalAdvance(box->placeholderText()));
}

TEST_F(CraftedDropdownTest, PopupStaysInsideTheWindow)
{
    core::CraftedDropdownOptions o = words({"Monthly", "Weekly", "Yearly"});
    // A fixed width makes the horizontal positions below predictable.
    o.dropdownWidth = 300;
    // Below the trigger, 10 under it.
    core::CraftedDropdownField *top = field(o, {20, 100});
    top->requestOpen();
    // QRect::bottom() is the last row inside the rectangle, hence the added 1 before the gap of
    // 10.
    EXPECT_EQ(top->popup()->y(), top->geometry().bottom() + 1 + 10);
    EXPECT_EQ(top->popup()->x(), 20);
    top->closePopup();
    // Near the bottom it opens above; at the right edge it keeps 12 from the side.
    core::CraftedDropdownField *corner = field(o, {640, 640}, 150);
    // This trigger starts at 640 in a window 700 high, so the list cannot fit below it. Starting
    // at the trigger's left edge it would also reach 640 + 300 = 940, beyond the window's 800.
    corner->requestOpen();
    const QRect r = corner->popup()->geometry();
    // The popup ends at 630, the same gap of 10 above the trigger as below it elsewhere.
    EXPECT_EQ(r.bottom() + 1, 640 - 10);
    // Its right edge is moved back to 788, so with a width of 300 it starts at 488.
    EXPECT_EQ(r.right() + 1, 800 - 12);
    corner->closePopup();
    // Aligned to the end: the popup's right edge meets the trigger's.
    o.alignPopupToEnd = true;
    core::CraftedDropdownField *end = field(o, {400, 100}, 200);
    end->requestOpen();
    // The trigger spans 400 to 600, so a popup of 300 starts at 300, to the left of the trigger.
    EXPECT_EQ(end->popup()->geometry().right(), end->geometry().right());
}

TEST_F(CraftedDropdownTest, TriggerVariantsAndNativeErrorLine)
{
    core::CraftedDropdownOptions o = words({"a"});
    EXPECT_EQ(core::CraftedDropdownField(o).trigger(), core::CraftedDropdownField::Trigger::styled);
    // The steps build on one another: turning off the custom button gives the plain trigger, and
    // asking for the native one on top of that gives the native trigger.
    o.useCustomButton = false;
    EXPECT_EQ(core::CraftedDropdownField(o).trigger(), core::CraftedDropdownField::Trigger::plain);
    o.useNativeButton = true;
    EXPECT_EQ(core::CraftedDropdownField(o).trigger(), core::CraftedDropdownField::Trigger::native);

    // A field without an error gives the height against which the failing one is compared.
    core::CraftedDropdownField *resting = field(o, {20, 20}, 300);
    o.hasError = true;
    o.errorText = "Choose a period";
    core::CraftedDropdownField *failing = field(o, {20, 120}, 300);
    EXPECT_GT(failing->height(), resting->height() + 10); // the error line below the field
    // The error colour shows in the field (border, icons, text) and the line.
    const QImage image = failing->grab().toImage();
    const QRgb error = core::KitTheme::current().scheme.error;
    // Counts pixels whose three channel differences from the error colour add up to less than 40,
    // which also accepts slightly blended edges. Each match adds 1.
    int errorish = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            errorish += std::abs(qRed(c) - qRed(error)) + std::abs(qGreen(c) - qGreen(error))
                    + std::abs(qBlue(c) - qBlue(error))
                < 40;
        }
    }
    EXPECT_GT(errorish, 300);

    // The line under the field is heard with the value, however the error came; it stays as long
    // as it shows: picking a value leaves the caller's error in place.
    const auto heard = [](const QWidget *w) {
        // Qt's query takes a non-const object, so the const is cast away; the widget is only read.
        // Without an interface the result is an empty text.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(const_cast<QWidget *>(w));
        return face ? face->text(QAccessible::Description) : QString();
    };
    core::CraftedDropdownOptions two = words({"Monthly", "Yearly"});
    two.useNativeButton = true;
    two.hint = "Pick a period";
    two.hasError = true;
    two.errorText = "Choose a period";
    core::CraftedDropdownField *period = field(two, {20, 240}, 300);
    // With no value chosen the hint takes its place, followed by a full stop and the error.
    EXPECT_EQ(heard(period), QStringLiteral("Pick a period. Choose a period"));
    period->setFocus();
    QTest::keyClick(period, Qt::Key_Down);
    ASSERT_TRUE(period->isOpen());
    // The list opens without a selection, and the pick after this key is "Yearly", as checked
    // below.
    QTest::keyClick(period->popup()->list(), Qt::Key_Down);
    QTest::keyClick(period->popup()->list(), Qt::Key_Return);
    ASSERT_EQ(period->value(), QVariant(QString("Yearly")));
    EXPECT_TRUE(period->options().hasError);
    EXPECT_EQ(heard(period), QStringLiteral("Yearly. Choose a period"));
    // Clearing the error removes its sentence and leaves the value alone.
    period->setErrorText(std::nullopt);
    EXPECT_EQ(heard(period), QStringLiteral("Yearly"));
    period->setErrorText(QStringLiteral("Not in this lease"));
    EXPECT_EQ(heard(period), QStringLiteral("Yearly. Not in this lease"));
    // Without an error the supporting text takes over the second place in the description.
    two.hasError = false;
    two.supportingText = "Used for new leases";
    // The options given earlier had no value, so "Monthly" counts as a change by the caller and
    // replaces the picked "Yearly".
    two.value = QString("Monthly");
    period->setOptions(two);
    EXPECT_EQ(heard(period), QStringLiteral("Monthly. Used for new leases"));
    // A native trigger whose empty value has a label counts as filled.
    core::CraftedDropdownOptions none = words({"a"});
    none.useNativeButton = true;
    // Unlike the helper's label function, this one has a text for the empty value, and the trigger
    // shows that text instead of treating itself as unfilled.
    none.itemLabel = [](const QVariant &v) -> std::optional<QString> {
        return v.isValid() ? v.toString() : QString("None");
    };
    EXPECT_EQ(core::CraftedDropdownField(none).triggerText(QVariant()), "None");
}

TEST_F(CraftedDropdownTest, Gallery)
{
    // Builds one column of trigger variants for both pictures. The open version is taller, to
    // leave room for the popup.
    auto build = [](bool open) {
        auto *w = new QWidget;
        w->resize(420, open ? 420 : 330);
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(16, 16, 16, 16);
        l->setSpacing(12);
        // Shared settings for the variants; the flag decides whether a value is chosen, so that
        // the hint can be seen in a field without one.
        auto options = [](bool valued) {
            core::CraftedDropdownOptions o;
            o.items = {QString("search"), QString("close"), QString("ok"), QString("noneOption")};
            o.itemLabel = [](const QVariant &v) -> std::optional<QString> {
                if (!v.isValid())
                    return std::nullopt;
                return core::kitText(v.toString());
            };
            o.itemIcon = [](const QVariant &) -> std::optional<char32_t> { return core::KitIcon::info; };
            if (valued)
                o.value = QString("search");
            o.hint = "typeToSearch";
            o.label = "search";
            return o;
        };
        core::CraftedDropdownOptions plain = options(true);
        plain.useCustomButton = false;
        l->addWidget(new core::CraftedDropdownField(plain));
        l->addWidget(new core::CraftedDropdownField(options(true)));
        // No value is set here, so this variant shows its hint and, beneath the field, the
        // supporting text.
        core::CraftedDropdownOptions native = options(false);
        native.useNativeButton = true;
        native.supportingText = "toastInfoDetail";
        native.fillWidth = true;
        l->addWidget(new core::CraftedDropdownField(native));
        core::CraftedDropdownOptions floating = options(true);
        floating.useNativeButton = true;
        floating.nativeButtonStyle = core::CraftedNativeButtonStyle::materialFloatingLabel;
        floating.hasError = true;
        floating.errorText = "toastErrorDetail";
        floating.fillWidth = true;
        auto *last = new core::CraftedDropdownField(floating);
        l->addWidget(last);
        l->addStretch(1);
        if (open) {
            core::CraftedDropdownOptions search = options(true);
            search.mode = core::DropdownMode::search;
            auto *f = new core::CraftedDropdownField(search);
            // The field goes to the top of the column, where there is space below it for the list.
            l->insertWidget(0, f);
            // The popup is placed by the trigger's position, which the layout settles once the
            // window is shown and its events have run. Opening before that would use an unfinished
            // geometry.
            w->show();
            drainEvents();
            f->requestOpen();
        }
        return w;
    };
    Gallery::capture("dropdown-triggers", [&] { return build(false); });
    Gallery::capture("dropdown-popup", [&] { return build(true); });
}

} // namespace
