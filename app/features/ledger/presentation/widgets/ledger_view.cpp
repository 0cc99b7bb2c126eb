/*
 * Shows the contracts of a property or tenant as a scrolling list of cards, with sums worked out
 * from the payments in the store. The constructor turns the store into summaries, keeps either the
 * ongoing or the ended ones, and gives each an empty slot; buildCard fills the first slots at once
 * and the others as scrolling, showing or resizing brings them near. Slots and history entries
 * point into m_summaries, so that list must stay unchanged once they exist. A scroll position, the
 * built cards and the focus leave through place and come back through restorePlace, with
 * applyPlace repeating until the layout has settled.
 */
#include "features/ledger/presentation/widgets/ledger_view.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/bulk_delete_feedback.h"
#include "core/kit/bulk_selection_actions.h"
#include "core/kit/bulk_selection_item.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/service/bulk_selection_controller.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/leasing/presentation/widgets/lease_action_toasts.h"
#include "features/ledger/presentation/widgets/actions/contract_action_handler.h"
#include "features/ledger/presentation/widgets/ledger_exports.h"
#include "features/ledger/presentation/widgets/payments/contract_completion_card.h"
#include "features/ledger/presentation/widgets/payments/payment_actions.h"
#include "features/ledger/presentation/widgets/payments/payment_icons.h"
#include "features/ledger/presentation/widgets/payments/payments_table.h"
#include "features/properties/presentation/pages/details/property_segmented_tabs.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_surfaces.h"

#include "core/data_change_notifier.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/floating_controls.h"
#include "core/session/user_session.h"
#include "features/ads/presentation/widgets/interstitial_ad_viewer.h"
#include "i18n/refusal_texts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace lease {

namespace {

// Copies just the Entity part of each model, in the same order, because the payment calculation
// takes plain entities. The pointers must not be null.
template<class Entity, class Model>
QList<Entity> entitiesOf(const pms::PMSDataStore::Refs<Model> &models)
{
    QList<Entity> out;
    out.reserve(models.size());
    for (const Model *model : models)
        out.append(static_cast<const Entity &>(*model));
    return out;
}

} // namespace

// Returns true only when one of the listed actions has finished. A failure of one of them is shown
// as an error toast but still returns false, and actions outside the list are passed over without
// a word.
bool tellLedgerLeaseOutcome(
    QWidget *page, const routing::PageContext &context, const leasing::LeaseState &state)
{
    const auto ours = [](LeaseAction action) {
        switch (action) {
        case LeaseAction::updateLease:
        case LeaseAction::bulkRecord:
        case LeaseAction::recordPayment:
        case LeaseAction::deleteContract:
        case LeaseAction::updatePayment:
        case LeaseAction::createLease:
        case LeaseAction::terminateLease:
        case LeaseAction::deletePayment:
            return true;
        default:
            return false;
        }
    };
    if (const auto *done = std::get_if<leasing::LeaseDone>(&state); done && ours(done->action)) {
        context.showToast(page,
            context.text(done->action == LeaseAction::recordPayment
                    ? QStringLiteral("paymentRecorded")
                    : QStringLiteral("actionCompletedSuccessfully")));
        // A recorded payment may be followed by a full-window ad.
        if (done->action == LeaseAction::recordPayment || done->action == LeaseAction::bulkRecord)
            ads::afterInterstitial(page, [] {});
        return true;
    }
    if (const auto *error = std::get_if<leasing::LeaseError>(&state); error && ours(error->action))
        context.showToast(
            page, RefusalTexts::shown(context.translations(), error->message), {.isError = true});
    return false;
}

