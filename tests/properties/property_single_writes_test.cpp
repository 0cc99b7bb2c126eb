/*
 * Runs the repository's writes on one property at a time (create, edit, and adding, changing or
 * removing an owner) and checks both the returned result and what is left in the store and on
 * disk. A test seeds rows through the fixture, chooses the session's user, runs the task to its
 * end with runTask and reads the store back. Refusals are proved by comparing a snapshot from
 * allTables with the tables after the call, so seeding and sign-in have to come before the
 * snapshot. The session's user and the creator given to createProperty are separate inputs, and
 * one case makes them disagree.
 */
#include "properties/property_fixture.h"

#include <QFileInfo>

using namespace proptest;
using properties::Property;
using properties::PropertyOwner;

namespace {

class PropertySingleWritesTest : public PropertyStoreTest {
protected:
    // The type follows from the parent: without one the property is a site, with one a building,
    // so a case that is refused is not refused for an odd pairing of level and parent. An id may
    // be absent, empty or given.
    Property newProperty(
        const std::optional<QString> &id = std::nullopt, const std::optional<QString> &parent = std::nullopt)
    {
        Property property;
        property.propertyId = id;
        property.propertyName = QStringLiteral("Bole Heights");
        property.propertyType = parent ? QStringLiteral("building") : QStringLiteral("site");
        property.parentId = parent;
        return property;
    }

