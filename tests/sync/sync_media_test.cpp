// Media handling of the sync: local files go up while the payload is built, their URLs replace the
// paths locally, and files the row no longer holds are removed after its upload.

#include "sync/sync_fixture.h"

#include "support/event_loop.h"
#include "support/printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <functional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using synctest::FileCall;

namespace {

// Runs the table uploads of the sync with real files on disk and checks four places afterwards:
// the recorded storage calls, the rows posted to the backend, the local rows and the write queue.
// A test usually seeds the backend's row, stores a differing local row so that a write is queued,
// and then uploads one table. The difference between the two rows decides which files go up and
// which remote ones are removed. Tests that change a row in mid-upload start the batch themselves
// and hold its POST instead. Every engine used here accepts local files from mediaFolder, while
// elsewhere stays outside its settings.
class SyncMedia : public synctest::SyncFixture {
protected:
    QString remoteUrl(const QString &bucket, const QString &path) const { return storageUrl(bucket, path); }

    void SetUp() override
    {
        SyncFixture::SetUp();
        ASSERT_TRUE(mediaFolder.isValid());
        ASSERT_TRUE(elsewhere.isValid());
        store::SyncEngineSettings settings = testSettings();
        // The folder's path is known only once the fixture exists, so the engine has to be rebuilt
        // with settings that name it. The folder elsewhere is not listed, which is what makes its
        // files count as outside.
        settings.mediaFolders = {mediaFolder.path()};
        rebuildEngine(core::Clock::system(), settings);
    }

