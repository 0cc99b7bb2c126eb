/*
 * Shows a chosen day or range as a button-like field and lets the user change it in a date dialog.
 * The owner's options come in through the constructor or setOptions(), which hold the value and
 * end in refresh(), the one place that updates the accessible texts, the custom field and the
 * layout. select() turns the held value and the owner's bounds into a window through
 * DatePickerRules, opens the dialog, and its callback stores the answer, tells the owner and
 * refreshes again. The choice between the Ethiopian and Gregorian calendar is one function shared
 * by all pickers.
 */
#include "core/kit/crafted_date_picker.h"

#include "core/date_picker_utils.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace core {

namespace {

constexpr QRgb errorRed = 0xFFF44336;
constexpr QRgb fieldGrey = 0xFF757575;
constexpr char32_t calendarMonthIcon = 0xebcc;
constexpr char32_t dateRangeIcon = 0xe916;
constexpr char32_t calendarTodayIcon = 0xe935;
constexpr char32_t eventAvailableIcon = 0xe614;
constexpr double fieldPadding = 12;

// One function for the whole program, made on first use. It is handed out by reference so that
// setCalendarChoice() can assign to it and select() can call it.
std::function<bool()> &calendarChoice()
{
    static std::function<bool()> choice = [] { return EthiopianCalendarService::isEthiopianCalendar(); };
    return choice;
}

bool before(const DateTime &a, const DateTime &b)
{
    return a.isBefore(b);
}

// A value equal to a bound stays, as the comparisons are strict. The upper bound is applied last,
// so it wins when the bounds are crossed: day 5 with first 10 and last 3 goes to 10 and then to 3.
// The window functions therefore clamp again after orderBounds().
DateTime clampInto(DateTime value, const std::optional<DateTime> &first, const std::optional<DateTime> &last)
{
    if (first && before(value, *first))
        value = *first;
    if (last && before(*last, value))
        value = *last;
    return value;
}

// The Ethiopian dialog's default window, widened to whole years holding the given days.
void ethiopianDefaults(
    DateDialogWindow &w, const std::optional<DateTime> &firstDate, const std::optional<DateTime> &lastDate)
{
    const DatePickerRange defaults = DatePickerUtils::ethiopianRange();
    w.first = firstDate.value_or(defaults.first);
    w.last = lastDate.value_or(defaults.last);
    // Only a bound the owner left out is widened. With a default window starting in 2000 and an
    // initial day of 10 June 1995, the window starts on 1 January 1995. The initial days must
    // already be set in the window when this runs.
    if (!firstDate && before(w.initialStart, w.first))
        w.first = DateTime::local(w.initialStart.year(), 1, 1);
    if (!lastDate && before(w.last, w.initialEnd))
        w.last = DateTime::local(w.initialEnd.year(), 12, 31);
}

// Bounds given the wrong way round hold one day rather than none.
void orderBounds(DateDialogWindow &w)
{
    // The first day is kept and the last moved up to it: first 10 May with last 3 May leaves 10
    // May alone. This also covers a given first day that lies past the default last one.
    if (before(w.last, w.first))
        w.last = w.first;
}

// Screen readers meet the field as a button named by its text, with its error as the description,
// that opens the dialog when pressed.
class DatePickerInterface : public QAccessibleWidget {
public:
    explicit DatePickerInterface(CraftedDatePicker *picker) : QAccessibleWidget(picker, QAccessible::Button)
    {
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // Goes through select(), so a disabled picker or one with its dialog open ignores the
        // action just as it ignores a press.
        if (name == pressAction())
            static_cast<CraftedDatePicker *>(widget())->select();
    }
};

// Every picker's constructor calls this, but the static is initialised once, so the factory is
// registered a single time.
void installAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory([](const QString &className, QObject *object) -> QAccessibleInterface * {
            if (className == QLatin1String("core::CraftedDatePicker") && object->isWidgetType())
                return new DatePickerInterface(static_cast<CraftedDatePicker *>(object));
            // Null tells Qt that this factory does not serve the object, and it goes on to look
            // elsewhere.
            return nullptr;
        });
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

namespace DatePickerRules {

DateRange normalizeRange(DateRange range)
{
    if (before(range.end, range.start))
        std::swap(range.start, range.end);
    return range;
}

// The ends are clamped one by one, so a range wholly outside shrinks to a single day: 25 to 28
// within bounds 10 to 20 becomes 20 to 20.
DateRange clampRangeToBounds(
    DateRange range, const std::optional<DateTime> &firstDate, const std::optional<DateTime> &lastDate)
{
    range.start = clampInto(range.start, firstDate, lastDate);
    range.end = clampInto(range.end, firstDate, lastDate);
    return normalizeRange(range);
}

DateDialogWindow singleWindow(const DateTime &initial, const std::optional<DateTime> &firstDate,
    const std::optional<DateTime> &lastDate, bool ethiopian)
{
    DateDialogWindow w;
    // Clamped before the defaults are worked out, because both calendars derive a missing bound
    // from the initial day.
    w.initialStart = w.initialEnd = clampInto(initial, firstDate, lastDate);
    if (ethiopian) {
        ethiopianDefaults(w, firstDate, lastDate);
    } else {
        const DatePickerRange defaults = DatePickerUtils::gregorianRange(w.initialStart);
        w.first = firstDate.value_or(defaults.first);
        w.last = lastDate.value_or(defaults.last);
    }
    orderBounds(w);
    // Clamped a second time because orderBounds() may have moved the last day. With first 2030,
    // last 2020 and initial 2025, the first clamp gives 2020, the window becomes 2030 alone, and
    // this line brings the initial day back into it.
    w.initialStart = w.initialEnd = clampInto(w.initialStart, w.first, w.last);
    return w;
}

DateDialogWindow rangeWindow(DateRange initial, const std::optional<DateTime> &firstDate,
    const std::optional<DateTime> &lastDate, bool ethiopian)
{
    const DateRange clamped = clampRangeToBounds(initial, firstDate, lastDate);
    DateDialogWindow w {clamped.start, clamped.end, {}, {}};
    if (ethiopian) {
        ethiopianDefaults(w, firstDate, lastDate);
    } else {
        // The first day comes from the window around the start and the last from the one around
        // the end, so both ends fit however far apart they lie. A range from 1900 to 2020 would
        // otherwise depend on the window of one end reaching the other.
        w.first = firstDate.value_or(DatePickerUtils::gregorianRange(w.initialStart).first);
        w.last = lastDate.value_or(DatePickerUtils::gregorianRange(w.initialEnd).last);
    }
    orderBounds(w);
    w.initialStart = clampInto(w.initialStart, w.first, w.last);
    w.initialEnd = clampInto(w.initialEnd, w.first, w.last);
    return w;
}

} // namespace DatePickerRules

// The held values are read from m_options and not from the parameter, which has been moved from by
// then. This relies on m_options being declared before m_date and m_range.
CraftedDatePicker::CraftedDatePicker(CraftedDatePickerOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_date(m_options.selectedDate),
      m_range(m_options.selectedRange)
{
    installAccessibility();
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Stays empty for the default button, which paintEvent() draws. It must exist before refresh()
    // runs, since a builder's field is added to it there.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A theme can bring other fonts, so the size hint is asked for again as well as the painting.
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
        updateGeometry();
        update();
    });
    refresh();
}

