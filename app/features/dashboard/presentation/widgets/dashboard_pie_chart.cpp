/*
 * Paints a donut chart with value labels and a legend, and lets the pointer or the arrow keys mark
 * one slice. The marked index, m_touched, ties it together: the input handlers go through
 * setTouchedIndex, which refreshes the spoken text and asks for a repaint. Painting and hit
 * testing both take their geometry from sections(), so what is drawn is what can be hit. Two
 * factories at the end turn summary totals and room metrics into slices, a centre caption and a
 * no-data text; these options are fixed once the chart is built, so new figures need a new chart.
 */
#include "features/dashboard/presentation/widgets/dashboard_pie_chart.h"

#include "config/theme/app_theme_extensions.h"
#include "core/kit/kit_paint.h"
#include "core/kit/small_controls.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace lease {

namespace {

constexpr double radToDeg = 180.0 / std::numbers::pi;

// Builds one slice of the ring from radii and angles in radians, with 0 at three o'clock. The
// outer arc runs forward and the inner one back, and arcTo joins them with a straight side; for
// start 0 and sweep pi/2 the outer arc goes from three o'clock to six.
QPainterPath ringSector(const QPointF &c, double inner, double outer, double start, double sweep)
{
    QPainterPath path;
    const QRectF outerBox(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer);
    const QRectF innerBox(c.x() - inner, c.y() - inner, 2 * inner, 2 * inner);
    // Qt's angles run counter-clockwise; ours clockwise on screen.
    if (sweep >= 2 * std::numbers::pi - 1e-9) {
        // A closed ring has no straight sides. The path's default odd-even fill leaves the inner
        // ellipse empty, where two arcs would leave a seam at the start angle.
        path.addEllipse(outerBox);
        path.addEllipse(innerBox);
        return path;
    }
    path.arcMoveTo(outerBox, -start * radToDeg);
    path.arcTo(outerBox, -start * radToDeg, -sweep * radToDeg);
    path.arcTo(innerBox, -(start + sweep) * radToDeg, sweep * radToDeg);
    path.closeSubpath();
    return path;
}

} // namespace

