/*
 * Turns a store's contracts, agreements and payments into one summary per contract and shows them
 * as a scrolling column of cards. The free functions hold the arithmetic and the history rules and
 * touch no widgets. The constructor calculates the summaries once, picks the active or the history
 * scope and builds the cards, so later changes in the store are not picked up by an existing view.
 * User actions leave as events added to the lease bloc or as calls to the owner's callbacks. The
 * history filters live in the shared memory object: the handlers write there first, then
 * applyHistoryFilters brings cards and controls in line with it.
 */
#include "features/lease/presentation/ledger/ledger_view.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "features/lease/presentation/controllers/lease/lease_bloc.h"
#include "features/lease/presentation/ledger/ledger_exports.h"
#include "features/lease/presentation/payments/contract_completion_card.h"
#include "features/lease/presentation/payments/payment_actions.h"
#include "features/lease/presentation/payments/payment_icons.h"
#include "features/lease/presentation/payments/payments_table.h"
#include "features/lease/presentation/widgets/actions/contract_action_handler.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_surfaces.h"

#include "core/data_change_notifier.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/service_registry.h"
#include "core/session/user_session.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace lease {

namespace {

// Copies just the Entity part of each model, because the ledger calculation takes plain entities.
// The pointers are dereferenced without a test, so the list must hold no nulls; an empty list
// gives an empty result.
template<class Entity, class Model>
QList<Entity> entitiesOf(const pms::PMSDataStore::Refs<Model> &models)
{
    QList<Entity> out;
    out.reserve(models.size());
    for (const Model *model : models)
        out.append(static_cast<const Entity &>(*model));
    return out;
}

// Style and color come in as functions of a theme, not as fixed values, and are handed on to
// core::followTextLook. Word wrap is on for each label made here; a caller that needs a single
// line turns it off again.
QLabel *textLabel(const QString &text, core::StyleOf style, core::ColorOf color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    core::followTextLook(label, std::move(style), std::move(color));
    return label;
}

// The switch has no default, so a compiler can warn when a new status is added without a color.
// The last return serves only values outside the listed ones.
QRgb statusColor(const Theme &t, RentalPeriodStatus status)
{
    switch (status) {
    case RentalPeriodStatus::paid:
        return t.semantic.success;
    case RentalPeriodStatus::overdue:
        return t.scheme.error;
    case RentalPeriodStatus::partiallyPaid:
    case RentalPeriodStatus::dueToday:
        return t.semantic.warning;
    case RentalPeriodStatus::upcoming:
        return t.scheme.onSurfaceVariant;
    }
    return t.scheme.onSurface;
}

} // namespace

// Gives one summary for each contract in the store, in order of start date. A contract without
// agreements gets a summary with names and number but no ledger; one whose calculation fails
// carries the error in conflict; the others carry amounts, periods and the ledger. Callers must
// therefore test ledger and conflict before relying on the figures.
QList<LedgerContractSummary> ledgerContractSummaries(
    const pms::PMSDataStore &store, const core::DateTime &now)
{
    // Sorting pointers leaves the store's own order alone and copies no contract. They are meant
    // for use within this call only.
    QList<const ContractModel *> contracts;
    for (const auto &contract : store.contracts())
        contracts.append(&contract);
    // The stable sort keeps contracts with the same start date in store order, so their numbers do
    // not swap from one build to the next.
    std::stable_sort(contracts.begin(), contracts.end(), [](const ContractModel *a, const ContractModel *b) {
        return a->contractStartDate.isBefore(b->contractStartDate);
    });
    // Grouping once up front spares a scan of all payments for each contract. Payments without an
    // agreement id collect under the empty key.
    QHash<QString, QList<Payment>> paymentsByAgreement;
    for (const auto &payment : store.payments())
        paymentsByAgreement[payment.agreementId.value_or(QString())].append(payment);
    QList<LedgerContractSummary> summaries;
    int number = 0;
    for (const ContractModel *contract : std::as_const(contracts)) {
        LedgerContractSummary summary;
        summary.contractId = contract->contractId.value_or(QString());
        // Counted before the early exits below, so contracts with a conflict or without agreements
        // take a number too. Three contracts get 1, 2 and 3 by start date even if the second one
        // cannot be calculated.
        summary.contractNumber = ++number;
        summary.tenantName = ledgerTenantName(store.getTenant(contract->tenantId.value_or(QString())));
        // A property that is not in the store leaves the name empty; the contract is still listed.
        if (const auto *property = store.getProperty(contract->propertyId.value_or(QString())))
            summary.propertyName = property->propertyName;
        summary.startYear = core::EthiopianCalendarService::getYear(contract->contractStartDate);
        // A contract counts as ended once contractEndedOn is set. Passing contractEndDate alone
        // does not move it to the history.
        summary.ended = contract->contractEndedOn.has_value();
        const auto &agreementRefs = store.getAgreementsForContract(summary.contractId);
        const QList<Agreement> agreements = entitiesOf<Agreement>(agreementRefs);
        QList<Payment> payments;
        for (const AgreementModel *agreement : agreementRefs)
            payments += paymentsByAgreement.value(agreement->agreementId.value_or(QString()));
        // Without agreements there is nothing to calculate, so the summary goes out with its
        // default amounts and no conflict.
        if (agreements.isEmpty()) {
            summaries.append(summary);
            continue;
        }
        const auto ledger = RentalPaymentLedger::calculate(agreements, *contract, payments,
            RentalScheduleContext {core::EthiopianCalendarService::isEthiopianCalendar(), now});
        // The failure stays with this one contract; the loop goes on, so the other contracts still
        // get their figures.
        if (!ledger) {
            summary.conflict = ledger.error().message;
            summaries.append(summary);
            continue;
        }
        // The sums are kept as whole minor units and divided by 100 only at the end, so adding
        // many periods brings in no rounding error.
        qint64 paidMinor = 0;
        qint64 outstandingMinor = 0;
        qint64 dueMinor = 0;
        // What was paid is summed over all periods, settled ones included, while the open amounts
        // below come from the outstanding periods alone.
        for (const RentalPeriod &period : ledger->periods()) {
            paidMinor += period.paidMinor;
            if (period.status(now) == RentalPeriodStatus::overdue)
                ++summary.overduePeriods;
        }
        // The amount due now is a part of the outstanding amount, and a period due at exactly this
        // moment counts as due. With 50000 left from yesterday and 50000 due next month,
        // outstanding becomes 1000.0 and dueNow 500.0.
        for (const RentalPeriod &period : ledger->outstanding()) {
            outstandingMinor += period.remainingMinor();
            if (!period.dueDate.isAfter(now))
                dueMinor += period.remainingMinor();
        }
        summary.dueNow = double(dueMinor) / 100;
        summary.paid = double(paidMinor) / 100;
        summary.outstanding = double(outstandingMinor) / 100;
        summary.periods = ledger->periods();
        // An open-ended contract gets 0 months, which ledgerContractComplete never accepts as a
        // reached length.
        summary.totalMonths = contract->contractEndDate
            ? core::EthiopianCalendarService::calculateMonthsBetween(
                contract->contractStartDate, *contract->contractEndDate)
            : 0;
        summary.settledMonths = ledger->settledMonths();
        // Needs totalMonths and settledMonths from the lines above, so it has to stay after them.
        summary.complete = ledgerContractComplete(*contract, summary.totalMonths, summary.settledMonths);
        summary.ledger = *ledger;
        summaries.append(summary);
    }
    return summaries;
}

