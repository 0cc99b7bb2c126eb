/*
 * Runs the lease repository against a real store and checks both its answers and the rows it
 * leaves behind. The fixtures build on one another: the payment fixture adds a contract and its
 * agreement, the next adds stored receipts, and the last adds adjustments of an allocated receipt.
 * Refusal tests share one pattern: take a snapshot of the tables, make the call, compare the error
 * text, then compare the tables with the snapshot. Write failures are forced with triggers, which
 * have to be cleared before the next case. Session changes carry over in the same way, so loops
 * sign the landlord in again first.
 */
#include "features/lease/data/contract_finance_store.h"
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/repositories/lease_repository_impl.h"
#include "features/lease/domain/rent_schedule_records.h"
#include "features/properties/data/models/property_log_model_mapper.h"
#include "lease/lease_repository_fixture.h"
#include "support/event_loop.h"

using namespace leasetest;
using lease::LeaseRepositoryImpl;

namespace {

// Late fee 300 ETB after a 5-day grace.
const QString feeTermsJson
    = QStringLiteral(R"({"version":1,"gracePeriod":{"mode":"custom","value":5.0,"basis":"fixed"},)"
                     R"("lateFee":{"mode":"custom","value":300.0,"basis":"fixed","currency":"ETB"},)"
                     R"("securityDeposit":{"mode":"none"}})");

// --- occupancy ---

class LeaseOccupancyTest : public LeaseRepositoryTest {
protected:
    void SetUp() override
    {
        LeaseRepositoryTest::SetUp();
        // site > building > floor > rooms 1 and 2; a second site.
        putProperty(QStringLiteral("site"));
        putProperty(QStringLiteral("building"), QStringLiteral("site"));
        putProperty(QStringLiteral("floor"), QStringLiteral("building"));
        putProperty(QStringLiteral("room-1"), QStringLiteral("floor"));
        putProperty(QStringLiteral("room-2"), QStringLiteral("floor"));
        putProperty(QStringLiteral("site-2"));
    }
    // Asks without a tenant, so the answer depends on the property alone. An error is recorded as
    // a test failure and then counts as taken.
    bool freeProperty(const QString &id)
    {
        const core::Result<bool> result = runTask(repository().validateLeaseAssignment(id, std::nullopt));
        EXPECT_TRUE(result.has_value()) << id.toStdString();
        return result.value_or(false);
    }
    // Keeps the order of the given ids, so the result can be compared with a plain list.
    QStringList takenOf(const QStringList &ids)
    {
        QStringList taken;
        for (const QString &id : ids)
            if (!freeProperty(id))
                taken << id;
        return taken;
    }
    // Listed from the top of the tree down; the expected lists below depend on this order.
    const QStringList all {QStringLiteral("site"), QStringLiteral("building"), QStringLiteral("floor"),
        QStringLiteral("room-1"), QStringLiteral("room-2"), QStringLiteral("site-2")};
};

TEST_F(LeaseOccupancyTest, ALeaseTakesItsPropertyItsAncestorsAndItsDescendantsOnly)
{
    EXPECT_EQ(takenOf(all), QStringList());
    putContract(QStringLiteral("c-room"), QStringLiteral("room-1"), QStringLiteral("t1"));
    // room-2 stays free because it is a sibling of the let room, neither above nor below it, and
    // site-2 is a tree of its own.
    EXPECT_EQ(takenOf(all), (QStringList {"site", "building", "floor", "room-1"}));

    // The first lease has to go, or it would still account for site, building, floor and room-1 in
    // the next check.
    m_store->database().exec(QStringLiteral("DELETE FROM Contract"));
    putContract(QStringLiteral("c-building"), QStringLiteral("building"), QStringLiteral("t1"));
    // From the building, the walk goes up to site and down through floor to both rooms, so site-2
    // alone stays free.
    EXPECT_EQ(takenOf(all), (QStringList {"site", "building", "floor", "room-1", "room-2"}));
}

TEST_F(LeaseOccupancyTest, EndedLeasesAndLeasesWithoutATenantTakeNothing)
{
    // The three leases sit at different levels of one branch. If a single one of them counted,
    // site would show up as taken. The first has a tenant but is ended, the second has a tenant id
    // of two spaces, and the third has none.
    putContract(QStringLiteral("c-ended"), QStringLiteral("building"), QStringLiteral("t1"), true);
    putContract(QStringLiteral("c-blank"), QStringLiteral("floor"), QStringLiteral("  "));
    putContract(QStringLiteral("c-none"), QStringLiteral("room-1"), std::nullopt);
    EXPECT_EQ(takenOf(all), QStringList());
    // The tenant is free as well, since the one lease that names t1 has ended.
    EXPECT_EQ(runTask(repository().validateLeaseAssignment(std::nullopt, QStringLiteral("t1"))), true);
}

TEST_F(LeaseOccupancyTest, TenantsPropertiesOfOtherWorkspacesAndMissingIds)
{
    putContract(QStringLiteral("c1"), QStringLiteral("site-2"), QStringLiteral("t1"));
    // The spaces around the tenant id are ignored, so this finds the lease of t1 on site-2.
    EXPECT_EQ(runTask(repository().validateLeaseAssignment(std::nullopt, QStringLiteral(" t1 "))), false);
    // With both ids given, both have to be free. room-1 is free in each of these two calls, so the
    // tenant decides: t1 has a lease and t2 has none.
    EXPECT_EQ(
        runTask(repository().validateLeaseAssignment(QStringLiteral("room-1"), QStringLiteral("t1"))), false);
    EXPECT_EQ(
        runTask(repository().validateLeaseAssignment(QStringLiteral("room-1"), QStringLiteral("t2"))), true);
    putProperty(QStringLiteral("foreign"), std::nullopt, QStringLiteral("owner-2"));
    // A property of another workspace and an id without a row both give a plain false, not an
    // error.
    EXPECT_EQ(runTask(repository().validateLeaseAssignment(QStringLiteral("foreign"), std::nullopt)), false);
    EXPECT_EQ(runTask(repository().validateLeaseAssignment(QStringLiteral("nowhere"), std::nullopt)), false);

    // A blank property id counts as no id. With no tenant either, nothing is left to check, and
    // the call fails instead of answering false.
    const core::Result<bool> neither
        = runTask(repository().validateLeaseAssignment(QStringLiteral(" "), std::nullopt));
    ASSERT_FALSE(neither.has_value());
    EXPECT_EQ(neither.error(),
        core::Failure::generic(QStringLiteral("At least one of propertyId or tenantId must be provided.")));

    // Without a signed-in user there is no workspace to look in, so this too is an error and not a
    // false.
    m_session.updateUser(std::nullopt);
    const core::Result<bool> signedOut
        = runTask(repository().validateLeaseAssignment(QStringLiteral("room-1"), std::nullopt));
    ASSERT_FALSE(signedOut.has_value());
    EXPECT_EQ(signedOut.error().customErrorMessage, "Bad state: Active workspace owner is missing.");
}

TEST_F(LeaseOccupancyTest, AParentChainThatLoopsEndsTheWalk)
{
    // Each property names the other as its parent. A walk that did not notice where it had already
    // been would go round between the two and never return.
    putProperty(QStringLiteral("loop-a"), QStringLiteral("loop-b"));
    putProperty(QStringLiteral("loop-b"), QStringLiteral("loop-a"));
    EXPECT_TRUE(freeProperty(QStringLiteral("loop-a")));
    putContract(QStringLiteral("c1"), QStringLiteral("loop-b"), QStringLiteral("t1"));
    // loop-a is both above and below loop-b, so the lease on loop-b takes it even though the chain
    // has no top.
    EXPECT_FALSE(freeProperty(QStringLiteral("loop-a")));
}

// --- recording payments ---

class RecordPaymentTest : public LeaseRepositoryTest {
protected:
    void SetUp() override
    {
        LeaseRepositoryTest::SetUp();
        putProperty(QStringLiteral("p1"));
        // The models are made from the rows the store gives back, so a test starts with arguments
        // that agree with the stored contract and agreement and then changes what it needs to.
        m_contract = lease::StoreContractMapper::toModel(putContract(
            QStringLiteral("c1"), QStringLiteral("p1"), QStringLiteral("t1"), false, feeTermsJson));
        m_agreement = lease::StoreAgreementMapper::toModel(
            putAgreement(QStringLiteral("a1"), QStringLiteral("c1"), QStringLiteral("p1")));
    }

