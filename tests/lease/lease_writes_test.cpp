/*
 * Runs lease creation, renewal, editing, termination and deletion through the write use cases and
 * the repository, then checks both the returned result and the rows left in the store. SetUp seeds
 * one open lease, c1, with agreement a1 and tenant t1 on property p1, plus a second property p2 to
 * create on or move to. Refusals and injected write failures follow one pattern: snapshot the
 * tables with allTables(), make the call, and require an equal snapshot afterwards. The clock and
 * session are shared state, so loops whose cases alter them reset them at the start of each pass.
 * Several successful writes are also checked through the calls recorded by m_readSide.
 */
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/repositories/lease_write_use_cases.h"
#include "lease/lease_repository_fixture.h"
#include "support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

using namespace leasetest;

namespace {

// Adds to the repository fixture a seeded old lease, builders for drafts and fees, and lookups by
// id. The builders return fresh values, so a test can spoil one field without affecting the next
// case.
class LeaseWritesTest : public LeaseRepositoryTest {
protected:
    void SetUp() override
    {
        // Qt's test mode redirects standard locations to test directories, so it has to be on
        // before the staging folder path is worked out and removed below; otherwise the removal
        // could hit a real user folder.
        QStandardPaths::setTestModeEnabled(true);
        LeaseRepositoryTest::SetUp();
        // stagedDocuments() lists this same folder, and some tests expect it to be empty. Files
        // left by an earlier test or run would break those checks.
        QDir(lease::LeaseWriteFrame::contractStagingFolder(QString())).removeRecursively();
        putProperty(QStringLiteral("p1"));
        putProperty(QStringLiteral("p2"));
        // The old lease is kept as a model mapped from the stored row, because edits, renewals and
        // terminations take models while the lookups return store rows.
        m_old = lease::StoreContractMapper::toModel(
            putContract(QStringLiteral("c1"), QStringLiteral("p1"), QStringLiteral("t1")));
        m_oldAgreement = lease::StoreAgreementMapper::toModel(
            putAgreement(QStringLiteral("a1"), QStringLiteral("c1"), QStringLiteral("p1")));
        // The tenant starts out attached to p1, the property of c1, which gives termination
        // something to release.
        store::Tenant tenant;
        tenant.tenantId = QStringLiteral("t1");
        tenant.userId = repositoryOwner;
        tenant.tenantFirstName = QStringLiteral("Abebe");
        tenant.propertyId = QStringLiteral("p1");
        m_store->upsert(tenant);
    }