    // Begins with the marker bytes of a JPEG and goes on as plain text, which is enough for writes
    // that store the bytes without drawing them. The space after the last escape matters when
    // editing: C++ reads every hex digit that follows \x as part of the same escape.
    static QByteArray jpeg() { return QByteArrayLiteral("\xFF\xD8\xFF\xE0 picture bytes"); }
};

TEST_F(PropertySingleWritesTest, CreateGivesIdsAndGrantsOnlyTeamMembers)
{
    auto repo = repository();
    // The id here is present but empty, which has to count as no id, so the repository makes one
    // up.
    const core::Result<QString> generated = runTask(repo.createProperty(landlord(owner()), newProperty(QString())));
    ASSERT_TRUE(generated.has_value());
    // 36 characters is the length of a UUID's text with its hyphens and without braces.
    EXPECT_EQ(generated->size(), 36);
    const core::Result<QString> kept
        = runTask(repo.createProperty(landlord(owner()), newProperty(QStringLiteral("p-given"))));
    EXPECT_EQ(kept.value_or(QString()), QStringLiteral("p-given"));
    // Two properties have been created by the landlord at this point and neither may have left a
    // grant. The check has to come before the grant seeded below, which would fill the same table.
    EXPECT_TRUE(m_store->get<store::UserPropertyAccess>().empty());

    addProperty(QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt);
    // A member needs a grant on the parent to create below it; without this row the create is
    // refused, as the next test shows.
    grant(QStringLiteral("member-1"), QStringLiteral("site-1"));
    signInMember();
    const core::Result<QString> byMember = runTask(repo.createProperty(member(QStringLiteral("member-1"), owner()),
        newProperty(QStringLiteral("p-m"), QStringLiteral("site-1"))));
    ASSERT_TRUE(byMember.has_value()) << byMember.error().customErrorMessage.toStdString();
    const auto row = storedRow(QStringLiteral("p-m"));
    // The row belongs to the landlord's workspace although the member made it; the member appears
    // in createdBy alone.
    EXPECT_EQ(row.userId.value_or(QString()), owner());
    EXPECT_EQ(row.createdBy.value_or(QString()), QStringLiteral("member-1"));
    // Filtering by the new property leaves out the grant seeded on site-1, so the one row found is
    // the one the create wrote. Its id joins user and property: member-1 and p-m give
    // member-1_p-m.
    const auto grants = m_store->get<store::UserPropertyAccess>(
        store::StoreQuery::where(QStringLiteral("propertyId"), QStringLiteral("p-m")));
    ASSERT_EQ(grants.size(), 1u);
    EXPECT_EQ(grants.front().id, QStringLiteral("member-1_p-m"));
}

TEST_F(PropertySingleWritesTest, CreateRefusesParentsAndIdsOutsideTheWorkspace)
{
    // This row of owner-2 serves two cases: as a parent that must not be used and as an id that is
    // already taken in another workspace.
    addProperty(
        QStringLiteral("foreign-site"), QStringLiteral("site"), std::nullopt, QStringLiteral("owner-2"));
    addProperty(QStringLiteral("own-site"), QStringLiteral("site"), std::nullopt);
    auto repo = repository();
    struct Case {
        const char *name;
        // Runs after the session is put back to the landlord and before the snapshot, so it may
        // change who is signed in without counting as a change made by the create.
        std::function<void()> arrange;
        core::User creator;
        Property property;
    };
    // Each case breaks one condition. For example own-site is in the right workspace, so that case
    // can fail only for the missing grant, and the creator owner-2 is a landlord like the others
    // but not the one the session holds.
    const std::vector<Case> cases {
        {"a parent of another workspace", [] {}, landlord(owner()),
            newProperty(std::nullopt, QStringLiteral("foreign-site"))},
        {"a parent that is not stored", [] {}, landlord(owner()),
            newProperty(std::nullopt, QStringLiteral("missing"))},
        {"an id of another workspace's row", [] {}, landlord(owner()),
            newProperty(QStringLiteral("foreign-site"))},
        {"a creator who is not signed in", [] {}, landlord(QStringLiteral("owner-2")), newProperty()},
        {"a member without a grant on the parent", [this] { signInMember(); },
            member(QStringLiteral("member-1"), owner()),
            newProperty(std::nullopt, QStringLiteral("own-site"))},
        {"a member without a landlord",
            [this] { m_session.updateUser(member(QStringLiteral("member-1"), QString())); },
            member(QStringLiteral("member-1"), QString()), newProperty()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A case before this one may have left a member signed in, so every round starts from the
        // landlord again.
        m_session.updateUser(landlord(owner()));
        c.arrange();
        const auto before = allTables();
        const core::Result<QString> result = runTask(repo.createProperty(c.creator, c.property));
        // Fatal, because reading error() below needs a result that failed.
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, core::FailureKind::serverFailure);
        EXPECT_TRUE(result.error().customErrorMessage.startsWith(QStringLiteral("Bad state: ")));
        expectSameTables(before);
    }
}

TEST_F(PropertySingleWritesTest, CreateStagesPicturesInOrderAndLeavesNothingWhenAWriteFails)
{
    auto repo = repository();
    // The PDF stands between the two pictures so that a wrong order would show in the stored
    // paths: its extension is expected at index 1.
    const QList<QByteArray> pictures {jpeg(), QByteArrayLiteral("%PDF-1.4 doc"), jpeg()};
    const core::Result<QString> created
        = runTask(repo.createProperty(landlord(owner()), newProperty(QStringLiteral("p-1")), pictures));
    ASSERT_TRUE(created.has_value());
    const QStringList paths = storedRow(QStringLiteral("p-1")).propertyPictureUrls.value_or(QStringList());
    ASSERT_EQ(paths.size(), 3);
    const QString folder
        = QDir(m_documents.path()).filePath(QStringLiteral("Tavenor/Pictures/Property Files/p-1"));
    for (int i = 0; i < 3; ++i) {
        // Every file lies directly in a folder named after the property's id, here p-1.
        EXPECT_EQ(QFileInfo(paths[i]).absolutePath(), folder);
        // The name carries the position in the list and the time of writing, so the second entry
        // begins with picture_1_. Only the start is compared; what follows the time is left open.
        EXPECT_TRUE(QFileInfo(paths[i]).fileName().startsWith(
            QStringLiteral("picture_%1_2025-03-10T09-00-00-000000Z").arg(i)))
            << paths[i].toStdString();
        EXPECT_TRUE(QFileInfo::exists(paths[i]));
    }
    // No file name was handed over, just bytes, so the extension has to come from the content.
    EXPECT_TRUE(paths[1].endsWith(QStringLiteral(".pdf")));

    // A failed property write and a failed grant write: nothing stored, no staged file left.
    for (const QString &table : {QStringLiteral("Property"), QStringLiteral("UserPropertyAccess")}) {
        SCOPED_TRACE(table.toStdString());
        // Both rounds seed the same ids. That does not disturb the comparison, since the snapshot
        // is taken after the seeding.
        addProperty(QStringLiteral("site-9"), QStringLiteral("site"), std::nullopt);
        grant(QStringLiteral("member-1"), QStringLiteral("site-9"));
        signInMember();
        const auto before = allTables();
        // Makes the first write to the named table fail. The round for UserPropertyAccess needs a
        // member as creator: a landlord's create writes no grant, so the fault would not be met.
        failWriteNumber(table, 1);
        const core::Result<QString> failed
            = runTask(repo.createProperty(member(QStringLiteral("member-1"), owner()),
                newProperty(QStringLiteral("p-2"), QStringLiteral("site-9")), QList<QByteArray> {jpeg()}));
        ASSERT_FALSE(failed.has_value());
        // Faults are lifted before the next round, whose seeding writes to the same tables.
        clearFaults();
        expectSameTables(before);
        // Listing a folder that does not exist gives an empty list, so this holds whether the
        // folder was removed or just emptied.
        EXPECT_FALSE(
            QDir(QDir(m_documents.path()).filePath(QStringLiteral("Tavenor/Pictures/Property Files/p-2")))
                .entryList(QDir::Files)
                .size());
    }
    // An unreadable picture fails before anything is written.
    m_session.updateUser(landlord(owner()));
    // The bytes carry no picture signature, so the create has to fail on the content. The session
    // was put back to the landlord because the loop above leaves the member signed in.
    const core::Result<QString> unreadable = runTask(repo.createProperty(landlord(owner()),
        newProperty(QStringLiteral("p-3")), QList<QByteArray> {QByteArrayLiteral("text")}));
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_TRUE(unreadable.error().customErrorMessage.contains(
        QStringLiteral("is not a supported JPEG, PNG, or WebP image.")));
}

TEST_F(PropertySingleWritesTest, EditKeepsTermsAndDeletesOnlyTheRemovedLocalFilesItHeld)
{
    // One file under the property's own folder and one under a tenant's: the edit names both for
    // removal, but the row holds only the first.
    const QString local = mediaFile(QStringLiteral("Property Files/p-1/picture_0.jpg"));
    const QString other = mediaFile(QStringLiteral("Tenant Files/t-1/picture/face.jpg"));
    store::Property row = addProperty(QStringLiteral("p-1"), QStringLiteral("site"), std::nullopt, owner(),
        QStringLiteral("{\"version\":1}"));
    row = row.copyWith(row.updatedAt);
    // The pictures are put into the stored row by a round trip through the model, so that the row
    // holds the local file before the edit begins.
    auto model = properties::StorePropertyMapper::toModel(row);
    model.propertyPictureUrls = QStringList {QStringLiteral("https://cdn/a.avif"), local};
    m_store->upsert(properties::PropertyModelMapper::toStoreModel(model, m_clock));

    Property edited = model;
    edited.propertyName = QStringLiteral("Renamed");
    // The edit carries other rental terms than the row. They must be ignored, and the stored
    // version 1 is expected back below.
    edited.rentalTermsJson = QStringLiteral("{\"other\":true}");
    // The new list still names what is to be removed. Taking a.avif, the local file and the
    // tenant's file out of {a.avif, local, b.avif} leaves {b.avif}, which is what the row must
    // hold.
    edited.propertyPictureUrls
        = QStringList {QStringLiteral("https://cdn/a.avif"), local, QStringLiteral("https://cdn/b.avif")};
    auto repo = repository();
    // The read side is told to fail its refresh, yet the edit has to report success because the
    // row itself was written.
    m_fakeReadSide.failRefresh = true;
    const core::Result<Property> result = runTask(repo.editProperty(
        edited, std::nullopt, QStringList {QStringLiteral("https://cdn/a.avif"), local, other}));
    ASSERT_TRUE(result.has_value()) << result.error().customErrorMessage.toStdString();
    const store::Property stored = storedRow(QStringLiteral("p-1"));
    EXPECT_EQ(stored.propertyName, QStringLiteral("Renamed"));
    EXPECT_EQ(stored.rentalTermsJson.value_or(QString()), QStringLiteral("{\"version\":1}"));
    EXPECT_EQ(stored.propertyPictureUrls.value_or(QStringList()),
        QStringList {QStringLiteral("https://cdn/b.avif")});
    EXPECT_FALSE(QFileInfo::exists(local));
    // Named for removal but never the property's: left alone.
    EXPECT_TRUE(QFileInfo::exists(other));
}

TEST_F(PropertySingleWritesTest, EditRefusesRowsOutsideTheWorkspaceOrTheMembersGrants)
{
    addProperty(QStringLiteral("foreign"), QStringLiteral("site"), std::nullopt, QStringLiteral("owner-2"));
    addProperty(QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt);
    addProperty(QStringLiteral("b-1"), QStringLiteral("building"), QStringLiteral("site-1"));
    auto repo = repository();
    // Reads the stored row and hands it back unchanged as a model, so a refusal cannot come from
    // the edited content. The id must be stored, since front() needs a row.
    const auto editOf = [&](const QString &id) {
        return properties::StorePropertyMapper::toModel(
            m_store->get<store::Property>(store::StoreQuery::where(QStringLiteral("propertyId"), id))
                .front());
    };
    const auto before = allTables();
    // Both edits run while the list is built, before the loop's first round. The second has no id
    // at all and must fail with the same message as the row of another workspace.
    for (const core::Result<Property> &result : {runTask(repo.editProperty(editOf(QStringLiteral("foreign")))),
             runTask(repo.editProperty(Property {}))}) {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().customErrorMessage, QStringLiteral("Failed to update property locally"));
    }
    signInMember();
    // b-1 is in the member's own workspace, so what is missing here is the grant.
    EXPECT_FALSE(runTask(repo.editProperty(editOf(QStringLiteral("b-1")))).has_value());
    expectSameTables(before);
    // The grant is on the site, not on the building being edited: a grant reaches the levels below
    // it. It is added after the comparison because it changes a table.
    grant(QStringLiteral("member-1"), QStringLiteral("site-1"));
    EXPECT_TRUE(runTask(repo.editProperty(editOf(QStringLiteral("b-1")))).has_value());
    // Moving below its own child is refused.
    m_session.updateUser(landlord(owner()));
    // b-1 already hangs below site-1, so making it the parent would close a circle: site-1, b-1,
    // site-1.
    Property cyclic = editOf(QStringLiteral("site-1"));
    cyclic.parentId = QStringLiteral("b-1");
    EXPECT_FALSE(runTask(repo.editProperty(cyclic)).has_value());
}

