/*
 * Supplies the pieces around the dashboard's charts: a scrolling legend, the caption inside a
 * donut, and the colours they share with the card behind them. The legend turns its data entries
 * into small self-painting widgets and hands them to a scroll strip, whose fade and background
 * take the chart card's colour. The caption is not a widget; it paints itself with a painter and
 * centre point given by the caller.
 */
#include "features/dashboard/presentation/widgets/dashboard_chart_parts.h"

#include "core/kit/crafted_scroll_hint.h"
#include "core/kit/kit_paint.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

namespace lease {

namespace {

// Muted text colour for legend labels and the donut caption; an unset role, stored as 0, falls
// back to the normal text colour.
QRgb legendMuted(const ColorScheme &s)
{
    return s.onSurfaceVariant ? s.onSurfaceVariant : s.onSurface;
}

// One legend entry: a swatch, the label and an optional value under it.
class LegendEntry : public QWidget {
public:
    // The fixed size policy makes sizeHint the entry's actual size in a layout, so entries are not
    // squeezed when the row runs out of room.
    LegendEntry(const DashboardChartLegendEntry &entry, const Theme &theme, QWidget *parent = nullptr)
        : QWidget(parent), m_entry(entry), m_theme(theme)
    {
        setAccessibleName(entry.value ? entry.label + QLatin1Char(' ') + *entry.value : entry.label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // The 18 is the 12 wide swatch plus a gap of 6. The wider of label and value decides: at 50.3
    // and 62.4 the width is 80.4, rounded up to 81, plus 1 spare so rounding does not elide the
    // label. These measures must match the offsets in paintEvent.
    QSize sizeHint() const override
    {
        const QFontMetricsF label(labelFont());
        double w = 18 + label.horizontalAdvance(m_entry.label);
        double h = label.height();
        if (m_entry.value) {
            const QFontMetricsF value(valueFont());
            w = std::max(w, 18 + value.horizontalAdvance(*m_entry.value));
            h += 3 + value.height();
        }
        return QSize(int(std::ceil(w)) + 1, std::max(24, int(std::ceil(h))));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetricsF label(labelFont());
        double h = label.height();
        const QFontMetricsF value(valueFont());
        if (m_entry.value)
            h += 3 + value.height();
        // Centres label and value as one block, while the swatch is centred on the label's line
        // alone and so stays beside the label when a value follows.
        double y = (height() - h) / 2;
        const QRectF swatch(0, y + (label.height() - 12) / 2, 12, 12);
        core::KitPaint::roundedBox(p, swatch, 4.5, m_entry.color);
        p.setFont(labelFont());
        p.setPen(QColor::fromRgba(legendMuted(m_theme.scheme)));
        p.drawText(QRectF(18, y, width() - 18, label.height()), Qt::AlignLeft | Qt::AlignVCenter,
            label.elidedText(m_entry.label, Qt::ElideRight, width() - 18));
        if (m_entry.value) {
            y += label.height() + 3;
            p.setFont(valueFont());
            p.setPen(QColor::fromRgba(m_theme.scheme.onSurface));
            p.drawText(QRectF(18, y, width() - 18, value.height()), Qt::AlignLeft | Qt::AlignVCenter,
                *m_entry.value);
        }
    }

private:
    // Used for both measuring and painting, as is valueFont, so a size changed here carries
    // through to the layout.
    QFont labelFont() const
    {
        QFont f = m_theme.text.labelMedium.withWeight(600).font();
        f.setPixelSize(12);
        return f;
    }
    QFont valueFont() const
    {
        QFont f = m_theme.text.labelLarge.withWeight(600).font();
        f.setPixelSize(13);
        return f;
    }
    DashboardChartLegendEntry m_entry;
    Theme m_theme;
};

} // namespace

QRgb DashboardChartPalette::ink(QRgb color) const
{
    return colors::lerp(color, m_onSurface, 0.4);
}

// The role depends on the theme's brightness, and an unset role of 0 gives the plain surface. The
// legend uses the same result for its fade, which therefore blends into the card.
QRgb DashboardChartPalette::cardColor(const Theme &theme)
{
    const ColorScheme &s = theme.scheme;
    const QRgb role = theme.isDark() ? s.surfaceContainerLow : s.surfaceContainerLowest;
    return role ? role : s.surface;
}

DashboardChartLegend::DashboardChartLegend(
    const QList<DashboardChartLegendEntry> &entries, const Theme &theme, QWidget *parent)
    : QWidget(parent)
{
    core::ScrollHintOptions options;
    bool values = false;
    // A single entry with a value is enough to give the whole row the taller height, since the
    // entries share one line.
    for (const DashboardChartLegendEntry &entry : entries)
        values = values || entry.value.has_value();
    // As high as its entries, whatever the strip reports before it is shown.
    setFixedHeight(values ? 40 : 26);
    // The entries are created without a parent and reach the strip through its options, so the
    // list must be filled before the strip is constructed.
    for (const DashboardChartLegendEntry &entry : entries)
        options.children.append(new LegendEntry(entry, theme));
    options.spacing = 14;
    options.fadeWidth = 32;
    options.fadeColor = DashboardChartPalette::cardColor(theme);
    options.accessibleName = QStringLiteral("chartLegend");
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    // Dragged with the mouse, or stepped with the arrow keys once focused.
    auto *strip = new core::CraftedDraggableScrollHint(options, this);
    // The row sits on the chart's card, not on the page.
    QPalette palette = strip->palette();
    // fadeColor is optional and may be dereferenced here only because it was set above. palette()
    // returns a value to edit, so the change takes effect with setPalette.
    palette.setColor(QPalette::Window, QColor::fromRgba(*options.fadeColor));
    palette.setColor(QPalette::Base, QColor::fromRgba(*options.fadeColor));
    strip->setPalette(palette);
    box->addWidget(strip);
}

// Centres the icon and count as one row and stacks the label beneath, with the pair's combined
// height centred on the point. A count 24 wide makes a row of 20 + 6 + 24 = 50, starting 25 left
// of the centre, with its text 26 further in. The label is held to 100 and elided beyond that,
// whatever the size of the donut.
void DashboardChartCenter::paint(QPainter &p, const QPointF &centre, const Theme &theme) const
{
    if (!visible)
        return;
    QFont countFont = theme.text.titleLarge.withWeight(700).font();
    countFont.setPixelSize(20);
    QFont labelFont = theme.text.bodyMedium.font();
    labelFont.setPixelSize(14);
    const QFontMetricsF cm(countFont);
    const QFontMetricsF lm(labelFont);
    const QString count = QString::number(this->count);
    const double rowWidth = 20 + 6 + cm.horizontalAdvance(count);
    const double rowHeight = std::max(20.0, cm.height());
    const double top = centre.y() - (rowHeight + lm.height()) / 2;
    const double left = centre.x() - rowWidth / 2;
    core::KitPaint::icon(
        p, QRectF(left, top + (rowHeight - 20) / 2, 20, 20), icon, 20, legendMuted(theme.scheme));
    p.setFont(countFont);
    p.setPen(QColor::fromRgba(theme.scheme.onSurface));
    // The extra unit of width leaves room for rounding, so the last digit is not clipped.
    p.drawText(QRectF(left + 26, top, cm.horizontalAdvance(count) + 1, rowHeight),
        Qt::AlignLeft | Qt::AlignVCenter, count);
    p.setFont(labelFont);
    p.setPen(QColor::fromRgba(legendMuted(theme.scheme)));
    p.drawText(QRectF(centre.x() - 50, top + rowHeight, 100, lm.height()), Qt::AlignCenter,
        lm.elidedText(label, Qt::ElideRight, 100));
}

} // namespace lease
