/*
 * Exercises the rent ledger with small in-memory agreements, contracts and receipts. The helpers
 * fix one contract from January 1 to May 1, 2024 at 1000 a month, which makes four periods, and a
 * clock set to February 15; the tests pass receipts to ledgerOf and question the ledger it
 * returns. Receipts come in two forms: legacy ones that carry a cycle count, and ones whose
 * allocation JSON names the periods they pay. The ids a1 and c1 tie agreement, contract and
 * allocations together, so changing an id, a date or the rent in a helper shifts the expected
 * values in several tests.
 */
#include "features/lease/domain/rent_payment_ledger.h"

#include "features/rental_error_printer.h"

#include <gtest/gtest.h>

using namespace lease;

// Named: the unity build puts the ledger test's helpers of the same names beside these.
namespace rentreceiptchecks {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

core::DateTime day(int year, int month, int dayOfMonth)
{
    return core::DateTime::local(year, month, dayOfMonth);
}

// On this day February has begun and March has not, so March 1 is the first start that
// nextTermsEffectiveDate can offer in the last test. Moving the clock changes that answer.
const RentalScheduleContext context {false, core::DateTime::local(2024, 2, 15, 10)};

// The cycle is stored unchecked, so a test can pass 0 and see the ledger refuse it.
Agreement agreement(double rent, qint64 cycle)
{
    Agreement value;
    value.agreementId = q("a1");
    value.contractId = q("c1");
    value.rentPrice = rent;
    value.paymentCycle = cycle;
    return value;
}

// The end date is where the last period ends, not a day that starts another: monthly periods begin
// on the first of January, February, March and April, and the April one runs to May 1.
Contract contract()
{
    Contract value;
    value.contractId = q("c1");
    value.propertyId = q("room-1");
    value.contractStartDate = day(2024, 1, 1);
    value.contractEndDate = day(2024, 5, 1);
    return value;
}

// Leaves the allocation JSON unset, so the ledger has to place the money from the cycle count.
// With a rent of 1000, an amount of 4000 and a cycle of 4 fill the whole contract.
Payment legacyReceipt(const char *id, core::DateTime paidOn, double amount, qint64 cycle)
{
    Payment value;
    value.paymentId = q(id);
    value.agreementId = q("a1");
    value.actualPayedDate = paidOn;
    value.paidAmount = amount;
    value.paidForCycle = cycle;
    return value;
}

// Days are given as text in the stored year-month-day form. The amount due defaults to the monthly
// rent, so a case names it only where it should differ from the schedule.
struct Item {
    const char *due;
    const char *end;
    double amount;
    double amountDue = 1000;
};

// Starts from a legacy receipt with cycle 0 and adds allocations. Without a total, the received
// amount is the sum of the items; a total that differs from the sum yields a receipt whose parts
// do not add up.
Payment receipt(
    const char *id, std::initializer_list<Item> items, std::optional<double> total = std::nullopt)
{
    QList<RentalAllocation> allocations;
    double sum = 0;
    for (const Item &item : items) {
        // The parsed dates are dereferenced at once, so the texts must be valid days. Length and
        // terms are fixed at one month and 1000, which must stay in step with the agreement used
        // by ledgerOf.
        allocations.append({q("a1"), *parseRentalDate(q(item.due)), *parseRentalDate(q(item.end)),
            item.amountDue, 1, RentalTerms {1000, 1}, item.amount});
        sum += item.amount;
    }
    Payment value = legacyReceipt(id, day(2024, 2, 1), total.value_or(sum), 0);
    value.allocationJson = RentalAllocation::encode(q("c1"), allocations);
    return value;
}

RentalPaymentLedger ledgerOf(
    const QList<Payment> &payments, const Agreement &current = agreement(1000, 1))
{
    auto ledger = RentalPaymentLedger::calculate({current}, contract(), payments, context);
    // The streamed error is evaluated only when the check fails, so a good ledger is never asked
    // for one. A fatal ASSERT cannot stand here, because it needs a function that returns void.
    EXPECT_TRUE(ledger.has_value()) << ledger.error().message.toStdString();
    return *ledger;
}

RentalError formatError(const char *message)
{
    return RentalError::format(q(message));
}

TEST(RentReceiptChecks, newReceiptsMustMatchTheReviewedSchedule)
{
    // January is 200 paid, so 800 is left; February is untouched.
    const RentalPaymentLedger ledger = ledgerOf({receipt("r0", {{"2024-01-01", "2024-02-01", 200}})});
    // The builder sets a payment date on its receipts, so the date has to be cleared afterwards to
    // get the case without one.
    Payment undated = receipt("n", {{"2024-01-01", "2024-02-01", 500}});
    undated.actualPayedDate.reset();
    // An empty message marks a receipt that must be accepted. The refused ones differ from the
    // schedule in one respect each: 800.01 is a single minor unit above the 800 left, and 500 in
    // items stands against 500.01 received. The case with nothing received also sets its amount
    // due to 0, since a zero amount on a positive due is already an invalid allocation and would
    // not reach the check on the received amount.
    const struct {
        const char *name;
        Payment receipt;
        const char *message;
    } cases[] = {
        {"fits what is left",
            receipt("n", {{"2024-01-01", "2024-02-01", 800}, {"2024-02-01", "2024-03-01", 700}}), ""},
        {"more than the reduced balance", receipt("n", {{"2024-01-01", "2024-02-01", 800.01}}),
            "Rental balance or terms changed. Review the payment again."},
        {"items short of the total", receipt("n", {{"2024-01-01", "2024-02-01", 500}}, 500.01),
            "Allocated amounts must equal the received amount."},
        {"not a period start", receipt("n", {{"2024-01-15", "2024-02-15", 500}}),
            "Rental schedule changed. Review the payment again."},
        {"another amount due", receipt("n", {{"2024-02-01", "2024-03-01", 500, 900}}),
            "Rental balance or terms changed. Review the payment again."},
        {"another end day", receipt("n", {{"2024-02-01", "2024-03-02", 500}}),
            "Rental balance or terms changed. Review the payment again."},
        {"no payment date", undated, "Enter a positive received amount and payment date."},
        {"nothing received", receipt("n", {{"2024-02-01", "2024-03-01", 0, 0}}),
            "Enter a positive received amount and payment date."},
    };
    for (const auto &c : cases) {
        const auto result = ledger.validateReceipt(c.receipt);
        // Looks at the first character, which is the terminating zero for an empty message. The
        // ASSERT below ends the whole test at a wrongly accepted receipt, so error() is not read
        // from a success.
        if (*c.message) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), formatError(c.message)) << c.name;
        } else {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().message.toStdString();
        }
    }
}

