/*
 * Turns requests for a ledger into loaded states: a fetch reads the rows, resolves their
 * properties, builds a store from both and caches the result under the key before emitting it.
 * Property list updates drop the stores and rebuild the shown one after a short delay, while data
 * changes drop the cached rows and read the shown ledger again. Because handlers are suspended at
 * each wait, they note the epoch, version and scope before waiting and compare them afterwards,
 * dropping a result that was overtaken. Requests for a key that is already being read wait for
 * that read instead of starting a second one.
 */
#include "features/ledger/presentation/controllers/ledger_bloc.h"

#include "core/logger.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QPromise>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace lease {

namespace {

// A batch that touches none of these types is ignored by handleDataChange.
const QList<core::DataType> ledgerDataTypes {
    core::DataType::property, core::DataType::lease, core::DataType::tenant, core::DataType::log};

// The plain lists of one store build; shares nothing with the controller.
struct PmsBuildRequest {
    pms::PMSDataStore::Inputs inputs;

    // The total is what createStore compares with workerRecordThreshold to choose the thread of
    // the build.
    qsizetype recordCount() const
    {
        return inputs.properties.size() + inputs.tenants.size() + inputs.contracts.size()
            + inputs.agreements.size() + inputs.payments.size() + inputs.propertyLogs.size();
    }
};

// Runs on the caller's thread or on a worker, so it may use only what the request carries.
std::shared_ptr<const pms::PMSDataStore> buildPmsStore(PmsBuildRequest request)
{
    return pms::PMSDataStore::build(std::move(request.inputs));
}

template<class T>
QList<T> toList(std::vector<T> rows)
{
    // Moves the rows out of the vector instead of copying them; the vector is a by-value parameter
    // and is discarded afterwards.
    return QList<T>(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
}

} // namespace

LedgerBloc::LedgerBloc(LedgerDataQuery &ledger, properties::PropertyCatalogueQuery &hierarchies,
    core::UserSession &session, core::DataChangeNotifier &notifier, QObject *parent)
    : Controller(LedgerInitial {}, parent), m_ledger(ledger), m_hierarchies(hierarchies), m_session(session),
      m_notifier(notifier), m_activeScopeSignature(session.scopeSignature())
{
    // Lets a new event start while an earlier one is waiting, which is why each handler checks
    // again after its waits.
    handleEventsConcurrently();
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(rebuildDelayMs);
    connect(&m_rebuildTimer, &QTimer::timeout, this, [this] {
        if (!isClosed())
            add(RebuildLedgerDerivedStore {});
    });
    m_dataChanges = notifier.batchStream().subscribe(
        [this](const core::DataChangeBatch &batch) { handleDataChange(batch); });
    // The ledger reads the read model, which writes a change after the change's batch went out
    // (a Receive's rows above all): its rows are read again once they are there, at most once in
    // a while during a long catching up.
    m_projectedTimer.setSingleShot(true);
    m_projectedTimer.setInterval(projectedRereadMs);
    connect(&m_projectedTimer, &QTimer::timeout, this, [this] {
        if (!isClosed())
            rereadShown(false, false);
    });
    m_projected = hierarchies.propertyUpdates().subscribe([this](const QSet<QString> &owners) {
        // A timer already running is left alone, unlike the rebuild timer, so a steady stream of
        // updates cannot put the read off. Updates at 0, 100 and 200 ms give one read at 250 ms.
        if (!isClosed() && !m_projectedTimer.isActive()
            && owners.contains(m_session.workspaceOwnerId().value_or(QString())))
            m_projectedTimer.start();
    });
    m_sessionConnection
        = connect(&session, &core::UserSession::changed, this, [this] { handleScopeChanged(); });
}

LedgerBloc::~LedgerBloc()
{
    // Inside a destructor the call resolves to this class's close, which ends the callbacks while
    // the members they use still exist.
    close();
}

void LedgerBloc::close()
{
    // The sources of new events are stopped first, then the base class is closed.
    m_dataChanges.cancel();
    m_projected.cancel();
    disconnect(m_sessionConnection);
    m_rebuildTimer.stop();
    m_projectedTimer.stop();
    Controller::close();
}

bool LedgerBloc::hasActiveScope() const
{
    return m_session.user() && !m_session.currentUserId().isEmpty() && m_session.workspaceOwnerId();
}

int LedgerBloc::leaseGeneration() const
{
    // Only lease and tenant changes move this number. Property and log changes reach the caches
    // through handleDataChange instead.
    return m_notifier.generationForTypes({core::DataType::lease, core::DataType::tenant});
}

std::optional<QString> LedgerBloc::currentKeyFromState() const
{
    if (std::holds_alternative<LedgerLoaded>(state()) || std::holds_alternative<LedgerLoading>(state()))
        return ledgerStateKey(state());
    // For the initial and error states there is no key, and keyOf maps that to the empty string,
    // the same entry the workspace ledger uses.
    return std::nullopt;
}

bool LedgerBloc::isFresh(const CacheEntry &entry, bool force) const
{
    const QString userId = m_session.currentUserId();
    // An entry whose store was reset by a property update is not fresh even if its rows are
    // current. Likewise an entry of generation 7 is read again once the notifier reports 8.
    return !force && entry.scopeSignature == m_session.scopeSignature()
        && entry.ownerId == m_session.workspaceOwnerId() && entry.userId == std::optional<QString>(userId)
        && entry.hasSourceData && entry.store && entry.generation == leaseGeneration();
}

LedgerLoaded LedgerBloc::loadedState(const std::optional<QString> &key, const CacheEntry &entry) const
{
    // Callers check or build the store before they come here, so this marks a broken rule in the
    // controller, not a failed read.
    if (!entry.store)
        throw std::logic_error("Ledger cache is loaded without a PMSDataStore.");
    return LedgerLoaded {entry.ownerId, entry.userId, key, entry.contracts, entry.agreements, entry.payments,
        entry.tenants, {}, entry.store};
}

void LedgerBloc::emitState(LedgerState next)
{
    // An equal state is not set again, so listeners are not notified without a change.
    if (!isClosed() && !(next == state()))
        setState(std::move(next));
}

QCoro::Task<> LedgerBloc::handle(LedgerEvent event)
{
    // Tasks are made before they are awaited: no temporary lives inside an awaited call.
    if (const auto *fetch = std::get_if<FetchLedger>(&event)) {
        QCoro::Task<> fetching = fetchAndUpdate(fetch->propertyId, fetch->forceRefresh);
        co_await std::move(fetching);
    } else if (const auto *navigate = std::get_if<NavigateToLedger>(&event)) {
        QCoro::Task<> fetching = fetchAndUpdate(navigate->propertyId, navigate->forceRefresh);
        co_await std::move(fetching);
    } else if (const auto *update = std::get_if<UpdateLedgerProperties>(&event))
        onUpdateProperties(update->properties);
    else if (std::holds_alternative<UpdateLedgerPropertyLogs>(event)) {
        if (!m_session.workspaceOwnerId())
            m_propertyLogs.clear();
    } else if (std::holds_alternative<RebuildLedgerDerivedStore>(event)) {
        QCoro::Task<> rebuilding = rebuildCurrentStore();
        co_await std::move(rebuilding);
    } else if (std::holds_alternative<ClearLedgerCache>(event))
        onClearCache();
}

QCoro::Task<> LedgerBloc::fetchAndUpdate(std::optional<QString> key, bool force)
{
    // The controller can be destroyed while this coroutine waits. The guarded pointer then turns
    // null and has to be tested before any member is used.
    QPointer<LedgerBloc> self(this);
    const QString signature = m_session.scopeSignature();
    if (!hasActiveScope()) {
        clearAllAccountState();
        emitState(LedgerInitial {});
        co_return;
    }
    // The scope may have changed before the session's signal was handled; clearing here keeps rows
    // of the previous scope from being served.
    if (m_activeScopeSignature != signature) {
        m_activeScopeSignature = signature;
        clearAllAccountState();
    }
    const QString cacheKey = keyOf(key);
    // A second request for the same key joins the running read, even when it is forced.
    // rereadShown empties m_inFlight beforehand so that its own forced fetch really reads again.
    if (const auto running = m_inFlight.constFind(cacheKey); running != m_inFlight.constEnd()) {
        // Copied out of the hash, because the entry can be erased during the wait.
        QFuture<void> done = running->done;
        co_await std::move(done);
        if (!self || isClosed())
            co_return;
        // Looked up only after the wait, since the caches may have changed. If the read left no
        // store, nothing is emitted here.
        const auto entry = m_caches.constFind(cacheKey);
        if (entry != m_caches.constEnd() && entry->store)
            emitState(loadedState(key, *entry));
        co_return;
    }
    // A copy, as the hash can change during the waits below. For an unknown key it is a default
    // entry without a store, which isFresh refuses.
    const CacheEntry entry = m_caches.value(cacheKey);
    if (isFresh(entry, force)) {
        const auto *shown = std::get_if<LedgerLoaded>(&state());
        // Comparing the store pointers tells cheaply whether this very entry is already on show.
        if (!(shown && shown->propertyId == key && shown->dataStore == entry.store))
            emitState(loadedState(key, entry));
        co_return;
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    const quint64 fetchId = ++m_fetchIds;
    // The generation is noted before the read begins, so shownReadHoldsEveryChange can tell
    // whether a change came after it.
    m_inFlight.insert(cacheKey, Fetch {fetchId, promise->future(), m_notifier.globalGeneration()});
    const std::optional<QString> ownerId = m_session.workspaceOwnerId();
    const std::optional<QString> userId = m_session.currentUserId();
    try {
        QCoro::Task<> fetching = performFetch(key, entry, ownerId, signature, userId, force);
        co_await std::move(fetching);
    } catch (const std::exception &error) {
        if (self) {
            core::Logger::log(
                QStringLiteral("Property ledger read failed: %1\n").arg(QString::fromUtf8(error.what())),
                core::LogLevel::error, QString::fromUtf8(error.what()));
            // An error from a scope that is no longer in force is logged but not shown.
            if (!isClosed() && m_session.scopeSignature() == signature)
                emitState(LedgerError {QStringLiteral("Could not load this ledger. Please retry."), key});
        }
    }
    // Comes before the check of self: the promise belongs to this coroutine, and those waiting on
    // it must be released even if the controller is gone.
    promise->finish();
    if (!self)
        co_return;
    // The id protects a newer read of the same key. If fetch 3 is running when a change clears
    // m_inFlight and fetch 4 takes its place, the end of 3 finds id 4 and leaves it there.
    if (const auto running = m_inFlight.constFind(cacheKey);
        running != m_inFlight.constEnd() && running->id == fetchId)
        m_inFlight.erase(running);
}

QCoro::Task<> LedgerBloc::performFetch(std::optional<QString> key, CacheEntry entry,
    std::optional<QString> ownerId, QString signature, std::optional<QString> userId, bool force)
{
    QPointer<LedgerBloc> self(this);
    QElapsedTimer stopwatch;
    stopwatch.start();
    const QString cacheKey = keyOf(key);
    // Epoch, version and generation are all taken before the first wait, as the marks the result
    // is later compared with.
    const quint64 epoch = m_requestEpoch;
    const quint64 version = m_requestVersions.value(cacheKey, 0);
    const qint64 readFrom = m_notifier.globalGeneration();
    // Without force, rows that are stale but have a store stay visible while the new ones are
    // read; otherwise the loading state is shown.
    if (!entry.store || force)
        emitState(LedgerLoading {LedgerAction::fetchLedger, key});
    else
        emitState(loadedState(key, entry));

    QCoro::Task<core::Result<LeaseLedgerData>> reading = m_ledger.getLedgerData(key);
    core::Result<LeaseLedgerData> result = co_await std::move(reading);
    const qint64 sourceMs = stopwatch.elapsed();
    // self is tested first because the remaining conditions use members; the short circuit keeps
    // them from running on a destroyed controller.
    const auto stillCurrent = [&] {
        return self && !isClosed() && epoch == m_requestEpoch && m_session.scopeSignature() == signature;
    };
    if (!stillCurrent() || m_requestVersions.value(cacheKey, 0) != version)
        co_return;
    if (!result) {
        // A failed read does not take away rows that were on show, unless the read was forced or
        // there was no store to fall back on.
        if (!entry.store || force)
            emitState(LedgerError {result.error().customErrorMessage, key});
        else
            emitState(loadedState(key, entry));
        co_return;
    }
    // Taken before the properties are resolved and the store is built, so a lease change during
    // those steps leaves the entry stale for isFresh.
    const int generation = leaseGeneration();
    // Claims the key for this build. If another build raises the version during the waits below,
    // the check before caching drops this one.
    const quint64 built = version + 1;
    m_requestVersions.insert(cacheKey, built);
    LeaseLedgerData data = std::move(*result);
    CacheEntry next;
    next.ownerId = ownerId;
    next.userId = userId;
    next.scopeSignature = signature;
    next.contracts = toList(std::move(data.contracts));
    next.agreements = toList(std::move(data.agreements));
    next.payments = toList(std::move(data.payments));
    next.tenants = toList(std::move(data.tenants));
    next.generation = generation;
    next.readFrom = readFrom;
    next.hasSourceData = true;
    QCoro::Task<QList<properties::PropertyModel>> resolving
        = resolveStoreProperties(next.contracts, ownerId, key, next.tenants);
    next.properties = co_await std::move(resolving);
    // Needed before createStore, which uses members of the controller.
    if (!stillCurrent())
        co_return;
    QCoro::Task<std::shared_ptr<const pms::PMSDataStore>> building = createStore(next);
    next.store = co_await std::move(building);
    if (!stillCurrent() || m_requestVersions.value(cacheKey, 0) != built)
        co_return;
    // Cached before it is emitted and before fetchAndUpdate finishes the promise, so requests that
    // joined this read find the entry.
    m_caches.insert(cacheKey, next);
    emitState(loadedState(key, next));
    const qint64 totalMs = stopwatch.elapsed();
    // Only slow refreshes are logged. A total of 320 ms with 250 ms at the source is reported as
    // 70 ms derived.
    if (totalMs >= 300)
        core::Logger::log(QStringLiteral("Ledger refresh: scoped=%1 source_ms=%2 derived_ms=%3 total_ms=%4")
                              .arg(key ? u"true" : u"false")
                              .arg(sourceMs)
                              .arg(totalMs - sourceMs)
                              .arg(totalMs),
            core::LogLevel::debug);
}

QCoro::Task<QList<properties::PropertyModel>> LedgerBloc::resolveStoreProperties(
    const QList<ContractModel> &contracts, std::optional<QString> ownerId, std::optional<QString> key,
    const QList<TenantModel> &tenants)
{
    const bool scoped = key && !key->isEmpty();
    // For the workspace ledger the list from the last UpdateLedgerProperties is enough, in the
    // order it arrived, and the catalogue is not asked.
    if (!scoped && !m_latestProperties.isEmpty()) {
        QList<properties::PropertyModel> kept;
        for (const QString &id : std::as_const(m_latestOrder))
            if (m_latestProperties.value(id).userId == ownerId)
                kept.append(m_latestProperties.value(id));
        co_return kept;
    }
    QStringList ids;
    QSet<QString> seen;
    // Gathers each id once, in order of first appearance, skipping absent and empty ones.
    const auto collect = [&](const std::optional<QString> &id) {
        if (id && !id->isEmpty() && !seen.contains(*id)) {
            seen.insert(*id);
            ids.append(*id);
        }
    };
    // The ledger's own property goes first and is included even when no contract or tenant names
    // it.
    if (scoped)
        collect(key);
    for (const auto &contract : contracts)
        collect(contract.propertyId);
    for (const auto &tenant : tenants)
        collect(tenant.propertyId);
    if (ids.isEmpty())
        co_return {};
    const QString owner = ownerId.value_or(QString());
    QCoro::Task<properties::PropertyHierarchyList> asking
        = m_hierarchies.getPropertyHierarchies(owner, ids, scoped);
    // After this wait only locals are used, so no check of self is needed here; the caller makes
    // it.
    const properties::PropertyHierarchyList chains = co_await std::move(asking);
    QList<properties::PropertyModel> flat;
    QHash<QString, qsizetype> position;
    for (const auto &asked : chains) {
        for (const auto &property : asked.second) {
            const QString propertyId = property.propertyId.value_or(QString());
            if (propertyId.isEmpty())
                continue;
            // Chains can share properties. A later copy replaces the earlier one but keeps its
            // position, so the chains A, B and A', C become A', B, C.
            if (const auto at = position.constFind(propertyId); at != position.constEnd())
                flat[*at] = property;
            else {
                position.insert(propertyId, flat.size());
                flat.append(property);
            }
        }
    }
    co_return flat;
}

QCoro::Task<std::shared_ptr<const pms::PMSDataStore>> LedgerBloc::createStore(const CacheEntry &entry)
{
    QSet<QString> ids;
    for (const auto &property : entry.properties)
        if (property.propertyId)
            ids.insert(*property.propertyId);
    PmsBuildRequest request;
    // Qt lists share their data until one is modified, so filling the request does not copy the
    // rows.
    request.inputs.properties = entry.properties;
    request.inputs.tenants = entry.tenants;
    request.inputs.contracts = entry.contracts;
    request.inputs.agreements = entry.agreements;
    request.inputs.payments = entry.payments;
    if (!ids.isEmpty())
        for (const auto &log : std::as_const(m_propertyLogs))
            if (ids.contains(log.propertyId))
                request.inputs.propertyLogs.append(log);
    // A build of 24999 records runs right here, one of 25000 goes to a worker so that it does not
    // block this thread.
    if (request.recordCount() < workerRecordThreshold)
        co_return buildPmsStore(std::move(request));
    ++m_workerBuilds;
    // The request moves into the task, so the worker touches neither the controller nor the cache
    // entry. The lambda is mutable because the build moves the lists out of it.
    QFuture<std::shared_ptr<const pms::PMSDataStore>> built = QtConcurrent::run(
        [request = std::move(request)]() mutable { return buildPmsStore(std::move(request)); });
    co_return co_await built;
}

void LedgerBloc::onUpdateProperties(const QList<properties::PropertyModel> &list)
{
    const std::optional<QString> owner = m_session.workspaceOwnerId();
    // The new list replaces the old one completely; without a workspace owner nothing is kept.
    m_latestProperties.clear();
    m_latestOrder.clear();
    if (!owner)
        return;
    for (const auto &property : list) {
        if (property.userId != owner || !property.propertyId)
            continue;
        // A repeated id keeps its first place in the order, while the insert below lets the last
        // copy of the property win.
        if (!m_latestProperties.contains(*property.propertyId))
            m_latestOrder.append(*property.propertyId);
        m_latestProperties.insert(*property.propertyId, property);
    }
    for (auto entry = m_caches.begin(); entry != m_caches.end(); ++entry) {
        // Only properties named by the entry's own contracts or tenants are refreshed or added.
        // Others in the entry, such as parents nobody names, keep the copy they had.
        QStringList gathered;
        for (const auto &contract : std::as_const(entry->contracts))
            if (contract.propertyId)
                gathered.append(*contract.propertyId);
        for (const auto &tenant : std::as_const(entry->tenants))
            if (tenant.propertyId)
                gathered.append(*tenant.propertyId);
        QList<properties::PropertyModel> merged = entry->properties;
        for (const QString &id : std::as_const(gathered)) {
            const auto fresh = m_latestProperties.constFind(id);
            if (fresh == m_latestProperties.constEnd())
                continue;
            const auto at
                = std::find_if(merged.begin(), merged.end(), [&](const properties::PropertyModel &p) {
                      return p.propertyId == std::optional<QString>(id);
                  });
            if (at != merged.end())
                *at = *fresh;
            else
                merged.append(*fresh);
        }
        entry->properties = merged;
        // The store was built from the old properties. Without it the entry is not fresh, so it is
        // either rebuilt by the timer or read again on the next fetch.
        entry->store.reset();
    }
    scheduleRebuild();
}

void LedgerBloc::scheduleRebuild()
{
    // Starting a running timer restarts it, so a burst of updates ends in one rebuild: updates at
    // 0, 30 and 60 ms give one at 108 ms.
    m_rebuildTimer.start();
}

QCoro::Task<> LedgerBloc::rebuildCurrentStore()
{
    QPointer<LedgerBloc> self(this);
    // Every store is dropped but only one is rebuilt below. The other ledgers are read again when
    // someone asks for them.
    for (auto entry = m_caches.begin(); entry != m_caches.end(); ++entry)
        entry->store.reset();
    const std::optional<QString> key = currentKeyFromState();
    const QString cacheKey = keyOf(key);
    const auto found = m_caches.constFind(cacheKey);
    if (found == m_caches.constEnd() || !found->hasSourceData)
        co_return;
    // Works on a copy, because a reference into the hash could dangle after the wait.
    CacheEntry entry = *found;
    const quint64 version = m_requestVersions.value(cacheKey, 0) + 1;
    m_requestVersions.insert(cacheKey, version);
    QCoro::Task<std::shared_ptr<const pms::PMSDataStore>> building = createStore(entry);
    entry.store = co_await std::move(building);
    // If another build claimed the key during the wait, its version has moved on and this result
    // is dropped.
    if (!self || isClosed() || m_requestVersions.value(cacheKey, 0) != version)
        co_return;
    entry.generation = leaseGeneration();
    m_caches.insert(cacheKey, entry);
    emitState(loadedState(key, entry));
}

void LedgerBloc::handleDataChange(const core::DataChangeBatch &batch)
{
    if (isClosed() || !batch.affectsAny(ledgerDataTypes))
        return;
    // The read a write's own screen asked for after the write holds it already: read once.
    if (!batch.affects(core::DataType::log) && batch.source != QStringLiteral("property-cascade-delete")
        && shownReadHoldsEveryChange()) {
        forgetAllButShown();
        return;
    }
    rereadShown(
        batch.affects(core::DataType::log), batch.source == QStringLiteral("property-cascade-delete"));
}

bool LedgerBloc::shownReadHoldsEveryChange() const
{
    const bool shown
        = std::holds_alternative<LedgerLoaded>(state()) || std::holds_alternative<LedgerLoading>(state());
    const std::optional<QString> key = ledgerStateKey(state());
    // The workspace ledger has no key, so the answer for it is false and a change always goes on
    // to rereadShown.
    if (!shown || !key || !hasActiveScope())
        return false;
    const qint64 now = m_notifier.globalGeneration();
    // A running read counts before the cached entry, as its result will replace it. With the
    // global generation at 12, a read begun at 12 holds every change; one begun at 11 does not.
    if (const auto running = m_inFlight.constFind(keyOf(key)); running != m_inFlight.constEnd())
        return running->readFrom == now;
    const auto entry = m_caches.constFind(keyOf(key));
    return entry != m_caches.constEnd() && entry->hasSourceData && entry->store && entry->readFrom == now
        && entry->scopeSignature == m_session.scopeSignature();
}

void LedgerBloc::forgetAllButShown()
{
    const QString shown = keyOf(ledgerStateKey(state()));
    // erase returns the next iterator, so the loop advances exactly once on either branch.
    for (auto it = m_caches.begin(); it != m_caches.end();)
        it = it.key() == shown ? std::next(it) : m_caches.erase(it);
    for (auto it = m_inFlight.begin(); it != m_inFlight.end();)
        it = it.key() == shown ? std::next(it) : m_inFlight.erase(it);
    // A read of another ledger still running keeps nothing it answers.
    for (auto it = m_requestVersions.begin(); it != m_requestVersions.end(); ++it)
        if (it.key() != shown)
            ++it.value();
}

void LedgerBloc::rereadShown(bool logsChanged, bool propertiesDeleted)
{
    const bool shown
        = std::holds_alternative<LedgerLoaded>(state()) || std::holds_alternative<LedgerLoading>(state());
    const std::optional<QString> key = ledgerStateKey(state());
    // A pending rebuild would find nothing to work on once the caches are cleared.
    m_rebuildTimer.stop();
    // Reads still running compare against the old epoch and drop their results, although their
    // entries and versions are removed below.
    ++m_requestEpoch;
    m_caches.clear();
    m_inFlight.clear();
    m_requestVersions.clear();
    if (logsChanged)
        m_propertyLogs.clear();
    // The kept property list can still name deleted properties. Once it is empty,
    // resolveStoreProperties asks the catalogue.
    if (propertiesDeleted) {
        m_latestProperties.clear();
        m_latestOrder.clear();
    }
    if (shown && hasActiveScope()) {
        // With no page known the read goes ahead. With pages known and all of them hidden it is
        // only noted, and setViewShown picks it up.
        if (!m_views.isEmpty() && !m_views.values().contains(true)) {
            m_rereadWaiting = true;
            return;
        }
        m_rereadWaiting = false;
        // Only a ledger with a key is fetched again here. The workspace ledger goes back to the
        // initial state through the clear event.
        if (key) {
            ++m_changeRereads;
            add(FetchLedger {key, true});
        } else
            add(ClearLedgerCache {});
    }
}

void LedgerBloc::setViewShown(const QObject *view, bool shown)
{
    m_views.insert(view, shown);
    // Several changes that arrived while the pages were hidden lead to this single read.
    if (shown && m_rereadWaiting && !isClosed())
        rereadShown(false, false);
}

void LedgerBloc::forgetView(const QObject *view)
{
    // The pointer serves only as a key and is never dereferenced, but an entry left behind would
    // keep counting as a page. When the last one goes, changes are read at once again.
    m_views.remove(view);
}

void LedgerBloc::handleScopeChanged()
{
    const QString signature = m_session.scopeSignature();
    // The session also signals changes that leave the scope as it was; those must not cost the
    // cached ledgers.
    if (signature == m_activeScopeSignature || isClosed())
        return;
    // Stored before the event is queued, so a repeated signal with the same signature does not add
    // a second clear.
    m_activeScopeSignature = signature;
    add(ClearLedgerCache {});
}

void LedgerBloc::clearAllAccountState()
{
    m_rebuildTimer.stop();
    // Reads that began before the clear see a different epoch when they resume and cannot put
    // their rows back into the emptied caches.
    ++m_requestEpoch;
    m_activeScopeSignature = m_session.scopeSignature();
    m_latestProperties.clear();
    m_latestOrder.clear();
    m_propertyLogs.clear();
    m_caches.clear();
    m_inFlight.clear();
    m_requestVersions.clear();
}

void LedgerBloc::onClearCache()
{
    clearAllAccountState();
    emitState(LedgerInitial {});
}

} // namespace lease