    // Writes a file and returns its path.
    static QString writeFile(const QString &folder, const QString &name, const QByteArray &bytes)
    {
        const QString path = folder + QLatin1Char('/') + name;
        // The file closes, and so flushes its bytes, when it goes out of scope on return; the
        // caller can use the path at once. The open is checked with EXPECT because ASSERT works
        // only in functions that return void.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    QString mediaFile(const QString &name, const QByteArray &bytes = QByteArray("media bytes"))
    {
        return writeFile(mediaFolder.path(), name, bytes);
    }

    // Searches the bodies of the recorded POSTs to the table, each of which must be a JSON array
    // of rows. The last match wins, so a row sent twice yields its latest version, and an id that
    // was not sent yields a null value.
    core::OrderedJson uploadedRow(const QString &table, const QString &key, const QString &id)
    {
        core::OrderedJson found;
        for (const store::HttpRequest &request : transport().tableRequests(QStringLiteral("POST"), table)) {
            for (const core::OrderedJson &row : core::OrderedJson::parse(request.body.toStdString())) {
                if (core::jsonString(row, core::toStdString(key)) == id)
                    found = row;
            }
        }
        return found;
    }

    template<class M>
    M localRow(const QString &field, const QString &id)
    {
        // With the limit of one, the size check proves that the row exists but cannot reveal
        // duplicates. On a miss the test fails and gets a default model, since front() on an empty
        // vector would be undefined.
        const std::vector<M> rows = store().get<M>(store::StoreQuery::where(field, id).limitedTo(1));
        EXPECT_EQ(rows.size(), 1u) << id.toStdString();
        return rows.empty() ? M() : rows.front();
    }

    // Tenant and contract files share one recorder, so calls are told apart by operation name.
    // Their recorded order is kept. Property files have a recorder of their own, propertyFiles().
    std::vector<FileCall> leaseCalls(const QString &operation)
    {
        std::vector<FileCall> calls;
        for (const FileCall &call : leaseFiles().calls) {
            if (call.operation == operation)
                calls.push_back(call);
        }
        return calls;
    }

    // A contract with its tenant and property stored locally and on the backend.
    store::Contract contractWithParents(const QString &id)
    {
        // The parents are stored without queueing a write, so tests can count queue entries for
        // the contract alone. The contract itself is only built: the caller sets its file field
        // and then stores it. For "c1" the parents are "p-c1" and "t-c1".
        const store::Property home = storeLocalOnly(property(QStringLiteral("p-") + id));
        const store::Tenant renter = storeLocalOnly(tenant(QStringLiteral("t-") + id));
        seedRemoteModels(QStringLiteral("properties"), std::vector {home});
        seedRemoteModels(QStringLiteral("tenants"), std::vector {renter});
        return contract(id, QStringLiteral("t-") + id, QStringLiteral("p-") + id);
    }

    // GoogleTest builds a new fixture object for each test, so both folders start empty and are
    // deleted along with their contents when the test ends.
    QTemporaryDir mediaFolder;
    QTemporaryDir elsewhere;
};

} // namespace

TEST_F(SyncMedia, ALocalPictureGoesUpWhileTheRemoteIdDocumentStays)
{
    const QString idUrl = remoteUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t1/id/scan.pdf"));
    store::Tenant onBackend = tenant(QStringLiteral("t1"));
    onBackend.tenantIdUrl = idUrl;
    seedRemoteModels(QStringLiteral("tenants"), std::vector {onBackend});

    const QString picture = mediaFile(QStringLiteral("face.jpg"), QByteArray("jpeg bytes"));
    store::Tenant local = tenant(QStringLiteral("t1"));
    local.tenantPictureUrl = picture;
    // The local row must repeat the document URL that the backend holds. Left unset, it would
    // count as a cleared document, and the upload would remove the remote file.
    local.tenantIdUrl = idUrl;
    storeLocally(local);

    uploadQueued(QStringLiteral("tenants"));

    const std::vector<FileCall> uploads = leaseCalls(QStringLiteral("uploadTenantFile"));
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].fileType, QStringLiteral("picture"));
    EXPECT_EQ(uploads[0].fileName, QStringLiteral("face.jpg"));
    EXPECT_EQ(uploads[0].entityId, QStringLiteral("t1"));
    EXPECT_EQ(uploads[0].bytes, QByteArray("jpeg bytes"));
    const QString pictureUrl
        = remoteUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t1/picture/face.jpg"));

    const core::OrderedJson sent
        = uploadedRow(QStringLiteral("tenants"), QStringLiteral("tenant_id"), QStringLiteral("t1"));
    // The posted row already carries the storage URL, so the file has to go up before the row's
    // payload is complete.
    EXPECT_EQ(core::jsonString(sent, "tenant_picture_url"), pictureUrl);
    EXPECT_EQ(core::jsonString(sent, "tenant_id_url"), idUrl);
    // Nothing was staged: the identity URL did not change.
    EXPECT_TRUE(leaseCalls(QStringLiteral("deleteTenantFiles")).empty());

    const store::Tenant after = localRow<store::Tenant>(QStringLiteral("tenantId"), QStringLiteral("t1"));
    EXPECT_EQ(after.tenantPictureUrl, pictureUrl);
    EXPECT_EQ(after.tenantIdUrl, idUrl);
    // Only the file columns changed: the row still matches what the backend holds.
    EXPECT_EQ(after.updatedAt, local.updatedAt);
    EXPECT_EQ(after.tenantFirstName, local.tenantFirstName);
    // Once the row points at the storage URL, no local row refers to the picture any more and the
    // local copy is deleted.
    EXPECT_FALSE(QFile::exists(picture));
    EXPECT_TRUE(queueSummary().isEmpty());
}

TEST_F(SyncMedia, FilesTheLocalRowNoLongerHoldsAreRemovedAfterTheUpload)
{
    const QString oldPicture
        = remoteUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t1/picture/old.jpg"));
    const QString oldId = remoteUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t1/id/old.pdf"));
    const QString keptId
        = remoteUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t2/id/kept.pdf"));
    store::Tenant first = tenant(QStringLiteral("t1"));
    first.tenantPictureUrl = oldPicture;
    first.tenantIdUrl = oldId;
    store::Tenant second = tenant(QStringLiteral("t2"));
    second.tenantIdUrl = keptId;
    seedRemoteModels(QStringLiteral("tenants"), std::vector {first, second});

    // t1 cleared both files locally; t2 kept its document.
    storeLocally(tenant(QStringLiteral("t1")));
    // The second tenant is queued unchanged, as a control: it goes up in the same run, and its
    // document must not appear among the removals.
    storeLocally(second);

    uploadQueued(QStringLiteral("tenants"));

    const core::OrderedJson sent
        = uploadedRow(QStringLiteral("tenants"), QStringLiteral("tenant_id"), QStringLiteral("t1"));
    // Cleared columns are expected in the payload as null, so that the backend's old URLs are
    // overwritten too.
    EXPECT_TRUE(sent["tenant_picture_url"].is_null());
    EXPECT_TRUE(sent["tenant_id_url"].is_null());
    const std::vector<FileCall> deletes = leaseCalls(QStringLiteral("deleteTenantFiles"));
    // Both files of t1 go in a single call, the picture before the document, and there is no
    // second call for t2.
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].urls, (QStringList {oldPicture, oldId}));
    EXPECT_TRUE(queueSummary().isEmpty());
}

