/*
 * Reads one catalogue level page by page and publishes its rows, hierarchies and loading flags as
 * one state. setRequest and refresh both end in loadInitial, which replaces the list, while
 * loadMore adds the page after the stored cursor. startShared lets overlapping callers wait for
 * one running operation held in a slot. m_generation is raised by a new request and by each first
 * load, so a read that finds a different number after its wait knows it was overtaken and drops
 * its result.
 */
#include "features/properties/presentation/controllers/catalogue_read/property_catalogue_read_cubit.h"

#include <QPointer>
#include <QPromise>

#include <qcoro/qcorofuture.h>

namespace catalogue {

namespace {

QString readFailureText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

QString idOf(const pms::PropertyCatalogueReadRow &row)
{
    return row.property.propertyId.value_or(QString());
}

} // namespace

bool PropertyCatalogueReadState::operator==(const PropertyCatalogueReadState &other) const
{
    return request.comparisonKey() == other.request.comparisonKey() && items == other.items
        && hierarchies == other.hierarchies && nextCursor == other.nextCursor
        && isInitialLoading == other.isInitialLoading && isLoadingMore == other.isLoadingMore
        && isRefreshing == other.isRefreshing && hasMore == other.hasMore && hasResolved == other.hasResolved
        && error == other.error;
}

PropertyCatalogueReadCubit::PropertyCatalogueReadCubit(
    pms::PropertyPageRequest request, properties::PropertyCatalogueQuery &query, QObject *parent)
    : Controller(PropertyCatalogueReadState {std::move(request)}, parent), m_query(query)
{
}

// An equal state is dropped, so listeners are not woken for nothing, and a closed controller keeps
// its last state.
void PropertyCatalogueReadCubit::publish(PropertyCatalogueReadState next)
{
    if (!isClosed() && !(next == state()))
        setState(std::move(next));
}

// Takes its own copy, because the slot it came from is reset before the future finishes. The error
// is read only after the wait: the driver stores it before it finishes the promise.
QCoro::Task<> PropertyCatalogueReadCubit::wait(Shared shared)
{
    co_await shared.future;
    if (*shared.error)
        std::rethrow_exception(*shared.error);
}

PropertyCatalogueReadCubit::Shared PropertyCatalogueReadCubit::startShared(
    std::function<QCoro::Task<>()> work, std::optional<Shared> &slot)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    Shared shared {++m_sharedIds, promise->future(), std::make_shared<std::exception_ptr>()};
    // The slot is filled before the work starts. A QCoro task runs at once up to its first
    // suspension, so the work may be over, and the slot reset again, before this method returns;
    // the returned copy still carries the outcome.
    slot = shared;
    QPointer<PropertyCatalogueReadCubit> self(this);
    // Everything is passed as a parameter and nothing captured: parameters live in the coroutine's
    // frame, while captures would die with this lambda object.
    const auto drive = [](QPointer<PropertyCatalogueReadCubit> self, std::function<QCoro::Task<>()> work,
                           std::shared_ptr<QPromise<void>> promise, Shared shared,
                           std::optional<Shared> *slot) -> QCoro::Task<> {
        try {
            co_await work();
        } catch (...) {
            *shared.error = std::current_exception();
        }
        // self comes first, since the slot lies inside the controller and is gone with it. The id
        // keeps a finishing operation from clearing a slot that a later one has taken. The reset
        // must come before finish, so that a woken waiter finds the slot free and can start a new
        // operation.
        if (self && *slot && (*slot)->id == shared.id)
            slot->reset();
        promise->finish();
    };
    QCoro::Task<> running = drive(self, std::move(work), promise, shared, &slot);
    Q_UNUSED(running);
    return shared;
}

QCoro::Task<> PropertyCatalogueReadCubit::setRequest(pms::PropertyPageRequest request)
{
    if (isClosed() || request.comparisonKey() == state().request.comparisonKey())
        co_return;
    // Raised before anything is awaited, so a read still running for the old request can no longer
    // publish its rows under the new one.
    ++m_generation;
    PropertyCatalogueReadState fresh {std::move(request)};
    fresh.isInitialLoading = true;
    // Keeps loadMore from running until the first page has brought a cursor.
    fresh.hasMore = false;
    publish(std::move(fresh));
    QPointer<PropertyCatalogueReadCubit> self(this);
    // The old load must end first, or loadInitial would join it and return without having read the
    // new request. loadInitial takes the request from the state, so it reads the newest one even
    // if another setRequest came in during the wait.
    if (m_initialLoad) {
        try {
            co_await wait(*m_initialLoad);
        } catch (const std::exception &) {
            // The overtaken load's failure belongs to its own callers.
        }
    }
    if (!self || isClosed())
        co_return;
    co_await loadInitial();
}

