/*
 * Drives a running application's widgets with mouse and key events, as a user would, and reads
 * back what they show. Calls such as click, type and key find a control by its accessible name or
 * button text, wait for it, send the events and then drain the event loop so that the next call
 * meets the result. The keyboard walks build on the application's one focus widget and active
 * window, so each starts where the call before it left the focus. Failures are mostly recorded
 * with ADD_FAILURE together with a false return, which lets a test go on or stop.
 */
#include "support/window_driver.h"

#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_toast.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Gives the text as a user reads it. A "&" is dropped and the character after it taken as it is,
// so "&Save" becomes "Save" and "A && B" becomes "A & B". A "&" at the very end has nothing to
// mark and is kept.
QString withoutMarks(const QString &text)
{
    QString read;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        read += text[i];
    }
    return read;
}

// A slider moved by keys to the number the text holds.
bool slideToNumber(QWidget *slider, const QString &name, const QString &text)
{
    bool number = false;
    // toInt takes whole numbers only: "12" passes, while "12.5", "12 km" and an empty text fail.
    const int value = text.toInt(&number);
    if (!number) {
        ADD_FAILURE() << "slider \"" << name.toStdString() << "\" takes a number, not " << text.toStdString();
        return false;
    }
    return WindowDriver::slideTo(slider, value);
}

} // namespace

// The roots are a function and not a list, because top-level windows come and go while a test
// runs.
WindowDriver::WindowDriver() : m_roots([] { return QApplication::topLevelWidgets(); }) { }

WindowDriver::WindowDriver(Roots roots) : m_roots(std::move(roots)) { }

// An accessible name wins over a button's text. A widget with neither gives an empty string.
QString WindowDriver::nameOf(const QWidget *widget)
{
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    auto *button = qobject_cast<const QAbstractButton *>(widget);
    return button ? withoutMarks(button->text()) : QString();
}

// A button without an accessible name also answers to its raw text: "Save && close" is found both
// by that and by "Save & close". Once an accessible name is set, the text no longer counts.
bool WindowDriver::isNamed(const QWidget *widget, const QString &name)
{
    if (nameOf(widget) == name)
        return true;
    auto *button = qobject_cast<const QAbstractButton *>(widget);
    return button && widget->accessibleName().isEmpty() && button->text() == name;
}

