/*
 * Shows one property's ledger and keeps it current. Reads are asked of the ledger controller as
 * events, and its states come back through the subscription: those of other properties are
 * skipped, the rest go to react, which updates the accepted data, the error and the retry state,
 * and then to rebuild, which chooses the widget from those fields. Because rebuild works from
 * fields alone, timers, settings, theme changes and closing sheets can call it too. Finished lease
 * commands queue forced reads that run one after another, and a generation number drops finance
 * records that arrive too late.
 */
#include "features/ledger/presentation/pages/ledger_page.h"

#include "config/router/page_subscription.h"
#include "features/lease/domain/queries/contract_finance_query.h"
#include "features/ledger/presentation/widgets/ledger_display_currency.h"
#include "features/ledger/presentation/widgets/ledger_view.h"
#include "i18n/refusal_texts.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_skeletons.h"

#include <QShortcut>
#include <QVBoxLayout>

namespace lease {

// Subscribes before the first request, so that its answer finds the page listening. The options
// are moved into m_options first, and the display currency is then built from that member, not
// from the emptied parameter.
LedgerPage::LedgerPage(
    LedgerBloc &bloc, const routing::PageContext &context, Options options, QWidget *parent)
    : QWidget(parent), m_bloc(bloc), m_context(context), m_options(std::move(options)),
      m_display(new LedgerDisplayCurrency(m_options.exchange, this))
{
    setObjectName(QStringLiteral("ledger-page"));
    m_memory = std::make_shared<LedgerViewMemory>();
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { request(true); });
    m_refetchTimer.setSingleShot(true);
    m_refetchTimer.setInterval(refetchTimeout);
    // No answer in time: the next read goes ahead as if it had come.
    connect(&m_refetchTimer, &QTimer::timeout, this, [this] {
        m_refetching = false;
        runRefetches();
    });
    // A new theme or language draws the page again; the first drawing is the first state's.
    m_context.onAppearanceChanged(this, [this] {
        if (!m_content)
            return;
        m_builtFor.reset();
        rebuild();
    });
    routing::subscribe(this, m_bloc, [this](const LedgerState &state) {
        if (!concernsPage(state))
            return;
        // A loaded or an error state both count as the answer to the queued read; a loading state
        // only says that it has begun. The next queued read waits for the event loop, so it is not
        // added from inside the delivery of this state.
        if (m_refetching && !std::holds_alternative<LedgerLoading>(state)) {
            m_refetching = false;
            m_refetchTimer.stop();
            QTimer::singleShot(0, this, [this] { runRefetches(); });
        }
        react(state);
        rebuild();
    });
    // The schedules are computed in the calendar in force and the amounts shown in the currencies
    // chosen: another of them reads the ledger again (its data reaches it through the controller).
    m_context.keepCurrent(this,
        {.workspace = false,
            .settings = {routing::PageSetting::calendar, routing::PageSetting::baseCurrency,
                routing::PageSetting::displayCurrency}},
        [this](const routing::PageChange &) { settingsChanged(); });
    m_display->follow(m_options.settings ? &*m_options.settings : nullptr);
    // A rate read: the amounts drawn again in place.
    connect(m_display, &LedgerDisplayCurrency::changed, this, [this] { rebuild(); });
    // The controller reads the shown ledger again for a change only while a page of it is on screen.
    m_shownTo = &m_bloc;
    // The page starts out reported as hidden; the event filter it installs on itself reports each
    // later show and hide.
    m_bloc.setViewShown(this, false);
    installEventFilter(this);
    auto *refreshKey = new QShortcut(QKeySequence::Refresh, this);
    refreshKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(refreshKey, &QShortcut::activated, this, [this] { refresh(); });
    if (m_options.leaseBloc)
        connect(m_options.leaseBloc, &core::ControllerBase::stateChanged, this,
            [this] { leaseStateChanged(m_options.leaseBloc->state()); });
    // Not forced, unlike the retries and the refresh key, which ask for a fresh read.
    request(false);
    // No state of the page's own yet (another property's, or none): the loading view.
    if (!m_content)
        rebuild();
}

