/*
 * Shows the reminder and financial figures of a chosen month and year, with cover pictures,
 * portfolio totals and a yearly chart. prepareMetrics and prepareCovers start reads as coroutines,
 * whose answers come back through the event loop to requestFinished and coversArrived and lead to
 * a rebuild. invalidate makes earlier requests obsolete, and the next prepare calls ask again.
 * Data changes are gathered by a timer, and while the page is hidden or a read is running they are
 * only noted in m_refreshPending. Coroutines hold the page weakly and the services through
 * keepAlive, since a read may outlast the page.
 */
#include "features/dashboard/presentation/pages/dashboard_page.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_date_picker.h"
#include "core/session/user_session.h"
#include "features/dashboard/presentation/controllers/dashboard_service.h"
#include "features/dashboard/presentation/widgets/dashboard_controls.h"
#include "features/dashboard/presentation/widgets/dashboard_discover_view.h"
#include "features/dashboard/presentation/widgets/yearly_financial_chart.h"
#include "features/leasing/presentation/widgets/rental_labels.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lease {

using reports::exportPeriodReport;
using reports::startTaxReport;

namespace {

using Calendar = core::EthiopianCalendarService;

} // namespace

DashboardPage::DashboardPage(core::UserSession &session, DashboardQuery &query,
    const routing::PageContext &context, Options options, QWidget *parent)
    : QWidget(parent), m_session(session), m_query(query), m_context(context), m_options(std::move(options))
{
    setObjectName(QStringLiteral("dashboardPage"));
    // Both sections start with the same month and year, which lets requestMetrics serve them with
    // one shared read.
    m_remindersMonth = m_financialMonth = Calendar::getFirstDayOfCurrentMonth();
    m_remindersYear = m_financialYear = m_chartYear = Calendar::getCurrentDate();
    m_lastEthiopian = Calendar::isEthiopianCalendar();
    m_lastScope = m_session.scopeSignature();
    m_lastDueSoonDays = m_options.dueSoonDays();

    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    box->addWidget(m_scroll);
    // The body stays across rebuilds so the carousel keeps its page and the chips their choice.
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("dashboardContent"));
    m_body->setAutoFillBackground(true);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(m_body);
    title->setObjectName(QStringLiteral("dashboard-title"));
    header->addWidget(title, 1);
    if (m_options.reports.selectable) {
        // The monthly and yearly reports of the financial period, and the tax report of its year.
        auto *menu = reports::periodReportMenu(
            [this] { startTaxReport(this, m_context, m_options.reports, m_financialYear); },
            [this](bool pdf, bool monthly) {
                // The month or year is read when the menu is used, so the report follows a period
                // picked after the menu was built.
                exportPeriodReport(this, m_context, m_options.reports, pdf,
                    monthly ? m_financialMonth : m_financialYear, monthly);
            },
            m_context, m_body);
        header->addWidget(menu, 0, Qt::AlignVCenter);
        header->addSpacing(14);
    }
    column->addLayout(header);
    m_discover = new DashboardDiscoverView(context.theme(), m_body);
    column->addWidget(m_discover);
    // The scroll area takes ownership of the body, which was created without a parent.
    m_scroll->setWidget(m_body);
    m_chartModel = std::make_unique<YearlyFinancialChartModel>(m_session, m_query, m_options.exchange);
    m_chartModel->setKeepAlive(m_options.keepAlive);
    connect(m_chartModel.get(), &YearlyFinancialChartModel::changed, this, [this] {
        // A retry or an answer the page did not ask for: the chart follows the model by itself.
    });
    if (m_options.totals)
        m_totalsConnection = connect(m_options.totals, &core::ControllerBase::stateChanged, this, [this] {
            // Other states, such as loading, leave the last loaded totals in place while the page
            // still rebuilds.
            if (const auto *loaded = std::get_if<summary::TotalSummaryLoaded>(&m_options.totals->state()))
                m_lastTotals = *loaded;
            rebuild();
        });

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(refreshGatherMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { refreshNow(); });
    // Every figure follows the portfolio's rows, as written and as the read model projects them; the
    // workspace, calendar, currencies and due-soon window change what is read or how it converts.
    m_reads = &context.keepCurrent(this,
        {.data
            = {core::DataType::property, core::DataType::tenant, core::DataType::lease, core::DataType::log},
            .projection = true,
            .settings = {routing::PageSetting::calendar, routing::PageSetting::baseCurrency,
                routing::PageSetting::displayCurrency, routing::PageSetting::dueSoonWindow}},
        [this](const routing::PageChange &change) {
            // A settings change does both: it rebuilds at once and has the figures read again.
            // change.shown asks for that refresh without the gathering delay.
            if (change.workspace || !change.settings.isEmpty())
                rebuild();
            if (!change.data.isEmpty() || change.projection || !change.settings.isEmpty())
                scheduleRefresh(change.shown);
        });
    context.onAppearanceChanged(this, [this] { rebuild(); });
}

