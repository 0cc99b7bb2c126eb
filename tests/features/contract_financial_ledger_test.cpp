/*
 * Exercises the rental finance records and the contract ledger built from them, checking stored
 * form, ownership, deposit sums, late fees and landlord costs. Small builders make contracts,
 * finance entries, settlements and property logs that agree on owner, tenant and property, so a
 * test changes just the field it is about. Entries and settlements travel as JSON in log metadata,
 * and the ledger reads them back from there before it filters, sorts and sums. Most ledgers come
 * from one helper with a fixed contract and a fixed current time, so results do not depend on the
 * clock. Late fees are checked on periods produced by the payment ledger, and on one filled in by
 * hand for the daylight-saving case.
 */
#include "features/lease/domain/contract_financial_ledger.h"

#include "core/ethiopian_calendar_service.h"

#include "features/rental_error_printer.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace lease;
using properties::PropertyLog;

namespace {

QString q(const char *text)
{
    return QString::fromUtf8(text);
}

// Builds local time, with midnight as the default, because the rules under test work on local
// calendar days. Tests pass an hour only where the time within the day could change the answer.
core::DateTime day(int year, int month, int dayOfMonth, int hour = 0, int minute = 0)
{
    return core::DateTime::local(year, month, dayOfMonth, hour, minute);
}

// The Ethiopian date is converted to its Gregorian equivalent before local midnight is taken, so
// schedules in both calendars end up on the same time line.
core::DateTime ethiopianDay(int year, int month, int dayOfMonth)
{
    return core::DateTime::localMidnight(core::EthiopianDate {year, month, dayOfMonth}.toGregorian());
}

// The fixed "now" of the examples.
const core::DateTime ledgerNow = day(2024, 6, 15, 10);

// Used to compare a whole error at once, so that the kind and the wording are both checked.
RentalError formatError(const char *message)
{
    return RentalError::format(q(message));
}

// The value of a result that is expected to succeed.
template<class T>
T ok(const RentalResult<T> &result)
{
    // A failed result is recorded without ending the test. The caller then goes on with a
    // default-constructed value, so a second mismatch may follow the one that matters.
    EXPECT_TRUE(result.has_value()) << result.error().text().toStdString();
    return result.value_or(T());
}

// Every contract shares owner, tenant and property, so tests that place an expense can be decided
// only by ids and dates. The planned end and the actual end are separate arguments because the
// ledger treats their last days differently.
Contract contract(const char *id, core::DateTime start, std::optional<core::DateTime> end = std::nullopt,
    std::optional<core::DateTime> endedOn = std::nullopt)
{
    Contract value;
    value.contractId = q(id);
    value.userId = q("owner");
    value.tenantId = q("t1");
    value.propertyId = q("room-1");
    value.contractStartDate = start;
    value.contractEndDate = end;
    value.contractEndedOn = endedOn;
    return value;
}

// The id stays unset because it is not part of the stored JSON. An entry read from a log takes the
// id of that log.
RentalFinanceEntry entry(RentalFinanceKind kind, double amount, core::DateTime date,
    RentalFunding funding = RentalFunding::tenant, const char *currency = "ETB")
{
    RentalFinanceEntry value;
    value.contractId = q("c1");
    value.tenantId = q("t1");
    value.kind = kind;
    value.amount = amount;
    value.currency = q(currency);
    value.date = date;
    value.funding = funding;
    return value;
}

// Carries the same owner and property as the contracts above. A test that wants a record to be
// left out must change one of these fields afterwards.
PropertyLog log(const char *id, core::LogType type, core::DateTime createdAt,
    std::optional<core::OrderedJson> metadata = {})
{
    PropertyLog value;
    value.id = q(id);
    value.propertyId = q("room-1");
    value.userId = q("owner");
    value.logType = type;
    value.title = q(id);
    value.createdAt = createdAt;
    value.metadata = std::move(metadata);
    return value;
}

// Takes raw JSON rather than an entry, so that malformed records can be put into a log which is
// otherwise in order.
PropertyLog noteOf(const char *id, const core::OrderedJson &finance)
{
    return log(id, core::LogType::note, day(2024, 1, 1), core::OrderedJson {{"rental_finance", finance}});
}

// The log gets the date of the entry as its creation time, so both agree on when the money moved.
PropertyLog financeNote(const char *id, const RentalFinanceEntry &value)
{
    return log(id, core::LogType::note, value.date, core::OrderedJson {{"rental_finance", value.toJson()}});
}

RentalExpenseSettlement settlement(
    RentalFunding funding, double amount, const char *contractId = "c1", const char *currency = "ETB")
{
    return {q(contractId), q("t1"), funding, amount, q(currency), true, {}};
}

// Without a resolution time the expense counts as open. The log amount follows the settlement when
// there is one and is 10 otherwise, so the two never disagree in these tests.
PropertyLog expense(const char *id, core::DateTime createdAt,
    std::optional<core::DateTime> resolvedAt = std::nullopt,
    std::optional<RentalExpenseSettlement> settled = std::nullopt,
    core::LogType type = core::LogType::expense)
{
    PropertyLog value = log(id, type, createdAt);
    value.amount = settled ? settled->amount : 10.0;
    value.resolvedAt = resolvedAt;
    // With no settlement the metadata stays empty, which is how an expense that nobody has
    // assigned looks to the reader.
    if (settled)
        value.metadata = core::OrderedJson {{"rental_settlement", settled->toJson()}};
    return value;
}

QStringList idsOf(const QList<RentalFinanceEntry> &entries)
{
    QStringList ids;
    for (const RentalFinanceEntry &value : entries)
        ids.append(value.id);
    return ids;
}

QStringList idsOf(const QList<PropertyLog> &logs)
{
    QStringList ids;
    for (const PropertyLog &value : logs)
        ids.append(value.id);
    return ids;
}

// Builds a ledger for one contract running from 1 January 2024 to 1 January 2025, with no
// neighbouring contracts. Leaving out the receipts differs from passing a list: without a list, a
// fee entry counts as recorded whether or not its receipt still exists.
ContractFinancialLedger ledgerOf(const QList<PropertyLog> &logs, const QString &terms = {},
    std::optional<QList<Payment>> receipts = std::nullopt)
{
    Contract subject = contract("c1", day(2024, 1, 1), day(2025, 1, 1));
    if (!terms.isEmpty())
        subject.rentalTermsJson = terms;
    auto ledger
        = ContractFinancialLedger::build(subject, {subject}, q("ETB"), logs, ledgerNow, std::move(receipts));
    EXPECT_TRUE(ledger.has_value()) << ledger.error().text().toStdString();
    return *ledger;
}

// The allocation starts with no items and then receives the fee decisions, so the receipt says
// what was decided about late fees without allocating rent to any period. Leaving out the payment
// date gives an undated receipt.
Payment receiptWithDecisions(
    const char *id, std::optional<core::DateTime> paidOn, const QList<RentalFeeDecision> &decisions)
{
    Payment value;
    value.paymentId = q(id);
    value.agreementId = q("a1");
    value.actualPayedDate = paidOn;
    value.paidAmount = 1000;
    value.paidForCycle = 0;
    value.allocationJson = *withFeeDecisions(q(R"({"version":1,"contract_id":"c1","items":[]})"), decisions);
    return value;
}

} // namespace