    // Builds an unsaved lease with no contractId; tests read the id from the created result. The
    // term runs from 1 July to 31 December 2025, directly after the old lease's last day of 30
    // June.
    lease::ContractModel draftOn(const QString &propertyId, const QString &tenantId)
    {
        lease::ContractModel contract;
        contract.tenantId = tenantId;
        contract.propertyId = propertyId;
        contract.propertyType = core::PropertyType::room;
        contract.contractStartDate = core::DateTime::local(2025, 7, 1);
        contract.isDurationPreferred = false;
        contract.contractEndDate = core::DateTime::local(2025, 12, 31);
        return contract;
    }
    // Leaves the agreement's own id and contract id unset, so the creation test can check that the
    // stored agreement is linked to the new contract. The rent of 1500 is the figure that test
    // looks for.
    static lease::AgreementModel draftAgreement()
    {
        lease::AgreementModel agreement;
        agreement.paymentCycle = 1;
        agreement.rentPrice = 1500;
        return agreement;
    }
    // An overstay fee on the old lease, past its end date (30 June); the clock stands at 10 July.
    lease::PaymentModel overstayFee(std::optional<QString> decision = std::nullopt)
    {
        // The fee names a1 and p1, so it fits c1 unless a test changes it. It has no paymentId,
        // and a termination fee that already carries one is refused. The optional decision goes
        // into allocationJson and makes the difference between a plain and a funded fee.
        lease::PaymentModel fee;
        fee.agreementId = QStringLiteral("a1");
        fee.propertyId = QStringLiteral("p1");
        fee.paidAmount = 400;
        fee.paidForCycle = 0;
        fee.actualPayedDate = core::DateTime::local(2025, 7, 10);
        fee.paymentKind = QStringLiteral("overstay_fee");
        fee.allocationJson = std::move(decision);
        return fee;
    }
    // Creates a lease as whoever is signed in. It dereferences the session's user, so a user must
    // be present; the signed-out and wrong-creator checks call the repository directly instead.
    core::Result<lease::CreatedLease> create(lease::ContractModel contract,
        std::optional<lease::PaymentModel> fee = std::nullopt,
        std::optional<lease::ContractModel> renewing = std::nullopt,
        std::optional<QByteArray> document = std::nullopt)
    {
        lease::CreateLeaseUseCase useCase(repository());
        return runTask(useCase.call(draftAgreement(), std::move(contract), *m_session.user(),
            std::move(document), std::move(fee), std::move(renewing)));
    }
    QStringList stagedDocuments()
    {
        // Collects file names from the folders one level below the staging root. Files lying
        // directly in the root are not listed, and a missing root gives an empty list.
        QStringList files;
        QDir root(lease::LeaseWriteFrame::contractStagingFolder(QString()));
        for (const QString &folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            files << QDir(root.filePath(folder)).entryList(QDir::Files);
        return files;
    }
    // Returns a copy of the first matching row, or nullopt when there is none. Tests that
    // dereference the result at once rely on the row being there; deletion tests use the empty
    // result as proof that it is gone.
    std::optional<store::Contract> contract(const QString &id)
    {
        const auto rows
            = m_store->get<store::Contract>(store::StoreQuery::where(QStringLiteral("contractId"), id));
        return rows.empty() ? std::nullopt : std::optional(rows.front());
    }
    std::optional<store::Tenant> tenant(const QString &id)
    {
        const auto rows
            = m_store->get<store::Tenant>(store::StoreQuery::where(QStringLiteral("tenantId"), id));
        return rows.empty() ? std::nullopt : std::optional(rows.front());
    }

    // Both models are snapshots from SetUp and are not refreshed after a write. A test that passes
    // them again after ending c1 is therefore handing in outdated data on purpose.
    lease::ContractModel m_old;
    lease::AgreementModel m_oldAgreement;
};

// --- creation and renewal ---

TEST_F(LeaseWritesTest, ANewLeaseIsWrittenForTheWorkspaceWithItsDocument)
{
    // The spaces around p2 check that the property id is trimmed before it is stored: the row must
    // hold "p2", and the read side must be told the same.
    lease::ContractModel draft = draftOn(QStringLiteral(" p2 "), QStringLiteral("t2"));
    const core::Result<lease::CreatedLease> created
        = create(draft, std::nullopt, std::nullopt, QByteArray("%PDF-1.4 lease"));
    ASSERT_TRUE(created.has_value()) << created.error().customErrorMessage.toStdString();
    const QString id = *created->contract.contractId;
    const auto row = contract(id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->propertyId, "p2");
    EXPECT_EQ(row->userId, repositoryOwner);
    EXPECT_EQ(row->createdBy, repositoryOwner);
    EXPECT_EQ(row->rentalTermsJson, std::nullopt);
    ASSERT_TRUE(row->governmentContractUrl);
    EXPECT_TRUE(QFile::exists(*row->governmentContractUrl));
    const auto agreements
        = m_store->get<store::Agreement>(store::StoreQuery::where(QStringLiteral("contractId"), id));
    ASSERT_EQ(agreements.size(), 1u);
    EXPECT_EQ(agreements.front().agreementId, created->agreement.agreementId);
    EXPECT_EQ(agreements.front().rentPrice, 1500.0);
    EXPECT_EQ(agreements.front().userId, repositoryOwner);
    // The recorded call lists contract ids, owner and property ids, in that order. Where there are
    // several ids they are joined by commas, as the renewal and move tests show.
    EXPECT_TRUE(m_readSide.calls.contains(QStringLiteral("lease %1 owner-1 p2").arg(id)));
}

// Runs each refusal against the same store, which works because a refused creation must write
// nothing. The exact texts matter here, since they show which rule stopped the call when a draft
// could break more than one.
TEST_F(LeaseWritesTest, EachCreationRefusalHasItsTextAndWritesNothing)
{
    // An ended lease on p2 leaves that property free for new drafts, while still providing a
    // contract that can no longer be renewed.
    putContract(QStringLiteral("c-ended"), QStringLiteral("p2"), QStringLiteral("t3"), true);
    // This agreement belongs to c-ended but names p1, the property of the fee. The later fee case
    // therefore differs from a valid one in the agreement's contract, not in the property.
    putAgreement(QStringLiteral("a-other"), QStringLiteral("c-ended"), QStringLiteral("p1"));
    // The deposit is given as 2.0 on a monthlyRent basis, a multiple and not a settled amount,
    // which is what the expected refusal text objects to.
    const QString monthlyDeposit
        = QStringLiteral(R"({"version":1,"gracePeriod":{"mode":"none"},"lateFee":{"mode":"none"},)"
                         R"("securityDeposit":{"mode":"custom","value":2.0,"basis":"monthlyRent"}})");
    struct Case {
        const char *name;
        std::function<core::Result<lease::CreatedLease>()> call;
        QString expected;
    };
    const std::vector<Case> cases {
        {"creator is not the session's user",
            [&] {
                // Calls the repository directly because create() passes the session's own user and
                // so could not produce a mismatch.
                return runTask(repository().createLease(draftAgreement(), draftOn("p2", "t2"), std::nullopt,
                    landlord(QStringLiteral("someone")), std::nullopt, std::nullopt));
            },
            "Bad state: Lease creator does not match the active user session."},
        {"fee without renewal", [&] { return create(draftOn("p2", "t2"), overstayFee()); },
            "Bad state: An overstay fee can only accompany a renewal."},
        {"blank property", [&] { return create(draftOn(" ", "t2")); },
            "Invalid argument(s): Failed to create lease: Contract must have a valid propertyId."},
        {"monthly-rent deposit",
            [&] {
                lease::ContractModel draft = draftOn("p2", "t2");
                draft.rentalTermsJson = monthlyDeposit;
                return create(draft);
            },
            "FormatException: Lease rental terms must contain fixed accepted amounts."},
        {"occupied property", [&] { return create(draftOn("p1", "t2")); },
            "Cannot create lease: the selected property, one of its ancestors, or one of its descendants "
            "already "
            "has an active lease."},
        {"renewal of a missing contract",
            [&] {
                // The draft is for p1, which c1 still occupies, yet the expected text is about the
                // missing contract. The renewal target has to be reported ahead of the occupancy
                // conflict.
                lease::ContractModel gone = m_old;
                gone.contractId = "c9";
                return create(draftOn("p1", "t1"), std::nullopt, gone);
            },
            "Bad state: The contract to renew no longer exists."},
        {"renewal of an ended contract",
            [&] {
                // Only the id is changed, so the copy still carries c1's other values and the
                // ended state has to come from the stored row. The draft uses p2 and t3 to match
                // that row, leaving the ended state as the reason for refusal.
                lease::ContractModel ended = m_old;
                ended.contractId = "c-ended";
                return create(draftOn("p2", "t3"), std::nullopt, ended);
            },
            "Bad state: This contract has already been finished or renewed."},
        {"renewal for another tenant", [&] { return create(draftOn("p1", "t2"), std::nullopt, m_old); },
            "Invalid argument(s): Renewal must retain the same property and tenant."},
        {"fee on the end date itself",
            [&] {
                // Overrides the 10 July time set by the loop. At 18:00 on 30 June the lease is
                // still on its last day, so an overstay fee must be refused even though the hour
                // is late.
                m_clock.setNow(core::DateTime::local(2025, 6, 30, 18));
                return create(draftOn("p1", "t1"), overstayFee(), m_old);
            },
            "Bad state: The overstay fee details are invalid."},
        {"fee of another lease's agreement",
            [&] {
                lease::PaymentModel fee = overstayFee();
                fee.agreementId = "a-other";
                return create(draftOn("p1", "t1"), fee, m_old);
            },
            "Bad state: The overstay fee no longer matches this lease."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Needed on each pass because a case may move the clock. On 10 July the old lease is ten
        // days past its 30 June end, so an overstay fee is acceptable as far as the date goes.
        m_clock.setNow(core::DateTime::local(2025, 7, 10, 9));
        const auto before = allTables();
        const core::Result<lease::CreatedLease> result = c.call();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().customErrorMessage, c.expected);
        EXPECT_EQ(allTables(), before);
    }
    // Signing out comes last because the cases above need a signed-in user. The landlord is then
    // passed explicitly, as there is no session user left to read.
    m_session.updateUser(std::nullopt);
    const auto signedOut = runTask(repository().createLease(draftAgreement(), draftOn("p2", "t2"),
        std::nullopt, landlord(repositoryOwner), std::nullopt, std::nullopt));
    ASSERT_FALSE(signedOut.has_value());
    EXPECT_EQ(signedOut.error().customErrorMessage, "Bad state: User not authenticated.");
}

// Follows one renewal through its effects: the old contract gets an end, the new one stays open,
// and the fee is booked on the old agreement a1, not on the one just created.
TEST_F(LeaseWritesTest, ARenewalEndsTheOldLeaseAndChargesItsOverstay)
{
    m_clock.setNow(core::DateTime::local(2025, 7, 10, 9));
    const core::Result<lease::CreatedLease> renewed = create(draftOn("p1", "t1"), overstayFee(), m_old);
    ASSERT_TRUE(renewed.has_value()) << renewed.error().customErrorMessage.toStdString();
    // The end is compared with the test clock, so the moment of renewal is what must be stored and
    // not the contractual end of 30 June.
    EXPECT_EQ(contract(QStringLiteral("c1"))->contractEndedOn, m_clock.now());
    EXPECT_EQ(contract(*renewed->contract.contractId)->contractEndedOn, std::nullopt);
    const auto fees = m_store->get<store::Payment>();
    ASSERT_EQ(fees.size(), 1u);
    EXPECT_EQ(fees.front().agreementId, "a1");
    EXPECT_EQ(fees.front().paymentKind, "overstay_fee");
    EXPECT_EQ(fees.front().paidAmount, 400.0);
    // Both contracts must be announced in one call, the new id first and then c1, because the
    // renewal changed both. The property appears once as they share it.
    EXPECT_TRUE(m_readSide.calls.contains(
        QStringLiteral("lease %1,c1 owner-1 p1").arg(*renewed->contract.contractId)));
}

// Breaks the renewal at a different write on each pass and requires that nothing survives.
// Database rows and the staged document have to be undone together, since a rollback of the tables
// does not by itself remove a file.
TEST_F(LeaseWritesTest, AFailedCreationWriteLeavesEveryTableAndNoDocumentBehind)
{
    m_clock.setNow(core::DateTime::local(2025, 7, 10, 9));
    const QString decision = QStringLiteral(R"({"funding":"tenant","agreed":false,"currency":"ETB"})");
    const auto before = allTables();
    struct Case {
        const char *table;
        int write;
        bool funded;
    };
    // New contract, agreement, plain fee, old contract's end; with a funding decision its cash
    // payment and finance note.
    for (const Case c :
        {Case {"Contract", 1, false}, Case {"Agreement", 1, false}, Case {"Payment", 1, false},
            Case {"Contract", 2, false}, Case {"Payment", 1, true}, Case {"PropertyLog", 1, true}}) {
        // The number picks which write to that table fails. For example, Contract 2 lets the new
        // contract be written and fails when c1 is being ended, so the new rows already written
        // must be taken back.
        SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.write) + (c.funded ? " funded" : ""));
        failWriteNumber(QString::fromUtf8(c.table), c.write);
        const auto fee = c.funded ? overstayFee(decision) : overstayFee();
        EXPECT_FALSE(create(draftOn("p1", "t1"), fee, m_old, QByteArray("%PDF-1.4 lease")).has_value());
        // Faults are set per table, so one left active could stop a later case at the wrong write
        // and hide the step that case is meant to test.
        clearFaults(QString::fromUtf8(c.table));
        EXPECT_EQ(allTables(), before);
        EXPECT_EQ(stagedDocuments(), QStringList());
    }
    // The same renewal now succeeds without a fault. This shows that the funded fee was acceptable
    // in itself and that the failed attempts left nothing behind to block a retry.
    ASSERT_TRUE(create(draftOn("p1", "t1"), overstayFee(decision), m_old).has_value());
    EXPECT_EQ(m_store->get<store::PropertyLog>().size(), 1u);
    EXPECT_EQ(m_store->get<store::Payment>().front().paymentKind, "overstay_fee");
}