TEST_F(SyncMedia, APropertyDropsTheRemotePictureItNoLongerLists)
{
    const QString kept
        = remoteUrl(QStringLiteral("property-files"), QStringLiteral("properties/p1/kept.jpg"));
    const QString dropped
        = remoteUrl(QStringLiteral("property-files"), QStringLiteral("properties/p1/dropped.jpg"));
    store::Property onBackend = property(QStringLiteral("p1"));
    onBackend.propertyPictureUrls = QStringList {kept, dropped};
    seedRemoteModels(QStringLiteral("properties"), std::vector {onBackend});

    const QString added = mediaFile(QStringLiteral("new.png"));
    store::Property local = property(QStringLiteral("p1"));
    // The backend lists {kept, dropped} and the local row {kept, new.png}. That gives one upload
    // for new.png, one removal for dropped, and nothing for kept, which is on both sides.
    local.propertyPictureUrls = QStringList {kept, added};
    storeLocally(local);

    uploadQueued(QStringLiteral("properties"));

    const QString addedUrl
        = remoteUrl(QStringLiteral("property-files"), QStringLiteral("properties/p1/new.png"));
    EXPECT_EQ(propertyFiles().calls.size(), 2u);
    EXPECT_EQ(propertyFiles().calls.at(0).operation, QStringLiteral("uploadPropertyFile"));
    EXPECT_EQ(propertyFiles().calls.at(0).fileName, QStringLiteral("new.png"));
    // The position in the list matters: the removal comes after the upload of the new picture.
    EXPECT_EQ(propertyFiles().calls.at(1),
        (FileCall {QStringLiteral("deletePropertyFiles"), {dropped}, {}, {}, {}, {}}));
    const core::OrderedJson sent
        = uploadedRow(QStringLiteral("properties"), QStringLiteral("property_id"), QStringLiteral("p1"));
    // The uploaded URL takes the slot of the local path it replaces, so the order of the pictures
    // is the same in the sent row and in the local one.
    EXPECT_EQ(
        sent["property_picture_urls"], core::OrderedJson::array({kept.toStdString(), addedUrl.toStdString()}));
    EXPECT_EQ(
        localRow<store::Property>(QStringLiteral("propertyId"), QStringLiteral("p1")).propertyPictureUrls,
        (QStringList {kept, addedUrl}));
    EXPECT_FALSE(QFile::exists(added));
}

TEST_F(SyncMedia, AMissingOrFailedFileDefersTheEntityAndKeepsItsLocalFiles)
{
    store::Contract lease = contractWithParents(QStringLiteral("c1"));
    // No file is created at this path, which leads to the "missing" case. The property below has a
    // real file and fails later, at the storage call.
    lease.governmentContractUrl = mediaFolder.path() + QStringLiteral("/gone.pdf");
    storeLocally(lease);
    const QString picture = mediaFile(QStringLiteral("front.jpg"));
    store::Property home = property(QStringLiteral("p9"));
    home.propertyPictureUrls = QStringList {picture};
    storeLocally(home);
    propertyFiles().failWith = QStringLiteral("storage is down");
    // Drops the requests recorded so far, so that the checks for absent POSTs cover just the two
    // uploads below.
    transport().clear();

    // Both calls return normally: a file problem defers the one entity and records a reason for
    // it, whereas a failed read of the remote file state throws out of the table run.
    uploadQueued(QStringLiteral("lease_contracts"));
    uploadQueued(QStringLiteral("properties"));

    EXPECT_EQ(unsyncedSummary(),
        (QStringList {
            QStringLiteral(
                "Contract/c1: Media sync deferred for lease_contracts/c1: local contract file is missing"),
            QStringLiteral("Property/p9: Media sync deferred for properties/p9: property upload failed: "
                           "storage is down")}));
    EXPECT_TRUE(transport().tableRequests(QStringLiteral("POST"), QStringLiteral("lease_contracts")).empty());
    EXPECT_TRUE(transport().tableRequests(QStringLiteral("POST"), QStringLiteral("properties")).empty());
    // The picture, the path in the row and the queued write must all survive together, because the
    // next attempt needs each of them to upload the file.
    EXPECT_TRUE(QFile::exists(picture));
    EXPECT_EQ(
        localRow<store::Property>(QStringLiteral("propertyId"), QStringLiteral("p9")).propertyPictureUrls,
        QStringList {picture});
    EXPECT_EQ(queueSummary(),
        (QStringList {QStringLiteral("POST lease_contracts/c1"), QStringLiteral("POST properties/p9")}));
}

