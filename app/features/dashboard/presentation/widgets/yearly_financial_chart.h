#pragma once

#include "config/theme/app_theme.h"
#include "core/date_time.h"
#include "features/dashboard/presentation/controllers/dashboard_service.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace core {
class CurrencyExchangeService;
}

namespace lease {

// A year's money month by month, in the display currency.
struct YearlyFinanceData {
    QList<core::DateTime> months;
    QList<double> collected, resolvedExpenses, outstanding, unresolved;
    double totalCollected = 0, totalResolvedExpenses = 0, totalOutstanding = 0, totalUnresolved = 0;
    double maxValue = 100;

    // The month starts of a year in the calendar in force: 12, or 13 Ethiopian ones.
    static QList<core::DateTime> monthStarts(const core::DateTime &year);
    // The periods of those months, each ending where the next begins.
    static std::vector<DashboardPeriod> periods(const core::DateTime &year);
    static YearlyFinanceData fromPeriods(const QList<core::DateTime> &months,
        const std::vector<pms::DashboardFinancialPeriod> &rows, double rate);
    // Shown behind the skeleton while the year loads.
    static YearlyFinanceData loading(const QList<core::DateTime> &months);
};

// Bar widths and label steps of a chart of `months` groups in a card `width` wide.
struct YearlyChartLayout {
    double plot = 1;
    double barGap = 0;
    double barWidth = 0.8;
    int labelStep = 1;
    static YearlyChartLayout forWidth(double width, int months);
};

// Amount texts without a symbol: "13K" and "12.5K", "2M" and "2.0M", below 1,000 whole units.
QString formatChartAmountShort(double amount);
QString formatChartAmount(double amount);

// The computation behind the chart, kept by the page across its rebuilds: one read per year,
// calendar, currency and data generation, the newest one shown.
class YearlyFinancialChartModel : public QObject {
    Q_OBJECT
public:
    enum class Status { idle, loading, failed, loaded };

    YearlyFinancialChartModel(core::UserSession &session, DashboardQuery &query,
        core::CurrencyExchangeService *exchange, QObject *parent = nullptr);
    // What the session, query and exchange belong to, held by each read until it ends.
    void setKeepAlive(std::shared_ptr<const void> keepAlive) { m_keepAlive = std::move(keepAlive); }

    // The year wanted, the page's data generation and whether its tab shows; reads when they allow.
    void setInputs(const core::DateTime &year, int dataGeneration, bool canLoad, const QString &currencyKey);
    void retry();

    Status status() const { return m_status; }
    const YearlyFinanceData &data() const { return m_data; }
    core::DateTime year() const { return m_year; }
    int readsStarted() const { return m_reads; }

signals:
    void changed();

private:
    static QCoro::Task<> compute(QPointer<YearlyFinancialChartModel> self, int ticket);
    void startIfNeeded();

    core::UserSession &m_session;
    DashboardQuery &m_query;
    core::CurrencyExchangeService *m_exchange;
    core::DateTime m_year;
    int m_generation = -1;
    bool m_canLoad = false;
    bool m_ethiopian = false;
    QString m_currencyKey;
    bool m_haveFuture = false;
    int m_ticket = 0;
    int m_reads = 0;
    Status m_status = Status::idle;
    YearlyFinanceData m_data;
    std::shared_ptr<const void> m_keepAlive;
};

// The card of the chart: the legend with the year's totals over one group of four bars per month.
// Pointing at a bar shows its month, series and amount; a click or Enter on a month hands its start
// to the page.
class YearlyFinancialChart : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString income, expense, outstanding, pending;
        QString title, failed, retry;
    };
    YearlyFinancialChart(YearlyFinancialChartModel &model, const Theme &theme, Texts texts,
        std::function<void(const core::DateTime &)> onMonthTap, QWidget *parent = nullptr);

    // The month group under a point of the widget, or −1.
    int monthAt(const QPointF &point) const;
    QRectF barRect(int month, int series) const;
    int focusedMonth() const { return m_focusMonth; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    const YearlyFinanceData &shown() const;
    QRectF plotRect() const;

    YearlyFinancialChartModel &m_model;
    Theme m_theme;
    Texts m_texts;
    std::function<void(const core::DateTime &)> m_onMonthTap;
    QWidget *m_legend = nullptr;
    QWidget *m_error = nullptr;
    YearlyFinanceData m_placeholder;
    int m_hoverMonth = -1, m_hoverSeries = -1;
    int m_focusMonth = -1;
};

} // namespace lease
