/*
 * Checks how a rent schedule is built from agreements, a contract and its receipts. Small builders
 * make records that share the ids a1 and c1, the tests pass them with a fixed clock to
 * RentalPaymentLedger::calculate, and the returned periods, amounts, receipt links or error are
 * compared with expected values. Receipts come in two forms: legacy ones that carry a count of
 * months, and ones whose allocation JSON names the periods they pay. The calendar choice is read
 * and set through static calls, so the tests also check that a calculation leaves it as it was
 * found.
 */
#include "features/lease/domain/rent_payment_ledger.h"

#include "core/ethiopian_calendar_service.h"

#include "features/rental_error_printer.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace lease;

namespace {

QString sq(const char *text)
{
    return QString::fromUtf8(text);
}

// Dates are built in local time, with no time of day given, so the expected dates of the Gregorian
// cases go through the same construction as the inputs.
core::DateTime scheduleDay(int year, int month, int dayOfMonth)
{
    return core::DateTime::local(year, month, dayOfMonth);
}

// Takes a date in Ethiopian terms and converts it to the Gregorian day before taking local
// midnight. Expected periods can then be written in the calendar whose month steps are being
// tested, such as 2016-12-10 followed by 2017-01-10.
core::DateTime ethiopianScheduleDay(int year, int month, int dayOfMonth)
{
    return core::DateTime::localMidnight(core::EthiopianDate {year, month, dayOfMonth}.toGregorian());
}

// A fixed "now" well inside the examples' years.
const RentalScheduleContext gregorian {false, core::DateTime::local(2024, 6, 15, 10)};
// Same clock as the Gregorian context. The flag alone decides which calendar the month steps
// follow, so a difference in results comes from the calendar.
const RentalScheduleContext ethiopian {true, core::DateTime::local(2024, 6, 15, 10)};

// The ids must match those in contract() and legacyReceipt(), because the ledger filters by them;
// tests of foreign records overwrite one id afterwards. Without a history the rent and cycle given
// here are the terms for the whole contract.
Agreement scheduleAgreement(double rent, qint64 cycle, std::optional<QString> history = std::nullopt)
{
    Agreement value;
    value.agreementId = sq("a1");
    value.contractId = sq("c1");
    value.rentPrice = rent;
    value.paymentCycle = cycle;
    value.termsHistoryJson = std::move(history);
    return value;
}

// An empty end makes the contract open-ended, and the schedule then runs to a horizon counted from
// the context's clock.
Contract contract(core::DateTime start, std::optional<core::DateTime> end)
{
    Contract value;
    value.contractId = sq("c1");
    value.contractStartDate = start;
    value.contractEndDate = end;
    return value;
}

// Makes a receipt without allocation JSON, so nothing in it says which period it pays. The ledger
// has to place it by the order of receipts and by the cycle, a number of months that may be
// missing.
Payment legacyReceipt(const char *id, core::DateTime paidOn, double amount, std::optional<qint64> cycle)
{
    Payment value;
    value.paymentId = sq(id);
    value.agreementId = sq("a1");
    value.actualPayedDate = paidOn;
    value.paidAmount = amount;
    value.paidForCycle = cycle;
    return value;
}

// One line of a receipt's allocation. amountDue is the price of the whole period and amount is the
// part this receipt pays, so 1000 and 600 leave 400 open.
struct ScheduleItem {
    const char *due;
    const char *end;
    double amountDue;
    double amount;
};

// Builds a receipt that names its periods. Each item is written as one month under terms of the
// given rent per month, whatever its dates are. The dates must be parseable, since the parse
// results are dereferenced unchecked.
Payment allocatedReceipt(
    const char *id, core::DateTime paidOn, std::initializer_list<ScheduleItem> items, double rent = 1000)
{
    QList<RentalAllocation> allocations;
    double total = 0;
    for (const ScheduleItem &item : items) {
        allocations.append({sq("a1"), *parseRentalDate(sq(item.due)), *parseRentalDate(sq(item.end)),
            item.amountDue, 1, RentalTerms {rent, 1}, item.amount});
        // The receipt's paid amount is the sum of its items, because the ledger refuses a receipt
        // whose total differs from its allocations. The failure test breaks this on purpose by
        // changing paidAmount afterwards.
        total += item.amount;
    }
    Payment value = legacyReceipt(id, paidOn, total, 0);
    value.allocationJson = RentalAllocation::encode(sq("c1"), allocations);
    return value;
}

struct ExpectedPeriod {
    core::DateTime due;
    core::DateTime end;
    double amountDue;
    // Counts started months, so a stub of part of a month still counts as 1.
    int months;
};

// Compares periods in order and derives the expected monthOffset by adding up the months of the
// periods before. Periods of 1, 2 and 1 months must therefore have the offsets 0, 1 and 3.
void expectPeriods(const RentalPaymentLedger &ledger, const QList<ExpectedPeriod> &expected, const char *name)
{
    // A failed ASSERT leaves this helper and not the calling test. It has to stand before the
    // loop, which indexes both lists by the expected size.
    ASSERT_EQ(ledger.periods().size(), expected.size()) << name;
    int offset = 0;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const RentalPeriod &period = ledger.periods()[i];
        EXPECT_EQ(period.key(), rentalDayKey(expected[i].due)) << name << " #" << i;
        EXPECT_EQ(rentalDayKey(period.periodEnd), rentalDayKey(expected[i].end)) << name << " #" << i;
        // The comparison of doubles is exact, so the ledger must deliver amounts already rounded
        // to cents, 1551.72 and not 1551.724.
        EXPECT_EQ(period.amountDue, expected[i].amountDue) << name << " #" << i;
        EXPECT_EQ(period.months, expected[i].months) << name << " #" << i;
        EXPECT_EQ(period.monthOffset, offset) << name << " #" << i;
        offset += period.months;
    }
}