TEST_F(SyncMedia, AFileOutsideTheMediaFoldersIsNeverReadNorDeleted)
{
    const QString secret
        = writeFile(elsewhere.path(), QStringLiteral("secret.pdf"), QByteArray("not for upload"));
    const QString link = mediaFolder.path() + QStringLiteral("/linked.pdf");
    // The link itself lies in the media folder and only its target is outside, so comparing the
    // path as written with the folder would accept it.
    ASSERT_TRUE(QFile::link(secret, link));
    // The sub-folder has to exist for "sub/.." to resolve on disk. With media folder /tmp/A and
    // the other folder /tmp/B, the path /tmp/A/sub/../../B/secret.pdf leads to /tmp/B/secret.pdf
    // although it begins with /tmp/A.
    QDir(mediaFolder.path()).mkdir(QStringLiteral("sub"));
    // Relative to the media folder's sub-folder, up and out of it.
    const QString climbing = mediaFolder.path() + QStringLiteral("/sub/../../")
        + QDir(elsewhere.path()).dirName() + QStringLiteral("/secret.pdf");
    // This holds only if the two temporary folders are siblings. Without the check, a wrong path
    // would be deferred as missing and would not exercise the folder rule.
    ASSERT_TRUE(QFile::exists(climbing));

    const std::vector<std::pair<QString, QString>> cases {
        {QStringLiteral("c1"), secret}, {QStringLiteral("c2"), link}, {QStringLiteral("c3"), climbing}};
    for (const auto &[id, path] : cases) {
        store::Contract lease = contractWithParents(id);
        lease.governmentContractUrl = path;
        storeLocally(lease);
    }

    uploadQueued(QStringLiteral("lease_contracts"));

    for (const auto &[id, path] : cases)
        EXPECT_TRUE(unsyncedSummary().contains(QStringLiteral("Contract/") + id
            + QStringLiteral(": Media sync deferred for lease_contracts/") + id
            + QStringLiteral(": local contract file is outside the media folder")))
            << path.toStdString();
    // The refusal comes before any storage call, so not even one of the three files is handed
    // over.
    EXPECT_TRUE(leaseFiles().calls.empty());
    EXPECT_TRUE(QFile::exists(secret));
    // One entry per contract: the parents were stored without a queued write, and a deferred
    // contract keeps its own.
    EXPECT_EQ(queueSummary().size(), 3);
}