// A contract is complete when the settled months reach its length, or when the start date moved on
// by the settled months reaches the end date. With 12 of 12 months settled the first test decides;
// with 11 of 12 the date comparison does, and landing exactly on the end date counts as complete.
bool ledgerContractComplete(const ContractModel &contract, int totalMonths, int settledMonths)
{
    if (totalMonths >= 1 && settledMonths >= totalMonths)
        return true;
    // Must come before the date comparison, which dereferences the end date. Without an end date
    // there is nothing to reach.
    if (!contract.contractEndDate)
        return false;
    return !core::EthiopianCalendarService::addMonths(contract.contractStartDate, settledMonths)
                .isBefore(*contract.contractEndDate);
}

// Lists each start year of the ended contracts once, newest first. The two year-stepping functions
// below depend on that order. Ended contracts from 2013, 2015 and 2013 give 2015, 2013.
QList<int> ledgerHistoryYears(const QList<LedgerContractSummary> &summaries)
{
    QList<int> years;
    for (const LedgerContractSummary &summary : summaries)
        if (summary.ended && !years.contains(summary.startYear))
            years.append(summary.startYear);
    std::sort(years.begin(), years.end(), std::greater<>());
    return years;
}

// A contract that has not ended never matches, whatever the filters say. No year means all years,
// and a blank search matches everything. The search is trimmed, ignores case and may hit either
// name: "  TOWER " finds a property called "Blue Tower".
bool ledgerHistoryMatches(
    const LedgerContractSummary &summary, std::optional<int> year, const QString &search)
{
    if (!summary.ended || (year && summary.startYear != *year))
        return false;
    const QString needle = search.trimmed().toLower();
    return needle.isEmpty() || summary.tenantName.toLower().contains(needle)
        || summary.propertyName.toLower().contains(needle);
}

// Expects the years newest first, so the first one below the selection is also the nearest. For
// 2015, 2013, 2011 a selection of 2013 gives 2011, 2011 gives nothing, and no selection starts at
// 2015.
std::optional<int> olderHistoryYear(const QList<int> &years, std::optional<int> selected)
{
    for (int year : years)
        if (!selected || year < *selected)
            return year;
    return std::nullopt;
}

// Walks the same list from its oldest end, so the first larger year is the nearest. For 2015,
// 2013, 2011 a selection of 2011 gives 2013, 2015 gives nothing, and no selection starts at 2011.
std::optional<int> newerHistoryYear(const QList<int> &years, std::optional<int> selected)
{
    for (auto it = years.crbegin(); it != years.crend(); ++it)
        if (!selected || *it > *selected)
            return *it;
    return std::nullopt;
}

