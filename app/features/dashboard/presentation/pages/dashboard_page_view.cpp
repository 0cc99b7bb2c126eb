// What the dashboard shows: its panels drawn from the figures read, the period controls and the
// sections of reminders, money, the yearly graph, units and rooms.
#include "features/dashboard/presentation/pages/dashboard_page.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dropdown_field.h"
#include "core/kit/small_controls.h"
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
#include <QVBoxLayout>

namespace lease {

namespace {

using Calendar = core::EthiopianCalendarService;

// A negative count is shown as zero, so -1 gives "0" and 7 gives "7".
QString countText(qint64 count)
{
    return QString::number(std::max<qint64>(0, count));
}

} // namespace

// Redraws the whole page from its members. The period, chip and chart handlers change a member and
// then call this, so they never touch the cards themselves: the sections are built anew and handed
// to the discover view in one go.
void DashboardPage::rebuild()
{
    // These three come first because the labels, cards and panels below read the periods, figures,
    // requests and cover pictures; running them later would draw this pass from what the members
    // held before.
    checkScopeAndCalendar();
    prepareMetrics();
    prepareCovers();
    // The focus goes back to the control that held it only while it is on this page: a menu or a
    // sheet opened over the page keeps it.
    QWidget *focused = QApplication::focusWidget();
    // No focus at all also counts as being here, so a name remembered by an earlier rebuild can
    // still be used when the control that had the focus is gone.
    const bool focusHere = !focused || isAncestorOf(focused);
    // With nothing focused the last name is kept. A focused widget without an object name stores
    // an empty one, which turns the step at the end off.
    if (focused && focusHere)
        m_focusName = focused->objectName();
    // Measured on the page itself, not the window: 840 is wide, 839 is not. The title margins and
    // the inset given to the discover view both follow from it, so it is set before them.
    m_wide = width() >= wideMinWidth;
    const Theme &theme = m_context.theme();

    QPalette palette = m_body->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(theme.scheme.surface));
    m_body->setPalette(palette);
    // The title label is not rebuilt. It is found by its object name below m_body and used
    // directly, so it must exist under exactly this name before the first rebuild.
    auto *title = m_body->findChild<QLabel *>(QStringLiteral("dashboard-title"));
    title->setText(m_context.text(QStringLiteral("dashboard")));
    title->setFont(theme.text.headlineSmall.withWeight(700).font());
    title->setContentsMargins(m_wide ? 24 : 14, m_wide ? 18 : 12, 14, 4);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, QColor::fromRgba(theme.scheme.onSurface));
    title->setPalette(titlePalette);

    // Each label follows the period type of its own section, so the income card can name a month
    // while the overdue card names a year.
    const QString financialLabel = m_financialType == PeriodType::annual
        ? Calendar::formatYear(m_financialYear)
        : Calendar::formatMonthYear(m_financialMonth);
    const QString remindersLabel = m_remindersType == PeriodType::annual
        ? Calendar::formatYear(m_remindersYear)
        : Calendar::formatMonthYear(m_remindersMonth);
    const QString dash = QString(QChar(0x2014));
    const QString loading = QString(QChar(0x2026));
    const QString dot = QStringLiteral(" \u00B7 ");
    // Failed means a finished request that carries an error. A request that is missing or still
    // running does not count, so its card shows the ellipsis and not the dash.
    const bool financialFailed
        = m_financialRequest && m_financialRequest->done && m_financialRequest->error.has_value();
    const bool remindersFailed
        = m_remindersRequest && m_remindersRequest->done && m_remindersRequest->error.has_value();

    // The order of appending decides which cover picture a card gets further down.
    QList<DashboardFeature> features;
    DashboardFeature income;
    income.title = m_context.text(QStringLiteral("income"));
    income.category = m_context.text(QStringLiteral("financialSummary"));
    income.icon = 0xe8e5;
    if (m_financialMetrics) {
        // Figures already held win over a failed request: the dash appears only when there are
        // none to show.
        const DashboardMetrics &m = *m_financialMetrics;
        const bool annual = m_financialType == PeriodType::annual;
        double amount = annual ? m.yearCollected : m.monthCollected;
        // Net income is worked out in the stored currency, before money() turns it into text: 1000
        // collected less 300 of resolved expenses passes 700. The financial section uses the same
        // rule, and the two must agree because one switch, m_showNetIncome, drives both.
        if (m_showNetIncome)
            amount -= annual ? m.yearResolvedExpenses : m.monthResolvedExpenses;
        income.value = money(amount) + dot + financialLabel;
    } else {
        income.value = financialFailed ? dash : loading;
    }
    // The handlers read the period when tapped, not when built, since they go through methods that
    // look at the members.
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
    // The count is chosen by the same period type as remindersLabel, so the number and the period
    // written beside it belong together.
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
    // Rooms have no period of their own and are taken from the latest figures. With 5 occupied and
    // 2 vacant the text reads 5, the word for leased, a dot, 2 and the word for vacant.
    rooms.value = m_latestMetrics ? countText(m_latestMetrics->occupiedRooms) + QLatin1Char(' ')
            + m_context.text(QStringLiteral("leased")) + dot + countText(m_latestMetrics->vacantRooms)
            + QLatin1Char(' ') + m_context.text(QStringLiteral("vacant"))
                                  : loading;
    rooms.onTap = [this] { m_context.go(QStringLiteral("/properties")); };
    features.append(rooms);
    // The emptiness test stands in the loop condition so that the modulo never divides by zero;
    // without pictures the cards keep their default imageUrl. Two pictures over three cards are
    // used as 0, 1, 0.
    for (int i = 0; i < features.size() && !m_coverImages.isEmpty(); ++i)
        features[i].imageUrl = m_coverImages[i % m_coverImages.size()];

    const QString properties = m_context.text(QStringLiteral("properties"));
    const QString financial = m_context.text(QStringLiteral("financialSummary"));
    // The first text of each panel is the same translation that a card above uses as its category,
    // and two of them cover two panels each. Change a key here and in the matching card together.
    // The braces also fix the order in which the sections are built, from left to right.
    QList<DashboardPanel> panels {
        {m_context.text(QStringLiteral("paymentReminders")), buildRemindersSection()},
        {financial, buildFinancialSection()},
        {financial, buildYearlySection()},
        {properties, buildUnitsSection()},
        {properties, buildRoomsSection()},
    };
    // Both lists are moved away here, so nothing after this call may read features or panels.
    m_discover->setContent(std::move(features), std::move(panels), m_context.text(QStringLiteral("all")),
        m_wide ? 0 : 62, theme);

    // This has to follow setContent, because the controls built in this pass can be found under
    // m_body only once they are placed there. The lookup is by object name, as the widget that
    // held the focus may have been replaced; a control that is missing or hidden is passed over.
    if (focusHere && !m_focusName.isEmpty())
        if (auto *again = m_body->findChild<QWidget *>(m_focusName); again && again->isVisible())
            again->setFocus(Qt::OtherFocusReason);
}

