/*
 * Builds a date or date range dialog around a month grid whose day buttons are created anew for
 * each month shown. A click or key on a day goes through the grid's dayPicked signal to the
 * content's pick(), which updates the selection, hands it back to the grid for drawing and emits
 * selectionChanged, which in turn enables or disables the OK button. Turning the month runs the
 * other way: the grid emits monthChanged and the content refreshes its title, headline and arrows.
 * The grid clamps the focus day to the bounds, while the content clamps the month. The grid needs
 * its bounds before its selection and focus day, and the final answer passes through one shared
 * callback that empties itself on first use.
 */
#include "core/kit/crafted_date_dialog.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_paint.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "i18n/translations.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace core {

namespace {

constexpr int gridHeaderHeight = 32;
constexpr int gridCellSize = 40;

// "March 15, 2024" in the calendar's own month names.
QString spokenDay(PickerCalendar calendar, QDate day)
{
    const CalendarMonth month = CalendarMonth::containing(calendar, day);
    return QStringLiteral("%1 %2, %3")
        .arg(month.monthName())
        .arg(CalendarMonth::dayNumber(calendar, day))
        .arg(month.year);
}

QString weekdayLetter(int column)
{
    // Column 0 is Sunday (Qt's day 7).
    const int qtDay = column == 0 ? 7 : column;
    // Columns 1 to 6 go through unchanged, since Qt numbers Monday to Saturday 1 to 6.
    return appDateLocale(LocaleSettings::instance().currentLocale()).dayName(qtDay, QLocale::NarrowFormat);
}

} // namespace

// One day of the grid: its number, drawn filled when picked, tinted inside a range, ringed when it
// is today, dimmed when it lies outside the bounds.
class CalendarDayButton : public QAbstractButton {
public:
    CalendarDayButton(QDate day, int number, const QString &spoken, QWidget *parent)
        : QAbstractButton(parent), m_day(day)
    {
        setText(QString::number(number));
        setAccessibleName(spoken);
        setCursor(Qt::PointingHandCursor);
        // Click focus keeps a day out of the Tab order; the grid raises just its focus day to
        // StrongFocus.
        setFocusPolicy(Qt::ClickFocus);
    }
    QDate day() const { return m_day; }
    void setLook(bool selected, bool inRange, bool rangeStart, bool rangeEnd)
    {
        m_selected = selected;
        m_inRange = inRange;
        m_rangeStart = rangeStart;
        m_rangeEnd = rangeEnd;
        setChecked(selected);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Theme &th = KitTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        // The circle follows the shorter side, less 2 pixels of air all round: a 40 by 40 cell
        // gives a diameter of 36. In a wider cell it stays round and centred, while the range band
        // still fills the whole width and joins the neighbouring cells.
        const double d = std::min(r.width(), r.height()) - 4;
        const QRectF circle(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
        const QRgb band = colors::withAlpha(th.scheme.primary, 0.14);
        if (m_inRange) {
            // The band runs across the cell, from the circle's middle at either end of the range.
            QRectF strip(r.left(), circle.top(), r.width(), circle.height());
            if (m_rangeStart)
                strip.setLeft(r.center().x());
            if (m_rangeEnd)
                strip.setRight(r.center().x());
            // A range of one day is start and end at once, which would cut the strip to zero width
            // from both sides, so it shows just the filled circle.
            if (!(m_rangeStart && m_rangeEnd))
                p.fillRect(strip, qc(band));
        }
        QRgb fg = th.scheme.onSurface;
        if (!isEnabled()) {
            fg = colors::withAlpha(th.scheme.onSurface, 0.38);
        } else if (m_selected) {
            KitPaint::roundedBox(p, circle, d / 2, th.scheme.primary);
            fg = th.scheme.onPrimary;
        } else if (underMouse() || isDown()) {
            KitPaint::roundedBox(
                p, circle, d / 2, colors::withAlpha(th.scheme.onSurface, isDown() ? 0.12 : 0.07));
        }
        // Today comes from the calendar service's clock, turned to local time, so the ring agrees
        // with the rest of the app. It is in the same colour as the fill of a picked day, where it
        // would not show. A disabled day can still carry it.
        if (m_day == EthiopianCalendarService::clock().now().toLocal().date() && !m_selected)
            KitPaint::roundedBox(p, circle.adjusted(0.5, 0.5, -0.5, -0.5), d / 2, 0, th.scheme.primary, 1);
        if (hasFocus())
            KitPaint::roundedBox(p, circle.adjusted(-1.5, -1.5, 1.5, 1.5), d / 2 + 1.5, 0,
                m_selected ? th.scheme.onSurface : th.scheme.primary, 2);
        p.setFont(th.text.bodyLarge.withWeight(m_selected ? 700 : 500).font());
        p.setPen(qc(fg));
        p.drawText(r, Qt::AlignCenter, text());
    }

private:
    QDate m_day;
    bool m_selected = false, m_inRange = false, m_rangeStart = false, m_rangeEnd = false;
};

// The button paints only an icon, so the name given here is its sole text: it serves as the
// tooltip for the mouse and as the accessible name.
KitIconButton::KitIconButton(char32_t icon, const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent), m_icon(icon)
{
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(40, 40);
}

void KitIconButton::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 2 leaves a 36 pixel square inside the fixed 40, and half its height as radius
    // makes the hover fill and the focus ring a circle. The icon is centred on the full rectangle.
    const QRectF r = QRectF(rect()).adjusted(2, 2, -2, -2);
    if (isEnabled() && (underMouse() || isDown()))
        KitPaint::roundedBox(
            p, r, r.height() / 2, colors::withAlpha(th.scheme.onSurface, isDown() ? 0.12 : 0.07));
    if (hasFocus())
        KitPaint::roundedBox(p, r, r.height() / 2, 0, th.scheme.primary, 2);
    KitPaint::icon(p, QRectF(rect()), m_icon, 22,
        isEnabled() ? th.scheme.onSurfaceVariant : colors::withAlpha(th.scheme.onSurface, 0.38));
}

