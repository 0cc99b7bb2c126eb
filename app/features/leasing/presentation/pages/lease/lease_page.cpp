/*
 * Shows and edits the lease of one property. A ledger read supplies tenants, contracts, agreements
 * and payments; applyLedger() picks the running ones, merges them with what the user has typed,
 * sets the mode and calls build(), which replaces the whole content. Typed text lives in the
 * fields until collect() copies it into m_draft, so collect() has to run before a rebuild that
 * should keep it. m_appliedDraft holds the stored values the draft started from, and the
 * difference between the two is what counts as an edit.
 */
#include "features/leasing/presentation/pages/lease/lease_page.h"
#include "features/leasing/presentation/widgets/workspace_tab_states.h"

#include "config/router/page_subscription.h"
#include "core/clock.h"
#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_date_picker.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_text_field.h"
#include "core/kit/kit_theme.h"
#include "core/kit/stored_record_notice.h"
#include "core/session/user_session.h"
#include "features/leasing/presentation/widgets/lease_details_rows.h"
#include "features/leasing/presentation/widgets/lease_page_parts.h"
#include "features/leasing/presentation/widgets/lease_progress_strip.h"
#include "features/leasing/presentation/widgets/rental_labels.h"
#include "features/ledger/presentation/widgets/actions/payment_adjustment_dialogs.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_skeletons.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

