// The lease reads: ledger rows, the active leases from the local store and after a refresh from the
// backend, and the tenants free for a new lease.

#include "lease_fixture.h"

#include "core/held_transaction.h"
#include "features/lease/data/models/agreement_model_mapper.h"
#include "features/lease/data/models/contract_model_mapper.h"
#include "features/lease/data/models/payment_model_mapper.h"
#include "features/lease/data/models/tenant_model_mapper.h"
#include "features/lease/data/repositories/lease_reads.h"
#include "features/lease/domain/usecases/lease_read_use_cases.h"
#include "store/models/agreement.h"
#include "store/models/contract.h"
#include "store/models/payment.h"
#include "store/models/property.h"
#include "store/models/tenant.h"
#include "store/models/user_property_access.h"
#include "support/event_loop.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

namespace leasereadstest {

using leasetest::landlord;
using leasetest::member;

// Test ids: UUIDs, so that queued work names them wherever it carries them.
QString lid(int n)
{
    // The number is zero-padded to 12 decimal digits, so lid(51) ends in 000000000051. Because of
    // the padding, sorting ids as text gives numeric order.
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Answers with whatever a test put in slice or available and logs the call with its arguments. A
// test can then check both the result and which source the repository asked.
class FakeLedgerReadSide final : public lease::LeaseLedgerReadSide {
public:
    QCoro::Task<lease::LeaseLedgerData> getPropertyLedgerData(
        bool isLandlord, QString ownerId, QString propertyId, QString userId) override
    {
        // The bool is written as 1 or 0, followed by owner, property and user in that order, as in
        // "slice 1 owner-1 room-9 owner-1". The expectations compare this exact text.
        calls << QStringLiteral("slice %1 %2 %3 %4").arg(isLandlord).arg(ownerId, propertyId, userId);
        co_return slice;
    }
    QCoro::Task<std::vector<lease::TenantModel>> getAvailableTenantModels(QString ownerId) override
    {
        calls << QStringLiteral("available ") + ownerId;
        co_return available;
    }
    QStringList calls;
    lease::LeaseLedgerData slice;
    std::vector<lease::TenantModel> available;
};

// Plays the backend from memory. Requests are logged before anything can throw, so a failed read
// or download still leaves its entry in owners or downloads.
class FakeLedgerRemote final : public lease::LeaseLedgerRemoteSource {
public:
    QCoro::Task<lease::LeaseLedgerData> getLedgerData(QString ownerId) override
    {
        owners << ownerId;
        // Thrown inside the coroutine, so the failure reaches the caller when it awaits the task,
        // as a real read that breaks off part-way would.
        if (failRead)
            throw std::runtime_error("page 2 of lease_payments failed");
        co_return data;
    }
    QCoro::Task<QByteArray> downloadLeaseFile(QString bucket, QString objectPath) override
    {
        downloads << bucket + QLatin1Char(':') + objectPath;
        // The hook runs while the refresh is awaiting this download, before the bytes are handed
        // back. Tests use it to change the store in the middle of a refresh.
        if (onDownload)
            onDownload();
        // An unknown path throws instead of returning empty bytes, so a test that expects a stored
        // file must insert it under exactly the path the repository asks for.
        if (!files.contains(objectPath))
            throw std::runtime_error("no such object");
        co_return files.value(objectPath);
    }
    lease::LeaseLedgerData data;
    QHash<QString, QByteArray> files;
    QStringList owners;
    QStringList downloads;
    bool failRead = false;
    std::function<void()> onDownload;
};

class LeaseReadsTest : public leasetest::LeaseStoreTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first because reads() needs the session and store. If the temporary
        // folder is not valid, the fatal assertion keeps the test body from running.
        LeaseStoreTest::SetUp();
        ASSERT_TRUE(m_documents.isValid());
    }

    // Wires a repository to the fixture's own session, store and fakes. Tests may change the user,
    // the grants or the fake data after calling this, and the next read on the same repository
    // sees the change.
    lease::LeaseReads reads()
    {
        return lease::LeaseReads(m_session, *m_store, m_ledgerSide, &m_remote, m_documents.path(), m_clock);
    }