// --- edit ---

TEST_F(LeaseWritesTest, AnEditReplacesTheDocumentAndKeepsTheStoredTermsAndHistory)
{
    const core::Result<lease::CreatedLease> created
        = create(draftOn("p2", "t2"), std::nullopt, std::nullopt, QByteArray("%PDF-1.4 a"));
    ASSERT_TRUE(created.has_value());
    const QString oldDocument = *created->contract.governmentContractUrl;
    const store::Contract stored = *contract(*created->contract.contractId);
    lease::AgreementModel agreement = created->agreement;
    // The history is placed directly in the store so that it differs from the one the edit will
    // submit. Whichever value remains then shows where it came from.
    agreement.termsHistoryJson = QStringLiteral("{\"kept\":1}");
    m_store->upsert(lease::AgreementModelMapper::toStoreModel(agreement));

    lease::Contract edited = lease::StoreContractMapper::toModel(stored);
    edited.contractEndDate = core::DateTime::local(2026, 6, 30);
    // Terms are changed on the model, but the call does not ask for a terms update. The stored
    // value, which is empty here, has to win over the submitted one.
    edited.rentalTermsJson = QStringLiteral("{\"ignored\":true}");
    lease::AgreementModel editedAgreement = agreement;
    editedAgreement.termsHistoryJson = QStringLiteral("{\"other\":1}");
    // The replacement document is staged at a later clock time than the first; the test goes on to
    // require two different paths.
    m_clock.advance(std::chrono::seconds(2));
    lease::EditLeaseUseCase useCase(repository());
    const auto result = runTask(
        useCase.call(edited, editedAgreement, lease::Payment {}, QByteArray("%PDF-1.4 b"), std::nullopt));
    ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();
    const auto row = contract(*stored.contractId);
    EXPECT_EQ(row->contractEndDate, core::DateTime::local(2026, 6, 30));
    EXPECT_EQ(row->rentalTermsJson, std::nullopt);
    EXPECT_NE(row->governmentContractUrl, oldDocument);
    EXPECT_TRUE(QFile::exists(*row->governmentContractUrl));
    // Once the row points to the new document, the old file has to be gone, or each replacement
    // would leave an orphan on disk.
    EXPECT_FALSE(QFile::exists(oldDocument));
    EXPECT_EQ(m_store
                  ->get<store::Agreement>(
                      store::StoreQuery::where(QStringLiteral("agreementId"), *agreement.agreementId))
                  .front()
                  .termsHistoryJson,
        "{\"kept\":1}");
}

