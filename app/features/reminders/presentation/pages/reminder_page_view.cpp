// What the reminder page shows: its list, counters, footer and failures, its texts and its style.
#include "features/reminders/presentation/pages/reminder_page.h"

#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "features/ads/presentation/widgets/promotion_slot.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/reminders/presentation/pages/reminder_page_parts.h"
#include "features/reminders/presentation/widgets/reminder_period.h"
#include "features/tenants/presentation/widgets/list_page_parts.h"
#include "i18n/refusal_texts.h"
#include "shared/lease_kit/lease_kit_rules.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace lease {

namespace {

// A view's name is the key of its label.
QString viewKey(ReminderViewType type)
{
    return core::enumName(type);
}

// The title and message keys of an empty list: for a search, else for the view.
std::pair<QString, QString> emptyListKeys(ReminderViewType view, bool searching)
{
    // A search wins over the view: when a search within the overdue view finds nothing, the text
    // speaks of the search and not of overdue payments.
    if (searching)
        return {QStringLiteral("noSearchResults"), QStringLiteral("reminderEmptySearchMessage")};
    switch (view) {
    case ReminderViewType::monthly:
        return {QStringLiteral("noActivityForMonth"), QStringLiteral("reminderEmptyMonthMessage")};
    case ReminderViewType::yearly:
        return {QStringLiteral("noActivityForYear"), QStringLiteral("reminderEmptyYearMessage")};
    case ReminderViewType::allDue:
        return {QStringLiteral("noUpcomingPaymentsDue"), QStringLiteral("reminderEmptyUpcomingMessage")};
    case ReminderViewType::overdue:
        return {QStringLiteral("noOverduePayments"), QStringLiteral("reminderEmptyOverdueMessage")};
    case ReminderViewType::dueToday:
        return {QStringLiteral("noPaymentsDueToday"), QStringLiteral("reminderEmptyTodayMessage")};
    case ReminderViewType::dueSoon:
        return {QStringLiteral("noPaymentsDueSoon"), QStringLiteral("reminderEmptySoonMessage")};
    // Leaves the switch for the return below, which also serves a value that matches no case.
    case ReminderViewType::finished:
        break;
    }
    return {QStringLiteral("noActionRequired"), QStringLiteral("reminderEmptyFinishedMessage")};
}

// The first page as the reader holds it, then the pages after it from the query.
QCoro::Task<ReminderRowsPage> readReminderPage(ReminderQuery *query, pms::ReminderReadRequest request,
    std::optional<pms::ReminderPageCursor> after, std::optional<ReminderRowsPage> held)
{
    // Without a cursor the call is for the first page and is answered from `held`, with no trip to
    // the query; a cursor means a later page. The parameters are taken by value because the
    // coroutine can be suspended at its co_await after the caller has returned, when references to
    // the caller's objects could dangle.
    if (!after && held)
        co_return std::move(*held);
    co_return co_await query->getReminderPage(std::move(request), std::move(after));
}

QString colourName(QRgb colour)
{
    // QColor::name() gives the "#rrggbb" form that the style sheet in restyle() takes; the alpha
    // of the colour is dropped.
    return QColor::fromRgb(colour).name();
}

} // namespace

