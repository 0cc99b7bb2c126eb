/*
 * Exercises the finance side of a lease against a real store: late and overstay fees, security
 * deposits, settling fees and resolving expenses. The fixture stores one contract with its
 * agreement and a deposit of 500; a test loads a snapshot, runs one operation on it and reads the
 * rows back. Finance entries live in the metadata of property logs, and fees that were paid also
 * have a Payment row, so most writes touch two tables and must succeed or fail as a whole.
 * Refusals are compared by their exact message and by a dump of the tables before and after.
 */
#include "core/data_change_notifier.h"
#include "features/lease/data/contract_finance_store.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/repositories/lease_write_frame.h"
#include "features/properties/data/models/property_log_model_mapper.h"
#include "features/properties/data/models/store_property_log_mapper.h"
#include "lease/lease_fixture.h"
#include "support/event_loop.h"
#include "support/printers.h"

#include <coroutine>

using namespace leasetest;
using lease::ContractFinanceSnapshot;
using lease::ContractFinanceStore;
using lease::FinanceRecordIds;
using lease::RentalFeeDecision;
using lease::RentalFinanceEntry;
using lease::RentalFinanceKind;
using lease::RentalFunding;

namespace {

const QString owner1 = QStringLiteral("owner-1");
// Messages are matched word for word throughout, so rewording one in the store means changing it
// here too.
const QString accessChanged = QStringLiteral("Account or property access changed. Open this page again.");
const QString noAccess = QStringLiteral("This property is unavailable or you no longer have access.");

// Late fee 300 ETB after a 5-day grace; the rent is 1000 a month from 1 January 2025 to 30 June.
const QString feeTerms
    = QStringLiteral(R"({"version":1,"gracePeriod":{"mode":"custom","value":5.0,"basis":"fixed"},)"
                     R"("lateFee":{"mode":"custom","value":300.0,"basis":"fixed","currency":"ETB"},)"
                     R"("securityDeposit":{"mode":"none"}})");

core::DateTime localDay(int year, int month, int day, int hour = 0)
{
    return core::DateTime::local(year, month, day, hour);
}

// Runs the task to its end and returns the text of the exception it threw, or an empty string when
// it succeeded. Comparing with "" therefore means that the operation was accepted.
QString failureOf(QCoro::Task<> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// For tasks that return a value, which is dropped since only the failure matters. A plain Task<>
// fits this template as well, but overload resolution prefers the non-template function above.
template<class T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        (void)runTask(std::move(task));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// For calls that throw directly instead of through a task, such as validateFeeDecisions.
QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

// The entry belongs to the fixture's contract c1 and tenant t1. Period key, receipt id and payment
// id stay unset; a test that needs a linked fee fills them in before storing it.
RentalFinanceEntry financeEntry(const QString &id, RentalFinanceKind kind, double amount, core::DateTime date,
    RentalFunding funding = RentalFunding::tenant)
{
    RentalFinanceEntry entry;
    entry.id = id;
    entry.contractId = QStringLiteral("c1");
    entry.tenantId = QStringLiteral("t1");
    entry.kind = kind;
    entry.amount = amount;
    entry.currency = QStringLiteral("ETB");
    entry.date = date;
    entry.funding = funding;
    return entry;
}

// The defaults of 300 and ETB match the late fee in feeTerms, so a bare decision is one the
// schedule agrees with and a refusal case changes just the argument it is about.
RentalFeeDecision decision(const char *periodKey, RentalFunding funding, double amount = 300,
    bool agreed = false, const char *currency = "ETB")
{
    return {QString::fromUtf8(periodKey), QString::fromUtf8(currency), amount, funding, agreed};
}

class ContractFinanceStoreTest : public LeaseStoreTest {
protected:
    void SetUp() override
    {
        // Must come first: the next line dereferences m_store, which the base fixture provides.
        LeaseStoreTest::SetUp();
        m_finance.emplace(*m_store, m_readSide, m_session, m_clock);
        // Makes p1 a property that the read side knows; the contract, the agreement and the notes
        // below all refer to it.
        m_readSide.properties << QStringLiteral("p1");
        store::Contract contract;
        contract.contractId = QStringLiteral("c1");
        contract.userId = owner1;
        contract.tenantId = QStringLiteral("t1");
        contract.propertyId = QStringLiteral("p1");
        contract.propertyType = core::PropertyType::room;
        contract.contractStartDate = localDay(2025, 1, 1);
        contract.isDurationPreferred = false;
        // The lease runs through 30 June, so an overstay can begin on 1 July at the earliest.
        contract.contractEndDate = localDay(2025, 6, 30);
        contract.rentalTermsJson = feeTerms;
        m_store->upsert(contract);
        store::Agreement agreement;
        agreement.agreementId = QStringLiteral("a1");
        agreement.contractId = QStringLiteral("c1");
        agreement.paymentCycle = 1;
        // With a cycle of 1 this is the monthly rent: periods start on the first of each month,
        // and their dates are the period keys the decisions use.
        agreement.rentPrice = 1000;
        agreement.userId = owner1;
        agreement.propertyId = QStringLiteral("p1");
        m_store->upsert(agreement);
        // 500 held.
        putNote(financeEntry(
            QStringLiteral("deposit-1"), RentalFinanceKind::depositReceived, 500, localDay(2025, 1, 1)));
    }

    ContractFinanceStore &finance() { return *m_finance; }
    // Loads the stored state anew on each call. Operations check against the snapshot they are
    // given, so tests take a new one after a write rather than reusing an old one.
    ContractFinanceSnapshot snapshot(const QString &currency = QStringLiteral("ETB"))
    {
        return runTask(finance().load(QStringLiteral("p1"), QStringLiteral("c1"), currency));
    }

    // Stores the entry as a note whose log id is the entry's id, so putting the same id again
    // replaces it. Passing metadata replaces the whole object, including the rental_finance part.
    void putNote(const RentalFinanceEntry &entry, std::optional<core::OrderedJson> metadata = std::nullopt)
    {
        properties::PropertyLogModel log;
        log.id = entry.id;
        log.propertyId = QStringLiteral("p1");
        log.userId = owner1;
        log.logType = core::LogType::note;
        log.title = core::enumName(entry.kind);
        log.createdAt = entry.date;
        log.metadata = metadata ? *metadata : core::OrderedJson {{"rental_finance", entry.toJson()}};
        log.updatedAt = entry.date;
        m_store->upsert(properties::PropertyLogModelMapper::toStoreModel(log));
    }
    // Returns the model as stored, which a test can pass on as the expense the user was shown.
    // updatedAt equals the creation time; the check for edits since then depends on it.
    properties::PropertyLogModel putLog(
        const QString &id, core::LogType type, std::optional<double> amount, core::DateTime created)
    {
        properties::PropertyLogModel log;
        log.id = id;
        log.propertyId = QStringLiteral("p1");
        log.userId = owner1;
        log.logType = type;
        log.title = id;
        log.amount = amount;
        log.createdAt = created;
        log.updatedAt = created;
        m_store->upsert(properties::PropertyLogModelMapper::toStoreModel(log));
        return log;
    }
    // Without a kind the row is an ordinary rent receipt. Fee payments pass a kind and keep cycle
    // 0, since they pay for no rent period. The stored row is returned because removing it later
    // takes the row itself.
    store::Payment putPayment(const QString &id, double amount, core::DateTime paid,
        std::optional<QString> kind = {}, qint64 cycle = 0)
    {
        store::Payment payment;
        payment.paymentId = id;
        payment.agreementId = QStringLiteral("a1");
        payment.actualPayedDate = paid;
        payment.paidAmount = amount;
        payment.paidForCycle = cycle;
        payment.userId = owner1;
        payment.propertyId = QStringLiteral("p1");
        payment.paymentKind = kind;
        return m_store->upsert(payment);
    }

    // Receipt r1 of January with late fee fee-1 and its cash payment cash-1 of the given kind.
    void putReceiptWithFee(const QString &cashKind)
    {
        // The three rows are tied together by ids only: the fee names r1 as its receipt and cash-1
        // as its payment. The kind of cash-1 is left to the caller, so a test can build a link
        // that does not fit.
        putPayment(QStringLiteral("r1"), 1000, localDay(2025, 1, 3), std::nullopt, 1);
        putPayment(QStringLiteral("cash-1"), 300, localDay(2025, 1, 3), cashKind);
        RentalFinanceEntry fee
            = financeEntry(QStringLiteral("fee-1"), RentalFinanceKind::lateFee, 300, localDay(2025, 1, 3));
        fee.periodKey = QStringLiteral("2025-01-01");
        fee.receiptId = QStringLiteral("r1");
        fee.paymentId = QStringLiteral("cash-1");
        putNote(fee);
    }

    std::optional<store::Payment> payment(const QString &id)
    {
        const auto rows
            = m_store->get<store::Payment>(store::StoreQuery::where(QStringLiteral("paymentId"), id));
        return rows.empty() ? std::nullopt : std::optional(rows.front());
    }
    std::optional<properties::PropertyLogModel> log(const QString &id)
    {
        const auto rows
            = m_store->get<store::PropertyLog>(store::StoreQuery::where(QStringLiteral("logId"), id));
        if (rows.empty())
            return std::nullopt;
        return properties::StorePropertyLogMapper::toModel(rows.front());
    }
    // fromLog returns its result in two layers: the star takes off the outer one, which must be
    // filled, and the inner optional is what callers test. A log that is not stored gives nullopt
    // as well.
    std::optional<RentalFinanceEntry> entryOf(const QString &logId)
    {
        const auto stored = log(logId);
        return stored ? *RentalFinanceEntry::fromLog(*stored) : std::nullopt;
    }

    void disarmFaults()
    {
        // Covers the six combinations of table and operation, with IF EXISTS because not all of
        // them need be armed. A fault on a third table would have to be added here, or it would
        // stay armed and break later writes.
        for (const char *table : {"Payment", "PropertyLog"}) {
            for (const char *op : {"INSERT", "UPDATE", "DELETE"})
                m_store->database().exec(
                    QStringLiteral("DROP TRIGGER IF EXISTS temp.fault_%1_%2").arg(table, op));
        }
    }

    // Runs the write once per row change it makes (table, n), failing that change, and checks that
    // every table of the store and its queue is as before.
    void expectEveryStepRollsBack(
        const std::vector<std::pair<QString, int>> &steps, const std::function<QCoro::Task<>()> &write)
    {
        // The same write runs again for each step, which is only sound because the rollback of the
        // step before has restored the starting state. A write that succeeded here would change
        // what the next one finds.
        for (const auto &[table, n] : steps) {
            SCOPED_TRACE((table + QStringLiteral(" change %1").arg(n)).toStdString());
            const auto before = allTables();
            failWriteNumber(table, n);
            // Also shows that the step exists: a write making fewer than n changes to the table
            // would run through and report no fault.
            EXPECT_TRUE(failureOf(write()).contains(QStringLiteral("injected fault")));
            // Disarmed before anything else is written, or the next real write would meet the
            // fault.
            disarmFaults();
            EXPECT_EQ(allTables(), before);
        }
    }

    // Filled in SetUp, since the store and the other objects it is built from are only ready after
    // the base fixture's own SetUp.
    std::optional<ContractFinanceStore> m_finance;
};

// The ids are fixed by literal values because repeated writes rely on them: a fee written twice
// lands on the same rows only as long as its name gives the same id. A change to how the name is
// put together would leave stored rows behind under their old ids.
TEST_F(ContractFinanceStoreTest, FeeRecordIdsAreNameBasedAndTheSameOnEveryMachine)
{
    // Python: uuid.uuid5(uuid.NAMESPACE_URL, name).
    EXPECT_EQ(FinanceRecordIds::lateFeeCash(
                  owner1, QStringLiteral("c1"), QStringLiteral("2025-01-01"), std::nullopt),
        "c18662b9-e110-50cb-ab4e-92773f7a0083");
    EXPECT_EQ(
        FinanceRecordIds::overstayNote(owner1, QStringLiteral("c1")), "ef2021ba-adf6-5455-8631-464ae08fb158");

    // A null receipt stands for a fee that is not tied to any receipt.
    const auto cash = [](const char *receipt) {
        return FinanceRecordIds::lateFeeCash(owner1, QStringLiteral("c1"), QStringLiteral("2025-01-01"),
            receipt ? std::optional(QString::fromUtf8(receipt)) : std::nullopt);
    };
    EXPECT_EQ(cash("r1"), cash("r1"));
    EXPECT_NE(cash("r1"), cash("r2"));
    // The name is built from the record type, owner, contract, period and receipt, joined by
    // slashes. Without a receipt the last part is the word "legacy", so the name still has all its
    // parts.
    EXPECT_EQ(cash(nullptr),
        FinanceRecordIds::nameBased(QStringLiteral("late-fee-cash/owner-1/c1/2025-01-01/legacy")));
    // Note and cash payment of one fee differ in the first part of the name, so the two ids stay
    // apart.
    EXPECT_NE(FinanceRecordIds::lateFeeNote(
                  owner1, QStringLiteral("c1"), QStringLiteral("2025-01-01"), std::nullopt),
        cash(nullptr));
    // The owner is part of the name, so two landlords whose contracts share an id do not get the
    // same record.
    EXPECT_NE(FinanceRecordIds::overstayCash(owner1, QStringLiteral("c1")),
        FinanceRecordIds::overstayCash(QStringLiteral("owner-2"), QStringLiteral("c1")));
}

TEST_F(ContractFinanceStoreTest, LateFeeDecisionsAreCheckedAgainstTheScheduleAndTheDeposit)
{
    const QString reviewed
        = QStringLiteral("A late fee for this period was already reviewed. Refresh the payment.");
    const QString feeChanged = QStringLiteral("The late fee changed. Review the payment again.");
    struct Case {
        const char *name;
        QList<RentalFeeDecision> decisions;
        QString currency;
        QString message;
    };
    // All cases are judged at noon on 6 March 2025. January and February are past their 5 days of
    // grace, while the period of 1 March is not yet, which is why its decision is refused. An
    // empty message marks the one case that must be accepted. The two deposit deductions of 300
    // would each fit into the 500 held; it is their sum of 600 that does not, so the list has to
    // be checked as a whole.
    const std::vector<Case> cases {
        {"a tenant-paid fee", {decision("2025-01-01", RentalFunding::tenant)}, "ETB", {}},
        {"two decisions for one period",
            {decision("2025-01-01", RentalFunding::tenant), decision("2025-01-01", RentalFunding::unpaid)},
            "ETB", reviewed},
        {"a day that starts no period", {decision("2025-01-15", RentalFunding::tenant)}, "ETB", reviewed},
        {"landlord funding", {decision("2025-01-01", RentalFunding::landlord)}, "ETB", feeChanged},
        {"another amount", {decision("2025-01-01", RentalFunding::tenant, 250)}, "ETB", feeChanged},
        {"another currency", {decision("2025-01-01", RentalFunding::tenant, 300, false, "USD")}, "ETB",
            feeChanged},
        {"a period still in its grace", {decision("2025-03-01", RentalFunding::tenant)}, "ETB", feeChanged},
        {"a future period", {decision("2025-04-01", RentalFunding::tenant)}, "ETB", feeChanged},
        {"a deposit deduction without agreement", {decision("2025-01-01", RentalFunding::deposit)}, "ETB",
            "Confirm landlord and tenant agreement before a deposit deduction."},
        {"two deductions beyond the deposit",
            {decision("2025-01-01", RentalFunding::deposit, 300, true),
                decision("2025-02-01", RentalFunding::deposit, 300, true)},
            "ETB", "The security deposit held is insufficient."},
        {"a fixed fee in another currency than the ledger's", {}, "USD",
            "The late fee uses another currency. Review the rental terms before recording it."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The ledger is loaded in the case's currency, so the last case fails on its USD ledger
        // alone, without a single decision.
        const ContractFinanceSnapshot snap = snapshot(c.currency);
        EXPECT_EQ(
            failureOf([&] { finance().validateFeeDecisions(snap, c.decisions, localDay(2025, 3, 6, 12)); }),
            c.message);
    }

    // A refused list writes nothing.
    const auto before = allTables();
    // Recording has to apply the same checks itself before its first write, not rely on the caller
    // having validated the list.
    const QList<RentalFeeDecision> beyond {decision("2025-01-01", RentalFunding::deposit, 300, true),
        decision("2025-02-01", RentalFunding::deposit, 300, true)};
    EXPECT_EQ(failureOf(finance().recordFeesInsideLeaseWrite(
                  snapshot(), beyond, m_clock.now(), QStringLiteral("r1"))),
        "The security deposit held is insufficient.");
    EXPECT_EQ(allTables(), before);
}

TEST_F(ContractFinanceStoreTest, RecordedFeesAreANoteAndForPaidFeesACashPaymentWrittenOnce)
{
    // One fee paid by the tenant and one left unpaid: two notes but a single cash payment are
    // expected.
    const QList<RentalFeeDecision> decisions {
        decision("2025-01-01", RentalFunding::tenant), decision("2025-02-01", RentalFunding::unpaid)};
    const core::DateTime paidOn = m_clock.now();
    runTask(finance().recordFeesInsideLeaseWrite(snapshot(), decisions, paidOn, QStringLiteral("r1")));

    // The expected rows are looked up by ids computed here, which shows that recording uses the
    // same naming and not random ids.
    const QString cashId = FinanceRecordIds::lateFeeCash(owner1, "c1", "2025-01-01", QStringLiteral("r1"));
    const auto cash = payment(cashId);
    ASSERT_TRUE(cash);
    EXPECT_EQ(cash->paymentKind, "late_fee");
    EXPECT_EQ(cash->agreementId, "a1");
    EXPECT_EQ(cash->paidAmount, 300.0);
    // Cycle 0 keeps the fee apart from rent: a receipt for January carries cycle 1.
    EXPECT_EQ(cash->paidForCycle, 0);
    EXPECT_EQ(cash->createdBy, owner1);

    const auto paid
        = entryOf(FinanceRecordIds::lateFeeNote(owner1, "c1", "2025-01-01", QStringLiteral("r1")));
    ASSERT_TRUE(paid);
    // The note points to its cash payment and to the receipt it was recorded with. Deleting a
    // receipt later follows these two links.
    EXPECT_EQ(paid->paymentId, cashId);
    EXPECT_EQ(paid->receiptId, "r1");
    EXPECT_EQ(paid->periodKey, "2025-01-01");
    const auto unpaid
        = entryOf(FinanceRecordIds::lateFeeNote(owner1, "c1", "2025-02-01", QStringLiteral("r1")));
    ASSERT_TRUE(unpaid);
    EXPECT_EQ(unpaid->funding, RentalFunding::unpaid);
    EXPECT_EQ(unpaid->paymentId, std::nullopt);
    // Only the fee's cash payment is there; receipt r1 is just an id in this test and was never
    // stored.
    EXPECT_EQ(m_store->get<store::Payment>().size(), 1u);
    // After the write the read side was asked to bring the logs of p1 up to date for owner-1.
    EXPECT_TRUE(m_readSide.calls.contains("logs p1 owner-1"));

    // Receipt r1 was never stored, so the fees count as not recorded and may be written again:
    // they land on the same two notes and the same cash payment.
    const auto logsBefore = m_store->get<store::PropertyLog>().size();
    runTask(finance().recordFeesInsideLeaseWrite(snapshot(), decisions, paidOn, QStringLiteral("r1")));
    EXPECT_EQ(m_store->get<store::PropertyLog>().size(), logsBefore);
    EXPECT_EQ(m_store->get<store::Payment>().size(), 1u);
}

TEST_F(ContractFinanceStoreTest, AFeeOfAStoredReceiptIsRecordedOnceUntilTheReceiptGoes)
{
    // Unlike in the test before, the receipt really exists, and that makes the recorded fee count
    // as reviewed.
    const store::Payment receipt
        = putPayment(QStringLiteral("r1"), 1000, localDay(2025, 1, 3), std::nullopt, 1);
    const QList<RentalFeeDecision> decisions {decision("2025-02-01", RentalFunding::unpaid)};
    runTask(finance().recordFeesInsideLeaseWrite(snapshot(), decisions, m_clock.now(), QStringLiteral("r1")));
    EXPECT_EQ(failureOf([&] { finance().validateFeeDecisions(snapshot(), decisions, m_clock.now()); }),
        "A late fee for this period was already reviewed. Refresh the payment.");

    // Only the receipt goes; the fee note stays behind and still names r1. Validation has to see
    // that its receipt is gone and allow a new decision for the period.
    m_store->remove(receipt);
    EXPECT_EQ(failureOf([&] { finance().validateFeeDecisions(snapshot(), decisions, m_clock.now()); }), "");
    // The orphan goes once a receipt with a decision for its period is recorded.
    EXPECT_TRUE(
        runTask(finance().clearOrphanFeesInsideLeaseWrite(snapshot(), {QStringLiteral("2025-02-01")})));
    EXPECT_FALSE(log(FinanceRecordIds::lateFeeNote(owner1, "c1", "2025-02-01", QStringLiteral("r1"))));
    // The second call finds nothing left to remove and says so with false, so the result tells
    // whether anything was deleted.
    EXPECT_FALSE(
        runTask(finance().clearOrphanFeesInsideLeaseWrite(snapshot(), {QStringLiteral("2025-02-01")})));
}

TEST_F(ContractFinanceStoreTest, AFailureAtAnyStepOfRecordingFeesLeavesEveryTableAsItWas)
{
    // Each decision is paid in some way, by the tenant or from the deposit, so each makes one
    // Payment and one PropertyLog change: six steps in all. The deduction of 300 stays within the
    // 500 held.
    const QList<RentalFeeDecision> decisions {decision("2025-01-01", RentalFunding::tenant),
        decision("2025-02-01", RentalFunding::deposit, 300, true),
        decision("2025-03-01", RentalFunding::tenant)};
    // Past the grace of the period starting 1 March, so the third fee is due. On 6 March the same
    // decision is refused.
    const core::DateTime paidOn = localDay(2025, 3, 10, 8);
    expectEveryStepRollsBack({{"Payment", 1}, {"PropertyLog", 1}, {"Payment", 2}, {"PropertyLog", 2},
                                 {"Payment", 3}, {"PropertyLog", 3}},
        [&] {
            return finance().recordFeesInsideLeaseWrite(snapshot(), decisions, paidOn, QStringLiteral("r1"));
        });
    // Runs after six failed attempts, so it also shows that none of them left anything that gets
    // in the way of the real write.
    runTask(finance().recordFeesInsideLeaseWrite(snapshot(), decisions, paidOn, QStringLiteral("r1")));
    // A deposit deduction gets a Payment row too, but of its own kind, which keeps it apart from
    // money the tenant handed over.
    EXPECT_EQ(
        payment(FinanceRecordIds::lateFeeCash(owner1, "c1", "2025-02-01", QStringLiteral("r1")))->paymentKind,
        "late_fee_deposit");
}

TEST_F(ContractFinanceStoreTest, ResettingAReceiptDeletesItWithItsFeesOrNothing)
{
    putReceiptWithFee(QStringLiteral("late_fee"));

    // One log and two payments are to be deleted: the fee note, its cash payment and the receipt.
    // The receipt is read anew for each attempt, since it must be back after the rollback.
    expectEveryStepRollsBack({{"PropertyLog", 1}, {"Payment", 1}, {"Payment", 2}},
        [&] { return finance().resetReceiptInsideLeaseWrite(snapshot(), *payment(QStringLiteral("r1"))); });

    runTask(finance().resetReceiptInsideLeaseWrite(snapshot(), *payment(QStringLiteral("r1"))));
    EXPECT_FALSE(payment(QStringLiteral("r1")));
    EXPECT_FALSE(payment(QStringLiteral("cash-1")));
    EXPECT_FALSE(log(QStringLiteral("fee-1")));
    // The deposit note belongs to the same contract but is not linked to r1, so it has to survive.
    EXPECT_TRUE(log(QStringLiteral("deposit-1")));
}

TEST_F(ContractFinanceStoreTest, AReceiptWhoseFeePointsAtAnotherKindOfPaymentIsNotDeleted)
{
    // The late fee note now points to a payment of another kind. Deleting by id alone would remove
    // money that was recorded for something else, so the whole reset is refused and the receipt
    // stays as well.
    putReceiptWithFee(QStringLiteral("overstay_fee"));
    const auto before = allTables();
    EXPECT_EQ(failureOf(finance().resetReceiptInsideLeaseWrite(snapshot(), *payment(QStringLiteral("r1")))),
        "The linked fee receipt changed. Refresh before deleting.");
    EXPECT_EQ(allTables(), before);
}

TEST_F(ContractFinanceStoreTest, AnOverstayFeeNeedsAStayAfterTheEndAndIsRecordedOnce)
{
    // The form hands over an overstay fee as a payment model, with funding, agreement and currency
    // packed into the allocation JSON; agreed must be a bare true or false there, not a quoted
    // word.
    const auto overstay = [](core::DateTime date, const char *funding, double amount = 120,
                              bool agreed = false) {
        lease::PaymentModel fee;
        fee.paymentKind = QStringLiteral("overstay_fee");
        fee.paidAmount = amount;
        fee.actualPayedDate = date;
        fee.allocationJson = QString::fromUtf8(R"({"version":1,"funding":"%1","agreed":%2,"currency":"ETB"})")
                                 .arg(QString::fromUtf8(funding), agreed ? "true" : "false");
        return fee;
    };
    const QString invalid = QStringLiteral("This overstay fee was already reviewed or is invalid.");
    struct Case {
        const char *name;
        lease::PaymentModel fee;
        QString message;
    };
    // The end date is the last day of the lease: 23:00 on 30 June is still no overstay, while 1
    // July is. An amount of 0.004 rounds to zero cents and counts as nothing to pay. 500.01 is one
    // cent over the deposit, and agreement is given there so that only the amount can be the
    // cause.
    const std::vector<Case> refused {
        {"on the end date", overstay(localDay(2025, 6, 30, 23), "tenant"),
            "An overstay fee requires a stay after the contract end date."},
        {"nothing to pay", overstay(localDay(2025, 7, 1), "tenant", 0.004), invalid},
        {"landlord funding", overstay(localDay(2025, 7, 1), "landlord"), invalid},
        {"a deposit deduction without agreement", overstay(localDay(2025, 7, 1), "deposit"),
            "Confirm the agreement and sufficient security deposit before deducting this fee."},
        {"more than the deposit", overstay(localDay(2025, 7, 1), "deposit", 500.01, true),
            "Confirm the agreement and sufficient security deposit before deducting this fee."},
    };
    const auto before = allTables();
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(finance().recordOverstayInsideLeaseWrite(snapshot(), c.fee)), c.message);
    }
    EXPECT_EQ(allTables(), before);

    // Funded from the deposit with agreement and 120 of the 500 held, so it meets each condition
    // that the cases above break.
    const lease::PaymentModel fee = overstay(localDay(2025, 7, 1), "deposit", 120, true);
    expectEveryStepRollsBack({{"Payment", 1}, {"PropertyLog", 1}},
        [&] { return finance().recordOverstayInsideLeaseWrite(snapshot(), fee); });
    runTask(finance().recordOverstayInsideLeaseWrite(snapshot(), fee));
    const auto cash = payment(FinanceRecordIds::overstayCash(owner1, "c1"));
    ASSERT_TRUE(cash);
    EXPECT_EQ(cash->paymentKind, "overstay_fee_deposit");
    const auto entry = entryOf(FinanceRecordIds::overstayNote(owner1, "c1"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->kind, RentalFinanceKind::overstayFee);
    EXPECT_EQ(entry->paymentId, cash->paymentId);
    // An overstay belongs to the contract as a whole and not to a rent period.
    EXPECT_EQ(entry->periodKey, std::nullopt);

    // Another date and another funding do not make it a new fee. Its ids are formed from owner and
    // contract alone, so there is room for one per contract.
    EXPECT_EQ(failureOf(finance().recordOverstayInsideLeaseWrite(
                  snapshot(), overstay(localDay(2025, 7, 2), "tenant"))),
        invalid);
}

TEST_F(ContractFinanceStoreTest, DepositsAreCheckedForAmountDateAndWhatWasHeld)
{
    // Brings the amount held to 1000, but only from 1 March on, which the dated refund case below
    // depends on.
    putNote(financeEntry(
        QStringLiteral("deposit-2"), RentalFinanceKind::depositReceived, 500, localDay(2025, 3, 1)));
    struct Case {
        const char *name;
        double amount;
        core::DateTime date;
        bool refund;
        QString message;
    };
    // Refunds are checked against two amounts: what is held now and what was held at the end of
    // the refund's own day. 1000.01 is a cent over the first; 600 on 15 February fits the first
    // but not the 500 of that day. The two bad amounts fail differently: 0.004 rounds to nothing,
    // while -5 is turned down when the amount is converted.
    const std::vector<Case> cases {
        {"less than a cent", 0.004, localDay(2025, 3, 1), false, "Enter a positive amount."},
        {"a negative amount", -5, localDay(2025, 3, 1), false,
            "FormatException: A rental amount must be finite and positive."},
        {"later today", 10, m_clock.now().addMicroseconds(core::DateTime::microsPerHour), false,
            "The received or refund date cannot be in the future."},
        {"more than held now", 1000.01, localDay(2025, 3, 5), true,
            "The refund exceeds the security deposit still held."},
        // 1000 held today, but only 500 at the end of 15 February.
        {"more than held on its day", 600, localDay(2025, 2, 15), true,
            "The refund exceeds the security deposit still held."},
    };
    const auto before = allTables();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(finance().recordDeposit(QStringLiteral("p1"), QStringLiteral("c1"),
                      QStringLiteral("ETB"), c.date, QStringLiteral("move-in"), c.amount, c.refund)),
            c.message);
    }
    EXPECT_EQ(allTables(), before);