DashboardPage::~DashboardPage()
{
    // Qt would drop this connection only in the QObject destructor, after the page's members are
    // gone; a state change in between would reach a half-destroyed page.
    m_refreshTimer.stop();
    disconnect(m_totalsConnection);
}

// Gate for the reads of figures and covers and for refreshes: a hidden page starts none of them.
bool DashboardPage::tabVisible() const
{
    return isVisible();
}

void DashboardPage::settingsChanged()
{
    rebuild();
}

void DashboardPage::reloadTotals(bool showLoading)
{
    if (!m_options.totals)
        return;
    // Also keeps the first showEvent from asking again when the totals were already requested by
    // another path.
    m_totalsRequested = true;
    m_options.totals->add(
        summary::GetTotalSummaryCounts {core::CountType::assets, showLoading, std::nullopt});
}

void DashboardPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // On the first show, totals the controller already holds are taken over, so they can be shown
    // while the new request runs.
    if (!m_totalsRequested) {
        if (const auto *loaded = m_options.totals
                ? std::get_if<summary::TotalSummaryLoaded>(&m_options.totals->state())
                : nullptr)
            m_lastTotals = *loaded;
        reloadTotals(true);
    }
    // Catches up on changes noted while hidden. With a read still running the mark stays, and
    // requestFinished acts on it when the last read ends.
    if (m_refreshPending && m_inFlight.empty()) {
        m_refreshPending = false;
        invalidate(false);
    }
    rebuild();
}

void DashboardPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rebuilds only when the width crosses wideMinWidth in either direction, not at each step of a
    // drag.
    if ((width() >= wideMinWidth) != m_wide)
        rebuild();
}

// Compares scope, due-soon window and calendar with the values last seen and drops what no longer
// fits. It must run before prepareMetrics, because requestMetrics passes on m_lastDueSoonDays and
// the months adjusted here.
void DashboardPage::checkScopeAndCalendar()
{
    followCurrencies();
    const QString scope = m_session.scopeSignature();
    if (scope != m_lastScope) {
        m_lastScope = scope;
        m_coverImages.clear();
        // Clears the shown figures too, since those of another account or workspace must not stay
        // visible while the new ones load.
        invalidate(true);
        m_latestMetrics.reset();
        m_lastTotals.reset();
    }
    const int soon = m_options.dueSoonDays();
    if (soon != m_lastDueSoonDays) {
        m_lastDueSoonDays = soon;
        // The old figures stay on view until the new ones arrive; they belong to the same
        // workspace and period.
        invalidate(false);
    }
    const bool ethiopian = Calendar::isEthiopianCalendar();
    if (ethiopian != m_lastEthiopian) {
        m_lastEthiopian = ethiopian;
        // The month of the other calendar that holds the middle of the shown one: the first day
        // alone would fall into the month before and walk back at every switch.
        auto sameMonth = [](const core::DateTime &first) {
            return Calendar::getFirstDayOfMonth(core::DateTime::localMidnight(first.date().addDays(14)));
        };
        // For example, 1 September plus 14 days is the 15th, in the Ethiopian month that starts
        // about 11 September. Going back, 14 days after the 11th is the 25th, so September
        // returns.
        m_remindersMonth = sameMonth(m_remindersMonth);
        m_financialMonth = sameMonth(m_financialMonth);
        invalidate(true);
    }
}