// Compares the exact text, so key order and number format are fixed as well as the values. A
// changed key name or order fails here even if writing and reading still agree with each other.
TEST(RentalFinanceRecords, entriesAndSettlementsRoundTripInTheirStoredForm)
{
    RentalFinanceEntry fee
        = entry(RentalFinanceKind::lateFee, 25.5, day(2024, 6, 8, 9, 30), RentalFunding::deposit);
    // Set in UTC while the entry date is local, to show that the two are written differently: the
    // UTC time ends in Z and the local one has no zone suffix.
    fee.settledAt = core::DateTime::utc(2024, 6, 9, 12);
    fee.agreed = true;
    fee.periodKey = q("2024-06-01");
    fee.paymentId = q("cash-1");
    fee.receiptId = q("r1");
    fee.reason = q("late again");
    EXPECT_EQ(core::dumpCompact(fee.toJson()),
        q(R"({"version":1,"contract_id":"c1","tenant_id":"t1","kind":"lateFee","amount":25.5,)"
          R"("currency":"ETB","date":"2024-06-08T09:30:00.000000","settled_at":"2024-06-09T12:00:00.000000Z",)"
          R"("funding":"deposit","agreed":true,"period_key":"2024-06-01","payment_id":"cash-1",)"
          R"("receipt_id":"r1","reason":"late again"})"));
    // The JSON holds no id, so the entry read back differs from the written one in exactly that
    // field, which comes from the log.
    RentalFinanceEntry expected = fee;
    expected.id = q("log-7");
    EXPECT_EQ(ok(RentalFinanceEntry::fromLog(financeNote("log-7", fee))), std::optional(expected));

    // Keys for values that are not set are left out.
    const RentalFinanceEntry deposit = entry(RentalFinanceKind::depositReceived, 1000, day(2024, 1, 1));
    // Optional times and references disappear, but funding, agreed and reason are written even at
    // their defaults. A whole amount keeps its decimal part, so 1000 is stored as 1000.0.
    EXPECT_EQ(core::dumpCompact(deposit.toJson()),
        q(R"({"version":1,"contract_id":"c1","tenant_id":"t1","kind":"depositReceived","amount":1000.0,)"
          R"("currency":"ETB","date":"2024-01-01T00:00:00.000000","funding":"tenant","agreed":false,"reason":""})"));

    // A settlement has no id of its own, so what is read back must equal what was written without
    // any adjustment.
    const RentalExpenseSettlement funded {
        q("c1"), q("t1"), RentalFunding::deposit, 80, q("ETB"), true, q("tap")};
    EXPECT_EQ(core::dumpCompact(funded.toJson()),
        q(R"({"version":1,"contract_id":"c1","tenant_id":"t1","funding":"deposit","amount":80.0,)"
          R"("currency":"ETB","agreed":true,"reason":"tap"})"));
    EXPECT_EQ(ok(RentalExpenseSettlement::fromLog(expense("e1", day(2024, 2, 1), day(2024, 2, 2), funded))),
        std::optional(funded));
}