namespace leasing {

using core::DateTime;
using Calendar = core::EthiopianCalendarService;

// The value is turned to local time before its date is taken. At UTC+3, 22:30 UTC is 01:30 on the
// next day, so the result is the midnight that begins that next day.
DateTime LeasePage::dayOf(const DateTime &value)
{
    return DateTime::localMidnight(value.toLocal().date());
}

LeasePage::LeasePage(LeaseBloc &leases, lease::LedgerDataQuery &ledger, const routing::PageContext &context,
    Options options, QWidget *parent)
    : QWidget(parent), m_leases(leases), m_ledger(ledger), m_context(context), m_options(std::move(options)),
      m_adjustments(std::make_unique<PaymentAdjustmentDialogs>())
{
    setObjectName(QStringLiteral("leasePage"));
    // Every detail row and the card itself start out expanded.
    const QStringList rows = LeaseDetailsRows::visibleKeys(true) << LeaseDetailsRows::card;
    for (const QString &key : rows)
        m_expandedItems.insert(key, true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_progress = new LeaseWorkspaceProgressStrip(this);
    outer->addWidget(m_progress);
    m_layout = new QVBoxLayout;
    m_layout->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(m_layout, 1);
    // No contract is known yet, so the draft begins with today as its start date. m_options must
    // already be set, since today() reads it.
    resetFromContract();
    // Changes come in bursts: one read after them.
    m_refreshCoalesce = new QTimer(this);
    m_refreshCoalesce->setSingleShot(true);
    // Starting a running timer begins its interval again: changes at 0, 50 and 100 ms lead to a
    // single read at 220 ms.
    m_refreshCoalesce->setInterval(120);
    connect(m_refreshCoalesce, &QTimer::timeout, this, [this] { refreshLedger(); });
    // The room's lease, tenant and property (with its rental terms), in the workspace shown, and the
    // currencies its money is named in; a hidden tab reads them when it is shown again.
    m_context.keepCurrent(this,
        {.data = {core::DataType::property, core::DataType::lease, core::DataType::tenant},
            .settings = {routing::PageSetting::baseCurrency, routing::PageSetting::displayCurrency}},
        [this](const routing::PageChange &change) {
            // Terms of one workspace are never shown in another.
            if (change.workspace && m_options.session && m_terms.loadedFor
                && m_options.session->scopeSignature() != m_terms.scopeSignature) {
                // Only terms that were already loaded, and under another scope signature, are
                // loaded again.
                loadRentalTerms();
                rebuildSoon();
            }
            // Other currencies name the rent and the sums anew; what is typed stays.
            if (!change.settings.isEmpty() && m_options.currentSettings) {
                m_options.settings = m_options.currentSettings();
                // The typed text must be collected first, because build() makes new fields from
                // the draft.
                collect();
                build();
            }
            // A change of currencies alone needs no new ledger data; the rebuild above was enough.
            if (change.data.isEmpty())
                return;
            m_refreshCoalesce->start();
            // The property's terms may have changed: new suggestions, and new defaults for a new lease.
            if (change.affects(core::DataType::property) && m_terms.policy)
                loadRentalTermSuggestions();
        });
    QObject::connect(&m_leases, &core::ControllerBase::stateChanged, this, [this] {
        applyBusy();
        reactToLease(m_leases.state());
    });
    m_context.onAppearanceChanged(this, [this] {
        collect();
        build();
    });
    refreshLedger();
}

LeasePage::~LeasePage() { }

DateTime LeasePage::today() const
{
    // The option lets the caller fix the day; without it the system clock decides.
    return m_options.today ? m_options.today() : core::Clock::system().now();
}

void LeasePage::refreshLedger()
{
    readLedger();
}

void LeasePage::readLedger()
{
    // Each read gets a number of its own, and only the newest may deliver. If read 5 starts while
    // read 4 is still out, the answer to 4 is dropped whenever it comes.
    runRead(this, ++m_readGeneration);
}

// Only plain values cross into the coroutine; what it needs of the page it reads through `self`.
QCoro::Task<> LeasePage::runRead(QPointer<LeasePage> self, int generation)
{
    const QString propertyId = self->m_options.propertyId;
    lease::LedgerDataQuery *query = &self->m_ledger;
    QCoro::Task<core::Result<lease::LeaseLedgerData>> reading = query->getLedgerData(propertyId);
    core::Result<lease::LeaseLedgerData> result = co_await std::move(reading);
    // The page may have been destroyed during the await, so self is tested before its generation
    // is read.
    if (!self || generation != self->m_readGeneration)
        co_return;
    if (!result) {
        // Only a page that never loaded turns to the error view. After a first success a failed
        // read is passed over, and the data shown and the text typed remain.
        if (!self->m_loaded) {
            self->m_errorMessage = result.error().customErrorMessage;
            self->m_mode = Mode::error;
            self->build();
        }
        co_return;
    }
    // A command of this page is running: its own result comes first, then a new read.
    if (self->m_processing || self->m_pickingContract)
        co_return;
    lease::LedgerLoaded loaded;
    loaded.propertyId = propertyId;
    for (const auto &row : result->contracts)
        loaded.contracts.append(row);
    for (const auto &row : result->agreements)
        loaded.agreements.append(row);
    for (const auto &row : result->payments)
        loaded.payments.append(row);
    for (const auto &row : result->tenants)
        loaded.tenants.append(row);
    self->applyLedger(loaded);
}

// Chooses the tenant, the running contract and its agreement from the ledger, then decides whether
// the typed draft survives. The comparisons with the old m_contract and m_appliedDraft must be
// made before either is replaced.
void LeasePage::applyLedger(const lease::LedgerLoaded &loaded)
{
    collect();
    m_loaded = loaded;
    const QString property = m_options.propertyId;
    m_tenant.reset();
    for (const auto &tenant : loaded.tenants)
        if (tenant.propertyId == property) {
            m_tenant = tenant;
            break;
        }
    // Of the property's contracts without an end entry, the one that starts last is taken: with
    // starts on 1 January and 1 June it is the June one. On equal starts the first in the list
    // stays.
    std::optional<lease::ContractModel> open;
    for (const auto &contract : loaded.contracts)
        if (contract.propertyId == property && !contract.contractEndedOn
            && (!open || open->contractStartDate.isBefore(contract.contractStartDate)))
            open = contract;
    // The agreement updated last counts; on equal times the later one in the list wins, because
    // the test is "not before" and not "after".
    std::optional<lease::AgreementModel> agreement;
    if (open)
        for (const auto &candidate : loaded.agreements)
            if (candidate.contractId == open->contractId
                && (!agreement
                    || !candidate.updatedAt.value_or(DateTime())
                            .isBefore(agreement->updatedAt.value_or(DateTime()))))
                agreement = candidate;
    // If no tenant carries this property's id, the running contract can still name its tenant.
    if (!m_tenant && open && open->tenantId)
        for (const auto &tenant : loaded.tenants)
            if (tenant.tenantId == open->tenantId)
                m_tenant = tenant;
    // A new lease being typed is the same lease as long as none is stored.
    const bool sameContract
        = open ? m_contract && open->contractId == m_contract->contractId : !m_contract.has_value();
    const bool edited = m_draft != m_appliedDraft;
    // True only when one running contract takes the place of another. A first contract stored over
    // a new lease being typed, or a contract that ended with no successor, is neither the same nor
    // replaced, so the draft is reset to the stored values.
    const bool replaced = open && m_contract && !sameContract;
    m_contract = open;
    m_agreement = agreement;
    // What the user typed stays for the same contract, and over the one that replaced it as the
    // running lease (a renewal made elsewhere).
    if (edited && (sameContract || replaced))
        keepInputOverStored();
    else
        resetFromContract();
    // A running contract is edited; a tenant without one can be given a new lease; with neither,
    // the form is shown but cannot be used.
    m_mode = open ? Mode::edit : (m_tenant ? Mode::create : Mode::noTenant);
    syncRentalTerms();
    build();
}

void LeasePage::rebuildSoon()
{
    // Several requests before the event loop runs again lead to one build. The delay also lets the
    // handler that asked return before its widgets are replaced.
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, so that a request made during the build is not lost but schedules
        // another.
        m_rebuildPending = false;
        collect();
        build();
    });
}

