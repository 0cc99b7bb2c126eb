/*
 * Shows one property's expenses or issues for a chosen month or year as cards, with search, a
 * status filter, paging, an inline editor and deletion of a selection. A changed filter goes
 * through restart(), which empties the list, ties the selection to the new filter and asks for a
 * reload; read() fetches a page and draws it, then readSummary() adds the counts and sums of the
 * whole period. Answers that arrive late are held against m_alive, m_generation and the session's
 * scope signature before they touch the widgets. Card actions take turns through m_busy, and
 * deleting a selection has its own flag, m_deletingSelection.
 */
#include "features/properties/presentation/widgets/details/property_log_tab.h"

#include "config/router/page_context.h"
#include "config/theme/app_theme.h"
#include "core/clock.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/bulk_selection_item.h"
#include "core/kit/flow_layout.h"
#include "core/kit/kit_theme.h"
#include "core/session/user_session.h"
#include "features/ads/presentation/widgets/promotion_slot.h"
#include "features/properties/domain/queries/property_records_query.h"
#include "features/properties/presentation/pages/records/property_record_bulk_delete.h"
#include "features/properties/presentation/pages/records/property_record_editor_page.h"
#include "features/properties/presentation/pages/records/property_record_period.h"
#include "features/properties/presentation/widgets/cards/property_action_button.h"
#include "features/properties/presentation/widgets/details/details_icons.h"
#include "features/properties/presentation/widgets/details/details_label.h"
#include "features/properties/presentation/widgets/details/record_filter_row.h"
#include "features/properties/presentation/widgets/details/rental_terms_fields.h"
#include "features/properties/presentation/widgets/shared/chip_wrap.h"
#include "i18n/refusal_texts.h"
#include "i18n/translations.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace properties {