TEST(RentalFinanceRecords, readingRefusesMalformedRecordsAndIgnoresAbsentOnes)
{
    const core::OrderedJson valid = core::OrderedJson::parse(
        R"({"version":1,"contract_id":"c1","tenant_id":"t1","kind":"lateFee","amount":25,"currency":"ETB",)"
        R"("date":"2024-06-08T00:00:00.000000","funding":"unpaid","agreed":false,"period_key":"2024-06-01"})");
    // Returns a copy of the valid record with one key changed, so each refusal can be traced to
    // that key alone.
    const auto with = [&](const char *key, core::OrderedJson value) {
        core::OrderedJson changed = valid;
        if (value.is_discarded())
            changed.erase(key);
        else
            changed[key] = std::move(value);
        return changed;
    };
    // Marks a key for removal. JSON null cannot serve for this, because a key that is present with
    // a null value is a case of its own, used below for the settlement time.
    const core::OrderedJson missing = core::OrderedJson::value_t::discarded;
    // A null message means that only the error kind is checked, since the wording is not fixed for
    // that case. The kind depends on the field: a bad amount is a format error, a value of the
    // wrong JSON type elsewhere is a type error, and an unknown enum name is an argument error.
    const struct {
        const char *name;
        core::OrderedJson json;
        RentalErrorKind kind;
        const char *message;
    } refused[] = {
        {"version 2", with("version", 2), RentalErrorKind::format, "Unsupported financial record."},
        {"no version", with("version", missing), RentalErrorKind::format, "Unsupported financial record."},
        {"version as text", with("version", "1"), RentalErrorKind::format, "Unsupported financial record."},
        {"zero amount", with("amount", 0), RentalErrorKind::format, "Invalid financial amount."},
        {"negative amount", with("amount", -5), RentalErrorKind::format, "Invalid financial amount."},
        {"amount as text", with("amount", "25"), RentalErrorKind::format, "Invalid financial amount."},
        {"no amount", with("amount", missing), RentalErrorKind::format, "Invalid financial amount."},
        {"no contract", with("contract_id", missing), RentalErrorKind::type, nullptr},
        {"tenant as number", with("tenant_id", 7), RentalErrorKind::type, nullptr},
        {"unknown kind", with("kind", "bonus"), RentalErrorKind::argument, nullptr},
        {"unknown funding", with("funding", "someone"), RentalErrorKind::argument, nullptr},
        {"no funding", with("funding", missing), RentalErrorKind::type, nullptr},
        {"unreadable date", with("date", "last week"), RentalErrorKind::format, nullptr},
        {"unreadable settlement time", with("settled_at", "soon"), RentalErrorKind::format, nullptr},
        {"period key as number", with("period_key", 7), RentalErrorKind::type, nullptr},
    };
    for (const auto &c : refused) {
        const auto read = RentalFinanceEntry::fromLog(noteOf("n1", c.json));
        // Stops the test here, because reading the error of a result that succeeded would make no
        // sense.
        ASSERT_FALSE(read.has_value()) << c.name;
        EXPECT_EQ(read.error().kind, c.kind) << c.name;
        if (c.message) {
            EXPECT_EQ(read.error().message, q(c.message)) << c.name;
        }
    }

    // Four deviations that reading accepts: a null settlement time counts as not set, a text
    // "true" does not count as agreement, an unknown key is ignored, and an absent reason becomes
    // an empty one.
    core::OrderedJson tolerated = with("settled_at", nullptr);
    tolerated["agreed"] = "true";
    tolerated["extra"] = 1;
    tolerated.erase("reason");
    const auto lenient = RentalFinanceEntry::fromLog(noteOf("n1", tolerated));
    // There are two layers to unwrap. The outer one says whether reading failed, the inner one
    // whether the log carried a record at all.
    ASSERT_TRUE(lenient.has_value());
    ASSERT_TRUE(lenient->has_value());
    EXPECT_FALSE((*lenient)->settledAt.has_value());
    EXPECT_FALSE((*lenient)->agreed);
    EXPECT_EQ((*lenient)->reason, QString());
    EXPECT_EQ((*lenient)->id, q("n1"));

    // A log with no metadata, with a value that is not an object under the key, or with other keys
    // only is an ordinary note. Reading it succeeds with an empty optional, so such notes cannot
    // make a ledger fail.
    for (const std::optional<core::OrderedJson> &metadata :
        {std::optional<core::OrderedJson>(), std::optional(core::OrderedJson {{"rental_finance", "x"}}),
            std::optional(core::OrderedJson {{"other", 1}})}) {
        EXPECT_EQ(ok(RentalFinanceEntry::fromLog(log("n", core::LogType::note, ledgerNow, metadata))),
            std::optional<RentalFinanceEntry>())
            << (metadata ? metadata->dump() : "no metadata");
    }

    const core::OrderedJson settled = settlement(RentalFunding::tenant, 50).toJson();
    // The same edit-one-key approach for settlements. The changed JSON replaces the metadata of an
    // open expense, which shows that reading a settlement does not need the expense to be
    // resolved.
    const auto settledWith = [&](const char *key, core::OrderedJson value) {
        core::OrderedJson changed = settled;
        if (value.is_discarded())
            changed.erase(key);
        else
            changed[key] = std::move(value);
        PropertyLog carrier = expense("e", ledgerNow);
        carrier.metadata = core::OrderedJson {{"rental_settlement", changed}};
        return RentalExpenseSettlement::fromLog(carrier);
    };
    const auto failed1 = settledWith("version", 2);
    ASSERT_FALSE(failed1.has_value());
    EXPECT_EQ(failed1.error(), formatError("Unsupported expense settlement."));
    // A text amount is a type error here, while the same mistake in a finance entry is reported as
    // an invalid financial amount. Callers that tell errors apart by kind must expect both.
    const auto failed2 = settledWith("amount", "50");
    ASSERT_FALSE(failed2.has_value());
    EXPECT_EQ(failed2.error().kind, RentalErrorKind::type);
    const auto failed3 = settledWith("funding", "nobody");
    ASSERT_FALSE(failed3.has_value());
    EXPECT_EQ(failed3.error().kind, RentalErrorKind::argument);
    const auto failed4 = settledWith("contract_id", missing);
    ASSERT_FALSE(failed4.has_value());
    EXPECT_EQ(failed4.error().kind, RentalErrorKind::type);
    EXPECT_EQ(settledWith("reason", missing).value()->reason, QString());
    // Only a JSON true means agreed. The number 1 is read as false without an error, just as the
    // text "true" is for entries.
    EXPECT_FALSE(settledWith("agreed", 1).value()->agreed);
    // No range check on reading: a negative amount fails only where it is summed.
    EXPECT_EQ(settledWith("amount", -5).value()->amount, -5.0);
}

// The logs are given out of order and mixed with foreign ones, so neither the filter nor the
// sorting can pass by accident.
TEST(ContractFinancialLedger, buildKeepsOnlyThisTenancysRecordsInOrder)
{
    // Each of the following four records would be accepted but for a single difference: tenant,
    // contract, owner or property. Dropping any one of those checks in the ledger would let
    // exactly one id through.
    RentalFinanceEntry otherTenant = entry(RentalFinanceKind::depositReceived, 1, day(2024, 2, 1));
    otherTenant.tenantId = q("t9");
    RentalFinanceEntry otherContract = entry(RentalFinanceKind::depositReceived, 1, day(2024, 2, 1));
    otherContract.contractId = q("c0");
    PropertyLog otherOwner
        = financeNote("x-owner", entry(RentalFinanceKind::depositReceived, 1, day(2024, 2, 1)));
    otherOwner.userId = q("someone");
    PropertyLog otherProperty
        = financeNote("x-property", entry(RentalFinanceKind::depositReceived, 1, day(2024, 2, 1)));
    otherProperty.propertyId = q("room-2");
    const QList<PropertyLog> logs {
        financeNote("fee", entry(RentalFinanceKind::lateFee, 25, day(2024, 3, 8))),
        expense("e-feb", day(2024, 2, 1, 9)),
        financeNote("x-tenant", otherTenant),
        financeNote("x-contract", otherContract),
        otherOwner,
        otherProperty,
        log("plain", core::LogType::note, day(2024, 3, 1)),
        log("repair", core::LogType::maintenance, day(2024, 3, 2)),
        financeNote("deposit", entry(RentalFinanceKind::depositReceived, 1000, day(2024, 1, 1))),
        expense("e-may", day(2024, 5, 1, 9)),
        expense("e-2023", day(2023, 6, 1)),
    };
    // Ended on 31 December 2023, the day before the current contract starts. The expense of June
    // 2023 therefore falls in this earlier tenancy and must not appear in the current ledger.
    const Contract previous = contract("c0", day(2023, 1, 1), day(2024, 1, 1), day(2023, 12, 31));
    const Contract current = contract("c1", day(2024, 1, 1), day(2025, 1, 1));
    const auto ledger
        = ContractFinancialLedger::build(current, {previous, current}, q("ETB"), logs, ledgerNow);
    ASSERT_TRUE(ledger.has_value()) << ledger.error().text().toStdString();
    // Entries run from oldest to newest, so the January deposit comes before the March fee
    // although it was given later in the list.
    EXPECT_EQ(idsOf(ledger->entries()), (QStringList {q("deposit"), q("fee")}));
    // Expenses run the other way, newest first. The log without a finance record and the
    // maintenance log appear in neither list.
    EXPECT_EQ(idsOf(ledger->expenses()), (QStringList {q("e-may"), q("e-feb")}));

    // A malformed record of the property fails every ledger of it; one of another owner is skipped.
    core::OrderedJson unsupported = entry(RentalFinanceKind::depositReceived, 1, ledgerNow).toJson();
    unsupported["version"] = 2;
    // The same unreadable record under another owner. The build must still succeed, so ownership
    // has to be checked before the record is parsed.
    PropertyLog foreignUnsupported = noteOf("bad", unsupported);
    foreignUnsupported.userId = q("someone");
    PropertyLog badSettlement = expense("bad-settlement", day(2024, 2, 1));
    badSettlement.metadata = core::OrderedJson {{"rental_settlement", {{"version", 2}}}};
    // An empty message means that the build is expected to succeed.
    const struct {
        PropertyLog extra;
        std::optional<const char *> message;
    } cases[] = {
        {noteOf("bad", unsupported), "Unsupported financial record."},
        {badSettlement, "Unsupported expense settlement."},
        {foreignUnsupported, std::nullopt},
    };
    for (const auto &c : cases) {
        const auto built = ContractFinancialLedger::build(
            current, {previous, current}, q("ETB"), logs + QList {c.extra}, ledgerNow);
        if (c.message) {
            ASSERT_FALSE(built.has_value());
            EXPECT_EQ(built.error(), formatError(*c.message)) << *c.message;
        } else {
            EXPECT_TRUE(built.has_value()) << built.error().text().toStdString();
        }
    }
}

