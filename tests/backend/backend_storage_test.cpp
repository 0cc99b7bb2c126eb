/*
 * Tests storing, reading, listing and deleting files through the backend's storage interface. An
 * object is addressed by its bucket and a path inside it, and it belongs to the account that
 * uploaded it. Most tests upload with put(), act through HTTP and then read the object again,
 * since a refusal has to leave the stored bytes as they were. Two tests look further: one hands
 * requests straight to the server object so that odd paths arrive unchanged, and one inspects the
 * bucket's folder on disk.
 */
#include "backend_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using backend::Json;

namespace {

class BackendStorage : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        m_owner = signUp("files@example.com");
    }

    // The path starts with the bucket name. The content type is image/png whatever the file's name
    // says. Without the upsert flag an upload to a path that already holds an object is refused;
    // with it the x-upsert header is sent and the new bytes replace the old ones.
    Reply put(const Session &session, const QString &path, const QByteArray &data, bool upsert = false)
    {
        QList<QPair<QByteArray, QByteArray>> headers = {bearer(session), {"Content-Type", "image/png"}};
        if (upsert)
            headers.append(QPair<QByteArray, QByteArray>("x-upsert", "true"));
        return send("POST", "/storage/v1/object/" + path, data, headers);
    }

    Session m_owner;
};

TEST_F(BackendStorage, UploadDownloadAndDelete)
{
    const Reply uploaded = put(m_owner, "property-files/u1/p1/front.png", "png-bytes");
    EXPECT_EQ(uploaded.status, 200);
    EXPECT_EQ(uploaded.text("Key"), "property-files/u1/p1/front.png");

    const Reply download
        = send("GET", "/storage/v1/object/property-files/u1/p1/front.png", QByteArray(), {bearer(m_owner)});
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.raw, QByteArray("png-bytes"));
    // The type given at upload comes back with the download, so it must be kept along with the
    // bytes.
    EXPECT_EQ(download.contentType, QByteArray("image/png"));

    // The same path without the upsert flag is a duplicate and is refused even for the owner. The
    // next call repeats the upload with the flag and succeeds.
    const Reply again = put(m_owner, "property-files/u1/p1/front.png", "other");
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.text("error"), "Duplicate");
    EXPECT_EQ(put(m_owner, "property-files/u1/p1/front.png", "newer", true).status, 200);
    EXPECT_EQ(
        send("GET", "/storage/v1/object/property-files/u1/p1/front.png", QByteArray(), {bearer(m_owner)}).raw,
        QByteArray("newer"));

    EXPECT_EQ(
        send("DELETE", "/storage/v1/object/property-files/u1/p1/front.png", QByteArray(), {bearer(m_owner)})
            .status,
        200);
    // An object that is gone answers 400 and not 404. Later tests rely on this status to tell a
    // removed object from one that is still there.
    EXPECT_EQ(
        send("GET", "/storage/v1/object/property-files/u1/p1/front.png", QByteArray(), {bearer(m_owner)})
            .status,
        400);
}

TEST_F(BackendStorage, ObjectsNeedASessionAndTheirOwner)
{
    ASSERT_EQ(put(m_owner, "tenant-files/t1/id.png", "id").status, 200);
    const Session other = signUp("someone@example.com");
    // No bearer header is sent here, so this is a request without a session.
    EXPECT_EQ(send("GET", "/storage/v1/object/tenant-files/t1/id.png").status, 403);
    // The upsert flag is set on purpose: without it the upload could fail as a duplicate and would
    // say nothing about ownership.
    EXPECT_EQ(put(other, "tenant-files/t1/id.png", "swap", true).status, 403);
    EXPECT_EQ(
        send("DELETE", "/storage/v1/object/tenant-files/t1/id.png", QByteArray(), {bearer(other)}).status,
        403);
    // The original bytes show that neither the overwrite nor the delete took effect before being
    // refused.
    EXPECT_EQ(send("GET", "/storage/v1/object/tenant-files/t1/id.png", QByteArray(), {bearer(m_owner)}).raw,
        QByteArray("id"));
}

TEST_F(BackendStorage, OnlyTheListingBucketIsPublic)
{
    ASSERT_EQ(put(m_owner, "public-listing-media/l1/a.png", "pub").status, 200);
    // This upload must succeed for the last check to mean something: the 400 there then comes from
    // the bucket not being public and not from a missing file.
    ASSERT_EQ(put(m_owner, "contract-files/c1/a.pdf", "private").status, 200);
    // The public route is called without a bearer header and still returns the bytes of a listing
    // file.
    const Reply open
        = send("GET", "/storage/v1/object/public/public-listing-media/l1/a.png", QByteArray(), {}, false);
    EXPECT_EQ(open.status, 200);
    EXPECT_EQ(open.raw, QByteArray("pub"));
    EXPECT_EQ(
        send("GET", "/storage/v1/object/public/contract-files/c1/a.pdf", QByteArray(), {}, false).status,
        400);
}

