/*
 * Checks the reads that join properties, tenants, contracts, agreements, payments and logs, all
 * over one small seeded ledger. A test usually calls buildLedger, runs a repository coroutine to
 * its end with runTask, and compares the ids in the order returned, so sorting is part of what is
 * checked. Access is tested by reading first as the landlord, then as a member without a grant,
 * then again after grant() on an ancestor, which has to give the landlord's result. Two tests need
 * no ledger: they check how ids are split into chunks and how a stored row becomes model JSON.
 */
#include "read_repository_fixture.h"

#include "read_model/pms_store_rows.h"
#include "read_model/pms_tenant_contract_reads.h"

using namespace readmodeltest;

namespace {

const QString ledgerOwner = QStringLiteral("owner-1");
// Has no grant at first, so a test can show the refusal before it calls grant().
const QString ledgerMember = QStringLiteral("member-1");

// Model and Base are deduced separately because a pointer to an inherited member has the type of
// the class that declares it, which need not be the model's own.
template<class Model, class Base>
QStringList ledgerIdsOf(const std::vector<Model> &models, std::optional<QString> Base::*id)
{
    QStringList ids;
    // A record without an id keeps its place in the list as a marker, so it shows up in a failed
    // comparison and isn't silently dropped.
    for (const Model &model : models)
        ids << (model.*id).value_or(QStringLiteral("<none>"));
    return ids;
}

} // namespace

// Seeding is a method the tests call themselves, not part of SetUp, so that a test can also read
// the store before anything is in it.
class LedgerReadsTest : public ReadRepositoryTest {
protected:
    // Site S1 > building B1 > rooms R1, R2. R1: contract C1 (tenant T1) with agreements g1 (filed
    // under R1) and g2 (filed under R2), payments on both; an ended contract C0 of tenant T0.
    void buildLedger()
    {
        addProperty(ledgerOwner, QStringLiteral("S1"), QStringLiteral("Bole"), QStringLiteral("site"));
        addProperty(ledgerOwner, QStringLiteral("B1"), QStringLiteral("Tower"), QStringLiteral("building"),
            QStringLiteral("S1"));
        addProperty(ledgerOwner, QStringLiteral("R1"), QStringLiteral("R1"), QStringLiteral("room"),
            QStringLiteral("B1"));
        addProperty(ledgerOwner, QStringLiteral("R2"), QStringLiteral("R2"), QStringLiteral("room"),
            QStringLiteral("B1"));
        // The three tenants cover three kinds of link: T1 only through the open contract C1, T2
        // only by being placed in R1, T0 only through an ended contract. Their first names sort as
        // Abel, Old, Zed, that is T2, T0, T1, which differs from both id order and insertion
        // order.
        addTenant(ledgerOwner, QStringLiteral("T1"), std::nullopt, QStringLiteral("Zed"));
        addTenant(ledgerOwner, QStringLiteral("T2"), QStringLiteral("R1"), QStringLiteral("Abel"));
        addTenant(ledgerOwner, QStringLiteral("T0"), std::nullopt, QStringLiteral("Old"));
        addContract(ledgerOwner, QStringLiteral("C1"), QStringLiteral("T1"), QStringLiteral("R1"),
            QStringLiteral("2024-01-01T00:00:00.000000"), QStringLiteral("2024-12-01T00:00:00.000000"));
        // Set on C1 alone, so the tests can tell a flag that was read from one left at its
        // default.
        setColumn(QStringLiteral("Contract"), QStringLiteral("contract_id"), QStringLiteral("C1"),
            QStringLiteral("is_duration_preferred"), qint64(1));
        addContract(ledgerOwner, QStringLiteral("C0"), QStringLiteral("T0"), QStringLiteral("R1"),
            QStringLiteral("2023-01-01T00:00:00.000000"), QStringLiteral("2023-12-01T00:00:00.000000"));
        // C0 has this column filled and C1 does not. The tests for free tenants and vacant rooms
        // rely on that difference to treat C0 as ended and C1 as open.
        setColumn(QStringLiteral("Contract"), QStringLiteral("contract_id"), QStringLiteral("C0"),
            QStringLiteral("contract_ended_on"), QStringLiteral("2023-12-01T00:00:00.000000"));
        addAgreement(ledgerOwner, QStringLiteral("g1"), QStringLiteral("C1"), QStringLiteral("R1"), 1000, 1,
            QStringLiteral("2024-02-01"));
        addAgreement(ledgerOwner, QStringLiteral("g2"), QStringLiteral("C1"), QStringLiteral("R2"), 1100, 1,
            QStringLiteral("2024-02-01"));
        // p2 goes in before p1 with the same paid date, so a read that sorts ties by id can be
        // told from one that keeps insertion order.
        addPayment(ledgerOwner, QStringLiteral("p2"), QStringLiteral("g1"), QStringLiteral("R1"),
            QStringLiteral("2024-02-01T00:00:00.000000"), 1000, 1);
        addPayment(ledgerOwner, QStringLiteral("p1"), QStringLiteral("g1"), QStringLiteral("R1"),
            QStringLiteral("2024-02-01T00:00:00.000000"), 1000, 1);
        addPayment(ledgerOwner, QStringLiteral("p3"), QStringLiteral("g2"), QStringLiteral("R2"),
            QStringLiteral("2024-03-01T00:00:00.000000"), 1100, 1);
        // Inserted column by column to leave out the paid date, which the addPayment calls above
        // all supply. p4 shows where the reads sort an undated payment.
        insert(QStringLiteral("Payment"),
            {{QStringLiteral("payment_id"), QStringLiteral("p4")}, {QStringLiteral("user_id"), ledgerOwner},
                {QStringLiteral("agreement_id"), QStringLiteral("g2")},
                {QStringLiteral("property_id"), QStringLiteral("R2")}});
        settle();
    }
};

