// Cloud-drive backups against the stand-in: the server function's actions, listing across pages with
// the name filter, resumable upload from disk, download to an owner-only file, and the errors.

#include "core/app_exception.h"
#include "features/backup/data/google_drive_backup_service.h"
#include "store/backend_client.h"
#include "store/network_http_transport.h"
#include "support/event_loop.h"
#include "support/stand_in_backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using backup::GoogleDriveBackupFile;
using backup::GoogleDriveBackupService;

namespace {

class GoogleDriveBackupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here ends SetUp and GoogleTest then skips the test body, so the tests
        // can use the pointers without checking them.
        ASSERT_TRUE(m_data.isValid());
        ASSERT_TRUE(m_temp.isValid());
        m_server = std::make_unique<backend::BackendServer>(
            standInOptions(m_data.path(), "drive-test-key", "drive-test-secret-drive-test-secret"));
        // The server has to be running before its address is taken for the client and the drive
        // settings below.
        ASSERT_TRUE(m_server->start());
        m_client = std::make_unique<store::BackendClient>(
            m_transport, store::BackendSettings {standInUrl(*m_server), QStringLiteral("drive-test-key"), 10s});
        const store::AuthResponse signedUp
            = runTask(m_client->signUp(QStringLiteral("drive@example.com"), QStringLiteral("Secret-pass-1")));
        ASSERT_TRUE(signedUp.session.has_value());
        m_userId = signedUp.session->user.id;
        GoogleDriveBackupService::Settings settings;
        settings.driveBaseUrl = standInUrl(*m_server);
        settings.timeout = 5s;
        settings.temporaryFolder = m_temp.path();
        // Keeps the address and reports success, so no browser starts and a refused address can be
        // told from one that was opened.
        settings.openUrl = [this](const QUrl &url) {
            m_opened << url.toString();
            return true;
        };
        m_service = std::make_unique<GoogleDriveBackupService>(*m_client, settings);
    }

    // The file closes when the function returns, so its bytes are written out before a service
    // reads the path. It lies in the same folder that downloads go to.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = m_temp.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return path;
    }
    // Runs the task to its end and turns an application error into its message. Exceptions of
    // other types pass through and fail the test. A task that succeeds gives "no failure", which
    // no expected message equals.
    template<class T>
    QString failureOf(QCoro::Task<T> task)
    {
        try {
            runTask(std::move(task));
        } catch (const core::AppException &error) {
            return error.message();
        }
        return QStringLiteral("no failure");
    }
    // Replaces the server function with one answering as given.
    void answerFunctionWith(int status, QByteArray body, QByteArray contentType = "application/json")
    {
        // The handler runs later, when a request comes in, so it keeps its own copies of the
        // arguments. It stays in place until the next call replaces it, and goes with the
        // fixture's server.
        m_server->handlers().functions[QStringLiteral("google-drive-backups")]
            = [status, body, contentType](const backend::CallContext &, const backend::Json &) {
                  backend::HttpResponse response;
                  response.status = status;
                  response.body = body;
                  response.contentType = contentType;
                  return response;
              };
    }

    // Destroyed from the bottom up: the service before the client it uses, the client before its
    // transport, and the server before the folder it was given.
    QTemporaryDir m_data;
    QTemporaryDir m_temp;
    std::unique_ptr<backend::BackendServer> m_server;
    store::NetworkHttpTransport m_transport;
    std::unique_ptr<store::BackendClient> m_client;
    std::unique_ptr<GoogleDriveBackupService> m_service;
    QString m_userId;
    QStringList m_opened;
};

TEST_F(GoogleDriveBackupTest, ConnectsUploadsListsAndDownloadsABackup)
{
    EXPECT_EQ(runTask(m_service->status())["connected"], false);
    runTask(m_service->connect());
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_TRUE(m_opened[0].startsWith(QStringLiteral("https://")));
    const core::OrderedJson status = runTask(m_service->status());
    EXPECT_EQ(status["connected"], true);
    EXPECT_EQ(status["email"], "drive@example.com");

    // The wrapping adds 26 bytes in front and 2 behind, so the file is 300028 bytes, and the last
    // progress report has to reach that number.
    QByteArray content(300000, 'x');
    content.prepend("{\"version\":\"1.0.0\",\"pad\":\"");
    content.append("\"}");
    std::vector<std::pair<qint64, qint64>> progress;
    m_service->setTransferProgress([&](qint64 done, qint64 total) { progress.emplace_back(done, total); });
    const GoogleDriveBackupFile uploaded = runTask(m_service->uploadLocalBackup(writeFile(QStringLiteral("local.json"), content)));
    EXPECT_TRUE(uploaded.name.startsWith(QStringLiteral("Tavenor_Backup_")));
    EXPECT_TRUE(uploaded.name.endsWith(QStringLiteral("Z.json")));
    EXPECT_TRUE(uploaded.createdTime.has_value());
    // Has to stop the test when nothing was reported, as back() on an empty vector is undefined.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().first, content.size());
    EXPECT_EQ(m_server->drive().manualBackupsOf(m_userId), QStringList {uploaded.id});

    const std::vector<GoogleDriveBackupFile> listed = runTask(m_service->listBackups());
    ASSERT_EQ(listed.size(), 1u);
    // Compares whole records, so the upload's answer and the listing must agree on the id, the
    // name and the creation time.
    EXPECT_EQ(listed[0], uploaded);

    const QString path = runTask(m_service->downloadBackup(listed[0]));
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("tavenor_drive_")));
    // The service puts a part of its own between the prefix and the backup's name, so only the two
    // ends are checked.
    EXPECT_TRUE(QFileInfo(path).fileName().endsWith(QStringLiteral("_") + uploaded.name));
    EXPECT_EQ(QFileInfo(path).dir().path(), QDir(m_temp.path()).path());
    // The mask keeps three permission bits, and zero means that neither the group nor others may
    // read the copy and others may not write it.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), content);

    runTask(m_service->disconnect());
    EXPECT_EQ(failureOf(m_service->listBackups()), QStringLiteral("Google Drive is not connected."));
}