// The summaries come first because the tabs, the years and the cards are all derived from them.
// Once built, m_summaries must not be changed: the history cards keep pointers to its elements.
LedgerView::LedgerView(const Options &options, const Translations &texts, QWidget *parent)
    : QWidget(parent), m_options(options), m_context {texts, options.settings}
{
    // Without memory from the owner the view makes its own, so the other methods can dereference
    // it without a test. Filters then last only as long as this view, unless the owner passes the
    // same object to the next one.
    if (!m_options.memory)
        m_options.memory = std::make_shared<LedgerViewMemory>();
    setAccessibleName(m_context.text(QStringLiteral("ledgerTitle")));
    // Without a store the list stays empty, which leaves a view with no tabs and only the
    // empty-state card.
    if (m_options.store)
        m_summaries = ledgerContractSummaries(
            *m_options.store, core::EthiopianCalendarService::getCurrentDate().toLocal());
    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    if (m_options.isRefreshing) {
        auto *refreshing = textLabel(
            m_context.text(QStringLiteral("ledgerRefreshing")),
            [](const Theme &t) { return t.text.labelMedium; },
            [](const Theme &t) { return t.scheme.primary; }, column);
        refreshing->setObjectName(QStringLiteral("ledger-refreshing"));
        stack->addWidget(refreshing);
    }
    // The store has to be tested before exportScope, which dereferences it. The menu may come back
    // null, and then no row is added.
    if (m_options.store && !m_options.isPreview)
        if (core::CraftedMenu *reports = ledgerReportsMenu(this, m_context, exportScope()))
            stack->addWidget(reports, 0, Qt::AlignRight);
    // Ongoing contracts first, each group newest first; the numbers stay by start.
    QList<const LedgerContractSummary *> ordered;
    for (const auto &summary : std::as_const(m_summaries))
        ordered.append(&summary);
    // If contracts 1 and 3 have ended and 2 and 4 have not, the order is 4, 2, 3, 1.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto *a, const auto *b) {
        if (a->ended != b->ended)
            return !a->ended;
        return a->contractNumber > b->contractNumber;
    });
    // Active and History: shown once a contract has ended.
    const bool hasHistory = std::ranges::any_of(m_summaries, [](const auto &s) { return s.ended; });
    // A request for the history is ignored while no contract has ended; otherwise the user would
    // face an empty history without the toggle that leads back.
    const bool history = hasHistory && m_options.showingHistory;
    if (hasHistory) {
        auto *tabs = new core::CraftedSegmentedToggle(
            {{false, m_context.text(QStringLiteral("active")), 0xe038}, // play circle outline
                {true, m_context.text(QStringLiteral("history")), 0xe889}}); // history
        tabs->setObjectName(QStringLiteral("ledger-scope-tabs"));
        tabs->setAccessibleName(m_context.text(QStringLiteral("active")) + QStringLiteral(" / ")
            + m_context.text(QStringLiteral("history")));
        tabs->setFocusPolicy(Qt::StrongFocus);
        tabs->setSelectedValue(history);
        // The view does not switch scope by itself: it tells the owner, who decides what to show.
        // Selecting the scope already on display is not reported.
        connect(tabs, &core::CraftedSegmentedToggle::changed, this, [this](const QVariant &value) {
            if (m_options.onScopeChanged && value.toBool() != m_options.showingHistory)
                m_options.onScopeChanged(value.toBool());
        });
        stack->addWidget(tabs);
    }
    ordered.removeIf([history](const LedgerContractSummary *s) { return s->ended != history; });
    // The years must be filled in before historyControls, which copies them into its year box. A
    // preview has no controls, so applyHistoryFilters tests each control before using it.
    if (history && !m_options.isPreview) {
        m_historyYears = ledgerHistoryYears(m_summaries);
        stack->addWidget(historyControls());
    }
    // Picks the first match in display order, that is the ongoing contract with the highest number
    // that still has open periods. If contract 4 is fully paid and contract 2 is not, contract 2
    // is pinned. In the history scope nothing qualifies, because all its contracts have ended.
    for (const auto *summary : std::as_const(ordered))
        if (m_pinned.isEmpty() && !summary->ended && !summary->contractId.isEmpty() && summary->ledger
            && !summary->ledger->outstanding().isEmpty() && m_options.leaseBloc && !m_options.isPreview)
            m_pinned = summary->contractId;
    for (const auto *summary : std::as_const(ordered)) {
        QWidget *card = contractCard(*summary);
        // Card and summary are stored as a pair so the filters can decide from the summary and
        // show or hide the card without rebuilding it.
        if (history)
            m_historyCards.append({card, summary});
        stack->addWidget(card);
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
    // Runs once the cards, the controls and the empty-state card exist, since it updates all of
    // them. A remembered year or search takes effect here.
    if (history)
        applyHistoryFilters();

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(new LeaseWorkspace(column, 1100));
    scroll->viewport()->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // The button goes into the outer layout, not the scrolled column, so it stays in sight while
    // the cards scroll.
    if (!m_pinned.isEmpty())
        layout->addWidget(pinnedButton(), 0, Qt::AlignHCenter);
}

// Needs a store. Without a tenant filter all its contracts are included; with one, a contract that
// has no tenant id is left out, because an empty optional never equals a set one.
LedgerExportScope LedgerView::exportScope() const
{
    LedgerExportScope scope {
        .store = m_options.store, .propertyId = m_options.propertyId, .tenantId = m_options.tenantId};
    for (const ContractModel &contract : m_options.store->contracts())
        if (!m_options.tenantId || contract.tenantId == m_options.tenantId)
            scope.contracts.append(contract);
    return scope;
}

// Asks all four kinds of child that can open a sheet, skipping entries that are null. The
// children's sheetClosed signals are passed on as the view's own, so an owner that finds a sheet
// open can wait for that signal and ask again.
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

