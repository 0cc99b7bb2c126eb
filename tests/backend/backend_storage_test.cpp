#include "backend_client.h"

using backend::Json;

namespace {

class BackendStorage : public BackendTest {
protected:
    void SetUp() override
    {
        BackendTest::SetUp();
        m_owner = signUp("files@example.com");
    }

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
    EXPECT_EQ(download.contentType, QByteArray("image/png"));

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
    EXPECT_EQ(
        send("GET", "/storage/v1/object/property-files/u1/p1/front.png", QByteArray(), {bearer(m_owner)})
            .status,
        400);
}

TEST_F(BackendStorage, ObjectsNeedASessionAndTheirOwner)
{
    ASSERT_EQ(put(m_owner, "tenant-files/t1/id.png", "id").status, 200);
    const Session other = signUp("someone@example.com");
    EXPECT_EQ(send("GET", "/storage/v1/object/tenant-files/t1/id.png").status, 403);
    EXPECT_EQ(put(other, "tenant-files/t1/id.png", "swap", true).status, 403);
    EXPECT_EQ(
        send("DELETE", "/storage/v1/object/tenant-files/t1/id.png", QByteArray(), {bearer(other)}).status,
        403);
    EXPECT_EQ(send("GET", "/storage/v1/object/tenant-files/t1/id.png", QByteArray(), {bearer(m_owner)}).raw,
        QByteArray("id"));
}

TEST_F(BackendStorage, OnlyTheListingBucketIsPublic)
{
    ASSERT_EQ(put(m_owner, "public-listing-media/l1/a.png", "pub").status, 200);
    ASSERT_EQ(put(m_owner, "contract-files/c1/a.pdf", "private").status, 200);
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
    const QStringList paths = {"property-files/../escape.txt", "property-files/a/../../escape.txt",
        "property-files//etc/passwd", "property-files/a%5C..%5Cb", "property-files/%2E%2E/x",
        "unknown-bucket/a.txt", "property-files/"};
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        const Reply reply = put(m_owner, path, "x");
        EXPECT_TRUE(reply.status == 400 || reply.status == 404) << reply.status;
    }
    // Paths exactly as written, without the client's URL normalisation.
    for (const QString &raw : {QString("property-files/../../escape.txt"), QString("property-files/a/./b"),
             QString("property-files/a/../../../escape.txt"), QString("property-files/a\\b")}) {
        SCOPED_TRACE(raw.toStdString());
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
    EXPECT_FALSE(QFile::exists(m_folder.filePath("escape.txt")));
    EXPECT_FALSE(QFile::exists(m_folder.filePath("storage/escape.txt")));
}

} // namespace