// An expense goes first to the contract its settlement names, whatever its date. Without a named
// contract its calendar day decides, and if several tenancies cover that day, the latest start
// wins and then the smaller id.
TEST(ContractFinancialLedger, expensesGoByAssignmentThenByTheTenancyOnTheirDay)
{
    // Ended at 14:00 on 10 March, yet an expense logged at 18:00 that day still belongs to it. The
    // day of the actual end counts in full, and the planned end in December no longer matters.
    const Contract endedTenth = contract("a", day(2024, 1, 1), day(2024, 12, 31), day(2024, 3, 10, 14));
    // The planned end of 31 May has passed without an actual end, so the tenancy is taken to go on
    // through today, 15 June, and no further.
    const Contract overran = contract("b", day(2024, 3, 11), day(2024, 5, 31));
    // The planned end is at noon on 31 December, and an expense at 08:00 that day is still
    // outside. The end is compared by day and excludes that day, unlike an actual end, which
    // includes it.
    const Contract untilYearEnd = contract("f", day(2024, 1, 1), day(2024, 12, 31, 12));
    const Contract earlier = contract("x", day(2024, 1, 1));
    const Contract later = contract("y", day(2024, 4, 1));
    // The twins start on the same day and are listed with the larger id first, so list order
    // cannot produce the expected winner.
    const Contract twinB = contract("k2", day(2024, 4, 1));
    const Contract twinA = contract("k1", day(2024, 4, 1));
    PropertyLog otherProperty = expense("e", day(2024, 5, 1));
    otherProperty.propertyId = q("room-2");
    const struct {
        const char *name;
        QList<Contract> contracts;
        PropertyLog log;
        // Contract id → whether the log belongs to it.
        QList<std::pair<const char *, bool>> expected;
    } cases[] = {
        {"ended on 10 March covers 10 March", {endedTenth}, expense("e", day(2024, 3, 10, 18)),
            {{"a", true}}},
        {"but not 11 March", {endedTenth}, expense("e", day(2024, 3, 11, 9)), {{"a", false}}},
        {"running past its end date covers today", {overran}, expense("e", day(2024, 6, 15, 8)),
            {{"b", true}}},
        {"but not tomorrow", {overran}, expense("e", day(2024, 6, 16, 8)), {{"b", false}}},
        {"a future end day is exclusive", {untilYearEnd}, expense("e", day(2024, 12, 31, 8)), {{"f", false}}},
        {"before the start", {later}, expense("e", day(2024, 3, 31, 23)), {{"y", false}}},
        {"the later-starting contract wins", {earlier, later}, expense("e", day(2024, 5, 1)),
            {{"x", false}, {"y", true}}},
        {"equal starts: the smaller id", {twinB, twinA}, expense("e", day(2024, 5, 1)),
            {{"k1", true}, {"k2", false}}},
        {"assigned to another contract", {earlier},
            expense("e", day(2024, 5, 1), ledgerNow, settlement(RentalFunding::tenant, 10, "other")),
            {{"x", false}}},
        {"assigned to this contract outside its term", {later},
            expense("e", day(2023, 1, 1), ledgerNow, settlement(RentalFunding::tenant, 10, "y")),
            {{"y", true}}},
        {"an empty assignment is placed by date", {earlier, later},
            expense("e", day(2024, 5, 1), ledgerNow, settlement(RentalFunding::tenant, 10, "")),
            {{"x", false}, {"y", true}}},
        {"maintenance is no expense", {earlier},
            expense("e", day(2024, 5, 1), {}, {}, core::LogType::maintenance), {{"x", false}}},
        {"an issue is", {earlier}, expense("e", day(2024, 5, 1), {}, {}, core::LogType::issue),
            {{"x", true}}},
        {"another property's log", {earlier}, otherProperty, {{"x", false}}},
    };
    for (const auto &c : cases) {
        // Asks the same question for each listed contract, because overlapping tenancies must not
        // both claim one expense. Every id in the expected list must name a contract of the same
        // case, since the search result is dereferenced directly.
        for (const auto &[id, belongs] : c.expected) {
            const Contract subject
                = *std::ranges::find_if(c.contracts, [&](const auto &k) { return k.contractId == q(id); });
            EXPECT_EQ(
                ContractFinancialLedger::expenseBelongsToContract(c.log, subject, c.contracts, ledgerNow),
                belongs)
                << c.name << " / " << id;
        }
    }
}