    // Half a cent rounds up to one, so this deposit is accepted where 0.004 was not.
    runTask(finance().recordDeposit(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("ETB"),
        localDay(2025, 3, 2), QStringLiteral("top-up"), 0.005, false));
    runTask(finance().recordDeposit(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("ETB"),
        localDay(2025, 3, 5), QStringLiteral("leaving"), 600, true));
    const ContractFinanceSnapshot after = snapshot();
    // In cents: 50000 + 50000 + 1 - 60000 = 40001.
    EXPECT_EQ(after.ledger.heldMinor(), 40001);
    // Deposits and refunds are kept as notes only; unlike paid fees they have no Payment row.
    EXPECT_EQ(m_store->get<store::Payment>().size(), 0u);
}

TEST_F(ContractFinanceStoreTest, SettlingAnUnpaidFeeOverwritesItsNoteOnce)
{
    // The amount equals the deposit held, so settling it from the deposit sits right on the limit
    // and must pass.
    RentalFinanceEntry fee = financeEntry(QStringLiteral("fee-1"), RentalFinanceKind::lateFee, 500,
        localDay(2025, 2, 8), RentalFunding::unpaid);
    fee.periodKey = QStringLiteral("2025-02-01");
    putNote(fee);
    // One cent more than the deposit. It serves for the refusal and is waived at the end, where
    // the deposit plays no part.
    RentalFinanceEntry tooMuch = financeEntry(QStringLiteral("fee-2"), RentalFinanceKind::overstayFee, 500.01,
        localDay(2025, 2, 8), RentalFunding::unpaid);
    putNote(tooMuch);

    const auto before = allTables();
    EXPECT_EQ(failureOf(finance().settleFee(
                  QStringLiteral("p1"), QStringLiteral("c1"), tooMuch, RentalFunding::deposit, true)),
        "Confirm the agreement and sufficient security deposit.");
    // A tenant's fee cannot be settled as paid by the landlord, even with agreement.
    EXPECT_EQ(failureOf(finance().settleFee(
                  QStringLiteral("p1"), QStringLiteral("c1"), fee, RentalFunding::landlord, true)),
        "This fee changed. Refresh before settling it.");
    EXPECT_EQ(allTables(), before);

    expectEveryStepRollsBack({{"Payment", 1}, {"PropertyLog", 1}}, [&] {
        return finance().settleFee(
            QStringLiteral("p1"), QStringLiteral("c1"), fee, RentalFunding::deposit, true);
    });

    // Exactly the deposit held.
    runTask(
        finance().settleFee(QStringLiteral("p1"), QStringLiteral("c1"), fee, RentalFunding::deposit, true));
    // The id is derived from the fee's own id, so settling one fee can give at most one cash
    // payment.
    const QString cashId = FinanceRecordIds::settlementCash(QStringLiteral("fee-1"));
    const auto cash = payment(cashId);
    ASSERT_TRUE(cash);
    EXPECT_EQ(cash->paymentKind, "late_fee_deposit");
    EXPECT_EQ(cash->actualPayedDate, m_clock.now());
    const auto settled = log(QStringLiteral("fee-1"));
    ASSERT_TRUE(settled);
    // The note is overwritten in place, so the funding it had before is kept in the metadata,
    // along with the time of settling.
    EXPECT_EQ(settled->metadata->value("previous_funding", ""), "unpaid");
    EXPECT_TRUE(settled->metadata->contains("settled_at"));
    const auto entry = *RentalFinanceEntry::fromLog(*settled);
    EXPECT_EQ(entry->funding, RentalFunding::deposit);
    EXPECT_EQ(entry->paymentId, cashId);
    // The fee keeps the day it arose, 8 February. The day it was settled goes to settledAt and to
    // the cash payment's date.
    EXPECT_EQ(entry->date, localDay(2025, 2, 8));
    EXPECT_EQ(entry->settledAt, m_clock.now());

    const auto settledTables = allTables();
    // fee is still the unpaid copy from the start of the test. The refusal shows that the stored
    // note decides, not the entry the caller passes in.
    EXPECT_EQ(failureOf(finance().settleFee(
                  QStringLiteral("p1"), QStringLiteral("c1"), fee, RentalFunding::tenant, false)),
        "This fee changed. Refresh before settling it.");
    EXPECT_EQ(allTables(), settledTables);

    // Waived: no cash payment.
    runTask(finance().settleFee(
        QStringLiteral("p1"), QStringLiteral("c1"), tooMuch, RentalFunding::waived, false));
    EXPECT_FALSE(payment(FinanceRecordIds::settlementCash(QStringLiteral("fee-2"))));
    EXPECT_EQ((*RentalFinanceEntry::fromLog(*log(QStringLiteral("fee-2"))))->funding, RentalFunding::waived);
}

