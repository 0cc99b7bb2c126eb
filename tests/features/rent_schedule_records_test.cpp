/*
 * Checks the records behind rent schedules: money in minor units, day keys, terms, allocations,
 * fee decisions and terms histories. Most tests feed JSON text to a decoder and compare the result
 * or the error; the round-trip tests also compare the written text character by character, so key
 * order and number format are part of what is held fixed. The helpers build the allocation
 * envelope and one sample item that several tests share. Failures are told apart by kind: format
 * for bad content, type for a JSON value of the wrong type, argument for an unknown funding name.
 */
#include "features/lease/domain/rent_schedule_records.h"

#include "features/rental_error_printer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lease;

namespace {

QString rq(const char *text)
{
    return QString::fromUtf8(text);
}

// Takes the exact message, so rewording an error in the records needs the same change in the
// tables below.
RentalError recordsFormatError(const char *message)
{
    return RentalError::format(rq(message));
}

// The version goes in first, then both texts in a single arg call, which fills them in one pass; a
// percent sign inside the items is then not taken for another placeholder. The items are inserted
// as they are, so an empty text gives an empty list.
QString allocationText(const char *contractId, const char *items, int version = 1)
{
    return rq(R"({"version":%1,"contract_id":"%2","items":[%3]})").arg(version).arg(rq(contractId), rq(items));
}

// A 400 part payment on a 1000 period, written exactly as the encoder writes it: this key order,
// no spaces, and amounts with a decimal part but months without. The round-trip test compares
// against it directly.
const char *monthItem
    = R"({"agreement_id":"a1","due_date":"2024-01-15","period_end":"2024-02-15",)"
      R"("amount_due":1000.0,"months":1,"terms":{"amount":1000.0,"months":1},"amount":400.0})";

} // namespace

TEST(RentScheduleRecords, minorUnitsRoundHalfAwayFromZeroWithinTheMoneyRange)
{
    // Shows both sides of the rounding: 0.125 is 12.5 minor units and becomes 13, while 1551.724
    // is 155172.4 and becomes 155172. The value 0.125 is exact in binary, so it is a true half.
    // Zero is accepted although the error text says positive, and 1e12 is the largest amount tried
    // that still passes.
    const struct {
        double amount;
        qint64 minor;
    } valid[]
        = {{0.125, 13}, {0, 0}, {3000, 300000}, {1551.724, 155172}, {0.005, 1}, {1e12, 100000000000000}};
    for (const auto &c : valid)
        EXPECT_EQ(rentMinorUnits(c.amount), c.minor) << c.amount;

    // One unit beyond 1e12 is refused, as are infinity and NaN. NaN compares false with
    // everything, so a range test written only as "too small or too large" would let it through.
    const double invalid[] = {-0.01, 1e12 + 1, std::numeric_limits<double>::infinity(), std::nan("")};
    for (const double amount : invalid) {
        const auto failed = rentMinorUnits(amount);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), recordsFormatError("A rental amount must be finite and positive."))
            << amount;
    }
}

TEST(RentScheduleRecords, dayKeysAreTheLocalCalendarDayPadded)
{
    // The time of day is dropped, so 23:59 still belongs to March 5, and the year is padded to
    // four digits, which lets keys sort as text in date order.
    EXPECT_EQ(rentalDayKey(core::DateTime::local(2024, 3, 5, 23, 59)), rq("2024-03-05"));
    EXPECT_EQ(rentalDayKey(core::DateTime::local(987, 11, 20)), rq("0987-11-20"));
    // A UTC value is keyed by its local day, the same moment read as local time.
    const core::DateTime utcNoon = core::DateTime::utc(2024, 6, 1, 12);
    // Both sides go through local time, so the check holds in whatever time zone the tests run.
    EXPECT_EQ(rentalDayKey(utcNoon), rentalDayKey(utcNoon.toLocal().date()));
    EXPECT_EQ(parseRentalDate(rq("2024-02-29")), core::DateTime::local(2024, 2, 29));
    // February 29 exists in 2024 but the 30th does not; it must fail and not roll over into March
    // 1.
    const auto failed1 = parseRentalDate(rq("2024-02-30"));
    ASSERT_FALSE(failed1.has_value());
    EXPECT_EQ(failed1.error().kind, RentalErrorKind::format);
    // Days beyond the supported ones are refused, never wrapped into others.
    for (const char *text : {"0000-01-01", "10000-01-01", "2000000-01-15", "294247-01-10T04:00:55Z"}) {
        // The error repeats the whole input, including a time part, so the refused text can be
        // found from the message.
        const auto failed2 = parseRentalDate(rq(text));
        ASSERT_FALSE(failed2.has_value());
        EXPECT_EQ(failed2.error(), recordsFormatError((std::string("Invalid date format: ") + text).c_str()))
            << text;
    }
}