// The controller may already be gone, in which case the QPointer is null and there is nothing to
// withdraw from. Otherwise the page must be forgotten, since the controller was given its address.
LedgerPage::~LedgerPage()
{
    if (m_shownTo)
        m_shownTo->forgetView(this);
    m_retryTimer.stop();
    m_refetchTimer.stop();
}

bool LedgerPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only the page's own events count. The result of the base class is returned, so the event
    // still reaches the widget.
    if (watched == this && m_shownTo && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        m_shownTo->setViewShown(this, event->type() == QEvent::Show);
    return QWidget::eventFilter(watched, event);
}

void LedgerPage::refresh()
{
    const LedgerState &state = m_bloc.state();
    // Without a property there is nothing to read, and a read of this ledger already under way is
    // not doubled. A loading state of another property does not hold the refresh back.
    if (m_options.propertyId.isEmpty()
        || (std::holds_alternative<LedgerLoading>(state) && concernsPage(state)))
        return;
    m_bloc.add(FetchLedger {m_options.propertyId, true});
}

void LedgerPage::settingsChanged()
{
    if (m_options.currentSettings)
        m_options.settings = m_options.currentSettings();
    // Another pair of currencies draws the view again, where the user was.
    m_display->follow(m_options.settings ? &*m_options.settings : nullptr);
    // Drawn before the read, so a new currency shows at once on the data in hand while the new
    // schedules are still on their way.
    rebuild();
    // The schedules follow the calendar.
    refresh();
}

// Counts the request even when a read is running. Two commands finishing close together give two
// reads: the first takes the count from 1 to 0 and starts, the second leaves it at 1 until the
// first is answered or times out.
void LedgerPage::queueRefetch()
{
    ++m_queuedRefetches;
    runRefetches();
}

void LedgerPage::runRefetches()
{
    if (m_refetching || m_queuedRefetches == 0)
        return;
    --m_queuedRefetches;
    // Set before the event is added, so that an answer to this read finds the flag up and can
    // clear it.
    m_refetching = true;
    m_refetchTimer.start();
    m_bloc.add(FetchLedger {m_options.propertyId, true});
}

// Does nothing when property, type and contract are all unchanged. A different contract of the
// same property is a new target too, and drops the accepted data like another property would.
void LedgerPage::setTarget(
    const QString &propertyId, core::PropertyType type, std::optional<QString> contractId)
{
    if (propertyId == m_options.propertyId && contractId == m_options.initialContractIdToExpand
        && type == m_options.propertyType)
        return;
    m_options.propertyId = propertyId;
    m_options.propertyType = type;
    m_options.initialContractIdToExpand = std::move(contractId);
    m_showingHistory = false;
    // A fresh memory also forgets which initial contract was shown, so rebuild picks the scope for
    // the new one.
    m_memory = std::make_shared<LedgerViewMemory>();
    m_propertyLogs.clear();
    m_logsFingerprint.reset();
    // Makes a finance read still running for the earlier target discard its result.
    ++m_logsGeneration;
    m_retryTimer.stop();
    m_acceptedState.reset();
    m_filteredStore.reset();
    m_filteredSource = nullptr;
    // With the accepted state gone, this makes the rebuild below show the loading view.
    m_awaitingTarget = true;
    m_errorMessage.reset();
    m_consistencyRetries = 0;
    m_builtFor.reset();
    request(false);
    rebuild();
}

void LedgerPage::leaseStateChanged(const leasing::LeaseState &state)
{
    // Only the page on screen tells the user and reads again.
    if (isVisible() && tellLedgerLeaseOutcome(this, m_context, state))
        queueRefetch();
}