// Moves only the date of the period type in force. A step of -1 while annual takes m_remindersYear
// back one year and leaves m_remindersMonth alone, so switching to monthly returns to the month
// last shown there.
void DashboardPage::changeReminders(int step)
{
    if (m_remindersType == PeriodType::annual)
        m_remindersYear = Calendar::changeYear(m_remindersYear, step);
    else
        m_remindersMonth = Calendar::changeMonth(m_remindersMonth, step);
    rebuild();
}

// The financial twin of changeReminders, with dates of its own: stepping one section does not move
// the other.
void DashboardPage::changeFinancial(int step)
{
    if (m_financialType == PeriodType::annual)
        m_financialYear = Calendar::changeYear(m_financialYear, step);
    else
        m_financialMonth = Calendar::changeMonth(m_financialMonth, step);
    rebuild();
}

// Sends only the date that matches the view type, the year for yearly and the month for monthly.
// The tap on the financial cards passes the same parameters, so both ways lead to the same view.
void DashboardPage::openFinancialPeriod()
{
    if (m_financialType == PeriodType::annual)
        openReminders({{QStringLiteral("initialViewType"), QStringLiteral("yearly")},
            {QStringLiteral("initialSelectedYear"), QVariant::fromValue(m_financialYear.toQDateTime())}});
    else
        openReminders({{QStringLiteral("initialViewType"), QStringLiteral("monthly")},
            {QStringLiteral("initialSelectedMonth"), QVariant::fromValue(m_financialMonth.toQDateTime())}});
}

