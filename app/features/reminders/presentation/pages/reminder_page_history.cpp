/*
 * Reads the payments behind the collection summary page by page and hands them to the summary
 * card, whose groups lead on to the ledger and the catalogue. m_history keeps two slots, 0 for the
 * month and 1 for the year, each with its rows, loading flags and cursor. loadHistory fills a
 * slot, and resetHistory empties both and raises m_historyGeneration, by which an answer still
 * under way is recognised as old and dropped. Each change of a slot is followed by
 * renderSummaryCard.
 */
#include "features/reminders/presentation/pages/reminder_page.h"

#include "core/ethiopian_calendar_service.h"
#include "core/logger.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/leasing/presentation/widgets/rental_labels.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// The period's payment history under the collection summary.
namespace lease {

// Starts from the page's own request, so the payments follow the same owner, user and search as
// the terms.
pms::PaymentHistoryRequest ReminderPage::historyRequest(bool yearly) const
{
    pms::ReminderReadRequest reminders = buildRequest();
    // Set before period() is asked, so the range is that of the summary wanted and not of the view
    // on screen.
    reminders.viewType = yearly ? ReminderViewType::yearly : ReminderViewType::monthly;
    pms::PaymentHistoryRequest request;
    request.ownerId = reminders.ownerId;
    request.userId = reminders.userId;
    request.isLandlord = reminders.isLandlord;
    if (const auto period = reminders.period()) {
        request.start = period->first;
        request.end = period->second;
    }
    request.search = reminders.search;
    request.limit = 120;
    return request;
}

// Without more it reads the first page into an empty slot, with more the page after the cursor. A
// call while the slot is loading is ignored.
QCoro::Task<> ReminderPage::loadHistory(bool yearly, bool more)
{
    const std::size_t slot = yearly ? 1 : 0;
    const ReminderSummaryCard::History &held = m_history[slot].shown;
    if (!m_services.history || held.loading || held.loadingMore)
        co_return;
    // Rows already held are not read again. A next page is allowed at 480 rows and refused at 600.
    if (more ? !(held.hasMore && held.rows.size() < 600) : !held.rows.empty())
        co_return;
    // Taken before the wait, to be compared with the page's number afterwards.
    const int generation = m_historyGeneration;
    (more ? m_history[slot].shown.loadingMore : m_history[slot].shown.loading) = true;
    renderSummaryCard(m_reader->state());
    QPointer<ReminderPage> self(this);
    const pms::PaymentHistoryRequest request = historyRequest(yearly);
    const std::optional<pms::PaymentHistoryCursor> after = more ? m_history[slot].cursor : std::nullopt;
    std::optional<pms::CursorPage<pms::PaymentHistoryReadRow, pms::PaymentHistoryCursor>> page;
    try {
        auto reading = m_services.history->getPaymentHistoryPage(request, after);
        page = co_await std::move(reading);
    } catch (const std::exception &error) {
        core::Logger::log(QStringLiteral("Payment history could not be read: %1").arg(error.what()));
    }
    // A reset meanwhile (another period, search or data) drops the answer.
    if (!self || generation != m_historyGeneration)
        co_return;
    HistoryState &now = m_history[slot];
    // Cleared after a failure too, or the slot would refuse every later read. The rows and cursor
    // then stay as they were, so the same page can be asked for again.
    now.shown.loading = now.shown.loadingMore = false;
    if (page) {
        if (!more)
            now.shown.rows.clear();
        now.shown.rows.insert(now.shown.rows.end(), page->items.begin(), page->items.end());
        now.cursor = page->nextCursor;
        // Five full pages of 120 make 600, and from there no more is offered even if the source
        // has further rows.
        now.shown.hasMore = page->hasMore && now.shown.rows.size() < 600;
    }
    renderSummaryCard(m_reader->state());
}

void ReminderPage::resetHistory(bool collapse)
{
    // Raised along with the clearing, so a read still under way cannot put old rows into the new
    // slots.
    ++m_historyGeneration;
    m_history = {};
    if (collapse) {
        m_monthlySummary->collapse();
        m_yearlySummary->collapse();
    }
    renderSummaryCard(m_reader->state());
    // New data read again into a summary left unfolded.
    const bool yearly = m_viewType == ReminderViewType::yearly;
    // Only the summary of the current view is read again; the other waits until it is unfolded.
    if (!collapse && isPeriodView(m_viewType) && (yearly ? m_yearlySummary : m_monthlySummary)->isExpanded())
        std::ignore = loadHistory(yearly, false);
}

void ReminderPage::renderSummaryCard(const ReminderReadState &state)
{
    const bool yearly = m_viewType == ReminderViewType::yearly;
    // Without a payment reader, outside the month and year views, or with no payments counted, the
    // card is hidden and its contents are left as they were.
    const bool shown = m_services.history && isPeriodView(m_viewType) && state.aggregate.paymentCount > 0;
    m_summaryCard->setVisible(shown);
    if (!shown)
        return;
    m_summaryCard->setSummary(m_context.text(yearly ? QStringLiteral("yearlyCollectionSummary")
                                                    : QStringLiteral("monthlyCollectionSummary")),
        state.aggregate.paymentCount, state.aggregate.collected, yearly ? m_yearlySummary : m_monthlySummary);
    m_summaryCard->setHistory(m_history[yearly ? 1 : 0].shown,
        [this](const PaymentHistoryGroup &group) { return buildHistoryGroup(group); });
}

// The functions hold the page by plain pointer, so whatever keeps them must not outlive it.
ReminderSummaryTexts ReminderPage::summaryTexts()
{
    return {.text = [this](const QString &key) { return m_context.text(key); },
        .money = [this](double amount) { return this->money(amount); },
        .date
        = [](const core::DateTime &date) { return core::EthiopianCalendarService::formatFullDate(date); }};
}

QWidget *ReminderPage::buildHistoryGroup(const PaymentHistoryGroup &group)
{
    if (group.payments.empty())
        return nullptr;
    // The group's first payment supplies the contract and the chain for the whole group. It is
    // copied because the actions run later, when the group may be gone.
    const pms::PaymentHistoryReadRow first = group.payments.front();
    QPointer<ReminderPage> self(this);
    ReminderSummaryTenantGroup::Actions actions;
    actions.openLedger = [self, contract = first.contract] {
        if (self)
            self->openContractWorkspace(contract, 3);
    };
    actions.openProperty = [self, first](const properties::PropertyModel &step) {
        if (!self || !self->m_services.openProperty)
            return;
        // The chain from the top down to the chosen step.
        const QString target = step.propertyId.value_or(QString());
        QList<HierarchyStep> chain;
        // With places A, B and C, choosing B gives A, B.
        for (const properties::PropertyModel &place : first.hierarchy) {
            chain.append({place.propertyId.value_or(QString()), place.propertyName,
                place.propertyType.value_or(QString())});
            if (place.propertyId == step.propertyId)
                break;
        }
        // A step that is not in the payment's chain is added after the whole chain, and with an
        // empty chain it stands alone, so the last place is the one to open.
        if (chain.isEmpty() || chain.back().propertyId != target)
            chain.append({target, step.propertyName, step.propertyType.value_or(QString())});
        self->m_services.openProperty(self, target, chain);
    };
    return new ReminderSummaryTenantGroup(group, m_context.theme(), summaryTexts(), actions);
}

} // namespace lease