void LeasePage::resetFromContract()
{
    // Draft and base become equal, which is what marks the form as unedited.
    m_draft = storedDraft();
    m_appliedDraft = m_draft;
    m_fieldErrors = {};
    m_storedChanged = false;
}

// Merges three versions: the base the user started from, the draft and the newly stored values.
// Say the base has rent 5000 and cycle 1, the user typed rent 6000, and the store now has rent
// 5000 and cycle 3. The draft then keeps 6000, takes cycle 3, and the notice is shown because the
// rent still differs.
void LeasePage::keepInputOverStored()
{
    const LeaseDraft stored = storedDraft();
    // Nothing new was stored, so draft, base and a notice already shown stay as they are.
    if (stored == m_appliedDraft)
        return;
    // Each part the user left as it was takes the stored value; the document is the user's alone.
    const LeaseDraft &base = m_appliedDraft;
    // The tie holds references, so the same helper both compares and assigns. The four fields move
    // as one, since a start date from one version with an end date or duration from another would
    // describe a period nobody entered.
    const auto period
        = [](auto &d) { return std::tie(d.startDate, d.durationMode, d.durationMonths, d.endDate); };
    if (period(m_draft) == period(base))
        period(m_draft) = period(stored);
    if (m_draft.paymentCycle == base.paymentCycle)
        m_draft.paymentCycle = stored.paymentCycle;
    if (m_draft.rentPrice == base.rentPrice)
        m_draft.rentPrice = stored.rentPrice;
    // The stored values become the new base, so the next read compares against them. If the user
    // happened to type just what is stored, the draft now equals the base and no notice is needed.
    m_appliedDraft = stored;
    m_storedChanged = m_draft != m_appliedDraft;
}

void LeasePage::useStoredValues()
{
    if (m_processing || m_pickingContract)
        return;
    // There must be no collect() between the reset and the build: it would read the old fields
    // back over the stored values.
    resetFromContract();
    build();
}

LeaseDraft LeasePage::storedDraft() const
{
    LeaseDraft draft;
    if (m_contract) {
        draft.startDate = m_contract->contractStartDate;
        draft.endDate = m_contract->contractEndDate;
        // A preferred duration counts only with an end date, as the months are worked out from the
        // two dates.
        draft.durationMode = m_contract->isDurationPreferred && m_contract->contractEndDate;
        if (m_contract->contractEndDate)
            draft.durationMonths = QString::number(Calendar::calculateMonthsBetween(
                m_contract->contractStartDate, *m_contract->contractEndDate));
        if (m_agreement) {
            // A missing cycle or rent leaves the draft's own default. The values are kept as text
            // because the draft is compared with what is typed in the fields.
            if (m_agreement->paymentCycle)
                draft.paymentCycle = QString::number(*m_agreement->paymentCycle);
            if (m_agreement->rentPrice)
                draft.rentPrice = lease::rentalAmountText(*m_agreement->rentPrice);
        }
    } else {
        draft.startDate = dayOf(today());
    }
    return draft;
}

