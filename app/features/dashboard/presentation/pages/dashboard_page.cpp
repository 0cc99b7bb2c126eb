#include "features/dashboard/presentation/pages/dashboard_page.h"

#include "core/data_change_notifier.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "features/dashboard/presentation/controllers/dashboard_service.h"
#include "features/dashboard/presentation/widgets/dashboard_card.h"
#include "features/dashboard/presentation/widgets/dashboard_controls.h"
#include "features/dashboard/presentation/widgets/dashboard_discover_view.h"
#include "features/dashboard/presentation/widgets/dashboard_pie_chart.h"
#include "features/dashboard/presentation/widgets/yearly_financial_chart.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "shared/lease_kit/lease_notices.h"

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

constexpr int wideMinWidth = 840;

QString countText(qint64 count)
{
    return QString::number(std::max<qint64>(0, count));
}

} // namespace

DashboardPage::DashboardPage(core::UserSession &session, DashboardQuery &query,
    const routing::PageContext &context, Options options, QWidget *parent)
    : QWidget(parent), m_session(session), m_query(query), m_context(context), m_options(std::move(options))
{
    setObjectName(QStringLiteral("dashboardPage"));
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
    m_scroll->setWidget(m_body);
    m_chartModel = std::make_unique<YearlyFinancialChartModel>(m_session, m_query, m_options.exchange);
    m_chartModel->setKeepAlive(m_options.keepAlive);
    connect(m_chartModel.get(), &YearlyFinancialChartModel::changed, this, [this] {
        // A retry or an answer the page did not ask for: the chart follows the model by itself.
    });
    if (m_options.totals)
        m_totalsConnection = connect(m_options.totals, &core::ControllerBase::stateChanged, this, [this] {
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
            if (change.workspace || !change.settings.isEmpty())
                rebuild();
            if (!change.data.isEmpty() || change.projection || !change.settings.isEmpty())
                scheduleRefresh(change.shown);
        });
    context.onAppearanceChanged(this, [this] { rebuild(); });
}

DashboardPage::~DashboardPage()
{
    m_refreshTimer.stop();
    disconnect(m_totalsConnection);
}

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
    m_totalsRequested = true;
    m_options.totals->add(
        summary::GetTotalSummaryCounts {core::CountType::assets, showLoading, std::nullopt});
}

void DashboardPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_totalsRequested) {
        if (const auto *loaded = m_options.totals
                ? std::get_if<summary::TotalSummaryLoaded>(&m_options.totals->state())
                : nullptr)
            m_lastTotals = *loaded;
        reloadTotals(true);
    }
    if (m_refreshPending && m_inFlight.empty()) {
        m_refreshPending = false;
        invalidate(false);
    }
    rebuild();
}

void DashboardPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if ((width() >= wideMinWidth) != m_wide)
        rebuild();
}

void DashboardPage::checkScopeAndCalendar()
{
    followCurrencies();
    const QString scope = m_session.scopeSignature();
    if (scope != m_lastScope) {
        m_lastScope = scope;
        m_coverImages.clear();
        invalidate(true);
        m_latestMetrics.reset();
        m_lastTotals.reset();
    }
    const int soon = m_options.dueSoonDays();
    if (soon != m_lastDueSoonDays) {
        m_lastDueSoonDays = soon;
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
        m_remindersMonth = sameMonth(m_remindersMonth);
        m_financialMonth = sameMonth(m_financialMonth);
        invalidate(true);
    }
}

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
    m_coverGeneration = m_dataGeneration;
    ++m_coverReads;
    runCoverRequest(this, &m_session, &m_query, m_options.keepAlive, m_dataGeneration, m_lastScope);
}

QCoro::Task<> DashboardPage::runCoverRequest(QPointer<DashboardPage> self, core::UserSession *session,
    DashboardQuery *query, std::shared_ptr<const void> keepAlive, int generation, QString scope)
{
    Q_UNUSED(keepAlive);
    DashboardService service(*session, *query);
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
    --m_coverReads;
    if (!pictures || generation != m_dataGeneration || scope != m_session.scopeSignature()
        || *pictures == m_coverImages)
        return;
    m_coverImages = *pictures;
    rebuild();
}