    // Leaves out the id, amount, cycle and property on purpose, so a test can see what the
    // repository fills in.
    lease::PaymentModel plainReceipt()
    {
        lease::PaymentModel payment;
        payment.actualPayedDate = core::DateTime::local(2025, 1, 2);
        return payment;
    }
    // 1000 for January, optionally with a late-fee decision for it.
    lease::PaymentModel allocatedReceipt(bool withFee = false)
    {
        lease::PaymentModel payment;
        // Paid on the 20th for a period that begins on the 1st, which is well past the 5 days of
        // grace, so a late fee can apply.
        payment.actualPayedDate = core::DateTime::local(2025, 1, 20);
        payment.paidAmount = 1000;
        payment.propertyId = QStringLiteral("p1");
        // The period runs from 1 January to 1 February at a rent of 1000, and the last value is
        // the part of it this receipt pays, here the full rent.
        const lease::RentalAllocation january {QStringLiteral("a1"), core::DateTime::local(2025, 1, 1),
            core::DateTime::local(2025, 2, 1), 1000, 1, lease::RentalTerms {1000, 1}, 1000};
        QString text = lease::RentalAllocation::encode(QStringLiteral("c1"), {january});
        // The decision is tied to its period by the start date, 2025-01-01, and its 300 ETB match
        // the late fee in the contract's terms. It is written into the allocation text, so receipt
        // and fee travel together in one payment.
        if (withFee)
            text = *lease::withFeeDecisions(text,
                {lease::RentalFeeDecision {QStringLiteral("2025-01-01"), QStringLiteral("ETB"), 300,
                    lease::RentalFunding::tenant, false}});
        payment.allocationJson = text;
        return payment;
    }
    core::Result<void> record(const lease::PaymentModel &payment)
    {
        return runTask(repository().recordPayment(m_contract, m_agreement, payment));
    }