QCoro::Task<> LedgerPage::readPropertyLogs(std::shared_ptr<const pms::PMSDataStore> store)
{
    // A copy of the pointer, held by the coroutine, keeps the query alive across the wait even if
    // the page is deleted meanwhile.
    const std::shared_ptr<ContractFinanceQuery> finance = m_options.finance;
    if (!finance || m_options.propertyId.isEmpty())
        co_return;
    QSet<QString> contractIds;
    for (const ContractModel &contract : store->contracts())
        if (contract.contractId)
            contractIds.insert(*contract.contractId);
    // Each read takes its own number, so when two overlap only the later one may store its
    // records.
    const int generation = ++m_logsGeneration;
    QPointer<LedgerPage> self(this);
    QList<properties::PropertyLog> logs;
    try {
        auto reading = finance->propertyLogs(m_options.propertyId, contractIds);
        logs = co_await std::move(reading);
    } catch (const std::exception &) {
        // The fees then show once the contract's own records load.
        co_return;
    }
    // The page may have been deleted during the wait, so self is tested before any member is
    // touched.
    if (!self || generation != m_logsGeneration)
        co_return;
    m_propertyLogs = std::move(logs);
    // Into the view on screen, whose cards keep what the user is doing.
    if (m_view)
        m_view->setPropertyLogs(m_propertyLogs);
}

void LedgerPage::request(bool force)
{
    m_bloc.add(NavigateToLedger {m_options.propertyId, force});
}

bool LedgerPage::concernsPage(const LedgerState &state) const
{
    if (std::holds_alternative<LedgerInitial>(state))
        return false;
    // The page's id is wrapped in an optional that always has a value, so the workspace-wide
    // ledger, whose key is none, never matches, not even for a page with an empty id.
    return ledgerStateKey(state) == std::optional<QString>(m_options.propertyId);
}

bool LedgerPage::missesExpectedContract(const LedgerLoaded &loaded) const
{
    const auto &expected = m_options.initialContractIdToExpand;
    if (!expected || expected->isEmpty())
        return false;
    // Both sides are optionals and the expected one is set here, so a contract without an id never
    // counts as a match.
    return std::none_of(loaded.contracts.begin(), loaded.contracts.end(),
        [&](const ContractModel &contract) { return contract.contractId == expected; });
}

// Updates the fields rebuild reads. A loading state keeps the accepted data, so the ledger stays
// on screen during a reread.
void LedgerPage::react(const LedgerState &state)
{
    if (std::holds_alternative<LedgerLoading>(state)) {
        m_awaitingTarget = true;
        m_errorMessage.reset();
    } else if (const auto *loaded = std::get_if<LedgerLoaded>(&state)) {
        // With two retries allowed, a first and a second answer lacking the contract are put aside
        // and lead to another read; a third is accepted as it is, so a contract that does not
        // exist cannot keep the page loading.
        if (missesExpectedContract(*loaded) && m_consistencyRetries < maxConsistencyRetries) {
            m_acceptedState.reset();
            m_filteredStore.reset();
            m_filteredSource = nullptr;
            scheduleConsistencyRetry();
        } else
            accept(*loaded);
    } else if (const auto *error = std::get_if<LedgerError>(&state)) {
        m_retryTimer.stop();
        m_awaitingTarget = false;
        // After a failed reread the data already accepted stays on screen, and the message is not
        // kept.
        if (!m_acceptedState)
            m_errorMessage = error->message;
    }
}

void LedgerPage::accept(const LedgerLoaded &loaded)
{
    m_retryTimer.stop();
    // Compared by identity: the filtered copy was made from one particular store and must not
    // outlive its replacement.
    if (!m_acceptedState || m_acceptedState->dataStore != loaded.dataStore) {
        m_filteredStore.reset();
        m_filteredSource = nullptr;
    }
    m_acceptedState = loaded;
    m_awaitingTarget = false;
    m_errorMessage.reset();
}