namespace {

// The label doubles as the accessible name, so a button created with an empty label needs both set
// later; renderSelection() does that for the selection buttons.
QPushButton *cardAction(const QString &label, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(label, parent);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Rows asked for per read. The next page starts at the number of rows already held, so after a
// first full page the offset is 50.
constexpr int pageSize = 50;

} // namespace

// The order matters here: the toolbar creates m_search and m_filters, which selectionKey(),
// renderToolbar() and read() use, so binding the selection and the first reload come after it. The
// anchor starts at the present moment, which decides the period shown first.
PropertyLogTab::PropertyLogTab(PropertyRecordServices services, QString propertyId, core::LogType type,
    const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_propertyId(std::move(propertyId)), m_type(type),
      m_context(context), m_anchor(core::Clock::system().now())
{
    setObjectName(QStringLiteral("property-log-tab-") + core::enumName(m_type));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The list is one page of this stack; the record editor opens in the same stack and gives way
    // to the list again when it closes.
    m_stack = new QStackedWidget(this);
    m_list = new QWidget(m_stack);
    auto *listLayout = new QVBoxLayout(m_list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addWidget(buildTitleRow());
    listLayout->addWidget(buildToolbar());
    m_scroll = new QScrollArea(m_list);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    listLayout->addWidget(m_scroll, 1);
    m_stack->addWidget(m_list);
    outer->addWidget(m_stack);
    // Each keystroke starts the timer anew, so three letters typed 100 ms apart cause one restart,
    // 250 ms after the last of them.
    m_searchDelay.setSingleShot(true);
    m_searchDelay.setInterval(250);
    connect(&m_searchDelay, &QTimer::timeout, this, [this] { restart(); });
    // The property's records of this kind; a hidden tab reads them when shown again. The period is
    // bounded in the calendar in force.
    m_context.keepCurrent(this,
        {.data = {core::DataType::log, core::DataType::property},
            .settings = {routing::PageSetting::calendar}},
        [this](const routing::PageChange &change) {
            // The calendar decides where a month or year begins and how it is labelled, so the
            // period label is drawn again before the records are read.
            if (change.affects(routing::PageSetting::calendar))
                renderToolbar();
            // A running deletion of the selection reads once it ends.
            if (!m_busy && !m_deletingSelection)
                reload();
        });
    connect(&m_selection, &core::BulkSelectionController::changed, this, [this] { renderSelection(); });
    // Needs the search field, so it can't move above buildToolbar(). restart() binds again
    // whenever a filter changes.
    m_selection.bindScope(selectionKey());
    // F5 reads the records again, as a pull on the list would on a phone.
    auto *refresh = new QShortcut(QKeySequence::Refresh, this);
    // The shortcut answers only while the focus is in this tab or one of its children, so another
    // tab in the same window can have its own F5.
    refresh->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refresh, &QShortcut::activated, this, [this] {
        if (!m_busy && !m_editor)
            reload();
    });
    // A new theme or language draws the tab again.
    m_context.onAppearanceChanged(this, [this] {
        // Both calls are needed: the toolbar holds texts and fonts that are set only there, while
        // the cards take their colours when render() builds them.
        renderToolbar();
        render();
    });
    reload();
}

// Creates the title, the add button and the selection buttons, mostly without text.
// renderToolbar() and renderSelection() fill them in, so a change of language needs no new
// widgets.
QWidget *PropertyLogTab::buildTitleRow()
{
    const QString type = core::enumName(m_type);
    auto *bar = new QWidget(m_list);
    bar->setObjectName(QStringLiteral("property-log-title-") + type);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(12, 10, 12, 0);
    column->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    m_title = new QLabel(bar);
    m_title->setWordWrap(true);
    row->addWidget(m_title, 1);
    // Selecting the loaded records and deleting them in one run.
    m_select = cardAction(QString(), QStringLiteral("logSelect-") + type, bar);
    connect(m_select, &QPushButton::clicked, this, [this] {
        // One button both starts and cancels selecting; renderSelection() changes its text to
        // match the mode.
        if (m_selection.selectionMode())
            m_selection.cancel();
        else
            m_selection.start();
    });
    row->addWidget(m_select);
    const QString addLabel = SlangUtils::tr(
        m_type == core::LogType::expense ? QStringLiteral("addExpense") : QStringLiteral("addIssue"));
    m_add = new PropertyActionButton({.label = addLabel, .icon = DetailsIcon::add, .expand = false}, bar);
    m_add->setObjectName(QStringLiteral("logAdd-") + type);
    m_add->setAccessibleName(addLabel);
    // No entry means a new record; the edit button on a card passes its log instead.
    connect(m_add, &QAbstractButton::clicked, this, [this] { openEditor(std::nullopt); });
    row->addWidget(m_add);
    column->addLayout(row);
    // While selecting: all of the loaded ones, and the deletion; on a row of their own that wraps.
    auto *selectionRow = new ChipWrap(bar);
    m_selectionRow = selectionRow;
    m_selectAll = cardAction(QString(), QStringLiteral("logSelectAll-") + type, selectionRow);
    connect(m_selectAll, &QPushButton::clicked, this, [this] {
        // Only rows that carry a log count, the same ones that render() turns into cards. Records
        // on pages not loaded yet are left out.
        QStringList ids;
        for (const auto &loaded : m_rows)
            if (loaded.log)
                ids << loaded.log->id;
        m_selection.toggleAll(ids);
    });
    selectionRow->addWidget(m_selectAll);
    m_deleteSelected = cardAction(QString(), QStringLiteral("logDeleteSelected-") + type, selectionRow);
    connect(m_deleteSelected, &QPushButton::clicked, this, [this] { askDeleteSelection(); });
    selectionRow->addWidget(m_deleteSelected);
    column->addWidget(m_selectionRow);
    return bar;
}

// Describes what the list currently shows as one string, so a selection can be tied to it. The
// status part is empty for all, 0 for pending and 1 for resolved; the period part joins the view's
// name with its start in microseconds. A new filter that narrows the list belongs in here too.
QString PropertyLogTab::selectionKey() const
{
    return QStringList {m_services.session.scopeSignature(), m_propertyId,
        QLatin1String(propertyRecordKindName(kind())), m_search ? m_search->text() : QString(),
        m_status ? QString::number(int(*m_status)) : QString(),
        m_period == Period::monthly ? QStringLiteral("monthly") : QStringLiteral("yearly"),
        QString::number(periodStart().microsecondsSinceEpoch())}
        .join(QLatin1Char('|'));
}

// Brings the selection buttons in line with the controller, the loaded rows and the running work.
// It is called on each change of the selection and at the end of renderToolbar().
void PropertyLogTab::renderSelection()
{
    const bool selecting = m_selection.selectionMode();
    // Cards are laid out differently while selecting, so a change of mode rebuilds them.
    // m_cardsSelecting remembers the mode they were last drawn for, so ticking one more card
    // updates only the buttons.
    if (selecting != m_cardsSelecting) {
        m_cardsSelecting = selecting;
        render();
    }
    const int selected = int(m_selection.selectedIds().size());
    m_select->setText(
        SlangUtils::tr(selecting ? QStringLiteral("cancelSelection") : QStringLiteral("selectRecords")));
    m_select->setAccessibleName(m_select->text());
    // Starting needs at least one loaded row, but cancelling stays possible when the list has
    // become empty.
    m_select->setEnabled(!m_deletingSelection && (selecting || !m_rows.empty()));
    int loaded = 0;
    for (const auto &row : m_rows)
        loaded += row.log ? 1 : 0;
    m_selectAll->setText(SlangUtils::tr(
        QStringLiteral("selectAllLoaded"), {}, {{QStringLiteral("count"), QString::number(loaded)}}));
    m_selectAll->setAccessibleName(m_selectAll->text());
    m_selectionRow->setVisible(selecting);
    m_selectAll->setEnabled(!m_deletingSelection);
    m_deleteSelected->setText(SlangUtils::tr(QStringLiteral("deleteSelected")) + QStringLiteral(" (")
        + QString::number(selected) + QLatin1Char(')'));
    m_deleteSelected->setAccessibleName(m_deleteSelected->text());
    m_deleteSelected->setVisible(selected > 0);
    // Applied on each pass because the error colour comes from the theme in force.
    markDestructive(m_deleteSelected, core::KitTheme::current().scheme.error);
    m_deleteSelected->setEnabled(!m_deletingSelection && !m_busy);
    m_add->setEnabled(!m_deletingSelection);
}

// Turns the selected ids into copies of the loaded rows, asks for confirmation and then hands them
// to deleteSelection(). An id without a loaded row is passed over, and if none is left no question
// is asked.
void PropertyLogTab::askDeleteSelection()
{
    if (m_busy || m_deletingSelection)
        return;
    std::vector<pms::PropertyRecordRow> rows;
    for (const QString &id : m_selection.selectedIds())
        for (const auto &row : m_rows)
            if (row.log && row.log->id == id)
                rows.push_back(row);
    if (rows.empty())
        return;
    // The callback holds its own share of the flag, so it can still read it after the tab is
    // destroyed. It has to be tested before any member is used.
    const std::shared_ptr<bool> alive = m_alive;
    // Read before the call, because the callback's capture moves the rows away and leaves the
    // vector empty.
    const int count = int(rows.size());
    // The state is tested again on confirmation, since a card action may have begun while the
    // question was open.
    askDeleteRecords(this, m_context, kind(), count, [this, alive, rows = std::move(rows)] {
        if (*alive && !m_busy && !m_deletingSelection)
            deleteSelection(rows);
    });
}

// The rows are taken by value because a coroutine outlives its caller's variables once it
// suspends; a reference could dangle.
QCoro::Task<> PropertyLogTab::deleteSelection(std::vector<pms::PropertyRecordRow> rows)
{
    // Set ahead of renderSelection(), which reads it to disable the selection and add buttons for
    // the length of the run.
    m_deletingSelection = true;
    renderSelection();
    const std::shared_ptr<bool> alive = m_alive;
    // Remembers for whom the deletion began. If the session has changed when it ends, the
    // selection is still closed, but nothing is reloaded or reported.
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services.session);
    const int deleted
        = co_await deleteRecords(this, m_context, m_services, scope, kind(), std::move(rows), alive);
    if (!*alive)
        co_return;
    // Cleared before cancel(), so a redraw set off by the selection's change signal already finds
    // the buttons free again.
    m_deletingSelection = false;
    m_selection.cancel();
    renderSelection();
    if (deleted > 0 && scope.signature == m_services.session.scopeSignature())
        changedByCard();
}

// Builds the period row and the search and status filters, and connects each control to the method
// that changes its state. The texts come later from renderToolbar().
QWidget *PropertyLogTab::buildToolbar()
{
    const QString type = core::enumName(m_type);
    auto *bar = new QWidget(m_list);
    bar->setObjectName(QStringLiteral("property-log-filters-") + type);
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(12, 8, 12, 0);
    column->setSpacing(6);

    // The month or year the records were written in; its name opens the picker.
    auto *periodRow = new ChipWrap(bar);
    m_previous = new QToolButton(periodRow);
    m_previous->setObjectName(QStringLiteral("logPeriodPrevious-") + type);
    m_previous->setArrowType(Qt::LeftArrow);
    // A tool button takes the focus by Tab alone by default; this lets a click give it the focus
    // as well.
    m_previous->setFocusPolicy(Qt::StrongFocus);
    connect(m_previous, &QToolButton::clicked, this, [this] { movePeriod(-1); });
    periodRow->addWidget(m_previous);
    m_periodLabel = new QPushButton(periodRow);
    m_periodLabel->setObjectName(QStringLiteral("logPeriod-") + type);
    m_periodLabel->setFlat(true);
    m_periodLabel->setCursor(Qt::PointingHandCursor);
    connect(m_periodLabel, &QPushButton::clicked, this, [this] { pickPeriod(); });
    periodRow->addWidget(m_periodLabel);
    m_next = new QToolButton(periodRow);
    m_next->setObjectName(QStringLiteral("logPeriodNext-") + type);
    m_next->setArrowType(Qt::RightArrow);
    m_next->setFocusPolicy(Qt::StrongFocus);
    connect(m_next, &QToolButton::clicked, this, [this] { movePeriod(1); });
    periodRow->addWidget(m_next);
    auto *periods = new QWidget(periodRow);
    auto *periodChoice = new QHBoxLayout(periods);
    periodChoice->setContentsMargins(8, 0, 0, 0);
    periodChoice->setSpacing(4);
    // renderToolbar() finds these buttons by position and takes index 0 as monthly, so the order
    // here must match its keys.
    for (const Period value : {Period::monthly, Period::yearly}) {
        auto *button = detailsChoiceButton(QStringLiteral("logPeriodView-") + type
                + (value == Period::monthly ? QStringLiteral("-monthly") : QStringLiteral("-yearly")),
            periods);
        connect(button, &QToolButton::clicked, this, [this, value] { setPeriod(value); });
        m_periodButtons.append(button);
        periodChoice->addWidget(button);
    }
    periodRow->addWidget(periods);
    column->addWidget(periodRow);

    // All, pending, resolved.
    static constexpr std::optional<bool> statuses[] = {std::nullopt, false, true};
    m_filters.emplace(*column, bar, QStringLiteral("log"), QLatin1Char('-') + type, statuses,
        [this](std::optional<bool> status) { setStatus(status); });
    // Short ways to widgets that m_filters created. The reads take their search text from
    // m_search, so it must be set before the first one.
    m_search = m_filters->search;
    m_results = m_filters->results;
    // Typing reads after a pause; an emptied search reads at once.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.isEmpty()) {
            m_searchDelay.stop();
            restart();
        } else {
            m_searchDelay.start();
        }
    });
    connect(m_filters->clearFilters, &QPushButton::clicked, this, [this] {
        // Without the blocker, clear() would emit textChanged with an empty text and restart once
        // with the old status, then again below. Blocked, both filters are reset and one restart
        // follows. The period is kept.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
        m_status.reset();
        restart();
    });
    return bar;
}

