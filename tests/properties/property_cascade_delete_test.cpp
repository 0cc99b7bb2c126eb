/*
 * Seeds a local store with a small tree of properties, runs the repository's deleteProperty on it
 * and compares what remains: stored rows, media files on disk, queued HTTP jobs and the calls
 * logged by a fake read side. All but the last test start with seedBuilding, which empties the job
 * queue as its last step, so later entries come from the deletion. The tests of refusals and
 * faults take a snapshot of the tables first and expect the same tables afterwards.
 */
#include "properties/property_fixture.h"

#include <QFileInfo>

using namespace proptest;

namespace {

class PropertyCascadeDeleteTest : public PropertyStoreTest {
protected:
    // A building with two floors of three rooms; the first room holds a lease of two agreements
    // with three payments each, a log and a tenant with local files.
    void seedBuilding()
    {
        // The root lies above the building, so it is the one property left after "b" is deleted.
        addProperty(QStringLiteral("site"), QStringLiteral("site"), std::nullopt);
        addProperty(QStringLiteral("b"), QStringLiteral("building"), QStringLiteral("site"));
        for (const QString &floor : {QStringLiteral("f1"), QStringLiteral("f2")}) {
            addProperty(floor, QStringLiteral("floor"), QStringLiteral("b"));
            // Room ids join the floor's id and a number, so floor "f2" and room 3 give "f2r3", the
            // id used for the room picture below.
            for (int room = 1; room <= 3; ++room)
                addProperty(floor + QStringLiteral("r%1").arg(room), QStringLiteral("room"), floor);
        }
        store::PropertyLog log;
        log.logId = QStringLiteral("log-1");
        log.propertyId = QStringLiteral("f1r1");
        log.userId = owner();
        log.title = QStringLiteral("Leak");
        m_store->upsert(log);
        m_picture = mediaFile(QStringLiteral("Tenant Files/t-1/picture/face.jpg"));
        m_idFile = mediaFile(QStringLiteral("Tenant Files/t-1/id/id.jpg"));
        addTenant(QStringLiteral("t-1"), QStringLiteral("f1r1"), m_picture, m_idFile);
        addContract(QStringLiteral("c-1"), QStringLiteral("f1r1"), QStringLiteral("t-1"));
        // Two agreements with three payments each make six payments; the fault test counts on this
        // when it fails payment write 6.
        for (const QString &agreement : {QStringLiteral("a-1"), QStringLiteral("a-2")}) {
            addAgreement(agreement, QStringLiteral("c-1"));
            for (int payment = 1; payment <= 3; ++payment)
                addPayment(agreement + QStringLiteral("-p%1").arg(payment), agreement);
        }
        // The stored row is mapped to a model and back so that the pictures change while the rest
        // of the row goes through unchanged by the test.
        store::Property building = storedRow(QStringLiteral("b"));
        auto model = properties::StorePropertyMapper::toModel(building);
        m_buildingPicture = mediaFile(QStringLiteral("Property Files/b/picture_0.jpg"));
        m_roomPicture = mediaFile(QStringLiteral("Property Files/f2r3/picture_0.jpg"));
        // One local file and one remote URL: the deletion has to cope with both, but just the
        // local path can be checked on disk.
        model.propertyPictureUrls = QStringList {m_buildingPicture, QStringLiteral("https://cdn/b.avif")};
        m_store->upsert(properties::PropertyModelMapper::toStoreModel(model, m_clock));
        auto room = properties::StorePropertyMapper::toModel(storedRow(QStringLiteral("f2r3")));
        room.propertyPictureUrls = QStringList {m_roomPicture};
        m_store->upsert(properties::PropertyModelMapper::toStoreModel(room, m_clock));
        m_store->database().exec(QStringLiteral("DELETE FROM queue.HttpJobs"));
    }

    // The queued deletes as "table id", in queue order.
    QStringList queuedDeletes()
    {
        QStringList deletes;
        for (const store::HttpJobRow &row : m_store->queue().rows()) {
            // Other requests in the queue are passed over, so the list compares deletions alone.
            if (row.requestMethod != QStringLiteral("DELETE"))
                continue;
            const QString path = QUrl(row.url).path().section(QLatin1Char('/'), -1);
            // The id is what follows the last "eq." of the decoded query: "tenantId=eq.t-1" gives
            // "t-1". A row whose URL held several such filters would be named by the last one.
            const QString id = QUrl(row.url).query(QUrl::FullyDecoded).section(QStringLiteral("eq."), -1);
            deletes << path + QLatin1Char(' ') + id;
        }
        return deletes;
    }

