/*
 * Runs the tenant use cases for creating, updating, removing and reassigning against a real store
 * and real picture files. A typical check takes a snapshot of the tables, runs a use case to its
 * end with runTask, and then expects either a refusal with the snapshot unchanged or the new rows
 * and files. Write faults are armed per table and have to be cleared before a later write can be
 * expected to succeed. The tests share the small property tree built in SetUp, where a lease on a
 * room also counts against the floor above it.
 */
#include "features/lease/data/models/tenant_model_mapper.h"
#include "features/lease/data/repositories/lease_write_use_cases.h"
#include "lease/lease_repository_fixture.h"
#include "support/event_loop.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>

using namespace leasetest;

namespace {

// Encodes a real PNG in memory, so the bytes can be read as an image. The create test sets them
// against plain text, which has to be refused.
QByteArray tenantTestPicture()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class TenantWritesTest : public LeaseRepositoryTest {
protected:
    void SetUp() override
    {
        // Test mode moves the standard paths to separate test folders. It comes first so that the
        // recursive delete below cannot reach a user's real files.
        QStandardPaths::setTestModeEnabled(true);
        LeaseRepositoryTest::SetUp();
        // An empty id gives the root that holds one folder per tenant. Clearing it keeps files of
        // an earlier test out of tenantFiles.
        QDir(lease::LeaseRepositoryImpl::tenantFilesFolder(QString())).removeRecursively();
        // floor > rooms 1 and 2; a lone room 3.
        putProperty(QStringLiteral("floor"));
        putProperty(QStringLiteral("room-1"), QStringLiteral("floor"));
        putProperty(QStringLiteral("room-2"), QStringLiteral("floor"));
        putProperty(QStringLiteral("room-3"));
    }
    // Writes the row straight to the store, past the use cases and their checks, so a test can set
    // up tenants of another owner or any assignment it needs. The id doubles as the first name.
    store::Tenant putTenant(
        const QString &id, std::optional<QString> property, QString owner = repositoryOwner)
    {
        store::Tenant tenant;
        tenant.tenantId = id;
        tenant.userId = std::move(owner);
        tenant.tenantFirstName = id;
        tenant.propertyId = std::move(property);
        return m_store->upsert(tenant);
    }
    // Reads the stored row afresh and does not filter by owner, so it finds tenants of other
    // workspaces too. An unknown id gives nullopt.
    std::optional<store::Tenant> tenant(const QString &id)
    {
        const auto rows
            = m_store->get<store::Tenant>(store::StoreQuery::where(QStringLiteral("tenantId"), id));
        return rows.empty() ? std::nullopt : std::optional(rows.front());
    }
    // Lists file names one folder below the root, which is where tenant files are kept. Empty
    // tenant folders add nothing, so an empty list means no file was left behind.
    QStringList tenantFiles()
    {
        QStringList files;
        QDir root(lease::LeaseRepositoryImpl::tenantFilesFolder(QString()));
        for (const QString &folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            files << QDir(root.filePath(folder)).entryList(QDir::Files);
        return files;
    }
    // The order here is new tenant, old tenant, property, while the use case wants the property
    // first. Both tenants have the same type, so the compiler would not notice them swapped.
    core::Result<std::optional<lease::TenantModel>> reassign(
        std::optional<QString> newTenant, std::optional<QString> oldTenant, const QString &property)
    {
        lease::ReassignTenantUseCase useCase(repository());
        return runTask(useCase.call(property, std::move(newTenant), std::move(oldTenant)));
    }
};

TEST_F(TenantWritesTest, ANewTenantGetsTheWorkspaceAndItsPicturesAndAFailedWriteKeepsNoFile)
{
    lease::TenantModel draft;
    draft.tenantFirstName = QStringLiteral("Almaz");
    draft.propertyId = QStringLiteral("room-3");
    lease::CreateTenantUseCase useCase(repository());
    // The pictures are valid, so the failure comes from the first write to the Tenant table.
    // Neither a row nor a file may remain.
    failWriteNumber(QStringLiteral("Tenant"), 1);
    const auto before = allTables();
    EXPECT_FALSE(runTask(useCase.call(*m_session.user(), draft, tenantTestPicture(), tenantTestPicture()))
                     .has_value());
    clearFaults(QStringLiteral("Tenant"));
    EXPECT_EQ(allTables(), before);
    EXPECT_EQ(tenantFiles(), QStringList());

    // An ID that cannot be prepared takes the stored picture away again.
    draft.tenantId = QStringLiteral("t-new");
    // The ID comes before the picture in this call, so the unreadable bytes are the ID and the
    // good picture is the file that must be taken away.
    const core::Result<lease::TenantModel> badId
        = runTask(useCase.call(*m_session.user(), draft, QByteArray("not a picture"), tenantTestPicture()));
    ASSERT_FALSE(badId.has_value());
    // Only the start of the message is compared, because the cause of the failure follows it.
    EXPECT_TRUE(badId.error().customErrorMessage.startsWith(
        QStringLiteral("Exception: Failed to store file locally for tenant t-new: ")));
    EXPECT_EQ(allTables(), before);
    EXPECT_EQ(tenantFiles(), QStringList());
    // Without an id in the draft the created model must come back with a new one, which the lookup
    // below uses.
    draft.tenantId.reset();

    const core::Result<lease::TenantModel> created
        = runTask(useCase.call(*m_session.user(), draft, tenantTestPicture(), tenantTestPicture()));
    ASSERT_TRUE(created.has_value()) << created.error().customErrorMessage.toStdString();
    const auto row = tenant(*created->tenantId);
    ASSERT_TRUE(row);
    // The draft names neither an owner nor a creator; both have to be filled in from the signed-in
    // user.
    EXPECT_EQ(row->userId, repositoryOwner);
    EXPECT_EQ(row->createdBy, repositoryOwner);
    EXPECT_EQ(row->propertyId, "room-3");
    ASSERT_TRUE(row->tenantPictureUrl && row->tenantIdUrl);
    // Both files lie in the same tenant folder, and the prefix in the name tells them apart.
    EXPECT_TRUE(QFileInfo(*row->tenantPictureUrl).fileName().startsWith(QStringLiteral("picture_")));
    EXPECT_TRUE(QFileInfo(*row->tenantIdUrl).fileName().startsWith(QStringLiteral("id_")));
    EXPECT_EQ(QFileInfo(*row->tenantIdUrl).dir().path(),
        lease::LeaseRepositoryImpl::tenantFilesFolder(*created->tenantId));

    // A given id of another workspace's tenant is not taken over.
    putTenant(QStringLiteral("foreign"), std::nullopt, QStringLiteral("owner-2"));
    draft.tenantId = QStringLiteral("foreign");
    // Taken after the foreign row is stored, so an overwrite of that row would show as a
    // difference.
    const auto withForeign = allTables();
    EXPECT_FALSE(runTask(useCase.call(*m_session.user(), draft)).has_value());
    EXPECT_EQ(allTables(), withForeign);
}

TEST_F(TenantWritesTest, AnUpdateSwapsPicturesAndKeepsAssignmentsToTheOccupancyRules)
{
    lease::TenantModel draft;
    draft.tenantFirstName = QStringLiteral("Almaz");
    // Stored through the repository with a picture but no ID, since only the update that follows
    // is under test.
    const lease::TenantModel created
        = *runTask(repository().createTenant(*m_session.user(), std::nullopt, tenantTestPicture(), draft));
    const QString oldPicture = *created.tenantPictureUrl;

    lease::Tenant edited = created;
    edited.tenantPhone = QStringLiteral("0911");
    lease::UpdateTenantUseCase useCase(repository());
    m_clock.advance(std::chrono::seconds(1));
    const core::Result<lease::TenantModel> updated
        = runTask(useCase.call(edited, std::nullopt, tenantTestPicture()));
    ASSERT_TRUE(updated.has_value()) << updated.error().customErrorMessage.toStdString();
    // A swap has three parts: the row names a new path, the replaced file is gone and the new one
    // is there.
    EXPECT_NE(updated->tenantPictureUrl, oldPicture);
    EXPECT_FALSE(QFile::exists(oldPicture));
    EXPECT_TRUE(QFile::exists(*updated->tenantPictureUrl));
    EXPECT_EQ(tenant(*created.tenantId)->tenantPhone, "0911");

    // Removing a picture held only as a storage address deletes nothing locally.
    edited = *updated;
    edited.tenantPictureUrl = QStringLiteral("https://storage/tenant.jpg");
    // The row is changed behind the use case's back, so it now names a web address while the local
    // file stays on disk with no row pointing to it.
    m_store->upsert(lease::TenantModelMapper::toStoreModel(lease::TenantModel {edited}));
    const QString local = *updated->tenantPictureUrl;
    // The last flag asks for the picture to be removed; no new picture is passed.
    ASSERT_TRUE(runTask(useCase.call(edited, std::nullopt, std::nullopt, false, true)).has_value());
    EXPECT_EQ(tenant(*created.tenantId)->tenantPictureUrl, std::nullopt);
    // The row no longer named this file, so clearing the picture must not touch it.
    EXPECT_TRUE(QFile::exists(local));

    // Refusals: no id, another workspace's tenant, a move onto a property taken by an active lease.
    putTenant(QStringLiteral("foreign"), std::nullopt, QStringLiteral("owner-2"));
    // The lease is on room-1 and belongs to a different tenant. The move below asks for the floor
    // above it, so the check has to look at the rooms under the target as well.
    putContract(QStringLiteral("c-room"), QStringLiteral("room-1"), QStringLiteral("t-other"));
    // One snapshot serves the three refusals, so it is taken after their rows are in place.
    const auto before = allTables();
    lease::Tenant noId;
    const auto failed1 = runTask(useCase.call(noId));
    ASSERT_FALSE(failed1.has_value());
    EXPECT_EQ(failed1.error(), core::Failure::generic(QStringLiteral("Tenant ID is required for updating.")));
    // The model is built from the real stored row, which leaves the owner as the only ground for
    // refusal.
    lease::Tenant foreign = lease::StoreTenantMapper::toModel(*tenant(QStringLiteral("foreign")));
    const auto failed2 = runTask(useCase.call(foreign));
    ASSERT_FALSE(failed2.has_value());
    EXPECT_EQ(failed2.error().customErrorMessage, "Tenant is not in the active workspace.");
    lease::Tenant moved = lease::StoreTenantMapper::toModel(*tenant(*created.tenantId));
    moved.propertyId = QStringLiteral("floor");
    const auto failed3 = runTask(useCase.call(moved));
    ASSERT_FALSE(failed3.has_value());
    EXPECT_EQ(failed3.error().customErrorMessage, "cannotChangeTenantActiveLease");
    EXPECT_EQ(allTables(), before);
}

TEST_F(TenantWritesTest, RemovingATenantDeletesTheirLeasesThenTheRowAndFiles)
{
    lease::TenantModel draft;
    draft.tenantId = QStringLiteral("t1");
    draft.tenantFirstName = QStringLiteral("Almaz");
    draft.propertyId = QStringLiteral("room-3");
    const lease::TenantModel created = *runTask(
        repository().createTenant(*m_session.user(), tenantTestPicture(), tenantTestPicture(), draft));
    // The two leases lie on different properties, room-3 and room-2. The removal names only room-3
    // but must take both.
    putContract(QStringLiteral("c1"), QStringLiteral("room-3"), QStringLiteral("t1"));
    putContract(QStringLiteral("c2"), QStringLiteral("room-2"), QStringLiteral("t1"), true);
    putAgreement(QStringLiteral("a1"), QStringLiteral("c1"), QStringLiteral("room-3"));

    lease::RemoveTenantUseCase useCase(repository());
    m_session.updateUser(member(QStringLiteral("m1"), repositoryOwner));
    // The member may reach room-3 but not room-2, where the tenant's second lease is. That one
    // closed property has to stop the whole removal, including the part the member could reach.
    m_readSide.accessible << QStringLiteral("room-3");
    const auto before = allTables();
    const auto failed1 = runTask(useCase.call(QStringLiteral("t1"), QStringLiteral("room-3")));
    ASSERT_FALSE(failed1.has_value());
    EXPECT_EQ(failed1.error().customErrorMessage, "Access to a linked property is unavailable.");
    EXPECT_EQ(allTables(), before);

    // The landlord needs no entry in the accessible list, which still holds room-3 alone.
    m_session.updateUser(landlord(repositoryOwner));
    ASSERT_TRUE(runTask(useCase.call(QStringLiteral("t1"), QStringLiteral("room-3"))).has_value());
    EXPECT_FALSE(tenant(QStringLiteral("t1")));
    // Read without a filter, so the lease on room-2 must be gone as well.
    EXPECT_TRUE(m_store->get<store::Contract>().empty());
    EXPECT_TRUE(m_store->get<store::Agreement>().empty());
    // The paths come from the model returned at creation, because the row that held them no longer
    // exists.
    EXPECT_FALSE(QFile::exists(*created.tenantPictureUrl));
    EXPECT_FALSE(QFile::exists(*created.tenantIdUrl));

    const auto afterwards = allTables();
    // An id without a row counts as already removed and succeeds, while a row that exists under
    // another owner is refused.
    EXPECT_TRUE(runTask(useCase.call(QStringLiteral("nobody"), QString())).has_value());
    putTenant(QStringLiteral("foreign"), std::nullopt, QStringLiteral("owner-2"));
    const auto failed2 = runTask(useCase.call(QStringLiteral("foreign"), QString()));
    ASSERT_FALSE(failed2.has_value());
    EXPECT_EQ(failed2.error().customErrorMessage, "Tenant is not in the active workspace.");
}

TEST_F(TenantWritesTest, ReassignmentFollowsTheOccupancyRulesAndWritesBothTenantsOrNeither)
{
    // The starting places are t-old in room-2, t-new nowhere, t-elsewhere in room-3 and t-third in
    // room-1. The cases below rest on them.
    putTenant(QStringLiteral("t-old"), QStringLiteral("room-2"));
    putTenant(QStringLiteral("t-new"), std::nullopt);
    putTenant(QStringLiteral("t-elsewhere"), QStringLiteral("room-3"));
    putTenant(QStringLiteral("t-third"), QStringLiteral("room-1"));
    struct Case {
        const char *name;
        std::optional<QString> newTenant;
        std::optional<QString> oldTenant;
        QString property;
        QString expected;
    };
    // A blank id counts as no tenant, so " " with no old tenant leaves nothing to do. In the third
    // case t-old is really in room-2, and room-1 is also held by t-third; the message shows that
    // the stale old tenant is reported before the occupied property.
    const std::vector<Case> cases {
        {"unknown tenant", "t-gone", std::nullopt, "room-2", "The selected tenant is no longer available."},
        {"neither tenant", " ", std::nullopt, "room-2", "Select a tenant to assign or unassign."},
        {"old tenant moved", "t-new", "t-old", "room-1", "The previous tenant assignment has changed."},
        {"new tenant elsewhere", "t-elsewhere", "t-old", "room-2",
            "The selected tenant is already assigned to another property."},
        {"third tenant on the property", "t-new", std::nullopt, "room-1",
            "This property already has an assigned tenant."},
    };
    const auto before = allTables();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = reassign(c.newTenant, c.oldTenant, c.property);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), core::Failure::generic(c.expected));
        // The same snapshot holds for each case because no refused case may write.
        EXPECT_EQ(allTables(), before);
    }
    // An active lease below the floor blocks unlinking the floor's tenant.
    putTenant(QStringLiteral("t-floor"), QStringLiteral("floor"));
    putContract(QStringLiteral("c-room"), QStringLiteral("room-1"), QStringLiteral("t-third"));
    const auto withLease = allTables();
    // No new tenant means a plain unlink. The lease belongs to t-third on room-1, not to t-floor,
    // and still blocks it.
    const auto failed = reassign(std::nullopt, QStringLiteral("t-floor"), QStringLiteral("floor"));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), core::Failure::generic(QStringLiteral("cannotUnlinkTenantActiveLease")));
    EXPECT_EQ(allTables(), withLease);

    // A failed second write leaves both tenants as they were.
    failWriteNumber(QStringLiteral("Tenant"), 2);
    // The swap writes two Tenant rows and the fault hits the second, so the first has to be rolled
    // back with it.
    EXPECT_FALSE(
        reassign(QStringLiteral("t-new"), QStringLiteral("t-old"), QStringLiteral("room-2")).has_value());
    clearFaults(QStringLiteral("Tenant"));
    EXPECT_EQ(allTables(), withLease);

    // The same call as the failed one, now without the fault, so the failure left nothing that
    // stands in its way.
    const auto moved = reassign(QStringLiteral("t-new"), QStringLiteral("t-old"), QStringLiteral("room-2"));
    ASSERT_TRUE(moved.has_value()) << moved.error().customErrorMessage.toStdString();
    // The outer value only says that the call succeeded; the inner one is the assigned tenant and
    // may be absent.
    ASSERT_TRUE(moved->has_value());
    EXPECT_EQ((*moved)->propertyId, "room-2");
    // The previous tenant keeps the row and loses only the property.
    EXPECT_EQ(tenant(QStringLiteral("t-old"))->propertyId, std::nullopt);
    EXPECT_EQ(tenant(QStringLiteral("t-new"))->propertyId, "room-2");
    // The read side must have been asked about room-2 for this owner; either form of the recorded
    // call will do.
    EXPECT_TRUE(
        m_readSide.calls.contains(" owner-1 room-2") || m_readSide.calls.contains("lease  owner-1 room-2"));
}

} // namespace
