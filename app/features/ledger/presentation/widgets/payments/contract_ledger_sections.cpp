/*
 * Draws one contract's ledger as two tabs, payments with overstay fees and expenses with the
 * deposit, and runs the coroutines behind their buttons. The state lives in the members and
 * rebuild() draws the whole body anew from it; load() replaces the snapshot and redraws. The fee,
 * expense, deposit and history actions each await a sheet, and the first three reload the ledger
 * after a change. As the widget can be destroyed during an await, each coroutine holds a QPointer
 * to it and tests that before it touches a member again.
 */
#include "features/ledger/presentation/widgets/payments/contract_ledger_sections.h"

#include "config/router/page_context.h"
#include "core/currency_input_formatter.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_dialog.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "core/session/user_session.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/ledger/presentation/widgets/payments/contract_ledger_parts.h"
#include "features/ledger/presentation/widgets/payments/deposit_sheet.h"
#include "features/ledger/presentation/widgets/payments/expense_funding_sheet.h"
#include "features/ledger/presentation/widgets/payments/payment_details.h"
#include "features/ledger/presentation/widgets/payments/payment_icons.h"
#include "features/ledger/presentation/widgets/payments/payment_workflow.h"
#include "features/ledger/presentation/widgets/payments/rental_finance_components.h"
#include "i18n/refusal_texts.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace lease {

namespace lp = ledgerparts;

namespace {

QString kindLabel(const RentalViewContext &c, RentalFinanceKind kind)
{
    return rentalFinanceKindLabel(c, kind);
}

char32_t kindIcon(RentalFinanceKind kind)
{
    switch (kind) {
    case RentalFinanceKind::depositReceived:
        return PaymentIcon::savings;
    case RentalFinanceKind::depositRefunded:
        return PaymentIcon::undo;
    case RentalFinanceKind::lateFee:
        return PaymentIcon::clock;
    case RentalFinanceKind::overstayFee:
        return PaymentIcon::moreTime;
    }
    return PaymentIcon::savings;
}

// The day a fee row names: the period's due day when it has one, else the record's date.
core::DateTime feeDay(const RentalFinanceEntry &entry)
{
    // A key that does not parse as an ISO date is passed over like a missing one, so the row still
    // gets a day.
    if (entry.periodKey)
        if (const auto day = core::DateTime::parseIso(*entry.periodKey))
            return *day;
    return entry.date;
}

} // namespace

ContractLedgerSections::ContractLedgerSections(RentalViewContext context, Options options, QWidget *parent)
    : QWidget(parent), m_context(context), m_options(std::move(options))
{
    setObjectName(QStringLiteral("contract-ledger-sections-") + m_options.contractId);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    if (m_options.paymentsTable)
        m_options.paymentsTable->setParent(this);
    // Read before the first rebuild(), which picks the tab from m_showFinance and its content from
    // m_snapshot: a widget made anew for the same contract opens on the tab and figures last kept
    // for it.
    if (m_options.memory) {
        m_showFinance = m_options.memory->financeTabs.contains(m_options.contractId);
        if (const auto it = m_options.memory->snapshots.constFind(m_options.contractId);
            it != m_options.memory->snapshots.constEnd())
            m_snapshot = *it;
    }
    // A workspace change counts only when a load has recorded a scope and the session's scope now
    // differs from it. Other data changes reload only after a first load, so they start no reading
    // for a ledger that was never loaded.
    if (m_options.page)
        m_options.page->keepCurrent(this, {.data = {core::DataType::log, core::DataType::lease}},
            [this](const routing::PageChange &change) {
                // Another account or workspace: what was loaded is not shown under it.
                if (change.workspace && m_recordedScope && m_options.session
                    && m_options.session->scopeSignature() != *m_recordedScope) {
                    m_snapshot.reset();
                    std::ignore = load();
                } else if (!change.data.isEmpty() && m_loadedOnce) {
                    std::ignore = load();
                }
            });
    rebuild();
    // Drawn again with the tab open: the shown snapshot is refreshed.
    if (m_showFinance)
        std::ignore = load();
}

ContractLedgerSections::~ContractLedgerSections()
{
    // A load begun earlier no longer carries the current number from here on.
    ++m_generation;
}

QString ContractLedgerSections::currency() const
{
    return rentalCurrencyCode(m_context);
}