DashboardPage::RequestPtr DashboardPage::requestMetrics(
    const core::DateTime &month, const core::DateTime &year)
{
    for (const RequestPtr &existing : {m_remindersRequest, m_financialRequest})
        if (existing && existing->month == month && existing->year == year)
            return existing;
    auto request = std::make_shared<Request>();
    request->month = month;
    request->year = year;
    m_inFlight.insert(request.get());
    ++m_readsStarted;
    runRequest(this, &m_session, &m_query, m_options.keepAlive, request, m_lastDueSoonDays);
    return request;
}

QCoro::Task<> DashboardPage::runRequest(QPointer<DashboardPage> self, core::UserSession *session,
    DashboardQuery *query, std::shared_ptr<const void> keepAlive, RequestPtr request, int dueSoonDays)
{
    Q_UNUSED(keepAlive);
    DashboardService service(*session, *query);
    try {
        request->metrics
            = co_await service.getCurrentDashboardMetrics(request->month, request->year, dueSoonDays);
    } catch (const std::exception &error) {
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
        if (request == m_remindersRequest)
            m_remindersMetrics = request->metrics;
        if (request == m_financialRequest)
            m_financialMetrics = request->metrics;
        if (request == m_remindersRequest || request == m_financialRequest)
            m_latestMetrics = request->metrics;
    }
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
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

void DashboardPage::refreshNow()
{
    if (tabVisible() && m_inFlight.empty()) {
        reloadTotals(false);
        invalidate(false);
        rebuild();
    } else {
        m_refreshPending = true;
    }
}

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
    QPointer<DashboardPage> self(this);
    core::openCraftedDateDialog(
        options, this, [self, reminders](std::optional<std::pair<QDate, QDate>> picked) {
            if (!self || !picked)
                return;
            const core::DateTime month
                = Calendar::getFirstDayOfMonth(core::DateTime::localMidnight(picked->first));
            (reminders ? self->m_remindersMonth : self->m_financialMonth) = month;
            self->rebuild();
        });
}

QString DashboardPage::money(double amount) const
{
    if (!m_rate)
        return m_rateFailed ? QStringLiteral("---") : QString(QChar(0x2026));
    return rentalAmountText(amount * *m_rate) + QLatin1Char(' ') + m_shownCurrency;
}