void WindowDriver::flushDeletions()
{
    // Widgets a rebuild let go are gone before a search, so an old copy is never found.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool WindowDriver::click(const QString &name, std::chrono::milliseconds limit) const
{
    auto *widget = waitFor<QWidget>(name, limit);
    if (!widget) {
        ADD_FAILURE() << "no control \"" << name.toStdString() << "\" on " << names().toStdString();
        return false;
    }
    // The click may rebuild the page and delete the widget, so the pointer is not used after this.
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    drainEvents();
    return true;
}

// Records no failure of its own, unlike click: false tells the caller that the button is absent or
// not visible.
bool WindowDriver::clickObject(const QString &objectName) const
{
    auto *button = object<QAbstractButton>(objectName);
    if (!button || !button->isVisible())
        return false;
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    drainEvents();
    return true;
}

// Replaces the content of a named line edit, or moves a named slider to the number in the text. It
// waits up to 15 seconds for the control to be there and enabled; when several match, the last one
// found is used.
bool WindowDriver::type(const QString &name, const QString &text) const
{
    QWidget *control = nullptr;
    waitUntil(
        [&] {
            // Cleared on each turn, since the widget found on the turn before may be deleted by
            // flushDeletions.
            control = nullptr;
            flushDeletions();
            for (QWidget *widget : shown())
                if ((qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSlider *>(widget))
                    && isNamed(widget, name))
                    control = widget;
            return control && control->isEnabled();
        },
        15s);
    // The wait can also end by timeout with a disabled control in hand, so enabled is asked again.
    // Such a control ends in the failure below.
    if (control && control->isEnabled() && qobject_cast<QAbstractSlider *>(control))
        return slideToNumber(control, name, text);
    auto *edit = control && control->isEnabled() ? qobject_cast<QLineEdit *>(control) : nullptr;
    if (!edit) {
        ADD_FAILURE() << "no field \"" << name.toStdString() << "\" on " << names().toStdString();
        return false;
    }
    // The old text is removed by a key of its own, so an empty new text leaves the field empty
    // instead of unchanged.
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    drainEvents();
    return true;
}

// Takes the line edit itself or a widget that contains one. Unlike type, it neither clears the
// field nor moves the focus, so the text goes in at the cursor. A null field is reported as a
// failure.
bool WindowDriver::typeInto(QWidget *field, const QString &text)
{
    auto *edit = field ? qobject_cast<QLineEdit *>(field) : nullptr;
    if (field && !edit)
        edit = field->findChild<QLineEdit *>();
    if (!edit) {
        ADD_FAILURE() << "no line edit to type \"" << text.toStdString() << "\" into";
        return false;
    }
    QTest::keyClicks(edit, text);
    drainEvents();
    return true;
}

// Goes to the minimum with Home and then up with Right until the value is reached or passed. On a
// slider of 0 to 10 that moves by 5, the value 5 takes one press, while 7 goes 0, 5, 10 and
// returns false because 10 is not 7.
bool WindowDriver::slideTo(QWidget *control, int value)
{
    auto *slider = qobject_cast<QAbstractSlider *>(control);
    if (!slider && control)
        slider = control->findChild<QAbstractSlider *>();
    if (!slider || value < slider->minimum() || value > slider->maximum()) {
        ADD_FAILURE() << "no slider that reaches " << value;
        return false;
    }
    QApplication::setActiveWindow(slider->window());
    slider->setFocus();
    // Read before the first key, because a rebuild may delete this slider. The loop makes one pass
    // more than there are steps: from 0 to 10 takes ten presses, and the eleventh pass sees the
    // 10.
    const int steps = slider->maximum() - slider->minimum();
    QTest::keyClick(slider, Qt::Key_Home);
    drainEvents();
    // A step may build the form again: each key goes to the slider that holds the focus then.
    for (int guard = 0; guard <= steps; ++guard) {
        auto *now = qobject_cast<QAbstractSlider *>(QApplication::focusWidget());
        if (!now) {
            ADD_FAILURE() << "the slider lost the focus on its way to " << value;
            return false;
        }
        // Passing the value ends the walk with false and no recorded failure, so the caller has to
        // look at the result.
        if (now->value() >= value)
            return now->value() == value;
        QTest::keyClick(now, Qt::Key_Right);
        drainEvents();
    }
    // Reached when the presses left the value below the target.
    return false;
}

bool WindowDriver::key(const QString &name, Qt::Key key, Qt::KeyboardModifiers modifiers) const
{
    auto *widget = waitFor<QWidget>(name);
    if (!widget) {
        ADD_FAILURE() << "no control \"" << name.toStdString() << "\" on " << names().toStdString();
        return false;
    }
    // The window a person works in is the active one.
    QApplication::setActiveWindow(widget->window());
    widget->setFocus();
    QTest::keyClick(widget, key, modifiers);
    drainEvents();
    return true;
}

// Opens a menu of the visible menu bar by mouse and clicks an entry in it. Both names are compared
// without shortcut marks, so "&File" is asked for as "File".
bool WindowDriver::chooseMenu(const QString &menu, const QString &entry) const
{
    QMenuBar *bar = nullptr;
    for (QMenuBar *shownBar : shown<QMenuBar>())
        bar = shownBar;
    QAction *opens = nullptr;
    for (QAction *action : bar ? bar->actions() : QList<QAction *> {})
        if (withoutMarks(action->text()) == menu)
            opens = action;
    if (!opens) {
        ADD_FAILURE() << "no menu \"" << menu.toStdString() << "\" in the menu bar";
        return false;
    }
    QApplication::setActiveWindow(bar->window());
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(opens).center());
    QMenu *popup = nullptr;
    QAction *chosen = nullptr;
    // The popup and its entry are looked up afresh on each turn, and a popup that is not visible
    // yet offers no entries, so nothing is clicked before the menu is open.
    waitUntil(
        [&] {
            popup = opens->menu();
            chosen = nullptr;
            for (QAction *action : popup && popup->isVisible() ? popup->actions() : QList<QAction *> {})
                if (withoutMarks(action->text()) == entry)
                    chosen = action;
            return chosen != nullptr;
        },
        5s);
    if (!chosen) {
        ADD_FAILURE() << "no entry \"" << entry.toStdString() << "\" in the menu " << menu.toStdString();
        return false;
    }
    // The geometry is in the popup's own coordinates, so the click has to go to the popup and not
    // to the bar.
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(chosen).center());
    drainEvents();
    // The desktop gives the window its keys back once the menu has closed.
    if (!QApplication::activeWindow())
        bar->window()->activateWindow();
    drainEvents();
    return true;
}

