#pragma once

// Drives the program's windows as a person does: controls found by their accessible names (or a
// button's text), clicked, typed into and given keys; waits until what the next step needs is
// shown. A failed find records a failure that lists what is shown.

#include "support/event_loop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class WindowDriver {
public:
    using Roots = std::function<QList<QWidget *>()>;

    // Searches every shown top-level window: the main one, its dialogs and popups.
    WindowDriver();
    // Searches only under the widgets the function gives at the time of each search.
    explicit WindowDriver(Roots roots);
    virtual ~WindowDriver() = default;

    // Every shown widget of that type under the roots, in creation order.
    template<class T = QWidget>
    QList<T *> shown() const
    {
        QList<T *> found;
        for (QWidget *root : m_roots()) {
            if (!root || !root->isVisible())
                continue;
            if (auto *self = qobject_cast<T *>(root))
                found << self;
            for (T *child : root->findChildren<T *>())
                if (child->isVisible())
                    found << child;
        }
        return found;
    }

    // The shown control of that accessible name (a button without one: of that text); the last one
    // made when several are, as a sheet's control is made after the page's under it.
    template<class T = QWidget>
    T *named(const QString &name) const
    {
        flushDeletions();
        T *last = nullptr;
        for (T *widget : shown<T>())
            if (isNamed(widget, name))
                last = widget;
        return last;
    }

    // The shown widget of that object name; with `orHidden`, a hidden one when none is shown.
    template<class T = QWidget>
    T *object(const QString &objectName, bool orHidden = false) const
    {
        flushDeletions();
        T *hidden = nullptr;
        for (QWidget *root : m_roots()) {
            if (!root)
                continue;
            for (T *widget : root->findChildren<T *>(objectName)) {
                if (widget->isVisible())
                    return widget;
                hidden = hidden ? hidden : widget;
            }
        }
        return orHidden ? hidden : nullptr;
    }

    // Waits until the control of that name is shown and enabled.
    template<class T = QWidget>
    T *waitFor(const QString &name, std::chrono::milliseconds limit = std::chrono::seconds(15)) const
    {
        T *found = nullptr;
        waitUntil(
            [&] {
                found = named<T>(name);
                return found && found->isEnabled();
            },
            limit);
        return found && found->isEnabled() ? found : nullptr;
    }

    // A click in the middle of the named control once it is shown and enabled.
    bool click(const QString &name, std::chrono::milliseconds limit = std::chrono::seconds(15)) const;
    // A click on the widget of that object name, as it is now (no failure recorded when it is not
    // shown, so a step may wait on it).
    bool clickObject(const QString &objectName) const;
    // The named field emptied with the keyboard, then the text typed; a named slider is moved to the
    // number typed, by keys.
    bool type(const QString &name, const QString &text) const;
    // The text typed into the line edit of a field widget, after what it holds.
    static bool typeInto(QWidget *field, const QString &text);
    // A slider (or the slider inside a counter) set with the keyboard: focused, Home, then Right
    // until it holds the value.
    static bool slideTo(QWidget *control, int value);
    // A key given to the named control, focused first.
    bool key(const QString &name, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) const;
    // Tab (or Shift+Tab) from whatever holds the focus until the control of that name does, walked
    // once more after the control has stood still when the first walk missed it; a failure lists
    // the controls passed on the way.
    bool tabTo(const QString &name, bool backwards = false, int most = 40) const;
    // Within a choice the arrows move (segments, radio buttons): the key given to whatever holds
    // the focus until the control of that name does.
    bool arrowTo(const QString &name, Qt::Key key = Qt::Key_Right, int most = 10) const;
    // Tab to the named field, then the text typed into it; a slider reached so is moved to the
    // number typed, by keys.
    bool tabAndType(const QString &name, const QString &text) const;
    // Tab (or Shift+Tab) to the named control once it is shown, then Space on it, as a button is
    // pressed from the keyboard; a control that already holds the focus is pressed at once. At most
    // `most` presses a walk.
    bool tabAndPress(const QString &name, bool backwards = false, int most = 40) const;
    // An entry of the window's menu bar: the menu clicked open, then its entry of that text.
    bool chooseMenu(const QString &menu, const QString &entry) const;
    // The reads on the thread pool finished and the events they posted handled, three rounds over
    // (a read's answer may start another): nothing of a page runs on once its window is gone.
    static void finishReads();
    // A key given to whatever holds the focus, else to the active window.
    static bool keyToFocus(Qt::Key key, Qt::KeyboardModifiers modifiers = {});

    // Waits until the control of that name has stayed the same widget for a while: the page has
    // drawn itself again after the last write and is still.
    bool steady(const QString &name, std::chrono::milliseconds hold = std::chrono::milliseconds(1500)) const;

    // The rows of a shown list, as read (a list widget's texts, another view's as a screen reader
    // reads them).
    QStringList rows(const QString &list) const;
    // With the keyboard: down the list to the first row that starts with the text, then Enter.
    bool enterRow(const QString &list, const QString &start) const;
    // A date field with the keyboard: Space opens its month on the day it holds (or today), Page Up
    // and Page Down move a month, Enter picks.
    bool pickDate(const QString &field, int monthsFromShown) const;
    // The next open-file or save-file dialog shown: the path typed into its name field, then Enter.
    // The watch ends with its owner.
    static void answerFileDialog(QObject *owner, const QString &path);

    // The accessible names of the shown controls and the toast on screen, for a failure's message.
    virtual QString names() const;
    static QString toast();

    // The name a screen reader gives the widget: its accessible name, else a button's text without
    // its mnemonic marks ("Save && Close" reads "Save & Close").
    static QString nameOf(const QWidget *widget);
    // Whether the widget reads so, or is a button without an accessible name of that text.
    static bool isNamed(const QWidget *widget, const QString &name);

private:
    static void flushDeletions();
    // Tab (or Shift+Tab) until the named control holds the focus; what was passed is listed.
    static bool walkTo(const QString &name, bool backwards, int most, QStringList &passed);

    Roots m_roots;
};