void DashboardPage::followCurrencies()
{
    core::CurrencyDisplaySettings currencies {QStringLiteral("ETB"), QStringLiteral("ETB")};
    if (m_options.currencies)
        currencies = m_options.currencies();
    if (currencies.baseCurrencyCode.trimmed().isEmpty())
        currencies.baseCurrencyCode = QStringLiteral("ETB");
    if (currencies.selectedCurrencyCode.trimmed().isEmpty())
        currencies.selectedCurrencyCode = currencies.baseCurrencyCode;
    if (currencies == m_currencies)
        return;
    m_currencies = currencies;
    const int ticket = ++m_rateTicket;
    m_rateFailed = false;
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

void DashboardPage::rebuild()
{
    checkScopeAndCalendar();
    prepareMetrics();
    prepareCovers();
    // The focus goes back to the control that held it only while it is on this page: a menu or a
    // sheet opened over the page keeps it.
    QWidget *focused = QApplication::focusWidget();
    const bool focusHere = !focused || isAncestorOf(focused);
    if (focused && focusHere)
        m_focusName = focused->objectName();
    m_wide = width() >= wideMinWidth;
    const Theme &theme = m_context.theme();

    QPalette palette = m_body->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(theme.scheme.surface));
    m_body->setPalette(palette);
    auto *title = m_body->findChild<QLabel *>(QStringLiteral("dashboard-title"));
    title->setText(m_context.text(QStringLiteral("dashboard")));
    title->setFont(theme.text.headlineSmall.withWeight(700).font());
    title->setContentsMargins(m_wide ? 24 : 14, m_wide ? 18 : 12, 14, 4);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, QColor::fromRgba(theme.scheme.onSurface));
    title->setPalette(titlePalette);

    const QString financialLabel = m_financialType == PeriodType::annual
        ? Calendar::formatYear(m_financialYear)
        : Calendar::formatMonthYear(m_financialMonth);
    const QString remindersLabel = m_remindersType == PeriodType::annual
        ? Calendar::formatYear(m_remindersYear)
        : Calendar::formatMonthYear(m_remindersMonth);
    const QString dash = QString(QChar(0x2014));
    const QString loading = QString(QChar(0x2026));
    const QString dot = QStringLiteral(" \u00B7 ");
    const bool financialFailed
        = m_financialRequest && m_financialRequest->done && m_financialRequest->error.has_value();
    const bool remindersFailed
        = m_remindersRequest && m_remindersRequest->done && m_remindersRequest->error.has_value();

    QList<DashboardFeature> features;
    DashboardFeature income;
    income.title = m_context.text(QStringLiteral("income"));
    income.category = m_context.text(QStringLiteral("financialSummary"));
    income.icon = 0xe8e5;
    if (m_financialMetrics) {
        const DashboardMetrics &m = *m_financialMetrics;
        const bool annual = m_financialType == PeriodType::annual;
        double amount = annual ? m.yearCollected : m.monthCollected;
        if (m_showNetIncome)
            amount -= annual ? m.yearResolvedExpenses : m.monthResolvedExpenses;
        income.value = money(amount) + dot + financialLabel;
    } else {
        income.value = financialFailed ? dash : loading;
    }
    income.onTap = [this] { openFinancialPeriod(); };
    income.onPrevious = [this] { changeFinancial(-1); };
    income.onNext = [this] { changeFinancial(1); };
    income.previousName = m_context.text(QStringLiteral("dashboardPreviousPeriod"));
    income.nextName = m_context.text(QStringLiteral("dashboardNextPeriod"));
    features.append(income);

    DashboardFeature overdue;
    overdue.title = m_context.text(QStringLiteral("overdue"));
    overdue.category = m_context.text(QStringLiteral("paymentReminders"));
    overdue.icon = 0xe7f7;
    overdue.accentColor = theme.scheme.error;
    if (m_remindersMetrics) {
        const qint64 count = m_remindersType == PeriodType::annual ? m_remindersMetrics->yearOverdue
                                                                   : m_remindersMetrics->monthOverdue;
        overdue.value = countText(count) + dot + remindersLabel;
    } else {
        overdue.value = remindersFailed ? dash : loading;
    }
    overdue.onTap = [this] { openOverdue(); };
    overdue.onPrevious = [this] { changeReminders(-1); };
    overdue.onNext = [this] { changeReminders(1); };
    overdue.previousName = income.previousName;
    overdue.nextName = income.nextName;
    features.append(overdue);

    DashboardFeature rooms;
    rooms.title = m_context.text(QStringLiteral("roomsOverview"));
    rooms.category = m_context.text(QStringLiteral("properties"));
    rooms.icon = 0xea40;
    rooms.value = m_latestMetrics ? countText(m_latestMetrics->occupiedRooms) + QLatin1Char(' ')
            + m_context.text(QStringLiteral("leased")) + dot + countText(m_latestMetrics->vacantRooms)
            + QLatin1Char(' ') + m_context.text(QStringLiteral("vacant"))
                                  : loading;
    rooms.onTap = [this] { m_context.go(QStringLiteral("/properties")); };
    features.append(rooms);
    for (int i = 0; i < features.size() && !m_coverImages.isEmpty(); ++i)
        features[i].imageUrl = m_coverImages[i % m_coverImages.size()];

    const QString properties = m_context.text(QStringLiteral("properties"));
    const QString financial = m_context.text(QStringLiteral("financialSummary"));
    QList<DashboardPanel> panels {
        {m_context.text(QStringLiteral("paymentReminders")), buildRemindersSection()},
        {financial, buildFinancialSection()},
        {financial, buildYearlySection()},
        {properties, buildUnitsSection()},
        {properties, buildRoomsSection()},
    };
    m_discover->setContent(std::move(features), std::move(panels), m_context.text(QStringLiteral("all")),
        m_wide ? 0 : 62, theme);

    if (focusHere && !m_focusName.isEmpty())
        if (auto *again = m_body->findChild<QWidget *>(m_focusName); again && again->isVisible())
            again->setFocus(Qt::OtherFocusReason);
}

void DashboardPage::changeReminders(int step)
{
    if (m_remindersType == PeriodType::annual)
        m_remindersYear = Calendar::changeYear(m_remindersYear, step);
    else
        m_remindersMonth = Calendar::changeMonth(m_remindersMonth, step);
    rebuild();
}