// Starts no read itself. The higher generation makes prepareCovers ask again and coversArrived
// drop older pictures; the emptied requests do the same for the figures. Reads already running
// stay in m_inFlight until they finish.
void DashboardPage::invalidate(bool clearShown)
{
    ++m_dataGeneration;
    m_remindersRequest.reset();
    m_financialRequest.reset();
    if (clearShown) {
        m_remindersMetrics.reset();
        m_financialMetrics.reset();
    }
}

// Gives each section a request that matches its period. A null request means the data was
// invalidated, so the old figures stay; a request for another period means the user moved on, so
// they are cleared.
void DashboardPage::prepareMetrics()
{
    if (!tabVisible())
        return;
    auto samePair = [](const RequestPtr &r, const core::DateTime &m, const core::DateTime &y) {
        return r && r->month == m && r->year == y;
    };
    if (!samePair(m_remindersRequest, m_remindersMonth, m_remindersYear)) {
        // A new period shows its placeholder until its figures arrive; a refresh keeps the old ones.
        if (m_remindersRequest)
            m_remindersMetrics.reset();
        m_remindersRequest = requestMetrics(m_remindersMonth, m_remindersYear);
    }
    if (!samePair(m_financialRequest, m_financialMonth, m_financialYear)) {
        if (m_financialRequest)
            m_financialMetrics.reset();
        m_financialRequest = requestMetrics(m_financialMonth, m_financialYear);
    }
    // A request shared with the other section may have its answer already.
    if (!m_remindersMetrics && m_remindersRequest->done && m_remindersRequest->metrics)
        m_remindersMetrics = m_remindersRequest->metrics;
    if (!m_financialMetrics && m_financialRequest->done && m_financialRequest->metrics)
        m_financialMetrics = m_financialRequest->metrics;
}

// Asked again for every new generation of the data; an answer of an older one or of another scope,
// or a failure, is dropped and the cards keep their pictures.
void DashboardPage::prepareCovers()
{
    if (!tabVisible() || m_coverGeneration == m_dataGeneration)
        return;
    // Marked before the read starts, so later builds of the same generation do not ask again, even
    // after a failure.
    m_coverGeneration = m_dataGeneration;
    ++m_coverReads;
    runCoverRequest(this, &m_session, &m_query, m_options.keepAlive, m_dataGeneration, m_lastScope);
}

QCoro::Task<> DashboardPage::runCoverRequest(QPointer<DashboardPage> self, core::UserSession *session,
    DashboardQuery *query, std::shared_ptr<const void> keepAlive, int generation, QString scope)
{
    Q_UNUSED(keepAlive);
    DashboardService service(*session, *query);
    // Stays empty on failure, which coversArrived tells apart from a successful read that found no
    // pictures.
    std::optional<QStringList> pictures;
    try {
        pictures = co_await service.getDashboardCoverImages();
    } catch (...) {
    }
    if (self)
        QMetaObject::invokeMethod(
            self.data(),
            [self, generation, scope, pictures] {
                if (self)
                    self->coversArrived(generation, scope, pictures);
            },
            Qt::QueuedConnection);
}

void DashboardPage::coversArrived(
    int generation, const QString &scope, const std::optional<QStringList> &pictures)
{
    // Counted down before the checks, because a dropped or failed answer has ended its read too.
    --m_coverReads;
    if (!pictures || generation != m_dataGeneration || scope != m_session.scopeSignature()
        || *pictures == m_coverImages)
        return;
    m_coverImages = *pictures;
    rebuild();
}

