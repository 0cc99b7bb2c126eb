#pragma once

#include "core/async_lock.h"
#include "core/clock.h"
#include "features/backup/data/backup_data_model.h"
#include "features/backup/domain/backup_repository.h"
#include "features/backup/domain/import_projection_work.h"

#include <QDateTime>

namespace core {
class UserSession;
}

namespace store {
class VadarRepository;
}

namespace backup {

struct BackupRepositorySettings {
    // Where exports are written; empty: the Documents folder joined with "Tavenor" and "Backups".
    QString backupsFolder;
};

// Exports the workspace's records to a backup file, validates backup files and restores them, and
// saves spreadsheet imports. Every import runs through one runner: one at a time, with the owner's
// projection work paused, the signed-in user compared again under the lock, and the owner's
// summaries and projections rebuilt afterwards.
//
// Each restored record is written with its queued backend upsert. A replace is all or nothing: the
// clearing and every record in one local transaction, so a failure leaves the store and the queue
// as they were. A merge is written in chunks with the event loop turning between them: Cancel
// stops it there, and a stop or a failure keeps the chunks written, each record whole.
class BackupRepositoryImpl final : public BackupRepository {
public:
    // projections may be null: imports then skip the pause, the pending mark and the projection
    // rebuild (the hierarchy summaries are rebuilt all the same).
    BackupRepositoryImpl(store::VadarRepository &store, core::UserSession &session,
        ImportProjectionWork *projections, core::AsyncLock &importLock,
        const core::Clock &clock = core::Clock::system(), BackupRepositorySettings settings = {});

    QCoro::Task<core::Result<QString>> exportAllData() override;
    QCoro::Task<core::Result<BackupValidationResult>> validateBackup(QString filePath) override;
    QCoro::Task<core::Result<ImportResult>> importData(
        QString filePath, ImportProgressReceiver onProgress, ImportOptions options) override;
    QCoro::Task<core::Result<ImportResult>> saveBulkImport(BulkImportPlacement placement,
        std::vector<ExcelRowData> rows, std::optional<std::vector<PaymentRowData>> payments,
        ImportWriteControl control) override;

    using ImportBody = std::function<QCoro::Task<core::Result<ImportResult>>()>;
    // The import runner: the owner is the user signed in when it is called; the body runs only while
    // that user is still signed in once the lock is held and the owner's projection work is paused.
    QCoro::Task<core::Result<ImportResult>> runBulkImport(
        ImportBody body, ImportProgressReceiver onProgress = {});

private:
    struct ValidatedBackup {
        QString path;
        qint64 size = 0;
        QDateTime modified;
        BackupDataModel backup;
    };

    std::optional<QString> signedInUserId() const;
    // The owner of the workspace's records: the landlord's own id, a team member's landlord.
    std::optional<QString> workspaceOwnerId() const;
    QCoro::Task<core::Result<ImportResult>> importBody(
        QString filePath, ImportProgressReceiver onProgress, ImportOptions options);
    // Reads the file and decodes it, a large text on a background worker; a file that may hold one
    // is read and measured there too. Throws std::runtime_error when it cannot be read.
    static QCoro::Task<BackupDecodeResult> decodeBackupFile(QString filePath);
    core::Result<QString> backupsFolder() const;

    store::VadarRepository &m_store;
    core::UserSession &m_session;
    ImportProjectionWork *m_projections;
    core::AsyncLock &m_importLock;
    const core::Clock &m_clock;
    BackupRepositorySettings m_settings;
    std::optional<ValidatedBackup> m_validated;
};

// The file name of an export: "tavenor_backup_", the user id with every character other than
// A–Z, a–z, 0–9, "_" and "-" replaced by "_", "_", the milliseconds since the epoch and ".json".
QString backupFileName(const QString &userId, qint64 millisecondsSinceEpoch);

// How many UTF-16 code units the UTF-8 text holds.
qsizetype utf16LengthOfUtf8(const QByteArray &utf8);

} // namespace backup