QWidget *LedgerView::pinnedButton()
{
    auto *button = new QPushButton(m_context.text(QStringLiteral("recordPayment")), this);
    button->setObjectName(QStringLiteral("ledger-pinned-record-payment"));
    button->setAccessibleName(button->text());
    button->setMinimumHeight(42);
    button->setMinimumWidth(280);
    const QString contractId = m_pinned;
    // The actions widget is looked up at the click, by the id copied into the handler. An id
    // without an entry in m_actions gives null, and the click then does nothing.
    connect(button, &QPushButton::clicked, this, [this, contractId] {
        if (PaymentActionsWidget *actions = m_actions.value(contractId))
            std::ignore = actions->handlePaymentRecording();
    });
    return button;
}

// Builds one of three forms: an error card for a conflict, a card with plain period rows for a
// preview or a missing ledger, or a card with the payment parts. The card is returned without a
// parent, and the caller puts it into a layout.
QWidget *LedgerView::contractCard(const LedgerContractSummary &summary)
{
    // Handled first because a failed calculation leaves no figures worth showing. The visible text
    // is general, while the accessible name carries the number and the actual message.
    if (summary.conflict) {
        auto *card = new LeaseStateCard({.icon = 0xe2c1, // cloud off
            .title = QStringLiteral("Unable to load ledger"),
            .message = m_context.text(QStringLiteral("ledgerConflictMessage")),
            .accent = leaseTheme().scheme.error,
            .compact = true});
        card->setObjectName(QStringLiteral("ledger-conflict-") + summary.contractId);
        card->setAccessibleName(QStringLiteral("#%1 ").arg(summary.contractNumber) + *summary.conflict);
        return card;
    }
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The title is "#3" alone or "#3 | " followed by the tenant's name, and also serves as the
    // card's accessible name.
    QString title = QStringLiteral("#%1").arg(summary.contractNumber);
    if (!summary.tenantName.isEmpty())
        title += QStringLiteral(" | ") + summary.tenantName;
    auto *heading = textLabel(
        title, [](const Theme &t) { return t.text.titleMedium.withWeight(800); },
        [](const Theme &t) { return t.scheme.onSurface; }, body);
    heading->setObjectName(QStringLiteral("ledger-contract-title"));
    auto *headingRow = new QHBoxLayout;
    headingRow->addWidget(heading, 1);
    // A summary exists only if the constructor had a store, which is why the store can be
    // dereferenced here without a test.
    if (!m_options.isPreview)
        for (const ContractModel &contract : m_options.store->contracts())
            if (contract.contractId.value_or(QString()) == summary.contractId) {
                // A complete contract's full card heads its card; else the Actions button.
                if (QWidget *card = completionCard(summary, contract, summary.complete))
                    summary.complete ? column->addWidget(card) : headingRow->addWidget(card);
                // Stands outside the completion card's test, so an ended contract has its export
                // menu too.
                headingRow->addWidget(
                    ledgerExportMenu(this, m_context, exportScope(), contract, summary.contractNumber));
            }
    // Added after the loop so that a full completion card, already in the column, ends up above
    // the title row.
    column->addLayout(headingRow);
    const QString state = summary.ended ? m_context.text(QStringLiteral("ledgerContractEnded"))
                                        : m_context.text(QStringLiteral("ledgerContractActive"));
    column->addWidget(textLabel(
        state, [](const Theme &t) { return t.text.labelMedium; },
        [ended = summary.ended](
            const Theme &t) { return ended ? t.scheme.onSurfaceVariant : t.scheme.primary; },
        body));

    auto *figures = new QGridLayout;
    figures->setHorizontalSpacing(16);
    figures->setVerticalSpacing(2);
    // Puts a caption in row 0 and its amount below it in row 1. These are separate labels, so the
    // amount's accessible name repeats the caption. Inside, column is the grid column and hides
    // the layout of the same name.
    const auto figure = [&](int column, const QString &key, double amount, const QString &name) {
        figures->addWidget(textLabel(
                               m_context.text(key), [](const Theme &t) { return t.text.labelSmall; },
                               [](const Theme &t) { return t.scheme.onSurfaceVariant; }, body),
            0, column);
        auto *value = textLabel(
            rentalMoney(m_context, amount), [](const Theme &t) { return t.text.titleSmall.withWeight(800); },
            [](const Theme &t) { return t.scheme.onSurface; }, body);
        value->setObjectName(name);
        value->setAccessibleName(m_context.text(key) + QStringLiteral(": ") + value->text());
        figures->addWidget(value, 1, column);
    };
    figure(0, QStringLiteral("ledgerTotalPaid"), summary.paid,
        QStringLiteral("ledger-paid-") + summary.contractId);
    figure(1, QStringLiteral("ledgerDueNow"), summary.dueNow,
        QStringLiteral("ledger-due-") + summary.contractId);
    figure(2, QStringLiteral("ledgerRemaining"), summary.outstanding,
        QStringLiteral("ledger-outstanding-") + summary.contractId);
    column->addLayout(figures);

    // With a ledger and outside a preview, the payments table replaces the plain rows. The two
    // never appear together.
    const bool detailed = summary.ledger && !m_options.isPreview;
    auto *periods = new QGridLayout;
    periods->setHorizontalSpacing(12);
    periods->setVerticalSpacing(4);
    int row = 0;
    const core::DateTime now = core::EthiopianCalendarService::getCurrentDate().toLocal();
    // When detailed, an empty list takes the place of the periods and the loop adds no rows.
    for (const RentalPeriod &period : detailed ? QList<RentalPeriod>() : summary.periods) {
        const RentalPeriodStatus status = period.status(now);
        periods->addWidget(textLabel(
                               rentalPeriodLabel(period), [](const Theme &t) { return t.text.bodySmall; },
                               [](const Theme &t) { return t.scheme.onSurface; }, body),
            row, 0);
        // The status is captured by value because the color function is handed on and may be
        // called after this turn of the loop has ended.
        periods->addWidget(textLabel(
                               rentalStatusLabel(m_context, status),
                               [](const Theme &t) { return t.text.labelMedium.withWeight(700); },
                               [status](const Theme &t) { return statusColor(t, status); }, body),
            row, 1);
        // Paid amount, then amount due. A period with 25000 of 100000 minor units paid is
        // formatted from 250 and 1000.
        auto *amount = textLabel(
            rentalMoney(m_context, double(period.paidMinor) / 100) + QStringLiteral(" / ")
                + rentalMoney(m_context, double(period.amountDueMinor()) / 100),
            [](const Theme &t) { return t.text.bodySmall; },
            [](const Theme &t) { return t.scheme.onSurfaceVariant; }, body);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        periods->addWidget(amount, row, 2);
        ++row;
    }
    periods->setColumnStretch(0, 1);
    column->addLayout(periods);
    if (detailed)
        addPaymentParts(summary, column);
    auto *card = new LeaseCardSurface(body);
    card->setObjectName(QStringLiteral("ledger-contract-") + summary.contractId);
    card->setAccessibleName(title);
    return card;
}

