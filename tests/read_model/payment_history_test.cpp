/*
 * Exercises the repository's paged payment history on leases and payments written through the
 * fixture. A test builds the leases, adds payments and calls settle before it reads, then passes
 * the cursor of one page to the next request. The checks cover the bounds of the period, the
 * order, the contract figures on a row, a manager's narrower view and the search text. The paging
 * test adds that no payment is lost or repeated when many share a date.
 */
#include "read_repository_fixture.h"

#include <QRandomGenerator>

#include <set>

using namespace readmodeltest;

namespace {

const QString historyOwner = QStringLiteral("owner-1");
const QString historyManager = QStringLiteral("manager-1");

} // namespace

class PaymentHistoryTest : public ReadRepositoryTest {
protected:
    // Rooms R1 (building B1 of site S1) and R2 (site S2), a monthly lease on each.
    void buildLeases()
    {
        addProperty(historyOwner, QStringLiteral("S1"), QStringLiteral("Bole"), QStringLiteral("site"));
        addProperty(historyOwner, QStringLiteral("B1"), QStringLiteral("Tower"), QStringLiteral("building"),
            QStringLiteral("S1"));
        addProperty(historyOwner, QStringLiteral("R1"), QStringLiteral("Room 1"), QStringLiteral("room"),
            QStringLiteral("B1"));
        addProperty(historyOwner, QStringLiteral("S2"), QStringLiteral("Piassa"), QStringLiteral("site"));
        addProperty(historyOwner, QStringLiteral("R2"), QStringLiteral("Room 2"), QStringLiteral("room"),
            QStringLiteral("S2"));
        addTenant(historyOwner, QStringLiteral("T1"), QStringLiteral("R1"), QStringLiteral("Abebe"));
        // The name holds _ and %, which are wildcards in SQL LIKE, so the searches can show that
        // they are matched as plain characters.
        addTenant(historyOwner, QStringLiteral("T2"), QStringLiteral("R2"), QStringLiteral("Sara_50%"));
        // C1 runs through the twelve months of 2024, while C2 has no end date.
        addContract(historyOwner, QStringLiteral("C1"), QStringLiteral("T1"), QStringLiteral("R1"),
            QStringLiteral("2024-01-01T00:00:00.000000"), QStringLiteral("2024-12-31T00:00:00.000000"));
        addContract(historyOwner, QStringLiteral("C2"), QStringLiteral("T2"), QStringLiteral("R2"),
            QStringLiteral("2024-01-01T00:00:00.000000"), std::nullopt);
        addAgreement(historyOwner, QStringLiteral("G1"), QStringLiteral("C1"), QStringLiteral("R1"), 1000, 1);
        addAgreement(historyOwner, QStringLiteral("G2"), QStringLiteral("C2"), QStringLiteral("R2"), 1000, 1);
        // The grant on B1 takes in R1 beneath it but not R2, which stands under S2.
        grant(historyManager, QStringLiteral("B1"));
    }
    // Asks for May 2024, with the start included and the end excluded: a payment at midnight on 1
    // May is listed, one at midnight on 1 June is not. The owner stays the same for both kinds of
    // user, and only userId and isLandlord change.
    pms::PaymentHistoryRequest historyRequest(int limit = 120, bool landlord = true) const
    {
        pms::PaymentHistoryRequest request;
        request.ownerId = historyOwner;
        request.userId = landlord ? historyOwner : historyManager;
        request.isLandlord = landlord;
        request.start = core::DateTime::local(2024, 5, 1);
        request.end = core::DateTime::local(2024, 6, 1);
        request.limit = limit;
        return request;
    }
    // Follows the cursors to the last page and returns the ids in the order served. The request
    // stays unchanged between pages.
    QStringList historyIds(const pms::PaymentHistoryRequest &request)
    {
        QStringList ids;
        std::optional<pms::PaymentHistoryCursor> after;
        // The cap ends the loop should the cursor stop advancing. The longest walk here, 300
        // payments at one a page, needs 300 rounds.
        for (int i = 0; i < 1000; ++i) {
            const auto page = runTask(m_repository->getPaymentHistoryPage(request, after));
            for (const pms::PaymentHistoryReadRow &row : page.items)
                ids << row.payment.paymentId.value_or(QString());
            // A missing cursor must end the walk as well, since an empty one asks for the first
            // page again.
            if (!page.hasMore || !page.nextCursor)
                break;
            after = page.nextCursor;
        }
        return ids;
    }
};

