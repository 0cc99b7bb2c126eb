// The property and lease file operations against the stand-in backend's storage.

#include "core/crash_event.h"
#include "core/local_crash_reporter.h"
#include "core/service/image_compression_utility.h"
#include "features/lease/data/datasources/lease_remote_data_source_impl.h"
#include "features/properties/data/datasources/property_remote_data_source_impl.h"
#include "features/properties/data/datasources/storage_file_helpers.h"
#include "store/backend_client.h"
#include "store/network_http_transport.h"

#include "support/event_loop.h"
#include "support/printers.h"
#include "support/stand_in_backend.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using lease::LeaseRemoteDataSourceImpl;
using properties::PropertyRemoteDataSourceImpl;

namespace {

// Passes requests on and keeps them, in order.
class KeepingTransport final : public store::HttpTransport {
public:
    // The request is copied into sent before it is moved on, so sent holds it even when the inner
    // transport then throws. Swapping the two lines would keep a moved-from request.
    QCoro::Task<store::HttpResponse> send(store::HttpRequest request) override
    {
        sent.push_back(request);
        co_return co_await m_inner.send(std::move(request));
    }

    // Picks the kept requests by method and by a path under the object routes, so sign-up traffic
    // is left out. Reads made through the client are kept too, as GET, which is why the tests
    // count POST for uploads and DELETE for removals.
    std::vector<store::HttpRequest> storageRequests(const QString &method) const
    {
        std::vector<store::HttpRequest> matching;
        for (const store::HttpRequest &request : sent) {
            if (request.method == method
                && request.url.path().startsWith(QLatin1String("/storage/v1/object/")))
                matching.push_back(request);
        }
        return matching;
    }

    // Public so that a test can empty it between its preparation and the calls it counts.
    std::vector<store::HttpRequest> sent;

private:
    store::NetworkHttpTransport m_inner {10s};
};

// Gives each test its own backend, storage folder, signed-in client and crash reporter. Tests then
// compare several views of one operation: what the backend stores, what went through transport,
// and what the reporter recorded.
class FileDataSources : public ::testing::Test {
protected:
    // A fatal ASSERT in here keeps the test body from running, so the bodies can rely on a started
    // server. The reporter is installed before the server and client exist, so that it is in place
    // for whatever they log.
    void SetUp() override
    {
        ASSERT_TRUE(dataFolder.isValid());
        core::CrashReporter::install(reporter);
        server = std::make_unique<backend::BackendServer>(
            standInOptions(dataFolder.path(), "files-test-key", "files-test-secret-files-test-secret"));
        ASSERT_TRUE(server->start());
        client = std::make_unique<store::BackendClient>(
            transport, store::BackendSettings {standInUrl(*server), QStringLiteral("files-test-key"), 10s});
        // Signing up gives the client the session that the uploads need; after a sign-out they end
        // in a BackendError, as FailedUploadsAreLoggedAndRethrown shows.
        runTask(client->signUp(QStringLiteral("files@example.com"), QStringLiteral("Secret-pass-1")));
        // The sign-up request and whatever it logged are dropped, so counts in the tests start
        // from zero.
        transport.sent.clear();
        reporter->clear();
    }

    // Takes the fixture's reporter out again, so code that runs after this test does not log into
    // it.
    void TearDown() override { core::CrashReporter::install(nullptr); }

    // Has no slash at the end; callers append a path that starts with one.
    QString storageUrl() const { return client->baseUrl() + QStringLiteral("/storage/v1"); }

    // The stored object's content type, or nothing when there is none.
    std::optional<QString> storedContentType(const QString &bucket, const QString &path)
    {
        // A real read of the object through the client, so it adds a GET to transport.sent. A test
        // that expects sent to be empty has to clear it after calling this.
        store::HttpRequest request;
        request.method = QStringLiteral("GET");
        request.url
            = client->endpointUrl(QStringLiteral("/storage/v1/object/") + bucket + QLatin1Char('/') + path);
        try {
            // Any BackendError from this read counts as no object, whatever its status.
            return runTask(client->send(request, store::BackendService::storage))
                .header(QStringLiteral("Content-Type"));
        } catch (const store::BackendError &) {
            return std::nullopt;
        }
    }