TEST(RentScheduleRecords, termsReadTheirAmountAndFrequency)
{
    // Months are cut to a whole number, so 12.9 reads as 12, and must lie from 1 to 120. The value
    // 1e300 fits no integer type, so the range has to be checked before the conversion, which
    // would otherwise be undefined. A case without months expects the message instead.
    const struct {
        const char *json;
        std::optional<int> months;
        const char *message;
    } cases[] = {
        {R"({"amount":1000,"months":12.9})", 12, ""},
        {R"({"amount":1000.5,"months":120})", 120, ""},
        {R"({"amount":1000,"months":0})", std::nullopt, "Invalid payment frequency."},
        {R"({"amount":1000,"months":121})", std::nullopt, "Invalid payment frequency."},
        {R"({"amount":1000,"months":1e300})", std::nullopt, "Invalid payment frequency."},
        {R"({"amount":-1,"months":1})", std::nullopt, "A rental amount must be finite and positive."},
    };
    for (const auto &c : cases) {
        const auto terms = rentalTermsFromJson(core::OrderedJson::parse(c.json));
        if (c.months) {
            ASSERT_TRUE(terms.has_value()) << c.json;
            EXPECT_EQ(terms->months, *c.months);
        } else {
            ASSERT_FALSE(terms.has_value());
            EXPECT_EQ(terms.error(), recordsFormatError(c.message)) << c.json;
        }
    }
    // A number given as text is not converted: it fails with the type kind, unlike a number
    // outside its range, which fails with the format kind.
    EXPECT_EQ(rentalTermsFromJson(core::OrderedJson::parse(R"({"amount":"1000","months":1})")).error().kind,
        RentalErrorKind::type);
    // The amount is written as 1500.0 even when whole, while months stay an integer.
    EXPECT_EQ(core::dumpCompact(rentalTermsToJson({1500, 3})), rq(R"({"amount":1500.0,"months":3})"));
}

TEST(RentScheduleRecords, allocationsRoundTripInTheirStoredForm)
{
    // The fields in order are agreement, due day, period end, amount due, months, terms and the
    // amount paid, so 1000 is due and 400 is paid.
    const RentalAllocation allocation {
        rq("a1"), core::DateTime::local(2024, 1, 15), core::DateTime::local(2024, 2, 15), 1000, 1, {1000, 1}, 400};
    const QString text = RentalAllocation::encode(rq("c1"), {allocation});
    EXPECT_EQ(text, allocationText("c1", monthItem));
    const auto decoded = RentalAllocation::decode(text, rq("c1"));
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->size(), 1);
    // The key is the due day, which is also how fee decisions refer to a period.
    EXPECT_EQ(decoded->first().key(), rq("2024-01-15"));
    EXPECT_EQ(decoded->first().periodEnd, core::DateTime::local(2024, 2, 15));
    EXPECT_EQ(decoded->first().amount, 400.0);
    EXPECT_EQ(decoded->first().terms.months, 1);
}

