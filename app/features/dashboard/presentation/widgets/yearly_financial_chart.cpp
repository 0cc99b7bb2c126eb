/*
 * Loads a year's income, expenses, outstanding and pending amounts and draws them as four bars per
 * month, with hover, click and keyboard access. New inputs or a retry reset the model to idle, and
 * a coroutine then reads the month periods, converts them to the display currency and stores the
 * result. The model's changed signal makes the widget rebuild its legend or error card and
 * repaint. Until a result is loaded the widget works from placeholder figures, and it reacts to
 * hover and clicks only on real data. Painting and pointer hit tests share one set of plot and bar
 * rectangles, so what is drawn and what responds stay aligned.
 */
#include "features/dashboard/presentation/widgets/yearly_financial_chart.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/kit_paint.h"
#include "core/service/currency_exchange_service.h"
#include "features/dashboard/presentation/widgets/dashboard_chart_parts.h"
#include "shared/lease_kit/lease_notices.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace lease {

namespace {

using Calendar = core::EthiopianCalendarService;

// The horizontal values add up to 8 + 16 + 38 = 62, the amount YearlyChartLayout::forWidth
// subtracts as a literal. Change them together, or the bar widths will no longer fit the plot.
constexpr double padLeft = 8, padTop = 12, padRight = 16, padBottom = 8;
constexpr double leftTitles = 38, bottomTitles = 28;

// Halves move away from zero: with no decimals 2.5 gives 3 and -2.5 gives -3.
double roundHalfAway(double v, int decimals)
{
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

QString fixed(double v, int decimals)
{
    return QString::number(roundHalfAway(v, decimals), 'f', decimals);
}

// The unit follows the magnitude, so negative amounts are shortened too: -1,500 with no decimals
// is divided to -1.5 and becomes "-2K". Below 1,000 the requested decimals are ignored and whole
// units are shown.
QString formatWith(double amount, int decimals)
{
    const double a = std::abs(amount);
    if (a >= 1'000'000)
        return fixed(amount / 1'000'000, decimals) + QLatin1Char('M');
    if (a >= 1'000)
        return fixed(amount / 1'000, decimals) + QLatin1Char('K');
    return fixed(amount, 0);
}

QString monthAbbreviation(const core::DateTime &month)
{
    return Calendar::getMonthAbbreviation(month, Calendar::isEthiopianCalendar() ? 2 : 3);
}

// A scheme colour of 0 counts as unset here, and the plain text colour stands in for it.
QRgb chartMuted(const ColorScheme &s)
{
    return s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface;
}

} // namespace

QString formatChartAmountShort(double amount)
{
    return formatWith(amount, 0);
}

QString formatChartAmount(double amount)
{
    return formatWith(amount, 1);
}

// Month numbers start at 1. The calendar in force is asked on every call, so lists built before
// and after a calendar switch can differ in length.
QList<core::DateTime> YearlyFinanceData::monthStarts(const core::DateTime &year)
{
    const int y = Calendar::getYear(year);
    const int n = Calendar::isEthiopianCalendar() ? 13 : 12;
    QList<core::DateTime> months;
    for (int i = 1; i <= n; ++i)
        months.append(Calendar::getDateForMonth(y, i));
    return months;
}

// The last month has no successor in the list, so it ends at month 1 of the following year. The
// result has one period per entry of monthStarts, in the same order, which lets fromPeriods match
// rows to months by index.
std::vector<DashboardPeriod> YearlyFinanceData::periods(const core::DateTime &year)
{
    const QList<core::DateTime> months = monthStarts(year);
    std::vector<DashboardPeriod> periods;
    for (int i = 0; i < months.size(); ++i)
        periods.emplace_back(months[i],
            i + 1 < months.size() ? months[i + 1]
                                  : Calendar::getDateForMonth(Calendar::getYear(year) + 1, 1));
    return periods;
}

// Rows are matched to months by position. A month without a row gets a default-constructed one and
// rows beyond the last month are ignored, so the four lists are as long as the month list.
YearlyFinanceData YearlyFinanceData::fromPeriods(
    const QList<core::DateTime> &months, const std::vector<pms::DashboardFinancialPeriod> &rows, double rate)
{
    YearlyFinanceData d;
    d.months = months;
    // Tracks the largest converted amount over all four series, because they share one vertical
    // axis.
    double top = 0;
    for (int i = 0; i < months.size(); ++i) {
        const pms::DashboardFinancialPeriod row
            = i < int(rows.size()) ? rows[size_t(i)] : pms::DashboardFinancialPeriod {};
        d.collected.append(row.collected * rate);
        d.resolvedExpenses.append(row.expenses * rate);
        d.outstanding.append(row.outstanding * rate);
        d.unresolved.append(row.unresolved * rate);
        d.totalCollected += d.collected.last();
        d.totalResolvedExpenses += d.resolvedExpenses.last();
        d.totalOutstanding += d.outstanding.last();
        d.totalUnresolved += d.unresolved.last();
        for (double v :
            {d.collected.last(), d.resolvedExpenses.last(), d.outstanding.last(), d.unresolved.last()})
            top = std::max(top, v);
    }
    // Leaves headroom above the tallest bar: a top of 1,000 gives a scale of 1,200, so that bar
    // fills about 83 % of the plot. With no positive amount the scale is 100, which keeps the axis
    // labels meaningful and the divisor above zero.
    d.maxValue = top > 0 ? top * 1.2 : 100;
    return d;
}

// Builds figures that depend only on the month's position, so the skeleton looks the same at every
// rebuild.
YearlyFinanceData YearlyFinanceData::loading(const QList<core::DateTime> &months)
{
    YearlyFinanceData d;
    d.months = months;
    for (int i = 0; i < months.size(); ++i) {
        // Runs through 250, 370, 490, 610 and 730, then starts again at the sixth month. All of
        // them stay below the fixed scale of 1,000.
        const double v = (i % 5) * 120 + 250;
        d.collected.append(v);
        d.resolvedExpenses.append(v);
        d.outstanding.append(v);
        d.unresolved.append(v);
    }
    d.totalCollected = d.totalResolvedExpenses = d.totalOutstanding = d.totalUnresolved = 12'500;
    d.maxValue = 1'000;
    return d;
}

// Example for a width of 400 and 12 months: the plot is 338 and a month slot about 28.2. The gap
// is capped at 1.5, four bars and three gaps fill 84 % of the slot, so a bar is about 4.8 wide.
// Labels need 32 each, 384 in all, so every second month is labelled.
YearlyChartLayout YearlyChartLayout::forWidth(double width, int months)
{
    YearlyChartLayout l;
    // At least one month keeps the divisions below defined and the upper bound of the label step's
    // clamp from falling under its lower bound of 1.
    const int n = std::max(1, months);
    l.plot = std::max(width - 62, 1.0);
    l.barGap = std::min(l.plot / n * 0.07, 1.5);
    l.barWidth = std::clamp((l.plot / n * 0.84 - 3 * l.barGap) / 4, 0.8, 16.0);
    l.labelStep = std::clamp(int(std::ceil(32.0 * n / l.plot)), 1, n);
    return l;
}

// Only stores its collaborators; nothing is read before setInputs allows it. The session and query
// are held by reference and the exchange by plain pointer, so the model doesn't own them.
YearlyFinancialChartModel::YearlyFinancialChartModel(core::UserSession &session, DashboardQuery &query,
    core::CurrencyExchangeService *exchange, QObject *parent)
    : QObject(parent), m_session(session), m_query(query), m_exchange(exchange)
{
}

// Can be called repeatedly with the same values: only a changed year, generation, calendar or
// currency discards the current result. The calendar is compared as well because it decides where
// the months begin.
void YearlyFinancialChartModel::setInputs(
    const core::DateTime &year, int dataGeneration, bool canLoad, const QString &currencyKey)
{
    const bool ethiopian = Calendar::isEthiopianCalendar();
    if (year != m_year || dataGeneration != m_generation || ethiopian != m_ethiopian
        || currencyKey != m_currencyKey) {
        m_year = year;
        m_generation = dataGeneration;
        m_ethiopian = ethiopian;
        m_currencyKey = currencyKey;
        // Lets startIfNeeded read again for the new inputs.
        m_haveFuture = false;
        // Whatever a running read answers now belongs to the inputs before.
        ++m_ticket;
        if (m_status != Status::idle) {
            m_status = Status::idle;
            emit changed();
        }
    }
    // Stored outside the comparison, so a tab that becomes visible starts its first read even when
    // nothing else changed. Turning it off doesn't stop a running read or drop a loaded result.
    m_canLoad = canLoad;
    startIfNeeded();
}

// Starts over with the same inputs. Raising the ticket makes a read that is still running end
// without effect; if loading isn't allowed at the moment, the model stays idle until setInputs
// allows it.
void YearlyFinancialChartModel::retry()
{
    m_haveFuture = false;
    ++m_ticket;
    m_status = Status::idle;
    emit changed();
    startIfNeeded();
}

// Starts at most one read per set of inputs. The flag stays set after a failure too, so a failed
// read isn't repeated by later setInputs calls with equal values, only by retry or changed inputs.
void YearlyFinancialChartModel::startIfNeeded()
{
    if (!m_canLoad || m_haveFuture)
        return;
    m_haveFuture = true;
    m_status = Status::loading;
    ++m_reads;
    // Announced before compute is called, because a QCoro task runs at once up to its first
    // suspension. A read that finished without suspending would otherwise have its final state
    // announced before the loading one.
    emit changed();
    compute(this, m_ticket);
}

// Static, with a guarded pointer kept in the coroutine's own frame, because the model may be
// deleted while an await is pending. Everything needed from the model is fetched before the first
// await, and self is touched again only after it has been checked.
QCoro::Task<> YearlyFinancialChartModel::compute(QPointer<YearlyFinancialChartModel> self, int ticket)
{
    const core::DateTime year = self->m_year;
    // The read may end after the model and the page went.
    const std::shared_ptr<const void> keepAlive = self->m_keepAlive;
    // Taken before the first suspension, together with the periods below, so both lists come from
    // the same calendar even if it is switched during the read.
    const QList<core::DateTime> months = YearlyFinanceData::monthStarts(year);
    std::optional<YearlyFinanceData> result;
    try {
        DashboardService service(self->m_session, self->m_query);
        // Copied to a local, since the model may no longer exist when the rate is requested after
        // the first await.
        core::CurrencyExchangeService *exchange = self->m_exchange;
        // Made apart from its await: GCC 12 may destroy a temporary of an awaited expression twice.
        QCoro::Task<std::vector<pms::DashboardFinancialPeriod>> reading
            = service.getFinancialPeriods(YearlyFinanceData::periods(year));
        const std::vector<pms::DashboardFinancialPeriod> rows = co_await std::move(reading);
        // Without an exchange service the amounts are shown as they were read.
        double rate = 1;
        if (exchange) {
            // A missing rate fails the whole read, so unconverted amounts never appear as if they
            // were in the display currency. The exception only leads to the handler below; its
            // text isn't passed on.
            const core::Result<double> r = co_await exchange->displayExchangeRate();
            if (!r)
                throw std::runtime_error(r.error().customErrorMessage.toStdString());
            rate = *r;
        }
        result = YearlyFinanceData::fromPeriods(months, rows, rate);
    } catch (...) {
        // Any exception, from the period read or the rate, ends as an empty result, which becomes
        // the failed status further down.
        result.reset();
    }
    // An outdated read may neither store data nor report a failure: inputs changed or retry was
    // pressed since it began, and the state now belongs to a newer ticket.
    if (!self || ticket != self->m_ticket)
        co_return;
    if (result) {
        self->m_data = *result;
        self->m_status = Status::loaded;
    } else {
        // The previous data stays in place, so readers must check the status before using it, as
        // shown() does.
        self->m_status = Status::failed;
    }
    emit self->changed();
}

// The model is held by reference and must outlive the widget's use of it. It may already be loaded
// when the widget is created, so the constructor builds the content once itself instead of waiting
// for a signal.
YearlyFinancialChart::YearlyFinancialChart(YearlyFinancialChartModel &model, const Theme &theme, Texts texts,
    std::function<void(const core::DateTime &)> onMonthTap, QWidget *parent)
    : QWidget(parent), m_model(model), m_theme(theme), m_texts(std::move(texts)),
      m_onMonthTap(std::move(onMonthTap))
{
    setObjectName(QStringLiteral("dashboard-yearly-chart"));
    // Without tracking, Qt sends move events only while a button is pressed, and the hover tooltip
    // would not appear.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(240);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(int(padLeft), int(padTop), int(padRight), int(padBottom));
    // The stretch stays last and rebuild inserts at index 0, which keeps the legend or error card
    // at the top and leaves the rest of the card free for painting.
    box->addStretch(1);
    connect(&m_model, &YearlyFinancialChartModel::changed, this, [this] { rebuild(); });
    rebuild();
}

// Idle, loading and failed all give the placeholder, so geometry always has a month list to work
// with. The reference points into the model or this widget and shouldn't be kept across a rebuild.
const YearlyFinanceData &YearlyFinancialChart::shown() const
{
    return m_model.status() == YearlyFinancialChartModel::Status::loaded ? m_model.data() : m_placeholder;
}

void YearlyFinancialChart::rebuild()
{
    // Refreshed first, because shown() may return it further down when the legend is filled.
    m_placeholder = YearlyFinanceData::loading(YearlyFinanceData::monthStarts(m_model.year()));
    auto *box = static_cast<QVBoxLayout *>(layout());
    for (QWidget *old : {m_legend, m_error})
        if (old) {
            box->removeWidget(old);
            // Deletion is deferred because rebuild can run from within the error card's own
            // action: its retry makes the model emit changed while the card is still handling the
            // click.
            old->deleteLater();
        }
    m_legend = m_error = nullptr;
    const bool failed = m_model.status() == YearlyFinancialChartModel::Status::failed;
    if (failed) {
        LeaseStateCard::Options options;
        options.icon = 0xe001;
        options.title = m_texts.title;
        options.message = m_texts.failed;
        options.actionLabel = m_texts.retry;
        options.onAction = [this] { m_model.retry(); };
        m_error = new LeaseStateCard(options, this);
        m_error->setObjectName(QStringLiteral("dashboard-yearly-chart-error"));
        box->insertWidget(0, m_error);
    } else {
        const YearlyFinanceData &d = shown();
        const DashboardChartPalette palette(m_theme);
        m_legend = new DashboardChartLegend(
            {
                {m_texts.income, palette.sage(), formatChartAmountShort(d.totalCollected)},
                {m_texts.expense, palette.mauve(), formatChartAmountShort(d.totalResolvedExpenses)},
                {m_texts.outstanding, palette.sand(), formatChartAmountShort(d.totalOutstanding)},
                {m_texts.pending, palette.slate(), formatChartAmountShort(d.totalUnresolved)},
            },
            m_theme, this);
        m_legend->setObjectName(QStringLiteral("dashboard-yearly-chart-legend"));
        box->insertWidget(0, m_legend);
    }
    // The spoken text gets totals only from loaded data, so a screen reader doesn't announce the
    // placeholder amounts that the legend shows meanwhile.
    QStringList spoken {m_texts.title, Calendar::formatYear(m_model.year())};
    if (m_model.status() == YearlyFinancialChartModel::Status::loaded) {
        const YearlyFinanceData &d = m_model.data();
        spoken << m_texts.income + QLatin1Char(' ') + formatChartAmount(d.totalCollected)
               << m_texts.expense + QLatin1Char(' ') + formatChartAmount(d.totalResolvedExpenses)
               << m_texts.outstanding + QLatin1Char(' ') + formatChartAmount(d.totalOutstanding)
               << m_texts.pending + QLatin1Char(' ') + formatChartAmount(d.totalUnresolved);
    }
    setAccessibleName(spoken.join(QStringLiteral(", ")));
    // The hover indexes refer to the data shown before, so they are cleared before the next paint
    // uses them.
    m_hoverMonth = m_hoverSeries = -1;
    // Keyboard focus survives a reload unless its month is gone, for example index 12 after
    // switching from 13 Ethiopian months to 12.
    if (m_focusMonth >= shown().months.size())
        m_focusMonth = -1;
    update();
}

// The area of the bars alone, without the axis titles. QRect::bottom() lies one pixel above the
// real edge, hence the + 1, followed by a gap of 8. The minimum of 1 each way keeps later
// divisions by the plot's size defined.
QRectF YearlyFinancialChart::plotRect() const
{
    const double top = m_legend ? m_legend->geometry().bottom() + 1 + 8 : padTop;
    return QRectF(padLeft + leftTitles, top, std::max(1.0, width() - padLeft - padRight - leftTitles),
        std::max(1.0, height() - padBottom - bottomTitles - top));
}

// The month is range-checked, but series must be 0 to 3, in the order income, expenses,
// outstanding, pending. A bar stands on the plot's bottom edge; an amount of 600 on a scale of
// 1,200 takes half the plot's height, and a negative amount gives height 0.
QRectF YearlyFinancialChart::barRect(int month, int series) const
{
    const YearlyFinanceData &d = shown();
    const int n = int(d.months.size());
    if (month < 0 || month >= n)
        return {};
    const QRectF plot = plotRect();
    const YearlyChartLayout l = YearlyChartLayout::forWidth(width(), n);
    const double groupWidth = 4 * l.barWidth + 3 * l.barGap;
    // The room left over is shared equally among the months, half on each side of a group. A group
    // plus its space then equals one month slot, which keeps bars in line with the labels and
    // monthAt.
    const double space = std::max(0.0, (plot.width() - n * groupWidth) / n);
    const double left
        = plot.left() + space / 2 + month * (groupWidth + space) + series * (l.barWidth + l.barGap);
    const QList<double> *values[] = {&d.collected, &d.resolvedExpenses, &d.outstanding, &d.unresolved};
    const double value = std::max(0.0, values[series]->value(month));
    const double h = d.maxValue > 0 ? std::min(1.0, value / d.maxValue) * plot.height() : 0;
    return QRectF(left, plot.bottom() - h, l.barWidth, h);
}

// The strip of month names below the plot counts as well, so a click on a name selects its month.
// A point exactly on the right edge would compute to n and is clamped to the last month.
int YearlyFinancialChart::monthAt(const QPointF &point) const
{
    const QRectF plot = plotRect();
    const int n = int(shown().months.size());
    if (n == 0 || point.x() < plot.left() || point.x() > plot.right() || point.y() < plot.top()
        || point.y() > plot.bottom() + bottomTitles)
        return -1;
    return std::clamp(int((point.x() - plot.left()) / (plot.width() / n)), 0, n - 1);
}

void YearlyFinancialChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void YearlyFinancialChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &s = m_theme.scheme;
    core::KitPaint::roundedBox(p, rect(), 24, DashboardChartPalette::cardColor(m_theme));
    // The error card is a child widget that paints itself; only the background is needed behind
    // it.
    if (m_error)
        return;
    const YearlyFinanceData &d = shown();
    const bool loading = m_model.status() != YearlyFinancialChartModel::Status::loaded;
    const QRectF plot = plotRect();
    const int n = int(d.months.size());
    const YearlyChartLayout l = YearlyChartLayout::forWidth(width(), n);

    QFont axisFont = m_theme.text.labelSmall.font();
    axisFont.setPixelSize(11);
    const QFontMetricsF am(axisFont);
    const QRgb grid = colors::withAlpha(s.outlineVariant ? s.outlineVariant : s.onSurface, 0.25);
    // Five amounts from zero to the scale's maximum, with dashed lines only above the baseline.
    // The placeholder scale of 1,000 gives 0, 250, 500, 750 and 1K.
    for (int i = 0; i <= 4; ++i) {
        const double y = plot.bottom() - plot.height() * i / 4;
        if (i > 0) {
            QPen pen(QColor::fromRgba(grid), 1);
            pen.setDashPattern({4, 6});
            p.setPen(pen);
            p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        }
        p.setFont(axisFont);
        p.setPen(QColor::fromRgba(chartMuted(s)));
        p.drawText(QRectF(padLeft, y - am.height() / 2, leftTitles - 4, am.height()),
            Qt::AlignRight | Qt::AlignVCenter, formatChartAmountShort(d.maxValue * i / 4));
    }
    QFont monthFont = axisFont;
    monthFont.setPixelSize(10);
    p.setFont(monthFont);
    const double slot = plot.width() / std::max(1, n);
    for (int i = 0; i < n; ++i) {
        if (i % l.labelStep != 0)
            continue;
        p.setPen(QColor::fromRgba(i == m_focusMonth && hasFocus() ? s.primary : chartMuted(s)));
        // The text box reaches 8 past the slot on both sides, as a name can be wider than a narrow
        // slot; skipped labels leave that room.
        p.drawText(QRectF(plot.left() + i * slot - 8, plot.bottom() + 8, slot + 16, 14),
            Qt::AlignHCenter | Qt::AlignTop, monthAbbreviation(d.months[i]));
    }
    if (loading) {
        // Shaded as one block while the skeleton runs.
        core::KitPaint::roundedBox(p, plot, 12, colors::withAlpha(s.onSurface, 0.06));
        return;
    }
    const DashboardChartPalette palette(m_theme);
    const QRgb series[] = {palette.sage(), palette.mauve(), palette.sand(), palette.slate()};
    for (int i = 0; i < n; ++i)
        for (int k = 0; k < 4; ++k) {
            const QRectF bar = barRect(i, k);
            if (bar.height() <= 0)
                continue;
            // The radius may not exceed half the bar's width or its height, so a bar 2 high gets
            // at most 2 instead of 3.
            const double r = std::min({3.0, bar.width() / 2, bar.height()});
            QPainterPath path;
            path.addRoundedRect(bar, r, r);
            // Square bottom corners.
            path.addRect(QRectF(bar.left(), bar.bottom() - r, bar.width(), r));
            p.fillPath(path.simplified(), QColor::fromRgba(series[k]));
        }
    if (hasFocus() && m_focusMonth >= 0) {
        const QRectF slotBox(plot.left() + m_focusMonth * slot, plot.top(), slot, plot.height());
        core::KitPaint::roundedBox(p, slotBox, 6, 0, s.primary, 1.5);
    }
    // The tooltip of the bar pointed at, or of the focused month's income.
    int month = m_hoverMonth, kind = m_hoverSeries;
    // The pointer takes precedence; keyboard focus supplies the tooltip only when no bar is
    // hovered.
    if (month < 0 && hasFocus() && m_focusMonth >= 0) {
        month = m_focusMonth;
        kind = 0;
    }
    if (month >= 0 && kind >= 0) {
        const QString names[] = {m_texts.income, m_texts.expense, m_texts.outstanding, m_texts.pending};
        const QList<double> *values[] = {&d.collected, &d.resolvedExpenses, &d.outstanding, &d.unresolved};
        const QString first = monthAbbreviation(d.months[month]) + QStringLiteral(" · ") + names[kind];
        const QString second = formatChartAmount(values[kind]->value(month));
        QFont tipFont = m_theme.text.labelLarge.withWeight(600).font();
        tipFont.setPixelSize(12);
        const QFontMetricsF tm(tipFont);
        // The 20 covers a padding of 10 on each side. The cap of 120 leaves 100 for text, and a
        // longer first line is elided.
        const double w
            = std::min(120.0, std::max(tm.horizontalAdvance(first), tm.horizontalAdvance(second)) + 20);
        const double h = 2 * tm.height() + 20;
        const QRectF bar = barRect(month, kind);
        QRectF tip(bar.center().x() - w / 2, bar.top() - 16 - h, w, h);
        // The box is centred 16 above its bar, then pushed back inside the widget, so over a tall
        // bar it can cover the bar's top. The inner maximum keeps the clamp's bounds in order when
        // the widget is smaller than the tooltip.
        tip.moveLeft(std::clamp(tip.left(), 0.0, std::max(0.0, width() - w)));
        tip.moveTop(std::clamp(tip.top(), 0.0, std::max(0.0, height() - h)));
        core::KitPaint::roundedBox(p, tip, 10, s.surfaceContainerHigh ? s.surfaceContainerHigh : s.surface);
        p.setFont(tipFont);
        p.setPen(QColor::fromRgba(s.onSurface));
        const QRectF inner = tip.adjusted(10, 10, -10, -10);
        p.drawText(QRectF(inner.left(), inner.top(), inner.width(), tm.height()), Qt::AlignCenter,
            tm.elidedText(first, Qt::ElideRight, inner.width()));
        p.drawText(QRectF(inner.left(), inner.top() + tm.height(), inner.width(), tm.height()),
            Qt::AlignCenter, second);
    }
}

void YearlyFinancialChart::mouseMoveEvent(QMouseEvent *event)
{
    int month = -1, kind = -1;
    if (m_model.status() == YearlyFinancialChartModel::Status::loaded)
        for (int i = 0; i < shown().months.size() && month < 0; ++i)
            for (int k = 0; k < 4; ++k) {
                QRectF bar = barRect(i, k);
                // A bar without height gets one pixel, and the margin of 4 makes that a target 9
                // high, so a zero amount can still be pointed at. Where margins of neighbouring
                // bars overlap, the first in month and series order wins.
                if (bar.height() < 1)
                    bar.setTop(bar.bottom() - 1);
                if (bar.adjusted(-4, -4, 4, 4).contains(event->position())) {
                    month = i;
                    kind = k;
                    break;
                }
            }
    // Repaints only when another bar, or none, is under the pointer, not on every move.
    if (month != m_hoverMonth || kind != m_hoverSeries) {
        m_hoverMonth = month;
        m_hoverSeries = kind;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void YearlyFinancialChart::leaveEvent(QEvent *event)
{
    m_hoverMonth = m_hoverSeries = -1;
    update();
    QWidget::leaveEvent(event);
}

// The whole month slot is clickable, not just its bars. Nothing is handed over before loading has
// finished.
void YearlyFinancialChart::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || m_model.status() != YearlyFinancialChartModel::Status::loaded)
        return;
    const int month = monthAt(event->position());
    if (month >= 0 && m_onMonthTap)
        m_onMonthTap(shown().months[month]);
}

void YearlyFinancialChart::keyPressEvent(QKeyEvent *event)
{
    const int n = int(shown().months.size());
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (n > 0) {
            const int step = event->key() == Qt::Key_Right ? 1 : -1;
            // The first arrow key selects the first month whichever direction was pressed. After
            // that the focus stops at both ends without wrapping.
            m_focusMonth = m_focusMonth < 0 ? 0 : std::clamp(m_focusMonth + step, 0, n - 1);
            // Focus can already move over the placeholder, but amounts are described only once
            // they are real.
            if (m_model.status() == YearlyFinancialChartModel::Status::loaded) {
                const YearlyFinanceData &d = m_model.data();
                setAccessibleDescription(Calendar::formatMonthYear(d.months[m_focusMonth])
                    + QStringLiteral(": ") + m_texts.income + QLatin1Char(' ')
                    + formatChartAmount(d.collected[m_focusMonth]) + QStringLiteral(", ") + m_texts.expense
                    + QLatin1Char(' ') + formatChartAmount(d.resolvedExpenses[m_focusMonth])
                    + QStringLiteral(", ") + m_texts.outstanding + QLatin1Char(' ')
                    + formatChartAmount(d.outstanding[m_focusMonth]) + QStringLiteral(", ") + m_texts.pending
                    + QLatin1Char(' ') + formatChartAmount(d.unresolved[m_focusMonth]));
            }
            update();
        }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_focusMonth >= 0 && m_focusMonth < n && m_onMonthTap
            && m_model.status() == YearlyFinancialChartModel::Status::loaded)
            m_onMonthTap(shown().months[m_focusMonth]);
        return;
    default:
        // The base class ignores keys it doesn't use, which lets a parent widget handle them.
        QWidget::keyPressEvent(event);
    }
}

} // namespace lease