CalendarMonthGrid::CalendarMonthGrid(PickerCalendar calendar, QWidget *parent)
    : QWidget(parent), m_calendar(calendar)
{
    m_month.calendar = calendar;
    // The grid itself never takes the focus; its day buttons do, and their keys come back through
    // eventFilter().
    setFocusPolicy(Qt::NoFocus);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] { update(); });
}

void CalendarMonthGrid::setBounds(QDate first, QDate last)
{
    m_first = first;
    // Reversed bounds shrink to the single day `first`, so the grid does not end up with a range
    // in which no day can be picked.
    m_last = std::max(first, last);
    rebuild();
}

void CalendarMonthGrid::setMonth(const CalendarMonth &month)
{
    CalendarMonth target = month;
    // The grid keeps the calendar it was built with. A month from another calendar is relabelled,
    // not converted: its other fields stay as they are.
    target.calendar = m_calendar;
    // An unchanged month keeps its buttons and sends no signal. The check for an empty list lets
    // the first call build the days even when the month equals the default one.
    if (target == m_month && !m_days.isEmpty())
        return;
    m_month = target;
    rebuild();
    emit monthChanged(m_month);
}

// Restyles the existing buttons without rebuilding them. An empty optional equals no day, so with
// just a start set one day is drawn as selected and no band appears. Both ends must be in order,
// since a start after the end would match no day as in range. The values are kept because
// rebuild() applies them again to new buttons.
void CalendarMonthGrid::setSelection(std::optional<QDate> start, std::optional<QDate> end)
{
    m_start = start;
    m_end = end;
    for (CalendarDayButton *b : m_days) {
        const QDate d = b->day();
        const bool bothEnds = m_start && m_end;
        const bool inRange = bothEnds && d >= *m_start && d <= *m_end;
        b->setLook(d == m_start || d == m_end, inRange, inRange && d == *m_start, inRange && d == *m_end);
    }
}

void CalendarMonthGrid::setFocusDay(QDate day)
{
    if (m_first.isValid() && day < m_first)
        day = m_first;
    if (m_last.isValid() && day > m_last)
        day = m_last;
    // The focus day is stored before the month is rebuilt. rebuild() then finds it inside the new
    // month and keeps it; in the other order it would choose a day of its own from the old one.
    // With a last day of March 20, Down on March 17 asks for March 24 and lands on March 20.
    m_focusDay = day;
    const CalendarMonth month = CalendarMonth::containing(m_calendar, day);
    if (month != m_month || m_days.isEmpty()) {
        m_month = month;
        rebuild();
        emit monthChanged(m_month);
    }
    // Exactly the focus day can be reached by Tab, so Tab passes over the month in one step and
    // the arrow keys do the moving inside it.
    for (CalendarDayButton *b : m_days)
        b->setFocusPolicy(b->day() == m_focusDay ? Qt::StrongFocus : Qt::ClickFocus);
}

