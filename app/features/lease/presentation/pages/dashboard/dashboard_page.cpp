/*
 * Builds a scrollable page of payment reminders, money figures and room counts from metrics read
 * asynchronously. The chosen periods, the current requests and the last figures live in members,
 * and rebuild() draws new content from them: it first checks scope, due-soon days and calendar,
 * then starts the reads it needs, then lays out the sections and swaps them in. A finished read
 * comes back through the event loop to requestFinished(), which stores its figures and rebuilds.
 * Data changes are gathered by a timer into one refresh; while the page is hidden they are only
 * noted, and showing the page picks them up.
 */
#include "features/lease/presentation/pages/dashboard/dashboard_page.h"

#include "core/data_change_notifier.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "features/lease/presentation/dashboard/dashboard_card.h"
#include "features/lease/presentation/dashboard/dashboard_controls.h"
#include "features/lease/presentation/dashboard/dashboard_service.h"
#include "features/lease/presentation/ledger/rental_labels.h"
#include "shared/lease_kit/lease_notices.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lease {

namespace {

using Calendar = core::EthiopianCalendarService;

// Page width from which the sections stand in two columns: 839 gives one column, 840 gives two.
constexpr int wideMinWidth = 840;

// A negative count is shown as 0, so -1 never reaches the screen as text.
QString countText(qint64 count)
{
    return QString::number(std::max<qint64>(0, count));
}

} // namespace

// No content is built here; the first build normally comes from showEvent, because prepareMetrics
// starts no read for a hidden page.
DashboardPage::DashboardPage(core::UserSession &session, DashboardQuery &query,
    core::DataChangeNotifier &notifier, const routing::PageContext &context, Options options, QWidget *parent)
    : QWidget(parent), m_session(session), m_query(query), m_context(context), m_options(std::move(options))
{
    setObjectName(QStringLiteral("dashboardPage"));
    // One call feeds both sections, here and for the year, so their dates are exactly equal and
    // the first build starts a single read that both share.
    m_remindersMonth = m_financialMonth = Calendar::getFirstDayOfCurrentMonth();
    m_remindersYear = m_financialYear = Calendar::getCurrentDate();
    // Starting values for checkScopeAndCalendar. Without them the first rebuild would see a change
    // where there is none and throw away its state.
    m_lastEthiopian = Calendar::isEthiopianCalendar();
    m_lastScope = m_session.scopeSignature();
    m_lastDueSoonDays = m_options.dueSoonDays();

    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    box->addWidget(m_scroll);

    // Single shot: a burst of changes ends in one refreshNow() when the interval is over.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(refreshGatherMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { refreshNow(); });
    // This callback holds a bare pointer to the page and no context object, so the subscription
    // has to be cancelled in the destructor.
    m_dataChanges = notifier.batchStream().subscribe([this](const core::DataChangeBatch &batch) {
        if (batch.affectsAny({core::DataType::property, core::DataType::tenant, core::DataType::lease,
                core::DataType::log}))
            scheduleRefresh();
    });
    // A rebuild is enough for a session change: checkScopeAndCalendar compares the scope signature
    // and drops the figures only if it differs.
    m_sessionConnection = connect(&m_session, &core::UserSession::changed, this, [this] { rebuild(); });
    context.onAppearanceChanged(this, [this] { rebuild(); });
}

// Cuts off the callbacks that use the page while its members still exist; QObject would drop the
// signal connection too, but only after they are gone. Running reads are not cancelled: they hold
// a QPointer to the page and deliver nothing once it is null.
DashboardPage::~DashboardPage()
{
    m_refreshTimer.stop();
    m_dataChanges.cancel();
    disconnect(m_sessionConnection);
}

// Qt also answers false when a parent is hidden, so a page inside an unselected tab counts as
// hidden.
bool DashboardPage::tabVisible() const
{
    return isVisible();
}

// A changed due-soon setting is noticed inside the rebuild, which then asks for new figures.
void DashboardPage::settingsChanged()
{
    rebuild();
}

void DashboardPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Invalidating before the rebuild below makes that rebuild start the new read. With a read
    // still running the flag stays set, and requestFinished() schedules the refresh instead.
    if (m_refreshPending && m_inFlight.empty()) {
        m_refreshPending = false;
        invalidate(false);
    }
    rebuild();
}

void DashboardPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only crossing the limit changes the layout: 839 to 840 rebuilds, 840 to 1200 does not.
    // Rebuilding at each resize step would recreate all the widgets while the window is dragged.
    if ((width() >= wideMinWidth) != m_wide)
        rebuild();
}

// Must run before prepareMetrics, so that the requests are made for the current scope, due-soon
// days and calendar.
void DashboardPage::checkScopeAndCalendar()
{
    const QString scope = m_session.scopeSignature();
    if (scope != m_lastScope) {
        m_lastScope = scope;
        // Figures of the previous scope must not stay on screen while the new ones load. The room
        // figures are cleared separately because invalidate() does not touch them.
        invalidate(true);
        m_latestMetrics.reset();
    }
    const int soon = m_options.dueSoonDays();
    if (soon != m_lastDueSoonDays) {
        m_lastDueSoonDays = soon;
        // The old figures stay visible here: they belong to the same scope and period and are
        // replaced when the new read ends.
        invalidate(false);
    }
    const bool ethiopian = Calendar::isEthiopianCalendar();
    if (ethiopian != m_lastEthiopian) {
        m_lastEthiopian = ethiopian;
        // The month of the other calendar that holds the middle of the shown one: the first day
        // alone would fall into the month before and walk back at every switch.
        auto sameMonth = [](const core::DateTime &first) {
            // Example: 1 March 2024 lies in the Ethiopian month that ends on 9 March, but 15 March
            // lies in the one starting on 10 March. Switching back, 10 March plus 14 days is 24
            // March, which gives 1 March again.
            return Calendar::getFirstDayOfMonth(core::DateTime::localMidnight(first.date().addDays(14)));
        };
        m_remindersMonth = sameMonth(m_remindersMonth);
        m_financialMonth = sameMonth(m_financialMonth);
        // The months now have other bounds, so the shown figures no longer fit their labels and
        // are cleared.
        invalidate(true);
    }
}

// Forgets the current requests, so the next prepareMetrics starts new ones. A read already running
// stays in m_inFlight until it ends, but its answer no longer matches a section's request and is
// dropped. With clearShown false the sections keep their old figures until the new ones arrive.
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
    // A hidden page starts no reads; rebuild then draws whatever figures it holds.
    if (!tabVisible())
        return;
    // One read answers for a month and a year together, so a change of either needs a new request.
    // A null request matches nothing.
    auto samePair = [](const RequestPtr &r, const core::DateTime &m, const core::DateTime &y) {
        return r && r->month == m && r->year == y;
    };
    // A request that is still set but differs means the user chose another period. After
    // invalidate() it is null, which is how a refresh is told apart and keeps its figures.
    if (!samePair(m_remindersRequest, m_remindersMonth, m_remindersYear)) {
        // A new period shows its placeholder until its figures arrive; a refresh keeps the old ones.
        if (m_remindersRequest)
            m_remindersMetrics.reset();
        m_remindersRequest = requestMetrics(m_remindersMonth, m_remindersYear);
    }
    // Handled after the reminders, so that this section can join a request they have just started
    // for the same month and year.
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

// Hands out the other section's request when month and year agree. A failed request is handed out
// as well, so rebuilds do not repeat a failing read; only invalidate() makes way for a new
// attempt.
DashboardPage::RequestPtr DashboardPage::requestMetrics(
    const core::DateTime &month, const core::DateTime &year)
{
    for (const RequestPtr &existing : {m_remindersRequest, m_financialRequest})
        if (existing && existing->month == month && existing->year == year)
            return existing;
    auto request = std::make_shared<Request>();
    request->month = month;
    request->year = year;
    // Registered before the read starts, since the coroutine runs at once up to its first
    // suspension. The set holds bare pointers; the coroutine and the queued call keep the request
    // alive until it is erased.
    m_inFlight.insert(request.get());
    ++m_readsStarted;
    // The due-soon days were brought up to date by checkScopeAndCalendar earlier in the same
    // rebuild.
    runRequest(this, &m_session, &m_query, request, m_lastDueSoonDays);
    return request;
}