// The counter chooses the wait: at 0 it is 160 ms, at 1 it is 420 ms, at 2 nothing is scheduled. A
// timer already running is left alone, so several incomplete answers in a row use up one retry,
// not several.
void LedgerPage::scheduleConsistencyRetry()
{
    if (m_retryTimer.isActive() || m_consistencyRetries >= maxConsistencyRetries)
        return;
    m_retryTimer.setInterval(m_consistencyRetries == 0 ? 160 : 420);
    ++m_consistencyRetries;
    m_awaitingTarget = true;
    m_retryTimer.start();
}

// Filters once per source store and property, since rebuild asks on each call. The raw source
// pointer is only compared, never followed.
std::shared_ptr<const pms::PMSDataStore> LedgerPage::filteredStore(
    const std::shared_ptr<const pms::PMSDataStore> &store)
{
    if (m_filteredStore && m_filteredStoreFingerprint == store->fingerprint()
        && m_filteredStorePropertyId == m_options.propertyId && m_filteredSource == store.get())
        return m_filteredStore;
    m_filteredStore = m_options.propertyId.isEmpty() ? store : store->filterByProperty(m_options.propertyId);
    m_filteredStoreFingerprint = store->fingerprint();
    m_filteredStorePropertyId = m_options.propertyId;
    m_filteredSource = store.get();
    return m_filteredStore;
}