// Reuses a request either section already holds for the same pair, finished or not, so two
// sections on one period cost one read.
DashboardPage::RequestPtr DashboardPage::requestMetrics(
    const core::DateTime &month, const core::DateTime &year)
{
    for (const RequestPtr &existing : {m_remindersRequest, m_financialRequest})
        if (existing && existing->month == month && existing->year == year)
            return existing;
    auto request = std::make_shared<Request>();
    request->month = month;
    request->year = year;
    // The raw pointer serves only as a key. The coroutine and its queued call keep the request
    // alive until requestFinished erases it.
    m_inFlight.insert(request.get());
    ++m_readsStarted;
    runRequest(this, &m_session, &m_query, m_options.keepAlive, request, m_lastDueSoonDays);
    return request;
}

// The arguments are taken by value because they must live in the coroutine across the await.
// Session and query are reached through their own pointers, as the page may be gone by then.
QCoro::Task<> DashboardPage::runRequest(QPointer<DashboardPage> self, core::UserSession *session,
    DashboardQuery *query, std::shared_ptr<const void> keepAlive, RequestPtr request, int dueSoonDays)
{
    Q_UNUSED(keepAlive);
    DashboardService service(*session, *query);
    try {
        request->metrics
            = co_await service.getCurrentDashboardMetrics(request->month, request->year, dueSoonDays);
    } catch (const std::exception &error) {
        // Failures are stored in the request, since the caller discards the task and could not
        // catch them.
        request->error = QString::fromUtf8(error.what());
    } catch (...) {
        request->error = QString();
    }
    request->done = true;
    // Through the event loop: an answer given at once (nobody signed in) would otherwise arrive
    // inside the build that asked for it.
    if (self)
        QMetaObject::invokeMethod(
            self.data(),
            [self, request] {
                if (self)
                    self->requestFinished(request);
            },
            Qt::QueuedConnection);
}

void DashboardPage::requestFinished(const RequestPtr &request)
{
    m_inFlight.erase(request.get());
    if (request->metrics) {
        // After an invalidation or a change of period the request matches neither section, and its
        // figures are ignored. A shared request fills both.
        if (request == m_remindersRequest)
            m_remindersMetrics = request->metrics;
        if (request == m_financialRequest)
            m_financialMetrics = request->metrics;
        if (request == m_remindersRequest || request == m_financialRequest)
            m_latestMetrics = request->metrics;
    }
    // Changes that came in during the reads are served once the last one has ended, again through
    // the gathering timer.
    if (m_inFlight.empty() && m_refreshPending && tabVisible()) {
        m_refreshPending = false;
        scheduleRefresh();
    }
    rebuild();
}