TEST_F(ContractFinanceStoreTest, ResolvingAnExpenseChecksWhatWasShownAndRecordsTheFunding)
{
    const auto issue = putLog(QStringLiteral("issue-1"), core::LogType::issue, 40, localDay(2025, 2, 10));
    // An issue without an amount, for the case at the end where there is nothing to charge.
    const auto quiet
        = putLog(QStringLiteral("issue-2"), core::LogType::issue, std::nullopt, localDay(2025, 2, 11));
    // Fits issue-1 in each respect. The settlements below are copies with something changed, so a
    // refusal can be traced to that change.
    const lease::RentalExpenseSettlement byTenant {QStringLiteral("c1"), QStringLiteral("t1"),
        RentalFunding::tenant, 40, QStringLiteral("ETB"), true, {}};

    struct Case {
        const char *name;
        properties::PropertyLogModel shown;
        lease::RentalExpenseSettlement settlement;
        QString message;
    };
    properties::PropertyLogModel stale = issue;
    // One day before the stored updatedAt of 10 February, as if the screen still showed an older
    // state of the log.
    stale.updatedAt = localDay(2025, 2, 9);
    lease::RentalExpenseSettlement otherAmount = byTenant;
    otherAmount.amount = 39.99;
    lease::RentalExpenseSettlement unpaid = byTenant;
    unpaid.funding = RentalFunding::unpaid;
    lease::RentalExpenseSettlement notAgreed = byTenant;
    notAgreed.agreed = false;
    lease::RentalExpenseSettlement fromDeposit = byTenant;
    fromDeposit.funding = RentalFunding::deposit;
    fromDeposit.amount = 600;
    // An expense of 600 to go with the deposit settlement of 600. Had issue-1 with its 40 been
    // used, the case would already fail for a different amount.
    const auto bigger = putLog(QStringLiteral("issue-3"), core::LogType::issue, 600, localDay(2025, 2, 12));
    properties::PropertyLogModel unknown = issue;
    // No log with this id is stored, so the expense cannot be found among those of the tenancy.
    unknown.id = QStringLiteral("issue-9");
    const std::vector<Case> cases {
        {"edited since shown", stale, byTenant, "This expense changed. Refresh before resolving it."},
        {"another amount", issue, otherAmount, "This expense changed. Refresh before resolving it."},
        {"unpaid", issue, unpaid, "Choose who paid this expense."},
        {"charged without agreement", issue, notAgreed,
            "Confirm landlord and tenant agreement before charging the tenant."},
        {"not of the tenancy", unknown, byTenant, "This expense does not belong to the selected tenancy."},
        {"more than the deposit", bigger, fromDeposit, "The security deposit held is insufficient."},
    };
    const auto before = allTables();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(finance().resolveExpense(c.shown, c.settlement)), c.message);
    }
    EXPECT_EQ(allTables(), before);

    runTask(finance().resolveExpense(issue, byTenant));
    const auto resolved = log(QStringLiteral("issue-1"));
    // Resolving turns the issue into an expense in the same log; reported_as_issue keeps the fact
    // that it began as one, and the settlement is stored beside it.
    EXPECT_EQ(resolved->logType, core::LogType::expense);
    EXPECT_EQ(resolved->resolvedAt, m_clock.now());
    EXPECT_EQ(resolved->metadata->value("reported_as_issue", false), true);
    EXPECT_EQ((*resolved->metadata)["rental_settlement"], byTenant.toJson());
    // The shown model is now out of date, since resolving changed the stored log, so a second
    // click cannot charge the tenant again.
    EXPECT_EQ(failureOf(finance().resolveExpense(issue, byTenant)),
        "This expense changed. Refresh before resolving it.");

    // No amount and the landlord paying: no agreement is needed, and the log remains an issue
    // because there is no expense to turn it into.
    lease::RentalExpenseSettlement nothing = byTenant;
    nothing.funding = RentalFunding::landlord;
    nothing.amount = 0;
    nothing.agreed = false;
    runTask(finance().resolveExpense(quiet, nothing));
    EXPECT_EQ(log(QStringLiteral("issue-2"))->logType, core::LogType::issue);
}