    lease::ContractModel m_contract;
    lease::AgreementModel m_agreement;
};

TEST_F(RecordPaymentTest, AReceiptWithoutTermsTakesTheAgreementsRentAndCycle)
{
    ASSERT_TRUE(record(plainReceipt()).has_value());
    const auto rows = payments();
    ASSERT_EQ(rows.size(), 1u);
    const store::Payment &row = rows.front();
    // The receipt came without an id, so the repository has to give it one.
    EXPECT_FALSE(row.paymentId.value_or(QString()).isEmpty());
    EXPECT_EQ(row.agreementId, "a1");
    // The amount of 1000 and the cycle of 1 come from the agreement row, because the receipt named
    // neither.
    EXPECT_EQ(row.paidAmount, 1000.0);
    EXPECT_EQ(row.paidForCycle, 1);
    EXPECT_EQ(row.userId, repositoryOwner);
    EXPECT_EQ(row.createdBy, repositoryOwner);
    EXPECT_EQ(row.propertyId, "p1");
    EXPECT_EQ(row.actualPayedDate, core::DateTime::local(2025, 1, 2));
    // The read side notes each refresh as its kind, contract, owner and property, in that order.
    EXPECT_TRUE(m_readSide.calls.contains("payment c1 owner-1 p1"));

    lease::PaymentModel explicitTerms = plainReceipt();
    // Values set on the receipt win over the agreement's, here 2000 for two cycles.
    explicitTerms.paidAmount = 2000;
    explicitTerms.paidForCycle = 2;
    ASSERT_TRUE(record(explicitTerms).has_value());
    bool found = false;
    // The earlier receipt is still in the table, so the new one is looked for by its values and
    // not by its position.
    for (const store::Payment &payment : payments())
        found = found || (payment.paidAmount == 2000.0 && payment.paidForCycle == 2);
    EXPECT_TRUE(found);
}

TEST_F(RecordPaymentTest, TheFirstAllocatedReceiptFreezesTheTermsAndAFailedRefreshFailsNothing)
{
    // The read side fails its refresh here, yet the receipt has to be saved and the call has to
    // succeed, since the refresh only brings derived rows up to date.
    m_readSide.failRefresh = true;
    ASSERT_TRUE(record(allocatedReceipt()).has_value());
    const auto agreement = m_store->get<store::Agreement>().front();
    EXPECT_TRUE(agreement.termsHistoryJson.has_value());
    // Freezing adds the history but keeps the agreement's own time of change.
    EXPECT_EQ(agreement.updatedAt, core::DateTime::local(2025, 1, 1));
    ASSERT_EQ(payments().size(), 1u);
    // An allocated receipt is stored with cycle 0, as its allocation already names the period it
    // pays for.
    EXPECT_EQ(payments().front().paidForCycle, 0);
    EXPECT_EQ(payments().front().paidAmount, 1000.0);

    // Now every receipt needs an allocation.
    const core::Result<void> plain = record(plainReceipt());
    // m_agreement was read before the history was written and still lacks it, so this refusal
    // rests on the stored agreement and not on the model passed in.
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().customErrorMessage,
        "Bad state: Use the payment allocation dialog for this rental contract.");
}

