/*
 * Shows the owners, expenses or issues of the properties in the session's scope, with search,
 * status and period filters, a summary strip and actions on the chosen rows. A changed filter goes
 * through reload, which raises m_generation, hands the list model a new page source and starts the
 * summary read beside it; render then brings the widgets in line with the members. Changed data is
 * read again over the shown rows instead. The page's own coroutines hold a copy of m_alive and
 * test it after waiting, before they touch a member. Clicks on chips and section bands are found
 * through the delegate's geometry.
 */
#include "features/properties/presentation/pages/records/property_records_page.h"

#include "config/router/page_context.h"
#include "config/theme/app_theme.h"
#include "core/clock.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/flow_layout.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/pages/records/property_record_breadcrumb_trail.h"
#include "features/properties/presentation/pages/records/property_record_editor_page.h"
#include "features/properties/presentation/pages/records/property_record_period.h"
#include "features/properties/presentation/pages/records/property_record_row_delegate.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "features/properties/presentation/widgets/details/details_label.h"
#include "features/properties/presentation/widgets/details/rental_terms_fields.h"
#include "features/properties/presentation/widgets/loading/property_skeletons.h"
#include "features/properties/presentation/widgets/shared/chip_wrap.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <numeric>

namespace properties {

namespace {

// The same name serves as translation key, as the first part of a route and as the end of the
// page's object name, so changing it changes all three.
QString kindKey(PropertyRecordKind kind)
{
    return QLatin1String(propertyRecordKindName(kind));
}

} // namespace

// The scope is taken from the stored services, since the parameter has been moved from by then.
// Scope and period anchor are fixed here; the scope is renewed when the session's signature
// changes, the anchor when the user moves or picks a period.
PropertyRecordsPage::PropertyRecordsPage(PropertyRecordKind kind, PropertyRecordServices services,
    const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_services(std::move(services)), m_context(context),
      m_scope(PropertyRecordScope::of(m_services.session)), m_anchor(core::Clock::system().now())
{
    setObjectName(QStringLiteral("propertyRecordsPage-") + kindKey(m_kind));
    auto *stack = new QStackedWidget(this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(stack);
    auto *main = new QWidget(stack);
    stack->addWidget(main);
    auto *layout = new QVBoxLayout(main);
    layout->setContentsMargins(12, 10, 12, 8);
    layout->setSpacing(8);
    const Theme &theme = m_context.theme();
    m_title = detailsLabel(QString(), theme.text.titleLarge.withWeight(700), theme.scheme.onSurface, main);
    layout->addWidget(m_title);
    m_summaryLabel = detailsLabel(QString(), theme.text.bodyMedium, theme.scheme.onSurfaceVariant, main);
    m_summaryLabel->setObjectName(QStringLiteral("recordsSummary"));
    // Stays hidden and outside the layout. It holds the summary as one line of text, which
    // renderSummary also gives to the strip as its accessible name.
    m_summaryLabel->hide();
    m_metricsHost = new QWidget(main);
    m_metricsHost->setObjectName(QStringLiteral("recordsMetrics"));
    auto *metrics = new QVBoxLayout(m_metricsHost);
    metrics->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_metricsHost);

    m_search = new QLineEdit(main);
    m_search->setObjectName(QStringLiteral("recordsSearch"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(38);
    layout->addWidget(m_search);

    auto *filters = new QHBoxLayout;
    filters->setSpacing(4);
    // The order counts: render finds these buttons by index, 0 for no filter, 1 for false and 2
    // for true. What true means depends on the kind: resolved for expenses and issues, primary
    // owner for owners.
    for (const char *value : {"all", "false", "true"}) {
        auto *button = detailsChoiceButton(QStringLiteral("recordsStatus-") + QLatin1String(value), main);
        m_statusButtons.append(button);
        filters->addWidget(button);
        const std::optional<bool> status = QLatin1String(value) == QLatin1String("all")
            ? std::nullopt
            : std::optional(QLatin1String(value) == QLatin1String("true"));
        connect(button, &QToolButton::clicked, this, [this, status] { setStatusFilter(status); });
    }
    filters->addStretch(1);
    m_results = detailsLabel(QString(), theme.text.bodySmall, theme.scheme.onSurfaceVariant, main);
    m_results->setObjectName(QStringLiteral("recordsResults"));
    m_results->setWordWrap(false);
    filters->addWidget(m_results);
    m_clearFilters = new QPushButton(main);
    m_clearFilters->setObjectName(QStringLiteral("recordsClearFilters"));
    m_clearFilters->setFlat(true);
    connect(m_clearFilters, &QPushButton::clicked, this, [this] { clearFilters(); });
    filters->addWidget(m_clearFilters);
    layout->addLayout(filters);

    m_periodRow = new QWidget(main);
    auto *period = new QHBoxLayout(m_periodRow);
    period->setContentsMargins(0, 0, 0, 0);
    period->setSpacing(4);
    auto *previous = new QToolButton(m_periodRow);
    previous->setObjectName(QStringLiteral("recordsPeriodPrevious"));
    previous->setArrowType(Qt::LeftArrow);
    connect(previous, &QToolButton::clicked, this, [this] { movePeriod(-1); });
    period->addWidget(previous);
    // The period's name opens the month or year picker.
    m_periodLabel = new QPushButton(m_periodRow);
    m_periodLabel->setObjectName(QStringLiteral("recordsPeriod"));
    m_periodLabel->setFlat(true);
    m_periodLabel->setCursor(Qt::PointingHandCursor);
    m_periodLabel->setFont(theme.text.titleSmall.withWeight(700).font());
    connect(m_periodLabel, &QPushButton::clicked, this, [this] { pickPeriod(); });
    period->addWidget(m_periodLabel);
    auto *next = new QToolButton(m_periodRow);
    next->setObjectName(QStringLiteral("recordsPeriodNext"));
    next->setArrowType(Qt::RightArrow);
    connect(next, &QToolButton::clicked, this, [this] { movePeriod(1); });
    period->addWidget(next);
    period->addSpacing(8);
    // Monthly has to stay first, since render addresses these two by index as well.
    for (const Period value : {Period::monthly, Period::yearly}) {
        auto *button = detailsChoiceButton(
            value == Period::monthly ? QStringLiteral("recordsMonthly") : QStringLiteral("recordsYearly"),
            m_periodRow);
        m_periodButtons.append(button);
        connect(button, &QToolButton::clicked, this, [this, value] { setPeriod(value); });
        period->addWidget(button);
    }
    period->addStretch(1);
    // Owners are not filtered by date, so their page has no period.
    m_periodRow->setVisible(logs());
    layout->addWidget(m_periodRow);

    m_model = new KeysetListModel<PropertyRecordListPage>(
        [this](const pms::PropertyRecordRow &row) {
            // Read aloud as shown: the property, the record and what its row says under the title.
            QStringList spoken {row.propertyLabel(), recordRowTitle(row)};
            const QString detail = recordRowDetail(row, rentalCurrency());
            if (!detail.isEmpty())
                spoken << detail;
            return spoken.join(QStringLiteral(", "));
        },
        this);
    m_list = new QListView(main);
    m_list->setObjectName(QStringLiteral("recordsList"));
    m_list->setModel(m_model);
    // Rows that start a property's group are taller by its heading.
    m_list->setUniformItemSizes(false);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The callback treats a row outside the model as open, so it is not folded and rowAt is not
    // asked for it. Expenses and issues are looked up by property and state together, so the
    // pending and resolved sections of one property fold apart.
    m_list->setItemDelegate(new PropertyRecordRowDelegate(
        *m_model, [this] { return rentalCurrency(); }, logs(),
        [this](int row) {
            return row < 0 || row >= int(m_model->rows().size())
                || isSectionOpen(
                    m_model->rowAt(row).property.propertyId.value_or(QString()), rowResolved(row));
        },
        m_kind, m_list));
    // Called at paint time, so it follows m_display without being set again. With a rate of 0.02 a
    // section of 1500 shows 30 and the display currency's code; without a rate it shows 1500 in
    // the rental currency.
    static_cast<PropertyRecordRowDelegate *>(m_list->itemDelegate())->setTotalText([this](double amount) {
        return m_display ? groupedAmountText(amount * m_display->rate) + QLatin1Char(' ') + m_display->code
                         : groupedAmountText(amount) + QLatin1Char(' ') + rentalCurrency();
    });
    // Finds the key widget with the focus and reports its place among the children as the chip's
    // index, so the ring is right while the children stand in chip order. The pair -1, -1 means no
    // chip has the focus.
    static_cast<PropertyRecordRowDelegate *>(m_list->itemDelegate())->setFocusedChip([this] {
        if (m_trailKeys)
            for (int i = 0; i < m_trailKeys->children().size(); ++i)
                if (auto *key = qobject_cast<QWidget *>(m_trailKeys->children()[i]); key && key->hasFocus())
                    return std::pair {m_trailRow, i};
        return std::pair {-1, -1};
    });
    m_trailKeys = new QWidget(m_list->viewport());
    m_trailKeys->setObjectName(QStringLiteral("record-group-trail"));
    m_trailKeys->hide();
    // The viewport gets the mouse events and the list itself the keys, so the filter sits on both.
    m_list->viewport()->installEventFilter(this);
    // The pointer over a path chip that opens turns to a hand.
    m_list->viewport()->setMouseTracking(true);
    m_list->installEventFilter(this);
    layout->addWidget(m_list, 1);
    // The first page's placeholder: the page's own rows of three placeholder properties, faded
    // under the shimmer.
    {
        std::vector<pms::PropertyRecordRow> placeholders;
        for (int i = 0; i < 3; ++i)
            for (pms::PropertyRecordRow &row : catalogue::PropertyRecordLoadingData::rows(m_kind, i))
                placeholders.push_back(std::move(row));
        auto *rows = new KeysetListModel<PropertyRecordListPage>(
            [](const pms::PropertyRecordRow &row) { return recordRowTitle(row); }, this);
        // One fixed page with no cursor and nothing more to come, so the placeholder list has no
        // next page to ask for.
        rows->setSource([placeholders](const std::optional<int> &) {
            return PropertyRecordListPage {placeholders, std::nullopt, false};
        });
        auto *list = new QListView(main);
        list->setObjectName(QStringLiteral("recordsSkeletonList"));
        list->setModel(rows);
        list->setUniformItemSizes(false);
        list->setFrameShape(QFrame::NoFrame);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Sections are open throughout here, so the placeholder shows each of its rows.
        list->setItemDelegate(new PropertyRecordRowDelegate(
            *rows, [] { return QStringLiteral("ETB"); }, logs(), [](int) { return true; }, m_kind, list));
        // Faded as a whole: the viewport lets the page show through instead of its own fill.
        list->viewport()->setAutoFillBackground(false);
        list->setAutoFillBackground(false);
        auto *fade = new QGraphicsOpacityEffect(list);
        fade->setOpacity(0.45);
        list->setGraphicsEffect(fade);
        m_skeleton = new core::AppSkeleton(list, true, false, main);
        m_skeleton->setObjectName(QStringLiteral("recordsSkeleton"));
        m_skeleton->setAccessibleName(SlangUtils::tr(QStringLiteral("loadingContent")));
        layout->addWidget(m_skeleton, 1);
    }
    // The selected record's menu, beside its card.
    core::CraftedMenuOptions menuOptions;
    menuOptions.triggerIcon = DetailsIcon::more;
    menuOptions.tooltip = SlangUtils::tr(QStringLiteral("details"));
    // A child of the viewport, so the rectangles the list gives for its rows can be used for
    // placing it without conversion.
    m_rowMenu = new core::CraftedMenu(std::move(menuOptions), m_list->viewport());
    m_rowMenu->setObjectName(QStringLiteral("record-actions"));
    m_rowMenu->hide();
    // Scrolling shifts the rows, so the button has to be put back on the dots of its own row.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRowMenu(); });
    // A failed read: its message and Retry, under the rows already read.
    auto *errorRow = new QWidget(main);
    errorRow->setObjectName(QStringLiteral("recordsErrorRow"));
    auto *errorLine = new QHBoxLayout(errorRow);
    errorLine->setContentsMargins(0, 0, 0, 0);
    m_error = detailsLabel(QString(), theme.text.bodyMedium, theme.scheme.error, errorRow);
    m_error->setObjectName(QStringLiteral("recordsError"));
    errorLine->addWidget(m_error, 1);
    m_retry = new QPushButton(errorRow);
    m_retry->setObjectName(QStringLiteral("recordsRetry"));
    connect(m_retry, &QPushButton::clicked, this, [this] {
        // The page that failed is read again: the next one when rows are shown, else the first.
        if (m_model->failure())
            m_model->retry();
        // A summary that failed is read again under the current generation, since the filter has
        // not changed. One still on its way is left to finish.
        if (!m_summary && !m_summaryLoading)
            loadSummary(m_generation);
    });
    errorLine->addWidget(m_retry);
    errorRow->hide();
    layout->addWidget(errorRow);
    m_empty = detailsLabel(QString(), theme.text.bodyMedium, theme.scheme.onSurfaceVariant, main);
    m_empty->setObjectName(QStringLiteral("recordsEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_empty);

    // The actions wrap onto a second row on a phone-wide window.
    auto *actionBox = new ChipWrap(main);
    core::FlowLayout *actions = actionBox->flow();
    // The object name is also what runAction is given to tell the actions apart, so renaming a
    // button here changes which action it asks for.
    const auto action = [&](QPushButton *&button, const QString &name) {
        button = new QPushButton(actionBox);
        button->setObjectName(name);
        actions->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, name] { runAction(name); });
    };
    m_add = new QPushButton(actionBox);
    m_add->setObjectName(QStringLiteral("recordsAdd"));
    actions->addWidget(m_add);
    connect(m_add, &QPushButton::clicked, this,
        [this] { m_context.push(QLatin1Char('/') + kindKey(m_kind) + QStringLiteral("/new")); });
    m_addHere = new QPushButton(actionBox);
    m_addHere->setObjectName(QStringLiteral("recordsAddHere"));
    actions->addWidget(m_addHere);
    connect(m_addHere, &QPushButton::clicked, this, [this] { addForCurrentProperty(); });
    action(m_edit, QStringLiteral("recordsEdit"));
    action(m_toggle, QStringLiteral("recordsToggle"));
    action(m_move, QStringLiteral("recordsMove"));
    action(m_delete, QStringLiteral("recordsDelete"));
    // Several rows chosen (Ctrl or Shift with a click or the arrows) are deleted in one run.
    m_deleteSelected = new QPushButton(actionBox);
    m_deleteSelected->setObjectName(QStringLiteral("recordsDeleteSelected"));
    actions->addWidget(m_deleteSelected);
    connect(m_deleteSelected, &QPushButton::clicked, this, [this] { askDeleteSelection(); });
    layout->addWidget(actionBox);

    // Typing waits for a pause of 300 ms before it reads. Emptying the field reads at once, and
    // the timer is stopped first so that a second read does not follow.
    m_searchDelay.setSingleShot(true);
    m_searchDelay.setInterval(300);
    connect(&m_searchDelay, &QTimer::timeout, this, [this] { reload(); });
    // textEdited is not emitted for changes made from code, so clearFilters can empty the field
    // and reload once.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (text.isEmpty()) {
            m_searchDelay.stop();
            reload();
        } else {
            m_searchDelay.start();
        }
    });
    // Gathers a burst of changes into one read. A change that arrives while the timer runs does
    // not restart it, so a steady stream of changes cannot keep putting the read off.
    m_refreshDelay.setSingleShot(true);
    m_refreshDelay.setInterval(250);
    connect(&m_refreshDelay, &QTimer::timeout, this, [this] { readAgainInPlace(); });
    // The records follow their properties and logs as written and as projected after this page's
    // read; the period is bounded in the calendar in force, the amounts are in the base currency and
    // the summary's in the display currency.
    m_context.keepCurrent(this,
        {.data = {core::DataType::property, core::DataType::log},
            .projection = true,
            .settings = {routing::PageSetting::calendar, routing::PageSetting::baseCurrency,
                routing::PageSetting::displayCurrency}},
        [this](const routing::PageChange &change) {
            // This branch does not return: after a currency change the records are read again as
            // well, further down.
            if (change.affects(routing::PageSetting::baseCurrency)
                || change.affects(routing::PageSetting::displayCurrency))
                std::ignore = readDisplayCurrency();
            // Another scope makes the folds, search and status of the old one meaningless, so they
            // go before the reload. The period stays. The scope is renewed first, because reload
            // copies it into the page source.
            if (change.workspace && m_services.session.scopeSignature() != m_scope.signature) {
                m_scope = PropertyRecordScope::of(m_services.session);
                m_sectionOpen.clear();
                m_search->clear();
                m_status.reset();
                m_refreshDelay.stop();
                reload();
                return;
            }
            // A new calendar moves the bounds of the period, so the rows need a new filter;
            // reading in place would keep the bounds captured by the last reload.
            if (change.shown || change.affects(routing::PageSetting::calendar)) {
                m_refreshDelay.stop();
                reload();
            } else if (!m_refreshDelay.isActive()) {
                m_refreshDelay.start();
            }
        });
    // The sections are applied to the new rows before the widgets are rendered from them.
    connect(m_model, &KeysetListModelBase::pageLoaded, this, [this] {
        applySections();
        render();
    });
    connect(m_model, &KeysetListModelBase::loadFailed, this, [this] { render(); });
    connect(m_model, &KeysetListModelBase::loadingChanged, this, [this] { render(); });
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The selection model exists since setModel was called, so these connections come after it,
    // and a later setModel would leave them on the old one. The current row decides what the
    // single-record actions work on, the selection what the bulk delete takes, so both are
    // watched.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { render(); });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { render(); });

    // F5 reads the records again, as a pull on the list would on a phone.
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, [this] {
        if (!m_busy)
            reload();
    });
    m_context.onAppearanceChanged(this, [this] { render(); });
    Q_UNUSED(stack);
    // Comes after the widgets, model and connections are in place, because filter reads the search
    // field and render touches nearly all of the others.
    reload();
    std::ignore = readDisplayCurrency();
}