// Follows one deposit through receipt, deductions and refund. Only money in the ledger currency
// that actually came from or went back out of the deposit may change the result.
TEST(ContractFinancialLedger, depositHeldCountsEverythingHeldAtOnlyWhatWasSettledByThatDay)
{
    // Dated 8 May but settled on 15 June. The deposit must fall on the day of settlement, which
    // the table of days below shows between 14 and 15 June.
    RentalFinanceEntry feeFromDeposit
        = entry(RentalFinanceKind::lateFee, 100, day(2024, 5, 8), RentalFunding::deposit);
    feeFromDeposit.settledAt = day(2024, 6, 15, 9);
    // Four records count: 1000 received, a fee of 100, a refund of 200 and a tap repair of 50. The
    // others are left out because they are unpaid, paid in cash, in dollars, still open or borne
    // by the landlord.
    const QList<PropertyLog> logs {
        financeNote("received", entry(RentalFinanceKind::depositReceived, 1000, day(2024, 5, 1, 11))),
        financeNote("fee-from-deposit", feeFromDeposit),
        financeNote("refund-next-month", entry(RentalFinanceKind::depositRefunded, 200, day(2024, 7, 5))),
        financeNote(
            "fee-unpaid", entry(RentalFinanceKind::lateFee, 40, day(2024, 6, 1), RentalFunding::unpaid)),
        financeNote(
            "fee-cash", entry(RentalFinanceKind::lateFee, 30, day(2024, 6, 1), RentalFunding::tenant)),
        financeNote("received-usd",
            entry(RentalFinanceKind::depositReceived, 500, day(2024, 5, 1), RentalFunding::tenant, "USD")),
        expense("tap", day(2024, 6, 9), day(2024, 6, 10, 12), settlement(RentalFunding::deposit, 50)),
        expense("door-usd", day(2024, 6, 9), day(2024, 6, 10),
            settlement(RentalFunding::deposit, 70, "c1", "USD")),
        expense("open", day(2024, 6, 9), std::nullopt, settlement(RentalFunding::deposit, 20)),
        expense("roof", day(2024, 6, 9), day(2024, 6, 10), settlement(RentalFunding::landlord, 80)),
    };
    const ContractFinancialLedger ledger = ledgerOf(logs);
    EXPECT_EQ(ledger.received(), 1000.0);
    EXPECT_EQ(ledger.refunded(), 200.0);
    // The fee of 100 and the repair of 50. With the refund of 200 also taken out, 1000 - 200 - 150
    // leaves 650 held.
    EXPECT_EQ(ledger.deducted(), 150.0);
    // Includes the refund dated 5 July although the ledger was built for 15 June, so this total
    // has no cut-off at the current day.
    EXPECT_EQ(ledger.held(), 650.0);
    // The same amount in hundredths, so 650 becomes 65000.
    EXPECT_EQ(ledger.heldMinor(), 65000);

    // The time within the asked day must not matter. Asking at midnight on 1 May already counts
    // the deposit received at 11:00, and asking at 08:00 on 10 June already counts the repair
    // resolved at noon, giving 1000 - 50 = 950.
    const struct {
        core::DateTime day;
        double held;
    } days[] = {
        {day(2024, 4, 30, 23, 59), 0},
        {day(2024, 5, 1), 1000},
        {day(2024, 6, 10, 8), 950},
        {day(2024, 6, 14, 23, 59), 950},
        {day(2024, 6, 15), 850},
        {day(2024, 6, 15, 23, 59), 850},
        {day(2024, 7, 5), 650},
    };
    for (const auto &c : days)
        EXPECT_EQ(ledger.heldAt(c.day), c.held) << c.day.toIso8601String().toStdString();

    // A refund is taken out once, whatever funding it carries.
    const ContractFinancialLedger refunded = ledgerOf({
        financeNote("received", entry(RentalFinanceKind::depositReceived, 1000, day(2024, 5, 1))),
        financeNote("refund",
            entry(RentalFinanceKind::depositRefunded, 300, day(2024, 6, 1), RentalFunding::deposit)),
    });
    // Taken out both as a refund and as a deposit-funded deduction, it would leave 400 instead of
    // 700.
    EXPECT_EQ(refunded.held(), 700.0);
    EXPECT_EQ(refunded.heldAt(day(2024, 6, 1)), 700.0);
    EXPECT_EQ(refunded.deducted(), 0.0);
}

TEST(ContractFinancialLedger, sumsFailOutsideTheMoneyRange)
{
    const RentalError outOfRange = formatError("A rental amount must be finite and positive.");
    // The record can be read and the ledger built, because reading checks only that an amount is a
    // positive number. The upper limit applies when amounts are summed.
    const ContractFinancialLedger huge
        = ledgerOf({financeNote("big", entry(RentalFinanceKind::depositReceived, 2e12, day(2024, 5, 1)))});
    // Each amount is in range; their sum is not.
    const ContractFinancialLedger twoHalves = ledgerOf({
        financeNote("one", entry(RentalFinanceKind::depositReceived, 6e11, day(2024, 5, 1))),
        financeNote("two", entry(RentalFinanceKind::depositReceived, 6e11, day(2024, 5, 2))),
    });
    // Resolved and funded by the deposit, so the negative amount does reach the sum. An open
    // expense would be skipped and would hide the failure.
    const ContractFinancialLedger negativeSettlement = ledgerOf(
        {expense("odd", day(2024, 6, 1), day(2024, 6, 2), settlement(RentalFunding::deposit, -5))});
    // The fee sum is given a deposit entry on purpose. It must fail as well, which shows that this
    // sum does not skip an entry because of its kind.
    const std::pair<const char *, RentalResult<double>> sums[] = {
        {"huge received", huge.received()},
        {"huge held", huge.held()},
        {"huge held at", huge.heldAt(ledgerNow)},
        {"huge fees", ContractFinancialLedger::collectedReceiptFees(huge.entries())},
        {"two halves received", twoHalves.received()},
        {"two halves held at", twoHalves.heldAt(ledgerNow)},
        {"negative settlement deducted", negativeSettlement.deducted()},
        {"negative settlement held at", negativeSettlement.heldAt(ledgerNow)},
    };
    for (const auto &[name, sum] : sums) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(sum.has_value());
        EXPECT_EQ(sum.error(), outOfRange);
    }
}

// With no terms, or with the deposit switched off, nothing is required and the currency passed to
// the build is reported. A deposit set in the terms brings its own currency, here dollars in a
// birr ledger.
TEST(ContractFinancialLedger, requiredDepositComesFromTheLeaseTerms)
{
    const struct {
        const char *name;
        QString terms;
        double deposit;
        const char *currency;
    } cases[] = {
        {"no terms", {}, 0, "ETB"},
        {"a fixed deposit",
            q(R"({"version":1,"securityDeposit":{"mode":"custom","value":1500.5,"basis":"fixed","currency":"USD"}})"),
            1500.5, "USD"},
        {"switched off", q(R"({"version":1,"securityDeposit":{"mode":"none"}})"), 0, "ETB"},
    };
    for (const auto &c : cases) {
        const ContractFinancialLedger ledger = ledgerOf({}, c.terms);
        EXPECT_EQ(ledger.requiredDeposit(), c.deposit) << c.name;
        EXPECT_EQ(ledger.requiredDepositCurrency(), q(c.currency)) << c.name;
    }
    // The ledger itself is built without complaint. Unsupported terms become an error only when
    // the required deposit is asked for.
    EXPECT_EQ(ledgerOf({}, q(R"({"version":2})")).requiredDeposit().error(),
        formatError("Unsupported rental terms version."));
}