// Draws the whole page from one state, in an order that matters. The model is fed first, since the
// counters and the footer read its row count and loading flag, and the list is shown or hidden
// before renderFooter(), which shows nothing under a hidden list.
void ReminderPage::render(const ReminderReadState &state)
{
    // The first page (or the preview) goes to the list once; later pages the list reads itself.
    ReminderRowsPage held {state.items, state.nextCursor, state.hasMore && state.hasResolved};
    // Two empty lists compare equal, so the first test alone would give the list no source when
    // the first page comes back without rows; the second test covers that case. While the model is
    // still loading, an empty resolved state does not replace its source.
    if (held.items != m_model->rows()
        || (state.hasResolved && m_model->rows().empty() && !m_model->isLoading())) {
        ReminderQuery *query = m_services.query;
        const pms::ReminderReadRequest request = state.request;
        // The lambda keeps its own copies of the request and the first page, because it can be
        // called for later pages long after `state` is gone. The query is held as a plain pointer
        // and has to outlive the source.
        m_model->setAsyncSource([query, request, held](std::optional<pms::ReminderPageCursor> after) {
            return readReminderPage(query, request, std::move(after), held);
        });
        // Starts the first fetch at once instead of waiting for the view to ask for it. The empty
        // index stands for the root of a flat list.
        if (m_model->canFetchMore({}))
            m_model->fetchMore({});
    }
    if (state.error) {
        showRefreshFailure(*state.error);
    } else {
        m_errorBar->hide();
    }
    m_collected->setText(m_context.text(QStringLiteral("totalCollected")) + QStringLiteral("\n")
        + money(state.aggregate.collected));
    m_outstanding->setText(m_context.text(QStringLiteral("outstanding")) + QStringLiteral("\n")
        + money(state.aggregate.outstanding));
    renderCounters(state);
    // A failed read without rows does not count as empty: the error bar speaks then, and a
    // "nothing due" text would be untrue.
    const bool empty = state.items.empty() && state.hasResolved && !state.error;
    const auto [title, message] = emptyListKeys(state.request.viewType, !state.request.search.isEmpty());
    m_empty->setText(m_context.text(title) + QStringLiteral("\n") + m_context.text(message));
    // Placeholder cards while the first page is coming.
    const bool coming = state.items.empty() && state.isInitialLoading;
    m_placeholders->setAccessibleName(m_context.text(QStringLiteral("remindersLoading")));
    m_placeholders->setVisible(coming);
    // From the state, not from what shows: a page drawn while hidden would show both.
    m_empty->setVisible(empty && !coming);
    // The placeholders, the empty text and the list exclude each other: `coming` shows the first,
    // `empty` without `coming` the second, and the list takes what is left, including a failed
    // read with no rows.
    m_list->setVisible(!empty && !coming);
    // Above the empty state, as a row of its own, when there are no cards.
    placeLeadingOrAbove(m_list, m_promotion, !m_list->isHidden() && !state.items.empty(),
        qobject_cast<QVBoxLayout *>(layout()), m_list);
    renderFooter();
    renderSummaryCard(state);
    // No ad while the list has nothing yet or failed.
    m_promotion->setAdWanted(!state.items.empty() || (!state.isInitialLoading && !state.error));
}

// A message that RefusalTexts knows goes into the translated sentence. One it does not know is
// kept out of the sentence: the bar shows a general text and the raw message becomes the tooltip.
// The tooltip is emptied for a known message so that an earlier raw one does not linger.
void ReminderPage::showRefreshFailure(const QString &message)
{
    const std::optional<QString> known = RefusalTexts::known(m_context.translations(), message);
    m_errorText->setText(known ? m_context.text(QStringLiteral("remindersRefreshFailed"), {*known})
                               : m_context.text(QStringLiteral("remindersReadFailed")));
    m_errorText->setToolTip(known ? QString() : message);
    m_errorBar->show();
}

// Shows at most one of three things under the cards: loading, else a failure with its retry, else
// the button for more. With no rows or a hidden list all three flags are false and the footer goes
// away altogether.
void ReminderPage::renderFooter()
{
    // isHidden() tells whether the list itself was hidden. isVisible() would also be false while
    // the whole page is not on screen, and the footer would then be drawn wrongly for later.
    const bool rows = m_model->rowCount() > 0 && !m_list->isHidden();
    const bool loading = rows && m_model->isLoading();
    const bool failed = rows && !loading && m_model->failure();
    const bool more = rows && !loading && !failed && m_model->hasMore();
    if (failed) {
        const std::optional<QString> known
            = RefusalTexts::known(m_context.translations(), *m_model->failure());
        m_moreFailedText->setText(m_context.text(QStringLiteral("couldNotLoadMoreReminders"))
            + (known ? QStringLiteral("\n") + *known : QString()));
        m_moreFailedText->setToolTip(known ? QString() : *m_model->failure());
    }
    m_loadingMore->setVisible(loading);
    m_moreFailed->setVisible(failed);
    m_loadMore->setVisible(more);
    m_footer->setVisible(loading || failed || more);
}