// Gives one summary per contract of the store, oldest start first, including contracts whose sums
// cannot be worked out: without agreements the sums stay at their defaults, and a failed
// calculation leaves its message in conflict.
QList<LedgerContractSummary> ledgerContractSummaries(
    const pms::PMSDataStore &store, const core::DateTime &now)
{
    QList<const ContractModel *> contracts;
    for (const auto &contract : store.contracts())
        contracts.append(&contract);
    // The sort is stable so that contracts starting at the same moment keep their store order, and
    // with it their numbers, from one reading to the next.
    std::stable_sort(contracts.begin(), contracts.end(), [](const ContractModel *a, const ContractModel *b) {
        return a->contractStartDate.isBefore(b->contractStartDate);
    });
    // Grouped once by agreement, so that the loop below looks payments up instead of going through
    // the whole list for each contract.
    QHash<QString, QList<Payment>> paymentsByAgreement;
    for (const auto &payment : store.payments())
        paymentsByAgreement[payment.agreementId.value_or(QString())].append(payment);
    QList<LedgerContractSummary> summaries;
    int number = 0;
    for (const ContractModel *contract : std::as_const(contracts)) {
        LedgerContractSummary summary;
        summary.contractId = contract->contractId.value_or(QString());
        summary.contractNumber = ++number;
        summary.tenantName = ledgerTenantName(store.getTenant(contract->tenantId.value_or(QString())));
        if (const auto *property = store.getProperty(contract->propertyId.value_or(QString())))
            summary.propertyName = property->propertyName;
        // The History year filter compares this number, so both sides use the year the calendar
        // service gives.
        summary.startYear = core::EthiopianCalendarService::getYear(contract->contractStartDate);
        summary.ended = contract->contractEndedOn.has_value();
        const auto &agreementRefs = store.getAgreementsForContract(summary.contractId);
        const QList<Agreement> agreements = entitiesOf<Agreement>(agreementRefs);
        QList<Payment> payments;
        for (const AgreementModel *agreement : agreementRefs)
            payments += paymentsByAgreement.value(agreement->agreementId.value_or(QString()));
        if (agreements.isEmpty()) {
            summaries.append(summary);
            continue;
        }
        const auto ledger = RentalPaymentLedger::calculate(agreements, *contract, payments,
            RentalScheduleContext {core::EthiopianCalendarService::isEthiopianCalendar(), now});
        // The contract still gets its summary and number, but ledger stays unset; code that reads
        // it has to test it first, as the constructor does when it picks the pinned contract.
        if (!ledger) {
            summary.conflict = ledger.error().message;
            summaries.append(summary);
            continue;
        }
        // Sums are kept as whole minor units and divided by 100 once at the end, so that no
        // rounding builds up over the periods: 125050 becomes 1250.50.
        qint64 paidMinor = 0;
        qint64 outstandingMinor = 0;
        qint64 dueMinor = 0;
        for (const RentalPeriod &period : ledger->periods()) {
            paidMinor += period.paidMinor;
            if (period.status(now) == RentalPeriodStatus::overdue)
                ++summary.overduePeriods;
        }
        // Each unpaid remainder counts as outstanding, but as due only if its date is not after
        // now, so a period due at this very moment is included. With 500.00 due yesterday and
        // 500.00 due next month, outstanding is 1000.00 and dueNow 500.00.
        for (const RentalPeriod &period : ledger->outstanding()) {
            outstandingMinor += period.remainingMinor();
            if (!period.dueDate.isAfter(now))
                dueMinor += period.remainingMinor();
        }
        summary.dueNow = double(dueMinor) / 100;
        summary.paid = double(paidMinor) / 100;
        summary.outstanding = double(outstandingMinor) / 100;
        summary.periods = ledger->periods();
        // A contract without an end date gets 0 months, which ledgerContractComplete does not take
        // as a reached total.
        summary.totalMonths = contract->contractEndDate
            ? core::EthiopianCalendarService::calculateMonthsBetween(
                contract->contractStartDate, *contract->contractEndDate)
            : 0;
        summary.settledMonths = ledger->settledMonths();
        summary.complete = ledgerContractComplete(*contract, summary.totalMonths, summary.settledMonths);
        summary.ledger = *ledger;
        summaries.append(summary);
    }
    return summaries;
}

// Complete when the settled months reach the total, as 12 of 12, or when the start moved on by the
// settled months reaches the end date; landing exactly on the end date is enough. A total of 0
// skips the first test, so that a contract with nothing settled does not pass as 0 of 0. Without
// an end date only the first test can succeed.
bool ledgerContractComplete(const ContractModel &contract, int totalMonths, int settledMonths)
{
    if (totalMonths >= 1 && settledMonths >= totalMonths)
        return true;
    if (!contract.contractEndDate)
        return false;
    return !core::EthiopianCalendarService::addMonths(contract.contractStartDate, settledMonths)
                .isBefore(*contract.contractEndDate);
}