TEST_F(RecordPaymentTest, EachRefusalHasItsTextAndWritesNothing)
{
    // The ended contract is on p1 like the good one, so its ending is the reason for the refusal
    // and not a different property. p2 gets a row so that its cases are about a mismatch and not
    // about a missing property.
    putContract(QStringLiteral("c-ended"), QStringLiteral("p1"), QStringLiteral("t2"), true);
    putProperty(QStringLiteral("p2"));
    struct Case {
        const char *name;
        // Receives copies of the contract, agreement and receipt to spoil. Cases about the
        // signed-in user change the shared session instead.
        std::function<void(lease::ContractModel &, lease::AgreementModel &, lease::PaymentModel &)> change;
        QString expected;
    };
    // Most cases spoil a single thing, so the expected text shows which check refused. An unknown
    // contract and an ended one share the same text.
    const std::vector<Case> cases {
        {"signed out", [&](auto &, auto &, auto &) { m_session.updateUser(std::nullopt); },
            "Exception: User not authenticated."},
        {"no agreement id", [](auto &, auto &agreement, auto &) { agreement.agreementId.reset(); },
            "Exception: Agreement ID is required."},
        {"no property", [](auto &contract, auto &, auto &) { contract.propertyId.reset(); },
            "Exception: Contract must have a propertyId."},
        {"unknown contract", [](auto &contract, auto &, auto &) { contract.contractId = "c9"; },
            "Bad state: This contract has ended. Refresh before recording a payment."},
        {"ended contract", [](auto &contract, auto &, auto &) { contract.contractId = "c-ended"; },
            "Bad state: This contract has ended. Refresh before recording a payment."},
        {"receipt of another property", [](auto &, auto &, auto &payment) { payment.propertyId = "p2"; },
            "Bad state: The rental property changed. Review the payment again."},
        {"stale contract of another property",
            [](auto &contract, auto &, auto &) { contract.propertyId = "p2"; },
            "Bad state: The rental property changed. Review the payment again."},
        {"old agreement", [](auto &, auto &agreement, auto &) { agreement.agreementId = "a0"; },
            "Bad state: Rental terms changed. Review the payment again."},
        {"negative amount",
            [](auto &, auto &, auto &payment) {
                // Amount and cycle are both set, so neither is left to be filled in from the
                // agreement.
                payment.paidAmount = -5;
                payment.paidForCycle = 1;
            },
            "Bad state: The payment amount must be greater than zero."},
        {"team member without access",
            [&](auto &, auto &, auto &) {
                // The member belongs to the workspace of owner-1, so an owner is found; what is
                // missing is p1 in the read side's list of accessible properties.
                m_session.updateUser(member(QStringLiteral("m1"), repositoryOwner));
            },
            "Bad state: Access to this rental property is unavailable."},
    };
    // Taken after the extra rows are in place, so a difference found later comes from the call
    // under test.
    const auto before = allTables();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Some cases sign out or switch the user, so each one starts with the landlord signed in
        // again and with fresh copies of the models.
        m_session.updateUser(landlord(repositoryOwner));
        lease::ContractModel contract = m_contract;
        lease::AgreementModel agreement = m_agreement;
        lease::PaymentModel payment = plainReceipt();
        c.change(contract, agreement, payment);
        const core::Result<void> result = runTask(repository().recordPayment(contract, agreement, payment));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().customErrorMessage, c.expected);
        EXPECT_EQ(allTables(), before);
    }

    // A granted team member records for the owner.
    m_session.updateUser(member(QStringLiteral("m1"), repositoryOwner));
    m_readSide.accessible << QStringLiteral("p1");
    ASSERT_TRUE(record(plainReceipt()).has_value());
    // The receipt belongs to the workspace owner, while createdBy keeps the member who entered it.
    EXPECT_EQ(payments().front().userId, repositoryOwner);
    EXPECT_EQ(payments().front().createdBy, "m1");
}