// Sets again all that depends on language, theme, filters or counts, without creating widgets, so
// it can run after any change of state. It ends with renderSelection(), which may rebuild the
// cards if the selection mode has changed.
void PropertyLogTab::renderToolbar()
{
    const Theme &theme = core::KitTheme::current();
    static constexpr const char *statusKeys[] = {"all", "unresolved", "resolved"};
    m_filters->show(statusKeys, m_status);
    const char *periodKeys[] = {"monthly", "yearly"};
    for (int i = 0; i < m_periodButtons.size(); ++i) {
        m_periodButtons[i]->setText(SlangUtils::tr(QString::fromLatin1(periodKeys[i])));
        m_periodButtons[i]->setAccessibleName(m_periodButtons[i]->text());
        m_periodButtons[i]->setChecked(m_period == (i == 0 ? Period::monthly : Period::yearly));
    }
    m_periodLabel->setFont(theme.text.titleSmall.withWeight(700).font());
    const PropertyRecordPeriod shown {m_period == Period::monthly, m_anchor};
    m_periodLabel->setText(shown.label());
    m_periodLabel->setAccessibleName(shown.pickerName());
    // The label opens the picker only when the services supply one; the arrows work without it.
    m_periodLabel->setEnabled(bool(m_services.pickPeriod));
    m_previous->setAccessibleName(SlangUtils::tr(QStringLiteral("previous")));
    m_previous->setToolTip(m_previous->accessibleName());
    m_next->setAccessibleName(SlangUtils::tr(QStringLiteral("next")));
    m_next->setToolTip(m_next->accessibleName());
    // Matching of all the records of the period and search (the status filter aside).
    const auto count = [](qint64 n) { return QString::number(n); };
    qint64 matching = qint64(m_rows.size());
    // With a summary of 12 records, 5 unresolved and 7 resolved, the text gets 12 of 12 without a
    // status, 5 of 12 for unresolved and 7 of 12 for resolved. Until a summary arrives, the other
    // text with the loaded count is used.
    if (m_summary)
        matching = !m_status ? m_summary->total : *m_status ? m_summary->resolved : m_summary->unresolved;
    m_results->setText(m_summary ? SlangUtils::tr(QStringLiteral("resultsCount"), {},
                           {{QStringLiteral("visible"), count(matching)},
                               {QStringLiteral("total"), count(m_summary->total)}})
                                 : SlangUtils::tr(QStringLiteral("loadedResultsCount"), {},
                                     {{QStringLiteral("count"), count(qint64(m_rows.size()))}}));
    m_results->setAccessibleName(m_results->text());
    const bool expense = m_type == core::LogType::expense;
    m_title->setText(SlangUtils::tr(expense ? QStringLiteral("expenses") : QStringLiteral("issues")));
    m_title->setFont(theme.text.titleMedium.withWeight(700).font());
    QPalette palette = m_title->palette();
    palette.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurface));
    m_title->setPalette(palette);
    // Starts from the current options and replaces only the label, so the icon and the expand
    // setting are kept.
    PropertyActionButton::Options add = m_add->options();
    add.label = SlangUtils::tr(expense ? QStringLiteral("addExpense") : QStringLiteral("addIssue"));
    m_add->setOptions(add);
    m_add->setAccessibleName(add.label);
    renderSelection();
}