RentalError scheduleFormatError(const char *message)
{
    return RentalError::format(sq(message));
}

} // namespace

// Full periods cost the agreed rent, while a period cut by the contract end is charged by whole
// months plus a share of days in the month that was cut.
TEST(RentSchedule, periodsFollowTheTermsAndTheCalendar)
{
    // From 15 February to 1 March 2024 is 15 of 29 days, and 3000 × 15 / 29 gives 1551.72. The cut
    // three-month cycle costs 1000 a month: one full month plus 10 of 29 days gives 1344.83 and
    // counts as 2 months. In the Ethiopian case 16 of 30 days of 3000 give 1600. After 31 January
    // 2023 the next due day is 3 March, and later periods step from there, to 3 April, not back to
    // the 31st.
    const struct {
        const char *name;
        RentalScheduleContext context;
        core::DateTime start;
        std::optional<core::DateTime> end;
        double rent;
        qint64 cycle;
        QList<ExpectedPeriod> periods;
    } cases[] = {
        {"half month at the end", gregorian, scheduleDay(2024, 1, 15), scheduleDay(2024, 3, 1), 3000, 1,
            {{scheduleDay(2024, 1, 15), scheduleDay(2024, 2, 15), 3000, 1},
                {scheduleDay(2024, 2, 15), scheduleDay(2024, 3, 1), 1551.72, 1}}},
        {"three-month cycle cut after a month and ten days", gregorian, scheduleDay(2024, 1, 15),
            scheduleDay(2024, 2, 25), 3000, 3,
            {{scheduleDay(2024, 1, 15), scheduleDay(2024, 2, 25), 1344.83, 2}}},
        {"31 January overflows into March", gregorian, scheduleDay(2023, 1, 31), scheduleDay(2023, 5, 3),
            1000, 1,
            {{scheduleDay(2023, 1, 31), scheduleDay(2023, 3, 3), 1000, 1},
                {scheduleDay(2023, 3, 3), scheduleDay(2023, 4, 3), 1000, 1},
                {scheduleDay(2023, 4, 3), scheduleDay(2023, 5, 3), 1000, 1}}},
        {"31 January in a leap year", gregorian, scheduleDay(2024, 1, 31), scheduleDay(2024, 3, 2), 1000, 1,
            {{scheduleDay(2024, 1, 31), scheduleDay(2024, 3, 2), 1000, 1}}},
        {"Ethiopian twelfth month passes over Pagume", ethiopian, ethiopianScheduleDay(2016, 12, 10),
            ethiopianScheduleDay(2017, 2, 10), 1000, 1,
            {{ethiopianScheduleDay(2016, 12, 10), ethiopianScheduleDay(2017, 1, 10), 1000, 1},
                {ethiopianScheduleDay(2017, 1, 10), ethiopianScheduleDay(2017, 2, 10), 1000, 1}}},
        {"Ethiopian half month at the end", ethiopian, ethiopianScheduleDay(2016, 5, 15),
            ethiopianScheduleDay(2016, 7, 1), 3000, 1,
            {{ethiopianScheduleDay(2016, 5, 15), ethiopianScheduleDay(2016, 6, 15), 3000, 1},
                {ethiopianScheduleDay(2016, 6, 15), ethiopianScheduleDay(2016, 7, 1), 1600, 1}}},
        {"Ethiopian three-month cycle", ethiopian, ethiopianScheduleDay(2016, 1, 1),
            ethiopianScheduleDay(2016, 5, 1), 900, 3,
            {{ethiopianScheduleDay(2016, 1, 1), ethiopianScheduleDay(2016, 4, 1), 900, 3},
                {ethiopianScheduleDay(2016, 4, 1), ethiopianScheduleDay(2016, 5, 1), 300, 1}}},
    };
    for (const auto &c : cases) {
        const auto ledger = RentalPaymentLedger::calculate(
            {scheduleAgreement(c.rent, c.cycle)}, contract(c.start, c.end), {}, c.context);
        // Checked before the result is, so a calendar left switched by an Ethiopian case is
        // reported even when the calculation itself failed.
        EXPECT_FALSE(core::EthiopianCalendarService::isEthiopianCalendar())
            << "calendar restored after " << c.name;
        ASSERT_TRUE(ledger.has_value()) << c.name << ": " << ledger.error().message.toStdString();
        expectPeriods(*ledger, c.periods, c.name);
    }
}