// Uses no member of the page directly, because the page may be destroyed while the read is
// suspended. The session and the query are plain pointers and must outlive the read.
QCoro::Task<> DashboardPage::runRequest(QPointer<DashboardPage> self, core::UserSession *session,
    DashboardQuery *query, RequestPtr request, int dueSoonDays)
{
    DashboardService service(*session, *query);
    try {
        request->metrics
            = co_await service.getCurrentDashboardMetrics(request->month, request->year, dueSoonDays);
    } catch (const std::exception &error) {
        // Errors end here as text in the request, so a failed read still reaches requestFinished()
        // and leaves m_inFlight.
        request->error = QString::fromUtf8(error.what());
    } catch (...) {
        // An error without text still marks the read as failed; buildError then leaves the message
        // out.
        request->error = QString();
    }
    // Set before the queued call, so a rebuild that happens in between can already use the result
    // through prepareMetrics.
    request->done = true;
    // Through the event loop: an answer given at once (nobody signed in) would otherwise arrive
    // inside the build that asked for it.
    if (self)
        QMetaObject::invokeMethod(
            self.data(),
            [self, request] {
                // Checked a second time because the page can go away while the call waits in the
                // queue.
                if (self)
                    self->requestFinished(request);
            },
            Qt::QueuedConnection);
}

// Compares by pointer, so the answer of a request replaced in the meantime changes no figures. A
// failure leaves the stored figures as they are.
void DashboardPage::requestFinished(const RequestPtr &request)
{
    // Erased first, so that the test for an empty set below no longer counts this read.
    m_inFlight.erase(request.get());
    if (request->metrics) {
        if (request == m_remindersRequest)
            m_remindersMetrics = request->metrics;
        if (request == m_financialRequest)
            m_financialMetrics = request->metrics;
        // The rooms section has no period of its own and takes the last accepted answer, whichever
        // section asked for it.
        if (request == m_remindersRequest || request == m_financialRequest)
            m_latestMetrics = request->metrics;
    }
    // A change reported during the read may not be in its answer, so one more refresh follows. On
    // a hidden page the flag stays for showEvent.
    if (m_inFlight.empty() && m_refreshPending && tabVisible()) {
        m_refreshPending = false;
        scheduleRefresh();
    }
    // Needed after a failure too: this is what brings up the error card.
    rebuild();
}

// A hidden page only remembers that it is out of date, even when immediate is asked for.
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
    // A running timer is not restarted, so the wait counts from the first change and a steady
    // stream of changes cannot put the refresh off forever.
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}

// Reads started by data changes do not overlap: while one runs, the wish is noted and
// requestFinished() takes it up.
void DashboardPage::refreshNow()
{
    if (tabVisible() && m_inFlight.empty()) {
        invalidate(false);
        rebuild();
    } else {
        m_refreshPending = true;
    }
}

// Unlike refreshNow(), does not wait for a running read. Invalidating is what makes a retry work,
// since prepareMetrics would otherwise find the failed request matching and keep it.
void DashboardPage::refreshData()
{
    invalidate(false);
    rebuild();
}

void DashboardPage::openReminders(const QVariantMap &extra)
{
    m_context.go(QStringLiteral("/reminders"), extra);
}

QString DashboardPage::money(double amount) const
{
    return rentalMoney(RentalViewContext {m_context.translations()}, amount);
}