TEST_F(ContractFinanceStoreTest, PropertyLogsAndExpensesAreReadPerContract)
{
    // Only this log and deposit-1 belong to c1. The others each miss for one reason: dated before
    // the lease, a maintenance log, a note without a finance entry, or a deposit of tenant t2.
    putLog(QStringLiteral("expense-1"), core::LogType::expense, 40, localDay(2025, 2, 10));
    putLog(QStringLiteral("before-lease"), core::LogType::expense, 40, localDay(2024, 12, 10));
    putLog(QStringLiteral("repair"), core::LogType::maintenance, 40, localDay(2025, 2, 10));
    putLog(QStringLiteral("memo"), core::LogType::note, std::nullopt, localDay(2025, 2, 10));
    RentalFinanceEntry otherTenant = financeEntry(
        QStringLiteral("deposit-x"), RentalFinanceKind::depositReceived, 5, localDay(2025, 1, 1));
    otherTenant.tenantId = QStringLiteral("t2");
    putNote(otherTenant);

    const auto ids = [](const QList<properties::PropertyLogModel> &logs) {
        QStringList list;
        for (const auto &item : logs)
            list << item.id;
        // Sorted so that the comparison does not depend on the order in which the store returns
        // rows.
        list.sort();
        return list;
    };
    EXPECT_EQ(ids(runTask(finance().propertyLogs(QStringLiteral("p1")))),
        QStringList({"before-lease", "deposit-1", "deposit-x", "expense-1", "memo", "repair"}));
    // An empty set of contracts means no logs at all, whereas leaving the set out, as above, means
    // all logs of the property.
    EXPECT_TRUE(runTask(finance().propertyLogs(QStringLiteral("p1"), QSet<QString>())).isEmpty());
    EXPECT_EQ(
        ids(runTask(finance().propertyLogs(QStringLiteral("p1"), QSet<QString> {QStringLiteral("c1")}))),
        QStringList({"deposit-1", "expense-1"}));

    // No lease covers December 2024, which is an empty result and not an error. A contract id that
    // does not exist, as with c9 below, does fail.
    EXPECT_FALSE(runTask(finance().forExpense(*log(QStringLiteral("before-lease")), QStringLiteral("ETB"))));
    const auto covered
        = runTask(finance().forExpense(*log(QStringLiteral("expense-1")), QStringLiteral("ETB")));
    ASSERT_TRUE(covered);
    EXPECT_EQ(covered->ledger.contract().contractId, "c1");
    EXPECT_EQ(failureOf(finance().load(QStringLiteral("p1"), QStringLiteral("c9"))),
        "This rental contract is unavailable.");
}

