// The card of one contract in the ledger view: its header and actions, its payments, and the
// completion card of a contract that has run its course.
#include "features/ledger/presentation/widgets/ledger_view.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/bulk_delete_feedback.h"
#include "core/kit/bulk_selection_actions.h"
#include "core/kit/bulk_selection_item.h"
#include "core/kit/crafted_menu.h"
#include "core/kit/kit_theme.h"
#include "core/kit/measured_label.h"
#include "core/kit/small_controls.h"
#include "core/service/bulk_selection_controller.h"
#include "features/leasing/presentation/controllers/lease_bloc.h"
#include "features/ledger/presentation/widgets/actions/contract_action_handler.h"
#include "features/ledger/presentation/widgets/ledger_exports.h"
#include "features/ledger/presentation/widgets/payments/contract_completion_card.h"
#include "features/ledger/presentation/widgets/payments/payment_actions.h"
#include "features/ledger/presentation/widgets/payments/payment_icons.h"
#include "features/ledger/presentation/widgets/payments/payments_table.h"
#include "features/properties/presentation/pages/records/property_record_breadcrumb_trail.h"
#include "features/reports/presentation/widgets/report_view_components.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_surfaces.h"
#include "shared/navigation_service.h"

#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_dialog.h"
#include "core/session/user_session.h"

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

// Style and colour come as functions of the theme rather than fixed values, which lets
// followTextLook work them out from a theme instead of freezing today's look into the label.
QLabel *textLabel(const QString &text, core::StyleOf style, core::ColorOf color, QWidget *parent)
{
    auto *label = new core::MeasuredLabel(text, parent);
    label->setWordWrap(true);
    core::followTextLook(label, std::move(style), std::move(color));
    return label;
}

// Partly paid and due today share the warning colour. The switch has no default, so a compiler can
// point out a status added later; the return after it covers a value outside the enum.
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

