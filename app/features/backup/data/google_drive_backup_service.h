#pragma once

#include "core/date_time.h"
#include "core/json_utils.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace store {
class BackendClient;
}

namespace backup {

// One backup file in the drive folder.
struct GoogleDriveBackupFile {
    QString id;
    QString name = QStringLiteral("Tavenor backup");
    std::optional<core::DateTime> createdTime;

    // Throws AppException for an entry without a text "id".
    static GoogleDriveBackupFile fromJson(const core::OrderedJson &json);
    bool operator==(const GoogleDriveBackupFile &) const = default;
};

// The backup schedule the backend runs.
struct DriveBackupSchedule {
    bool enabled = false;
    // "daily", "weekly" or "monthly".
    QString frequency = QStringLiteral("daily");
    // "HH:mm:00".
    QString localTime = QStringLiteral("02:00:00");
    std::optional<int> dayOfWeek;
    std::optional<int> dayOfMonth;
    QString timeZone;
};

struct GoogleDriveBackupSettings {
    QString driveBaseUrl = QStringLiteral("https://www.googleapis.com");
    // The longest a transfer may go without progress, and the longest a server-function call may take.
    std::chrono::milliseconds timeout {60000};
    // Where downloaded copies go; empty: the system's temporary folder.
    QString temporaryFolder;
    // Opens an address in the system browser; null: the desktop's default handler.
    std::function<bool(const QUrl &)> openUrl;
};

// Backups on the user's cloud drive. The backend keeps the drive authorisation, names the folder
// and hands out an access token for it (server function "google-drive-backups"); the files are
// listed, uploaded (resumable, streamed from disk) and downloaded (streamed to an owner-only file)
// with the drive's REST API. Every request has a time-out; operations throw AppException.
class GoogleDriveBackupService {
public:
    using Settings = GoogleDriveBackupSettings;
    // Bytes done and the total (-1 when unknown) of the running upload or download.
    using TransferProgress = std::function<void(qint64 done, qint64 total)>;

    explicit GoogleDriveBackupService(store::BackendClient &backend, Settings settings = {});
    ~GoogleDriveBackupService();

    void setTransferProgress(TransferProgress onProgress) { m_onProgress = std::move(onProgress); }

    QCoro::Task<core::OrderedJson> status();
    // Opens the authorisation page (https only) and returns at once.
    QCoro::Task<> connect();
    QCoro::Task<> disconnect();
    QCoro::Task<> saveSchedule(DriveBackupSchedule schedule);
    // Newest first; only files named "Tavenor_Backup_….json".
    QCoro::Task<std::vector<GoogleDriveBackupFile>> listBackups();
    QCoro::Task<GoogleDriveBackupFile> uploadLocalBackup(QString path);
    // The path of the downloaded copy (readable by the owner only); the caller removes it when done.
    QCoro::Task<QString> downloadBackup(GoogleDriveBackupFile file);
    // Closes the HTTP client; later drive operations fail.
    void dispose();

    // The drive query of the folder's backup files, the folder id escaped for the query language.
    static QString listQuery(const QString &folderId);
    // The name of an upload made at the given time.
    static QString uploadName(const core::DateTime &now);
    // "tavenor_drive_<micros>_" and the file name's last part with every character other than
    // A–Z, a–z, 0–9, "_", "." and "-" replaced by "_".
    static QString downloadName(const QString &driveName, qint64 microsSinceEpoch);

private:
    struct DriveContext {
        QString folderId;
        QString token;
    };
    QCoro::Task<core::OrderedJson> invoke(QString action, core::OrderedJson payload);
    QCoro::Task<core::OrderedJson> invokeNamed(const char *action);
    QCoro::Task<DriveContext> driveContext();
    QNetworkAccessManager &network();
    void watchTransfer(QNetworkReply *reply, bool upload);

    store::BackendClient &m_backend;
    Settings m_settings;
    std::unique_ptr<QNetworkAccessManager> m_network;
    bool m_disposed = false;
    TransferProgress m_onProgress;
};

} // namespace backup