void DashboardPage::changeFinancial(int step)
{
    if (m_financialType == PeriodType::annual)
        m_financialYear = Calendar::changeYear(m_financialYear, step);
    else
        m_financialMonth = Calendar::changeMonth(m_financialMonth, step);
    rebuild();
}

void DashboardPage::openFinancialPeriod()
{
    if (m_financialType == PeriodType::annual)
        openReminders({{QStringLiteral("initialViewType"), QStringLiteral("yearly")},
            {QStringLiteral("initialSelectedYear"), QVariant::fromValue(m_financialYear.toQDateTime())}});
    else
        openReminders({{QStringLiteral("initialViewType"), QStringLiteral("monthly")},
            {QStringLiteral("initialSelectedMonth"), QVariant::fromValue(m_financialMonth.toQDateTime())}});
}

void DashboardPage::openOverdue()
{
    openReminders({{QStringLiteral("initialViewType"), QStringLiteral("overdue")},
        {QStringLiteral("initialPeriodViewType"),
            m_remindersType == PeriodType::annual ? QStringLiteral("yearly") : QStringLiteral("monthly")},
        {QStringLiteral("initialSelectedMonth"), QVariant::fromValue(m_remindersMonth.toQDateTime())},
        {QStringLiteral("initialSelectedYear"), QVariant::fromValue(m_remindersYear.toQDateTime())}});
}

QWidget *DashboardPage::buildYearlySection()
{
    const Theme &theme = m_context.theme();
    QWidget *dates = buildDateSelector(
        m_chartYear, false,
        [this] {
            m_chartYear = Calendar::changeYear(m_chartYear, -1);
            rebuild();
        },
        [this] {
            m_chartYear = Calendar::changeYear(m_chartYear, 1);
            rebuild();
        },
        [this] {
            openReminders({{QStringLiteral("initialViewType"), QStringLiteral("yearly")},
                {QStringLiteral("initialSelectedYear"), QVariant::fromValue(m_chartYear.toQDateTime())}});
        },
        nullptr, QStringLiteral("dashboard-chart"));
    const QString currencyKey = m_currencies
        ? m_currencies->baseCurrencyCode + QLatin1Char('>') + m_currencies->selectedCurrencyCode
        : QString();
    m_chartModel->setInputs(m_chartYear, m_dataGeneration, tabVisible(), currencyKey);
    YearlyFinancialChart::Texts texts {m_context.text(QStringLiteral("income")),
        m_context.text(QStringLiteral("expense")), m_context.text(QStringLiteral("outstanding")),
        m_context.text(QStringLiteral("unresolvedExpenses")),
        m_context.text(QStringLiteral("yearlyFinanceGraph")),
        m_context.text(QStringLiteral("dashboardChartFailed")),
        m_context.text(QStringLiteral("dashboardRetry"))};
    auto *chart = new YearlyFinancialChart(*m_chartModel, theme, texts, [this](const core::DateTime &month) {
        m_remindersMonth = m_financialMonth = month;
        m_remindersType = m_financialType = PeriodType::monthly;
        rebuild();
    });
    auto *skeleton = new core::AppSkeleton(chart,
        m_chartModel->status() != YearlyFinancialChartModel::Status::loaded
            && m_chartModel->status() != YearlyFinancialChartModel::Status::failed);
    skeleton->setObjectName(QStringLiteral("dashboard-chart-loading"));
    connect(m_chartModel.get(), &YearlyFinancialChartModel::changed, skeleton,
        [skeleton, model = m_chartModel.get()] {
            skeleton->setLoading(model->status() != YearlyFinancialChartModel::Status::loaded
                && model->status() != YearlyFinancialChartModel::Status::failed);
        });
    return new DashboardSection(m_context.text(QStringLiteral("yearlyFinanceGraph")), {dates, skeleton}, true,
        theme, window()->width() < 600);
}

QWidget *DashboardPage::buildUnitsSection()
{
    const Theme &theme = m_context.theme();
    summary::TotalSummaryState state = summary::TotalSummaryInitial {};
    if (m_options.totals)
        state = m_options.totals->state();
    // A reload, or a failed one, keeps the last totals on screen.
    if (!std::holds_alternative<summary::TotalSummaryLoaded>(state) && m_lastTotals)
        state = *m_lastTotals;
    const routing::PageContext context = m_context;
    DashboardPieChart *chart
        = PropertyPieChart::create(state, theme, [context](const QString &key) { return context.text(key); });
    const bool loading = std::holds_alternative<summary::TotalSummaryLoading>(state)
        || std::holds_alternative<summary::TotalSummaryInitial>(state);
    auto *skeleton = new core::AppSkeleton(chart, loading);
    skeleton->setObjectName(QStringLiteral("dashboard-units-loading"));
    return new DashboardSection(m_context.text(QStringLiteral("unitsOverview")), QList<QWidget *> {skeleton},
        false, theme, window()->width() < 600);
}