// Reads the rate for showing amounts in the display currency. Owners have no amounts, and without
// the service the page stays with the rental currency.
QCoro::Task<> PropertyRecordsPage::readDisplayCurrency()
{
    if (!m_services.displayCurrency || !logs())
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    // A second currency change while the first read waits raises m_displayRead, so the older
    // answer is dropped even if it arrives last.
    const quint64 ticket = ++m_displayRead;
    // The old rate goes at once, so amounts are not shown under a currency that is no longer
    // chosen; until the answer comes they read in the rental currency.
    m_display.reset();
    renderSummary();
    std::optional<RecordDisplayCurrency> display;
    try {
        display = co_await m_services.displayCurrency();
    } catch (const std::exception &) {
        // The plain amounts stay.
    }
    if (!*alive || ticket != m_displayRead)
        co_return;
    m_display = display;
    renderSummary();
    // Section totals are painted by the delegate rather than held in widgets, so they need a
    // repaint to take the new rate.
    m_list->viewport()->update();
}

// Waiting coroutines share this flag and outlive the page; false tells them not to touch its
// members.
PropertyRecordsPage::~PropertyRecordsPage()
{
    *m_alive = false;
}

// With periodEnd this bounds the period as the filter uses it: from the start on, and before the
// end.
core::DateTime PropertyRecordsPage::periodStart() const
{
    return PropertyRecordPeriod {m_period == Period::monthly, m_anchor}.start();
}