TEST_F(GoogleDriveBackupTest, ListingReadsEveryPageAndKeepsOnlyBackupNames)
{
    const QDateTime start = QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc());
    // File i is created i seconds after the start and has i in its name, padded to four digits.
    // Newest first therefore means 1002 at the front and 0000 at the back.
    for (int i = 0; i < 1003; ++i)
        m_server->drive().addFile(m_userId, QStringLiteral("Tavenor_Backup_%1.json").arg(i, 4, 10, QLatin1Char('0')), "{}",
            start.addSecs(i));
    // These differ from a backup name in the case of the prefix, in the case of the ending, or
    // altogether. They are dated after the 1003 real ones, so one that slipped through would stand
    // at the front.
    for (const char *name : {"tavenor_backup_1.json", "Tavenor_Backup_1.JSON", "notes.json"})
        m_server->drive().addFile(m_userId, QString::fromLatin1(name), "{}", start.addSecs(5000));
    // The name fits but the content type does not, so the type has to be filtered as well.
    m_server->drive().addFile(m_userId, QStringLiteral("Tavenor_Backup_text.json"), "{}", start, QStringLiteral("text/plain"));
    const std::vector<GoogleDriveBackupFile> listed = runTask(m_service->listBackups());
    ASSERT_EQ(listed.size(), 1003u);
    EXPECT_EQ(listed.front().name, QStringLiteral("Tavenor_Backup_1002.json")) << "newest first";
    EXPECT_EQ(listed.back().name, QStringLiteral("Tavenor_Backup_0000.json"));
}

TEST_F(GoogleDriveBackupTest, FailuresAndTheirMessages)
{
    // The drive is not connected here either, so this message also shows that the file is looked
    // for before the connection matters.
    EXPECT_EQ(failureOf(m_service->uploadLocalBackup(m_temp.filePath(QStringLiteral("missing.json")))),
        QStringLiteral("The backup file is missing."));
    EXPECT_EQ(failureOf(m_service->listBackups()), QStringLiteral("Google Drive is not connected."));

    // An error text in the function's answer reaches the user unchanged; the next case, with no
    // body, falls back to the general message.
    answerFunctionWith(400, R"({"error":"Drive quota exceeded"})");
    EXPECT_EQ(failureOf(m_service->status()), QStringLiteral("Drive quota exceeded"));
    answerFunctionWith(400, "", "");
    EXPECT_EQ(failureOf(m_service->status()), QStringLiteral("Google Drive request failed."));
    // A success status is not enough: a body that is not JSON is refused.
    answerFunctionWith(200, "all good", "text/plain");
    EXPECT_EQ(failureOf(m_service->status()), QStringLiteral("Invalid Google Drive response."));
    // The recorder would report success for whatever it was given, so the failure has to come from
    // the service turning the address down. The check after the loop confirms that none of them
    // was opened.
    for (const char *address : {"http://accounts.example.com/auth", "javascript:alert(1)", "", "file:///etc/passwd"}) {
        answerFunctionWith(200, QByteArray("{\"authorization_url\":\"") + address + "\"}");
        EXPECT_EQ(failureOf(m_service->connect()), QStringLiteral("Could not open the Google authorization page.")) << address;
    }
    EXPECT_TRUE(m_opened.isEmpty());
}

