// Two program instances on one stand-in backend, a landlord and a team member granted one room
// (which shows its building and site too):
// each writes offline, refreshes, syncs and refreshes again. They end with the same rows of the
// shared room, and no local change is lost on the way.

#include "features/lease/data/datasources/lease_remote_data_source_impl.h"
#include "features/lease/data/repositories/lease_reads.h"
#include "features/properties/data/datasources/property_remote_data_source_impl.h"
#include "features/properties/data/repositories/property_repository_impl.h"
#include "quiet_read_sides.h"
#include "store/network_http_transport.h"
#include "support/event_loop.h"
#include "support/printers.h"
#include "sync_fixture.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace twoinstance {

const QString twoInstanceKey = QStringLiteral("two-instance-test-key");

using synctest::QuietLedgerReadSide;
using synctest::QuietPropertyReadSide;

// One program: its own store and documents folder, its client signed in as its user, its sync
// engine and the repositories whose remote roads refresh it.
class ProgramInstance {
public:
    // Builds in dependency order: transport, client, account, store, engine, remote sources. Each
    // step uses objects made before it, and the sign-up needs the backend to be running already. A
    // failure throws, because gtest's fatal assertions return from the function they are in and
    // cannot be used in a constructor.
    ProgramInstance(const QString &baseUrl, const QString &email)
    {
        if (!m_storeFolder.isValid() || !m_documents.isValid())
            throw std::runtime_error("no temporary folder");
        m_transport = std::make_shared<store::NetworkHttpTransport>(10s);
        m_client = std::make_shared<store::BackendClient>(
            *m_transport, store::BackendSettings {baseUrl, twoInstanceKey, 10s});
        // Signing up yields both the session of the client and the user id. Each instance passes
        // its own email, so the two programs act as different users on the one backend.
        const store::AuthResponse signedUp
            = runTask(m_client->signUp(email, QStringLiteral("Secret-pass-1")));
        if (!signedUp.session)
            throw std::runtime_error("sign-up failed");
        // Only the id is kept here. The session member has no user yet; the fixture fills it in
        // afterwards, and refresh() depends on that.
        userId = signedUp.session->user.id;

        store::StoreSettings settings;
        settings.backendBaseUrl = baseUrl;
        settings.publicKey = twoInstanceKey;
        settings.storeFolder = m_storeFolder.path();
        // The quarantine lies inside the temporary store folder, so it is removed together with
        // it.
        settings.quarantineFolder = m_storeFolder.filePath(QStringLiteral("quarantine"));
        // The store gets the same transport and client that the sync engine and the remote sources
        // use, so the whole instance acts under one signed-in account.
        settings.transport = m_transport;
        settings.sessionClient = m_client;
        settings.mainClient = m_client;
        auto created = store::VadarRepository::create(settings);
        if (!created)
            throw std::runtime_error(created.error().customErrorMessage.toStdString());
        store = std::move(*created);
        store->initialize();
        // Both file fakes get the same base, the backend's address followed by its public storage
        // path.
        m_propertyFiles.baseUrl = baseUrl + QStringLiteral("/storage/v1/object/public");
        m_leaseFiles.baseUrl = m_propertyFiles.baseUrl;
        m_engine = std::make_unique<store::VadarSyncEngine>(*store, *m_client, session, m_propertyFiles,
            m_leaseFiles, core::Clock::system(), synctestSettings());
        m_propertySource = std::make_unique<properties::PropertyRemoteDataSourceImpl>(*m_client);
        m_leaseSource = std::make_unique<lease::LeaseRemoteDataSourceImpl>(*m_client);
    }

    // A single request gets 5 s while a whole run gets 60 s, so one slow request does not use up
    // the time of the run.
    static store::SyncEngineSettings synctestSettings()
    {
        store::SyncEngineSettings settings;
        settings.runTimeout = 60s;
        settings.requestTimeout = 5s;
        settings.connectivityTimeout = 5s;
        return settings;
    }

    // Blocks until the engine's task has its result, which lets a test finish one instance's sync
    // before the other's begins.
    store::SyncResult sync() { return runTask(m_engine->syncInBatches({})); }