// The view type is taken up by "overdue", so the period type travels under a key of its own. Month
// and year are both sent, whichever of them is in force.
void DashboardPage::openOverdue()
{
    openReminders({{QStringLiteral("initialViewType"), QStringLiteral("overdue")},
        {QStringLiteral("initialPeriodViewType"),
            m_remindersType == PeriodType::annual ? QStringLiteral("yearly") : QStringLiteral("monthly")},
        {QStringLiteral("initialSelectedMonth"), QVariant::fromValue(m_remindersMonth.toQDateTime())},
        {QStringLiteral("initialSelectedYear"), QVariant::fromValue(m_remindersYear.toQDateTime())}});
}

// The chart widget is new on each rebuild while the model belongs to the page and lives on, so the
// yearly figures are held by the model and not by the widget.
QWidget *DashboardPage::buildYearlySection()
{
    const Theme &theme = m_context.theme();
    // The chart knows years only, hence the year label and no period dropdown. m_chartYear is
    // separate from the years of the other two sections, and stepping it leaves them as they are.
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
    // Joins both codes into one comparable text, for example "ETB>USD", so a change of either code
    // gives a different key. Without known currencies the key is an empty QString.
    const QString currencyKey = m_currencies
        ? m_currencies->baseCurrencyCode + QLatin1Char('>') + m_currencies->selectedCurrencyCode
        : QString();
    // The inputs are set before the status is read for the skeleton below, so the skeleton starts
    // from the state that belongs to these inputs.
    m_chartModel->setInputs(m_chartYear, m_dataGeneration, tabVisible(), currencyKey);
    YearlyFinancialChart::Texts texts {m_context.text(QStringLiteral("income")),
        m_context.text(QStringLiteral("expense")), m_context.text(QStringLiteral("outstanding")),
        m_context.text(QStringLiteral("unresolvedExpenses")),
        m_context.text(QStringLiteral("yearlyFinanceGraph")),
        m_context.text(QStringLiteral("dashboardChartFailed")),
        m_context.text(QStringLiteral("dashboardRetry"))};
    // Choosing a month in the chart puts both the reminders and the financial section on that
    // month and makes both monthly. Their year fields stay, so going back to annual shows the year
    // chosen before.
    auto *chart = new YearlyFinancialChart(*m_chartModel, theme, texts, [this](const core::DateTime &month) {
        m_remindersMonth = m_financialMonth = month;
        m_remindersType = m_financialType = PeriodType::monthly;
        rebuild();
    });
    // Loading means neither loaded nor failed. A failed read must lift the skeleton too, or the
    // chart with its failure and retry texts would stay covered.
    auto *skeleton = new core::AppSkeleton(chart,
        m_chartModel->status() != YearlyFinancialChartModel::Status::loaded
            && m_chartModel->status() != YearlyFinancialChartModel::Status::failed);
    skeleton->setObjectName(QStringLiteral("dashboard-chart-loading"));
    // The skeleton is the context object of the connection, so Qt drops the connection when the
    // skeleton is destroyed. Without it, the long-lived model would go on calling lambdas that
    // hold pointers to skeletons of earlier rebuilds.
    connect(m_chartModel.get(), &YearlyFinancialChartModel::changed, skeleton,
        [skeleton, model = m_chartModel.get()] {
            skeleton->setLoading(model->status() != YearlyFinancialChartModel::Status::loaded
                && model->status() != YearlyFinancialChartModel::Status::failed);
        });
    // The last argument depends on the width of the window, whereas m_wide depends on the width of
    // the page; the two limits are independent of each other.
    return new DashboardSection(m_context.text(QStringLiteral("yearlyFinanceGraph")), {dates, skeleton}, true,
        theme, window()->width() < 600);
}