core::DateTime PropertyRecordsPage::periodEnd() const
{
    return PropertyRecordPeriod {m_period == Period::monthly, m_anchor}.end();
}

void PropertyRecordsPage::setStatusFilter(std::optional<bool> status)
{
    // reload reads the search text as it stands, so a search still waiting for its pause is
    // covered and its timer would only repeat the read.
    m_searchDelay.stop();
    m_status = status;
    reload();
}

void PropertyRecordsPage::setPeriod(Period period)
{
    // The anchor stays, so the new span is taken around the same moment as the old one.
    m_period = period;
    reload();
}

void PropertyRecordsPage::movePeriod(int steps)
{
    m_anchor = PropertyRecordPeriod {m_period == Period::monthly, m_anchor}.moved(steps);
    reload();
}

// The one status member goes to a different field by kind: resolved for expenses and issues,
// primaryOwner for owners. Unset, it leaves the field empty and both states match.
pms::PropertyRecordFilter PropertyRecordsPage::filter() const
{
    pms::PropertyRecordFilter filter;
    filter.search = m_search->text().trimmed();
    if (logs()) {
        filter.createdFrom = periodStart();
        filter.createdBefore = periodEnd();
        filter.resolved = m_status;
    } else {
        filter.primaryOwner = m_status;
    }
    return filter;
}