TEST_F(BackendStorage, PathsCannotLeaveTheBucket)
{
    // Besides plain dots the list holds percent forms, since %5C decodes to a backslash and %2E%2E
    // to two dots. It also has an empty path segment, an unknown bucket and a bucket with no
    // object name.
    const QStringList paths = {"property-files/../escape.txt", "property-files/a/../../escape.txt",
        "property-files//etc/passwd", "property-files/a%5C..%5Cb", "property-files/%2E%2E/x",
        "unknown-bucket/a.txt", "property-files/"};
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        const Reply reply = put(m_owner, path, "x");
        // The client may tidy the dots before sending, so the server can receive another path than
        // the one written here. Either status therefore counts as a refusal.
        EXPECT_TRUE(reply.status == 400 || reply.status == 404) << reply.status;
    }
    // Paths exactly as written, without the client's URL normalisation.
    for (const QString &raw : {QString("property-files/../../escape.txt"), QString("property-files/a/./b"),
             QString("property-files/a/../../../escape.txt"), QString("property-files/a\\b")}) {
        SCOPED_TRACE(raw.toStdString());
        // The request is built by hand and passed to respond(), so nothing rewrites the path on
        // its way. That allows an exact check for 400 and InvalidKey, where the loop above has to
        // accept two statuses.
        backend::HttpRequest request;
        request.method = "POST";
        request.path = "/storage/v1/object/" + raw;
        request.headers = {{"apikey", "test-public-key"},
            {"authorization", "Bearer " + QByteArray::fromStdString(m_owner.accessToken)}};
        request.body = "x";
        const backend::HttpResponse response = m_server->respond(request);
        EXPECT_EQ(response.status, 400);
        EXPECT_NE(response.body.indexOf("InvalidKey"), -1);
    }
    // Counted from storage/property-files, "../../escape.txt" would end in the data folder and
    // "a/../../escape.txt" in the storage folder. Both places are checked, in case a file was
    // written in spite of the error status.
    EXPECT_FALSE(QFile::exists(m_folder.filePath("escape.txt")));
    EXPECT_FALSE(QFile::exists(m_folder.filePath("storage/escape.txt")));
}

TEST_F(BackendStorage, OneRequestRemovesSeveralObjects)
{
    for (const QString &path : QStringList {"u1/a.png", "u1/b.png", "u1/c.png"})
        ASSERT_EQ(put(m_owner, "property-files/" + path, "x").status, 200);
    const Session other = signUp("someone@example.com");
    ASSERT_EQ(put(other, "property-files/u2/theirs.png", "y").status, 200);

    // The bucket stands in the URL and the paths in the body are relative to it. The list mixes
    // two objects of the caller, one that does not exist and one of another account.
    const Reply removed = send("DELETE", "/storage/v1/object/property-files",
        Json {{"prefixes", {"u1/a.png", "u1/c.png", "u1/missing.png", "u2/theirs.png"}}}, {bearer(m_owner)});
    ASSERT_EQ(removed.status, 200) << removed.raw.toStdString();
    // The reply names just the objects that were removed. The missing one and the other account's
    // are passed over without an error, so a caller must read this list to learn what was deleted.
    EXPECT_EQ(idsOf(removed.json, "name"), (std::vector<std::string> {"u1/a.png", "u1/c.png"}));
    EXPECT_EQ(removed.json[0].value("bucket_id", ""), "property-files");
    // Reads an object with the given session and returns the status: 200 means it is still there
    // and 400 that it is gone.
    const auto status = [&](const Session &session, const QString &path) {
        return send("GET", "/storage/v1/object/property-files/" + path, QByteArray(), {bearer(session)})
            .status;
    };
    EXPECT_EQ(status(m_owner, "u1/a.png"), 400);
    EXPECT_EQ(status(m_owner, "u1/b.png"), 200);
    EXPECT_EQ(status(m_owner, "u1/c.png"), 400);
    // The other account's file is asked for with its owner's session, so the 200 shows that it
    // survived.
    EXPECT_EQ(status(other, "u2/theirs.png"), 200);

    // The whole request is checked first: one bad path removes nothing.
    struct Case {
        // The body is kept as raw bytes so that a wrong type or no body at all can be sent.
        const char *name;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        int status;
    };
    // In the first case a valid path stands before the bad one. A server that deleted while
    // reading the list would already have removed u1/b.png when it met "../x".
    const std::vector<Case> refused = {
        {"bad path", R"({"prefixes":["u1/b.png","../x"]})", {bearer(m_owner)}, 400},
        {"not a list", R"({"prefixes":"u1/b.png"})", {bearer(m_owner)}, 400},
        {"no body", "", {bearer(m_owner)}, 400},
        {"no session", R"({"prefixes":["u1/b.png"]})", {}, 403},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(send("DELETE", "/storage/v1/object/property-files", c.body, c.headers).status, c.status);
    }
    // u1/b.png is named in three of the four refused requests and must have outlived them all.
    EXPECT_EQ(status(m_owner, "u1/b.png"), 200);
}