void WindowDriver::finishReads()
{
    finishWorkerReads();
}

bool WindowDriver::keyToFocus(Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Without a focused control the key goes to the active window, as the desktop sends it.
    QWidget *focused
        = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    if (!focused) {
        ADD_FAILURE() << "nothing holds the focus for a key";
        return false;
    }
    QTest::keyClick(focused, key, modifiers);
    drainEvents();
    return true;
}

bool WindowDriver::tabTo(const QString &name, bool backwards, int most) const
{
    // A page drawn anew after a write keeps its controls out of the Tab chain (or disabled) for a
    // moment; a walk that missed the control is tried again once it stands still, as a user would.
    QStringList passed;
    // A walk that merely misses the control records no failure, which leaves room for the second
    // one.
    if (walkTo(name, backwards, most, passed))
        return true;
    // The message below lists the stops of the second walk only.
    passed.clear();
    if (steady(name) && walkTo(name, backwards, most, passed))
        return true;
    ADD_FAILURE() << (backwards ? "Shift+Tab" : "Tab") << " did not reach \"" << name.toStdString()
                  << "\" in two walks of " << most
                  << " presses; the second passed: " << passed.join(QStringLiteral(" > ")).toStdString();
    return false;
}

// Presses first and looks afterwards, so a control that already has the focus is found only by
// going round the chain: from A in a ring of A, B and C, reaching A takes three presses. Each stop
// that is not the target is added to `passed`.
bool WindowDriver::walkTo(const QString &name, bool backwards, int most, QStringList &passed)
{
    for (int i = 0; i < most; ++i) {
        // Without a focused control the key goes to the active window, as the desktop sends it.
        QWidget *focused
            = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        if (!focused) {
            ADD_FAILURE() << "no window is active to Tab in, towards \"" << name.toStdString() << "\"";
            return false;
        }
        QTest::keyClick(focused, Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        drainEvents();
        QWidget *now = QApplication::focusWidget();
        if (now && isNamed(now, name))
            return true;
        // A stop reads like "Save(QPushButton)"; the class name still identifies a widget that has
        // no name.
        passed << (now ? nameOf(now) + u'(' + QString::fromLatin1(now->metaObject()->className()) + u')'
                       : QStringLiteral("nothing"));
    }
    return false;
}

// Sends one arrow key until the named control holds the focus. It looks before each press, so a
// control that is focused already needs none.
bool WindowDriver::arrowTo(const QString &name, Qt::Key key, int most) const
{
    QStringList passed;
    for (int i = 0; i < most; ++i) {
        if (QWidget *now = QApplication::focusWidget(); now && isNamed(now, name))
            return true;
        // keyToFocus has recorded the failure already.
        if (!keyToFocus(key))
            return false;
        QWidget *now = QApplication::focusWidget();
        passed << (now ? nameOf(now) : QStringLiteral("nothing"));
    }
    // The loop looks only before a press, so the effect of the last one is seen here: with `most`
    // at 3 there are three presses and four looks.
    if (QWidget *now = QApplication::focusWidget(); now && isNamed(now, name))
        return true;
    ADD_FAILURE() << "the arrows did not reach \"" << name.toStdString() << "\" in " << most
                  << " presses: " << passed.join(QStringLiteral(" > ")).toStdString();
    return false;
}

bool WindowDriver::tabAndType(const QString &name, const QString &text) const
{
    if (!tabTo(name))
        return false;
    // The focus is read again after the walk, since tabTo tells only that the control was reached,
    // not which widget it is.
    if (auto *slider = qobject_cast<QAbstractSlider *>(QApplication::focusWidget()))
        return slideToNumber(slider, name, text);
    // A line edit reached by Tab holds its text selected, so the typing replaces it.
    QTest::keyClicks(QApplication::focusWidget(), text);
    drainEvents();
    return true;
}

bool WindowDriver::tabAndPress(const QString &name, bool backwards, int most) const
{
    // Without this wait the walk could use up its presses on a page that does not have the control
    // yet.
    if (!waitFor(name)) {
        ADD_FAILURE() << "no \"" << name.toStdString() << "\" to Tab to: " << names().toStdString();
        return false;
    }
    // A control that holds the focus already (given back by a closed sheet) is pressed at once.
    if (QWidget *now = QApplication::focusWidget(); now && isNamed(now, name))
        return keyToFocus(Qt::Key_Space);
    // Space goes out only if the walk arrived, so no other control is pressed by mistake.
    return tabTo(name, backwards, most) && keyToFocus(Qt::Key_Space);
}

// Waits until the name has belonged to one and the same widget for `hold`, and gives up after 30
// seconds. With a hold of 300 ms, a control replaced after 200 ms starts the count again and is
// steady at 500 ms at the earliest.
bool WindowDriver::steady(const QString &name, std::chrono::milliseconds hold) const
{
    // A QPointer turns null when its widget is deleted, so a new widget at the same address is not
    // taken for the old one.
    QPointer<QWidget> seen;
    QElapsedTimer since;
    return waitUntil(
        [&] {
            QWidget *now = named(name);
            if (now != seen.data()) {
                seen = now;
                since.start();
                return false;
            }
            // With no widget found, both pointers are null and compare equal. Testing `now` first
            // returns false then and keeps a timer that was never started from being read.
            return now && since.elapsed() >= hold.count();
        },
        30s);
}

// A list that is not found gives no rows, just like an empty one, and no failure is recorded.
QStringList WindowDriver::rows(const QString &list) const
{
    QStringList texts;
    if (auto *view = named<QListWidget>(list)) {
        for (int i = 0; i < view->count(); ++i)
            texts << view->item(i)->text();
        return texts;
    }
    // Another list reads its rows as a screen reader does.
    if (auto *view = named<QAbstractItemView>(list); view && view->model())
        for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i) {
            // Rows are counted under the view's root index, which need not be the top of the
            // model. Only the first column is read.
            const QModelIndex row = view->model()->index(i, 0, view->rootIndex());
            const QString read = row.data(Qt::AccessibleTextRole).toString();
            texts << (read.isEmpty() ? row.data().toString() : read);
        }
    return texts;
}