// Starts over from the first page with the current filter and scope. An in-place read that was
// waiting is cancelled, since this one covers it.
void PropertyRecordsPage::reload()
{
    m_refreshDelay.stop();
    const quint64 generation = ++m_generation;
    m_summary.reset();
    // Without a valid scope loadSummary returns before it waits and would not clear the flag,
    // which would leave the shimmer on for good.
    m_summaryLoading = m_scope.isValid();
    const PropertyRecordScope scope = m_scope;
    const pms::PropertyRecordFilter base = filter();
    PropertyRecordsQuery *records = &m_services.records;
    core::UserSession *session = &m_services.session;
    const PropertyRecordKind kind = m_kind;
    // Scope, filter and kind are copied in, so later pages of this list keep the filter it began
    // with, even while the search field is being edited. The query and session are held by pointer
    // and the page not at all, so those two must outlive the read. A coroutine lambda reads its
    // captures from the lambda object after each wait, so that object must stay alive until the
    // read ends.
    m_model->setAsyncSource([scope, base, records, session, kind](
                                std::optional<int> after) -> QCoro::Task<PropertyRecordListPage> {
        if (!scope.isValid())
            throw PropertyRecordStateError(QStringLiteral("Sign in to view your properties."));
        pms::PropertyRecordFilter filter = base;
        // The cursor is a plain row offset, absent for the first page. After 30 rows from offset 0
        // the next page starts at 30.
        filter.offset = after.value_or(0);
        const pms::PropertyRecordPage page = co_await records->getPropertyRecords(
            scope.isLandlord, kind, scope.ownerId, scope.userId, filter);
        // Tested after the wait: the user or workspace may have changed meanwhile, and rows read
        // for the old scope must not appear under the new one.
        if (scope.signature != session->scopeSignature())
            throw PropertyRecordStateError(PropertyRecordActions::scopeChangedMessage());
        // Each row with its property's path from the top of the hierarchy.
        QStringList ids;
        // Each property is asked for once: five rows of two properties give two ids. Rows without
        // an id are left out here and keep no path below.
        for (const auto &row : page.rows) {
            const QString id = row.property.propertyId.value_or(QString());
            if (!id.isEmpty() && !ids.contains(id))
                ids << id;
        }
        QHash<QString, std::vector<pms::PropertyRecordBreadcrumb>> paths;
        if (!ids.isEmpty())
            paths = co_await records->getRecordPropertyHierarchies(
                scope.isLandlord, scope.ownerId, ids, scope.userId);
        PropertyRecordListPage result;
        for (const auto &row : page.rows) {
            const auto path = paths.constFind(row.property.propertyId.value_or(QString()));
            result.items.push_back(path == paths.cend() ? row : row.withHierarchy(*path));
        }
        // Within each property's rows, the pending ones before the resolved ones.
        for (auto first = result.items.begin(); first != result.items.end();) {
            // Takes one run of neighbouring rows with the same property at a time, so it relies on
            // the rows coming ordered by property. Rows pending a, resolved b, pending c become a,
            // c, b; the stable partition keeps a before c. The delegate compares neighbours, and
            // without this step would start a new band at each change of state.
            const std::optional<QString> id = first->property.propertyId;
            const auto last = std::find_if(first, result.items.end(),
                [&](const pms::PropertyRecordRow &row) { return row.property.propertyId != id; });
            std::stable_partition(
                first, last, [](const pms::PropertyRecordRow &row) { return !resolvedRecordRow(row); });
            first = last;
        }
        result.hasMore = page.hasMore;
        result.nextCursor = filter.offset + int(page.rows.size());
        co_return result;
    });
    // Asks for the first page of the new source; the pages after it come through the same source.
    m_model->fetchMore({});
    // Carries the generation taken above, so a summary still under way for an earlier filter is
    // dropped when it arrives.
    loadSummary(generation);
    render();
}

