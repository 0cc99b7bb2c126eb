/*
 * Turns requests, data changes and session changes into one series of totals states. The two
 * listeners do no loading themselves: they add events, and handle() either starts a load or
 * clears. m_generation ties these paths together, because a load and a clear each take a new
 * number and a load that wakes with an older one ends without setting a state.
 */
#include "features/summary/presentation/controllers/total_summary_bloc.h"

#include <QPointer>

namespace summary {

TotalSummaryBloc::TotalSummaryBloc(GetTotalSummaryCountsUseCase &getTotals, core::UserSession &session,
    core::DataChangeNotifier &notifier, QObject *parent)
    : Controller(TotalSummaryInitial {}, parent), m_getTotals(getTotals), m_session(session),
      m_activeScope(session.scopeSignature())
{
    m_dataChanges = notifier.batchStream().subscribe([this](const core::DataChangeBatch &batch) {
        if (!batch.affectsAny({core::DataType::property, core::DataType::lease, core::DataType::tenant}))
            return;
        // Before the first request m_requested is empty, so a data change starts no load.
        if (m_requested && signedIn())
            add(GetTotalSummaryCounts {core::CountType::assets, false, batch.generation});
    });
    m_sessionListener
        = connect(&m_session, &core::UserSession::changed, this, [this] { onSessionChanged(); });
}

TotalSummaryBloc::~TotalSummaryBloc()
{
    close();
}

void TotalSummaryBloc::close()
{
    // Both sources are cut before the base class closes, so neither can add an event to a closed
    // controller.
    disconnect(m_sessionListener);
    m_dataChanges.cancel();
    Controller::close();
}

bool TotalSummaryBloc::signedIn() const
{
    const auto &user = m_session.user();
    return user && !user->userId.isEmpty();
}

void TotalSummaryBloc::onSessionChanged()
{
    const QString scope = m_session.scopeSignature();
    // The session can signal changes that leave the scope as it was; the totals then stay.
    if (scope == m_activeScope)
        return;
    m_activeScope = scope;
    if (!isClosed())
        add(TotalSummaryClearCache {});
}

QCoro::Task<> TotalSummaryBloc::handle(TotalSummaryEvent event)
{
    if (const auto *request = std::get_if<GetTotalSummaryCounts>(&event)) {
        // Runs beside later events; the generation decides which result is shown.
        QCoro::Task<> running = load(*request);
        Q_UNUSED(running);
        co_return;
    }
    // Raised before anything else, so a load still waiting cannot emit over the cleared state:
    // load 4 wakes, finds 5 and ends. m_requested is kept, which lets a signed-in new scope reload
    // at once.
    ++m_generation;
    if (m_requested && signedIn())
        add(GetTotalSummaryCounts {core::CountType::assets, false, std::nullopt});
    else
        setState(TotalSummaryInitial {});
}

QCoro::Task<> TotalSummaryBloc::load(GetTotalSummaryCounts event)
{
    m_requested = core::CountType::assets;
    const qint64 generation = ++m_generation;
    const QString scope = m_session.scopeSignature();
    if (!signedIn()) {
        setState(TotalSummaryInitial {});
        co_return;
    }
    if (event.showLoading && !std::holds_alternative<TotalSummaryLoaded>(state()))
        setState(TotalSummaryLoading {});
    // The controller may be destroyed during the wait. The pointer is tested first below because
    // the other tests read members.
    QPointer<TotalSummaryBloc> self(this);
    core::Result<SummaryCountTotalsEntity> totals = co_await m_getTotals.call(core::CountType::assets);
    if (!self || isClosed() || generation != m_generation || m_session.scopeSignature() != scope)
        co_return;
    if (totals)
        setState(TotalSummaryLoaded {*totals});
    else
        setState(TotalSummaryError {totals.error().customErrorMessage});
}

} // namespace summary