    QString m_picture;
    QString m_idFile;
    QString m_buildingPicture;
    QString m_roomPicture;
};

TEST_F(PropertyCascadeDeleteTest, DeletesTheSubtreeDeepestFirstWithLeasesTenantsAndFiles)
{
    seedBuilding();
    auto repo = repository();
    ASSERT_TRUE(runTask(repo.deleteProperty(QStringLiteral("b"))).has_value());
    // Children come before their parent: the three rooms of a floor, then the floor, and the
    // building after both floors.
    EXPECT_EQ(m_fakeReadSide.deleted,
        (QStringList {QStringLiteral("f1r1"), QStringLiteral("f1r2"), QStringLiteral("f1r3"),
            QStringLiteral("f1"), QStringLiteral("f2r1"), QStringLiteral("f2r2"), QStringLiteral("f2r3"),
            QStringLiteral("f2"), QStringLiteral("b")}));
    const QStringList deletes = queuedDeletes();
    // Twelve entries belong to the first room: one log, six payments, two agreements, one
    // contract, one tenant and the property itself. Within a lease the payments go before their
    // agreement and the agreements before their contract. What is queued for the other properties
    // is not compared.
    ASSERT_GE(deletes.size(), 12);
    EXPECT_EQ(deletes.mid(0, 12),
        (QStringList {QStringLiteral("property_logs log-1"), QStringLiteral("lease_payments a-1-p1"),
            QStringLiteral("lease_payments a-1-p2"), QStringLiteral("lease_payments a-1-p3"),
            QStringLiteral("lease_agreements a-1"), QStringLiteral("lease_payments a-2-p1"),
            QStringLiteral("lease_payments a-2-p2"), QStringLiteral("lease_payments a-2-p3"),
            QStringLiteral("lease_agreements a-2"), QStringLiteral("lease_contracts c-1"),
            QStringLiteral("tenants t-1"), QStringLiteral("properties f1r1")}));
    EXPECT_EQ(storedProperties().size(), 1u);
    EXPECT_TRUE(m_store->get<store::Tenant>().empty());
    for (const QString &file : {m_picture, m_idFile, m_buildingPicture, m_roomPicture})
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    // A single reconcile covers the whole cascade; 9 is six rooms, two floors and the building.
    EXPECT_EQ(m_fakeReadSide.calls.filter(QStringLiteral("reconcile")),
        QStringList {QStringLiteral("reconcile owner-1 9")});
    // The read side is paused before its first other call and resumed after its last, so the
    // deletes and the reconcile fall inside the pause.
    EXPECT_EQ(m_fakeReadSide.calls.first(), QStringLiteral("pause owner-1"));
    EXPECT_EQ(m_fakeReadSide.calls.last(), QStringLiteral("resume owner-1"));
}

TEST_F(PropertyCascadeDeleteTest, PreservedTenantsAreOnlyDetached)
{
    seedBuilding();
    // This tenant has a contract on a room that will be deleted, while its own propertyId names
    // another property.
    addTenant(QStringLiteral("t-2"), QStringLiteral("elsewhere"));
    addContract(QStringLiteral("c-2"), QStringLiteral("f1r2"), QStringLiteral("t-2"));
    auto repo = repository();
    // The second argument keeps the tenants: t-1 loses its propertyId but not its row or files,
    // whereas contracts and payments still go.
    ASSERT_TRUE(runTask(repo.deleteProperty(QStringLiteral("f1"), true)).has_value());
    const auto tenants = m_store->get<store::Tenant>(
        store::StoreQuery::where(QStringLiteral("tenantId"), QStringLiteral("t-1")));
    ASSERT_EQ(tenants.size(), 1u);
    EXPECT_FALSE(tenants.front().propertyId.has_value());
    EXPECT_TRUE(QFileInfo::exists(m_picture));
    EXPECT_TRUE(m_store->get<store::Contract>().empty());
    EXPECT_TRUE(m_store->get<store::Payment>().empty());
    // A tenant assigned elsewhere keeps its assignment.
    EXPECT_EQ(
        m_store
            ->get<store::Tenant>(store::StoreQuery::where(QStringLiteral("tenantId"), QStringLiteral("t-2")))
            .front()
            .propertyId,
        QStringLiteral("elsewhere"));
    // Without preserving, a tenant assigned elsewhere is not deleted either.
    ASSERT_TRUE(runTask(repo.deleteProperty(QStringLiteral("b"))).has_value());
    // Both tenants outlive the second deletion too: t-1 was detached by the first one and t-2
    // points elsewhere, so neither is assigned to a property under "b".
    EXPECT_EQ(m_store->get<store::Tenant>().size(), 2u);
}

TEST_F(PropertyCascadeDeleteTest, RefusalsDeleteNothing)
{
    seedBuilding();
    addProperty(QStringLiteral("foreign"), QStringLiteral("site"), std::nullopt, QStringLiteral("owner-2"));
    auto repo = repository();
    // Taken after the foreign property is added, so the comparison covers that row as well.
    const auto before = allTables();
    const auto failed = runTask(repo.deleteProperty(QStringLiteral("foreign")));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().customErrorMessage, QStringLiteral("Failed to delete property locally"));
    signInMember();
    // The same repository object now acts for the signed-in member, who has no grant yet; an id
    // without a row is refused too, unlike for a landlord in the last test.
    EXPECT_FALSE(runTask(repo.deleteProperty(QStringLiteral("f1"))).has_value());
    EXPECT_FALSE(runTask(repo.deleteProperty(QStringLiteral("unknown"))).has_value());
    expectSameTables(before);
    EXPECT_TRUE(QFileInfo::exists(m_picture));
    // The grant is on the site, two levels above the floor, and still allows deleting the floor.
    grant(QStringLiteral("member-1"), QStringLiteral("site"));
    EXPECT_TRUE(runTask(repo.deleteProperty(QStringLiteral("f1"))).has_value());
    // The grants stay; the backend removes them with their properties.
    EXPECT_EQ(m_store->get<store::UserPropertyAccess>().size(), 1u);
}