void PropertyRecordsPage::readAgainInPlace()
{
    // Over the rows shown, so that the chosen record and the place in the list stay.
    if (!m_model->refreshInPlace()) {
        reload();
        return;
    }
    // Raised so that an older summary read is overtaken. m_summary is not reset as in reload, so
    // the old figures stay until the new ones arrive.
    loadSummary(++m_generation);
}

QCoro::Task<> PropertyRecordsPage::loadSummary(quint64 generation)
{
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = m_scope;
    if (!scope.isValid())
        co_return;
    // Search and period are kept but the status is taken out, because the strip shows the counts
    // of both states side by side and matchingCount picks the one it needs from them.
    pms::PropertyRecordFilter filter = this->filter();
    filter.resolved.reset();
    filter.primaryOwner.reset();
    m_summaryLoading = true;
    PropertyRecordsQuery &records = m_services.records;
    const PropertyRecordKind kind = m_kind;
    std::optional<pms::PropertyRecordSummary> summary;
    try {
        summary = co_await records.getPropertyRecordSummary(
            scope.isLandlord, kind, scope.ownerId, scope.userId, filter);
    } catch (...) {
    }
    // The loading flag is left alone for a stale answer, since it belongs to the newer read.
    if (!*alive || generation != m_generation)
        co_return;
    // A failed read only takes the strip away; the rows say what went wrong with theirs.
    m_summaryLoading = false;
    // A summary read for a scope that has since changed is not kept.
    if (summary && scope.signature == m_services.session.scopeSignature())
        m_summary = summary;
    render();
}

bool PropertyRecordsPage::filtersActive() const
{
    // The period is not counted as a filter, since one is set at any time and clearFilters leaves
    // it alone.
    return !m_search->text().trimmed().isEmpty() || m_status.has_value();
}

void PropertyRecordsPage::clearFilters()
{
    m_searchDelay.stop();
    m_search->clear();
    m_status.reset();
    reload();
}

// How many records match in full, loaded or not. With a total of 9, 6 unresolved and 3 resolved,
// no status gives 9, false 6 and true 3. For owners there is no separate count of the others, so 9
// in total with 4 primary gives 5 for false. Until the summary is there, the number of loaded rows
// has to do.
int PropertyRecordsPage::matchingCount() const
{
    if (!m_summary)
        return int(m_model->rows().size());
    const pms::PropertyRecordSummary &s = *m_summary;
    if (!m_status)
        return int(s.total);
    if (!logs())
        return int(*m_status ? s.primaryOwners : s.total - s.primaryOwners);
    return int(*m_status ? s.resolved : s.unresolved);
}

