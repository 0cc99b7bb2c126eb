#pragma once

#include "config/router/page_context.h"
#include "core/broadcast.h"
#include "core/date_time.h"
#include "core/service/currency_exchange_service.h"
#include "features/dashboard/presentation/controllers/dashboard_metrics.h"
#include "features/reports/presentation/widgets/period_report_actions.h"
#include "features/summary/presentation/controllers/total_summary_bloc.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <qcoro/qcorotask.h>

class QScrollArea;

namespace core {
class DataChangeNotifier;
class UserSession;
} // namespace core

namespace lease {

class DashboardDiscoverView;
class DashboardQuery;
class YearlyFinancialChartModel;

enum class PeriodType { monthly, annual };

// The first tab: the reminders and the financial summary of a chosen period and the rooms of the
// workspace. Reads through the dashboard service only while shown; data changes are gathered for
// 220 ms into one refresh, and one read serves both sections when they show the same month and year.
class DashboardPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int refreshGatherMs = 220;

    struct Options {
        // The settings' due-soon window.
        std::function<int()> dueSoonDays = [] { return 3; };
        // The portfolio totals of the units chart; none shows its placeholder.
        summary::TotalSummaryBloc *totals = nullptr;
        // The display currency's rate for the cards and the yearly chart; none keeps the stored
        // amounts, shown in the base currency.
        core::CurrencyExchangeService *exchange = nullptr;
        // The base and display currencies in force; none: "ETB" for both.
        std::function<core::CurrencyDisplaySettings()> currencies;
        // What the session and the query belong to: every read holds it until it ends, since a read
        // can outlast the page (and the window) that started it.
        std::shared_ptr<const void> keepAlive;
        // The report road of the Reports menu; without a reader the page has no menu.
        reports::ReportServices reports;
    };

    DashboardPage(core::UserSession &session, DashboardQuery &query, const routing::PageContext &context,
        Options options, QWidget *parent = nullptr);
    ~DashboardPage() override;

    // The calendar or the due-soon window may have changed.
    void settingsChanged();

    PeriodType remindersPeriodType() const { return m_remindersType; }
    PeriodType financialPeriodType() const { return m_financialType; }
    core::DateTime remindersMonth() const { return m_remindersMonth; }
    core::DateTime financialMonth() const { return m_financialMonth; }
    core::DateTime chartYear() const { return m_chartYear; }
    const YearlyFinancialChartModel &chartModel() const { return *m_chartModel; }
    DashboardDiscoverView *discoverView() const { return m_discover; }
    // Reads started since the page was made.
    int readsStarted() const { return m_readsStarted; }
    bool isRefreshPending() const { return m_refreshPending || (m_reads && m_reads->isStale()); }
    bool isReading() const { return !m_inFlight.empty() || m_coverReads > 0; }
    // The feature cards' pictures: card i shows picture i mod n.
    const QStringList &coverImages() const { return m_coverImages; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // From this width on the sections stand side by side.
    static constexpr int wideMinWidth = 840;
    struct Request {
        core::DateTime month, year;
        bool done = false;
        std::optional<DashboardMetrics> metrics;
        std::optional<QString> error;
    };
    using RequestPtr = std::shared_ptr<Request>;

    static QCoro::Task<> runRequest(QPointer<DashboardPage> self, core::UserSession *session,
        DashboardQuery *query, std::shared_ptr<const void> keepAlive, RequestPtr request, int dueSoonDays);

    static QCoro::Task<> runCoverRequest(QPointer<DashboardPage> self, core::UserSession *session,
        DashboardQuery *query, std::shared_ptr<const void> keepAlive, int generation, QString scope);

    bool tabVisible() const;
    void prepareCovers();
    void coversArrived(int generation, const QString &scope, const std::optional<QStringList> &pictures);
    void rebuild();
    void prepareMetrics();
    RequestPtr requestMetrics(const core::DateTime &month, const core::DateTime &year);
    void requestFinished(const RequestPtr &request);
    void invalidate(bool clearShown);
    void scheduleRefresh(bool immediate = false);
    void refreshNow();
    void refreshData();
    void checkScopeAndCalendar();

    QWidget *buildRemindersSection();
    QWidget *buildFinancialSection();
    QWidget *buildRoomsSection();
    QWidget *buildYearlySection();
    QWidget *buildUnitsSection();
    void changeReminders(int step);
    void changeFinancial(int step);
    void openFinancialPeriod();
    void openOverdue();
    void reloadTotals(bool showLoading);
    QWidget *buildError(const QString &message);
    QWidget *buildPeriodDropdown(
        PeriodType current, std::function<void(PeriodType)> change, const QString &name);
    QWidget *buildDateSelector(const core::DateTime &date, bool monthLabel, std::function<void()> back,
        std::function<void()> forward, std::function<void()> labelTap, QWidget *periodControl,
        const QString &name);
    void openReminders(const QVariantMap &extra);
    // The date dialog at the section's month; a day picked shows its month.
    void pickMonth(bool reminders);
    // An amount of the base currency in the display currency; "…" while its rate is read.
    QString money(double amount) const;
    // Reads the rate again when the currencies in force changed.
    void followCurrencies();
    static QCoro::Task<> runRate(QPointer<DashboardPage> self, core::CurrencyExchangeService *exchange,
        std::shared_ptr<const void> keepAlive, core::CurrencyDisplaySettings currencies, int ticket);

    core::UserSession &m_session;
    DashboardQuery &m_query;
    routing::PageContext m_context;
    Options m_options;
    routing::PageReads *m_reads = nullptr;

    PeriodType m_remindersType = PeriodType::annual;
    core::DateTime m_remindersMonth, m_remindersYear;
    PeriodType m_financialType = PeriodType::monthly;
    core::DateTime m_financialMonth, m_financialYear;
    bool m_showNetIncome = false;

    std::optional<DashboardMetrics> m_remindersMetrics, m_financialMetrics, m_latestMetrics;
    RequestPtr m_remindersRequest, m_financialRequest;
    std::set<Request *> m_inFlight;
    int m_dataGeneration = 0;
    QStringList m_coverImages;
    std::optional<int> m_coverGeneration;
    int m_coverReads = 0;
    int m_readsStarted = 0;
    QString m_lastScope;
    bool m_lastEthiopian = false;
    int m_lastDueSoonDays = -1;
    // The currencies the figures are in, the rate between them (none while it is read or when it
    // could not be had) and the code the amounts are shown with.
    std::optional<core::CurrencyDisplaySettings> m_currencies;
    std::optional<double> m_rate;
    bool m_rateFailed = false;
    QString m_shownCurrency;
    int m_rateTicket = 0;
    bool m_refreshPending = false;
    QTimer m_refreshTimer;
    bool m_wide = false;
    QString m_focusName;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    DashboardDiscoverView *m_discover = nullptr;
    std::unique_ptr<YearlyFinancialChartModel> m_chartModel;
    core::DateTime m_chartYear;
    QMetaObject::Connection m_totalsConnection;
    bool m_totalsRequested = false;
    // The last totals loaded, kept on screen while they load again.
    std::optional<summary::TotalSummaryLoaded> m_lastTotals;
};

} // namespace lease