    // startDay is a day of January 2025, so a higher number means a newer lease. Leaving endedOn
    // out gives a contract that still runs. The row is returned, not stored, so the same builder
    // serves local rows and backend rows.
    store::Contract contract(const QString &id, const QString &propertyId, const QString &tenantId,
        int startDay, std::optional<core::DateTime> endedOn = std::nullopt)
    {
        store::Contract row;
        row.contractId = id;
        row.userId = QStringLiteral("owner-1");
        row.propertyId = propertyId;
        row.tenantId = tenantId;
        row.propertyType = core::PropertyType::room;
        row.serverHierarchyType = core::PropertyType::room;
        row.contractStartDate = core::DateTime::utc(2025, 1, startDay);
        row.contractEndedOn = endedOn;
        return row;
    }
    store::Agreement agreement(const QString &id, const QString &contractId, const QString &propertyId)
    {
        store::Agreement row;
        row.agreementId = id;
        row.contractId = contractId;
        row.userId = QStringLiteral("owner-1");
        row.propertyId = propertyId;
        row.paymentCycle = 1;
        row.rentPrice = 1000;
        return row;
    }
    // Passing nullopt for paid gives a payment without a paid date, a case the choice of the
    // latest payment has to cope with.
    store::Payment payment(const QString &id, const QString &agreementId, const QString &propertyId,
        std::optional<core::DateTime> paid)
    {
        store::Payment row;
        row.paymentId = id;
        row.agreementId = agreementId;
        row.userId = QStringLiteral("owner-1");
        row.propertyId = propertyId;
        row.actualPayedDate = paid;
        row.paidAmount = 1000;
        row.paidForCycle = 1;
        return row;
    }
    store::Tenant tenant(const QString &id, const std::optional<QString> &propertyId = std::nullopt)
    {
        store::Tenant row;
        row.tenantId = id;
        row.userId = QStringLiteral("owner-1");
        // The last two characters of the id go into the name, so lid(51) gives "Tenant 51".
        row.tenantFirstName = QStringLiteral("Tenant ") + id.right(2);
        row.propertyId = propertyId;
        return row;
    }
    // Unlike the row builders above, this one stores the row itself. It uses upsertLocalOnly, so
    // seeding a property adds no queued work.
    void property(const QString &id, const std::optional<QString> &parent, core::PropertyType level)
    {
        store::Property row;
        row.propertyId = id;
        row.userId = QStringLiteral("owner-1");
        row.propertyName = id;
        row.propertyType = level;
        row.fillHierarchyKinds();
        row.parentId = parent;
        m_store->upsertLocalOnly(row);
    }

    // The row type is deduced from the member pointer, so localIds(&store::Payment::paymentId)
    // reads the payments. A row with no id shows up as an empty entry instead of being skipped,
    // and sorting makes the result independent of the order the store returns.
    template<class M>
    QStringList localIds(std::optional<QString> M::*key)
    {
        QStringList ids;
        for (const M &row : m_store->get<M>())
            ids << (row.*key).value_or(QString());
        ids.sort();
        return ids;
    }

    QTemporaryDir m_documents;
    FakeLedgerReadSide m_ledgerSide;
    FakeLedgerRemote m_remote;
};

// Puts expected ids in the same order as localIds, so a test can list them in whatever order reads
// best. The list is taken by value, so the caller's copy stays as it was.
QStringList leaseReadsSorted(QStringList ids)
{
    ids.sort();
    return ids;
}