// Without a contract end the schedule stops 366 days after today, and a contract starting on or
// after that day gets twelve months of its own instead.
TEST(RentSchedule, openEndedContractsRunToTheHorizon)
{
    // Now is 2024-06-15, so the horizon is 2025-06-16: the last period is a 27-scheduleDay stub of May.
    const auto running = RentalPaymentLedger::calculate(
        {scheduleAgreement(1000, 1)}, contract(scheduleDay(2022, 6, 20), {}), {}, gregorian);
    ASSERT_TRUE(running.has_value());
    // 20 June 2022 to 20 May 2025 makes 35 full months, and the stub is the 36th period. It covers
    // 27 of the 31 days from 20 May to 20 June, so 1000 × 27 / 31 gives 870.97.
    EXPECT_EQ(running->periods().size(), 36);
    EXPECT_EQ(running->periods().last().key(), sq("2025-05-20"));
    EXPECT_EQ(running->periods().last().periodEnd, scheduleDay(2025, 6, 16));
    EXPECT_EQ(running->periods().last().amountDue, 870.97);

    // The second start is exactly the horizon day. It tests the boundary, where running to the
    // horizon would give an empty schedule.
    for (const core::DateTime start : {scheduleDay(2026, 1, 15), scheduleDay(2025, 6, 16)}) {
        const auto ahead = RentalPaymentLedger::calculate(
            {scheduleAgreement(1000, 1)}, contract(start, {}), {}, gregorian);
        ASSERT_TRUE(ahead.has_value());
        EXPECT_EQ(ahead->periods().size(), 12) << rentalDayKey(start).toStdString();
        EXPECT_EQ(ahead->periods().last().periodEnd,
            core::DateTime::local(start.year() + 1, start.month(), start.day()));
        EXPECT_EQ(ahead->periods().last().amountDue, 1000.0);
    }
}