// Builds the view once from the options. Choosing the other scope is handed to onScopeChanged and
// changes nothing here, while setRefreshing updates the note in place. The order matters:
// summaries before slots, slots and the empty card before the filters, and the scroll area before
// the cards that are made at once.
LedgerView::LedgerView(const Options &options, const Translations &texts, QWidget *parent)
    : QWidget(parent), m_options(options), m_context {texts, options.settings, options.display}
{
    // The rest of the class reads memory without testing it, so a view whose host passes none gets
    // its own.
    if (!m_options.memory)
        m_options.memory = std::make_shared<LedgerViewMemory>();
    setAccessibleName(m_context.text(QStringLiteral("ledgerTitle")));
    m_exportScope = {.store = m_options.store,
        .propertyId = m_options.propertyId,
        .tenantId = m_options.tenantId,
        .finance = m_options.finance,
        .session = m_options.session};
    // deleteSelectedContracts also checks against this list, so a contract left out here cannot be
    // deleted from the view.
    if (m_options.store)
        for (const ContractModel &contract : m_options.store->contracts())
            if (!m_options.tenantId || contract.tenantId == m_options.tenantId)
                m_exportScope.contracts.append(contract);
    // Filled this once. The lists below keep pointers to its elements, so adding, removing or
    // sorting here later would leave them dangling.
    if (m_options.store)
        m_summaries = ledgerContractSummaries(
            *m_options.store, core::EthiopianCalendarService::getCurrentDate().toLocal());
    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    // Room below the last card for the back-to-top button.
    stack->setContentsMargins(0, 0, 0, core::scrollToTopClearance());
    stack->setSpacing(12);
    m_column = column;
    if (m_options.isRefreshing)
        stack->addWidget(refreshingNote(column));
    if (m_options.store && !m_options.isPreview)
        if (core::CraftedMenu *reports = ledgerReportsMenu(this, m_context, exportScope()))
            stack->addWidget(reports, 0, Qt::AlignRight);
    // Ongoing contracts first, each group newest first; the numbers stay by start.
    QList<const LedgerContractSummary *> ordered;
    for (const auto &summary : std::as_const(m_summaries))
        ordered.append(&summary);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto *a, const auto *b) {
        if (a->ended != b->ended)
            return !a->ended;
        return a->contractNumber > b->contractNumber;
    });
    // Active and History: shown once a contract has ended.
    const bool hasHistory = std::ranges::any_of(m_summaries, [](const auto &s) { return s.ended; });
    // A host still asking for History when no contract has ended gets the active list, since the
    // tabs to leave History are not made then.
    const bool history = hasHistory && m_options.showingHistory;
    // The scope tabs and the History filters, above the scrolling list.
    QWidget *pinnedBar = nullptr;
    QVBoxLayout *barLayout = nullptr;
    if (hasHistory) {
        pinnedBar = new QWidget;
        pinnedBar->setObjectName(QStringLiteral("ledger-scope-bar"));
        barLayout = new QVBoxLayout(pinnedBar);
        barLayout->setContentsMargins(0, 0, 0, 0);
        barLayout->setSpacing(10);
    }
    if (hasHistory) {
        // Active and History as a sliding segmented control, each segment a button of its own.
        auto *tabs = new properties::PropertySegmentedTabs;
        tabs->setObjectName(QStringLiteral("ledger-scope-tabs"));
        // A scope chosen by keyboard draws the ledger again: the keyboard stays on the choice.
        bool scopeFocused = false;
        // Looks through the visible windows instead of this view, which is still being built and
        // has no focus yet: the focused segment belongs to a ledger already on screen, whose tabs
        // carry the same name prefix.
        for (const QWidget *top : QApplication::topLevelWidgets())
            if (const QWidget *focused = top->isVisible() ? top->focusWidget() : nullptr)
                scopeFocused
                    = scopeFocused || focused->objectName().startsWith(QStringLiteral("ledger-scope-"));
        const struct {
            bool history;
            const char *key;
            char32_t icon;
        } scopes[] = {{false, "active", 0xe038}, {true, "history", 0xe889}}; // play circle outline, history
        for (const auto &scope : scopes) {
            // The segment's id is the scope itself, 0 for active and 1 for history, so the click
            // handler turns it back with bool(id) and ignores a click on the scope already shown.
            auto *segment = tabs->addSegment(
                int(scope.history), scope.icon, QStringLiteral("ledger-scope-") + QLatin1String(scope.key));
            segment->setText(m_context.text(QLatin1String(scope.key)));
            segment->setAccessibleName(segment->text());
            segment->setChecked(scope.history == history);
            if (scopeFocused && scope.history == history)
                QTimer::singleShot(0, segment, [segment] { segment->setFocus(Qt::TabFocusReason); });
        }
        connect(tabs->group(), &QButtonGroup::idClicked, this, [this](int id) {
            if (m_options.onScopeChanged && bool(id) != m_options.showingHistory)
                m_options.onScopeChanged(bool(id));
        });
        auto *band = new QHBoxLayout;
        band->setContentsMargins(0, 2, 0, 2);
        band->addWidget(tabs);
        band->addStretch(1);
        barLayout->addLayout(band);
    }
    // From here on the list holds one scope only: the ended contracts under History, otherwise the
    // ongoing ones.
    ordered.removeIf([history](const LedgerContractSummary *s) { return s->ended != history; });
    if (history && !m_options.isPreview) {
        // historyControls fills its year box from this list, so it has to be set first. The bar
        // layout exists here because History implies an ended contract.
        m_historyYears = ledgerHistoryYears(m_summaries);
        barLayout->addWidget(historyControls());
    }
    // Takes the first match in display order, which is the newest ongoing contract with something
    // outstanding: if number 5 is fully paid and number 4 is not, the button below the list
    // records for number 4.
    for (const auto *summary : std::as_const(ordered))
        if (m_pinned.isEmpty() && !summary->ended && !summary->contractId.isEmpty() && summary->ledger
            && !summary->ledger->outstanding().isEmpty() && m_options.leaseBloc && !m_options.isPreview)
            m_pinned = summary->contractId;
    // A slot per contract, its card made at once for the first ones and for the rest once the
    // slot comes within a screen of the view; a made card stays.
    const bool bulk = history && !m_options.isPreview && m_options.selection && m_options.deleteContract;
    if (bulk)
        m_options.selection->bindScope(selectionScope());
    for (const auto *summary : std::as_const(ordered)) {
        auto *slot = new QWidget;
        slot->setObjectName(QStringLiteral("ledger-slot-") + summary->contractId);
        auto *slotLayout = new QVBoxLayout(slot);
        slotLayout->setContentsMargins(0, 0, 0, 0);
        // Empty slots need some height, or they would all lie within reach of the first view and
        // be built together. It also gives the scroll bar a rough length; buildCard takes it away
        // again.
        slot->setMinimumHeight(placeholderHeight);
        m_slots.append({slot, summary});
        // Ended contracts are selected for deletion on their cards.
        QWidget *place = bulk ? new core::BulkSelectionItem(
                             m_options.selection, summary->contractId, slot, !summary->contractId.isEmpty())
                              : slot;
        // The outer widget is kept, so that a filter hides the selection frame together with the
        // card inside it.
        if (history)
            m_historyCards.append({place, summary});
        stack->addWidget(place);
    }
    // Shown when nothing of the scope is listed (or everything is filtered away).
    auto *empty
        = new LeaseStateCard({.icon = history ? char32_t(0xe889) : char32_t(0xe2c8), // history, folder open
            .title = m_context.text(
                history ? QStringLiteral("noCompletedContracts") : QStringLiteral("noActiveContracts")),
            .message = m_context.text(
                history ? QStringLiteral("ledgerNoHistoryMessage") : QStringLiteral("ledgerNoActiveMessage")),
            .compact = true,
            .alignment = Qt::AlignTop | Qt::AlignHCenter});
    empty->setObjectName(QStringLiteral("ledger-scope-empty"));
    empty->setVisible(ordered.isEmpty());
    m_historyEmpty = empty;
    stack->addWidget(empty);
    stack->addStretch(1);
    // Runs before the bulk actions exist, so this first pass neither binds the selection again nor
    // refreshes them; the selection was bound above.
    if (history)
        applyHistoryFilters();

    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("ledger-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(new LeaseWorkspace(column, 1400));
    scroll->viewport()->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The History bar stays above the list while it scrolls.
    if (pinnedBar)
        layout->addWidget(new LeaseWorkspace(pinnedBar, 1400));
    layout->addWidget(scroll, 1);
    if (!m_pinned.isEmpty())
        layout->addWidget(pinnedButton(), 0, Qt::AlignHCenter);
    if (bulk) {
        core::BulkSelectionActions::Options actions;
        // Offers only the contracts the filters leave showing, so a card hidden by year or search
        // is not among the loaded ones. A contract without an id is left out, as it could not be
        // named for deletion.
        actions.loadedIds = [this] {
            QStringList ids;
            for (const auto &[card, summary] : std::as_const(m_historyCards))
                if (card && !card->isHidden() && !summary->contractId.isEmpty())
                    ids.append(summary->contractId);
            return ids;
        };
        // The returned task may be dropped: a QCoro task starts at once and runs to its end
        // without being awaited.
        actions.onDelete = [this] { std::ignore = deleteSelectedContracts(); };
        m_bulkActions = new core::BulkSelectionActions(m_options.selection, actions, this);
        m_bulkActions->setObjectName(QStringLiteral("ledger-selection-actions"));
        placeBulkActions();
    }
    // Back to the top once the list is 100 px down; at the start edge under History (the
    // selection's actions take the end).
    core::addScrollToTop(scroll, this, {.atStartEdge = m_options.showingHistory});
    // These cards are made before the view is shown, so that it does not open on empty slots. The
    // others wait for queueBuild, which the signals below, showEvent and resizeEvent call.
    for (int i = 0; i < std::min<int>(eagerCards, int(m_slots.size())); ++i)
        buildCard(m_slots[i]);
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &LedgerView::queueBuild);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &LedgerView::queueBuild);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, &LedgerView::applyPlace);
    // The user scrolling takes over from a place being restored.
    connect(
        scroll->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { m_restoreScroll.reset(); });
    // The host's contract, opened and scrolled to once; later readings keep the user's place.
    if (const auto &id = m_options.initialContractIdToExpand;
        id && !id->isEmpty() && m_options.memory->shownInitialContract != id && buildContractCard(*id)) {
        // Remembered only after buildContractCard has found the contract. If it is in the other
        // scope the memory stays as it was, and a later view can still open it.
        m_options.memory->shownInitialContract = id;
        QTimer::singleShot(0, this, [this, id = *id] { scrollToContract(id); });
    }
}

