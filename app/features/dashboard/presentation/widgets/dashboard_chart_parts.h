#pragma once

#include "config/theme/app_theme.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

namespace lease {

// The fixed colours of the dashboard's charts, a lighter tone on a dark scheme.
class DashboardChartPalette {
public:
    explicit DashboardChartPalette(const Theme &theme)
        : m_dark(theme.isDark()), m_onSurface(theme.scheme.onSurface)
    {
    }
    QRgb sage() const { return tone(0xFF6F9883, 0xFF89B39B); }
    QRgb slate() const { return tone(0xFF748FAF, 0xFF91ADD0); }
    QRgb mauve() const { return tone(0xFF9A7DA6, 0xFFB69BC4); }
    QRgb sand() const { return tone(0xFFB79B6A, 0xFFCAB17E); }
    QRgb rose() const { return tone(0xFFB6817C, 0xFFCE9F99); }
    // The colour 40 % of the way to the on-surface colour: value texts of a slice.
    QRgb ink(QRgb color) const;

    // The card behind every dashboard chart.
    static QRgb cardColor(const Theme &theme);

private:
    QRgb tone(QRgb light, QRgb dark) const { return m_dark ? dark : light; }
    bool m_dark;
    QRgb m_onSurface;
};

struct DashboardChartLegendEntry {
    QString label;
    QRgb color = 0;
    std::optional<QString> value;
};

// The chart's legend: every entry in one row that scrolls sideways when it runs out of room.
class DashboardChartLegend : public QWidget {
    Q_OBJECT
public:
    DashboardChartLegend(
        const QList<DashboardChartLegendEntry> &entries, const Theme &theme, QWidget *parent = nullptr);
};

// The caption in the donut's empty centre: an icon and a count over a label.
struct DashboardChartCenter {
    qint64 count = 0;
    QString label;
    char32_t icon = 0;
    bool visible = true;

    void paint(QPainter &p, const QPointF &centre, const Theme &theme) const;
};

} // namespace lease