// The start of the month or year around the anchor. It bounds the reads as createdFrom and is part
// of selectionKey(), so moving the period also changes the selection's scope.
core::DateTime PropertyLogTab::periodStart() const
{
    return PropertyRecordPeriod {m_period == Period::monthly, m_anchor}.start();
}

// Goes to the reads as createdBefore. Both reads take it from here, so the list and its counts
// cover the same period.
core::DateTime PropertyLogTab::periodEnd() const
{
    return PropertyRecordPeriod {m_period == Period::monthly, m_anchor}.end();
}

bool PropertyLogTab::filtersActive() const
{
    return m_filters->active(m_status);
}

// The common path after a changed search, status or period. The caller sets the new filter first,
// because the selection key, the toolbar and the read are all made from the fields as they stand
// now.
void PropertyLogTab::restart()
{
    m_searchDelay.stop();
    // Answers already on their way carry the older number and are dropped, so rows of the previous
    // filter can't land in the emptied list.
    ++m_generation;
    m_rows.clear();
    m_summary.reset();
    m_hasMore = false;
    m_error.reset();
    // Comes after the filter fields have changed, so the key describes the new list and not the
    // one just cleared.
    m_selection.bindScope(selectionKey());
    renderToolbar();
    reload();
}

void PropertyLogTab::setStatus(std::optional<bool> status)
{
    m_status = status;
    restart();
}

void PropertyLogTab::setPeriod(Period period)
{
    // Pressing the view already shown reads nothing. On a real change the anchor stays, so going
    // from year to month stays at the same point in time.
    if (period == m_period)
        return;
    m_period = period;
    restart();
}

// A step is one unit of the current view: -1 goes back a month in the monthly view and a year in
// the yearly one.
void PropertyLogTab::movePeriod(int steps)
{
    m_anchor = PropertyRecordPeriod {m_period == Period::monthly, m_anchor}.moved(steps);
    restart();
}