// A new version of the terms ends the running cycle on its effective date, even in the middle of a
// paid cycle length, and starts a new cycle there.
TEST(RentSchedule, termsVersionsCutTheRunningCycle)
{
    const QString history = sq(R"({"version":1,"items":[)"
                               R"({"effective_from":"2024-01-01","amount":1000,"months":3},)"
                               R"({"effective_from":"2024-02-01","amount":1500,"months":1,)"
                               R"("previous_terms":{"amount":1000,"months":3}}],"legacy_receipts":[]})");
    // The agreement's own rent and cycle equal the latest history entry. The first cycle of three
    // months for 1000 is cut on 1 February after one month, so 1000 / 3 gives 333.33, and 1500 a
    // month follows.
    const auto ledger = RentalPaymentLedger::calculate({scheduleAgreement(1500, 1, history)},
        contract(scheduleDay(2024, 1, 1), scheduleDay(2024, 4, 1)), {}, gregorian);
    ASSERT_TRUE(ledger.has_value()) << ledger.error().message.toStdString();
    expectPeriods(*ledger,
        {{scheduleDay(2024, 1, 1), scheduleDay(2024, 2, 1), 333.33, 1},
            {scheduleDay(2024, 2, 1), scheduleDay(2024, 3, 1), 1500, 1},
            {scheduleDay(2024, 3, 1), scheduleDay(2024, 4, 1), 1500, 1}},
        "mid-cycle change");
    // A period carries previousTerms when it is the first one under changed terms. The opening
    // period has nothing before it, and the third runs on under the same terms as the second.
    EXPECT_FALSE(ledger->periods()[0].termsChanged());
    EXPECT_TRUE(ledger->periods()[1].termsChanged());
    EXPECT_EQ(ledger->periods()[1].previousTerms->months, 3);
    EXPECT_FALSE(ledger->periods()[2].previousTerms.has_value());
    EXPECT_EQ(ledger->terms().size(), 2);
}

// Each legacy receipt becomes one settled period of its own length, starting where the one before
// ended. The regular schedule fills what is left up to the contract end.
TEST(RentSchedule, legacyReceiptsLayWholeCyclesEndToEnd)
{
    // The days of payment lie in March, while the periods they fill start in January: the
    // placement follows the order of the receipts, not their dates. The receipt of 900 has no
    // cycle and pays for one month.
    const QList<Payment> receipts {
        legacyReceipt("p1", scheduleDay(2024, 3, 5), 1000, 1),
        legacyReceipt("p2", scheduleDay(2024, 3, 6), 2000, 2),
        legacyReceipt("p3", scheduleDay(2024, 3, 7), 900, std::nullopt),
    };
    const auto ledger = RentalPaymentLedger::calculate({scheduleAgreement(1000, 1)},
        contract(scheduleDay(2024, 1, 1), scheduleDay(2024, 7, 1)), receipts, gregorian);
    ASSERT_TRUE(ledger.has_value()) << ledger.error().message.toStdString();
    expectPeriods(*ledger,
        {{scheduleDay(2024, 1, 1), scheduleDay(2024, 2, 1), 1000, 1},
            {scheduleDay(2024, 2, 1), scheduleDay(2024, 4, 1), 2000, 2},
            {scheduleDay(2024, 4, 1), scheduleDay(2024, 5, 1), 900, 1},
            {scheduleDay(2024, 5, 1), scheduleDay(2024, 6, 1), 1000, 1},
            {scheduleDay(2024, 6, 1), scheduleDay(2024, 7, 1), 1000, 1}},
        "legacy");
    // Amounts paid are kept in minor units, so 2000.00 appears as 200000.
    EXPECT_EQ(ledger->periods()[1].paidMinor, 200000);
    // The period takes the receipt's 900 as its price instead of the rent of 1000, and nothing
    // stays open.
    EXPECT_EQ(ledger->periods()[2].remainingMinor(), 0);
    // Settled months add up the lengths of the paid periods, 1 + 2 + 1, whereas the outstanding
    // list counts periods.
    EXPECT_EQ(ledger->settledMonths(), 4);
    EXPECT_EQ(ledger->outstanding().size(), 2);
    EXPECT_EQ(ledger->periodsFor(receipts[1]).size(), 1);

    // A cycle count of 0 pays one month, of 500 the most a cycle may be.
    const auto clamped = RentalPaymentLedger::calculate({scheduleAgreement(1000, 1)},
        contract(scheduleDay(2024, 1, 1), scheduleDay(2034, 3, 1)),
        {legacyReceipt("p1", scheduleDay(2024, 1, 1), 1000, 0),
            legacyReceipt("p2", scheduleDay(2024, 1, 2), 5000, 500)},
        gregorian);
    ASSERT_TRUE(clamped.has_value()) << clamped.error().message.toStdString();
    EXPECT_EQ(clamped->periods()[0].months, 1);
    EXPECT_EQ(clamped->periods()[1].months, 120);
    // The second period starts on 1 February 2024 and 120 months lead to 1 February 2034. The
    // contract runs a month longer, so this end comes from the limit and not from a cut.
    EXPECT_EQ(clamped->periods()[1].periodEnd, scheduleDay(2034, 2, 1));
}