// Requires a store and a summary with a ledger; contractCard calls it only then. Adds the payment
// actions for an ongoing contract, then the payments table, either alone or inside the sections
// widget.
void LedgerView::addPaymentParts(const LedgerContractSummary &summary, QVBoxLayout *column)
{
    const pms::PMSDataStore &store = *m_options.store;
    const ContractModel *contract = nullptr;
    for (const auto &c : store.contracts())
        if (c.contractId.value_or(QString()) == summary.contractId)
            contract = &c;
    if (!contract)
        return;
    // Refers to the ledger inside the caller's summary, so callbacks that run later must take a
    // copy, as the record handler below does.
    const RentalPaymentLedger &ledger = *summary.ledger;
    leasing::LeaseBloc *bloc = m_options.leaseBloc;
    const bool ongoing = !summary.ended && !summary.contractId.isEmpty();
    // Starts as a bare agreement that knows only its contract, and is replaced by the latest one
    // if the store has any.
    AgreementModel agreement;
    agreement.contractId = summary.contractId;
    if (const AgreementModel *latest = store.getLatestAgreementForContract(summary.contractId))
        agreement = *latest;
    // Both callbacks hold their own copy of the summary and pass nullopt for the term that stays
    // as it is. The widget is filed under the contract id, where the pinned button and changeTerms
    // look it up.
    if (ongoing && bloc) {
        auto *actions = new PaymentActionsWidget(*bloc, m_context,
            {.agreement = agreement,
                .contract = *contract,
                .ledger = ledger,
                .onRentPriceChanged
                = [this, summary](double rent) { changeTerms(summary, rent, std::nullopt); },
                .onPaymentCycleChanged
                = [this, summary](int cycle) { changeTerms(summary, std::nullopt, cycle); }});
        m_actions.insert(summary.contractId, actions);
        connect(actions, &PaymentActionsWidget::sheetClosed, this, &LedgerView::sheetClosed);
        column->addWidget(actions);
    }
    // The result of fromLog has two levels, and both must hold a value before the contract id can
    // be read. Logs that fail this, or belong to another contract, are left out.
    QList<RentalFinanceEntry> entries;
    for (const properties::PropertyLog &log : m_options.propertyLogs)
        if (const auto entry = RentalFinanceEntry::fromLog(log);
            entry && *entry && (*entry)->contractId == summary.contractId)
            entries.append(**entry);
    // The contract's own property type wins; the view's option only fills the gap.
    const std::optional<core::PropertyType> type
        = contract->propertyType ? contract->propertyType : m_options.propertyType;
    // A copy, because the callbacks below run long after this method and must not depend on a
    // pointer into the store.
    const ContractModel shownContract = *contract;
    PaymentsTableWidget::Options table {.contract = shownContract,
        .ledger = ledger,
        .financeEntries = entries,
        .canRecordPayments = ongoing && bloc};
    // Without a bloc the callbacks stay unset and canRecordPayments is false, so the table gets no
    // way to send changes.
    if (bloc) {
        table.onRecordPayment = [bloc, shownContract, ledger](PaymentModel receipt) {
            // The ledger holds a plain Agreement while the event takes a model. Only the base part
            // is assigned; the model's own fields keep their defaults.
            AgreementModel current;
            static_cast<Agreement &>(current) = ledger.agreement();
            bloc->add(leasing::LeaseRecordPayment {
                shownContract, current, std::move(receipt), shownContract.contractId.value_or(QString())});
        };
        table.onAdjustPayment = [bloc](PaymentModel original, PaymentModel adjusted) {
            bloc->add(leasing::LeaseAdjustPayment {std::move(original), std::move(adjusted)});
        };
        table.onPaymentDateChanged = [bloc, type](PaymentModel payment) {
            bloc->add(leasing::LeaseUpdatePaymentDate {payment.paymentId.value_or(QString()),
                payment.actualPayedDate.value_or(core::DateTime()), type});
        };
        table.onDeletePayment = [bloc, type](QString id) {
            bloc->add(leasing::LeaseDeletePayment {id, std::nullopt, type});
        };
        table.onDeletePaymentGroup
            = [bloc, type](QStringList ids) { bloc->add(leasing::LeaseDeletePayment::group(ids, type)); };
    }
    auto *widget = new PaymentsTableWidget(m_context, std::move(table));
    m_tables.insert(summary.contractId, widget);
    connect(widget, &PaymentsTableWidget::sheetClosed, this, &LedgerView::sheetClosed);
    // A contract without an id gets the bare table, since the sections below identify their
    // contract by that id.
    if (m_options.isPreview || summary.contractId.isEmpty()) {
        column->addWidget(widget);
        return;
    }
    // The payments and the deposit, fees and expenses of the tenancy, on two tabs.
    core::ServiceRegistry &registry = core::ServiceRegistry::instance();
    // The finance query and the session are optional: each is fetched only if registered and is
    // null otherwise. The sections' memory comes from the shared memory object, so their state can
    // outlive this view.
    ContractLedgerSections::Options sections {
        .propertyId = contract->propertyId.value_or(m_options.propertyId),
        .contractId = summary.contractId,
        .paymentsTable = widget,
        .initialEntries = entries,
        .finance
        = registry.isRegistered<ContractFinanceQuery>() ? registry.get<ContractFinanceQuery>() : nullptr,
        .session
        = registry.isRegistered<core::UserSession>() ? registry.get<core::UserSession>().get() : nullptr,
        .notifier = &core::DataChangeNotifier::instance(),
        .memory = m_options.memory->sections};
    auto *part = new ContractLedgerSections(m_context, std::move(sections));
    m_sections.append(part);
    connect(part, &ContractLedgerSections::sheetClosed, this, &LedgerView::sheetClosed);
    column->addWidget(part);
}