QCoro::Task<> PropertyLogTab::pickPeriod()
{
    if (!m_services.pickPeriod)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    auto picking = m_services.pickPeriod(this, m_period == Period::monthly, periodStart());
    const std::optional<core::DateTime> chosen = co_await std::move(picking);
    // A dismissed picker gives no value and leaves the period as it was. The flag is tested first,
    // because the tab may be gone by the time the picker closes.
    if (!*alive || !chosen)
        co_return;
    m_anchor = *chosen;
    restart();
}

// Coroutines and dialog callbacks hold their own shares of this flag; setting it to false tells
// them that their pointer to the tab is no longer valid.
PropertyLogTab::~PropertyLogTab()
{
    *m_alive = false;
}

PropertyRecordKind PropertyLogTab::kind() const
{
    return m_type == core::LogType::expense ? PropertyRecordKind::expenses : PropertyRecordKind::issues;
}

// Reads one page, either in place of the rows or added to them. Adding is refused while a read is
// running or when no more rows are expected, so two presses can't fetch the same page twice.
QCoro::Task<> PropertyLogTab::read(bool append)
{
    if (append && (m_loading || !m_hasMore))
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    // A replacing read takes a new number and thereby outdates those before it; an added page
    // keeps the current one. If a page is being added under 7 and a new filter raises the number,
    // its answer no longer matches and is thrown away.
    const quint64 generation = append ? m_generation : ++m_generation;
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services.session);
    m_loading = true;
    // The rows themselves stay until the answer comes, so a refresh keeps the old cards on screen.
    // The error and the old counts go at once.
    if (!append) {
        m_error.reset();
        m_summary.reset();
        render();
    }
    pms::PropertyRecordFilter filter;
    filter.propertyId = m_propertyId;
    filter.search = m_search->text().trimmed();
    filter.createdFrom = periodStart();
    filter.createdBefore = periodEnd();
    filter.resolved = m_status;
    filter.limit = pageSize;
    // With 50 rows held, the next page is asked for from offset 50; a replacing read starts at 0.
    filter.offset = append ? int(m_rows.size()) : 0;
    try {
        // Thrown inside the try block on purpose of order: the handler below turns it into
        // m_error, so it appears in the list like a failed read.
        if (!scope.isValid())
            throw PropertyRecordStateError(QStringLiteral("Sign in to view your properties."));
        pms::PropertyRecordPage page = co_await m_services.records.getPropertyRecords(
            scope.isLandlord, kind(), scope.ownerId, scope.userId, filter);
        // The flag is tested first because the other two conditions read members. The generation
        // catches a changed filter or a newer read, and the signature a changed session.
        if (!*alive || generation != m_generation || scope.signature != m_services.session.scopeSignature())
            co_return;
        if (append)
            m_rows.insert(m_rows.end(), page.rows.begin(), page.rows.end());
        else
            m_rows = std::move(page.rows);
        m_hasMore = page.hasMore;
    } catch (...) {
        // The failure of an overtaken read is dropped too, so its message can't replace the result
        // of the newer one.
        if (!*alive || generation != m_generation)
            co_return;
        // Has to happen inside the handler, as std::current_exception() is null once it is left.
        // Rows already loaded stay and are shown below the message.
        m_error = propertyRecordError(std::current_exception());
    }
    // Cleared before drawing, since render() holds back the empty text while a read is running.
    m_loading = false;
    renderToolbar();
    render();
    // An added page changes neither period nor search, so the counts already held still apply. The
    // summary isn't awaited; the page is on screen before it arrives.
    if (!append && !m_error)
        readSummary(generation);
}

// Fetches counts and sums for the same property, search and period as the list, but sets no
// status, so both sections get their figures from one answer.
QCoro::Task<> PropertyLogTab::readSummary(quint64 generation)
{
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services.session);
    pms::PropertyRecordFilter filter;
    filter.propertyId = m_propertyId;
    filter.search = m_search->text().trimmed();
    filter.createdFrom = periodStart();
    filter.createdBefore = periodEnd();
    std::optional<pms::PropertyRecordSummary> summary;
    try {
        summary = co_await m_services.records.getPropertyRecordSummary(
            scope.isLandlord, kind(), scope.ownerId, scope.userId, filter);
    } catch (...) {
        // The counts stay those of the records shown.
    }
    // The generation is the one of the read that asked. A newer read has cleared the counts for
    // its own filter, and this answer must not fill them in.
    if (!*alive || generation != m_generation || !summary
        || scope.signature != m_services.session.scopeSignature())
        co_return;
    m_summary = summary;
    renderToolbar();
    render();
}