TEST_F(ContractFinanceStoreTest, ATeamMemberWithoutTheGrantIsRefusedByEveryOperation)
{
    // Stored before the session changes, so the refusals below concern rows that do exist.
    const auto expense
        = putLog(QStringLiteral("expense-1"), core::LogType::expense, 40, localDay(2025, 2, 10));
    const RentalFinanceEntry deposit = financeEntry(
        QStringLiteral("deposit-1"), RentalFinanceKind::depositReceived, 500, localDay(2025, 1, 1));
    // From here on the user is m1, a member in owner-1's workspace who has not been given access
    // to p1.
    m_session.updateUser(member(QStringLiteral("m1"), owner1));
    const auto before = allTables();
    EXPECT_EQ(failureOf(finance().load(QStringLiteral("p1"), QStringLiteral("c1"))), noAccess);
    EXPECT_EQ(failureOf(finance().propertyLogs(QStringLiteral("p1"))), noAccess);
    EXPECT_EQ(failureOf(finance().forExpense(expense, QStringLiteral("ETB"))), noAccess);
    // The deposit would not be a fee that can be settled anyway. That the access message comes
    // back shows that access is checked first.
    EXPECT_EQ(failureOf(finance().settleFee(
                  QStringLiteral("p1"), QStringLiteral("c1"), deposit, RentalFunding::waived, false)),
        noAccess);
    EXPECT_EQ(failureOf(finance().recordDeposit(QStringLiteral("p1"), QStringLiteral("c1"),
                  QStringLiteral("ETB"), localDay(2025, 3, 1), {}, 10, false)),
        noAccess);
    EXPECT_EQ(failureOf(finance().resolveExpense(expense,
                  {QStringLiteral("c1"), QStringLiteral("t1"), RentalFunding::landlord, 40,
                      QStringLiteral("ETB"), false, {}})),
        noAccess);
    EXPECT_EQ(allTables(), before);

    // With the grant the member works in the landlord's workspace.
    m_readSide.accessible << QStringLiteral("p1");
    runTask(finance().recordDeposit(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("ETB"),
        localDay(2025, 3, 1), {}, 10, false));
    // 500 held and 10 added make 51000 cents, read through the member's own session from the
    // landlord's records.
    EXPECT_EQ(snapshot().ledger.heldMinor(), 51000);
}