void DashboardPage::scheduleRefresh(bool immediate)
{
    if (!tabVisible()) {
        m_refreshPending = true;
        return;
    }
    if (immediate) {
        m_refreshTimer.stop();
        refreshNow();
        return;
    }
    // A running timer is not restarted: a burst of changes leads to one refresh, refreshGatherMs
    // after the first, and a steady stream cannot postpone it.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void DashboardPage::refreshNow()
{
    // Waits for running reads instead of piling up new ones; the mark is picked up by
    // requestFinished or the next showEvent.
    if (tabVisible() && m_inFlight.empty()) {
        reloadTotals(false);
        invalidate(false);
        rebuild();
    } else {
        m_refreshPending = true;
    }
}

// Unlike refreshNow, this does not wait for running reads; their answers no longer match a
// section's request and are ignored.
void DashboardPage::refreshData()
{
    invalidate(false);
    rebuild();
    reloadTotals(true);
}

void DashboardPage::openReminders(const QVariantMap &extra)
{
    m_context.go(QStringLiteral("/reminders"), extra);
}

void DashboardPage::pickMonth(bool reminders)
{
    const bool ethiopian = Calendar::isEthiopianCalendar();
    const core::DateDialogWindow window = core::DatePickerRules::singleWindow(
        reminders ? m_remindersMonth : m_financialMonth, std::nullopt, std::nullopt, ethiopian);
    const core::CraftedDateDialogContent::Options options {
        ethiopian ? core::PickerCalendar::ethiopian : core::PickerCalendar::gregorian, false,
        window.initialStart.date(), {}, window.first.date(), window.last.date()};
    // The dialog answers later through the callback, when the page may already be gone.
    QPointer<DashboardPage> self(this);
    core::openCraftedDateDialog(
        options, this, [self, reminders](std::optional<std::pair<QDate, QDate>> picked) {
            if (!self || !picked)
                return;
            // Whatever day was picked, the first of its month is kept, the same form the
            // constructor uses, so equal months compare equal in requestMetrics.
            const core::DateTime month
                = Calendar::getFirstDayOfMonth(core::DateTime::localMidnight(picked->first));
            (reminders ? self->m_remindersMonth : self->m_financialMonth) = month;
            self->rebuild();
        });
}

QString DashboardPage::money(double amount) const
{
    // No rate yet shows an ellipsis, a failed one dashes, so an unconverted amount never appears
    // under the wrong currency. At a rate of 0.5, 1250 is formatted as 625 with the shown
    // currency's code.
    if (!m_rate)
        return m_rateFailed ? QStringLiteral("---") : QString(QChar(0x2026));
    return rentalAmountText(amount * *m_rate) + QLatin1Char(' ') + m_shownCurrency;
}

void DashboardPage::followCurrencies()
{
    core::CurrencyDisplaySettings currencies {QStringLiteral("ETB"), QStringLiteral("ETB")};
    if (m_options.currencies)
        currencies = m_options.currencies();
    // The base is settled first because a blank selected currency falls back to it: base USD with
    // nothing selected gives USD for both and needs no conversion.
    if (currencies.baseCurrencyCode.trimmed().isEmpty())
        currencies.baseCurrencyCode = QStringLiteral("ETB");
    if (currencies.selectedCurrencyCode.trimmed().isEmpty())
        currencies.selectedCurrencyCode = currencies.baseCurrencyCode;
    if (currencies == m_currencies)
        return;
    m_currencies = currencies;
    // Raised even when no read follows, so a rate still on its way for the previous pair is
    // dropped in runRate.
    const int ticket = ++m_rateTicket;
    m_rateFailed = false;
    // Without an exchange service amounts stay in the base currency, whatever is selected.
    if (!m_options.exchange || currencies.baseCurrencyCode == currencies.selectedCurrencyCode) {
        m_rate = 1;
        m_shownCurrency = currencies.baseCurrencyCode;
        return;
    }
    m_rate.reset();
    runRate(this, m_options.exchange, m_options.keepAlive, currencies, ticket);
}

QCoro::Task<> DashboardPage::runRate(QPointer<DashboardPage> self, core::CurrencyExchangeService *exchange,
    std::shared_ptr<const void> keepAlive, core::CurrencyDisplaySettings currencies, int ticket)
{
    // The exchange lives while `keepAlive` does, held here until the read ends.
    static_cast<void>(keepAlive);
    // Named first: GCC 12 may destroy a temporary of an awaited expression twice.
    QCoro::Task<core::Result<double>> reading = exchange->displayExchangeRate(currencies);
    const core::Result<double> rate = co_await std::move(reading);
    // The page is tested before its ticket is read. With tickets 1 and 2 under way, an answer to 1
    // is ignored even if it arrives last.
    if (!self || ticket != self->m_rateTicket)
        co_return;
    if (rate) {
        self->m_rate = *rate;
        self->m_shownCurrency = currencies.selectedCurrencyCode;
    } else {
        self->m_rateFailed = true;
    }
    self->rebuild();
}

} // namespace lease