TEST_F(BackendStorage, NamesTheFileSystemCannotTakeAreRefused)
{
    // These two objects make "file" a name held by a file and "folder" a name held by a directory,
    // which the 409 cases below run into.
    ASSERT_EQ(put(m_owner, "property-files/u1/file", "x").status, 200);
    ASSERT_EQ(put(m_owner, "property-files/u1/folder/inner.png", "x").status, 200);
    struct Case {
        QString path;
        int status;
    };
    // The 400 cases have a single name of 256 characters, once as the file and once as a folder.
    // The 409 cases clash with stored objects: u1/file would have to become a folder, and
    // u1/folder, which holds inner.png, would have to become a file.
    const std::vector<Case> cases = {
        {"property-files/u1/" + QString(256, u'n'), 400},
        {"property-files/" + QString(256, u'n') + "/a.png", 400},
        {"property-files/u1/file/below.png", 409},
        {"property-files/u1/folder", 409},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.left(40).toStdString());
        // The upsert flag is set, so permission to replace an object does not extend to turning a
        // file into a folder or a folder into a file.
        EXPECT_EQ(put(m_owner, c.path, "y", true).status, c.status);
    }
    // A name of 255 characters is still accepted, which fixes the limit between 255 and 256. It
    // applies to one name and not to the whole path, which is longer here.
    EXPECT_EQ(put(m_owner, "property-files/u1/" + QString(255, u'n'), "y").status, 200);
}

TEST_F(BackendStorage, DeletingLeavesNoEmptyFoldersAndANameNoObjectHoldsCanBeTaken)
{
    ASSERT_EQ(put(m_owner, "property-files/u1/folder/inner.png", "x").status, 200);
    ASSERT_EQ(put(m_owner, "property-files/u1/folder/deep/more.png", "x").status, 200);
    ASSERT_EQ(put(m_owner, "property-files/u1/kept.png", "x").status, 200);
    // The first object goes by the single delete and the second by the list form, so the folder is
    // emptied through both. After this step it still holds deep/more.png.
    ASSERT_EQ(send("DELETE", "/storage/v1/object/property-files/u1/folder/inner.png", QByteArray(),
                  {bearer(m_owner)})
                  .status,
        200);
    ASSERT_EQ(send("DELETE", "/storage/v1/object/property-files",
                  Json {{"prefixes", {"u1/folder/deep/more.png"}}}, {bearer(m_owner)})
                  .status,
        200);
    const QString bucketFolder = m_server->context().storageFolder() + "/property-files";
    // Removing the last object has to clear "deep" and then "folder" above it. The climb must stop
    // at u1, which still holds kept.png.
    EXPECT_FALSE(QFileInfo::exists(bucketFolder + "/u1/folder"));
    EXPECT_TRUE(QFileInfo::exists(bucketFolder + "/u1/kept.png"));
    const Reply listing
        = send("POST", "/storage/v1/object/list/property-files", Json {{"prefix", "u1"}}, {bearer(m_owner)});
    EXPECT_EQ(idsOf(listing.json, "name"), (std::vector<std::string> {"kept.png"}));

    // The listing shows the name free, so an object may take it; also where a folder was left
    // behind empty, and where a file lies that no object names.
    ASSERT_TRUE(QDir().mkpath(bucketFolder + "/u1/left/empty"));
    // This file is written directly to disk, so the store has no object for it. The folders made
    // above are likewise unknown to the store.
    QFile stray(bucketFolder + "/u1/stray");
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();
    // The names are freed in three ways: by deletion, by a tree of empty folders that gives way to
    // a file, and by a stray file that gives way to a folder. In the test before, the same kinds
    // of clash gave 409 because stored objects held the names.
    for (const QString &path : QStringList {"u1/folder", "u1/left", "u1/stray/below.png"}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(put(m_owner, "property-files/" + path, "y").status, 200);
        EXPECT_EQ(
            send("GET", "/storage/v1/object/property-files/" + path, QByteArray(), {bearer(m_owner)}).raw,
            QByteArray("y"));
    }
}

} // namespace