void ReminderPage::renderCounters(const ReminderReadState &state)
{
    // Zero until the first page is in.
    const pms::ReminderDashboardCounts counts
        = state.hasResolved || !state.items.empty() ? state.dashboard : pms::ReminderDashboardCounts {};
    // The tiles are rebuilt only when the counts differ from those last drawn. Their labels are
    // translated here too, so retranslate() resets m_shownCounts to force a rebuild with unchanged
    // counts.
    if (m_shownCounts != counts) {
        m_shownCounts = counts;
        const ColorScheme &s = m_context.theme().scheme;
        const auto tile = [&](ReminderViewType view, char32_t icon, qint64 count) {
            return LeaseMetricData {
                icon, int(count), m_context.text(viewKey(view)), {}, false, reminderViewColour(s, view)};
        };
        replaceListCounters(m_countersLayout,
            {tile(ReminderViewType::overdue, 0xe85f, counts.overdueCount),
                tile(ReminderViewType::dueToday, 0xe8df, counts.dueTodayCount),
                tile(ReminderViewType::finished, 0xe9b7, counts.finishedCount)},
            m_counters)
            ->setObjectName(QStringLiteral("reminderCounters"));
    }
    const bool filtered = hasActiveFilters();
    // The cards shown once the list holds all of the view; the view's count only while more are to
    // come (it may be the last request's, or stale after a failed read).
    const int loaded = m_model->rowCount();
    const bool complete = state.hasResolved && !m_model->hasMore() && !m_model->isLoading();
    // With 25 cards loaded, more to come and a view count of 40, this gives 40; with a view count
    // of 10 left from another request it gives 25, never fewer than the cards on screen. Once the
    // list is complete the loaded cards are the answer.
    const int visible = complete ? loaded : std::max(loaded, int(state.aggregate.dueCount));
    m_resultCount->setText(
        LeaseKitRules::resultCountText(std::nullopt, int(counts.totalCount), visible, filtered));
    m_clearFilters->setVisible(filtered);
}

bool ReminderPage::hasActiveFilters() const
{
    // The default is allDue without a choice by the user. Choosing a view sets m_viewSelected, so
    // even allDue counts as a filter once it was picked.
    return !m_search->text().trimmed().isEmpty() || m_viewType != ReminderViewType::allDue || m_viewSelected;
}

// The search field and the view are reset before applyRequest(), so that the request starts from
// the cleared state.
void ReminderPage::clearFilters()
{
    clearListSearch(this, m_search);
    m_viewType = ReminderViewType::allDue;
    m_viewSelected = false;
    applyRequest();
}

