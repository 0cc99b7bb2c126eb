/*
 * Checks the date picker from its plain date rules up to clicks and key presses in a window.
 * Tables cover range clamping and dialog windows, and month arithmetic is tested without a widget.
 * The DatePickerTest fixture then opens dialogs, picks days and compares the reported value with
 * the text in the field. It replaces the clock, the calendar type and the picker's calendar choice
 * for the whole process, and TearDown undoes this. Where a check depends on queued work,
 * drainEvents() or settlePicker() runs first.
 */
#include "core/clock.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/calendar_month.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_text.h"
#include "gallery.h"
#include "kit_window_test.h"

#include <QAccessible>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

using core::DateRange;
using core::DateTime;
using core::PickerCalendar;
namespace Rules = core::DatePickerRules;

DateTime day(int y, int m, int d)
{
    return DateTime::local(y, m, d);
}

// Use this instead of drainEvents() where a closed dialog must really be gone. Qt holds deferred
// deletes back when events are processed outside a running event loop, so they are sent here by
// hand.
void settlePicker()
{
    drainEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Finds a widget of the window by the name a screen reader would read.
template<class T = QWidget>
T *byName(QWidget *root, const QString &name)
{
    // Hidden widgets with the same name are skipped and the first visible match wins. The result
    // is null when nothing matches, so callers assert it before use.
    for (T *w : root->findChildren<T *>()) {
        if (w->accessibleName() == name && w->isVisible())
            return w;
    }
    return nullptr;
}

TEST(DatePickerRules, RangesAreNormalisedAndClamped)
{
    struct Case {
        const char *what;
        DateRange range;
        // An empty bound leaves that side open.
        std::optional<DateTime> first, last;
        DateRange expected;
    };
    // A range that misses the bounds collapses onto the nearest one: January to February 2020 with
    // a first day of 1 January 2024 becomes 1 January 2024 at both ends. A range that merely
    // crosses a bound is cut there.
    const Case cases[] = {
        {"backwards is swapped", {day(2024, 5, 9), day(2024, 5, 1)}, {}, {},
            {day(2024, 5, 1), day(2024, 5, 9)}},
        {"wholly before the first day", {day(2020, 1, 1), day(2020, 2, 1)}, day(2024, 1, 1), {},
            {day(2024, 1, 1), day(2024, 1, 1)}},
        {"wholly after the last day", {day(2030, 1, 1), day(2031, 1, 1)}, {}, day(2025, 6, 30),
            {day(2025, 6, 30), day(2025, 6, 30)}},
        {"ends on the bounds stay", {day(2024, 1, 1), day(2024, 12, 31)}, day(2024, 1, 1), day(2024, 12, 31),
            {day(2024, 1, 1), day(2024, 12, 31)}},
        {"crossing both bounds", {day(2023, 1, 1), day(2026, 1, 1)}, day(2024, 1, 1), day(2025, 1, 1),
            {day(2024, 1, 1), day(2025, 1, 1)}},
    };
    // The row's description is printed on failure, since the line number is the same for all rows.
    for (const Case &c : cases)
        EXPECT_EQ(Rules::clampRangeToBounds(c.range, c.first, c.last), c.expected) << c.what;
}

TEST(DatePickerRules, DialogWindows)
{
    struct Case {
        const char *what;
        DateTime initial;
        std::optional<DateTime> first, last;
        bool ethiopian;
        // Holds the initial start, the initial end, the first day and the last day, in that order.
        // For a single date the first two are equal.
        core::DateDialogWindow expected;
    };
    // Missing bounds are counted from the initial day after it has been clamped: 2030 with a last
    // day in June 2025 opens in 2025, so the first day is 1 January 1925 and not 1930. The
    // Ethiopian window grows to whole Gregorian years. When the bounds are crossed, the first day
    // wins.
    const Case cases[] = {
        {"Gregorian: a hundred years either side", day(2024, 3, 15), {}, {}, false,
            {day(2024, 3, 15), day(2024, 3, 15), day(1924, 1, 1), day(2124, 1, 1)}},
        {"Ethiopian: the fixed window", day(2024, 3, 15), {}, {}, true,
            {day(2024, 3, 15), day(2024, 3, 15), day(2000, 1, 1), day(2050, 12, 31)}},
        {"Ethiopian: a lease ending in 2055 widens the window", day(2055, 6, 30), {}, {}, true,
            {day(2055, 6, 30), day(2055, 6, 30), day(2000, 1, 1), day(2055, 12, 31)}},
        {"Ethiopian: a date of 1995 widens it backwards", day(1995, 2, 1), {}, {}, true,
            {day(1995, 2, 1), day(1995, 2, 1), day(1995, 1, 1), day(2050, 12, 31)}},
        {"an initial day after the last day opens at the last day", day(2030, 1, 1), {}, day(2025, 6, 30),
            false, {day(2025, 6, 30), day(2025, 6, 30), day(1925, 1, 1), day(2025, 6, 30)}},
        {"an initial day before the first day opens at the first day", day(2020, 1, 1), day(2024, 2, 1), {},
            true, {day(2024, 2, 1), day(2024, 2, 1), day(2024, 2, 1), day(2050, 12, 31)}},
        {"bounds the wrong way round hold one day", day(2024, 1, 1), day(2024, 5, 1), day(2024, 4, 1), false,
            {day(2024, 5, 1), day(2024, 5, 1), day(2024, 5, 1), day(2024, 5, 1)}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Rules::singleWindow(c.initial, c.first, c.last, c.ethiopian), c.expected) << c.what;

    // A range whose end lies past the Ethiopian window: the window holds both ends.
    const core::DateDialogWindow w = Rules::rangeWindow({day(2049, 1, 1), day(2052, 3, 1)}, {}, {}, true);
    EXPECT_EQ(w.initialEnd, day(2052, 3, 1));
    // The last day moves from the end of 2050 to the end of 2052, the year in which the range
    // ends.
    EXPECT_EQ(w.last, day(2052, 12, 31));
}

TEST(CalendarMonth, EthiopianMonthsMapToGregorianDays)
{
    // 2015 had six days of Pagume, so Meskerem 1, 2016 fell on 12 September 2023.
    const core::CalendarMonth meskerem
        = core::CalendarMonth::containing(PickerCalendar::ethiopian, QDate(2023, 9, 12));
    EXPECT_EQ(meskerem, (core::CalendarMonth {PickerCalendar::ethiopian, 2016, 1}));
    EXPECT_EQ(meskerem.dayCount(), 30);
    EXPECT_EQ(meskerem.firstDay(), QDate(2023, 9, 12));
    // An Ethiopian year has 13 months, so one step back from month 1 lands in month 13 of the year
    // before, not in month 12.
    const core::CalendarMonth pagume = meskerem.plusMonths(-1);
    EXPECT_EQ(pagume, (core::CalendarMonth {PickerCalendar::ethiopian, 2015, 13}));
    EXPECT_EQ(pagume.dayCount(), 6);
    // The day before Meskerem 1: neighbouring months meet without a gap or an overlap.
    EXPECT_EQ(pagume.lastDay(), QDate(2023, 9, 11));
    // One step reaches month 1 of 2016, twelve more reach its month 13, and the fourteenth reaches
    // month 1 of 2017.
    EXPECT_EQ(pagume.plusMonths(14), (core::CalendarMonth {PickerCalendar::ethiopian, 2017, 1}));
    EXPECT_EQ((core::CalendarMonth {PickerCalendar::ethiopian, 2016, 13}).dayCount(), 5);
    // A Tuesday: two blanks before it in a week from Sunday.
    EXPECT_EQ(meskerem.leadingBlanks(), 2);
    EXPECT_EQ(core::monthsBetween(pagume, meskerem), 1);
    EXPECT_EQ((core::CalendarMonth {PickerCalendar::gregorian, 2024, 1}).plusMonths(-1),
        (core::CalendarMonth {PickerCalendar::gregorian, 2023, 12}));
}

// Gives each test a window with a vertical layout, a fixed clock and a calendar that starts as
// Gregorian. Tests put pickers in with add() and reach into an open dialog with content() and
// dayButton().
class DatePickerTest : public KitWindowTest {
protected:
    DatePickerTest() : KitWindowTest({900, 700}) { }
    void SetUp() override
    {
        KitWindowTest::SetUp();
        core::EthiopianCalendarService::setClock(&clock);
        core::EthiopianCalendarService::setCalendarType(false);
        // The choice is a callback that reads the member when it is asked, so a test can switch
        // calendars after SetUp, as long as it does so before it opens the dialog.
        core::CraftedDatePicker::setCalendarChoice([this] { return ethiopian; });
        new QVBoxLayout(window.get());
    }
    void TearDown() override
    {
        // The callback captures this fixture and the service holds a pointer to its clock. Both
        // must be let go before the fixture is destroyed, or the next use would reach freed
        // memory.
        core::CraftedDatePicker::setCalendarChoice({});
        core::EthiopianCalendarService::setCalendarType(false);
        core::EthiopianCalendarService::setClock(nullptr);
        KitWindowTest::TearDown();
    }
    // The layout gives the picker to the window, which then owns it, so tests keep plain pointers
    // and delete nothing. Events are drained so that the picker is laid out before it is clicked.
    core::CraftedDatePicker *add(core::CraftedDatePicker *picker)
    {
        window->layout()->addWidget(picker);
        drainEvents();
        return picker;
    }
    // Null while no dialog is open, so it also serves to check that opening worked. Ask again
    // after reopening, because a new dialog has its own content.
    core::CraftedDateDialogContent *content(core::CraftedDatePicker *picker)
    {
        return picker->openDialog() ? picker->openDialog()->findChild<core::CraftedDateDialogContent *>()
                                    : nullptr;
    }
    // Finds a day by its date and not by its label, so it does not depend on the calendar or the
    // language. Null without an open dialog.
    QAbstractButton *dayButton(core::CraftedDatePicker *picker, QDate date)
    {
        auto *c = content(picker);
        return c ? reinterpret_cast<QAbstractButton *>(c->grid()->buttonFor(date)) : nullptr;
    }

    // At 09:30 UTC it is 15 March in every zone from UTC-9 to UTC+14, so today does not depend on
    // the time zone of the machine within that span.
    core::FakeClock clock {DateTime::utc(2024, 3, 15, 9, 30)};
    bool ethiopian = false;
};

TEST_F(DatePickerTest, PicksAGregorianDayByMouse)
{
    std::optional<DateTime> reported;
    auto *picker
        = add(core::CraftedDatePicker::single({.onDateSelected = [&](DateTime d) { reported = d; }}));
    EXPECT_EQ(picker->fieldText(), "Select Date");
    EXPECT_EQ(picker->accessibleName(), "Select Date");
    QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(20, 20));
    drainEvents();
    ASSERT_NE(content(picker), nullptr);
    // No value: the dialog opens at today.
    EXPECT_EQ(content(picker)->grid()->focusDay(), QDate(2024, 3, 15));
    auto *ok = picker->openDialog()->confirmButton();
    // Searching from the window works because the dialog is opened inside it and is not a separate
    // top-level window.
    QAbstractButton *target = byName<QAbstractButton>(window.get(), "March 20, 2024");
    ASSERT_NE(target, nullptr);
    // This click just marks the day in the dialog. The value reaches onDateSelected when OK is
    // pressed.
    target->click();
    EXPECT_TRUE(ok->isEnabled());
    ok->click();
    settlePicker();
    EXPECT_EQ(reported, day(2024, 3, 20));
    EXPECT_EQ(picker->fieldText(), "Mar 20, 2024");
    EXPECT_EQ(picker->openDialog(), nullptr);
}

TEST_F(DatePickerTest, ScreenReadersMeetAButtonThatOpensTheDialog)
{
    auto *picker = add(new core::CraftedDatePicker({.selectedDate = day(2024, 3, 15),
        .validator = [](std::optional<DateTime>) { return std::optional<QString>("Too early."); },
        .label = "selectDate"}));
    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(picker);
    ASSERT_NE(a11y, nullptr);
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    // Without a name of its own the field is read by its date, and the description is left to the
    // error.
    EXPECT_EQ(a11y->text(QAccessible::Name), "Mar 15, 2024");
    EXPECT_EQ(a11y->text(QAccessible::Description), "Too early.");
    ASSERT_NE(a11y->actionInterface(), nullptr);
    // Takes the route of assistive technology, which presses the button without a mouse or key
    // event.
    a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    drainEvents();
    EXPECT_NE(picker->openDialog(), nullptr);

    // Named by its role, the field keeps that name as its date changes; the date is described.
    auto *named = add(new core::CraftedDatePicker({.selectedDate = day(2024, 3, 15),
        .validator = [](std::optional<DateTime>) { return std::optional<QString>("Too early."); },
        .accessibleName = "Payment Date"}));
    EXPECT_EQ(named->accessibleName(), "Payment Date");
    // With a fixed name the date moves into the description, ahead of the error.
    EXPECT_EQ(named->accessibleDescription(), "Mar 15, 2024 · Too early.");
    // The new options carry no validator, so the error goes and the description is the date alone.
    // The name is given again because the options are replaced as a whole.
    named->setOptions({.selectedDate = day(2024, 3, 20), .accessibleName = "Payment Date"});
    EXPECT_EQ(named->accessibleName(), "Payment Date");
    EXPECT_EQ(named->accessibleDescription(), "Mar 20, 2024");
}

TEST_F(DatePickerTest, AnEthiopianPickIsTheSameStoredDay)
{
    ethiopian = true;
    // A second switch besides the fixture's flag: the flag answers the picker's calendar choice,
    // while this one is the service's own setting.
    core::EthiopianCalendarService::setCalendarType(true);
    std::optional<DateTime> reported;
    auto *picker = add(new core::CraftedDatePicker(
        {.selectedDate = day(2024, 3, 15), .onDateSelected = [&](DateTime d) { reported = d; }}));
    picker->select();
    drainEvents();
    auto *c = content(picker);
    ASSERT_NE(c, nullptr);
    // 15 March 2024 is Megabit 6, 2016.
    EXPECT_EQ(c->grid()->month(), (core::CalendarMonth {PickerCalendar::ethiopian, 2016, 7}));
    QAbstractButton *megabit10 = byName<QAbstractButton>(window.get(), "መጋቢት 10, 2016");
    ASSERT_NE(megabit10, nullptr);
    megabit10->click();
    picker->openDialog()->confirmButton()->click();
    drainEvents();
    // Megabit 10 is four days after Megabit 6, which is 15 March, so the stored Gregorian day is
    // 19 March.
    EXPECT_EQ(reported, day(2024, 3, 19));
    EXPECT_EQ(picker->fieldText(), "መጋቢት 10, 2016");
}

TEST_F(DatePickerTest, ALeaseEndingIn2055OpensInsideTheEthiopianWindow)
{
    ethiopian = true;
    std::optional<DateTime> reported;
    auto *picker = add(new core::CraftedDatePicker(
        {.selectedDate = day(2055, 6, 30), .onDateSelected = [&](DateTime d) { reported = d; }}));
    picker->select();
    drainEvents();
    auto *c = content(picker);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->grid()->focusDay(), QDate(2055, 6, 30));
    EXPECT_TRUE(c->grid()->isPickable(QDate(2055, 6, 30)));
    EXPECT_EQ(c->start(), QDate(2055, 6, 30));
    // The year list reaches the Ethiopian year of the date.
    const QListWidget *years = c->yearList();
    // The Ethiopian year turns in September, so 30 June 2055 lies in 2047 but the window's last
    // day, 31 December 2055, lies in 2048. The list has to run to the latter.
    EXPECT_EQ(years->item(years->count() - 1)->text(),
        QString::number(core::EthiopianDate::fromGregorian(QDate(2055, 12, 31)).year));
    // Confirmed without touching a day: the stored date must come back unchanged, not pulled in to
    // the end of 2050.
    picker->openDialog()->confirmButton()->click();
    drainEvents();
    EXPECT_EQ(reported, day(2055, 6, 30));
}