CalendarDayButton *CalendarMonthGrid::buttonFor(QDate day) const
{
    for (CalendarDayButton *b : m_days) {
        if (b->day() == day)
            return b;
    }
    return nullptr;
}

bool CalendarMonthGrid::isPickable(QDate day) const
{
    return (!m_first.isValid() || day >= m_first) && (!m_last.isValid() || day <= m_last);
}

QSize CalendarMonthGrid::sizeHint() const
{
    return {7 * gridCellSize, gridHeaderHeight + 6 * gridCellSize};
}

void CalendarMonthGrid::rebuild()
{
    // Asked before the buttons are deleted, as the focus is lost with them.
    const bool hadFocus = std::any_of(m_days.begin(), m_days.end(), [](QWidget *w) { return w->hasFocus(); });
    qDeleteAll(m_days);
    m_days.clear();
    for (int n = 1; n <= m_month.dayCount(); ++n) {
        const QDate day = m_month.dayAt(n);
        auto *b = new CalendarDayButton(day, n, spokenDay(m_calendar, day), this);
        b->setEnabled(isPickable(day));
        b->installEventFilter(this);
        // The focus moves before the pick is announced, so listeners find focusDay() already on
        // the picked day. The day belongs to the month shown, so this move does not rebuild the
        // grid.
        connect(b, &QAbstractButton::clicked, this, [this, day] {
            moveFocus(day);
            emit dayPicked(day);
        });
        m_days.append(b);
    }
    // The focus day stays in this month: the same day number where it has one.
    if (CalendarMonth::containing(m_calendar, m_focusDay) != m_month || !m_focusDay.isValid()) {
        const int number = m_focusDay.isValid() ? CalendarMonth::dayNumber(m_calendar, m_focusDay) : 1;
        // Going from March 31 to April, which has 30 days, gives min(31, 30) = April 30. If that
        // day is out of bounds the nearer bound replaces it. That bound lies in the month shown as
        // long as the month overlaps the bounds, which showMonth() and setFocusDay() see to.
        QDate candidate = m_month.dayAt(std::min(number, m_month.dayCount()));
        if (!isPickable(candidate))
            candidate = m_first.isValid() && candidate < m_first ? m_first : m_last;
        m_focusDay = candidate;
    }
    for (CalendarDayButton *b : m_days)
        b->setFocusPolicy(b->day() == m_focusDay ? Qt::StrongFocus : Qt::ClickFocus);
    // The new buttons know nothing of the selection, so it is applied again, and they get their
    // places before they are shown. Showing them is needed because Qt does not show children added
    // to a parent that is already visible.
    setSelection(m_start, m_end);
    layoutCells();
    for (CalendarDayButton *b : m_days)
        b->show();
    // The focus returns only if a day held it before. Turning the month with the arrow buttons
    // therefore leaves the focus on the arrow, ready for another press.
    if (hadFocus) {
        if (CalendarDayButton *b = buttonFor(m_focusDay))
            b->setFocus();
    }
    // Tab order follows the days.
    for (qsizetype i = 1; i < m_days.size(); ++i)
        setTabOrder(m_days[i - 1], m_days[i]);
}

void CalendarMonthGrid::layoutCells()
{
    const double cw = width() / 7.0;
    // Rows shrink when the grid is low but do not grow past 40. Six rows are always reserved,
    // because 31 days after 6 blanks fill 37 cells, more than five rows hold; the day size thus
    // stays the same from month to month.
    const double ch = std::min(double(gridCellSize), (height() - gridHeaderHeight) / 6.0);
    const int blanks = m_month.leadingBlanks();
    for (qsizetype i = 0; i < m_days.size(); ++i) {
        const int cell = blanks + int(i);
        const int col = cell % 7, row = cell / 7;
        // Each width is the difference of two rounded edges, so no gaps build up between columns.
        // At a width of 283 a column is 40.43 wide: the edges 0, 40, 80 and 121 give widths of 40,
        // 40 and 41.
        m_days[i]->setGeometry(
            int(col * cw), int(gridHeaderHeight + row * ch), int((col + 1) * cw) - int(col * cw), int(ch));
    }
}

