/*
 * Loads rental payment ledgers in batches from rows written through the fixture's store, and
 * checks which contracts get a ledger, how the id list is spread over statements and when the
 * whole load throws. The fixture's helpers write contract, agreement and receipt rows whose ids
 * hang together by one contract id. Rows have to be stored before the load, since each load reads
 * the database through the query function it is given. A counting wrapper around that function
 * notes each statement, so a test can compare the exact sequence sent.
 */
#include "features/lease/data/rental_ledger_batch_source.h"
#include "features/lease/domain/rent_schedule_records.h"
#include "lease/lease_fixture.h"

using namespace leasetest;
using namespace lease;

namespace {

// A fixed local time keeps the schedules independent of the day the tests run. It lies inside the
// contract year that addContract writes.
const RentalScheduleContext scheduleContext {false, core::DateTime::local(2025, 6, 15, 10)};

class RentalLedgerBatchSourceTest : public LeaseStoreTest {
protected:
    // The load depends on the index created here: dropping it makes even a valid contract's load
    // throw, as the failure test shows.
    void SetUp() override
    {
        LeaseStoreTest::SetUp();
        // The read model installs this index; the payment reads are forced onto it.
        m_store->database().exec(
            QStringLiteral("CREATE INDEX IF NOT EXISTS idx_pms_payment_agreement_history ON "
                           "\"Payment\" (user_id, agreement_id, actual_payed_date, paid_for_cycle)"));
    }

    // A monthly contract from January 2025 with one agreement.
    void addContract(const QString &id, bool termsHistory, const QString &owner = QStringLiteral("owner-1"))
    {
        store::Contract contract;
        contract.contractId = id;
        contract.userId = owner;
        contract.propertyId = QStringLiteral("p1");
        contract.tenantId = QStringLiteral("t-") + id;
        contract.propertyType = core::PropertyType::room;
        contract.contractStartDate = core::DateTime::local(2025, 1, 1);
        contract.contractEndDate = core::DateTime::local(2026, 1, 1);
        m_store->upsert(contract);
        store::Agreement agreement;
        // Prefixing the contract id with "a-" lets addReceipt link a payment to its agreement
        // without a lookup.
        agreement.agreementId = QStringLiteral("a-") + id;
        agreement.contractId = id;
        agreement.paymentCycle = 1;
        agreement.rentPrice = 1000;
        agreement.userId = owner;
        agreement.propertyId = QStringLiteral("p1");
        // This flag opens one of two ways to a ledger: a stored terms history. The other way is an
        // allocated receipt.
        if (termsHistory)
            agreement.termsHistoryJson = historyJson();
        m_store->upsert(agreement);
    }
    // The owner is fixed to owner-1 here, unlike in addContract, so a receipt suits only that
    // owner's contracts.
    void addReceipt(const QString &contractId, const QString &id, bool allocated, double amount = 1000)
    {
        store::Payment payment;
        payment.paymentId = id;
        payment.agreementId = QStringLiteral("a-") + contractId;
        payment.actualPayedDate = core::DateTime::local(2025, 1, 2);
        payment.paidAmount = amount;
        // An allocated receipt leaves the cycle count at 0 and names its period in the JSON; a
        // legacy one counts one cycle and carries no JSON.
        payment.paidForCycle = allocated ? 0 : 1;
        payment.userId = QStringLiteral("owner-1");
        payment.propertyId = QStringLiteral("p1");
        if (allocated) {
            // The period is January 2025 at 1000 for one month. The default amount fills it, so a
            // second such receipt brings it to 2000 against 1000 due.
            const RentalAllocation allocation {QStringLiteral("a-") + contractId,
                core::DateTime::local(2025, 1, 1), core::DateTime::local(2025, 2, 1), 1000, 1,
                RentalTerms {1000, 1}, amount};
            payment.allocationJson = RentalAllocation::encode(contractId, {allocation});
        }
        m_store->upsert(payment);
    }
    static QString historyJson()
    {
        // The single entry starts on the contract's first day and repeats the agreement's own
        // terms, 1000 for one month.
        return QStringLiteral(
            R"({"version":1,"items":[{"effective_from":"2025-01-01","amount":1000,"months":1}]})");
    }

    // The query function with a record of the IN-list sizes of each statement.
    RawQuery countingQuery()
    {
        // The lambda keeps a pointer to the fixture, so the returned query must not outlive the
        // test.
        return [this, raw = rawQueryOn(m_store->database())](
                   const QString &sql, const std::vector<core::SqlValue> &args) {
            // Fields 0 to 3 are the first four words of the SQL. One argument is not a list id and
            // is taken off, so 301 arguments are noted as ":300".
            m_statements
                << QStringLiteral("%1:%2").arg(sql.section(QLatin1Char(' '), 0, 3)).arg(args.size() - 1);
            return raw(sql, args);
        };
    }