// First checks refusals that must not write, then breaks an otherwise valid edit at each table it
// touches, and finally lets that same edit through.
TEST_F(LeaseWritesTest, EditRefusalsAndFailedWritesLeaveEverythingAsItWas)
{
    putContract(QStringLiteral("c-ended"), QStringLiteral("p2"), QStringLiteral("t3"), true);
    putAgreement(QStringLiteral("a-foreign"), QStringLiteral("c-ended"), QStringLiteral("p2"));
    const lease::Contract current = m_old;
    struct Case {
        const char *name;
        // A case can alter the contract, the agreement and the flag that asks for a terms update.
        // Cases may also change the session or clock through their captures.
        std::function<void(lease::Contract &, lease::AgreementModel &, bool &)> change;
        QString expected;
    };
    const std::vector<Case> cases {
        {"blank id", [](auto &contract, auto &, bool &) { contract.contractId = " "; },
            "Failed to edit lease"},
        {"missing contract", [](auto &contract, auto &, bool &) { contract.contractId = "c9"; },
            "Failed to edit lease"},
        {"reopening an ended contract",
            [](auto &contract, auto &agreement, bool &) {
                // The agreement is switched along with the contract because a-foreign belongs to
                // c-ended. Without that, the pair would not match, and the refusal could come from
                // the agreement instead of the ended lease.
                contract.contractId = "c-ended";
                agreement.agreementId = "a-foreign";
            },
            "Failed to edit lease"},
        {"another lease's agreement",
            [](auto &, auto &agreement, bool &) { agreement.agreementId = "a-foreign"; },
            "Failed to edit lease"},
        {"stale terms",
            [](auto &contract, auto &, bool &updateTerms) {
                // Asking for a terms update brings in the expected-terms string passed to
                // editLease below. It does not match what is stored, so the edit must report a
                // conflict and not overwrite the terms.
                contract.rentalTermsJson = "{}";
                updateTerms = true;
            },
            "rentalTermsConflict"},
        {"team member without access",
            [&](auto &, auto &, bool &) {
                m_session.updateUser(member(QStringLiteral("m1"), repositoryOwner));
            },
            "Failed to edit lease"},
        {"rent change with no untouched period left",
            [&](auto &, auto &agreement, bool &) {
                // 1 August is after the lease's end on 30 June, so there is no later period in
                // which the new rent could start.
                m_clock.setNow(core::DateTime::local(2025, 8, 1));
                agreement.rentPrice = 2000;
            },
            "Failed to edit lease"},
    };
    const auto before = allTables();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the owner and a date within the lease before each change; otherwise the team
        // member or the August clock of one case would decide the outcome of the next.
        m_session.updateUser(landlord(repositoryOwner));
        m_clock.setNow(core::DateTime::local(2025, 3, 10, 9));
        lease::Contract contract = current;
        lease::AgreementModel agreement = m_oldAgreement;
        bool updateTerms = false;
        c.change(contract, agreement, updateTerms);
        const auto result = runTask(repository().editLease(contract, agreement, lease::Payment {},
            std::nullopt, QStringLiteral("{\"expected\":1}"), false, updateTerms));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().customErrorMessage, c.expected);
        EXPECT_EQ(allTables(), before);
    }
    // The lease moved onto p2 keeps occupancy rules: p2's own lease is ended, so the move is fine
    // unless a write fails: then nothing stays written.
    m_session.updateUser(landlord(repositoryOwner));
    // The last case left the clock in August, where a rent change is refused. Back on 10 March,
    // the raise below still has periods ahead of it.
    m_clock.setNow(core::DateTime::local(2025, 3, 10, 9));
    lease::Contract moved = current;
    moved.propertyId = QStringLiteral("p2");
    lease::AgreementModel raised = m_oldAgreement;
    // The move changes the contract row and the raise changes the agreement row, so both tables
    // have a write that can be made to fail.
    raised.rentPrice = 1200;
    for (const char *table : {"Contract", "Agreement"}) {
        SCOPED_TRACE(table);
        failWriteNumber(QString::fromUtf8(table), 1);
        EXPECT_FALSE(
            runTask(repository().editLease(moved, raised, lease::Payment {}, QByteArray("%PDF-1.4 c")))
                .has_value());
        clearFaults(QString::fromUtf8(table));
        EXPECT_EQ(allTables(), before);
        EXPECT_EQ(stagedDocuments(), QStringList());
    }
    ASSERT_TRUE(runTask(repository().editLease(moved, raised, lease::Payment {})).has_value());
    EXPECT_EQ(contract(QStringLiteral("c1"))->propertyId, "p2");
    // The raise starts at the next untouched period and enters the history.
    EXPECT_TRUE(m_store
                    ->get<store::Agreement>(
                        store::StoreQuery::where(QStringLiteral("agreementId"), QStringLiteral("a1")))
                    .front()
                    .termsHistoryJson.has_value());
    // The read side must hear about the property the lease left as well as the one it moved to, so
    // both appear in the call.
    EXPECT_TRUE(m_readSide.calls.contains("lease c1 owner-1 p1,p2"));
}