// Returns null when the contract has ended, has no id or ledger, or when the bloc or page context
// is absent, so the caller must test the result. The full flag asks for the large card; otherwise
// the card serves as an action in the title row.
QWidget *LedgerView::completionCard(
    const LedgerContractSummary &summary, const ContractModel &contract, bool full)
{
    if (summary.ended || !summary.ledger || !m_options.leaseBloc || !m_options.pageContext
        || m_options.isPreview || summary.contractId.isEmpty())
        return nullptr;
    const pms::PMSDataStore &store = *m_options.store;
    QList<PaymentModel> payments;
    QList<AgreementModel> agreements;
    // Collects the paid payments of all the contract's agreements, not just the latest, because
    // the extend actions work out from them how far the tenancy is paid.
    for (const AgreementModel *agreement : store.getAgreementsForContract(summary.contractId)) {
        agreements.append(*agreement);
        for (const PaymentModel *payment :
            store.getPaidPaymentsForAgreement(agreement->agreementId.value_or(QString())))
            payments.append(*payment);
    }
    AgreementModel agreement;
    agreement.contractId = summary.contractId;
    if (const AgreementModel *latest = store.getLatestAgreementForContract(summary.contractId))
        agreement = *latest;
    const leasing::ContractActionHost host {this, *m_options.pageContext, m_options.leaseBloc,
        m_options.settings ? std::optional(*m_options.settings) : std::nullopt, {}};
    const routing::PageContext page = *m_options.pageContext;
    // The extend actions return a text key when they refuse and nothing otherwise. A key is shown
    // as an error toast, provided there is still a screen to show it on.
    const auto refused = [host](const std::optional<QString> &key) {
        if (key && host.screen)
            host.context.showToast(host.screen, host.context.text(*key), {.isError = true});
    };
    const QString propertyId = contract.propertyId.value_or(m_options.propertyId);
    const core::PropertyType type = contract.propertyType.value_or(m_options.propertyType);
    ContractCompletionCard::Options options;
    options.durationPreferred = contract.isDurationPreferred;
    options.totalMonths = summary.totalMonths;
    options.startDate = contract.contractStartDate;
    options.endDate = contract.contractEndDate;
    options.showHeader = true;
    // Completion by end date alone is not enough here: with totalMonths 0 the duration does not
    // count as fulfilled.
    options.durationFulfilled = summary.complete && summary.totalMonths > 0;
    // The large form needs both the full flag and a fulfilled duration. A full card with 12 of 12
    // months settled is large; a full card with totalMonths 0 stays compact.
    options.compact = !full || !options.durationFulfilled;
    options.headerAction = !full;
    // The callbacks capture by value, which copies the contract too although it arrived as a
    // reference. They can therefore run after this method has returned.
    options.onFinish = [=] {
        leasing::ContractActionHandler::terminateWithConfirmation(host, agreement, payments, contract);
    };
    options.onRenew
        = [=] { leasing::ContractActionHandler::renewWithConfirmation(host, agreement, payments, contract); };
    // The paid-through date is worked out when the user confirms, with the time of that moment,
    // but from the payments collected when the card was built.
    options.onExtendByDuration = [=](int months) {
        refused(leasing::ContractActionHandler::extendByMonths(host, agreement, contract, months,
            leasing::paidThrough(contract, agreements, payments, host.now())));
    };
    options.onExtendToDate = [=](core::DateTime end) {
        refused(leasing::ContractActionHandler::extendToDate(host, agreement, contract, end,
            leasing::paidThrough(contract, agreements, payments, host.now())));
    };
    // The inner function is handed to the action handler as its follow-up step and does nothing
    // until the handler calls it.
    options.onNewLease = [=] {
        leasing::ContractActionHandler::createNewLeaseWithConfirmation(
            host, agreement, payments, contract, [=] {
                // The workspace of the property, on its lease tab, for the next tenancy.
                QVariantMap extra;
                extra.insert(QStringLiteral("propertyId"), propertyId);
                extra.insert(QStringLiteral("propertyType"), core::enumName(type));
                extra.insert(QStringLiteral("initialTab"), 2);
                page.push(QStringLiteral("/tabview"), extra);
            });
    };
    auto *card = new ContractCompletionCard(m_context, options);
    card->setObjectName(QStringLiteral("ledger-completion-") + summary.contractId);
    m_completionCards.append(card);
    connect(card, &ContractCompletionCard::sheetClosed, this, &LedgerView::sheetClosed);
    return card;
}