QWidget *DashboardPage::buildError(const QString &message)
{
    LeaseStateCard::Options options;
    options.icon = 0xe001;
    options.title = m_context.text(QStringLiteral("dashboardUnableToCalculate"));
    if (!message.isEmpty())
        options.message = message;
    options.actionLabel = m_context.text(QStringLiteral("dashboardRetry"));
    options.onAction = [this] { refreshData(); };
    options.accent = m_context.theme().scheme.error;
    return new LeaseStateCard(options);
}

QWidget *DashboardPage::buildPeriodDropdown(
    PeriodType current, std::function<void(PeriodType)> change, const QString &name)
{
    core::CraftedDropdownOptions options;
    options.items = {QVariant(int(PeriodType::monthly)), QVariant(int(PeriodType::annual))};
    options.value = QVariant(int(current));
    const routing::PageContext context = m_context;
    options.itemLabel = [context](const QVariant &value) -> std::optional<QString> {
        return context.text(PeriodType(value.toInt()) == PeriodType::monthly ? QStringLiteral("monthly")
                                                                             : QStringLiteral("yearly"));
    };
    options.onChanged = [change = std::move(change)](const QVariant &value) {
        if (value.isValid())
            change(PeriodType(value.toInt()));
    };
    options.width = 112;
    options.dropdownWidth = 112;
    options.buttonHeight = 34;
    options.showItemIcons = false;
    const ColorScheme &s = m_context.theme().scheme;
    options.triggerBackgroundColor = colors::over(colors::withAlpha(s.primary, 0.12), s.surfaceContainerHigh);
    auto *dropdown = new core::CraftedDropdownField(options);
    dropdown->setObjectName(name);
    dropdown->setAccessibleName(m_context.text(QStringLiteral("dashboardPeriodType")));
    dropdown->setFixedWidth(112);
    return dropdown;
}

QWidget *DashboardPage::buildDateSelector(const core::DateTime &date, bool monthLabel,
    std::function<void()> back, std::function<void()> forward, std::function<void()> labelTap,
    QWidget *periodControl, const QString &name)
{
    DashboardDateControls::Options options;
    options.label = monthLabel ? Calendar::formatMonthYear(date) : Calendar::formatYear(date);
    if (monthLabel)
        options.compactLabel
            = Calendar::getMonthAbbreviation(date, 3) + QLatin1Char(' ') + Calendar::formatYear(date);
    options.onPrevious = std::move(back);
    options.onNext = std::move(forward);
    options.onLabelTap = std::move(labelTap);
    options.periodControl = periodControl;
    options.previousName = m_context.text(QStringLiteral("dashboardPreviousPeriod"));
    options.nextName = m_context.text(QStringLiteral("dashboardNextPeriod"));
    auto *controls = new DashboardDateControls(options, m_context.theme());
    controls->navigation()->previousButton()->setObjectName(name + QStringLiteral("-previous"));
    controls->navigation()->nextButton()->setObjectName(name + QStringLiteral("-next"));
    controls->labelButton()->setObjectName(name + QStringLiteral("-label"));
    // What the label does: a month's opens the date dialog, a year's the reminders of that year.
    controls->labelButton()->setAccessibleDescription(m_context.text(
        monthLabel ? QStringLiteral("selectMonth") : QStringLiteral("financialSummaryOpensReminders")));
    return controls;
}