// --- termination ---

TEST_F(LeaseWritesTest, TerminationEndsTheLeaseAndReleasesTheTenant)
{
    // An empty PaymentModel stands for termination without a fee, which is why no payment row may
    // appear.
    lease::TerminateContractUseCase useCase(repository());
    ASSERT_TRUE(runTask(useCase.call(m_oldAgreement, m_old, lease::PaymentModel {})).has_value());
    EXPECT_EQ(contract(QStringLiteral("c1"))->contractEndedOn, m_clock.now());
    EXPECT_EQ(tenant(QStringLiteral("t1"))->propertyId, std::nullopt);
    EXPECT_TRUE(m_store->get<store::Payment>().empty());
    EXPECT_TRUE(m_readSide.calls.contains("lease c1 owner-1 p1"));

    // Terminating again keeps the end date; with a fee it is refused.
    const core::DateTime endedOn = m_clock.now();
    // Moving the clock a day ahead makes a rewritten end date visible; with an unchanged clock
    // both values would be equal. The models passed are still those from SetUp, so the earlier end
    // must be read from the store.
    m_clock.advance(std::chrono::hours(24));
    ASSERT_TRUE(runTask(useCase.call(m_oldAgreement, m_old, lease::PaymentModel {})).has_value());
    EXPECT_EQ(contract(QStringLiteral("c1"))->contractEndedOn, endedOn);
    EXPECT_FALSE(runTask(useCase.call(m_oldAgreement, m_old, overstayFee())).has_value());
}

