// The reminder page's building, its request and period, and its show, resize and hide events.
#include "features/reminders/presentation/pages/reminder_page.h"

#include "config/router/page_subscription.h"
#include "core/due_date_utils.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_expansion_tile.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/floating_controls.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/logger.h"
#include "core/session/user_session.h"
#include "features/ads/presentation/widgets/promotion_slot.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/ledger/presentation/widgets/ledger_display_currency.h"
#include "features/reminders/presentation/pages/reminder_page_parts.h"
#include "features/reminders/presentation/widgets/reminder_list_accessible.h"
#include "features/reminders/presentation/widgets/reminder_period.h"
#include "features/reminders/presentation/widgets/reminder_period_picker.h"
#include "features/tenants/presentation/widgets/list_page_parts.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace lease {

// Builds the page's widgets and keeps a reader supplied with one complete request. The controls
// change the page's own fields (view, period kind, month, year, search text), then applyRequest
// builds a request from them and hands it to the reader, whose states come back through render.
// Changes in the data go through refreshNow, which reads the same request again. The constructor
// leaves the first page to the first show, which m_pendingRefresh marks as due. Settings are read
// asynchronously and send a new request only when they change the due-soon window.
ReminderPage::ReminderPage(
    ReminderPageServices services, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_context(context)
{
    setObjectName(QStringLiteral("reminderPage"));
    // Both dates start on today by the calendar service's clock and must be set before
    // buildRequest copies them into the reader's first request. They move separately afterwards:
    // the month serves the monthly period, the year the yearly one.
    m_selectedMonth = core::DueDateUtils::today(core::EthiopianCalendarService::clock().now());
    m_selectedYear = m_selectedMonth;
    // buildRequest runs here before the search field and the settings exist, so this first request
    // has an empty search and a due-soon window of 3 days. The query is dereferenced without a
    // check: it must be present and must outlive the reader.
    m_reader = std::make_unique<ReminderReadCubit>(buildRequest(), *m_services.query);
    m_display = new LedgerDisplayCurrency(m_services.exchange, this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);

    // The header card: what the page is for and its reports, the period's counters as tiles and
    // its money.
    m_summary = new QWidget(this);
    m_summary->setObjectName(QStringLiteral("reminderSummary"));
    auto *summary = new QVBoxLayout(m_summary);
    summary->setContentsMargins(14, 12, 14, 12);
    summary->setSpacing(10);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    // The code point lies in Unicode's private use area, so it has a meaning only in the icon font
    // set below; in a text font the label would show a missing glyph.
    m_headerIcon = new QLabel(QString(QChar(0xe935)), m_summary);
    m_headerIcon->setObjectName(QStringLiteral("reminderHeaderIcon"));
    m_headerIcon->setFont(QFont(core::KitIcon::family()));
    m_headerIcon->setFixedSize(44, 44);
    m_headerIcon->setAlignment(Qt::AlignCenter);
    header->addWidget(m_headerIcon, 0, Qt::AlignTop);
    auto *headings = new QVBoxLayout;
    headings->setSpacing(2);
    m_title = new QLabel(m_summary);
    m_title->setObjectName(QStringLiteral("reminderTitle"));
    headings->addWidget(m_title);
    m_intro = new QLabel(m_summary);
    m_intro->setObjectName(QStringLiteral("reminderIntro"));
    m_intro->setWordWrap(true);
    headings->addWidget(m_intro);
    header->addLayout(headings, 1);
    // Without selectable reports no menu is built. The menu's callbacks read the page's fields
    // when pressed, so a report follows the period chosen by then, not the one at construction.
    if (m_services.reports.selectable) {
        // The monthly report of the chosen month, the yearly and tax reports of the chosen year.
        auto *menu = reports::periodReportMenu(
            [this] { reports::startTaxReport(this, m_context, m_services.reports, m_selectedYear); },
            [this](bool pdf, bool monthly) { runReport(pdf, monthly); }, m_context, m_summary);
        menu->setObjectName(QStringLiteral("reminderReports"));
        header->addWidget(menu, 0, Qt::AlignTop);
    }
    summary->addLayout(header);
    m_counters = new QWidget(m_summary);
    m_countersLayout = new QVBoxLayout(m_counters);
    m_countersLayout->setContentsMargins(0, 0, 0, 0);
    // The wide row of tiles never holds a window wider that shrinks: they scroll once it is narrow.
    m_counters->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    summary->addWidget(m_counters);
    auto *money = new QHBoxLayout;
    m_collected = new QLabel(m_summary);
    m_outstanding = new QLabel(m_summary);
    m_collected->setWordWrap(true);
    m_outstanding->setWordWrap(true);
    money->addWidget(m_collected, 1);
    money->addWidget(m_outstanding, 1);
    summary->addLayout(money);
    column->addWidget(m_summary);

    auto *filters = new QHBoxLayout;
    filters->setSpacing(8);
    m_search = new QLineEdit(this);
    m_search->setClearButtonEnabled(true);
    filters->addWidget(m_search, 1);
    m_views = new QComboBox(this);
    filters->addWidget(m_views);
    column->addLayout(filters);

    // How many terms the view shows of all, and the way back to every due term.
    auto *countRow = new QHBoxLayout;
    m_resultCount = new QLabel(this);
    m_resultCount->setObjectName(QStringLiteral("reminderResultCount"));
    countRow->addWidget(m_resultCount, 1);
    m_clearFilters = new QPushButton(this);
    m_clearFilters->setFlat(true);
    countRow->addWidget(m_clearFilters);
    column->addLayout(countRow);

    auto *period = new QHBoxLayout;
    period->setSpacing(6);
    m_periodKinds = new QComboBox(this);
    m_periodKinds->setMinimumWidth(112);
    period->addWidget(m_periodKinds);
    m_previous = new QPushButton(QStringLiteral("‹"), this);
    m_next = new QPushButton(QStringLiteral("›"), this);
    m_periodLabel = new QPushButton(this);
    m_periodLabel->setFlat(true);
    m_periodLabel->setObjectName(QStringLiteral("reminderPeriodLabel"));
    period->addWidget(m_previous);
    period->addWidget(m_periodLabel, 1);
    period->addWidget(m_next);
    column->addLayout(period);

    // The period's received payments, per contract, in the monthly and yearly views.
    m_monthlySummary = new core::CraftedExpansionTileController(false, this);
    m_yearlySummary = new core::CraftedExpansionTileController(false, this);
    m_summaryCard = new ReminderSummaryCard(m_context.theme(), summaryTexts(), this);
    m_summaryCard->hide();
    column->addWidget(m_summaryCard);
    connect(m_summaryCard, &ReminderSummaryCard::expansionChanged, this, [this](bool expanded) {
        // Every view but the yearly one counts as monthly here. The flag also picks the slot in
        // m_history: false is 0 for the monthly payments, true is 1 for the yearly ones.
        const bool yearly = m_viewType == ReminderViewType::yearly;
        if (expanded) {
            std::ignore = loadHistory(yearly, false);
            return;
        }
        // Folding drops what was read for this kind of period, so unfolding again starts from the
        // first page instead of showing old payments. The other kind's slot stays untouched.
        m_history[std::size_t(yearly)] = {};
        renderSummaryCard(m_reader->state());
    });
    connect(m_summaryCard, &ReminderSummaryCard::loadMoreRequested, this,
        [this] { std::ignore = loadHistory(m_viewType == ReminderViewType::yearly, true); });

    m_errorBar = new QWidget(this);
    m_errorBar->setObjectName(QStringLiteral("reminderError"));
    auto *errorRow = new QHBoxLayout(m_errorBar);
    errorRow->setContentsMargins(12, 8, 12, 8);
    m_errorText = new QLabel(m_errorBar);
    m_errorText->setWordWrap(true);
    m_retry = new QPushButton(m_errorBar);
    errorRow->addWidget(m_errorText, 1);
    errorRow->addWidget(m_retry);
    m_errorBar->hide();
    column->addWidget(m_errorBar);
    m_promotion = new ads::PromotionSlot(QStringLiteral("reminders"), this, this);
    column->addWidget(m_promotion);

    // For assistive technology a card reads its tenant, status and property.
    m_model = new ReminderListModel(
        [this](const pms::ReminderReadRow &row) {
            // The outer trim removes the joining space when one name is missing: "Sara" without a
            // last name gives "Sara " and then "Sara". With both empty only the space is left,
            // which trims to nothing and brings in the general word for a tenant below.
            QString name = (row.tenant.tenantFirstName.trimmed() + u' '
                + row.tenant.tenantLastName.value_or(QString()).trimmed())
                               .trimmed();
            if (name.isEmpty())
                name = m_context.text(QStringLiteral("tenant"));
            // Today is taken anew on each call, so a page left open past midnight reads out the
            // status of the new day.
            const QDate today
                = core::DueDateUtils::today(core::EthiopianCalendarService::clock().now()).date();
            const ReminderCardStatus status
                = reminderCardStatus(row, today, m_settings ? m_settings->dueSoonDays : 3,
                    m_context.theme().scheme, [this](const QString &key) { return m_context.text(key); });
            return QStringList {name, status.text, row.property.propertyName.trimmed()}.join(
                QStringLiteral(", "));
        },
        this);
    m_list = new CardGridView(ReminderCardDelegate::cardHeight, 5, this);
    m_list->setObjectName(QStringLiteral("reminderList"));
    // Each card a list item whose parts a screen reader lists and presses.
    installReminderListAccessibility();
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setModel(m_model);
    // The delegate gets callbacks instead of finished texts, so a change of language, currency or
    // running payment shows at the next repaint without building the delegate again.
    m_delegate = new ReminderCardDelegate(m_context.theme(),
        {.text = [this](const QString &key) { return m_context.text(key); },
            .money = [this](double amount) { return this->money(amount); },
            .date
            = [](const core::DateTime &date) { return core::EthiopianCalendarService::formatFullDate(date); },
            .busy = [this](const pms::ReminderReadRow &row) { return isPaymentBusy(row); }},
        3, this);
    m_list->setItemDelegate(m_delegate);
    // Every card opens its ledger.
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_list, 1);
    // The way back to the top of a long list.
    core::addScrollToTop(m_list, this, {.margin = 20});
    m_footer = new QWidget(this);
    auto *footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(0, 0, 0, 0);
    m_loadingMore = new core::LoadingSpinner(24, m_footer);
    m_loadMore = new QPushButton(m_footer);
    m_loadMore->setObjectName(QStringLiteral("reminderLoadMore"));
    m_moreFailed = new QWidget(m_footer);
    m_moreFailed->setObjectName(QStringLiteral("reminderMoreError"));
    auto *failed = new QHBoxLayout(m_moreFailed);
    failed->setContentsMargins(12, 8, 12, 8);
    m_moreFailedText = new QLabel(m_moreFailed);
    m_moreFailedText->setWordWrap(true);
    m_moreRetry = new QPushButton(m_moreFailed);
    failed->addWidget(m_moreFailedText, 1);
    failed->addWidget(m_moreRetry);
    // The stretches on both sides centre the spinner or the button, which have none of their own.
    // The failure row has 4 against 1 and 1, so it takes about two thirds of the width: roughly
    // 600 of 900 pixels. resizeEvent finds these two stretches as the first and last items, so
    // they must stay at the ends.
    footer->addStretch(1);
    footer->addWidget(m_loadingMore);
    footer->addWidget(m_loadMore);
    footer->addWidget(m_moreFailed, 4);
    footer->addStretch(1);
    m_footer->hide();
    column->addWidget(m_footer);
    connect(m_loadMore, &QPushButton::clicked, this, [this] {
        // The empty index is the root of the flat list. The model is asked first because it alone
        // knows whether another page may be read now.
        if (m_model->canFetchMore({}))
            m_model->fetchMore({});
    });
    connect(m_moreRetry, &QPushButton::clicked, this, [this] { m_model->retry(); });
    m_empty = new QLabel(this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->hide();
    column->addWidget(m_empty, 1);
    m_placeholders = new ReminderPlaceholderCards(this);
    m_placeholders->setObjectName(QStringLiteral("reminderPlaceholders"));
    m_placeholders->hide();
    column->addWidget(m_placeholders, 1);

    // The current card's parts as buttons for the keyboard, after the list in the Tab order.
    m_cardKeys = new ReminderCardKeys(
        m_list, m_delegate, [this](const QString &key) { return m_context.text(key); });
    // Keyboard buttons and clicks on the painted card report the same row, part and step, and both
    // end in actOn, so a new action needs handling only there.
    connect(m_cardKeys, &ReminderCardKeys::partClicked, this,
        [this](int row, ReminderCardPart part, int step) { actOn(row, part, step); });
    connect(m_delegate, &ReminderCardDelegate::partClicked, this,
        [this](int row, ReminderCardPart part, int step) { actOn(row, part, step); });
    // Enter on a card opens its ledger.
    m_list->installEventFilter(this);
    // On a short window the header scrolls away with the cards and comes back at their top.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // The header hides only if the list has left its top and the page is short; back at value
        // 0 it always returns. The check uses isHidden because isVisible is also false while the
        // page itself is not shown. Comparing first avoids a new layout on every scroll step.
        const bool away = value > 0 && height() < shortPageHeight;
        if (m_summary->isHidden() != away)
            m_summary->setVisible(!away);
    });

    // A pause in typing sends the search; the count and Clear Filters follow at once.
    m_searchTimer = debounceListSearch(
        m_search, searchDebounceMs, [this] { applyRequest(); }, [this] { renderCounters(m_reader->state()); },
        this);
    // The activated signal comes only from a choice by the user, so setting the box's index from
    // code does not send a request.
    connect(m_views, &QComboBox::activated, this, [this](int index) {
        // Entry 0 stands for the current period, be it monthly or yearly. The later entries map to
        // filterViews one lower: index 1 gives element 0, index 5 gives element 4, and a higher
        // index is held at element 4.
        m_viewType = index <= 0 ? m_periodType : filterViews[std::size_t(std::min<int>(index, 5) - 1)];
        m_viewSelected = true;
        applyRequest();
    });
    connect(m_periodKinds, &QComboBox::activated, this, [this](int index) {
        m_periodType = index == 0 ? ReminderViewType::monthly : ReminderViewType::yearly;
        // A filter view stays selected when the period kind changes; only a view that is itself a
        // period follows the new kind.
        if (isPeriodView(m_viewType))
            m_viewType = m_periodType;
        // Once a view or period has been chosen, buildRequest sends this flag as searchWithinView
        // with every request.
        m_viewSelected = true;
        applyRequest();
    });
    connect(m_previous, &QPushButton::clicked, this, [this] { stepPeriod(-1); });
    connect(m_next, &QPushButton::clicked, this, [this] { stepPeriod(1); });
    connect(m_periodLabel, &QPushButton::clicked, this, [this] { openPeriodPicker(); });
    connect(m_retry, &QPushButton::clicked, this, [this] { refreshNow(); });
    connect(m_clearFilters, &QPushButton::clicked, this, [this] { clearFilters(); });
    if (m_services.leases)
        routing::subscribe(this, *m_services.leases, [this](const leasing::LeaseState &state) {
            m_adjustments.handleLeaseStateChanges(this, m_context, state, m_visible);
            updateActions();
        });
    // A further page's failure is told under the cards, which stay.
    connect(m_model, &KeysetListModelBase::loadFailed, this, [this](const QString &message) {
        renderFooter();
        // With no cards in the list there is nothing for the footer to stand under, so the failure
        // goes to the page's own error display instead.
        if (m_model->rowCount() > 0)
            return;
        showRefreshFailure(message);
    });
    // The selection model belongs to the model set on the list, so this connection must come after
    // setModel; a later setModel would bring another selection model and leave this one unheard.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
        [this](const QModelIndex &current) {
            // The chosen term is kept by its key because row numbers shift when pages are read
            // again. An invalid current index, as after a model reset, leaves the key alone, so
            // restoreChosenTerm can look for the term once a page has loaded.
            if (current.isValid() && current.row() < m_model->rowCount())
                m_chosenTerm = reminderTermKey(m_model->rowAt(current.row()));
            updateActions();
        });
    connect(m_model, &KeysetListModelBase::pageLoaded, this, [this] { restoreChosenTerm(); });
    // The result line counts the cards the list holds.
    connect(m_model, &KeysetListModelBase::loadingChanged, this, [this] {
        renderCounters(m_reader->state());
        renderFooter();
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { renderFooter(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { renderCounters(m_reader->state()); });
    // A new page of rows may no longer hold the chosen term.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { updateActions(); });
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, [this] { updateActions(); });
    // The terms change with leases, payments, tenants and properties (their names and paths), with
    // the workspace, the due-soon window and the currencies; a calendar switch has rebuilt them.
    m_context.keepCurrent(this,
        {.data = {core::DataType::lease, core::DataType::tenant, core::DataType::property},
            .projection = true,
            .settings = {routing::PageSetting::calendar, routing::PageSetting::dueSoonWindow,
                routing::PageSetting::displayCurrency, routing::PageSetting::baseCurrency}},
        [this](const routing::PageChange &change) { readAgain(change); });

    // Remembers the calendar the page was last built for, so that the handler below can tell a
    // calendar switch from a mere change of theme or language.
    m_ethiopianCalendar = core::EthiopianCalendarService::isEthiopianCalendar();
    m_context.onAppearanceChanged(this, [this] {
        restyle();
        retranslate();
        // Only a calendar switch sends the request again; other appearance changes need just new
        // styles and texts. As the two values differ here, negating the stored one makes it equal
        // to the service's.
        if (core::EthiopianCalendarService::isEthiopianCalendar() != m_ethiopianCalendar) {
            m_ethiopianCalendar = !m_ethiopianCalendar;
            applyRequest();
        }
    });
    // A rate read: the amounts drawn again in it.
    connect(m_display, &LedgerDisplayCurrency::changed, this, [this] {
        render(m_reader->state());
        m_list->viewport()->update();
    });
    routing::subscribe(this, *m_reader, [this](const ReminderReadState &state) { render(state); });
    updateActions();
    m_pendingRefresh = true;
    // Must stay last: the coroutine starts at once and may finish without suspending, and it then
    // uses the display currency, the delegate, the list and the search timer built above.
    loadSettings();
}

ReminderPage::~ReminderPage()
{
    // Closing comes first, while the page's members and child widgets still exist. Answers still
    // on their way are then dropped instead of being published to a page that is being taken down.
    m_reader->close();
}

// Takes a snapshot of everything that decides which terms are read. Any new field that affects the
// rows belongs here, since applyRequest compares and sends nothing else.
pms::ReminderReadRequest ReminderPage::buildRequest() const
{
    pms::ReminderReadRequest request;
    // Without a session the owner, user and landlord flag keep the defaults of the request type.
    if (m_services.session) {
        request.ownerId = m_services.session->workspaceOwnerId().value_or(QString());
        request.userId = m_services.session->currentUserId();
        const auto &user = m_services.session->user();
        // A missing user or a user without a role counts as a landlord; only a role that is set
        // and differs makes this false.
        request.isLandlord = !user || !user->role || *user->role == core::UserRole::landlord;
    }
    request.viewType = m_viewType;
    request.periodViewType = m_periodType;
    request.selectedMonth = m_selectedMonth;
    request.selectedYear = m_selectedYear;
    request.search = m_search ? m_search->text().trimmed() : QString();
    request.searchWithinView = m_viewSelected;
    request.dueSoonDays = m_settings ? m_settings->dueSoonDays : 3;
    return request;
}

void ReminderPage::applyRequest()
{
    // The request takes the search text as it stands now, so a pending typing pause has nothing
    // left to send and would only repeat it.
    m_searchTimer->stop();
    const pms::ReminderReadRequest request = buildRequest();
    // The comparison must come before setRequest, which can already put the new request into the
    // reader's state. When nothing changed, the payments already read for the summary card are
    // kept; the reader gets the request either way.
    if (!(request == m_reader->state().request))
        resetHistory();
    std::ignore = m_reader->setRequest(request);
    retranslate();
}

void ReminderPage::readAgain(const routing::PageChange &change)
{
    // Another workspace changes the owner in the request, so the request must be rebuilt. A plain
    // refresh would read again for the old owner, hence the early return.
    if (change.workspace) {
        applyRequest();
        return;
    }
    const bool settingsRead = change.affects(routing::PageSetting::dueSoonWindow)
        || change.affects(routing::PageSetting::displayCurrency)
        || change.affects(routing::PageSetting::baseCurrency);
    if (settingsRead)
        loadSettings();
    // Not an alternative to the settings branch: one change can carry both new settings and new
    // data, and then both run. Settings alone do not cause a refresh here, because loadSettings
    // decides whether the rows must be read again.
    if (!change.data.isEmpty() || change.projection || change.affects(routing::PageSetting::calendar))
        refreshNow();
}

void ReminderPage::refreshNow()
{
    // If this runs before the first show, the cleared flag keeps showEvent from starting a second
    // first-page load.
    m_pendingRefresh = false;
    m_errorBar->hide();
    resetHistory(false);
    std::ignore = m_reader->refresh();
}

void ReminderPage::loadSettings()
{
    // Without a settings source m_settings stays empty, and the places that need the due-soon
    // window use 3 days.
    if (!m_services.settings)
        return;
    // The read can outlast the page, so the coroutine holds a guarded pointer that turns null when
    // the page is destroyed. Page and reader are passed as parameters, not captured: parameters
    // are copied into the coroutine's frame, while the captures of this temporary lambda would be
    // gone after the first suspension.
    QPointer<ReminderPage> self(this);
    [](QPointer<ReminderPage> page,
        std::function<QCoro::Task<settings::AppSettings>()> read) -> QCoro::Task<> {
        try {
            settings::AppSettings loaded = co_await read();
            // The page must be checked after the await and before any use of it. Settings equal to
            // those already held end here, so repeated notices cost neither a request nor a
            // repaint.
            if (!page || (page->m_settings && *page->m_settings == loaded))
                co_return;
            // Only the due-soon window changes what is read; the currency only how it is shown.
            const bool reread = !page->m_settings || page->m_settings->dueSoonDays != loaded.dueSoonDays;
            // The old window has been compared by now, so the settings can be replaced. This comes
            // before follow, which gets the address of the page's own copy, and before
            // applyRequest, which reads the window from it.
            page->m_settings = loaded;
            page->m_display->follow(&*page->m_settings);
            page->m_delegate->setDueSoonDays(loaded.dueSoonDays);
            // The first successful read always sends the request, even if it brings the same 3
            // days. Later, a change from 3 to 7 days sends it again, while a new currency only
            // redraws the held state and the cards.
            if (reread) {
                page->applyRequest();
                co_return;
            }
            page->render(page->m_reader->state());
            page->m_list->viewport()->update();
        } catch (const std::exception &error) {
            // No caller awaits this task, so a failure ends here in the log and the page goes on
            // with the settings it had.
            core::Logger::log(QStringLiteral("Reminder settings could not be read: %1").arg(error.what()));
        }
    }(self, m_services.settings);
}

void ReminderPage::settingsChanged()
{
    loadSettings();
}

// Applies the parameters of a navigation to a page that is already built. Each is optional: an
// absent or unreadable value leaves its field as it was, and one request goes out at the end for
// all of them together.
void ReminderPage::applyViewChange(const QVariantMap &params)
{
    const auto date = [&params](const QString &key) -> std::optional<core::DateTime> {
        const QDateTime value = params.value(key).toDateTime();
        return value.isValid() ? std::optional(core::DateTime::fromQDateTime(value)) : std::nullopt;
    };
    const auto view = [&params](const QString &key) {
        return core::enumFromName<ReminderViewType>(params.value(key).toString());
    };
    const std::optional<core::DateTime> month = date(QStringLiteral("initialSelectedMonth"));
    const std::optional<core::DateTime> year = date(QStringLiteral("initialSelectedYear"));
    std::optional<ReminderViewType> period = view(QStringLiteral("initialPeriodViewType"));
    // A lone date tells the period kind: only a month means monthly, only a year means yearly.
    // With both or neither nothing is inferred. A period key that is present but unreadable also
    // blocks the inference.
    if (!params.contains(QStringLiteral("initialPeriodViewType")) && bool(month) != bool(year))
        period = month ? ReminderViewType::monthly : ReminderViewType::yearly;
    if (const std::optional<ReminderViewType> type = view(QStringLiteral("initialViewType"))) {
        m_viewType = *type;
        if (isPeriodView(*type))
            m_periodType = *type;
    }
    if (month)
        m_selectedMonth = *month;
    if (year)
        m_selectedYear = *year;
    // Runs after the view type, so where both name a period this one decides m_periodType. A name
    // that is no period view is ignored.
    if (period && isPeriodView(*period))
        m_periodType = *period;
    m_viewSelected = true;
    applyRequest();
}

// Moves only the date of the current period kind: stepping through years leaves the chosen month
// where it was. The view stays too, so a filter view remains selected.
void ReminderPage::stepPeriod(int step)
{
    if (m_periodType == ReminderViewType::monthly)
        m_selectedMonth = stepReminderPeriod(m_periodType, m_selectedMonth, step);
    else
        m_selectedYear = stepReminderPeriod(m_periodType, m_selectedYear, step);
    m_viewSelected = true;
    applyRequest();
}

void ReminderPage::openPeriodPicker()
{
    const bool monthly = m_periodType == ReminderViewType::monthly;
    // The callback needs the sheet to close it, yet it is created before the sheet's pointer
    // exists. The shared holder is filled right after construction, and its QPointer becomes null
    // if the sheet is destroyed first. The period kind is captured as a value, so the picked date
    // goes to the field the sheet was opened for.
    auto sheet = std::make_shared<QPointer<QWidget>>();
    auto *picker = new ReminderPeriodPickerSheet(m_periodType, monthly ? m_selectedMonth : m_selectedYear,
        m_context.theme(),
        {m_context.text(QStringLiteral("previousYear")), m_context.text(QStringLiteral("nextYear"))},
        window()->width(), [this, sheet, monthly](const core::DateTime &date) {
            if (*sheet)
                if (core::CraftedModal *modal = core::CraftedModal::of(*sheet))
                    modal->pop();
            (monthly ? m_selectedMonth : m_selectedYear) = date;
            m_viewSelected = true;
            applyRequest();
        });
    *sheet = picker;
    core::CraftedModalOptions options;
    options.title = m_context.text(monthly ? QStringLiteral("selectMonth") : QStringLiteral("selectYear"));
    options.wrapContentWithScroll = false;
    core::showCraftedModalBottomSheet(this, picker, options);
}

void ReminderPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_visible = true;
    // The first showing reads the first page; later changes reach the page through keepCurrent.
    if (m_pendingRefresh) {
        // Cleared before loading so that showing the page again, for instance after a tab change,
        // does not read the first page anew.
        m_pendingRefresh = false;
        std::ignore = m_reader->loadInitial();
    }
    scheduleDesktopReport();
}

void ReminderPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layout()->setContentsMargins(16, 12, 16, leasing::leasePhoneBarRoom(this, 12));
    // A phone-wide header keeps to its title and figures.
    m_intro->setVisible(width() >= 600);
    // On a phone the failure under the cards takes the row, its Retry under the reason.
    const bool phone = width() < 600;
    // The cast relies on both rows being created as QHBoxLayout in the constructor; stretch and
    // direction belong to QBoxLayout, not to the QLayout that layout() returns.
    auto *footer = static_cast<QBoxLayout *>(m_footer->layout());
    // At zero the outer stretches give up their share, so the failure row fills the phone's width;
    // from 600 pixels on they centre it again.
    footer->setStretch(0, phone ? 0 : 1);
    footer->setStretch(footer->count() - 1, phone ? 0 : 1);
    auto *failed = static_cast<QBoxLayout *>(m_moreFailed->layout());
    failed->setDirection(phone ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // The empty alignment undoes the phone's setting when the page widens again.
    failed->setAlignment(m_moreRetry, phone ? Qt::AlignTrailing : Qt::Alignment());
    // The unfolded summary leaves the list room for two cards.
    const int below = height() - m_summaryCard->geometry().top();
    // The lower bound of 120 wins on short pages: at a height of 400 the half-height term is 80,
    // so the body still gets 120. At 800 that term allows at most 280, and less if the space below
    // the card's top, minus 140 and one card, is smaller.
    m_summaryCard->setBodyMaximumHeight(
        std::max(120, std::min(height() / 2 - 120, below - 140 - ReminderCardDelegate::cardHeight)));
}

void ReminderPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The lease subscription passes this flag on with each state, so it has to follow every show
    // and hide.
    m_visible = false;
}

} // namespace lease