// Builds the year row and the search row and stores the widgets that applyHistoryFilters updates.
// It does not filter; the constructor does that once the cards exist.
QWidget *LedgerView::historyControls()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("ledger-history-controls"));
    auto *column = new QVBoxLayout(bar);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto *yearRow = new QHBoxLayout;
    yearRow->setSpacing(8);
    m_historyYear = new QComboBox;
    m_historyYear->setObjectName(QStringLiteral("ledger-history-year"));
    m_historyYear->setAccessibleName(m_context.text(QStringLiteral("historyYear")));
    // The first entry carries an invalid value, which the handler below reads as no year. It must
    // stay at index 0, because applyHistoryFilters falls back to that index.
    m_historyYear->addItem(m_context.text(QStringLiteral("allYears")), QVariant());
    for (int year : std::as_const(m_historyYears))
        m_historyYear->addItem(QString::number(year), year);
    m_historyYear->setMinimumWidth(122);
    m_historyYear->setMaximumWidth(220);
    yearRow->addWidget(m_historyYear);
    yearRow->addStretch(1);
    auto *older
        = new core::KitIconButton(0xe5cb, m_context.text(QStringLiteral("previousYear"))); // chevron left
    older->setObjectName(QStringLiteral("ledger-history-older"));
    auto *newer
        = new core::KitIconButton(0xe5cc, m_context.text(QStringLiteral("nextYear"))); // chevron right
    newer->setObjectName(QStringLiteral("ledger-history-newer"));
    m_olderYear = older;
    m_newerYear = newer;
    yearRow->addWidget(older);
    yearRow->addWidget(newer);
    column->addLayout(yearRow);
    auto *searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("ledger-history-search"));
    search->setPlaceholderText(m_context.text(QStringLiteral("searchTenantOrProperty")));
    search->setAccessibleName(search->placeholderText());
    search->setClearButtonEnabled(true);
    search->setMinimumWidth(180);
    search->setMinimumHeight(38);
    // Set before textChanged is connected, so restoring the remembered text does not start a
    // filter run while the cards are not built yet.
    search->setText(m_options.memory->historySearch);
    searchRow->addWidget(search, 1);
    m_historyCount = textLabel(
        QString(), [](const Theme &t) { return t.text.labelMedium; },
        [](const Theme &t) { return t.scheme.onSurfaceVariant; }, bar);
    m_historyCount->setObjectName(QStringLiteral("ledger-history-count"));
    // Undoes the wrapping that textLabel turns on, keeping the count on one line beside the search
    // field.
    m_historyCount->setWordWrap(false);
    searchRow->addWidget(m_historyCount);
    auto *clear = new QPushButton(m_context.text(QStringLiteral("clearFilters")));
    clear->setObjectName(QStringLiteral("ledger-history-clear"));
    clear->setAccessibleName(clear->text());
    clear->setProperty("kitVariant", QStringLiteral("text"));
    searchRow->addWidget(clear);
    column->addLayout(searchRow);
    // The activated signal comes only from a choice by the user. applyHistoryFilters can thus set
    // the current index without calling this handler again.
    connect(m_historyYear, &QComboBox::activated, this, [this](int index) {
        const QVariant year = m_historyYear->itemData(index);
        selectHistoryYear(year.isValid() ? std::optional(year.toInt()) : std::nullopt);
    });
    // The selected year is read from the memory at each click, so repeated clicks step on from the
    // latest choice.
    connect(older, &QAbstractButton::clicked, this,
        [this] { selectHistoryYear(olderHistoryYear(m_historyYears, m_options.memory->historyYear)); });
    connect(newer, &QAbstractButton::clicked, this,
        [this] { selectHistoryYear(newerHistoryYear(m_historyYears, m_options.memory->historyYear)); });
    connect(search, &QLineEdit::textChanged, this, &LedgerView::setHistorySearch);
    // Clearing the field resets only the search, and an already empty field emits no signal at
    // all. The call to clearHistoryFilters covers the year and that case.
    connect(clear, &QPushButton::clicked, this, [this, search] {
        search->clearFocus();
        search->clear();
        clearHistoryFilters();
    });
    return new LeaseWorkspace(bar, 1400);
}

// Stores the choice before filtering, because applyHistoryFilters takes the year from the memory
// and not as an argument.
void LedgerView::selectHistoryYear(std::optional<int> year)
{
    m_options.memory->historyYear = year;
    applyHistoryFilters();
}