void ContractLedgerSections::setError(const std::exception &error)
{
    m_error = lp::failureText(error);
}

// The initial entries are drawn only on the payments tab and only while there is no snapshot, so
// in any other state they are stored without a redraw.
void ContractLedgerSections::setInitialEntries(const QList<RentalFinanceEntry> &entries)
{
    if (entries == m_options.initialEntries)
        return;
    m_options.initialEntries = entries;
    if (!m_snapshot && !m_showFinance)
        rebuild();
}

// The tab is drawn at once with whatever snapshot there is, and the load then refreshes it. Going
// back to payments reads nothing. The choice is also noted in `memory`, where the constructor
// finds it.
void ContractLedgerSections::selectFinance(bool finance)
{
    m_showFinance = finance;
    if (m_options.memory) {
        if (finance)
            m_options.memory->financeTabs.insert(m_options.contractId);
        else
            m_options.memory->financeTabs.remove(m_options.contractId);
    }
    rebuild();
    if (finance)
        std::ignore = load();
}

// Redraws at the start, with the loading flag set and the old error gone, and again with the
// outcome. The old snapshot stays in place meanwhile, so the figures do not vanish during a
// refresh. A std::exception from the reading is not passed on but ends in m_error, which is why
// callers test m_error and m_snapshot after awaiting this.
QCoro::Task<> ContractLedgerSections::load()
{
    // Each call takes the next number. If load 5 is still waiting when load 6 starts, m_generation
    // is 6 as 5 returns, so 5 leaves without a trace and only 6 stores its result and lowers
    // m_loading.
    const int generation = ++m_generation;
    m_loadedOnce = true;
    m_loading = true;
    m_error.reset();
    if (m_options.session)
        m_recordedScope = m_options.session->scopeSignature();
    rebuild();
    QPointer<ContractLedgerSections> self(this);
    if (!m_options.finance) {
        m_loading = false;
        rebuild();
        co_return;
    }
    std::optional<ContractFinanceSnapshot> loaded;
    std::optional<QString> failure;
    try {
        auto reading = m_options.finance->load(m_options.propertyId, m_options.contractId, currency());
        loaded = co_await std::move(reading);
    } catch (const std::exception &error) {
        // Only noted for now: the failure of an overtaken load must not put an error over the
        // state of the newer one.
        failure = lp::failureText(error);
    }
    // An overtaken load changes nothing, not even the loading flag.
    if (!self || generation != m_generation)
        co_return;
    // A failure leaves the previous snapshot alone, so the Expenses tab then shows the error line
    // above the older figures.
    if (loaded) {
        m_snapshot = std::move(loaded);
        if (m_options.memory)
            m_options.memory->snapshots.insert(m_options.contractId, *m_snapshot);
    } else
        m_error = failure;
    m_loading = false;
    rebuild();
}