// Two receipts share January and a third covers February and March, so the test can show both what
// an adjustment may use and which receipts cannot be adjusted at all.
TEST(RentReceiptChecks, adjustmentsKeepToTheirOnePeriod)
{
    const Payment single = receipt("r1", {{"2024-01-01", "2024-02-01", 300}});
    const Payment other = receipt("r2", {{"2024-01-01", "2024-02-01", 200}});
    const Payment spread
        = receipt("r3", {{"2024-02-01", "2024-03-01", 1000}, {"2024-03-01", "2024-04-01", 100}});
    const RentalPaymentLedger ledger = ledgerOf({single, other, spread});

    // The period is seen as if the receipt under adjustment were not there: its 300 is left out,
    // r2 still counts with 200, and 1000 - 200 leaves 800, or 80000 in minor units.
    const auto period = ledger.adjustmentPeriod(single);
    ASSERT_TRUE(period.has_value());
    EXPECT_EQ(period->paidMinor, 20000);
    EXPECT_EQ(period->remainingMinor(), 80000);
    ASSERT_EQ(period->payments.size(), 1);
    EXPECT_EQ(period->payments[0].paymentId, q("r2"));

    // Same id as the ledger's r1 but 250 instead of 300, which stands for a copy that no longer
    // agrees with the one the ledger was built from. The ledger compares content as well as the
    // id.
    Payment changedElsewhere = single;
    changedElsewhere.paidAmount = 250;
    Payment unknown = single;
    unknown.paymentId = q("gone");
    const struct {
        Payment stored;
        const char *message;
    } refused[] = {
        {spread, "Consolidated payments cannot be adjusted here."},
        {changedElsewhere, "The payment changed. Refresh and try again."},
        {unknown, "The payment no longer exists. Refresh and try again."},
    };
    for (const auto &c : refused) {
        const auto failed = ledger.adjustmentPeriod(c.stored);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), formatError(c.message)) << c.message;
    }

    // Keeps the id r1, so the result is a new version of the stored receipt and not another
    // payment. By default it stays on January.
    const auto edited = [&](double amount, const char *due = "2024-01-01", const char *end = "2024-02-01") {
        Payment value = receipt("r1", {{due, end, amount}});
        return value;
    };
    Payment withCycle = edited(400);
    withCycle.paidForCycle = 1;
    // The limit is 800 and not the 500 left after both receipts, because the old 300 is released
    // first. April is unpaid and its dates are a real period, yet the move is refused: an
    // adjustment changes the amount, not the period.
    const struct {
        const char *name;
        Payment edited;
        const char *message;
    } edits[] = {
        {"lowered", edited(100), ""},
        {"raised to what the other receipt leaves", edited(800), ""},
        {"above what the other receipt leaves", edited(800.01),
            "Rental payment or terms changed. Review the adjustment."},
        {"moved to another period", edited(100, "2024-04-01", "2024-05-01"),
            "Rental payment or terms changed. Review the adjustment."},
        {"with a cycle count", withCycle, "Adjust only the original payment and rental period."},
    };
    for (const auto &c : edits) {
        const auto result = ledger.validateReceiptAdjustment(single, c.edited);
        if (*c.message) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), formatError(c.message)) << c.name;
        } else {
            EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().message.toStdString();
        }
    }
}