CraftedDatePicker *CraftedDatePicker::single(CraftedDatePickerOptions options, QWidget *parent)
{
    options.mode = CraftedDatePickerMode::single;
    // Replaces any label the caller put in the options. The text is a key that fieldText() passes
    // through kitText().
    options.label = QStringLiteral("selectDate");
    return new CraftedDatePicker(std::move(options), parent);
}

CraftedDatePicker *CraftedDatePicker::range(CraftedDatePickerOptions options, QWidget *parent)
{
    options.mode = CraftedDatePickerMode::range;
    // Overwrites the caller's flag, so a range picker made here can be disabled only through a
    // later setOptions().
    options.enabled = true;
    return new CraftedDatePicker(std::move(options), parent);
}

void CraftedDatePicker::setCalendarChoice(std::function<bool()> useEthiopianCalendar)
{
    // An empty function restores the default, because select() calls the stored function without
    // checking it and an empty one would throw.
    calendarChoice() = useEthiopianCalendar
        ? std::move(useEthiopianCalendar)
        : std::function<bool()>([] { return EthiopianCalendarService::isEthiopianCalendar(); });
}

void CraftedDatePicker::setOptions(CraftedDatePickerOptions options)
{
    // Compared with the old options, so this must come before they are replaced below. A
    // selectedDate changed to nothing clears the held date too, and the fallback in currentDate()
    // then finds nothing either.
    if (options.mode == CraftedDatePickerMode::single && options.selectedDate != m_options.selectedDate)
        m_date = options.selectedDate;
    if (options.mode == CraftedDatePickerMode::range && options.selectedRange != m_options.selectedRange)
        m_range = options.selectedRange;
    m_options = std::move(options);
    refresh();
}