// Opens the first row whose text begins with `start`, using keys alone. With "Garage" and "Garden"
// in the list, "Gar" opens "Garage". The list may still be filling, so the search repeats for up
// to 15 seconds.
bool WindowDriver::enterRow(const QString &list, const QString &start) const
{
    QListWidget *view = nullptr;
    int row = -1;
    waitUntil(
        [&] {
            view = named<QListWidget>(list);
            // Reset with the view, so that an index found in an earlier list is never used on a
            // rebuilt one.
            row = -1;
            for (int i = 0; view && i < view->count() && row < 0; ++i)
                if (view->item(i)->text().startsWith(start))
                    row = i;
            return row >= 0;
        },
        15s);
    if (row < 0) {
        ADD_FAILURE() << "no row " << start.toStdString() << " in " << rows(list).join(", ").toStdString();
        return false;
    }
    view->setFocus();
    // Home gives the count a fixed start: row 2 is then two presses of Down away, whichever row
    // was current before.
    QTest::keyClick(view, Qt::Key_Home);
    for (int i = 0; i < row; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    drainEvents();
    return true;
}

// Opens the date field's dialog by keyboard, pages by the given number of months and takes the day
// that is focused then. True means that the keys were sent; the date in the field is not checked.
bool WindowDriver::pickDate(const QString &field, int monthsFromShown) const
{
    auto *picker = waitFor<QWidget>(field);
    if (!picker) {
        ADD_FAILURE() << "no date field \"" << field.toStdString() << "\" on " << names().toStdString();
        return false;
    }
    // The window a person clicked into is the active one.
    QApplication::setActiveWindow(picker->window());
    picker->setFocus();
    QTest::keyClick(picker, Qt::Key_Space);
    // The keys go to the month once one of its days has held the focus for a while: the dialog
    // gives it to its title first, then to the day, as it opens.
    QElapsedTimer held;
    const bool focused = waitUntil(
        [&] {
            QWidget *focus = QApplication::focusWidget();
            // A day is recognised by its parent, the month grid; the dialog's title has another
            // parent.
            if (!focus || !qobject_cast<core::CalendarMonthGrid *>(focus->parentWidget())) {
                // Losing the day starts the count over, so the 500 ms have to be unbroken.
                held.invalidate();
                return false;
            }
            if (!held.isValid())
                held.start();
            return held.elapsed() >= 500;
        },
        10s);
    if (!focused) {
        ADD_FAILURE() << "the date field \"" << field.toStdString() << "\" opened no month";
        return false;
    }
    // The sign gives the direction: -2 sends Page Up twice, 3 sends Page Down three times, and 0
    // leaves the month as it opened.
    for (int i = 0; i < std::abs(monthsFromShown); ++i)
        QTest::keyClick(QApplication::focusWidget(), monthsFromShown < 0 ? Qt::Key_PageUp : Qt::Key_PageDown);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The condition never holds, so this handles events for the full 400 ms after the choice.
    waitUntil([] { return false; }, 400ms);
    return true;
}

// Only starts a timer and returns, so it can be called before the step that opens the dialog. The
// timer then fires inside the dialog's own event loop, even when opening it blocks the caller. The
// timer belongs to `owner` and ends with it if no dialog ever comes.
void WindowDriver::answerFileDialog(QObject *owner, const QString &path)
{
    // Answered again on each turn while the dialog stays open (a dialog still reading its folder,
    // or its completer's list, may take the first Enter), and no longer once it has closed.
    auto *poll = new QTimer(owner);
    poll->setInterval(150);
    // Both values are shared with the timer's function, because they must outlive this call and
    // last from one turn to the next. The inner QPointer covers a window that is deleted while the
    // dialog is open.
    auto answered = std::make_shared<bool>(false);
    auto below = std::make_shared<QPointer<QWidget>>();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, path, answered, below] {
        QFileDialog *shown = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(top); dialog && dialog->isVisible())
                shown = dialog;
        // No dialog means one of two things: before an answer it has not opened yet and polling
        // goes on, after an answer it has closed and the timer removes itself.
        if (!shown) {
            if (*answered) {
                // The desktop gives the window under a closed dialog its keys again.
                if (*below && !QApplication::activeWindow())
                    (*below)->activateWindow();
                poll->deleteLater();
            }
            return;
        }
        // Noted while the dialog is still there, since its parent cannot be asked for once it has
        // closed.
        if (shown->parentWidget())
            *below = shown->parentWidget()->window();
        auto *name = shown->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        if (!name)
            return;
        if (QCompleter *completer = name->completer(); completer && completer->popup()->isVisible())
            completer->popup()->hide();
        // Typing and Enter fall on separate turns: one types the path, and the next, 150 ms later,
        // finds it in place and presses Return. If the dialog has changed the text in between, it
        // is typed again.
        if (name->text() != path) {
            // What the dialog suggests is selected and replaced by the typed path.
            name->setFocus();
            name->selectAll();
            QTest::keyClicks(name, path);
            return;
        }
        QTest::keyClick(name, Qt::Key_Return);
        *answered = true;
    });
    poll->start();
}

// Describes the screen for failure messages. Only explicit accessible names are listed, so a
// button known by its text alone is missing here although isNamed accepts it.
QString WindowDriver::names() const
{
    QStringList all;
    for (QWidget *widget : shown<QWidget>())
        if (!widget->accessibleName().isEmpty()
            && (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLineEdit *>(widget)
                || widget->focusPolicy() != Qt::NoFocus))
            all << widget->accessibleName();
    all.removeDuplicates();
    return QStringLiteral("[") + all.join(QStringLiteral(" | ")) + QStringLiteral("] toast: ") + toast();
}

QString WindowDriver::toast()
{
    // Without a toast the text is empty, the same as for a toast with no message.
    core::ToastCard *card = core::CraftedToast::current();
    return card ? card->message() : QString();
}