// Often called from a handler of a control inside the content being replaced, such as a dropdown
// or an arrow, so the old widgets must outlive this call. Choices that should survive a rebuild
// belong in members, not in widgets.
void DashboardPage::rebuild()
{
    checkScopeAndCalendar();
    prepareMetrics();
    // Remembered by name before the swap, because the focused widget itself goes away with the old
    // content.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        m_focusName = focused->objectName();
    m_wide = width() >= wideMinWidth;
    const Theme &theme = m_context.theme();

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    content->setAutoFillBackground(true);
    QPalette palette = content->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(theme.scheme.surface));
    content->setPalette(palette);
    auto *column = new QVBoxLayout(content);
    const int margin = m_wide ? 24 : 12;
    // Wide pages have 24 on all four sides; narrow ones have 12, and 74 at the bottom.
    column->setContentsMargins(margin, margin, margin, margin + (m_wide ? 0 : 62));
    column->setSpacing(16);
    auto *title = new QLabel(m_context.text(QStringLiteral("dashboard")), content);
    title->setFont(theme.text.headlineSmall.withWeight(700).font());
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, QColor::fromRgba(theme.scheme.onSurface));
    title->setPalette(titlePalette);
    column->addWidget(title);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(16);
    QWidget *reminders = buildRemindersSection();
    QWidget *financial = buildFinancialSection();
    QWidget *rooms = buildRoomsSection();
    if (m_wide) {
        grid->addWidget(reminders, 0, 0);
        grid->addWidget(financial, 0, 1);
        // The rooms section spans both columns below the other two.
        grid->addWidget(rooms, 1, 0, 1, 2);
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
    } else {
        grid->addWidget(reminders, 0, 0);
        grid->addWidget(financial, 1, 0);
        grid->addWidget(rooms, 2, 0);
    }
    // The sections were created without a parent; joining the grid to the column of content makes
    // them its children.
    column->addLayout(grid);
    column->addStretch(1);

    // Taken out first because QScrollArea::setWidget deletes the widget it replaces, here possibly
    // during one of its own handlers.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    if (old) {
        // Out of the tree at once (lookups see only the new content), deleted once its events ran.
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // Works because the builders give the controls the same object names in each rebuild.
    if (!m_focusName.isEmpty())
        if (auto *again = content->findChild<QWidget *>(m_focusName))
            again->setFocus(Qt::OtherFocusReason);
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
        // An invalid value would convert to 0 and be taken for whichever period has that number.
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

// The name is a prefix: "dashboard-reminders" gives "dashboard-reminders-previous", "-next" and
// "-label", by which rebuild finds the focused button again.
QWidget *DashboardPage::buildDateSelector(const core::DateTime &date, bool monthLabel,
    std::function<void()> back, std::function<void()> forward, std::function<void()> labelTap,
    QWidget *periodControl, const QString &name)
{
    DashboardDateControls::Options options;
    options.label = monthLabel ? Calendar::formatMonthYear(date) : Calendar::formatYear(date);
    // Only a month label gets a shorter form, the abbreviated month and the year.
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
    return controls;
}

QWidget *DashboardPage::buildRemindersSection()
{
    const Theme &theme = m_context.theme();
    const bool annual = m_remindersType == PeriodType::annual;
    QWidget *period = buildPeriodDropdown(
        m_remindersType,
        [this](PeriodType type) {
            // The metrics hold month and year figures together, so switching the type redraws
            // without a new read.
            m_remindersType = type;
            rebuild();
        },
        QStringLiteral("dashboard-reminders-period"));
    // Moves only the date of the shown type; the other keeps its place for when the user switches
    // back. The rebuild then sees the changed pair and requests its figures.
    auto step = [this, annual](int by) {
        if (annual)
            m_remindersYear = Calendar::changeYear(m_remindersYear, by);
        else
            m_remindersMonth = Calendar::changeMonth(m_remindersMonth, by);
        rebuild();
    };
    std::function<void()> labelTap;
    // In the month view the function stays empty, so the label has no action there.
    if (annual)
        labelTap = [this] {
            openReminders({{QStringLiteral("initialViewType"), QStringLiteral("yearly")},
                {QStringLiteral("initialSelectedYear"), QVariant::fromValue(m_remindersYear.toQDateTime())}});
        };
    QWidget *dates = buildDateSelector(
        annual ? m_remindersYear : m_remindersMonth, !annual, [step] { step(-1); }, [step] { step(1); },
        labelTap, period, QStringLiteral("dashboard-reminders"));

    QWidget *body;
    // The error card appears only when there are no figures to show; after a failed refresh the
    // earlier ones stay.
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
        // The key serves both as the translation key of the title and as the end of the object
        // name.
        auto card = [&](const char *key, char32_t icon, qint64 count, std::function<void()> tap) {
            DashboardCard::Options o;
            o.title = m_context.text(QString::fromLatin1(key));
            o.icon = icon;
            o.value = countText(count);
            // Limited before narrowing to int: 5000 becomes 1000 and -7 becomes -1, while the text
            // of the card still shows the full count, or 0 for a negative one.
            o.progressCount = int(std::clamp<qint64>(count, -1, 1000));
            o.showArrow = true;
            o.inlineProgress = true;
            o.backgroundColor = background;
            o.onTap = std::move(tap);
            auto *widget = new DashboardCard(o, theme);
            widget->setObjectName(QStringLiteral("dashboard-reminders-") + QString::fromLatin1(key));
            return widget;
        };
        // Captures by value because the taps happen after this function has returned. The view
        // pointer stays valid since the callers pass string literals.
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
        // The placeholder state follows the absence of figures, so a refresh that keeps the old
        // ones does not bring it back.
        auto *skeleton
            = new core::AppSkeleton(new DashboardCardSurface(grid, theme), !m_remindersMetrics, true);
        skeleton->setObjectName(QStringLiteral("dashboard-reminders-loading"));
        body = skeleton;
    }
    // The last argument looks at the width of the whole window, not of the page as m_wide does.
    return new DashboardSection(m_context.text(QStringLiteral("paymentReminders")), {dates, body}, true,
        theme, window()->width() < 600);
}