TEST_F(RecordPaymentTest, AFailureAtAnyWriteLeavesEveryTableAsItWas)
{
    const auto before = allTables();
    struct Case {
        const char *table;
        int write;
    };
    // The frozen agreement, the receipt, the fee note and the fee's cash payment.
    for (const Case c :
        {Case {"Agreement", 1}, Case {"Payment", 1}, Case {"PropertyLog", 1}, Case {"Payment", 2}}) {
        SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.write));
        // The number counts the writes to that table within one call. Payment 1 is the receipt and
        // Payment 2 the fee's cash payment, so the last case fails after the agreement, the
        // receipt and the note have been written, and all three have to be undone.
        failWriteNumber(QString::fromUtf8(c.table), c.write);
        const core::Result<void> result = record(allocatedReceipt(true));
        EXPECT_FALSE(result.has_value());
        // Cleared before the next case and before the final call, which would otherwise run into
        // the same trigger.
        clearFaults(QString::fromUtf8(c.table));
        EXPECT_EQ(allTables(), before);
    }
    // The same receipt now goes through, which shows that the failures above came from the
    // triggers and not from the receipt.
    ASSERT_TRUE(record(allocatedReceipt(true)).has_value());
    EXPECT_EQ(payments().size(), 2u); // the receipt and the late fee's cash payment
}

// --- deleting and changing receipts ---

class StoredPaymentTest : public RecordPaymentTest {
protected:
    // Stores a receipt directly, without the repository's checks. No kind means a rent receipt,
    // and a given allocation sets the cycle to 0, just as recording does.
    store::Payment putPayment(const QString &id, std::optional<QString> kind = std::nullopt,
        std::optional<QString> allocation = std::nullopt, QString owner = repositoryOwner)
    {
        store::Payment payment;
        payment.paymentId = id;
        payment.agreementId = QStringLiteral("a1");
        payment.actualPayedDate = core::DateTime::local(2025, 1, 3);
        payment.paidAmount = 1000;
        payment.paidForCycle = allocation ? 0 : 1;
        payment.userId = std::move(owner);
        payment.propertyId = QStringLiteral("p1");
        payment.paymentKind = std::move(kind);
        payment.allocationJson = std::move(allocation);
        return m_store->upsert(payment);
    }
    // Gives nothing when the id has no row. Tests that follow the result with an arrow need an id
    // they have stored before.
    std::optional<store::Payment> payment(const QString &id)
    {
        const auto rows
            = m_store->get<store::Payment>(store::StoreQuery::where(QStringLiteral("paymentId"), id));
        return rows.empty() ? std::nullopt : std::optional(rows.front());
    }
};

TEST_F(StoredPaymentTest, DeletingARentReceiptTakesItsLateFeesAlongAndFreezesTheTerms)
{
    ASSERT_TRUE(record(allocatedReceipt(true)).has_value());
    // The id was made up by the repository, so the receipt is found as the row without a kind; the
    // fee's payment has one.
    const QString receiptId = [&] {
        for (const store::Payment &row : payments())
            if (!row.paymentKind)
                return *row.paymentId;
        return QString();
    }();
    ASSERT_EQ(payments().size(), 2u);
    ASSERT_TRUE(runTask(repository().deletePayment(receiptId)).has_value());
    // One id was given but both rows are gone, the receipt and the cash payment of its fee.
    EXPECT_EQ(payments().size(), 0u);
    // The history outlives the receipts: deleting them does not make the agreement's terms free to
    // change again.
    EXPECT_TRUE(m_store->get<store::Agreement>().front().termsHistoryJson.has_value());
    EXPECT_TRUE(m_readSide.calls.contains("payment c1 owner-1 p1"));

    // An id that matches nothing changes nothing.
    const auto before = allTables();
    // Deleting an unknown id counts as success, unlike changing the terms or the date of one,
    // which fails.
    EXPECT_TRUE(runTask(repository().deletePayment(QStringLiteral("nothing"))).has_value());
    EXPECT_EQ(allTables(), before);
}