TEST_F(ContractFinanceStoreTest, AWriteQueuedUnderOneAccountAndStartedUnderAnotherWritesNothing)
{
    const auto before = allTables();
    // Kept as a task and not yet run to its end, so that the account can change between the call
    // and the job's turn.
    auto queued = finance().recordDeposit(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("ETB"),
        localDay(2025, 3, 1), {}, 10, false);
    // Another workspace before the job had its turn; a landlord of the same id is not enough.
    m_session.updateUser(landlord(QStringLiteral("owner-2")));
    // The same id as at the start, so comparing ids would notice nothing. The write must be tied
    // to the session it was asked for in.
    m_session.updateUser(landlord(owner1));
    EXPECT_EQ(failureOf(std::move(queued)), accessChanged);
    EXPECT_EQ(allTables(), before);

    // With nobody signed in, reading is refused with the same message as the stale write.
    m_session.updateUser(std::nullopt);
    EXPECT_EQ(failureOf(finance().load(QStringLiteral("p1"), QStringLiteral("c1"))), accessChanged);
}

// Awaits the task and puts its outcome into the caller's variables, so a test can start a job
// without blocking on it. No std::exception gets out, and done is set after success and failure
// alike. Both variables are held by reference and must outlive the coroutine.
QCoro::Task<> finishFinanceTask(QCoro::Task<> task, QString &failure, bool &done)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    done = true;
}

