// The workspace reads, the remote refresh and the local purges that follow it.

#include "property_fixture.h"
#include "store/backend_error.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

using properties::PropertyModel;
using proptest::landlord;
using proptest::member;

// The backend as the refresh sees it: rows and grants set by the test, downloads served from a map.
class FakeWorkspaceSource final : public properties::PropertyDataSource {
public:
    // Uploads answer with an empty string and deletions do nothing, and neither leaves a trace in
    // the fake, so these tests cannot tell whether the refresh called them.
    QCoro::Task<QString> uploadPropertyFile(QByteArray, QString, QString) override { co_return QString(); }
    QCoro::Task<> deletePropertyFiles(QStringList) override { co_return; }
    QCoro::Task<QStringList> getUserPropertyAccess(QString) override
    {
        if (failGrants)
            throw std::runtime_error("grants unavailable");
        co_return grants;
    }
    // The two failures differ in type: a BackendError for a backend that cannot be reached, a
    // plain runtime_error for a read that broke. unreachable is tested first, so it wins when both
    // flags are set.
    QCoro::Task<std::vector<PropertyModel>> getPropertiesByUserId(QString) override
    {
        if (unreachable)
            throw store::BackendError::networkError(
                store::BackendService::rest, QStringLiteral("Connection refused"), false);
        if (failProperties)
            throw std::runtime_error("read cut short");
        co_return properties;
    }
    // Gives back the same logs whatever ids are asked for, and notes only how many ids came with
    // each request.
    QCoro::Task<core::OrderedJson> getPropertyLogRows(QStringList ids) override
    {
        logRequests << ids.size();
        co_return logs;
    }
    // The path is noted before anything can fail, so downloads counts attempts and not successes.
    // The hook runs next, while the caller is still waiting for the bytes, and a path missing from
    // files then throws.
    QCoro::Task<QByteArray> downloadPropertyFile(QString objectPath) override
    {
        downloads << objectPath;
        if (onDownload)
            onDownload();
        if (!files.contains(objectPath))
            throw std::runtime_error("no such object");
        co_return files.value(objectPath);
    }

    std::vector<PropertyModel> properties;
    QStringList grants;
    core::OrderedJson logs = core::OrderedJson::array();
    // Keyed by the object path inside the bucket, such as "properties/site-1/front.jpg", not by
    // the full picture URL.
    QHash<QString, QByteArray> files;
    QStringList downloads;
    QList<qsizetype> logRequests;
    bool failProperties = false;
    bool unreachable = false;
    bool failGrants = false;
    // Lets a test change the local store in the middle of a refresh. It is empty by default, which
    // is why downloadPropertyFile tests it before the call.
    std::function<void()> onDownload;
};

// Qt wraps a UUID in braces unless told otherwise; WithoutBraces leaves the plain 36 characters,
// the form that can stand as an id in a row or a request.
QString uuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

class WorkspaceReads : public proptest::PropertyStoreTest {
protected:
    // Each call builds a new repository over the same store, fake backend and media folder. What a
    // second read knows from the first can therefore come only from stored rows and files, not
    // from the memory of a repository.
    properties::PropertyRepositoryImpl repo()
    {
        return properties::PropertyRepositoryImpl(
            *m_store, &m_remote, m_session, m_fakeReadSide, media(), m_clock);
    }

    // An empty name becomes "Remote " plus the id, so "site-1" is called "Remote site-1" and a
    // test can tell a row written from the backend from a local one. The owner is fixed to
    // "owner-1", and updated is the date that the refresh weighs against the local row.
    static PropertyModel remoteModel(const QString &id, const QString &level,
        const std::optional<QString> &parent, const core::DateTime &updated, const QString &name = {})
    {
        PropertyModel model;
        model.propertyId = id;
        model.userId = QStringLiteral("owner-1");
        model.propertyName = name.isEmpty() ? QStringLiteral("Remote ") + id : name;
        model.propertyType = level;
        model.parentId = parent;
        model.updatedAt = updated;
        return model;
    }