// Returns null when there is nothing to make. The built mark is set before contractCard runs, so a
// call arriving meanwhile does not make a second card.
QWidget *LedgerView::buildCard(CardSlot &slot)
{
    if (slot.built || !slot.slot)
        return nullptr;
    slot.built = true;
    slot.slot->setMinimumHeight(0);
    QWidget *card = contractCard(*slot.summary);
    slot.slot->layout()->addWidget(card);
    return card;
}

// Makes the label without placing it, which is left to the caller, and keeps it in
// m_refreshingNote so that refreshingNoteRoom can measure it.
QLabel *LedgerView::refreshingNote(QWidget *column)
{
    auto *refreshing = new QLabel(m_context.text(QStringLiteral("ledgerRefreshing")), column);
    refreshing->setWordWrap(true);
    core::followTextLook(
        refreshing, [](const Theme &t) { return t.text.labelMedium; },
        [](const Theme &t) { return t.scheme.primary; });
    refreshing->setObjectName(QStringLiteral("ledger-refreshing"));
    m_refreshingNote = refreshing;
    return refreshing;
}

// Adds or removes the note without drawing the cards again. The position is taken before the
// change and without the note's room: at 300 with a note taking 30 it is 270, which is where the
// bar goes once the note is deleted, and the reverse holds when one is added. At the very top
// nothing is kept, so a new note comes into sight.
void LedgerView::setRefreshing(bool refreshing)
{
    if (refreshing == m_options.isRefreshing || !m_column)
        return;
    m_options.isRefreshing = refreshing;
    // The cards stay where the user sees them while the note comes or goes above them.
    if (m_scroll && m_scroll->verticalScrollBar()->value() > 0)
        m_restoreScroll = place().scroll;
    if (!refreshing) {
        delete m_refreshingNote.data();
    } else {
        auto *stack = static_cast<QVBoxLayout *>(m_column->layout());
        stack->insertWidget(0, refreshingNote(m_column));
    }
    applyPlace();
}