// Builds the whole scroll content anew from the current state and puts it in place of the old one.
// Scroll position, Tab order and focus are noted from the old content first and restored at the
// end.
void PropertyLogTab::render()
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    // Must be read before the content is replaced; afterwards the scroll bar belongs to the new
    // content.
    const int scrolled = m_scroll->widget() ? m_scroll->verticalScrollBar()->value() : 0;
    // The new content takes the old one's place in the Tab order, and the focus where it was.
    QWidget *before = leaseTabStopBefore(m_scroll->widget());
    const std::optional<LeaseFocusMark> focused = leaseFocusMark(m_scroll->widget());
    const QString type = core::enumName(m_type);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("property-log-records-") + type);
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(12, 10, 12, 16);
    body->setSpacing(12);

    // The slot moves into each new content before the old one goes.
    if (!m_promotion)
        m_promotion = new ads::PromotionSlot(
            QStringLiteral("property-") + core::enumName(m_type) + QStringLiteral("s"), this, content);
    // An advertisement is wanted once there are rows or the read has ended without an error, not
    // during the first load of an empty list.
    m_promotion->setAdWanted(!m_error && (!m_loading || !m_rows.empty()));
    // setParent() hides a widget, so the visibility is set after it. Moving the slot also saves it
    // from setWidget() below, which deletes the previous content with its children.
    m_promotion->setParent(content);
    m_promotion->setVisible(m_promotion->card() != nullptr);
    body->addWidget(m_promotion);

    if (m_error) {
        // The reason and Retry: the next page again when records are shown and more were there.
        auto *row = new QHBoxLayout;
        auto *error = detailsLabel(RefusalTexts::shown(*m_error), theme.text.bodyMedium, s.error, content);
        error->setObjectName(QStringLiteral("logTabError"));
        row->addWidget(error, 1);
        auto *retry = new QPushButton(SlangUtils::tr(QStringLiteral("retry")), content);
        retry->setObjectName(QStringLiteral("logTabRetry-") + type);
        retry->setAccessibleName(retry->text());
        connect(retry, &QPushButton::clicked, this, [this] {
            if (!m_rows.empty() && m_hasMore)
                loadMore();
            else
                reload();
        });
        row->addWidget(retry, 0, Qt::AlignTop);
        body->addLayout(row);
    }
    // These point into m_rows and hold only until that vector changes, so they serve this one
    // pass; the buttons on the cards keep copies instead.
    std::vector<const pms::PropertyRecordRow *> pending, resolved;
    for (const auto &row : m_rows) {
        if (!row.log)
            continue;
        (row.log->resolvedAt ? resolved : pending).push_back(&row);
    }
    // The latest first: a record created at 200 comes before one created at 100.
    std::sort(pending.begin(), pending.end(), [](const auto *a, const auto *b) {
        return b->log->createdAt.microsecondsSinceEpoch() < a->log->createdAt.microsecondsSinceEpoch();
    });
    // Ordered by the time of resolving, not of creation. The split above put only records with
    // resolvedAt in this list, so it can be dereferenced.
    std::sort(resolved.begin(), resolved.end(), [](const auto *a, const auto *b) {
        return b->log->resolvedAt->microsecondsSinceEpoch() < a->log->resolvedAt->microsecondsSinceEpoch();
    });
    // Without the test of m_loading, each first read would briefly claim that there are no
    // records.
    if (!m_loading && pending.empty() && resolved.empty() && !m_error) {
        // The period always applies: without a search or status the period may hold none.
        auto *empty = detailsLabel(SlangUtils::tr(filtersActive() ? QStringLiteral("recordNoMatches")
                                                                  : QStringLiteral("recordsNone")),
            theme.text.bodyMedium, s.onSurfaceVariant, content);
        empty->setObjectName(QStringLiteral("logTabEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        body->addWidget(empty);
    }
    if (!pending.empty())
        body->addWidget(section(false, pending, content));
    if (!resolved.empty())
        body->addWidget(section(true, resolved, content));
    if (m_hasMore) {
        auto *more = new QPushButton(SlangUtils::tr(QStringLiteral("loadMoreRecords")), content);
        more->setObjectName(QStringLiteral("logLoadMore-") + type);
        more->setAccessibleName(more->text());
        // A press while a page is read does nothing (disabled, the button would lose the keyboard).
        connect(more, &QPushButton::clicked, this, [this] { loadMore(); });
        body->addWidget(more, 0, Qt::AlignHCenter);
    }
    body->addStretch(1);
    m_scroll->setWidget(content);
    // The scroll bar limits the value to its range, so a position beyond a shorter list ends at
    // its bottom.
    m_scroll->verticalScrollBar()->setValue(scrolled);
    leaseTabOrder({content}, before);
    leaseRestoreFocus(focused, content);
    // A control gone with the new content (Load more after the last page) leaves the keyboard here.
    if (focused && !content->isAncestorOf(QApplication::focusWidget()))
        leaseRestoreFocus(LeaseFocusMark {}, content);
}

// Builds one group, pending or resolved, with a heading and a grid of cards. The heading may count
// more than the cards below it: with 12 unresolved in the summary and 5 loaded, it says 12.
QWidget *PropertyLogTab::section(
    bool resolved, const std::vector<const pms::PropertyRecordRow *> &rows, QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("property-log-section-") + core::enumName(m_type) + QLatin1Char('-')
        + (resolved ? QStringLiteral("true") : QStringLiteral("false")));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The period's counts and sums when read, else those of the records shown.
    const qint64 count
        = m_summary ? (resolved ? m_summary->resolved : m_summary->unresolved) : qint64(rows.size());
    QString heading = SlangUtils::tr(resolved ? QStringLiteral("resolved") : QStringLiteral("unresolved"))
        + QStringLiteral(" · ") + QString::number(count);
    if (m_type == core::LogType::expense) {
        // Loaded amounts are added up with a missing one as zero, so 100, none and 50 give 150. A
        // summary replaces this with the sum for the whole period.
        double sum = 0;
        for (const auto *row : rows)
            sum += row->log->amount.value_or(0);
        if (m_summary)
            sum = resolved ? m_summary->resolvedAmount : m_summary->unresolvedAmount;
        heading += QStringLiteral(" · ") + groupedAmountText(sum) + QLatin1Char(' ')
            + (m_services.rentalCurrency ? m_services.rentalCurrency() : QStringLiteral("ETB"));
    }
    auto *title = detailsLabel(heading, theme.text.titleSmall.withWeight(700), s.onSurfaceVariant, box);
    title->setObjectName(box->objectName() + QStringLiteral("-heading"));
    layout->addWidget(title);
    QList<QWidget *> cards;
    for (const auto *row : rows)
        cards.append(card(*row, box));
    layout->addWidget(new LeaseResponsiveGrid(cards,
        {.minItemWidth = 300, .maxColumns = 3, .spacing = 10, .runSpacing = 10, .masonry = true}, box));
    return box;
}