TEST_F(LeaseReadsTest, ActiveLeasesCarryTheLatestPaymentTheEmptyPaymentAndTheTenantWhenStored)
{
    // c1: payments 1 March, 1 May and undated; c2: no payment, its tenant not stored; c3: no
    // agreement; c4: ended.
    m_store->upsertLocalOnly(contract(lid(1), QStringLiteral("room-1"), lid(51), 5));
    m_store->upsertLocalOnly(contract(lid(2), QStringLiteral("room-2"), lid(52), 20));
    // Contracts 3 and 4 start on the 25th and 28th, later than the two expected leases. If either
    // were let through, it would take index 0 and the checks below would fail.
    m_store->upsertLocalOnly(contract(lid(3), QStringLiteral("room-3"), lid(51), 25));
    m_store->upsertLocalOnly(
        contract(lid(4), QStringLiteral("room-4"), lid(51), 28, core::DateTime::utc(2025, 2, 1)));
    m_store->upsertLocalOnly(agreement(lid(11), lid(1), QStringLiteral("room-1")));
    m_store->upsertLocalOnly(agreement(lid(12), lid(2), QStringLiteral("room-2")));
    // The ended contract gets an agreement too, so its end date is what leaves it out and not a
    // missing agreement.
    m_store->upsertLocalOnly(agreement(lid(14), lid(4), QStringLiteral("room-4")));
    m_store->upsertLocalOnly(
        payment(lid(21), lid(11), QStringLiteral("room-1"), core::DateTime::utc(2025, 3, 1)));
    m_store->upsertLocalOnly(
        payment(lid(22), lid(11), QStringLiteral("room-1"), core::DateTime::utc(2025, 5, 1)));
    // Stored last and without a date: it must not count as the latest payment, which stays payment
    // 22 of 1 May.
    m_store->upsertLocalOnly(payment(lid(23), lid(11), QStringLiteral("room-1"), std::nullopt));
    m_store->upsertLocalOnly(tenant(lid(51)));

    auto repository = reads();
    lease::GetLeaseUseCase useCase(repository);
    const auto leases = runTask(useCase.call());
    ASSERT_TRUE(leases.has_value()) << leases.error().customErrorMessage.toStdString();
    ASSERT_EQ(leases->size(), 2u);
    // Newest start first.
    EXPECT_EQ((*leases)[0].contract.contractId, lid(2));
    // A lease without a payment still carries a payment object, with an empty id and zero amounts,
    // so callers need no null check there. A tenant that is not stored is different: it is an
    // empty optional.
    EXPECT_EQ((*leases)[0].payment.paymentId, QString());
    EXPECT_EQ((*leases)[0].payment.paidAmount, 0.0);
    EXPECT_EQ((*leases)[0].payment.paidForCycle, 0);
    EXPECT_FALSE((*leases)[0].tenant.has_value());
    EXPECT_EQ((*leases)[1].contract.contractId, lid(1));
    EXPECT_EQ((*leases)[1].payment.paymentId, lid(22));
    ASSERT_TRUE((*leases)[1].tenant.has_value());
    EXPECT_EQ((*leases)[1].tenant->tenantId, lid(51));
}

// The two reads treat a grant differently. With a grant on building-1, getLease returns the
// contract on the building itself, while getLedgerData also includes the one on room-1 beneath it.
TEST_F(LeaseReadsTest, ATeamMemberSeesLeasesOnDirectGrantsOnlyAndNothingWithoutAGrant)
{
    property(QStringLiteral("building-1"), std::nullopt, core::PropertyType::building);
    property(QStringLiteral("room-1"), QStringLiteral("building-1"), core::PropertyType::room);
    m_store->upsertLocalOnly(contract(lid(1), QStringLiteral("room-1"), lid(51), 5));
    m_store->upsertLocalOnly(contract(lid(2), QStringLiteral("building-1"), lid(52), 6));
    m_store->upsertLocalOnly(agreement(lid(11), lid(1), QStringLiteral("room-1")));
    m_store->upsertLocalOnly(agreement(lid(12), lid(2), QStringLiteral("building-1")));
    // The rows above belong to owner-1, and the member works in that owner's workspace. What the
    // member sees therefore depends on the grants and not on who owns the rows.
    m_session.updateUser(member(QStringLiteral("member-1"), QStringLiteral("owner-1")));

    auto repository = reads();
    const auto none = runTask(repository.getLease());
    // Having no grants is a success with an empty result, not a failure, for the leases and for
    // the ledger alike.
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    const auto noLedger = runTask(repository.getLedgerData());
    ASSERT_TRUE(noLedger.has_value());
    EXPECT_EQ(*noLedger, lease::LeaseLedgerData {});

    // The grant is added after the repository has already answered twice. The next read has to
    // pick it up, so visible properties must not be remembered between calls.
    m_store->upsertLocalOnly(store::UserPropertyAccess::grant(
        QStringLiteral("member-1"), QStringLiteral("building-1"), std::nullopt));
    const auto granted = runTask(repository.getLease());
    ASSERT_TRUE(granted.has_value());
    ASSERT_EQ(granted->size(), 1u);
    EXPECT_EQ(granted->front().contract.contractId, lid(2));
    // The ledger follows the grant down to the room.
    const auto ledger = runTask(repository.getLedgerData());
    ASSERT_TRUE(ledger.has_value());
    // Contract 2 on the building and contract 1 on its room: 1 lease above against 2 ledger
    // contracts here, from the same single grant.
    EXPECT_EQ(ledger->contracts.size(), 2u);
}