TEST_F(StoredPaymentTest, DeletionRefusalsGiveTheFixedTextAndDeleteNothing)
{
    // This row differs from a deletable receipt in its owner alone; it names the same agreement
    // and property.
    putPayment(QStringLiteral("foreign"), std::nullopt, std::nullopt, QStringLiteral("owner-2"));
    putPayment(QStringLiteral("fee"), QStringLiteral("late_fee"));
    properties::PropertyLogModel note;
    note.id = QStringLiteral("fee-note");
    note.propertyId = QStringLiteral("p1");
    note.userId = repositoryOwner;
    note.logType = core::LogType::note;
    note.title = QStringLiteral("late_fee");
    // The note points to the payment by its id, so the late fee is stored with the note that
    // belongs to it. Such a fee cannot be deleted by itself, but goes with its rent receipt.
    note.metadata = core::OrderedJson {{"rental_finance", {{"payment_id", "fee"}}}};
    m_store->upsert(properties::PropertyLogModelMapper::toStoreModel(note));
    // A receipt that could be deleted, so the later refusals come from the session or from the
    // failing write.
    putPayment(QStringLiteral("r1"));

    const auto before = allTables();
    for (const char *id : {"foreign", "fee"}) {
        SCOPED_TRACE(id);
        const core::Result<void> result = runTask(repository().deletePayment(QString::fromUtf8(id)));
        ASSERT_FALSE(result.has_value());
        // Deletion gives one text for whatever went wrong, whereas recording names the reason.
        EXPECT_EQ(result.error().customErrorMessage, "Failed to delete payment");
        EXPECT_EQ(allTables(), before);
    }
    // Without a workspace owner nothing is deleted.
    m_session.updateUser(std::nullopt);
    EXPECT_FALSE(runTask(repository().deletePayment(QStringLiteral("r1"))).has_value());
    EXPECT_EQ(allTables(), before);
    // A team member without access to the property.
    m_session.updateUser(member(QStringLiteral("m1"), repositoryOwner));
    EXPECT_FALSE(runTask(repository().deletePayment(QStringLiteral("r1"))).has_value());
    EXPECT_EQ(allTables(), before);

    // A failed write leaves everything as it was.
    m_session.updateUser(landlord(repositoryOwner));
    // The trigger can stay in place here, as nothing is written after this call.
    failWriteNumber(QStringLiteral("Payment"), 1);
    EXPECT_FALSE(runTask(repository().deletePayment(QStringLiteral("r1"))).has_value());
    EXPECT_EQ(allTables(), before);
}

TEST_F(StoredPaymentTest, TermsChangeOnlyForReceiptsWithoutAllocationOrHistory)
{
    putPayment(QStringLiteral("r1"));
    // A plain receipt under an agreement without a history is the one case in which amount and
    // cycle may be changed directly.
    ASSERT_TRUE(runTask(repository().updatePaymentTerms(QStringLiteral("r1"), 2000, 2)).has_value());
    EXPECT_EQ(payment(QStringLiteral("r1"))->paidAmount, 2000.0);
    EXPECT_EQ(payment(QStringLiteral("r1"))->paidForCycle, 2);

    putPayment(QStringLiteral("allocated"), std::nullopt, allocatedReceipt().allocationJson);
    putPayment(QStringLiteral("foreign"), std::nullopt, std::nullopt, QStringLiteral("owner-2"));
    const auto before = allTables();
    // The three ids fail for different reasons, an allocation, another owner and no row at all,
    // but give the same text.
    for (const char *id : {"allocated", "foreign", "missing"}) {
        SCOPED_TRACE(id);
        const core::Result<void> result
            = runTask(repository().updatePaymentTerms(QString::fromUtf8(id), 500, 1));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().customErrorMessage, "Failed to update payment terms");
    }
    // Tried before the agreement gets a history, so the negative amount is what is refused.
    EXPECT_FALSE(runTask(repository().updatePaymentTerms(QStringLiteral("r1"), -1, 1)).has_value());
    // Even an empty JSON object counts as a history: its presence locks the terms, whatever it
    // holds. The new snapshot is needed because this line changes the agreement row itself.
    putAgreement(QStringLiteral("a1"), QStringLiteral("c1"), QStringLiteral("p1"), QStringLiteral("{}"));
    const auto withHistory = allTables();
    EXPECT_FALSE(runTask(repository().updatePaymentTerms(QStringLiteral("r1"), 500, 1)).has_value());
    EXPECT_EQ(allTables(), withHistory);
}