    // Sorted, so a comparison says which properties came back and not in what order. A test that
    // cares about the order has to look at the list itself.
    QStringList ids(const std::vector<properties::Property> &list)
    {
        QStringList out;
        for (const auto &property : list)
            out << property.propertyId.value_or(QString());
        out.sort();
        return out;
    }

    // The ids in the order storedIds() gives them; test ids mix fixed names with random UUIDs.
    static QStringList sortedIds(QStringList ids)
    {
        ids.sort();
        return ids;
    }

    // Looks at the store rows directly, so it also shows rows that a refresh kept but left out of
    // its answer.
    QStringList storedIds()
    {
        QStringList out;
        for (const store::Property &row : storedProperties())
            out << row.propertyId.value_or(QString());
        out.sort();
        return out;
    }

    // A failed read is reported here with its message and then gives an empty list. It uses EXPECT
    // because gtest's ASSERT macros return without a value and so cannot stand in a function that
    // returns one. Tests that expect a failure call the repository themselves.
    std::vector<properties::Property> read(const core::User &user, bool fromRemote)
    {
        auto repository = repo();
        auto result = runTask(repository.getPropertiesByUserId(user, fromRemote));
        EXPECT_TRUE(result.has_value())
            << (result ? std::string() : result.error().customErrorMessage.toStdString());
        return result ? *result : std::vector<properties::Property> {};
    }

    // repo() hands out the address of this member, so it has to live as long as the repositories
    // made from it.
    FakeWorkspaceSource m_remote;
};

// Four local rows meet four outcomes. site-1 takes the backend's values, b-newer keeps its own
// because it is the later one, gone is removed because the backend no longer lists it, and the row
// under queuedId is also unlisted but stays because of its queued edit. f-new exists only on the
// backend and is added.
TEST_F(WorkspaceReads, LandlordRefreshStoresBackendRowsKeepsNewerOrQueuedLocalRowsAndPurgesTheRest)
{
    const QString queuedId = uuid();
    addProperty(QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt);
    store::Property newer
        = addProperty(QStringLiteral("b-newer"), QStringLiteral("building"), QStringLiteral("site-1"));
    // 1 March here against 1 February in the backend's copy below: the local row is a month newer,
    // so "Local name" has to survive the refresh.
    newer.updatedAt = core::DateTime::utc(2025, 3, 1);
    newer.propertyName = QStringLiteral("Local name");
    m_store->upsertLocalOnly(newer);
    addProperty(QStringLiteral("gone"), QStringLiteral("building"), QStringLiteral("site-1"));
    addProperty(queuedId, QStringLiteral("building"), QStringLiteral("site-1"));
    // Whatever the setup queued is dropped first, so the edit below is the only queued work that
    // can hold a row back from the purge. With older entries left in the queue, gone could be kept
    // for the wrong reason.
    runTask(m_store->clearPendingOperations());
    // Queued work that names the local-only property keeps it.
    store::Property edited = storedRow(queuedId);
    edited.propertyName = QStringLiteral("Edited offline");
    m_store->upsert(edited);
    // Counted after the offline edit, so the comparison at the end covers that edit too: the
    // refresh may neither add to the queue nor use up what is in it.
    const qint64 queuedBefore = m_store->queue().count();

    m_remote.properties = {
        remoteModel(
            QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt, core::DateTime::utc(2025, 3, 5)),
        remoteModel(QStringLiteral("b-newer"), QStringLiteral("building"), QStringLiteral("site-1"),
            core::DateTime::utc(2025, 2, 1)),
        remoteModel(QStringLiteral("f-new"), QStringLiteral("floor"), QStringLiteral("b-newer"),
            core::DateTime::utc(2025, 3, 5)),
    };
    const auto result = read(landlord(owner()), true);

    // The queued row is missing here although the next check finds it in the store. The answer
    // follows the backend's list, while the store may hold more than that.
    EXPECT_EQ(ids(result),
        (QStringList {QStringLiteral("b-newer"), QStringLiteral("f-new"), QStringLiteral("site-1")}));
    EXPECT_EQ(storedIds(),
        sortedIds({queuedId, QStringLiteral("b-newer"), QStringLiteral("f-new"), QStringLiteral("site-1")}));
    EXPECT_EQ(storedRow(QStringLiteral("b-newer")).propertyName, QStringLiteral("Local name"));
    EXPECT_EQ(storedRow(QStringLiteral("site-1")).propertyName, QStringLiteral("Remote site-1"));
    EXPECT_EQ(storedRow(queuedId).propertyName, QStringLiteral("Edited offline"));
    // Floors sort before the rest.
    EXPECT_EQ(result.front().propertyId.value_or(QString()), QStringLiteral("f-new"));
    // The refresh queues nothing.
    EXPECT_EQ(m_store->queue().count(), queuedBefore);
}