// Passing a property id sends the ledger read to the read side, and leaving it out reads the
// store. The two sources hold different contracts here, so the ids in a result show where it came
// from.
TEST_F(LeaseReadsTest, TheLedgerReadsOnePropertyFromTheReadModelAndTheWorkspaceFromTheStore)
{
    m_store->upsertLocalOnly(contract(lid(1), QStringLiteral("room-1"), lid(51), 5));
    m_store->upsertLocalOnly(contract(lid(2), QStringLiteral("room-2"), lid(52), 20));
    m_store->upsertLocalOnly(
        payment(lid(21), lid(11), QStringLiteral("room-1"), core::DateTime::utc(2025, 5, 1)));
    m_store->upsertLocalOnly(
        payment(lid(22), lid(11), QStringLiteral("room-1"), core::DateTime::utc(2025, 3, 1)));
    lease::ContractModel sliced;
    sliced.contractId = QStringLiteral("from-read-model");
    m_ledgerSide.slice.contracts = {sliced};

    auto repository = reads();
    // No stored row belongs to room-9, so the one contract returned can't have come from the
    // store.
    const auto one = runTask(repository.getLedgerData(QStringLiteral("room-9")));
    ASSERT_TRUE(one.has_value());
    ASSERT_EQ(one->contracts.size(), 1u);
    EXPECT_EQ(one->contracts.front().contractId, QStringLiteral("from-read-model"));
    // For a landlord the workspace owner and the user are the same person, so owner-1 appears
    // twice, and the leading 1 is the landlord flag.
    EXPECT_EQ(m_ledgerSide.calls, QStringList {QStringLiteral("slice 1 owner-1 room-9 owner-1")});

    const auto all = runTask(repository.getLedgerData());
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->contracts.size(), 2u);
    // Contracts come newest start first: contract 2 started on the 20th, contract 1 on the 5th.
    EXPECT_EQ(all->contracts[0].contractId, lid(2));
    ASSERT_EQ(all->payments.size(), 2u);
    // Payments run the other way, earliest paid date first: payment 22 of 1 March comes before
    // payment 21 of 1 May. Ordering by id or by insertion would put 21 first.
    EXPECT_EQ(all->payments[0].paymentId, lid(22));
}

TEST_F(LeaseReadsTest, ReadsWithoutAUserOrWorkspaceFailWithTheirTexts)
{
    m_session.updateUser(std::nullopt);
    auto repository = reads();
    const auto ledger = runTask(repository.getLedgerData());
    ASSERT_FALSE(ledger.has_value());
    // The whole failure is compared here, not just its text. getLease reports the same condition
    // with an "Exception: " prefix, so the two texts must not be merged.
    EXPECT_EQ(ledger.error(), core::Failure::generic(QStringLiteral("User not authenticated.")));
    const auto leases = runTask(repository.getLease());
    ASSERT_FALSE(leases.has_value());
    EXPECT_EQ(leases.error().customErrorMessage, QStringLiteral("Exception: User not authenticated."));
    lease::GetAvailableTenantsUseCase available(repository);
    EXPECT_FALSE(runTask(available.call()).has_value());

    // This user is signed in but has no workspace owner. That is a separate failure with its own
    // text, checked after the one for a missing user.
    core::User orphan = member(QStringLiteral("member-1"), QString());
    m_session.updateUser(orphan);
    const auto noOwner = runTask(repository.getLedgerData());
    ASSERT_FALSE(noOwner.has_value());
    EXPECT_EQ(
        noOwner.error().customErrorMessage, QStringLiteral("Bad state: Active workspace owner is missing."));
}

// The repository passes the read side's tenants through. The logged call shows that it asked with
// the workspace owner's id.
TEST_F(LeaseReadsTest, AvailableTenantsComeFromTheReadModelForTheWorkspaceOwner)
{
    lease::TenantModel free;
    free.tenantId = lid(51);
    m_ledgerSide.available = {free};
    auto repository = reads();
    const auto tenants = runTask(repository.getAvailableTenants());
    ASSERT_TRUE(tenants.has_value());
    ASSERT_EQ(tenants->size(), 1u);
    EXPECT_EQ(tenants->front().tenantId, lid(51));
    EXPECT_EQ(m_ledgerSide.calls, QStringList {QStringLiteral("available owner-1")});
}