// The cases start from one valid item and change a single thing, so each message can be traced to
// its cause.
TEST(RentScheduleRecords, decodingRefusesForeignEmptyDuplicateAndInvalidAllocations)
{
    // The two dates are filled in one call, then the numbers one by one, each taking the lowest
    // placeholder left. Doubles are written with up to six significant digits, enough for 100.01
    // but not for much larger amounts with cents. The terms stay at 1000 for one month whatever
    // amount is due.
    const auto item = [](const char *due, const char *end, double amountDue, double amount, int months = 1) {
        return rq(R"({"agreement_id":"a1","due_date":"%1","period_end":"%2","amount_due":%3,"months":%4,)"
                 R"("terms":{"amount":1000,"months":1},"amount":%5})")
            .arg(rq(due), rq(end))
            .arg(amountDue)
            .arg(months)
            .arg(amount);
    };
    const QByteArray ok = item("2024-01-15", "2024-02-15", 100, 50).toUtf8();
    // Ends a month later than the first item but has the same agreement and due day. The pair is
    // refused as a duplicate, so a different end does not make an item distinct.
    const QByteArray sameDay = item("2024-01-15", "2024-03-15", 100, 50).toUtf8();
    const QByteArray twoItems = ok + "," + sameDay;
    const QByteArray zeroOnZero = item("2024-01-15", "2024-02-15", 0, 0).toUtf8();
    const QByteArray zeroOnDue = item("2024-01-15", "2024-02-15", 100, 0).toUtf8();
    const QByteArray overAmount = item("2024-01-15", "2024-02-15", 100, 100.01).toUtf8();
    const QByteArray endAtStart = item("2024-01-15", "2024-01-15", 100, 50).toUtf8();
    const QByteArray noMonths = item("2024-01-15", "2024-02-15", 100, 50, 0).toUtf8();
    const QByteArray negative = item("2024-01-15", "2024-02-15", 100, -5).toUtf8();
    // Another envelope version gives the same message as another contract. A negative amount is
    // stopped by the money check with its own message, while 100.01 on a due of 100 is valid money
    // and fails as an allocation.
    const struct {
        QString text;
        const char *message;
    } cases[] = {
        {allocationText("c2", ok.constData()), "Allocation belongs to a different contract."},
        {allocationText("c1", ok.constData(), 2), "Allocation belongs to a different contract."},
        {allocationText("c1", ""), "Empty or duplicate rental allocations."},
        {allocationText("c1", twoItems.constData()), "Empty or duplicate rental allocations."},
        {allocationText("c1", zeroOnDue.constData()), "Invalid rental allocation."},
        {allocationText("c1", overAmount.constData()), "Invalid rental allocation."},
        {allocationText("c1", endAtStart.constData()), "Invalid rental allocation."},
        {allocationText("c1", noMonths.constData()), "Invalid rental allocation."},
        {allocationText("c1", negative.constData()), "A rental amount must be finite and positive."},
    };
    for (const auto &c : cases) {
        const auto failed1 = RentalAllocation::decode(c.text, rq("c1"));
        ASSERT_FALSE(failed1.has_value());
        EXPECT_EQ(failed1.error(), recordsFormatError(c.message)) << c.text.toStdString();
    }

    // A zero payment is accepted only where nothing is due; the same zero on a due of 100 is
    // refused above.
    EXPECT_TRUE(RentalAllocation::decode(allocationText("c1", zeroOnZero.constData()), rq("c1")).has_value());
    const auto failed2 = RentalAllocation::decode(rq("not json"), rq("c1"));
    ASSERT_FALSE(failed2.has_value());
    EXPECT_EQ(failed2.error().kind, RentalErrorKind::format);
    // Here the text is valid JSON but the items are an object, so the kind is type and not format.
    EXPECT_EQ(
        RentalAllocation::decode(rq(R"({"version":1,"contract_id":"c1","items":{}})"), rq("c1")).error().kind,
        RentalErrorKind::type);
}

// Fee decisions live inside the allocation JSON of a receipt, so adding them must leave the
// allocations before them in place.
TEST(RentScheduleRecords, feeDecisionsReadDefaultsAndGoLastInTheAllocation)
{
    const QString stored = allocationText("c1", monthItem);
    // An allocation without fees and no allocation at all both read as an empty list, not as an
    // error.
    EXPECT_EQ(RentalFeeDecision::fromAllocationJson(stored), QList<RentalFeeDecision>());
    EXPECT_EQ(RentalFeeDecision::fromAllocationJson(std::nullopt), QList<RentalFeeDecision>());

    const RentalFeeDecision decision {rq("2024-01-15"), rq("USD"), 25.5, RentalFunding::deposit, true};
    // Takes the stored text and returns a new one with the late fees as the last key; the closing
    // brackets in the expected ending show that nothing follows them.
    const auto withFees = withFeeDecisions(stored, {decision});
    ASSERT_TRUE(withFees.has_value());
    EXPECT_TRUE(
        withFees->endsWith(rq(R"("late_fees":[{"period_key":"2024-01-15","currency":"USD","amount":25.5,)"
                             R"("funding":"deposit","agreed":true}]})")));
    // Reading through a receipt gives back the same decision, which closes the loop from record to
    // text to record.
    Payment receipt;
    receipt.allocationJson = *withFees;
    EXPECT_EQ(RentalFeeDecision::fromReceipt(receipt), QList<RentalFeeDecision> {decision});

    // A null currency becomes ETB and a missing agreement flag becomes false.
    const auto defaults = RentalFeeDecision::fromJson(
        core::OrderedJson::parse(R"({"period_key":"2024-01-15","currency":null,"amount":10,"funding":"waived"})"));
    EXPECT_EQ(defaults, (RentalFeeDecision {rq("2024-01-15"), rq("ETB"), 10, RentalFunding::waived, false}));
    // Only a real boolean counts as agreed: the number 1 reads as false and causes no error, so
    // consent is never inferred from another type.
    const auto oddAgreed = RentalFeeDecision::fromJson(
        core::OrderedJson::parse(R"({"period_key":"k","amount":10,"funding":"tenant","agreed":1})"));
    EXPECT_EQ(oddAgreed->agreed, false);
    // Funding has no fallback, unlike currency and the flag; an unknown name is refused with the
    // argument kind.
    const auto badFunding = RentalFeeDecision::fromJson(
        core::OrderedJson::parse(R"({"period_key":"k","amount":10,"funding":"someone"})"));
    ASSERT_FALSE(badFunding.has_value());
    EXPECT_EQ(badFunding.error().kind, RentalErrorKind::argument);
}