CraftedDialog *CraftedDatePicker::openDialog() const
{
    // The guarded pointer turns null when the dialog is destroyed, so callers must expect null.
    return m_dialog;
}

std::optional<DateTime> CraftedDatePicker::currentDate() const
{
    // The fallback serves an empty m_date, for example when a date arrived while the picker was in
    // range mode, where setOptions() does not copy it.
    return m_date ? m_date : m_options.selectedDate;
}

std::optional<DateRange> CraftedDatePicker::currentRange() const
{
    return m_range ? m_range : m_options.selectedRange;
}

QString CraftedDatePicker::fieldText() const
{
    if (m_options.mode == CraftedDatePickerMode::single) {
        const std::optional<DateTime> date = currentDate();
        return date ? EthiopianCalendarService::formatFullDate(*date) : kitText(m_options.label);
    }
    const std::optional<DateRange> range = currentRange();
    if (!range)
        return kitText(m_options.label);
    return EthiopianCalendarService::formatFullDate(range->start) + QStringLiteral(" - ")
        + EthiopianCalendarService::formatFullDate(range->end);
}

// The validator runs anew at each call, and painting, size hints and refresh() all call this, so
// it should be cheap and free of side effects. An empty string still counts as an error; only
// nullopt means none.
std::optional<QString> CraftedDatePicker::errorText() const
{
    if (m_options.mode != CraftedDatePickerMode::single || !m_options.validator)
        return std::nullopt;
    return m_options.validator(currentDate());
}

// Must follow any change to the options or the held value. The pending validation reset comes
// last, once the error is on display.
void CraftedDatePicker::refresh()
{
    const std::optional<QString> error = errorText();
    if (m_options.accessibleName.isEmpty()) {
        setAccessibleName(fieldText());
        setAccessibleDescription(error.value_or(QString()));
    } else {
        setAccessibleName(kitText(m_options.accessibleName));
        // The name is taken by the role here, so the description carries the shown text first and
        // the error after it, as in "12 May 2024 · Too early".
        setAccessibleDescription(error ? fieldText() + QStringLiteral(" · ") + *error : fieldText());
    }
    setEnabled(m_options.enabled);
    if (m_options.builder) {
        DatePickerData data {fieldText(), error.has_value(), error, {}};
        if (m_options.enabled) {
            // The custom field may keep a copy of the action for longer than the picker lives, so
            // the action checks before it calls.
            QPointer<CraftedDatePicker> self(this);
            data.onTap = [self] {
                if (self)
                    self->select();
            };
        }
        // Deleted later and not at once, since the old field may be the one whose handler led
        // here.
        if (m_custom)
            m_custom->deleteLater();
        m_custom = m_options.builder(data);
        // A builder may return null. The picker then has no custom field and paints its default
        // button.
        if (m_custom)
            layout()->addWidget(m_custom);
        // The picker steps out of the tab order so that the field and its wrapper are not two
        // stops.
        setFocusPolicy(Qt::NoFocus);
        // The field drawn takes the keyboard for the picker.
        setFocusProxy(m_custom && (m_custom->focusPolicy() & Qt::TabFocus) ? m_custom : nullptr);
    }
    updateGeometry();
    update();
    if (error)
        scheduleValidationReset();
}

void CraftedDatePicker::scheduleValidationReset()
{
    // Once per picker: a validator that also rejects the current moment must not loop.
    if (!m_options.onValidationError || m_resetDone || m_resetQueued)
        return;
    // Several refreshes can happen before the event loop turns; this flag lets them share one
    // timer.
    m_resetQueued = true;
    // Put off to the event loop so that the owner's callbacks do not run inside the constructor or
    // setOptions(). With the picker as context, the timer is dropped if the picker goes first.
    QTimer::singleShot(0, this, [this] {
        m_resetQueued = false;
        // The owner may have supplied a valid date in the meantime, and then nothing is reset.
        if (m_resetDone || !errorText())
            return;
        // Set before the callbacks, because one that calls setOptions() comes back through
        // refresh() and would queue another reset.
        m_resetDone = true;
        if (m_options.onValidationError)
            m_options.onValidationError();
        const DateTime now = EthiopianCalendarService::clock().now();
        m_date = now;
        if (m_options.onDateSelected)
            m_options.onDateSelected(now);
        refresh();
    });
}