DashboardPieChart::DashboardPieChart(Options options, const Theme &theme, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_theme(theme)
{
    // Without tracking, moves arrive only while a button is held, and hovering would mark nothing.
    setMouseTracking(true);
    setFocusPolicy(showsNoData() ? Qt::NoFocus : Qt::StrongFocus);
    auto *box = new QVBoxLayout(this);
    // The ring is painted, not laid out, so the top margin keeps its room: 8 + 268 + 16 = 292
    // pixels above the legend.
    box->setContentsMargins(8, 8 + chartHeight + 16, 8, 8);
    QList<DashboardChartLegendEntry> entries;
    for (const PieSliceConfig &slice : m_options.slices)
        entries.append({slice.label, slice.color, std::nullopt});
    box->addWidget(new DashboardChartLegend(entries, theme, this));
    updateAccessibleName();
}

// Negative values count as zero, so the sum stays below 1 only when no slice has a positive value.
bool DashboardPieChart::showsNoData() const
{
    qint64 total = 0;
    for (const PieSliceConfig &slice : m_options.slices)
        total += std::max<qint64>(0, slice.value);
    return total < 1;
}

QRectF DashboardPieChart::chartArea() const
{
    return QRectF(8, 8, width() - 16, chartHeight);
}

QPointF DashboardPieChart::chartCentre() const
{
    return chartArea().center();
}

// Laid out afresh on each call from the present width, font and marked slice, so a resize leaves
// nothing stale. The marked slice is wider here too, so a pointer on its outer rim still hits it.
QList<PieSection> DashboardPieChart::sections() const
{
    return PieChartHelper::buildSectionsWithMinSize(chartArea().size(), font(), m_options.slices, m_touched);
}

// -1 means that no slice is marked. The early return spares a repaint for every mouse move within
// the same slice.
void DashboardPieChart::setTouchedIndex(int index)
{
    if (index == m_touched)
        return;
    m_touched = index;
    updateAccessibleName();
    update();
}

// The name covers the whole chart, the caption first and then the slices; the description holds
// just the marked slice and is emptied when m_touched is not the index of one.
void DashboardPieChart::updateAccessibleName()
{
    QStringList parts;
    if (m_options.center.visible)
        parts.append(QString::number(m_options.center.count) + QLatin1Char(' ') + m_options.center.label);
    for (const PieSliceConfig &slice : m_options.slices)
        parts.append(slice.label + QLatin1Char(' ') + QString::number(slice.value));
    if (showsNoData())
        parts = {m_options.noDataText};
    setAccessibleName(parts.join(QStringLiteral(", ")));
    if (m_touched >= 0 && m_touched < m_options.slices.size())
        setAccessibleDescription(m_options.slices[m_touched].label + QLatin1Char(' ')
            + QString::number(m_options.slices[m_touched].value));
    else
        setAccessibleDescription(QString());
}

// Paints from back to front: card, centre caption, ring, labels, focus frame. The no-data test
// comes before the loading one, so a loading chart needs positive placeholder values to reach its
// shaded ring.
void DashboardPieChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &s = m_theme.scheme;
    const QRgb card = DashboardChartPalette::cardColor(m_theme);
    const DashboardChartPalette palette(m_theme);
    core::KitPaint::roundedBox(p, rect(), 24, card);
    const QRectF area = chartArea();
    if (showsNoData()) {
        QFont f = font();
        f.setPixelSize(16);
        p.setFont(f);
        p.setPen(QColor::fromRgba(s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface));
        p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, m_options.noDataText);
        return;
    }
    const QPointF c = area.center();
    DashboardChartCenter center = m_options.center;
    // Only a copy is changed, so the caption comes back as soon as no slice is marked.
    center.visible = center.visible && m_touched < 0;
    center.paint(p, c, m_theme);

    const QList<PieSection> all = sections();
    if (m_options.loading) {
        // Shaded as one block while the skeleton runs.
        p.fillPath(ringSector(c, PieChartHelper::centerRadius,
                       PieChartHelper::centerRadius + PieChartHelper::ringWidth, 0, 2 * std::numbers::pi),
            QColor::fromRgba(colors::withAlpha(s.onSurface, 0.08)));
        return;
    }
    // The ring is finished before any label is drawn; in a single loop a later slice could cover
    // an earlier one's label.
    for (const PieSection &section : all) {
        if (section.adjusted <= 0)
            continue;
        const QPainterPath path = ringSector(
            c, PieChartHelper::centerRadius, section.outerRadius(), section.startAngle, section.sweep);
        p.fillPath(path, QColor::fromRgba(m_options.slices[section.index].color));
        // The stroke in the card's colour lies half inside each slice, which parts neighbours by a
        // gap of 2 pixels.
        p.strokePath(path, QPen(QColor::fromRgba(card), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    const QFont valueFont = PieChartHelper::valueFont(font());
    const QFont labelFont = PieChartHelper::labelFont(font());
    for (const PieSection &section : all) {
        if (!section.hasBadge())
            continue;
        const QRgb color = m_options.slices[section.index].color;
        // The slice's own value is shown, not the adjusted one that sets its width.
        const QString value = QString::number(std::llround(section.value));
        const QPointF centre = c + section.position;
        const QRectF box(centre - QPointF(section.size.width() / 2, section.size.height() / 2), section.size);
        if (section.touched) {
            const QRgb fill = m_options.badgeOnSurface ? s.surface : card;
            core::KitPaint::shadows(p, box, 8,
                {BoxShadow {colors::withAlpha(0xFF000000, m_options.badgeOnSurface ? 0.2 : 0.1),
                    QPointF(0, 2), m_options.badgeOnSurface ? 8.0 : 4.0, 0}});
            core::KitPaint::roundedBox(p, box, 8, fill, color, 2);
            const QFontMetricsF vm(valueFont);
            // These insets take off the 20 by 12 pixels that buildSectionsWithMinSize adds to a
            // touched label's size. Change both together, or the text no longer fits its box.
            const QRectF inner = box.adjusted(10, 6, -10, -6);
            p.setFont(valueFont);
            p.setPen(QColor::fromRgba(palette.ink(color)));
            p.drawText(QRectF(inner.left(), inner.top(), inner.width(), vm.height()), Qt::AlignCenter, value);
            p.setFont(labelFont);
            p.setPen(QColor::fromRgba(s.onSurface));
            p.drawText(
                QRectF(inner.left(), inner.top() + vm.height(), inner.width(), inner.height() - vm.height()),
                Qt::AlignCenter, m_options.slices[section.index].label);
            continue;
        }
        // The leader line: from the ring to an elbow 12 pixels from the label, then level with it.
        const double a = section.labelOnRight() ? box.left() - 4 : box.right() + 4;
        // With the near edge of a right-hand label at x = 100, the level part runs from 88 to 96
        // and leaves 4 pixels free before the text.
        const double elbow = section.labelOnRight() ? a - 8 : a + 8;
        QPainterPath line;
        line.moveTo(c + section.edgePoint);
        line.lineTo(elbow, box.center().y());
        line.lineTo(a, box.center().y());
        p.setPen(QPen(QColor::fromRgba(colors::withAlpha(color, 0.7)), 1.2, Qt::SolidLine, Qt::RoundCap,
            Qt::RoundJoin));
        // drawPath also fills, and a brush left set would turn the bent line into a filled
        // triangle.
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
        p.setFont(valueFont);
        p.setPen(QColor::fromRgba(palette.ink(color)));
        p.drawText(box, Qt::AlignCenter, value);
    }
    if (hasFocus())
        core::KitPaint::roundedBox(p, QRectF(rect()).adjusted(1, 1, -1, -1), 24, 0, s.primary, 2);
}

void DashboardPieChart::mouseMoveEvent(QMouseEvent *event)
{
    // sectionAt takes a point relative to the centre and gives -1 off the ring, so moving into the
    // hole or past the rim clears the mark.
    if (!showsNoData() && !m_options.loading)
        setTouchedIndex(PieChartHelper::sectionAt(sections(), event->position() - chartCentre()));
    QWidget::mouseMoveEvent(event);
}

// A press is handled as a move, so a slice can be picked with no movement before it.
void DashboardPieChart::mousePressEvent(QMouseEvent *event)
{
    mouseMoveEvent(event);
}

// Once the pointer is outside, no further hover move would clear the mark.
void DashboardPieChart::leaveEvent(QEvent *event)
{
    setTouchedIndex(-1);
    QWidget::leaveEvent(event);
}

// Without this, a slice picked with the arrow keys would stay wide after the focus has gone
// elsewhere.
void DashboardPieChart::focusOutEvent(QFocusEvent *event)
{
    setTouchedIndex(-1);
    QWidget::focusOutEvent(event);
}

// Right and Down step forward, Left and Up back, and Escape clears the mark. Other keys go to
// QWidget, which ignores them so that a parent may handle them.
void DashboardPieChart::keyPressEvent(QKeyEvent *event)
{
    const int step = event->key() == Qt::Key_Right || event->key() == Qt::Key_Down ? 1
        : event->key() == Qt::Key_Left || event->key() == Qt::Key_Up               ? -1
                                                                                   : 0;
    if (event->key() == Qt::Key_Escape) {
        setTouchedIndex(-1);
        return;
    }
    if (step == 0 || showsNoData()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // The next slice with a value, the centre caption between the last and the first.
    const int n = int(m_options.slices.size());
    int index = m_touched;
    // There are n + 1 stops, the slices and -1, so n + 1 tries are enough to visit each once. With
    // the values 5, 0, 7, Right goes from slice 0 past the empty slice 1 to slice 2, then to -1;
    // Left from -1 goes to slice 2.
    for (int tries = 0; tries <= n; ++tries) {
        index += step;
        if (index >= n || index < -1)
            index = step > 0 ? -1 : n - 1;
        if (index == -1 || m_options.slices[index].value > 0)
            break;
    }
    setTouchedIndex(index);
}

// create reads this list by position, so the order here and the order of its slices must change
// together. The equal 12s give a loading chart a positive total; a state that is neither initial,
// loading nor loaded ends in zeros, which bring up the no-data text.
QList<qint64> PropertyPieChart::counts(const summary::TotalSummaryState &state)
{
    if (std::holds_alternative<summary::TotalSummaryLoading>(state)
        || std::holds_alternative<summary::TotalSummaryInitial>(state))
        return {12, 12, 12, 12, 12};
    if (const auto *loaded = std::get_if<summary::TotalSummaryLoaded>(&state)) {
        const auto &t = loaded->totals;
        auto safe = [](qint64 v) { return std::max<qint64>(0, v); };
        return {safe(t.totalSites), safe(t.totalBuildings), safe(t.totalFloors), safe(t.totalRooms),
            safe(t.totalTenants)};
    }
    return {0, 0, 0, 0, 0};
}

DashboardPieChart *PropertyPieChart::create(const summary::TotalSummaryState &state, const Theme &theme,
    const std::function<QString(const QString &)> &text, QWidget *parent)
{
    const QList<qint64> c = counts(state);
    const DashboardChartPalette palette(theme);
    DashboardPieChart::Options options;
    options.slices = {
        {palette.sand(), c[0], text(QStringLiteral("site"))},
        {palette.mauve(), c[1], text(QStringLiteral("building"))},
        {palette.slate(), c[2], text(QStringLiteral("floor"))},
        {palette.sage(), c[3], text(QStringLiteral("room"))},
        {palette.rose(), c[4], text(QStringLiteral("tenants"))},
    };
    // Tenants have a slice but are not units: counts of 1, 2, 3 and 4 with 9 tenants give a
    // caption of 10.
    const qint64 units = c[0] + c[1] + c[2] + c[3];
    options.center
        = {units, text(units == 1 ? QStringLiteral("unit") : QStringLiteral("units")), 0xe0af, true};
    options.noDataText = text(QStringLiteral("noPropertyData"));
    // The initial state counts as loading too, so the chart is shaded before loading starts
    // instead of reporting that there is no data.
    options.loading = std::holds_alternative<summary::TotalSummaryLoading>(state)
        || std::holds_alternative<summary::TotalSummaryInitial>(state);
    options.badgeOnSurface = true;
    auto *chart = new DashboardPieChart(options, theme, parent);
    chart->setObjectName(QStringLiteral("dashboard-units-chart"));
    return chart;
}

// The loading option keeps its default of false, so metrics that are all zero show the no-data
// text at once.
DashboardPieChart *RoomOverviewPieChart::create(const DashboardMetrics &metrics, const Theme &theme,
    const std::function<QString(const QString &)> &text, QWidget *parent)
{
    const DashboardChartPalette palette(theme);
    DashboardPieChart::Options options;
    options.slices = {
        {palette.sage(), std::max<qint64>(0, metrics.occupiedRooms), text(QStringLiteral("leased"))},
        {palette.slate(), std::max<qint64>(0, metrics.vacantRooms), text(QStringLiteral("vacant"))},
        {palette.sand(), std::max<qint64>(0, metrics.pendingRooms), text(QStringLiteral("pending"))},
    };
    // The caption takes totalRooms, not the sum of the three slices, so the two agree only as far
    // as the metrics do.
    options.center = {metrics.totalRooms,
        text(metrics.totalRooms == 1 ? QStringLiteral("room") : QStringLiteral("rooms")), 0xeb4f, true};
    options.noDataText = text(QStringLiteral("noRoomData"));
    options.badgeOnSurface = false;
    auto *chart = new DashboardPieChart(options, theme, parent);
    chart->setObjectName(QStringLiteral("dashboard-rooms-chart"));
    return chart;
}

} // namespace lease