// Does nothing for owners or where no picker was supplied. A picker closed without a choice gives
// no value and leaves the period as it is.
QCoro::Task<> PropertyRecordsPage::pickPeriod()
{
    if (!logs() || !m_services.pickPeriod)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    auto picking = m_services.pickPeriod(this, m_period == Period::monthly, periodStart());
    const std::optional<core::DateTime> chosen = co_await std::move(picking);
    // The page may have gone while the picker was open, so the flag is tested before the anchor is
    // set.
    if (!*alive || !chosen)
        co_return;
    m_anchor = *chosen;
    reload();
}

void PropertyRecordsPage::addForCurrentProperty()
{
    const std::optional<pms::PropertyRecordRow> row = currentRow();
    const QString id = row ? row->property.propertyId.value_or(QString()) : QString();
    if (m_busy || id.isEmpty())
        return;
    // The id is percent-encoded so that a character with a meaning in a query cannot cut it short:
    // a&b travels as a%26b.
    m_context.push(QLatin1Char('/') + kindKey(m_kind) + QStringLiteral("/new?propertyId=")
        + QString::fromUtf8(QUrl::toPercentEncoding(id)));
}

// Builds the strip anew from the summary, the display rate and the theme. Amounts stand in the
// pending and resolved items for expenses alone.
void PropertyRecordsPage::renderSummary()
{
    const Theme &theme = m_context.theme();
    const QString currency = rentalCurrency();
    // The placeholder figures while the summary is read, under the shimmer.
    const pms::PropertyRecordSummary s = m_summary.value_or(pms::PropertyRecordSummary {.total = 9,
        .unresolved = 6,
        .resolved = 3,
        .properties = 3,
        .unresolvedAmount = 1500,
        .resolvedAmount = 750});
    const bool expenses = m_kind == PropertyRecordKind::expenses;
    const auto amount = [&](double value) {
        return m_display ? m_display->code + QLatin1Char(' ') + groupedAmountText(value * m_display->rate)
                         : currency + QLatin1Char(' ') + groupedAmountText(value);
    };
    // Each entry gives an icon, a count, a label, an optional caption and a colour. The same list
    // feeds the spoken line below, so the two cannot drift apart.
    QList<LeaseMetricData> items;
    items.append({m_kind == PropertyRecordKind::owners ? DetailsIcon::people
            : expenses                                 ? DetailsIcon::payments
                                                       : DetailsIcon::buildCircle,
        int(s.total), SlangUtils::tr(kindKey(m_kind)), {}, false, theme.scheme.primary});
    if (logs()) {
        items.append({DetailsIcon::schedule, int(s.unresolved), SlangUtils::tr(QStringLiteral("unresolved")),
            expenses ? amount(s.unresolvedAmount) : QString(), false, theme.scheme.tertiary});
        items.append({DetailsIcon::check, int(s.resolved), SlangUtils::tr(QStringLiteral("resolved")),
            expenses ? amount(s.resolvedAmount) : QString(), false, theme.scheme.primary});
    }
    items.append({DetailsIcon::homeWork, int(s.properties), SlangUtils::tr(QStringLiteral("properties")), {},
        false, theme.scheme.secondary});
    QStringList spoken;
    for (const LeaseMetricData &item : items)
        spoken << QString::number(item.count) + QLatin1Char(' ') + item.label
                + (item.caption.isEmpty() ? QString() : QStringLiteral(" (") + item.caption + u')');
    m_summaryLabel->setText(spoken.join(QStringLiteral(" · ")));
    // Deleted at once, not later, so the old strip has left the layout before the new one goes in.
    // On the first call there is none, and deleting null does nothing.
    delete m_metrics.data();
    // With neither a summary nor a read under way, as after a failed read, the host is hidden and
    // takes no room.
    m_metricsHost->setVisible(m_summary || m_summaryLoading);
    if (!m_summary && !m_summaryLoading)
        return;
    auto *strip = new LeaseMetrics(items, m_metricsHost);
    strip->setAccessibleName(
        m_summary ? m_summaryLabel->text() : SlangUtils::tr(QStringLiteral("loadingContent")));
    // m_metrics points at the outermost widget, the strip itself or the shimmer around it, because
    // that is the one put in the layout here and deleted on the next call.
    if (m_summary) {
        m_metrics = strip;
    } else {
        auto *shimmer = new core::AppSkeleton(strip, true, true, m_metricsHost);
        m_metrics = shimmer;
    }
    m_metricsHost->layout()->addWidget(m_metrics);
}

// Empty for a row inside a section. The cast rests on the constructor having given the list this
// type of delegate.
QString PropertyRecordsPage::sectionHeading(int row) const
{
    const auto *delegate = static_cast<const PropertyRecordRowDelegate *>(m_list->itemDelegate());
    return delegate->startsSection(row) ? delegate->sectionTitle(delegate->sectionAt(row)) : QString();
}

bool PropertyRecordsPage::rowResolved(int row) const
{
    return row >= 0 && row < int(m_model->rows().size()) && resolvedRecordRow(m_model->rowAt(row));
}

// Looks at loaded rows alone, so pending records on pages not read yet do not count.
bool PropertyRecordsPage::propertyHasPending(const QString &propertyId) const
{
    return std::ranges::any_of(m_model->rows(), [&](const pms::PropertyRecordRow &row) {
        return row.property.propertyId == propertyId && row.log && !row.log->resolvedAt;
    });
}