namespace {

// The currency is filled in even when the value is a percentage or a number of days.
RentalTermSetting customTerm(double value, RentalAmountBasis basis = RentalAmountBasis::fixed)
{
    return {.mode = RentalTermMode::custom, .value = value, .basis = basis, .currency = q("ETB")};
}

// No grace value switches the grace term off altogether, which is a different setting from a
// custom grace of zero days. The cases below use both.
RentalPolicy lateFeePolicy(std::optional<double> graceDays, const RentalTermSetting &lateFee)
{
    RentalPolicy policy;
    policy.gracePeriod = graceDays ? customTerm(*graceDays) : RentalTermSetting::none();
    policy.lateFee = lateFee;
    return policy;
}

// One receipt for the schedule below, given relative to the rent so that the same case works in
// both calendars. Despite the name it may also be dated after the grace period, as the case paid
// on day 6 is.
struct TimelyReceipt {
    // Days after the start of the first period, so 0 is the due day.
    int dayOffset;
    // Parts of the rent allocated to the first period and to the second.
    double firstShare;
    // A share of zero produces no allocation for that period.
    double secondShare = 0;
};

// The first period of a three-period monthly schedule from start, with one allocated receipt.
RentalPeriod firstPeriod(const RentalScheduleContext &context, core::DateTime start, core::DateTime end,
    double rent, std::optional<TimelyReceipt> receipt)
{
    Agreement agreement;
    agreement.agreementId = q("a1");
    agreement.contractId = q("c1");
    agreement.rentPrice = rent;
    agreement.paymentCycle = 1;
    const Contract subject = contract("c1", start, end);
    QList<Payment> payments;
    if (receipt) {
        // An allocation repeats the due date, end, amount, months and terms of the period it pays.
        // These come from a first calculation without payments, and the second one below then
        // includes the receipt.
        const auto plain = RentalPaymentLedger::calculate({agreement}, subject, {}, context);
        QList<RentalAllocation> allocations;
        double total = 0;
        for (const auto &[index, share] :
            {std::pair {0, receipt->firstShare}, std::pair {1, receipt->secondShare}}) {
            if (share <= 0)
                continue;
            const RentalPeriod &period = plain->periods()[index];
            // Allocations hold money amounts, so a share is rounded like any other. Half of a rent
            // of 1000 becomes 500.
            const double amount = *roundRentalAmount(rent * share);
            allocations.append({q("a1"), period.dueDate, period.periodEnd, period.amountDue, period.months,
                period.terms, amount});
            total += amount;
        }
        Payment paid;
        paid.paymentId = q("r1");
        paid.agreementId = q("a1");
        // Paid at 20:00, so a receipt on the last day of grace arrives late in that day and still
        // has to count as in time.
        paid.actualPayedDate = core::DateTime::localMidnight(start.date().addDays(receipt->dayOffset))
                                   .addMicroseconds(20 * core::DateTime::microsPerHour);
        // The receipt equals the sum of its allocations. Shares of 0.5 and 1 of a rent of 1000
        // make a payment of 1500, of which 500 belongs to the first period.
        paid.paidAmount = total;
        paid.paidForCycle = 0;
        paid.allocationJson = RentalAllocation::encode(q("c1"), allocations);
        payments.append(paid);
    }
    const auto ledger = RentalPaymentLedger::calculate({agreement}, subject, payments, context);
    EXPECT_TRUE(ledger.has_value()) << ledger.error().text().toStdString();
    return ledger->periods().first();
}

} // namespace

// Runs one table of cases in both calendars and expects equal fees, since the grace period is
// counted in days from the due date and not in months.
TEST(ContractFinancialLedger, lateFeesFollowTheGracePeriodAndTimelyReceiptsInBothCalendars)
{
    // The flag in the context selects Ethiopian scheduling. That contract runs from the first day
    // of month 10 to the next new year, which takes in three full months and the short thirteenth
    // month.
    const struct {
        const char *name;
        RentalScheduleContext context;
        core::DateTime start;
        core::DateTime end;
    } calendars[] = {
        {"Gregorian", {false, ledgerNow}, day(2024, 6, 1), day(2024, 9, 1)},
        {"Ethiopian", {true, ledgerNow}, ethiopianDay(2016, 10, 1), ethiopianDay(2017, 1, 1)},
    };
    const RentalTermSetting fixedFee = customTerm(250);
    const RentalTermSetting percentFee = customTerm(5, RentalAmountBasis::percentage);
    // The day offset is the day on which the fee is asked for, and an empty fee means none is due.
    // A part payment does not reduce a fixed fee: with 500 of 1000 paid in time, the full 250 is
    // still charged. Five percent of 1234.57 is 61.7285, which rounds to 61.73, and five percent
    // of 0.1 is 0.005, which rounds up to 0.01.
    const struct {
        const char *name;
        std::optional<double> grace;
        RentalTermSetting lateFee;
        double rent;
        int dayOffset;
        std::optional<TimelyReceipt> receipt;
        std::optional<double> fee;
    } cases[] = {
        {"last day of a 5-day grace", 5, fixedFee, 1000, 5, {}, std::nullopt},
        {"the day after the grace", 5, fixedFee, 1000, 6, {}, 250},
        {"paid in full on the last grace day", 5, fixedFee, 1000, 6, TimelyReceipt {5, 1}, std::nullopt},
        {"paid in full a day later", 5, fixedFee, 1000, 6, TimelyReceipt {6, 1}, 250},
        {"partly paid in time", 5, fixedFee, 1000, 9, TimelyReceipt {3, 0.5}, 250},
        {"only this period's part of a spread receipt counts", 5, fixedFee, 1000, 9,
            TimelyReceipt {3, 0.5, 1}, 250},
        {"no grace: the due day itself", std::nullopt, fixedFee, 1000, 0, {}, std::nullopt},
        {"no grace: the day after the due day", std::nullopt, fixedFee, 1000, 1, {}, 250},
        {"a percentage of the amount due", 5, percentFee, 1234.57, 6, {}, 61.73},
        {"a percentage rounds half away from zero", 0, percentFee, 0.1, 1, {}, 0.01},
        {"a negative grace counts as none", -3, fixedFee, 1000, 0, {}, std::nullopt},
        {"late fees switched off", 5, RentalTermSetting::none(), 1000, 30, {}, std::nullopt},
    };
    for (const auto &calendar : calendars) {
        for (const auto &c : cases) {
            const RentalPeriod period
                = firstPeriod(calendar.context, calendar.start, calendar.end, c.rent, c.receipt);
            // Asked at 15:00. With five days of grace, day 5 is then already more than five times
            // 24 hours past the due time, yet it must still be free of a fee, because grace covers
            // whole days.
            const core::DateTime on
                = core::DateTime::localMidnight(calendar.start.date().addDays(c.dayOffset))
                      .addMicroseconds(15 * core::DateTime::microsPerHour);
            EXPECT_EQ(
                ok(ContractFinancialLedger::lateFeeForPeriod(period, lateFeePolicy(c.grace, c.lateFee), on)),
                c.fee)
                << calendar.name << ": " << c.name;
        }
    }
}