    // Rests on the read succeeding, not on what the content type says.
    bool stored(const QString &bucket, const QString &path)
    {
        return storedContentType(bucket, path).has_value();
    }

    // Makes the backend answer DELETE requests on this bucket with status 500. Reads keep working
    // because the fault names the method, so a test can still check afterwards that the object is
    // there.
    void failStorageDeletes(const QString &bucket)
    {
        backend::Fault fault;
        fault.path = QStringLiteral("/storage/v1/object/") + bucket;
        fault.method = QStringLiteral("DELETE");
        fault.status = 500;
        fault.message = QStringLiteral("storage is down");
        server->faults().add(fault);
    }

    // Flattens the recorded events of one kind to their texts, in the order the reporter lists
    // them. Where the text sits depends on the kind: in the breadcrumb list, in the extra data
    // under log_message, or in the event's own message.
    QStringList recorded(core::CrashEventKind kind) const
    {
        QStringList texts;
        for (const core::CrashEvent &event : reporter->events()) {
            if (event.kind != kind)
                continue;
            if (kind == core::CrashEventKind::breadcrumb) {
                // One event can carry several crumbs, and each becomes its own entry.
                for (const core::Breadcrumb &crumb : event.breadcrumbs)
                    texts.append(crumb.message);
            } else if (kind == core::CrashEventKind::exception) {
                // An exception without a log message still adds an empty entry, so the size of the
                // list stays the number of exceptions.
                texts.append(core::jsonString(event.extra, "log_message").value_or(QString()));
            } else if (event.message) {
                // An event of another kind that has no message adds nothing.
                texts.append(*event.message);
            }
        }
        return texts;
    }

    // A case-sensitive substring match that returns whole texts. Tests can therefore search by a
    // fixed part and compare the result with the full line, or just count the hits.
    static QStringList containing(const QStringList &texts, const QString &part)
    {
        return texts.filter(part);
    }

    // Members are destroyed in reverse order, so the client goes before the transport and server
    // it uses, and the server before the folder that holds its data. Keep this order when adding
    // members.
    QTemporaryDir dataFolder;
    std::shared_ptr<core::LocalCrashReporter> reporter = std::make_shared<core::LocalCrashReporter>();
    std::unique_ptr<backend::BackendServer> server;
    KeepingTransport transport;
    std::unique_ptr<store::BackendClient> client;
};

} // namespace

// Covers known, unknown and missing extensions. The match ignores case and anything from the
// question mark on: photo.png?size=2 reads as png. HEIC and names without an extension fall back
// to image/jpeg.
TEST(StorageFileHelpers, ContentTypeComesFromTheFileName)
{
    const std::vector<std::pair<const char *, const char *>> cases {
        {"scan.pdf", "application/pdf"},
        {"SCAN.PDF", "application/pdf"},
        {"photo.avif", "image/avif"},
        {"photo.avis", "image/avif"},
        {"photo.png?size=2", "image/png"},
        {"photo.webp", "image/webp"},
        {"face.heic", "image/jpeg"},
        {"no-extension", "image/jpeg"},
        {"https://x.example/a.pdf?token=1", "application/pdf"},
    };
    // The name is streamed into the failure text, since the table rows have no other label.
    for (const auto &[name, type] : cases)
        EXPECT_EQ(properties::contentTypeForFileName(QString::fromUtf8(name)), QString::fromUtf8(type))
            << name;
}