// A purge needs a successful answer with at least one property in it. An empty list leaves both
// sites stored, since it cannot be told apart from a backend that has not got the rows yet, and a
// read that throws leaves them as well.
TEST_F(WorkspaceReads, NothingIsPurgedWhenTheBackendReturnsNoneOrTheReadFails)
{
    addProperty(QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt);
    addProperty(QStringLiteral("site-2"), QStringLiteral("site"), std::nullopt);
    EXPECT_TRUE(read(landlord(owner()), true).empty());
    EXPECT_EQ(storedIds().size(), 2);

    m_remote.properties = {remoteModel(
        QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt, core::DateTime::utc(2025, 3, 5))};
    m_remote.failProperties = true;
    auto repository = repo();
    const auto failed = runTask(repository.getPropertiesByUserId(landlord(owner()), true));
    ASSERT_FALSE(failed.has_value());
    // The text of a plain exception reaches the caller unchanged as customErrorMessage, and its
    // kind is a server failure.
    EXPECT_EQ(failed.error().customErrorMessage, QStringLiteral("read cut short"));
    EXPECT_EQ(failed.error().kind, core::FailureKind::serverFailure);
    EXPECT_EQ(storedIds().size(), 2);
    // A backend out of reach is a network failure, so the screens can say so in the user's words.
    m_remote.unreachable = true;
    // failProperties is still set, but the fake tests unreachable first, so this read ends in the
    // network error and not in "read cut short". The same repository is used again after its first
    // failure.
    const auto unanswered = runTask(repository.getPropertiesByUserId(landlord(owner()), true));
    ASSERT_FALSE(unanswered.has_value());
    EXPECT_EQ(unanswered.error().kind, core::FailureKind::networkFailure);
    EXPECT_EQ(storedIds().size(), 2);
}

// The backend does not know of the deletion yet and still lists the building, with a date of 5
// March. Without a look at the queue the refresh would take it for a new row and bring it back.
TEST_F(WorkspaceReads, AQueuedDeletionStaysQueuedAndItsPropertyStaysDeleted)
{
    const QString id = uuid();
    addProperty(QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt);
    const store::Property row = addProperty(id, QStringLiteral("building"), QStringLiteral("site-1"));
    // Clears the setup's own entries so that the deletion is the one operation in the queue; the
    // count of 1 below and at the end depends on this.
    runTask(m_store->clearPendingOperations());
    m_store->remove(row);
    ASSERT_EQ(m_store->queue().count(), 1);
    m_remote.properties = {
        remoteModel(
            QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt, core::DateTime::utc(2025, 3, 5)),
        remoteModel(
            id, QStringLiteral("building"), QStringLiteral("site-1"), core::DateTime::utc(2025, 3, 5)),
    };
    // The deleted building is left out of the answer as well as the store, so the user does not
    // see it return for the length of one refresh.
    EXPECT_EQ(ids(read(landlord(owner()), true)), QStringList {QStringLiteral("site-1")});
    EXPECT_EQ(storedIds(), QStringList {QStringLiteral("site-1")});
    EXPECT_EQ(m_store->queue().count(), 1);
}