// The fee is passed first but listed by its date, February 20, between the placeholders for
// February 1 and March 1.
TEST(RentReceiptChecks, tableListsPlaceholdersForUnpaidPeriodsByDate)
{
    // The kind keeps this payment out of the rent: February still gets a placeholder, and the fee
    // alone does not call for the allocation ledger below.
    Payment fee = legacyReceipt("fee", day(2024, 2, 20), 50, 0);
    fee.paymentKind = q("late_fee");
    const Payment half = receipt("r1", {{"2024-01-01", "2024-02-01", 500}});
    const RentalPaymentLedger ledger = ledgerOf({fee, half});
    const QList<Payment> table = ledger.tablePayments();
    QStringList ids;
    for (const Payment &row : table)
        ids.append(row.paymentId.value_or(QString()));
    // January is only half paid but has a receipt, so it gets no placeholder. Placeholder ids join
    // the contract id and the due day. The extra parentheses are needed because the macro would
    // split the braced list at its commas.
    EXPECT_EQ(ids,
        (QStringList {q("r1"), q("expected_c1_2024-02-01"), q("fee"), q("expected_c1_2024-03-01"),
            q("expected_c1_2024-04-01")}));
    EXPECT_EQ(table[1].paidAmount, 0.0);
    EXPECT_EQ(table[1].paidForCycle, 1);
    EXPECT_EQ(table[1].propertyId, q("room-1"));
    EXPECT_FALSE(table[1].actualPayedDate.has_value());
    // A placeholder row leads back to the period it stands for, while a real payment such as the
    // fee leads to none.
    EXPECT_EQ(ledger.expectedPeriod(table[3])->key(), q("2024-03-01"));
    EXPECT_FALSE(ledger.expectedPeriod(fee).has_value());

    EXPECT_TRUE(RentalPaymentLedger::needsAllocationLedger({agreement(1000, 1)}, {fee, half}));
    EXPECT_FALSE(RentalPaymentLedger::needsAllocationLedger({agreement(1000, 1)}, {fee}));
}