TEST_F(DatePickerTest, DismissedOrDisabledChangesNothing)
{
    int calls = 0;
    auto *picker = add(new core::CraftedDatePicker(
        {.selectedDate = day(2024, 1, 5), .onDateSelected = [&](DateTime) { ++calls; }}));
    picker->select();
    drainEvents();
    ASSERT_NE(dayButton(picker, QDate(2024, 1, 9)), nullptr);
    // A day is picked and then cancelled, so the callback count below also proves that a marked
    // day is dropped with the dialog.
    dayButton(picker, QDate(2024, 1, 9))->click();
    picker->openDialog()->cancelButton()->click();
    drainEvents();
    picker->select();
    drainEvents();
    // Sent to whatever has the focus, as a real key press would be. Once the dialog is open that
    // is a widget inside it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    drainEvents();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(picker->currentDate(), day(2024, 1, 5));

    QWidget *built = nullptr;
    bool builderHadTap = true;
    auto *disabled = add(
        new core::CraftedDatePicker({.enabled = false, .builder = [&](const core::DatePickerData &data) {
                                         // A disabled picker hands its builder an empty onTap, so
                                         // a custom field can tell that there is nothing to open.
                                         builderHadTap = bool(data.onTap);
                                         return built = new QLabel(data.text);
                                     }}));
    EXPECT_FALSE(builderHadTap);
    QTest::mouseClick(built, Qt::LeftButton);
    // The direct call is tried besides the mouse, so the disabled state has to hold in select()
    // too and not just in the click handling.
    disabled->select();
    drainEvents();
    EXPECT_EQ(disabled->openDialog(), nullptr);
}