// Two server logs arrive: one shares its id with a log edited locally, the other is new. The first
// must not replace the local title, the second must be stored.
TEST_F(WorkspaceReads, LogsAreRefreshedExceptThoseWithQueuedEdits)
{
    addProperty(QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt);
    const QString pendingLog = uuid();
    store::PropertyLog local;
    local.logId = pendingLog;
    local.propertyId = QStringLiteral("site-1");
    local.userId = owner();
    local.title = QStringLiteral("Local edit");
    // This write leaves the queued edit that protects the log. The queue is not cleared
    // afterwards, because the test needs that entry.
    m_store->upsert(local);
    m_remote.properties = {remoteModel(
        QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt, core::DateTime::utc(2025, 3, 5))};
    // The rows are raw JSON with column names, the form in which getPropertyLogRows delivers them.
    // The first repeats pendingLog's id under another title, so an overwrite would show up as
    // "Server title".
    m_remote.logs = core::OrderedJson::array({
        {{"log_id", pendingLog.toStdString()}, {"property_id", "site-1"}, {"user_id", "owner-1"},
            {"title", "Server title"}, {"log_type", "note"}},
        {{"log_id", "log-new"}, {"property_id", "site-1"}, {"user_id", "owner-1"}, {"title", "From server"},
            {"log_type", "note"}},
    });
    read(landlord(owner()), true);
    const auto logs = m_store->get<store::PropertyLog>();
    QStringList titles;
    for (const auto &log : logs)
        titles << log.title.value_or(QString());
    // Sorted because the query asks for no order. An overwritten local log would give "From
    // server" and "Server title", and a refresh that skipped the property's logs altogether would
    // give "Local edit" alone.
    titles.sort();
    EXPECT_EQ(titles, (QStringList {QStringLiteral("From server"), QStringLiteral("Local edit")}));
}

// The grant names b-1 alone. From there access reaches down to f-1 and r-1 and up to site-1, which
// the member needs to place the building in its tree. b-2 shares the same site but stays hidden,
// because going up to an ancestor does not open its other children.
TEST_F(WorkspaceReads, AMemberSeesTheGrantedBuildingWithAncestorsAndDescendantsOnly)
{
    addProperty(QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt);
    addProperty(QStringLiteral("b-1"), QStringLiteral("building"), QStringLiteral("site-1"));
    addProperty(QStringLiteral("b-2"), QStringLiteral("building"), QStringLiteral("site-1"));
    addProperty(QStringLiteral("f-1"), QStringLiteral("floor"), QStringLiteral("b-1"));
    addProperty(QStringLiteral("r-1"), QStringLiteral("room"), QStringLiteral("f-1"));
    grant(QStringLiteral("member-1"), QStringLiteral("b-1"));
    signInMember();
    // The fake backend holds no rows and no grants in this test, so the four ids can come only
    // from the local store.
    EXPECT_EQ(ids(read(member(QStringLiteral("member-1"), owner()), false)),
        (QStringList {
            QStringLiteral("b-1"), QStringLiteral("f-1"), QStringLiteral("r-1"), QStringLiteral("site-1")}));

    // A member's workspace is found through createdBy. Without it the read fails instead of giving
    // an empty list, which would look like a member with no grants.
    core::User orphan = member(QStringLiteral("member-1"), owner());
    orphan.createdBy.reset();
    auto repository = repo();
    EXPECT_FALSE(runTask(repository.getPropertiesByUserId(orphan, false)).has_value());
}

