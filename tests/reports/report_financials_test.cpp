/*
 * Checks the rent arithmetic behind the reports: which terms of a lease are still unpaid, whether
 * a date falls in a range, and which agreement is the latest. Small builders make records with
 * just the fields these rules read, and termsOf runs unpaidTerms with one agreement and fixed
 * options. Expected amounts are in minor units, so 3,000 is written as 300000.
 */
#include "features/reports/data/report_financials.h"

#include <gtest/gtest.h>

using reports::ReportFinancials;
using reports::ReportRentTerm;

namespace {

// The rent is the price of a whole cycle, not of a month: 3,000 with a cycle of 3 is 1,000 a
// month.
lease::Agreement agreement(const char *id, std::optional<qint64> cycle, double rent = 3000)
{
    lease::Agreement a;
    a.agreementId = QString::fromLatin1(id);
    a.paymentCycle = cycle;
    a.rentPrice = rent;
    return a;
}

lease::Contract contract(core::DateTime start, std::optional<core::DateTime> end)
{
    lease::Contract c;
    c.contractId = QStringLiteral("c1");
    c.contractStartDate = start;
    c.contractEndDate = end;
    return c;
}

// With paid set to false the payment has no paid date, which makes it one that must not count.
lease::Payment payment(const char *agreementId, std::optional<qint64> months, bool paid = true)
{
    lease::Payment p;
    p.paymentId = QStringLiteral("p-%1").arg(QString::fromLatin1(agreementId));
    p.agreementId = QString::fromLatin1(agreementId);
    p.paidForCycle = months;
    if (paid)
        p.actualPayedDate = core::DateTime::local(2025, 1, 2);
    return p;
}

QList<ReportRentTerm> termsOf(
    const lease::Agreement &current, const lease::Contract &c, const QList<lease::Payment> &payments = {})
{
    // A failure is recorded by the EXPECT and then turned into an empty list, so a case that
    // expects no terms cannot hide it.
    const auto terms = ReportFinancials::unpaidTerms(
        current, {current}, c, payments, {false, core::DateTime::local(2025, 1, 1)});
    EXPECT_TRUE(terms.has_value());
    return terms.value_or(QList<ReportRentTerm> {});
}

} // namespace

TEST(ReportFinancials, TermWayCountsWholeCyclesAndProRatesTheLast)
{
    const core::DateTime jan = core::DateTime::local(2025, 1, 1);
    struct Case {
        const char *name;
        lease::Agreement current;
        core::DateTime end;
        QList<lease::Payment> payments;
        QList<ReportRentTerm> expected;
    };
    // The end date is not part of the lease: 1 January to 1 August is seven months, giving terms
    // of 3, 3 and 1. A part month is charged by days, 1,000 × 15 / 31 = 483.87, and still counts
    // as one month. A cycle of 200 is cut to 120, so a month costs 25 and seven cost 175. Of the
    // three payments in the fifth case only the first counts, as one is for another agreement and
    // one is unpaid. A million paid cycles cover the whole lease, so no term is left.
    const Case cases[] = {
        {"7 months in cycles of 3", agreement("a1", 3), core::DateTime::local(2025, 8, 1), {},
            {{jan, 300000, 3}, {core::DateTime::local(2025, 4, 1), 300000, 3},
                {core::DateTime::local(2025, 7, 1), 100000, 1}}},
        // 15 of July's 31 days at 1,000 a month.
        {"a part month", agreement("a1", 3), core::DateTime::local(2025, 7, 16), {},
            {{jan, 300000, 3}, {core::DateTime::local(2025, 4, 1), 300000, 3},
                {core::DateTime::local(2025, 7, 1), 48387, 1}}},
        {"cycle 0 counts as 1", agreement("a1", 0), core::DateTime::local(2025, 3, 1), {},
            {{jan, 300000, 1}, {core::DateTime::local(2025, 2, 1), 300000, 1}}},
        {"cycle 200 counts as 120", agreement("a1", 200), core::DateTime::local(2025, 8, 1), {},
            {{jan, 17500, 7}}},
        {"paid months move the first term", agreement("a1", 3), core::DateTime::local(2025, 8, 1),
            {payment("a1", 3), payment("other", 3), payment("a1", 3, false)},
            {{core::DateTime::local(2025, 4, 1), 300000, 3}, {core::DateTime::local(2025, 7, 1), 100000, 1}}},
        {"paid cycles above a million count as a million", agreement("a1", 1),
            core::DateTime::local(2025, 8, 1), {payment("a1", 5'000'000'000LL)}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(termsOf(c.current, contract(jan, c.end), c.payments), c.expected) << c.name;
    // Without an end date there are no terms to list, whatever the cycle.
    EXPECT_TRUE(termsOf(agreement("a1", 3), contract(jan, std::nullopt)).isEmpty()) << "no end date";
}

TEST(ReportFinancials, DateRangeHoldsBothEndDaysWhole)
{
    // The times of day are there to be ignored: 23:59 on the last day is inside although the end
    // says 08:00, and midnight on the first day is inside although the start says 09:00.
    const core::DateTime start = core::DateTime::local(2025, 3, 1, 9);
    const core::DateTime end = core::DateTime::local(2025, 3, 31, 8);
    struct Case {
        std::optional<core::DateTime> value;
        bool inside;
    };
    const Case cases[] = {
        {core::DateTime::local(2025, 3, 31, 23, 59), true},
        {core::DateTime::local(2025, 4, 1, 0, 0), false},
        {core::DateTime::local(2025, 3, 1, 0, 0), true},
        {core::DateTime::local(2025, 2, 28, 23, 59), false},
        {std::nullopt, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReportFinancials::inInclusiveDateRange(c.value, start, end), c.inside)
            << (c.value ? c.value->toQDateTime().toString(Qt::ISODate).toStdString() : "none");
}

TEST(ReportFinancials, LatestAgreementByUpdateThenId)
{
    EXPECT_FALSE(ReportFinancials::latestAgreement({}).has_value());
    // An agreement without an update date ranks below any dated one. Its id "z" is the highest, so
    // it would win if ids were compared first.
    lease::Agreement undated = agreement("z", 1);
    lease::Agreement older = agreement("b", 1);
    older.updatedAt = core::DateTime::utc(2025, 1, 1);
    lease::Agreement tieLow = agreement("c", 1);
    tieLow.updatedAt = core::DateTime::utc(2025, 2, 1);
    lease::Agreement tieHigh = agreement("d", 1);
    tieHigh.updatedAt = core::DateTime::utc(2025, 2, 1);
    // The two tied agreements are listed with "d" before "c", so taking the last of equals would
    // give the wrong one; the higher id decides.
    const QList<lease::Agreement> all {undated, tieHigh, older, tieLow};
    EXPECT_EQ(ReportFinancials::latestAgreement(all)->agreementId, QStringLiteral("d"));
    EXPECT_EQ(ReportFinancials::latestAgreement({undated, older})->agreementId, QStringLiteral("b"));
}