// Sorts URLs into four results: path for an object of the bucket, outsideStorage for another host,
// noPath for a storage URL that names no object of this bucket, and unreadable for a broken
// percent escape.
TEST(StorageFileHelpers, ObjectPathsComeOnlyFromTheBucketsOwnUrls)
{
    using Kind = properties::BucketObjectPath::Kind;
    const QString storage = QStringLiteral("http://127.0.0.1:9/storage/v1");
    const QString bucket = QStringLiteral("tenant-files");
    struct Case {
        QString url;
        Kind kind;
        QString path;
    };
    // In the first row the part after /object/public/tenant-files/ is taken and decoded, so
    // scan%20one.pdf becomes a name with a space. The a%zz row cannot be decoded because zz are
    // not hex digits.
    const std::vector<Case> cases {
        {storage + QStringLiteral("/object/public/tenant-files/tenants/t1/id/scan%20one.pdf"), Kind::path,
            QStringLiteral("tenants/t1/id/scan one.pdf")},
        {QStringLiteral("https://elsewhere.example/storage/v1/object/public/tenant-files/a.jpg"),
            Kind::outsideStorage, {}},
        {storage + QStringLiteral("/object/public/contract-files/a.pdf"), Kind::noPath, {}},
        {storage + QStringLiteral("/object/public/tenant-files"), Kind::noPath, {}},
        {storage + QStringLiteral("/object/public/tenant-files/"), Kind::noPath, {}},
        // A path that climbs out of its folder, or hides a slash in a segment, names no object.
        {storage + QStringLiteral("/object/public/tenant-files/tenants/../../x"), Kind::noPath, {}},
        {storage + QStringLiteral("/object/public/tenant-files/tenants%2F..%2Fx"), Kind::noPath, {}},
        {storage + QStringLiteral("/object/public/tenant-files/a%zz"), Kind::unreadable, {}},
    };
    // The path is compared in the failing rows as well: it has to be empty whenever the kind is
    // not path.
    for (const Case &c : cases) {
        const properties::BucketObjectPath found = properties::bucketObjectPath(c.url, storage, bucket);
        EXPECT_EQ(found.kind, c.kind) << c.url.toStdString();
        EXPECT_EQ(found.path, c.path) << c.url.toStdString();
    }
}