// True means the contract has a slot in the scope shown, even if its card was made earlier; false
// means that it is not listed here.
bool LedgerView::buildContractCard(const QString &contractId)
{
    for (CardSlot &slot : m_slots)
        if (slot.summary->contractId == contractId) {
            buildCard(slot);
            return true;
        }
    return false;
}

int LedgerView::builtCards() const
{
    return int(std::ranges::count_if(m_slots, [](const CardSlot &slot) { return slot.built; }));
}

// The scroll value leaves out the refreshing note, so it also fits a view without one. While a
// position or focus is still being restored, that target is given instead of the present state,
// which may be halfway there.
LedgerView::Place LedgerView::place() const
{
    Place place;
    if (m_scroll)
        place.scroll = m_restoreScroll.value_or(
            std::max(0, m_scroll->verticalScrollBar()->value() - refreshingNoteRoom()));
    for (const CardSlot &slot : m_slots)
        if (slot.built && slot.summary)
            place.builtContracts.append(slot.summary->contractId);
    place.focus = m_restoreFocus.value_or(leasing::LeaseFocusMemory::capture(this));
    return place;
}

// The note's height plus the gap below it: a note of 18 with the column's spacing of 12 takes 30.
// Before it is visible its height is not laid out yet, so it is worked out from the column's
// width; a negative result counts as 0.
int LedgerView::refreshingNoteRoom() const
{
    if (!m_refreshingNote || !m_column)
        return 0;
    const int height = m_refreshingNote->isVisible() ? m_refreshingNote->height()
                                                     : m_refreshingNote->heightForWidth(m_column->width());
    return std::max(0, height) + m_column->layout()->spacing();
}