TEST_F(SyncMedia, APictureChosenWhileTheUploadRunsIsKeptForTheNextSync)
{
    const QString first = mediaFile(QStringLiteral("first.jpg"));
    store::Tenant local = tenant(QStringLiteral("t1"));
    local.tenantPictureUrl = first;
    storeLocally(local);
    const QString second = mediaFile(QStringLiteral("second.jpg"));
    // Holds the row's POST and lets other requests through. The payload is built before that POST,
    // so the first picture has already gone up by the time the hold takes effect.
    transport().hold = [](const store::HttpRequest &request) {
        return request.method == QLatin1String("POST")
            && request.url.path() == QLatin1String("/rest/v1/tenants");
    };

    // The task reports through these two variables by reference. They are declared before it so
    // that they are destroyed after it.
    std::exception_ptr error;
    bool done = false;
    // The batch is started directly rather than through uploadQueued, because the test must go on
    // running while the request is held.
    auto running
        = detail::captureVoidTask(passes().upserts.processUpsertBatch(QStringLiteral("tenants"),
                                      queuedGroup(QStringLiteral("tenants"), QStringLiteral("UPSERT"))),
            error, done);
    // Waiting for the held request makes the order certain: the row was read with the first
    // picture before the second one is stored. Storing earlier would simply upload the second
    // picture.
    ASSERT_TRUE(waitUntil([this] { return transport().heldCount > 0; }));
    local.tenantPictureUrl = second;
    storeLocally(local);
    transport().hold = nullptr;
    ASSERT_TRUE(waitUntil([&done] { return done; }));
    ASSERT_FALSE(error);

    // The newer choice is neither overwritten nor deleted, and its write is still queued.
    EXPECT_EQ(
        localRow<store::Tenant>(QStringLiteral("tenantId"), QStringLiteral("t1")).tenantPictureUrl, second);
    EXPECT_TRUE(QFile::exists(second));
    // The finished upload must not clear the queue entry, because that entry now stands for the
    // newer write that the backend has not seen.
    EXPECT_EQ(queueSummary(), QStringList {QStringLiteral("POST tenants/t1")});
}

TEST_F(SyncMedia, AFailedPrefetchAbortsTheTableRun)
{
    storeLocally(property(QStringLiteral("p1")));
    storeLocally(tenant(QStringLiteral("t1")));
    uploadQueued(QStringLiteral("properties"));
    // Only reads of the tenants table fail. A POST would still be accepted, so its absence below
    // shows that the run stopped at the read.
    addFault(QStringLiteral("tenants"), QStringLiteral("GET"), 500, QStringLiteral("XX000"),
        QStringLiteral("down"));

    // The exception is caught by hand so that its exact text can be compared. ADD_FAILURE covers
    // the case where nothing is thrown.
    try {
        uploadQueued(QStringLiteral("tenants"));
        ADD_FAILURE() << "the table run should fail";
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "Sync Aborted: Could not verify remote file state.");
    }

    EXPECT_TRUE(reporter().has(QStringLiteral("❌ Failed to prefetch remote file state: ")));
    // Without the remote state the run cannot tell which files a row has dropped, so it sends no
    // row and leaves the write queued.
    EXPECT_TRUE(transport().tableRequests(QStringLiteral("POST"), QStringLiteral("tenants")).empty());
    EXPECT_EQ(queueSummary(), QStringList {QStringLiteral("POST tenants/t1")});
    // What went up before stays up.
    EXPECT_EQ(remoteKeys(QStringLiteral("properties")), QStringList {QStringLiteral("p1")});
}

TEST_F(SyncMedia, StagedDeletesKeepOnlyDistinctRemoteUrls)
{
    const QString a = remoteUrl(QStringLiteral("property-files"), QStringLiteral("properties/p1/a.jpg"));
    const QString b = remoteUrl(QStringLiteral("property-files"), QStringLiteral("properties/p1/b.jpg"));
    // The backend row lists a picture twice, an empty entry and a local path.
    store::Property onBackend = property(QStringLiteral("p1"));
    // Of the five entries, the empty one and the local path are skipped and the second a is a
    // duplicate, which leaves {a, b} in the order of their first appearance.
    onBackend.propertyPictureUrls = QStringList {a, QString(), QStringLiteral("/local/x.jpg"), a, b};
    seedRemoteModels(QStringLiteral("properties"), std::vector {onBackend});
    store::Property local = property(QStringLiteral("p1"));
    // An empty list, as opposed to an unset one, states outright that the property has no
    // pictures, so every remote file of the row is up for removal.
    local.propertyPictureUrls = QStringList();
    storeLocally(local);

    uploadQueued(QStringLiteral("properties"));

    // One removal after the upload, each remote file once, nothing for the other entries.
    ASSERT_EQ(propertyFiles().calls.size(), 1u);
    EXPECT_EQ(propertyFiles().calls.at(0),
        (FileCall {QStringLiteral("deletePropertyFiles"), {a, b}, {}, {}, {}, {}}));
    EXPECT_TRUE(queueSummary().isEmpty());

    // Nothing stays staged for the next upload of the record.
    storeLocally(local);
    uploadQueued(QStringLiteral("properties"));
    // The count is still 1 after a second upload of the same record, so the removal is not sent
    // again.
    EXPECT_EQ(propertyFiles().calls.size(), 1u);
}