TEST_F(DatePickerTest, OwnerUpdatesReplaceOnlyChangedValues)
{
    core::CraftedDatePickerOptions o {.selectedDate = day(2024, 1, 5)};
    auto *picker = add(new core::CraftedDatePicker(o));
    picker->select();
    drainEvents();
    dayButton(picker, QDate(2024, 1, 20))->click();
    picker->openDialog()->confirmButton()->click();
    drainEvents();
    // The owner still says 5 January, as before. Options are compared with the previous options
    // and not with the current value, so the user's 20 January stays.
    picker->setOptions(o);
    EXPECT_EQ(picker->currentDate(), day(2024, 1, 20));
    // Now the owner's own value differs from its last one, 5 January, and so it replaces the
    // user's pick.
    o.selectedDate = day(2024, 2, 2);
    picker->setOptions(o);
    EXPECT_EQ(picker->currentDate(), day(2024, 2, 2));
}

TEST_F(DatePickerTest, RangePickedBackwardsIsSwappedAndClamped)
{
    std::optional<DateRange> reported;
    auto *picker = add(core::CraftedDatePicker::range({.onRangeSelected = [&](DateRange r) { reported = r; },
        .label = "selectDateRange",
        .firstDate = day(2024, 3, 1),
        .lastDate = day(2024, 4, 30)}));
    EXPECT_EQ(picker->fieldText(), "Select date range");
    picker->select();
    drainEvents();
    auto *c = content(picker);
    ASSERT_NE(c, nullptr);
    // The previous-month button stops at the first month.
    auto *previous = c->findChild<QAbstractButton *>("previousMonth");
    // No range is stored, so the dialog opens at today, in March 2024, which is also the month of
    // the first day.
    EXPECT_FALSE(previous->isEnabled());
    c->findChild<QAbstractButton *>("nextMonth")->click();
    EXPECT_EQ(c->grid()->month().month, 4);
    EXPECT_TRUE(previous->isEnabled());
    previous->click();
    EXPECT_FALSE(previous->isEnabled());
    // One day before the first day. The bound applies to single days as well as to the month
    // buttons.
    EXPECT_FALSE(c->grid()->isPickable(QDate(2024, 2, 29)));
    dayButton(picker, QDate(2024, 3, 25))->click();
    // One click gives a range just one of its ends, so it cannot be confirmed yet.
    EXPECT_FALSE(picker->openDialog()->confirmButton()->isEnabled());
    // Earlier than the first click. The ends are put in order, so 25 and then 4 is reported as 4
    // to 25 March.
    dayButton(picker, QDate(2024, 3, 4))->click();
    picker->openDialog()->confirmButton()->click();
    drainEvents();
    ASSERT_TRUE(reported);
    EXPECT_EQ(*reported, (DateRange {day(2024, 3, 4), day(2024, 3, 25)}));
    EXPECT_EQ(picker->fieldText(), "Mar 4, 2024 - Mar 25, 2024");

    // A stored range wholly after the last day opens as the last day twice.
    auto *late = add(core::CraftedDatePicker::range(
        {.selectedRange = DateRange {day(2030, 1, 1), day(2030, 2, 1)}, .lastDate = day(2024, 4, 30)}));
    late->select();
    drainEvents();
    EXPECT_EQ(content(late)->start(), QDate(2024, 4, 30));
    EXPECT_EQ(content(late)->end(), QDate(2024, 4, 30));
}