QCoro::Task<> PropertyCatalogueReadCubit::loadInitial()
{
    if (isClosed())
        co_return;
    const Shared load
        = m_initialLoad ? *m_initialLoad : startShared([this] { return runInitialLoad(); }, m_initialLoad);
    co_await wait(load);
}

QCoro::Task<> PropertyCatalogueReadCubit::runInitialLoad()
{
    QPointer<PropertyCatalogueReadCubit> self(this);
    PropertyCatalogueReadState current = state();
    const pms::PropertyPageRequest request = current.request;
    const quint64 generation = ++m_generation;
    current.error.reset();
    // Only a level that has never finished a load shows as loading from scratch. A failed load
    // also sets hasResolved, so a retry after it shows as a refresh.
    current.isInitialLoading = !current.hasResolved && current.items.empty();
    current.isRefreshing = current.hasResolved;
    publish(current);
    const auto stale = [&] { return !self || isClosed() || m_generation != generation; };
    try {
        auto page = co_await m_query.getPropertyPage(request);
        if (stale())
            co_return;
        auto hierarchies = co_await loadHierarchies(page.items, request.workspaceOwnerId);
        if (stale())
            co_return;
        // Unchanged rows keep their instance, so views compare them cheaply.
        PropertyCatalogueReadState next = state();
        // The pointers lead into next.items, so that list must stay unchanged until the new one is
        // complete.
        QHash<QString, const pms::PropertyCatalogueReadRow *> byId;
        for (const auto &row : next.items) {
            if (row.property.propertyId)
                byId.insert(idOf(row), &row);
        }
        std::vector<pms::PropertyCatalogueReadRow> items;
        items.reserve(page.items.size());
        for (auto &row : page.items) {
            const auto *old = row.property.propertyId ? byId.value(idOf(row)) : nullptr;
            items.push_back(old && *old == row ? *old : std::move(row));
        }
        // The first page replaces the whole list and the cursor starts over: with pages of 20
        // rows, a list grown to 60 is back to 20 at most.
        next.items = std::move(items);
        next.hierarchies = std::move(hierarchies);
        next.nextCursor = page.nextCursor;
        next.hasMore = page.hasMore;
        // isLoadingMore is cleared here too, because a loadMore overtaken by this load returns
        // without publishing.
        next.isInitialLoading = next.isRefreshing = next.isLoadingMore = false;
        next.hasResolved = true;
        next.error.reset();
        publish(std::move(next));
    } catch (const std::exception &error) {
        if (stale())
            co_return;
        // The rows, the cursor and hasMore stay as they are, so a failed reload shows its error
        // beside the old list. The exception ends here: callers of loadInitial see it in the
        // state, not as a throw.
        PropertyCatalogueReadState next = state();
        next.error = readFailureText(error);
        next.isInitialLoading = next.isRefreshing = next.isLoadingMore = false;
        next.hasResolved = true;
        publish(std::move(next));
    }
}

QCoro::Task<QHash<QString, std::vector<properties::PropertyModel>>>
PropertyCatalogueReadCubit::loadHierarchies(
    const std::vector<pms::PropertyCatalogueReadRow> &rows, const QString &ownerId)
{
    QStringList ids;
    for (const auto &row : rows) {
        if (!idOf(row).isEmpty())
            ids << idOf(row);
    }
    QHash<QString, std::vector<properties::PropertyModel>> map;
    // With no ids there is nothing to ask for, and the query is spared.
    if (ids.isEmpty())
        co_return map;
    const auto chains = co_await m_query.getPropertyHierarchies(ownerId, ids);
    for (const auto &[id, chain] : chains)
        map.insert(id, chain);
    co_return map;
}

