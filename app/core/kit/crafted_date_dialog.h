#pragma once

#include "core/kit/calendar_month.h"

#include <QAbstractButton>
#include <QDate>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QStackedWidget;

namespace core {

class CalendarDayButton;
class CraftedDialog;
class KitIconButton;

// A month of days in seven columns, Sunday first. One day carries the keyboard focus (the only day
// in the Tab order); arrows move it by a day or a week, Page Up and Page Down by a month, Home and
// End to the month's ends; Space or Enter picks it. Days outside the bounds cannot be picked.
class CalendarMonthGrid : public QWidget {
    Q_OBJECT
public:
    explicit CalendarMonthGrid(PickerCalendar calendar, QWidget *parent = nullptr);

    void setBounds(QDate first, QDate last);
    void setMonth(const CalendarMonth &month);
    const CalendarMonth &month() const { return m_month; }
    // The picked day or days (start to end, both inclusive) shown selected.
    void setSelection(std::optional<QDate> start, std::optional<QDate> end);
    // The day that takes the focus; the grid turns to its month. Clamped to the bounds.
    void setFocusDay(QDate day);
    QDate focusDay() const { return m_focusDay; }
    // The day's button while its month is shown, else nullptr.
    CalendarDayButton *buttonFor(QDate day) const;
    bool isPickable(QDate day) const;
    QSize sizeHint() const override;

signals:
    void dayPicked(QDate day);
    void monthChanged(const CalendarMonth &month);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    void layoutCells();
    void moveFocus(QDate day);

    PickerCalendar m_calendar;
    CalendarMonth m_month;
    QDate m_first, m_last;
    std::optional<QDate> m_start, m_end;
    QDate m_focusDay;
    QList<CalendarDayButton *> m_days;
};

// The content of the date dialog: the chosen date in large type, the month with its previous and
// next buttons, the month grid, and a list of years behind the month title.
class CraftedDateDialogContent : public QWidget {
    Q_OBJECT
public:
    struct Options {
        PickerCalendar calendar = PickerCalendar::gregorian;
        bool range = false;
        QDate initialStart;
        QDate initialEnd; // range only
        QDate first;
        QDate last;
    };
    explicit CraftedDateDialogContent(const Options &options, QWidget *parent = nullptr);

    CalendarMonthGrid *grid() const { return m_grid; }
    QListWidget *yearList() const { return m_years; }
    std::optional<QDate> start() const { return m_start; }
    std::optional<QDate> end() const { return m_end; }
    // A single date, or both ends of a range, chosen.
    bool isComplete() const { return m_start && (!m_options.range || m_end); }

signals:
    void selectionChanged();

private:
    void pick(QDate day);
    void showMonth(const CalendarMonth &month);
    void showYears(bool shown);
    void refreshTexts();

    Options m_options;
    std::optional<QDate> m_start, m_end;
    QLabel *m_headline;
    QAbstractButton *m_monthTitle;
    KitIconButton *m_previous;
    KitIconButton *m_next;
    QStackedWidget *m_stack;
    CalendarMonthGrid *m_grid;
    QListWidget *m_years;
};

// Opens the date dialog over `parent`'s window. `done` runs once: with the chosen start and end
// (equal in single mode) on OK, with nothing when the dialog is cancelled or dismissed.
CraftedDialog *openCraftedDateDialog(const CraftedDateDialogContent::Options &options, QWidget *parent,
    std::function<void(std::optional<std::pair<QDate, QDate>>)> done);

// A small round icon button of the kit, named for assistive technology by what it does.
class KitIconButton : public QAbstractButton {
    Q_OBJECT
public:
    KitIconButton(char32_t icon, const QString &accessibleName, QWidget *parent = nullptr);
    void setIcon(char32_t icon)
    {
        m_icon = icon;
        update();
    }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    char32_t m_icon;
};

} // namespace core