TEST_F(ContractFinanceStoreTest, FinanceWritesWaitBehindLeaseWritesOnTheOneQueue)
{
    // A second writer on the same store and session. It shares no object of its own with the
    // finance store, so any waiting has to come from a queue common to both.
    lease::LeaseWriteFrame leaseWrites(m_session, *m_store, m_readSide, m_clock);
    Gate gate;
    bool leaseDone = false;
    QString leaseFailure;
    // Occupies the queue until the gate opens. Both jobs are kept in variables, as they have to
    // stay alive while the test looks at their flags.
    auto leaseJob
        = finishFinanceTask(leaseWrites.runSerialized<void>([&]() -> QCoro::Task<> { co_await gate.wait(); }),
            leaseFailure, leaseDone);
    bool depositDone = false;
    QString depositFailure;
    auto depositJob = finishFinanceTask(finance().recordDeposit(QStringLiteral("p1"), QStringLiteral("c1"),
                                            QStringLiteral("ETB"), localDay(2025, 3, 1), {}, 10, false),
        depositFailure, depositDone);
    // Gives the deposit every chance to run ahead; that it still has not is the point of the two
    // checks below.
    drainEvents();
    EXPECT_FALSE(leaseDone);
    EXPECT_FALSE(depositDone);
    // Loading completes although the lease job is still holding the queue, so reads do not wait
    // behind writes. The amount is still the 500 from SetUp.
    EXPECT_EQ(snapshot().ledger.heldMinor(), 50000);

    gate.open();
    // Only the deposit is waited for: being second in the queue, it can finish only once the lease
    // job has.
    ASSERT_TRUE(waitUntil([&] { return depositDone; }));
    EXPECT_TRUE(leaseDone);
    EXPECT_EQ(depositFailure, "");
    EXPECT_EQ(snapshot().ledger.heldMinor(), 51000);
}

} // namespace