// Starts stacked; resizeEvent turns the columns once a width is known. The stretch factors share
// the width 5 to 7 when side by side: 1212 pixels less the 12 of spacing leave 1200, so about 500
// for the head and 700 for the payments, as far as their minimum sizes allow.
LedgerContractColumns::LedgerContractColumns(QWidget *head, QWidget *payments, QWidget *parent)
    : QWidget(parent), m_layout(new QBoxLayout(QBoxLayout::TopToBottom, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(8);
    m_layout->addWidget(head, 5);
    m_layout->addWidget(payments, 7);
}

// The layout's direction is the one record of the current arrangement, so no separate flag can
// fall out of step with it.
bool LedgerContractColumns::sideBySide() const
{
    return m_layout->direction() == QBoxLayout::LeftToRight;
}

void LedgerContractColumns::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool side = width() >= sideBySideWidth;
    // Most resizes do not cross the threshold. Leaving here keeps them from setting direction,
    // spacing and alignment again, which would invalidate the layout each time.
    if (side == sideBySide())
        return;
    m_layout->setDirection(side ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_layout->setSpacing(side ? 12 : 8);
    // Each column keeps its own height beside the other, its content at the top.
    m_layout->setAlignment(m_layout->itemAt(0)->widget(), side ? Qt::AlignTop : Qt::Alignment());
    m_layout->setAlignment(m_layout->itemAt(1)->widget(), side ? Qt::AlignTop : Qt::Alignment());
}

// Builds the card from the top down, except for the document header of a running contract. That
// header shows the number of payment rows, so it is made after addPaymentParts has registered the
// table, and is then inserted at the place remembered in headIndex. Contracts that are ended,
// previewed or without a ledger go into one plain column instead.
QWidget *LedgerView::contractCard(const LedgerContractSummary &summary)
{
    if (summary.conflict) {
        auto *card = new LeaseStateCard({.icon = 0xe2c1, // cloud off
            .title = m_context.text(QStringLiteral("unableToLoadLedger")),
            .message = m_context.text(QStringLiteral("ledgerConflictMessage")),
            .onAction = m_options.onRetry,
            .actionLabel
            = m_options.onRetry ? std::optional(m_context.text(QStringLiteral("tryAgain"))) : std::nullopt,
            .accent = leaseTheme().scheme.error,
            .compact = true});
        card->setObjectName(QStringLiteral("ledger-conflict-") + summary.contractId);
        // Named as it reads: the store's own words are no text of the user's language.
        card->setAccessibleName(QStringLiteral("#%1 ").arg(summary.contractNumber)
            + m_context.text(QStringLiteral("unableToLoadLedger")));
        return card;
    }
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    QString title = QStringLiteral("#%1").arg(summary.contractNumber);
    if (!summary.tenantName.isEmpty())
        title += QStringLiteral(" | ") + summary.tenantName;
    auto *heading = textLabel(
        title, [](const Theme &t) { return t.text.titleMedium.withWeight(800); },
        [](const Theme &t) { return t.scheme.onSurface; }, body);
    heading->setObjectName(QStringLiteral("ledger-contract-title"));
    auto *headingRow = new QHBoxLayout;
    headingRow->addWidget(heading, 1);
    // A detailed card shows the payments table. Without a ledger, or in a preview, the card falls
    // back to the plain list of periods built further down.
    const bool detailed = summary.ledger && !m_options.isPreview;
    // A running contract's head: its header line, the summary and its payment actions.
    const ContractModel *running = nullptr;
    if (detailed && !summary.ended)
        for (const ContractModel &contract : m_options.store->contracts())
            if (contract.contractId.value_or(QString()) == summary.contractId)
                running = &contract;
    // A running contract's head and payments stand in two columns on wide cards.
    QVBoxLayout *headColumn = column;
    // Both names point at the same column unless the contract is running, so the code below can
    // add to head and table without asking which form it builds.
    QVBoxLayout *tableColumn = column;
    if (running) {
        auto *head = new QWidget;
        headColumn = new QVBoxLayout(head);
        headColumn->setContentsMargins(0, 0, 0, 0);
        headColumn->setSpacing(8);
        auto *table = new QWidget;
        tableColumn = new QVBoxLayout(table);
        tableColumn->setContentsMargins(0, 0, 0, 0);
        tableColumn->setSpacing(0);
        auto *split = new LedgerContractColumns(head, table, body);
        split->setObjectName(QStringLiteral("ledger-contract-columns-") + summary.contractId);
        column->addWidget(split);
    }
    if (!m_options.isPreview)
        for (const ContractModel &contract : m_options.store->contracts())
            if (contract.contractId.value_or(QString()) == summary.contractId) {
                // A complete contract's full card heads its card; else the Actions button.
                if (QWidget *card = completionCard(summary, contract, summary.complete))
                    summary.complete ? headColumn->addWidget(card) : headingRow->addWidget(card);
                // Reached for a store contract with this id, outside previews. The order of the
                // calls is the order in the row: compact completion card, export, delete, then the
                // fold button.
                headingRow->addWidget(
                    ledgerExportMenu(this, m_context, exportScope(), contract, summary.contractNumber));
                if (QWidget *remove = deleteAction(summary))
                    headingRow->addWidget(remove);
                // Folding is offered where it has an effect: a running contract's payments are
                // shown regardless of the expanded set, and without a ledger there is no table to
                // unfold.
                if (summary.ended && summary.ledger)
                    headingRow->addWidget(expandToggle(summary));
            }
    const QString state = summary.ended ? m_context.text(QStringLiteral("ledgerContractEnded"))
                                        : m_context.text(QStringLiteral("ledgerContractActive"));
    auto *stateLine = textLabel(
        state, [](const Theme &t) { return t.text.labelMedium; },
        [ended = summary.ended](
            const Theme &t) { return ended ? t.scheme.onSurfaceVariant : t.scheme.primary; },
        body);
    int headIndex = -1;
    if (running) {
        auto *headerLine = new QWidget(body);
        headerLine->setObjectName(QStringLiteral("ledger-contract-header-") + summary.contractId);
        auto *lines = new QVBoxLayout(headerLine);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(4);
        lines->addLayout(headingRow);
        // A contract without an end date is given its start date for both ends of the range.
        auto *range = textLabel(
            formatCompactContractDateRange(
                running->contractStartDate, running->contractEndDate.value_or(running->contractStartDate)),
            [](const Theme &t) { return t.text.labelMedium.withWeight(800); },
            [](const Theme &t) { return t.scheme.onSurfaceVariant; }, headerLine);
        range->setObjectName(QStringLiteral("ledger-contract-dates"));
        lines->addWidget(range);
        lines->addWidget(stateLine);
        // Taken before the figures are added, so the header lands above them. With a full
        // completion card at index 0 this is 1: the figures first go to 1 and the periods to 2,
        // and inserting the header at 1 moves them to 2 and 3.
        headIndex = headColumn->count();
        // Held here just until the take() below hands the line to documentHeader, so no entry is
        // left behind for the next build.
        m_heads.insert(summary.contractId, headerLine);
    } else {
        column->addLayout(headingRow);
        column->addWidget(stateLine);
    }

    auto *figures = new QGridLayout;
    figures->setHorizontalSpacing(16);
    figures->setVerticalSpacing(2);
    // The parameter column is a grid column and hides the layout of the same name outside. Row 0
    // holds the caption and row 1 the amount, so the three amounts line up even when a caption
    // wraps.
    const auto figure = [&](int column, const QString &key, double amount, const QString &name) {
        figures->addWidget(textLabel(
                               m_context.text(key), [](const Theme &t) { return t.text.labelSmall; },
                               [](const Theme &t) { return t.scheme.onSurfaceVariant; }, body),
            0, column);
        auto *value = textLabel(
            rentalMoney(m_context, amount), [](const Theme &t) { return t.text.titleSmall.withWeight(800); },
            [](const Theme &t) { return t.scheme.onSurface; }, body);
        value->setObjectName(name);
        // The caption is a separate label, so the amount repeats it in its accessible name; read
        // alone, the bare figure would not say what it counts.
        value->setAccessibleName(m_context.text(key) + QStringLiteral(": ") + value->text());
        figures->addWidget(value, 1, column);
    };
    figure(0, QStringLiteral("ledgerTotalPaid"), summary.paid,
        QStringLiteral("ledger-paid-") + summary.contractId);
    figure(1, QStringLiteral("ledgerDueNow"), summary.dueNow,
        QStringLiteral("ledger-due-") + summary.contractId);
    figure(2, QStringLiteral("ledgerRemaining"), summary.outstanding,
        QStringLiteral("ledger-outstanding-") + summary.contractId);
    headColumn->addLayout(figures);

    auto *periods = new QGridLayout;
    periods->setHorizontalSpacing(12);
    periods->setVerticalSpacing(4);
    int row = 0;
    // Read once before the loop, so the rows are judged against the same moment even when midnight
    // passes while the card is built.
    const core::DateTime now = core::EthiopianCalendarService::getCurrentDate().toLocal();
    // Empty for a detailed card, whose payments table takes the place of this list.
    for (const RentalPeriod &period : detailed ? QList<RentalPeriod>() : summary.periods) {
        const RentalPeriodStatus status = period.status(now);
        periods->addWidget(textLabel(
                               rentalPeriodLabel(period), [](const Theme &t) { return t.text.bodySmall; },
                               [](const Theme &t) { return t.scheme.onSurface; }, body),
            row, 0);
        periods->addWidget(textLabel(
                               rentalStatusLabel(m_context, status),
                               [](const Theme &t) { return t.text.labelMedium.withWeight(700); },
                               [status](const Theme &t) { return statusColor(t, status); }, body),
            row, 1);
        // Amounts are held in hundredths. The cast comes before the division to keep the fraction:
        // 12550 gives 125.5, where an integer division would give 125.
        auto *amount = textLabel(
            rentalMoney(m_context, double(period.paidMinor) / 100) + QStringLiteral(" / ")
                + rentalMoney(m_context, double(period.amountDueMinor()) / 100),
            [](const Theme &t) { return t.text.bodySmall; },
            [](const Theme &t) { return t.scheme.onSurfaceVariant; }, body);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        periods->addWidget(amount, row, 2);
        ++row;
    }
    // The period label takes the spare width, which keeps status and amount together at the right
    // edge.
    periods->setColumnStretch(0, 1);
    headColumn->addLayout(periods);
    // An ended contract shows its payments only while unfolded.
    if (detailed && (!summary.ended || m_options.memory->expanded.contains(summary.contractId)))
        addPaymentParts(summary, tableColumn);
    // Has to follow addPaymentParts: documentHeader looks the table up in m_tables and would
    // report 0 payments if it ran earlier.
    if (running) {
        headColumn->insertWidget(
            headIndex, documentHeader(summary, *running, m_heads.take(summary.contractId)));
        // Takes up the spare height, so the head's parts stay at the top instead of spreading out.
        headColumn->addStretch(1);
    }
    auto *card = new LeaseCardSurface(body);
    card->setObjectName(QStringLiteral("ledger-contract-") + summary.contractId);
    card->setAccessibleName(title);
    return card;
}

// Adds the payments table, on its own or inside the tabbed sections, and wires its callbacks to
// lease events. summary.ledger must be set, since it is dereferenced unchecked; contractCard calls
// this for detailed cards, which have one.
void LedgerView::addPaymentParts(const LedgerContractSummary &summary, QVBoxLayout *column)
{
    const pms::PMSDataStore &store = *m_options.store;
    const ContractModel *contract = nullptr;
    for (const auto &c : store.contracts())
        if (c.contractId.value_or(QString()) == summary.contractId)
            contract = &c;
    // A summary whose contract is not in the store gets no payment part, and m_tables no entry;
    // documentHeader reads such a gap as 0 payments.
    if (!contract)
        return;
    const RentalPaymentLedger &ledger = *summary.ledger;
    leasing::LeaseBloc *bloc = m_options.leaseBloc;
    // An ended contract keeps its table for reading, but canRecordPayments is off for it, as it is
    // without a bloc.
    const bool ongoing = !summary.ended && !summary.contractId.isEmpty();
    const QList<RentalFinanceEntry> entries = financeEntries(summary.contractId);
    const std::optional<core::PropertyType> type
        = contract->propertyType ? contract->propertyType : m_options.propertyType;
    // A copy, because the callbacks outlive this call while contract points into the store's list.
    const ContractModel shownContract = *contract;
    PaymentsTableWidget::Options table {.contract = shownContract,
        .ledger = ledger,
        .financeEntries = entries,
        .canRecordPayments = ongoing && bloc,
        .finance = m_options.finance,
        .session = m_options.session,
        .openBreakdowns = m_options.memory->openBreakdowns};
    // Without a bloc the callbacks stay unset, as there would be nothing to receive their events.
    if (bloc) {
        // These two may run after a redraw deleted the table and this view.
        const QPointer<leasing::LeaseBloc> target(bloc);
        table.onRecordPayment = [target, shownContract, ledger](PaymentModel receipt) {
            AgreementModel current;
            // Assigns just the Agreement part, taken from the ledger the table was drawn from. The
            // fields AgreementModel adds to it keep their defaults.
            static_cast<Agreement &>(current) = ledger.agreement();
            if (target)
                target->add(leasing::LeaseRecordPayment {shownContract, current, std::move(receipt),
                    shownContract.contractId.value_or(QString())});
        };
        table.onAdjustPayment = [target](PaymentModel original, PaymentModel adjusted) {
            if (target)
                target->add(leasing::LeaseAdjustPayment {std::move(original), std::move(adjusted)});
        };
        table.onPaymentDateChanged = [bloc, type](PaymentModel payment) {
            bloc->add(leasing::LeaseUpdatePaymentDate {payment.paymentId.value_or(QString()),
                payment.actualPayedDate.value_or(core::DateTime()), type});
        };
        table.onDeletePayment = [bloc, type](QString id) {
            bloc->add(leasing::LeaseDeletePayment {id, std::nullopt, type});
        };
        // The ids travel in one event, so the bloc receives the group as a single command rather
        // than one deletion per payment.
        table.onDeletePaymentGroup
            = [bloc, type](QStringList ids) { bloc->add(leasing::LeaseDeletePayment::group(ids, type)); };
    }
    auto *widget = new PaymentsTableWidget(m_context, std::move(table));
    // Registered under the contract id for documentHeader to count its rows. rebuildCard removes
    // the entry before the table is deleted.
    m_tables.insert(summary.contractId, widget);
    connect(widget, &PaymentsTableWidget::sheetClosed, this, &LedgerView::sheetClosed);
    // A preview, or a summary without a contract id, gets the bare table: the tabbed sections are
    // keyed by that id.
    if (m_options.isPreview || summary.contractId.isEmpty()) {
        column->addWidget(widget);
        return;
    }
    // The payments and the deposit, fees and expenses of the tenancy, on two tabs.
    ContractLedgerSections::Options sections {
        .propertyId = contract->propertyId.value_or(m_options.propertyId),
        .contractId = summary.contractId,
        .paymentsTable = widget,
        .initialEntries = entries,
        .finance = m_options.finance,
        .session = m_options.session,
        .page = m_options.pageContext,
        .memory = m_options.memory->sections};
    auto *part = new ContractLedgerSections(m_context, std::move(sections));
    // Listed so that setPropertyLogs can hand new finance entries to the sections without building
    // the card again.
    m_sections.append(part);
    connect(part, &ContractLedgerSections::sheetClosed, this, &LedgerView::sheetClosed);
    column->addWidget(part);
}

// Wraps the header line of a running contract in its summary and, given a bloc and a ledger, puts
// the payment actions in the footer. It reads m_tables and fills m_actions, where termsChange
// later finds the widget to report a refusal on.
QWidget *LedgerView::documentHeader(
    const LedgerContractSummary &summary, const ContractModel &contract, QWidget *headerLine)
{
    const pms::PMSDataStore &store = *m_options.store;
    QWidget *actions = nullptr;
    if (leasing::LeaseBloc *bloc = m_options.leaseBloc; bloc && summary.ledger) {
        // When the store has no agreement for the contract, the actions work with an otherwise
        // default one that carries the contract id.
        AgreementModel agreement;
        agreement.contractId = summary.contractId;
        if (const AgreementModel *latest = store.getLatestAgreementForContract(summary.contractId))
            agreement = *latest;
        // Both callbacks share termsChange and pass nullopt for the term they leave alone: a new
        // rent of 5000 becomes change(5000, nullopt), which keeps the payment cycle.
        auto *widget = new PaymentActionsWidget(*bloc, m_context,
            {.agreement = agreement,
                .contract = contract,
                .ledger = *summary.ledger,
                .onRentPriceChanged
                = [change = termsChange(summary)](double rent) { change(rent, std::nullopt); },
                .onPaymentCycleChanged
                = [change = termsChange(summary)](int cycle) { change(std::nullopt, cycle); },
                .finance = m_options.finance,
                .session = m_options.session});
        m_actions.insert(summary.contractId, widget);
        connect(widget, &PaymentActionsWidget::sheetClosed, this, &LedgerView::sheetClosed);
        actions = widget;
    }
    // Null when addPaymentParts found no contract and added no table; the count below is then 0.
    const PaymentsTableWidget *table = m_tables.value(summary.contractId);
    // The path is shown when the ledger is opened for a tenant. Otherwise, or when the property is
    // not in the store, it stays null.
    QWidget *path = m_options.tenantId ? tenantPropertyPath(contract) : nullptr;
    const std::optional<core::PropertyType> type
        = contract.propertyType ? contract.propertyType : std::optional(m_options.propertyType);
    DocumentHeaderWidget::Options head {.contractHeader = headerLine,
        .contractId = summary.contractId,
        .summary = {.tenantName = summary.tenantName,
            .propertyType = type ? std::optional(core::enumName(*type)) : std::nullopt,
            .collectedAmount = rentalMoney(m_context, summary.paid),
            .totalDurationPaidFor = summary.settledMonths,
            .contractDuration = summary.totalMonths,
            .paymentCount = table ? int(table->rows().size()) : 0,
            .tenantPropertyPath = path},
        .propertyName = summary.propertyName.isEmpty() ? std::nullopt : std::optional(summary.propertyName),
        .footer = actions};
    return new DocumentHeaderWidget(std::move(head), core::KitTheme::current(),
        [this](const QString &key) { return m_context.text(key); });
}

QWidget *LedgerView::tenantPropertyPath(const ContractModel &contract)
{
    const pms::PMSDataStore &store = *m_options.store;
    const properties::PropertyModel *property
        = contract.propertyId ? store.getProperty(*contract.propertyId) : nullptr;
    // Covers both a contract without a property id and an id the store does not know. The
    // dereference of propertyId below relies on this check.
    if (!property)
        return nullptr;
    // From the top down to the property; a step opens when the user may reach it.
    const auto &ancestors = store.getAncestors(*contract.propertyId);
    // getAncestors lists the nearest ancestor first, hence the reverse iterators. For a unit with
    // the ancestors floor, building, the chain becomes building, floor, unit.
    QList<const properties::PropertyModel *> chain(ancestors.rbegin(), ancestors.rend());
    chain.append(property);
    const std::shared_ptr<const core::User> user = m_options.session ? m_options.session->user() : nullptr;
    // A signed-in user without a role counts as a landlord. Without a session or a user this is
    // false, and the granted ids decide alone.
    const bool landlord = user && user->role.value_or(core::UserRole::landlord) == core::UserRole::landlord;
    const QStringList granted = m_options.session
        ? m_options.session->accessiblePropertyIds().value_or(QStringList())
        : QStringList();
    pms::PropertyRecordRow row;
    row.property = *property;
    bool reachable = false;
    for (const properties::PropertyModel *step : chain) {
        // Once true it stays true down the chain, so a grant covers what lies below it but nothing
        // above. With building, floor, unit and a grant on the floor, the building stays closed
        // while floor and unit open.
        reachable = reachable || granted.contains(step->propertyId.value_or(QString()));
        row.hierarchy.push_back({*step, landlord || reachable});
    }
    const QPointer<LedgerView> self(this);
    auto *trail = new properties::PropertyRecordBreadcrumbTrail(row,
        {.onOpen =
                [self](const properties::PropertyModel &target,
                    const std::vector<properties::PropertyModel> &path) {
                    QList<HierarchyStep> steps;
                    for (const properties::PropertyModel &step : path) {
                        steps.append({step.propertyId.value_or(QString()), step.propertyName,
                            step.propertyType.value_or(QString())});
                        // Stops at the clicked step, so the hierarchy ends there: a click on the
                        // floor in building, floor, unit passes building and floor.
                        if (step.propertyId == target.propertyId)
                            break;
                    }
                    if (self)
                        NavigationService::instance().openPropertyHierarchy(
                            self, target.propertyId.value_or(QString()), steps);
                },
            .interactive = !m_options.isPreview,
            .compact = true});
    trail->setObjectName(QStringLiteral("tenant-contract-path-") + contract.contractId.value_or(QString()));
    return trail;
}

// Tries three sources in order: the type on the contract, the stored text of its property if that
// converts to a known type, and last the type the view was opened with. There is therefore a
// result even when store or property is missing.
core::PropertyType LedgerView::propertyTypeFor(const ContractModel &contract) const
{
    if (contract.propertyType)
        return *contract.propertyType;
    const properties::PropertyModel *property = contract.propertyId && m_options.store
        ? m_options.store->getProperty(*contract.propertyId)
        : nullptr;
    if (property && property->propertyType)
        if (const auto stored = core::propertyTypeFromStoredValue(*property->propertyType))
            return *stored;
    return m_options.propertyType;
}

// Converts the logs anew on each call and keeps this contract's entries in log order. Logs that do
// not convert, and logs that yield no finance entry, are passed over in silence.
QList<RentalFinanceEntry> LedgerView::financeEntries(const QString &contractId) const
{
    QList<RentalFinanceEntry> entries;
    for (const properties::PropertyLog &log : m_options.propertyLogs)
        if (const auto entry = RentalFinanceEntry::fromLog(log);
            entry && *entry && (*entry)->contractId == contractId)
            entries.append(**entry);
    return entries;
}

void LedgerView::setPropertyLogs(const QList<properties::PropertyLog> &logs)
{
    // Stored first, because financeEntries reads the logs from m_options; the other way round the
    // sections would be given the old entries.
    m_options.propertyLogs = logs;
    // rebuildCard does not take its sections out of this list, so the null check is needed to pass
    // over entries whose widget is gone.
    for (const auto &sections : std::as_const(m_sections))
        if (sections)
            sections->setInitialEntries(financeEntries(sections->contractId()));
}

// Returns null where deleting is not possible, and the caller then leaves the button out. A click
// just opens the dialog; the event is sent from its confirmation.
QWidget *LedgerView::deleteAction(const LedgerContractSummary &summary)
{
    leasing::LeaseBloc *bloc = m_options.leaseBloc;
    if (!bloc || summary.contractId.isEmpty() || m_options.isPreview)
        return nullptr;
    const QString label = m_context.text(QStringLiteral("deleteContract"));
    auto *remove = new core::KitIconButton(0xe92b, label); // delete outline
    remove->setObjectName(QStringLiteral("ledger-delete-") + summary.contractId);
    remove->setAccessibleName(label + QStringLiteral(" #") + QString::number(summary.contractNumber));
    remove->setToolTip(label);
    // The id is copied because summary is a reference that need not live until the click.
    const QString contractId = summary.contractId;
    connect(remove, &QAbstractButton::clicked, this, [this, bloc, contractId] {
        core::CraftedDialogOptions options;
        options.title = m_context.text(QStringLiteral("deleteContract"));
        options.message = m_context.text(QStringLiteral("deleteContractConfirmation"));
        options.confirmText = m_context.text(QStringLiteral("delete"));
        options.cancelText = m_context.text(QStringLiteral("cancel"));
        options.icon = 0xe92b;
        options.accentColor = leaseTheme().scheme.error;
        QPointer<leasing::LeaseBloc> target(bloc);
        // The bloc is checked again at confirmation, since the dialog can stay open after the bloc
        // is gone.
        options.onConfirm = [target, contractId] {
            if (target)
                target->add(leasing::LeaseDelete {contractId});
        };
        core::CraftedDialog::open(new core::CraftedDialog(options, this), this, true);
    });
    disableWhileLeaseWorks(remove, bloc, LeaseAction::deleteContract, contractId);
    return remove;
}

QWidget *LedgerView::expandToggle(const LedgerContractSummary &summary)
{
    // The unfolded ids live in the shared memory object rather than in the card, so the state
    // survives the rebuild that each toggle asks for.
    const bool expanded = m_options.memory->expanded.contains(summary.contractId);
    const QString label = m_context.text(expanded ? QStringLiteral("collapse") : QStringLiteral("expand"));
    auto *toggle = new core::KitIconButton(expanded ? 0xe5ce : 0xe5cf, label); // expand less, more
    toggle->setObjectName(QStringLiteral("ledger-expand-") + summary.contractId);
    toggle->setAccessibleName(label + QStringLiteral(" #") + QString::number(summary.contractNumber));
    toggle->setToolTip(label);
    const QString contractId = summary.contractId;
    connect(toggle, &QAbstractButton::clicked, this, [this, contractId] {
        QSet<QString> &open = m_options.memory->expanded;
        // remove() returns false when the id was not in the set, so one call both folds an open
        // card and detects a closed one.
        if (!open.remove(contractId))
            open.insert(contractId);
        // Drawn again once the click has been handled: the button goes with its card.
        QTimer::singleShot(0, this, [this, contractId] {
            // The rebuild may be declined, for instance while a sheet is open. The set has changed
            // by then, so the new state shows the next time the card is built. After a rebuild the
            // focus moves to the new button, as the old one that was clicked is about to be
            // deleted.
            if (QWidget *card = rebuildCard(contractId))
                if (auto *again = card->findChild<QWidget *>(QStringLiteral("ledger-expand-") + contractId))
                    again->setFocus(Qt::OtherFocusReason);
        });
    });
    return toggle;
}

// Replaces the card of one contract in its slot and returns the new one. Null means nothing was
// redrawn: the contract has no built card, or a sheet is open.
QWidget *LedgerView::rebuildCard(const QString &contractId)
{
    for (CardSlot &slot : m_slots) {
        // A slot whose card has not been built yet is passed over; when its turn comes it is drawn
        // from the state of that time.
        if (slot.summary->contractId != contractId || !slot.built || !slot.slot)
            continue;
        // A rebuild now would delete the widgets an open sheet belongs to, so the card is left
        // exactly as it is.
        if (hasOpenSheet())
            return nullptr;
        while (QLayoutItem *item = slot.slot->layout()->takeAt(0)) {
            if (QWidget *card = item->widget()) {
                // Hidden at once, so that old and new card are not seen together, but deleted
                // later, as the call may come from an event the old card is still handling.
                card->hide();
                card->deleteLater();
            }
            // takeAt() hands over the layout item, and deleting it does not delete the widget,
            // which is dealt with separately above.
            delete item;
        }
        // Both maps point at widgets of the card just discarded. They are cleared before the
        // build, so that a header without a new table or new actions cannot pick up the old ones.
        m_actions.remove(contractId);
        m_tables.remove(contractId);
        slot.built = false;
        return buildCard(slot);
    }
    return nullptr;
}

// Offers the ways to end or continue a contract, or returns null where no flow could run: an ended
// or previewed contract, or one without ledger, bloc, page context or id. The callbacks hold
// copies of the agreement, payments and contract as they were when the card was built.
QWidget *LedgerView::completionCard(
    const LedgerContractSummary &summary, const ContractModel &contract, bool full)
{
    if (summary.ended || !summary.ledger || !m_options.leaseBloc || !m_options.pageContext
        || m_options.isPreview || summary.contractId.isEmpty())
        return nullptr;
    const pms::PMSDataStore &store = *m_options.store;
    QList<PaymentModel> payments;
    QList<AgreementModel> agreements;
    // Goes through the earlier agreements too: rent paid before a change of terms still counts
    // towards the paid-through day that limits an extension.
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
    // The flows count days by the clock the ledger's figures follow.
    const leasing::ContractActionHost host {this, *m_options.pageContext, m_options.leaseBloc,
        m_options.settings ? std::optional(*m_options.settings) : std::nullopt,
        [] { return core::EthiopianCalendarService::clock().now(); }};
    const routing::PageContext page = *m_options.pageContext;
    // An extension returns a message key when it was refused and nothing when the edit was sent,
    // so an empty key shows no toast. Neither does a refusal after the screen has gone.
    const auto refused = [host](const std::optional<QString> &key) {
        if (key && host.screen)
            host.context.showToast(host.screen, host.context.text(*key), {.isError = true});
    };
    const QString propertyId = contract.propertyId.value_or(m_options.propertyId);
    const core::PropertyType type = propertyTypeFor(contract);
    ContractCompletionCard::Options options;
    options.durationPreferred = contract.isDurationPreferred;
    options.totalMonths = summary.totalMonths;
    options.startDate = contract.contractStartDate;
    options.endDate = contract.contractEndDate;
    options.showHeader = true;
    // A complete contract whose length is 0 months does not count as fulfilled, and so gets the
    // compact form even when the caller asks for the full card.
    options.durationFulfilled = summary.complete && summary.totalMonths > 0;
    options.compact = !full || !options.durationFulfilled;
    // Follows full alone, matching where contractCard puts the card: in the heading row when not
    // full, in the head column otherwise.
    options.headerAction = !full;
    options.onFinish = [=] {
        leasing::ContractActionHandler::terminateWithConfirmation(host, agreement, payments, contract);
    };
    options.onRenew
        = [=] { leasing::ContractActionHandler::renewWithConfirmation(host, agreement, payments, contract); };
    options.onExtendByDuration = [=](int months) {
        // The day is read on the click, while payments and agreements date from the build. A
        // receipt recorded since then counts only after the card has been built again.
        refused(leasing::ContractActionHandler::extendByMonths(host, agreement, contract, months,
            leasing::paidThrough(contract, agreements, payments, host.now())));
    };
    options.onExtendToDate = [=](core::DateTime end) {
        refused(leasing::ContractActionHandler::extendToDate(host, agreement, contract, end,
            leasing::paidThrough(contract, agreements, payments, host.now())));
    };
    options.onNewLease = [=] {
        // The continuation opens the new lease and uses captured values: the page context,
        // property id and type were copied above, so it does not need this card's widgets, which
        // the successful termination may have caused to be redrawn.
        leasing::ContractActionHandler::createNewLeaseWithConfirmation(
            host, agreement, payments, contract, [=] {
                // The workspace of the property on its tenant tab: the next tenancy starts with
                // its tenant, then its lease.
                QVariantMap extra;
                extra.insert(QStringLiteral("propertyId"), propertyId);
                extra.insert(QStringLiteral("propertyType"), core::enumName(type));
                // A new lease: a fresh contract from now, with empty terms and no payment yet.
                extra.insert(QStringLiteral("contract"), QVariant::fromValue(freshLeaseContract(host.now())));
                extra.insert(QStringLiteral("agreement"), QVariant::fromValue(AgreementModel {}));
                extra.insert(QStringLiteral("payment"), QVariant::fromValue(PaymentModel {}));
                extra.insert(QStringLiteral("initialTab"), 1);
                page.push(QStringLiteral("/tabview"), extra);
            });
    };
    auto *card = new ContractCompletionCard(m_context, options);
    card->setObjectName(QStringLiteral("ledger-completion-") + summary.contractId);
    m_completionCards.append(card);
    connect(card, &ContractCompletionCard::sheetClosed, this, &LedgerView::sheetClosed);
    return card;
}

// Makes the function behind a change of rent or cycle. The ledger and the session scope are fixed
// when it is made, while the agreement and contract are looked up in the store on each call. It
// finds the effective date, lets the ledger work out the changed agreement and sends a single
// LeaseEdit; a failure on the way is reported instead.
std::function<void(std::optional<double>, std::optional<int>)> LedgerView::termsChange(
    const LedgerContractSummary &summary)
{
    const QPointer<LedgerView> self(this);
    const QPointer<leasing::LeaseBloc> bloc(m_options.leaseBloc);
    const std::shared_ptr<const pms::PMSDataStore> store = m_options.store;
    const QString noPeriod = m_context.text(QStringLiteral("noFutureRentalPeriods"));
    core::UserSession *const session = m_options.session;
    // Compared again on each call, so a change begun under one account is dropped once the
    // session's scope differs. Without a session the comparison is left out.
    const QString scope = session ? session->scopeSignature() : QString();
    return [self, bloc, store, summary, noPeriod, session, scope](
               std::optional<double> rent, std::optional<int> cycle) {
        // A change that cannot be placed is reported on the card, which is freed again.
        const auto refuse = [&](const QString &message) {
            // The widget is looked up by contract id at the moment of refusal, because rebuildCard
            // may have replaced the one that started the change.
            if (self)
                if (PaymentActionsWidget *actions = self->m_actions.value(summary.contractId))
                    actions->termsChangeRefused(message);
        };
        // Not when another account took the place meanwhile.
        if (!bloc || !summary.ledger || !store || (session && session->scopeSignature() != scope))
            return;
        // The change takes effect from a date the ledger derives from the current time, not from
        // the moment of the click. An empty result means it found no period to start from.
        const auto effective
            = summary.ledger->nextTermsEffectiveDate(core::EthiopianCalendarService::clock().now());
        const AgreementModel *latest = store->getLatestAgreementForContract(summary.contractId);
        const ContractModel *contract = nullptr;
        for (const auto &c : store->contracts())
            if (c.contractId.value_or(QString()) == summary.contractId)
                contract = &c;
        // A missing agreement or contract is reported with the same text as a missing period.
        if (!effective || !latest || !contract) {
            refuse(noPeriod);
            return;
        }
        // Starts from the latest agreement, so the term passed as nullopt keeps its value:
        // change(nullopt, 3) sets the cycle to 3 and leaves the rent.
        AgreementModel changed = *latest;
        if (rent)
            changed.rentPrice = *rent;
        if (cycle)
            changed.paymentCycle = *cycle;
        const auto agreement = summary.ledger->changeTerms(changed, *effective);
        if (!agreement) {
            refuse(agreement.error().message);
            return;
        }
        // The ledger returns a plain Agreement. Laying it over a copy of the latest model brings
        // in the new terms while the fields AgreementModel adds are kept.
        AgreementModel next = *latest;
        static_cast<Agreement &>(next) = *agreement;
        PaymentModel payment;
        // The edit carries a payment that is blank apart from the id of the agreement it belongs
        // to.
        payment.agreementId = latest->agreementId;
        bloc->add(
            leasing::LeaseEdit {*contract, next, payment, std::nullopt, std::nullopt, false, std::nullopt});
    };
}

} // namespace lease