void CraftedDatePicker::select()
{
    // One dialog at a time: a second press while the first is still alive does nothing.
    if (!m_options.enabled || m_dialog)
        return;
    const bool ethiopian = calendarChoice()();
    const PickerCalendar calendar = ethiopian ? PickerCalendar::ethiopian : PickerCalendar::gregorian;
    // The dialog's answer comes after this method has returned, when the picker may be gone.
    QPointer<CraftedDatePicker> self(this);
    if (m_options.mode == CraftedDatePickerMode::single) {
        const DateTime initial = currentDate().value_or(EthiopianCalendarService::getCurrentDate());
        const DateDialogWindow w
            = DatePickerRules::singleWindow(initial, m_options.firstDate, m_options.lastDate, ethiopian);
        CraftedDateDialogContent::Options o {
            calendar, false, w.initialStart.date(), {}, w.first.date(), w.last.date()};
        m_dialog = openCraftedDateDialog(o, this, [self](std::optional<std::pair<QDate, QDate>> picked) {
            // An answer without a date leaves the held value as it was and the owner is not told.
            if (!self || !picked)
                return;
            const DateTime date = DateTime::localMidnight(picked->first);
            // Stored before the callback, so an owner that reads currentDate() in its handler gets
            // the new day.
            self->m_date = date;
            if (self->m_options.onDateSelected)
                self->m_options.onDateSelected(date);
            // Checked again because the owner's handler may have deleted the picker.
            if (self)
                self->refresh();
        });
        return;
    }
    const DateTime today = EthiopianCalendarService::getCurrentDate();
    // With nothing chosen yet the dialog starts from today as a one-day range, moved inside the
    // owner's bounds.
    const DateRange initial = DatePickerRules::clampRangeToBounds(
        currentRange().value_or(DateRange {today, today}), m_options.firstDate, m_options.lastDate);
    const DateDialogWindow w
        = DatePickerRules::rangeWindow(initial, m_options.firstDate, m_options.lastDate, ethiopian);
    CraftedDateDialogContent::Options o {
        calendar, true, w.initialStart.date(), w.initialEnd.date(), w.first.date(), w.last.date()};
    m_dialog = openCraftedDateDialog(o, this, [self](std::optional<std::pair<QDate, QDate>> picked) {
        if (!self || !picked)
            return;
        // The bounds are read when the answer arrives, so a setOptions() made while the dialog was
        // open takes effect. The ends are put in order first and the result is at local midnight
        // unless a bound replaces it.
        const DateRange chosen = DatePickerRules::clampRangeToBounds(
            DatePickerRules::normalizeRange(
                {DateTime::localMidnight(picked->first), DateTime::localMidnight(picked->second)}),
            self->m_options.firstDate, self->m_options.lastDate);
        self->m_range = chosen;
        if (self->m_options.onRangeSelected)
            self->m_options.onRangeSelected(chosen);
        if (self)
            self->refresh();
    });
}

// The button without the error line below it, used for both painting and hit testing. The
// half-pixel inset puts a 1-pixel outline on whole pixels. A font 20 high gives way to the
// 24-pixel icon, so the height is 24 + 24 = 48.
QRectF CraftedDatePicker::buttonRect() const
{
    const QFontMetrics fm(KitTheme::current().text.bodyLarge.withWeight(600).font());
    const double h = 2 * fieldPadding + std::max(24, fm.height());
    return {0.5, 0.5, width() - 1.0, h - 1.0};
}

QSize CraftedDatePicker::sizeHint() const
{
    if (m_custom)
        return m_custom->sizeHint();
    const QFontMetrics fm(KitTheme::current().text.bodyLarge.withWeight(600).font());
    int h = int(2 * fieldPadding) + std::max(24, fm.height());
    // Room for the error line that paintEvent() draws: a gap of 4, one line of small text and 2 to
    // spare.
    if (hasError())
        h += 4 + QFontMetrics(KitTheme::current().text.bodySmall.withSize(12).font()).height() + 2;
    // Padding, leading icon, gap, text, gap and trailing icon: the text's width plus 84. The
    // figures must match the positions in paintEvent().
    return {int(2 * fieldPadding + 24 + 8 + fm.horizontalAdvance(fieldText()) + 8 + 20), h};
}