// Stricter than bucketObjectPath: besides the backend and bucket, the URL has to lie below the
// folder of one record, here tenants/t1. An accepted URL needs a name after that folder, while a
// query at its end does no harm.
TEST(StorageFileHelpers, EntityFolderUrlsAreOnlyThoseUnderTheRecordsOwnFolder)
{
    const QString base = QStringLiteral("http://127.0.0.1:9");
    // Ends with a slash, so rows can append a name; the row for the bare folder uses this value as
    // it is.
    const QString folder = base + QStringLiteral("/storage/v1/object/public/tenant-files/tenants/t1/");
    struct Case {
        QString url;
        bool own;
    };
    // The climbing rows use plain dots, dots written as %2E%2E and slashes written as %2F, so the
    // check has to hold after decoding too. For example picture/%2E%2E/%2E%2E/t2/id/scan.pdf
    // decodes to picture/../../t2/id/scan.pdf, which resolves to the folder of t2.
    const std::vector<Case> cases {
        {folder + QStringLiteral("picture/face.jpg"), true},
        {folder + QStringLiteral("id/scan%20one.pdf"), true},
        {folder + QStringLiteral("picture/face.jpg?v=2"), true},
        // Another record's folder, the folder itself, or a name that climbs out of it.
        {base + QStringLiteral("/storage/v1/object/public/tenant-files/tenants/t2/picture/face.jpg"), false},
        {base + QStringLiteral("/storage/v1/object/public/tenant-files/tenants/t1"), false},
        {folder, false},
        {folder + QStringLiteral("../t2/picture/face.jpg"), false},
        {folder + QStringLiteral("picture/%2E%2E/%2E%2E/t2/id/scan.pdf"), false},
        {folder + QStringLiteral("picture%2F..%2F..%2Ft2%2Fface.jpg"), false},
        {folder + QStringLiteral("picture//face.jpg"), false},
        // Another bucket, folder, kind of address or backend.
        {base + QStringLiteral("/storage/v1/object/public/contract-files/tenants/t1/picture/face.jpg"),
            false},
        {base + QStringLiteral("/storage/v1/object/public/tenant-files/contracts/t1/doc/face.jpg"), false},
        {base + QStringLiteral("/storage/v1/object/sign/tenant-files/tenants/t1/picture/face.jpg"), false},
        {base + QStringLiteral("/other/storage/v1/object/public/tenant-files/tenants/t1/picture/face.jpg"),
            false},
        {QStringLiteral("http://127.0.0.1:8/storage/v1/object/public/tenant-files/tenants/t1/picture/a.jpg"),
            false},
        {QStringLiteral("https://127.0.0.1:9/storage/v1/object/public/tenant-files/tenants/t1/picture/a.jpg"),
            false},
        {QStringLiteral(
             "http://evil.example:9/storage/v1/object/public/tenant-files/tenants/t1/picture/a.jpg"),
            false},
        {QStringLiteral("/local/t1/picture/a.jpg"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(properties::isEntityFolderUrl(c.url, base, QStringLiteral("tenant-files"),
                      QStringLiteral("tenants"), QStringLiteral("t1")),
            c.own)
            << c.url.toStdString();
    // An id that is no plain path segment has no folder.
    EXPECT_FALSE(properties::isEntityFolderUrl(
        base + QStringLiteral("/storage/v1/object/public/tenant-files/tenants/../picture/a.jpg"), base,
        QStringLiteral("tenant-files"), QStringLiteral("tenants"), QStringLiteral("..")));
}

// A small PNG of one colour.
static QByteArray propertyPicturePng(const QColor &colour)
{
    // The colour is the only thing that varies, so two calls with different colours give different
    // pictures, which the replacement check in the next test relies on.
    QImage image(48, 32, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save needs an open, writable device; the buffer writes straight into bytes.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Follows one picture from the caller's bytes to the returned URL, the stored object, the request
// headers and the log, then repeats the upload with other content.
TEST_F(FileDataSources, PropertyPictureIsPreparedAndGoesUpUnderThePropertyWithAYearOfCaching)
{
    PropertyRemoteDataSourceImpl source(*client);
    const QByteArray picture = propertyPicturePng(Qt::red);
    // With an AVIF encoder the prepared picture is AVIF, otherwise JPEG. The expected extension,
    // content type and byte check all follow from this one flag.
    const bool avif = core::ImageCompressionUtility::avifEncodingAvailable();
    const QString objectPath
        = avif ? QStringLiteral("properties/p1/front.avif") : QStringLiteral("properties/p1/front.jpg");
    const QString contentType = avif ? QStringLiteral("image/avif") : QStringLiteral("image/jpeg");

    // Only the part after the last slash or backslash names the object, with the prepared extension.
    const QString url = runTask(
        source.uploadPropertyFile(picture, QStringLiteral("C:\\pics/new\\front.png"), QStringLiteral("p1")));

    // The mixed separators matter: cutting only at slashes would leave new\front as the object's
    // name.
    EXPECT_EQ(url, client->publicUrl(QStringLiteral("property-files"), objectPath));
    const QByteArray stored = runTask(client->download(QStringLiteral("property-files"), objectPath));
    EXPECT_TRUE(avif ? core::ImageCompressionUtility::isAvif(stored) : core::ImageCompressionUtility::isJpeg(stored));
    EXPECT_EQ(storedContentType(QStringLiteral("property-files"), objectPath), contentType);
    // Just the one upload: the download and the content type read above are GETs.
    const std::vector<store::HttpRequest> uploads = transport.storageRequests(QStringLiteral("POST"));
    ASSERT_EQ(uploads.size(), 1u);
    // One year in seconds: 365 × 86400 = 31536000. Lease files ask for an hour instead.
    EXPECT_EQ(uploads[0].header(QStringLiteral("cache-control")), QStringLiteral("max-age=31536000"));
    // Lets a second upload to the same path replace the object rather than be refused as a
    // duplicate, which the repeated front.png below needs.
    EXPECT_EQ(uploads[0].header(QStringLiteral("x-upsert")), QStringLiteral("true"));
    const QString logged
        = QStringLiteral("Successfully uploaded property image (") + contentType + QStringLiteral(") to: ");
    // Comparing with a one-element list checks both that the line was logged once and that it ends
    // with the URL.
    EXPECT_EQ(containing(recorded(core::CrashEventKind::breadcrumb), logged), QStringList {logged + url});

    // The same name again replaces the object; a PDF goes up unchanged under the pdf extension.
    runTask(source.uploadPropertyFile(
        propertyPicturePng(Qt::blue), QStringLiteral("front.png"), QStringLiteral("p1")));
    // The second front.png leads to objectPath again, so the bytes there must now differ from the
    // red picture read earlier.
    EXPECT_NE(runTask(client->download(QStringLiteral("property-files"), objectPath)), stored);
    // Recognised as a PDF by its bytes, since the name plan.scan gives no hint.
    const QByteArray plan("%PDF-1.4 floor plan");
    const QString planUrl
        = runTask(source.uploadPropertyFile(plan, QStringLiteral("plan.scan"), QStringLiteral("p1")));
    EXPECT_EQ(planUrl,
        client->publicUrl(QStringLiteral("property-files"), QStringLiteral("properties/p1/plan.pdf")));
    EXPECT_EQ(
        runTask(client->download(QStringLiteral("property-files"), QStringLiteral("properties/p1/plan.pdf"))),
        plan);

    // Bytes that are no picture fail with the utility's message and upload nothing.
    EXPECT_THROW(runTask(source.uploadPropertyFile(
                     QByteArray("not a picture"), QStringLiteral("x.jpg"), QStringLiteral("p1"))),
        core::MediaFormatError);
    // The red picture, the blue one and the plan make three; the rejected bytes add none.
    EXPECT_EQ(transport.storageRequests(QStringLiteral("POST")).size(), 3u);
}

// Checks both halves of a failure: the caller gets the exception, and the reporter holds one entry
// under the prefix of that operation.
TEST_F(FileDataSources, FailedUploadsAreLoggedAndRethrown)
{
    PropertyRemoteDataSourceImpl properties(*client);
    // Empty bytes are refused with std::invalid_argument, a different type from the
    // MediaFormatError for bytes that are no picture.
    EXPECT_THROW(
        runTask(properties.uploadPropertyFile({}, QStringLiteral("empty.jpg"), QStringLiteral("p1"))),
        std::invalid_argument);
    EXPECT_EQ(
        containing(recorded(core::CrashEventKind::exception), QStringLiteral("Error uploading property file: "))
            .size(),
        1);

    // Signing out is what makes the next two uploads fail; calls of the same kind succeed in the
    // signed-in tests.
    runTask(client->signOut());
    LeaseRemoteDataSourceImpl lease(*client);
    EXPECT_THROW(runTask(lease.uploadTenantFile(
                     QByteArray("x"), QStringLiteral("a.jpg"), QStringLiteral("id"), QStringLiteral("t1"))),
        store::BackendError);
    EXPECT_THROW(
        runTask(lease.uploadContractFile(QStringLiteral("c1"), QByteArray("x"), QStringLiteral("a.pdf"))),
        store::BackendError);
    EXPECT_EQ(containing(recorded(core::CrashEventKind::exception), QStringLiteral("Error uploading tenant file: "))
                  .size(),
        1);
    EXPECT_EQ(
        containing(recorded(core::CrashEventKind::exception), QStringLiteral("Error uploading contract file: "))
            .size(),
        1);
}

// A tenant path is built from the id, the kind of file and the name, as in tenants/t1/id/scan.pdf;
// a contract path has doc in place of the kind. Unlike property pictures, these files are neither
// converted nor renamed.
TEST_F(FileDataSources, LeaseFilesGoUpUnchangedUnderTheirFolders)
{
    LeaseRemoteDataSourceImpl source(*client);
    const QByteArray scan("%PDF-1.7 scan");

    const QString idUrl = runTask(source.uploadTenantFile(
        scan, QStringLiteral("scan.pdf"), QStringLiteral("id"), QStringLiteral("t1")));
    // These bytes are no real picture, yet the upload goes through, because the content is not
    // converted. The name keeps its heic ending.
    const QString pictureUrl = runTask(source.uploadTenantFile(QByteArray("heic bytes"),
        QStringLiteral("face.heic"), QStringLiteral("picture"), QStringLiteral("t1")));
    const QString contractUrl = runTask(source.uploadContractFile(
        QStringLiteral("c1"), QByteArray("%PDF-1.4 lease"), QStringLiteral("lease.pdf")));

    EXPECT_EQ(
        idUrl, client->publicUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t1/id/scan.pdf")));
    EXPECT_EQ(pictureUrl,
        client->publicUrl(QStringLiteral("tenant-files"), QStringLiteral("tenants/t1/picture/face.heic")));
    EXPECT_EQ(contractUrl,
        client->publicUrl(QStringLiteral("contract-files"), QStringLiteral("contracts/c1/doc/lease.pdf")));
    EXPECT_EQ(
        runTask(client->download(QStringLiteral("tenant-files"), QStringLiteral("tenants/t1/id/scan.pdf"))),
        scan);
    EXPECT_EQ(storedContentType(QStringLiteral("tenant-files"), QStringLiteral("tenants/t1/id/scan.pdf")),
        QStringLiteral("application/pdf"));
    // The type follows the name, and heic has no type of its own in contentTypeForFileName, so the
    // object is stored as image/jpeg.
    EXPECT_EQ(
        storedContentType(QStringLiteral("tenant-files"), QStringLiteral("tenants/t1/picture/face.heic")),
        QStringLiteral("image/jpeg"));
    // The three uploads so far, tenant and contract alike, ask for an hour of caching: 60 × 60 =
    // 3600 seconds.
    for (const store::HttpRequest &upload : transport.storageRequests(QStringLiteral("POST"))) {
        EXPECT_EQ(upload.header(QStringLiteral("cache-control")), QStringLiteral("max-age=3600"));
        EXPECT_EQ(upload.header(QStringLiteral("x-upsert")), QStringLiteral("true"));
    }
    // Two for the tenant files; the contract upload logs under its own wording.
    EXPECT_EQ(containing(recorded(core::CrashEventKind::breadcrumb),
                  QStringLiteral("Successfully uploaded tenant file to: "))
                  .size(),
        2);
    EXPECT_EQ(containing(recorded(core::CrashEventKind::breadcrumb),
                  QStringLiteral("Successfully uploaded contract file to: ")),
        QStringList {QStringLiteral("Successfully uploaded contract file to: ") + contractUrl});

    // The same kind, tenant and name give the same path, so the newer scan takes the place of the
    // first one.
    runTask(source.uploadTenantFile(QByteArray("%PDF-2.0 newer"), QStringLiteral("scan.pdf"),
        QStringLiteral("id"), QStringLiteral("t1")));
    EXPECT_EQ(
        runTask(client->download(QStringLiteral("tenant-files"), QStringLiteral("tenants/t1/id/scan.pdf"))),
        QByteArray("%PDF-2.0 newer"));
}

// One call gets four URLs, of which a single one may lead to a deletion. The rejected ones are
// told apart in the log: another host is only a breadcrumb, while a storage URL without a usable
// path is reported as a message.
TEST_F(FileDataSources, PropertyRemovalTakesOnlyObjectsOfItsBucket)
{
    PropertyRemoteDataSourceImpl source(*client);
    // PDF bytes keep this test independent of the picture encoder, as they are stored unchanged.
    const QString kept = runTask(
        source.uploadPropertyFile(QByteArray("%PDF-1.4 a"), QStringLiteral("a.pdf"), QStringLiteral("p1")));
    const QString removed = runTask(
        source.uploadPropertyFile(QByteArray("%PDF-1.4 b"), QStringLiteral("b.pdf"), QStringLiteral("p1")));
    // Drops the traces of the two uploads, so the checks below see the removal alone.
    transport.sent.clear();
    reporter->clear();

    // Bucket and folder look right here; only the address in front of them is not the backend's.
    const QString otherHost
        = QStringLiteral("https://cdn.example/storage/v1/object/public/property-files/properties/p1/a.jpg");
    // The right backend but another bucket, so its path must not be looked up in property-files.
    const QString noBucket = storageUrl() + QStringLiteral("/object/public/tenant-files/properties/p1/a.jpg");
    // Two steps up from properties/p1 reach the top of the bucket, and the third leaves it.
    const QString climbing
        = storageUrl() + QStringLiteral("/object/public/property-files/properties/p1/../../../a.jpg");
    runTask(source.deletePropertyFiles({removed, otherHost, noBucket, climbing}));

    EXPECT_FALSE(stored(QStringLiteral("property-files"), QStringLiteral("properties/p1/b.pdf")));
    // The file that was not in the list stays, although it shares the folder of the removed one.
    EXPECT_TRUE(stored(QStringLiteral("property-files"), QStringLiteral("properties/p1/a.pdf")))
        << kept.toStdString();
    // The reads made by stored() are GETs and do not count here.
    EXPECT_EQ(transport.storageRequests(QStringLiteral("DELETE")).size(), 1u);
    const QStringList crumbs = recorded(core::CrashEventKind::breadcrumb);
    // The 4 counts the URLs handed in; the closing line further down counts the one object
    // removed.
    EXPECT_EQ(
        containing(crumbs, QStringLiteral("🗑️ Attempting to delete up to 4 remote files...")).size(), 1);
    EXPECT_EQ(containing(crumbs, QStringLiteral("⏭️ Skipping non-bucket URL: ")),
        QStringList {QStringLiteral("⏭️ Skipping non-bucket URL: ") + otherHost});
    EXPECT_EQ(containing(crumbs, QStringLiteral("📝 Queued for deletion: ")),
        QStringList {QStringLiteral("📝 Queued for deletion: properties/p1/b.pdf")});
    EXPECT_EQ(
        containing(crumbs, QStringLiteral("✅ Successfully deleted 1 remote files from bucket.")).size(), 1);
    // The messages follow the order of the input list.
    EXPECT_EQ(recorded(core::CrashEventKind::message),
        (QStringList {
            QStringLiteral("⚠️ Could not extract a valid file path from bucket URL: ") + noBucket,
            QStringLiteral("⚠️ Could not extract a valid file path from bucket URL: ") + climbing}));

    // Nothing usable: no request, and the closing line says so.
    reporter->clear();
    // The stored() calls above sent reads, so the list has to be emptied before it can show that
    // nothing was requested.
    transport.sent.clear();
    runTask(source.deletePropertyFiles({otherHost}));
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(containing(recorded(core::CrashEventKind::breadcrumb),
                  QStringLiteral("ℹ️ No valid files found to delete from the bucket."))
                  .size(),
        1);

    // An empty list does nothing at all.
    reporter->clear();
    // Not even the opening breadcrumb is written.
    runTask(source.deletePropertyFiles({}));
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_TRUE(reporter->events().isEmpty());
}

// Lease removals pass over URLs that are not theirs without a breadcrumb or a message, unlike the
// property removal. The opening line is still logged.
TEST_F(FileDataSources, LeaseRemovalsSkipForeignUrlsSilently)
{
    LeaseRemoteDataSourceImpl source(*client);
    const QString id = runTask(source.uploadTenantFile(
        QByteArray("a"), QStringLiteral("a.pdf"), QStringLiteral("id"), QStringLiteral("t1")));
    const QString doc
        = runTask(source.uploadContractFile(QStringLiteral("c1"), QByteArray("d"), QStringLiteral("d.pdf")));
    transport.sent.clear();
    reporter->clear();

    // The text tenant-files occurs in this URL, but not under the backend's storage address, so no
    // request goes out.
    runTask(source.deleteTenantFiles({QStringLiteral("https://cdn.example/x/tenant-files/a.pdf")}));
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(recorded(core::CrashEventKind::breadcrumb),
        QStringList {QStringLiteral("🗑️ Tenant Files: Attempting to delete up to 1 remote files...")});

    // Each list holds a URL of the other bucket in front of its own, so the removal has to go on
    // past the foreign one to reach the file it deletes.
    runTask(source.deleteTenantFiles({doc, id}));
    runTask(source.deleteContractFiles({id, doc}));
    EXPECT_FALSE(stored(QStringLiteral("tenant-files"), QStringLiteral("tenants/t1/id/a.pdf")));
    EXPECT_FALSE(stored(QStringLiteral("contract-files"), QStringLiteral("contracts/c1/doc/d.pdf")));
    // Covers all three removals, as the reporter was not cleared in between. One queued line for
    // each bucket shows that the other bucket's file was passed over.
    const QStringList crumbs = recorded(core::CrashEventKind::breadcrumb);
    EXPECT_EQ(containing(crumbs, QStringLiteral("📝 Queued for tenant file deletion: ")),
        QStringList {QStringLiteral("📝 Queued for tenant file deletion: tenants/t1/id/a.pdf")});
    EXPECT_EQ(containing(crumbs, QStringLiteral("Queued for contract file deletion: ")),
        QStringList {QStringLiteral("Queued for contract file deletion: contracts/c1/doc/d.pdf")});
    EXPECT_EQ(containing(crumbs, QStringLiteral("✅ Successfully deleted 1 remote tenant files.")).size(), 1);
    EXPECT_EQ(containing(crumbs, QStringLiteral("Successfully deleted 1 remote contract files.")).size(), 1);
    EXPECT_TRUE(recorded(core::CrashEventKind::message).isEmpty());
}

// The same storage failure is met in two ways: property and tenant removal log it and return
// normally, contract removal logs it and throws. A normal return from the first two therefore does
// not prove that the files are gone.
TEST_F(FileDataSources, OnlyTheContractRemovalHandsARejectedRequestOn)
{
    PropertyRemoteDataSourceImpl properties(*client);
    LeaseRemoteDataSourceImpl lease(*client);
    const QString picture = runTask(properties.uploadPropertyFile(
        QByteArray("%PDF-1.4 p"), QStringLiteral("p.pdf"), QStringLiteral("p1")));
    const QString id = runTask(lease.uploadTenantFile(
        QByteArray("a"), QStringLiteral("a.pdf"), QStringLiteral("id"), QStringLiteral("t1")));
    const QString doc
        = runTask(lease.uploadContractFile(QStringLiteral("c1"), QByteArray("d"), QStringLiteral("d.pdf")));
    // Added after the uploads, one for each bucket, since a fault names a single bucket in its
    // path.
    failStorageDeletes(QStringLiteral("property-files"));
    failStorageDeletes(QStringLiteral("tenant-files"));
    failStorageDeletes(QStringLiteral("contract-files"));
    reporter->clear();

    EXPECT_NO_THROW(runTask(properties.deletePropertyFiles({picture})));
    EXPECT_NO_THROW(runTask(lease.deleteTenantFiles({id})));
    EXPECT_THROW(runTask(lease.deleteContractFiles({doc})), store::BackendError);

    const QStringList errors = recorded(core::CrashEventKind::exception);
    // This prefix does not match the tenant line checked next, because that one has the word
    // tenant between remote and file.
    EXPECT_EQ(
        containing(errors, QStringLiteral("❌ Top-level error during remote file deletion: ")).size(), 1);
    EXPECT_EQ(
        containing(errors, QStringLiteral("❌ Top-level error during remote tenant file deletion: ")).size(),
        1);
    EXPECT_EQ(
        containing(errors, QStringLiteral("Top-level error during remote contract file deletion: ")).size(),
        1);
    // The refused deletion left the object in place, and reading it works because the fault only
    // covers DELETE.
    EXPECT_TRUE(stored(QStringLiteral("contract-files"), QStringLiteral("contracts/c1/doc/d.pdf")));
}