    // The catalogue's confirmed fetch: the properties, then the leases.
    void refresh()
    {
        // The repository and the lease reads are built anew on each call, so between refreshes
        // only the store and activeLeases carry state.
        properties::PropertyRepositoryImpl propertyRepository(*store, m_propertySource.get(), session,
            m_propertyReadSide, properties::PropertyMediaFiles(m_documents.path()));
        // The session's user is dereferenced here, so it must be set before the first refresh.
        const auto properties = runTask(propertyRepository.getPropertiesByUserId(*session.user(), true));
        // A failed assertion leaves only this method, not the calling test. activeLeases then
        // keeps the value of the refresh before it. The method returns void because gtest's fatal
        // assertions require it.
        ASSERT_TRUE(properties.has_value()) << properties.error().customErrorMessage.toStdString();
        lease::LeaseReads leaseReads(
            session, *store, m_ledgerReadSide, m_leaseSource.get(), m_documents.path());
        const auto leases = runTask(leaseReads.getLease(true));
        ASSERT_TRUE(leases.has_value()) << leases.error().customErrorMessage.toStdString();
        // Copied out because the lease reads end with this call and the tests look at the result
        // later.
        activeLeases = *leases;
    }

    // The number of local changes still waiting for upload: 3 after three offline writes, 0 once a
    // sync has sent them.
    qint64 queued() { return store->queue().count(); }

    QString userId;
    core::UserSession session;
    // Members are destroyed in reverse order of declaration. The engine and the remote sources
    // come after the store, session, transport and client, so they go first, and that order should
    // be kept.
    std::unique_ptr<store::VadarRepository> store;
    std::vector<lease::LeaseRecord> activeLeases;

private:
    QTemporaryDir m_storeFolder;
    QTemporaryDir m_documents;
    std::shared_ptr<store::HttpTransport> m_transport;
    std::shared_ptr<store::BackendClient> m_client;
    synctest::FakePropertyFiles m_propertyFiles;
    synctest::FakeLeaseFiles m_leaseFiles;
    std::unique_ptr<store::VadarSyncEngine> m_engine;
    std::unique_ptr<properties::PropertyRemoteDataSourceImpl> m_propertySource;
    std::unique_ptr<lease::LeaseRemoteDataSourceImpl> m_leaseSource;
    QuietPropertyReadSide m_propertyReadSide;
    QuietLedgerReadSide m_ledgerReadSide;
};