// The cards come first, because the list has to be long enough before it can scroll to the old
// position. Contracts no longer listed are passed over, and a position of 0 needs no restoring.
void LedgerView::restorePlace(const Place &place)
{
    for (const QString &contractId : place.builtContracts)
        buildContractCard(contractId);
    if (place.scroll > 0)
        m_restoreScroll = place.scroll;
    if (!place.focus.objectName.isEmpty())
        m_restoreFocus = place.focus;
    applyPlace();
    // Once the cards made now are laid out.
    QTimer::singleShot(0, this, [this] { applyPlace(); });
}

// Moves the list towards the remembered position and, once that is settled, restores the focus. It
// is called on each range change and again by its own check. A focus that cannot be restored yet
// is kept for the next call.
void LedgerView::applyPlace()
{
    if (m_restoreScroll && m_scroll) {
        QScrollBar *bar = m_scroll->verticalScrollBar();
        // Limited to what the list allows now: a target of 900 with a maximum of 600 stops at 600
        // and moves on to 900 when the list has grown enough.
        bar->setValue(std::min(*m_restoreScroll + refreshingNoteRoom(), bar->maximum()));
        // The cards and the rows of their tables are laid out over a few turns, the list growing and
        // shrinking meanwhile: the place holds until it stands for a whole turn.
        if (!m_placeCheckQueued) {
            // One check at a time: range changes come in bursts and would otherwise each start a
            // chain of their own.
            m_placeCheckQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_placeCheckQueued = false;
                if (!m_restoreScroll || !m_scroll)
                    return;
                QScrollBar *bar = m_scroll->verticalScrollBar();
                // Settled when the bar is at its target, no rows or cards are waiting and the
                // maximum equals the one noted by the check before. Because the target is limited
                // by the maximum, a list that has become shorter also settles instead of being
                // checked forever.
                const bool standing
                    = bar->value() == std::min(*m_restoreScroll + refreshingNoteRoom(), bar->maximum())
                    && !rowsPending() && !m_buildQueued && m_placeMaximum == bar->maximum();
                m_placeMaximum = bar->maximum();
                if (standing)
                    m_restoreScroll.reset();
                // Called in both cases: it queues the next check while the position is unsettled,
                // and goes on to the focus once it is.
                applyPlace();
            });
        }
    }
    // Once the list is back in place, so that the focus does not scroll it elsewhere.
    if (!m_restoreScroll && m_restoreFocus && m_restoreFocus->restore(this))
        m_restoreFocus.reset();
}

// Gathers the many scroll, range and resize signals of one turn into a single pass. The flag is
// lowered before the pass, so that buildNearView can queue another.
void LedgerView::queueBuild()
{
    if (m_buildQueued)
        return;
    m_buildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_buildQueued = false;
        buildNearView();
    });
}