// --- the refresh from the backend ---

class LeaseRefreshTest : public LeaseReadsTest {
protected:
    // Backend rows are built from the same store rows through the mapper, so a local and a remote
    // copy differ just where a test changes a field.
    static lease::ContractModel remoteContract(const store::Contract &row)
    {
        return lease::StoreContractMapper::toModel(row);
    }
    // Passing true makes getLease read the backend and update the store before it returns the
    // leases. Each call builds a new repository, so what a second refresh knows comes from the
    // store and the files on disk.
    core::Result<std::vector<lease::LeaseRecord>> refresh()
    {
        auto repository = reads();
        return runTask(repository.getLease(true));
    }
    // The backend holds tenant 51 with a picture file to download, and contract 1 of that tenant.
    void offerTenantWithPictureAndLease(std::optional<QString> phone = std::nullopt)
    {
        store::Tenant remote = tenant(lid(51));
        remote.tenantPhone = std::move(phone);
        // The part after "public/" is the bucket, and the rest is the object path. That path must
        // equal the key inserted into files below, or the fake download throws.
        remote.tenantPictureUrl
            = QStringLiteral("http://127.0.0.1:9/storage/v1/object/public/tenant-files/tenants/") + lid(51)
            + QStringLiteral("/picture/face.jpg");
        m_remote.data.tenants = {lease::StoreTenantMapper::toModel(remote)};
        m_remote.data.contracts = {remoteContract(contract(lid(1), QStringLiteral("room-1"), lid(51), 5))};
        m_remote.files.insert(
            QStringLiteral("tenants/") + lid(51) + QStringLiteral("/picture/face.jpg"), "JPEG");
    }
};

