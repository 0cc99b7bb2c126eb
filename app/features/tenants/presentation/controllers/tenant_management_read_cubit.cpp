/*
 * Reads tenant rows and their counters through the query and publishes them as one state for the
 * page. Both refresh and setRequest end in loadFirstPage, which replaces the rows, while loadMore
 * adds to them. An answer is used only if m_generation still has the value its read started with,
 * so a slow read cannot overwrite a newer one. The object may be destroyed or closed during a
 * co_await, so self and isClosed are checked before the state is touched again.
 */
#include "features/tenants/presentation/controllers/tenant_management_read_cubit.h"

#include "core/error_text.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <exception>

namespace lease {

using pms::TenantManagementReadRow;
using pms::TenantReadRequest;

// Status and search are not compared, so a request that changes only a filter stays in the same
// scope and lets setRequest preview the held rows.
bool sameTenantScope(const TenantReadRequest &a, const TenantReadRequest &b)
{
    return a.ownerId == b.ownerId && a.userId == b.userId && a.isLandlord == b.isLandlord;
}

std::vector<TenantManagementReadRow> previewTenantRows(
    const std::vector<TenantManagementReadRow> &rows, const TenantReadRequest &request)
{
    const QString needle = request.search.trimmed().toLower();
    std::vector<TenantManagementReadRow> kept;
    for (const TenantManagementReadRow &row : rows) {
        if (request.statusRank && row.statusRank != *request.statusRank)
            continue;
        if (!needle.isEmpty()) {
            // The parts are joined with spaces, so a search can run across them: "ann lee" finds
            // first name Ann with last name Lee. A missing part counts as an empty string.
            QStringList parts {row.tenant.tenantFirstName, row.tenant.tenantLastName.value_or(QString()),
                row.tenant.businessName.value_or(QString()), row.tenant.tenantPhone.value_or(QString())};
            for (const auto &place : row.hierarchy)
                parts << place.propertyName;
            if (!parts.join(QLatin1Char(' ')).toLower().contains(needle))
                continue;
        }
        kept.push_back(row);
    }
    return kept;
}

TenantManagementReadCubit::TenantManagementReadCubit(
    TenantReadRequest request, TenantListQuery &query, QObject *parent)
    : core::Controller<TenantManagementReadState>(
        TenantManagementReadState {.request = std::move(request)}, parent),
      m_query(query)
{
}

void TenantManagementReadCubit::publish(TenantManagementReadState next)
{
    if (isClosed() || next == state())
        return;
    setState(std::move(next));
}

QCoro::Task<> TenantManagementReadCubit::refresh()
{
    if (isClosed())
        co_return;
    // Three calls during one pass set the same flag, so a single further pass follows. These
    // callers wait only for the pass already running.
    if (m_refreshing) {
        m_followUp = true;
        // The end is held by value: the reader may be gone when the wait ends.
        const core::RunEnd end = m_refreshEnd;
        co_await end.wait();
        co_return;
    }
    co_await runRefresh();
}

QCoro::Task<> TenantManagementReadCubit::runRefresh()
{
    QPointer<TenantManagementReadCubit> self(this);
    m_refreshing = true;
    m_refreshEnd.start();
    const TenantManagementReadState current = state();
    const bool holdsRows = !current.items.empty();
    // Held rows stay visible under the refreshing flag; the initial flag is for a reader with no
    // rows and no resolved answer yet.
    co_await loadFirstPage(current.request, holdsRows, !holdsRows && !current.hasResolved, std::nullopt);
    if (!self)
        co_return;
    m_refreshing = false;
    m_refreshEnd.finish();
    if (m_followUp && !isClosed()) {
        m_followUp = false;
        // Not awaited: the caller waits for its own pass only.
        runRefresh();
    }
}

QCoro::Task<> TenantManagementReadCubit::loadFirstPage(
    TenantReadRequest request, bool keepRows, bool initial, std::optional<quint64> taken)
{
    QPointer<TenantManagementReadCubit> self(this);
    // setRequest passes the generation it has already taken; a refresh takes a new one here, which
    // makes the reads before it stale.
    const quint64 generation = taken ? *taken : ++m_generation;
    TenantManagementReadState loading = state();
    loading.request = request;
    loading.isLoadingMore = false;
    loading.error.reset();
    if (keepRows) {
        loading.isInitialLoading = false;
        loading.isRefreshing = true;
    } else {
        loading.isInitialLoading = initial;
        loading.isRefreshing = initial ? false : state().hasResolved;
    }
    publish(std::move(loading));
    ++m_reads;
    std::optional<QString> failure;
    try {
        auto page = co_await m_query.getTenantPage(request);
        if (!self)
            co_return;
        // Counted down before the generation check, so a dropped answer does not leave isReading
        // true.
        --m_reads;
        if (isClosed() || m_generation != generation)
            co_return;
        TenantManagementReadState next = state();
        next.items = std::move(page.items);
        next.nextCursor = page.nextCursor;
        next.hasMore = page.hasMore;
        next.isInitialLoading = next.isRefreshing = next.isLoadingMore = false;
        next.hasResolved = true;
        next.error.reset();
        publish(std::move(next));
    } catch (...) {
        failure = core::errorText(std::current_exception());
        if (!self)
            co_return;
        --m_reads;
    }
    if (failure) {
        if (isClosed() || m_generation != generation)
            co_return;
        // The rows and the cursor in state() are kept, so a failed refresh shows its error
        // together with the old list.
        TenantManagementReadState failed = state();
        failed.isInitialLoading = failed.isRefreshing = failed.isLoadingMore = false;
        failed.hasResolved = true;
        failed.error = failure;
        publish(std::move(failed));
        co_return;
    }
    // The counters are read after the rows are published, so a slow or failed count does not hold
    // back the page.
    ++m_reads;
    try {
        const pms::TenantDashboardCounts counts
            = co_await m_query.getTenantDashboardCounts(request.isLandlord, request.ownerId, request.userId);
        if (!self)
            co_return;
        --m_reads;
        if (isClosed() || m_generation != generation)
            co_return;
        // state() is read again because loadMore may have added rows during the wait without
        // taking a new generation.
        TenantManagementReadState next = state();
        next.counts = counts;
        publish(std::move(next));
    } catch (...) {
        // The counters stay as they were.
        if (self)
            --m_reads;
    }
}

QCoro::Task<> TenantManagementReadCubit::setRequest(TenantReadRequest request)
{
    if (isClosed() || request == state().request)
        co_return;
    // Taken before anything is published, so answers for the previous request are stale from here
    // on.
    const quint64 generation = ++m_generation;
    std::vector<TenantManagementReadRow> preview;
    if (sameTenantScope(request, state().request))
        preview = previewTenantRows(state().items, request);
    const bool keepRows = !preview.empty();
    // Built from defaults: the old cursor belongs to the other request, and without a cursor
    // loadMore does nothing. The counters are back at their defaults until loadFirstPage has read
    // them.
    TenantManagementReadState next;
    next.request = request;
    next.items = std::move(preview);
    next.isInitialLoading = !keepRows;
    next.isRefreshing = keepRows;
    next.hasMore = true;
    next.hasResolved = false;
    publish(std::move(next));
    co_await loadFirstPage(std::move(request), keepRows, true, generation);
}

QCoro::Task<> TenantManagementReadCubit::loadMore()
{
    const TenantManagementReadState &now = state();
    if (isClosed() || !now.nextCursor || !now.hasMore || now.isLoadingMore || now.isInitialLoading
        || now.isRefreshing)
        co_return;
    QPointer<TenantManagementReadCubit> self(this);
    // No new generation is taken: a further page belongs to the current list, and a refresh or new
    // request started meanwhile makes it stale.
    const quint64 generation = m_generation;
    TenantManagementReadState loading = now;
    loading.isLoadingMore = true;
    loading.error.reset();
    publish(loading);
    const TenantReadRequest request = loading.request;
    const pms::TenantPageCursor after = *loading.nextCursor;
    ++m_reads;
    std::optional<QString> failure;
    try {
        auto page = co_await m_query.getTenantPage(request, after);
        if (!self)
            co_return;
        --m_reads;
        if (isClosed() || m_generation != generation)
            co_return;
        TenantManagementReadState next = state();
        std::vector<TenantManagementReadRow> merged;
        merged.reserve(next.items.size() + page.items.size());
        // Held rows without an id are left out, since the merge below matches by id. With A, B, C
        // held, a page of C and D gives A, B, the new C, D.
        for (auto &row : next.items)
            if (row.tenant.tenantId)
                merged.push_back(std::move(row));
        // A tenant the page repeats replaces the held row in its place.
        for (auto &row : page.items) {
            auto held = std::find_if(merged.begin(), merged.end(), [&](const TenantManagementReadRow &item) {
                return item.tenant.tenantId == row.tenant.tenantId;
            });
            if (held != merged.end())
                *held = std::move(row);
            else
                merged.push_back(std::move(row));
        }
        next.items = std::move(merged);
        next.nextCursor = page.nextCursor;
        next.hasMore = page.hasMore;
        next.isLoadingMore = false;
        publish(std::move(next));
    } catch (...) {
        failure = core::errorText(std::current_exception());
        if (!self)
            co_return;
        --m_reads;
    }
    // The cursor is unchanged, so the next loadMore asks for the same page again.
    if (failure && !isClosed() && m_generation == generation) {
        TenantManagementReadState failed = state();
        failed.isLoadingMore = false;
        failed.error = failure;
        publish(std::move(failed));
    }
}

} // namespace lease