TEST_F(PropertyCascadeDeleteTest, AStopOrAFailureAtAnyStepLeavesEverythingAsItWas)
{
    seedBuilding();
    auto repo = repository();
    const auto before = allTables();
    // Signing out while the cascade runs.
    m_fakeReadSide.onDelete = [&](const QString &id) {
        // f1r3 is third in the deletion order, so two rooms have already been handled when the
        // user disappears. Equal tables afterwards therefore mean that finished steps were undone.
        if (id == QStringLiteral("f1r3"))
            m_session.updateUser(std::nullopt);
    };
    const auto failed = runTask(repo.deleteProperty(QStringLiteral("b")));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().customErrorMessage, QStringLiteral("Failed to delete property locally"));
    expectSameTables(before);
    EXPECT_TRUE(m_fakeReadSide.calls.filter(QStringLiteral("reconcile")).isEmpty());
    for (const QString &file : {m_picture, m_buildingPicture})
        EXPECT_TRUE(QFileInfo::exists(file));
    // Hook and session are both reset before the fault runs; otherwise these would fail for want
    // of a user and not because of the injected fault.
    m_fakeReadSide.onDelete = nullptr;
    m_session.updateUser(landlord(owner()));

    // Each pair is a table and the number of the write to it that fails. Payment 6 is the last
    // payment, and Property 9 is the building, reached when everything below it has been
    // processed.
    const std::vector<std::pair<QString, int>> faults {{QStringLiteral("PropertyLog"), 1},
        {QStringLiteral("Payment"), 1}, {QStringLiteral("Payment"), 6}, {QStringLiteral("Agreement"), 2},
        {QStringLiteral("Contract"), 1}, {QStringLiteral("Tenant"), 1}, {QStringLiteral("Property"), 1},
        {QStringLiteral("Property"), 9}};
    for (const auto &[table, n] : faults) {
        SCOPED_TRACE(QStringLiteral("%1 write %2").arg(table).arg(n).toStdString());
        failWriteNumber(table, n);
        EXPECT_FALSE(runTask(repo.deleteProperty(QStringLiteral("b"))).has_value());
        // Cleared in each round so that one fault does not carry over into the next case, which
        // starts from the same unchanged tables.
        clearFaults();
        expectSameTables(before);
    }
    EXPECT_TRUE(QFileInfo::exists(m_picture));
}

TEST_F(PropertyCascadeDeleteTest, ALandlordDeletingAnUnknownIdRemovesChildrenThatPointToIt)
{
    // The parent id "gone" has no row of its own; the floor is found through its parentId alone.
    addProperty(QStringLiteral("orphan"), QStringLiteral("floor"), QStringLiteral("gone"));
    auto repo = repository();
    ASSERT_TRUE(runTask(repo.deleteProperty(QStringLiteral("gone"))).has_value());
    EXPECT_TRUE(storedProperties().empty());
}

} // namespace
