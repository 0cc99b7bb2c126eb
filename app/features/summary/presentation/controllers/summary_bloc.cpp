/*
 * Holds the asset counts shown to the user as one map keyed by property id, and keeps it current.
 * A request is remembered as tracked and then fetched; a data change fetches all tracked kinds and
 * ids again. Logout or a change of session scope clears both the map and the tracking. Fetches are
 * not awaited by the event handler, so a generation counter and the session scope decide whether a
 * late result may still be used.
 */
#include "features/summary/presentation/controllers/summary_bloc.h"

#include <QPointer>

namespace summary {

namespace {

// Recognises missing sign-in by the message text, ignoring case, so rewording those messages
// changes which errors are shown.
bool summaryDroppedFailure(const QString &message)
{
    const QString lower = message.toLower();
    return lower.contains(QStringLiteral("unauthorized"))
        || lower.contains(QStringLiteral("not authenticated"));
}

} // namespace

SummaryBloc::SummaryBloc(GetSummaryCountsUseCase &getCounts, core::UserSession &session,
    core::DataChangeNotifier &notifier, core::EventBus &bus, QObject *parent)
    : Controller(SummaryLoaded {}, parent), m_getCounts(getCounts), m_session(session),
      m_activeScope(session.scopeSignature())
{
    // Only changes to properties, leases or tenants cause a refresh. The batch's generation is
    // separate from m_generation, which handle() counts up itself.
    m_dataChanges = notifier.batchStream().subscribe([this](const core::DataChangeBatch &batch) {
        if (batch.affectsAny({core::DataType::property, core::DataType::lease, core::DataType::tenant})
            && signedIn())
            add(RefreshPropertyCounts {batch.generation});
    });
    m_logouts = bus.on<core::UserLoggedOutEvent>().subscribe(
        [this](const core::UserLoggedOutEvent &) { add(ClearSummary {}); });
    m_sessionListener
        = connect(&m_session, &core::UserSession::changed, this, [this] { onSessionChanged(); });
}

SummaryBloc::~SummaryBloc()
{
    close();
}

// The sources of events are cut off before the base class closes, so none of them adds an event to
// a closed controller. The destructor calls this again after an explicit close.
void SummaryBloc::close()
{
    disconnect(m_sessionListener);
    m_dataChanges.cancel();
    m_logouts.cancel();
    Controller::close();
}

bool SummaryBloc::signedIn() const
{
    const auto &user = m_session.user();
    return user && !user->userId.isEmpty();
}

bool SummaryBloc::tracksNothing() const
{
    return m_trackedKinds.isEmpty() && m_trackedIds.empty();
}

// The session may report changes that leave the scope the same; those keep the counts and the
// tracking.
void SummaryBloc::onSessionChanged()
{
    const QString scope = m_session.scopeSignature();
    if (scope == m_activeScope)
        return;
    m_activeScope = scope;
    if (!isClosed())
        add(ClearSummary {});
}

QCoro::Task<> SummaryBloc::handle(SummaryEvent event)
{
    if (std::holds_alternative<ClearSummary>(event)) {
        // Raising the generation makes reads still under way outdated, so they cannot refill the
        // cleared map.
        ++m_generation;
        m_trackedKinds.clear();
        m_trackedIds.clear();
        setState(SummaryLoaded {});
        co_return;
    }
    if (!signedIn())
        co_return;
    // Reads run beside later events; the generation decides which of them may still emit.
    if (const auto *request = std::get_if<GetPropertyCounts>(&event)) {
        // Not awaited, so the handler ends and later events are taken while the read is pending.
        QCoro::Task<> running = track(*request, ++m_generation);
        Q_UNUSED(running);
        co_return;
    }
    if (tracksNothing())
        co_return;
    QCoro::Task<> running = refresh(++m_generation);
    Q_UNUSED(running);
}

// Records the request before fetching, so a refresh can repeat it. Without an id the whole kind is
// tracked, otherwise the id is added to its kind's list; duplicates are skipped in both.
QCoro::Task<> SummaryBloc::track(GetPropertyCounts event, qint64 generation)
{
    if (!event.propertyId || event.propertyId->isEmpty()) {
        if (!m_trackedKinds.contains(event.kind))
            m_trackedKinds.append(event.kind);
    } else {
        auto found = std::find_if(m_trackedIds.begin(), m_trackedIds.end(),
            [&](const auto &entry) { return entry.first == event.kind; });
        if (found == m_trackedIds.end()) {
            m_trackedIds.emplace_back(event.kind, QStringList {});
            found = std::prev(m_trackedIds.end());
        }
        if (!found->second.contains(*event.propertyId))
            found->second.append(*event.propertyId);
    }
    // An empty id asks for the whole kind, and is fetched as such, so the kind's old entries go.
    const std::optional<QString> id
        = event.propertyId && !event.propertyId->isEmpty() ? event.propertyId : std::nullopt;
    const bool goOn = co_await fetchAndEmit(event.kind, generation, id);
    Q_UNUSED(goOn);
}

QCoro::Task<> SummaryBloc::refresh(qint64 generation)
{
    // The controller can be destroyed while a fetch is suspended. The pointer is tested first in
    // each condition, before any member is touched.
    QPointer<SummaryBloc> self(this);
    // Iterates over a copy, because a clear or a new request can change the tracked lists during
    // an await. The ids below are copied for the same reason.
    const QList<core::PropertyType> kinds = m_trackedKinds;
    for (const core::PropertyType kind : kinds) {
        if (!self || isClosed() || generation != m_generation)
            co_return;
        const bool goOn = co_await fetchAndEmit(kind, generation, std::nullopt);
        if (!goOn)
            co_return;
    }
    if (!self)
        co_return;
    const auto tracked = m_trackedIds;
    for (const auto &[kind, ids] : tracked) {
        // A kind tracked as a whole was already fetched in the first loop.
        if (kinds.contains(kind))
            continue;
        for (const QString &id : ids) {
            if (!self || isClosed() || generation != m_generation)
                co_return;
            const bool goOn = co_await fetchAndEmit(kind, generation, id);
            if (!goOn)
                co_return;
        }
    }
}

// Returns false when a refresh should stop: the controller is gone or closed, the scope changed or
// a newer request took over. An error returns true, so the remaining fetches still run.
QCoro::Task<bool> SummaryBloc::fetchAndEmit(
    core::PropertyType kind, qint64 generation, std::optional<QString> propertyId)
{
    QPointer<SummaryBloc> self(this);
    // Taken before the await and compared after it, so counts read for one scope are not shown in
    // another.
    const QString scope = m_session.scopeSignature();
    std::optional<core::Result<std::vector<SummaryCountEntity>>> result;
    QString thrown;
    try {
        result = co_await m_getCounts.call(kind, propertyId);
    } catch (const std::exception &error) {
        thrown = QString::fromUtf8(error.what());
    }
    if (!self || isClosed() || m_session.scopeSignature() != scope)
        co_return false;
    if (!result) {
        if (!thrown.toLower().contains(QStringLiteral("not authenticated")))
            setState(SummaryError {thrown});
        co_return true;
    }
    // If this read began as generation 4 and another request has since made it 5, its result is
    // dropped.
    if (generation != m_generation)
        co_return false;
    if (!*result) {
        if (!summaryDroppedFailure(result->error().customErrorMessage))
            setState(SummaryError {result->error().customErrorMessage});
        co_return true;
    }
    QMap<QString, SummaryCountEntity> counts;
    // After an error state there is no map to build on, so the new one starts empty.
    if (const auto *loaded = std::get_if<SummaryLoaded>(&state()))
        counts = loaded->counts;
    // Old entries go before the new ones are added: all of this kind without an id, else just the
    // one property. A property whose read returns nothing therefore disappears, while other kinds
    // stay.
    if (!propertyId) {
        for (auto it = counts.begin(); it != counts.end();) {
            if (it->propertyType == kind)
                it = counts.erase(it);
            else
                ++it;
        }
    } else {
        counts.remove(*propertyId);
    }
    for (const SummaryCountEntity &entity : **result)
        counts.insert(entity.propertyId, entity);
    setState(SummaryLoaded {counts});
    co_return true;
}

} // namespace summary