QSize CraftedDatePicker::minimumSizeHint() const
{
    if (m_custom)
        return m_custom->minimumSizeHint();
    // The same sum with 48 pixels for the text, which makes 132; a longer text is elided.
    return {int(2 * fieldPadding + 24 + 8 + 48 + 8 + 20), sizeHint().height()};
}

void CraftedDatePicker::paintEvent(QPaintEvent *)
{
    if (m_custom)
        return;
    const Theme &th = KitTheme::current();
    const std::optional<QString> error = errorText();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = buttonRect();
    const QRgb fill = th.scheme.surfaceContainerLowest;
    // The thicker error outline is moved in by another half pixel to keep it within the widget.
    if (error)
        KitPaint::roundedBox(p, box.adjusted(0.5, 0.5, -0.5, -0.5), 12, fill, errorRed, 2);
    else
        KitPaint::roundedBox(p, box, 12, fill, colors::withAlpha(th.scheme.primary, 0.3), 1);
    if (underMouse() && m_options.enabled)
        KitPaint::roundedBox(p, box, 12, colors::withAlpha(th.scheme.primary, 0.05));
    if (hasFocus())
        KitPaint::roundedBox(p, box.adjusted(-0.5, -0.5, 0.5, 0.5), 12, 0, th.scheme.primary, 2);
    const bool single = m_options.mode == CraftedDatePickerMode::single;
    // An icon of 0 means none was given, so the mode decides.
    const char32_t leading = m_options.icon ? m_options.icon : (single ? calendarMonthIcon : dateRangeIcon);
    const QRgb accent = error ? errorRed : th.scheme.primary;
    const double cy = box.center().y();
    KitPaint::icon(p, QRectF(fieldPadding, cy - 12, 24, 24), leading, 24, accent);
    const double textLeft = fieldPadding + 24 + 8;
    const double textRight = width() - fieldPadding - 20 - 8;
    const QFont font = th.text.bodyLarge.withWeight(600).font();
    p.setFont(font);
    p.setPen(qc(error ? errorRed : fieldGrey));
    // In a field 300 wide the text runs from 44 to 260 and gets 216 pixels. The floor of 0 keeps a
    // very narrow field from passing a negative width.
    const QString text
        = p.fontMetrics().elidedText(fieldText(), Qt::ElideRight, int(std::max(0.0, textRight - textLeft)));
    p.drawText(QRectF(textLeft, box.top(), textRight - textLeft, box.height()),
        Qt::AlignVCenter | Qt::AlignLeft, text);
    KitPaint::icon(p, QRectF(width() - fieldPadding - 20, cy - 10, 20, 20),
        single ? calendarTodayIcon : eventAvailableIcon, 20,
        m_options.enabled ? th.scheme.primary : th.disabledColor);
    if (error) {
        const QFont small = th.text.bodySmall.withSize(12).font();
        p.setFont(small);
        p.setPen(qc(errorRed));
        const double top = box.bottom() + 4;
        p.drawText(QRectF(12, top, width() - 24, height() - top),
            Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, error->isEmpty() ? QString() : *error);
    }
}

void CraftedDatePicker::mouseReleaseEvent(QMouseEvent *event)
{
    // Judged where the button is released, so dragging off the field calls the press off, and a
    // click on the error text below opens nothing.
    if (event->button() == Qt::LeftButton && buttonRect().contains(event->position()))
        select();
}

void CraftedDatePicker::keyPressEvent(QKeyEvent *event)
{
    // With a custom field the keys are left to that field and the default handling.
    if (!m_custom
        && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
            || event->key() == Qt::Key_Enter)) {
        select();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CraftedDatePicker::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

void CraftedDatePicker::focusInEvent(QFocusEvent *event)
{
    update();
    QWidget::focusInEvent(event);
}

void CraftedDatePicker::focusOutEvent(QFocusEvent *event)
{
    update();
    QWidget::focusOutEvent(event);
}

} // namespace core