QWidget *DashboardPage::buildUnitsSection()
{
    const Theme &theme = m_context.theme();
    // Without a totals bloc the state stays initial, which counts as loading below, so the section
    // keeps its placeholder unless earlier totals are held.
    summary::TotalSummaryState state = summary::TotalSummaryInitial {};
    if (m_options.totals)
        state = m_options.totals->state();
    // A reload, or a failed one, keeps the last totals on screen.
    if (!std::holds_alternative<summary::TotalSummaryLoaded>(state) && m_lastTotals)
        state = *m_lastTotals;
    // The translation callback holds its own copy of the context, so it does not refer to the page
    // or to a local of this method.
    const routing::PageContext context = m_context;
    DashboardPieChart *chart
        = PropertyPieChart::create(state, theme, [context](const QString &key) { return context.text(key); });
    // Tested after the fallback above, so a reload with earlier totals at hand shows them without
    // the skeleton. A state that is neither loading nor initial is drawn uncovered as well.
    const bool loading = std::holds_alternative<summary::TotalSummaryLoading>(state)
        || std::holds_alternative<summary::TotalSummaryInitial>(state);
    auto *skeleton = new core::AppSkeleton(chart, loading);
    skeleton->setObjectName(QStringLiteral("dashboard-units-loading"));
    return new DashboardSection(m_context.text(QStringLiteral("unitsOverview")), QList<QWidget *> {skeleton},
        false, theme, window()->width() < 600);
}

// Takes the place of a section's cards when its request failed and no figures are held. The retry
// runs refreshData for the page, not just for the section that shows the error.
QWidget *DashboardPage::buildError(const QString &message)
{
    LeaseStateCard::Options options;
    options.icon = 0xe001;
    options.title = m_context.text(QStringLiteral("dashboardUnableToCalculate"));
    // An empty message leaves the option unset, so the card has only its title and the action.
    if (!message.isEmpty())
        options.message = message;
    options.actionLabel = m_context.text(QStringLiteral("dashboardRetry"));
    options.onAction = [this] { refreshData(); };
    options.accent = m_context.theme().scheme.error;
    return new LeaseStateCard(options);
}

// The dropdown deals in QVariant, so the period type goes in as an int and is cast back on the way
// out: monthly is 0 and annual is 1. The callers store the type and rebuild, which creates a new
// dropdown with the new value.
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
        // An invalid value must be dropped here, because toInt() would turn it into 0, which is
        // monthly, and switch the period without a choice.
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
    // The name comes from the caller and must differ between sections, as rebuild() looks controls
    // up by name to give the focus back.
    dropdown->setObjectName(name);
    dropdown->setAccessibleName(m_context.text(QStringLiteral("dashboardPeriodType")));
    dropdown->setFixedWidth(112);
    return dropdown;
}

// Shared by the reminders, financial and chart sections. It holds no date itself: the arrows and
// the label run the caller's callbacks, which change the caller's own member, and periodControl
// may be null.
QWidget *DashboardPage::buildDateSelector(const core::DateTime &date, bool monthLabel,
    std::function<void()> back, std::function<void()> forward, std::function<void()> labelTap,
    QWidget *periodControl, const QString &name)
{
    DashboardDateControls::Options options;
    options.label = monthLabel ? Calendar::formatMonthYear(date) : Calendar::formatYear(date);
    // Only a month label gets a compact form, the shortened month name followed by the year; a
    // year label is left without one.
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
    // The prefix makes the names unique: "dashboard-reminders" gives
    // "dashboard-reminders-previous", "-next" and "-label". They must be the same from one rebuild
    // to the next, or a user stepping with the keyboard would lose the focus after each press.
    controls->navigation()->previousButton()->setObjectName(name + QStringLiteral("-previous"));
    controls->navigation()->nextButton()->setObjectName(name + QStringLiteral("-next"));
    controls->labelButton()->setObjectName(name + QStringLiteral("-label"));
    // What the label does: a month's opens the date dialog, a year's the reminders of that year.
    controls->labelButton()->setAccessibleDescription(m_context.text(
        monthLabel ? QStringLiteral("selectMonth") : QStringLiteral("financialSummaryOpensReminders")));
    return controls;
}