void LeasePage::collect()
{
    // While a build is held back, the fields still show the draft from before it. Reading them now
    // would put that old text over the newer draft.
    if (m_buildAfterDateDialog)
        return;
    if (m_durationField)
        m_draft.durationMonths = m_durationField->text().trimmed();
    if (m_cycleField)
        m_draft.paymentCycle = m_cycleField->text().trimmed();
    if (m_rentField)
        m_draft.rentPrice = m_rentField->text().trimmed();
}

// Payments refer to an agreement and not to the contract, so the contract's agreement ids are
// gathered first and the payments matched against them. The list is empty before the first load
// and without a running contract.
QList<lease::PaymentModel> LeasePage::contractPayments() const
{
    QList<lease::PaymentModel> payments;
    if (!m_loaded || !m_contract)
        return payments;
    QStringList agreements;
    for (const auto &agreement : m_loaded->agreements)
        if (agreement.contractId == m_contract->contractId && agreement.agreementId)
            agreements << *agreement.agreementId;
    for (const auto &payment : m_loaded->payments)
        if (payment.agreementId && agreements.contains(*payment.agreementId))
            payments.append(payment);
    return payments;
}

std::optional<lease::PaymentModel> LeasePage::earliestPaidPayment() const
{
    // Payments without an actual payment date are unpaid here and are passed over; the result is
    // empty if none has one.
    std::optional<lease::PaymentModel> earliest;
    // Any agreement of the contract: rent paid under an earlier agreement counts too.
    for (const auto &payment : contractPayments())
        if (payment.actualPayedDate
            && (!earliest || payment.actualPayedDate->isBefore(*earliest->actualPayedDate)))
            earliest = payment;
    return earliest;
}

void LeasePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The action bar is looked up by name because it comes and goes with the content; in the
    // loading, error and no-tenant views there is none.
    if (auto *bar = findChild<QWidget *>(QStringLiteral("leaseActions")); bar && bar->layout()) {
        QMargins margins = bar->layout()->contentsMargins();
        margins.setBottom(leasePhoneBarRoom(this));
        bar->layout()->setContentsMargins(margins);
    }
}

ContractActionHost LeasePage::actionHost()
{
    ContractActionHost host {this, m_context, &m_leases, m_options.settings, m_options.today};
    return host;
}

// Reports true when a date dialog is open and the build has to wait, because replacing the content
// would take away the picker the dialog was opened from. The build is made up for once the dialog
// closes.
bool LeasePage::holdBuildForDateDialog()
{
    for (core::CraftedDatePicker *picker : {m_startPicker.data(), m_endPicker.data()}) {
        QPointer<core::CraftedDialog> dialog = picker ? picker->openDialog() : nullptr;
        if (!dialog || !dialog->isVisible())
            continue;
        // Further builds during the same dialog are only reported as held; a second pair of
        // connections would be of no use, as one later build shows the latest draft.
        if (!m_buildAfterDateDialog) {
            m_buildAfterDateDialog = true;
            const auto resume = [this] {
                // Both closed and destroyed lead here, and destroyed covers a dialog that goes
                // away without closing. The exchange lets only the first of them start the build.
                if (!std::exchange(m_buildAfterDateDialog, false))
                    return;
                // Deferred to the event loop, so that the dialog can finish its own signal
                // handling before its picker is replaced.
                QTimer::singleShot(0, this, [this] { build(); });
            };
            connect(dialog, &core::CraftedDialog::closed, this, resume);
            connect(dialog, &QObject::destroyed, this, resume);
        }
        return true;
    }
    return false;
}

void LeasePage::build()
{
    if (holdBuildForDateDialog())
        return;
    // Focus and scroll position belong to widgets that buildContent() replaces, so both are noted
    // before it and given back after it.
    const LeaseFocusMemory focus = LeaseFocusMemory::capture(this);
    auto *before = qobject_cast<QScrollArea *>(m_body.data());
    const int scrolled = before ? before->verticalScrollBar()->value() : 0;
    buildContent();
    // Comes after buildContent(), because the new fields know nothing of the errors kept in
    // m_fieldErrors.
    showFieldErrors();
    focus.restore(this);
    // The new body stays where the user had scrolled to, once it is laid out.
    if (auto *after = qobject_cast<QScrollArea *>(m_body.data()); after && after != before && scrolled > 0)
        QTimer::singleShot(0, after, [after, scrolled] { after->verticalScrollBar()->setValue(scrolled); });
    if (m_progress)
        m_progress->setActive(m_mode == Mode::loading || m_terms.loading);
}