QWidget *DashboardPage::buildRemindersSection()
{
    const Theme &theme = m_context.theme();
    const bool annual = m_remindersType == PeriodType::annual;
    QWidget *period = buildPeriodDropdown(
        m_remindersType,
        [this](PeriodType type) {
            m_remindersType = type;
            rebuild();
        },
        QStringLiteral("dashboard-reminders-period"));
    auto step = [this, annual](int by) {
        if (annual)
            m_remindersYear = Calendar::changeYear(m_remindersYear, by);
        else
            m_remindersMonth = Calendar::changeMonth(m_remindersMonth, by);
        rebuild();
    };
    std::function<void()> labelTap = [this] { pickMonth(true); };
    if (annual)
        labelTap = [this] {
            openReminders({{QStringLiteral("initialViewType"), QStringLiteral("yearly")},
                {QStringLiteral("initialSelectedYear"), QVariant::fromValue(m_remindersYear.toQDateTime())}});
        };
    QWidget *dates = buildDateSelector(
        annual ? m_remindersYear : m_remindersMonth, !annual, [step] { step(-1); }, [step] { step(1); },
        labelTap, period, QStringLiteral("dashboard-reminders"));

    QWidget *body;
    if (!m_remindersMetrics && m_remindersRequest && m_remindersRequest->done && m_remindersRequest->error) {
        body = buildError(*m_remindersRequest->error);
    } else {
        const DashboardMetrics m = m_remindersMetrics.value_or(DashboardMetrics::loading());
        const QRgb background = DashboardCard::quadrantBackground(theme);
        const QVariantMap periodParameters {
            {QStringLiteral("initialPeriodViewType"),
                annual ? QStringLiteral("yearly") : QStringLiteral("monthly")},
            {QStringLiteral("initialSelectedMonth"), QVariant::fromValue(m_remindersMonth.toQDateTime())},
            {QStringLiteral("initialSelectedYear"), QVariant::fromValue(m_remindersYear.toQDateTime())}};
        auto card = [&](const char *key, char32_t icon, qint64 count, std::function<void()> tap) {
            DashboardCard::Options o;
            o.title = m_context.text(QString::fromLatin1(key));
            o.icon = icon;
            o.value = countText(count);
            o.progressCount = int(std::clamp<qint64>(count, -1, 1000));
            o.showArrow = true;
            o.inlineProgress = true;
            o.backgroundColor = background;
            o.onTap = std::move(tap);
            auto *widget = new DashboardCard(o, theme);
            widget->setObjectName(QStringLiteral("dashboard-reminders-") + QString::fromLatin1(key));
            return widget;
        };
        auto reminders = [this, periodParameters](const char *view) {
            return [this, periodParameters, view] {
                QVariantMap extra = periodParameters;
                extra.insert(QStringLiteral("initialViewType"), QString::fromLatin1(view));
                openReminders(extra);
            };
        };
        QWidget *grid = new DashboardMetricGrid({
            {card("overdue", 0xe002, annual ? m.yearOverdue : m.monthOverdue, reminders("overdue")),
                card("dueToday", 0xe8df, annual ? m.yearDueToday : m.monthDueToday, reminders("dueToday"))},
            {card("dueSoon", 0xe855, annual ? m.yearDueSoon : m.monthDueSoon, reminders("dueSoon")),
                card("unresolvedExpenses", 0xf1bb, annual ? m.yearUnresolvedCount : m.monthUnresolvedCount,
                    [this] {
                        m_context.go(QStringLiteral("/properties"),
                            QVariantMap {{QStringLiteral("catalogue"),
                                QVariantMap {{QStringLiteral("filterUnresolvedExpenses"), true},
                                    {QStringLiteral("resetView"), true}}}});
                    })},
        });
        auto *skeleton
            = new core::AppSkeleton(new DashboardCardSurface(grid, theme), !m_remindersMetrics, true);
        skeleton->setObjectName(QStringLiteral("dashboard-reminders-loading"));
        body = skeleton;
    }
    return new DashboardSection(m_context.text(QStringLiteral("paymentReminders")), {dates, body}, true,
        theme, window()->width() < 600);
}