// Each row stands for one rule: a backend row is added, a local row missing on the backend is
// purged, and a row named by queued work is left as it is, whether that work is an edit, a delete
// or a new row.
TEST_F(LeaseRefreshTest, BackendRowsReplaceLocalOnesExceptWhereQueuedWorkNamesThemAndMissingRowsArePurged)
{
    // Backend: contract 1 with agreement 11 and payments 21, 22; contract 5, deleted locally with
    // its delete still queued; contract 6, edited locally and queued.
    const store::Contract c1 = contract(lid(1), QStringLiteral("room-1"), lid(51), 5);
    m_remote.data.contracts
        = {remoteContract(c1), remoteContract(contract(lid(5), QStringLiteral("room-5"), lid(51), 6)),
            remoteContract(contract(lid(6), QStringLiteral("room-6"), lid(51), 7))};
    m_remote.data.agreements
        = {lease::StoreAgreementMapper::toModel(agreement(lid(11), lid(1), QStringLiteral("room-1")))};
    m_remote.data.payments = {lease::StorePaymentMapper::toModel(payment(lid(21), lid(11),
                                  QStringLiteral("room-1"), core::DateTime::utc(2025, 3, 1))),
        lease::StorePaymentMapper::toModel(
            payment(lid(22), lid(11), QStringLiteral("room-1"), core::DateTime::utc(2025, 4, 1)))};
    m_remote.data.tenants = {lease::StoreTenantMapper::toModel(tenant(lid(51)))};

    // Local: an older payment 20 of agreement 11 (gone on the backend); contract 2 with agreement 12
    // and payment 23, all gone on the backend; payment 24 recorded offline (queued) on agreement 13 of
    // contract 3, both also offline.
    m_store->upsertLocalOnly(
        payment(lid(20), lid(11), QStringLiteral("room-1"), core::DateTime::utc(2025, 2, 1)));
    m_store->upsertLocalOnly(contract(lid(2), QStringLiteral("room-2"), lid(51), 8));
    m_store->upsertLocalOnly(agreement(lid(12), lid(2), QStringLiteral("room-2")));
    m_store->upsertLocalOnly(
        payment(lid(23), lid(12), QStringLiteral("room-2"), core::DateTime::utc(2025, 2, 1)));
    m_store->upsertLocalOnly(contract(lid(3), QStringLiteral("room-3"), lid(51), 9));
    m_store->upsertLocalOnly(agreement(lid(13), lid(3), QStringLiteral("room-3")));
    m_store->upsertLocalOnly(contract(lid(5), QStringLiteral("room-5"), lid(51), 6));
    m_store->upsertLocalOnly(contract(lid(6), QStringLiteral("room-6"), lid(51), 7));
    // upsert queues the change for the backend, whereas upsertLocalOnly above just fills the
    // table. The queued payment carries the id of agreement 13, which is what protects that
    // agreement.
    m_store->upsert(payment(lid(24), lid(13), QStringLiteral("room-3"), core::DateTime::utc(2025, 3, 3)));
    // The backend still lists contract 5. Its delete has not been sent yet, so a refresh that
    // ignored the queue would bring the contract back.
    m_store->remove(
        m_store->get<store::Contract>(store::StoreQuery::where(QStringLiteral("contractId"), lid(5)))
            .front());
    store::Contract edited
        = m_store->get<store::Contract>(store::StoreQuery::where(QStringLiteral("contractId"), lid(6)))
              .front();
    // The backend's contract 6 has no such value, so an overwrite by the refresh would show as a
    // lost path.
    edited.governmentContractUrl = QStringLiteral("/offline/edit.pdf");
    m_store->upsert(edited);
    // Counted after the queued payment, delete and edit and before the refresh, so a difference
    // later can come just from the refresh.
    const qint64 queued = m_store->queue().count();

    const auto leases = refresh();
    ASSERT_TRUE(leases.has_value()) << leases.error().customErrorMessage.toStdString();

    // Payment 20 goes although its agreement 11 is still on the backend, because the payment
    // itself is missing there. Payment 23 goes along with agreement 12 and contract 2.
    EXPECT_EQ(localIds(&store::Payment::paymentId), leaseReadsSorted({lid(21), lid(22), lid(24)}));
    // Agreement 13 stays: the queued payment names it, so neither it nor the payment is purged as
    // an orphan.
    EXPECT_EQ(localIds(&store::Agreement::agreementId), leaseReadsSorted({lid(11), lid(13)}));
    // Contract 3 itself is named by no queued work: it goes.
    EXPECT_EQ(localIds(&store::Contract::contractId), leaseReadsSorted({lid(1), lid(6)}));
    const store::Contract kept
        = m_store->get<store::Contract>(store::StoreQuery::where(QStringLiteral("contractId"), lid(6)))
              .front();
    EXPECT_EQ(kept.governmentContractUrl, QStringLiteral("/offline/edit.pdf"));
    // The tenant that only the queued contract names is taken from the backend.
    EXPECT_EQ(localIds(&store::Tenant::tenantId), QStringList {lid(51)});
    // The queued delete stays queued and nothing new was queued.
    EXPECT_EQ(m_store->queue().count(), queued);
    // Contracts 1 and 6 are left, but contract 6 has no agreement, so contract 1 is the single
    // lease. Its latest payment is 22 of 1 April.
    ASSERT_EQ(leases->size(), 1u);
    EXPECT_EQ(leases->front().payment.paymentId, lid(22));
}

// Contract 2 and tenant 51 are absent from the fake backend, so a refresh that purged before its
// read had finished would delete them. The caller gets the failure, not the leases already stored.
TEST_F(LeaseRefreshTest, AReadThatBreaksOffChangesNothing)
{
    m_store->upsertLocalOnly(contract(lid(2), QStringLiteral("room-2"), lid(51), 8));
    m_store->upsertLocalOnly(tenant(lid(51)));
    const auto before = allTables();
    m_remote.failRead = true;
    const auto leases = refresh();
    ASSERT_FALSE(leases.has_value());
    EXPECT_EQ(allTables(), before);
}

