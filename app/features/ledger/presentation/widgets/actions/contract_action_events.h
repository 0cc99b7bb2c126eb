#pragma once

#include "features/leasing/presentation/controllers/lease_event.h"
#include "features/leasing/presentation/controllers/lease_state.h"

#include <expected>
#include <functional>
#include <optional>

namespace leasing {

// Who pays an overstay fee.
enum class OverstayFunding { tenant, unpaid, deposit, waived };
QString toString(OverstayFunding funding);

// The fee record of an overstay: the amount in minor units (cents), the funding decision in its
// allocation when the contract's finances are known.
struct OverstayFeeInput {
    qint64 amountMinor = 0;
    OverstayFunding funding = OverstayFunding::tenant;
    bool agreed = false;
    QString currency;
    bool withFinances = true;
};
lease::PaymentModel overstayFeeRecord(const lease::AgreementModel &agreement,
    const lease::ContractModel &contract, const OverstayFeeInput &input, const core::DateTime &now);

// Whether the fee may be recorded: against the deposit only with the tenant's agreement and within
// what the deposit still holds.
bool canRecordOverstayFee(
    OverstayFunding funding, bool agreed, std::optional<qint64> typedMinor, qint64 heldMinor);

// The renewal of `old` from `start`: the tenant, property, terms and length carried over (an
// open-ended contract renews open-ended), the cycle and rent of its agreement.
std::optional<LeaseRenew> renewalEvent(const lease::ContractModel &old,
    const lease::AgreementModel &agreement, const core::DateTime &start,
    std::optional<lease::PaymentModel> overstayFee);

// An extension to a new end, refused (with the key of its message) when the end is not after the
// start, lies more than 60 months after it or before the end of the periods already paid for.
std::expected<LeaseEdit, QString> extensionToDate(const lease::ContractModel &contract,
    const lease::AgreementModel &agreement, const core::DateTime &newEnd,
    const std::optional<core::DateTime> &paidThrough);
std::expected<LeaseEdit, QString> extensionByMonths(const lease::ContractModel &contract,
    const lease::AgreementModel &agreement, int months, const std::optional<core::DateTime> &paidThrough);

// "Terminate and start a new lease": the continuation runs once the termination is done, and
// never when it failed.
class TerminationContinuation {
public:
    explicit TerminationContinuation(std::function<void()> next) : m_next(std::move(next)) { }
    // Feeds the controller's states; returns true once the flow has ended either way.
    bool observe(const LeaseState &state);

private:
    std::function<void()> m_next;
    bool m_ended = false;
};

} // namespace leasing