// Allocated receipts are linked to periods by index in both directions: one receipt can pay
// several periods, and several receipts can share one.
TEST(RentSchedule, allocationsIndexReceiptsByPeriod)
{
    // The fee stays in the list of payments but pays no rent, so it must not appear in the index
    // by payment nor open a legacy period.
    Payment fee = legacyReceipt("fee", scheduleDay(2024, 2, 20), 50, 0);
    fee.paymentKind = sq("late_fee");
    const QList<Payment> receipts {
        allocatedReceipt("r1", scheduleDay(2024, 1, 20),
            {{"2024-01-01", "2024-02-01", 1000, 600}, {"2024-02-01", "2024-03-01", 1000, 1000}}),
        allocatedReceipt("r2", scheduleDay(2024, 1, 25), {{"2024-01-01", "2024-02-01", 1000, 400}}),
        fee,
        // One cent short: March stays open.
        allocatedReceipt("r3", scheduleDay(2024, 2, 25), {{"2024-03-01", "2024-04-01", 1000, 999.99}}),
    };
    const auto ledger = RentalPaymentLedger::calculate({scheduleAgreement(1000, 1)},
        contract(scheduleDay(2024, 1, 1), scheduleDay(2024, 4, 1)), receipts, gregorian);
    ASSERT_TRUE(ledger.has_value()) << ledger.error().message.toStdString();
    EXPECT_EQ(ledger->payments().size(), 4);
    EXPECT_EQ(ledger->periodsByPayment().value(sq("r1")), (QList<int> {0, 1}));
    EXPECT_EQ(ledger->periodsByPayment().value(sq("r2")), QList<int> {0});
    EXPECT_EQ(ledger->periodsByPayment().value(sq("r3")), QList<int> {2});
    EXPECT_FALSE(ledger->periodsByPayment().contains(sq("fee")));
    ASSERT_EQ(ledger->periods()[0].payments.size(), 2);
    EXPECT_EQ(ledger->periods()[0].payments[0].paymentId, sq("r1"));
    // The parts of r1 and r2 add up, 600 + 400, to the full 1000.00.
    EXPECT_EQ(ledger->periods()[0].paidMinor, 100000);
    ASSERT_EQ(ledger->outstanding().size(), 1);
    // The sums are compared in minor units, so the missing cent is exactly 1 and no tolerance
    // closes the period.
    EXPECT_EQ(ledger->outstanding()[0].remainingMinor(), 1);
    EXPECT_EQ(ledger->settledMonths(), 2);
}

