// The rules of the lease form: dates, length and cycle, payments already collected, money as typed,
// overstay fees and pro-rating in minor units, extensions and renewals, the contract's status.

#include "config/theme/color_scheme.h"
#include "core/ethiopian_calendar_service.h"
#include "features/leasing/presentation/widgets/lease_rules.h"

#include <gtest/gtest.h>

namespace leaserules {

using core::DateTime;
using namespace leasing;

DateTime on(int y, int m, int d)
{
    return DateTime::local(y, m, d);
}

// Only the three fields set here matter to the tests below. The cycle counts the months a receipt
// covers, so receipts of 3 and 1 together cover 4 months.
lease::PaymentModel paid(const QString &agreement, DateTime date, qint64 cycle)
{
    lease::PaymentModel payment;
    payment.agreementId = agreement;
    payment.actualPayedDate = date;
    payment.paidForCycle = cycle;
    return payment;
}

class LeaseRulesTest : public ::testing::Test {
protected:
    // The calendar choice is static and outlives a test, so it is set before each test and put
    // back after it. Otherwise a date formatted through the service could depend on which test ran
    // earlier.
    void SetUp() override { core::EthiopianCalendarService::setCalendarType(false); }
    void TearDown() override { core::EthiopianCalendarService::setCalendarType(false); }
};

TEST_F(LeaseRulesTest, LengthAndCycleLimits)
{
    // An empty field means the row must pass; otherwise it names the form field the error has to
    // point at.
    struct Case {
        std::optional<DateTime> end;
        int duration, cycle;
        std::optional<QString> field;
    };
    const DateTime start = on(2026, 1, 10);
    // Both bounds are inclusive and counted from 10 January 2026: one month ends on 10 February
    // and 60 months on 10 January 2031, and a day outside either is refused. Rows with an end date
    // leave the duration at 0, so their length can only come from the dates. With neither a date
    // nor a duration there is no length to accept.
    const Case cases[] = {
        {on(2026, 2, 10), 0, 1, std::nullopt},
        {on(2026, 2, 9), 0, 1, "Contract Duration"},
        {on(2031, 1, 10), 0, 1, std::nullopt},
        {on(2031, 1, 11), 0, 1, "Contract Duration"},
        {on(2026, 1, 10), 0, 1, "Contract Duration"},
        {std::nullopt, 0, 1, "Contract Duration"},
        {std::nullopt, 3, 6, "Payment Cycle"},
        {std::nullopt, 12, 3, std::nullopt},
    };
    for (const Case &c : cases) {
        const LeaseValidationResult result = LeaseValidator::validateLeaseUpdates(
            {.durationMonths = c.duration, .endDate = c.end, .startDate = start, .paymentCycle = c.cycle});
        // The row is labelled by its end date, or by its duration when it has none.
        EXPECT_EQ(result.isValid, !c.field)
            << (c.end ? c.end->date().toString() : QString::number(c.duration)).toStdString();
        EXPECT_EQ(result.errorField, c.field);
    }
    const LeaseValidationResult cycle
        = LeaseValidator::validateLeaseUpdates({.durationMonths = 3, .startDate = start, .paymentCycle = 6});
    ASSERT_FALSE(cycle.isValid);
    EXPECT_EQ(cycle.errorMessage,
        "The payment frequency (6 months) cannot exceed the contract duration (3 months).");
}

TEST_F(LeaseRulesTest, PaymentsAlreadyCollectedHoldTheStartAndTheCoveredPeriod)
{
    const DateTime start = on(2026, 1, 1);
    const std::vector<lease::PaymentModel> payments {
        paid("a-1", on(2026, 1, 2), 3), paid("a-1", on(2026, 4, 2), 1)};
    // Shortened to 3 months below the 4 already paid for.
    const LeaseValidationResult shorter = LeaseValidator::validateLeaseUpdates({.agreementId = "a-1",
        .durationMonths = 3,
        .payments = payments,
        .startDate = start,
        .paymentCycle = 1});
    // Stops here on an unexpected pass, because the message is dereferenced below.
    ASSERT_FALSE(shorter.isValid);
    EXPECT_EQ(shorter.errorField, "Contract Duration");
    // The paid period runs 3 + 1 months from 1 January, so the message has to name 1 May. The
    // expected text comes from the same formatter, which keeps the check independent of its
    // wording.
    EXPECT_TRUE(shorter.errorMessage->contains(
        "(" + core::EthiopianCalendarService::formatFullDate(on(2026, 5, 1)) + ")"))
        << shorter.errorMessage->toStdString();
    // Six months are more than the 4 paid for, so the length is fine and only the move from the
    // saved 1 January to 5 January can be refused.
    const LeaseValidationResult moved = LeaseValidator::validateLeaseUpdates({.agreementId = "a-1",
        .durationMonths = 6,
        .payments = payments,
        .startDate = on(2026, 1, 5),
        .paymentCycle = 1,
        .savedStartDate = start});
    EXPECT_EQ(moved.errorField, "Contract Start Date");
    // Receipts without a paid date, or of another agreement, hold nothing.
    std::vector<lease::PaymentModel> undated {paid("a-1", on(2026, 1, 2), 3), paid("a-2", on(2026, 1, 2), 9)};
    undated[0].actualPayedDate.reset();
    // Two months are fewer than either receipt's 3 or 9, so counting one of them by mistake would
    // make this lease invalid.
    EXPECT_TRUE(LeaseValidator::validateLeaseUpdates({.agreementId = "a-1",
                                                         .durationMonths = 2,
                                                         .payments = undated,
                                                         .startDate = on(2026, 3, 1),
                                                         .paymentCycle = 1})
                    .isValid);
}

TEST_F(LeaseRulesTest, MoneyIsReadOneWayOrRefused)
{
    // Each row sets exactly one of the two optionals. The loop dereferences the error whenever the
    // amount is empty, so a row with neither would be undefined behaviour.
    struct Case {
        const char *text;
        std::optional<qint64> minor;
        std::optional<MoneyInputError> error;
    };
    // Amounts have two decimals by default, so 1,234.5 gives 123450. A comma before two final
    // digits could be a decimal mark or a misplaced separator, and is refused instead of guessed.
    // Half a cent rounds up to 1, while 0.004 rounds to 0 and counts as not positive. A minus sign
    // is refused as not a number, and outer spaces are ignored.
    const Case cases[] = {
        {"1,234.5", 123450, {}},
        {"1234.50", 123450, {}},
        {"1234,50", {}, MoneyInputError::ambiguousSeparator},
        {"12,50", {}, MoneyInputError::ambiguousSeparator},
        {"1,234,567", 123456700, {}},
        {"0.005", 1, {}},
        {"0.004", {}, MoneyInputError::notPositive},
        {"0", {}, MoneyInputError::notPositive},
        {"", {}, MoneyInputError::empty},
        {"12a", {}, MoneyInputError::notANumber},
        {"-5", {}, MoneyInputError::notANumber},
        {" 20,000 ", 2000000, {}},
    };
    for (const Case &c : cases) {
        const auto result = parseMoneyMinor(c.text);
        if (c.minor) {
            ASSERT_TRUE(result.has_value()) << c.text;
            EXPECT_EQ(*result, *c.minor) << c.text;
        } else {
            ASSERT_FALSE(result.has_value()) << c.text;
            EXPECT_EQ(result.error(), *c.error) << c.text;
        }
    }
    // With 0 decimals the minor unit is the whole unit, so the half rounds up to 1235.
    EXPECT_EQ(parseMoneyMinor("1234.5", 0).value(), 1235);
    EXPECT_EQ(moneyInputErrorKey(MoneyInputError::notPositive), "rentPriceMustBeGreaterThanZero");
}

TEST_F(LeaseRulesTest, OverstayFeesAndProRatingInMinorUnits)
{
    // 10 days past a 15 June end at 3,000.00 a month: 30 days to 15 July.
    const OverstayFee june = overstayFee(on(2026, 6, 15), on(2026, 6, 25), 300000, 1);
    EXPECT_EQ(june, (OverstayFee {.daysPast = 10, .cycleMonths = 1, .cycleDays = 30, .amountMinor = 100000}));
    // A 3-month cycle at 9,000.00 over 92 days, 1 day past: 9,000 / 92 rounded once to the cent.
    const OverstayFee quarter = overstayFee(on(2026, 6, 30), on(2026, 7, 1), 900000, 3);
    // From 30 June to 30 September: 30 + 31 + 31 days.
    EXPECT_EQ(quarter.cycleDays, 92);
    EXPECT_EQ(quarter.amountMinor, 9783); // 97.826… → 97.83
    // The end date itself is not overstayed; the fee starts the day after.
    EXPECT_EQ(overstayFee(on(2026, 6, 30), on(2026, 6, 30), 900000, 3).amountMinor, 0);
    EXPECT_EQ(overstayFee(std::nullopt, on(2026, 6, 30), 900000, 3).amountMinor, 0);
    // An oversized cycle is cut to 120 months.
    EXPECT_EQ(overstayFee(on(2026, 5, 31), on(2026, 6, 10), 300000, 500).cycleMonths, 120);
    // 1 March to 16 April at 3,000.00: 1 month and 15 of April's 30 days.
    EXPECT_EQ(proRatedMinor(on(2026, 3, 1), on(2026, 4, 16), 300000), 450000);
    // A third of a cent is rounded once, not per day.
    EXPECT_EQ(proRatedMinor(on(2026, 4, 1), on(2026, 4, 2), 100), 3);
    // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    EXPECT_EQ(mulDivRounded(5, 1, 2), 3);
    EXPECT_EQ(mulDivRounded(-5, 1, 2), -3);
}

TEST_F(LeaseRulesTest, ExtensionsAndRenewalsKeepTheirLimits)
{
    lease::Contract contract;
    contract.contractStartDate = on(2026, 1, 1);
    contract.contractEndDate = on(2026, 7, 1);
    struct Case {
        DateTime end;
        std::optional<DateTime> paidThrough;
        std::optional<QString> error;
    };
    // The length is measured from the contract's start, not its present end, so 1 January 2031 is
    // exactly 60 months and passes. An end before the paid-through date conflicts, while one on
    // that very day is allowed.
    const Case cases[] = {
        {on(2027, 1, 1), {}, {}},
        {on(2031, 1, 1), {}, {}},
        {on(2031, 1, 2), {}, "contractDurationTooLong"},
        {on(2025, 12, 1), {}, "endDateMustBeAfterStartDate"},
        {on(2026, 1, 1), {}, "endDateMustBeAfterStartDate"},
        {on(2026, 4, 1), on(2026, 5, 1), "contractDurationConflict"},
        {on(2026, 5, 1), on(2026, 5, 1), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(extensionError(contract, c.end, c.paidThrough), c.error)
            << c.end.date().toString().toStdString();
    // The old length of six months is carried over to the new start: 2 July 2026 becomes 2 January
    // 2027.
    EXPECT_EQ(renewalEnd(contract, on(2026, 7, 2)), on(2027, 1, 2));
    // An open-ended contract renews open-ended, never as a contract ending on its first day.
    contract.contractEndDate.reset();
    EXPECT_EQ(renewalEnd(contract, on(2026, 7, 2)), std::nullopt);
}

TEST_F(LeaseRulesTest, StatusesAndLabels)
{
    using enum ContractDisplayStatus;
    // The two counts are equal here as well, but at zero and without dates that still means
    // active.
    EXPECT_EQ(ContractDisplayStatuses::resolve(0, std::nullopt, 0, std::nullopt), active);
    // All 6 of 6 months have run and the second argument holds no date, so someone has to act.
    EXPECT_EQ(ContractDisplayStatuses::resolve(6, std::nullopt, 6, on(2026, 7, 1)), actionRequired);
    // 1 March falls before 1 July, which makes it terminated; the same date in both places makes
    // it finished.
    EXPECT_EQ(ContractDisplayStatuses::resolve(6, on(2026, 3, 1), 2, on(2026, 7, 1)), terminated);
    EXPECT_EQ(ContractDisplayStatuses::resolve(6, on(2026, 7, 1), 6, on(2026, 7, 1)), finished);
    // Without the last date there is nothing to have reached, so even 6 of 6 months resolves to
    // terminated.
    EXPECT_EQ(ContractDisplayStatuses::resolve(6, on(2026, 7, 1), 6, std::nullopt), terminated);
    EXPECT_EQ(toString(actionRequired), "ContractDisplayStatus.actionRequired");
    ColorScheme light;
    EXPECT_EQ(ContractDisplayStatuses::foreground(finished, light), 0xFF047857u);
    EXPECT_EQ(rentPaymentFrequencyLabel(1), "Every 1 month");
    EXPECT_EQ(rentPaymentFrequencyLabel(3), "Every 3 months");
    // This label takes whole units, not the minor units used for fees: 100000 is shown as 100k,
    // not 1k.
    EXPECT_EQ(rentPriceChoiceLabel(100000), "100k");
}

} // namespace leaserules