    QStringList m_statements;
};

TEST_F(RentalLedgerBatchSourceTest, OnlyContractsThatNeedASchedulePerOwnerGetOne)
{
    addContract(QStringLiteral("history"), true);
    addContract(QStringLiteral("allocated"), false);
    addReceipt(QStringLiteral("allocated"), QStringLiteral("r1"), true);
    addContract(QStringLiteral("legacy"), false);
    addReceipt(QStringLiteral("legacy"), QStringLiteral("r3"), false);
    addContract(QStringLiteral("foreign"), true, QStringLiteral("owner-2"));

    // Two of the five ids qualify. The legacy contract has neither history nor allocation, the
    // foreign one has a history but belongs to owner-2, and the unknown one has no row; these are
    // left out without an error.
    const auto ledgers = loadRentalPaymentLedgers({"history", "allocated", "legacy", "foreign", "unknown"},
        QStringLiteral("owner-1"), countingQuery(), scheduleContext);
    EXPECT_EQ(QSet<QString>(ledgers.keyBegin(), ledgers.keyEnd()), (QSet<QString> {"history", "allocated"}));
    // value() gives a default ledger for a missing key, so the key check above is what proves that
    // this ledger exists.
    EXPECT_TRUE(ledgers.value(QStringLiteral("history")).payments().isEmpty());
    EXPECT_EQ(ledgers.value(QStringLiteral("allocated")).payments().size(), 1);
}

TEST_F(RentalLedgerBatchSourceTest, IdListsAreChunkedAtThreeHundred)
{
    // An empty id list must return before any statement is sent.
    EXPECT_TRUE(
        loadRentalPaymentLedgers({}, QStringLiteral("owner-1"), countingQuery(), scheduleContext).isEmpty());
    EXPECT_TRUE(m_statements.isEmpty());

    QStringList ids;
    for (int i = 0; i < 650; ++i)
        ids << QStringLiteral("c%1").arg(i);
    // Only the last of the 650 ids has rows, so the result depends on the third chunk being read.
    m_store->inOneTransaction([&] { addContract(QStringLiteral("c649"), true); });
    const auto ledgers
        = loadRentalPaymentLedgers(ids, QStringLiteral("owner-1"), countingQuery(), scheduleContext);
    EXPECT_EQ(ledgers.size(), 1);
    // 650 ids split into 300, 300 and 50. Only the one id that qualified reaches the three table
    // reads, hence their count of 1.
    EXPECT_EQ(m_statements,
        (QStringList {"SELECT DISTINCT a.contract_id AS:300", "SELECT DISTINCT a.contract_id AS:300",
            "SELECT DISTINCT a.contract_id AS:50", "SELECT * FROM \"Agreement\":1",
            "SELECT * FROM \"Payment\":1", "SELECT * FROM \"Contract\":1"}));
}

TEST_F(RentalLedgerBatchSourceTest, AFailingScheduleOrAMissingIndexFailsTheWholeLoad)
{
    // This contract is valid by itself, yet its ledger is lost too, because one bad schedule fails
    // the batch.
    addContract(QStringLiteral("good"), true);
    addContract(QStringLiteral("overpaid"), false);
    addReceipt(QStringLiteral("overpaid"), QStringLiteral("r1"), true);
    addReceipt(QStringLiteral("overpaid"), QStringLiteral("r2"), true);
    try {
        (void)loadRentalPaymentLedgers(
            {"good", "overpaid"}, QStringLiteral("owner-1"), countingQuery(), scheduleContext);
        ADD_FAILURE() << "an overpaid period was accepted";
    } catch (const std::exception &error) {
        // The error has to name the contract at fault, whose id is "overpaid".
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("overpaid"))) << error.what();
    }
    // Only the valid contract is asked for now, so the missing index is the sole reason left to
    // throw.
    m_store->database().exec(QStringLiteral("DROP INDEX idx_pms_payment_agreement_history"));
    EXPECT_ANY_THROW((void)loadRentalPaymentLedgers(
        {"good"}, QStringLiteral("owner-1"), countingQuery(), scheduleContext));
}

TEST_F(RentalLedgerBatchSourceTest, TheAllocationColumnsAreDetected)
{
    EXPECT_TRUE(supportsRentalAllocationColumns(countingQuery()));
    core::Database bare = core::Database::openInMemory();
    // The column on Payment alone is not enough: Agreement here has nothing but its id, so
    // detection must answer false.
    bare.exec(QStringLiteral("CREATE TABLE \"Payment\" (payment_id TEXT, allocation_json TEXT)"));
    bare.exec(QStringLiteral("CREATE TABLE \"Agreement\" (agreement_id TEXT)"));
    EXPECT_FALSE(supportsRentalAllocationColumns(rawQueryOn(bare)));
}

} // namespace