TEST_F(SyncMedia, RemoteFileStateHoldsOnlyStorageUrls)
{
    const QString document = remoteUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t1/id/a.pdf"));
    store::Tenant onBackend = tenant(QStringLiteral("t1"));
    // A path from some device can end up in the backend's column. It names no object in the
    // storage, so it must not reach the delete call.
    onBackend.tenantPictureUrl = QStringLiteral("/local/p.jpg");
    onBackend.tenantIdUrl = document;
    seedRemoteModels(QStringLiteral("tenants"), std::vector {onBackend});
    // Both cleared locally: only the storage URL of the backend row is removed.
    storeLocally(tenant(QStringLiteral("t1")));

    uploadQueued(QStringLiteral("tenants"));

    const std::vector<FileCall> deletes = leaseCalls(QStringLiteral("deleteTenantFiles"));
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].urls, QStringList {document});
    EXPECT_TRUE(queueSummary().isEmpty());
}

TEST_F(SyncMedia, OnlyFilesInTheRecordsOwnFolderAreRemovedAfterTheUpload)
{
    // Backend rows written elsewhere (say by a team member) may name any object of the bucket.
    const QString ownPicture
        = remoteUrl(QStringLiteral("property-files"), QStringLiteral("properties/p1/old.jpg"));
    const QString otherProperty
        = remoteUrl(QStringLiteral("property-files"), QStringLiteral("properties/p2/front.jpg"));
    // The text begins with the record's own folder, properties/p1/, but the ".." leads into p2.
    // Comparing prefixes alone would accept it.
    const QString climbing
        = remoteUrl(QStringLiteral("property-files"), QStringLiteral("properties/p1/../p2/back.jpg"));
    // The object path is the same as that of ownPicture and only the host differs, so the check
    // has to cover the whole storage address and not just the path.
    const QString otherHost = QStringLiteral("http://files.example/storage/v1/object/public/property-files/"
                                             "properties/p1/old.jpg");
    store::Property onBackend = property(QStringLiteral("p1"));
    onBackend.propertyPictureUrls = QStringList {ownPicture, otherProperty, climbing, otherHost};
    seedRemoteModels(QStringLiteral("properties"), std::vector {onBackend});
    const QString otherTenant
        = remoteUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t2/picture/face.jpg"));
    store::Tenant renter = tenant(QStringLiteral("t1"));
    // The same rule for tenants: the backend row of t1 names a picture in the folder of t2.
    renter.tenantPictureUrl = otherTenant;
    seedRemoteModels(QStringLiteral("tenants"), std::vector {renter});

    // Locally the property lists no picture and the tenant's picture was cleared.
    storeLocally(property(QStringLiteral("p1")));
    storeLocally(tenant(QStringLiteral("t1")));
    uploadQueued(QStringLiteral("properties"));
    uploadQueued(QStringLiteral("tenants"));

    // Comparing the whole list shows both that there is a single call and that it carries
    // ownPicture alone out of the four URLs.
    EXPECT_EQ(propertyFiles().calls,
        (std::vector<FileCall> {{QStringLiteral("deletePropertyFiles"), {ownPicture}, {}, {}, {}, {}}}));
    EXPECT_TRUE(leaseCalls(QStringLiteral("deleteTenantFiles")).empty());
    QStringList skipped;
    for (const QString &url : {otherProperty, climbing, otherHost})
        skipped.append(QStringLiteral("⚠️ Remote file delete skipped for properties/p1: ") + url
            + QStringLiteral(" is not in the record's storage folder"));
    skipped.append(QStringLiteral("⚠️ Remote file delete skipped for tenants/t1: ") + otherTenant
        + QStringLiteral(" is not in the record's storage folder"));
    // The warnings follow the order of the URLs in the backend row, with the tenant's last because
    // its table is uploaded second.
    EXPECT_EQ(reporter().containing(QStringLiteral("Remote file delete skipped for ")), skipped);
    // A skipped removal does not hold back the row: its upload counts as done and leaves the
    // queue.
    EXPECT_TRUE(queueSummary().isEmpty());
}