TEST_F(DatePickerTest, KeyboardOpensMovesAndPicks)
{
    std::optional<DateTime> reported;
    auto *picker = add(new core::CraftedDatePicker(
        {.selectedDate = day(2024, 1, 31), .onDateSelected = [&](DateTime d) { reported = d; }}));
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Space);
    drainEvents();
    auto *c = content(picker);
    ASSERT_NE(c, nullptr);
    QWidget *focused = QApplication::focusWidget();
    ASSERT_EQ(focused, reinterpret_cast<QWidget *>(c->grid()->buttonFor(QDate(2024, 1, 31))));
    // The month is one stop in the Tab order: Tab leaves the days, Shift+Tab comes back to the day.
    QTest::keyClick(focused, Qt::Key_Tab);
    EXPECT_FALSE(c->grid()->isAncestorOf(QApplication::focusWidget()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), focused);
    // Right crosses into February, Page Up goes back a month (same day number where it exists).
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    // 31 January plus one day: the grid turns to the next month by itself and the focus follows.
    // Down then adds a week, from 1 to 8 February.
    EXPECT_EQ(c->grid()->focusDay(), QDate(2024, 2, 1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(c->grid()->focusDay(), QDate(2024, 2, 8));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
    EXPECT_EQ(c->grid()->focusDay(), QDate(2024, 3, 8));
    // The focused widget is asked for anew after each key, because every move puts the focus on
    // the button of another day.
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "March 8, 2024");
    // Return on a day picks it and closes the dialog in one step, with no press of OK.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settlePicker();
    EXPECT_EQ(reported, day(2024, 3, 8));
    EXPECT_EQ(picker->openDialog(), nullptr);
}