TEST_F(PropertySingleWritesTest, OwnerSharesAreCheckedAndOnePrimaryOwnerIsKept)
{
    addProperty(QStringLiteral("p-1"), QStringLiteral("site"), std::nullopt);
    auto repo = repository();
    // Reads the stored list anew at each call, so a list kept from before a write is out of date.
    // A row without owners gives an empty list.
    const auto owners = [&] {
        return properties::StorePropertyMapper::toModel(storedRow(QStringLiteral("p-1")))
            .owners.value_or(std::vector<PropertyOwner>());
    };
    const auto add = [&](double share, bool primary = false) {
        return runTask(repo.addOwnerToProperty(PropertyOwner::create(QStringLiteral("Owner"), std::nullopt,
                                                   std::nullopt, std::nullopt, share, primary),
            QStringLiteral("p-1")));
    };
    // 60 and 40 fill the property to exactly 100. The second owner also asks to be primary, which
    // has to take the mark away from the first instead of leaving two.
    ASSERT_TRUE(add(60, true).has_value());
    ASSERT_TRUE(add(40, true).has_value());
    // The sum becomes 100.000001 and is still accepted, a margin for rounding. The 0.1 tried below
    // would make it about 100.1 and is refused.
    EXPECT_TRUE(add(0.000001).has_value());
    const auto before = allTables();
    // Each value needs its own guard: -1 would bring the sum below 100 and pass a check of the sum
    // alone, and NaN compares false with everything, so a test for "greater than 100" would let it
    // through.
    for (double share : {0.1, 100.5, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        const auto refused = add(share);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().customErrorMessage, QStringLiteral("Failed to add owner to property"));
    }
    expectSameTables(before);
    auto list = owners();
    ASSERT_EQ(list.size(), 3u);
    // Counts through the isPrimary member as projection, so true is compared with each owner's
    // mark.
    EXPECT_EQ(std::ranges::count(list, true, &PropertyOwner::isPrimary), 1);
    EXPECT_TRUE(list[1].isPrimary);

    PropertyOwner first = list[0];
    // Marking the first owner has to clear the second one's mark in the same write.
    first.isPrimary = true;
    ASSERT_TRUE(runTask(repo.updateOwnerInProperty(QStringLiteral("p-1"), first)).has_value());
    list = owners();
    EXPECT_TRUE(list[0].isPrimary);
    EXPECT_FALSE(list[1].isPrimary);
    // This owner was never added, so there is nothing to update and the call fails. Removing an
    // unknown owner, at the end of the test, succeeds instead, since the wanted state is already
    // reached.
    const auto unknownOwner = runTask(
        repo.updateOwnerInProperty(QStringLiteral("p-1"), PropertyOwner::create(QStringLiteral("X"))));
    ASSERT_FALSE(unknownOwner.has_value());
    EXPECT_EQ(unknownOwner.error().customErrorMessage, QStringLiteral("Failed to update owner in property"));
    // Taking out the primary owner promotes nobody: two owners stay and none is primary.
    ASSERT_TRUE(runTask(repo.removeOwnerFromProperty(list[0].id, QStringLiteral("p-1"))).has_value());
    EXPECT_EQ(std::ranges::count(owners(), true, &PropertyOwner::isPrimary), 0);
    EXPECT_TRUE(
        runTask(repo.removeOwnerFromProperty(QStringLiteral("nobody"), QStringLiteral("p-1"))).has_value());
}