TEST_F(StoredPaymentTest, APaidDateChangesForAnyReceiptOfTheWorkspace)
{
    // A late fee cannot be deleted on its own, but its paid date can be changed.
    putPayment(QStringLiteral("fee"), QStringLiteral("late_fee"));
    putPayment(QStringLiteral("foreign"), std::nullopt, std::nullopt, QStringLiteral("owner-2"));
    ASSERT_TRUE(
        runTask(repository().updatePaymentDate(QStringLiteral("fee"), core::DateTime::local(2025, 2, 7)))
            .has_value());
    EXPECT_EQ(payment(QStringLiteral("fee"))->actualPayedDate, core::DateTime::local(2025, 2, 7));

    const auto before = allTables();
    for (const char *id : {"foreign", "missing"}) {
        SCOPED_TRACE(id);
        const core::Result<void> result = runTask(
            repository().updatePaymentDate(QString::fromUtf8(id), core::DateTime::local(2025, 2, 7)));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().customErrorMessage, "Failed to update payment date");
    }
    EXPECT_EQ(allTables(), before);
}

} // namespace

// --- adjusting a receipt ---

class AdjustPaymentTest : public StoredPaymentTest {
protected:
    // The rent of the period stays 1000 while the paid part varies, so 800 stands for a period
    // with 200 still open. It is static, as is adjustedTo, so that case lambdas without a capture
    // can reach them.
    static QString januaryAllocation(double amount)
    {
        const lease::RentalAllocation january {QStringLiteral("a1"), core::DateTime::local(2025, 1, 1),
            core::DateTime::local(2025, 2, 1), 1000, 1, lease::RentalTerms {1000, 1}, amount};
        return lease::RentalAllocation::encode(QStringLiteral("c1"), {january});
    }
    // An allocated receipt of January stored before the agreement had a terms history.
    lease::PaymentModel storedJanuary()
    {
        // Returns the stored row as a model, which is what adjustPayment expects as the receipt
        // recorded so far.
        return lease::StorePaymentMapper::toModel(
            putPayment(QStringLiteral("r1"), std::nullopt, januaryAllocation(1000)));
    }
    static lease::PaymentModel adjustedTo(double amount)
    {
        lease::PaymentModel adjusted;
        adjusted.paidAmount = amount;
        adjusted.actualPayedDate = core::DateTime::local(2025, 1, 5);
        adjusted.allocationJson = januaryAllocation(amount);
        return adjusted;
    }
    core::Result<void> adjust(const lease::PaymentModel &recorded, const lease::PaymentModel &adjusted)
    {
        return runTask(repository().adjustPayment(recorded, adjusted));
    }
};

TEST_F(AdjustPaymentTest, AReceiptChangesWithinItsPeriodAndFreezesTheTermsFirst)
{
    const lease::PaymentModel recorded = storedJanuary();
    // 800 is above zero and within the period's rent of 1000, so the change is allowed.
    ASSERT_TRUE(adjust(recorded, adjustedTo(800)).has_value());
    const auto row = payment(QStringLiteral("r1"));
    EXPECT_EQ(row->paidAmount, 800.0);
    EXPECT_EQ(row->paidForCycle, 0);
    EXPECT_EQ(row->actualPayedDate, core::DateTime::local(2025, 1, 5));
    // The allocation is compared as text, so encoding the same values twice has to give the same
    // string.
    EXPECT_EQ(row->allocationJson, januaryAllocation(800));
    // The agreement was stored without a history, so the adjustment itself must have written it.
    EXPECT_TRUE(m_store->get<store::Agreement>().front().termsHistoryJson.has_value());
    EXPECT_TRUE(m_readSide.calls.contains("payment c1 owner-1 p1"));

    // Without a new allocation the stored one stays.
    lease::PaymentModel dateOnly;
    dateOnly.actualPayedDate = core::DateTime::local(2025, 1, 9);
    // recorded still holds the first allocation of 1000, while the store already has 800. The
    // stored one has to stay, so an outdated model must not bring the old amount back.
    ASSERT_TRUE(adjust(recorded, dateOnly).has_value());
    EXPECT_EQ(payment(QStringLiteral("r1"))->allocationJson, januaryAllocation(800));
    EXPECT_EQ(payment(QStringLiteral("r1"))->actualPayedDate, core::DateTime::local(2025, 1, 9));
}