// The status depends on calendar days, not on the time of day: a period due at midnight today is
// still due today at 10:00. Full payment outranks a past due day, and a past due day outranks a
// part payment.
TEST(RentSchedule, statusComparesTheDueDayWithToday)
{
    const core::DateTime now = core::DateTime::local(2024, 6, 15, 10);
    const struct {
        core::DateTime due;
        qint64 paidMinor;
        RentalPeriodStatus status;
    } cases[] = {
        {scheduleDay(2024, 6, 14), 50000, RentalPeriodStatus::overdue},
        {scheduleDay(2024, 6, 15), 0, RentalPeriodStatus::dueToday},
        {scheduleDay(2024, 6, 16), 50000, RentalPeriodStatus::partiallyPaid},
        {scheduleDay(2024, 6, 16), 0, RentalPeriodStatus::upcoming},
        {scheduleDay(2024, 6, 1), 100000, RentalPeriodStatus::paid},
    };
    for (const auto &c : cases) {
        RentalPeriod period;
        period.dueDate = c.due;
        period.amountDue = 1000;
        // The price is in currency units and the paid sum in minor units, so 50000 is half of 1000
        // and 100000 is all of it.
        period.paidMinor = c.paidMinor;
        EXPECT_EQ(period.status(now), c.status) << rentalDayKey(c.due).toStdString();
    }
}