TEST_F(PropertySingleWritesTest, OwnerWritesStayInsideTheWorkspaceAndTheMembersGrants)
{
    addProperty(QStringLiteral("foreign"), QStringLiteral("site"), std::nullopt, QStringLiteral("owner-2"));
    addProperty(QStringLiteral("own"), QStringLiteral("site"), std::nullopt);
    auto repo = repository();
    const auto before = allTables();
    const PropertyOwner owner = PropertyOwner::create(QStringLiteral("Abebe"));
    const auto failed = runTask(repo.addOwnerToProperty(owner, QStringLiteral("foreign")));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().customErrorMessage, QStringLiteral("Failed to add owner to property"));
    // Removing an owner who is not on the list succeeds on an own property, so the failure here
    // comes from the workspace and not from the unknown owner.
    EXPECT_FALSE(runTask(repo.removeOwnerFromProperty(owner.id, QStringLiteral("foreign"))).has_value());
    signInMember();
    // The property is in the right workspace but the member has no grant on it yet; the same call
    // passes once the grant exists.
    EXPECT_FALSE(runTask(repo.addOwnerToProperty(owner, QStringLiteral("own"))).has_value());
    expectSameTables(before);
    grant(QStringLiteral("member-1"), QStringLiteral("own"));
    EXPECT_TRUE(runTask(repo.addOwnerToProperty(owner, QStringLiteral("own"))).has_value());
}

} // namespace