void LedgerPage::showWidget(QWidget *widget, Shown shown)
{
    if (m_content) {
        // Out of the layout at once; deleted once the event that led here has been handled.
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = widget;
    // Becomes null for a skeleton or a card, so m_view never points at the view just replaced.
    m_view = qobject_cast<LedgerView *>(widget);
    if (m_view)
        connect(m_view, &LedgerView::sheetClosed, this, [this] {
            // Put off to the event loop, because the rebuild may replace the very view that is
            // sending this signal.
            if (m_rebuildPending)
                QTimer::singleShot(0, this, [this] { rebuild(); });
        });
    m_shown = shown;
    m_layout->addWidget(widget);
}

// Picks what to show in a fixed order: an open sheet postpones everything, then comes the loading
// view or error card without accepted data, then the empty card, and last the ledger view, reused
// if nothing it was drawn from has changed.
void LedgerPage::rebuild()
{
    // A sheet opened from the view keeps it (and what the sheet returns to) until it closes.
    if (m_view && m_view->hasOpenSheet()) {
        m_rebuildPending = true;
        return;
    }
    m_rebuildPending = false;
    const auto loadingView = [this] {
        const QString name = m_context.text(QStringLiteral("loadingContent"));
        // The placeholder on screen stays (it paints in the theme in force), its shimmer running on.
        if (m_content && m_shown == Shown::loading) {
            m_content->setAccessibleName(name);
            return;
        }
        auto *skeleton = new LeaseListSkeleton;
        skeleton->setAccessibleName(name);
        showWidget(skeleton, Shown::loading);
    };
    if (!m_acceptedState) {
        // The card needs a failure and no read pending; a retry already asked for shows the
        // loading view instead.
        if (!m_awaitingTarget && m_errorMessage) {
            auto *card = new LeaseStateCard({.icon = 0xe2c1, // cloud off
                .title = m_context.text(QStringLiteral("unableToLoadLedger")),
                .message = RefusalTexts::shown(m_context.translations(), *m_errorMessage),
                .onAction =
                    [this] {
                        // A retry by the user gives a missing contract its two waits again.
                        m_consistencyRetries = 0;
                        request(true);
                    },
                .actionLabel = m_context.text(QStringLiteral("tryAgain")),
                .accent = m_context.theme().scheme.error});
            showWidget(new LeaseWorkspace(card, 100000), Shown::error);
        } else
            loadingView();
        return;
    }
    const auto store = filteredStore(m_acceptedState->dataStore);
    // Tenants or property logs alone do not make a ledger. While an answer is awaited the empty
    // card is held back, as rows may still come.
    if (store->contracts().isEmpty() && store->agreements().isEmpty() && store->payments().isEmpty()) {
        if (m_awaitingTarget) {
            loadingView();
            return;
        }
        auto *card = new LeaseStateCard({.icon = 0xea19, // menu book
            .title = m_context.text(QStringLiteral("noLedgerDataAvailable")),
            .message = m_context.text(QStringLiteral("ledgerEmptyMessage")),
            .alignment = Qt::AlignTop | Qt::AlignHCenter});
        showWidget(new LeaseWorkspace(card, 100000, QMargins(8, 0, 8, 0)), Shown::empty);
        return;
    }
    if (m_logsFingerprint != store->fingerprint()) {
        // Recorded before the read starts, so rebuilds during the wait do not start another for
        // the same store.
        m_logsFingerprint = store->fingerprint();
        std::ignore = readPropertyLogs(store);
    }
    // The contract asked for opens in its scope, an ended one unfolded.
    if (const auto &id = m_options.initialContractIdToExpand;
        id && !id->isEmpty() && m_memory->shownInitialContract != id)
        for (const ContractModel &contract : store->contracts())
            if (contract.contractId == id) {
                // Skipped once the memory names this contract as shown, so a later redraw does not
                // undo the user's own choice of Active or History.
                m_showingHistory = contract.contractEndedOn.has_value();
                if (m_showingHistory)
                    m_memory->expanded.insert(*id);
            }
    const bool refreshing
        = (std::holds_alternative<LedgerLoading>(m_bloc.state()) && concernsPage(m_bloc.state()))
        || m_awaitingTarget;
    // Another state of the controller with the same rows (their hierarchies or logs read, the same
    // answer read again) leaves the view on screen as it is; a read of them begun or ended shows or
    // hides its note.
    const BuiltView inputs {
        store.get(), store->fingerprint(), refreshing, m_showingHistory, m_display->current()};
    if (m_view && m_shown == Shown::ledger && m_builtFor) {
        BuiltView shown = *m_builtFor;
        // Evens out the refreshing flag, so the comparison is about the other inputs; if only the
        // flag differs, the view is told and not replaced.
        shown.refreshing = refreshing;
        if (shown == inputs) {
            m_view->setRefreshing(refreshing);
            m_builtFor = inputs;
            return;
        }
    }
    // A new view of the same scope opens where the user was in the one it replaces.
    std::optional<LedgerView::Place> place;
    // Taken before showWidget removes the old view. Switching between Active and History carries
    // no place over, since the two list different contracts.
    if (m_view && m_shown == Shown::ledger && m_builtFor && m_builtFor->history == m_showingHistory)
        place = m_view->place();
    m_builtFor = inputs;
    showWidget(new LedgerView({.propertyId = m_options.propertyId,
                                  .propertyType = m_options.propertyType,
                                  .store = store,
                                  .isRefreshing = refreshing,
                                  .initialContractIdToExpand = m_options.initialContractIdToExpand,
                                  .settings = m_options.settings ? &*m_options.settings : nullptr,
                                  .display = &m_display->current(),
                                  .leaseBloc = m_options.leaseBloc,
                                  .showingHistory = m_showingHistory,
                                  .onScopeChanged =
                                      [this](bool history) {
                                          m_showingHistory = history;
                                          if (!history)
                                              m_memory->clearHistoryFilters();
                                          // The call comes from the view that the rebuild will
                                          // replace, so the rebuild waits until the view has
                                          // finished with it.
                                          QTimer::singleShot(0, this, [this] { rebuild(); });
                                      },
                                  .propertyLogs = m_propertyLogs,
                                  .pageContext = &m_context,
                                  .memory = m_memory,
                                  .selection = &m_selection,
                                  .deleteContract = m_options.deleteContract,
                                  .finance = m_options.finance,
                                  .session = m_options.session,
                                  .onRetry =
                                      [this] {
                                          m_consistencyRetries = 0;
                                          request(true);
                                      }},
                   m_context.translations()),
        Shown::ledger);
    if (place)
        m_view->restorePlace(*place);
}

} // namespace lease