// Pads n with zeros to twelve decimal digits, so 42 gives 11111111-0000-4000-8000-000000000042.
// With a fixed width, text order equals number order, which the sorted id lists in the test rely
// on.
QString twoInstanceId(int n)
{
    return QStringLiteral("11111111-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

enum class SyncOrder { memberFirst, landlordFirst };

class TwoInstanceSync : public ::testing::TestWithParam<SyncOrder> {
protected:
    // The server starts before the instances exist, because their constructors sign up on it. The
    // users are built last, since both need ids that only the sign-ups provide.
    void SetUp() override
    {
        ASSERT_TRUE(m_backendFolder.isValid());
        m_server = std::make_unique<backend::BackendServer>(standInOptions(
            m_backendFolder.path(), twoInstanceKey.toUtf8(), "two-instance-secret-two-instance-secret"));
        ASSERT_TRUE(m_server->start());
        m_landlord = std::make_unique<ProgramInstance>(
            standInUrl(*m_server), QStringLiteral("landlord@example.com"));
        m_member
            = std::make_unique<ProgramInstance>(standInUrl(*m_server), QStringLiteral("member@example.com"));
        core::User landlord;
        landlord.userId = m_landlord->userId;
        landlord.role = core::UserRole::landlord;
        m_landlord->session.updateUser(landlord);
        core::User member;
        member.userId = m_member->userId;
        member.role = core::UserRole::manager;
        // The member's account points to the landlord as its creator, so this line needs the
        // landlord instance's id.
        member.createdBy = m_landlord->userId;
        m_member->session.updateUser(member);
    }

    QString owner() const { return m_landlord->userId; }

    // Makes one level of the hierarchy. The site passes no parent; the building names the site and
    // the rooms name the building.
    store::Property property(
        const QString &id, const std::optional<QString> &parent, core::PropertyType level) const
    {
        store::Property row;
        row.propertyId = id;
        row.parentId = parent;
        row.userId = owner();
        // The last two digits of the id make the name, so the shared room with number 3 becomes
        // "Property 03".
        row.propertyName = QStringLiteral("Property ") + id.right(2);
        row.propertyType = level;
        row.serverHierarchyType = level;
        row.owners = std::vector<store::PropertyOwner>();
        row.propertyPictureUrls = QStringList();
        row.updatedAt = core::DateTime::utc(2026, 3, 1, 8);
        return row;
    }
    // Every payment belongs to the landlord, the shared room and cycle 1, even one the member
    // writes. Only id, amount and day differ, and the update time is fixed so that runs do not
    // depend on the clock.
    store::Payment payment(const QString &id, double amount, int day) const
    {
        store::Payment row;
        row.paymentId = id;
        row.agreementId = m_agreement;
        row.userId = owner();
        row.propertyId = m_room;
        row.paidAmount = amount;
        row.paidForCycle = 1;
        row.actualPayedDate = core::DateTime::utc(2026, 2, day);
        row.updatedAt = core::DateTime::utc(2026, 3, 1, 8);
        return row;
    }

    // The landlord's workspace: a site, a building with two rooms, a lease on the first room with
    // one payment, and the member's grants down to that room.
    void writeWorkspace()
    {
        // These are ordinary local writes that wait in the landlord's queue; nothing reaches the
        // backend until the test syncs. Parents are written before the rows that refer to them.
        store::VadarRepository &s = *m_landlord->store;
        s.upsert(property(m_site, std::nullopt, core::PropertyType::site));
        s.upsert(property(m_building, m_site, core::PropertyType::building));
        s.upsert(property(m_room, m_building, core::PropertyType::room));
        s.upsert(property(m_otherRoom, m_building, core::PropertyType::room));
        store::Tenant tenant;
        tenant.tenantId = m_tenant;
        tenant.userId = owner();
        tenant.tenantFirstName = QStringLiteral("Abel");
        tenant.tenantPhone = QStringLiteral("+251911000000");
        tenant.propertyId = m_room;
        tenant.updatedAt = core::DateTime::utc(2026, 3, 1, 8);
        s.upsert(tenant);
        store::Contract contract;
        contract.contractId = m_contract;
        contract.userId = owner();
        contract.tenantId = m_tenant;
        contract.propertyId = m_room;
        contract.propertyType = core::PropertyType::room;
        contract.serverHierarchyType = core::PropertyType::room;
        contract.contractStartDate = core::DateTime::utc(2026, 1, 1);
        contract.updatedAt = core::DateTime::utc(2026, 3, 1, 8);
        s.upsert(contract);
        store::Agreement agreement;
        agreement.agreementId = m_agreement;
        agreement.contractId = m_contract;
        agreement.userId = owner();
        agreement.propertyId = m_room;
        agreement.paymentCycle = 1;
        agreement.rentPrice = 1000.0;
        agreement.updatedAt = core::DateTime::utc(2026, 3, 1, 8);
        s.upsert(agreement);
        s.upsert(payment(m_firstPayment, 1000.0, 1));
        // One grant on the room: its building and site come with it.
        s.upsert(
            store::UserPropertyAccess::grant(m_member->userId, m_room, core::DateTime::utc(2026, 3, 1, 8)));
    }

    // The shared room's rows as the instance holds them: ids with the fields the users wrote.
    static QStringList sharedRows(ProgramInstance &instance, const QString &room)
    {
        store::VadarRepository &s = *instance.store;
        QStringList rows;
        // A missing optional value becomes an empty text or 0, so a field lost on one side shows
        // up as a difference between the two lists.
        for (const store::Property &row :
            s.get<store::Property>(store::StoreQuery::where(QStringLiteral("propertyId"), room)))
            rows
                << QStringLiteral("property %1 %2").arg(row.propertyId.value_or(QString()), row.propertyName);
        for (const store::Tenant &row :
            s.get<store::Tenant>(store::StoreQuery::where(QStringLiteral("propertyId"), room)))
            rows << QStringLiteral("tenant %1 %2 %3")
                        .arg(row.tenantId.value_or(QString()), row.tenantFirstName,
                            row.tenantPhone.value_or(QString()));
        for (const store::Contract &row :
            s.get<store::Contract>(store::StoreQuery::where(QStringLiteral("propertyId"), room)))
            rows << QStringLiteral("contract %1 %2")
                        .arg(row.contractId.value_or(QString()), row.tenantId.value_or(QString()));
        // The numbers get their own arg() call because the form with several arguments takes only
        // strings.
        for (const store::Agreement &row :
            s.get<store::Agreement>(store::StoreQuery::where(QStringLiteral("propertyId"), room)))
            rows << QStringLiteral("agreement %1 %2")
                        .arg(row.agreementId.value_or(QString()))
                        .arg(row.rentPrice.value_or(0));
        for (const store::Payment &row :
            s.get<store::Payment>(store::StoreQuery::where(QStringLiteral("propertyId"), room)))
            rows << QStringLiteral("payment %1 %2")
                        .arg(row.paymentId.value_or(QString()))
                        .arg(row.paidAmount.value_or(0));
        // Sorted so that the comparison does not depend on the order in which each store returns
        // its rows.
        rows.sort();
        return rows;
    }

    // Reads all payments in the store, not just the room's, so an unexpected extra one would show
    // as well.
    static QStringList paymentIds(ProgramInstance &instance)
    {
        QStringList ids;
        for (const store::Payment &row : instance.store->get<store::Payment>())
            ids << row.paymentId.value_or(QString());
        ids.sort();
        return ids;
    }

    // Declared before the server and the instances, so on teardown the instances go first, then
    // the server, then the folder it was given.
    QTemporaryDir m_backendFolder;
    std::unique_ptr<backend::BackendServer> m_server;
    std::unique_ptr<ProgramInstance> m_landlord;
    std::unique_ptr<ProgramInstance> m_member;
    const QString m_site = twoInstanceId(1);
    const QString m_building = twoInstanceId(2);
    const QString m_room = twoInstanceId(3);
    const QString m_otherRoom = twoInstanceId(4);
    const QString m_tenant = twoInstanceId(11);
    const QString m_contract = twoInstanceId(21);
    const QString m_agreement = twoInstanceId(31);
    // The payment ids rise from 41 to 43, and the expected lists in the test are written in that
    // order to match the sorted result.
    const QString m_firstPayment = twoInstanceId(41);
    const QString m_memberPayment = twoInstanceId(42);
    const QString m_landlordPayment = twoInstanceId(43);
};

TEST_P(TwoInstanceSync, WritesSyncsAndRefreshesOnBothSidesConvergeWithoutLosingALocalChange)
{
    writeWorkspace();
    // The backend must hold the workspace before the member refreshes, as the member's store
    // starts without it.
    ASSERT_TRUE(m_landlord->sync().isSuccess());
    ASSERT_EQ(m_landlord->queued(), 0);

    // The member's grants arrive with the session's access; the refresh brings the room's rows.
    m_member->store->upsertLocalOnly(
        store::UserPropertyAccess::grant(m_member->userId, m_room, core::DateTime::utc(2026, 3, 1, 8)));
    m_member->refresh();
    EXPECT_EQ(sharedRows(*m_member, m_room), sharedRows(*m_landlord, m_room));
    // The other room shares the building but is not granted, so it must not arrive with the
    // refresh.
    EXPECT_TRUE(
        m_member->store
            ->get<store::Property>(store::StoreQuery::where(QStringLiteral("propertyId"), m_otherRoom))
            .empty());
    // Fatal on purpose: the next line takes front(), which needs at least one lease.
    ASSERT_EQ(m_member->activeLeases.size(), 1u);
    EXPECT_EQ(m_member->activeLeases.front().payment.paymentId, m_firstPayment);
    EXPECT_EQ(m_member->queued(), 0) << "a refresh queues nothing";

    // Offline on both sides: the member records a payment; the landlord records one, changes the
    // tenant's phone and deletes the first payment.
    m_member->store->upsert(payment(m_memberPayment, 500.0, 15));
    m_landlord->store->upsert(payment(m_landlordPayment, 250.0, 10));
    // The stored row is read back and only its phone is changed, so the upsert keeps its other
    // fields.
    store::Tenant tenant
        = m_landlord->store->get<store::Tenant>(
                               store::StoreQuery::where(QStringLiteral("tenantId"), m_tenant))
              .front();
    tenant.tenantPhone = QStringLiteral("+251922000000");
    m_landlord->store->upsert(tenant);
    m_landlord->store->remove(
        m_landlord->store
            ->get<store::Payment>(store::StoreQuery::where(QStringLiteral("paymentId"), m_firstPayment))
            .front());

    // Refreshes before either side has synced keep every unsynced change.
    m_member->refresh();
    m_landlord->refresh();
    // The landlord's deletion is still only local, so the backend still has payment 41 and the
    // member keeps it next to its own 42.
    EXPECT_EQ(paymentIds(*m_member), (QStringList {m_firstPayment, m_memberPayment}));
    // The backend still offers payment 41, but the refresh must not bring it back while its
    // deletion waits in the queue.
    EXPECT_EQ(paymentIds(*m_landlord), (QStringList {m_landlordPayment}));
    EXPECT_EQ(
        m_landlord->store->get<store::Tenant>(store::StoreQuery::where(QStringLiteral("tenantId"), m_tenant))
            .front()
            .tenantPhone,
        QStringLiteral("+251922000000"));
    EXPECT_EQ(m_member->queued(), 1);
    // The new payment, the changed phone and the deletion make three; the refresh neither added to
    // them nor dropped one.
    EXPECT_EQ(m_landlord->queued(), 3);

    // In either order. With the landlord first, the member's copy of the first payment is one the
    // backend no longer has: the member's sync must not upload it again.
    ProgramInstance &first = GetParam() == SyncOrder::memberFirst ? *m_member : *m_landlord;
    ProgramInstance &second = GetParam() == SyncOrder::memberFirst ? *m_landlord : *m_member;
    // This sync runs to its end before the second starts, so the second one meets a backend that
    // already holds the other side's changes.
    const store::SyncResult firstSync = first.sync();
    EXPECT_TRUE(firstSync.isSuccess()) << firstSync.toString().toStdString();
    const store::SyncResult secondSync = second.sync();
    EXPECT_TRUE(secondSync.isSuccess()) << secondSync.toString().toStdString();
    EXPECT_EQ(m_member->queued(), 0);
    EXPECT_EQ(m_landlord->queued(), 0);

    // Whoever synced first cannot yet have the other's changes, so both refresh again before they
    // are compared.
    m_member->refresh();
    m_landlord->refresh();
    // Payments 42 and 43 are on both sides and 41 on neither, so both additions and the deletion
    // got through.
    EXPECT_EQ(paymentIds(*m_member), (QStringList {m_memberPayment, m_landlordPayment}));
    EXPECT_EQ(paymentIds(*m_landlord), (QStringList {m_memberPayment, m_landlordPayment}));
    const QStringList shared = sharedRows(*m_landlord, m_room);
    EXPECT_EQ(sharedRows(*m_member, m_room), shared);
    // Equal lists alone would also pass if both sides had lost the new phone, so its value is
    // checked separately.
    EXPECT_TRUE(shared.contains(QStringLiteral("tenant %1 Abel +251922000000").arg(m_tenant)))
        << shared.join('\n').toStdString();
    ASSERT_EQ(m_member->activeLeases.size(), 1u);
    ASSERT_EQ(m_landlord->activeLeases.size(), 1u);
    // Both payments are for cycle 1. The lease shows the member's, dated 15 February, and not the
    // landlord's of 10 February.
    EXPECT_EQ(m_member->activeLeases.front().payment.paymentId, m_memberPayment);
    EXPECT_EQ(m_landlord->activeLeases.front().payment.paymentId, m_memberPayment);
    // The landlord's own rows outside the grant stay the landlord's.
    EXPECT_EQ(m_landlord->store->get<store::Property>().size(), 4u);
    // The member holds the site, the building and the granted room; the landlord's fourth property
    // is the other room.
    EXPECT_EQ(m_member->store->get<store::Property>().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(BothOrders, TwoInstanceSync,
    ::testing::Values(SyncOrder::memberFirst, SyncOrder::landlordFirst),
    [](const ::testing::TestParamInfo<SyncOrder> &info) {
        // The returned text becomes part of the test's name, so it must be unique and hold only
        // letters, digits or underscores.
        return info.param == SyncOrder::memberFirst ? std::string("MemberSyncsFirst")
                                                    : std::string("LandlordSyncsFirst");
    });

} // namespace twoinstance