TEST_F(PaymentHistoryTest, APeriodsPaymentsNewestFirstWithTheirContractFigures)
{
    buildLeases();
    // Paid before the period, so it is not listed, yet its 3 cycles count in the contract's total:
    // 3 + 1 from at-start gives the 4 expected below.
    addPayment(historyOwner, QStringLiteral("before"), QStringLiteral("G1"), QStringLiteral("R1"),
        QStringLiteral("2024-02-10T00:00:00.000000"), 1000, 3);
    addPayment(historyOwner, QStringLiteral("at-start"), QStringLiteral("G1"), QStringLiteral("R1"),
        core::DateTime::local(2024, 5, 1).toIso8601String(), 1000, 1);
    addPayment(historyOwner, QStringLiteral("mid"), QStringLiteral("G2"), QStringLiteral("R2"),
        QStringLiteral("2024-05-15T14:45:10.250000"), 2000, 2);
    addPayment(historyOwner, QStringLiteral("at-end"), QStringLiteral("G2"), QStringLiteral("R2"),
        core::DateTime::local(2024, 6, 1).toIso8601String(), 1000, 1);
    addPayment(historyOwner, QStringLiteral("undated"), QStringLiteral("G2"), QStringLiteral("R2"), QString(),
        1000, 1);
    // Cleared in SQL so that the cell is NULL whatever the helper stored. A payment with no date
    // falls in no period.
    exec(QStringLiteral("UPDATE Payment SET actual_payed_date = NULL WHERE payment_id = 'undated'"));
    addPayment(historyOwner, QStringLiteral("no-amount"), QStringLiteral("G2"), QStringLiteral("R2"),
        QStringLiteral("2024-05-20T00:00:00.000000"), 0, 1);
    exec(QStringLiteral("UPDATE Payment SET paid_amount = NULL WHERE payment_id = 'no-amount'"));
    // Runs after the last change to Payment and before the delete below, which removes C2's due
    // terms as they stand by then.
    settle();
    // C2 has no due terms projected.
    exec(QStringLiteral("DELETE FROM PmsDueTerm WHERE contract_id = 'C2'"));

    const auto page = runTask(m_repository->getPaymentHistoryPage(historyRequest()));
    QStringList ids;
    for (const pms::PaymentHistoryReadRow &row : page.items)
        ids << row.payment.paymentId.value_or(QString());
    EXPECT_EQ(ids, (QStringList {"no-amount", "mid", "at-start"}));
    EXPECT_FALSE(page.hasMore);
    // Newest first puts the oldest row, at-start on contract C1, at the back.
    const pms::PaymentHistoryReadRow &first = page.items.back();
    EXPECT_EQ(first.totalDurationPaidFor, 4);
    EXPECT_EQ(first.contractDuration, 12);
    EXPECT_EQ(first.tenant.tenantFirstName, QStringLiteral("Abebe"));
    // Three levels with the site in front: S1, B1 and R1.
    ASSERT_EQ(first.hierarchy.size(), 3u);
    EXPECT_EQ(first.hierarchy.front().propertyName, QStringLiteral("Bole"));
    // The front row is no-amount on C2. Without due terms its duration is 0, but the row is still
    // listed, and its NULL amount shows as 0.
    EXPECT_EQ(page.items.front().contractDuration, 0);
    EXPECT_EQ(page.items.front().toUiMap().value(QStringLiteral("amount")).toDouble(), 0.0);

    EXPECT_EQ(historyIds(historyRequest(120, false)), QStringList {"at-start"});
    pms::PaymentHistoryRequest search = historyRequest();
    search.search = QStringLiteral("a_50%");
    EXPECT_EQ(historyIds(search), (QStringList {"no-amount", "mid"}));
    // Matches without regard to case, and on the building above R1 and not on the room's own name.
    search.search = QStringLiteral("tower");
    EXPECT_EQ(historyIds(search), QStringList {"at-start"});
    // As a LIKE pattern this would match T2's name, an a followed later by a 5. The empty result
    // shows that % is taken literally.
    search.search = QStringLiteral("a%5");
    EXPECT_TRUE(historyIds(search).isEmpty());
}

TEST_F(PaymentHistoryTest, PagingReturnsEveryPaymentOnceWithEqualPaidDates)
{
    buildLeases();
    // A fixed seed gives the same ids and dates on each run.
    QRandomGenerator random(117);
    QStringList expected;
    // Three moments occur, on 1, 11 and 21 May, so at least 100 of the 300 payments share one.
    // Pages of 1, 20 or 37 must then break inside a run of equal dates, where a cursor holding the
    // date alone would skip or repeat rows.
    for (int i = 0; i < 300; ++i) {
        // The random prefix keeps id order apart from insertion order, and the suffix i keeps ids
        // unique when a prefix comes up twice.
        const QString id
            = QStringLiteral("pay-%1-%2").arg(random.bounded(1000), 3, 10, QLatin1Char('0')).arg(i);
        // Few distinct moments, in the store's own text form: many payments share one.
        const core::DateTime paid = core::DateTime::local(2024, 5, 1 + int(random.bounded(3)) * 10, 9, 15);
        addPayment(historyOwner, id, random.bounded(2) ? QStringLiteral("G1") : QStringLiteral("G2"),
            QStringLiteral("R1"), paid.toIso8601String(), 100, 1);
        expected << id;
    }
    settle();
    // Both sides are sorted because this test is about completeness, not order.
    expected.sort();
    for (const int limit : {1, 20, 37, 120, 250, 400}) {
        const QStringList ids = historyIds(historyRequest(limit));
        EXPECT_EQ(sorted(ids), expected) << "limit " << limit;
        EXPECT_EQ(std::set<QString>(ids.begin(), ids.end()).size(), size_t(ids.size())) << "limit " << limit;
    }
    // A limit of 400 is cut to 250 rows, which leaves 50 of the 300 for a further page.
    const auto first = runTask(m_repository->getPaymentHistoryPage(historyRequest(400)));
    EXPECT_EQ(first.items.size(), 250u);
    EXPECT_TRUE(first.hasMore);
}
