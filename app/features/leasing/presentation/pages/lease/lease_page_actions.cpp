// What the lease page does on the user's command: save, terminate, renew, extend, delete, pick a contract.
#include "features/leasing/presentation/pages/lease/lease_page.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/crafted_dialog.h"
#include "core/kit/crafted_text_field.h"
#include "features/ads/presentation/widgets/interstitial_ad_viewer.h"
#include "features/leasing/presentation/widgets/contract_preview.h"
#include "features/leasing/presentation/widgets/lease_action_toasts.h"
#include "features/leasing/presentation/widgets/lease_details_rows.h"
#include "features/leasing/presentation/widgets/lease_rules.h"
#include "shared/lease_kit/lease_layout.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <utility>

namespace leasing {

using core::DateTime;
using Calendar = core::EthiopianCalendarService;

// Works on m_draft, so the fields must have been collected first. The three inputs are checked
// independently before the result is returned, so one press of save can mark several fields. The
// start date is not looked at here; saveLease handles it beforehand.
bool LeasePage::validateFields()
{
    FieldErrors errors;
    if (m_draft.durationMode) {
        bool ok = false;
        // toInt sets ok to false for empty text or text such as "abc", while "0" parses and is
        // then turned down by the lower bound of 1.
        const int months = m_draft.durationMonths.toInt(&ok);
        if (!ok || months < 1)
            errors.duration = QStringLiteral("durationIsRequired");
    } else if (!m_draft.endDate) {
        errors.duration = QStringLiteral("endDateIsRequired");
    }
    bool cycleOk = false;
    const int cycle = m_draft.paymentCycle.toInt(&cycleOk);
    // Empty text gets its own message. Otherwise the cycle must be a whole number from 1 to 12, so
    // "13" and "1.5" both end as an invalid number.
    if (m_draft.paymentCycle.isEmpty())
        errors.cycle = QStringLiteral("paymentCycleIsRequired");
    else if (!cycleOk || cycle < 1 || cycle > 12)
        errors.cycle = QStringLiteral("pleaseEnterAValidNumber");
    if (m_draft.rentPrice.isEmpty())
        errors.rent = QStringLiteral("rentPriceIsRequired");
    else if (const auto rent = parseMoneyMinor(m_draft.rentPrice); !rent)
        errors.rent = moneyInputErrorKey(rent.error());
    // Replaces the whole set, so a field that has since been corrected loses its earlier message.
    m_fieldErrors = errors;
    showFieldErrors();
    // A message shows in an open row.
    if (errors.duration)
        openRow(LeaseDetailsRows::duration);
    if (errors.cycle)
        openRow(LeaseDetailsRows::paymentCycle);
    if (errors.rent)
        openRow(LeaseDetailsRows::rentPrice);
    return !errors.duration && !errors.cycle && !errors.rent;
}

// Collects the form, checks it in stages and sends either a LeaseEdit or a LeaseCreate. Each
// failed stage returns before m_pending is set, which leaves the form usable. The outcome comes
// back later through reactToLease, which ends the processing state.
void LeasePage::saveLease()
{
    if (m_processing || m_pickingContract)
        return;
    // Must come before the checks, since from here on the values are read from m_draft and not
    // from the widgets.
    collect();
    if (m_options.propertyId.isEmpty()) {
        LeaseActionToasts::showErrorToast(this, m_context, QStringLiteral("selectPropertyBeforeSavingLease"));
        return;
    }
    // Without this check the dereference of startDate further down would have no value to read.
    if (!m_draft.startDate) {
        openRow(LeaseDetailsRows::startDate);
        LeaseActionToasts::showErrorToast(this, m_context, QStringLiteral("startDateIsRequired"));
        return;
    }
    if (!validateFields())
        return;
    const DateTime start = dayOf(*m_draft.startDate);
    // In end date mode the months stay 0 and input.endDate is set instead; in duration mode
    // endDate is left unset. The validator thus receives one way of describing the length, not
    // both.
    const int months = m_draft.durationMode ? m_draft.durationMonths.toInt() : 0;
    const int cycle = m_draft.paymentCycle.toInt();
    LeaseFormInput input;
    const bool editing = m_mode == Mode::edit && m_contract;
    if (editing && m_agreement)
        input.agreementId = m_agreement->agreementId;
    input.durationMonths = months;
    input.payments = std::vector<lease::PaymentModel>();
    for (const auto &payment : contractPayments())
        input.payments.push_back(payment);
    if (!m_draft.durationMode)
        input.endDate = m_draft.endDate;
    input.startDate = start;
    input.paymentCycle = cycle;
    // Only an existing lease has a stored start date to hand over; for a new one the field stays
    // unset.
    if (editing)
        input.savedStartDate = m_contract->contractStartDate;
    const LeaseValidationResult checked = LeaseValidator::validateLeaseUpdates(input);
    if (!checked.isValid) {
        openRow(LeaseDetailsRows::duration);
        core::CraftedDialogOptions options;
        options.title = m_context.text(QStringLiteral("leaseValidation"));
        options.message = checked.errorMessage.value_or(QString());
        options.singleConfirm = true;
        options.confirmText = m_context.text(QStringLiteral("ok"));
        auto *dialog = new core::CraftedDialog(options, this);
        dialog->setObjectName(QStringLiteral("leaseValidationDialog"));
        core::CraftedDialog::open(dialog, this, true);
        return;
    }
    // validateFields has already required an end date outside duration mode, so the dereference
    // has a value. In duration mode the end is counted in months of the Ethiopian calendar, not in
    // Gregorian ones.
    const DateTime end = m_draft.durationMode ? Calendar::addMonths(start, months) : dayOf(*m_draft.endDate);
    m_draft.endDate = end;
    // Dereferenced without a test because validateFields parsed this same text and stopped the
    // save on an error.
    const qint64 rentMinor = *parseMoneyMinor(m_draft.rentPrice);
    QString refusal;
    const std::optional<QString> terms = rentalTermsForSave(cycle, rentMinor, refusal);
    // No terms together with an empty refusal is a valid result: the save goes on without them.
    // Only a filled refusal stops it.
    if (!refusal.isEmpty()) {
        LeaseActionToasts::showErrorToast(this, m_context, refusal);
        return;
    }
    if (editing) {
        // Starts from a copy of the held contract, so its id and whatever the form does not edit
        // travel along unchanged.
        lease::ContractModel contract = *m_contract;
        contract.contractStartDate = start;
        contract.contractEndDate = end;
        contract.isDurationPreferred = m_draft.durationMode;
        lease::AgreementModel agreement = m_agreement.value_or(lease::AgreementModel {});
        agreement.paymentCycle = cycle;
        // The rent is handled in hundredths until here, so 150050 is stored as 1500.5.
        agreement.rentPrice = double(rentMinor) / 100;
        LeaseEdit edit;
        // Without new terms the update flag stays untouched and the copied contract keeps its old
        // ones. With them, the terms the page held before are sent too, as the expected value
        // beside the new one.
        if (terms) {
            contract.rentalTermsJson = terms;
            edit.updateRentalTerms = true;
            edit.expectedRentalTermsJson = m_contract->rentalTermsJson;
        }
        edit.contract = contract;
        edit.agreement = agreement;
        edit.contractFile = m_draft.contractFile;
        // A newly picked file takes precedence over a removal, so the two are not requested
        // together.
        if (m_draft.removeContract && !m_draft.contractFile)
            edit.removeContract = true;
        // Set before the command is sent, so that reactToLease can recognise the answer as this
        // page's own however soon it arrives.
        m_pending = LeaseAction::updateLease;
        markProcessing(true);
        m_leases.add(edit);
        return;
    }
    lease::ContractModel contract;
    contract.propertyId = m_options.propertyId;
    contract.propertyType = m_options.propertyType;
    // Without a loaded tenant the contract is sent with no tenant id.
    contract.tenantId = m_tenant ? m_tenant->tenantId : std::nullopt;
    contract.contractStartDate = start;
    contract.contractEndDate = end;
    contract.isDurationPreferred = m_draft.durationMode;
    contract.rentalTermsJson = terms;
    lease::AgreementModel agreement;
    agreement.propertyId = m_options.propertyId;
    agreement.paymentCycle = cycle;
    agreement.rentPrice = double(rentMinor) / 100;
    LeaseCreate create;
    create.contract = contract;
    create.agreement = agreement;
    create.contractFile = m_draft.contractFile;
    m_pending = LeaseAction::createLease;
    markProcessing(true);
    m_leases.add(create);
}

void LeasePage::markProcessing(bool on)
{
    m_processing = on;
    applyBusy();
}

// Combines two sources: the controller's loading state, matched by action, decides which button
// looks busy, while the page's own flags also disable the main one. It has to run again whenever
// either changes, as markProcessing does.
void LeasePage::applyBusy()
{
    const auto *loading = std::get_if<LeaseLoading>(&m_leases.state());
    const auto busyWith = [loading](LeaseAction action) { return loading && loading->action == action; };
    if (m_mainAction) {
        const bool busy
            = busyWith(m_mode == Mode::edit ? LeaseAction::updateLease : LeaseAction::createLease);
        m_mainAction->setBusy(busy);
        m_mainAction->setEnabled(!busy && !m_processing && !m_pickingContract);
    }
    if (m_endAction) {
        // The end button serves two commands, and its object name tells which one it currently
        // stands for.
        const bool terminates = m_endAction->objectName() == QStringLiteral("terminateLease");
        const bool busy = busyWith(terminates ? LeaseAction::terminateLease : LeaseAction::deleteContract);
        m_endAction->setBusy(busy);
        m_endAction->setEnabled(!busy);
    }
}

// Needs a stored contract id and refuses once a paid payment exists. Both refusals return before
// m_pending is set, so no answer is awaited.
void LeasePage::deleteContract()
{
    if (!m_contract || m_contract->contractId.value_or(QString()).isEmpty()) {
        LeaseActionToasts::showErrorToast(this, m_context, QStringLiteral("cannotDeleteContractWithoutId"));
        return;
    }
    if (earliestPaidPayment()) {
        LeaseActionToasts::showErrorToast(
            this, m_context, QStringLiteral("cannotDeleteContractWithPayments"));
        return;
    }
    m_pending = LeaseAction::deleteContract;
    markProcessing(true);
    m_leases.add(LeaseDelete {*m_contract->contractId});
}

// Does nothing until both the contract and its agreement are known, because the handler is given
// references to the two.
void LeasePage::terminateContract()
{
    if (!m_contract || !m_agreement)
        return;
    ContractActionHandler::terminateWithConfirmation(
        actionHost(), *m_agreement, contractPayments(), *m_contract);
}

void LeasePage::renewContract()
{
    if (!m_contract || !m_agreement)
        return;
    ContractActionHandler::renewWithConfirmation(actionHost(), *m_agreement, contractPayments(), *m_contract);
}

void LeasePage::extendContract()
{
    if (!m_contract || !m_agreement || !m_loaded)
        return;
    // The loaded ledger may list agreements of other contracts, so only those with this contract's
    // id count towards the date paid through.
    QList<lease::AgreementModel> agreements;
    for (const auto &agreement : m_loaded->agreements)
        if (agreement.contractId == m_contract->contractId)
            agreements.append(agreement);
    ContractActionHandler::showExtendSheet(actionHost(), *m_agreement, *m_contract,
        paidThrough(*m_contract, agreements, contractPayments(), today()));
}

void LeasePage::pickContractFile()
{
    if (m_processing || m_pickingContract || !m_options.pickContract)
        return;
    // The build below replaces the form, so typed text has to be in the draft before it.
    collect();
    // The file dialog takes the keyboard; what held it (drawn busy meanwhile, where it may not take
    // the focus) has it again once the page is drawn with the file.
    m_focusBeforePick = LeaseFocusMemory::capture(this);
    // Raised before the build so that the page is drawn with it; until runPick clears it, saving
    // and a second pick are turned away.
    m_pickingContract = true;
    build();
    // The returned task is not kept. A QCoro task starts at once and carries on after its handle
    // is gone, so the page may be deleted while it waits.
    runPick(this);
}

void LeasePage::showContractPreview()
{
    ContractPreviewSource source;
    source.pickedBytes = m_draft.contractFile.value_or(QByteArray());
    source.pickedIsPdf = m_draft.contractFileIsPdf;
    // A stored document marked for removal is not offered, so with no picked file the call falls
    // through to the picker.
    if (m_contract && m_contract->governmentContractUrl && !m_draft.removeContract)
        source.storedPath = m_contract->governmentContractUrl->trimmed();
    if (source.isEmpty()) {
        pickContractFile();
        return;
    }
    // Copied out of source because the callback may run after this function has returned.
    const QString stored = source.storedPath;
    ContractPreviewDialog::open(
        source, [stored] { QDesktopServices::openUrl(QUrl::fromLocalFile(stored)); }, this);
}

// Static, with a QPointer in place of this, because the page can be destroyed while the picker is
// open. After the co_await, self is tested before it is used.
QCoro::Task<> LeasePage::runPick(QPointer<LeasePage> self)
{
    std::optional<core::PreparedLocalMedia> picked;
    QString problem;
    // Failures are turned into a message here, so the code below still clears m_pickingContract
    // and the page does not stay locked.
    try {
        QCoro::Task<std::optional<core::PreparedLocalMedia>> picking = self->m_options.pickContract();
        picked = co_await std::move(picking);
    } catch (const core::LocalMediaException &error) {
        problem = error.message();
    } catch (const std::exception &) {
        problem = self ? self->m_context.text(QStringLiteral("contractDocumentUnprepared")) : QString();
    }
    if (!self)
        co_return;
    self->m_pickingContract = false;
    // A pick that yields nothing without an error leaves the draft's document and removal mark as
    // they were, and no toast appears.
    if (picked) {
        self->m_draft.contractFile = picked->bytes;
        self->m_draft.contractFileIsPdf = picked->isPdf;
        // Picking a file withdraws an earlier request to remove the stored one.
        self->m_draft.removeContract = false;
        // The document's row shows what was picked, also when it was picked from the header.
        self->m_showMoreFields = true;
        self->m_expandedItems[LeaseDetailsRows::governmentContract] = true;
        self->m_expandedItems[LeaseDetailsRows::card] = true;
    }
    // Comes after the flag, the draft and the open rows are set, since it draws the page from
    // them.
    self->build();
    // Once the page drawn anew is shown (its new parts show on the next turn).
    QTimer::singleShot(0, self, [self, focus = std::exchange(self->m_focusBeforePick, {})] {
        if (QWidget *now = QApplication::focusWidget(); !now || !self->isAncestorOf(now))
            focus.restore(self);
    });
    if (!problem.isEmpty())
        LeaseActionToasts::showErrorToast(self, self->m_context, problem);
}

// Takes the controller's states, whichever screen caused them. Matching m_pending separates this
// page's own command from the others: it ends the processing state, and on success it also decides
// about the ad and the move to the ledger.
void LeasePage::reactToLease(const LeaseState &state)
{
    const auto concerns = [](LeaseAction action) {
        return action == LeaseAction::createLease || action == LeaseAction::updateLease
            || action == LeaseAction::terminateLease || action == LeaseAction::deleteContract;
    };
    if (const auto *error = std::get_if<LeaseError>(&state)) {
        if (!concerns(error->action))
            return;
        // The page's own command ended: its flags go whatever tab is shown; only the toast is
        // left to the screen the user looks at.
        if (m_pending == error->action) {
            m_pending.reset();
            markProcessing(false);
        }
        LeaseActionToasts::showErrorToast(this, m_context, error->message);
        return;
    }
    const auto *done = std::get_if<LeaseDone>(&state);
    if (!done || !concerns(done->action))
        return;
    // Remembered before m_pending is cleared, because the steps below still depend on it.
    const bool own = m_pending == done->action;
    if (own) {
        m_pending.reset();
        markProcessing(false);
    }
    if (done->contract && done->contract->propertyId == m_options.propertyId) {
        // The comparison with m_appliedDraft needs the current field contents; without collecting
        // first, freshly typed text would not count as a change and would be overwritten.
        collect();
        // Another screen's change of the lease being edited, or its renewal, keeps what the user typed.
        const bool keepInput
            = !own && m_contract && !done->contract->contractEndedOn && m_draft != m_appliedDraft;
        // Assigned only after keepInput is worked out, which asks whether the page already held a
        // lease.
        m_contract = *done->contract;
        if (done->agreement)
            m_agreement = *done->agreement;
        if (keepInput)
            keepInputOverStored();
        else
            resetFromContract();
        // After a successful create, the next save therefore goes out as a LeaseEdit and not as a
        // second LeaseCreate.
        m_mode = Mode::edit;
        syncRentalTerms();
        build();
    }
    LeaseActionToasts::showToast(this, m_context, done->action);
    // Decided now, before any ad opens: the move needs a lease this page created and a page that
    // currently owns the feedback.
    const bool toLedger = own && done->action == LeaseAction::createLease && m_options.onNavigateToTab
        && LeaseActionToasts::isFeedbackOwner(this, m_context);
    if (own && (done->action == LeaseAction::createLease || done->action == LeaseAction::updateLease)) {
        // A new or changed lease may be followed by a full-window ad; the ledger opens after it.
        ads::afterInterstitial(this, [this, toLedger] {
            if (toLedger && m_options.onNavigateToTab)
                m_options.onNavigateToTab(3, std::nullopt, std::nullopt);
        });
    }
    // Runs also when the result carries no contract or one of another property, cases in which the
    // block above changed nothing on the page.
    refreshLedger();
}

} // namespace leasing