TEST(RentScheduleRecords, termsHistoriesReadSortedVersionsAndLegacySnapshots)
{
    // The March version is listed before the January one, so the decoder has to sort. The shared
    // item is raised from 400 to 1000 to make a fully paid snapshot; the closing brace in the
    // pattern limits the replacement to the last amount and leaves the terms alone.
    const QString text = rq(R"({"version":1,"items":[)"
                           R"({"effective_from":"2024-03-01","amount":1200,"months":1,)"
                           R"("previous_terms":{"amount":1000,"months":1}},)"
                           R"({"effective_from":"2024-01-01","amount":1000,"months":1}],)"
                           R"("legacy_receipts":[{"payment_id":"p1","allocation":%1}]})")
                             .arg(rq(monthItem).replace(rq(R"("amount":400.0})"), rq(R"("amount":1000.0})")));
    const auto history = RentalTermsHistory::decode(text);
    ASSERT_TRUE(history.has_value());
    ASSERT_EQ(history->versions.size(), 2);
    // January now comes first, and only March, which replaced other terms, has previous ones.
    EXPECT_EQ(history->versions[0].effectiveFrom, core::DateTime::local(2024, 1, 1));
    EXPECT_EQ(history->versions[1].terms.amount, 1200.0);
    EXPECT_EQ(history->versions[1].previousTerms->amount, 1000.0);
    EXPECT_FALSE(history->versions[0].previousTerms.has_value());
    ASSERT_EQ(history->legacyReceipts.size(), 1);
    EXPECT_EQ(history->legacyReceipts[0].paymentId, rq("p1"));

    // Written back, versions keep the list order and previous terms only where present.
    EXPECT_EQ(RentalTermsHistory::decode(history->encode())->encode(), history->encode());
    EXPECT_TRUE(
        history->encode().startsWith(rq(R"({"version":1,"items":[{"effective_from":"2024-01-01",)"
                                       R"("amount":1000.0,"months":1},{"effective_from":"2024-03-01")")));

    // Each text breaks one rule: an unknown version, no items, a frequency of 0, and a year
    // outside the supported range. The date error passes through with its own message.
    const struct {
        const char *json;
        const char *message;
    } failures[] = {
        {R"({"version":2,"items":[{"effective_from":"2024-01-01","amount":1,"months":1}]})",
            "Unsupported rental terms history."},
        {R"({"version":1,"items":[],"legacy_receipts":[]})", "Rental terms history is empty."},
        {R"({"version":1,"items":[{"effective_from":"2024-01-01","amount":1,"months":0}]})",
            "Invalid payment frequency."},
        {R"({"version":1,"items":[{"effective_from":"294247-01-10","amount":1,"months":1}]})",
            "Invalid date format: 294247-01-10"},
    };
    for (const auto &c : failures) {
        const auto failed = RentalTermsHistory::decode(rq(c.json));
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error(), recordsFormatError(c.message)) << c.json;
    }
    // The payment id is a number here, and it is refused as a type error instead of being turned
    // into text.
    EXPECT_EQ(
        RentalTermsHistory::decode(rq(R"({"version":1,"items":[{"effective_from":"2024-01-01","amount":1,)"
                                     R"("months":1}],"legacy_receipts":[{"payment_id":7}]})"))
            .error()
            .kind,
        RentalErrorKind::type);
}

// The prefix depends on the kind, so the same message reads differently as a format or an argument
// error.
TEST(RentScheduleRecords, errorsPrintInTheirKindsTextForm)
{
    EXPECT_EQ(RentalError::format(rq("Invalid rental allocation.")).text(),
        rq("FormatException: Invalid rental allocation."));
    EXPECT_EQ(RentalError::argument(rq("x")).text(), rq("Invalid argument(s): x"));
}
