/*
 * Tests how open leases become the snapshots that reminders are planned from. One source reads
 * them from the store by paged SQL, the other builds them from the stored models, and where
 * results are compared both must give the same list. The session decides whose contracts and which
 * properties are visible, so tests change its user or access list between loads. Further tests
 * cover the query plan, the lasting switch to a fallback after a failed load, an index that must
 * wait for a held transaction, and the forms of stored dates.
 */
#include "features/notifications/data/vadar_lease_notification_source.h"
#include "lease/lease_fixture.h"
#include "support/event_loop.h"

#include "core/held_transaction.h"
#include "core/statement.h"
#include "core/transaction.h"
#include "read_model/pms_read_model_schema.h"

#include <QMap>
#include <QSet>

using namespace leasetest;
using namespace notifications;

namespace {

// The helpers tie rows together by id: contract "c1" has agreement "a-c1" and tenant "t-c1".
// Contract ids must therefore match between the calls of a test.
class VadarLeaseNotificationSourceTest : public LeaseStoreTest {
protected:
    // Stores the contract with its agreement but no tenant row, so the tenant id points nowhere
    // until addTenant is called. A value for endedOn makes the contract a closed one.
    void addContract(const QString &id, const QString &property = QStringLiteral("p1"),
        std::optional<core::DateTime> endedOn = std::nullopt,
        const QString &owner = QStringLiteral("owner-1"))
    {
        store::Contract contract;
        contract.contractId = id;
        contract.userId = owner;
        contract.propertyId = property;
        contract.tenantId = QStringLiteral("t-") + id;
        contract.propertyType = core::PropertyType::room;
        contract.contractStartDate = core::DateTime::local(2025, 3, 10);
        contract.contractEndDate = core::DateTime::local(2026, 3, 10);
        contract.contractEndedOn = endedOn;
        m_store->upsert(contract);
        store::Agreement agreement;
        agreement.agreementId = QStringLiteral("a-") + id;
        agreement.contractId = id;
        // With one month per cycle, paid cycles equal paid months, so expected counts can be added
        // up from the payments.
        agreement.paymentCycle = 1;
        agreement.rentPrice = 1000;
        agreement.userId = owner;
        agreement.propertyId = property;
        m_store->upsert(agreement);
    }
    // Owner and property are fixed to "owner-1" and "p1", which fits contracts added with the
    // default arguments.
    void addPayment(
        const QString &contractId, const QString &id, std::optional<qint64> cycles, bool paid = true)
    {
        store::Payment payment;
        payment.paymentId = id;
        payment.agreementId = QStringLiteral("a-") + contractId;
        // The payment date alone marks a payment as paid. The amount and cycles are stored either
        // way.
        if (paid)
            payment.actualPayedDate = core::DateTime::local(2025, 3, 11);
        payment.paidAmount = 1000;
        payment.paidForCycle = cycles;
        payment.userId = QStringLiteral("owner-1");
        payment.propertyId = QStringLiteral("p1");
        m_store->upsert(payment);
    }
    void addTenant(const QString &contractId, const QString &first, std::optional<QString> last,
        std::optional<QString> business)
    {
        store::Tenant tenant;
        tenant.tenantId = QStringLiteral("t-") + contractId;
        tenant.userId = QStringLiteral("owner-1");
        tenant.tenantFirstName = first;
        tenant.tenantLastName = std::move(last);
        tenant.businessName = std::move(business);
        m_store->upsert(tenant);
    }
    QList<LeaseNotificationSnapshot> load(LeaseNotificationSource &source)
    {
        return runTask(source.loadOpenLeaseSnapshots());
    }
    // The fallback builds the same snapshots from the stored models.
    void expectTheModelSourceAgrees(const QList<LeaseNotificationSnapshot> &raw)
    {
        // Built anew at each call over the same store and session, so it sees the user and access
        // list as they stand then. Comparing lists checks the order of the snapshots as well as
        // their content.
        VadarModelLeaseNotificationSource model(*m_store, m_session);
        EXPECT_EQ(load(model), raw);
    }
};

// A fallback that answers with one fixed snapshot, counting its loads.
class CountingSnapshotSource final : public LeaseNotificationSource {
public:
    QCoro::Task<QList<LeaseNotificationSnapshot>> loadOpenLeaseSnapshots() override
    {
        ++loads;
        co_return QList<LeaseNotificationSnapshot> {{QStringLiteral("from-fallback"),
            core::DateTime::local(2025, 1, 1), 0, QStringLiteral("A tenant"), {}}};
    }
    int loads = 0;
};

TEST_F(VadarLeaseNotificationSourceTest, ReadsOpenContractsWithPaidMonthsAndTenantNames)
{
    addContract(QStringLiteral("c1"));
    addPayment(QStringLiteral("c1"), QStringLiteral("p-a"), 2);
    addPayment(QStringLiteral("c1"), QStringLiteral("p-b"), 0); // paid, counts one month
    addPayment(QStringLiteral("c1"), QStringLiteral("p-c"), std::nullopt); // paid, counts one month
    addPayment(QStringLiteral("c1"), QStringLiteral("p-d"), 5, false); // not paid
    // The business name is only blanks, so it must not win over the first name, which is expected
    // without its surrounding spaces.
    addTenant(QStringLiteral("c1"), QStringLiteral(" Almaz "), std::nullopt, QStringLiteral("  "));
    addContract(QStringLiteral("c2"));
    // Blank first and last names leave nothing to show, so the snapshot falls back to "A tenant".
    addTenant(QStringLiteral("c2"), QStringLiteral(" "), QStringLiteral(" "), std::nullopt);
    // Ended on 1 April 2025, so it is not open and must be missing from the result.
    addContract(QStringLiteral("c3"), QStringLiteral("p1"), core::DateTime::local(2025, 4, 1));
    addContract(QStringLiteral("c4"));
    // A business name that is not blank is preferred to the personal name and is trimmed.
    addTenant(
        QStringLiteral("c4"), QStringLiteral("A"), QStringLiteral("B"), QStringLiteral(" Lemma Trading "));
    addContract(QStringLiteral("other"), QStringLiteral("p1"), std::nullopt, QStringLiteral("owner-2"));

    VadarLeaseNotificationSource source(m_store->database(), m_session);
    const QList<LeaseNotificationSnapshot> snapshots = load(source);
    // Of the five contracts, "c3" has ended and "other" belongs to another owner. The rest come in
    // id order, so index 2 is "c4".
    ASSERT_EQ(snapshots.size(), 3);
    // Paid cycles are 2 + 1 + 1 = 4, as the unpaid five are ignored. There is no due date because
    // the agreement has no history of terms.
    EXPECT_EQ(snapshots[0],
        (LeaseNotificationSnapshot {QStringLiteral("c1"), core::DateTime::local(2025, 3, 10), 4,
            QStringLiteral("Almaz"), std::nullopt}));
    EXPECT_EQ(snapshots[1].tenantName, QStringLiteral("A tenant"));
    EXPECT_EQ(snapshots[1].paidCycles, 0);
    EXPECT_EQ(snapshots[2].tenantName, QStringLiteral("Lemma Trading"));
    expectTheModelSourceAgrees(snapshots);
}

TEST_F(VadarLeaseNotificationSourceTest, AContractWithTermChangesIsDueAtItsFirstOutstandingPeriod)
{
    addContract(QStringLiteral("c1"));
    const std::vector<store::Agreement> agreements = m_store->get<store::Agreement>(
        store::StoreQuery::where(QStringLiteral("agreementId"), QStringLiteral("a-c1")));
    ASSERT_EQ(agreements.size(), 1u);
    store::Agreement agreement = agreements.front();
    // The stored terms are what make the source work out a due date itself. They begin on the
    // contract's start date with 1000 for each single month.
    agreement.termsHistoryJson = QStringLiteral(
        R"({"version":1,"items":[{"effective_from":"2025-03-10","amount":1000,"months":1}]})");
    m_store->upsert(agreement);
    // One paid month covers the period from 10 March, so the first outstanding one begins on 10
    // April.
    addPayment(QStringLiteral("c1"), QStringLiteral("p-a"), 1);
    VadarLeaseNotificationSource source(m_store->database(), m_session);
    const QList<LeaseNotificationSnapshot> snapshots = load(source);
    ASSERT_EQ(snapshots.size(), 1);
    ASSERT_TRUE(snapshots[0].nextDueDate.has_value());
    EXPECT_EQ(snapshots[0].nextDueDate->date(), QDate(2025, 4, 10));
    // The schedule was read and computed on the background reader, not on this thread.
    EXPECT_EQ(source.workerLedgerReads(), 1);
    expectTheModelSourceAgrees(snapshots);

    // Fully paid ahead: the schedule has no outstanding period and the lease is left out by both.
    for (int month = 0; month < 12; ++month)
        addPayment(QStringLiteral("c1"), QStringLiteral("ahead-%1").arg(month), 1);
    EXPECT_TRUE(load(source).isEmpty());
    expectTheModelSourceAgrees({});
}

TEST_F(VadarLeaseNotificationSourceTest, PagesThroughThousandsOfContractsByKey)
{
    {
        // A single transaction spares SQLite a commit for each of the 3001 inserts. It is
        // committed and its scope closed before the source reads.
        core::Transaction transaction(m_store->database());
        // The number is padded to five digits, "k00000" to "k03000", so that the text order of the
        // keys equals their numeric order. These contracts have no agreement, payment or tenant
        // row.
        for (int i = 0; i < 3001; ++i)
            m_store->database().exec(QStringLiteral(
                "INSERT INTO Contract (contract_id, user_id, property_id, tenant_id, contract_start_date) "
                "VALUES ('k%1', 'owner-1', 'p1', 't', '2025-03-10T00:00:00.000000')")
                                         .arg(i, 5, 10, QLatin1Char('0')));
        transaction.commit();
    }
    VadarLeaseNotificationSource source(m_store->database(), m_session);
    const QList<LeaseNotificationSnapshot> snapshots = load(source);
    EXPECT_EQ(snapshots.size(), 3001);
    // This count follows from the page size, so changing that size changes it here and in the
    // worker count below.
    EXPECT_EQ(source.pageQueries(), 3);
    // The size alone would not show a page boundary that repeats one contract and skips another.
    // Distinct ids do.
    QSet<QString> ids;
    for (const LeaseNotificationSnapshot &snapshot : snapshots)
        ids.insert(snapshot.contractId);
    EXPECT_EQ(ids.size(), 3001);
    // The store file is in WAL mode, so the pages were read on the background reader.
    EXPECT_EQ(source.workerQueries(), 3);
    expectTheModelSourceAgrees(snapshots);
}

// Each contract's agreements, payments and tenant are found by their keys, never by walking all of
// the owner's rows for every contract (seconds a page on 20,000 leases): on the store's own indexes
// and beside the read model's, which start with the owner.
TEST_F(VadarLeaseNotificationSourceTest, APageFindsEachJoinedRowByItsKey)
{
    core::Database &db = m_store->database();
    const auto expectKeyedJoins = [&](const char *indexes) {
        // The page SQL depends on the number of property ids, so the joins are checked both with
        // -1, which is no real count, and with a list of three.
        for (const qsizetype propertyIds : {qsizetype(-1), qsizetype(3)}) {
            core::Statement plan = db.prepare(QStringLiteral("EXPLAIN QUERY PLAN ")
                + VadarLeaseNotificationSource::snapshotPageSql(propertyIds));
            QMap<QString, QString> steps;
            // Column 3 of EXPLAIN QUERY PLAN holds the readable step, and in a SEARCH step the
            // second word names the table. Scans are not collected, so a scanned table has an
            // empty entry and fails the check below.
            while (plan.step()) {
                const QStringList words = plan.columnText(3).split(u' ');
                if (words.size() > 1 && words[0] == QLatin1String("SEARCH"))
                    steps.insert(words[1], plan.columnText(3));
            }
            for (const auto &[table, key] : {std::pair {"a", "contract_id=?"},
                     std::pair {"p", "agreement_id=?"}, std::pair {"t", "tenant_id=?"}})
                EXPECT_TRUE(steps.value(QLatin1String(table)).contains(QLatin1String(key)))
                    << indexes << ", " << propertyIds
                    << " ids: " << steps.value(QLatin1String(table)).toStdString();
        }
    };
    // The store's own indexes have to be checked first, because installing the read model adds its
    // indexes to the same database for the rest of the test.
    expectKeyedJoins("the store's indexes");
    pms::PmsReadModelSchema::install(db);
    expectKeyedJoins("the read model's indexes");
}

TEST_F(VadarLeaseNotificationSourceTest, ATeamMemberSeesOnlyAccessibleProperties)
{
    addContract(QStringLiteral("c1"), QStringLiteral("p1"));
    addContract(QStringLiteral("c2"), QStringLiteral("p2"));
    // The member has neither an access list in the session nor a stored grant, so no property is
    // visible.
    m_session.updateUser(member(QStringLiteral("m1"), QStringLiteral("owner-1")));
    VadarLeaseNotificationSource source(m_store->database(), m_session);
    EXPECT_TRUE(load(source).isEmpty());
    // With no accessible property the load returns before it queries a single page.
    EXPECT_EQ(source.pageQueries(), 0);

    // The blank and the repeated id must neither fail the load nor return "c2" twice.
    m_session.updatePropertyAccess({QStringLiteral("p2"), QStringLiteral(""), QStringLiteral("p2")});
    const QList<LeaseNotificationSnapshot> snapshots = load(source);
    ASSERT_EQ(snapshots.size(), 1);
    EXPECT_EQ(snapshots[0].contractId, QStringLiteral("c2"));
    expectTheModelSourceAgrees(snapshots);
}

TEST_F(VadarLeaseNotificationSourceTest, WithoutTheSessionsListTheStoredGrantsDecide)
{
    addContract(QStringLiteral("c1"), QStringLiteral("p1"));
    addContract(QStringLiteral("c2"), QStringLiteral("p2"));
    m_session.updateUser(member(QStringLiteral("m1"), QStringLiteral("owner-1")));
    // No access list is set in the session here, so the stored grants are used. The second grant
    // belongs to another member and must not open "p2" to "m1".
    m_store->upsert(
        store::UserPropertyAccess::grant(QStringLiteral("m1"), QStringLiteral("p1"), std::nullopt));
    m_store->upsert(
        store::UserPropertyAccess::grant(QStringLiteral("m2"), QStringLiteral("p2"), std::nullopt));
    VadarLeaseNotificationSource source(m_store->database(), m_session);
    const QList<LeaseNotificationSnapshot> granted = load(source);
    ASSERT_EQ(granted.size(), 1);
    EXPECT_EQ(granted[0].contractId, QStringLiteral("c1"));
    expectTheModelSourceAgrees(granted);
}

TEST_F(VadarLeaseNotificationSourceTest, OneFailedRawLoadMovesTheProcessToTheFallback)
{
    addContract(QStringLiteral("c1"));
    auto fallback = std::make_shared<CountingSnapshotSource>();
    VadarLeaseNotificationSource source(m_store->database(), m_session, fallback);
    // A member without an owner makes the raw load fail. As a fallback was passed in, the caller
    // gets its snapshot instead of an exception.
    m_session.updateUser(member(QStringLiteral("m1"), QString()));
    ASSERT_EQ(load(source).size(), 1);
    EXPECT_EQ(fallback->loads, 1);
    EXPECT_TRUE(source.usesFallback());

    // The raw load could succeed for this user, yet the source stays with the fallback: the switch
    // is not undone by a valid session.
    m_session.updateUser(landlord(QStringLiteral("owner-1")));
    const QList<LeaseNotificationSnapshot> later = load(source);
    ASSERT_EQ(later.size(), 1);
    EXPECT_EQ(later[0].contractId, QStringLiteral("from-fallback"));
    EXPECT_EQ(fallback->loads, 2);
    // The failure came before the first page was read, and the raw query was not tried again
    // afterwards.
    EXPECT_EQ(source.pageQueries(), 0);
    const QString message = QStringLiteral(
        "Raw lease notification query is unavailable; using the Vadar-model fallback for this process.");
    // Two loads went through the fallback, but the switch is reported once.
    int reported = 0;
    for (const core::CrashEvent &event : m_reporter->events())
        reported += event.message == message ? 1 : 0;
    EXPECT_EQ(reported, 1);
}

// While a restore holds its transaction open across turns of the event loop, the plan reads on with
// the raw source and leaves the index it makes to a later plan: made then, it would be refused (and
// the failed load would move the process to the slower source) or go with the restore's Cancel.
TEST_F(VadarLeaseNotificationSourceTest, TheHistoryIndexWaitsUntilNoLongJobHoldsTheStore)
{
    addContract(QStringLiteral("c1"));
    addPayment(QStringLiteral("c1"), QStringLiteral("p-a"), 1);
    // Looks the index up in SQLite's own schema table, so it tells whether the index exists
    // whichever code made it.
    const auto indexed = [&] {
        core::Statement select = m_store->database().prepare(QStringLiteral(
            "SELECT count(*) FROM sqlite_master WHERE name = 'idx_pms_payment_agreement_history'"));
        return select.step() && select.columnInt64(0) == 1;
    };
    // The index must be missing at the start, otherwise finding it at the end would prove nothing.
    ASSERT_FALSE(indexed());
    auto fallback = std::make_shared<CountingSnapshotSource>();
    VadarLeaseNotificationSource source(m_store->database(), m_session, fallback);
    {
        // The transaction is held until the end of this block, so the load runs while the store is
        // taken and the later one after its release.
        const core::HeldTransaction held(m_store->database(), QStringLiteral("A restore holds the store"));
        const QList<LeaseNotificationSnapshot> snapshots = load(source);
        ASSERT_EQ(snapshots.size(), 1);
        EXPECT_EQ(snapshots[0].contractId, QStringLiteral("c1"));
        EXPECT_FALSE(source.usesFallback());
    }
    // Neither the load under the held transaction nor its release created the index. The next load
    // does.
    EXPECT_FALSE(indexed());
    EXPECT_EQ(load(source).size(), 1);
    EXPECT_TRUE(indexed());
    EXPECT_EQ(fallback->loads, 0);
}

TEST_F(VadarLeaseNotificationSourceTest, TheModelSourceFailsLikeTheRawOne)
{
    VadarModelLeaseNotificationSource model(*m_store, m_session);
    m_session.updateUser(std::nullopt);
    EXPECT_THROW(load(model), std::logic_error);
    // An owner id of blanks counts as missing, just like an absent user.
    m_session.updateUser(member(QStringLiteral("m1"), QStringLiteral(" ")));
    EXPECT_THROW(load(model), std::logic_error);
}

TEST_F(VadarLeaseNotificationSourceTest, FailsWithoutAUserOrAnOwner)
{
    // No fallback is passed here, so a failed load reaches the caller as an exception.
    VadarLeaseNotificationSource source(m_store->database(), m_session);
    m_session.updateUser(std::nullopt);
    try {
        load(source);
        FAIL();
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "Cannot schedule lease notifications without a user.");
    }
    m_session.updateUser(member(QStringLiteral("m1"), QStringLiteral(" ")));
    try {
        load(source);
        FAIL();
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "The current user has no landlord/team identifier.");
    }
}