TEST_F(LedgerReadsTest, PropertySliceFindsRecordsByPropertyAndThroughTheirLinks)
{
    // Read before buildLedger and with an empty owner id: the answer is an empty slice, not an
    // error.
    EXPECT_EQ(
        runTask(m_repository->getPropertyLedgerSlice(true, QString(), QStringLiteral("R1"), ledgerOwner)),
        pms::LedgerReadSlice::empty());
    buildLedger();
    const pms::LedgerReadSlice slice
        = runTask(m_repository->getPropertyLedgerSlice(true, ledgerOwner, QStringLiteral("R1"), ledgerOwner));
    // The property slice leaves its properties list empty, whereas the contract slice tested
    // further down fills it.
    EXPECT_TRUE(slice.properties.empty());
    // The ended contract C0 is included, so this read doesn't filter on contract_ended_on.
    EXPECT_EQ(ledgerIdsOf(slice.contracts, &lease::ContractModel::contractId),
        (QStringList {QStringLiteral("C1"), QStringLiteral("C0")}));
    // g2 lies under R2 and is found through C1; equal update times: descending ids.
    EXPECT_EQ(ledgerIdsOf(slice.agreements, &lease::AgreementModel::agreementId),
        (QStringList {QStringLiteral("g2"), QStringLiteral("g1")}));
    // Ascending paid dates, then ids; a payment without date sorts first as the empty text.
    EXPECT_EQ(ledgerIdsOf(slice.payments, &lease::PaymentModel::paymentId),
        (QStringList {
            QStringLiteral("p4"), QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")}));
    // T2 placed in R1, T1 and T0 named by the contracts; by first name.
    EXPECT_EQ(ledgerIdsOf(slice.tenants, &lease::TenantModel::tenantId),
        (QStringList {QStringLiteral("T2"), QStringLiteral("T0"), QStringLiteral("T1")}));
    // Front is C1 and back is C0, as the order check above established.
    EXPECT_TRUE(slice.contracts.front().isDurationPreferred);
    EXPECT_FALSE(slice.contracts.back().isDurationPreferred);
    ASSERT_TRUE(slice.contracts.back().contractEndedOn.has_value());
    // The lease reads take the same records.
    const lease::LeaseLedgerData data
        = runTask(m_repository->getPropertyLedgerData(true, ledgerOwner, QStringLiteral("R1"), ledgerOwner));
    // Compares the records themselves and not just their ids. The braces follow the member order
    // agreements, contracts, payments, tenants.
    EXPECT_EQ(
        data, (lease::LeaseLedgerData {slice.agreements, slice.contracts, slice.payments, slice.tenants}));

    // A team member needs a grant on the room or an ancestor.
    EXPECT_EQ(
        runTask(m_repository->getPropertyLedgerSlice(false, ledgerOwner, QStringLiteral("R1"), ledgerMember)),
        pms::LedgerReadSlice::empty());
    // The grant is two levels above the room, R1 < B1 < S1, and still opens the same slice the
    // landlord gets.
    grant(ledgerMember, QStringLiteral("S1"));
    EXPECT_EQ(
        runTask(m_repository->getPropertyLedgerSlice(false, ledgerOwner, QStringLiteral("R1"), ledgerMember)),
        slice);
}

TEST_F(LedgerReadsTest, AgreementIdsAreSentInChunksOf350)
{
    // No ids give no chunks at all, not one empty chunk.
    EXPECT_EQ(pms::idChunks({}).size(), 0);
    // The list has 354 entries: one empty, "a" twice, and id-0 to id-350. Dropping the empty one
    // and the repeated "a" leaves 352, so the first chunk is "a" with id-0 to id-348, which makes
    // 350, and the second holds the remaining two. "a" keeps its first position.
    QStringList ids {QString(), QStringLiteral("a")};
    for (int i = 0; i < 351; ++i)
        ids << QStringLiteral("id-%1").arg(i);
    ids << QStringLiteral("a");
    const QList<QStringList> chunks = pms::idChunks(ids);
    ASSERT_EQ(chunks.size(), 2);
    EXPECT_EQ(chunks[0].size(), 350);
    EXPECT_EQ(chunks[1], (QStringList {QStringLiteral("id-349"), QStringLiteral("id-350")}));
    EXPECT_EQ(chunks[0].front(), QStringLiteral("a"));
}

TEST_F(LedgerReadsTest, NormalisedRowsTakeTheModelReadersForm)
{
    // Each column stands for one rule: a key to be dropped, two spellings of one flag, a date
    // without a time, a text that is no date, and a plain number.
    const store::LocalRow row {{QStringLiteral("_vadar_id"), qint64(4)},
        {QStringLiteral("is_duration_preferred"), qint64(0)},
        {QStringLiteral("duration_preferred"), qint64(2)},
        {QStringLiteral("contract_ended_on"), QStringLiteral("2024-01-02")},
        {QStringLiteral("updated_at"), QStringLiteral("not a date")}, {QStringLiteral("rent_price"), 12.5}};
    const core::OrderedJson json = pms::normalizeModelRow(row);
    EXPECT_FALSE(json.contains("_vadar_id"));
    // The two flag columns end up under one key as a real boolean. With 0 under the prefixed name
    // and 2 under the plain one the result is true, so any reader sees neither the number nor the
    // second spelling.
    EXPECT_EQ(json["duration_preferred"], true);
    EXPECT_FALSE(json.contains("is_duration_preferred"));
    // A bare date is widened to midnight with six decimal places, the form buildLedger uses for
    // its timestamps.
    EXPECT_EQ(json["contract_ended_on"], "2024-01-02T00:00:00.000000");
    // Text that can't be read as a date becomes null under its key; it is neither passed on nor
    // the cause of an exception.
    EXPECT_TRUE(json["updated_at"].is_null());
    EXPECT_EQ(json["rent_price"], 12.5);
}

TEST_F(LedgerReadsTest, ContractSliceHoldsOneContractAndIsCheckedAgainstTheGrants)
{
    buildLedger();
    // An unknown contract gives an empty optional, unlike the property read, which answers with an
    // empty slice.
    EXPECT_FALSE(
        runTask(m_repository->getContractSlice(QStringLiteral("none"), true, ledgerOwner, ledgerOwner)));
    const std::optional<pms::LedgerReadSlice> slice
        = runTask(m_repository->getContractSlice(QStringLiteral("C1"), true, ledgerOwner, ledgerOwner));
    ASSERT_TRUE(slice);
    // C0 lies on the same room but stays out, and so does T2, who is placed in R1 without being
    // this contract's tenant.
    EXPECT_EQ(
        ledgerIdsOf(slice->contracts, &lease::ContractModel::contractId), QStringList {QStringLiteral("C1")});
    EXPECT_EQ(ledgerIdsOf(slice->tenants, &lease::TenantModel::tenantId), QStringList {QStringLiteral("T1")});
    // The path runs from the root down to the contract's own property. R2 is missing although g2
    // and two payments are filed under it.
    EXPECT_EQ(ledgerIdsOf(slice->properties, &properties::PropertyModel::propertyId),
        (QStringList {QStringLiteral("S1"), QStringLiteral("B1"), QStringLiteral("R1")}));
    // Newest paid first, equal dates by descending id, undated last.
    EXPECT_EQ(ledgerIdsOf(slice->payments, &lease::PaymentModel::paymentId),
        (QStringList {
            QStringLiteral("p3"), QStringLiteral("p2"), QStringLiteral("p1"), QStringLiteral("p4")}));

    // A team member without a grant on the contract's property gets nothing, as for a missing one.
    EXPECT_FALSE(
        runTask(m_repository->getContractSlice(QStringLiteral("C1"), false, ledgerOwner, ledgerMember)));
    // The grant sits on the parent of the contract's room, and the whole slice has to match the
    // landlord's.
    grant(ledgerMember, QStringLiteral("B1"));
    EXPECT_EQ(runTask(m_repository->getContractSlice(QStringLiteral("C1"), false, ledgerOwner, ledgerMember)),
        slice);
}

TEST_F(LedgerReadsTest, AvailableTenantsHaveNeitherPropertyNorOpenContract)
{
    buildLedger();
    // With no owner id nothing is returned, even though the store is already filled.
    EXPECT_TRUE(runTask(m_repository->getAvailableTenantModels(QString())).empty());
    // T1 has an open contract, T2 a property; T0's contract has ended.
    EXPECT_EQ(ledgerIdsOf(runTask(m_repository->getAvailableTenantModels(ledgerOwner)),
                  &lease::TenantModel::tenantId),
        QStringList {QStringLiteral("T0")});
}

TEST_F(LedgerReadsTest, EditorContextOffersVacantPropertiesAndThePreferredOneFirst)
{
    buildLedger();
    // The two leading nullopt values are the current contract and tenant, so these calls describe
    // an editor opened without existing records. The last full call below passes both.
    const auto offered = [this](std::optional<QString> preferred, bool landlord, const QString &user) {
        return runTask(m_repository->getTenantEditorContext(
            std::nullopt, std::nullopt, landlord, preferred, ledgerOwner, user));
    };
    // R1 has a tenant and an open contract.
    const pms::TenantEditorContext vacant = offered(std::nullopt, true, ledgerOwner);
    // Uses contains and not the exact list, because properties above the rooms can be offered as
    // well, as the member's result at the end shows.
    EXPECT_FALSE(vacant.assignablePropertyIds.contains(QStringLiteral("R1")));
    EXPECT_TRUE(vacant.assignablePropertyIds.contains(QStringLiteral("R2")));

    // The spaces around the id are trimmed. R1 is occupied and was not offered above, but being
    // preferred puts it in the list, and at its front.
    const pms::TenantEditorContext preferred = offered(QStringLiteral("  R1 "), true, ledgerOwner);
    ASSERT_FALSE(preferred.assignablePropertyIds.isEmpty());
    EXPECT_EQ(preferred.assignablePropertyIds.front(), QStringLiteral("R1"));
    // Only the open contract comes along; C0 on the same room has ended.
    EXPECT_EQ(ledgerIdsOf(preferred.contracts, &lease::ContractModel::contractId),
        QStringList {QStringLiteral("C1")});
    // Each property once, its ancestors with it.
    const QStringList properties = ledgerIdsOf(preferred.properties, &properties::PropertyModel::propertyId);
    // The preferred room comes first, then its ancestors from the root down. first(3) needs at
    // least three entries and leaves the order of the rest open.
    EXPECT_EQ(properties.first(3),
        (QStringList {QStringLiteral("R1"), QStringLiteral("S1"), QStringLiteral("B1")}));
    // removeDuplicates works on a copy and returns how many entries it removed, so 0 means no
    // property appears twice.
    EXPECT_EQ(QStringList(properties).removeDuplicates(), 0);

    // Current records come first; a row's model with the same id takes their place.
    lease::ContractModel current;
    // C9 is not in the store, so it can only come from the record passed in, and it stays ahead of
    // the stored C1.
    current.contractId = QStringLiteral("C9");
    lease::TenantModel tenant;
    tenant.tenantId = QStringLiteral("T1");
    const pms::TenantEditorContext withCurrent = runTask(m_repository->getTenantEditorContext(
        current, tenant, true, QStringLiteral("R1"), ledgerOwner, ledgerOwner));
    EXPECT_EQ(ledgerIdsOf(withCurrent.contracts, &lease::ContractModel::contractId),
        (QStringList {QStringLiteral("C9"), QStringLiteral("C1")}));
    ASSERT_FALSE(withCurrent.tenants.empty());
    EXPECT_EQ(withCurrent.tenants.front().tenantId, QStringLiteral("T1"));
    // The tenant passed in had an id and no name. The name shows that the stored row for T1
    // replaced it while keeping its first place.
    EXPECT_EQ(withCurrent.tenants.front().tenantFirstName, QStringLiteral("Zed"));

    // Without a grant the member is offered nothing. With one on B1 the offer is B1 and R2: S1
    // lies above the grant, and R1 is occupied.
    EXPECT_TRUE(offered(std::nullopt, false, ledgerMember).assignablePropertyIds.isEmpty());
    grant(ledgerMember, QStringLiteral("B1"));
    EXPECT_EQ(offered(std::nullopt, false, ledgerMember).assignablePropertyIds,
        (QStringList {QStringLiteral("B1"), QStringLiteral("R2")}));
}

TEST_F(LedgerReadsTest, TenantContractSnapshotFollowsTheTenantAndTheGrants)
{
    buildLedger();
    // One log on the contract's room and one on the building above it, to show which of the two
    // the snapshot takes.
    addLog(ledgerOwner, QStringLiteral("L1"), QStringLiteral("R1"), QStringLiteral("expense"), 20);
    addLog(ledgerOwner, QStringLiteral("L0"), QStringLiteral("B1"), QStringLiteral("expense"), 30);
    pms::TenantContractReads reads(*m_service, *m_repository);
    // The owner is fixed here; the arguments are the landlord flag, the tenant and the reading
    // user, in that order.
    const auto read = [&reads](bool landlord, const QString &tenant, const QString &user) {
        return runTask(reads.readTenantContractSnapshot(landlord, ledgerOwner, tenant, user));
    };
    // An unknown tenant and an empty tenant id both give the empty snapshot, even to the owner.
    EXPECT_EQ(read(true, QStringLiteral("nobody"), ledgerOwner), pms::PmsReportReadSnapshot::empty());
    EXPECT_EQ(read(true, QString(), ledgerOwner), pms::PmsReportReadSnapshot::empty());

    const pms::PmsReportReadSnapshot snapshot = read(true, QStringLiteral("T1"), ledgerOwner);
    EXPECT_EQ(ledgerIdsOf(snapshot.slice.tenants, &lease::TenantModel::tenantId),
        QStringList {QStringLiteral("T1")});
    EXPECT_EQ(ledgerIdsOf(snapshot.slice.contracts, &lease::ContractModel::contractId),
        QStringList {QStringLiteral("C1")});
    // Sorted before comparing, so the order of agreements is not part of this check. g2 is found
    // through C1 although it is filed under R2.
    EXPECT_EQ(sorted(ledgerIdsOf(snapshot.slice.agreements, &lease::AgreementModel::agreementId)),
        (QStringList {QStringLiteral("g1"), QStringLiteral("g2")}));
    // All four payments of the two agreements, including the undated p4.
    EXPECT_EQ(snapshot.slice.payments.size(), 4u);
    EXPECT_EQ(ledgerIdsOf(snapshot.slice.properties, &properties::PropertyModel::propertyId),
        (QStringList {QStringLiteral("S1"), QStringLiteral("B1"), QStringLiteral("R1")}));
    // Only the contracts' own properties' logs, not the ancestors'.
    ASSERT_EQ(snapshot.logs.size(), 1u);
    EXPECT_EQ(snapshot.logs.front().id, QStringLiteral("L1"));

    // A member without a grant on R1 sees neither the contract nor the tenant.
    EXPECT_EQ(read(false, QStringLiteral("T1"), ledgerMember), pms::PmsReportReadSnapshot::empty());
    // The grant on the building has to bring back the owner's whole snapshot, log included.
    grant(ledgerMember, QStringLiteral("B1"));
    EXPECT_EQ(read(false, QStringLiteral("T1"), ledgerMember), snapshot);
    // T2 has no contract but is placed in R1, which the grant covers.
    const pms::PmsReportReadSnapshot placed = read(false, QStringLiteral("T2"), ledgerMember);
    EXPECT_EQ(
        ledgerIdsOf(placed.slice.tenants, &lease::TenantModel::tenantId), QStringList {QStringLiteral("T2")});
    // C1 lies on the room T2 is placed in, yet it is left out: the snapshot follows the tenant's
    // own contracts, not those of the room.
    EXPECT_TRUE(placed.slice.contracts.empty());
}