void ContractLedgerSections::rebuild()
{
    if (m_body) {
        m_layout->removeWidget(m_body);
        // The payments table is handed on, not deleted with the old body.
        if (m_options.paymentsTable && m_options.paymentsTable->parentWidget() != this)
            m_options.paymentsTable->setParent(this);
        // Hidden now but deleted later, because a redraw can start inside a click on the body's
        // own button: the history button reaches this through showHistory() and load(). Deleting
        // at once would destroy the button while its signal is still running.
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // In the column before its controls: a control shown while its row has no widget would open as
    // a window of its own and take the window's focus.
    auto *row = new QHBoxLayout;
    column->addLayout(row);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    QPointer<ContractLedgerSections> self(this);
    auto *tabs = new LeaseAdaptiveTabBar(
        {.items = {{PaymentIcon::payments, m_context.text(QStringLiteral("contractPaymentsTab"))},
             {PaymentIcon::wallet, m_context.text(QStringLiteral("contractExpensesTab"))}},
            .selectedIndex = m_showFinance ? 1 : 0,
            .onSelected =
                [self](int index) {
                    // Put off to the next turn of the event loop, so that the tab bar has finished
                    // its own handling before selectFinance() replaces it. By then the sections
                    // may be gone or the tab already chosen, hence the two tests.
                    QTimer::singleShot(0, [self, index] {
                        if (self && (index == 1) != self->m_showFinance)
                            self->selectFinance(index == 1);
                    });
                },
            .itemKeys = {QStringLiteral("contract-payments-tab-") + m_options.contractId,
                QStringLiteral("contract-expenses-tab-") + m_options.contractId},
            .alignment = Qt::AlignLeft});
    row->addWidget(tabs, 1);
    if (m_showFinance) {
        // A labelled button where the row is 600 wide, else the icon with the label as its tooltip.
        const QString text = m_context.text(QStringLiteral("contractFinanceHistory"));
        auto *history = lp::button(text, QStringLiteral("contract-finance-history-button"));
        auto *compact = new core::KitIconButton(PaymentIcon::history, text);
        compact->setObjectName(QStringLiteral("contract-finance-history-icon"));
        compact->setToolTip(text);
        // Both controls are made with the same state and handler, and only one is shown, so
        // crossing the width limit needs no redraw.
        for (QAbstractButton *control :
            {static_cast<QAbstractButton *>(history), static_cast<QAbstractButton *>(compact)}) {
            control->setEnabled(!m_loading && !m_historyBusy);
            connect(control, &QAbstractButton::clicked, this, [this] { std::ignore = showHistory(); });
            row->addWidget(control);
        }
        m_historyButton = history;
        m_historyIcon = compact;
        // A redraw at an unchanged width brings no resize event, so the choice between the two is
        // made here as well.
        placeHistoryControl();
    }
    column->addWidget(m_showFinance ? financeTab() : paymentsTab());
    m_layout->addWidget(m_body);
}

// Lists the overstay fees that carry no paymentId above the payments table. Entries of the other
// kinds are skipped here and appear in the history sheet, which lists them all. Until a snapshot
// is there, the initial entries stand in for it.
QWidget *ContractLedgerSections::paymentsTab()
{
    auto *tab = new QWidget;
    auto *column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const QList<RentalFinanceEntry> &entries
        = m_snapshot ? m_snapshot->ledger.entries() : m_options.initialEntries;
    for (const RentalFinanceEntry &entry : entries) {
        if (entry.kind != RentalFinanceKind::overstayFee || entry.paymentId)
            continue;
        const QString title = kindLabel(m_context, entry.kind) + QStringLiteral(" · ")
            + rentalMoney(m_context, entry.amount, entry.currency);
        const QString subtitle = core::EthiopianCalendarService::formatFullDate(feeDay(entry))
            + QStringLiteral(" · ") + rentalFundingLabel(m_context, entry.funding);
        const bool unpaid = entry.funding == RentalFunding::unpaid;
        // Only an unpaid fee can be tapped. The handler holds its own copy of the entry, because
        // settleFee() begins with a load that may replace the snapshot `entry` refers to.
        auto *card = new PaymentChoiceCard({.title = title,
            .detail = subtitle,
            .icon = PaymentIcon::info,
            .onTap = unpaid ? std::function<void()>([this, entry] { std::ignore = settleFee(entry); })
                            : std::function<void()>(),
            .identityKey = QStringLiteral("contract-fee-") + entry.id});
        if (card->button())
            card->button()->setAccessibleName(title + QStringLiteral(", ") + subtitle);
        column->addWidget(card);
    }
    if (m_options.paymentsTable) {
        column->addWidget(m_options.paymentsTable);
        // Back from the Expenses tab, which hid it. A table not hidden shows with its tab: showing
        // it here would polish and lay it out once before it has its width.
        if (m_options.paymentsTable->testAttribute(Qt::WA_WState_ExplicitShowHide)
            && m_options.paymentsTable->isHidden())
            m_options.paymentsTable->show();
    }
    return tab;
}

QWidget *ContractLedgerSections::financeTab()
{
    // On this tab the table is a direct child of the sections and no layout places it, so it would
    // lie over the content if it stayed visible. paymentsTab() shows it again.
    if (m_options.paymentsTable)
        m_options.paymentsTable->hide();
    auto *tab = new QWidget;
    auto *column = new QVBoxLayout(tab);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (m_loading) {
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("contract-finance-loading"));
        bar->setRange(0, 0);
        bar->setMaximumHeight(4);
        bar->setTextVisible(false);
        column->addWidget(bar);
    }
    if (m_error)
        column->addWidget(lp::errorLine(
            RefusalTexts::shown(m_context.texts, *m_error), QStringLiteral("contract-finance-error")));
    // Without a snapshot the tab holds at most the bar and the error; everything below reads the
    // ledger.
    if (!m_snapshot)
        return tab;
    const ContractFinancialLedger &ledger = m_snapshot->ledger;
    const double held = ledger.held().value_or(0);
    QList<QWidget *> lines;
    // Appends a row of text and amount to `lines`. An empty code leaves the currency to
    // rentalMoney(); only the required deposit brings its own, with currency() as the fallback.
    const auto summary = [&](const QString &key, double amount, const std::optional<QString> &code) {
        auto *line = new QWidget;
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 4, 0, 4);
        row->setSpacing(8);
        row->addWidget(lp::bodyText(m_context.text(key)), 1);
        auto *value = lp::label(
            rentalMoney(m_context, amount, code),
            [](const Theme &t) { return t.text.titleSmall.withWeight(700); },
            [](const Theme &t) { return t.scheme.onSurface; });
        value->setObjectName(QStringLiteral("contract-") + key + QLatin1Char('-') + m_options.contractId);
        value->setAccessibleName(m_context.text(key) + QStringLiteral(": ") + value->text());
        value->setWordWrap(false);
        row->addWidget(value);
        lines.append(line);
    };
    summary(QStringLiteral("depositRequired"), ledger.requiredDeposit().value_or(0),
        ledger.requiredDepositCurrency().value_or(currency()));
    summary(QStringLiteral("depositReceived"), ledger.received().value_or(0), std::nullopt);
    summary(QStringLiteral("depositDeducted"), ledger.deducted().value_or(0), std::nullopt);
    summary(QStringLiteral("depositRefunded"), ledger.refunded().value_or(0), std::nullopt);
    summary(QStringLiteral("depositHeld"), held, std::nullopt);
    auto *received
        = lp::button(m_context.text(QStringLiteral("recordDeposit")), QStringLiteral("deposit-record"));
    received->setEnabled(!m_loading);
    connect(received, &QPushButton::clicked, this, [this] { std::ignore = deposit(false); });
    auto *refund
        = lp::button(m_context.text(QStringLiteral("refundDeposit")), QStringLiteral("deposit-refund"));
    // Compared in whole cents, so a rest left by floating point sums offers no refund: 0.004 held
    // rounds to 0 and keeps the button disabled, 0.006 rounds to 1 and enables it.
    refund->setEnabled(!m_loading && lp::cents(held) > 0);
    connect(refund, &QPushButton::clicked, this, [this] { std::ignore = deposit(true); });
    // Side by side where there is room, else one under the other.
    auto *buttons = new PaymentWorkflowColumns({received, refund}, 8, 4);
    buttons->setThreshold(420);
    lines.append(buttons);
    column->addWidget(new PaymentWorkflowSection(m_context.text(QStringLiteral("rentalSecurityDeposit")),
        PaymentIcon::savings, m_context.text(QStringLiteral("depositRecordHelp")), lines));

    const QList<properties::PropertyLog> &expenses = ledger.expenses();
    if (expenses.isEmpty()) {
        auto *none = lp::bodyText(m_context.text(QStringLiteral("noContractExpenses")));
        none->setObjectName(QStringLiteral("contract-no-expenses"));
        none->setContentsMargins(12, 12, 12, 12);
        column->addWidget(none);
        return tab;
    }
    // m_visibleExpenses may be larger than the list, so the smaller number ends the loop. With 12
    // expenses and, say, 20 visible, all 12 are drawn and no button for more follows.
    for (int i = 0; i < std::min<int>(m_visibleExpenses, int(expenses.size())); ++i) {
        const properties::PropertyLog &log = expenses[i];
        const bool resolved = log.resolvedAt.has_value();
        QString detail = rentalMoney(m_context, log.amount.value_or(0)) + QStringLiteral(" · ")
            + core::EthiopianCalendarService::formatFullDate(log.createdAt);
        // There are three cases: a settlement read from the log adds its funding, an unresolved
        // expense without one adds the prompt to resolve it, and a resolved expense without one
        // adds nothing.
        if (const auto settlement = RentalExpenseSettlement::fromLog(log); settlement && *settlement)
            detail += QStringLiteral(" · ") + rentalFundingLabel(m_context, (*settlement)->funding);
        else if (!resolved)
            detail += QStringLiteral(" · ") + m_context.text(QStringLiteral("resolveExpenseFunding"));
        auto *card = new PaymentChoiceCard({.title = log.title,
            .detail = detail,
            .icon = PaymentIcon::receipt,
            .selected = resolved,
            .onTap = resolved ? std::function<void()>()
                              : std::function<void()>([this, log] { std::ignore = resolveExpense(log); }),
            .identityKey = QStringLiteral("contract-expense-") + log.id});
        if (card->button())
            card->button()->setAccessibleName(log.title + QStringLiteral(", ") + detail);
        column->addWidget(card);
    }
    if (m_visibleExpenses < expenses.size()) {
        auto *more = lp::button(
            m_context.text(QStringLiteral("loadMoreRecords")), QStringLiteral("contract-expenses-more"));
        more->setProperty("kitVariant", QStringLiteral("text"));
        connect(more, &QPushButton::clicked, this, [this] {
            // Waits until the click is over, since rebuild() replaces the very button that was
            // clicked. With `this` as the timer's context the call is dropped if the sections are
            // destroyed first.
            QTimer::singleShot(0, this, [this] {
                m_visibleExpenses += expensePage;
                rebuild();
            });
        });
        column->addWidget(more, 0, Qt::AlignLeft);
    }
    return tab;
}

