/*
 * Loads reminders page by page along with their summary figures and publishes everything as one
 * state. Refreshes run through a single loop that reads the first page; once that page is
 * accepted, two background readers fetch the aggregate and the dashboard counts, while loadMore
 * extends the list from the cursor. They share a generation number, raised by every first-page
 * load and every request change, and a reply that comes back under an older number is dropped. A
 * request change shows a filtered preview of the held rows until the real page arrives.
 */
#include "features/reminders/presentation/controllers/reminder_read_cubit.h"

#include "core/due_date_utils.h"
#include "core/error_text.h"
#include "core/ethiopian_calendar_service.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <exception>
#include <functional>

namespace lease {

using pms::ReminderReadRequest;
using pms::ReminderReadRow;

namespace {

// Giving the copy the other's limit leaves the comparison to the remaining fields: two requests
// that differ only in a limit of 20 and 50 are equal.
bool sameRequestIgnoringLimit(const ReminderReadRequest &a, const ReminderReadRequest &b)
{
    ReminderReadRequest left = a;
    left.limit = b.limit;
    return left == b;
}

// Held rows and figures may be carried over to a new request only within the same owner, user and
// side; setRequest relies on this.
bool sameScope(const ReminderReadRequest &a, const ReminderReadRequest &b)
{
    return a.ownerId == b.ownerId && a.userId == b.userId && a.isLandlord == b.isLandlord;
}

QString joinedLower(const QStringList &parts)
{
    return parts.join(QLatin1Char(' ')).toLower();
}

// The needle must already be trimmed and lower-cased. The name parts are joined by a blank, so
// "abel ke" finds first name Abel with last name Kebede; property names along the hierarchy are
// joined the same way.
bool matchesSearch(const ReminderReadRow &row, const QString &needle)
{
    const QString tenant = joinedLower({row.tenant.tenantFirstName,
        row.tenant.tenantLastName.value_or(QString()), row.tenant.businessName.value_or(QString())});
    if (tenant.contains(needle) || row.property.propertyName.toLower().contains(needle))
        return true;
    QStringList chain;
    for (const auto &step : row.hierarchy)
        chain << step.propertyName;
    return joinedLower(chain).contains(needle);
}

QDate firstDay(const core::DateTime &date)
{
    return core::DueDateUtils::localDay(date).date();
}

} // namespace

bool ReminderReadState::operator==(const ReminderReadState &other) const
{
    return sameRequestIgnoringLimit(request, other.request) && items == other.items
        && nextCursor == other.nextCursor && aggregate == other.aggregate && dashboard == other.dashboard
        && isInitialLoading == other.isInitialLoading && isLoadingMore == other.isLoadingMore
        && isRefreshing == other.isRefreshing && hasMore == other.hasMore && hasResolved == other.hasResolved
        && error == other.error;
}

std::vector<ReminderReadRow> previewReminderRows(const std::vector<ReminderReadRow> &rows,
    const ReminderReadRequest &request, std::optional<core::DateTime> now)
{
    std::vector<ReminderReadRow> kept;
    if (rows.empty())
        return kept;
    const QString needle = request.search.trimmed().toLower();
    // A search that is not confined to the view looks through all held rows: view type and period
    // are ignored.
    if (!needle.isEmpty() && !request.searchWithinView) {
        std::copy_if(rows.begin(), rows.end(), std::back_inserter(kept),
            [&](const ReminderReadRow &row) { return matchesSearch(row, needle); });
        return kept;
    }
    // Calendar days are stepped, not 24-hour spans: a day of 23 or 25 hours moves no boundary.
    const QDate day0
        = core::DueDateUtils::today(now ? *now : core::EthiopianCalendarService::clock().now()).date();
    const QDate tomorrow = day0.addDays(1);
    // Zero or a negative number of days counts as 1, and 40 counts as 15.
    const int window = std::clamp(request.dueSoonDays, 1, 15);
    // The end is exclusive. With today the 10th and 3 days, it is the 14th: allDue keeps the 10th
    // to the 13th, dueSoon the 11th to the 13th.
    const QDate windowEnd = day0.addDays(window + 1);
    const auto period = request.period();
    // The period is half-open: its second date is the first day outside. A request without a
    // period lets every day through.
    const auto inPeriod
        = [&](QDate d) { return !period || (firstDay(period->first) <= d && d < firstDay(period->second)); };
    for (const ReminderReadRow &row : rows) {
        if (!needle.isEmpty() && !matchesSearch(row, needle))
            continue;
        const QDate d = row.dueDate.toLocal().date();
        if (!inPeriod(d))
            continue;
        bool keep = false;
        // Finished rows stay in the monthly and yearly views, while the due and overdue views
        // leave them out.
        switch (request.viewType) {
        case ReminderViewType::monthly:
        case ReminderViewType::yearly:
            keep = true; // the period above is the view's own
            break;
        case ReminderViewType::allDue:
            keep = !row.isFinished && day0 <= d && d < windowEnd;
            break;
        case ReminderViewType::overdue:
            keep = !row.isFinished && d < day0;
            break;
        case ReminderViewType::dueToday:
            keep = !row.isFinished && d == day0;
            break;
        case ReminderViewType::dueSoon:
            keep = !row.isFinished && tomorrow <= d && d < windowEnd;
            break;
        case ReminderViewType::finished:
            keep = row.isFinished;
            break;
        }
        if (keep)
            kept.push_back(row);
    }
    return kept;
}

ReminderReadCubit::ReminderReadCubit(ReminderReadRequest request, ReminderQuery &query, QObject *parent)
    : core::Controller<ReminderReadState>(ReminderReadState {.request = std::move(request)}, parent),
      m_query(query)
{
}

// A state equal to the current one is not set again, and since equality ignores the limit, a
// change of the limit alone does not count as one.
void ReminderReadCubit::publish(ReminderReadState next)
{
    if (isClosed() || next == state())
        return;
    setState(std::move(next));
}

// Emptying both slots leaves the background readers nothing further to read, and ending the
// refresh releases the callers that wait in refresh().
void ReminderReadCubit::close()
{
    core::Controller<ReminderReadState>::close();
    m_pendingSummary.reset();
    m_pendingDashboard.reset();
    m_refreshEnd.finish();
}

// Reads the page only when none has been resolved yet or the last attempt failed. Otherwise the
// rows stand, and the figures are asked for again if the aggregate never arrived for this
// generation.
QCoro::Task<> ReminderReadCubit::loadInitial()
{
    if (isClosed())
        co_return;
    if (!state().hasResolved || state().error) {
        co_await refresh();
        co_return;
    }
    if (m_summaryGeneration != m_generation && !m_summaryRunning)
        scheduleSummaries(state().request, m_generation);
}

// Calls made during a running refresh share one further pass, however many they are, and return
// when the whole loop has ended.
QCoro::Task<> ReminderReadCubit::refresh()
{
    if (isClosed())
        co_return;
    if (m_refreshing) {
        m_refreshAgain = true;
        // The end is held by value: the reader may be gone when the wait ends.
        const core::RunEnd end = m_refreshEnd;
        co_await end.wait();
        co_return;
    }
    co_await drainRefreshes();
}

QCoro::Task<> ReminderReadCubit::drainRefreshes()
{
    QPointer<ReminderReadCubit> self(this);
    m_refreshing = true;
    m_refreshEnd.start();
    do {
        m_refreshAgain = false;
        // The state is read anew on each pass, so a request set while the previous page was under
        // way is the one loaded next.
        const ReminderReadState current = state();
        const bool holdsRows = !current.items.empty();
        co_await loadFirstPage(holdsRows, current.request, !current.hasResolved && !holdsRows);
        // The controller may have been deleted during the wait; this must come before the loop
        // condition, which reads members.
        if (!self)
            co_return;
    } while (m_refreshAgain && !isClosed());
    // Cleared before the waiters are released, so that one of them calling refresh() again starts
    // a new loop instead of waiting on the ended one.
    m_refreshing = false;
    m_refreshEnd.finish();
}

QCoro::Task<> ReminderReadCubit::loadFirstPage(bool refreshing, ReminderReadRequest request, bool initial)
{
    QPointer<ReminderReadCubit> self(this);
    // From here on, replies still under way for an older first page, a loadMore or the figures are
    // outdated.
    const quint64 generation = ++m_generation;
    ReminderReadState loading = state();
    loading.request = request;
    loading.isInitialLoading = refreshing ? false : initial;
    loading.isRefreshing = refreshing;
    loading.isLoadingMore = false;
    loading.error.reset();
    publish(std::move(loading));
    try {
        auto page = co_await m_query.getReminderPage(request);
        // `self` is tested first because the other two checks read members. A page dropped here
        // leaves the state to whoever raised the generation.
        if (!self || isClosed() || m_generation != generation)
            co_return;
        ReminderReadState next = state();
        next.request = request;
        next.items = std::move(page.items);
        next.nextCursor = page.nextCursor;
        next.hasMore = page.hasMore;
        next.isInitialLoading = next.isRefreshing = next.isLoadingMore = false;
        next.hasResolved = true;
        next.error.reset();
        publish(std::move(next));
        scheduleSummaries(request, generation);
    } catch (...) {
        const QString message = core::errorText(std::current_exception());
        if (!self || isClosed() || m_generation != generation)
            co_return;
        // The rows shown so far stay, but without a cursor loadMore does nothing until a first
        // page succeeds. The error makes the next loadInitial refresh.
        ReminderReadState failed = state();
        failed.request = request;
        failed.isInitialLoading = failed.isRefreshing = failed.isLoadingMore = false;
        failed.hasMore = false;
        failed.nextCursor.reset();
        failed.hasResolved = true;
        failed.error = message;
        publish(std::move(failed));
    }
}

QCoro::Task<> ReminderReadCubit::setRequest(ReminderReadRequest request)
{
    if (isClosed())
        co_return;
    // Raised at once, since refresh() may only queue behind a running load whose reply must no
    // longer be applied to the new request.
    ++m_generation;
    ReminderReadState next;
    // Within the same scope the old figures stay visible next to the previewed rows; another scope
    // starts from an empty state, so nothing of the former owner or user shows.
    if (sameScope(request, state().request)) {
        next = state();
        next.items = previewReminderRows(state().items, request);
    }
    next.request = request;
    next.nextCursor.reset();
    next.hasMore = false;
    // Rows that survive the preview make this a refresh with content on screen; an empty preview
    // makes it an initial load.
    next.isInitialLoading = next.items.empty();
    next.isRefreshing = !next.items.empty();
    next.isLoadingMore = false;
    next.hasResolved = false;
    next.error.reset();
    publish(std::move(next));
    co_await refresh();
}

QCoro::Task<> ReminderReadCubit::loadMore()
{
    const ReminderReadState &now = state();
    if (isClosed() || !now.hasMore || !now.nextCursor || now.isLoadingMore || now.isInitialLoading
        || now.isRefreshing)
        co_return;
    QPointer<ReminderReadCubit> self(this);
    // The generation is only noted, not raised: a further page belongs to the current list, and a
    // refresh started meanwhile outdates it.
    const quint64 generation = m_generation;
    // A copy is needed because `now` refers to the controller's own state, which the publish below
    // replaces.
    ReminderReadState loading = now;
    loading.isLoadingMore = true;
    loading.error.reset();
    publish(loading);
    const ReminderReadRequest request = loading.request;
    const pms::ReminderPageCursor after = *loading.nextCursor;
    try {
        auto page = co_await m_query.getReminderPage(request, after);
        if (!self || isClosed() || m_generation != generation)
            co_return;
        ReminderReadState next = state();
        // A row the page repeats replaces the held one in its place.
        for (auto &row : page.items) {
            // Holding terms 1, 2, 3 and receiving 3, 4 gives 1, 2, 3, 4, with 3 in its newer
            // version.
            auto held = std::find_if(next.items.begin(), next.items.end(),
                [&](const ReminderReadRow &item) { return item.termId == row.termId; });
            if (held != next.items.end())
                *held = std::move(row);
            else
                next.items.push_back(std::move(row));
        }
        next.nextCursor = page.nextCursor;
        next.hasMore = page.hasMore;
        next.isLoadingMore = false;
        publish(std::move(next));
    } catch (...) {
        const QString message = core::errorText(std::current_exception());
        if (!self || isClosed() || m_generation != generation)
            co_return;
        // Cursor and hasMore are left as they were, so the same page can be asked for again.
        ReminderReadState failed = state();
        failed.isLoadingMore = false;
        failed.error = message;
        publish(std::move(failed));
    }
}

void ReminderReadCubit::scheduleSummaries(ReminderReadRequest request, quint64 generation)
{
    // The slot holds one entry: a newer request overwrites one still waiting. A running reader
    // picks it up itself, so a second one is not started.
    m_pendingSummary = Pending {generation, request};
    if (!m_summaryRunning)
        runSummaries();
    scheduleDashboard(std::move(request), generation);
}

void ReminderReadCubit::scheduleDashboard(ReminderReadRequest request, quint64 generation)
{
    m_pendingDashboard = Pending {generation, std::move(request)};
    if (!m_dashboardRunning)
        runDashboard();
}

// Reads the newest entry of a slot until the slot stays empty. `pending` and `running` refer to
// members, so after the await they may be touched only while `self` is alive.
template<class Value>
QCoro::Task<> ReminderReadCubit::drainLatest(std::optional<Pending> &pending, bool &running,
    std::function<QCoro::Task<Value>(const ReminderReadRequest &)> read,
    std::function<void(ReminderReadState &, Value)> apply)
{
    QPointer<ReminderReadCubit> self(this);
    running = true;
    while (!isClosed() && pending) {
        // The slot is emptied before the read, so an entry placed during it is seen by the next
        // turn. If 5 and then 6 arrive while 4 is read, 4's value is dropped, 5 is never read and
        // 6 comes next.
        const Pending entry = *std::exchange(pending, std::nullopt);
        if (entry.generation != m_generation)
            continue;
        try {
            Value value = co_await read(entry.request);
            if (!self)
                co_return;
            if (isClosed() || entry.generation != m_generation)
                continue;
            ReminderReadState next = state();
            apply(next, std::move(value));
            // The slot's address tells which reader this is: only the aggregate records its
            // generation, the mark loadInitial compares.
            if (&pending == &m_pendingSummary)
                m_summaryGeneration = entry.generation;
            publish(std::move(next));
        } catch (...) {
            if (!self)
                co_return;
            // A failed read is silent: the old figures stay, and the next loadInitial asks again.
        }
    }
    // No wait lies between the last look at the slot and this line, so no entry can arrive
    // unnoticed in between.
    running = false;
}

QCoro::Task<> ReminderReadCubit::runSummaries()
{
    // The lambdas are passed by value and live in the coroutine's frame, so they outlast this
    // call.
    return drainLatest<pms::FinancialAggregate>(
        m_pendingSummary, m_summaryRunning,
        [this](const ReminderReadRequest &request) { return m_query.getReminderAggregate(request); },
        [](ReminderReadState &next, pms::FinancialAggregate value) { next.aggregate = value; });
}

QCoro::Task<> ReminderReadCubit::runDashboard()
{
    return drainLatest<pms::ReminderDashboardCounts>(
        m_pendingDashboard, m_dashboardRunning,
        [this](const ReminderReadRequest &request) {
            return m_query.getReminderDashboardCounts(
                request.isLandlord, request.ownerId, request, request.userId);
        },
        [](ReminderReadState &next, pms::ReminderDashboardCounts value) { next.dashboard = value; });
}

} // namespace lease
