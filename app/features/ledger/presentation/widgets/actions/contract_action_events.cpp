/*
 * Turns what was chosen in a contract's overstay, renewal and extension actions into records and
 * lease events, and judges whether the choice is allowed. The builders send nothing: they return a
 * value, or nothing or an error key when the contract cannot be acted on. A fee record can be
 * handed to renewalEvent, so it travels with the renewal. TerminationContinuation instead watches
 * the lease states and holds back a next step until the termination has succeeded.
 */
#include "features/ledger/presentation/widgets/actions/contract_action_events.h"

#include "core/ethiopian_calendar_service.h"
#include "core/json_utils.h"
#include "features/leasing/presentation/widgets/lease_rules.h"

#include <cmath>

namespace leasing {

QString toString(OverstayFunding funding)
{
    switch (funding) {
    case OverstayFunding::tenant:
        return QStringLiteral("tenant");
    case OverstayFunding::unpaid:
        return QStringLiteral("unpaid");
    case OverstayFunding::deposit:
        return QStringLiteral("deposit");
    case OverstayFunding::waived:
        // Leaves the switch for the final return, which also gives a value outside the enumeration
        // a text.
        break;
    }
    return QStringLiteral("waived");
}

lease::PaymentModel overstayFeeRecord(const lease::AgreementModel &agreement,
    const lease::ContractModel &contract, const OverstayFeeInput &input, const core::DateTime &now)
{
    lease::PaymentModel fee;
    fee.agreementId = agreement.agreementId;
    fee.actualPayedDate = now;
    // The amount is held in hundredths: 12550 becomes 125.5.
    fee.paidAmount = double(input.amountMinor) / 100.0;
    fee.paidForCycle = 0;
    fee.propertyId = contract.propertyId;
    fee.paymentKind = QStringLiteral("overstay_fee");
    if (input.withFinances) {
        core::OrderedJson allocation = core::OrderedJson::object();
        allocation["version"] = 1;
        allocation["funding"] = toString(input.funding).toStdString();
        allocation["agreed"] = input.agreed;
        allocation["currency"] = input.currency.toStdString();
        fee.allocationJson = QString::fromStdString(allocation.dump());
    }
    return fee;
}

// Only a fee taken from the deposit is limited: it must be agreed, have an amount, and fit in what
// is held. With 50000 held, 50000 passes and 50001 does not.
bool canRecordOverstayFee(
    OverstayFunding funding, bool agreed, std::optional<qint64> typedMinor, qint64 heldMinor)
{
    if (funding != OverstayFunding::deposit)
        return true;
    return agreed && typedMinor && *typedMinor <= heldMinor;
}

std::optional<LeaseRenew> renewalEvent(const lease::ContractModel &old,
    const lease::AgreementModel &agreement, const core::DateTime &start,
    std::optional<lease::PaymentModel> overstayFee)
{
    if (!old.contractId)
        return std::nullopt;
    // Built from an empty model, so the old contract's id and end mark are not carried into the
    // new one; the old contract travels beside it as renewingContract.
    lease::ContractModel next;
    next.tenantId = old.tenantId;
    next.propertyId = old.propertyId;
    next.propertyType = old.propertyType;
    next.isDurationPreferred = old.isDurationPreferred;
    next.rentalTermsJson = old.rentalTermsJson;
    next.contractStartDate = start;
    next.contractEndDate = renewalEnd(old, start);
    lease::AgreementModel terms;
    terms.paymentCycle = agreement.paymentCycle;
    terms.rentPrice = agreement.rentPrice;
    LeaseRenew renew;
    renew.contract = next;
    renew.agreement = terms;
    renew.renewingContract = old;
    renew.overstayFee = std::move(overstayFee);
    return renew;
}

namespace {

std::expected<LeaseEdit, QString> extension(const lease::ContractModel &contract,
    const lease::AgreementModel &agreement, const core::DateTime &newEnd, bool byMonths,
    const std::optional<core::DateTime> &paidThrough)
{
    if (!contract.contractId)
        return std::unexpected(QStringLiteral("contractNotFound"));
    // The key of the refusal goes back to the caller and no edit is built.
    if (const std::optional<QString> error = extensionError(contract, newEnd, paidThrough))
        return std::unexpected(*error);
    // A copy, so the id and the other terms stay; only the end and the way it was chosen change.
    lease::ContractModel extended = contract;
    extended.contractEndDate = newEnd;
    extended.isDurationPreferred = byMonths;
    return LeaseEdit {
        .contract = extended, .agreement = agreement, .payment = {}, .updateRentalTerms = false};
}

} // namespace

std::expected<LeaseEdit, QString> extensionToDate(const lease::ContractModel &contract,
    const lease::AgreementModel &agreement, const core::DateTime &newEnd,
    const std::optional<core::DateTime> &paidThrough)
{
    return extension(contract, agreement, newEnd, false, paidThrough);
}

std::expected<LeaseEdit, QString> extensionByMonths(const lease::ContractModel &contract,
    const lease::AgreementModel &agreement, int months, const std::optional<core::DateTime> &paidThrough)
{
    // Months count from the contract's start, not its present end: taking a 12-month contract 3
    // months further needs 15.
    return extension(contract, agreement,
        core::EthiopianCalendarService::addMonths(contract.contractStartDate, months), true, paidThrough);
}

bool TerminationContinuation::observe(const LeaseState &state)
{
    if (m_ended)
        return true;
    if (const auto *done = std::get_if<LeaseDone>(&state);
        done && done->action == LeaseAction::terminateLease) {
        // Set before the next step runs, so a state observed during that step returns at once and
        // cannot run it twice.
        m_ended = true;
        if (m_next)
            m_next();
    } else if (const auto *error = std::get_if<LeaseError>(&state);
               error && error->action == LeaseAction::terminateLease) {
        // A failed termination ends the watch without running the next step.
        m_ended = true;
    }
    return m_ended;
}

} // namespace leasing