// A download cut short after its head (the connection dropped, or silent past the time-out) is no
// backup: it fails and leaves no copy behind.
TEST_F(GoogleDriveBackupTest, ADownloadCutShortFailsAndLeavesNoCopy)
{
    // Connects the user through the fixture's service; the services made in the loop share its
    // client and so its session.
    runTask(m_service->connect());
    struct Case {
        const char *name;
        QByteArray answer;
        bool thenClose;
    };
    // The first two bodies hold 19 of the 40 bytes announced. The chunked one sends its 9-byte
    // chunk whole but never the zero-length chunk that ends such a body. In each case the head
    // alone looks like a success.
    const Case cases[] = {
        {"closed within the body", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"version\":\"1.0.0\",",
            true},
        {"silent within the body", "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n{\"version\":\"1.0.0\",",
            false},
        {"closed within a chunked body",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\n{\"version\r\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer drive;
        // Port 0 lets the system pick a free port, which is read back for the service's address
        // below.
        ASSERT_TRUE(drive.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&drive, &QTcpServer::newConnection, [&drive, &c] {
            QTcpSocket *socket = drive.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &c] {
                // Answers only when the blank line that ends the request's head has come in.
                if (!socket->readAll().contains("\r\n\r\n"))
                    return;
                socket->write(c.answer);
                // disconnectFromHost() sends what is still waiting to be written before it closes,
                // so the partial body does go out. Without it the socket stays open and silent
                // until the service's time-out.
                if (c.thenClose)
                    socket->disconnectFromHost();
            });
        });
        GoogleDriveBackupService::Settings settings;
        settings.driveBaseUrl = QStringLiteral("http://127.0.0.1:%1").arg(drive.serverPort());
        // Short, because the silent case lasts until this time-out runs out.
        settings.timeout = 300ms;
        settings.temporaryFolder = m_temp.path();
        GoogleDriveBackupService service(*m_client, settings);
        GoogleDriveBackupFile file;
        file.id = QStringLiteral("drive-file-1");
        file.name = QStringLiteral("Tavenor_Backup_2025-01-01T000000Z.json");

        // The wording may differ between the cases, so only the fact of an application error is
        // checked.
        EXPECT_NE(failureOf(service.downloadBackup(file)), QStringLiteral("no failure"));
        EXPECT_TRUE(
            QDir(m_temp.path()).entryList({QStringLiteral("tavenor_drive_*")}, QDir::Files).isEmpty());
    }
}

TEST_F(GoogleDriveBackupTest, AStartWithoutUploadSessionSendsNoBytes)
{
    runTask(m_service->connect());
    backend::Fault noSession;
    noSession.path = QStringLiteral("/upload/drive/v3/files");
    noSession.method = QStringLiteral("POST");
    // The start of the upload succeeds by its status but carries no session, so the service has to
    // notice the missing session itself. The fault is used up after one request.
    noSession.status = 200;
    noSession.times = 1;
    m_server->faults().add(noSession);
    EXPECT_EQ(failureOf(m_service->uploadLocalBackup(writeFile(QStringLiteral("b.json"), "{}"))),
        QStringLiteral("Google Drive did not return an upload session."));
    EXPECT_TRUE(m_server->drive().filesOf(m_userId).empty());
}

TEST(GoogleDriveBackupNames, QueryUploadAndDownloadNames)
{
    // The folder id goes inside a quoted string, so a quote or a backslash in it gets a backslash
    // in front: f'1\x becomes f\'1\\x.
    EXPECT_EQ(GoogleDriveBackupService::listQuery(QStringLiteral("f'1\\x")),
        QStringLiteral("'f\\'1\\\\x' in parents and trashed = false and mimeType = 'application/json'"));
    // Hyphens stand where the time would have colons. The fraction has six digits when there are
    // microseconds, 123 and 456 giving .123456, and three when there are none.
    EXPECT_EQ(GoogleDriveBackupService::uploadName(core::DateTime::utc(2025, 3, 1, 8, 15, 30, 123, 456)),
        QStringLiteral("Tavenor_Backup_2025-03-01T08-15-30.123456Z.json"));
    EXPECT_EQ(GoogleDriveBackupService::uploadName(core::DateTime::utc(2025, 3, 1, 8, 15, 30, 123)),
        QStringLiteral("Tavenor_Backup_2025-03-01T08-15-30.123Z.json"));
    // Each character that does not fit becomes one underscore, so the space and the bracket after
    // "backup" give two in a row.
    EXPECT_EQ(GoogleDriveBackupService::downloadName(QStringLiteral("my backup (1).json"), 7),
        QStringLiteral("tavenor_drive_7_my_backup__1_.json"));
    // Only the part after the last slash is kept, so a name from the drive cannot lead out of the
    // temporary folder.
    EXPECT_EQ(GoogleDriveBackupService::downloadName(QStringLiteral("../../etc/Tavenor_Backup_2025-03-01T08-15-30.123Z.json"), 7),
        QStringLiteral("tavenor_drive_7_Tavenor_Backup_2025-03-01T08-15-30.123Z.json"));

    // A missing name gets a default and an unreadable time is left out, but a missing id is an
    // error, as the next check shows.
    EXPECT_EQ(GoogleDriveBackupFile::fromJson(core::OrderedJson {{"id", "x"}, {"createdTime", "soon"}}),
        (GoogleDriveBackupFile {QStringLiteral("x"), QStringLiteral("Tavenor backup"), std::nullopt}));
    EXPECT_THROW(GoogleDriveBackupFile::fromJson(core::OrderedJson {{"name", "Tavenor_Backup_1.json"}}), core::AppException);
}

} // namespace