TEST(VadarLeaseNotificationSourceDates, ReadsStoredStartDatesOfEveryForm)
{
    // The numeric forms below must all give this instant, 14 November 2023 at 22:13:20 UTC.
    const core::DateTime instant = core::DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000);
    EXPECT_EQ(
        VadarLeaseNotificationSource::parseSqliteDate(core::SqlValue(qint64(1'700'000'000'000))), instant);
    // The size of the number decides its unit: this one is a thousand times larger, so it is read
    // as microseconds and divided down to the same instant.
    EXPECT_EQ(VadarLeaseNotificationSource::parseSqliteDate(core::SqlValue(qint64(1'700'000'000'000'000))),
        instant);
    // The fraction of a millisecond is cut off, not rounded up.
    EXPECT_EQ(VadarLeaseNotificationSource::parseSqliteDate(core::SqlValue(1'700'000'000'000.9)), instant);
    EXPECT_EQ(VadarLeaseNotificationSource::parseSqliteDate(core::SqlValue(QStringLiteral("1700000000000"))),
        instant);
    // Text without a zone is taken as local time.
    EXPECT_EQ(VadarLeaseNotificationSource::parseSqliteDate(
                  core::SqlValue(QStringLiteral("2025-03-10T00:00:00.000000"))),
        core::DateTime::local(2025, 3, 10));
    // Unreadable text gives no date instead of throwing, and so does a null column.
    EXPECT_EQ(
        VadarLeaseNotificationSource::parseSqliteDate(core::SqlValue(QStringLiteral("soon"))), std::nullopt);
    EXPECT_EQ(VadarLeaseNotificationSource::parseSqliteDate(core::SqlValue(nullptr)), std::nullopt);
}

} // namespace