QWidget *DashboardPage::buildFinancialSection()
{
    const Theme &theme = m_context.theme();
    const bool annual = m_financialType == PeriodType::annual;
    QWidget *period = buildPeriodDropdown(
        m_financialType,
        [this](PeriodType type) {
            m_financialType = type;
            rebuild();
        },
        QStringLiteral("dashboard-financial-period"));
    auto step = [this, annual](int by) {
        if (annual)
            m_financialYear = Calendar::changeYear(m_financialYear, by);
        else
            m_financialMonth = Calendar::changeMonth(m_financialMonth, by);
        rebuild();
    };
    std::function<void()> labelTap = [this] { pickMonth(false); };
    if (annual)
        labelTap = [this] {
            openReminders({{QStringLiteral("initialViewType"), QStringLiteral("yearly")},
                {QStringLiteral("initialSelectedYear"), QVariant::fromValue(m_financialYear.toQDateTime())}});
        };
    QWidget *dates = buildDateSelector(
        annual ? m_financialYear : m_financialMonth, !annual, [step] { step(-1); }, [step] { step(1); },
        labelTap, period, QStringLiteral("dashboard-financial"));

    QWidget *body;
    if (!m_financialMetrics && m_financialRequest && m_financialRequest->done && m_financialRequest->error) {
        body = buildError(*m_financialRequest->error);
    } else {
        const DashboardMetrics m = m_financialMetrics.value_or(DashboardMetrics::loading());
        const QRgb background = DashboardCard::quadrantBackground(theme);
        auto card = [&](const char *key, char32_t icon, double amount) {
            DashboardCard::Options o;
            o.title = m_context.text(QString::fromLatin1(key));
            o.icon = icon;
            o.value = money(amount);
            o.backgroundColor = background;
            return o;
        };
        auto make = [&](DashboardCard::Options o, const QString &name) {
            auto *widget = new DashboardCard(o, theme);
            widget->setObjectName(QStringLiteral("dashboard-financial-") + name);
            return widget;
        };
        const double resolved = annual ? m.yearResolvedExpenses : m.monthResolvedExpenses;
        const double collected = annual ? m.yearCollected : m.monthCollected;
        DashboardCard::Options income
            = card("income", 0xe227, m_showNetIncome ? collected - resolved : collected);
        income.chipLabel = m_context.text(m_showNetIncome ? QStringLiteral("net") : QStringLiteral("gross"));
        income.onChipTap = [this] {
            m_showNetIncome = !m_showNetIncome;
            rebuild();
        };
        QWidget *grid = new DashboardMetricGrid({
            {make(card("outstanding", 0xe25c, annual ? m.yearOutstanding : m.monthOutstanding),
                 QStringLiteral("outstanding")),
                make(card("expenses", 0xe8e3, resolved), QStringLiteral("expenses"))},
            {make(income, QStringLiteral("income")),
                make(card("unresolvedExpenses", 0xf1bb,
                         annual ? m.yearUnresolvedExpenses : m.monthUnresolvedExpenses),
                    QStringLiteral("unresolvedExpenses"))},
        });
        auto open = [this, annual] {
            if (annual)
                openReminders({{QStringLiteral("initialViewType"), QStringLiteral("yearly")},
                    {QStringLiteral("initialSelectedYear"),
                        QVariant::fromValue(m_financialYear.toQDateTime())}});
            else
                openReminders({{QStringLiteral("initialViewType"), QStringLiteral("monthly")},
                    {QStringLiteral("initialSelectedMonth"),
                        QVariant::fromValue(m_financialMonth.toQDateTime())}});
        };
        auto *surface = new DashboardCardSurface(grid, theme, open);
        surface->setAccessibleName(m_context.text(
            annual ? QStringLiteral("yearlyFinancialSummary") : QStringLiteral("monthlyFinancialSummary")));
        surface->setAccessibleDescription(m_context.text(QStringLiteral("financialSummaryOpensReminders")));
        auto *skeleton = new core::AppSkeleton(surface, !m_financialMetrics, true);
        skeleton->setObjectName(QStringLiteral("dashboard-financial-loading"));
        body = skeleton;
    }
    return new DashboardSection(m_context.text(QStringLiteral("financialSummary")), {dates, body}, true,
        theme, window()->width() < 600);
}

QWidget *DashboardPage::buildRoomsSection()
{
    const Theme &theme = m_context.theme();
    const DashboardMetrics m = m_latestMetrics.value_or(DashboardMetrics::loading());
    const routing::PageContext context = m_context;
    DashboardPieChart *chart
        = RoomOverviewPieChart::create(m, theme, [context](const QString &key) { return context.text(key); });
    auto *skeleton = new core::AppSkeleton(chart, !m_latestMetrics);
    skeleton->setObjectName(QStringLiteral("dashboard-rooms-loading"));
    return new DashboardSection(m_context.text(QStringLiteral("roomsOverview")), QList<QWidget *> {skeleton},
        false, theme, window()->width() < 600);
}

} // namespace lease