TEST_F(LeaseWritesTest, TerminationRefusalsAndFailedWritesChangeNothing)
{
    // A second open lease for t1 serves two purposes: it is the reason the tenant is not released
    // further down, and it is the lease ended in the last part of the test.
    putContract(QStringLiteral("c-other"), QStringLiteral("p2"), QStringLiteral("t1"));
    const auto withOtherLease = allTables();
    struct Case {
        const char *name;
        std::function<void(lease::PaymentModel &)> change;
    };
    // Each change spoils an otherwise valid fee or the session. The zero fee still has its kind
    // and agreement set, so it counts as an invalid fee and not as the empty payment that means no
    // fee.
    const std::vector<Case> cases {
        {"deposit-funded kind", [](auto &fee) { fee.paymentKind = "overstay_fee_deposit"; }},
        {"other kind", [](auto &fee) { fee.paymentKind = "late_fee"; }},
        {"fee of another agreement", [](auto &fee) { fee.agreementId = "a9"; }},
        {"zero fee", [](auto &fee) { fee.paidAmount = 0; }},
        {"fee with an id", [](auto &fee) { fee.paymentId = "given"; }},
        {"team member without access",
            [&](auto &) { m_session.updateUser(member(QStringLiteral("m1"), repositoryOwner)); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_session.updateUser(landlord(repositoryOwner));
        lease::PaymentModel fee = overstayFee();
        c.change(fee);
        const core::Result<void> result = runTask(repository().terminateContract(m_oldAgreement, m_old, fee));
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().customErrorMessage, "Failed to terminate contract");
        EXPECT_EQ(allTables(), withOtherLease);
    }
    m_session.updateUser(landlord(repositoryOwner));
    for (const char *table : {"Payment", "Contract"}) {
        SCOPED_TRACE(table);
        failWriteNumber(QString::fromUtf8(table), 1);
        EXPECT_FALSE(
            runTask(repository().terminateContract(m_oldAgreement, m_old, overstayFee())).has_value());
        clearFaults(QString::fromUtf8(table));
        EXPECT_EQ(allTables(), withOtherLease);
    }
    // The tenant keeps the property while another open lease of theirs remains.
    ASSERT_TRUE(runTask(repository().terminateContract(m_oldAgreement, m_old, overstayFee())).has_value());
    // The remaining lease is on p2, yet the tenant's value stays p1: it is neither cleared nor
    // switched to the other lease's property.
    EXPECT_EQ(tenant(QStringLiteral("t1"))->propertyId, "p1");
    EXPECT_EQ(m_store->get<store::Payment>().size(), 1u);

    // A failed release write leaves the other lease's end undone as well.
    m_store->database().exec(QStringLiteral("DELETE FROM Contract WHERE contract_id = 'c1'"));
    // With c1 gone and the tenant attached to p2, c-other becomes the tenant's last lease and
    // ending it has to write the Tenant row. That write is the one made to fail next.
    m_store->database().exec(QStringLiteral("UPDATE Tenant SET property_id = 'p2'"));
    const auto beforeRelease = allTables();
    failWriteNumber(QStringLiteral("Tenant"), 1);
    lease::ContractModel other = lease::StoreContractMapper::toModel(*contract(QStringLiteral("c-other")));
    EXPECT_FALSE(
        runTask(repository().terminateContract(lease::AgreementModel {}, other, lease::PaymentModel {}))
            .has_value());
    EXPECT_EQ(allTables(), beforeRelease);
}

// --- deletion ---

// Rent collected on an earlier agreement of the contract keeps it: deletion is refused and
// nothing goes, its document neither.
TEST_F(LeaseWritesTest, AContractWithRentPaidOnAnEarlierAgreementIsNotDeleted)
{
    store::Agreement earlier;
    earlier.agreementId = QStringLiteral("a0");
    earlier.contractId = QStringLiteral("c1");
    earlier.userId = repositoryOwner;
    m_store->upsert(earlier);
    store::Payment receipt;
    receipt.paymentId = QStringLiteral("r0");
    receipt.agreementId = QStringLiteral("a0");
    receipt.userId = repositoryOwner;
    receipt.paidAmount = 1000;
    receipt.paidForCycle = 1;
    // The receipt has an actual payment date, unlike r1 in the next test, whose lease can be
    // deleted.
    receipt.actualPayedDate = core::DateTime::local(2024, 1, 1);
    m_store->upsert(receipt);
    const auto before = allTables();
    const auto refused = runTask(repository().deleteLease(QStringLiteral("c1")));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().customErrorMessage,
        "Cannot delete a contract with payment history. Please terminate it instead.");
    EXPECT_EQ(allTables(), before);
    EXPECT_TRUE(contract(QStringLiteral("c1")));
}