// Puts a real button over the painted dots of the current row; the other rows have just the
// painting. It has to be called again whenever the rows move.
void PropertyRecordsPage::placeRowMenu()
{
    placeTrailKeys();
    if (!m_rowMenu)
        return;
    const std::optional<pms::PropertyRecordRow> row = currentRow();
    const QModelIndex index = m_list->currentIndex();
    auto *delegate = static_cast<PropertyRecordRowDelegate *>(m_list->itemDelegate());
    const QRect dots = row ? delegate->dots(m_list->visualRect(index), index.row()) : QRect();
    // dots is empty for a row in a folded section, and an empty rectangle stands for no current
    // row too, so one test covers both.
    if (dots.isEmpty() || !m_list->isVisible()) {
        m_rowMenu->hide();
        return;
    }
    m_rowMenu->adjustSize();
    m_rowMenu->move(dots.center() - QPoint(m_rowMenu->width() / 2, m_rowMenu->height() / 2));
    m_rowMenu->show();
    m_rowMenu->raise();
}

bool PropertyRecordsPage::eventFilter(QObject *watched, QEvent *event)
{
    // The focus ring is painted by the delegate, so the viewport must be repainted when the focus
    // enters or leaves one of the path's keys.
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) && m_trailKeys
        && watched->parent() == m_trailKeys)
        m_list->viewport()->update();
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        auto *delegate = static_cast<PropertyRecordRowDelegate *>(m_list->itemDelegate());
        // Chips go first and sit in the group heading, above the section band. Returning true ends
        // the event here, so the list does not handle the same release too.
        if (index.isValid() && mouse->button() == Qt::LeftButton)
            for (const RecordTrailChip &chip : delegate->trailChips(m_list->visualRect(index), index.row()))
                if (chip.rect.contains(mouse->position().toPoint())) {
                    openTrailStep(chip, index.row());
                    return true;
                }
        if (index.isValid() && mouse->button() == Qt::LeftButton
            && delegate->sectionBand(m_list->visualRect(index), index.row())
                   .contains(mouse->position().toPoint())) {
            toggleSectionOf(index.row());
            return true;
        }
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseMove)
        showTrailCursor(static_cast<QMouseEvent *>(event)->position().toPoint());
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const int row = m_list->currentIndex().row();
        // Left acts on an open section and Right on a folded one; in the other two cases the key
        // goes on to the list.
        const bool open = row >= 0 && row < int(m_model->rows().size())
            && isSectionOpen(m_model->rowAt(row).property.propertyId.value_or(QString()), rowResolved(row));
        // Left folds the current record's section, Right unfolds it; the menu key opens its menu.
        if (logs() && ((key->key() == Qt::Key_Left && open) || (key->key() == Qt::Key_Right && !open))) {
            toggleSectionOf(row);
            return true;
        }
        // Shift with F10 stands in for keyboards without a menu key. The visible button shows that
        // the current record has its dots on display; without it there is nothing to open.
        if ((key->key() == Qt::Key_Menu
                || (key->key() == Qt::Key_F10 && key->modifiers() & Qt::ShiftModifier))
            && m_rowMenu->isVisible()) {
            m_rowMenu->openPopup();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PropertyRecordsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Row rectangles follow the width, so the button on the dots has to move along.
    placeRowMenu();
    // Phone layouts keep the last row of actions clear of the shell's bottom bar.
    if (auto *main = findChild<QStackedWidget *>()->widget(0))
        main->layout()->setContentsMargins(12, 10, 12, width() < 600 ? 80 : 8);
}

