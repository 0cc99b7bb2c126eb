// The events the contract actions send: renewals, extensions, overstay fees, and the new lease that
// waits for its termination.

#include "core/ethiopian_calendar_service.h"
#include "core/json_utils.h"
#include "features/ledger/presentation/widgets/actions/contract_action_events.h"

#include <gtest/gtest.h>

namespace contractactions {

using core::DateTime;
using namespace leasing;

DateTime on(int y, int m, int d)
{
    return DateTime::local(y, m, d);
}

// The start is fixed at January 1, 2026 and only the end varies, so the month counts and limits in
// the tests below are measured from that day.
lease::ContractModel contract(std::optional<DateTime> end)
{
    lease::ContractModel c;
    c.contractId = "c-1";
    c.tenantId = "t-1";
    c.propertyId = "room-1";
    c.contractStartDate = on(2026, 1, 1);
    c.contractEndDate = end;
    c.rentalTermsJson = "{}";
    return c;
}

TEST(ContractActionEvents, RenewalsCarryTheLengthAndNeverEndOnTheirFirstDay)
{
    // The calendar type is process-wide and may be left over from another test. The expected ends
    // here are counted in Gregorian months.
    core::EthiopianCalendarService::setCalendarType(false);
    lease::AgreementModel agreement;
    agreement.agreementId = "a-1";
    agreement.paymentCycle = 3;
    agreement.rentPrice = 9000;
    // The length comes from the old contract, not from the payment cycle of 3: January 1 to June 1
    // is five months, and five months from June 2 is November 2.
    const std::optional<LeaseRenew> renew
        = renewalEvent(contract(on(2026, 6, 1)), agreement, on(2026, 6, 2), {});
    ASSERT_TRUE(renew);
    EXPECT_EQ(renew->contract.contractEndDate, on(2026, 11, 2));
    EXPECT_EQ(renew->contract.tenantId, "t-1");
    // The new contract and agreement go out without ids, while the old contract travels along in
    // renewingContract with its own.
    EXPECT_FALSE(renew->contract.contractId);
    EXPECT_FALSE(renew->agreement.agreementId);
    EXPECT_EQ(renew->agreement.rentPrice, 9000);
    EXPECT_EQ(renew->renewingContract->contractId, "c-1");
    // A contract without an end has no length to carry over, so its renewal stays open-ended too.
    const std::optional<LeaseRenew> openEnded
        = renewalEvent(contract(std::nullopt), agreement, on(2026, 6, 2), {});
    ASSERT_TRUE(openEnded);
    EXPECT_FALSE(openEnded->contract.contractEndDate.has_value());
    // A contract without an id cannot be renewed, and no event is made for it.
    lease::ContractModel unsaved = contract(on(2026, 6, 1));
    unsaved.contractId.reset();
    EXPECT_FALSE(renewalEvent(unsaved, agreement, on(2026, 6, 2), {}));
}

TEST(ContractActionEvents, ExtensionsAreCheckedBeforeTheyAreSent)
{
    core::EthiopianCalendarService::setCalendarType(false);
    const lease::ContractModel running = contract(on(2026, 7, 1));
    // The 12 months are the new total from the start, not months added to the end: January 1, 2026
    // plus 12 is January 1, 2027, not July 1, 2027.
    const auto byMonths = extensionByMonths(running, {}, 12, std::nullopt);
    ASSERT_TRUE(byMonths.has_value());
    EXPECT_EQ(byMonths->contract.contractEndDate, on(2027, 1, 1));
    EXPECT_TRUE(byMonths->contract.isDurationPreferred);
    const auto tooLong = extensionByMonths(running, {}, 61, std::nullopt);
    ASSERT_FALSE(tooLong.has_value());
    EXPECT_EQ(tooLong.error(), "contractDurationTooLong");
    // April 1 lies after the start but before the June 1 given as the last argument, so it is
    // refused. Without that argument only the start is left to conflict with, as the next case
    // shows.
    const auto beforePaid = extensionToDate(running, {}, on(2026, 4, 1), on(2026, 6, 1));
    ASSERT_FALSE(beforePaid.has_value());
    EXPECT_EQ(beforePaid.error(), "contractDurationConflict");
    const auto beforeStart = extensionToDate(running, {}, on(2025, 12, 1), std::nullopt);
    ASSERT_FALSE(beforeStart.has_value());
    EXPECT_EQ(beforeStart.error(), "endDateMustBeAfterStartDate");
    const auto toDate = extensionToDate(running, {}, on(2026, 9, 1), on(2026, 6, 1));
    ASSERT_TRUE(toDate.has_value());
    EXPECT_FALSE(toDate->contract.isDurationPreferred);
}

TEST(ContractActionEvents, OverstayFeeRecordsAndTheDepositLimit)
{
    lease::AgreementModel agreement;
    agreement.agreementId = "a-1";
    // The amount is given in hundredths, so 100050 is recorded as 1000.5.
    const lease::PaymentModel fee = overstayFeeRecord(agreement, contract(on(2026, 6, 1)),
        {.amountMinor = 100050, .funding = OverstayFunding::deposit, .agreed = true, .currency = "ETB"},
        on(2026, 6, 11));
    EXPECT_EQ(fee.paidAmount, 1000.5);
    EXPECT_EQ(fee.paymentKind, "overstay_fee");
    EXPECT_EQ(fee.paidForCycle, 0);
    EXPECT_FALSE(fee.paymentId);
    // The JSON is compared as text, so the order of its keys is part of what is checked.
    EXPECT_EQ(fee.allocationJson, R"({"version":1,"funding":"deposit","agreed":true,"currency":"ETB"})");
    EXPECT_FALSE(
        overstayFeeRecord(agreement, contract({}), {.withFinances = false}, on(2026, 6, 11)).allocationJson);
    // With deposit funding the second argument must be true and the third must be known and no
    // larger than the fourth: 60000 against 50000 fails, 50000 against 50000 passes. Tenant
    // funding passes without any of this.
    EXPECT_FALSE(canRecordOverstayFee(OverstayFunding::deposit, true, 60000, 50000));
    EXPECT_TRUE(canRecordOverstayFee(OverstayFunding::deposit, true, 50000, 50000));
    EXPECT_FALSE(canRecordOverstayFee(OverstayFunding::deposit, false, 50000, 50000));
    EXPECT_FALSE(canRecordOverstayFee(OverstayFunding::deposit, true, std::nullopt, 50000));
    EXPECT_TRUE(canRecordOverstayFee(OverstayFunding::tenant, false, std::nullopt, 0));
}

TEST(ContractActionEvents, ANewLeaseFollowsOnlyASuccessfulTermination)
{
    int opened = 0;
    TerminationContinuation failed([&] { ++opened; });
    // A true result means that the wait is over. A loading state or the result of another action
    // leaves it waiting.
    EXPECT_FALSE(failed.observe(LeaseLoading {.action = LeaseAction::terminateLease}));
    EXPECT_FALSE(failed.observe(LeaseDone {.action = LeaseAction::recordPayment}));
    EXPECT_TRUE(failed.observe(leasing::LeaseError {"locked", LeaseAction::terminateLease}));
    // The error has ended the wait, so a later success must not open the new lease.
    failed.observe(LeaseDone {.action = LeaseAction::terminateLease});
    EXPECT_EQ(opened, 0);
    TerminationContinuation done([&] { ++opened; });
    EXPECT_TRUE(done.observe(LeaseDone {.action = LeaseAction::terminateLease}));
    // The callback runs once, even when the same success is seen again.
    done.observe(LeaseDone {.action = LeaseAction::terminateLease});
    EXPECT_EQ(opened, 1);
}

} // namespace contractactions