// Deletes a lease after first showing that a failed write or a user without access leaves rows and
// document in place. It then checks how far the deletion reaches: own agreements and payments go,
// another owner's row stays.
TEST_F(LeaseWritesTest, DeletingALeaseTakesItsAgreementsAndPaymentsOnly)
{
    const QString document
        = *create(draftOn("p2", "t2"), std::nullopt, std::nullopt, QByteArray("%PDF-1.4 a"))
               ->contract.governmentContractUrl;
    // c1 was put directly into the store, so it borrows a real staged file from a lease created on
    // p2. Deleting c1 can then be checked against a file that exists.
    m_store->database().exec(
        QStringLiteral("UPDATE Contract SET government_contract_url = '%1' WHERE contract_id = 'c1'")
            .arg(document));
    store::Payment receipt;
    receipt.paymentId = QStringLiteral("r1");
    receipt.agreementId = QStringLiteral("a1");
    receipt.userId = repositoryOwner;
    receipt.paidAmount = 1000;
    receipt.paidForCycle = 1;
    m_store->upsert(receipt);
    // Another workspace's rows under the same ids stay.
    store::Agreement foreign;
    foreign.agreementId = QStringLiteral("a-foreign");
    foreign.contractId = QStringLiteral("c1");
    foreign.userId = QStringLiteral("owner-2");
    m_store->upsert(foreign);

    const auto before = allTables();
    for (const char *table : {"Payment", "Agreement", "Contract"}) {
        SCOPED_TRACE(table);
        failWriteNumber(QString::fromUtf8(table), 1);
        EXPECT_FALSE(runTask(repository().deleteLease(QStringLiteral("c1"))).has_value());
        clearFaults(QString::fromUtf8(table));
        EXPECT_EQ(allTables(), before);
        // A deleted file cannot be rolled back like a row, so it must survive a failure at any of
        // the three tables. Removing it before the database work has succeeded would break this
        // check.
        EXPECT_TRUE(QFile::exists(document));
    }
    m_session.updateUser(member(QStringLiteral("m1"), repositoryOwner));
    const auto failed = runTask(repository().deleteLease(QStringLiteral("c1")));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().customErrorMessage, "Failed to delete lease");
    EXPECT_EQ(allTables(), before);

    m_session.updateUser(landlord(repositoryOwner));
    lease::DeleteLeaseUseCase useCase(repository());
    ASSERT_TRUE(runTask(useCase.call(QStringLiteral("c1"))).has_value());
    EXPECT_FALSE(contract(QStringLiteral("c1")));
    EXPECT_TRUE(m_store->get<store::Payment>().empty());
    // The query filters by contract id alone, without an owner, so that the row of owner-2 shows
    // up if it was rightly left in place.
    const auto agreements = m_store->get<store::Agreement>(
        store::StoreQuery::where(QStringLiteral("contractId"), QStringLiteral("c1")));
    ASSERT_EQ(agreements.size(), 1u);
    EXPECT_EQ(agreements.front().agreementId, "a-foreign");
    EXPECT_FALSE(QFile::exists(document));
    EXPECT_TRUE(m_readSide.calls.contains("lease c1 owner-1 p1"));

    const auto afterwards = allTables();
    // Deleting an id that does not exist counts as success and changes nothing, so a repeated
    // delete is harmless to the caller.
    EXPECT_TRUE(runTask(useCase.call(QStringLiteral("nothing"))).has_value());
    EXPECT_EQ(allTables(), afterwards);
}

} // namespace