// Freezing writes the terms implied by legacy receipts into the agreement's history, so later
// calculations no longer have to derive them.
TEST(RentTermsChange, freezingKeepsWhatLegacyReceiptsPaid)
{
    // Two receipts of 1000 match the rent and need one version. With 600 in February the history
    // splits in three, since the terms change on February 1 and again on March 1.
    const struct {
        const char *name;
        double secondPaid;
        QStringList versionStarts;
    } cases[] = {
        {"equal receipts", 1000, {q("2024-01-01")}},
        {"a short receipt", 600, {q("2024-01-01"), q("2024-02-01"), q("2024-03-01")}},
    };
    for (const auto &c : cases) {
        const RentalPaymentLedger ledger = ledgerOf({legacyReceipt("p1", day(2024, 1, 3), 1000, 1),
            legacyReceipt("p2", day(2024, 2, 3), c.secondPaid, 1)});
        const auto frozen = ledger.freezeHistoricalTerms();
        ASSERT_TRUE(frozen.has_value()) << c.name;
        const auto history = RentalTermsHistory::decode(*frozen->termsHistoryJson);
        ASSERT_TRUE(history.has_value()) << c.name;
        QStringList starts;
        for (const RentalTermsVersion &version : history->versions)
            starts.append(rentalDayKey(version.effectiveFrom));
        EXPECT_EQ(starts, c.versionStarts) << c.name;
        ASSERT_EQ(history->legacyReceipts.size(), 2) << c.name;
        // The second receipt names no period itself; the snapshot records the one the ledger gave
        // it, February 1 to March 1, with the amount really paid.
        EXPECT_EQ(history->legacyReceipts[1].allocation.key(), q("2024-02-01")) << c.name;
        EXPECT_EQ(rentalDayKey(history->legacyReceipts[1].allocation.periodEnd), q("2024-03-01")) << c.name;
        EXPECT_EQ(history->legacyReceipts[1].allocation.amount, c.secondPaid) << c.name;

        // The frozen agreement gives the same periods, and freezing again changes nothing.
        const RentalPaymentLedger again = ledgerOf({legacyReceipt("p1", day(2024, 1, 3), 1000, 1),
                                                       legacyReceipt("p2", day(2024, 2, 3), c.secondPaid, 1)},
            *frozen);
        // The sizes must agree before the loop, which indexes both lists by the same position.
        ASSERT_EQ(again.periods().size(), ledger.periods().size()) << c.name;
        for (qsizetype i = 0; i < ledger.periods().size(); ++i)
            EXPECT_EQ(again.periods()[i].amountDue, ledger.periods()[i].amountDue) << c.name << " #" << i;
        EXPECT_EQ(again.freezeHistoricalTerms()->termsHistoryJson, frozen->termsHistoryJson) << c.name;
    }
}

TEST(RentTermsChange, newTermsStartAtAnUntouchedPeriod)
{
    const RentalPaymentLedger ledger = ledgerOf({legacyReceipt("p1", day(2024, 1, 3), 1000, 1)});
    // February began before today, the 15th.
    EXPECT_EQ(ledger.nextTermsEffectiveDate(context.now), day(2024, 3, 1));

    // Same ids as the agreement in the ledger, only the rent differs. January 1 is refused because
    // a receipt has paid it, and February 15 because no period starts on that day.
    Agreement raised = agreement(1200, 1);
    const auto failed1 = ledger.changeTerms(raised, day(2024, 1, 1));
    ASSERT_FALSE(failed1.has_value());
    EXPECT_EQ(failed1.error(), formatError("Choose an untouched rental period for new terms."));
    const auto failed2 = ledger.changeTerms(raised, day(2024, 2, 15));
    ASSERT_FALSE(failed2.has_value());
    EXPECT_EQ(failed2.error(), formatError("Choose an untouched rental period for new terms."));
    // March 1 is an acceptable date, so the refusal can only come from the cycle of 0.
    Agreement badCycle = agreement(1200, 0);
    const auto failed3 = ledger.changeTerms(badCycle, day(2024, 3, 1));
    ASSERT_FALSE(failed3.has_value());
    EXPECT_EQ(failed3.error(), formatError("Invalid payment frequency."));

    const auto changed = ledger.changeTerms(raised, day(2024, 3, 1));
    ASSERT_TRUE(changed.has_value());
    const RentalPaymentLedger after = ledgerOf({legacyReceipt("p1", day(2024, 1, 3), 1000, 1)}, *changed);
    // Position 2 is March. January and February keep 1000, and March carries both the new 1200 and
    // the terms it replaced.
    ASSERT_EQ(after.periods().size(), 4);
    EXPECT_EQ(after.periods()[1].amountDue, 1000.0);
    EXPECT_EQ(after.periods()[2].amountDue, 1200.0);
    EXPECT_TRUE(after.periods()[2].termsChanged());
    EXPECT_EQ(after.periods()[2].previousTerms->amount, 1000.0);

    // A second change at the same day replaces the first; its previous terms are the first change's.
    const auto again = after.changeTerms(agreement(1300, 1), day(2024, 3, 1));
    ASSERT_TRUE(again.has_value());
    const auto history = RentalTermsHistory::decode(*again->termsHistoryJson);
    ASSERT_EQ(history->versions.size(), 2);
    EXPECT_EQ(history->versions[1].terms.amount, 1300.0);
    EXPECT_EQ(history->versions[1].previousTerms->amount, 1200.0);

    // Every period from today on has a receipt: no date is open to a change.
    const RentalPaymentLedger paidUp = ledgerOf({legacyReceipt("p1", day(2024, 1, 3), 4000, 4)});
    EXPECT_FALSE(paidUp.nextTermsEffectiveDate(context.now).has_value());
}

} // namespace rentreceiptchecks
