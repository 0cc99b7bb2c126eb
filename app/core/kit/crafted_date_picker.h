#pragma once

#include "core/date_time.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace core {

class CraftedDialog;

enum class CraftedDatePickerMode { single, range };

struct DateRange {
    DateTime start;
    DateTime end;
    bool operator==(const DateRange &) const = default;
};

// What a custom field draws: the field's text, its error and the action that opens the dialog
// (empty when the picker is disabled).
struct DatePickerData {
    QString text;
    bool hasError = false;
    std::optional<QString> errorText;
    std::function<void()> onTap;
};

struct CraftedDatePickerOptions {
    CraftedDatePickerMode mode = CraftedDatePickerMode::single;
    std::optional<DateTime> selectedDate;
    std::function<void(DateTime)> onDateSelected;
    // Single mode: an error text for the current date (which may be absent), or nothing.
    std::function<std::optional<QString>(std::optional<DateTime>)> validator;
    std::optional<DateRange> selectedRange;
    std::function<void(DateRange)> onRangeSelected;
    QString label; // key or text, shown while nothing is chosen
    // Key or text naming the field by its role for screen readers; the date shown then becomes its
    // description. Empty: the field is named by what it shows.
    QString accessibleName;
    char32_t icon = 0; // 0: the calendar icon of the mode
    bool enabled = true;
    std::optional<DateTime> firstDate, lastDate;
    // Single mode: told once when the field first shows its error; the field then holds the current
    // moment and reports it through onDateSelected.
    std::function<void()> onValidationError;
    // Draws the whole field instead of the default button.
    std::function<QWidget *(const DatePickerData &)> builder;
};

// The window a date dialog offers and the day it opens at.
struct DateDialogWindow {
    DateTime initialStart;
    DateTime initialEnd; // equal to initialStart in single mode
    DateTime first;
    DateTime last;
    bool operator==(const DateDialogWindow &) const = default;
};

namespace DatePickerRules {
// Swaps the ends of a range that runs backwards.
DateRange normalizeRange(DateRange range);
// Each end moved inside the bounds given (a day on a bound stays), then normalised.
DateRange clampRangeToBounds(
    DateRange range, const std::optional<DateTime> &firstDate, const std::optional<DateTime> &lastDate);
// Gregorian: a hundred years either side of the initial year. Ethiopian: 2000-01-01 to 2050-12-31,
// widened to the whole year of an initial day that lies outside, so the dialog always holds it.
// Given bounds win; an initial day outside them opens at the nearer bound.
DateDialogWindow singleWindow(const DateTime &initial, const std::optional<DateTime> &firstDate,
    const std::optional<DateTime> &lastDate, bool ethiopian);
DateDialogWindow rangeWindow(DateRange initial, const std::optional<DateTime> &firstDate,
    const std::optional<DateTime> &lastDate, bool ethiopian);
} // namespace DatePickerRules

// The one date field: an outlined button showing the chosen date (or range) that opens the date
// dialog in the calendar the user chose; the value always comes back as a Gregorian day.
class CraftedDatePicker : public QWidget {
    Q_OBJECT
public:
    explicit CraftedDatePicker(CraftedDatePickerOptions options, QWidget *parent = nullptr);
    // Single mode with the label "Select Date".
    static CraftedDatePicker *single(CraftedDatePickerOptions options, QWidget *parent = nullptr);
    // Range mode, always enabled.
    static CraftedDatePicker *range(CraftedDatePickerOptions options, QWidget *parent = nullptr);

    // Where the calendar choice is read at each opening; by default the calendar service's own flag,
    // which the settings keep in step with the preference.
    static void setCalendarChoice(std::function<bool()> useEthiopianCalendar);

    // A new configuration from the owner: a changed selectedDate or selectedRange replaces the held
    // value; an unchanged one keeps what the user picked.
    void setOptions(CraftedDatePickerOptions options);
    const CraftedDatePickerOptions &options() const { return m_options; }

    std::optional<DateTime> currentDate() const;
    std::optional<DateRange> currentRange() const;
    QString fieldText() const;
    std::optional<QString> errorText() const;
    bool hasError() const { return errorText().has_value(); }
    // The dialog opened by the last tap while it is on screen.
    CraftedDialog *openDialog() const;
    // Opens the dialog (what a tap or Space does); nothing when disabled.
    void select();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void refresh();
    void scheduleValidationReset();
    QRectF buttonRect() const;

    CraftedDatePickerOptions m_options;
    std::optional<DateTime> m_date;
    std::optional<DateRange> m_range;
    QWidget *m_custom = nullptr;
    QPointer<CraftedDialog> m_dialog;
    bool m_resetDone = false;
    bool m_resetQueued = false;
};

} // namespace core