// Each case breaks one rule and expects the exact error. The inputs must satisfy the other checks,
// or a different message would come first.
TEST(RentSchedule, everyFailureHasItsMessage)
{
    // Both values go into the JSON without quotes, so they must be written as numbers there.
    const auto history = [](const char *version, const char *months) {
        return sq(R"({"version":%1,"items":[{"effective_from":"2024-01-01","amount":1000,"months":%2}]})")
            .arg(sq(version), sq(months));
    };
    // It belongs to c2, so contract c1 finds no agreement even though two are passed in.
    Agreement otherContract = scheduleAgreement(1000, 1);
    otherContract.contractId = sq("c2");
    // The allocation still adds up to 600 after the receipt's total has been raised to 700.
    Payment wrongTotal
        = allocatedReceipt("r1", scheduleDay(2024, 1, 2), {{"2024-01-01", "2024-02-01", 1000, 600}});
    wrongTotal.paidAmount = 700;
    // Stored texts with times of scheduleDay: the first period ends at 11:00, past the 05:00 end of the next
    // one.
    const auto timed = [](const char *id, const char *due, const char *end) {
        Payment value = legacyReceipt(id, scheduleDay(2024, 1, 2), 600, 0);
        value.allocationJson
            = sq(R"({"version":1,"contract_id":"c1","items":[{"agreement_id":"a1","due_date":"%1",)"
                 R"("period_end":"%2","amount_due":1000,"months":1,)"
                 R"("terms":{"amount":1000,"months":1},"amount":600}]})")
                  .arg(sq(due), sq(end));
        return value;
    };
    Payment foreign
        = allocatedReceipt("r1", scheduleDay(2024, 1, 2), {{"2024-01-01", "2024-02-01", 1000, 600}});
    // The swap relies on encode writing key and value without a space between them. With no match
    // the text would stay as it is, and the case would lose its error.
    foreign.allocationJson->replace(sq(R"("contract_id":"c1")"), sq(R"("contract_id":"c2")"));
    const Payment timedEnd = timed("r1", "2024-01-01", "2024-02-01T11:00:00");
    const Payment timedStub = timed("r2", "2024-02-01T01:00:00", "2024-02-01T05:00:00");
    const struct {
        const char *message;
        QList<Agreement> agreements;
        std::optional<core::DateTime> end;
        QList<Payment> payments;
    } cases[] = {
        {"No rental agreement is available.", {otherContract, otherContract}, scheduleDay(2024, 4, 1), {}},
        {"A rental amount must be finite and positive.", {scheduleAgreement(-5, 1)}, scheduleDay(2024, 4, 1),
            {}},
        {"Invalid payment frequency.", {scheduleAgreement(1000, 1, history("1", "0"))},
            scheduleDay(2024, 4, 1), {}},
        {"Unsupported rental terms history.", {scheduleAgreement(1000, 1, history("2", "1"))},
            scheduleDay(2024, 4, 1), {}},
        {"Receipt total does not match its allocations.", {scheduleAgreement(1000, 1)},
            scheduleDay(2024, 4, 1), {wrongTotal}},
        {"Conflicting rental-period snapshots.", {scheduleAgreement(1000, 1)}, scheduleDay(2024, 4, 1),
            {allocatedReceipt("r1", scheduleDay(2024, 1, 2), {{"2024-01-01", "2024-02-01", 1000, 600}}),
                allocatedReceipt("r2", scheduleDay(2024, 1, 3), {{"2024-01-01", "2024-02-01", 900, 300}})}},
        {"A rental period has been overpaid.", {scheduleAgreement(1000, 1)}, scheduleDay(2024, 4, 1),
            {allocatedReceipt("r1", scheduleDay(2024, 1, 2), {{"2024-01-01", "2024-02-01", 1000, 600}}),
                allocatedReceipt("r2", scheduleDay(2024, 1, 3), {{"2024-01-01", "2024-02-01", 1000, 600}})}},
        {"A receipt refers to an invalid rental period.", {scheduleAgreement(1000, 1)},
            scheduleDay(2024, 4, 1),
            {allocatedReceipt("r1", scheduleDay(2024, 1, 2), {{"2024-01-20", "2024-02-20", 1000, 600}})}},
        {"Invalid rental period end.", {scheduleAgreement(1000, 1)}, scheduleDay(2024, 4, 1),
            {timedEnd, timedStub}},
        {"Rental schedule is too long.", {scheduleAgreement(1000, 1)}, scheduleDay(3024, 2, 1), {}},
        // Reading errors of the stored formats pass through unchanged.
        {"Rental terms history is empty.", {scheduleAgreement(1000, 1, sq(R"({"version":1,"items":[]})"))},
            scheduleDay(2024, 4, 1), {}},
        {"Allocation belongs to a different contract.", {scheduleAgreement(1000, 1)}, scheduleDay(2024, 4, 1),
            {foreign}},
        {"Empty or duplicate rental allocations.", {scheduleAgreement(1000, 1)}, scheduleDay(2024, 4, 1),
            {allocatedReceipt("r1", scheduleDay(2024, 1, 2), {})}},
        {"Invalid rental allocation.", {scheduleAgreement(1000, 1)}, scheduleDay(2024, 4, 1),
            {timed("r1", "2024-02-01", "2024-01-01")}},
    };
    // Set to the opposite of the Gregorian context, so the check in the loop can tell a restored
    // calendar from one that was reset to the default.
    core::EthiopianCalendarService::setCalendarType(true);
    for (const auto &c : cases) {
        const auto ledger = RentalPaymentLedger::calculate(
            c.agreements, contract(scheduleDay(2024, 1, 1), c.end), c.payments, gregorian);
        ASSERT_FALSE(ledger.has_value()) << c.message;
        EXPECT_EQ(ledger.error(), scheduleFormatError(c.message));
        EXPECT_TRUE(core::EthiopianCalendarService::isEthiopianCalendar())
            << "calendar restored after " << c.message;
    }
    // The setting outlives this test, and other tests expect the Gregorian calendar at their
    // start.
    core::EthiopianCalendarService::setCalendarType(false);

    // Exactly 12,000 periods are allowed.
    const auto longest = RentalPaymentLedger::calculate({scheduleAgreement(1000, 1)},
        contract(scheduleDay(2024, 1, 1), scheduleDay(3024, 1, 1)), {}, gregorian);
    ASSERT_TRUE(longest.has_value());
    EXPECT_EQ(longest->periods().size(), 12000);
}