// Keys sent the moment the dialog opens reach the chosen day: the day holds the focus from the start,
// and it keeps it once the opening has settled.
TEST_F(DatePickerTest, TheDialogOpensWithTheFocusOnTheDay)
{
    std::optional<DateTime> reported;
    auto *picker = add(new core::CraftedDatePicker(
        {.selectedDate = day(2024, 1, 31), .onDateSelected = [&](DateTime d) { reported = d; }}));
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Space);
    // No events are drained between the key and this lookup. Draining here would hide a dialog
    // that takes the focus late.
    auto *c = content(picker);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(
        QApplication::focusWidget(), reinterpret_cast<QWidget *>(c->grid()->buttonFor(QDate(2024, 1, 31))));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    drainEvents();
    // Checked after the drain, so anything queued by the opening has had its chance to move the
    // focus away.
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "January 30, 2024");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settlePicker();
    EXPECT_EQ(reported, day(2024, 1, 30));
}

TEST_F(DatePickerTest, KeyboardWorksInsideAModal)
{
    std::optional<DateTime> reported;
    auto *form = new QWidget;
    auto *layout = new QVBoxLayout(form);
    auto *picker = new core::CraftedDatePicker(
        {.selectedDate = day(2024, 1, 10), .onDateSelected = [&](DateTime d) { reported = d; }});
    layout->addWidget(picker);
    // The dialog now opens from a picker that is itself inside a modal sheet. The focus has to
    // pass from the sheet to the day, or the arrow keys below would not reach the grid.
    core::showCraftedModalBottomSheet(window.get(), form, {.title = QString("selectDate")});
    drainEvents();
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Space);
    drainEvents();
    auto *c = content(picker);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(
        QApplication::focusWidget(), reinterpret_cast<QWidget *>(c->grid()->buttonFor(QDate(2024, 1, 10))));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "January 11, 2024");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    settlePicker();
    EXPECT_EQ(reported, day(2024, 1, 11));
}