void CalendarMonthGrid::resizeEvent(QResizeEvent *)
{
    layoutCells();
}

void CalendarMonthGrid::paintEvent(QPaintEvent *)
{
    const Theme &th = KitTheme::current();
    QPainter p(this);
    p.setFont(th.text.bodySmall.withWeight(600).font());
    p.setPen(qc(th.scheme.onSurfaceVariant));
    const double cw = width() / 7.0;
    for (int col = 0; col < 7; ++col)
        p.drawText(QRectF(col * cw, 0, cw, gridHeaderHeight), Qt::AlignCenter, weekdayLetter(col));
}

// setFocusDay() may clamp the day and replace all buttons, so the button is looked up afterwards
// by m_focusDay and not by the day asked for.
void CalendarMonthGrid::moveFocus(QDate day)
{
    setFocusDay(day);
    if (CalendarDayButton *b = buttonFor(m_focusDay))
        b->setFocus(Qt::OtherFocusReason);
}

bool CalendarMonthGrid::eventFilter(QObject *watched, QEvent *event)
{
    // CalendarDayButton declares no Q_OBJECT, so qobject_cast cannot be used on it.
    auto *button = dynamic_cast<CalendarDayButton *>(watched);
    if (!button || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Copied now because a move into another month deletes this button along with the rest of the
    // grid.
    const QDate day = button->day();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    switch (key->key()) {
    case Qt::Key_Left:
        moveFocus(day.addDays(rtl ? 1 : -1));
        return true;
    case Qt::Key_Right:
        moveFocus(day.addDays(rtl ? -1 : 1));
        return true;
    case Qt::Key_Up:
        moveFocus(day.addDays(-7));
        return true;
    case Qt::Key_Down:
        moveFocus(day.addDays(7));
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        const int step = key->key() == Qt::Key_PageUp ? -1 : 1;
        const CalendarMonth target = m_month.plusMonths(step);
        // The day number is kept where the target month has it: January 31, 2024 with Page Down
        // becomes min(31, 29) = February 29. A following Page Down starts from 29, not from 31.
        const int number = std::min(CalendarMonth::dayNumber(m_calendar, day), target.dayCount());
        moveFocus(target.dayAt(number));
        return true;
    }
    case Qt::Key_Home:
        // Home and End may name a day outside the bounds; setFocusDay() then stops at the bound.
        moveFocus(m_month.firstDay());
        return true;
    case Qt::Key_End:
        moveFocus(m_month.lastDay());
        return true;
    case Qt::Key_Space:
        if (button->isEnabled())
            button->click();
        // Consumed, so that the button's own handling of Space does not click a second time when
        // the key is released.
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Picks the day; the dialog then takes Enter as its OK when the choice is complete.
        if (button->isEnabled())
            button->click();
        return false;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// Builds the widgets first, then sets the initial choice, then connects the signals, and fills the
// texts at the very end, since refreshTexts() needs the title, the arrows, the headline and the
// grid to exist.
CraftedDateDialogContent::CraftedDateDialogContent(const Options &options, QWidget *parent)
    : QWidget(parent), m_options(options)
{
    const Theme &th = KitTheme::current();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 4);
    column->setSpacing(6);

    m_headline = new QLabel;
    m_headline->setObjectName("headline");
    // A range's two dates take the smaller title type, so they fit one line on a phone.
    m_headline->setFont((options.range ? th.text.titleMedium : th.text.headlineSmall).withWeight(600).font());
    m_headline->setWordWrap(true);
    column->addWidget(m_headline);

    auto *nav = new QHBoxLayout;
    nav->setSpacing(4);
    class TitleButton : public QAbstractButton {
    public:
        using QAbstractButton::QAbstractButton;
        QSize sizeHint() const override
        {
            // Left padding 12, icon 24 and 8 to spare. A title 100 wide asks for 144, and painting
            // then allows 144 - 40 = 104 for the text, so it is cut only when the layout gives
            // less than the hint.
            const QFontMetrics fm(KitTheme::current().text.titleSmall.font());
            return {fm.horizontalAdvance(text()) + 12 + 24 + 8, 40};
        }

    protected:
        void paintEvent(QPaintEvent *) override
        {
            const Theme &th = KitTheme::current();
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF r = QRectF(rect()).adjusted(1, 2, -1, -2);
            if (underMouse() || isDown())
                KitPaint::roundedBox(p, r, 10, colors::withAlpha(th.scheme.onSurface, 0.07));
            if (hasFocus())
                KitPaint::roundedBox(p, r, 10, 0, th.scheme.primary, 2);
            p.setFont(th.text.titleSmall.font());
            p.setPen(qc(th.scheme.onSurface));
            const QFontMetrics fm(p.font());
            const QString label = fm.elidedText(text(), Qt::ElideRight, width() - 12 - 24 - 4);
            p.drawText(QRectF(12, 0, width() - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
            // The arrow follows the text as drawn, cut or not, and not the button's edge. Its
            // direction comes from the dynamic property that showYears() sets.
            KitPaint::icon(p, QRectF(12 + fm.horizontalAdvance(label) + 2, (height() - 24) / 2.0, 24, 24),
                property("open").toBool() ? KitIcon::arrowDropUp : KitIcon::arrowDropDown, 22,
                th.scheme.onSurfaceVariant);
        }
    };
    auto *title = new TitleButton;
    title->setObjectName("monthTitle");
    title->setCursor(Qt::PointingHandCursor);
    title->setFocusPolicy(Qt::StrongFocus);
    m_monthTitle = title;
    nav->addWidget(title, 1, Qt::AlignLeft);
    m_previous = new KitIconButton(0xe5cb, kitText("previousMonth"));
    m_previous->setObjectName("previousMonth");
    m_next = new KitIconButton(0xe5cc, kitText("nextMonth"));
    m_next->setObjectName("nextMonth");
    nav->addWidget(m_previous);
    nav->addWidget(m_next);
    column->addLayout(nav);

    m_stack = new QStackedWidget;
    m_grid = new CalendarMonthGrid(options.calendar);
    m_grid->setObjectName("monthGrid");
    m_grid->setBounds(options.first, options.last);
    m_years = new QListWidget;
    m_years->setObjectName("years");
    m_years->setAccessibleName(kitText("chooseYear"));
    m_years->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_grid);
    m_stack->addWidget(m_years);
    // Both pages share the grid's size as a minimum, so the days are not squeezed by the layout
    // and switching to the years does not alter the dialog's minimum.
    m_stack->setMinimumSize(m_grid->sizeHint());
    column->addWidget(m_stack, 1);

    const CalendarMonth firstMonth = CalendarMonth::containing(options.calendar, options.first);
    const CalendarMonth lastMonth = CalendarMonth::containing(options.calendar, options.last);
    // Years are counted in the chosen calendar, and the number is stored as data too, so that
    // choosing and finding a year do not depend on the item's text.
    for (int y = firstMonth.year; y <= lastMonth.year; ++y) {
        auto *item = new QListWidgetItem(QString::number(y), m_years);
        item->setTextAlignment(Qt::AlignCenter);
        item->setData(Qt::UserRole, y);
    }

    if (options.initialStart.isValid()) {
        m_start = options.initialStart;
        // An initial end counts only for a range and only next to a valid start, so m_end is never
        // set without m_start here.
        if (options.range && options.initialEnd.isValid())
            m_end = options.initialEnd;
    }
    // The dialog opens at the initial day whether or not it counts as chosen.
    m_grid->setSelection(m_start, m_end);
    m_grid->setFocusDay(options.initialStart.isValid() ? options.initialStart : options.first);

    // Connected after the initial focus day is set, so the monthChanged it may send does not reach
    // refreshTexts(); the call at the end of the constructor covers it.
    connect(m_grid, &CalendarMonthGrid::dayPicked, this, &CraftedDateDialogContent::pick);
    connect(m_grid, &CalendarMonthGrid::monthChanged, this, [this] { refreshTexts(); });
    connect(
        m_previous, &QAbstractButton::clicked, this, [this] { showMonth(m_grid->month().plusMonths(-1)); });
    connect(m_next, &QAbstractButton::clicked, this, [this] { showMonth(m_grid->month().plusMonths(1)); });
    connect(
        title, &QAbstractButton::clicked, this, [this] { showYears(m_stack->currentWidget() != m_years); });
    connect(m_years, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        showMonth(m_grid->month().withYear(item->data(Qt::UserRole).toInt()));
        showYears(false);
    });
    // Passing the click on as an activation lets a single click choose a year even where the
    // platform activates items by double click. Enter on the list takes the same path.
    connect(m_years, &QListWidget::itemClicked, m_years, &QListWidget::itemActivated);
    connect(&KitTheme::instance(), &KitTheme::themeChanged, this, [this] {
        const TextTheme &text = KitTheme::current().text;
        m_headline->setFont((m_options.range ? text.titleMedium : text.headlineSmall).withWeight(600).font());
        refreshTexts();
    });
    setTabOrder(m_monthTitle, m_previous);
    setTabOrder(m_previous, m_next);
    refreshTexts();
}

// In a range the first pick sets the start and the second completes it, in either order: 10 and
// then 5 gives 5 to 10. A third pick, say 20, starts again with 20 and no end. Picking the same
// day twice gives a range of one day.
void CraftedDateDialogContent::pick(QDate day)
{
    if (!m_options.range) {
        m_start = day;
    } else if (!m_start || m_end) {
        // A new range starts at every pick after a complete one.
        m_start = day;
        m_end.reset();
    } else {
        m_end = day;
        if (*m_end < *m_start)
            std::swap(*m_start, *m_end);
    }
    // The grid is redrawn and the texts updated before the signal goes out, so listeners see a
    // consistent state in start(), end() and isComplete().
    m_grid->setSelection(m_start, m_end);
    refreshTexts();
    emit selectionChanged();
}

void CraftedDateDialogContent::showMonth(const CalendarMonth &month)
{
    const CalendarMonth first = CalendarMonth::containing(m_options.calendar, m_options.first);
    const CalendarMonth last = CalendarMonth::containing(m_options.calendar, m_options.last);
    CalendarMonth target = month;
    // Keeps the month between those of the first and last day, which matters most after a year is
    // chosen. With a first day in March 2020, going from January 2024 to the year 2020 gives
    // January 2020, which lies before March and becomes March 2020.
    if (monthsBetween(first, target) < 0)
        target = first;
    if (monthsBetween(target, last) < 0)
        target = last;
    m_grid->setMonth(target);
    refreshTexts();
}

// Swaps the days for the list of years and back. The arrows are hidden meanwhile, since they turn
// months. The focus goes to the list, with the current year selected and centred, and returns to
// the title afterwards, so the keyboard is not left on a hidden widget.
void CraftedDateDialogContent::showYears(bool shown)
{
    m_stack->setCurrentWidget(shown ? static_cast<QWidget *>(m_years) : m_grid);
    static_cast<QAbstractButton *>(m_monthTitle)->setProperty("open", shown);
    m_previous->setVisible(!shown);
    m_next->setVisible(!shown);
    if (shown) {
        for (int i = 0; i < m_years->count(); ++i) {
            if (m_years->item(i)->data(Qt::UserRole).toInt() == m_grid->month().year) {
                m_years->setCurrentRow(i);
                m_years->scrollToItem(m_years->item(i), QAbstractItemView::PositionAtCenter);
            }
        }
        m_years->setFocus();
    } else {
        m_monthTitle->setFocus();
    }
    refreshTexts();
}

void CraftedDateDialogContent::refreshTexts()
{
    const Theme &th = KitTheme::current();
    const CalendarMonth month = m_grid->month();
    m_monthTitle->setText(month.title());
    m_monthTitle->setAccessibleName(kitText("chooseYear") + QStringLiteral(": ") + month.title());
    // The title's size hint depends on its text, so the layout is told to ask for it again.
    m_monthTitle->updateGeometry();
    const CalendarMonth first = CalendarMonth::containing(m_options.calendar, m_options.first);
    const CalendarMonth last = CalendarMonth::containing(m_options.calendar, m_options.last);
    // An arrow works only while a month within the bounds lies in its direction. With a first day
    // in March, March gives a distance of 0 and disables the previous arrow, and April gives 1 and
    // enables it.
    m_previous->setEnabled(monthsBetween(first, month) > 0);
    m_next->setEnabled(monthsBetween(month, last) > 0);
    QString headline;
    if (!m_options.range) {
        headline = m_start ? spokenDay(m_options.calendar, *m_start) : kitText("selectDate");
    } else {
        headline = (m_start ? spokenDay(m_options.calendar, *m_start) : kitText("rangeStartDate"))
            + QStringLiteral(" – ")
            + (m_end ? spokenDay(m_options.calendar, *m_end) : kitText("rangeEndDate"));
    }
    m_headline->setText(headline);
    // The colour is set on each refresh because a theme change comes through here as well.
    QPalette pal = m_headline->palette();
    pal.setColor(QPalette::WindowText, qc(th.scheme.onSurface));
    m_headline->setPalette(pal);
    update();
}

// Wires the content to a dialog, opens it and returns it at once; the answer comes later through
// `done`.
CraftedDialog *openCraftedDateDialog(const CraftedDateDialogContent::Options &options, QWidget *parent,
    std::function<void(std::optional<std::pair<QDate, QDate>>)> done)
{
    auto *content = new CraftedDateDialogContent(options);
    // Exactly one answer, however the dialog goes.
    auto answer
        = std::make_shared<std::function<void(std::optional<std::pair<QDate, QDate>>)>>(std::move(done));
    // The callback is taken out before it is run, so further calls find it empty and do nothing.
    // After OK the closed signal also asks for an empty answer, which is then ignored; this works
    // only if the confirm handler runs before closed is emitted. An empty `done` is simply not
    // called.
    const auto reply = [answer](std::optional<std::pair<QDate, QDate>> value) {
        if (auto callback = std::exchange(*answer, nullptr))
            callback(value);
    };
    QPointer<CraftedDateDialogContent> guard(content);
    CraftedDialogOptions o;
    o.title = kitText(options.range ? "selectDateRange" : "selectDate");
    o.icon = options.range ? 0xe916 : 0xebcc;
    o.content = content;
    o.contentPadding = {4, 4, 4, 4};
    o.maxWidth = 400;
    o.confirmText = QStringLiteral("ok");
    o.cancelText = QStringLiteral("cancel");
    // Sets the button's first state only; the selectionChanged connection below keeps it up to
    // date. In a range, the first pick of a new one disables OK until the second pick.
    o.confirmEnabled = content->isComplete();
    o.deduplicate = false;
    // `range` is copied because `options` is a reference that may be gone when the user answers,
    // and the guarded pointer turns a destroyed content into an empty answer. In single mode the
    // start is returned as the end too.
    o.onConfirm = [guard, reply, range = options.range] {
        if (!guard || !guard->start())
            return reply(std::nullopt);
        const QDate start = *guard->start();
        const QDate end = range ? guard->end().value_or(start) : start;
        reply(std::pair {start, end});
    };
    o.onCancel = [reply] { reply(std::nullopt); };
    auto *dialog = new CraftedDialog(o, parent);
    QObject::connect(dialog, &CraftedDialog::closed, dialog, [reply] { reply(std::nullopt); });
    QObject::connect(content, &CraftedDateDialogContent::selectionChanged, dialog, [dialog, content] {
        if (dialog->confirmButton())
            dialog->confirmButton()->setEnabled(content->isComplete());
    });
    CraftedDialog::open(dialog, parent, true);
    // The chosen day takes the focus at once, so keys sent right after the opening reach it; a late
    // grab of the focus by the opening is undone unless the user has moved within the dialog.
    const auto focusDay = [content] {
        if (CalendarDayButton *b = content->grid()->buttonFor(content->grid()->focusDay()))
            b->setFocus(Qt::OtherFocusReason);
    };
    focusDay();
    // Runs once the event loop is reached again, and not at all if the content is destroyed first,
    // since it is the timer's context. Focus on another control inside the dialog is left alone;
    // focus on nothing, on the dialog itself or outside it goes back to the day.
    QTimer::singleShot(0, content, [content, dialog, focusDay] {
        QWidget *focused = QApplication::focusWidget();
        if (!focused || focused == dialog || !dialog->isAncestorOf(focused))
            focusDay();
    });
    return dialog;
}

} // namespace core