// Losing access clears the member's local copies, but tenant 52 was stored with upsert and is
// still waiting in the queue, so it must survive the purge.
TEST_F(LeaseRefreshTest, ATeamMemberWithoutVisiblePropertiesLosesTheLocalLeaseDataButNotQueuedWork)
{
    m_store->upsertLocalOnly(contract(lid(2), QStringLiteral("room-2"), lid(51), 8));
    m_store->upsertLocalOnly(agreement(lid(12), lid(2), QStringLiteral("room-2")));
    m_store->upsertLocalOnly(tenant(lid(51)));
    m_store->upsert(tenant(lid(52)));
    const qint64 queued = m_store->queue().count();
    m_session.updateUser(member(QStringLiteral("member-1"), QStringLiteral("owner-1")));
    // The backend offers the same contract that is stored locally. It disappears because the
    // member has no grant for its property, not because the backend dropped it.
    m_remote.data.contracts = {remoteContract(contract(lid(2), QStringLiteral("room-2"), lid(51), 8))};

    const auto leases = refresh();
    ASSERT_TRUE(leases.has_value()) << leases.error().customErrorMessage.toStdString();
    EXPECT_TRUE(leases->empty());
    EXPECT_TRUE(localIds(&store::Contract::contractId).isEmpty());
    EXPECT_TRUE(localIds(&store::Agreement::agreementId).isEmpty());
    EXPECT_EQ(localIds(&store::Tenant::tenantId), QStringList {lid(52)});
    EXPECT_EQ(m_store->queue().count(), queued);
    // The backend is still read once, and with the workspace owner's id, not the member's.
    EXPECT_EQ(m_remote.owners, QStringList {QStringLiteral("owner-1")});
}

// A stored document replaces the backend URL in the contract with a local path. When the name
// can't be used or the download fails, the contract is still saved and keeps its URL, so one bad
// document does not fail the refresh.
TEST_F(LeaseRefreshTest, DocumentsArePutInTheRecordsFolderOnlyUnderIdShapedNames)
{
    const QString base = QStringLiteral("http://127.0.0.1:9/storage/v1/object/public/");
    struct DocumentCase {
        QString url;
        bool stored;
    };
    // The object path is percent-decoded before it is judged: "%20" becomes a plain space,
    // "..%2F..%2F" becomes "../../" and "%2E%2E" becomes "..". The third name is fine, but no such
    // file is on the backend.
    const std::vector<DocumentCase> cases {
        {base + QStringLiteral("contract-files/contracts/") + lid(1) + QStringLiteral("/doc/lease%20one.pdf"),
            true},
        {base + QStringLiteral("contract-files/contracts/") + lid(2)
                + QStringLiteral("/doc/..%2F..%2Fevil.pdf"),
            false},
        {base + QStringLiteral("contract-files/contracts/") + lid(3) + QStringLiteral("/doc/missing.pdf"),
            false},
        {base + QStringLiteral("contract-files/contracts/x/%2E%2E"), false},
    };
    m_remote.files.insert(
        QStringLiteral("contracts/") + lid(1) + QStringLiteral("/doc/lease one.pdf"), "PDF one");
    // The fake backend does hold this file, so a failed download can't be the reason the second
    // case keeps its URL.
    m_remote.files.insert(
        QStringLiteral("contracts/") + lid(2) + QStringLiteral("/doc/../../evil.pdf"), "evil");
    for (size_t i = 0; i < cases.size(); ++i) {
        // Ids start at 1, so cases[0] belongs to lid(1), matching the ids inside the first three
        // URLs.
        store::Contract row = contract(lid(int(i) + 1), QStringLiteral("room-1"), lid(51), 5);
        row.governmentContractUrl = cases[i].url;
        m_remote.data.contracts.push_back(remoteContract(row));
    }
    // A backend id that cannot name a folder is not taken at all.
    store::Contract strange = contract(QStringLiteral("../escape"), QStringLiteral("room-1"), lid(51), 5);
    // The URL is the one that works for contract 1, which leaves the contract's id as the reason
    // this row is refused.
    strange.governmentContractUrl = cases[0].url;
    m_remote.data.contracts.push_back(remoteContract(strange));

    ASSERT_TRUE(refresh().has_value());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].url.toStdString());
        const auto rows = m_store->get<store::Contract>(
            store::StoreQuery::where(QStringLiteral("contractId"), lid(int(i) + 1)));
        ASSERT_EQ(rows.size(), 1u);
        const QString reference = rows.front().governmentContractUrl.value_or(QString());
        if (cases[i].stored) {
            // The file is requested as "lease one.pdf" but saved as "lease%20one.pdf": the name on
            // disk keeps the encoded form from the URL, in a folder named after the contract.
            EXPECT_EQ(reference,
                QDir(m_documents.path())
                    .filePath(QStringLiteral("Tavenor/Pictures/Contract Files/") + lid(1)
                        + QStringLiteral("/lease%20one.pdf")));
            QFile file(reference);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), QByteArray("PDF one"));
        } else {
            EXPECT_EQ(reference, cases[i].url);
        }
    }
    EXPECT_TRUE(m_store
                    ->get<store::Contract>(
                        store::StoreQuery::where(QStringLiteral("contractId"), QStringLiteral("../escape")))
                    .empty());
    EXPECT_FALSE(QFile::exists(QDir(m_documents.path()).filePath(QStringLiteral("evil.pdf"))));
    // A second refresh finds the file by its name and downloads nothing.
    const qsizetype downloads = m_remote.downloads.size();
    ASSERT_TRUE(refresh().has_value());
    // mid() drops what the first refresh asked for. The check looks for this one file and not for
    // an empty list, since documents that kept their URL may be requested again.
    EXPECT_FALSE(m_remote.downloads.mid(downloads).contains(
        QStringLiteral("contract-files:contracts/") + lid(1) + QStringLiteral("/doc/lease one.pdf")));
}