// Puts the date controls above either four count cards or an error card. Figures that are held are
// shown even when the latest request failed, so the error appears only with nothing to show.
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
    // The period type is copied when the section is built. That is enough, because the dropdown
    // rebuilds the section whenever it changes the type, and the arrows are then made again with
    // the new one.
    auto step = [this, annual](int by) {
        if (annual)
            m_remindersYear = Calendar::changeYear(m_remindersYear, by);
        else
            m_remindersMonth = Calendar::changeMonth(m_remindersMonth, by);
        rebuild();
    };
    std::function<void()> labelTap = [this] { pickMonth(true); };
    // Replaces the month dialog set above, since a year has no month to pick.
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
        // The cards need figures even while none are held, so placeholder ones fill them and the
        // skeleton below covers them.
        const DashboardMetrics m = m_remindersMetrics.value_or(DashboardMetrics::loading());
        const QRgb background = DashboardCard::quadrantBackground(theme);
        // The period shared by the three cards that open the reminders. It is fixed when the
        // section is built, and the steps and the dropdown rebuild the section after they change
        // it.
        const QVariantMap periodParameters {
            {QStringLiteral("initialPeriodViewType"),
                annual ? QStringLiteral("yearly") : QStringLiteral("monthly")},
            {QStringLiteral("initialSelectedMonth"), QVariant::fromValue(m_remindersMonth.toQDateTime())},
            {QStringLiteral("initialSelectedYear"), QVariant::fromValue(m_remindersYear.toQDateTime())}};
        // Captures by reference, which is fine only because it is called within this method; the
        // tap callbacks outlive the method and therefore hold copies.
        auto card = [&](const char *key, char32_t icon, qint64 count, std::function<void()> tap) {
            DashboardCard::Options o;
            o.title = m_context.text(QString::fromLatin1(key));
            o.icon = icon;
            o.value = countText(count);
            // The text and the progress are limited differently: 2500 is written in full but gives
            // a progress of 1000, and -5 is written as "0" but gives -1. The upper limit also
            // keeps the cast from qint64 to int within range.
            o.progressCount = int(std::clamp<qint64>(count, -1, 1000));
            o.showArrow = true;
            o.inlineProgress = true;
            o.backgroundColor = background;
            o.onTap = std::move(tap);
            auto *widget = new DashboardCard(o, theme);
            widget->setObjectName(QStringLiteral("dashboard-reminders-") + QString::fromLatin1(key));
            return widget;
        };
        // Returns a tap handler that adds its own view type to a copy of the shared parameters.
        // The view is kept as a bare pointer, so pass string literals only, which live as long as
        // the program.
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
                        // Unresolved expenses are listed with the properties and not with the
                        // reminders, so this card takes another route and sends its filter in a
                        // nested "catalogue" map instead of the period.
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

// Works like the reminders section, but on the financial period and with amounts in place of
// counts. Its income card carries the switch between gross and net.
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
        // Returns options and not a finished widget, so that the income card can be given its chip
        // before make() builds it.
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
        // One value feeds both the expenses card and the net income, so the two always fit
        // together. Unlike a count, the net amount is not held at zero: 1200 collected less 1500
        // passes -300 to money().
        const double resolved = annual ? m.yearResolvedExpenses : m.monthResolvedExpenses;
        const double collected = annual ? m.yearCollected : m.monthCollected;
        DashboardCard::Options income
            = card("income", 0xe227, m_showNetIncome ? collected - resolved : collected);
        income.chipLabel = m_context.text(m_showNetIncome ? QStringLiteral("net") : QStringLiteral("gross"));
        // The switch is a page member, so the rebuild also changes the income card at the top,
        // which applies the same deduction.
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
        // The tap for the surface around all four cards. The period type is the one the section
        // was built with, while the date is read at the moment of the tap.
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

// Drawn from the latest figures whichever period they were read for, so this section has no date
// controls and the reminders and financial periods do not select its data.
QWidget *DashboardPage::buildRoomsSection()
{
    const Theme &theme = m_context.theme();
    const DashboardMetrics m = m_latestMetrics.value_or(DashboardMetrics::loading());
    const routing::PageContext context = m_context;
    DashboardPieChart *chart
        = RoomOverviewPieChart::create(m, theme, [context](const QString &key) { return context.text(key); });
    // The skeleton is lifted by the next rebuild that finds figures held; unlike the yearly chart,
    // nothing here is connected to a signal.
    auto *skeleton = new core::AppSkeleton(chart, !m_latestMetrics);
    skeleton->setObjectName(QStringLiteral("dashboard-rooms-loading"));
    return new DashboardSection(m_context.text(QStringLiteral("roomsOverview")), QList<QWidget *> {skeleton},
        false, theme, window()->width() < 600);
}

} // namespace lease