QCoro::Task<> PropertyCatalogueReadCubit::loadMore()
{
    const PropertyCatalogueReadState &current = state();
    if (isClosed() || current.isInitialLoading || current.isRefreshing || current.isLoadingMore
        || !current.hasMore || !current.nextCursor)
        co_return;
    QPointer<PropertyCatalogueReadCubit> self(this);
    // Read but not raised: loading more overtakes nothing, yet a new request or a reload makes
    // this page stale.
    const quint64 generation = m_generation;
    const pms::PropertyPageRequest request = current.request;
    // Request and cursor are copied before the wait, so they keep describing the page asked for.
    const pms::PropertyPageCursor cursor = *current.nextCursor;
    PropertyCatalogueReadState loading = current;
    loading.isLoadingMore = true;
    loading.error.reset();
    publish(std::move(loading));
    const auto stale = [&] { return !self || isClosed() || m_generation != generation; };
    try {
        auto page = co_await m_query.getPropertyPage(request, cursor);
        auto hierarchies = co_await loadHierarchies(page.items, request.workspaceOwnerId);
        if (stale())
            co_return;
        PropertyCatalogueReadState next = state();
        std::vector<pms::PropertyCatalogueReadRow> merged;
        QHash<QString, std::size_t> position;
        // Pages may overlap when rows change between two reads. A row met again replaces the
        // earlier one in its old place: A, B, C followed by a newer B and D gives A, newer B, C,
        // D. Rows without an id cannot be matched and are left out.
        const auto put = [&](const pms::PropertyCatalogueReadRow &row) {
            if (!row.property.propertyId)
                return;
            const auto found = position.constFind(idOf(row));
            if (found != position.cend()) {
                merged[*found] = row;
                return;
            }
            position.insert(idOf(row), merged.size());
            merged.push_back(row);
        };
        for (const auto &row : next.items)
            put(row);
        for (const auto &row : page.items)
            put(row);
        next.items = std::move(merged);
        for (auto it = hierarchies.cbegin(); it != hierarchies.cend(); ++it)
            next.hierarchies.insert(it.key(), it.value());
        next.nextCursor = page.nextCursor;
        next.hasMore = page.hasMore;
        next.isLoadingMore = false;
        next.error.reset();
        publish(std::move(next));
    } catch (const std::exception &error) {
        if (stale())
            co_return;
        // The cursor is kept, so the next loadMore asks for the same page again.
        PropertyCatalogueReadState next = state();
        next.error = readFailureText(error);
        next.isLoadingMore = false;
        publish(std::move(next));
    }
}

QCoro::Task<> PropertyCatalogueReadCubit::refresh(bool reprojectVisibleRows)
{
    if (isClosed())
        co_return;
    // Flags add up: a caller that wants the rows re-projected is not overruled by a later one that
    // does not.
    m_reprojectQueued = m_reprojectQueued || reprojectVisibleRows;
    if (m_refreshOperation) {
        // The running pass may already have read older data, so one more is asked for. Three calls
        // during one pass set the same flag and cause a single further pass; all of them wait for
        // the whole loop.
        m_refreshQueued = true;
        co_await wait(*m_refreshOperation);
        co_return;
    }
    co_await wait(startShared([this] { return runRefreshLoop(); }, m_refreshOperation));
}

QCoro::Task<> PropertyCatalogueReadCubit::runRefreshLoop()
{
    QPointer<PropertyCatalogueReadCubit> self(this);
    do {
        // Both flags are taken before the pass, so a call that arrives while it runs sets them
        // again and is served by the next round.
        m_refreshQueued = false;
        const bool reproject = std::exchange(m_reprojectQueued, false);
        co_await refreshVisibleRowsThenReload(reproject);
    } while (self && m_refreshQueued && !isClosed());
}

QCoro::Task<> PropertyCatalogueReadCubit::refreshVisibleRowsThenReload(bool reproject)
{
    QPointer<PropertyCatalogueReadCubit> self(this);
    // A load already under way may have begun before the change that caused this refresh. Waiting
    // for it makes the loadInitial below start a new read and also settles which rows are visible.
    if (m_initialLoad) {
        try {
            co_await wait(*m_initialLoad);
        } catch (const std::exception &) {
        }
    }
    if (!self || isClosed())
        co_return;
    QStringList ids;
    for (const auto &row : state().items) {
        if (!idOf(row).isEmpty())
            ids << idOf(row);
    }
    // Re-projecting comes before the reload, so that the reload reads the renewed rows. An
    // exception here skips the reload and reaches the callers of refresh.
    if (reproject && !ids.isEmpty()) {
        co_await m_query.refreshPropertyRowsNow(state().request.workspaceOwnerId, ids);
        if (!self || isClosed())
            co_return;
    }
    co_await loadInitial();
}

} // namespace catalogue