// Builds one record with its actions. The row must carry a log, which render() has made sure of by
// skipping the others.
QWidget *PropertyLogTab::card(const pms::PropertyRecordRow &row, QWidget *parent)
{
    const Theme &theme = core::KitTheme::current();
    const auto &s = theme.scheme;
    const PropertyLogModel &log = *row.log;
    auto *card = new QWidget;
    auto *layout = new QVBoxLayout(card);
    // Room for the check box at the card's start corner while selecting.
    layout->setContentsMargins(m_selection.selectionMode() ? 28 : 0, 0, 0, 0);
    layout->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    auto *title = detailsLabel(log.title, theme.text.titleSmall.withWeight(700), s.onSurface, card);
    titleRow->addWidget(title, 1);
    if (log.amount) {
        auto *amount = detailsLabel(groupedAmountText(*log.amount) + QLatin1Char(' ')
                + (m_services.rentalCurrency ? m_services.rentalCurrency() : QStringLiteral("ETB")),
            theme.text.titleSmall, s.primary, card);
        amount->setObjectName(QStringLiteral("logAmount-") + log.id);
        amount->setWordWrap(false);
        titleRow->addWidget(amount);
    }
    layout->addLayout(titleRow);
    if (log.description && !log.description->trimmed().isEmpty())
        layout->addWidget(detailsLabel(*log.description, theme.text.bodySmall, s.onSurfaceVariant, card));
    // A resolved record shows the day it was resolved, a pending one the day it was created.
    const core::DateTime when = log.resolvedAt.value_or(log.createdAt);
    QString dateLine = core::EthiopianCalendarService::formatFullDate(when);
    if (log.resolvedAt) {
        const auto settlement = lease::RentalExpenseSettlement::fromLog(log);
        // The result can be empty on two levels, and both are tested before the funding is read.
        // Issues don't show who paid.
        if (settlement && *settlement && m_type == core::LogType::expense)
            dateLine += QStringLiteral(" · ")
                + SlangUtils::tr(
                    QStringLiteral("fundedBy_") + lease::rentalFundingName((*settlement)->funding));
    }
    layout->addWidget(detailsLabel(dateLine, theme.text.labelSmall, s.onSurfaceVariant, card));

    auto *actions = new core::FlowLayout(nullptr, 2, 2, false);
    const QString id = log.id;
    auto *edit = cardAction(SlangUtils::tr(QStringLiteral("edit")), QStringLiteral("logEdit-") + id, card);
    // Captures a copy of the log although the variable is a reference, so the button doesn't
    // depend on m_rows, which a later read replaces.
    connect(edit, &QPushButton::clicked, this, [this, log] { openEditor(log); });
    actions->addWidget(edit);
    // A resolved record offers undo; a pending expense is marked as paid, and a pending issue as
    // resolved.
    const QString toggleKey = log.resolvedAt ? QStringLiteral("undo")
        : m_type == core::LogType::expense   ? QStringLiteral("paidFor")
                                             : QStringLiteral("resolved");
    auto *toggleButton = cardAction(SlangUtils::tr(toggleKey), QStringLiteral("logToggle-") + id, card);
    connect(toggleButton, &QPushButton::clicked, this, [this, row] { toggle(row); });
    actions->addWidget(toggleButton);
    const QString moveKey = m_type == core::LogType::expense ? QStringLiteral("moveToIssues")
                                                             : QStringLiteral("moveToExpenses");
    auto *move = cardAction(SlangUtils::tr(moveKey), QStringLiteral("logMove-") + id, card);
    connect(move, &QPushButton::clicked, this, [this, row] { transfer(row); });
    actions->addWidget(move);
    auto *remove
        = cardAction(SlangUtils::tr(QStringLiteral("delete")), QStringLiteral("logDelete-") + id, card);
    markDestructive(remove, s.error);
    // The local button named remove hides the method of that name, hence the explicit this.
    connect(remove, &QPushButton::clicked, this, [this, row] { this->remove(row); });
    actions->addWidget(remove);
    layout->addLayout(actions);
    auto *surface = new LeaseCardSurface(card, recordCardLook(), parent);
    surface->setObjectName(QStringLiteral("logCard-") + log.id);
    surface->setAccessibleName(log.title);
    // Uses the log's id, the same key that select all passes to the controller and
    // askDeleteSelection() looks up.
    return new core::BulkSelectionItem(&m_selection, log.id, surface, true, parent);
}