TEST_F(AdjustPaymentTest, RefusalsGiveTheFixedTextAndAFailedWriteLeavesEverythingAsItWas)
{
    const lease::PaymentModel recorded = storedJanuary();
    // Its allocation is the same as that of r1, so the owner is what makes the difference.
    putPayment(QStringLiteral("foreign"), std::nullopt, januaryAllocation(1000), QStringLiteral("owner-2"));
    putProperty(QStringLiteral("p2"));
    const auto before = allTables();
    struct Case {
        const char *name;
        std::function<void(lease::PaymentModel &, lease::PaymentModel &)> change;
    };
    // The cases cover the recorded receipt, the new values, the user and the stored contract. 1200
    // is more than the January rent of 1000, and 0 is no payment.
    const std::vector<Case> cases {
        {"no id", [](auto &recorded, auto &) { recorded.paymentId.reset(); }},
        {"another workspace's receipt", [](auto &recorded, auto &) { recorded.paymentId = "foreign"; }},
        {"more than the period's rent",
            [](auto &, auto &adjusted) { adjusted = AdjustPaymentTest::adjustedTo(1200); }},
        {"zero", [](auto &, auto &adjusted) { adjusted = AdjustPaymentTest::adjustedTo(0); }},
        {"team member without access",
            [&](auto &, auto &) { m_session.updateUser(member(QStringLiteral("m1"), repositoryOwner)); }},
        {"the contract moved",
            [&](auto &, auto &) {
                // Moves the stored contract while the receipt and the models still name p1, as if
                // it had changed after the caller read it.
                m_store->database().exec(QStringLiteral("UPDATE Contract SET property_id = 'p2'"));
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_session.updateUser(landlord(repositoryOwner));
        lease::PaymentModel stale = recorded;
        lease::PaymentModel adjusted = adjustedTo(800);
        c.change(stale, adjusted);
        const core::Result<void> result = adjust(stale, adjusted);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().customErrorMessage, "Failed to adjust payment");
        // Undone before the tables are compared, or the last case would see its own change as a
        // difference. For the other cases the value is p1 already.
        m_store->database().exec(QStringLiteral("UPDATE Contract SET property_id = 'p1'"));
        EXPECT_EQ(allTables(), before);
    }
    m_session.updateUser(landlord(repositoryOwner));
    // The frozen agreement, then the receipt.
    for (const char *table : {"Agreement", "Payment"}) {
        SCOPED_TRACE(table);
        // When Agreement fails, the receipt has not been changed yet; when Payment fails, the
        // frozen terms have to be taken back too.
        failWriteNumber(QString::fromUtf8(table), 1);
        EXPECT_FALSE(adjust(recorded, adjustedTo(800)).has_value());
        clearFaults(QString::fromUtf8(table));
        EXPECT_EQ(allTables(), before);
    }
}

// A fee write waits for the read side; no transaction may be open meanwhile, or a write from
// outside the queue would land inside it and go back with it.
TEST_F(RecordPaymentTest, NoTransactionStaysOpenWhileTheWriteWaits)
{
    Gate gate;
    // The read side stops at the gate until it is opened, which holds the call in the middle of
    // its work. The gate is declared before the task, so it outlives it.
    m_readSide.editGate = &gate;
    // The fee decision matters here, since the write of a fee is the one that waits for the read
    // side.
    auto task = repository().recordPayment(m_contract, m_agreement, allocatedReceipt(true));
    waitUntil([&] { return m_readSide.waiting; });
    // The next check means something only while the call is really held, so the test stops here if
    // it is not.
    ASSERT_TRUE(m_readSide.waiting);
    EXPECT_FALSE(m_store->database().inTransaction());
    gate.open();
    const core::Result<void> result = runTask(std::move(task));
    ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();
    // After the gate opens, the held call still finishes its work: the receipt and the fee's cash
    // payment are both there.
    EXPECT_EQ(payments().size(), 2u);
    // The log rows are re-projected once, after the commit.
    EXPECT_EQ(m_readSide.calls.filter(QStringLiteral("logs ")).size(), 1);
}