// Runs on each change of the text, so the cards follow the typing.
void LedgerView::setHistorySearch(const QString &text)
{
    m_options.memory->historySearch = text;
    applyHistoryFilters();
}

void LedgerView::clearHistoryFilters()
{
    // The year is reset before the field is cleared, because clearing it emits textChanged and
    // filters at once; that run already sees no year. The last call is still needed when the field
    // was empty and sent no signal.
    m_options.memory->historyYear.reset();
    m_options.memory->historySearch.clear();
    if (auto *search = findChild<QLineEdit *>(QStringLiteral("ledger-history-search")))
        search->clear();
    applyHistoryFilters();
}

// Reads isHidden, the card's own flag, instead of isVisible. The latter is also false while a
// parent is not shown yet, as during construction, and would give a count of 0.
int LedgerView::visibleHistoryContracts() const
{
    return int(std::ranges::count_if(
        m_historyCards, [](const auto &entry) { return entry.first && !entry.first->isHidden(); }));
}

// The steps build on each other: a stale year is dropped, then the cards are shown or hidden, then
// counted, and last the controls are set from the result.
void LedgerView::applyHistoryFilters()
{
    const std::optional<int> year = m_options.memory->historyYear;
    // A remembered year may no longer occur. With 2013 remembered and only 2015 and 2011 on offer,
    // no card would match, so the filter falls back to all years. The code below reads the memory
    // again because of this.
    if (year && !m_historyYears.contains(*year))
        m_options.memory->historyYear.reset();
    for (auto &[card, summary] : m_historyCards)
        if (card)
            card->setVisible(ledgerHistoryMatches(
                *summary, m_options.memory->historyYear, m_options.memory->historySearch));
    const int shown = visibleHistoryContracts();
    if (m_historyEmpty)
        m_historyEmpty->setVisible(shown == 0);
    // With 2 of 5 cards shown, {0} becomes 2 and {1} becomes 5. The total counts all history
    // cards, not just the matches.
    if (m_historyCount)
        m_historyCount->setText(m_context.text(QStringLiteral("ledgerHistoryCount"))
                                    .replace(QStringLiteral("{0}"), QString::number(shown))
                                    .replace(QStringLiteral("{1}"), QString::number(m_historyCards.size())));
    if (m_historyYear) {
        const int index
            = m_options.memory->historyYear ? m_historyYear->findData(*m_options.memory->historyYear) : 0;
        // findData gives -1 for a year that is not in the box, and the maximum turns that into 0,
        // the entry for all years.
        m_historyYear->setCurrentIndex(std::max(0, index));
    }
    // Each button is enabled only if there is a year to step to. With no year selected and at
    // least one on offer both are enabled: older goes to the newest year, newer to the oldest.
    if (m_olderYear)
        m_olderYear->setEnabled(olderHistoryYear(m_historyYears, m_options.memory->historyYear).has_value());
    if (m_newerYear)
        m_newerYear->setEnabled(newerHistoryYear(m_historyYears, m_options.memory->historyYear).has_value());
}

// Changes the rent, the payment cycle or both from a date chosen by the ledger, not at once. The
// ledger works out the new agreement, which is sent to the bloc as an edit. The view's own
// summaries stay as they are.
void LedgerView::changeTerms(
    const LedgerContractSummary &summary, std::optional<double> rent, std::optional<int> cycle)
{
    const pms::PMSDataStore &store = *m_options.store;
    if (!m_options.leaseBloc || !summary.ledger)
        return;
    const auto effective
        = summary.ledger->nextTermsEffectiveDate(core::EthiopianCalendarService::clock().now());
    // Agreement and contract are looked up afresh, because the summary is a copy from when the
    // card was built.
    const AgreementModel *latest = store.getLatestAgreementForContract(summary.contractId);
    const ContractModel *contract = nullptr;
    for (const auto &c : store.contracts())
        if (c.contractId.value_or(QString()) == summary.contractId)
            contract = &c;
    // A change that cannot be placed is reported on the card, which is freed again.
    if (!effective || !latest || !contract) {
        if (PaymentActionsWidget *actions = m_actions.value(summary.contractId))
            actions->termsChangeRefused(m_context.text(QStringLiteral("noFutureRentalPeriods")));
        return;
    }
    // Starts from the latest agreement, so a term that was not passed keeps its value: a new rent
    // alone leaves the payment cycle as it was.
    AgreementModel changed = *latest;
    if (rent)
        changed.rentPrice = *rent;
    if (cycle)
        changed.paymentCycle = *cycle;
    const auto agreement = summary.ledger->changeTerms(changed, *effective);
    // The ledger can still reject the terms. Its message goes to the actions widget and no event
    // is sent.
    if (!agreement) {
        if (PaymentActionsWidget *actions = m_actions.value(summary.contractId))
            actions->termsChangeRefused(agreement.error().message);
        return;
    }
    // Only the base part is replaced by the ledger's agreement; fields that exist only in the
    // model are kept from the latest one.
    AgreementModel next = *latest;
    static_cast<Agreement &>(next) = *agreement;
    // The event takes a payment as well; this one carries nothing but the agreement id.
    PaymentModel payment;
    payment.agreementId = latest->agreementId;
    m_options.leaseBloc->add(
        leasing::LeaseEdit {*contract, next, payment, std::nullopt, std::nullopt, false, std::nullopt});
}

} // namespace lease