// The backend reports no grants while the store still holds three. The subtree of b-1 goes, down
// to its payment. keptRoot stays for its own queued edit, and b-3 stays for a queued log one level
// below it, so the search for queued work has to cover the whole subtree and not only the granted
// row.
TEST_F(WorkspaceReads, AMemberWithoutGrantsLosesTheGrantedSubtreesExceptThoseWithQueuedWork)
{
    signInMember();
    const QString keptRoot = uuid();
    addProperty(QStringLiteral("b-1"), QStringLiteral("building"), std::nullopt);
    addProperty(QStringLiteral("r-1"), QStringLiteral("room"), QStringLiteral("b-1"));
    addTenant(QStringLiteral("t-1"), QStringLiteral("r-1"));
    addContract(QStringLiteral("c-1"), QStringLiteral("r-1"), QStringLiteral("t-1"));
    addAgreement(QStringLiteral("a-1"), QStringLiteral("c-1"));
    addPayment(QStringLiteral("pay-1"), QStringLiteral("a-1"));
    addProperty(keptRoot, QStringLiteral("building"), std::nullopt);
    // A building whose room holds a log with a queued edit.
    addProperty(QStringLiteral("b-3"), QStringLiteral("building"), std::nullopt);
    addProperty(QStringLiteral("r-3"), QStringLiteral("room"), QStringLiteral("b-3"));
    grant(QStringLiteral("member-1"), QStringLiteral("b-1"));
    grant(QStringLiteral("member-1"), QStringLiteral("b-3"));
    // The place of this call matters: it comes after b-1 and its records are set up and before the
    // offline edits. What is queued from here on concerns keptRoot or r-3, so nothing protects
    // b-1.
    runTask(m_store->clearPendingOperations());
    store::Property named = storedRow(keptRoot);
    named.propertyName = QStringLiteral("Offline edit");
    m_store->upsert(named);
    grant(QStringLiteral("member-1"), keptRoot);
    store::PropertyLog log;
    log.logId = uuid();
    // The log hangs on the room and not on the granted building, so b-3 can be kept only by
    // looking below it.
    log.propertyId = QStringLiteral("r-3");
    log.userId = owner();
    m_store->upsert(log);

    // The backend still lists b-1 as a property, yet the read gives nothing and b-1 is removed.
    // For a member the grants decide, not the property list.
    m_remote.properties = {remoteModel(
        QStringLiteral("b-1"), QStringLiteral("building"), std::nullopt, core::DateTime::utc(2025, 3, 5))};
    EXPECT_TRUE(read(member(QStringLiteral("member-1"), owner()), true).empty());

    // r-3 stays together with b-3: a subtree is kept or removed as a whole, so no room is left
    // without its building.
    EXPECT_EQ(storedIds(), sortedIds({keptRoot, QStringLiteral("b-3"), QStringLiteral("r-3")}));
    // The tenant, contract, agreement and payment hang on r-1 one behind the other, so each of
    // these four checks covers one more step of the removal.
    EXPECT_TRUE(m_store->get<store::Tenant>().empty());
    EXPECT_TRUE(m_store->get<store::Contract>().empty());
    EXPECT_TRUE(m_store->get<store::Agreement>().empty());
    EXPECT_TRUE(m_store->get<store::Payment>().empty());
    EXPECT_EQ(m_store->get<store::PropertyLog>().size(), 1u);
    // Only the removed subtree's grant goes, with its backend deletion queued.
    QStringList grants;
    for (const auto &row : m_store->get<store::UserPropertyAccess>())
        grants << row.propertyId;
    grants.sort();
    EXPECT_EQ(grants, sortedIds({keptRoot, QStringLiteral("b-3")}));
    // The queue may hold other requests, such as those of the offline edits, so one match anywhere
    // is enough: a request that starts with DELETE and names b-1.
    bool deleteQueued = false;
    for (const QString &request : queuedRequests())
        deleteQueued = deleteQueued
            || (request.startsWith(QStringLiteral("DELETE")) && request.contains(QStringLiteral("b-1")));
    EXPECT_TRUE(deleteQueued);
}