// Makes the missing cards from one view height above the visible part to one below it. While the
// scroll area is not visible it does nothing; showEvent queues it again.
void LedgerView::buildNearView()
{
    if (!m_scroll || !m_scroll->isVisible())
        return;
    QWidget *content = m_scroll->widget();
    // Brings the positions up to date first, since cards made in an earlier pass may have moved
    // the slots below them.
    if (content->layout())
        content->layout()->activate();
    const int top = m_scroll->verticalScrollBar()->value();
    const int height = std::max(1, m_scroll->viewport()->height());
    // With the bar at 1000 and a view 600 high, the range runs from 400 to 2200: a slot at 2100 is
    // built, one at 2300 waits.
    const int from = top - height;
    const int to = top + 2 * height;
    // Another pass is queued only if this one made a card, and a slot is built just once, so the
    // repeats come to an end.
    bool made = false;
    for (CardSlot &slot : m_slots) {
        if (slot.built || !slot.slot || slot.slot->isHidden())
            continue;
        const int y = slot.slot->mapTo(content, QPoint(0, 0)).y();
        if (y + slot.slot->height() >= from && y <= to) {
            buildCard(slot);
            made = true;
        }
    }
    // The made cards change the heights: look again once they are laid out.
    if (made)
        queueBuild();
}

// Does nothing for a contract that is not listed, and does not scroll to a hidden slot, though its
// card is made.
void LedgerView::scrollToContract(const QString &contractId)
{
    if (!m_scroll || !buildContractCard(contractId))
        return;
    // A position still being restored would pull the list away from the contract again.
    m_restoreScroll.reset();
    for (const CardSlot &slot : std::as_const(m_slots))
        if (slot.summary->contractId == contractId && slot.slot && !slot.slot->isHidden()) {
            if (m_scroll->widget()->layout())
                m_scroll->widget()->layout()->activate();
            m_scroll->ensureWidgetVisible(slot.slot, 0, 0);
            // Cards made above it meanwhile move it: once more after they are laid out.
            QTimer::singleShot(0, this, [this, place = QPointer<QWidget>(slot.slot)] {
                if (place && m_scroll) {
                    m_scroll->widget()->layout()->activate();
                    m_scroll->ensureWidgetVisible(place, 0, 0);
                }
            });
            return;
        }
}

// The build is queued, not run here, so that the layout has a turn to give the slots their places.
void LedgerView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    queueBuild();
}

// The bulk actions lie outside the layout and have to be moved by hand, and a taller view can
// bring further slots within reach.
void LedgerView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBulkActions();
    queueBuild();
}

void LedgerView::placeBulkActions()
{
    if (!m_bulkActions)
        return;
    // At the end and bottom edges, 16 px in, over the list.
    const QSize size = m_bulkActions->sizeHint();
    // In a view of 800 by 600, actions of 200 by 48 are placed at 584, 536.
    m_bulkActions->setGeometry(
        width() - size.width() - 16, height() - size.height() - 16, size.width(), size.height());
    // The scroll area fills the same space and could otherwise cover them.
    m_bulkActions->raise();
}

// Names what a selection belongs to; a change in one of the parts gives another text, and binding
// it drops the selection. Account a, property p1, History, year 2016 and search ab give
// a|p1|history|2016|ab. A tenant id takes the place of the property id, and the search goes in
// untrimmed.
QString LedgerView::selectionScope() const
{
    const QString account = m_options.session ? m_options.session->scopeSignature() : QString();
    const std::optional<int> year = m_options.memory->historyYear;
    return QStringList {account, m_options.tenantId.value_or(m_options.propertyId),
        m_options.showingHistory ? QStringLiteral("history") : QStringLiteral("active"),
        year ? QString::number(*year) : QString(), m_options.memory->historySearch}
        .join(QLatin1Char('|'));
}