// The refresh has to look at the queue after the downloads. When it starts, tenant 51 has no
// queued work, so a check made at that point would let the backend's phone number replace the
// edit.
TEST_F(LeaseRefreshTest, AnEditMadeWhileFilesComeDownIsNotWrittenOver)
{
    m_store->upsertLocalOnly(tenant(lid(51)));
    offerTenantWithPictureAndLease(QStringLiteral("+251911000000"));
    m_remote.onDownload = [this] {
        // front() needs a stored tenant, which the test seeds before the refresh. There is one
        // file to download, the tenant's picture, so the hook runs once and queues one edit.
        store::Tenant edited = m_store->get<store::Tenant>().front();
        edited.tenantPhone = QStringLiteral("+251922000000");
        m_store->upsert(edited);
    };
    ASSERT_TRUE(refresh().has_value());
    const store::Tenant stored = m_store->get<store::Tenant>().front();
    EXPECT_EQ(stored.tenantPhone, QStringLiteral("+251922000000"));
    // The one entry is the edit made during the download. Writing the backend's rows adds nothing
    // to the queue.
    EXPECT_EQ(m_store->queue().count(), 1);
}

// A restore that replaces the workspace starts while the files come down and holds the store's
// transaction open across turns of the event loop: the refresh writes the backend's rows once it has
// ended (here by a Cancel), rather than into it, where the rollback would take them back.
TEST_F(LeaseRefreshTest, ARefreshWritesAfterARestoreHoldingTheStoreHasEnded)
{
    offerTenantWithPictureAndLease();
    // Declared outside the hook because the transaction must stay open after the hook returns. The
    // timer below ends it.
    std::optional<core::HeldTransaction> restore;
    QStringList contractsWhileHeld;
    m_remote.onDownload = [&] {
        restore.emplace(m_store->database(), QStringLiteral("A restore holds the store"));
        // The restore's own write goes through ownWrites, inside the held transaction, so it is
        // undone together with it.
        restore->ownWrites([&] { m_store->upsert(contract(lid(9), QStringLiteral("room-9"), lid(51), 9)); });
        // Cancelled a few turns later.
        QTimer::singleShot(5, [&] {
            // Read just before the rollback: contract 9 from the restore is there and contract 1
            // from the backend is not, which shows that the refresh had not yet written.
            contractsWhileHeld = localIds(&store::Contract::contractId);
            // Destroying the held transaction without completing it rolls it back, and the waiting
            // refresh can then go on.
            restore.reset();
        });
    };
    const auto leases = refresh();
    ASSERT_TRUE(leases.has_value()) << leases.error().customErrorMessage.toStdString();
    EXPECT_EQ(contractsWhileHeld, QStringList {lid(9)}) << "the refresh waited for the restore";
    // Contract 9 went with the rollback while contract 1 stayed. Had the refresh written into the
    // open transaction, contract 1 would be gone as well.
    EXPECT_EQ(localIds(&store::Contract::contractId), QStringList {lid(1)});
    EXPECT_EQ(localIds(&store::Tenant::tenantId), QStringList {lid(51)});
}

} // namespace leasereadstest