TEST_F(DatePickerTest, YearListJumpsToAYear)
{
    auto *picker = add(new core::CraftedDatePicker({.selectedDate = day(2024, 5, 5)}));
    picker->select();
    drainEvents();
    auto *c = content(picker);
    c->findChild<QAbstractButton *>("monthTitle")->click();
    ASSERT_TRUE(c->yearList()->isVisible());
    const auto items = c->yearList()->findItems("2031", Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1);
    // Emitted by hand because it depends on the platform whether one click or two activate a list
    // item.
    emit c->yearList()->itemActivated(items.front());
    // The month is kept and just the year changes: May 2024 becomes May 2031, and the grid takes
    // the place of the list again.
    EXPECT_EQ(c->grid()->month(), (core::CalendarMonth {PickerCalendar::gregorian, 2031, 5}));
    EXPECT_TRUE(c->grid()->isVisible());
}

TEST_F(DatePickerTest, RequiredDateResetsOnceAndTellsTheOwner)
{
    int errors = 0;
    QList<DateTime> reported;
    // A validator that rejects everything must not make the reset repeat.
    auto *picker = add(new core::CraftedDatePicker({.onDateSelected = [&](DateTime d) { reported.append(d); },
        .validator
        = [](std::optional<DateTime>) { return std::optional<QString>("Start date is required."); },
        .onValidationError = [&] { ++errors; }}));
    EXPECT_TRUE(picker->hasError());
    // Each pass drains the queue and sets the same options again, which gives a repeated reset
    // five chances to show up in the counters.
    for (int i = 0; i < 5; ++i) {
        drainEvents();
        picker->setOptions(picker->options());
    }
    drainEvents();
    EXPECT_EQ(errors, 1);
    ASSERT_EQ(reported.size(), 1);
    // The reset reports the moment of the fixture's clock, so it is compared with now() and not
    // with a bare day().
    EXPECT_EQ(reported.front(), clock.now());

    // Without onValidationError a missing date stays missing and shows its error.
    auto *plain = add(new core::CraftedDatePicker({.onDateSelected = [&](DateTime d) { reported.append(d); },
        .validator =
            [](std::optional<DateTime> d) {
                return d ? std::nullopt : std::optional<QString>("Start date is required.");
            }}));
    drainEvents();
    EXPECT_EQ(plain->currentDate(), std::nullopt);
    EXPECT_EQ(plain->errorText(), "Start date is required.");
    // Both pickers append to the same list, so a count that stays at 1 shows that the second one
    // reported nothing.
    EXPECT_EQ(reported.size(), 1);
}