// Sets each text anew in the current language and ends with render(), which redraws the texts that
// depend on the state, such as totals, counters and the empty message.
void ReminderPage::retranslate()
{
    m_intro->setText(m_context.text(QStringLiteral("remindersIntro")));
    m_clearFilters->setText(m_context.text(QStringLiteral("clearFilters")));
    m_clearFilters->setAccessibleName(m_clearFilters->text());
    m_shownCounts.reset();
    m_title->setText(m_context.text(QStringLiteral("reminders")));
    m_search->setPlaceholderText(m_context.text(QStringLiteral("searchReminders")));
    m_search->setAccessibleName(m_context.text(QStringLiteral("searchReminders")));
    // Clearing the chooser loses its selection, so the index is set again from m_viewType once the
    // entries are back.
    m_views->clear();
    m_views->addItem(m_context.text(QStringLiteral("reminderEveryTerm")));
    for (ReminderViewType type : filterViews)
        m_views->addItem(m_context.text(viewKey(type)));
    // Entry 0 is the one for every term, which both period views share. The filter views follow in
    // the order of filterViews, so allDue is entry 1 and finished is entry 5.
    m_views->setCurrentIndex(isPeriodView(m_viewType)
            ? 0
            : 1 + int(std::find(filterViews.begin(), filterViews.end(), m_viewType) - filterViews.begin()));
    m_views->setAccessibleName(m_context.text(QStringLiteral("reminderView")));
    m_periodKinds->clear();
    m_periodKinds->addItem(m_context.text(QStringLiteral("monthly")));
    m_periodKinds->addItem(m_context.text(QStringLiteral("yearly")));
    m_periodKinds->setCurrentIndex(m_periodType == ReminderViewType::monthly ? 0 : 1);
    m_periodKinds->setAccessibleName(m_context.text(QStringLiteral("reminderPeriodKind")));
    const bool monthly = m_periodType == ReminderViewType::monthly;
    m_previous->setAccessibleName(
        m_context.text(monthly ? QStringLiteral("previousMonth") : QStringLiteral("previousYear")));
    m_next->setAccessibleName(
        m_context.text(monthly ? QStringLiteral("nextMonth") : QStringLiteral("nextYear")));
    // The tooltips copy the accessible names, which therefore have to be set first.
    m_previous->setToolTip(m_previous->accessibleName());
    m_next->setToolTip(m_next->accessibleName());
    // The text is set before the accessible name, which reads it back from the label.
    m_periodLabel->setText(reminderPeriodLabel(m_periodType, m_selectedMonth, m_selectedYear));
    // Named with the period it shows, as it reads on screen.
    m_periodLabel->setAccessibleName(
        m_context.text(monthly ? QStringLiteral("selectMonth") : QStringLiteral("selectYear"))
        + QStringLiteral(": ") + m_periodLabel->text());
    m_retry->setText(m_context.text(QStringLiteral("tryAgain")));
    m_retry->setAccessibleName(m_retry->text());
    m_loadMore->setText(m_context.text(QStringLiteral("loadMoreReminders")));
    m_loadMore->setAccessibleName(m_loadMore->text());
    m_moreRetry->setText(m_context.text(QStringLiteral("retry")));
    m_moreRetry->setAccessibleName(m_context.text(QStringLiteral("retryLoadingMoreReminders")));
    m_loadingMore->setAccessibleName(m_context.text(QStringLiteral("remindersLoadingMore")));
    renderFooter();
    updateActions();
    m_list->setAccessibleName(m_context.text(QStringLiteral("reminders")));
    // The buttons over the current card get their names and tooltips in place(), so placing them
    // again also translates them.
    m_cardKeys->place();
    render(m_reader->state());
}

void ReminderPage::restyle()
{
    const Theme &theme = m_context.theme();
    const ColorScheme &s = theme.scheme;
    m_delegate->setTheme(theme);
    m_summaryCard->setTheme(theme);
    m_cardKeys->setAccent(s.primary);
    m_placeholders->setTheme(theme);
    // One arg() call fills all eight markers, by number and not by where they stand in the text:
    // %6 is used before %3, yet it takes the sixth colour. A new colour goes at the end of the
    // arguments, or the later numbers shift.
    setStyleSheet(QStringLiteral(
        "#reminderPage { background: %1; } QLabel { color: %2; } #reminderTitle { font-size: 20px; "
        "font-weight: 700; } #reminderIntro, #reminderResultCount { color: %6; }"
        "#reminderHeaderIcon { color: %7; background: %8; border-radius: 12px; font-size: 24px; }"
        "#reminderPeriodLabel { font-weight: 700; } #reminderSummary { background: %3; border-radius: 14px; }"
        "#reminderError, #reminderMoreError { background: %4; border-radius: 10px; }"
        "#reminderError QLabel, #reminderMoreError QLabel { color: %5; }"
        "QListView { background: transparent; selection-background-color: transparent; }")
                      .arg(colourName(theme.scaffoldBackground), colourName(s.onSurface),
                          colourName(s.surfaceContainer), colourName(s.errorContainer),
                          colourName(s.onErrorContainer), colourName(s.onSurfaceVariant),
                          colourName(s.onPrimaryContainer), colourName(s.primaryContainer)));
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    // The cards are painted by the delegate and not by the style sheet, so the viewport is told to
    // draw them again with the new theme.
    m_list->viewport()->update();
}

} // namespace lease