// The most recently updated agreement of the contract represents the ledger, whatever the order of
// the input. Receipts of its older agreements still count, but those without a payment date or of
// a foreign agreement are dropped.
TEST(RentSchedule, agreementsAreChosenNewestFirstAndPaymentsFiltered)
{
    Agreement older = scheduleAgreement(1000, 1);
    older.updatedAt = scheduleDay(2024, 1, 1);
    Agreement newer = scheduleAgreement(1200, 1);
    newer.agreementId = sq("a2");
    newer.updatedAt = scheduleDay(2024, 2, 1);
    Agreement foreign = scheduleAgreement(5000, 1);
    foreign.agreementId = sq("x");
    foreign.contractId = sq("c9");
    // It matches the contract in everything but its date, so the missing date is the one reason to
    // leave it out.
    Payment undated = legacyReceipt("p0", scheduleDay(2024, 1, 1), 1000, 1);
    undated.actualPayedDate.reset();
    Payment other = legacyReceipt("p9", scheduleDay(2024, 1, 1), 5000, 1);
    other.agreementId = sq("x");
    Payment viaOlder = legacyReceipt("p1", scheduleDay(2024, 1, 5), 1000, 1);
    const auto ledger = RentalPaymentLedger::calculate({older, foreign, newer},
        contract(scheduleDay(2024, 1, 1), scheduleDay(2024, 3, 1)), {undated, other, viaOlder}, gregorian);
    ASSERT_TRUE(ledger.has_value());
    EXPECT_EQ(ledger->agreement().agreementId, sq("a2"));
    ASSERT_EQ(ledger->payments().size(), 1);
    EXPECT_EQ(ledger->payments()[0].paymentId, sq("p1"));
    // The paid period keeps the agreement its receipt was made under, and the open one after it
    // takes the newest agreement with its rent of 1200.
    EXPECT_EQ(ledger->periods()[0].agreementId, sq("a1"));
    EXPECT_EQ(ledger->periods()[1].agreementId, sq("a2"));
    EXPECT_EQ(ledger->periods()[1].amountDue, 1200.0);

    // A lone scheduleAgreement without a contract id stands for the contract.
    Agreement loose = scheduleAgreement(800, 1);
    loose.contractId.reset();
    const auto alone = RentalPaymentLedger::calculate(
        {loose}, contract(scheduleDay(2024, 1, 1), scheduleDay(2024, 2, 1)), {}, gregorian);
    ASSERT_TRUE(alone.has_value());
    EXPECT_EQ(alone->periods()[0].amountDue, 800.0);
}

// Adding a year as hours instead of calendar days would move the horizon one day when the clocks
// change in between.
TEST(RentSchedule, openEndedHorizonCountsCalendarDaysAcrossDaylightSaving)
{
    // Created before any date of this test, since the dates are built in local time. The shared
    // contexts are not used here for the same reason.
    const NewYorkZone zone;
    if (!NewYorkZone::observesDaylightSaving())
        GTEST_SKIP() << "no daylight-saving zone data";
    // 366 × 24 hours after 23:30 on 8 March 2024 (EST) is 00:30 on 10 March 2025 (EDT); the horizon is
    // 366 calendar days later, 9 March 2025, which is a due scheduleDay, so no one-scheduleDay stub follows.
    const RentalScheduleContext context {false, core::DateTime::local(2024, 3, 8, 23, 30)};
    const auto ledger = RentalPaymentLedger::calculate(
        {scheduleAgreement(1000, 1)}, contract(scheduleDay(2024, 1, 9), {}), {}, context);
    ASSERT_TRUE(ledger.has_value());
    EXPECT_EQ(ledger->periods().last().key(), sq("2025-02-09"));
    EXPECT_EQ(rentalDayKey(ledger->periods().last().periodEnd), sq("2025-03-09"));
    EXPECT_EQ(ledger->periods().last().amountDue, 1000.0);
    // From 9 January 2024 to 9 March 2025 are 14 full months. A horizon one day later would add a
    // fifteenth period of a single day.
    EXPECT_EQ(ledger->periods().size(), 14);
}