TEST_F(DatePickerTest, Gallery)
{
    for (bool narrow : {true, false}) {
        // The flag is captured by value, so the function that builds the sample does not depend on
        // the loop variable.
        Gallery::capture(narrow ? "date-picker-narrow" : "date-picker-wide", [narrow] {
            auto *w = new QWidget;
            w->resize(narrow ? 360 : 720, 300);
            auto *col = new QVBoxLayout(w);
            col->addWidget(core::CraftedDatePicker::single({}));
            col->addWidget(new core::CraftedDatePicker({.selectedDate = day(2024, 3, 15)}));
            col->addWidget(new core::CraftedDatePicker({.validator =
                                                            [](std::optional<DateTime>) {
                                                                return std::optional<QString>(
                                                                    core::kitText("rangeStartDate") + ": "
                                                                    + core::kitText("selectDate") + ".");
                                                            },
                .label = "rangeStartDate"}));
            col->addWidget(core::CraftedDatePicker::range(
                {.selectedRange = DateRange {day(2024, 3, 1), day(2024, 4, 30)}}));
            col->addWidget(new core::CraftedDatePicker({.selectedDate = day(2024, 3, 15), .enabled = false}));
            col->addStretch();
            return w;
        });
    }
    for (bool eth : {false, true}) {
        for (bool narrow : {true, false}) {
            Gallery::capture(
                QString("date-dialog-%1-%2").arg(eth ? "ethiopian" : "gregorian", narrow ? "narrow" : "wide"),
                [eth, narrow] {
                    auto *w = new QWidget;
                    w->resize(narrow ? 390 : 900, 720);
                    // The setting is shared by the process, so it is switched inside the function,
                    // right where the dialog is built, and put back before the sample is returned.
                    // The next sample then starts from Gregorian.
                    core::EthiopianCalendarService::setCalendarType(eth);
                    core::CraftedDateDialogContent::Options o {
                        eth ? PickerCalendar::ethiopian : PickerCalendar::gregorian, eth, QDate(2024, 3, 5),
                        QDate(2024, 3, 19), QDate(2000, 1, 1), QDate(2050, 12, 31)};
                    w->show();
                    // The result is ignored, since the dialog is opened just to be pictured and
                    // nobody confirms it.
                    core::openCraftedDateDialog(o, w, [](auto) {});
                    core::EthiopianCalendarService::setCalendarType(false);
                    return w;
                });
        }
    }
}

} // namespace
