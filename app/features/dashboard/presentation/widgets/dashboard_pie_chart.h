#pragma once

#include "config/theme/app_theme.h"
#include "features/dashboard/presentation/controllers/dashboard_metrics.h"
#include "features/dashboard/presentation/widgets/dashboard_chart_parts.h"
#include "features/dashboard/presentation/widgets/pie_chart_helper.h"
#include "features/summary/presentation/controllers/total_summary_bloc.h"

#include <QWidget>

#include <functional>

namespace lease {

// A donut on its card: the ring with its value labels, the caption in its centre and the legend.
// Pointing at a slice widens it and shows its value and name in the centre; so do the arrow keys.
class DashboardPieChart : public QWidget {
    Q_OBJECT
public:
    static constexpr int chartHeight = 268;

    struct Options {
        QList<PieSliceConfig> slices;
        DashboardChartCenter center;
        QString noDataText;
        // Placeholder figures under a shimmer.
        bool loading = false;
        // The touched badge's card: the surface colour (true) or the chart's card colour.
        bool badgeOnSurface = true;
    };

    DashboardPieChart(Options options, const Theme &theme, QWidget *parent = nullptr);

    int touchedIndex() const { return m_touched; }
    void setTouchedIndex(int index);
    bool showsNoData() const;
    // The ring and its labels as laid out in the chart area now.
    QList<PieSection> sections() const;
    // The centre of the chart area in the widget's coordinates.
    QPointF chartCentre() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QRectF chartArea() const;
    void updateAccessibleName();

    Options m_options;
    Theme m_theme;
    int m_touched = -1;
};

// The units of the portfolio (sites, buildings, floors, rooms) and its tenants.
struct PropertyPieChart {
    static DashboardPieChart *create(const summary::TotalSummaryState &state, const Theme &theme,
        const std::function<QString(const QString &)> &text, QWidget *parent = nullptr);
    // The counts shown: placeholders while the totals load, zero when they failed.
    static QList<qint64> counts(const summary::TotalSummaryState &state);
};

// The rooms leased, vacant and promised to a tenant.
struct RoomOverviewPieChart {
    static DashboardPieChart *create(const DashboardMetrics &metrics, const Theme &theme,
        const std::function<QString(const QString &)> &text, QWidget *parent = nullptr);
};

} // namespace lease