namespace {

TEST_F(ContractFinanceStoreTest, AFailedReadModelRefreshStillLetsTheWriteStandAndTellsTheScreens)
{
    core::DataChangeNotifier &notifier = core::DataChangeNotifier::instance();
    // Generations are counters on a shared object that earlier tests may have raised, so they are
    // read first and compared with plus one instead of a fixed number.
    const qint64 logs = notifier.generationFor(core::DataType::log);
    const qint64 leases = notifier.generationFor(core::DataType::lease);
    // The write itself is stored before the read side is refreshed. An exception from the refresh
    // must not reach the caller, who would take the deposit as not recorded and enter it again.
    m_readSide.failRefresh = true;
    runTask(finance().recordDeposit(QStringLiteral("p1"), QStringLiteral("c1"), QStringLiteral("ETB"),
        localDay(2025, 3, 1), {}, 10, false));
    EXPECT_EQ(snapshot().ledger.heldMinor(), 51000);
    // The refresh was attempted and not skipped.
    EXPECT_TRUE(m_readSide.calls.contains("logs p1 owner-1"));
    // Screens are told once for logs and once for leases even though the refresh failed, so they
    // still load the new amount.
    EXPECT_EQ(notifier.generationFor(core::DataType::log), logs + 1);
    EXPECT_EQ(notifier.generationFor(core::DataType::lease), leases + 1);
}

} // namespace
