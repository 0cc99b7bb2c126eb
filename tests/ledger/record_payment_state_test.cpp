/*
 * Drives RecordRentalPaymentState without any widget and checks which period it offers, how it
 * spreads an amount, what it refuses and what record it produces. monthly() builds a year's lease,
 * item() and receipt() add payments, openOn() has the ledger calculated for a given day and opens
 * the state on it, and allocationOf() reads back the JSON in the confirmed record. The day is
 * always passed in, so results don't depend on the clock. Models hold amounts in whole units and
 * the state counts in minor units: 1,000 is 100000.
 */
#include "features/lease/domain/rental_terms_policy.h"
#include "features/ledger/presentation/widgets/payments/record_payment_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace lease {
namespace {

core::DateTime day(int y, int m, int d)
{
    return core::DateTime::local(y, m, d);
}

// The input of the ledger calculation. Tests copy it and change `payments`; ledger() calculates
// anew at each call, so such changes count as long as they are made before openOn().
struct Schedule {
    QList<Agreement> agreements;
    Contract contract;
    QList<Payment> payments;

    RentalPaymentLedger ledger(core::DateTime now) const
    {
        auto ledger = RentalPaymentLedger::calculate(agreements, contract, payments, {false, now});
        EXPECT_TRUE(ledger.has_value()) << (ledger ? "" : ledger.error().message.toStdString());
        return *ledger;
    }
};

// A monthly lease of 1,000 from 1 April 2024 for a year.
Schedule monthly(std::optional<QString> terms = std::nullopt)
{
    Schedule s;
    s.contract.contractId = QStringLiteral("c1");
    s.contract.propertyId = QStringLiteral("p1");
    s.contract.tenantId = QStringLiteral("t1");
    s.contract.contractStartDate = day(2024, 4, 1);
    s.contract.contractEndDate = day(2025, 4, 1);
    s.contract.rentalTermsJson = terms;
    Agreement agreement;
    agreement.agreementId = QStringLiteral("a1");
    agreement.contractId = QStringLiteral("c1");
    agreement.rentPrice = 1000;
    // One month to a cycle gives twelve periods of 1,000, due from 1 April 2024 to 1 March 2025
    // and 12,000 in all. The limits tested below follow from this total.
    agreement.paymentCycle = 1;
    s.agreements = {agreement};
    return s;
}

// Covers one month of 2024 at the full price, while `amount` is what was paid towards it, for
// example 400 of 1,000. The end is the first day of month + 1, so `month` has to lie between 1 and
// 11.
RentalAllocation item(int month, double amount)
{
    return {QStringLiteral("a1"), day(2024, month, 1), day(2024, month + 1, 1), 1000, 1,
        RentalTerms {1000, 1}, amount};
}

Payment receipt(const QString &id, core::DateTime on, const QList<RentalAllocation> &items)
{
    Payment p;
    p.paymentId = id;
    p.agreementId = QStringLiteral("a1");
    p.propertyId = QStringLiteral("p1");
    p.actualPayedDate = on;
    double total = 0;
    for (const auto &i : items)
        total += i.amount;
    // Summed from the items, so the amount paid and its allocation can't disagree: items of 1,000
    // and 1,000 give 2,000.
    p.paidAmount = total;
    p.paidForCycle = 0;
    p.allocationJson = RentalAllocation::encode(QStringLiteral("c1"), items);
    return p;
}

// A late fee of 50 after 3 days of grace.
QString lateFeeTerms()
{
    RentalPolicy policy;
    policy.gracePeriod = {.mode = RentalTermMode::custom, .value = 3, .currency = QStringLiteral("ETB")};
    // A fixed basis makes the fee a flat 50 whatever the rent is, which the state reports as 5000
    // minor units.
    policy.lateFee = {.mode = RentalTermMode::custom,
        .value = 50,
        .basis = RentalAmountBasis::fixed,
        .currency = QStringLiteral("ETB")};
    const auto json = RentalTermsPolicy::encode(policy);
    EXPECT_TRUE(json.has_value()) << (json ? "" : json.error().message.toStdString());
    // A failed encoding has been reported by the EXPECT above. The empty string only lets the
    // helper return.
    return json.value_or(QString());
}

// Overwrites the ledger and the day in `inputs`, both from the same `today`, so they can't
// contradict each other. The `.ledger = {}` that callers write is therefore a mere placeholder,
// and only their other fields have an effect.
RecordRentalPaymentState openOn(const Schedule &s, core::DateTime today,
    RecordRentalPaymentState::Inputs inputs = {.ledger = RentalPaymentLedger {}})
{
    inputs.ledger = s.ledger(today);
    inputs.today = today;
    auto state = RecordRentalPaymentState::open(std::move(inputs));
    EXPECT_TRUE(state.has_value());
    return *state;
}

// ordered_json keeps the keys as they were written, while the plain json type would sort them. The
// checks that "version" comes first and on the full key order depend on this.
nlohmann::ordered_json allocationOf(const PaymentModel &record)
{
    return nlohmann::ordered_json::parse(record.allocationJson->toStdString());
}

TEST(RecordRentalPaymentState, TheDefaultPeriodIsTheOldestOverdueThenTodaysThenTheFirst)
{
    const Schedule s = monthly();
    // On 1 June the periods of April and May are past due and June's falls due that very day; the
    // oldest of them is offered.
    EXPECT_EQ(openOn(s, day(2024, 6, 1)).selected().key(), "2024-04-01") << "April and May overdue";
    EXPECT_EQ(openOn(s, day(2024, 4, 1)).selected().key(), "2024-04-01") << "due today";
    Schedule paid = s;
    // With April and May paid, 20 May has nothing overdue and its own period is settled, so the
    // choice falls to the first period still open, June.
    paid.payments = {receipt(QStringLiteral("r1"), day(2024, 4, 1), {item(4, 1000), item(5, 1000)})};
    EXPECT_EQ(openOn(paid, day(2024, 5, 20)).selected().key(), "2024-06-01") << "only future periods left";
}

TEST(RecordRentalPaymentState, OldestBalancesAreCoveredFirstUnlessAPeriodIsChosen)
{
    const Schedule s = monthly();
    const core::DateTime today = day(2024, 5, 1);
    // A preferred date decides which period is shown as selected but leaves the strategy at oldest
    // first. May is selected here, yet the 1,000 goes to April, which is still open.
    auto state = openOn(s, today, {.ledger = {}, .preferredDueDate = day(2024, 5, 1)});
    EXPECT_EQ(state.selected().key(), "2024-05-01");
    EXPECT_EQ(state.strategy(), RentalAllocationStrategy::oldestFirst);
    EXPECT_TRUE(state.hasEarlierBalance());
    const auto record = state.confirm();
    ASSERT_TRUE(record.has_value());
    // No id marks a new payment. An adjustment keeps the id of its receipt, as the last test
    // shows.
    EXPECT_FALSE(record->paymentId.has_value());
    EXPECT_EQ(record->paidForCycle, 0);
    EXPECT_DOUBLE_EQ(*record->paidAmount, 1000);
    const auto json = allocationOf(*record);
    EXPECT_EQ(json["items"].size(), 1u);
    EXPECT_EQ(json["items"][0]["due_date"], "2024-04-01") << "the money goes to April";
    EXPECT_FALSE(json.contains("late_fees"));
    EXPECT_EQ(json.begin().key(), "version");

    auto chosen = openOn(s, today, {.ledger = {}, .preferredDueDate = day(2024, 5, 1)});
    // May is already selected at this point. Choosing it explicitly is what changes the strategy,
    // so that the money goes to May although April is open.
    chosen.selectPeriod(QStringLiteral("2024-05-01"));
    EXPECT_EQ(chosen.strategy(), RentalAllocationStrategy::selected);
    EXPECT_EQ(allocationOf(*chosen.confirm())["items"][0]["due_date"], "2024-05-01");
}

TEST(RecordRentalPaymentState, TypedAmountsAreReadInMinorUnitsAndBadOnesAreExplained)
{
    const Schedule s = monthly();
    const core::DateTime today = day(2024, 6, 1);
    const struct {
        const char *typed;
        RentalAllocationStrategy strategy;
        std::optional<qint64> recorded; // none: refused with the allocation message
    } cases[] = {
        {"1,234.5", RentalAllocationStrategy::oldestFirst, 123450},
        {"0.01", RentalAllocationStrategy::oldestFirst, 1},
        {"abc", RentalAllocationStrategy::oldestFirst, std::nullopt},
        {"", RentalAllocationStrategy::oldestFirst, std::nullopt},
        {"0", RentalAllocationStrategy::oldestFirst, std::nullopt},
        {"12,000.01", RentalAllocationStrategy::oldestFirst, std::nullopt}, // above the whole schedule
        {"1,000.01", RentalAllocationStrategy::selected, std::nullopt}, // above the chosen period
        {"1,000", RentalAllocationStrategy::selected, 100000},
    };
    for (const auto &c : cases) {
        // Each row gets a fresh state, because confirm() leaves either a message or the submitting
        // flag behind.
        auto state = openOn(s, today);
        if (c.strategy == RentalAllocationStrategy::selected)
            state.selectPeriod(QStringLiteral("2024-05-01"));
        // The amount is typed after switching to partial; before that the state holds the full
        // remainder by itself.
        state.togglePartial();
        state.setAmountInput(QString::fromLatin1(c.typed));
        const auto record = state.confirm();
        if (c.recorded) {
            ASSERT_TRUE(record.has_value()) << c.typed;
            // Compared as whole minor units, which avoids comparing fractions: "1,234.5" must come
            // to 123450 and "0.01" to 1.
            EXPECT_EQ(*rentMinorUnits(*record->paidAmount), *c.recorded) << c.typed;
            EXPECT_TRUE(state.submitting());
        } else {
            EXPECT_FALSE(record.has_value()) << c.typed;
            EXPECT_EQ(state.errorText(), RecordRentalPaymentState::allocationValidationKey) << c.typed;
            state.setAmountInput(QStringLiteral("5"));
            EXPECT_FALSE(state.errorText().has_value()) << "editing clears the message";
        }
    }
    // An amount larger than one period runs on into the next: of 1,500, April takes its full 1,000
    // and May the remaining 500.
    auto spread = openOn(s, today);
    spread.togglePartial();
    spread.setAmountInput(QStringLiteral("1,500"));
    const auto json = allocationOf(*spread.confirm());
    ASSERT_EQ(json["items"].size(), 2u);
    EXPECT_DOUBLE_EQ(json["items"][0]["amount"].get<double>(), 1000);
    EXPECT_DOUBLE_EQ(json["items"][1]["amount"].get<double>(), 500);
}

// The balance line shows what the period (or every overdue one) lacks before this payment,
// whatever is typed; the partial card's title follows the amount received.
TEST(RecordRentalPaymentState, TheRemainingPaymentIsTheBalanceBeforeThisPayment)
{
    const struct {
        const char *name;
        bool aprilPartlyPaid; // 400 of April's 1,000 paid
        int todayMonth;
        bool settleAllOverdue;
        const char *typed; // none: the full remainder, not typed
        qint64 balance;
        const char *title;
    } cases[] = {
        {"no paid part, full", false, 4, false, nullptr, 100000, "fullPayment"},
        {"no paid part, less typed", false, 4, false, "400", 100000, "partialPayment"},
        {"no paid part, all typed", false, 4, false, "1,000", 100000, "fullPayment"},
        {"paid part, the rest", true, 4, false, nullptr, 60000, "remainingBalance"},
        {"paid part, less typed", true, 4, false, "100", 60000, "partialPayment"},
        {"paid part, more typed", true, 4, false, "1,500", 60000, "fullPayment"},
        {"paid part, unreadable", true, 4, false, "abc", 60000, "partialPayment"},
        {"every overdue period", true, 6, true, nullptr, 260000, "fullPayment"},
    };
    for (const auto &c : cases) {
        Schedule s = monthly();
        if (c.aprilPartlyPaid)
            s.payments = {receipt(QStringLiteral("r1"), day(2024, 4, 1), {item(4, 400)})};
        // On 2 April only April counts, with 1,000 open, or 600 after the 400 paid. The last row
        // is on 15 June: 600 for April and 1,000 each for May and June make 2,600, that is 260000.
        auto state = openOn(s, day(2024, c.todayMonth, c.todayMonth == 4 ? 2 : 15));
        if (c.settleAllOverdue)
            state.settleAllOverdue();
        if (c.typed) {
            state.togglePartial();
            state.setAmountInput(QString::fromLatin1(c.typed));
        }
        EXPECT_EQ(state.balanceRemainingMinor(), c.balance) << c.name;
        EXPECT_EQ(state.partialChoiceTitleKey(), QString::fromLatin1(c.title)) << c.name;
    }
}

TEST(RecordRentalPaymentState, SettlingEveryOverduePeriodIsOfferedFromTwoAndNeverWhenLocked)
{
    const Schedule s = monthly();
    // A period due today is not yet overdue. On 1 May that leaves April alone, one short of the
    // two needed.
    EXPECT_FALSE(openOn(s, day(2024, 5, 1)).canSettleAllOverdue()) << "one overdue period";
    auto state = openOn(s, day(2024, 6, 15));
    ASSERT_TRUE(state.canSettleAllOverdue());
    // The amount now comes from the three open balances, 3 times 1,000, and not from the text
    // field, which is why the field is empty while receivedMinor() is 300000.
    state.settleAllOverdue();
    EXPECT_TRUE(state.amountInput().isEmpty());
    EXPECT_EQ(state.receivedMinor(), 300000) << "April, May and June";
    EXPECT_EQ(state.allocation().size(), 3);
    // Going to partial ends the settling of all periods: the strategy returns to oldest first and
    // the field is filled with the 1,000.00 of a single period.
    state.togglePartial();
    EXPECT_EQ(state.strategy(), RentalAllocationStrategy::oldestFirst);
    EXPECT_EQ(state.amountInput(), "1,000.00");
    // Locking narrows the state to the period of the preferred date, so there is one outstanding
    // entry and no others to settle along with it.
    auto locked = openOn(
        s, day(2024, 6, 15), {.ledger = {}, .lockPeriod = true, .preferredDueDate = day(2024, 5, 1)});
    EXPECT_FALSE(locked.canSettleAllOverdue());
    EXPECT_EQ(locked.outstanding().size(), 1);
    EXPECT_FALSE(locked.pickerOpen());
    // Periods fall due on the first of the month, so 9 May matches none. The list stays empty
    // rather than falling back to another period, and confirm() has nothing to record.
    auto gone = openOn(
        s, day(2024, 6, 15), {.ledger = {}, .lockPeriod = true, .preferredDueDate = day(2024, 5, 9)});
    EXPECT_TRUE(gone.outstanding().isEmpty())
        << "a locked date without its period shows only the completion text";
    EXPECT_FALSE(gone.confirm().has_value());
}

TEST(RecordRentalPaymentState, CompletingAPartlyPaidPeriodReadsAsTheRemainingPayment)
{
    Schedule s = monthly();
    s.payments = {receipt(QStringLiteral("r1"), day(2024, 4, 1), {item(4, 400)})};
    auto state = openOn(s, day(2024, 4, 2));
    EXPECT_EQ(state.selected().key(), "2024-04-01");
    EXPECT_EQ(state.amountInput(), "600.00");
    EXPECT_TRUE(state.completesPartialPeriod());
    // 100 is less than the 600 still open, so this payment would no longer complete the period.
    state.togglePartial();
    state.setAmountInput(QStringLiteral("100"));
    EXPECT_FALSE(state.completesPartialPeriod());
}

TEST(RecordRentalPaymentState, LateFeesNeedADecisionAndTheDepositOnlyWhenItCovers)
{
    const Schedule s = monthly(lateFeeTerms());
    // 10 April is nine days after the due date and past the three days of grace, so one fee
    // arises. It has no funding chosen yet, and confirm() refuses until it does.
    auto state = openOn(s, day(2024, 4, 10));
    ASSERT_EQ(state.fees().size(), 1);
    EXPECT_EQ(state.fees()[0].amountMinor, 5000);
    EXPECT_FALSE(state.feeOptions(5000).contains(RentalFunding::deposit)) << "no deposit held";
    EXPECT_FALSE(state.confirm().has_value());
    EXPECT_EQ(state.errorText(), RecordRentalPaymentState::lateFeeDecisionRequiredKey);

    // Back inside the grace period the fee goes; out again it comes back with its decision.
    state.setFeeFunding(QStringLiteral("2024-04-01"), RentalFunding::deposit);
    state.setFeeAgreed(QStringLiteral("2024-04-01"), true);
    // 3 April is two days after the due date and within the grace period. The decision is held by
    // period key and not dropped with the fee, so it is there again when today's date brings the
    // fee back.
    state.pickDate(day(2024, 4, 3));
    EXPECT_TRUE(state.fees().isEmpty());
    state.chooseToday();
    ASSERT_EQ(state.fees().size(), 1);
    EXPECT_EQ(state.feeFunding(QStringLiteral("2024-04-01")), RentalFunding::deposit);
    // Choosing the deposit and agreeing to it is not enough: the fee is 5000 and the deposit held
    // is 0.
    EXPECT_FALSE(state.confirm().has_value()) << "the deposit held (0) does not cover it";
    EXPECT_EQ(state.errorText(), RecordRentalPaymentState::lateFeeDecisionRequiredKey);

    // Agreed, then switched to the tenant: the agreement stays on the decision.
    state.setFeeFunding(QStringLiteral("2024-04-01"), RentalFunding::tenant);
    const auto record = state.confirm();
    ASSERT_TRUE(record.has_value());
    const auto fees = allocationOf(*record)["late_fees"];
    ASSERT_EQ(fees.size(), 1u);
    EXPECT_EQ(fees[0]["period_key"], "2024-04-01");
    EXPECT_EQ(fees[0]["funding"], "tenant");
    EXPECT_EQ(fees[0]["agreed"], true);
    EXPECT_DOUBLE_EQ(fees[0]["amount"].get<double>(), 50);
    EXPECT_EQ(fees[0]["currency"], "ETB");
    QStringList keys;
    // Kept in a named variable because items() only refers to the JSON. Called on a temporary in
    // the loop header, it could be left pointing at a destroyed object.
    const auto whole = allocationOf(*record);
    for (const auto &[key, value] : whole.items())
        keys << QString::fromStdString(key);
    EXPECT_EQ(keys, (QStringList {"version", "contract_id", "items", "late_fees"}));
}

TEST(RecordRentalPaymentState, AnAdjustmentKeepsItsDecisionsAndItsDate)
{
    Schedule s = monthly(lateFeeTerms());
    Payment stored = receipt(QStringLiteral("r1"), day(2024, 4, 20), {item(4, 600)});
    // Writes the waiver into the stored allocation, as if it had been decided when the payment was
    // first recorded.
    stored.allocationJson = *withFeeDecisions(*stored.allocationJson,
        {{QStringLiteral("2024-04-01"), QStringLiteral("ETB"), 50, RentalFunding::waived, false}});
    // The ledger contains the very receipt being edited. The state has to leave it out when
    // working out the balance: with it April lacks 400, without it 1,000, and only then can the
    // amount be raised from 600 to 700.
    s.payments = {stored};
    auto state = openOn(s, day(2024, 6, 1), {.ledger = {}, .editingReceipt = stored});
    EXPECT_TRUE(state.locked());
    // The terms carry a late fee and 20 April is past the grace period, but the stored waiver
    // already settles it, so the user is not asked again.
    EXPECT_TRUE(state.fees().isEmpty());
    EXPECT_EQ(state.dateChoice(), RentalPaymentDateChoice::custom);
    // The receipt's own day is kept, not the 1 June on which it is opened, which is also why the
    // date choice reads as custom.
    EXPECT_EQ(state.recordedOn(), day(2024, 4, 20));
    EXPECT_TRUE(state.partial()) << "600 of the 1,000 the period lacks without it";
    EXPECT_EQ(state.amountInput(), "600.00");
    state.setAmountInput(QStringLiteral("700"));
    const auto record = state.confirm();
    ASSERT_TRUE(record.has_value()) << (state.errorText() ? state.errorText()->toStdString() : "");
    EXPECT_EQ(record->paymentId, "r1");
    EXPECT_DOUBLE_EQ(*record->paidAmount, 700);
    // The earlier decision has to be written back with the new amount, or saving the adjustment
    // would lose the waiver.
    EXPECT_EQ(allocationOf(*record)["late_fees"][0]["funding"], "waived");
}

} // namespace
} // namespace lease