TEST_F(WorkspaceReads, PicturesAreDownloadedOnceStaleFilesGoAndUnsafeNamesKeepTheirUrl)
{
    // The part of a URL after the bucket name is the object path that the fake is asked for. The
    // address itself is never contacted, since the bytes come from m_remote.files.
    const QString base = QStringLiteral("http://127.0.0.1:1/storage/v1/object/public/property-files/");
    PropertyModel model = remoteModel(
        QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt, core::DateTime::utc(2025, 3, 5));
    const QString good = base + QStringLiteral("properties/site-1/front.jpg");
    // %2F is an encoded slash, so the last part decodes to "../../escape.jpg". Joined to "Property
    // Files/site-1" it would climb two folders and land beside "Property Files", which is the
    // place checked below.
    const QString unsafe = base + QStringLiteral("properties/site-1/..%2F..%2Fescape.jpg");
    model.propertyPictureUrls = QStringList {good, unsafe};
    m_remote.properties = {model};
    m_remote.files.insert(QStringLiteral("properties/site-1/front.jpg"), "jpeg bytes");
    // Lies in the property's own media folder, but neither of the two URLs names it, so the
    // refresh should remove it.
    const QString stale = mediaFile(QStringLiteral("Property Files/site-1/old.jpg"));

    const auto first = read(landlord(owner()), true);
    ASSERT_EQ(first.size(), 1u);
    const QStringList pictures = first.front().propertyPictureUrls.value_or(QStringList());
    ASSERT_EQ(pictures.size(), 2);
    // The entries keep their order: the downloaded picture is now a local path at index 0, and the
    // refused one still has its URL at index 1.
    EXPECT_TRUE(pictures[0].endsWith(QStringLiteral("Property Files/site-1/front.jpg")));
    EXPECT_TRUE(QFile::exists(pictures[0]));
    EXPECT_EQ(pictures[1], unsafe);
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_FALSE(
        QFile::exists(QDir(m_documents.path()).filePath(QStringLiteral("Tavenor/Pictures/escape.jpg"))));

    // The second read finds front.jpg on disk and asks for nothing. The list holds one entry after
    // two reads, which also shows that the refused URL was not requested either time.
    read(landlord(owner()), true);
    EXPECT_EQ(m_remote.downloads, QStringList {QStringLiteral("properties/site-1/front.jpg")});
}

// The refresh has the backend's row in hand when the picture download begins, and the user renames
// the property before it ends. The row must be checked against the store again after the download,
// or the older answer would replace the new name.
TEST_F(WorkspaceReads, AnEditMadeWhilePicturesComeDownIsNotWrittenOver)
{
    addProperty(QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt);
    runTask(m_store->clearPendingOperations());
    // The year 2030 lies far past the other dates in these tests, so the rename is not kept merely
    // because it has the later date.
    PropertyModel model = remoteModel(QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt,
        core::DateTime::utc(2030, 1, 1), QStringLiteral("Backend name"));
    model.propertyPictureUrls = QStringList {
        QStringLiteral("http://127.0.0.1:1/storage/v1/object/public/property-files/properties/site-1/a.jpg")};
    m_remote.properties = {model};
    m_remote.files.insert(QStringLiteral("properties/site-1/a.jpg"), "jpeg");
    // Runs inside downloadPropertyFile, before the bytes are returned, so the edit falls between
    // reading the backend's rows and storing them.
    m_remote.onDownload = [this] {
        store::Property edited = storedRow(QStringLiteral("site-1"));
        edited.propertyName = QStringLiteral("Renamed meanwhile");
        m_store->upsert(edited);
    };
    const auto result = read(landlord(owner()), true);
    EXPECT_EQ(storedRow(QStringLiteral("site-1")).propertyName, QStringLiteral("Renamed meanwhile"));
    ASSERT_EQ(result.size(), 1u);
    // The answer has to show the rename too; returning the model fetched before the download would
    // put the old name back on the screen.
    EXPECT_EQ(result.front().propertyName, QStringLiteral("Renamed meanwhile"));
}

// Rows of two owners are stored, and both go without a user being named. The grant row stays, and
// the queue keeps its length, so clearing the cache is not sent to the backend as deletions.
TEST_F(WorkspaceReads, ClearingTheCacheRemovesEveryWorkspacesPropertyRowsAndQueuesNothing)
{
    addProperty(QStringLiteral("site-1"), QStringLiteral("site"), std::nullopt);
    addProperty(QStringLiteral("other"), QStringLiteral("site"), std::nullopt, QStringLiteral("owner-2"));
    grant(QStringLiteral("member-1"), QStringLiteral("site-1"));
    const qint64 queued = m_store->queue().count();
    auto repository = repo();
    ASSERT_TRUE(runTask(repository.clearPropertiesCache()).has_value());
    EXPECT_TRUE(storedProperties().empty());
    EXPECT_EQ(m_store->get<store::UserPropertyAccess>().size(), 1u);
    EXPECT_EQ(m_store->queue().count(), queued);
}

} // namespace