// Days of 23 and 25 hours show up any code that adds 24 hours where it should move to the next
// calendar day. Each check sits in the half hour or hour where the two methods disagree.
TEST(ContractFinancialLedger, daysAreCalendarDaysAcrossDaylightSavingChanges)
{
    // Works through its lifetime and is not referred to again. It must be created before the dates
    // below, which are built as local times.
    const NewYorkZone zone;
    // Without zone data every day would have 24 hours and the checks would pass without proving
    // anything, so the test is skipped.
    if (!NewYorkZone::observesDaylightSaving())
        GTEST_SKIP() << "no daylight-saving zone data";

    // 3 November 2024 has 25 hours: a one-day grace runs to the end of 4 November.
    RentalPeriod period;
    // Filled in by hand, because the fee calculation needs only the dates, the amount due and the
    // payments of the period.
    period.contractId = q("c1");
    period.dueDate = day(2024, 11, 3);
    period.periodEnd = day(2024, 12, 3);
    period.amountDue = 1000;
    const RentalPolicy policy = lateFeePolicy(1, customTerm(250));
    // Counting 48 hours from midnight on 3 November ends at 23:00 on 4 November, so at 23:30 such
    // a count would already charge the fee.
    EXPECT_EQ(ok(ContractFinancialLedger::lateFeeForPeriod(period, policy, day(2024, 11, 4, 23, 30))),
        std::nullopt);
    EXPECT_EQ(ok(ContractFinancialLedger::lateFeeForPeriod(period, policy, day(2024, 11, 5, 0, 30))), 250.0);
    // This payment carries no allocation, and its whole amount counts towards the period. Paid on
    // the evening of the last grace day, it removes the fee that was due just above.
    Payment lastGraceDay;
    lastGraceDay.paymentId = q("r1");
    lastGraceDay.actualPayedDate = day(2024, 11, 4, 20);
    lastGraceDay.paidAmount = 1000;
    period.payments = {lastGraceDay};
    EXPECT_EQ(
        ok(ContractFinancialLedger::lateFeeForPeriod(period, policy, day(2024, 11, 5, 0, 30))), std::nullopt);

    // The end of 3 November is midnight, not 23:00; the end of 10 March 2024 (23 hours) is not 01:00.
    const ContractFinancialLedger ledger = ledgerOf({
        financeNote(
            "late-evening", entry(RentalFinanceKind::depositReceived, 1000, day(2024, 11, 3, 23, 30))),
        financeNote(
            "after-midnight", entry(RentalFinanceKind::depositReceived, 500, day(2024, 3, 11, 0, 30))),
    });
    // Adding 24 hours to midnight on 10 March gives 01:00 on 11 March, which would wrongly include
    // the 500 received at 00:30.
    EXPECT_EQ(ledger.heldAt(day(2024, 3, 10, 12)), 0.0);
    EXPECT_EQ(ledger.heldAt(day(2024, 3, 11)), 500.0);
    // Adding 24 hours to midnight on 3 November gives only 23:00 that day. The 1000 received at
    // 23:30 would be lost, leaving 500 instead of 1500.
    EXPECT_EQ(ledger.heldAt(day(2024, 11, 3, 12)), 1500.0);

    // 9 March 2025 has 23 hours: "tomorrow" starts at midnight, so an open tenancy covers today only.
    const core::DateTime springForward = day(2025, 3, 9, 12);
    const Contract open = contract("c1", day(2025, 1, 1));
    EXPECT_EQ(ContractFinancialLedger::expenseBelongsToContract(
                  expense("e", day(2025, 3, 9, 23)), open, {open}, springForward),
        true);
    // Half past midnight is less than 24 hours after the start of 9 March, but it is already the
    // next calendar day and so outside the open tenancy.
    EXPECT_EQ(ContractFinancialLedger::expenseBelongsToContract(
                  expense("e", day(2025, 3, 10, 0, 30)), open, {open}, springForward),
        false);
}