// At a width of 600 the labelled button shows, at 599 the icon. Resize events also arrive before
// the Expenses tab was first drawn, when neither control exists, hence the null tests.
void ContractLedgerSections::placeHistoryControl()
{
    const bool wide = width() >= 600;
    if (m_historyButton)
        m_historyButton->setVisible(wide);
    if (m_historyIcon)
        m_historyIcon->setVisible(!wide);
}

void ContractLedgerSections::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeHistoryControl();
}

// The coroutines lower their own count or busy flag before they call this. As long as sheetOpen()
// is still true, the signal is held back.
void ContractLedgerSections::sheetEnded()
{
    if (!sheetOpen())
        emit sheetClosed();
}

// Loads first and opens the sheet only if that left a snapshot and no error. The fee is taken by
// value, as it must outlast the tapped card and the awaits. Nothing is written here: the sheet is
// given the finance source, and a true answer leads to a reload.
QCoro::Task<> ContractLedgerSections::settleFee(RentalFinanceEntry fee)
{
    QPointer<ContractLedgerSections> self(this);
    auto loading = load();
    co_await std::move(loading);
    if (!self || !m_snapshot || m_error || !m_options.finance)
        co_return;
    ++m_sheetCount;
    try {
        auto asking = showCollectLateFee(this, m_context, fee, m_options.propertyId, m_options.finance);
        const bool settled = co_await std::move(asking);
        if (!self)
            co_return;
        --m_sheetCount;
        if (settled) {
            auto again = load();
            co_await std::move(again);
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        --m_sheetCount;
        setError(error);
        rebuild();
    }
    if (self)
        sheetEnded();
}

// Asks for the funding in a sheet and writes the answer; a sheet closed without one writes
// nothing. It does not start while a sheet counted in m_sheetCount is open, such as that of a fee.
QCoro::Task<> ContractLedgerSections::resolveExpense(properties::PropertyLog expense)
{
    if (!m_options.finance || m_sheetCount > 0)
        co_return;
    QPointer<ContractLedgerSections> self(this);
    // This copy keeps the finance object alive for the write, even after the sections and their
    // m_options are gone.
    const std::shared_ptr<ContractFinanceQuery> finance = m_options.finance;
    ++m_sheetCount;
    try {
        auto asking = showExpenseFunding(lp::lastingOpener(this), m_context, finance, expense);
        const std::optional<RentalExpenseSettlement> settlement = co_await std::move(asking);
        if (self)
            --m_sheetCount;
        // Written even when the ledger was drawn again while the sheet was open.
        if (settlement) {
            auto writing = finance->resolveExpense(expense, *settlement);
            co_await std::move(writing);
            if (!self)
                co_return;
            auto again = load();
            co_await std::move(again);
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        // The failure can come from the sheet, with the count still raised, or from the write,
        // after it was lowered. The floor of 0 keeps the second case from making it negative.
        m_sheetCount = std::max(0, m_sheetCount - 1);
        setError(error);
        rebuild();
    }
    if (self)
        sheetEnded();
}

// Reads, asks and writes in this order, so the sheet works on a ledger read just now and not on
// the one drawn earlier. m_depositBusy is set from the click until the write has ended or was
// given up, so a second click on either deposit button does nothing meanwhile.
QCoro::Task<> ContractLedgerSections::deposit(bool refund)
{
    if (m_depositBusy || !m_options.finance)
        co_return;
    m_depositBusy = true;
    QPointer<ContractLedgerSections> self(this);
    const std::shared_ptr<ContractFinanceQuery> finance = m_options.finance;
    core::UserSession *const session = m_options.session;
    const QString propertyId = m_options.propertyId;
    const QString contractId = m_options.contractId;
    const QString scope = session ? session->scopeSignature() : QString();
    // Holds the session and the scope by value, so it can still be asked once the sections are
    // gone. Without a session the scope counts as unchanged.
    const auto sameScope = [session, scope] { return !session || session->scopeSignature() == scope; };
    // Reads m_options through `this`, so `self` must be tested before each call.
    const auto sameContract
        = [&] { return m_options.propertyId == propertyId && m_options.contractId == contractId; };
    const QString code = currency();
    try {
        auto loading = finance->load(propertyId, contractId, code);
        const ContractFinanceSnapshot snapshot = co_await std::move(loading);
        if (!self || !sameContract() || !sameScope()) {
            if (self)
                m_depositBusy = false;
            co_return;
        }
        // Opened on what outlives a redraw of these sections, so that its answer always comes.
        auto asking = showDepositSheet(lp::lastingOpener(this), m_context, snapshot.ledger, code, refund);
        const std::optional<DepositSheetEntry> entry = co_await std::move(asking);
        // A deposit saved in the sheet is written even when the ledger was drawn again while the
        // sheet was open (these sections gone); not when another account or contract took the place.
        if (!entry || !sameScope() || (self && !sameContract())) {
            if (self) {
                m_depositBusy = false;
                sheetEnded();
            }
            co_return;
        }
        // Takes the ids and currency captured before the first await, since m_options may no
        // longer exist here.
        auto writing = finance->recordDeposit(
            propertyId, contractId, code, entry->date, entry->note, entry->amount, refund);
        co_await std::move(writing);
        if (!self)
            co_return;
        m_depositBusy = false;
        auto again = load();
        co_await std::move(again);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_depositBusy = false;
        // Shown by financeTab() after the redraw, and kept until the next load() clears it.
        setError(error);
        rebuild();
    }
    if (self)
        sheetEnded();
}

// Loads the ledger again, then lists its entries page by page in a sheet. m_historyBusy is set
// from before the load until the sheet has closed, which keeps a second history from opening.
QCoro::Task<> ContractLedgerSections::showHistory()
{
    if (m_historyBusy || !m_loadedOnce)
        co_return;
    QPointer<ContractLedgerSections> self(this);
    const QString contractId = m_options.contractId;
    const QString scope = m_options.session ? m_options.session->scopeSignature() : QString();
    m_historyBusy = true;
    auto loading = load();
    co_await std::move(loading);
    if (!self)
        co_return;
    // The load may have failed, or the contract or scope may no longer be that of the click. The
    // flag is lowered before rebuild(), which would otherwise draw the history controls disabled.
    if (!m_snapshot || m_error || m_options.contractId != contractId
        || (m_options.session && m_options.session->scopeSignature() != scope)) {
        m_historyBusy = false;
        rebuild();
        sheetEnded();
        co_return;
    }
    // Being a copy, the list under the open sheet does not change with later loads. It is turned
    // round so that the entry the ledger holds last comes first.
    QList<RentalFinanceEntry> records = m_snapshot->ledger.entries();
    std::reverse(records.begin(), records.end());
    // The texts of the language shown now: one chosen while the sheet is shown draws it again.
    auto texts = std::make_shared<RentalViewContext>(m_context);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("contract-finance-history"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // The lambdas below capture by value. The count and the texts sit behind shared pointers so
    // that all of them see the same current ones, for as long as a handler needs them.
    auto shown = std::make_shared<int>(0);
    auto *more = lp::button(QString(), QStringLiteral("finance-history-more"));
    more->setProperty("kitVariant", QStringLiteral("text"));
    // The records from `from` until `until`, before the button.
    const auto addRecords = [=](int from, int until) {
        for (int i = from; i < until; ++i) {
            const RentalFinanceEntry &r = records[i];
            QList<QWidget *> parts;
            auto *amount = lp::label(
                rentalMoney(*texts, r.amount, r.currency),
                [](const Theme &t) { return t.text.titleLarge.withWeight(700); },
                [](const Theme &t) { return t.scheme.onSurface; });
            auto *funding = lp::label(
                r.kind == RentalFinanceKind::depositRefunded
                    ? texts->text(QStringLiteral("depositReturnedToTenant"))
                    : rentalFundingLabel(*texts, r.funding),
                [](const Theme &t) { return t.text.bodySmall; },
                [](const Theme &t) { return t.scheme.onSurfaceVariant; });
            parts.append(new PaymentTintedBox(0.4, PaymentIcon::payments, {amount, funding}, 4));
            // The payment date gets a line of its own only if it falls on another local day than
            // the entry's date in the card's heading.
            if (r.settledAt && r.settledAt->toLocal().date() != r.date.toLocal().date())
                parts.append(lp::bodyText(texts->text(QStringLiteral("paymentDate")) + QStringLiteral(": ")
                    + core::EthiopianCalendarService::formatFullDate(*r.settledAt)));
            if (r.agreed)
                parts.append(
                    lp::iconLine(PaymentIcon::verified, texts->text(QStringLiteral("tenantLandlordAgreed")),
                        QStringLiteral("finance-history-agreed-") + r.id));
            if (!r.reason.trimmed().isEmpty())
                parts.append(lp::bodyText(r.reason.trimmed()));
            auto *card = new PaymentWorkflowSection(rentalFinanceKindLabel(*texts, r.kind), kindIcon(r.kind),
                core::EthiopianCalendarService::formatFullDate(r.date), parts);
            card->setObjectName(QStringLiteral("finance-history-entry-") + r.id);
            card->setAccessibleName(
                rentalFinanceKindLabel(*texts, r.kind) + QStringLiteral(" ") + amount->text());
            // The button is the last item of the column, so count() - 1 puts each card just above
            // it and below the cards added before.
            column->insertWidget(column->count() - 1, card);
        }
        more->setVisible(*shown < records.size());
    };
    // Moves the count on by one page, at most to the end of the list, and adds only the new cards.
    // With 25 records and pages of, say, 10, it goes 10, 20, 25, and the button disappears at 25.
    const auto addPage = [=] {
        const int from = *shown;
        *shown = std::min<int>(*shown + expensePage, int(records.size()));
        addRecords(from, *shown);
    };
    // Everything but the button, drawn again with the records shown so far.
    const auto draw = [=] {
        // Stops at one item, which leaves the button in place. takeAt() hands over the layout item
        // but not its widget, so the two are disposed of separately.
        while (column->count() > 1) {
            QLayoutItem *item = column->takeAt(0);
            if (QWidget *w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        if (records.isEmpty())
            column->insertWidget(0, lp::bodyText(texts->text(QStringLiteral("noContractFinanceHistory"))));
        leasing::leaseSetButtonText(more, texts->text(QStringLiteral("loadMoreRecords")));
        addRecords(0, *shown);
    };
    // The button must be in the column before draw() and addPage() run: they count on it as the
    // last item, and making it visible without a parent would open it as a window.
    column->addWidget(more);
    // With the count still 0 this sets the button's text and, for an empty list, the line saying
    // so; addPage() then brings the first records. After a language change the same lambda redraws
    // as many cards as were shown.
    draw();
    addPage();
    connect(more, &QPushButton::clicked, body, addPage);
    core::CraftedModal *modal = lp::openSheet(
        this, body, texts->text(QStringLiteral("contractFinanceHistory")), PaymentIcon::history, 760);
    onRentalTextsChanged(body, [=] {
        *texts = texts->inLanguageShown();
        leasing::leaseRetitleModal(modal, texts->text(QStringLiteral("contractFinanceHistory")));
        const leasing::LeaseFocusMemory focus = leasing::LeaseFocusMemory::capture(body);
        draw();
        focus.restore(body);
    });
    // m_historyBusy is still set, so both history controls are drawn disabled until the sheet has
    // closed.
    rebuild();
    auto closing = modal->result();
    co_await std::move(closing);
    if (!self)
        co_return;
    m_historyBusy = false;
    rebuild();
    sheetEnded();
}

} // namespace lease