// Has its own type and dates, independent of the reminders; the read is shared only while both
// sections' month and year agree.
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
    std::function<void()> labelTap;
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
        // Returns options instead of a widget, so that the income card can receive its chip before
        // make() creates it.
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
        // Net income subtracts only the resolved expenses: 1000 collected with 300 resolved shows
        // 700 as net and 1000 as gross. Unresolved expenses have their own card and are not taken
        // off.
        DashboardCard::Options income
            = card("income", 0xe227, m_showNetIncome ? collected - resolved : collected);
        income.chipLabel = m_context.text(m_showNetIncome ? QStringLiteral("net") : QStringLiteral("gross"));
        // Both amounts come from the figures already held, so the switch needs no new read.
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
        // Passed to the surface around the grid, not to the single cards. It sends only the date
        // of the shown type, read from the member at the moment of the tap.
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
        auto *skeleton
            = new core::AppSkeleton(new DashboardCardSurface(grid, theme, open), !m_financialMetrics, true);
        skeleton->setObjectName(QStringLiteral("dashboard-financial-loading"));
        body = skeleton;
    }
    return new DashboardSection(m_context.text(QStringLiteral("financialSummary")), {dates, body}, true,
        theme, window()->width() < 600);
}

QWidget *DashboardPage::buildRoomsSection()
{
    const Theme &theme = m_context.theme();
    // The counts stay on screen when a section changes its period; only a change of scope clears
    // them.
    const DashboardMetrics m = m_latestMetrics.value_or(DashboardMetrics::loading());
    const QRgb background = DashboardCard::quadrantBackground(theme);
    auto card = [&](const char *key, char32_t icon, qint64 count) {
        DashboardCard::Options o;
        o.title = m_context.text(QString::fromLatin1(key));
        o.icon = icon;
        o.value = countText(count);
        o.backgroundColor = background;
        o.onTap = [this] { m_context.go(QStringLiteral("/properties")); };
        auto *widget = new DashboardCard(o, theme);
        widget->setObjectName(QStringLiteral("dashboard-rooms-") + QString::fromLatin1(key));
        return widget;
    };
    const QList<QWidget *> row {
        card("leased", 0xea40, m.occupiedRooms), card("vacant", 0xe88a, m.vacantRooms)};
    QWidget *grid = new DashboardMetricGrid(QList<QList<QWidget *>> {row});
    auto *skeleton = new core::AppSkeleton(new DashboardCardSurface(grid, theme), !m_latestMetrics, true);
    skeleton->setObjectName(QStringLiteral("dashboard-rooms-loading"));
    return new DashboardSection(m_context.text(QStringLiteral("roomsOverview")), QList<QWidget *> {skeleton},
        false, theme, window()->width() < 600);
}

} // namespace lease