// Opens the editor for a new record or an existing one. While one is open, further requests are
// ignored, so unsaved input isn't replaced.
void PropertyLogTab::openEditor(std::optional<PropertyLogModel> entry)
{
    if (m_editor)
        return;
    PropertyRecordEditorConfig config;
    config.kind = kind();
    config.propertyId = m_propertyId;
    if (entry)
        config.recordId = entry->id;
    config.onClose = [this](bool saved) { finishEditor(saved); };
    m_editor = PropertyRecordEditorPage::openInline(*m_stack, m_services, std::move(config), m_context);
}

// The list comes back first; only a saved record causes a new read and tells the owner, a
// cancelled edit leaves the rows as they are.
void PropertyLogTab::finishEditor(bool saved)
{
    PropertyRecordEditorPage::closeInline(m_editor, *m_stack, *m_list);
    if (saved) {
        reload();
        if (onChanged)
            onChanged();
    }
}

// The common end of a successful card action and of a deletion that removed something: read the
// records again, then tell the owner if it has asked to know.
void PropertyLogTab::changedByCard()
{
    reload();
    if (onChanged)
        onChanged();
}

// Runs one record action at a time; a second one started meanwhile is dropped, not queued. Both
// functions are taken by value so that they live in the coroutine until the action has ended.
QCoro::Task<> PropertyLogTab::runCardAction(
    std::function<QCoro::Task<>(PropertyRecordActions &, PropertyRecordScope)> action,
    std::function<void()> done)
{
    if (m_busy)
        co_return;
    m_busy = true;
    const std::shared_ptr<bool> alive = m_alive;
    const PropertyRecordScope scope = PropertyRecordScope::of(m_services.session);
    PropertyRecordActions actions(m_services);
    try {
        co_await action(actions, scope);
        // After a change of session neither the reload nor the message applies any more. The list
        // is asked to reload before done() runs, so a success message follows it.
        if (*alive && scope.signature == m_services.session.scopeSignature()) {
            changedByCard();
            if (done)
                done();
        }
    } catch (...) {
        if (*alive && scope.signature == m_services.session.scopeSignature())
            m_context.showToast(this, propertyRecordError(std::current_exception()), {.isError = true});
    }
    // Reached after success and failure alike; without it, one failed action would block all later
    // ones.
    if (*alive)
        m_busy = false;
}

// Resolving may first ask who paid, then the change goes through runCardAction(). Undoing skips
// the question and passes no settlement on.
QCoro::Task<> PropertyLogTab::toggle(pms::PropertyRecordRow row)
{
    if (m_busy)
        co_return;
    std::optional<lease::RentalExpenseSettlement> settlement;
    // Who paid is asked before a record is resolved; a dismissed question changes nothing.
    if (row.log && !row.log->resolvedAt && m_services.askFunding) {
        const std::shared_ptr<bool> alive = m_alive;
        // Held while the question is open, so no other card action can start behind it.
        m_busy = true;
        try {
            auto asking = m_services.askFunding(this, *row.log);
            settlement = co_await std::move(asking);
        } catch (...) {
            if (*alive)
                m_context.showToast(this, propertyRecordError(std::current_exception()), {.isError = true});
        }
        if (!*alive)
            co_return;
        // Has to be released before runCardAction(), which would otherwise see the tab as busy and
        // do nothing. A failed question also ends here, as it leaves the settlement empty.
        m_busy = false;
        if (!settlement)
            co_return;
    }
    const PropertyRecordKind recordKind = kind();
    runCardAction([row, recordKind, settlement](PropertyRecordActions &actions, PropertyRecordScope scope) {
        return actions.toggleResolved(scope, recordKind, row, settlement);
    });
}

// Moves a record to the other type. The kind passed along is the one it has now, while next is the
// one it gets; from an expense tab that is expenses and issue.
void PropertyLogTab::transfer(pms::PropertyRecordRow row)
{
    const PropertyRecordKind recordKind = kind();
    const core::LogType next
        = m_type == core::LogType::expense ? core::LogType::issue : core::LogType::expense;
    runCardAction(
        [row, recordKind, next](PropertyRecordActions &actions, PropertyRecordScope scope) {
            return actions.transferLog(scope, recordKind, row, next);
        },
        [this, next] {
            m_context.showToast(this,
                SlangUtils::tr(next == core::LogType::expense ? QStringLiteral("recordMovedToExpenses")
                                                              : QStringLiteral("recordMovedToIssues")),
                {.icon = DetailsIcon::swap});
        });
}

void PropertyLogTab::remove(pms::PropertyRecordRow row)
{
    // runCardAction() tests this as well, but only after the message below; without this test a
    // refused deletion would still be announced as started.
    if (m_busy)
        return;
    m_context.showToast(this, SlangUtils::tr(QStringLiteral("singleDeleteStarted")), {.isInfo = true});
    const PropertyRecordKind recordKind = kind();
    runCardAction([row, recordKind](PropertyRecordActions &actions,
                      PropertyRecordScope scope) { return actions.deleteRecord(scope, recordKind, row); },
        [this] { m_context.showToast(this, SlangUtils::tr(QStringLiteral("singleDeleteSuccess"))); });
}

} // namespace properties