// The view may be destroyed while the deletion is running, so the callbacks hold copies or a
// guarded pointer, and no member is read after the await.
QCoro::Task<> LedgerView::deleteSelectedContracts()
{
    if (!m_options.showingHistory || m_options.isPreview || !m_options.selection || !m_options.deleteContract)
        co_return;
    QPointer<LedgerView> self(this);
    core::BulkSelectionController::DeleteRequest request;
    request.scope = [self] { return self ? self->selectionScope() : QString(); };
    // One of the contracts the view lists, through the lease repository (which checks the
    // account's access to its property again).
    const QList<ContractModel> scoped = m_exportScope.contracts;
    const auto remove = m_options.deleteContract;
    const QString gone = m_context.text(QStringLiteral("ledgerContractGone"));
    // An id is checked against the contracts as they were when the deletion began, and the outcome
    // goes to listedRecordDeletion together with the text for a contract that is gone.
    request.deleteRecord = [scoped, remove, gone](const QString &id, bool) {
        const bool listed = std::ranges::any_of(
            scoped, [&](const ContractModel &contract) { return contract.contractId == id; });
        return leasing::listedRecordDeletion(listed, gone, [remove, id] { return remove(id); });
    };
    request.noun = m_context.text(QStringLiteral("ledgerBulkNounContracts"));
    request.consequences = m_context.text(QStringLiteral("ledgerBulkDeleteConsequences"));
    request.announce = {core::DataType::lease};
    request.announceSource = QStringLiteral("contract-bulk-delete");
    const routing::PageContext *page = m_options.pageContext;
    core::BulkSelectionController::Ui ui
        = page ? leasing::bulkDeleteUi(this, *page) : core::bulkDeleteUi(this);
    auto run = m_options.selection->deleteSelected(std::move(ui), std::move(request));
    co_await std::move(run);
}

LedgerExportScope LedgerView::exportScope() const
{
    return m_exportScope;
}

// Asks each kind of child that can open a sheet and stops at the first that has one. Entries whose
// widget is null are skipped.
bool LedgerView::hasOpenSheet() const
{
    for (const auto &actions : m_actions)
        if (actions && actions->sheetOpen())
            return true;
    for (const auto &table : m_tables)
        if (table && table->sheetOpen())
            return true;
    for (const auto &card : m_completionCards)
        if (card && card->sheetOpen())
            return true;
    for (const auto &sections : m_sections)
        if (sections && sections->sheetOpen())
            return true;
    return false;
}

// applyPlace does not let go of a scroll position while this is true, because rows still to come
// change the height of the list.
bool LedgerView::rowsPending() const
{
    return std::ranges::any_of(m_tables, [](const auto &table) { return table && table->rowsPending(); });
}

// The control is busy only for the same action on the same subject: recording a payment for one
// contract leaves the button of another usable. Without a bloc or control nothing is connected and
// the control stays as it is.
void disableWhileLeaseWorks(
    QWidget *control, leasing::LeaseBloc *bloc, LeaseAction action, const QString &subject)
{
    if (!bloc || !control)
        return;
    const auto apply = [control, bloc, action, subject] {
        const auto *loading = std::get_if<leasing::LeaseLoading>(&bloc->state());
        const bool busy = loading && loading->action == action && loading->targetId == subject;
        // Also switches the control on when no such work runs, so a caller cannot keep it disabled
        // for a reason of its own; the next state change would undo that.
        control->setEnabled(!busy);
        control->setAccessibleDescription(busy ? core::kitText(QStringLiteral("loading")) : QString());
    };
    // Run once now, as the work may already be under way. The connection below has the control as
    // its context and ends with it, so apply does not reach a deleted control.
    apply();
    QObject::connect(bloc, &core::ControllerBase::stateChanged, control, apply);
}

QWidget *LedgerView::pinnedButton()
{
    auto *button = new QPushButton(m_context.text(QStringLiteral("recordPayment")), this);
    button->setObjectName(QStringLiteral("ledger-pinned-record-payment"));
    button->setAccessibleName(button->text());
    button->setMinimumHeight(42);
    button->setMinimumWidth(280);
    const QString contractId = m_pinned;
    connect(button, &QPushButton::clicked, this, [this, contractId] {
        // The contract may be far down the list with its slot still empty, so its card is made
        // before its payment actions are looked up. If there are none, the click does nothing
        // more.
        buildContractCard(contractId);
        if (PaymentActionsWidget *actions = m_actions.value(contractId))
            std::ignore = actions->handlePaymentRecording();
    });
    disableWhileLeaseWorks(button, m_options.leaseBloc, LeaseAction::recordPayment, contractId);
    return button;
}

} // namespace lease