// Brings texts, colours, checks and visibility in line with the members. It runs after loads,
// failures and selection changes and when the appearance changes, which is why texts and colours
// are set here and not just once in the constructor.
void PropertyRecordsPage::render()
{
    const Theme &theme = m_context.theme();
    const auto paint = [](QLabel *label, QRgb color) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, core::qc(color));
        label->setPalette(pal);
    };
    paint(m_title, theme.scheme.onSurface);
    paint(m_results, theme.scheme.onSurfaceVariant);
    paint(m_summaryLabel, theme.scheme.onSurfaceVariant);
    paint(m_empty, theme.scheme.onSurfaceVariant);
    paint(m_error, theme.scheme.error);
    m_title->setText(SlangUtils::tr(kindKey(m_kind)));
    m_search->setPlaceholderText(SlangUtils::tr(QStringLiteral("recordsSearchHint")));
    m_search->setAccessibleName(SlangUtils::tr(QStringLiteral("recordsSearchHint")));
    // In the order the buttons were made: no filter, false, true. The two lists differ because
    // false means unresolved for a log and not primary for an owner.
    const QStringList statusKeys = logs()
        ? QStringList {QStringLiteral("all"), QStringLiteral("unresolved"), QStringLiteral("resolved")}
        : QStringList {
            QStringLiteral("all"), QStringLiteral("recordOtherOwners"), QStringLiteral("recordPrimaryOwner")};
    for (int i = 0; i < m_statusButtons.size(); ++i) {
        m_statusButtons[i]->setText(SlangUtils::tr(statusKeys[i]));
        m_statusButtons[i]->setAccessibleName(SlangUtils::tr(statusKeys[i]));
        // Button 0 is checked without a status. With a status of false, button 1 matches since i
        // == 2 is false for it, and button 2 does not; with true it is the other way round.
        m_statusButtons[i]->setChecked(
            i == 0 ? !m_status.has_value() : m_status.has_value() && *m_status == (i == 2));
    }
    m_periodButtons[0]->setText(SlangUtils::tr(QStringLiteral("monthly")));
    m_periodButtons[0]->setAccessibleName(SlangUtils::tr(QStringLiteral("monthly")));
    m_periodButtons[0]->setChecked(m_period == Period::monthly);
    m_periodButtons[1]->setText(SlangUtils::tr(QStringLiteral("yearly")));
    m_periodButtons[1]->setAccessibleName(SlangUtils::tr(QStringLiteral("yearly")));
    m_periodButtons[1]->setChecked(m_period == Period::yearly);
    const PropertyRecordPeriod shown {m_period == Period::monthly, m_anchor};
    m_periodLabel->setText(shown.label());
    m_periodLabel->setAccessibleName(shown.pickerName());
    // Where no picker was supplied the button stays as a plain label for the period.
    m_periodLabel->setEnabled(bool(m_services.pickPeriod));
    m_periodRow->findChild<QToolButton *>(QStringLiteral("recordsPeriodPrevious"))
        ->setAccessibleName(SlangUtils::tr(QStringLiteral("previous")));
    m_periodRow->findChild<QToolButton *>(QStringLiteral("recordsPeriodNext"))
        ->setAccessibleName(SlangUtils::tr(QStringLiteral("next")));
    m_list->setAccessibleName(SlangUtils::tr(kindKey(m_kind)));

    const bool failed = m_model->failure().has_value();
    // The label's parent is the row that also holds Retry, so both appear and go together.
    m_error->parentWidget()->setVisible(failed);
    if (failed)
        m_error->setText(RefusalTexts::shown(*m_model->failure()));
    m_retry->setText(SlangUtils::tr(QStringLiteral("retry")));
    m_retry->setAccessibleName(m_retry->text());
    m_retry->setEnabled(!m_model->isLoading());
    const int loaded = int(m_model->rows().size());
    // With a summary the text can say, for example, 30 of 75; without one the full number is
    // unknown and just the loaded count is given.
    m_results->setText(m_summary ? SlangUtils::tr(QStringLiteral("resultsCount"), {},
                           {{QStringLiteral("visible"), QString::number(loaded)},
                               {QStringLiteral("total"), QString::number(matchingCount())}})
                                 : SlangUtils::tr(QStringLiteral("loadedResultsCount"), {},
                                     {{QStringLiteral("count"), QString::number(loaded)}}));
    m_clearFilters->setText(SlangUtils::tr(QStringLiteral("clearFilters")));
    m_clearFilters->setAccessibleName(m_clearFilters->text());
    m_clearFilters->setVisible(filtersActive());
    // Exactly one of the empty text, the skeleton and the list is visible. The first two need a
    // model without rows that has not failed, and loading decides between them. While rows are
    // there, a further read leaves the list in place.
    const bool empty = m_model->rowCount() == 0 && !m_model->isLoading() && !failed;
    const bool firstLoad = m_model->rowCount() == 0 && m_model->isLoading() && !failed;
    m_empty->setVisible(empty);
    // Expenses and issues are always read for one period, which may hold none of them.
    m_empty->setText(SlangUtils::tr(filtersActive() ? QStringLiteral("recordNoMatches")
            : logs()                                ? QStringLiteral("recordsNone")
                                                    : QStringLiteral("recordEmpty")));
    m_list->setVisible(!empty && !firstLoad);
    m_skeleton->setVisible(firstLoad);

    const std::optional<pms::PropertyRecordRow> row = currentRow();
    // Decides the wording of the toggle: a resolved record offers to undo, any other to mark it
    // paid or resolved.
    const bool resolved = row && row->log && row->log->resolvedAt;
    m_add->setText(SlangUtils::tr(m_kind == PropertyRecordKind::owners ? QStringLiteral("addOwner")
            : m_kind == PropertyRecordKind::expenses                   ? QStringLiteral("addExpense")
                                                                       : QStringLiteral("addIssue")));
    m_add->setAccessibleName(m_add->text());
    m_add->setEnabled(m_scope.isValid() && !m_busy);
    // A new record for the property of the selected record's group.
    m_addHere->setText(SlangUtils::tr(QStringLiteral("addForProperty"), {},
        {{QStringLiteral("property"), row ? row->property.propertyName : QString()}}));
    m_addHere->setAccessibleName(m_addHere->text());
    // Hidden without a current record, because its text names that record's property.
    m_addHere->setVisible(row.has_value());
    m_addHere->setEnabled(row && m_scope.isValid() && !m_busy);
    m_edit->setText(SlangUtils::tr(QStringLiteral("edit")));
    m_toggle->setText(SlangUtils::tr(resolved        ? QStringLiteral("undo")
            : m_kind == PropertyRecordKind::expenses ? QStringLiteral("paidFor")
                                                     : QStringLiteral("resolved")));
    m_move->setText(
        SlangUtils::tr(m_kind == PropertyRecordKind::expenses ? QStringLiteral("moveToIssues")
                                                              : QStringLiteral("moveToExpenses")));
    m_delete->setText(SlangUtils::tr(QStringLiteral("delete")));
    const int selected = int(selectedRows().size());
    m_deleteSelected->setText(SlangUtils::tr(QStringLiteral("deleteSelected")) + QStringLiteral(" (")
        + QString::number(selected) + u')');
    m_deleteSelected->setAccessibleName(SlangUtils::tr(QStringLiteral("deleteSelected")));
    // Appears from two chosen rows on; a single one is covered by the plain delete button.
    m_deleteSelected->setVisible(selected >= 2);
    m_deleteSelected->setEnabled(!m_busy);
    // These work on the current record, so they need one. They are also off while an action is
    // running, so that a second cannot start on top of it.
    for (QPushButton *button : {m_edit, m_toggle, m_move, m_delete}) {
        button->setAccessibleName(button->text());
        button->setEnabled(row.has_value() && !m_busy);
    }
    // Owners have neither a resolved state nor another kind to move to, so both buttons are hidden
    // for them.
    m_toggle->setVisible(logs());
    m_move->setVisible(logs());
    renderSummary();
    renderRowMenu(row);
}

} // namespace properties