TEST_F(SyncMedia, AFileTwoRecordsReferenceIsKeptUntilTheLastOfThemIsUploaded)
{
    const QString scan = mediaFile(QStringLiteral("scan.jpg"), QByteArray("scan bytes"));
    store::Tenant renter = tenant(QStringLiteral("t-c1"));
    renter.tenantPictureUrl = scan;
    store::Contract lease = contractWithParents(QStringLiteral("c1"));
    lease.governmentContractUrl = scan;
    // This must come after contractWithParents, which stores a tenant with the same id, "t-c1",
    // and no picture. In the reverse order the picture would be overwritten.
    storeLocally(renter);
    storeLocally(lease);

    // Tenants go up before contracts: the file is still the contract's.
    uploadQueued(QStringLiteral("tenants"));
    EXPECT_TRUE(QFile::exists(scan));
    EXPECT_EQ(localRow<store::Tenant>(QStringLiteral("tenantId"), QStringLiteral("t-c1")).tenantPictureUrl,
        remoteUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t-c1/picture/scan.jpg")));

    uploadQueued(QStringLiteral("lease_contracts"));
    EXPECT_TRUE(unsyncedSummary().isEmpty());
    const QString documentUrl
        = remoteUrl(QStringLiteral("contract-files"), QStringLiteral("contracts/c1/doc/scan.jpg"));
    EXPECT_EQ(core::jsonString(uploadedRow(QStringLiteral("lease_contracts"), QStringLiteral("contract_id"),
                             QStringLiteral("c1")),
                  "government_contract_url"),
        documentUrl);
    // The scan is uploaded a second time, into the contract's own folder; the contract does not
    // reuse the tenant's URL. Now that neither row refers to the local file, it is deleted.
    EXPECT_EQ(leaseCalls(QStringLiteral("uploadContractFile")).size(), 1u);
    EXPECT_FALSE(QFile::exists(scan));
    EXPECT_TRUE(queueSummary().isEmpty());
}

TEST_F(SyncMedia, APictureChosenForARowWithoutFilesWhileItsUploadRunsIsKept)
{
    // Neither row holds a file locally or on the backend: both go up as they were read.
    store::Tenant renter = storeLocally(tenant(QStringLiteral("t1")));
    store::Property home = storeLocally(property(QStringLiteral("p1")));
    // Pairs a table with the way to set a picture on its row and the way to read it back, so that
    // one loop covers the tenant's single URL and the property's list. The lambdas refer to the
    // rows above and must not outlive them.
    struct Case {
        QString table;
        std::function<void(const QString &)> choosePicture;
        std::function<QStringList()> localPictures;
    };
    const std::vector<Case> cases {
        {QStringLiteral("tenants"),
            [&](const QString &path) {
                renter.tenantPictureUrl = path;
                storeLocally(renter);
            },
            [this] {
                const std::optional<QString> picture
                    = localRow<store::Tenant>(QStringLiteral("tenantId"), QStringLiteral("t1"))
                          .tenantPictureUrl;
                // An unset picture becomes an empty list, so both tables compare with a list of
                // the chosen path.
                return picture ? QStringList {*picture} : QStringList();
            }},
        {QStringLiteral("properties"),
            [&](const QString &path) {
                home.propertyPictureUrls = QStringList {path};
                storeLocally(home);
            },
            [this] {
                return localRow<store::Property>(QStringLiteral("propertyId"), QStringLiteral("p1"))
                    .propertyPictureUrls.value_or(QStringList());
            }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        const QString chosen = mediaFile(c.table + QStringLiteral("-chosen.jpg"));
        const QString path = QStringLiteral("/rest/v1/") + c.table;
        // The path is captured by value because the predicate is stored in the transport, beyond
        // the scope of this expression.
        transport().hold = [path](const store::HttpRequest &request) {
            return request.method == QLatin1String("POST") && request.url.path() == path;
        };
        std::exception_ptr error;
        bool done = false;
        auto running = detail::captureVoidTask(
            passes().upserts.processUpsertBatch(c.table, queuedGroup(c.table, QStringLiteral("UPSERT"))),
            error, done);
        ASSERT_TRUE(waitUntil([this] { return transport().heldCount > 0; }));
        // The row is already on its way without a picture. Taking the sent values as the final
        // state would wipe out the choice made here.
        c.choosePicture(chosen);
        transport().hold = nullptr;
        ASSERT_TRUE(waitUntil([&done] { return done; }));
        ASSERT_FALSE(error);

        // The row that went up had no picture; the one chosen meanwhile stays, and so does its write.
        EXPECT_EQ(c.localPictures(), QStringList {chosen});
        EXPECT_TRUE(QFile::exists(chosen));
        // The prefix is needed because properties/p1 is still queued while the tenants case runs.
        // Without it the count would include the other table's entry.
        const QString queued = QStringLiteral("POST ") + c.table + QLatin1Char('/');
        EXPECT_EQ(queueSummary().filter(queued).size(), 1)
            << queueSummary().join(QLatin1Char(' ')).toStdString();
        // With the hold lifted, an ordinary upload now sends the chosen picture and clears the
        // entry, so the kept write is a working one.
        uploadQueued(c.table);
        EXPECT_TRUE(queueSummary().filter(queued).isEmpty());
    }
}

TEST_F(SyncMedia, TheFileStateReadAsksForEveryIdOnceInRunsAsLongAsTheRequestLineAllows)
{
    // UUID keys: about 150 fit in one request line.
    QStringList ids;
    std::vector<store::Tenant> onBackend;
    for (int i = 0; i < 450; ++i) {
        // The index becomes eight hex digits, so 255 gives 000000ff-5c3d-... with 36 characters in
        // all. The zero padding makes the text order of the ids equal to their numeric order.
        const QString id = QStringLiteral("%1-5c3d-4a2e-9f1b-7d8c6a5e4f3b").arg(i, 8, 16, QLatin1Char('0'));
        ids.append(id);
        store::Tenant row = tenant(id);
        row.tenantPictureUrl
            = remoteUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/%1/picture/old.jpg").arg(id));
        onBackend.push_back(row);
    }
    seedRemoteModels(QStringLiteral("tenants"), onBackend);
    // Every picture cleared locally: each backend file goes once its row is uploaded.
    for (const QString &id : ids)
        storeLocally(tenant(id));

    uploadQueued(QStringLiteral("tenants"));

    QStringList asked;
    int reads = 0;
    for (const store::HttpRequest &request :
        transport().tableRequests(QStringLiteral("GET"), QStringLiteral("tenants"))) {
        const QUrlQuery query(request.url);
        // Other reads of the table may occur during the run. Those that fetch the remote file
        // state are recognised by the picture column in their select.
        if (!query.queryItemValue(QStringLiteral("select")).contains(QStringLiteral("tenant_picture_url")))
            continue;
        ++reads;
        // Rebuilds the request line as it is sent. The URL is measured in its encoded form, since
        // escaped characters take more room than the plain ids suggest.
        const QByteArray line
            = "GET " + request.url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1";
        EXPECT_LE(line.size(), store::requestLineBudget);
        QString list = query.queryItemValue(QStringLiteral("tenant_id"), QUrl::FullyDecoded);
        ASSERT_TRUE(list.startsWith(QStringLiteral("in.(")) && list.endsWith(QLatin1Char(')')))
            << list.toStdString();
        // Cuts off the four characters of "in.(" and the closing bracket: for "in.(a,b)", of
        // length 8, mid(4, 3) gives "a,b".
        asked += list.mid(4, list.size() - 5).split(QLatin1Char(','));
    }
    // Equality with the full list shows that no id is left out, repeated or moved where one
    // request ends and the next begins.
    EXPECT_EQ(asked, ids);
    // 450 ids at about 150 per request make three reads. More would mean that requests go out
    // partly empty, while the budget check above guards against overfilling them.
    EXPECT_EQ(reads, 3);

    QStringList deleted;
    for (const FileCall &call : leaseCalls(QStringLiteral("deleteTenantFiles")))
        deleted += call.urls;
    // The URLs are summed over the calls, so the result does not depend on how the removals are
    // grouped: one old picture for each of the 450 tenants.
    EXPECT_EQ(deleted.size(), ids.size());
    EXPECT_TRUE(queueSummary().isEmpty());
}