void LeasePage::showFieldErrors()
{
    // Errors are stored as text keys and translated only here, so a rebuild words them afresh. No
    // key gives no text, which clears the field's error.
    const auto text = [this](const std::optional<QString> &key) -> std::optional<QString> {
        if (!key)
            return std::nullopt;
        return m_context.text(*key);
    };
    if (m_cycleField)
        m_cycleField->setErrorText(text(m_fieldErrors.cycle));
    if (m_rentField)
        m_rentField->setErrorText(text(m_fieldErrors.rent));
    if (m_durationError) {
        m_durationError->setText(text(m_fieldErrors.duration).value_or(QString()));
        m_durationError->setVisible(m_fieldErrors.duration.has_value());
    }
}

void LeasePage::buildContent()
{
    // Everything below the progress strip is removed; the strip sits in the outer layout and lasts
    // through each build.
    leaseClearLayout(m_layout);
    if (m_mode == Mode::loading) {
        m_layout->addWidget(workspaceTabSkeleton(2, m_context.text(QStringLiteral("loadingContent")), this));
        return;
    }
    if (m_mode == Mode::error) {
        m_layout->addWidget(workspaceTabFailure(
            m_context.text(QStringLiteral("unableToLoadLease")),
            m_context.text(QStringLiteral("errorLoadingData")), m_context.text(QStringLiteral("retry")),
            [this] {
                // The loading view is put up before the new read starts. m_loaded is still empty
                // here, so another failure leads back to this view.
                m_mode = Mode::loading;
                build();
                refreshLedger();
            },
            this));
        return;
    }
    QList<QWidget *> blocks;
    auto *holder = new QWidget;
    if (m_mode == Mode::noTenant) {
        // Stays empty when the page was given no way to change tabs.
        std::function<void()> go;
        if (m_options.onNavigateToTab)
            go = [this] { m_options.onNavigateToTab(1, m_options.propertyId, m_options.propertyType); };
        blocks << workspaceTabPrerequisite(0xe7fe, m_context.text(QStringLiteral("assignTenantFirst")),
            m_context.text(QStringLiteral("assignTenantFirstDescription")),
            m_context.text(QStringLiteral("goToTenantDetails")), std::move(go),
            QStringLiteral("assignTenantFirst"), holder);
    }
    if (m_storedChanged && m_mode == Mode::edit)
        blocks << new core::StoredRecordNotice(
            {.message = m_context.text(QStringLiteral("storedLeaseChanged")),
                .actionLabel = m_context.text(QStringLiteral("useStoredValues")),
                .onUseStored = [this] { useStoredValues(); }},
            holder);
    blocks << buildHeader(holder);
    // buildSchedule() may return null when it has nothing to show, and a null must not enter the
    // block list.
    if (m_mode == Mode::edit)
        if (QWidget *schedule = buildSchedule(holder))
            blocks << schedule;
    m_rows.clear();
    QWidget *tools = buildFormTools(holder);
    // C++ leaves open in which order these arguments are evaluated, so the builders must not
    // depend on one another having run.
    auto *form = new LeaseDetailsFormColumns(buildDetails(holder), buildPayment(holder),
        m_showMoreFields ? buildDocument(holder) : nullptr, holder);
    // Without a tenant the form stays visible as a preview but is disabled, and the rental terms
    // and the action bar are left out.
    tools->setEnabled(m_mode != Mode::noTenant);
    form->setEnabled(m_mode != Mode::noTenant);
    blocks << tools << form;
    if (m_mode != Mode::noTenant)
        blocks << buildRentalTerms(holder);
    QScrollArea *scroll = leaseWorkspaceScroll(holder, blocks, this);
    scroll->setObjectName(QStringLiteral("leasePageScroll"));
    m_body = scroll;
    // The scroll area takes all spare height; the action bar is added beside it in the layout, not
    // inside it, and so stays in view while the form scrolls.
    m_layout->addWidget(scroll, 1);
    if (m_mode != Mode::noTenant)
        m_layout->addWidget(buildActions(this));
}

} // namespace leasing