// A late fee can exist as a decision stored in a receipt, as a ledger entry, or as both. These
// checks cover how the two are matched and what is shown when only the decision exists.
TEST(ContractFinancialLedger, lateFeeEntriesBelongToTheirReceipts)
{
    // Agreement is set exactly when the deposit pays, so the two fields cannot contradict each
    // other in the test data.
    const auto decision = [](const char *key, double amount, RentalFunding funding) {
        return RentalFeeDecision {q(key), q("ETB"), amount, funding, funding == RentalFunding::deposit};
    };
    const Payment r1 = receiptWithDecisions("r1", day(2024, 6, 8),
        {decision("2024-05-01", 25, RentalFunding::tenant),
            decision("2024-06-01", 30, RentalFunding::deposit)});
    // Decides on the same period as the first receipt but with different funding, which makes two
    // receipts candidates for one entry.
    const Payment r2
        = receiptWithDecisions("r2", day(2024, 6, 9), {decision("2024-06-01", 30, RentalFunding::unpaid)});
    Payment cash
        = receiptWithDecisions("cash", day(2024, 6, 8), {decision("2024-06-01", 30, RentalFunding::tenant)});
    // Marks the receipt as a payment of the fee itself. Its decision has the same period key as
    // the others, so the kind alone keeps it from claiming the older entry.
    cash.paymentKind = q("late_fee");

    RentalFinanceEntry withReceipt = entry(RentalFinanceKind::lateFee, 25, day(2024, 6, 8));
    withReceipt.id = q("with-receipt");
    withReceipt.periodKey = q("2024-05-01");
    withReceipt.receiptId = q("r1");
    // Names no receipt, so it can be matched only through its period key. It belongs to both rent
    // receipts that decided on June, even though one of them records other funding than the entry
    // does.
    RentalFinanceEntry legacy
        = entry(RentalFinanceKind::lateFee, 30, day(2024, 6, 8), RentalFunding::deposit);
    legacy.id = q("legacy");
    legacy.periodKey = q("2024-06-01");
    // Given the period key of a decision in the first receipt, so that only its kind can rule it
    // out.
    RentalFinanceEntry deposit = entry(RentalFinanceKind::depositReceived, 1000, day(2024, 1, 1));
    deposit.periodKey = q("2024-06-01");
    // Holds references, so the entries and receipts above must stay alive while the table is in
    // use.
    const struct {
        const RentalFinanceEntry &fee;
        const Payment &receipt;
        bool belongs;
    } cases[] = {
        {withReceipt, r1, true},
        {withReceipt, r2, false},
        {legacy, r1, true},
        {legacy, r2, true},
        {legacy, cash, false},
        {deposit, r1, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ContractFinancialLedger::feeBelongsToReceipt(c.fee, c.receipt), c.belongs)
            << c.fee.id.toStdString() << " / " << c.receipt.paymentId->toStdString();

    // Names a receipt that is not in the list given below. Its period tells the two ways of
    // building a ledger apart.
    RentalFinanceEntry orphan = entry(RentalFinanceKind::lateFee, 25, day(2024, 5, 8));
    orphan.periodKey = q("2024-04-01");
    orphan.receiptId = q("deleted");
    const QList<PropertyLog> logs {financeNote("with-receipt", withReceipt), financeNote("legacy", legacy),
        financeNote("orphan", orphan)};
    // Without receipts, any fee entry with the period key counts as recorded. With a list, the
    // entry must also belong to a listed receipt, so the April fee no longer counts while those of
    // May and June still do.
    const ContractFinancialLedger anyEntry = ledgerOf(logs);
    const ContractFinancialLedger receiptsGiven = ledgerOf(logs, {}, QList {r1, r2, cash});
    const struct {
        const char *key;
        bool withoutReceipts;
        bool withReceipts;
    } recorded[] = {
        {"2024-04-01", true, false},
        {"2024-05-01", true, true},
        {"2024-06-01", true, true},
        {"2024-07-01", false, false},
    };
    for (const auto &c : recorded) {
        EXPECT_EQ(anyEntry.feeRecorded(q(c.key)), c.withoutReceipts) << c.key;
        EXPECT_EQ(receiptsGiven.feeRecorded(q(c.key)), c.withReceipts) << c.key;
    }

    // One decision recorded, one not yet: the record, then a stand-in for the other.
    const Payment r3 = receiptWithDecisions("r3", day(2024, 7, 8, 10),
        {decision("2024-05-01", 25, RentalFunding::tenant),
            decision("2024-07-01", 40, RentalFunding::deposit)});
    RentalFinanceEntry onR3 = withReceipt;
    onR3.receiptId = q("r3");
    // The older entry is passed in as well but is for June, a period this receipt does not decide
    // on, so it must not appear in the result.
    const auto fees = ContractFinancialLedger::receiptLateFees(r3, {legacy, onR3});
    ASSERT_TRUE(fees.has_value());
    // Amount, currency, funding, agreement and period come from the decision, the date and receipt
    // id from the receipt. The entry id, contract and tenant stay empty, because nothing has been
    // recorded in a log yet.
    RentalFinanceEntry standIn;
    standIn.kind = RentalFinanceKind::lateFee;
    standIn.amount = 40;
    standIn.currency = q("ETB");
    standIn.date = day(2024, 7, 8, 10);
    standIn.funding = RentalFunding::deposit;
    standIn.agreed = true;
    standIn.periodKey = q("2024-07-01");
    standIn.receiptId = q("r3");
    EXPECT_EQ(*fees, (QList {onR3, standIn}));
    const auto undated = ContractFinancialLedger::receiptLateFees(
        receiptWithDecisions("r4", std::nullopt, {decision("2024-07-01", 40, RentalFunding::unpaid)}), {});
    ASSERT_EQ(undated->size(), 1);
    // A receipt with no payment date still yields its fee, dated at the local start of 1970.
    EXPECT_EQ(undated->first().date, day(1970, 1, 1));

    // Collected: what the tenant paid or the deposit covered, in any currency.
    const QList<RentalFinanceEntry> collected {
        entry(RentalFinanceKind::lateFee, 10.1, ledgerNow, RentalFunding::tenant),
        entry(RentalFinanceKind::lateFee, 20.2, ledgerNow, RentalFunding::deposit, "USD"),
        entry(RentalFinanceKind::lateFee, 30, ledgerNow, RentalFunding::unpaid),
        entry(RentalFinanceKind::overstayFee, 40, ledgerNow, RentalFunding::waived),
    };
    // Only the first two entries count, although they are in different currencies. Adding 10.1 and
    // 20.2 as doubles gives 30.299999999999997, so this exact comparison holds only if the sum is
    // rounded to money.
    EXPECT_EQ(ContractFinancialLedger::collectedReceiptFees(collected), 30.3);
}

// The landlord bears a cost until a resolved expense has a settlement that puts it on the tenant
// or the deposit. The open case carries a tenant settlement and still counts as the landlord's,
// because it is not resolved.
TEST(ContractFinancialLedger, landlordCostsAreOpenUnsettledOrLandlordFundedExpenses)
{
    PropertyLog malformed = expense("bad", day(2024, 6, 1), day(2024, 6, 2));
    malformed.metadata = core::OrderedJson {{"rental_settlement", {{"version", 3}}}};
    const struct {
        const char *name;
        PropertyLog log;
        bool landlord;
    } cases[] = {
        {"open", expense("e", day(2024, 6, 1), std::nullopt, settlement(RentalFunding::tenant, 10)), true},
        {"resolved without settlement", expense("e", day(2024, 6, 1), day(2024, 6, 2)), true},
        {"landlord", expense("e", day(2024, 6, 1), day(2024, 6, 2), settlement(RentalFunding::landlord, 10)),
            true},
        {"tenant", expense("e", day(2024, 6, 1), day(2024, 6, 2), settlement(RentalFunding::tenant, 10)),
            false},
        {"deposit", expense("e", day(2024, 6, 1), day(2024, 6, 2), settlement(RentalFunding::deposit, 10)),
            false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ContractFinancialLedger::isLandlordFundedExpense(c.log), c.landlord) << c.name;
    // An unreadable settlement is reported as an error and not counted as the landlord's cost, so
    // a damaged record cannot quietly shift money between the parties.
    const auto failed = ContractFinancialLedger::isLandlordFundedExpense(malformed);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), formatError("Unsupported expense settlement."));
}
